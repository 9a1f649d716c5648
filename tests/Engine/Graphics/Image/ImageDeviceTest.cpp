/*
 * Exercises device images through the engine's Vulkan globals: creation in the various modes,
 * locking, clearing, dedicated memory, failed allocations, type fallback and version counting. The
 * fixture lends its test device to those globals for one test and, on teardown, flushes the frame
 * slots before handing the device back. Pixel checks write through a lock or give levels at
 * creation, then lock for reading and compare the bytes at lockData. Failures are provoked through
 * VkOomInjectCountdown and VkReclaimDeviceLocalCall, which the fixture resets. A test that changes
 * another global, such as the format table or the current command buffer, has to put it back
 * itself before teardown.
 */
#include <gtest/gtest.h>

#include "Graphics/Display/MemoryReclaim.h"
#include "Graphics/Display/RestingLayout.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageDevice.h"
#include "Misc/Sync.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/EngineGlobals.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace TG;

namespace {

// The engine's device globals over lavapipe, the usage bytes from its formats. Every image a test
// made is gone by TearDown: the retired frame slots destroy what was queued, and the tracker then
// lists no image.
class ImageDevice : public GpuTest {
protected:
   void SetUp() override
   {
      GpuTest::SetUp();
      // A fatal assertion in the base set-up returns only from that function, so the failure is
      // checked here before gpu is used.
      if(HasFatalFailure()) return;
      ASSERT_TRUE(Fixture::AdoptTestDevice(gpu, gpu.getDeviceProcAddr));
      ImageTypeUsageFill(gpu.physicalDevice);
   }
   void TearDown() override
   {
      // Injection and the reclaim callback are globals, so they are cleared first: a test that
      // stopped early must not disturb the clean-up below or the next test.
      VkOomInjectCountdown = 0;
      VkReclaimDeviceLocalCall = nullptr;
      // Deleting an image only queues its Vulkan objects on a frame slot. Every slot is retired
      // before the tracker is expected to be empty, and before the device they belong to is given
      // back.
      for(Int slot = 0; slot < VkFrameSlots; slot++) VkRetireFrameSlot(slot);
      EXPECT_EQ(VkResourceTracker.images.elms(), 0) << "an image outlived its release";
      Fixture::ReleaseTestDevice();
      GpuTest::TearDown();
   }
};

// Distinct bytes for every level and face, laid out like memory; zero in the padding blocks past
// the level's own size, which the device does not keep.
std::vector<std::vector<Byte>> Levels(const Image &image, Int seed)
{
   // The bytes follow hwType, the format actually stored, which can differ from the declared type
   // after a fallback.
   const ImageTypeInfo &row = ImageTypeInfos[image.hwType];
   std::vector<std::vector<Byte>> levels;
   for(Int mip = 0; mip < image.mips; mip++) {
      const size_t pitch = size_t(ImagePitch(image.hwW, image.hwH, mip, image.hwType));
      const size_t slice = pitch * size_t(ImageBlocksY(image.hwW, image.hwH, mip, image.hwType));
      // Counts the blocks the level really covers, from the unpadded size. For a BC1 image 9 wide,
      // mip 1 is 9 >> 1 = 4 pixels, so (4 + 3) / 4 = 1 block across, although pitch may hold more.
      const size_t across = size_t((std::max(1, image.w >> mip) + row.blockW - 1) / row.blockW);
      const size_t down = size_t((std::max(1, image.h >> mip) + row.blockH - 1) / row.blockH);
      // Depth slices and faces lie one after another within a level, so a caller finds a face by
      // multiplying its index by the face's byte size.
      std::vector<Byte> level(slice * size_t(std::max(1, image.hwD >> mip)) * size_t(image.faces()));
      for(size_t i = 0; i < level.size(); i++) {
         // Splits a byte's offset within its slice into block coordinates. With a pitch of 16 and
         // 8-byte blocks, byte 20 is in block row 1 and, from 20 % 16 / 8, block column 0.
         const size_t inSlice = i % slice, blockRow = inSlice / pitch, blockColumn = inSlice % pitch / row.blockBytes;
         // The factor 7 is odd, so the pattern repeats only after 256 bytes, and a step of 31 per
         // mip makes a mixed-up level show.
         level[i] = blockRow < down && blockColumn < across ? Byte(i * 7 + mip * 31 + seed) : 0;
      }
      levels.push_back(level);
   }
   return levels;
}

// Copies every slice of the current lock, pitch2 bytes each. The caller must hold the lock,
// because lockData is null after the last unlock.
std::vector<Byte> Locked(const Image &image) { return std::vector<Byte>(image.lockData, image.lockData + size_t(image.pitch2) * image.lockD); }

// Holds an environment variable for one scope. A null value removes the variable, which lets a
// case test the built-in default, and the destructor leaves it unset in both cases.
struct EnvVar {
   std::string name;
   EnvVar(const char *n, const char *value) : name(n) { value ? setenv(n, value, 1) : unsetenv(n); }
  ~EnvVar() { unsetenv(name.c_str()); }
};

TEST_F(ImageDevice, everyModeIsCreatedInItsRestingLayoutAndReleased)
{
   struct Case { IMAGE_MODE mode; IMAGE_TYPE type; Int w, h, d, mips; CChar8 *label; };
   // The label is the origin text the tracker is expected to record for the mode. A mip count of 0
   // asks for the full chain.
   const Case cases[] = {
      {IMAGE_2D, IMAGE_R8G8B8A8, 64, 32, 1, 0, "Image::createEx(2D)"},
      {IMAGE_CUBE, IMAGE_R8G8B8A8_SRGB, 32, 32, 1, 2, "Image::createEx(C)"},
      {IMAGE_RT, IMAGE_R8G8B8A8_SRGB, 64, 64, 1, 1, "Image::createEx(RT)"},  // with its linear twin's view format
      {IMAGE_RT, IMAGE_F16_4, 16, 16, 1, 1, "Image::createEx(RT)"},
      {IMAGE_RT_CUBE, IMAGE_R8G8B8A8, 16, 16, 1, 3, "Image::createEx(RTC)"},
      {IMAGE_DS, IMAGE_D24S8, 64, 64, 1, 1, "Image::createEx(DS)"},
      {IMAGE_SHADOW_MAP, IMAGE_D32, 128, 128, 1, 1, "Image::createEx(SHM)"},
      {IMAGE_3D, IMAGE_R8G8B8A8, 16, 16, 4, 0, "Image::createEx(3D)"},
      {IMAGE_2D, IMAGE_BC1, 9, 5, 1, 0, "Image::createEx(2D)"},
      {IMAGE_STAGING, IMAGE_R8G8B8A8, 16, 16, 1, 1, "Image::createEx(staging)"},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(std::string(c.label) + " " + ImageTypeName(c.type));
      Image image;
      ASSERT_TRUE(image.createEx(c.w, c.h, c.d, c.type, c.mode, c.mips, 1, nullptr, 0));
      ASSERT_NE(image.vkImage, nullptr);
      ASSERT_NE(image.vkMemory, nullptr);
      const VkResourceTrackerClass::Entry *const entry = VkResourceTracker.findImage(image.vkImage);
      ASSERT_NE(entry, nullptr);
      EXPECT_STREQ(entry->origin, c.label);
      EXPECT_EQ(entry->allocation, image.vkMemory);
      // The tracker keeps the view as an integer, so the handle is converted before comparing. For
      // a staging image, which has no view, both sides are 0.
      EXPECT_EQ(entry->view, ULong(reinterpret_cast<uintptr_t>(image.vkView)));
      EXPECT_EQ(image.bytePP, ImageTypeInfos[c.type].bytePP);
      EXPECT_GT(image.memUsage(), 0u);
      if(c.mode == IMAGE_STAGING) {
         EXPECT_EQ(image.vkView, nullptr);
         EXPECT_EQ(image.vkLayout, UInt(VK_IMAGE_LAYOUT_UNDEFINED));
         EXPECT_FALSE(image.lock(LOCK_READ)) << "staging images are never locked";
      } else {
         EXPECT_NE(image.vkView, nullptr);
         // Types with depth bits rest in a different layout from colour types, so the flag comes
         // from the type's d entry rather than from the mode.
         EXPECT_EQ(image.vkLayout, UInt(VkRestingLayout(ImageTypeInfos[c.type].d > 0)));
      }
      // The handle and size are cleared at once, even though the Vulkan image itself stays in the
      // tracker until its slot is retired.
      image.del();
      EXPECT_EQ(image.vkImage, nullptr);
      EXPECT_EQ(image.w, 0);
   }
}

TEST_F(ImageDevice, anIdenticalCreateKeepsTheVulkanImage)
{
   Image image;
   // The request for 20 mips is cut to what 64x64 can hold: 64, 32, 16, 8, 4, 2 and 1, which is 7.
   ASSERT_TRUE(image.createEx(64, 64, 1, IMAGE_R8G8B8A8, IMAGE_2D, 20, 1, nullptr, 0));
   EXPECT_EQ(image.mips, 7);
   const VkImage first = image.vkImage;
   // Here 0 resolves to the same 7 mips, so the existing image matches and is kept. The last
   // argument is no part of that match and is just recorded in skippedMips.
   ASSERT_TRUE(image.createEx(64, 64, 1, IMAGE_R8G8B8A8, IMAGE_2D, 0, 1, nullptr, 2));
   EXPECT_EQ(image.vkImage, first);
   EXPECT_EQ(image.skippedMips, 2);
   // A different mip count is enough to force a new image.
   ASSERT_TRUE(image.createEx(64, 64, 1, IMAGE_R8G8B8A8, IMAGE_2D, 3, 1, nullptr, 0));
   EXPECT_NE(image.vkImage, VK_NULL_HANDLE);
   EXPECT_EQ(image.mips, 3);
   EXPECT_EQ(VkResourceTracker.images.elms(), 2) << "the replaced image waits for its frame slot";

   // A refused create does not keep the previous image: the object is left empty, and the next
   // call shows that it can still be used.
   EXPECT_FALSE(image.createEx(64, 64, 4, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, nullptr, 0)) << "2D with depth 4";
   EXPECT_EQ(image.vkImage, nullptr);
   EXPECT_TRUE(image.createEx(64, 64, 4, IMAGE_R8G8B8A8, IMAGE_3D, 1, 1, nullptr, 0));
}

TEST_F(ImageDevice, levelsGivenAtCreationReadBackByteForByte)
{
   struct Case { IMAGE_MODE mode; IMAGE_TYPE type; Int w, h; };
   const Case cases[] = {
      {IMAGE_2D, IMAGE_R8G8B8A8, 8, 8},
      {IMAGE_2D, IMAGE_BC1, 9, 9},        // mip 1: two padded blocks per row in the buffer, one on the device
      {IMAGE_CUBE, IMAGE_R8G8, 4, 4},
      {IMAGE_RT, IMAGE_F16_4, 4, 2},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(ImageTypeName(c.type));
      // A memory image of the same size and type supplies the pitches and block counts, so the
      // source data has the padding that createEx expects.
      Image layout;                         // the memory layout the levels are given in
      ASSERT_TRUE(layout.createEx(c.w, c.h, 1, c.type, c.mode == IMAGE_CUBE ? IMAGE_MEMORY_CUBE : IMAGE_MEMORY, 0, 1, nullptr, 0));
      const std::vector<std::vector<Byte>> levels = Levels(layout, 3);
      // The pointers borrow the vectors' storage, so levels has to stay alive and unchanged until
      // createEx has returned.
      std::vector<const Byte *> pointers;
      for(const std::vector<Byte> &level : levels) pointers.push_back(level.data());

      Image image;
      ASSERT_TRUE(image.createEx(c.w, c.h, 1, c.type, c.mode, 0, 1, pointers.data(), 0));
      EXPECT_EQ(image.vkLayout, UInt(VkRestingLayout(false)));
      for(Int mip = 0; mip < image.mips; mip++)
         for(Int face = 0; face < image.faces(); face++) {
            ASSERT_TRUE(image.lock(LOCK_READ, mip, face)) << mip << ' ' << face;
            // With a depth of 1, pitch2 is the size of one face, and faces are cut from the level
            // by it. In the 4x4 R8G8 cube, mip 0 has 32 bytes per face, so face 2 is bytes 64 to
            // 95.
            const size_t bytes = size_t(image.pitch2);
            EXPECT_EQ(Locked(image), std::vector<Byte>(levels[mip].begin() + face * bytes, levels[mip].begin() + (face + 1) * bytes)) << mip << ' ' << face;
            image.unlock();
         }
   }
}

TEST_F(ImageDevice, aLevelThatCannotBeUploadedFailsTheCreation)
{
   const std::vector<Byte> pixels(16 * 16 * 4, 0x77);
   const Byte *const levels[1] = {pixels.data()};
   // With the pool emptied, the upload must allocate a new staging buffer, and that allocation is
   // what the countdown can hit. A pooled buffer would let the creation succeed.
   VkStagingPool::destroyAll();
   VkOomInjectCountdown = 2;                // the image's memory, then the staging buffer fails
   Image image;
   EXPECT_FALSE(image.createEx(16, 16, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, levels, 0));
   EXPECT_EQ(image.vkImage, nullptr);
   EXPECT_EQ(image.w, 0);
   // The countdown has run out by now, so the same object and the same arguments succeed.
   EXPECT_TRUE(image.createEx(16, 16, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, levels, 0));
}

TEST_F(ImageDevice, aWrittenLevelIsUploadedAndReadBack)
{
   for(const IMAGE_MODE mode : {IMAGE_2D, IMAGE_SHADOW_MAP}) {
      SCOPED_TRACE(Int(mode));
      const IMAGE_TYPE type = mode == IMAGE_2D ? IMAGE_R8G8B8A8 : IMAGE_D32;
      Image image;
      ASSERT_TRUE(image.createEx(32, 16, 1, type, mode, 0, 1, nullptr, 0));
      // Mip 2 of the 32x16 colour image is 8x4 with a pitch of 32 bytes, which tests size and
      // pitch on a level other than the first.
      const Int mip = mode == IMAGE_2D ? 2 : 0;
      ASSERT_TRUE(image.lock(LOCK_WRITE, mip));
      EXPECT_EQ(image.lockW, 32 >> mip);
      EXPECT_EQ(image.lockH, 16 >> mip);
      EXPECT_EQ(image.pitch, UInt((32 >> mip) * 4));
      std::vector<Byte> written(size_t(image.pitch2));
      for(size_t i = 0; i < written.size(); i++) written[i] = mode == IMAGE_2D ? Byte(i * 13 + 1) : 0;
      if(mode == IMAGE_SHADOW_MAP)          // depths in [0, 1]
         for(size_t i = 0; i < written.size() / 4; i++) { const Flt depth = Flt(i) / Flt(written.size()); std::memcpy(&written[i * 4], &depth, 4); }
      std::memcpy(image.lockData, written.data(), written.size());
      image.unlock();
      EXPECT_EQ(image.lockData, nullptr) << "the copy goes with the last unlock";
      EXPECT_EQ(image.lockMode, 0);
      EXPECT_EQ(image.vkLayout, UInt(VkRestingLayout(mode != IMAGE_2D)));

      ASSERT_TRUE(image.lock(LOCK_READ, mip));
      EXPECT_EQ(Locked(image), written);
      image.unlock();
   }
}

// With a frame open, unlocks record into the slot's upload command buffer; a read-back submits it first.
TEST_F(ImageDevice, uploadsOfAnOpenFrameGoThroughItsUploadCommandBuffer)
{
   Image image;
   ASSERT_TRUE(image.createEx(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, nullptr, 0));
   // The swapchain handle and the command buffer together make the engine see an open frame. The
   // handle is a dummy, so nothing here may present or acquire.
   VkSwapchainHandle = reinterpret_cast<VkSwapchainKHR>(uintptr_t(0x1)); // never used by the uploads
   VkCurrentCommandBuffer = VkSlotFrameCommandBuffer(VkFrameSlot);
   const ULong synchronous = VkTransferStats.uploads;
   for(const Byte value : {Byte(0x11), Byte(0x22)}) { // the second write of the frame waits for the first
      ASSERT_TRUE(image.lock(LOCK_WRITE));
      std::memset(image.lockData, value, size_t(image.pitch2));
      image.unlock();
   }
   // Two writes list the image once for the slot, not twice.
   EXPECT_EQ(VkFrameSlotStates[VkFrameSlot].touchedImages.elms(), 1);
   EXPECT_EQ(VkTransferStats.uploads, synchronous) << "nothing submitted yet";
   ASSERT_TRUE(image.lock(LOCK_READ));
   // Reading 0x22 proves both that the recorded work was submitted and that the second write
   // landed after the first.
   EXPECT_EQ(Locked(image), std::vector<Byte>(size_t(image.pitch2), 0x22));
   image.unlock();
   // Both globals are cleared before teardown, which would otherwise retire the slots with a frame
   // still seeming open.
   VkSwapchainHandle = VK_NULL_HANDLE;
   VkCurrentCommandBuffer = VK_NULL_HANDLE;
}

TEST_F(ImageDevice, locksNestOnlyOnTheirLevelInCompatibleModes)
{
   Image image;
   ASSERT_TRUE(image.createEx(16, 16, 1, IMAGE_R8G8B8A8, IMAGE_2D, 0, 1, nullptr, 0));
   struct Case { LOCK_MODE held, inner; Int innerMip; Bool nests; };
   // An inner read needs an outer lock that reads, and an inner write or append needs an outer
   // lock that writes. READ_WRITE inside READ therefore fails on its write half.
   const Case cases[] = {
      {LOCK_WRITE, LOCK_READ, 1, false},
      {LOCK_WRITE, LOCK_APPEND, 1, true},
      {LOCK_APPEND, LOCK_WRITE, 1, true},
      {LOCK_READ, LOCK_READ, 1, true},
      {LOCK_READ, LOCK_READ_WRITE, 1, false},
      {LOCK_READ_WRITE, LOCK_READ, 1, true},
      {LOCK_READ_WRITE, LOCK_WRITE, 1, true},
      {LOCK_READ_WRITE, LOCK_APPEND, 1, true},
      {LOCK_READ, LOCK_READ, 2, false},      // another level
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(std::to_string(c.held) + " then " + std::to_string(c.inner));
      ASSERT_TRUE(image.lock(c.held, 1));
      EXPECT_EQ(image.lock(c.inner, c.innerMip), c.nests);
      // A refused inner lock leaves the count at 1, so it must not be matched by an unlock. That
      // is why the first unlock below depends on nests.
      EXPECT_EQ(image.lockCount, c.nests ? 2 : 1);
      if(c.nests) image.unlock();
      image.unlock();
      EXPECT_EQ(image.lockCount, 0);
   }
   EXPECT_FALSE(image.lock(LOCK_MODE(0))) << "lock mode 0";
   // A 16x16 image has levels 0 to 4, so 5 is the first one out of range.
   EXPECT_FALSE(image.lock(LOCK_READ, 5)) << "no such level";

   // Release ends one level: a written outer lock is uploaded first; a nested one loses its copy with the image.
   ASSERT_TRUE(image.lock(LOCK_READ_WRITE, 0));
   ASSERT_TRUE(image.lock(LOCK_READ, 0));
   image.del();
   EXPECT_EQ(image.lockData, nullptr);
   EXPECT_EQ(image.lockCount, 0);
   ASSERT_TRUE(image.createEx(16, 16, 1, IMAGE_R8G8B8A8, IMAGE_2D, 0, 1, nullptr, 0));

   // Without a logical device a read lock is refused. The handle is put back straight away because
   // teardown still needs it to destroy the image.
   const VkDevice device = VkLogicalDevice;
   VkLogicalDevice = VK_NULL_HANDLE;
   EXPECT_FALSE(image.lock(LOCK_READ));
   VkLogicalDevice = device;
}

TEST(MemoryImage, aSingleLevelImageLocksWhileAnotherThreadHoldsTheMemoryLock)
{
   Image memory;
   ASSERT_TRUE(memory.createMemory(4, 4, IMAGE_R8G8B8A8));
   std::atomic<Bool> holding{false}, done{false};
   // The thread holds the lock for the whole check, so a lock() that waited for MemoryImageLock
   // would hang here rather than fail an expectation.
   std::thread holder([&] {
      const ScopedSyncLock guard(MemoryImageLock);
      holding = true;
      while(!done) std::this_thread::yield();
   });
   while(!holding) std::this_thread::yield();
   // These checks are EXPECT and not ASSERT on purpose: an early return would skip done and join,
   // and destroying a joinable std::thread ends the process.
   EXPECT_TRUE(memory.lock(LOCK_WRITE));
   // The lock hands out the image's own storage instead of a copy.
   EXPECT_EQ(memory.lockData, memory.memory);
   memory.unlock();
   done = true;
   holder.join();
}

TEST_F(ImageDevice, clearOfACubeTargetUploadsEveryLevelOfEveryFace)
{
   Image image;
   ASSERT_TRUE(image.createEx(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_RT_CUBE, 3, 1, nullptr, 0));
   // One level of one face is made non-zero first, so that the zeros read back later can only come
   // from clear.
   ASSERT_TRUE(image.lock(LOCK_WRITE, 1, 4));
   std::memset(image.lockData, 0x5A, size_t(image.pitch2));
   image.unlock();
   // Taken after the write above, so that its own upload is not counted.
   const ULong before = VkTransferStats.uploads;
   image.clear();
   // 3 mips times 6 faces, each uploaded separately, make 18.
   EXPECT_EQ(VkTransferStats.uploads - before, 18u);
   ASSERT_TRUE(image.lock(LOCK_READ, 1, 4));
   EXPECT_EQ(Locked(image), std::vector<Byte>(size_t(image.pitch2), 0));
   image.unlock();
}

TEST_F(ImageDevice, largeImagesAskForDedicatedMemoryUnderTheThreshold)
{
   struct Case { const char *kib; Int size; Bool dedicated; };
   const Case cases[] = {
      {nullptr, 1024, true},                // 5.3 MB with its mips, threshold 4096 KiB
      {nullptr, 512, false},                // 1.3 MB
      {"0", 1024, false},
      {"-5", 1024, false},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(std::string(c.kib ? c.kib : "unset") + " " + std::to_string(c.size));
      const EnvVar kib("TG_VK_DEDICATED_IMAGE_KB", c.kib);
      // A value of -1 makes the next creation read the variable again. Without it, the threshold
      // of the previous case would still apply.
      VkDedicatedImageBytes = -1;
      VmaBudget before[VK_MAX_MEMORY_HEAPS] = {}, after[VK_MAX_MEMORY_HEAPS] = {};
      vmaGetHeapBudgets(VkAllocator, before);
      Image image;
      ASSERT_TRUE(image.createEx(c.size, c.size, 1, IMAGE_R8G8B8A8, IMAGE_2D, 0, 1, nullptr, 0));
      vmaGetHeapBudgets(VkAllocator, after);
      VmaAllocationInfo info{};
      vmaGetAllocationInfo(VkAllocator, image.vkMemory, &info);
      VkDeviceSize grown = 0;
      // A dedicated allocation adds a block of exactly the image's size. Otherwise the growth is 0
      // when an existing block has room, or the size of a whole new shared block, and neither
      // equals info.size.
      for(UInt heap = 0; heap < VK_MAX_MEMORY_HEAPS; heap++) grown += after[heap].statistics.blockBytes - before[heap].statistics.blockBytes;
      EXPECT_EQ(grown == info.size, c.dedicated) << "memory of its own is exactly the image's size";
      image.del();
      // The memory is freed now rather than at teardown, so the next case starts its budget
      // without this image.
      for(Int slot = 0; slot < VkFrameSlots; slot++) VkRetireFrameSlot(slot);
   }
   // Drops the threshold cached from the last case, so that later tests read the environment
   // afresh.
   VkDedicatedImageBytes = -1;
}

TEST_F(ImageDevice, outOfMemoryIsRetriedOnlyAfterSomethingWasReclaimed)
{
   Fixture::LogLines log;
   Image image;
   // The first allocation fails and no reclaim callback is set, so nothing can be freed and the
   // creation gives up without a second attempt.
   VkOomInjectCountdown = 1;
   EXPECT_FALSE(image.createEx(256, 256, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, nullptr, 0));
   // Result and format are printed as Vulkan's own numbers; -2 is VK_ERROR_OUT_OF_DEVICE_MEMORY.
   EXPECT_TRUE(log.has("[VkMemory] Image::createEx allocation failed: result=-2, 256x256 format=37 mips=1 layers=1"));
   EXPECT_EQ(image.vkImage, nullptr);
   EXPECT_EQ(image.w, 0);

   VkOomInjectCountdown = 1;
   // The callback frees nothing but reports success, which is what allows the retry. The countdown
   // is spent by then, so the second attempt gets its memory.
   VkReclaimDeviceLocalCall = [](CChar8 *) { return true; };
   EXPECT_TRUE(image.createEx(256, 256, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, nullptr, 0));
   EXPECT_NE(image.vkImage, nullptr);
   // Still the one line from the first part: a failure that the retry makes good is not logged.
   EXPECT_EQ(log.count("[VkMemory] Image::createEx allocation failed"), 1u);
}

TEST_F(ImageDevice, aTypeTheDeviceCannotSampleFallsBackToItsReplacement)
{
   // The format table is global, so the entry is saved here and restored below.
   const Byte usage = ImageTypeInfos[IMAGE_BC7].usage;
   ImageTypeInfos[IMAGE_BC7].usage = 0;     // a device without BC formats
   EXPECT_FALSE(ImageSupported(IMAGE_BC7, IMAGE_2D));
   // Memory and staging modes are accepted with no usage bits at all, as the device never samples
   // such images.
   EXPECT_TRUE (ImageSupported(IMAGE_BC7, IMAGE_MEMORY, 4));
   EXPECT_TRUE (ImageSupported(IMAGE_BC7, IMAGE_STAGING));
   Image image;
   EXPECT_TRUE(image.create(8, 8, 1, IMAGE_BC7, IMAGE_2D, 1));
   // The image keeps the requested type and reports the format really stored in hwType. Code that
   // computes pitches has to use the latter.
   EXPECT_EQ(image.type, IMAGE_BC7);
   EXPECT_EQ(image.hwType, IMAGE_R8G8B8A8);
   image.del();
   // The last argument turns the fallback off, so the unsupported type now fails.
   EXPECT_FALSE(image.create(8, 8, 1, IMAGE_BC7, IMAGE_2D, 1, false));
   ImageTypeInfos[IMAGE_BC7].usage = usage;

   EXPECT_TRUE (ImageSupported(IMAGE_R8G8B8A8, IMAGE_RT));
   EXPECT_FALSE(ImageSupported(IMAGE_R8G8B8A8, IMAGE_RT, 4)) << "multi-sampling is never offered";
   EXPECT_FALSE(ImageSupported(IMAGE_TYPE(89), IMAGE_2D));
}

TEST_F(ImageDevice, versionsFollowWritesNotReads)
{
   Image image;
   ASSERT_TRUE(image.createEx(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, nullptr, 0));
   const ULong first = ImageVersionGet(image);
   ASSERT_TRUE(image.lock(LOCK_READ));
   image.unlock();
   EXPECT_EQ(ImageVersionGet(image), first) << "a read";
   ASSERT_TRUE(image.lock(LOCK_WRITE));
   // An append nested in the write shows that the version moves when the lock count reaches zero,
   // not at each unlock.
   ASSERT_TRUE(image.lock(LOCK_APPEND));
   image.unlock();
   EXPECT_EQ(ImageVersionGet(image), first) << "an inner unlock";
   image.unlock();
   const ULong written = ImageVersionGet(image);
   EXPECT_GT(written, first) << "the last write unlock";
   image.del();
   // Deleting counts as a change too, so anyone who remembered the written version will notice it.
   EXPECT_GT(ImageVersionGet(image), written);
}

// The staging pool empty and every staging allocation failing: the write cannot reach the device.
TEST_F(ImageDevice, aLostUploadIsReportedAndKeepsTheVersion)
{
   Image image;
   ASSERT_TRUE(image.createEx(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, nullptr, 0));
   const ULong version = ImageVersionGet(image);
   VkStagingPool::destroyAll();
   VkOomInjectCountdown = 1;
   // Each reclaim attempt arms the next failure and returns false, so all nine uploads in the loop
   // fail rather than just the first.
   VkReclaimDeviceLocalCall = [](CChar8 *) { VkOomInjectCountdown = 1; return false; };
   Fixture::LogLines log;
   for(Int i = 0; i < 9; i++) {
      // The write lock itself succeeds, so a caller learns of the loss from the log and the
      // unchanged version, not from lock().
      ASSERT_TRUE(image.lock(LOCK_WRITE));
      image.unlock();
   }
   EXPECT_EQ(ImageVersionGet(image), version);
   // Nine uploads are lost but eight lines appear. One of the eight carries the note that further
   // reports are suppressed.
   EXPECT_EQ(log.count("[VkMemory] Image::unlock upload lost: 8x8 format=37 mip=0"), 8u);
   EXPECT_TRUE(log.has("[VkMemory] Image::unlock upload lost: 8x8 format=37 mip=0 (further reports suppressed)"));
}

} // namespace
