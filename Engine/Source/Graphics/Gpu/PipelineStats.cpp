/*
 * Holds the shared pipeline counters and locks for them, and writes a summary to the log.
 * VkLogSessionStats copies the whole record under a lock, and the line builders work on the copy,
 * so neither of these locks is held while the text is built or logged. An empty line from a
 * builder means that there is nothing to report, and LogIfAny drops it.
 */
#include "Graphics/Gpu/PipelineStats.h"

#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/RenderGraph/RenderGraph.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Platform/Platform.h"

namespace TG {

// One record under several locks: draw and pre-render counters go under VkPsoStatsLock, the warm,
// manifest and critical ones under VkPsoProfileLock.
VkPsoStatsRecord VkPsoStats;
SyncLock         VkPsoStatsLock;
SyncLock         VkPsoProfileLock;

namespace {

Str Ms(Dbl seconds) { Str text; text += Flt(seconds * 1000); return text; }
// Seconds to whole microseconds, rounded half up: 0.0000126 gives 13. Zero or less gives 0.
ULong Us(Dbl seconds) { const Dbl us = seconds * 1000000 + 0.5; return us > 0 ? ULong(us) : 0; }

Str CreationsLine(const VkPsoStatsRecord &s)
{
   const UInt total = s.drawCreations + s.workerCreations + s.preRenderCreations;
   if(!total) return Str();
   // The total time adds all three kinds, but max sync covers draw-time creations only, not
   // pre-render ones.
   return Str("Vulkan pipeline creations: ") + total + " (" + Ms(s.drawSeconds + s.workerSeconds + s.preRenderSeconds) + " ms total, max sync " +
          Ms(s.drawMaxSeconds) + " ms, " + s.workerCreations + " async)";
}

Str WarmLine(const VkPsoStatsRecord &s)
{
   // Needs the warm profile enabled and at least one of the six tested counters above zero.
   if(!VkPsoWarmEnabled() || !(s.warmLoaded || s.warmMatched || s.warmQueued || s.warmNew || s.warmRejected || s.warmSaveFailed)) return Str();
   return Str("Vulkan PSO warm profile: loaded=") + s.warmLoaded + ", matched=" + s.warmMatched + ", shader-prep=" + s.warmShaderPrep +
          ", queued=" + s.warmQueued + ", pending=" + s.warmPending + ", built=" + s.warmBuilt + ", existing/pending=" + s.warmResident +
          ", failed=" + s.warmFailed + ", cancelled=" + s.warmCancelled + ", newly-encountered=" + s.warmNew + ", saved=" + s.warmSaved +
          ", rejected=" + s.warmRejected + ", save-failed=" + s.warmSaveFailed;
}

Str ManifestLine(const VkPsoStatsRecord &s)
{
   const Bool counted = s.manifestLoaded || s.manifestCritical || s.manifestMatched || s.manifestQueued || s.manifestPending || s.manifestBuilt ||
                        s.manifestResident || s.manifestFailed || s.manifestCancelled || s.manifestUnresolved || s.manifestCovered ||
                        s.manifestUnexpectedNew || s.manifestExported || s.manifestRejected || s.manifestExportFailed;
   // With either environment variable set, the line is written even if all counters are zero, so a
   // run that asked for a manifest still gets its report.
   if(!counted && !Platform::GetEnv("TG_VK_PSO_MANIFEST") && !Platform::GetEnv("TG_VK_PSO_MANIFEST_EXPORT")) return Str();
   return Str("Vulkan PSO manifest: loaded=") + s.manifestLoaded + ", critical=" + s.manifestCritical + ", matched=" + s.manifestMatched +
          ", queued=" + s.manifestQueued + ", pending=" + s.manifestPending + ", built=" + s.manifestBuilt + ", resident=" + s.manifestResident +
          ", failed=" + s.manifestFailed + ", cancelled=" + s.manifestCancelled + ", unresolved=" + s.manifestUnresolved +
          ", covered=" + s.manifestCovered + ", unexpected-new=" + s.manifestUnexpectedNew + ", exported=" + s.manifestExported +
          ", rejected=" + s.manifestRejected + ", export-failed=" + s.manifestExportFailed;
}

void LogIfAny(const Str &line) { if(line.length()) LogLine(line); }

} // namespace

void VkLogSessionStats()
{
   VkRGLogStats();
   LogIfAny(VkTransferStatsLine());
   VkPsoStatsRecord s;
   {
      const ScopedSyncLock guard(VkPsoStatsLock);
      s = VkPsoStats;
   }
   LogIfAny(CreationsLine(s));
   LogLine(Str("Vulkan pre-render pipeline creations: count=") + s.preRenderCreations + ", failed=" + s.preRenderFailures + ", total-ms=" +
           Ms(s.preRenderSeconds) + ", max-ms=" + Ms(s.preRenderMaxSeconds) + ", total-us=" + Us(s.preRenderSeconds) + ", max-us=" + Us(s.preRenderMaxSeconds));
   LogLine(Str("Vulkan bespoke pipeline failures: draw=") + s.bespokeDrawFailures + ", pre-render=" + s.preRenderFailures);
   LogLine(Str("Vulkan PSO worker queue: draw-queued=") + s.asyncRequests + ", draw-pending=" + s.drawPending + ", draw-cancelled=" + s.drawCancelled);
   LogLine(Str("Vulkan required-PSO synchronous fallbacks: count=") + s.requiredFallbacks + ", failed=" + s.requiredFailed + ", terminal-skips=" +
           s.terminalSkips + ", total-ms=" + Ms(s.requiredSeconds) + ", max-ms=" + Ms(s.requiredMaxSeconds));
   {
      // The second copy is taken under the lock for the warm and manifest counters. It overwrites
      // s, so the draw and worker lines have to be written before it to keep to the first copy.
      const ScopedSyncLock guard(VkPsoProfileLock);
      s = VkPsoStats;
   }
   LogIfAny(WarmLine(s));
   LogIfAny(ManifestLine(s));
}

} // namespace TG
