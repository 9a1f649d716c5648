// A generated area without a render mesh: heights and the callback over the job's resolution, the
// height image, the collision grid, the stopping checks and determinism across threads.
#include "WorldFixture.h"

#include "../../Physics/ActorScene.h"
#include "Game/AreaData.h"
#include "Game/ProcGen.h"
#include "File/Cache.h"
#include "File/File.h"
#include "Graphics/Gpu/MaterialCache.h"
#include "Physics/PhysBody.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace TG {
namespace {

// The stop flag handed to the builds. It is atomic because a build may run on one thread while
// another raises the flag.
std::atomic<Byte> Stop{0};
// The number of the check at which RaiseAt raises Stop; checks count from 0, so -1 matches none.
Int               StopAt = -1;
std::atomic<Int>  Visits{0};

void RaiseAt(Int check) { if(check == StopAt) Stop.store(1); }
// Counts its calls, so a test can tell how many samples were taken.
Flt  Ten      (Flt, Flt, Flt) { Visits++; return 10; }
Flt  NotANumber(Flt, Flt, Flt) { return std::numeric_limits<Flt>::quiet_NaN(); }
// Returns the height unchanged, so its only effect is to raise the flag in the middle of sampling.
Flt  Raising  (Flt, Flt, Flt h) { Stop.store(1); return h; }

struct AreaBuild : WorldFixture::World {
   MaterialPtr none[4];
   Mems<Byte>  scratch;

   // The callback, the hook and the counters are global, and left set they would act on the builds
   // of later tests.
   void TearDown() override
   {
      ProcGen::heightCallback = nullptr;
      ProcGen::buildStageHook = nullptr;
      Stop.store(0);
      StopAt = -1;
      Visits = 0;
      World::TearDown();
   }
   // Gives the same seed, size, resolution and flags both in the job and as arguments, and passes
   // Stop so that a test can interrupt the build.
   Bool build(Game::Area::Data &d, Vec2i key, Flt size, Int res, Int flags, Int seed = 7)
   {
      ProcGen::AreaJob job;
      job.key = key; job.seed = seed; job.areaSize = size; job.resolution = res; job.flags = flags;
      return ProcGen::buildArea(d, seed, job, size, res, none, flags, scratch, &Stop);
   }
   // Copies w * 4 bytes of each row and skips the padding up to pitch, so images can be compared
   // by content. This fits only formats of four bytes per pixel, such as the IMAGE_F32 heights.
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
      // With flags 0 the build makes heights only: no mesh, no physics part and no material image.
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
      // The callback runs once for each pixel of the job's resolution, 4096 times for 64 and 16900
      // times for 130, although at 130 only 129 x 129 of the results show in the image.
      EXPECT_EQ(Visits.load(), c.res * c.res);
      ASSERT_EQ(d.heights.w, c.res);
      ASSERT_EQ(d.heights.h, c.res);
      EXPECT_EQ(d.heights.pixelF(c.inside - 1, c.inside - 1), 10.0f);
      if(c.inside < c.res) {
         // At 130 the last sampled pixel is (128, 128); column 129 and row 129 lie outside the
         // grid and stay 0.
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
      // Compared as bytes, so a single NaN or altered height would show.
      EXPECT_EQ(image(plain.heights), image(nan.heights));
   }
}

// Two builds running at the same time must not influence each other. Each has its own output and
// scratch buffer; the terrain set up by flatMap is shared.
TEST_F(AreaBuild, SameSeedAndKeyGiveIdenticalImagesOnTwoThreads)
{
   flatMap(4096, 30, 10, 25);
   Game::Area::Data a, b;
   Bool okA = false, okB = false;
   Mems<Byte> scratchB;
   std::thread t([&] {
      // Only the key is set here; seed 11, size 64 and resolution 33 go in as arguments.
      ProcGen::AreaJob job; job.key = {3, -2};
      okB = ProcGen::buildArea(b, 11, job, 64, 33, none, 0, scratchB, nullptr);
   });
   okA = build(a, {3, -2}, 64, 33, 0, 11);
   // okB and b belong to the other thread until it has been joined.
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
   // With flags 0, checks 0 to 2 are reached. StopAt itself is the loop variable, because RaiseAt
   // reads it during the build.
   for(StopAt = 0; StopAt < 3; StopAt++)
   {
      // The previous round left the flag raised, which would stop this build before the check
      // under test.
      Stop.store(0);
      Game::Area::Data d;
      EXPECT_FALSE(build(d, {0, 0}, 32, 9, 0)) << StopAt;
      EXPECT_EQ(d.procedural, 0);
   }
   // The loop ends with StopAt at 3; -1 keeps the hook quiet, so only the callback can raise the
   // flag.
   StopAt = -1;
   Stop.store(0);
   ProcGen::heightCallback = Raising;      // raised inside the callback: seen at the check after it
   Game::Area::Data d;
   EXPECT_FALSE(build(d, {0, 0}, 32, 9, 0));
   EXPECT_EQ(d.heights.w, 0);              // stopped before the image
}

// The base for builds with collision and materials. It starts the physics SDK, switches the
// material cache to a mode that accepts materials without files, and puts the old mode back
// afterwards.
struct AreaBuildPhysics : Fixture::PhysxSdk {
   MaterialPtr none[4], mats[4];
   Mems<Byte>  scratch;
   Byte        savedMode = 0;

   void SetUp() override
   {
      Fixture::PhysxSdk::SetUp();
      Materials.lockMain();
      savedMode = Materials.mode;
      Materials.mode = CACHE_FAIL_DUMMY;   // named materials without files
      Materials.unlockMain();
      for(UInt n = 0; n < 4; n++) {
         // The first word differs for each n, so the four slots hold four different materials.
         UID id; id.setWord(0, n + 1); id.setWord(1, 0x41); id.setWord(2, 0x42); id.setWord(3, 0x43);
         mats[n].require(id, nullptr);
      }
   }
   void TearDown() override
   {
      // The handles are released first and the cache is emptied after them, while the physics SDK
      // is still running.
      for(MaterialPtr &m : mats) m.clear();
      Materials.del();
      Materials.lockMain();
      Materials.mode = savedMode;
      Materials.unlockMain();
      Fixture::PhysxSdk::TearDown();
   }
};

TEST_F(AreaBuildPhysics, CollisionOnlyGivesTheGridPartAndNoMesh)
{
   Game::Area::Data d;
   ProcGen::AreaJob job; job.key = {0, 0};
   ASSERT_TRUE(ProcGen::buildArea(d, 3, job, 32, 17, none, Game::PROCGEN_PHYS | Game::PROCGEN_PATH, scratch, nullptr));
   ASSERT_EQ(d.phys.parts.elms(), 1);
   EXPECT_EQ(d.phys.parts[0].type, PHYS_MESH);
   // The area is 32 units wide; the slightly smaller bound leaves room for rounding in the box.
   EXPECT_GT(d.phys.box.max.x - d.phys.box.min.x, 31.9f);  // the grid spans the area
   EXPECT_GT(d.phys.box.max.z - d.phys.box.min.z, 31.9f);
   EXPECT_EQ(d.heights.w, 17);
   EXPECT_EQ(d.materialImage.w, 0);
   EXPECT_EQ(d.materials.elms(), 0);       // every default material null
   EXPECT_EQ(d.mesh.meshes.elms(), 0);

   MaterialPtr some[4];
   // Slots 0 and 2 stay null and are left out of the result, so an index into e.materials is not a
   // slot number: slot 3 ends up at index 1.
   some[1] = mats[1]; some[3] = mats[3];
   Game::Area::Data e;
   ASSERT_TRUE(ProcGen::buildArea(e, 3, job, 32, 9, some, 6, scratch, nullptr));
   ASSERT_EQ(e.materials.elms(), 2);       // the non-null ones, in order
   EXPECT_TRUE(e.materials[0] == mats[1]);
   EXPECT_TRUE(e.materials[1] == mats[3]);
}

} // namespace
} // namespace TG

namespace TG {
namespace {

// Flags 15 with four materials turn on every part of the build checked here. Unlike the
// collision-only build, the material list is now a palette with an empty entry 0, and
// materialImage holds one index into it for each vertex.
TEST_F(AreaBuildPhysics, FullBuildGivesMeshBodyImagesAndPalette)
{
   Game::Area::Data d;
   ProcGen::AreaJob job; job.key = {1, 0};
   ASSERT_TRUE(ProcGen::buildArea(d, 3, job, 32, 17, mats, 15, scratch, nullptr));
   // The build sizes the scratch buffer itself; the test hands it over as it is.
   EXPECT_EQ(scratch.elms(), ProcGen::AreaBuildScratchBytes);
   ASSERT_EQ(d.mesh.meshes.elms(), 1);
   // ext is half the size, so an area 32 units wide gives about 16.
   EXPECT_GT(d.mesh.meshes[0].ext.x, 15.9f);             // area-local, scaled to world units
   EXPECT_GT(d.mesh.ext.x, 15.9f);
   ASSERT_EQ(d.phys.parts.elms(), 1);
   EXPECT_EQ(d.phys.parts[0].type, PHYS_MESH);
   EXPECT_GT(d.phys.box.max.x - d.phys.box.min.x, 31.9f);
   EXPECT_EQ(d.heights.w, 17);
   ASSERT_EQ(d.materialImage.w, 17);
   EXPECT_EQ(d.materialImage.type, IMAGE_I8);
   ASSERT_GE(d.materials.elms(), 2);                     // the palette, entry 0 the empty one
   EXPECT_FALSE(d.materials[0]);
   Int known = 0;
   for(Int y = 0; y < 17; y++) for(Int x = 0; x < 17; x++) {
      const Int i = d.materialImage.lockData[y * d.materialImage.pitch + x];
      // An index past the palette would make a later lookup read outside the list.
      ASSERT_LT(i, d.materials.elms());
      known += i > 0;
   }
   EXPECT_EQ(known, 17 * 17);                           // every vertex painted with a palette material
   EXPECT_EQ(d.procedural, 1);
}

} // namespace
} // namespace TG

namespace TG {
namespace {

// The full build passes checks 0 to 6, against three for heights alone. Stopping at any of them
// must return false and leave procedural at 0, so an unfinished area is not taken for a generated
// one.
TEST_F(AreaBuildPhysics, StoppingAtEachOfTheSevenChecks)
{
   ProcGen::buildStageHook = RaiseAt;
   ProcGen::AreaJob job; job.key = {0, 1};
   for(StopAt = 0; StopAt < 7; StopAt++)
   {
      Stop.store(0);
      Game::Area::Data d;
      EXPECT_FALSE(ProcGen::buildArea(d, 3, job, 32, 9, mats, 15, scratch, &Stop)) << StopAt;
      EXPECT_EQ(d.procedural, 0);
      if(StopAt == 3 || StopAt == 4) { EXPECT_EQ(d.mesh.meshes.elms(), 0) << StopAt; } // the unstored mesh is freed
   }
   // This fixture's TearDown does not reset the hook or the flag, so the test does it. The checks
   // above are EXPECTs, which do not leave the function early, so these lines are reached even
   // after a failure.
   ProcGen::buildStageHook = nullptr;
   StopAt = -1;
   Stop.store(0);
}

} // namespace
} // namespace TG

namespace TG {
namespace {

MaterialPtr Named(const char *name) { MaterialPtr m; m.require(Str(name), nullptr); return m; }

// Treats the five materials as one row: slot 0 is the variation's material, and slots 1 to 4 are
// extraMaterials 0 to 3.
void SetSlots(MeshPart &p, const MaterialPtr (&m)[5])
{
   p.variation.material = m[0];
   for(Int i = 0; i < 4; i++) p.extraMaterials[i] = m[i + 1];
}

// A vertex stores four weights, and the fifth is 255 minus their sum, but not below 0. Sorting the
// slots must carry the weights along: in the first vertex b, a, c, e, d hold 10, 20, 30, 40 and
// 155. Sorted, the stored ones are a 20, b 10, c 30 and d 155, and e becomes the implicit 255 -
// 215 = 40.
TEST_F(AreaBuildPhysics, MaterialsSortedByNameWithTheirWeights)
{
   const MaterialPtr a = Named("a"), b = Named("b"), c = Named("c"), d = Named("d"), e = Named("e");
   const struct { Byte in[4], out[4]; } vertices[] = {
      {{10, 20, 30, 40}, {20, 10, 30, 155}},   // implicit fifth 155 moves to slot 3
      {{100, 100, 100, 0}, {100, 100, 100, 0}}, // sum 300: fifth clamped to 0
      {{55, 100, 50, 50}, {100, 55, 50, 0}},    // sum 255: fifth 0
   };
   MeshPart p;
   p.geometry.create(3, 0, 0, 0, VERTEX_MATERIAL_BLEND);
   for(Int v = 0; v < 3; v++) for(Int k = 0; k < 4; k++) p.geometry.blend()[v].c[k] = vertices[v].in[k];
   SetSlots(p, {b, a, c, e, d});
   ProcGen::canonicalPartMaterials(p);
   EXPECT_TRUE(p.variation.material == a);
   EXPECT_TRUE(p.extraMaterials[0] == b && p.extraMaterials[1] == c && p.extraMaterials[2] == d && p.extraMaterials[3] == e);
   for(Int v = 0; v < 3; v++) for(Int k = 0; k < 4; k++) EXPECT_EQ(p.geometry.blend()[v].c[k], vertices[v].out[k]) << v << " " << k;

   // already in order: untouched
   for(Int v = 0; v < 3; v++) for(Int k = 0; k < 4; k++) p.geometry.blend()[v].c[k] = vertices[v].in[k];
   // The slots are in name order now, so the original weights must pass through as they are, even
   // those summing to 300.
   ProcGen::canonicalPartMaterials(p);
   for(Int v = 0; v < 3; v++) for(Int k = 0; k < 4; k++) EXPECT_EQ(p.geometry.blend()[v].c[k], vertices[v].in[k]);
   p.releaseMaterials();
}

// "abc" comes last in the input but shares two materials with "ab" and one with "cd", so it
// belongs between them; "d" shares its only material with "cd" and follows it.
TEST_F(AreaBuildPhysics, PartsSharingMaterialsBecomeNeighbours)
{
   const MaterialPtr a = Named("a"), b = Named("b"), c = Named("c"), d = Named("d");
   Mems<MeshPart> parts;
   parts.setNum(4);
   SetSlots(parts[0], {a, b, {}, {}, {}}); parts[0].setName("ab");
   SetSlots(parts[1], {c, d, {}, {}, {}}); parts[1].setName("cd");
   SetSlots(parts[2], {d, {}, {}, {}, {}}); parts[2].setName("d");
   SetSlots(parts[3], {a, b, c, {}, {}}); parts[3].setName("abc");
   ProcGen::groupPartsByMaterials(parts);
   const char *order[] = {"ab", "abc", "cd", "d"};
   for(Int i = 0; i < 4; i++) EXPECT_STREQ(parts[i].name, order[i]) << i;
   parts.del();
}

} // namespace
} // namespace TG

namespace TG {
namespace {

// Turns an area into bytes through its own save, so two areas can be compared over everything that
// save writes.
std::vector<Byte> Saved(Game::Area::Data &d)
{
   File f;
   f.writeMemBlocks(65536);
   EXPECT_TRUE(d.save(f));
   std::vector<Byte> out(size_t(f.size()));
   f.setPos(0);
   // An empty result has nothing to read, so get is not called for it.
   if(!out.empty()) f.get(out.data(), Int(out.size()));
   return out;
}

// Two full builds with the same seed and key must agree to the byte, although they run at once.
// Each thread needs its own scratch buffer; the job and the materials are shared.
TEST_F(AreaBuildPhysics, FullBuildsOnTwoThreadsSaveIdenticalData)
{
   Game::Area::Data a, b;
   Mems<Byte> scratchB;
   Bool okB = false;
   ProcGen::AreaJob job; job.key = {-2, 5};
   std::thread t([&] { okB = ProcGen::buildArea(b, 9, job, 32, 17, mats, 15, scratchB, nullptr); });
   const Bool okA = ProcGen::buildArea(a, 9, job, 32, 17, mats, 15, scratch, nullptr);
   t.join();
   ASSERT_TRUE(okA && okB);
   EXPECT_EQ(a.phys.parts.elms(), 1);
   EXPECT_EQ(b.phys.parts.elms(), 1);
   const auto sa = Saved(a);
   // Two failed or nearly empty saves would also be equal, so the size is checked first.
   EXPECT_GT(sa.size(), 1000u);
   EXPECT_EQ(sa, Saved(b));
   ASSERT_EQ(a.materialImage.w, b.materialImage.w);
   // Compares 17 rows of pitch bytes, which is the whole image at resolution 17.
   EXPECT_EQ(0, std::memcmp(a.materialImage.lockData, b.materialImage.lockData, size_t(a.materialImage.pitch) * 17));
}

} // namespace
} // namespace TG
