/*
 * Casts rays into the physics scene and turns the library's hits into PhysHit records.
 * PhysicsClass::ray passes a RayCallbackAll as the query filter; its postFilter converts a hit
 * with FillPhysHit and hands it to the caller's callback while the query is still running. For
 * triangle meshes the conversion also looks up the face's own normal and its source number.
 * VehicleCallback is one such receiver: clear() must come before a new ray, since hit() compares
 * with what is already stored.
 */
#include "Physics/PhysHit.h"

#include "Physics/Actor.h"
#include "Physics/Physx.h"

namespace TG {
namespace {

constexpr Flt MinUpDot = 0.1f;             // steeper than about 84 degrees from up is a wall, not ground

Vec ToVec(const physx::PxVec3 &v) { return Vec(v.x, v.y, v.z); }

// Only the actor's first shape is asked. A result of 0 means no actor, no shape or no ignore
// number, and VehicleCallback::hit then skips the table.
Int IgnoreWord(const physx::PxRigidActor *actor)
{
   physx::PxShape *shape = nullptr;
   if(!actor || actor->getShapes(&shape, 1) != 1) return 0;
   return Int(shape->getSimulationFilterData().word1);
}

// Bit (a, b) of the ignore table: byte (a / 8) * 1024 + b, bit a % 8.
Bool IgnoreBit(Int a, Int b)
{
   if(!Physx.ignoreMap || a < 0 || b < 0 || a >= 1024 || b >= 1024) return false;
   // For a = 10 and b = 5 this is byte 1 * 1024 + 5 = 1029, and the bit tested is 10 & 7 = 2.
   const Int at = (a >> 3) * 1024 + b;
   return at < Physx.ignoreMapSize && (Physx.ignoreMap[at] >> (a & 7) & 1);
}

// The triangle's own normal, from the mesh as the shape scales it, in world axes.
void TriangleFace(PhysHit &out, const physx::PxShape &shape, const physx::PxRigidActor &actor)
{
   physx::PxTriangleMeshGeometry g;
   if(!shape.getTriangleMeshGeometry(g) || !g.triangleMesh) return;
   const physx::PxTriangleMesh &mesh = *g.triangleMesh;
   if(UInt(out.face) < mesh.getNbTriangles())
   {
      UInt index[3];
      const UInt first = UInt(out.face) * 3;
      if(mesh.getTriangleMeshFlags().isSet(physx::PxTriangleMeshFlag::e16_BIT_INDICES))
      {
         const physx::PxU16 *const t = static_cast<const physx::PxU16 *>(mesh.getTriangles()) + first;
         for(Int i = 0; i < 3; i++) index[i] = t[i];
      }
      else
      {
         const physx::PxU32 *const t = static_cast<const physx::PxU32 *>(mesh.getTriangles()) + first;
         for(Int i = 0; i < 3; i++) index[i] = t[i];
      }
      const physx::PxVec3 *const v = mesh.getVertices();
      const UInt vertices = mesh.getNbVertices();
      if(index[0] < vertices && index[1] < vertices && index[2] < vertices)
      {
         const Vec s = ToVec(g.scale.scale);
         // The corners are scaled before the cross product, because an uneven scale tilts the
         // face. Only the actor's rotation is applied afterwards, since a position has no effect
         // on a direction.
         const Vec a = ToVec(v[index[0]]) * s, b = ToVec(v[index[1]]) * s, c = ToVec(v[index[2]]) * s;
         Vec n = CrossN(b - a, c - a);
         n *= ToMatrix3(actor.getGlobalPose().q);
         out.faceNormal = n;
      }
   }
   // This must come last: the corner lookup above needs the cooked triangle number, and the remap
   // table replaces it with the source mesh's number.
   if(const physx::PxU32 *const remap = mesh.getTrianglesRemap())
      if(UInt(out.face) < mesh.getNbTriangles()) out.face = Int(remap[out.face]);
}

} // namespace

void FillPhysHit(PhysHit &out, const physx::PxLocationHit &hit, Flt rayLength)
{
   out.obj        = ActorInfo(hit.shape);
   out.face       = Int(hit.faceIndex);
   out.dist       = hit.distance;
   // A hit at distance 5 on a ray of length 20 gives 0.25.
   out.frac       = rayLength ? hit.distance / rayLength : 0;
   out.pos        = ToVec(hit.position);
   out.normal     = ToVec(hit.normal);
   // Set before the triangle lookup, so it remains as the fallback whenever TriangleFace returns
   // early.
   out.faceNormal = out.normal;
   if(out.face >= 0 && hit.actor && hit.shape && hit.shape->getGeometryType() == physx::PxGeometryType::eTRIANGLEMESH)
      TriangleFace(out, *hit.shape, *hit.actor);
}

physx::PxQueryHitType::Enum RayCallbackAll::preFilter(const physx::PxFilterData &, const physx::PxShape *, const physx::PxRigidActor *, physx::PxHitFlags &)
{
   // Once the callback has asked to stop, the remaining shapes are turned away here before their
   // hits are worked out.
   return callback ? physx::PxQueryHitType::eTOUCH : physx::PxQueryHitType::eNONE;
}

physx::PxQueryHitType::Enum RayCallbackAll::postFilter(const physx::PxFilterData &, const physx::PxQueryHit &hit)
{
   if(callback)
   {
      PhysHit h;
      FillPhysHit(h, static_cast<const physx::PxLocationHit &>(hit), length);
      if(!callback->hit(h)) callback = nullptr;
   }
   return physx::PxQueryHitType::eNONE;
}

void PhysicsClass::ray(const Vec &from, const Vec &move, PhysHitCallback &callback, UInt groups)
{
   const Flt length = move.length();
   // A zero move keeps its zero vector instead of dividing by zero.
   const Vec dir = length ? move / length : move;
   ReadLock guard(lock);                   // the scene's handle changes only under the write side
   physx::PxScene *const scene = Physx.scene;
   if(!scene) return;
   RayCallbackAll filter(length, callback);
   physx::PxRaycastBuffer none;
   // The multiple-hit flag lets one mesh report several triangles, so a callback that rejects a
   // steep one can still get another behind it. The face index is what FillPhysHit needs to find
   // the triangle.
   const physx::PxHitFlags flags(physx::PxU16(physx::PxHitFlag::ePOSITION | physx::PxHitFlag::eNORMAL | physx::PxHitFlag::eMESH_MULTIPLE | physx::PxHitFlag::eFACE_INDEX));
   const physx::PxQueryFilterData data(physx::PxFilterData(groups, 0, 0, 0),
      physx::PxQueryFlags(physx::PxU16(physx::PxQueryFlag::eSTATIC | physx::PxQueryFlag::eDYNAMIC | physx::PxQueryFlag::ePREFILTER | physx::PxQueryFlag::ePOSTFILTER)));
   // The callback runs inside this call, with the read lock still held.
   scene->raycast(physx::PxVec3(from.x, from.y, from.z), physx::PxVec3(dir.x, dir.y, dir.z), length, none, flags, data, &filter);
}

void VehicleCallback::clear(const Actor *body, const Vec &upAxis)
{
   actor  = body;
   hasHit = 0;
   dist   = 0;
   pos    = Vec(0, 0, 0);
   normal = Vec(0, 0, 0);
   up     = upAxis;
}

Bool VehicleCallback::hit(const PhysHit &h)
{
   if(!h.obj.collision) return true;
   // Hits need not come sorted by distance. With 2 stored, a hit at 3 is dropped and one at 1.5
   // goes on to the remaining tests; on a tie the earlier hit stays.
   if(hasHit && dist <= h.dist) return true;
   if(Dot(h.normal, up) < MinUpDot) return true;
   const physx::PxRigidActor *const own = actor ? actor->actor : nullptr;
   if(h.obj.actor && h.obj.actor == own) return true;
   // The kind is checked first because the cast below is unchecked.
   if(h.obj.actor && h.obj.actor->isKindOf("PxRigidActor"))
   {
      const Int other = IgnoreWord(static_cast<const physx::PxRigidActor *>(h.obj.actor)), self = IgnoreWord(own);
      if(other && self && IgnoreBit(other, self)) return true;
   }
   hasHit = 1;
   dist   = h.dist;
   pos    = h.pos;
   normal = h.normal;
   return true;
}

// The point is projected onto the segment and clamped to its ends. For a = (0, 0), b = (4, 0) and
// point (1, 3), c is 4 and ee is 16, so the nearest point is (1, 0) and the result 9. A segment of
// length 0 gives c = 0 and leaves at the first return, before the division.
Flt DistPointSegment2Sq(const Vec &point, const Vec &a, const Vec &b)
{
   const Flt dx = point.x - a.x, dy = point.y - a.y, ex = b.x - a.x, ey = b.y - a.y;
   const Flt c = dx * ex + dy * ey;
   if(c <= 0) return dx * dx + dy * dy;
   const Flt ee = ex * ex + ey * ey;
   const Flt px = c >= ee ? ex : ex * (c / ee), py = c >= ee ? ey : ey * (c / ee);
   return (px - dx) * (px - dx) + (py - dy) * (py - dy);
}

} // namespace TG
