#include <gtest/gtest.h>

#include "Memory/Map.h"
#include "Misc/Str.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <thread>
#include <vector>

using namespace TG;

namespace {

struct Obj {
   static inline Int alive = 0;
   Int value = -1;
   Obj() { alive++; }
  ~Obj() { alive--; }
};

Int CompareInt(const Int &a, const Int &b) { return a < b ? -1 : a > b; }
Int CompareName(const Str8 &a, const Str8 &b) { return std::strcmp(a.data() ? a.data() : "", b.data() ? b.data() : ""); }

struct Maker {                       // what the create callback does and saw
   Bool           succeed = true;
   Int            calls   = 0;
   Map<Int, Obj, CompareInt> *map     = nullptr; // when set, the callback looks its own key up

   struct OwnLookup { Bool found, indexed, got; Int elms; } seen{};

   static Bool Create(Obj &obj, const Int &key, Ptr user)
   {
      Maker &m = *static_cast<Maker *>(user);
      m.calls++;
      obj.value = key * 10;
      if(m.map) m.seen = {m.map->find(key) != nullptr, m.map->findIndex(key) >= 0, m.map->get(key) != nullptr, m.map->elms()};
      return m.succeed;
   }
};

} // namespace

TEST(Map, keysComeOutSortedAndElementsKeepTheirAddresses)
{
   Maker maker;
   Map<Int, Obj, CompareInt> map(Maker::Create, &maker, 4);
   Obj *const first = map.get(500);
   for(Int i = 0; i < 1000; i++) map.get((i * 7919) % 1000); // every key of 0..999, scattered
   EXPECT_EQ(map.elms(), 1000);
   EXPECT_EQ(maker.calls, 1000);
   EXPECT_EQ(map.find(500), first);
   for(Int i = 0; i < map.elms(); i++)
   {
      ASSERT_EQ(map.key(i), i);
      ASSERT_EQ(map[i].value, i * 10);
      ASSERT_EQ(map.findIndex(i), i);
      ASSERT_EQ(map.flags(map[i]), 0);
   }
   EXPECT_EQ(map.find(1000), nullptr);
   EXPECT_EQ(map.findIndex(-1), -1);
   Int at = -1;
   EXPECT_EQ(map.binarySearch(1500, at), nullptr);
   EXPECT_EQ(at, 1000);
}

TEST(Map, failedCreateByMode)
{
   const struct { MAP_MODE mode; Bool result, dummy, createCalled; } cases[] = {
      {MAP_CREATE_OR_NULL,  false, false, true},
      {MAP_CREATE_OR_DUMMY, true,  true,  true},
      {MAP_FIND_ONLY,       false, false, false},
      {MAP_ALWAYS_DUMMY,    true,  true,  false},
   };
   for(const auto &c : cases)
   {
      Maker maker;
      maker.succeed = false;
      Map<Int, Obj, CompareInt> map(Maker::Create, &maker, 8, c.mode);
      map.get(1);
      map.get(3);
      const Int aliveBefore = Obj::alive;
      Obj *const got = map.get(2);
      EXPECT_EQ(got != nullptr, c.result) << Int(c.mode);
      EXPECT_EQ(maker.calls > 0, c.createCalled) << Int(c.mode);
      EXPECT_EQ(Obj::alive, aliveBefore + (c.result ? 1 : 0)) << Int(c.mode); // a dropped element was destroyed
      EXPECT_EQ(map.find(2), got);
      if(got) { EXPECT_EQ(map.flags(*got), c.dummy ? MAP_ELM_DUMMY : 0); }
      for(Int i = 1; i < map.elms(); i++) { EXPECT_LT(map.key(i - 1), map.key(i)); }
   }
}

TEST(MapDeath, failedCreateInTheExitModeEndsTheProgram)
{
   Maker maker;
   maker.succeed = false;
   LockedMap<Int, Obj, CompareInt> map(Maker::Create, &maker);
   EXPECT_EXIT(map.get(7), testing::ExitedWithCode(255), "^Can't create object in 'Map' from key\n$");
   EXPECT_EXIT(map.lockedGet(7), testing::ExitedWithCode(255), "^Can't create object in 'Map' from key\n$");
}

TEST(Map, createThatLooksUpItsOwnKeyFindsNothingAndMakesNothing)
{
   Maker maker;
   Map<Int, Obj, CompareInt> map(Maker::Create, &maker, 8, MAP_CREATE_OR_NULL);
   maker.map = &map;
   Obj *const obj = map.get(5);
   ASSERT_NE(obj, nullptr);
   EXPECT_FALSE(maker.seen.found);
   EXPECT_FALSE(maker.seen.indexed);
   EXPECT_FALSE(maker.seen.got);
   EXPECT_EQ(maker.seen.elms, 1);
   EXPECT_EQ(maker.calls, 1);
   EXPECT_EQ(map.find(5), obj);
}

TEST(Map, replaceKeyExchangesWhichElementsCarryTheKeys)
{
   const struct { const char *from, *to; Bool result; } cases[] = {
      {"bat", "eel", true},          // both present: they swap keys
      {"bat", "fox", true},          // only from: it moves to the new key's place
      {"ant", "dog", true},          // only to: it takes the other key
      {"ant", "fox", false},         // neither
      {"cat", "cat", true},
   };
   for(const auto &c : cases)
   {
      Map<Str8, Obj, CompareName> map(nullptr, nullptr, 8, MAP_CREATE_OR_NULL);
      for(CChar8 *name : {"bat", "cat", "dog", "eel"}) map.get(name)->value = name[0];
      Obj *const from = map.find(c.from), *const to = map.find(c.to);
      EXPECT_EQ(map.replaceKey(c.from, c.to), c.result) << c.from << " " << c.to;
      if(from) { EXPECT_EQ(map.find(c.to), from); }
      if(to && to != from) { EXPECT_EQ(map.find(c.from), to); }
      if(from && !to) { EXPECT_EQ(map.find(c.from), nullptr); }
      if(to && !from) { EXPECT_EQ(map.find(c.to), nullptr); }
      EXPECT_EQ(map.elms(), 4);
      for(Int i = 1; i < map.elms(); i++) { EXPECT_LT(CompareName(map.key(i - 1), map.key(i)), 0) << c.from << " " << c.to; }
   }
}

TEST(Map, removeDestroysTheElementAndOutOfRangeDoesNothing)
{
   {
      Map<Int, Obj, CompareInt> map(nullptr, nullptr, 4, MAP_CREATE_OR_NULL);
      for(Int i = 0; i < 10; i++) map.get(i);
      const Int alive = Obj::alive;
      map.removeAt(-1);
      map.removeAt(map.elms());
      map.remove(42);
      EXPECT_EQ(map.elms(), 10);
      map.removeAt(3);
      map.remove(7);
      EXPECT_EQ(map.elms(), 8);
      EXPECT_EQ(Obj::alive, alive - 2);
      EXPECT_EQ(map.find(3), nullptr);
      EXPECT_EQ(map.findIndex(8), 6);
      Obj *const again = map.get(3); // the released slot is taken again
      EXPECT_NE(again, nullptr);
      EXPECT_EQ(map.findIndex(3), 3);
   }
   EXPECT_EQ(Obj::alive, 0);
}

TEST(Map, replaceClassEmptiesTheMapAndMakesTheDerivedType)
{
   struct Big : Obj { Long extra[4] = {1, 2, 3, 4}; };
   Map<Int, Obj, CompareInt> map(nullptr, nullptr, 4, MAP_CREATE_OR_NULL);
   map.get(1);
   map.replaceClass<Big>();
   EXPECT_EQ(map.elms(), 0);
   EXPECT_EQ(Obj::alive, 0);
   for(Int i = 0; i < 10; i++) map.get(9 - i)->value = i;
   EXPECT_EQ(static_cast<Big &>(map[0]).extra[3], 4);
   EXPECT_EQ(map.key(9), 9);
   EXPECT_EQ(map.find(9)->value, 0);
   map.del();
   EXPECT_EQ(Obj::alive, 0);
}

TEST(Map, lockedGetFromEightThreadsCreatesEachKeyOnce)
{
   std::atomic<Int> creates{0};
   LockedMap<Int, Obj, CompareInt> map([](Obj &obj, const Int &key, Ptr user) {
      ++*static_cast<std::atomic<Int> *>(user);
      obj.value = key;
      return true;
   }, &creates, 16);
   constexpr Int Keys = 2000;
   std::vector<std::vector<Obj *>> got(8, std::vector<Obj *>(Keys));
   std::vector<std::thread> threads;
   for(Int t = 0; t < 8; t++)
      threads.emplace_back([&, t] { for(Int i = 0; i < Keys; i++) { const Int key = (i * 7 + t * 131) % Keys; got[size_t(t)][size_t(key)] = map.lockedGet(key); } });
   for(auto &t : threads) t.join();
   EXPECT_EQ(creates, Keys);
   EXPECT_EQ(map.elms(), Keys);
   for(Int key = 0; key < Keys; key++)
   {
      ASSERT_EQ(got[0][size_t(key)]->value, key);
      for(Int t = 1; t < 8; t++) ASSERT_EQ(got[size_t(t)][size_t(key)], got[0][size_t(key)]);
   }
}

// Random gets, removals and key replacements against std::map: small keys are searched through
// the mirrored key array, names through the elements, and both must stay in step with the order.
TEST(Map, randomEditsFindWhatAReferenceMapHolds)
{
   Map<Int, Obj, CompareInt> map(nullptr, nullptr, 8, MAP_CREATE_OR_NULL);
   std::map<Int, Obj *> reference;
   std::mt19937 random(5);
   for(Int step = 0; step < 4000; step++)
   {
      const Int key = Int(random() % 300), other = Int(random() % 300);
      switch(random() % 4)
      {
         case 0: case 1: reference[key] = map.get(key); break;
         case 2: map.remove(key); reference.erase(key); break;
         case 3:
         {
            const Bool had = map.replaceKey(key, other);
            ASSERT_EQ(had, reference.count(key) || reference.count(other));
            Obj *const a = reference.count(key) ? reference[key] : nullptr, *const b = reference.count(other) ? reference[other] : nullptr;
            reference.erase(key); reference.erase(other);
            if(a) reference[other] = a;
            if(b) reference[key] = b;
         } break;
      }
      ASSERT_EQ(map.elms(), Int(reference.size()));
   }
   Int i = 0;
   for(const auto &[key, obj] : reference)
   {
      EXPECT_EQ(map.key(i), key);
      EXPECT_EQ(&map[i++], obj);
      EXPECT_EQ(map.find(key), obj);
   }
   for(Int key = 0; key < 300; key++) EXPECT_EQ(map.find(key) != nullptr, reference.count(key) == 1) << key;
}

// Names under the engine's byte-by-byte compare are searched through 8 of their bytes past the
// start every key shares. Long names sharing a long start come first, then names that shorten
// it (shorter than it, or leaving it half-way), bytes above 0x7F and names whose 8 bytes there
// are equal but whose tails differ; every find of a present or absent name must agree with a
// reference, and the order must stay sorted through removals and key replacements.
TEST(Map, bytewiseNamesFindWhatAReferenceMapHolds)
{
   static const char *const Starts[] = {"Object/Mesh_12345678_", "Object/Mesh_12345678", "Object/Mesh_1234567\xFF", "Object/Mesh_", "Object/M", "Obj", ""};
   std::mt19937 random(7);
   Int starts = 3; // the long ones only, at first
   const auto name = [&]
   {
      std::string s = Starts[random() % UInt(starts)];
      for(UInt n = random() % 3; n > 0; n--) s += "019\x80"[random() % 4];
      return s;
   };
   Map<Str8, Obj, Compare> map(nullptr, nullptr, 8, MAP_CREATE_OR_NULL);
   std::map<std::string, Obj *> reference;
   for(Int step = 0; step < 6000; step++)
   {
      if(step == 1500) starts = 7;
      const std::string key = name(), other = name();
      switch(random() % 5)
      {
         case 0: case 1: reference[key] = map.get(Str8(key.c_str())); break;
         case 2: map.remove(Str8(key.c_str())); reference.erase(key); break;
         case 3:
         {
            ASSERT_EQ(map.replaceKey(Str8(key.c_str()), Str8(other.c_str())), reference.count(key) || reference.count(other));
            Obj *const a = reference.count(key) ? reference[key] : nullptr, *const b = reference.count(other) ? reference[other] : nullptr;
            reference.erase(key); reference.erase(other);
            if(a) reference[other] = a;
            if(b) reference[key] = b;
         } break;
         case 4:
         {
            const auto it = reference.find(key);
            ASSERT_EQ(map.find(Str8(key.c_str())), it == reference.end() ? nullptr : it->second) << step << " " << key;
            Int at;
            const Obj *const searched = map.binarySearch(Str8(key.c_str()), at);
            ASSERT_EQ(at, Int(std::distance(reference.begin(), reference.lower_bound(key)))) << step << " " << key;
            ASSERT_EQ(searched != nullptr, it != reference.end());
         } break;
      }
      ASSERT_EQ(map.elms(), Int(reference.size()));
   }
   Int i = 0;
   for(const auto &[key, obj] : reference)
   {
      EXPECT_EQ(std::string(map.key(i).data() ? map.key(i).data() : ""), key);
      EXPECT_EQ(&map[i++], obj);
      EXPECT_EQ(map.find(Str8(key.c_str())), obj);
   }
}

namespace {

Int CompareShort   (const Short &a, const Short &b) { return a < b ? -1 : a > b; }
Int CompareULong   (const ULong &a, const ULong &b) { return a < b ? -1 : a > b; }
Int CompareFalling (const Int   &a, const Int   &b) { return a > b ? -1 : a < b; }
Int CompareOddFirst(const Int  &a, const Int   &b) { return (a & 1) != (b & 1) ? ((a & 1) ? -1 : 1) : a < b ? -1 : a > b; }

// Fills a map with the keys, then searches every probe often enough for the bucket index to be made,
// and checks each find and insertion point against a sorted copy; then removes every third key and
// checks again, so the searches run on the index made before and after the change.
template<typename KEY, Int (*COMPARE)(const KEY &, const KEY &)> void SearchesAgreeWithASortedCopy(const std::vector<KEY> &keys, const std::vector<KEY> &probes)
{
   Map<KEY, Obj, COMPARE> map(nullptr, nullptr, 64, MAP_CREATE_OR_NULL);
   std::vector<KEY> sorted;
   for(const KEY &k : keys) { if(!map.find(k)) sorted.push_back(k); map.get(k); }
   const auto before = [](const KEY &a, const KEY &b) { return COMPARE(a, b) < 0; };
   for(Int round = 0; round < 2; round++)
   {
      std::sort(sorted.begin(), sorted.end(), before);
      ASSERT_EQ(map.elms(), Int(sorted.size()));
      for(Int pass = 0; pass < 3; pass++)
         for(const KEY &probe : probes)
         {
            const auto at = std::lower_bound(sorted.begin(), sorted.end(), probe, before);
            const Bool present = at != sorted.end() && COMPARE(*at, probe) == 0;
            Int index;
            Obj *const found = map.binarySearch(probe, index);
            ASSERT_EQ(index, Int(at - sorted.begin())) << "round " << round << " probe " << +probe;
            ASSERT_EQ(found != nullptr, present) << "round " << round << " probe " << +probe;
            if(present) { ASSERT_EQ(found, &map[index]); }
            ASSERT_EQ(map.find(probe), found);
         }
      std::vector<KEY> kept;
      for(size_t i = 0; i < sorted.size(); i++) { if(i % 3 == 1) map.remove(sorted[i]); else kept.push_back(sorted[i]); }
      sorted = kept;
   }
}

} // namespace

// Large maps of small keys search through buckets of their values once searched a while. Keys whose
// values rise with the compare's order (signed, unsigned above 2^63, two bytes), keys whose values fall
// along it, keys crowded into one bucket, and a compare that agrees with the values only on the stored
// keys (odd numbers before even ones, the keys all even or all odd) must all be placed as a sorted copy
// places them.
TEST(Map, bucketIndexedSearchesAgreeWithASortedCopy)
{
   std::mt19937 random(17);
   const auto spread = [&](Int n, Long from, Long step) {
      std::vector<Long> out;
      for(Int i = 0; i < n; i++) out.push_back(from + Long(i) * step + Long(random() % UInt(step)));
      std::shuffle(out.begin(), out.end(), random);
      return out;
   };
   {
      SCOPED_TRACE("ints, signed");
      std::vector<Int> keys, probes;
      for(const Long v : spread(6000, -90000, 31)) keys.push_back(Int(v));
      for(Int i = 0; i < 20000; i++) probes.push_back(Int(random() % 200000) - 100000);
      probes.push_back(INT_MIN);
      probes.push_back(INT_MAX);
      for(Int i = 0; i < 3000; i++) probes.push_back(keys[size_t(i)]);
      SearchesAgreeWithASortedCopy<Int, CompareInt>(keys, probes);
      SearchesAgreeWithASortedCopy<Int, CompareFalling>(keys, probes);
   }
   {
      SCOPED_TRACE("shorts");
      std::vector<Short> keys, probes;
      for(const Long v : spread(3000, -30000, 20)) keys.push_back(Short(v));
      for(Int v = -32768; v < 32768; v += 7) probes.push_back(Short(v));
      SearchesAgreeWithASortedCopy<Short, CompareShort>(keys, probes);
   }
   {
      SCOPED_TRACE("ulongs past 2^63");
      std::vector<ULong> keys, probes;
      for(const Long v : spread(5000, 0, 1000003)) keys.push_back(0x7FFFFFFFFF000000ull + ULong(v) * 4096);
      for(Int i = 0; i < 2000; i++) probes.push_back(keys[size_t(i)]);
      for(Int i = 0; i < 8000; i++) probes.push_back(0x7FFFFFFFFF000000ull + (ULong(random()) << 22 | random()) % (5000ull * 1000003 * 4096));
      probes.push_back(0);
      probes.push_back(~0ull);
      SearchesAgreeWithASortedCopy<ULong, CompareULong>(keys, probes);
   }
   {
      SCOPED_TRACE("crowded, and odd before even");
      std::vector<Int> crowded, even, odd, probes;
      for(Int i = 0; i < 3000; i++) crowded.push_back(i);
      crowded.push_back(2000000000);              // every other key lands in the first bucket
      for(const Long v : spread(4000, -100000, 50)) { even.push_back(Int(v) * 2); odd.push_back(Int(v) * 2 + 1); }
      for(Int i = 0; i < 16000; i++) probes.push_back(Int(random() % 400000) - 200000);
      SearchesAgreeWithASortedCopy<Int, CompareInt>(crowded, probes);
      SearchesAgreeWithASortedCopy<Int, CompareOddFirst>(even, probes);
      SearchesAgreeWithASortedCopy<Int, CompareOddFirst>(odd, probes);
   }
}

// Searches of a const map from several threads at once: one of them makes the bucket index while the
// others search without it, and every search finds its element.
TEST(Map, bucketIndexMadeWhileEightThreadsSearch)
{
   Map<Int, Obj, CompareInt> map(nullptr, nullptr, 64, MAP_CREATE_OR_NULL);
   constexpr Int Keys = 20000;
   for(Int i = 0; i < Keys; i++) map.get(i * 13)->value = i;
   const auto &shared = map;
   std::atomic<Int> wrong{0};
   std::vector<std::thread> threads;
   for(Int t = 0; t < 8; t++)
      threads.emplace_back([&, t] {
         for(Int i = 0; i < Keys; i++)
         {
            const Int k = (i * 7 + t * 977) % Keys;
            const Obj *const o = shared.find(k * 13);
            if(!o || o->value != k || shared.find(k * 13 + 1)) wrong++;
         }
      });
   for(auto &t : threads) t.join();
   EXPECT_EQ(wrong, 0);
}
