// The meshlet payload's validation against meshoptimizer's bounds alone over the same meshlets,
// and the MeshRender section's load, on a 1024 x 1024 grid (2 M triangles) cut into meshlets of
// 64 vertices and 124 triangles, headless with CPU copies.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include "File/File.h"
#include "Graphics/Gpu/VertexBuffer.h"
#include "Mesh/MeshRender.h"
#include "MeshFixtures.h"

namespace {

using namespace TG;
namespace mf = MeshFixtures;

struct Grid {
   mf::Render  render = mf::Grid(1024);
   mf::Payload payload = mf::Build(render, 1, false);
   mf::Bytes   section = mf::Section(13, render, &payload);
};

const Grid &Shared()
{
   static const Grid grid;
   return grid;
}

void MeshletValidate(benchmark::State &state)
{
   HeadlessBufferDataSwitch = 1;
   const Grid &g = Shared();
   MeshRender r;
   File f(g.section.data(), Long(g.section.size()));
   if(!r.load(f) || !r.hasMeshlets()) { state.SkipWithError("the payload did not load"); return; }
   for(auto _ : state) {
      r.generation++;                              // a new generation: checked again
      benchmark::DoNotOptimize(r.validateMeshlets());
   }
   state.counters["meshlets"] = r.meshlets.elms();
}
BENCHMARK(MeshletValidate)->Unit(benchmark::kMillisecond);

void MeshoptMeshletBounds(benchmark::State &state)
{
   const Grid &g = Shared();
   const mf::Payload &p = g.payload;
   for(auto _ : state) {
      float sum = 0;
      for(const mf::Meshlet &m : p.meshlets)
         sum += meshopt_computeMeshletBounds(&p.vertices[m.vertexOffset], &p.triangles[m.triangleOffset], m.triangleCount,
                                             g.render.positions.data(), size_t(g.render.vtxs()), 12).radius;
      benchmark::DoNotOptimize(sum);
   }
}
BENCHMARK(MeshoptMeshletBounds)->Unit(benchmark::kMillisecond);

void MeshRenderLoad(benchmark::State &state)
{
   HeadlessBufferDataSwitch = 1;
   const Grid &g = Shared();
   MeshRender r;
   for(auto _ : state) {
      File f(g.section.data(), Long(g.section.size()));
      benchmark::DoNotOptimize(r.load(f));
   }
   state.SetBytesProcessed(Long(state.iterations()) * Long(g.section.size()));
}
BENCHMARK(MeshRenderLoad)->Unit(benchmark::kMillisecond);

} // namespace
