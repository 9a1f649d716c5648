#pragma once
// Compute techniques' Vulkan objects: the validation lock and the two per-slot release lists of
// compute pipelines. A pipeline released while its slot's frame may still dispatch it waits on that
// slot's list until the slot begins again; while the lists are closed (no device, or teardown with
// the device idle) a release destroys at once.
#include "Graphics/Gpu/PipelineLayer.h"
#include "Memory/Memc.h"
#include "Misc/Base.h"

#include <volk.h>

namespace TG {

struct SyncLock;

extern SyncLock                VkComputeValidateLock; // re-entrant; taken after stage patching, never around it
extern SyncLock                VkComputeReleaseLock;  // the lists and their open flag
extern Memc<VkPipelineObjects> VkComputeReleaseLists[2];
extern Bool                    VkComputeReleaseOpen;
extern void                  (*VkComputePipelineHook)(VkPipeline &pipeline); // tests: sees, and may withhold, a freshly built pipeline
extern void                  (*VkComputeWriteHook)(const VkWriteDescriptorSet *writes, UInt count); // tests: a dispatch's set writes

UInt VkComputeSetCount        ();          // 2 with a bindless table (set 1), else 1
void VkComputeRelease         (VkPipelineObjects objects); // onto the current deletion slot's list, or destroyed at once
void VkComputeReleaseSlot     (Int slot);  // the slot's list destroyed (its frame begins again)
void VkComputeReleaseOpenLists();          // device creation
void VkComputeReleaseClose    ();          // teardown, device idle: closed, both lists destroyed
Int  VkComputeReleasePending  ();          // records waiting on both lists

} // namespace TG
