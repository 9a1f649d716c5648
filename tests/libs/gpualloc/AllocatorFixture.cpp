/*
 * Puts a layer between the allocator under test and the Vulkan driver, so that tests can count its
 * calls and change what it learns about memory. An allocator from make finds its functions through
 * instanceProc and deviceProc, which return a wrapper for the names of interest and the driver's
 * own function for the rest. The wrappers note the call in VkWrap and pass it on to the pointers
 * that reset looked up. This state is shared by all allocators of a test, so SetUp resets it
 * first; a test that wants the fake table selects it after that and before make.
 */
#include "AllocatorFixture.h"

#include <cstring>

namespace {

// The driver's own functions, null until reset fills them. The wrappers must have Vulkan's plain
// function signatures and cannot carry state, so the pointers live here.
PFN_vkAllocateMemory               realAllocate;
PFN_vkFreeMemory                   realFree;
PFN_vkFlushMappedMemoryRanges      realFlush;
PFN_vkInvalidateMappedMemoryRanges realInvalidate;
PFN_vkCreateBuffer                 realCreateBuffer;
PFN_vkDestroyBuffer                realDestroyBuffer;
PFN_vkCreateImage                  realCreateImage;
PFN_vkDestroyImage                 realDestroyImage;
PFN_vkGetBufferMemoryRequirements2 realBufferRequirements;
PFN_vkGetImageMemoryRequirements2  realImageRequirements;
PFN_vkGetPhysicalDeviceMemoryProperties2 realMemoryProperties2;

// One bit per memory type in the table: 4 types give (1 << 4) - 1 = 15, binary 1111. The shift
// needs a count below 32.
uint32_t allFakeTypes() { return (1u << VkWrap::table.memoryTypeCount) - 1; }

VKAPI_ATTR VkResult VKAPI_CALL allocateMemory(VkDevice device, const VkMemoryAllocateInfo *info, const VkAllocationCallbacks *callbacks, VkDeviceMemory *memory)
{
   // Counted before the driver answers, so a refused attempt counts too.
   ++VkWrap::allocateCalls;
   VkMemoryAllocateInfo onLavapipe = *info;
   // An index into the fake table need not exist on the real device, so the memory comes from real
   // type 0 whichever fake type was chosen. The change is made in a copy because the caller's
   // structure is const.
   if(VkWrap::fakeTable) onLavapipe.memoryTypeIndex = 0;
   return realAllocate(device, &onLavapipe, callbacks, memory);
}

VKAPI_ATTR void VKAPI_CALL freeMemory(VkDevice device, VkDeviceMemory memory, const VkAllocationCallbacks *callbacks)
{
   ++VkWrap::freeCalls;
   realFree(device, memory, callbacks);
}

// Copies the ranges, as the caller's array need not outlive the call. The lock lets several
// threads flush or invalidate at once without damaging the vector.
void record(std::vector<VkMappedMemoryRange> &arrived, const uint32_t count, const VkMappedMemoryRange *ranges)
{
   std::lock_guard lock(VkWrap::rangesLock);
   arrived.insert(arrived.end(), ranges, ranges + count);
}

VKAPI_ATTR VkResult VKAPI_CALL flushRanges(VkDevice device, uint32_t count, const VkMappedMemoryRange *ranges)
{
   // Recorded before the driver is called, so the ranges are kept whatever it returns.
   record(VkWrap::flushed, count, ranges);
   return realFlush(device, count, ranges);
}

VKAPI_ATTR VkResult VKAPI_CALL invalidateRanges(VkDevice device, uint32_t count, const VkMappedMemoryRange *ranges)
{
   record(VkWrap::invalidated, count, ranges);
   return realInvalidate(device, count, ranges);
}

VKAPI_ATTR VkResult VKAPI_CALL createBuffer(VkDevice device, const VkBufferCreateInfo *info, const VkAllocationCallbacks *callbacks, VkBuffer *buffer)
{
   const VkResult result = realCreateBuffer(device, info, callbacks, buffer);
   // Only successes count, so created minus destroyed is the number of buffers still alive; tests
   // use this to find a handle left behind by a failed request.
   if(result == VK_SUCCESS) ++VkWrap::buffersCreated;
   return result;
}

VKAPI_ATTR void VKAPI_CALL destroyBuffer(VkDevice device, VkBuffer buffer, const VkAllocationCallbacks *callbacks)
{
   // Vulkan allows destroying a null handle as a no-op; counting it would upset that difference.
   if(buffer) ++VkWrap::buffersDestroyed;
   realDestroyBuffer(device, buffer, callbacks);
}

VKAPI_ATTR VkResult VKAPI_CALL createImage(VkDevice device, const VkImageCreateInfo *info, const VkAllocationCallbacks *callbacks, VkImage *image)
{
   const VkResult result = realCreateImage(device, info, callbacks, image);
   if(result == VK_SUCCESS) ++VkWrap::imagesCreated;
   return result;
}

VKAPI_ATTR void VKAPI_CALL destroyImage(VkDevice device, VkImage image, const VkAllocationCallbacks *callbacks)
{
   if(image) ++VkWrap::imagesDestroyed;
   realDestroyImage(device, image, callbacks);
}

VKAPI_ATTR void VKAPI_CALL bufferRequirements(VkDevice device, const VkBufferMemoryRequirementsInfo2 *info, VkMemoryRequirements2 *out)
{
   realBufferRequirements(device, info, out);
   // Size and alignment remain the driver's; only the permitted types are replaced, so that the
   // allocator may choose among all the fake ones. Images are treated the same way below.
   if(VkWrap::fakeTable) out->memoryRequirements.memoryTypeBits = allFakeTypes();
}

VKAPI_ATTR void VKAPI_CALL imageRequirements(VkDevice device, const VkImageMemoryRequirementsInfo2 *info, VkMemoryRequirements2 *out)
{
   realImageRequirements(device, info, out);
   if(VkWrap::fakeTable) out->memoryRequirements.memoryTypeBits = allFakeTypes();
}

// The table holds the real device's properties after reset, so this answer is right with or
// without the fake table.
VKAPI_ATTR void VKAPI_CALL memoryProperties(VkPhysicalDevice, VkPhysicalDeviceMemoryProperties *out) { *out = VkWrap::table; }

VKAPI_ATTR void VKAPI_CALL memoryProperties2(VkPhysicalDevice physicalDevice, VkPhysicalDeviceMemoryProperties2 *out)
{
   // The driver goes first because it fills the whole chain; the replacements would be overwritten
   // if they came before it.
   realMemoryProperties2(physicalDevice, out);
   out->memoryProperties = VkWrap::table;
   // The budget structure is optional and may stand anywhere in the pNext chain, so the chain is
   // searched by structure type. Without fakeBudget the driver's figures stay.
   for(auto *next = static_cast<VkBaseOutStructure *>(out->pNext); next; next = next->pNext)
      if(next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_MEMORY_BUDGET_PROPERTIES_EXT && VkWrap::fakeBudget)
      {
         auto *budget = reinterpret_cast<VkPhysicalDeviceMemoryBudgetPropertiesEXT *>(next);
         // The size is that of Vulkan's whole array, VK_MAX_MEMORY_HEAPS entries, so the source
         // arrays must be at least that long even though few heaps are in use.
         std::memcpy(budget->heapUsage, VkWrap::heapUsage, sizeof(budget->heapUsage));
         std::memcpy(budget->heapBudget, VkWrap::heapBudget, sizeof(budget->heapBudget));
      }
}

} // namespace

// Needs a gpu whose device and instance already exist. heapUsage and heapBudget keep their old
// values, which are read only while fakeBudget is on; a test sets them together with it.
void VkWrap::reset(const GpuTestDevice &gpu)
{
   realInstance = gpu.getInstanceProcAddr;
   realDevice   = gpu.getDeviceProcAddr;
   // Asks the driver directly. Going through deviceProc would return the wrappers, and each would
   // then call itself without end.
   const auto device = [&](const char *name) { return gpu.getDeviceProcAddr(gpu.device, name); };
   realAllocate           = reinterpret_cast<PFN_vkAllocateMemory>(device("vkAllocateMemory"));
   realFree               = reinterpret_cast<PFN_vkFreeMemory>(device("vkFreeMemory"));
   realFlush              = reinterpret_cast<PFN_vkFlushMappedMemoryRanges>(device("vkFlushMappedMemoryRanges"));
   realInvalidate         = reinterpret_cast<PFN_vkInvalidateMappedMemoryRanges>(device("vkInvalidateMappedMemoryRanges"));
   realCreateBuffer       = reinterpret_cast<PFN_vkCreateBuffer>(device("vkCreateBuffer"));
   realDestroyBuffer      = reinterpret_cast<PFN_vkDestroyBuffer>(device("vkDestroyBuffer"));
   realCreateImage        = reinterpret_cast<PFN_vkCreateImage>(device("vkCreateImage"));
   realDestroyImage       = reinterpret_cast<PFN_vkDestroyImage>(device("vkDestroyImage"));
   realBufferRequirements = reinterpret_cast<PFN_vkGetBufferMemoryRequirements2>(device("vkGetBufferMemoryRequirements2"));
   realImageRequirements  = reinterpret_cast<PFN_vkGetImageMemoryRequirements2>(device("vkGetImageMemoryRequirements2"));
   // This function belongs to the instance and takes a physical device, so it cannot be looked up
   // through the device like those above.
   realMemoryProperties2  = reinterpret_cast<PFN_vkGetPhysicalDeviceMemoryProperties2>(gpu.getInstanceProcAddr(gpu.instance, "vkGetPhysicalDeviceMemoryProperties2"));
   allocateCalls = freeCalls = buffersCreated = buffersDestroyed = imagesCreated = imagesDestroyed = 0;
   flushed.clear();
   invalidated.clear();
   fakeTable  = false;
   table      = gpu.memoryProperties;
   fakeBudget = false;
}

// Two heaps and four types, the number after each type's flags being its heap. The small heap
// shows in the budget test: a block of an eighth of 256 MiB is 32 MiB, which takes the usage from
// 100 to 132 MiB.
void VkWrap::useFakeTable()
{
   fakeTable                   = true;
   table                       = {};
   table.memoryHeapCount       = 2;
   table.memoryHeaps[0]        = {256 * MiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
   table.memoryHeaps[1]        = {512 * MiB, 0};
   table.memoryTypeCount       = 4;
   table.memoryTypes[FakeDeviceLocal]  = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
   table.memoryTypes[FakeHostCoherent] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 1};
   // Visible to the host but not coherent, so access through a mapping needs flushes and
   // invalidations; that makes the recorded ranges matter.
   table.memoryTypes[FakeHostCached]   = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 1};
   // Shares heap 0 with the plain device-local type, so both draw on the same budget.
   table.memoryTypes[FakeDeviceMapped] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0};
}

// Only the two memory property queries are replaced here. A device function looked up by this
// route is not wrapped and escapes the counters.
PFN_vkVoidFunction VKAPI_PTR VkWrap::instanceProc(VkInstance instance, const char *name)
{
   if(!std::strcmp(name, "vkGetPhysicalDeviceMemoryProperties")) return reinterpret_cast<PFN_vkVoidFunction>(memoryProperties);
   if(!std::strcmp(name, "vkGetPhysicalDeviceMemoryProperties2")) return reinterpret_cast<PFN_vkVoidFunction>(memoryProperties2);
   return realInstance(instance, name);
}

PFN_vkVoidFunction VKAPI_PTR VkWrap::deviceProc(VkDevice device, const char *name)
{
   // Names must match exactly, so an alias with a suffix such as KHR goes to the driver. A new
   // wrapper needs an entry here, a pointer above and its lookup in reset.
   static const std::pair<const char *, PFN_vkVoidFunction> wrapped[] = {
      {"vkAllocateMemory", reinterpret_cast<PFN_vkVoidFunction>(allocateMemory)},
      {"vkFreeMemory", reinterpret_cast<PFN_vkVoidFunction>(freeMemory)},
      {"vkFlushMappedMemoryRanges", reinterpret_cast<PFN_vkVoidFunction>(flushRanges)},
      {"vkInvalidateMappedMemoryRanges", reinterpret_cast<PFN_vkVoidFunction>(invalidateRanges)},
      {"vkCreateBuffer", reinterpret_cast<PFN_vkVoidFunction>(createBuffer)},
      {"vkDestroyBuffer", reinterpret_cast<PFN_vkVoidFunction>(destroyBuffer)},
      {"vkCreateImage", reinterpret_cast<PFN_vkVoidFunction>(createImage)},
      {"vkDestroyImage", reinterpret_cast<PFN_vkVoidFunction>(destroyImage)},
      {"vkGetBufferMemoryRequirements2", reinterpret_cast<PFN_vkVoidFunction>(bufferRequirements)},
      {"vkGetImageMemoryRequirements2", reinterpret_cast<PFN_vkVoidFunction>(imageRequirements)},
   };
   for(const auto &[wrappedName, function] : wrapped)
      if(!std::strcmp(name, wrappedName)) return function;
   return realDevice(device, name);
}

void AllocatorTest::SetUp()
{
   // Must come first: reset reads the gpu that the base class prepares.
   GpuTest::SetUp();
   VkWrap::reset(gpu);
}

void AllocatorTest::TearDown()
{
   // The allocators use the device, so they go before the base class tears it down. Tests must
   // release their buffers and images before this point.
   for(const VmaAllocator allocator : allocators) vmaDestroyAllocator(allocator);
   allocators.clear();
   GpuTest::TearDown();
}

// The fixture owns the allocator and destroys it in TearDown, so a test must not do so itself. A
// test may make several; they share the VkWrap counters.
VmaAllocator AllocatorTest::make(const VmaAllocatorCreateFlags flags, const VkDeviceSize blockSize, const VkDeviceSize *heapLimits)
{
   // Only the two lookup functions are given and the other members are null, so the allocator has
   // to fetch everything else through the wrappers.
   static const VmaVulkanFunctions functions{VkWrap::instanceProc, VkWrap::deviceProc};
   VmaAllocatorCreateInfo info{};
   info.flags                       = flags;
   info.physicalDevice              = gpu.physicalDevice;
   info.device                      = gpu.device;
   info.instance                    = gpu.instance;
   info.vulkanApiVersion            = VK_API_VERSION_1_3;
   info.pVulkanFunctions            = &functions;
   info.preferredLargeHeapBlockSize = blockSize;
   // Either null for no limits or an array with one entry per heap: one heap needs one value, the
   // fake table two.
   info.pHeapSizeLimit              = heapLimits;
   VmaAllocator allocator = VK_NULL_HANDLE;
   EXPECT_EQ(vmaCreateAllocator(&info, &allocator), VK_SUCCESS);
   allocators.push_back(allocator);
   return allocator;
}

std::vector<VmaBudget> AllocatorTest::budgets(const VmaAllocator allocator)const
{
   // Room for the most heaps Vulkan allows, since the call writes one entry per heap; the result
   // is then cut to the heaps in the table, 2 with the fake one.
   std::vector<VmaBudget> all(VK_MAX_MEMORY_HEAPS);
   vmaGetHeapBudgets(allocator, all.data());
   all.resize(VkWrap::table.memoryHeapCount);
   return all;
}

void AllocatorTest::buffer(const VmaAllocator allocator, const VkDeviceSize size, const VkBufferUsageFlags usage, const VmaAllocationCreateFlags flags,
                           const VmaMemoryUsage memoryUsage, VkBuffer &buffer, VmaAllocation &allocation, VmaAllocationInfo *info)
{
   auto bufferInfo  = vkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
   bufferInfo.size  = size;
   bufferInfo.usage = usage;
   VmaAllocationCreateInfo allocationInfo{};
   allocationInfo.flags = flags;
   allocationInfo.usage = memoryUsage;
   // A failed ASSERT leaves only this helper, not the test that called it, and it requires the
   // helper to return void; the handles therefore come back through references.
   ASSERT_EQ(vmaCreateBuffer(allocator, &bufferInfo, &allocationInfo, &buffer, &allocation, info), VK_SUCCESS) << size << " bytes";
}
