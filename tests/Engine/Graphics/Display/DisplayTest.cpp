// The display on lavapipe through a real window under the test display, with the validation layer
// on: every test fails on any error or warning it reports.
#include "Application/Application.h"
#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Renderer/Renderer.h"
#include "Misc/Text.h"
#include "Platform/Window.h"

#include "FatalText.h"
#include "RealDisplay.h"
#include "GpuTestDevice.h"
#include "LogLines.h"
#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

namespace TG {
namespace {

using Fixture::Width;
using Fixture::Height;
using Fixture::RealDisplay;

// The names of this process's threads, as the system shows them.
std::multiset<std::string> ThreadNames()
{
   std::multiset<std::string> names;
   for(const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
   {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      if(std::getline(comm, name)) names.insert(name);
   }
   return names;
}

TEST_F(RealDisplay, createAndDelBringTheDeviceUpAndDown)
{
   Fixture::LogLines log;
   ASSERT_TRUE(D.create());
   EXPECT_TRUE(D.created());
   EXPECT_FALSE(Platform::VulkanDriversWarming());   // the display's own instance holds the drivers now
   EXPECT_TRUE(D.swapchainExists());
   EXPECT_NE(VkLogicalDevice, VK_NULL_HANDLE);
   EXPECT_EQ(D.deviceName().data() ? std::string(D.deviceName().data()).rfind("llvmpipe", 0) : std::string::npos, 0u);
   EXPECT_GT(D.deviceMemory, 0);
   EXPECT_EQ(VkSwapchainViews.elms(), VkSwapchainImages.elms());
   EXPECT_EQ(VkPresentSemaphores.elms(), VkSwapchainImages.elms());
   EXPECT_EQ(BackBuffer.width, Width);
   EXPECT_EQ(BackBuffer.height, Height);
   EXPECT_EQ(BackBuffer.type, IMAGE_B8G8R8A8_SRGB);
   for(const char *line : {"Display.createDevice", "TG_CAPS gpu_pci_bdf=none", "Vulkan: 'descriptorIndexing' NOT supported by this device - disabled",
                           "Vulkan: no dedicated compute family — async compute users will share the graphics family",
                           "Vulkan: driver memory-budget reporting unavailable; using physical heap limits", "Vulkan: swapchain format=50, color-space=0",
                           "Vulkan driver pipeline cache: file-present=0, accepted=0, bytes=0"})
      EXPECT_TRUE(log.has(line)) << line;
   const std::string caps = log.starting("TG_CAPS gpu=");
   EXPECT_EQ(caps.rfind("TG_CAPS gpu=llvmpipe", 0), 0u) << caps;
   EXPECT_NE(caps.find(" vendor=0x10005 "), std::string::npos) << caps;
   // One draw context: the draw pool has its single worker.
   EXPECT_TRUE(DrawThreads.created());
   EXPECT_EQ(DrawThreads.threads(), 1);
   EXPECT_EQ(ThreadNames().count("TG.Draw #0"), 1u);

   D.del();
   EXPECT_FALSE(DrawThreads.created());
   EXPECT_EQ(ThreadNames().count("TG.Draw #0"), 0u);
   EXPECT_FALSE(D.created());
   EXPECT_FALSE(D.swapchainExists());
   EXPECT_EQ(VkLogicalDevice, VK_NULL_HANDLE);
   EXPECT_EQ(VkInstanceHandle, VK_NULL_HANDLE);
   EXPECT_EQ(VkSurfaceHandle, VK_NULL_HANDLE);
}

// The drivers' thread makes the display's instance beside the desktop's start: the display takes
// it when it enabled the window's extensions, and otherwise makes its own.
TEST_F(RealDisplay, theDisplayTakesTheDriversInstanceWhenItHasTheWindowsExtensions)
{
   for(const bool windowSystems : {true, false})
   {
      SCOPED_TRACE(windowSystems ? "the thread's instance has the surfaces" : "it has none");
      Platform::VulkanDriversWarmEnd();   // what an earlier test left
      Platform::VulkanDriversWarmWindowSystems(windowSystems);
      Platform::VulkanDriversWarm();
      void *const warm = Platform::VulkanDriversWarmInstance();
      Platform::VulkanDriversWarmWindowSystems(true);
      ASSERT_NE(warm, nullptr);
      ASSERT_TRUE(D.create());
      EXPECT_EQ(VkInstanceHandle == warm, windowSystems);
      EXPECT_FALSE(Platform::VulkanDriversWarming());
      EXPECT_TRUE(D.swapchainExists());
      D.del();
   }
}

TEST_F(RealDisplay, theGpuResourceLayerLivesBetweenCreateAndDel)
{
   ASSERT_TRUE(D.create());
   EXPECT_TRUE(VkDummyBuffer && VkDummyImage.view && VkDummyCubeImage.view && VkDummyStorImage.view && VkDummySampler);
   Int fixedTargets = 0;                   // the renderer's main depth, shadow maps and auxiliary target
   for(const ImageRT *t : {&Renderer.swapchainDepth, &Renderer.shadowDepth, &Renderer.shadowCompanion, &Renderer.auxTarget}) fixedTargets += t->vkImage != nullptr;
   EXPECT_GE(fixedTargets, 2);
   // At least the three placeholders and the fixed targets: a GUI an earlier display in the process
   // set up takes its skin and images again at this creation, when a pak holding them is mounted.
   EXPECT_GE(VkResourceTracker.images.elms(), 3 + fixedTargets);
   EXPECT_TRUE(VkBuiltinSamplers[1] && VkBuiltinSamplers[4]); // "SamplerPoint" and "SamplerShadowMap" for the set layouts
   VkGpuBuffer *staged = VkStagingPool::get(1000); // left pooled for the teardown
   VkStagingPool::release(staged);
   ASSERT_EQ(VkStagingPool::Idle.elms(), 1);
   Fixture::LogLines log;
   D.del();
   EXPECT_TRUE(!VkDummyBuffer && !VkDummyImage.image && !VkDummyImage.view && !VkDummyCubeImage.image && !VkDummyCubeImage.view &&
               !VkDummyStorImage.image && !VkDummyStorImage.view && !VkDummySampler);
   for(Int i = 0; i < VkBuiltinSamplerCount; i++) EXPECT_EQ(VkBuiltinSamplers[i], VK_NULL_HANDLE) << i; // a layout made next bakes none that is gone
   EXPECT_EQ(VkStagingPool::Idle.elms(), 0);
   EXPECT_EQ(VkResourceTracker.buffers.elms() + VkResourceTracker.images.elms(), 0);
   EXPECT_EQ(log.count("[VkResourceTracker]"), 0u); // nothing was left for the force-destroy
}

// Creation reads lavapipe's limits and fills the pixel formats' usage; the step after it sizes the
// screen for the 320 x 240 window on the 1280 x 720 test screen.
TEST_F(RealDisplay, creationReadsTheCapabilitiesAndSizesTheScreen)
{
   Fixture::LogLines log;
   const bool filledBefore = ImageTypeUsageFilled();               // the usage bytes are filled once per process
   ASSERT_TRUE(D.create());
   EXPECT_TRUE(D.capsKnown);
   EXPECT_TRUE(D.renderSizeValid);
   EXPECT_EQ(D.maxAnisotropy, 16);
   EXPECT_GE(D.maxTexSize, 4096);
   EXPECT_TRUE(VkFormatSupportKnown);
   ASSERT_TRUE(ImageTypeUsageFilled());
   if(!filledBefore)
   {
      EXPECT_EQ(ImageTypeInfos[IMAGE_R8G8B8A8].usage & 0x1E, 0x1E);  // sampled and a blendable colour target
      EXPECT_EQ(ImageTypeInfos[IMAGE_D32].usage & 0x20, 0x20);
      EXPECT_EQ(ImageTypeInfos[IMAGE_PVRTC1_4].usage, 0);
   }
   EXPECT_EQ(log.count("Vulkan minUniformBufferOffsetAlignment="), 1u);
   EXPECT_EQ(log.count("Vulkan maxDescriptorSetUniformBuffersDynamic="), 1u);
   EXPECT_TRUE(log.has("Display.getCaps"));
   EXPECT_TRUE(log.has("Display.after"));
   EXPECT_GE(VkMaxDynamicUniformBuffers, 8);
   EXPECT_EQ(D.renderSize.x, Width);
   EXPECT_EQ(D.renderSize.y, Height);
   EXPECT_EQ(App.windowedSize[0], Width);
   EXPECT_EQ(App.windowedSize[1], Height);
   EXPECT_FLOAT_EQ(D.aspect, Flt(Width) / Height);                 // windowed: the window's own shape
   EXPECT_FLOAT_EQ(D.screenRect[2], Flt(Width) / Height);
   EXPECT_FLOAT_EQ(D.screenRect[3], 1);
   EXPECT_TRUE(D.viewportActive.full);
   EXPECT_EQ(D.viewportActive.rect.max.x, Width);

   D.finish();
   EXPECT_FALSE(VkDevicePoisoned);
   ASSERT_GT(VkMainBreadcrumbRing.count, 0);
   const VkBreadcrumb &last = VkMainBreadcrumbRing.records[(VkMainBreadcrumbRing.write + VkMainBreadcrumbRing.capacity - 1) % VkMainBreadcrumbRing.capacity];
   EXPECT_STREQ(last.context.data(), "display-finish/vkDeviceWaitIdle");
}

TEST_F(RealDisplay, theDriverCacheIsSavedAndReadBack)
{
   ASSERT_TRUE(D.create());
   D.del();
   ASSERT_TRUE(std::filesystem::exists(cacheFile()));
   const auto saved = std::filesystem::file_size(cacheFile());
   EXPECT_GT(saved, 0u);
   EXPECT_FALSE(std::filesystem::exists(cacheFile() + "@new-" + std::to_string(App.processId))); // replaced, not left beside

   const struct { const char *name; long long size; std::string line; bool oversized; } cases[] = {
      {"the saved file", -1, "Vulkan driver pipeline cache: file-present=1, accepted=1, bytes=" + std::to_string(saved), false},
      {"an empty file", 0, "Vulkan driver pipeline cache: file-present=1, accepted=0, bytes=0", false},
      {"one byte over the limit", (64ll << 20) + 1, "Vulkan driver pipeline cache: file-present=1, accepted=0, bytes=0", true},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      if(c.size >= 0) std::filesystem::resize_file(cacheFile(), std::uintmax_t(c.size));
      Fixture::LogLines log;
      ASSERT_TRUE(D.create());
      EXPECT_TRUE(log.has(c.line));
      EXPECT_EQ(log.has("Vulkan: ignoring oversized/invalid driver pipeline cache"), c.oversized);
      D.del();
   }
}

TEST_F(RealDisplay, aResizedWindowGetsASwapchainOfItsNewSize)
{
   ASSERT_TRUE(D.create());
   const UInt generation = VkSwapchainGeneration.load();
   Platform::WindowPlace(App.window.handle, 40, 40, 400, 300);
   Platform::WindowEventsPump();
   D.recreateSwapchain(400, 300);
   ASSERT_TRUE(D.swapchainExists());
   EXPECT_EQ(VkSwapchainExtent.width, 400u);
   EXPECT_EQ(VkSwapchainExtent.height, 300u);
   EXPECT_EQ(BackBuffer.width, 400);
   EXPECT_EQ(VkSwapchainViews.elms(), VkSwapchainImages.elms());
   EXPECT_GT(VkSwapchainGeneration.load(), generation);
   D.del();
   Platform::WindowPlace(App.window.handle, 40, 40, Width, Height);
   Platform::WindowEventsPump();
}

TEST_F(RealDisplay, theTestScreenIsAMonitorWithItsMode)
{
   D.monitors.del();
   EXPECT_TRUE(EnumMonitorsCallback(0));
   ASSERT_EQ(D.monitors.elms(), 1);
   const Monitor &m = D.monitors[0];
   EXPECT_EQ(m.full.right - m.full.left, 1280);
   EXPECT_EQ(m.full.bottom - m.full.top, 720);
   EXPECT_TRUE(m.primary);
   bool listed = false;
   for(Int i = 0; i < m.modes.elms(); i++) listed |= m.modes[i].width == 1280 && m.modes[i].height == 720;
   EXPECT_TRUE(listed);
   D.monitors.del();
}

// No driver at all: the loader finds nothing to create an instance on.
struct NoDriver {
   NoDriver() : files(std::getenv("VK_DRIVER_FILES")), icds(std::getenv("VK_ICD_FILENAMES"))
   {
      setenv("VK_DRIVER_FILES", "/nonexistent.json", 1);
      setenv("VK_ICD_FILENAMES", "/nonexistent.json", 1);
   }
  ~NoDriver()
   {
      setenv("VK_DRIVER_FILES", files.c_str(), 1);
      setenv("VK_ICD_FILENAMES", icds.c_str(), 1);
   }
   std::string files, icds;
};

TEST_F(RealDisplay, withoutADriverTheNoGpuModeGoesOnAndOtherwiseTheProcessEnds)
{
   ASSERT_TRUE(D.create());                // a display before: its physical device must not be queried again
   D.del();
   EXPECT_EQ(VkPhysicalDeviceHandle, VK_NULL_HANDLE);
   const NoDriver none;
   App.flags |= APP_ALLOW_NO_GPU;
   EXPECT_TRUE(D.create());
   EXPECT_EQ(VkLogicalDevice, VK_NULL_HANDLE);
   EXPECT_EQ(VkInstanceHandle, VK_NULL_HANDLE);
   D.del();
   App.flags &= ~APP_ALLOW_NO_GPU;

   EXPECT_DEATH({ Fixture::FatalTextToStderr(); D.create(); }, "Failed to create Vulkan instance\\. Result: -9");
}

TEST(DisplayGamma, aRampThatCannotBeReadIsStoredLinear)
{
   const GammaRampCalls saved = GammaRamp;
   GammaRamp.read = [](UShort *, UShort *, UShort *) { return false; };
   D.captureGamma();
   GammaRamp = saved;
   for(Int channel = 0; channel < 3; channel++)
   {
      EXPECT_EQ(D.initialGamma[channel][0], 0);
      EXPECT_EQ(D.initialGamma[channel][1], 257);
      EXPECT_EQ(D.initialGamma[channel][128], 32896);
      EXPECT_EQ(D.initialGamma[channel][255], 65535);
   }
}

// After a device loss the teardown stops at its refused breadcrumb, gives GpuLock back and leaves
// the lost device alone; the process still ends normally.
TEST_F(RealDisplay, teardownAfterADeviceLossStopsAtTheRefusedBreadcrumb)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   setenv("TG_VK_DEVICE_FAULT_OUT", (folder / "fault.json").c_str(), 0); // the re-run child keeps the parent's folder
   // The lost device is left alive on purpose: the child's leak check would count it.
   const char *const asan = std::getenv("ASAN_OPTIONS");
   const std::string oldAsan = asan ? asan : "";
   setenv("ASAN_OPTIONS", (oldAsan + ":detect_leaks=0").c_str(), 1);
   EXPECT_EXIT({
      if(!D.create()) std::exit(1);
      Fixture::LogLines log;
      VulkanDeviceFault(VK_ERROR_DEVICE_LOST, "frame/vkQueueSubmit", false, 0, 0);
      const ULong crumbs = VkMainBreadcrumbRing.total;
      D.del();
      bool free = false;
      std::thread([&] { free = D.GpuLock.tryLock(); if(free) D.GpuLock.unlock(); }).join();
      std::fprintf(stderr, "device kept=%d lock free=%d crumbs=%d\n", VkLogicalDevice != VK_NULL_HANDLE, free, int(VkMainBreadcrumbRing.total - crumbs));
      std::exit(0);
   }, ::testing::ExitedWithCode(0), "device kept=1 lock free=1 crumbs=0");
   unsetenv("TG_VK_DEVICE_FAULT_OUT");
   if(asan) setenv("ASAN_OPTIONS", oldAsan.c_str(), 1); else unsetenv("ASAN_OPTIONS");
   EXPECT_TRUE(std::filesystem::exists(folder / "fault.json"));
}

} // namespace
} // namespace TG
