// The face optimiser against meshoptimizer's vertex cache optimisation on the same triangles: a
// shuffled 512 x 512 vertex grid and a shuffled icosahedron ball of 5 subdivisions, with the ACMR of
// the input, of ours and of meshoptimizer's at caches of 16 and 32; and MeshRender::create on the ball
// with the forms chosen from the data beside the full forms.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include "Mesh/MeshGeometry.h"
#include "Mesh/MeshRender.h"

#include <algorithm>
#include <random>
#include <vector>

using namespace TG;

namespace {

// Vertices and triangles in a fixed random order.
void Shuffle(MeshGeometry &g)
{
   // The seed is fixed, so repeated runs of one build shuffle alike and their ACMR figures can be
   // compared.
   std::mt19937 rng(20261227);
   std::vector<Int> vertexOrder(size_t(g.vtxs())), triOrder(size_t(g.tris()));
   for(size_t i = 0; i < vertexOrder.size(); i++) vertexOrder[i] = Int(i);
   for(size_t i = 0; i < triOrder.size(); i++) triOrder[i] = Int(i);
   std::shuffle(vertexOrder.begin(), vertexOrder.end(), rng);
   std::shuffle(triOrder.begin(), triOrder.end(), rng);
   MeshGeometry out;
   out.create(g.vtxs(), 0, g.tris(), 0, g.components() & VERTEX_ALL);
   // Vertex v moves to slot vertexOrder[v], so the array maps old index to new.
   for(Int v = 0; v < g.vtxs(); v++) g.copyVertex(v, out, vertexOrder[size_t(v)]);
   // Here triOrder[t] is the source triangle for slot t, and each corner goes through vertexOrder
   // to follow its moved vertex. Corner order within a triangle is kept, so the winding and the
   // surface stay as they were.
   for(Int t = 0; t < g.tris(); t++)
      for(Int k = 0; k < 3; k++) out.triVtx()[t].c[k] = vertexOrder[size_t(g.triVtx()[triOrder[size_t(t)]].c[k])];
   g.swap(out);
}

const MeshGeometry &Grid()
{
   static MeshGeometry grid;
   if(!grid.vtxs()) { grid.createPlane(512, 512).quadToTri(2); Shuffle(grid); }
   return grid;
}

const MeshGeometry &Ball()
{
   static MeshGeometry ball;
   if(!ball.vtxs()) {
      // The type needs its TG:: qualifier because the function Ball hides it in this scope.
      ball.createIcoBall(TG::Ball{Vec(0, 0, 0), 1}, 5);
      ball.include(VERTEX_NORMAL | VERTEX_UV0);
      for(Int v = 0; v < ball.vtxs(); v++) {
         ball.normal()[v] = ball.pos()[v];
         // Maps x and y from [-1, 1] to [0, 1]: x = -1 gives 0, x = 0 gives 0.5.
         ball.uv(0)[v] = Vec2(ball.pos()[v].x * 0.5f + 0.5f, ball.pos()[v].y * 0.5f + 0.5f);
      }
      ball.setTanBin();
      Shuffle(ball);
   }
   return ball;
}

const MeshGeometry &Mesh(Int which) { return which ? Ball() : Grid(); } // 0 the grid, 1 the ball

Dbl Acmr(const UInt *indices, Int tris, Int vtxs, UInt cache)
{
   // ACMR is vertex transforms per triangle: 3 when no vertex is reused, near 0.5 at best on a
   // large regular grid. The two zeros set no warp size and no primitive group limit.
   return meshopt_analyzeVertexCache(indices, size_t(tris) * 3, size_t(vtxs), cache, 0, 0).acmr;
}

// The input's triangle and vertex counts serve both index lists, so ordered must hold input.tris()
// * 3 indices, each below input.vtxs().
void Report(benchmark::State &state, const MeshGeometry &input, const UInt *ordered)
{
   const UInt *const in = reinterpret_cast<const UInt *>(input.triVtx());
   state.counters["triangles"] = input.tris();
   state.counters["acmr16_input"] = Acmr(in, input.tris(), input.vtxs(), 16);
   state.counters["acmr32_input"] = Acmr(in, input.tris(), input.vtxs(), 32);
   state.counters["acmr16"] = Acmr(ordered, input.tris(), input.vtxs(), 16);
   state.counters["acmr32"] = Acmr(ordered, input.tris(), input.vtxs(), 32);
   // The inverted rate gives seconds per million triangles: 522,242 triangles over 10 iterations
   // in 1 s is 5.22 million per second, shown as about 0.19.
   state.counters["time_per_Mtri"] = benchmark::Counter(input.tris() / 1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void OptimizeFacesBench(benchmark::State &state, Int which)
{
   const MeshGeometry &input = Mesh(which);
   MeshGeometry g;
   for(auto _ : state) {
      state.PauseTiming();
      // The optimiser reorders g in place, so each iteration starts from a fresh shuffled copy;
      // otherwise later ones would get faces already in order. The copy stays outside the timing.
      g.copy(input, COMPONENTS_ALL);
      state.ResumeTiming();
      g.optimizeFaces();
      benchmark::DoNotOptimize(g.triVtx());
   }
   Report(state, input, reinterpret_cast<const UInt *>(g.triVtx()));
}
BENCHMARK_CAPTURE(OptimizeFacesBench, grid, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OptimizeFacesBench, ball, 1)->Unit(benchmark::kMillisecond);

void MeshoptVertexCache(benchmark::State &state, Int which)
{
   const MeshGeometry &input = Mesh(which);
   const size_t n = size_t(input.tris()) * 3;
   std::vector<UInt> out(n);
   for(auto _ : state) {
      // The result goes to a separate array and the input stays shuffled, so no copy or pause is
      // needed here.
      meshopt_optimizeVertexCache(out.data(), reinterpret_cast<const UInt *>(input.triVtx()), n, size_t(input.vtxs()));
      benchmark::DoNotOptimize(out.data());
   }
   Report(state, input, out.data());
}
BENCHMARK_CAPTURE(MeshoptVertexCache, grid, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MeshoptVertexCache, ball, 1)->Unit(benchmark::kMillisecond);

void MeshRenderCreate(benchmark::State &state)
{
   const MeshGeometry &ball = Ball();
   const Byte wanted = Byte(state.range(0));
   // One object serves the whole loop, so iterations after the first rebuild a filled one, and the
   // counters below describe the last build.
   MeshRender r;
   for(auto _ : state) {
      r.create(ball, wanted);
      benchmark::DoNotOptimize(r.vb.vtxs());
   }
   state.counters["vertex_bytes"] = r.vb.vtxSize();
   state.counters["compression"] = r.compression;
}
BENCHMARK(MeshRenderCreate)->Arg(0)->Arg(0x21 | 0x18 | COMPRESS_NORMAL | COMPRESS_TAN_BIN)->ArgName("wanted")->Unit(benchmark::kMicrosecond);

} // namespace
