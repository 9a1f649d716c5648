/*
 * Hands out descriptor sets from a chain of pools per frame slot: the main pool first, then
 * overflow pools, with poolCursor telling which one is current. VkAllocDescriptorSet takes from
 * the current pool and, when that is exhausted, has VkGrowDescriptorPools move the cursor on
 * before it tries again; VkResetDescriptorPools rewinds the chain. Set layouts are kept apart from
 * this, in a cache under LayoutLock, and stay until VkDestroyDescriptorObjects.
 * VkCreateFrameDescriptorPools has to run before the first allocation, as it reads the settings
 * and makes the main pools.
 */
#include "Graphics/Gpu/Descriptors.h"

#include "Application/Error.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceSettings.h"
#include "Graphics/Display/FrameSlots.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <atomic>

namespace TG {

VkSampler                  VkBuiltinSamplers[VkBuiltinSamplerCount] = {};
VkDescriptorCountersRecord VkDescriptorCounters;

namespace {

struct CachedLayout {
   // An index, not a pointer, so it stays right when LayoutBindings grows. After layouts of 3 and
   // 5 bindings the entries hold first 0, count 3 and first 3, count 5.
   Int                   first, count;     // its bindings in LayoutBindings, immutable samplers cleared
   VkDescriptorSetLayout layout;
};

SyncLock                             LayoutLock; // the two lists below
Memc<VkDescriptorSetLayoutBinding>   LayoutBindings;
Memc<CachedLayout>                   Layouts;
std::atomic<Bool>                    BakeLogged{false};

// "SamplerPoint", "SamplerShadowMap", "SamplerLinearCWW", "SamplerMinimum" and "SamplerMaximum"
// are fixed per binding; the others change with draw state and are never baked.
Bool Bakeable(UInt binding)
{
   return binding == 145 || binding == 148 || binding == 150 || binding == 151 || binding == 152;
}

// Call with LayoutLock held. Order counts: the same bindings listed in another order are a
// different layout. Immutable samplers are left out of the comparison, so lists that differ only
// in them share the layout made first.
Bool SameBindings(const CachedLayout &cached, const VkBindingList &bindings)
{
   if(cached.count != bindings.elms()) return false;
   for(Int i = 0; i < cached.count; i++)
   {
      const VkDescriptorSetLayoutBinding &a = LayoutBindings[cached.first + i], &b = bindings[i];
      if(a.binding != b.binding || a.descriptorType != b.descriptorType || a.descriptorCount != b.descriptorCount || a.stageFlags != b.stageFlags) return false;
   }
   return true;
}

VkDescriptorPool CurrentPool(const VkFrameSlotState &state, Int slot)
{
   // Cursor 0 is the main pool and cursor n the overflow pool at n - 1: with poolCursor 2, sets
   // come from overflowPools[1].
   return state.poolCursor ? state.overflowPools[state.poolCursor - 1] : VkFrameDescriptorPools[slot];
}

} // namespace

UInt VkDescriptorPoolSizes(VkDescriptorPoolSize (&sizes)[8])
{
   const UInt n = VkDescriptorSetsPerPool;
   const VkDescriptorPoolSize all[8] = {
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 64 * n}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 64 * n},
      {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 4 * n}, {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4 * n},
      {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 80 * n}, {VK_DESCRIPTOR_TYPE_SAMPLER, 16 * n}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 16 * n},
      {VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, n},
   };
   for(Int i = 0; i < 8; i++) sizes[i] = all[i];
   // The acceleration structure entry has to stay last, because a device without ray tracing
   // leaves it out merely through the smaller count; all eight entries are written either way.
   return VkDeviceCaps.rayTracing ? 8 : 7;
}

VkResult VkCreateDescriptorPool(VkDescriptorPool &pool)
{
   VkDescriptorPoolSize sizes[8];
   VkDescriptorPoolCreateInfo info = VkInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
   info.maxSets = VkDescriptorSetsPerPool;
   info.poolSizeCount = VkDescriptorPoolSizes(sizes);
   info.pPoolSizes = sizes;
   pool = VK_NULL_HANDLE;
   const VkResult r = vkCreateDescriptorPool(VkLogicalDevice, &info, nullptr, &pool);
   // Callers get a null handle on failure, whatever the call left in it.
   if(r != VK_SUCCESS) pool = VK_NULL_HANDLE;
   return r;
}

void VkCreateFrameDescriptorPools()
{
   // Read before the loop, since VkCreateDescriptorPool sizes each pool by
   // VkDescriptorSetsPerPool.
   VkDescriptorSetsPerPool = DescriptorSetsPerPool(Platform::GetEnv("TG_VK_DESC_SETS"));
   VkDescriptorPoolLimit = DescriptorPoolsMax(Platform::GetEnv("TG_VK_DESC_POOLS_MAX"));
   for(Int slot = VkFrameSlots - 1; slot >= 0; slot--)
   {
      // The descriptor code takes both pools for granted: a missing one would be a null pool at the first draw.
      const VkResult r = VkCreateDescriptorPool(VkFrameDescriptorPools[slot]);
      if(r != VK_SUCCESS) FatalExit(Str("Vulkan: failed to create descriptor pool (result ") + Int(r) + ").");
      VkFrameSlotStates[slot].poolCursor = 0;
   }
}

// A pool reset frees every set allocated from it, so the GPU must be done with the slot's work.
// Overflow pools are kept, and a slot that grew once finds them again without creating new ones.
void VkResetDescriptorPools(Int slot)
{
   VkFrameSlotState &state = VkFrameSlotStates[slot];
   if(VkFrameDescriptorPools[slot]) vkResetDescriptorPool(VkLogicalDevice, VkFrameDescriptorPools[slot], 0);
   for(Int i = 0; i < state.overflowPools.elms(); i++) vkResetDescriptorPool(VkLogicalDevice, state.overflowPools[i], 0);
   state.poolCursor = 0;
}

// The logical device must still exist and no longer be using these objects. Handles given out by
// VkGetSetLayout are dead afterwards. Main pools are nulled and the lists emptied, so a second
// call finds nothing to destroy.
void VkDestroyDescriptorObjects()
{
   for(Int slot = 0; slot < VkFrameSlots; slot++)
   {
      VkFrameSlotState &state = VkFrameSlotStates[slot];
      if(VkFrameDescriptorPools[slot]) vkDestroyDescriptorPool(VkLogicalDevice, VkFrameDescriptorPools[slot], nullptr);
      VkFrameDescriptorPools[slot] = VK_NULL_HANDLE;
      for(Int i = 0; i < state.overflowPools.elms(); i++) vkDestroyDescriptorPool(VkLogicalDevice, state.overflowPools[i], nullptr);
      state.overflowPools.clear();
      state.poolCursor = 0;
   }
   const ScopedSyncLock guard(LayoutLock);
   for(Int i = 0; i < Layouts.elms(); i++) vkDestroyDescriptorSetLayout(VkLogicalDevice, Layouts[i].layout, nullptr);
   Layouts.clear();
   LayoutBindings.clear();
}

void VkBakeImmutableSamplers(VkBindingList &bindings, VkSampler (&samplers)[VkBuiltinSamplerCount])
{
   for(Int i = 0; i < VkBuiltinSamplerCount; i++) samplers[i] = VkBuiltinSamplers[i];
   Int baked = 0;
   for(Int i = bindings.elms() - 1; i >= 0; i--)
   {
      VkDescriptorSetLayoutBinding &b = bindings[i];
      if(b.descriptorType != VK_DESCRIPTOR_TYPE_SAMPLER || !Bakeable(b.binding)) continue;
      // The slot in the array follows from the binding number: binding 148 uses samplers[4]. The
      // layout binding points into the caller's copy, not at VkBuiltinSamplers.
      VkSampler &sampler = samplers[b.binding - VkFirstSamplerBinding];
      // A sampler that does not exist yet leaves its binding an ordinary one, to be filled by a
      // descriptor write.
      if(!sampler) continue;
      b.pImmutableSamplers = &sampler;
      baked++;
   }
   // The exchange tests and sets the flag in one step, so of several threads baking at once just
   // one writes the line.
   if(baked && !BakeLogged.exchange(true)) LogLine(Str("Vulkan immutable samplers: ") + baked + "/9 baked into set layouts");
}

void VkBakeLogReset() { BakeLogged = false; }

VkDescriptorSetLayout VkGetSetLayout(const VkBindingList &bindings)
{
   // Held over the search and the creation together; otherwise two threads asking for the same new
   // list could both create a layout for it.
   const ScopedSyncLock guard(LayoutLock);
   for(Int i = Layouts.elms() - 1; i >= 0; i--)
      if(SameBindings(Layouts[i], bindings)) return Layouts[i].layout;
   VkDescriptorSetLayoutCreateInfo info = VkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
   info.bindingCount = UInt(bindings.elms());
   info.pBindings = bindings.data();
   VkDescriptorSetLayout layout = VK_NULL_HANDLE;
   // A failure is not cached, so the next request for this list tries again.
   if(vkCreateDescriptorSetLayout(VkLogicalDevice, &info, nullptr, &layout) != VK_SUCCESS) return VK_NULL_HANDLE;
   // The current length of LayoutBindings becomes the entry's first index, so this must come
   // before the loop that appends the bindings.
   Layouts.add(CachedLayout{LayoutBindings.elms(), bindings.elms(), layout});
   for(Int i = 0; i < bindings.elms(); i++)
   {
      VkDescriptorSetLayoutBinding copy = bindings[i];
      copy.pImmutableSamplers = nullptr;   // the caller's array may go; the layout holds its samplers
      LayoutBindings.add(copy);
   }
   return layout;
}

// The pool in info is overwritten on each pass. The loop ends because every growth advances
// poolCursor and the number of overflow pools is limited.
VkResult VkAllocDescriptorSet(VkDescriptorSetAllocateInfo &info, VkDescriptorSet *sets)
{
   for(;;)
   {
      info.descriptorPool = CurrentPool(VkFrameSlotStates[VkFrameSlot], VkFrameSlot);
      const VkResult r = vkAllocateDescriptorSets(VkLogicalDevice, &info, sets);
      // Running out of host memory is handled like a full pool and leads to the next one; success
      // and all other errors go back to the caller at once.
      if(r != VK_ERROR_OUT_OF_POOL_MEMORY && r != VK_ERROR_FRAGMENTED_POOL && r != VK_ERROR_OUT_OF_HOST_MEMORY) return r;
      if(!VkGrowDescriptorPools()) return r;
   }
}

Bool VkGrowDescriptorPools()
{
   const Int slot = VkFrameSlot;
   VkFrameSlotState &state = VkFrameSlotStates[slot];
   if(state.poolCursor < state.overflowPools.elms()) // reset with the slot, used again
   {
      state.poolCursor++;
      return true;
   }
   // The limit counts overflow pools without the main one: a limit of 3 allows four pools in a
   // slot.
   if(state.overflowPools.elms() >= VkDescriptorPoolLimit) return false;
   VkDescriptorPool pool = VK_NULL_HANDLE;
   if(VkCreateDescriptorPool(pool) != VK_SUCCESS) return false;
   state.overflowPools.add(pool);
   // The cursor stood at the end of the old list, so one step selects the pool just added.
   state.poolCursor++;
   VkDescriptorCounters.overflowPools++;
   LogLine(Str("Vulkan descriptor pool: frame slot ") + slot + " grew to " + (state.overflowPools.elms() + 1) + " pools of " + VkDescriptorSetsPerPool + " sets");
   return true;
}

void VkLogDescriptorPoolStats()
{
   const VkDescriptorCountersRecord &c = VkDescriptorCounters;
   if(!c.peakSets) return;
   Str line = Str("Vulkan descriptor pool session peak: ") + c.peakSets + "/" + VkDescriptorSetsPerPool + " sets per frame";
   if(c.overflowPools) line = line + ", " + c.overflowPools + " overflow pool(s) created";
   if(c.failures) line = line + " [POOL EXHAUSTED " + c.failures + FromUTF8(" times — increase VkDescPool_MaxSetsPerFrame in VkCreateDescriptorPools]");
   LogLine(line);
}

} // namespace TG
