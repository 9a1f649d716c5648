// Simplification at intensity 0.75 on a 512 x 512 noisy height grid (positions and normals) and on an
// icosahedron ball of 6 subdivisions, against meshoptimizer's simplifier asked for the same index count
// with no error bound on either side; beside them the grid run with texture coordinates, colours and
// the attribute cost weights. Counters: result triangles and the largest sampled distance of the
// result to the input surface (vertices and face centres; the grid measured vertically against its
// height field, the ball radially against the unit sphere, which the 6-subdivision input lies within
// 0.0003 of).
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include "Mesh/MeshSimplify.h"

#include <cmath>
#include <vector>

using namespace TG;

namespace {

constexpr Int GridSize = 512;

Flt Height(Int x, Int y)
{
   const UInt h = UInt(x) * 73856093u ^ UInt(y) * 19349663u;
   return 0.05f * std::sin(x * 0.05f) * std::cos(y * 0.04f) + Flt(h % 1000) * 0.000002f;
}

void NoisyGrid(MeshGeometry &g, ULong extra)
{
   g.createPlane(GridSize, GridSize).quadToTri(2);
   g.include(VERTEX_NORMAL | extra);
   for(Int y = 0; y < GridSize; y++)
      for(Int x = 0; x < GridSize; x++) {
         const Int i = y * GridSize + x;
         g.pos()[i].z = Height(x, y);
         if(g.uv(0)) g.uv(0)[i] = Vec2(g.pos()[i].x, g.pos()[i].y);
         if(g.color()) g.color()[i] = Color{Byte(x / 2), Byte(y / 2), 128, 255};
      }
   g.setNormals();
}

void Ico(MeshGeometry &g)
{
   g.createIcoBall(Ball{Vec(0, 0, 0), 1}, 6);
   g.include(VERTEX_NORMAL);
   for(Int i = 0; i < g.vtxs(); i++) { g.normal()[i] = g.pos()[i]; g.normal()[i].normalize(); }
}

// The input surface's height under (x, y) in the unit square, on the grid's own triangles.
Flt GridHeightAt(const Vec &p)
{
   const Flt fx = std::fmin(std::fmax(p.x, 0.f), 1.f) * (GridSize - 1), fy = std::fmin(std::fmax(p.y, 0.f), 1.f) * (GridSize - 1);
   const Int x = std::min(Int(fx), GridSize - 2), y = std::min(Int(fy), GridSize - 2);
   const Flt u = fx - x, v = fy - y;
   // Bilinear over the cell: within the noise amplitude of the two triangles the cell is split into.
   return (1 - u) * (1 - v) * Height(x, y) + u * (1 - v) * Height(x + 1, y) + u * v * Height(x + 1, y + 1) + (1 - u) * v * Height(x, y + 1);
}

template<typename D> Flt LargestDistance(const Vec *pos, const UInt *idx, size_t indices, D distance)
{
   Flt worst = 0;
   for(size_t i = 0; i + 2 < indices; i += 3) {
      const Vec &a = pos[idx[i]], &b = pos[idx[i + 1]], &c = pos[idx[i + 2]];
      const Vec m = (a + b + c) / 3.0f;
      worst = std::fmax(worst, std::fmax(std::fmax(distance(a), distance(b)), std::fmax(distance(c), distance(m))));
   }
   return worst;
}

Flt GridDistance(const Vec &p) { return std::fabs(p.z - GridHeightAt(p)); }
Flt BallDistance(const Vec &p) { return std::fabs(p.length() - 1); }

void Indices(const MeshGeometry &g, std::vector<UInt> &out)
{
   out.resize(size_t(g.tris()) * 3);
   for(Int t = 0; t < g.tris(); t++) for(Int k = 0; k < 3; k++) out[size_t(t) * 3 + k] = UInt(g.triVtx()[t].c[k]);
}

template<typename Make, typename D> void Ours(benchmark::State &state, Make make, D distance, Bool attributes)
{
   MeshGeometry source;
   make(source);
   SimplifySettings s;
   s.intensity = 0.75f;
   s.maxError = 1000;
   if(attributes) { s.uvErrorWeight = 1; s.normalErrorWeight = 1; }
   MeshGeometry g;
   for(auto _ : state) {
      state.PauseTiming();
      g.copy(source, COMPONENTS_ALL);
      state.ResumeTiming();
      g.simplify(s);
   }
   std::vector<UInt> idx;
   Indices(g, idx);
   state.counters["triangles"] = g.tris();
   state.counters["distance"] = LargestDistance(g.pos(), idx.data(), idx.size(), distance);
}

template<typename Make, typename D> void Meshopt(benchmark::State &state, Make make, D distance)
{
   MeshGeometry source;
   make(source);
   std::vector<UInt> idx, out;
   Indices(source, idx);
   out.resize(idx.size());
   const size_t target = idx.size() - size_t(Dbl(source.tris()) * 0.75 + 0.5) * 3;
   size_t n = 0;
   for(auto _ : state)
      n = meshopt_simplify(out.data(), idx.data(), idx.size(), &source.pos()[0].x, size_t(source.vtxs()), sizeof(Vec), target, 1.0f, 0, nullptr);
   state.counters["triangles"] = Dbl(n / 3);
   state.counters["distance"] = LargestDistance(source.pos(), out.data(), n, distance);
}

void SimplifyGrid(benchmark::State &state)            { Ours(state, [](MeshGeometry &g) { NoisyGrid(g, 0); }, GridDistance, false); }
void MeshoptSimplifyGrid(benchmark::State &state)     { Meshopt(state, [](MeshGeometry &g) { NoisyGrid(g, 0); }, GridDistance); }
void SimplifyBall(benchmark::State &state)            { Ours(state, Ico, BallDistance, false); }
void MeshoptSimplifyBall(benchmark::State &state)     { Meshopt(state, Ico, BallDistance); }
void SimplifyGridAttributes(benchmark::State &state)  { Ours(state, [](MeshGeometry &g) { NoisyGrid(g, VERTEX_UV0 | VERTEX_COLOR); }, GridDistance, true); }

} // namespace

BENCHMARK(SimplifyGrid)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(MeshoptSimplifyGrid)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(SimplifyBall)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(MeshoptSimplifyBall)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(SimplifyGridAttributes)->Unit(benchmark::kMillisecond)->Iterations(1);
