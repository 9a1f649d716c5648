/*
 * Checks how the image registry records image identities, marks them stale and hands the handle
 * pairs of retired images on to be dropped from the graph's tables. Noting or registering an image
 * adds a record for its pointer, two handles and extent, or revives a matching one; retiring marks
 * the image's records stale and queues the pair. A take, a purge or the start of a command buffer
 * then empties that queue. Registry and tables are global, so the fixtures reset them around each
 * test. The threaded tests give every pair its own number, so that a lost or repeated one shows
 * up.
 */
#include "Graphics/RenderGraph/ImageRegistry.h"

#include "Graphics/Image/Image.h"
#include "Graphics/RenderGraph/RenderGraph.h"

#include "GraphTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <utility>
#include <vector>

using namespace TG;
using namespace TG::Fixture;

namespace {

// The registry never looks through its image pointers or handles, so numbers stand in for them.
const Image  *ImageNo (UIntPtr n) { return reinterpret_cast<const Image *>(n * 16); }

// Clearing the tables also unsets the drop hook, so a hook installed by one test is not called in
// the next.
struct ImageRegistry : testing::Test {
   VkRGImageRegistry &registry = VkRGImageRegistry::get();
   void SetUp() override { VkRGResetState(); ClearGraphTables(); }
   void TearDown() override { VkRGResetState(); ClearGraphTables(); }
};

TEST_F(ImageRegistry, sameIdentityNotedTwiceKeepsOneRecordAndANewHandleAddsOne)
{
   registry.note(ImageNo(1), VkNo(10), MemoryNo(20), 64, 32);
   registry.note(ImageNo(1), VkNo(10), MemoryNo(20), 64, 32);
   ASSERT_EQ(registry.records.elms(), 1);

   registry.note(ImageNo(1), VkNo(11), MemoryNo(21), 64, 32);    // re-created: new handles
   registry.note(ImageNo(1), VkNo(11), MemoryNo(21), 128, 32);   // and a new extent
   // Three identities: the first, the one with new handles, and the one that differs from it in
   // width alone.
   EXPECT_EQ(registry.records.elms(), 3);
   const VkRGRegistryRecord *const found = registry.find(ImageNo(1), VkNo(11), MemoryNo(21), 64, 32);
   ASSERT_NE(found, nullptr);
   // Records 1 and 2 share pointer and handles, so only the extent can pick the 64 wide one.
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
  // The body runs before the image member is destroyed, so the destructor of Image meets null
  // handles and not numbers it could try to free.
  ~HandleImage() { image.vkImage = nullptr; image.vkMemory = nullptr; }
};

TEST_F(ImageRegistry, registeringPutsAnImageOnEachListOnceWithOneRecordPerIdentity)
{
   // The second image has null for both handles, which is the case without a Vulkan image further
   // down.
   HandleImage a(10, 20, 64, 32), bare(0, 0, 16, 16);
   Memc<Image *> bound, tracked;

   // A null image is not listed: the count below is 1 after three calls.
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
   // Both earlier lists already hold this image and would return without reaching the registry, so
   // the new handle needs a list that has not seen it.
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
      // Each row starts from an empty registry, since the checks below address records 0 to 2 by
      // index.
      VkRGResetState();
      registry.note(ImageNo(1), VkNo(10), MemoryNo(20), 8, 8);
      registry.note(ImageNo(1), VkNo(12), MemoryNo(22), 8, 8);
      registry.note(ImageNo(2), VkNo(13), MemoryNo(23), 8, 8);
      // Records are marked by image pointer alone: even with a null handle both records of image 1
      // go stale, whatever handles they hold. Only a pair with both handles is queued, and the
      // second call does not queue it again.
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
      // The record is revived where it stands, so the pointer taken above still refers to it and
      // the count stays at 3.
      registry.note(ImageNo(1), VkNo(10), MemoryNo(20), 8, 8);
      EXPECT_FALSE(record->stale);
      EXPECT_EQ(registry.records.elms(), 3);
   }
}

TEST_F(ImageRegistry, commandBufferBeginEmptiesBothLists)
{
   registry.note(ImageNo(1), VkNo(10), MemoryNo(20), 8, 8);
   registry.retire(ImageNo(1), VkNo(10), MemoryNo(20));
   // This image was never noted; retiring needs no record to queue a pair.
   registry.retire(ImageNo(2), VkNo(11), MemoryNo(21));
   VkRGCommandBegin();
   EXPECT_EQ(registry.records.elms(), 0);
   EXPECT_EQ(registry.retired.elms(), 0);
   VkRGCommandEnd();
}

// Images made and deleted every frame must not grow the lists from frame to frame.
TEST_F(ImageRegistry, imageChurnLeavesNothingAtEachFrameBegin)
{
   // Handles keep counting across frames, giving 1000 different pairs, while the same ten image
   // pointers come round again in every frame.
   UIntPtr handle = 1;
   for(Int frame = 0; frame < 100; frame++)
   {
      for(Int cycle = 0; cycle < 10; cycle++, handle++)
      {
         registry.note(ImageNo(cycle + 1), VkNo(handle), MemoryNo(handle), 256, 256);
         registry.retire(ImageNo(cycle + 1), VkNo(handle), MemoryNo(handle));
      }
      // Exactly this frame's ten pairs; anything left from the frame before would raise the count.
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
            // Numbers do not overlap between threads: the first uses 1 to 500, the second 501 to
            // 1000. None is 0, which would make a null handle.
            const UIntPtr handle = UIntPtr(t * PerThread + i + 1);
            registry.note(ImageNo(handle), VkNo(handle), MemoryNo(handle), 4, 4);
            registry.retire(ImageNo(handle), VkNo(handle), MemoryNo(handle));
         }
         // Counted down only after the thread's last retire, which the final pass of the loop
         // below depends on.
         running--;
      });
   Int handedOver = 0;
   Memc<VkRGImagePair> pairs;
   for(Bool last = false; !last;)
   {
      // Read before the take, not after it. Once 0 is seen, all retiring is over, so this last
      // take collects whatever is left; read afterwards, pairs queued in between could be missed.
      last = running == 0;
      registry.takeRetired(pairs);
      // Adding up the sizes is right only if each take leaves just its own pairs in the list.
      handedOver += pairs.elms();
      // May remove a record between a thread's note and its retire; the pair must be queued all
      // the same.
      registry.clearRecords();
   }
   for(std::thread &thread : threads) thread.join();
   EXPECT_EQ(handedOver, Threads * PerThread);
}

// Every graph table holds records of pair 1 (image 1, allocation 101) between records of others;
// each record carries its number in a field of its own so the order of the rest can be read back.
struct GraphTables : ImageRegistry {
   // Pair n has image n and allocation n + 100, so pair 1 is 1 and 101.
   static void Name(VkImage &vkImage, VmaAllocation &allocation, UIntPtr pair) { vkImage = VkNo(pair); allocation = MemoryNo(pair + 100); }

   void SetUp() override
   {
      // The base clears the tables, so it has to run before they are filled.
      ImageRegistry::SetUp();
      // Pair 1 sits at 0, 2 and 4, so removals at both ends and in the middle are covered; pair 2
      // is record 1 and pair 3 is record 3.
      const UIntPtr pairs[] = {1, 2, 1, 3, 1};
      for(Int i = 0; i < 5; i++)
      {
         VkRGImageState &identity = VkRGImageStates.New();
         Name(identity.vkImage, identity.allocation, pairs[i]);
         // The width doubles as the record's number, so a lookup of record 1 must ask for width 1.
         identity.width = i;
         identity.validRects.add({0, 0, 4, 4});
         VkRGSubresourceState &state = VkRGSubresourceStates.New();
         Name(state.vkImage, state.allocation, pairs[i]);
         state.mip = i;
         state.validRects.add({0, 0, 4, 4});
         VkRGImage &tracked = VkRGTargetRegistry.tracked.New();
         Name(tracked.vkImage, tracked.allocation, pairs[i]);
         tracked.width = i;
         tracked.validRects.add({0, 0, 4, 4});
         VkRGTransient &transient = VkRGTransients.New();
         Name(transient.vkImage, transient.allocation, pairs[i]);
         transient.name = "transient";
         transient.live = true;
         VkRGBacking &backing = VkRGBackings.New();
         Name(backing.vkImage, backing.allocation, pairs[i]);
         backing.lastFrame = i;
      }
   }

   // The numbers of the records left in each table, in table order.
   static std::vector<Int> Identities() { std::vector<Int> v; for(Int i = 0; i < VkRGImageStates.elms(); i++) v.push_back(VkRGImageStates[i].width); return v; }
   static std::vector<Int> States() { std::vector<Int> v; for(Int i = 0; i < VkRGSubresourceStates.elms(); i++) v.push_back(VkRGSubresourceStates[i].mip); return v; }
   static std::vector<Int> Tracked() { std::vector<Int> v; for(Int i = 0; i < VkRGTargetRegistry.tracked.elms(); i++) v.push_back(VkRGTargetRegistry.tracked[i].width); return v; }
   static std::vector<Int> Backings() { std::vector<Int> v; for(Int i = 0; i < VkRGBackings.elms(); i++) v.push_back(VkRGBackings[i].lastFrame); return v; }
   // Transients were given no number, so only how many remain can be checked.
   static Int Transients() { return VkRGTransients.elms(); }

   // Static because the hook is a function without a fixture object. It therefore outlives a test,
   // and each test using it clears it first.
   static inline std::vector<std::pair<VkImage, VmaAllocation>> dropped;
   static void NoteDrop(VkImage vkImage, VmaAllocation allocation) { dropped.emplace_back(vkImage, allocation); }
};

TEST_F(GraphTables, droppingThePairsStatesLeavesTheOthersInOrder)
{
   // Identities 0, 2 and 4 belong to pair 1, but a single call removes just number 4.
   VkRGDropImageState(VkNo(1), MemoryNo(101));          // the later of the matching identities only
   EXPECT_EQ(Identities(), (std::vector<Int>{0, 1, 2, 3}));
   VkRGDropSubresourceStates(VkNo(1), MemoryNo(101));   // every match
   EXPECT_EQ(States(), (std::vector<Int>{1, 3}));
   EXPECT_EQ(Tracked().size(), 5u);                     // the single drops touch nothing else

   // after the pair's drop its own lookups find nothing of it
   VkRGImage image;
   // Pair 2 is record 1 in each table, hence mip 1 and width 1 in the lookups.
   Name(image.vkImage, image.allocation, 2);
   ASSERT_NE(image.findSubresourceState(0, 1, 0), nullptr);
   ASSERT_NE(VkRGFindImageState(VkNo(2), MemoryNo(102), 1, 0), nullptr);
   VkRGDropImagePair(VkNo(2), MemoryNo(102));
   EXPECT_EQ(image.findSubresourceState(0, 1, 0), nullptr);
   EXPECT_EQ(VkRGFindImageState(VkNo(2), MemoryNo(102), 1, 0), nullptr);
   // Number 4 went with the first drop and number 1 with this one.
   EXPECT_EQ(Identities(), (std::vector<Int>{0, 2, 3}));
}

TEST_F(GraphTables, aPurgeDropsEveryTableOfARetiredPairOnce)
{
   dropped.clear();
   VkRGImagePairDropHook = NoteDrop;
   registry.retire(ImageNo(1), VkNo(1), MemoryNo(101));
   VkRGPurgeRetiredImages();
   // A purge drops one identity for the pair, so 0 and 2 remain, while the other tables lose all
   // three of their matches.
   EXPECT_EQ(Identities(), (std::vector<Int>{0, 1, 2, 3}));
   EXPECT_EQ(States(), (std::vector<Int>{1, 3}));
   EXPECT_EQ(Tracked(), (std::vector<Int>{1, 3}));
   EXPECT_EQ(Transients(), 2);
   EXPECT_EQ(Backings(), (std::vector<Int>{1, 3}));
   // One call for the pair, not one for each record removed.
   ASSERT_EQ(dropped.size(), 1u);
   EXPECT_TRUE(dropped[0].first == VkNo(1) && dropped[0].second == MemoryNo(101));
}

TEST_F(GraphTables, aPurgeWithNothingToDropChangesNothing)
{
   dropped.clear();
   VkRGImagePairDropHook = NoteDrop;
   VkRGPurgeRetiredImages();                            // nothing retired
   // The hook still runs for this pair, which accounts for the single drop checked at the end.
   registry.retire(ImageNo(9), VkNo(9), MemoryNo(109)); // a pair no table holds
   VkRGPurgeRetiredImages();
   // Put into the queue directly, because retire does not queue a pair with a null half. The purge
   // takes them out without calling the hook.
   registry.retired.add({VkNo(1), nullptr});            // half pairs are skipped
   registry.retired.add({nullptr, MemoryNo(101)});
   VkRGPurgeRetiredImages();
   VkRGDropImagePair(VkNo(1), nullptr);
   VkRGDropImagePair(nullptr, MemoryNo(101));
   EXPECT_EQ(registry.retired.elms(), 0);
   EXPECT_EQ(Identities(), (std::vector<Int>{0, 1, 2, 3, 4}));
   EXPECT_EQ(States(), (std::vector<Int>{0, 1, 2, 3, 4}));
   EXPECT_EQ(Tracked(), (std::vector<Int>{0, 1, 2, 3, 4}));
   EXPECT_EQ(Transients(), 5);
   EXPECT_EQ(Backings(), (std::vector<Int>{0, 1, 2, 3, 4}));
   ASSERT_EQ(dropped.size(), 1u);
   EXPECT_EQ(dropped[0].first, VkNo(9));
}

// Images are retired on four threads while the recording thread registers, looks records up and
// purges: every retired pair is dropped exactly once.
TEST_F(ImageRegistry, retiringOnOtherThreadsWhilePurgingDropsEveryPairOnce)
{
   constexpr Int Threads = 4, Rounds = 10000;
   // Static so that the lambda, which captures nothing, can reach it. It has no lock of its own,
   // which holds only while the hook is called from the purging thread alone.
   static std::vector<UIntPtr> dropped;
   dropped.clear();
   VkRGImagePairDropHook = [](VkImage vkImage, VmaAllocation allocation) {
      // Both halves were made from one number, so a pair put together from two different images
      // would fail here.
      EXPECT_EQ(UIntPtr(vkImage), UIntPtr(allocation));
      dropped.push_back(UIntPtr(vkImage));
   };

   std::atomic<Bool> stop{false};
   Int retired[Threads] = {};
   std::vector<std::thread> threads;
   for(Int t = 0; t < Threads; t++)
      threads.emplace_back([&, t] {
         for(Int i = 0; !stop; i++)
         {
            // The thread number fills the upper half and the round the lower: the first handle of
            // the first thread is 0x100000001. No two threads share a number, and none meets the 1
            // used by the image below.
            const UIntPtr handle = (UIntPtr(t + 1) << 32) | UIntPtr(i + 1);
            registry.note(ImageNo(handle), VkNo(handle), MemoryNo(handle), 4, 4);
            registry.retire(ImageNo(handle), VkNo(handle), MemoryNo(handle));
            // Each thread writes only its own slot, after the retire, and the slots are read after
            // the join. Because stop is tested at the top of the loop, a round once begun is also
            // counted.
            retired[t] = i + 1;
         }
      });

   HandleImage image(1, 1, 8, 8);
   for(Int round = 0; round < Rounds; round++)
   {
      // A new list each round; one that already held the image would skip the registry, and the
      // record was cleared at the end of the round before.
      Memc<Image *> bound;
      VkRGRegisterImage(bound, &image.image);
      {
         // Other threads add records meanwhile, so the lock is held for the whole search. The
         // record must be there, since only this thread clears them.
         const ScopedSyncLock guard(registry.lock);
         EXPECT_NE(registry.find(&image.image, VkNo(1), MemoryNo(1), 8, 8), nullptr);
      }
      VkRGPurgeRetiredImages();
      registry.clearRecords();
   }
   stop = true;
   for(std::thread &thread : threads) thread.join();
   // Collects the pairs retired after the loop's last purge; without it they would be missing from
   // the dropped list.
   VkRGPurgeRetiredImages();

   std::vector<UIntPtr> expected;
   for(Int t = 0; t < Threads; t++)
      for(Int i = 0; i < retired[t]; i++) expected.push_back((UIntPtr(t + 1) << 32) | UIntPtr(i + 1));
   // Drops arrive in whatever order the threads ran. Once both lists are sorted, equality rules
   // out lost pairs as well as repeated ones.
   std::sort(dropped.begin(), dropped.end());
   std::sort(expected.begin(), expected.end());
   // Had no thread retired anything, two empty lists would compare equal and prove nothing.
   EXPECT_GT(expected.size(), 0u);
   EXPECT_TRUE(dropped == expected) << dropped.size() << " dropped of " << expected.size();
}

} // namespace
