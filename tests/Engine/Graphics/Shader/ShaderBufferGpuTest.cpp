// Constant buffers on lavapipe: their rings, uploads, the slot table and the samplers' release.
#include "Graphics/Shader/ShaderParam.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"

#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/EngineDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace TG {
namespace {

using Fixture::DestroyLog;
using Fixture::HandleOf;

// A device, an alignment of 256, frame slot 1 and an empty slot table; what a test made is released after it.
class ShaderBufferGpu : public Fixture::EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      if(HasFatalFailure()) return;
      savedAlignment[0] = VkUniformBufferAlignment;
      savedAlignment[1] = VkStorageBufferAlignment;
      VkUniformBufferAlignment = 256;
      VkStorageBufferAlignment = 64;
      // Slot 1 rather than 0 makes the expected offsets start at half a ring instead of at 0, so
      // an upload that ignored the slot would show. The deletion slot matches, which is why
      // deferred objects are looked for in list 1.
      VkFrameSlot = 1;
      VkDeletionSlot = 1;
      VkSlotTable = VkSlotTableRecord{};
   }
   void TearDown() override
   {
      // Deleting comes first so that retiring both slots destroys whatever the deletions queued
      // while the device still exists; the base TearDown has to be last.
      for(ShaderBuffer *b : made) b->del();
      made.clear();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      VkUniformBufferAlignment = savedAlignment[0];
      VkStorageBufferAlignment = savedAlignment[1];
      VkFrameSlot = VkDeletionSlot = 0;
      VkSlotTable = VkSlotTableRecord{};
      EngineDevice::TearDown();
   }

   // Creates the named buffer in ShaderBuffers and fills its CPU copy with a pattern starting 1,
   // 8, 15. As 7 is odd, the pattern repeats only after 256 bytes, so a copy from a slightly wrong
   // offset does not compare equal. TearDown deletes the buffer through made.
   ShaderBuffer &buffer(CChar8 *name, Int size)
   {
      ShaderBuffer &b = *ShaderBuffers.lockedGet(name);
      b.create(size);
      for(Int i = 0; i < size; i++) b.data[i] = Byte(i * 7 + 1);
      made.push_back(&b);
      return b;
   }

   // Reads the latest upload back through the mapped memory, gpuSize bytes from offset. The ring
   // is dereferenced, so the buffer must have one.
   static std::vector<Byte> ringBytes(const ShaderBuffer &b)
   {
      const Byte *const at = static_cast<const Byte *>(b.ring->mapped) + b.offset;
      return std::vector<Byte>(at, at + b.gpuSize);
   }

   static void fillHalf(ShaderBuffer &b) // uploads until the current half has no room for one more
   {
      // Slot 0's half starts at 0 and slot 1's at size / 2. The first update is needed before the
      // loop because next - offset is then the aligned step of one upload. For 16384 bytes and a
      // half of 1048576 the loop stops after 64 uploads, with next exactly at the half's end.
      const Long half = b.ring->size / 2, base = half * VkFrameSlot;
      b.update();
      while(b.next + (b.next - b.offset) <= base + half) b.update();
   }

   std::vector<ShaderBuffer *> made;
   Int savedAlignment[2] = {};
};

TEST_F(ShaderBufferGpu, ringSizeUsageAndMappingFollowTheBufferSize)
{
   // The expected sizes fit 128 copies of the buffer with a floor of 2097152: 128 * 100 is far
   // below it, 128 * 16384 meets it exactly and 128 * 20000 gives 2560000.
   const struct { Int size, ring; } cases[] = {{100, 2097152}, {16384, 2097152}, {20000, 2560000}};
   for(const auto &c : cases)
   {
      ShaderBuffer &b = buffer(("Sized" + std::to_string(c.size)).c_str(), c.size);
      ASSERT_NE(b.ring, nullptr);
      EXPECT_EQ(b.ring->size, c.ring) << c.size;
      EXPECT_EQ(b.gpuSize, c.size);
      EXPECT_NE(b.ring->mapped, nullptr);
      EXPECT_EQ(b.ring->usage, UInt(VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT));
      EXPECT_TRUE(b.changed);
   }
   // The tracker's list is read under its lock. Its last entry belongs to the ring made last, so
   // the origin names the call that made it.
   const ScopedSyncLock guard(VkResourceTracker.lock);
   EXPECT_STREQ(VkResourceTracker.buffers[VkResourceTracker.buffers.elms() - 1].origin, "ShaderBuffer::create(UBO)");
}

using ShaderBufferGpuDeathTest = ShaderBufferGpu;

TEST_F(ShaderBufferGpuDeathTest, aRingThatCannotBeMadeIsFatal)
{
   // The block runs in a child process, so the injected failure does not reach the other tests.
   // The fatal text has to go to standard error, the stream the pattern is matched against.
   EXPECT_DEATH({
      Fixture::FatalTextToStderr();
      VkOomInjectCountdown = 1;
      ShaderBuffers.lockedGet("NoMemory")->create(100);
   }, "Can't create Constant Buffer");
}

TEST_F(ShaderBufferGpu, uploadsAdvanceByTheAlignmentWithinTheFrameSlotsHalf)
{
   ShaderBuffer &b = buffer("Offsets", 100);
   // Slot 1's half starts at 2097152 / 2 = 1048576, and 100 bytes rounded up to the alignment of
   // 256 put the next upload 256 further on.
   b.update();
   EXPECT_EQ(b.offset, 1048576);
   EXPECT_FALSE(b.changed);
   EXPECT_EQ(ringBytes(b), std::vector<Byte>(b.data, b.data + 100));
   b.data[0] = 0xEE;
   b.update();
   EXPECT_EQ(b.offset, 1048576 + 256);
   EXPECT_EQ(ringBytes(b), std::vector<Byte>(b.data, b.data + 100));

   VkFrameSlot = 0;                          // a new frame starts at its half's start
   b.update();
   EXPECT_EQ(b.offset, 0);
   b.update();
   EXPECT_EQ(b.offset, 256);
   VkFrameSlot = 1;
   b.update();
   EXPECT_EQ(b.offset, 1048576);

   VkUniformBufferAlignment = VkStorageBufferAlignment = 1; // never below 16
   // The alignment acts on the step after an upload, so this one still lands where the earlier
   // 256-byte step left next. Only the following one shows the new step: 100 rounded up to a
   // multiple of 16 is 112.
   b.update();
   EXPECT_EQ(b.offset, 1048576 + 256);
   b.update();
   EXPECT_EQ(b.offset, 1048576 + 256 + 112);
}

TEST_F(ShaderBufferGpu, aFullHalfDoublesTheRingAndTheOldOneGoesWhenItsSlotRetires)
{
   ShaderBuffer &b = buffer("Grows", 16384);
   fillHalf(b);
   EXPECT_EQ(b.offset, 1048576 + 1048576 - 16384);
   const VkGpuBuffer *const old = b.ring;
   // The handle is copied out now because the old ring is gone once its slot has retired.
   const uint64_t oldHandle = HandleOf(old->buffer);
   Fixture::LogLines log;
   b.update();
   EXPECT_EQ(log.all(), (std::vector<std::string>{"Vulkan UBO ring grow: 2097152 -> 4194304 bytes"}));
   ASSERT_NE(b.ring, old);
   EXPECT_EQ(b.ring->size, 4194304);
   EXPECT_EQ(b.offset, 2097152);             // the start of slot 1's half of the new ring
   EXPECT_EQ(b.next, 2097152 + 16384);
   EXPECT_EQ(ringBytes(b), std::vector<Byte>(b.data, b.data + 16384));
   {
      const ScopedSyncLock guard(VkResourceTracker.lock);
      EXPECT_STREQ(VkResourceTracker.buffers[VkResourceTracker.buffers.elms() - 1].origin, "ShaderBuffer::update(UBO grow)");
   }
   // Work already recorded may still read the old ring, so it waits in the list of deletion slot
   // 1, and no destroy call is logged until that slot retires.
   EXPECT_EQ(VkDeferredBuffers[1].elms(), 1);
   EXPECT_TRUE(DestroyLog::handles.empty());
   VkRetireFrameSlot(1);
   EXPECT_EQ(DestroyLog::handles, (std::vector<uint64_t>{oldHandle}));
}

TEST_F(ShaderBufferGpu, aGrowThatFailsWrapsToTheHalfsStartSilently)
{
   ShaderBuffer &b = buffer("WrapsOnFailure", 16384);
   fillHalf(b);
   const VkGpuBuffer *const ring = b.ring;
   VkOomInjectCountdown = 1;                 // the next GPU allocation attempt fails
   Fixture::LogLines log;
   // With no bigger ring to be had, the upload goes over the oldest data of the same half instead
   // of past its end. The ring stays in use, so nothing may be queued for deletion.
   b.update();
   EXPECT_EQ(log.starting("Vulkan UBO ring grow"), "");
   EXPECT_EQ(b.ring, ring);
   EXPECT_EQ(b.offset, 1048576);
   EXPECT_EQ(b.next, 1048576 + 16384);
   EXPECT_EQ(ringBytes(b), std::vector<Byte>(b.data, b.data + 16384));
   EXPECT_EQ(VkDeferredBuffers[0].elms() + VkDeferredBuffers[1].elms(), 0);
}

TEST_F(ShaderBufferGpu, slotTableTakesHandleRangeAndOffsetWithTheRightDirtyFlag)
{
   ShaderBuffer &b = buffer("Slotted", 100);
   b.bindSlot = 3;
   // Clearing the flags here lets the checks below see what this update raises. A new handle or
   // range asks for setDirty, while a moved offset alone asks for offsetsDirty.
   VkSlotTable.setDirty = VkSlotTable.offsetsDirty = false;
   b.update();
   const VkBufferSlot &s = VkSlotTable.buffers[3];
   EXPECT_EQ(s.buffer, b.ring->buffer);
   EXPECT_EQ(s.offset, 1048576u);
   EXPECT_EQ(s.range, 100u);
   EXPECT_TRUE(VkSlotTable.setDirty);
   EXPECT_FALSE(VkSlotTable.offsetsDirty);

   VkSlotTable.setDirty = false;
   b.update();                               // a new offset alone
   EXPECT_EQ(s.offset, 1048576u + 256);
   EXPECT_FALSE(VkSlotTable.setDirty);
   EXPECT_TRUE(VkSlotTable.offsetsDirty);

   VkSlotTable.offsetsDirty = false;
   b.bind(3);                                // nothing moved
   EXPECT_FALSE(VkSlotTable.setDirty || VkSlotTable.offsetsDirty);

   ShaderBuffer &other = buffer("SameSlot", 100);
   other.update();                           // no bind slot: the table is not touched
   EXPECT_EQ(s.buffer, b.ring->buffer);
   other.bind(3);                            // another handle
   EXPECT_EQ(s.buffer, other.ring->buffer);
   EXPECT_EQ(s.offset, VkDeviceSize(other.offset));
   EXPECT_TRUE(VkSlotTable.setDirty);

   VkSlotTable.setDirty = false;
   b.gpuSize = 64;                           // another range over the same handle
   b.bind(3);
   // The second call finds the entry already matching and must leave the raised flag standing.
   b.bind(3);
   EXPECT_EQ(s.buffer, b.ring->buffer);
   EXPECT_EQ(s.range, 64u);
   EXPECT_TRUE(VkSlotTable.setDirty);
   EXPECT_FALSE(VkSlotTable.offsetsDirty);
}

TEST_F(ShaderBufferGpu, pinnedAndOutOfRangeSlotsAreLeftAlone)
{
   ShaderBuffer &b = buffer("Pinned", 100);
   VkSlotTable.pinned = ULong(1) << 5 | ULong(1) << 63;
   VkSlotTable.setDirty = VkSlotTable.offsetsDirty = false;
   b.bind(5);
   b.bind(63);
   b.bind(64);
   b.bind(200);
   b.bind(-1);
   b.bindSlot = 5;
   b.update();
   b.bindSlot = 100;                         // a slot the table does not have
   b.update();
   for(const VkBufferSlot &slot : VkSlotTable.buffers)
   {
      EXPECT_EQ(slot.buffer, VK_NULL_HANDLE);
      EXPECT_EQ(slot.offset, VkSlotNotGiven);
      EXPECT_EQ(slot.range, VkSlotNotGiven);
   }
   EXPECT_FALSE(VkSlotTable.setDirty || VkSlotTable.offsetsDirty);
   // An unpinned slot still takes the buffer, which shows that the earlier binds were refused for
   // their slots and not because of the buffer.
   b.bind(62);
   EXPECT_EQ(VkSlotTable.buffers[62].buffer, b.ring->buffer);
}

TEST_F(ShaderBufferGpu, aBufferWithoutARingOrWithANegativeSizeUploadsAndBindsNothing)
{
   ShaderBuffer &b = *ShaderBuffers.lockedGet("NeverCreated");
   VkSlotTable.setDirty = false;
   b.bind(4);
   b.update();
   EXPECT_EQ(VkSlotTable.buffers[4].buffer, VK_NULL_HANDLE);
   EXPECT_FALSE(VkSlotTable.setDirty);

   ShaderBuffer &negative = *ShaderBuffers.lockedGet("NegativeSize");
   negative.create(-10);                     // a 6-byte copy and a ring, but nothing to upload
   made.push_back(&negative);
   negative.bindSlot = 4;
   negative.update();
   // The update still clears changed, although next has not moved and slot 4 stays empty.
   EXPECT_FALSE(negative.changed);
   EXPECT_EQ(negative.next, 0);
   EXPECT_EQ(VkSlotTable.buffers[4].buffer, VK_NULL_HANDLE);
}

TEST_F(ShaderBufferGpu, samplerGoesWhenItsSlotRetiresOrAtOnceWhileShuttingDown)
{
   ShaderSampler s;
   s.sampler = sampler();
   // The member is cleared at once, while the handle itself waits in the list of deletion slot 1.
   s.del();
   EXPECT_EQ(s.sampler, VK_NULL_HANDLE);
   ASSERT_EQ(VkDeferredSamplers[1].elms(), 1);
   VkRetireFrameSlot(1);
   EXPECT_EQ(VkDeferredSamplers[1].elms(), 0);

   s.sampler = sampler();
   VkShuttingDown = true;
   s.del();
   VkShuttingDown = false;
   EXPECT_EQ(s.sampler, VK_NULL_HANDLE);
   EXPECT_EQ(VkDeferredSamplers[0].elms() + VkDeferredSamplers[1].elms(), 0); // destroyed: the layer reports a leak otherwise
}

TEST_F(ShaderBufferGpu, teardownLeavesTheTrackerWithoutRings)
{
   buffer("TornDown", 100);
   ShaderBuffer &grown = buffer("TornDownGrown", 16384);
   fillHalf(grown);
   grown.update();                           // the old ring waits for its slot
   SamplerLinearWCC.sampler = sampler();
   // ShutShaderParams removes the buffers itself, so made is emptied first; otherwise TearDown
   // would call del through pointers to buffers that are gone.
   made.clear();
   ShutShaderParams();
   EXPECT_EQ(SamplerLinearWCC.sampler, VK_NULL_HANDLE);
   EXPECT_EQ(FindShaderBuffer("TornDown"), nullptr);
   // Deferred rings stay alive until their slot retires, so both slots are retired before the
   // tracker is searched.
   VkRetireFrameSlot(0);
   VkRetireFrameSlot(1);
   const ScopedSyncLock guard(VkResourceTracker.lock);
   for(Int i = 0; i < VkResourceTracker.buffers.elms(); i++)
      EXPECT_STRNE(VkResourceTracker.buffers[i].origin, "ShaderBuffer::create(UBO)");
   for(Int i = 0; i < VkResourceTracker.buffers.elms(); i++)
      EXPECT_STRNE(VkResourceTracker.buffers[i].origin, "ShaderBuffer::update(UBO grow)");
}

} // namespace
} // namespace TG
