// The procedural clouds' generator and record. The generation's stages each write only their own
// texels, and every sum runs in a fixed order, so the bytes are the same inline, on the pool with
// any number of workers, and on the generator's own thread.
#include "Graphics/Lighting/Clouds.h"

#include "Graphics/Lighting/Sky.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Memory/Mem.h"
#include "Misc/Log.h"
#include "Misc/Scalar.h"
#include "Misc/Str.h"
#include "Misc/ThreadPool.h"
#include "Misc/Time.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TG {

// Generates five tiling cloud textures with their mip chains on the CPU, and tears down the cloud
// state that uses them. The layout table, holding size, dimensions, bytes per texel and level
// count, fixes where each level lies. The generation runs shape, coverage, detail, curl, weather
// and mips in that order, since coverage reads the shape and the mips read every base level.
// Stages share one generator and split their slices or rows over its pool, or loop inline without
// one. The cancel flag is checked between stages, and done is set only after the mips.
const CloudV2OutputLayout CloudV2Layouts[CLOUD_OUTPUTS] = {
   {128, 3, 8, 8},                         // shape: four halves
   {32,  3, 8, 6},                         // detail: four halves
   {32,  3, 1, 6},                         // coverage: the largest coverage per 4³ shape texels
   {256, 2, 2, 9},                         // weather: coverage and type bytes
   {128, 2, 4, 8},                         // curl: three signed bytes and 127
};

namespace {

Long LevelTexels(const CloudV2OutputLayout &l, const Int level)
{
   // The side halves per level and stops at 1, so a 128 texture reaches one texel at level 7, the
   // last of its 8 levels.
   const Long side = std::max(l.size >> level, 1);
   return l.dims == 3 ? side * side * side : side * side;
}

} // namespace

// Adds up the bytes of the levels before this one, which lie tightly packed from level 0. For the
// shape, level 1 starts at 128³ * 8 = 16777216 and level 2 another 64³ * 8 later, at 18874368.
Long CloudV2LevelOffset(const CloudV2Output output, const Int level)
{
   const CloudV2OutputLayout &l = CloudV2Layouts[output];
   Long offset = 0;
   for(Int n = 0; n < level; n++) offset += LevelTexels(l, n) * l.texelBytes;
   return offset;
}

// The offset one past the last level is the size of the whole chain: the detail volume has 37449
// texels over 6 levels, so 299592 bytes.
Long CloudV2OutputBytes(const CloudV2Output output) { return CloudV2LevelOffset(output, CloudV2Layouts[output].levels); }

Long CloudV2AllOutputBytes()
{
   Long total = 0;
   for(Int o = 0; o < CLOUD_OUTPUTS; o++) total += CloudV2OutputBytes(CloudV2Output(o));
   return total;
}

// --- noise -------------------------------------------------------------------------------------

Flt CloudV2Worley(const Flt px, const Flt py, const Flt pz, const Int cells, const UInt seed)
{
   // Each cell holds one feature point placed by a hash, and the result is 1 minus the distance to
   // the nearest one, in cell units. It is 1 on a feature point and 0 at a distance of one cell or
   // more.
   const Flt qx = px * cells, qy = py * cells, qz = pz * cells;
   const Int cx = Int(std::floor(qx)), cy = Int(std::floor(qy)), cz = Int(std::floor(qz));
   // The remainder keeps the sign in C++, so negatives are shifted up: with 8 cells, -1 becomes 7.
   // Cells across the border then share their hash with the opposite side, which makes the noise
   // repeat over 0 to 1.
   const auto wrap = [cells](const Int c) { const Int m = c % cells; return m < 0 ? m + cells : m; };
   Flt best = 3.4e38f;
   for(Int dz = -1; dz <= 1; dz++)
      for(Int dy = -1; dy <= 1; dy++)
         for(Int dx = -1; dx <= 1; dx++)
         {
            // The unwrapped cell positions the point while the wrapped one feeds the hash; placing
            // it by the wrapped cell would break distances at the border.
            const Int x = cx + dx, y = cy + dy, z = cz + dz;
            UInt h = (UInt(wrap(x)) * 0x8da6b343u) ^ (UInt(wrap(y)) * 0xd8163841u) ^ (UInt(wrap(z)) * 0xcb1ab31fu) ^ seed;
            h ^= h >> 13;
            h *= 0x9e3779b1u;
            h ^= h >> 16;
            // Three separate 10-bit fields of the hash give the point's offset in its cell, 0 to 1
            // on each axis.
            const Flt fx = x + Flt(h & 1023) / 1023, fy = y + Flt((h >> 10) & 1023) / 1023, fz = z + Flt((h >> 20) & 1023) / 1023;
            const Flt ex = qx - fx, ey = qy - fy, ez = qz - fz;
            best = std::min(best, ex * ex + ey * ey + ez * ez);
         }
   // The root is taken once, on the smallest square. Points outside the 27 searched cells are at
   // least one cell away, where the result is 0 anyway, so a wider search would change nothing.
   return 1 - std::min(1.0f, std::sqrt(best));
}

// In the last unit before a period the octave fades into the sample one period back, so the tile
// wraps without a seam: y first, then x over the two y-blended values.
Flt CloudV2TiledFractal(const SimplexNoise &table, const Dbl x, const Dbl y)
{
   // One tile spans 0 to 1 in x and y. The first octave covers 4 noise units, and each later one
   // doubles both frequency and period, so all four repeat at the same tile edge.
   Dbl sum = 0, amplitude = 1, period = 4, cx = 4 * x, cy = 4 * y;
   for(Int octave = 0; octave < 4; octave++)
   {
      // fmod keeps the sign, so the wrap works for coordinates from 0 upwards, which is what the
      // curl stage passes.
      const Dbl px = std::fmod(cx, period), py = std::fmod(cy, period);
      // Weight of the unshifted sample, falling smoothly from 1 at period - 1 to 0 at period. With
      // period 4 and c = 3.5, a is -0.5 and the weight is 0.25 * 2 = 0.5.
      const auto fade = [period](const Dbl c) { const Dbl a = c - period; return a * a * (2 * a + 3); };
      const auto column = [&](const Dbl sx) {
         const Dbl here = table.noise2D(sx, py);
         if(!(py > period - 1)) return here;
         const Dbl w = fade(py);
         return w * here + (1 - w) * table.noise2D(sx, py - period);
      };
      Dbl value = column(px);
      // The shifted column goes through the y fade too, so the corner of the tile blends four
      // samples and closes in both directions.
      if(px > period - 1) { const Dbl w = fade(px); value = w * value + (1 - w) * column(px - period); }
      sum += amplitude * value;
      amplitude *= 0.35;
      period *= 2;
      cx *= 2;
      cy *= 2;
   }
   return Flt(sum);
}

// Called through this pointer for each potential sample, possibly from several workers at once, so
// a replacement must be safe to call concurrently, must tile over 0 to 1, and should be set before
// a generation starts.
Flt (*CloudV2CurlPotential)(const SimplexNoise &table, Dbl x, Dbl y) = CloudV2TiledFractal;

// --- the generator -----------------------------------------------------------------------------

CloudV2Generator::CloudV2Generator(const UInt s) : seed(s), noise(s) {}

void CloudV2Generator::free(CloudV2Generator *&generator)
{
   // Null is accepted. The pointer comes in by reference so that the caller's copy is nulled at
   // the end.
   if(!generator) return;
   MemFree(generator->output[0]);
   for(Byte *&output : generator->output) output = nullptr;
   generator->thread.del();                // waits as long as it takes: the body is never killed
   delete generator;
   generator = nullptr;
}

namespace {

UShort Half(const Flt f) { UShort h; FloatToHalf(h, f); return h; }
Flt    Float(const UShort h) { return HalfToFloat(h); }
Flt    Clamp01(const Flt v) { return std::clamp(v, 0.0f, 1.0f); }

// To the nearest byte, ties to even: 0.3 of 255 is 76.
Byte UnitByte(const Flt v) { const Flt r = std::nearbyint(v * 255); return r >= 255 ? 255 : r >= 0 ? Byte(r) : 0; }

using Row = void (*)(CloudV2Generator &g, Int z);
struct RowLoop { CloudV2Generator *g; Row row; };

void RunRow(const Int z, const Ptr user, Int) { const RowLoop &l = *static_cast<const RowLoop *>(user); l.row(*l.g, z); }

// The loop record lives on this stack frame, so the pool has to finish every slice before process
// returns.
void ForSlices(CloudV2Generator &g, const Int n, const Row row)
{
   RowLoop loop{&g, row};
   if(g.pool) g.pool->process(n, RunRow, &loop);
   else for(Int z = 0; z < n; z++) row(g, z);
}

// These repeat the sizes in CloudV2Layouts and must change with them. The shape and curl sizes
// must also stay powers of two, because neighbours are wrapped with a mask of size - 1.
constexpr Int ShapeSize = 128, DetailSize = 32, CoverageSize = 32, WeatherSize = 256, CurlSize = 128;

// A cancel skips the slices not yet begun; one already running finishes.
Bool Cancelled(const CloudV2Generator &g) { return g.cancel.load(std::memory_order_acquire) != 0; }

void ShapeSlice(CloudV2Generator &g, const Int z)
{
   if(Cancelled(g)) return;
   // Each slice begins at its own offset, counted in halves: slice 1 at 128 * 128 * 4 = 65536.
   // Slices never overlap, so they can run in any order.
   UShort *const out = reinterpret_cast<UShort *>(g.output[CLOUD_SHAPE]) + Long(z) * ShapeSize * ShapeSize * 4;
   // A fill of 0 or more replaces the noise with a constant and sets the three cellular channels
   // to 1; a negative value means generate.
   if(g.shapeFill >= 0)
   {
      const UShort fill = Half(g.shapeFill), one = Half(1);
      for(Int i = 0; i < ShapeSize * ShapeSize; i++) { out[4 * i] = fill; out[4 * i + 1] = out[4 * i + 2] = out[4 * i + 3] = one; }
      return;
   }
   const UInt seeds[3] = {g.seed, g.seed ^ 0x85ebca6bu, g.seed ^ 0xc2b2ae35u};
   for(Int y = 0; y < ShapeSize; y++)
      for(Int x = 0; x < ShapeSize; x++)
      {
         // Dividing by 16 spreads the 128 texels over 8 noise units, the same as the wrap period
         // given, so opposite faces meet. Changing one without the other opens a seam.
         const Flt p = g.noise.tiledFractal3D((x + 0.5) / 16, (y + 0.5) / 16, (z + 0.5) / 16, Vec3i(8, 8, 8), 4, 0.55f);
         const Flt fx = (x + 0.5f) / 128, fy = (y + 0.5f) / 128, fz = (z + 0.5f) / 128;
         const Flt w8 = CloudV2Worley(fx, fy, fz, 8, seeds[0]), w16 = CloudV2Worley(fx, fy, fz, 16, seeds[1]), w32 = CloudV2Worley(fx, fy, fz, 32, seeds[2]);
         // The weights add up to 1, so f stays within 0 to 1 like its inputs. The coverage stage
         // repeats these weights and has to stay in step.
         const Flt f = 0.625f * w8 + 0.25f * w16 + 0.125f * w32;
         const Flt s = Clamp01(p * 0.2476627f + 0.5f);
         // Stretches the range f to 1 onto 0 to 1, cutting off what lies below f: s = 0.75 with f
         // = 0.5 gives 0.5. The floor on the divisor prevents a division by zero when f is 1.
         const Flt shape = Clamp01((s - f) / std::max(1 - f, 0.00001f));
         UShort *const t = out + (y * ShapeSize + x) * 4;
         t[0] = Half(shape); t[1] = Half(w8); t[2] = Half(w16); t[3] = Half(w32);
      }
}

void CoverageSlice(CloudV2Generator &g, const Int z)
{
   if(Cancelled(g)) return;
   const UShort *const shape = reinterpret_cast<const UShort *>(g.output[CLOUD_SHAPE]);
   for(Int y = 0; y < CoverageSize; y++)
      for(Int x = 0; x < CoverageSize; x++)
      {
         Flt largest = -3.4e38f, smallest = 3.4e38f;
         // The window is the texel's own 4³ block plus one shape texel on every side, 6³ in all,
         // so maxima just across a block's border count too.
         for(Int k = -1; k <= 4; k++)
            for(Int j = -1; j <= 4; j++)
               for(Int i = -1; i <= 4; i++)
               {
                  // The mask wraps across the volume's faces: x = 0 with i = -1 reads column 127.
                  const Int sx = (4 * x + i) & (ShapeSize - 1), sy = (4 * y + j) & (ShapeSize - 1), sz = (4 * z + k) & (ShapeSize - 1);
                  const UShort *const t = shape + ((Long(sz) * ShapeSize + sy) * ShapeSize + sx) * 4;
                  largest = std::max(largest, Float(t[0]));
                  smallest = std::min(smallest, 0.625f * Float(t[1]) + 0.25f * Float(t[2]) + 0.125f * Float(t[3]));
               }
         // The block's largest shape is paired with its smallest cellular sum, though they may
         // come from different texels. With 0.5 and 0.25, low is -0.75 and c is 1.25 / 1.75, about
         // 0.714.
         const Flt low = smallest - 1;
         const Flt c = Clamp01((largest - low) / std::max(1 - low, 0.00001f));
         // Rounded up so that the stored byte never falls below the computed value: 0.714 * 255 is
         // about 182.1 and is stored as 183.
         g.output[CLOUD_COVERAGE][(z * CoverageSize + y) * CoverageSize + x] = Byte(std::min(std::ceil(c * 255), 255.0f));
      }
}

void DetailSlice(CloudV2Generator &g, const Int z)
{
   if(Cancelled(g)) return;
   UShort *const out = reinterpret_cast<UShort *>(g.output[CLOUD_DETAIL]) + Long(z) * DetailSize * DetailSize * 4;
   const UShort one = Half(1);
   // As in the shape, 0 or more selects a constant, here for all three cellular channels; the
   // fourth channel is 1 either way.
   if(g.detailFill >= 0)
   {
      const UShort fill = Half(g.detailFill);
      for(Int i = 0; i < DetailSize * DetailSize; i++) { out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = fill; out[4 * i + 3] = one; }
      return;
   }
   const UInt seeds[3] = {g.seed ^ 0x9e3779b9u, g.seed ^ 0x1b873593u, g.seed ^ 0xe6546b64u};
   for(Int y = 0; y < DetailSize; y++)
      for(Int x = 0; x < DetailSize; x++)
      {
         const Flt fx = (x + 0.5f) / 32, fy = (y + 0.5f) / 32, fz = (z + 0.5f) / 32;
         UShort *const t = out + (y * DetailSize + x) * 4;
         t[0] = Half(CloudV2Worley(fx, fy, fz, 4, seeds[0]));
         t[1] = Half(CloudV2Worley(fx, fy, fz, 8, seeds[1]));
         t[2] = Half(CloudV2Worley(fx, fy, fz, 16, seeds[2]));
         t[3] = one;
      }
}

SByte RoundCurl(const Flt v)               // half away from zero, within -127..127
{
   const Flt r = std::round(v);
   return SByte(std::clamp(r, -127.0f, 127.0f));
}

struct PotentialRows { const CloudV2Generator *g; const SimplexNoise *tables; Flt *potential; };

// A cancel skips the rows not yet begun.
void PotentialRow(const Int y, const Ptr user, Int)
{
   const PotentialRows &r = *static_cast<const PotentialRows *>(user);
   if(Cancelled(*r.g)) return;
   // Texel centres are sampled over one tile, and the three potentials are stored interleaved, one
   // per noise table.
   for(Int x = 0; x < CurlSize; x++)
      for(Int t = 0; t < 3; t++) r.potential[(y * CurlSize + x) * 3 + t] = CloudV2CurlPotential(r.tables[t], (x + 0.5) / 128, (y + 0.5) / 128);
}

// False when cancelled between rows of the potentials.
Bool Curl(CloudV2Generator &g)
{
   const SimplexNoise tables[3] = {SimplexNoise(g.seed ^ 0x243f6a88u), SimplexNoise(g.seed ^ 0x85a308d3u), SimplexNoise(g.seed ^ 0x13198a2eu)};
   Flt *potential = static_cast<Flt *>(MemAlloc(Long(CurlSize) * CurlSize * 3 * sizeof(Flt))); // out of memory ends the program
   PotentialRows rows{&g, tables, potential};
   if(g.pool) g.pool->process(CurlSize, PotentialRow, &rows);
   else for(Int y = 0; y < CurlSize; y++) PotentialRow(y, &rows, 0);
   // Has to come before any read: a cancelled run may have skipped rows, and their part of the
   // fresh allocation was never written.
   if(Cancelled(g)) { MemFree(potential); return false; }
   const Flt *const values = potential;
   // Coordinates wrap in both directions, so the differences at the border use the opposite edge
   // and the result tiles.
   const auto at = [values](const Int x, const Int y, const Int t) { return values[(((y & (CurlSize - 1)) * CurlSize) + (x & (CurlSize - 1))) * 3 + t]; };
   const Flt root2 = std::sqrt(2.0f);
   // Builds the vector from differences between the neighbours on either side. They aren't divided
   // by the texel distance, because the normalisation below removes any common scale.
   const auto gradient = [&](const Int x, const Int y, Flt (&g3)[3]) {
      g3[0] = at(x, y - 1, 1) - at(x, y + 1, 1);
      g3[1] = (at(x, y + 1, 0) - at(x, y - 1, 0) - (at(x + 1, y, 2) - at(x - 1, y, 2))) / root2;
      g3[2] = at(x + 1, y, 1) - at(x - 1, y, 1);
   };
   Flt largest = 0;
   for(Int y = 0; y < CurlSize; y++)
      for(Int x = 0; x < CurlSize; x++) { Flt v[3]; gradient(x, y, v); largest = std::max(largest, v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
   // Scales the longest vector to length 0.95. If it lies along one axis, that component becomes
   // 0.95 * 127 = 120.65 and is stored as 121, and no other vector can exceed it.
   const Flt k = largest <= 9.3132257e-10f ? 0.0f : 0.95f / std::sqrt(largest); // 2^-30: a flat map stays flat
   SByte *const out = reinterpret_cast<SByte *>(g.output[CLOUD_CURL]);
   for(Int y = 0; y < CurlSize; y++)
      for(Int x = 0; x < CurlSize; x++)
      {
         Flt v[3];
         // Computed again instead of kept from the first pass, since the scale is known only after
         // every texel has been visited.
         gradient(x, y, v);
         SByte *const t = out + (y * CurlSize + x) * 4;
         for(Int c = 0; c < 3; c++) t[c] = RoundCurl(v[c] * k * 127);
         t[3] = 127;
      }
   MemFree(potential);
   return true;
}

struct WeatherLoop {
   CloudV2Generator *g;
   SimplexNoise      typeTable;
   Flt               rowLargest[WeatherSize];
};

void WeatherRow(const Int y, const Ptr user, Int)
{
   WeatherLoop &l = *static_cast<WeatherLoop *>(user);
   const CloudV2Generator &g = *l.g;
   Byte *const out = g.output[CLOUD_WEATHER] + Long(y) * WeatherSize * 2;
   Flt largest = 0;
   for(Int x = 0; x < WeatherSize; x++)
   {
      // An override of 0 or more replaces the noise. Otherwise a noise value of 0 gives 0.35,
      // stored as byte 89, and values from about 0.722 up saturate at 1. The 256 texels cover 4
      // noise units, matching the wrap period.
      const Flt coverage = g.coverageOverride >= 0 ? g.coverageOverride
                         : Clamp01(0.9f * g.noise.tiledFractal2D((x + 0.5) / 64, (y + 0.5) / 64, Vec2i(4, 4), 5, 0.5f) + 0.35f);
      const Flt type = g.typeOverride >= 0 ? g.typeOverride
                     : Clamp01(0.25f * l.typeTable.tiledFractal2D((x + 0.5) / 128, (y + 0.5) / 128, Vec2i(2, 2), 4, 0.5f) + 0.5f);
      // Tracks the coverage before it is rounded to a byte, so largestCoverage can differ slightly
      // from the largest stored value.
      largest = std::max(largest, coverage);
      out[2 * x] = UnitByte(coverage);
      out[2 * x + 1] = UnitByte(type);
   }
   l.rowLargest[y] = largest;
}

// Each row keeps its own largest coverage; the rows are then compared in order.
void Weather(CloudV2Generator &g)
{
   WeatherLoop loop{&g, SimplexNoise(g.seed ^ 0x9e3779b9u), {}};
   if(g.pool) g.pool->process(WeatherSize, WeatherRow, &loop);
   else for(Int y = 0; y < WeatherSize; y++) WeatherRow(y, &loop, 0);
   Flt largest = 0;
   for(const Flt row : loop.rowLargest) largest = std::max(largest, row);
   g.largestCoverage = largest;
}

// One slice of a half-float volume's next level: every channel the average of 8 children.
struct VolumeMip { const UShort *src; UShort *dst; Int s, h; };

void VolumeMipSlice(const Int z, const Ptr user, Int)
{
   const VolumeMip &m = *static_cast<const VolumeMip *>(user);
   const Int s = m.s, h = m.h;
   for(Int y = 0; y < h; y++) for(Int x = 0; x < h; x++)
      for(Int c = 0; c < 4; c++)
      {
         Flt sum = 0;
         // Child coordinates are doubled and stepped by 0 or 1. The sum is formed in floats and
         // converted to a half once, so rounding happens once per level.
         for(Int k = 0; k < 2; k++) for(Int j = 0; j < 2; j++) for(Int i = 0; i < 2; i++)
            sum += Float(m.src[((Long(2 * z + k) * s + 2 * y + j) * s + 2 * x + i) * 4 + c]);
         m.dst[((Long(z) * h + y) * h + x) * 4 + c] = Half(sum / 8);
      }
}

} // namespace

// Every level below 0 built from the one above; level 0 of each output is read only.
void CloudV2BuildMips(CloudV2Generator &g)
{
   for(const CloudV2Output o : {CLOUD_SHAPE, CLOUD_DETAIL})
   {
      const CloudV2OutputLayout &l = CloudV2Layouts[o];
      // Levels must be built in order because each reads the one before; only the slices inside a
      // level run in parallel.
      for(Int n = 0; n + 1 < l.levels; n++)
      {
         VolumeMip mip{reinterpret_cast<const UShort *>(g.output[o] + CloudV2LevelOffset(o, n)),
                       reinterpret_cast<UShort *>(g.output[o] + CloudV2LevelOffset(o, n + 1)), l.size >> n, l.size >> (n + 1)};
         if(g.pool) g.pool->process(mip.h, VolumeMipSlice, &mip);
         else for(Int z = 0; z < mip.h; z++) VolumeMipSlice(z, &mip, 0);
      }
   }
   {
      const CloudV2OutputLayout &l = CloudV2Layouts[CLOUD_COVERAGE];
      // Level 1 is 16³ = 4096 texels of one byte, and later levels are smaller, so one buffer
      // serves them all.
      Byte *temp = static_cast<Byte *>(MemAlloc(4096)); // level 1, the largest one dilated; out of memory ends the program
      for(Int n = 0; n + 1 < l.levels; n++)
      {
         const Int s = l.size >> n, h = l.size >> (n + 1);
         const Byte *const src = g.output[CLOUD_COVERAGE] + CloudV2LevelOffset(CLOUD_COVERAGE, n);
         Byte *const dst = g.output[CLOUD_COVERAGE] + CloudV2LevelOffset(CLOUD_COVERAGE, n + 1);
         for(Int z = 0; z < h; z++) for(Int y = 0; y < h; y++) for(Int x = 0; x < h; x++)
         {
            // Takes the largest of the 8 children rather than their average, so a coarse texel
            // never reports less coverage than the texels under it.
            Byte m = 0;
            for(Int k = 0; k < 2; k++) for(Int j = 0; j < 2; j++) for(Int i = 0; i < 2; i++)
               m = std::max(m, src[((2 * z + k) * s + 2 * y + j) * s + 2 * x + i]);
            temp[(z * h + y) * h + x] = m;
         }
         const auto wrap = [h](const Int c) { return (c % h + h) % h; };
         for(Int z = 0; z < h; z++) for(Int y = 0; y < h; y++) for(Int x = 0; x < h; x++)
         {
            // Widens the maximum by one texel on every side, with wrapping. Reading from temp
            // matters: in place, texels already widened would spread further. The next level
            // starts from this widened one, so the widening builds up down the chain.
            Byte m = 0;
            for(Int k = -1; k <= 1; k++) for(Int j = -1; j <= 1; j++) for(Int i = -1; i <= 1; i++)
               m = std::max(m, temp[(wrap(z + k) * h + wrap(y + j)) * h + wrap(x + i)]);
            dst[(z * h + y) * h + x] = m;
         }
      }
      MemFree(temp);
   }
   for(const CloudV2Output o : {CLOUD_WEATHER, CLOUD_CURL})
   {
      const CloudV2OutputLayout &l = CloudV2Layouts[o];
      for(Int n = 0; n + 1 < l.levels; n++)
      {
         const Int s = l.size >> n, h = l.size >> (n + 1), b = l.texelBytes;
         const Byte *const src = g.output[o] + CloudV2LevelOffset(o, n);
         Byte *const dst = g.output[o] + CloudV2LevelOffset(o, n + 1);
         for(Int y = 0; y < h; y++) for(Int x = 0; x < h; x++)
            for(Int c = 0; c < b; c++)
            {
               const auto child = [&](const Int i, const Int j) { return ((2 * y + j) * s + 2 * x + i) * b + c; };
               // Unsigned bytes are averaged with halves rounded up: a sum of 6 gives (6 + 2) >> 2
               // = 2.
               if(o == CLOUD_WEATHER)
                  dst[(y * h + x) * b + c] = Byte((src[child(0, 0)] + src[child(1, 0)] + src[child(0, 1)] + src[child(1, 1)] + 2) >> 2);
               else
               {
                  const SByte *const signedSrc = reinterpret_cast<const SByte *>(src);
                  const Int sum = signedSrc[child(0, 0)] + signedSrc[child(1, 0)] + signedSrc[child(0, 1)] + signedSrc[child(1, 1)];
                  // Division truncates toward zero, so the bias takes the sum's sign: -6 gives -8
                  // / 4 = -2. Four children of 127 give 510 / 4 = 127, so the constant fourth
                  // channel survives.
                  reinterpret_cast<SByte *>(dst)[(y * h + x) * b + c] = SByte((sum + (sum < 0 ? -2 : 2)) / 4); // halves away from zero
               }
            }
      }
   }
}

// --- the generation ----------------------------------------------------------------------------

void CloudV2Class::generate(const Ptr data, Ptr, Int)
{
   CloudV2Generator &g = *static_cast<CloudV2Generator *>(data);
   const auto cancelled = [&g] { return g.cancel.load(std::memory_order_acquire) != 0; };
   ForSlices(g, ShapeSize, ShapeSlice);
   // A cancelled stage leaves slices unwritten, so the next stage must not go on to read them.
   if(cancelled()) return;
   ForSlices(g, CoverageSize, CoverageSlice);
   if(cancelled()) return;
   ForSlices(g, DetailSize, DetailSlice);
   if(cancelled()) return;
   if(!Curl(g) || cancelled()) return;
   Weather(g);
   if(cancelled()) return;
   CloudV2BuildMips(g);
   if(cancelled()) return;
   // The release store publishes the finished bytes and largestCoverage to a thread that reads
   // done with acquire. Seeing done doesn't mean g can be freed, since the log line below still
   // reads it.
   g.done.store(1, std::memory_order_release);
   Str line("CloudV2: gen done in ");
   line += Long(std::llround((Time.curTime() - g.startTime) * 1000));
   line += " ms (max_cov ";
   line += g.largestCoverage;
   line += ")";
   LogLine(line);
}

Bool CloudV2Class::generateThread(Thread &thread)
{
   generate(thread.user, nullptr, 0);
   return false;                           // one generation per thread
}

void CloudV2Class::cancelGeneration(CloudV2Generator &g)
{
   // Raised before waiting, so a generation in progress stops at its next check instead of running
   // to the end.
   g.cancel.store(1, std::memory_order_release);
   // The generator and the function together name the pool job, so both must match what was
   // queued. Without a pool, the generator's own thread is ended instead.
   if(g.pool) { g.pool->cancel(&g, generate); g.pool->waitFor(&g, generate); }
   else g.thread.del();
}

void CloudV2Class::reset()
{
   if(active || generator)
   {
      ReleaseSkyTargets();
      std::memset(rendererValues, 0, sizeof(rendererValues));
   }
   if(generator)
   {
      // Must come before free, which releases the output memory the stages write to.
      cancelGeneration(*generator);
      CloudV2Generator::free(generator);
   }
   for(const Int t : {0, 1, 2, 4, 3}) textures[t].del();
   image.clear();
   stateAfter = 0;
   flags2[1] = 0;
   stateWord = 0;
   CloudV2Views.clear();                   // element destructors release the views' targets
   // Detaches each shader image from its texture and then forgets the pointer; the ShaderImage
   // objects themselves aren't deleted here.
   for(ShaderImage *&binding : bindings) { if(binding) binding->set(nullptr); binding = nullptr; }
   active = 0;
   flag = 0;
   flags[0] = 0;
   state[0] = state[1] = 0;
}

CloudV2Class::~CloudV2Class()
{
   image.clear();
   for(Image &texture : textures) texture.del();
}

} // namespace TG
