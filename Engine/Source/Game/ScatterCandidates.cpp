/*
 * Fills a list with object placements for one terrain area, at most one in each square of a
 * jittered grid. The biome at the area's centre supplies the weighted entries. Hashes of the seed,
 * area and grid square drive the draws, so no random state is carried between areas. Steep, road,
 * river and low spots drop out before a candidate is stored.
 */
#include "Game/ProcGenTerrain.h"

#include "Mesh/Heightmap/Heightmap.h"
#include "Misc/Noise.h"

#include <algorithm>
#include <cmath>

namespace TG {
namespace ProcGen {
namespace {

UInt LowBias(UInt v)                       // an avalanching 32-bit integer hash, wrapping arithmetic
{
   v ^= v >> 16;
   v *= 0x7feb352du;
   v ^= v >> 15;
   v *= 0x846ca68bu;
   v ^= v >> 16;
   return v;
}

Flt Rand(const UInt u, const UInt k) { return Flt(LowBias(u + k) & 0xffffffu) / 16777216.0f; }

Int ChooseEntry(const Memc<ScatterEntry> &entries, const Flt target)
{
   Flt total = 0;
   for(Int i = entries.elms() - 1; i >= 0; i--) {
      total += entries[i].weight;
      if(target < total) return i;
   }
   return 0;
}

} // namespace

void scatterCandidates(Memc<ScatterCandidate> &out, const Int seed, const Int cx, const Int cz, const Flt size, const Heightmap &heightmap,
                       const Flt minHeight)
{
   out.clear();
   const Int res = heightmap.res();
   if(!useBiomeScatter || !(size > 0) || res <= 1) return;
   const Int biome = biomeAt((cx + 0.5) * size, (cz + 0.5) * size);
   if(biome < 0 || biome >= BIOMES) return;
   const Memc<ScatterEntry> &entries = biomeScatter[biome];
   Flt sum = 0;
   for(Int i = 0; i < entries.elms(); i++) sum += entries[i].weight;
   if(!(sum > 0)) return;

   const Int n = std::clamp(Int(size * 0.2f + 0.5f), 1, 12);
   const Flt cell = size / n;
   const PerlinNoise noise{UInt(seed)};
   const Bool withRoads = roads && roadWidthScale > 0;
   const Flt toPixel = Flt(res - 1) / size;
   for(Int r = n - 1; r >= 0; r--)
      for(Int c = n - 1; c >= 0; c--) {
         const UInt t = UInt(r * n + c) * 83492791u ^ UInt(cx) * 73856093u ^ UInt(cz) * 19349663u ^ UInt(seed) * 2654435761u;
         const UInt u = LowBias(t);
         // The weight sum doubles as the chance that a square is filled: 0.3 fills about three in
         // ten, 1 or more fills them all.
         if(!(Flt(u & 0xffffffu) / 16777216.0f < sum)) continue;
         const ScatterEntry &entry = entries[ChooseEntry(entries, Rand(u, 3) * sum)];
         const Flt lx = (c + Rand(u, 1)) * cell, lz = (r + Rand(u, 2)) * cell;
         const Dbl X = Dbl(cx) * size + lx, Z = Dbl(cz) * size + lz;

         const Flt dx = terrainHeight(noise, X + cell, Z) - terrainHeight(noise, X - cell, Z);
         const Flt dz = terrainHeight(noise, X, Z + cell) - terrainHeight(noise, X, Z - cell);
         // The differences span two cells, so this is rise over run: for size 40, n is 8, cell is
         // 5, and a rise above 6 over 10 units is refused.
         if(n * std::sqrt(dx * dx + dz * dz) * 0.5f / size > 0.6f) continue;
         if(withRoads) {
            Dbl px, pz;
            Flt surface;
            if(roadAt(X, Z, px, pz, surface) > 0.15f) continue;
         }
         if(rivers) {
            RiverSample river;
            riverAt(X, Z, river);
            if(river.flow > 0.15f) continue;
         }
         const Flt height = heightmap.heights.pixelFBilinear(lx * toPixel, lz * toPixel, true) * size;
         if(height < minHeight + 0.5f) continue;

         ScatterCandidate &candidate = out.New();
         candidate.x        = lx;
         candidate.height   = height;
         candidate.z        = lz;
         candidate.scale    = entry.scaleMin + (entry.scaleMax - entry.scaleMin) * Rand(u, 4);
         candidate.rotation = Flt(LowBias(u + 5) & 0xffffffu) * 3.7450704e-7f; // 2 pi / 2^24
         candidate.object   = entry.object;
      }
}

} // namespace ProcGen
} // namespace TG
