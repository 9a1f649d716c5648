// Shapes and rigid actors over Bullet collision objects and rigid bodies.
#include "Meshes.h"
#include "Objects.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>

namespace physx::internal {

// ----------------------------------------------------------------------------------- shapes

namespace {

// Makes the Bullet shape for a filled-in Shape, in the shape's own frame; the local pose is
// applied later, by attach. The result belongs to the Shape unless ownsGeometry is cleared here.
// On null, NewShape gives up.
btCollisionShape *BulletGeometry(Shape &shape)
{
   switch(shape.type)
   {
      case PxGeometryType::eBOX:     return new btBoxShape(ToBt(shape.box.halfExtents));
      case PxGeometryType::eSPHERE:  return new btSphereShape(shape.sphere.radius);
      // Bullet wants the full length of the cylinder without the caps: radius 0.5 and halfHeight 1
      // give a height of 2, and a capsule 3 long from tip to tip.
      case PxGeometryType::eCAPSULE: return new btCapsuleShapeX(shape.capsule.radius, 2 * shape.capsule.halfHeight);
      case PxGeometryType::ePLANE:   return new btStaticPlaneShape(btVector3(1, 0, 0), 0);
      case PxGeometryType::eCONVEXMESH:
      {
         // The scale is baked into the points; no margin, so that the hull is its exact size.
         const PxConvexMesh &m = *shape.convex.convexMesh;
         const PxQuat &r = shape.convex.scale.rotation;
         const PxVec3 &s = shape.convex.scale.scale;
         btConvexHullShape *const hull = new btConvexHullShape();
         for(PxU32 i = 0, n = m.getNbVertices(); i < n; i++)
         {
            // Turn into the scale's axes, stretch, turn back. With a quarter turn about z and
            // scale (2, 1, 1), the point (0, 1, 0) becomes (-1, 0, 0), then (-2, 0, 0), then (0,
            // 2, 0). The false puts the bounds off until recalcLocalAabb, instead of recomputing
            // them for each point.
            const PxVec3 v = r.rotate(m.getVertices()[i]);
            hull->addPoint(ToBt(r.rotateInv(PxVec3(v.x * s.x, v.y * s.y, v.z * s.z))), false);
         }
         hull->recalcLocalAabb();
         hull->setMargin(0);
         return hull;
      }
      case PxGeometryType::eTRIANGLEMESH:
      {
         btBvhTriangleMeshShape *const shared = BulletMeshShape(*static_cast<TriangleMesh *>(shape.mesh.triangleMesh));
         if(!shared) return nullptr;
         if(shape.mesh.scale.isIdentity())
         {
            // The unscaled shape is the mesh's own and may serve many Shapes, so this Shape must
            // not delete it, and NewShape does not store its user pointer in it.
            shape.ownsGeometry = false;
            return shared;
         }
         // The wrapper belongs to this Shape and is deleted with it, while the shared shape inside
         // stays with the mesh.
         return new btScaledBvhTriangleMeshShape(shared, ToBt(shape.mesh.scale.scale));
      }
      default: return nullptr;
   }
}

// The class's own isValid runs before a mesh is touched, since it also tests the pointer for null.
// Beyond that a hull needs 4 vertices, the fewest that enclose a volume, and a mesh one triangle.
// Types without a case, such as a height field, are refused.
bool Valid(const PxGeometry &g)
{
   switch(g.getType())
   {
      case PxGeometryType::eBOX:          return static_cast<const PxBoxGeometry &>(g).isValid();
      case PxGeometryType::eSPHERE:       return static_cast<const PxSphereGeometry &>(g).isValid();
      case PxGeometryType::eCAPSULE:      return static_cast<const PxCapsuleGeometry &>(g).isValid();
      case PxGeometryType::ePLANE:        return true;
      case PxGeometryType::eCONVEXMESH:   return static_cast<const PxConvexMeshGeometry &>(g).isValid() && static_cast<const PxConvexMeshGeometry &>(g).convexMesh->getNbVertices() >= 4;
      case PxGeometryType::eTRIANGLEMESH: return static_cast<const PxTriangleMeshGeometry &>(g).isValid() && static_cast<const PxTriangleMeshGeometry &>(g).triangleMesh->getNbTriangles() > 0;
      default: return false;
   }
}

} // namespace

// Tests its input before allocating, copies the geometry into the member for its type, then builds
// the Bullet shape from that copy. Every failure gives null.
Shape *NewShape(const PxGeometry &geometry, const PxMaterial &material, bool exclusive, PxShapeFlags flags)
{
   if(!Valid(geometry))
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "createShape: invalid geometry");
      return nullptr;
   }
   if(flags.isSet(PxShapeFlag::eTRIGGER_SHAPE) && flags.isSet(PxShapeFlag::eSIMULATION_SHAPE))
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "createShape: a trigger shape cannot be a simulation shape");
      return nullptr;
   }
   Shape *const shape = New<Shape>();
   if(!shape) return nullptr;
   shape->type      = geometry.getType();
   shape->flags     = flags;
   shape->exclusive = exclusive;
   switch(shape->type)
   {
      case PxGeometryType::eBOX:          shape->box     = static_cast<const PxBoxGeometry &>(geometry); break;
      case PxGeometryType::eSPHERE:       shape->sphere  = static_cast<const PxSphereGeometry &>(geometry); break;
      case PxGeometryType::eCAPSULE:      shape->capsule = static_cast<const PxCapsuleGeometry &>(geometry); break;
      case PxGeometryType::ePLANE:        shape->plane   = static_cast<const PxPlaneGeometry &>(geometry); break;
      case PxGeometryType::eCONVEXMESH:   shape->convex  = static_cast<const PxConvexMeshGeometry &>(geometry); break;
      case PxGeometryType::eTRIANGLEMESH: shape->mesh    = static_cast<const PxTriangleMeshGeometry &>(geometry); break;
      default: break;
   }
   // Reads the member filled in above, so it has to follow the switch.
   shape->geometry = BulletGeometry(*shape);
   if(!shape->geometry)
   {
      Delete(shape);
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "createShape: the geometry cannot be made");
      return nullptr;
   }
   if(shape->ownsGeometry) shape->geometry->setUserPointer(shape);
   Material *const m = const_cast<Material *>(static_cast<const Material *>(&material));
   // The shape holds one reference for each entry in materials; the destructor and setMaterials
   // give them back.
   m->acquire();
   shape->materials.push_back(m);
   return shape;
}

Shape::~Shape()
{
   for(int i = 0; i < materials.size(); i++) materials[i]->release();
   // The collision object points at the geometry, so it goes first.
   delete object;
   if(ownsGeometry) delete geometry;
}

void Shape::release()
{
   if(--refs == 0) Delete(this);
}

PxRigidActor *Shape::getActor()const { return actor ? &actor->self : nullptr; }

// Tells whether the shape gets a collision object of its own instead of a place in the body's
// compound. Triggers on dynamic actors need one, because the body has a single set of collision
// flags for all its children and a trigger must not push back.
bool Shape::ownObject()const { return actor && (!actor->dynamic || isTrigger()); }

void Shape::setFlag(PxShapeFlag::Enum flag, bool value)
{
   PxShapeFlags f = flags;
   if(value) f.set(flag); else f.clear(flag);
   setFlags(f);
}

void Shape::setFlags(PxShapeFlags f)
{
   if(f.isSet(PxShapeFlag::eTRIGGER_SHAPE) && f.isSet(PxShapeFlag::eSIMULATION_SHAPE))
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "setFlags: a trigger shape cannot be a simulation shape");
      return;
   }
   // The trigger flag decides in attach between an own object and the compound, so a later change
   // would leave the shape in the wrong one.
   if(actor && f.isSet(PxShapeFlag::eTRIGGER_SHAPE) != flags.isSet(PxShapeFlag::eTRIGGER_SHAPE))
   {
      PX_REPORT(PxErrorCode::eINVALID_OPERATION, "setFlags: the trigger flag changes only while the shape is attached to no actor");
      return;
   }
   flags = f;
   // Only a shape with its own object can drop its contact response here; for a compound child the
   // flag is just stored.
   if(object)
   {
      const bool respond = flags.isSet(PxShapeFlag::eSIMULATION_SHAPE);
      const int cf = object->getCollisionFlags();
      object->setCollisionFlags(respond ? cf & ~btCollisionObject::CF_NO_CONTACT_RESPONSE : cf | btCollisionObject::CF_NO_CONTACT_RESPONSE);
   }
}

void Shape::setLocalPose(const PxTransform &pose)
{
   if(!pose.isValid())
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "setLocalPose: invalid pose");
      return;
   }
   local = pose;
   if(actor) actor->shapeMoved(*this);
}

void Shape::setContactOffset(PxReal offset)
{
   // Written as !(offset >= 0) so that NaN is refused too.
   if(!(offset >= 0) || !std::isfinite(offset))
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "setContactOffset: the offset is negative");
      return;
   }
   contactOffset = offset;
   if(object) object->setContactProcessingThreshold(offset);
   if(actor && actor->body)
   {
      // The body has one threshold for all its shapes, the largest of their offsets. It is found
      // afresh so that it can also shrink: with offsets 0.02 and 0.1, lowering the second to 0.01
      // leaves 0.02.
      btScalar most = 0;
      for(int i = 0; i < actor->shapes.size(); i++) most = std::max(most, btScalar(actor->shapes[i]->contactOffset));
      actor->body->setContactProcessingThreshold(most);
   }
}

void Shape::setMaterials(PxMaterial *const *list, PxU16 count)
{
   if(!list || !count)
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "setMaterials: no material");
      return;
   }
   for(PxU16 i = 0; i < count; i++)
      if(!list[i])
      {
         PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "setMaterials: a null material");
         return;
      }
   // The new materials are acquired before the old are released: one that is in both lists could
   // otherwise lose its last reference in between. The whole list was tested for null first, so a
   // bad one leaves the shape unchanged.
   for(PxU16 i = 0; i < count; i++) static_cast<Material *>(list[i])->acquire();
   for(int i = 0; i < materials.size(); i++) materials[i]->release();
   materials.resize(0);
   for(PxU16 i = 0; i < count; i++) materials.push_back(static_cast<Material *>(list[i]));
}

// Copies at most size pointers, beginning at start, and returns how many. With 3 materials, start
// 2 and size 4 the result is 1; a null buffer or a start past the end gives 0. No reference is
// added for the caller.
PxU32 Shape::getMaterials(PxMaterial **buffer, PxU32 size, PxU32 start)const
{
   PxU32 n = 0;
   for(PxU32 i = start; buffer && i < PxU32(materials.size()) && n < size; i++) buffer[n++] = materials[int(i)];
   return n;
}

// ----------------------------------------------------------------------------------- actors

ActorCore *CoreOf(const PxRigidActor &actor)
{
   // Both actor classes hold their ActorCore as a member, not as a base, so the concrete type has
   // to tell which cast is right.
   switch(actor.getConcreteType())
   {
      case PxConcreteType::eRIGID_STATIC:  return &const_cast<RigidStatic &>(static_cast<const RigidStatic &>(actor)).core;
      case PxConcreteType::eRIGID_DYNAMIC: return &const_cast<RigidDynamic &>(static_cast<const RigidDynamic &>(actor)).core;
      default: return nullptr;
   }
}

ActorCore::~ActorCore()
{
   // The scene has to let go of the collision objects before they are deleted below.
   if(scene) SceneRemove(*scene, *this);
   for(int i = 0; i < shapes.size(); i++)
   {
      Shape &s = *shapes[i];
      delete s.object;
      // Cleared so that a shape kept alive by another reference can be attached again, and so that
      // its destructor does not delete the object a second time.
      s.object = nullptr;
      s.actor  = nullptr;
      s.release();
   }
   // The body points at the compound, so it goes first. The compound does not own its child
   // shapes; their geometry is left to the Shapes.
   delete body;
   delete compound;
}

// Relies on the user pointer that NewShape sets on geometry a Shape owns. The one shared kind, the
// unscaled triangle mesh, cannot get into a compound, because attach refuses meshes for dynamic
// actors.
Shape *ActorCore::childShape(int index)const
{
   if(!compound || index < 0 || index >= compound->getNumChildShapes()) return nullptr;
   return static_cast<Shape *>(compound->getChildShape(index)->getUserPointer());
}

// A shape belongs to one actor at a time. Both refusals come before any change, so on false the
// actor and the shape are as they were.
bool ActorCore::attach(Shape &shape)
{
   if(shape.actor)
   {
      PX_REPORT(PxErrorCode::eINVALID_OPERATION, "attachShape: the shape is attached to an actor already");
      return false;
   }
   if(dynamic && (shape.type == PxGeometryType::eTRIANGLEMESH || shape.type == PxGeometryType::ePLANE))
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "attachShape: planes and triangle meshes belong to static actors");
      return false;
   }
   shapes.push_back(&shape);
   shape.acquire();
   // Has to be set before ownObject, which looks at the actor to decide.
   shape.actor = this;
   if(shape.ownObject())
   {
      btCollisionObject *const o = new btCollisionObject();
      o->setCollisionShape(shape.geometry);
      o->setUserPointer(&shape);
      // Index 0 goes with a user pointer to a Shape, index 1 with one to an ActorCore, as in
      // RigidDynamic's constructor. Test the index before casting the pointer.
      o->setUserIndex(0);
      int cf = btCollisionObject::CF_STATIC_OBJECT;
      if(!shape.flags.isSet(PxShapeFlag::eSIMULATION_SHAPE)) cf |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
      o->setCollisionFlags(cf);
      o->setContactProcessingThreshold(shape.contactOffset);
      o->setWorldTransform(ToBt(globalPose() * shape.local));
      shape.object = o;
   }
   else
   {
      // The body's origin is the centre of mass, so a child is placed relative to the mass frame:
      // with that frame at (0, 1, 0) and the shape at (0, 3, 0), the child sits at (0, 2, 0).
      compound->addChildShape(ToBt(massFrame.getInverse() * shape.local), shape.geometry);
      // BT_LARGE_FLOAT is Bullet's default and would win the max, so it counts as 0.
      body->setContactProcessingThreshold(std::max(body->getContactProcessingThreshold() == BT_LARGE_FLOAT ? 0 : body->getContactProcessingThreshold(),
                                                   btScalar(shape.contactOffset)));
   }
   if(scene) SceneAddObjects(*scene, *this);
   return true;
}

PxTransform ActorCore::globalPose()const
{
   // A dynamic actor's pose comes from its body, which the simulation moves; pose serves static
   // actors here. The body stands at actor pose * massFrame, hence the inverse: a body at (5, 1,
   // 0) with its mass frame at (0, 1, 0) means an actor at (5, 0, 0).
   return dynamic ? ToPx(body->getWorldTransform()) * massFrame.getInverse() : pose;
}

// Objects of single shapes do not follow the body by themselves, so the triggers of a dynamic
// actor have to be placed again after it moves.
void ActorCore::placeObjects()
{
   const PxTransform g = globalPose();
   for(int i = 0; i < shapes.size(); i++)
      if(btCollisionObject *const o = shapes[i]->object) o->setWorldTransform(ToBt(g * shapes[i]->local));
}

void ActorCore::setGlobalPose(const PxTransform &p, bool wake)
{
   if(!p.isValid())
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "setGlobalPose: invalid pose");
      return;
   }
   pose = p;
   if(body)
   {
      const btTransform t = ToBt(p * massFrame);
      body->setWorldTransform(t);
      if(!kinematic()) body->setInterpolationWorldTransform(t);  // a kinematic body's velocity comes from the move
      if(wake && !kinematic()) body->activate(true);
   }
   // Comes after the body has been moved, because globalPose reads the body.
   placeObjects();
   if(scene) SceneAddObjects(*scene, *this);           // refreshes the bounds of what is in the world already
}

// Moves either the shape's own object or its child in the compound, where true recomputes the
// compound's bounds at once. The mass, the inertia and the mass frame stay as they are.
void ActorCore::shapeMoved(Shape &shape)
{
   if(shape.object) shape.object->setWorldTransform(ToBt(globalPose() * shape.local));
   else if(compound)
      for(int i = 0; i < compound->getNumChildShapes(); i++)
         if(childShape(i) == &shape) compound->updateChildTransform(i, ToBt(massFrame.getInverse() * shape.local), true);
   if(scene) SceneAddObjects(*scene, *this);
}

// Moves the centre of mass while the actor stays in place. If an unrotated actor stands at x = 5
// and the frame goes from x = 0 to x = 1, the body goes from 5 to 6 and a child from 0 to -1, so
// its shape is still at 5. It needs the compound and the body, so it is for dynamic actors only.
void ActorCore::setMassFrame(const PxTransform &frame)
{
   // Taken before massFrame changes, since globalPose needs the old frame to undo the old body
   // transform.
   const PxTransform g = globalPose();
   massFrame = frame;
   for(int i = 0; i < compound->getNumChildShapes(); i++)
      if(Shape *const s = childShape(i)) compound->updateChildTransform(i, ToBt(frame.getInverse() * s->local), false);
   compound->recalculateLocalAabb();
   const btTransform t = ToBt(g * frame);
   body->setWorldTransform(t);
   body->setInterpolationWorldTransform(t);
   if(scene) SceneAddObjects(*scene, *this);
}

// Passes the stored mass, inertia and kinematic state to the body. The stored mass and inertia are
// kept while the actor is kinematic, so they return once the flag is cleared.
void ActorCore::applyMass()
{
   int cf = body->getCollisionFlags();
   if(kinematic())
   {
      // The flags are written before setMassProps, which itself sets or clears CF_STATIC_OBJECT by
      // the mass; written afterwards, the older copy in cf would undo that.
      body->setCollisionFlags(cf | btCollisionObject::CF_KINEMATIC_OBJECT);
      body->setMassProps(0, btVector3(0, 0, 0));
      body->setLinearVelocity(btVector3(0, 0, 0));
      body->setAngularVelocity(btVector3(0, 0, 0));
      body->setActivationState(DISABLE_DEACTIVATION);
   }
   else
   {
      body->setCollisionFlags(cf & ~btCollisionObject::CF_KINEMATIC_OBJECT);
      body->setMassProps(mass, ToBt(inertia));
      // setActivationState does not leave DISABLE_DEACTIVATION, so the state has to be forced;
      // otherwise a body that was once kinematic could not fall asleep.
      if(body->getActivationState() == DISABLE_DEACTIVATION) body->forceActivationState(ACTIVE_TAG);
   }
   body->updateInertiaTensor();
}

PxU32 RigidStatic::getShapes(PxShape **buffer, PxU32 size, PxU32 start)const
{
   PxU32 n = 0;
   for(PxU32 i = start; buffer && i < PxU32(core.shapes.size()) && n < size; i++) buffer[n++] = core.shapes[int(i)];
   return n;
}

void RigidStatic::release() { Delete(this); }

// The body starts with mass 1, unit inertia and an empty compound that attach fills. It has no
// motion state, so its own world transform is where the pose is kept.
RigidDynamic::RigidDynamic() : core(*this, true)
{
   core.compound = new btCompoundShape(true);
   btRigidBody::btRigidBodyConstructionInfo info(1, nullptr, core.compound, btVector3(1, 1, 1));
   info.m_friction    = 0;   // the combine callbacks supply both values from the shapes' materials
   info.m_restitution = 0;
   core.body = new btRigidBody(info);
   core.body->setUserPointer(&core);
   core.body->setUserIndex(1);
   core.body->setContactProcessingThreshold(0);
   // Bullet runs the contact-added callback when either object of a pair has this flag, so
   // contacts with static objects are covered as well.
   core.body->setCollisionFlags(core.body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
}

void RigidDynamic::release() { Delete(this); }

PxU32 RigidDynamic::getShapes(PxShape **buffer, PxU32 size, PxU32 start)const
{
   PxU32 n = 0;
   for(PxU32 i = start; buffer && i < PxU32(core.shapes.size()) && n < size; i++) buffer[n++] = core.shapes[int(i)];
   return n;
}

void RigidDynamic::setRigidBodyFlag(PxRigidBodyFlag::Enum flag, bool value)
{
   const bool wasKinematic = core.kinematic();
   if(value) core.flags.set(flag); else core.flags.clear(flag);
   if(wasKinematic == core.kinematic()) return;
   // Bullet files kinematic bodies with the static ones in its broadphase: re-enter the world.
   const bool inWorld = core.inWorld;
   // applyMass changes the collision flags, so it runs between the two calls. inWorld is read
   // beforehand, so that either both calls are made or neither.
   if(inWorld) SceneReenter(*core.scene, core, true);
   core.applyMass();
   if(inWorld) SceneReenter(*core.scene, core, false);
}

void RigidDynamic::setCMassLocalPose(const PxTransform &pose)
{
   if(!pose.isValid())
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "setCMassLocalPose: invalid pose");
      return;
   }
   core.setMassFrame(PxTransform(pose.p, pose.q.getNormalized()));
}

void RigidDynamic::setMass(PxReal mass)
{
   // Zero is let through: Bullet then uses an inverse mass of 0, and forces no longer move the
   // body.
   if(!(mass >= 0) || !std::isfinite(mass))
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "setMass: the mass is negative");
      return;
   }
   core.mass = mass;
   core.applyMass();
}

// The diagonal of the inertia along the axes of the mass frame. Bullet turns a zero component into
// a zero inverse.
void RigidDynamic::setMassSpaceInertiaTensor(const PxVec3 &m)
{
   if(!m.isFinite() || m.x < 0 || m.y < 0 || m.z < 0)
   {
      PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "setMassSpaceInertiaTensor: a component is negative");
      return;
   }
   core.inertia = m;
   core.applyMass();
}

PxVec3 RigidDynamic::getLinearVelocity ()const { return ToPx(core.body->getLinearVelocity()); }
PxVec3 RigidDynamic::getAngularVelocity()const { return ToPx(core.body->getAngularVelocity()); }

void RigidDynamic::setLinearVelocity(const PxVec3 &v, bool autowake)
{
   // For a kinematic body the value is dropped without a report, unlike in addForce.
   if(core.kinematic()) return;
   core.body->setLinearVelocity(ToBt(v));
   if(autowake) core.body->activate(true);
}

void RigidDynamic::setAngularVelocity(const PxVec3 &w, bool autowake)
{
   if(core.kinematic()) return;
   core.body->setAngularVelocity(ToBt(w));
   if(autowake) core.body->activate(true);
}

void RigidDynamic::setLinearDamping(PxReal d)
{
   if(!(d >= 0) || !std::isfinite(d)) { PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "setLinearDamping: negative damping"); return; }
   // Kept in core; the Bullet body's own damping is not touched here.
   core.linearDamping = d;
}

void RigidDynamic::setAngularDamping(PxReal d)
{
   if(!(d >= 0) || !std::isfinite(d)) { PX_REPORT(PxErrorCode::eINVALID_PARAMETER, "setAngularDamping: negative damping"); return; }
   core.angularDamping = d;
}

void RigidDynamic::addForce(const PxVec3 &f, PxForceMode::Enum mode, bool autowake)
{
   if(core.kinematic())
   {
      PX_REPORT(PxErrorCode::eINVALID_OPERATION, "addForce: not for a kinematic body");
      return;
   }
   btRigidBody &b = *core.body;
   // Force and acceleration go into Bullet's accumulator and act over the next step; impulse and
   // velocity change alter the velocity at once. With mass 2, an acceleration of 3 is applied as a
   // force of 6, and an impulse of 10 adds 5 to the velocity.
   switch(mode)
   {
      case PxForceMode::eFORCE:           b.applyCentralForce(ToBt(f)); break;
      case PxForceMode::eACCELERATION:    b.applyCentralForce(ToBt(f * core.mass)); break;
      case PxForceMode::eIMPULSE:         b.setLinearVelocity(b.getLinearVelocity() + ToBt(f * getInvMass())); break;
      case PxForceMode::eVELOCITY_CHANGE: b.setLinearVelocity(b.getLinearVelocity() + ToBt(f)); break;
   }
   if(autowake) b.activate(true);
}

void RigidDynamic::addTorque(const PxVec3 &t, PxForceMode::Enum mode, bool autowake)
{
   if(core.kinematic())
   {
      PX_REPORT(PxErrorCode::eINVALID_OPERATION, "addTorque: not for a kinematic body");
      return;
   }
   btRigidBody &b = *core.body;
   switch(mode)
   {
      case PxForceMode::eFORCE:           b.applyTorque(ToBt(t)); break;
      // Inverting the inverse world tensor gives the inertia itself. The step multiplies by the
      // inverse again, so t comes out as the angular acceleration.
      case PxForceMode::eACCELERATION:    b.applyTorque(b.getInvInertiaTensorWorld().inverse() * ToBt(t)); break;
      case PxForceMode::eIMPULSE:         b.setAngularVelocity(b.getAngularVelocity() + b.getInvInertiaTensorWorld() * ToBt(t)); break;
      case PxForceMode::eVELOCITY_CHANGE: b.setAngularVelocity(b.getAngularVelocity() + ToBt(t)); break;
   }
   if(autowake) b.activate(true);
}

void RigidDynamic::wakeUp() { if(!core.kinematic()) core.body->activate(true); }
// A body that only wants to sleep still counts as awake.
bool RigidDynamic::isSleeping()const { return core.body->getActivationState() == ISLAND_SLEEPING; }

} // namespace physx::internal

namespace physx::internal {

TriangleMesh::~TriangleMesh()
{
   // The shape refers to the array, so it goes first. The vectors that the array points into are
   // members and outlast both.
   delete bulletShape;
   delete bulletArray;
}

// Builds the Bullet shape on first use and keeps it in the mesh, so later callers share one shape
// and one tree. The mesh stays the owner. An empty mesh gives null.
btBvhTriangleMeshShape *BulletMeshShape(TriangleMesh &mesh)
{
   if(mesh.bulletShape) return mesh.bulletShape;
   if(!mesh.triangleCount || !mesh.vertices.size()) return nullptr;
   btIndexedMesh part;
   part.m_numTriangles        = int(mesh.triangleCount);
   // Bullet keeps these pointers and copies nothing, so the vertex and index vectors must not be
   // resized while the shape exists.
   part.m_triangleIndexBase   = mesh.small ? reinterpret_cast<const unsigned char *>(mesh.indices16.data()) : reinterpret_cast<const unsigned char *>(mesh.indices32.data());
   // Bytes from one triangle to the next: 6 with 16-bit indices, 12 with 32-bit ones.
   part.m_triangleIndexStride = mesh.small ? 3 * int(sizeof(PxU16)) : 3 * int(sizeof(PxU32));
   part.m_indexType           = mesh.small ? PHY_SHORT : PHY_INTEGER;
   part.m_numVertices         = int(mesh.vertices.size());
   part.m_vertexBase          = reinterpret_cast<const unsigned char *>(mesh.vertices.data());
   part.m_vertexStride        = int(sizeof(PxVec3));
   part.m_vertexType          = PHY_FLOAT;
   mesh.bulletArray = new btTriangleIndexVertexArray();
   mesh.bulletArray->addIndexedMesh(part, part.m_indexType);
   mesh.bulletShape = new btBvhTriangleMeshShape(mesh.bulletArray, true);
   return mesh.bulletShape;
}

} // namespace physx::internal
