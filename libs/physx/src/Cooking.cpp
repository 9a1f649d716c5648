// Cooking: convex hulls through Bullet's hull computer, triangle meshes kept in their order, both
// written in the one layout the stream reader reads.
#include "Internal.h"
#include "Meshes.h"

#include "cooking/PxCooking.h"
#include "cooking/PxCookingRecord.h"
#include "foundation/PxIO.h"

#include <LinearMath/btConvexHullComputer.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace physx::internal {
namespace {

constexpr PxU8 StreamMagic[4] = {0x4E, 0x58, 0x53, 0x01};
constexpr PxU8 IceMagic   [4] = {0x49, 0x43, 0x45, 0x01};
constexpr std::size_t RecordKept = 4;     // calls of each kind the record keeps

// Cooking runs on any thread (the procedural builds cook without the physics lock).
std::mutex &RecordLock()
{
   static std::mutex lock;
   return lock;
}

struct Writer {
   std::vector<PxU8> bytes;
   void raw(const void *p, std::size_t n) { const PxU8 *b = static_cast<const PxU8 *>(p); bytes.insert(bytes.end(), b, b + n); }
   void u32(PxU32 v) { const PxU8 b[4] = {PxU8(v), PxU8(v >> 8), PxU8(v >> 16), PxU8(v >> 24)}; raw(b, 4); }
   void u16(PxU16 v) { const PxU8 b[2] = {PxU8(v), PxU8(v >> 8)}; raw(b, 2); }
   void f32(PxReal f) { PxU32 v; std::memcpy(&v, &f, 4); u32(v); }
   bool to(PxOutputStream &s)const { return s.write(bytes.data(), PxU32(bytes.size())) == bytes.size(); }
};

const PxVec3 &Point(const PxBoundedData &d, PxU32 i) { return *reinterpret_cast<const PxVec3 *>(static_cast<const PxU8 *>(d.data) + std::size_t(i) * (d.stride ? d.stride : 12)); }

PxU32 Index(const void *data, bool small, PxU32 i)
{
   if(small) { PxU16 v; std::memcpy(&v, static_cast<const PxU8 *>(data) + i * 2, 2); return v; }
   PxU32 v; std::memcpy(&v, static_cast<const PxU8 *>(data) + i * 4, 4); return v;
}

PxVec3 Cross(const PxVec3 &a, const PxVec3 &b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

struct Hull {
   std::vector<PxVec3>        vertices;
   std::vector<PxHullPolygon> polygons;
   std::vector<PxU8>          indices;
};

// Whether the points span a volume: four of them not in one plane.
bool HasVolume(const std::vector<PxVec3> &p)
{
   if(p.size() < 4) return false;
   PxBounds3 b = BoundsOf(p.data(), PxU32(p.size()));
   const PxVec3 e = b.maximum - b.minimum;
   const PxReal scale = std::fmax(e.x, std::fmax(e.y, e.z));
   if(!(scale > 0)) return false;
   const PxReal eps = scale * 1e-5f;
   std::size_t i1 = 0, i2 = 0;
   PxReal best = 0;
   for(std::size_t i = 1; i < p.size(); i++) { const PxVec3 d = p[i] - p[0]; const PxReal l = d.dot(d); if(l > best) { best = l; i1 = i; } }
   if(std::sqrt(best) <= eps) return false;
   best = 0;
   for(std::size_t i = 1; i < p.size(); i++) { const PxVec3 c = Cross(p[i1] - p[0], p[i] - p[0]); const PxReal l = c.dot(c); if(l > best) { best = l; i2 = i; } }
   if(std::sqrt(best) <= eps * std::sqrt(p[i1].dot(p[i1]) + 1)) return false;
   const PxVec3 n = Cross(p[i1] - p[0], p[i2] - p[0]);
   const PxReal nl = std::sqrt(n.dot(n));
   for(const PxVec3 &q : p) if(std::fabs(n.dot(q - p[0])) / nl > eps) return true;
   return false;
}

// The hull of the points; above the limit, of the points snapped to ever coarser grids.
bool ComputeHull(const PxConvexMeshDesc &desc, Hull &out)
{
   std::vector<PxVec3> points(desc.points.count);
   for(PxU32 i = 0; i < desc.points.count; i++) points[i] = Point(desc.points, i);
   if(!HasVolume(points)) return false;
   const PxU32 limit = desc.vertexLimit >= 4 && desc.vertexLimit <= 255 ? desc.vertexLimit : 255;
   const PxBounds3 b = BoundsOf(points.data(), PxU32(points.size()));
   const PxVec3 e = b.maximum - b.minimum;
   PxReal cell = std::fmax(e.x, std::fmax(e.y, e.z)) / 1024;
   std::vector<PxVec3> snapped = points;
   for(int attempt = 0; attempt < 24; attempt++)
   {
      btConvexHullComputer hull;
      hull.compute(&snapped[0].x, sizeof(PxVec3), int(snapped.size()), 0, 0);
      if(hull.vertices.size() >= 4 && hull.faces.size() >= 4 && PxU32(hull.vertices.size()) <= limit)
      {
         for(int i = 0; i < hull.vertices.size(); i++) out.vertices.push_back({PxReal(hull.vertices[i].x()), PxReal(hull.vertices[i].y()), PxReal(hull.vertices[i].z())});
         for(int f = 0; f < hull.faces.size(); f++)
         {
            const btConvexHullComputer::Edge *const first = &hull.edges[hull.faces[f]];
            PxHullPolygon poly{};
            poly.mIndexBase = PxU16(out.indices.size());
            const btConvexHullComputer::Edge *edge = first;
            do
            {
               out.indices.push_back(PxU8(edge->getTargetVertex()));
               edge = edge->getNextEdgeOfFace();
            } while(edge != first && out.indices.size() - poly.mIndexBase < 255);
            poly.mNbVerts = PxU16(out.indices.size() - poly.mIndexBase);
            // Newell's normal: robust for faces with many corners
            PxVec3 n(0);
            for(PxU32 k = 0; k < poly.mNbVerts; k++)
            {
               const PxVec3 &p = out.vertices[out.indices[poly.mIndexBase + k]], &q = out.vertices[out.indices[poly.mIndexBase + (k + 1) % poly.mNbVerts]];
               n = n + PxVec3((p.y - q.y) * (p.z + q.z), (p.z - q.z) * (p.x + q.x), (p.x - q.x) * (p.y + q.y));
            }
            const PxReal l = std::sqrt(n.dot(n));
            if(l > 0) n = n * (1 / l);
            const PxVec3 &a = out.vertices[out.indices[poly.mIndexBase]];
            poly.mPlane[0] = n.x; poly.mPlane[1] = n.y; poly.mPlane[2] = n.z; poly.mPlane[3] = -n.dot(a);
            out.polygons.push_back(poly);
            if(out.indices.size() > 0xFFFF) { out = Hull(); return false; }
         }
         return true;
      }
      if(hull.vertices.size() < 4) return false;
      for(std::size_t i = 0; i < points.size(); i++)
      {
         const PxVec3 d = points[i] - b.minimum;
         snapped[i] = b.minimum + PxVec3(std::round(d.x / cell) * cell, std::round(d.y / cell) * cell, std::round(d.z / cell) * cell);
      }
      cell *= 2;
   }
   return false;
}

// Given polygons as given: every index names a point, and the points number at most 256.
bool GivenHull(const PxConvexMeshDesc &desc, Hull &out)
{
   const PxU32 n = desc.points.count;
   // polygons address their first index in 16 bits
   if(n > 255 || desc.indices.count > 0xFFFF || !desc.polygons.count || !desc.polygons.data || !desc.indices.data) return false;
   const bool small = desc.flags.isSet(PxConvexFlag::e16_BIT_INDICES);
   std::vector<PxVec3> pts(n);
   for(PxU32 i = 0; i < n; i++) pts[i] = Point(desc.points, i);
   if(!HasVolume(pts)) return false;
   out.vertices = pts;
   const PxU32 stride = desc.polygons.stride ? desc.polygons.stride : sizeof(PxHullPolygon);
   for(PxU32 p = 0; p < desc.polygons.count; p++)
   {
      PxHullPolygon poly;
      std::memcpy(&poly, static_cast<const PxU8 *>(desc.polygons.data) + std::size_t(p) * stride, sizeof(poly));
      if(poly.mNbVerts > 255 || PxU32(poly.mIndexBase) + poly.mNbVerts > desc.indices.count) return false;
      out.polygons.push_back(poly);
   }
   for(PxU32 i = 0; i < desc.indices.count; i++)
   {
      const PxU32 v = Index(desc.indices.data, small, i);
      if(v >= n) return false;
      out.indices.push_back(PxU8(v));
   }
   return out.indices.size() <= 0xFFFF;
}

class Cooking : public PxCooking {
public:
   void release() override { Delete(this); }

   // The call is recorded once cooked: a reference into the record would not outlive another
   // thread's cooking.
   bool cookConvexMesh(const PxConvexMeshDesc &desc, PxOutputStream &stream, PxConvexMeshCookingResult::Enum *condition) override
   {
      PxCookedConvexCall call = Copied(desc);
      const bool cooked = call.cooked = cookConvex(desc, stream, condition);
      Keep(std::move(call));
      return cooked;
   }

   bool cookTriangleMesh(const PxTriangleMeshDesc &desc, PxOutputStream &stream, PxTriangleMeshCookingResult::Enum *condition) override
   {
      PxCookedTriangleCall call = Copied(desc);
      const bool cooked = call.cooked = cookTriangles(desc, call.indices, stream, condition);
      Keep(std::move(call));
      return cooked;
   }

private:
   static bool cookConvex(const PxConvexMeshDesc &desc, PxOutputStream &stream, PxConvexMeshCookingResult::Enum *condition)
   {
      Hull hull;
      const bool made = desc.points.data && desc.points.count
                     && (desc.flags.isSet(PxConvexFlag::eCOMPUTE_CONVEX) ? ComputeHull(desc, hull) : GivenHull(desc, hull));
      if(condition) *condition = made ? PxConvexMeshCookingResult::eSUCCESS : PxConvexMeshCookingResult::eFAILURE;
      if(!made) return false;
      Writer w;
      w.raw(StreamMagic, 4); w.raw("CVXM", 4); w.u32(13); w.u32(0);
      w.raw(IceMagic, 4); w.raw("CLHL", 4); w.u32(9);
      w.u32(PxU32(hull.vertices.size())); w.u32(0); w.u32(PxU32(hull.polygons.size())); w.u32(PxU32(hull.indices.size()));
      for(const PxVec3 &v : hull.vertices) { w.f32(v.x); w.f32(v.y); w.f32(v.z); }
      for(const PxHullPolygon &p : hull.polygons)
      {
         for(PxReal f : p.mPlane) w.f32(f);
         w.u16(p.mIndexBase);
         const PxU8 tail[2] = {PxU8(p.mNbVerts), 0};
         w.raw(tail, 2);
      }
      w.raw(hull.indices.data(), hull.indices.size());
      return w.to(stream);
   }

   static bool cookTriangles(const PxTriangleMeshDesc &desc, const std::vector<PxU32> &indices, PxOutputStream &stream,
                             PxTriangleMeshCookingResult::Enum *condition)
   {
      const PxU32 n = desc.points.count, t = desc.triangles.count;
      const bool small = desc.flags.isSet(PxMeshFlag::e16_BIT_INDICES);
      bool made = desc.points.data && n && desc.triangles.data && t;
      for(PxU32 i = 0; made && i < t * 3; i++) made = indices[i] < n;
      if(condition) *condition = made ? PxTriangleMeshCookingResult::eSUCCESS : PxTriangleMeshCookingResult::eFAILURE;
      if(!made) return false;
      const bool out16 = n <= 65536;
      Writer w;
      w.raw(StreamMagic, 4); w.raw("MESH", 4); w.u32(15); w.u32(0);
      w.u32(out16 ? 8 : 0); w.u32(n); w.u32(t);
      for(PxU32 i = 0; i < n; i++) { const PxVec3 &v = Point(desc.points, i); w.f32(v.x); w.f32(v.y); w.f32(v.z); }
      for(PxU32 i = 0; i < t * 3; i++) out16 ? w.u16(PxU16(indices[i])) : w.u32(indices[i]);
      (void)small;
      return w.to(stream);
   }

   static PxCookedConvexCall Copied(const PxConvexMeshDesc &desc)
   {
      PxCookedConvexCall call;
      call.desc = desc;
      if(!desc.flags.isSet(PxConvexFlag::eCOMPUTE_CONVEX))
      {
         const bool small = desc.flags.isSet(PxConvexFlag::e16_BIT_INDICES);
         if(desc.indices.data) for(PxU32 i = 0; i < desc.indices.count; i++) call.indices.push_back(Index(desc.indices.data, small, i));
         const PxU32 stride = desc.polygons.stride ? desc.polygons.stride : sizeof(PxHullPolygon);
         if(desc.polygons.data) for(PxU32 p = 0; p < desc.polygons.count; p++)
         {
            PxHullPolygon poly;
            std::memcpy(&poly, static_cast<const PxU8 *>(desc.polygons.data) + std::size_t(p) * stride, sizeof(poly));
            call.polygons.push_back(poly);
         }
      }
      return call;
   }
   static PxCookedTriangleCall Copied(const PxTriangleMeshDesc &desc)
   {
      PxCookedTriangleCall call;
      call.desc = desc;
      const bool small = desc.flags.isSet(PxMeshFlag::e16_BIT_INDICES);
      const PxU32 stride = desc.triangles.stride ? desc.triangles.stride : (small ? 6 : 12);
      if(desc.triangles.data)
         for(PxU32 t = 0; t < desc.triangles.count; t++)
            for(PxU32 k = 0; k < 3; k++)
               call.indices.push_back(Index(static_cast<const PxU8 *>(desc.triangles.data) + std::size_t(t) * stride, small, k));
      return call;
   }
   template<typename Call>
   static void Keep(std::vector<Call> &kept, Call &&call)
   {
      if(kept.size() >= RecordKept) kept.erase(kept.begin());
      kept.push_back(std::move(call));
   }
   static void Keep(PxCookedConvexCall &&call)
   {
      std::lock_guard<std::mutex> guard(RecordLock());
      Keep(PxGetCookingRecord().convex, std::move(call));
   }
   static void Keep(PxCookedTriangleCall &&call)
   {
      std::lock_guard<std::mutex> guard(RecordLock());
      Keep(PxGetCookingRecord().triangles, std::move(call));
   }
};

} // namespace

PxCooking *NewCooking() { return New<Cooking>(); }

} // namespace physx::internal

physx::PxCookingRecord &physx::PxGetCookingRecord()
{
   static PxCookingRecord record;
   return record;
}

physx::PxCooking *PxCreateCooking(physx::PxU32 version, physx::PxFoundation &foundation, const physx::PxCookingParams &)
{
   using namespace physx;
   if(version != PX_PHYSICS_VERSION || !internal::FoundationIs(foundation))
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "PxCreateCooking: wrong version or foundation");
      return nullptr;
   }
   return internal::NewCooking();
}
