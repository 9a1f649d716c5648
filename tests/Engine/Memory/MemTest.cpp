/*
 * Exercises the raw allocation functions and the helpers that move, reverse and narrow arrays. The
 * allocation tests read the live counter first and compare against that reading, so blocks that
 * already exist don't matter, but each block a test takes must be given back before the last
 * comparison.
 */
#include <gtest/gtest.h>

#include "Memory/Mem.h"

#include <cstring>
#include <thread>
#include <vector>

using namespace TG;

TEST(Mem, allocationTableReturnsCounterToStart)
{
   const Int start = LiveAllocationsNow();
   EXPECT_EQ(MemAlloc(0), nullptr);
   EXPECT_EQ(MemAlloc(-5), nullptr);
   EXPECT_EQ(AllocBytes(0), nullptr);
   EXPECT_EQ(LiveAllocationsNow(), start);

   Ptr none = nullptr;
   MemFree(none);
   ::operator delete(nullptr);
   EXPECT_EQ(LiveAllocationsNow(), start);

   Ptr p = MemAlloc(10);
   EXPECT_NE(p, nullptr);
   EXPECT_EQ(LiveAllocationsNow(), start + 1);

   // new == old changes nothing, also for null
   Ptr same = nullptr;
   MemRealloc(same, Long(8), Long(8));
   EXPECT_EQ(same, nullptr);

   // growing from null zeroes the first min(new, old) bytes
   Ptr grown = nullptr;
   // The new size comes before the old one: 32 bytes wanted, 8 held before. Only min(32, 8) = 8
   // bytes are compared, as nothing is expected of the rest.
   MemRealloc(grown, Long(32), Long(8));
   ASSERT_NE(grown, nullptr);
   const Byte zeros[8] = {};
   EXPECT_EQ(std::memcmp(grown, zeros, 8), 0);

   // shrinking keeps the first bytes
   std::memcpy(grown, "abcdefgh", 8);
   MemRealloc(grown, Long(4), Long(32));
   EXPECT_EQ(std::memcmp(grown, "abcd", 4), 0);
   // A new size of 0 frees the block and leaves the pointer null.
   MemRealloc(grown, Long(0), Long(4));
   EXPECT_EQ(grown, nullptr);

   Int *ints = nullptr;
   AllocIntArray(ints, 3);
   ints[2] = 7;
   MemFree(ints);
   EXPECT_EQ(ints, nullptr);

   auto *n0 = new char[0]; // a counted block even for size 0
   EXPECT_NE(n0, nullptr);
   delete[] n0;

   MemFree(p);
   EXPECT_EQ(p, nullptr);
   EXPECT_EQ(LiveAllocationsNow(), start);
}

TEST(Mem, counterExactUnderEightThreads)
{
   std::vector<std::thread> threads;
   // Reserved before the counter is read, so the vector's own buffer is in both readings; clear()
   // below keeps that buffer.
   threads.reserve(8);
   const Int start = LiveAllocationsNow();
   for(int t = 0; t < 8; t++)
      threads.emplace_back([] {
         for(int i = 0; i < 20000; i++)
         {
            // Each thread holds two blocks at once, of 16 to 79 bytes and of one int. An update
            // lost between threads would leave the final count off start.
            Ptr p = MemAlloc(16 + i % 64);
            auto *q = new int(i);
            delete q;
            MemFree(p);
         }
      });
   for(auto &t : threads) t.join();
   threads.clear();
   EXPECT_EQ(LiveAllocationsNow(), start);
}

TEST(Mem, moveReverseAndNarrow)
{
   Int v[5] = {0, 1, 2, 3, 4};
   // The target 9 is clamped to the last index, 4. A source outside the array, as with 5 and -1
   // below, changes nothing.
   MoveElement(v, 5, 1, 9);
   EXPECT_EQ((std::vector<Int>(v, v + 5)), (std::vector<Int>{0, 2, 3, 4, 1}));
   MoveElement(v, 5, 5, 0);
   MoveElement(v, 5, -1, 0);
   EXPECT_EQ((std::vector<Int>(v, v + 5)), (std::vector<Int>{0, 2, 3, 4, 1}));
   MoveElement(v, 5, 4, 0);
   EXPECT_EQ((std::vector<Int>(v, v + 5)), (std::vector<Int>{1, 0, 2, 3, 4}));

   Int r[5] = {1, 2, 3, 4, 5};
   MemReverse(r, 5, 4);
   EXPECT_EQ((std::vector<Int>(r, r + 5)), (std::vector<Int>{5, 4, 3, 2, 1}));

   Byte three[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}; // 3-byte elements go through MemSwap
   MemReverse(three, 3, 3);
   const Byte expect[9] = {7, 8, 9, 4, 5, 6, 1, 2, 3};
   EXPECT_EQ(std::memcmp(three, expect, 9), 0);

   // Narrowing keeps the low bits and doesn't saturate: 0x0141 becomes 0x41, and 0x12345 below
   // becomes 0x2345.
   const UShort wide[2] = {0x0141, 0x0042};
   Byte narrow[2] = {};
   Copy16To8(narrow, wide, 2);
   EXPECT_EQ(narrow[0], 0x41);
   EXPECT_EQ(narrow[1], 0x42);

   const UInt indexes[2] = {0x12345, 7};
   UShort shortIndexes[2] = {};
   Copy32To16(shortIndexes, indexes, 2);
   EXPECT_EQ(shortIndexes[0], 0x2345);
   EXPECT_EQ(shortIndexes[1], 7);
}

TEST(MemDeath, outOfMemoryReportsSizeAndFigures)
{
   // The request is 2^40 bytes. The pattern stops before the available memory, which differs
   // between machines.
   EXPECT_EXIT(MemAlloc(1099511627776LL), testing::ExitedWithCode(255),
               "Can't allocate 1 099 511 627 776 bytes of memory\\.\nApplication Type: 64-bit\nPhysical Available: ");
}
