// Geometry read back from vertex and index bytes in any layout, as a part whose buffers came from a
// mesh file is read back, without a device and with the headless CPU copy on. The first bytes pick
// the layout: two bytes of components, the compression byte, a vertex count and the index size; the
// vertices follow, then the indices. A read must give exactly the vertices and whole triangles held.
#include "Graphics/Gpu/MeshVtxLayout.h"
#include "Graphics/Gpu/VertexBuffer.h"
#include "Mesh/MeshGeometry.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   HeadlessBufferDataSwitch = 1;
   if(size < 5) return 0;
   const ULong components = ULong(data[0] | (data[1] << 8)) & 0x3FFF;
   const Byte compression = data[2];
   const Bool bit16 = !(data[4] & 1), wrongSize = data[4] & 2;
   const Int stride = VtxSize(components, compression);
   const Long left = Long(size) - 5;
   Int n = data[3];
   if(stride && Long(n) * stride > left) n = Int(left / stride);
   if(!stride) n = 0;
   const std::uint8_t *const vertices = data + 5, *const indices = vertices + Long(n) * stride;
   const Int indexCount = Int((left - Long(n) * stride) / (bit16 ? 2 : 4));

   VtxBuf vb;
   IndBuf ib;
   if(!vb.create(stride + (wrongSize ? 4 : 0), n, false, wrongSize ? nullptr : vertices)) std::abort();
   if(!ib.create(indexCount, bit16, false, indices)) std::abort();
   MeshGeometry g;
   const Bool read = g.readVertexBuffer(vb, components, compression, COMPONENTS_ALL);
   if(wrongSize && n) { if(read || g.vtxs()) std::abort(); return 0; }
   if(!read || g.vtxs() != n || (n && (g.components() & VERTEX_ALL) != components)) std::abort();
   for(Int v = 0; g.normal() && v < n; v++) {
      const Flt length = g.normal()[v].length();
      if((compression & COMPRESS_NORMAL) && length > 1.001f) std::abort(); // decoded bytes are normalised or zero
   }
   if(!g.readIndexBuffer(ib) || g.tris() != indexCount / 3) std::abort();
   return 0;
}
