/*
 * Checks the image samplers, from the filter kernels and the tables that pick a sampler for each
 * filter value, through the gathers that fetch taps, to the filtered results. Small float images
 * are filled from a formula, sampled through member function pointers, and compared with
 * hand-computed numbers, with the per-pixel decoders or with a slow reference filter. Later tests
 * cover edge mapping, alpha weighting, weight sums of zero, positions that are not finite, and
 * empty images. The tests share no state, and the random ones use fixed seeds, so a failure
 * repeats.
 */
#include <gtest/gtest.h>

#include "Graphics/Pixel/Filter.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Misc/Scalar.h"
#include "Engine/Graphics/Pixel/PixelImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace TG;

namespace {

// The last two entries reach the fallback: ADAPTIVE_C and a value outside the enum are both served
// by the wide cubic filter.
constexpr FILTER_TYPE Filters[] = {
   FILTER_POINT, FILTER_LINEAR, FILTER_CUBIC_MITCHELL, FILTER_CUBIC_BSPLINE, FILTER_CUBIC_SOFT,
   FILTER_CUBIC_CATMULL_ROM, FILTER_CUBIC_WIDE, FILTER_CUBIC_WIDE_SHARP, FILTER_ADAPTIVE_C, FILTER_TYPE(200),
};

// Makes a locked one-channel float image and sets each pixel from its coordinates. The callback is
// a plain function pointer, so the lambdas passed in cannot capture and have to repeat their
// constants.
void FillF32(Image &image, const Int w, const Int h, const Int d, Flt (*value)(Int x, Int y, Int z))
{
   MakeLocked(image, w, h, IMAGE_F32, d);
   for(Int z = 0; z < d; z++)
      for(Int y = 0; y < h; y++)
         for(Int x = 0; x < w; x++) SetPixelF(PixelData(image, x, y, z), IMAGE_F32, value(x, y, z));
}

// The same for four-channel float colours, which keep values and alpha exactly as given.
void FillColors(Image &image, const Int w, const Int h, const Int d, Vec4 (*color)(Int x, Int y, Int z))
{
   MakeLocked(image, w, h, IMAGE_F32_4, d);
   for(Int z = 0; z < d; z++)
      for(Int y = 0; y < h; y++)
         for(Int x = 0; x < w; x++) SetPixelVec4(PixelData(image, x, y, z), IMAGE_F32_4, IMAGE_F32_4, color(x, y, z));
}

// The radial filters in double precision, straight from their definition: one weight per tap from
// its squared distance, taps at or beyond the radius skipped, tap indices clamped or wrapped.
Dbl ReferenceRadial(const Image &image, const FILTER_TYPE filter, const Flt x, const Flt y, const Bool clamp)
{
   const Bool wide = filter == FILTER_CUBIC_WIDE || filter == FILTER_CUBIC_WIDE_SHARP;
   // B and C are the two Mitchell-Netravali parameters: Mitchell 1/3 and 1/3, B-spline 1 and 0,
   // soft 0 and 1/3, wide 0 and 0.4, Catmull-Rom and wide sharp 0 and 0.5.
   const Dbl B = filter == FILTER_CUBIC_MITCHELL ? 1 / 3.0 : filter == FILTER_CUBIC_BSPLINE ? 1 : 0;
   const Dbl C = filter == FILTER_CUBIC_MITCHELL || filter == FILTER_CUBIC_SOFT ? 1 / 3.0 : filter == FILTER_CUBIC_BSPLINE ? 0
               : filter == FILTER_CUBIC_WIDE ? 0.4 : 0.5;
   // Valid for distances below 2 only: the outer polynomial does not return to 0 beyond that, so
   // the caller has to skip such taps first.
   const auto kernel = [&](const Dbl r) {           // Mitchell-Netravali of the distance
      if(r <= 1) return ((12 - 9 * B - 6 * C) * r * r * r + (-18 + 12 * B + 6 * C) * r * r + (6 - 2 * B)) / 6;
      return ((-B - 6 * C) * r * r * r + (6 * B + 30 * C) * r * r + (-12 * B - 48 * C) * r + (8 * B + 24 * C)) / 6;
   };
   // The second modulo makes negative indices wrap: for n = 7, t = -1 gives (-1 + 7) % 7 = 6.
   const auto map = [&](Int t, const Int n) { return clamp ? std::clamp(t, 0, n - 1) : ((t % n) + n) % n; };
   // Centres the taps around the position: at x = 2.3 four taps run from 1 to 4 and six from 0 to
   // 5. floor, unlike a plain cast, keeps this right for negative positions.
   const Int taps = wide ? 6 : 4, x0 = Int(std::floor(x)) - (taps / 2 - 1), y0 = Int(std::floor(y)) - (taps / 2 - 1);
   Dbl sum = 0, W = 0;
   for(Int ty = y0; ty < y0 + taps; ty++)
      for(Int tx = x0; tx < x0 + taps; tx++) {
         const Dbl s = (x - tx) * Dbl(x - tx) + (y - ty) * Dbl(y - ty);
         // The wide filters have a radius of 2 * 1.25 = 2.5, squared 6.25. Scaling the squared
         // distance by 0.64 = 1 / 1.25² brings it back into the kernel's range below 4.
         if(s >= (wide ? 6.25 : 4)) continue;
         const Dbl w = kernel(std::sqrt(wide ? 0.64 * s : s));
         sum += w * image.pixelF(map(tx, image.lockW), map(ty, image.lockH));
         W += w;
      }
   // Weights taken from the radial distance do not add up to 1 in general, so the sum has to be
   // divided by their total.
   return sum / W;
}

} // namespace

TEST(FilterKernels, piecesMeetAndTheWideFiltersStretchBy1p25)
{
   // The kernels take the squared distance. The expected numbers follow from B and C: at 0 the
   // value is (6 - 2B) / 6, which is 8/9 for Mitchell, and at 1 it is B / 6, which is 1/18.
   const struct { Flt (*kernel)(Flt); Flt at0, at1; } kernels[] = {
      {CubicMitchell, 8.0f / 9, 1.0f / 18}, {CubicBSpline, 2.0f / 3, 1.0f / 6}, {CubicSoft, 1, 0},
      {CubicCatmullRom, 1, 0}, {CubicWide, 1, 0},
   };
   for(const auto &k : kernels) {
      EXPECT_NEAR(k.kernel(0), k.at0, 1e-6f);
      EXPECT_NEAR(k.kernel(1), k.at1, 1e-6f);
      Flt above = 1;
      // The first float above 1 selects the outer polynomial, so a gap between the two pieces
      // would show up here.
      NextFloatUp(above);
      EXPECT_NEAR(k.kernel(above), k.at1, 1e-5f) << "the outer piece continues the inner one";
      // An argument of 3.9999 is a distance just short of 2, where the kernel has to fade to 0 for
      // taps to drop out without a jump.
      EXPECT_NEAR(k.kernel(3.9999f), 0, 1e-4f);
   }
   // A squared distance of 2 is a diagonal neighbour: -0.5r³ + 2.5r² - 4r + 2 at r = √2 gives
   // -0.07107, the negative lobe that a later test relies on.
   EXPECT_NEAR(CubicCatmullRom(2), -0.07107f, 1e-5f);
   // Compared exactly: the constant is one float step above the float nearest to 0.64, so writing
   // 0.64f in its place would fail.
   EXPECT_EQ(WideKernelScale, 0.64000005f);
}

TEST(FilterKernels, samplerTableCoversEveryFilterValue)
{
   EXPECT_TRUE(ColorFilterFunc(FILTER_POINT) == &Image::colorFPoint);
   EXPECT_TRUE(ColorFilterFunc(FILTER_LINEAR) == &Image::colorFLinear);
   EXPECT_TRUE(ColorFilterFunc(FILTER_CUBIC_WIDE_SHARP) == &Image::colorFCubicWideSharp);
   EXPECT_TRUE(PixelFilterFunc(FILTER_LINEAR) == &Image::pixelFBilinear);
   EXPECT_TRUE(Pixel3DFilterFunc(FILTER_CUBIC_SOFT) == &Image::pixel3DFCubicSoft);
   EXPECT_TRUE(Color3DFilterFunc(FILTER_CUBIC_MITCHELL) == &Image::color3DFMitchell);
   // The adaptive filters and numbers outside the enum must all land on the wide cubic and its
   // alpha limit, so that no filter value indexes past a table.
   for(const Int f : {Int(FILTER_CUBIC_WIDE), Int(FILTER_ADAPTIVE_A), Int(FILTER_ADAPTIVE_B), Int(FILTER_ADAPTIVE_C), 12, 255}) {
      EXPECT_TRUE(ColorFilterFunc(FILTER_TYPE(f)) == &Image::colorFCubicWide) << f;
      EXPECT_TRUE(Pixel3DFilterFunc(FILTER_TYPE(f)) == &Image::pixel3DFCubicWide) << f;
      EXPECT_FLOAT_EQ(FilterAlphaLimit(FILTER_TYPE(f)), 1.0f / 6) << f;
   }
   EXPECT_FLOAT_EQ(FilterAlphaLimit(FILTER_CUBIC_MITCHELL), 1.0f / 8);
   EXPECT_FLOAT_EQ(FilterAlphaLimit(FILTER_CUBIC_CATMULL_ROM), 1.0f / 4);
}

// Every gather reads exactly what the per-pixel decoders give, on random content of every format
// with a direct read, and of a few without.
TEST(FilterGathers, directReadsEqualThePerPixelDecoders)
{
   const IMAGE_TYPE types[] = {
      IMAGE_R8G8B8A8, IMAGE_R8G8B8A8_SRGB, IMAGE_R8G8B8, IMAGE_R8G8B8_SRGB, IMAGE_R8, IMAGE_A8, IMAGE_L8, IMAGE_L8_SRGB,
      IMAGE_I8, IMAGE_I16, IMAGE_I32, IMAGE_F32, IMAGE_B8G8R8A8, IMAGE_B8G8R8A8_SRGB, IMAGE_F32_3, IMAGE_F32_3_SRGB,
      IMAGE_F32_4, IMAGE_F32_4_SRGB, IMAGE_L8A8, IMAGE_L8A8_SRGB, IMAGE_B5G6R5, IMAGE_F16_4, IMAGE_BC1, IMAGE_BC5_SIGN,
   };
   std::mt19937 random(105);
   // Taps come unsorted, with column 3 twice and the slices in reverse, so a gather may not assume
   // that its indices rise or are unique, as they are not after clamping or wrapping.
   const Int xs[5] = {0, 6, 3, 3, 1}, ys[3] = {4, 0, 2}, zs[2] = {1, 0};
   for(const IMAGE_TYPE type : types) {
      Image image;
      MakeLocked(image, 8, 8, type, 2);
      const Bool floats = type == IMAGE_F32 || type == IMAGE_F32_3 || type == IMAGE_F32_3_SRGB || type == IMAGE_F32_4 || type == IMAGE_F32_4_SRGB;
      // Fills both slices through the raw memory. The 32-bit float formats get finite values
      // between -2 and 2, written four bytes at a time; the others take random bytes, which for BC
      // formats are random blocks.
      for(UInt i = 0; i < image.pitch2 * 2; i += floats ? 4 : 1) {
         if(!floats) { image.lockData[i] = Byte(random()); continue; }
         const Flt f = std::uniform_real_distribution<Flt>(-2, 2)(random);
         std::memcpy(image.lockData + i, &f, 4);
      }
      Flt  f2[15], f3[30], fl[15];
      Vec4 c2[15], c3[30];
      image.gatherF(f2, xs, 5, ys, 3);
      image.gatherFLinear(fl, xs, 5, ys, 3);
      image.gatherColorF(c2, xs, 5, ys, 3);
      image.gather3DF(f3, xs, 5, ys, 3, zs, 2);
      image.gather3DColorF(c3, xs, 5, ys, 3, zs, 2);
      for(Int k = 0; k < 2; k++)
         for(Int j = 0; j < 3; j++)
            for(Int i = 0; i < 5; i++) {
               // Results are packed with x fastest, then y, then z: the last 3D entry is (1 * 3 +
               // 2) * 5 + 4 = 29 of 30. The 2D gathers read slice 0.
               const Int x = xs[i], y = ys[j], z = zs[k], at2 = j * 5 + i, at3 = (k * 3 + j) * 5 + i;
               Vec4 v2, v3;
               GetPixelVec4(v2, PixelData(image, x, y, 0), image, true, x, y, 0);
               GetPixelVec4(v3, PixelData(image, x, y, z), image, false, x, y, z);
               const Flt want2 = GetPixelF(PixelData(image, x, y, 0), image, true, x, y, 0);
               const Flt want3 = GetPixelF(PixelData(image, x, y, z), image, false, x, y, z);
               const Flt wantL = GetPixelFLinear(PixelData(image, x, y, 0), image, true, x, y);
               // The bits are compared, not the values, so a -0 in place of 0 is caught and a NaN
               // still matches itself.
               ASSERT_EQ(std::memcmp(&f2[at2], &want2, 4), 0) << ImageTypeName(type) << " gatherF at " << x << ", " << y;
               ASSERT_EQ(std::memcmp(&fl[at2], &wantL, 4), 0) << ImageTypeName(type) << " gatherFLinear at " << x << ", " << y;
               ASSERT_EQ(std::memcmp(&f3[at3], &want3, 4), 0) << ImageTypeName(type) << " gather3DF at " << x << ", " << y << ", " << z;
               ASSERT_EQ(std::memcmp(&c2[at2], &v2, 16), 0) << ImageTypeName(type) << " gatherColorF at " << x << ", " << y;
               ASSERT_EQ(std::memcmp(&c3[at3], &v3, 16), 0) << ImageTypeName(type) << " gather3DColorF at " << x << ", " << y << ", " << z;
            }
   }
}

// Whatever the kernel, a normalized filter must return a constant image unchanged, so an error in
// the weight total or in the edge mapping shows at once.
TEST(FilterSamplers, constantImagesAreReproducedEverywhere)
{
   const Flt grey = 0.375f;
   const Vec4 color(0.2f, 0.4f, 0.6f, 0.8f);
   Image values, colors, volume, colorVolume;
   FillF32(values, 6, 5, 1, [](Int, Int, Int) { return 0.375f; });
   FillF32(volume, 5, 4, 3, [](Int, Int, Int) { return 0.375f; });
   FillColors(colors, 6, 5, 1, [](Int, Int, Int) { return Vec4(0.2f, 0.4f, 0.6f, 0.8f); });
   FillColors(colorVolume, 5, 4, 3, [](Int, Int, Int) { return Vec4(0.2f, 0.4f, 0.6f, 0.8f); });
   // Includes positions before and past the images, exact pixel centres, and halfway points.
   const Flt positions[] = {-3.7f, -0.5f, 0, 0.25f, 1.5f, 2.9f, 4.49f, 7.2f};
   for(const FILTER_TYPE filter : Filters)
      for(const Bool clamp : {true, false})
         for(const Flt x : positions)
            for(const Flt y : positions) {
               // z is derived from x and y to reach many depths without a fourth loop; it runs
               // from about -9 to 7 on a volume of three slices.
               const Flt z = x * 0.5f - y;
               ASSERT_NEAR((values.*PixelFilterFunc(filter))(x, y, clamp), grey, 1e-5f) << Int(filter) << ' ' << x << ' ' << y;
               ASSERT_NEAR((volume.*Pixel3DFilterFunc(filter))(x, y, z, clamp), grey, 1e-4f) << Int(filter) << ' ' << x << ' ' << y << ' ' << z;
               for(const Bool alphaWeight : {false, true}) {
                  const Vec4 c2 = (colors.*ColorFilterFunc(filter))(x, y, clamp, alphaWeight);
                  ASSERT_TRUE(Near(c2, color, 1e-5f)) << Int(filter) << ' ' << x << ' ' << y << ' ' << c2;
                  // Alpha weighting needs a positive weight sum, which the 3D Catmull-Rom kernels lack at voxel centres.
                  if(alphaWeight && (filter == FILTER_CUBIC_CATMULL_ROM || filter == FILTER_CUBIC_WIDE_SHARP)) continue;
                  const Vec4 c3 = (colorVolume.*Color3DFilterFunc(filter))(x, y, z, clamp, alphaWeight);
                  ASSERT_TRUE(Near(c3, color, 1e-4f)) << Int(filter) << ' ' << x << ' ' << y << ' ' << z << ' ' << c3;
               }
            }
}

TEST(FilterSamplers, radialFiltersMatchTheirDefinition)
{
   Image image;
   // An irregular pattern between 0 and 1, so that swapped axes or a tap taken from the wrong
   // pixel change the result.
   FillF32(image, 7, 5, 1, [](Int x, Int y, Int) { return Flt((x * 37 + y * 91) % 17) / 16; });
   std::mt19937 random(5);
   // The range reaches about four pixels beyond the 7 x 5 image on the low side and further on the
   // high side, so clamping and wrapping are used often. Odd rounds clamp, even ones wrap.
   std::uniform_real_distribution<Flt> position(-4, 11);
   for(const FILTER_TYPE filter : {FILTER_CUBIC_MITCHELL, FILTER_CUBIC_BSPLINE, FILTER_CUBIC_SOFT, FILTER_CUBIC_CATMULL_ROM, FILTER_CUBIC_WIDE, FILTER_CUBIC_WIDE_SHARP})
      for(Int n = 0; n < 200; n++) {
         const Flt x = position(random), y = position(random);
         const Bool clamp = n & 1;
         ASSERT_NEAR((image.*PixelFilterFunc(filter))(x, y, clamp), ReferenceRadial(image, filter, x, y, clamp), 2e-5)
            << Int(filter) << " at " << x << ", " << y << (clamp ? " clamped" : " wrapped");
      }
}

TEST(FilterSamplers, radialKernelsDoNotReproducePixelCentres)
{
   Image impulse;
   FillF32(impulse, 8, 8, 1, [](Int x, Int y, Int) { return x == 3 && y == 5 ? 1.0f : 0.0f; });
   // At the centre the own weight is 1, the direct neighbours weigh 0 and the four diagonal ones
   // -0.07107 each. The total is about 0.716, and dividing by it lifts the pixel to 1.397.
   EXPECT_NEAR(impulse.pixelFCatmullRom(3, 5, true), 1 / (1 + 4 * CubicCatmullRom(2)), 1e-6f);
   EXPECT_NEAR(impulse.pixelFCatmullRom(3, 5, true), 1.397f, 1e-3f);

   // A tap 1.5 pixels away on both axes (s = 4.5) is outside the 4-tap radius, inside the wide one.
   Image corner;
   // Only pixel (5, 5) is set, so the result is exactly 0 unless that one tap is used.
   FillF32(corner, 8, 8, 1, [](Int x, Int y, Int) { return x == 5 && y == 5 ? 1.0f : 0.0f; });
   for(const FILTER_TYPE filter : {FILTER_CUBIC_MITCHELL, FILTER_CUBIC_BSPLINE, FILTER_CUBIC_SOFT, FILTER_CUBIC_CATMULL_ROM})
      EXPECT_EQ((corner.*PixelFilterFunc(filter))(3.5f, 3.5f, true), 0) << Int(filter);
   EXPECT_NE(corner.pixelFCubicWide(3.5f, 3.5f, true), 0);
   EXPECT_LT(corner.pixelFCubicWideSharp(3.5f, 3.5f, true), 0) << "the stretched Catmull-Rom lobe is negative there";
}

TEST(FilterSamplers, pointRoundsHalfAwayFromZeroAndMapsTheEdge)
{
   Image row, colors, volume;
   FillF32(row, 8, 1, 1, [](Int x, Int, Int) { return Flt(x); });
   FillF32(volume, 8, 1, 2, [](Int x, Int, Int z) { return Flt(x + 10 * z); });
   FillColors(colors, 8, 1, 1, [](Int x, Int, Int) { return Vec4(Flt(x), 0, 0, 0); }); // transparent
   // The rounded index is mapped afterwards: -0.5 becomes -1, which clamps to 0 and wraps to 7;
   // 9.6 becomes 10, which clamps to 7 and wraps to 2.
   const struct { Flt x; Flt clamped, wrapped; } cases[] = {{2.5f, 3, 3}, {0.49f, 0, 0}, {-0.4f, 0, 0}, {-0.5f, 0, 7}, {9.6f, 7, 2}};
   for(const auto &c : cases) {
      EXPECT_EQ(row.pixelFPoint(c.x, 0, true), c.clamped) << c.x;
      EXPECT_EQ(row.pixelFPoint(c.x, 0, false), c.wrapped) << c.x;
      // z = 1.5 rounds to 2 and clamps to slice 1, which accounts for the added 10.
      EXPECT_EQ(volume.pixel3DFPoint(c.x, 0, 1.5f, true), c.clamped + 10) << c.x;
      EXPECT_TRUE(Near(colors.colorFPoint(c.x, 0, false, true), Vec4(c.wrapped, 0, 0, 0), 0)) << "alpha weighting plays no part";
   }
}

TEST(FilterSamplers, linearVolumeMixesTheTwoTapsOfEachAxis)
{
   Image volume;
   FillF32(volume, 8, 2, 2, [](Int x, Int, Int) { return Flt(x + 1); });
   // The taps are columns -1 and 0 with weights 0.25 and 0.75. Wrapped, -1 reads column 7, which
   // holds 8, giving 2.75; clamped, both taps read the 1 in column 0.
   EXPECT_NEAR(volume.pixel3DFLinear(-0.25f, 0, 0, false), 0.25f * 8 + 0.75f * 1, 1e-6f);
   EXPECT_NEAR(volume.pixel3DFLinear(-0.25f, 0, 0, true), 1, 1e-6f);
   // Between column 7 and the wrapped column 0: (8 + 1) / 2 = 4.5. The other axes hold equal
   // values, so mixing them changes nothing.
   EXPECT_NEAR(volume.pixel3DFLinear(7.5f, 0.5f, 0.5f, false), 4.5f, 1e-6f);
   EXPECT_NEAR(volume.pixel3DFLinear(2, 0, 0, true), 3, 0) << "a voxel centre reads the voxel";

   // With a clamped 4-tap filter at x = 0 the taps -1 and 0 both read column 0; wrapped, -1 reads column 7.
   Image row;
   FillF32(row, 8, 1, 1, [](Int x, Int, Int) { return x == 7 ? 1.0f : 0.0f; });
   EXPECT_EQ(row.pixelFBSpline(0, 0, true), 0);
   EXPECT_GT(row.pixelFBSpline(0, 0, false), 0);
}

TEST(FilterAlpha, finishingDriftsToThePlainColourBelowTheLimit)
{
   // Catmull-Rom (limit 1/4), filtered alpha 1/8: a quarter of the weighted colour, three quarters of the plain one.
   Vec4 acc(0.2f, 0.1f, 0.05f, 0.25f);
   // The weight sum is 2, so the alpha is 0.25 / 2 = 1/8, half the limit, and the mix is 1/4, the
   // square of that half. The weighted colour is 0.2 / 0.25 = 0.8 and the plain one 1 / 2 = 0.5.
   FinishAlphaWeighted(acc, Vec(1, 2, 3), 2, true, 0.25f);
   EXPECT_TRUE(Near(acc, Vec4(0.25f * 0.8f + 0.75f * 0.5f, 0.25f * 0.4f + 0.75f * 1, 0.25f * 0.2f + 0.75f * 1.5f, 0.125f), 1e-6f)) << acc;

   Vec4 opaque(0.2f, 0.1f, 0.05f, 1);
   // An alpha of 1 / 2 is above the limit, so the plain colour must have no influence; the 9s
   // would show if it did.
   FinishAlphaWeighted(opaque, Vec(9, 9, 9), 2, true, 0.25f);
   EXPECT_TRUE(Near(opaque, Vec4(0.2f, 0.1f, 0.05f, 0.5f), 1e-6f)) << opaque;

   Vec4 transparent(0, 0, 0, 0);
   // With no alpha at all there is nothing to divide the weighted colour by, so the result is
   // purely the plain one over the weight sum.
   FinishAlphaWeighted(transparent, Vec(1, 2, 3), 2, true, 0.25f);
   EXPECT_TRUE(Near(transparent, Vec4(0.5f, 1, 1.5f, 0), 1e-6f)) << transparent;

   Vec4 unweighted(1, 2, 3, 4);
   // Without alpha weighting all four channels are just divided by the weight sum, and the plain
   // colour is ignored.
   FinishAlphaWeighted(unweighted, Vec(9, 9, 9), 2, false, 0.25f);
   EXPECT_TRUE(Near(unweighted, Vec4(0.5f, 1, 1.5f, 2), 1e-6f)) << unweighted;

   // This variant takes no weight sum: the alpha stays 1/32, the weighted colour is 0.01 * 32 =
   // 0.32, and the plain colour is used as it is.
   Vec4 normalized(0.01f, 0.02f, 0.03f, 1.0f / 32);      // limit 1/16: t = 1/4
   FinishAlphaWeightedNormalized(normalized, Vec(1, 1, 1), true, 1.0f / 16);
   EXPECT_TRUE(Near(normalized, Vec4(0.25f * 0.32f + 0.75f, 0.25f * 0.64f + 0.75f, 0.25f * 0.96f + 0.75f, 1.0f / 32), 1e-6f)) << normalized;
}

TEST(FilterAlpha, fullyTransparentTapsGiveThePlainAverage)
{
   Image colors;
   FillColors(colors, 6, 6, 1, [](Int x, Int y, Int) { return Vec4(x / 5.0f, y / 5.0f, 0.5f, 0); });
   for(const FILTER_TYPE filter : Filters) {
      // Point sampling returns one pixel as stored and has no weighted path to compare.
      if(filter == FILTER_POINT) continue;
      const Vec4 plain = (colors.*ColorFilterFunc(filter))(2.3f, 1.6f, true, false);
      const Vec4 weighted = (colors.*ColorFilterFunc(filter))(2.3f, 1.6f, true, true);
      EXPECT_TRUE(Near(weighted, Vec4(plain.x, plain.y, plain.z, 0), 1e-6f)) << Int(filter) << ' ' << weighted;
   }
}

// At this position the 3D Catmull-Rom weights cancel exactly in float arithmetic: the nearest voxel answers.
TEST(FilterSamplers, zeroWeightSumGivesTheNearestTap)
{
   Image volume, colors;
   // Only the nearest voxel differs from the rest, so the exact answer 5 proves that this voxel
   // was returned and not some mixture.
   FillF32(volume, 4, 4, 4, [](Int x, Int y, Int z) { return x + y + z == 0 ? 5.0f : 1.0f; });
   FillColors(colors, 4, 4, 4, [](Int x, Int y, Int z) { return x + y + z == 0 ? Vec4(1, 2, 3, 4) : Vec4(0, 0, 0, 1); });
   // The exact cancellation belongs to this one float and to the order in which the weights are
   // computed and added. Rearranging that arithmetic can move it, and a new position has to be
   // found then.
   const Flt x = 0.333018839f;
   EXPECT_EQ(volume.pixel3DFCatmullRom(x, 0, 0, true), 5);
   EXPECT_TRUE(Near(colors.color3DFCatmullRom(x, 0, 0, true, true), Vec4(1, 2, 3, 4), 0));
   Flt next = x;
   NextFloatUp(next);
   // Here the result is about 1 + 4w / W, with w the nearest voxel's weight and W the tiny total,
   // so it grows very large.
   EXPECT_GT(std::fabs(volume.pixel3DFCatmullRom(next, 0, 0, true)), 1e4f) << "beside it the sum is tiny, not zero";
}

// Positions that are not finite or lie far outside the 32-bit range still read only inside the image.
TEST(FilterSamplers, farAndNonFinitePositionsStayInsideTheImage)
{
   Image values, colors;
   FillF32(values, 3, 2, 2, [](Int x, Int y, Int z) { return Flt(x + y + z); });
   FillColors(colors, 3, 2, 2, [](Int x, Int, Int) { return Vec4(Flt(x), 1, 1, 1); });
   // 2147483520 is the largest float below 2^31 and -2147483648 is the lowest 32-bit integer, so
   // adding a tap offset next to them could overflow.
   const Flt positions[] = {std::numeric_limits<Flt>::quiet_NaN(), std::numeric_limits<Flt>::infinity(), -std::numeric_limits<Flt>::infinity(),
                            1e30f, -1e30f, -2147483648.0f, 2147483520.0f, 0.5f};
   // The results are dropped, as no meaningful value exists for most of these positions; the loop
   // only makes the calls run with them on every axis.
   for(const FILTER_TYPE filter : Filters)
      for(const Bool clamp : {true, false})
         for(const Flt x : positions)
            for(const Flt y : positions) {
               (values.*PixelFilterFunc(filter))(x, y, clamp);
               (values.*Pixel3DFilterFunc(filter))(x, y, x, clamp);
               (colors.*ColorFilterFunc(filter))(y, x, clamp, true);
               (colors.*Color3DFilterFunc(filter))(y, 0.5f, x, clamp, true);
            }
   // The huge position therefore clamps to the first column, which holds 0, and not to the last,
   // which holds 2.
   EXPECT_EQ(values.pixelFPoint(1e30f, 0, true), values.pixelF(0, 0)) << "beyond the 32-bit range counts as -2147483648";
}

TEST(FilterSamplers, emptyImagesGiveZero)
{
   // The first image is never created at all, while the second has pixels but is shown to the
   // samplers with a depth of 0. Both must give 0 instead of wrapping by a size of zero.
   Image empty, flat;
   FillF32(flat, 2, 2, 1, [](Int, Int, Int) { return 1.0f; });
   flat.lockD = 0;                          // a volume sampler's view of a level without slices
   for(const FILTER_TYPE filter : Filters) {
      EXPECT_EQ((empty.*PixelFilterFunc(filter))(0.5f, 0.5f, true), 0);
      EXPECT_TRUE(Near((empty.*ColorFilterFunc(filter))(0.5f, 0.5f, false, true), Vec4(0, 0, 0, 0), 0));
      EXPECT_EQ((flat.*Pixel3DFilterFunc(filter))(0.5f, 0.5f, 0, true), 0);
      EXPECT_TRUE(Near((flat.*Color3DFilterFunc(filter))(0.5f, 0.5f, 0, false, false), Vec4(0, 0, 0, 0), 0));
   }
   EXPECT_EQ(empty.pixelFLinearBilinear(0, 0), 0);
   // Puts the real depth back before the image goes out of scope.
   flat.lockD = 1;
}
