/*
 * Runs the render graph's bookkeeping around each command buffer, and holds its switches, error
 * reports and statistics. The begin check reports and closes what the last command buffer left
 * open, drops retired images or resets everything for a new device, handles a frame change and
 * then opens a new epoch with empty tracking tables. The end check closes that epoch, and acts
 * only while the engine's epoch still equals the serial stored at begin. Both work on the
 * graph-wide tables, which the reset returns to their start-up state.
 */
#include "Graphics/RenderGraph/RenderGraph.h"

#include "Application/Error.h"
#include "Graphics/Display/CommandHooks.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FlightRecorder.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/RenderGraph/GraphState.h"
#include "Graphics/RenderGraph/ImageRegistry.h"
#include "Graphics/RenderGraph/TargetRegistry.h"
#include "Graphics/RenderGraph/VkRGProfile.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

namespace TG {

VkRGCounterBlock VkRGCounters = {};

namespace {

constexpr Int StatsLogFrames = 120;        // TG_VK_RG_LOG: the statistics line every this many frames

// -1 until read; a set variable is on when its number is not 0, text that is no number is 0.
Bool Switch(Int &cache, CChar8 *name, Bool absent)
{
   // The environment is read once per cache. With the variable unset the default applies; "2"
   // gives 1, "0" gives 0, and a word such as "yes" gives 0, which turns off even a switch that is
   // on by default.
   if(cache < 0)
   {
      CChar8 *const value = Platform::GetEnv(name);
      cache = value ? TextToInt(value) != 0 : absent;
   }
   return cache != 0;
}

Int GraphSwitch = -1, ValidateSwitch = -1, StrictSwitch = -1, LogSwitch = -1, AliasPlanSwitch = -1;

// Rounds down: 1572864 bytes, one and a half megabytes, gives 1.
ULong Megabytes(ULong bytes) { return bytes >> 20; }

} // namespace

void VkRGSwitchesForget() { GraphSwitch = ValidateSwitch = StrictSwitch = LogSwitch = AliasPlanSwitch = -1; }

Bool VkRGEnabled         () { return Switch(GraphSwitch, "TG_VK_RENDER_GRAPH", true); }
Bool VkRGValidateEnabled () { return Switch(ValidateSwitch, "TG_VK_RG_VALIDATE", true); }
Bool VkRGValidationActive() { return VkRGEnabled() && VkRGValidateEnabled(); }
Bool VkRGStrict          () { return Switch(StrictSwitch, "TG_VK_RG_STRICT", false); }
Bool VkRGLogEnabled      () { return Switch(LogSwitch, "TG_VK_RG_LOG", false); }
Bool VkRGAliasPlanEnabled() { return Switch(AliasPlanSwitch, "TG_VK_RG_ALIAS_PLAN", false); }

Bool VkRGSelfTestRequested()
{
   // A new -1 on each call makes this switch read the environment every time, unlike the cached
   // ones.
   Int fresh = -1;
   return Switch(fresh, "TG_VK_RG_SELFTEST", false);
}

// The raw cache, -1 while unread. It stays unread when the graph is off and only
// VkRGValidationActive has asked, because that test stops at the first switch.
Int VkRGValidateSwitchCache() { return ValidateSwitch; }

void VkRGReportError(CChar8 *code, const Str &message)
{
   // Counted and logged before the strict exit, so the log already holds the message when the
   // process is ended.
   VkRGCounters.validationErrors++;
   LogLine(Str("[VkRG] ") + code + ": " + message);
   VkRGProfile.refreshValidationStats();
   if(VkRGStrict()) FatalExit(Str("Vulkan render-graph validation failed (") + code + "): " + message);
}

void VkRGGetStats(VkRGStats &s)
{
   const VkRGCounterBlock &c = VkRGCounters;
   // Values are matched by position, so this order must follow the fields of VkRGStats; the two
   // fields after reuseSavedBytes are always set to 0.
   s = {c.passes, c.images, c.buffers, c.imageBarriers, c.bufferBarriers, c.barrierCalls, c.mergedChains, c.elidedBarriers,
        c.regionRepairs, c.repairRects, c.repairPixels, c.transientAcquires, c.transientReleases, c.backingReuses,
        c.logicalBytes, c.physicalNewBytes, c.reuseSavedBytes, 0, 0, c.validationErrors, c.lifetimeErrors,
        c.commandBuffers, c.abandonedCommandBuffers};
}

void VkRGLogStats()
{
   const VkRGCounterBlock &c = VkRGCounters;
   // Silent until a pass or a validation error has been counted; other counters alone, such as
   // command buffers, do not bring out the line.
   if(!VkRGEnabled() || (!c.passes && !c.validationErrors)) return;
   LogLine(Str("Vulkan render graph: passes=") + c.passes + ", barrier-calls=" + c.barrierCalls + ", image-barriers=" + c.imageBarriers +
           ", buffers=" + c.buffers + ", buffer-barriers=" + c.bufferBarriers + ", merged-chains=" + c.mergedChains +
           ", elided=" + c.elidedBarriers + ", region-repairs=" + c.regionRepairs + ", repair-rects=" + c.repairRects +
           ", repair-pixels=" + c.repairPixels + ", validation-errors=" + c.validationErrors + ", read-before-write=" + c.readBeforeWrite +
           ", undeclared=" + c.undeclared + ", implicit-legacy=" + c.implicitLegacy + ", transient-acquires=" + c.transientAcquires +
           ", releases=" + c.transientReleases + ", cancels=" + c.transientCancels + ", backing-reuses=" + c.backingReuses +
           ", lifetime-errors=" + c.lifetimeErrors + ", logical=" + Megabytes(c.logicalBytes) +
           " MB, physical-new=" + Megabytes(c.physicalNewBytes) + ", reuse-saved=" + Megabytes(c.reuseSavedBytes) +
           ", peak-live=" + Megabytes(c.peakLiveBytes) + " MB, peak-physical=" + Megabytes(c.peakPhysicalBytes) +
           ", command-buffers=" + c.commandBuffers + ", abandoned=" + c.abandonedCommandBuffers);
}

namespace {

constexpr UInt BackingIdleFrames = 240;    // a backing unused for longer than this goes
constexpr Int  BackingPoolLimit  = 512;    // above this the oldest idle backing goes

// Set and cleared together with VkRGCurrentEpoch, so it is null while no epoch is open.
VkCommandBuffer RecordedCommandBuffer = nullptr; // the command buffer of the current epoch

Str Named(CChar8 *before, const Str8 &name, CChar8 *after)
{
   Str text(before);
   text += name;
   return text + after;
}

void ClosePass(VkRGPass &pass)
{
   // Only the open flag and the declarations are reset; name, barrier and fallback keep their last
   // values.
   pass.open = false;
   pass.images.clear();
   pass.buffers.clear();
}

void CloseScope(VkRGLegacyScope &scope)
{
   scope.open = false;
   scope.images.clear();
   scope.buffers.clear();
}

// Every table entry's destructor runs; the target registry's lock is taken alone.
void ClearTrackedTables(Bool release)
{
   const ScopedSyncLock guard(VkRGTargetRegistry.lock);
   // The full reset uses del, the emptying at each command-buffer begin uses clear.
   if(release)
   {
      VkRGTargetRegistry.tracked.del();
      VkRGTargetRegistry.trackedBuffers.del();
   }
   else
   {
      VkRGTargetRegistry.tracked.clear();
      VkRGTargetRegistry.trackedBuffers.clear();
   }
}

// The first command buffer of a new frame: the frame that ended is reported, and nothing it handed
// out outlives it.
void ChangeFrame(Int frame)
{
   // Must run before the transients are cleared, since the line reports their number. At -1 no
   // frame has ended yet, so there is nothing to report.
   if(VkRGLastFrameSeen != -1) VkRGAliasPlanLog();
   for(Int i = VkRGTransients.elms(); --i >= 0;)
   {
      VkRGTransient &t = VkRGTransients[i];
      if(!t.live) continue;
      // A leak counts twice: here as a lifetime error, and in VkRGReportError as a validation
      // error.
      VkRGCounters.lifetimeErrors++;
      VkRGReportError(RG_ERR_TRANSIENT_LEAK, Named("transient '", t.name, "' crossed a frame boundary without release"));
      t.live = false;
   }
   VkRGTransients.clear();
   // Marked idle before the pruning, which skips backings in use; with the order reversed, last
   // frame's backings could not be removed now.
   for(Int i = 0; i < VkRGBackings.elms(); i++) VkRGBackings[i].inUse = false;
   VkRGPruneBackings(UInt(frame));
   VkRGLastFrameSeen = frame;
}

} // namespace

// Every imbalance is reported once and repaired, so one forgotten end never repeats in later
// command buffers. Runs on the recording thread under the GPU lock.
void VkRGCommandBegin()
{
   const ULong epoch = VkCommandEpoch;
   // Checked before the device, because a reset zeroes this count and the imbalance would go
   // unreported.
   if(VkRGRejectedPassEnds)
   {
      const UInt pending = VkRGRejectedPassEnds;
      VkRGRejectedPassEnds = 0;
      VkRGReportError(RG_ERR_PASS_REJECTION_UNBALANCED, Str("command buffer began with ") + pending + " rejected pass end(s) still pending");
   }
   // The reset also empties the retired list and closes any open pass or scope, so a new device
   // needs no purge and the checks below find nothing to report. The device is stored after the
   // reset, which sets it to null.
   if(VkLogicalDevice != VkRGDeviceSeen)
   {
      VkRGResetState();
      VkRGDeviceSeen = VkLogicalDevice;
   }
   else VkRGPurgeRetiredImages();
   VkRGSelfTest();
   const Int frame = Time.frame;
   // Frames 120, 240 and so on write the line, frame 0 does not. Errors found further down are not
   // in the totals yet.
   if(VkRGLogEnabled() && frame && frame % StatsLogFrames == 0) VkRGLogStats();
   if(VkRGCurrentPass.open)
   {
      VkRGReportError(RG_ERR_PASS_UNBALANCED, Named("command-buffer epoch changed while pass '", VkRGCurrentPass.name, "' was active"));
      ClosePass(VkRGCurrentPass);
   }
   if(VkRGCurrentLegacyScope.open)
   {
      VkRGReportError(RG_ERR_LEGACY_UNBALANCED, Named("command-buffer epoch changed while legacy scope '", VkRGCurrentLegacyScope.name, "' was active"));
      CloseScope(VkRGCurrentLegacyScope);
   }
   // Later command buffers of the same frame skip this, so transients and backings carry over
   // between them.
   if(frame != VkRGLastFrameSeen) ChangeFrame(frame);
   VkRGProfile.refreshValidationStats();
   VkRGCommandSerial = epoch;
   VkRGBeginCommandEpoch();
   // Tracked images and buffers last for one command buffer; what must outlive it is kept in
   // VkRGImageStates and VkRGSubresourceStates.
   ClearTrackedTables(false);
   VkRGImageRegistry::get().clearRecords();
   VkRGCounters.commandBuffers++;
}

void VkRGCommandEnd()
{
   if(!VkRGCommandSerial || VkCommandEpoch != VkRGCommandSerial) return; // not the command buffer the begin check saw
   if(VkRGCurrentPass.open)
   {
      VkRGReportError(RG_ERR_PASS_UNBALANCED, Named("command buffer ended inside pass '", VkRGCurrentPass.name, "'"));
      ClosePass(VkRGCurrentPass);
   }
   if(VkRGCurrentLegacyScope.open)
   {
      VkRGReportError(RG_ERR_LEGACY_UNBALANCED, Named("command buffer ended inside legacy scope '", VkRGCurrentLegacyScope.name, "'"));
      CloseScope(VkRGCurrentLegacyScope);
   }
   if(VkRGRejectedPassEnds)
   {
      const UInt pending = VkRGRejectedPassEnds;
      VkRGRejectedPassEnds = 0;
      VkRGReportError(RG_ERR_PASS_REJECTION_UNBALANCED, Str("command buffer ended with ") + pending + " rejected pass end(s) still pending");
   }
   VkRGProfile.refreshValidationStats();
   // Recorded while the epoch number is still there, as the next line zeroes it.
   if(VkRGCurrentEpoch) VkFlightRecord("command_end", VkRGCurrentEpoch);
   VkRGCurrentEpoch = 0;
   RecordedCommandBuffer = nullptr;
   // With the serial at 0, a second end call returns at its first line.
   VkRGCommandSerial = 0;
}

// "command_aborted" names the old epoch's command buffer: it is recorded before the new one is taken.
ULong VkRGBeginCommandEpoch()
{
   // Without a command buffer nothing changes: no number is used up and the current epoch stays as
   // it was.
   if(!VkCurrentCommandBuffer) return 0;
   // A nonzero epoch here means the previous command buffer never reached its end check.
   if(VkRGCurrentEpoch) VkFlightRecord("command_aborted", VkRGCurrentEpoch);
   // Counting up from the largest value gives 0, which stands for no open epoch, so 1 is taken
   // instead.
   if(!++VkRGEpochCounter) VkRGEpochCounter = 1;
   VkRGCurrentEpoch = VkRGEpochCounter;
   RecordedCommandBuffer = VkCurrentCommandBuffer;
   {
      const ScopedSyncLock guard(VkFlightRecorderLock);
      VkFlightRecorder.add(VkFlightRecorder.main, "command_begin", VkRGCurrentEpoch, RecordedCommandBuffer, UInt(Time.frame), VkFrameSlot, VkImageIndex);
   }
   return VkRGCurrentEpoch;
}

VkCommandBuffer VkRGCurrentCommandBuffer() { return RecordedCommandBuffer; }

// Ages are unsigned 32-bit differences of engine frames, so a frame counter that wrapped still ages.
void VkRGPruneBackings(UInt frame)
{
   for(Int i = VkRGBackings.elms(); --i >= 0;)
   {
      const VkRGBacking &b = VkRGBackings[i];
      // A backing last used in frame 100 stays at frame 340, age 240, and goes at 341. Across a
      // wrap, last use at -16 and frame 4 give age 20. One never used has no age and is left to
      // the limit below.
      if(!b.inUse && b.lastFrame != -1 && frame - UInt(b.lastFrame) > BackingIdleFrames) VkRGBackings.remove(i, true);
   }
   // Each round removes one backing, so 514 entries with enough idle ones take two rounds.
   while(VkRGBackings.elms() > BackingPoolLimit)
   {
      Int  oldest = -1;
      UInt oldestAge = 0;
      for(Int i = 0; i < VkRGBackings.elms(); i++)
      {
         const VkRGBacking &b = VkRGBackings[i];
         if(b.inUse) continue;
         // A backing never used gets the largest age and so goes before the others; on equal ages
         // the one earliest in the list goes.
         const UInt age = b.lastFrame == -1 ? ~0u : frame - UInt(b.lastFrame);
         if(oldest < 0 || age > oldestAge) { oldest = i; oldestAge = age; }
      }
      if(oldest < 0) break;                // every backing is in use
      VkRGBackings.remove(oldest, true);
   }
}

// Analysis only: aliasing is never computed, so every figure after the lives is 0.
void VkRGAliasPlanLog()
{
   if(!VkRGAliasPlanEnabled()) return;
   // Still the frame that ended, since ChangeFrame stores the new number only after this call.
   const UInt frame = UInt(VkRGLastFrameSeen);
   const Int  lives = VkRGTransients.elms();
   // A frame with no transients is logged only when its number is a multiple of 120.
   if(!lives && frame % StatsLogFrames) return;
   LogLine(Str("[VkRG/AliasPlan] frame=") + frame + " lives=" + lives + " eligible=0 slots=0 physical-reuses=0 cross-image-handoffs=0"
           " requirements=0 MiB packed=0 MiB (analysis only; shared-allocation ownership remains disabled)");
}

// TG_VK_RG_LOG and TG_VK_RG_ALIAS_PLAN keep their values for the process.
void VkRGResetState()
{
   VkRGCurrentPass.open = VkRGCurrentPass.barrier = VkRGCurrentPass.fallback = false; // the names stay
   VkRGCurrentPass.images.del();
   VkRGCurrentPass.buffers.del();
   VkRGCurrentLegacyScope.open = false;
   VkRGCurrentLegacyScope.images.del();
   VkRGCurrentLegacyScope.buffers.del();
   ClearTrackedTables(true);
   VkRGImageRegistry::get().reset();
   VkRGTransients.del();
   VkRGBackings.del();
   VkRGImageStates.del();
   VkRGSubresourceStates.del();
   // Totals start again from zero, so statistics cover the time since the last reset.
   VkRGCounters = {};
   VkRGCommandSerial = 0;
   VkRGEpochCounter = VkRGCurrentEpoch = 0;
   RecordedCommandBuffer = nullptr;
   VkRGRejectedPassEnds = 0;
   // Makes the next begin treat its frame as new without logging an alias plan for an earlier one.
   VkRGLastFrameSeen = -1;
   VkRGDeviceSeen = nullptr;
   VkRGSelfTestDone = false;
   // These three are read from the environment again at their next use; VkRGSwitchesForget clears
   // all five.
   GraphSwitch = ValidateSwitch = StrictSwitch = -1;
}

} // namespace TG
