/*
 * Keeps a short history of command recording and queue submissions in two fixed rings, one for the
 * main work and one for utility work, plus a summary for each of two frame slots. VkFlightRecord
 * adds events while commands are recorded. VkFlightRecordSubmission then ties those events to a
 * submission number, and VkFlightSetSubmissionResult fills in the outcome, finding the event by
 * the sequence number that was returned. These three functions take one lock around the shared
 * recorder.
 */
#include "Graphics/Display/FlightRecorder.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/RenderGraph/RenderGraph.h"
#include "Misc/Text.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <cstring>

namespace TG {

namespace {

VkFlightEvent MainEvents[VkFlightEvents], UtilityEvents[VkUtilityFlightEvents];

Bool IsCommandBegin(const VkFlightEvent &event) { return Equal(event.stage, "command_begin"); }

} // namespace

VkFlightRecorderClass VkFlightRecorder{{MainEvents, VkFlightEvents}, {UtilityEvents, VkUtilityFlightEvents}, {}};
// The recorder's own methods do not take it, so a caller of add, touch or reset has to hold it.
SyncLock              VkFlightRecorderLock;
// Both are incremented before use, so the first number is 1 and 0 can mean none.
std::atomic<ULong>    VkFlightSequence{0}, VkSubmissionOrdinal{0};

// The buffer is zeroed first and at most size - 1 characters are copied, so the text is always
// terminated. Bytes outside printable ASCII become spaces: size 4 and "a", newline, "bc" give "a
// b".
void VkFlightCopyText(char *to, Int size, CChar8 *from)
{
   std::memset(to, 0, size_t(size));
   if(!from) return;
   for(Int i = 0; i < size - 1 && from[i]; i++)
   {
      const Byte c = Byte(from[i]);
      to[i] = c < 32 || c > 126 ? ' ' : char(c);
   }
}

void VkFlightRecorderClass::touch(const VkFlightEvent &event)
{
   if(event.slot != 0 && event.slot != 1) return;
   VkFlightFrame &frame = frames[event.slot];
   // The first event of a new logical frame starts the slot's summary over, which also clears its
   // submission range.
   if(!frame.valid || frame.logicalFrame != Int(event.logicalFrame))
   {
      frame = VkFlightFrame{};
      frame.valid = true;
      frame.slot = event.slot;
      frame.logicalFrame = Int(event.logicalFrame);
      frame.firstEvent = event.sequence;
   }
   frame.inFlight = true;
   frame.image = event.image;
   // An event without an epoch leaves the known one in place.
   if(event.commandEpoch) frame.commandEpoch = event.commandEpoch;
   frame.lastEvent = event.sequence;
}

// Overwrites the oldest record once the ring is full. The returned pointer lets the caller
// complete the event, and is good only until the ring comes round to that record again.
VkFlightEvent *VkFlightRecorderClass::add(VkFlightRing &ring, CChar8 *stage, ULong commandEpoch, VkCommandBuffer commandBuffer, UInt logicalFrame, Int slot, Int image)
{
   VkFlightEvent &event = ring.records[ring.write];
   event = VkFlightEvent{};
   event.sequence = ++VkFlightSequence;
   event.thread = Platform::CurrentThreadId();
   event.commandEpoch = commandEpoch;
   event.commandBuffer = ULong(reinterpret_cast<uintptr_t>(commandBuffer));
   event.logicalFrame = logicalFrame;
   event.slot = slot;
   event.image = image;
   VkFlightCopyText(event.stage, sizeof(event.stage), stage);
   VkFlightCopyText(event.queue, sizeof(event.queue), "graphics");
   // With a capacity of 4, write goes 3, then 0. The count stops at 4, while total goes on
   // counting events that were overwritten.
   ring.write = (ring.write + 1) % ring.capacity;
   if(ring.count < ring.capacity) ring.count++;
   ring.total++;
   touch(event);
   return &event;
}

// The sequence and submission counters are left running, so numbers given out before a reset do
// not come back.
void VkFlightRecorderClass::reset()
{
   for(VkFlightRing *ring : {&main, &utility})
   {
      for(Int i = 0; i < ring->capacity; i++) ring->records[i] = VkFlightEvent{};
      ring->write = ring->count = 0;
      ring->total = 0;
   }
   frames[0] = frames[1] = VkFlightFrame{};
}

void VkFlightRecord(CChar8 *stage, ULong commandEpoch)
{
   const ScopedSyncLock guard(VkFlightRecorderLock);
   VkFlightRecorder.add(VkFlightRecorder.main, stage, commandEpoch, VkRGCurrentCommandBuffer(), UInt(Time.frame), VkFrameSlot, VkImageIndex);
}

ULong VkFlightRecordSubmission(VkQueue queue, const VkSubmitInfo *submit, Int slot, Int image, CChar8 *label, Bool utility, Long logicalFrame)
{
   const ScopedSyncLock guard(VkFlightRecorderLock);
   VkFlightRecorderClass &recorder = VkFlightRecorder;
   // -1 asks for the frame number last seen in the slot, or 0 where there is none.
   if(logicalFrame == -1)
      logicalFrame = (slot == 0 || slot == 1) && recorder.frames[slot].valid ? recorder.frames[slot].logicalFrame : 0;
   const ULong ordinal = ++VkSubmissionOrdinal;
   // A compute or present queue may be the same handle as the graphics queue; it is then named
   // graphics, as is a null or unknown one.
   CChar8 *queueName = queue && queue == VkComputeQueue && queue != VkGraphicsQueue ? "compute"
                     : queue && queue == VkPresentQueue && queue != VkGraphicsQueue ? "present" : "graphics";

   const UInt buffers = submit ? submit->commandBufferCount : 0;
   VkCommandBuffer commandBuffer = buffers ? submit->pCommandBuffers[0] : VK_NULL_HANDLE;
   ULong commandEpoch = 0;
   if(!utility && buffers)
   {
      const VkFlightRing &ring = recorder.main;
      const VkFlightEvent *begin = nullptr;
      // Takes the first submitted buffer that has a begin event, searching from the newest event
      // back so that a reused handle finds its latest recording.
      for(UInt b = 0; b < buffers && !begin; b++)
      {
         const ULong handle = ULong(reinterpret_cast<uintptr_t>(submit->pCommandBuffers[b]));
         for(Int i = 0; i < ring.count; i++)
         {
            const VkFlightEvent *event = ring.newest(i);
            if(event->commandBuffer == handle && IsCommandBegin(*event)) { begin = event; break; }
         }
      }
      if(begin)
      {
         commandBuffer = reinterpret_cast<VkCommandBuffer>(uintptr_t(begin->commandBuffer));
         commandEpoch = begin->commandEpoch;
      }
      const ULong handle = ULong(reinterpret_cast<uintptr_t>(commandBuffer));
      const ULong from = begin ? begin->sequence : 0;
      for(Int i = 0; i < ring.count; i++)
      {
         VkFlightEvent &event = ring.records[i];
         // Handles are reused, so only events from that begin onward are stamped. With the begin
         // at sequence 40, events 41 and 42 get the number, but an unsubmitted event 12 on the
         // same handle does not. Without a begin, every unstamped event of the handle is taken.
         if(event.commandBuffer != handle || event.submissionOrdinal || event.sequence < from) continue;
         event.submissionOrdinal = ordinal;
         VkFlightCopyText(event.queue, sizeof(event.queue), queueName);
      }
   }

   // Added before the slot's submission range is updated, since adding may start a new summary and
   // would wipe that range.
   VkFlightEvent &event = *recorder.add(utility ? recorder.utility : recorder.main, "submission", commandEpoch, commandBuffer, UInt(logicalFrame), slot, image);
   event.submissionOrdinal = ordinal;
   VkFlightCopyText(event.queue, sizeof(event.queue), queueName);
   VkFlightCopyText(event.graph, sizeof(event.graph), "Vulkan");
   VkFlightCopyText(event.pass, sizeof(event.pass), label ? label : "vkQueueSubmit");
   if(slot == 0 || slot == 1)
   {
      VkFlightFrame &frame = recorder.frames[slot];
      if(!frame.firstSubmission) frame.firstSubmission = ordinal;
      frame.lastSubmission = ordinal;
   }
   return event.sequence;
}

// The utility flag must match the one given at submission, as only that ring is searched. If the
// event has been overwritten since, the result is dropped.
void VkFlightSetSubmissionResult(ULong sequence, Bool utility, VkResult result)
{
   const ScopedSyncLock guard(VkFlightRecorderLock);
   const VkFlightRing &ring = utility ? VkFlightRecorder.utility : VkFlightRecorder.main;
   for(Int i = 0; i < ring.count; i++)
   {
      VkFlightEvent &event = const_cast<VkFlightEvent &>(*ring.newest(i));
      if(event.sequence != sequence) continue;
      event.result = Int(result);
      event.recorded = result == VK_SUCCESS;
      return;
   }
}

} // namespace TG
