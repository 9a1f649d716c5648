// A block's free space on its own: placements never overlap and keep their alignment, a request
// is refused only when no free range holds it, and freed ranges merge back into the whole block.
#include "block_space.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using gpualloc::BlockSpace;

TEST(BlockSpace, placesWithoutOverlapAndMergesBackIntoOneRange)
{
   constexpr uint64_t             Size = 1 << 20;
   BlockSpace                     space(Size);
   std::mt19937                   random(5);
   std::map<uint64_t, uint64_t>   taken; // offset -> end
   std::vector<BlockSpace::Placement> live;
   for(int step = 0; step < 20000; ++step)
   {
      if(!live.empty() && random() % 2)
      {
         const size_t index = random() % live.size();
         taken.erase(live[index].offset);
         space.give(live[index].range);
         live[index] = live.back();
         live.pop_back();
         continue;
      }
      const uint64_t size = 1 + random() % 9000, alignment = uint64_t(1) << (random() % 9);
      const auto     placed = space.take(size, alignment);
      if(!placed)
      {
         // Refused: then no gap between the taken ranges holds it.
         uint64_t free = 0;
         for(const auto &[offset, end] : taken)
         {
            ASSERT_GT(gpualloc::alignUp(free, alignment) + size, offset) << "a gap holds the refused request";
            free = end;
         }
         ASSERT_GT(gpualloc::alignUp(free, alignment) + size, Size);
         continue;
      }
      ASSERT_EQ(placed->offset % alignment, 0u);
      ASSERT_LE(placed->offset + size, Size);
      const auto next = taken.lower_bound(placed->offset);
      ASSERT_TRUE(next == taken.end() || next->first >= placed->offset + size);
      ASSERT_TRUE(next == taken.begin() || std::prev(next)->second <= placed->offset);
      taken[placed->offset] = placed->offset + size;
      live.push_back(*placed);
   }
   for(const BlockSpace::Placement &placed : live) space.give(placed.range);
   EXPECT_TRUE(space.empty());
   const auto whole = space.take(Size, 1);
   ASSERT_TRUE(whole);
   EXPECT_EQ(whole->offset, 0u);
}
