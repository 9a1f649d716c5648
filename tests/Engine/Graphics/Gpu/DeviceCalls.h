#pragma once
// A wrapper over volk's device entry points that counts every call by name and can make the n-th
// call of a name fail, for as long as it is alive. It wraps whatever the entry points are when it
// is made: the driver's (lavapipe) or the fake device's (FakeDevice.h). Calls that return a
// VkResult fail with VK_ERROR_OUT_OF_DEVICE_MEMORY without reaching the layer below; their output
// handles are left as the caller set them.
//
//   DeviceCalls calls;                       counting starts at 0
//   calls.failNth("vkCreateDescriptorPool", 1); the next call of that name fails (n counts from now), once
//   calls.count("vkCreateBuffer")            calls of a name since the wrapper was made or reset() (which
//                                            leaves pending failures as they are)
//   calls.total()                            calls of every name
//   DeviceCalls::Procs                       a vkGetDeviceProcAddr that hands out the volk entry
//                                            points of the list as trampolines through volk: give
//                                            it to the allocator (AdoptTestDevice) so that its
//                                            calls pass the wrapper too
//
// The list below names every entry point the bespoke feature code and its tests reach; add a line
// to TG_DEVICE_CALLS (and a fake to FakeDevice.h) for a new one.
#include <volk.h>

#include <cstring>
#include <map>
#include <string>
#include <type_traits>

#define TG_DEVICE_CALLS(X)                                                                          \
   X(vkCreateDescriptorSetLayout) X(vkDestroyDescriptorSetLayout) X(vkCreatePipelineLayout)          \
   X(vkDestroyPipelineLayout) X(vkCreateDescriptorPool) X(vkDestroyDescriptorPool)                   \
   X(vkResetDescriptorPool) X(vkAllocateDescriptorSets) X(vkFreeDescriptorSets)                      \
   X(vkUpdateDescriptorSets) X(vkCreateSampler) X(vkDestroySampler) X(vkCreateShaderModule)          \
   X(vkDestroyShaderModule) X(vkCreateComputePipelines) X(vkCreateGraphicsPipelines)                 \
   X(vkDestroyPipeline) X(vkCreateBuffer) X(vkDestroyBuffer) X(vkGetBufferMemoryRequirements)        \
   X(vkGetBufferMemoryRequirements2) X(vkBindBufferMemory) X(vkAllocateMemory) X(vkFreeMemory)       \
   X(vkMapMemory) X(vkUnmapMemory) X(vkFlushMappedMemoryRanges) X(vkInvalidateMappedMemoryRanges)   \
   X(vkGetBufferDeviceAddress) X(vkCreateImage) X(vkDestroyImage) X(vkGetImageMemoryRequirements)    \
   X(vkGetImageMemoryRequirements2) X(vkBindImageMemory) X(vkCreateImageView) X(vkDestroyImageView)  \
   X(vkCreateAccelerationStructureKHR) X(vkDestroyAccelerationStructureKHR)                          \
   X(vkGetAccelerationStructureBuildSizesKHR) X(vkGetAccelerationStructureDeviceAddressKHR)          \
   X(vkCreateFence) X(vkDestroyFence) X(vkWaitForFences) X(vkResetFences) X(vkGetFenceStatus)       \
   X(vkCreateCommandPool) X(vkDestroyCommandPool) X(vkAllocateCommandBuffers)                        \
   X(vkFreeCommandBuffers) X(vkBeginCommandBuffer) X(vkEndCommandBuffer) X(vkQueueSubmit)            \
   X(vkDeviceWaitIdle) X(vkQueueWaitIdle) X(vkCreateQueryPool) X(vkDestroyQueryPool)                \
   X(vkCmdPipelineBarrier) X(vkCmdPipelineBarrier2) X(vkCmdBindPipeline) X(vkCmdBindDescriptorSets)   \
   X(vkCmdPushConstants) X(vkCmdDispatch) X(vkCmdDispatchIndirect) X(vkCmdCopyBuffer)                 \
   X(vkCmdFillBuffer) X(vkCmdBuildAccelerationStructuresKHR) X(vkCmdDrawMeshTasksEXT)                 \
   X(vkCmdDrawMeshTasksIndirectEXT)

namespace TG::Fixture {

struct DeviceCallPlan {                    // shared by every wrapper entry; one wrapper alive at a time
   static inline std::map<std::string, int> counts, failIn; // failIn: calls of the name until the failing one
   static inline bool active = false;
   static bool note(const char *name)      // true: this call fails
   {
      if(!active) return false;
      ++counts[name];
      const auto f = failIn.find(name);
      if(f == failIn.end() || --f->second > 0) return false;
      failIn.erase(f);                     // one failure per request
      return true;
   }
};

template<auto *Slot, typename Fn = std::remove_pointer_t<decltype(Slot)>> struct DeviceEntry;
template<auto *Slot, typename R, typename... A> struct DeviceEntry<Slot, R(VKAPI_PTR *)(A...)> {
   static inline R(VKAPI_PTR *below)(A...) = nullptr;
   static inline const char *name = nullptr;
   static R VKAPI_CALL counted(A... a)
   {
      const bool fail = DeviceCallPlan::note(name);
      if constexpr(std::is_same_v<R, VkResult>)
      {
         if(fail) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
         return below(a...);
      }
      else if constexpr(std::is_void_v<R>) below(a...);
      else return below(a...);
   }
   static R VKAPI_CALL through(A... a) { return (*Slot)(a...); }
};

struct DeviceCalls {
   DeviceCalls()                           // a wrapper made while another lives shares its counts and plan
   {
      if(Depth()++) return;
      DeviceCallPlan::counts.clear();
      DeviceCallPlan::failIn.clear();
      DeviceCallPlan::active = true;
#define TG_WRAP(f) \
   DeviceEntry<&f>::name = #f; DeviceEntry<&f>::below = f; if(f) f = &DeviceEntry<&f>::counted;
      TG_DEVICE_CALLS(TG_WRAP)
#undef TG_WRAP
   }
  ~DeviceCalls()
   {
      if(--Depth()) return;
#define TG_UNWRAP(f) if(f == &DeviceEntry<&f>::counted) f = DeviceEntry<&f>::below;
      TG_DEVICE_CALLS(TG_UNWRAP)
#undef TG_UNWRAP
      DeviceCallPlan::active = false;
      DeviceCallPlan::failIn.clear();
   }
   DeviceCalls(const DeviceCalls &) = delete;
   DeviceCalls &operator=(const DeviceCalls &) = delete;

   static int &Depth() { static int depth = 0; return depth; }
   void failNth(const char *name, int n = 1) { DeviceCallPlan::failIn[name] = n; } // n = 1: the next call
   void clearFailures() { DeviceCallPlan::failIn.clear(); }
   int  count(const char *name)const { const auto c = DeviceCallPlan::counts.find(name); return c == DeviceCallPlan::counts.end() ? 0 : c->second; }
   int  total()const { int n = 0; for(const auto &c : DeviceCallPlan::counts) n += c.second; return n; }
   void reset() { DeviceCallPlan::counts.clear(); }

   // The allocator's entry points as trampolines through volk's, the rest from the driver (real).
   static inline PFN_vkGetDeviceProcAddr real = nullptr;
   static PFN_vkVoidFunction Through(const char *name) // null for a name off the list
   {
#define TG_THROUGH(f) if(!std::strcmp(name, #f)) return reinterpret_cast<PFN_vkVoidFunction>(&DeviceEntry<&f>::through);
      TG_DEVICE_CALLS(TG_THROUGH)
#undef TG_THROUGH
      return nullptr;
   }
   static PFN_vkVoidFunction VKAPI_CALL Procs(VkDevice d, const char *name)
   {
      if(const PFN_vkVoidFunction f = Through(name)) return f;
      return real ? real(d, name) : nullptr;
   }
};

} // namespace TG::Fixture
