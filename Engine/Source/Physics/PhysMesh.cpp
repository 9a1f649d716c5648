// Physics meshes: the shared store, the cooking of source geometry, the library objects made from
// cooked streams, and the memory streams between the engine and the library.
#include "Physics/PhysMesh.h"

#include "Application/Application.h"
#include "Application/Error.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Memory/Mem.h"
#include "Memory/Memt.h"
#include "Memory/Memx.h"
#include "Mesh/MeshGeometry.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Time.h"
#include "Physics/PhysBody.h"
#include "Physics/Physics.h"
#include "Physics/Physx.h"

#include <cmath>
#include <cstring>

namespace TG {

// Construction order, and destruction in reverse: the store and its lock before the "PhysBody"
// cache, so that bodies released at exit still find the store (an emptied store is skipped).
namespace {
Memx<PhysMesh>   Meshes(32);
SyncLock         MeshesLock;
std::atomic<Int> Stored{0};                // Meshes.elms(), readable without the lock; 0 once the store goes
// Declared after the store, its lock and the counter, this is destroyed before them. From then on
// release() sees 0 and returns without touching the store.
struct StoreGone { ~StoreGone() { Stored.store(0, std::memory_order_release); } } const StoreGoneAtExit;
} // namespace
Cache PhysBodyCache("PhysBody");

namespace {
// The constructor registers the loader during static initialisation; it must stand below
// PhysBodyCache in this file so that the cache is constructed by then.
struct PhysBodyCacheSetup {
   PhysBodyCacheSetup() { PhysBodyCache.setType<PhysBody>(PhysBody::loadCallback); }
} const Setup;
} // namespace

std::atomic<Int> PhysMeshCookCount{0};
// Milliseconds. It is a plain Dbl, and createPhysX adds to it while holding the write side of
// Physics.lock.
Dbl              PhysMeshCookTime = 0;

// ---------------------------------------------------------------------------------------------
// streams

OutputStream::~OutputStream() { MemFree(data); }

// Returning 0 for a nonzero count tells the library that the write failed; otherwise the whole
// count is written.
physx::PxU32 OutputStream::write(const void *src, physx::PxU32 count)
{
   if(!count) return 0;
   const Long end = Long(size) + Long(count);
   if(end > INT_MAX_ - 8192) return 0;     // the block is sized in 32 bits
   if(capacity < end)
   {
      // The slack spares a reallocation for each small write: a first write of 100 bytes reserves
      // 8292, and the block grows again only when the total passes that.
      const Long grown = end + 8192;
      MemRealloc(data, grown, Long(size));
      capacity = Int(grown);
   }
   std::memcpy(data + size, src, count);
   size = Int(end);
   return count;
}

// The block now belongs to the caller. The fields are cleared so that the destructor does not free
// it as well.
Byte *OutputStream::take()
{
   Byte *const block = data;
   data     = nullptr;
   size     = 0;
   capacity = 0;
   return block;
}

// A request past the end is cut short: with 10 bytes, position 8 and a count of 4, it copies 2 and
// returns 2, and the next call returns 0.
physx::PxU32 InputStream::read(void *dest, physx::PxU32 count)
{
   const Int left = size - pos;
   const Int n = Long(count) < Long(left) ? Int(count) : left;
   if(n <= 0) return 0;
   std::memcpy(dest, data + pos, size_t(n));
   pos += n;
   return physx::PxU32(n);
}

// ---------------------------------------------------------------------------------------------
// the mesh

void PhysMesh::swap(PhysMesh &o)
{
   std::swap(type, o.type);
   // The count is exchanged by separate loads and stores, which is not atomic as a whole, so no
   // other thread may be using either mesh during a swap.
   const Int r = refs.load(std::memory_order_relaxed);
   refs.store(o.refs.load(std::memory_order_relaxed), std::memory_order_relaxed);
   o.refs.store(r, std::memory_order_relaxed);
   std::swap(box, o.box);
   std::swap(ball, o.ball);
   std::swap(geometry, o.geometry);
   std::swap(cooked, o.cooked);
   std::swap(cookedSize, o.cookedSize);
   std::swap(bulletData, o.bulletData);
   std::swap(bulletSize, o.bulletSize);
   std::swap(convex, o.convex);
   std::swap(triMesh, o.triMesh);
   std::swap(other, o.other);
}

// The size has to be zeroed along with the block, because createConvex and createMesh take a
// nonzero cookedSize to mean that the work is done.
void PhysMesh::freeCooked() { MemFree(cooked); cookedSize = 0; }
void PhysMesh::freeBullet() { MemFree(bulletData); bulletSize = 0; }

void PhysMesh::freeGeometry()
{
   if(!geometry) return;
   geometry->del();
   delete geometry;
   geometry = nullptr;
}

// The second guard form: meshes also go from static destructors, after the lock may be gone.
void PhysMesh::del()
{
   if(convex || triMesh || other)
   {
      WriteLock guard(Physics.lock, true);
      // When the library is not there, the pointers are only dropped, not released.
      if(Physx.physics)
      {
         if(convex ) convex ->release();
         if(triMesh) triMesh->release();
      }
      convex  = nullptr;
      triMesh = nullptr;
      other   = nullptr;
   }
   freeGeometry();
   freeCooked();
   freeBullet();
   type = 0;
   refs.store(0, std::memory_order_relaxed);
   box  = {};
   ball = {};
}

Bool PhysMesh::setBox()
{
   if(geometry)
   {
      // Both results are computed before they are combined; a direct && would skip the ball
      // whenever the box failed.
      const Bool b = box.from(geometry->pos(), geometry->vtxs());
      const Bool s = ball.from(geometry->pos(), geometry->vtxs());
      return b && s;
   }
   auto measure = [this](const physx::PxBounds3 &bounds, const physx::PxVec3 *points, physx::PxU32 count)
   {
      box.min = Vec(bounds.minimum.x, bounds.minimum.y, bounds.minimum.z);
      box.max = Vec(bounds.maximum.x, bounds.maximum.y, bounds.maximum.z);
      // The cast below reads the library's points as Vec, which needs at least the same size.
      static_assert(sizeof(physx::PxVec3) == sizeof(Vec));
      ball.from(reinterpret_cast<const Vec *>(points), Int(count));
      return true;
   };
   if(type == PHYS_CONVEX && convex ) return measure(convex ->getLocalBounds(), convex ->getVertices(), convex ->getNbVertices());
   if(type == PHYS_MESH   && triMesh) return measure(triMesh->getLocalBounds(), triMesh->getVertices(), triMesh->getNbVertices());
   box  = {};
   ball = {};
   return false;
}

// Builds the library object for the mesh's type, cooking the geometry first if there is no cooked
// stream yet. It can be called repeatedly: an existing object is kept, and only the release of
// source data at the end runs again.
void PhysMesh::createPhysX()
{
   if(type == PHYS_CONVEX && !convex)
   {
      WriteLock guard(Physics.lock);
      // Tested again under the lock, since another thread may have built the object between the
      // first test and this one.
      if(!convex && Physx.physics && PhysPart::createConvex(*this, geometry))
      {
         InputStream in(cooked, cookedSize);
         convex = Physx.physics->createConvexMesh(in);
      }
   }
   else if(type == PHYS_MESH && !triMesh)
   {
      // Taken before the lock, so the measured time includes waiting for it.
      const Dbl start = Time.curTime();
      WriteLock guard(Physics.lock);
      if(!triMesh && Physx.physics)
      {
         // Counts the builds that start without a cooked stream, so loading an already cooked mesh
         // does not raise it.
         if(!cookedSize) PhysMeshCookCount.fetch_add(1, std::memory_order_relaxed);
         if(PhysPart::createMesh(*this, geometry))
         {
            InputStream in(cooked, cookedSize);
            triMesh = Physx.physics->createTriangleMesh(in);
         }
      }
      PhysMeshCookTime += (Time.curTime() - start) * 1000;
   }
   // With the object made, neither source is needed. If it could not be made but a cooked stream
   // exists, the stream is kept so that a later call can build from it, and only the geometry
   // goes.
   if(App.flags & APP_PHYSICS_RELEASE_SOURCE)
   {
      freeBullet();
      if(convex || triMesh)
      {
         freeGeometry();
         freeCooked();
      }
      else if(cooked) freeGeometry();
   }
}

namespace {
constexpr Byte StreamMagic[4] = {0x4E, 0x58, 0x53, 0x01};

// Whether the stream is of the versions the cooking writes now: "MESH" 15 or "CVXM" 13.
Bool CookedIsCurrent(const Byte *data, Int size)
{
   // The header takes 12 bytes: the magic, a four-letter tag and the version, so a shorter stream
   // is refused before those bytes are read.
   if(size < 12 || std::memcmp(data, StreamMagic, 4)) return false;
   // The version is little-endian whatever the platform: bytes 15, 0, 0, 0 give 15.
   const UInt version = UInt(data[8]) | UInt(data[9]) << 8 | UInt(data[10]) << 16 | UInt(data[11]) << 24;
   return (!std::memcmp(data + 4, "MESH", 4) && version == 15) || (!std::memcmp(data + 4, "CVXM", 4) && version == 13);
}
} // namespace

// Brings a loaded mesh to a usable state. An outdated stream is cooked again from the geometry or,
// without one, from geometry recovered out of the stream itself. If that recovery fails, the old
// stream stays and createPhysX still tries it.
void PhysMesh::adjustCooked()
{
   if(cookedSize && !CookedIsCurrent(cooked, cookedSize))
   {
      if(geometry) freeCooked();           // cooked again from the geometry
      else
      {
         File f(cooked, cookedSize);
         auto *converted = new MeshGeometry;
         if(converted->readPhysCooked(f))
         {
            geometry = converted;
            // The old stream must go before createPhysX, or the cooking functions would find a
            // nonzero size and return without cooking.
            freeCooked();
            createPhysX();
            // The recovered geometry served only the cooking. It is kept when no object came out
            // of it, so the call at the end can try again.
            if(convex || triMesh) freeGeometry();
         }
         else
         {
            converted->del();
            delete converted;
         }
      }
   }
   createPhysX();
}

// ---------------------------------------------------------------------------------------------
// the store

PhysMesh &PhysMesh::addRef()
{
   // Relaxed order is enough, because the caller must already hold a reference that keeps the mesh
   // alive.
   refs.fetch_add(1, std::memory_order_relaxed);
   return *this;
}

// Moves this mesh's contents into a new store element and leaves this object with the element's
// blank ones. The count is set to 1 first because swap carries it along; that one reference
// belongs to the caller.
PhysMesh *PhysMesh::store()
{
   refs.store(1, std::memory_order_relaxed);
   PhysMesh *element;
   {
      ScopedSyncLock guard(MeshesLock);
      element = &Meshes.New();
      Stored.fetch_add(1, std::memory_order_release);
   }
   // The lock is no longer needed here, as no other thread has been given the element's address
   // yet.
   element->swap(*this);
   return element;
}

void PhysMesh::release()
{
   if(Stored.load(std::memory_order_acquire) <= 0) return; // the store is gone (exit) or holds nothing
   // The decrement is both release and acquire, so the thread that drops the last reference sees
   // the others' writes before it destroys the contents.
   const Int left = refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
   if(left < 0) FatalExit("PhysMesh has <0 references");
   if(left) return;
   // Done before taking MeshesLock: del() may take Physics.lock, and this order keeps the two from
   // nesting.
   del();
   // During exit the lock may already be gone, in which case the removal goes ahead without it.
   ScopedSyncLockOpt guard(MeshesLock.initialised() ? &MeshesLock : nullptr);
   const Int i = Meshes.validIndex(this);
   if(i < 0) return;
   Meshes.removeValid(i, false);
   Stored.fetch_sub(1, std::memory_order_release);
}

Int PhysMesh::StoreElms() { return Stored.load(std::memory_order_acquire); }

// ---------------------------------------------------------------------------------------------
// cooking

namespace {

constexpr Int IndexScratchBytes = 32768;
constexpr Int PolygonScratch    = 1638;

// The plane comes from the first three corners, with the fourth value chosen so that points on the
// plane give 0: normal (0, 1, 0) through (0, 2, 0) stores -2. base is the polygon's first position
// in the index list, not a vertex number.
physx::PxHullPolygon FacePolygon(const Vec *pos, const Int *corners, Int count, Int base)
{
   const Vec &a = pos[corners[0]], &b = pos[corners[1]], &c = pos[corners[2]];
   const Vec n = CrossN(b - a, c - a);
   physx::PxHullPolygon p;
   p.mPlane[0]  = n.x;
   p.mPlane[1]  = n.y;
   p.mPlane[2]  = n.z;
   p.mPlane[3]  = -(n.x * a.x + n.y * a.y + n.z * a.z);
   p.mNbVerts   = physx::PxU16(count);
   p.mIndexBase = physx::PxU16(base);
   return p;
}

void TakeCooked(PhysMesh &mesh, OutputStream &out)
{
   mesh.freeCooked();
   // The size is copied first because take() resets it.
   mesh.cookedSize = out.size;
   mesh.cooked     = out.take();
   if(!mesh.cookedSize) MemFree(mesh.cooked);
}

} // namespace

Bool PhysPart::createConvex(PhysMesh &mesh, const MeshGeometry *geo)
{
   using physx::PxConvexFlag;
   if(mesh.cookedSize) return true;
   if(!geo || !geo->vtxs()) return false;
   const Int vtxs = geo->vtxs(), tris = geo->tris(), quads = geo->quads();

   physx::PxConvexMeshDesc desc;
   desc.points.count    = physx::PxU32(vtxs);
   desc.points.stride   = sizeof(Vec);
   desc.points.data     = geo->pos();
   desc.vertexLimit     = 255;
   desc.quantizedCount  = 255;

   // desc only points into these two buffers, so they have to stay alive until cooking has
   // finished.
   Memt<Byte, IndexScratchBytes>              indices;
   Memt<physx::PxHullPolygon, PolygonScratch> polygons;
   if(tris || quads)
   {
      // With 65536 vertices the highest index is 65535, which still fits 16 bits; one more vertex
      // needs 32.
      const Bool wide = vtxs > 65536;
      // Worked out in 64 bits and checked before narrowing. Four triangles and three quads give 12
      // + 12 = 24 indices, 48 bytes when narrow.
      const Long indexCount = Long(tris) * 3 + Long(quads) * 4;
      if(indexCount * (wide ? 4 : 2) > INT_MAX_ || Long(tris) + quads > INT_MAX_) return false;
      // The triangle array already holds 32-bit indices in sequence, so it is used without a copy.
      if(wide && !quads) desc.indices.data = geo->triVtx();
      else
      {
         const Int bytes = Int(indexCount * (wide ? 4 : 2));
         indices.reserve(bytes);
         indices.setNum(bytes);
         Byte *to = indices.data();
         auto put = [&](Int v) { if(wide) { std::memcpy(to, &v, 4); to += 4; } else { const UShort s = UShort(v); std::memcpy(to, &s, 2); to += 2; } };
         for(Int t = 0; t < tris ; t++) for(Int k = 0; k < 3; k++) put(geo->triVtx ()[t].c[k]);
         for(Int q = 0; q < quads; q++) for(Int k = 0; k < 4; k++) put(geo->quadVtx()[q].c[k]);
         desc.indices.data = indices.data();
      }
      desc.indices.count  = physx::PxU32(indexCount);
      desc.indices.stride = wide ? 4 : 2;
      polygons.reserve(tris + quads);
      polygons.setNum(tris + quads);
      // Runs in the same order as the index list, triangles and then quads: two triangles and a
      // quad start at 0, 3 and 6.
      Int base = 0;
      for(Int t = 0; t < tris ; t++, base += 3) polygons[t]        = FacePolygon(geo->pos(), geo->triVtx ()[t].c, 3, base);
      for(Int q = 0; q < quads; q++, base += 4) polygons[tris + q] = FacePolygon(geo->pos(), geo->quadVtx()[q].c, 4, base);
      desc.polygons.count  = physx::PxU32(tris + quads);
      desc.polygons.stride = sizeof(physx::PxHullPolygon);
      desc.polygons.data   = polygons.data();
      if(!wide) desc.flags.set(PxConvexFlag::e16_BIT_INDICES);
   }
   else desc.flags.set(PxConvexFlag::eCOMPUTE_CONVEX);

   if(!Physx.cooking) FatalExit("PhysPart.createConvex\nPhysics hasn't been created");
   OutputStream out;
   Physx.cooking->cookConvexMesh(desc, out);
   // If the given faces produce no output, they are discarded and the library computes a hull from
   // the points alone. The 16-bit flag goes with them, as no indices are left.
   if(!out.size && !desc.flags.isSet(PxConvexFlag::eCOMPUTE_CONVEX))
   {
      desc.flags    = physx::PxConvexFlags(PxConvexFlag::eCOMPUTE_CONVEX);
      desc.polygons = {};
      desc.indices  = {};
      Physx.cooking->cookConvexMesh(desc, out);
   }
   TakeCooked(mesh, out);
   return mesh.cookedSize != 0;
}

Bool PhysPart::createMesh(PhysMesh &mesh, const MeshGeometry *geo)
{
   if(mesh.cookedSize) return true;
   if(!geo || !geo->vtxs()) return false;
   const Int vtxs = geo->vtxs(), tris = geo->tris(), quads = geo->quads();
   if(!tris && !quads) return false;
   const Bool wide = vtxs > 65536;
   const Long triCount = Long(tris) + Long(quads) * 2;
   if(triCount * (wide ? 12 : 6) > INT_MAX_) return false;

   physx::PxTriangleMeshDesc desc;
   desc.points.count     = physx::PxU32(vtxs);
   desc.points.stride    = sizeof(Vec);
   desc.points.data      = geo->pos();
   desc.triangles.count  = physx::PxU32(triCount);
   desc.triangles.stride = wide ? 12 : 6;
   Memt<Byte, IndexScratchBytes> indices;
   if(wide && !quads) desc.triangles.data = geo->triVtx();
   else
   {
      const Int bytes = Int(triCount * (wide ? 12 : 6));
      indices.reserve(bytes);
      indices.setNum(bytes);
      Byte *to = indices.data();
      auto put = [&](Int v) { if(wide) { std::memcpy(to, &v, 4); to += 4; } else { const UShort s = UShort(v); std::memcpy(to, &s, 2); to += 2; } };
      for(Int t = 0; t < tris; t++) for(Int k = 0; k < 3; k++) put(geo->triVtx()[t].c[k]);
      for(Int q = 0; q < quads; q++)
      {
         const Int *c = geo->quadVtx()[q].c;
         // The quad is split along the diagonal between corners 1 and 3. Corners 0 1 2 3 become 0
         // 1 3 and 3 1 2, which both keep the quad's winding.
         put(c[0]); put(c[1]); put(c[3]);
         put(c[3]); put(c[1]); put(c[2]);
      }
      desc.triangles.data = indices.data();
   }
   if(!wide) desc.flags.set(physx::PxMeshFlag::e16_BIT_INDICES);

   if(!Physx.cooking) FatalExit("PhysPart.createMesh\nPhysics hasn't been created");
   OutputStream out;
   Physx.cooking->cookTriangleMesh(desc, out);
   TakeCooked(mesh, out);
   return mesh.cookedSize != 0;
}

// Only the cooked stream is made here; triMesh stays null until createPhysX runs on the stored
// mesh.
Bool PhysPart::createMeshFrom(const MeshGeometry &source)
{
   del();
   if(!source.vtxs() || (!source.tris() && !source.quads())) return true;
   PhysMesh temporary;
   temporary.type = PHYS_MESH;
   if(!createMesh(temporary, &source))
   {
      temporary.del();
      return false;
   }
   auto *copy = new MeshGeometry;
   // The mesh gets its own copy, made only after cooking has succeeded; source stays with the
   // caller.
   copy->copy(source, BASE_COMPONENTS);
   copy->setFaceNormals();
   copy->buildEdges();
   temporary.geometry = copy;
   temporary.box.from (source.pos(), source.vtxs());
   temporary.ball.from(source.pos(), source.vtxs());
   // The geometry and bounds must be in place by now, since store() moves the contents of
   // temporary away.
   mesh    = temporary.store();
   type    = PHYS_MESH;
   density = 1;
   return true;
}

} // namespace TG
