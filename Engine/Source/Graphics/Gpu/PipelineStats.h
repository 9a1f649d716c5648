#pragma once
// The pipeline layer's counters for a run and the statistics lines the display teardown writes.
// Each group is changed under the lock named beside it; a decrement never goes below 0.
#include "Misc/Base.h"
#include "Misc/Sync.h"

#include <atomic>

namespace TG {

struct Str;

struct VkPsoStatsRecord {
   // draw-time creation (VkPsoStatsLock): synchronous builds on the drawing thread
   UInt drawCreations = 0, drawFailures = 0;
   Dbl  drawSeconds = 0, drawMaxSeconds = 0, slowLoggedSeconds = 0;
   // pre-render bespoke creation (VkPsoStatsLock)
   UInt preRenderCreations = 0, preRenderFailures = 0;
   Dbl  preRenderSeconds = 0, preRenderMaxSeconds = 0;
   UInt bespokeDrawFailures = 0;
   // required pipelines built synchronously as a fallback (VkPsoStatsLock)
   UInt requiredFallbacks = 0, requiredFailed = 0, terminalSkips = 0;
   Dbl  requiredSeconds = 0, requiredMaxSeconds = 0;
   // worker queue (VkPsoLock)
   UInt drawPending = 0, drawCancelled = 0;
   // worker (VkPsoStatsLock) and the draw thread's asynchronous requests (that thread only)
   UInt workerCreations = 0, asyncRequests = 0;
   Dbl  workerSeconds = 0;
   // warm profile (VkPsoProfileLock)
   UInt warmLoaded = 0, warmRejected = 0, warmNew = 0, warmSaved = 0, warmSaveFailed = 0, warmMatched = 0, warmShaderPrep = 0;
   UInt warmQueued = 0, warmPending = 0, warmBuilt = 0, warmFailed = 0, warmCancelled = 0, warmResident = 0;
   // manifest (VkPsoProfileLock)
   UInt manifestLoaded = 0, manifestCritical = 0, manifestRejected = 0, manifestMatched = 0, manifestExported = 0, manifestExportFailed = 0;
   UInt manifestUnresolved = 0, manifestCovered = 0, manifestUnexpectedNew = 0;
   UInt manifestQueued = 0, manifestPending = 0, manifestBuilt = 0, manifestFailed = 0, manifestCancelled = 0, manifestResident = 0;
   // critical manifest requests (VkPsoProfileLock)
   UInt criticalPending = 0, criticalBuilt = 0, criticalFailed = 0, criticalCancelled = 0, criticalResident = 0;
   Dbl  criticalBuildMs = 0;
};
extern VkPsoStatsRecord VkPsoStats;
extern SyncLock         VkPsoStatsLock;    // never held with another pipeline lock
extern SyncLock         VkPsoProfileLock;  // taken after VkPsoLock when both are held

inline void VkPsoDecrement(UInt &counter, UInt by = 1) { counter = counter > by ? counter - by : 0; }

void VkLogSessionStats();                  // the run's statistics lines, in report order
void VkResetPipelineStats();               // draw-time, pre-render, worker and queue counters, this thread's pre-render flag and the bespoke retry
void VkPsoResetProfileStats();             // the warm, manifest and critical groups; the caller holds VkPsoProfileLock

// Bespoke feature pipelines report each creation here; result is the VkResult.
void VkReportBespokePipeline(const Str &name, Dbl seconds, Int result);
UInt VkBespokePreRenderFailures();
extern thread_local Bool InBespokePreRender; // raised by PrepareBespokePipelines while it builds
extern std::atomic<Bool> VkBespokeRetry;     // some bespoke pipelines must be tried again

} // namespace TG
