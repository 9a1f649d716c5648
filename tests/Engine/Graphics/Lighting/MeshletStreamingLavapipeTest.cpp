// Meshlet residency streaming from memory on lavapipe, validation on: the GPU is played by writing
// the request flags of the mapped feedback buffer. Nodes own one cluster each (node i: cluster i).
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Lighting/Meshlet.h"
#include "Mesh/MeshRender.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/DeviceCalls.h"
#include "Engine/Graphics/Gpu/EngineGlobals.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TG {
namespace {

using Fixture::DeviceCalls;
using Fixture::LogLines;

constexpr Int   Nodes = 5;
constexpr UInt  Stride = 8;
constexpr UInt  First = 100;               // the pool's first meshlet
constexpr Byte  Canary = 0xCD;

class MeshletStreamingLavapipe : public GpuTest {
protected:
   void SetUp() override
   {
      GpuTest::SetUp();
      if(HasFatalFailure()) return;
      savedFrame = VkFrameNumber;
      DeviceCalls::real = gpu.getDeviceProcAddr;
      ASSERT_TRUE(Fixture::AdoptTestDevice(gpu, &DeviceCalls::Procs, 0));
   }
   void TearDown() override
   {
      for(MeshletMappedBuffer &b : made) MeshletUnmapBuffer(b);
      made.clear();
      GpuMeshlet.parity = 0;
      Fixture::ReleaseTestDevice();
      VkFrameNumber = savedFrame;
      GpuTest::TearDown();
   }

   Ptr Map(Int index, VkDeviceSize size)
   {
      made.emplace_back();
      MeshletMappedBuffer &b = made.back();
      EXPECT_TRUE(MeshletMapBuffer(b, size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true));
      std::memset(b.mapped, Canary, size);
      if(index >= 0) { entry.buffers[index] = b.buffer; entry.allocations[index] = b.allocation; }
      else           { entry.feedback = b.buffer; entry.feedbackAllocation = b.allocation; }
      return b.mapped;
   }
   // counts[i]: meshlets of cluster i; slots: the pool; the buffers hold 64 canary meshlets past it.
   void Build(std::initializer_list<UShort> counts, UInt slots)
   {
      render.streamNodes.setNum(Nodes);
      render.clusterMeshletCounts.setNum(Nodes);
      render.clusterRefs.setNum(Nodes);
      Int c = 0;
      for(const UShort n : counts) render.clusterMeshletCounts[c++] = n;
      for(Int i = 0; i < Nodes; i++) { render.streamNodes[i] = {i, 1, 0}; render.clusterRefs[i] = i; }
      render.streamNodeCount = Nodes;

      entry.render = &render;
      entry.streamingEnabled = entry.streamingActive = true;
      entry.nodeCount = Nodes;
      entry.nodeStride = Stride;
      entry.clusterLimit = Nodes;
      entry.firstStreamedMeshlet = First;
      const UInt capacity = First + slots * 64;
      entry.meshletCapacity = capacity;
      entry.boundsCapacity = capacity * 2;
      entry.extraCapacity = capacity;
      entry.hasExtra = true;
      const UInt padded = capacity + 64;
      entry.clusterTableMapped = Map(0, Nodes * 16);
      entry.meshletMapped = Map(3, padded * 16);
      entry.boundsMapped = Map(4, padded * 32);
      entry.extraMapped = Map(8, padded * 8);
      entry.feedbackMapped = Map(-1, 4 * Stride * 4);
      std::memset(entry.feedbackMapped, 0, 4 * Stride * 4);

      // source meshlet j of cluster i: bytes (i * 64 + j) & 0x7F
      const Int sources = Nodes * 64;
      entry.sourceMeshlets.setNum(sources * 16);
      entry.sourceBounds.setNum(sources * 32);
      entry.sourceBoundsCount = sources;
      entry.sourceExtra.setNum(sources);
      for(Int s = 0; s < sources; s++)
      {
         std::memset(entry.sourceMeshlets.data() + s * 16, s & 0x7F, 16);
         std::memset(entry.sourceBounds.data() + s * 32, s & 0x7F, 32);
         entry.sourceExtra[s] = 0x0101010101010101ull * ULong(s & 0x7F);
      }
      for(Int i = 0; i < Nodes; i++)
      {
         entry.clusterIds.add(i);
         entry.sourceStart.add(UInt(i * 64));
         entry.boundsIndex.add(UInt(i * 64));
         entry.currentSlot.add(-1);
      }
      entry.resident.setNum(Nodes);
      entry.lastRequested.setNum(Nodes);
      for(UInt s = 0; s < slots; s++) entry.freeSlots.add(s);
   }
   UInt *words(Int array) { return static_cast<UInt *>(entry.feedbackMapped) + Stride * array; }
   Bool frame(Int f, std::initializer_list<Int> requested)
   {
      VkFrameNumber = f;
      for(const Int n : requested) words(2 + GpuMeshlet.parity)[n] = 1;
      return GpuMeshlet.updateStreaming(entry);
   }
   Bool untouchedFrom(Int meshlet)const   // every buffer's bytes from meshlet on still the canary
   {
      const auto clean = [](CPtr p, ULong from, ULong to) {
         for(ULong i = from; i < to; i++) if(static_cast<const Byte *>(p)[i] != Canary) return false;
         return true;
      };
      const ULong end = entry.meshletCapacity + 64;
      return clean(entry.meshletMapped, meshlet * 16ull, end * 16) && clean(entry.boundsMapped, meshlet * 32ull, end * 32) &&
             clean(entry.extraMapped, meshlet * 8ull, end * 8);
   }

   MeshRender render;
   GpuMeshletClass::Entry entry;
   std::vector<MeshletMappedBuffer> made;
   Int savedFrame = 0;
};

TEST_F(MeshletStreamingLavapipe, aSixtyFourMeshletClusterLandsInItsSlot)
{
   Build({64, 3, 3, 3, 3}, 2);
   DeviceCalls calls;
   ASSERT_TRUE(frame(0, {0}));
   EXPECT_EQ(calls.count("vkFlushMappedMemoryRanges"), 0) << "coherent memory needs no flush";
   EXPECT_EQ(entry.lastRequested[0], 0xFFFFFFFFu) << "frame 0 must not read as never requested";
   EXPECT_EQ(entry.resident[0], 1);
   const UInt start = First + 1 * 64;      // the last free slot is taken first
   UInt table = 0;
   std::memcpy(&table, entry.clusterTableMapped, 4);
   EXPECT_EQ(table, start);
   const Byte *d = static_cast<const Byte *>(entry.meshletMapped), *b = static_cast<const Byte *>(entry.boundsMapped);
   const ULong *x = static_cast<const ULong *>(entry.extraMapped);
   EXPECT_EQ(d[start * 16], 0);
   EXPECT_EQ(d[(start + 63) * 16 + 15], 63);
   EXPECT_EQ(b[(start + 63) * 32 + 31], 63);
   EXPECT_EQ(x[start + 63], 0x0101010101010101ull * 63);
   EXPECT_TRUE(untouchedFrom(start + 64));
   EXPECT_EQ(d[start * 16 - 1], Canary);
   EXPECT_EQ(entry.currentSlot[0], 1);
   // the GPU's view: resident flags of parity 0 written, the requests zeroed
   EXPECT_EQ(words(0)[0], 1u);
   EXPECT_EQ(words(0)[1], 0u);
   EXPECT_EQ(words(2)[0], 0u);
   EXPECT_EQ(entry.streamableNodes, 5u);
   EXPECT_EQ(entry.residentNodes, 1u);
}

TEST_F(MeshletStreamingLavapipe, unsafeRewritesAreRejectedOnceAndStopTheEntry)
{
   struct Case { const char *name; UShort count; UInt sourceStart; };
   const Case cases[] = {
      {"65 meshlets", 65, 0},
      {"a source range past the descriptors", 3, Nodes * 64 - 2},
   };
   LogLines log;
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      for(MeshletMappedBuffer &b : made) MeshletUnmapBuffer(b);
      made.clear();
      entry.~Entry();
      new(&entry) GpuMeshletClass::Entry();
      Build({c.count, 3, 3, 3, 3}, 2);
      entry.sourceStart[0] = c.sourceStart;
      const ULong before = entry.residencyVersion;
      EXPECT_FALSE(frame(3, {0}));
      EXPECT_FALSE(entry.streamingActive);
      EXPECT_FALSE(frame(4, {0})) << "later calls stop at the same point";
      EXPECT_EQ(entry.resident[0], 0);
      EXPECT_EQ(entry.freeSlots.elms(), 2) << "the slot went back";
      EXPECT_EQ(entry.residencyVersion, before);
      EXPECT_TRUE(untouchedFrom(0));
   }
   EXPECT_EQ(log.count("GpuMeshlet: unsafe streamed descriptor rewrite rejected"), 1u);
}

TEST_F(MeshletStreamingLavapipe, aNodeAskedFourFramesAgoIsServedAndFiveFramesAgoIgnored)
{
   for(const UInt age : {4u, 5u})
   {
      SCOPED_TRACE(age);
      for(MeshletMappedBuffer &b : made) MeshletUnmapBuffer(b);
      made.clear();
      entry.~Entry();
      new(&entry) GpuMeshletClass::Entry();
      Build({3, 3, 3, 3, 3}, 2);
      entry.lastRequested[2] = 50 - age;
      ASSERT_TRUE(frame(50, {}));
      EXPECT_EQ(entry.resident[2], age == 4 ? 1 : 0);
   }
}

TEST_F(MeshletStreamingLavapipe, slotPressureEvictsEveryStaleNodeAndRetiredSlotsReturnAfterFourFrames)
{
   Build({3, 3, 3, 3, 3}, 2);
   ASSERT_TRUE(frame(10, {0, 1}));
   ASSERT_EQ(entry.resident[0] + entry.resident[1], 2);
   const Int slotOf0 = entry.currentSlot[0];
   const ULong version = entry.residencyVersion;
   EXPECT_NE(version, 0u);
   ASSERT_TRUE(frame(11, {}));
   EXPECT_EQ(entry.residencyVersion, version) << "no change, no new version";

   ASSERT_TRUE(frame(15, {2}));           // nodes 0 and 1 are 5 frames stale, of equal age
   EXPECT_EQ(entry.resident[0] + entry.resident[1] + entry.resident[2], 0) << "both evicted, node 2 waits";
   ASSERT_EQ(entry.retiringSlots.elms(), 2);
   EXPECT_EQ(Int(entry.retiringSlots[0].slot), slotOf0) << "the lower index goes first";
   EXPECT_EQ(entry.retiringSlots[0].frame, 15u);
   EXPECT_NE(entry.residencyVersion, version);

   ASSERT_TRUE(frame(18, {}));            // three frames: not back yet
   EXPECT_EQ(entry.freeSlots.elms(), 0);
   EXPECT_EQ(entry.resident[2], 0);
   ASSERT_TRUE(frame(19, {}));            // asked at 15, four frames ago; the slots are back
   EXPECT_EQ(entry.resident[2], 1);
   EXPECT_EQ(entry.freeSlots.elms(), 1);
   EXPECT_EQ(words(0 + GpuMeshlet.parity)[2], 1u);
}

TEST_F(MeshletStreamingLavapipe, anEntryWithoutFeedbackChangesNothing)
{
   Build({3, 3, 3, 3, 3}, 2);
   words(2)[0] = 1;
   entry.feedbackMapped = nullptr;
   VkFrameNumber = 7;
   EXPECT_FALSE(GpuMeshlet.updateStreaming(entry));
   EXPECT_EQ(entry.lastRequested[0], 0u);
   EXPECT_EQ(entry.freeSlots.elms(), 2);
   EXPECT_EQ(entry.lastServiced, 0u);
   EXPECT_TRUE(untouchedFrom(0));
}

} // namespace
} // namespace TG
