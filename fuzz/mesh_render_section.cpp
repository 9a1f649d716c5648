// The MeshRender section over any bytes, as the mesh reader hands it over, without a device and
// with the headless CPU copy on. A refusal is an answer; a crash or a sanitizer report is a
// finding. A section that loads must save, load again and save to the same bytes.
#include "File/File.h"
#include "Graphics/Gpu/VertexBuffer.h"
#include "Mesh/MeshRender.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace TG;

namespace {

std::vector<Byte> Saved(const MeshRender &r)
{
   File f;
   f.writeMemBlocks(4096);
   if(!r.save(f)) std::abort();
   std::vector<Byte> out(size_t(f.size()));
   f.setPos(0);
   if(!out.empty() && !f.get(out.data(), Int(out.size()))) std::abort();
   return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   HeadlessBufferDataSwitch = 1;
   MeshletRejectReports = MeshletMismatchReports = 9; // past the limit: the log stays quiet
   File f(data, Long(size));
   MeshRender r;
   if(!r.load(f)) {
      if(r.vb.vtxs() || r.ib.inds() || r.hasMeshlets()) std::abort(); // a refusal leaves it empty
      return 0;
   }
   const std::vector<Byte> first = Saved(r);
   MeshRender again;
   File g(first.data(), Long(first.size()));
   if(!again.load(g) || again.hasMeshlets() != r.hasMeshlets()) std::abort();
   const std::vector<Byte> second = Saved(again);
   if(first != second) std::abort();
   return 0;
}
