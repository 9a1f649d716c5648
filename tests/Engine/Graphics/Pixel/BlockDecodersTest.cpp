/*
 * Checks the block decoders against each other rather than against stored pictures. A table of
 * expected formats is compared with what BlockDecoders returns for every image type. Random blocks
 * then go through two routes that must agree byte for byte: the decoder writing a packed texel
 * array and the one writing rows at a pitch. The ETC2 single-texel decoders are held to the
 * whole-block decoders in the same way.
 */
#include <gtest/gtest.h>

#include "Graphics/Pixel/BlockDecode.h"
#include "Graphics/Pixel/ETC.h"
#include "Engine/Graphics/Pixel/ColorCompare.h"

#include <cstring>
#include <random>
#include <vector>

using namespace TG;

namespace {

// One expected row of the lookup: the block format, the kind of texel its decoders write, and the
// plain image type with that layout. Signed formats get signed byte kinds, since the unsigned
// bytes of Color cannot hold negative values.
struct Family { IMAGE_TYPE type; BLOCK_TEXEL kind; IMAGE_TYPE uncompressed; };

const Family Families[] = {
   {IMAGE_BC1, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8}, {IMAGE_BC1_SRGB, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8_SRGB},
   {IMAGE_BC2, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8}, {IMAGE_BC2_SRGB, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8_SRGB},
   {IMAGE_BC3, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8}, {IMAGE_BC3_SRGB, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8_SRGB},
   {IMAGE_BC4, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8}, {IMAGE_BC4_SIGN, BLOCK_TEXEL_SBYTE, IMAGE_R8_SIGN},
   {IMAGE_BC5, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8}, {IMAGE_BC5_SIGN, BLOCK_TEXEL_SBYTE_PAIR, IMAGE_R8G8_SIGN},
   {IMAGE_BC6, BLOCK_TEXEL_HALF_RGB, IMAGE_F16_3},
   {IMAGE_BC7, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8}, {IMAGE_BC7_SRGB, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8_SRGB},
   {IMAGE_ETC1, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8},
   {IMAGE_ETC2_RGB, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8}, {IMAGE_ETC2_RGB_SRGB, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8_SRGB},
   {IMAGE_ETC2_RGBA1, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8}, {IMAGE_ETC2_RGBA1_SRGB, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8_SRGB},
   {IMAGE_ETC2_RGBA, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8}, {IMAGE_ETC2_RGBA_SRGB, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8_SRGB},
   {IMAGE_ETC2_R, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8}, {IMAGE_ETC2_R_SIGN, BLOCK_TEXEL_SBYTE, IMAGE_R8_SIGN},
   {IMAGE_ETC2_RG, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8}, {IMAGE_ETC2_RG_SIGN, BLOCK_TEXEL_SBYTE_PAIR, IMAGE_R8G8_SIGN},
};

// Fills all 16 bytes from two 64-bit draws. Formats with 8-byte blocks use just the first half.
void RandomBlock(std::mt19937_64 &random, Byte (&block)[16])
{
   for(Int i = 0; i < 16; i += 8) { const ULong v = random(); std::memcpy(block + i, &v, 8); }
}

} // namespace

TEST(BlockDecoders, everyBlockFormatHasItsPairAndNoOtherType)
{
   Int found = 0;
   for(Int t = 0; t < IMAGE_TYPES; t++) {
      const BlockDecoderPair *pair = BlockDecoders(IMAGE_TYPE(t));
      const Family *family = nullptr;
      for(const Family &f : Families) if(f.type == t) family = &f;
      // A type absent from the table must have no decoders, so a newly supported block format
      // fails here until it gets a row.
      if(!family) { EXPECT_EQ(pair, nullptr) << ImageTypeName(IMAGE_TYPE(t)); continue; }
      ASSERT_NE(pair, nullptr) << ImageTypeName(IMAGE_TYPE(t));
      EXPECT_EQ(pair->kind, family->kind) << ImageTypeName(IMAGE_TYPE(t));
      EXPECT_EQ(pair->uncompressed, family->uncompressed) << ImageTypeName(IMAGE_TYPE(t));
      found++;
   }
   // Each type is counted once, so a duplicated row, or one whose type lies outside the loop's
   // range, leaves the count short.
   EXPECT_EQ(found, Int(std::size(Families)));
}

// Rows wider than the block, with guard bytes: the pitch decoder fills exactly its four rows.
TEST(BlockDecoders, pitchDecoderEqualsTexelArrayOnRandomBlocks)
{
   // The fixed seed repeats the same blocks on each run, so a reported block number can be
   // reproduced.
   std::mt19937_64 random(11);
   for(const Family &f : Families) {
      SCOPED_TRACE(ImageTypeName(f.type));
      const BlockDecoderPair &pair = *BlockDecoders(f.type);
      // For Color texels of 4 bytes a row is 16 bytes and the pitch 21. The 5 spare bytes are the
      // guard, and they also put later rows at odd addresses.
      const Int texel = BlockTexelSize(pair.kind), row = 4 * texel, pitch = row + 5;
      for(Int n = 0; n < 2000; n++) {
         Byte block[16];
         RandomBlock(random, block);
         if(n == 0) block[0] = 0;                            // the reserved BC7 mode, a valid block elsewhere
         Byte texels[16 * 8];
         // Refilled for each block, so neither guard damage nor decoded bytes carry over from the
         // block before.
         std::vector<Byte> rows(4 * pitch, 0xA5);
         pair.texels(block, texels);
         pair.pitch(block, rows.data(), pitch);
         for(Int y = 0; y < 4; y++) {
            ASSERT_EQ(std::memcmp(rows.data() + y * pitch, texels + y * row, row), 0) << "block " << n << " row " << y;
            for(Int g = row; g < pitch; g++) ASSERT_EQ(rows[y * pitch + g], 0xA5) << "block " << n << " row " << y;
         }
      }
   }
}

TEST(BlockDecoders, etcTexelDecodersPickTheirTexelOfTheBlock)
{
   std::mt19937_64 random(13);
   for(Int n = 0; n < 200; n++) {
      Byte block[16];
      RandomBlock(random, block);
      // The same 16 random bytes are decoded as every format, each into its own array, to serve as
      // the reference for the texel loop.
      Color rgb[16], rgba1[16], rgba[16], r[16], rg[16];
      SByte rs[16];
      SBytePair rgs[16];
      DecompressBlockETC2RGB(block, rgb);
      DecompressBlockETC2RGBA1(block, rgba1);
      DecompressBlockETC2RGBA(block, rgba);
      DecompressBlockETC2R(block, r);
      DecompressBlockETC2RG(block, rg);
      DecompressBlockETC2RSigned(block, rs);
      DecompressBlockETC2RGSigned(block, rgs);
      for(Int y = 0; y < 4; y++)
         for(Int x = 0; x < 4; x++) {
            // Decoded arrays run row by row, although ETC numbers the texels inside a block column
            // by column; a decoder that swaps x and y fails here.
            const Int i = y * 4 + x;
            Color c;
            SBytePair s;
            DecodeTexelETC2RGB(c, block, x, y);   ASSERT_EQ(c, rgb[i]);
            DecodeTexelETC2RGBA1(c, block, x, y); ASSERT_EQ(c, rgba1[i]);
            DecodeTexelETC2RGBA(c, block, x, y);  ASSERT_EQ(c, rgba[i]);
            DecodeTexelETC2R(c, block, x, y);     ASSERT_EQ(c, r[i]);
            DecodeTexelETC2RG(c, block, x, y);    ASSERT_EQ(c, rg[i]);
            ASSERT_EQ(DecodeTexelETC2RSigned(block, x, y), rs[i]);
            DecodeTexelETC2RGSigned(s, block, x, y);
            ASSERT_EQ(s.r, rgs[i].r);
            ASSERT_EQ(s.g, rgs[i].g);
         }
   }
}
