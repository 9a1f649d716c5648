// The virtual-reality state: the size clamp, the do-nothing back-end, and the dummy headset's
// images becoming the UI pair on lavapipe and going again when it shuts.
#include <gtest/gtest.h>

#include "Graphics/Renderer/Viewport.h"

#include "RendererFixture.h"

namespace TG {
namespace {

using Fixture::RendererDevice;

// Both sides shrink by one factor, which keeps the proportions: 8192 x 2048 is halved to 4096 x
// 1024. A side of zero becomes 1.
TEST(VirtualRealitySize, clampedToTheLargestTextureAndAtLeastOnePixel)
{
   const Int kept = D.maxTexSize;
   D.maxTexSize = 4096;
   const struct { Vec2i in, out; } cases[] = {
      {{8192, 2048}, {4096, 1024}},
      {{2048, 8192}, {1024, 4096}},
      {{0, 0}, {1, 1}},
      {{1000, 700}, {1000, 700}},
      {{8191, 3}, {4096, 2}},              // 1.5 rounds up
   };
   // EXPECT rather than ASSERT lets the loop run on to the line that restores the shared limit.
   for(const auto &c : cases) {
      const Vec2i got = VirtualReality.clampSize(c.in);
      EXPECT_EQ(got.x, c.out.x) << c.in.x << "x" << c.in.y;
      EXPECT_EQ(got.y, c.out.y) << c.in.x << "x" << c.in.y;
   }
   D.maxTexSize = kept;
}

class Headset : public RendererDevice {};

// The create calls report success although nothing is made, so the unchanged image count and the
// null depth image are what show that they did nothing.
TEST_F(Headset, theDoNothingBackEndCreatesNothing)
{
   ASSERT_TRUE(VirtualReality.isDefault());
   const Int images = trackedImages();
   EXPECT_TRUE(VirtualReality.createRender());
   EXPECT_TRUE(VirtualReality.createGuiImage());
   EXPECT_FALSE(VirtualReality.active());
   EXPECT_EQ(trackedImages(), images);
   EXPECT_EQ(VirtualReality.renderDepth.vkImage, nullptr);
   VirtualReality.shut();
   EXPECT_TRUE(VirtualReality.isDefault());
}

TEST_F(Headset, theDummysRenderImageIsTheUIColourUntilItShuts)
{
   Renderer.describeSwapchain();
   // With the stereo frustum on and FrustumMain reset, the eye distance checked below has to come
   // from the headset's start.
   D.stereoFrustum = true;
   FrustumMain = Frustum{};
   VirtualRealityDummyApi dummy;
   // The state points at a local object, so shut has to put the default back before dummy goes out
   // of scope.
   VirtualReality.api = &dummy;
   ASSERT_TRUE(dummy.init());
   ASSERT_FALSE(VirtualReality.isDefault());
   ASSERT_NE(dummy.renderImage(), nullptr);
   ASSERT_NE(dummy.guiImage(), nullptr);
   EXPECT_EQ(Renderer.curMain, dummy.renderImage());
   EXPECT_EQ(Renderer.curMainDepth, &VirtualReality.renderDepth);
   EXPECT_EQ(dummy.guiImage()->w, 1280);
   EXPECT_EQ(dummy.renderImage()->hwType, IMAGE_R8G8B8A8_SRGB);
   EXPECT_EQ(std::string(VirtualReality.name), "Dummy VR");
   EXPECT_FLOAT_EQ(FrustumMain.eyeDistance, 0.064f); // one frustum for both eyes

   // Undoes what init set up: the default back-end returns, the main targets are the swapchain's
   // again and the frustum is rebuilt for one eye.
   VirtualReality.shut();
   EXPECT_TRUE(VirtualReality.isDefault());
   EXPECT_FALSE(dummy.active());
   EXPECT_EQ(Renderer.curMain, &Renderer.swapchainColor);
   EXPECT_EQ(Renderer.curMainDepth, &Renderer.swapchainDepth);
   EXPECT_EQ(dummy.renderImage(), nullptr);
   EXPECT_EQ(FrustumMain.eyeDistance, 0);  // one eye again
}

} // namespace
} // namespace TG
