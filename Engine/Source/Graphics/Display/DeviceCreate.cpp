/*
 * Picks a Vulkan GPU, decides which of its features and extensions to use, and creates the logical
 * device with them. VkChooseAndCreateDevice drives it: choose a GPU and its queue families, read
 * what the device reports, turn that into VkDeviceCaps and a DevicePlan, then create the device.
 * If creation fails with optional extensions in the list, it is tried once more with the swapchain
 * extension alone. The device calls go through the VkDeviceQueries table, so that table,
 * VkInstanceHandle and VkSurfaceHandle must be set beforehand. The decision steps share
 * VkDeviceCaps and partly overwrite each other's results, so their order matters.
 */
#include "Graphics/Display/Device.h"

#include "Application/Application.h"
#include "Application/Error.h"
#include "Graphics/Display/Display.h"
#include "Memory/Mems.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace TG {

// Built up in steps by EnabledCore, DecideOptional, DecideShadingRate and Decide12, and later cut
// back by ClearOptionalCaps or emptied by VkNoDevice. The values are final only once
// VkChooseAndCreateDevice has returned.
VkDeviceCapsBytes VkDeviceCaps;
Byte              VkAsyncAsBuild = 0;
VkInstance       VkInstanceHandle       = VK_NULL_HANDLE;
VkSurfaceKHR     VkSurfaceHandle        = VK_NULL_HANDLE;
// Set as soon as a GPU is chosen, since VkFormatHasFeatures reads it while the bring-up is still
// running.
VkPhysicalDevice VkPhysicalDeviceHandle = VK_NULL_HANDLE;
VkDevice         VkLogicalDevice        = VK_NULL_HANDLE;
// -1 means no such family. VkComputeFamily stays -1 when the GPU has no family with compute but
// without graphics, so test it before using it as an index.
Int              VkGraphicsFamily = -1, VkPresentFamily = -1, VkComputeFamily = -1;
VkQueue          VkGraphicsQueue = VK_NULL_HANDLE, VkPresentQueue = VK_NULL_HANDLE, VkComputeQueue = VK_NULL_HANDLE;

// A plain linear search; with a count of 0 the list is never touched and the answer is false.
Bool VkHasDeviceExtension(const VkExtensionProperties *list, Int count, CChar8 *name)
{
   for(Int i = 0; i < count; i++)
      if(Equal(list[i].extensionName, name, false)) return true;
   return false;
}

// Asks about the globally chosen GPU, not one passed in, so VkPhysicalDeviceHandle must already be
// set. Only optimal tiling is looked at; linear images and buffers may have other features.
Bool VkFormatHasFeatures(VkFormat format, VkFormatFeatureFlags features)
{
   VkFormatProperties p{};
   VkDeviceQueries.formatProperties(VkPhysicalDeviceHandle, format, &p);
   // Every requested bit must be present. Asking for two features on a format that has just one of
   // them gives false, where a plain non-zero test would give true.
   return (p.optimalTilingFeatures & features) == features;
}

namespace {

// Kept beyond the decision step because VkFsrTexelSizeValid and LogDecisions read the limits from
// here. DecideShadingRate fills it.
VkPhysicalDeviceFragmentShadingRatePropertiesKHR ShadingRateProps = VkInfo<VkPhysicalDeviceFragmentShadingRatePropertiesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_PROPERTIES_KHR);

// Clearing the lowest set bit leaves 0 only for a power of two: 8 & 7 is 0, while 12 & 11 is 8.
// Zero would pass that test too, hence the separate check on v.
Bool PowerOfTwo(UInt v) { return v && !(v & (v - 1)); }

} // namespace

// Tests a shading-rate attachment texel size against the limits in ShadingRateProps, so the answer
// means something only after DecideShadingRate has read them from the device.
Bool VkFsrTexelSizeValid(UInt width, UInt height)
{
   const VkExtent2D lo = ShadingRateProps.minFragmentShadingRateAttachmentTexelSize, hi = ShadingRateProps.maxFragmentShadingRateAttachmentTexelSize;
   const ULong ratio = ShadingRateProps.maxFragmentShadingRateAttachmentTexelSizeAspectRatio;
   // The aspect limit is tested by multiplying in 64 bits, which avoids both division rounding and
   // 32-bit overflow. With a ratio of 2, 8x16 passes because 8 * 2 >= 16, but 8x32 fails because
   // 16 < 32. A reported ratio of 0 rejects every size.
   return width && height && width >= lo.width && height >= lo.height && width <= hi.width && height <= hi.height &&
          PowerOfTwo(width) && PowerOfTwo(height) && ratio && ULong(height) * ratio >= width && ULong(width) * ratio >= height;
}

namespace {

void Log(const std::string &line) { LogLine(FromUTF8(line.c_str())); }
// Never returns, so the checks that call it need no else branch and the code after them may rely
// on the condition. Unlike VkNoDevice it takes no notice of APP_ALLOW_NO_GPU.
[[noreturn]] void Fatal(const std::string &text) { FatalExit(FromUTF8(text.c_str())); }

std::string Flag(Bool on) { return on ? "1" : "0"; }
std::string Extent(const VkExtent2D &e) { return std::to_string(e.width) + "x" + std::to_string(e.height); }

// Everything the physical device reports that the bring-up decides on.
struct DeviceFacts {
   // ReadFacts links these structures through pNext pointers to members of the same object, so a
   // copied or moved DeviceFacts would still point into the old one. Pass it by reference.
   VkPhysicalDeviceProperties2          props = VkInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
   VkPhysicalDeviceVulkan12Properties   props12 = VkInfo<VkPhysicalDeviceVulkan12Properties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES);
   VkPhysicalDevicePCIBusInfoPropertiesEXT pci = VkInfo<VkPhysicalDevicePCIBusInfoPropertiesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PCI_BUS_INFO_PROPERTIES_EXT);
   VkPhysicalDeviceFeatures2            features = VkInfo<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
   VkPhysicalDeviceVulkan12Features     features12 = VkInfo<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
   VkPhysicalDeviceVulkan13Features     features13 = VkInfo<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
   // This one and shadingRate are filled only if the device lists the matching extension;
   // otherwise they keep their initial values.
   VkPhysicalDeviceFaultFeaturesEXT     fault = VkInfo<VkPhysicalDeviceFaultFeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FAULT_FEATURES_EXT);
   VkPhysicalDeviceFragmentShadingRateFeaturesKHR shadingRate = VkInfo<VkPhysicalDeviceFragmentShadingRateFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_FEATURES_KHR);
   Mems<VkExtensionProperties>          extensions;
   Bool has(CChar8 *name)const { return VkHasDeviceExtension(extensions.data(), extensions.elms(), name); }
};

// The optional extensions the device lists, noted in one pass.
struct OptionalExtensions {
   Bool rtPipeline = false, accel = false, hostOps = false, rayQuery = false, mesh = false, shadingRate = false,
        fault = false, budget = false, calibratedKhr = false, calibratedExt = false;
};

// -1 marks a family that was not found. Only graphics and present are required; compute may stay
// -1.
struct QueueFamilies { Int graphics = -1, present = -1, compute = -1; };


// Graphics and present families searched in one pass from index 0; the dedicated compute family beside.
QueueFamilies FamiliesOf(VkPhysicalDevice gpu)
{
   // Graphics and present are looked for independently and may end up in different families: if
   // family 0 draws but cannot present and family 1 can present, the result is graphics 0, present
   // 1.
   QueueFamilies f;
   Mems<VkQueueFamilyProperties> props;
   // The Vulkan call behind this returns nothing, so the lambda supplies VK_SUCCESS as the result
   // VkEnumerate works with.
   VkEnumerate(props, [gpu](UInt *count, VkQueueFamilyProperties *out) { VkDeviceQueries.queueFamilies(gpu, count, out); return VK_SUCCESS; });
   const UInt count = UInt(props.elms());
   for(UInt i = 0; i < count && (f.graphics < 0 || f.present < 0); i++)
   {
      if(f.graphics < 0 && (props[Int(i)].queueFlags & VK_QUEUE_GRAPHICS_BIT)) f.graphics = Int(i);
      VkBool32 present = VK_FALSE;
      // Presentation support depends on the surface, so VkSurfaceHandle must exist by now. A
      // failed query counts as no support and the search moves on to the next family.
      if(f.present < 0 && VkDeviceQueries.surfaceSupport(gpu, i, VkSurfaceHandle, &present) == VK_SUCCESS && present) f.present = Int(i);
   }
   // Masking with both bits and comparing with the compute bit alone accepts only families without
   // graphics. Compute plus transfer matches; graphics plus compute plus transfer does not. The
   // first match wins.
   for(UInt i = 0; i < count; i++)
      if((props[Int(i)].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) == VK_QUEUE_COMPUTE_BIT) { f.compute = Int(i); break; }
   return f;
}

Bool Usable(const QueueFamilies &f) { return f.graphics >= 0 && f.present >= 0; }

// The first discrete GPU that can draw and present, else the first GPU that can; null when none.
VkPhysicalDevice ChoosePhysicalDevice(const Mems<VkPhysicalDevice> &gpus, QueueFamilies &families)
{
   // Pass 0 skips everything but discrete GPUs and pass 1 takes any type. Within a pass the order
   // of the list decides.
   for(Int pass = 0; pass < 2; pass++)
      for(Int i = 0; i < gpus.elms(); i++)
      {
         VkPhysicalDeviceProperties2 p = VkInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
         VkDeviceQueries.properties(gpus[i], &p);
         if(pass == 0 && p.properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) continue;
         // Overwritten for each candidate, so on success it belongs to the returned GPU. After a
         // null result it holds leftovers of the last GPU tried and must not be used.
         families = FamiliesOf(gpus[i]);
         if(Usable(families)) return gpus[i];
      }
   return VK_NULL_HANDLE;
}

void ReadFacts(VkPhysicalDevice gpu, DeviceFacts &f)
{
   // The extension list has to come first, because has() decides below which structures may be
   // linked into the queries.
   VkEnumerate(f.extensions, [gpu](UInt *count, VkExtensionProperties *out) { return VkDeviceQueries.extensions(gpu, nullptr, count, out); });
   f.props.pNext = &f.props12;
   // Extension structures are chained only when the extension is listed, as the Vulkan rules for
   // pNext chains ask. LogIdentity makes the same test before it reads pci.
   if(f.has(VK_EXT_PCI_BUS_INFO_EXTENSION_NAME)) f.props12.pNext = &f.pci;
   VkDeviceQueries.properties(gpu, &f.props);
   f.features.pNext = &f.features12;
   f.features12.pNext = &f.features13;
   // tail points at the pNext field to be filled next, so either optional structure can be left
   // out without breaking the chain. With both present it runs features13, fault, shadingRate;
   // with only the second, features13 links straight to shadingRate.
   void **tail = &f.features13.pNext;
   if(f.has(VK_EXT_DEVICE_FAULT_EXTENSION_NAME)) { *tail = &f.fault; tail = &f.fault.pNext; }
   if(f.has(VK_KHR_FRAGMENT_SHADING_RATE_EXTENSION_NAME)) *tail = &f.shadingRate;
   VkDeviceQueries.features(gpu, &f.features);
}

void LogIdentity(const DeviceFacts &f)
{
   const VkPhysicalDeviceProperties &p = f.props.properties;
   char vendor[16];
   // The fields are unpacked as a Vulkan version number: 10 bits of major, 10 of minor, 12 of
   // patch. 4206592 is (1 << 22) + (3 << 12), which reads as 1.3.0. Drivers may pack driverVersion
   // in their own way, so the raw number in the gpu_identity line is the dependable one.
   std::snprintf(vendor, sizeof(vendor), "%X", p.vendorID);
   Log(std::string("TG_CAPS gpu=") + p.deviceName + " vendor=0x" + vendor + " driver=" + std::to_string(p.driverVersion >> 22) + "." +
       std::to_string((p.driverVersion >> 12) & 0x3FF) + "." + std::to_string(p.driverVersion & 0xFFF) + " api=" +
       std::to_string(p.apiVersion >> 22) + "." + std::to_string((p.apiVersion >> 12) & 0x3FF));
   Log("TG_CAPS ext_dynamic_rendering=" + Flag(f.has(VK_KHR_DYNAMIC_RENDERING_EXTENSION_NAME)) + " ext_sync2=" + Flag(f.has(VK_KHR_SYNCHRONIZATION_2_EXTENSION_NAME)) +
       " ext_descriptor_indexing=" + Flag(f.has(VK_EXT_DESCRIPTOR_INDEXING_EXTENSION_NAME)) + " ext_buffer_device_address=" +
       Flag(f.has(VK_KHR_BUFFER_DEVICE_ADDRESS_EXTENSION_NAME)) + " ext_fragment_shading_rate=" + Flag(f.has(VK_KHR_FRAGMENT_SHADING_RATE_EXTENSION_NAME)));
   VkFormatProperties rgb8{};
   VkDeviceQueries.formatProperties(VkPhysicalDeviceHandle, VK_FORMAT_R8G8B8_SRGB, &rgb8);
   Log("TG_CAPS fmt_bc7=" + Flag(VkFormatHasFeatures(VK_FORMAT_BC7_SRGB_BLOCK, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)) +
       " fmt_etc2=" + Flag(VkFormatHasFeatures(VK_FORMAT_ETC2_R8G8B8A8_SRGB_BLOCK, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)) +
       " fmt_astc=" + Flag(VkFormatHasFeatures(VK_FORMAT_ASTC_4x4_SRGB_BLOCK, VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT)) +
       " fmt_rgb8_attach=" + Flag(rgb8.optimalTilingFeatures & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) +
       " fmt_rgb8_blend=" + Flag(rgb8.optimalTilingFeatures & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT));
   Log("TG_CAPS gpu_identity vendor-id=" + std::to_string(p.vendorID) + " device-id=" + std::to_string(p.deviceID) +
       " driver-version=" + std::to_string(p.driverVersion) + " api-version=" + std::to_string(p.apiVersion));
   if(!f.has(VK_EXT_PCI_BUS_INFO_EXTENSION_NAME)) { Log("TG_CAPS gpu_pci_bdf=none"); return; }
   char bdf[32];
   // Hexadecimal domain:bus:device.function, so bus 1, device 0, function 0 in domain 0 gives
   // 0000:01:00.0.
   std::snprintf(bdf, sizeof(bdf), "%04x:%02x:%02x.%01x", f.pci.pciDomain, f.pci.pciBus, f.pci.pciDevice, f.pci.pciFunction);
   Log(std::string("TG_CAPS gpu_pci_bdf=") + bdf);
}

void RequireVersion(const VkPhysicalDeviceProperties &p)
{
   // Major and minor are folded into one number for the comparison: 1.2 becomes 102 and is
   // refused, 1.3 becomes 103 and passes. A device that is too old ends the program even when
   // running without a GPU is allowed.
   const UInt major = p.apiVersion >> 22, minor = (p.apiVersion >> 12) & 0x3FF;
   if(major * 100 + minor < 103)
      Fatal(std::string("Vulkan 1.3 is required, but device \"") + p.deviceName + "\" reports " + std::to_string(major) + "." + std::to_string(minor) + ".");
}

// Gives the size in bytes of the biggest single device-local heap, not the sum. With local heaps
// of 8 GB and 256 MB beside a 16 GB non-local one, the result is 8 GB; with no local heap it is 0.
Long LargestDeviceHeap(VkPhysicalDevice gpu)
{
   VkPhysicalDeviceMemoryProperties m{};
   VkDeviceQueries.memoryProperties(gpu, &m);
   Long largest = 0;
   for(UInt i = 0; i < m.memoryHeapCount; i++)
      if(m.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) largest = std::max(largest, Long(m.memoryHeaps[i].size));
   return largest;
}

OptionalExtensions NoteExtensions(const DeviceFacts &f)
{
   // Records only that a name is listed. Whether the feature behind it can be used is settled
   // later in DecideOptional and Decide12.
   OptionalExtensions o;
   o.rtPipeline = f.has(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME);
   o.accel = f.has(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
   o.hostOps = f.has(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
   o.rayQuery = f.has(VK_KHR_RAY_QUERY_EXTENSION_NAME);
   o.mesh = f.has(VK_EXT_MESH_SHADER_EXTENSION_NAME);
   o.shadingRate = f.has(VK_KHR_FRAGMENT_SHADING_RATE_EXTENSION_NAME);
   o.fault = f.has(VK_EXT_DEVICE_FAULT_EXTENSION_NAME);
   o.budget = f.has(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
   o.calibratedKhr = f.has("VK_KHR_calibrated_timestamps");
   o.calibratedExt = f.has(VK_EXT_CALIBRATED_TIMESTAMPS_EXTENSION_NAME);
   return o;
}

// Core features: the logged ones first, then the silent ones.
VkPhysicalDeviceFeatures EnabledCore(const VkPhysicalDeviceFeatures &has)
{
   // Starts with everything off, so a feature not named in this function stays disabled unless
   // Decide12 adds it to the plan afterwards, as it does for geometryShader and shaderInt64.
   VkPhysicalDeviceFeatures on{};
   // A pointer to member lets one loop read the flag from has and write the same flag in on. To
   // enable another logged feature, add one row to the table.
   struct Named { CChar8 *name; VkBool32 VkPhysicalDeviceFeatures::*member; };
   static const Named logged[] = {
      {"samplerAnisotropy", &VkPhysicalDeviceFeatures::samplerAnisotropy}, {"fillModeNonSolid", &VkPhysicalDeviceFeatures::fillModeNonSolid},
      {"depthClamp", &VkPhysicalDeviceFeatures::depthClamp}, {"depthBiasClamp", &VkPhysicalDeviceFeatures::depthBiasClamp},
      {"independentBlend", &VkPhysicalDeviceFeatures::independentBlend}, {"multiDrawIndirect", &VkPhysicalDeviceFeatures::multiDrawIndirect},
      {"shaderImageGatherExtended", &VkPhysicalDeviceFeatures::shaderImageGatherExtended}, {"shaderClipDistance", &VkPhysicalDeviceFeatures::shaderClipDistance},
      {"robustBufferAccess", &VkPhysicalDeviceFeatures::robustBufferAccess},
   };
   for(const Named &n : logged)
   {
      if(has.*n.member) on.*n.member = VK_TRUE;
      else Log(std::string("Vulkan: core feature '") + n.name + "' NOT supported by this device - disabled");
   }
   on.drawIndirectFirstInstance = has.drawIndirectFirstInstance;
   on.tessellationShader = has.tessellationShader;
   VkDeviceCaps.shaderClipDistance = has.shaderClipDistance;
   return on;
}

// The shading-rate rates: a count call and a fill call, again while the list grows under us, at most 4 tries.
void ReadShadingRates(VkPhysicalDevice gpu, Mems<VkPhysicalDeviceFragmentShadingRateKHR> &rates)
{
   for(Int attempt = 0; attempt < 4; attempt++)
   {
      // The count is asked for again on every attempt, since VK_INCOMPLETE means the earlier one
      // was too small. Any other failure, or a fourth incomplete answer, leaves the list empty.
      UInt count = 0;
      if(VkDeviceQueries.shadingRates(gpu, &count, nullptr) != VK_SUCCESS) break;
      rates.setNumDiscard(Int(count));
      // Vulkan requires sType to be set in each output element before the fill call.
      for(Int i = 0; i < rates.elms(); i++) rates[i] = VkInfo<VkPhysicalDeviceFragmentShadingRateKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_KHR);
      // With no rates there is nothing to fill, so the second call is skipped and an empty list is
      // returned as a success.
      const VkResult r = count ? VkDeviceQueries.shadingRates(gpu, &count, rates.data()) : VK_SUCCESS;
      if(r == VK_INCOMPLETE) continue;
      if(r != VK_SUCCESS) break;
      // The fill call writes back how many entries it stored. If room was made for 7 and 5 came
      // back, the last two are cut off.
      rates.setNum(Int(count));
      return;
   }
   rates.del();
}

// The results that rendering depends on are also copied into VkDeviceCaps; the r8 fields and the
// rates text travel on only to LogDecisions. The defaults are what gets logged when the extension
// is absent.
struct ShadingRateDecision { Bool pipeline = false, attachment = false, rate2x2 = false, r8Attachment = false, r8Storage = false, r8Combined = false; std::string rates = "none"; };

ShadingRateDecision DecideShadingRate(VkPhysicalDevice gpu, const DeviceFacts &f)
{
   ShadingRateDecision d;
   // Must be read before the texel choice below, because VkFsrTexelSizeValid takes its limits from
   // this global.
   ShadingRateProps = VkInfo<VkPhysicalDeviceFragmentShadingRatePropertiesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_PROPERTIES_KHR);
   VkPhysicalDeviceProperties2 props = VkInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &ShadingRateProps);
   VkDeviceQueries.properties(gpu, &props);
   Mems<VkPhysicalDeviceFragmentShadingRateKHR> rates;
   ReadShadingRates(gpu, rates);
   for(Int i = 0; i < rates.elms(); i++)
   {
      const VkPhysicalDeviceFragmentShadingRateKHR &r = rates[i];
      // sampleCounts is a bit mask, and bit 1 stands for one sample per pixel. A 2x2 rate offered
      // only with multisampling does not count.
      if(r.fragmentSize.width == 2 && r.fragmentSize.height == 2 && (r.sampleCounts & 1)) d.rate2x2 = true;
      // Builds text such as 4x4@samples=1,2x2@samples=7, where the number after samples is the
      // mask, not a sample count.
      d.rates = (i ? d.rates + "," : std::string()) + Extent(r.fragmentSize) + "@samples=" + std::to_string(r.sampleCounts);
   }
   VkFormatProperties r8{};
   VkDeviceQueries.formatProperties(gpu, VK_FORMAT_R8_UINT, &r8);
   d.r8Attachment = r8.optimalTilingFeatures & VK_FORMAT_FEATURE_FRAGMENT_SHADING_RATE_ATTACHMENT_BIT_KHR;
   d.r8Storage = r8.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
   VkImageFormatProperties image{};
   // Having both format features separately does not promise that one image may be created with
   // both usages, so the combination is asked for explicitly, with a single sample.
   d.r8Combined = VkDeviceQueries.imageFormatProperties(gpu, VK_FORMAT_R8_UINT, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
                     VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_FRAGMENT_SHADING_RATE_ATTACHMENT_BIT_KHR, 0, &image) == VK_SUCCESS &&
                  (image.sampleCounts & VK_SAMPLE_COUNT_1_BIT);
   d.pipeline = f.shadingRate.pipelineFragmentShadingRate && d.rate2x2;
   const VkExtent2D lo = ShadingRateProps.minFragmentShadingRateAttachmentTexelSize, hi = ShadingRateProps.maxFragmentShadingRateAttachmentTexelSize;
   // Prefers the smallest texel, which gives the finest control, and falls back to the largest.
   // The fallback has not been checked at this point, which is why the attachment decision
   // validates the chosen size again.
   const VkExtent2D texel = VkFsrTexelSizeValid(lo.width, lo.height) ? lo : hi;
   d.attachment = f.shadingRate.attachmentFragmentShadingRate && d.r8Attachment && d.r8Storage && d.r8Combined && d.rate2x2 &&
                  VkFsrTexelSizeValid(texel.width, texel.height);
   VkDeviceCaps.shadingRatePipeline = d.pipeline;
   VkDeviceCaps.shadingRateAttachment = d.attachment;
   VkDeviceCaps.shadingRate2x2 = d.rate2x2;
   // Stays 0x0 unless attachments are usable, so the size never suggests support that the flag
   // denies.
   VkDeviceCaps.shadingRateTexel = d.attachment ? texel : VkExtent2D{};
   return d;
}

// What the logical device is created with; the feature structures chain into each other.
struct DevicePlan {
   // Assemble links these structures by address, so a plan must stay where it is from Assemble
   // until CreateLogical has returned.
   VkPhysicalDeviceFeatures         core{};
   VkPhysicalDeviceVulkan12Features f12 = VkInfo<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
   VkPhysicalDeviceVulkan13Features f13 = VkInfo<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
   VkPhysicalDeviceAccelerationStructureFeaturesKHR accel = VkInfo<VkPhysicalDeviceAccelerationStructureFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ACCELERATION_STRUCTURE_FEATURES_KHR);
   VkPhysicalDeviceRayTracingPipelineFeaturesKHR    rtPipeline = VkInfo<VkPhysicalDeviceRayTracingPipelineFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_TRACING_PIPELINE_FEATURES_KHR);
   VkPhysicalDeviceRayQueryFeaturesKHR              rayQuery = VkInfo<VkPhysicalDeviceRayQueryFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_RAY_QUERY_FEATURES_KHR);
   VkPhysicalDeviceMeshShaderFeaturesEXT            mesh = VkInfo<VkPhysicalDeviceMeshShaderFeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MESH_SHADER_FEATURES_EXT);
   VkPhysicalDeviceFragmentShadingRateFeaturesKHR   shadingRate = VkInfo<VkPhysicalDeviceFragmentShadingRateFeaturesKHR>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FRAGMENT_SHADING_RATE_FEATURES_KHR);
   VkPhysicalDeviceFaultFeaturesEXT                 fault = VkInfo<VkPhysicalDeviceFaultFeaturesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FAULT_FEATURES_EXT);
   Mems<CChar8 *> extensions;
   // Stores the pointer, not the text, so a name must outlive device creation. String literals do.
   void add(CChar8 *name) { extensions.New() = name; }
};

void Decide13(const DeviceFacts &f, DevicePlan &plan)
{
   // These two features are hard requirements: without either, the program ends here. The
   // remaining 1.3 features are switched on only if reported, because requesting an unsupported
   // feature makes device creation fail.
   if(!f.features13.dynamicRendering) Fatal("Vulkan: device lacks 'dynamicRendering' (VK1.3 core) - required by this renderer.");
   if(!f.features13.synchronization2) Fatal("Vulkan: device lacks 'synchronization2' (VK1.3 core) - required by this renderer.");
   plan.f13.dynamicRendering = plan.f13.synchronization2 = VK_TRUE;
   plan.f13.maintenance4 = f.features13.maintenance4;
   if(!f.features13.maintenance4) Log("Vulkan: WARNING - device reports no 'maintenance4' (core in 1.3); shaders using LocalSizeId are invalid usage on it.");
   plan.f13.shaderDemoteToHelperInvocation = f.features13.shaderDemoteToHelperInvocation;
}

void Decide12(const DeviceFacts &f, DevicePlan &plan)
{
   // Runs after DecideOptional, because it may withdraw ray tracing flags set there, and after
   // EnabledCore, whose result replaces the whole of plan.core and would wipe the bits added here.
   const VkPhysicalDeviceVulkan12Features &has = f.features12;
   VkPhysicalDeviceVulkan12Features &on = plan.f12;
   plan.core.geometryShader = f.features.features.geometryShader;
   if(!plan.core.geometryShader) Log("Vulkan: core feature 'geometryShader' NOT supported — global meshlet GPU Scene disabled");
   on.shaderOutputLayer = has.shaderOutputLayer;
   if(!has.shaderOutputLayer) Log("Vulkan: shaderOutputLayer unsupported — global meshlet GPU Scene keeps the established per-group path");
   on.bufferDeviceAddress = has.bufferDeviceAddress;
   // Vulkan's acceleration structures are built from buffer device addresses, so without them both
   // ray tracing levels are dropped, even if the extensions are listed.
   if(!has.bufferDeviceAddress) VkDeviceCaps.rayTracingPipeline = VkDeviceCaps.rayTracing = false;
   if(has.bufferDeviceAddress && f.features.features.shaderInt64) plan.core.shaderInt64 = VK_TRUE;
   // The capability asks for more than the enabled feature: a device with buffer addresses but no
   // 64-bit shader integers gets the feature switched on while the flag stays false.
   VkDeviceCaps.bufferDeviceAddress = has.bufferDeviceAddress && f.features.features.shaderInt64;
   on.descriptorIndexing = has.descriptorIndexing;
   if(!has.descriptorIndexing) Log("Vulkan: 'descriptorIndexing' NOT supported by this device - disabled");
   on.timelineSemaphore = has.timelineSemaphore;
   VkDeviceCaps.timelineSemaphore = has.timelineSemaphore;
   if(!has.timelineSemaphore) Log("Vulkan: 'timelineSemaphore' NOT supported by this device - disabled");
   on.samplerFilterMinmax = has.samplerFilterMinmax;
   VkDeviceCaps.samplerMinMax = has.samplerFilterMinmax;
   if(!has.samplerFilterMinmax) Log("Vulkan: samplerFilterMinmax unsupported — SamplerMinimum/Maximum reduction unavailable on this device");
   // Only the ray query level needs non-uniform indexing of sampled images. If that is missing,
   // rayTracingPipeline keeps its value.
   if(VkDeviceCaps.rayTracing)
   {
      if(has.shaderSampledImageArrayNonUniformIndexing) on.shaderSampledImageArrayNonUniformIndexing = VK_TRUE;
      else VkDeviceCaps.rayTracing = false;
   }
   on.shaderBufferInt64Atomics = has.shaderBufferInt64Atomics;
   VkDeviceCaps.shaderInt64Atomics = has.shaderBufferInt64Atomics;
   // This step switches on all four or none of them. The ray tracing step above and the bindless
   // step below may still set some of the same bits.
   if(has.runtimeDescriptorArray && has.shaderStorageBufferArrayNonUniformIndexing && has.shaderSampledImageArrayNonUniformIndexing && has.descriptorBindingPartiallyBound)
      on.runtimeDescriptorArray = on.shaderStorageBufferArrayNonUniformIndexing = on.shaderSampledImageArrayNonUniformIndexing = on.descriptorBindingPartiallyBound = VK_TRUE;
   // Reset first, so bindless is off with a table size of 0 whenever one of the six features below
   // is missing.
   VkBindlessEnabled = false;
   VkBindlessTableSize = 0;
   if(has.runtimeDescriptorArray && has.shaderSampledImageArrayNonUniformIndexing && has.descriptorBindingSampledImageUpdateAfterBind &&
      has.descriptorBindingPartiallyBound && has.descriptorBindingUpdateUnusedWhilePending && has.descriptorBindingVariableDescriptorCount)
   {
      on.runtimeDescriptorArray = on.shaderSampledImageArrayNonUniformIndexing = on.descriptorBindingSampledImageUpdateAfterBind =
         on.descriptorBindingPartiallyBound = on.descriptorBindingUpdateUnusedWhilePending = on.descriptorBindingVariableDescriptorCount = VK_TRUE;
      // The table takes the lower of the two device limits, capped at 65536. Limits of 1000000 and
      // 500000 give 65536, while a limit of 1000 falls below the minimum of 1024 and turns
      // bindless off, though the features stay enabled.
      const UInt size = std::min({f.props12.maxDescriptorSetUpdateAfterBindSampledImages, f.props12.maxPerStageDescriptorUpdateAfterBindSampledImages, 65536u});
      VkBindlessEnabled = size >= 1024;
      VkBindlessTableSize = VkBindlessEnabled ? size : 0;
   }
   on.drawIndirectCount = has.drawIndirectCount;
}

void DecideOptional(VkPhysicalDevice gpu, const DeviceFacts &f, const OptionalExtensions &o, ShadingRateDecision &rate)
{
   VkDeviceCaps.deviceFault = o.fault && f.fault.deviceFault;
   VkDeviceCaps.deviceFaultVendorBinary = VkDeviceCaps.deviceFault && f.fault.deviceFaultVendorBinary;
   // The ray tracing pipeline needs all three extensions together. The fuller rayTracing level
   // adds ray queries and 64-bit shader integers, so it is never set without rayTracingPipeline at
   // this point.
   VkDeviceCaps.rayTracingPipeline = o.rtPipeline && o.accel && o.hostOps;
   VkDeviceCaps.rayTracing = VkDeviceCaps.rayTracingPipeline && o.rayQuery && f.features.features.shaderInt64;
   VkDeviceCaps.meshShader = o.mesh;
   VkDeviceCaps.memoryBudget = o.budget;
   VkDeviceCaps.calibratedTimestampsKhr = o.calibratedKhr;
   // The KHR variant wins when both are listed, so at most one of the two flags is set and only
   // one of the extensions is requested.
   VkDeviceCaps.calibratedTimestampsExt = o.calibratedExt && !o.calibratedKhr;
   // The entry point is tested as well as the extension, since ReadShadingRates calls it. If
   // either is missing, rate keeps its defaults.
   if(o.shadingRate && VkDeviceQueries.shadingRates) rate = DecideShadingRate(gpu, f);
}

// The feature chain and the extension list, the optional parts only when asked for.
void Assemble(DevicePlan &plan, Bool optional)
{
   plan.f13.pNext = &plan.f12;
   // This function can run twice on the same plan. Cutting the chain and emptying the list here
   // keeps the optional structures and names of a failed attempt out of the second one.
   plan.f12.pNext = nullptr;
   plan.extensions.del();
   plan.add(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
   if(!optional) return;
   void **tail = &plan.f12.pNext;
   // Appends a structure and moves tail to its pNext. Chain each structure once per call, or the
   // list would loop. With ray tracing pipeline and device fault alone the order is f13, f12,
   // accel, rtPipeline, fault.
   const auto chain = [&tail](auto &feature) { *tail = &feature; tail = &feature.pNext; };
   // Each feature structure goes in together with its extension name, and both depend on the final
   // capability flags. Any change to those flags therefore has to happen before Assemble runs.
   if(VkDeviceCaps.rayTracingPipeline)
   {
      plan.accel.accelerationStructure = plan.rtPipeline.rayTracingPipeline = VK_TRUE;
      chain(plan.accel);
      chain(plan.rtPipeline);
      plan.add(VK_KHR_RAY_TRACING_PIPELINE_EXTENSION_NAME);
      plan.add(VK_KHR_ACCELERATION_STRUCTURE_EXTENSION_NAME);
      plan.add(VK_KHR_DEFERRED_HOST_OPERATIONS_EXTENSION_NAME);
      if(VkDeviceCaps.rayTracing) { plan.rayQuery.rayQuery = VK_TRUE; chain(plan.rayQuery); plan.add(VK_KHR_RAY_QUERY_EXTENSION_NAME); }
   }
   if(VkDeviceCaps.meshShader) { plan.mesh.taskShader = plan.mesh.meshShader = VK_TRUE; chain(plan.mesh); plan.add(VK_EXT_MESH_SHADER_EXTENSION_NAME); }
   if(VkDeviceCaps.shadingRatePipeline || VkDeviceCaps.shadingRateAttachment)
   {
      // Only the supported halves are requested, so a device with the pipeline rate but no usable
      // attachment still gets the former.
      plan.shadingRate.pipelineFragmentShadingRate = VkDeviceCaps.shadingRatePipeline;
      plan.shadingRate.attachmentFragmentShadingRate = VkDeviceCaps.shadingRateAttachment;
      chain(plan.shadingRate);
      plan.add(VK_KHR_FRAGMENT_SHADING_RATE_EXTENSION_NAME);
   }
   if(VkDeviceCaps.memoryBudget) plan.add(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
   if(VkDeviceCaps.deviceFault)
   {
      plan.fault.deviceFault = VK_TRUE;
      plan.fault.deviceFaultVendorBinary = VkDeviceCaps.deviceFaultVendorBinary;
      chain(plan.fault);
      plan.add(VK_EXT_DEVICE_FAULT_EXTENSION_NAME);
   }
   if(VkDeviceCaps.calibratedTimestampsKhr) plan.add("VK_KHR_calibrated_timestamps");
   else if(VkDeviceCaps.calibratedTimestampsExt) plan.add(VK_EXT_CALIBRATED_TIMESTAMPS_EXTENSION_NAME);
}

// Clears just the flags whose extensions the baseline attempt leaves out. Flags such as
// timelineSemaphore and samplerMinMax stay, because f12 still requests those features on the
// retry.
void ClearOptionalCaps()
{
   VkDeviceCaps.rayTracingPipeline = VkDeviceCaps.rayTracing = VkDeviceCaps.meshShader = false;
   VkDeviceCaps.shadingRatePipeline = VkDeviceCaps.shadingRateAttachment = VkDeviceCaps.shadingRate2x2 = false;
   VkDeviceCaps.shadingRateTexel = {};
   VkDeviceCaps.deviceFault = VkDeviceCaps.deviceFaultVendorBinary = VkDeviceCaps.memoryBudget = false;
   VkDeviceCaps.calibratedTimestampsKhr = VkDeviceCaps.calibratedTimestampsExt = false;
}

VkResult CreateLogical(VkPhysicalDevice gpu, const QueueFamilies &q, DevicePlan &plan)
{
   const Flt priority = 1;
   // Room for three entries is enough, as graphics, present and compute are each requested at most
   // once.
   VkDeviceQueueCreateInfo queues[3];
   UInt count = 0;
   const auto request = [&](Int family) { queues[count++] = {VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO, nullptr, 0, UInt(family), 1, &priority}; };
   // Vulkan does not allow the same family in two queue requests, so repeats are skipped. Graphics
   // 0, present 0, compute 2 yields two entries; a compute family shared with present adds none.
   request(q.graphics);
   if(q.present != q.graphics) request(q.present);
   if(q.compute >= 0 && q.compute != q.graphics && q.compute != q.present) request(q.compute);
   VkDeviceCreateInfo info = VkInfo<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
   // The core features go in through pEnabledFeatures, which Vulkan permits only while the pNext
   // chain holds no VkPhysicalDeviceFeatures2. Do not chain one here as well.
   info.pNext = &plan.f13;
   info.queueCreateInfoCount = count;
   info.pQueueCreateInfos = queues;
   info.enabledExtensionCount = UInt(plan.extensions.elms());
   info.ppEnabledExtensionNames = plan.extensions.data();
   info.pEnabledFeatures = &plan.core;
   return VkDeviceQueries.createDevice(gpu, &info, nullptr, &VkLogicalDevice);
}

// Runs after creation has succeeded, so the capability flags show what was really enabled. After a
// baseline retry the r8 and rates fields may still show support, because they repeat what the
// device reported.
void LogDecisions(const ShadingRateDecision &rate)
{
   Log("TG_CAPS shader_buffer_int64_atomics=" + Flag(VkDeviceCaps.shaderInt64Atomics));
   Log("TG_CAPS shader_clip_distance=" + Flag(VkDeviceCaps.shaderClipDistance));
   Log(VkDeviceCaps.rayTracingPipeline ? std::string("Vulkan: ray tracing extensions ENABLED") + (VkDeviceCaps.rayTracing ? " (+ ray query)" : "")
                                       : std::string("Vulkan: ray tracing extensions NOT supported on this device"));
   Log(VkDeviceCaps.meshShader ? "Vulkan: mesh shader extension ENABLED" : "Vulkan: mesh shader extension NOT supported on this device");
   Log("TG_CAPS device_fault=" + Flag(VkDeviceCaps.deviceFault) + " device_fault_vendor_binary=" + Flag(VkDeviceCaps.deviceFaultVendorBinary));
   const VkPhysicalDeviceFragmentShadingRatePropertiesKHR &p = ShadingRateProps;
   Log("TG_CAPS fragment_shading_rate_pipeline=" + Flag(VkDeviceCaps.shadingRatePipeline) + " fragment_shading_rate_attachment=" + Flag(VkDeviceCaps.shadingRateAttachment) +
       " fragment_shading_rate_2x2=" + Flag(VkDeviceCaps.shadingRate2x2) + " fragment_shading_rate_texel=" + Extent(VkDeviceCaps.shadingRateTexel) +
       " fragment_shading_rate_texel_min=" + Extent(p.minFragmentShadingRateAttachmentTexelSize) + " fragment_shading_rate_texel_max=" +
       Extent(p.maxFragmentShadingRateAttachmentTexelSize) + " fragment_shading_rate_texel_max_aspect=" + std::to_string(p.maxFragmentShadingRateAttachmentTexelSizeAspectRatio) +
       " fragment_shading_rate_fragment_max=" + Extent(p.maxFragmentSize) + " fragment_shading_rate_r8uint_attachment=" + Flag(rate.r8Attachment) +
       " fragment_shading_rate_r8uint_storage=" + Flag(rate.r8Storage) + " fragment_shading_rate_r8uint_combined_usage=" + Flag(rate.r8Combined) +
       " fragment_shading_rate_rates=" + rate.rates);
   Log(VkDeviceCaps.memoryBudget ? "Vulkan: driver memory-budget reporting ENABLED" : "Vulkan: driver memory-budget reporting unavailable; using physical heap limits");
}

} // namespace

Bool VkNoDevice(const Str &text)
{
   // Without APP_ALLOW_NO_GPU a missing device ends the program. With it, the capabilities are
   // emptied so that no half-made decision survives, and the false result can be returned straight
   // to the caller. Handles and family indices set earlier are not touched.
   if(!(App.flags & APP_ALLOW_NO_GPU)) FatalExit(text);
   VkDeviceCaps = {};
   return false;
}

VkDeviceQueryCalls VkLoaderDeviceQueries()
{
   // The entries are matched to the members of VkDeviceQueryCalls by position, so the two orders
   // must be kept in step.
   return {vkEnumeratePhysicalDevices, vkGetPhysicalDeviceProperties2, vkGetPhysicalDeviceFeatures2, vkGetPhysicalDeviceQueueFamilyProperties,
           vkGetPhysicalDeviceSurfaceSupportKHR, vkEnumerateDeviceExtensionProperties, vkGetPhysicalDeviceFormatProperties,
           vkGetPhysicalDeviceImageFormatProperties, vkGetPhysicalDeviceMemoryProperties, vkGetPhysicalDeviceFragmentShadingRatesKHR, vkCreateDevice};
}

// Starts empty and has to be filled before VkChooseAndCreateDevice or VkFormatHasFeatures is
// called. Having the calls in a table also allows others to be put in their place.
VkDeviceQueryCalls VkDeviceQueries{};

Bool VkChooseAndCreateDevice()
{
   Mems<VkPhysicalDevice> gpus;
   VkEnumerate(gpus, [](UInt *count, VkPhysicalDevice *out) { return VkDeviceQueries.enumerate(VkInstanceHandle, count, out); });
   if(!gpus.elms()) return VkNoDevice("No Vulkan-capable GPU found.");
   QueueFamilies families;
   const VkPhysicalDevice gpu = ChoosePhysicalDevice(gpus, families);
   if(!gpu) return VkNoDevice("No suitable Vulkan queue families found.");
   // Has to precede LogIdentity, whose format checks read this global.
   VkPhysicalDeviceHandle = gpu;
   DeviceFacts facts;
   ReadFacts(gpu, facts);
   D._deviceName = facts.props.properties.deviceName;
   LogIdentity(facts);
   // Checked after LogIdentity, so the log already names the GPU if the version ends the program.
   RequireVersion(facts.props.properties);
   D.deviceMemory = LargestDeviceHeap(gpu);
   VkGraphicsFamily = families.graphics;
   VkPresentFamily = families.present;
   VkComputeFamily = families.compute;
   if(families.compute >= 0) Log("Vulkan dedicated compute queue family: " + std::to_string(families.compute));
   else Log("Vulkan: no dedicated compute family — async compute users will share the graphics family");

   DevicePlan plan;
   plan.core = EnabledCore(facts.features.features);
   ShadingRateDecision rate;
   // The order from here is fixed: DecideOptional sets the flags, Decide12 may withdraw some, and
   // Assemble turns what is left into the request.
   DecideOptional(gpu, facts, NoteExtensions(facts), rate);
   Decide13(facts, plan);
   Decide12(facts, plan);
   Assemble(plan, true);
   VkResult r = CreateLogical(gpu, families, plan);
   // More than one name means something beyond the swapchain extension was requested. With just
   // that one, a second attempt would ask for the same thing again, so it is skipped.
   if(r != VK_SUCCESS && plan.extensions.elms() > 1)
   {
      Log("Vulkan: device creation with optional extensions failed — retrying with the required baseline only");
      // The flags must drop along with the extensions, or later code would believe in features the
      // baseline device was not created with.
      ClearOptionalCaps();
      Assemble(plan, false);
      r = CreateLogical(gpu, families, plan);
   }
   if(r != VK_SUCCESS)
   {
      // Makes sure that a failed attempt leaves a null handle, whatever the create call did with
      // its output.
      VkLogicalDevice = VK_NULL_HANDLE;
      return VkNoDevice("Failed to create Vulkan logical device.");
   }
   LogDecisions(rate);
   return true;
}

} // namespace TG
