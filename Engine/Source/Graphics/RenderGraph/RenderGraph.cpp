#include "Graphics/RenderGraph/RenderGraph.h"

#include "Application/Error.h"
#include "Graphics/RenderGraph/ImageRegistry.h"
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
   if(cache < 0)
   {
      CChar8 *const value = Platform::GetEnv(name);
      cache = value ? TextToInt(value) != 0 : absent;
   }
   return cache != 0;
}

Int GraphSwitch = -1, ValidateSwitch = -1, StrictSwitch = -1, LogSwitch = -1, AliasPlanSwitch = -1;

ULong Megabytes(ULong bytes) { return bytes >> 20; }

} // namespace

Bool VkRGEnabled         () { return Switch(GraphSwitch, "TG_VK_RENDER_GRAPH", true); }
Bool VkRGValidateEnabled () { return Switch(ValidateSwitch, "TG_VK_RG_VALIDATE", true); }
Bool VkRGValidationActive() { return VkRGEnabled() && VkRGValidateEnabled(); }
Bool VkRGStrict          () { return Switch(StrictSwitch, "TG_VK_RG_STRICT", false); }
Bool VkRGLogEnabled      () { return Switch(LogSwitch, "TG_VK_RG_LOG", false); }
Bool VkRGAliasPlanEnabled() { return Switch(AliasPlanSwitch, "TG_VK_RG_ALIAS_PLAN", false); }

Bool VkRGSelfTestRequested()
{
   Int fresh = -1;
   return Switch(fresh, "TG_VK_RG_SELFTEST", false);
}

Int VkRGValidateSwitchCache() { return ValidateSwitch; }

void VkRGReportError(CChar8 *code, const Str &message)
{
   VkRGCounters.validationErrors++;
   LogLine(Str("[VkRG] ") + code + ": " + message);
   VkRGProfile.refreshValidationStats();
   if(VkRGStrict()) FatalExit(Str("Vulkan render-graph validation failed (") + code + "): " + message);
}

void VkRGGetStats(VkRGStats &s)
{
   const VkRGCounterBlock &c = VkRGCounters;
   s = {c.passes, c.images, c.buffers, c.imageBarriers, c.bufferBarriers, c.barrierCalls, c.mergedChains, c.elidedBarriers,
        c.regionRepairs, c.repairRects, c.repairPixels, c.transientAcquires, c.transientReleases, c.backingReuses,
        c.logicalBytes, c.physicalNewBytes, c.reuseSavedBytes, 0, 0, c.validationErrors, c.lifetimeErrors,
        c.commandBuffers, c.abandonedCommandBuffers};
}

void VkRGLogStats()
{
   const VkRGCounterBlock &c = VkRGCounters;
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

// Without the graph core no pass, legacy scope, transient or device change is ever seen: the
// check purges retired images, logs its periodic line and starts the command buffer's records.
void VkRGCommandBegin()
{
   VkRGPurgeRetiredImages();
   const Int frame = Time.frame;
   if(VkRGLogEnabled() && frame && frame % StatsLogFrames == 0) VkRGLogStats();
   VkRGProfile.refreshValidationStats();
   VkRGImageRegistry::get().clearRecords();
   VkRGCounters.commandBuffers++;
}

void VkRGCommandEnd() { VkRGProfile.refreshValidationStats(); }

VkCommandBuffer VkRGCurrentCommandBuffer() { return nullptr; }

Bool VkRGPassOwnsBarriers() { return false; }

// TG_VK_RG_LOG and TG_VK_RG_ALIAS_PLAN keep their values for the process.
void VkRGResetState()
{
   VkRGImageRegistry::get().reset();
   VkRGCounters = {};
   GraphSwitch = ValidateSwitch = StrictSwitch = -1;
}

Bool VkRGValidateDescriptorImage(VkImage, VmaAllocation, Int, Int, const Image *, VkRGImageAccess, const VkRGSubresourceRange *, CChar8 *)
{
   return true;
}

Bool VkRGResolveDescriptorLayout(const Image *, const VkImageSubresourceRange &, VkRGImageAccess, VkImageLayout &, CChar8 *)
{
   return false;
}

} // namespace TG
