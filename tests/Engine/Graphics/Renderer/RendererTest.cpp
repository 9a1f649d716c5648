// The renderer's targets and switches: scopes opened by setTargets, the copy of no target, target
// creation without a device, and the reflection switches (one process per case, see CMakeLists).
#include <gtest/gtest.h>

#include "Engine/Graphics/Display/FrameRecording.h"
#include "Engine/Graphics/Display/ScopeRecorder.h"
#include "RendererFixture.h"

#include <cstdlib>

#include "Graphics/Lighting/Sky.h"
#include "Graphics/Renderer/Viewport.h"
#include "Misc/Shape.h"

namespace TG {
namespace {

using Fixture::RendererDevice;

TEST(ReflectionSwitchesApart, readOnceAsTheEnvironmentSays)
{
   const char *const mode = std::getenv("RENDERER_TEST_MODE"), *const weight = std::getenv("RENDERER_TEST_WEIGHT");
   if(!mode || !weight) GTEST_SKIP() << "runs only under the ctest entries that set its variables";
   EXPECT_EQ(ReflectionReconMode(), std::atoi(mode));
   EXPECT_EQ(ReflectionReconEnabled(), std::atoi(mode) != 0);
   EXPECT_FLOAT_EQ(ReflectionHistoryWeight(), std::strtof(weight, nullptr));
   setenv("TG_VK_REFLECTION_RECON", "spatial", 1); // read once: later changes are not seen
   setenv("TG_VK_REFLECTION_HISTORY", "0.25", 1);
   EXPECT_EQ(ReflectionReconMode(), std::atoi(mode));
   EXPECT_FLOAT_EQ(ReflectionHistoryWeight(), std::strtof(weight, nullptr));
}

TEST(RendererNoDevice, targetsAreMadeTrueWithoutADeviceAndNoTargetCopiesToNothing)
{
   ASSERT_EQ(VkLogicalDevice, VK_NULL_HANDLE);
   EXPECT_TRUE(Renderer.rtCreate());
   EXPECT_EQ(Renderer.swapchainDepth.vkImage, nullptr);
   for(ImageRT *&t : Renderer.cur) t = nullptr;
   ImageRTPtr copy(&Renderer.auxTarget);
   Renderer.copyTarget(copy);
   EXPECT_FALSE(copy);
   EXPECT_TRUE(RequestScreenshot(Str("")));
}

class Targets : public RendererDevice {
protected:
   Fixture::FrameRecording recording;
   void SetUp() override
   {
      RendererDevice::SetUp();
      if(HasFatalFailure()) return;
      recording.begin(gpu);
   }
   void TearDown() override
   {
      recording.finish(gpu);
      VkCurrentCommandBuffer = VK_NULL_HANDLE;
      VkRenderingScope.clear();
      VkPendingRTBarriers.clear();
      VkCommandRecording = VkRenderingActive = false;
      RendererDevice::TearDown();
   }
};

TEST_F(Targets, theSameTargetsTwiceOpenOneScope)
{
   ImageRTPtr color;
   ImageRTDesc d;
   d.w = d.h = 32;
   d.rtClass = IMAGE_RT_RGBA;
   ASSERT_TRUE(color.find(d));
   Fixture::ScopeRecorder scopes(true);
   Renderer.setTargets(color.get(), nullptr, nullptr, nullptr, nullptr);
   Renderer.setTargets(color.get(), nullptr, nullptr, nullptr, nullptr);
   EXPECT_EQ(scopes.begins.size(), 1u);
   EXPECT_EQ(Renderer.renderW, 32);
   EXPECT_EQ(Renderer.renderH, 32);
   Renderer.targetsInvalid = true;         // a rebind is asked for: the next call opens a scope again
   Renderer.setTargets(color.get(), nullptr, nullptr, nullptr, nullptr);
   EXPECT_EQ(scopes.begins.size(), 2u);
   VkEndRendering();
}

TEST_F(Targets, aCopyOntoItselfChangesNothingAndAWholeDestinationIsDiscardedFirst)
{
   ImageRTPtr source, dest;
   ImageRTDesc d;
   d.w = d.h = 16;
   d.rtClass = IMAGE_RT_RGBA;
   ASSERT_TRUE(source.find(d));
   ASSERT_TRUE(dest.find(d));
   Fixture::ScopeRecorder scopes(true);
   Renderer.setTargets(source.get(), nullptr, nullptr, nullptr, nullptr);
   dest->discardPending = false;
   dest->copyGpu(*dest.get(), true, nullptr, nullptr);
   EXPECT_EQ(Renderer.cur[0], source.get());
   EXPECT_FALSE(dest->discardPending);
   ASSERT_EQ(scopes.begins.size(), 1u);

   const Recti whole{{0, 0}, {16, 16}};
   source->copyGpu(*dest.get(), true, nullptr, &whole);
   ASSERT_EQ(scopes.begins.size(), 3u);    // the destination's scope, then the restored one
   EXPECT_NE(scopes.begins[1].colors[0].loadOp, VK_ATTACHMENT_LOAD_OP_LOAD); // its old content was not kept
   EXPECT_EQ(Renderer.cur[0], source.get());
   VkEndRendering();
}

// A view's history per viewport rectangle: made once with its starting values, its targets held
// until the histories are reset; the environment and sky holders go with the targets.
TEST_F(Targets, temporalHistoriesStartEmptyAndTheirTargetsGoWithAReset)
{
   ProjMatrix.x = Vec4{2, 0, 0, 0};
   const Int owner = 0;
   const Recti full{{0, 0}, {64, 64}}, half{{0, 0}, {32, 64}};
   TemporalHistory &history = Renderer.temporalHistory(&owner, full);
   EXPECT_EQ(history.index[0], -1);
   EXPECT_EQ(history.index[1], -1);
   EXPECT_EQ(history.affine.x.x, 1);
   EXPECT_EQ(history.affine.pos.x, 0);
   EXPECT_EQ(history.projection.x.x, 2);
   EXPECT_EQ(&Renderer.temporalHistory(&owner, full), &history);
   EXPECT_NE(&Renderer.temporalHistory(&owner, half), &history);
   ImageRTDesc d;
   d.w = d.h = 16;
   ASSERT_TRUE(history.targets[3][1].find(d));
   ImageRT *const held = history.targets[3][1].get();
   EXPECT_EQ(held->refs, 1);
   SkyTargets[SkyTargetCount - 1] = held;
   EnvironmentTargets[0] = held;
   Renderer.temporalReset();
   EXPECT_EQ(held->refs, 2);
   Renderer.rtDel();                       // empties the pool: no holder may point into it afterwards
   EXPECT_FALSE(SkyTargets[SkyTargetCount - 1]);
   EXPECT_FALSE(EnvironmentTargets[0]);
   ProjMatrix = Matrix4{};
}

TEST(CopyScreenRanges, theSmallerSideRoundsAndTheLargerFollows)
{
   const Vec2 keptSize = D.screenSize;
   D.screenSize = {1920.0f / 1080 * 2, 2};
   const Flt hx = D.screenSize.x / 2;
   Recti src{}, dst{};
   CopyScreenRanges(Rect{{-hx, -1}, {hx, 1}}, 1920, 1080, 480, 270, src, dst);
   EXPECT_EQ(dst.min.x, 0); EXPECT_EQ(dst.min.y, 0); EXPECT_EQ(dst.max.x, 480); EXPECT_EQ(dst.max.y, 270);
   EXPECT_EQ(src.min.x, 0); EXPECT_EQ(src.min.y, 0); EXPECT_EQ(src.max.x, 1920); EXPECT_EQ(src.max.y, 1080);
   CopyScreenRanges(Rect{{0, 0}, {hx, 1}}, 1920, 1080, 480, 270, src, dst); // the top right quarter
   EXPECT_EQ(dst.min.x, 240); EXPECT_EQ(dst.max.x, 480); EXPECT_EQ(dst.min.y, 0); EXPECT_EQ(dst.max.y, 135);
   EXPECT_EQ(src.min.x, 960); EXPECT_EQ(src.max.x, 1920); EXPECT_EQ(src.max.y, 540);
   D.screenSize = keptSize;
}

} // namespace
} // namespace TG
