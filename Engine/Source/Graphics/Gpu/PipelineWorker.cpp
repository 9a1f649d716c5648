/*
 * Builds pipelines on a background thread so that drawing need not wait for them. VkPsoPrewarm
 * adds requests to a queue or merges them into waiting ones, and signals an event; the thread
 * wakes, takes requests by urgency, creates the pipelines and stores them in the shared cache. The
 * queue and the cache are guarded by VkPsoLock, which is released during creation, and the profile
 * counters by VkPsoProfileLock, taken second when both are held. Each pending count raised for a
 * request is to be matched by a built, failed, resident or cancelled one.
 */
#include "Graphics/Gpu/PipelineWorker.h"

#include "Application/Error.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Gpu/VertexFormats.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Time.h"
#include "Platform/Thread.h"

#include <cstring>

namespace TG {

VkPsoWorkerClass   VkPsoWorker;
Memc<VkPsoRequest> VkPsoQueue;
SyncEvent          VkPsoWakeEvent(true);
// While true, pre-warms that are not critical stay in the queue; draw-time and critical requests
// still go through.
std::atomic<Bool>  VkPsoHoldNonCritical{false};

namespace {

// The pending groups a request was counted in, moved to cancelled (under VkPsoProfileLock).
void CountCancelled(const VkPsoRequest &r)
{
   const ScopedSyncLock guard(VkPsoProfileLock);
   VkPsoStatsRecord &s = VkPsoStats;
   if(r.warm) { VkPsoDecrement(s.warmPending); s.warmCancelled++; }
   if(r.manifest)
   {
      VkPsoDecrement(s.manifestPending);
      s.manifestCancelled++;
      if(r.critical) { VkPsoDecrement(s.criticalPending); s.criticalCancelled++; }
   }
}

void CountDrawCancelled(UInt n)            // under VkPsoLock
{
   VkPsoDecrement(VkPsoStats.drawPending, n);
   VkPsoStats.drawCancelled += n;
}

void CountResident(const VkPsoRequest &r)
{
   const ScopedSyncLock guard(VkPsoProfileLock);
   VkPsoStatsRecord &s = VkPsoStats;
   if(r.warm) { s.warmResident++; VkPsoDecrement(s.warmPending); }
   if(r.manifest) { s.manifestResident++; VkPsoDecrement(s.manifestPending); }
   if(r.critical) { s.criticalResident++; VkPsoDecrement(s.criticalPending); }
}

// One request can belong to several groups, so a single build may count as warm, manifest and
// critical at once. A critical build of 0.012 seconds adds 12 to criticalBuildMs.
void CountBuilt(const VkPsoRequest &r, Bool built, Dbl seconds)
{
   const ScopedSyncLock guard(VkPsoProfileLock);
   VkPsoStatsRecord &s = VkPsoStats;
   if(r.warm) { (built ? s.warmBuilt : s.warmFailed)++; VkPsoDecrement(s.warmPending); }
   if(r.manifest) { (built ? s.manifestBuilt : s.manifestFailed)++; VkPsoDecrement(s.manifestPending); }
   if(r.critical)
   {
      (built ? s.criticalBuilt : s.criticalFailed)++;
      s.criticalBuildMs += seconds * 1000;
      VkPsoDecrement(s.criticalPending);
   }
}

// The next request by urgency, or -1 when the queue is empty or only held requests are left.
Int ChooseRequest()
{
   // The caller holds VkPsoLock. From a queue of warm, critical, draw the picks are draw,
   // critical, warm; while non-critical work is held, the last pick is -1 instead.
   for(Int i = 0; i < VkPsoQueue.elms(); i++) if(!VkPsoQueue[i].prewarm) return i;
   for(Int i = 0; i < VkPsoQueue.elms(); i++) if(VkPsoQueue[i].critical) return i;
   if(VkPsoHoldNonCritical || !VkPsoQueue.elms()) return -1;
   return 0;
}

// A finished creation into the cache: a draw-time request always, a pre-warm only with a pipeline.
void Publish(const VkPsoRequest &r, UInt hash, VkPipeline made)
{
   if(r.prewarm && !made) return;          // a later draw of the key tries again
   VkPsoCacheStore(r.key, hash, made, 0, VK_PSO_STORE_CREATED);
}

void Build(const VkPsoRequest &r)
{
   const UInt hash = VkPsoRequestHash(r.key);
   Bool resident = false;
   {
      // The pipeline may have entered the cache while the request waited. An entry without a
      // pipeline does not count as resident and is built.
      const ScopedSyncLock guard(VkPsoLock);
      const Int index = VkPsoCache.find(r.key, hash);
      resident = index >= 0 && VkPsoCache.entries[index].pipeline;
   }
   if(resident) CountResident(r);
   else
   {
      const Dbl start = Time.curTime();
      const VkPipeline made = VkPsoCreate(r.key);
      const Dbl seconds = Time.curTime() - start;
      {
         const ScopedSyncLock guard(VkPsoStatsLock); // read by the report and the tests while this thread runs
         VkPsoStats.workerCreations++;
         VkPsoStats.workerSeconds += seconds;
      }
      Publish(r, hash, made);
      CountBuilt(r, made != VK_NULL_HANDLE, seconds);
   }
   if(!r.prewarm)
   {
      const ScopedSyncLock guard(VkPsoLock);
      // Lowered after Publish, so a pending count of 0 means the results of the draw-time requests
      // are already stored.
      VkPsoDecrement(VkPsoStats.drawPending);
   }
}

// Ends the process, so stop never goes on to delete a thread that is still running.
[[noreturn]] void Wedged(CChar8 *line)
{
   LogLine(line);
   ExitNow();
}

} // namespace

// Calling it again while the thread exists is harmless; VkPsoPrewarm does so for each request it
// queues.
Bool VkPsoWorkerClass::start()
{
   if(thread.created()) return true;
   if(!thread.create(Pass, nullptr, 0, true, "TG.VkPso")) return false;
   thread.resume();
   return true;
}

// One pass per wake: empties the queue as far as ChooseRequest allows, so one signal can cover
// several requests. VkPsoLock is held to pick and remove a request and released while it is built.
Bool VkPsoWorkerClass::Pass(Thread &self)
{
   VkPsoWakeEvent.wait();
   VkPsoLock.lock();
   for(;;)
   {
      const Int index = ChooseRequest();
      if(index < 0) break;
      // A copy, because the entry is removed next and the queue may change while the build runs.
      const VkPsoRequest request = VkPsoQueue[index];
      VkPsoQueue.remove(index, true);
      VkPsoLock.unlock();
      // This request has already left the queue, so stop cannot count it as cancelled; it is
      // counted here.
      if(self.wantStop())
      {
         CountCancelled(request);
         if(!request.prewarm)
         {
            const ScopedSyncLock guard(VkPsoLock);
            CountDrawCancelled(1);
         }
         return true;
      }
      Build(request);
      VkPsoLock.lock();
   }
   VkPsoLock.unlock();
   return true;
}

// Cancels what is queued, then waits for the build in progress. The wait happens outside the
// locks, because Build needs them to finish. Later calls find an empty queue and no thread.
void VkPsoWorkerClass::stop()
{
   UInt warm = 0, manifest = 0, critical = 0;
   {
      const ScopedSyncLock guard(VkPsoLock);
      // Set under VkPsoLock, where VkPsoPrewarm tests it again before adding, so nothing can enter
      // the queue after it is cleared below.
      VkShuttingDown = true;
      if(thread.created())
      {
         thread.stop();
         // The thread may be asleep in Pass and would not notice the stop request without a
         // signal.
         VkPsoWakeEvent.signal();
      }
      UInt draws = 0;
      for(Int i = 0; i < VkPsoQueue.elms(); i++)
      {
         const VkPsoRequest &r = VkPsoQueue[i];
         warm += r.warm;
         manifest += r.manifest;
         critical += r.manifest && r.critical;
         draws += !r.prewarm;
      }
      VkPsoQueue.clear();
      CountDrawCancelled(draws);
   }
   if(warm || manifest)
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      VkPsoStatsRecord &s = VkPsoStats;
      VkPsoDecrement(s.warmPending, warm);
      VkPsoDecrement(s.manifestPending, manifest);
      VkPsoDecrement(s.criticalPending, critical);
      s.warmCancelled += warm;
      s.manifestCancelled += manifest;
      s.criticalCancelled += critical;
   }
   if(!thread.created()) return;
   if(thread.active() && !thread.wait(5000))
      Wedged("Vulkan PSO worker did not stop within 5 seconds (driver pipeline creation is wedged); terminating.");
   // The thread can still be marked active for a moment after the wait succeeds, so it gets a
   // short extra time before deletion.
   const Dbl start = Time.realTime();
   while(thread.active())
   {
      Platform::ThreadYield();
      if(Time.realTime() - start > 0.249) Wedged("Vulkan PSO worker completion handshake did not settle within 250 ms; terminating.");
   }
   thread.del();
}

void VkPsoWorkerClass::removeShader(const Shader *shader)
{
   const ScopedSyncLock guard(VkPsoLock);
   UInt draws = 0;
   for(Int i = VkPsoQueue.elms() - 1; i >= 0; i--)
   {
      // A copy, since the entry is removed before its flags are used.
      const VkPsoRequest r = VkPsoQueue[i];
      if(r.key.shader != shader) continue;
      VkPsoQueue.remove(i, true);
      if(r.prewarm) CountCancelled(r);
      else draws++;
   }
   CountDrawCancelled(draws);
}


// Queues a key for building ahead of its first draw. A key already in the cache only counts as
// resident. A key already queued gains the new kind: a waiting warm request asked for again as
// critical becomes manifest and critical too, and raises those pending counts by one each.
void VkPsoPrewarm(const VkPsoKey &key, VK_PSO_PREWARM kind)
{
   if((kind == VK_PSO_PREWARM_WARM && !VkPsoWarmEnabled()) || !VkLogicalDevice || VkShuttingDown || !key.shader) return;
   const UInt hash = VkPsoRequestHash(key);
   VkPsoStatsRecord &s = VkPsoStats;
   {
      VkPsoLock.lock();
      const Int index = VkPsoCache.find(key, hash);
      const Bool resident = index >= 0 && VkPsoCache.entries[index].pipeline;
      VkPsoLock.unlock();
      if(resident)
      {
         const ScopedSyncLock guard(VkPsoProfileLock);
         if(kind == VK_PSO_PREWARM_WARM) s.warmResident++;
         else s.manifestResident++;
         if(kind == VK_PSO_PREWARM_CRITICAL) s.criticalResident++;
         return;
      }
   }
   const ScopedSyncLock guard(VkPsoLock);
   // Tested again because stop may have run since the first test; from here the lock is held to
   // the end.
   if(VkShuttingDown) return;
   Int found = -1;
   for(Int i = VkPsoQueue.elms() - 1; i >= 0 && found < 0; i--) if(!std::memcmp(&VkPsoQueue[i].key, &key, sizeof(key))) found = i;
   Bool newManifest = false, newCritical = false;
   if(found >= 0)
   {
      VkPsoRequest &r = VkPsoQueue[found];
      Bool newWarm = false;
      if(kind == VK_PSO_PREWARM_WARM) { newWarm = !r.warm; r.warm = 1; }
      else
      {
         newManifest = !r.manifest;
         r.manifest = 1;
         if(kind == VK_PSO_PREWARM_CRITICAL) { newCritical = !r.critical; r.critical = 1; }
      }
      // A repeat of a kind the request already has changes no counter.
      if(!newWarm && !newManifest && !newCritical) return;
   }
   else
   {
      VkPsoRequest &r = VkPsoQueue.New();
      r.key = key;
      r.prewarm = 1;
      r.warm = kind == VK_PSO_PREWARM_WARM;
      r.manifest = kind != VK_PSO_PREWARM_WARM;
      r.critical = kind == VK_PSO_PREWARM_CRITICAL;
      newManifest = r.manifest;
      newCritical = r.critical;
   }
   if(!VkPsoWorker.start())
   {
      if(found >= 0) return;
      // The lock was not released since the request was added, so the last entry is that one.
      VkPsoQueue.removeLast();
      const ScopedSyncLock profile(VkPsoProfileLock);
      if(kind == VK_PSO_PREWARM_WARM) s.warmFailed++;
      else s.manifestFailed++;
      if(kind == VK_PSO_PREWARM_CRITICAL) s.criticalFailed++;
      return;
   }
   {
      const ScopedSyncLock profile(VkPsoProfileLock);
      // A warm kind that gets this far is new to its request, as repeats returned above.
      if(kind == VK_PSO_PREWARM_WARM) { s.warmQueued++; s.warmPending++; }
      if(newManifest) { s.manifestQueued++; s.manifestPending++; }
      if(newCritical) s.criticalPending++;
   }
   VkPsoWakeEvent.signal();
}

} // namespace TG
