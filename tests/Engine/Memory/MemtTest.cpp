/*
 * Exercises Memt, an array that keeps up to N elements inside the object itself and moves to a
 * heap block when it outgrows them. The tests follow that switch through onHeap, maxElms and the
 * live block count, then check that growing, inserting and destroying give the same results on
 * both sides of it. Refused sizes end the process with code 255, so those cases run as death tests
 * in a child process.
 */
#include <gtest/gtest.h>

#include "Memory/Mem.h"
#include "Memory/Memt.h"
#include "Tracked.h"

#include <string>
#include <vector>

using namespace TG;

namespace {

template<Int N> std::vector<Int> Values(const Memt<Int, N> &m) { return std::vector<Int>(m.data(), m.data() + m.elms()); }

} // namespace

TEST(Memt, inlineUntilItOutgrowsN)
{
   const Int start = LiveAllocationsNow();
   Memt<Int, 16> m;
   const auto *self = reinterpret_cast<const Byte *>(&m);
   for(Int i = 0; i < 16; i++) m.add(i);
   EXPECT_FALSE(m.onHeap());
   EXPECT_EQ(m.maxElms(), 16u);
   // The whole 16-element buffer has to lie between the object's own first and last byte.
   EXPECT_TRUE(reinterpret_cast<const Byte *>(m.data()) > self && reinterpret_cast<const Byte *>(m.data() + 16) <= self + sizeof(m));
   EXPECT_EQ(LiveAllocationsNow(), start);

   // Element 17 forces the move to the heap, and the capacity doubles from 16 to 32.
   m.add(16);
   EXPECT_TRUE(m.onHeap());
   EXPECT_EQ(m.maxElms(), 32u);
   EXPECT_EQ(LiveAllocationsNow(), start + 1);
   for(Int i = 0; i < 17; i++) EXPECT_EQ(m[i], i);

   // clear drops the elements but keeps the heap block; del is what frees it and returns to the
   // inline buffer.
   m.clear();
   EXPECT_TRUE(m.onHeap());
   EXPECT_EQ(m.maxElms(), 32u);
   m.del();
   EXPECT_FALSE(m.onHeap());
   EXPECT_EQ(m.maxElms(), 16u);
   EXPECT_EQ(LiveAllocationsNow(), start);

   EXPECT_EQ((Memt<Short>().maxElms()), 32768u); // the default N fills 65536 bytes
   // 65536 / 45 is 1456.36, so the default N is rounded down to whole elements.
   EXPECT_EQ((Memt<Byte[45]>().maxElms()), 1456u);
}

TEST(Memt, operatorCallGrowsWithZeroedElements)
{
   Memt<Int, 16> m;
   m.setNum(8);
   // Leaves sevens behind in the buffer, so that m(5) shows it zeroes the elements it brings back
   // and does not expose old bytes.
   for(Int i = 0; i < 8; i++) m[i] = 7;
   m.setNum(0);
   Int &last = m(5);
   EXPECT_EQ(&last, m.data() + 5);
   EXPECT_EQ(Values(m), (std::vector<Int>(6, 0)));
   m(2) = 3; // within the count: nothing grows
   EXPECT_EQ(m.elms(), 6);
   EXPECT_EQ(m[2], 3);
}

TEST(Memt, addIncludeNewAtAndAddNum)
{
   Memt<Int, 4> m;
   for(Int v : {10, 20, 30, 40}) m.add(v);
   // The argument refers into the buffer that this very add has to leave, so the value 20 must
   // survive the move.
   m.add(m[1]); // own element while the inline buffer is full
   EXPECT_EQ(Values(m), (std::vector<Int>{10, 20, 30, 40, 20}));

   m.include(30);
   EXPECT_EQ(m.elms(), 5);
   m.include(50);
   EXPECT_EQ(Values(m), (std::vector<Int>{10, 20, 30, 40, 20, 50}));

   const struct { Int at; std::vector<Int> result; } inserts[] = {{99, {1, 2, 3, 4, 0}}, {-4, {0, 1, 2, 3, 4}}, {2, {1, 2, 0, 3, 4}}};
   for(const auto &c : inserts)
   {
      Memt<Int, 4> full; // every insert here leaves the inline buffer
      for(Int v : {1, 2, 3, 4}) full.add(v);
      full.NewAt(c.at) = 0;
      EXPECT_EQ(Values(full), c.result) << c.at;
      EXPECT_EQ(full.maxElms(), 8u);
   }
   Memt<Int, 8> room;
   for(Int v : {1, 2, 3}) room.add(v);
   // Here 3 of 8 places are used, so the tail shifts within the same buffer, unlike in the loop
   // above.
   room.NewAt(1) = 0;
   EXPECT_EQ(Values(room), (std::vector<Int>{1, 0, 2, 3}));

   // addNum returns the count before growing, which is the index of the first new element: 4,
   // leaving 7. A negative number adds nothing and still returns the count.
   EXPECT_EQ(room.addNum(3), 4);
   EXPECT_EQ(room.addNum(-2), 7);
   EXPECT_EQ(room.elms(), 7);
}

TEST(Memt, elementOrder)
{
   Tracked::reset();
   {
      Memt<Tracked, 2> m;
      m.setNum(3); // leaves the inline buffer before constructing
      EXPECT_EQ(Tracked::built, (std::vector<Int>{0, 1, 2}));
      m.setNum(1);
      EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{2, 1}));
      // Builds number 3, which removeLast destroys again; addNum(2) then builds 4 and 5, giving 5,
      // 4, 0 at the end.
      m.New();
      m.removeLast();
      EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{2, 1, 3}));
      m.addNum(2);
      Tracked::destroyed.clear();
   }
   EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{5, 4, 0}));
}

TEST(MemtDeath, refusals)
{
   using Ints = Memt<Int, 4>;
   EXPECT_EXIT({ Ints m; m(-1); }, testing::ExitedWithCode(255), "^i<0 inside 'Memt\\.operator\\(\\)\\(Int i\\)'\n$");
   // One element plus INT_MAX_ more does not fit in an Int count.
   EXPECT_EXIT({ Memt<Byte> m; m.add(1); m.addNum(INT_MAX_); }, testing::ExitedWithCode(255), "^'Memt\\.addNum' size too big\n$");
}

// A full array of 2^31 - 1 bytes fits in memory; each case is a test of its own so that they run in parallel.
using Bytes = Memt<Byte, 16>;
// grow is a plain function pointer, so the lambdas in the table cannot capture; text is a regular
// expression matched against the child's error output.
struct FullMemtCase { const char *name; void (*grow)(Bytes &); const char *text; };
// GoogleTest finds this by its name and argument type and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const FullMemtCase &c, std::ostream *os) { *os << c.name; }
struct MemtFullDeath : testing::TestWithParam<FullMemtCase> {};

TEST_P(MemtFullDeath, growthPastIntMaxIsRefused)
{
#ifdef __SANITIZE_ADDRESS__
   // Searching 2^31 instrumented elements takes many seconds; the optimised build runs it.
   if(std::string(GetParam().name) == "include") GTEST_SKIP();
#endif
   // The array is filled inside the statement, so only the child process allocates it.
   EXPECT_EXIT({ Bytes full; full.setNum(INT_MAX_); GetParam().grow(full); }, testing::ExitedWithCode(255), GetParam().text);
}

// The last argument turns the case name into the test name, which may hold only letters, digits
// and underscores; hence "operatorCall".
INSTANTIATE_TEST_SUITE_P(Memt, MemtFullDeath, testing::Values(
   FullMemtCase{"New",        [](Bytes &full) { full.New(); },      "^'Memt\\.addNum' size too big\n$"},
   FullMemtCase{"add",        [](Bytes &full) { full.add(1); },     "^'Memt\\.addNum' size too big\n$"},
   FullMemtCase{"include",    [](Bytes &full) { full.include(1); }, "^'Memt\\.addNum' size too big\n$"},  // after searching every element
   FullMemtCase{"NewAt",      [](Bytes &full) { full.NewAt(3); },   "^'Memt\\.NewAt' size too big\n$"},
   FullMemtCase{"operatorCall", [](Bytes &full) { full(INT_MAX_); }, "^'Memt\\.addNum' size too big\n$"}),
   [](const testing::TestParamInfo<FullMemtCase> &info) { return std::string(info.param.name); });
