#pragma once
// Descriptor sets. One Vulkan set layout per distinct binding list, with the built-in samplers
// baked into it as immutable samplers; per frame slot a main pool and overflow pools from which
// sets are allocated anew every frame, never freed one by one but reset with the slot; the line
// about their use over the run.
#include "Memory/Memc.h"
#include "Misc/Base.h"

#include <volk.h>

namespace TG {

constexpr Int  VkBuiltinSamplerCount = 9;  // bindings 144 to 152
constexpr UInt VkFirstSamplerBinding = 144;  // "SamplerRender"; the other eight follow
extern VkSampler VkBuiltinSamplers[VkBuiltinSamplerCount]; // "SamplerRender" .. "SamplerMaximum"; null while one does not exist

using VkBindingList = Memc<VkDescriptorSetLayoutBinding>;

struct VkDescriptorCountersRecord {        // draw-time binding counts sets and failures, the frame begin resets frameSets
   ULong overflowPools = 0;                // created over the run
   UInt  frameSets = 0, peakSets = 0;      // sets allocated in the current frame, the most in one frame
   ULong failures = 0;                     // allocations that failed for good
};
extern VkDescriptorCountersRecord VkDescriptorCounters;

UInt     VkDescriptorPoolSizes(VkDescriptorPoolSize (&sizes)[8]); // every pool's sizes for the sets per pool; their count
VkResult VkCreateDescriptorPool(VkDescriptorPool &pool); // one pool of that description
void     VkCreateFrameDescriptorPools(); // device creation: the settings read, both slots' main pools made
void     VkResetDescriptorPools (Int slot); // the slot's main and overflow pools reset, its cursor back to the main pool
void     VkDestroyDescriptorObjects(); // teardown: every pool of both slots and every cached layout

void                  VkBakeImmutableSamplers(VkBindingList &bindings, VkSampler (&samplers)[VkBuiltinSamplerCount]); // samplers: the caller's, living as long as the layout
void                  VkBakeLogReset       (); // the once-per-process baking line may be written again; for tests
VkDescriptorSetLayout VkGetSetLayout       (const VkBindingList &bindings); // cached or new; null when creation failed
VkResult              VkAllocDescriptorSet (VkDescriptorSetAllocateInfo &info, VkDescriptorSet *sets); // from the current slot's pools, growing them when exhausted
Bool                  VkGrowDescriptorPools(); // the current slot moved to its next pool; false when there is none and none may be made
void                  VkLogDescriptorPoolStats(); // teardown's line; nothing before the first set

} // namespace TG
