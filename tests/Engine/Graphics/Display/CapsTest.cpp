// The display's capabilities over an injected physical device, the gamma ramp through its seam,
// the idle wait and the shader-parameter lookup.
#include "Application/Application.h"
#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Pixel/ImageType.h"
#include "Physics/Physics.h"
#include "Physics/Physx.h"

#include "DisplayDoubles.h"
#include "Engine/TempFolder.h"
#include "FatalText.h"
#include "LogLines.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace TG {
namespace {

// A physical device whose limits a test sets; formats report features by a fixed rule, so that
// whichever test fills the pixel formats' usage bytes first fills them alike.
struct FakeLimits {
   // Static because the replacement calls are lambdas without captures and can reach only static
   // state.
   static inline VkPhysicalDeviceLimits limits{};
   // The formats asked for, in the order of the queries, so a test can check both which rows were
   // asked about and in what direction.
   static inline std::vector<UInt> queried;

   // The differences between formats matter: each named one lacks some features, so its usage byte
   // shows how single bits are translated.
   static UInt featuresOf(VkFormat f)
   {
      switch(f)
      {
         case VK_FORMAT_R8G8B8A8_UNORM    : return VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT; // no blending
         case VK_FORMAT_B8G8R8A8_UNORM    : return VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT |
                                                   VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT;
         case VK_FORMAT_D32_SFLOAT        : return VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT;
         case VK_FORMAT_R8_UNORM          : return VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT;
         default                          : return ~0u; // everything, also for the PVRTC formats, which must still get 0
      }
   }
   static VkDeviceQueryCalls calls()
   {
      VkDeviceQueryCalls c{};
      // Only the limits are written; the other properties stay as the caller left them.
      c.properties = [](VkPhysicalDevice, VkPhysicalDeviceProperties2 *p) { p->properties.limits = limits; };
      c.formatProperties = [](VkPhysicalDevice, VkFormat f, VkFormatProperties *p) {
         queried.push_back(UInt(f));
         *p = {};
         // Only optimal tiling reports features. Linear tiling and buffers stay at zero from the
         // line above.
         p->optimalTilingFeatures = featuresOf(f);
      };
      return c;
   }
};

// Puts the fake queries in place of the real ones for one case and afterwards resets the global
// display and physics values that the cases touch.
class Caps : public ::testing::Test {
protected:
   void SetUp() override
   {
      saved = VkDeviceQueries;
      VkDeviceQueries = FakeLimits::calls();
      // Any non-null value will do: getCaps needs a device to be present, and the fake calls never
      // look at the handle.
      VkPhysicalDeviceHandle = reinterpret_cast<VkPhysicalDevice>(size_t(1));
      FakeLimits::limits = {};
      FakeLimits::limits.maxSamplerAnisotropy = 16;
      FakeLimits::limits.maxImageDimension2D = 8192;
      FakeLimits::queried.clear();
      D.width = 1280;
      D.height = 720;
      // Remembers who filled the usage bytes. Bytes that were there before the case belong to an
      // earlier user and must survive TearDown.
      usageFilledBefore = ImageTypeUsageFilled();
   }
   void TearDown() override
   {
      // Bytes filled here describe the fake device: the next real device must fill its own.
      if(!usageFilledBefore) ImageTypeUsageForget();
      VkDeviceQueries = saved;
      VkPhysicalDeviceHandle = VK_NULL_HANDLE;
      // The scene set by the physics case is a local object there, so the pointer must not outlive
      // the case.
      Physx.scene = nullptr;
      Physics.precision = Physics.hz = 0;
      Physics.stepTimeHz = 0;
      D.width = D.height = 0;
   }
   VkDeviceQueryCalls saved{};
   Bool usageFilledBefore = false;
};

TEST_F(Caps, limitsAreClampedAndTheAlignmentLinesShowTheClampedValues)
{
   // Anisotropy is held within 1 to 255 and cut to a whole number: 0.5 becomes 1, 300 becomes 255,
   // 16.9 becomes 16 and NaN becomes 1. An alignment of 0 becomes 1 and 1 << 40 becomes
   // 0x7FFFFFFF. The dynamic buffer counts have floors of 8 and 4, so 2 and 1 are raised, while
   // 0xFFFFFFFF is cut to the largest Int.
   const struct { Flt anisotropy; ULong uniformAlign, storageAlign; UInt uniformDynamic, storageDynamic; Byte maxAnisotropy; Int uniform, storage, dynamicUniform, dynamicStorage; } cases[] = {
      {0.5f, 0, 0, 2, 1, 1, 1, 1, 8, 4},
      {300, 256, 64, 15, 16, 255, 256, 64, 15, 16},
      {16.9f, 1ull << 40, 16, 8, 4, 16, 0x7FFFFFFF, 16, 8, 4},
      {NAN, 1, 1, 0xFFFFFFFFu, 0, 1, 1, 1, 0x7FFFFFFF, 4},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.anisotropy);
      FakeLimits::limits.maxSamplerAnisotropy = c.anisotropy;
      FakeLimits::limits.minUniformBufferOffsetAlignment = c.uniformAlign;
      FakeLimits::limits.minStorageBufferOffsetAlignment = c.storageAlign;
      FakeLimits::limits.maxDescriptorSetUniformBuffersDynamic = c.uniformDynamic;
      FakeLimits::limits.maxDescriptorSetStorageBuffersDynamic = c.storageDynamic;
      // A new log for each case, so a line from the previous round cannot satisfy the checks.
      const Fixture::LogLines log;
      D.getCaps();
      EXPECT_EQ(D.maxAnisotropy, c.maxAnisotropy);
      EXPECT_EQ(D.maxTexSize, 8192);
      EXPECT_EQ(VkUniformBufferAlignment, c.uniform);
      EXPECT_EQ(VkStorageBufferAlignment, c.storage);
      EXPECT_EQ(VkMaxDynamicUniformBuffers, c.dynamicUniform);
      EXPECT_EQ(VkMaxDynamicStorageBuffers, c.dynamicStorage);
      // The line must carry the value in use: 1 for a reported 0, and 2147483647 for 1 << 40.
      EXPECT_TRUE(log.has("Vulkan minUniformBufferOffsetAlignment=" + std::to_string(c.uniform)));
      EXPECT_TRUE(log.has("Vulkan maxDescriptorSetUniformBuffersDynamic=" + std::to_string(c.dynamicUniform)));
      EXPECT_TRUE(D.capsKnown);
      EXPECT_TRUE(D.renderSizeValid);
      EXPECT_TRUE(VkFormatSupportKnown);
      EXPECT_EQ(D.shaderModel, 11);
      EXPECT_EQ(D.shaderLevel, 8);
   }
}

TEST_F(Caps, featureBitsBecomeUsageBytesFromTheLastFormatDown)
{
   // The fixture forgets bytes that its own cases filled, so the skip applies only when something
   // outside them filled the table first.
   if(ImageTypeUsageFilled()) GTEST_SKIP() << "the usage bytes are filled once per process; run this test on its own";
   D.getCaps();
   EXPECT_EQ(ImageTypeInfos[IMAGE_R8].usage, 0x0E);
   EXPECT_EQ(ImageTypeInfos[IMAGE_R8G8B8A8].usage, 0x0E);              // a colour attachment without blending is no colour target
   // Compared with the 0x0E of a format that can only be sampled, blending, storage and vertex use
   // together add 0x91.
   EXPECT_EQ(ImageTypeInfos[IMAGE_B8G8R8A8].usage, 0x9F);
   EXPECT_EQ(ImageTypeInfos[IMAGE_D32].usage, 0x20);
   // The fake reports every feature for these formats, so the zero comes from the rule for PVRTC
   // and not from the device.
   for(const IMAGE_TYPE pvrtc : {IMAGE_PVRTC1_2, IMAGE_PVRTC1_2_SRGB, IMAGE_PVRTC1_4, IMAGE_PVRTC1_4_SRGB}) EXPECT_EQ(ImageTypeInfos[pvrtc].usage, 0) << pvrtc;
   EXPECT_EQ(ImageTypeInfos[IMAGE_I24].usage, 0);                      // no Vulkan format
   // Rebuilds the expected order from the table itself. Rows with format 0 are left out, and so
   // are the values 1000054000 to 1000054007, Vulkan's PVRTC formats, which are never asked about.
   std::vector<UInt> expected;
   for(Int t = IMAGE_TYPES - 1; t >= 0; t--)
      if(const UInt f = ImageTypeInfos[t].format; f && !(f >= 1000054000u && f <= 1000054007u)) expected.push_back(f);
   EXPECT_EQ(FakeLimits::queried, expected);                           // one query per row with a format, from the last row down
}

TEST_F(Caps, withoutAPhysicalDeviceTheDefaultsStayAndTheUsageBytesAreLeft)
{
   VkPhysicalDeviceHandle = VK_NULL_HANDLE;
   // Values that are neither a default nor a fake limit: finding 16 and 16384 afterwards proves
   // that getCaps wrote them.
   D.maxAnisotropy = 3;
   D.maxTexSize = 5;
   // Compared with a snapshot rather than with zero, because an earlier test may already have
   // filled the table.
   Byte usage[IMAGE_TYPES];
   for(Int t = 0; t < IMAGE_TYPES; t++) usage[t] = ImageTypeInfos[t].usage;
   const Fixture::LogLines log;
   D.getCaps();
   EXPECT_EQ(D.maxAnisotropy, 16);
   EXPECT_EQ(D.maxTexSize, 16384);
   EXPECT_TRUE(D.capsKnown);
   // The render size still follows the display's width, since it needs no device.
   EXPECT_EQ(D.renderSize.x, 1280);
   EXPECT_TRUE(FakeLimits::queried.empty());
   for(Int t = 0; t < IMAGE_TYPES; t++) EXPECT_EQ(ImageTypeInfos[t].usage, usage[t]) << t;
   EXPECT_EQ(log.count("Vulkan minUniformBufferOffsetAlignment="), 0u);
}

// A scene nothing steps: the rate rule only asks whether one exists.
struct IdleScene : physx::PxScene {
   // Does nothing because the scene is a local object of the test and is not allocated.
   void release() override {}
   bool simulate(physx::PxReal, physx::PxBaseTask *, void *, physx::PxU32, bool) override { return true; }
   bool checkResults(bool) override { return true; }
   bool fetchResults(bool, physx::PxU32 *) override { return true; }
   void addActor(physx::PxActor &) override {}
   void setGravity(const physx::PxVec3 &) override {}
   physx::PxVec3 getGravity()const override { return {}; }
   bool raycast(const physx::PxVec3 &, const physx::PxVec3 &, physx::PxReal, physx::PxRaycastCallback &, physx::PxHitFlags,
                const physx::PxQueryFilterData &, physx::PxQueryFilterCallback *, const physx::PxQueryCache *)const override { return false; }
};

TEST_F(Caps, thePhysicsStepsAtTheMonitorsRefreshRate)
{
   // With precision 0 and a scene present, the rate follows the monitor, and an unknown rate of 0
   // becomes 60. The stored step of 0.5 matches none of these rates, so it shows whether the step
   // was rewritten: 30 to 144 changes it to 1/144, while 144 to 144 leaves it. Another precision
   // or a missing scene keeps the stored 30.
   const struct { const char *name; bool scene; Int precision, hz, storedHz; Flt storedStep; Int rate; Flt step; } cases[] = {
      {"refresh rate unknown", true, 0, 0, 30, 0.5f, 60, 1.0f / 60},
      {"144 Hz", true, 0, 144, 30, 0.5f, 144, 1.0f / 144},
      {"rate unchanged: the step is left alone", true, 0, 144, 144, 0.5f, 144, 0.5f},
      {"the application's own precision", true, 1, 144, 30, 0.5f, 30, 0.5f},
      {"no physics scene", false, 0, 144, 30, 0.5f, 30, 0.5f},
   };
   IdleScene scene;
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // Made anew in each round, so getCaps finds one monitor with this case's refresh rate.
      const Fixture::OneMonitor monitor(1920, 1080, c.hz);
      Physx.scene = c.scene ? &scene : nullptr;
      Physics.precision = c.precision;
      Physics.hz = c.storedHz;
      Physics.stepTimeHz = c.storedStep;
      D.getCaps();
      EXPECT_EQ(Physics.hz, c.rate);
      EXPECT_FLOAT_EQ(Physics.stepTimeHz, c.step);
   }
}

// The gamma ramp is seen through its seam: the test screen has none.
class Gamma : public ::testing::Test {
protected:
   // Replaces the ramp writer with one that records the three channels and whether GpuLock was
   // held during the call.
   void SetUp() override
   {
      saved = GammaRamp;
      GammaRamp.write = [](const UShort *r, const UShort *g, const UShort *b) {
         Bool lockFree = false;
         // The attempt is made on a second thread, because trying on the thread that holds the
         // lock would not show whether others are kept out. A lock obtained this way is given back
         // at once, and join makes the result ready to read.
         std::thread([&] { lockFree = D.GpuLock.tryLock(); if(lockFree) D.GpuLock.unlock(); }).join();
         // The ramps are copied, 256 entries per channel, since the checks run after the writer
         // has returned.
         Written.push_back({std::vector<UShort>(r, r + 256), std::vector<UShort>(g, g + 256), std::vector<UShort>(b, b + 256), !lockFree});
         return !Refuse;
      };
      // The largest entry is 255 * 255 + 2 = 65027, which still fits in 16 bits. The offset per
      // channel exposes swapped channels.
      for(Int i = 0; i < 256; i++)
         for(Int c = 0; c < 3; c++) D.initialGamma[c][i] = UShort(i * i + c);   // a ramp that is not linear, one per channel
      Written.clear();
      Refuse = false;
      D.gamma = 0;
      D.gammaApplied = false;
   }
   void TearDown() override { GammaRamp = saved; D.gamma = 0; D.gammaApplied = false; }

   struct Ramp { std::vector<UShort> r, g, b; bool locked; };
   static inline std::vector<Ramp> Written;
   static inline bool Refuse = false;
   GammaRampCalls saved{};
   // As a member it exists before SetUp and until after TearDown, so a device handle is there for
   // the whole case.
   const Fixture::DeviceHandle device;
};

TEST_F(Gamma, zeroOnAScreenNeverChangedLeavesItAlone)
{
   // With gamma at 0 and nothing applied there is no ramp to undo, so the writer must not be
   // called.
   D.applyGamma();
   EXPECT_TRUE(Written.empty());
   EXPECT_FALSE(D.gammaApplied);
}

TEST_F(Gamma, theRampBendsTheSavedOneAndZeroPutsItBack)
{
   // The exponents fit 1 / (1 + gamma / 2) for positive values and 1 - gamma / 2 for negative
   // ones: 2 gives 0.5, 0.5 gives 0.8 and -2 gives 2.
   const struct { Flt gamma; Dbl exponent; } cases[] = {{2, 0.5}, {-2, 2}, {0.5f, 0.8}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.gamma);
      Written.clear();
      D.gamma = c.gamma;
      D.applyGamma();
      D.gamma = 0;
      D.applyGamma();
      ASSERT_EQ(Written.size(), 2u);
      for(Int i : {1, 128, 255})
      {
         // Worked for index 128 at gamma 2: the saved entry is 128 * 128 + 1 = 16385, about 0.25
         // of full scale, and its square root scaled back rounds to 32769.
         const Dbl saved = D.initialGamma[1][i] / 65535.0;
         EXPECT_EQ(Written[0].g[size_t(i)], UShort(std::lround(std::pow(saved, c.exponent) * 65535))) << i;
      }
      for(Int i = 0; i < 256; i++)
      {
         // Gamma 0 must return the saved entries exactly, with no rounding from a second
         // calculation.
         EXPECT_EQ(Written[1].r[size_t(i)], D.initialGamma[0][i]);
         EXPECT_EQ(Written[1].b[size_t(i)], D.initialGamma[2][i]);
      }
      EXPECT_TRUE(Written[0].locked && Written[1].locked);             // set under GpuLock
      EXPECT_FALSE(D.gammaApplied);
   }
}

TEST_F(Gamma, aRefusedRampIsNotCountedAsApplied)
{
   Refuse = true;
   D.gamma = 2;
   D.applyGamma();
   EXPECT_EQ(Written.size(), 1u);
   // The flag records success, not the attempt. If it were set here, the following zero would
   // write a ramp to a screen that never changed.
   EXPECT_FALSE(D.gammaApplied);
   D.gamma = 0;
   D.applyGamma();                                                      // nothing to put back
   EXPECT_EQ(Written.size(), 1u);
}

TEST(DisplayFinish, aDeviceLostWhileWaitingEndsTheProcessThroughTheFaultPath)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   const Fixture::TempFolder folder;
   // Set before the child starts, which inherits it, so the fault report goes into the temporary
   // folder.
   setenv("TG_VK_DEVICE_FAULT_OUT", (folder / "fault.json").c_str(), 1);
   // The replaced wait function and its counter live only in the child, so the parent has nothing
   // to restore. The first finish runs without a device and must leave the counter at 0; the
   // second waits, gets the device-lost result and ends the process. The pattern allows other text
   // between the two messages.
   EXPECT_EXIT({
      Fixture::FatalTextToStderr();
      static Int calls = 0;
      vkDeviceWaitIdle = [](VkDevice) { ++calls; return VK_ERROR_DEVICE_LOST; };
      D.finish();                                                       // no device: no wait
      std::fprintf(stderr, "waits without a device=%d\n", calls);
      const Fixture::DeviceHandle device;
      D.finish();
   }, ::testing::ExitedWithCode(255),
      "waits without a device=0\n(.|\n)*Vulkan critical operation failed: display-finish/vkDeviceWaitIdle returned VK_ERROR_DEVICE_LOST \\(-4\\)\\.");
   unsetenv("TG_VK_DEVICE_FAULT_OUT");
}

TEST(DisplayShaderParam, aMissingParameterEndsTheProcessWithItsName)
{
   // Death tests match only what the child writes to stderr, so the fatal text is sent there
   // first.
   EXPECT_DEATH({ Fixture::FatalTextToStderr(); GetShaderParam("Coords"); }, "Shader Param \"Coords\" not found\\.");
}

} // namespace
} // namespace TG
