// The staging pool and the two roads of a copy: the one-shot transfer and the frame slot's upload
// command buffer, on lavapipe.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/Staging.h"
#include "Misc/Text.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/Graphics/Gpu/Recorders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace TG {
namespace {

using Fixture::BarrierRecorder;
using Fixture::DestroyLog;
using Fixture::HandleOf;
using Staging = Fixture::EngineDevice;

// Each case takes one buffer and releases it before the next asks. The sizes rise, so no idle
// buffer is large enough for the next request and each get has to create one: 1 byte becomes
// 65536, 65537 becomes 131072, and 4194304 stays as it is. One byte more than that keeps its exact
// size, and its release destroys it.
TEST_F(Staging, sizesRoundUpToPowersOfTwoAndOversizedBuffersAreNotKept)
{
   EXPECT_EQ(VkStagingPool::get(0), nullptr);
   const struct { Int asked, size; Bool pooled; } cases[] = {
      {1, 65536, true}, {65537, 131072, true}, {4194304, 4194304, true}, {4194305, 4194305, false}};
   std::vector<VkDeviceMemory> memories;
   for(const auto &c : cases)
   {
      VkGpuBuffer *b = VkStagingPool::get(c.asked);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->size, c.size) << c.asked;
      EXPECT_NE(b->mapped, nullptr);
      VmaAllocationInfo info{};
      vmaGetAllocationInfo(VkAllocator, b->allocation, &info);
      // Offset 0 and a memory object not seen in an earlier case together show that the buffer
      // shares its memory with none of the others. The one case that frees its memory is the last,
      // so a recycled handle can't upset the comparison.
      EXPECT_EQ(info.offset, 0u) << "memory of its own, given back when the buffer is destroyed: " << c.asked;
      EXPECT_EQ(std::count(memories.begin(), memories.end(), info.deviceMemory), 0) << c.asked;
      memories.push_back(info.deviceMemory);
      // The tracker's last entry is the buffer just created, which holds only because get did not
      // serve an idle one.
      EXPECT_STREQ(VkResourceTracker.buffers[VkResourceTracker.buffers.elms() - 1].origin, c.pooled ? "VkStagingPool" : "VkStagingPool::oversized");
      // Taken before the release, which sets b to null.
      const uint64_t handle = HandleOf(b->buffer);
      // Emptied here so that the log holds only what this release destroys: nothing for a pooled
      // size, exactly this handle for the oversized one.
      DestroyLog::handles.clear();
      VkStagingPool::release(b);
      EXPECT_EQ(b, nullptr);
      EXPECT_EQ(DestroyLog::handles, c.pooled ? std::vector<uint64_t>{} : std::vector<uint64_t>{handle}) << c.asked;
   }
   EXPECT_EQ(VkStagingPool::Idle.elms(), 3);
}

// The order of release decides what get serves: the 4194304 buffer goes back last, so it answers a
// request for 100 bytes although the idle 65536 one would do. The second half fills the pool to
// its limit of 16 and shows that one more release destroys the buffer instead of keeping it.
TEST_F(Staging, theNewestFittingBufferServesAndAFullPoolDestroys)
{
   VkGpuBuffer *small = VkStagingPool::get(65536), *large = VkStagingPool::get(4194304);
   VkStagingPool::release(small);
   VkStagingPool::release(large);
   VkGpuBuffer *served = VkStagingPool::get(100);
   EXPECT_EQ(served->size, 4194304);       // newest first, larger than needed
   VkStagingPool::release(served);

   VkGpuBuffer *more[15];
   // 65536 * 64 is 4194304, so the first request takes back the large buffer released above and
   // the other fourteen create theirs. With the small one still idle, the fifteen releases bring
   // the pool to 16.
   for(VkGpuBuffer *&b : more) b = VkStagingPool::get(65536 * 64); // nothing idle fits: new ones
   for(VkGpuBuffer *&b : more) VkStagingPool::release(b);
   ASSERT_EQ(VkStagingPool::Idle.elms(), 16);
   // Created directly, because get would take an idle buffer and so make room for the release
   // under test.
   VkGpuBuffer *seventeenth = VkCreateBuffer(65536, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, nullptr, "VkStagingPool");
   const uint64_t handle = HandleOf(seventeenth->buffer);
   DestroyLog::handles.clear();
   VkStagingPool::release(seventeenth);
   EXPECT_EQ(DestroyLog::handles, std::vector<uint64_t>{handle});
   EXPECT_EQ(VkStagingPool::Idle.elms(), 16);
}

// A frame opened by hand: the slot's frame command buffer begun as the current one.
class UploadFrame : public Fixture::EngineFrame {
protected:
   static std::vector<Byte> bytes(Int size, Byte value) { return std::vector<Byte>(static_cast<size_t>(size), value); }
   // The second upload into one buffer, as a vertex buffer's unlock records it.
   static void uploadAgain(VkGpuBuffer &b, const std::vector<Byte> &data)
   {
      VkGpuBuffer *staging = VkStagingPool::get(Int(data.size()));
      std::memcpy(staging->mapped, data.data(), data.size());
      const VkCommandBuffer uploads = VkGetUploadCommandBuffer();
      // False, because the buffer's creation has already uploaded into it within this upload
      // command buffer. Nothing here records a barrier by hand; the one the test expects between
      // the two copies comes from the engine's own calls.
      EXPECT_FALSE(VkUploadTouchBuffer(b.buffer, uploads));
      const VkBufferCopy region{0, 0, data.size()};
      vkCmdCopyBuffer(uploads, staging->buffer, b.buffer, 1, &region);
      // The copy is only recorded, and the GPU reads the staging bytes after submission. The slot
      // therefore holds the buffer; handing it to the pool now would let another upload overwrite
      // it first.
      VkFrameSlotStates[0].pendingStaging.add(staging);
   }
   static std::vector<Byte> mapped(const VkGpuBuffer &b) { const Byte *p = static_cast<const Byte *>(b.mapped); return std::vector<Byte>(p, p + b.size); }
};

// The target is created with 0xA1, its first 1024 bytes are uploaded again as 0xB2, and the
// frame's own command buffer copies the result to a mapped buffer. The bytes come out right only
// if the second upload follows the first and both precede the frame's copy.
TEST_F(UploadFrame, twoUploadsIntoOneBufferAreOrderedAndArriveAheadOfTheFrame)
{
   const ULong uploads = VkTransferStats.uploads;
   VkGpuBuffer *target = nullptr, *readback = VkCreateBuffer(4096, 0, true, nullptr, "readback");
   {
      const BarrierRecorder barriers;
      target = VkCreateBuffer(4096, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false, bytes(4096, 0xA1).data(), "Target");
      ASSERT_NE(target, nullptr);
      uploadAgain(*target, bytes(1024, 0xB2));
      const VkBufferCopy region{0, 0, 4096};
      vkCmdCopyBuffer(VkCurrentCommandBuffer, target->buffer, readback->buffer, 1, &region); // the frame reads what was uploaded
      // Starts as an error, so that VK_SUCCESS below must have been written by the call.
      VkResult result = VK_ERROR_UNKNOWN;
      const VkCommandBuffer ended = VkEndUploadCommandBuffer(result);
      EXPECT_EQ(result, VK_SUCCESS);
      ASSERT_EQ(ended, VkSlotUploadCommandBuffer(0));
      ASSERT_EQ(BarrierRecorder::memory.size(), 3u);
      const auto &open = BarrierRecorder::memory[0], &between = BarrierRecorder::memory[1], &close = BarrierRecorder::memory[2];
      // The opening barrier waits for earlier work that may still read the buffers. Its source
      // access is empty because a write after a read needs only execution order; there are no
      // earlier writes to make available.
      EXPECT_EQ(open.srcStages, VK_PIPELINE_STAGE_2_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT |
                                VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_TRANSFER_BIT);
      EXPECT_EQ(open.srcAccess, VK_ACCESS_2_NONE);
      EXPECT_EQ(open.dstAccess, VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT);
      // Both copies write bytes 0 to 1023, and without this barrier their order would be
      // undefined.
      EXPECT_EQ(between.srcStages, VK_PIPELINE_STAGE_2_TRANSFER_BIT);
      EXPECT_EQ(between.dstStages, VK_PIPELINE_STAGE_2_TRANSFER_BIT);
      // The closing barrier makes the copied bytes visible to the frame's reads. The transfer read
      // in its destination is the one this test's copy to the readback buffer depends on.
      EXPECT_EQ(close.srcAccess, VK_ACCESS_2_TRANSFER_WRITE_BIT);
      EXPECT_EQ(close.dstStages, open.srcStages);
      EXPECT_EQ(close.dstAccess, VK_ACCESS_2_INDEX_READ_BIT | VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_2_UNIFORM_READ_BIT |
                                 VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_TRANSFER_READ_BIT);
   }
   ASSERT_EQ(vkEndCommandBuffer(VkCurrentCommandBuffer), VK_SUCCESS);
   // Barriers act by submission order, so the uploads must stand ahead of the frame that reads
   // them.
   const VkCommandBuffer order[] = {VkSlotUploadCommandBuffer(0), VkCurrentCommandBuffer};
   VkSubmitInfo submit = vkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
   submit.commandBufferCount = 2;
   submit.pCommandBuffers = order;
   ASSERT_EQ(vkQueueSubmit(VkGraphicsQueue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
   ASSERT_EQ(vkQueueWaitIdle(VkGraphicsQueue), VK_SUCCESS);

   std::vector<Byte> expected = bytes(4096, 0xA1);
   std::fill(expected.begin(), expected.begin() + 1024, Byte(0xB2));
   EXPECT_EQ(mapped(*readback), expected);
   EXPECT_EQ(VkTransferStats.uploads, uploads); // nothing waited
   // One staging buffer from the creation and one from uploadAgain, both held because nothing has
   // retired the slot yet.
   EXPECT_EQ(VkFrameSlotStates[0].pendingStaging.elms(), 2);
   VkDestroyBuffer(target);
   VkDestroyBuffer(readback);
}

// With nothing recorded, a flush submits nothing and ending the uploads gives a null command
// buffer with VK_SUCCESS. After one 256-byte upload the flush submits once, counts as a
// synchronous upload, returns the staging buffer to the pool and leaves the slot's upload command
// buffer closed.
TEST_F(UploadFrame, aFlushSubmitsOnlyWhatWasRecordedAndGivesTheStagingBack)
{
   const Fixture::SubmitCounter submits;
   VkFlushPendingUploads();
   EXPECT_EQ(Fixture::SubmitCounter::count, 0);
   VkResult result = VK_ERROR_UNKNOWN;
   EXPECT_EQ(VkEndUploadCommandBuffer(result), VK_NULL_HANDLE);
   EXPECT_EQ(result, VK_SUCCESS);

   const ULong uploads = VkTransferStats.uploads;
   VkGpuBuffer *target = VkCreateBuffer(256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false, bytes(256, 0x5C).data(), "Target");
   ASSERT_NE(target, nullptr);
   EXPECT_EQ(VkFrameSlotStates[0].pendingStaging.elms(), 1);
   VkFlushPendingUploads();
   EXPECT_EQ(Fixture::SubmitCounter::count, 1);
   EXPECT_EQ(VkTransferStats.uploads, uploads + 1);
   EXPECT_EQ(VkFrameSlotStates[0].pendingStaging.elms(), 0);
   EXPECT_EQ(VkStagingPool::Idle.elms(), 1);
   EXPECT_FALSE(VkFrameSlotStates[0].uploadOpen);
   VkDestroyBuffer(target);
   vkEndCommandBuffer(VkCurrentCommandBuffer);
}

// The counters are global, so they are saved first and put back at the end. Waits are held in
// seconds and printed in milliseconds: 0.0125 becomes 12.500 ms. With all counters at zero the
// line is empty.
TEST(TransferStats, theReportLineAppearsOnceATransferWaited)
{
   const VkTransferStatsRecord saved = VkTransferStats;
   VkTransferStats = {};
   EXPECT_EQ(VkTransferStatsLine().length(), 0);
   VkTransferStats.uploads = 3;
   VkTransferStats.uploadWait = 0.0125;
   VkTransferStats.peakUploads = 2;
   VkTransferStats.peakUploadWait = 0.004;
   VkTransferStats.downloads = 1;
   VkTransferStats.downloadWait = 0.002;
   EXPECT_STREQ(ToUTF8(VkTransferStatsLine()).data(),
                "Vulkan synchronous transfers: 3 uploads (12.500 ms total wait, peak 2/frame = 4.000 ms), 1 downloads (2.000 ms total wait)");
   VkTransferStats = saved;
}

} // namespace
} // namespace TG
