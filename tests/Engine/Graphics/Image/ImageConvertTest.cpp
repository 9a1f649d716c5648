/*
 * Fills memory images with patterns whose result can be worked out beforehand, sends them through
 * copying, mip building, cropping, cube conversion and blurring, and checks what comes out.
 * FillLevels and LevelBytes write and read whole levels, while PixelAt looks at single texels
 * through a lock. Results are compared exactly where the operation allows it and within a
 * tolerance where blur or block compression rounds. The conversion tables must be filled before
 * the first test, which the global environment does. The path hook and its counter are shared
 * state, so the test that installs the hook also removes it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageCube.h"
#include "Graphics/Pixel/BC.h"
#include "Graphics/Pixel/ImageCopy.h"
#include "Graphics/SRGBTables.h"
#include "ImageLevels.h"
#include "Misc/Color.h"
#include "Misc/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace TG;
using testing::HasSubstr;
using Test::FillLevels;
using Test::LevelBytes;

namespace {

// The program fills the conversion tables at start-up; this test process before its first test.
struct ConversionTables : testing::Environment { void SetUp() override { FillSRGBTables(); } };
// The initialiser registers the environment during static initialisation, before the tests run,
// and GoogleTest takes ownership of the object, so it must not be deleted here. The pointer exists
// for that side effect alone.
[[maybe_unused]] testing::Environment *const Tables = testing::AddGlobalTestEnvironment(new ConversionTables);

// Locks the given level and face for a single read and unlocks it again. The colour is returned by
// value, so it outlives the lock.
Color PixelAt(Image &image, Int x, Int y, Int mip = 0, Int face = 0)
{
   EXPECT_TRUE(image.lock(LOCK_READ, mip, face));
   const Color c = image.color(x, y);
   image.unlock();
   return c;
}

Bool SameColor(const Color &a, const Color &b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// Indexed by face number. All six differ, so a face that lands in the wrong place shows up by its
// colour.
const Color FaceColors[6] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};

void FillFaces(Image &cube)
{
   for(Int face = 0; face < 6; face++) {
      ASSERT_TRUE(cube.lock(LOCK_WRITE, 0, face));
      for(Int y = 0; y < cube.lockH; y++)
         for(Int x = 0; x < cube.lockW; x++) cube.setColor(x, y, FaceColors[face]);
      cube.unlock();
   }
}

// Raised by CountPath each time the copy code calls the hook. It keeps its value between tests, so
// it has to be set to 0 before the hook is installed.
Int PathsSeen = 0;
void CountPath(const ImageCopyContext &, IMAGE_COPY_PATH, Int, Int) { PathsSeen++; }

} // namespace

TEST(ImageCopy, emptySourceAndInPlaceRelabel)
{
   Image empty, dest;
   ASSERT_TRUE(dest.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   // Copying an empty image counts as success and empties the target, so the 8 x 8 pixels that
   // dest held must be gone.
   EXPECT_TRUE(empty.copy(dest));
   EXPECT_EQ(dest.type, IMAGE_NONE);
   EXPECT_EQ(dest.memory, nullptr);

   Image image;
   ASSERT_TRUE(image.create(16, 16, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   FillLevels(image, [](Int, Int, UInt i) { return i * 7; });
   const std::vector<Byte> before = LevelBytes(image, 0);
   const Byte *memory = image.memory;
   // Each -1 keeps the source's own value, so the type is the one thing that changes, and it
   // differs only in being sRGB. Source and target are the same object, and comparing the memory
   // pointer proves that no second buffer was made.
   EXPECT_TRUE(image.copy(image, -1, -1, -1, IMAGE_R8G8B8A8_SRGB, -1, -1, 10, 0));
   EXPECT_EQ(image.type, IMAGE_R8G8B8A8_SRGB);
   EXPECT_EQ(image.hwType, IMAGE_R8G8B8A8_SRGB);
   EXPECT_EQ(image.memory, memory);                          // relabelled, not converted
   EXPECT_EQ(LevelBytes(image, 0), before);
}

TEST(ImageCopy, shrinkReusesSourceLevelsOnlyWhenTheFiltersAgree)
{
   Image src;
   ASSERT_TRUE(src.create(512, 512, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 10));
   FillLevels(src, [](Int mip, Int, UInt) { return 20 * mip + 10; }); // each level one flat value
   struct Case { Int filter, mipFilter; UInt flags; Bool reused; };
   // Going from 512 to 128 skips two levels, so with reuse target level 0 equals source level 2,
   // value 50. That needs the same filter for resizing and for mips and no flag that changes the
   // edges. Otherwise the target is resized from source level 0 and halved from there, which
   // leaves the value 10 on every level.
   const Case cases[] = {{4, 4, 0, true}, {4, 4, COPY_KEEP_EDGES, false}, {10, 10, 0, false}};
   for(const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << c.filter << "/" << c.mipFilter << " flags " << c.flags);
      Image dst;
      ASSERT_TRUE(src.copy(dst, 128, 128, 1, -1, -1, -1, c.filter, c.flags, c.mipFilter));
      ASSERT_EQ(dst.mips, 8);
      if(c.reused)
         for(Int mip = 0; mip < 8; mip++) EXPECT_EQ(LevelBytes(dst, mip), LevelBytes(src, mip + 2)) << "level " << mip;
      else for(Int mip = 0; mip < 8; mip++) EXPECT_EQ(LevelBytes(dst, mip)[0], 10) << "level " << mip; // resized level 0, then halved
   }
}

TEST(ImageCopy, blockSourceDecodesStraightIntoTheTarget)
{
   Image bc;
   ASSERT_TRUE(bc.create(256, 256, 1, IMAGE_BC1, IMAGE_MEMORY, 0));
   // The fixed seed gives the same blocks on each run, so a failure can be repeated.
   std::mt19937 random(5);
   FillLevels(bc, [&random](Int, Int, UInt) { return random(); });
   PathsSeen = 0;
   ImageCopyPathHook = CountPath;
   Image rgba;
   const Bool ok = bc.copy(rgba, -1, -1, -1, IMAGE_R8G8B8A8);
   // Cleared before the first assertion, because a failing ASSERT leaves the test at once and the
   // hook would then stay set for the tests after it.
   ImageCopyPathHook = nullptr;
   ASSERT_TRUE(ok);
   EXPECT_EQ(PathsSeen, 0);                                  // no row conversion and no mip rebuild
   ASSERT_EQ(rgba.mips, bc.mips);
   for(Int mip = 0; mip < bc.mips; mip++) {
      const std::vector<Byte> blocks = LevelBytes(bc, mip), pixels = LevelBytes(rgba, mip);
      ASSERT_TRUE(rgba.lock(LOCK_READ, mip));
      const Int w = rgba.lockW, h = rgba.lockH, pitch = Int(rgba.pitch);
      rgba.unlock();
      // Block counts round up: a level 1 or 2 pixels wide still takes one whole 4 x 4 block.
      const Int blocksX = (w + 3) / 4;
      for(Int by = 0; by < (h + 3) / 4; by++)
         for(Int bx = 0; bx < blocksX; bx++) {
            Color texels[16];
            DecompressBlockBC1(&blocks[size_t(by * blocksX + bx) * 8], texels);
            // The two extra conditions drop the texels of a block that lie outside a small level.
            // On a 2 x 2 level 4 of the 16 decoded texels are compared.
            for(Int y = 0; y < 4 && by * 4 + y < h; y++)
               for(Int x = 0; x < 4 && bx * 4 + x < w; x++)
                  ASSERT_EQ(std::memcmp(&pixels[size_t((by * 4 + y) * pitch + (bx * 4 + x) * 4)], &texels[y * 4 + x], 4), 0)
                     << "level " << mip << " pixel " << bx * 4 + x << "," << by * 4 + y;
         }
   }
}

TEST(ImageCopy, missingEncoderFailsAndMustCopyNamesTheHint)
{
   Image src, dst;
   ASSERT_TRUE(src.create(8, 8, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   EXPECT_FALSE(src.copy(dst, -1, -1, -1, IMAGE_BC7));
   // EXPECT_DEATH runs the call in a child process, so the exit of mustCopy doesn't end the test
   // program.
   EXPECT_DEATH(src.mustCopy(dst, -1, -1, -1, IMAGE_BC7), HasSubstr("Can't copy Image\n'SupportCompress*' function was not called"));
}

TEST(ImageMips, updateExtractCropAndDecompress)
{
   Image image;
   ASSERT_TRUE(image.create(16, 16, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 0));
   FillLevels(image, [](Int mip, Int, UInt i) { return mip * 31 + i; });
   std::vector<std::vector<Byte>> before;
   for(Int mip = 0; mip < image.mips; mip++) before.push_back(LevelBytes(image, mip));
   // The last level is both the source and the starting point, so there is nothing below it to
   // build. The call still succeeds, and no level may change.
   EXPECT_TRUE(image.updateMipMaps(image, image.mips - 1, 10, 0, image.mips - 1));
   for(Int mip = 0; mip < image.mips; mip++) EXPECT_EQ(LevelBytes(image, mip), before[size_t(mip)]);
   EXPECT_FALSE(image.updateMipMaps(image, 9, 10, 0, 0));   // no such source level

   // each level from the one above: a flat level 0 gives flat levels of the same value
   FillLevels(image, [](Int mip, Int, UInt) { return mip ? 0 : 77; });
   // The lower levels were set to 0 just before, so a 77 found there must have come down from
   // level 0.
   ASSERT_TRUE(image.updateMipMaps(image, 0, 10, 0, 0));
   for(Int mip = 1; mip < image.mips; mip++) EXPECT_EQ(LevelBytes(image, mip), std::vector<Byte>(LevelBytes(image, mip).size(), 77));

   Image level;
   ASSERT_TRUE(image.extractMipMap(level, IMAGE_R8G8B8A8_SRGB, 2, 0, COPY_IGNORE_GAMMA));
   EXPECT_EQ(level.w, 4);
   EXPECT_EQ(level.type, IMAGE_R8G8B8A8_SRGB);
   // A 16 x 16 image has the levels 0 to 4, so 5 is the first that doesn't exist.
   EXPECT_FALSE(image.extractMipMap(level, -1, 5, 0, 0));

   Image picture;
   ASSERT_TRUE(picture.create(20, 20, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   FillLevels(picture, [](Int, Int, UInt) { return 200; });
   const Color fill{1, 2, 3, 4};
   Image cropped;
   // The crop starts 5 pixels left of and above the picture. Target pixel (x, y) shows source
   // pixel (x - 5, y - 5), so columns and rows 0 to 4 have no source and take the fill colour.
   ASSERT_TRUE(picture.crop(cropped, -5, -5, 10, 10, 1, &fill));
   ASSERT_EQ(cropped.w, 10);
   for(Int y = 0; y < 10; y++)
      for(Int x = 0; x < 10; x++) {
         const Bool outside = x < 5 || y < 5;
         EXPECT_TRUE(SameColor(PixelAt(cropped, x, y), outside ? fill : Color{200, 200, 200, 200})) << x << "," << y;
      }

   Image bc, other;
   ASSERT_TRUE(bc.create(8, 8, 1, IMAGE_BC3, IMAGE_MEMORY, 1));
   ASSERT_TRUE(other.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   EXPECT_FALSE(bc.decompress(other));
   EXPECT_FALSE(picture.decompress(cropped));               // not a block type
}

TEST(ImageCube, facesToStripAndBack)
{
   for(Int face = 0; face < 6; face++) {
      // Three components of different size, one of them negative, so a swapped axis or a flipped
      // sign in either direction doesn't go unnoticed.
      const Vec v(0.3f, -0.7f, 0.2f);
      const Vec back = WorldToCubeFace(face, CubeFaceToWorld(face, v));
      EXPECT_FLOAT_EQ(back.x, v.x); EXPECT_FLOAT_EQ(back.y, v.y); EXPECT_FLOAT_EQ(back.z, v.z);
      const Vec centre = CubeFaceToWorld(face, Vec(0, 0, 1));
      EXPECT_FLOAT_EQ(std::abs(centre.x) + std::abs(centre.y) + std::abs(centre.z), 1);
   }
   // The sum of absolute values above is the same for any axis, so one face is also checked for
   // the axis and the sign it points to.
   const Vec plusY = CubeFaceToWorld(2, Vec(0, 0, 1));
   EXPECT_EQ(plusY.y, 1);

   Image cube;
   ASSERT_TRUE(cube.create(64, 64, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY_CUBE, 1));
   FillFaces(cube);
   Image strip;
   ASSERT_TRUE(cube.copy(strip, -1, -1, -1, -1, IMAGE_MEMORY));
   ASSERT_EQ(strip.w, 384);
   ASSERT_EQ(strip.h, 64);
   // The face held by each slot of the strip from left to right; slot 2, for example, holds face
   // 0. The same table builds the 600 x 100 strip below, so both directions are held to one order.
   const Int slotFaces[6] = {1, 4, 0, 5, 3, 2};
   // The first and last column of each slot are read, 64 and 127 for slot 1, so a border that is
   // off by one pixel is caught.
   for(Int slot = 0; slot < 6; slot++)
      for(const Int x : {slot * 64, slot * 64 + 63}) EXPECT_TRUE(SameColor(PixelAt(strip, x, 32), FaceColors[slotFaces[slot]])) << x;

   // 600 x 100: each sixth a face
   Image wide;
   ASSERT_TRUE(wide.create(600, 100, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   ASSERT_TRUE(wide.lock(LOCK_WRITE));
   for(Int y = 0; y < 100; y++)
      for(Int x = 0; x < 600; x++) wide.setColor(x, y, FaceColors[slotFaces[x / 100]]);
   wide.unlock();
   Image fromStrip;
   ASSERT_TRUE(wide.copy(fromStrip, 100, -1, -1, -1, IMAGE_MEMORY_CUBE, 1));
   ASSERT_EQ(fromStrip.w, 100);
   for(Int face = 0; face < 6; face++) EXPECT_TRUE(SameColor(PixelAt(fromStrip, 50, 50, 0, face), FaceColors[face])) << face;

   // anything narrower goes whole, resized, onto every face
   Image picture;
   ASSERT_TRUE(picture.create(400, 300, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   // i counts bytes, so i / 4 is the pixel and % 400 its column. This relies on rows of 1600 bytes
   // without padding.
   FillLevels(picture, [](Int, Int, UInt i) { return (i / 4) % 400 < 200 ? 40 : 220; }); // left half dark
   Image onFaces;
   ASSERT_TRUE(picture.copy(onFaces, 128, -1, -1, -1, IMAGE_MEMORY_CUBE, 1));
   ASSERT_EQ(onFaces.w, 128);
   const std::vector<Byte> first = LevelBytes(onFaces, 0, 0);
   EXPECT_EQ(first[0], 40);
   // The last texel of the first row is bright while the first is dark, so the face shows the full
   // width of the picture and not a cut-out of it.
   EXPECT_EQ(first[127 * 4], 220);
   for(Int face = 1; face < 6; face++) EXPECT_EQ(LevelBytes(onFaces, 0, face), first) << face;
}

TEST(ImageCubeBlur, stepAnglesConstantCubeAndPoolAgreement)
{
   const Flt expected[7] = {0.064f, 0.224f, 0.449f, 0.737f, 1.090f, 1.507f, 1.988f};
   for(Int i = 1; i < 8; i++) EXPECT_NEAR(BlurCubeStepAngle(i, 8), expected[i - 1], 0.001f) << i;

   Image flat;
   ASSERT_TRUE(flat.create(64, 64, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY_CUBE, 1));
   FillLevels(flat, [](Int, Int, UInt i) { return i % 4 == 3 ? 255 : 90; });
   Image blurred;
   ASSERT_TRUE(flat.copy(blurred, -1, -1, -1, -1, IMAGE_MEMORY_CUBE, 0, 10, COPY_BLUR_CUBE));
   ASSERT_EQ(blurred.mips, 7);
   for(Int mip = 0; mip < blurred.mips; mip++)
      for(Int face = 0; face < 6; face++) {
         const std::vector<Byte> bytes = LevelBytes(blurred, mip, face);
         // The step of 4 looks at red alone. Averaging a constant must give the constant, and the
         // 1 allows for rounding.
         for(size_t i = 0; i < bytes.size(); i += 4) ASSERT_NEAR(bytes[i], 90, 1) << "level " << mip << " face " << face;
      }

   // pool and calling thread alone agree, on a cube whose faces differ
   Image cube;
   ASSERT_TRUE(cube.create(32, 32, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY_CUBE, 1));
   FillFaces(cube);
   Image a, b;
   ASSERT_TRUE(a.create(16, 16, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY_CUBE, 1));
   ASSERT_TRUE(b.create(16, 16, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY_CUBE, 1));
   ThreadPool pool;
   pool.create(4, 0, "TG.BlurTest #");
   // The same blur is run with four pool threads and with none. The bytes must be identical, so a
   // texel's value may not depend on how the work is split.
   BlurCubeMip(cube, 0, a, 0, 0.6f, &pool);
   BlurCubeMip(cube, 0, b, 0, 0.6f, nullptr);
   for(Int face = 0; face < 6; face++) EXPECT_EQ(LevelBytes(a, 0, face), LevelBytes(b, 0, face)) << face;
   const Color edge = PixelAt(a, 0, 8, 0, 4);                 // +Z's left edge borrows from -X
   EXPECT_GT(edge.g, 0);
   EXPECT_GT(edge.b, 0);
}

TEST(ImageCubeBlur, coneInsideOneTexelFallsBackToBilinear)
{
   Image src, dst;
   ASSERT_TRUE(src.create(256, 256, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY_CUBE, 1));
   FillLevels(src, [](Int, Int face, UInt i) { return (i / 4) % 256 + face; });
   ASSERT_TRUE(dst.create(256, 256, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY_CUBE, 1));
   // Fills the target with a value unrelated to the pattern, so texels that the blur leaves
   // unwritten make the comparison fail.
   FillLevels(dst, [](Int, Int, UInt) { return 0xEE; });
   BlurCubeMip(src, 0, dst, 0, 1e-6f, nullptr);
   for(Int face = 0; face < 6; face++) EXPECT_EQ(LevelBytes(dst, 0, face), LevelBytes(src, 0, face)) << face; // texel centres sampled exactly
}

TEST(ImageCopy, blockTargetsEncodeEveryLevel)
{
   Image src;
   ASSERT_TRUE(src.create(64, 48, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   ASSERT_TRUE(src.lock(LOCK_WRITE));
   for(Int y = 0; y < 48; y++)
      for(Int x = 0; x < 64; x++) src.setColor(x, y, Color{Byte(x * 2), Byte(y * 2), 128, 255});
   src.unlock();
   Image reference;                                           // the same resize and chain without compression
   ASSERT_TRUE(src.copy(reference, 32, 24, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 0));
   for(const IMAGE_TYPE type : {IMAGE_BC1, IMAGE_BC3, IMAGE_BC4, IMAGE_BC5}) {
      SCOPED_TRACE(ImageTypeName(type));
      Image bc, back;
      ASSERT_TRUE(src.copy(bc, 32, 24, 1, type, IMAGE_MEMORY, 0));
      // hwType is what is really stored, so this makes sure the image was encoded and not kept in
      // some other format.
      EXPECT_EQ(bc.hwType, type);
      EXPECT_EQ(bc.mips, 6);
      ASSERT_TRUE(bc.copy(back, -1, -1, -1, IMAGE_R8G8B8A8, IMAGE_MEMORY, -1));
      // a gradient survives block compression on every level: the colour encoders dither, so the
      // mean error grows with the gradient's steepness, which doubles per level
      for(Int mip = 0; mip < bc.mips; mip++) {
         // The height reaches 0 before the width does, 24 >> 5 against 32 >> 5, so each is held at
         // 1 or more.
         const Int lw = std::max(1, 32 >> mip), lh = std::max(1, 24 >> mip);
         Int total = 0, worst = 0;
         for(Int y = 0; y < lh; y++)
            for(Int x = 0; x < lw; x++) {
               // Red is the one channel compared, because BC4 stores no other and the same loop
               // has to serve all four formats.
               const Int e = std::abs(PixelAt(back, x, y, mip).r - PixelAt(reference, x, y, mip).r);
               total += e;
               worst = std::max(worst, e);
            }
         // Written as a product to avoid a division: the mean error must stay below 6 on level 0,
         // 12 on level 1 and 24 on level 2.
         EXPECT_LT(total, (6 << mip) * lw * lh) << "level " << mip;
         EXPECT_LT(worst, 24 << mip) << "level " << mip;
      }
   }
}
