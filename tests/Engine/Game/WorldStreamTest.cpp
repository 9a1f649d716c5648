// A scripted world: a temporary world folder, data that logs its operations, two object classes
// (one keeps its state across a stash) and area files written by the area data's own writer.
#include <gtest/gtest.h>

#include "../Physics/ActorScene.h"
#include "Engine/TempFolder.h"
#include "File/Cache.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Game/Enum.h"
#include "Game/World.h"
#include "Graphics/Lighting/EnvState.h"
#include "Graphics/Pixel/ImageType.h"
#include "Memory/Mem.h"
#include "Misc/Log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace TG;
using namespace TG::Game;

namespace {

// Global because area data and objects are made inside the world and have no link back to the
// test. Tests clear it just before the step whose calls they compare.
std::vector<std::string> Ops;             // what data and objects were told, in order
// Makes TestObj::load fail before it reads anything. SetUp resets it, so a test that stops early
// cannot spoil the next.
Bool                     FailLoad = false;

// The order here is the order of the digits that Pauses returns.
Cache *const Held[] = {&EnvironmentCache, &ObjectCache, &MeshCache, &PhysBodyCache, &WaterMaterialCache, &Materials, &ImageAtlasCache, &ImageCache};

// Writes the removal pause counters one after another: 00000000 means no cache is held, 11111111
// that each of the eight is held exactly once.
std::string Pauses()
{
   std::string s;
   for(Cache *c : Held) s += std::to_string(c->removalPause.load());
   return s;
}

// Logs each call together with the area's key, and for loading and releasing also the pause
// counters at that moment, so a test can tell whether the call ran while the caches were held.
struct LoggingData : Area::Data {
   Bool save_ = false;
   using Area::Data::Data;
   // Data made ahead of its area, as the planted generation results are, has a null area and is
   // logged as 99,99.
   std::string at() const { return std::to_string(area ? area->key.x : 99) + "," + std::to_string(area ? area->key.y : 99); }
   void physicsReleasing() override { Ops.push_back("release " + at() + " pauses " + Pauses()); }
   void loaded()           override { Ops.push_back("loaded " + at() + " pauses " + Pauses()); }
   void deactivate()       override { Ops.push_back("deactivate " + at()); }
   void activate()         override { Ops.push_back("activate " + at()); }
   Bool needsSave()        override { return save_; }
};

Area::Data *MakeData(Area *a) { return new LoggingData(a); }

// An object whose saved state is its id, a value and a position. The value shows where an object
// came from: 1000 means it was created from an authored record, and another number that it was set
// or loaded.
struct TestObj : Obj {
   Vec  where{0, 0, 0};
   UInt value = 0;
   Bool failSave = false;
   Vec  pos() override { return where; }
   void activate() override { Ops.push_back("obj activate " + std::to_string(value)); }
   void deactivate() override { Ops.push_back("obj deactivate " + std::to_string(value)); }
   void onCreated() override { Ops.push_back("obj created " + std::to_string(value)); }
   void create(const Object &) override { value = 1000; }
   Bool save(File &f) override
   {
      // Some bytes are written before the failure is reported, so a caller that kept them would
      // misread the objects that follow.
      if(failSave) { f.putUInt(0xDEAD); return false; }
      f.put(guid.b, 16);
      f.putUInt(value);
      f.put(&where, sizeof(where));
      return true;
   }
   Bool load(File &f) override
   {
      if(FailLoad) return false;
      // Reads in the order save writes: 16 bytes of id, the value, then the position. Stopping at
      // the first failed read makes a short file a failure.
      return f.get(guid.b, 16) && f.getUIntInto(value).ok() && f.get(&where, sizeof(where));
   }
};
struct KeptObj  : TestObj {};               // saved with its area
// Refuses to be saved, so it is lost when it leaves the loaded part of the world.
struct FleetObj : TestObj { Bool canBeSaved() override { return false; } };

using KeptMap  = Map<UID, KeptObj,  CompareUID>;
using FleetMap = Map<UID, FleetObj, CompareUID>;

// Tests look objects up by calling this again, so equal bytes must give equal ids.
UID Id(Byte b) { UID u; u.b[0] = b; u.b[15] = 0x40; return u; }

Enum::Elm Element(CChar8 *name, const UID &id)
{
   Enum::Elm e{};
   // The copy stops one short of the array, and e starts out zeroed, so a long name is cut but
   // still terminated.
   std::strncpy(e.name, name, sizeof(e.name) - 1);
   e.id = id;
   return e;
}

// Sets up a world in a temporary folder with the two object classes registered. Tests drive it
// through update, objectPass or setAreaState and read the results from the area lists, the class
// maps and Ops.
struct WorldStream : testing::Test {
   Fixture::TempFolder tmp;
   KeptMap    kept {nullptr, nullptr, 64, MAP_CREATE_OR_NULL};
   FleetMap   fleet{nullptr, nullptr, 64, MAP_CREATE_OR_NULL};
   WorldManager w;
   File       scratch;

   void SetUp() override
   {
      Ops.clear();
      FailLoad = false;
      const Enum::Elm elms[] = {Element("OBJ_KEPT", Id(1)), Element("OBJ_FLEET", Id(2))};
      ObjType.create(u"ObjType", CMemPtr<Enum::Elm>(elms, 2));
      w.name   = "Test";
      w.folder = Str((tmp.path.string() + "/").c_str());
      w.dataFactory = MakeData;
      // The order matters: an object's classIndex is its place in this list, 0 for kept and 1 for
      // fleet.
      w.objClasses.add(ObjClass{&typeid(KeptObj), &kept});
      w.objClasses.add(ObjClass{&typeid(FleetObj), &fleet});
   }
   void TearDown() override
   {
      // The world is cleared first, while the class list, the object maps and ObjType that its
      // objects belong to still exist.
      w.del();
      w.objClasses.del();
      w.newObjs.del();
      w.extraCentres.del();
      scratch.del();
      ObjType.del();
      EnvDirtyAreas.clear();
      Ops.clear();
   }

   // Creates the area if it is missing, so merely asking for one adds an unloaded area to the
   // world. Use cells.find to check that an area does not exist.
   Area &area(Int x, Int y) { return *static_cast<Area *>(w.cells.get(x, y)->data); }

   // an area file written by the data's own writer
   void writeArea(const Vec2i &key, const std::vector<std::pair<UID, UShort>> &authored = {}, Byte authoredVoid = 0)
   {
      Area::Data data;
      data.authoredVoid = authoredVoid;
      for(const auto &[guid, flags] : authored)
      {
         Area::Data::ObjectRecord &r = data.objects.New();
         r.obj.embed = EMBED_NONE;
         // Id(1) is the element OBJ_KEPT from SetUp, so authored objects turn up in the kept map.
         r.obj.type  = Id(1);
         r.obj.flags = UShort(flags | OF_TYPE | OF_EMBED); // the type and embedding stored
         r.guid      = guid;
      }
      File f;
      // The data is written to memory first and reaches the disk only after save has succeeded. An
      // ASSERT that fails here leaves this helper but not the test that called it.
      f.writeMemBlocks(4096);
      ASSERT_TRUE(data.save(f));
      std::filesystem::create_directories(tmp.path / "Area");
      File out;
      ASSERT_TRUE(out.write(w.areaFileName(key)));
      // Saving leaves the position at the end, so without the rewind nothing would be copied.
      f.setPos(0);
      ASSERT_TRUE(f.copyTo(out));
      out.flush();
   }

   KeptObj &addKept(Area &a, Byte id, UInt value)
   {
      // The key is 100 + id, so addKept(a, 1, 77) makes Id(101), clear of the small ids that tests
      // use directly.
      KeptObj &o = *kept.get(Id(100 + id));
      o.guid = Id(100 + id); o.value = value; o.classIndex = 0;
      // One unit inside the area's lower corner, with areas 32 units wide: area (1, 1) gives (33,
      // 0, 33). An object pass therefore finds it where it belongs until a test moves it.
      o.where = {a.key.x * 32.0f + 1, 0, a.key.y * 32.0f + 1};
      o.setArea(&a);
      return o;
   }
};

// Counts repeats instead of stopping at the first match, so an area listed twice shows up as 2.
Int Count(const Memc<Area *> &list, const Area *a) { Int n = 0; for(Int i = 0; i < list.elms(); i++) n += list[i] == a; return n; }

// An area must be listed exactly once under its state and nowhere else: 1 is cached, 2 inactive, 3
// active, and 0 is in none of the lists. The comparison's true and false stand for the counts 1
// and 0.
void ExpectListed(WorldManager &w, const Area &a)
{
   EXPECT_EQ(Count(w.cachedAreas,   &a), a.state == 1) << a.state;
   EXPECT_EQ(Count(w.inactiveAreas, &a), a.state == 2) << a.state;
   EXPECT_EQ(Count(w.activeAreas,   &a), a.state == 3) << a.state;
}

} // namespace

TEST_F(WorldStream, targetsThatDoNotFitTheStateOrAFrozenWorldChangeNothing)
{
   w.mode = 2;
   // The unfrozen rows ask for the state the area already has, for state 1 from unloaded, or for
   // target 4, which loads, on an area that is already loaded. The frozen rows would be real
   // changes otherwise, such as 3 to 0.
   const struct { Int target, state; Bool frozen; } rows[] = {
      {2, 2, false}, {1, 0, false}, {1, 1, false}, {4, 1, false}, {4, 2, false}, {4, 3, false}, {3, 3, false}, {0, 0, false},
      {0, 3, true}, {1, 3, true}, {2, 3, true}, {3, 2, true}, {4, 0, true}, {3, 0, true},
   };
   for(const auto &r : rows)
   {
      Area &a = area(5, 5);
      // The state and its list entry are planted by hand, without data, so that each row starts in
      // its state without running a transition.
      a.state = r.state;
      if(r.state == 1) w.cachedAreas.add(&a);
      if(r.state == 2) w.inactiveAreas.add(&a);
      if(r.state == 3) w.activeAreas.add(&a);
      w.frozen = r.frozen;
      Ops.clear();
      w.setAreaState(a, r.target, scratch);
      EXPECT_EQ(a.state, r.state) << r.target << " on " << r.state;
      ExpectListed(w, a);
      EXPECT_TRUE(Ops.empty());
      w.frozen = 0;
      // The same area serves the next row, and the world's clean-up should not find a planted
      // state either.
      w.cachedAreas.clear(); w.inactiveAreas.clear(); w.activeAreas.clear();
      a.state = 0;
   }
}

TEST_F(WorldStream, everyTransitionMovesTheAreaBetweenTheRightListsAndTellsTheData)
{
   w.mode = 2;
   writeArea({3, 4});
   Area &a = area(3, 4);
   // The steps build on each other. Target 4 ends in state 1 and reads the data without telling
   // it; loaded is logged only when the area rises to 2 or 3. Falling from 3 to 1 logs a release
   // without a deactivate, and unloading from 2 logs nothing. The counters are zero because
   // setAreaState, called directly, does not hold the caches.
   const struct { Int target, state; std::vector<std::string> ops; } steps[] = {
      {4, 1, {}},
      {3, 3, {"loaded 3,4 pauses 00000000", "activate 3,4"}},
      {2, 2, {"deactivate 3,4"}},
      {3, 3, {"activate 3,4"}},
      {1, 1, {"release 3,4 pauses 00000000"}},
      {2, 2, {"loaded 3,4 pauses 00000000", "deactivate 3,4"}},
      {0, 0, {}},
      {2, 2, {"loaded 3,4 pauses 00000000", "deactivate 3,4"}},
      {1, 1, {"release 3,4 pauses 00000000"}},
      {0, 0, {}},
   };
   for(const auto &s : steps)
   {
      Ops.clear();
      w.setAreaState(a, s.target, scratch);
      EXPECT_EQ(a.state, s.state) << "target " << s.target;
      ExpectListed(w, a);
      EXPECT_EQ(Ops, s.ops) << "target " << s.target;
      // The file was written beforehand, so a loaded area has data. Without a file an area can
      // reach state 3 with none.
      EXPECT_EQ(a.data != nullptr, s.state != 0);
   }
}

TEST_F(WorldStream, modeZeroHoldsTheCachesOnlyWhileAreasArePendingAndFollowsTheCentre)
{
   writeArea({0, 0});
   w.update();
   EXPECT_EQ(area(0, 0).state, 3);
   // The squared distance is 36 + 36 = 72, beyond the far limit of 63.
   EXPECT_EQ(area(6, 6).state, 0);                     // inside R1, wanted at 0
   // the load ran inside the holds, each counter at exactly one
   bool sawLoad = false;
   // Searched for among the other entries, since this checks that the load took place within the
   // holds, not its place in the log.
   for(const std::string &op : Ops) if(op == "loaded 0,0 pauses 11111111") sawLoad = true;
   EXPECT_TRUE(sawLoad);
   // Each hold has to be given back when update returns, or the caches would stop removing what is
   // no longer used.
   EXPECT_EQ(Pauses(), "00000000");
   for(Int i = 0; i < w.activeAreas.elms(); i++) EXPECT_EQ(w.areaWantedState(w.activeAreas[i]->key), 3);
   w.update();
   EXPECT_EQ(w.pendingAreas, 0);

   // an extra centre dropped: (7, 0) only demoted, (9, 0) unloaded, through the lists, without holds
   writeArea({7, 0});
   writeArea({9, 0});
   // From this extra centre (7, 0) is 1 away and (9, 0) is 3 away, so both become active. From the
   // main centre their squared distances are 49 and 81.
   w.extraCentres.add({6, 0});
   w.update();
   EXPECT_EQ(area(7, 0).state, 3);
   EXPECT_EQ(area(9, 0).state, 3);
   w.update();
   // The next update must start with nothing pending, as pending areas are what make it hold the
   // caches.
   ASSERT_EQ(w.pendingAreas, 0);
   w.extraCentres.clear();
   Ops.clear();
   w.update();
   EXPECT_EQ(w.pendingAreas, 0);
   EXPECT_EQ(area(7, 0).state, 1);
   EXPECT_NE(area(7, 0).data, nullptr);
   EXPECT_EQ(area(9, 0).state, 0);
   EXPECT_EQ(area(9, 0).data, nullptr);
   // The complete log. (7, 0) keeps its data at 49, between the limits 48 and 63, and is released
   // with the counters at zero, while (9, 0) goes from active to unloaded without a call. The
   // other areas have no file and so no data that could log.
   EXPECT_EQ(Ops, (std::vector<std::string>{"release 7,0 pauses 00000000"}));
   for(Area *const a : {&area(0, 0), &area(7, 0), &area(9, 0)}) ExpectListed(w, *a);

   w.centre = {-9, 0};                                  // (0, 0) now at distance 81: unloaded
   w.update();
   EXPECT_EQ(area(0, 0).state, 0);
   EXPECT_EQ(area(0, 0).data, nullptr);
   EXPECT_EQ(area(-9, 0).state, 3);
   EXPECT_EQ(Pauses(), "00000000");
}

TEST_F(WorldStream, thePrefetchRingOnlyListsUnloadedAreasAndWakesTheLoader)
{
   // Atomic because the loader thread adds to it while the test polls it.
   std::atomic<Int> woken{0};
   struct Ctx { WorldManager *w; std::atomic<Int> *woken; } ctx{&w, &woken};
   // Stands in for the real loader: it waits briefly for the wake signal, counts a wake, and
   // returns true so that it runs again.
   ASSERT_TRUE(w.areaLoader.create([](Thread &t) {
      Ctx &c = *static_cast<Ctx *>(t.user);
      if(c.w->areaLoaderWake.wait(20)) c.woken->fetch_add(1);
      return true;
   }, &ctx));
   // an area in R2 but outside R1 at wanted state 1: created earlier by a visit, still unloaded
   Area &ring = area(7, 0);                             // 49 > middle (48), <= far (63)
   // If the limits changed and this area were wanted at another state, the checks below would no
   // longer be about the prefetch ring.
   ASSERT_EQ(w.areaWantedState(ring.key), 1);
   w.update();
   EXPECT_EQ(ring.state, 0);
   EXPECT_EQ(Count(w.prefetchAreas, &ring), 1);
   for(Int i = 0; i < w.prefetchAreas.elms(); i++)
   {
      EXPECT_EQ(w.prefetchAreas[i]->state, 0);
      EXPECT_EQ(w.areaWantedState(w.prefetchAreas[i]->key), 1);
   }
   // Gives the other thread up to 200 * 5 ms, about a second, and stops as soon as a wake is seen.
   for(Int i = 0; i < 200 && !woken.load(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
   EXPECT_GE(woken.load(), 1);
   // The thread uses ctx and woken, which are locals of this test, so it has to end before they
   // do.
   w.areaLoader.del();
}

TEST_F(WorldStream, modeOneOnlyActivatesExistingAreasAndModeTwoDoesNothing)
{
   w.mode = 1;
   // Asking for the area creates it, and that is what makes it one of the existing areas.
   Area &a = area(2, 2);
   w.update();
   EXPECT_EQ(a.state, 3);
   ExpectListed(w, a);
   // Uses find because the area helper would create the very area that must be missing.
   EXPECT_EQ(w.cells.find(0, 0), nullptr);              // no area created around a centre

   w.mode = 2;
   Area &b = area(0, 0);
   w.update();
   EXPECT_EQ(b.state, 0);
   EXPECT_EQ(a.state, 3);
}

TEST_F(WorldStream, anObjectWalkingIntoAnUnloadedAreaIsStashedAndComesBackWithItsState)
{
   w.mode = 2;
   Area &home = area(0, 0);
   w.setAreaState(home, 3, scratch);
   // Mode 2 does no streaming of its own, so the area next door stays unloaded until the test
   // changes it.
   KeptObj &o = addKept(home, 1, 77);
   FleetObj &f = *fleet.get(Id(9));
   // x = 40 lies in column 1, as 40 / 32 is 1.25, so this object enters the same unloaded area as
   // the other one.
   f.guid = Id(9); f.classIndex = 1; f.setArea(&home); f.where = {40, 0, 1};
   o.where = {33, 0, 2};                                // into (1, 0), unloaded
   w.objectPass();
   EXPECT_EQ(kept.elms(), 0);                           // destroyed
   EXPECT_EQ(fleet.elms(), 0);                          // could not be saved: simply gone
   EXPECT_EQ(home.objs.elms(), 0);
   Area &next = area(1, 0);
   EXPECT_GT(next.stash.size(), 4);

   // Raising the area's state is what makes its stashed objects again.
   w.setAreaState(next, 3, scratch);
   ASSERT_EQ(kept.elms(), 1);
   KeptObj &back = kept[0];
   // 77 shows that the object went through load; create would have set 1000.
   EXPECT_EQ(back.value, 77u);
   EXPECT_EQ(back.guid, Id(101));
   EXPECT_EQ(kept.key(0), Id(101));                     // re-keyed under its own id
   EXPECT_EQ(back.area, &next);
   // The stash is used up by the reload. If it stayed, the next load would bring the same object a
   // second time.
   EXPECT_EQ(next.stash.size(), 0);
   ASSERT_EQ(w.newObjs.elms(), 1);
   EXPECT_EQ(w.newObjs[0], &back);
}

TEST_F(WorldStream, changesSkipZeroAndCountEveryEntry)
{
   Area &a = area(0, 0), &b = area(1, 0);
   KeptObj &o = *kept.get(Id(3));
   // A fresh area starts at 1, so zero is free to mean that no count has been seen.
   EXPECT_EQ(a.changes, 1u);
   o.setArea(&a);
   EXPECT_EQ(a.changes, 2u);
   // The highest 64-bit value: adding one wraps to 0, which is skipped, so the count continues at
   // 1.
   b.changes = ~0ull;
   o.setArea(&b);
   EXPECT_EQ(b.changes, 1u);
   // Leaving counts as a change as well: 1 at the start, 2 after the object came, 3 after it went.
   EXPECT_EQ(a.changes, 3u);
   EXPECT_EQ(a.objs.elms(), 0);
   kept.removeElm(&o);                                  // leaves b's list
   EXPECT_EQ(b.objs.elms(), 0);
}

TEST_F(WorldStream, aFailingObjectInAStashLeavesTheOthersStashedAndRecreated)
{
   w.mode = 2;
   Area &a = area(0, 0);
   w.setAreaState(a, 3, scratch);
   addKept(a, 1, 11);
   addKept(a, 2, 22).failSave = true;
   addKept(a, 3, 33);
   // One failing object makes the result false, yet the others must still be stashed. The failing
   // one sits between them, so its leftover bytes would spoil the reading of the third if they
   // stayed in the stash.
   EXPECT_FALSE(w.stashObjects(a));
   w.setAreaState(a, 1, scratch);
   EXPECT_EQ(kept.elms(), 0);
   w.setAreaState(a, 3, scratch);
   ASSERT_EQ(kept.elms(), 2);
   std::vector<UInt> values{kept[0].value, kept[1].value};
   // Sorted because the order in which the objects come back is not part of the check.
   std::sort(values.begin(), values.end());
   EXPECT_EQ(values, (std::vector<UInt>{11, 33}));
}

TEST_F(WorldStream, authoredObjectsComeOnceExceptConstantOnesWhichComeEveryLoad)
{
   w.mode = 2;
   // Two records of the same type. The first is an ordinary object; the second carries both flags
   // that mark it as constant.
   writeArea({0, 0}, {{Id(50), 0}, {Id(51), UShort(OF_CONST | OF_CONST_SET)}});
   Area &a = area(0, 0);
   w.setAreaState(a, 2, scratch);
   ASSERT_EQ(kept.elms(), 2);
   EXPECT_EQ(kept.find(Id(50))->value, 1000u);
   EXPECT_EQ(kept.find(Id(51))->noStash, 1);
   kept.find(Id(50))->value = 5;                       // its state, carried by the stash
   // Unloading deletes the data and destroys the objects, but the area and its stash remain in the
   // world.
   w.setAreaState(a, 0, scratch);
   EXPECT_EQ(kept.elms(), 0);
   w.setAreaState(a, 2, scratch);
   // Still two: the record of Id(50) must not make a second object beside the stashed one.
   ASSERT_EQ(kept.elms(), 2);
   EXPECT_EQ(kept.find(Id(50))->value, 5u);            // from the stash, not the record
   EXPECT_EQ(kept.find(Id(51))->value, 1000u);         // made again from the record
}

TEST_F(WorldStream, createObjFailsCleanlyAndOnSuccessPlacesTheObject)
{
   Area &a = area(0, 0);
   File saved;
   saved.writeMemBlocks(256);
   const UID id = Id(42);
   // The same layout that TestObj::load reads: id, value, position.
   saved.put(id.b, 16); saved.putUInt(9); const Vec p{1, 2, 3}; saved.put(&p, sizeof(p));

   // Two classes are registered, so -1 and 2 are the indices just outside the valid range 0 to 1.
   EXPECT_FALSE(w.createObj(a, true, -1, saved));
   EXPECT_FALSE(w.createObj(a, true, 2, saved));
   EXPECT_EQ(kept.elms() + fleet.elms(), 0);

   FailLoad = true;
   // Back to the start, so that the failure comes from FailLoad and not from an exhausted file.
   saved.setPos(0);
   EXPECT_FALSE(w.createObj(a, true, 0, saved));
   // An object whose load failed must leave no trace in the class map, the list of new objects or
   // the area.
   EXPECT_EQ(kept.elms(), 0);
   EXPECT_EQ(w.newObjs.elms(), 0);
   EXPECT_EQ(a.objs.elms(), 0);

   FailLoad = false;
   saved.setPos(0);
   Ops.clear();
   ASSERT_TRUE(w.createObj(a, false, 0, saved));
   ASSERT_EQ(kept.elms(), 1);
   // The id is known only once the object has been read, so the map entry has to end up under the
   // loaded id.
   EXPECT_EQ(kept.key(0), id);
   EXPECT_EQ(kept[0].classIndex, 0);
   EXPECT_EQ(kept[0].area, &a);
   // The object hears that it was created before it is deactivated, and the 9 shows that its value
   // was loaded by then.
   EXPECT_EQ(Ops, (std::vector<std::string>{"obj created 9", "obj deactivate 9"}));
   EXPECT_EQ(w.newObjs.elms(), 1);
}

TEST_F(WorldStream, areaFilesAreSavedSafelyUnderTheirKey)
{
   w.mode = 2;
   Area &a = area(-1, 12);
   w.setAreaState(a, 3, scratch);                       // no file: empty data is made by nobody
   EXPECT_EQ(a.data, nullptr);
   // Planted by hand, as there was no file to load from; the area owns it from here and deletes it
   // when unloaded.
   a.data = new LoggingData(&a);
   static_cast<LoggingData *>(a.data)->save_ = true;
   w.setAreaState(a, 0, scratch);
   // The file name is the key's x and y, and the sign of a negative key is kept.
   const auto file = tmp.path / "Area" / "-1, 12";
   EXPECT_TRUE(std::filesystem::exists(file));
   // A finished save leaves no @new file beside the real one.
   EXPECT_FALSE(std::filesystem::exists(tmp.path / "Area" / "-1, 12@new"));
   EXPECT_EQ(a.data, nullptr);
   // and it reads back
   w.setAreaState(a, 4, scratch);
   EXPECT_NE(a.data, nullptr);

   // the environment was told of the area's square: centre and side in world units
   ASSERT_GT(EnvDirtyAreas.elms(), 0);
   const EnvDirtyArea &dirty = EnvDirtyAreas[EnvDirtyAreas.elms() - 1];
   // Areas are 32 units wide, so the centre of (-1, 12) is at x = -32 + 16 = -16 and z = 384 + 16
   // = 400.
   EXPECT_FLOAT_EQ(dirty.centreX, -32 + 16);
   EXPECT_FLOAT_EQ(dirty.centreZ, 12 * 32 + 16);
   EXPECT_FLOAT_EQ(dirty.size, 32);

   w.noSave = 1;                                        // no save at all
   // The file from the earlier save is removed, so finding one afterwards would prove a new write.
   std::filesystem::remove(file);
   static_cast<LoggingData *>(a.data)->save_ = true;
   w.setAreaState(a, 0, scratch);
   EXPECT_FALSE(std::filesystem::exists(file));
}

namespace {
std::vector<std::string> Logged;
// The hook is a plain function, so it can only collect into a global. Characters are narrowed one
// by one, which is enough for the ASCII messages checked here.
void Capture(const Str &line) { std::string s; for(Int i = 0; i < line.length(); i++) s += char(line[i]); Logged.push_back(s); }
}

TEST_F(WorldStream, aFailedSaveSaysWhichFileAndStillDeletesTheData)
{
   w.mode = 2;
   { std::ofstream blocker(tmp.path / "Area"); blocker << "x"; } // the folder cannot be made
   Area &a = area(4, 5);
   w.setAreaState(a, 3, scratch);
   a.data = new LoggingData(&a);
   static_cast<LoggingData *>(a.data)->save_ = true;
   Logged.clear();
   // The exchange returns the previous hook. It is put back before the checks, because a failing
   // ASSERT returns at once and would leave Capture installed for later tests.
   const LogHookFunc before = LogHook.exchange(Capture);
   const Str name = GetLogName();
   SetLogName("");
   w.setAreaState(a, 0, scratch);
   LogHook.store(before);
   SetLogName(name);
   EXPECT_EQ(a.data, nullptr);
   EXPECT_EQ(a.state, 0);
   ASSERT_EQ(Logged.size(), 1u);
   // A search from the end limited to position 0 can match only at the start, so this tests for a
   // prefix.
   EXPECT_EQ(Logged[0].rfind("Area data save failed: ", 0), 0u);
   EXPECT_NE(Logged[0].find("Area/4, 5"), std::string::npos);
}

TEST_F(WorldStream, generationAndDamagedFiles)
{
   w.mode = 2;
   w.procGen.procGenOn = 1;
   // authored-void data stays although empty
   writeArea({0, 0}, {}, 1);
   Area &a = area(0, 0);
   w.setAreaState(a, 4, scratch);
   EXPECT_NE(a.data, nullptr);

   // takePerUpdate 0: queued again, the state kept
   Area &b = area(1, 0);
   // The allowance for this pass is used up before it starts, so the area may not take a result
   // and has to wait.
   w.gen.takePerUpdate = 0;
   w.setAreaState(b, 3, scratch);
   EXPECT_EQ(b.state, 0);
   EXPECT_EQ(b.data, nullptr);
   EXPECT_EQ(w.gen.areaJobs.elms(), 1);     // queued for generation, with its entry
   w.gen.stop();                            // the job and its entry go, for the planted one below

   // a ready result planted in results is taken and counted
   Area::Data *const made = new LoggingData(nullptr);
   // Results are found by area key, and get makes the entry. The ready flag marks the data as
   // finished.
   w.gen.results.get({1, 0})->data  = made;
   w.gen.results.get({1, 0})->ready = 1;
   w.gen.takePerUpdate = 1;
   w.gen.cache.enabled = 1;
   w.setAreaState(b, 3, scratch);
   EXPECT_EQ(b.state, 3);
   // The pointer itself is handed over: the area now owns the planted data, and the result entry
   // is gone.
   EXPECT_EQ(b.data, made);
   EXPECT_EQ(made->area, &b);
   EXPECT_EQ(w.gen.results.elms(), 0);
   // Taking the result used up the allowance of 1.
   EXPECT_EQ(w.gen.takePerUpdate, 0);
   EXPECT_EQ(w.gen.builtCount, 1);
   // A built area is queued for writing to the cache only when the generator's flags include
   // PROCGEN_PATH.
   EXPECT_EQ(w.gen.toWrite.elms(), (w.gen.flags & PROCGEN_PATH) ? 1 : 0);
   w.gen.cache.enabled = 0;
   // The queue is emptied so that the planted area is not written out later.
   w.gen.toWrite.clear();

   // a truncated file: the line names it, what was read stays
   w.procGen.procGenOn = 0;
   writeArea({2, 0}, {{Id(60), 0}});
   const auto path = tmp.path / "Area" / "2, 0";
   // Cutting three bytes off the end leaves the beginning readable and makes the read fail part of
   // the way through.
   std::filesystem::resize_file(path, std::filesystem::file_size(path) - 3);
   Logged.clear();
   const LogHookFunc before = LogHook.exchange(Capture);
   const Str name = GetLogName();
   SetLogName("");
   Area &c = area(2, 0);
   w.setAreaState(c, 4, scratch);
   LogHook.store(before);
   SetLogName(name);
   EXPECT_NE(c.data, nullptr);
   bool saw = false;
   for(const std::string &l : Logged) if(l.find("Area data read failed: ") == 0 && l.find("2, 0") != std::string::npos) saw = true;
   EXPECT_TRUE(saw);
}

// Run twice: what the first run leaves is one-time state of the caches and the process; the second
// must leave nothing.
TEST_F(WorldStream, theWholeWorldIsFreedAtClear)
{
   writeArea({0, 0}, {{Id(70), 0}});
   const auto run = [&] {
      w.name   = "Test";
      // The previous run left the centre at (3, 3), so both runs must begin from the same place to
      // do the same work.
      w.centre = {0, 0};
      w.update();
      // Areas are 32 units wide and 100 / 32 is about 3.1, which gives column and row 3. This
      // makes the run cover an object that changes area as well as loading and unloading.
      addKept(area(1, 1), 5, 1).where = {100, 0, 100};  // walks into (3, 3) on the next pass
      w.centre = {3, 3};
      w.update();
      w.del();
      EXPECT_EQ(kept.elms(), 0);
      EXPECT_EQ(w.cells.root, nullptr);
      // These containers may keep their storage after the world is cleared, which would count as
      // live allocations, so they are freed with del instead of clear.
      for(Memc<Area *> *list : {&w.activeAreas, &w.inactiveAreas, &w.cachedAreas, &w.prefetchAreas}) list->del();
      w.newObjs.del();
      w.pathNodes.del();
      w.pathLinks.del();
      w.gen.toWrite.del();
      EnvDirtyAreas.del();
      kept.del();                                       // the class map's own storage
   };
   run();
   // Taken after the first run, so one-time allocations are already part of the count.
   const Int start = LiveAllocationsNow();
   run();
   EXPECT_EQ(LiveAllocationsNow(), start);
   w.name = "Test";                                     // so TearDown's clear has a world to close
}

namespace {

// A class of its own gives these tests their own suite name on top of the shared physics scene.
class WorldPhysics : public Fixture::ActorScene {};

} // namespace

TEST_F(WorldPhysics, aTileRelativeAreaGetsStaticActorsInGroup31AtItsCornerUntilDemoted)
{
   WorldManager w;
   w.name   = "Physics";
   w.mode   = 2;
   // Positions in the physics scene are relative to this origin. Area (2, 3) has its corner at
   // (64, 0, 96), so its actor belongs at (54, 0, 76).
   w.origin = {10, 0, 20};
   File scratch;
   Area &a = *static_cast<Area *>(w.cells.get(2, 3)->data);
   w.setAreaState(a, 4, scratch);                       // no file: the area is empty
   a.data = new Area::Data(&a);
   // Marks the shapes as relative to the area's corner, so the corner has to be added to the
   // actor's pose.
   a.data->tileRel = 1;
   PhysPart &part = a.data->phys.parts.New();
   part.type  = PHYS_SHAPE;
   part.shape.type  = SHAPE_BOX;
   part.shape.aabox = {Vec(-1, -1, -1), Vec(1, 1, 1)};
   part.density     = 1;
   PhysBody stone;                                      // the built-in scatter mode's type 0; type 1 has none
   PhysPart &p2 = stone.parts.New();
   p2.type = PHYS_SHAPE; p2.shape.type = SHAPE_BALL; p2.shape.ball = {Vec(0, 0, 0), 1}; p2.density = 1;
   // The world is given a pointer to a local body, so stone has to outlive the actors made from
   // it.
   w.scatterBody[0] = &stone;
   a.data->scatter.New() = {Vec(1, 5, 2), 2.0f, 0.0f, 0};
   // Type 1 has no body. Its place among the scatter actors must still exist, so that actor i
   // belongs to item i.
   a.data->scatter.New() = {Vec(3, 0, 3), 1.0f, 0.0f, 1};
   PhysBody crate;                                      // an embedded object's body, its matrix scaled 2 x 3 x 1 and moved
   PhysPart &p3 = crate.parts.New();
   p3.type = PHYS_SHAPE; p3.shape.type = SHAPE_BOX; p3.shape.aabox = {Vec(-1, -1, -1), Vec(1, 1, 1)}; p3.density = 1;
   Area::Data::Embedded &e = a.data->embedded.New();
   e.phys = &crate;                                     // not a cache reference: taken back before the data goes
   e.matrix.identity();
   e.matrix.x = Vec(2, 0, 0); e.matrix.y = Vec(0, 3, 0);
   e.matrix.pos = Vec(4, 1, 6);
   w.setAreaState(a, 3, scratch);
   ASSERT_TRUE(e.actor.actor);
   const Matrix em = e.actor.matrix();
   // 4 + 64 - 10 = 58, and 6 + 96 - 20 = 82 for z: the object's own position plus the area's
   // corner minus the origin.
   EXPECT_FLOAT_EQ(em.pos.x, 4 + 2 * 32.0f - 10);
   EXPECT_FLOAT_EQ(em.pos.y, 1);
   EXPECT_FLOAT_EQ(em.pos.z, 6 + 3 * 32.0f - 20);
   EXPECT_FLOAT_EQ(em.y.y, 1);                         // the pose is the turn alone: the scale is in the shape
   for(physx::PxShape *s : Shapes(e.actor))
   {
      physx::PxBoxGeometry box;
      ASSERT_TRUE(s->getBoxGeometry(box));
      // The box has half sides of 1, so after scaling they equal the matrix's scale factors 2, 3
      // and 1.
      EXPECT_FLOAT_EQ(box.halfExtents.x, 2);
      EXPECT_FLOAT_EQ(box.halfExtents.y, 3);
      EXPECT_FLOAT_EQ(box.halfExtents.z, 1);
      EXPECT_EQ(s->getSimulationFilterData().word0, 31u);
   }
   ASSERT_EQ(a.data->scatterActors.elms(), 2);
   ASSERT_TRUE(a.data->scatterActors[0].actor);
   EXPECT_EQ(a.data->scatterActors[1].actor, nullptr);
   const Matrix sm = a.data->scatterActors[0].matrix();
   // 1 + 64 - 10 = 55, and 2 + 96 - 20 = 78 for z.
   EXPECT_FLOAT_EQ(sm.pos.x, 1 + 2 * 32.0f - 10);
   EXPECT_FLOAT_EQ(sm.pos.y, 5);
   EXPECT_FLOAT_EQ(sm.pos.z, 2 + 3 * 32.0f - 20);
   for(physx::PxShape *s : Shapes(a.data->scatterActors[0]))
   {
      physx::PxSphereGeometry ball;
      ASSERT_TRUE(s->getSphereGeometry(ball));
      EXPECT_FLOAT_EQ(ball.radius, 2);                  // the item's uniform scale
      EXPECT_EQ(s->getSimulationFilterData().word0, 31u);
   }
   ASSERT_TRUE(a.data->physActor.actor);
   // No dynamic part means that the area's actor is static.
   EXPECT_EQ(a.data->physActor.dynamic, nullptr);
   const Matrix m = a.data->physActor.matrix();
   EXPECT_FLOAT_EQ(m.pos.x, 2 * 32.0f - 10);
   EXPECT_FLOAT_EQ(m.pos.y, 0);
   EXPECT_FLOAT_EQ(m.pos.z, 3 * 32.0f - 20);
   for(physx::PxShape *s : Shapes(a.data->physActor)) EXPECT_EQ(s->getSimulationFilterData().word0, 31u);

   w.setAreaState(a, 1, scratch);                       // demoted: the actor released, the data kept
   ASSERT_NE(a.data, nullptr);
   EXPECT_EQ(a.data->physActor.actor, nullptr);
   EXPECT_EQ(a.data->scatterActors.elms(), 0);
   EXPECT_EQ(a.data->embedded[0].actor.actor, nullptr);
   a.data->embedded[0].phys = nullptr;
   // stone and crate are declared after w and are therefore destroyed before it, so the world is
   // cleared here while they still exist.
   w.del();
}

TEST_F(WorldStream, onePassTakesAtMostEightGeneratedAreas)
{
   w.procGen.procGenOn = 1;
   w.gen.flags = 0;                         // what the pass generates around them stays cheap
   std::vector<Vec2i> keys;
   // The 3 x 3 block around the centre: i = 0 gives (-1, -1) and i = 8 gives (1, 1). The largest
   // squared distance is 2, so the pass wants all nine active.
   for(Int i = 0; i < 9; i++) keys.push_back({i % 3 - 1, i / 3 - 1});
   Area::Data *gone = new LoggingData(nullptr);       // ready, but wanted at 0: dropped by the pass
   // Far outside the limit: 40 * 40 twice is 3200, against 63.
   w.gen.results.get({40, 40})->data  = gone;
   w.gen.results.get({40, 40})->ready = 1;
   for(const Vec2i &k : keys)
   {
      w.gen.results.get(k)->data  = new LoggingData(nullptr);
      w.gen.results.get(k)->ready = 1;
   }
   const auto withData = [&] { Int n = 0; for(const Vec2i &k : keys) n += area(k.x, k.y).data != nullptr; return n; };
   // the areas around them are queued for generation too: only the planted entries are counted
   const auto planted = [&] { Int n = 0; for(const Vec2i &k : keys) n += w.gen.results.find(k) != nullptr; return n; };
   w.update();
   // Nine results are ready and one pass takes eight, so exactly one planted entry has to wait for
   // the next update.
   EXPECT_EQ(withData(), 8);
   EXPECT_EQ(planted(), 1);
   // Dropped in the same pass although the limit was reached, so unwanted results do not use up a
   // place.
   EXPECT_EQ(w.gen.results.find({40, 40}), nullptr);
   w.update();
   EXPECT_EQ(withData(), 9);
   EXPECT_EQ(planted(), 0);
   for(const Vec2i &k : keys) EXPECT_EQ(area(k.x, k.y).state, 3);
}

TEST_F(WorldStream, inModeOneAnObjectBringsTheAreaItEntersToLifeAtOnce)
{
   w.mode = 1;
   Area &home = area(0, 0);
   w.setAreaState(home, 3, scratch);
   KeptObj &o = addKept(home, 1, 5);
   o.where = {40, 0, 1};                                // into (1, 0), unloaded
   Ops.clear();
   w.objectPass();
   Area &next = area(1, 0);
   EXPECT_EQ(next.state, 3);
   ExpectListed(w, next);
   ASSERT_EQ(kept.elms(), 1);
   // The object itself moved over: the reference o is still valid, whereas in mode 2 the object
   // would have been destroyed and stashed.
   EXPECT_EQ(o.area, &next);
   EXPECT_EQ(next.objs.elms(), 1);
   EXPECT_EQ(home.objs.elms(), 0);
   EXPECT_TRUE(Ops.empty());                            // same state on both sides: no activation call
   EXPECT_EQ(next.stash.size(), 0);
}
