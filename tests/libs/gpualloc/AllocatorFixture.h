#pragma once
// The allocator's tests on lavapipe: the get-proc-address functions it is handed are wrapped, so
// that the tests count the memory calls, see the ranges flushed, and can show the allocator a
// memory-properties table of their own (mapped onto lavapipe's one memory type) and a budget query.
//
//   VkWrap                   the wrappers' process-wide state (the wrappers are plain functions)
//   VkWrap::fakeTable        four types on two heaps, one of them host-visible but not coherent
//   AllocatorTest            a created device and allocators made through the wrappers
//   AllocatorTest::make      an allocator with the given flags, block size and heap limits
//   AllocatorTest::budgets   vmaGetHeapBudgets for every heap
//   AllocatorTest::buffer    vmaCreateBuffer of a size with usage and flags; asserts success
#include "GpuTestDevice.h"
#include "vk_mem_alloc.h"

#include <atomic>
#include <mutex>
#include <vector>

struct VkWrap {
   static inline PFN_vkGetInstanceProcAddr realInstance = nullptr;
   static inline PFN_vkGetDeviceProcAddr   realDevice   = nullptr;

   static inline std::atomic<int> allocateCalls{0}, freeCalls{0}, buffersCreated{0}, buffersDestroyed{0}, imagesCreated{0}, imagesDestroyed{0};
   static inline std::mutex                       rangesLock;
   static inline std::vector<VkMappedMemoryRange> flushed, invalidated;

   static inline bool                             fakeTable = false; // the table below instead of lavapipe's
   static inline VkPhysicalDeviceMemoryProperties table{};
   static inline bool                             fakeBudget = false; // a memory-budget query answered with the figures below
   static inline VkDeviceSize                     heapUsage[VK_MAX_MEMORY_HEAPS]{}, heapBudget[VK_MAX_MEMORY_HEAPS]{};

   static void reset(const GpuTestDevice &gpu);   // counters and ranges zeroed, lavapipe's own table, no budget query
   static void useFakeTable();                    // heap 0: 256 MiB device-local, heap 1: 512 MiB; types below
   static PFN_vkVoidFunction VKAPI_PTR instanceProc(VkInstance instance, const char *name);
   static PFN_vkVoidFunction VKAPI_PTR deviceProc  (VkDevice device, const char *name);
};

// The faked table's types.
enum FakeType : uint32_t {
   FakeDeviceLocal   = 0, // device-local
   FakeHostCoherent  = 1, // host-visible, coherent (heap 1)
   FakeHostCached    = 2, // host-visible, cached, not coherent (heap 1)
   FakeDeviceMapped  = 3, // device-local, host-visible, coherent (heap 0)
};

constexpr VkDeviceSize MiB = 1024 * 1024;

class AllocatorTest : public GpuTest {
protected:
   std::vector<VmaAllocator> allocators;

   void SetUp   () override;
   void TearDown() override; // destroys the allocators left, then the device

   VmaAllocator           make   (VmaAllocatorCreateFlags flags = 0, VkDeviceSize blockSize = 64 * MiB, const VkDeviceSize *heapLimits = nullptr);
   std::vector<VmaBudget> budgets(VmaAllocator allocator)const;
   void                   buffer (VmaAllocator allocator, VkDeviceSize size, VkBufferUsageFlags usage, VmaAllocationCreateFlags flags,
                                  VmaMemoryUsage memoryUsage, VkBuffer &buffer, VmaAllocation &allocation, VmaAllocationInfo *info = nullptr);
};
