/*
 * Lets tests drive the engine's physics glue without a real simulation. A test makes one Calls
 * list, gives it to several fakes and points the Physx handles at them, so a single list shows the
 * order of calls across objects. Shapes and actors work the other way round: the test fills in
 * their fields and the engine reads them through the library's interface. PhysicsState is declared
 * before the fakes, so that its destructor runs last and clears the handles. The lists have no
 * lock, so use from several threads relies on the engine serialising its calls.
 */
#pragma once
// Stand-ins for the physics library's objects: each records what the engine asked of it, so that
// tests see the calls and their order. Nothing is freed by release; the test owns every fake.
#include "Physics/Physics.h"
#include "Physics/Physx.h"

#include <memory>
#include <string>
#include <vector>

namespace TG::Fixture {

using Calls = std::vector<std::string>;

// Simulates nothing: the test decides through finished whether a step counts as done, and raycasts
// find no hit.
struct FakeScene : physx::PxScene {
   explicit FakeScene(Calls &calls) : calls(calls) {}
   void release() override { calls.push_back("scene"); }
   bool simulate(physx::PxReal elapsed, physx::PxBaseTask *completion, void *scratch, physx::PxU32 scratchSize, bool control) override
   {
      // std::to_string prints six decimals, so a step of 0.25 is recorded as "simulate 0.250000",
      // the text the tests match.
      calls.push_back("simulate " + std::to_string(elapsed));
      // Once a call breaks the condition the flag stays false, so a single check at the end of a
      // test covers all calls before it.
      plainSimulate = plainSimulate && !completion && !scratch && !scratchSize && control;
      return true;
   }
   // Adds 1 for a poll that does not wait and 0 for one that does. It records nothing in the call
   // list, so a test that expects an empty list can still have polled.
   bool checkResults(bool block) override { nonBlockingChecks += !block; return finished; }
   // Succeeds whatever finished says, so a wrong early fetch is caught by its entry in the list
   // and not by a failure. The two texts differ to show whether the caller was willing to wait.
   bool fetchResults(bool block, physx::PxU32 *) override { calls.push_back(block ? "fetch" : "fetch without waiting"); return true; }
   void addActor(physx::PxActor &) override {}
   void setGravity(const physx::PxVec3 &) override {}
   physx::PxVec3 getGravity()const override { return {}; }
   bool raycast(const physx::PxVec3 &, const physx::PxVec3 &, physx::PxReal, physx::PxRaycastCallback &, physx::PxHitFlags,
                const physx::PxQueryFilterData &, physx::PxQueryFilterCallback *, const physx::PxQueryCache *)const override { return false; }

   Calls &calls;
   bool   finished          = true;         // the started step has finished
   bool   plainSimulate     = true;         // every simulate without task or scratch memory, controlling
   int    nonBlockingChecks = 0;
};

// Has a call list of its own, unlike the other fakes, so the setters called on one material can be
// checked without those of another.
struct FakeMaterial : physx::PxMaterial {
   // Only sets a flag; the object stays in FakePhysics::made, so a test can still inspect it after
   // the engine has let go of it.
   void   release() override { released = true; }
   // Records and stores: the list shows that and in what order the engine set a value, the getter
   // gives back the last one.
   void   setRestitution    (physx::PxReal v) override { calls.push_back("restitution " + std::to_string(v)); restitution = v; }
   physx::PxReal getRestitution()const override { return restitution; }
   void   setStaticFriction (physx::PxReal v) override { calls.push_back("static " + std::to_string(v)); staticFriction = v; }
   physx::PxReal getStaticFriction()const override { return staticFriction; }
   void   setDynamicFriction(physx::PxReal v) override { calls.push_back("dynamic " + std::to_string(v)); dynamicFriction = v; }
   physx::PxReal getDynamicFriction()const override { return dynamicFriction; }
   void   setFrictionCombineMode(physx::PxCombineMode::Enum m) override { frictionMode = m; }
   physx::PxCombineMode::Enum getFrictionCombineMode()const override { return frictionMode; }
   void   setRestitutionCombineMode(physx::PxCombineMode::Enum m) override { restitutionMode = m; }
   physx::PxCombineMode::Enum getRestitutionCombineMode()const override { return restitutionMode; }

   Calls         calls;                      // value setters only
   physx::PxReal restitution = 0, staticFriction = 0, dynamicFriction = 0;
   // eN_VALUES is the number of modes and not a mode itself, so a material whose mode was never
   // set can be told from one that was given any real mode.
   physx::PxCombineMode::Enum frictionMode = physx::PxCombineMode::eN_VALUES, restitutionMode = physx::PxCombineMode::eN_VALUES;
   bool          released = false;
};

struct FakePhysics : physx::PxPhysics {
   explicit FakePhysics(Calls &calls) : calls(calls) {}
   void release() override { calls.push_back("physics"); }
   // The three values are not passed on: a new material reads 0 everywhere until the setters are
   // called. nonZeroCreations lets a test notice an engine that relies on the creation arguments
   // instead.
   physx::PxMaterial *createMaterial(physx::PxReal fs, physx::PxReal fd, physx::PxReal r) override
   {
      if(fs || fd || r) nonZeroCreations++;
      made.push_back(std::make_unique<FakeMaterial>());
      return made.back().get();
   }
   // Meshes, scenes, actors and shapes cannot be made here; null is what the library returns when
   // creation fails.
   physx::PxConvexMesh   *createConvexMesh  (physx::PxInputStream &) override { return nullptr; }
   physx::PxTriangleMesh *createTriangleMesh(physx::PxInputStream &) override { return nullptr; }
   physx::PxScene        *createScene       (const physx::PxSceneDesc &) override { return nullptr; }
   physx::PxRigidStatic  *createRigidStatic (const physx::PxTransform &) override { return nullptr; }
   physx::PxRigidDynamic *createRigidDynamic(const physx::PxTransform &) override { return nullptr; }
   physx::PxShape        *createShape       (const physx::PxGeometry &, const physx::PxMaterial &, bool, physx::PxShapeFlags) override { return nullptr; }

   Calls &calls;
   // Owns each material until the fake is destroyed, released or not. The materials are held by
   // pointer so that addresses given to the engine stay valid when the vector grows.
   std::vector<std::unique_ptr<FakeMaterial>> made;
   int nonZeroCreations = 0;
};

struct FakeFoundation : physx::PxFoundation {
   explicit FakeFoundation(Calls &calls) : calls(calls) {}
   void release() override { calls.push_back("foundation"); }
   Calls &calls;
};

// Cooking fails without writing to the stream or to the result code, so callers must not read
// either afterwards.
struct FakeCooking : physx::PxCooking {
   explicit FakeCooking(Calls &calls) : calls(calls) {}
   void release() override { calls.push_back("cooking"); }
   bool cookConvexMesh  (const physx::PxConvexMeshDesc &, physx::PxOutputStream &, physx::PxConvexMeshCookingResult::Enum *) override { return false; }
   bool cookTriangleMesh(const physx::PxTriangleMeshDesc &, physx::PxOutputStream &, physx::PxTriangleMeshCookingResult::Enum *) override { return false; }
   Calls &calls;
};

struct FakeExtension : physx::PxBase {
   // The base class wants a concrete type; eUNDEFINED fits an object that is none of the library's
   // own.
   explicit FakeExtension(Calls &calls) : PxBase(physx::PxConcreteType::eUNDEFINED), calls(calls) {}
   void release() override { calls.push_back("extension"); }
   const char *getConcreteTypeName()const override { return "FakeExtension"; }
   Calls &calls;
};

// Only the actor, flags and simulation filter data are kept. The other setters drop their argument
// and the matching getters return fixed values, so a test cannot check those through this fake.
struct FakeShape : physx::PxShape {
   physx::PxRigidActor *getActor()const override { return actor; }
   physx::PxShapeFlags  getFlags()const override { return flags; }
   physx::PxFilterData  getSimulationFilterData()const override { return filter; }
   void release() override {}
   void setSimulationFilterData(const physx::PxFilterData &data) override { filter = data; }
   physx::PxFilterData getQueryFilterData()const override { return {}; }
   void setQueryFilterData(const physx::PxFilterData &) override {}
   // Changes the one flag and leaves the rest, whereas setFlags replaces the whole set.
   void setFlag(physx::PxShapeFlag::Enum flag, bool value) override { if(value) flags.set(flag); else flags.clear(flag); }
   void setFlags(physx::PxShapeFlags f) override { flags = f; }
   physx::PxTransform getLocalPose()const override { return {}; }
   void setLocalPose(const physx::PxTransform &) override {}
   void setContactOffset(physx::PxReal) override {}
   physx::PxReal getContactOffset()const override { return 0; }
   void setMaterials(physx::PxMaterial *const *, physx::PxU16) override {}
   physx::PxU16 getNbMaterials()const override { return 0; }
   physx::PxU32 getMaterials(physx::PxMaterial **, physx::PxU32, physx::PxU32)const override { return 0; }
   physx::PxGeometryType::Enum getGeometryType()const override { return physx::PxGeometryType::eBOX; }
   // The geometry getters all return false and leave their argument untouched.
   bool getBoxGeometry(physx::PxBoxGeometry &)const override { return false; }
   bool getSphereGeometry(physx::PxSphereGeometry &)const override { return false; }
   bool getCapsuleGeometry(physx::PxCapsuleGeometry &)const override { return false; }
   bool getPlaneGeometry(physx::PxPlaneGeometry &)const override { return false; }
   bool getConvexMeshGeometry(physx::PxConvexMeshGeometry &)const override { return false; }
   bool getTriangleMeshGeometry(physx::PxTriangleMeshGeometry &)const override { return false; }

   physx::PxRigidActor *actor = nullptr;
   physx::PxShapeFlags  flags;
   physx::PxFilterData  filter;
};

// Shapes and name of a fake rigid actor; its shapes point back at it.
template<typename Base> struct FakeRigid : Base {
   // Answers from a field and not from the C++ type, so a test may change what the actor claims to
   // be.
   physx::PxActorType::Enum getType()const override { return actorType; }
   const char *getName()const override { return name; }
   // Keeps the pointer and not a copy, so the string must outlive the actor; a literal does.
   void setName(const char *n) override { name = n; }
   physx::PxU32 getNbShapes()const override { return physx::PxU32(shapes.size()); }
   // Copies one page: from index start, at most size entries, and returns how many were written.
   // With 3 shapes, size 2 and start 2 it writes one pointer and returns 1; a start past the end
   // gives 0.
   physx::PxU32 getShapes(physx::PxShape **buffer, physx::PxU32 size, physx::PxU32 start)const override
   {
      physx::PxU32 n = 0;
      for(physx::PxU32 i = start; i < shapes.size() && n < size; i++) buffer[n++] = shapes[i];
      return n;
   }
   void release() override {}
   // Always refuses; shapes get in through addShape, which also sets the link back to the actor.
   bool attachShape(physx::PxShape &) override { return false; }
   physx::PxTransform getGlobalPose()const override { return {}; }
   void setGlobalPose(const physx::PxTransform &, bool) override {}
   // Makes a simulation shape with the given group in word0 of its filter data. The returned
   // reference stays valid as more shapes are added, because each is allocated on its own, so a
   // test may adjust flags or filter data later.
   FakeShape &addShape(physx::PxU32 group)
   {
      owned.push_back(std::make_unique<FakeShape>());
      FakeShape &shape = *owned.back();
      // Points into this object, so an actor must not be copied or moved once it has shapes.
      shape.actor = this;
      shape.flags = physx::PxShapeFlag::eSIMULATION_SHAPE;
      shape.filter.word0 = group;
      shapes.push_back(&shape);
      return shape;
   }

   physx::PxActorType::Enum actorType = physx::PxActorType::eRIGID_STATIC;
   const char *name = nullptr;
   // The raw pointers are what getShapes hands out, in order of adding; owned keeps the same
   // shapes alive.
   std::vector<physx::PxShape *> shapes;
   std::vector<std::unique_ptr<FakeShape>> owned;
};

struct FakeDynamic : FakeRigid<physx::PxRigidDynamic> {
   FakeDynamic() { actorType = physx::PxActorType::eRIGID_DYNAMIC; }
   // Built from the kinematic field, the only body flag this fake knows; setRigidBodyFlag ignores
   // the others.
   physx::PxRigidBodyFlags getRigidBodyFlags()const override { return kinematic ? physx::PxRigidBodyFlags(physx::PxRigidBodyFlag::eKINEMATIC) : physx::PxRigidBodyFlags(); }
   void setRigidBodyFlag(physx::PxRigidBodyFlag::Enum flag, bool value) override { if(flag == physx::PxRigidBodyFlag::eKINEMATIC) kinematic = value; }
   physx::PxTransform getCMassLocalPose()const override { return {}; }
   void setCMassLocalPose(const physx::PxTransform &) override {}
   // Mass and inverse mass are both 1 and so agree with each other; setMass changes neither.
   physx::PxReal getMass()const override { return 1; }
   physx::PxReal getInvMass()const override { return 1; }
   void setMass(physx::PxReal) override {}
   physx::PxVec3 getMassSpaceInertiaTensor()const override { return physx::PxVec3(1); }
   void setMassSpaceInertiaTensor(const physx::PxVec3 &) override {}
   physx::PxVec3 getLinearVelocity()const override { return {}; }
   void setLinearVelocity(const physx::PxVec3 &, bool) override {}
   physx::PxVec3 getAngularVelocity()const override { return {}; }
   void setAngularVelocity(const physx::PxVec3 &, bool) override {}
   void setLinearDamping(physx::PxReal) override {}
   physx::PxReal getLinearDamping()const override { return 0; }
   void setAngularDamping(physx::PxReal) override {}
   physx::PxReal getAngularDamping()const override { return 0; }
   void addForce(const physx::PxVec3 &, physx::PxForceMode::Enum, bool) override {}
   void addTorque(const physx::PxVec3 &, physx::PxForceMode::Enum, bool) override {}
   void wakeUp() override {}
   bool isSleeping()const override { return false; }
   bool kinematic = false;
};

// Needs no constructor, as FakeRigid starts out with the static actor type.
struct FakeStatic : FakeRigid<physx::PxRigidStatic> {};

// An actor that is not rigid, as an articulation link would be to the reports.
struct FakeOtherActor : physx::PxActor {
   FakeOtherActor() : PxActor(physx::PxConcreteType::eUNDEFINED) {}
   physx::PxActorType::Enum getType()const override { return physx::PxActorType::eARTICULATION_LINK; }
   const char *getName()const override { return nullptr; }
   void setName(const char *) override {}
   const char *getConcreteTypeName()const override { return "FakeOtherActor"; }
   void release() override {}
};

// Every value of the two physics objects a test may change, back to its construction value.
struct PhysicsState {
  // Only assigns and never calls through a handle, so it may run after the fakes those handles
  // point to are gone. For the same reason it releases nothing: real library objects have to be
  // deleted before it runs.
  ~PhysicsState()
   {
      Physx.foundation = nullptr; Physx.physics = nullptr; Physx.cooking = nullptr; Physx.extension = nullptr; Physx.scene = nullptr;
      Physics.pendingSteps = 0;
      Physics.stepCallback = nullptr; Physics.contactReport = nullptr; Physics.triggerReport = nullptr;
      Physics.simulating = Physics.simulatedNow = Physics.simulatedPrev = Physics.simulatedPrev2 = 0;
      Physics.precision = Physics.hz = Physics.completedSteps = 0;
      Physics.simTimePrev = Physics.simTime = Physics.frameTime = Physics.frameTimeNext = Physics.frameTimePrev = 0;
      Physics.stepTimeHz = Physics.stepTime = Physics.dt = 0;
      for(PhysMtrl &m : Physics.materials)
      {
         m.pxMaterial = nullptr;
         // -1 differs from what Physics.del leaves behind, such as density 1 and friction 0, so a
         // later test of the reset cannot pass on leftovers.
         m.bounciness = m.frictionStatic = m.frictionDynamic = m.density = m.dampingLinear = m.dampingAngular = -1;
      }
   }
};

} // namespace TG::Fixture
