#pragma once
// What the copy, cube and file code of the image folder share between their sources.
#include "Graphics/Image/Image.h"

namespace TG {

// The filter numbers 8, 9 and 10: as 5 when building mip levels, as 4 when deciding whether
// existing levels may be reused.
inline Int MipBuildFilter(const Int filter) { return filter >= 8 && filter <= 10 ? 5 : filter; }
inline Int ReuseFilter   (const Int filter) { return filter >= 8 && filter <= 10 ? 4 : filter; }

inline Int  AtLeast1 (const Int v) { return v < 1 ? 1 : v; }
inline Bool IsBlock  (const IMAGE_TYPE type) { return type < IMAGE_TYPES && ImageTypeInfos[type].compressed; }
inline IMAGE_MODE MemoryModeFor(const IMAGE_MODE mode) { return IsCubeMode(mode) ? IMAGE_MEMORY_CUBE : IMAGE_MEMORY; }

// Bytes of one mip as a file header describes it: rows of pitch bytes, times slices and faces, and
// the sum of such sizes, both saturating where a corrupt header's sizes would overflow.
constexpr Long SaturatedBytes = 0x7FFFFFFFFFFFFFFF;
inline Long MipBytes(const Long pitch, const Long rows, const Long slices, const Long faces)
{
   Long a, b, c;
   if(__builtin_mul_overflow(pitch, rows, &a) || __builtin_mul_overflow(a, slices, &b) || __builtin_mul_overflow(b, faces, &c)) return SaturatedBytes;
   return c;
}
inline Long AddBytes(const Long a, const Long b) { Long s; return __builtin_add_overflow(a, b, &s) ? SaturatedBytes : s; }

// dest takes over src's record; src is left empty. Used for memory images and freshly created ones.
void ReplaceImage(Image &dest, Image &src);

// The cube side of Image::copy: a flat source onto the six faces of a cube target, and the blurred
// chain of a memory cube whose level 0 is filled, converted to the asked type and mode into dest.
Bool CopyFlatToCube(const Image &src, Image &dest, Int w, Int h, Int type, Int mode, Int mips, Int filter, UInt flags);
Bool BlurCubeChain (Image &cube, Image &dest, Int type, Int mode, Int filter, UInt flags);

// BC1 to BC5 encoding of every common level, face and slice of src (uncompressed, same size) into
// target; false for any other target type.
Bool EncodeBlockLevels(const Image &src, Image &target);
// The whole-image decoders of the PVRTC and ASTC types; false for any other type.
Bool DecompressWhole(const Image &src, Image &dest, Int maxMips);
// The whole-image encoder of the family of a block type other than BC1 to BC5; false when none is registered.
Bool EncodeWithCodec(const Image &src, Image &target);

} // namespace TG
