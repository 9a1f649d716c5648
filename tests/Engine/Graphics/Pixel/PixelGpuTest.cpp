// The pixel-format layer against lavapipe: the usage bytes the device gives, and the BC decoders
// against the driver's own decoding (a blit of a BC image into an uncompressed one).
#include "GpuTestDevice.h"

#include "Graphics/Pixel/BC.h"
#include "Misc/Scalar.h"

#include <vk_mem_alloc.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace TG;

namespace {

// Answers every format query with all feature bits set. The tests pass it to ImageTypeUsageFill as
// a device whose answer differs from the real one.
UInt Everything(UInt, Ptr) { return ~0u; }

} // namespace

// The usage bytes live in the shared ImageTypeInfos table, so this test needs a process in which
// nothing has filled them yet. It leaves the real device's bytes behind when it ends.
TEST_F(GpuTest, usageBytesComeFromTheDeviceOnce)
{
   ASSERT_FALSE(ImageTypeUsageFilled());
   ImageTypeUsageFill(gpu.physicalDevice);
   ASSERT_TRUE(ImageTypeUsageFilled());

   // 0x0E is what the sampled feature alone gives (see ImageUsage below). An extra bit here would
   // mean a block format was taken for a render target or a storage image.
   for(const IMAGE_TYPE bc : {IMAGE_BC1, IMAGE_BC1_SRGB, IMAGE_BC2, IMAGE_BC3, IMAGE_BC4, IMAGE_BC4_SIGN, IMAGE_BC5, IMAGE_BC5_SIGN,
                              IMAGE_BC6, IMAGE_BC7, IMAGE_BC7_SRGB})
      EXPECT_EQ(ImageTypeInfos[bc].usage, 0x0E) << ImageTypeName(bc);
   // Walks the whole table, including entries without a name; those become an empty string,
   // because building a std::string from null is undefined. rfind(prefix, 0) == 0 tests for a
   // prefix without searching the rest.
   for(Int t = 0; t < IMAGE_TYPES; t++) {
      const std::string name = ImageTypeInfos[t].name ? ImageTypeInfos[t].name : "";
      const Bool unsampled = name.rfind("ETC", 0) == 0 || name.rfind("ASTC", 0) == 0; // lavapipe samples neither
      if(unsampled || name.rfind("PVRTC", 0) == 0 || !ImageTypeInfos[t].format) { EXPECT_EQ(ImageTypeInfos[t].usage, 0) << t << ' ' << name; }
   }
   // The storage bit is asserted first because the expected byte depends on it: 0x0E | 0x10 | 0x80
   // = 0x9E holds only on a device that can store to this format.
   VkFormatProperties rgba{};
   vkGetPhysicalDeviceFormatProperties(gpu.physicalDevice, VK_FORMAT_R8G8B8A8_UNORM, &rgba);
   ASSERT_EQ(rgba.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT, VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT);
   EXPECT_EQ(ImageTypeInfos[IMAGE_R8G8B8A8].usage, 0x0E | 0x10 | 0x80);
   // Only the depth bit is checked; whether the device also samples this format is left open.
   EXPECT_EQ(ImageTypeInfos[IMAGE_D32].usage & 0x20, 0x20);

   // The bytes are written once: a later fill with another answer changes nothing.
   Byte before[IMAGE_TYPES];
   // This snapshot of the device's answer is the reference for both comparisons below.
   for(Int t = 0; t < IMAGE_TYPES; t++) before[t] = ImageTypeInfos[t].usage;
   ImageTypeUsageFill(Everything, nullptr);
   for(Int t = 0; t < IMAGE_TYPES; t++) EXPECT_EQ(ImageTypeInfos[t].usage, before[t]) << t;

   // Forgotten (a test's fake device), they are 0 until the next fill writes them, then the device's again.
   ImageTypeUsageForget();
   EXPECT_FALSE(ImageTypeUsageFilled());
   EXPECT_EQ(ImageTypeInfos[IMAGE_R8G8B8A8].usage, 0);
   // After the forget the fake answer is accepted: all features together give 0x01 | 0x0E | 0x10 |
   // 0x20 | 0x80 = 0xBF.
   ImageTypeUsageFill(Everything, nullptr);
   EXPECT_EQ(ImageTypeInfos[IMAGE_R8G8B8A8].usage, 0xBF);
   // The fake bytes must be forgotten before the device can fill again, since a fill on a filled
   // table is ignored. Without this pair later code in the process would see 0xBF for formats the
   // device lacks.
   ImageTypeUsageForget();
   ImageTypeUsageFill(gpu.physicalDevice);
   for(Int t = 0; t < IMAGE_TYPES; t++) EXPECT_EQ(ImageTypeInfos[t].usage, before[t]) << t;
}

// Checks the mapping from feature bits to usage byte on its own, without a device, so a failure
// here separates a wrong mapping from an unexpected driver answer.
TEST(ImageUsage, fromOptimalTilingFeatures)
{
   struct Case { UInt features; Byte usage; };
   const Case cases[] = {
      {0, 0},
      {VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT, 0x0E},
      {VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT, 0},                                   // blending is needed too
      {VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT, 0x10},
      {VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT, 0x20},
      {VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT, 0x80},
      {0x40, 0x01},
      {~0u, 0xBF},                                                                    // never 0x40
   };
   for(const Case &c : cases) EXPECT_EQ(ImageUsageFromFeatures(c.features), c.usage) << std::hex << c.features;
}

namespace {

// 64 x 64 texels make 16 x 16 = 256 blocks per format. Side has to stay a multiple of 4 so that
// the image consists of whole blocks.
constexpr Int Side = 64, Blocks = (Side / 4) * (Side / 4);

// Selects how MaxDifference reads the two texels: four unsigned bytes on both sides, signed bytes
// against half floats, or half floats on both sides.
enum COMPARE : Byte { COMPARE_COLOR, COMPARE_SIGNED, COMPARE_HALF };

struct BCFormat {
   IMAGE_TYPE type;
   // Signed and BC6 data go to a half-float target because an 8-bit UNORM one would clamp negative
   // values and values above 1.
   VkFormat   target;                      // the blit's destination
   COMPARE    compare;
   Int        tolerance;                   // per channel: bytes, 127ths, or units in the last place of a half
};

const BCFormat BCFormats[] = {
   {IMAGE_BC1, VK_FORMAT_R8G8B8A8_UNORM, COMPARE_COLOR, 2},
   {IMAGE_BC2, VK_FORMAT_R8G8B8A8_UNORM, COMPARE_COLOR, 2},
   {IMAGE_BC3, VK_FORMAT_R8G8B8A8_UNORM, COMPARE_COLOR, 2},
   {IMAGE_BC4, VK_FORMAT_R8G8B8A8_UNORM, COMPARE_COLOR, 2},
   {IMAGE_BC5, VK_FORMAT_R8G8B8A8_UNORM, COMPARE_COLOR, 2},
   {IMAGE_BC4_SIGN, VK_FORMAT_R16G16B16A16_SFLOAT, COMPARE_SIGNED, 2},
   {IMAGE_BC5_SIGN, VK_FORMAT_R16G16B16A16_SFLOAT, COMPARE_SIGNED, 2},
   {IMAGE_BC6, VK_FORMAT_R16G16B16A16_SFLOAT, COMPARE_HALF, 1},
   {IMAGE_BC7, VK_FORMAT_R8G8B8A8_UNORM, COMPARE_COLOR, 0},
};

// Adds a memory allocator to the device fixture and decodes blocks by way of the driver. The small
// Buffer and Image structs own nothing by themselves: driverDecode destroys what it creates.
class BCOnGpu : public GpuTest {
protected:
   VmaAllocator allocator = VK_NULL_HANDLE;

   void SetUp() override
   {
      GpuTest::SetUp();
      // Only the two loader functions are given; the allocator looks up the rest through them. The
      // struct is a local, needed only until vmaCreateAllocator returns.
      const VmaVulkanFunctions functions = {gpu.getInstanceProcAddr, gpu.getDeviceProcAddr};
      VmaAllocatorCreateInfo info{};
      info.physicalDevice   = gpu.physicalDevice;
      info.device           = gpu.device;
      info.instance         = gpu.instance;
      info.pVulkanFunctions = &functions;
      info.vulkanApiVersion = VK_API_VERSION_1_3;
      ASSERT_EQ(vmaCreateAllocator(&info, &allocator), VK_SUCCESS);
   }
   void TearDown() override
   {
      // The allocator must go before the base class tears down the device it was made from. It is
      // still null if its creation failed.
      if(allocator) vmaDestroyAllocator(allocator);
      GpuTest::TearDown();
   }

   struct Buffer { VkBuffer buffer = VK_NULL_HANDLE; VmaAllocation memory = VK_NULL_HANDLE; void *data = nullptr; };
   struct Image  { VkImage  image  = VK_NULL_HANDLE; VmaAllocation memory = VK_NULL_HANDLE; };

   // Makes a buffer that stays mapped for its whole life, so data can be used without map and
   // unmap calls. Random host access is asked for because one of the two uses reads the memory
   // back. Failures are reported with EXPECT, as ASSERT cannot be used in a function that returns
   // a value.
   Buffer hostBuffer(const VkDeviceSize size, const VkBufferUsageFlags usage)
   {
      auto info  = vkInfo<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
      info.size  = size;
      info.usage = usage;
      VmaAllocationCreateInfo memory{};
      memory.flags = VMA_ALLOCATION_CREATE_MAPPED_BIT | VMA_ALLOCATION_CREATE_HOST_ACCESS_RANDOM_BIT;
      memory.usage = VMA_MEMORY_USAGE_AUTO;
      Buffer b;
      VmaAllocationInfo allocated{};
      EXPECT_EQ(vmaCreateBuffer(allocator, &info, &memory, &b.buffer, &b.memory, &allocated), VK_SUCCESS);
      b.data = allocated.pMappedData;
      return b;
   }

   Image image(const VkFormat format)
   {
      auto info        = vkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
      info.imageType   = VK_IMAGE_TYPE_2D;
      info.format      = format;
      info.extent      = {Side, Side, 1};
      info.mipLevels   = 1;
      info.arrayLayers = 1;
      info.samples     = VK_SAMPLE_COUNT_1_BIT;
      info.tiling      = VK_IMAGE_TILING_OPTIMAL;
      // Both transfer directions are needed on either image: the BC one is copied into and then
      // blitted from, the plain one is blitted into and then copied out.
      info.usage       = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
      VmaAllocationCreateInfo memory{};
      memory.usage = VMA_MEMORY_USAGE_GPU_ONLY;
      Image i;
      EXPECT_EQ(vmaCreateImage(allocator, &info, &memory, &i.image, &i.memory, nullptr), VK_SUCCESS);
      return i;
   }

   // The blocks as the driver decodes them: uploaded, blitted into the target format, read back.
   std::vector<Byte> driverDecode(const BCFormat &f, const std::vector<Byte> &blocks)
   {
      const Int texelBytes = f.target == VK_FORMAT_R8G8B8A8_UNORM ? 4 : 8;
      Buffer upload = hostBuffer(blocks.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
      Buffer back   = hostBuffer(Side * Side * texelBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT);
      std::memcpy(upload.data, blocks.data(), blocks.size());
      // Mapped memory may be non-coherent, so the written blocks are flushed before the device
      // reads them.
      vmaFlushAllocation(allocator, upload.memory, 0, VK_WHOLE_SIZE);
      Image bc = image(VkFormat(ImageTypeInfos[f.type].format)), plain = image(f.target);
      EXPECT_TRUE(gpu.submitOnce([&](VkCommandBuffer c) {
         // A row length of 0 means tightly packed data, so blocks lie row by row, 16 to a row. The
         // extent counts texels even for the compressed image, which lets the same region serve
         // the upload and the readback.
         const VkBufferImageCopy region = {0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {Side, Side, 1}};
         // Starting from UNDEFINED drops the old contents, which is fine as the copy overwrites
         // the whole image.
         vkImageLayout(c, bc.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
         vkCmdCopyBufferToImage(c, upload.buffer, bc.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
         vkImageLayout(c, bc.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
         vkImageLayout(c, plain.image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
         VkImageBlit blit{};
         blit.srcSubresource = blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
         // Source and destination have equal extents, so nothing is scaled, and with the nearest
         // filter each target texel is one decoded source texel.
         blit.srcOffsets[1] = blit.dstOffsets[1] = {Side, Side, 1};
         vkCmdBlitImage(c, bc.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, plain.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_NEAREST);
         vkImageLayout(c, plain.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_READ_BIT);
         vkCmdCopyImageToBuffer(c, plain.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, back.buffer, 1, &region);
         // Makes the copied bytes available to the host; the invalidate after the submit is the
         // matching step on the CPU side for non-coherent memory.
         auto toHost          = vkInfo<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
         toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
         toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
         vkCmdPipelineBarrier(c, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &toHost, 0, nullptr, 0, nullptr);
      }));
      vmaInvalidateAllocation(allocator, back.memory, 0, VK_WHOLE_SIZE);
      // The texels are copied out because the mapped pointer dies with the buffer.
      std::vector<Byte> texels(Side * Side * texelBytes);
      std::memcpy(texels.data(), back.data, texels.size());
      vmaDestroyImage(allocator, bc.image, bc.memory);
      vmaDestroyImage(allocator, plain.image, plain.memory);
      vmaDestroyBuffer(allocator, upload.buffer, upload.memory);
      vmaDestroyBuffer(allocator, back.buffer, back.memory);
      return texels;
   }
};

// Returns the largest absolute channel difference of one texel, in the unit that
// BCFormat::tolerance uses.
Int MaxDifference(const BCFormat &f, const Byte *ours, const Byte *driver)
{
   Int worst = 0;
   const auto take = [&worst](const Int d) { worst = std::max(worst, d < 0 ? -d : d); };
   switch(f.compare) {
      case COMPARE_COLOR: for(Int c = 0; c < 4; c++) take(ours[c] - driver[c]); break;
      // Compares the bit patterns as integers: neighbouring halves of one sign differ by 1, so
      // 0x3C00 (1.0) against 0x3C01 counts as 1. Our texel holds three halves and the driver's
      // four; its alpha is left out.
      case COMPARE_HALF: {
         UShort mine[3], theirs[4];
         std::memcpy(mine, ours, sizeof(mine));
         std::memcpy(theirs, driver, sizeof(theirs));
         for(Int c = 0; c < 3; c++) take(mine[c] - theirs[c]);
      } break;
      // Scales the driver's value to 127ths: 0.5 becomes 63.5 and rounds to 64, -1 becomes -127.
      // Only the channels the format stores are compared.
      case COMPARE_SIGNED: {
         const Int channels = f.type == IMAGE_BC5_SIGN ? 2 : 1;
         UShort theirs[4];
         std::memcpy(theirs, driver, sizeof(theirs));
         for(Int c = 0; c < channels; c++) take(SByte(ours[c]) - Int(std::lround(HalfToFloat(theirs[c]) * 127)));
      } break;
   }
   return worst;
}

} // namespace

// Random blocks of every BC format: the driver widens 5- and 6-bit end points by bit replication
// where these decoders round, so BC1 to BC5 may differ by 2; BC7 agrees exactly, BC6H to the last place.
TEST_F(BCOnGpu, decodersAgreeWithTheDriver)
{
   // The fixed seed repeats the same blocks on each run. The generator runs on from format to
   // format, so a new or moved table entry changes the blocks of those after it.
   std::mt19937_64 random(3);
   for(const BCFormat &f : BCFormats) {
      SCOPED_TRACE(ImageTypeName(f.type));
      const BlockDecoderPair &pair = *BlockDecoders(f.type);
      const Int blockBytes = ImageTypeInfos[f.type].blockBytes, texelSize = BlockTexelSize(pair.kind);
      const Int driverTexel = f.target == VK_FORMAT_R8G8B8A8_UNORM ? 4 : 8;
      std::vector<Byte> blocks(Blocks * blockBytes);
      for(Byte &b : blocks) b = Byte(random());
      const std::vector<Byte> driver = driverDecode(f, blocks);
      ASSERT_FALSE(HasFatalFailure());
      Int worst = 0, reported = 0;
      // Stops after the block in which the fifth failure is reported, so a broken decoder does not
      // flood the log.
      for(Int k = 0; k < Blocks && reported < 5; k++) {
         // Room for 16 texels of up to 8 bytes; the real stride is texelSize.
         Byte texels[16 * 8];
         pair.texels(&blocks[k * blockBytes], texels);
         const Int bx = k % (Side / 4), by = k / (Side / 4);
         for(Int i = 0; i < 16; i++) {
            // Turns block and texel index into image coordinates. Block 17 is bx 1, by 1; its
            // texel 6 lies at x = 4 + 2 = 6, y = 4 + 1 = 5, which is driver texel 5 * 64 + 6 =
            // 326.
            const Int x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
            const Int d = MaxDifference(f, texels + i * texelSize, &driver[(y * Side + x) * driverTexel]);
            worst = std::max(worst, d);
            if(d > f.tolerance && reported++ < 5) ADD_FAILURE() << "block " << k << " texel " << i << " differs by " << d;
         }
      }
      // Puts the worst difference into the test report even when it is within tolerance. After an
      // early stop it covers only the blocks compared so far.
      RecordProperty(ImageTypeName(f.type), worst);
   }
}
