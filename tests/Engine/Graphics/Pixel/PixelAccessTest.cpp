/*
 * Checks how single pixels are stored and read back, for plain, packed, float, signed and
 * block-compressed types. Most tests lock a small image, put known bytes in its memory, call a
 * reader or writer, and compare with values worked out by hand, with the sRGB rule computed in
 * double, or with the block decoders. Round trips clear the memory between reading and writing, so
 * that a writer that does nothing is noticed. An image has a stored type, hwType, and a declared
 * one, type, and several tests set them apart on purpose.
 */
#include <gtest/gtest.h>

#include "Graphics/Pixel/BC.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Misc/Scalar.h"
#include "Engine/Graphics/Pixel/ColorCompare.h"
#include "Engine/Graphics/Pixel/PixelImage.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace TG;

namespace {

// Converting NaN to an integer is undefined in C++, so the codings must replace it first. The
// tests expect the lowest value of each range: 0 for the unsigned ones and -127 for the signed
// one.
const Flt NaN = std::numeric_limits<Flt>::quiet_NaN();

// Splits a word into bytes, lowest first, as packed pixels lie in memory. count may be at most 4,
// since a shift by 32 bits or more is undefined.
std::vector<Byte> Bytes(const UInt word, const Int count)
{
   std::vector<Byte> b;
   for(Int i = 0; i < count; i++) b.push_back(Byte(word >> (8 * i)));
   return b;
}

// Copies the bits of the floats unchanged, so that expected pixels can be compared byte by byte.
std::vector<Byte> Floats(const std::vector<Flt> &v)
{
   std::vector<Byte> b(v.size() * 4);
   std::memcpy(b.data(), v.data(), b.size());
   return b;
}

// Like Floats, but each value is first rounded to a 16-bit half and then stored low byte first.
std::vector<Byte> Halves(const std::vector<Flt> &v)
{
   std::vector<Byte> b;
   for(const Flt f : v) {
      UShort h;
      FloatToHalf(h, f);
      b.push_back(Byte(h));
      b.push_back(Byte(h >> 8));
   }
   return b;
}

// The sRGB curves in double, used as the reference for the float code and the tables: a straight
// line near 0 and a power above it.
Dbl EncodeRule(const Dbl x) { return x > 0.0031308 ? 1.055 * std::pow(x, 1 / 2.4) - 0.055 : 12.92 * x; }
Dbl DecodeRule(const Dbl x) { return x > 0.04045 ? std::pow((x + 0.055) / 1.055, 2.4) : x / 12.92; }
// Rounds to the nearest byte by adding 0.5 before floor, with clamping at both ends.
Byte RuleByte(const Dbl unit) { return Byte(std::fmin(255, std::fmax(0, std::floor(unit * 255 + 0.5)))); }

} // namespace

TEST(PixelCodings, scalarCodingsAtTheirBoundaries)
{
   // 0.998 * 255 = 254.49 rounds down and 0.999 * 255 = 254.75 rounds up, which shows rounding
   // rather than truncation.
   EXPECT_EQ(FltToByte(0.998f), 254);
   EXPECT_EQ(FltToByte(0.999f), 255);
   // 4294967295 has no exact float; the nearest is 2^32, which does not fit a UInt. Scaling 1 in
   // float would therefore overflow.
   EXPECT_EQ(FltToU32(1.0f), 4294967295u);
   EXPECT_EQ(FltToU32(0.5f), 2147483648u);
   EXPECT_EQ(FltToU32(NaN), 0u);
   EXPECT_EQ(FltToU32(-1), 0u);
   EXPECT_EQ(FltToU24(1.0f), 16777215u) << "no carry out of the 24 bits";
   EXPECT_EQ(FltToU24(0.5f), 8388608u);
   EXPECT_EQ(FltToU10(0.5f), 512);
   EXPECT_EQ(FltToU10(2.0f), 1023);
   EXPECT_EQ(FltToU10(NaN), 0);
   // Rounding is symmetric: 0.5 * 127 = 63.5 becomes 64 and -0.5 becomes -64. The range stops at
   // -127, so -2 does not give -128.
   const struct { Flt in; Int out; } signedCases[] = {{1, 127}, {-1, -127}, {-2, -127}, {5, 127}, {0.5f, 64}, {-0.5f, -64}, {0, 0}, {NaN, -127}};
   for(const auto &c : signedCases) EXPECT_EQ(SFltToSByte(c.in), c.out) << c.in;
}

TEST(PixelCodings, writersEncodeEachTypeAtItsBoundaries)
{
   // Chooses which of the four writers a row calls. The two F writers take just in.x, the others
   // the whole vector.
   enum WRITER { F, F_LINEAR, VEC4, VEC4_SRGB };
   // hwType decides the bytes and type what may be kept of the colour. Declared L8, the value
   // (0.2, 0.5, 0.9) becomes grey from its largest channel, 0.9 * 255 or about 230. In the last
   // row -0.5 is decoded by magnitude to about 0.214, and 0.214 * 127 gives 27 with the sign put
   // back.
   const struct Case {
      WRITER writer; IMAGE_TYPE hwType, type; Vec4 in; std::vector<Byte> stored; const char *what;
   } cases[] = {
      {F, IMAGE_R10G10B10A2, IMAGE_R10G10B10A2, {0.5f, 0, 0, 0}, Bytes(512 | 512 << 10 | 512 << 20 | 3u << 30, 4), "grey keeps alpha 3"},
      {F, IMAGE_R8G8B8A8, IMAGE_R8G8B8A8, {0.5f, 0, 0, 0}, {128, 128, 128, 255}, "grey is opaque"},
      {F, IMAGE_R8G8B8A8_SIGN, IMAGE_R8G8B8A8_SIGN, {0.5f, 0, 0, 0}, {64, 64, 64, 127}, "signed grey is opaque"},
      {F, IMAGE_F32_4, IMAGE_F32_4, {0.25f, 0, 0, 0}, Floats({0.25f, 0.25f, 0.25f, 0.25f}), "floats take the value into alpha"},
      {F, IMAGE_F16_4, IMAGE_F16_4, {0.5f, 0, 0, 0}, Halves({0.5f, 0.5f, 0.5f, 0.5f}), "halves take it into alpha"},
      {F, IMAGE_L8A8, IMAGE_L8A8, {0.5f, 0, 0, 0}, {128, 255}, "luminance, opaque"},
      {F_LINEAR, IMAGE_L8A8_SRGB, IMAGE_L8A8_SRGB, {0.5f, 0, 0, 0}, {188, 255}, "sRGB luminance, opaque"},
      {F, IMAGE_B5G6R5, IMAGE_B5G6R5, {1, 0, 0, 0}, Bytes(0xFFFF, 2), "packed through bytes"},
      {VEC4, IMAGE_R10G10B10A2, IMAGE_R10G10B10A2, {0, 0, 0, 0.5f}, Bytes(2u << 30, 4), "2-bit alpha of 0.5"},
      {VEC4, IMAGE_R8G8B8A8, IMAGE_L8, {0.2f, 0.5f, 0.9f, 0.3f}, {230, 230, 230, 255}, "declared L8: grey and opaque"},
      {VEC4, IMAGE_R8G8B8A8, IMAGE_R8G8B8, {1, 0, 0, 0}, {255, 0, 0, 255}, "declared RGB: opaque"},
      {VEC4, IMAGE_R8G8B8A8, IMAGE_R8G8, {1, 1, 1, 0}, {255, 255, 0, 255}, "declared RG: no blue"},
      {VEC4, IMAGE_R8G8B8A8, IMAGE_A8, {1, 1, 1, 0.5f}, {0, 0, 0, 128}, "declared A8: alpha only"},
      {VEC4, IMAGE_R11G11B10F, IMAGE_R11G11B10F, {-1, 1, 1e6f, 1}, Bytes(0x3C0u << 11 | 0x3E0u << 22, 4), "negative 0, past the half range infinity"},
      {VEC4, IMAGE_B5G6R5, IMAGE_B5G6R5, {1, 0.5f, 0, 1}, Bytes(31u << 11 | 32u << 5, 2), "packed through bytes"},
      {VEC4, IMAGE_D32, IMAGE_D32, {1, 1, 1, 1}, Floats({0}), "depth is not written"},
      {VEC4_SRGB, IMAGE_R8_SIGN, IMAGE_R8_SIGN, {-0.5f, 0, 0, 0}, {Byte(-27)}, "signed through the mirrored curve"},
   };
   for(const Case &c : cases) {
      Image image;
      // The depth row expects zero bytes after its write, so it relies on this memory starting as
      // zeros.
      MakeLocked(image, 1, 1, c.hwType);
      image.type = c.type;
      Byte *p = image.lockData;
      switch(c.writer) {
         case F        : SetPixelF(p, c.hwType, c.in.x); break;
         case F_LINEAR : SetPixelFLinear(p, c.hwType, c.in.x); break;
         case VEC4     : SetPixelVec4(p, c.type, c.hwType, c.in); break;
         case VEC4_SRGB: SetPixelVec4SRGB(p, c.type, c.hwType, c.in); break;
      }
      // Compares as many bytes as the row lists, which makes the length of stored part of each
      // expectation.
      EXPECT_EQ(std::vector<Byte>(p, p + c.stored.size()), c.stored) << c.what;
   }
}

TEST(PixelCodings, readersDecodeEachTypeAtItsBoundaries)
{
   // Each row gives the stored bytes and what three readers make of them. 0x80 is -128 / 127, just
   // below -1, and is clamped. For a Color negative values become 0, and 64 / 127 * 255 = 128.5
   // becomes 129. In D24S8 the top byte is stencil and must not change the depth. The R9G9B9E5F
   // row expects zeros even though all its bits are set.
   const struct Case { IMAGE_TYPE type; std::vector<Byte> stored; Vec4 vec4; Flt f; Color color; } cases[] = {
      {IMAGE_R8_SIGN, {0x80}, {-1, 0, 0, 1}, -1, {0, 0, 0, 255}},
      {IMAGE_R8_SIGN, {0x81}, {-1, 0, 0, 1}, -1, {0, 0, 0, 255}},
      {IMAGE_R8G8B8A8_SIGN, {127, 64, 1, 0xFB}, {1, 64 / 127.0f, 1 / 127.0f, -5 / 127.0f}, 1, {255, 129, 2, 0}},
      {IMAGE_R10G10B10A2, Bytes(1023 | 2u << 30, 4), {1, 0, 0, 0.6666667f}, 1, {255, 0, 0, 170}},
      {IMAGE_A8, {51}, {0, 0, 0, 0.2f}, 0.2f, {0, 0, 0, 51}},
      {IMAGE_I16, Bytes(0xFF00, 2), {0xFF00 / 65535.0f, 0xFF00 / 65535.0f, 0xFF00 / 65535.0f, 1}, 0xFF00 / 65535.0f, {255, 255, 255, 255}},
      {IMAGE_B5G6R5, Bytes(31u << 11 | 21u << 5, 2), {1, 1 / 3.0f, 0, 1}, 1, {255, 85, 0, 255}},
      {IMAGE_B5G5R5A1, Bytes(0x8000 | 1, 2), {0, 0, 1 / 31.0f, 1}, 0, {0, 0, 8, 255}},
      {IMAGE_B4G4R4A4, Bytes(0xFA00, 2), {10 / 15.0f, 0, 0, 1}, 10 / 15.0f, {170, 0, 0, 255}},
      {IMAGE_D16, Bytes(0xFFFF, 2), {1, 0, 0, 1}, 1, {255, 0, 0, 255}},
      {IMAGE_D24S8, Bytes(0xAB000000 | 0x7FFFFF, 4), {0x7FFFFF / 16777215.0f, 0, 0, 1}, 0x7FFFFF / 16777215.0f, {127, 0, 0, 255}},
      {IMAGE_F32_2, Floats({2, -1}), {2, -1, 0, 1}, 2, {255, 0, 0, 255}},
      {IMAGE_R9G9B9E5F, Bytes(0xFFFFFFFF, 4), {0, 0, 0, 0}, 0, {0, 0, 0, 0}},
   };
   for(const Case &c : cases) {
      Image image;
      MakeLocked(image, 1, 1, c.type);
      std::memcpy(image.lockData, c.stored.data(), c.stored.size());
      Vec4 v;
      GetPixelVec4(v, image.lockData, image, true, 0, 0, 0);
      EXPECT_TRUE(Near(v, c.vec4, 1e-6f)) << ImageTypeName(c.type) << ' ' << v;
      EXPECT_FLOAT_EQ(image.pixelF(0, 0), c.f) << ImageTypeName(c.type);
      EXPECT_EQ(image.color(0, 0), c.color) << ImageTypeName(c.type);
   }
}

TEST(PixelAccess, positionsOutsideTheLockReadZeroAndWriteNothing)
{
   Image image;
   // The image has two slices, so that a wrong z could reach real memory, and every byte is 0x77,
   // so that a stray write anywhere is seen.
   MakeLocked(image, 2, 2, IMAGE_R8G8B8A8, 2);
   std::memset(image.lockData, 0x77, image.pitch2 * 2);
   const Color seven = {0x77, 0x77, 0x77, 0x77};
   EXPECT_EQ(image.color(-1, 0), (Color{0, 0, 0, 0}));
   // The size itself is already outside: valid positions in a 2 x 2 image are 0 and 1.
   EXPECT_EQ(image.color(0, 2), (Color{0, 0, 0, 0}));
   EXPECT_EQ(image.pixel(2, 0), 0u);
   EXPECT_EQ(image.pixelF(0, -1), 0);
   EXPECT_TRUE(Near(image.colorF3D(0, 0, 2), Vec4(0, 0, 0, 0), 0));
   image.setColor(-1, 0, {1, 2, 3, 4});
   image.setColor3D(0, 0, 2, {1, 2, 3, 4});
   image.setPixel(0, -1, 0);
   // Looks at the whole locked memory instead of the pixels near the edges, because an unchecked x
   // of -1 would hit a neighbouring row or slice.
   for(Int i = 0; i < Int(image.pitch2 * 2); i++) ASSERT_EQ(image.lockData[i], 0x77) << "byte " << i;
   EXPECT_EQ(image.color(1, 1), seven);

   image.setColor3D(1, 1, 1, {1, 2, 3, 4});
   EXPECT_TRUE(Near(image.colorF3D(1, 1, 1), Vec4(1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f), 1e-7f));
   // Raw access keeps the word as it is: the lowest byte 0x01 is red and the highest 0x04 is
   // alpha.
   image.setPixel(1, 0, 0x04030201);
   EXPECT_EQ(image.color(1, 0), (Color{1, 2, 3, 4}));
   EXPECT_EQ(image.pixel(1, 0), 0x04030201u);

   // A block type has no separate bytes for one pixel, so a raw write would damage the shared
   // block. Both directions must do nothing.
   Image block;
   MakeLocked(block, 4, 4, IMAGE_BC1);
   block.setPixel(0, 0, 0xFFFFFFFF);
   EXPECT_EQ(block.pixel(0, 0), 0u) << "raw access refuses block types";
   EXPECT_EQ(block.lockData[0], 0);
}

TEST(PixelAccess, declaredTypeReducesWrittenColors)
{
   Image image;
   MakeLocked(image, 1, 1, IMAGE_R8G8B8A8);
   // The stored type stays R8G8B8A8 while the declared one changes, so each channel can be read
   // back. Grey takes the largest channel, here the green 200, and alpha 40 is kept.
   image.type = IMAGE_L8A8;
   image.setColor(0, 0, {10, 200, 30, 40});
   EXPECT_EQ(image.color(0, 0), (Color{200, 200, 200, 40}));
   image.type = IMAGE_F16;                  // a single channel: green and blue cleared, opaque
   image.setColor(0, 0, {10, 200, 30, 40});
   EXPECT_EQ(image.color(0, 0), (Color{10, 0, 0, 255}));
}

// Every stored value of the byte and packed formats comes back unchanged through Color and Vec4.
TEST(PixelAccess, storedValuesRoundTripThroughColorAndVec4)
{
   const IMAGE_TYPE types[] = {
      IMAGE_R8G8B8A8, IMAGE_R8G8B8A8_SRGB, IMAGE_R8G8B8, IMAGE_R8G8B8_SRGB, IMAGE_R8G8, IMAGE_R8, IMAGE_A8, IMAGE_L8,
      IMAGE_L8_SRGB, IMAGE_L8A8, IMAGE_L8A8_SRGB, IMAGE_I8, IMAGE_B8G8R8A8, IMAGE_B8G8R8A8_SRGB, IMAGE_B8G8R8,
      IMAGE_B8G8R8_SRGB, IMAGE_B5G6R5, IMAGE_B5G5R5A1, IMAGE_B4G4R4A4, IMAGE_R8G8B8A8_SIGN, IMAGE_R8G8_SIGN, IMAGE_R8_SIGN,
   };
   for(const IMAGE_TYPE type : types) {
      Image image;
      MakeLocked(image, 1, 1, type);
      const Int bytes = image.bytePP;
      // highPrecision serves as the sign flag for the types listed above. It does not mean signed
      // in general, as ASTC_4x4 sets it too, so an unsigned high-precision type added to the list
      // would wrongly skip values.
      const Bool isSigned = ImageTypeInfos[type].highPrecision;
      // Two-byte formats take every word; wider ones every byte value in every channel, channels apart.
      const Int count = bytes <= 2 ? 1 << (8 * bytes) : 256;
      for(Int i = 0; i < count; i++) {
         Byte stored[4];
         // The factors 1, 3, 5 and 7 are odd, so over 256 steps each channel takes every byte
         // value once, in an order of its own. For i = 1 the bytes are 1, 40, 79 and 118, which
         // exposes swapped channels.
         for(Int k = 0; k < bytes; k++) stored[k] = bytes <= 2 ? Byte(i >> (8 * k)) : Byte(i * (2 * k + 1) + 37 * k);
         Byte *p = image.lockData;
         const auto same = [&] { return std::memcmp(p, stored, bytes) == 0; };
         Bool colorTrip = true, vec4Trip = true;
         for(Int k = 0; k < bytes; k++) {
            if(isSigned && SByte(stored[k]) < 0) colorTrip = false; // a Color holds no negative value
            if(isSigned && stored[k] == 0x80) vec4Trip = false;     // -128 reads as -1, written back as -127
         }
         if(colorTrip) {
            std::memcpy(p, stored, bytes);
            const Color c = image.color(0, 0);
            // Clears the pixel between reading and writing, so the bytes compared below must come
            // from setColor.
            std::memset(p, 0, bytes);
            image.setColor(0, 0, c);
            ASSERT_TRUE(same()) << ImageTypeName(type) << " as Color, value " << i;
         }
         if(vec4Trip) {
            std::memcpy(p, stored, bytes);
            Vec4 v;
            GetPixelVec4(v, p, image, true, 0, 0, 0);
            std::memset(p, 0, bytes);
            SetPixelVec4(p, type, type, v);
            ASSERT_TRUE(same()) << ImageTypeName(type) << " as Vec4, value " << i;
         }
      }
   }
}

TEST(PixelGamma, byteTablesEqualTheRuleInDouble)
{
   // The loops cover all entries: index i stands for i / 3138 in one table and i / 553 in the
   // other, so the first is 0 and the last exactly 1.
   for(Int i = 0; i < 3139; i++) ASSERT_EQ(LinearToSRGBByteTable[i], RuleByte(EncodeRule(i / 3138.0))) << i;
   for(Int i = 0; i < 554; i++) ASSERT_EQ(SRGBToLinearByteTable[i], RuleByte(DecodeRule(i / 553.0))) << i;
   // Inputs beyond 0 to 1 and NaN must be caught before they become a table index.
   EXPECT_EQ(LinearToSRGBByte(1.0f), 255);
   EXPECT_EQ(LinearToSRGBByte(-0.5f), 0);
   EXPECT_EQ(LinearToSRGBByte(NaN), 0);
   EXPECT_EQ(SRGBToLinearByte(2.0f), 255);
   EXPECT_EQ(SRGBToLinearByte(NaN), 0);
}

// Each gamma variant of the byte types at 0, 1, 128 and 255: linear readers decode sRGB types,
// sRGB readers encode linear ones, and the matching writers bring the byte back.
TEST(PixelGamma, variantsOfByteTypesFollowTheirCurves)
{
   const struct { IMAGE_TYPE type; Bool srgb; } types[] = {
      {IMAGE_R8G8B8A8, false}, {IMAGE_R8G8B8A8_SRGB, true}, {IMAGE_R8G8B8, false}, {IMAGE_R8G8B8_SRGB, true},
      {IMAGE_L8, false}, {IMAGE_L8_SRGB, true}, {IMAGE_L8A8, false}, {IMAGE_L8A8_SRGB, true}, {IMAGE_I8, false},
      {IMAGE_B8G8R8A8, false}, {IMAGE_B8G8R8A8_SRGB, true}, {IMAGE_B8G8R8, false}, {IMAGE_B8G8R8_SRGB, true}, {IMAGE_R8, false},
   };
   for(const auto &t : types)
      for(const Byte b : {0, 1, 128, 255}) {
         Image image;
         MakeLocked(image, 1, 1, t.type);
         Byte *p = image.lockData;
         // Fills each byte of the pixel with b, so the channel order does not matter and x can be
         // checked for BGR types too.
         std::memset(p, b, image.bytePP);
         const Flt unit = b / 255.0f;
         // The expected values come from the double rule: an sRGB type is decoded for linear
         // readers, and a linear type is encoded for sRGB readers. The other two combinations
         // return the stored value.
         const Flt linear = t.srgb ? Flt(DecodeRule(b / 255.0)) : unit;
         const Flt srgb   = t.srgb ? unit : Flt(EncodeRule(b / 255.0));
         Vec4 l, s;
         GetPixelVec4Linear(l, p, image, true, 0, 0, 0);
         GetPixelVec4SRGB  (s, p, image, true, 0, 0);
         EXPECT_NEAR(l.x, linear, 1e-6f) << ImageTypeName(t.type) << ' ' << Int(b);
         EXPECT_NEAR(s.x, srgb  , 1e-6f) << ImageTypeName(t.type) << ' ' << Int(b);
         EXPECT_NEAR(GetPixelFLinear(p, image, true, 0, 0), linear, 1e-6f);
         EXPECT_NEAR(GetPixelFSRGB  (p, image, true, 0, 0), srgb  , 1e-6f);
         EXPECT_NEAR(GetPixelFLinearType(p, t.type), linear, 1e-6f);
         // Alpha is expected as b / 255 for sRGB types too, since the curve applies to colour
         // alone.
         if(image.bytePP == 4) { EXPECT_NEAR(l.w, unit, 1e-6f) << "alpha stays linear"; }

         // The memory is cleared before each of the three writers, or a byte left by the one
         // before could hide a failure.
         std::memset(p, 0, image.bytePP);
         SetPixelVec4Linear(p, t.type, t.type, l);
         EXPECT_EQ(p[0], b) << ImageTypeName(t.type) << " written from linear light";
         std::memset(p, 0, image.bytePP);
         SetPixelVec4SRGB(p, t.type, t.type, s);
         EXPECT_EQ(p[0], b) << ImageTypeName(t.type) << " written from sRGB";
         std::memset(p, 0, image.bytePP);
         SetPixelFLinear(p, t.type, linear);
         EXPECT_EQ(p[0], b) << ImageTypeName(t.type) << " grey written from linear light";
      }
}

// Negative values pass through the curve by magnitude and get their sign back in the vector
// reader, whereas the float reader puts them on the straight part of the plain curve: -0.504 *
// 12.92 is about -6.5.
TEST(PixelGamma, signedValuesMirrorThroughTheSignedCurves)
{
   Image image;
   MakeLocked(image, 1, 1, IMAGE_R8G8B8A8_SIGN);
   const SByte stored[4] = {-64, 64, 0, -127};
   std::memcpy(image.lockData, stored, 4);
   const Flt v = 64 / 127.0f;
   Vec4 s, l;
   GetPixelVec4SRGB(s, image.lockData, image, true, 0, 0);
   GetPixelVec4Linear(l, image.lockData, image, true, 0, 0, 0);
   EXPECT_TRUE(Near(s, Vec4(-LinearToSRGB(v), LinearToSRGB(v), 0, -1), 1e-6f)) << s << " alpha stays as read";
   EXPECT_TRUE(Near(l, Vec4(-v, v, 0, -1), 1e-6f)) << "signed types are never decoded";
   EXPECT_FLOAT_EQ(GetPixelFSRGB(image.lockData, image, true, 0, 0), 12.92f * -v) << "the float reader uses the plain curve";
   EXPECT_FLOAT_EQ(SignSRGBToLinear(-0.5f), -SRGBToLinear(0.5f));
   EXPECT_FLOAT_EQ(SignLinearToSRGB(-0.5f), -LinearToSRGB(0.5f));

   std::memset(image.lockData, 0, 4);
   // Writes back the value s from the sRGB reader. All four bytes must return, so the writer has
   // to undo the mirrored curve on colour and leave alpha alone.
   SetPixelVec4SRGB(image.lockData, IMAGE_R8G8B8A8_SIGN, IMAGE_R8G8B8A8_SIGN, s);
   EXPECT_EQ(std::memcmp(image.lockData, stored, 4), 0) << "written back through the signed decode";
}

// The texel readers give exactly what the block decoders give, in every slice.
TEST(PixelBlocks, texelReadsEqualTheBlockDecoders)
{
   const IMAGE_TYPE types[] = {
      IMAGE_BC1, IMAGE_BC1_SRGB, IMAGE_BC2, IMAGE_BC3, IMAGE_BC4, IMAGE_BC4_SIGN, IMAGE_BC5, IMAGE_BC5_SIGN, IMAGE_BC6,
      IMAGE_BC7, IMAGE_BC7_SRGB, IMAGE_ETC1, IMAGE_ETC2_RGB, IMAGE_ETC2_RGBA1, IMAGE_ETC2_RGBA, IMAGE_ETC2_R,
      IMAGE_ETC2_R_SIGN, IMAGE_ETC2_RG, IMAGE_ETC2_RG_SIGN,
   };
   std::mt19937 random(35);
   for(const IMAGE_TYPE type : types) {
      Image image;
      // 8 x 8 pixels in two slices make 2 x 2 blocks a slice, so the row, column and slice steps
      // of the block address are all used.
      MakeLocked(image, 8, 8, type, 2);
      for(UInt i = 0; i < image.pitch2 * 2; i++) image.lockData[i] = Byte(random());
      const BlockDecoderPair *pair = BlockDecoders(type);
      ASSERT_TRUE(pair) << ImageTypeName(type);
      const Int blockBytes = ImageTypeInfos[type].blockBytes;
      for(Int z = 0; z < 2; z++)
         for(Int y = 0; y < 8; y++)
            for(Int x = 0; x < 8; x++) {
               // pitch counts the bytes of a row of blocks, not of pixels, hence y / 4. Pixel (5,
               // 6) lies in block (1, 1) and is texel 4 * 2 + 1 = 9 of it.
               const Byte *block = image.lockData + z * image.pitch2 + (y / 4) * image.pitch + (x / 4) * blockBytes;
               // Room for 16 texels of up to 8 bytes, aligned because some decoders write units
               // wider than a byte.
               alignas(8) Byte texels[16 * 8];
               pair->texels(block, texels);
               const Byte *t = texels + (4 * (y & 3) + (x & 3)) * BlockTexelSize(pair->kind);
               Vec4 want(0, 0, 0, 0);
               // Turns a decoded texel into the vector the reader should give. Signed bytes are
               // clamped at -1, since -128 / 127 lies below it, and channels a format lacks become
               // 0, with alpha 1.
               switch(pair->kind) {
                  case BLOCK_TEXEL_COLOR     : want = Vec4(t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, t[3] / 255.0f); break;
                  case BLOCK_TEXEL_SBYTE     : want = Vec4(std::fmax(-1, SByte(t[0]) / 127.0f), 0, 0, 1); break;
                  case BLOCK_TEXEL_SBYTE_PAIR: want = Vec4(std::fmax(-1, SByte(t[0]) / 127.0f), std::fmax(-1, SByte(t[1]) / 127.0f), 0, 1); break;
                  case BLOCK_TEXEL_HALF_RGB  : {
                     UShort h[3];
                     std::memcpy(h, t, 6);
                     want = Vec4(HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2]), 1);
                     break;
                  }
               }
               Vec4 got;
               GetPixelVec4(got, PixelData(image, x, y, z), image, false, x, y, z);
               // Demands equal bits, not just near values, so the reader must convert a texel with
               // the same arithmetic as above.
               ASSERT_EQ(std::memcmp(&got, &want, sizeof(Vec4)), 0) << ImageTypeName(type) << " at " << x << ", " << y << ", " << z << ": " << got << " for " << want;
               // DecodeBlockTexel takes no z, so it can just be compared in the first slice.
               if(pair->kind == BLOCK_TEXEL_COLOR && z == 0) {
                  Color c;
                  DecodeBlockTexel(c, image, x, y);
                  ASSERT_EQ(c, (Color{t[0], t[1], t[2], t[3]})) << ImageTypeName(type);
               }
            }
   }
}

TEST(PixelBlocks, paletteEdgeCases)
{
   Image bc1;
   MakeLocked(bc1, 4, 4, IMAGE_BC1);
   // Stored low byte first, the end colours are 0x1000 and 0x2000. With the first not above the
   // second, BC1 has three colours and index 3 means transparent black.
   const Byte threeColors[8] = {0x00, 0x10, 0x00, 0x20, 0xFF, 0, 0, 0}; // c0 < c1; texels 0 to 3 take index 3
   std::memcpy(bc1.lockData, threeColors, 8);
   EXPECT_EQ(bc1.color(3, 0), (Color{0, 0, 0, 0}));
   // Copies the second end colour over the first, so both are 0x2000 and the case of equality is
   // tested.
   std::memcpy(bc1.lockData, threeColors + 2, 2);                          // c0 == c1: still three colours
   EXPECT_EQ(bc1.color(0, 0), (Color{0, 0, 0, 0}));

   Image bc4;
   MakeLocked(bc4, 4, 4, IMAGE_BC4);
   // With 255 above 0, BC4 has eight values, and index 2 is (6 * 255 + 0) / 7 = 218.6, rounded to
   // 219. Texel 1 has index 0, the first end value 255.
   const Byte eightValues[8] = {255, 0, 2, 0, 0, 0, 0, 0};                 // texel 0 takes index 2
   std::memcpy(bc4.lockData, eightValues, 8);
   EXPECT_EQ(bc4.color(0, 0), (Color{219, 0, 0, 255}));
   EXPECT_EQ(bc4.color(1, 0), (Color{255, 0, 0, 255}));
   // Column 4 is one past the image and must give zeros, not a texel of a block beyond it.
   Color outside;
   DecodeBlockTexel(outside, bc4, 4, 0);
   EXPECT_EQ(outside, (Color{0, 0, 0, 0}));
}

// A BC6 texel reads as sRGB-encoded bytes; an R11G11B10F pixel of the same value as plain clamped ones.
TEST(PixelBlocks, bc6ColorIsSRGBEncodedWhereR11G11B10FIsPlain)
{
   Image bc6;
   MakeLocked(bc6, 4, 4, IMAGE_BC6);
   std::mt19937 random(6);
   HalfRGB texels[16];
   Flt red = 0;
   // Draws random blocks until the first red lies between 0.05 and 0.5, where the plain and the
   // encoded byte are far apart: 128 against 188 at 0.5. The negated condition also repeats on
   // NaN, and the fixed seed makes the search end at the same block in each run.
   do {
      for(Int i = 0; i < 16; i++) bc6.lockData[i] = Byte(random());
      DecompressBlockBC6(bc6.lockData, texels);
      red = HalfToFloat(texels[0].r);
   } while(!(red > 0.05f && red < 0.5f));
   const Color c = bc6.color(0, 0);
   EXPECT_EQ(c.r, LinearToSRGBByte(red));
   EXPECT_EQ(c.a, 255);

   Image packed;
   MakeLocked(packed, 1, 1, IMAGE_R11G11B10F);
   const UInt bits = EncodeR11G11B10F(red, red, red);
   std::memcpy(packed.lockData, &bits, 4);
   // The packed format keeps fewer bits than a half, and blue fewer than red, so the expected
   // bytes come from the value as stored, not from red itself.
   const Vec stored = DecodeR11G11B10F(bits);
   EXPECT_EQ(packed.color(0, 0), (Color{FltToByte(stored.x), FltToByte(stored.y), FltToByte(stored.z), 255}));
   // Confirms that the two paths really differ for this value; otherwise the checks above could
   // pass with both using one curve.
   EXPECT_NE(packed.color(0, 0).r, c.r);
}
