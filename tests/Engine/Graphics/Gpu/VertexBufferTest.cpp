// Vertex and index buffers on lavapipe: lock nesting, staging round trips, the mapped road of
// dynamic buffers, uploads inside a frame, the headless CPU copy and the file form.
#include "File/File.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Gpu/VertexBuffer.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/Graphics/Gpu/Recorders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace TG {
namespace {

using Fixture::BarrierRecorder;
// Released buffers wait on the frame slots; the slots retire before the device goes.
class Buffers : public Fixture::EngineDevice {
protected:
   void TearDown() override
   {
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      EngineDevice::TearDown();
   }
};

// Buffer copies recorded in any command buffer, passed on to the driver.
struct CopyRecorder {
   // Static because the hook is a plain function without an object. Recorders therefore share one
   // list, which each new one empties.
   static inline std::vector<VkDeviceSize> sizes;
   // The driver's function is stored in Real before the hook goes in, so Record has something to
   // call from the first copy on.
   CopyRecorder() : _real(vkCmdCopyBuffer) { sizes.clear(); Real() = _real; vkCmdCopyBuffer = &Record; }
  ~CopyRecorder() { vkCmdCopyBuffer = _real; }
private:
   static PFN_vkCmdCopyBuffer &Real() { static PFN_vkCmdCopyBuffer f = nullptr; return f; }
   // Lists the size of every region, then passes the call on unchanged, so the copies still take
   // place and tests can compare the bytes as well.
   static void VKAPI_CALL Record(VkCommandBuffer c, VkBuffer s, VkBuffer d, uint32_t n, const VkBufferCopy *r)
   {
      for(uint32_t i = 0; i < n; i++) sizes.push_back(r[i].size);
      Real()(c, s, d, n, r);
   }
   PFN_vkCmdCopyBuffer _real;
};

// Byte i is seed + 7 * i modulo 256: with seed 3, index 36 holds 255 and index 37 wraps to 6. Two
// patterns with different seeds differ at every index, so stale data can't pass for new.
std::vector<Byte> Pattern(Int n, Byte seed) { std::vector<Byte> v(static_cast<size_t>(n)); for(Int i = 0; i < n; i++) v[size_t(i)] = Byte(seed + i * 7); return v; }

// A nested lock may ask only for what the outer one already grants: read-write admits the other
// modes, read admits read, and write and append admit each other but no reading. An admitted lock
// returns the same pointer and raises the count to 2. A refused one returns null and leaves count
// and mode alone, so it needs no unlock of its own.
TEST_F(Buffers, nestedLocksFollowTheActiveMode)
{
   const struct { BUF_LOCK first, second; Bool allowed; } cases[] = {
      {BUF_LOCK_READ_WRITE, BUF_LOCK_READ, true}, {BUF_LOCK_READ_WRITE, BUF_LOCK_WRITE, true}, {BUF_LOCK_READ_WRITE, BUF_LOCK_APPEND, true},
      {BUF_LOCK_READ, BUF_LOCK_READ, true},       {BUF_LOCK_READ, BUF_LOCK_WRITE, false},      {BUF_LOCK_READ, BUF_LOCK_READ_WRITE, false},
      {BUF_LOCK_WRITE, BUF_LOCK_APPEND, true},    {BUF_LOCK_WRITE, BUF_LOCK_READ, false},      {BUF_LOCK_APPEND, BUF_LOCK_WRITE, true},
      {BUF_LOCK_APPEND, BUF_LOCK_READ_WRITE, false},
   };
   const std::vector<Byte> data = Pattern(64, 1);
   for(const auto &c : cases)
   {
      VtxBuf vb;
      ASSERT_TRUE(vb.create(16, 4, false, data.data()));
      Byte *const first = vb.lock(c.first);
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(vb.lock(c.second), c.allowed ? first : nullptr) << Int(c.first) << " then " << Int(c.second);
      EXPECT_EQ(vb.lockCount(), c.allowed ? 2 : 1);
      // Only an admitted second lock is undone here; the outer mode must still stand afterwards,
      // until the count reaches 0.
      if(c.allowed) { EXPECT_EQ(vb.unlock(), 1); }
      EXPECT_EQ(vb.lockMode(), c.first);
      EXPECT_EQ(vb.unlock(), 0);
      EXPECT_EQ(vb.lockMode(), BUF_LOCK_NONE);
      EXPECT_EQ(vb.unlock(), 0);           // nothing left to unlock
   }
   VtxBuf vb;
   ASSERT_TRUE(vb.create(16, 4, false));
   EXPECT_EQ(vb.lock(BUF_LOCK_NONE), nullptr);
}

// Takes a static buffer of 12 * 25 = 300 bytes through its whole cycle: upload at creation,
// download for a read lock, upload again when a write lock ends. The version counts content
// changes, so the read leaves it alone and the write adds one.
TEST_F(Buffers, writtenBytesSurviveAnUploadAndADownload)
{
   const std::vector<Byte> first = Pattern(300, 3), second = Pattern(300, 90);
   VtxBuf vb;
   ASSERT_TRUE(vb.create(12, 25, false, first.data()));
   ASSERT_NE(vb.gpu(), nullptr);
   EXPECT_EQ(vb.gpu()->usage, VtxBufUsage);
   const VkGpuBuffer *const gpu = vb.gpu();
   ASSERT_TRUE(vb.create(12, 25, false));  // same shape, no data: kept
   EXPECT_EQ(vb.gpu(), gpu);

   Byte *const read = vb.lock(BUF_LOCK_READ);
   ASSERT_NE(read, nullptr);
   EXPECT_EQ(std::vector<Byte>(read, read + 300), first);
   const UInt version = vb.gpu()->version;
   vb.unlock();
   EXPECT_EQ(vb.gpu()->version, version);  // a read changes nothing

   Byte *const write = vb.lock(BUF_LOCK_WRITE);
   ASSERT_NE(write, nullptr);
   std::memcpy(write, second.data(), second.size());
   EXPECT_EQ(vb.unlock(), 0);
   EXPECT_EQ(vb.gpu()->version, version + 1);
   EXPECT_EQ(vb.cpuData(), nullptr);       // the copy went with the unlock
   // With the CPU copy gone, this lock has to fetch the bytes from the GPU, so the comparison
   // shows that the upload arrived.
   const Byte *const again = vb.lock(BUF_LOCK_READ);
   ASSERT_NE(again, nullptr);
   EXPECT_EQ(std::vector<Byte>(again, again + 300), second);
   vb.unlock();
}

// Three 16-bit indices take 6 bytes while the GPU buffer is made 8 long. The copy is limited to 6,
// since the source array has no more to read, and bytes() reports the 6 as well.
TEST_F(Buffers, threeShortIndicesMakeAnEightByteBufferOfWhichSixAreCopied)
{
   const UShort indices[3] = {0x0102, 0x0304, 0x0506};
   // Set up before the creation, because the upload it has to see is recorded there.
   const CopyRecorder copies;
   IndBuf ib;
   ASSERT_TRUE(ib.create(3, true, false, indices));
   ASSERT_NE(ib.gpu(), nullptr);
   EXPECT_EQ(ib.gpu()->size, 8);
   EXPECT_EQ(ib.gpu()->usage, IndBufUsage);
   EXPECT_EQ(CopyRecorder::sizes, std::vector<VkDeviceSize>{6});
   EXPECT_EQ(ib.inds(), 3);
   EXPECT_EQ(ib.bytes(), 6);
   const Byte *const read = ib.lock(BUF_LOCK_READ);
   ASSERT_NE(read, nullptr);
   EXPECT_EQ(std::memcmp(read, indices, 6), 0);
   ib.unlock();
}

// 65536 * 65536 and 0x40000000 * 4 both come to 2^32, which wraps to 0 in 32 bits and would pass
// for an empty buffer if the product were not checked. A failed create also gives up the buffer
// held before. A count of zero is no failure: it succeeds without a GPU buffer and keeps the
// vertex size.
TEST_F(Buffers, sizesThatOverflowOrAreNegativeFailAndLeaveTheBufferEmpty)
{
   VtxBuf vb;
   ASSERT_TRUE(vb.create(8, 4, false));
   EXPECT_FALSE(vb.create(-1, 4, false));
   EXPECT_EQ(vb.gpu(), nullptr);
   EXPECT_FALSE(vb.create(65536, 65536, false));
   EXPECT_TRUE(vb.create(8, 0, false));    // empty but valid
   EXPECT_EQ(vb.gpu(), nullptr);
   EXPECT_EQ(vb.vtxSize(), 8);

   IndBuf ib;
   EXPECT_FALSE(ib.create(0x40000000, false, false));
   EXPECT_FALSE(ib.create(-3, true, false));
   EXPECT_TRUE(ib.create(0, true, false));
}

// A dynamic buffer stays mapped, so lock returns the mapping itself and unlock has nothing to
// copy. No staging buffer is taken, and the write still raises the version from 0 to 1 so that
// users of the buffer can tell that it changed.
TEST_F(Buffers, aDynamicBufferIsWrittenThroughItsMappingWithoutStaging)
{
   VtxBuf vb;
   ASSERT_TRUE(vb.create(8, 16, true));
   ASSERT_NE(vb.gpu()->mapped, nullptr);
   const Int idle = VkStagingPool::Idle.elms();
   // Starts after the creation, so that the list covers only the lock and the unlock.
   const CopyRecorder copies;
   Byte *const p = vb.lock(BUF_LOCK_WRITE);
   EXPECT_EQ(p, vb.gpu()->mapped);
   const std::vector<Byte> data = Pattern(128, 5);
   std::memcpy(p, data.data(), data.size());
   EXPECT_EQ(vb.unlock(), 0);
   EXPECT_TRUE(CopyRecorder::sizes.empty());
   EXPECT_EQ(VkStagingPool::Idle.elms(), idle);
   EXPECT_EQ(vb.cpuData(), nullptr);
   EXPECT_EQ(std::memcmp(vb.gpu()->mapped, data.data(), data.size()), 0);
   EXPECT_EQ(vb.gpu()->version, 1u);
   vb.del();                               // the mapping is not freed as a CPU copy
   EXPECT_EQ(vb.gpu(), nullptr);
}

// The return value of unlock is the remaining lock count, not the fate of the upload. Both rounds
// lose their 4 * 64 = 256 bytes and still return 0, and only the log tells of the loss, once for
// the two.
TEST_F(Buffers, aLostUploadIsReportedOnceAndUnlockStillSucceeds)
{
   VtxBuf vb;
   ASSERT_TRUE(vb.create(4, 64, false));
   const Fixture::LogLines log;
   for(Int i = 0; i < 2; i++)
   {
      ASSERT_NE(vb.lock(BUF_LOCK_WRITE), nullptr);
      // Begins after the lock, so the refusal meets only the upload made by unlock, and ends with
      // each round.
      const Fixture::AllocationRefusal refusal(VkTransferCommandPool); // no one-shot transfer can begin
      EXPECT_EQ(vb.unlock(), 0);
   }
   EXPECT_EQ(log.count("[VkMemory] VtxBuf::unlock upload lost: "), 1u);
   EXPECT_TRUE(log.has("[VkMemory] VtxBuf::unlock upload lost: 256 bytes (further reports suppressed)"));
}

// A frame opened by hand, as in the staging tests: uploads go into the slot's upload command buffer.
class BuffersInFrame : public Buffers {
protected:
   void SetUp() override
   {
      Buffers::SetUp();
      // A fatal assertion in the base SetUp leaves only that function, so without this check the
      // code below would go on without a device.
      if(HasFatalFailure()) return;
      // A non-null handle is enough to make the engine take a frame as open; it must never reach a
      // Vulkan call.
      VkSwapchainHandle = reinterpret_cast<VkSwapchainKHR>(uintptr_t(1)); // only looked at
      VkFrameSlot = 0;
      VkCurrentCommandBuffer = VkSlotFrameCommandBuffer(0);
      const VkCommandBufferBeginInfo begin = vkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
      ASSERT_EQ(vkBeginCommandBuffer(VkCurrentCommandBuffer, &begin), VK_SUCCESS);
   }
   // Undoes SetUp in reverse: the frame's command buffer is ended without being submitted, and the
   // made-up swapchain handle is cleared before the base class retires the slots and takes down
   // the device.
   void TearDown() override
   {
      vkEndCommandBuffer(VkCurrentCommandBuffer);
      VkSwapchainHandle = VK_NULL_HANDLE;
      Buffers::TearDown();
   }
};

// Each unlock writes all 32 * 4 = 128 bytes of the same buffer, so the second copy must wait for
// the first. The buffer is created without data, which makes the first of these writes its first
// upload in the frame.
TEST_F(BuffersInFrame, twoUploadsInOneFrameAreSeparatedByOneTransferBarrier)
{
   IndBuf ib;
   ASSERT_TRUE(ib.create(32, false, false));
   const ULong syncUploads = VkTransferStats.uploads;
   const BarrierRecorder barriers;
   for(Byte fill : {Byte(0x11), Byte(0x22)})
   {
      Byte *const p = ib.lock(BUF_LOCK_WRITE);
      ASSERT_NE(p, nullptr);
      std::memset(p, fill, 128);
      ib.unlock();
   }
   // The opening barrier is recorded too, but its source names shader stages besides transfer. The
   // exact comparison leaves it out and counts only barriers between two copies.
   Int transferToTransfer = 0;
   for(const auto &b : BarrierRecorder::memory)
      transferToTransfer += b.srcStages == VK_PIPELINE_STAGE_2_TRANSFER_BIT && b.dstStages == VK_PIPELINE_STAGE_2_TRANSFER_BIT;
   EXPECT_EQ(transferToTransfer, 1);
   EXPECT_EQ(VkFrameSlotStates[0].pendingStaging.elms(), 2);
   EXPECT_EQ(VkTransferStats.uploads, syncUploads); // nothing waited for
   // The uploads are still only recorded at this point. Unless the read lock submits them before
   // its download, the bytes could not be the 0x22 of the second write, checked at both ends.
   const Byte *const read = ib.lock(BUF_LOCK_READ); // the pending uploads go first
   ASSERT_NE(read, nullptr);
   EXPECT_EQ(read[0], 0x22);
   EXPECT_EQ(read[127], 0x22);
   ib.unlock();
}

// Without a device, creation succeeds either way and the counts are known. With the switch at 1
// the data is kept in memory and locks return it; at 0 there is nothing to lock and they return
// null. Both shapes use the same 24 bytes: 12 * 2 for the vertices and 6 * 4 for the indices.
TEST(BuffersHeadless, aCpuCopyIsKeptOnlyWhenTheSwitchAsksForIt)
{
   // The test holds only without a device, so one left over from another test has to stop it here.
   ASSERT_EQ(VkLogicalDevice, VK_NULL_HANDLE);
   const Int saved = HeadlessBufferDataSwitch;
   const std::vector<Byte> data = Pattern(24, 9);
   for(Int on : {1, 0})
   {
      HeadlessBufferDataSwitch = on;
      VtxBuf vb;
      ASSERT_TRUE(vb.create(12, 2, false, data.data()));
      EXPECT_EQ(vb.vtxs(), 2);
      IndBuf ib;
      ASSERT_TRUE(ib.create(6, false, false, data.data()));
      Byte *const v = vb.lock(BUF_LOCK_READ_WRITE);
      Byte *const i = ib.lock(BUF_LOCK_READ);
      if(on)
      {
         ASSERT_NE(v, nullptr);
         ASSERT_NE(i, nullptr);
         EXPECT_EQ(std::memcmp(v, data.data(), 24), 0);
         EXPECT_EQ(std::memcmp(i, data.data(), 24), 0);
         EXPECT_EQ(ib.inds(), 6);
         EXPECT_EQ(vb.unlock(), 0);
         EXPECT_EQ(vb.cpuData(), v);       // the copy is the storage: it stays
      }
      else
      {
         EXPECT_EQ(v, nullptr);
         EXPECT_EQ(i, nullptr);
      }
   }
   HeadlessBufferDataSwitch = saved;
}

struct Written {                           // a memory file holding what the writer put in
   File f;
   // The file is set up for memory before fill writes to it, and goes back to position 0 so that
   // the loader starts at the version number.
   template<typename Fill> explicit Written(Fill fill) { f.writeMemBlocks(256); fill(f); f.setPos(0); }
};

// The vertex form is a version, the vertex size, the count and the raw bytes: 0, 8, 5 and then 40
// bytes. The index form has a 16-bit flag in place of the size, so 20 indices fill the same 40
// bytes.
TEST_F(Buffers, fileFormsLoadAndShortOnesFail)
{
   const std::vector<Byte> data = Pattern(40, 2);
   {
      Written w([&](File &f) { f.putVarUInt(0).putUInt(8).putUInt(5); f.put(data.data(), 40); });
      VtxBuf vb;
      ASSERT_TRUE(vb.loadData(w.f));
      EXPECT_EQ(vb.vtxSize(), 8);
      EXPECT_EQ(vb.vtxs(), 5);
      EXPECT_FALSE(vb.dynamic());
      const Byte *const p = vb.lock(BUF_LOCK_READ);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(std::vector<Byte>(p, p + 40), data);
      vb.unlock();
   }
   {
      Written w([&](File &f) { f.putVarUInt(0).putByte(1).putUInt(20); f.put(data.data(), 40); });
      IndBuf ib;
      ASSERT_TRUE(ib.loadData(w.f));
      EXPECT_TRUE(ib.bit16());
      EXPECT_EQ(ib.inds(), 20);
   }
   // Each entry breaks one thing: 8 bytes where 8 * 5 = 40 are announced, a complete file with
   // another version, a header that stops after 2 bytes, and a count that reads as -1. The lambdas
   // capture nothing, so they convert to plain function pointers.
   const struct { CChar8 *what; void (*fill)(File &); } shortFiles[] = {
      {"bytes missing", [](File &f) { f.putVarUInt(0).putUInt(8).putUInt(5); f.put("12345678", 8); }},
      {"version 1", [](File &f) { f.putVarUInt(1).putUInt(1).putUInt(1); f.putByte(0); }},
      {"header cut", [](File &f) { f.putVarUInt(0).putU16(8); }},
      {"negative count", [](File &f) { f.putVarUInt(0).putUInt(8).putUInt(0xFFFFFFFF); }},
   };
   for(const auto &c : shortFiles)
   {
      Written w(c.fill);
      VtxBuf vb;
      // Starts from a live buffer, so that the null gpu() below shows that a failed load drops the
      // old contents too.
      ASSERT_TRUE(vb.create(4, 4, false));
      EXPECT_FALSE(vb.loadData(w.f)) << c.what;
      EXPECT_FALSE(w.f.ok()) << c.what;
      EXPECT_EQ(vb.gpu(), nullptr) << c.what;
   }
   // Three 32-bit indices need 12 bytes and the file has 4.
   Written cut([](File &f) { f.putVarUInt(0).putByte(0).putUInt(3); f.put("1234", 4); });
   IndBuf ib;
   EXPECT_FALSE(ib.loadData(cut.f));
   EXPECT_FALSE(cut.f.ok());
}

} // namespace
} // namespace TG
