/*
 * Decodes ETC1, ETC2 and EAC blocks by loading 8 bytes as one big-endian word and cutting the
 * fields out of it by bit position. For colour, ModeOf picks a layout and one body per layout
 * writes the 16 texels; EAC words instead give one channel, as alpha or as 11-bit red and green.
 * The bodies write through a destination and a pitch, so the array, pitch and single-texel entry
 * points at the end are thin wrappers over them. No state is kept between calls.
 */
#include "Graphics/Pixel/ETC.h"
#include "Graphics/Pixel/BlockTexels.h"

#include <array>
#include <cstring>

namespace TG {

namespace {

// Byte 0 ends up in bits 63 to 56, whatever the byte order of the machine, which is the numbering
// the bit positions below rely on.
ULong LoadBigEndian(const Byte *p)
{
   ULong v = 0;
   for(Int i = 0; i < 8; i++) v = v << 8 | p[i];
   return v;
}

// Both ends are inclusive: Bits(word, 63, 59) shifts by 59 and masks with 31. A field must be
// narrower than 64 bits, or the shift that builds the mask would be undefined.
Int Bits(const ULong word, const Int hi, const Int lo) { return Int((word >> lo) & ((ULong(1) << (hi - lo + 1)) - 1)); }

// Sums from -255 to 511 clamped to a byte: every colour and 8-bit alpha sum of these formats lies there.
constexpr Int ClampLow = 255;
// Entry i stands for the sum i - 255, so 767 entries run from -255 to 511. Sum 300 reads entry 555
// and gives 255; sum -20 reads entry 235 and gives 0.
constexpr std::array<Byte, 767> ClampTable = [] {
   std::array<Byte, 767> t{};
   for(Int i = 0; i < 767; i++) t[i] = Byte(i < ClampLow ? 0 : i - ClampLow > 255 ? 255 : i - ClampLow);
   return t;
}();
// There is no range check: a new caller must keep its sum within the table. The largest EAC alpha
// sum, 255 + 14 * 15 = 465, still fits.
Byte Clamp(const Int sum) { return ClampTable[sum + ClampLow]; }

// Per row: +a, +b, -a, -b, indexed by (index MSB * 2 + index LSB).
constexpr Int Modifiers[8][4] = {
   {2, 8, -2, -8}, {5, 17, -5, -17}, {9, 29, -9, -29}, {13, 42, -13, -42},
   {18, 60, -18, -60}, {24, 80, -24, -80}, {33, 106, -33, -106}, {47, 183, -47, -183},
};
// Blocks with the opaque bit clear: index 2 is transparent and +a, -a become 0.
constexpr Int PunchModifiers[8][4] = {
   {0, 8, 0, -8}, {0, 17, 0, -17}, {0, 29, 0, -29}, {0, 42, 0, -42},
   {0, 60, 0, -60}, {0, 80, 0, -80}, {0, 106, 0, -106}, {0, 183, 0, -183},
};
// Paint distances of the T and H modes, chosen by a three-bit index.
constexpr Int Distances[8] = {3, 6, 11, 16, 23, 32, 41, 64};

// The row comes from a four-bit field and the column from a texel's three-bit index. Columns 0 to
// 3 are negative, and column k + 4 is -(column k) - 1, so -15 pairs with 14.
constexpr SByte EACModifiers[16][8] = {
   {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12}, {-2, -4, -6, -13, 1, 3, 5, 12},
   {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10}, {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10},
   {-2, -6, -8, -10, 1, 5, 7, 9}, {-2, -5, -8, -10, 1, 4, 7, 9}, {-2, -4, -8, -10, 1, 3, 7, 9}, {-2, -5, -7, -10, 1, 4, 6, 9},
   {-3, -4, -7, -10, 2, 3, 6, 9}, {-1, -2, -3, -10, 0, 1, 2, 9}, {-4, -6, -8, -9, 3, 5, 7, 8}, {-3, -5, -7, -9, 2, 4, 6, 8},
};

// Colour index i belongs to texel (i / 4, i % 4): its MSB is bit 16 + i, its LSB bit i.
Int ColorIndex(const ULong word, const Int i) { return Int((word >> (16 + i)) & 1) << 1 | Int((word >> i) & 1); }
// Has this meaning only in punch-through blocks whose opaque bit is clear; elsewhere index 2 is an
// ordinary colour.
constexpr Int TransparentIndex = 2;

// The Extend functions widen a channel to 8 bits by repeating its top bits below it, so that zero
// stays 0 and the maximum becomes 255. For five bits, 16 gives 128 | 4 = 132.
Int Extend4(const Int v) { return v * 17; }
Int Extend5(const Int v) { return (v << 3) | (v >> 2); }
Int Extend6(const Int v) { return (v << 2) | (v >> 4); }
Int Extend7(const Int v) { return (v << 1) | (v >> 6); }
// Three-bit two's complement: 3 stays 3, 4 becomes -4 and 7 becomes -1.
Int SignExtend3(const Int v) { return v >= 4 ? v - 8 : v; }

struct RGB { Int r, g, b; };

// The base plus delta of one channel in the differential layout, which also tells the ETC2 modes apart.
Int DifferentialSum(const ULong word, const Int baseHi) { return Bits(word, baseHi, baseHi - 4) + SignExtend3(Bits(word, baseHi - 5, baseHi - 7)); }

// The layouts of a colour word. T, H and planar have no flag of their own; a differential sum out
// of range signals them.
enum ETC_MODE : Byte { ETC_INDIVIDUAL, ETC_DIFFERENTIAL, ETC_T, ETC_H, ETC_PLANAR };

// The tests must run red, green, blue, since the first channel to overflow decides and the later
// ones may then hold anything. A red base of 31 with delta 2 sums to 33 and selects T, whatever
// green and blue hold. When ETC_DIFFERENTIAL is returned, the three sums lie in 0..31, as Extend5
// needs.
ETC_MODE ModeOf(const ULong word, const Bool hasIndividual)
{
   if(hasIndividual && !((word >> 33) & 1)) return ETC_INDIVIDUAL;
   const auto overflows = [word](const Int baseHi) { const Int s = DifferentialSum(word, baseHi); return s < 0 || s > 31; };
   if(overflows(63)) return ETC_T;
   if(overflows(55)) return ETC_H;
   if(overflows(47)) return ETC_PLANAR;
   return ETC_DIFFERENTIAL;
}

// Individual and differential modes: two sub-blocks, each with a base colour and a modifier row.
template<Bool Punch> void DecodeSubBlocks(const ULong word, const Bool differential, Byte *dest, const Int pitch)
{
   RGB base[2];
   if(differential) {
      base[0] = {Extend5(Bits(word, 63, 59)), Extend5(Bits(word, 55, 51)), Extend5(Bits(word, 47, 43))};
      // The delta is added to the five-bit base before widening: base 16 with delta -1 gives 15,
      // which widens to 123.
      base[1] = {Extend5(DifferentialSum(word, 63)), Extend5(DifferentialSum(word, 55)), Extend5(DifferentialSum(word, 47))};
   } else {
      base[0] = {Extend4(Bits(word, 63, 60)), Extend4(Bits(word, 55, 52)), Extend4(Bits(word, 47, 44))};
      base[1] = {Extend4(Bits(word, 59, 56)), Extend4(Bits(word, 51, 48)), Extend4(Bits(word, 43, 40))};
   }
   const Int  (&table)[8][4] = Punch ? PunchModifiers : Modifiers;
   const Int  row[2] = {Bits(word, 39, 37), Bits(word, 36, 34)};
   // Set, it splits the block into an upper and a lower half; clear, into a left and a right half.
   const Bool flip   = (word >> 32) & 1;
   for(Int i = 0; i < 16; i++) {
      const Int x = i >> 2, y = i & 3, index = ColorIndex(word, i);
      // Transparent texels are written as zeros in the colour channels too, and skip the modifier.
      if(Punch && index == TransparentIndex) { Put(dest, pitch, x, y, Color{0, 0, 0, 0}); continue; }
      const Int sub = flip ? y >> 1 : x >> 1, m = table[row[sub]][index];
      Put(dest, pitch, x, y, Color{Clamp(base[sub].r + m), Clamp(base[sub].g + m), Clamp(base[sub].b + m), 255});
   }
}

// Builds four paint colours from two 4-bit-per-channel bases and a distance, then lets the colour
// index pick one per texel. With Punch, index 2 gives transparent black instead of its paint.
template<Bool Punch> void DecodeTH(const ULong word, const Bool hMode, Byte *dest, const Int pitch)
{
   RGB base1, base2;
   Int distance;
   if(!hMode) {
      // Red is split around bit 58 because bits 63 to 61 and bit 58 serve only to make the red sum
      // overflow, which is how the block announced this mode.
      base1 = {Extend4(Bits(word, 60, 59) << 2 | Bits(word, 57, 56)), Extend4(Bits(word, 55, 52)), Extend4(Bits(word, 51, 48))};
      base2 = {Extend4(Bits(word, 47, 44)), Extend4(Bits(word, 43, 40)), Extend4(Bits(word, 39, 36))};
      distance = Distances[Bits(word, 35, 34) << 1 | Bits(word, 32, 32)];
   } else {
      base1 = {Extend4(Bits(word, 62, 59)), Extend4(Bits(word, 58, 56) << 1 | Bits(word, 52, 52)),
               Extend4(Bits(word, 51, 51) << 3 | Bits(word, 49, 47))};
      base2 = {Extend4(Bits(word, 46, 43)), Extend4(Bits(word, 42, 39)), Extend4(Bits(word, 38, 35))};
      // The order of the two bases carries the lowest bit of the distance index, so swapping them
      // changes the distance. With bit 34 set, bit 32 clear and base1 not below base2, the index
      // is 4 + 0 + 1 = 5 and the distance 32. Comparing widened channels gives the same order as
      // comparing the 4-bit ones.
      const Bool firstNotBelow = (base1.r << 16 | base1.g << 8 | base1.b) >= (base2.r << 16 | base2.g << 8 | base2.b);
      distance = Distances[Bits(word, 34, 34) << 2 | Bits(word, 32, 32) << 1 | Int(firstNotBelow)];
   }
   const auto shifted = [](const RGB &c, const Int d) { return Color{Clamp(c.r + d), Clamp(c.g + d), Clamp(c.b + d), 255}; };
   // T mode gives base1, base2 + d, base2, base2 - d; H mode gives base1 + d, base1 - d, base2 +
   // d, base2 - d. The place in the array is the colour index, so the order matters.
   const Color paint[4] = {
      hMode ? shifted(base1, distance)  : shifted(base1, 0),
      hMode ? shifted(base1, -distance) : shifted(base2, distance),
      hMode ? shifted(base2, distance)  : shifted(base2, 0),
      shifted(base2, -distance),
   };
   for(Int i = 0; i < 16; i++) {
      const Int index = ColorIndex(word, i);
      Put(dest, pitch, i >> 2, i & 3, Punch && index == TransparentIndex ? Color{0, 0, 0, 0} : paint[index]);
   }
}

// Interpolates a plane through three colours: o at texel (0, 0), h at x = 4 and v at y = 4, the
// last two just outside the block. The fields skip bit 33, which therefore has no effect on the
// result.
void DecodePlanar(const ULong word, Byte *dest, const Int pitch)
{
   const RGB o = {Extend6(Bits(word, 62, 57)), Extend7(Bits(word, 56, 56) << 6 | Bits(word, 54, 49)),
                  Extend6(Bits(word, 48, 48) << 5 | Bits(word, 44, 43) << 3 | Bits(word, 41, 39))};
   const RGB h = {Extend6(Bits(word, 38, 34) << 1 | Bits(word, 32, 32)), Extend7(Bits(word, 31, 25)), Extend6(Bits(word, 24, 19))};
   const RGB v = {Extend6(Bits(word, 18, 13)), Extend7(Bits(word, 12, 6)), Extend6(Bits(word, 5, 0))};
   for(Int y = 0; y < 4; y++)
      for(Int x = 0; x < 4; x++) {
         // The sum is in quarters, and the 2 rounds to nearest. With O = 0 and H = 255, texel (3,
         // 0) gives (765 + 2) >> 2 = 191. Steep planes leave 0..255, up to 383 or down to -127, so
         // the clamp is needed.
         const auto channel = [x, y](const Int O, const Int H, const Int V) { return Clamp((x * (H - O) + y * (V - O) + 4 * O + 2) >> 2); };
         Put(dest, pitch, x, y, Color{channel(o.r, h.r, v.r), channel(o.g, h.g, v.g), channel(o.b, h.b, v.b), 255});
      }
}

// ETC1 blocks come through here as well: they use the first two modes, while ETC2 uses the sums
// that ETC1 leaves invalid for the other three.
void DecodeRGB(const ULong word, Byte *dest, const Int pitch)
{
   switch(ModeOf(word, true)) {
      case ETC_INDIVIDUAL  : DecodeSubBlocks<false>(word, false, dest, pitch); break;
      case ETC_DIFFERENTIAL: DecodeSubBlocks<false>(word, true , dest, pitch); break;
      case ETC_T           : DecodeTH<false>(word, false, dest, pitch); break;
      case ETC_H           : DecodeTH<false>(word, true , dest, pitch); break;
      case ETC_PLANAR      : DecodePlanar(word, dest, pitch); break;
   }
}

// The opaque bit stands where the differential bit would: there is no individual mode.
void DecodeRGBA1(const ULong word, Byte *dest, const Int pitch)
{
   const Bool opaque = (word >> 33) & 1;
   switch(ModeOf(word, false)) {
      case ETC_T     : opaque ? DecodeTH<false>(word, false, dest, pitch) : DecodeTH<true>(word, false, dest, pitch); break;
      case ETC_H     : opaque ? DecodeTH<false>(word, true , dest, pitch) : DecodeTH<true>(word, true , dest, pitch); break;
      // Opaque whatever the opaque bit says, so no punch-through variant is needed.
      case ETC_PLANAR: DecodePlanar(word, dest, pitch); break;
      // Only the differential mode is left here. The flag is passed as true because bit 33 now
      // means opacity, and a clear bit must not select the individual layout.
      default        : opaque ? DecodeSubBlocks<false>(word, true, dest, pitch) : DecodeSubBlocks<true>(word, true, dest, pitch); break;
   }
}

// EAC index i (texel (i / 4, i % 4)) is 3 bits at 47 - 3i down to 45 - 3i.
Int EACIndex(const ULong word, const Int i) { return Bits(word, 47 - 3 * i, 45 - 3 * i); }

// Base 100, multiplier 3 and modifier -15 give 100 - 45 = 55. A multiplier of 0 gives all 16
// texels the base alpha.
void DecodeEACAlpha(const ULong word, Byte *dest, const Int pitch) // writes the alpha byte of Color texels
{
   const Int base = Bits(word, 63, 56), multiplier = Bits(word, 55, 52);
   const SByte *const modifiers = EACModifiers[Bits(word, 51, 48)];
   for(Int i = 0; i < 16; i++) dest[(i & 3) * pitch + (i >> 2) * 4 + 3] = Clamp(base + modifiers[EACIndex(word, i)] * multiplier);
}

void DecodeRGBA(const Byte *block, Byte *dest, const Int pitch)
{
   // Colour goes first because it writes whole texels with alpha 255; the alpha pass then
   // overwrites that byte. In the other order the alpha would be lost.
   DecodeRGB(LoadBigEndian(block + 8), dest, pitch);
   DecodeEACAlpha(LoadBigEndian(block), dest, pitch);
}

// Decodes the red channel and lets make turn each value into a texel. The values are already
// row-major, so here i & 3 is the column, unlike in the loops over raw indices. make is called
// exactly once per texel in that order, and the two-channel callers depend on this.
template<typename Make> void DecodeR(const Byte *block, Byte *dest, const Int pitch, const Make &make)
{
   UShort red[16];
   DecodeEACR11(LoadBigEndian(block), red);
   for(Int i = 0; i < 16; i++) Put(dest, pitch, i & 3, i >> 2, make(red[i]));
}

template<typename Make> void DecodeRSigned(const Byte *block, Byte *dest, const Int pitch, const Make &make)
{
   Short red[16];
   DecodeEACR11Signed(LoadBigEndian(block), red);
   for(Int i = 0; i < 16; i++) Put(dest, pitch, i & 3, i >> 2, make(red[i]));
}

void DecodeRUnsigned(const Byte *block, Byte *dest, const Int pitch)
{
   DecodeR(block, dest, pitch, [](const UShort r) { return Color{ReduceEACR11(r), 0, 0, 255}; });
}

void DecodeRGUnsigned(const Byte *block, Byte *dest, const Int pitch)
{
   UShort green[16];
   DecodeEACR11(LoadBigEndian(block + 8), green);
   Int i = 0;
   // The running counter pairs red with green: both arrays are row-major and the callback runs
   // once per red value, in order.
   DecodeR(block, dest, pitch, [&](const UShort r) { return Color{ReduceEACR11(r), ReduceEACR11(green[i++]), 0, 255}; });
}

void DecodeRSignedTexels(const Byte *block, Byte *dest, const Int pitch)
{
   DecodeRSigned(block, dest, pitch, [](const Short r) { return ReduceEACR11Signed(r); });
}

void DecodeRGSignedTexels(const Byte *block, Byte *dest, const Int pitch)
{
   Short green[16];
   DecodeEACR11Signed(LoadBigEndian(block + 8), green);
   Int i = 0;
   DecodeRSigned(block, dest, pitch, [&](const Short r) { return SBytePair{ReduceEACR11Signed(r), ReduceEACR11Signed(green[i++])}; });
}

// Decodes the block into a local array and picks one texel. The masks keep the low two bits, so
// image coordinates work too: x = 6 reads column 2. Reading many texels of one block this way
// repeats the full decode for each.
template<typename T, void Decode(const Byte *, Byte *, Int)> T OneTexel(const Byte *block, const Int x, const Int y)
{
   T texels[16];
   Decode(block, ArrayRows(texels), ArrayPitch<T>);
   return texels[(y & 3) * 4 + (x & 3)];
}

void DecodeRGBBlock  (const Byte *block, Byte *dest, const Int pitch) { DecodeRGB  (LoadBigEndian(block), dest, pitch); }
void DecodeRGBA1Block(const Byte *block, Byte *dest, const Int pitch) { DecodeRGBA1(LoadBigEndian(block), dest, pitch); }

} // namespace

// ---------------------------------------------------------------------------------------------

void DecodeEACR11(const ULong block, UShort values[16])
{
   // The base byte covers eight 11-bit steps and the 4 centres it among them: byte 100 gives 804.
   // With multiplier 2 and modifier -3 the value is 804 - 48 = 756; with multiplier 0 it is 801.
   const Int base = Bits(block, 63, 56) * 8 + 4, multiplier = Bits(block, 55, 52);
   const SByte *const modifiers = EACModifiers[Bits(block, 51, 48)];
   for(Int i = 0; i < 16; i++) {
      const Int m = modifiers[EACIndex(block, i)];
      Int v = base + (multiplier ? m * multiplier * 8 : m); // multiplier 0: the modifier itself, unscaled
      v = v < 0 ? 0 : v > 2047 ? 2047 : v;
      // Raw indices run down the columns, so the store swaps the two coordinates to give a
      // row-major array. The widening takes 2047 to 65504 | 31 = 65535.
      values[(i & 3) * 4 + (i >> 2)] = UShort((v << 5) | (v >> 6));
   }
}

void DecodeEACR11Signed(const ULong block, Short values[16])
{
   Int base = SByte(Bits(block, 63, 56));
   // Keeps the range symmetric: -128 and -127 both mean the lowest base.
   if(base == -128) base = -127;
   const Int multiplier = Bits(block, 55, 52);
   const SByte *const modifiers = EACModifiers[Bits(block, 51, 48)];
   for(Int i = 0; i < 16; i++) {
      const Int m = modifiers[EACIndex(block, i)];
      Int v = base * 8 + (multiplier ? m * multiplier * 8 : m);
      v = v < -1023 ? -1023 : v > 1023 ? 1023 : v;
      // Widening works on the magnitude, so v and -v give opposite results; 1023 becomes 32736 |
      // 31 = 32767, and -32768 never appears.
      const Int magnitude = v < 0 ? -v : v, wide = (magnitude << 5) | (magnitude >> 5);
      values[(i & 3) * 4 + (i >> 2)] = Short(v < 0 ? -wide : wide);
   }
}

void DecompressBlockEACR11(const Byte *block, UShort values[16]) { DecodeEACR11(LoadBigEndian(block), values); }

// The shift recovers the 11-bit value exactly, and adding 1023, half the divisor rounded down,
// makes the division round to nearest: 1024 gives 128 and 2047 gives 255.
Byte ReduceEACR11(const UShort value) { return Byte(((value >> 5) * 255 + 1023) / 2047); }

SByte ReduceEACR11Signed(const Short value)
{
   // Rounds the magnitude and restores the sign afterwards, because integer division truncates
   // towards zero. A value of -32767 has magnitude 1023 and gives -127.
   const Int m = (value < 0 ? -Int(value) : Int(value)) >> 5, s = (m * 127 + 511) / 1023;
   return SByte(value < 0 ? -s : s);
}

Bool DecodeETC1Block(const ULong block, Color texels[16])
{
   const Bool differential = (block >> 33) & 1;
   // The sums are checked before anything is written, so on false the texel array is untouched.
   // Individual blocks have no sums and cannot fail.
   if(differential)
      for(const Int baseHi : {63, 55, 47}) {
         const Int sum = DifferentialSum(block, baseHi);
         if(sum < 0 || sum > 31) return false;
      }
   DecodeSubBlocks<false>(block, differential, ArrayRows(texels), ArrayPitch<Color>);
   return true;
}

// These four run a given layout without asking ModeOf, so the caller must already know that the
// word is in that mode.
void DecodeETC2THMode           (const ULong block, Color texels[16], const Bool hMode) { DecodeTH<false>(block, hMode, ArrayRows(texels), ArrayPitch<Color>); }
void DecodeETC2PunchTHMode      (const ULong block, Color texels[16], const Bool hMode) { DecodeTH<true >(block, hMode, ArrayRows(texels), ArrayPitch<Color>); }
void DecodeETC2PlanarMode       (const ULong block, Color texels[16]) { DecodePlanar(block, ArrayRows(texels), ArrayPitch<Color>); }
void DecodeETC2PunchDifferential(const ULong block, Color texels[16]) { DecodeSubBlocks<true>(block, true, ArrayRows(texels), ArrayPitch<Color>); }

// The array pitch depends on the texel type: 16 bytes for four Colors, 4 for SByte and 8 for
// SBytePair.
void DecompressBlockETC2RGB     (const Byte *block, Color     texels[16]) { DecodeRGBBlock      (block, ArrayRows(texels), ArrayPitch<Color>); }
void DecompressBlockETC2RGBA1   (const Byte *block, Color     texels[16]) { DecodeRGBA1Block    (block, ArrayRows(texels), ArrayPitch<Color>); }
void DecompressBlockETC2RGBA    (const Byte *block, Color     texels[16]) { DecodeRGBA          (block, ArrayRows(texels), ArrayPitch<Color>); }
void DecompressBlockETC2R       (const Byte *block, Color     texels[16]) { DecodeRUnsigned     (block, ArrayRows(texels), ArrayPitch<Color>); }
void DecompressBlockETC2RSigned (const Byte *block, SByte     texels[16]) { DecodeRSignedTexels (block, ArrayRows(texels), ArrayPitch<SByte>); }
void DecompressBlockETC2RG      (const Byte *block, Color     texels[16]) { DecodeRGUnsigned    (block, ArrayRows(texels), ArrayPitch<Color>); }
void DecompressBlockETC2RGSigned(const Byte *block, SBytePair texels[16]) { DecodeRGSignedTexels(block, ArrayRows(texels), ArrayPitch<SBytePair>); }
// These have the signature of a table entry; true is constant because no bit pattern is reserved.
// The memory behind texels must hold 16 Colors.
Bool DecompressBlockETC2RGBTexels  (const Byte *block, Ptr texels) { DecompressBlockETC2RGB  (block, static_cast<Color *>(texels)); return true; }
Bool DecompressBlockETC2RGBA1Texels(const Byte *block, Ptr texels) { DecompressBlockETC2RGBA1(block, static_cast<Color *>(texels)); return true; }
Bool DecompressBlockETC2RGBATexels (const Byte *block, Ptr texels) { DecompressBlockETC2RGBA (block, static_cast<Color *>(texels)); return true; }

// The full 4 x 4 texels are written without cropping, so a block hanging over an image edge needs
// a destination with room for it.
void DecompressBlockETC2RGBPitch     (const Byte *block, Byte *dest, const Int pitch) { DecodeRGBBlock      (block, dest, pitch); }
void DecompressBlockETC2RGBA1Pitch   (const Byte *block, Byte *dest, const Int pitch) { DecodeRGBA1Block    (block, dest, pitch); }
void DecompressBlockETC2RGBAPitch    (const Byte *block, Byte *dest, const Int pitch) { DecodeRGBA          (block, dest, pitch); }
void DecompressBlockETC2RPitch       (const Byte *block, Byte *dest, const Int pitch) { DecodeRUnsigned     (block, dest, pitch); }
void DecompressBlockETC2RSignedPitch (const Byte *block, Byte *dest, const Int pitch) { DecodeRSignedTexels (block, dest, pitch); }
void DecompressBlockETC2RGPitch      (const Byte *block, Byte *dest, const Int pitch) { DecodeRGUnsigned    (block, dest, pitch); }
void DecompressBlockETC2RGSignedPitch(const Byte *block, Byte *dest, const Int pitch) { DecodeRGSignedTexels(block, dest, pitch); }

void  DecodeTexelETC2RGB     (Color &out, const Byte *block, const Int x, const Int y) { out = OneTexel<Color, DecodeRGBBlock      >(block, x, y); }
void  DecodeTexelETC2RGBA1   (Color &out, const Byte *block, const Int x, const Int y) { out = OneTexel<Color, DecodeRGBA1Block    >(block, x, y); }
void  DecodeTexelETC2RGBA    (Color &out, const Byte *block, const Int x, const Int y) { out = OneTexel<Color, DecodeRGBA          >(block, x, y); }
void  DecodeTexelETC2R       (Color &out, const Byte *block, const Int x, const Int y) { out = OneTexel<Color, DecodeRUnsigned     >(block, x, y); }
void  DecodeTexelETC2RG      (Color &out, const Byte *block, const Int x, const Int y) { out = OneTexel<Color, DecodeRGUnsigned    >(block, x, y); }
SByte DecodeTexelETC2RSigned (const Byte *block, const Int x, const Int y)             { return OneTexel<SByte, DecodeRSignedTexels>(block, x, y); }
void  DecodeTexelETC2RGSigned(SBytePair &out, const Byte *block, const Int x, const Int y) { out = OneTexel<SBytePair, DecodeRGSignedTexels>(block, x, y); }

} // namespace TG
