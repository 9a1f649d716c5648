// The meshlet registry on lavapipe, validation on: released entries and buffer records wait for
// their frame slot (or go at once during shut-down), the frame begin's parity, read-backs, counters
// and upload buffer, the frame service's counter, and the shut-down.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Lighting/Meshlet.h"
#include "Mesh/MeshRender.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/EngineGlobals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace TG {
namespace {

using Fixture::LogLines;

// Drives the global registry GpuMeshlet on a real Vulkan device and judges it by how many
// allocations the allocator still holds. The fixture lends the test device to the engine's globals
// and takes it back after each test. Tests fill the registry's lists and per-parity state directly
// through the helpers, then trigger a release, a slot retirement, a frame begin or a shut-down.
// VkFrameNumber, VkDeletionSlot and VkShuttingDown act as hidden inputs to those calls, so a test
// sets them first. Because the registry outlives each test, state left in it would carry over to
// the next one.
class MeshletRegistryLavapipe : public GpuTest {
protected:
   void SetUp() override
   {
      GpuTest::SetUp();
      // A fatal failure in the base SetUp returns only from that function, so it has to be checked
      // here before the device is used.
      if(HasFatalFailure()) return;
      savedCaps = VkDeviceCaps;
      savedFrame = VkFrameNumber;
      // The capabilities start from zero, so the registry sees buffer device address as the one
      // capability set, matching the allocator flag passed below.
      VkDeviceCaps = {};
      VkDeviceCaps.bufferDeviceAddress = true;
      ASSERT_TRUE(Fixture::AdoptTestDevice(gpu, gpu.getDeviceProcAddr, VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT));
   }
   void TearDown() override
   {
      // The order matters: the flag is cleared first, the registry then gives up its buffers while
      // the device and allocator are still adopted, and only after that is the device released and
      // are the saved globals put back.
      VkShuttingDown = false;
      GpuMeshlet.shut();
      // The count of survivor reports is limited, so it starts again at zero for the next test.
      GpuMeshlet.survivorReports = 0;
      Fixture::ReleaseTestDevice();
      VkDeviceCaps = savedCaps;
      VkFrameNumber = savedFrame;
      GpuTest::TearDown();
   }

   // Sums the live allocations over the memory heaps. The number covers the whole allocator, not
   // just the registry, so most tests compare it with a value taken just before the step under
   // test.
   static UInt Allocations()
   {
      VkPhysicalDeviceMemoryProperties memory{};
      vkGetPhysicalDeviceMemoryProperties(VkPhysicalDeviceHandle, &memory);
      VmaBudget budgets[VK_MAX_MEMORY_HEAPS] = {};
      vmaGetHeapBudgets(VkAllocator, budgets);
      UInt n = 0;
      for(UInt i = 0; i < memory.memoryHeapCount; i++) n += budgets[i].statistics.allocationCount;
      return n;
   }
   // Creates one buffer with its own allocation, so each call raises Allocations() by one. A
   // failed assertion returns from this helper only; the calling test goes on.
   static void Make(VkBuffer &buffer, VmaAllocation &allocation, VkDeviceSize size = 256)
   {
      VkBufferCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
      info.size = size;
      info.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
      VmaAllocationCreateInfo memory{};
      memory.usage = VMA_MEMORY_USAGE_AUTO;
      ASSERT_EQ(vmaCreateBuffer(VkAllocator, &info, &memory, &buffer, &allocation, nullptr), VK_SUCCESS);
   }
   // An entry of render with buffers 0, 3 and the feedback buffer.
   void Register(const MeshRender &render)
   {
      // The entry keeps only the address of render, so render must stay alive as long as the entry
      // is listed. Three buffers are made here, which is the 3 in the allocation counts of the
      // tests.
      GpuMeshletClass::Entry &e = GpuMeshlet.entries.New();
      e.render = &render;
      Make(e.buffers[0], e.allocations[0]);
      Make(e.buffers[3], e.allocations[3]);
      Make(e.feedback, e.feedbackAllocation);
      // One arbitrary id, so that a test can see whether the list travels with the entry when it
      // is retired.
      e.clusterIds.add(7);
   }
   // Adds a record holding two buffers, or with withBuffers false one that names its render but
   // owns nothing.
   void Record(const MeshRender &render, Bool withBuffers = true)
   {
      GpuMeshletClass::BufferRecord &r = GpuMeshlet.bufferRecords.New();
      r.render = &render;
      if(withBuffers) { Make(r.buffers[0], r.allocations[0]); Make(r.buffers[1], r.allocations[1]); }
   }

   VkDeviceCapsBytes savedCaps;
   Int savedFrame = 0;
};

TEST_F(MeshletRegistryLavapipe, aReleasedEntryLivesUntilItsSlotIsRetired)
{
   MeshRender a, b;
   Register(b);
   Register(a);
   Record(a);
   const UInt before = Allocations();
   // Two entries of 3 buffers and one record of 2 give 8, which also shows that the allocator was
   // empty at the start.
   ASSERT_EQ(before, 3u + 3u + 2u);
   // The deletion slot picks the retire list that del() fills. Slot 1 is used so that retiring
   // slot 0 below can be shown to leave it alone.
   VkDeletionSlot = 1;
   a.del();
   EXPECT_EQ(GpuMeshlet.entries.elms(), 1);
   EXPECT_EQ(GpuMeshlet.entries[0].render, &b);
   EXPECT_EQ(GpuMeshlet.bufferRecords.elms(), 0);
   ASSERT_EQ(GpuMeshlet.retiredEntries[1].elms(), 1);
   EXPECT_EQ(GpuMeshlet.retiredEntries[1][0].render, nullptr) << "the owner is cleared";
   EXPECT_EQ(GpuMeshlet.retiredEntries[1][0].clusterIds.elms(), 1) << "the whole entry moved";
   EXPECT_EQ(GpuMeshlet.retiredRecords[1].elms(), 1);
   EXPECT_EQ(Allocations(), before) << "nothing goes before the slot comes round";
   GpuMeshlet.retireFrameSlot(0);
   EXPECT_EQ(Allocations(), before);
   GpuMeshlet.retireFrameSlot(1);
   // The 3 buffers of a's entry and the 2 of its record are gone: 8 - 5 = 3, the buffers of b.
   EXPECT_EQ(Allocations(), before - 5);
   EXPECT_EQ(GpuMeshlet.retiredEntries[1].elms() + GpuMeshlet.retiredRecords[1].elms(), 0);
   // The fixture does not restore this global, and other tests expect releases to land in slot 0.
   VkDeletionSlot = 0;
}

TEST_F(MeshletRegistryLavapipe, duringShutDownAReleaseDestroysAtOnce)
{
   MeshRender a;
   Register(a);
   Record(a);
   const UInt before = Allocations();
   // With the flag set, del() frees the 3 + 2 buffers without a later slot retirement, and the
   // retire lists stay empty.
   VkShuttingDown = true;
   a.del();
   EXPECT_EQ(Allocations(), before - 5);
   EXPECT_EQ(GpuMeshlet.retiredEntries[0].elms() + GpuMeshlet.retiredRecords[0].elms(), 0);
   EXPECT_EQ(GpuMeshlet.entries.elms(), 0);
}

TEST_F(MeshletRegistryLavapipe, bufferRecordsGoWithTheirRenderOnly)
{
   MeshRender a, b;
   // The records of a and b are interleaved, so removal has to cope with matches at the front, in
   // the middle and at the end of the list.
   Record(a);
   Record(b);
   Record(a, false);                       // two null buffers: neither retired nor destroyed
   Record(b);
   Record(a);
   a.del();                                // a has no entry: its records are still released
   ASSERT_EQ(GpuMeshlet.bufferRecords.elms(), 2);
   EXPECT_EQ(GpuMeshlet.bufferRecords[0].render, &b);
   EXPECT_EQ(GpuMeshlet.bufferRecords[1].render, &b);
   // Different buffers show that both of b's records survived, rather than one of them standing
   // twice in the list.
   EXPECT_NE(GpuMeshlet.bufferRecords[0].buffers[0], GpuMeshlet.bufferRecords[1].buffers[0]);
   EXPECT_EQ(GpuMeshlet.retiredRecords[0].elms(), 2) << "the null record is not retired";
}

TEST_F(MeshletRegistryLavapipe, aRetiredPairIsDestroyedOnlyWhenBothHalvesAreSet)
{
   MeshletRetiredBuffer whole, half;
   Make(whole.buffer, whole.allocation);
   Make(half.buffer, half.allocation);
   // Keeps the allocation handle, since the registry is about to be given a pair without it and
   // the test must free that buffer itself.
   const VmaAllocation kept = half.allocation;
   half.allocation = nullptr;
   GpuMeshlet.retiredBuffers[0].add(whole);
   GpuMeshlet.retiredBuffers[0].add(half);
   const UInt before = Allocations();
   GpuMeshlet.retireFrameSlot(0);
   // Both buffers are in the count taken before, but only the whole pair is destroyed; the half
   // pair is dropped from the list with its buffer still alive.
   EXPECT_EQ(Allocations(), before - 1);
   EXPECT_EQ(GpuMeshlet.retiredBuffers[0].elms(), 0);
   vmaDestroyBuffer(VkAllocator, half.buffer, kept);
}

TEST_F(MeshletRegistryLavapipe, beginFrameFlipsOncePerDeviceFrameAndPublishesTheVsmReadback)
{
   VkFrameNumber = 10;
   // The read-back is placed in parity 0, the one the first frame begin leaves when it flips to 1.
   MeshletVsmReadback &vsm = GpuMeshlet.parities[0].vsm;
   ASSERT_TRUE(MeshletMapBuffer(vsm.buffer, 64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true));
   const UInt words[2] = {123, 456};
   std::memcpy(vsm.buffer.mapped, words, sizeof words);
   vsm.pending = true;
   vsm.recorded[0] = 7;
   vsm.recorded[1] = 9;
   EXPECT_EQ(GpuMeshlet.beginFrame(), 1);
   EXPECT_EQ(GpuMeshlet.beginFrame(), 1) << "the same device frame";
   EXPECT_FALSE(vsm.pending);
   // The first two figures come from the mapped words, the next two from the values stored on the
   // CPU in recorded.
   EXPECT_EQ(GpuMeshlet.vsmStats[0], 123u);
   EXPECT_EQ(GpuMeshlet.vsmStats[1], 456u);
   EXPECT_EQ(GpuMeshlet.vsmStats[2], 7u);
   EXPECT_EQ(GpuMeshlet.vsmStats[3], 9u);
   // A new device frame number is what allows the next flip, from 1 back to 0.
   VkFrameNumber = 11;
   EXPECT_EQ(GpuMeshlet.beginFrame(), 0);
}

TEST_F(MeshletRegistryLavapipe, theUploadBufferIsAtLeast64KiBAndKeptWhileLargeEnough)
{
   MeshletParity &p = GpuMeshlet.parities[0];
   p.requiredUpload = 100;
   ASSERT_TRUE(GpuMeshlet.ensureUploadBuffer(p));
   EXPECT_EQ(p.uploadSize, 65536u);
   EXPECT_NE(p.upload.mapped, nullptr);
   const ULong firstId = p.upload.id;
   EXPECT_NE(firstId, 0u);
   const VkBuffer first = p.upload.buffer;
   // Exactly the current size still fits, so buffer and id must stay the same.
   p.requiredUpload = 65536;
   ASSERT_TRUE(GpuMeshlet.ensureUploadBuffer(p));
   EXPECT_EQ(p.upload.buffer, first);
   EXPECT_EQ(p.upload.id, firstId);
   p.requiredUpload = 65537;
   ASSERT_TRUE(GpuMeshlet.ensureUploadBuffer(p));
   // One byte more forces a new buffer of exactly the required size, with no rounding up. The id
   // is compared instead of the handle, because a driver may reuse a handle value.
   EXPECT_EQ(p.uploadSize, 65537u);
   EXPECT_NE(p.upload.id, firstId);
   VmaAllocationInfo info{};
   vmaGetAllocationInfo(VkAllocator, p.upload.allocation, &info);
   EXPECT_GE(info.size, 65537u);
}

TEST_F(MeshletRegistryLavapipe, theSurvivorGuardReportsEightTimesAndTheCountersAreZeroed)
{
   LogLines log;
   // A stride of 64 bytes is 16 words, hence next * 16 below; the 128 byte buffer holds one block
   // for each parity.
   GpuMeshlet.counterStride = 64;
   ASSERT_TRUE(MeshletMapBuffer(GpuMeshlet.counters, 128, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true));
   UInt *words = static_cast<UInt *>(GpuMeshlet.counters.mapped);
   for(Int frame = 0; frame < 10; frame++)
   {
      VkFrameNumber = 100 + frame;
      // The frame begin reads the block of the parity it flips to, so the words must be written
      // there beforehand. The frame number has to change on each pass, or there would be no flip.
      const Int next = 1 - GpuMeshlet.parity;
      words[next * 16 + 0] = 1;
      words[next * 16 + 1] = 2;
      words[next * 16 + 2] = 5;
      GpuMeshlet.beginFrame();
      EXPECT_EQ(GpuMeshlet.lastCounters[1], 2u);
      // The block is cleared once read, so old counts are not reported again when this parity
      // returns.
      EXPECT_EQ(words[next * 16 + 0] | words[next * 16 + 1] | words[next * 16 + 2], 0u);
   }
   // Ten frames each carry 5 rejected records, yet only eight lines are logged.
   EXPECT_EQ(log.count("GpuMeshlet: hierarchy survivor append guard rejected 5 records"), 8u);
   EXPECT_TRUE(log.has("GpuMeshlet: hierarchy survivor append guard rejected 5 records (further reports suppressed)"));
}

TEST_F(MeshletRegistryLavapipe, theFrameServiceRunsOnlyWithEntriesAndSkipsZero)
{
   VkFrameNumber = 5;
   GpuMeshlet.frameService();
   EXPECT_EQ(GpuMeshlet.lastDeviceFrame, -1) << "an empty registry: no frame begin";
   MeshRender a;
   GpuMeshlet.entries.New().render = &a;
   // The next increment wraps to 0, which the counter must skip, so it lands on 1.
   GpuMeshlet.meshletFrame = ~0ull;
   GpuMeshlet.frameService();
   EXPECT_EQ(GpuMeshlet.meshletFrame, 1u);
   EXPECT_EQ(GpuMeshlet.lastDeviceFrame, 5);
   // The entry points at the local a, so it is removed before a goes out of scope.
   GpuMeshlet.entries.clear();
}

TEST_F(MeshletRegistryLavapipe, shutDestroysEveryObjectAndWithoutADeviceResetsOnlyTheStride)
{
   MeshRender a;
   Register(a);
   Record(a);
   MeshRender b;
   Register(b);
   b.del();                                // onto slot 0's retire list
   GpuMeshlet.parities[1].requiredUpload = 10;
   ASSERT_TRUE(GpuMeshlet.ensureUploadBuffer(GpuMeshlet.parities[1]));
   ASSERT_TRUE(MeshletMapBuffer(GpuMeshlet.parities[0].vsm.buffer, 64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true));
   GpuMeshlet.meshletFrame = 9;
   GpuMeshlet.shut();
   // An absolute zero works here because each buffer in this test was handed to the registry: live
   // entry, record, retired entry, upload buffer and read-back.
   EXPECT_EQ(Allocations(), 0u);
   EXPECT_EQ(GpuMeshlet.entries.elms() + GpuMeshlet.bufferRecords.elms() + GpuMeshlet.retiredEntries[0].elms(), 0);
   EXPECT_EQ(GpuMeshlet.meshletFrame, 0u);
   EXPECT_EQ(GpuMeshlet.parities[1].requiredUpload, 0u);
   EXPECT_EQ(GpuMeshlet.lastDeviceFrame, -1);

   const VkDevice device = VkLogicalDevice;
   // Hiding the device is harmless to the objects, as the first shut() has already destroyed them.
   // The handle is put back straight after the call because TearDown needs it.
   VkLogicalDevice = VK_NULL_HANDLE;
   GpuMeshlet.counterStride = 64;
   GpuMeshlet.counterStrideWords = 16;
   GpuMeshlet.shut();
   VkLogicalDevice = device;
   EXPECT_EQ(GpuMeshlet.counterStride, 0u);
   EXPECT_EQ(GpuMeshlet.counterStrideWords, 0u);
}

// Its own process with TG_VSM_LOG=1 (the switch is read once).
using MeshletShadowLogApart = MeshletRegistryLavapipe;
// The alias gives the same fixture a second suite name, so a test filter can select this test
// alone.
TEST_F(MeshletShadowLogApart, theShadowWorkLineCarriesTheSumsAndIgnoresARecordPastTheEnd)
{
   if(!std::getenv("TG_VSM_LOG")) GTEST_SKIP() << "run by ctest with TG_VSM_LOG=1";
   LogLines log;
   VkFrameNumber = 77;
   ASSERT_EQ(GpuMeshlet.parity, 0);
   MeshletShadowWork &w = GpuMeshlet.parities[1].shadowWork; // the parity the frame begin flips to
   ASSERT_TRUE(MeshletMapBuffer(w.readback, 64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true));
   UInt *words = static_cast<UInt *>(w.readback.mapped);
   std::memset(words, 0, 64);
   // The count is the fourth word of a 16 byte record, so headers at bytes 0 and 16 put it in
   // words 3 and 7.
   words[3] = 6;                           // record 0 at 0: 6 of 4 expected, 2 over
   words[7] = 3;                           // record 1 at 16: 3 of 10
   words[15] = 1000;                       // a header at 56 lies past 64 - 16
   w.bytes = 64;
   w.frame = 42;
   w.candidates = 9;
   w.chunks = 3;
   for(const UInt h : {0u, 16u, 56u}) w.headers.add(h);
   for(const UInt o : {4u, 10u, 1u}) w.expected.add(o);
   w.pendingLog = true;
   EXPECT_EQ(GpuMeshlet.beginFrame(), 1);
   // Selected is min(6, 4) + min(3, 10) = 7, which leaves 2 of the 9 candidates rejected; overflow
   // is 6 - 4 = 2. The 1000 appears in no sum, and the frame is the recorded 42, not the current
   // 77.
   EXPECT_TRUE(log.has("GpuMeshlet: shadow work frame=42 spatial=1 candidates=9 selected=7 rejected=2 chunks=3 overflow=2"));
   EXPECT_FALSE(w.pendingLog);
   EXPECT_EQ(w.headers.elms() + w.expected.elms(), 0) << "the record is reset";
}

} // namespace
} // namespace TG
