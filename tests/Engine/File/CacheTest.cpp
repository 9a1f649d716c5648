/*
 * Tests the resource cache with a fake resource whose loads, constructions and destructions are
 * counted, so that each test can prove when an element was made, shared or destroyed. Loads
 * succeed just for the names a test lists, which makes missing files and files that appear later
 * easy to play. The simple tests use one cache on one thread; others make threads meet inside
 * loads, releases and locks. Tests of unlocked loads change a setting of the process, so they run
 * in a child that reports by its exit code and a line on stderr.
 */
#include <gtest/gtest.h>

#include "File/Caches.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Shader/ShaderFile.h"
#include "File/DataPath.h"
#include "Graphics/Display/Display.h"
#include "Misc/Str.h"

#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace TG;

namespace {

// A null text counts as empty here, because a std::u16string cannot be built from a null pointer.
std::u16string Text(const Str &s) { return s.data() ? std::u16string(s.data()) : u""; }
std::u16string Text(CChar *t) { return t ? std::u16string(t) : u""; }

// The fake resource: loads succeed for the names in Present, every load and destruction is counted,
// and an element may hold a reference into another cache that its destructor releases.
std::mutex               LoadsLock;
// The names in the order they were tried, failed loads included. An unchanged list proves that an
// answer came from the cache.
std::vector<std::u16string> Loads;
// Matched exactly, upper and lower case included, so any tolerance about spelling has to come from
// the cache. Tests fill it without the lock, at a time when no load is running.
std::set<std::u16string> Present;
std::atomic<Int>         Constructed{0}, Destroyed{0};

// A counted reference held in ref is given back to the other cache by the destructor, so
// destroying one element can destroy another. With other left null, the destructor only counts.
struct Fake {
   Fake() { Constructed++; }
  ~Fake()
   {
      Destroyed++;
      if(!other) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1)); // widens the window in which the two releases meet
      other->decRef(ref);
   }
   Cache *other = nullptr;
   Ptr    ref   = nullptr;
   Int    value = 0;
};

// Sets value before deciding on success, so a 7 means that a load was tried and a 0 that the
// element was only constructed.
Bool LoadFake(Ptr elm, const Str &name)
{
   std::lock_guard<std::mutex> guard(LoadsLock);
   Loads.push_back(Text(name));
   static_cast<Fake *>(elm)->value = 7;
   return Present.count(Text(name)) > 0;
}

// Starts each test with empty records and a cache that knows how to make a Fake. The data path is
// shared by all caches, so it is reset afterwards.
struct CacheTest : testing::Test {
   void SetUp() override
   {
      Loads.clear();
      Present.clear();
      Constructed = 0;
      Destroyed   = 0;
      cache.setType<Fake>(LoadFake);
   }
   void TearDown() override { SetDataPath(Str()); }

   // Like flags, reads the header that belongs to an element; the tests ask only while the element
   // still exists.
   Int refs (Ptr elm) { return cache.header(elm).refs; }
   Int flags(Ptr elm) { return cache.header(elm).flags; }

   Cache cache{"Test"};
};

} // namespace

TEST(Caches, everyResourceTypeHasItsNamedCache)
{
   const struct { Cache *cache; CChar8 *name; } cases[] = {
      {&EnumCache, "Enum"}, {&ObjectCache, "Object"}, {&TextStyleCache, "Text Style"}, {&FontCache, "Font"},
      {&ImageCache, "Image"}, {&EnvironmentCache, "Environment"}, {&MeshCache, "Mesh"}, {&PhysBodyCache, "PhysBody"},
      {&WaterMaterialCache, "Water Material"}, {&Materials, "Material"}, {&GuiSkinCache, "Gui Skin"},
      {&PanelCache, "Panel"}, {&PanelImageCache, "Panel Image"}, {&ImageAtlasCache, "ImageAtlas"},
      {&AnimationCache, "Animation"}, {&ShaderFileCache, "Shader"}, {&SkeletonCache, "Skeleton"},
      {&PhysicsMaterialCache, "Physics Material"}, {&ParticlesCache, "Particles"}, {&ClothMeshCache, "Cloth Mesh"},
      {&WaypointCache, "Waypoint"},
   };
   for(const auto &c : cases) EXPECT_STREQ(c.cache->cacheName(), c.name);
   // a cache without its type yet: nothing loads, update and del have nothing to do
   EXPECT_EQ(ImageCache.get(u"Img/a.img"), nullptr);
   // Until a type is set, a cache can neither construct nor load; these calls have to be harmless
   // no-ops.
   ImageCache.update();
   ImageCache.del();
   ImageCache.lockMain();
   EXPECT_EQ(ImageCache.elms(), 0);
   ImageCache.unlockMain();
}

TEST_F(CacheTest, countedGetsShareOneElementUntilTheLastRelease)
{
   Present = {u"a.img"};
   Ptr const a = cache.get(u"a.img");
   ASSERT_NE(a, nullptr);
   // Another spelling finds the element already there. LoadFake would have refused "A.IMG", and
   // the single load counted below confirms that it was not asked.
   EXPECT_EQ(cache.get(u"A.IMG"), a);
   EXPECT_EQ(refs(a), 2);
   EXPECT_EQ(static_cast<Fake *>(a)->value, 7);
   EXPECT_TRUE(cache.contains(a));
   EXPECT_EQ(Loads.size(), 1u);

   cache.incDecRef(a, a); // re-assigning the held name never lets the count touch 0
   EXPECT_EQ(refs(a), 2);
   cache.decRef(a);
   EXPECT_EQ(Destroyed, 0);
   cache.decRef(a);
   EXPECT_EQ(Destroyed, 1);
   EXPECT_EQ(Constructed, 1);
   // From here on, the pointer is only an address to look up. contains, name and decRef must
   // answer for it without reading the destroyed element.
   EXPECT_FALSE(cache.contains(a));
   EXPECT_EQ(Text(cache.name(a)), u"");
   cache.decRef(a); // no longer an element: nothing happens
   EXPECT_EQ(Destroyed, 1);
}

TEST_F(CacheTest, uncountedGetKeepsTheElementUntilDel)
{
   Present = {u"kept"};
   // The false asks for no reference: the count stays 0 and CACHE_KEPT is what holds the element
   // instead.
   Ptr const k = cache.get(u"kept", nullptr, false);
   ASSERT_NE(k, nullptr);
   EXPECT_TRUE(flags(k) & CACHE_KEPT);
   EXPECT_EQ(refs(k), 0);
   EXPECT_EQ(cache.get(u"kept"), k);
   // Takes the count from 1 back to 0. For an ordinary element this would be the end; the kept one
   // stays through the update as well and goes only with del.
   cache.decRef(k);
   EXPECT_TRUE(cache.contains(k));
   cache.update();
   EXPECT_EQ(Destroyed, 0);
   cache.del();
   EXPECT_EQ(Destroyed, 1);
   EXPECT_FALSE(cache.contains(k));
}

TEST_F(CacheTest, builtInElementIsMadeOnceUnnamedAndKeptUntilDel)
{
   Cache untyped{"Untyped"};
   EXPECT_EQ(untyped.builtIn(), nullptr);   // no type: nothing to construct

   Present = {u"a"};
   Ptr const b = cache.builtIn();
   ASSERT_NE(b, nullptr);
   EXPECT_EQ(cache.builtIn(), b);
   // Each of the two calls took a reference, though only one element was constructed.
   EXPECT_EQ(refs(b), 2);
   EXPECT_EQ(Constructed, 1);
   EXPECT_TRUE(Loads.empty());              // never loaded
   EXPECT_EQ(static_cast<Fake *>(b)->value, 0);
   EXPECT_TRUE(cache.contains(b));
   EXPECT_EQ(Text(cache.name(b)), u"");
   cache.lockMain();
   EXPECT_EQ(cache.elms(), 0);              // in no name's place
   cache.unlockMain();
   Ptr const a = cache.get(u"a");
   EXPECT_NE(a, b);
   EXPECT_EQ(cache.get(u""), nullptr);

   // Two releases bring the count to 0, and the element still stays: its life does not depend on
   // its references.
   cache.decRef(b);
   cache.decRef(b);
   cache.update();
   EXPECT_TRUE(cache.contains(b));
   EXPECT_EQ(Destroyed, 0);
   // The loaded element goes although a reference from get is still open; del does not wait for
   // releases.
   cache.del();                             // the loaded element goes, the built-in one stays
   EXPECT_EQ(Destroyed, 1);
   EXPECT_TRUE(cache.contains(b));
   EXPECT_EQ(cache.builtIn(false), b);
   {
      Cache own{"Own"};
      own.setType<Fake>(LoadFake);
      own.builtIn();
      // The third construction, after the built-in element and "a" of the fixture's cache.
      EXPECT_EQ(Constructed, 3);
   }
   EXPECT_EQ(Destroyed, 2);                 // with its cache
}

TEST_F(CacheTest, failedLoadLeavesNothingUntilRequireSwitchesToDummiesOnce)
{
   EXPECT_EQ(cache.get(u"missing"), nullptr);
   // The element is constructed before its load is tried and destroyed when the load fails, so a
   // failed get leaves one of each count and no entry.
   EXPECT_EQ(Constructed, 1);
   EXPECT_EQ(Destroyed, 1);
   cache.lockMain();
   EXPECT_EQ(cache.elms(), 0);
   cache.unlockMain();

   testing::internal::CaptureStderr();
   // require tries the file once more and, when that fails too, keeps an unloaded element under
   // the name. Later requests for the name get that same element.
   Ptr const dummy = cache.require(u"missing");
   Ptr const again = cache.require(u"missing");
   Ptr const other = cache.require(u"other");
   const std::string log = testing::internal::GetCapturedStderr();
   // The line appears at the first switch only: "other" gets a placeholder as well, without a
   // second message.
   EXPECT_EQ(log, "Cache::require switch to dummy for Test: file=\"missing\"\n");
   ASSERT_NE(dummy, nullptr);
   EXPECT_EQ(again, dummy);
   EXPECT_NE(other, nullptr);
   EXPECT_TRUE(cache.contains(dummy));
   EXPECT_EQ(Loads, (std::vector<std::u16string>{u"missing", u"missing", u"other"})); // the dummy is not loaded again
   EXPECT_EQ(Destroyed, 1);
   Present = {u"real"};
   // Having switched to placeholders does not stop real loads: a file that exists is still loaded.
   Ptr const real = cache.require(u"real");
   EXPECT_TRUE(cache.contains(real));
   EXPECT_TRUE(cache.dummy(dummy)) << "only the placeholder of a failed load tells itself apart";
   EXPECT_FALSE(cache.dummy(real));
   EXPECT_FALSE(cache.dummy(nullptr));

   // A second cache logs again, so the message is once per cache, not once per run.
   Cache withPath{"Paths"};
   withPath.setType<Fake>(LoadFake);
   testing::internal::CaptureStderr();
   Ptr const joined = withPath.require(u"b.img", u"Gfx");
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cache::require switch to dummy for Paths: file=\"b.img\" path=\"Gfx\"\n");
   EXPECT_EQ(Text(withPath.name(joined)), u"Gfx/b.img"); // neither file exists: the joined name
   EXPECT_EQ(withPath.requireUID(UID()), nullptr);
}

// A file that appears later in the run: its placeholder loads again in place, once it can.
TEST_F(CacheTest, aPlaceholderLoadsAgainOnceItsFileIsThere)
{
   // Captured only to keep the expected placeholder message out of the test output.
   testing::internal::CaptureStderr();
   Ptr const dummy = cache.require(u"late");
   testing::internal::GetCapturedStderr();
   ASSERT_TRUE(cache.dummy(dummy));
   EXPECT_FALSE(cache.reloadDummy(dummy)) << "still missing";
   EXPECT_TRUE(cache.dummy(dummy));
   Present = {u"late"};
   // The element is loaded where it lies, so pointers handed out earlier stay valid and now show
   // the real resource.
   EXPECT_TRUE(cache.reloadDummy(dummy));
   EXPECT_FALSE(cache.dummy(dummy));
   EXPECT_TRUE(cache.contains(dummy));
   EXPECT_EQ(cache.require(u"late"), dummy) << "the same element, now loaded";
   EXPECT_FALSE(cache.reloadDummy(dummy)) << "a loaded element is not loaded again";
   EXPECT_FALSE(cache.reloadDummy(nullptr));
   // The three loads are the first require, the reload that failed and the one that succeeded. The
   // later require and the refused reloads add none.
   EXPECT_EQ(Loads, (std::vector<std::u16string>{u"late", u"late", u"late"}));
   EXPECT_EQ(flags(dummy) & CACHE_LOADING, 0);
}

TEST_F(CacheTest, namesResolveUnderThePathTheDataPathAndEitherSeparator)
{
   SetDataPath(Str(u"/data/root"));
   Present = {u"a.img", u"Gfx/b.img"};
   // The name is tried under the given path first and then by itself. The element is stored under
   // the name that worked, "a.img" and not "Gfx/a.img".
   Ptr const a = cache.get(u"a.img", u"Gfx");
   EXPECT_EQ(Loads, (std::vector<std::u16string>{u"Gfx/a.img", u"a.img"}));
   ASSERT_NE(a, nullptr);
   EXPECT_EQ(Text(cache.name(a)), u"a.img");
   // A path inside the data path is cut down to its relative part, so the stored name does not
   // depend on where the data lies.
   Ptr const b = cache.get(u"b.img", u"/data/root/Gfx/");
   ASSERT_NE(b, nullptr);
   EXPECT_EQ(Text(cache.name(b)), u"Gfx/b.img");
   EXPECT_EQ(Text(cache.nameRelative(b, u"Gfx")), u"b.img");

   // Emptied so that the check after the loop proves that all the spellings below, with other
   // case, backslashes, trailing separators or absolute paths, were found without a load.
   Loads.clear();
   const struct { CChar *name; CChar *path; Ptr found; } cases[] = {
      {u"a.img",                   u"Gfx",             a},
      {u"/data/root/a.img",        nullptr,            a},
      {u"a.img/",                  nullptr,            a},
      {u"gfx\\B.img",              nullptr,            b},
      {u"b.img",                   u"Gfx",             b},
      {u"b.img",                   u"/data/root/Gfx",  b},
      {u"/data/root/Gfx\\b.img\\", nullptr,            b},
   };
   for(const auto &c : cases)
   {
      EXPECT_EQ(cache.get(c.name, c.path), c.found) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
      // Gives back the reference this round's get took.
      cache.decRef(c.found);
   }
   EXPECT_TRUE(Loads.empty());
}

TEST_F(CacheTest, idReadsTheShortTextOfTheLastComponent)
{
   UID id;
   // Gives sixteen different bytes, from 3 up to 241 and then 258 wrapped to 2, so that a lost or
   // swapped byte changes the result.
   for(Int i = 0; i < 16; i++) id.b[i] = Byte(i * 17 + 3);
   Char text[25];
   const std::u16string name = std::u16string(u"Obj/") + id.asShortText(text);
   Present = {name, u"plain"};
   Ptr const byId = cache.get(name.c_str());
   EXPECT_EQ(cache.id(byId), id);
   // A last component that is not the short text of an id gives the empty UID, as does a null
   // element.
   EXPECT_EQ(cache.id(cache.get(u"plain")), UID());
   EXPECT_EQ(cache.id(nullptr), UID());
}

TEST_F(CacheTest, pausedRemovalsWaitForTheNextUpdate)
{
   Present = {u"a", u"b"};
   Ptr const a = cache.get(u"a");
   Ptr const b = cache.get(u"b");
   // While this count is above 0, an element whose references reach 0 is only queued, and update
   // leaves the queue alone.
   cache.removalPause++;
   cache.decRef(a);
   cache.decRef(b);
   EXPECT_TRUE(flags(a) & CACHE_QUEUED);
   cache.update();
   EXPECT_EQ(Destroyed, 0);
   EXPECT_EQ(cache.get(u"b"), b); // referenced again while queued
   cache.removalPause--;
   // Goes through the queue: "a" is still without references and is destroyed, while "b" was taken
   // again and only loses its queued mark.
   cache.update();
   EXPECT_EQ(Destroyed, 1);
   EXPECT_FALSE(cache.contains(a));
   ASSERT_TRUE(cache.contains(b));
   EXPECT_FALSE(flags(b) & CACHE_QUEUED);
   // With no pause in force, the last release destroys at once, without an update.
   cache.decRef(b);
   EXPECT_EQ(Destroyed, 2);
}

namespace {
// Starts as an address that is not null, so that a null found later comes from the nested request
// and not from a load that never ran.
Ptr AskedForItself = reinterpret_cast<Ptr>(1);
Cache *SelfCache = nullptr;
// Asks the cache for the very name being loaded. Handing out the half loaded element, or starting
// its load again without end, are the two outcomes ruled out.
Bool LoadAskingForItself(Ptr, const Str &name)
{
   AskedForItself = SelfCache->get(name.data());
   return true;
}
} // namespace

TEST_F(CacheTest, loadAskingForItsOwnElementGetsNull)
{
   SelfCache  = &cache;
   // Replaces only the loader; the constructor and destructor that SetUp gave the cache stay.
   cache.load = LoadAskingForItself;
   Ptr const self = cache.get(u"self");
   EXPECT_NE(self, nullptr);
   EXPECT_EQ(AskedForItself, nullptr);
   // The refused nested request must not have added a reference.
   EXPECT_EQ(cache.header(self).refs, 1);
}

TEST_F(CacheTest, heldGpuLockIsLeftWhileWaitingAndHeldAtItsDepthAfterwards)
{
   Present = {u"x"};
   // Locked twice on purpose: the lock nests, and get has to give up both levels while it waits
   // and take both again.
   D.GpuLock.lock();
   D.GpuLock.lock();
   std::atomic<Bool> holding{false}, gotGpu{false};
   std::thread other([&] {
      cache.lockMain();
      // Lets the main thread go on to get, where it waits for the cache lock this thread keeps
      // until it has had the display lock, or for about 10 s.
      holding = true;
      // The main thread waits for the cache lock meanwhile; it must not keep the display lock.
      for(Int waited = 0; waited < 10000 && !gotGpu; waited++)
      {
         if(D.GpuLock.tryLock()) { gotGpu = true; D.GpuLock.unlock(); }
         else std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      cache.unlockMain();
   });
   while(!holding) std::this_thread::yield();
   Ptr const x = cache.get(u"x");
   other.join();
   EXPECT_NE(x, nullptr);
   EXPECT_TRUE(gotGpu);
   Int depth = 0;
   // Counts the depth by unlocking until the lock is no longer owned, which also leaves it free
   // for the tests after this one.
   for(; D.GpuLock.owned(); depth++) D.GpuLock.unlock();
   EXPECT_EQ(depth, 2);
}

// Destructors release references into the other cache. Run under the cache lock, the two threads
// would take the two locks in opposite orders.
TEST_F(CacheTest, crossReferencesReleasedFromTwoThreadsDestroyEveryElementOnce)
{
   constexpr Int rounds = 200;
   Cache &a = cache;
   Cache  b{"Other"};
   b.setType<Fake>(LoadFake);
   // Four names for each round, with two letters that spell its number: round 27 gives "-BB". The
   // key in the main loop has to be built the same way.
   for(Int i = 0; i < rounds; i++)
      for(const char16_t *prefix : {u"a", u"al", u"b", u"bl"}) Present.insert(prefix + std::u16string(u"-") + char16_t(u'A' + i % 26) + char16_t(u'A' + i / 26));

   std::mutex doneLock;
   std::condition_variable doneSignal;
   Bool done = false;
   // Threads stuck in a deadlock cannot be joined, so after 60 s the watchdog ends the whole
   // process instead of letting the test hang.
   std::thread watchdog([&] {
      std::unique_lock<std::mutex> guard(doneLock);
      if(!doneSignal.wait_for(guard, std::chrono::seconds(60), [&] { return done; }))
      {
         std::fprintf(stderr, "the two caches deadlocked\n");
         std::_Exit(1);
      }
   });

   // Three take part: the main thread and the two releasing ones. They meet twice in each round,
   // once to start both releases together and once when both are finished. The meetings also order
   // the access to heldA and heldB, which have no lock of their own.
   std::barrier sync(3);
   Ptr heldA = nullptr, heldB = nullptr;
   const auto release = [&](Cache &c, Ptr &held) {
      for(Int i = 0; i < rounds; i++)
      {
         sync.arrive_and_wait();
         // Odd rounds release under a pause, so the element is destroyed by update; even rounds
         // destroy it directly in decRef. Both ways have to cope with the other thread.
         const Bool paused = i % 2;
         if(paused) c.removalPause++;
         c.decRef(held);
         if(paused) c.removalPause--;
         c.update();
         sync.arrive_and_wait();
      }
   };
   std::thread first ([&] { release(a, heldA); });
   std::thread second([&] { release(b, heldB); });
   for(Int i = 0; i < rounds; i++)
   {
      const std::u16string key = std::u16string(u"-") + char16_t(u'A' + i % 26) + char16_t(u'A' + i / 26);
      Fake *const ea = static_cast<Fake *>(a.get((u"a" + key).c_str()));
      Fake *const eb = static_cast<Fake *>(b.get((u"b" + key).c_str()));
      ASSERT_TRUE(ea && eb);
      // Ties the round's elements crosswise: the one in a holds a leaf of b, and the one in b
      // holds a leaf of a. Destroying both at the same time makes each thread reach into the
      // other's cache.
      ea->other = &b;
      ea->ref   = b.get((u"bl" + key).c_str());
      eb->other = &a;
      eb->ref   = a.get((u"al" + key).c_str());
      heldA = ea;
      heldB = eb;
      sync.arrive_and_wait();
      sync.arrive_and_wait();
   }
   first.join();
   second.join();
   a.update(); // leaves released while the other cache's removals were paused
   b.update();
   {
      std::lock_guard<std::mutex> guard(doneLock);
      done = true;
   }
   doneSignal.notify_one();
   watchdog.join();

   // Four elements in each round, two holders and two leaves, make 800; fewer would be a leak and
   // more a double destruction.
   EXPECT_EQ(Destroyed, 4 * rounds);
   EXPECT_EQ(Constructed, 4 * rounds);
   a.lockMain();
   EXPECT_EQ(a.elms(), 0);
   a.unlockMain();
   b.lockMain();
   EXPECT_EQ(b.elms(), 0);
   b.unlockMain();
}

// Unlocked loads are read once per process, so these run in a child process of their own.
namespace {
Cache *NestCache = nullptr;
// Reads the number after the "n" and asks for the next one, so "n12" asks for "n13". The chain has
// no end of its own; the cache has to stop it.
Bool LoadNested(Ptr, const Str &name)
{
   const Int depth = std::stoi(std::string(name.data() + 1, name.data() + name.length()));
   const std::string digits = std::to_string(depth + 1);
   std::u16string next = u"n";
   next.append(digits.begin(), digits.end());
   NestCache->get(next.c_str());
   return true;
}

std::atomic<Int> SlowLoads{0};
// Takes 30 ms, long enough for a second thread to ask for the same name while the load still runs.
// For "self" it asks for its own element first.
Bool LoadSlowly(Ptr elm, const Str &name)
{
   SlowLoads++;
   std::this_thread::sleep_for(std::chrono::milliseconds(30));
   if(Text(name) == u"self") AskedForItself = SelfCache->get(u"self");
   return LoadFake(elm, name);
}

// Never meant to return: the test passes only if the cache ends the process during the nested
// loads.
void NestTooDeep()
{
   // Set before the first load in this process, as a later change would not be noticed.
   setenv("TG_CACHE_UNLOCKED_LOADS", "1", 1);
   Cache nest{"Nest"};
   nest.setType<Fake>(LoadNested);
   NestCache = &nest;
   nest.get(u"n0");
}

// Exits 0 when both threads got the one element, loaded once, and a load asking for itself got null.
void LoadOnceFromTwoThreads()
{
   setenv("TG_CACHE_UNLOCKED_LOADS", "1", 1);
   Present = {u"shared", u"self"};
   Cache slow{"Slow"};
   slow.setType<Fake>(LoadSlowly);
   SelfCache = &slow;
   Ptr first = nullptr;
   Ptr second = nullptr;
   std::thread one([&] { first  = slow.get(u"shared"); });
   std::thread two([&] { second = slow.get(u"shared"); });
   one.join();
   two.join();
   // One load, one element and two references: the thread that came second waited for the first
   // one's load and still took its own reference.
   const Bool once = SlowLoads == 1 && first && first == second && slow.header(first).refs == 2;
   const Bool self = slow.get(u"self") && AskedForItself == nullptr;
   slow.lock(); // no other thread's load runs now: it does not wait
   slow.unlock();
   std::fprintf(stderr, "once=%d self=%d\n", once, self);
   std::exit(once && self ? 0 : 1);
}
// With unlocked loads, a placeholder loaded again while another thread asks for its name: the
// other waits for the load and gets the loaded element.
void ReloadUnlocked()
{
   setenv("TG_CACHE_UNLOCKED_LOADS", "1", 1);
   Cache slow{"Slow"};
   slow.setType<Fake>(LoadSlowly);
   Ptr const dummy = slow.require(u"appears");
   const Bool wasDummy = slow.dummy(dummy);
   Present = {u"appears"};
   Ptr other = nullptr;
   Bool reloaded = false;
   std::thread one([&] { reloaded = slow.reloadDummy(dummy); });
   // Gives the first thread time to enter its 30 ms load, so that the second asks in the middle of
   // it.
   std::this_thread::sleep_for(std::chrono::milliseconds(5));
   std::thread two([&] { other = slow.get(u"appears", nullptr, false); });
   one.join();
   two.join();
   // The second thread must get the same address, and the element there must no longer count as a
   // placeholder.
   const Bool ok = wasDummy && reloaded && !slow.dummy(dummy) && other == dummy;
   std::fprintf(stderr, "reloaded=%d\n", ok);
   std::exit(ok ? 0 : 1);
}
} // namespace

// GoogleTest runs suites whose names end in DeathTest before the others, so the child starts
// without what other tests leave behind.
TEST(CacheDeathTest, anUnlockedReloadIsWaitedForByOtherAsks)
{
   EXPECT_EXIT(ReloadUnlocked(), testing::ExitedWithCode(0), "reloaded=1");
}

// The chain starts at "n0", so "n64" is the sixty-fifth load inside another; the sixty-four before
// it are allowed.
TEST(CacheDeathTest, sixtyFifthNestedUnlockedLoadEndsTheProgram)
{
   EXPECT_EXIT(NestTooDeep(), testing::ExitedWithCode(255), "Cache \"Nest\": loads nested too deep, at \"n64\"");
}

TEST(CacheDeathTest, unlockedLoadsOfOneNameFromTwoThreadsLoadItOnce)
{
   // Both the exit code and the text on stderr have to match; the printed numbers tell which half
   // failed.
   EXPECT_EXIT(LoadOnceFromTwoThreads(), testing::ExitedWithCode(0), "once=1 self=1");
}
