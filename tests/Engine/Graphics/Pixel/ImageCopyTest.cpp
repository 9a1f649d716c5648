/*
 * Checks ImageCopyConvert from two sides: which internal path a copy takes, and which pixels come
 * out. For the first, a hook installed by PathHook stores each reported path and its settings in
 * Seen, which the test reads after the copy. For the second, small images are filled with values
 * computed from their coordinates and read back as raw bytes. The cases cover resizing, equal-size
 * copies, mips, cube faces, unscaled copies and alpha weighting.
 */
#include "CopyImages.h"
#include "ColorCompare.h"

#include <string>
#include <vector>

using namespace TG;

namespace {

// What the hook saw of one copy step. The fields are copied out of the context, so they can be
// read once the copy has returned.
struct SeenPath {
   IMAGE_COPY_PATH path;
   Int mip, face;
   Flt scaleX, offsetX;
   Bool singleValue;
   ColorFilter color2D;
};
// Global because Record is a free function with no state of its own; PathHook clears it.
std::vector<SeenPath> Seen;

void Record(const ImageCopyContext &c, const IMAGE_COPY_PATH path, const Int mip, const Int face)
{
   Seen.push_back({path, mip, face, c.scaleX, c.offsetX, c.singleValue, c.sampler.color2D});
}

// Clearing happens on construction alone, so Seen stays readable after the hook is gone. Keep one
// alive at a time: a second would clear the first one's records, and its destructor would stop the
// recording for both.
struct PathHook {                          // records the paths of the copies made while it lives
   PathHook()  { Seen.clear(); ImageCopyPathHook = Record; }
  ~PathHook()  { ImageCopyPathHook = nullptr; }
};

} // namespace

TEST(ImageCopy, eachResizeTakesThePathOfItsFilterScaleAndFormat)
{
   // Source size and type, destination size and type, then filter, flags and the expected path.
   // The filter is a Byte so that a row can hold a number such as 12 and cast it at the call.
   struct Case { const char *what; Int sw, sh, sd; IMAGE_TYPE st; Int dw, dh, dd; IMAGE_TYPE dt; Byte filter; Int flags; IMAGE_COPY_PATH path; };
   // Halving needs an exact factor of two on each side: 128 rows to 64 halves, while 128 to 63 is
   // a factor of about 2.03 and goes to the area path. 33334 to 33333 shrinks by a factor of only
   // 1.00003, which is still handled as enlarging.
   const Case cases[] = {
      {"exact halving, linear",          256, 128, 1, IMAGE_R8G8B8A8,      128, 64, 1, IMAGE_R8G8B8A8, FILTER_LINEAR, 0, IMAGE_COPY_HALVE_BOX},
      {"one row short of halving",       256, 128, 1, IMAGE_R8G8B8A8,      128, 63, 1, IMAGE_R8G8B8A8, FILTER_LINEAR, 0, IMAGE_COPY_AREA},
      {"point enlarging",                  1,   1, 1, IMAGE_R8G8B8A8,        4,  4, 1, IMAGE_R8G8B8A8, FILTER_POINT, 0, IMAGE_COPY_SAMPLE},
      {"point halving",                    8,   8, 1, IMAGE_R8G8B8A8,        4,  4, 1, IMAGE_R8G8B8A8, FILTER_POINT, 0, IMAGE_COPY_HALVE_POINT},
      {"reduction below the threshold", 33334,  1, 1, IMAGE_R8G8B8A8,    33333,  1, 1, IMAGE_R8G8B8A8, FILTER_CUBIC_MITCHELL, 0, IMAGE_COPY_ENLARGE_CUBIC},
      {"keep edges never halves",          4,   4, 1, IMAGE_R8G8B8A8,        2,  2, 1, IMAGE_R8G8B8A8, FILTER_LINEAR, COPY_KEEP_EDGES, IMAGE_COPY_AREA},
      {"volume box on bytes",              4,   4, 4, IMAGE_R8G8B8A8,        2,  2, 2, IMAGE_R8G8B8A8, FILTER_LINEAR, 0, IMAGE_COPY_HALVE_BOX_3D},
      {"volume box in sRGB is sampled",    4,   4, 4, IMAGE_R8G8B8A8_SRGB,   2,  2, 2, IMAGE_R8G8B8A8_SRGB, FILTER_LINEAR, 0, IMAGE_COPY_SAMPLE},
      {"B-spline halving",                 8,   8, 1, IMAGE_R8G8B8A8,        4,  4, 1, IMAGE_R8G8B8A8, FILTER_CUBIC_BSPLINE, 0, IMAGE_COPY_HALVE_BSPLINE},
      {"Catmull-Rom halving on bytes",     8,   8, 1, IMAGE_R8G8B8A8,        4,  4, 1, IMAGE_R8G8B8A8, FILTER_CUBIC_CATMULL_ROM, 0, IMAGE_COPY_HALVE_CATMULL_ROM},
      {"Catmull-Rom on floats reduces",    8,   8, 1, IMAGE_F32_4,           4,  4, 1, IMAGE_F32_4, FILTER_CUBIC_CATMULL_ROM, 0, IMAGE_COPY_AREA},
      {"Mitchell halving reduces",         8,   8, 1, IMAGE_R8G8B8A8,        4,  4, 1, IMAGE_R8G8B8A8, FILTER_CUBIC_MITCHELL, 0, IMAGE_COPY_AREA},
      {"linear enlarging",                 4,   4, 1, IMAGE_F32,             8,  8, 1, IMAGE_F32, FILTER_LINEAR, 0, IMAGE_COPY_ENLARGE_LINEAR},
      {"adaptive enlarging is wide",       4,   4, 1, IMAGE_R8G8B8A8,        6,  6, 1, IMAGE_R8G8B8A8, FILTER_ADAPTIVE_C, 0, IMAGE_COPY_ENLARGE_WIDE},
      {"filters above 11 are sampled",     4,   4, 1, IMAGE_R8G8B8A8,        6,  6, 1, IMAGE_R8G8B8A8, 12, 0, IMAGE_COPY_SAMPLE},
      {"volume enlarging is sampled",      2,   2, 2, IMAGE_R8G8B8A8,        4,  4, 4, IMAGE_R8G8B8A8, FILTER_CUBIC_SOFT, 0, IMAGE_COPY_SAMPLE},
      {"no scale",                         2,   2, 1, IMAGE_R8G8B8A8,        5,  3, 1, IMAGE_R8G8B8A8, FILTER_NO_SCALE, 0, IMAGE_COPY_NO_SCALE},
      {"equal size, same type",            3,   3, 1, IMAGE_R8G8B8A8,        3,  3, 1, IMAGE_R8G8B8A8, FILTER_LINEAR, 0, IMAGE_COPY_RAW},
      {"equal size, reordered bytes",      3,   3, 1, IMAGE_R8G8B8,          3,  3, 1, IMAGE_B8G8R8A8, FILTER_LINEAR, 0, IMAGE_COPY_SWIZZLE},
      {"equal size, to floats",            3,   3, 1, IMAGE_R8G8B8A8,        3,  3, 1, IMAGE_F32_4, FILTER_LINEAR, 0, IMAGE_COPY_CONVERT},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      Image src, dst;
      MakeImage(src, c.sw, c.sh, c.sd, c.st);
      MakeImage(dst, c.dw, c.dh, c.dd, c.dt);
      PathHook hook;
      EXPECT_TRUE(ImageCopyConvert(src, dst, FILTER_TYPE(c.filter), c.flags, 1));
      // One mip of one face gives exactly one record. The assertion also guards the access to
      // Seen[0] below.
      ASSERT_EQ(Seen.size(), 1u);
      EXPECT_EQ(Seen[0].path, c.path);
   }
}

TEST(ImageCopy, samplersAndMappingsAreChosenOncePerCopy)
{
   Image src, dst;
   MakeImage(src, 4, 4, 1, IMAGE_R8G8B8A8);
   MakeImage(dst, 6, 6, 1, IMAGE_R8G8B8A8);
   {
      PathHook hook;
      // 200 is far beyond the filter numbers used in the table above; such a value must still
      // select a sampler, here the wide cubic one.
      ASSERT_TRUE(ImageCopyConvert(src, dst, FILTER_TYPE(200), 0, 1));
      EXPECT_EQ(Seen[0].color2D, &Image::colorFCubicWide);
   }
   // Edge pixels onto edge pixels: destination 0, 1, 2 read source 0, 2, 4.
   Image five, three;
   MakeImage(five, 5, 1, 1, IMAGE_R8G8B8A8);
   MakeImage(three, 3, 1, 1, IMAGE_R8G8B8A8);
   FillLevel<Color>(five, [](Int x, Int, Int) { return Color{Byte(10 * x), 0, 0, 255}; });
   {
      PathHook hook;
      // Keeping edges maps the first and last pixels onto each other, so the scale is (5 - 1) / (3
      // - 1) = 2 with offset 0. Mapping by centres would give 5 / 3 instead.
      ASSERT_TRUE(ImageCopyConvert(five, three, FILTER_POINT, COPY_KEEP_EDGES, 1));
      EXPECT_EQ(Seen[0].path, IMAGE_COPY_SAMPLE);
      EXPECT_FLOAT_EQ(Seen[0].scaleX, 2);
      EXPECT_FLOAT_EQ(Seen[0].offsetX, 0);
   }
   for(Int x = 0; x < 3; x++) EXPECT_EQ(PixelOf<Color>(three, x, 0).r, 20 * x);
   // A side of one keeps the centre mapping instead of dividing by zero.
   Image one;
   MakeImage(one, 1, 1, 1, IMAGE_R8G8B8A8);
   {
      PathHook hook;
      // The edge formula would divide by 1 - 1. By centres the scale is 5 / 1 and the offset 5 *
      // 0.5 - 0.5 = 2, so the only pixel reads source pixel 2, whose red is 20.
      ASSERT_TRUE(ImageCopyConvert(five, one, FILTER_POINT, COPY_KEEP_EDGES, 1));
      EXPECT_FLOAT_EQ(Seen[0].scaleX, 5);
      EXPECT_FLOAT_EQ(Seen[0].offsetX, 2);
   }
   EXPECT_EQ(PixelOf<Color>(one, 0, 0).r, 20);
   // One channel of one declared type is filtered as single floats.
   Image f4, f8;
   MakeImage(f4, 4, 4, 1, IMAGE_F32);
   MakeImage(f8, 8, 8, 1, IMAGE_F32);
   {
      PathHook hook;
      ASSERT_TRUE(ImageCopyConvert(f4, f8, FILTER_LINEAR, 0, 1));
      EXPECT_TRUE(Seen[0].singleValue);
   }
}

// The scale is 1 / 4, so by centres the destination pixels 0 to 3 map to -0.375 up to 0.375, all
// nearest to source pixel 0.
TEST(ImageCopy, pointEnlargingRepeatsTheOnlyPixel)
{
   Image src, dst;
   MakeImage(src, 1, 1, 1, IMAGE_R8G8B8A8);
   MakeImage(dst, 4, 4, 1, IMAGE_R8G8B8A8);
   FillLevel<Color>(src, [](Int, Int, Int) { return Color{9, 99, 199, 77}; });
   ASSERT_TRUE(ImageCopyConvert(src, dst, FILTER_POINT, 0, 1));
   for(Int y = 0; y < 4; y++)
      for(Int x = 0; x < 4; x++) EXPECT_EQ(PixelOf<Color>(dst, x, y), (Color{9, 99, 199, 77}));
}

TEST(ImageCopy, equalSizeCopiesMoveOrConvertEveryPixel)
{
   Image rgba;
   MakeImage(rgba, 3, 2, 1, IMAGE_R8G8B8A8);
   FillLevel<Color>(rgba, [](Int x, Int y, Int) { return Color{Byte(x), Byte(y), 7, 8}; });
   // Copying an image onto itself must succeed and leave its pixels as they were.
   EXPECT_TRUE(ImageCopyConvert(rgba, rgba, FILTER_LINEAR, 0, 1));
   EXPECT_EQ(PixelOf<Color>(rgba, 2, 1), (Color{2, 1, 7, 8}));

   // Three bytes without padding, matching the size of one IMAGE_R8G8B8 pixel in FillLevel.
   struct RGB { Byte r, g, b; };
   Image rgb, bgra;
   MakeImage(rgb, 3, 2, 1, IMAGE_R8G8B8);
   MakeImage(bgra, 3, 2, 1, IMAGE_B8G8R8A8);
   FillLevel<RGB>(rgb, [](Int x, Int y, Int) { return RGB{Byte(10 + x), Byte(20 + y), 30}; });
   ASSERT_TRUE(ImageCopyConvert(rgb, bgra, FILTER_LINEAR, 0, 1));
   // PixelOf reads raw bytes, so the first field of Color holds blue here: source (12, 21, 30) is
   // stored as 30, 21, 12, and the missing alpha becomes 255.
   EXPECT_EQ(PixelOf<Color>(bgra, 2, 1), (Color{30, 21, 12, 255}));

   // 8-bit sRGB into its linear twin keeps the bytes unless asked to convert.
   Image srgb, linear;
   MakeImage(srgb, 2, 2, 1, IMAGE_R8G8B8A8_SRGB);
   MakeImage(linear, 2, 2, 1, IMAGE_R8G8B8A8);
   // 0 and 255 are the same in both encodings and alpha is never gamma encoded, so red alone shows
   // whether a conversion took place.
   FillLevel<Color>(srgb, [](Int, Int, Int) { return Color{188, 0, 255, 128}; });
   ASSERT_TRUE(ImageCopyConvert(srgb, linear, FILTER_LINEAR, 0, 1));
   EXPECT_EQ(PixelOf<Color>(linear, 1, 1), (Color{188, 0, 255, 128}));
   ASSERT_TRUE(ImageCopyConvert(srgb, linear, FILTER_LINEAR, COPY_CONVERT_GAMMA, 1));
   EXPECT_EQ(PixelOf<Color>(linear, 1, 1), (Color{128, 0, 255, 128})); // sRGB 188 is linear 0.503

   // A destination declared as no type gets nothing.
   Image none;
   MakeImage(none, 3, 2, 1, IMAGE_R8G8B8A8);
   // Only the declared type changes after creation. The pixel memory keeps its size and the zeros
   // from MakeImage, so it can still be read to show that nothing was written.
   none.type = IMAGE_NONE;
   EXPECT_TRUE(ImageCopyConvert(rgba, none, FILTER_LINEAR, 0, 1));
   EXPECT_EQ(PixelOf<Color>(none, 2, 1), (Color{0, 0, 0, 0}));
}

TEST(ImageCopy, mipsAreCopiedUpToTheCommonCountAndFacesFromTheSourceFaces)
{
   Image src, dst;
   MakeImage(src, 4, 4, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 3);
   MakeImage(dst, 4, 4, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 3);
   std::memset(src.memory, 5, size_t(src.memSize()));
   // The last argument limits the number of mips: with 1, level 1 keeps its zeros.
   ASSERT_TRUE(ImageCopyConvert(src, dst, FILTER_LINEAR, 0, 1));
   EXPECT_EQ(dst.pixelData(0, 0)[0], 5);
   EXPECT_EQ(dst.pixelData(1, 0)[0], 0);
   // Asking for 8 is cut to the 3 levels both images have, and the smallest one, level 2, is
   // filled as well.
   ASSERT_TRUE(ImageCopyConvert(src, dst, FILTER_LINEAR, 0, 8));
   EXPECT_EQ(dst.pixelData(2, 0)[0], 5);

   Image flat, cube;
   MakeImage(flat, 2, 2, 1, IMAGE_R8G8B8A8);
   MakeImage(cube, 2, 2, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY_CUBE);
   FillLevel<Color>(flat, [](Int x, Int y, Int) { return Color{Byte(x), Byte(y), 1, 2}; });
   ASSERT_TRUE(ImageCopyConvert(flat, cube, FILTER_LINEAR, 0, 1));
   for(Int face = 0; face < 6; face++) {
      Color c;
      // One row plus 4 bytes is pixel (1, 1), which tells a full copy from one that stops after
      // the first row or pixel.
      std::memcpy(&c, cube.pixelData(0, face) + cube.pitch + 4, 4);
      EXPECT_EQ(c, (Color{1, 1, 1, 2})) << "face " << face;
   }
   // Each face gets its own value over its 2 * 2 * 4 = 16 bytes, so the 10 read back below can
   // only come from face 0.
   for(Int face = 0; face < 6; face++) std::memset(cube.pixelData(0, face), 10 + face, 16);
   ASSERT_TRUE(ImageCopyConvert(cube, flat, FILTER_LINEAR, 0, 1));
   EXPECT_EQ(PixelOf<Color>(flat, 0, 0), (Color{10, 10, 10, 10}));
}

TEST(ImageCopy, noScaleTilesWithWrapAndRepeatsEdgesWithClamp)
{
   Image src, dst;
   MakeImage(src, 2, 2, 1, IMAGE_R8G8B8A8);
   MakeImage(dst, 4, 4, 1, IMAGE_R8G8B8A8);
   FillLevel<Color>(src, [](Int x, Int y, Int) { return Color{Byte(x), Byte(y), 0, 255}; });
   // Pixel 2 is where the modes differ: wrapping reads source 2 % 2 = 0, clamping reads the last
   // source pixel, 1. The second copy reuses dst and so must overwrite the tiled result.
   ASSERT_TRUE(ImageCopyConvert(src, dst, FILTER_NO_SCALE, COPY_WRAP, 1));
   for(Int y = 0; y < 4; y++)
      for(Int x = 0; x < 4; x++) EXPECT_EQ(PixelOf<Color>(dst, x, y), (Color{Byte(x % 2), Byte(y % 2), 0, 255}));
   ASSERT_TRUE(ImageCopyConvert(src, dst, FILTER_NO_SCALE, 0, 1));
   for(Int y = 0; y < 4; y++)
      for(Int x = 0; x < 4; x++) EXPECT_EQ(PixelOf<Color>(dst, x, y), (Color{Byte(x < 1 ? 0 : 1), Byte(y < 1 ? 0 : 1), 0, 255}));
   // Another type goes pixel by pixel.
   Image floats;
   MakeImage(floats, 3, 1, 1, IMAGE_F32_4);
   ASSERT_TRUE(ImageCopyConvert(src, floats, FILTER_NO_SCALE, 0, 1));
   // Column 2 lies past the 2-pixel source and repeats column 1, whose red byte 1 becomes 1 / 255
   // as a float.
   EXPECT_FLOAT_EQ(PixelOf<Vec4>(floats, 2, 0).x, 1.0f / 255);
}

// An RGB source has no alpha to weight by, so the flag must make no difference at all. Going from
// 3 x 3 to 7 x 5 forces real cubic filtering, and the comparison is byte for byte, without a
// tolerance.
TEST(ImageCopy, alphaWeightingNeedsAlphaBitsInTheDeclaredSourceType)
{
   struct RGB { Byte r, g, b; };
   Image src, plain, weighted;
   MakeImage(src, 3, 3, 1, IMAGE_R8G8B8);
   MakeImage(plain, 7, 5, 1, IMAGE_R8G8B8A8);
   MakeImage(weighted, 7, 5, 1, IMAGE_R8G8B8A8);
   FillLevel<RGB>(src, [](Int x, Int y, Int) { return RGB{Byte(x * 90), Byte(y * 100), 17}; });
   ASSERT_TRUE(ImageCopyConvert(src, plain, FILTER_CUBIC_MITCHELL, 0, 1));
   ASSERT_TRUE(ImageCopyConvert(src, weighted, FILTER_CUBIC_MITCHELL, COPY_ALPHA_WEIGHT, 1));
   EXPECT_EQ(std::memcmp(plain.memory, weighted.memory, size_t(plain.memSize())), 0);
}
