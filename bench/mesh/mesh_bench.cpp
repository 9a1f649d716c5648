// Welding a one-million-vertex triangle soup of a sphere (positions only, tolerance 0) against
// meshoptimizer's exact-duplicate remap on the same positions, and the representative search and
// tangent frames on the welded mesh beside them.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include "Mesh/MeshGeometry.h"

#include <cmath>
#include <vector>

using namespace TG;

namespace {

constexpr Int Subdivisions = 128;                  // 20 * 129^2 triangles: 998,460 soup vertices

// The triangles of a welded icosahedron ball, each with three vertices of its own.
const MeshGeometry &Soup()
{
   static MeshGeometry soup;
   if(soup.vtxs()) return soup;
   MeshGeometry ball;
   ball.createIcoBall(Ball{Vec(0, 0, 0), 1}, Subdivisions);
   soup.create(ball.tris() * 3, 0, ball.tris(), 0, 0);
   for(Int t = 0; t < ball.tris(); t++)
      for(Int k = 0; k < 3; k++) {
         // Triangle t owns vertices 3t to 3t + 2, so triangle 10 has 30, 31 and 32. Shared corners
         // are exact copies of one position, which lets a weld of tolerance 0 join them again.
         soup.pos()[t * 3 + k] = ball.pos()[ball.triVtx()[t].c[k]];
         soup.triVtx()[t].c[k] = t * 3 + k;
      }
   return soup;
}

// Gives MeshoptRemap the count to check against, from a weld on a private copy, as the shared soup
// must stay unwelded. A closed surface of 332,820 triangles has 332,820 / 2 + 2 = 166,412
// vertices.
Int WeldedCount()
{
   MeshGeometry g;
   g.copy(Soup(), COMPONENTS_ALL);
   g.weldVertices(VERTEX_POSITION, 0, -1);
   return g.vtxs();
}

// The welded ball with outward normals and a longitude-latitude mapping.
void ShadedBall(MeshGeometry &g)
{
   g.copy(Soup(), COMPONENTS_ALL);
   g.weldVertices(VERTEX_POSITION, 0, -1);
   g.include(VERTEX_NORMAL | VERTEX_UV0);
   for(Int v = 0; v < g.vtxs(); v++) {
      const Vec &p = g.pos()[v];
      g.normal()[v] = p;
      // The factors are 1/(2 pi) and 1/pi, so both coordinates span 0 to 1: (1, 0, 0) maps to
      // (0.5, 0.5). The clamp matters because rounding can leave p.y just beyond 1 or -1, where
      // acos returns NaN.
      g.uv(0)[v] = Vec2(std::atan2(p.z, p.x) * 0.15915494f + 0.5f, std::acos(std::fmax(-1.f, std::fmin(1.f, p.y))) * 0.31830989f);
   }
}

void WeldVertices(benchmark::State &state)
{
   const MeshGeometry &soup = Soup();
   Int welded = 0;
   for(auto _ : state) {
      state.PauseTiming();
      MeshGeometry g;
      g.copy(soup, COMPONENTS_ALL);
      state.ResumeTiming();
      g.weldVertices(VERTEX_POSITION, 0, -1);
      welded = g.vtxs();
      benchmark::DoNotOptimize(g.pos());
      state.PauseTiming();
      // Freed by hand while the clock is stopped; left to the destructor, the release would be
      // timed at the end of the scope.
      g.del();
      state.ResumeTiming();
   }
   state.counters["vertices"] = soup.vtxs();
   state.counters["welded"] = welded;
}
BENCHMARK(WeldVertices)->Unit(benchmark::kMillisecond);

void MeshoptRemap(benchmark::State &state)
{
   const MeshGeometry &soup = Soup();
   const size_t n = size_t(soup.vtxs());
   std::vector<unsigned> remap(n);
   std::vector<Vec> out(n);
   size_t unique = 0;
   for(auto _ : state) {
      // A null index pointer means an unindexed soup, so n is both the index and the vertex count.
      // Vertices match only when their bytes are equal.
      unique = meshopt_generateVertexRemap(remap.data(), nullptr, n, soup.pos(), n, sizeof(Vec));
      meshopt_remapVertexBuffer(out.data(), soup.pos(), n, sizeof(Vec), remap.data());
      benchmark::DoNotOptimize(out.data());
   }
   // The timings compare only if both sides merge the same vertices, so a differing count marks
   // the run as an error. The extra weld runs after the timed loop.
   if(Int(unique) != WeldedCount()) state.SkipWithError("the weld and the remap disagree on the vertex count");
   state.counters["vertices"] = Dbl(n);
   state.counters["welded"] = Dbl(unique);
}
BENCHMARK(MeshoptRemap)->Unit(benchmark::kMillisecond);

void SetRepresentatives(benchmark::State &state)
{
   MeshGeometry g;
   ShadedBall(g);
   for(auto _ : state) {
      g.setRepresentatives(VERTEX_POSITION | VERTEX_NORMAL | VERTEX_UV0, 0.000030517578f, 0, false);
      benchmark::DoNotOptimize(g.representative());
   }
   state.counters["vertices"] = g.vtxs();
}
BENCHMARK(SetRepresentatives)->Unit(benchmark::kMillisecond);

void SetTanBin(benchmark::State &state)
{
   MeshGeometry g;
   ShadedBall(g);
   for(auto _ : state) {
      // Tangent frames follow from the normals and UVs that ShadedBall adds, which the bare soup
      // lacks.
      g.setTanBin();
      benchmark::DoNotOptimize(g.tangent());
   }
   state.counters["vertices"] = g.vtxs();
}
BENCHMARK(SetTanBin)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
