// The bespoke pipeline preparation: its decisions, signature and retries, with recording doubles in
// the feature table over the fake device, and the creations it asks for over lavapipe.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Lighting/Bespoke.h"
#include "Graphics/Lighting/FeatureRecords.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/Lighting/Vsm.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VirtualReality.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/DeviceCalls.h"
#include "Engine/Graphics/Gpu/EngineGlobals.h"
#include "Engine/Graphics/Gpu/FakeDevice.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace TG {
namespace {

using Fixture::FakeCaps;
using Fixture::FakeDevice;
using Fixture::LogLines;

// What the doubles were asked, in order.
std::vector<std::string> Calls;
// The flag stays set until a test or SetUp clears it, so while it is true each step that goes
// through Direct fails, not just one.
Bool FailStep = false;                     // the next direct double fails
Bool CountOwnFailure = false;              // and reports its own failure first, as a failed pipeline creation does

// Records the call before looking at FailStep, so a step that fails still shows up in Calls. The
// overload further down that takes a LogLines is unrelated and only reads a log line.
Bool Direct(const char *name)
{
   Calls.push_back(name);
   if(!FailStep) return true;
   // Raises the same counter that VkBespokePreRenderFailures is checked against, under the lock
   // that guards the statistics. The preparation is then expected to add neither a second log line
   // nor a second count for this step.
   if(CountOwnFailure) { const ScopedSyncLock guard(VkPsoStatsLock); VkPsoStats.preRenderFailures++; }
   return false;
}
// A non-null handle that names no Vulkan object. It passes as a created pipeline only where the
// doubles keep it from reaching a driver, so it must not be bound or destroyed.
VkPipeline FakePipeline() { return reinterpret_cast<VkPipeline>(uintptr_t(0x1234)); }

// The entries are matched to the table's fields by position, so a field added or moved in
// BespokeFeatureTable needs the same change here. The first six go through Direct and obey
// FailStep. The grass and meshlet entries succeed whatever the flag says, and the last five return
// false, of which only the final one leaves a trace in Calls.
const BespokeFeatureTable Doubles{
   [] { return Direct("vsm"); },
   [] { return Direct("cloud"); },
   [] { return Direct("cull"); },
   [] { return Direct("reflect"); },
   [] { return Direct("shadow"); },
   [] { return Direct("skin"); },
   [] { Calls.push_back("grass"); return true; },
   [](UInt n, const UInt *, UInt, UInt) { Calls.push_back("grass-pipeline " + std::to_string(n)); return FakePipeline(); },
   [] { Calls.push_back("meshlet"); return true; },
   [](UInt n, const UInt *f, UInt, UInt s, Bool shadow, Int mode, Bool cull) {
      // Packs the arguments into one string that tests can compare: count, first format, samples,
      // then mode. A call with one format of value 98, one sample and mode 1 gives
      // "meshlet-pipeline 1 98 s1 m1". With n = 0 it prints 0 instead of reading f[0]. The
      // optional " cull" comes last, so checks on the final characters also prove that culling was
      // off.
      Calls.push_back("meshlet-pipeline " + std::to_string(n) + " " + std::to_string(n ? f[0] : 0) + " s" + std::to_string(s) + (shadow ? " shadow" : "") +
                      " m" + std::to_string(mode) + (cull ? " cull" : ""));
      return FakePipeline();
   },
   [] { return false; },
   [] { return false; },
   [] { return false; },
   [] { return false; },
   [] { Calls.push_back("proof"); return false; },
};

// A null value removes the variable, which is different from setting it to an empty string.
void SetEnv(const char *name, const char *value) { if(value) setenv(name, value, 1); else unsetenv(name); }

// Every input of the preparation as a test found it, put back after.
class BespokePreparation : public ::testing::Test {
protected:
   // Saves the global state first and changes it afterwards. Each test then starts with the
   // variables unset, the recording doubles installed, no switch read yet and no pass remembered.
   void SetUp() override
   {
      savedCaps = VkDeviceCaps;
      savedRender = D.renderSize;
      savedFeatures = BespokeFeatures;
      savedSwitches = BespokeSwitches;
      savedMeshlets = RenderFeatureState.meshlets;
      savedCull = RenderFeatureState.meshletCull;
      savedVis = RenderFeatureState.visibilityRaster;
      savedSamples = D.samples;
      savedGI = GI.enabledSetting;
      // "\x01" marks a variable that was not set at all, so that TearDown can tell it from one
      // that was set to an empty string. The value is copied into a std::string before unsetenv,
      // because the pointer from getenv may not outlive that call.
      for(const char *name : Names) { const char *v = std::getenv(name); savedEnv.push_back(v ? std::string(v) : std::string("\x01")); unsetenv(name); }
      BespokeFeatures = Doubles;
      // INT_MIN marks a switch whose variable has not been read yet. Tests either leave it, so
      // that the environment decides, or write 0 or 1 here to skip the environment.
      BespokeSwitches = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};
      // Also forgets the last signature, so the next preparation is a full pass even when its
      // inputs equal those of the test before.
      VkResetPipelineStats();
      Calls.clear();
      FailStep = CountOwnFailure = false;
   }
   void TearDown() override
   {
      // Walks Names in the order SetUp used, as savedEnv[i] belongs to Names[i] by index alone.
      for(size_t i = 0; i < std::size(Names); i++) SetEnv(Names[i], savedEnv[i] == "\x01" ? nullptr : savedEnv[i].c_str());
      VkResetPipelineStats();
      BespokeFeatures = savedFeatures;
      BespokeSwitches = savedSwitches;
      RenderFeatureState.meshlets = savedMeshlets;
      RenderFeatureState.meshletCull = savedCull;
      RenderFeatureState.visibilityRaster = savedVis;
      D.samples = savedSamples;
      D.renderSize = savedRender;
      GI.enabledSetting = savedGI;
      // These inputs are not saved in SetUp but set back to fixed values: -1 for no override, 0
      // for the grass setting and null for no suspension.
      VsmOverride = RtShadowOverride = -1;
      GpuGrassSetting = 0;
      Renderer.bespokeSuspend = nullptr;
      VkDeviceCaps = savedCaps;
   }
   // The variables that SetUp clears and TearDown restores. A switch read from a variable missing
   // here would let the caller's environment decide a test's result.
   static constexpr const char *Names[] = {"TG_VSM", "TG_GPU_GRASS", "TG_GI_RAYTRACE_SHADOW", "TG_VK_GPU_CULL", "TG_VK_GPU_SKIN"};
   std::vector<std::string> savedEnv;
   VkDeviceCapsBytes savedCaps;
   Vec2i savedRender;
   BespokeFeatureTable savedFeatures;
   BespokeSwitchCaches savedSwitches;
   Byte savedMeshlets = 0, savedCull = 0, savedVis = 0, savedSamples = 0, savedGI = 0;
};

// Returns the whole line including the prefix, which is why the comparison in the table test puts
// the prefix back in front of the expected text.
std::string Direct(const LogLines &log) { return log.starting("Vulkan direct-pipeline pre-render configuration: "); }

// With no feature wanted the first pass logs nothing, yet it still has to store a non-zero
// signature. That stored value is what turns the three later calls into no-ops.
TEST_F(BespokePreparation, everythingOffStoresTheSignatureSilently)
{
   const FakeDevice device;
   const LogLines log;
   EXPECT_EQ(PrepareBespokePipelines(true), 0.0);
   EXPECT_TRUE(BespokePrepared);
   EXPECT_NE(BespokeSignature, 0u);
   EXPECT_FALSE(VkBespokeRetry);
   for(Int frame = 0; frame < 3; frame++) EXPECT_EQ(PrepareBespokePipelines(false), 0.0);
   EXPECT_TRUE(log.all().empty());
   EXPECT_TRUE(Calls.empty());
}

// Each row: the variables, the caps, and what the direct-pipeline line then says.
TEST_F(BespokePreparation, switchesDecideAsTheirRulesSay)
{
   // A null string leaves the variable unset, which the rules treat apart from "0" or "1". The
   // four bools give the two device capabilities and then the two meshlet settings.
   struct Case { const char *vsm, *grass, *rtShadow, *cull; bool meshShader, rayQuery, meshlets, meshletCull; const char *expected; };
   // "1x" turns grass on while "01" does not, so the rule is not a numeric parse, which would read
   // both as 1. Rows that expect their own feature to be refused also set the cull variable to
   // "1": a pass with nothing wanted is silent and would leave no line to compare. In the seventh
   // row meshlet culling alone turns gpu-cull-or-hiz on, with the variable unset.
   const Case cases[] = {
      {"1", nullptr, nullptr, "1", false, false, false, false, "grass=0, gpu-cull-or-hiz=1, rt-reflections=0, rt-shadows=0, gpu-skin=0"},
      {nullptr, "1x", nullptr, nullptr, true, false, false, false, "grass=1, gpu-cull-or-hiz=0, rt-reflections=0, rt-shadows=0, gpu-skin=0"},
      {nullptr, "01", nullptr, "1", true, false, false, false, "grass=0, gpu-cull-or-hiz=1, rt-reflections=0, rt-shadows=0, gpu-skin=0"},
      {nullptr, "1", nullptr, "1", false, false, false, false, "grass=0, gpu-cull-or-hiz=1, rt-reflections=0, rt-shadows=0, gpu-skin=0"},
      {nullptr, nullptr, "1", "1", false, false, false, false, "grass=0, gpu-cull-or-hiz=1, rt-reflections=0, rt-shadows=0, gpu-skin=0"},
      {nullptr, nullptr, "1", nullptr, false, true, false, false, "grass=0, gpu-cull-or-hiz=0, rt-reflections=0, rt-shadows=1, gpu-skin=0"},
      {nullptr, nullptr, nullptr, nullptr, true, false, true, true, "grass=0, gpu-cull-or-hiz=1, rt-reflections=0, rt-shadows=0, gpu-skin=0"},
      {nullptr, nullptr, nullptr, "0", true, false, true, false, "grass=0, gpu-cull-or-hiz=0, rt-reflections=0, rt-shadows=0, gpu-skin=0"},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(std::string(c.grass ? c.grass : "-") + " " + (c.vsm ? "vsm " : "") + (c.rtShadow ? "rt-shadow " : "") + std::to_string(c.meshShader) + std::to_string(c.rayQuery));
      FakeCaps caps;
      caps.meshShader = c.meshShader;
      caps.rayTracing = c.rayQuery;
      const FakeDevice device(caps);
      // No row tests the targets, so a 0 x 0 extent keeps the meshlet rows from going on to them.
      D.renderSize = {0, 0};
      // Both resets are needed for each row. Without the first, a row whose signature matched the
      // previous one would do nothing and log nothing; without the second, the switches cached by
      // the previous row would hide the new variables.
      VkResetPipelineStats();
      BespokeSwitches = {INT_MIN, INT_MIN, INT_MIN, INT_MIN};
      SetEnv("TG_VSM", c.vsm);
      SetEnv("TG_GPU_GRASS", c.grass);
      SetEnv("TG_GI_RAYTRACE_SHADOW", c.rtShadow);
      SetEnv("TG_VK_GPU_CULL", c.cull);
      RenderFeatureState.meshlets = c.meshlets;
      RenderFeatureState.meshletCull = c.meshletCull;
      const LogLines log;
      PrepareBespokePipelines(false);
      EXPECT_EQ(Direct(log), std::string("Vulkan direct-pipeline pre-render configuration: ") + c.expected);
      EXPECT_NE(log.starting("Vulkan bespoke pre-render configuration: ").find("vsm=0"), std::string::npos); // VSM needs meshlets
      // The capability is tested before the variable, so the cache keeps its unread mark on a
      // device without ray queries even in the row that sets TG_GI_RAYTRACE_SHADOW to "1".
      if(!c.rayQuery) { EXPECT_EQ(BespokeSwitches.rtShadow, INT_MIN); } // not even read without ray queries
   }
}

TEST_F(BespokePreparation, overridesForceVsmAndRayTracedShadowsWhenTheirOtherConditionsHold)
{
   FakeCaps caps;
   // An override replaces only the variable. The device must still have mesh shaders and ray
   // queries, and meshlets must be on, or the features stay off.
   caps.meshShader = caps.rayTracing = true;
   const FakeDevice device(caps);
   D.renderSize = {0, 0};
   RenderFeatureState.meshlets = 1;
   // Meshlet culling would also ask for the cull bundle and add "cull" to the expected list of
   // calls.
   RenderFeatureState.meshletCull = 0;
   VsmOverride = RtShadowOverride = 1;
   const LogLines log;
   PrepareBespokePipelines(false);
   EXPECT_NE(log.starting("Vulkan bespoke pre-render configuration: ").find("vsm=1"), std::string::npos);
   EXPECT_NE(Direct(log).find("rt-shadows=1"), std::string::npos);
   EXPECT_EQ(BespokeSwitches.vsm, INT_MIN);   // an override wins without the variable
   EXPECT_EQ(BespokeSwitches.rtShadow, INT_MIN);
   // The direct steps in their order, then the target step (which stops at the 0 x 0 extent).
   EXPECT_EQ(Calls, (std::vector<std::string>{"vsm", "cloud", "shadow"}));
   EXPECT_TRUE(log.has("Vulkan bespoke pipeline preparation failure: name=\"deferred target extent\""));
   // The 0 x 0 extent leaves the reported sample count at 0. With a real extent of 32 x 16 the
   // last test of this file sees main-samples=1.
   EXPECT_NE(log.starting("Vulkan bespoke pre-render configuration: ").find("main-samples=0"), std::string::npos);
}

TEST_F(BespokePreparation, aFailedStepIsLoggedOnceByItsMostSpecificReporter)
{
   const FakeDevice device;
   // Writing the caches directly selects exactly two direct steps without touching the
   // environment, so two failures are expected in each half of the test.
   BespokeSwitches.gpuCull = BespokeSwitches.gpuSkin = 1;
   FailStep = true;
   {
      const LogLines log;
      CountOwnFailure = true;                 // the creation counted its own failure: no second line
      PrepareBespokePipelines(false);
      EXPECT_EQ(log.count("Vulkan bespoke pipeline preparation failure: "), 0u);
      // complete=0 with retry-mask=0 says that the pass failed for good. A deferral, as in the
      // missing GI file test, sets the mask instead.
      EXPECT_NE(log.starting("Vulkan bespoke pre-render preparation: ").find("complete=0, retry-mask=0, retry-only=0"), std::string::npos);
      // One for each of the two steps, both counted by the doubles. Had the preparation counted
      // them as well, this would be 4.
      EXPECT_EQ(VkBespokePreRenderFailures(), 2u);
   }
   // Clears the two counted failures and the stored signature. The inputs have not changed, so
   // without this the second half would find a matching signature and call no step.
   VkResetPipelineStats();
   {
      const LogLines log;
      CountOwnFailure = false;
      PrepareBespokePipelines(false);
      // The doubles now fail without reporting anything, so the preparation itself has to name the
      // step and count it. The total is 2 again, reached by the other route.
      EXPECT_TRUE(log.has("Vulkan bespoke pipeline preparation failure: name=\"GPU-cull/Hi-Z compute bundle\""));
      EXPECT_TRUE(log.has("Vulkan bespoke pipeline preparation failure: name=\"GPU skin-deform compute bundle\""));
      EXPECT_EQ(VkBespokePreRenderFailures(), 2u);
      // A failed step is not retried: the same signature does nothing more.
      Calls.clear();
      EXPECT_EQ(PrepareBespokePipelines(false), 0.0);
      EXPECT_TRUE(Calls.empty());
   }
   const LogLines log;
   // The function does not filter repeated names: two calls give two lines. That a failure is
   // logged once per configuration comes from the signature, which keeps the step from running
   // again.
   RecordBespokeFailure("x");
   RecordBespokeFailure("x");
   EXPECT_EQ(log.count("Vulkan bespoke pipeline preparation failure: name=\"x\""), 2u);
}

TEST_F(BespokePreparation, signatureChangesRunAFullPassAndTheGateClosesForSuspensionAndHeadsets)
{
   const FakeDevice device;
   // One cheap step is switched on so that each full pass leaves a single "skin" in Calls, while a
   // skipped pass leaves none.
   BespokeSwitches.gpuSkin = 1;
   D.renderSize = {64, 32};
   PrepareBespokePipelines(false);
   const ULong first = BespokeSignature;
   EXPECT_EQ(Calls.size(), 1u);
   // Only the width changes, from 64 to 65, which shows that the render size is part of the
   // signature.
   D.renderSize = {65, 32};                 // a resize
   {
      const LogLines log;
      PrepareBespokePipelines(false);
      EXPECT_EQ(log.count("Vulkan bespoke pre-render configuration: "), 1u);
      EXPECT_NE(BespokeSignature, first);
   }
   Calls.clear();
   int marker = 0;
   // Any non-null pointer suspends the preparation; what it points to plays no part here. It
   // refers to a local, so it has to be cleared before the test ends.
   Renderer.bespokeSuspend = &marker;
   {
      const LogLines log;
      EXPECT_EQ(PrepareBespokePipelines(false), 0.0);
      EXPECT_TRUE(log.all().empty());
      // A closed gate still reports the pipelines as prepared, so code that waits for this flag is
      // not held up during a suspension.
      EXPECT_TRUE(BespokePrepared);
      EXPECT_TRUE(Calls.empty());
   }
   Renderer.bespokeSuspend = nullptr;      // let go: the signature changed, a full pass runs
   // Size and switches are the same as in the 65 x 32 pass. The step runs again only because the
   // suspended call did not leave that pass's signature in place.
   PrepareBespokePipelines(false);
   EXPECT_EQ(Calls, std::vector<std::string>{"skin"});

   // An active headset closes the gate the same way.
   struct ActiveHeadset : VirtualRealityApi { Bool active()const override { return true; } } headset;
   // The real interface is kept and put back before the last pass, both to open the gate and
   // because headset is a local object that must not stay installed.
   VirtualRealityApi *const current = VirtualReality.api;
   VirtualReality.api = &headset;
   Calls.clear();
   EXPECT_EQ(PrepareBespokePipelines(false), 0.0);
   EXPECT_TRUE(Calls.empty());
   EXPECT_TRUE(BespokePrepared);
   VirtualReality.api = current;           // it stops: a full pass
   PrepareBespokePipelines(false);
   EXPECT_EQ(Calls, std::vector<std::string>{"skin"});
}

TEST_F(BespokePreparation, aMissingGIFileDefersTheGroupEveryFrame)
{
   const FakeDevice device;
   // GI is the only feature wanted, so the retry mask of 1 in the summary line belongs to its
   // group alone.
   GI.enabledSetting = 1;
   {
      const LogLines log;
      PrepareBespokePipelines(true);
      EXPECT_TRUE(log.has("Vulkan bespoke pipeline preparation deferred: name=\"GI compute bundle\", shader-group=\"GI\""));
      EXPECT_NE(log.starting("Vulkan bespoke pre-render preparation: ").find("gi=1, fog=0, vsm=0, env=0, complete=0, retry-mask=1, retry-only=0, total-ms="), std::string::npos);
      // A deferral leaves the pass unfinished: the retry flag is set and BespokePrepared stays
      // false, the reverse of what a pass with nothing left to do reports.
      EXPECT_TRUE(VkBespokeRetry);
      EXPECT_FALSE(BespokePrepared);
   }
   // The signature has not changed between these calls. The pending retry alone makes each one
   // run, log one deferral and set the mask again, whereas a failed step is left alone until
   // something changes.
   for(int frame = 0; frame < 2; frame++)
   {
      const LogLines log;
      PrepareBespokePipelines(false);
      EXPECT_EQ(log.count("Vulkan bespoke pipeline preparation deferred: "), 1u);
      EXPECT_EQ(log.count("Vulkan bespoke pre-render configuration: "), 0u); // a retry pass
      EXPECT_NE(log.starting("Vulkan bespoke pre-render preparation: ").find("retry-mask=1, retry-only=1"), std::string::npos);
   }
   // Neither the full pass nor the retries called a recorded entry of the feature table, so
   // retrying one group does not drag other features along.
   EXPECT_TRUE(Calls.empty());
}

// ---- over lavapipe: what the preparation asks for is really created ----

class BespokePreparationLavapipe : public GpuTest {
protected:
   void SetUp() override
   {
      GpuTest::SetUp();
      // A failed ASSERT in the base SetUp only returns from that function, so it has to be checked
      // here before the device is used.
      if(HasFatalFailure()) return;
      savedCaps = VkDeviceCaps;
      savedSwitches = BespokeSwitches;
      savedFeatures = BespokeFeatures;
      savedMeshlets = RenderFeatureState.meshlets;
      savedCull = RenderFeatureState.meshletCull;
      savedVis = RenderFeatureState.visibilityRaster;
      savedSamples = D.samples;
      Renderer.resetCandidates();
      // All capabilities are cleared and one is set again. Mesh shaders and ray queries therefore
      // count as absent whatever the driver offers, and buffer device address has to be on to
      // match the allocator flag passed below.
      VkDeviceCaps = {};
      VkDeviceCaps.bufferDeviceAddress = true;
      // Must be set before the device is adopted, because the adoption takes DeviceCalls::Procs as
      // its loader and that needs the real entry point behind it.
      Fixture::DeviceCalls::real = gpu.getDeviceProcAddr;
      ASSERT_TRUE(Fixture::AdoptTestDevice(gpu, &Fixture::DeviceCalls::Procs, VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT));
      ImageTypeUsageFill(gpu.physicalDevice);
      VkResetPipelineStats();
   }
   void TearDown() override
   {
      // Everything made on the device has to go while it is still adopted: render targets, the
      // cull and bespoke features, the dummy resources and both frame slots come before
      // ReleaseTestDevice. The saved globals can be restored afterwards, as they own nothing on
      // the device.
      Renderer.rtDel();
      GpuCull.shut();
      ShutBespokeFeatures();
      VkDestroyDummyResources();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      Fixture::ReleaseTestDevice();
      VkResetPipelineStats();
      VkDeviceCaps = savedCaps;
      BespokeSwitches = savedSwitches;
      BespokeFeatures = savedFeatures;
      RenderFeatureState.meshlets = savedMeshlets;
      RenderFeatureState.meshletCull = savedCull;
      RenderFeatureState.visibilityRaster = savedVis;
      D.samples = savedSamples;
      D.renderSize = {0, 0};
      GpuTest::TearDown();
   }
   VkDeviceCapsBytes savedCaps;
   BespokeSwitchCaches savedSwitches;
   BespokeFeatureTable savedFeatures;
   Byte savedMeshlets = 0, savedCull = 0, savedVis = 0, savedSamples = 0;
};

TEST_F(BespokePreparationLavapipe, skinningAndCullingAreCreatedInTheReadinessPass)
{
   // BespokeFeatures is not replaced by the doubles in this fixture, so these two switches lead to
   // real pipeline creation.
   BespokeSwitches.gpuSkin = BespokeSwitches.gpuCull = 1; // TG_VK_GPU_SKIN=1 TG_VK_GPU_CULL=1
   const LogLines log;
   EXPECT_GE(PrepareBespokePipelines(true), 0.0); // the tests' clock stands still
   EXPECT_TRUE(SkinDeform.created);
   EXPECT_TRUE(GpuCull.created);
   // The cull bundle accounts for two of these pipelines and skinning for one. result=0 is
   // VK_SUCCESS, and a count of exactly 1 also rules out a second creation.
   for(const char *name : {"Bespoke/GpuCull", "Bespoke/HiZBuild", "Bespoke/SkinDeform"})
      EXPECT_EQ(log.count(std::string("Vulkan bespoke pipeline creation: phase=pre-render, name=\"") + name + "\", result=0"), 1u) << name;
   EXPECT_TRUE(log.has("Vulkan direct-pipeline pre-render configuration: grass=0, gpu-cull-or-hiz=1, rt-reflections=0, rt-shadows=0, gpu-skin=1"));
   // rfind with position 0 works as a starts-with test, which leaves the measured time at the end
   // of the line open.
   EXPECT_EQ(log.starting("Vulkan bespoke pre-render preparation: ").rfind(
                "Vulkan bespoke pre-render preparation: meshlets=0, gi=0, fog=0, vsm=0, env=0, complete=1, retry-mask=0, retry-only=0, total-ms=", 0), 0u);
   // The log already holds the lines of the first pass, so silence is checked by an unchanged
   // number of lines and not by an empty log.
   const size_t lines = log.all().size();
   for(int frame = 0; frame < 3; frame++) EXPECT_EQ(PrepareBespokePipelines(false), 0.0);
   EXPECT_EQ(log.all().size(), lines);

   // A resize runs a full pass again, in which nothing reaches the device.
   Fixture::DeviceCalls calls;
   // The new size makes the signature differ, so the second configuration line appears. Both
   // bundles already exist, and the counter created just above must therefore stay at 0.
   D.renderSize = {16, 16};
   PrepareBespokePipelines(false);
   EXPECT_EQ(log.count("Vulkan direct-pipeline pre-render configuration: "), 2u);
   EXPECT_EQ(calls.total(), 0);
}

// Counts the live entries of the resource tracker whose origin has the same text. Entries without
// an origin are skipped before strcmp could read a null pointer.
int TrackedBuffers(const char *origin)
{
   int n = 0;
   for(Int i = 0; i < VkResourceTracker.buffers.elms(); i++)
      n += VkResourceTracker.buffers[i].origin && !std::strcmp(VkResourceTracker.buffers[i].origin, origin);
   return n;
}

// The display teardown's two steps leave nothing for the device's destruction to find (the
// validation layer reports every object still alive there, and the case fails on it).
TEST_F(BespokePreparationLavapipe, theCullAndBespokeShutDownsLeaveNothingAndEveryFeatureNeverAttempted)
{
   BespokeSwitches.gpuSkin = BespokeSwitches.gpuCull = 1;
   const Int maxTexSize = D.maxTexSize;
   D.maxTexSize = 16384;                    // the VSM atlas's size test
   PrepareBespokePipelines(true);
   ASSERT_TRUE(SkinDeform.created);
   ASSERT_TRUE(GpuCull.created);
   // The pass above does not ask for these features with the switches as they are, so the test
   // creates them directly to give the shutdown something of each to release.
   ASSERT_TRUE(CloudShadowCombine.createResources());
   ASSERT_TRUE(VSM.createResources());
   EXPECT_FALSE(GpuGrass.createResources()); // refused for want of mesh shaders, but attempted
   EXPECT_EQ(TrackedBuffers("CloudShadowParams"), 2);

   // without a device neither touches anything
   const VkDevice device = VkLogicalDevice;
   // The handle is only hidden for the two calls and then put back. The objects still exist, so a
   // shutdown that cleared its flags here would lose them without destroying them.
   VkLogicalDevice = VK_NULL_HANDLE;
   GpuCull.shut();
   ShutBespokeFeatures();
   VkLogicalDevice = device;
   EXPECT_TRUE(SkinDeform.created && GpuCull.created && CloudShadowCombine.created && VSM.created);
   EXPECT_EQ(SkinDeform.attempts, 1);
   EXPECT_TRUE(GpuCull.attempted && CloudShadowCombine.attempted && VSM.attempted && GpuGrass.attempted);
   EXPECT_NE(CloudShadowCombine.pipeline, VK_NULL_HANDLE);

   GpuCull.shut();
   ShutBespokeFeatures();
   // Both flags have to be cleared. A remembered attempt makes createResources answer without
   // trying, so leaving attempted set would keep a feature from being created again on the next
   // device; this includes grass, which was refused and owns nothing.
   EXPECT_FALSE(SkinDeform.created || GpuCull.created || CloudShadowCombine.created || VSM.created);
   EXPECT_FALSE(GpuCull.attempted || CloudShadowCombine.attempted || VSM.attempted || GpuGrass.attempted || RtReflect.attempted || RtShadow.attempted);
   EXPECT_EQ(SkinDeform.attempts + SkinDeform.retryFrame, 0);
   for(const char *origin : {"CloudShadowParams", "SkinParams", "SkinPalette", "GpuCull UBO"}) EXPECT_EQ(TrackedBuffers(origin), 0) << origin;
   D.maxTexSize = maxTexSize;
}

// A 4 x 4 visibility, a 2 x 2 cloud shadow stretched over it at half a cloud pixel per output
// pixel, strength 0.5 and a floor of 0.25: out = max(vis * mix(1, cloud, 0.5), 0.25).
struct RawImage { VkImage image = VK_NULL_HANDLE; VmaAllocation allocation = nullptr; VkImageView view = VK_NULL_HANDLE; };
// Creates a single-level RGBA8 image in device-chosen memory with a view over it. If the image
// cannot be created the view stays null, which is what the caller's assertion looks at. The caller
// owns the result and hands it to FreeImage.
RawImage MakeImage(UInt w, UInt h, VkImageUsageFlags usage)
{
   RawImage r;
   VkImageCreateInfo info = VkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
   info.imageType = VK_IMAGE_TYPE_2D;
   info.format = VK_FORMAT_R8G8B8A8_UNORM;
   info.extent = {w, h, 1};
   info.mipLevels = info.arrayLayers = 1;
   info.samples = VK_SAMPLE_COUNT_1_BIT;
   info.tiling = VK_IMAGE_TILING_OPTIMAL;
   info.usage = usage;
   VmaAllocationCreateInfo alloc{};
   alloc.usage = VMA_MEMORY_USAGE_AUTO;
   if(vmaCreateImage(VkAllocator, &info, &alloc, &r.image, &r.allocation, nullptr) != VK_SUCCESS) return r;
   VkImageViewCreateInfo view = VkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
   view.image = r.image;
   view.viewType = VK_IMAGE_VIEW_TYPE_2D;
   view.format = info.format;
   view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
   vkCreateImageView(VkLogicalDevice, &view, nullptr, &r.view);
   return r;
}
// The view goes before the image it refers to. Null members are skipped, so a half-made image is
// accepted, and clearing the struct makes a second call harmless.
void FreeImage(RawImage &r)
{
   if(r.view) vkDestroyImageView(VkLogicalDevice, r.view, nullptr);
   if(r.image) vmaDestroyImage(VkAllocator, r.image, r.allocation);
   r = {};
}
// Moves the whole image from one layout to another. Waiting on all commands on both sides is broad
// but fits each use in this file, so callers choose only layouts and access masks. Passing
// UNDEFINED as the old layout discards the contents, and the source mask can then be 0.
void Barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src, VkAccessFlags dst)
{
   VkImageMemoryBarrier b = VkInfo<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
   b.srcAccessMask = src;
   b.dstAccessMask = dst;
   b.oldLayout = from;
   b.newLayout = to;
   b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
   b.image = image;
   b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
   vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1, &b);
}

TEST_F(BespokePreparationLavapipe, theCloudShadowCombineMultipliesTheVisibilityByTheClouds)
{
   ASSERT_TRUE(CloudShadowCombine.createResources());
   const Byte vis[16] = {255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255, 128, 128, 128, 128}; // one value per row, four texels each
   std::vector<Byte> visPixels, cloudPixels;
   // Each value fills all four channels, so the input alpha is 0 or 128 in some rows. The check
   // for an alpha of 255 at the end therefore shows that the shader writes alpha itself and does
   // not copy it.
   for(Int y = 0; y < 4; y++) for(Int x = 0; x < 4; x++) for(Int c = 0; c < 4; c++) visPixels.push_back(vis[y * 4 + x]);
   const Byte cloud[4] = {255, 0, 0, 255};   // 2 x 2: clear, covered / covered, clear
   for(Byte v : cloud) for(Int c = 0; c < 4; c++) cloudPixels.push_back(v);
   // Sizes in bytes at four per texel: 4 * 4 * 4 = 64 for the visibility and the readback, 2 * 2 *
   // 4 = 16 for the clouds.
   VkGpuBuffer *visUpload = VkCreateBuffer(64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, visPixels.data(), "test");
   VkGpuBuffer *cloudUpload = VkCreateBuffer(16, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, cloudPixels.data(), "test");
   VkGpuBuffer *readback = VkCreateBuffer(64, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, nullptr, "test");
   ASSERT_TRUE(visUpload && cloudUpload && readback);
   RawImage visImage = MakeImage(4, 4, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
   RawImage cloudImage = MakeImage(2, 2, VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
   RawImage out = MakeImage(4, 4, VK_IMAGE_USAGE_STORAGE_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
   ASSERT_TRUE(visImage.view && cloudImage.view && out.view);

   // The block: extent, strength and floor, cloud pixels per output pixel.
   Flt params[CloudShadowParamsBytes / 4] = {};
   // The extent is made of integers inside a block declared as floats. Copying the bytes keeps
   // their bit patterns, while assigning 4 to a Flt would store 4.0f and the shader would read a
   // huge integer.
   const UInt extent[4] = {4, 4, 0, 0};
   std::memcpy(params, extent, sizeof(extent));
   params[4] = 0.5f;
   params[5] = 0.25f;
   // At 0.5 the output columns 0 to 3 fall on cloud columns 0, 0, 1, 1, and the rows likewise, so
   // each cloud texel covers a 2 x 2 block of the output.
   params[8] = params[9] = 0.5f;
   const CloudShadowRecord &record = CloudShadowCombine.records[0];
   std::memcpy(record.params->mapped, params, sizeof(params));
   // Needed when the mapped memory is not host coherent; for coherent memory VMA does nothing
   // here.
   vmaFlushAllocation(VkAllocator, record.params->allocation, 0, VK_WHOLE_SIZE);
   // No sampler is given because these are sampled and storage image descriptors, which carry
   // none. Each layout must be the one the barriers below have put the image in when the dispatch
   // runs.
   VkDescriptorImageInfo images[3] = {{VK_NULL_HANDLE, visImage.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                                      {VK_NULL_HANDLE, cloudImage.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                                      {VK_NULL_HANDLE, out.view, VK_IMAGE_LAYOUT_GENERAL}};
   VkWriteDescriptorSet writes[3];
   for(UInt i = 0; i < 3; i++)
   {
      writes[i] = VkInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
      writes[i].dstSet = record.set;
      // The loop index is not the binding: the three images go to bindings 0, 1 and 3. Binding 2
      // is not written here.
      writes[i].dstBinding = i < 2 ? i : 3;
      writes[i].descriptorCount = 1;
      writes[i].descriptorType = i < 2 ? VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
      writes[i].pImageInfo = &images[i];
   }
   // Has to happen before the set is bound in the command buffer, since updating a bound set would
   // normally invalidate the recording.
   vkUpdateDescriptorSets(VkLogicalDevice, 3, writes, 0, nullptr);

   VkCommandPoolCreateInfo poolInfo = VkInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
   // Command buffers from this pool may only be submitted to a queue of the same family, here
   // gpu.queue.
   poolInfo.queueFamilyIndex = gpu.queueFamily;
   VkCommandPool pool = VK_NULL_HANDLE;
   ASSERT_EQ(vkCreateCommandPool(VkLogicalDevice, &poolInfo, nullptr, &pool), VK_SUCCESS);
   VkCommandBufferAllocateInfo allocInfo = VkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
   allocInfo.commandPool = pool;
   allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
   allocInfo.commandBufferCount = 1;
   VkCommandBuffer cb = VK_NULL_HANDLE;
   ASSERT_EQ(vkAllocateCommandBuffers(VkLogicalDevice, &allocInfo, &cb), VK_SUCCESS);
   VkCommandBufferBeginInfo begin = VkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
   vkBeginCommandBuffer(cb, &begin);
   for(const RawImage *r : {&visImage, &cloudImage})
      Barrier(cb, r->image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
   // The zeroed row length and image height mean tightly packed texels, which is how the two pixel
   // vectors were filled. The same struct serves all three copies, with only the extent changed.
   VkBufferImageCopy copy{};
   copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
   copy.imageExtent = {4, 4, 1};
   vkCmdCopyBufferToImage(cb, visUpload->buffer, visImage.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
   copy.imageExtent = {2, 2, 1};
   vkCmdCopyBufferToImage(cb, cloudUpload->buffer, cloudImage.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
   for(const RawImage *r : {&visImage, &cloudImage})
      Barrier(cb, r->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
   // The old contents can be discarded because the dispatch is expected to write every texel of
   // the output.
   Barrier(cb, out.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL, 0, VK_ACCESS_SHADER_WRITE_BIT);
   vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, CloudShadowCombine.pipeline);
   vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, CloudShadowCombine.pipelineLayout, 0, 1, &record.set, 0, nullptr);
   // A single workgroup has to cover the whole 4 x 4 output, as all 16 texels are checked.
   vkCmdDispatch(cb, 1, 1, 1);
   Barrier(cb, out.image, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_SHADER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
   copy.imageExtent = {4, 4, 1};
   vkCmdCopyImageToBuffer(cb, out.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback->buffer, 1, &copy);
   // Waiting for the queue does not by itself make the copied data visible to the CPU. This
   // barrier does so for host reads, and the invalidate after the wait covers memory that is not
   // coherent.
   VkMemoryBarrier host = VkInfo<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
   host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
   host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
   vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &host, 0, nullptr, 0, nullptr);
   vkEndCommandBuffer(cb);
   VkSubmitInfo submit = VkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
   submit.commandBufferCount = 1;
   submit.pCommandBuffers = &cb;
   ASSERT_EQ(vkQueueSubmit(gpu.queue, 1, &submit, VK_NULL_HANDLE), VK_SUCCESS);
   ASSERT_EQ(vkQueueWaitIdle(gpu.queue), VK_SUCCESS);
   vmaInvalidateAllocation(VkAllocator, readback->allocation, 0, VK_WHOLE_SIZE);

   // Row by row (cloud column 0 for x < 2, 1 after; cloud row 0 for y < 2):
   //   y 0: vis 1,   clouds 1 | 0 -> 1     | 0.5
   //   y 1: vis 0              -> 0.25 (the floor)
   //   y 2: vis 1,   clouds 0 | 1 -> 0.5   | 1
   //   y 3: vis 0.5, clouds 0 | 1 -> 0.25  | 0.5
   const int expected[4][4] = {{255, 255, 128, 128}, {64, 64, 64, 64}, {128, 128, 255, 255}, {64, 64, 128, 128}};
   const Byte *const got = static_cast<const Byte *>(readback->mapped);
   for(int y = 0; y < 4; y++)
      for(int x = 0; x < 4; x++)
      {
         // Compares the red channel. The tolerance of 1 absorbs rounding to 8 bits: a half is
         // 127.5 and may become 127 or 128. In the last row 128 / 255 * 0.5 is about 0.251, just
         // above the floor, and gives 64 as the floor itself does.
         EXPECT_NEAR(got[(y * 4 + x) * 4], expected[y][x], 1) << x << ", " << y;
         EXPECT_EQ(got[(y * 4 + x) * 4 + 3], 255) << x << ", " << y;
      }
   // Destroying the pool also frees its command buffer. This is allowed only because the queue was
   // waited on, and the images and buffers it used follow for the same reason.
   vkDestroyCommandPool(VkLogicalDevice, pool, nullptr);
   for(RawImage *r : {&visImage, &cloudImage, &out}) FreeImage(*r);
   for(VkGpuBuffer **b : {&visUpload, &cloudUpload, &readback}) VkDestroyBuffer(*b);
}

TEST_F(BespokePreparationLavapipe, theCloudShadowCombineIsMadeOnce)
{
   const LogLines log;
   ASSERT_TRUE(CloudShadowCombine.createResources());
   EXPECT_TRUE(log.has("Cloud shadows: Vulkan RT/VSM visibility combine created"));
   // The phase reads initialization because createResources is called directly here; the same line
   // says pre-render when the preparation asks for the pipeline.
   EXPECT_EQ(log.count("Vulkan bespoke pipeline creation: phase=initialization, name=\"Bespoke/CloudShadowCombine\", result=0"), 1u);
   for(const CloudShadowRecord &r : CloudShadowCombine.records)
   {
      ASSERT_NE(r.params, nullptr);
      EXPECT_EQ(r.params->size, Int(CloudShadowParamsBytes));
      EXPECT_NE(r.set, VK_NULL_HANDLE);
   }
   // Counting starts after the first creation, so a total of 0 shows that the second call returns
   // its remembered result without reaching the device.
   Fixture::DeviceCalls calls;
   EXPECT_TRUE(CloudShadowCombine.createResources()); // remembered
   EXPECT_EQ(calls.total(), 0);
}

TEST_F(BespokePreparationLavapipe, theTargetStepTakesTheVisibilityPathOnlyForASampleByteOfOne)
{
   // The clear in SetUp turned mesh shaders off. Claiming them is harmless only together with the
   // doubles installed next, since no real mesh pipeline is then requested.
   VkDeviceCaps.meshShader = true;        // forced: the meshlet doubles stand in for the pipelines
   BespokeFeatures = Doubles;
   Calls.clear();
   RenderFeatureState.meshlets = 1;
   RenderFeatureState.meshletCull = 0;
   RenderFeatureState.visibilityRaster = 1;
   D.renderSize = {32, 16};
   // Both bytes are reported as main-samples=1, so the effective sample count cannot tell them
   // apart. The path depends on the raw byte: 0 gives the ordinary one and 1 the visibility one.
   for(Byte samples : {Byte(0), Byte(1)})
   {
      SCOPED_TRACE(int(samples));
      D.samples = samples;
      // Makes each round a full pass of its own, so its calls and its configuration line belong to
      // this sample byte alone.
      VkResetPipelineStats();
      Calls.clear();
      const LogLines log;
      PrepareBespokePipelines(false);
      const std::string config = log.starting("Vulkan bespoke pre-render configuration: ");
      EXPECT_NE(config.find("main-samples=1"), std::string::npos) << config;
      ASSERT_GE(Calls.size(), 2u);
      EXPECT_EQ(Calls[0], "meshlet");
      if(samples == 0)
      {
         // The last five characters hold samples and mode, which leaves the formats in front of
         // them open.
         EXPECT_EQ(Calls[1].substr(Calls[1].size() - 5), "s1 m0"); // the ordinary G-buffer
         EXPECT_NE(config.find("meshlet-vis=0"), std::string::npos);
      }
      else
      {
         EXPECT_EQ(Calls[1], "meshlet-pipeline 1 98 s1 m1");          // the visibility raster
         EXPECT_EQ(Calls[2].substr(Calls[2].size() - 5), "s1 m2"); // the grouped resolve the doubles choose
         EXPECT_NE(config.find("meshlet-vis=1"), std::string::npos);
         EXPECT_NE(config.find("meshlet-resolve-mode=2"), std::string::npos);
      }
      EXPECT_EQ(log.count("Vulkan bespoke pipeline preparation failure: "), 0u) << config;
   }
   // The target step takes references to render targets to learn their formats. One left behind
   // would keep a target from being reused or deleted, so each count must be back at 0.
   for(Int i = 0; i < Renderer.rts.elms(); i++) EXPECT_EQ(Renderer.rts[i].refs, 0) << i; // every target reference released
}

} // namespace
} // namespace TG
