#pragma once
// The process-wide Vulkan device record: what Display::createDevice makes and Display::del
// destroys. A null VkLogicalDevice means there is no device; every user tests it first.
#include "Memory/Mems.h"
#include "Misc/Base.h"
#include "Misc/ThreadPool.h"

#include <volk.h>
#include <vk_mem_alloc.h>

namespace TG {

struct Str;

// Vulkan's two-call enumeration into out: the count, then the fill. False, and out empty, when a call fails.
template<typename T, typename Call> Bool VkEnumerate(Mems<T> &out, Call call)
{
   UInt count = 0;
   if(call(&count, static_cast<T *>(nullptr)) < VK_SUCCESS) { out.del(); return false; }
   out.setNumDiscard(Int(count));
   if(count && call(&count, out.data()) < VK_SUCCESS) { out.del(); return false; }
   out.setNum(Int(count));
   return true;
}

// A zeroed Vulkan record with its structure type and chain set.
template<typename T> T VkInfo(VkStructureType type, void *next = nullptr) { T info{}; info.sType = type; info.pNext = next; return info; }

struct VkDeviceCapsBytes {
   Bool rayTracingPipeline = false;        // the three ray-tracing extensions and buffer device address
   Bool rayTracing         = false;        // additionally ray query, shaderInt64 and non-uniform sampled-image indexing
   Bool meshShader         = false;
   Bool memoryBudget       = false;        // budgets come from the driver
   Bool calibratedTimestampsKhr = false, calibratedTimestampsExt = false;
   Bool deviceFault        = false, deviceFaultVendorBinary = false;
   Bool shaderInt64Atomics = false;
   Bool shaderClipDistance = false;
   Bool samplerMinMax      = false;
   Bool timelineSemaphore  = false;
   Bool bufferDeviceAddress= false;
   Bool swapchainColorSpace= false;        // the instance enabled VK_EXT_swapchain_colorspace
   Bool shadingRatePipeline= false, shadingRateAttachment = false, shadingRate2x2 = false;
   VkExtent2D shadingRateTexel{};          // 0 x 0 when the attachment rate is off
};
extern VkDeviceCapsBytes VkDeviceCaps;
extern Byte VkAsyncAsBuild;               // device setting: acceleration-structure builds recorded into the frame command buffer; 0 unless set

struct DrawContext {                       // one per drawing thread
   VkCommandPool   pool   = VK_NULL_HANDLE;
   VkCommandBuffer buffer = VK_NULL_HANDLE;
   Int             index  = 0;
};

constexpr Int VkCommandBuffersPerPool = 20;
constexpr Int VkFrameSlots            = 2;

extern VkInstance       VkInstanceHandle;
extern VkSurfaceKHR     VkSurfaceHandle;
extern VkPhysicalDevice VkPhysicalDeviceHandle;
extern VkDevice         VkLogicalDevice;
extern Int              VkGraphicsFamily, VkPresentFamily, VkComputeFamily; // compute: -1 until a dedicated one is found
extern VkQueue          VkGraphicsQueue, VkPresentQueue, VkComputeQueue;
extern VmaAllocator     VkAllocator;       // the device-memory allocator
extern VkCommandPool    VkFrameCommandPool, VkTransferCommandPool, VkComputeCommandPool;
extern VkCommandBuffer  VkFrameCommandBuffers[VkCommandBuffersPerPool], VkTransferCommandBuffers[VkCommandBuffersPerPool], VkComputeCommandBuffers[VkCommandBuffersPerPool];
extern VkFence          VkFrameFences[VkFrameSlots];
extern VkSemaphore      VkAcquireSemaphores[VkFrameSlots];
extern VkSemaphore      VkTimelineSemaphore; // null when it could not be made
extern ULong            VkTimelineValue;
extern VkPipelineCache  VkDriverPipelineCache;
extern VkDescriptorPool VkFrameDescriptorPools[VkFrameSlots];
extern Bool             VkBindlessEnabled;
extern UInt             VkBindlessTableSize;
extern VkDescriptorSetLayout VkBindlessLayout;
extern VkDescriptorPool VkBindlessPool;
extern VkDescriptorSet  VkBindlessSet;
extern DrawContext      DrawContexts[];
extern Int              DrawContextCount;
extern ThreadPool       DrawThreads;        // "TG.Draw #": ends frames while the submit worker runs

Bool VkHasDeviceExtension(const VkExtensionProperties *list, Int count, CChar8 *name); // without regard to case
Bool VkFormatHasFeatures (VkFormat format, VkFormatFeatureFlags features); // optimal tiling
Bool VkFsrTexelSizeValid (UInt width, UInt height); // against the device's shading-rate attachment limits

} // namespace TG

namespace TG {

// The physical-device queries and the device creation of the bring-up. The loader's entry points
// unless a test puts a fake GPU here.
struct VkDeviceQueryCalls {
   PFN_vkEnumeratePhysicalDevices                 enumerate;
   PFN_vkGetPhysicalDeviceProperties2             properties;
   PFN_vkGetPhysicalDeviceFeatures2               features;
   PFN_vkGetPhysicalDeviceQueueFamilyProperties   queueFamilies;
   PFN_vkGetPhysicalDeviceSurfaceSupportKHR       surfaceSupport;
   PFN_vkEnumerateDeviceExtensionProperties       extensions;
   PFN_vkGetPhysicalDeviceFormatProperties        formatProperties;
   PFN_vkGetPhysicalDeviceImageFormatProperties   imageFormatProperties;
   PFN_vkGetPhysicalDeviceMemoryProperties        memoryProperties;
   PFN_vkGetPhysicalDeviceFragmentShadingRatesKHR shadingRates; // null when the loader has none
   PFN_vkCreateDevice                             createDevice;
};
extern VkDeviceQueryCalls VkDeviceQueries;
VkDeviceQueryCalls VkLoaderDeviceQueries(); // the loaded instance's entry points

Bool VkChooseAndCreateDevice();
Bool VkNoDevice(const Str &text);          // a bring-up failure: false and no caps in the no-GPU mode, else the fatal text
void DestroyDeviceObjects();               // everything the device owns, then the device            // physical device, caps, families, features, logical device; false only for a missing GPU or families in the no-GPU mode

} // namespace TG
