/*
 * Table-driven tests of the functions that pick a swapchain's surface format, present mode, image
 * count, extent and back buffer type. They need no Vulkan device or window, because each choice is
 * made from plain values: format and mode arrays, or a VkSurfaceCapabilitiesKHR filled in by hand.
 * Each table row pairs such inputs with the expected result, and no state passes from one test to
 * the next.
 */
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Pixel/ImageType.h"

#include <gtest/gtest.h>

#include <vector>

namespace TG {
namespace {

constexpr VkColorSpaceKHR Srgb = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, ScRgb = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;

TEST(SwapchainChoice, surfaceFormats)
{
   const struct {
      const char                      *name;
      // The order within a row matters, since the fallback is the first entry: with BGRA sRGB
      // offered only in the scRGB colour space, the expected choice is the UNORM format listed
      // before it.
      std::vector<VkSurfaceFormatKHR>  offered;
      bool                             highPrecision, extension;
      VkSurfaceFormatKHR               chosen;
      // Expected true only where high precision was asked for and refused, either because the
      // format is not offered or because the extension is absent. Rows that never asked expect
      // false.
      bool                             hdrUnavailable;
   } cases[] = {
      {"a lone UNDEFINED entry takes the wanted format", {{VK_FORMAT_UNDEFINED, Srgb}}, false, true, {VK_FORMAT_B8G8R8A8_SRGB, Srgb}, false},
      {"BGRA sRGB before RGBA sRGB", {{VK_FORMAT_R8G8B8A8_SRGB, Srgb}, {VK_FORMAT_B8G8R8A8_SRGB, Srgb}}, false, true, {VK_FORMAT_B8G8R8A8_SRGB, Srgb}, false},
      {"RGBA sRGB without BGRA", {{VK_FORMAT_B8G8R8A8_UNORM, Srgb}, {VK_FORMAT_R8G8B8A8_SRGB, Srgb}}, false, true, {VK_FORMAT_R8G8B8A8_SRGB, Srgb}, false},
      {"neither: the first listed", {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, Srgb}, {VK_FORMAT_B8G8R8A8_UNORM, Srgb}}, false, true, {VK_FORMAT_A2B10G10R10_UNORM_PACK32, Srgb}, false},
      {"the colour space must match too", {{VK_FORMAT_B8G8R8A8_UNORM, Srgb}, {VK_FORMAT_B8G8R8A8_SRGB, ScRgb}}, false, true, {VK_FORMAT_B8G8R8A8_UNORM, Srgb}, false},
      {"scRGB when asked and offered", {{VK_FORMAT_B8G8R8A8_SRGB, Srgb}, {VK_FORMAT_R16G16B16A16_SFLOAT, ScRgb}}, true, true, {VK_FORMAT_R16G16B16A16_SFLOAT, ScRgb}, false},
      {"scRGB asked, not offered", {{VK_FORMAT_B8G8R8A8_SRGB, Srgb}}, true, true, {VK_FORMAT_B8G8R8A8_SRGB, Srgb}, true},
      {"scRGB offered without the colour-space extension", {{VK_FORMAT_B8G8R8A8_SRGB, Srgb}, {VK_FORMAT_R16G16B16A16_SFLOAT, ScRgb}}, true, false, {VK_FORMAT_B8G8R8A8_SRGB, Srgb}, true},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const SurfaceFormatChoice choice = ChooseSurfaceFormat(c.offered.data(), Int(c.offered.size()), c.highPrecision, c.extension);
      EXPECT_EQ(choice.format.format, c.chosen.format);
      EXPECT_EQ(choice.format.colorSpace, c.chosen.colorSpace);
      EXPECT_EQ(choice.hdrUnavailable, c.hdrUnavailable);
   }
}

TEST(SwapchainChoice, presentModeIsFifoUnlessSyncIsOffAndMailboxOffered)
{
   const VkPresentModeKHR all[] = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR};
   // Neither IMMEDIATE nor FIFO_RELAXED may stand in for a missing MAILBOX. FIFO is the fallback
   // because Vulkan requires it of surfaces that can present.
   const VkPresentModeKHR noMailbox[] = {VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_FIFO_KHR};
   EXPECT_EQ(ChoosePresentMode(all, 3, true), VK_PRESENT_MODE_FIFO_KHR);
   EXPECT_EQ(ChoosePresentMode(all, 3, false), VK_PRESENT_MODE_MAILBOX_KHR);
   EXPECT_EQ(ChoosePresentMode(noMailbox, 3, false), VK_PRESENT_MODE_FIFO_KHR);
}

TEST(SwapchainChoice, imageCountAndExtent)
{
   // One image more than the minimum, capped by the maximum: 2 with a maximum of 8 gives 3, but 2
   // with a maximum of 2 stays 2. A maximum of 0 means no limit in Vulkan, so it must not be used
   // as a cap.
   const struct { UInt min, max, count; } counts[] = {{2, 2, 2}, {2, 0, 3}, {2, 8, 3}, {3, 3, 3}};
   for(const auto &c : counts)
   {
      VkSurfaceCapabilitiesKHR caps{};
      caps.minImageCount = c.min;
      caps.maxImageCount = c.max;
      EXPECT_EQ(ChooseImageCount(caps), c.count) << c.min << ", " << c.max;
   }

   VkSurfaceCapabilitiesKHR caps{};
   caps.minImageExtent = {64, 48};
   caps.maxImageExtent = {1920, 1080};
   // This special value means the swapchain decides the size, so the requested one is clamped per
   // axis: 4000x3000 becomes 1920x1080 and 10x10 becomes 64x48.
   caps.currentExtent = {0xFFFFFFFFu, 0xFFFFFFFFu};
   const struct { UInt w, h, outW, outH; } extents[] = {{4000, 3000, 1920, 1080}, {10, 10, 64, 48}, {800, 600, 800, 600}};
   for(const auto &e : extents)
   {
      const VkExtent2D got = ChooseExtent(caps, e.w, e.h);
      EXPECT_EQ(got.width, e.outW);
      EXPECT_EQ(got.height, e.outH);
   }
   caps.currentExtent = {0, 0}; // a minimised window: the surface's own size, whatever was asked
   // The minimum width is still 64 here, so a result of 0 also shows that a size fixed by the
   // surface is not clamped.
   EXPECT_EQ(ChooseExtent(caps, 800, 600).width, 0u);
}

TEST(SwapchainChoice, backBufferTypeFollowsTheFormat)
{
   // R5G6B5 has no counterpart among the expected types and gets the same one as BGRA sRGB, which
   // pins the fallback.
   const struct { VkFormat format; IMAGE_TYPE type; } cases[] = {
      {VK_FORMAT_R8G8B8A8_UNORM, IMAGE_R8G8B8A8}, {VK_FORMAT_R8G8B8A8_SRGB, IMAGE_R8G8B8A8_SRGB}, {VK_FORMAT_B8G8R8A8_UNORM, IMAGE_B8G8R8A8},
      {VK_FORMAT_A2B10G10R10_UNORM_PACK32, IMAGE_R10G10B10A2}, {VK_FORMAT_R16G16B16A16_SFLOAT, IMAGE_F16_4},
      {VK_FORMAT_B8G8R8A8_SRGB, IMAGE_B8G8R8A8_SRGB}, {VK_FORMAT_R5G6B5_UNORM_PACK16, IMAGE_B8G8R8A8_SRGB},
   };
   for(const auto &c : cases) EXPECT_EQ(BackBufferType(c.format), c.type) << c.format;
}

} // namespace
} // namespace TG
