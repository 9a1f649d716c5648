// A generated area without a render mesh: heights and the callback over the job's resolution, the
// height image, the collision grid, the stopping checks and determinism across threads.
#include "WorldFixture.h"

#include "../../Physics/ActorScene.h"
#include "Game/AreaData.h"
#include "Game/ProcGen.h"
#include "Physics/PhysBody.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace TG {
namespace {

std::atomic<Byte> Stop{0};
Int               StopAt = -1;
std::atomic<Int>  Visits{0};

void RaiseAt(Int check) { if(check == StopAt) Stop.store(1); }
Flt  Ten      (Flt, Flt, Flt) { Visits++; return 10; }
Flt  NotANumber(Flt, Flt, Flt) { return std::numeric_limits<Flt>::quiet_NaN(); }
Flt  Raising  (Flt, Flt, Flt h) { Stop.store(1); return h; }

struct AreaBuild : WorldFixture::World {
   MaterialPtr none[4];
   Mems<Byte>  scratch;

   void TearDown() override
   {
      ProcGen::heightCallback = nullptr;
      ProcGen::buildStageHook = nullptr;
      Stop.store(0);
      StopAt = -1;
      Visits = 0;
      World::TearDown();
   }
   Bool build(Game::Area::Data &d, Vec2i key, Flt size, Int res, Int flags, Int seed = 7)
   {
      ProcGen::AreaJob job;
      job.key = key; job.seed = seed; job.areaSize = size; job.resolution = res; job.flags = flags;
      return ProcGen::buildArea(d, seed, job, size, res, none, flags, scratch, &Stop);
   }
   static std::vector<Byte> image(const Image &img)
   {
      std::vector<Byte> out;
      for(Int y = 0; y < img.h; y++) out.insert(out.end(), img.lockData + Long(img.pitch) * y, img.lockData + Long(img.pitch) * y + img.w * 4);
      return out;
   }
};

TEST_F(AreaBuild, HeightImageOverTheJobResolution)
{
   flatMap(4096, 50, 10, 3);
   {  // size 0: nothing sampled, every height 0
      Game::Area::Data d;
      ASSERT_TRUE(build(d, {1, 1}, 0, 17, 0));
      ASSERT_EQ(d.heights.w, 17);
      for(Int y = 0; y < 17; y++) for(Int x = 0; x < 17; x++) ASSERT_EQ(d.heights.pixelF(x, y), 0.0f);
      EXPECT_EQ(d.procedural, 1);
   }
   {  // the terrain's own heights
      Game::Area::Data d;
      ASSERT_TRUE(build(d, {1, 1}, 32, 17, 0));
      EXPECT_NEAR(d.heights.pixelF(4, 9), 50.0f, 4.0f);
      EXPECT_EQ(d.heights.type, IMAGE_F32);
      EXPECT_EQ(d.mesh.meshes.elms(), 0);
      EXPECT_EQ(d.phys.parts.elms(), 0);
      EXPECT_EQ(d.materialImage.w, 0);
   }
   ProcGen::heightCallback = Ten;
   const struct { Int res, inside; } cases[] = {{64, 64}, {130, 129}}; // rounded up to 65, and down to 129
   for(const auto &c : cases)
   {
      Visits = 0;
      Game::Area::Data d;
      ASSERT_TRUE(build(d, {0, 0}, 32, c.res, 0));
      EXPECT_EQ(Visits.load(), c.res * c.res);
      ASSERT_EQ(d.heights.w, c.res);
      ASSERT_EQ(d.heights.h, c.res);
      EXPECT_EQ(d.heights.pixelF(c.inside - 1, c.inside - 1), 10.0f);
      if(c.inside < c.res) {
         EXPECT_EQ(d.heights.pixelF(c.inside, 0), 0.0f);
         EXPECT_EQ(d.heights.pixelF(0, c.res - 1), 0.0f);
      }
   }
   {  // NaN leaves the generated heights
      Game::Area::Data plain, nan;
      ProcGen::heightCallback = nullptr;
      ASSERT_TRUE(build(plain, {2, 0}, 32, 9, 0));
      ProcGen::heightCallback = NotANumber;
      ASSERT_TRUE(build(nan, {2, 0}, 32, 9, 0));
      EXPECT_EQ(image(plain.heights), image(nan.heights));
   }
}

TEST_F(AreaBuild, SameSeedAndKeyGiveIdenticalImagesOnTwoThreads)
{
   flatMap(4096, 30, 10, 25);
   Game::Area::Data a, b;
   Bool okA = false, okB = false;
   Mems<Byte> scratchB;
   std::thread t([&] {
      ProcGen::AreaJob job; job.key = {3, -2};
      okB = ProcGen::buildArea(b, 11, job, 64, 33, none, 0, scratchB, nullptr);
   });
   okA = build(a, {3, -2}, 64, 33, 0, 11);
   t.join();
   ASSERT_TRUE(okA && okB);
   const auto ia = image(a.heights);
   EXPECT_EQ(ia, image(b.heights));
   EXPECT_NE(a.heights.pixelF(0, 0), a.heights.pixelF(20, 31)); // detail noise: not a flat answer
   EXPECT_EQ(a.scatter.elms(), b.scatter.elms());
}

TEST_F(AreaBuild, StoppingIsSeenAtEveryCheck)
{
   ProcGen::buildStageHook = RaiseAt;
   for(StopAt = 0; StopAt < 3; StopAt++)
   {
      Stop.store(0);
      Game::Area::Data d;
      EXPECT_FALSE(build(d, {0, 0}, 32, 9, 0)) << StopAt;
      EXPECT_EQ(d.procedural, 0);
   }
   StopAt = -1;
   Stop.store(0);
   ProcGen::heightCallback = Raising;      // raised inside the callback: seen at the check after it
   Game::Area::Data d;
   EXPECT_FALSE(build(d, {0, 0}, 32, 9, 0));
   EXPECT_EQ(d.heights.w, 0);              // stopped before the image
}

struct AreaBuildPhysics : Fixture::PhysxSdk {
   MaterialPtr none[4];
   Mems<Byte>  scratch;
   void TearDown() override { ProcGen::stamps.del(); Fixture::PhysxSdk::TearDown(); }
};

TEST_F(AreaBuildPhysics, CollisionOnlyGivesTheGridPartAndNoMesh)
{
   Game::Area::Data d;
   ProcGen::AreaJob job; job.key = {0, 0};
   ASSERT_TRUE(ProcGen::buildArea(d, 3, job, 32, 17, none, Game::PROCGEN_PHYS | Game::PROCGEN_PATH, scratch, nullptr));
   ASSERT_EQ(d.phys.parts.elms(), 1);
   EXPECT_EQ(d.phys.parts[0].type, PHYS_MESH);
   EXPECT_GT(d.phys.box.max.x - d.phys.box.min.x, 31.9f);  // the grid spans the area
   EXPECT_GT(d.phys.box.max.z - d.phys.box.min.z, 31.9f);
   EXPECT_EQ(d.heights.w, 17);
   EXPECT_EQ(d.materialImage.w, 0);
   EXPECT_EQ(d.materials.elms(), 0);       // every default material null
   EXPECT_EQ(d.mesh.meshes.elms(), 0);
}

} // namespace
} // namespace TG
