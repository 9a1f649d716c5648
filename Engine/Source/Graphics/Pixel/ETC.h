#pragma once
// Decoders of the ETC1, ETC2 and EAC block formats. An 8-byte block is one big-endian 64-bit word;
// the 16-byte formats hold two such blocks (alpha or red first). Every bit pattern decodes.
#include "Graphics/Pixel/BlockDecode.h"
#include "Misc/Color.h"

namespace TG {

// Texel arrays of 16 texels, row-major.
void DecompressBlockETC2RGB        (const Byte *block, Color     texels[16]); // ETC1 blocks too
void DecompressBlockETC2RGBA1      (const Byte *block, Color     texels[16]); // punch-through alpha
void DecompressBlockETC2RGBA       (const Byte *block, Color     texels[16]); // 8-bit EAC alpha, then ETC2 RGB
void DecompressBlockETC2R          (const Byte *block, Color     texels[16]); // (red, 0, 0, 255)
void DecompressBlockETC2RSigned    (const Byte *block, SByte     texels[16]);
void DecompressBlockETC2RG         (const Byte *block, Color     texels[16]); // (red, green, 0, 255)
void DecompressBlockETC2RGSigned   (const Byte *block, SBytePair texels[16]);
Bool DecompressBlockETC2RGBTexels  (const Byte *block, Ptr texels);
Bool DecompressBlockETC2RGBA1Texels(const Byte *block, Ptr texels);
Bool DecompressBlockETC2RGBATexels (const Byte *block, Ptr texels);

// The same into rows of a destination: row y at dest + y * pitch.
void DecompressBlockETC2RGBPitch     (const Byte *block, Byte *dest, Int pitch);
void DecompressBlockETC2RGBA1Pitch   (const Byte *block, Byte *dest, Int pitch);
void DecompressBlockETC2RGBAPitch    (const Byte *block, Byte *dest, Int pitch);
void DecompressBlockETC2RPitch       (const Byte *block, Byte *dest, Int pitch);
void DecompressBlockETC2RSignedPitch (const Byte *block, Byte *dest, Int pitch);
void DecompressBlockETC2RGPitch      (const Byte *block, Byte *dest, Int pitch);
void DecompressBlockETC2RGSignedPitch(const Byte *block, Byte *dest, Int pitch);

// 11-bit channels as 16-bit values, row-major: unsigned (v << 5) | (v >> 6), signed to -32767..32767.
void DecompressBlockEACR11(const Byte *block, UShort values[16]);
void DecodeEACR11         (ULong block, UShort values[16]);
void DecodeEACR11Signed   (ULong block, Short  values[16]);
Byte  ReduceEACR11      (UShort value);    // nearest 8-bit value
SByte ReduceEACR11Signed(Short  value);    // nearest of -127..127

// The colour modes, each writing 16 row-major Colors from the block as a 64-bit word.
Bool DecodeETC1Block            (ULong block, Color texels[16]); // individual or differential; false when a differential sum leaves 0..31
void DecodeETC2THMode           (ULong block, Color texels[16], Bool hMode);
void DecodeETC2PlanarMode       (ULong block, Color texels[16]);
void DecodeETC2PunchDifferential(ULong block, Color texels[16]); // opaque bit clear
void DecodeETC2PunchTHMode      (ULong block, Color texels[16], Bool hMode); // opaque bit clear

// One texel (x, y from 0 to 3) of a block, the whole block decoded for it.
void  DecodeTexelETC2RGB     (Color &out, const Byte *block, Int x, Int y);
void  DecodeTexelETC2RGBA1   (Color &out, const Byte *block, Int x, Int y);
void  DecodeTexelETC2RGBA    (Color &out, const Byte *block, Int x, Int y);
void  DecodeTexelETC2R       (Color &out, const Byte *block, Int x, Int y);
void  DecodeTexelETC2RG      (Color &out, const Byte *block, Int x, Int y);
SByte DecodeTexelETC2RSigned (const Byte *block, Int x, Int y);
void  DecodeTexelETC2RGSigned(SBytePair &out, const Byte *block, Int x, Int y);

} // namespace TG
