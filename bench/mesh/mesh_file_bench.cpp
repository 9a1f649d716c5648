// Mesh::load from a memory File of a one-part mesh of a 512 x 512 grid (positions, normals, UV0 and
// triangles in the geometry section, then the MeshRender section with its buffers, headless with CPU
// copies) against reading the same bytes as raw blocks into pre-sized arrays, the least a reader can
// do; and the packed index arrays' widening from 8 and 16 bits beside.
#include <benchmark/benchmark.h>

#include "File/File.h"
#include "Graphics/Gpu/VertexBuffer.h"
#include "Mesh/Mesh.h"
#include "MeshFileFixtures.h"

#include <vector>

namespace {

using namespace TG;
namespace mf = MeshFixtures;

constexpr int Cells = 512;

struct GridFile {
   mf::Bytes body;
   std::vector<Long> blocks;                       // the array sizes the reader fills, in file order

   GridFile()
   {
      const mf::Render render = mf::Grid(Cells);
      const std::uint32_t vtxs = std::uint32_t(render.vtxs()), tris = std::uint32_t(render.indices.size() / 3);
      mf::Geometry g;
      g.version = 5;
      g.mask = VERTEX_POSITION | VERTEX_NORMAL | VERTEX_UV0 | TRI_VERTICES;
      g.vtxs = vtxs;
      g.tris = tris;
      mf::Writer w;
      w.raw(render.positions.data(), render.positions.size() * 4);
      for(std::uint32_t v = 0; v < vtxs; v++) w.f32(0).f32(0).f32(1);
      for(std::uint32_t v = 0; v < vtxs; v++) w.f32(render.positions[v * 3]).f32(render.positions[v * 3 + 1]);
      w.bytes(mf::Indexes(24, render.indices));
      g.arrays = w.b;
      mf::Body b;
      mf::Part p;
      p.geometry = mf::GeometrySection(g);
      p.render = mf::Section(13, render);
      b.levels.push_back({0, 0, {p}});
      body = mf::BodyBytes(b);
      blocks = {Long(vtxs) * 12, Long(vtxs) * 12, Long(vtxs) * 8, Long(tris) * 9, Long(render.vertices.size()), Long(render.indexBytes().size())};
   }
};

const GridFile &Shared()
{
   static const GridFile file;
   return file;
}

void MeshFileLoad(benchmark::State &state)
{
   HeadlessBufferDataSwitch = 1;
   const GridFile &g = Shared();
   Mesh m;
   for(auto _ : state) {
      File f(g.body.data(), Long(g.body.size()));
      benchmark::DoNotOptimize(m.load(f, nullptr));
   }
   state.SetBytesProcessed(Long(state.iterations()) * Long(g.body.size()));
}
BENCHMARK(MeshFileLoad)->Unit(benchmark::kMillisecond);

void RawBlocksReference(benchmark::State &state)
{
   const GridFile &g = Shared();
   std::vector<std::vector<Byte>> arrays;
   for(const Long n : g.blocks) arrays.emplace_back(size_t(n));
   for(auto _ : state) {
      File f(g.body.data(), Long(g.body.size()));
      for(auto &a : arrays) benchmark::DoNotOptimize(f.get(a.data(), Int(a.size())));
   }
   Long total = 0;
   for(const Long n : g.blocks) total += n;
   state.SetBytesProcessed(Long(state.iterations()) * total);
}
BENCHMARK(RawBlocksReference)->Unit(benchmark::kMillisecond);

void IndexWidening(benchmark::State &state)
{
   const int width = int(state.range(0));
   const Long count = 3 * 1000000;
   std::vector<std::uint32_t> indices(static_cast<size_t>(count));
   for(Long i = 0; i < count; i++) indices[size_t(i)] = std::uint32_t(i % (width == 8 ? 256 : 65536));
   const mf::Bytes packed = mf::Indexes(width, indices);
   std::vector<Int> dest(static_cast<size_t>(count));
   for(auto _ : state) {
      File f(packed.data(), Long(packed.size()));
      benchmark::DoNotOptimize(LoadIndexes(f, dest.data(), count));
   }
   state.SetBytesProcessed(Long(state.iterations()) * Long(packed.size()));
}
BENCHMARK(IndexWidening)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

} // namespace
