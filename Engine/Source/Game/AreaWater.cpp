/*
 * Turns the river and lake outlines gathered for one square area into drawable water meshes.
 * buildAreaWater empties the list, then handles rivers and lakes in turn: each builds a mesh with
 * its ground plane in x-y, swaps it back to y up and hands it to AddRecord, which stores a reduced
 * copy with its bounding box and render mesh. An area so ends with at most two records, the river
 * before the lake.
 */
#include "Game/ProcGenWater.h"

#include "Game/ProcGenTerrain.h"
#include "Graphics/Shader/WaterShader.h"

#include <algorithm>
#include <bit>

namespace TG {
namespace ProcGen {

namespace {

constexpr ULong KeptComponents = VERTEX_POSITION | VERTEX_UV0 | TRI_VERTICES; // what the water renderer draws from

void SwapYZ(MeshGeometry &g)               // built with the ground plane in x-y; back to y up
{
   for(Int i = 0; i < g.vtxs(); i++) { Vec &p = g.pos()[i]; const Flt y = p.y; p.y = p.z; p.z = y; }
}

void AddRecord(Memc<WaterMesh> &water, const MeshGeometry &built, Byte kind, const WaterMaterialPtr &material)
{
   WaterMesh &w = water.New();
   w.value = std::bit_cast<Int>(100.0f);
   w.flag = kind;
   w.material = material;
   w.base.copy(built, KeptComponents);
   w.base.optimizeFaces();
   w.base.exclude(~KeptComponents & COMPONENTS_ALL);
   // params takes the half sizes first, then the centre: x from 2 to 10 gives 4 and 6. A mesh
   // without vertices has no first position to start the box from, so its params are not written
   // here.
   if(w.base.vtxs()) {
      Vec lo = w.base.pos()[0], hi = lo;
      for(Int i = 1; i < w.base.vtxs(); i++) {
         const Vec &p = w.base.pos()[i];
         lo = Vec(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
         hi = Vec(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
      }
      const Flt box[6] = {(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2, (hi.x + lo.x) / 2, (hi.y + lo.y) / 2, (hi.z + lo.z) / 2};
      std::copy(box, box + 6, w.params);
   }
   w.render.create(w.base, 6);
   Water.linkShader();
}

} // namespace

void buildAreaWater(Memc<WaterMesh> &water, const Vec2i &key, const Flt areaSize, const Flt seaLevel, const WaterMaterialPtr &material)
{
   water.del();
   const Dbl minX = Dbl(key.x) * areaSize, minZ = Dbl(key.y) * areaSize, maxX = minX + areaSize, maxZ = minZ + areaSize;

   {
      Memc<RiverWaterVertex> vertices;
      Memc<Vec2i> edges;
      if(gatherRiverWater(minX, minZ, maxX, maxZ, seaLevel, vertices, edges)) {
         MeshGeometry g;
         g.create(vertices.elms(), edges.elms(), 0, 0, VERTEX_SCALAR | EDGE_VERTICES);
         for(Int i = 0; i < vertices.elms(); i++) {
            const RiverWaterVertex &v = vertices[i];
            g.pos()[i] = Vec(v.x, v.z, v.level);
            g.scalar()[i] = v.halfWidth;
         }
         for(Int i = 0; i < edges.elms(); i++) g.edgeVtx()[i] = VecI2{{edges[i].x, edges[i].y}};
         // Welding joins points of the centre lines, so it has to come before the edges are
         // widened into ribbons.
         g.weldVertices(0, 0.01f, 1.0f / 32768);
         g.edgesToRibbons();
         g.quadToTri(0.9993f);
         SwapYZ(g);
         AddRecord(water, g, WATER_RIVER, material);
      }
   }
   {
      Memc<Vec> vertices;
      Memc<Int> sizes;
      if(gatherLakeWater(minX, minZ, maxX, maxZ, seaLevel, vertices, sizes)) {
         Int edgeCount = 0;
         for(Int i = 0; i < sizes.elms(); i++) edgeCount += sizes[i];
         MeshGeometry g;
         g.create(vertices.elms(), edgeCount, 0, 0, EDGE_VERTICES | EDGE_FLAGS);
         for(Int i = 0; i < vertices.elms(); i++) g.pos()[i] = Vec(vertices[i].x, vertices[i].z, vertices[i].y);
         Int e = 0, start = 0;
         for(Int p = 0; p < sizes.elms(); p++) {
            const Int n = sizes[p];
            for(Int i = 0; i < n; i++, e++) {
               // The last edge wraps inside its own loop: with start 4 and n 3 the edges are 4-5,
               // 5-6 and 6-4. A size of 0 adds no edge, so the remainder never divides by zero.
               g.edgeVtx()[e] = VecI2{{start + i, start + (i + 1) % n}};
               g.edgeFlags()[e] = 2;
            }
            start += n;
         }
         g.triangulateEdgeLoops();
         SwapYZ(g);
         AddRecord(water, g, WATER_LAKE, material);
      }
   }
}

} // namespace ProcGen
} // namespace TG
