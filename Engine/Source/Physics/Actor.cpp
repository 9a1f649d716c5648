/*
 * Builds and changes rigid actors in the PhysX scene. A build clears the old actor, makes an empty
 * one at the origin, attaches shapes with local poses, sets mass if it is dynamic, writes filter
 * words and material, and only then adds it to the scene. Single shapes go through begin and
 * finish, while several shapes, or a cylinder turned into boxes, are first gathered in a
 * PhysShapeList. Library objects of meshes are used by raw pointer, so list and actor both hold
 * references on the meshes. The physics write lock is taken again by inner calls, so it has to
 * nest on one thread.
 */
#include "Physics/Actor.h"

#include "Application/Error.h"
#include "File/Caches.h"
#include "File/Cache.h"
#include "Memory/Memt.h"
#include "Misc/Str.h"
#include "Physics/PhysBody.h"
#include "Physics/PhysMesh.h"
#include "Physics/PhysMtrl.h"
#include "Physics/Physics.h"
#include "Physics/Physx.h"

#include <algorithm>
#include <cmath>

namespace TG {
namespace {

constexpr Int   ShapeBatch     = 32;         // shapes fetched from the library at a time
constexpr Int   MassListInline = 16384;
constexpr Flt   ScaleEpsilon   = 1.0f / 32768; // a scale closer than this to 1 is no scale
// Ids per side of the ignore table, at one bit per ordered pair: 1024 / 8 * 1024 = 131072 bytes
// for the full square.
constexpr Int   IgnoreIds      = 1024;
constexpr UInt  CcdGroupBit    = 0x800;      // word 2 of a continuously detected body's shapes
constexpr Flt   TubeSide       = 0.70710677f; // half side of the square inscribed in the unit circle
constexpr Flt   TubeDensity    = 0.3927f;    // pi / 8: four boxes of side r·sqrt(2) weigh as the cylinder
constexpr Flt   TubeTurn       = 3.14159265f / 8; // 22.5 degrees

using MassList = Memt<Flt, MassListInline>;

physx::PxVec3 ToPx(const Vec &v) { return physx::PxVec3(v.x, v.y, v.z); }
Vec           ToVec(const physx::PxVec3 &v) { return Vec(v.x, v.y, v.z); }


// The axes are tested one by one, so a single stretched axis is enough. 1.00001 still counts as
// unscaled, 1.0001 does not, and a mirroring scale of -1 counts as scaled.
Bool IsScaled(const Vec &s)
{
   return std::fabs(s.x - 1) > ScaleEpsilon || std::fabs(s.y - 1) > ScaleEpsilon || std::fabs(s.z - 1) > ScaleEpsilon;
}

// Every shape is created with the default material; Actor::material replaces it afterwards.
Bool Attach(physx::PxRigidActor &actor, const physx::PxGeometry &geometry, const physx::PxTransform &pose)
{
   // The library will not make a shape without a material, so nothing can be attached until the
   // default one has its library object.
   physx::PxMaterial *const material = Physics.defaultMaterial.pxMaterial;
   if(!material) return false;
   // The true asks for an exclusive shape. Only such a shape stays writable while attached, which
   // the setters below and later calls of group and material depend on.
   physx::PxShape *const shape = Physx.physics->createShape(geometry, *material, true,
      physx::PxShapeFlags(physx::PxU8(physx::PxShapeFlag::eSIMULATION_SHAPE | physx::PxShapeFlag::eSCENE_QUERY_SHAPE | physx::PxShapeFlag::eVISUALIZATION)));
   if(!shape) return false;
   const Bool attached = actor.attachShape(*shape);
   shape->release();                        // the actor keeps its own reference
   if(!attached) return false;
   shape->setLocalPose(pose);
   shape->setContactOffset(Physics.skin);
   return true;
}

// The library wants half sizes around a centre: min (0, 0, 0) and max (2, 4, 6) give half sizes
// (1, 2, 3), with the centre passed in as the offset.
Bool AttachBox(physx::PxRigidActor &actor, const Box &box, const Vec &offset, const Matrix3 *rotation = nullptr)
{
   const physx::PxQuat q = rotation ? ToPxQuat(*rotation) : physx::PxQuat();
   return Attach(actor, physx::PxBoxGeometry(ToPx((box.max - box.min) * 0.5f)), physx::PxTransform(ToPx(offset), q));
}

Bool AttachBall(physx::PxRigidActor &actor, Flt r, const Vec &offset)
{
   return Attach(actor, physx::PxSphereGeometry(r), physx::PxTransform(ToPx(offset)));
}

// The library's capsule lies along its x axis; one no longer than its diameter is a ball.
Bool AttachCapsule(physx::PxRigidActor &actor, const Capsule &capsule, const Vec &offset)
{
   // The library's half height leaves out the round ends, while h includes them: h = 3, r = 1
   // gives 1.5 - 1 = 0.5. With h = 1.5, r = 1 it would be negative, so a ball of radius 1 is
   // attached instead.
   if(capsule.h <= 2 * capsule.r) return AttachBall(actor, std::max(capsule.h * 0.5f, capsule.r), offset);
   Matrix3 axes;
   axes.setFromX(capsule.up);
   return Attach(actor, physx::PxCapsuleGeometry(capsule.r, capsule.h * 0.5f - capsule.r), physx::PxTransform(ToPx(offset), ToPxQuat(axes)));
}

// The library's plane is x = 0 of its pose, facing +x.
Bool AttachPlane(physx::PxRigidActor &actor, const Plane &plane)
{
   Matrix3 axes;
   axes.setFromX(plane.normal);
   return Attach(actor, physx::PxPlaneGeometry(), physx::PxTransform(ToPx(plane.pos), ToPxQuat(axes)));
}

Bool AttachConvex(physx::PxRigidActor &actor, physx::PxConvexMesh *convex, const Vec &scale)
{
   // The scale sits in the geometry, so one cooked mesh can serve actors of different scales.
   // Tight bounds cost more to compute but fit a turned hull closer.
   const physx::PxConvexMeshGeometry g(convex, physx::PxMeshScale(ToPx(scale), physx::PxQuat()),
                                       physx::PxConvexMeshGeometryFlags(physx::PxU8(physx::PxConvexMeshGeometryFlag::eTIGHT_BOUNDS)));
   return Attach(actor, g, physx::PxTransform(physx::PxIdentity));
}

Bool AttachTriMesh(physx::PxRigidActor &actor, physx::PxTriangleMesh *mesh, const Vec &scale)
{
   return Attach(actor, physx::PxTriangleMeshGeometry(mesh, physx::PxMeshScale(ToPx(scale), physx::PxQuat())), physx::PxTransform(physx::PxIdentity));
}

Vec BoxCentre(const Box &box) { return (box.min + box.max) * 0.5f; }
// The box's centre is given in its own axes, so the matrix has to carry it into the actor's space
// before it can serve as a local pose.
Vec OBoxCentre(const OBox &obox) { return BoxCentre(obox.box) * obox.matrix; }

// One shape record of a list: false for a failed attach, true (and nothing) for a type no actor takes.
Bool AttachRecord(physx::PxRigidActor &actor, const Shape &shape, Bool &attached)
{
   // Callers may read this only when the result is true. A record that attaches nothing must add
   // no density entry, or the later entries would shift onto the wrong shapes.
   attached = true;
   switch(shape.type)
   {
      case SHAPE_BOX    : return AttachBox    (actor, shape.aabox, BoxCentre(shape.aabox));
      case SHAPE_OBOX   : return AttachBox    (actor, shape.obox.box, OBoxCentre(shape.obox), &shape.obox.matrix);
      case SHAPE_BALL   : return AttachBall   (actor, shape.ball.r, shape.ball.pos);
      case SHAPE_CAPSULE: return AttachCapsule(actor, shape.capsule, shape.capsule.pos);
      case SHAPE_PLANE  : return AttachPlane  (actor, shape.plane);
      default           : attached = false; return true;
   }
}

CChar8 *YesNo(Bool yes) { return yes ? "Yes\n" : "No\n"; }

// Lists which forms of the mesh data are present, to tell a part without data from one whose
// library object could not be made. The object looked for follows the part's type, and a null mesh
// reads as No throughout.
[[noreturn]] void MeshPartReport(const PhysPart &part, const PhysBody &body)
{
   const PhysMesh *const mesh = part.mesh;
   const Bool object = mesh && (part.type == PHYS_CONVEX ? mesh->convex != nullptr : mesh->triMesh != nullptr);
   Str text("Can't create actor from ");
   text += part.type == PHYS_CONVEX ? "PHYS_CONVEX" : "PHYS_MESH";
   text += " physical body.\nPhysics Engine Used: PhysX\nUniversal Data Available: ";
   text += YesNo(mesh && mesh->geometry);
   text += "PhysX Data Available: ";
   text += YesNo(mesh && mesh->cookedSize > 0);
   text += "Bullet Data Available: ";
   text += YesNo(mesh && mesh->bulletSize > 0);
   text += "PhysX Mesh Available: ";
   text += YesNo(object);
   text += "PhysBody file: \"";
   text += PhysBodyCache.name(&body);
   text += "\"";
   FatalExit(text);
}

[[noreturn]] void CreationReport(const PhysBody &body, Flt density, const Vec &scale, Bool kinematic)
{
   Str text("Can't create actor:\nActor.create(C PhysBody &phys, Flt density, C Vec &scale, Bool kinematic);\ndensity = ");
   text += density;
   text += "\nscale = ";
   text += scale;
   text += "\nkinematic = ";
   text += kinematic;
   text += "\nphys = \"";
   text += PhysBodyCache.name(&body);
   text += "\"";
   FatalExit(text);
}

// Hands the visitor one shape after another without allocating: 70 shapes come as 32, 32 and 6,
// from starts 0, 32 and 64. The count is read once, so a visitor must not attach or detach shapes.
// The data pointer is used only during the call and may point to the caller's stack.
void Each(physx::PxRigidActor &actor, void (*visit)(physx::PxShape &shape, CPtr data), CPtr data)
{
   physx::PxShape *batch[ShapeBatch];
   const Int count = Int(actor.getNbShapes());
   for(Int start = 0; start < count; start += ShapeBatch)
   {
      const Int n = Int(actor.getShapes(batch, ShapeBatch, physx::PxU32(start)));
      for(Int i = 0; i < n; i++) visit(*batch[i], data);
   }
}

// Bit (a, b) of the ignore table: byte (a / 8) * 1024 + b, bit a % 8.
void ClearIgnoreBit(Int a, Int b)
{
   // Pair (10, 5) is in byte 1 * 1024 + 5 = 1029, bit 2. The bounds test also covers a table
   // smaller than the full square.
   const Int at = (a >> 3) * IgnoreIds + b;
   if(at >= 0 && at < Physx.ignoreMapSize) Physx.ignoreMap[at] &= Byte(~(1 << (a & 7)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// rotations

// The case split keeps the divisor d, the largest of the four candidates, away from zero.
physx::PxQuat ToPxQuat(const Matrix3 &m)
{
   // In each branch d is 1 plus terms that the tests keep from being negative, so it is at least 1
   // for any matrix and the root below is never near zero. The identity takes the last branch: d =
   // 4, f = 0.25, result (0, 0, 0, 1). The result has length 1 only if the rows are unit length
   // and at right angles.
   Flt d, x, y, z, w;
   if(m.z.z < 0)
   {
      if(m.x.x > m.y.y) { d = 1 + m.x.x - m.y.y - m.z.z; x = d; y = m.x.y + m.y.x; z = m.z.x + m.x.z; w = m.y.z - m.z.y; }
      else              { d = 1 - m.x.x + m.y.y - m.z.z; x = m.x.y + m.y.x; y = d; z = m.y.z + m.z.y; w = m.z.x - m.x.z; }
   }
   else
   {
      if(m.x.x < -m.y.y) { d = 1 - m.x.x - m.y.y + m.z.z; x = m.z.x + m.x.z; y = m.y.z + m.z.y; z = d; w = m.x.y - m.y.x; }
      else               { d = 1 + m.x.x + m.y.y + m.z.z; x = m.y.z - m.z.y; y = m.z.x - m.x.z; z = m.x.y - m.y.x; w = d; }
   }
   const Flt f = 0.5f / std::sqrt(d);
   return physx::PxQuat(x * f, y * f, z * f, w * f);
}

Matrix3 ToMatrix3(const physx::PxQuat &q)
{
   // Dividing by the squared length makes the quaternion's own length cancel out. (0, 0, 2, 0)
   // gives s = 0.5 and zz = 2, hence rows (-1, 0, 0), (0, -1, 0), (0, 0, 1): the half turn about
   // z, as for (0, 0, 1, 0).
   const Flt s  = 2 / q.magnitudeSquared();
   const Flt xx = q.x * q.x * s, yy = q.y * q.y * s, zz = q.z * q.z * s;
   const Flt xy = q.x * q.y * s, xz = q.x * q.z * s, yz = q.y * q.z * s;
   const Flt wx = q.w * q.x * s, wy = q.w * q.y * s, wz = q.w * q.z * s;
   Matrix3 m;
   m.x = Vec(1 - yy - zz, xy + wz, xz - wy);
   m.y = Vec(xy - wz, 1 - xx - zz, yz + wx);
   m.z = Vec(xz + wy, yz - wx, 1 - xx - yy);
   return m;
}

// ---------------------------------------------------------------------------------------------
// ignore ids

// The free ids are those below ignoreNextId in ignoreFreeIds; the id released last of all empties both.
void ReleaseIgnoreId(Int id)
{
   // Id 0 means none. The table is cleared before the id is given back, in both its row and its
   // column, so the next holder does not inherit ignored pairs. Ids from 1024 up have no place in
   // the table and skip that step.
   if(id <= 0) return;
   if(Physx.ignoreMap && id < IgnoreIds)
      for(Int n = 0; n < IgnoreIds; n++) { ClearIgnoreBit(id, n); ClearIgnoreBit(n, id); }
   if(id >= Physx.ignoreNextId) return;
   // The highest id handed out is given back by lowering the counter, without an entry in the free
   // list. Otherwise, with a next id of 4 and ids 2 and 3 free, releasing 1 meets 4 == 2 + 2, and
   // counter and list start afresh.
   if(id == Physx.ignoreNextId - 1) Physx.ignoreNextId--;
   else if(Physx.ignoreNextId == Physx.ignoreFreeIds.elms() + 2) // ids run from 1: this was the only one still used
   {
      Physx.ignoreNextId = 0;
      Physx.ignoreFreeIds.clear();
   }
   else Physx.ignoreFreeIds.add(id);
}

// ---------------------------------------------------------------------------------------------
// PhysShapeList

PhysShapeList::Lists &PhysShapeList::need()
{
   // Made on demand, so a list that never got a record keeps a null pointer, which
   // createFromShapes takes as nothing to build.
   if(!lists) lists = new Lists;
   return *lists;
}

void PhysShapeList::del()
{
   // The pointer is cleared at the end, so a second call, or the destructor after an explicit one,
   // does nothing.
   if(!lists) return;
   for(Int i = lists->meshRefs.elms(); --i >= 0; ) lists->meshRefs[i]->release();
   delete lists;
   lists = nullptr;
}

void PhysShapeList::addShape(const Shape &shape, Flt density)
{
   // A plane's density is forced to 0, and one record of density 0 is enough for createFromShapes
   // to make the whole actor static.
   switch(shape.type)
   {
      case SHAPE_BOX:
      case SHAPE_BALL:
      case SHAPE_CAPSULE : { ShapeRecord &r = need().shapes.New(); r.density = density; r.shape = shape; } break;
      case SHAPE_OBOX    : addOBox(shape.obox, density); break;
      case SHAPE_CYLINDER: addTube(shape.cylinder, density); break;
      case SHAPE_PLANE   : { ShapeRecord &r = need().shapes.New(); r.density = 0; r.shape = shape; } break; // never dynamic
      default            : break;
   }
}

void PhysShapeList::addOBox(const OBox &obox, Flt density)
{
   ShapeRecord &r = need().shapes.New();
   r.density    = density;
   r.shape.type = SHAPE_OBOX;
   r.shape.obox = obox;
}

void PhysShapeList::addTube(const Cylinder &tube, Flt density)
{
   // The cylinder becomes four overlapping square boxes of its full height, turned by 0, 22.5, 45
   // and 67.5 degrees. A square repeats after 90 degrees, so their 16 corners lie evenly on the
   // circle. For r = 1 a box is 1.414 wide.
   const Flt d = tube.r * TubeSide;
   OBox obox;
   obox.box.min = Vec(-d, -tube.h * 0.5f, -d);
   obox.box.max = Vec( d,  tube.h * 0.5f,  d);
   obox.matrix.setFromY(tube.up);
   obox.matrix.pos = tube.pos;
   for(Int i = 0; i < 4; i++)
   {
      // The turn adds to that of the pass before, so the first box must stay unturned.
      if(i) obox.matrix.rotateAboutOwnY(TubeTurn);
      addOBox(obox, density * TubeDensity);
   }
}

void PhysShapeList::addPart(const PhysPart &part, Flt density, const Vec &scale)
{
   // Both factors are clamped before they are multiplied, otherwise -2 and -3 would give a
   // positive density and a moving actor.
   const Flt c = std::max(density, 0.0f) * std::max(part.density, 0.0f);
   switch(part.type)
   {
      case PHYS_SHAPE:
      {
         if(!IsScaled(scale)) { addShape(part.shape, c); break; }
         // Scaling works in place, so it is done on a copy and the body's part stays as it was.
         Shape scaled = part.shape;
         addShape(scaled.scale(scale), c);
      } break;

      case PHYS_CONVEX:
      case PHYS_MESH:
      {
         PhysMesh *const mesh = part.mesh;
         if(!mesh) break;
         // The library object must exist before its pointer is recorded. A part without a mesh or
         // without that object adds no record, and the actor is built from the remaining parts.
         mesh->createPhysX();
         if(part.type == PHYS_CONVEX)
         {
            if(!mesh->convex) break;
            ConvexRecord &r = need().convexes.New();
            r.density = c; r.scale = scale; r.convex = mesh->convex;
         }
         else
         {
            if(!mesh->triMesh) break;
            TriMeshRecord &r = need().triMeshes.New();
            r.density = c; r.scale = scale; r.triMesh = mesh->triMesh;
         }
         // The record holds only a raw library pointer. This reference keeps the mesh that owns it
         // until the list is deleted.
         need().meshRefs.add(&mesh->addRef());
      } break;

      default: break;
   }
}

// ---------------------------------------------------------------------------------------------
// Actor

Actor &Actor::del()
{
   {
      WriteLock guard(Physics.lock, true); // also after the lock itself has gone at exit
      if(actor)
      {
         // Releasing the actor also takes it out of its scene. Once the library itself is gone its
         // actors are gone too, so then the pointers are only dropped.
         if(Physx.physics) actor->release();
         actor   = nullptr;
         dynamic = nullptr;
      }
      if(ignoreId)
      {
         ReleaseIgnoreId(ignoreId);
         ignoreId = 0;
      }
   }
   // Mesh references go after the actor, whose shapes were using the meshes.
   for(Int i = meshes.elms(); --i >= 0; ) meshes[i]->release();
   meshes.del();
   return *this;
}

Bool Actor::begin(Flt density, Bool canMove)
{
   del();
   if(!HasScene()) return false;
   const physx::PxTransform origin(physx::PxIdentity);
   // A density of 0 or less gives a static actor even where movement is allowed, so dynamic stays
   // null and the later mass and damping steps are skipped.
   if(canMove && density > 0)
   {
      dynamic = Physx.physics->createRigidDynamic(origin);
      actor   = dynamic;
   }
   else actor = Physx.physics->createRigidStatic(origin);
   if(actor) return true;
   dynamic = nullptr;
   return false;
}

Bool Actor::finish(Flt density)
{
   // One density applies to all shapes here, and the library derives mass, centre of mass and
   // inertia from their volumes. That is why this has to follow the attaching.
   if(dynamic) physx::PxRigidBodyExt::updateMassAndInertia(*dynamic, std::max(density, 0.0f));
   group(0);
   material(nullptr);
   Physx.scene->addActor(*actor);
   return true;
}

// The pattern of the single shape creators: lock, begin, attach, finish. If attaching fails, the
// half-built actor is released before false is returned, so no actor without shapes is left
// behind.
Bool Actor::createBox(const Box &box, Flt density)
{
   WriteLock guard(Physics.lock);
   if(!begin(density, true)) return false;
   if(!AttachBox(*actor, box, BoxCentre(box))) { del(); return false; }
   return finish(density);
}

Bool Actor::createOBox(const OBox &obox, Flt density)
{
   WriteLock guard(Physics.lock);
   if(!begin(density, true)) return false;
   if(!AttachBox(*actor, obox.box, OBoxCentre(obox), &obox.matrix)) { del(); return false; }
   return finish(density);
}

Bool Actor::createBall(const Ball &ball, Flt density)
{
   WriteLock guard(Physics.lock);
   if(!begin(density, true)) return false;
   if(!AttachBall(*actor, ball.r, ball.pos)) { del(); return false; }
   return finish(density);
}

Bool Actor::createCapsule(const Capsule &capsule, Flt density)
{
   WriteLock guard(Physics.lock);
   if(!begin(density, true)) return false;
   if(!AttachCapsule(*actor, capsule, capsule.pos)) { del(); return false; }
   return finish(density);
}

Bool Actor::createPlane(const Plane &plane)
{
   WriteLock guard(Physics.lock);
   // The library allows planes and triangle meshes as simulation shapes only on actors that are
   // not moved by forces, hence no density is taken here.
   if(!begin(0, false)) return false;
   if(!AttachPlane(*actor, plane)) { del(); return false; }
   return finish(0);
}

Bool Actor::createTube(const Cylinder &tube, Flt density)
{
   PhysShapeList list;
   // The list gets density 1 and the real one comes in as a factor: with density 10 each box
   // weighs in at 1 * 0.3927 * 10 = 3.927. Four records are added, so success below means that an
   // actor exists.
   list.addTube(tube, 1);
   if(!createFromShapes(list, density)) return false;
   WriteLock guard(Physics.lock);
   actor->setGlobalPose(physx::PxTransform(physx::PxIdentity));
   return true;
}

Bool Actor::createShape(const Shape &shape, Flt density)
{
   switch(shape.type)
   {
      case SHAPE_NONE    : del(); return true;
      case SHAPE_BOX     : return createBox    (shape.aabox,    density);
      case SHAPE_OBOX    : return createOBox   (shape.obox,     density);
      case SHAPE_BALL    : return createBall   (shape.ball,     density);
      case SHAPE_CAPSULE : return createCapsule(shape.capsule,  density);
      case SHAPE_CYLINDER: return createTube   (shape.cylinder, density);
      case SHAPE_PLANE   : return createPlane  (shape.plane);
      default            : del(); return false;
   }
}

Bool Actor::createFromShapes(const PhysShapeList &list, Flt density)
{
   WriteLock guard(Physics.lock);
   del();
   const PhysShapeList::Lists *const l = list.lists;
   // Nothing to build counts as success and is settled before the scene is asked for. Any earlier
   // actor has already been released.
   if(!l || (!l->shapes.elms() && !l->convexes.elms() && !l->triMeshes.elms())) return true;
   if(!HasScene()) return false;

   // One triangle mesh, or one record without density, makes the whole actor static. A box of
   // density 1 together with a plane does not move, whatever density is passed.
   Bool canMove = density > 0 && !l->triMeshes.elms();
   for(Int i = 0; canMove && i < l->shapes  .elms(); i++) canMove = l->shapes  [i].density > 0;
   for(Int i = 0; canMove && i < l->convexes.elms(); i++) canMove = l->convexes[i].density > 0;
   if(!begin(density, canMove)) { del(); return false; }

   const Flt factor = std::max(density, 0.0f);
   // Holds densities despite its name, one per attached shape in attach order, because the library
   // pairs them with the shapes by index. The three loops must therefore add entries in the order
   // in which they attach.
   MassList masses;
   Bool ok = true;
   for(Int i = 0; ok && i < l->shapes.elms(); i++)
   {
      Bool attached;
      ok = AttachRecord(*actor, l->shapes[i].shape, attached);
      if(ok && attached) masses.add(std::max(l->shapes[i].density, 0.0f) * factor);
   }
   for(Int i = 0; ok && i < l->convexes.elms(); i++)
   {
      ok = AttachConvex(*actor, l->convexes[i].convex, l->convexes[i].scale);
      if(ok) masses.add(std::max(l->convexes[i].density, 0.0f) * factor);
   }
   for(Int i = 0; ok && i < l->triMeshes.elms(); i++)
   {
      ok = AttachTriMesh(*actor, l->triMeshes[i].triMesh, l->triMeshes[i].scale);
      if(ok) masses.add(std::max(l->triMeshes[i].density, 0.0f) * factor);
   }
   if(!ok) { del(); return false; }

   // The actor takes references of its own, since the list may be deleted right after the call.
   // They are taken only when the attaching has succeeded, so the failure path above has none to
   // give back.
   meshes.setNum(l->meshRefs.elms());
   for(Int i = 0; i < meshes.elms(); i++) meshes[i] = &l->meshRefs[i]->addRef();
   if(dynamic) physx::PxRigidBodyExt::updateMassAndInertia(*dynamic, masses.data(), physx::PxU32(masses.elms()), nullptr, false);
   group(0);
   material(list.material);
   Physx.scene->addActor(*actor);
   return true;
}

Bool Actor::createMeshActor(PhysMesh &mesh, const Vec &scale)
{
   WriteLock guard(Physics.lock);
   del();
   mesh.createPhysX();
   // The mesh's own type decides between hull and triangles, and the matching library object has
   // to exist. The actor is always static.
   const Bool convex = mesh.type == PHYS_CONVEX;
   if(!HasScene() || !(convex ? mesh.convex != nullptr : mesh.triMesh != nullptr)) return false;
   if(!begin(0, false)) return false;
   const Bool attached = convex ? AttachConvex(*actor, mesh.convex, scale) : AttachTriMesh(*actor, mesh.triMesh, scale);
   if(!attached) { del(); return false; }
   meshes.New() = &mesh.addRef();
   return finish(0);
}

Bool Actor::createFromBody(const PhysBody &body, const Vec &scale)
{
   if(!body.parts.elms()) { del(); return true; }
   if(body.parts.elms() > 1)
   {
      PhysShapeList list;
      list.material = body.material;
      // The body's density is multiplied by that of its material, and addPart then multiplies in
      // the part's. The overall density of 0 passed below still makes the actor static.
      const Flt density = body.material ? body.density * body.material->density : body.density;
      for(Int i = 0; i < body.parts.elms(); i++) list.addPart(body.parts[i], density, scale);
      return createFromShapes(list, 0);
   }
   const PhysPart &part = body.parts[0];
   switch(part.type)
   {
      case PHYS_SHAPE:
      {
         Shape shape = part.shape;
         // A scale of about 1 is skipped, so the shape keeps its exact numbers.
         if(IsScaled(scale)) shape.scale(scale);
         if(!createShape(shape, 0)) return false;
      } break;

      case PHYS_CONVEX:
      case PHYS_MESH:
         if(!part.mesh || !createMeshActor(*part.mesh, scale)) return false;
         break;

      default: del(); break;
   }
   // The creators end with the default material, so the body's own must be set after them. The
   // list path above passes it along in the list instead.
   material(body.material);
   return true;
}

Actor &Actor::create(const PhysBody &body, const Vec &scale)
{
   if(createFromBody(body, scale)) return *this;
   // The reports do not return. A missing scene is named first, then the last convex or mesh part
   // of the body, and the general report is left for bodies without such parts.
   if(!HasScene()) FatalExit("Attempting to create an actor without creating Physics first.");
   for(Int i = body.parts.elms(); --i >= 0; )
      if(body.parts[i].type == PHYS_CONVEX || body.parts[i].type == PHYS_MESH) MeshPartReport(body.parts[i], body);
   CreationReport(body, 0, scale, false);
}

Actor &Actor::group(Int g)
{
   if(!actor || g < 0 || g >= 32) return *this;
   WriteLock guard(Physics.lock);
   struct Words { physx::PxFilterData sim, query; } words;
   // The words are a snapshot: a later change of the ignore id or the continuous detection flag
   // reaches the shapes only through another call.
   const Bool ccd = dynamic && dynamic->getRigidBodyFlags().isSet(physx::PxRigidBodyFlag::eENABLE_CCD);
   words.sim   = physx::PxFilterData(physx::PxU32(g), physx::PxU32(ignoreId), ccd ? CcdGroupBit : 0, 0);
   // Queries get the group as a bit and simulation gets it as a number: group 5 is 32 here and 5
   // above. The shift is why groups stop at 31.
   words.query = physx::PxFilterData(1u << g, 0, 0, 0);
   Each(*actor, [](physx::PxShape &shape, CPtr data) {
      const Words &w = *static_cast<const Words *>(data);
      shape.setSimulationFilterData(w.sim);
      shape.setQueryFilterData(w.query);
   }, &words);
   return *this;
}

Bool Actor::material(PhysMtrl *m)
{
   if(!actor) return false;
   if(!m) m = &Physics.defaultMaterial;
   physx::PxMaterial *const px = m->pxMaterial;
   // Without a library material nothing is changed, neither shapes nor damping.
   if(!px) return false;
   WriteLock guard(Physics.lock);
   Each(*actor, [](physx::PxShape &shape, CPtr data) {
      // The material pointer itself travels as the data. The library wants an array of pointers,
      // so the address of a local copy serves as an array of one.
      physx::PxMaterial *const one = static_cast<physx::PxMaterial *>(const_cast<Ptr>(data));
      shape.setMaterials(&one, 1);
   }, px);
   if(dynamic)
   {
      dynamic->setLinearDamping (m->dampingLinear);
      dynamic->setAngularDamping(m->dampingAngular);
   }
   return true;
}

Bool HasScene() { return Physx.physics && Physx.scene; }

Actor &Actor::matrix(const Matrix &m)
{
   if(!actor) return *this;
   // Works on a copy holding only the axes. They need length 1, as the library takes only unit
   // quaternions: axes of length 2 would give d = 7 and a w of about 1.32.
   Matrix3 turn = m;
   turn.x.normalize(); turn.y.normalize(); turn.z.normalize();
   WriteLock guard(Physics.lock);
   actor->setGlobalPose(physx::PxTransform(physx::PxVec3(m.pos.x, m.pos.y, m.pos.z), ToPxQuat(turn)));
   return *this;
}

Matrix Actor::matrix()const
{
   Matrix m;
   if(!actor) { m.identity(); return m; }
   const physx::PxTransform pose = actor->getGlobalPose();
   // Only the axes are assigned here, the position follows separately. A scale passed to the
   // setter does not come back, since the pose holds just a turn and a position.
   static_cast<Matrix3 &>(m) = ToMatrix3(pose.q);
   m.pos = ToVec(pose.p);
   return m;
}

} // namespace TG
