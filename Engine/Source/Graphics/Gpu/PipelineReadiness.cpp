// Start-up's wait for the manifest's critical pipelines, the report of bespoke feature pipelines
// and the reset of the run's pipeline counters.
#include "Graphics/Gpu/PipelineLayer.h"

#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Gpu/PipelineWorker.h"
#include "Graphics/Lighting/Bespoke.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Text.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <climits>

namespace TG {

// Held per thread, so pre-render work on one thread never changes how a creation on another is
// counted. VkReportBespokePipeline picks its phase by it.
thread_local Bool InBespokePreRender = false;
std::atomic<Bool> VkBespokeRetry{false};
Int               VkPsoWaitLimitSwitch = -1;

namespace {

// Milliseconds to whole microseconds, rounded half up: 1.2346 gives 1235. Zero, negative and NaN
// input give 0, which keeps the cast to an unsigned type defined.
ULong Us(Dbl ms) { const Dbl us = ms * 1000 + 0.5; return us > 0 ? ULong(us) : 0; }
Str   Ms(Dbl ms) { return DoubleToStr(ms, 3); }
Dbl   NowMs()    { return Time.curTime() * 1000; }

} // namespace

// Takes no lock itself. VkPsoWaitManifestReady reads the critical counters under VkPsoProfileLock,
// so a caller must hold that lock if workers may be running.
void VkPsoResetProfileStats()
{
   VkPsoStatsRecord &s = VkPsoStats;
   s.warmLoaded = s.warmRejected = s.warmNew = s.warmSaved = s.warmSaveFailed = s.warmMatched = s.warmShaderPrep = 0;
   s.warmQueued = s.warmPending = s.warmBuilt = s.warmFailed = s.warmCancelled = s.warmResident = 0;
   s.manifestLoaded = s.manifestCritical = s.manifestRejected = s.manifestMatched = s.manifestExported = s.manifestExportFailed = 0;
   s.manifestUnresolved = s.manifestCovered = s.manifestUnexpectedNew = 0;
   s.manifestQueued = s.manifestPending = s.manifestBuilt = s.manifestFailed = s.manifestCancelled = s.manifestResident = 0;
   s.criticalPending = s.criticalBuilt = s.criticalFailed = s.criticalCancelled = s.criticalResident = 0;
   s.criticalBuildMs = 0;
}

// Two locks guard the counters, so they are cleared in two blocks, one after the other. The locks
// are not held together here, so no lock order arises.
void VkResetPipelineStats()
{
   {
      const ScopedSyncLock guard(VkPsoStatsLock);
      VkPsoStatsRecord &s = VkPsoStats;
      s.drawCreations = s.drawFailures = 0;
      s.drawSeconds = s.drawMaxSeconds = s.slowLoggedSeconds = 0;
      s.preRenderCreations = s.preRenderFailures = s.bespokeDrawFailures = 0;
      s.preRenderSeconds = s.preRenderMaxSeconds = 0;
      s.requiredFallbacks = s.requiredFailed = s.terminalSkips = 0;
      s.requiredSeconds = s.requiredMaxSeconds = 0;
      s.workerCreations = s.asyncRequests = 0;
      s.workerSeconds = 0;
   }
   {
      const ScopedSyncLock guard(VkPsoLock);
      VkPsoStats.drawPending = VkPsoStats.drawCancelled = 0;
   }
   InBespokePreRender = false;
   VkBespokeRetry = false;
   BespokePrepared = false;                // the bespoke preparation runs a full pass again
   BespokeSignature = 0;
   BespokeRetryMask = 0;
}

UInt VkBespokePreRenderFailures()
{
   const ScopedSyncLock guard(VkPsoStatsLock);
   return VkPsoStats.preRenderFailures;
}

// The phase follows from two flags: the thread's pre-render flag wins, then VkPsoReadyDone
// separates draw from initialization. Initialization creations are logged but enter no counter
// here. A nonzero result counts as a failure and still adds to creations and time.
void VkReportBespokePipeline(const Str &name, Dbl seconds, Int result)
{
   const Dbl t = seconds > 0 ? seconds : 0;
   CChar8 *phase = InBespokePreRender ? "pre-render" : VkPsoReadyDone ? "draw" : "initialization";
   Bool slow = false;
   UInt count = 0;
   {
      const ScopedSyncLock guard(VkPsoStatsLock);
      VkPsoStatsRecord &s = VkPsoStats;
      if(InBespokePreRender)
      {
         s.preRenderCreations++;
         s.preRenderSeconds += t;
         if(t > s.preRenderMaxSeconds) s.preRenderMaxSeconds = t;
         if(result) s.preRenderFailures++;
      }
      else if(VkPsoReadyDone)
      {
         count = ++s.drawCreations;
         s.drawSeconds += t;
         if(t > s.drawMaxSeconds) s.drawMaxSeconds = t;
         if(result) s.drawFailures++;
         // Slow means at least 2 ms and longer than any creation logged as slow so far: with 3,
         // 2.5 and 4 ms in turn, the first and the third are logged.
         if(t >= 0.002 && t > s.slowLoggedSeconds)
         {
            s.slowLoggedSeconds = t;
            slow = true;
         }
      }
   }
   // Logged after the lock is released, so writing the line does not hold up counting on other
   // threads.
   LogLine(Str("Vulkan bespoke pipeline creation: phase=") + phase + ", name=\"" + name + "\", result=" + result + ", time-us=" + Us(t * 1000));
   if(slow) VkPsoLogSlowCreation(name, t, count);
}

// Reads the environment on the first call and keeps the result. Unset gives 30 seconds; text that
// parses as neither integer nor real gives 0, which means no waiting.
Int VkPsoWaitLimitMs()
{
   if(VkPsoWaitLimitSwitch >= 0) return VkPsoWaitLimitSwitch;
   CChar8 *const text = Platform::GetEnv("TG_VK_PSO_MANIFEST_CRITICAL_TIMEOUT_MS");
   Int limit = 30000;
   if(text)
   {
      CalcValue v;
      ParseNumber(text, v, true);
      // The clamp comes before the cast: -5 gives 0, and 5000000000 gives INT_MAX instead of being
      // cut to 32 bits.
      if(v.type == CVAL_INT) limit = v.i < 0 ? 0 : v.i > INT_MAX ? INT_MAX : Int(v.i);
      else if(v.type == CVAL_REAL)
      {
         // Rounded half away from zero; outside the 32-bit range it counts as the smallest value.
         const Dbl r = v.r[0] < 0 ? -Dbl(Long(-v.r[0] + 0.5)) : Dbl(Long(v.r[0] + 0.5));
         const Long n = (r < Dbl(INT_MIN) || r > Dbl(INT_MAX)) ? Long(INT_MIN) : Long(r);
         limit = n < 0 ? 0 : Int(n);
      }
      else limit = 0;
   }
   VkPsoWaitLimitSwitch = limit;
   return limit;
}

namespace {

struct NamePair { Str8 file, technique; Int available = 1; };

// Marks each such record but adds a file and technique pair once: three records of which two share
// a pair give three marks and two pairs, so no pair is looked up twice.
void CriticalPairs(Memc<NamePair> &pairs)   // under VkPsoProfileLock: the critical records not yet tried, marked in progress
{
   for(Int i = 0; i < VkPsoManifestRecords.elms(); i++)
   {
      VkPsoRecord &r = VkPsoManifestRecords[i];
      if(!r.critical || r.resolved || r.inProgress) continue;
      r.inProgress = 1;
      Bool known = false;
      for(Int j = 0; j < pairs.elms() && !known; j++) known = Equal(pairs[j].file, r.file) && Equal(pairs[j].technique, r.technique);
      if(!known) pairs.add(NamePair{r.file, r.technique});
   }
}

} // namespace

// Returns at once when an earlier call has finished. Otherwise it claims the critical records,
// resolves their shaders, lets the workers go on, prepares the bespoke pipelines and then polls
// criticalPending.
void VkPsoWaitManifestReady()
{
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      if(VkPsoReadyDone) return;
   }
   const Dbl start = NowMs();
   Memc<NamePair> pairs;
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      if(VkPsoReadyDone) return;
      CriticalPairs(pairs);
   }
   // The lookup runs without the lock, so other threads can use the profile meanwhile. A result
   // below zero is a temporary failure.
   for(Int i = 0; i < pairs.elms(); i++) pairs[i].available = VkPsoShaderAvailable(pairs[i].file, pairs[i].technique);
   const Dbl resolveMs = NowMs() - start;
   UInt temporary = 0, unresolved = 0;
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      for(Int i = 0; i < pairs.elms(); i++)
      {
         if(pairs[i].available >= 0) continue;
         temporary++;
         for(Int j = 0; j < VkPsoManifestRecords.elms(); j++)
         {
            VkPsoRecord &r = VkPsoManifestRecords[j];
            // Gives up the claim, so that a later attempt can take the record up again.
            if(r.critical && !r.resolved && Equal(r.file, pairs[i].file) && Equal(r.technique, pairs[i].technique)) r.inProgress = 0;
         }
      }
      for(Int j = 0; j < VkPsoManifestRecords.elms(); j++)
         unresolved += VkPsoManifestRecords[j].critical && !VkPsoManifestRecords[j].resolved;
      VkPsoStats.manifestUnresolved = unresolved;
   }
   // The hold is lifted before the signal, so a worker that wakes up finds it gone.
   VkPsoHoldNonCritical = false;
   VkPsoWakeEvent.signal();
   const Dbl bespokeMs = PrepareBespokePipelines(true);
   const Int limit = VkPsoWaitLimitMs();
   // The clock starts after the bespoke work, whose time is thus not charged to the limit.
   const Dbl waitStart = NowMs();
   Bool timeout = false;
   UInt pending;
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      pending = VkPsoStats.criticalPending;
   }
   while(pending)
   {
      if(NowMs() - waitStart >= limit) { timeout = true; break; }
      Platform::SleepMs(1);
      const ScopedSyncLock guard(VkPsoProfileLock);
      pending = VkPsoStats.criticalPending;
   }
   const Dbl waitMs = NowMs() - waitStart;
   UInt critical = 0, built, resident, failed, cancelled;
   Dbl compileMs;
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      const VkPsoStatsRecord &s = VkPsoStats;
      // Read again, since builds may finish after the loop gave up: the report can show timeout=1
      // with pending=0, and complete can still be 1.
      pending = s.criticalPending;
      for(Int j = 0; j < VkPsoManifestRecords.elms(); j++) critical += VkPsoManifestRecords[j].critical;
      built = s.criticalBuilt;
      resident = s.criticalResident;
      failed = s.criticalFailed;
      cancelled = s.criticalCancelled;
      compileMs = s.criticalBuildMs;
      // Set even after a timeout or failures, so start-up goes on; from here bespoke creations
      // outside pre-render count as draws.
      VkPsoReadyDone = true;
   }
   const UInt bespokeFailed = VkBespokePreRenderFailures();
   const Bool retry = VkBespokeRetry;
   const Bool complete = !pending && !failed && !cancelled && !bespokeFailed && !unresolved && !retry;
   const Dbl totalMs = NowMs() - start;
   LogLine(Str("Vulkan PSO manifest ready: complete=") + (complete ? "1" : "0") + ", critical=" + critical + ", resident=" + resident +
           ", built=" + built + ", failed=" + failed + ", cancelled=" + cancelled + ", unresolved=" + unresolved + ", temporary=" + temporary +
           ", pending=" + pending + ", timeout=" + (timeout ? "1" : "0") + ", bespoke-failed=" + bespokeFailed + ", bespoke-retry=" +
           (retry ? "1" : "0") + ", resolve-ms=" + Ms(resolveMs) + ", wait-ms=" + Ms(waitMs) + ", compile-ms=" + Ms(compileMs) +
           ", bespoke-ms=" + Ms(bespokeMs) + ", total-ms=" + Ms(totalMs) + ", resolve-us=" + Us(resolveMs) + ", wait-us=" + Us(waitMs) +
           ", compile-us=" + Us(compileMs) + ", bespoke-us=" + Us(bespokeMs) + ", total-us=" + Us(totalMs));
}

} // namespace TG
