/*
 * Computes the ground height at a world position. Without a world map the height is noise scaled
 * by four blended class weights. With one, the base height gains biome detail, then lake basins,
 * river beds and banks, stamps and last roads, each step reshaping the result of the one before.
 * The river sample made on the way is passed on so that roads give way to river beds. The maps and
 * networks are shared globals.
 */
#include "Game/ProcGenTerrain.h"

#include "Misc/Noise.h"
#include "Misc/Number.h"
#include "Misc/Numeric.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <cmath>

namespace TG {
namespace ProcGen {
namespace {

constexpr Dbl  TinyLength2 = 1.0 / 32768;  // 2^-15: shorter segments count as points
constexpr Int  BankEntries = 24;

// Folds noise so that zero crossings become crests: 0 gives 0.829, and 1 or -1 gives -1.171.
Flt Ridge(const Flt v) { const Flt a = 1 - std::fabs(v); return 2 * a * a - 1.171f; }

Flt Fbm(const PerlinNoise &noise, const Dbl x, const Dbl z, const Int octaves, const Bool ridge = false)
{
   return noise.fractal2D(x, z, octaves, ridge ? Ridge : nullptr);
}

Bool BiomesSwitch()                        // TG_PROCGEN_BIOMES, read once; absent is on
{
   static const Bool on = [] {
      const char *const value = Platform::GetEnv("TG_PROCGEN_BIOMES");
      return !value || TextToInt(value) != 0;
   }();
   return on;
}

struct Projection {                        // a segment's point nearest to (x, z)
   Dbl f, px, pz, distance;
};

// f is clamped to 0..1, so beyond an end the nearest point is that end. A segment too short to
// divide by uses f = 0, its start.
Projection Project(const Dbl x, const Dbl z, const Flt x0, const Flt z0, const Flt x1, const Flt z1)
{
   const Dbl dx = Dbl(x1) - x0, dz = Dbl(z1) - z0;
   const Dbl len2 = dx * dx + dz * dz;
   Projection p;
   p.f  = len2 <= TinyLength2 ? 0 : std::clamp(((x - x0) * dx + (z - z0) * dz) / len2, 0.0, 1.0);
   p.px = x0 + dx * p.f;
   p.pz = z0 + dz * p.f;
   p.distance = std::sqrt((x - p.px) * (x - p.px) + (z - p.pz) * (z - p.pz));
   return p;
}

struct BankEntry {
   Flt distance, strength, floor, ceiling;
};

Flt SeaLevel() { return worldMap ? worldMap->seaLevel : 0; }

} // namespace

Bool biomesOn() { return BiomesSwitch(); }

void classWeights(const PerlinNoise &noise, const Dbl x, const Dbl z, Flt w[4])
{
   if(!BiomesSwitch()) { w[0] = 0; w[1] = 1; w[2] = 0; w[3] = 0; return; }
   static constexpr Flt centres[4][2] = {{0.1f, 0.1f}, {-0.2f, 0.4f}, {0.76f, -0.76f}, {-0.76f, 0.1f}};
   constexpr Flt k = 2.5826447f;           // 1 / (2 * 0.44^2)
   const Flt a = Fbm(noise, x / 9000, z / 9000, 2);
   const Flt b = Fbm(noise, x / 9000 + 1000, z / 9000 - 1000, 2);
   Flt sum = 0;
   // Each weight falls off with the distance from the noise pair to a class centre. The division
   // below makes the four add up to 1, so peak heights blend without a jump.
   for(Int i = 0; i < 4; i++) {
      const Flt da = a - centres[i][0], db = b - centres[i][1];
      w[i] = std::exp(-k * (da * da + db * db));
      sum += w[i];
   }
   if(!(sum > 0)) { w[0] = 1; w[1] = 0; w[2] = 0; w[3] = 0; return; }
   for(Int i = 0; i < 4; i++) w[i] /= sum;
}

Flt biomeDetail(const Int biome, const PerlinNoise &noise, const Dbl x, const Dbl z)
{
   if(biome < 0 || biome >= BIOMES || biomeDetails[biome].kind == 0)
      return Fbm(noise, x / 2048, z / 2048, 6, true) * (worldMap ? worldMap->detailAmplitude : 0);
   const BiomeDetail &d = biomeDetails[biome];
   const Dbl g = d.scale * 1.5f + 0.5f;
   switch(d.kind) {
      case 4: return Fbm(noise, g * x / 2048, g * z / 2048, 6, true) * d.amplitude;
      case 5: {
         // The linear term slants the waves along (0.6, 0.8) with a period of 512 / g units, and
         // the noise bends them. tri rises from 0 to 1 and back within each period; squaring it
         // makes narrow crests and wide troughs.
         const Dbl s   = Fbm(noise, g * x / 1024, g * z / 1024, 2) * 0.5 + (x * 0.001171875 + z * 0.0015625) * g;
         const Flt tri = Flt(1 - std::fabs(2 * (s - std::floor(s)) - 1));
         const Flt m   = Fbm(noise, g * 0.000146484375 * x, g * 0.000146484375 * z, 2);
         return (m * 0.3f + (tri * tri - 0.5f) * 1.2f) * d.amplitude;
      }
      default: return Fbm(noise, g * x / 2048, g * z / 2048, 3) * d.amplitude;
   }
}

Flt blendedBiomeDetail(const PerlinNoise &noise, const Dbl x, const Dbl z)
{
   const WorldMap &m = *worldMap;
   const Image &img = m.biomes;
   const Int w = img.w, h = img.h;
   const Dbl half = m.size / 2;
   // Image rows run against z: with size 1000 and 11 rows, z = 500 is row 0 and z = -500 is row
   // 10.
   const Dbl gx = (half + x) / m.size * (w - 1), gz = (half - z) / m.size * (h - 1);
   const Int x0 = std::clamp(Int(std::floor(gx)), 0, w - 1), z0 = std::clamp(Int(std::floor(gz)), 0, h - 1);
   const Int x1 = std::min(x0 + 1, w - 1), z1 = std::min(z0 + 1, h - 1);
   const Flt fx = Clamp(Flt(gx - std::floor(gx)), 0, 1), fz = Clamp(Flt(gz - std::floor(gz)), 0, 1);
   auto at = [&](const Int cx, const Int cz) { return Int(img.lockData[ULong(img.pitch) * UInt(cz) + UInt(cx) * img.bytePP]); };
   const Int b[4] = {at(x0, z0), at(x1, z0), at(x0, z1), at(x1, z1)};
   // The detail heights are blended, not the biome numbers, whose averages would name unrelated
   // biomes. Four equal corners need one evaluation, since the weights add up to 1.
   if(b[0] == b[1] && b[0] == b[2] && b[0] == b[3]) return biomeDetail(b[0], noise, x, -z);
   const Flt f[4] = {(1 - fx) * (1 - fz), fx * (1 - fz), (1 - fx) * fz, fx * fz};
   Flt sum = 0;
   for(Int i = 0; i < 4; i++) sum += f[i] * biomeDetail(b[i], noise, x, -z);
   return sum;
}

// Looks only at the segments listed for the point's own cell. Inside a channel the lowest bed
// wins, while the deepest segment supplies profile and flow. Banks are collected first and applied
// after the loop, so that their effect builds on the final bed.
void riverAt(const Dbl x, const Dbl z, RiverSample &out)
{
   out = RiverSample();
   if(!rivers) return;
   const RiverNetwork &net = *rivers;
   const Long cx = Long(std::floor(x / net.cellSize)) - net.ox, cz = Long(std::floor(z / net.cellSize)) - net.oz;
   if(cx < 0 || cz < 0 || cx >= net.w || cz >= net.h) return;

   BankEntry banks[BankEntries];
   Int       bankCount = 0;
   Flt       deepest   = 0;
   const Int *it, *end;
   net.cellSegments(Int(cx + cz * net.w), it, end);
   for(; it != end; it++) {
      const Int s = *it;
      const Vec2 &lo = net.boundsMin[s], &hi = net.boundsMax[s];
      if(x < lo.x || x > hi.x || z < lo.y || z > hi.y) continue;
      const RiverSegment &seg = net.segments[s];
      const Projection p = Project(x, z, seg.x0, seg.z0, seg.x1, seg.z1);
      const Flt f = Flt(p.f);
      const Flt H = seg.width0 + (seg.width1 - seg.width0) * f;
      if(H <= 0) continue;
      const Flt K = seg.level0 + (seg.level1 - seg.level0) * f;
      const Flt J = Flt(p.distance);
      if(J < H) {
         out.inside = out.hit = true;
         const Flt q = J / H, N = SmoothStep(1 - q), D = std::min(net.maxDepth, H), depth = N * D;
         out.bed = std::min(out.bed, K - depth);
         if(depth > deepest) {
            deepest = depth;
            // Flow is full up to 0.62 of the width and zero from 0.82 on; the depth D fades it in
            // between 0.3 and 0.7.
            const Flt O = 5 * q <= 3.1f ? 1.0f : std::max(4.1f - 5 * q, 0.0f);
            out.profile = N;
            out.flow    = O * O * (3 - 2 * O) * Clamp((D - 0.3f) * 2.5f, 0, 1);
         }
         continue;
      }
      const Flt Jb = J - H, B = net.bankWidths[s];
      if(Jb >= B) continue;
      out.hit = true;
      // Bank limits widen with the distance from the channel: at level 20 and 10 units out, the
      // floor is 17 and the ceiling 24. The strength fades to 0 over the last 60 units of the bank
      // width.
      const BankEntry entry{Jb, SmoothStep(Clamp((B - Jb) / 60, 0, 1)), K - 0.3f * Jb, K + 0.4f * Jb};
      if(bankCount < BankEntries) { banks[bankCount++] = entry; continue; }
      Int farthest = 0;
      for(Int i = 1; i < BankEntries; i++) if(banks[i].distance > banks[farthest].distance) farthest = i;
      if(Jb < banks[farthest].distance) banks[farthest] = entry;
   }

   Flt t = out.inside ? out.bed : 0;
   for(Int i = 0; i < bankCount; i++)
      if(t < banks[i].floor) out.bankFloor = std::max(out.bankFloor, t + (banks[i].floor - t) * banks[i].strength);
   if(!out.inside) t = std::max(out.bankFloor, t);
   for(Int i = 0; i < bankCount; i++)
      if(t > banks[i].ceiling) out.bankCeiling = std::min(out.bankCeiling, t + (banks[i].ceiling - t) * banks[i].strength);
}

// Returns the road's weight at a point. The point and surface outputs are written only when the
// result is above 0, so test it before reading them.
Flt roadAt(const Dbl x, const Dbl z, Dbl &pointX, Dbl &pointZ, Flt &surface)
{
   if(!roads || !(roadWidthScale > 0)) return 0;
   const RoadNetwork &net = *roads;
   if(net.w <= 0 || net.h <= 0) return 0;
   const Int cj = Int(std::clamp<Long>(Long(std::floor(x / net.cellSize)) - net.ox, 0, net.w - 1));
   const Int ci = Int(std::clamp<Long>(Long(std::floor(z / net.cellSize)) - net.oz, 0, net.h - 1));

   Bool       found = false;
   Flt        bestS = 0, bestP = 0, bestN = 0;
   Projection best{};
   for(Int i = std::max(ci - 1, 0); i <= std::min(ci + 1, net.h - 1); i++)
      for(Int j = std::max(cj - 1, 0); j <= std::min(cj + 1, net.w - 1); j++) {
         const Int *it, *end;
         net.cellSegments(i, j, it, end);
         for(; it != end; it++) {
            const RoadSegment &seg = net.segments[*it];
            const Projection p = Project(x, z, seg.x0, seg.z0, seg.x1, seg.z1);
            const Flt N = (seg.width0 + (seg.width1 - seg.width0) * Flt(p.f)) * roadWidthScale;
            const Flt P = Flt(p.distance);
            if(!(P < 2.2f * N)) continue;
            // Roads compete by distance relative to their width, so a wide road can win over a
            // nearer narrow one.
            const Flt S = P / std::max(N, 1.0f / 32768);
            if(found && !(S < bestS)) continue; // the first wins a tie
            found = true;
            bestS = S; bestP = P; bestN = N; best = p;
         }
      }
   if(!found) return 0;
   // Full weight up to N, fading to none at 2.2 N, which matches the reach tested above: with N =
   // 4, a distance of 6.4 is halfway.
   const Flt B = 1 - SmoothStep(Clamp((bestP - bestN) / (1.2f * bestN), 0, 1));
   if(B <= 0) return 0;
   // Roads fade out towards the sea, from full at 3 above sea level to none at 0.5.
   const Flt I = SmoothStep(Clamp((baseHeight(best.px, best.pz) - (SeaLevel() + 0.5f)) * 0.4f, 0, 1));
   if(I * B <= 0) return 0;
   pointX  = best.px;
   pointZ  = best.pz;
   surface = (1 - SmoothStep(Clamp((bestP - 0.85f * bestN) * 4 / bestN, 0, 1))) * I;
   return I * B;
}

namespace {

Flt FourClassHeight(const PerlinNoise &noise, const Dbl x, const Dbl z)
{
   Flt w[4];
   classWeights(noise, x, z, w);
   const Flt peak = 90 * w[0] + 420 * w[1] + 150 * w[2] + 210 * w[3];
   return (Fbm(noise, x / 2048, z / 2048, 6, true) * 0.5f + 0.5f) * peak;
}

// Steps up to the stamps; the river sample is handed out for the road step.
Flt HeightNoRoads(const PerlinNoise &noise, const Dbl x, const Dbl z, RiverSample &river)
{
   const WorldMap &m = *worldMap;
   const Flt base = baseHeight(x, z), sea = m.seaLevel;
   const Flt detail = useBiomeDetail && m.hasBiomes ? blendedBiomeDetail(noise, x, z)
                                                    : Fbm(noise, x / 2048, -z / 2048, 6, true) * m.detailAmplitude;
   const Flt g = Clamp(std::fabs(base - sea) / 24, 0, 1);
   Flt v = base + SmoothStep(g) * detail;
   if(sea <= base) v = std::max(v, sea);
   else {
      // Seabed detail rising past the limit is folded back down at 35%: with sea 0 and base -20
      // the limit is -4, and v = 0 becomes -5.4.
      const Flt lim = sea - std::min((sea - base) * 0.5f, 4.0f);
      if(v > lim) v = lim - (v - lim) * 0.35f;
   }
   if(lakes.elms()) v = lakeBasins(x, z, v);
   river = RiverSample();
   if(rivers) {
      riverAt(x, z, river);
      if(river.hit) {
         const Flt d = Clamp((base - (sea - 30)) / 30, 0, 1);
         if(d > 0) {
            Flt e = river.inside ? std::min(river.bed - 2 * Clamp((sea - base) / 4, 0, 1), river.bankCeiling)
                                 : v + (std::min(river.bankCeiling, std::max(river.bankFloor, v)) - v) * Clamp((base - sea) * 0.2f, 0, 1);
            Flt level, shore;
            // Where the river runs into a lake, shore draws its bed to at least 1 below the lake
            // level.
            if(lakeAt(x, z, level, &shore)) e += (std::min(level - 1, e) - e) * shore;
            v += (e - v) * d;
         }
      }
   }
   if(stamps.elms()) v = applyStamps(x, z, v);
   return v;
}

} // namespace

Flt terrainHeightNoRoads(const PerlinNoise &noise, const Dbl x, const Dbl z)
{
   if(!worldMap) return FourClassHeight(noise, x, z);
   RiverSample river;
   return HeightNoRoads(noise, x, z, river);
}

Flt terrainHeight(const PerlinNoise &noise, const Dbl x, const Dbl z)
{
   if(!worldMap) return FourClassHeight(noise, x, z);
   RiverSample river;
   Flt v = HeightNoRoads(noise, x, z, river);
   if(roads && roadWidthScale > 0) {
      Dbl px, pz;
      Flt surface;
      const Flt w = roadAt(x, z, px, pz, surface);
      if(w > 0) {
         // The road is levelled to the ground at its nearest centre point less 0.35, so it is flat
         // from side to side. That height comes from the function without roads; calling
         // terrainHeight here would recurse. A river's profile lowers j, which keeps the channel
         // open.
         const Flt j = (1 - river.profile) * w;
         if(j > 0) v += (terrainHeightNoRoads(noise, px, pz) - 0.35f - v) * j;
      }
   }
   return v;
}

} // namespace ProcGen
} // namespace TG
