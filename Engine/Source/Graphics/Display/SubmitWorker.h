#pragma once
// The submit worker "TG.VkSubmit": with TG_VK_SUBMIT_WORKER on, the frame end hands each frame's
// final submission and present to this thread as a packet and goes on. There is one packet per
// frame slot; the host takes each packet's outcome back before the slot is reused, before anything
// that needs idle queues and at shutdown, and turns failures into the fatal device-fault path.
// Without the switch, or when the thread cannot start, every wait and drain succeeds at once and
// the frame end submits and presents itself.
//
// Who uses the queues: the worker touches the graphics and present queues only for a packet in
// flight, and every other host use of them (and every device-idle wait) comes after a drain, under
// GpuLock, or after stop. Neither Vulkan calls nor waits happen under the worker's lock; the
// breadcrumb and flight-recorder locks are taken only outside it.
#include "Misc/Base.h"
#include "Misc/Sync.h"
#include "Misc/Thread.h"

#include <atomic>
#include <volk.h>

namespace TG {

enum VK_SUBMIT_PACKET_STATE : Byte { VK_PACKET_EMPTY, VK_PACKET_QUEUED, VK_PACKET_TAKEN, VK_PACKET_DONE };

struct VkSubmitPacket {                    // all zero with slot -1 when empty
   VkCommandBuffer commandBuffers[2] = {};
   VkSemaphore     waits[2] = {};
   UInt            waitStages[2] = {};
   ULong           waitValues[2] = {};     // timeline values; 0 when the caller gave none
   VkSemaphore     signals[2] = {};        // the first is also the present's wait semaphore
   ULong           signalValues[2] = {};
   VkFence         fence = VK_NULL_HANDLE;
   VkSwapchainKHR  swapchain = VK_NULL_HANDLE;
   UInt            image = 0, logicalFrame = 0;
   UInt            commandBufferCount = 0, waitCount = 0, signalCount = 0;
   Int             slot = -1;
   ULong           sequence = 0, generation = 0, token = 0;
   Dbl             handOverMs = 0, submitMs = 0, presentMs = 0;
   Int             submitResult = 0, presentResult = 0;
   Byte            state = VK_PACKET_EMPTY;
   Bool            timeline = false, consumed = false, stale = false, mismatch = false;
};

struct VkSubmitCompletion {                // a packet's outcome as the host takes it back
   ULong sequence = 0;
   Dbl   handOverMs = 0, submitMs = 0, presentMs = 0;
   Int   submitResult = 0, presentResult = 0, slot = -1, image = -1;
   Bool  firstReport = false, stale = false, mismatch = false;
};

Bool VkSubmitWorkerEnabled();              // TG_VK_SUBMIT_WORKER set to a number other than 0; read once

struct VkSubmitWorkerClass {
   static constexpr Int Capacity = 2, TimeoutWaits = 30;

   SyncLock          lock;                 // both packets, inFlight and inFlightPeak
   SyncEvent         wake{true}, done{true}; // wakes the worker; set after each finished or retired packet
   Thread            worker;
   std::atomic<Bool> active{false};        // packets may be handed over
   UInt              inFlight = 0, inFlightPeak = 0; // queued or taken and not yet finished
   ULong             sequence = 0;         // the last packet's identity; the first packet gets 1
   VkSubmitPacket    packets[Capacity];
   Int               waitStepMs = 1000;    // one wait for the done event; death tests shorten it

  ~VkSubmitWorkerClass();

   void start     ();                      // the end of device creation
   void stop      ();                      // drained (bounded), then the thread woken and joined
   Bool running   ()const;                 // active and its thread exists: frames end on a "TG.Draw #" worker
   Bool enqueue   (Int slot, const VkCommandBuffer *commandBuffers, UInt commandBufferCount,
                   const VkSemaphore *waits, const UInt *waitStages, const ULong *waitValues, UInt waitCount,
                   const VkSemaphore *signals, const ULong *signalValues, UInt signalCount,
                   Bool timeline, VkFence fence, VkSwapchainKHR swapchain, UInt image, Dbl startSeconds); // false: refused
   Bool waitSlot  (Int slot, CChar8 *label); // the slot's packet finished; false when its outcome failed
   Bool drain     (CChar8 *label);         // every packet finished; false when an outcome failed
   void retireSlot(Int slot);              // after the slot's fence wait: its finished packet released
   Bool takeBackDone();                    // the frame begin's look at finished packets, slot 1 first
   Bool completePacket(const VkSubmitCompletion &record); // acts on a first report only
   Bool step      ();                      // one call of the thread's loop; false: stop

private:
   VkSubmitCompletion takeBack(VkSubmitPacket &packet); // under the lock
   [[noreturn]] void timedOut(CChar8 *label, Int slot);
   void process(VkSubmitPacket &packet);   // outside the lock
};
extern VkSubmitWorkerClass VkSubmitWorker;

} // namespace TG
