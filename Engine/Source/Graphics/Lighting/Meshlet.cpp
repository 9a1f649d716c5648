/*
 * Streams mesh clusters into fixed pool slots of GPU buffers as the GPU asks for them, and
 * destroys those buffers when they are no longer needed. frameService() drives it: beginFrame()
 * flips the parity and collects readbacks, then updateStreaming() reads an entry's requests, lands
 * finished disk reads, evicts old nodes, queues or copies new ones and publishes residency. A pool
 * slot moves from the free list to a cluster, then to the retiring list, and returns to the free
 * list some frames later. Buffers dropped while the device runs wait in one of two deletion lists
 * until retireFrameSlot() empties it. The component lock is taken before the stream cache lock,
 * and shut() stops the reader before it deletes any request.
 */
#include "Graphics/Lighting/Meshlet.h"

#include "Application/Error.h"
#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Mesh/MeshRender.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <utility>

namespace TG {

namespace {

constexpr ULong MinUploadBytes = 65536;

// Copes with half-made pairs: a buffer alone goes through the device call, and an allocation alone
// is freed through VMA. Both handles end up null, so a repeated call does nothing.
void DestroyPair(VkBuffer &buffer, VmaAllocation &allocation)
{
   if(buffer && allocation && VkAllocator) vmaDestroyBuffer(VkAllocator, buffer, allocation);
   else if(buffer && VkLogicalDevice)      vkDestroyBuffer(VkLogicalDevice, buffer, nullptr);
   else if(allocation && VkAllocator)      vmaFreeMemory(VkAllocator, allocation);
   buffer = VK_NULL_HANDLE;
   allocation = nullptr;
}

// Tells whether destruction should wait in a deletion list. Without a device, or during shutdown,
// the callers destroy at once.
Bool Deferring() { return VkLogicalDevice && !VkShuttingDown; }

Int GeometryLogSwitch()
{
   // The environment is read on the first call only; later changes during the run have no effect.
   static const Int value = [] {
      const auto on = [](CChar8 *name) {
         CChar8 *const text = Platform::GetEnv(name);
         return text && TextToInt(text) != 0;
      };
      return on("TG_VSM_LOG") || on("TG_VK_GEOMETRY_PATH_DEBUG") ? 1 : 0;
   }();
   return value;
}

// Clears the bookkeeping but not the readback buffer, which shut() has to release separately.
void ResetShadowWork(MeshletShadowWork &w)
{
   w.bytes = w.frame = w.candidates = w.chunks = 0;
   w.headers.clear();
   w.expected.clear();
   w.pendingLog = false;
}

} // namespace

GpuMeshletClass::Entry::~Entry() = default; // the arrays free themselves

// Moves an entry, handles and all, for retireEntry(). The target's own handles are overwritten
// without being destroyed, so it must be a fresh entry that owns nothing. Arrays are swapped, not
// copied, and the source is left with the target's old ones.
void GpuMeshletClass::Entry::take(Entry &src)
{
   if(this == &src) return;
   render = src.render;
   residencyVersion = src.residencyVersion;
   std::memcpy(buffers, src.buffers, sizeof buffers);
   clusterLimit = src.clusterLimit;
   nodeCount = src.nodeCount;
   meshletCapacity = src.meshletCapacity; boundsCapacity = src.boundsCapacity; extraCapacity = src.extraCapacity;
   streamingActive = src.streamingActive;
   std::memcpy(allocations, src.allocations, sizeof allocations);
   looseMemory = src.looseMemory;
   feedbackMapped = src.feedbackMapped; clusterTableMapped = src.clusterTableMapped; meshletMapped = src.meshletMapped;
   boundsMapped = src.boundsMapped; extraMapped = src.extraMapped;
   streamingEnabled = src.streamingEnabled;
   nodeStride = src.nodeStride;
   firstStreamedMeshlet = src.firstStreamedMeshlet;
   feedback = src.feedback; feedbackAllocation = src.feedbackAllocation;
   sourceMeshlets.swap(src.sourceMeshlets);
   sourceBounds.swap(src.sourceBounds);
   sourceBoundsCount = src.sourceBoundsCount;
   sourceExtra.swap(src.sourceExtra);
   clusterIds.swap(src.clusterIds);
   sourceStart.swap(src.sourceStart);
   boundsIndex.swap(src.boundsIndex);
   currentSlot.swap(src.currentSlot);
   resident.swap(src.resident);
   lastRequested.swap(src.lastRequested);
   spare[0].swap(src.spare[0]);
   spare[1].swap(src.spare[1]);
   freeSlots.swap(src.freeSlots);
   retiringSlots.swap(src.retiringSlots);
   residentNodes = src.residentNodes; streamableNodes = src.streamableNodes;
   lastServiced = src.lastServiced;
   diskStreaming = src.diskStreaming; ownsStreamFile = src.ownsStreamFile;
   streamPath = src.streamPath;
   meshletFileOffset = src.meshletFileOffset; extraFileOffset = src.extraFileOffset;
   hasExtra = src.hasExtra;

   // src keeps no handle: it must never destroy what moved here
   src.render = nullptr;
   std::memset(src.buffers, 0, sizeof src.buffers);
   std::memset(src.allocations, 0, sizeof src.allocations);
   src.looseMemory = VK_NULL_HANDLE;
   src.feedback = VK_NULL_HANDLE;
   src.feedbackAllocation = nullptr;
   src.feedbackMapped = src.clusterTableMapped = src.meshletMapped = src.boundsMapped = src.extraMapped = nullptr;
   src.streamPath.clear();
   src.ownsStreamFile = src.diskStreaming = false;
}

namespace {

std::atomic<Bool> UnsafeRewriteLogged{false}, UnsafeMemoryRewriteLogged{false}, ReadFailureLogged{false};
// Shared by all entries, so two entries do not get the same version until the counter wraps.
ULong ResidencyCounter = 0;

void LogUnsafeRewrite(std::atomic<Bool> &once)
{
   // exchange() returns the previous value, so only the first caller logs, even when several
   // threads arrive together.
   if(!once.exchange(true)) LogLine(Str("GpuMeshlet: unsafe streamed descriptor rewrite rejected"));
}

// The lowest and highest byte written to one buffer this frame.
struct Touched {
   // These start values make an untouched range empty, so flush() does nothing for it. Adding 16
   // bytes at 32 and 16 at 160 gives lo 32 and hi 176: one flush of 144 bytes that takes in the
   // gap as well.
   ULong lo = ~0ull, hi = 0;
   void add(ULong at, ULong n) { if(!n) return; lo = std::min(lo, at); hi = std::max(hi, at + n); }
   void flush(VmaAllocation a)const { if(a && VkAllocator && hi > lo) vmaFlushAllocation(VkAllocator, a, lo, hi - lo); }
};

// The first node from `from` on that is asked for within 4 frames and neither resident nor always
// resident; nodes when none is. Apart from the serving loop, whose calls would otherwise make the
// scan reload its arrays for every node.
Int NextWanted(const UInt *last, const Byte *resident, const MeshRender::StreamNode *node, Int from, Int nodes, UInt F)
{
   for(Int i = from; i < nodes; i++)
      if(last[i] && UInt(F - last[i]) <= 4 && !resident[i] && !node[i].alwaysResident) return i;
   return nodes;
}

} // namespace

// Runs one streaming step for an entry. Returns false when the entry cannot be streamed or a write
// was refused as unsafe, and true once residency has been published. It changes shared arrays of
// the entry and takes the stream cache lock for the request lists.
Bool GpuMeshletClass::updateStreaming(Entry &e)
{
   // 1.
   if(!e.render || !e.streamingEnabled || !e.feedbackMapped) return false;
   const MeshRender &r = *e.render;
   const Int nodes = e.nodeCount;
   // From here on nodes index the feedback words, streamNodes, resident and lastRequested without
   // further checks, so all of them must be long enough. The nodeStride test keeps one region from
   // running into the next.
   if(nodes < 0 || UInt(nodes) > e.nodeStride || nodes > r.streamNodes.elms() || e.resident.elms() < nodes || e.lastRequested.elms() < nodes) return false;
   const UInt F = UInt(VkFrameNumber);
   const Int  p = parity;
   const ULong S = e.nodeStride;
   // The feedback buffer holds four regions of S words: residency for parity 0 and 1, then
   // requests for parity 0 and 1. With S = 100 and p = 1, residency starts at word 100 (byte 400)
   // and requests at word 300 (byte 1200).
   UInt *const residentWords = static_cast<UInt *>(e.feedbackMapped) + S * ULong(p);
   UInt *const requestWords  = static_cast<UInt *>(e.feedbackMapped) + S * ULong(2 + p);
   const ULong residentOffset = S * 4 * ULong(p), requestOffset = S * 4 * ULong(2 + p);

   // 2. the GPU's requests
   if(VkAllocator) vmaInvalidateAllocation(VkAllocator, e.feedbackAllocation, requestOffset, S * 4);
   // Plain pointers for the per-node passes: the arrays are not resized during the call, and the
   // loops then vectorise instead of re-reading each container per node.
   UInt *const lastOf = e.lastRequested.data();
   Byte *const residentOf = e.resident.data();
   const MeshRender::StreamNode *const nodeOf = r.streamNodes.data();
   // In frame 0 the stamp is 0xFFFFFFFF. The unsigned difference 0 - 0xFFFFFFFF is 1, so the
   // request still counts as recent.
   const UInt stamp = F ? F : ~0u;         // 0 keeps meaning never
   for(Int i = 0; i < nodes; i++) lastOf[i] = requestWords[i] ? stamp : lastOf[i];

   Bool changed = false;
   Touched table, descriptors, bounds, extra;

   // One cluster of table index k and m meshlets into pool slot `slot`, its descriptors from desc and
   // its extra words from ext, each with the bytes there are from that point; false: an unsafe rewrite,
   // and nothing written. The sources are checked as well as the destinations.
   const auto land = [&](Int k, UInt slot, ULong m, const Byte *desc, ULong descBytes, const Byte *ext, ULong extBytes) -> Bool {
      if(!e.streamingActive || k < 0 || k >= e.clusterIds.elms()) return false;
      const Int id = e.clusterIds[k];
      if(id < 0 || UInt(id) >= e.clusterLimit) return false;
      // Every slot has room for 64 meshlets, whatever the cluster uses. With the first streamed
      // meshlet at 1000, slot 3 starts at 1000 + 3 * 64 = 1192.
      const ULong start = ULong(e.firstStreamedMeshlet) + ULong(slot) * 64;
      if(start > 0xFFFFFFFFull || m > 64) return false;
      if(start + m > e.meshletCapacity) return false;
      const Bool withBounds = e.sourceBoundsCount > 0, withExtra = e.hasExtra && e.extraMapped;
      // boundsCapacity counts two units per meshlet, hence the halving.
      if(withBounds && start + m > e.boundsCapacity / 2) return false;
      if(e.hasExtra && start + m > e.extraCapacity) return false;
      const ULong boundsAt = e.boundsIndex[k];
      if(!desc || m * 16 > descBytes) return false;
      if(withBounds && ((boundsAt + m) > ULong(e.sourceBoundsCount) || (boundsAt + m) * 32 > ULong(e.sourceBounds.elms()))) return false;
      if(withExtra && (!ext || m * 8 > extBytes)) return false;
      if(!e.meshletMapped || !e.clusterTableMapped || (withBounds && !e.boundsMapped)) return false;

      std::memcpy(static_cast<Byte *>(e.meshletMapped) + start * 16, desc, m * 16);
      descriptors.add(start * 16, m * 16);
      if(withBounds)
      {
         // Bounds are taken from memory for disk reads too; only descriptors and extra words come
         // from the file. That is why they have an index of their own, apart from sourceStart.
         std::memcpy(static_cast<Byte *>(e.boundsMapped) + start * 32, e.sourceBounds.data() + boundsAt * 32, m * 32);
         bounds.add(start * 32, m * 32);
      }
      if(withExtra)
      {
         std::memcpy(static_cast<Byte *>(e.extraMapped) + start * 8, ext, m * 8);
         extra.add(start * 8, m * 8);
      }
      const UInt word = UInt(start);
      // Redirects the cluster to its new place. Only the first word of its 16-byte record is
      // written, so for cluster 5 bytes 80 to 83 change and the rest of the record stays.
      std::memcpy(static_cast<Byte *>(e.clusterTableMapped) + ULong(id) * 16, &word, 4);
      table.add(ULong(id) * 16, 4);
      e.currentSlot[k] = Int(slot);
      return true;
   };
   // From the in-memory arrays.
   const auto place = [&](Int k, UInt slot) -> Bool {
      const Int id = k >= 0 && k < e.clusterIds.elms() ? e.clusterIds[k] : -1;
      if(id < 0 || id >= r.clusterMeshletCounts.elms()) return false;
      const ULong source = e.sourceStart[k], m = r.clusterMeshletCounts[id];
      const ULong descAt = source * 16, descHave = ULong(e.sourceMeshlets.elms()), extHave = ULong(e.sourceExtra.elms()) * 8;
      // A start beyond the end of an array is passed as null with zero bytes, which land()
      // refuses. Subtracting without this test would wrap to a huge unsigned size and pass the
      // length check.
      return land(k, slot, m, descAt <= descHave ? e.sourceMeshlets.data() + descAt : nullptr, descAt <= descHave ? descHave - descAt : 0,
                  source * 8 <= extHave ? reinterpret_cast<const Byte *>(e.sourceExtra.data()) + source * 8 : nullptr,
                  source * 8 <= extHave ? extHave - source * 8 : 0);
   };
   // Cluster h of a completed read, its sources in the request's data from its first meshlet on.
   const auto placeRead = [&](const MeshletStreamRequest &q, Int h) -> Bool {
      const Int k = q.tableIndexes[h];
      // The table may have changed since the read was queued, so the index must still name the
      // same cluster.
      if(k < 0 || k >= e.clusterIds.elms() || e.clusterIds[k] != q.clusterIds[h] || q.slots[h] < 0 || q.meshletCounts[h] < 0) return false;
      const ULong source = e.sourceStart[k];
      if(source < q.first) return false;
      // The data begins at the request's first meshlet, not at the start of the file section. For
      // first = 100, a cluster starting at 130 has its descriptors at byte 480 and its extra words
      // at byte 240.
      const ULong descAt = (source - q.first) * 16, descHave = ULong(q.meshletData.elms());
      const ULong extAt = (source - q.first) * 8, extHave = ULong(q.extraData.elms());
      return land(k, UInt(q.slots[h]), ULong(q.meshletCounts[h]), descAt <= descHave ? q.meshletData.data() + descAt : nullptr,
                  descAt <= descHave ? descHave - descAt : 0, extAt <= extHave ? q.extraData.data() + extAt : nullptr, extAt <= extHave ? extHave - extAt : 0);
   };
   const auto findCluster = [&](Int id) {
      // Gives the table index of a cluster, or -1 when the table does not have it. Callers skip
      // such clusters and use no slot for them.
      for(Int k = e.clusterIds.elms(); --k >= 0;) if(e.clusterIds[k] == id) return k;
      return -1;
   };
   const auto clusterOf = [&](const MeshRender::StreamNode &n, Int c) -> Int {
      // Added in 64 bits so that a large first reference cannot overflow; an index outside the
      // array gives -1.
      const Long at = Long(n.firstClusterRef) + c;
      return at >= 0 && at < r.clusterRefs.elms() ? r.clusterRefs[Int(at)] : -1;
   };
   const auto hasPending = [&](Int node) {
      // A node turns resident only when its read is consumed, so without this test every frame in
      // between would queue the same read again.
      const ScopedSyncLock guard(MeshletStreamCache.lock);
      for(Int i = 0; i < MeshletStreamCache.pending.elms(); i++)
         if(MeshletStreamCache.pending[i]->render == e.render && MeshletStreamCache.pending[i]->node == node) return true;
      return false;
   };
   // The helpers above index these arrays with any valid position in clusterIds, so each must be
   // at least as long.
   if(e.sourceStart.elms() < e.clusterIds.elms() || e.boundsIndex.elms() < e.clusterIds.elms() || e.currentSlot.elms() < e.clusterIds.elms())
      return false;

   // 3. completed disk reads
   if(e.diskStreaming)
   {
      MeshletStreamCacheClass &cache = MeshletStreamCache;
      const ScopedSyncLock guard(cache.lock);
      // Walked backwards because finished requests are removed on the way, and that must not
      // disturb positions still to be visited.
      for(Int i = cache.pending.elms(); --i >= 0;)
      {
         MeshletStreamRequest *q = cache.pending[i];
         if(q->render != e.render || !q->done) continue;
         if(q->failed)
         {
            // No cluster was pointed at these slots, so they can be used again at once without the
            // retiring wait. The node stays non-resident and may be queued again while it is
            // wanted.
            for(Int h = 0; h < q->slots.elms(); h++) e.freeSlots.add(UInt(q->slots[h]));
            if(!ReadFailureLogged.exchange(true)) LogLine(Str(u"GpuMeshlet: stream-disk read FAILED \u2014 affected nodes stay at coarse LOD"));
         }
         else
         {
            const Int clusters = q->clusterIds.elms();
            // Counts the clusters that landed. Arrays of unequal length leave it at 0, which the
            // test below treats as a refused request.
            Int h = 0;
            if(q->node >= 0 && q->node < nodes && q->meshletCounts.elms() == clusters && q->slots.elms() == clusters && q->tableIndexes.elms() == clusters)
               for(; h < clusters && e.streamingActive && UInt(q->clusterIds[h]) < e.clusterLimit; h++)
                  if(!placeRead(*q, h)) break;
            if(h < clusters || q->node < 0 || q->node >= nodes)
            {
               // From here land() refuses every write for this entry.
               e.streamingActive = false;
               LogUnsafeRewrite(UnsafeRewriteLogged);
               return false;               // the request stays pending
            }
            if(!e.resident[q->node]) { e.resident[q->node] = 1; changed = true; }
         }
         deleteStreamRequest(cache.pending[i]);
         cache.pending.remove(i, false);
      }
   }

   // 4. slots retired more than 3 frames ago come back
   for(Int i = e.retiringSlots.elms(); --i >= 0;)
   {
      // A slot retired in frame 7 still waits in frame 10 (difference 3) and is free in frame 11.
      // The wait keeps the old cluster's data in place for a few frames after its eviction.
      if(UInt(F - e.retiringSlots[i].frame) <= 3) continue;
      e.freeSlots.add(e.retiringSlots[i].slot);
      e.retiringSlots.remove(i, true);
   }

   // 5. wanted nodes, in index order
   for(Int i = 0; (i = NextWanted(lastOf, residentOf, nodeOf, i, nodes, F)) < nodes; i++)
   {
      const MeshRender::StreamNode &node = nodeOf[i];
      if(e.diskStreaming && hasPending(i)) continue;

      while(e.freeSlots.elms() < node.clusterCount)
      {
         // The victim is the resident node that has gone longest without a request, the lowest
         // index winning a tie. Nodes that are always resident or were asked for within 4 frames
         // are never chosen.
         Int victim = -1;
         UInt oldest = 0;
         for(Int v = 0; v < nodes; v++)
         {
            if(!residentOf[v] || nodeOf[v].alwaysResident) continue;
            const UInt lv = lastOf[v];
            if(lv && UInt(F - lv) <= 4) continue;
            // A node that was never requested counts as F frames old. In frame 100 it has age 100
            // and goes before one last requested in frame 60, whose age is 40.
            const UInt age = lv ? F - lv : F;
            if(victim < 0 || age > oldest) { victim = v; oldest = age; }
         }
         if(victim < 0) break;
         const MeshRender::StreamNode &vn = r.streamNodes[victim];
         for(Int c = 0; c < vn.clusterCount; c++)
         {
            const Int k = findCluster(clusterOf(vn, c));
            // A cluster that has no slot now is passed over, so one slot cannot enter the retiring
            // list twice.
            if(k < 0 || e.currentSlot[k] < 0) continue;
            e.retiringSlots.add({UInt(e.currentSlot[k]), F});
            e.currentSlot[k] = -1;
         }
         e.resident[victim] = 0;
         changed = true;
      }
      if(e.freeSlots.elms() < node.clusterCount) continue; // served once the retired slots come back

      if(e.diskStreaming)
      {
         // the node turns resident when its read is consumed
         if(!MeshletStreamCache.start()) continue;
         // Owned by this function until it is put into the cache's lists; each way out before that
         // must delete it and give its slots back.
         MeshletStreamRequest *q = new MeshletStreamRequest;
         q->render = e.render;
         q->node = i;
         q->path = e.streamPath;
         // Start values for a minimum and a maximum. The request becomes one contiguous read from
         // the lowest to the highest meshlet of the node's clusters.
         ULong first = ~0ull, end = 0;
         Bool unsafe = false;
         for(Int c = 0; c < node.clusterCount; c++)
         {
            const Int k = findCluster(clusterOf(node, c));
            if(k < 0) continue;
            const Int id = e.clusterIds[k];
            if(id < 0 || id >= r.clusterMeshletCounts.elms()) { unsafe = true; break; }
            const UInt m = r.clusterMeshletCounts[id];
            q->clusterIds.add(id);
            q->tableIndexes.add(k);
            q->meshletCounts.add(Int(m));
            // Slots are reserved now, though the data arrives later, so that no other node can
            // take them meanwhile. The list cannot run out here, because it was checked against
            // clusterCount and each cluster takes one slot at most.
            q->slots.add(Int(e.freeSlots[e.freeSlots.elms() - 1]));
            e.freeSlots.removeLast();
            first = std::min<ULong>(first, e.sourceStart[k]);
            end = std::max<ULong>(end, ULong(e.sourceStart[k]) + m);
         }
         const Int added = q->clusterIds.elms();
         // the request's byte counts and data sizes are 32-bit
         if(added && (end - first) * 16 > ULong(INT_MAX)) unsafe = true;
         if(unsafe)
         {
            // Returned in the opposite order to their removal, which restores the free list
            // exactly.
            for(Int h = added; --h >= 0;) e.freeSlots.add(UInt(q->slots[h]));
            deleteStreamRequest(q);
            e.streamingActive = false;
            LogUnsafeRewrite(UnsafeRewriteLogged);
            return false;
         }
         // None of the node's clusters is in the table, so there is nothing to read and no slot
         // was taken.
         if(!added) { deleteStreamRequest(q); continue; }
         // Clusters at 100 with 64 meshlets and at 300 with 32 give first = 100 and end = 332.
         // That reads 232 * 16 = 3712 descriptor bytes from 1600 past the section start, and 1856
         // extra bytes from 800 past theirs. The unused gap between the clusters is read along
         // with them.
         q->first = UInt(first);
         q->meshletOffset = e.meshletFileOffset + first * 16;
         q->extraOffset = e.extraFileOffset + first * 8;
         q->meshletBytes = UInt((end - first) * 16);
         q->extraBytes = e.hasExtra ? UInt((end - first) * 8) : 0;
         {
            MeshletStreamCacheClass &cache = MeshletStreamCache;
            const ScopedSyncLock guard(cache.lock);
            if(cache.queue.elms() == INT_MAX || cache.pending.elms() == INT_MAX) FatalExit(Str("'Memc.addNum' size too big"));
            cache.queue.add(q);
            cache.pending.add(q);
         }
         MeshletStreamCache.wake.signal();
         continue;
      }

      for(Int c = 0; c < node.clusterCount; c++)
      {
         const Int k = findCluster(clusterOf(node, c));
         if(k < 0) continue;
         const UInt slot = e.freeSlots[e.freeSlots.elms() - 1];
         e.freeSlots.removeLast();
         if(!place(k, slot))
         {
            // Only the refused slot goes back; clusters of this node placed earlier keep theirs.
            e.freeSlots.add(slot);
            e.streamingActive = false;
            LogUnsafeRewrite(UnsafeMemoryRewriteLogged);
            return false;
         }
      }
      // Unlike a disk read, the data is already in place, so the node is resident in the same
      // call.
      e.resident[i] = 1;
      changed = true;
   }

   // 6. residency for the GPU
   UInt streamable = 0, resident = 0;
   if(nodes >= 1)
      for(Int i = 0; i < nodes; i++)
      {
         residentWords[i] = residentOf[i];
         // Nodes that are always resident are left out of both totals, which therefore describe
         // only what streaming can change.
         const UInt counted = nodeOf[i].alwaysResident == 0;
         streamable += counted;
         resident += counted & UInt(residentOf[i] != 0);
      }

   // 7. one flush a buffer, lowest to highest written byte
   table.flush(e.allocations[0]);
   descriptors.flush(e.allocations[3]);
   bounds.flush(e.allocations[4]);
   extra.flush(e.allocations[8]);

   // 8.
   std::memset(requestWords, 0, S * 4);
   // The flush makes the new residency words and the zeroed request words visible to the GPU on
   // memory that is not coherent. Zeroing means the next reading of this parity holds only
   // requests written after this point.
   if(VkAllocator && e.feedbackAllocation)
   {
      if(nodes >= 1) vmaFlushAllocation(VkAllocator, e.feedbackAllocation, residentOffset, S * 4);
      vmaFlushAllocation(VkAllocator, e.feedbackAllocation, requestOffset, S * 4);
   }

   // 9.
   e.residentNodes = resident;
   e.streamableNodes = streamable;
   if(changed)
   {
      // The version changes only when a node came or went, so an equal version means the same
      // residency. The counter skips 0 when it wraps.
      if(!++ResidencyCounter) ResidencyCounter = 1;
      e.residencyVersion = ResidencyCounter;
   }
   // Marks the entry as done for this frame, which frameService() checks. The early returns above
   // leave it unmarked.
   e.lastServiced = meshletFrame;
   return true;
}

// Frees everything at once, without waiting for the GPU, so callers must know that nothing still
// uses the entry. All handles are nulled, which makes a second call harmless.
void GpuMeshletClass::destroyEntryResources(Entry &e)
{
   for(Int i = 0; i < 12; i++)
   {
      if(i == 7)
      {
         // made with its memory apart: the device call, then the memory
         if(e.buffers[7] && VkLogicalDevice) vkDestroyBuffer(VkLogicalDevice, e.buffers[7], nullptr);
         if(e.allocations[7] && VkAllocator) vmaFreeMemory(VkAllocator, e.allocations[7]);
         if(e.looseMemory && VkLogicalDevice) vkFreeMemory(VkLogicalDevice, e.looseMemory, nullptr);
         e.buffers[7] = VK_NULL_HANDLE;
         e.allocations[7] = nullptr;
         e.looseMemory = VK_NULL_HANDLE;
         continue;
      }
      DestroyPair(e.buffers[i], e.allocations[i]);
   }
   DestroyPair(e.feedback, e.feedbackAllocation);
   // These pointed into the memory just freed.
   e.feedbackMapped = e.clusterTableMapped = e.meshletMapped = e.boundsMapped = e.extraMapped = nullptr;
}

// Immediate release, used by shut(): the streaming side is dropped first, then the buffers are
// destroyed without passing through the deletion lists. Use retireEntry() while frames may still
// be running.
void GpuMeshletClass::releaseEntry(Entry &entry)
{
   dropStream(entry);
   destroyEntryResources(entry);
}

// Hands the entry to the current deletion slot, or destroys it at once when deferring is not
// possible. The condition is tested again under the lock, because shutdown may have begun while
// this thread was waiting for it.
void GpuMeshletClass::retireEntry(Entry &entry)
{
   if(Deferring())
   {
      const ScopedSyncLock guard(VkDeferredDeletionLock);
      if(Deferring())
      {
         if(retiredEntries[VkDeletionSlot].elms() == INT_MAX) FatalExit(Str("'Memc.addNum' size too big"));
         retiredEntries[VkDeletionSlot].New().take(entry);
         return;
      }
   }
   destroyEntryResources(entry);
}

void GpuMeshletClass::destroyBufferRecord(BufferRecord &r)
{
   DestroyPair(r.buffers[0], r.allocations[0]);
   DestroyPair(r.buffers[1], r.allocations[1]);
}

void GpuMeshletClass::releaseBuffers(BufferRecord &r)
{
   if(!r.buffers[0] && !r.buffers[1]) return;
   if(Deferring())
   {
      const ScopedSyncLock guard(VkDeferredDeletionLock);
      if(Deferring())
      {
         if(retiredRecords[VkDeletionSlot].elms() == INT_MAX) FatalExit(Str("'Memc.addNum' size too big"));
         // The record is copied and r keeps its handles, so the caller has to drop r afterwards,
         // as releaseMeshBuffers() does. Releasing it twice would destroy the same buffers twice.
         retiredRecords[VkDeletionSlot].add(r);
         return;
      }
   }
   destroyBufferRecord(r);
}

// Records are matched by the address of the mesh, so this must run before that address can be
// reused by another one.
void GpuMeshletClass::releaseMeshBuffers(const MeshRender &render)
{
   for(Int i = bufferRecords.elms(); --i >= 0;)
   {
      if(bufferRecords[i].render != &render) continue;
      releaseBuffers(bufferRecords[i]);
      bufferRecords.remove(i, false);
   }
}

// Destroys what was retired into one deletion slot. The caller must pass a slot whose frame the
// GPU has finished with.
void GpuMeshletClass::retireFrameSlot(Int slot)
{
   // The unsigned cast turns negative slots into large numbers, so this one test leaves only 0 and
   // 1.
   if(UInt(slot) > 1) return;
   Memc<Entry> entriesOut;
   Memc<BufferRecord> recordsOut;
   Memc<MeshletRetiredBuffer> buffersOut;
   {
      const ScopedSyncLock guard(VkDeferredDeletionLock);
      // The lists are swapped out under the lock and destroyed after it is released, so other
      // threads can go on retiring meanwhile.
      entriesOut.swap(retiredEntries[slot]);
      recordsOut.swap(retiredRecords[slot]);
      buffersOut.swap(retiredBuffers[slot]);
   }
   for(Int i = entriesOut.elms(); --i >= 0;) destroyEntryResources(entriesOut[i]);
   for(Int i = recordsOut.elms(); --i >= 0;) destroyBufferRecord(recordsOut[i]);
   for(Int i = buffersOut.elms(); --i >= 0;)
   {
      MeshletRetiredBuffer &b = buffersOut[i];
      if(!b.buffer || !b.allocation) continue;
      if(VkLogicalDevice) vkDestroyBuffer(VkLogicalDevice, b.buffer, nullptr);
      if(VkAllocator) vmaFreeMemory(VkAllocator, b.allocation);
   }
   // the arrays (and the entries' destructors) go with the locals
}

// Keeps a buffer that is large enough and replaces a smaller one, whose contents are not carried
// over. It grows when needed but never shrinks.
Bool GpuMeshletClass::ensureUploadBuffer(MeshletParity &p)
{
   if(p.upload.buffer && p.uploadSize >= p.requiredUpload) return true;
   MeshletUnmapBuffer(p.upload);
   // Cleared before the attempt, so a failed creation leaves no size claimed for a buffer that
   // does not exist.
   p.uploadSize = 0;
   // A need of 10000 bytes still gets 65536, while 200000 gets exactly that.
   const ULong size = std::max<ULong>(p.requiredUpload, MinUploadBytes);
   VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
   if(VkDeviceCaps.bufferDeviceAddress) usage |= VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
   if(!MeshletMapBuffer(p.upload, size, usage, false)) return false;
   p.uploadSize = size;
   return true;
}

// Flips the parity once per device frame; further calls in the same frame only return it. The
// order matters: readbacks and counters of the parity are collected before its state is cleared
// for new work.
Int GpuMeshletClass::beginFrame()
{
   // 1. once per device frame
   if(Long(VkFrameNumber) == lastDeviceFrame) return parity;
   lastDeviceFrame = VkFrameNumber;
   const Int previous = parity;
   parity = 1 - parity;
   lastCounters[0] = 0;

   // 2. the previous parity's VSM statistics
   MeshletVsmReadback &vsm = parities[previous].vsm;
   // The pending flag makes each readback count once. The first two statistics come from the GPU,
   // the other two are values kept on the CPU when the work was recorded.
   if(vsm.pending && vsm.buffer.mapped)
   {
      if(VkAllocator) vmaInvalidateAllocation(VkAllocator, vsm.buffer.allocation, 0, 32);
      const UInt *words = static_cast<const UInt *>(vsm.buffer.mapped);
      vsmStats[0] = words[0];
      vsmStats[1] = words[1];
      vsmStats[2] = vsm.recorded[0];
      vsmStats[3] = vsm.recorded[1];
      vsm.pending = false;
   }

   // 3. the new parity's shadow work, logged on request
   MeshletParity &p = parities[parity];
   MeshletShadowWork &w = p.shadowWork;
   if(w.pendingLog)
   {
      w.pendingLog = false;
      VmaAllocationInfo info{};
      if(w.readback.allocation && VkAllocator) vmaGetAllocationInfo(VkAllocator, w.readback.allocation, &info);
      const ULong B = w.bytes;
      // Tests the recorded byte count against the real allocation size before anything is read,
      // since the header offsets below are checked only against B.
      if(GeometryLogSwitch() && w.readback.mapped && B > 0 && B <= info.size && w.chunks)
      {
         vmaInvalidateAllocation(VkAllocator, w.readback.allocation, 0, B);
         ULong selected = 0, overflow = 0;
         if(B >= 16)
         {
            const Byte *bytes = static_cast<const Byte *>(w.readback.mapped);
            const Int records = std::min(w.headers.elms(), w.expected.elms());
            for(Int i = 0; i < records; i++)
            {
               const ULong h = w.headers[i];
               // Each header is the byte offset of a 16-byte record whose last word, at +12, is
               // the count. With B = 64 the last offset accepted is 48. The enclosing test for 16
               // bytes keeps B - 16 from wrapping.
               if(h > B - 16) continue;
               UInt v;
               std::memcpy(&v, bytes + h + 12, 4);
               const UInt o = w.expected[i];
               // A count of 70 where 64 were expected adds 64 to selected and 6 to overflow.
               selected += std::min(v, o);
               if(v > o) overflow += v - o;
            }
         }
         // Capping at the candidates keeps the unsigned D - kept from wrapping.
         const ULong D = w.candidates, kept = std::min(selected, D);
         LogLine(Str("GpuMeshlet: shadow work frame=") + w.frame + " spatial=1 candidates=" + D + " selected=" + kept + " rejected=" + (D - kept) +
                 " chunks=" + w.chunks + " overflow=" + overflow);
      }
   }

   // 4. the hierarchy counters of this parity
   if(counters.mapped && counterStride)
   {
      // Each parity has a block of its own, one stride long, so parity 1 starts at byte
      // counterStride.
      const VkDeviceSize offset = VkDeviceSize(counterStride) * UInt(parity);
      if(VkAllocator) vmaInvalidateAllocation(VkAllocator, counters.allocation, offset, counterStride);
      UInt *words = reinterpret_cast<UInt *>(static_cast<Byte *>(counters.mapped) + offset);
      // Copied out first, then zeroed and flushed, so that each reading covers one use of the
      // block.
      std::memcpy(lastCounters, words, sizeof lastCounters);
      std::memset(words, 0, sizeof lastCounters);
      if(VkAllocator) vmaFlushAllocation(VkAllocator, counters.allocation, offset, counterStride);
      // Limited to eight reports, the last of which says that more will follow unlogged.
      if(lastCounters[2] && survivorReports < 8)
      {
         survivorReports++;
         Str line = Str("GpuMeshlet: hierarchy survivor append guard rejected ") + lastCounters[2] + " records";
         if(survivorReports == 8) line += " (further reports suppressed)";
         LogLine(line);
      }
   }

   // 5. this parity's per-frame state
   p.frameList.clear();
   // The result is not needed here: after a failure uploadSize is 0, and the next frame with this
   // parity tries again.
   ensureUploadBuffer(p);
   // Has to follow the logging above, which still reads the headers, expected counts and totals.
   ResetShadowWork(w);
   return parity;
}

void GpuMeshletClass::frameService()
{
   const ScopedSyncLock guard(lock);
   if(!entries.elms()) return;
   beginFrame();
   // Skips 0 on wrapping; 0 is the value shut() leaves.
   if(!++meshletFrame) meshletFrame = 1;
   // updateStreaming() takes this lock again on the same thread, so it has to be a lock that can
   // be entered twice. Keep the order, component lock first, to avoid a deadlock with other
   // holders.
   const ScopedSyncLock stream(MeshletStreamCache.lock);
   for(Int i = entries.elms(); --i >= 0;)
   {
      Entry &e = entries[i];
      if(e.streamingEnabled && e.lastServiced != meshletFrame) updateStreaming(e);
   }
}

void GpuMeshletClass::shut()
{
   SeamCalled("GpuMeshlet.shut");

   // 1. the reader asked to stop, woken and waited for
   MeshletStreamCache.stopReader();

   // 2. every request, queued or not
   {
      const ScopedSyncLock guard(MeshletStreamCache.lock);
      // pending holds every request, and queue only repeats some of the same pointers. Deleting
      // through pending alone frees each request once.
      for(Int i = MeshletStreamCache.pending.elms(); --i >= 0;) deleteStreamRequest(MeshletStreamCache.pending[i]);
      MeshletStreamCache.pending.clear();
      MeshletStreamCache.queue.clear();
   }

   // 3. the stream folder
   MeshletStreamCache.removeFolder();

   // 4. the component's image, the draw code's loose objects and the per-parity state
   UntrackImage(MeshletImage);
   MeshletImage.del();
   for(MeshletParity &p : parities)
   {
      MeshletUnmapBuffer(p.vsm.buffer);
      // The buffer is released before the record is overwritten, since the reset would lose its
      // handles.
      p.vsm = MeshletVsmReadback{};
      MeshletUnmapBuffer(p.shadowWork.readback);
      ResetShadowWork(p.shadowWork);
      p.frameList.clear();
   }
   MeshletUnmapBuffer(vsmReadback);
   // No frame number equals -1, so the next beginFrame() cannot mistake its frame for one already
   // begun.
   lastDeviceFrame = -1;
   std::memset(lastCounters, 0, sizeof lastCounters);
   parity = 0;

   // 5.
   {
      const ScopedSyncLock guard(lock);
      meshletFrame = 0;
   }

   // 6.
   if(!VkLogicalDevice)
   {
      counterStride = counterStrideWords = 0;
      return;
   }
   // Both deletion slots are emptied whatever frame they belong to, which is valid only when the
   // GPU has finished all work that uses them.
   retireFrameSlot(0);
   retireFrameSlot(1);
   {
      const ScopedSyncLock guard(lock);
      // Destroyed directly instead of through releaseBuffers(), which could put them back into the
      // deletion lists emptied just above.
      for(Int i = bufferRecords.elms(); --i >= 0;) destroyBufferRecord(bufferRecords[i]);
      bufferRecords.del();
      for(Int i = entries.elms(); --i >= 0;) releaseEntry(entries[i]);
      entries.del();
   }
   for(MeshletParity &p : parities)
   {
      MeshletUnmapBuffer(p.upload);
      p.uploadSize = p.requiredUpload = 0;
   }
   releaseResources();
}

} // namespace TG
