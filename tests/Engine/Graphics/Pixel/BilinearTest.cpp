/*
 * Checks bilinear sampling against values worked out by hand, through the single-channel,
 * linear-light and four-channel samplers. Each test fills a tiny image and reads it at fractional
 * coordinates, where the fraction is the weight of the next pixel. Flags choose clamping over
 * wrapping and, for colours, weighting by alpha.
 */
#include <gtest/gtest.h>

#include "Graphics/Pixel/PixelAccess.h"
#include "Engine/Graphics/Pixel/PixelImage.h"

using namespace TG;

TEST(Bilinear, emptyImagesGiveZero)
{
   const Image empty;
   EXPECT_EQ(empty.pixelFBilinear(0.5f, 0.5f, true), 0);
   EXPECT_EQ(empty.pixelFLinearBilinear(3, 1), 0);
   EXPECT_TRUE(Near(empty.colorFLinear(0.5f, 0.5f, false, true), Vec4(0, 0, 0, 0), 0));
}

TEST(Bilinear, edgesClampOrWrap)
{
   Image row;
   MakeLocked(row, 8, 1, IMAGE_F32);
   for(Int x = 0; x < 8; x++) SetPixelF(PixelData(row, x, 0, 0), IMAGE_F32, Flt(x + 1));
   // Pixel x holds x + 1. At -0.25 the taps are pixels -1 and 0 with weights 0.25 and 0.75:
   // wrapping reads 8 for pixel -1 and gives 2.75, clamping reads 1 twice.
   const struct { Flt x; Flt clamped, wrapped; } cases[] = {
      {7.5f, 8, 0.5f * 8 + 0.5f * 1}, {-0.25f, 1, 0.25f * 8 + 0.75f * 1}, {3, 4, 4}, {2.75f, 3.75f, 3.75f},
   };
   for(const auto &c : cases) {
      EXPECT_NEAR(row.pixelFBilinear(c.x, 0, true), c.clamped, 1e-6f) << c.x;
      EXPECT_NEAR(row.pixelFBilinear(c.x, 0, false), c.wrapped, 1e-6f) << c.x;
      // With a single row both vertical taps are equal, so y = 0.7 must not change the result.
      EXPECT_NEAR(row.colorFLinear(c.x, 0.7f, false, false).x, c.wrapped, 1e-6f) << c.x;
      EXPECT_NEAR(row.pixelFLinearBilinear(c.x, -3), c.clamped, 1e-6f) << c.x << " always clamps";
   }
}

// Linear light is interpolated from the decoded taps, not decoded from the interpolated bytes.
TEST(Bilinear, linearLightMemberInterpolatesDecodedValues)
{
   Image srgb;
   MakeLocked(srgb, 2, 1, IMAGE_L8_SRGB);
   srgb.lockData[0] = 128;
   srgb.lockData[1] = 0;
   // Byte 128 decodes to about 0.2159, half of which is 0.1079; half of the undecoded 128 / 255 is
   // 0.2510.
   EXPECT_NEAR(srgb.pixelFLinearBilinear(0.5f, 0), 0.1079f, 1e-4f);
   EXPECT_NEAR(srgb.pixelFBilinear(0.5f, 0, true), 0.2510f, 1e-4f);
   EXPECT_NEAR(srgb.pixelFLinearBilinear(0.5f, 0), SRGBToLinearTable[128] / 2, 1e-7f);
}

TEST(Bilinear, alphaWeighting)
{
   Image image;
   MakeLocked(image, 2, 2, IMAGE_R8G8B8A8);
   const Color taps[4] = {{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 255, 0}, {255, 255, 255, 0}};
   for(Int i = 0; i < 4; i++) image.setColor(i & 1, i >> 1, taps[i]);
   // All four alphas are 0, so alpha weights would sum to zero and leave nothing to divide by.
   const Vec4 plain = image.colorFLinear(0.25f, 0.5f, true, false);
   EXPECT_TRUE(Near(image.colorFLinear(0.25f, 0.5f, true, true), Vec4(plain.x, plain.y, plain.z, 0), 1e-6f)) << "transparent: plain colour, alpha 0";

   for(Int i = 0; i < 4; i++) image.setColor(i & 1, i >> 1, {taps[i].r, taps[i].g, taps[i].b, 128});
   EXPECT_TRUE(Near(image.colorFLinear(0.25f, 0.5f, true, true), image.colorFLinear(0.25f, 0.5f, true, false), 1e-6f)) << "equal alpha: no change";

   // One opaque tap among transparent ones: its colour, at the alpha it carries.
   image.setColor(0, 0, {255, 0, 0, 255});
   for(Int i = 1; i < 4; i++) image.setColor(i & 1, i >> 1, {0, 255, 0, 0});
   EXPECT_TRUE(Near(image.colorFLinear(0.5f, 0, true, true), Vec4(1, 0, 0, 0.5f), 1e-6f));
}
