// The resource tracker over real allocator objects on lavapipe.
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Misc/Text.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/EngineDevice.h"

#include <gtest/gtest.h>

#include <string>

namespace TG {
namespace {

using Fixture::DestroyLog;
using Fixture::HandleOf;

using ResourceTracker = Fixture::EngineDevice;

// A plain TEST, because formatting a handle needs no device.
TEST(ResourceTrackerText, handleIsTwelveUpperCaseDigits)
{
   // Four significant digits are padded on the left with eight zeros to make twelve.
   EXPECT_STREQ(VkTrackerHandleText(0x1A2B).data(), "000000001A2B");
   EXPECT_STREQ(VkTrackerHandleText(0xFFFF123456789ABCull).data(), "123456789ABC"); // the low 48 bits
}

TEST_F(ResourceTracker, removalTakesTheNewestEntryAndIgnoresUnknownHandles)
{
   VkResourceTracker.addImage(VK_NULL_HANDLE, "null");
   EXPECT_EQ(VkResourceTracker.images.elms(), 0);
   // The handles in this test are made-up numbers that only the tracker sees; none may reach a
   // Vulkan call.
   const VkImage h = reinterpret_cast<VkImage>(uintptr_t(0x77));
   VkResourceTracker.addImage(h, "first");
   VkResourceTracker.addImage(reinterpret_cast<VkImage>(uintptr_t(0x88)), "other");
   VkResourceTracker.addImage(h, "second");
   VkResourceTracker.removeImage(reinterpret_cast<VkImage>(uintptr_t(0x99)));
   VkResourceTracker.removeImage(VK_NULL_HANDLE);
   ASSERT_EQ(VkResourceTracker.images.elms(), 3);
   // The list holds first, other, second. Removal searches from the newest end, so it takes the
   // entry at index 2 and leaves the older one with the same handle, with the order unchanged.
   VkResourceTracker.removeImage(h);
   ASSERT_EQ(VkResourceTracker.images.elms(), 2);
   EXPECT_STREQ(VkResourceTracker.images[0].origin, "first");
   EXPECT_STREQ(VkResourceTracker.images[1].origin, "other");
   // Emptied by hand so that nothing later tries to destroy the invented handles.
   VkResourceTracker.images.clear();
}

TEST_F(ResourceTracker, forceDestroyLeavesHeldRecordsEmptyAndSilencesTheLiveReport)
{
   // Made without an origin, which the report prints as "?".
   VkGpuBuffer *held = buffer(nullptr);
   const uint64_t handle = HandleOf(held->buffer);
   const Image leaked = image("VkDummyImage");
   // The entry is given its allocation and view by hand, so that forceDestroy has all it needs to
   // free the image.
   VkResourceTracker.findImage(leaked.image)->allocation = leaked.allocation;
   VkResourceTracker.findImage(leaked.image)->view = HandleOf(leaked.view);

   const std::string bufferLine = "[VkResourceTracker] BUFFER 0x" + std::string(VkTrackerHandleText(handle).data()) + " origin=?";
   {
      Fixture::LogLines log;
      const VmaAllocator allocator = VkAllocator;
      VkAllocator = nullptr;               // no allocator: nothing is destroyed, everything is reported
      VkResourceTracker.forceDestroy();
      VkResourceTracker.reportLive();
      // The allocator has to be back before the second pass, which does destroy the objects.
      VkAllocator = allocator;
      EXPECT_TRUE(DestroyLog::handles.empty());
      // Buffers are listed before images, and the forceDestroy call without an allocator added no
      // line of its own.
      EXPECT_EQ(log.all(), (std::vector<std::string>{
         "[VkResourceTracker] === LIVE AT SHUTDOWN: 1 VkBuffer, 1 VkImage ===", bufferLine,
         "[VkResourceTracker] IMAGE  0x" + std::string(VkTrackerHandleText(HandleOf(leaked.image)).data()) + " origin=VkDummyImage"}));
   }
   Fixture::LogLines log;
   VkResourceTracker.forceDestroy();
   VkResourceTracker.reportLive();
   // Only the two forceDestroy lines: reportLive adds nothing because the lists are empty by then.
   EXPECT_EQ(log.all(), (std::vector<std::string>{
      "[VkResourceTracker] force-destroying 1 leaked VkBuffer(s) (user-global Mesh / GPU-resource destructors will run after main() returns)",
      "[VkResourceTracker] force-destroying 1 leaked VkImage(s) (static/engine Image whose del() never ran before device teardown)"}));
   EXPECT_EQ(DestroyLog::handles, (std::vector<uint64_t>{handle, HandleOf(leaked.image)}));
   // The engine still holds this record, so forceDestroy nulls the handles inside it instead of
   // leaving them dangling.
   EXPECT_EQ(held->buffer, VK_NULL_HANDLE);
   EXPECT_EQ(held->allocation, nullptr);
   VkDestroyBuffer(held);                  // the record alone
   EXPECT_EQ(held, nullptr);
   // Still two handles: releasing the emptied record did not destroy the buffer a second time.
   EXPECT_EQ(DestroyLog::handles.size(), 2u);
}

} // namespace
} // namespace TG
