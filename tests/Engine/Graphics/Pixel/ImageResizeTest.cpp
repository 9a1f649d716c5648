/*
 * Checks how images change size, by comparing ImageCopyConvert and the areaColor methods with
 * hand-worked pixels, with per-pixel samplers, or with a slow reference kept here. The halving
 * tests reduce by two and expect exact bytes. The area tests find the weight of a tap from an
 * image that holds one bright pixel. The larger enlarging tests copy a whole image and compare it
 * with the sampler of the same filter at the same source position, or compare a byte source with
 * its float twin. Images are local to each test and random sources start from fixed seeds, so
 * failures repeat.
 */
#include "CopyImages.h"
#include "ColorCompare.h"

#include "Graphics/Pixel/ImageCopyRows.h"
#include "Misc/Scalar.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <string>

using namespace TG;

namespace {

// Reduces a 2 x 2 image to its single halved pixel. The four colours are in row order: (0,0),
// (1,0), (0,1), (1,1). A failed copy is reported with EXPECT_TRUE, because the ASSERT macros
// return without a value and so cannot be used in a function that returns a Color.
Color Halved(const Color (&four)[4], const Int flags, const FILTER_TYPE filter = FILTER_LINEAR)
{
   Image src, dst;
   MakeImage(src, 2, 2, 1, IMAGE_R8G8B8A8);
   MakeImage(dst, 1, 1, 1, IMAGE_R8G8B8A8);
   FillLevel<Color>(src, [&](Int x, Int y, Int) { return four[y * 2 + x]; });
   EXPECT_TRUE(ImageCopyConvert(src, dst, filter, flags, 1));
   return PixelOf<Color>(dst, 0, 0);
}

// The integer Catmull-Rom halving of one destination pixel, from the formulas as written, in 64 bits.
Color CatmullRomReference(const Image &src, const Int dx, const Int dy, const Bool alphaWeight, const Bool clamp)
{
   // fine holds the plain sums of all four channels, coarse the alpha-weighted colour sums, and m
   // the alpha sum under the coarse weights. The two weight tables have different totals, so their
   // sums need different divisors below.
   Long fine[4] = {}, coarse[4] = {}, m = 0;
   Color q[8][8];
   for(Int r = 0; r < 8; r++)
      for(Int c = 0; c < 8; c++) {
         // The eight taps per axis surround the source pair dx * 2 and dx * 2 + 1. For dx = 0 they
         // run from -3 to 4, so MapTap has to bring positions outside the source back in, by
         // clamping or by wrapping.
         q[r][c] = PixelOf<Color>(src, MapTap(dx * 2 - 3 + c, src.lockW, clamp), MapTap(dy * 2 - 3 + r, src.lockH, clamp));
         const Byte v[4] = {q[r][c].r, q[r][c].g, q[r][c].b, q[r][c].a};
         for(Int i = 0; i < 4; i++) fine[i] += Long(WeightCRFine[r][c]) * v[i];
         m += Long(WeightCR[r][c]) * q[r][c].a;
      }
   // The kernel has negative weights, so a sum can fall below 0 or rise above 255 next to a sharp
   // edge; both ends must be clamped before the cast to Byte, which would otherwise wrap around.
   const auto clampByte = [](const Long v) { return Byte(std::clamp<Long>(v, 0, 255)); };
   // Adding 2807044, half of the divisor 5614088, rounds to the nearest integer. A negative sum
   // ends at 0 after the clamp, so truncation toward zero does no harm there.
   Color out{clampByte((fine[0] + 2807044) / 5614088), clampByte((fine[1] + 2807044) / 5614088), clampByte((fine[2] + 2807044) / 5614088),
             clampByte((fine[3] + 2807044) / 5614088)};
   if(!alphaWeight) return out;
   // Without positive alpha there is nothing to divide by, so the plain colour stays and just
   // alpha is forced to 0. m can be negative as well as zero, when the pixels with alpha lie under
   // negative weights.
   if(m <= 0) { out.a = 0; return out; }
   out.a = Byte(std::min<Long>(255, (m + 10924) / 21848));
   Long d = m;
   for(Int r = 0; r < 8; r++)
      for(Int c = 0; c < 8; c++) {
         Long k = Long(q[r][c].a) * WeightCR[r][c];
         // Faint footprints use other tap weights. m / 21848 is the filtered alpha in byte units,
         // so the limit 1392810 stands for 63.75, a quarter of 255. From there up k is simply
         // alpha times weight and d is m.
         if(m < 1392810) {
            // p grows with m while s shrinks from 191.97652 to about 0 at the limit, so the colour
            // moves from the plain mix to the alpha-weighted one without a jump. The float
            // operations keep this exact order, since regrouping them could change the last bit
            // and with it a rounded k.
            const Flt fm = Flt(m), p = 2.1621015e-6f / fm * (fm * fm), s = 191.97652f - fm * fm * 9.896107e-11f;
            const Flt kf = (q[r][c].a * p + s) * WeightCR[r][c];
            // Rounds half away from zero: the cast truncates, so 0.5 has to be added with the sign
            // of the value.
            k = Long(kf < 0 ? kf - 0.5f : kf + 0.5f);
            // With weights that total 21848, the k of a footprint add up to about 191.97652 *
            // 21848 = 4194303 for each m below the limit, because the growth of p cancels the fall
            // of s. That is why the divisor can be a constant here.
            d = 4194303;
         }
         coarse[0] += k * q[r][c].r; coarse[1] += k * q[r][c].g; coarse[2] += k * q[r][c].b;
      }
   out.r = clampByte((d / 2 + coarse[0]) / d);
   out.g = clampByte((d / 2 + coarse[1]) / d);
   out.b = clampByte((d / 2 + coarse[2]) / d);
   return out;
}

} // namespace

TEST(ImageHalve, byteBoxAveragesAndWeightsByAlpha)
{
   // Each channel is a plain mean: red is (10 + 20 + 30 + 40) / 4 = 25.
   EXPECT_EQ(Halved({{10, 20, 30, 255}, {20, 30, 40, 255}, {30, 40, 50, 255}, {40, 50, 60, 255}}, 0), (Color{25, 35, 45, 255}));
   const Color red{255, 0, 0, 255}, clear{0, 255, 0, 0};
   // Just one pixel of four has alpha, so it alone decides the colour and the green of the clear
   // pixels must not leak in. Alpha itself is averaged unweighted: 255 / 4 = 63.75, rounded to 64.
   EXPECT_EQ(Halved({red, clear, clear, clear}, COPY_ALPHA_WEIGHT), (Color{255, 0, 0, 64}));
   // Unweighted, the clear pixels count fully: green is 3 * 255 / 4 = 191.25, rounded to 191.
   EXPECT_EQ(Halved({red, clear, clear, clear}, 0), (Color{64, 191, 0, 64}));
   // A footprint with no alpha keeps its plain colour in every halving worker.
   for(const FILTER_TYPE filter : {FILTER_LINEAR, FILTER_CUBIC_CATMULL_ROM, FILTER_CUBIC_BSPLINE}) {
      SCOPED_TRACE(Int(filter));
      const Color c = Halved({{40, 80, 120, 0}, {40, 80, 120, 0}, {40, 80, 120, 0}, {40, 80, 120, 0}}, COPY_ALPHA_WEIGHT, filter);
      EXPECT_EQ(c, (Color{40, 80, 120, 0}));
   }
}

// Tells averaging in linear light from averaging the stored bytes: the mean of 0 and 255 as bytes
// would be 128, where the linear mean 0.5 encodes to 188.
TEST(ImageHalve, floatBoxWorksInLinearLight)
{
   Image src, dst;
   MakeImage(src, 2, 2, 1, IMAGE_R8G8B8A8_SRGB);
   MakeImage(dst, 1, 1, 1, IMAGE_R8G8B8A8_SRGB);
   FillLevel<Color>(src, [](Int x, Int, Int) { return Color{Byte(x ? 255 : 0), 0, 0, 255}; });
   ASSERT_TRUE(ImageCopyConvert(src, dst, FILTER_LINEAR, 0, 1));
   EXPECT_EQ(PixelOf<Color>(dst, 0, 0), (Color{188, 0, 0, 255})); // half of linear 1 encoded again
}

// With a width of 1 just the height halves, so the second column of the box does not exist and
// must fall back on column 0, whether the copy clamps or wraps. The rows hold 0, 40, 80 and 120,
// which gives 20 and 100; mixing the two pairs would shift both.
TEST(ImageHalve, narrowSourcesKeepTheirSideOfOne)
{
   for(const Int flags : {0, Int(COPY_WRAP)}) {
      Image src, dst;
      MakeImage(src, 1, 4, 1, IMAGE_R8G8B8A8);
      MakeImage(dst, 1, 2, 1, IMAGE_R8G8B8A8);
      FillLevel<Color>(src, [](Int, Int y, Int) { return Color{Byte(y * 40), 0, 0, 255}; });
      ASSERT_TRUE(ImageCopyConvert(src, dst, FILTER_LINEAR, flags, 1));
      EXPECT_EQ(PixelOf<Color>(dst, 0, 0).r, 20);
      EXPECT_EQ(PixelOf<Color>(dst, 0, 1).r, 100);
   }
}

// Whatever the kernel, weights that add up to the divisor return a constant unchanged, so a total
// that is off by a little shows up here, first in the large value 251. The source is just 6 rows
// high, so the eight Catmull-Rom taps cross the top or bottom edge for each destination row.
TEST(ImageHalve, cubicHalvingReproducesConstantImages)
{
   for(const FILTER_TYPE filter : {FILTER_CUBIC_CATMULL_ROM, FILTER_CUBIC_BSPLINE})
      for(const Int flags : {0, Int(COPY_WRAP), Int(COPY_ALPHA_WEIGHT)}) {
         SCOPED_TRACE(std::to_string(filter) + " flags " + std::to_string(flags));
         Image src, dst;
         MakeImage(src, 8, 6, 1, IMAGE_R8G8B8A8);
         MakeImage(dst, 4, 3, 1, IMAGE_R8G8B8A8);
         FillLevel<Color>(src, [](Int, Int, Int) { return Color{13, 128, 251, 255}; });
         ASSERT_TRUE(ImageCopyConvert(src, dst, filter, flags, 1));
         for(Int y = 0; y < 3; y++)
            for(Int x = 0; x < 4; x++) EXPECT_EQ(PixelOf<Color>(dst, x, y), (Color{13, 128, 251, 255}));
      }
}

// A bright plus on black drives the sums past 32 bits; the worker must still follow the formulas.
TEST(ImageHalve, catmullRomOfABrightShapeEqualsTheWideReference)
{
   // The three flag sets cover plain sums, weighted sums with clamped edges and weighted sums with
   // wrapped edges.
   for(const Int flags : {0, Int(COPY_ALPHA_WEIGHT), Int(COPY_ALPHA_WEIGHT | COPY_WRAP)}) {
      SCOPED_TRACE(flags);
      Image src, dst;
      MakeImage(src, 16, 16, 1, IMAGE_R8G8B8A8);
      MakeImage(dst, 8, 8, 1, IMAGE_R8G8B8A8);
      // Off the plus, about one pixel in five has alpha 40, so footprints away from it average
      // near 8, far below 63.75, and reach the faint branch of the reference. Those inside the
      // plus take the other branch.
      FillLevel<Color>(src, [](Int x, Int y, Int) { // the plus off centre, so that wrapping differs from clamping
         const Bool plus = (x >= 9 && x <= 12) || (y >= 1 && y <= 4);
         const Bool dim  = (x + y) % 5 == 0;
         return plus ? Color{255, 255, 255, 255} : Color{0, 0, 0, Byte(dim ? 40 : 0)};
      });
      ASSERT_TRUE(ImageCopyConvert(src, dst, FILTER_CUBIC_CATMULL_ROM, flags, 1));
      // The comparison is exact for all 64 pixels, so any change to the rounding or to the order
      // of float operations in the worker has to be mirrored in CatmullRomReference.
      for(Int y = 0; y < 8; y++)
         for(Int x = 0; x < 8; x++)
            EXPECT_EQ(PixelOf<Color>(dst, x, y), CatmullRomReference(src, x, y, flags & COPY_ALPHA_WEIGHT, !(flags & COPY_WRAP))) << x << ", " << y;
   }
}

TEST(ImageHalve, volumeBoxAveragesEightBytes)
{
   Image src, dst;
   MakeImage(src, 2, 2, 2, IMAGE_R8G8B8A8);
   MakeImage(dst, 1, 1, 1, IMAGE_R8G8B8A8);
   FillLevel<Color>(src, [](Int x, Int y, Int z) { return Color{Byte(x * 8 + y * 16 + z * 32), 200, 0, Byte(z ? 255 : 0)}; });
   ASSERT_TRUE(ImageCopyConvert(src, dst, FILTER_LINEAR, 0, 1));
   // Red is half of each axis step: 4 + 8 + 16 = 28. Alpha is 4 * 255 / 8 = 127.5, which rounds up
   // to 128.
   EXPECT_EQ(PixelOf<Color>(dst, 0, 0), (Color{28, 200, 0, 128}));
   ASSERT_TRUE(ImageCopyConvert(src, dst, FILTER_LINEAR, COPY_ALPHA_WEIGHT, 1));
   // Just slice 1 has alpha, so red is its own mean, 32 + 4 + 8 = 44, while alpha stays the plain
   // mean.
   EXPECT_EQ(PixelOf<Color>(dst, 0, 0), (Color{44, 200, 0, 128}));
}

TEST(ImageArea, footprintsFollowTheKernelStretchedByTheArea)
{
   // Impulses one at a time on a float image give the normalised weight of each tap.
   const auto weightAt = [](const Int dx, const Int dy, const Vec2 &size, const Bool mitchell) {
      Image image;
      MakeImage(image, 21, 21, 1, IMAGE_F32_4);
      FillLevel<Vec4>(image, [&](Int x, Int y, Int) { return Vec4(x == 10 + dx && y == 10 + dy ? 1.0f : 0.0f, 0, 0, 1); });
      const Vec4 c = mitchell ? image.areaColorMitchell(Vec2(10, 10), size, true, false) : image.areaColorAverage(Vec2(10, 10), size, true, false);
      return c.x;
   };
   EXPECT_FLOAT_EQ(weightAt(0, 0, Vec2(1, 1), false), 1);
   EXPECT_FLOAT_EQ(weightAt(1, 0, Vec2(1, 1), false), 0);
   // For a size of 4 the tent has radius 3, and a tap at distance d weighs 1 - d / 3.
   const Flt tent[] = {1.0f / 3, 2.0f / 3, 1, 2.0f / 3, 1.0f / 3}; // of a total weight of 3 per axis
   // Both axes multiply and both totals divide: at (d, 0) the vertical factor is 1, so the weight
   // is tent / (3 * 3). For d = 1 that is (2 / 3) / 9 = 0.074.
   for(Int d = -2; d <= 2; d++) EXPECT_NEAR(weightAt(d, 0, Vec2(4, 4), false), tent[d + 2] / 9, 1e-6f) << d;
   // Exactly zero, since a tap at the radius itself no longer counts.
   EXPECT_EQ(weightAt(3, 0, Vec2(4, 4), false), 0);
   // 300 to 100: radius 6, so a tap 5 away counts (slightly negative) and one 6 away does not.
   EXPECT_LT(weightAt(5, 0, Vec2(3, 3), true), 0);
   EXPECT_EQ(weightAt(6, 0, Vec2(3, 3), true), 0);
   EXPECT_NE(weightAt(5, 3, Vec2(3, 3), true), 0); // radial: 5.83 of 6 is inside,
   EXPECT_EQ(weightAt(5, 4, Vec2(3, 3), true), 0); // 6.4 is not, though each axis alone is
}

TEST(ImageArea, footprintsWrapOrClampAtTheEdges)
{
   Image image;
   MakeImage(image, 8, 4, 1, IMAGE_F32_4);
   FillLevel<Vec4>(image, [](Int x, Int, Int) { return Vec4(x == 7 ? 1.0f : 0.0f, 0, 0, 1); });
   // Radius 1.5 at column 0: taps -1, 0 and 1, the first with weight 1/3 of 5/3.
   EXPECT_NEAR(image.areaColorAverage(Vec2(0, 1), Vec2(2, 2), false, false).x, 0.2f, 1e-6f);
   // Clamping turns tap -1 into column 0, which holds 0, so the bright last column no longer
   // contributes.
   EXPECT_EQ(image.areaColorAverage(Vec2(0, 1), Vec2(2, 2), true, false).x, 0);
   // Taps 6, 7 and 8 weigh 1/3, 1 and 1/3; tap 8 clamps to column 7, which gives (1 + 1/3) / (5/3)
   // = 0.8.
   EXPECT_NEAR(image.areaColorAverage(Vec2(7, 1), Vec2(2, 2), true, false).x, 0.8f, 1e-6f); // the edge column twice
   // An image that was never created has no pixels to read, and the call must still return, with
   // alpha 0.
   Image empty;
   EXPECT_EQ(empty.areaColorCubicWide(Vec2(0, 0), Vec2(2, 2), true, true).w, 0);
}

// With alpha 0 everywhere the weighted sums are all 0, and dividing by them would give NaN, which
// fails EXPECT_NEAR. The colour must then come from the unweighted sums.
TEST(ImageArea, transparentAreasKeepTheirPlainColour)
{
   Image image;
   MakeImage(image, 6, 6, 1, IMAGE_F32_4);
   FillLevel<Vec4>(image, [](Int, Int, Int) { return Vec4(0.25f, 0.5f, 0.75f, 0); });
   for(const AreaFunc area : {&Image::areaColorAverage, &Image::areaColorCatmullRom, &Image::areaColorCubicWideSharp}) {
      const Vec4 c = (image.*area)(Vec2(2.5f, 2.5f), Vec2(3, 3), true, true);
      EXPECT_NEAR(c.x, 0.25f, 1e-6f);
      EXPECT_NEAR(c.z, 0.75f, 1e-6f);
      EXPECT_EQ(c.w, 0);
   }
}

namespace {

// The sampler the generic path would call for a row worker's filter, evaluated at every destination pixel.
Vec4 SamplerColor(const Image &src, const FILTER_TYPE filter, const Flt x, const Flt y, const Bool clamp, const Bool alphaWeight)
{
   switch(filter) {
      case FILTER_LINEAR:            return src.colorFLinear(x, y, clamp, alphaWeight);
      case FILTER_CUBIC_MITCHELL:    return src.colorFMitchell(x, y, clamp, alphaWeight);
      case FILTER_CUBIC_BSPLINE:     return src.colorFBSpline(x, y, clamp, alphaWeight);
      case FILTER_CUBIC_SOFT:        return src.colorFCubicSoft(x, y, clamp, alphaWeight);
      case FILTER_CUBIC_CATMULL_ROM: return src.colorFCatmullRom(x, y, clamp, alphaWeight);
      case FILTER_CUBIC_WIDE_SHARP:  return src.colorFCubicWideSharp(x, y, clamp, alphaWeight);
      // FILTER_CUBIC_WIDE and FILTER_ADAPTIVE_B both end up here, so the test expects the adaptive
      // filter to match the wide one. A filter added to the test's list without its own case would
      // silently be compared with this sampler too.
      default:                       return src.colorFCubicWide(x, y, clamp, alphaWeight);
   }
}

// The single-channel counterpart of SamplerColor. It takes no alpha choice, since one channel has
// no alpha to weight by, and its default stands for the wide cubic.
Flt SamplerValue(const Image &src, const FILTER_TYPE filter, const Flt x, const Flt y, const Bool clamp)
{
   switch(filter) {
      case FILTER_LINEAR:         return src.pixelFBilinear(x, y, clamp);
      case FILTER_CUBIC_MITCHELL: return src.pixelFMitchell(x, y, clamp);
      default:                    return src.pixelFCubicWide(x, y, clamp);
   }
}

} // namespace

TEST(ImageEnlarge, rowWorkersEqualTheSamplersOfTheirFilter)
{
   struct Case { Int sw, sh, dw, dh, dd; };
   // Besides two ordinary enlargements there is a very wide row with a scale just above 1, and a
   // reduction written to two slices, both of which must hold the result of the one source slice.
   const Case sizes[] = {{5, 4, 8, 7, 1}, {7, 6, 16, 9, 1}, {33334, 2, 33333, 2, 1}, {9, 9, 3, 4, 2}}; // the last steps 3 columns
   const FILTER_TYPE filters[] = {FILTER_LINEAR, FILTER_CUBIC_MITCHELL, FILTER_CUBIC_BSPLINE, FILTER_CUBIC_SOFT, FILTER_CUBIC_CATMULL_ROM,
                                  FILTER_CUBIC_WIDE, FILTER_CUBIC_WIDE_SHARP, FILTER_ADAPTIVE_B};
   std::mt19937 random(36);
   for(const Case &size : sizes) {
      Image src;
      MakeImage(src, size.sw, size.sh, 1, IMAGE_F32_4);
      FillLevel<Vec4>(src, [&](Int, Int, Int) { return RandomColor(random, true); });
      Image dst;
      MakeImage(dst, size.dw, size.dh, size.dd, IMAGE_F32_4);
      const Flt scaleX = Flt(size.sw) / size.dw, scaleY = Flt(size.sh) / size.dh;
      // Limits the comparison for the 33333-wide destination, as the sampler is evaluated anew for
      // each pixel; the other cases are at most 16 wide and compared in full.
      const Int checkedW = std::min(size.dw, 40);
      for(const FILTER_TYPE filter : filters)
         for(const Int flags : {0, Int(COPY_WRAP), Int(COPY_ALPHA_WEIGHT), Int(COPY_WRAP | COPY_ALPHA_WEIGHT)}) {
            SCOPED_TRACE(std::to_string(size.sw) + " to " + std::to_string(size.dw) + ", filter " + std::to_string(filter) + ", flags " + std::to_string(flags));
            ASSERT_TRUE(ImageCopyConvert(src, dst, filter, flags, 1));
            for(Int z = 0; z < size.dd; z++)
               for(Int y = 0; y < size.dh; y++)
                  for(Int x = 0; x < checkedW; x++) {
                     // Maps the centre of a destination pixel to source coordinates, where whole
                     // numbers are pixel centres. From 5 to 8 the scale is 0.625, so x = 0 lands
                     // at 0.3125 - 0.5 = -0.1875, already past the edge, where clamping and
                     // wrapping differ.
                     const Vec4 want = SamplerColor(src, filter, x * scaleX + scaleX / 2 - 0.5f, y * scaleY + scaleY / 2 - 0.5f, !(flags & COPY_WRAP), flags & COPY_ALPHA_WEIGHT);
                     const Vec4 got  = PixelOf<Vec4>(dst, x, y, z);
                     // ASSERT stops at the first wrong pixel instead of reporting thousands, and
                     // SCOPED_TRACE names the case it belongs to.
                     ASSERT_NEAR(got.x, want.x, 2e-5f) << x << ", " << y;
                     ASSERT_NEAR(got.y, want.y, 2e-5f) << x << ", " << y;
                     ASSERT_NEAR(got.z, want.z, 2e-5f) << x << ", " << y;
                     ASSERT_NEAR(got.w, want.w, 2e-5f) << x << ", " << y;
                  }
         }
   }
}

TEST(ImageEnlarge, singleChannelsAreFilteredAsFloats)
{
   Image src, dst;
   MakeImage(src, 5, 5, 1, IMAGE_F32);
   MakeImage(dst, 9, 8, 1, IMAGE_F32);
   std::mt19937 random(7);
   std::uniform_real_distribution<Flt> value(-2, 5); // beyond what a colour would keep
   FillLevel<Flt>(src, [&](Int, Int, Int) { return value(random); });
   for(const FILTER_TYPE filter : {FILTER_LINEAR, FILTER_CUBIC_MITCHELL, FILTER_CUBIC_WIDE}) {
      ASSERT_TRUE(ImageCopyConvert(src, dst, filter, 0, 1));
      // The same centre mapping with scales 5/9 and 5/8: x = 0 reads at 5/18 - 1/2 = -0.22.
      for(Int y = 0; y < 8; y++)
         for(Int x = 0; x < 9; x++)
            ASSERT_NEAR(PixelOf<Flt>(dst, x, y), SamplerValue(src, filter, x * 5.0f / 9 + 5.0f / 18 - 0.5f, y * 5.0f / 8 + 5.0f / 16 - 0.5f, true), 1e-5f);
   }
}

TEST(ImageEnlarge, linearEdgesAndVolumeDestinations)
{
   Image src, dst;
   MakeImage(src, 2, 2, 1, IMAGE_R8G8B8A8);
   MakeImage(dst, 4, 4, 4, IMAGE_R8G8B8A8);
   FillLevel<Color>(src, [](Int x, Int y, Int) { return Color{Byte(x ? 200 : 40), Byte(y ? 90 : 10), 0, 255}; });
   ASSERT_TRUE(ImageCopyConvert(src, dst, FILTER_LINEAR, 0, 1));
   EXPECT_EQ(PixelOf<Color>(dst, 0, 0), (Color{40, 10, 0, 255})); // fx = -0.25 reads column 0 twice
   // fx = 0.25: 40 * 0.75 + 200 * 0.25 = 80.
   EXPECT_EQ(PixelOf<Color>(dst, 1, 0), (Color{80, 10, 0, 255}));
   // The source has one slice, so each further slice of the destination must be a byte-for-byte
   // copy of the first.
   for(Int z = 1; z < 4; z++) EXPECT_EQ(std::memcmp(PixelBytes(dst, 0, 0, z), PixelBytes(dst, 0, 0, 0), dst.pitch2), 0) << z;
   ASSERT_TRUE(ImageCopyConvert(src, dst, FILTER_LINEAR, COPY_WRAP, 1));
   EXPECT_EQ(PixelOf<Color>(dst, 0, 0).r, 80); // a quarter of the last column
}

TEST(ImageEnlarge, noAlphaLimitKeepsTheWeightedColourOfFaintTaps)
{
   Image src, limited, unlimited;
   MakeImage(src, 2, 1, 1, IMAGE_F32_4);
   MakeImage(limited, 4, 1, 1, IMAGE_F32_4);
   MakeImage(unlimited, 4, 1, 1, IMAGE_F32_4);
   // At destination pixel 1, fx is 0.25, so alpha is 0.25 * 0.02 = 0.005, well below 1/16. The
   // weighted colour there is pure red, while the plain mix has red 0.25, which leaves a wide gap
   // between the two expectations.
   FillLevel<Vec4>(src, [](Int x, Int, Int) { return x ? Vec4(1, 0, 0, 0.02f) : Vec4(0, 1, 0, 0); });
   ASSERT_TRUE(ImageCopyConvert(src, limited, FILTER_LINEAR, COPY_ALPHA_WEIGHT, 1));
   ASSERT_TRUE(ImageCopyConvert(src, unlimited, FILTER_LINEAR, COPY_ALPHA_WEIGHT | COPY_NO_ALPHA_LIMIT, 1));
   EXPECT_FLOAT_EQ(PixelOf<Vec4>(unlimited, 1, 0).x, 1); // all the weighted colour is the one tap with alpha
   EXPECT_LT(PixelOf<Vec4>(limited, 1, 0).x, 0.5f);      // drifts toward the plain mix below 1/16
}

// 8-bit colour sources take the cubic worker's padded 4 x 4 taps, a float source of the same values
// the sliding window: both give the same floats, alpha-weighted or not, and byte destinations those
// floats as FltToByte rounds them. Alpha is mostly 0, so that weighted sums fall below the limit too.
TEST(ImageEnlarge, byteSourcesGiveTheResultsOfTheirFloatValues)
{
   struct Case { Int sw, sh, dw, dh, flags; };
   const Case cases[] = {
      {48, 6, 72, 9, 0},                              // x1.5: fractions in a cycle of three; two strips and a tail
      {97, 5, 211, 7, Int(COPY_WRAP)},                // fractions that hardly repeat: the row's weight sets run out
      {1, 3, 130, 5, 0},                              // one source column under every pixel
      {70, 4, 71, 5, Int(COPY_KEEP_EDGES)},           // nearly unscaled
      {5, 4, 300, 6, Int(COPY_WRAP | COPY_KEEP_EDGES)},
   };
   std::mt19937 random(86);
   for(const IMAGE_TYPE type : {IMAGE_R8G8B8A8, IMAGE_R8G8B8})
      for(const Case &k : cases) {
         Image bytes, floats;
         MakeImage(bytes, k.sw, k.sh, 1, type);
         MakeImage(floats, k.sw, k.sh, 1, IMAGE_F32_4);
         for(Int y = 0; y < k.sh; y++)
            for(Int x = 0; x < k.sw; x++) {
               Byte *p = PixelBytes(bytes, x, y);
               // Starts at 1 so that the float twin of a three-byte pixel is opaque, since the
               // loop below then never writes v[3].
               Flt v[4] = {1, 1, 1, 1};
               for(Int ch = 0; ch < bytes.bytePP; ch++) {
                  // The condition covers the whole left side: alpha is 0 about two times in three,
                  // the other channels are plain random bytes. Alpha draws again when it is kept.
                  p[ch] = Byte(ch == 3 && random() % 3 ? 0 : random());
                  // The division has to give the very float the worker derives from the byte, as
                  // the results are compared bit for bit.
                  v[ch] = Flt(p[ch]) / 255;
               }
               std::memcpy(PixelBytes(floats, x, y), v, sizeof v);
            }
         for(const FILTER_TYPE filter : {FILTER_CUBIC_MITCHELL, FILTER_CUBIC_CATMULL_ROM, FILTER_CUBIC_BSPLINE})
            for(const Int weighting : {0, Int(COPY_ALPHA_WEIGHT)}) {
               if(weighting && type == IMAGE_R8G8B8) continue; // no alpha to weight by, where the float copy has one
               const Int flags = k.flags | weighting;
               SCOPED_TRACE(std::to_string(type) + ", " + std::to_string(k.sw) + " to " + std::to_string(k.dw) + ", filter " + std::to_string(filter) +
                            ", flags " + std::to_string(flags));
               // One float source and one byte source feed four copies: want is the reference, got
               // must equal it in bits, and rgba and bgra must equal it after rounding to bytes.
               Image want, got, rgba, bgra;
               MakeImage(want, k.dw, k.dh, 1, IMAGE_F32_4);
               MakeImage(got, k.dw, k.dh, 1, IMAGE_F32_4);
               MakeImage(rgba, k.dw, k.dh, 1, IMAGE_R8G8B8A8);
               MakeImage(bgra, k.dw, k.dh, 1, IMAGE_B8G8R8A8);
               ASSERT_TRUE(ImageCopyConvert(floats, want, filter, flags, 1));
               ASSERT_TRUE(ImageCopyConvert(bytes, got, filter, flags, 1));
               ASSERT_TRUE(ImageCopyConvert(bytes, rgba, filter, flags, 1));
               ASSERT_TRUE(ImageCopyConvert(bytes, bgra, filter, flags, 1));
               for(Int y = 0; y < k.dh; y++)
                  for(Int x = 0; x < k.dw; x++) {
                     const Vec4 w = PixelOf<Vec4>(want, x, y);
                     // memcmp is stricter than comparing floats: it even tells 0 from -0.
                     ASSERT_EQ(std::memcmp(PixelBytes(got, x, y), &w, sizeof w), 0) << x << ", " << y;
                     const Byte b[4] = {FltToByte(w.x), FltToByte(w.y), FltToByte(w.z), FltToByte(w.w)};
                     const Byte *r = PixelBytes(rgba, x, y), *s = PixelBytes(bgra, x, y);
                     ASSERT_EQ((std::array<Byte, 4>{r[0], r[1], r[2], r[3]}), (std::array<Byte, 4>{b[0], b[1], b[2], b[3]})) << x << ", " << y;
                     // B8G8R8A8 stores blue first, so red is byte 2 and blue byte 0; reading in
                     // that order makes both layouts comparable with the same b.
                     ASSERT_EQ((std::array<Byte, 4>{s[2], s[1], s[0], s[3]}), (std::array<Byte, 4>{b[0], b[1], b[2], b[3]})) << x << ", " << y;
                  }
            }
      }
}
