#include "Graphics/RenderGraph/ImageRegistry.h"

#include "Graphics/Image/Image.h"
#include "Graphics/RenderGraph/RenderGraph.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace TG;

namespace {

// The registry never looks through its image pointers or handles, so numbers stand in for them.
const Image  *ImageNo (UIntPtr n) { return reinterpret_cast<const Image *>(n * 16); }
VkImage       VkNo    (UIntPtr n) { return reinterpret_cast<VkImage>(n); }
VmaAllocation MemoryNo(UIntPtr n) { return reinterpret_cast<VmaAllocation>(n); }

struct ImageRegistry : testing::Test {
   VkRGImageRegistry &registry = VkRGImageRegistry::get();
   void SetUp() override { VkRGResetState(); }
   void TearDown() override { VkRGResetState(); }
};

TEST_F(ImageRegistry, sameIdentityNotedTwiceKeepsOneRecordAndANewHandleAddsOne)
{
   registry.note(ImageNo(1), VkNo(10), MemoryNo(20), 64, 32);
   registry.note(ImageNo(1), VkNo(10), MemoryNo(20), 64, 32);
   ASSERT_EQ(registry.records.elms(), 1);

   registry.note(ImageNo(1), VkNo(11), MemoryNo(21), 64, 32);    // re-created: new handles
   registry.note(ImageNo(1), VkNo(11), MemoryNo(21), 128, 32);   // and a new extent
   EXPECT_EQ(registry.records.elms(), 3);
   const VkRGRegistryRecord *const found = registry.find(ImageNo(1), VkNo(11), MemoryNo(21), 64, 32);
   ASSERT_NE(found, nullptr);
   EXPECT_EQ(found, &registry.records[1]);
   EXPECT_EQ(registry.find(ImageNo(2), VkNo(11), MemoryNo(21), 64, 32), nullptr);
}

// An engine image seen with stand-in handles; they are taken back before the image is deleted.
struct HandleImage {
   Image image;
   HandleImage(UIntPtr vk, UIntPtr memory, Int w, Int h)
   {
      image.vkImage = VkNo(vk);
      image.vkMemory = MemoryNo(memory);
      image.w = w;
      image.h = h;
   }
  ~HandleImage() { image.vkImage = nullptr; image.vkMemory = nullptr; }
};

TEST_F(ImageRegistry, registeringPutsAnImageOnEachListOnceWithOneRecordPerIdentity)
{
   HandleImage a(10, 20, 64, 32), bare(0, 0, 16, 16);
   Memc<Image *> bound, tracked;

   VkRGRegisterImage(bound, nullptr);
   VkRGRegisterImage(bound, &a.image);
   VkRGRegisterImage(bound, &a.image);
   ASSERT_EQ(bound.elms(), 1);
   ASSERT_EQ(registry.records.elms(), 1);
   const VkRGRegistryRecord &record = registry.records[0];
   EXPECT_TRUE(record.image == &a.image && record.vkImage == VkNo(10) && record.allocation == MemoryNo(20));
   EXPECT_TRUE(record.width == 64 && record.height == 32 && !record.stale);

   // a list that already holds the image leaves the registry alone; another list finds the record and revives it
   registry.retire(&a.image, VkNo(10), MemoryNo(20));
   VkRGRegisterImage(bound, &a.image);
   EXPECT_TRUE(registry.records[0].stale);
   VkRGRegisterImage(tracked, &a.image);
   EXPECT_EQ(tracked.elms(), 1);
   EXPECT_EQ(registry.records.elms(), 1);
   EXPECT_FALSE(registry.records[0].stale);

   // without a Vulkan image: listed, never recorded
   VkRGRegisterImage(tracked, &bare.image);
   EXPECT_EQ(tracked.elms(), 2);
   EXPECT_EQ(registry.records.elms(), 1);

   // re-created with a new handle: a second record, found by the new identity only
   a.image.vkImage = VkNo(11);
   Memc<Image *> next;
   VkRGRegisterImage(next, &a.image);
   ASSERT_EQ(registry.records.elms(), 2);
   EXPECT_EQ(registry.find(&a.image, VkNo(11), MemoryNo(20), 64, 32), &registry.records[1]);
}

TEST_F(ImageRegistry, retiringMarksEveryRecordOfTheImageStaleAndKeepsItsPairOnce)
{
   const struct {
      const char   *name;
      VkImage       vkImage;
      VmaAllocation allocation;
      Int           pairs;
   } cases[] = {
      {"image and allocation", VkNo(10), MemoryNo(20), 1},
      {"no allocation", VkNo(10), nullptr, 0},
      {"no Vulkan image", nullptr, MemoryNo(20), 0},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      VkRGResetState();
      registry.note(ImageNo(1), VkNo(10), MemoryNo(20), 8, 8);
      registry.note(ImageNo(1), VkNo(12), MemoryNo(22), 8, 8);
      registry.note(ImageNo(2), VkNo(13), MemoryNo(23), 8, 8);
      registry.retire(ImageNo(1), c.vkImage, c.allocation);
      registry.retire(ImageNo(1), c.vkImage, c.allocation);
      ASSERT_EQ(registry.retired.elms(), c.pairs);
      if(c.pairs) { EXPECT_TRUE(registry.retired[0].vkImage == c.vkImage && registry.retired[0].allocation == c.allocation); }
      EXPECT_TRUE(registry.records[0].stale);
      EXPECT_TRUE(registry.records[1].stale);
      EXPECT_FALSE(registry.records[2].stale);

      // still found after retirement, and live again when the same identity comes back
      VkRGRegistryRecord *const record = registry.find(ImageNo(1), VkNo(10), MemoryNo(20), 8, 8);
      ASSERT_EQ(record, &registry.records[0]);
      registry.note(ImageNo(1), VkNo(10), MemoryNo(20), 8, 8);
      EXPECT_FALSE(record->stale);
      EXPECT_EQ(registry.records.elms(), 3);
   }
}

TEST_F(ImageRegistry, commandBufferBeginEmptiesBothLists)
{
   registry.note(ImageNo(1), VkNo(10), MemoryNo(20), 8, 8);
   registry.retire(ImageNo(1), VkNo(10), MemoryNo(20));
   registry.retire(ImageNo(2), VkNo(11), MemoryNo(21));
   VkRGCommandBegin();
   EXPECT_EQ(registry.records.elms(), 0);
   EXPECT_EQ(registry.retired.elms(), 0);
   VkRGCommandEnd();
}

// Images made and deleted every frame must not grow the lists from frame to frame.
TEST_F(ImageRegistry, imageChurnLeavesNothingAtEachFrameBegin)
{
   UIntPtr handle = 1;
   for(Int frame = 0; frame < 100; frame++)
   {
      for(Int cycle = 0; cycle < 10; cycle++, handle++)
      {
         registry.note(ImageNo(cycle + 1), VkNo(handle), MemoryNo(handle), 256, 256);
         registry.retire(ImageNo(cycle + 1), VkNo(handle), MemoryNo(handle));
      }
      ASSERT_EQ(registry.retired.elms(), 10);
      VkRGCommandBegin();
      ASSERT_EQ(registry.records.elms(), 0) << "frame " << frame;
      ASSERT_EQ(registry.retired.elms(), 0) << "frame " << frame;
      VkRGCommandEnd();
   }
}

// Images are deleted on any thread while the recording thread takes the retired pairs over:
// every pair is handed over exactly once.
TEST_F(ImageRegistry, pairsRetiredOnOtherThreadsAreEachHandedOverOnce)
{
   constexpr Int Threads = 4, PerThread = 500;
   std::atomic<Int> running{Threads};
   std::vector<std::thread> threads;
   for(Int t = 0; t < Threads; t++)
      threads.emplace_back([&, t] {
         for(Int i = 0; i < PerThread; i++)
         {
            const UIntPtr handle = UIntPtr(t * PerThread + i + 1);
            registry.note(ImageNo(handle), VkNo(handle), MemoryNo(handle), 4, 4);
            registry.retire(ImageNo(handle), VkNo(handle), MemoryNo(handle));
         }
         running--;
      });
   Int handedOver = 0;
   Memc<VkRGImagePair> pairs;
   for(Bool last = false; !last;)
   {
      last = running == 0;
      registry.takeRetired(pairs);
      handedOver += pairs.elms();
      registry.clearRecords();
   }
   for(std::thread &thread : threads) thread.join();
   EXPECT_EQ(handedOver, Threads * PerThread);
}

} // namespace
