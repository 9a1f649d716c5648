// Ray queries through Physics.ray on the Bullet-backed scene, the filling of hits, the wheel
// rays' callback and the 2-D point-segment distance.
#include "ActorScene.h"

#include "cooking/PxCookingRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace TG {
namespace {

using Fixture::ActorScene;
using Fixture::Hits;

class PhysicsRay : public ActorScene {
protected:
   // Three unit boxes along x at 0, 3 and 6, one actor each, groups 1, 2 and 3.
   void Row()
   {
      // Box i spans 3i - 0.5 to 3i + 0.5 in x, so the faces towards negative x lie at -0.5, 2.5
      // and 5.5. Group numbers start at 1, one above the index.
      for(Int i = 0; i < 3; i++)
      {
         ASSERT_TRUE(boxes[i].createBox({Vec(3.0f * i - 0.5f, -0.5f, -0.5f), Vec(3.0f * i + 0.5f, 0.5f, 0.5f)}, 0));
         boxes[i].group(i + 1);
      }
   }
   Actor boxes[3];
};

TEST_F(PhysicsRay, everyHitGoesToTheCallbackUntilItStops)
{
   Row();
   // The second vector is the movement, not the end point: the ray runs from x = -5 to 15, past
   // the last box, and its length of 20 is what frac is measured against.
   std::vector<PhysHit> all = Ray(Vec(-5, 0, 0), Vec(20, 0, 0));
   ASSERT_EQ(all.size(), 3u);
   // Hits may arrive in any order, so they are sorted by distance before being matched to the
   // boxes.
   std::sort(all.begin(), all.end(), [](const PhysHit &a, const PhysHit &b) { return a.dist < b.dist; });
   for(Int i = 0; i < 3; i++)
   {
      // From x = -5 the faces are 4.5, 7.5 and 10.5 away; the first gives a frac of 4.5 / 20 =
      // 0.225.
      EXPECT_NEAR(all[i].dist, 4.5f + 3 * i, 1e-4f);
      EXPECT_NEAR(all[i].frac, (4.5f + 3 * i) / 20, 1e-5f);
      EXPECT_NEAR(all[i].pos.x, 3 * i - 0.5f, 1e-4f);
      EXPECT_NEAR(all[i].normal.x, -1, 1e-4f);
      EXPECT_EQ(all[i].faceNormal, all[i].normal);     // not a mesh: the hit normal
      EXPECT_LT(all[i].face, 0);
      EXPECT_EQ(all[i].obj.actor, boxes[i].actor);
      EXPECT_EQ(all[i].obj.group, UInt(i + 1));
      EXPECT_EQ(all[i].obj.collision, 1);
   }
   EXPECT_EQ(Ray(Vec(-5, 0, 0), Vec(20, 0, 0), ~0u, 1).size(), 1u); // stops after its first answer of false
}

TEST_F(PhysicsRay, onlyTheMasksGroupsAreHit)
{
   Row();
   struct Case { UInt mask; std::vector<Actor *> hit; };
   // Bit g of the mask admits group g, so 1 << 2 finds group 2, which is boxes[1]. No box has
   // group 4, and that ray must report nothing.
   const Case cases[] = {
      {1u << 2,              {&boxes[1]}},
      {(1u << 1) | (1u << 3), {&boxes[0], &boxes[2]}},
      {1u << 4,              {}},
   };
   for(const Case &c : cases)
   {
      std::vector<PhysHit> hits = Ray(Vec(-5, 0, 0), Vec(20, 0, 0), c.mask);
      std::sort(hits.begin(), hits.end(), [](const PhysHit &a, const PhysHit &b) { return a.dist < b.dist; });
      ASSERT_EQ(hits.size(), c.hit.size()) << "mask " << c.mask;
      for(size_t i = 0; i < hits.size(); i++) EXPECT_EQ(hits[i].obj.actor, c.hit[i]->actor);
   }
}

TEST_F(PhysicsRay, aMeshHitReportsTheSourceTriangleAndItsOwnNormal)
{
   PhysBody body;
   PhysPart &part = body.parts.New();
   MeshPart(part, Square());
   // Deliberately unlike the cooked indices 0 and 1, so a face number that was not translated back
   // to its source triangle shows up.
   const physx::PxU32 remap[] = {7, 9};
   ASSERT_TRUE(physx::PxSetTrianglesRemapForTest(*part.mesh->triMesh, remap, 2));
   Actor ground;
   // The uneven scale stretches the square in its own plane. Scale and rotation must both be
   // applied for the rays below to meet the right triangle.
   ground.create(body, Vec(2, 1, 2));
   ASSERT_TRUE(ground.actor);
   // Turned 90 degrees about z: the square stands in x = 0 facing -x; triangle 1 where z < y.
   ground.actor->setGlobalPose(physx::PxTransform(physx::PxVec3(0), physx::PxQuat(1.5707964f, physx::PxVec3(0, 0, 1))));
   struct Case { Vec from, move; Int face; };
   // The turn takes local x to world y. The first ray meets the plane at y = 1.5, z = 0.5, where z
   // < y, so it is triangle 1 and reports 9. The second meets it at y = -0.5, so it is triangle 0
   // and reports 7.
   const Case cases[] = {
      {Vec(-5, 1.5f, 0.5f), Vec(10, 0, 0), 9},        // front side, outside the unscaled square
      {Vec(5, -0.5f, 0.5f), Vec(-10, 0, 0), 7},       // from behind
   };
   for(const Case &c : cases)
   {
      const std::vector<PhysHit> hits = Ray(c.from, c.move);
      ASSERT_EQ(hits.size(), 1u);
      EXPECT_EQ(hits[0].face, c.face);
      EXPECT_NEAR(hits[0].dist, 5, 1e-4f);
      EXPECT_NEAR(hits[0].faceNormal.x, -1, 1e-5f);    // the triangle's winding, whichever side was hit
      EXPECT_NEAR(hits[0].faceNormal.y, 0, 1e-5f);
      EXPECT_NEAR(hits[0].faceNormal.z, 0, 1e-5f);
   }
}

// Drives the filter by hand, without a scene. With length 0, frac can't be the distance divided by
// the length and must come out as 0. The limit of 1 makes the first hit answer false, which clears
// the callback pointer; from then on preFilter rejects shapes and postFilter reports nothing.
TEST(PhysicsRayFilter, aRayOfLengthZeroReportsFracZeroAndAStoppedCallbackSeesNoMore)
{
   Hits hits;
   hits.limit = 1;
   RayCallbackAll filter(0, hits);
   physx::PxRaycastHit hit;
   hit.distance = 0;
   // All bits set means no face, which must arrive as -1.
   hit.faceIndex = 0xffffffffu;
   hit.normal = physx::PxVec3(0, 1, 0);
   physx::PxHitFlags flags;
   EXPECT_EQ(filter.preFilter(physx::PxFilterData(), nullptr, nullptr, flags), physx::PxQueryHitType::eTOUCH);
   EXPECT_EQ(filter.postFilter(physx::PxFilterData(), hit), physx::PxQueryHitType::eNONE); // never kept
   ASSERT_EQ(hits.all.size(), 1u);
   EXPECT_EQ(hits.all[0].frac, 0);
   EXPECT_EQ(hits.all[0].face, -1);
   EXPECT_EQ(hits.all[0].faceNormal, Vec(0, 1, 0));
   EXPECT_EQ(filter.callback, nullptr);
   EXPECT_EQ(filter.preFilter(physx::PxFilterData(), nullptr, nullptr, flags), physx::PxQueryHitType::eNONE);
   filter.postFilter(physx::PxFilterData(), hit);
   EXPECT_EQ(hits.all.size(), 1u);
}

TEST_F(PhysicsRay, theWheelCallbackKeepsTheNearestGroundItCanStandOn)
{
   Row();
   Actor &own = boxes[0];
   // Hits are made up directly, so each case controls distance, slope, actor and collision on its
   // own. By default a hit has no actor and does collide.
   const auto Hit = [&](Flt dist, const Vec &normal, Actor *actor = nullptr, Byte collision = 1) {
      PhysHit h;
      h.dist = dist;
      h.pos = Vec(0, -dist, 0);
      h.normal = normal;
      h.obj.collision = collision;
      h.obj.actor = actor ? actor->actor : nullptr;
      return h;
   };
   const Vec up(0, 1, 0);
   // The two angles lie on either side of the steepest ground accepted: a normal 85 degrees from
   // up is refused, one at 83 degrees is kept. The x component in the cases brings each normal to
   // unit length.
   const Flt steep = std::cos(85 * 3.14159265f / 180), gentle = std::cos(83 * 3.14159265f / 180);
   struct Case { const char *what; std::vector<PhysHit> hits; Byte kept; Flt dist; };
   // Every refused hit that competes with another is the nearer one, so keeping simply the
   // smallest distance would fail. For the car's own body, 0.5 is passed over and 2 kept.
   const Case cases[] = {
      {"nearer second",     {Hit(2, up), Hit(1, up)},                            1, 1},
      {"nearer first",      {Hit(1, up), Hit(2, up)},                            1, 1},
      {"a wall",            {Hit(1, Vec(std::sqrt(1 - steep * steep), steep, 0))}, 0, 0},
      {"a steep slope",     {Hit(1, Vec(std::sqrt(1 - gentle * gentle), gentle, 0))}, 1, 1},
      {"its own body",      {Hit(2, up), Hit(0.5f, up, &own)},                   1, 2},
      {"no contacts",       {Hit(0.5f, up, &boxes[1], 0), Hit(3, up, &boxes[2])}, 1, 3},
   };
   for(const Case &c : cases)
   {
      VehicleCallback callback;
      callback.clear(&own, up);
      // The callback answers true even for hits it refuses, since a false would end the ray before
      // farther ground was seen.
      for(const PhysHit &h : c.hits) EXPECT_TRUE(callback.hit(h)) << c.what;
      EXPECT_EQ(callback.hasHit, c.kept) << c.what;
      EXPECT_EQ(callback.dist, c.dist) << c.what;
   }
}

TEST(PhysicsDistance, pointToSegmentSquaredInTheXYPlane)
{
   struct Case { Vec p, a, b; Flt expected; };
   // Results are squared distances: beyond b the offsets are 2 and 2, giving 8. When a and b
   // coincide there is no direction to project on, and the distance to that point counts: 2² + 3²
   // = 13.
   const Case cases[] = {
      {Vec(-1, 1, 5), Vec(0, 0, 0), Vec(4, 0, 0), 2},  // before a
      {Vec(6, 2, 0), Vec(0, 0, 0), Vec(4, 0, 0), 8},   // beyond b
      {Vec(1, 3, -7), Vec(0, 0, 0), Vec(4, 0, 0), 9},  // beside the middle; z is ignored
      {Vec(2, 2, 0), Vec(0, 0, 0), Vec(4, 4, 0), 0},   // on it
      {Vec(3, 4, 0), Vec(1, 1, 0), Vec(1, 1, 0), 13},  // a segment that is a point
   };
   for(const Case &c : cases) EXPECT_FLOAT_EQ(DistPointSegment2Sq(c.p, c.a, c.b), c.expected);
}

} // namespace
} // namespace TG
