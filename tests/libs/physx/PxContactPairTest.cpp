// The contact stream reader of a contact pair and the flag sets, over hand-made streams.
#include "PxPhysicsAPI.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace physx;

// Owns the arrays that pair points into. Call finish after the last addPatch, since a growing
// vector may move its data, and keep the Stream alive while the pair is read.
struct Stream {
   std::vector<PxContactPatch> patches;
   std::vector<PxContactPoint> points;
   std::vector<PxReal>         impulses;
   PxContactPair               pair{};

   // Points are numbered through all patches, and every value derives from that number n: x is n,
   // the faces are 100 + n and 200 + n, the impulse is n + 1. A point read from the wrong place
   // therefore shows at once.
   void addPatch(PxVec3 normal, int count, bool faces)
   {
      patches.push_back({normal, PxU16(points.size()), PxU8(count), PxU8(faces ? PxContactPatch::eHAS_FACE_INDICES : 0)});
      for(int i = 0; i < count; i++)
      {
         const PxU32 n = PxU32(points.size());
         points.push_back({PxVec3(PxReal(n), 0, 0), -0.5f, 100 + n, 200 + n});
         impulses.push_back(PxReal(n + 1));
      }
   }
   // The impulse array is attached in either case; only the flag tells the reader whether to use
   // it. Counts are cut to eight bits, so a stream should stay within 255 points.
   PxContactPair &finish(bool withImpulses)
   {
      pair.contactPatches = reinterpret_cast<const PxU8 *>(patches.data());
      pair.contactPoints = reinterpret_cast<const PxU8 *>(points.data());
      pair.contactImpulses = impulses.data();
      pair.patchCount = PxU8(patches.size());
      pair.contactCount = PxU8(points.size());
      if(withImpulses) pair.flags |= PxContactPairFlag::eINTERNAL_HAS_IMPULSES;
      return pair;
   }
};

TEST(PxContactPair, pointsTakeTheirPatchsNormalFacesAndImpulse)
{
   Stream s;
   s.addPatch(PxVec3(0, 1, 0), 2, false);
   s.addPatch(PxVec3(1, 0, 0), 1, true);
   PxContactPairPoint out[4];
   ASSERT_EQ(s.finish(true).extractContacts(out, 4), 3u);
   EXPECT_EQ(out[0].normal, PxVec3(0, 1, 0));
   EXPECT_EQ(out[0].impulse, PxVec3(0, 1, 0));
   // The point itself holds face 100, but its patch lacks the face flag, so the reader must not
   // pass it on.
   EXPECT_EQ(out[0].internalFaceIndex0, PXC_CONTACT_NO_FACE_INDEX);
   EXPECT_EQ(out[1].position, PxVec3(1, 0, 0));
   EXPECT_EQ(out[1].separation, -0.5f);
   EXPECT_EQ(out[2].normal, PxVec3(1, 0, 0));
   // Point 2 has impulse 3, which is returned as a vector along its patch's normal (1, 0, 0).
   EXPECT_EQ(out[2].impulse, PxVec3(3, 0, 0));
   EXPECT_EQ(out[2].internalFaceIndex0, 102u);
   EXPECT_EQ(out[2].internalFaceIndex1, 202u);
}

TEST(PxContactPair, theBufferSizeCutsTheStream)
{
   Stream s;
   s.addPatch(PxVec3(0, 1, 0), 40, false);
   PxContactPairPoint out[32];
   EXPECT_EQ(s.finish(true).extractContacts(out, 32), 32u);
   EXPECT_EQ(out[31].position.x, 31);
   EXPECT_EQ(s.pair.extractContacts(out, 0), 0u);
   EXPECT_EQ(s.pair.extractContacts(nullptr, 32), 0u);
}

TEST(PxContactPair, withoutImpulsesThePointsCarryNone)
{
   Stream s;
   s.addPatch(PxVec3(0, 0, 1), 1, false);
   PxContactPairPoint out[1];
   ASSERT_EQ(s.finish(false).extractContacts(out, 1), 1u);
   // The stored impulse is 1; without the flag it must come out as zero.
   EXPECT_EQ(out[0].impulse, PxVec3(0, 0, 0));
}

// A patch that names points past the pair's count (a stream cut short) reads only the points there are.
TEST(PxContactPair, patchesNeverReachPastThePairsPoints)
{
   Stream s;
   s.addPatch(PxVec3(0, 1, 0), 3, false);
   // The patch now claims 200 points and the next one starts at 250, while finish still takes the
   // pair's count of 3 from the points.
   s.patches[0].nbContacts = 200;
   s.patches.push_back({PxVec3(0, 1, 0), 250, 5, 0});
   PxContactPairPoint out[32];
   EXPECT_EQ(s.finish(true).extractContacts(out, 32), 3u);
}

TEST(PxFlags, setClearAndTest)
{
   PxShapeFlags flags = PxShapeFlag::eSIMULATION_SHAPE;
   flags |= PxShapeFlag::eTRIGGER_SHAPE;
   EXPECT_TRUE(flags.isSet(PxShapeFlag::eTRIGGER_SHAPE));
   EXPECT_FALSE(flags.isSet(PxShapeFlag::eSCENE_QUERY_SHAPE));
   flags.clear(PxShapeFlag::eSIMULATION_SHAPE);
   // Compares the whole set, so a leftover or extra bit would fail where a test of a single flag
   // would not.
   EXPECT_EQ(PxU8(flags), PxU8(PxShapeFlag::eTRIGGER_SHAPE));
   EXPECT_FALSE(bool(flags & PxShapeFlag::eSIMULATION_SHAPE));
}

} // namespace
