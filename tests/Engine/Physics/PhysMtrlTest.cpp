// Physics materials: "PHMT" loading, the library material they keep in step, and the physics
// lock around its creation.
#include "Physics/PhysMtrl.h"

#include "File/Caches.h"
#include "Misc/Str.h"
#include "Physics/Physics.h"
#include "Physics/Physx.h"

#include "Engine/TempFolder.h"
#include "PhysxFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <thread>

namespace TG {
namespace {

using physx::PxCombineMode;
using testing::ElementsAre;

// The defaults are all different, so two swapped fields would show, and all exact in binary, so
// the tests can compare with EXPECT_EQ. They also lie within the limits that load clamps to.
struct PhmtValues {
   Flt  bounciness = 0.5f, frictionStatic = 0.75f, frictionDynamic = 0.25f, density = 2, dampingLinear = 0.125f, dampingAngular = 0.375f;
   Byte bouncinessMode = 0, frictionMode = 0;
};

// Appends the float's 4 bytes as they lie in memory, so the file gets the byte order of the
// machine that runs the test.
void PutFlt(std::string &bytes, Flt v)
{
   char b[4];
   std::memcpy(b, &v, 4);
   bytes.append(b, 4);
}

// The file as the format lays it out: magic, var-uint version, six floats, two mode bytes, the
// extra-block flag and what follows it.
std::string Phmt(const PhmtValues &v, Byte extraFlag = 0, Int extraBytes = 0, const char *magic = "PHMT", Byte version = 0)
{
   // A complete file without an extra block has 32 bytes: 4 for the magic, 1 for the version, 24
   // for the floats, 2 modes and the flag. The cut files below are measured against this.
   std::string bytes(magic, 4);
   bytes += char(version);
   for(const Flt f : {v.bounciness, v.frictionStatic, v.frictionDynamic, v.density, v.dampingLinear, v.dampingAngular}) PutFlt(bytes, f);
   bytes += char(v.bouncinessMode);
   bytes += char(v.frictionMode);
   bytes += char(extraFlag);
   bytes.append(size_t(extraBytes), '\x7f');
   return bytes;
}

// These differ from the -1 that a new material holds, so after a failed load they show that the
// material was reset and not just left alone.
void ExpectResetValues(const PhysMtrl &m)
{
   EXPECT_EQ(m.bounciness, 0);
   EXPECT_EQ(m.frictionStatic, 0);
   EXPECT_EQ(m.frictionDynamic, 0);
   EXPECT_EQ(m.density, 1);
   EXPECT_EQ(m.dampingLinear, 0.05f);
   EXPECT_EQ(m.dampingAngular, 0.05f);
}

// Tests start without a library; those that need one call withSdk. The member order counts:
// physics is constructed from released, so released has to be declared before it.
class PhysMtrlLoad : public ::testing::Test {
protected:
   Str write(const std::string &bytes, const std::string &name = "m.phmt")
   {
      // The stream is a temporary that closes at the end of this statement, so the file is
      // complete before its path is returned. Writing the same name again replaces the earlier
      // file.
      std::ofstream(folder / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
      return Str((folder / name).c_str());
   }
   void withSdk() { Physx.physics = &physics; }

   Fixture::TempFolder   folder;
   Fixture::PhysicsState state;
   Fixture::Calls        released;
   Fixture::FakePhysics  physics{released};
};

TEST(PhysMtrl, constructionValues)
{
   const PhysMtrl m;
   // Because -1 is not a value that load or reset produces here, the first reset differs in
   // bounciness and both frictions and passes all three to the library material.
   for(const Flt f : {m.bounciness, m.frictionStatic, m.frictionDynamic, m.density, m.dampingLinear, m.dampingAngular}) EXPECT_EQ(f, -1);
   EXPECT_EQ(m.pxMaterial, nullptr);
}

TEST_F(PhysMtrlLoad, valuesAreClamped)
{
   const Flt nan = std::numeric_limits<Flt>::quiet_NaN();
   // Bounciness is held to 0..1, static friction and density to 0 or more. NaN becomes 0, which
   // needs care in the clamp since every ordered comparison with NaN is false.
   const struct { const char *name; Flt bounciness, frictionStatic, density; Flt wantBounciness, wantStatic, wantDensity; } cases[] = {
      {"in range", 0.5f, 0.75f, 2, 0.5f, 0.75f, 2},
      {"bounciness above 1", 1.5f, 0.75f, 2, 1, 0.75f, 2},
      {"negative bounciness", -0.2f, 0.75f, 2, 0, 0.75f, 2},
      {"NaN bounciness", nan, 0.75f, 2, 0, 0.75f, 2},
      {"negative static friction", 0.5f, -1, 2, 0.5f, 0, 2},
      {"negative density", 0.5f, 0.75f, -3, 0.5f, 0.75f, 0},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      PhmtValues v;
      v.bounciness = c.bounciness;
      v.frictionStatic = c.frictionStatic;
      v.density = c.density;
      // Negative in every case, so this clamp is checked beside the others, while the dynamic
      // friction and the linear damping must come through unchanged.
      v.dampingAngular = -0.5f;
      PhysMtrl m;
      ASSERT_TRUE(m.load(write(Phmt(v))));
      EXPECT_EQ(m.bounciness, c.wantBounciness);
      EXPECT_EQ(m.frictionStatic, c.wantStatic);
      EXPECT_EQ(m.frictionDynamic, 0.25f);
      EXPECT_EQ(m.density, c.wantDensity);
      EXPECT_EQ(m.dampingLinear, 0.125f);
      EXPECT_EQ(m.dampingAngular, 0);
      EXPECT_EQ(m.pxMaterial, nullptr);    // no SDK: values only
   }
}

TEST_F(PhysMtrlLoad, unreadableFilesFailWithTheResetValues)
{
   const PhmtValues v;
   const struct { const char *name; std::string bytes; } cases[] = {
      {"another magic", Phmt(v, 0, 0, "PHMX")},
      {"version 1", Phmt(v, 0, 0, "PHMT", 1)},
      {"extra block one byte short", Phmt(v, 1, 19)},
      {"cut inside the floats", Phmt(v).substr(0, 17)},
      {"no flag byte", Phmt(v).substr(0, 31)},
      {"empty", ""},
   };
   // The cuts follow the 32-byte layout. 17 bytes hold the magic, the version and three of the six
   // floats; 31 bytes lack only the flag. The values read before the cut must not remain in the
   // material.
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      PhysMtrl m;
      EXPECT_FALSE(m.load(write(c.bytes)));
      ExpectResetValues(m);
   }
   PhysMtrl m;
   EXPECT_FALSE(m.load(Str((folder / "missing.phmt").c_str())));
   ExpectResetValues(m);
}

TEST_F(PhysMtrlLoad, theExtraBlockIsSkippedWhenComplete)
{
   PhysMtrl m;
   // 20 bytes is the full size of the extra block; the 19-byte case in the test above fails.
   EXPECT_TRUE(m.load(write(Phmt(PhmtValues(), 1, 20))));
   EXPECT_EQ(m.density, 2);
   EXPECT_TRUE(m.load(write(Phmt(PhmtValues(), 0, 20)))); // without the flag the tail is not read
}

TEST_F(PhysMtrlLoad, modeBytesSetTheCombineModes)
{
   withSdk();
   // Modes 0 to 3 each have their own combine mode, and a byte beyond them falls back to the
   // average instead of failing the load.
   const struct { Byte mode; PxCombineMode::Enum want; } cases[] = {
      {0, PxCombineMode::eAVERAGE}, {1, PxCombineMode::eMULTIPLY}, {2, PxCombineMode::eMIN}, {3, PxCombineMode::eMAX},
      {4, PxCombineMode::eAVERAGE}, {255, PxCombineMode::eAVERAGE},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(Int(c.mode));
      PhmtValues bouncy, friction;
      bouncy.bouncinessMode = c.mode;
      friction.frictionMode = c.mode;
      PhysMtrl m;
      ASSERT_TRUE(m.load(write(Phmt(bouncy))));
      auto *const px = static_cast<Fixture::FakeMaterial *>(m.pxMaterial);
      ASSERT_NE(px, nullptr);
      EXPECT_EQ(px->restitutionMode, c.want);
      EXPECT_EQ(px->frictionMode, PxCombineMode::eAVERAGE);
      // The second load reuses the same library material, so px is still the right one. Its
      // bounciness mode byte is 0, which must bring the restitution mode back to the average.
      ASSERT_TRUE(m.load(write(Phmt(friction))));
      EXPECT_EQ(px->restitutionMode, PxCombineMode::eAVERAGE);
      EXPECT_EQ(px->frictionMode, c.want);
   }
}

TEST_F(PhysMtrlLoad, theLibraryMaterialFollowsTheValues)
{
   withSdk();
   PhysMtrl m;
   m.reset();
   auto *const px = static_cast<Fixture::FakeMaterial *>(m.pxMaterial);
   ASSERT_NE(px, nullptr);
   EXPECT_EQ(px->userData, &m);
   // The material is created with zero coefficients and the values follow through the setters
   // recorded below.
   EXPECT_EQ(physics.nonZeroCreations, 0);
   EXPECT_THAT(px->calls, ElementsAre("restitution 0.000000", "static 0.000000", "dynamic 0.000000")); // from -1
   px->calls.clear();

   PhmtValues v;
   v.bounciness = 0;                         // unchanged from the reset: not passed on
   ASSERT_TRUE(m.load(write(Phmt(v))));
   EXPECT_EQ(m.pxMaterial, px);
   EXPECT_THAT(px->calls, ElementsAre("static 0.750000", "dynamic 0.250000"));
   px->calls.clear();
   m.reset();
   // Bounciness is 0 before and after, so only the two frictions are sent. Through both resets and
   // the load, one library material is made.
   EXPECT_THAT(px->calls, ElementsAre("static 0.000000", "dynamic 0.000000"));
   EXPECT_EQ(physics.made.size(), 1u);

   m.del();
   EXPECT_EQ(m.pxMaterial, nullptr);
   // px is read after del, which works because the fake's object outlives its release.
   EXPECT_TRUE(px->released);
   EXPECT_EQ(px->userData, nullptr);
}

TEST_F(PhysMtrlLoad, theCacheLoadsMaterialsAndShutDownEmptiesIt)
{
   PhmtValues v;
   v.density = 3;
   write(Phmt(v), "stone.phmt");
   withSdk();
   const Str name((folder / "stone.phmt").c_str());
   auto *const loaded = static_cast<PhysMtrl *>(PhysicsMaterialCache.get(name.data()));
   ASSERT_NE(loaded, nullptr);
   EXPECT_EQ(loaded->density, 3);
   auto *const px = static_cast<Fixture::FakeMaterial *>(loaded->pxMaterial);
   ASSERT_NE(px, nullptr);
   PhysicsMaterialCache.del();               // the element's release goes to the library while it exists
   EXPECT_TRUE(px->released);

   // Loads the file again so that the shutdown below has a cached material to remove, along with
   // the one that materials[1] creates.
   ASSERT_NE(PhysicsMaterialCache.get(name.data()), nullptr);
   Physics.materials[1].reset();
   Physics.del();
   PhysicsMaterialCache.lockMain();
   EXPECT_EQ(PhysicsMaterialCache.elms(), 0);
   PhysicsMaterialCache.unlockMain();
   EXPECT_EQ(Physx.physics, nullptr);
   EXPECT_THAT(released, ElementsAre("physics"));
   for(const PhysMtrl &m : Physics.materials)
   {
      EXPECT_EQ(m.pxMaterial, nullptr);      // the SDK went first: nothing is created again
      ExpectResetValues(m);
   }
}

// ---------------------------------------------------------------------------------------------

TEST_F(PhysMtrlLoad, creationWaitsForAnotherThreadsReadLock)
{
   withSdk();
   SyncEvent reading(false), done(false);
   std::thread reader([&] {
      Physics.lock.enterRead();
      reading.signal();
      done.wait();
      Physics.lock.leaveRead();
   });
   // The creator may start only once the read lock is held; otherwise it could create the material
   // before there is anything to wait for.
   reading.wait();
   PhysMtrl m;
   std::atomic<Bool> created{false};
   std::thread creator([&] { m.reset(); created = true; });
   // Gives the creator time to reach the lock. If it is slower than this the checks still pass, so
   // a busy machine cannot make the test fail here.
   std::this_thread::sleep_for(std::chrono::milliseconds(50));
   EXPECT_FALSE(created);
   EXPECT_TRUE(physics.made.empty());
   // Must come before creator.join: the creator waits for the reader's lock and the reader waits
   // for this signal, so joining first would never end.
   done.signal();
   creator.join();
   reader.join();
   EXPECT_TRUE(created);
   EXPECT_NE(m.pxMaterial, nullptr);
}

TEST_F(PhysMtrlLoad, aThreadHoldingReadLocksCreatesAtOnce)
{
   withSdk();
   PhysMtrl m;
   // Taken twice to cover nested read locks. Creation on the same thread must not wait for readers
   // to leave, since it would be waiting for itself and the test would hang.
   Physics.lock.enterRead();
   Physics.lock.enterRead();
   m.reset();
   Physics.lock.leaveRead();
   Physics.lock.leaveRead();
   EXPECT_NE(m.pxMaterial, nullptr);
}

} // namespace
} // namespace TG
