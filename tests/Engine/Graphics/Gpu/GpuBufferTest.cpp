// Buffer creation on lavapipe: memory, identities, initial data on both roads, the injected
// shortage and the buffer that cannot get its contents.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Gpu/Staging.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/Graphics/Gpu/Recorders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace TG {
namespace {

using GpuBuffer = Fixture::EngineDevice;

// Values wrap at 256: seed 3 gives 3, 10, 17 and so on. As 7 is odd, 256 consecutive bytes all
// differ, so data copied from a slightly wrong offset shows up in a comparison.
std::vector<Byte> Pattern(Int size, Byte seed)
{
   std::vector<Byte> bytes(static_cast<size_t>(size));
   for(Int i = 0; i < size; i++) bytes[size_t(i)] = Byte(seed + i * 7);
   return bytes;
}

// A device-local buffer's bytes, copied into a mapped one.
std::vector<Byte> ReadBack(const VkGpuBuffer &b)
{
   // The buffer read must have been created with transfer source usage. The target asks for no
   // usage because VkCreateBuffer adds transfer destination by itself.
   VkGpuBuffer *target = VkCreateBuffer(b.size, 0, true, nullptr, "readback");
   // An EXPECT with an explicit return, since the fatal ASSERT macros only compile in functions
   // returning void.
   EXPECT_NE(target, nullptr);
   if(!target) return {};
   const VkCommandBuffer commands = VkBeginOneShotTransfer();
   const VkBufferCopy region{0, 0, VkDeviceSize(b.size)};
   vkCmdCopyBuffer(commands, b.buffer, target->buffer, 1, &region);
   Dbl seconds = 0;
   // The copy has finished when this returns, so the mapped bytes can be read straight afterwards.
   EXPECT_TRUE(VkRunOneShotTransfer(commands, seconds));
   const Byte *bytes = static_cast<const Byte *>(target->mapped);
   // The bytes are copied out before the target and its mapping are destroyed.
   std::vector<Byte> out(bytes, bytes + b.size);
   VkDestroyBuffer(target);
   return out;
}

// The value is the number of the allocation attempt that fails, counted from 1. Setting the
// countdown to -1 makes the variable be read again, and doing so in the destructor too keeps one
// test's shortage out of the next.
struct OomInject {                         // TG_VK_OOM_INJECT for one test, read afresh
   explicit OomInject(const char *value) { setenv("TG_VK_OOM_INJECT", value, 1); VkOomInjectCountdown = -1; }
  ~OomInject() { unsetenv("TG_VK_OOM_INJECT"); VkOomInjectCountdown = -1; }
};

TEST(GpuBufferRules, initialDataLengthCoversTheWholeSizeWhenNegativeOrLarger)
{
   const Byte data[1] = {};
   // With a size of 64, lengths of -1 and 65 both become 64, while 0 stays 0 and copies nothing.
   // Null data gives 0 whatever the length says.
   const struct { CPtr data; Int length, expected; } cases[] = {
      {data, -1, 64}, {data, 64, 64}, {data, 65, 64}, {data, 0, 0}, {data, 1, 1}, {data, 63, 63}, {nullptr, 10, 0}};
   for(const auto &c : cases) EXPECT_EQ(VkInitialDataLength(64, c.data, c.length), c.expected) << c.length;
}

TEST(GpuBufferRules, identitiesNeverRepeatAndSkipZero)
{
   // Only the order of the two values is compared, because other buffers may have drawn identities
   // before this test.
   const ULong a = VkNextBufferId(), b = VkNextBufferId();
   EXPECT_NE(a, 0u);
   EXPECT_GT(b, a);
}

TEST_F(GpuBuffer, aBufferIsTrackedWithItsUsageAndIdentity)
{
   VkGpuBuffer *b = VkCreateBuffer(100, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, false, nullptr, "Vertices");
   VkGpuBuffer *n = VkCreateBuffer(100, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true, nullptr, nullptr);
   ASSERT_TRUE(b && n);
   // Transfer destination is added to what the caller asked for, so that a buffer can be filled by
   // a copy: 128 | 2 = 130 for a vertex buffer.
   EXPECT_EQ(b->usage, UInt(VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT));
   EXPECT_EQ(b->size, 100);
   EXPECT_EQ(b->mapped, nullptr);
   EXPECT_NE(n->mapped, nullptr);
   EXPECT_NE(b->id, 0u);
   EXPECT_NE(b->id, n->id);
   ASSERT_EQ(VkResourceTracker.buffers.elms(), 2);
   EXPECT_STREQ(VkResourceTracker.buffers[0].origin, "Vertices");
   EXPECT_EQ(VkResourceTracker.buffers[0].owner, b);
   EXPECT_EQ(VkResourceTracker.buffers[0].allocation, b->allocation);
   EXPECT_EQ(VkResourceTracker.buffers[1].origin, nullptr); // reported as "?"
   // VkDestroyBuffer takes the pointer by reference and sets it to null, which is checked below.
   VkDestroyBuffer(b);
   VkDestroyBuffer(n);
   EXPECT_EQ(b, nullptr);
   EXPECT_EQ(VkResourceTracker.buffers.elms(), 0);
}

TEST_F(GpuBuffer, deviceLocalDataWithoutAFrameGoesThroughOneWaitedTransfer)
{
   // The counter runs on across tests, so only its growth is compared.
   const ULong uploads = VkTransferStats.uploads;
   for(const Int length : {-1, 5000})      // larger than the buffer: the whole size
   {
      const std::vector<Byte> data = Pattern(5000, Byte(length));
      // Transfer source usage is here for ReadBack alone. A length of -1 and one of 5000 must both
      // upload exactly 3000 bytes.
      VkGpuBuffer *b = VkCreateBuffer(3000, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false, data.data(), "Data", length);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(ReadBack(*b), std::vector<Byte>(data.begin(), data.begin() + 3000));
      VkDestroyBuffer(b);
   }
   // One upload for each buffer created. The one-shot copies made by ReadBack are not counted.
   EXPECT_EQ(VkTransferStats.uploads, uploads + 2);
   EXPECT_EQ(VkStagingPool::Idle.elms(), 1); // the one staging buffer came back
}

TEST_F(GpuBuffer, hostVisibleDataIsWrittenIntoTheMappingAlone)
{
   const ULong uploads = VkTransferStats.uploads;
   const std::vector<Byte> data = Pattern(256, 3);
   VkGpuBuffer *b = VkCreateBuffer(256, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true, data.data(), "Constants", 100);
   ASSERT_NE(b, nullptr);
   // Only the 100 bytes passed as length are compared; nothing is promised about the other 156.
   EXPECT_EQ(std::memcmp(b->mapped, data.data(), 100), 0);
   EXPECT_EQ(VkTransferStats.uploads, uploads);
   EXPECT_EQ(VkStagingPool::Idle.elms(), 0);
   EXPECT_EQ(VkResourceTracker.buffers.elms(), 1); // no staging buffer was ever made
   VkDestroyBuffer(b);
}

TEST_F(GpuBuffer, theInjectedShortageFailsOnlyTheChosenAttempt)
{
   const OomInject inject("3");
   Fixture::LogLines log;
   VkGpuBuffer *made[4] = {};
   // The third attempt, index 2, is the one that fails. It passes no name, so the log lines call
   // it VkCreateBuffer.
   for(Int i = 0; i < 4; i++) made[i] = VkCreateBuffer(512, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false, nullptr, i == 2 ? nullptr : "Storage");
   EXPECT_TRUE(made[0] && made[1] && made[3]);
   EXPECT_EQ(made[2], nullptr);
   // The reclaim finds nothing to free, so the allocation is not tried again.
   const std::vector<std::string> lines = log.all();
   ASSERT_EQ(lines.size(), 2u);
   // rfind with position 0 tests for a prefix, so the line may go on after the quoted part.
   EXPECT_EQ(lines[0].rfind("[VkMemory] device-local reclaim for VkCreateBuffer: flushed 0/1 retired slot(s), recovered 0 MiB, trimmed 0 pooled render target(s) / 0 MiB", 0), 0u) << lines[0];
   // The usage printed is the final one: storage 32 plus transfer destination 2 gives 34.
   EXPECT_EQ(lines[1], "[VkMemory] VkCreateBuffer allocation failed: VK_ERROR_OUT_OF_DEVICE_MEMORY (-2), 512 bytes usage=34");
   EXPECT_EQ(VkResourceTracker.buffers.elms(), 3);
   // The loop takes references because the pointers are set to null. The empty entry at index 2 is
   // passed along with the others.
   for(VkGpuBuffer *&b : made) VkDestroyBuffer(b);
}

TEST_F(GpuBuffer, aZeroSizeIsRefusedWithTheSameLine)
{
   Fixture::LogLines log;
   EXPECT_EQ(VkCreateBuffer(0, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, false, nullptr, "Empty"), nullptr);
   // The comparison is with the complete log, so a size of zero must not lead to a reclaim line
   // before the failure.
   EXPECT_EQ(log.all(), (std::vector<std::string>{"[VkMemory] Empty allocation failed: VK_ERROR_INITIALIZATION_FAILED (-3), 0 bytes usage=130"}));
}

TEST_F(GpuBuffer, aBufferWhoseDataFindsNoStagingBufferIsNotHandedOut)
{
   const OomInject inject("2");            // the buffer is made, its staging buffer is not
   Fixture::LogLines log;
   const std::vector<Byte> data = Pattern(4096, 1);
   EXPECT_EQ(VkCreateBuffer(4096, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, false, data.data(), "Indices"), nullptr);
   EXPECT_TRUE(log.has("[VkMemory] Indices initial data upload failed: no staging buffer, 4096 bytes")) << log.all().back();
   // The device-local buffer had already been made when the staging buffer failed, so it has to be
   // destroyed again before null is returned.
   EXPECT_EQ(VkResourceTracker.buffers.elms(), 0);
}

TEST_F(GpuBuffer, aBufferWhoseTransferCannotRunIsNotHandedOut)
{
   // Held to the end of the test, so the upload gets no command buffer from the transfer pool.
   const Fixture::AllocationRefusal refusal(VkTransferCommandPool);
   Fixture::LogLines log;
   const std::vector<Byte> data = Pattern(100, 1);
   EXPECT_EQ(VkCreateBuffer(100, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, false, data.data(), "Indices"), nullptr);
   EXPECT_EQ(log.all(), std::vector<std::string>{"[VkMemory] Indices initial data upload failed: transfer not run, 100 bytes"});
   // Unlike the case without a staging buffer, one exists here. It stays tracked because the pool
   // keeps it for reuse, while the index buffer itself is gone.
   EXPECT_EQ(VkResourceTracker.buffers.elms(), 1); // the staging buffer, back in the pool
   EXPECT_EQ(VkStagingPool::Idle.elms(), 1);
}

} // namespace
} // namespace TG
