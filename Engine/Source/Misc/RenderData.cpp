#include "Misc/RenderData.h"

#include "Memory/Mem.h"

#include <cstring>

namespace TG {

namespace {

void FillTriangles16(UShort *dest, const Int *triangles, Int count)
{
   if(triangles) Copy32To16(dest, triangles, count * 3);
   else          std::memset(dest, 0, sizeof(UShort) * 3 * size_t(count));
}

void FillTriangles32(UInt *dest, const Int *triangles, Int count)
{
   if(triangles) std::memcpy(dest, triangles, sizeof(UInt) * 3 * size_t(count));
   else          std::memset(dest, 0, sizeof(UInt) * 3 * size_t(count));
}

// split along the diagonal b-d; T is the index width, the narrowing keeps the low bits
template<typename T> void FillQuads(T *dest, const Int *quads, Int count)
{
   if(!quads) { std::memset(dest, 0, sizeof(T) * 6 * size_t(count)); return; }
   for(Int i = 0; i < count; i++, quads += 4, dest += 6) {
      const T a = T(quads[0]), b = T(quads[1]), c = T(quads[2]), d = T(quads[3]);
      dest[0] = a; dest[1] = b; dest[2] = d;
      dest[3] = d; dest[4] = b; dest[5] = c;
   }
}

} // namespace

void FillTriangleIndexes(Ptr dest, const Int *triangles, Int triangleCount, const Int *quads, Int quadCount, Byte bit16)
{
   if(!dest) return;
   const Int nTri = triangleCount > 0 ? triangleCount : 0, nQuad = quadCount > 0 ? quadCount : 0;
   if(bit16) {
      auto *d = static_cast<UShort *>(dest);
      FillTriangles16(d, triangles, nTri);
      FillQuads(d + size_t(nTri) * 3, quads, nQuad);
   } else {
      auto *d = static_cast<UInt *>(dest);
      FillTriangles32(d, triangles, nTri);
      FillQuads(d + size_t(nTri) * 3, quads, nQuad);
   }
}

} // namespace TG
