/*
 * Builds the Vulkan objects the renderer shares and takes them down again. Display::createDevice
 * sets the order: instance and surface, logical device, queues, allocator, frame and descriptor
 * objects, swapchain, then the worker threads. The results live in the globals below, where a null
 * handle means not made, and DestroyDeviceObjects tests for that before it destroys an optional
 * object. Failures up to the logical device return early, failures of essential objects such as
 * the allocator end the process, and optional ones such as the timeline semaphore stay null.
 */
#include "Graphics/Display/Device.h"
#include "Graphics/Display/VulkanCompute.h"

#include "Application/Application.h"
#include "Application/Error.h"
#include "Application/Seams.h"
#include "Graphics/Display/DeviceSettings.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/DriverCache.h"
#include "Graphics/Display/AsyncCompute.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/SubmitWorker.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/Bindless.h"
#include "Graphics/Gpu/GpuResources.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Image/TexBudget.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Platform/Platform.h"
#include "Platform/Window.h"

#include <algorithm>

namespace TG {

VmaAllocator     VkAllocator = nullptr;
// DrawContexts[0] shares the frame pool, which is destroyed through that context; the other two
// pools are destroyed through these handles.
VkCommandPool    VkFrameCommandPool = VK_NULL_HANDLE, VkTransferCommandPool = VK_NULL_HANDLE, VkComputeCommandPool = VK_NULL_HANDLE;
VkCommandBuffer  VkFrameCommandBuffers[VkCommandBuffersPerPool], VkTransferCommandBuffers[VkCommandBuffersPerPool], VkComputeCommandBuffers[VkCommandBuffersPerPool];
VkFence          VkFrameFences[VkFrameSlots];
VkSemaphore      VkAcquireSemaphores[VkFrameSlots];
VkSemaphore      VkTimelineSemaphore = VK_NULL_HANDLE;
ULong            VkTimelineValue = 0;
VkPipelineCache  VkDriverPipelineCache = VK_NULL_HANDLE;
VkDescriptorPool VkFrameDescriptorPools[VkFrameSlots];
Bool             VkBindlessEnabled = false;
UInt             VkBindlessTableSize = 0;
VkDescriptorSetLayout VkBindlessLayout = VK_NULL_HANDLE;
VkDescriptorPool VkBindlessPool = VK_NULL_HANDLE;
VkDescriptorSet  VkBindlessSet = VK_NULL_HANDLE;
DrawContext      DrawContexts[64];
Int              DrawContextCount = 0;
ThreadPool       DrawThreads;

namespace {

// The text must end with an open bracket and its label, as the number and the closing characters
// are added here: a result of -3 ends the message with (result -3).
[[noreturn]] void ResultFatal(CChar8 *text, VkResult r) { FatalExit(Str(text) + Int(r) + ")."); }

// The drivers' thread made the display's instance beside the desktop's start: taken when it
// enabled every extension the window needs, else the display's own one, made while the thread's
// still holds the drivers.
Bool CreateInstance(void *getProc)
{
   UInt windowCount = 0;
   Platform::VulkanInstanceExtensions(App.window.handle, windowCount, nullptr);
   Mems<CChar8 *> window;
   window.setNum(Int(windowCount));
   // The first call got the number, this one gets the names. If it fails, the count drops to 0, so
   // the calls below are told to expect no names.
   if(windowCount && !Platform::VulkanInstanceExtensions(App.window.handle, windowCount, window.data())) windowCount = 0;
   Platform::VulkanInstanceMade made;
   if(!Platform::VulkanDriversTakeInstance(getProc, window.data(), windowCount, made))
   {
      if(!Platform::VulkanCreateDisplayInstance(getProc, window.data(), windowCount, false, made))
         return VkNoDevice(Str("Failed to create Vulkan instance. Result: ") + Int(made.result));
      Platform::VulkanDriversWarmEnd();   // the drivers are this instance's now
   }
   VkInstanceHandle = static_cast<VkInstance>(made.instance);
   // Asks what was enabled on this very instance, whichever of the two ways it was made.
   VkDeviceCaps.swapchainColorSpace = Platform::VulkanInstanceEnabled(made, VK_EXT_SWAPCHAIN_COLOR_SPACE_EXTENSION_NAME);
   volkLoadInstanceOnly(VkInstanceHandle);
   return true;
}

// Loader, instance and surface; false (no-GPU mode only) leaves whatever was made for del.
Bool CreateInstanceAndSurface()
{
   void *const getProc = Platform::VulkanGetInstanceProcAddr();
   if(!getProc) return VkNoDevice("Failed to initialize Vulkan loader (libvulkan.so.1 not found).");
   volkInitializeCustom(reinterpret_cast<PFN_vkGetInstanceProcAddr>(getProc));   // the loader that made the instance
   if(!CreateInstance(getProc)) return false;
   std::uint64_t surface = 0;
   if(!Platform::VulkanCreateSurface(App.window.handle, VkInstanceHandle, surface)) return VkNoDevice("Failed to create Vulkan surface.");
   VkSurfaceHandle = reinterpret_cast<VkSurfaceKHR>(surface);
   return true;
}

void GetQueues()
{
   // Must come first: it loads vkGetDeviceQueue and the other device functions straight from this
   // device, and the steps after it call them.
   volkLoadDevice(VkLogicalDevice);
   vkGetDeviceQueue(VkLogicalDevice, UInt(VkGraphicsFamily), 0, &VkGraphicsQueue);
   vkGetDeviceQueue(VkLogicalDevice, UInt(VkPresentFamily), 0, &VkPresentQueue);
   if(VkComputeFamily >= 0) vkGetDeviceQueue(VkLogicalDevice, UInt(VkComputeFamily), 0, &VkComputeQueue);
   else
   {
      // With no compute family the graphics queue stands in. Afterwards the family is no longer
      // negative, and equality with VkGraphicsFamily is the sign that there is no separate queue,
      // which CreateComputePool relies on.
      VkComputeFamily = VkGraphicsFamily;
      VkComputeQueue = VkGraphicsQueue;
   }
}

void CreateAllocator()
{
   // volk loads Vulkan at run time, so VMA gets these two lookup functions and finds the rest
   // through them. The struct has to live until vmaCreateAllocator returns, since it is passed by
   // pointer.
   const VmaVulkanFunctions functions{vkGetInstanceProcAddr, vkGetDeviceProcAddr};
   VmaAllocatorCreateInfo info{};
   // VMA must know beforehand that buffers may have their address taken, and Vulkan ray tracing
   // refers to its buffers by address.
   if(VkDeviceCaps.bufferDeviceAddress || VkDeviceCaps.rayTracingPipeline) info.flags |= VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT;
   if(VkDeviceCaps.memoryBudget) info.flags |= VMA_ALLOCATOR_CREATE_EXT_MEMORY_BUDGET_BIT;
   if(!VmaFreeEmpty(Platform::GetEnv("TG_VK_VMA_FREE_EMPTY"))) info.flags |= VMA_ALLOCATOR_CREATE_KEEP_EMPTY_BLOCK_BIT;
   info.physicalDevice = VkPhysicalDeviceHandle;
   info.device = VkLogicalDevice;
   info.preferredLargeHeapBlockSize = VmaBlockBytes(Platform::GetEnv("TG_VK_VMA_BLOCK_MB"));
   info.pVulkanFunctions = &functions;
   info.instance = VkInstanceHandle;
   info.vulkanApiVersion = VK_API_VERSION_1_3;
   const VkResult r = vmaCreateAllocator(&info, &VkAllocator);
   if(r != VK_SUCCESS) ResultFatal("Vulkan: failed to create the memory allocator (result ", r);
}

// All or nothing: returns a pool with the whole array filled, or null with no pool left to free.
// The array is taken by reference, so its length is checked at compile time.
VkCommandPool CommandPool(Int family, VkCommandBuffer (&buffers)[VkCommandBuffersPerPool])
{
   VkCommandPoolCreateInfo info = VkInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
   // Lets one command buffer be reset by itself; without the flag the whole pool would have to be
   // reset at once.
   info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
   info.queueFamilyIndex = UInt(family);
   VkCommandPool pool = VK_NULL_HANDLE;
   if(vkCreateCommandPool(VkLogicalDevice, &info, nullptr, &pool) != VK_SUCCESS) return VK_NULL_HANDLE;
   VkCommandBufferAllocateInfo alloc = VkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
   alloc.commandPool = pool;
   alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
   alloc.commandBufferCount = VkCommandBuffersPerPool;
   if(vkAllocateCommandBuffers(VkLogicalDevice, &alloc, buffers) == VK_SUCCESS) return pool;
   vkDestroyCommandPool(VkLogicalDevice, pool, nullptr);
   std::fill(std::begin(buffers), std::end(buffers), VkCommandBuffer(VK_NULL_HANDLE));
   return VK_NULL_HANDLE;
}

void CreateFrameObjects()
{
   VkFrameCommandPool = CommandPool(VkGraphicsFamily, VkFrameCommandBuffers);
   VkTransferCommandPool = CommandPool(VkGraphicsFamily, VkTransferCommandBuffers);
   DrawContexts[0] = {VkFrameCommandPool, VkFrameCommandBuffers[0], 0};
   DrawContextCount = 1;
   for(Int slot = VkFrameSlots - 1; slot >= 0; slot--)
   {
      const VkSemaphoreCreateInfo semaphore = VkInfo<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
      VkResult r = vkCreateSemaphore(VkLogicalDevice, &semaphore, nullptr, &VkAcquireSemaphores[slot]);
      if(r != VK_SUCCESS) ResultFatal("Vulkan: failed to create frame acquire semaphore (result ", r);
      VkFenceCreateInfo fence = VkInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
      // Created signalled, so the first wait on a slot that has had no submission returns at once
      // instead of hanging.
      fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
      r = vkCreateFence(VkLogicalDevice, &fence, nullptr, &VkFrameFences[slot]);
      if(r != VK_SUCCESS) ResultFatal("Vulkan: failed to create frame fence (result ", r);
   }
   // Reset ahead of the early return, so a count from an earlier device is not carried over even
   // when no semaphore is made.
   VkTimelineValue = 0;
   if(!VkDeviceCaps.timelineSemaphore) return; // a timeline semaphore without the feature would be invalid use
   VkSemaphoreTypeCreateInfo type = VkInfo<VkSemaphoreTypeCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO);
   type.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
   const VkSemaphoreCreateInfo timeline = VkInfo<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, &type);
   // A failure here is tolerated: the handle stays null and the process goes on, unlike for the
   // fences above.
   if(vkCreateSemaphore(VkLogicalDevice, &timeline, nullptr, &VkTimelineSemaphore) != VK_SUCCESS) VkTimelineSemaphore = VK_NULL_HANDLE;
}

Bool AsyncComputeAsked()
{
   CChar8 *const value = Platform::GetEnv("TG_VK_ASYNC_COMPUTE");
   return value && TextToInt(value) != 0;
}

void CreateComputePool()
{
   // Relies on GetQueues having replaced a missing compute family by the graphics one. A pool is
   // made just for a separate family and when the environment asks for it; otherwise the handle
   // stays null and teardown skips it.
   if(VkComputeFamily < 0 || VkComputeFamily == VkGraphicsFamily || !AsyncComputeAsked()) return;
   VkComputeCommandPool = CommandPool(VkComputeFamily, VkComputeCommandBuffers);
}

void CreateDescriptorPools()
{
   VkFrameDescriptorCacheClear();
   VkCreateFrameDescriptorPools();
   VkCreateDummyResources();
}

// Makes one descriptor set holding a single array of VkBindlessTableSize sampled images. Failure
// is not fatal: VkBindlessDestroy is called and the later steps, including the texture budget, are
// skipped.
void CreateBindless()
{
   if(!VkBindlessEnabled) return;
   // Partially bound lets table slots stay unwritten as long as no shader uses them; the two
   // update flags let slots be written after the set is bound and while pending work uses other
   // slots. The last flag leaves the array's actual size to the allocation.
   const VkDescriptorBindingFlags flags = VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_UPDATE_AFTER_BIND_BIT |
                                          VK_DESCRIPTOR_BINDING_UPDATE_UNUSED_WHILE_PENDING_BIT | VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
   VkDescriptorSetLayoutBindingFlagsCreateInfo bindingFlags = VkInfo<VkDescriptorSetLayoutBindingFlagsCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO);
   bindingFlags.bindingCount = 1;
   bindingFlags.pBindingFlags = &flags;
   const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VkBindlessTableSize, VK_SHADER_STAGE_ALL, nullptr};
   VkDescriptorSetLayoutCreateInfo layout = VkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO, &bindingFlags);
   // Update after bind has to be declared in three places, the binding, the layout and the pool,
   // or Vulkan's rules are broken.
   layout.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_UPDATE_AFTER_BIND_POOL_BIT;
   layout.bindingCount = 1;
   layout.pBindings = &binding;
   const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VkBindlessTableSize};
   VkDescriptorPoolCreateInfo pool = VkInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
   pool.flags = VK_DESCRIPTOR_POOL_CREATE_UPDATE_AFTER_BIND_BIT;
   pool.maxSets = 1;
   pool.poolSizeCount = 1;
   pool.pPoolSizes = &size;
   // Without this struct, a variable-sized binding would be allocated with a count of 0. The
   // number asked for equals the layout's upper limit.
   VkDescriptorSetVariableDescriptorCountAllocateInfo count = VkInfo<VkDescriptorSetVariableDescriptorCountAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO);
   count.descriptorSetCount = 1;
   count.pDescriptorCounts = &VkBindlessTableSize;
   if(vkCreateDescriptorSetLayout(VkLogicalDevice, &layout, nullptr, &VkBindlessLayout) != VK_SUCCESS ||
      vkCreateDescriptorPool(VkLogicalDevice, &pool, nullptr, &VkBindlessPool) != VK_SUCCESS)
   {
      VkBindlessDestroy();
      return;
   }
   VkDescriptorSetAllocateInfo alloc = VkInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO, &count);
   alloc.descriptorPool = VkBindlessPool;
   alloc.descriptorSetCount = 1;
   alloc.pSetLayouts = &VkBindlessLayout;
   if(vkAllocateDescriptorSets(VkLogicalDevice, &alloc, &VkBindlessSet) != VK_SUCCESS)
   {
      VkBindlessDestroy();
      return;
   }
   VkCreateDummyResources();
   VkBindlessCreated();
   TexBudgetInit();                        // the budget runs only beside a table: reset, then usage tracking on unless TG_TEX_BUDGET <= 0
   LogLine(Str("Vulkan bindless texture table: ") + VkBindlessTableSize + " slots (set 1)");
}

void NumberDrawContexts()
{
   for(Int i = 0; i < DrawContextCount; i++) DrawContexts[i].index = i;
}

} // namespace

// Later steps use what earlier ones made, and GpuLock is held from start to end. The two early
// returns leave before the queues, allocator and worker threads exist, so a normal return is no
// proof that there is a device.
void Display::createDevice()
{
   TraceStartStep("Display.createDevice");
   const ScopedSyncLock guard(GpuLock);
   CollectDisplayModes();
   // Cleared before the instance is made, because CreateInstance already records
   // swapchainColorSpace in it.
   VkDeviceCaps = {};
   if(!CreateInstanceAndSurface()) return;
   VkDeviceQueries = VkLoaderDeviceQueries();
   if(!VkChooseAndCreateDevice()) return;
   // Has to precede the new device's first checked call: if an earlier device was poisoned,
   // VkLeaveBreadcrumb refuses such calls until the flag is cleared.
   VkResetDeviceState();
   GetQueues();
   CreateAllocator();
   CreateFrameObjects();
   CreateComputePool();
   VkLoadDriverCache();
   VkPsoLoadProfiles();
   CreateDescriptorPools();
   CreateBindless();
   VkComputeReleaseOpenLists();
   if(InitLogging)
   {
      LogLine(Str("Device Name: ") + deviceName());
      LogLine(Str("Device Memory: ") + ULong(deviceMemory));
   }
   if(!fitToMonitor(true)) FatalExit("Valid display mode not found.");
   createSwapchain(width, height);
   DescribeBackBuffer();
   VkSubmitWorker.start();
   // Gives a context its array position as index. The same count sizes the thread pool below: one
   // context gives max(0, 1) = 1 worker, four give 3.
   NumberDrawContexts();
   // The frame end runs on this pool's worker while the submit worker runs; several threads may
   // run parallel loops on it at once, so loops are not serialised.
   DrawThreads.create(std::max(DrawContextCount - 1, 1), 3, "TG.Draw #");
   DrawThreads.serialiseLoops(false);
}

// The device's own objects, in the reverse of their creation; the device itself last.
void DestroyDeviceObjects()
{
   // Vulkan forbids destroying fences and semaphores that submitted work still uses, so the device
   // must be idle on entry. Clearing the handles leaves nothing stale for a later createDevice.
   for(Int slot = VkFrameSlots - 1; slot >= 0; slot--)
   {
      if(VkAcquireSemaphores[slot]) vkDestroySemaphore(VkLogicalDevice, VkAcquireSemaphores[slot], nullptr);
      if(VkFrameFences[slot]) vkDestroyFence(VkLogicalDevice, VkFrameFences[slot], nullptr);
      VkAcquireSemaphores[slot] = VK_NULL_HANDLE;
      VkFrameFences[slot] = VK_NULL_HANDLE;
   }
   if(VkTimelineSemaphore) vkDestroySemaphore(VkLogicalDevice, VkTimelineSemaphore, nullptr);
   if(VkComputeCommandPool) vkDestroyCommandPool(VkLogicalDevice, VkComputeCommandPool, nullptr);
   VkTimelineSemaphore = VK_NULL_HANDLE;
   VkComputeCommandPool = VK_NULL_HANDLE;
   VkAsyncComputeShutdown();
   VkFrameCommandPool = VK_NULL_HANDLE; // destroyed as draw context 0's pool
   if(VkTransferCommandPool) vkDestroyCommandPool(VkLogicalDevice, VkTransferCommandPool, nullptr);
   VkTransferCommandPool = VK_NULL_HANDLE;
   // Destroying a pool frees its command buffers, so these handles just need clearing.
   std::fill(std::begin(VkTransferCommandBuffers), std::end(VkTransferCommandBuffers), VkCommandBuffer(VK_NULL_HANDLE));
   std::fill(std::begin(VkComputeCommandBuffers), std::end(VkComputeCommandBuffers), VkCommandBuffer(VK_NULL_HANDLE));
   VkReleaseStagingBuffers();
   VkLogDescriptorPoolStats();
   VkLogSessionStats();
   VkDestroyDummyResources();
   VkBindlessDestroy();
   VkDestroyDescriptorObjects();
   // Called while the pipeline cache still exists, since its data can't be read once the next step
   // has destroyed it.
   VkSaveDriverCache();
   if(VkDriverPipelineCache) vkDestroyPipelineCache(VkLogicalDevice, VkDriverPipelineCache, nullptr);
   VkDriverPipelineCache = VK_NULL_HANDLE;
   // VMA expects its allocations to be freed before the allocator goes, so this has to stay ahead
   // of vmaDestroyAllocator.
   VkResourceTracker.forceDestroy();
   VkResourceTracker.reportLive();
   if(VkAllocator) vmaDestroyAllocator(VkAllocator);
   VkAllocator = nullptr;
   VkDeviceCaps.memoryBudget = false;
   // Counts down to 0, so the frame pool held by context 0 goes last.
   for(Int i = DrawContextCount - 1; i >= 0; i--)
      if(DrawContexts[i].pool) vkDestroyCommandPool(VkLogicalDevice, DrawContexts[i].pool, nullptr);
   std::fill(std::begin(VkFrameCommandBuffers), std::end(VkFrameCommandBuffers), VkCommandBuffer(VK_NULL_HANDLE));
   DrawContextCount = 0;
   vkDestroyDevice(VkLogicalDevice, nullptr);
   // VkCaptureDeviceFaultInfo and VkMemorySnapshot::capture test this handle, so a report written
   // after this point skips the fault query and the heap figures instead of using a destroyed
   // device.
   VkLogicalDevice = VK_NULL_HANDLE;
}

} // namespace TG
