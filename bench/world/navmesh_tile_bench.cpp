// The tile build of one 32 m cell from a 73 x 73 terrain grid with the procedural parameters, against
// a plain Recast and Detour pipeline on the same triangles and configuration; the compressed
// heightfield's size and time beside.
#include "Game/NavMeshTile.h"
#include "Game/ProcGenTerrain.h"
#include "Mesh/MeshGeometry.h"
#include "Misc/Noise.h"

#include <DetourAlloc.h>
#include <DetourNavMeshBuilder.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

using namespace TG;

namespace {

// The slope limit is pi / 4 radians, the same 45 degrees that the plain pipeline passes to
// rcMarkWalkableTriangles; change both together.
const NavMeshBuildParams Params{32, 0.33f, 2.0f, 0.7f, 3.14159265f / 4, 0.75f, 0.25f};
constexpr Int N = 73;

// The navigation job's sampling: resolution 65 plus an apron of four steps on each side.
struct Terrain {
   MeshGeometry geo;
   Vec2i        key{0, 0};
   Terrain() {
      // the first area along x whose terrain is mostly walkable, so the build runs every stage
      for(Int k = 0; k < 256; k++) { key = Vec2i(k, 0); sample(); if(walkable()) break; }
   }
   void sample() {
      const PerlinNoise noise{1234};
      const Dbl step = 32.0 / 64;
      geo.create(N * N, 0, 2 * (N - 1) * (N - 1), 0, 0);
      for(Int r = 0; r < N; r++) for(Int c = 0; c < N; c++) {
         // Columns 4 to 68 span the cell itself. With a step of 0.5, column 0 lies 2 units before
         // its edge and column 72 lies 2 units past the far one.
         const Dbl x = key.x * 32.0 + (c - 4) * step, z = key.y * 32.0 + (r - 4) * step;
         geo.pos()[r * N + c] = Vec(Flt(x), ProcGen::terrainHeight(noise, x, z), Flt(z));
      }
      Int t = 0;
      for(Int r = 0; r + 1 < N; r++) for(Int c = 0; c + 1 < N; c++) {
         const Int v = r * N + c;
         // Both triangles are wound so that their normals point up (+y). Recast judges slope by
         // the normal's y, so the reverse winding would leave no triangle walkable.
         geo.triVtx()[t++] = VecI3{{v, v + N, v + 1}};
         geo.triVtx()[t++] = VecI3{{v + 1, v + N, v + N + 1}};
      }
   }
   Bool walkable()const {
      Box box; box.from(geo.pos(), geo.vtxs());
      // A cheap flatness test: less than 12 units of height difference over a grid 36 units wide.
      // It bounds the overall range, not each slope.
      return box.max.y - box.min.y < 12;
   }
};

// Built on first use, before the timing loops, and shared, so the benchmarks work on the same
// triangles.
const Terrain &Grid() { static const Terrain t; return t; }

void BM_EngineTileBuild(benchmark::State &state)
{
   const Terrain &t = Grid();
   NavMeshCell cell;
   for(auto _ : state) {
      if(!RecastTile::buildFromGeometry(cell, t.geo, t.key, Params)) state.SkipWithError("build failed");
      benchmark::DoNotOptimize(cell.tileData.data());
   }
   state.counters["tile_bytes"] = cell.tileData.elms();
   state.counters["spans"] = cell.chf.spanCount;
   Box box; box.from(t.geo.pos(), t.geo.vtxs());
   // The height range and key record which terrain was chosen, so that runs can be compared.
   state.counters["y_min"] = box.min.y;
   state.counters["y_max"] = box.max.y;
   state.counters["key_x"] = t.key.x;
}

void BM_PlainRecastDetour(benchmark::State &state)
{
   const Terrain &t = Grid();
   const MeshGeometry &g = t.geo;
   // 43 whole cells span the 32 units exactly, which makes a cell about 0.744 wide.
   const Int cells = 43;
   const Flt cs = 32.0f / cells;
   const rcConfig cfg = makeRecastConfig(cs, Params.cellHeight, Params.agentRadius, Params.agentHeight, Params.agentMaxClimb);
   Box box; box.from(g.pos(), g.vtxs());
   // The border is added on both sides, and the bounds below grow by the same number of cells, so
   // width and bounds keep agreeing on the cell size.
   const Int size = cells + 2 * cfg.borderSize;
   const Flt ox = t.key.x * 32.0f, oz = t.key.y * 32.0f;
   const Flt bmin[3] = {ox - cfg.borderSize * cs, box.min.y, oz - cfg.borderSize * cs};
   const Flt bmax[3] = {ox + 32 + cfg.borderSize * cs, box.max.y, oz + 32 + cfg.borderSize * cs};
   Mems<Byte> areas; areas.setNum(g.tris());
   Int bytes = 0;
   for(auto _ : state) {
      rcContext ctx(false);
      // Needed in each iteration: rcMarkWalkableTriangles sets the walkable entries and leaves the
      // others as they were.
      std::memset(areas.data(), 0, size_t(areas.elms()));
      rcMarkWalkableTriangles(&ctx, 45.0f, &g.pos()[0].x, g.vtxs(), &g.triVtx()[0].c[0], g.tris(), areas.data());
      rcHeightfield *hf = rcAllocHeightfield();
      rcCreateHeightfield(&ctx, *hf, size, size, bmin, bmax, cs, cfg.ch);
      rcRasterizeTriangles(&ctx, &g.pos()[0].x, g.vtxs(), &g.triVtx()[0].c[0], areas.data(), g.tris(), *hf, cfg.walkableClimb);
      // This filter goes before the ledge filter, because it can make spans walkable again and
      // would undo the ledge filter's work.
      rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *hf);
      rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf);
      rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *hf);
      rcCompactHeightfield *chf = rcAllocCompactHeightfield();
      rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *hf, *chf);
      // Erosion pulls the walkable area back from obstacles by the agent's radius, so it has to
      // precede the regions. rcBuildRegions in turn needs the distance field built just before it.
      rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf);
      rcBuildDistanceField(&ctx, *chf);
      rcBuildRegions(&ctx, *chf, cfg.borderSize, 64, 400);
      rcContourSet *cset = rcAllocContourSet();
      rcBuildContours(&ctx, *chf, 1.3f, cfg.maxEdgeLen, *cset, RC_CONTOUR_TESS_WALL_EDGES);
      rcPolyMesh *pm = rcAllocPolyMesh();
      rcBuildPolyMesh(&ctx, *cset, 6, *pm);
      for(Int i = 0; i < pm->npolys; i++) pm->flags[i] = pm->areas[i] == 1 ? 1 : 0;
      // Zeroing marks the inputs not filled in here, such as the detail mesh and off-mesh
      // connections, as absent.
      dtNavMeshCreateParams p; std::memset(&p, 0, sizeof(p));
      p.verts = pm->verts; p.vertCount = pm->nverts; p.polys = pm->polys; p.polyFlags = pm->flags; p.polyAreas = pm->areas;
      p.polyCount = pm->npolys; p.nvp = pm->nvp; rcVcopy(p.bmin, pm->bmin); rcVcopy(p.bmax, pm->bmax);
      p.walkableHeight = Params.agentHeight; p.walkableRadius = Params.agentRadius; p.walkableClimb = Params.agentMaxClimb;
      p.cs = cs; p.ch = cfg.ch; p.buildBvTree = true;
      unsigned char *data = nullptr; int n = 0;
      // A mesh without polygons gives no tile, and bytes then keeps its value. Detour allocated
      // the data, so dtFree must release it.
      if(pm->npolys && dtCreateNavMeshData(&p, &data, &n)) { bytes = n; dtFree(data); }
      // Every Recast object is made and freed inside the iteration, so allocation is part of the
      // measured time.
      rcFreePolyMesh(pm); rcFreeContourSet(cset); rcFreeCompactHeightfield(chf); rcFreeHeightField(hf);
   }
   state.counters["tile_bytes"] = bytes;
}

void BM_CompressHeightfield(benchmark::State &state)
{
   NavMeshCell cell;
   // The heightfield is built once, outside the loop, so the loop times compression alone.
   RecastTile::buildFromGeometry(cell, Grid().geo, Grid().key, Params);
   Mems<Byte> out;
   for(auto _ : state) { SetChfCompressed(cell.chf, out); benchmark::DoNotOptimize(out.data()); }
   state.counters["compressed_bytes"] = out.elms();
   state.counters["spans"] = cell.chf.spanCount;
}

} // namespace

BENCHMARK(BM_EngineTileBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRecastDetour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressHeightfield)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
