// Mesh objects from cooked streams, through the one stream reader.
#include "Meshes.h"

#include "cooking/PxCookingRecord.h"
#include "foundation/PxIO.h"

#include <cmath>
#include <vector>

namespace physx::internal {
namespace {

// The input stream read whole: the SDK's stream interface cannot say how much is left.
class Buffered : public PxCookedSource {
public:
   explicit Buffered(PxInputStream &stream)
   {
      for(PxU8 chunk[4096];;)
      {
         const PxU32 n = stream.read(chunk, sizeof(chunk));
         bytes.insert(bytes.end(), chunk, chunk + n);
         if(n < sizeof(chunk)) break;
      }
   }
   PxU32 read(void *dest, PxU32 count) override
   {
      const PxU64 n = count < left() ? count : left();
      if(n) std::memcpy(dest, bytes.data() + pos, n);
      pos += n;
      return PxU32(n);
   }
   PxU64 left()const override { return bytes.size() - pos; }

private:
   std::vector<PxU8> bytes;
   PxU64             pos = 0;
};

struct ConvexSink : PxCookedSink {
   ConvexMesh &mesh;
   Array<PxU32> scratch;
   explicit ConvexSink(ConvexMesh &m) : mesh(m) {}
   PxVec3 *vertices(PxU32 count) override { return mesh.vertices.resize(count) ? mesh.vertices.data() : nullptr; }
   PxU32 *triangles(PxU32 count) override { return scratch.resize(count * 3) ? scratch.data() : nullptr; }
   bool hull(const PxCookedPolygon *polygons, PxU32 count, const PxU8 *index, PxU32 indexCount) override
   {
      if(!mesh.polygons.resize(count) || !mesh.indices.resize(indexCount)) return false;
      for(PxU32 i = 0; i < count; i++)
      {
         PxHullPolygon &p = mesh.polygons[i];
         std::memcpy(p.mPlane, polygons[i].plane, sizeof(p.mPlane));
         p.mIndexBase = polygons[i].indexBase;
         p.mNbVerts   = polygons[i].nbVerts;
      }
      if(indexCount) std::memcpy(mesh.indices.data(), index, indexCount);
      return true;
   }
};

struct TriangleSink : PxCookedSink {
   TriangleMesh &mesh;
   explicit TriangleSink(TriangleMesh &m) : mesh(m) {}
   PxVec3 *vertices(PxU32 count) override { return mesh.vertices.resize(count) ? mesh.vertices.data() : nullptr; }
   PxU32 *triangles(PxU32 count) override { mesh.triangleCount = count; return mesh.indices32.resize(count * 3) ? mesh.indices32.data() : nullptr; }
};

} // namespace

PxBounds3 BoundsOf(const PxVec3 *points, PxU32 count)
{
   if(!count) return {};
   PxBounds3 b(points[0], points[0]);
   for(PxU32 i = 1; i < count; i++)
   {
      const PxVec3 &p = points[i];
      b.minimum = {std::fmin(b.minimum.x, p.x), std::fmin(b.minimum.y, p.y), std::fmin(b.minimum.z, p.z)};
      b.maximum = {std::fmax(b.maximum.x, p.x), std::fmax(b.maximum.y, p.y), std::fmax(b.maximum.z, p.z)};
   }
   return b;
}

bool ConvexMesh::getPolygonData(PxU32 index, PxHullPolygon &data)const
{
   if(index >= polygons.size()) return false;
   data = polygons[index];
   return true;
}

ConvexMesh *ReadConvexMesh(PxInputStream &stream)
{
   Buffered source(stream);
   ConvexMesh *const mesh = New<ConvexMesh>();
   if(!mesh) return nullptr;
   {
      ConvexSink sink(*mesh);
      if(PxReadCookedStream(source, sink) != PxCookedKind::eCONVEX_MESH || !mesh->polygons.size())
      {
         // version 3 streams hold triangles only: each one becomes a polygon of its own
         if(mesh->vertices.size() && sink.scratch.size() && !mesh->polygons.size())
         {
            const PxU32 tris = sink.scratch.size() / 3;
            if(mesh->polygons.resize(tris) && mesh->indices.resize(tris * 3))
            {
               for(PxU32 t = 0; t < tris; t++)
               {
                  const PxVec3 &a = mesh->vertices[sink.scratch[t * 3]], &b = mesh->vertices[sink.scratch[t * 3 + 1]], &c = mesh->vertices[sink.scratch[t * 3 + 2]];
                  const PxVec3 u = b - a, v = c - a;
                  PxVec3 n(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
                  const PxReal len = std::sqrt(n.dot(n));
                  if(len > 0) n = n * (1 / len);
                  PxHullPolygon &p = mesh->polygons[t];
                  p.mPlane[0] = n.x; p.mPlane[1] = n.y; p.mPlane[2] = n.z; p.mPlane[3] = -n.dot(a);
                  p.mNbVerts = 3; p.mIndexBase = PxU16(t * 3);
                  for(PxU32 k = 0; k < 3; k++) mesh->indices[t * 3 + k] = PxU8(sink.scratch[t * 3 + k]);
               }
               mesh->bounds = BoundsOf(mesh->vertices.data(), mesh->vertices.size());
               return mesh;
            }
         }
         Delete(mesh);
         return nullptr;
      }
   }
   mesh->bounds = BoundsOf(mesh->vertices.data(), mesh->vertices.size());
   return mesh;
}

TriangleMesh *ReadTriangleMesh(PxInputStream &stream)
{
   Buffered source(stream);
   TriangleMesh *const mesh = New<TriangleMesh>();
   if(!mesh) return nullptr;
   TriangleSink sink(*mesh);
   if(PxReadCookedStream(source, sink) != PxCookedKind::eTRIANGLE_MESH)
   {
      Delete(mesh);
      return nullptr;
   }
   // 16-bit storage whenever every index fits, as the cooked stream's own choice would be
   if(mesh->vertices.size() <= 65536 && mesh->indices16.resize(mesh->triangleCount * 3))
   {
      for(PxU32 i = 0; i < mesh->triangleCount * 3; i++) mesh->indices16[i] = PxU16(mesh->indices32[i]);
      mesh->indices32.resize(0);
      mesh->small = true;
   }
   mesh->bounds = BoundsOf(mesh->vertices.data(), mesh->vertices.size());
   return mesh;
}

} // namespace physx::internal

bool physx::PxSetTrianglesRemapForTest(PxTriangleMesh &mesh, const PxU32 *remap, PxU32 count)
{
   auto &m = static_cast<internal::TriangleMesh &>(mesh);
   if(count != m.triangleCount || !m.remap.resize(count)) return false;
   if(count) std::memcpy(m.remap.data(), remap, count * sizeof(PxU32));
   return true;
}
