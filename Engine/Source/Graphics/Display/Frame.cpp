// The frame begin and end: two frames in flight, one per frame slot. A frame end submits what the
// open frame recorded, presents its image, advances the slot and at once begins the next frame,
// so drawing code may record into VkCurrentCommandBuffer at any time outside the frame end.
#include "Graphics/Display/FrameSlots.h"

#include "Application/Error.h"
#include "Application/Seams.h"
#include "Graphics/Display/AsyncCompute.h"
#include "Graphics/Display/CommandHooks.h"
#include "Graphics/Display/ComputeSelfTest.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/VulkanCompute.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/DeviceFaultReport.h"
#include "Graphics/Display/DeviceSettings.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FlightRecorder.h"
#include "Graphics/Display/FrameTiming.h"
#include "Graphics/Display/KickPolicy.h"
#include "Graphics/Display/MemoryWatch.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/SubmitWorker.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/Bindless.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/ImageLayout.h"
#include "Graphics/Gpu/Screenshot.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Gpu/PipelineProfile.h"
#include "Graphics/Lighting/Bespoke.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Lighting/Meshlet.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/RenderGraph/VkRGProfile.h"
#include "Graphics/Renderer/Renderer.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <climits>

namespace TG {

Bool  VkAcquirePending = false;
Int   VkFrameNumber    = 0;
ULong VkBeginCount     = 0;

namespace {

Bool On(CChar8 *name) { CChar8 *const v = Platform::GetEnv(name); return v && TextToInt(v) != 0; }

// TG_VK_DEVICE_FAULT_SELFTEST: begins left until the synthetic report; 0 for none.
Int &SelfTestCountdown()
{
   static Int left = [] {
      CChar8 *const v = Platform::GetEnv("TG_VK_DEVICE_FAULT_SELFTEST");
      return v ? std::max(TextToInt(v), 0) : 0;
   }();
   return left;
}

void DeviceFaultSelfTest()
{
   Int &left = SelfTestCountdown();
   if(left <= 0 || --left) return;
   VkMemorySnapshot memory;
   memory.capture();
   const Str path = VkWriteDeviceFaultReport(VkDeviceFaultPath(), VkResult(-2), "selftest/synthetic", VkFrameSlot, VkImageIndex,
                                             VkDeviceFaultCapture{}, VkCurrentDeviceIdentity(), memory, true);
   LogLine(Str("[VulkanDeviceFault] selftest artifact=") + (path.is() ? path : Str("write=failed")));
}

// Nothing of the slot is touched before its fence has passed.
Bool WaitForSlot(Int slot)
{
   const Bool timed = VkFrameTimingEnabled();
   const Dbl t0 = timed ? VkFrameTimingNow() : 0;
   VkRGProfile.framePhaseBegin(0);
   Bool passed = false;
   if(VkLeaveBreadcrumb("frame/vkWaitForFences", slot, -1))
      passed = VulkanDeviceFault(vkWaitForFences(VkLogicalDevice, 1, &VkFrameFences[slot], VK_TRUE, UINT64_MAX), "frame/vkWaitForFences", true, slot, -1);
   VkRGProfile.framePhaseEnd(0);
   if(timed) VkFrameTimingAdd(VK_FRAME_TIME_FENCE_WAIT, VkFrameTimingNow() - t0);
   return passed;
}

void RecycleSlot(Int slot)
{
   VkSubmitWorker.retireSlot(slot);
   VkFrameSlotState &state = VkFrameSlotStates[slot];
   {
      const ScopedSyncLock guard(VkFlightRecorderLock);
      VkFlightRecorder.frames[slot].inFlight = false;
   }
   VkRGProfile.collect(slot);
   state.grassDraws = 0;
   GpuGrass.slotDraws[slot] = 0;
   if(state.readbackPending)
   {
      state.readbackPending = false;
      state.readbackReady = true;
   }
   VkCurrentCommandBuffer = VK_NULL_HANDLE;
   VkAcquirePending = false;
   VkRetireFrameSlot(slot);
   VkComputeReleaseSlot(slot);
   VkBindlessRetireSlot(slot);
   for(Int i = state.pendingStaging.elms(); --i >= 0;) VkStagingPool::release(state.pendingStaging[i]);
   state.pendingStaging.clear();
   state.begins++;
   VkResetDescriptorPools(slot);
}

void ResetDrawBinding()
{
   VkDescriptorBindingEnabled = true;
   VkSlotTable.setDirty = true;
   VkDrawState.pipeline = VK_NULL_HANDLE;
   VkDrawState.set = VK_NULL_HANDLE;
   VkDrawState.setLayout = VK_NULL_HANDLE;
}

void LogSyncUploadPeak()
{
   static UInt last = 0;
   VkTransferStatsRecord &s = VkTransferStats;
   s.peakUploads = std::max(s.peakUploads, s.frameUploads);
   s.peakUploadWait = std::max(s.peakUploadWait, s.frameUploadWait);
   if(s.peakUploads >= 8 && ULong(s.peakUploads) * 4 > ULong(last) * 5)
   {
      LogLine(Str("Vulkan synchronous upload submits peak: ") + s.peakUploads + "/frame (" + DoubleToStr(s.peakUploadWait * 1000, 3) + " ms peak wait/frame)");
      last = s.peakUploads;
   }
   s.frameUploads = 0;
   s.frameUploadWait = 0;
}

// Whether the submit-kick policy wants measured GPU times: only its adaptive form does, and only
// while no fixed GPU tail was given.
Bool KickTimingWish() { return VkKickWantsGpuTiming(); }

// False leaves the frame closed: out of date (recreated, the frame skipped) or a fault.
Bool Acquire(Int slot)
{
   VkRGProfile.framePhaseBegin(1);
   if(!VkLeaveBreadcrumb("frame/vkAcquireNextImageKHR", slot, -1)) { VkRGProfile.framePhaseEnd(1); return false; }
   UInt index = 0;
   const Bool timed = VkFrameTimingEnabled();
   const Dbl t0 = timed ? VkFrameTimingNow() : 0;
   const VkResult r = vkAcquireNextImageKHR(VkLogicalDevice, VkSwapchainHandle, UINT64_MAX, VkAcquireSemaphores[slot], VK_NULL_HANDLE, &index);
   VkRGProfile.framePhaseEnd(1);
   if(timed) VkFrameTimingAdd(VK_FRAME_TIME_ACQUIRE, VkFrameTimingNow() - t0);
   if(r == VK_ERROR_OUT_OF_DATE_KHR)
   {
      D.recreateSwapchain(Int(VkSwapchainExtent.width), Int(VkSwapchainExtent.height));
      return false;
   }
   if(r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) { VulkanDeviceFault(r, "frame/vkAcquireNextImageKHR", true, slot, -1); return false; }
   // Some drivers report a changed window only here, never at the present: the frame goes on and
   // the next one begins on a new swapchain.
   if(r == VK_SUBOPTIMAL_KHR) D.swapchainRebuild = true;
   VkImageIndex = Int(index);
   return true;
}

void OpenCommandBuffer(VkCommandBuffer cb)
{
   const VkResult reset = vkResetCommandBuffer(cb, 0);
   if(reset != VK_SUCCESS)
   {
      LogLine(Str("[Vulkan] vkResetCommandBuffer returned ") + Int(reset));
      FatalExit(Str("Vulkan command-buffer reset failed (vkResetCommandBuffer returned ") + Int(reset) + ").");
   }
   const VkCommandBufferBeginInfo info = VkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
   const VkResult begin = vkBeginCommandBuffer(cb, &info);
   if(begin != VK_SUCCESS)
   {
      LogLine(Str("[Vulkan] vkBeginCommandBuffer returned ") + Int(begin));
      FatalExit(Str("Vulkan command-buffer begin failed (vkBeginCommandBuffer returned ") + Int(begin) + ").");
   }
}

// Streamed meshlet objects do their streaming work once per frame, newest first; the registry
// lock is taken before the stream lock.
void MeshletStreaming() { GpuMeshlet.frameService(); }

void GiShot()
{
   static CChar8 *const path = Platform::GetEnv("TG_GI_SHOT");
   if(!path || VkBeginCount != 400) return;
   const Str file = FromUTF8(path);
   RequestScreenshot(file);
   LogLine(Str("[GI_SHOT] captured -> ") + file);
}

// The frame's end of recording; a failure here cannot be recovered.
void EndFrameCommands(VkCommandBuffer cb)
{
   VkRGProfile.beginFinalSegment();
   VkRGProfile.segmentPhaseBegin(0);
   const VkResult r = vkEndCommandBuffer(cb);
   VkRGProfile.segmentPhaseEnd(0);
   if(r != VK_SUCCESS)
   {
      LogLine(Str("[Vulkan] final vkEndCommandBuffer returned ") + Int(r));
      FatalExit(Str("Vulkan final command-buffer finalization failed (vkEndCommandBuffer returned ") + Int(r) + ").");
   }
}

VkCommandBuffer EndUploadCommands()
{
   VkRGProfile.segmentPhaseBegin(1);
   VkResult r = VK_SUCCESS;
   const VkCommandBuffer uploads = VkEndUploadCommandBuffer(r);
   VkRGProfile.segmentPhaseEnd(1);
   if(r != VK_SUCCESS)
   {
      LogLine(Str("[Vulkan] final upload vkEndCommandBuffer returned ") + Int(r));
      FatalExit(Str("Vulkan upload command-buffer finalization failed (vkEndCommandBuffer returned ") + Int(r) + ").");
   }
   return uploads;
}

// An ended command buffer must not be recorded into again: the frame is closed, and the next
// frame end begins a new one.
void AbandonFrame()
{
   VkCurrentCommandBuffer = VK_NULL_HANDLE;
   VkAcquirePending = false;
}

// False: the present was refused or faulted, and the frame tail is skipped.
Bool Present(Int slot, Int image)
{
   VkPresentInfoKHR info = VkInfo<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
   const UInt index = UInt(image);
   info.waitSemaphoreCount = 1;
   info.pWaitSemaphores = &VkPresentSemaphores[image];
   info.swapchainCount = 1;
   info.pSwapchains = &VkSwapchainHandle;
   info.pImageIndices = &index;
   VkRGProfile.framePhaseBegin(2);
   if(!VkLeaveBreadcrumb("frame/vkQueuePresentKHR", slot, image)) { VkRGProfile.framePhaseEnd(2); return false; }
   const Bool timed = VkFrameTimingEnabled();
   const Dbl t0 = timed ? VkFrameTimingNow() : 0;
   const VkResult r = vkQueuePresentKHR(VkPresentQueue, &info);
   VkRGProfile.framePhaseEnd(2);
   if(timed) VkFrameTimingAdd(VK_FRAME_TIME_PRESENT, VkFrameTimingNow() - t0);
   if(VkPresentNeedsRecreate(r))
   {
      D.recreateSwapchain(Int(VkSwapchainExtent.width), Int(VkSwapchainExtent.height));
      return true;
   }
   if(r == VK_SUCCESS) return true;
   VulkanDeviceFault(r, "frame/vkQueuePresentKHR", true, slot, image);
   return false;
}

// Submitted and presented on this thread, or handed to the submit worker; false when nothing was
// submitted or the present was refused, and the slot stays. A screenshot frame never goes to the
// worker: its readback is finished right after the present, on this thread.
Bool SubmitAndPresent(VkCommandBuffer frame, Dbl t0, Bool screenshot)
{
   const VkCommandBuffer uploads = EndUploadCommands();
   const Int slot = VkFrameSlot, image = VkImageIndex;
   const Bool asyncCompute = VkAsyncComputeActive();
   const VkFrameSubmit submit(uploads, frame, slot, image, asyncCompute);
   if(VkSubmitWorker.running() && !screenshot)
   {
      VkRGProfile.segmentPhaseBegin(2);
      const Bool accepted = VkSubmitWorker.enqueue(slot, submit.buffers, submit.count, submit.waits, submit.waitStages, submit.waitValues, submit.waitCount,
                                                   submit.signals, submit.signalValues, submit.signalCount, asyncCompute,
                                                   VkFrameFences[slot], VkSwapchainHandle, UInt(image), t0);
      VkRGProfile.segmentPhaseEnd(2);
      if(!accepted)
      {
         LogLine("[VkSubmitWorker] final frame enqueue rejected after admission");
         FatalExit("Vulkan submission-worker lifecycle violation (final enqueue rejected).");
      }
      VkRGProfile.beginLegacySegment();
      VkRGProfile.endSegment();
      return true;
   }
   if(!VkSubmitWorker.drain(screenshot ? "screenshot frame" : "synchronous final submit")) return false;
   VkRGProfile.segmentPhaseBegin(2);
   const Bool submitted = VkCheckedQueueSubmit(submit.info, VkFrameFences[slot], "frame/vkQueueSubmit", slot, image);
   VkRGProfile.segmentPhaseEnd(2);
   if(!submitted) return false;
   VkKickNoteSubmitCost(VkSubmitCostMs, (Time.curTime() - t0) * 1000);
   VkRGProfile.beginLegacySegment();
   VkRGProfile.endSegment();
   if(!Present(slot, image)) return false;
   if(screenshot) VkScreenshotFinish();
   return true;
}

} // namespace

VkFrameSubmit::VkFrameSubmit(VkCommandBuffer uploads, VkCommandBuffer frame, Int slot, Int image, Bool asyncCompute)
{
   values.sType = VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO;
   info.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
   if(uploads) buffers[count++] = uploads;
   buffers[count++] = frame;
   if(VkAcquirePending)
   {
      waits[waitCount] = VkAcquireSemaphores[slot];
      waitStages[waitCount++] = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
      VkAcquirePending = false;
   }
   signals[signalCount++] = VkPresentSemaphores[image];
   if(asyncCompute)
   {
      VkAsyncComputeWaitState &pending = VkAsyncComputeWait;
      if(pending.armed && VkAsyncComputeSemaphore)
      {
         waits[waitCount] = VkAsyncComputeSemaphore;
         waitStages[waitCount] = pending.stageMask ? pending.stageMask : 0x880u;
         waitValues[waitCount++] = pending.value;
      }
      pending.armed = false;
      pending.stageMask = 0;
      signals[signalCount] = VkTimelineSemaphore;
      signalValues[signalCount++] = ++VkTimelineValue;
      timeline = true;
   }
   for(UInt i = 0; i < waitCount; i++) stages[i] = waitStages[i];
   info.commandBufferCount = count;
   info.pCommandBuffers = buffers;
   info.waitSemaphoreCount = waitCount;
   info.pWaitSemaphores = waitCount ? waits : nullptr;
   info.pWaitDstStageMask = waitCount ? stages : nullptr;
   info.signalSemaphoreCount = signalCount;
   info.pSignalSemaphores = signals;
   if(timeline)
   {
      values.waitSemaphoreValueCount = waitCount;
      values.pWaitSemaphoreValues = waitCount ? waitValues : nullptr;
      values.signalSemaphoreValueCount = signalCount;
      values.pSignalSemaphoreValues = signalValues;
      info.pNext = &values;
   }
}

void VkLogDescriptorPeak()
{
   static UInt last = 0;
   VkDescriptorCountersRecord &c = VkDescriptorCounters;
   const UInt capacity = VkDescriptorSetsPerPool, peak = c.peakSets = std::max(c.peakSets, c.frameSets);
   if(peak >= 64 && (ULong(peak) * 4 > ULong(last) * 5 || (peak >= capacity && last < capacity)))
   {
      Str line = Str("Vulkan descriptor pool peak: ") + peak + "/" + capacity + " sets per frame";
      if(c.failures) line += Str(" [EXHAUSTED, ") + c.failures + " alloc failures]";
      LogLine(line);
      last = peak;
   }
   c.frameSets = 0;
}

void VulkanBeginFrame()
{
   if(!VkLogicalDevice || !VkSwapchainHandle) return;
   const Int slot = VkFrameSlot;
   VkSubmitWorker.takeBackDone();
   VkRGProfile.noteSubmitWorker(VkSubmitWorker.running()); // a worker started after the profiler's set-up counts
   VkFrameTimingAccount();
   if(VkAllocator) vmaSetCurrentFrameIndex(VkAllocator, UInt(++VkBeginCount));
   else VkBeginCount++;
   VkMemoryBudgetLog();
   DeviceFaultSelfTest();
   // Ends once the slot's packet is empty or done; a done one is taken back here, and the slot's
   // retirement empties it after the fence wait.
   if(!VkSubmitWorker.waitSlot(slot, "frame-slot reuse")) return;
   if(!WaitForSlot(slot)) return;
   RecycleSlot(slot);
   VkLogDescriptorPeak();
   ResetDrawBinding();
   LogSyncUploadPeak();
   if(Sh.shader)
   {
      VkPsoWaitManifestReady();
      PrepareBespokePipelines(false);
   }
   VkFrameNumber++;
   VkPsoPrewarmStep();
   if(!VkSubmitWorker.drain("swapchain acquire")) return;
   VkRGProfile.writeDueReport();
   if(D.swapchainRebuild)
   {
      D.swapchainRebuild = false;
      D.recreateSwapchain(Int(VkSwapchainExtent.width), Int(VkSwapchainExtent.height));
      if(!VkSwapchainHandle) return;
   }
   if(Renderer.rtRecreate) Renderer.rtCreate(); // no command buffer is open here: nothing recorded goes to the old targets
   if(!Acquire(slot)) return;
   MeshletStreaming();
   if(!VkCheckedResetFrameFence(&VkFrameFences[slot])) return;
   {
      const ScopedSyncLock guard(VkDeferredDeletionLock);
      VkDeletionSlot = slot;
   }
   const VkCommandBuffer cb = VkSlotFrameCommandBuffer(slot);
   VkCurrentCommandBuffer = cb;
   VkAcquirePending = true;
   VkRenderTargetPoolBudget();
   OpenCommandBuffer(cb);
   VkCommandBegin();
   VkRenderingScope.clear();
   VkPendingRTBarriers.clear();
   VkSwapchainLayout = VK_IMAGE_LAYOUT_UNDEFINED;
   static const Bool frameClear = On("TG_VK_FRAME_CLEAR");
   if(frameClear) VkDebugClearFrame();
   GpuProfile.setKickTiming(KickTimingWish());
   GpuProfile.updateActive();
   GpuProfile.openFrame(D.profileScale);
   GI.reportStale();
   GI.verifyProbes();
   GiShot();
   VkComputeShaderSelfTest();
}

Bool VkSubmitFrameSoFar(CChar8 *context)
{
   const Int slot = VkFrameSlot, image = VkImageIndex;
   const VkCommandBuffer first = VkCurrentCommandBuffer;
   if(!VkLogicalDevice || !first || first != VkSlotFrameCommandBuffer(slot) || VkSubmitWorker.running()) return false;
   VkFlushPendingUploads();                // what the part read was uploaded before it
   VkEndRendering();
   VkFlushRenderTargetBarriers();
   VkCommandEnd();
   const VkResult ended = vkEndCommandBuffer(first);
   if(ended != VK_SUCCESS)
   {
      LogLine(Str("[Vulkan] ") + context + " vkEndCommandBuffer returned " + Int(ended));
      FatalExit(Str("Vulkan command-buffer finalization failed (vkEndCommandBuffer returned ") + Int(ended) + ").");
   }
   // The part takes the acquire wait: it may have drawn into the swapchain image. No fence: the
   // frame's own submission signals the slot's fence, and a fence's signal comes after everything
   // submitted to the queue before it.
   VkSubmitInfo submit = VkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
   const VkPipelineStageFlags stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
   submit.commandBufferCount = 1;
   submit.pCommandBuffers = &first;
   if(VkAcquirePending)
   {
      submit.waitSemaphoreCount = 1;
      submit.pWaitSemaphores = &VkAcquireSemaphores[slot];
      submit.pWaitDstStageMask = &stage;
   }
   if(!VkCheckedQueueSubmit(submit, VK_NULL_HANDLE, context, slot, image)) return false;
   VkAcquirePending = false;
   const VkCommandBuffer rest = VkSlotRestCommandBuffer(slot);
   OpenCommandBuffer(rest);
   VkCurrentCommandBuffer = rest;
   VkCommandBegin();
   VkRenderingScope.clear();
   VkPendingRTBarriers.clear();
   return true;
}

void VkResetFrameState()
{
   VkCurrentCommandBuffer = VK_NULL_HANDLE;
   VkAcquirePending = false;
   VkFrameSlot = 0;
   VkImageIndex = -1;
   VkRenderingActive = VkCommandRecording = false;
   VkRenderingScope.clear();
   VkPendingRTBarriers.clear();
   VkSwapchainLayout = VK_IMAGE_LAYOUT_UNDEFINED;
}

void VulkanEndFrame()
{
   if(!VkLogicalDevice) return;
   VkColorLUTPass();
   const VkCommandBuffer cb = VkCurrentCommandBuffer;
   if(!cb)
   {
      if(VkSwapchainHandle) VulkanBeginFrame();
   }
   else if(VkSwapchainHandle)
   {
      VkRGProfile.finalizeSubmissionBegin();
      VkKickCloseWindows();
      const Dbl t0 = Time.curTime();
      VkEndRendering();
      VkFlushRenderTargetBarriers();
      const Bool screenshot = VkScreenshotRecordCopy(cb);
      if(VkImageIndex >= 0 && VkImageIndex < VkSwapchainImages.elms())
      {
         VkTransitionImageLayout(cb, VkSwapchainImages[VkImageIndex], VkImageLayout(VkSwapchainLayout), VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_ASPECT_COLOR_BIT, 0);
         VkSwapchainLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
      }
      VkRGProfile.finalizeSubmissionEnd();
      GpuMeshlet.vsmReadbackBarrier();
      {
         const ScopedSyncLock guard(GpuProfile.lock); // both profilers' frame ends as one step
         VkRGProfile.closeFrame();
         GpuProfile.closeFrame();
      }
      EndFrameCommands(cb);
      VkCommandEnd();
      if(SubmitAndPresent(cb, t0, screenshot))
      {
         D.dynamicResolutionStep();
         VkSignalFramePresented();         // the drawer goes on while the next frame begins
         VkFrameSlot = (VkFrameSlot + 1) % VkFrameSlots;
         VulkanBeginFrame();
      }
      else
      {
         AbandonFrame();
         D.redraw();                       // the picture never reached the screen
      }
   }
   D.frameMainTarget.clear();
}

} // namespace TG
