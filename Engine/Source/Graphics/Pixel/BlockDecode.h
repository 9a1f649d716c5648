#pragma once
// What the 4 x 4 block decoders produce, and the decoder pair of each block format family.
// A texel array is 16 texels in row-major order: texel (x, y) is element y * 4 + x.
#include "Graphics/Pixel/ImageType.h"

namespace TG {

struct SBytePair { SByte r, g; };          // a signed two-channel texel
struct HalfRGB   { UShort r, g, b; };      // three binary16 values

enum BLOCK_TEXEL : Byte {                  // the kind of texel a family decodes to
   BLOCK_TEXEL_COLOR,                      // Color
   BLOCK_TEXEL_SBYTE,                      // SByte, the red channel
   BLOCK_TEXEL_SBYTE_PAIR,                 // SBytePair
   BLOCK_TEXEL_HALF_RGB,                   // HalfRGB
};

struct BlockDecoderPair {
   Bool (*texels)(const Byte *block, Ptr texels);          // all 16 texels of the kind; false for a reserved mode (then zeros)
   void (*pitch )(const Byte *block, Byte *dest, Int pitch); // texel (0, 0) at dest, row y at dest + y * pitch
   BLOCK_TEXEL kind;
   IMAGE_TYPE  uncompressed;                                // the destination type that takes the pitch decoder's bytes as they are
};

const BlockDecoderPair *BlockDecoders(IMAGE_TYPE hwType);   // null for a type that is no BC or ETC format
Int                     BlockTexelSize(BLOCK_TEXEL kind);   // bytes per decoded texel

} // namespace TG
