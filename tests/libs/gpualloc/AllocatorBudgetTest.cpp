// What each request gets (a place in a block or memory of its own) and what the per-heap budgets
// count after every create and destroy; shortages, refused sizes and the budget extension.
#include "AllocatorFixture.h"

namespace {

struct Request {
   const char  *name;
   VkDeviceSize bytes;        // buffers; images are RGBA8 of width x height
   uint32_t     width, height;
   bool         askDedicated, mapped, expectDedicated;
};

// lavapipe's heap is over 1 GiB, so blocks have the given size: 64 MiB. A request over half of it
// gets memory of its own; exactly half still shares a block.
const Request Requests[] = {
   {"1 B mapped", 1, 0, 0, false, true, false},
   {"256 B", 256, 0, 0, false, false, false},
   {"64 KiB mapped", 64 * 1024, 0, 0, false, true, false},
   {"1 MiB dedicated", MiB, 0, 0, true, false, true},
   {"32 MiB", 32 * MiB, 0, 0, false, false, false},
   {"32 MiB + 1", 32 * MiB + 1, 0, 0, false, false, true},
   {"48 MiB mapped", 48 * MiB, 0, 0, false, true, true},
   {"16x16 image", 0, 16, 16, false, false, false},
   {"1024x1024 image dedicated", 0, 1024, 1024, true, false, true},
   {"4096x3072 image (48 MiB)", 0, 4096, 3072, false, false, true},
};

struct Live {
   const Request    *request;
   VkBuffer          buffer = VK_NULL_HANDLE;
   VkImage           image  = VK_NULL_HANDLE;
   VmaAllocation     allocation;
   VmaAllocationInfo info;
};

VkImageCreateInfo rgbaImage(const uint32_t width, const uint32_t height, const VkImageTiling tiling)
{
   auto info        = vkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
   info.imageType   = VK_IMAGE_TYPE_2D;
   info.format      = VK_FORMAT_R8G8B8A8_UNORM;
   info.extent      = {width, height, 1};
   info.mipLevels   = 1;
   info.arrayLayers = 1;
   info.samples     = VK_SAMPLE_COUNT_1_BIT;
   info.tiling      = tiling;
   info.usage       = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
   return info;
}

} // namespace

// The counts a caller would expect: one block per kind of resource (linear, optimal) in use, one
// per dedicated allocation, and with the keep flag one emptied block that stays.
TEST_F(AllocatorTest, requestsGetTheExpectedMemoryAndExactCounts)
{
   for(const bool keep : {false, true})
   {
      SCOPED_TRACE(keep ? "one empty block kept" : "empty blocks freed");
      const VmaAllocator allocator = make(keep ? VMA_ALLOCATOR_CREATE_KEEP_EMPTY_BLOCK_BIT : 0);
      std::vector<Live>  live;
      int                kinds[2] = {0, 0}, keptEmpty = 0;
      const auto expectCounts = [&](const char *when) {
         SCOPED_TRACE(when);
         VmaStatistics expected{};
         for(const Live &entry : live)
         {
            ++expected.allocationCount;
            expected.allocationBytes += entry.info.size;
            if(entry.request->expectDedicated)
            {
               ++expected.blockCount;
               expected.blockBytes += entry.info.size;
            }
         }
         const uint32_t blocks = (kinds[0] > 0) + (kinds[1] > 0) + keptEmpty;
         expected.blockCount += blocks;
         expected.blockBytes += blocks * 64 * MiB;
         const VmaBudget budget = budgets(allocator)[0];
         EXPECT_EQ(budget.statistics.blockCount, expected.blockCount);
         EXPECT_EQ(budget.statistics.allocationCount, expected.allocationCount);
         EXPECT_EQ(budget.statistics.blockBytes, expected.blockBytes);
         EXPECT_EQ(budget.statistics.allocationBytes, expected.allocationBytes);
         EXPECT_EQ(budget.usage, expected.blockBytes);
         EXPECT_EQ(budget.budget, gpu.memoryProperties.memoryHeaps[0].size);
      };

      for(const Request &request : Requests)
      {
         SCOPED_TRACE(request.name);
         Live entry{};
         entry.request = &request;
         VmaAllocationCreateInfo where{};
         where.usage = VMA_MEMORY_USAGE_AUTO;
         where.flags = (request.askDedicated ? VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT : 0)
                     | (request.mapped ? VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT : 0);
         const int  allocationsBefore = VkWrap::allocateCalls;
         const bool image             = request.width != 0;
         const bool firstOfKind       = !request.expectDedicated && kinds[image] == 0 && keptEmpty == 0;
         if(image)
         {
            const VkImageCreateInfo info = rgbaImage(request.width, request.height, VK_IMAGE_TILING_OPTIMAL);
            ASSERT_EQ(vmaCreateImage(allocator, &info, &where, &entry.image, &entry.allocation, &entry.info), VK_SUCCESS);
         } else
            buffer(allocator, request.bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, where.flags, where.usage, entry.buffer, entry.allocation, &entry.info);
         EXPECT_EQ(VkWrap::allocateCalls - allocationsBefore, request.expectDedicated || firstOfKind ? 1 : 0);
         EXPECT_EQ(entry.info.pMappedData != nullptr, request.mapped);
         if(request.expectDedicated) { EXPECT_EQ(entry.info.offset, 0u); }
         if(!request.expectDedicated) ++kinds[image];
         live.push_back(entry);
         expectCounts("after create");
      }
      while(!live.empty())
      {
         const Live entry = live.front();
         SCOPED_TRACE(entry.request->name);
         live.erase(live.begin());
         if(entry.image) vmaDestroyImage(allocator, entry.image, entry.allocation);
         else vmaDestroyBuffer(allocator, entry.buffer, entry.allocation);
         const bool image = entry.image != VK_NULL_HANDLE;
         if(!entry.request->expectDedicated && --kinds[image] == 0 && keep && keptEmpty == 0) keptEmpty = 1;
         expectCounts("after destroy");
      }
      EXPECT_EQ(budgets(allocator)[0].statistics.blockCount, keep ? 1u : 0u);
   }
}

// A request the heap has no room for is a shortage and leaves no trace; a size of 0 is refused as
// bad input. A block the heap cannot hold is retried at half its size.
TEST_F(AllocatorTest, shortagesAndRefusedSizesLeaveNothingBehind)
{
   const VkDeviceSize limit[] = {64 * MiB};
   const VmaAllocator allocator = make(0, 64 * MiB, limit);
   VkBuffer           small;
   VmaAllocation      smallMemory;
   buffer(allocator, 4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 0, VMA_MEMORY_USAGE_AUTO, small, smallMemory);
   const VmaBudget before = budgets(allocator)[0];
   EXPECT_EQ(before.budget, 64 * MiB);

   struct Case { const char *name; VkDeviceSize bytes; uint32_t width; VkResult expected; };
   const Case cases[] = {
      {"65 MiB buffer", 65 * MiB, 0, VK_ERROR_OUT_OF_DEVICE_MEMORY},
      {"65 MiB dedicated image", 0, 4160, VK_ERROR_OUT_OF_DEVICE_MEMORY},
      {"empty buffer", 0, 0, VK_ERROR_INITIALIZATION_FAILED},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      VmaAllocationCreateInfo where{};
      where.usage = VMA_MEMORY_USAGE_AUTO;
      VmaAllocation allocation = reinterpret_cast<VmaAllocation>(1);
      if(c.width)
      {
         const VkImageCreateInfo info = rgbaImage(c.width, 4096, VK_IMAGE_TILING_OPTIMAL);
         VkImage image = reinterpret_cast<VkImage>(1);
         EXPECT_EQ(vmaCreateImage(allocator, &info, &where, &image, &allocation, nullptr), c.expected);
         EXPECT_EQ(image, VK_NULL_HANDLE);
      } else
      {
         auto info  = vkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
         info.size  = c.bytes;
         info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
         VkBuffer buffer = reinterpret_cast<VkBuffer>(1);
         EXPECT_EQ(vmaCreateBuffer(allocator, &info, &where, &buffer, &allocation, nullptr), c.expected);
         EXPECT_EQ(buffer, VK_NULL_HANDLE);
      }
      EXPECT_EQ(allocation, VK_NULL_HANDLE);
      EXPECT_EQ(VkWrap::buffersCreated - VkWrap::buffersDestroyed, 1);
      EXPECT_EQ(VkWrap::imagesCreated - VkWrap::imagesDestroyed, 0);
      const VmaBudget after = budgets(allocator)[0];
      EXPECT_EQ(after.statistics.blockCount, before.statistics.blockCount);
      EXPECT_EQ(after.statistics.allocationCount, before.statistics.allocationCount);
      EXPECT_EQ(after.statistics.blockBytes, before.statistics.blockBytes);
      EXPECT_EQ(after.statistics.allocationBytes, before.statistics.allocationBytes);
   }
   vmaDestroyBuffer(allocator, small, smallMemory);

   // 40 MiB of heap: the 64 MiB block does not fit, its half does. 28 MiB more fits in that block;
   // 28 MiB again needs a block that the heap cannot hold at any size that still holds the request.
   const VkDeviceSize tight[] = {40 * MiB};
   const VmaAllocator halved  = make(0, 64 * MiB, tight);
   buffer(halved, 4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 0, VMA_MEMORY_USAGE_AUTO, small, smallMemory);
   EXPECT_EQ(budgets(halved)[0].statistics.blockBytes, 32 * MiB);
   VkBuffer      big;
   VmaAllocation bigMemory;
   buffer(halved, 28 * MiB, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 0, VMA_MEMORY_USAGE_AUTO, big, bigMemory);
   auto info  = vkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
   info.size  = 28 * MiB;
   info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
   VmaAllocationCreateInfo where{};
   where.usage = VMA_MEMORY_USAGE_AUTO;
   VkBuffer      refused;
   VmaAllocation refusedMemory;
   EXPECT_EQ(vmaCreateBuffer(halved, &info, &where, &refused, &refusedMemory, nullptr), VK_ERROR_OUT_OF_DEVICE_MEMORY);
   EXPECT_EQ(budgets(halved)[0].statistics.blockBytes, 32 * MiB);
   vmaDestroyBuffer(halved, big, bigMemory);
   vmaDestroyBuffer(halved, small, smallMemory);
}

// With the budget extension the driver's figures count, refreshed at each frame index; block
// bytes allocated since the last refresh are added to its usage.
TEST_F(AllocatorTest, budgetExtensionFiguresRefreshAtTheFrameIndex)
{
   VkWrap::useFakeTable();
   VkWrap::fakeBudget    = true;
   VkWrap::heapUsage[0]  = 100 * MiB;
   VkWrap::heapBudget[0] = 200 * MiB;
   const VmaAllocator allocator = make(VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT);
   EXPECT_EQ(budgets(allocator)[0].usage, 100 * MiB);
   EXPECT_EQ(budgets(allocator)[0].budget, 200 * MiB);

   VkBuffer      buffer;
   VmaAllocation memory;
   this->buffer(allocator, 4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 0, VMA_MEMORY_USAGE_GPU_ONLY, buffer, memory);
   EXPECT_EQ(budgets(allocator)[0].usage, 132 * MiB); // a block of an eighth of the 256 MiB heap

   VkWrap::heapUsage[0]  = 150 * MiB;
   VkWrap::heapBudget[0] = 180 * MiB;
   vmaSetCurrentFrameIndex(allocator, 1);
   EXPECT_EQ(budgets(allocator)[0].usage, 150 * MiB);
   EXPECT_EQ(budgets(allocator)[0].budget, 180 * MiB);
   vmaDestroyBuffer(allocator, buffer, memory);
   EXPECT_EQ(budgets(allocator)[0].usage, 118 * MiB);
}
