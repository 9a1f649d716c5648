// Old cooked physics streams back into editable geometry, through the physics library's one
// reader of their layouts: the geometry is sized only once the reader has checked the counts
// against the bytes the file has left.
#include "Mesh/MeshGeometry.h"

#include "File/File.h"

#include <cstring>

#include "cooking/PxCookedStream.h"

namespace TG {
namespace {

struct FileSource : physx::PxCookedSource {
   File &f;
   explicit FileSource(File &file) : f(file) {}
   physx::PxU32 read(void *dest, physx::PxU32 count) override
   {
      const Int got = f.readBytes(dest, Int(count));
      return got > 0 ? physx::PxU32(got) : 0;
   }
   physx::PxU64 left()const override { return f.left() > 0 ? physx::PxU64(f.left()) : 0; }
   bool readVecs(void *dest, physx::PxU32 count) override { return f.getVecs(dest, Int(count)); }
};

struct GeometrySink : physx::PxCookedSink {
   MeshGeometry &geo;
   Int vertexCount = 0;
   explicit GeometrySink(MeshGeometry &g) : geo(g) {}
   physx::PxVec3 *vertices(physx::PxU32 count) override
   {
      if(count > physx::PxU32(INT_MAX_)) return nullptr;
      vertexCount = Int(count);
      return reinterpret_cast<physx::PxVec3 *>(geo.create(vertexCount, 0, 0, 0, VERTEX_POSITION).pos());
   }
   physx::PxU32 *triangles(physx::PxU32 count) override
   {
      if(count > physx::PxU32(INT_MAX_ / 3)) return nullptr;
      // the positions read so far move into a geometry sized for both kinds
      MeshGeometry both(vertexCount, Int(count), 0, VERTEX_POSITION | TRI_VERTICES);
      if(vertexCount) std::memcpy(both.pos(), geo.pos(), size_t(vertexCount) * sizeof(Vec));
      geo.swap(both);
      return reinterpret_cast<physx::PxU32 *>(geo.triVtx()); // null for none, which the reader accepts
   }
};

} // namespace

Bool MeshGeometry::readPhysCooked(File &f)
{
   del();
   FileSource   source(f);
   GeometrySink sink(*this);
   return physx::PxReadCookedStream(source, sink) != physx::PxCookedKind::eNONE;
}

} // namespace TG
