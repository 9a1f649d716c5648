/*
 * Holds the shared description that shapes generated terrain and answers point queries against it.
 * The functions here only read the globals and take no locks, so changing a list while a query
 * runs would invalidate its references and index ranges. Lake and stamp queries run a cheap
 * rectangle test before the costlier work, and their results fold into a height: lakeBasins can
 * only lower it, while applyStamps blends it towards stamped values. The two cellSegments methods
 * hide different grid layouts behind one begin/end range of segment indices.
 */
#include "Game/ProcGenWorld.h"

#include "Misc/Numeric.h"

#include <algorithm>
#include <cmath>

namespace TG {

// Constructed in this order at start-up, destroyed in reverse at exit.
namespace ProcGen {
// Null or empty means that part of the world is absent; the lookups below then fall back to height
// 0, biome -1 or an unchanged height.
WorldMap          *worldMap       = nullptr;
RiverNetwork      *rivers         = nullptr;
RoadNetwork       *roads          = nullptr;
Flt                roadWidthScale = 0;
BiomeMaterials     biomeMaterials[BIOMES];
MaterialPtr        riverMaterial;
MaterialPtr        roadMaterials[3];
Memc<LakePolygon>  lakes;
Memc<HeightStamp>  stamps;
Memc<ScatterEntry> biomeScatter[BIOMES];
Memc<Mesh *>       scatterTypes;
Memc<PhysBody *>   scatterBodies;
BiomeDetail        biomeDetails[BIOMES];
Flt  (*slopeCallback)(Dbl, Dbl, Flt) = nullptr;
Flt  (*paintCallback)(Flt, Flt, MaterialPtr &, MaterialPtr &, Flt &) = nullptr;
Bool useBiomeDetail    = false;
Bool useBiomeMaterials = false;
Bool useBiomeScatter   = false;
Flt  (*heightCallback)(Flt, Flt, Flt) = nullptr;
Bool (*scatterFilter)(Flt, Flt) = nullptr;
Bool (*navmeshGeometryCallback)(const Vec2i &, Flt, Flt, MeshGeometry &, NavMeshBuildParams &) = nullptr;
} // namespace ProcGen

Flt SmoothStep(const Flt t) { return t * t * (3 - 2 * t); }

Flt SmoothStepBetween(const Flt a, const Flt b, const Flt v)
{
   // Equal edges turn the ramp into a hard step and avoid dividing by zero. The edges may also
   // come in descending order, which gives a falling ramp: a = 10, b = 0, v = 2.5 gives t = 0.75
   // and a result of about 0.84.
   if(a == b) return v >= a ? 1.0f : 0.0f;
   return SmoothStep(Clamp((v - a) / (b - a), 0, 1));
}

// ---------------------------------------------------------------------------------------------
// Grids

void RiverNetwork::cellSegments(const Int c, const Int *&begin, const Int *&end)const
{
   // The end of a cell is the start of the next, which is why offsets needs one entry more than
   // there are cells. An empty cell yields begin == end in both forms.
   if(compact) {
      begin = indices.data() + offsets[c];
      end   = indices.data() + offsets[c + 1];
      return;
   }
   const Memc<Int> &list = cellLists[c];
   begin = list.data();
   end   = begin + list.elms();
}

void RoadNetwork::cellSegments(const Int i, const Int j, const Int *&begin, const Int *&end)const
{
   if(!sparse) {
      const Int c = i * w + j;
      begin = indices.data() + offsets[c];
      end   = indices.data() + offsets[c + 1];
      return;
   }
   // The high bits pick the block and the low four bits the cell in it: row 35, column 18 falls in
   // block row 2, block column 1, slot 3 * 16 + 2 = 50.
   const Int id = blockIds[(i >> 4) * blocksPerRow + (j >> 4)];
   if(id < 0) { begin = end = nullptr; return; }
   const RoadBlock &block = blocks[id];
   const Int slot = (i & 15) * 16 + (j & 15);
   // Block offsets count from the block's base, so 16 bits suffice as long as one block holds at
   // most 65535 indices.
   begin = indices.data() + block.base + block.offsets[slot];
   end   = indices.data() + block.base + block.offsets[slot + 1];
}

// ---------------------------------------------------------------------------------------------
// Lakes

Bool LakePolygon::contains(const Dbl x, const Dbl z)const
{
   Bool in = false;
   const Int n = points.elms();
   for(Int i = 0, j = n - 1; i < n; j = i++) {
      const Vec2 &p = points[j], &q = points[i];
      // Counts only edges with one end above z and the other not. This skips horizontal edges, so
      // the division below never sees a zero height difference, and a vertex lying exactly at z is
      // not counted twice. The y of a Vec2 holds the world z here.
      if((p.y > z) == (q.y > z)) continue;
      const Dbl ex = p.x + (z - p.y) * (q.x - p.x) / (q.y - p.y);
      if(x < ex) in = !in;
   }
   return in;
}

Bool LakePolygon::boundsContain(const Dbl x, const Dbl z)const
{
   return x >= boundsMin.x && x <= boundsMax.x && z >= boundsMin.y && z <= boundsMax.y;
}

Flt LakePolygon::shoreFactor(const Dbl x, const Dbl z)const
{
   Dbl best = HUGE_VAL;                    // squared distance to the nearest outline edge
   const Int n = points.elms();
   for(Int i = 0, j = n - 1; i < n; j = i++) {
      const Dbl px = points[j].x, pz = points[j].y;
      const Dbl dx = points[i].x - px, dz = points[i].y - pz;
      const Dbl len2 = dx * dx + dz * dz;
      Dbl f = 0;
      // Projects the point onto the edge and clamps to its ends. A nearly zero-length edge keeps f
      // = 0 and is measured from its first point, which avoids a division by about zero.
      if(len2 > 1.0 / 32768) f = std::clamp(((x - px) * dx + (z - pz) * dz) / len2, 0.0, 1.0);
      const Dbl ex = px + dx * f - x, ez = pz + dz * f - z;
      best = std::min(best, ex * ex + ez * ez);
   }
   // The distance is unsigned, so a point outside gets a positive factor too; lakeAt and
   // lakeBasins therefore test contains first.
   const Flt d = n ? Flt(std::sqrt(best)) : 0;
   // With a shore width of 10, a point 5 units from the outline gives 0.5. The clamp keeps a zero
   // width from dividing by zero.
   return SmoothStep(Clamp(d / Clamp(shoreWidth, 1, 40), 0, 1));
}

// ---------------------------------------------------------------------------------------------
// Stamps

Bool HeightStamp::sample(const Dbl x, const Dbl z, Flt &weight, Flt &value)const
{
   weight = value = 0;
   // Written as a negated conjunction so that NaN coordinates are rejected as well.
   if(!(x > minX && x < maxX && z > minZ && z < maxZ)) return false;
   const Dbl gx = (x - minX) * scale, gz = (z - minZ) * scale;
   // Capping at the second-last sample keeps the ix + 1 and iz + 1 neighbours inside the arrays;
   // the stamp needs at least 2 samples per side.
   const Int ix = std::min(Int(gx), width - 2), iz = std::min(Int(gz), height - 2);
   const Flt fx = Flt(gx - ix), fz = Flt(gz - iz);
   const Int k[4] = {ix + iz * width, ix + 1 + iz * width, ix + (iz + 1) * width, ix + 1 + (iz + 1) * width};
   const Flt b[4] = {(1 - fx) * (1 - fz), fx * (1 - fz), (1 - fx) * fz, fx * fz};
   for(Int i = 0; i < 4; i++) {
      // The mask scales each corner before summing, so a masked-out sample adds nothing to the
      // height, whatever its stored value.
      const Flt bm = b[i] * (mask[k[i]] / 255.0f);
      weight += bm;
      value  += bm * heights[k[i]];
   }
   return weight > 0;
}

// ---------------------------------------------------------------------------------------------
// Lookups

namespace ProcGen {

Flt baseHeight(const Dbl x, const Dbl z)
{
   if(!worldMap) return 0;
   const WorldMap &m = *worldMap;
   const Dbl half = m.size / 2;
   // Rows run against z, hence half - z: in a map of size 1000, z = 500 reads row 0 and z = -500
   // the last row.
   const Dbl col = (half + x) / m.size * (m.heights.w - 1), row = (half - z) / m.size * (m.heights.h - 1);
   return m.heights.pixelFBilinear(Flt(col), Flt(row), true);
}

Int biomeAt(const Dbl x, const Dbl z)
{
   if(!worldMap || !worldMap->hasBiomes) return -1;
   const WorldMap &m = *worldMap;
   const Image &b = m.biomes;
   const Dbl half = m.size / 2;
   // Rounds to the nearest cell instead of blending, since biome indices cannot be averaged.
   // Points beyond the map take the border cell.
   const Int col = std::clamp(Int((half + x) / m.size * (b.w - 1) + 0.5), 0, b.w - 1);
   const Int row = std::clamp(Int((half - z) / m.size * (b.h - 1) + 0.5), 0, b.h - 1);
   // The raw byte may exceed 12, so check it against BIOMES before indexing a per-biome table.
   return b.lockData[ULong(b.pitch) * UInt(row) + UInt(col) * b.bytePP];
}

Bool lakeAt(const Dbl x, const Dbl z, Flt &level, Flt *const edge)
{
   // Searches backwards so that the later of two overlapping lakes wins. On a miss, level and edge
   // stay untouched.
   for(Int i = lakes.elms() - 1; i >= 0; i--) {
      const LakePolygon &lake = lakes[i];
      if(!lake.boundsContain(x, z) || !lake.contains(x, z)) continue;
      level = lake.level;
      if(edge) *edge = lake.shoreFactor(x, z);
      return true;
   }
   return false;
}

Flt lakeBasins(const Dbl x, const Dbl z, Flt height)
{
   for(Int i = lakes.elms() - 1; i >= 0; i--) {
      const LakePolygon &lake = lakes[i];
      if(!lake.boundsContain(x, z) || !lake.contains(x, z)) continue;
      // A lake at level 20 with depth 6 and shore factor 0.5 caps the ground at 17. Ground already
      // lower is kept, so the order of overlapping lakes does not matter.
      height = std::min(height, lake.level - lake.shoreFactor(x, z) * lake.depth);
   }
   return height;
}

Flt applyStamps(const Dbl x, const Dbl z, Flt height)
{
   for(Int i = 0; i < stamps.elms(); i++) {
      Flt weight, value;
      // The value is already multiplied by its weight, so only the old height is scaled: height 40
      // under a stamp of 80 at weight 0.25 gives 30 + 20 = 50. The min keeps rounding from making
      // the old height's share negative. Later stamps blend over earlier ones, so list order
      // matters.
      if(stamps[i].sample(x, z, weight, value)) height = (1 - std::min(weight, 1.0f)) * height + value;
   }
   return height;
}

} // namespace ProcGen
} // namespace TG
