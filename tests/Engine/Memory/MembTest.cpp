/*
 * Tests Memb, which stores its elements in blocks of equal size, so that growth adds blocks and
 * leaves existing elements where they are. Tracked numbers its objects as they are built and logs
 * their destruction, which makes the order of both visible.
 */
#include <gtest/gtest.h>

#include "Memory/Mem.h"
#include "Memory/Memb.h"
#include "Tracked.h"

#include <vector>

using namespace TG;

TEST(Memb, blockSizeIsAPowerOfTwo)
{
   // Requests below 1 give 1, and others round up to a power of two. The last row reaches 2^31,
   // which fits only an unsigned count.
   const struct { Int asked; UInt elms; } cases[] = {{0, 1}, {1, 1}, {-5, 1}, {3, 4}, {64, 64}, {100, 128}, {(1 << 30) + 1, 1u << 31}};
   for(const auto &c : cases) EXPECT_EQ(Memb<Int>(c.asked).blockElms(), c.elms) << c.asked;
}

TEST(Memb, growthAddsBlocksAndNeverMovesAnElement)
{
   std::vector<const Int *> addresses;
   // Reserved before the counter is read, so that filling the vector causes no allocation between
   // the readings.
   addresses.reserve(129);
   const Int start = LiveAllocationsNow();
   Memb<Int> m(64);
   m.setNum(129); // 3 blocks needed, rounded up to 4
   EXPECT_EQ(m.blocks(), 4);
   EXPECT_EQ(LiveAllocationsNow(), start + 5); // the blocks and the table
   for(Int i = 0; i < 129; i++)
   {
      m[i] = i;
      addresses.push_back(&m[i]);
   }
   m.setNum(1000);
   // 1000 elements in blocks of 64 need 16 blocks, already a power of two.
   EXPECT_EQ(m.blocks(), 16);
   for(Int i = 0; i < 129; i++) EXPECT_EQ(&m[i], addresses[i]);

   m.setNum(5); // blocks stay
   EXPECT_EQ(m.blocks(), 16);
   // addNum returns the index of the first added element, which is the old count. A negative
   // number adds nothing and returns the current count, 8.
   EXPECT_EQ(m.addNum(3), 5);
   EXPECT_EQ(m.addNum(-3), 8);
   m.del();
   EXPECT_EQ(m.blocks(), 0);
   EXPECT_EQ(m.blockElms(), 64u);
   EXPECT_EQ(m.elmSize(), 4);
   EXPECT_EQ(LiveAllocationsNow(), start);
}

TEST(Memb, copyToJoinsTheBlocks)
{
   Memb<Int> m(64);
   for(Int i = 0; i < 130; i++) m.New() = i * 3;
   std::vector<Int> out(132, -1);
   m.copyTo(out.data());
   for(Int i = 0; i < 130; i++) EXPECT_EQ(out[i], i * 3);
   EXPECT_EQ(out[130], -1); // two whole blocks and two elements, nothing more

   Memb<Int> empty(64);
   empty.copyTo(out.data());
   m.copyTo(nullptr);
   EXPECT_EQ(out[0], 0);
}

TEST(Memb, elementOrder)
{
   Tracked::reset();
   {
      Memb<Tracked> m(2);
      m.setNum(5);
      EXPECT_EQ(Tracked::built, (std::vector<Int>{0, 1, 2, 3, 4}));
      m.setNum(2);
      EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{4, 3, 2}));
      // This destroys object 1, and New then builds object 5 beside object 0, so clear must log 5
      // before 0.
      m.removeLast();
      m.New();
      Tracked::destroyed.clear();
      m.clear();
      EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{5, 0}));
      m.setNum(1);
   }
   EXPECT_EQ(Tracked::destroyed.back(), 6);
}

TEST(MembDeath, refusals)
{
   EXPECT_EXIT(MembCore(0, 8, nullptr, nullptr).setNum(1), testing::ExitedWithCode(255),
               "^Attempting to create an object of zero size in 'Memb' container\\.\nThe container is not initialized or it is abstract and 'replaceClass' hasn't been called\\.\n$");
   EXPECT_EXIT({ Memb<Byte> m; m.New(); m.addNum(INT_MAX_); }, testing::ExitedWithCode(255), "^'Memb\\.addNum' size too big\n$");
   // Two blocks of 2^30 bytes hold 2^31 - 1 elements.
   EXPECT_EXIT({ Memb<Byte> m(1 << 30); m.setNum(INT_MAX_); m.New(); }, testing::ExitedWithCode(255), "^'Memb\\.addNum' size too big\n$");
}
