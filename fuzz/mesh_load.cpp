// Mesh files over any bytes, as the loader by name dispatches them, without a device and with the
// headless CPU copy on: "MSHG" groups, "MSHB" geometry, "MSHL" levels, anything else as a "MESH"
// body. A refusal is an answer; a crash or a sanitizer report is a finding. A group or mesh that
// loads must save, load again and save to the same bytes.
#include "File/Caches.h"
#include "File/File.h"
#include "Graphics/Gpu/VertexBuffer.h"
#include "Mesh/Mesh.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace TG;

namespace {

std::vector<Byte> Saved(const MeshGroup &g)
{
   File f;
   f.writeMemBlocks(4096);
   if(!g.save(f)) std::abort();
   std::vector<Byte> out(size_t(f.size()));
   f.setPos(0);
   if(!out.empty() && !f.get(out.data(), Int(out.size()))) std::abort();
   return out;
}

void RoundTrip(const MeshGroup &g)
{
   const std::vector<Byte> first = Saved(g);
   MeshGroup again;
   File f(first.data(), Long(first.size()));
   if(!again.load(f) || again.meshes.elms() != g.meshes.elms()) std::abort();
   if(Saved(again) != first) std::abort();
}

Bool EmptyMesh(const Mesh &m) { return !m.parts.elms() && !m.lods.elms() && !m.boneMap.elms() && !m.variationTable.elms(); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   HeadlessBufferDataSwitch = 1;
   MeshletRejectReports = MeshletMismatchReports = 9; // past the limit: the log stays quiet
   char magic[4] = {};
   if(size >= 4) std::memcpy(magic, data, 4);
   File f(data + (size >= 4 ? 4 : 0), Long(size >= 4 ? size - 4 : 0));
   if(!std::memcmp(magic, "MSHG", 4)) {
      MeshGroup g;
      if(g.loadData(f, nullptr)) RoundTrip(g);
      else if(g.meshes.elms()) std::abort();
   } else if(!std::memcmp(magic, "MSHB", 4)) {
      MeshGeometry g;
      if(!g.load(f) && g.components()) std::abort();
   } else if(!std::memcmp(magic, "MSHL", 4)) {
      MeshLod l;
      if(!l.load(f, nullptr, 0) && l.parts.elms()) std::abort();
   } else {
      MeshGroup g;
      g.meshes.setNum(1);
      if(g.meshes[0].load(f, nullptr)) RoundTrip(g);
      else if(!EmptyMesh(g.meshes[0])) std::abort();
   }
   // Ids that name no file leave dummy elements behind: dropped so a long run stays small.
   SkeletonCache.del();
   EnumCache.del();
   Materials.del();
   return 0;
}
