/*
 * Exercises the array Mems through its contents, the number of live heap blocks and the order in
 * which Tracked elements are built and destroyed. Block counts are compared with a start value
 * read before the container exists, so blocks held elsewhere do not matter. The last test makes a
 * full array grow inside a child process, because the refusal ends the process with code 255.
 */
#include <gtest/gtest.h>

#include "Memory/Mem.h"
#include "Memory/Mems.h"
#include "Tracked.h"

#include <vector>

using namespace TG;

namespace {

std::vector<Int> Values(const Mems<Int> &m) { return std::vector<Int>(m.data(), m.data() + m.elms()); }

void Fill(Mems<Int> &m, std::initializer_list<Int> values)
{
   m.setNum(Int(values.size()));
   Int i = 0;
   for(const Int v : values) m[i++] = v;
}

} // namespace

TEST(Mems, bufferIsAlwaysExact)
{
   const Int start = LiveAllocationsNow();
   Mems<Int> m;
   EXPECT_EQ(m.data(), nullptr);
   Fill(m, {1, 2, 3});
   EXPECT_EQ(LiveAllocationsNow(), start + 1);
   m.setNum(5);
   EXPECT_EQ(std::vector<Int>(m.data(), m.data() + 3), (std::vector<Int>{1, 2, 3}));
   m.setNum(2);
   EXPECT_EQ(Values(m), (std::vector<Int>{1, 2}));
   EXPECT_EQ(LiveAllocationsNow(), start + 1);
   m.setNum(0);
   EXPECT_EQ(m.data(), nullptr);
   EXPECT_EQ(LiveAllocationsNow(), start);

   Fill(m, {1, 2});
   // Two elements, three removals: the third meets an empty array and must leave it empty, with no
   // block held.
   m.removeLast();
   m.removeLast();
   m.removeLast();
   EXPECT_EQ(m.data(), nullptr);
   EXPECT_EQ(LiveAllocationsNow(), start);
}

TEST(Mems, elementOrder)
{
   Tracked::reset();
   {
      Mems<Tracked> m;
      m.setNum(3);
      EXPECT_EQ(Tracked::built, (std::vector<Int>{0, 1, 2}));
      m.setNum(1);
      EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{2, 1}));
      // Making room shifts element 0 to position 1 without running a destructor, otherwise the
      // list checked after remove(1) would hold more than {2, 1, 0}.
      m.NewAt(0).value = 50;
      m.remove(1);
      EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{2, 1, 0}));
      EXPECT_EQ(m[0].value, 50);
      Tracked::destroyed.clear();
      // Adds numbers 4 and 5, since NewAt used up 3; the destructor then runs from the last
      // element to the first.
      m.setNum(3);
   }
   EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{5, 4, 50}));
}

TEST(Mems, insertRemoveAndAssign)
{
   // An insert position outside the array is clamped: 99 appends, -4 inserts at the front.
   const struct { Int at; std::vector<Int> result; } inserts[] = {{99, {1, 2, 3, 0}}, {-4, {0, 1, 2, 3}}, {1, {1, 0, 2, 3}}};
   for(const auto &c : inserts)
   {
      Mems<Int> m;
      Fill(m, {1, 2, 3});
      m.NewAt(c.at) = 0;
      EXPECT_EQ(Values(m), c.result) << c.at;
   }

   // Removal does not clamp: 3 and -1 lie outside the three elements and change nothing.
   const struct { Int at; std::vector<Int> result; } removes[] = {{0, {2, 3}}, {1, {1, 3}}, {2, {1, 2}}, {3, {1, 2, 3}}, {-1, {1, 2, 3}}};
   for(const auto &c : removes)
   {
      Mems<Int> m;
      Fill(m, {1, 2, 3});
      m.remove(c.at);
      EXPECT_EQ(Values(m), c.result) << c.at;
   }

   Mems<Int> a, b;
   Fill(a, {4, 5, 6});
   Fill(b, {9});
   b = a;
   EXPECT_EQ(Values(b), (std::vector<Int>{4, 5, 6}));
   b = b;
   EXPECT_EQ(Values(b), (std::vector<Int>{4, 5, 6}));
   b.New() = 7;
   EXPECT_EQ(Values(b), (std::vector<Int>{4, 5, 6, 7}));
}

TEST(MemsDeath, sizeTooBig)
{
   EXPECT_EXIT({ Mems<Byte> m; m.setNum(INT_MAX_); m.New(); }, testing::ExitedWithCode(255), "^'Mems\\.addNum' size too big\n$");
   EXPECT_EXIT({ Mems<Byte> m; m.setNum(INT_MAX_); m.NewAt(5); }, testing::ExitedWithCode(255), "^'Mems\\.NewAt' size too big\n$");
}
