/*
 * Keeps the interface's own values beside the Bullet objects that act on them. Both actor kinds
 * are thin fronts that forward to an ActorCore, which holds the shapes, the pose or body and the
 * link to the scene. A shape is made by NewShape, tied to an actor by attachShape, and reaches the
 * Bullet world through SceneAddObjects. On the way back, Bullet's user pointers lead to a Shape or
 * an ActorCore, from which reports and ray casts find the interface object.
 */
#pragma once
// The scene side's objects over Bullet: materials (counted), shapes, rigid actors and the scene.
// A static actor's shapes and every trigger shape are Bullet collision objects of their own; a
// dynamic actor is one btRigidBody whose world transform is its mass frame, carrying its other
// shapes as children of a btCompoundShape at (mass frame)^-1 * local pose.
#include "Internal.h"

#include "PxMaterial.h"
#include "PxRigidDynamic.h"
#include "PxRigidStatic.h"
#include "PxScene.h"
#include "PxSceneDesc.h"
#include "PxShape.h"

#include <LinearMath/btAlignedObjectArray.h>
#include <LinearMath/btTransform.h>

#include <atomic>

class btCollisionObject;
class btCollisionShape;
class btCompoundShape;
class btRigidBody;

namespace physx::internal {

class Scene;
struct ActorCore;

inline btVector3    ToBt(const PxVec3 &v) { return btVector3(v.x, v.y, v.z); }
inline PxVec3       ToPx(const btVector3 &v) { return PxVec3(v.x(), v.y(), v.z()); }
// Both libraries' quaternions are built in the order x, y, z, w, so the components pass straight
// through.
inline btTransform  ToBt(const PxTransform &t) { return btTransform(btQuaternion(t.q.x, t.q.y, t.q.z, t.q.w), ToBt(t.p)); }
inline PxTransform  ToPx(const btTransform &t)
{
   // btTransform stores a matrix, so the quaternion is worked out anew and its sign can differ
   // from the one put in: (0, 0, 0, -1) comes back as (0, 0, 0, 1), the same rotation. Compare
   // rotations, not components.
   const btQuaternion q = t.getRotation();
   return PxTransform(ToPx(t.getOrigin()), PxQuat(q.x(), q.y(), q.z(), q.w()));
}

class Material : public PxMaterial {
public:
   Material(PxReal fs, PxReal fd, PxReal r) : mStatic(fs), mDynamic(fd), mRestitution(r) {}
   // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
   // The acquire-release order makes other holders' earlier writes visible before the object is
   // destroyed.
   void   release() override { if(refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Delete(this); }
   // Relaxed order is enough because the caller must already hold a reference, so the count cannot
   // reach zero meanwhile.
   void   acquire() { refs.fetch_add(1, std::memory_order_relaxed); }
   void   setRestitution    (PxReal v) override { mRestitution = v; }
   PxReal getRestitution    ()const override { return mRestitution; }
   void   setStaticFriction (PxReal v) override { mStatic = v; }
   PxReal getStaticFriction ()const override { return mStatic; }
   void   setDynamicFriction(PxReal v) override { mDynamic = v; }
   PxReal getDynamicFriction()const override { return mDynamic; }
   // A pair of materials may disagree on the mode; the scene then takes the one with the larger
   // enum value.
   void   setFrictionCombineMode   (PxCombineMode::Enum m) override { mFrictionMode = m; }
   PxCombineMode::Enum getFrictionCombineMode   ()const override { return mFrictionMode; }
   void   setRestitutionCombineMode(PxCombineMode::Enum m) override { mRestitutionMode = m; }
   PxCombineMode::Enum getRestitutionCombineMode()const override { return mRestitutionMode; }

private:
   PxReal mStatic, mDynamic, mRestitution;
   PxCombineMode::Enum mFrictionMode = PxCombineMode::eAVERAGE, mRestitutionMode = PxCombineMode::eAVERAGE;
   std::atomic<int> refs{1};                  // the creator's, and one per shape using it
};

class Shape : public PxShape {
public:
   // Held by its creator until release and by the actor it is attached to.
   void                 release() override;
   void                 acquire() { refs++; }
   PxRigidActor        *getActor               ()const override;
   PxShapeFlags         getFlags               ()const override { return flags; }
   PxFilterData         getSimulationFilterData()const override { return simulation; }
   void                 setSimulationFilterData(const PxFilterData &data) override { simulation = data; }
   PxFilterData         getQueryFilterData     ()const override { return query; }
   // Ray casts test word0 of this data at the time of the cast, so a change needs no update in
   // Bullet.
   void                 setQueryFilterData     (const PxFilterData &data) override { query = data; }
   void                 setFlag                (PxShapeFlag::Enum flag, bool value) override;
   void                 setFlags               (PxShapeFlags flags) override;
   PxTransform          getLocalPose           ()const override { return local; }
   void                 setLocalPose           (const PxTransform &pose) override;
   void                 setContactOffset       (PxReal offset) override;
   PxReal               getContactOffset       ()const override { return contactOffset; }
   void                 setMaterials           (PxMaterial *const *materials, PxU16 materialCount) override;
   PxU16                getNbMaterials         ()const override { return PxU16(materials.size()); }
   PxU32                getMaterials           (PxMaterial **userBuffer, PxU32 bufferSize, PxU32 startIndex)const override;
   PxGeometryType::Enum getGeometryType        ()const override { return type; }
   bool                 getBoxGeometry         (PxBoxGeometry &g)const override          { return get(PxGeometryType::eBOX, box, g); }
   bool                 getSphereGeometry      (PxSphereGeometry &g)const override       { return get(PxGeometryType::eSPHERE, sphere, g); }
   bool                 getCapsuleGeometry     (PxCapsuleGeometry &g)const override      { return get(PxGeometryType::eCAPSULE, capsule, g); }
   bool                 getPlaneGeometry       (PxPlaneGeometry &g)const override        { return get(PxGeometryType::ePLANE, plane, g); }
   bool                 getConvexMeshGeometry  (PxConvexMeshGeometry &g)const override   { return get(PxGeometryType::eCONVEXMESH, convex, g); }
   bool                 getTriangleMeshGeometry(PxTriangleMeshGeometry &g)const override { return get(PxGeometryType::eTRIANGLEMESH, mesh, g); }

   bool isTrigger()const { return flags.isSet(PxShapeFlag::eTRIGGER_SHAPE); }
   bool ownObject()const;                     // a collision object of its own rather than a compound child
   // Null for a shape with no materials; the scene's combine functions then give 0 for the object
   // pair.
   Material *firstMaterial()const { return materials.size() ? materials[0] : nullptr; }

   // Decides which of the geometry members below the getters will copy out, so it must be set
   // together with that member.
   PxGeometryType::Enum   type = PxGeometryType::eINVALID;
   PxBoxGeometry          box;
   PxSphereGeometry       sphere;
   PxCapsuleGeometry      capsule;
   PxPlaneGeometry        plane;
   PxConvexMeshGeometry   convex;
   PxTriangleMeshGeometry mesh;
   PxShapeFlags           flags;
   PxFilterData           simulation, query;
   PxTransform            local;
   PxReal                 contactOffset = 0.02f;
   btAlignedObjectArray<Material *> materials;
   btCollisionShape      *geometry  = nullptr;  // the Bullet shape
   bool                   ownsGeometry = true;  // false for a mesh's shared unscaled shape
   // Null for a compound child, which is reached through its actor's body instead.
   btCollisionObject     *object    = nullptr;  // its own collision object, when ownObject()
   // Null until the shape is attached; contact reports and ray casts skip a shape without an
   // actor.
   ActorCore             *actor     = nullptr;
   int                    refs      = 1;
   bool                   exclusive = true;
   ~Shape() override;

private:
   // On a type mismatch the caller's geometry is left as it was, so the result must be checked
   // before it is read.
   template<typename G> bool get(PxGeometryType::Enum t, const G &from, G &to)const { if(type != t) return false; to = from; return true; }
};

// What a rigid actor is, shared by the static and the dynamic kind.
struct ActorCore {
   // Runs while the actor that contains it is still being constructed, so it may bind the
   // reference but must not call through it.
   explicit ActorCore(PxRigidActor &self, bool dynamic) : self(self), dynamic(dynamic) {}
   ~ActorCore();

   bool        attach(Shape &shape);
   PxTransform globalPose()const;
   void        setGlobalPose(const PxTransform &pose, bool wake);
   // Called for each dynamic actor after a step: a trigger on a body is a separate collision
   // object that Bullet does not carry along, so it has to be put back in place.
   void        placeObjects();                 // own objects follow the actor's pose
   void        shapeMoved(Shape &shape);
   void        applyMass();                    // mass, inertia and kinematic state into Bullet
   void        setMassFrame(const PxTransform &frame);
   bool        kinematic()const { return flags.isSet(PxRigidBodyFlag::eKINEMATIC); }
   // The index counts compound children, not entries of shapes: a trigger is in shapes but is no
   // child, so the two numberings can drift apart. The scene handles a null result.
   Shape      *childShape(int index)const;     // the shape of a compound child

   // The interface object that contact, trigger and ray reports hand to the user.
   PxRigidActor &self;
   const bool    dynamic;
   // Holds triggers as well as compound children, which is why the scene can find the separate
   // collision objects by walking it.
   btAlignedObjectArray<Shape *> shapes;
   // Set by addActor and cleared when the actor leaves. addActor refuses an actor where it is not
   // null, so an actor is in one scene at most; taking it out and back for a refresh leaves it
   // set.
   Scene        *scene = nullptr;
   // Just the pointer is kept, so the caller's string has to outlive its use here.
   const char   *name  = nullptr;
   PxTransform   pose;                         // statics; dynamics read their body
   // Dynamic actors only.
   btRigidBody     *body     = nullptr;
   // While it has no children the scene keeps the body out of the world, so a dynamic actor with
   // triggers alone has no body there.
   btCompoundShape *compound = nullptr;
   // The mass frame in actor space, so body = actor * massFrame. Without rotation, an actor at x =
   // 4 with its frame at x = 1 has its body at x = 5; a shape with local x = 3 is a child at 3 - 1
   // = 2 and lands at 5 + 2 = 7, the same as 4 + 3. A new frame therefore changes both the body's
   // transform and the children's.
   PxTransform      massFrame;
   PxReal           mass = 1;
   PxVec3           inertia{1, 1, 1};
   // Kept in the interface's terms and converted before each step, since Bullet's factor depends
   // on the step time. For damping 1 and dt 0.5, d = 1 - 1.5^-2 = 0.556, and Bullet's (1 - d)^0.5
   // = 0.667 equals 1 / 1.5.
   PxReal           linearDamping = 0, angularDamping = 0.05f;
   PxRigidBodyFlags flags;
   // Speaks for the body alone; a shape's own object is known to be in the world by its broadphase
   // handle.
   bool             inWorld = false;
};

ActorCore *CoreOf(const PxRigidActor &actor);  // the actor's core; only for this library's actors

class RigidStatic : public PxRigidStatic {
public:
   RigidStatic() : core(*this, false) {}
   void                 release() override;
   PxActorType::Enum    getType()const override { return PxActorType::eRIGID_STATIC; }
   const char          *getName()const override { return core.name; }
   void                 setName(const char *n) override { core.name = n; }
   PxU32                getNbShapes()const override { return PxU32(core.shapes.size()); }
   PxU32                getShapes(PxShape **buffer, PxU32 size, PxU32 start)const override;
   // The cast is unchecked, so the shape must be one made by NewShape.
   bool                 attachShape(PxShape &shape) override { return core.attach(static_cast<Shape &>(shape)); }
   PxTransform          getGlobalPose()const override { return core.globalPose(); }
   void                 setGlobalPose(const PxTransform &pose, bool wake) override { core.setGlobalPose(pose, wake); }

   ActorCore core;
};

class RigidDynamic : public PxRigidDynamic {
public:
   RigidDynamic();
   void                 release() override;
   PxActorType::Enum    getType()const override { return PxActorType::eRIGID_DYNAMIC; }
   const char          *getName()const override { return core.name; }
   void                 setName(const char *n) override { core.name = n; }
   PxU32                getNbShapes()const override { return PxU32(core.shapes.size()); }
   PxU32                getShapes(PxShape **buffer, PxU32 size, PxU32 start)const override;
   bool                 attachShape(PxShape &shape) override { return core.attach(static_cast<Shape &>(shape)); }
   PxTransform          getGlobalPose()const override { return core.globalPose(); }
   // The pose is the actor's, not that of the mass frame Bullet holds; the core converts between
   // them.
   void                 setGlobalPose(const PxTransform &pose, bool wake) override { core.setGlobalPose(pose, wake); }
   PxRigidBodyFlags     getRigidBodyFlags()const override { return core.flags; }
   void                 setRigidBodyFlag(PxRigidBodyFlag::Enum flag, bool value) override;
   PxTransform          getCMassLocalPose()const override { return core.massFrame; }
   void                 setCMassLocalPose(const PxTransform &pose) override;
   PxReal               getMass()const override { return core.mass; }
   // A mass of 4 gives 0.25. A mass of 0 gives 0, the usual sign of a body that forces cannot
   // move, and avoids the division.
   PxReal               getInvMass()const override { return core.mass > 0 ? 1 / core.mass : 0; }
   void                 setMass(PxReal mass) override;
   PxVec3               getMassSpaceInertiaTensor()const override { return core.inertia; }
   void                 setMassSpaceInertiaTensor(const PxVec3 &m) override;
   PxVec3               getLinearVelocity()const override;
   void                 setLinearVelocity(const PxVec3 &v, bool autowake) override;
   PxVec3               getAngularVelocity()const override;
   void                 setAngularVelocity(const PxVec3 &w, bool autowake) override;
   void                 setLinearDamping (PxReal d) override;
   PxReal               getLinearDamping ()const override { return core.linearDamping; }
   void                 setAngularDamping(PxReal d) override;
   PxReal               getAngularDamping()const override { return core.angularDamping; }
   void                 addForce (const PxVec3 &force, PxForceMode::Enum mode, bool autowake) override;
   void                 addTorque(const PxVec3 &torque, PxForceMode::Enum mode, bool autowake) override;
   void                 wakeUp() override;
   bool                 isSleeping()const override;

   ActorCore core;
};

Shape        *NewShape(const PxGeometry &geometry, const PxMaterial &material, bool exclusive, PxShapeFlags flags);
// Null when the description is invalid, after an error report.
PxScene      *NewScene(const PxSceneDesc &desc);
void          SceneRemove(Scene &scene, ActorCore &actor);  // the actor leaves the world, its pairs reported as removed
void          SceneAddObjects(Scene &scene, ActorCore &actor);  // adds what is not in the world yet, refreshes the bounds of the rest
// Used as a pair, first with leave true and then false, for changes that Bullet takes in when an
// object is added. The actor keeps its scene and its open trigger overlaps in between.
void          SceneReenter(Scene &scene, ActorCore &actor, bool leave); // out of the world and back, no reports

} // namespace physx::internal
