#include "Graphics/Pixel/BCEncode.h"

#include "Graphics/Image/ImageThreads.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace TG {

namespace {

// Step weights of an n-step line: position k blends pC[k] of the first end point and pD[k] of the
// second, for the colour lines of 3 and 4 steps (the channel search computes its 6 and 8 the same way).
template<Int N> struct Steps {
   Flt c[N], d[N];
   constexpr Steps() : c(), d()
   {
      for(Int k = 0; k < N; k++) { d[k] = Flt(k) / Flt(N - 1); c[k] = 1 - d[k]; }
   }
};
constexpr Steps<3> Steps3;
constexpr Steps<4> Steps4;

void StepTables(const Int n, const Flt *&c, const Flt *&d)
{
   switch(n) {
      case 3:  c = Steps3.c; d = Steps3.d; return;
      default: c = Steps4.c; d = Steps4.d; return;
   }
}

// Position along the colour line to the stored index.
constexpr Byte RemapColor[4] = {0, 2, 3, 1};

// Four float lanes with GCC's vector extension, so that the SSE2 baseline runs them: a colour (red,
// green, blue and a fourth lane that stays 0) or four of a channel's values. Every lane does exactly
// the scalar operations of the search in the same order, so the blocks are the scalar ones bit for bit.
using F4 = Flt __attribute__((vector_size(16)));
using I4 = Int __attribute__((vector_size(16)));
using U4 = UInt __attribute__((vector_size(16)));
static_assert(sizeof(Vec4) == sizeof(F4), "a pixel loads as one vector");

inline F4  Colour(const Vec4 &p) { return F4{p.x, p.y, p.z, 0}; }
inline F4  Colour(const Vec  &p) { return F4{p.x, p.y, p.z, 0}; }
inline Vec ToVec (const F4 &v)   { return Vec(v[0], v[1], v[2]); }
inline Flt Dot   (const F4 &a, const F4 &b) { const F4 p = a * b; return p[0] + p[1] + p[2]; }
inline Flt Length2(const F4 &a) { return Dot(a, a); }

// Trunc (below) in every lane: floats of magnitude 2^23 or more, and NaN, pass unchanged.
inline F4 TruncLanes(const F4 v)
{
   const F4 magnitude = F4(I4(v) & 0x7fffffff);
   const I4 small = magnitude < 8388608.0f;
   const F4 whole = __builtin_convertvector(__builtin_convertvector(small ? v : F4{}, I4), F4);
   return small ? whole : v;
}

// The extremes of four lanes that hold no NaN. Minima and maxima taken lane by lane and then across
// the lanes equal the ones taken value by value, but for which of +0 and -0 is kept when both occur,
// and that cannot change a stored end point (the zeros meet the same comparisons and rounding).
inline Flt LowestLane (const F4 v) { const Flt a = v[0] < v[1] ? v[0] : v[1], b = v[2] < v[3] ? v[2] : v[3]; return a < b ? a : b; }
inline Flt HighestLane(const F4 v) { const Flt a = v[0] > v[1] ? v[0] : v[1], b = v[2] > v[3] ? v[2] : v[3]; return a > b ? a : b; }

// Position s on a line of positions 0 to last, in every lane: 0 at or below 0, last at or beyond it,
// else the nearest. A NaN (float sources may hold them) reads as 0, so no index leaves its table.
inline I4 LinePositions(const F4 s, const Int last)
{
   const I4 inside = s > 0 && s < Flt(last);
   const I4 nearest = __builtin_convertvector((inside ? s : F4{}) + 0.5f, I4);
   return s > 0 ? (s >= Flt(last) ? I4{} + last : nearest) : I4{};
}

// Rounding toward zero without a library call: floats of magnitude 2^23 or more are whole already,
// and a NaN stays NaN.
inline Flt Trunc(const Flt v) { return std::fabs(v) < 8388608.0f ? Flt(Int(v)) : v; }

inline Flt Clamp(const Flt v, const Flt lo, const Flt hi) { return v > lo ? (v < hi ? v : hi) : lo; } // NaN gives lo

// Floyd-Steinberg error diffusion inside the 4 x 4 block, over a grid with a border of one cell
// around it: the shares that would leave the block land in the border and are never read, so only
// texels not yet visited receive error, without a test per texel.
template<typename T> struct DiffusedError {
   T cell[6 * 6] = {};
   static Int at(const Int i) { return ((i >> 2) + 1) * 6 + (i & 3) + 1; }
   const T &operator[](const Int i)const { return cell[at(i)]; }
   void spread(const Int i, const T &e)
   {
      const Int p = at(i);
      cell[p + 1] = cell[p + 1] + e * (7.0f / 16); // right
      cell[p + 5] = cell[p + 5] + e * (3.0f / 16); // down-left
      cell[p + 6] = cell[p + 6] + e * (5.0f / 16); // down
      cell[p + 7] = cell[p + 7] + e * (1.0f / 16); // down-right
   }
};

// Per channel: at or below 0 (or NaN) 0, at or above 1 the maximum, else the nearest step. Clamping
// to 0..1 first gives the same, as 0.5 and max + 0.5 truncate to 0 and max.
UInt Quantize565(const F4 &c)
{
   const F4 low = c > 0 ? c : F4{};
   const F4 unit = low < 1 ? low : F4{} + 1;
   const I4 q = __builtin_convertvector(unit * F4{31, 63, 31, 1} + 0.5f, I4);
   return UInt(q[0]) << 11 | UInt(q[1]) << 5 | UInt(q[2]);
}

F4 Expand565(const UInt word) { return F4{Flt(word >> 11), Flt((word >> 5) & 63), Flt(word & 31), 0} / F4{31, 63, 31, 1}; }

void Put16(Byte *at, const UInt v) { at[0] = Byte(v); at[1] = Byte(v >> 8); }
void Put32(Byte *at, const UInt v) { for(Int i = 0; i < 4; i++) at[i] = Byte(v >> (8 * i)); }

// 16 3-bit indices: texels 0 to 7 in bytes 2 to 4, texels 8 to 15 in bytes 5 to 7.
void PutChannelIndices(Byte block[8], const Byte index[16])
{
   for(Int half = 0; half < 2; half++) {
      UInt bits = 0;
      for(Int i = 0; i < 8; i++) bits |= UInt(index[8 * half + i]) << (3 * i);
      for(Int b = 0; b < 3; b++) block[2 + 3 * half + b] = Byte(bits >> (8 * b));
   }
}

Int SignedByte(const Flt v)
{
   const Flt scaled = Clamp(127 * v, -127, 127);
   return Int(scaled >= 0 ? Trunc(scaled + 0.5f) : Trunc(scaled - 0.5f));
}

// 16 values read at a stride of one Vec4, four to a group.
inline void ChannelGroups(F4 v[4], const Flt *values)
{
   for(Int g = 0; g < 4; g++) v[g] = F4{values[16 * g], values[16 * g + 4], values[16 * g + 8], values[16 * g + 12]};
}

// The indices of a channel block from its stored end points. Eight values: the line from e0 to e1 in
// 8 positions. Six values: 6 positions, with the fixed minimum (index 6) below tl and maximum (index 7) above th.
// A position p inside the line is stored as p + 1, its ends as 0 and 1 (the remap tables).
void ChannelIndices(Byte index[16], const F4 v[4], const Flt e0, const Flt e1, const Bool six, const Flt tl, const Flt th)
{
   const Int steps = six ? 6 : 8;
   for(Int g = 0; g < 4; g++) {
      const F4 s = e0 == e1 ? F4{} : Flt(steps - 1) * (v[g] - e0) / (e1 - e0);
      const I4 inside = s > 0 && s < Flt(steps - 1);
      const I4 p = __builtin_convertvector((inside ? s : F4{}) + 0.5f, I4);
      const I4 stored = p == 0 ? I4{} : (p == steps - 1 ? I4{} + 1 : p + 1);
      const I4 low  = six ? (v[g] <= tl ? I4{} + 6 : I4{}) : I4{};
      const I4 high = six ? (v[g] >= th ? I4{} + 7 : I4{} + 1) : I4{} + 1;
      const I4 i = s > 0 ? (s >= Flt(steps - 1) ? high : stored) : low; // NaN takes the low end
      for(Int k = 0; k < 4; k++) index[4 * g + k] = Byte(i[k]);
   }
}

void SetEndpointsAndZeroIndices(Byte block[8], const Byte e0, const Byte e1)
{
   block[0] = e0; block[1] = e1;
   for(Int i = 2; i < 8; i++) block[i] = 0;
}

} // namespace

const Vec SRGBBlockWeightBase = Vec(0.65f * 0.2126f, 0.65f * 0.7152f, 0.65f * 0.0722f);

namespace {

// The colour search over points whose fourth lane is 0. The Newton steps project the points from
// their channel planes, four points per operation.
template<Int N> void RefineColorLanes(F4 &outX, F4 &outY, const F4 p[16])
{
   constexpr Int n = N;
   F4 X = p[0], Y = p[0];
   for(Int i = 1; i < 16; i++) { X = X < p[i] ? X : p[i]; Y = Y > p[i] ? Y : p[i]; }
   outX = X; outY = Y;
   const Flt L = Length2(Y - X);
   if(!(L > FLT_MIN)) return;

   // Of the box's four diagonals, the one the points spread along most: lane j sums the squares of
   // d.x + d.y + d.z, d.x + d.y - d.z, d.x - d.y + d.z and d.x - d.y - d.z.
   const F4 m = (X + Y) * 0.5f, u = (Y - X) * (1 / L);
   F4 S = {};
   for(Int i = 0; i < 16; i++) {
      const F4 d = (p[i] - m) * u;
      const F4 s = (F4{} + d[0]) + F4{d[1], d[1], -d[1], -d[1]} + F4{d[2], -d[2], d[2], -d[2]};
      S += s * s;
   }
   const Bool pick3 = S[3] > S[0] && S[3] > S[1] && S[3] > S[2];
   const Bool pick2 = !pick3 && S[2] > S[0] && S[2] > S[1];
   const Bool pick1 = !pick3 && !pick2 && S[1] > S[0];
   if(pick3 || pick2) { const Flt t = X[1]; X[1] = Y[1]; Y[1] = t; }
   if(pick3 || pick1) { const Flt t = X[2]; X[2] = Y[2]; Y[2] = t; }
   outX = X; outY = Y;
   if(L < 1.0f / 4096) return;

   F4 px[4], py[4], pz[4];                 // channel planes, points 4 g to 4 g + 3 in group g
   for(Int g = 0; g < 4; g++) {
      const F4 *const q = p + 4 * g;
      const F4 xy01 = __builtin_shufflevector(q[0], q[1], 0, 4, 1, 5), xy23 = __builtin_shufflevector(q[2], q[3], 0, 4, 1, 5);
      const F4 zw01 = __builtin_shufflevector(q[0], q[1], 2, 6, 3, 7), zw23 = __builtin_shufflevector(q[2], q[3], 2, 6, 3, 7);
      px[g] = __builtin_shufflevector(xy01, xy23, 0, 1, 4, 5);
      py[g] = __builtin_shufflevector(xy01, xy23, 2, 3, 6, 7);
      pz[g] = __builtin_shufflevector(zw01, zw23, 0, 1, 4, 5);
   }
   const Flt *pC, *pD;
   StepTables(n, pC, pD);
   for(Int iteration = 0; iteration < 16; iteration++) {
      F4 palette[N];
      for(Int k = 0; k < n; k++) palette[k] = X * pC[k] + Y * pD[k];
      const Flt len2 = Length2(Y - X);
      if(len2 < 1.0f / 4096) break;
      const F4 dir = (Y - X) * (Flt(n - 1) / len2);
      const Flt o = Dot(X, dir);
      I4 position[4];
      for(Int g = 0; g < 4; g++) position[g] = LinePositions(px[g] * dir[0] + py[g] * dir[1] + pz[g] * dir[2] - o, n - 1);
      I4 spread[16];                       // point i's position in every lane
      for(Int i = 0; i < 16; i++) spread[i] = I4{} + position[i >> 2][i & 3];
      // The points that snap to each position, counted and summed in point order: the Newton sums
      // over the points then take one term per position, sum_k pC[k] (count_k P_k - sum_k p) and so on.
      // Every position sums all 16 points with the others masked to +0, which leaves its sum as the
      // sum of its own points alone (a sum started at +0 never becomes -0), and the positions' chains
      // run side by side.
      Int count[N];
      F4  sum[N];
      for(Int k = 0; k < N; k++) {
         I4 on = {};
         for(Int g = 0; g < 4; g++) on -= position[g] == k;
         count[k] = on[0] + on[1] + on[2] + on[3];
         F4 total = {};
         for(Int i = 0; i < 16; i++) total += F4(I4(p[i]) & (spread[i] == k));
         sum[k] = total;
      }
      F4 dX = {}, dY = {};
      Flt d2X = 0, d2Y = 0;
      for(Int k = 0; k < n; k++) {
         if(!count[k]) continue;
         const F4 diff = palette[k] * Flt(count[k]) - sum[k];
         dX  = dX + diff * (pC[k] / 8);
         d2X += count[k] * (pC[k] * pC[k] / 8);
         dY  = dY + diff * (pD[k] / 8);
         d2Y += count[k] * (pD[k] * pD[k] / 8);
      }
      if(d2X > 0) X = X - dX * (1 / d2X);
      if(d2Y > 0) Y = Y - dY * (1 / d2Y);
      if(Length2(dX) < 1.0f / 65536 && Length2(dY) < 1.0f / 65536) break;
   }
   outX = X; outY = Y;
}

} // namespace

namespace {

// 4 x 4 transpose: lane j of row r becomes lane r of row j.
inline void Transpose(F4 &a, F4 &b, F4 &c, F4 &d)
{
   const F4 ab01 = __builtin_shufflevector(a, b, 0, 4, 1, 5), cd01 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
   const F4 ab23 = __builtin_shufflevector(a, b, 2, 6, 3, 7), cd23 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
   a = __builtin_shufflevector(ab01, cd01, 0, 1, 4, 5); b = __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7);
   c = __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5); d = __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7);
}

inline F4 Select(const I4 mask, const F4 a, const F4 b) { return mask ? a : b; }
inline Bool AnyLane(const I4 mask) { return (mask[0] | mask[1] | mask[2] | mask[3]) != 0; }

// The colour searches of four blocks side by side, one block per lane: lane b of every vector below
// runs block b's search (RefineColorLanes) with its scalar operations in their order, and a block
// that would have left the search keeps its end points while the others go on. The blocks' chains,
// which bound a single search, overlap four ways. Channel c of point i is in plane[c][i], and the
// end points come out the same way, channel c in X[c] and Y[c].
template<Int N> void RefineColorQuad(F4 X[3], F4 Y[3], const F4 (*const plane)[16])
{
   constexpr Int n = N;
   for(Int c = 0; c < 3; c++) {
      X[c] = Y[c] = plane[c][0];
      for(Int i = 1; i < 16; i++) { X[c] = X[c] < plane[c][i] ? X[c] : plane[c][i]; Y[c] = Y[c] > plane[c][i] ? Y[c] : plane[c][i]; }
   }
   F4 e[3] = {Y[0] - X[0], Y[1] - X[1], Y[2] - X[2]};
   const F4 L = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
   I4 live = L > FLT_MIN;
   if(!AnyLane(live)) return;

   // The box's diagonal the points spread along most (the sums S as in the single search).
   const F4 inverse = 1 / L;
   F4 m[3], u[3];
   for(Int c = 0; c < 3; c++) { m[c] = (X[c] + Y[c]) * 0.5f; u[c] = e[c] * inverse; }
   F4 S[4] = {};
   for(Int i = 0; i < 16; i++) {
      const F4 d0 = (plane[0][i] - m[0]) * u[0], d1 = (plane[1][i] - m[1]) * u[1], d2 = (plane[2][i] - m[2]) * u[2];
      const F4 t = F4{} + d0, up = t + d1, down = t + -d1;
      const F4 s0 = up + d2, s1 = up + -d2, s2 = down + d2, s3 = down + -d2;
      S[0] += s0 * s0; S[1] += s1 * s1; S[2] += s2 * s2; S[3] += s3 * s3;
   }
   const I4 pick3 = S[3] > S[0] && S[3] > S[1] && S[3] > S[2];
   const I4 pick2 = ~pick3 & (S[2] > S[0] && S[2] > S[1]);
   const I4 pick1 = ~pick3 & ~pick2 & (S[1] > S[0]);
   const I4 swap1 = live & (pick3 | pick2), swap2 = live & (pick3 | pick1);
   { const F4 x = X[1]; X[1] = Select(swap1, Y[1], X[1]); Y[1] = Select(swap1, x, Y[1]); }
   { const F4 x = X[2]; X[2] = Select(swap2, Y[2], X[2]); Y[2] = Select(swap2, x, Y[2]); }
   live &= ~(L < 1.0f / 4096);

   const Flt *pC, *pD;
   StepTables(n, pC, pD);
   for(Int iteration = 0; iteration < 16 && AnyLane(live); iteration++) {
      F4 palette[N][3];
      for(Int k = 0; k < n; k++) for(Int c = 0; c < 3; c++) palette[k][c] = X[c] * pC[k] + Y[c] * pD[k];
      for(Int c = 0; c < 3; c++) e[c] = Y[c] - X[c];
      const F4 len2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
      live &= ~(len2 < 1.0f / 4096);
      if(!AnyLane(live)) break;
      const F4 scale = Flt(n - 1) / len2;
      const F4 dir0 = e[0] * scale, dir1 = e[1] * scale, dir2 = e[2] * scale;
      const F4 o = X[0] * dir0 + X[1] * dir1 + X[2] * dir2;
      I4 position[16];
      for(Int i = 0; i < 16; i++) position[i] = LinePositions(plane[0][i] * dir0 + plane[1][i] * dir1 + plane[2][i] * dir2 - o, n - 1);
      // Each position's points counted and summed in point order, the others masked to +0 (see the
      // single search for why that leaves the sum of its own points).
      I4 count[N];
      F4 sum[N][3];
      for(Int k = 0; k < N; k++) {
         I4 on = {};
         F4 s0 = {}, s1 = {}, s2 = {};
         for(Int i = 0; i < 16; i++) {
            const I4 mask = position[i] == k;
            on -= mask;
            s0 += F4(I4(plane[0][i]) & mask); s1 += F4(I4(plane[1][i]) & mask); s2 += F4(I4(plane[2][i]) & mask);
         }
         count[k] = on; sum[k][0] = s0; sum[k][1] = s1; sum[k][2] = s2;
      }
      F4 dX[3] = {}, dY[3] = {}, d2X = {}, d2Y = {};
      for(Int k = 0; k < n; k++) {
         const I4 has = count[k] != 0;
         const F4 many = __builtin_convertvector(count[k], F4);
         for(Int c = 0; c < 3; c++) {
            const F4 diff = palette[k][c] * many - sum[k][c];
            dX[c] = Select(has, dX[c] + diff * (pC[k] / 8), dX[c]);
            dY[c] = Select(has, dY[c] + diff * (pD[k] / 8), dY[c]);
         }
         d2X = Select(has, d2X + many * (pC[k] * pC[k] / 8), d2X);
         d2Y = Select(has, d2Y + many * (pD[k] * pD[k] / 8), d2Y);
      }
      const I4 moveX = live & (d2X > 0), moveY = live & (d2Y > 0);
      const F4 stepX = 1 / d2X, stepY = 1 / d2Y;
      for(Int c = 0; c < 3; c++) {
         X[c] = Select(moveX, X[c] - dX[c] * stepX, X[c]);
         Y[c] = Select(moveY, Y[c] - dY[c] * stepY, Y[c]);
      }
      const F4 lengthX = dX[0] * dX[0] + dX[1] * dX[1] + dX[2] * dX[2], lengthY = dY[0] * dY[0] + dY[1] * dY[1] + dY[2] * dY[2];
      live &= ~(lengthX < 1.0f / 65536 && lengthY < 1.0f / 65536);
   }
}

} // namespace

void RefineColorEndpoints(Vec &outX, Vec &outY, const Vec points[16], const Int n)
{
   F4 p[16];
   for(Int i = 0; i < 16; i++) p[i] = Colour(points[i]);
   F4 X, Y;
   if(n == 3) RefineColorLanes<3>(X, Y, p); else RefineColorLanes<4>(X, Y, p);
   outX = ToVec(X); outY = ToVec(Y);
}

namespace {

// The colour blocks of B blocks side by side. Both diffusion passes are chains from texel to texel,
// so a pass waits on each texel's rounding; the blocks' chains are independent and interleave.
template<Int B> void EncodeColorBlocks(Byte *const block[B], const Vec4 *const pixels[B], const Vec *const weights[B])
{
   F4 w[B];
   for(Int b = 0; b < B; b++) w[b] = weights[b] ? F4{weights[b]->x, weights[b]->y, weights[b]->z, 1} : F4{1, 1, 1, 1};

   // Quantised with error diffusion first, so that the search sees the colours dithering can reach.
   const F4 levels = {31, 63, 31, 1};
   DiffusedError<F4> error[B];
   F4 points[B][16];
#pragma GCC unroll 16
   for(Int i = 0; i < 16; i++)
      for(Int b = 0; b < B; b++) {
         const F4 c = Colour(pixels[b][i]) + error[b][i];
         const F4 q = TruncLanes(c * levels + 0.5f) / levels;
         error[b].spread(i, c - q);
         points[b][i] = weights[b] ? q * w[b] : q;
      }

   Bool flat[B];
   UInt c0[B], c1[B];
   F4 palette[B][4], dir[B];
   Flt o[B];
   for(Int b = 0; b < B; b++) {
      F4 X, Y;
      RefineColorLanes<4>(X, Y, points[b]);
      if(weights[b]) { X = X / w[b]; Y = Y / w[b]; }
      const UInt wx = Quantize565(X), wy = Quantize565(Y);
      flat[b] = wx == wy;
      c0[b] = wx > wy ? wx : wy; c1[b] = wx > wy ? wy : wx;
      if(flat[b]) continue;
      const F4 p0 = Expand565(c0[b]) * w[b], p1 = Expand565(c1[b]) * w[b];
      palette[b][0] = p0; palette[b][1] = p1;
      palette[b][2] = p0 + (p1 - p0) * (1.0f / 3); palette[b][3] = p0 + (p1 - p0) * (2.0f / 3);
      const F4 line = p1 - p0;
      dir[b] = line * (3 / Length2(line));
      o[b] = Dot(p0, dir[b]);
   }

   DiffusedError<F4> carried[B];
   UInt indices[B] = {};
#pragma GCC unroll 16
   for(Int i = 0; i < 16; i++)
      for(Int b = 0; b < B; b++) {
         if(flat[b]) continue;
         const F4 c = Colour(pixels[b][i]) * w[b] + carried[b][i];
         // Clamped to 0..3 (NaN to 0) before rounding: the ends of the line are positions 0 and 3.
         const Flt s = Dot(c, dir[b]) - o[b], low = s > 0 ? s : 0, position = low < 3 ? low : 3;
         const UInt index = RemapColor[Int(position + 0.5f)];
         carried[b].spread(i, c - palette[b][index]);
         indices[b] |= index << (2 * i);
      }
   // A block whose end points meet stores that word twice with every index 0.
   for(Int b = 0; b < B; b++) { Put16(block[b], c0[b]); Put16(block[b] + 2, c1[b]); Put32(block[b] + 4, indices[b]); }
}

// Four colour blocks side by side, one block per lane as in RefineColorQuad: the passes and their
// rounding are EncodeColorBlocks' own, channel by channel, so each lane writes what that block alone would.
void EncodeColorQuad(Byte *const block[4], const Vec4 *const pixels[4], const Vec *const weights[4])
{
   F4 source[3][16];                       // channel c of texel i, block b in lane b
   for(Int i = 0; i < 16; i++) {
      F4 a, b, c, d;
      std::memcpy(&a, &pixels[0][i], sizeof a); std::memcpy(&b, &pixels[1][i], sizeof b);
      std::memcpy(&c, &pixels[2][i], sizeof c); std::memcpy(&d, &pixels[3][i], sizeof d);
      Transpose(a, b, c, d);
      source[0][i] = a; source[1][i] = b; source[2][i] = c;
   }
   F4 w[3];
   I4 weighted;
   for(Int b = 0; b < 4; b++) {
      weighted[b] = weights[b] ? -1 : 0;
      w[0][b] = weights[b] ? weights[b]->x : 1; w[1][b] = weights[b] ? weights[b]->y : 1; w[2][b] = weights[b] ? weights[b]->z : 1;
   }

   const Flt levels[3] = {31, 63, 31};
   DiffusedError<F4> error[3];
   F4 points[3][16];
#pragma GCC unroll 16
   for(Int i = 0; i < 16; i++)
      for(Int c = 0; c < 3; c++) {
         const F4 v = source[c][i] + error[c][i];
         const F4 q = TruncLanes(v * levels[c] + 0.5f) / levels[c];
         error[c].spread(i, v - q);
         points[c][i] = Select(weighted, q * w[c], q);
      }

   F4 X[3], Y[3];
   RefineColorQuad<4>(X, Y, points);
   I4 word[2];
   for(Int e = 0; e < 2; e++) {
      F4 *const end = e ? Y : X;
      I4 q[3];
      for(Int c = 0; c < 3; c++) {
         const F4 v = Select(weighted, end[c] / w[c], end[c]);
         const F4 low = v > 0 ? v : F4{}, unit = low < 1 ? low : F4{} + 1;
         q[c] = __builtin_convertvector(unit * levels[c] + 0.5f, I4);
      }
      word[e] = q[0] << 11 | q[1] << 5 | q[2];
   }
   const I4 flat = word[0] == word[1];
   const I4 c0 = word[0] > word[1] ? word[0] : word[1], c1 = word[0] > word[1] ? word[1] : word[0];
   const I4 fields[3][2] = {{c0 >> 11, c1 >> 11}, {(c0 >> 5) & 63, (c1 >> 5) & 63}, {c0 & 31, c1 & 31}};
   F4 palette[4][3], line[3];
   for(Int c = 0; c < 3; c++) {
      const F4 p0 = __builtin_convertvector(fields[c][0], F4) / levels[c] * w[c], p1 = __builtin_convertvector(fields[c][1], F4) / levels[c] * w[c];
      palette[0][c] = p0; palette[1][c] = p1;
      palette[2][c] = p0 + (p1 - p0) * (1.0f / 3); palette[3][c] = p0 + (p1 - p0) * (2.0f / 3);
      line[c] = p1 - p0;
   }
   const F4 scale = 3 / (line[0] * line[0] + line[1] * line[1] + line[2] * line[2]);
   const F4 dir[3] = {line[0] * scale, line[1] * scale, line[2] * scale};
   const F4 o = palette[0][0] * dir[0] + palette[0][1] * dir[1] + palette[0][2] * dir[2];

   // Flat blocks run the pass too, on their own lanes, and drop its indices.
   DiffusedError<F4> carried[3];
   U4 indices = {};
#pragma GCC unroll 16
   for(Int i = 0; i < 16; i++) {
      F4 v[3];
      for(Int c = 0; c < 3; c++) v[c] = source[c][i] * w[c] + carried[c][i];
      const F4 s = v[0] * dir[0] + v[1] * dir[1] + v[2] * dir[2] - o, low = s > 0 ? s : F4{}, position = low < 3 ? low : F4{} + 3;
      const I4 step = __builtin_convertvector(position + 0.5f, I4);
      const I4 index = step == 0 ? I4{} : (step == 3 ? I4{} + 1 : step + 1); // RemapColor
      for(Int c = 0; c < 3; c++) {
         const F4 chosen = index == 0 ? palette[0][c] : (index == 1 ? palette[1][c] : (index == 2 ? palette[2][c] : palette[3][c]));
         carried[c].spread(i, v[c] - chosen);
      }
      indices |= U4(index) << (2 * i);
   }
   indices &= U4(~flat);
   for(Int b = 0; b < 4; b++) { Put16(block[b], UInt(c0[b])); Put16(block[b] + 2, UInt(c1[b])); Put32(block[b] + 4, UInt(indices[b])); }
}

} // namespace

void EncodeBC1Color(Byte block[8], const Vec4 pixels[16], const Vec *const weights)
{
   Byte *const blocks[1] = {block};
   const Vec4 *const sources[1] = {pixels};
   const Vec *const weighed[1] = {weights};
   EncodeColorBlocks<1>(blocks, sources, weighed);
}

namespace {

// The channel search over 16 values in four groups (value 4 g + j in lane j of group g).
// The channel search of C independent channels side by side (value 4 g + j of channel c in lane j of
// v[c][g]). The Newton sums of each channel run over its values in order, as scalars, so every step
// ends where the value-by-value loop would; what runs in lanes is the snapping and the terms, and the
// channels' sums interleave. The step weights k / (n - 1) and 1 - that are computed as the tables
// are, so they equal the table entries.
template<Int C> void RefineChannels(Flt X[C], Flt Y[C], const F4 (*const v)[4], const Int n[C], const Bool isSigned)
{
   const Flt f = isSigned ? -1.0f : 0.0f;
   Bool running[C];
   for(Int c = 0; c < C; c++) {
      running[c] = true;
      F4 lo = F4{} + 1, hi = F4{} + f;
      if(n[c] == 6) {
         // Values at the extremes are left to the fixed indices.
         for(Int g = 0; g < 4; g++) {
            lo = v[c][g] > f && v[c][g] < lo ? v[c][g] : lo;
            hi = v[c][g] < 1 && v[c][g] > hi ? v[c][g] : hi;
         }
         X[c] = LowestLane(lo); Y[c] = HighestLane(hi);
         if(X[c] == Y[c]) Y[c] = 1;
      } else {
         for(Int g = 0; g < 4; g++) { lo = v[c][g] < lo ? v[c][g] : lo; hi = v[c][g] > hi ? v[c][g] : hi; }
         X[c] = LowestLane(lo); Y[c] = HighestLane(hi);
      }
   }
   for(Int iteration = 0; iteration < 8; iteration++) {
      alignas(16) Flt termX[C][16], weightX[C][16], termY[C][16], weightY[C][16];
      Bool any = false;
      for(Int c = 0; c < C; c++) {
         if(running[c] && Y[c] - X[c] < 1.0f / 256) running[c] = false;
         if(!running[c]) continue;
         any = true;
         const Bool six = n[c] == 6;
         const Flt last = Flt(n[c] - 1);
         const Flt scale = (n[c] - 1) / (Y[c] - X[c]);
         const Flt low = (f + X[c]) / 2, high = (1 + Y[c]) / 2;
         for(Int g = 0; g < 4; g++) {
            const F4 value = v[c][g];
            const F4 s = scale * (value - X[c]);
            const I4 inside = s > 0 && s < last;
            const I4 nearest = __builtin_convertvector((inside ? s : F4{}) + 0.5f, I4);
            const I4 k = s > 0 ? (s >= last ? I4{} + (n[c] - 1) : nearest) : I4{}; // NaN too
            // Six steps leave the values past the thresholds to the fixed indices: they add nothing.
            const I4 fixed = six ? (s > 0 ? (s >= last ? value >= high : I4{}) : value <= low) : I4{};
            const F4 d = __builtin_convertvector(k, F4) / last, e = 1 - d;
            const F4 diff = (X[c] * e + Y[c] * d) - value;
            const I4 kept = ~fixed;
            const F4 tX = F4(I4(e * diff) & kept), wX = F4(I4(e * e) & kept), tY = F4(I4(d * diff) & kept), wY = F4(I4(d * d) & kept);
            std::memcpy(termX[c] + 4 * g, &tX, sizeof tX); std::memcpy(weightX[c] + 4 * g, &wX, sizeof wX);
            std::memcpy(termY[c] + 4 * g, &tY, sizeof tY); std::memcpy(weightY[c] + 4 * g, &wY, sizeof wY);
         }
      }
      if(!any) break;
      Flt dX[C] = {}, d2X[C] = {}, dY[C] = {}, d2Y[C] = {};
      for(Int i = 0; i < 16; i++)
         for(Int c = 0; c < C; c++) {
            if(!running[c]) continue;
            dX[c] += termX[c][i]; d2X[c] += weightX[c][i]; dY[c] += termY[c][i]; d2Y[c] += weightY[c][i];
         }
      for(Int c = 0; c < C; c++) {
         if(!running[c]) continue;
         if(d2X[c] > 0) X[c] -= dX[c] / d2X[c];
         if(d2Y[c] > 0) Y[c] -= dY[c] / d2Y[c];
         if(X[c] > Y[c]) { const Flt t = X[c]; X[c] = Y[c]; Y[c] = t; }
         if(dX[c] * dX[c] < 1.0f / 64 && dY[c] * dY[c] < 1.0f / 64) running[c] = false;
      }
   }
   for(Int c = 0; c < C; c++) { X[c] = Clamp(X[c], f, 1); Y[c] = Clamp(Y[c], f, 1); }
}

void RefineChannelLanes(Flt &X, Flt &Y, const F4 (&v)[4], const Int n, const Bool isSigned)
{
   const Int steps[1] = {n};
   RefineChannels<1>(&X, &Y, &v, steps, isSigned);
}

} // namespace

void RefineChannelEndpoints(Flt &X, Flt &Y, const Flt *values, const Int n, const Bool isSigned)
{
   F4 v[4];
   ChannelGroups(v, values);
   RefineChannelLanes(X, Y, v, n, isSigned);
}

namespace {

// The extremes of 16 values as the groups of four meet them (lane j of the partial holds values j,
// 4 + j, 8 + j and 12 + j), then across the partials as LowestLane and HighestLane take them.
inline F4 LowestOf (const F4 a, const F4 b, const F4 c, const F4 d) { const F4 x = a < b ? a : b, y = c < d ? c : d; return x < y ? x : y; }
inline F4 HighestOf(const F4 a, const F4 b, const F4 c, const F4 d) { const F4 x = a > b ? a : b, y = c > d ? c : d; return x > y ? x : y; }

// The unsigned channel searches (RefineChannels) of 4 Q channel blocks side by side, one block per
// lane: value i of block 4 q + j in lane j of value[q][i]. Each lane's Newton sums run over its
// values in order, so each lane ends where that block's own search does; the Q groups interleave.
template<Int Q> void RefineChannelQuads(F4 X[Q], F4 Y[Q], const F4 (*const value)[16], const I4 six[Q])
{
   I4 running[Q];
   F4 last[Q];
   for(Int q = 0; q < Q; q++) {
      last[q] = six[q] ? F4{} + 5 : F4{} + 7;
      F4 lo6[4], hi6[4], lo8[4], hi8[4];   // one partial per lane of the single search
      for(Int j = 0; j < 4; j++) {
         lo6[j] = lo8[j] = F4{} + 1; hi6[j] = hi8[j] = F4{};
         for(Int g = 0; g < 4; g++) {
            const F4 v = value[q][4 * g + j];
            // Six steps: values at the extremes are left to the fixed indices.
            lo6[j] = v > 0 && v < lo6[j] ? v : lo6[j];
            hi6[j] = v < 1 && v > hi6[j] ? v : hi6[j];
            lo8[j] = v < lo8[j] ? v : lo8[j];
            hi8[j] = v > hi8[j] ? v : hi8[j];
         }
      }
      const F4 x6 = LowestOf(lo6[0], lo6[1], lo6[2], lo6[3]), y6 = HighestOf(hi6[0], hi6[1], hi6[2], hi6[3]);
      const F4 x8 = LowestOf(lo8[0], lo8[1], lo8[2], lo8[3]), y8 = HighestOf(hi8[0], hi8[1], hi8[2], hi8[3]);
      X[q] = six[q] ? x6 : x8;
      Y[q] = six[q] ? (x6 == y6 ? F4{} + 1 : y6) : y8;
      running[q] = I4{} - 1;
   }
   for(Int iteration = 0; iteration < 8; iteration++) {
      Bool any = false;
      F4 scale[Q], low[Q], high[Q];
      for(Int q = 0; q < Q; q++) {
         running[q] &= ~(Y[q] - X[q] < 1.0f / 256);
         any = any || AnyLane(running[q]);
         scale[q] = last[q] / (Y[q] - X[q]);
         low[q] = (0.0f + X[q]) / 2; high[q] = (1 + Y[q]) / 2;
      }
      if(!any) break;
      F4 dX[Q] = {}, d2X[Q] = {}, dY[Q] = {}, d2Y[Q] = {};
      for(Int i = 0; i < 16; i++)
         for(Int q = 0; q < Q; q++) {
            const F4 v = value[q][i];
            const F4 s = scale[q] * (v - X[q]);
            const I4 inside = s > 0 && s < last[q];
            const F4 nearest = __builtin_convertvector(__builtin_convertvector((inside ? s : F4{}) + 0.5f, I4), F4);
            const F4 k = s > 0 ? (s >= last[q] ? last[q] : nearest) : F4{}; // NaN too
            // Six steps leave the values past the thresholds to the fixed indices: they add nothing.
            const I4 fixed = six[q] & (s > 0 ? (s >= last[q] ? v >= high[q] : I4{}) : v <= low[q]);
            const F4 d = k / last[q], e = 1 - d;
            const F4 diff = (X[q] * e + Y[q] * d) - v;
            const I4 kept = ~fixed;
            dX[q] += F4(I4(e * diff) & kept); d2X[q] += F4(I4(e * e) & kept);
            dY[q] += F4(I4(d * diff) & kept); d2Y[q] += F4(I4(d * d) & kept);
         }
      for(Int q = 0; q < Q; q++) {
         const I4 r = running[q];
         const F4 x = Select(r & (d2X[q] > 0), X[q] - dX[q] / d2X[q], X[q]);
         const F4 y = Select(r & (d2Y[q] > 0), Y[q] - dY[q] / d2Y[q], Y[q]);
         const I4 swap = r & (x > y);      // a block out of the search keeps its ends as they are
         X[q] = swap ? y : x; Y[q] = swap ? x : y;
         running[q] &= ~(dX[q] * dX[q] < 1.0f / 64 && dY[q] * dY[q] < 1.0f / 64);
      }
   }
   for(Int q = 0; q < Q; q++) {
      X[q] = X[q] > 0 ? (X[q] < 1 ? X[q] : F4{} + 1) : F4{};
      Y[q] = Y[q] > 0 ? (Y[q] < 1 ? Y[q] : F4{} + 1) : F4{};
   }
}

// 4 Q unsigned channel blocks, one per lane of Q groups (EncodeChannelBlocks below, block by block).
template<Int Q> void EncodeChannelQuads(Byte *const block[4 * Q], const Flt *const values[4 * Q])
{
   F4 raw[Q][16], value[Q][16];
   I4 six[Q];
   Bool searched[4 * Q];
   for(Int q = 0; q < Q; q++) {
      for(Int i = 0; i < 16; i++) {
         raw[q][i] = F4{values[4 * q][4 * i], values[4 * q + 1][4 * i], values[4 * q + 2][4 * i], values[4 * q + 3][4 * i]};
         value[q][i] = TruncLanes(raw[q][i] * 255 + 0.5f) / 255;
      }
      F4 low[4], high[4];
      for(Int j = 0; j < 4; j++) {
         low[j] = F4{} + 2; high[j] = F4{} - 2;
         for(Int g = 0; g < 4; g++) {
            const F4 v = value[q][4 * g + j];
            low[j] = v < low[j] ? v : low[j]; high[j] = v > high[j] ? v : high[j];
         }
      }
      const F4 lo = LowestOf(low[0], low[1], low[2], low[3]), hi = HighestOf(high[0], high[1], high[2], high[3]);
      six[q] = ~(lo > 0 && hi < 1);
      for(Int j = 0; j < 4; j++) {
         searched[4 * q + j] = !(lo[j] >= 1);
         if(!searched[4 * q + j]) SetEndpointsAndZeroIndices(block[4 * q + j], 255, 255);
      }
   }
   F4 X[Q], Y[Q];                          // a block not searched is refined too, and its result dropped
   RefineChannelQuads<Q>(X, Y, value, six);
   for(Int q = 0; q < Q; q++) {
      // The indices from the stored end points, as ChannelIndices finds them, one block per lane.
      const I4 bX = __builtin_convertvector(255 * X[q] + 0.5f, I4), bY = __builtin_convertvector(255 * Y[q] + 0.5f, I4);
      const I4 e0 = six[q] ? bX : bY, e1 = six[q] ? bY : bX;
      const F4 f0 = __builtin_convertvector(e0, F4) / 255.0f, f1 = __builtin_convertvector(e1, F4) / 255.0f;
      const F4 tl = __builtin_convertvector(bX, F4) / 510.0f, th = 0.5f + __builtin_convertvector(bY, F4) / 510.0f;
      const F4 last = six[q] ? F4{} + 5 : F4{} + 7;
      const I4 lastStep = six[q] ? I4{} + 5 : I4{} + 7, same = f0 == f1;
      const F4 span = f1 - f0;
      const I4 low = six[q] & (I4{} + 6), high = six[q] ? I4{} + 7 : I4{} + 1;
      U4 bits[2] = {};
      for(Int i = 0; i < 16; i++) {
         const F4 v = raw[q][i];
         const F4 s = same ? F4{} : last * (v - f0) / span;
         const I4 inside = s > 0 && s < last;
         const I4 p = __builtin_convertvector((inside ? s : F4{}) + 0.5f, I4);
         const I4 stored = p == 0 ? I4{} : (p == lastStep ? I4{} + 1 : p + 1);
         const I4 index = s > 0 ? (s >= last ? (v >= th ? high : I4{} + 1) : stored) : (v <= tl ? low : I4{}); // NaN takes the low end
         bits[i >> 3] |= U4(index) << (3 * (i & 7));
      }
      for(Int j = 0; j < 4; j++) {
         Byte *const out = block[4 * q + j];
         if(!searched[4 * q + j]) continue;
         if(!six[q][j] && bX[j] == bY[j]) { SetEndpointsAndZeroIndices(out, Byte(bX[j]), Byte(bY[j])); continue; }
         out[0] = Byte(e0[j]); out[1] = Byte(e1[j]);
         for(Int half = 0; half < 2; half++)
            for(Int b = 0; b < 3; b++) out[2 + 3 * half + b] = Byte(bits[half][j] >> (8 * b));
      }
   }
}

// C unsigned channel blocks side by side, their end-point searches interleaved.
template<Int C> void EncodeChannelBlocks(Byte *const block[C], const Flt *const values[C])
{
   // Groups of four one after another: two groups side by side need more than the 16 vector registers.
   if constexpr(C % 4 == 0) { for(Int q = 0; q < C / 4; q++) EncodeChannelQuads<1>(block + 4 * q, values + 4 * q); return; }
   F4 v[C][4], quantised[C][4];
   Int steps[C];
   Bool searched[C];
   for(Int c = 0; c < C; c++) {
      ChannelGroups(v[c], values[c]);
      for(Int g = 0; g < 4; g++) quantised[c][g] = TruncLanes(v[c][g] * 255 + 0.5f) / 255;
      F4 low = F4{} + 2, high = F4{} - 2;
      for(Int g = 0; g < 4; g++) { low = quantised[c][g] < low ? quantised[c][g] : low; high = quantised[c][g] > high ? quantised[c][g] : high; }
      const Flt lo = LowestLane(low), hi = HighestLane(high);
      searched[c] = !(lo >= 1);
      if(!searched[c]) SetEndpointsAndZeroIndices(block[c], 255, 255);
      steps[c] = lo > 0 && hi < 1 ? 8 : 6;
   }
   Flt X[C], Y[C];                         // a channel not searched is refined too, and its result dropped
   RefineChannels<C>(X, Y, quantised, steps, false);
   for(Int c = 0; c < C; c++) {
      if(!searched[c]) continue;
      const Bool six = steps[c] == 6;
      const Int bX = Int(Trunc(255 * X[c] + 0.5f)), bY = Int(Trunc(255 * Y[c] + 0.5f));
      if(!six && bX == bY) { SetEndpointsAndZeroIndices(block[c], Byte(bX), Byte(bY)); continue; }
      const Int e0 = six ? bX : bY, e1 = six ? bY : bX;
      Byte index[16];
      ChannelIndices(index, v[c], e0 / 255.0f, e1 / 255.0f, six, bX / 510.0f, 0.5f + bY / 510.0f);
      block[c][0] = Byte(e0); block[c][1] = Byte(e1);
      PutChannelIndices(block[c], index);
   }
}

} // namespace

void EncodeBC4Block(Byte block[8], const Flt *values)
{
   Byte *const blocks[1] = {block};
   const Flt *const channels[1] = {values};
   EncodeChannelBlocks<1>(blocks, channels);
}

void EncodeBC4SignedBlock(Byte block[8], const Flt *values)
{
   F4 v[4], quantised[4];
   ChannelGroups(v, values);
   for(Int g = 0; g < 4; g++) for(Int j = 0; j < 4; j++) quantised[g][j] = SignedByte(v[g][j]) / 127.0f;
   F4 low = F4{} + 2, high = F4{} - 2;
   for(Int g = 0; g < 4; g++) { low = quantised[g] < low ? quantised[g] : low; high = quantised[g] > high ? quantised[g] : high; }
   const Flt lo = LowestLane(low), hi = HighestLane(high);
   if(lo >= 1) { SetEndpointsAndZeroIndices(block, 127, 127); return; }
   const Bool six = !(lo > -1 && hi < 1);
   Flt X, Y;
   RefineChannelLanes(X, Y, quantised, six ? 6 : 8, true);
   const Int bX = SignedByte(X), bY = SignedByte(Y);
   if(!six && bX == bY) { SetEndpointsAndZeroIndices(block, Byte(SByte(bX)), Byte(SByte(bY))); return; }
   const Int e0 = six ? bX : bY, e1 = six ? bY : bX;
   Byte index[16];
   ChannelIndices(index, v, e0 / 127.0f, e1 / 127.0f, six, (bX / 127.0f - 1) / 2, (bY / 127.0f + 1) / 2);
   block[0] = Byte(SByte(e0)); block[1] = Byte(SByte(e1));
   PutChannelIndices(block, index);
}

void EncodeBC1(Byte *block, const Vec4 pixels[16], const Vec *weights) { EncodeBC1Color(block, pixels, weights); }

void EncodeBC2(Byte *block, const Vec4 pixels[16], const Vec *weights)
{
   EncodeBC1Color(block + 8, pixels, weights);
   // Float sources may carry alphas outside 0..1: the nibble is clamped and the error diffused is
   // the one the clamped nibble leaves, so nothing spills into the neighbouring texel's bits.
   DiffusedError<Flt> error;
   ULong bits = 0;
   for(Int i = 0; i < 16; i++) {
      const Flt a = pixels[i].w + error[i];
      const Int q = Int(Trunc(Clamp(a * 15 + 0.5f, 0, 15)));
      bits |= ULong(q) << (4 * i);
      error.spread(i, a - q / 15.0f);
   }
   for(Int b = 0; b < 8; b++) block[b] = Byte(bits >> (8 * b));
}

void EncodeBC3(Byte *block, const Vec4 pixels[16], const Vec *weights)
{
   EncodeBC1Color(block + 8, pixels, weights);
   EncodeBC4Block(block, &pixels[0].w);
}

void EncodeBC4      (Byte *block, const Vec4 pixels[16], const Vec *) { EncodeBC4Block(block, &pixels[0].x); }
void EncodeBC4Signed(Byte *block, const Vec4 pixels[16], const Vec *) { EncodeBC4SignedBlock(block, &pixels[0].x); }

void EncodeBC5(Byte *block, const Vec4 pixels[16], const Vec *)
{
   Byte *const blocks[2] = {block, block + 8};
   const Flt *const channels[2] = {&pixels[0].x, &pixels[0].y};
   EncodeChannelBlocks<2>(blocks, channels);
}

void EncodeBC5Signed(Byte *block, const Vec4 pixels[16], const Vec *)
{
   EncodeBC4SignedBlock(block, &pixels[0].x);
   EncodeBC4SignedBlock(block + 8, &pixels[0].y);
}

BlockEncoder BlockEncoderFor(const IMAGE_TYPE hwType)
{
   switch(hwType) {
      case IMAGE_BC1: case IMAGE_BC1_SRGB: return EncodeBC1;
      case IMAGE_BC2: case IMAGE_BC2_SRGB: return EncodeBC2;
      case IMAGE_BC3: case IMAGE_BC3_SRGB: return EncodeBC3;
      case IMAGE_BC4:      return EncodeBC4;
      case IMAGE_BC4_SIGN: return EncodeBC4Signed;
      case IMAGE_BC5:      return EncodeBC5;
      case IMAGE_BC5_SIGN: return EncodeBC5Signed;
      default:             return nullptr;
   }
}

namespace {

// The block's sRGB weights: 2 x maximum - minimum + the base, per channel.
Vec SRGBBlockWeights(const Vec4 pixels[16])
{
   Vec lo(pixels[0].x, pixels[0].y, pixels[0].z), hi = lo;
   for(Int i = 0; i < 16; i++) {
      const Vec4 &p = pixels[i];
      lo.x = p.x < lo.x ? p.x : lo.x; lo.y = p.y < lo.y ? p.y : lo.y; lo.z = p.z < lo.z ? p.z : lo.z;
      hi.x = p.x > hi.x ? p.x : hi.x; hi.y = p.y > hi.y ? p.y : hi.y; hi.z = p.z > hi.z ? p.z : hi.z;
   }
   return Vec(2 * hi.x - lo.x + SRGBBlockWeightBase.x, 2 * hi.y - lo.y + SRGBBlockWeightBase.y, 2 * hi.z - lo.z + SRGBBlockWeightBase.z);
}

// B blocks of BC1, BC3, BC4 or BC5 at once, their searches interleaved: what the encoder would write for each.
template<Int B> void EncodeGroup(const BlockEncoder encoder, Byte *const *const out, const Vec4 (*const pixels)[16], const Vec *const *const weights)
{
   const Vec4 *sources[B];
   for(Int b = 0; b < B; b++) sources[b] = pixels[b];
   const auto colour = [&](Byte *const *const to) {
      if constexpr(B == 4) EncodeColorQuad(to, sources, weights); else EncodeColorBlocks<B>(to, sources, weights);
   };
   if(encoder == EncodeBC1) { colour(out); return; }
   if(encoder == EncodeBC4 || encoder == EncodeBC5) {
      const Int channels = encoder == EncodeBC5 ? 2 : 1;
      Byte *blocks[2 * B];
      const Flt *values[2 * B];
      for(Int b = 0; b < B; b++)
         for(Int c = 0; c < channels; c++) { blocks[channels * b + c] = out[b] + 8 * c; values[channels * b + c] = &pixels[b][0].x + c; }
      if(channels == 2) EncodeChannelBlocks<2 * B>(blocks, values); else EncodeChannelBlocks<B>(blocks, values);
      return;
   }
   Byte *colours[B];
   const Flt *alphas[B];
   for(Int b = 0; b < B; b++) { colours[b] = out[b] + 8; alphas[b] = &pixels[b][0].w; }
   colour(colours);
   EncodeChannelBlocks<B>(out, alphas);
}

} // namespace

void CompressBlockRow(const Int row, const BlockCompressJob &job)
{
   const Image &src = *job.src;
   Int ys[4];
   for(Int k = 0; k < 4; k++) { const Int y = 4 * row + k; ys[k] = y < src.lockH - 1 ? y : src.lockH - 1; }
   const Int slice[1] = {job.srcSlice};
   Byte *const rowStart = job.destSlice + size_t(row) * job.dst->pitch;
   const Bool grouped = job.encoder == EncodeBC1 || job.encoder == EncodeBC3 || job.encoder == EncodeBC4 || job.encoder == EncodeBC5;
   Vec4 pixels[4][16];
   Vec weights[4];
   const Vec *weighed[4];
   Byte *out[4];
   Int pending = 0;                        // blocks gathered and waiting for a group of four
   for(Int n = job.blocksX - 1; n >= 0; n--) {
      // Blocks past the source's right or bottom edge repeat its last column or row.
      Int xs[4];
      for(Int k = 0; k < 4; k++) { const Int x = 4 * n + k; xs[k] = x < src.lockW - 1 ? x : src.lockW - 1; }
      src.gather3DColorF(pixels[pending], xs, 4, ys, 4, slice, 1);
      if(job.srgb) weights[pending] = SRGBBlockWeights(pixels[pending]);
      weighed[pending] = job.srgb ? &weights[pending] : nullptr;
      out[pending] = rowStart + size_t(n) * job.blockBytes;
      if(!grouped) { job.encoder(out[0], pixels[0], weighed[0]); continue; }
      if(++pending < 4) continue;
      EncodeGroup<4>(job.encoder, out, pixels, weighed);
      pending = 0;
   }
   // The last one to three blocks of a row: two together, then one alone.
   Int done = 0;
   if(pending >= 2) { EncodeGroup<2>(job.encoder, out, pixels, weighed); done = 2; }
   if(pending > done) job.encoder(out[done], pixels[done], weighed[done]);
}

void CompressBlockRowJob(const Int row, const Ptr job, Int) { CompressBlockRow(row, *static_cast<const BlockCompressJob *>(job)); }

void CompressBlockRows(const BlockCompressJob &job)
{
   ImageThreads().process(job.blockRows, CompressBlockRowJob, const_cast<BlockCompressJob *>(&job));
}

} // namespace TG
