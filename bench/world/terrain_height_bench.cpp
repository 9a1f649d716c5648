// The terrain height per sample: without a world description (ten octaves: six of detail, two and
// two of the class weights) and with a world map, a 1000-segment river network and a 1000-segment
// road network, beside stb_perlin's six-octave fbm on the same points; and one 65 x 65 area.
#include "Game/ProcGenTerrain.h"
#include "Misc/Noise.h"

#include <benchmark/benchmark.h>
#include <stb/stb_perlin.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace TG;

// Each height benchmark except the area one makes this many calls per iteration, and its item
// count is scaled to match.
constexpr Int    Points   = 4096;
constexpr Dbl    Extent   = 3000;          // samples and networks lie in [-Extent, Extent]^2
constexpr Dbl    CellSize = 128;
constexpr Int    GridCells = 64;           // covering [-4096, 4096)

struct Scene {
   WorldMap            map;
   RiverNetwork        rivers;
   RoadNetwork         roads;
   std::vector<Dbl>    xs, zs;
   const PerlinNoise   noise{1234};

   Scene()
   {
      // A fixed seed makes points, rivers and roads the same in each run. The draws share one
      // generator, so adding or reordering any of them changes all that follow.
      std::mt19937 rng(42);
      std::uniform_real_distribution<Dbl> pos(-Extent, Extent);
      for(Int i = 0; i < Points; i++) { xs.push_back(pos(rng)); zs.push_back(pos(rng)); }

      const Int res = 513;                 // smooth rolling base heights over a 16384-unit world
      map.heights.mustCreateMemory(res, res, IMAGE_F32);
      // Heights swing between -20 and 100, so with the sea level of 20 some ground lies under
      // water. The pitch is in bytes, hence the cast after the row offset.
      for(Int y = 0; y < res; y++)
         for(Int x = 0; x < res; x++)
            reinterpret_cast<Flt *>(map.heights.lockData + y * map.heights.pitch)[x] = 40 + 60 * std::sin(x * 0.05f) * std::cos(y * 0.04f);
      map.size = 16384;
      map.seaLevel = 20;
      map.detailAmplitude = 30;

      rivers.cellSize = roads.cellSize = CellSize;
      // The grid's origin is counted in cells: -32 * 128 = -4096. listIn adds the same 32 to turn
      // a cell coordinate into a column or row.
      rivers.ox = rivers.oz = roads.ox = roads.oz = -GridCells / 2;
      rivers.w = rivers.h = roads.w = roads.h = GridCells;
      std::vector<std::vector<Int>> riverCells(GridCells * GridCells), roadCells(GridCells * GridCells);
      // Adds a segment to every grid cell its bounding box touches, widened by reach. From x = 100
      // to 140 with reach 37 the box spans 63 to 177, which gives columns 32 and 33. floor matters
      // left of zero: -5 / 128 must give -1, column 31, where truncation would give column 32.
      auto listIn = [](std::vector<std::vector<Int>> &cells, Int index, Flt ax, Flt az, Flt bx, Flt bz, Flt reach) {
         const Int c0 = Int(std::floor((std::min(ax, bx) - reach) / CellSize)) + GridCells / 2, c1 = Int(std::floor((std::max(ax, bx) + reach) / CellSize)) + GridCells / 2;
         const Int r0 = Int(std::floor((std::min(az, bz) - reach) / CellSize)) + GridCells / 2, r1 = Int(std::floor((std::max(az, bz) + reach) / CellSize)) + GridCells / 2;
         for(Int r = std::max(r0, 0); r <= std::min(r1, GridCells - 1); r++)
            for(Int c = std::max(c0, 0); c <= std::min(c1, GridCells - 1); c++) cells[c + r * GridCells].push_back(index);
      };
      // Meandering chains of 40-unit segments, ten rivers and ten roads of 100 segments each.
      std::uniform_real_distribution<Flt> turn(-0.5f, 0.5f);
      for(Int chain = 0; chain < 10; chain++) {
         Flt x = Flt(pos(rng)), z = Flt(pos(rng)), heading = Flt(chain), level = 120;
         for(Int i = 0; i < 100; i++) {
            heading += turn(rng);
            // A chain that meets the edge is held there, so a segment can be shorter than 40
            // units, even of zero length in a corner.
            const Flt nx = std::clamp(x + 40 * std::cos(heading), -Flt(Extent), Flt(Extent)), nz = std::clamp(z + 40 * std::sin(heading), -Flt(Extent), Flt(Extent));
            const Int s = rivers.segments.elms();
            rivers.segments.add(RiverSegment{x, z, nx, nz, 6, 7, level, level - 0.8f});
            rivers.bankWidths.add(30);
            // Segments, bank widths and bounds are parallel arrays under one index. The margin 37
            // is the 30 of the bank plus 7, and listIn gets the same value, so the cell lists
            // agree with the bounds.
            rivers.boundsMin.add(Vec2(std::min(x, nx) - 37, std::min(z, nz) - 37));
            rivers.boundsMax.add(Vec2(std::max(x, nx) + 37, std::max(z, nz) + 37));
            listIn(riverCells, s, x, z, nx, nz, 37);
            // The next segment starts where this one ends, in position and level; over 100
            // segments the level falls from 120 to 40.
            x = nx; z = nz; level -= 0.8f;
         }
      }
      for(Int chain = 0; chain < 10; chain++) {
         Flt x = Flt(pos(rng)), z = Flt(pos(rng)), heading = Flt(chain) * 0.7f;
         for(Int i = 0; i < 100; i++) {
            heading += turn(rng);
            const Flt nx = std::clamp(x + 40 * std::cos(heading), -Flt(Extent), Flt(Extent)), nz = std::clamp(z + 40 * std::sin(heading), -Flt(Extent), Flt(Extent));
            // The count is read before the add, so it is the index the new segment is about to
            // get.
            listIn(roadCells, roads.segments.elms(), x, z, nx, nz, 0);
            roads.segments.add(RoadSegment{x, z, nx, nz, 3, 3});
            x = nx; z = nz;
         }
      }
      for(const std::vector<Int> &cell : riverCells) {
         Memc<Int> &list = rivers.cellLists.New();
         for(const Int s : cell) list.add(s);
      }
      // Roads use one flat index array: cell i owns the entries from offsets[i] up to, but not
      // including, offsets[i + 1]. Cells with 2, 0 and 3 roads give the offsets 0, 2, 2, 5.
      for(const std::vector<Int> &cell : roadCells) {
         roads.offsets.add(roads.indices.elms());
         for(const Int s : cell) roads.indices.add(s);
      }
      // The closing offset gives the last cell its end, which makes 64 * 64 + 1 = 4097 offsets.
      roads.offsets.add(roads.indices.elms());
   }
   // Points the generator's globals at this scene or clears them. The state is shared by the whole
   // process, so each terrain benchmark sets it before its loop, and those that switch it on
   // switch it off again.
   void describe(Bool on)
   {
      ProcGen::worldMap = on ? &map : nullptr;
      ProcGen::rivers   = on ? &rivers : nullptr;
      ProcGen::roads    = on ? &roads : nullptr;
      ProcGen::roadWidthScale = on ? 1.0f : 0.0f;
   }
};

// A static scene outlives the benchmarks, which keeps the global pointers into it valid while they
// run.
Scene &TheScene() { static Scene s; return s; }

void BM_StbFbm6(benchmark::State &state)
{
   const Scene &s = TheScene();
   for(auto _ : state)
      for(Int i = 0; i < Points; i++)
         benchmark::DoNotOptimize(stb_perlin_fbm_noise3(Flt(s.xs[i] / 2048), Flt(s.zs[i] / 2048), 0, 2.0f, 0.5f, 6));
   state.SetItemsProcessed(state.iterations() * Points);
}
BENCHMARK(BM_StbFbm6);

void BM_TerrainHeightNoDescription(benchmark::State &state)
{
   Scene &s = TheScene();
   s.describe(false);
   for(auto _ : state)
      for(Int i = 0; i < Points; i++) benchmark::DoNotOptimize(ProcGen::terrainHeight(s.noise, s.xs[i], s.zs[i]));
   state.SetItemsProcessed(state.iterations() * Points);
}
BENCHMARK(BM_TerrainHeightNoDescription);

void BM_TerrainHeightWithNetworks(benchmark::State &state)
{
   Scene &s = TheScene();
   s.describe(true);
   for(auto _ : state)
      for(Int i = 0; i < Points; i++) benchmark::DoNotOptimize(ProcGen::terrainHeight(s.noise, s.xs[i], s.zs[i]));
   state.SetItemsProcessed(state.iterations() * Points);
   s.describe(false);
}
BENCHMARK(BM_TerrainHeightWithNetworks);

void BM_Area65WithNetworks(benchmark::State &state) // one resolution-65 area of 64 units where rivers and roads cross
{
   Scene &s = TheScene();
   s.describe(true);
   // Segment 500 is the first of the sixth river. Starting 32 units before its first point centres
   // the 64-unit area on it, so the samples are sure to meet a river.
   const Dbl ox = s.rivers.segments[500].x0 - 32, oz = s.rivers.segments[500].z0 - 32;
   for(auto _ : state)
      for(Int z = 0; z < 65; z++)
         for(Int x = 0; x < 65; x++) benchmark::DoNotOptimize(ProcGen::terrainHeight(s.noise, ox + x, oz + z));
   // Samples 0 to 64 on both axes include both edges: 4225 heights per iteration.
   state.SetItemsProcessed(state.iterations() * 65 * 65);
   s.describe(false);
}
BENCHMARK(BM_Area65WithNetworks)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
