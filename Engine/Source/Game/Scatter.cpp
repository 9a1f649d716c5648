/*
 * Decides which objects stand where in an area and appends them to its data. With registered
 * scatter types, candidates computed elsewhere are filtered and matched to a type index; otherwise
 * a hash of seed, area key and cell index drives at most one placement per grid cell. Since no
 * random state is carried between cells or areas, areas can be generated in any order with the
 * same result. Both paths track a box around their new items and pad it for the objects' size.
 */
#include "Game/ProcGenScatter.h"

#include "Game/ProcGenTerrain.h"
#include "Mesh/Heightmap/Heightmap.h"
#include "Misc/Noise.h"
#include "Misc/Number.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace TG {
namespace ProcGen {

namespace {

// Negative means not read yet; stored levels are at least 0, so the sign is enough to tell.
std::atomic<Flt> CachedSea{-1};            // racing first readers store the same value

// Leaves out a closing shift-xor, which the callers apply themselves as v ^ (v >> 16).
UInt Mix(UInt v)
{
   UInt w = (v ^ (v >> 16)) * 0x7FEB352Du;
   w = (w ^ (w >> 15)) * 0x846CA68Bu;
   return w;
}

// Chances per cell of a type 0 (t) and a type 1 (s) item. Biome 3 with 0.08 and 0.05 fills about
// 13% of cells, some 62% of them with type 0.
struct Density { Flt t, s; };

Density BiomeDensity(Int biome)
{
   switch(biome) {
      case 1: case 2: return {0, 0.16f};
      case 3:  return {0.08f, 0.05f};
      case 4:  return {0.18f, 0.05f};
      case 5:  return {0.5f, 0.04f};
      case 6:  return {0.65f, 0.05f};
      case 7:  return {0.8f, 0.03f};
      case 8:  return {0.7f, 0.05f};
      case 9:  return {0.45f, 0.1f};
      case 10: return {0.05f, 0.12f};
      case 11: return {0, 0.04f};
      case 12: return {0.1f, 0.03f};
      default: return {0.1f, 0.05f};       // 0 and anything above 12
   }
}

void SetBounds(Extent &out, Vec lo, Vec hi)
{
   out.ext = Vec((hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2);
   out.pos = Vec((hi.x + lo.x) / 2, (hi.y + lo.y) / 2, (hi.z + lo.z) / 2);
}

} // namespace

Flt seaLevel()
{
   // The map's level is not cached, so it takes effect even after the fallback has been read.
   if(worldMap) return worldMap->seaLevel;
   const Flt cached = CachedSea.load(std::memory_order_relaxed);
   if(cached >= 0) return cached;
   Flt v = 35;
   if(const char *const text = Platform::GetEnv("TG_PROCGEN_SEA")) v = std::max(TextToFloat(text), 0.0f);
   // NaN passes through the max above; cached, it would fail the >= 0 test and be read again on
   // each call.
   if(!(v >= 0)) v = 0;                    // NaN text
   CachedSea.store(v, std::memory_order_relaxed);
   return v;
}

Bool scatterOn()
{
   static const Bool on = [] {
      const char *const value = Platform::GetEnv("TG_PROCGEN_SCATTER");
      return !value || TextToInt(value) != 0;
   }();
   return on;
}

void scatterCells(const Flt areaSize, Int &k, Flt &cellSize)
{
   // Aims at cells of about 5 units: size 32 gives 6 cells of 5.33. From 12 cells on the count
   // stays fixed and the cells grow, so size 120 has cells of 10.
   k = std::clamp(Int(areaSize * 0.2f + 0.5f), 1, 12);
   cellSize = k == 12 ? areaSize * 0.083333336f : areaSize / k;
}

void scatterArea(Game::Area::Data &data, const Int seed, const Vec2i &key, const Flt areaSize, const Heightmap &heightmap)
{
   if(!scatterOn() || !(areaSize > 0)) return;
   Int k; Flt c;
   scatterCells(areaSize, k, c);
   // Corners are computed in double to keep world positions precise far from the origin.
   const Dbl cornerX = Dbl(key.x) * areaSize, cornerZ = Dbl(key.y) * areaSize;

   if(scatterTypes.elms()) {
      Memc<ScatterCandidate> candidates;
      scatterCandidates(candidates, seed, key.x, key.y, areaSize, heightmap, seaLevel());
      Vec lo(0, 0, 0), hi(0, 0, 0);
      Flt top = 0;
      const Int before = data.scatter.elms();
      for(Int i = candidates.elms() - 1; i >= 0; i--) {
         const ScatterCandidate &cand = candidates[i];
         if(scatterFilter && scatterFilter(Flt(cornerX + cand.x), Flt(cornerZ + cand.z))) continue;
         Int type = 255;
         // Searched from the end, so an object registered twice gets its higher index. An object
         // that is not registered keeps 255, which is also the cap for larger indices.
         for(Int t = scatterTypes.elms() - 1; t >= 0; t--) if(scatterTypes[t] == cand.object) { type = t; break; }
         Game::Area::Data::ScatterItem &item = data.scatter.New();
         item.pos = Vec(cand.x, cand.height, cand.z);
         item.scale = cand.scale;
         item.rotation = cand.rotation;
         item.type = Byte(type > 255 ? 255 : type);
         if(data.scatter.elms() - before == 1) lo = hi = item.pos;
         else {
            lo = Vec(std::min(lo.x, item.pos.x), std::min(lo.y, item.pos.y), std::min(lo.z, item.pos.z));
            hi = Vec(std::max(hi.x, item.pos.x), std::max(hi.y, item.pos.y), std::max(hi.z, item.pos.z));
         }
         // Tracks the tallest scaled reach above an item's origin, needed for the upper bound
         // below.
         if(cand.object) top = std::max(top, (cand.object->center.y + cand.object->ext.y) * cand.scale);
      }
      // Bounds are cleared only when the list is empty; if earlier items exist and none were
      // added, their bounds stay.
      if(!data.scatter.elms()) data.scatterBounds = Extent{};
      else if(data.scatter.elms() > before)
         SetBounds(data.scatterBounds, Vec(lo.x - c, lo.y - 2, lo.z - c), Vec(hi.x + c, hi.y + std::max(top + 2, 24.0f), hi.z + c));
      return;
   }

   const Int n = heightmap.res();
   // A single sample per side would leave nothing to interpolate between.
   if(n <= 1) return;
   const PerlinNoise noise{UInt(seed)};
   Density d{0.5f, 0.05f};
   // The area's corner alone selects the density for the whole area.
   const Int biome = biomeAt(cornerX, cornerZ);
   if(biome >= 0) d = BiomeDensity(biome);
   else if(biomesOn()) {
      Flt w[4];
      classWeights(noise, cornerX, cornerZ, w);
      // The strict comparison lets the earlier class in this order win a tie, so class 0 is
      // preferred and class 1 comes last.
      static const Int order[4] = {0, 3, 2, 1};
      Int best = 0;
      for(Int i = 1; i < 4; i++) if(w[order[i]] > w[best]) best = order[i];
      static const Density byClass[4] = {{0.5f, 0.05f}, {0.12f, 0.3f}, {0, 0.14f}, {0.05f, 0.1f}};
      d = byClass[best];
   }
   const Flt sea = seaLevel();
   const Bool withRoads = roads && roadWidthScale > 0;
   const Flt toPixel = Flt(n - 1) / areaSize;
   Vec lo(0, 0, 0), hi(0, 0, 0);
   Int placed = 0;
   for(Int r = k - 1; r >= 0; r--)
      for(Int m = k - 1; m >= 0; m--) {
         // Unsigned products wrap, so negative keys hash well-defined. Changing a factor or the
         // cell numbering moves the scatter of existing worlds.
         const UInt h0 = (UInt(r * k + m) * 83492791u) ^ (UInt(key.y) * 19349663u) ^ (UInt(seed) * 0x9E3779B1u) ^ (UInt(key.x) * 73856093u);
         const UInt v = Mix(h0), h = v ^ (v >> 16);
         UInt bits[6];
         bits[0] = h & 0xFFFFFFu;
         // Six independent 24-bit draws: presence, x, z, type, scale and rotation. 24 bits fit a
         // float exactly, so rnd stays below 1.
         for(Int i = 1; i < 6; i++) { const UInt w = Mix(h + UInt(i)); bits[i] = (w ^ (w >> 16)) & 0xFFFFFFu; }
         auto rnd = [&](Int i) { return Flt(bits[i]) / 16777216.0f; };
         if(rnd(0) >= d.t + d.s) continue;
         const Flt x = (m + rnd(1)) * c, z = (r + rnd(2)) * c;
         const Dbl X = cornerX + x, Z = cornerZ + z;
         // The sum cannot be 0 here, because the presence test above would have skipped the cell.
         Byte type = d.t / (d.t + d.s) > rnd(3) ? 0 : 1;
         if(type == 0) {
            const Flt gx = terrainHeight(noise, X + c, Z) - terrainHeight(noise, X - c, Z);
            const Flt gz = terrainHeight(noise, X, Z + c) - terrainHeight(noise, X, Z - c);
            // The factor equals 1 / (2c), turning the height differences into a slope. With cells
            // of 5 units, a difference of 7 along x alone gives 0.7 and switches to type 1.
            // Heights come from terrainHeight because the probes can reach past the area's border.
            if(std::sqrt(gx * gx + gz * gz) * k * (0.5f / areaSize) > 0.6f) type = 1;
         }
         // The heightmap stores heights divided by areaSize, hence the multiplication back to
         // world units.
         const Flt y = heightmap.heights.pixelFBilinear(x * toPixel, z * toPixel, true) * areaSize;
         if(y < sea + 0.5f) continue;
         if(withRoads) {
            Dbl px, pz; Flt surface;
            if(roadAt(X, Z, px, pz, surface) > 0.15f) continue;
         }
         // Asked last, so the callback sees only placements that passed the other tests.
         if(scatterFilter && scatterFilter(Flt(X), Flt(Z))) continue;
         Game::Area::Data::ScatterItem &item = data.scatter.New();
         item.pos = Vec(x, y, z);
         // The factor is 2 pi / 2^24, mapping the draw to a full turn.
         item.rotation = Flt(bits[5]) * 3.7450704e-7f;
         // Type 0 scales from 0.8 to 1.5, type 1 from 0.5 to 1.2.
         item.scale = (type == 0 ? 0.8f : 0.5f) + 0.7f * rnd(4);
         item.type = type;
         if(!placed++) lo = hi = item.pos;
         else {
            lo = Vec(std::min(lo.x, x), std::min(lo.y, y), std::min(lo.z, z));
            hi = Vec(std::max(hi.x, x), std::max(hi.y, y), std::max(hi.z, z));
         }
      }
   // No mesh is known here, so a fixed 24 units of headroom stand in for the object height.
   if(placed) SetBounds(data.scatterBounds, Vec(lo.x - c, lo.y - 2, lo.z - c), Vec(hi.x + c, hi.y + 24, hi.z + c));
   else data.scatterBounds = Extent{};
}

} // namespace ProcGen
} // namespace TG
