/*
 * Moves vkQueueSubmit and vkQueuePresentKHR of a frame onto a worker thread. enqueue fills the
 * packet of a frame slot and wakes the worker; step takes queued packets in sequence order, runs
 * process on a copy outside the lock, and writes the outcome back as done. The waiting functions
 * turn a done packet into a completion record, and completePacket acts on it in the calling
 * thread. A packet goes from empty to queued, taken and done, and only retireSlot empties it, so a
 * slot has to be retired before it can be used again. The lock guards packets and counters.
 */
#include "Graphics/Display/SubmitWorker.h"

#include "Application/Error.h"
#include "Graphics/Display/AsyncCompute.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FlightRecorder.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/FrameTiming.h"
#include "Graphics/Display/KickPolicy.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/RenderGraph/VkRGProfile.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <algorithm>

namespace TG {

VkSubmitWorkerClass VkSubmitWorker;

namespace {

constexpr CChar8 *SubmitContext  = "submit-worker/vkQueueSubmit";
constexpr CChar8 *PresentContext = "submit-worker/vkQueuePresentKHR";

// Suboptimal and out-of-date are ordinary results of a resize or similar change and lead to a
// swapchain rebuild, not to the fault path.
Bool NormalPresent(Int r) { return r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR || r == VK_ERROR_OUT_OF_DATE_KHR; }

// thread.user is the object that start passed to create.
Bool WorkerBody(Thread &thread) { return static_cast<VkSubmitWorkerClass *>(thread.user)->step(); }

CChar8 *LabelText(CChar8 *label) { return label ? label : "unknown"; }

} // namespace

Bool VkSubmitWorkerEnabled()
{
   // The variable is read once, at the first call; later changes to it have no effect. Unset or
   // not a number means off, as does 0.
   static const Bool on = [] {
      CChar8 *const v = Platform::GetEnv("TG_VK_SUBMIT_WORKER");
      if(!v) return false;
      CalcValue number;
      ParseNumber(v, number, true);
      if(number.type == CVAL_INT) return number.i != 0;
      if(number.type == CVAL_REAL) return number.r[0] != 0;
      return false;
   }();
   return on;
}

VkSubmitWorkerClass::~VkSubmitWorkerClass()
{
   // At exit a still running worker is stopped as stop would, without the bounded drain: nothing
   // is left to take the outcomes back.
   active = false;
   if(!worker.created()) return;
   // The stop request comes before the signal: a worker woken first could find no request, return
   // to its endless wait and never end.
   worker.stop();
   wake.signal();
   worker.del();
}

Bool VkSubmitWorkerClass::running()const { return active && worker.created(); }

void VkSubmitWorkerClass::start()
{
   // Turned off first and on again only at the end, so every early return below leaves enqueue
   // refusing packets.
   active = false;
   {
      const ScopedSyncLock guard(lock);
      for(VkSubmitPacket &p : packets) p = VkSubmitPacket{};
      inFlight = inFlightPeak = 0;
      sequence = 0;
   }
   if(!VkSubmitWorkerEnabled() || !VkLogicalDevice || !VkGraphicsQueue || !VkPresentQueue) return;
   // Vulkan requires calls on one queue to be synchronized from outside. Presenting from the
   // worker on the queue that async compute submits to could overlap with those submissions.
   if(VkPresentQueue == VkComputeQueue && VkGraphicsQueue != VkComputeQueue && VkAsyncComputeActive())
   {
      LogLine("[VkSubmitWorker] disabled: present queue aliases the active dedicated-compute queue");
      return;
   }
   if(!worker.created() && !worker.create(WorkerBody, this, 0, true, "TG.VkSubmit"))
   {
      LogLine("[VkSubmitWorker] thread creation failed; using synchronous submit/present");
      return;
   }
   worker.resume();
   active = true;
   LogLine(Str("[VkSubmitWorker] enabled, capacity=") + Capacity);
}

Bool VkSubmitWorkerClass::enqueue(Int slot, const VkCommandBuffer *commandBuffers, UInt commandBufferCount,
                                  const VkSemaphore *waits, const UInt *waitStages, const ULong *waitValues, UInt waitCount,
                                  const VkSemaphore *signals, const ULong *signalValues, UInt signalCount,
                                  Bool timeline, VkFence fence, VkSwapchainKHR swapchain, UInt image, Dbl startSeconds)
{
   // A refusal here leaves the packets untouched. At least one signal is required because the
   // present waits on the first one.
   if(!active || !worker.created() || slot < 0 || slot >= Capacity || commandBufferCount < 1 || commandBufferCount > 2 ||
      waitCount > 2 || signalCount < 1 || signalCount > 2 || !fence || !swapchain || !commandBuffers || !signals ||
      (waitCount && (!waits || !waitStages))) return false;
   // The profiler's frame id is the begin counter of the slot's frame; 0 leaves it unprofiled.
   const ULong token = VkRGProfile.profilerOn && VkRGProfile.slots[slot].open ? VkBeginCount * 256 + ULong(slot) + 1 : 0;
   // Called without the lock, since it takes the lock itself and may block until the worker is
   // done with the slot.
   if(!waitSlot(slot, "enqueue slot"))
   {
      // The lock is taken just to read inFlight for the profiler.
      const ScopedSyncLock guard(lock);
      VkRGProfile.noteEnqueued(token, Int(inFlight), false);
      return false;
   }
   {
      const ScopedSyncLock guard(lock);
      VkSubmitPacket &p = packets[slot];
      // Checked again because the lock was not held during the wait. A done packet that has not
      // been retired is refused as well: waiting takes its outcome but does not empty it.
      if(!active || p.state != VK_PACKET_EMPTY || p.slot >= 0 || inFlight >= UInt(Capacity))
      {
         VkRGProfile.noteEnqueued(token, Int(inFlight), false);
         return false;
      }
      // Starts from a blank packet, so no results or consumed mark of the previous frame remain.
      // The handles are copied into it, and the caller's arrays are not needed after the return.
      p = VkSubmitPacket{};
      for(UInt i = 0; i < commandBufferCount; i++) p.commandBuffers[i] = commandBuffers[i];
      for(UInt i = 0; i < waitCount; i++)
      {
         p.waits[i] = waits[i];
         p.waitStages[i] = waitStages[i];
         p.waitValues[i] = waitValues ? waitValues[i] : 0;
      }
      for(UInt i = 0; i < signalCount; i++)
      {
         p.signals[i] = signals[i];
         p.signalValues[i] = signalValues ? signalValues[i] : 0;
      }
      p.commandBufferCount = commandBufferCount;
      p.waitCount = waitCount;
      p.signalCount = signalCount;
      p.slot = slot;
      p.sequence = ++sequence;
      // Remembered so that the worker can tell whether the swapchain was replaced while the packet
      // was queued.
      p.generation = VkSwapchainGeneration.load();
      p.logicalFrame = UInt(Time.frame);
      p.timeline = timeline;
      p.fence = fence;
      p.swapchain = swapchain;
      p.image = image;
      p.token = token;
      inFlight++;
      inFlightPeak = std::max(inFlightPeak, inFlight);
      VkRGProfile.noteEnqueued(token, Int(inFlight), true);
      // The time from the caller's start to this point, waiting for the slot included, and never
      // below 0.
      p.handOverMs = std::max(0.0, (Time.curTime() - startSeconds) * 1000);
      p.state = VK_PACKET_QUEUED;
   }
   wake.signal();
   return true;
}

// Works on the worker's own copy without the lock, so the Vulkan calls do not block enqueue or the
// waiting functions. The pointers handed to Vulkan refer to arrays inside that copy.
void VkSubmitWorkerClass::process(VkSubmitPacket &p)
{
   const Int slot = p.slot, image = Int(p.image);
   // A packet queued at generation 4 and reached at generation 5 is stale, and its fence is not
   // submitted either.
   if(p.generation != VkSwapchainGeneration.load())
   {
      // The swapchain this image belongs to is gone: nothing is submitted.
      p.stale = true;
      p.submitResult = p.presentResult = VK_ERROR_OUT_OF_DATE_KHR;
      VkRGProfile.noteSubmitIncident(2, p.token);
      return;
   }
   VkSubmitInfo submit = VkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
   VkPipelineStageFlags stages[2] = {p.waitStages[0], p.waitStages[1]};
   submit.waitSemaphoreCount = p.waitCount;
   submit.pWaitSemaphores = p.waitCount ? p.waits : nullptr;
   submit.pWaitDstStageMask = p.waitCount ? stages : nullptr;
   submit.commandBufferCount = p.commandBufferCount;
   submit.pCommandBuffers = p.commandBuffers;
   submit.signalSemaphoreCount = p.signalCount;
   submit.pSignalSemaphores = p.signals;
   VkTimelineSemaphoreSubmitInfo values = VkInfo<VkTimelineSemaphoreSubmitInfo>(VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO);
   if(p.timeline)
   {
      // The value counts match the semaphore counts. Vulkan ignores the value given for a binary
      // semaphore, so both kinds can share the arrays.
      values.waitSemaphoreValueCount = p.waitCount;
      values.pWaitSemaphoreValues = p.waitCount ? p.waitValues : nullptr;
      values.signalSemaphoreValueCount = p.signalCount;
      values.pSignalSemaphoreValues = p.signalValues;
      submit.pNext = &values;
   }
   Dbl t = Time.curTime();
   // Stands as the result when the breadcrumb call returns false and the submit is not made.
   VkResult r = VK_ERROR_DEVICE_LOST;
   if(VkLeaveBreadcrumb(SubmitContext, slot, image))
   {
      const ULong event = VkFlightRecordSubmission(VkGraphicsQueue, &submit, slot, image, SubmitContext, false, Long(p.logicalFrame));
      r = vkQueueSubmit(VkGraphicsQueue, 1, &submit, p.fence);
      if(event) VkFlightSetSubmissionResult(event, false, r);
      if(r != VK_SUCCESS) VulkanDeviceFault(r, SubmitContext, false, slot, image);
   }
   p.submitResult = r;
   p.submitMs = (Time.curTime() - t) * 1000;
   // Without a successful submit nothing would signal the semaphore that the present waits on, so
   // the present is skipped and takes over the error.
   if(r != VK_SUCCESS) { p.presentResult = r; return; }

   VkPresentInfoKHR present = VkInfo<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
   // Only the first signal is waited on. It has to be a binary semaphore, as a present cannot wait
   // on a timeline one; a timeline semaphore belongs in the second place.
   present.waitSemaphoreCount = 1;
   present.pWaitSemaphores = &p.signals[0];
   present.swapchainCount = 1;
   present.pSwapchains = &p.swapchain;
   present.pImageIndices = &p.image;
   t = Time.curTime();
   r = VK_ERROR_DEVICE_LOST;
   if(VkLeaveBreadcrumb(PresentContext, slot, image))
   {
      r = vkQueuePresentKHR(VkPresentQueue, &present);
      if(!NormalPresent(r)) VulkanDeviceFault(r, PresentContext, false, slot, image);
   }
   p.presentResult = r;
   p.presentMs = (Time.curTime() - t) * 1000;
}

Bool VkSubmitWorkerClass::step()
{
   wake.wait(-1);
   // Repeats until no packet is queued, since both slots may have been filled before the worker
   // woke up.
   for(;;)
   {
      VkSubmitPacket copy;
      Int s = -1;
      {
         const ScopedSyncLock guard(lock);
         const Bool q0 = packets[0].state == VK_PACKET_QUEUED, q1 = packets[1].state == VK_PACKET_QUEUED;
         // The older packet goes first: with sequences 8 in slot 0 and 7 in slot 1, slot 1 is
         // taken.
         if(q0 && (!q1 || packets[0].sequence < packets[1].sequence)) s = 0;
         else if(q1) s = 1;
         if(s < 0) break;
         packets[s].state = VK_PACKET_TAKEN;
         copy = packets[s];
      }
      process(copy);
      const Bool outOfDate = VkPresentNeedsRecreate(VkResult(copy.presentResult));
      const Bool failed = copy.submitResult != VK_SUCCESS || !NormalPresent(copy.presentResult);
      {
         const ScopedSyncLock guard(lock);
         VkSubmitPacket &p = packets[s];
         // Lowered under the same lock that marks the packet done, so once drain reads 0, each
         // finished packet is ready to be collected.
         if(inFlight) inFlight--;
         // The sequence shows whether the slot still holds the packet that was copied; the state
         // alone could belong to a later one.
         if(p.sequence == copy.sequence && p.state == VK_PACKET_TAKEN)
         {
            p.submitResult = copy.submitResult;
            p.presentResult = copy.presentResult;
            p.stale = copy.stale;
            p.submitMs = copy.submitMs;
            p.presentMs = copy.presentMs;
            p.mismatch = false;
            VkRGProfile.noteWorkerDone(copy.token, !failed && !copy.stale, outOfDate, failed, Int(inFlight));
         }
         else
         {
            // The slot was emptied under the worker's hands: the outcome belongs to no packet.
            p.submitResult = p.presentResult = VK_ERROR_UNKNOWN;
            p.mismatch = true;
            if(p.slot < 0) { p.slot = s; p.sequence = copy.sequence; p.image = copy.image; }
            VkRGProfile.noteSubmitIncident(0, copy.token);
         }
         p.state = VK_PACKET_DONE;
      }
      done.signal();
      // A stop request ends the thread after the current packet, even with another one queued.
      // That is why stop drains before asking.
      if(worker.wantStop()) return false;
   }
   return !worker.wantStop();
}

// The caller holds the lock. The consumed mark makes the first record of a packet the only one
// with firstReport set, so its costs and faults are handled once however often it is waited for.
VkSubmitCompletion VkSubmitWorkerClass::takeBack(VkSubmitPacket &p)
{
   VkSubmitCompletion c;
   c.sequence = p.sequence;
   c.handOverMs = p.handOverMs;
   c.submitMs = p.submitMs;
   c.presentMs = p.presentMs;
   c.submitResult = p.submitResult;
   c.presentResult = p.presentResult;
   c.slot = p.slot;
   c.image = Int(p.image);
   c.firstReport = !p.consumed;
   c.stale = p.stale;
   c.mismatch = p.mismatch;
   p.consumed = true;
   return c;
}

void VkSubmitWorkerClass::timedOut(CChar8 *label, Int slot)
{
   Str line = Str("[VkSubmitWorker] timed out draining ") + LabelText(label);
   if(slot >= 0) line += Str(" for slot ") + slot;
   LogLine(line);
   VkRGProfile.noteSubmitIncident(1, 0);
   FatalExit(Str("Vulkan submission worker timed out while draining ") + LabelText(label) + ".");
}

// Returns true for an empty slot, a slot out of range or a missing worker, as there is nothing to
// wait for. Otherwise the result says whether the frame's submit and present went well.
Bool VkSubmitWorkerClass::waitSlot(Int slot, CChar8 *label)
{
   if(!worker.created() || slot < 0 || slot >= Capacity) return true;
   for(Int timeouts = 0;;)
   {
      VkSubmitCompletion record;
      {
         const ScopedSyncLock guard(lock);
         VkSubmitPacket &p = packets[slot];
         if(p.state == VK_PACKET_EMPTY) return true;
         // A done packet stays done until its retirement: its outcome is taken once, and the wait ends.
         if(p.state == VK_PACKET_DONE) record = takeBack(p);
      }
      if(record.slot >= 0) return completePacket(record);
      // Only waits that time out are counted, and a signal meant for the other slot does not reset
      // the count.
      if(!done.wait(waitStepMs) && ++timeouts >= TimeoutWaits) timedOut(label, slot);
   }
}

Bool VkSubmitWorkerClass::drain(CChar8 *label)
{
   if(!worker.created()) return true;
   for(Int timeouts = 0;;)
   {
      {
         const ScopedSyncLock guard(lock);
         // Waits for the count, not for single slots: packets may stay done until their
         // retirement, so their state alone would not show that the worker is idle.
         if(!inFlight) break;
      }
      if(!done.wait(waitStepMs) && ++timeouts >= TimeoutWaits) timedOut(label, -1);
   }
   VkSubmitCompletion records[Capacity];
   Int count = 0;
   {
      // Records are gathered under the lock and acted on after it is released, because completing
      // one can log, report a fault or exit.
      const ScopedSyncLock guard(lock);
      for(Int s = Capacity - 1; s >= 0; s--)
         if(packets[s].state == VK_PACKET_DONE) records[count++] = takeBack(packets[s]);
   }
   for(Int i = 0; i < count; i++)
      if(!completePacket(records[i])) return false;
   return true;
}

// Never waits: collects the outcomes that are ready and not yet reported, and leaves the packets
// done for their retirement.
Bool VkSubmitWorkerClass::takeBackDone()
{
   if(!worker.created()) return true;
   Bool ok = true;
   for(Int s = Capacity - 1; s >= 0; s--)
   {
      VkSubmitCompletion record;
      {
         const ScopedSyncLock guard(lock);
         if(packets[s].state != VK_PACKET_DONE || packets[s].consumed) continue;
         record = takeBack(packets[s]);
      }
      // completePacket stands on the left so that it still runs for the second record when the
      // first one failed.
      ok = completePacket(record) && ok;
   }
   return ok;
}

void VkSubmitWorkerClass::retireSlot(Int slot)
{
   if(slot < 0 || slot >= Capacity) return;
   VkSubmitCompletion record;
   {
      const ScopedSyncLock guard(lock);
      VkSubmitPacket &p = packets[slot];
      if(p.state == VK_PACKET_EMPTY) return;
      // The GPU cannot have finished work that the worker has not finished submitting, so a packet
      // still queued or taken here means the order of calls is broken.
      if(p.state != VK_PACKET_DONE)
      {
         const ULong token = p.token;
         lock.unlock();
         VkRGProfile.noteSubmitIncident(0, token);
         LogLine(Str("[VkSubmitWorker] slot ") + slot + " reached GPU retirement before host submission completed");
         FatalExit("Vulkan submission-worker lifecycle violation.");
      }
      record = takeBack(p);
      // The one place where a used slot becomes empty while the worker runs; enqueue accepts it
      // again from here on.
      p = VkSubmitPacket{};
   }
   // Lets a thread blocked in waitSlot look again and find the slot empty.
   done.signal();
   completePacket(record);
}

Bool VkSubmitWorkerClass::completePacket(const VkSubmitCompletion &record)
{
   const Bool normal = record.submitResult == VK_SUCCESS && NormalPresent(record.presentResult);
   // A repeated report has no side effects and only gives the verdict again.
   if(!record.firstReport) return normal && !record.stale && !record.mismatch;
   if(record.stale)
   {
      LogLine(Str("[VkSubmitWorker] stale swapchain generation rejected for frame ") + record.sequence);
      FatalExit("Vulkan submission-worker stale swapchain generation.");
   }
   if(record.mismatch)
   {
      LogLine(Str("[VkSubmitWorkerLifecycle] active packet identity mismatch for frame ") + record.sequence +
              " slot=" + record.slot + " image=" + record.image);
      FatalExit("Vulkan submission-worker active packet identity mismatch.");
   }
   if(!normal)
   {
      // The frame after a refused submission or present is closed, as on the direct path.
      VkCurrentCommandBuffer = VK_NULL_HANDLE;
      VkAcquirePending = false;
   }
   if(record.submitResult != VK_SUCCESS)
   {
      VulkanDeviceFault(VkResult(record.submitResult), SubmitContext, true, record.slot, record.image);
      return false;
   }
   // The cost is the hand-over plus the submit, so 0.2 ms and 0.3 ms count as 0.5 ms. Present time
   // is left out and goes to the frame timing in seconds.
   VkKickNoteSubmitCost(VkSubmitCostMs, record.handOverMs + record.submitMs);
   if(VkFrameTimingEnabled()) VkFrameTimingAdd(VK_FRAME_TIME_PRESENT, record.presentMs / 1000);
   // Counts as success: the frame was submitted, and the flag asks for a new swapchain.
   if(VkPresentNeedsRecreate(VkResult(record.presentResult)))
   {
      D.swapchainRebuild = true;
      return true;
   }
   if(record.presentResult == VK_SUCCESS) return true;
   VulkanDeviceFault(VkResult(record.presentResult), PresentContext, true, record.slot, record.image);
   return false;
}

void VkSubmitWorkerClass::stop()
{
   // Cleared before the drain so that no new packet can follow the ones being waited for. The
   // worker must still run during the drain, as it alone finishes the queued packets.
   active = false;
   if(!worker.created()) return;
   drain("shutdown");
   worker.stop();
   wake.signal();
   worker.del();
}

} // namespace TG
