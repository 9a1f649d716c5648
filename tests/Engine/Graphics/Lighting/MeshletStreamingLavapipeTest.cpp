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

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <condition_variable>
#include <thread>

namespace TG {
namespace {

using Fixture::DeviceCalls;
using Fixture::LogLines;

// Drives GpuMeshlet.updateStreaming by hand over a small entry whose GPU buffers are host-mapped
// and filled with a canary, so a test can see which bytes an update wrote and which it left. Build
// lays out the entry, frame() sets the frame number, raises request flags and runs one update, and
// the tests then read slots, flags and buffer bytes. The second fixture moves descriptors and
// extra words to a stream file, which brings in a reader thread and a pending list guarded by
// MeshletStreamCache.lock. There a request is queued by one update, read by the thread, and
// consumed by a later update. GpuMeshlet, MeshletStreamCache and VkFrameNumber are globals, so the
// fixtures put back what they change.
constexpr Int   Nodes = 5;
// Words in each of the four feedback arrays. It is larger than Nodes, so code that steps by the
// node count instead of the stride reads the wrong words.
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
   // The buffers go before the device they were made on. Parity returns to 0 because tests name
   // arrays by number: words(2) is the request array only while parity is 0.
   void TearDown() override
   {
      for(MeshletMappedBuffer &b : made) MeshletUnmapBuffer(b);
      made.clear();
      GpuMeshlet.parity = 0;
      Fixture::ReleaseTestDevice();
      VkFrameNumber = savedFrame;
      GpuTest::TearDown();
   }

   // Makes one mapped buffer and hooks it into the entry: index 0 or above picks a place in
   // entry.buffers, a negative one means the feedback buffer. The entry gets copies of the
   // handles, so growth of the vector does no harm; the reference b is good only until the next
   // emplace_back. EXPECT is used because ASSERT cannot return from a function that has a result.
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
      // With two slots this is 100 + 2 * 64 = 228: slot 0 covers meshlets 100 to 163, slot 1
      // covers 164 to 227. The buffers themselves hold 292, so a write past the declared capacity
      // hits canary bytes that a test can check and not foreign memory.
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
      // Map has just filled the buffer with the canary, and any leftover non-zero word could read
      // as a request or a resident flag.
      std::memset(entry.feedbackMapped, 0, 4 * Stride * 4);

      // source meshlet j of cluster i: bytes (i * 64 + j) & 0x7F
      const Int sources = Nodes * 64;
      entry.sourceMeshlets.setNum(sources * 16);
      entry.sourceBounds.setNum(sources * 32);
      entry.sourceBoundsCount = sources;
      entry.sourceExtra.setNum(sources);
      for(Int s = 0; s < sources; s++)
      {
         // The mask keeps source bytes at 127 or below, so copied data cannot be mistaken for the
         // canary 0xCD (205). Values repeat after 128 meshlets: cluster 1 starts at 64, but
         // cluster 2 starts at 0 again like cluster 0, so content checks are made on clusters 0
         // and 1.
         std::memset(entry.sourceMeshlets.data() + s * 16, s & 0x7F, 16);
         std::memset(entry.sourceBounds.data() + s * 32, s & 0x7F, 32);
         entry.sourceExtra[s] = 0x0101010101010101ull * ULong(s & 0x7F);
      }
      for(Int i = 0; i < Nodes; i++)
      {
         // These lists are appended to, not resized, so Build needs a fresh entry; a second call
         // on the same one would double them and the free slots. Tests that build more than once
         // therefore destroy and re-create the entry first.
         entry.clusterIds.add(i);
         entry.sourceStart.add(UInt(i * 64));
         entry.boundsIndex.add(UInt(i * 64));
         entry.currentSlot.add(-1);
      }
      entry.resident.setNum(Nodes);
      entry.lastRequested.setNum(Nodes);
      for(UInt s = 0; s < slots; s++) entry.freeSlots.add(s);
   }
   // Arrays 0 and 1 hold the resident flags for parity 0 and 1, arrays 2 and 3 the requests for
   // the same parities. With parity 1, node 3's request is word 8 * 3 + 3 = 27.
   UInt *words(Int array) { return static_cast<UInt *>(entry.feedbackMapped) + Stride * array; }
   // One streaming step: the request flags are raised in the current parity's array before the
   // update reads them. An empty list means the GPU asked for nothing new in that frame, yet
   // earlier requests still count through lastRequested.
   Bool frame(Int f, std::initializer_list<Int> requested)
   {
      VkFrameNumber = f;
      for(const Int n : requested) words(2 + GpuMeshlet.parity)[n] = 1;
      return GpuMeshlet.updateStreaming(entry);
   }
   Bool untouchedFrom(Int meshlet)const   // every buffer's bytes from meshlet on still the canary
   {
      // Compares bytes in the half-open range from..to. The ranges reach through the 64 spare
      // meshlets past the capacity; the cluster table and the feedback buffer are not looked at.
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
   // Owner of the mapped buffers. The entry's destructor is run while these are tracked here, and
   // TearDown or the test itself unmaps them.
   std::vector<MeshletMappedBuffer> made;
   Int savedFrame = 0;
};

TEST_F(MeshletStreamingLavapipe, aSixtyFourMeshletClusterLandsInItsSlot)
{
   // 64 meshlets fill a slot exactly, the largest count that fits, so an error of one at either
   // end would show in the neighbouring bytes.
   Build({64, 3, 3, 3, 3}, 2);
   DeviceCalls calls;
   ASSERT_TRUE(frame(0, {0}));
   EXPECT_EQ(calls.count("vkFlushMappedMemoryRanges"), 0) << "coherent memory needs no flush";
   // Zero in lastRequested stands for a node that was not asked for, so a request in frame 0 has
   // to be stored as another value.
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
   // The last byte of slot 0, just before the written range: the copy must not begin early.
   EXPECT_EQ(d[start * 16 - 1], Canary);
   EXPECT_EQ(entry.currentSlot[0], 1);
   // the GPU's view: resident flags of parity 0 written, the requests zeroed
   EXPECT_EQ(words(0)[0], 1u);
   EXPECT_EQ(words(0)[1], 0u);
   EXPECT_EQ(words(2)[0], 0u);
   EXPECT_EQ(entry.streamableNodes, 5u);
   EXPECT_EQ(entry.residentNodes, 1u);
}

// Both bounds of a rewrite are tried: 65 meshlets do not fit a slot of 64, and a source start of
// 318 with 3 meshlets ends at 321, past the 320 descriptors. The update must refuse before it
// writes any byte, return the slot it took and switch the entry off.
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
      // Set after Build, which fills sourceStart with the valid value.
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
   // Two separate entries were rejected, yet one line is expected, so the message is limited
   // across entries and not per entry.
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
      // No flag is raised in this frame; the age alone decides. At frame 50 a stored 46 is four
      // frames old and served, a stored 45 is five and ignored.
      entry.lastRequested[2] = 50 - age;
      ASSERT_TRUE(frame(50, {}));
      EXPECT_EQ(entry.resident[2], age == 4 ? 1 : 0);
   }
}

// Follows two slots through a full cycle. Nodes 0 and 1 take them at frame 10, and node 2 asks at
// 15, when both holders are five frames stale. Evicted slots are not reused at once but retire
// with their frame number: at 18 they are three frames old and held back, at 19 they are four and
// free again.
TEST_F(MeshletStreamingLavapipe, slotPressureEvictsEveryStaleNodeAndRetiredSlotsReturnAfterFourFrames)
{
   Build({3, 3, 3, 3, 3}, 2);
   ASSERT_TRUE(frame(10, {0, 1}));
   ASSERT_EQ(entry.resident[0] + entry.resident[1], 2);
   // Kept now because eviction clears the node's hold on it, and the retiring list is compared
   // with it later.
   const Int slotOf0 = entry.currentSlot[0];
   const ULong version = entry.residencyVersion;
   EXPECT_NE(version, 0u);
   ASSERT_TRUE(frame(11, {}));
   EXPECT_EQ(entry.residencyVersion, version) << "no change, no new version";

   // One slot would do for node 2, but eviction takes each stale node, not just as many as are
   // needed.
   ASSERT_TRUE(frame(15, {2}));           // nodes 0 and 1 are 5 frames stale, of equal age
   EXPECT_EQ(entry.resident[0] + entry.resident[1] + entry.resident[2], 0) << "both evicted, node 2 waits";
   ASSERT_EQ(entry.retiringSlots.elms(), 2);
   EXPECT_EQ(Int(entry.retiringSlots[0].slot), slotOf0) << "the lower index goes first";
   EXPECT_EQ(entry.retiringSlots[0].frame, 15u);
   EXPECT_NE(entry.residencyVersion, version);

   ASSERT_TRUE(frame(18, {}));            // three frames: not back yet
   EXPECT_EQ(entry.freeSlots.elms(), 0);
   EXPECT_EQ(entry.resident[2], 0);
   // Both limits meet here: the slots have waited exactly four frames, and node 2's request is
   // exactly four frames old and so still valid. One frame later the request would have lapsed.
   ASSERT_TRUE(frame(19, {}));            // asked at 15, four frames ago; the slots are back
   EXPECT_EQ(entry.resident[2], 1);
   EXPECT_EQ(entry.freeSlots.elms(), 1);
   EXPECT_EQ(words(0 + GpuMeshlet.parity)[2], 1u);
}

TEST_F(MeshletStreamingLavapipe, anEntryWithoutFeedbackChangesNothing)
{
   Build({3, 3, 3, 3, 3}, 2);
   // Written while the feedback pointer is still set, since words() goes through it. The pending
   // flag shows that the update returns before it reads requests.
   words(2)[0] = 1;
   entry.feedbackMapped = nullptr;
   VkFrameNumber = 7;
   EXPECT_FALSE(GpuMeshlet.updateStreaming(entry));
   EXPECT_EQ(entry.lastRequested[0], 0u);
   EXPECT_EQ(entry.freeSlots.elms(), 2);
   EXPECT_EQ(entry.lastServiced, 0u);
   EXPECT_TRUE(untouchedFrom(0));
}

// Three entries go into the registry and one frameService call steps the shared count from 40 to
// 41. An entry whose lastServiced already equals the new count is skipped. Residency versions can
// be compared between entries, so the smaller version on the last entry proves that it was served
// first.
TEST_F(MeshletStreamingLavapipe, theFrameServiceServesEntriesLastToFirstOncePerCount)
{
   const ULong savedMeshletFrame = GpuMeshlet.meshletFrame;
   for(Int n = 0; n < 3; n++)
   {
      Build({3, 3, 3, 3, 3}, 2);
      words(2)[0] = words(3)[0] = 1;       // node 0 asked in either parity
      // The registry takes over the entry's contents, and the fixture's member is then re-created
      // empty so that Build can fill it for the next round. The buffers of all three rounds stay
      // in made.
      GpuMeshlet.entries.New().take(entry);
      entry.~Entry();
      new(&entry) GpuMeshletClass::Entry();
   }
   GpuMeshlet.meshletFrame = 40;
   GpuMeshlet.entries[1].lastServiced = 41; // already served at the coming count
   VkFrameNumber = 20;
   GpuMeshlet.frameService();

   const GpuMeshletClass::Entry &a = GpuMeshlet.entries[0], &b = GpuMeshlet.entries[1], &c = GpuMeshlet.entries[2];
   EXPECT_EQ(GpuMeshlet.meshletFrame, 41u);
   EXPECT_EQ(a.lastServiced, 41u);
   EXPECT_EQ(c.lastServiced, 41u);
   EXPECT_EQ(b.resident[0], 0) << "served once per count";
   EXPECT_EQ(a.resident[0], 1);
   EXPECT_EQ(c.resident[0], 1);
   EXPECT_LT(c.residencyVersion, a.residencyVersion) << "the last entry first";

   GpuMeshlet.entries.del();               // the buffers are the fixture's
   // Upload buffers held by the global parities are not in made, so they are released here, before
   // TearDown lets the device go.
   for(MeshletParity &p : GpuMeshlet.parities) { MeshletUnmapBuffer(p.upload); p.uploadSize = 0; }
   GpuMeshlet.lastDeviceFrame = -1;
   GpuMeshlet.meshletFrame = savedMeshletFrame;
}

// Disk streaming: the entry's descriptors and extra words go to a stream file by the writer, and
// the reader thread fills the requests from it; bounds stay in memory.
class MeshletStreamingDisk : public MeshletStreamingLavapipe {
protected:
   // A working folder of its own: the cases of this binary run side by side and ".meshlet_stream"
   // lies in the working folder.
   void SetUp() override
   {
      MeshletStreamingLavapipe::SetUp();
      if(HasFatalFailure()) return;
      saved = std::filesystem::current_path();
      const std::string name = std::string("tg_meshlet_disk_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
      work = std::filesystem::temp_directory_path() / name;
      // Clears what an earlier run that was cut off may have left under the same test name.
      std::filesystem::remove_all(work);
      std::filesystem::create_directories(work);
      std::filesystem::current_path(work);
   }
   void TearDown() override
   {
      // The reader is stopped first, so no thread can touch the hook or a request while they are
      // taken down. A queued request is also in the pending list, so deleting through pending is
      // enough and the queue is only cleared; deleting from both would free it twice. The folder
      // and the outside files are removed before the working folder changes back, because some of
      // their paths are relative.
      MeshletStreamCache.stopReader();
      MeshletStreamCache.readHook = nullptr;
      {
         const ScopedSyncLock guard(MeshletStreamCache.lock);
         for(Int i = MeshletStreamCache.pending.elms(); --i >= 0;) GpuMeshletClass::deleteStreamRequest(MeshletStreamCache.pending[i]);
         MeshletStreamCache.pending.clear();
         MeshletStreamCache.queue.clear();
      }
      MeshletStreamCache.removeFolder();
      std::error_code ec;
      for(const std::string &p : outside) std::filesystem::remove(p, ec);
      // Empty when SetUp stopped early; the working folder was not changed then and must not be
      // touched.
      if(!saved.empty())
      {
         std::filesystem::current_path(saved);
         std::filesystem::remove_all(work, ec);
      }
      MeshletStreamingLavapipe::TearDown();
   }
   // Build, then the descriptors and extras only on disk: the in-memory copies are scrambled.
   void BuildOnDisk(UInt slots)
   {
      Build({3, 3, 3, 3, 3}, slots);
      ASSERT_TRUE(GpuMeshlet.writeStreamFile(entry));
      // 0xEE is above the 127 that source bytes can reach, so data taken from memory instead of
      // the file is recognised. The bounds are left intact because they are still copied from
      // memory.
      std::memset(entry.sourceMeshlets.data(), 0xEE, entry.sourceMeshlets.elms());
      for(Int i = 0; i < entry.sourceExtra.elms(); i++) entry.sourceExtra[i] = ~0ull;
   }
   std::string path()const { return Str8(entry.streamPath).data(); }
   Int pendingCount()
   {
      const ScopedSyncLock guard(MeshletStreamCache.lock);
      return MeshletStreamCache.pending.elms();
   }
   // The lock covers the lookup, not the use of the pointer. The caller may read the request only
   // while it stays pending, that is, after waitDone and before the next update or cancel.
   MeshletStreamRequest *pendingAt(Int i)
   {
      const ScopedSyncLock guard(MeshletStreamCache.lock);
      return i < MeshletStreamCache.pending.elms() ? MeshletStreamCache.pending[i] : nullptr;
   }
   Bool waitDone()                         // every pending request read; bounded so a lost wake-up fails instead of hanging
   {
      // 2000 tries of 5 ms bound the wait at about ten seconds. The lock is let go before each
      // sleep so the reader can take it, and an empty list counts as done at once.
      for(Int tries = 0; tries < 2000; tries++)
      {
         {
            const ScopedSyncLock guard(MeshletStreamCache.lock);
            Bool all = true;
            for(Int i = 0; i < MeshletStreamCache.pending.elms(); i++) all &= MeshletStreamCache.pending[i]->done;
            if(all) return true;
         }
         std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return false;
   }
   std::vector<std::string> outside;       // files made outside the folder
   std::filesystem::path saved, work;
};

// The file is a 16-byte head, then 320 descriptors of 16 bytes, then 320 extra words of 8, 7696
// bytes together. Node 1's cluster starts at meshlet 64, so its descriptors lie at 16 + 1024 =
// 1040 and its extra words at 16 + 5120 + 512 = 5648. The first update only queues the read and
// reserves slot 1; the node turns resident when a later update consumes the finished request.
TEST_F(MeshletStreamingDisk, aRequestCarriesItsOffsetsAndTheNodeTurnsResidentWhenConsumed)
{
   BuildOnDisk(2);
   EXPECT_EQ(entry.streamPath.length() > 0, true);
   EXPECT_TRUE(MeshletStreamCache.ownsPath(entry.streamPath));
   EXPECT_EQ(std::filesystem::file_size(path()), 16u + 320 * 16 + 320 * 8);
   EXPECT_EQ(std::filesystem::status(Str8(MeshletStreamCache.folder).data()).permissions() & std::filesystem::perms::all,
             std::filesystem::perms::owner_all);

   ASSERT_TRUE(frame(3, {1}));
   ASSERT_EQ(pendingCount(), 1);
   {
      const ScopedSyncLock guard(MeshletStreamCache.lock);
      const MeshletStreamRequest &q = *MeshletStreamCache.pending[0];
      EXPECT_EQ(q.node, 1);
      EXPECT_EQ(q.first, 64u);
      EXPECT_EQ(q.meshletOffset, 16u + 64 * 16);
      EXPECT_EQ(q.meshletBytes, 3u * 16);
      EXPECT_EQ(q.extraOffset, 16u + 320 * 16 + 64 * 8);
      EXPECT_EQ(q.extraBytes, 3u * 8);
      ASSERT_EQ(q.slots.elms(), 1);
      EXPECT_EQ(q.slots[0], 1);
   }
   EXPECT_EQ(entry.resident[1], 0) << "resident only once read";
   EXPECT_EQ(entry.freeSlots.elms(), 1);
   ASSERT_TRUE(waitDone());
   // A finished read stays in the list until an update consumes it.
   EXPECT_EQ(pendingCount(), 1);

   ASSERT_TRUE(frame(5, {}));
   EXPECT_EQ(pendingCount(), 0);
   EXPECT_EQ(entry.resident[1], 1);
   EXPECT_EQ(words(GpuMeshlet.parity)[1], 1u);
   const UInt start = First + 64;
   UInt table = 0;
   // Cluster 1's table entry lies 16 bytes in, as each cluster has 16 bytes there.
   std::memcpy(&table, static_cast<const Byte *>(entry.clusterTableMapped) + 16, 4);
   EXPECT_EQ(table, start);
   const Byte *d = static_cast<const Byte *>(entry.meshletMapped), *b = static_cast<const Byte *>(entry.boundsMapped);
   const ULong *x = static_cast<const ULong *>(entry.extraMapped);
   EXPECT_EQ(d[start * 16], 64) << "from the file, not the scrambled memory";
   EXPECT_EQ(d[(start + 2) * 16 + 15], 66);
   EXPECT_EQ(b[(start + 2) * 32], 66);
   EXPECT_EQ(x[start + 2], 0x0101010101010101ull * 66);
   EXPECT_TRUE(untouchedFrom(start + 3));
   EXPECT_EQ(d[start * 16 - 1], Canary);
}

TEST_F(MeshletStreamingDisk, aShortReadFailsOnceAndGivesTheSlotsBack)
{
   LogLines log;
   BuildOnDisk(2);
   // This leaves 1060 bytes: node 1 needs 1040 to 1087, so only 20 of its 48 descriptor bytes can
   // be read.
   std::filesystem::resize_file(path(), 16 + 64 * 16 + 20); // node 1's descriptors cut short
   ASSERT_TRUE(frame(3, {1}));
   ASSERT_TRUE(waitDone());
   EXPECT_TRUE(pendingAt(0)->failed);
   // consumed, its slot back; still asked for (3 is within four frames), so requested again at once
   ASSERT_TRUE(frame(4, {}));
   ASSERT_EQ(pendingCount(), 1);
   // Of two slots one is in use by the repeated request, so the failed one came straight back
   // without the four-frame wait that an evicted slot has.
   EXPECT_EQ(entry.freeSlots.elms(), 1);
   ASSERT_TRUE(waitDone());
   ASSERT_TRUE(frame(9, {}));              // fails again, no longer asked for
   EXPECT_EQ(pendingCount(), 0);
   EXPECT_EQ(entry.resident[1], 0);
   EXPECT_EQ(entry.freeSlots.elms(), 2);
   EXPECT_TRUE(untouchedFrom(0));
   EXPECT_EQ(log.count("GpuMeshlet: stream-disk read FAILED"), 1u);
}

TEST_F(MeshletStreamingDisk, aReadWhoseSourceRangePassesItsDataIsAnUnsafeRewrite)
{
   LogLines log;
   BuildOnDisk(2);
   ASSERT_TRUE(frame(3, {1}));
   ASSERT_TRUE(waitDone());
   // The read holds meshlets 64 to 66, but the rewrite would now want 65 to 67. Meshlet 67 exists
   // in the source as a whole, so the check has to be against the data of this read.
   entry.sourceStart[1] = 65;              // one meshlet on: the last descriptor would come from past the read
   EXPECT_FALSE(frame(4, {}));
   EXPECT_FALSE(entry.streamingActive);
   EXPECT_EQ(pendingCount(), 1) << "left pending";
   EXPECT_FALSE(frame(5, {}));
   EXPECT_EQ(entry.resident[1], 0);
   EXPECT_TRUE(untouchedFrom(0));
   EXPECT_EQ(log.count("GpuMeshlet: unsafe streamed descriptor rewrite rejected"), 1u);
}

namespace Hold {                           // the reader kept inside its first request until let go
std::mutex m;
std::condition_variable cv;
Bool inside = false, letGo = false;
MeshletStreamRequest *held = nullptr;
// Runs on the reader thread. The first call records its request and blocks; later calls see held
// set and return. The wait gives up the mutex so the test can look at inside and set letGo, and
// the predicate keeps a stray wake-up from ending it.
void Hook(MeshletStreamRequest &q)
{
   std::unique_lock<std::mutex> lock(m);
   if(held) return;
   held = &q;
   inside = true;
   cv.notify_all();
   cv.wait(lock, [] { return letGo; });
}
} // namespace Hold

// Covers the three states a request can be in when its entry is cancelled. Queued and finished
// ones belong to the canceller and are deleted, while one being read is still in the reader's
// hands, so it is only marked and the reader frees it.
TEST_F(MeshletStreamingDisk, aCancelDeletesQueuedAndDoneRequestsAndLeavesOneBeingReadToTheReader)
{
   Hold::held = nullptr;
   Hold::inside = Hold::letGo = false;
   MeshletStreamCache.readHook = Hold::Hook;
   BuildOnDisk(2);
   const std::string file = path();
   ASSERT_TRUE(frame(3, {0, 1}));          // node 0 is taken and held, node 1 waits in the queue
   {
      // Until the hook reports in, node 0 might still be in the queue and the counts below would
      // depend on timing.
      std::unique_lock<std::mutex> lock(Hold::m);
      ASSERT_TRUE(Hold::cv.wait_for(lock, std::chrono::seconds(10), [] { return Hold::inside; }));
   }
   ASSERT_EQ(pendingCount(), 2);
   ASSERT_TRUE(frame(4, {0, 1}));
   EXPECT_EQ(pendingCount(), 2) << "a node with a pending request is not asked again";
   {
      const ScopedSyncLock guard(MeshletStreamCache.lock);
      ASSERT_EQ(MeshletStreamCache.queue.elms(), 1);
      EXPECT_EQ(MeshletStreamCache.queue[0]->node, 1);
   }
   GpuMeshlet.cancelStreamRequests(entry);
   {
      const ScopedSyncLock guard(MeshletStreamCache.lock);
      EXPECT_EQ(MeshletStreamCache.queue.elms(), 0) << "the queued one deleted";
      EXPECT_EQ(MeshletStreamCache.pending.elms(), 0);
      // The object can still be read although it has left the pending list, because the reader is
      // blocked inside the hook with it.
      EXPECT_TRUE(Hold::held->cancelled) << "the one being read only marked";
      EXPECT_FALSE(Hold::held->done);
   }
   EXPECT_FALSE(std::filesystem::exists(file)) << "the entry owned its file";
   EXPECT_EQ(entry.render, nullptr);
   EXPECT_FALSE(entry.diskStreaming);
   {
      // Changed under the mutex, so the reader cannot miss it between testing the predicate and
      // going to sleep.
      std::lock_guard<std::mutex> lock(Hold::m);
      Hold::letGo = true;
   }
   Hold::cv.notify_all();
   MeshletStreamCache.stopReader();        // the reader deletes the held one; a leak or a second delete shows under ASan

   // done, not yet consumed: deleted by the cancel
   MeshletStreamCache.readHook = nullptr;
   for(MeshletMappedBuffer &m : made) MeshletUnmapBuffer(m);
   made.clear();
   entry.~Entry();
   new(&entry) GpuMeshletClass::Entry();
   BuildOnDisk(2);
   ASSERT_TRUE(frame(8, {2}));
   ASSERT_TRUE(waitDone());
   ASSERT_EQ(pendingCount(), 1);
   GpuMeshlet.cancelStreamRequests(entry);
   EXPECT_EQ(pendingCount(), 0);
}

// Each case gives the cancel a path that it must not delete, either because the entry does not own
// it or because it leads out of the folder by an absolute path, by parent steps or through a link.
// Two steps up from the folder is the working folder, where the victim lies.
TEST_F(MeshletStreamingDisk, onlyAFileTheEntryOwnsDirectlyInTheFolderIsDeleted)
{
   BuildOnDisk(2);
   const std::string folder = Str8(MeshletStreamCache.folder).data();
   const std::string victim = (std::filesystem::current_path() / "meshlet_victim.bin").string();
   std::ofstream(victim) << "keep";
   outside.push_back(victim);
   const std::string link = folder + "/link.mstream";
   std::filesystem::create_symlink(victim, link);
   const std::string own = path();

   struct Case { const char *name; std::string path; Bool owns; std::string kept; };
   const Case cases[] = {
      {"not owned", own, false, own},
      {"absolute", victim, true, victim},
      {"holding ..", folder + "/../../meshlet_victim.bin", true, victim},
      {"a link in the folder", link, true, victim},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      // A cancel clears these fields, so each case sets them again.
      entry.render = &render;
      entry.diskStreaming = true;
      entry.ownsStreamFile = c.owns;
      entry.streamPath = Str(c.path.c_str());
      GpuMeshlet.cancelStreamRequests(entry);
      EXPECT_TRUE(std::filesystem::exists(c.kept));
      EXPECT_FALSE(entry.streamPath.is());
   }
   // Asks about the link itself; exists() follows links and would only tell of the victim.
   EXPECT_TRUE(std::filesystem::is_symlink(link));

   // the folder goes with the link, never the link's target; the shared root stays while another file is in it
   const std::string other = ".meshlet_stream/other";
   std::ofstream(other) << "x";
   outside.push_back(other);
   MeshletStreamCache.removeFolder();
   EXPECT_FALSE(std::filesystem::exists(folder));
   EXPECT_TRUE(std::filesystem::exists(victim));
   EXPECT_TRUE(std::filesystem::exists(".meshlet_stream"));
   std::filesystem::remove(other);
   std::filesystem::remove(".meshlet_stream");
}

// After this TearDown stops the reader and removes the folder once more, so both calls have to
// bear being repeated.
TEST_F(MeshletStreamingDisk, shutStopsAWaitingReaderAndRemovesTheFolder)
{
   BuildOnDisk(2);
   ASSERT_TRUE(MeshletStreamCache.thread.created());
   ASSERT_TRUE(frame(3, {4}));
   ASSERT_TRUE(waitDone());                // the reader is back waiting for work, one request left unconsumed
   entry.render = nullptr;                 // the entry is not in the registry; shut must not need it
   GpuMeshlet.shut();
   EXPECT_FALSE(MeshletStreamCache.thread.created());
   EXPECT_EQ(pendingCount(), 0);
   EXPECT_FALSE(MeshletStreamCache.folder.is());
   EXPECT_FALSE(std::filesystem::exists(".meshlet_stream"));
}

} // namespace
} // namespace TG
