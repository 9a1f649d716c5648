// Contact and trigger reports from hand-filled simulation records, and the actor descriptions
// they carry.
#include "Physics/Physics.h"
#include "Physics/Physx.h"

#include "PhysxFakes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace TG {
namespace {

using physx::PxContactPairFlag;

// One pair's contact stream: a single patch with the given points, point i at x = i and with
// impulse i + 1 along the patch normal (0, 1, 0).
struct PairStream {
   // Fills the arrays first and takes their addresses afterwards, because push_back may move them.
   // The pair points into this object, so the object must stay alive and in place while the pair
   // is used; a copied PairStream would still point at the original.
   PairStream(Int points, Bool impulses)
   {
      patch.normal = physx::PxVec3(0, 1, 0);
      patch.startContactIndex = 0;
      patch.nbContacts = physx::PxU8(points);
      patch.flags = 0;
      for(Int i = 0; i < points; i++)
      {
         contacts.push_back({physx::PxVec3(Flt(i), 0, 0), -0.01f, 0, 0});
         impulse.push_back(Flt(i + 1));
      }
      pair = {};
      pair.contactPatches = reinterpret_cast<const physx::PxU8 *>(&patch);
      pair.contactPoints = reinterpret_cast<const physx::PxU8 *>(contacts.data());
      pair.contactImpulses = impulse.data();
      pair.contactCount = physx::PxU8(points);
      pair.patchCount = 1;
      // Without this flag the impulse array is still there but the pair is to be treated as having
      // none, which is how the tests build pairs that must be skipped.
      if(impulses) pair.flags = PxContactPairFlag::eINTERNAL_HAS_IMPULSES;
   }
   physx::PxContactPatch              patch;
   std::vector<physx::PxContactPoint> contacts;
   std::vector<physx::PxReal>         impulse;
   physx::PxContactPair               pair;
};

// One delivered report. The points are copied inside the callback, so the tests can look at them
// after onContact has returned.
struct ContactCall { ActorInfo a, b; std::vector<ContactPoint> points; };

class PhysicsReports : public ::testing::Test {
protected:
   void SetUp() override
   {
      // The lists are static because the callbacks capture nothing and can reach only static
      // members. They outlive each test, so they have to be emptied here.
      Contacts.clear();
      Triggers.clear();
      Physics.contactReport = [](const ActorInfo &a, const ActorInfo &b, const ContactPoint *points, Int count) {
         Contacts.push_back({a, b, std::vector<ContactPoint>(points, points + count)});
      };
      Physics.triggerReport = [](const ActorInfo &trigger, const ActorInfo &other, TRIGGER_STATE s) {
         Triggers.push_back({trigger, other, s});
      };
      // With a step of half a second a force is twice its impulse. The shapes get different
      // groups, 3 and 7, so that swapped actors would show.
      Physics.stepTime = 0.5f;
      shape0 = &box.addShape(3);
      shape1 = &ground.addShape(7);
      box.name = "box";
      box.userData = &box;
   }
   void onContact(const std::vector<const physx::PxContactPair *> &pairs, physx::PxU16 headerFlags = 0, physx::PxActor *second = nullptr)
   {
      std::vector<physx::PxContactPair> copies;
      // onContact takes one continuous array, so the pairs are copied side by side. Their pointers
      // still lead to the callers' PairStream objects, which must live until the call ends.
      for(const physx::PxContactPair *p : pairs) copies.push_back(*p);
      physx::PxContactPairHeader header{};
      header.actors[0] = &box;
      header.actors[1] = second ? second : &ground;
      header.pairs = copies.data();
      header.nbPairs = physx::PxU32(copies.size());
      header.flags = physx::PxContactPairHeaderFlags(headerFlags);
      Physx.events.onContact(header, copies.data(), header.nbPairs);
   }

   struct TriggerCall { ActorInfo trigger, other; TRIGGER_STATE state; };
   static inline std::vector<ContactCall> Contacts;
   static inline std::vector<TriggerCall> Triggers;
   Fixture::PhysicsState state;
   Fixture::FakeDynamic box;
   Fixture::FakeStatic ground;
   Fixture::FakeShape *shape0 = nullptr, *shape1 = nullptr;
};

TEST_F(PhysicsReports, pairsAreWalkedLastToFirstAndCutAtThirtyTwoPoints)
{
   // 30 points of the second pair leave room for 2 of the first. Indices 0 to 29 hold x = 29 down
   // to 0, then 30 and 31 hold x = 9 and 8; the first pair's other 8 points are dropped.
   const PairStream first(10, true), second(30, true);
   onContact({&first.pair, &second.pair});
   ASSERT_EQ(Contacts.size(), 1u);
   const std::vector<ContactPoint> &points = Contacts[0].points;
   ASSERT_EQ(points.size(), 32u);
   // the second pair's points from its last (x = 29) down, then the first pair's last two
   EXPECT_EQ(points[0].pos.x, 29);
   EXPECT_EQ(points[29].pos.x, 0);
   EXPECT_EQ(points[30].pos.x, 9);
   EXPECT_EQ(points[31].pos.x, 8);
   // impulse 30 along the normal over the 0.5 s step
   EXPECT_EQ(points[0].force.y, 60);
   EXPECT_EQ(points[0].normal.y, 1);
}

TEST_F(PhysicsReports, aPairWithFortyPointsDeliversThirtyTwo)
{
   const PairStream pair(40, true);
   onContact({&pair.pair});
   ASSERT_EQ(Contacts.size(), 1u);
   ASSERT_EQ(Contacts[0].points.size(), 32u);
   EXPECT_EQ(Contacts[0].points[0].pos.x, 31); // the stream is cut at 32 before it is walked backwards
}

TEST_F(PhysicsReports, pairsWithoutImpulsesAreSkippedAndNoPointsStillReports)
{
   const PairStream without(5, false), with(2, true), none(0, true);
   // The pair without impulses comes last and so is walked first. Skipping it must not end the
   // walk, and the 2 points of the other pair still arrive.
   onContact({&with.pair, &without.pair});
   onContact({&without.pair});
   onContact({&none.pair});
   onContact({});
   ASSERT_EQ(Contacts.size(), 4u);
   EXPECT_EQ(Contacts[0].points.size(), 2u);
   // The other three calls, including the one with no pairs at all, each report once with a count
   // of 0, so a callback has to accept an empty list of points.
   for(size_t i = 1; i < 4; i++) EXPECT_EQ(Contacts[i].points.size(), 0u) << i;
}

TEST_F(PhysicsReports, forceIsTheImpulseOverTheStepOrTheImpulseForAZeroStep)
{
   const PairStream pair(1, true);
   Physics.stepTime = 0.25f;
   onContact({&pair.pair});
   Physics.stepTime = 0;
   onContact({&pair.pair});
   ASSERT_EQ(Contacts.size(), 2u);
   // An impulse of 1 over 0.25 s gives 1 / 0.25 = 4. With a zero step the impulse itself is
   // delivered, which keeps infinity and NaN out of the report.
   EXPECT_EQ(Contacts[0].points[0].force.y, 4);
   EXPECT_EQ(Contacts[1].points[0].force.y, 1);
   EXPECT_EQ(Contacts[1].points[0].force.x, 0);
}

TEST_F(PhysicsReports, noContactReportForRemovedOrNonRigidActorsOrWithoutACallback)
{
   const PairStream pair(3, true);
   Fixture::FakeOtherActor other;
   Fixture::FakeStatic bare;
   // Each call has a single reason to stay silent, so a lost check shows up as one report. The
   // callback is removed last, because without it the earlier calls would prove nothing.
   onContact({&pair.pair}, physx::PxContactPairHeaderFlag::eREMOVED_ACTOR_0);
   onContact({&pair.pair}, physx::PxContactPairHeaderFlag::eREMOVED_ACTOR_1);
   onContact({&pair.pair}, 0, &other);
   onContact({&pair.pair}, 0, &bare);        // a rigid actor without shapes
   Physics.contactReport = nullptr;
   onContact({&pair.pair});
   EXPECT_TRUE(Contacts.empty());
}

TEST_F(PhysicsReports, contactReportDescribesBothActorsByTheirFirstShape)
{
   const PairStream pair(1, true);
   // A second shape in group 9. The report must still give group 3, from the shape added first in
   // SetUp.
   box.addShape(9);
   onContact({&pair.pair});
   ASSERT_EQ(Contacts.size(), 1u);
   const ActorInfo &a = Contacts[0].a, &b = Contacts[0].b;
   EXPECT_EQ(a.actor, &box);
   EXPECT_EQ(a.group, 3u);
   EXPECT_EQ(a.dynamic, 1);
   EXPECT_EQ(a.collision, 1);
   EXPECT_EQ(a.user, &box);
   EXPECT_STREQ(a.name, "box");
   EXPECT_EQ(b.actor, &ground);
   EXPECT_EQ(b.group, 7u);
   EXPECT_EQ(b.dynamic, 0);
}

TEST_F(PhysicsReports, actorInfoOfAShape)
{
   Fixture::FakeShape loose;
   Fixture::FakeDynamic kinematic;
   kinematic.kinematic = true;
   Fixture::FakeShape &moved = kinematic.addShape(2);
   // Added to the box beside its group 3 shape. Built from a shape, the info takes that shape's
   // own group, 4, unlike a contact report, which describes the actor by its first.
   Fixture::FakeShape &query = box.addShape(4);
   query.flags = physx::PxShapeFlag::eSCENE_QUERY_SHAPE;
   // The dynamic field is 0 for a kinematic body as well as for a static one, and collision
   // follows the shape's flags: a shape used only for scene queries gives 0. Without an actor
   // every field is zero.
   const struct { const char *name; const physx::PxShape *shape; physx::PxActor *actor; Byte collision, dynamic; UInt group; } cases[] = {
      {"null shape", nullptr, nullptr, 0, 0, 0},
      {"shape without an actor", &loose, nullptr, 0, 0, 0},
      {"kinematic body", &moved, &kinematic, 1, 0, 2},
      {"dynamic body", shape0, &box, 1, 1, 3},
      {"query-only shape", &query, &box, 0, 1, 4},
      {"static actor", shape1, &ground, 1, 0, 7},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const ActorInfo info(c.shape);
      EXPECT_EQ(info.actor, c.actor);
      EXPECT_EQ(info.collision, c.collision);
      EXPECT_EQ(info.dynamic, c.dynamic);
      EXPECT_EQ(info.group, c.group);
      if(!c.actor) { EXPECT_EQ(info.user, nullptr); }
   }
}

TEST_F(PhysicsReports, triggerStatesAndRemovedShapes)
{
   using physx::PxPairFlag;
   using physx::PxTriggerPairFlag;
   const struct { PxPairFlag::Enum status; physx::PxU8 flags; } pairs[] = {
      {PxPairFlag::eNOTIFY_TOUCH_LOST, 0},
      {PxPairFlag::eNOTIFY_TOUCH_FOUND, PxTriggerPairFlag::eREMOVED_SHAPE_TRIGGER},
      {PxPairFlag::eNOTIFY_TOUCH_FOUND, 0},
      {PxPairFlag::eNOTIFY_TOUCH_LOST, PxTriggerPairFlag::eREMOVED_SHAPE_OTHER},
      {PxPairFlag::eNOTIFY_TOUCH_PERSISTS, 0},
   };
   std::vector<physx::PxTriggerPair> records;
   for(const auto &p : pairs) records.push_back({shape1, &ground, shape0, &box, p.status, physx::PxTriggerPairFlags(p.flags)});
   // A missing other shape with no removed flag set is still reported, with an empty description,
   // whereas the two records flagged as removed are dropped.
   records.push_back({shape1, &ground, nullptr, nullptr, PxPairFlag::eNOTIFY_TOUCH_FOUND, physx::PxTriggerPairFlags()});
   Physx.events.onTrigger(records.data(), physx::PxU32(records.size()));
   // Six records give four reports. Records 0, 2 and 4 arrive as exit, enter and stay, and the
   // last one follows them as report 3.
   ASSERT_EQ(Triggers.size(), 4u);
   EXPECT_EQ(Triggers[0].state, TRIGGER_EXIT);
   EXPECT_EQ(Triggers[1].state, TRIGGER_ENTER);
   EXPECT_EQ(Triggers[2].state, TRIGGER_STAY);
   // Fixes the numeric values as well as the names, so reordering the enum fails here.
   EXPECT_EQ(Int(TRIGGER_EXIT), 2);
   EXPECT_EQ(Int(TRIGGER_STAY), 1);
   EXPECT_EQ(Triggers[0].trigger.actor, &ground);
   EXPECT_EQ(Triggers[0].other.actor, &box);
   EXPECT_EQ(Triggers[3].other.actor, nullptr);   // the other shape is gone: all zero
   EXPECT_EQ(Triggers[3].other.group, 0u);

   Triggers.clear();
   // The same records that gave four reports above must now pass without a call through the empty
   // callback.
   Physics.triggerReport = nullptr;
   Physx.events.onTrigger(records.data(), physx::PxU32(records.size()));
   EXPECT_TRUE(Triggers.empty());
}

} // namespace
} // namespace TG
