#pragma once
// The render-graph profiler's Vulkan calls: the query calls through GpuProfile's wrapper (a test
// that wraps one sees both profilers' calls), the calibration calls through VkRGProfileVk.
#include "Graphics/Display/Device.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/RenderGraph/VkRGProfile.h"

namespace TG {

inline PFN_vkCreateQueryPool   VkRGProfileCreateQueryPool  () { return GpuProfileVk.createQueryPool   ? GpuProfileVk.createQueryPool   : vkCreateQueryPool; }
inline PFN_vkDestroyQueryPool  VkRGProfileDestroyQueryPool () { return GpuProfileVk.destroyQueryPool  ? GpuProfileVk.destroyQueryPool  : vkDestroyQueryPool; }
inline PFN_vkCmdResetQueryPool VkRGProfileCmdResetQueryPool() { return GpuProfileVk.cmdResetQueryPool ? GpuProfileVk.cmdResetQueryPool : vkCmdResetQueryPool; }
inline PFN_vkCmdWriteTimestamp VkRGProfileCmdWriteTimestamp() { return GpuProfileVk.cmdWriteTimestamp ? GpuProfileVk.cmdWriteTimestamp : vkCmdWriteTimestamp; }

// The calibrated-timestamps entry point of the extension's KHR or EXT form, null when not loaded.
inline PFN_vkGetCalibratedTimestampsEXT VkRGProfileGetCalibratedTimestamps(Bool khr)
{
   if(VkRGProfileVk.calibratedTimestamps) return VkRGProfileVk.calibratedTimestamps;
   if(!khr) return vkGetCalibratedTimestampsEXT;
   if(!VkLogicalDevice) return nullptr;
   return reinterpret_cast<PFN_vkGetCalibratedTimestampsEXT>(vkGetDeviceProcAddr(VkLogicalDevice, "vkGetCalibratedTimestampsKHR"));
}

} // namespace TG
