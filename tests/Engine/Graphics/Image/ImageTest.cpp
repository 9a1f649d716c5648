/*
 * Checks the image type tables, the size arithmetic, memory images with their locks, and the
 * copying of pixels between layouts, largely from tables of cases with expected numbers worked out
 * by hand. A memory image keeps its mips in one block, smallest first. Locking moves lockData,
 * pitch and lockMip to one level and face, and the last unlock brings them back to mip 0. Where
 * the arithmetic of a device image is tested, the fields are set by hand and no image is created
 * on a device.
 */
#include <gtest/gtest.h>

#include "Application/Application.h"
#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/Graphics/Display/LogLines.h"
#include "Graphics/Display/AsyncCompute.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageThreads.h"
#include "Graphics/SRGBTables.h"
#include "Misc/Color.h"
#include "Misc/Cpu.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace TG;

TEST(ImageTypes, paddedSizesPitchAndBlockRows)
{
   // The padded sizes are in pixels, pitch is the bytes of one row of blocks, and blocksY is the
   // number of such rows.
   struct Case { Int w, h, mip; IMAGE_TYPE type; Int paddedW, paddedH, pitch, blocksY; };
   // BC1 packs 4 x 4 pixels into 8 bytes, so 5 x 3 is stored as 8 x 4 and a row takes two blocks,
   // 16 bytes. ASTC 5x4 fits 10 x 7 into two by two blocks of 16 bytes. Uncompressed types are
   // only halved: 300 x 200 at mip 2 is 75 x 50, with 75 * 16 = 1200 bytes a row.
   const Case cases[] = {
      {5, 3, 0, IMAGE_BC1, 8, 4, 16, 1},
      {8, 4, 0, IMAGE_BC1, 8, 4, 16, 1},
      {100, 50, 0, IMAGE_PVRTC1_4, 128, 128, 32 * 8, 32},    // a power-of-two square
      {4, 4, 0, IMAGE_PVRTC1_2, 16, 8, 2 * 8, 2},            // at least two 8 x 4 blocks each way
      {64, 64, 9, IMAGE_PVRTC1_4, 8, 8, 2 * 8, 2},
      {64, 32, 7, IMAGE_BC7, 4, 4, 16, 1},                   // past the size: one block
      {64, 32, 7, IMAGE_R8G8B8A8, 1, 1, 4, 1},               // one pixel
      {300, 200, 2, IMAGE_F32_4, 75, 50, 75 * 16, 50},
      {10, 7, 0, IMAGE_ASTC_5x4, 10, 8, 2 * 16, 2},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(std::string(ImageTypeName(c.type)) + " " + std::to_string(c.w) + "x" + std::to_string(c.h) + " mip " + std::to_string(c.mip));
      EXPECT_EQ(PaddedWidth (c.w, c.h, c.mip, c.type), c.paddedW);
      EXPECT_EQ(PaddedHeight(c.w, c.h, c.mip, c.type), c.paddedH);
      EXPECT_EQ(ImagePitch  (c.w, c.h, c.mip, c.type), c.pitch);
      EXPECT_EQ(ImageBlocksY(c.w, c.h, c.mip, c.type), c.blocksY);
   }
   // The longest side decides, depth included: 300 goes 150, 75, 37, 18, 9, 4, 2, 1, nine levels
   // with the first, and a depth of 1000 gives ten although width and height are 2.
   EXPECT_EQ(FullMipCount(1, 1, 1), 1);
   EXPECT_EQ(FullMipCount(256, 1, 1), 9);
   EXPECT_EQ(FullMipCount(300, 200, 1), 9);
   EXPECT_EQ(FullMipCount(2, 2, 1000), 10);
}

TEST(ImageTypes, sRGBTypesAreTheNamesEndingSRGBAndTheirTwinsDropIt)
{
   for(Int t = 0; t < IMAGE_TYPES; t++) {
      const std::string name = ImageTypeName(IMAGE_TYPE(t));
      // The length test comes first because size() - 5 is unsigned: for a shorter name it would
      // wrap and compare would throw.
      const Bool srgb = name.size() > 5 && name.compare(name.size() - 5, 5, "_SRGB") == 0;
      EXPECT_EQ(IsSRGB(IMAGE_TYPE(t)), srgb) << name;
      // The twin is checked by its name, so IMAGE_BC7_SRGB must lead to BC7 and a type that is not
      // sRGB must lead to itself.
      const std::string twin = ImageTypeName(ImageTypeExcludeSRGB(IMAGE_TYPE(t)));
      EXPECT_EQ(twin, srgb ? name.substr(0, name.size() - 5) : name);
   }
}

TEST(ImageTypes, fallbackChainsEndWithinFourSteps)
{
   for(Int t = 0; t < IMAGE_TYPES; t++) {
      Int steps = 0;
      // The bound on steps also ends a chain that runs in a circle: it leaves the loop with 5 and
      // fails below. A good chain is ASTC 4x4, F16_4, R8G8B8A8, then none, which counts 3.
      for(IMAGE_TYPE x = IMAGE_TYPE(t); x != IMAGE_NONE && steps <= 4; x = ImageTypeFallback(x)) steps++;
      EXPECT_LE(steps, 4) << ImageTypeName(IMAGE_TYPE(t));
   }
   EXPECT_EQ(ImageTypeFallback(IMAGE_ASTC_4x4), IMAGE_F16_4);
   EXPECT_EQ(ImageTypeFallback(IMAGE_F16_4), IMAGE_R8G8B8A8);
   EXPECT_EQ(ImageTypeFallback(IMAGE_R8G8B8A8), IMAGE_NONE);
   // An sRGB type falls back to sRGB types, so the meaning of the stored colours stays the same
   // along the chain.
   EXPECT_EQ(ImageTypeFallback(IMAGE_BC1_SRGB), IMAGE_R8G8B8_SRGB);
   EXPECT_EQ(ImageTypeFallback(IMAGE_R8G8B8_SRGB), IMAGE_R8G8B8A8_SRGB);
   EXPECT_EQ(ImageTypeFallback(IMAGE_TYPE(73)), IMAGE_NONE);
   EXPECT_EQ(ImageTypeUncompressed(IMAGE_ETC2_RG_SIGN), IMAGE_R8G8_SIGN);
   EXPECT_EQ(ImageTypeUncompressed(IMAGE_D32), IMAGE_D32);
}

TEST(ImageTypes, ignoreGammaAndCompatibleTypes)
{
   struct Case { UInt flags; IMAGE_TYPE a, b; Bool ignore; };
   // Flag 0x10 asks for conversion and 0x20 for ignoring the difference; with neither or both, two
   // 8-bit types ignore it and a float against an 8-bit type does not. When both types are sRGB or
   // both are not, there is nothing to convert, so the answer is true even with 0x10.
   const Case cases[] = {
      {0, IMAGE_R8G8B8A8, IMAGE_R8G8B8A8_SRGB, true},          // both 8-bit
      {0, IMAGE_F16_4, IMAGE_R8G8B8A8_SRGB, false},
      {0x10, IMAGE_R8G8B8A8, IMAGE_R8G8B8A8_SRGB, false},      // convert
      {0x20, IMAGE_F16_4, IMAGE_R8G8B8A8_SRGB, true},          // ignore
      {0x30, IMAGE_R8G8B8A8, IMAGE_BC7_SRGB, true},            // both bits: as neither
      {0x10, IMAGE_F16_4, IMAGE_F32_4, true},                  // same sRGB-ness
   };
   for(const Case &c : cases) EXPECT_EQ(IgnoreGamma(c.flags, c.a, c.b), c.ignore) << c.flags << ' ' << ImageTypeName(c.a) << ' ' << ImageTypeName(c.b);

   Image a, b;
   ASSERT_TRUE(a.create(4, 4, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY, 1));
   ASSERT_TRUE(b.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   EXPECT_FALSE(a.typesCompatible(b, false));
   EXPECT_TRUE (a.typesCompatible(b, true));
   b.type = IMAGE_BC7;                                       // declared BC7, stored R8G8B8A8
   // The answer now depends on which image asks: a is refused against the BC7 that b declares,
   // while b, whose pixels are still RGBA8, accepts a.
   EXPECT_FALSE(a.typesCompatible(b, true));
   EXPECT_TRUE (b.typesCompatible(a, true));
}

TEST(ImageTypes, matchDecompressAndColoursFromVectors)
{
   // The last argument lets a type match its sRGB twin; it does not make different formats such as
   // BC7 and BC3 match.
   EXPECT_TRUE (ImageTypesMatch(IMAGE_BC7_SRGB, IMAGE_BC7, true));
   EXPECT_FALSE(ImageTypesMatch(IMAGE_BC7_SRGB, IMAGE_BC7, false));
   EXPECT_FALSE(ImageTypesMatch(IMAGE_BC7_SRGB, IMAGE_BC3, true));

   // Without their optional codecs: BC6H, BC7, ETC, PVRTC and ASTC; the built-in BC1 to BC5 always.
   for(const IMAGE_TYPE t : {IMAGE_BC6, IMAGE_BC7_SRGB, IMAGE_ETC1, IMAGE_ETC2_R, IMAGE_ETC2_RGBA_SRGB, IMAGE_PVRTC1_4, IMAGE_ASTC_4x4, IMAGE_ASTC_8x8_SRGB})
      EXPECT_FALSE(CanDecompress(t)) << ImageTypeName(t);
   // Types that are not compressed count as decompressible too.
   for(const IMAGE_TYPE t : {IMAGE_BC1, IMAGE_BC5_SIGN, IMAGE_R8G8B8A8, IMAGE_B8G8R8A8_SRGB})
      EXPECT_TRUE(CanDecompress(t)) << ImageTypeName(t);

   FillSRGBTables();
   // Values are clamped to 0..1 first, so -1 gives 0. Linear 0.5 becomes 188 on the sRGB curve,
   // and a vector of three gets alpha 255.
   const Color linear = ColorFromLinearVec(Vec(1, 0.5f, -1));
   EXPECT_EQ(std::vector<Int>({linear.r, linear.g, linear.b, linear.a}), std::vector<Int>({255, 188, 0, 255}));
   // Without the curve a channel is times 255 and rounded: 0.5 gives 127.5 and so 128, and 0.002
   // gives 0.51 and so 1. In the next check 0.1 gives 25.5 and so 26.
   const Color plain = ColorFromVec4(Vec4(0.5f, 1.5f, -0.2f, 0.002f));
   EXPECT_EQ(std::vector<Int>({plain.r, plain.g, plain.b, plain.a}), std::vector<Int>({128, 255, 0, 1}));
   const Color opaque = ColorFromVec(Vec(0.1f, 0, 1));
   EXPECT_EQ(std::vector<Int>({opaque.r, opaque.g, opaque.b, opaque.a}), std::vector<Int>({26, 0, 255, 255}));
}

TEST(ImageTypes, supportWithoutTheDevicesUsageBytes)
{
   // Type number 89 is refused even while the device's usage bytes are unknown; the types below
   // pass without them.
   EXPECT_FALSE(ImageSupported(IMAGE_TYPE(89), IMAGE_2D));
   EXPECT_TRUE (ImageSupported(IMAGE_BC7, IMAGE_MEMORY, 4));
   EXPECT_TRUE (ImageSupported(IMAGE_NONE, IMAGE_RT, 4));
   EXPECT_TRUE (ImageSupported(IMAGE_R8G8B8A8, IMAGE_RT)) << "the usage bytes are not known yet";
}

TEST(ImageSizes, deviceExtentUsageAndTransferRows)
{
   // Block types other than PVRTC go to the device at their real size, the buffer in padded blocks.
   Image bc;
   // setRTInfo only fills in the record, so mode, stored size and mips can be set by hand to look
   // like a two-level BC1 texture of 9 x 9 stored as 12 x 12.
   bc.setRTInfo(9, 9, IMAGE_BC1);
   bc.mode = IMAGE_2D;
   bc.hwW = bc.hwH = 12;
   bc.mips = 2;
   Int gw, gh, gd;
   bc.gpuSize(gw, gh, gd);
   EXPECT_EQ(std::vector<Int>({gw, gh, gd}), std::vector<Int>({9, 9, 1}));
   UInt rowLength, imageHeight;
   // In a Vulkan copy a row length of 0 means rows packed to the extent. At mip 1 the stored width
   // is 12 / 2 = 6, padded to 8, while the extent is 9 / 2 = 4, so the length must be given.
   bc.copyRowLength(0, rowLength, imageHeight);
   EXPECT_EQ(rowLength, 0u) << "12 is 9 in whole blocks";
   bc.copyRowLength(1, rowLength, imageHeight);
   EXPECT_EQ(rowLength, 8u) << "two padded blocks against one of the 4 x 4 level";
   EXPECT_EQ(imageHeight, 8u);
   // 72 bytes for mip 0 and 8 for mip 1. Halving the stored 12 would give 6 and so 2 x 2 blocks,
   // 32 bytes, for mip 1.
   EXPECT_EQ(bc.memUsage(), ULong(3 * 3 * 8 + 1 * 1 * 8)); // on the 9 x 9 extent: its mip 1 is one block, not two
   bc.mode = IMAGE_MEMORY;
   EXPECT_EQ(bc.memUsage(), 0u);
   bc.copyRowLength(1, rowLength, imageHeight);
   EXPECT_EQ(rowLength, 0u);
   bc.del();

   Image rt;
   // The record alone is enough for memUsage, here 921600 bytes, although no device image stands
   // behind it.
   rt.setRTInfo(640, 360, IMAGE_R8G8B8A8_SRGB);
   EXPECT_EQ(rt.mode, IMAGE_RT);
   EXPECT_EQ(rt.hwW, 640);
   EXPECT_EQ(rt.bytePP, 4);
   EXPECT_FALSE(rt.partial);
   EXPECT_EQ(rt.memUsage(), 640u * 360 * 4);
   EXPECT_EQ(rt.vkImage, nullptr);
}

TEST(MemoryImage, mustCreateMemoryEndsWithTheTextOfTheLanguage)
{
   Image image;
   image.mustCreateMemory(5, 3, IMAGE_L8);
   EXPECT_EQ(image.mode, IMAGE_MEMORY);
   // A death test runs its statement in a child process, so neither the redirected text nor the
   // language set in the next one reaches the tests that follow.
   EXPECT_DEATH({ Fixture::FatalTextToStderr(); image.mustCreateMemory(5, 3, IMAGE_NONE); },
                "Can't create Image 5x3x1, type None, mode 3\\.");
   EXPECT_DEATH({ Fixture::FatalTextToStderr(); App.language = 21; image.mustCreateMemory(5, 3, IMAGE_NONE); },
                "Nie można utworzyć obrazka 5x3x1, typ None, tryb 3\\.");
}

TEST(MemoryImage, clearZeroesEveryLevelAndFace)
{
   Image image;
   // Mips 0 asks for the whole chain: 16 + 4 + 1 = 21 pixels a face, 504 bytes over six faces.
   // Filling them with 0xAB first makes sure the zeros come from clear.
   ASSERT_TRUE(image.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY_CUBE, 0));
   std::memset(image.memory, 0xAB, size_t(image.memSize()));
   image.clear();
   EXPECT_EQ(std::vector<Byte>(image.memory, image.memory + image.memSize()), std::vector<Byte>(image.memSize(), 0));
}

// Image creation shares an image between the graphics and the compute family through this
// decision; here async compute is made to look active on a device with a family of each.
TEST(ImageSharing, concurrentImagesAreReportedFourTimesThenEvery256th)
{
   setenv("TG_VK_ASYNC_COMPUTE", "1", 1);
   setenv("TG_VK_ASYNC_DEBUG", "1", 1);
   VkAsyncComputeShutdown();
   // The real handle is kept, since the 5 put in its place is no semaphore and must not outlive
   // the test.
   const VkSemaphore timeline = VkTimelineSemaphore;
   VkTimelineSemaphore = reinterpret_cast<VkSemaphore>(uintptr_t(0x5));
   VkGraphicsFamily = 0;
   VkComputeFamily = 1;
   // Created ahead of the loop so that the line for the very first image is caught as well.
   Fixture::LogLines log;
   VkSetConcurrentScope(true);
   for(Int i = 0; i < 512; i++) {
      VkImageCreateInfo info = VkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
      // Each round starts from a fresh info, so CONCURRENT below comes from this call and not from
      // an earlier round.
      ASSERT_TRUE(VkApplyAsyncConcurrentSharing(info));
      EXPECT_EQ(info.sharingMode, VK_SHARING_MODE_CONCURRENT);
   }
   VkSetConcurrentScope(false);
   VkImageCreateInfo outside = VkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
   EXPECT_FALSE(VkApplyAsyncConcurrentSharing(outside)) << "no scope and no profiling run";
   // 512 images are reported at counts 1, 2, 3, 4, 256 and 512, which makes six lines.
   EXPECT_EQ(log.count("[AsyncCompute] images created VK_SHARING_MODE_CONCURRENT: "), 6u);
   for(const char *count : {"1", "4", "256", "512"})
      EXPECT_TRUE(log.has(std::string("[AsyncCompute] images created VK_SHARING_MODE_CONCURRENT: ") + count + " (scoped=yes) - each one loses DCC/HTILE compression"));
   VkTimelineSemaphore = timeline;
   VkComputeFamily = -1;
   unsetenv("TG_VK_ASYNC_COMPUTE");
   VkAsyncComputeShutdown();
}

TEST(MemoryImage, creationArguments)
{
   struct Case { Int w, h, d; IMAGE_TYPE type; IMAGE_MODE mode; Int mips; Bool ok; Int levels; };
   // All sizes zero is a valid request for an empty image, one zero side is not. A mip count of 20
   // is cut to the full chain and 0 asks for it: 64, 32, 16, 8, 4, 2, 1 are 7 levels. A cube takes
   // no depth. The last case would need 19.2 billion bytes.
   const Case cases[] = {
      {0, 0, 0, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1, true, 0},    // empty
      {0, 5, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1, false, 0},
      {4, 4, 1, IMAGE_NONE, IMAGE_MEMORY, 1, false, 0},
      {4, 4, 1, IMAGE_TYPE(73), IMAGE_MEMORY, 1, false, 0},   // no format: as IMAGE_NONE
      {4, 4, 1, IMAGE_TYPE(89), IMAGE_MEMORY, 1, false, 0},
      {64, 64, 4, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1, true, 1},
      {64, 64, 4, IMAGE_R8G8B8A8, IMAGE_MEMORY_CUBE, 1, false, 0},
      {64, 64, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 20, true, 7},
      {64, 64, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 0, true, 7},
      {64, 64, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, false, 0},     // device images need a device
      {20000, 20000, 3, IMAGE_F32_4, IMAGE_MEMORY, 1, false, 0}, // above 4 GiB
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.d) + " mode " + std::to_string(c.mode));
      Image image;
      ASSERT_TRUE(image.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1)); // something to replace
      EXPECT_EQ(image.createEx(c.w, c.h, c.d, c.type, c.mode, c.mips, 1, nullptr, 0), c.ok);
      EXPECT_EQ(image.mips, c.levels);
      // A refusal does not keep the old 8 x 8 image: it is gone, and memory, mips and faces read
      // as empty.
      if(!c.levels) {
         EXPECT_EQ(image.memory, nullptr);
         EXPECT_EQ(image.faces(), 0);
      }
   }
   Image image;
   EXPECT_FALSE(image.create(0, 5, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1, true));
   EXPECT_FALSE(image.createEx(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1, 4, nullptr, 0)) << "multisampled";
}

TEST(MemoryImage, blockTypesAreStoredInWholeBlocks)
{
   // 5 x 3 in BC1 is two blocks side by side, 16 bytes in all. With a single row of blocks the row
   // pitch and the slice pitch are the same. partialScale is the part of the stored 8 x 4 that the
   // picture really covers.
   Image image;
   ASSERT_TRUE(image.create(5, 3, 1, IMAGE_BC1, IMAGE_MEMORY, 1));
   EXPECT_EQ(image.hwW, 8);
   EXPECT_EQ(image.hwH, 4);
   EXPECT_EQ(image.memSize(), 16u);
   EXPECT_EQ(image.lockData, image.memory);
   EXPECT_EQ(image.pitch, 16u);
   EXPECT_EQ(image.pitch2, 16u);
   EXPECT_TRUE(image.partial);
   EXPECT_FLOAT_EQ(image.partialScale[0], 5.f / 8);
   EXPECT_FLOAT_EQ(image.partialScale[1], 3.f / 4);
}

TEST(MemoryImage, singleMipImageIsLockedInPlace)
{
   Image image;
   ASSERT_TRUE(image.create(6, 3, 2, IMAGE_R8G8B8, IMAGE_MEMORY, 1));
   const Byte *const pixels = image.lockData;
   EXPECT_EQ(pixels, image.memory);
   EXPECT_EQ(image.pitch, 18u);
   EXPECT_EQ(image.pitch2, 54u);
   EXPECT_EQ(image.lockD, 2);
   // With one mip, lockData already points at the pixels for good. Locks succeed without being
   // counted, and the unlock below must leave the pointer alone.
   EXPECT_TRUE(image.lock(LOCK_WRITE));
   EXPECT_TRUE(image.lock(LOCK_READ));
   EXPECT_EQ(image.lockCount, 0) << "nothing is counted";
   EXPECT_FALSE(image.lock(LOCK_READ, 1));
   image.unlock();
   EXPECT_EQ(image.lockData, pixels);
}

TEST(MemoryImage, locksOfAMipChainNestOnOneLevel)
{
   Image image;
   ASSERT_TRUE(image.create(16, 8, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 0));
   ASSERT_EQ(image.mips, 5);
   EXPECT_EQ(image.pixelData(4, 0), image.memory) << "the last mip is first in memory";
   EXPECT_EQ(image.lockData, image.pixelData(0, 0));

   // Level 2 of 16 x 8 is 4 x 2 with a pitch of 16. Only the 1 x 1 and 2 x 1 levels lie before it,
   // so it begins 12 bytes into the memory.
   ASSERT_TRUE(image.lock(LOCK_READ, 2));
   EXPECT_EQ(image.lockW, 4);
   EXPECT_EQ(image.lockH, 2);
   EXPECT_EQ(image.pitch, 16u);
   EXPECT_EQ(image.lockData, image.pixelData(2, 0));
   EXPECT_EQ(image.pixelData(2, 0) - image.memory, (1 * 1 + 2 * 1) * 4);
   // A second lock of the same level is counted even in another mode, so two unlocks are needed.
   // The first only lowers the count and lockMip stays 2; the second returns to level 0.
   EXPECT_TRUE(image.lock(LOCK_WRITE, 2));
   EXPECT_FALSE(image.lock(LOCK_READ, 1)) << "another level while one is held";
   EXPECT_FALSE(image.lock(LOCK_READ, 5)) << "no such level";
   image.unlock();
   EXPECT_EQ(image.lockMip, 2);
   image.unlock();
   EXPECT_EQ(image.lockCount, 0);
   EXPECT_EQ(image.lockMip, 0);
   EXPECT_EQ(image.lockW, 16);
   EXPECT_EQ(image.lockData, image.pixelData(0, 0));
   image.unlock();                                           // nothing held: nothing happens
   EXPECT_EQ(image.lockCount, 0);
}

TEST(MemoryImage, cubeLockFollowsMipAndFace)
{
   Image image;
   ASSERT_TRUE(image.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY_CUBE, 2));
   EXPECT_EQ(image.faces(), 6);
   // A face takes 256 bytes at mip 0 and 64 at mip 1, 1920 for all. The six small faces come
   // first, so face 1 of mip 0 starts at 384 + 256 = 640 and face 5 of mip 1 at 320.
   const Long face0 = 8 * 8 * 4, face1 = 4 * 4 * 4;
   EXPECT_EQ(image.memSize(), ULong(6 * (face0 + face1)));
   ASSERT_TRUE(image.lock(LOCK_WRITE, 0, 1));
   EXPECT_EQ(image.lockData - image.memory, 6 * face1 + face0) << "face 1 of mip 0: one face after face 0";
   // The held lock covers one face, so another face of the same mip is refused just like another
   // mip.
   EXPECT_FALSE(image.lock(LOCK_WRITE, 0, 2));
   image.unlock();
   ASSERT_TRUE(image.lock(LOCK_READ, 1, 5));
   EXPECT_EQ(image.lockData - image.memory, 5 * face1);
   EXPECT_EQ(image.lockW, 4);
   image.unlock();
   EXPECT_EQ(image.lockData - image.memory, 6 * face1);
   EXPECT_FALSE(image.lock(LOCK_READ, 0, 6));
}

TEST(MemoryImage, recreatingTheSameImageKeepsItsMemoryAndTakesNewData)
{
   Image image;
   ASSERT_TRUE(image.create(4, 2, 1, IMAGE_R8, IMAGE_MEMORY, 2));
   const Byte *const block = image.memory;
   const Byte mip0[8] = {1, 2, 3, 4, 5, 6, 7, 8}, mip1[2] = {9, 10};
   // The data pointers go from the largest level down, the reverse of the order in memory.
   const Byte *const data[2] = {mip0, mip1};
   // Held on purpose: createEx has to end this lock although it keeps the memory block.
   ASSERT_TRUE(image.lock(LOCK_READ, 1));
   ASSERT_TRUE(image.createEx(4, 2, 1, IMAGE_R8, IMAGE_MEMORY, 2, 1, data, 0));
   EXPECT_EQ(image.memory, block);
   EXPECT_EQ(image.lockCount, 0) << "the held lock was ended";
   EXPECT_EQ(std::memcmp(image.pixelData(0, 0), mip0, 8), 0);
   EXPECT_EQ(std::memcmp(image.pixelData(1, 0), mip1, 2), 0);

   // Another mip count is no longer the same image. One level remains, so mip 0 now begins at the
   // start of the memory.
   ASSERT_TRUE(image.createEx(4, 2, 1, IMAGE_R8, IMAGE_MEMORY, 1, 1, data, 0));
   EXPECT_EQ(image.mips, 1);
   EXPECT_EQ(std::memcmp(image.memory, mip0, 8), 0);
}

TEST(MemoryImage, deleteLeavesAnAllZeroRecord)
{
   const Image zero;
   Image image;
   image.del();
   // The raw bytes of the whole object are compared, so a field that del forgets to reset shows up
   // here. This first call also checks that an image never created may be deleted.
   EXPECT_EQ(std::memcmp(static_cast<const void *>(&image), static_cast<const void *>(&zero), sizeof(Image)), 0);
   ASSERT_TRUE(image.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY_CUBE, 1));
   // A lock on face 3 gives the lock fields values other than zero, which del then has to clear
   // too.
   ASSERT_TRUE(image.lock(LOCK_WRITE, 0, 3));
   image.del();
   EXPECT_EQ(std::memcmp(static_cast<const void *>(&image), static_cast<const void *>(&zero), sizeof(Image)), 0);
}

TEST(CopyImageData, copiesTheCommonPartAndZeroesTheRest)
{
   // 4 x 4 RGBA8 rows of 16 bytes into rows of 32: the last 16 bytes of each row become zero.
   std::vector<Byte> src(16 * 4), dest(32 * 4, 0xEE);
   // The bytes run from 1 to 64, so none is 0 and a copied byte cannot pass for a zeroed one.
   for(size_t i = 0; i < src.size(); i++) src[i] = Byte(i + 1);
   CopyImageData(src.data(), dest.data(), 16, 32, 4, 4, 64, 128, 1, 1);
   for(Int y = 0; y < 4; y++)
      for(Int x = 0; x < 32; x++) EXPECT_EQ(dest[y * 32 + x], x < 16 ? src[y * 16 + x] : 0) << x << ' ' << y;

   // Fewer source rows and slices: the destination's further rows and slices become zero.
   std::vector<Byte> wide(16 * 3 * 2), deep(16 * 4 * 3, 0xEE);
   for(size_t i = 0; i < wide.size(); i++) wide[i] = Byte(i + 1);
   // Three rows go into four and two slices into three: row 3 of each slice and the whole of slice
   // 2 must turn from 0xEE to zero.
   CopyImageData(wide.data(), deep.data(), 16, 16, 3, 4, 48, 64, 2, 3);
   for(Int z = 0; z < 3; z++)
      for(Int y = 0; y < 4; y++)
         for(Int x = 0; x < 16; x++) {
            const Byte expected = z < 2 && y < 3 ? wide[z * 48 + y * 16 + x] : 0;
            EXPECT_EQ(deep[z * 64 + y * 16 + x], expected) << x << ' ' << y << ' ' << z;
         }

   // The same layout: one piece, the source's extra slice left out.
   std::vector<Byte> same(8, 0xEE);
   // The destination has room for exactly two slices of 4 bytes; copying the third would run past
   // its end.
   CopyImageData(src.data(), same.data(), 4, 4, 1, 1, 4, 4, 3, 2);
   EXPECT_EQ(std::memcmp(same.data(), src.data(), 8), 0);
}

TEST(ImageMipData, layoutsOfOtherPitchRowsAndDepthAreCutOrZeroed)
{
   // Source: 2 slices of 2 rows of 4 bytes in slices of 12 bytes; destination: 3 slices of 3 rows of 6.
   std::vector<Byte> src(24), dst(3 * 18 + 1, 0xEE);
   for(size_t i = 0; i < src.size(); i++) src[i] = Byte(i + 1);
   const Byte *from = src.data();
   Byte       *to   = dst.data();
   // Only 8 of the 12 bytes in a source slice are rows; 9 to 12 are padding and are left out, so
   // slice 1 starts at 13. The extra byte at the end of the destination is there to show an
   // overrun.
   CopyMipData(from, to, 4, 6, 2, 3, 12, 18, 2, 3);
   // Both pointers are moved on by whole slices, padding included: 2 * 12 = 24 and 3 * 18 = 54.
   EXPECT_EQ(from, src.data() + 24);
   EXPECT_EQ(to, dst.data() + 54);
   const std::vector<Byte> slice0 = {1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0};
   const std::vector<Byte> slice1 = {13, 14, 15, 16, 0, 0, 17, 18, 19, 20, 0, 0, 0, 0, 0, 0, 0, 0};
   EXPECT_EQ(std::vector<Byte>(dst.begin(), dst.begin() + 18), slice0);
   EXPECT_EQ(std::vector<Byte>(dst.begin() + 18, dst.begin() + 36), slice1);
   EXPECT_EQ(std::vector<Byte>(dst.begin() + 36, dst.begin() + 54), std::vector<Byte>(18, 0));
   EXPECT_EQ(dst[54], 0xEE);                 // nothing past the face

   // Equal layouts move as one block; a second face follows on from the advanced pointers.
   std::vector<Byte> twice(48, 0);
   from = src.data();
   to   = twice.data();
   CopyMipData(from, to, 4, 4, 2, 2, 12, 12, 2, 2);
   // Only the source is set back; the destination pointer already stands at byte 24, where the
   // second face belongs. The padding between slices is copied here too, which is why the half
   // compared below equals all of src.
   from = src.data();
   CopyMipData(from, to, 4, 4, 2, 2, 12, 12, 2, 2);
   EXPECT_EQ(std::vector<Byte>(twice.begin() + 24, twice.end()), src);
}

TEST(ImageThreads, rowsRunOnNamedWorkersAndTheCaller)
{
   ThreadPool &pool = ImageThreads();
   EXPECT_EQ(&pool, &ImageThreads());
   // One thread fewer than the processor has, because the calling thread does a share of the work
   // itself.
   EXPECT_EQ(pool.threads(), CPU.threads - 1);
   Int named = 0;
   // Linux lists one directory per thread of the process here, with the thread's name in comm.
   // Counting those that begin with "TG.Image #" shows that the workers really run under that
   // name, with none missing and none too many.
   for(const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if(name.rfind("TG.Image #", 0) == 0) named++;
   }
   EXPECT_EQ(named, CPU.threads - 1);
}
