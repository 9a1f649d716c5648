// What the display learns from the device once it exists, the step after a creation or a mode
// change, the gamma ramp and the wait for an idle device.
#include "Graphics/Display/Display.h"

#include "Application/Application.h"
#include "Application/Error.h"
#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/SubmitWorker.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Physics/Physics.h"
#include "Physics/Physx.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace TG {

Int  VkUniformBufferAlignment   = 1;
Int  VkStorageBufferAlignment   = 1;
Int  VkMaxDynamicUniformBuffers = 8;
Int  VkMaxDynamicStorageBuffers = 4;
Bool VkFormatSupportKnown       = false;

namespace {

// A device count as a signed 32-bit value of at least least.
Int AtLeast(ULong value, Int least) { return std::max(Int(std::min<ULong>(value, INT_MAX)), least); }

// Whole anisotropy steps, 1..255; a value that is not a number counts as 1.
Byte Anisotropy(Flt value) { return value >= 255 ? 255 : value >= 1 ? Byte(value) : 1; }

UInt FormatFeatures(UInt format, Ptr)
{
   VkFormatProperties p{};
   VkDeviceQueries.formatProperties(VkPhysicalDeviceHandle, VkFormat(format), &p);
   return p.optimalTilingFeatures;
}

void ReadLimits()
{
   VkPhysicalDeviceProperties2 props = VkInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
   VkDeviceQueries.properties(VkPhysicalDeviceHandle, &props);
   const VkPhysicalDeviceLimits &l = props.properties.limits;
   D.maxAnisotropy = Anisotropy(l.maxSamplerAnisotropy);
   D.maxTexSize = AtLeast(l.maxImageDimension2D, 0);
   VkUniformBufferAlignment = AtLeast(l.minUniformBufferOffsetAlignment, 1);
   VkStorageBufferAlignment = AtLeast(l.minStorageBufferOffsetAlignment, 1);
   VkMaxDynamicUniformBuffers = AtLeast(l.maxDescriptorSetUniformBuffersDynamic, 8);
   VkMaxDynamicStorageBuffers = AtLeast(l.maxDescriptorSetStorageBuffersDynamic, 4);
   LogLine(Str("Vulkan minUniformBufferOffsetAlignment=") + VkUniformBufferAlignment);
   LogLine(Str("Vulkan maxDescriptorSetUniformBuffersDynamic=") + VkMaxDynamicUniformBuffers);
   ImageTypeUsageFill(FormatFeatures, nullptr);
   VkFormatSupportKnown = true;
}

// The physics steps once per refresh of the window's monitor, unless the application chose a
// precision of its own.
void FollowRefreshRate()
{
   if(!Physx.scene || Physics.precision) return;
   const Monitor *const monitor = D.curMonitor();
   const Int refresh = monitor ? monitor->refreshRate() : 0;
   const Int rate = refresh > 0 ? refresh : 60;
   if(rate == Physics.hz) return;
   Physics.hz = rate;
   Physics.stepTimeHz = 1.0f / Flt(rate);
}

} // namespace

void Display::getCaps()
{
   TraceStartStep("Display.getCaps");
   shaderModel = 11;
   maxAnisotropy = 16;
   shaderLevel = 8;
   maxTexSize = 16384;
   capsKnown = renderSizeValid = false;
   if(VkPhysicalDeviceHandle) ReadLimits();
   capsKnown = true;
   FollowRefreshRate();
   updateRenderSize();
   renderSizeValid = true;
   if(VkLogicalDevice && shaderLevel < 3) FatalExit("RT_DEFERRED Unavailable");
}

void Display::after(Bool modeChanged)
{
   TraceStartStep("Display.after");
   if(!full && !App.maximized) { App.windowedSize[0] = width; App.windowedSize[1] = height; }
   if(gamma) applyGamma();
   updateAspect(!modeChanged);
   setupHdr();
   updateColorLUT();
}

// Gamma g bends the saved ramp by the exponent 1 + g / -2 above 0 and 1 / (1 + g / 2) below it.
void Display::applyGamma()
{
   if(!VkLogicalDevice) return;
   const Dbl x = -0.5 * gamma, e = x >= 0 ? 1 + x : 1 / (1 - x);
   if(!gammaApplied && e == 1) return;
   UShort ramp[3][256];
   for(Int c = 0; c < 3; c++)
      for(Int i = 0; i < 256; i++) ramp[c][i] = UShort(std::lround(std::pow(initialGamma[c][i] / 65535.0, e) * 65535));
   const ScopedSyncLock guard(GpuLock);
   if(GammaRamp.write(ramp[0], ramp[1], ramp[2])) gammaApplied = e != 1; // a refused ramp leaves the screen as it was
}

void Display::finish()
{
   if(!VkLogicalDevice) return;
   const ScopedSyncLock guard(GpuLock);    // the queues are the worker's until drained, then this thread's
   VkFlushPendingUploads();
   if(!VkSubmitWorker.drain("Display.finish")) return;
   VkCheckedDeviceWaitIdle("display-finish/vkDeviceWaitIdle");
}

Bool Display::temporalReady()const { return temporalSupported && (_temporalLegacy || _temporalScalable) && shaderLevel > 3; }

ShaderParam &GetShaderParam(CChar8 *name)
{
   if(ShaderParam *const param = FindShaderParam(name)) return *param;
   FatalExit(Str("Shader Param \"") + name + "\" not found.");
}

} // namespace TG
