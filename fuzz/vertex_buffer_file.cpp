// The vertex and index buffers' file form over any bytes, as the mesh reader hands it over,
// without a device and with the headless CPU copy on. A refusal is an answer; a crash or a
// sanitizer report is a finding. A load that succeeds must hold exactly the bytes it read.
#include "File/File.h"
#include "Graphics/Gpu/VertexBuffer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   HeadlessBufferDataSwitch = 1;
   File f(data, Long(size));
   const Bool index = size && (data[0] & 1);  // the first byte picks the kind; the rest is the file
   f.setPos(size ? 1 : 0);
   if(index)
   {
      IndBuf ib;
      if(ib.loadData(f) && ib.inds() && (!ib.cpuData() || f.pos() > Long(size))) std::abort();
   }
   else
   {
      VtxBuf vb;
      if(vb.loadData(f) && vb.bytes() && (!vb.cpuData() || std::memcmp(vb.cpuData(), data + f.pos() - vb.bytes(), size_t(vb.bytes())))) std::abort();
   }
   return 0;
}
