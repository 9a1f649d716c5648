#pragma once
// The flight recorder: the device's most recent command-buffer, pass and submission events in two
// fixed rings, and one summary per frame slot, so that a device-fault report shows what the GPU
// was last asked to do. Everything here is guarded by VkFlightRecorderLock.
#include "Misc/Base.h"
#include "Misc/Sync.h"

#include <atomic>
#include <volk.h>

namespace TG {

struct VkFlightResource {
   ULong handle = 0, identity = 0, bytes = 0, offset = 0, range = 0;
   UInt  access = 0, baseMip = 0, mipCount = 0, baseLayer = 0, layerCount = 0;
   Byte  kind = 0;                         // 1 image, otherwise buffer
   char  name[67] = {};
};

struct VkFlightEvent {
   ULong sequence = 0, passToken = 0, submissionOrdinal = 0, thread = 0, commandEpoch = 0, commandBuffer = 0, pipelineIdentity = 0;
   UInt  logicalFrame = 0, graphPassSerial = 0;
   Int   slot = -1, image = -1;
   Int   result = 0;
   Byte  resourceCount = 0, resourceTotal = 0;
   Bool  recorded = false;
   char  stage[24] = {}, queue[24] = {}, graph[64] = {}, pass[64] = {};
   VkFlightResource resources[4];
};

struct VkFlightFrame {
   Bool  valid = false, inFlight = false;
   Int   logicalFrame = 0, slot = -1, image = -1;
   ULong commandEpoch = 0, firstEvent = 0, lastEvent = 0, firstSubmission = 0, lastSubmission = 0;
};

struct VkFlightRing {
   VkFlightEvent *records  = nullptr;
   Int            capacity = 0;
   Int            write    = 0;
   Int            count    = 0;
   ULong          total    = 0;

   const VkFlightEvent *newest(Int i)const { return &records[(write - 1 - i + capacity * 2) % capacity]; } // i < count
};

constexpr Int VkFlightEvents = 128, VkUtilityFlightEvents = 32;

struct VkFlightRecorderClass {
   VkFlightRing  main, utility;
   VkFlightFrame frames[2];

   VkFlightEvent *add  (VkFlightRing &ring, CChar8 *stage, ULong commandEpoch, VkCommandBuffer commandBuffer, UInt logicalFrame, Int slot, Int image); // under VkFlightRecorderLock
   void           touch(const VkFlightEvent &event); // the event's slot's frame record follows it
   void           reset();                            // both rings and frame records emptied
};
extern VkFlightRecorderClass VkFlightRecorder;
extern SyncLock              VkFlightRecorderLock;
extern std::atomic<ULong>    VkFlightSequence, VkSubmissionOrdinal;

void  VkFlightCopyText        (char *to, Int size, CChar8 *from); // sanitised, zero-filled behind the terminator
void  VkFlightRecord          (CChar8 *stage, ULong commandEpoch);
ULong VkFlightRecordSubmission(VkQueue queue, const VkSubmitInfo *submit, Int slot, Int image, CChar8 *label, Bool utility, Long logicalFrame = -1); // the submission event's sequence
void  VkFlightSetSubmissionResult(ULong sequence, Bool utility, VkResult result);

} // namespace TG
