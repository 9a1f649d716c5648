// Deferred destruction by frame slot and the fatal device fault, on lavapipe with real allocator
// objects; the validation layer reports anything left alive when the test device goes.
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/FrameSlots.h"
#include "Misc/Log.h"
#include "Misc/Text.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/TempFolder.h"
#include "FatalText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace TG {
namespace {

using Fixture::DestroyLog;
using Fixture::HandleOf;

// Puts real buffers, images, views and samplers on a frame slot's lists and checks that they live
// until that slot retires, and in which order they then go. DestroyLog gathers the buffer and
// image handles, while the vectors here gather samplers and views through swapped vkDestroy
// pointers. Tests choose the slot through VkDeletionSlot, queue objects, retire and compare
// handles. The last test runs the device fault in a child process and reads the report it leaves
// on disk.
std::vector<uint64_t> DestroyedSamplers, DestroyedViews;
// The replacements are lambdas without captures, as a plain function pointer demands, so the real
// entry points have to be kept in globals.
PFN_vkDestroySampler   RealDestroySampler;
PFN_vkDestroyImageView RealDestroyView;

class DeferredDestruction : public Fixture::EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      // Gives each test the same start: slot 0 chosen and shutting down switched off.
      VkResetDeviceState();
      DestroyedSamplers.clear();
      DestroyedViews.clear();
      RealDestroySampler = vkDestroySampler;
      RealDestroyView = vkDestroyImageView;
      // The handle is noted first and the call then passed on, so the object really dies and the
      // validation layer has no leak to report.
      vkDestroySampler = [](VkDevice d, VkSampler s, const VkAllocationCallbacks *a) { DestroyedSamplers.push_back(HandleOf(s)); RealDestroySampler(d, s, a); };
      vkDestroyImageView = [](VkDevice d, VkImageView v, const VkAllocationCallbacks *a) { DestroyedViews.push_back(HandleOf(v)); RealDestroyView(d, v, a); };
   }
   void TearDown() override
   {
      // Retires what a test left queued, in both slots, while the replacements and the device are
      // still in place.
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      vkDestroySampler = RealDestroySampler;
      vkDestroyImageView = RealDestroyView;
      VkResetDeviceState();
      EngineDevice::TearDown();
   }
};

TEST_F(DeferredDestruction, slotRetiresBuffersAndSamplersNewestFirstImagesOldestFirst)
{
   VkDeletionSlot = 1;
   VkGpuBuffer *b1 = buffer(), *b2 = buffer();
   // Taken as numbers now, because the VkGpuBuffer records must not be read once they have been
   // handed over for destruction.
   const uint64_t h1 = HandleOf(b1->buffer), h2 = HandleOf(b2->buffer);
   const Image i1 = image(), i2 = image();
   const VkSampler s1 = sampler(), s2 = sampler();
   VkDeferDestroyBuffer(b1);
   VkDeferDestroyBuffer(b2);
   VkDeferDestroyImage(i1.view, i1.image, i1.allocation);
   VkDeferDestroyImage(i2.view, i2.image, i2.allocation);
   VkDeferDestroySampler(s1);
   VkDeferDestroySampler(s2);
   EXPECT_EQ(VkDeferredBuffers[1].elms(), 2);
   EXPECT_EQ(VkDeferredImages[1].elms(), 2);

   // Everything was queued under slot 1, so retiring slot 0 must leave it alive and the counts at
   // 2 and 2.
   VkRetireFrameSlot(0);                   // the other slot holds nothing
   EXPECT_TRUE(DestroyLog::handles.empty());
   Int images, buffers;
   ASSERT_TRUE(VkDeferredCounts(images, buffers));
   EXPECT_EQ(images, 2);
   EXPECT_EQ(buffers, 2);

   VkRetireFrameSlot(1);
   // Queued as b1, b2, i1, i2 and destroyed as b2, b1, i1, i2: buffers before images, the buffers
   // in reverse.
   EXPECT_EQ(DestroyLog::handles, (std::vector<uint64_t>{h2, h1, HandleOf(i1.image), HandleOf(i2.image)}));
   EXPECT_EQ(DestroyedViews, (std::vector<uint64_t>{HandleOf(i1.view), HandleOf(i2.view)}));
   EXPECT_EQ(DestroyedSamplers, (std::vector<uint64_t>{HandleOf(s2), HandleOf(s1)}));
   // Retiring also drops the tracker's entries, not just the Vulkan objects.
   EXPECT_EQ(VkResourceTracker.buffers.elms(), 0);
   EXPECT_EQ(VkResourceTracker.images.elms(), 0);
   EXPECT_EQ(VkDeferredBuffers[1].elms(), 0);
   VkRetireFrameSlot(1);                   // empty lists retire again without effect
   EXPECT_EQ(DestroyLog::handles.size(), 4u);
}

TEST_F(DeferredDestruction, incompleteReleasesQueueOnlyWhatCanBeDestroyed)
{
   const Image i = image();
   VkDeferDestroyBuffer(nullptr);
   VkDeferDestroyImage(VK_NULL_HANDLE, i.image, nullptr);     // no view, no allocation: nothing
   // An allocation without its image is ignored too, so i.allocation stays valid for the complete
   // release further down.
   VkDeferDestroyImage(VK_NULL_HANDLE, VK_NULL_HANDLE, i.allocation);
   EXPECT_EQ(VkDeferredImages[0].elms(), 0);
   EXPECT_EQ(VkDeferredBuffers[0].elms(), 0);

   VkDeferDestroyImage(i.view, i.image, nullptr);             // a view-only triple: the view alone
   VkRetireFrameSlot(0);
   EXPECT_EQ(DestroyedViews, (std::vector<uint64_t>{HandleOf(i.view)}));
   EXPECT_TRUE(DestroyLog::handles.empty());
   EXPECT_EQ(VkResourceTracker.images.elms(), 1);             // the image stays tracked and alive

   // The rest of the same image, now with its allocation: this time both go, and nothing is left
   // for the validation layer to report.
   VkDeferDestroyImage(VK_NULL_HANDLE, i.image, i.allocation);
   VkRetireFrameSlot(0);
   EXPECT_EQ(DestroyLog::handles, (std::vector<uint64_t>{HandleOf(i.image)}));
   EXPECT_EQ(VkResourceTracker.images.elms(), 0);
}

TEST_F(DeferredDestruction, shuttingDownDestroysAtOnceUntilTheNextDevice)
{
   // With this set the defer calls destroy on the spot, so the logs fill without any slot being
   // retired.
   VkShuttingDown = true;
   VkGpuBuffer *b = buffer();
   const uint64_t handle = HandleOf(b->buffer);
   const VkSampler s = sampler();
   VkDeferDestroyBuffer(b);
   VkDeferDestroySampler(s);
   EXPECT_EQ(DestroyLog::handles, (std::vector<uint64_t>{handle}));
   EXPECT_EQ(DestroyedSamplers, (std::vector<uint64_t>{HandleOf(s)}));
   EXPECT_EQ(VkDeferredBuffers[0].elms() + VkDeferredBuffers[1].elms(), 0);

   // Moved off 0 so that the reset has something to undo.
   VkDeletionSlot = 1;
   VkResetDeviceState();
   EXPECT_FALSE(VkShuttingDown);
   EXPECT_EQ(VkDeletionSlot, 0);
   // Deferral works again: the buffer waits in slot 0 until tear-down retires it.
   VkDeferDestroyBuffer(buffer());
   EXPECT_EQ(VkDeferredBuffers[0].elms(), 1);
}

// The whole fault path in a child process: one report beside the log line, then the fatal text.
TEST_F(DeferredDestruction, fatalDeviceLossWritesOneReportAndEnds)
{
   Fixture::TempFolder folder;
   setenv("TG_VK_DEVICE_FAULT_OUT", (folder / "fault/report.json").c_str(), 0); // the re-run child keeps the parent's folder
   // Read back instead of built from folder: the child runs this test from the top with a folder
   // of its own, but must expect the parent's path.
   const std::string path = std::getenv("TG_VK_DEVICE_FAULT_OUT");
   setenv("TG_NO_MSG_BOX", "1", 1);
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // The pattern is matched against the child's stderr, so the hook and the fatal text are both
   // sent there. The memory figures are left open as digits, since they differ between machines.
   EXPECT_EXIT({
      Fixture::FatalTextToStderr();
      LogHook = [](const Str &line) { std::fprintf(stderr, "%s\n", ToUTF8(line).data()); };
      VulkanDeviceFault(VK_ERROR_DEVICE_LOST, "frame/vkQueueSubmit", true, 0, 1);
   }, ::testing::ExitedWithCode(255),
      "\\[VulkanDeviceFault\\] fatal result=VK_ERROR_DEVICE_LOST \\(-4\\) context=frame/vkQueueSubmit frame_slot=0 image_index=1 "
      "extension=0 addresses=0 vendor_infos=0 device_local=[0-9]+/[0-9]+ MiB \\(heap-size fallback\\) artifact=" + path + "\n"
      "Vulkan critical operation failed: frame/vkQueueSubmit returned VK_ERROR_DEVICE_LOST \\(-4\\)\\.\n"
      "The logical device is poisoned; no further GPU submissions will be made\\.");
   unsetenv("TG_VK_DEVICE_FAULT_OUT");
   unsetenv("TG_NO_MSG_BOX");

   std::vector<std::string> files;
   for(const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path())) files.push_back(entry.path().string());
   // The folder holds the report and nothing else, so no second report or half-written file stayed
   // behind.
   ASSERT_EQ(files, std::vector<std::string>{path});
   std::ifstream in(path);
   // The ordered type keeps the keys as they stand in the file; the plain json type sorts them,
   // and the key check at the end would fail.
   const auto report = nlohmann::ordered_json::parse(in);
   EXPECT_EQ(report["result"]["name"], "VK_ERROR_DEVICE_LOST");
   EXPECT_EQ(report["frame_slot"], 0);
   EXPECT_EQ(report["image_index"], 1);
   EXPECT_TRUE(report["device"]["available"]);
   EXPECT_NE(report["device"]["name"].get<std::string>().find("llvmpipe"), std::string::npos);
   EXPECT_EQ(report["memory"]["heaps"].size(), 1u);
   EXPECT_TRUE(report["memory"]["available"]);
   EXPECT_EQ(report["device_fault"]["attempted"], false);
   // -7 is VK_ERROR_EXTENSION_NOT_PRESENT, in keeping with extension=0 in the log line and the
   // query not attempted.
   EXPECT_EQ(report["device_fault"]["count_result"], -7);
   EXPECT_EQ(report["limits"]["flight_events"], 128);
   std::vector<std::string> keys;
   for(auto it = report["device"].begin(); it != report["device"].end(); ++it) keys.push_back(it.key());
   EXPECT_EQ(keys, (std::vector<std::string>{"available", "name", "vendor_id", "device_id", "device_type", "driver_version", "api_version"}));
}

} // namespace
} // namespace TG
