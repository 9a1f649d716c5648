// The compute self-test over the built "Main" on lavapipe, one recorded and submitted command
// buffer per call: the wait, the give-up, a skipped dispatch tried again, the read-back verdict and
// its lines, and nothing at all without the switch.
#include <gtest/gtest.h>

#include "Engine/Graphics/Display/FrameRecording.h"
#include "Engine/Graphics/Display/LogLines.h"
#include "RendererFixture.h"

#include "File/PakSet.h"
#include "Graphics/Display/ComputeSelfTest.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Display/VulkanCompute.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"

#include <string>

namespace TG {
namespace {

ShaderFile *MainFile = nullptr;
Int RealFrom = 0;                          // the call from which "Main" counts as real
ShaderFile *MainWhenReal() { return VkCsTest.calls >= RealFrom ? MainFile : nullptr; }

class ComputeSelfTest : public Fixture::RendererDevice {
protected:
   Fixture::FrameRecording recording;
   ShaderFile file;

   void SetUp() override
   {
      RendererDevice::SetUp();
      if(HasFatalFailure()) return;
      VkFrameSlot = VkDeletionSlot = 0;
      VkDescriptorBindingEnabled = true;
      VkCreateFrameDescriptorPools();
      VkCreateDummyResources();
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      ASSERT_TRUE(file.load("Main"));
      MainFile = &file;
      RealFrom = 0;
      VkCsTest = VkComputeSelfTestState{};
      VkCsTest.enabled = 1;
      VkCsTest.mainFile = &MainWhenReal;
   }
   void TearDown() override
   {
      if(recording.cb) recording.finish(gpu);
      recording.cb = VK_NULL_HANDLE;
      VkCurrentCommandBuffer = VK_NULL_HANDLE;
      VkCommandRecording = VkRenderingActive = false;
      VkComputeSelfTestRelease();
      VkCsTest = VkComputeSelfTestState{};
      MainFile = nullptr;
      file.del();
      ShutShaderParams();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      VkDestroyDummyResources();
      VkDestroyDescriptorObjects();
      Paks.del();
      RendererDevice::TearDown();
   }
   // one frame begin's call, in a command buffer of its own that is submitted and waited for
   void frame()
   {
      recording.begin(gpu);
      VkComputeShaderSelfTest();
      recording.finish(gpu);
      recording.cb = VK_NULL_HANDLE;
      VkCurrentCommandBuffer = VK_NULL_HANDLE;
   }
   static size_t csLines(const Fixture::LogLines &log) { return log.count("[CS_TEST]"); }
};

TEST_F(ComputeSelfTest, aMainThatTurnsRealAtCall2000PassesAfterThreeUnskippedDispatchesAndStops)
{
   const Fixture::LogLines log;
   RealFrom = 2000;
   for(Int i = 1; i < 2000; i++) VkComputeShaderSelfTest(); // no recording needed: nothing is dispatched
   EXPECT_EQ(csLines(log), 0u);
   EXPECT_FALSE(VkComputeSelfTestHasTarget());

   frame();                                 // call 2000: the target, the lines, the first dispatch
   EXPECT_TRUE(log.has("[CS_TEST] RT created 16x16 IMAGE_F16_4, hasUAV=1"));
   EXPECT_TRUE(log.has("[CS_TEST] 'Main' real, computeShaders()=" + std::to_string(file.computeShaders.elms())));
   EXPECT_EQ(log.count("Vulkan bespoke pipeline creation: phase=initialization, name=\"ComputeShader/ComputeTest\", result=0"), 1u);
   EXPECT_EQ(VkCsTest.progress, 1);

   VkDescriptorBindingEnabled = false;      // this frame's dispatch is skipped, the next tries again
   frame();
   VkDescriptorBindingEnabled = true;
   EXPECT_EQ(VkCsTest.progress, 1);
   frame();
   frame();
   EXPECT_EQ(VkCsTest.progress, 3);
   EXPECT_EQ(log.count("[CS_TEST] readback="), 0u);

   frame();                                 // the read-back
   const std::string verdict = log.starting("[CS_TEST] readback=");
   EXPECT_EQ(verdict.rfind("[CS_TEST] readback=(0.251, 0.502, 0.749, 1.000)  expected=(0.25, 0.5, 0.75, 1)  err=", 0), 0u) << verdict;
   EXPECT_NE(verdict.find("  => PASS"), std::string::npos) << verdict;
   const size_t lines = csLines(log);
   for(Int i = 0; i < 5; i++) frame();
   EXPECT_EQ(csLines(log), lines);
   VkComputeSelfTestRelease();
   EXPECT_FALSE(VkComputeSelfTestHasTarget());
}

TEST_F(ComputeSelfTest, aMainThatNeverTurnsRealFailsOnceAtCall3001AndWithoutTheSwitchNothingRuns)
{
   const Fixture::LogLines log;
   RealFrom = 1 << 30;
   for(Int i = 1; i <= 3000; i++) VkComputeShaderSelfTest();
   EXPECT_EQ(csLines(log), 0u);
   VkComputeShaderSelfTest();
   EXPECT_TRUE(log.has("[CS_TEST] FAIL: 'Main' shader file never became real (pak not mounted)"));
   for(Int i = 0; i < 10; i++) VkComputeShaderSelfTest();
   EXPECT_EQ(csLines(log), 1u);
   EXPECT_FALSE(VkComputeSelfTestHasTarget());

   VkCsTest = VkComputeSelfTestState{};
   VkCsTest.enabled = 0;
   VkCsTest.mainFile = &MainWhenReal;
   RealFrom = 0;
   for(Int i = 0; i < 300; i++) VkComputeShaderSelfTest();
   EXPECT_EQ(VkCsTest.calls, 0);
   EXPECT_FALSE(VkComputeSelfTestHasTarget());
   EXPECT_EQ(csLines(log), 1u);
   EXPECT_FALSE(file.computeShaders.elms() && file.computeNamed("ComputeTest")->pipeline); // never looked up
}

} // namespace
} // namespace TG
