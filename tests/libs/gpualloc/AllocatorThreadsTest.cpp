// Eight threads creating and destroying at once (run under ThreadSanitizer too): the heap counts
// stay exact and every block goes back to the device.
#include "AllocatorFixture.h"

#include <random>
#include <thread>

using AllocatorThreads = AllocatorTest;

TEST_F(AllocatorThreads, concurrentCreatesAndDestroysKeepExactCounts)
{
   // Requests average about 32 KiB, so one 8 MiB block holds roughly 250 and the threads share
   // blocks.
   const VmaAllocator allocator = make(0, 8 * MiB);
   struct Kept { VkBuffer buffer; VmaAllocation allocation; VkDeviceSize bytes; };
   // Sized before the threads start and not resized afterwards, so each thread can use its own
   // inner vector without a lock.
   std::vector<std::vector<Kept>> kept(8);
   std::vector<std::thread>       threads;
   // t is captured by value because the loop changes it while the threads run.
   for(unsigned t = 0; t < kept.size(); ++t)
      threads.emplace_back([&, t] {
         // Each thread draws a repeatable sequence of its own; how the threads interleave still
         // varies.
         std::mt19937      random(t);
         std::vector<Kept> &mine = kept[t];
         for(int step = 0; step < 1500; ++step)
         {
            if(!mine.empty() && random() % 2)
            {
               const size_t index = random() % mine.size();
               vmaDestroyBuffer(allocator, mine[index].buffer, mine[index].allocation);
               mine[index] = mine.back();
               mine.pop_back();
               continue;
            }
            auto info  = vkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
            info.size  = 256 + random() % (64 * 1024);
            info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
            VmaAllocationCreateInfo where{};
            where.usage = VMA_MEMORY_USAGE_AUTO;
            where.flags = random() % 2 ? VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT : 0;
            if(random() % 16 == 0) where.flags |= VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT;
            Kept              entry;
            VmaAllocationInfo placed;
            if(vmaCreateBuffer(allocator, &info, &where, &entry.buffer, &entry.allocation, &placed) != VK_SUCCESS)
            {
               ADD_FAILURE() << "vmaCreateBuffer failed in thread " << t;
               return;
            }
            // Uses the mapping while other threads create and destroy, so a pointer that is not
            // valid shows up here.
            if(placed.pMappedData) static_cast<char *>(placed.pMappedData)[0] = 1;
            // The placed size, which may exceed the requested one, is what the heap statistics are
            // compared with.
            entry.bytes = placed.size;
            mine.push_back(entry);
         }
      });
   for(std::thread &thread : threads) thread.join();

   VmaStatistics expected{};
   for(const auto &mine : kept)
      for(const Kept &entry : mine)
      {
         ++expected.allocationCount;
         expected.allocationBytes += entry.bytes;
      }
   // Lavapipe has one memory type, so everything is expected on heap 0.
   const VmaBudget heap = budgets(allocator)[0];
   EXPECT_EQ(heap.statistics.allocationCount, expected.allocationCount);
   EXPECT_EQ(heap.statistics.allocationBytes, expected.allocationBytes);
   EXPECT_GE(heap.statistics.blockBytes, heap.statistics.allocationBytes);
   // Each block, dedicated ones included, is one device memory object, so the allocations not yet
   // freed must equal the block count.
   EXPECT_EQ(VkWrap::allocateCalls - VkWrap::freeCalls, static_cast<int>(heap.statistics.blockCount));

   for(const auto &mine : kept)
      for(const Kept &entry : mine) vmaDestroyBuffer(allocator, entry.buffer, entry.allocation);
   // The blocks must be gone as well as the allocations: this allocator was made without flags.
   const VmaBudget empty = budgets(allocator)[0];
   EXPECT_EQ(empty.statistics.blockCount, 0u);
   EXPECT_EQ(empty.statistics.allocationCount, 0u);
   EXPECT_EQ(empty.statistics.blockBytes, 0u);
   EXPECT_EQ(empty.statistics.allocationBytes, 0u);
   EXPECT_EQ(VkWrap::allocateCalls, VkWrap::freeCalls);
}
