/*
 * Drives WorldManager through its grid of areas, its image cache, its state and range rules, and
 * its closing. A typical case makes a local manager, places areas in chosen states with AreaAt,
 * has setAreaRange turn them into rectangles and a lookup table, and then checks what can be found
 * or what is left. Two cases use the global World instead; the one that fills it must close it
 * again, because the start-value case expects it untouched. Closing depends on a non-empty name,
 * which is why names are set just before del. Allocation counts around a scope show that nothing
 * stays behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "Game/World.h"
#include "Graphics/Lighting/EnvState.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Display/Display.h"
#include "Memory/Mem.h"
#include "Misc/Time.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace TG;
using namespace TG::Game;

namespace {

// Data that counts the display's shader resets it was told of while the world lock was held.
struct CountingData : Area::Data {
   // Borrowed from the test case, which owns the counter and must keep it alive as long as a reset
   // can still reach this data.
   Int *resets;
   explicit CountingData(Int *r) : resets(r) {}
   // The lock checked is the global World's, whichever manager holds the area. A reset delivered
   // without it leaves the count short, so one number proves both the call and the locking.
   void shadersReset() override { if(World.worldLock.owned()) ++*resets; }
};

// The grid creates the area on the first get, so this both makes and fetches it. State and list
// are set by hand, with no loading involved; state 0 belongs to no list. Call it once per cell for
// a listed state, since it does not check whether the area is already listed.
Area &AreaAt(WorldManager &w, Int x, Int y, Int state)
{
   Area &a = *static_cast<Area *>(w.cells.get(x, y)->data);
   a.state = state;
   if(state == 1) w.cachedAreas.add(&a);
   if(state == 2) w.inactiveAreas.add(&a);
   if(state == 3) w.activeAreas.add(&a);
   return a;
}

// Both corners are inclusive: 3 to 17 is 15 cells wide, and a maximum below the minimum means an
// empty rectangle.
void ExpectRect(const Recti &r, Int x0, Int y0, Int x1, Int y1)
{
   EXPECT_EQ(r.min.x, x0); EXPECT_EQ(r.min.y, y0); EXPECT_EQ(r.max.x, x1); EXPECT_EQ(r.max.y, y1);
}

} // namespace

TEST(World, startsWithTheRadiusAndLimitsOfTheDefaultAreaSize)
{
   EXPECT_EQ(World.radius, 5);
   EXPECT_EQ(World.nearDist2, 30);
   EXPECT_EQ(World.middleDist2, 48);
   EXPECT_EQ(World.farDist2, 63);
   EXPECT_EQ(World.mode, 0);
   EXPECT_FALSE(World.name.is());
   EXPECT_EQ(World.cells.root, nullptr);
   EXPECT_EQ(World.pathGrid.width, 128);
   // The path grid is stored row by row: index 129 in a grid 128 wide is 1 * 128 + 1, hence x 1
   // and y 1.
   EXPECT_EQ(World.pathGrid.cells[129].x, 1);
   EXPECT_EQ(World.pathGrid.cells[129].y, 1);
   EXPECT_EQ(World.procGen.areaSize, 32.0f);
   EXPECT_EQ(World.procGen.heightmapRes, 65);
   EXPECT_EQ(World.procGen.pathCells, 32);
   EXPECT_EQ(World.procGen.scatter[12][15].f2, 0.2f);
   EXPECT_EQ(World.procGen.pairs[12].value, 0.5f);
}

TEST(World, gridMakesEachAreaUnloadedWithAnEmptyStash)
{
   // Taken before the manager exists and compared after its scope has ended, so what the
   // destructor releases is counted too.
   const Int before = LiveAllocationsNow();
   {
      WorldManager w;
      const Area &a = *static_cast<const Area *>(w.cells.get(-4, 9)->data);
      EXPECT_EQ(a.key.x, -4);
      EXPECT_EQ(a.key.y, 9);
      EXPECT_EQ(a.world, &w);
      EXPECT_EQ(a.loadedOnce, 0);
      EXPECT_EQ(a.state, 0);
      EXPECT_EQ(a.changes, 1u);
      EXPECT_EQ(a.data, nullptr);
      EXPECT_EQ(a.stash.kind(), FILE_MEMB);
      EXPECT_EQ(a.stash.size(), 0);
      w.cells.get(5, 5);
      // The name makes this an open world. With an empty name del would return at once and leave
      // the two areas in place.
      w.name = "Test";
      w.del();                             // both areas deleted through the grid
   }
   EXPECT_EQ(LiveAllocationsNow(), before);
}

TEST(World, areaImagesLoadUnderTheImageFolderByTheirKey)
{
   Fixture::TempFolder folder;
   {
      // The inner block ends the lives of the file and the picture before the cache opens the same
      // path.
      Image picture;
      ASSERT_TRUE(picture.createMemory(2, 2, IMAGE_R8G8B8A8));
      File f;
      // The file name is the key as "x, y", without an extension.
      ASSERT_TRUE(f.write(Str((folder / "3, -4").c_str())));
      ASSERT_TRUE(picture.save(f));
   }
   WorldManager w;
   EXPECT_EQ(w.images.get({3, -4})->memSize(), 0u); // no folder: nothing is read
   // A miss is stored as an entry too, as the final count of 2 shows. The empty image for this key
   // has to go before the folder can make a difference.
   w.images.del();
   w.imageFolder = folder.path.string().c_str();
   EXPECT_GT(w.images.get({3, -4})->memSize(), 0u);
   EXPECT_EQ(w.images.get({-4, 3})->memSize(), 0u); // no such file: an empty image
   EXPECT_EQ(w.images.elms(), 2);
}

TEST(World, wantedStateFollowsTheNearestCentreAndTheMode)
{
   WorldManager w;
   // The state comes from the squared distance to the centre at (0, 0), against the limits 30, 48
   // and 63. (3, 4) gives 25 and is wanted at 3, (4, 4) gives 32 and gets 2, (5, 5) gives 50 and
   // gets 1, and (8, 0) gives 64, just past the last limit, and gets 0.
   const struct { Int x, y, state; } cases[] = {
      {5, 0, 3}, {0, -5, 3}, {6, 0, 2}, {7, 0, 1}, {8, 0, 0}, {5, 5, 1}, {4, 4, 2}, {3, 4, 3}, {0, 0, 3},
   };
   for(const auto &c : cases) EXPECT_EQ(w.areaWantedState({c.x, c.y}), c.state) << c.x << ", " << c.y;
   w.extraCentres.add({10, 0});            // nearer to (8, 0), farther from (0, 0)
   EXPECT_EQ(w.areaWantedState({8, 0}), 3);
   EXPECT_EQ(w.areaWantedState({0, 0}), 3);
   // 64 from the main centre and 324 from the extra one: both are beyond 63.
   EXPECT_EQ(w.areaWantedState({-8, 0}), 0);
   // The other modes ignore distance: mode 1 wants the highest state even far away, mode 2 wants
   // none even at the centre.
   w.mode = 1;
   EXPECT_EQ(w.areaWantedState({1000, -1000}), 3);
   w.mode = 2;
   EXPECT_EQ(w.areaWantedState({0, 0}), 0);
}

TEST(World, generationFlagsComeFromTheEnvironmentOncePerProcess)
{
   // The flags are read at start-up, so each case runs in a fresh process of this test program.
   const std::string style = GTEST_FLAG_GET(death_test_style);
   // The values are copied because later setenv calls may invalidate what getenv returned. An
   // empty optional keeps "not set" apart from "set to nothing".
   std::vector<std::pair<const char *, std::optional<std::string>>> saved;
   for(const char *name : {"TG_PROCGEN_COLLISION_ONLY", "TG_PROCGEN_PATH", "TG_PROCGEN_WATER"})
      saved.push_back({name, std::getenv(name) ? std::optional<std::string>(std::getenv(name)) : std::nullopt});
   // This style starts the program anew for each death test, so start-up code sees the variables
   // set below. A plain fork would inherit flags already computed in the parent.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // The path switch clears bit 4 of 15, leaving 11. The collision switch leaves 6, whether the
   // water variable is "0" or not set at all.
   const struct { const char *collision, *path, *water; Int flags; } cases[] = {
      {nullptr, nullptr, nullptr, 15},
      {"1",     nullptr, "0",     6},
      {nullptr, "0",     nullptr, 11},
      {"abc",   nullptr, nullptr, 15},       // no number: 0, so nothing changes
      {nullptr, "abc",   nullptr, 11},       // no number: 0, the path bit goes
      {"0.6",   nullptr, nullptr, 6},        // rounded half away from zero: 1
      {"0.4",   nullptr, nullptr, 15},
   };
   for(const auto &c : cases)
   {
      // A null value removes the variable, so nothing carries over from the previous case.
      const auto set = [](const char *name, const char *value) { if(value) setenv(name, value, 1); else unsetenv(name); };
      set("TG_PROCGEN_COLLISION_ONLY", c.collision);
      set("TG_PROCGEN_PATH", c.path);
      set("TG_PROCGEN_WATER", c.water);
      // The exit code carries the flags out of the child. It is 100, which no case expects, when a
      // fresh reading differs from the value stored at start-up.
      EXPECT_EXIT(std::exit(WorldManager::ProcGenFlagsFromEnvironment() == World.gen.flags ? World.gen.flags : 100),
                  testing::ExitedWithCode(c.flags), "")
         << (c.collision ? c.collision : "-") << " " << (c.path ? c.path : "-") << " " << (c.water ? c.water : "-");
   }
   for(const auto &[name, value] : saved) if(value) setenv(name, value->c_str(), 1); else unsetenv(name);
   GTEST_FLAG_SET(death_test_style, style);
}

TEST(World, areaRangeByModeSetsTheGridTable)
{
   WorldManager w;
   w.centre = {10, -20};
   w.setAreaRange();
   // Radius 5 around (10, -20) gives 5 to 15 and -25 to -15. The kept rectangle reaches two cells
   // further on each side, and the table covers that one.
   ExpectRect(w.activeRect, 5, -25, 15, -15);
   ExpectRect(w.keepRect, 3, -27, 17, -13);
   EXPECT_EQ(w.cells.minX, 3); EXPECT_EQ(w.cells.maxY, -13);
   EXPECT_EQ(w.cells.tableWidth, 15);
   EXPECT_EQ(w.cells.table.elms(), 15 * 15);

   // the same rectangle again: the very same array
   Area &inside = AreaAt(w, 4, -26, 0);
   const _Cell *const *const before = w.cells.table.data();
   EXPECT_EQ(w.cells.tableSlot(4, -26)->data, &inside); // registered as it was made
   w.setAreaRange();
   EXPECT_EQ(w.cells.table.data(), before);

   w.mode = 1;                             // the grid's bounds
   AreaAt(w, -3, 40, 0);
   w.setAreaRange();
   // Spans the two existing areas, (4, -26) and (-3, 40). Both are at state 0, so in this mode
   // mere presence in the grid counts.
   ExpectRect(w.keepRect, -3, -26, 4, 40);
   ExpectRect(w.activeRect, -3, -26, 4, 40);
   EXPECT_EQ(w.cells.tableSlot(4, -26)->data, &inside); // refilled from the tree

   w.mode = 2;                             // the bounds of the areas by state
   AreaAt(w, 1, 1, 3);
   AreaAt(w, 2, 5, 1);
   AreaAt(w, 0, 3, 2);
   w.setAreaRange();
   // Only the area at state 3 shapes the active rectangle, while the kept one spans states 1 to 3.
   // The two older areas at state 0 widen neither.
   ExpectRect(w.activeRect, 1, 1, 1, 1);
   ExpectRect(w.keepRect, 0, 1, 2, 5);

   WorldManager empty;
   empty.mode = 1;
   empty.setAreaRange();
   ExpectRect(empty.keepRect, 0, 0, 0, 0);
   empty.mode = 2;                         // no area: crossed rectangles, the empty table
   empty.setAreaRange();
   ExpectRect(empty.keepRect, 0, 0, -1, -1);
   EXPECT_EQ(empty.cells.minX, 0); EXPECT_EQ(empty.cells.maxX, -1);
   EXPECT_EQ(empty.cells.table.elms(), 0);
}

TEST(WorldDeathTest, keptRectangleOf16384AreasEndsTheProgram)
{
   {
      WorldManager w;
      w.mode = 2;
      AreaAt(w, 0, 0, 1);
      AreaAt(w, 16383, 0, 1);
      w.setAreaRange();
      EXPECT_EQ(w.keepRect.max.x, 16383);
      EXPECT_EQ(w.cells.table.elms(), 16384);
   }
   // Two areas are enough, because the check concerns the rectangle they span. The message reports
   // maximum minus minimum: 16382 - -2 = 16384 and 9 - 7 = 2, with the product 32768.
   EXPECT_EXIT(
      {
         WorldManager w;
         w.mode = 2;
         AreaAt(w, -2, 7, 1);
         AreaAt(w, 16382, 9, 2);
         w.setAreaRange();
      },
      testing::ExitedWithCode(255),
      testing::HasSubstr("Loaded 'Game.Area' coverage exceeds allowed memory limits!\nLoaded Area coordinates:\n"
                         "Min: -2, 7, Max: 16382, 9\nWidth: 16384, Height: 2\nTotal Areas: 32768"));
}

TEST(World, activeAreaDataOnlyInsideTheActiveRectangleAtStateThree)
{
   WorldManager w;
   Int resets = 0;
   // One area meets both conditions. The next is inside the rectangle at state 2, and the last has
   // state 3 but lies outside at x = 9.
   Area &active = AreaAt(w, 2, 2, 3);
   active.data = new CountingData(&resets);
   Area &inactive = AreaAt(w, 3, 2, 2);
   inactive.data = new CountingData(&resets);
   Area &outside = AreaAt(w, 9, 0, 3);
   outside.data = new CountingData(&resets);
   w.setAreaRange();                       // active -5..5
   EXPECT_EQ(w.activeAreaData({2, 2}), active.data);
   EXPECT_EQ(w.activeAreaData({3, 2}), nullptr);
   EXPECT_EQ(w.activeAreaData({9, 0}), nullptr);
   EXPECT_EQ(w.activeAreaData({1, 1}), nullptr); // no area there
   // A crossed rectangle empties the table but leaves activeRect alone, so the lookup has to go
   // through the tree.
   w.cells.resizeTable({{0, 0}, {-1, -1}}); // found through the tree as well
   EXPECT_EQ(w.activeAreaData({2, 2}), active.data);
}

TEST(World, clearWithoutAnOpenWorldDoesNothing)
{
   WorldManager w;
   w.centre  = {3, 4};
   w.started = 1;
   AreaAt(w, 1, 1, 3);
   // Time is shared by the whole process. Its value is saved, zeroed so that a write by del would
   // show, and put back at the end.
   const Byte skip = Time.skip;
   Time.skip = 0;
   w.del();
   EXPECT_EQ(Time.skip, 0);
   EXPECT_EQ(w.centre.x, 3);
   EXPECT_EQ(w.started, 1);
   EXPECT_EQ(w.activeAreas.elms(), 1);
   EXPECT_NE(w.cells.root, nullptr);
   Time.skip = skip;
}

TEST(World, clearEmptiesTheOpenWorldBackToTheConstructedState)
{
   // Emptied before the baseline is taken, so that storage left by earlier cases is not released
   // within the measured stretch.
   EnvDirtyAreas.del();                    // the environment's list, which unloading now adds to
   const Int before = LiveAllocationsNow();
   {
      WorldManager w;
      w.name = "Test";
      w.folder = "Worlds/Test";
      w.imageFolder = "Img";
      w.areasPerImage = 4;
      w.centre = {2, 2};
      w.started = 1;
      w.procGen.areaSize = 64;
      w.procGen.procGenOn = 1;
      Int resets = 0;
      // States 1, 2 and 3 put one area with data into each list. The matching allocation count at
      // the end shows that closing frees this data as well.
      for(Int i = 0; i < 3; i++) AreaAt(w, i, 0, i + 1).data = new CountingData(&resets);
      AreaAt(w, -7, 30, 0);
      w.setAreaRange();
      // Added by hand so that the fourth list also has something to lose.
      w.prefetchAreas.add(static_cast<Area *>(w.cells.find(-7, 30)->data));
      const Byte skip = Time.skip;
      Time.skip = 0;
      w.del();
      EXPECT_EQ(Time.skip, 1);
      Time.skip = skip;
      EXPECT_FALSE(w.name.is());
      EXPECT_FALSE(w.folder.is());
      EXPECT_FALSE(w.imageFolder.is());
      EXPECT_EQ(w.areasPerImage, 1);
      EXPECT_EQ(w.centre.x, 0);
      EXPECT_EQ(w.started, 0);
      EXPECT_EQ(w.procGen.areaSize, 32.0f);
      EXPECT_EQ(w.procGen.procGenOn, 0);
      EXPECT_EQ(w.cells.root, nullptr);
      EXPECT_EQ(w.cells.table.elms(), 0);
      ExpectRect(w.activeRect, 0, 0, -1, -1);
      ExpectRect(w.keepRect, 0, 0, -1, -1);
      EXPECT_EQ(w.activeAreas.elms() + w.inactiveAreas.elms() + w.cachedAreas.elms() + w.prefetchAreas.elms(), 0);
      EXPECT_EQ(resets, 0);
      w.del();                             // closed now: nothing more
      // Three and not four: the area at (-7, 30) was at state 0 and had nothing to unload. The
      // second del added nothing either.
      EXPECT_EQ(EnvDirtyAreas.elms(), 3);  // each unloaded area told the environment of its square
      EnvDirtyAreas.del();
   }
   EXPECT_EQ(LiveAllocationsNow(), before);
}

TEST(World, displayShaderResetReachesTheDataOfEveryListedArea)
{
   ASSERT_EQ(D.shaderHook != nullptr, true);
   Int resets = 0;
   for(Int state = 0; state <= 3; state++) AreaAt(World, state, 0, state).data = new CountingData(&resets);
   // Listed as active but without data, so the hook has to skip a null pointer.
   Area &noData = AreaAt(World, 9, 9, 3);
   EXPECT_EQ(noData.data, nullptr);
   D.shaderHook();
   EXPECT_EQ(resets, 3);                   // the unloaded area is in no list
   EXPECT_FALSE(World.worldLock.owned());
   World.worldLock.lock();
   D.shaderHook();                         // the lock is re-entrant on its thread
   World.worldLock.unlock();
   EXPECT_EQ(resets, 6);

   World.name = "Test";                    // put the world back as it started
   const Byte skip = Time.skip;
   // The data points at this case's local counter, so the areas must be gone before the case
   // returns. The name set above is what lets del act.
   World.del();
   Time.skip = skip;
   EXPECT_EQ(World.cells.root, nullptr);
   D.shaderHook();
   EXPECT_EQ(resets, 6);
}
