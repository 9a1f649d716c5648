#include "Misc/Noise.h"

#include "Misc/Random.h"

#include <cmath>
#include <immintrin.h>

namespace TG {

namespace {

constexpr Dbl Stretch2D = -0.211324865405187;      // (1/sqrt(2+1) - 1)/2
constexpr Dbl Squish2D  = 0.366025403784439;       // (sqrt(2+1) - 1)/2
constexpr Dbl Stretch3D = -1.0 / 6;                // (1/sqrt(3+1) - 1)/3
constexpr Dbl Squish3D  = 1.0 / 3;                 // (sqrt(3+1) - 1)/3
constexpr Dbl Scale2D   = 0.017274226729000412;    // brings the sum of contributions to about -1..1
constexpr Dbl Scale3D   = 0.009408583674810822;

constexpr SByte Gradients2D[16] = {
    5,  2,    2,  5,
   -5,  2,   -2,  5,
    5, -2,    2, -5,
   -5, -2,   -2, -5,
};

constexpr Dbl Gradients3D[72] = {                 // doubles: the products are the same, with no conversion each time
   -11,  4,  4,    -4,  11,  4,    -4,  4,  11,
    11,  4,  4,     4,  11,  4,     4,  4,  11,
   -11, -4,  4,    -4, -11,  4,    -4, -4,  11,
    11, -4,  4,     4, -11,  4,     4, -4,  11,
   -11,  4, -4,    -4,  11, -4,    -4,  4, -11,
    11,  4, -4,     4,  11, -4,     4,  4, -11,
   -11, -4, -4,    -4, -11, -4,    -4, -4, -11,
    11, -4, -4,     4, -11, -4,     4, -4, -11,
};

// the seeded shuffle both noises start from
void Permutation(UInt seed, Byte (&p)[256])
{
   Random random(seed);
   for(Int i = 0; i < 256; i++) p[i] = Byte(i);
   for(Int i = 0; i < 255; i++) {
      const Int j = i + Int(random.next(UInt(256 - i)));
      const Byte t = p[i]; p[i] = p[j]; p[j] = t;
   }
}

// floor as a lattice index; saturated at 2^28 so that NaN gives 0 and neither the neighbours'
// offsets nor the sum of three indexes can overflow
Int LatticeFloor(Dbl v)
{
   constexpr Int limit = 1 << 28;
   // Inside the range the truncation, one lower for a negative fraction, is the floor: no call and
   // no rounding-mode change on the hot path.
   if(v >= 1 - limit && v < limit) {
      const Int t = Int(v);
      return t - (v < Dbl(t));
   }
   const Dbl f = std::floor(v);
   if(!(f > -limit)) return std::isnan(f) ? 0 : -limit;
   if(!(f <  limit)) return limit;
   return Int(f);
}

// the 64-bit floor of Perlin noise, saturated instead of undefined beyond the range
Long PerlinFloor(Dbl v)
{
   const Dbl f = std::floor(v);
   if(!(f > -9.2e18)) return std::isnan(f) ? 0 : Long(-9.2e18);
   if(!(f <  9.2e18)) return Long(9.2e18);
   return Long(f);
}

Flt Fade(Flt t) { return t * t * t * (t * (t * 6 - 15) + 10); }
Flt Lerp(Flt t, Flt a, Flt b) { return a + t * (b - a); }

// Gradient k of the sixteen: (h & 1 ? -g : g) + (h & 2 ? -w : w) with g = x below 8, else y, and
// w = y below 4, x for 12 and 14, else 0. As coefficients from a table: the hash picks them at
// random, so branches on it would be mispredicted half of the time.
constexpr Flt GradX[16] = {1, -1, 1, -1, 1, -1, 1, -1, 0, 0, 0, 0, 1, 0, -1, 0};
constexpr Flt GradY[16] = {1, 1, -1, -1, 0, 0, 0, 0, 1, -1, 1, -1, 1, -1, 1, -1};

Flt Grad(Int h, Flt x, Flt y)
{
   const Int k = h & 15;
   return GradX[k] * x + GradY[k] * y;
}

Flt PerlinOctave(const Byte (&perm)[512], Dbl x, Dbl y)
{
   const Long X = PerlinFloor(x), Y = PerlinFloor(y);
   const Flt fx = Flt(x - Dbl(X)), fy = Flt(y - Dbl(Y));
   const Flt u = Fade(fx), v = Fade(fy);
   const Int x0 = Int(X & 255), y0 = Int(Y & 255);
   const Int A = perm[x0] + y0, B = perm[x0 + 1] + y0;
   const Flt g00 = Grad(perm[perm[A]],     fx,     fy);
   const Flt g10 = Grad(perm[perm[B]],     fx - 1, fy);
   const Flt g01 = Grad(perm[perm[A + 1]], fx,     fy - 1);
   const Flt g11 = Grad(perm[perm[B + 1]], fx - 1, fy - 1);
   return Lerp(v, Lerp(u, g00, g10), Lerp(u, g01, g11));
}

} // namespace

// One axis of a tiled sample: the wrapped coordinate and, inside the last unit before the period,
// the same point one period back, blended in so that the noise meets its own start.
SimplexNoise::TiledAxis SimplexNoise::tiledAxis(Dbl c, const Dbl period)
{
   const Dbl q = c / period;
   c = (q - std::floor(q)) * period;
   if(!(c > period - 1)) return {{c, 0}, {1, 0}, 1};
   const Dbl e = period - c, s = e * e * (3 - 2 * e);
   return {{c, c - period}, {s, 1 - s}, 2};
}

PerlinNoise::PerlinNoise(UInt seed)
{
   Byte p[256];
   Permutation(seed, p);
   for(Int i = 0; i < 256; i++) perm[i] = perm[i + 256] = p[i];
}

Flt PerlinNoise::fractal2D(Dbl x, Dbl y, Int octaves, Flt (*transform)(Flt))const
{
   Flt sum = 0, amplitude = 1;
   for(Int o = 0; o < octaves; o++) {
      Flt n = PerlinOctave(perm, x, y);
      if(transform) n = transform(n);
      sum += n * amplitude;
      amplitude *= 0.5f;
      x *= 2;
      y *= 2;
   }
   return sum;
}

SimplexNoise::SimplexNoise(UInt seed)
{
   Byte p[256];
   Permutation(seed, p);
   for(Int i = 0; i < 256; i++) {
      perm[i] = p[i];
      permGradIndex3D[i] = UShort((p[i] % 24) * 3);
      permTwice[i] = permTwice[i + 256] = p[i];
      gradientTwice[i] = gradientTwice[i + 256] = UShort(p[i] % 24);
   }
}

Dbl SimplexNoise::vertex2D(Int xsv, Int ysv, Dbl dx, Dbl dy)const
{
   Dbl attn = 2 - dx * dx - dy * dy;
   if(!(attn > 0)) return 0;
   attn *= attn;
   const Int g = perm[(perm[xsv & 0xFF] + ysv) & 0xFF] & 0x0E;
   return attn * attn * (Gradients2D[g] * dx + Gradients2D[g + 1] * dy);
}

Dbl SimplexNoise::vertex3D(Int xsv, Int ysv, Int zsv, Dbl dx, Dbl dy, Dbl dz)const
{
   Dbl attn = 2 - dx * dx - dy * dy - dz * dz;
   if(!(attn > 0)) return 0;
   attn *= attn;
   const Int g = permGradIndex3D[(perm[(perm[xsv & 0xFF] + ysv) & 0xFF] + zsv) & 0xFF];
   return attn * attn * (Gradients3D[g] * dx + Gradients3D[g + 1] * dy + Gradients3D[g + 2] * dz);
}

Flt SimplexNoise::noise2D(Dbl x, Dbl y)const
{
   // onto the stretched grid, and the rhombus cell holding the point
   const Dbl stretch = (x + y) * Stretch2D;
   const Dbl xs = x + stretch, ys = y + stretch;
   Int xsb = LatticeFloor(xs), ysb = LatticeFloor(ys);
   const Dbl squish = (xsb + ysb) * Squish2D;
   const Dbl xins = xs - xsb, yins = ys - ysb, inSum = xins + yins;
   Dbl dx0 = x - (xsb + squish), dy0 = y - (ysb + squish);

   Dbl value = vertex2D(xsb + 1, ysb, dx0 - 1 - Squish2D, dy0 - Squish2D)
             + vertex2D(xsb, ysb + 1, dx0 - Squish2D, dy0 - 1 - Squish2D);

   Int xsvExt, ysvExt;
   Dbl dxExt, dyExt;
   if(inSum <= 1) { // the triangle at (0,0)
      const Dbl zins = 1 - inSum;
      if(zins > xins || zins > yins) {
         if(xins > yins) { xsvExt = xsb + 1; ysvExt = ysb - 1; dxExt = dx0 - 1; dyExt = dy0 + 1; }
         else            { xsvExt = xsb - 1; ysvExt = ysb + 1; dxExt = dx0 + 1; dyExt = dy0 - 1; }
      } else {
         xsvExt = xsb + 1; ysvExt = ysb + 1;
         dxExt = dx0 - 1 - 2 * Squish2D; dyExt = dy0 - 1 - 2 * Squish2D;
      }
   } else { // the triangle at (1,1)
      const Dbl zins = 2 - inSum;
      if(zins < xins || zins < yins) {
         if(xins > yins) { xsvExt = xsb + 2; ysvExt = ysb;     dxExt = dx0 - 2 - 2 * Squish2D; dyExt = dy0 - 2 * Squish2D; }
         else            { xsvExt = xsb;     ysvExt = ysb + 2; dxExt = dx0 - 2 * Squish2D;     dyExt = dy0 - 2 - 2 * Squish2D; }
      } else {
         xsvExt = xsb; ysvExt = ysb; dxExt = dx0; dyExt = dy0;
      }
      xsb += 1; ysb += 1;
      dx0 = dx0 - 1 - 2 * Squish2D;
      dy0 = dy0 - 1 - 2 * Squish2D;
   }
   value += vertex2D(xsb, ysb, dx0, dy0);
   value += vertex2D(xsvExt, ysvExt, dxExt, dyExt);
   return Flt(value * Scale2D);
}

// inside the tetrahedron at (0,0,0)
Dbl SimplexNoise::nearOrigin3D(Int xsb, Int ysb, Int zsb, Dbl xins, Dbl yins, Dbl zins, Dbl dx0, Dbl dy0, Dbl dz0)const
{
   // the two closest of (1,0,0), (0,1,0) and (0,0,1)
   Int aPoint = 0x01, bPoint = 0x02;
   Dbl aScore = xins, bScore = yins;
   if(aScore >= bScore && zins > bScore)     { bScore = zins; bPoint = 0x04; }
   else if(aScore < bScore && zins > aScore) { aScore = zins; aPoint = 0x04; }

   // the two vertices outside the tetrahedron that may still reach the point
   Int xsv0, ysv0, zsv0, xsv1, ysv1, zsv1;
   Dbl dx_0, dy_0, dz_0, dx_1, dy_1, dz_1;
   const Dbl wins = 1 - (xins + yins + zins);
   if(wins > aScore || wins > bScore) { // (0,0,0) is one of the closest two
      const Int c = bScore > aScore ? bPoint : aPoint;
      if(!(c & 0x01)) { xsv0 = xsb - 1; xsv1 = xsb; dx_0 = dx0 + 1; dx_1 = dx0; }
      else            { xsv0 = xsv1 = xsb + 1; dx_0 = dx_1 = dx0 - 1; }
      if(!(c & 0x02)) {
         ysv0 = ysv1 = ysb; dy_0 = dy_1 = dy0;
         if(!(c & 0x01)) { ysv1 -= 1; dy_1 += 1; }
         else            { ysv0 -= 1; dy_0 += 1; }
      } else { ysv0 = ysv1 = ysb + 1; dy_0 = dy_1 = dy0 - 1; }
      if(!(c & 0x04)) { zsv0 = zsb; zsv1 = zsb - 1; dz_0 = dz0; dz_1 = dz0 + 1; }
      else            { zsv0 = zsv1 = zsb + 1; dz_0 = dz_1 = dz0 - 1; }
   } else { // the closest two decide both
      const Int c = aPoint | bPoint;
      if(!(c & 0x01)) { xsv0 = xsb; xsv1 = xsb - 1; dx_0 = dx0 - 2 * Squish3D; dx_1 = dx0 + 1 - Squish3D; }
      else            { xsv0 = xsv1 = xsb + 1; dx_0 = dx0 - 1 - 2 * Squish3D; dx_1 = dx0 - 1 - Squish3D; }
      if(!(c & 0x02)) { ysv0 = ysb; ysv1 = ysb - 1; dy_0 = dy0 - 2 * Squish3D; dy_1 = dy0 + 1 - Squish3D; }
      else            { ysv0 = ysv1 = ysb + 1; dy_0 = dy0 - 1 - 2 * Squish3D; dy_1 = dy0 - 1 - Squish3D; }
      if(!(c & 0x04)) { zsv0 = zsb; zsv1 = zsb - 1; dz_0 = dz0 - 2 * Squish3D; dz_1 = dz0 + 1 - Squish3D; }
      else            { zsv0 = zsv1 = zsb + 1; dz_0 = dz0 - 1 - 2 * Squish3D; dz_1 = dz0 - 1 - Squish3D; }
   }

   const Dbl dx1 = dx0 - 1 - Squish3D, dy1 = dy0 - Squish3D, dz1 = dz0 - Squish3D;
   const Dbl dx2 = dx0 - Squish3D, dy2 = dy0 - 1 - Squish3D, dz3 = dz0 - 1 - Squish3D;
   Dbl value = vertex3D(xsb, ysb, zsb, dx0, dy0, dz0);
   value += vertex3D(xsb + 1, ysb, zsb, dx1, dy1, dz1);
   value += vertex3D(xsb, ysb + 1, zsb, dx2, dy2, dz1);
   value += vertex3D(xsb, ysb, zsb + 1, dx2, dy1, dz3);
   value += vertex3D(xsv0, ysv0, zsv0, dx_0, dy_0, dz_0);
   value += vertex3D(xsv1, ysv1, zsv1, dx_1, dy_1, dz_1);
   return value;
}

// inside the tetrahedron at (1,1,1)
Dbl SimplexNoise::nearFar3D(Int xsb, Int ysb, Int zsb, Dbl xins, Dbl yins, Dbl zins, Dbl dx0, Dbl dy0, Dbl dz0)const
{
   // the two closest of (1,1,0), (1,0,1) and (0,1,1)
   Int aPoint = 0x06, bPoint = 0x05;
   Dbl aScore = xins, bScore = yins;
   if(aScore <= bScore && zins < bScore)     { bScore = zins; bPoint = 0x03; }
   else if(aScore > bScore && zins < aScore) { aScore = zins; aPoint = 0x03; }

   Int xsv0, ysv0, zsv0, xsv1, ysv1, zsv1;
   Dbl dx_0, dy_0, dz_0, dx_1, dy_1, dz_1;
   const Dbl wins = 3 - (xins + yins + zins);
   if(wins < aScore || wins < bScore) { // (1,1,1) is one of the closest two
      const Int c = bScore < aScore ? bPoint : aPoint;
      if(c & 0x01) { xsv0 = xsb + 2; xsv1 = xsb + 1; dx_0 = dx0 - 2 - 3 * Squish3D; dx_1 = dx0 - 1 - 3 * Squish3D; }
      else         { xsv0 = xsv1 = xsb; dx_0 = dx_1 = dx0 - 3 * Squish3D; }
      if(c & 0x02) {
         ysv0 = ysv1 = ysb + 1; dy_0 = dy_1 = dy0 - 1 - 3 * Squish3D;
         if(c & 0x01) { ysv1 += 1; dy_1 -= 1; }
         else         { ysv0 += 1; dy_0 -= 1; }
      } else { ysv0 = ysv1 = ysb; dy_0 = dy_1 = dy0 - 3 * Squish3D; }
      if(c & 0x04) { zsv0 = zsb + 1; zsv1 = zsb + 2; dz_0 = dz0 - 1 - 3 * Squish3D; dz_1 = dz0 - 2 - 3 * Squish3D; }
      else         { zsv0 = zsv1 = zsb; dz_0 = dz_1 = dz0 - 3 * Squish3D; }
   } else { // the closest two decide both
      const Int c = aPoint & bPoint;
      if(c & 0x01) { xsv0 = xsb + 1; xsv1 = xsb + 2; dx_0 = dx0 - 1 - Squish3D; dx_1 = dx0 - 2 - 2 * Squish3D; }
      else         { xsv0 = xsv1 = xsb; dx_0 = dx0 - Squish3D; dx_1 = dx0 - 2 * Squish3D; }
      if(c & 0x02) { ysv0 = ysb + 1; ysv1 = ysb + 2; dy_0 = dy0 - 1 - Squish3D; dy_1 = dy0 - 2 - 2 * Squish3D; }
      else         { ysv0 = ysv1 = ysb; dy_0 = dy0 - Squish3D; dy_1 = dy0 - 2 * Squish3D; }
      if(c & 0x04) { zsv0 = zsb + 1; zsv1 = zsb + 2; dz_0 = dz0 - 1 - Squish3D; dz_1 = dz0 - 2 - 2 * Squish3D; }
      else         { zsv0 = zsv1 = zsb; dz_0 = dz0 - Squish3D; dz_1 = dz0 - 2 * Squish3D; }
   }

   const Dbl dx3 = dx0 - 1 - 2 * Squish3D, dy3 = dy0 - 1 - 2 * Squish3D, dz3 = dz0 - 2 * Squish3D;
   const Dbl dy2 = dy0 - 2 * Squish3D, dz2 = dz0 - 1 - 2 * Squish3D, dx1 = dx0 - 2 * Squish3D;
   Dbl value = vertex3D(xsb + 1, ysb + 1, zsb, dx3, dy3, dz3);
   value += vertex3D(xsb + 1, ysb, zsb + 1, dx3, dy2, dz2);
   value += vertex3D(xsb, ysb + 1, zsb + 1, dx1, dy3, dz2);
   value += vertex3D(xsb + 1, ysb + 1, zsb + 1, dx0 - 1 - 3 * Squish3D, dy0 - 1 - 3 * Squish3D, dz0 - 1 - 3 * Squish3D);
   value += vertex3D(xsv0, ysv0, zsv0, dx_0, dy_0, dz_0);
   value += vertex3D(xsv1, ysv1, zsv1, dx_1, dy_1, dz_1);
   return value;
}

// inside the octahedron between the two tetrahedra
Dbl SimplexNoise::between3D(Int xsb, Int ysb, Int zsb, Dbl xins, Dbl yins, Dbl zins, Dbl dx0, Dbl dy0, Dbl dz0)const
{
   Dbl aScore, bScore;
   Int aPoint, bPoint;
   Bool aFar, bFar; // on the (1,1,1) side

   // (0,0,1) against (1,1,0)
   const Dbl p1 = xins + yins;
   if(p1 > 1) { aScore = p1 - 1; aPoint = 0x03; aFar = true; }
   else       { aScore = 1 - p1; aPoint = 0x04; aFar = false; }

   // (0,1,0) against (1,0,1)
   const Dbl p2 = xins + zins;
   if(p2 > 1) { bScore = p2 - 1; bPoint = 0x05; bFar = true; }
   else       { bScore = 1 - p2; bPoint = 0x02; bFar = false; }

   // the closer of (1,0,0) and (0,1,1) replaces the farther of the two above when it is closer
   const Dbl p3 = yins + zins;
   const Dbl score = p3 > 1 ? p3 - 1 : 1 - p3;
   const Int point = p3 > 1 ? 0x06 : 0x01;
   if(aScore <= bScore && aScore < score)     { aScore = score; aPoint = point; aFar = p3 > 1; }
   else if(aScore > bScore && bScore < score) { bScore = score; bPoint = point; bFar = p3 > 1; }

   Int xsv0, ysv0, zsv0, xsv1, ysv1, zsv1;
   Dbl dx_0, dy_0, dz_0, dx_1, dy_1, dz_1;
   if(aFar == bFar) {
      if(aFar) { // both on the (1,1,1) side: (1,1,1) and a vertex along the shared axis
         dx_0 = dx0 - 1 - 3 * Squish3D; dy_0 = dy0 - 1 - 3 * Squish3D; dz_0 = dz0 - 1 - 3 * Squish3D;
         xsv0 = xsb + 1; ysv0 = ysb + 1; zsv0 = zsb + 1;
         const Int c = aPoint & bPoint;
         dx_1 = dx0 - 2 * Squish3D; dy_1 = dy0 - 2 * Squish3D; dz_1 = dz0 - 2 * Squish3D;
         xsv1 = xsb; ysv1 = ysb; zsv1 = zsb;
         if(c & 0x01)      { dx_1 -= 2; xsv1 += 2; }
         else if(c & 0x02) { dy_1 -= 2; ysv1 += 2; }
         else              { dz_1 -= 2; zsv1 += 2; }
      } else { // both on the (0,0,0) side: (0,0,0) and a vertex off the omitted axis
         dx_0 = dx0; dy_0 = dy0; dz_0 = dz0;
         xsv0 = xsb; ysv0 = ysb; zsv0 = zsb;
         const Int c = aPoint | bPoint;
         dx_1 = dx0 - 1 - Squish3D; dy_1 = dy0 - 1 - Squish3D; dz_1 = dz0 - 1 - Squish3D;
         xsv1 = xsb + 1; ysv1 = ysb + 1; zsv1 = zsb + 1;
         if(!(c & 0x01))      { dx_1 += 2; xsv1 -= 2; }
         else if(!(c & 0x02)) { dy_1 += 2; ysv1 -= 2; }
         else                 { dz_1 += 2; zsv1 -= 2; }
      }
   } else { // one on each side
      const Int c1 = aFar ? aPoint : bPoint, c2 = aFar ? bPoint : aPoint;
      // a permutation of (1,1,-1)
      dx_0 = dx0 - 1 - Squish3D; dy_0 = dy0 - 1 - Squish3D; dz_0 = dz0 - 1 - Squish3D;
      xsv0 = xsb + 1; ysv0 = ysb + 1; zsv0 = zsb + 1;
      if(!(c1 & 0x01))      { dx_0 += 2; xsv0 -= 2; }
      else if(!(c1 & 0x02)) { dy_0 += 2; ysv0 -= 2; }
      else                  { dz_0 += 2; zsv0 -= 2; }
      // a permutation of (0,0,2)
      dx_1 = dx0 - 2 * Squish3D; dy_1 = dy0 - 2 * Squish3D; dz_1 = dz0 - 2 * Squish3D;
      xsv1 = xsb; ysv1 = ysb; zsv1 = zsb;
      if(c2 & 0x01)      { dx_1 -= 2; xsv1 += 2; }
      else if(c2 & 0x02) { dy_1 -= 2; ysv1 += 2; }
      else               { dz_1 -= 2; zsv1 += 2; }
   }

   const Dbl dx1 = dx0 - 1 - Squish3D, dy1 = dy0 - Squish3D, dz1 = dz0 - Squish3D;
   const Dbl dx2 = dx0 - Squish3D, dy2 = dy0 - 1 - Squish3D, dz3 = dz0 - 1 - Squish3D;
   const Dbl dx4 = dx0 - 1 - 2 * Squish3D, dy4 = dy0 - 1 - 2 * Squish3D, dz4 = dz0 - 2 * Squish3D;
   const Dbl dy5 = dy0 - 2 * Squish3D, dz5 = dz0 - 1 - 2 * Squish3D, dx6 = dx0 - 2 * Squish3D;
   Dbl value = vertex3D(xsb + 1, ysb, zsb, dx1, dy1, dz1);
   value += vertex3D(xsb, ysb + 1, zsb, dx2, dy2, dz1);
   value += vertex3D(xsb, ysb, zsb + 1, dx2, dy1, dz3);
   value += vertex3D(xsb + 1, ysb + 1, zsb, dx4, dy4, dz4);
   value += vertex3D(xsb + 1, ysb, zsb + 1, dx4, dy5, dz5);
   value += vertex3D(xsb, ysb + 1, zsb + 1, dx6, dy4, dz5);
   value += vertex3D(xsv0, ysv0, zsv0, dx_0, dy_0, dz_0);
   value += vertex3D(xsv1, ysv1, zsv1, dx_1, dy_1, dz_1);
   return value;
}

Flt SimplexNoise::noise3D(Dbl x, Dbl y, Dbl z)const
{
   // onto the simplectic honeycomb, and the rhombohedral cell holding the point
   const Dbl stretch = (x + y + z) * Stretch3D;
   const Dbl xs = x + stretch, ys = y + stretch, zs = z + stretch;
   const Int xsb = LatticeFloor(xs), ysb = LatticeFloor(ys), zsb = LatticeFloor(zs);
   const Dbl squish = (xsb + ysb + zsb) * Squish3D;
   const Dbl xins = xs - xsb, yins = ys - ysb, zins = zs - zsb, inSum = xins + yins + zins;
   const Dbl dx0 = x - (xsb + squish), dy0 = y - (ysb + squish), dz0 = z - (zsb + squish);

   const Dbl value = inSum <= 1 ? nearOrigin3D(xsb, ysb, zsb, xins, yins, zins, dx0, dy0, dz0)
                   : inSum >= 2 ? nearFar3D   (xsb, ysb, zsb, xins, yins, zins, dx0, dy0, dz0)
                   :              between3D   (xsb, ysb, zsb, xins, yins, zins, dx0, dy0, dz0);
   return Flt(value * Scale3D);
}

Dbl SimplexNoise::tiled2D(Dbl x, Dbl y, Dbl px, Dbl py)const
{
   const TiledAxis sy = tiledAxis(y, py), sx = tiledAxis(x, px);
   Dbl sum = 0;
   for(Int iy = 0; iy < sy.samples; iy++)
      for(Int ix = 0; ix < sx.samples; ix++)
         sum += sy.weight[iy] * sx.weight[ix] * noise2D(sx.at[ix], sy.at[iy]);
   return sum;
}

Dbl SimplexNoise::tiled3D(Dbl x, Dbl y, Dbl z, Dbl px, Dbl py, Dbl pz)const
{
   const TiledAxis sz = tiledAxis(z, pz), sy = tiledAxis(y, py), sx = tiledAxis(x, px);
   return tiled3D(sx, sy, sz);
}

Dbl SimplexNoise::tiled3D(const TiledAxis &sx, const TiledAxis &sy, const TiledAxis &sz)const
{
   // Away from every seam the one weight is 1 and the sum is 0 + n: the sample itself, a -0 made +0.
   if(sx.samples == 1 && sy.samples == 1 && sz.samples == 1) return Dbl(noise3D(sx.at[0], sy.at[0], sz.at[0])) + 0.0;
   Dbl sum = 0;
   for(Int iz = 0; iz < sz.samples; iz++)
      for(Int iy = 0; iy < sy.samples; iy++)
         for(Int ix = 0; ix < sx.samples; ix++)
            sum += sz.weight[iz] * sy.weight[iy] * sx.weight[ix] * noise3D(sx.at[ix], sy.at[iy], sz.at[iz]);
   return sum;
}

Flt SimplexNoise::tiledNoise3D(Dbl x, Dbl y, Dbl z, const Vec3i &periods)const
{
   return Flt(tiled3D(x, y, z, periods.x, periods.y, periods.z));
}

Flt SimplexNoise::tiledNoise3D(const TiledAxis &x, const TiledAxis &y, const TiledAxis &z)const
{
   return Flt(tiled3D(x, y, z));
}

// Along a line the samples of up to Chunk results are gathered, made four at a time, and blended
// in tiled3D's order: the same sums as one result at a time.
void SimplexNoise::tiledNoise3D(const TiledAxis *const x, const Int xStride, const TiledAxis &y, const TiledAxis &z, Flt *const out, const Int count)const
{
   constexpr Int Chunk = 32, MaxSamples = Chunk * 8;
   Dbl px[MaxSamples], py[MaxSamples], pz[MaxSamples];
   Flt n[MaxSamples];
   const Bool lineAway = y.samples == 1 && z.samples == 1; // the other two axes away from their seams, as most often
   for(Int start = 0; start < count; start += Chunk)
   {
      const Int end = start + Chunk < count ? start + Chunk : count;
      Int m = 0;
      for(Int i = start; i < end; i++) {
         const TiledAxis &sx = x[Long(i) * xStride];
         if(lineAway) {
            px[m] = sx.at[0]; py[m] = y.at[0]; pz[m] = z.at[0]; m++;
            if(sx.samples == 2) { px[m] = sx.at[1]; py[m] = y.at[0]; pz[m] = z.at[0]; m++; }
            continue;
         }
         for(Int iz = 0; iz < z.samples; iz++)
            for(Int iy = 0; iy < y.samples; iy++)
               for(Int ix = 0; ix < sx.samples; ix++, m++) { px[m] = sx.at[ix]; py[m] = y.at[iy]; pz[m] = z.at[iz]; }
      }
      noise3D(px, py, pz, n, m);
      m = 0;
      for(Int i = start; i < end; i++) {
         const TiledAxis &sx = x[Long(i) * xStride];
         if(lineAway && sx.samples == 1) { out[i] = Flt(Dbl(n[m++]) + 0.0); continue; }
         Dbl sum = 0;
         for(Int iz = 0; iz < z.samples; iz++)
            for(Int iy = 0; iy < y.samples; iy++)
               for(Int ix = 0; ix < sx.samples; ix++)
                  sum += z.weight[iz] * y.weight[iy] * sx.weight[ix] * n[m++];
         out[i] = Flt(sum);
      }
   }
}

// periods are doubled as doubles: a long octave run cannot overflow them
Flt SimplexNoise::tiledFractal2D(Dbl x, Dbl y, const Vec2i &periods, Int octaves, Flt gain)const
{
   Dbl px = periods.x, py = periods.y;
   Flt sum = 0, amplitude = 1;
   for(Int o = 0; o < octaves; o++) {
      sum += Flt(tiled2D(x, y, px, py)) * amplitude;
      amplitude *= gain;
      px *= 2; py *= 2;
      x  *= 2; y  *= 2;
   }
   return sum;
}

Flt SimplexNoise::tiledFractal3D(Dbl x, Dbl y, Dbl z, const Vec3i &periods, Int octaves, Flt gain)const
{
   Dbl px = periods.x, py = periods.y, pz = periods.z;
   Flt sum = 0, amplitude = 1;
   for(Int o = 0; o < octaves; o++) {
      sum += Flt(tiled3D(x, y, z, px, py, pz)) * amplitude;
      amplitude *= gain;
      px *= 2; py *= 2; pz *= 2;
      x  *= 2; y  *= 2; z  *= 2;
   }
   return sum;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi" // the lane helpers are inlined: no vector crosses a call

// ---- four samples at once ---------------------------------------------------------------------
// noise3D for four points side by side: the same operations in the same order per lane, so every
// lane gives exactly the bits of the single-sample form. The points are sorted by region first; the
// two extra vertices' branches become per-lane selections, their displacements all of the one shape
// ((d0 - A) - K) - C, with +0 for a term the single form has not: subtracting +0 leaves every value
// as it is, -0 included. A lane's lattice offset is then A + C.
namespace {

#define LANES [[gnu::always_inline]] inline __attribute__((target("avx2")))

typedef Dbl  Lanes  __attribute__((vector_size(32)));
typedef Flt  LanesF __attribute__((vector_size(16)));
typedef Int  LanesI __attribute__((vector_size(16)));
using Mask = decltype(Lanes{} < Lanes{});      // all ones in a lane where a comparison holds

constexpr Dbl Squish1 = Squish3D, Squish2 = 2 * Squish3D, Squish3 = 3 * Squish3D;

LANES Lanes Splat(const Dbl v) { return Lanes{v, v, v, v}; }
LANES Mask  SplatM(const Long v) { return Mask{v, v, v, v}; }
LANES Lanes Pick(const Mask m, const Lanes a, const Lanes b) { return m ? a : b; }
LANES Mask  PickM(const Mask m, const Mask a, const Mask b) { return m ? a : b; }
LANES Mask  HasBit(const Mask c, const Long bit) { return (c & bit) != 0; }
LANES Bool  All(const Mask m) { return (m[0] & m[1] & m[2] & m[3]) != 0; }

struct LaneVertex {                               // one vertex per lane, as displacement terms
   Lanes a[3], c[3], k;                            // d = ((d0 - a) - k) - c per axis, lattice offset a + c
};

// the axis of the lowest of the three bits set in c; z when none of the lower two is
LANES void FirstBit(const Mask c, Mask (&axis)[3])
{
   axis[0] = HasBit(c, 1);
   axis[1] = ~axis[0] & HasBit(c, 2);
   axis[2] = ~axis[0] & ~axis[1];
}

struct LaneTables { const UShort *perm, *row; };

// the 3-D gradients as rows of four: one load per lane, then a transpose
struct GradientTable { alignas(32) Dbl row[24][4]; };
constexpr GradientTable MakeGradientRows()
{
   GradientTable t{};
   for(Int i = 0; i < 24; i++) for(Int a = 0; a < 3; a++) t.row[i][a] = Gradients3D[3 * i + a];
   return t;
}
alignas(32) constexpr GradientTable GradientRows = MakeGradientRows();

// the gradients of four lanes' vertices, from their rows: a transpose
LANES void Transpose(const Dbl *const (&rows)[4], Lanes (&g)[3])
{
   const __m256d q0 = _mm256_load_pd(rows[0]), q1 = _mm256_load_pd(rows[1]), q2 = _mm256_load_pd(rows[2]), q3 = _mm256_load_pd(rows[3]);
   const __m256d lo01 = _mm256_unpacklo_pd(q0, q1), hi01 = _mm256_unpackhi_pd(q0, q1);
   const __m256d lo23 = _mm256_unpacklo_pd(q2, q3), hi23 = _mm256_unpackhi_pd(q2, q3);
   g[0] = (Lanes)_mm256_permute2f128_pd(lo01, lo23, 0x20);
   g[1] = (Lanes)_mm256_permute2f128_pd(hi01, hi23, 0x20);
   g[2] = (Lanes)_mm256_permute2f128_pd(lo01, lo23, 0x31);
}

// the vertex's contribution: (2 - d²)⁴ times the gradient's dot product with d, +0 out of reach
LANES Lanes Reach(const Lanes (&d)[3], const Lanes (&g)[3])
{
   Lanes attn = 2 - d[0] * d[0] - d[1] * d[1] - d[2] * d[2];
   const Mask reaches = attn > 0;
   attn *= attn;
   return Pick(reaches, attn * attn * (g[0] * d[0] + g[1] * d[1] + g[2] * d[2]), Splat(0.0));
}

struct LaneCell {                                  // the cell of each lane's point, as noise3D finds it
   LanesI base[3];
   Lanes  ins[3], inSum, d0[3];
};

// The rows of the cell's own corners (x·4 + y·2 + z of the unit cube), those in Corners: the
// corners share their first two lookups, and with the tables held twice no sum needs a wrap.
struct CornerRows { const Dbl *at[8][4]; };

template<Int Corners> LANES void FindCornerRows(const LaneTables &t, const LaneCell &c, CornerRows &r)
{
   const LanesI bx = c.base[0] & 0xFF, by = c.base[1] & 0xFF, bz = c.base[2] & 0xFF;
   #pragma GCC unroll 8
   for(Int l = 0; l < 4; l++) {
      const UIntPtr x = UInt(bx[l]), y = UInt(by[l]), z = UInt(bz[l]); // unsigned: indexes need no widening
      const UIntPtr px[2] = {t.perm[x], t.perm[x + 1]};
      #pragma GCC unroll 8
      for(Int corner = 0; corner < 8; corner++) {
         if(!(Corners >> corner & 1)) continue;
         r.at[corner][l] = GradientRows.row[t.row[t.perm[px[corner >> 2] + y + (corner >> 1 & 1)] + z + (corner & 1)]];
      }
   }
}

// a vertex of the cell itself, offsets (X, Y, Z): ((d0 - offset) - squish count · Squish3D)
template<Int X, Int Y, Int Z> LANES Lanes Own(const LaneCell &c, const CornerRows &r)
{
   constexpr Int s = X + Y + Z;
   constexpr Dbl k = s == 0 ? 0.0 : s == 1 ? Squish1 : s == 2 ? Squish2 : Squish3;
   const Lanes d[3] = {(c.d0[0] - Dbl(X)) - k, (c.d0[1] - Dbl(Y)) - k, (c.d0[2] - Dbl(Z)) - k};
   Lanes g[3];
   Transpose(r.at[X * 4 + Y * 2 + Z], g);
   return Reach(d, g);
}

// one of the two vertices beyond the cell, offsets -1 to 2: every lookup masked
LANES Lanes Extra(const LaneTables &t, const LaneCell &c, const LaneVertex &v)
{
   Lanes d[3];
   LanesI at[3];
   #pragma GCC unroll 8
   for(Int i = 0; i < 3; i++) {
      d[i]  = ((c.d0[i] - v.a[i]) - v.k) - v.c[i];
      at[i] = (c.base[i] + __builtin_convertvector(v.a[i] + v.c[i], LanesI)) & 0xFF;
   }
   const Dbl *rows[4];
   #pragma GCC unroll 8
   for(Int l = 0; l < 4; l++) rows[l] = GradientRows.row[t.row[t.perm[t.perm[UInt(at[0][l])] + UIntPtr(UInt(at[1][l]))] + UIntPtr(UInt(at[2][l]))]];
   Lanes g[3];
   Transpose(rows, g);
   return Reach(d, g);
}
constexpr Dbl FastRange = 1 << 28;                 // LatticeFloor's truncating range

LANES Bool InFastRange(const Lanes v) { return All((v >= 1 - FastRange) & (v < FastRange)); }

// floor as lattice indexes, every lane inside the fast range
LANES LanesI LatticeFloors(const Lanes v)
{
   const LanesI t = __builtin_convertvector(v, LanesI);
   return t + __builtin_convertvector(v < __builtin_convertvector(t, Lanes), LanesI);
}

// the two vertices outside the tetrahedron at (0,0,0) (nearOrigin3D's choice)
LANES void NearOriginExtra(const Lanes (&ins)[3], const Lanes inSum, LaneVertex &e0, LaneVertex &e1)
{
   Lanes aScore = ins[0], bScore = ins[1];
   Mask aPoint = SplatM(0x01), bPoint = SplatM(0x02);
   const Mask first = (ins[0] >= ins[1]) & (ins[2] > ins[1]);
   const Mask second = ~first & (ins[0] < ins[1]) & (ins[2] > ins[0]);
   bScore = Pick(first, ins[2], bScore);  bPoint = PickM(first, SplatM(0x04), bPoint);
   aScore = Pick(second, ins[2], aScore); aPoint = PickM(second, SplatM(0x04), aPoint);
   const Lanes wins = 1 - inSum;
   const Mask withOrigin = (wins > aScore) | (wins > bScore);
   const Mask c = PickM(withOrigin, PickM(bScore > aScore, bPoint, aPoint), aPoint | bPoint);
   const Mask bx = HasBit(c, 0x01), by = HasBit(c, 0x02), bz = HasBit(c, 0x04);
   const Lanes one = Splat(1), minus = Splat(-1), zero = Splat(0);
   // with (0,0,0) among the closest: offsets only; otherwise a set bit gives 1 and 1, an unset one 0 and -1
   e0.a[0] = Pick(withOrigin, Pick(bx, one, minus), Pick(bx, one, zero));
   e1.a[0] = Pick(withOrigin, Pick(bx, one, zero),  Pick(bx, one, minus));
   e0.a[1] = Pick(withOrigin, Pick(by, one, Pick(bx, minus, zero)), Pick(by, one, zero));
   e1.a[1] = Pick(withOrigin, Pick(by, one, Pick(bx, zero, minus)), Pick(by, one, minus));
   e0.a[2] = Pick(bz, one, zero);
   e1.a[2] = Pick(bz, one, minus);
   e0.k = Pick(withOrigin, zero, Splat(Squish2));
   e1.k = Pick(withOrigin, zero, Splat(Squish1));
   #pragma GCC unroll 8
   for(Int i = 0; i < 3; i++) e0.c[i] = e1.c[i] = zero;
}

// the two vertices outside the tetrahedron at (1,1,1) (nearFar3D's choice)
LANES void NearFarExtra(const Lanes (&ins)[3], const Lanes inSum, LaneVertex &e0, LaneVertex &e1)
{
   Lanes aScore = ins[0], bScore = ins[1];
   Mask aPoint = SplatM(0x06), bPoint = SplatM(0x05);
   const Mask first = (ins[0] <= ins[1]) & (ins[2] < ins[1]);
   const Mask second = ~first & (ins[0] > ins[1]) & (ins[2] < ins[0]);
   bScore = Pick(first, ins[2], bScore);  bPoint = PickM(first, SplatM(0x03), bPoint);
   aScore = Pick(second, ins[2], aScore); aPoint = PickM(second, SplatM(0x03), aPoint);
   const Lanes wins = 3 - inSum;
   const Mask withFar = (wins < aScore) | (wins < bScore);
   const Mask c = PickM(withFar, PickM(bScore < aScore, bPoint, aPoint), aPoint & bPoint);
   const Mask bx = HasBit(c, 0x01), by = HasBit(c, 0x02), bz = HasBit(c, 0x04);
   const Lanes one = Splat(1), two = Splat(2), zero = Splat(0);
   // with (1,1,1) among the closest the squish count is 3 and y's second step comes after it
   e0.a[0] = Pick(bx, Pick(withFar, two, one), zero);
   e1.a[0] = Pick(bx, Pick(withFar, one, two), zero);
   e0.a[1] = Pick(by, one, zero);
   e1.a[1] = Pick(by, Pick(withFar, one, two), zero);
   e0.c[1] = Pick(withFar & by & ~bx, one, zero);
   e1.c[1] = Pick(withFar & by & bx, one, zero);
   e0.a[2] = Pick(bz, one, zero);
   e1.a[2] = Pick(bz, two, zero);
   e0.k = Pick(withFar, Splat(Squish3), Splat(Squish1));
   e1.k = Pick(withFar, Splat(Squish3), Splat(Squish2));
   e0.c[0] = e1.c[0] = e0.c[2] = e1.c[2] = zero;
}

// the two vertices outside the octahedron's six (between3D's choice)
LANES void BetweenExtra(const Lanes (&ins)[3], LaneVertex &e0, LaneVertex &e1)
{
   const Lanes one = Splat(1), zero = Splat(0);
   const Lanes p1 = ins[0] + ins[1], p2 = ins[0] + ins[2], p3 = ins[1] + ins[2];
   Mask aFar = p1 > 1, bFar = p2 > 1;
   const Mask far3 = p3 > 1;
   Lanes aScore = Pick(aFar, p1 - 1, 1 - p1), bScore = Pick(bFar, p2 - 1, 1 - p2);
   Mask aPoint = PickM(aFar, SplatM(0x03), SplatM(0x04)), bPoint = PickM(bFar, SplatM(0x05), SplatM(0x02));
   const Lanes score = Pick(far3, p3 - 1, 1 - p3);
   const Mask point = PickM(far3, SplatM(0x06), SplatM(0x01));
   const Mask first = (aScore <= bScore) & (aScore < score);
   const Mask second = ~first & (aScore > bScore) & (bScore < score);
   aScore = Pick(first, score, aScore); aPoint = PickM(first, point, aPoint); aFar = PickM(first, far3, aFar);
   bScore = Pick(second, score, bScore); bPoint = PickM(second, point, bPoint); bFar = PickM(second, far3, bFar);

   const Mask bothFar = aFar & bFar, bothNear = ~aFar & ~bFar, mixed = aFar ^ bFar;
   // (1,1,1), (0,0,0) or a permutation of (1,1,-1): the last steps its first unset axis of the far point by -2
   Mask step0[3];
   FirstBit(~PickM(aFar, aPoint, bPoint), step0);
   // a vertex along the shared axis by +2, off the omitted axis by -2, or a permutation of (0,0,2)
   Mask step1[3];
   FirstBit(PickM(bothFar, aPoint & bPoint, PickM(bothNear, ~(aPoint | bPoint), PickM(aFar, bPoint, aPoint))), step1);
   const Lanes c1 = Pick(bothNear, Splat(-2), Splat(2));
   #pragma GCC unroll 8
   for(Int i = 0; i < 3; i++) {
      e0.a[i] = Pick(bothNear, zero, one);
      e0.c[i] = Pick(mixed & step0[i], Splat(-2), zero);
      e1.a[i] = Pick(bothNear, one, zero);
      e1.c[i] = Pick(step1[i], c1, zero);
   }
   e0.k = Pick(bothFar, Splat(Squish3), Pick(bothNear, zero, Splat(Squish1)));
   e1.k = Pick(bothNear, Splat(Squish1), Splat(Squish2));
}

// false, with the cell unset, when a lane lies outside LatticeFloor's fast range; Checked = false
// where the lanes have been found inside it before
template<Bool Checked = true> LANES Bool FindCell(const Lanes x, const Lanes y, const Lanes z, LaneCell &c)
{
   const Lanes stretch = (x + y + z) * Stretch3D;
   const Lanes xs = x + stretch, ys = y + stretch, zs = z + stretch;
   if(Checked && !(InFastRange(xs) && InFastRange(ys) && InFastRange(zs))) return false;
   c.base[0] = LatticeFloors(xs); c.base[1] = LatticeFloors(ys); c.base[2] = LatticeFloors(zs);
   const Lanes squish = __builtin_convertvector(c.base[0] + c.base[1] + c.base[2], Lanes) * Squish3D;
   const Lanes bx = __builtin_convertvector(c.base[0], Lanes), by = __builtin_convertvector(c.base[1], Lanes), bz = __builtin_convertvector(c.base[2], Lanes);
   c.ins[0] = xs - bx; c.ins[1] = ys - by; c.ins[2] = zs - bz;
   c.inSum = c.ins[0] + c.ins[1] + c.ins[2];
   c.d0[0] = x - (bx + squish); c.d0[1] = y - (by + squish); c.d0[2] = z - (bz + squish);
   return true;
}

LANES Lanes Gather(const Dbl *const v, const Int (&at)[4]) { return Lanes{v[at[0]], v[at[1]], v[at[2]], v[at[3]]}; }

// Four points of one region (0 the tetrahedron at (0,0,0), 1 the one at (1,1,1), 2 the octahedron
// between), their vertices added in that region's order.
template<Int Region> LANES void RegionLanes(const LaneTables &t, const Dbl *x, const Dbl *y, const Dbl *z, Flt *const out, const Int (&at)[4])
{
   LaneCell c;
   FindCell<false>(Gather(x, at), Gather(y, at), Gather(z, at), c);
   LaneVertex e0, e1;
   CornerRows rows;
   Lanes value;
   if constexpr(Region == 0) {
      NearOriginExtra(c.ins, c.inSum, e0, e1);
      FindCornerRows<0x17>(t, c, rows);
      value = Own<0, 0, 0>(c, rows);
      value += Own<1, 0, 0>(c, rows);
      value += Own<0, 1, 0>(c, rows);
      value += Own<0, 0, 1>(c, rows);
   } else if constexpr(Region == 1) {
      NearFarExtra(c.ins, c.inSum, e0, e1);
      FindCornerRows<0xE8>(t, c, rows);
      value = Own<1, 1, 0>(c, rows);
      value += Own<1, 0, 1>(c, rows);
      value += Own<0, 1, 1>(c, rows);
      value += Own<1, 1, 1>(c, rows);
   } else {
      BetweenExtra(c.ins, e0, e1);
      FindCornerRows<0x7E>(t, c, rows);
      value = Own<1, 0, 0>(c, rows);
      value += Own<0, 1, 0>(c, rows);
      value += Own<0, 0, 1>(c, rows);
      value += Own<1, 1, 0>(c, rows);
      value += Own<1, 0, 1>(c, rows);
      value += Own<0, 1, 1>(c, rows);
   }
   value += Extra(t, c, e0);
   value += Extra(t, c, e1);
   const LanesF r = __builtin_convertvector(value * Scale3D, LanesF);
   #pragma GCC unroll 8
   for(Int l = 0; l < 4; l++) out[at[l]] = r[l];
}

// The points of a chunk are sorted by region first, so that every four share one vertex choice. A
// short group repeats its last point: the same value is written twice.
LANES void Noise3DLanes(const SimplexNoise &noise, const LaneTables &t, const Dbl *const x, const Dbl *const y, const Dbl *const z, Flt *const out, const Int count)
{
   constexpr Int Chunk = 64;
   Int lists[3][Chunk + 4];
   for(Int start = 0; start < count; start += Chunk)
   {
      const Int end = start + Chunk < count ? start + Chunk : count;
      Int n0 = 0, n1 = 0, n2 = 0;
      for(Int i = start; i < end; i += 4)
      {
         const Int at[4] = {i, i + 1 < end ? i + 1 : end - 1, i + 2 < end ? i + 2 : end - 1, i + 3 < end ? i + 3 : end - 1};
         LaneCell c;
         if(!FindCell(Gather(x, at), Gather(y, at), Gather(z, at), c)) {
            // far out, infinite or NaN: LatticeFloor's slow path, one point at a time
            #pragma GCC unroll 8
            for(Int l = 0; l < 4; l++) out[at[l]] = noise.noise3D(x[at[l]], y[at[l]], z[at[l]]);
            continue;
         }
         const Int nearOrigin = _mm256_movemask_pd((__m256d)(c.inSum <= 1)), nearFar = _mm256_movemask_pd((__m256d)(c.inSum >= 2));
         // every list takes the point, and only its region's count moves on
         #pragma GCC unroll 8
         for(Int l = 0; l < 4; l++) {
            const Int origin = nearOrigin >> l & 1, far = ~nearOrigin >> l & nearFar >> l & 1;
            lists[0][n0] = lists[1][n1] = lists[2][n2] = at[l];
            n0 += origin; n1 += far; n2 += 1 - origin - far;
         }
      }
      Int n[3] = {n0, n1, n2};
      #pragma GCC unroll 8
      for(Int r = 0; r < 3; r++) {
         if(!n[r]) continue;
         while(n[r] & 3) { lists[r][n[r]] = lists[r][n[r] - 1]; n[r]++; }
         for(Int g = 0; g < n[r]; g += 4) {
            const Int (&at)[4] = *reinterpret_cast<const Int (*)[4]>(lists[r] + g);
            if(r == 0) RegionLanes<0>(t, x, y, z, out, at);
            else if(r == 1) RegionLanes<1>(t, x, y, z, out, at);
            else RegionLanes<2>(t, x, y, z, out, at);
         }
      }
   }
}

// Four doubles in one register: the lanes pay only with AVX2, so they are built for it alone and
// chosen on first use (no load-time resolver, which the sanitizers cannot run). No FMA: each
// product is rounded on its own, as in the single form.
__attribute__((target("avx2"))) void SimplexNoise3DAvx2(const SimplexNoise &noise, const Dbl *const x, const Dbl *const y, const Dbl *const z, Flt *const out, const Int count)
{
   const LaneTables t{noise.permTwice, noise.gradientTwice};
   Noise3DLanes(noise, t, x, y, z, out, count);
}

} // namespace

#pragma GCC diagnostic pop
#undef LANES

void SimplexNoise::noise3D(const Dbl *const x, const Dbl *const y, const Dbl *const z, Flt *const out, const Int count)const
{
   static const Bool lanes = __builtin_cpu_supports("avx2");
   if(lanes) { SimplexNoise3DAvx2(*this, x, y, z, out, count); return; }
   for(Int i = 0; i < count; i++) out[i] = noise3D(x[i], y[i], z[i]);
}

} // namespace TG
