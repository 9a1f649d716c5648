// The bindless table's bookkeeping with the table faked on (lavapipe has none): the table size set
// and the one descriptor write replaced by a recorder of (slot, view). The map, the lists, the lock
// and the retirement are the program's own. Images carry made-up view handles; they are dropped
// before an image goes, and there is no device here, so nothing is queued for destruction.
// BindlessThreads runs under the thread sanitizer as well.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/Bindless.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/TexBudget.h"
#include "Misc/Time.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/EngineDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace TG {
namespace {

using Write = std::pair<UInt, uint64_t>;

// Writes is filled from several threads in BindlessThreads, so the recorder takes this lock. The
// other tests read the list directly, while no lookup is running.
std::mutex         WritesLock;
std::vector<Write> Writes;

// Keeps the handle as a number, so that expected writes can be spelled with the made-up values.
void RecordWrite(UInt slot, VkImageView view)
{
   const std::lock_guard<std::mutex> guard(WritesLock);
   Writes.emplace_back(slot, uint64_t(reinterpret_cast<uintptr_t>(view)));
}

VkImageView View(uint64_t n) { return reinterpret_cast<VkImageView>(uintptr_t(n)); }

// The view expected in slot 0 and in each retired slot once it has been overwritten.
constexpr uint64_t Placeholder = 0xD000;

// Destruction goes through release(), so a test can release an image early and still let it go out
// of scope.
struct FakeImage : Image {                 // an image whose view is a made-up handle
   explicit FakeImage(uint64_t view = 0) { vkView = View(view); }
  ~FakeImage() { release(); }
   // The handle is cleared first, so del() finds no view to hand on for destruction. del() also
   // takes the image out of the table, which the tests check through entry().
   void release() { vkView = nullptr; del(); }
};

class BindlessTable : public ::testing::Test {
protected:
   void SetUp() override
   {
      // The made-up handles must never reach a driver, so these tests refuse to run beside a
      // device.
      ASSERT_EQ(VkLogicalDevice, VK_NULL_HANDLE);
      VkBindlessDestroy();
      // The "table full" line is logged once per process. The reset lets the test that counts it
      // start fresh, whichever tests ran before.
      VkBindlessFullLogReset();
      savedDummy = VkDummyImage.view;
      savedFrame = Time.frame;
      VkDummyImage.view = View(Placeholder);
      VkBindlessWriteHook = &RecordWrite;
      fakeOn(1024);
      // Selects which of the two retired lists takes the slots given up from now on.
      VkDeletionSlot = 0;
      Writes.clear();
   }
   void TearDown() override
   {
      VkBindlessDestroy();                 // the budget goes with the table
      VkBindlessFullLogReset();
      VkBindlessWriteHook = nullptr;
      VkBindlessTableSize = 0;
      VkDummyImage.view = savedDummy;
      Time.frame = savedFrame;
      VkDeletionSlot = 0;
   }
   static void fakeOn(UInt size)
   {
      VkBindlessEnabled = true;
      VkBindlessTableSize = size;
   }
   // Copies the list in its order, since the order in which slots were retired is part of what is
   // checked.
   static std::vector<UInt> retired(Int slot)
   {
      const Memc<UInt> &list = VkBindless.retired[slot];
      return std::vector<UInt>(list.data(), list.data() + list.elms());
   }
   // Null when the image has no entry. An image that was refused a slot does have one, with slot
   // 0.
   static const VkBindlessEntry *entry(Image *image) { return VkBindless.entries.find(image); }

   VkImageView savedDummy = VK_NULL_HANDLE;
   Int         savedFrame = 0;
};

TEST_F(BindlessTable, aFullTableGivesSlotZeroAndSaysSoOncePerProcess)
{
   const Fixture::LogLines log;
   constexpr Int Images = 1026;
   const std::unique_ptr<FakeImage[]> images(new FakeImage[Images]);
   for(Int i = 0; i < Images; i++) images[i].vkView = View(0x10000 + i);
   // Slot 0 belongs to the placeholder, so a table of 1024 has room for 1023 images, in slots 1 to
   // 1023.
   for(Int i = 0; i < 1023; i++) ASSERT_EQ(VkBindlessGetSlot(&images[i], 1), UInt(i + 1)) << i;
   EXPECT_EQ(log.count("[Bindless]"), 0u);

   EXPECT_EQ(VkBindlessGetSlot(&images[1023], 1), 0u) << "the 1024th distinct image";
   EXPECT_EQ(log.all(), std::vector<std::string>{"[Bindless] texture table full (1024) \u2014 further textures sample the dummy slot"});
   EXPECT_EQ(VkBindlessGetSlot(&images[1024], 1), 0u);
   EXPECT_EQ(VkBindlessGetSlot(&images[1023], 1), 0u);
   EXPECT_EQ(log.count("[Bindless]"), 1u) << "later misses are silent";
   // Both images that missed are remembered with their view and slot 0.
   for(Int i : {1023, 1024})
   {
      ASSERT_NE(entry(&images[i]), nullptr);
      EXPECT_EQ(entry(&images[i])->view, View(0x10000 + i));
      EXPECT_EQ(entry(&images[i])->slot, 0u);
   }
   EXPECT_EQ(Writes.size(), 1023u) << "slot 0 is never written for an image";

   VkBindlessDestroy();                    // a table made again does not announce again
   fakeOn(1024);
   // Fills the new table and misses once more with the last image. The count stays at 1 because
   // destroying the table does not reset the log flag.
   for(Int i = 0; i < 1024; i++) VkBindlessGetSlot(&images[i], 1);
   EXPECT_EQ(log.count("[Bindless]"), 1u);
}

TEST_F(BindlessTable, usageListsAnImageOncePerGatheringWithItsLastFrameAndLargestFactor)
{
   FakeImage a(0x100), b(0x200), c(0x300);
   // The factor 9 is still kept in the entry, though, and comes out in the second gathering below,
   // where it beats the 6.
   VkBindlessGetSlot(&c, 9);               // before tracking: never listed
   VkBindlessSetUsageTracking(true);
   Time.frame = 10;
   VkBindlessGetSlot(&a, 2);
   VkBindlessGetSlot(&a, 5);
   VkBindlessGetSlot(&a, 3);
   ASSERT_EQ(VkBindless.usage.elms(), 1) << "two lookups in one frame list the image once";

   Memc<Image *> images;
   Memc<Int>     frames;
   Memc<Flt>     factors;
   frames.add(77);                         // the lists are refilled, not appended to
   VkBindlessGatherUsage(images, frames, factors);
   ASSERT_EQ(images.elms(), 1);
   ASSERT_EQ(frames.elms(), 1);
   ASSERT_EQ(factors.elms(), 1);
   EXPECT_EQ(images[0], &a);
   EXPECT_EQ(frames[0], 10);
   EXPECT_EQ(factors[0], 5.0f);
   // Gathering starts the next period: the largest factor goes back to 0 and the image may be
   // listed again.
   EXPECT_EQ(entry(&a)->factor, 0.0f);
   EXPECT_EQ(entry(&a)->listed, 0);
   EXPECT_EQ(VkBindless.usage.elms(), 0);

   Time.frame = 11;
   VkBindlessGetSlot(&a, 1);
   VkBindlessGetSlot(&b, 4);
   VkBindlessGetSlot(&c, 6);
   b.release();                            // released since: left out
   VkBindlessGatherUsage(images, frames, factors);
   ASSERT_EQ(images.elms(), 2);
   EXPECT_EQ(images[0], &a);
   EXPECT_EQ(frames[0], 11);
   EXPECT_EQ(factors[0], 1.0f);
   EXPECT_EQ(images[1], &c);
   EXPECT_EQ(factors[1], 9.0f) << "the largest factor since the last gathering, the first lookup's included";
}

TEST_F(BindlessTable, aReplacedViewMovesTheImageAndRetiresItsOldSlot)
{
   FakeImage a(0x100), other(0x900);
   ASSERT_EQ(VkBindlessGetSlot(&a, 1), 1u);
   ASSERT_EQ(VkBindlessGetSlot(&other, 1), 2u);
   Writes.clear();
   // From here on slots are retired into list 1, and list 0 has to stay empty.
   VkDeletionSlot = 1;

   // The last three members are the entry's state after the call, not what the call changed.
   struct Case { const char *what; Image *image; uint64_t from, to; bool result; UInt slot; uint64_t view; std::vector<UInt> retired; };
   // The rows run in order on the same entry. Slots 1 and 2 are taken, so the first replacement
   // gets 3 and retires 1; losing the view retires 3, and the next view gets 4, since retired
   // slots are not yet free. The result is true only for one live view replaced by another, so the
   // last two rows return false although they change the entry.
   const Case cases[] = {
      {"one view to another", &a, 0x100, 0x101, true, 3, 0x101, {1}},
      {"equal views", &a, 0x101, 0x101, false, 3, 0x101, {1}},
      {"not the entry's view", &a, 0x555, 0x102, false, 3, 0x101, {1}},
      {"a null image", nullptr, 0x101, 0x102, false, 3, 0x101, {1}},
      {"the view becomes null", &a, 0x101, 0, false, 0, 0, {1, 3}},
      {"from null to a view: no old slot", &a, 0, 0x103, false, 4, 0x103, {1, 3}},
   };
   for(const Case &c : cases)
   {
      EXPECT_EQ(VkBindlessUpdateView(c.image, View(c.from), View(c.to)), c.result) << c.what;
      ASSERT_NE(entry(&a), nullptr) << c.what;
      EXPECT_EQ(entry(&a)->slot, c.slot) << c.what;
      EXPECT_EQ(entry(&a)->view, View(c.view)) << c.what;
      EXPECT_EQ(retired(1), c.retired) << c.what;
      EXPECT_TRUE(retired(0).empty()) << c.what;
   }
   // Only the two new views were written. Retiring a slot writes nothing yet, so frames still
   // using it go on seeing the old view.
   EXPECT_EQ(Writes, (std::vector<Write>{{3, 0x101}, {4, 0x103}}));
   EXPECT_EQ(entry(&other)->slot, 2u);

   // A view changed behind the table's back is found at the next lookup.
   a.vkView = View(0x104);
   // The lookup compares the image's view with the entry's, takes a new slot and retires 4, just
   // as an announced change would.
   EXPECT_EQ(VkBindlessGetSlot(&a, 1), 5u);
   EXPECT_EQ(retired(1), (std::vector<UInt>{1, 3, 4}));
   EXPECT_EQ(VkBindlessGetSlot(&a, 1), 5u);
   a.vkView = nullptr;
   EXPECT_EQ(VkBindlessGetSlot(&a, 1), 0u) << "an image without a view samples the placeholder";
}

TEST_F(BindlessTable, retiredSlotsAreRewrittenLastFirstAndReusedBeforeNewOnes)
{
   FakeImage a(0x100), b(0x200), c(0x300);
   VkBindlessGetSlot(&a, 1);
   VkBindlessGetSlot(&b, 1);
   VkBindlessGetSlot(&c, 1);
   a.release();
   c.release();
   EXPECT_EQ(entry(&a), nullptr);
   EXPECT_EQ(retired(0), (std::vector<UInt>{1, 3}));
   Writes.clear();

   VkBindlessRetireSlot(1);
   EXPECT_TRUE(Writes.empty()) << "the other frame slot's list is empty";
   VkBindlessRetireSlot(0);
   // The list is worked through from its end and each slot is overwritten with the placeholder.
   // Slots are then taken from the end of the free list, so 1, freed last, is handed out first,
   // then 3, and only then the unused 4.
   EXPECT_EQ(Writes, (std::vector<Write>{{3, Placeholder}, {1, Placeholder}}));
   EXPECT_TRUE(retired(0).empty());

   FakeImage d(0x400), e(0x500), f(0x600);
   EXPECT_EQ(VkBindlessGetSlot(&d, 1), 1u);
   EXPECT_EQ(VkBindlessGetSlot(&e, 1), 3u);
   EXPECT_EQ(VkBindlessGetSlot(&f, 1), 4u);
}

TEST_F(BindlessTable, destroyingEmptiesEverythingAndANewTableStartsAtSlotOne)
{
   FakeImage a(0x100), b(0x200), c(0x300);
   VkBindlessSetUsageTracking(true);
   VkBindlessGetSlot(&a, 1);
   VkBindlessGetSlot(&b, 1);
   b.vkView = View(0x201);
   VkBindlessGetSlot(&b, 1);               // slot 2 retired
   a.release();                            // slot 1 retired
   VkBindlessRetireSlot(0);                // both free
   VkBindlessGetSlot(&c, 1);
   // Puts the slot c gives up next into the other list, so that destroying has a retired slot to
   // clear as well as entries and usage.
   VkDeletionSlot = 1;
   c.vkView = View(0x301);
   VkBindlessGetSlot(&c, 1);

   VkBindlessDestroy();
   EXPECT_FALSE(VkBindlessOn());
   EXPECT_EQ(VkBindless.entries.elms(), 0);
   EXPECT_EQ(VkBindless.freeSlots.elms(), 0);
   EXPECT_EQ(VkBindless.usage.elms(), 0);
   EXPECT_TRUE(retired(0).empty());
   EXPECT_TRUE(retired(1).empty());
   EXPECT_FALSE(VkBindless.usageTracking);
   EXPECT_EQ(VkBindless.nextUnused, 1u);
   EXPECT_EQ(VkBindlessGetSlot(&c, 1), 0u) << "no table";

   fakeOn(1024);
   // Writes the placeholder into slot 0 of the new table, the slot that a lookup without a place
   // of its own returns.
   VkBindlessCreated();
   EXPECT_EQ(Writes.back(), (Write{0, Placeholder})) << "slot 0 holds the placeholder";
   // The images kept their views through the destruction, so a lookup is enough to enter them
   // again.
   EXPECT_EQ(VkBindlessGetSlot(&c, 1), 1u);
   EXPECT_EQ(VkBindlessGetSlot(&b, 1), 2u);
}

TEST_F(BindlessTable, withoutATableEveryCallReturnsAtOnce)
{
   VkBindlessEnabled = false;
   FakeImage a(0x100);
   Memc<Image *> images;
   Memc<Int>     frames;
   Memc<Flt>     factors;
   // A leftover in the list: gathering has to empty it even when there is no table to gather from.
   images.add(&a);
   VkBindlessSetUsageTracking(true);
   EXPECT_EQ(VkBindlessGetSlot(&a, 1), 0u);
   EXPECT_FALSE(VkBindlessUpdateView(&a, View(0x100), View(0x101)));
   VkBindlessGatherUsage(images, frames, factors);
   EXPECT_EQ(images.elms(), 0);
   VkBindlessCreated();
   VkBindlessRetireSlot(0);
   EXPECT_TRUE(Writes.empty());
   EXPECT_EQ(VkBindless.entries.elms(), 0);
   EXPECT_FALSE(VkBindless.usageTracking);
}

// The real write, on lavapipe: a plain set of the table's shape stands in for the table, and the
// validation layer checks the write.
class BindlessWrite : public Fixture::EngineDevice {
protected:
   // The fields are copied out, because the structures Vulkan is given need to live only as long
   // as the call.
   struct Seen { VkDescriptorSet set; UInt binding, element, count; VkDescriptorType type; VkSampler sampler; VkImageView view; VkImageLayout layout; };
   static inline std::vector<Seen>          seen;
   // Static, as Record() is called through a plain function pointer and has no object to ask. It
   // stays null until the function has been replaced, which TearDown() relies on.
   static inline PFN_vkUpdateDescriptorSets real = nullptr;
   static void VKAPI_CALL Record(VkDevice d, uint32_t n, const VkWriteDescriptorSet *w, uint32_t copies, const VkCopyDescriptorSet *c)
   {
      for(uint32_t i = 0; i < n; i++)
         seen.push_back({w[i].dstSet, w[i].dstBinding, w[i].dstArrayElement, w[i].descriptorCount, w[i].descriptorType,
                         w[i].pImageInfo->sampler, w[i].pImageInfo->imageView, w[i].pImageInfo->imageLayout});
      // Passed on to the driver, so the validation layer sees the same write that was recorded.
      real(d, n, w, copies, c);
   }
   void SetUp() override
   {
      EngineDevice::SetUp();
      if(HasFatalFailure()) return;
      // Clears whatever table is there before the set built below takes its place.
      VkBindlessDestroy();
      VkCreateDummyResources();
      // The 1024 descriptors have to agree with the table size set below, as slots are used as
      // array elements of this binding.
      const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1024, VK_SHADER_STAGE_ALL, nullptr};
      VkDescriptorSetLayoutCreateInfo layout = vkInfo<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
      layout.bindingCount = 1;
      layout.pBindings = &binding;
      ASSERT_EQ(vkCreateDescriptorSetLayout(VkLogicalDevice, &layout, nullptr, &VkBindlessLayout), VK_SUCCESS);
      const VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1024};
      VkDescriptorPoolCreateInfo pool = vkInfo<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
      pool.maxSets = 1;
      pool.poolSizeCount = 1;
      pool.pPoolSizes = &size;
      ASSERT_EQ(vkCreateDescriptorPool(VkLogicalDevice, &pool, nullptr, &VkBindlessPool), VK_SUCCESS);
      VkDescriptorSetAllocateInfo alloc = vkInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
      alloc.descriptorPool = VkBindlessPool;
      alloc.descriptorSetCount = 1;
      alloc.pSetLayouts = &VkBindlessLayout;
      ASSERT_EQ(vkAllocateDescriptorSets(VkLogicalDevice, &alloc, &VkBindlessSet), VK_SUCCESS);
      VkBindlessEnabled = true;
      VkBindlessTableSize = 1024;
      seen.clear();
      real = vkUpdateDescriptorSets;
      // Replaced last, so that only writes made by the test itself are recorded.
      vkUpdateDescriptorSets = &Record;
   }
   void TearDown() override
   {
      if(real) vkUpdateDescriptorSets = real;
      VkBindlessDestroy();                 // the pool and layout with it
      VkBindlessTableSize = 0;
      // After the table, because its slot 0 refers to a placeholder view.
      VkDestroyDummyResources();
      EngineDevice::TearDown();
   }
};

TEST_F(BindlessWrite, slotsAreWrittenIntoTheTablesSetWithoutSampler)
{
   VkBindlessCreated();
   // The write goes to a real driver here, so a made-up handle will not do.
   FakeImage image(Fixture::HandleOf(VkDummyCubeImage.view)); // any live view
   ASSERT_EQ(VkBindlessGetSlot(&image, 1), 1u);
   // One write from VkBindlessCreated() for slot 0 and one from the lookup for slot 1.
   ASSERT_EQ(seen.size(), 2u);
   const VkImageView views[] = {VkDummyImage.view, VkDummyCubeImage.view};
   for(UInt i = 0; i < 2; i++)
   {
      const Seen &w = seen[i];
      EXPECT_EQ(w.set, VkBindlessSet);
      EXPECT_EQ(w.binding, 0u);
      EXPECT_EQ(w.element, i) << "slot 0 holds the placeholder";
      EXPECT_EQ(w.count, 1u);
      EXPECT_EQ(w.type, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
      EXPECT_EQ(w.sampler, VK_NULL_HANDLE);
      EXPECT_EQ(w.view, views[i]);
      EXPECT_EQ(w.layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) << "read-only layouts are on by default";
   }
   // The view belongs to the placeholder, so the image gives it up before it goes.
   image.vkView = nullptr;
}

// The budget is reset and started beside a new table, which then reports usage. While it runs a
// new entry is registered with the table's lock held, then the budget's: with the budget's lock
// held elsewhere the lookup waits inside the table's lock. Destroying the table stops the budget.
TEST_F(BindlessTable, theBudgetRunsBesideTheTableAndEntersNewEntriesInsideItsLock)
{
   if(!TexBudgetConfigured()) GTEST_SKIP() << "TG_TEX_BUDGET turns the budget off in this environment";
   TexBudgetInit();
   ASSERT_TRUE(TexBudgetActive());
   EXPECT_TRUE(VkBindless.usageTracking) << "the budget switches the table's usage tracking on";
   // Takes the budget's lock, so it must not be called while this thread already holds it.
   const auto registered = [](Image *image) {
      const ScopedSyncLock guard(TexBudgetLock);
      return TexBudgetRegistry.find(image) != nullptr;
   };
   Time.frame = 700;
   FakeImage a(0x100);
   // Held here so that the lookup stops at the point where it enters the image in the budget.
   TexBudgetLock.lock();
   std::thread lookup([&] { VkBindlessGetSlot(&a, 1); });
   Bool tableHeld = false;
   // Tries for about two seconds. A failed tryLock() means that the lookup is inside the table's
   // lock; nothing else takes that lock here.
   for(Int i = 0; i < 2000 && !tableHeld; i++)
   {
      if(VkBindless.lock.tryLock()) { VkBindless.lock.unlock(); std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
      else tableHeld = true;
   }
   EXPECT_TRUE(tableHeld) << "the lookup waits for the budget inside the table's lock";
   EXPECT_EQ(TexBudgetRegistry.elms(), 0);
   // Has to come before the join, or the lookup would wait for this thread and this thread for the
   // lookup.
   TexBudgetLock.unlock();
   lookup.join();
   ASSERT_TRUE(registered(&a));
   const ULong sequence = TexBudgetRegistry.find(&a)->sequence;
   EXPECT_EQ(TexBudgetRegistry.find(&a)->lastUsedFrame, 700) << "entered at the frame it was drawn in";
   EXPECT_EQ(VkBindlessImageCount(), 1);

   // A new entry for an image the budget already tracks moves its last use, nothing more.
   FakeImage b(0x200);
   // Tracked at frame 700 without a table entry, so the lookup at 720 is new to the table but not
   // to the budget.
   TexBudgetTrack(&b);
   const ULong bSequence = TexBudgetRegistry.find(&b)->sequence;
   Time.frame = 720;
   VkBindlessGetSlot(&b, 1);
   EXPECT_EQ(TexBudgetRegistry.elms(), 2);
   EXPECT_EQ(TexBudgetRegistry.find(&b)->sequence, bSequence);
   EXPECT_EQ(TexBudgetRegistry.find(&b)->lastUsedFrame, 720);
   VkBindlessGetSlot(&a, 1);               // an existing table entry is not entered again
   EXPECT_EQ(TexBudgetRegistry.find(&a)->sequence, sequence);

   a.release();
   EXPECT_FALSE(registered(&a)) << "a released image leaves the budget";
   EXPECT_EQ(VkBindlessImageCount(), 1);

   VkBindlessDestroy();
   EXPECT_FALSE(TexBudgetActive());
   EXPECT_EQ(TexBudgetRegistry.elms(), 0);
   EXPECT_FALSE(VkBindless.usageTracking);
   EXPECT_EQ(VkBindlessImageCount(), 0);
}

// Two image threads look up, replace and drop views while the frame begin retires both slots in
// turn; afterwards no slot is held twice or both held and free.
TEST(BindlessThreads, lookupsAndViewChangesWhileTheFrameBeginRetiresSlots)
{
   ASSERT_EQ(VkLogicalDevice, VK_NULL_HANDLE);
   VkBindlessDestroy();
   VkBindlessEnabled = true;
   VkBindlessTableSize = 4096;
   VkBindlessWriteHook = &RecordWrite;
   // 32 images in all, 16 to a thread.
   constexpr Int PerThread = 16, Rounds = 400;
   std::atomic<Int> running{2};
   std::unique_ptr<FakeImage[]> images(new FakeImage[2 * PerThread]);
   // Each thread keeps to its own images, as an Image's fields have no lock here. What the threads
   // share is the table.
   auto work = [&](Int first) {
      for(Int round = 0; round < Rounds; round++)
         for(Int i = first; i < first + PerThread; i++)
         {
            Image &image = images[i];
            // The numbers differ between images and change with the round, so no two images ever
            // have the same view. The view is made anew only after a round has dropped it.
            if(!image.vkView) image.vkView = View(0x1000 + uint64_t(i) * 0x10000 + uint64_t(round));
            VkBindlessGetSlot(&image, Flt(round));
            const VkImageView next = View(0x1000 + uint64_t(i) * 0x10000 + uint64_t(round) + 1);
            // Rounds 0, 3, 6 announce the new view, rounds 1, 4, 7 change it silently, and rounds
            // 2, 23, 44 drop the image. The remaining rounds leave the view as it is.
            if(round % 3 == 0) { VkBindlessUpdateView(&image, image.vkView, next); image.vkView = next; }
            else if(round % 3 == 1) image.vkView = next; // noticed at the next lookup
            else if(round % 7 == 2) { image.vkView = nullptr; image.del(); }
         }
      running--;
   };
   std::thread a(work, 0), b(work, PerThread);
   // Plays the frame begin: it frees what was retired into a list and then directs new retirements
   // into that same list. A slot therefore waits until its list's turn comes round again.
   for(Int begin = 0; running > 0; begin++)
   {
      const Int slot = begin & 1;
      VkBindlessRetireSlot(slot);
      // The deletion slot is changed under its lock because the image threads are retiring slots
      // meanwhile.
      const ScopedSyncLock guard(VkDeferredDeletionLock);
      VkDeletionSlot = slot;
   }
   // The checks below read the table without its lock, so both threads must have ended.
   a.join();
   b.join();

   std::set<UInt> held, free;
   for(Int i = 0; i < VkBindless.entries.elms(); i++)
   {
      const UInt s = VkBindless.entries[i].slot;
      // Slot 0 is shared by all images without a slot and is therefore left out.
      if(s) { EXPECT_TRUE(held.insert(s).second) << "slot " << s << " held twice"; }
   }
   for(Int i = 0; i < VkBindless.freeSlots.elms(); i++) EXPECT_TRUE(free.insert(VkBindless.freeSlots[i]).second);
   // Retired slots count as free here: no image holds them, and they only wait to be overwritten.
   for(const Memc<UInt> &list : VkBindless.retired)
      for(Int i = 0; i < list.elms(); i++) EXPECT_TRUE(free.insert(list[i]).second);
   for(UInt s : held) EXPECT_EQ(free.count(s), 0u) << "slot " << s << " held and free";
   // Slots are handed out from 1 upwards, so with nextUnused at 50 the 49 slots 1 to 49 must all
   // turn up. A smaller sum would mean a lost slot.
   EXPECT_EQ(held.size() + free.size(), size_t(VkBindless.nextUnused - 1)) << "every slot handed out is accounted for";

   // This is a plain TEST with no fixture, so the images and the table's globals are put back by
   // hand for whatever runs next.
   for(Int i = 0; i < 2 * PerThread; i++) images[i].release();
   VkBindlessDestroy();
   VkBindlessWriteHook = nullptr;
   VkBindlessTableSize = 0;
   VkDeletionSlot = 0;
   Writes.clear();
}

} // namespace
} // namespace TG
