/*
 * Finds the Vulkan pipeline for a draw's key, or has it made. VkGetPipeline looks in the cache
 * first; on a miss it either queues the key for the worker and returns null for now, or builds on
 * the calling thread. Results enter through VkPsoCacheStore, which settles what happens when two
 * threads made the same pipeline. VkPsoLock covers the cache and the queue; find and add take no
 * lock themselves, and their callers here hold it.
 */
#include "Graphics/Gpu/PipelineCache.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Gpu/VertexFormats.h"
#include "Graphics/Gpu/PipelineWorker.h"
#include "Graphics/Gpu/PipelineProfile.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <cstring>

namespace TG {

VkPsoCacheClass VkPsoCache;
SyncLock        VkPsoLock;
// Creation on the calling thread goes through this pointer, so another function can be put in its
// place.
VkPipeline    (*VkPsoCreate)(const VkPsoKey &key) = VkCreateGraphicsPipeline;
// -1 means that the environment has not been read yet; see VkAsyncPsoEnabled.
Int             VkAsyncPsoSwitch = -1, VkPsoSyncFramesSwitch = 120;
Bool            VkPsoSyncFramesRead = false;

namespace {

// Compares raw bytes, padding included, so equal keys must also have equal padding or they count
// as different.
Bool SameKey(const VkPsoKey &a, const VkPsoKey &b) { return std::memcmp(&a, &b, sizeof(VkPsoKey)) == 0; }

Str ShaderName(const VkPsoKey &key) { return key.shader && key.shader->name.length() ? Str(key.shader->name) : Str("?"); }

void LogSlow(const VkPsoKey &key, Dbl seconds, UInt count) { VkPsoLogSlowCreation(ShaderName(key), seconds, count); }

// Built on the calling thread, timed and counted; what the cache holds afterwards.
VkPipeline CreateNow(const VkPsoKey &key, UInt hash)
{
   const Dbl start = Time.curTime();
   const VkPipeline made = VkPsoCreate(key);
   const Dbl seconds = Time.curTime() - start;
   Bool slow = false;
   UInt count = 0;
   {
      // Only the counters are updated under this lock; the creation before it and the log line
      // after it run outside.
      const ScopedSyncLock guard(VkPsoStatsLock);
      VkPsoStatsRecord &s = VkPsoStats;
      count = ++s.drawCreations;
      s.drawSeconds += seconds;
      if(seconds > s.drawMaxSeconds) s.drawMaxSeconds = seconds;
      if(!made) s.drawFailures++;
      // Logs a creation of at least 2 ms only if it is slower than the slowest one logged so far:
      // after a 3 ms line, 2.5 ms stays silent and 5 ms is logged.
      if(seconds >= 0.002 && seconds > s.slowLoggedSeconds)
      {
         s.slowLoggedSeconds = seconds;
         slow = true;
      }
   }
   // The handle just made may be destroyed in here if an equal one was stored meanwhile, so only
   // the returned one may be used.
   const VkPipeline held = VkPsoCacheStore(key, hash, made, 1, VK_PSO_STORE_CREATED);
   if(slow) LogSlow(key, seconds, count);
   return held;
}

// Queued for the worker; false when its thread could not start, so the caller builds at once.
Bool Queue(const VkPsoKey &key, UInt hash)
{
   {
      const ScopedSyncLock guard(VkPsoLock);
      // True without queuing anything: the caller then returns null instead of building during
      // shutdown.
      if(VkShuttingDown) return true;
      if(!VkPsoWorker.start()) return false;
      // The pending entry makes later look-ups of this key hit and return null instead of queuing
      // it again. VkPsoCacheStore locks VkPsoLock a second time on this thread, so the lock must
      // allow its owner to re-enter.
      VkPsoCacheStore(key, hash, VK_NULL_HANDLE, 1, VK_PSO_STORE_QUEUED);
      VkPsoRequest &request = VkPsoQueue.New();
      request.key = key;
      VkPsoStats.drawPending++;
   }
   VkPsoWakeEvent.signal();
   VkPsoStats.asyncRequests++;
   return true;
}

} // namespace

Int VkPsoCacheClass::find(const VkPsoKey &key, UInt hash)const
{
   // The mask picks a bucket only if Buckets is a power of two. The full hash is compared before
   // the key, which spares most byte comparisons.
   const Int b = Int(hash & (Buckets - 1));
   const Int *const indices = buckets[b].data();
   const UInt *const hashes = bucketHashes[b].data();
   for(Int i = buckets[b].elms() - 1; i >= 0; i--)
      if(hashes[i] == hash && SameKey(entries[indices[i]].key, key)) return indices[i];
   return -1;
}

// Doesn't look for an equal key; the caller must have done so under the same lock. The index and
// the hash go to the same position of two parallel lists, which have to change together.
Int VkPsoCacheClass::add(const VkPsoKey &key, UInt hash, VkPipeline pipeline, Byte state, Byte used)
{
   const Int index = entries.elms();
   VkPsoEntry &e = entries.New();
   e.key = key;
   e.pipeline = pipeline;
   e.hash = hash;
   e.state = state;
   e.used = used;
   buckets[hash & (Buckets - 1)].add(index);
   bucketHashes[hash & (Buckets - 1)].add(hash);
   return index;
}

void VkPsoLogSlowCreation(const Str &name, Dbl seconds, UInt count)
{
   Str ms;
   ms += Flt(seconds * 1000);
   LogLine(Str("Vulkan draw-time pipeline creation: ") + ms + " ms (shader \"" + name + "\", " + count + " created so far)");
}

// The entry stays in entries as an empty husk, because the buckets refer to entries by index and
// removing it would shift the others. Only its bucket places go, walking backwards so that a
// removal does not disturb the positions still to visit.
void VkPsoCacheClass::forgetShader(const Shader *shader)
{
   for(Int b = 0; b < Buckets; b++)
      for(Int i = buckets[b].elms() - 1; i >= 0; i--)
      {
         VkPsoEntry &e = entries[buckets[b][i]];
         if(e.key.shader != shader) continue;
         // A technique made later at the same address must never meet these pipelines.
         if(e.pipeline && VkLogicalDevice) vkDestroyPipeline(VkLogicalDevice, e.pipeline, nullptr);
         e.pipeline = VK_NULL_HANDLE;
         e.key.shader = nullptr;
         e.state = VK_PSO_FAILED;
         buckets[b].remove(i, true);
         bucketHashes[b].remove(i, true);
      }
}

void VkPsoCacheClass::clear()
{
   for(Int i = 0; i < entries.elms(); i++)
      if(entries[i].pipeline && VkLogicalDevice) vkDestroyPipeline(VkLogicalDevice, entries[i].pipeline, nullptr);
   entries.clear();
   for(Memc<Int> &bucket : buckets) bucket.clear();
   for(Memc<UInt> &bucket : bucketHashes) bucket.clear();
}

// Takes over the pipeline passed in: it is kept, or destroyed when the entry already has a
// different one. A null pipeline records a failure or a pending request, depending on the mode. A
// failed entry becomes ready if a pipeline arrives later, but queuing it again leaves it failed.
VkPipeline VkPsoCacheStore(const VkPsoKey &key, UInt hash, VkPipeline pipeline, Byte used, VK_PSO_STORE mode)
{
   const ScopedSyncLock guard(VkPsoLock);
   const Int index = VkPsoCache.find(key, hash);
   if(index < 0)
   {
      const Byte state = pipeline ? VK_PSO_READY : mode == VK_PSO_STORE_CREATED ? VK_PSO_FAILED : VK_PSO_PENDING;
      VkPsoCache.add(key, hash, pipeline, state, used);
      return pipeline;
   }
   VkPsoEntry &e = VkPsoCache.entries[index];
   e.used |= used;
   if(pipeline)
   {
      if(!e.pipeline)
      {
         e.pipeline = pipeline;
         e.state = VK_PSO_READY;
      }
      else if(e.pipeline != pipeline) vkDestroyPipeline(VkLogicalDevice, pipeline, nullptr); // lost the race to an equal one
   }
   else if(mode == VK_PSO_STORE_CREATED) { if(!e.pipeline) e.state = VK_PSO_FAILED; }
   else if(e.state != VK_PSO_FAILED) e.state = VK_PSO_PENDING;
   return e.pipeline;
}

// Null means that there is nothing to draw with now: the pipeline is pending, its creation failed,
// or shutdown has begun.
VkPipeline VkGetPipeline(const VkPsoKey &key, UInt swapchainBits)
{
   if(UInt(VkFrameNumber) <= 1 && Sh.shader) VkPsoWaitManifestReady(); // returns at once after its first completion
   const UInt hash = VkPsoRequestHash(key);
   {
      VkPsoLock.lock();
      const Int index = VkPsoCache.find(key, hash);
      if(index >= 0)
      {
         VkPsoEntry &e = VkPsoCache.entries[index];
         // Copied while the lock is held, since another thread may change the entry afterwards. A
         // null handle is returned as a hit too, so a failed key is not built again on each draw.
         const VkPipeline pipeline = e.pipeline;
         const Byte used = e.used;
         e.used = 1;
         VkPsoLock.unlock();
         // Reported on the first draw that uses an entry stored with used at 0. Entries added from
         // the miss path below start at 1, as their use is noted there.
         if(!used) VkPsoNoteDrawUse(key, swapchainBits);
         return pipeline;
      }
      VkPsoLock.unlock();
   }
   if(VkShuttingDown) return VK_NULL_HANDLE;
   VkPsoNoteDrawUse(key, swapchainBits);
   // With the default of 120, frames 0 to 119 build at once and queuing starts at frame 120. A
   // negative setting turns into a huge unsigned number, so -1 keeps practically every frame
   // synchronous.
   const Bool synchronous = !VkAsyncPsoEnabled() || UInt(VkFrameNumber) < UInt(VkPsoSyncFrames());
   if(!synchronous && Queue(key, hash)) return VK_NULL_HANDLE;
   // Checked again because shutdown may have begun since the first test, for instance while Queue
   // tried to start the worker.
   if(VkShuttingDown) return VK_NULL_HANDLE;
   return CreateNow(key, hash);
}

// On when the variable is unset, off when it reads as 0. The answer is kept in the switch, so a
// value of 0 or more set beforehand wins over the environment.
Bool VkAsyncPsoEnabled()
{
   if(VkAsyncPsoSwitch < 0)
   {
      CChar8 *const text = Platform::GetEnv("TG_VK_ASYNC_PSO");
      VkAsyncPsoSwitch = !text || TextToInt(text) != 0;
   }
   return VkAsyncPsoSwitch != 0;
}

// Needs its own flag because a negative count is a possible setting and can't mean unread. Setting
// VkPsoSyncFramesSwitch by hand only lasts if VkPsoSyncFramesRead is set as well.
Int VkPsoSyncFrames()
{
   if(!VkPsoSyncFramesRead)
   {
      CChar8 *const text = Platform::GetEnv("TG_VK_PSO_SYNC_FRAMES");
      VkPsoSyncFramesSwitch = text ? TextToInt(text) : 120;
      VkPsoSyncFramesRead = true;
   }
   return VkPsoSyncFramesSwitch;
}

} // namespace TG
