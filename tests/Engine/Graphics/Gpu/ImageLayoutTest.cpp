// Layout transitions as recorded, row by row, and the storage-format cache.
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/ImageLayout.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/Graphics/Gpu/Recorders.h"

#include <gtest/gtest.h>

#include <string>

namespace TG {
namespace {

using Fixture::BarrierRecorder;

// Short names keep each table row below on one line.
constexpr VkImageLayout U = VK_IMAGE_LAYOUT_UNDEFINED, G = VK_IMAGE_LAYOUT_GENERAL, TD = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
   TS = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, P = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, C = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
   SR = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, DS = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, DR = VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
// The aspect is part of the input: the same pair of layouts can give different masks for colour
// and for depth.
constexpr VkImageAspectFlags Col = VK_IMAGE_ASPECT_COLOR_BIT, Dep = VK_IMAGE_ASPECT_DEPTH_BIT, DepSt = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;

// Stages: top 0x1, vertex shader 0x8, fragment shader 0x80, early 0x100, late 0x200, colour output 0x400,
// compute 0x800, transfer 0x1000, bottom 0x2000, all commands 0x10000.
constexpr ULong Sh = 0x888, Top = 0x1, Bot = 0x2000, All = 0x10000, Tr = 0x1000, Co = 0x400, Ea = 0x100, La = 0x200;
// Accesses: shader read 0x20, shader write 0x40, colour read 0x80, colour write 0x100, depth read 0x200,
// depth write 0x400, transfer read 0x800, transfer write 0x1000, memory read 0x8000, memory write 0x10000.
constexpr ULong SRd = 0x20, SWr = 0x40, CRd = 0x80, CWr = 0x100, DRd = 0x200, DWr = 0x400, TRd = 0x800, TWr = 0x1000, MRd = 0x8000, MWr = 0x10000;

// Each row makes one call to VkTransitionImageLayout while a recorder takes the barrier, then
// compares every mask and the range of the image covered.
TEST(LayoutTransition, everyRowOfTheTableIsRecordedAsOneWholeImageBarrier)
{
   // A row holds the call's arguments, then the four masks expected. Going from transfer
   // destination to general, a colour image waits in shaders and colour output, while a depth
   // image adds the early and late depth stages with their accesses. The extra stages are joined
   // to the source side only: 0x1000 | 0x800 in the row with extra 0x800.
   const struct { VkImageLayout from, to; VkImageAspectFlags aspect; UInt extra; ULong srcStages, srcAccess, dstStages, dstAccess; } rows[] = {
      {U, TD, Col, 0, Top, 0, Tr, TWr},
      {U, C, Col, 0, Top, 0, Co, CWr},
      {U, SR, Col, 0, Top, 0, Sh, SRd},
      {U, DS, DepSt, 0, Top, 0, Ea, DRd | DWr},
      {TD, P, Col, 0, Tr, TWr, Bot, 0},
      {TD, SR, Col, 0, Tr, TWr, Sh, SRd},
      {TD, C, Col, 0, Tr, TWr, Co, CRd | CWr},
      {TD, G, Col, 0, Tr, TWr, Sh | Co, CRd | CWr | SRd},
      {TD, G, Dep, 0, Tr, TWr, Sh | Co | Ea | La, CRd | CWr | DRd | DWr | SRd},
      {C, SR, Col, 0, Co, CWr, Sh, SRd},
      {C, P, Col, 0, Co, CWr, Bot, 0},
      {C, G, Col, 0, Co, CWr, Sh | Co, CRd | SRd},
      {DS, DR, Dep, 0, La, DWr, Sh, SRd},
      {DS, SR, Dep, 0, La, DWr, Sh, SRd},
      {DS, G, Dep, 0, La, DWr, Sh | Ea, DRd | SRd},
      {DR, DS, Dep, 0, Sh, SRd, Ea, DRd | DWr},
      {SR, DS, Dep, 0, Sh, SRd, Ea, DRd | DWr},
      {SR, C, Col, 0, Sh, SRd, Co, CRd | CWr},
      {DR, SR, Dep, 0, All, MWr, Sh, SRd},     // any other to shader read-only
      {G, SR, Col, 0, All, MWr, Sh, SRd},
      {G, TD, Col, 0, Tr | Sh | Co | Ea | La, TRd | TWr | CRd | CWr | DRd | DWr | SRd | SWr, Tr, TWr},
      {G, C, Col, 0, Sh | Co, CWr | SRd, Co, CRd | CWr},
      {G, DS, Dep, 0, Sh | La, DWr | SRd, Ea, DRd | DWr},
      {SR, TD, Col, 0, Tr | Sh, TWr | SRd, Tr, TWr},
      {U, G, Col, 0, All, MWr, All, MRd | MWr}, // every other pair
      {TS, P, Col, 0, All, MWr, All, MRd | MWr},
      {C, C, Col, 0, All, MWr, All, MRd | MWr},
      {TD, SR, Col, 0x800, Tr | 0x800, TWr, Sh, SRd}, // extra source stages on a row
      {U, G, Col, 0x8, All | 0x8, MWr, All, MRd | MWr}, // and on the fallback
   };
   // Made-up handles are enough because the recorder keeps the barrier and no driver looks at
   // them. They only have to be distinct and non-null.
   const VkCommandBuffer commands = reinterpret_cast<VkCommandBuffer>(uintptr_t(0x10));
   const VkImage image = reinterpret_cast<VkImage>(uintptr_t(0x20));
   for(const auto &r : rows)
   {
      // A new recorder for each row starts with empty lists, so the barrier found at index 0
      // belongs to this row.
      const BarrierRecorder barriers(false);
      VkTransitionImageLayout(commands, image, r.from, r.to, r.aspect, r.extra);
      // Fatal, since the next lines read element 0.
      ASSERT_EQ(BarrierRecorder::images.size(), 1u);
      EXPECT_TRUE(BarrierRecorder::memory.empty());
      const VkImageMemoryBarrier2 &b = BarrierRecorder::images[0];
      // The layouts and the aspect are printed as numbers, so a failing row can be found in the
      // table.
      const std::string row = std::to_string(r.from) + " -> " + std::to_string(r.to) + " aspect " + std::to_string(r.aspect);
      EXPECT_EQ(b.srcStageMask, r.srcStages) << row;
      EXPECT_EQ(b.srcAccessMask, r.srcAccess) << row;
      EXPECT_EQ(b.dstStageMask, r.dstStages) << row;
      EXPECT_EQ(b.dstAccessMask, r.dstAccess) << row;
      EXPECT_EQ(b.oldLayout, r.from);
      EXPECT_EQ(b.newLayout, r.to);
      EXPECT_EQ(b.image, image);
      // Both family indices are ignored, so the barrier never transfers ownership between queues.
      EXPECT_EQ(b.srcQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
      EXPECT_EQ(b.dstQueueFamilyIndex, VK_QUEUE_FAMILY_IGNORED);
      EXPECT_EQ(b.subresourceRange.aspectMask, r.aspect);
      EXPECT_EQ(b.subresourceRange.baseMipLevel, 0u);
      // The remaining counts cover all levels and layers without the function having to know how
      // many the image has.
      EXPECT_EQ(b.subresourceRange.levelCount, VK_REMAINING_MIP_LEVELS);
      EXPECT_EQ(b.subresourceRange.baseArrayLayer, 0u);
      EXPECT_EQ(b.subresourceRange.layerCount, VK_REMAINING_ARRAY_LAYERS);
   }
}

// Format-property queries counted on their way to the device.
struct FormatQueries {
   // Static because the hook is a plain function pointer and has no object to count in.
   static inline int count = 0;
   // The real function is stored before the hook is installed; in the other order a call could
   // arrive while there is nothing to forward to. The count starts at zero for each object.
   FormatQueries() : _real(vkGetPhysicalDeviceFormatProperties) { count = 0; Real() = _real; vkGetPhysicalDeviceFormatProperties = &Count; }
  ~FormatQueries() { vkGetPhysicalDeviceFormatProperties = _real; }
private:
   // Count is static and cannot reach the member _real, so the forwarding address is kept here as
   // well.
   static PFN_vkGetPhysicalDeviceFormatProperties &Real() { static PFN_vkGetPhysicalDeviceFormatProperties f = nullptr; return f; }
   // The query is still answered by the device, so the cache under test stores real results.
   static void VKAPI_CALL Count(VkPhysicalDevice d, VkFormat f, VkFormatProperties *p) { count++; Real()(d, f, p); }
   PFN_vkGetPhysicalDeviceFormatProperties _real;
};

using StorageFormats = Fixture::EngineDevice;

// The device is asked directly first, then the cached function is called twice per format with the
// queries counted.
TEST_F(StorageFormats, theDeviceIsAskedOncePerFormat)
{
   const VkFormat formats[] = {VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_B8G8R8A8_SRGB};
   Bool expected[2];
   for(Int i = 0; i < 2; i++)
   {
      VkFormatProperties direct{};
      // These direct queries run before the counter exists, so they do not enter the count.
      vkGetPhysicalDeviceFormatProperties(gpu.physicalDevice, formats[i], &direct);
      expected[i] = direct.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT;
   }
   // If both formats gave the same answer, a function returning a constant could pass the
   // comparisons below.
   EXPECT_NE(expected[0], expected[1]);    // one of each answer
   // Counting begins here. The total of 2 also needs both formats to be absent from the cache at
   // this point.
   const FormatQueries queries;
   for(Int i = 0; i < 2; i++)
   {
      // The first call asks the device and the second is answered from the cache: four calls, two
      // queries.
      EXPECT_EQ(VkFormatSupportsStorage(formats[i]), expected[i]) << formats[i];
      EXPECT_EQ(VkFormatSupportsStorage(formats[i]), expected[i]) << formats[i];
   }
   EXPECT_EQ(FormatQueries::count, 2);
   // The undefined format is answered with false without asking the device, so the count stays at
   // 2.
   EXPECT_FALSE(VkFormatSupportsStorage(VK_FORMAT_UNDEFINED));
   EXPECT_EQ(FormatQueries::count, 2);
}

} // namespace
} // namespace TG
