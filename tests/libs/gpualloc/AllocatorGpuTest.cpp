// Memory the allocator hands out, used by the GPU: uploads through a mapping, copies on the
// device and read-backs, device addresses, and nothing left at the end.
#include "AllocatorFixture.h"

#include <cstring>

namespace {

// Word i is i * 2654435761 cut to 32 bits: 0, 2654435761, 1013904226 and so on. The multiplier is
// odd, so no two indices below 2^32 give the same word, and a copy that is shifted, repeated or
// cut short fails the compare.
std::vector<uint32_t> pattern(const size_t words)
{
   std::vector<uint32_t> data(words);
   for(size_t i = 0; i < words; ++i) data[i] = static_cast<uint32_t>(i * 2654435761u);
   return data;
}

// One global barrier for both places that need one: a later copy that reads what an earlier copy
// wrote, and the host reading the last copy's result. It names no buffer, so it covers every
// transfer write recorded before it.
void transferBarrier(VkCommandBuffer commands)
{
   auto barrier          = vkInfo<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
   barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
   barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_READ_BIT;
   vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
}

} // namespace

// An upload buffer written through its mapping and flushed, copied into device-local memory (a
// buffer or an optimal image) and back into a read-back buffer that is invalidated before reading.
class AllocatorRoundTrip : public AllocatorTest {
protected:
   // 16384 bytes, which is exactly a 64 x 64 image at four bytes a texel. The image test relies on
   // this, so its extent and format must change together with this size.
   static constexpr VkDeviceSize Bytes = 64 * 64 * 4;
   VmaAllocator      allocator = VK_NULL_HANDLE;
   VkBuffer          upload = VK_NULL_HANDLE, readback = VK_NULL_HANDLE;
   VmaAllocation     uploadMemory = VK_NULL_HANDLE, readbackMemory = VK_NULL_HANDLE;
   // Zeroed at first, so pMappedData stays null unless a creation fills it in. The pointers are
   // usable only while their allocations live.
   VmaAllocationInfo uploadInfo{}, readbackInfo{};
   const std::vector<uint32_t> data = pattern(Bytes / 4);

   void SetUp() override
   {
      AllocatorTest::SetUp();
      allocator = make();
      buffer(allocator, Bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT,
             VMA_MEMORY_USAGE_AUTO, upload, uploadMemory, &uploadInfo);
      buffer(allocator, Bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT,
             VMA_MEMORY_USAGE_AUTO, readback, readbackMemory, &readbackInfo);
      // An ASSERT inside buffer() returns from buffer() alone, so SetUp goes on after a failed
      // creation. These checks keep the memcpy below from writing through a null pointer.
      ASSERT_NE(uploadInfo.pMappedData, nullptr);
      ASSERT_NE(readbackInfo.pMappedData, nullptr);
      std::memcpy(uploadInfo.pMappedData, data.data(), Bytes);
      // In memory that is not coherent the device sees the host's writes only after a flush, so
      // this has to come before the copies are submitted.
      ASSERT_EQ(vmaFlushAllocation(allocator, uploadMemory, 0, VK_WHOLE_SIZE), VK_SUCCESS);
   }

   // Call it last and once per test, when the copies have finished: it destroys both host buffers.
   // The compare is an EXPECT, so the buffers are still destroyed when the data differs.
   void expectReadBack()
   {
      // Without the invalidate, the host could read stale cache contents in memory that is not
      // coherent.
      ASSERT_EQ(vmaInvalidateAllocation(allocator, readbackMemory, 0, VK_WHOLE_SIZE), VK_SUCCESS);
      EXPECT_EQ(std::memcmp(readbackInfo.pMappedData, data.data(), Bytes), 0);
      vmaDestroyBuffer(allocator, upload, uploadMemory);
      vmaDestroyBuffer(allocator, readback, readbackMemory);
   }
};

TEST_F(AllocatorRoundTrip, bufferThroughDeviceLocalMemory)
{
   VkBuffer      device;
   VmaAllocation deviceMemory;
   // Without host-access flags nothing asks for a mapping, and AUTO is expected to choose
   // device-local memory. The buffer is the target of the first copy and the source of the second,
   // so it needs both transfer usages.
   buffer(allocator, Bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, 0, VMA_MEMORY_USAGE_AUTO, device, deviceMemory);
   VkMemoryPropertyFlags flags = 0;
   vmaGetAllocationMemoryProperties(allocator, deviceMemory, &flags);
   EXPECT_TRUE(flags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
   ASSERT_TRUE(gpu.submitOnce([&](VkCommandBuffer commands) {
      const VkBufferCopy whole{0, 0, Bytes};
      vkCmdCopyBuffer(commands, upload, device, 1, &whole);
      // Commands in one buffer may overlap on the device. Without this barrier the second copy
      // could read bytes the first has not written yet.
      transferBarrier(commands);
      vkCmdCopyBuffer(commands, device, readback, 1, &whole);
      // This one is for the host: it makes the writes to the read-back buffer available to the
      // memcmp that follows.
      transferBarrier(commands);
   }));
   vmaDestroyBuffer(allocator, device, deviceMemory);
   expectReadBack();
}

TEST_F(AllocatorRoundTrip, optimalImageThroughDeviceLocalMemory)
{
   auto imageInfo        = vkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
   imageInfo.imageType   = VK_IMAGE_TYPE_2D;
   imageInfo.format      = VK_FORMAT_R8G8B8A8_UNORM;
   imageInfo.extent      = {64, 64, 1};
   imageInfo.mipLevels   = 1;
   imageInfo.arrayLayers = 1;
   imageInfo.samples     = VK_SAMPLE_COUNT_1_BIT;
   imageInfo.tiling      = VK_IMAGE_TILING_OPTIMAL;
   imageInfo.usage       = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
   VmaAllocationCreateInfo where{};
   where.usage = VMA_MEMORY_USAGE_AUTO;
   VkImage       image;
   VmaAllocation imageMemory;
   ASSERT_EQ(vmaCreateImage(allocator, &imageInfo, &where, &image, &imageMemory, nullptr), VK_SUCCESS);
   ASSERT_TRUE(gpu.submitOnce([&](VkCommandBuffer commands) {
      // A row length and image height of zero mean tightly packed texels, so the copy covers 64 *
      // 64 * 4 bytes, the whole buffer.
      VkBufferImageCopy region{};
      region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
      region.imageExtent      = imageInfo.extent;
      // UNDEFINED as the old layout lets the driver drop the previous contents, which is fine
      // because the copy writes every texel.
      vkImageLayout(commands, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT);
      vkCmdCopyBufferToImage(commands, upload, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
      vkImageLayout(commands, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT);
      vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback, 1, &region);
      transferBarrier(commands);
   }));
   vmaDestroyImage(allocator, image, imageMemory);
   expectReadBack();
}

// Sub-allocated and dedicated: the validation layer also checks that the memory carries the
// device-address bit the buffer needs.
TEST_F(AllocatorTest, deviceAddressBuffersHaveAnAddress)
{
   const VmaAllocator allocator = make(VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT);
   // Both elements must have one type for the braced list to be deduced, hence 0u and the cast of
   // the enum value.
   for(const VmaAllocationCreateFlags flags : {0u, unsigned(VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT)})
   {
      VkBuffer      buffer;
      VmaAllocation memory;
      // The local variable named buffer hides the fixture's method, so the call goes through this.
      this->buffer(allocator, 4096, VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, flags, VMA_MEMORY_USAGE_AUTO, buffer, memory);
      auto info   = vkInfo<VkBufferDeviceAddressInfo>(VK_STRUCTURE_TYPE_BUFFER_DEVICE_ADDRESS_INFO);
      info.buffer = buffer;
      EXPECT_NE(vkGetBufferDeviceAddress(gpu.device, &info), 0u) << "flags " << flags;
      vmaDestroyBuffer(allocator, buffer, memory);
   }
}

// Whatever is still alive when the allocator goes is freed with it and counted; the device then
// holds no memory (the validation layer reports any at its destruction).
TEST_F(AllocatorTest, destroyingTheAllocatorFreesWhatIsLeft)
{
   const VmaAllocator allocator = make(VMA_ALLOCATOR_CREATE_KEEP_EMPTY_BLOCK_BIT);
   VkBuffer      buffers[3];
   VmaAllocation memory[3];
   buffer(allocator, 256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT,
          VMA_MEMORY_USAGE_AUTO, buffers[0], memory[0]);
   buffer(allocator, 256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT | VMA_ALLOCATION_CREATE_MAPPED_BIT,
          VMA_MEMORY_USAGE_CPU_ONLY, buffers[1], memory[1]);
   buffer(allocator, 256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, 0, VMA_MEMORY_USAGE_GPU_ONLY, buffers[2], memory[2]);
   // Only the buffer handles go here; their three allocations stay alive. Freeing one of them next
   // leaves the two that the expected message counts.
   for(const VkBuffer buffer : buffers) vkDestroyBuffer(gpu.device, buffer, nullptr);
   vmaFreeMemory(allocator, memory[2]);

   testing::internal::CaptureStderr();
   vmaDestroyAllocator(allocator);
   // TearDown destroys the allocators still in this list, and this one is already gone.
   allocators.clear();
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "vmaDestroyAllocator: 2 allocations were still alive; their memory is freed\n");
   // Rules out that the equality below holds merely because both counters are zero.
   EXPECT_GT(VkWrap::allocateCalls, 0);
   EXPECT_EQ(VkWrap::freeCalls, VkWrap::allocateCalls);
}
