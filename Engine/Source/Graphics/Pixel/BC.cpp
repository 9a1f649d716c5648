/*
 * Decodes 4 x 4 texel blocks of BC1 to BC7 into 8-bit colours, signed bytes or half-float RGB.
 * Each format has one core decoder that writes rows through a destination pointer and pitch; the
 * array, pitch and single-texel entry points at the end wrap these cores or share their palette
 * helpers. BC1 to BC5 build a small palette and look up one index per texel, while BC6H and BC7
 * read a mode, restore end points from a bit stream and interpolate with shared partition, anchor
 * and weight tables. Calls share no changing state, only constant tables, so the output depends on
 * the block alone.
 */
#include "Graphics/Pixel/BC.h"
#include "Graphics/Pixel/BlockTexels.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace TG {

namespace {

// Clears the texels of a block whose mode is reserved. Only four texels of each row are written,
// so with a wider pitch the neighbouring blocks in the same rows keep their contents.
template<typename T> void ZeroRows(Byte *dest, const Int pitch)
{
   for(Int y = 0; y < 4; y++) std::memset(dest + y * pitch, 0, 4 * sizeof(T));
}

// Built from single bytes, so the result is little-endian on any host and the block needs no
// alignment. Load32 and Load64 inherit both properties.
UInt  Load16(const Byte *p) { return UInt(p[0]) | UInt(p[1]) << 8; }
UInt  Load32(const Byte *p) { return Load16(p) | Load16(p + 2) << 16; }
ULong Load64(const Byte *p) { return ULong(Load32(p)) | ULong(Load32(p + 4)) << 32; }

// ---------------------------------------------------------------------------------------------
// BC1 to BC5

// The four colours of an 8-byte colour block. End points widen by rounded division, not by bit
// replication, which decides the low bits of every decoded colour.
void ColorPalette(const Byte *block, Color palette[4], const Bool allowThreeColors)
{
   // The 5:6:5 words are kept whole because their numeric order, tested below, selects the
   // palette. Widening example: a 5-bit 3 gives (3 * 255 + 15) / 31 = 25, where bit replication
   // would give 24.
   const UInt c0 = Load16(block), c1 = Load16(block + 2);
   const Int r0 = ((c0 >> 11) * 255 + 15) / 31, g0 = (((c0 >> 5) & 63) * 255 + 31) / 63, b0 = ((c0 & 31) * 255 + 15) / 31;
   const Int r1 = ((c1 >> 11) * 255 + 15) / 31, g1 = (((c1 >> 5) & 63) * 255 + 31) / 63, b1 = ((c1 & 31) * 255 + 15) / 31;
   palette[0] = {Byte(r0), Byte(g0), Byte(b0), 255};
   palette[1] = {Byte(r1), Byte(g1), Byte(b1), 255};
   // Equal end points fall into the three-colour case, since only c0 > c1 selects four. BC2 and
   // BC3 pass false, so there the order of the end points has no meaning.
   if(!allowThreeColors || c0 > c1) {
      palette[2] = {Byte((2 * r0 + r1 + 1) / 3), Byte((2 * g0 + g1 + 1) / 3), Byte((2 * b0 + b1 + 1) / 3), 255};
      palette[3] = {Byte((r0 + 2 * r1 + 1) / 3), Byte((g0 + 2 * g1 + 1) / 3), Byte((b0 + 2 * b1 + 1) / 3), 255};
   } else {
      palette[2] = {Byte((r0 + r1 + 1) >> 1), Byte((g0 + g1 + 1) >> 1), Byte((b0 + b1 + 1) >> 1), 255};
      // Index 3 of the three-colour palette is the one entry with alpha 0; its colour is black.
      palette[3] = {0, 0, 0, 0};
   }
}

// The first four bytes are the end points, the last four hold sixteen 2-bit indices, texel 0 in
// the lowest bits. Texels run row by row: i & 3 is the column and i >> 2 the row, so texel 6 is
// column 2 of row 1 and uses bits 12 and 13.
void DecodeBC1(const Byte *block, Byte *dest, const Int pitch)
{
   Color palette[4];
   ColorPalette(block, palette, true);
   const UInt indices = Load32(block + 4);
   for(Int i = 0; i < 16; i++) Put(dest, pitch, i & 3, i >> 2, palette[(indices >> (2 * i)) & 3]);
}

// BC2 and BC3: the colour half always has four colours; alpha(i) gives texel i's alpha.
template<typename Alpha> void DecodeColorWithAlpha(const Byte *colorBlock, Byte *dest, const Int pitch, const Alpha &alpha)
{
   Color palette[4];
   ColorPalette(colorBlock, palette, false);
   const UInt indices = Load32(colorBlock + 4);
   for(Int i = 0; i < 16; i++) {
      Color c = palette[(indices >> (2 * i)) & 3];
      // Replaces the 255 that ColorPalette put in each of its entries. The palette itself stays
      // untouched because c is a copy, so texels with the same index can differ in alpha.
      c.a = alpha(i);
      Put(dest, pitch, i & 3, i >> 2, c);
   }
}

// The first eight bytes hold a 4-bit alpha per texel, the last eight the colour block. Multiplying
// by 17 repeats the nibble, which maps 0 to 0, 8 to 136 and 15 to exactly 255.
void DecodeBC2(const Byte *block, Byte *dest, const Int pitch)
{
   const ULong alphas = Load64(block);
   DecodeColorWithAlpha(block + 8, dest, pitch, [alphas](const Int i) { return Byte(((alphas >> (4 * i)) & 15) * 17); });
}

// Alpha is a BC4 channel block in front of the colour block. It is unpacked once, and the lambda
// only picks from the palette by reference, which holds because it is used before this function
// returns.
void DecodeBC3(const Byte *block, Byte *dest, const Int pitch)
{
   Byte  palette[8];
   ULong indices;
   UnpackBC4Block(block, palette, indices);
   DecodeColorWithAlpha(block + 8, dest, pitch, [&](const Int i) { return palette[(indices >> (3 * i)) & 7]; });
}

// Shared loop of BC4 and BC5. T selects the signed or unsigned unpacking, and make turns the
// channel value and texel number into the texel to store, so its return type decides what is
// written. The texel number lets BC5 fetch its second channel in step with the first.
template<typename T, typename Make> void DecodeBC4Channel(const Byte *block, Byte *dest, const Int pitch, const Make &make)
{
   T     palette[8];
   ULong indices;
   // The branch must be resolved at compile time: palette is an array of T, and each unpacking
   // function accepts only one of the two element types.
   if constexpr(std::is_signed_v<T>) UnpackBC4SignedBlock(block, palette, indices);
   else                              UnpackBC4Block      (block, palette, indices);
   for(Int i = 0; i < 16; i++) Put(dest, pitch, i & 3, i >> 2, make(palette[(indices >> (3 * i)) & 7], i));
}

// The channel goes to red, with green and blue 0 and alpha opaque.
void DecodeBC4(const Byte *block, Byte *dest, const Int pitch)
{
   DecodeBC4Channel<Byte>(block, dest, pitch, [](const Byte v, Int) { return Color{v, 0, 0, 255}; });
}

// Writes one signed byte per texel instead of a Color, so a destination row of the block is four
// bytes long.
void DecodeBC4Signed(const Byte *block, Byte *dest, const Int pitch)
{
   DecodeBC4Channel<SByte>(block, dest, pitch, [](const SByte v, Int) { return v; });
}

// Two BC4 blocks in a row, red first and green second. Green is unpacked before the loop so that
// its palette is built once per block, not once per texel.
void DecodeBC5(const Byte *block, Byte *dest, const Int pitch)
{
   Byte  green[8];
   ULong greenIndices;
   UnpackBC4Block(block + 8, green, greenIndices);
   DecodeBC4Channel<Byte>(block, dest, pitch, [&](const Byte red, const Int i) {
      return Color{red, green[(greenIndices >> (3 * i)) & 7], 0, 255};
   });
}

// Writes two signed bytes per texel, red then green, so a destination row of the block takes eight
// bytes.
void DecodeBC5Signed(const Byte *block, Byte *dest, const Int pitch)
{
   SByte green[8];
   ULong greenIndices;
   UnpackBC4SignedBlock(block + 8, green, greenIndices);
   DecodeBC4Channel<SByte>(block, dest, pitch, [&](const SByte red, const Int i) {
      return SBytePair{red, green[(greenIndices >> (3 * i)) & 7]};
   });
}

// Texel i of an 8-byte channel block.
Byte BC4Value(const Byte *block, const Int i)
{
   Byte  palette[8];
   ULong indices;
   UnpackBC4Block(block, palette, indices);
   return palette[(indices >> (3 * i)) & 7];
}

// The signed counterpart of BC4Value. i must be 0 to 15: the sixteen 3-bit indices fill 48 bits,
// and texel 15 uses bits 45 to 47.
SByte BC4SignedValue(const Byte *block, const Int i)
{
   SByte palette[8];
   ULong indices;
   UnpackBC4SignedBlock(block, palette, indices);
   return palette[(indices >> (3 * i)) & 7];
}

// ---------------------------------------------------------------------------------------------
// BC6H, unsigned

enum BC6_FIELD : Byte { RW, GW, BW, RX, GX, BX, RY, GY, BY, RZ, GZ, BZ, PART };

// A field may be split over several runs that lie far apart in the stream. In the first mode, bit
// 4 of GY comes right after the mode bits and bits 3 to 0 only after RX; DecodeBC6 ORs the pieces
// together. The enumerators' order matters too, as the decoder computes RW + c and RX + 3 * (k -
// 1) + c.
struct BC6Run {                            // consecutive stream bits of one field
   Byte field, lo, count;                  // field bits lo .. lo + count - 1
   Bool reversed;                          // the stream holds the highest of them first
};

// A table row must account for the whole block. The first mode has 2 mode bits, 30 bits of base
// colour, 45 bits of deltas and 5 partition bits, which makes 82 and leaves 46 for the indices: 16
// * 3 less one for each of two anchors.
struct BC6Mode {
   Byte   value;                           // the mode bits (2 for the first two modes, else 5)
   Byte   modeBits, regions, transformed, precision;
   // Read only when transformed is set, to sign-extend the deltas. Modes without the transform
   // store full end points in the same fields.
   Byte   deltaBits[3];                    // widths of the x, y, z fields per channel r, g, b
   Byte   runs;
   // Two modes use all 24 places. Shorter lists leave the rest zero, and the decoder stops at the
   // runs count, so that count must match the list.
   BC6Run run[24];
};

// Arguments are written as hi, lo with both ends included: N(RW,9,0) becomes lo 0, count 10. The
// enum value fits the Byte member without a cast, while the computed numbers need one.
constexpr BC6Run N(const BC6_FIELD f, const Int hi, const Int lo) { return {f, Byte(lo), Byte(hi - lo + 1), false}; }
// For runs whose highest bit comes first: R(RW,11,10) covers two bits, and a raw value of 1 means
// bit 11, not bit 10.
constexpr BC6Run R(const BC6_FIELD f, const Int hi, const Int lo) { return {f, Byte(lo), Byte(hi - lo + 1), true}; }

// The fourteen modes in their published order, each with its fields as they follow the mode bits.
constexpr BC6Mode BC6Modes[14] = {
   {0, 2, 2, 1, 10, {5, 5, 5}, 20, {N(GY,4,4), N(BY,4,4), N(BZ,4,4), N(RW,9,0), N(GW,9,0), N(BW,9,0), N(RX,4,0), N(GZ,4,4), N(GY,3,0),
      N(GX,4,0), N(BZ,0,0), N(GZ,3,0), N(BX,4,0), N(BZ,1,1), N(BY,3,0), N(RY,4,0), N(BZ,2,2), N(RZ,4,0), N(BZ,3,3), N(PART,4,0)}},
   {1, 2, 2, 1, 7, {6, 6, 6}, 24, {N(GY,5,5), N(GZ,4,4), N(GZ,5,5), N(RW,6,0), N(BZ,0,0), N(BZ,1,1), N(BY,4,4), N(GW,6,0), N(BY,5,5),
      N(BZ,2,2), N(GY,4,4), N(BW,6,0), N(BZ,3,3), N(BZ,5,5), N(BZ,4,4), N(RX,5,0), N(GY,3,0), N(GX,5,0), N(GZ,3,0), N(BX,5,0),
      N(BY,3,0), N(RY,5,0), N(RZ,5,0), N(PART,4,0)}},
   {2, 5, 2, 1, 11, {5, 4, 4}, 19, {N(RW,9,0), N(GW,9,0), N(BW,9,0), N(RX,4,0), N(RW,10,10), N(GY,3,0), N(GX,3,0), N(GW,10,10),
      N(BZ,0,0), N(GZ,3,0), N(BX,3,0), N(BW,10,10), N(BZ,1,1), N(BY,3,0), N(RY,4,0), N(BZ,2,2), N(RZ,4,0), N(BZ,3,3), N(PART,4,0)}},
   {6, 5, 2, 1, 11, {4, 5, 4}, 21, {N(RW,9,0), N(GW,9,0), N(BW,9,0), N(RX,3,0), N(RW,10,10), N(GZ,4,4), N(GY,3,0), N(GX,4,0),
      N(GW,10,10), N(GZ,3,0), N(BX,3,0), N(BW,10,10), N(BZ,1,1), N(BY,3,0), N(RY,3,0), N(BZ,0,0), N(BZ,2,2), N(RZ,3,0), N(GY,4,4),
      N(BZ,3,3), N(PART,4,0)}},
   {10, 5, 2, 1, 11, {4, 4, 5}, 21, {N(RW,9,0), N(GW,9,0), N(BW,9,0), N(RX,3,0), N(RW,10,10), N(BY,4,4), N(GY,3,0), N(GX,3,0),
      N(GW,10,10), N(BZ,0,0), N(GZ,3,0), N(BX,4,0), N(BW,10,10), N(BY,3,0), N(RY,3,0), N(BZ,1,1), N(BZ,2,2), N(RZ,3,0), N(BZ,4,4),
      N(BZ,3,3), N(PART,4,0)}},
   {14, 5, 2, 1, 9, {5, 5, 5}, 20, {N(RW,8,0), N(BY,4,4), N(GW,8,0), N(GY,4,4), N(BW,8,0), N(BZ,4,4), N(RX,4,0), N(GZ,4,4), N(GY,3,0),
      N(GX,4,0), N(BZ,0,0), N(GZ,3,0), N(BX,4,0), N(BZ,1,1), N(BY,3,0), N(RY,4,0), N(BZ,2,2), N(RZ,4,0), N(BZ,3,3), N(PART,4,0)}},
   {18, 5, 2, 1, 8, {6, 5, 5}, 20, {N(RW,7,0), N(GZ,4,4), N(BY,4,4), N(GW,7,0), N(BZ,2,2), N(GY,4,4), N(BW,7,0), N(BZ,3,3), N(BZ,4,4),
      N(RX,5,0), N(GY,3,0), N(GX,4,0), N(BZ,0,0), N(GZ,3,0), N(BX,4,0), N(BZ,1,1), N(BY,3,0), N(RY,5,0), N(RZ,5,0), N(PART,4,0)}},
   {22, 5, 2, 1, 8, {5, 6, 5}, 22, {N(RW,7,0), N(BZ,0,0), N(BY,4,4), N(GW,7,0), N(GY,5,5), N(GY,4,4), N(BW,7,0), N(GZ,5,5), N(BZ,4,4),
      N(RX,4,0), N(GZ,4,4), N(GY,3,0), N(GX,5,0), N(GZ,3,0), N(BX,4,0), N(BZ,1,1), N(BY,3,0), N(RY,4,0), N(BZ,2,2), N(RZ,4,0),
      N(BZ,3,3), N(PART,4,0)}},
   {26, 5, 2, 1, 8, {5, 5, 6}, 22, {N(RW,7,0), N(BZ,1,1), N(BY,4,4), N(GW,7,0), N(BY,5,5), N(GY,4,4), N(BW,7,0), N(BZ,5,5), N(BZ,4,4),
      N(RX,4,0), N(GZ,4,4), N(GY,3,0), N(GX,4,0), N(BZ,0,0), N(GZ,3,0), N(BX,5,0), N(BY,3,0), N(RY,4,0), N(BZ,2,2), N(RZ,4,0),
      N(BZ,3,3), N(PART,4,0)}},
   {30, 5, 2, 0, 6, {6, 6, 6}, 24, {N(RW,5,0), N(GZ,4,4), N(BZ,0,0), N(BZ,1,1), N(BY,4,4), N(GW,5,0), N(GY,5,5), N(BY,5,5), N(BZ,2,2),
      N(GY,4,4), N(BW,5,0), N(GZ,5,5), N(BZ,3,3), N(BZ,5,5), N(BZ,4,4), N(RX,5,0), N(GY,3,0), N(GX,5,0), N(GZ,3,0), N(BX,5,0),
      N(BY,3,0), N(RY,5,0), N(RZ,5,0), N(PART,4,0)}},
   {3, 5, 1, 0, 10, {10, 10, 10}, 6, {N(RW,9,0), N(GW,9,0), N(BW,9,0), N(RX,9,0), N(GX,9,0), N(BX,9,0)}},
   {7, 5, 1, 1, 11, {9, 9, 9}, 9, {N(RW,9,0), N(GW,9,0), N(BW,9,0), N(RX,8,0), N(RW,10,10), N(GX,8,0), N(GW,10,10), N(BX,8,0),
      N(BW,10,10)}},
   {11, 5, 1, 1, 12, {8, 8, 8}, 9, {N(RW,9,0), N(GW,9,0), N(BW,9,0), N(RX,7,0), R(RW,11,10), N(GX,7,0), R(GW,11,10), N(BX,7,0),
      R(BW,11,10)}},
   {15, 5, 1, 1, 16, {4, 4, 4}, 9, {N(RW,9,0), N(GW,9,0), N(BW,9,0), N(RX,3,0), R(RW,15,10), N(GX,3,0), R(GW,15,10), N(BX,3,0),
      R(BW,15,10)}},
};

// Low bits 0 and 1 are complete two-bit modes, whatever follows them; 2 and 3 announce a five-bit
// mode. For example 0x25 ends in 01 and matches value 1, while 0x13 gives 19, which no row has.
// The values 19, 23, 27 and 31 are the ones that return null.
const BC6Mode *FindBC6Mode(const Byte first)
{
   const Int two = first & 3, five = first & 31;
   for(const BC6Mode &m : BC6Modes)
      if(m.value == (m.modeBits == 2 ? two : five) && (m.modeBits == 5) == (two >= 2)) return &m;
   return nullptr;
}

// Moves the field's sign bit to the top of the word and shifts back arithmetically: 27 in 5 bits
// becomes -5. bits must be 1 to 32, since a shift by 32 is undefined.
Int SignExtend(const Int v, const Int bits) { return Int(UInt(v) << (32 - bits)) >> (32 - bits); }

// Widens an unsigned end point to the 16-bit range. Zero and the all-ones value are pinned to 0
// and 0xFFFF so that the extremes are reached exactly; the others land in the middle of their
// step. With 10 bits, 512 gives (512 * 32768 + 16384) >> 9 = 32800.
Int UnquantizeBC6(const Int v, const Int bits)
{
   if(bits >= 16) return v;
   if(v == 0) return 0;
   if(v == (1 << bits) - 1) return 0xFFFF;
   return ((v << 15) + 0x4000) >> (bits - 1);
}

// ---------------------------------------------------------------------------------------------
// Partitions shared by BC6H (the first 32 two-region ones) and BC7

// Two-subset partitions: bit i is the subset of texel i.
constexpr UShort Partitions2[64] = {
   0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,
   0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,
   0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,
   0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Three-subset partitions: two bits per texel, texel i in bits 2i and 2i + 1.
constexpr UInt P3(const char (&s)[17])
{
   // The array type demands exactly 16 digits and the terminator, so a string of another length
   // does not compile. The first character is texel 0 and lands in the lowest two bits.
   UInt v = 0;
   for(Int i = 0; i < 16; i++) v |= UInt(s[i] - '0') << (2 * i);
   return v;
}
// Written as strings so that the four groups of four digits can be read as the block's rows. P3
// packs them at compile time into the same layout that SubsetBits builds for two subsets.
constexpr UInt Partitions3[64] = {
   P3("0011001102212222"), P3("0001001122112221"), P3("0000200122112211"), P3("0222002200110111"),
   P3("0000000011221122"), P3("0011001100220022"), P3("0022002211111111"), P3("0011001122112211"),
   P3("0000000011112222"), P3("0000111111112222"), P3("0000111122222222"), P3("0012001200120012"),
   P3("0112011201120112"), P3("0122012201220122"), P3("0011011211221222"), P3("0011200122002220"),
   P3("0001001101121122"), P3("0111001120012200"), P3("0000112211221122"), P3("0022002200221111"),
   P3("0111011102220222"), P3("0001000122212221"), P3("0000001101220122"), P3("0000110022102210"),
   P3("0122012200110000"), P3("0012001211222222"), P3("0110122112210110"), P3("0000011012211221"),
   P3("0022110211020022"), P3("0110011020022222"), P3("0011012201220011"), P3("0000200022112221"),
   P3("0000000211221222"), P3("0222002200120011"), P3("0011001200220222"), P3("0120012001200120"),
   P3("0000111122220000"), P3("0120120120120120"), P3("0120201212010120"), P3("0011220011220011"),
   P3("0011112222000011"), P3("0101010122222222"), P3("0000000021212121"), P3("0022112200221122"),
   P3("0022001100220011"), P3("0220122102201221"), P3("0101222222220101"), P3("0000212121212121"),
   P3("0101010101012222"), P3("0222011102220111"), P3("0002111200021112"), P3("0000211221122112"),
   P3("0222011101110222"), P3("0002111211120002"), P3("0110011001102222"), P3("0000000021122112"),
   P3("0110011022222222"), P3("0022001100110022"), P3("0022112211220022"), P3("0000000000002112"),
   P3("0002000100020001"), P3("0222122202221222"), P3("0101222222222222"), P3("0111201122012220"),
};

// The texel that carries the short index of the second subset, and of the third.
constexpr Byte Anchor2[64] = {
   15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,  2,  8,  2,  2,  8,  8, 15,  2,  8,  2,  2,  8,  8,  2,  2,
   15, 15,  6,  8,  2,  8, 15, 15,  2,  8,  2,  2,  2, 15, 15,  6,  6,  2,  6,  8, 15, 15,  2,  2, 15, 15, 15, 15, 15,  2,  2, 15,
};
// Position of subset 1's anchor. In the first partition it is 3, and the string above has its
// first run of 1s at texels 2 and 3. Texel 0 is the anchor of subset 0 and needs no table.
constexpr Byte Anchor3a[64] = {
    3,  3, 15, 15,  8,  3, 15, 15,  8,  8,  6,  6,  6,  5,  3,  3,  3,  3,  8, 15,  3,  3,  6, 10,  5,  8,  8,  6,  8,  5, 15, 15,
    8, 15,  3,  5,  6, 10,  8, 15, 15,  3, 15,  5, 15, 15, 15, 15,  3, 15,  5,  5,  5,  8,  5, 10,  5, 10,  8, 13, 15, 12,  3,  3,
};
// Position of subset 2's anchor. AnchorMask merges both tables into one mask, since the index
// stream only needs to know which texels are short, not which subset they belong to.
constexpr Byte Anchor3b[64] = {
   15,  8,  8,  3, 15, 15,  3,  8, 15, 15, 15, 15, 15, 15, 15,  8, 15,  8, 15,  3, 15,  8, 15,  8,  3, 15,  6, 10, 15, 15, 10,  8,
   15,  3, 15, 10, 10,  8,  9, 10,  6, 15,  8, 15,  3,  6,  6,  8, 15,  3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,  3, 15, 15,  8,
};

// Weights are in 64ths and each table is symmetric: for every weight w, 64 - w is in the table
// too. Swapping the two end points and inverting the index bits therefore gives the same colour.
constexpr Byte Weights2[4]  = {0, 21, 43, 64};
constexpr Byte Weights3[8]  = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr Byte Weights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Anything other than 2 or 3 selects the 16-entry table, so the callers must pass the real index
// width, 2, 3 or 4.
const Byte *WeightsFor(const Int indexBits) { return indexBits == 2 ? Weights2 : indexBits == 3 ? Weights3 : Weights4; }

// Adding 32 rounds to nearest before the division by 64. From 0 to 255 with weight 21 the result
// is (21 * 255 + 32) >> 6 = 84. Weights 0 and 64 return the end points unchanged.
Int Interpolate(const Int e0, const Int e1, const Int w) { return ((64 - w) * e0 + w * e1 + 32) >> 6; }

// The four channels of an end point in 16-bit lanes, so that one multiply-add interpolates all of
// them: no lane can carry, since 64 * 255 + 32 < 65536.
ULong Lanes(const Int r, const Int g, const Int b, const Int a) { return ULong(r) | ULong(g) << 16 | ULong(b) << 32 | ULong(a) << 48; }
// The 32 that Interpolate adds, once in each 16-bit lane.
constexpr ULong LaneRounding = 0x0020002000200020ull;

// Divides the four lanes by 64 at once and packs them into four adjacent bytes. The shift lets the
// low bits of one lane fall into the top of the lane below, so the mask must follow it. The two
// folding steps then close the gaps, first to byte pairs and then to one word, whose lowest byte
// is red; the copy relies on a little-endian host to make that the Color's first byte.
Color FromLanes(ULong sum)
{
   sum = (sum >> 6) & 0x00FF00FF00FF00FFull;
   sum = (sum | sum >> 8) & 0x0000FFFF0000FFFFull;
   const UInt packed = UInt(sum | sum >> 16);
   Color c;
   std::memcpy(&c, &packed, sizeof(c));
   return c;
}

// Works in four stages: gather the fields, rebuild the end points, widen them to 16 bits, then
// interpolate each texel. A reserved mode zeroes the block and returns false, so the destination
// is written in either case.
Bool DecodeBC6(const Byte *block, Byte *dest, const Int pitch)
{
   const BC6Mode *const mode = FindBC6Mode(block[0]);
   if(!mode) { ZeroRows<HalfRGB>(dest, pitch); return false; }

   BlockBits bits(block);
   bits.pos = mode->modeBits;
   // Must start at zero because the runs are ORed in. Twelve end point fields and the partition
   // make 13; one-region modes have no partition run and keep 0 there.
   Int field[13] = {};
   for(Int r = 0; r < mode->runs; r++) {
      const BC6Run &run = mode->run[r];
      const ULong raw = bits.read(run.count);
      field[run.field] |= Int(run.reversed ? ReverseBitField(raw, run.count - 1, 0) : raw) << run.lo;
   }

   const Int precision = mode->precision, mask = (1 << precision) - 1, ends = mode->regions * 2;
   Int e[4][3];                            // end points w, x, y, z per channel
   for(Int c = 0; c < 3; c++) {
      e[0][c] = field[RW + c];
      for(Int k = 1; k < ends; k++) {
         const Int v = field[RX + 3 * (k - 1) + c];
         // Deltas are signed offsets from the first end point and wrap within the mode's
         // precision. With 10 bits, a base of 3 and a delta of -5 give -2, which the mask turns
         // into 1022.
         e[k][c] = mode->transformed ? (e[0][c] + SignExtend(v, mode->deltaBits[c])) & mask : v;
      }
   }
   // Has to wait until all deltas are applied, because they are offsets between quantised values
   // and wrap at the stored precision, not at 16 bits.
   for(Int k = 0; k < ends; k++) for(Int c = 0; c < 3; c++) e[k][c] = UnquantizeBC6(e[k][c], precision);

   const Int   partition = field[PART];
   const Bool  two       = mode->regions == 2;
   const Int   indexBits = two ? 3 : 4;
   const Byte *weights   = WeightsFor(indexBits);
   // In a one-region mode the subset mask is 0, so every texel uses e[0] and e[1]; e[2] and e[3]
   // are then never set and must not be read. Two-region modes have a 5-bit partition and reach
   // only the first 32 entries.
   const UInt  subsets   = two ? Partitions2[partition] : 0, anchors = two ? 1u | 1u << Anchor2[partition] : 1u;
   // One 64-bit window is enough for all the indices: they take 46 bits from bit 82 with two
   // regions and 63 bits from bit 65 with one.
   ULong indices = bits.window(bits.pos);
   for(Int i = 0; i < 16; i++) {
      const Int subset = (subsets >> i) & 1, length = indexBits - Int((anchors >> i) & 1);
      // An anchor's index is stored without its top bit, which is implied to be 0. Reading one bit
      // less therefore already gives the right table position, but the stream must also advance by
      // one less or every later texel shifts.
      const Int w      = weights[indices & ((1u << length) - 1)];
      indices >>= length;
      const Int *e0 = e[2 * subset], *e1 = e[2 * subset + 1];
      // Scaling by 31/64 maps the 16-bit result to the bit pattern of a half float. The largest
      // value, 0xFFFF, becomes 31743 or 0x7BFF, the greatest finite half, so infinity and NaN
      // cannot come out.
      const HalfRGB t = {UShort((Interpolate(e0[0], e1[0], w) * 31) >> 6), UShort((Interpolate(e0[1], e1[1], w) * 31) >> 6),
                         UShort((Interpolate(e0[2], e1[2], w) * 31) >> 6)};
      Put(dest, pitch, i & 3, i >> 2, t);
   }
   return true;
}

// ---------------------------------------------------------------------------------------------
// BC7

struct BC7Mode {
   // colorBits and alphaBits are stored bits per channel of one end point, without the p-bit that
   // may extend them. alphaBits 0 means the mode is opaque.
   Byte subsets, partitionBits, rotationBits, selectionBits, colorBits, alphaBits;
   Byte endpointPBits, sharedPBits;       // one p-bit per end point, or one per subset shared by its two
   Byte indexBits, index2Bits;            // index2Bits: the second index set of modes 4 and 5
};
// The row number is the mode number. Each row adds up to 128 bits: mode 6 has 7 mode bits, 2 * 4 *
// 7 = 56 end point bits, 2 p-bits and 16 * 4 - 1 = 63 index bits.
constexpr BC7Mode BC7Modes[8] = {
   {3, 4, 0, 0, 4, 0, 1, 0, 3, 0},
   {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
   {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
   {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
   {1, 0, 2, 1, 5, 6, 0, 0, 2, 3},
   {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
   {1, 0, 0, 0, 7, 7, 1, 0, 4, 0},
   {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// The mode is the position of the lowest set bit: 0x40 is mode 6, and 0x41 is mode 0 because bit 0
// wins. A zero byte has no mode.
Int BC7ModeOf(const Byte first) // -1 for the reserved mode
{
   for(Int m = 0; m < 8; m++) if(first & (1 << m)) return m;
   return -1;
}

// Per texel of a partition: its subset in 2 bits, and the texels whose index is one bit shorter.
UInt SubsetBits(const Int subsets, const Int partition)
{
   // A single subset needs no table. The two-subset masks hold one bit per texel and are spread to
   // two, so that the caller can read every mode with the same shift by 2 * i.
   if(subsets == 1) return 0;
   if(subsets == 3) return Partitions3[partition];
   UInt bits = 0;
   for(Int i = 0; i < 16; i++) bits |= UInt((Partitions2[partition] >> i) & 1) << (2 * i);
   return bits;
}

// Texel 0 is an anchor in each case. The number of bits set equals the number of subsets, which is
// also how many bits the index set saves.
UInt AnchorMask(const Int subsets, const Int partition)
{
   if(subsets == 1) return 1;
   if(subsets == 2) return 1u | 1u << Anchor2[partition];
   return 1u | 1u << Anchor3a[partition] | 1u << Anchor3b[partition];
}

// Mode 1 straight from the two words: partition in bits 2-7, the four 6-bit end points of red,
// green and blue from bit 8, the two shared p-bits at 80 and 81, the indices from 82.
void DecodeBC7Mode1(const Byte *block, Byte *dest, const Int pitch)
{
   // Fields that lie within the low word come from the lambda. Blue starts at bit 56, so its
   // second value straddles the words: bits 62 and 63 come from lo and the next four from hi.
   const ULong lo = Load64(block), hi = Load64(block + 8);
   const auto field = [lo](const Int pos) { return Int((lo >> pos) & 63); };
   const Int pbit[2] = {Int(hi >> 16) & 1, Int(hi >> 17) & 1};
   const Int raw[4][3] = {
      {field( 8), field(32), Int(lo >> 56) & 63},
      {field(14), field(38), Int((lo >> 62) | (hi << 2)) & 63},
      {field(20), field(44), Int(hi >> 4) & 63},
      {field(26), field(50), Int(hi >> 10) & 63},
   };
   // The p-bit is shared by the two end points of a subset, hence k >> 1, and becomes the seventh
   // and lowest bit. The top bit is then repeated at the bottom: 63 with p-bit 1 gives 254 | 1 =
   // 255, and 32 with p-bit 0 gives 128 | 1 = 129.
   ULong e[4];
   for(Int k = 0; k < 4; k++) {
      Int c[3];
      for(Int ch = 0; ch < 3; ch++) {
         const Int v = (raw[k][ch] << 1 | pbit[k >> 1]) << 1; // 7 bits moved to the top of the byte
         c[ch] = v | (v >> 7);
      }
      e[k] = Lanes(c[0], c[1], c[2], 255);
   }
   const Int partition = field(2);
   const UInt subsets = Partitions2[partition];
   const Int  anchor  = Anchor2[partition];
   // Bit 82 of the block is bit 18 of the high word. The 46 bits left are fourteen 3-bit indices
   // and two 2-bit ones, so no further refill is needed.
   ULong indices = hi >> 18;
   for(Int i = 0; i < 16; i++) {
      const Int bitsHere = (i == 0 || i == anchor) ? 2 : 3;
      const ULong w = Weights3[indices & ((1u << bitsHere) - 1)];
      indices >>= bitsHere;
      const Int s = (subsets >> i) & 1;
      Put(dest, pitch, i & 3, i >> 2, FromLanes(e[2 * s] * (64 - w) + e[2 * s + 1] * w + LaneRounding));
   }
}

// Every mode through the mode table.
Bool DecodeBC7General(const Byte *block, Byte *dest, const Int pitch)
{
   // Order matters from here on: partition, rotation, selection, end points, p-bits and indices
   // follow one another in the stream, and each read moves bits.pos to the next. A field of width
   // 0 reads as 0 and moves nothing.
   const Int m = BC7ModeOf(block[0]);
   if(m < 0) { ZeroRows<Color>(dest, pitch); return false; }
   const BC7Mode &mode = BC7Modes[m];
   BlockBits bits(block);
   bits.pos = m + 1;
   const Int partition = bits.read(mode.partitionBits);
   const Int rotation  = bits.read(mode.rotationBits);
   const Int selection = bits.read(mode.selectionBits);
   BC7Endpoints ends;
   ReadBC7Endpoints(bits, m, ends);
   ExpandBC7Endpoints(bits, m, ends);

   // The index sets, read as 64-bit streams: the first always, the second (modes 4 and 5) after
   // all of the first. Anchor texels have one bit less in each.
   const Int firstBits = mode.indexBits, secondBits = mode.index2Bits;
   ULong first  = bits.window(bits.pos);
   // The first set is shorter than 16 * firstBits by one bit per anchor. In mode 4 it starts at
   // bit 50 and takes 32 - 1 = 31 bits, so the second set starts at bit 81 and its 47 bits end the
   // block.
   ULong second = secondBits ? bits.window(bits.pos + 16 * firstBits - mode.subsets) : 0;
   const UInt subsets = SubsetBits(mode.subsets, partition), anchors = AnchorMask(mode.subsets, partition);
   // The selection bit exchanges the roles of the two sets. Only mode 4 stores it: normally colour
   // uses the 2-bit set and alpha the 3-bit one, and with the bit set it is the other way round.
   // The weight tables must be switched along with the indices, as is done further down.
   const Int colorIndexBits = selection ? secondBits : firstBits;
   const Int alphaIndexBits = secondBits ? (selection ? firstBits : secondBits) : firstBits;
   const Byte *colorWeights = WeightsFor(colorIndexBits), *alphaWeights = WeightsFor(alphaIndexBits);
   ULong e0[3], e1[3], alpha0[3], alpha1[3];
   for(Int k = 0; k < mode.subsets && k < 3; k++) {
      const Byte *a = ends.c[2 * k], *b = ends.c[2 * k + 1];
      e0[k] = Lanes(a[0], a[1], a[2], a[3]);
      e1[k] = Lanes(b[0], b[1], b[2], b[3]);
      // Alpha is also kept outside the lanes because modes 4 and 5 blend it with a weight of its
      // own.
      alpha0[k] = a[3];
      alpha1[k] = b[3];
   }
   for(Int i = 0; i < 16; i++) {
      const Int anchor = (anchors >> i) & 1;
      const Int firstLength = firstBits - anchor;
      const Int firstIndex  = Int(first & ((1u << firstLength) - 1));
      first >>= firstLength;
      // Modes with one index set use the same index for colour and alpha, and the lanes then
      // interpolate all four channels together.
      Int otherIndex = firstIndex;
      if(secondBits) {
         const Int secondLength = secondBits - anchor;
         otherIndex = Int(second & ((1u << secondLength) - 1));
         second >>= secondLength;
      }
      const ULong cw = colorWeights[selection ? otherIndex : firstIndex], aw = alphaWeights[selection ? firstIndex : otherIndex];
      const Int subset = (subsets >> (2 * i)) & 3;
      ULong sum = e0[subset] * (64 - cw) + e1[subset] * cw + LaneRounding;
      // Replaces the alpha lane, which was blended with the colour weight, by one blended with the
      // alpha weight. The rounding 32 is added by hand here because the lane that carried it is
      // masked off. The sum is at most 64 * 255 + 32 = 16352 and fits the top lane.
      if(secondBits) sum = (sum & 0x0000FFFFFFFFFFFFull) | ((alpha0[subset] * (64 - aw) + alpha1[subset] * aw + 32) << 48);
      Color c = FromLanes(sum);
      // Undoes the channel rotation of modes 4 and 5, where one colour channel may be stored in
      // alpha's place. It has to come after interpolation, since the swapped channel was blended
      // with the alpha indices.
      switch(rotation) {
         case 1: std::swap(c.r, c.a); break;
         case 2: std::swap(c.g, c.a); break;
         case 3: std::swap(c.b, c.a); break;
         default: break;
      }
      Put(dest, pitch, i & 3, i >> 2, c);
   }
   return true;
}

// Low bits 10 mean that bit 1 is the lowest one set, which is mode 1. The direct path gives the
// same texels as the general one, so a change to either must be matched in the other.
Bool DecodeBC7(const Byte *block, Byte *dest, const Int pitch)
{
   if((block[0] & 3) == 2) { DecodeBC7Mode1(block, dest, pitch); return true; }
   return DecodeBC7General(block, dest, pitch);
}

} // namespace

// ---------------------------------------------------------------------------------------------

BlockBits::BlockBits(const Byte *block) : lo(Load64(block)), hi(Load64(block + 8)) {}

// Returns the 64 bits from position at on, with zeros for those past bit 127. Position 0 is
// treated apart because the left shift would be by 64, which is undefined. at must not be
// negative.
ULong BlockBits::window(const Int at)const
{
   if(at >= 128) return 0;
   if(at >= 64)  return hi >> (at - 64);
   return at ? (lo >> at) | (hi << (64 - at)) : lo;
}

// Takes at most 32 bits, as the result is a UInt. Reading past the end yields zeros instead of
// touching memory beyond the block.
UInt BlockBits::read(const Int bits)
{
   const UInt v = UInt(window(pos) & ((ULong(1) << bits) - 1));
   pos += bits;
   return v;
}

// Bit hi of the value becomes bit 0 and bit lo becomes bit hi - lo; bits outside the range are
// dropped. For hi 2 and lo 0, binary 110 turns into 011.
ULong ReverseBitField(const ULong value, const Int hi, const Int lo)
{
   ULong result = 0;
   for(Int b = hi; b >= lo; b--) result |= ((value >> b) & 1) << (hi - b);
   return result;
}

// Produces eight palette values and the 48 index bits, with texel 0 lowest. End points 200 and 60
// give six steps between them, the first being (6 * 200 + 60 + 3) / 7 = 180. In the order 60 and
// 200 there are four steps, the first (4 * 60 + 200 + 2) / 5 = 88, and the last two entries are
// exact 0 and 255. Equal end points take the second form.
void UnpackBC4Block(const Byte *block, Byte palette[8], ULong &indices)
{
   const Int a0 = block[0], a1 = block[1];
   palette[0] = Byte(a0);
   palette[1] = Byte(a1);
   if(a0 > a1) {
      for(Int k = 1; k <= 6; k++) palette[1 + k] = Byte(((7 - k) * a0 + k * a1 + 3) / 7);
   } else {
      for(Int k = 1; k <= 4; k++) palette[1 + k] = Byte(((5 - k) * a0 + k * a1 + 2) / 5);
      palette[6] = 0;
      palette[7] = 255;
   }
   indices = Load64(block) >> 16;
}

// Signed division truncates toward zero, so interpolating two equal negative end points can land
// one step nearer zero; the six-value palette ends at -127, never at -128.
void UnpackBC4SignedBlock(const Byte *block, SByte palette[8], ULong &indices)
{
   // The cast to SByte before widening keeps the sign. Two end points of -100 take the six-value
   // branch, whose steps become (-500 + 2) / 5 = -99, while indices 0 and 1 still give -100. A
   // stored -128 is passed on unchanged.
   const Int r0 = SByte(block[0]), r1 = SByte(block[1]);
   palette[0] = SByte(r0);
   palette[1] = SByte(r1);
   if(r0 > r1) {
      for(Int k = 1; k <= 6; k++) palette[1 + k] = SByte(((7 - k) * r0 + k * r1 + 3) / 7);
   } else {
      for(Int k = 1; k <= 4; k++) palette[1 + k] = SByte(((5 - k) * r0 + k * r1 + 2) / 5);
      palette[6] = -127;
      palette[7] = 127;
   }
   indices = Load64(block) >> 16;
}

// Values are grouped by channel, not by end point: all reds, then all greens, all blues and all
// alphas. End points 2 * s and 2 * s + 1 belong to subset s. The values are left at their stored
// width, and bits.pos ends at the p-bits, where ExpandBC7Endpoints must continue.
void ReadBC7Endpoints(BlockBits &bits, const Int mode, BC7Endpoints &ends)
{
   const BC7Mode &m = BC7Modes[mode];
   const Int count = m.subsets < 3 ? 2 * m.subsets : 6;
   for(Int c = 0; c < 3; c++)
      for(Int e = 0; e < count; e++) ends.c[e][c] = Byte(bits.read(m.colorBits));
   for(Int e = 0; e < count; e++) ends.c[e][3] = Byte(m.alphaBits ? bits.read(m.alphaBits) : 0);
}

void ExpandBC7Endpoints(BlockBits &bits, const Int mode, BC7Endpoints &ends)
{
   const BC7Mode &m = BC7Modes[mode];
   const Int count = m.subsets < 3 ? 2 * m.subsets : 6;
   // Stays zero in modes without p-bits. A shared p-bit is read once per subset and copied to both
   // of its end points, so the stream advances by the subset count, not by the end point count.
   Byte pbit[6] = {};
   if(m.endpointPBits)    for(Int e = 0; e < count;     e++) pbit[e] = Byte(bits.read(1));
   else if(m.sharedPBits) for(Int s = 0; s < m.subsets; s++) pbit[2 * s] = pbit[2 * s + 1] = Byte(bits.read(1));
   const Bool hasPBits = m.endpointPBits || m.sharedPBits;
   for(Int e = 0; e < count; e++)
      for(Int c = 0; c < 4; c++) {
         const Int channelBits = c < 3 ? m.colorBits : m.alphaBits;
         // Must come before the p-bit is appended: in opaque modes the p-bits extend only the
         // colour channels, and alpha becomes 255 in place of the 0 that was read.
         if(!channelBits) { ends.c[e][c] = 255; continue; }
         const Int n = channelBits + hasPBits;
         // The value with its p-bit is moved to the top of the byte and its highest bits fill the
         // gap. Four stored bits 1011 with p-bit 0 make 10110, then 176 | 176 >> 5 = 181. At the
         // full 8 bits both shifts change nothing. One repetition is enough because n is at least
         // 5 in each mode.
         Int v = hasPBits ? (ends.c[e][c] << 1) | pbit[e] : ends.c[e][c];
         v <<= 8 - n;
         ends.c[e][c] = Byte(v | (v >> n));
      }
}

// The array forms run the same decoders as the pitch forms below, treating texels as four rows of
// four, so texel (x, y) is element 4 * y + x.
void DecompressBlockBC1      (const Byte *block, Color     texels[16]) { DecodeBC1      (block, ArrayRows(texels), ArrayPitch<Color>); }
void DecompressBlockBC2      (const Byte *block, Color     texels[16]) { DecodeBC2      (block, ArrayRows(texels), ArrayPitch<Color>); }
void DecompressBlockBC3      (const Byte *block, Color     texels[16]) { DecodeBC3      (block, ArrayRows(texels), ArrayPitch<Color>); }
void DecompressBlockBC4      (const Byte *block, Color     texels[16]) { DecodeBC4      (block, ArrayRows(texels), ArrayPitch<Color>); }
void DecompressBlockBC4Signed(const Byte *block, SByte     texels[16]) { DecodeBC4Signed(block, ArrayRows(texels), ArrayPitch<SByte>); }
void DecompressBlockBC5      (const Byte *block, Color     texels[16]) { DecodeBC5      (block, ArrayRows(texels), ArrayPitch<Color>); }
void DecompressBlockBC5Signed(const Byte *block, SBytePair texels[16]) { DecodeBC5Signed(block, ArrayRows(texels), ArrayPitch<SBytePair>); }
// False means a reserved mode; the sixteen texels are zero then, not left as they were.
Bool DecompressBlockBC6      (const Byte *block, HalfRGB   texels[16]) { return DecodeBC6(block, ArrayRows(texels), ArrayPitch<HalfRGB>); }
Bool DecompressBlockBC7      (const Byte *block, Color     texels[16]) { return DecodeBC7(block, ArrayRows(texels), ArrayPitch<Color>); }
Bool DecompressBlockBC7General(const Byte *block, Color   texels[16]) { return DecodeBC7General(block, ArrayRows(texels), ArrayPitch<Color>); }
void DecompressBlockBC7Mode1 (const Byte *block, Color    texels[16]) { DecodeBC7Mode1(block, ArrayRows(texels), ArrayPitch<Color>); }
// Untyped forms that give BC6H and BC7 one signature. The pointer must lead to 16 HalfRGB here and
// to 16 Color in the BC7 form, as the cast checks nothing.
Bool DecompressBlockBC6Texels(const Byte *block, Ptr texels) { return DecompressBlockBC6(block, static_cast<HalfRGB *>(texels)); }
Bool DecompressBlockBC7Texels(const Byte *block, Ptr texels) { return DecompressBlockBC7(block, static_cast<Color   *>(texels)); }

// pitch is the distance in bytes between rows of the destination. Each call writes four full rows,
// so a caller with a partial block at the image edge needs room for the whole block.
void DecompressBlockBC1Pitch      (const Byte *block, Byte *dest, const Int pitch) { DecodeBC1      (block, dest, pitch); }
void DecompressBlockBC2Pitch      (const Byte *block, Byte *dest, const Int pitch) { DecodeBC2      (block, dest, pitch); }
void DecompressBlockBC3Pitch      (const Byte *block, Byte *dest, const Int pitch) { DecodeBC3      (block, dest, pitch); }
void DecompressBlockBC4Pitch      (const Byte *block, Byte *dest, const Int pitch) { DecodeBC4      (block, dest, pitch); }
void DecompressBlockBC4SignedPitch(const Byte *block, Byte *dest, const Int pitch) { DecodeBC4Signed(block, dest, pitch); }
void DecompressBlockBC5Pitch      (const Byte *block, Byte *dest, const Int pitch) { DecodeBC5      (block, dest, pitch); }
void DecompressBlockBC5SignedPitch(const Byte *block, Byte *dest, const Int pitch) { DecodeBC5Signed(block, dest, pitch); }
// The BC6H and BC7 results are dropped here, so a reserved mode shows only as zeroed texels.
void DecompressBlockBC6Pitch      (const Byte *block, Byte *dest, const Int pitch) { DecodeBC6      (block, dest, pitch); }
void DecompressBlockBC7Pitch      (const Byte *block, Byte *dest, const Int pitch) { DecodeBC7      (block, dest, pitch); }

// ---------------------------------------------------------------------------------------------
// Single texels: the palette and the one index a texel needs (BC6H and BC7 decode the whole block).

void DecodeTexelBC1(Color &out, const Byte *block, const Int x, const Int y)
{
   // x and y are positions within the block, 0 to 3. The shift is twice the texel number: texel
   // (1, 2) is number 9 and uses bits 18 and 19.
   Color palette[4];
   ColorPalette(block, palette, true);
   out = palette[(Load32(block + 4) >> (2 * (4 * y + x))) & 3];
}

void DecodeTexelBC2(Color &out, const Byte *block, const Int x, const Int y)
{
   const Int i = 4 * y + x;
   Color palette[4];
   ColorPalette(block + 8, palette, false);
   // The colour half starts at byte 8, so its indices are at byte 12. The whole colour is assigned
   // first and alpha second, since the palette entry brings its own alpha of 255.
   out   = palette[(Load32(block + 12) >> (2 * i)) & 3];
   out.a = Byte(((Load64(block) >> (4 * i)) & 15) * 17);
}

void DecodeTexelBC3(Color &out, const Byte *block, const Int x, const Int y)
{
   const Int i = 4 * y + x;
   Color palette[4];
   ColorPalette(block + 8, palette, false);
   out   = palette[(Load32(block + 12) >> (2 * i)) & 3];
   // Alpha comes from the block's first eight bytes, which have the layout of a BC4 channel.
   out.a = BC4Value(block, i);
}

void DecodeTexelBC4(Color &out, const Byte *block, const Int x, const Int y) { out = {BC4Value(block, 4 * y + x), 0, 0, 255}; }
void DecodeTexelBC5(Color &out, const Byte *block, const Int x, const Int y)
{
   // The same texel number serves both halves, red in the first eight bytes and green in the next
   // eight.
   const Int i = 4 * y + x;
   out = {BC4Value(block, i), BC4Value(block + 8, i), 0, 255};
}

SByte DecodeTexelBC4Signed(const Byte *block, const Int x, const Int y) { return BC4SignedValue(block, 4 * y + x); }
void  DecodeTexelBC5Signed(SBytePair &out, const Byte *block, const Int x, const Int y)
{
   const Int i = 4 * y + x;
   out = {BC4SignedValue(block, i), BC4SignedValue(block + 8, i)};
}

void DecodeTexelBC6H(HalfRGB &out, const Byte *block, const Int x, const Int y)
{
   // A texel's index position depends on the anchors before it, and its end points on the mode.
   // The full decode also covers reserved modes, for which out becomes zero.
   HalfRGB texels[16];
   DecompressBlockBC6(block, texels);
   out = texels[4 * y + x];
}

void DecodeTexelBC7(Color &out, const Byte *block, const Int x, const Int y)
{
   // Every call decodes sixteen texels to return one, so a loop over many texels of a block is
   // better served by DecompressBlockBC7. A reserved mode yields a zero colour, alpha included.
   Color texels[16];
   DecompressBlockBC7(block, texels);
   out = texels[4 * y + x];
}

} // namespace TG
