// Where allocations land, over a faked memory table with a non-coherent type (atom 64): the memory
// type each usage gets, flush and invalidate ranges, and placement under random load.
#include "AllocatorFixture.h"

#include <map>
#include <random>

namespace {

// Fields not set here stay zero, so no pool and no preferred flags steer the choice. With
// VMA_MEMORY_USAGE_UNKNOWN the required flags alone decide the type.
VmaAllocationCreateInfo where(const VmaMemoryUsage usage, const VmaAllocationCreateFlags flags, const VkMemoryPropertyFlags required = 0)
{
   VmaAllocationCreateInfo info{};
   info.usage         = usage;
   info.flags         = flags;
   info.requiredFlags = required;
   return info;
}

// Mapped asks for a pointer without saying how the host will use it; the other two add the access
// pattern. On the faked table that decides between the coherent type (sequential) and the cached
// one (random).
constexpr VmaAllocationCreateFlags Mapped     = VMA_ALLOCATION_CREATE_MAPPED_BIT;
constexpr VmaAllocationCreateFlags Sequential = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_SEQUENTIAL_WRITE_BIT;
constexpr VmaAllocationCreateFlags Random     = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;

} // namespace

class AllocatorFakeTable : public AllocatorTest {
protected:
   VmaAllocator allocator = VK_NULL_HANDLE;
   void SetUp() override
   {
      AllocatorTest::SetUp();
      // The table is switched before make(), so the allocator knows only the four faked types from
      // its creation on.
      VkWrap::useFakeTable();
      allocator = make();
   }
};

TEST_F(AllocatorFakeTable, usageAndHostAccessPickTheMemoryType)
{
   // The type is the index expected in the faked table; mapped tells whether pMappedData must be
   // set, which can differ from what the flags ask for.
   struct Case { const char *name; VmaAllocationCreateInfo info; uint32_t type; bool mapped; };
   const Case cases[] = {
      {"no host access", where(VMA_MEMORY_USAGE_AUTO, 0), FakeDeviceLocal, false},
      {"sequential writes: uncached", where(VMA_MEMORY_USAGE_AUTO, Sequential), FakeHostCoherent, true},
      {"random access: cached", where(VMA_MEMORY_USAGE_AUTO, Random), FakeHostCached, true},
      {"mapped only: host-visible", where(VMA_MEMORY_USAGE_AUTO, Mapped), FakeHostCoherent, true},
      {"GPU only", where(VMA_MEMORY_USAGE_GPU_ONLY, 0), FakeDeviceLocal, false},
      {"GPU only, mapped: nothing to map", where(VMA_MEMORY_USAGE_GPU_ONLY, Mapped), FakeDeviceLocal, false},
      {"CPU only: coherent", where(VMA_MEMORY_USAGE_CPU_ONLY, Mapped), FakeHostCoherent, true},
      {"required flags", where(VMA_MEMORY_USAGE_UNKNOWN, Mapped, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT), FakeDeviceMapped, true},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      VkBuffer          buffer;
      VmaAllocation     memory;
      VmaAllocationInfo info;
      this->buffer(allocator, 1000, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, c.info.flags, c.info.usage, buffer, memory, &info);
      // The buffer() helper cannot pass required flags. For such a case its buffer is given back
      // and created again from the complete info, and the checks below look at this second
      // allocation.
      if(c.info.requiredFlags)
      {
         vmaDestroyBuffer(allocator, buffer, memory);
         auto bufferInfo  = vkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
         bufferInfo.size  = 1000;
         bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
         ASSERT_EQ(vmaCreateBuffer(allocator, &bufferInfo, &c.info, &buffer, &memory, &info), VK_SUCCESS);
      }
      EXPECT_EQ(info.memoryType, c.type);
      EXPECT_EQ(info.pMappedData != nullptr, c.mapped);
      // Both heaps are 1 GiB or less: blocks are an eighth of the heap.
      const uint32_t heap = VkWrap::table.memoryTypes[c.type].heapIndex;
      // That is 32 MiB for the types on heap 0 and 64 MiB for those on heap 1. The sum covers the
      // whole heap, so it also shows that the block of the previous case was released: a leftover
      // on the same heap would make it too large.
      EXPECT_EQ(budgets(allocator)[heap].statistics.blockBytes, VkWrap::table.memoryHeaps[heap].size / 8);
      vmaDestroyBuffer(allocator, buffer, memory);
   }
}

// A flush or invalidate reaches the driver rounded out to the atom and clamped to the allocation
// and its memory; on coherent memory, or outside the allocation, nothing reaches it.
TEST_F(AllocatorFakeTable, flushesAreRoundedToTheAtomAndClamped)
{
   VkBuffer          neighbourBefore, cached, small, neighbourAfter, dedicated, coherent;
   VmaAllocation     neighbourBeforeMemory, cachedMemory, smallMemory, neighbourAfterMemory, dedicatedMemory, coherentMemory;
   VmaAllocationInfo cachedInfo, smallInfo, dedicatedInfo;
   // The neighbours share the memory type with the two buffers under test, so the ranges are
   // checked with other allocations of that type around.
   buffer(allocator, 64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, Random, VMA_MEMORY_USAGE_AUTO, neighbourBefore, neighbourBeforeMemory);
   buffer(allocator, 256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, Random, VMA_MEMORY_USAGE_AUTO, cached, cachedMemory, &cachedInfo);
   buffer(allocator, 100, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, Random, VMA_MEMORY_USAGE_AUTO, small, smallMemory, &smallInfo);
   buffer(allocator, 64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, Random, VMA_MEMORY_USAGE_AUTO, neighbourAfter, neighbourAfterMemory);
   // Dedicated memory belongs to this buffer alone, so its range starts at 0. Rounding 100 bytes
   // out to 128 could pass the end of the memory; Vulkan accepts a size that is no multiple of the
   // atom if the range ends exactly there.
   buffer(allocator, 100, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, Random | VMA_ALLOCATION_CREATE_DEDICATED_MEMORY_BIT, VMA_MEMORY_USAGE_AUTO,
          dedicated, dedicatedMemory, &dedicatedInfo);
   buffer(allocator, 256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, Sequential, VMA_MEMORY_USAGE_AUTO, coherent, coherentMemory);
   // The expected ranges hold only in the non-coherent type; elsewhere no range would arrive.
   ASSERT_EQ(cachedInfo.memoryType, FakeHostCached);
   ASSERT_EQ(dedicatedInfo.memoryType, FakeHostCached);

   // first and bytes are the range the driver must receive, measured from the start of the device
   // memory; they are not looked at when arrives is false.
   struct Case { const char *name; VmaAllocation allocation; VkDeviceSize offset, size; bool invalidate; bool arrives; VkDeviceSize first, bytes; };
   const VkDeviceSize O = cachedInfo.offset, S = smallInfo.offset;
   // Starts round down and ends round up after clamping to the allocation. (100, 200) in 256
   // bytes: the end 300 becomes 256, the start 100 becomes 64, leaving 192 bytes. (90, 1000) in
   // 100 bytes: the end becomes 100 and then 128, the start 64, leaving 64 bytes.
   const Case cases[] = {
      {"(10, 5)", cachedMemory, 10, 5, false, true, O, 64},
      {"(10, 5) invalidated", cachedMemory, 10, 5, true, true, O, 64},
      {"whole", cachedMemory, 0, VK_WHOLE_SIZE, false, true, O, 256},
      {"(100, 200) ends at the allocation", cachedMemory, 100, 200, false, true, O + 64, 192},
      {"(250, whole)", cachedMemory, 250, VK_WHOLE_SIZE, true, true, O + 192, 64},
      {"100 B: out to its atom", smallMemory, 0, VK_WHOLE_SIZE, false, true, S, 128},
      {"100 B, (90, 1000)", smallMemory, 90, 1000, true, true, S + 64, 64},
      {"dedicated: clamped to the memory", dedicatedMemory, 0, VK_WHOLE_SIZE, false, true, 0, dedicatedInfo.size},
      {"beyond the allocation", cachedMemory, 256, 10, false, false, 0, 0},
      {"coherent", coherentMemory, 10, 5, false, false, 0, 0},
      {"coherent invalidated", coherentMemory, 0, VK_WHOLE_SIZE, true, false, 0, 0},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      // The wrappers' lists are process-wide and keep growing, so each case starts from empty
      // ones.
      VkWrap::flushed.clear();
      VkWrap::invalidated.clear();
      // Success is expected even where nothing reaches the driver: a range outside the allocation
      // or coherent memory is no error.
      EXPECT_EQ(c.invalidate ? vmaInvalidateAllocation(allocator, c.allocation, c.offset, c.size) : vmaFlushAllocation(allocator, c.allocation, c.offset, c.size), VK_SUCCESS);
      const auto &arrived = c.invalidate ? VkWrap::invalidated : VkWrap::flushed;
      EXPECT_TRUE((c.invalidate ? VkWrap::flushed : VkWrap::invalidated).empty());
      // An ASSERT, because arrived[0] is read below.
      ASSERT_EQ(arrived.size(), c.arrives ? 1u : 0u);
      if(!c.arrives) continue;
      VmaAllocationInfo info;
      vmaGetAllocationInfo(allocator, c.allocation, &info);
      EXPECT_EQ(arrived[0].memory, info.deviceMemory);
      EXPECT_EQ(arrived[0].offset, c.first);
      EXPECT_EQ(arrived[0].size, c.bytes);
   }
   // The first element spells out std::pair so that the list has a type; the others are converted
   // to it.
   for(const auto &[buffer, memory] : {std::pair{neighbourBefore, neighbourBeforeMemory}, {cached, cachedMemory}, {small, smallMemory},
                                       {neighbourAfter, neighbourAfterMemory}, {dedicated, dedicatedMemory}, {coherent, coherentMemory}})
      vmaDestroyBuffer(allocator, buffer, memory);
}

// Random creates and destroys of buffers and optimal images: no two live allocations overlap
// (in non-coherent memory counting each out to its atom), every offset keeps the resource's
// alignment and the atom, and a block holds linear or optimal resources, never both.
TEST_F(AllocatorFakeTable, randomLoadKeepsEveryPlacementRule)
{
   // The handle is stored as a plain number for either kind of resource; image tells which type to
   // cast it back to and which destroy function to call.
   struct Live { bool image; uint64_t handle; VmaAllocation allocation; VmaAllocationInfo info; };
   // The seed is fixed, so a failing sequence comes back on the next run.
   std::mt19937                                         random(33);
   std::vector<Live>                                    live;
   // The test's own record of what is in use, kept apart from the allocator's: for each memory
   // object, disjoint ranges ordered by start.
   std::map<VkDeviceMemory, std::map<VkDeviceSize, VkDeviceSize>> taken; // memory -> start -> end
   std::map<VkDeviceMemory, bool>                       optimalMemory;
   const VmaAllocationCreateFlags                       flagChoices[] = {0, Sequential, Random, Mapped};

   // Checks a new allocation against the record, then adds it. The ASSERTs leave only this lambda,
   // so the caller has to look at HasFatalFailure() afterwards.
   const auto place = [&](const Live &entry, const VkMemoryRequirements &requirements) {
      const VmaAllocationInfo &info = entry.info;
      ASSERT_EQ(info.offset % requirements.alignment, 0u);
      VkDeviceSize end = info.offset + info.size;
      if(info.memoryType == FakeHostCached)
      {
         // With the start on an atom, only the end needs rounding: 100 bytes at offset 64 end at
         // 164 and count up to 192. A neighbour inside those 192 would be touched by this
         // allocation's flush.
         ASSERT_EQ(info.offset % 64, 0u);
         end = (end + 63) / 64 * 64;
      }
      auto &ranges = taken[info.deviceMemory];
      // The recorded ranges are disjoint, so only the first one starting at or after the offset
      // and the one before it can overlap. A second allocation at the same offset is found as next
      // and fails, since it starts before end.
      const auto next = ranges.lower_bound(info.offset);
      ASSERT_TRUE(next == ranges.end() || next->first >= end) << "overlaps the next allocation";
      ASSERT_TRUE(next == ranges.begin() || std::prev(next)->second <= info.offset) << "overlaps the previous allocation";
      ranges[info.offset] = end;
      // emplace leaves an existing entry alone, so the first resource in a memory object fixes its
      // kind and later ones are compared with it.
      const auto kind = optimalMemory.emplace(info.deviceMemory, entry.image);
      ASSERT_EQ(kind.first->second, entry.image) << "linear and optimal resources share a block";
   };
   const auto remove = [&](const size_t index) {
      // A copy, because the slot is overwritten on the next line with the last entry.
      const Live entry = live[index];
      live[index] = live.back();
      live.pop_back();
      auto &ranges = taken[entry.info.deviceMemory];
      ranges.erase(entry.info.offset);
      // An emptied block may go back to the driver, which can hand out the same handle again. A
      // kind left over from the old block would then fail a correct placement.
      if(ranges.empty())
      {
         taken.erase(entry.info.deviceMemory);
         optimalMemory.erase(entry.info.deviceMemory);
      }
      if(entry.image) vmaDestroyImage(allocator, reinterpret_cast<VkImage>(entry.handle), entry.allocation);
      else vmaDestroyBuffer(allocator, reinterpret_cast<VkBuffer>(entry.handle), entry.allocation);
   };

   for(int step = 0; step < 100000; ++step)
   {
      // Below 300 live resources a step removes with 45 % chance and creates with 55 %, so the
      // number climbs towards the limit and then stays near it.
      if(live.size() >= 300 || (!live.empty() && random() % 100 < 45))
      {
         remove(random() % live.size());
         continue;
      }
      Live                          entry{};
      const VmaAllocationCreateInfo info = where(VMA_MEMORY_USAGE_AUTO, flagChoices[random() % 4]);
      VkMemoryRequirements          requirements;
      entry.image = random() % 3 == 0;
      if(entry.image)
      {
         auto image        = vkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
         image.imageType   = VK_IMAGE_TYPE_2D;
         image.format      = VK_FORMAT_R8G8B8A8_UNORM;
         image.extent      = {1 + static_cast<uint32_t>(random() % 256), 1 + static_cast<uint32_t>(random() % 256), 1};
         image.mipLevels   = 1;
         image.arrayLayers = 1;
         image.samples     = VK_SAMPLE_COUNT_1_BIT;
         image.tiling      = VK_IMAGE_TILING_OPTIMAL;
         image.usage       = VK_IMAGE_USAGE_SAMPLED_BIT;
         VkImage handle;
         ASSERT_EQ(vmaCreateImage(allocator, &image, &info, &handle, &entry.allocation, &entry.info), VK_SUCCESS);
         // The alignment is asked from the driver directly, so place() does not depend on what the
         // allocator believes it to be.
         vkGetImageMemoryRequirements(gpu.device, handle, &requirements);
         entry.handle = reinterpret_cast<uint64_t>(handle);
      } else
      {
         VkBuffer handle;
         // The upper limit is a power of two from 1 to 262144 with an evenly drawn exponent, so
         // tiny buffers are common and large ones still occur.
         buffer(allocator, 1 + (random() % (1u << (random() % 19))), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, info.flags,
                info.usage, handle, entry.allocation, &entry.info);
         vkGetBufferMemoryRequirements(gpu.device, handle, &requirements);
         entry.handle = reinterpret_cast<uint64_t>(handle);
      }
      live.push_back(entry);
      place(entry, requirements);
      // Going on after a broken placement would only produce follow-up failures from a wrong
      // record.
      if(HasFatalFailure()) return;
   }
   while(!live.empty()) remove(live.size() - 1);
   // Nothing is live any more, so no heap may still hold a block, not even an empty one.
   for(const VmaBudget &heap : budgets(allocator)) EXPECT_EQ(heap.statistics.blockCount, 0u);
}
