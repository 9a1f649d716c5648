#pragma once
// The switches and shared state of asynchronous compute on a dedicated compute queue. No part of
// the system creates the compute semaphore, fences or query pools yet, so they stay null and the
// armed wait never arms; what runs is the switches, concurrent image sharing and the teardown.
#include "Misc/Base.h"

#include <atomic>
#include <volk.h>

namespace TG {

struct VkAsyncComputeWaitState {
   ULong lastSignalled = 0, value = 0;
   UInt  stageMask = 0;
   Bool  armed = false;
};

struct VkAsyncFogPolicyState {             // the async volumetric-fog policy across the run; times in ms
   Dbl  inlineUpperBoundMs = 0;            // what fog cost when it ran inline, decaying per sample
   UInt inlineSamples = 0;
   Dbl  graphicsSubmitCostMs = 0, computeSubmitCostMs = 0;
   UInt graphicsSubmitSamples = 0, computeSubmitSamples = 0;
   UInt positiveStreak = 0, negativeStreak = 0; // routed read-backs in a row that saved, or did not
   UInt circuitOpenUntil = 0;              // application frame until which routing stays off
};

constexpr Int VkAsyncSlotObjects = 10;     // fences and query pools per frame slot

extern std::atomic<Bool>  VkConcurrentScope;
extern std::atomic<ULong> VkConcurrentImageCount;
extern VkAsyncComputeWaitState VkAsyncComputeWait; // frame thread
extern VkSemaphore        VkAsyncComputeSemaphore;
extern VkFence            VkAsyncComputeFences[2][VkAsyncSlotObjects];
extern Bool               VkAsyncComputeFencePending[2][VkAsyncSlotObjects];
extern VkQueryPool        VkAsyncComputeQueryPools[2][VkAsyncSlotObjects];
extern std::atomic<Dbl>   VkAsyncSubmitCostMs;
extern VkAsyncFogPolicyState VkAsyncFogPolicy; // frame thread; reset at the teardown // smoothed host cost of one submission

Bool VkAsyncComputeRequested ();           // TG_VK_ASYNC_COMPUTE, cached until the display teardown
Bool VkAsyncComputeActive    ();           // requested, a timeline semaphore and a compute family apart from graphics
Bool VkAsyncPassTokensSelectFog(CChar8 *list); // "fog", "volfog", "volumetric-fog" or "all" among the tokens
Bool VkAsyncPassesEnabled    ();           // the fog batch listed in TG_VK_ASYNC_PASSES, and requested
Bool VkAsyncFogForce         ();
Bool VkAsyncFogForceQualified();
Bool VkAsyncFogForceEffective();
Bool VkAsyncDebug            ();
void VkSetConcurrentScope    (Bool scope);
Bool VkApplyAsyncConcurrentSharing(VkImageCreateInfo &info); // true when the image is shared by both families
const UInt *VkGraphicsComputeFamilies(); // the graphics family, then the compute family; valid on this thread until its next call

// A buffer or image create info made concurrent between the graphics and the compute family.
template<typename CreateInfo> void VkShareGraphicsAndCompute(CreateInfo &info)
{
   info.sharingMode = VK_SHARING_MODE_CONCURRENT;
   info.queueFamilyIndexCount = 2;
   info.pQueueFamilyIndices = VkGraphicsComputeFamilies();
}
void VkArmAsyncComputeWait   ();
Dbl  VkAsyncExtraSubmitCostMs();
void VkAsyncComputeShutdown  ();

} // namespace TG
