/*
 * Tests Memc, which keeps its elements in one contiguous buffer whose capacity grows to powers of
 * two. Fill and Values turn lists into containers and back, so most cases are tables of an edit
 * and its expected result. Tracked logs construction and destruction by number, while the live
 * allocation counter shows when the buffer is kept or freed. The death tests cover element size 0
 * and counts beyond the Int range; these end the process with code 255.
 */
#include <gtest/gtest.h>

#include "Memory/Mem.h"
#include "Memory/Memc.h"
#include "Misc/Str.h"
#include "Tracked.h"

#include <string>
#include <vector>

using namespace TG;

namespace {

std::vector<Int> Values(const Memc<Int> &m) { return std::vector<Int>(m.data(), m.data() + m.elms()); }

// Clears but keeps the capacity, so a container reused across rows holds on to its buffer. Adding
// one by one takes a fresh container through capacities 1, 2 and 4, so four values leave it
// exactly full.
void Fill(Memc<Int> &m, std::initializer_list<Int> values)
{
   m.clear();
   for(const Int v : values) m.add(v);
}

} // namespace

TEST(Memc, callbacksConstructAscendingAndDestroyFromTheTop)
{
   Tracked::reset();
   const Int start = LiveAllocationsNow();
   {
      Memc<Tracked> m;
      m.setNum(3);
      EXPECT_EQ(Tracked::built, (std::vector<Int>{0, 1, 2}));
      for(Int i = 0; i < 3; i++) EXPECT_EQ(m[i].seq, i); // element i built i-th
      EXPECT_EQ(LiveAllocationsNow(), start + 1);

      m.setNum(-5); // taken as 0
      EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{2, 1, 0}));
      EXPECT_EQ(m.elms(), 0);
      EXPECT_EQ(m.maxElms(), 4u);
      EXPECT_NE(m.data(), nullptr); // the buffer stays
      EXPECT_EQ(LiveAllocationsNow(), start + 1);

      Tracked::destroyed.clear();
      // Builds objects 3 to 6. removeFirst(2) drops 3 and 4, the higher one first, and removeLast
      // drops 6, which leaves only object 5. Moving it to the front logs no destruction.
      m.setNum(4);
      m.removeFirst(2);
      m.removeLast();
      EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{4, 3, 6}));
      EXPECT_EQ(m[0].value, 5); // the rest moved to the front

      Tracked::destroyed.clear();
      m.setNumDiscard(9); // beyond the capacity: everything destroyed, all nine built afresh
      EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{5}));
      EXPECT_EQ(m.maxElms(), 16u);
      // Numbering goes on from 6, so the nine new objects are 7 to 15, with none of them taken
      // over from before.
      EXPECT_EQ(m[0].seq, 7);
      EXPECT_EQ(m[8].seq, 15);

      Tracked::destroyed.clear();
   }
   EXPECT_EQ(Tracked::destroyed.size(), 9u); // destruction is del
   EXPECT_EQ(Tracked::destroyed.front(), 15);
   EXPECT_EQ(LiveAllocationsNow(), start);
}

TEST(Memc, capacityGrowsToPowersOfTwoAndNeverShrinks)
{
   // Each row works on the container left by the row before, so the last two show that a smaller
   // count keeps the 2048.
   const struct { Int num; UInt capacity; } steps[] = {{1, 1}, {3, 4}, {1025, 2048}, {2, 2048}, {0, 2048}};
   Memc<Int> m;
   for(const auto &s : steps)
   {
      m.setNum(s.num);
      EXPECT_EQ(m.maxElms(), s.capacity) << s.num;
   }
   // A request at or below the capacity, negative ones included, changes nothing.
   m.reserve(-3);
   m.reserve(2048);
   EXPECT_EQ(m.maxElms(), 2048u);
   m.del();
   EXPECT_EQ(m.maxElms(), 0u);
   EXPECT_EQ(m.data(), nullptr);

   MemcCore bytes(1);
   bytes.reserve((1 << 30) + 1);
   // 2^30 + 1 rounds up to 2^31, one past the Int range, which is why the capacity is compared as
   // unsigned.
   EXPECT_EQ(bytes.maxElms(), 1u << 31);
}

TEST(Memc, newElementsOfAPlainTypeAreZeroed)
{
   Memc<Int> m;
   m.setNum(4);
   for(Int i = 0; i < 4; i++) m[i] = 77;
   m.setNum(1);
   // Slots 1 to 3 held 77 until the count dropped, so they must be zeroed when they come back into
   // use.
   m.setNum(4);
   EXPECT_EQ(Values(m), (std::vector<Int>{77, 0, 0, 0}));

   m.setNum(2);
   m.NewAt(1) ; // within the capacity: moved up in place, the new element zeroed
   EXPECT_EQ(Values(m), (std::vector<Int>{77, 0, 0}));
   m[2] = 5;
   m.NewAt(1);
   EXPECT_EQ(Values(m), (std::vector<Int>{77, 0, 0, 5}));
}

TEST(Memc, removeAndRemoveFirst)
{
   // Without keep, the last element fills the hole: removing index 0 from 1, 2, 3 gives 3, 2. With
   // it, the later elements move down and give 2, 3. Indexes -1 and 3 lie outside and remove
   // nothing.
   const struct { Int index; Bool keep; std::vector<Int> result; } removes[] = {
      {0, false, {3, 2}}, {0, true, {2, 3}}, {2, false, {1, 2}}, {1, true, {1, 3}}, {-1, true, {1, 2, 3}}, {3, false, {1, 2, 3}},
   };
   Memc<Int> m;
   for(const auto &r : removes)
   {
      Fill(m, {1, 2, 3});
      m.remove(r.index, r.keep);
      EXPECT_EQ(Values(m), r.result) << r.index << r.keep;
   }

   const struct { Int n; std::vector<Int> result; } firsts[] = {{0, {1, 2, 3, 4}}, {-2, {1, 2, 3, 4}}, {1, {2, 3, 4}}, {3, {4}}, {10, {}}};
   for(const auto &f : firsts)
   {
      Fill(m, {1, 2, 3, 4});
      m.removeFirst(f.n);
      EXPECT_EQ(Values(m), f.result) << f.n;
   }
   m.clear();
   m.removeLast(); // empty: nothing
   EXPECT_EQ(m.elms(), 0);
}

TEST(Memc, newAtClampsItsIndex)
{
   // The index is held to the range 0 to the count, so 99 becomes 3 and appends, while -4 becomes
   // 0 and inserts in front.
   const struct { Int at; std::vector<Int> result; } cases[] = {
      {99, {1, 2, 3, 0}}, {3, {1, 2, 3, 0}}, {-4, {0, 1, 2, 3}}, {0, {0, 1, 2, 3}}, {1, {1, 0, 2, 3}},
   };
   for(const auto &c : cases)
   {
      Memc<Int> m;
      Fill(m, {1, 2, 3});
      m.NewAt(c.at);
      EXPECT_EQ(Values(m), c.result) << c.at;
   }

   Memc<Int> full; // at capacity: a new buffer with the gap
   Fill(full, {1, 2, 3, 4});
   EXPECT_EQ(full.maxElms(), 4u);
   full.NewAt(2) = 9;
   EXPECT_EQ(full.maxElms(), 8u);
   EXPECT_EQ(Values(full), (std::vector<Int>{1, 2, 9, 3, 4}));
}

TEST(Memc, addOfItsOwnElementAtFullCapacity)
{
   Memc<Int> ints;
   Fill(ints, {10, 20, 30, 40});
   // Four of four slots are in use, so this add must replace the buffer its argument refers into.
   // The 20 has to be read before the old buffer goes.
   ints.add(ints[1]);
   EXPECT_EQ(Values(ints), (std::vector<Int>{10, 20, 30, 40, 20}));

   Memc<Str> texts; // not plain: constructed by callback, then assigned
   for(CChar8 *t : {"alpha", "beta", "gamma", "delta"}) texts.add(Str(t));
   ASSERT_EQ(texts.maxElms(), 4u);
   texts.add(texts[2]);
   ASSERT_EQ(texts.elms(), 5);
   // data() is tested first because a std::u16string can't be built from a null pointer.
   EXPECT_TRUE(texts[4].data() && std::u16string(texts[4].data()) == u"gamma");
   // The source element must keep its text, so add has to copy it and not take it over.
   EXPECT_TRUE(std::u16string(texts[2].data()) == u"gamma");
}

TEST(Memc, assignmentCopiesAndKeepsCapacity)
{
   Memc<Int> a, b;
   Fill(a, {1, 2, 3});
   // 100 elements bring the capacity to 128, which the assignment of three elements must leave in
   // place.
   b.setNum(100);
   b = a;
   EXPECT_EQ(Values(b), Values(a));
   EXPECT_EQ(b.maxElms(), 128u);
   b = b;
   // Self-assignment must not clear the elements before they are copied.
   EXPECT_EQ(Values(b), Values(a));
}

TEST(Memc, replaceClassSetsTheElementType)
{
   struct Base { Int a; virtual ~Base() = default; virtual Int kind()const = 0; };
   struct Derived : Base { Int b = 7; Int kind()const override { return b; } };

   Memc<Base> m; // abstract: no element type yet
   EXPECT_EQ(m.elmSize(), 0u);
   // Reserving nothing is accepted even while the element size is 0, whereas adding elements in
   // that state ends the process.
   m.reserve(0);
   m.replaceClass<Derived>();
   EXPECT_EQ(m.elmSize(), sizeof(Derived));
   m.setNum(3);
   // Element 2 lies 2 * sizeof(Derived) bytes into the buffer; a stride of sizeof(Base) would miss
   // it. The 7 comes from the initializer of b, so the constructor of Derived must have run.
   EXPECT_EQ(m[2].kind(), 7); // elements are Derived, addressed with its stride
}

TEST(MemcDeath, zeroSizeElements)
{
   const char *text = "^Attempting to create an object of zero size in 'Memc' container\\.\nThe container is not initialized or it is abstract and 'replaceClass' hasn't been called\\.\n$";
   EXPECT_EXIT(MemcCore().New(), testing::ExitedWithCode(255), text);
   EXPECT_EXIT(MemcCore().NewAt(0), testing::ExitedWithCode(255), text);
   EXPECT_EXIT(MemcCore().setNum(1), testing::ExitedWithCode(255), text);
}

TEST(MemcDeath, reserveAddSizeTooBig)
{
   // 1 + INT_MAX_ doesn't fit an Int, so the sum has to be refused before it is used as a size.
   EXPECT_EXIT({ Memc<Byte> m; m.setNum(1); m.reserveAdd(INT_MAX_); }, testing::ExitedWithCode(255), "^'Memc\\.reserveAdd' size too big\n$");

   Memc<Byte> m;
   m.setNum(3);
   m.reserveAdd(-10); // nothing
   EXPECT_EQ(m.maxElms(), 4u);
}

// A full array of 2^31 - 1 bytes fits in memory; each case is a test of its own so that they run in parallel.
struct FullMemcCase { const char *name; void (*grow)(Memc<Byte> &); const char *text; };
// GoogleTest finds this overload by argument type and prints the case name instead of the bytes of
// the struct.
void PrintTo(const FullMemcCase &c, std::ostream *os) { *os << c.name; }
struct MemcFullDeath : testing::TestWithParam<FullMemcCase> {};

TEST_P(MemcFullDeath, growthPastIntMaxIsRefused)
{
   // The array is filled inside the statement, so the child process allocates it and the parent
   // never holds the 2 GiB.
   EXPECT_EXIT({ Memc<Byte> full; full.setNum(INT_MAX_); GetParam().grow(full); }, testing::ExitedWithCode(255), GetParam().text);
}

// One slot is still free in each case, so the refusal depends on the count alone. New and add both
// report addNum, while NewAt has a text of its own. The closing lambda makes the case name the
// suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Memc, MemcFullDeath, testing::Values(
   FullMemcCase{"New",   [](Memc<Byte> &full) { full.New(); },    "^'Memc\\.addNum' size too big\n$"},
   FullMemcCase{"add",   [](Memc<Byte> &full) { full.add(1); },   "^'Memc\\.addNum' size too big\n$"},   // the capacity is 2^31 here
   FullMemcCase{"NewAt", [](Memc<Byte> &full) { full.NewAt(0); }, "^'Memc\\.NewAt' size too big\n$"}),
   [](const testing::TestParamInfo<FullMemcCase> &info) { return std::string(info.param.name); });
