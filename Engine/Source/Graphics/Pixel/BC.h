#pragma once
// Decoders of the BC1 to BC7 block formats (BC6H unsigned only). Blocks are read as little-endian
// bytes: BC1 and BC4 take 8, the others 16. Every decoder is a pure function of its arguments.
#include "Graphics/Pixel/BlockDecode.h"
#include "Misc/Color.h"

namespace TG {

// Texel arrays of 16 texels.
void DecompressBlockBC1        (const Byte *block, Color     texels[16]);
void DecompressBlockBC2        (const Byte *block, Color     texels[16]);
void DecompressBlockBC3        (const Byte *block, Color     texels[16]);
void DecompressBlockBC4        (const Byte *block, Color     texels[16]); // (red, 0, 0, 255)
void DecompressBlockBC4Signed  (const Byte *block, SByte     texels[16]);
void DecompressBlockBC5        (const Byte *block, Color     texels[16]); // (red, green, 0, 255)
void DecompressBlockBC5Signed  (const Byte *block, SBytePair texels[16]);
Bool DecompressBlockBC6        (const Byte *block, HalfRGB   texels[16]); // false for a reserved mode: zero halves
Bool DecompressBlockBC7        (const Byte *block, Color     texels[16]); // false for the reserved mode: transparent black
Bool DecompressBlockBC6Texels  (const Byte *block, Ptr       texels);
Bool DecompressBlockBC7Texels  (const Byte *block, Ptr       texels);
void DecompressBlockBC7Mode1   (const Byte *block, Color     texels[16]); // a block whose mode is 1, straight from its two words
Bool DecompressBlockBC7General (const Byte *block, Color     texels[16]); // every mode through the mode table, mode 1 too

// The same into rows of a destination: row y at dest + y * pitch, four packed texels each.
void DecompressBlockBC1Pitch      (const Byte *block, Byte *dest, Int pitch);
void DecompressBlockBC2Pitch      (const Byte *block, Byte *dest, Int pitch);
void DecompressBlockBC3Pitch      (const Byte *block, Byte *dest, Int pitch);
void DecompressBlockBC4Pitch      (const Byte *block, Byte *dest, Int pitch);
void DecompressBlockBC4SignedPitch(const Byte *block, Byte *dest, Int pitch);
void DecompressBlockBC5Pitch      (const Byte *block, Byte *dest, Int pitch);
void DecompressBlockBC5SignedPitch(const Byte *block, Byte *dest, Int pitch);
void DecompressBlockBC6Pitch      (const Byte *block, Byte *dest, Int pitch); // a reserved mode writes zero rows
void DecompressBlockBC7Pitch      (const Byte *block, Byte *dest, Int pitch); // the reserved mode writes zero rows

// One texel (x, y from 0 to 3) of a block.
void  DecodeTexelBC1      (Color &out, const Byte *block, Int x, Int y);
void  DecodeTexelBC2      (Color &out, const Byte *block, Int x, Int y);
void  DecodeTexelBC3      (Color &out, const Byte *block, Int x, Int y);
void  DecodeTexelBC4      (Color &out, const Byte *block, Int x, Int y); // (red, 0, 0, 255)
void  DecodeTexelBC5      (Color &out, const Byte *block, Int x, Int y); // (red, green, 0, 255)
SByte DecodeTexelBC4Signed(const Byte *block, Int x, Int y);
void  DecodeTexelBC5Signed(SBytePair &out, const Byte *block, Int x, Int y);
void  DecodeTexelBC6H     (HalfRGB &out, const Byte *block, Int x, Int y); // the whole block decoded for it
void  DecodeTexelBC7      (Color &out, const Byte *block, Int x, Int y); // the whole block decoded for it

// The palette of an 8-byte alpha or red block and its 48 index bits (bytes 2 to 7).
void UnpackBC4Block      (const Byte *block, Byte  palette[8], ULong &indices);
void UnpackBC4SignedBlock(const Byte *block, SByte palette[8], ULong &indices);

struct BlockBits {                         // a 16-byte block read as a bit stream, least significant bit first
   ULong lo, hi;                           // bytes 0 to 7 and 8 to 15
   Int   pos = 0;                          // next bit to read

   explicit BlockBits(const Byte *block);
   UInt  read  (Int bits);                 // 0 to 32 bits, across the two words where needed
   ULong window(Int at)const;              // the 64 bits from bit at on, zeros past the block
};

struct BC7Endpoints {                      // end points of up to three subsets, channels r, g, b, a
   Byte c[6][4];                           // subset s takes c[2s] and c[2s + 1]
};
void ReadBC7Endpoints  (BlockBits &bits, Int mode, BC7Endpoints &ends); // the raw colour and alpha fields, alpha 0 where the mode has none
void ExpandBC7Endpoints(BlockBits &bits, Int mode, BC7Endpoints &ends); // reads the p-bits and widens every channel to 8 bits

ULong ReverseBitField(ULong value, Int hi, Int lo); // bits hi down to lo of value, bit hi becoming bit 0

} // namespace TG
