#include "Misc/Noise.h"

#include "Misc/Random.h"

#include <cmath>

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

} // namespace TG
