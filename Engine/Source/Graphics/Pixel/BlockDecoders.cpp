/*
 * Maps a hardware image type to a row of a constant table that pairs a block family's texel-array
 * decoder with its pitch decoder, its texel kind and its matching uncompressed type. A caller
 * looks the row up once, then calls through its function pointers block by block and sizes its
 * texel buffer from the row's kind. The table is constant, so the returned pointers stay valid for
 * the whole run and lookups share no changing state.
 */
#include "Graphics/Pixel/BC.h"
#include "Graphics/Pixel/ETC.h"

namespace TG {

namespace {

// Adapts a decoder that returns nothing to the Bool signature of the table. Decode is a template
// argument, so each instance has its own address and calls its decoder directly. The result is
// true because these decoders have no way to report a reserved mode.
template<typename T, void Decode(const Byte *, T *)> Bool Texels(const Byte *block, const Ptr texels)
{
   Decode(block, static_cast<T *>(texels));
   return true;
}

// The Color families decode into R8G8B8A8, or its sRGB twin for an sRGB source: the bytes are the same.
#define COLOR_PAIRS(texels, pitch) \
   {texels, pitch, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8}, {texels, pitch, BLOCK_TEXEL_COLOR, IMAGE_R8G8B8A8_SRGB}

// Indices into Pairs, so the order here must match the order of the rows there. A COLOR_PAIRS row
// fills two places, the plain type and then its sRGB twin: BC2 is 2 and BC2_SRGB is 3.
enum PAIR : Byte {
   BC1, BC1_SRGB, BC2, BC2_SRGB, BC3, BC3_SRGB, BC4, BC4_SIGN, BC5, BC5_SIGN, BC6, BC7, BC7_SRGB,
   ETC_RGB, ETC_RGB_SRGB, ETC_RGBA1, ETC_RGBA1_SRGB, ETC_RGBA, ETC_RGBA_SRGB, ETC_R, ETC_R_SIGN, ETC_RG, ETC_RG_SIGN,
};

// BC6, BC7 and the ETC2 colour families enter their Bool decoders directly, without the Texels
// wrapper, so a false result of theirs reaches the caller. The signed families keep SByte texels
// and signed destination types.
const BlockDecoderPair Pairs[] = {
   COLOR_PAIRS((Texels<Color, DecompressBlockBC1>), DecompressBlockBC1Pitch),
   COLOR_PAIRS((Texels<Color, DecompressBlockBC2>), DecompressBlockBC2Pitch),
   COLOR_PAIRS((Texels<Color, DecompressBlockBC3>), DecompressBlockBC3Pitch),
   {Texels<Color    , DecompressBlockBC4      >, DecompressBlockBC4Pitch      , BLOCK_TEXEL_COLOR     , IMAGE_R8G8B8A8},
   {Texels<SByte    , DecompressBlockBC4Signed>, DecompressBlockBC4SignedPitch, BLOCK_TEXEL_SBYTE     , IMAGE_R8_SIGN},
   {Texels<Color    , DecompressBlockBC5      >, DecompressBlockBC5Pitch      , BLOCK_TEXEL_COLOR     , IMAGE_R8G8B8A8},
   {Texels<SBytePair, DecompressBlockBC5Signed>, DecompressBlockBC5SignedPitch, BLOCK_TEXEL_SBYTE_PAIR, IMAGE_R8G8_SIGN},
   {DecompressBlockBC6Texels, DecompressBlockBC6Pitch, BLOCK_TEXEL_HALF_RGB, IMAGE_F16_3},
   COLOR_PAIRS(DecompressBlockBC7Texels, DecompressBlockBC7Pitch),
   COLOR_PAIRS(DecompressBlockETC2RGBTexels, DecompressBlockETC2RGBPitch),
   COLOR_PAIRS(DecompressBlockETC2RGBA1Texels, DecompressBlockETC2RGBA1Pitch),
   COLOR_PAIRS(DecompressBlockETC2RGBATexels, DecompressBlockETC2RGBAPitch),
   {Texels<Color    , DecompressBlockETC2R       >, DecompressBlockETC2RPitch       , BLOCK_TEXEL_COLOR     , IMAGE_R8G8B8A8},
   {Texels<SByte    , DecompressBlockETC2RSigned >, DecompressBlockETC2RSignedPitch , BLOCK_TEXEL_SBYTE     , IMAGE_R8_SIGN},
   {Texels<Color    , DecompressBlockETC2RG      >, DecompressBlockETC2RGPitch      , BLOCK_TEXEL_COLOR     , IMAGE_R8G8B8A8},
   {Texels<SBytePair, DecompressBlockETC2RGSigned>, DecompressBlockETC2RGSignedPitch, BLOCK_TEXEL_SBYTE_PAIR, IMAGE_R8G8_SIGN},
};

#undef COLOR_PAIRS

} // namespace

const BlockDecoderPair *BlockDecoders(const IMAGE_TYPE hwType)
{
   switch(hwType) {
      case IMAGE_BC1           : return &Pairs[BC1];
      case IMAGE_BC1_SRGB      : return &Pairs[BC1_SRGB];
      case IMAGE_BC2           : return &Pairs[BC2];
      case IMAGE_BC2_SRGB      : return &Pairs[BC2_SRGB];
      case IMAGE_BC3           : return &Pairs[BC3];
      case IMAGE_BC3_SRGB      : return &Pairs[BC3_SRGB];
      case IMAGE_BC4           : return &Pairs[BC4];
      case IMAGE_BC4_SIGN      : return &Pairs[BC4_SIGN];
      case IMAGE_BC5           : return &Pairs[BC5];
      case IMAGE_BC5_SIGN      : return &Pairs[BC5_SIGN];
      case IMAGE_BC6           : return &Pairs[BC6];
      case IMAGE_BC7           : return &Pairs[BC7];
      case IMAGE_BC7_SRGB      : return &Pairs[BC7_SRGB];
      // ETC1 shares the ETC2 RGB decoder, which reads ETC1's individual and differential blocks in
      // the same way.
      case IMAGE_ETC1          :
      case IMAGE_ETC2_RGB      : return &Pairs[ETC_RGB];
      case IMAGE_ETC2_RGB_SRGB : return &Pairs[ETC_RGB_SRGB];
      case IMAGE_ETC2_RGBA1    : return &Pairs[ETC_RGBA1];
      case IMAGE_ETC2_RGBA1_SRGB: return &Pairs[ETC_RGBA1_SRGB];
      case IMAGE_ETC2_RGBA     : return &Pairs[ETC_RGBA];
      case IMAGE_ETC2_RGBA_SRGB: return &Pairs[ETC_RGBA_SRGB];
      case IMAGE_ETC2_R        : return &Pairs[ETC_R];
      case IMAGE_ETC2_R_SIGN   : return &Pairs[ETC_R_SIGN];
      case IMAGE_ETC2_RG       : return &Pairs[ETC_RG];
      case IMAGE_ETC2_RG_SIGN  : return &Pairs[ETC_RG_SIGN];
      default                  : return nullptr;
   }
}

Int BlockTexelSize(const BLOCK_TEXEL kind)
{
   switch(kind) {
      case BLOCK_TEXEL_COLOR     : return sizeof(Color);
      case BLOCK_TEXEL_SBYTE     : return sizeof(SByte);
      case BLOCK_TEXEL_SBYTE_PAIR: return sizeof(SBytePair);
      case BLOCK_TEXEL_HALF_RGB  : return sizeof(HalfRGB);
   }
   // Reached only by a value outside the enum; the result 0 then means no texel size.
   return 0;
}

} // namespace TG
