/*
 * Computes the memory layout of image levels from size, mip and type, and answers questions about
 * types: their linear twin, uncompressed form, fallback and support. The layout functions all go
 * through BlocksOf, so padded sizes, pitch and block rows agree with each other. Most answers come
 * from the ImageTypeInfos table, the sRGB pair list or the order of the IMAGE_TYPE values. Nothing
 * here changes state, but ImageSupported depends on whether the usage bits have been filled, and
 * CanDecompress on which encoder hooks are set, so their answers can change while the program
 * runs.
 */
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/EncoderHooks.h"
#include "Graphics/Pixel/ImageCopy.h"

namespace TG {

namespace {

// A type at or past IMAGE_TYPES gets the row of IMAGE_NONE, so the table is not read past its end.
const ImageTypeInfo &Row(const IMAGE_TYPE type) { return ImageTypeInfos[type < IMAGE_TYPES ? type : IMAGE_NONE]; }

// PVRTC images are square powers of two: the larger side rounded up (1 up to 1, 2^31 above 2^30).
Long PVRTCSide(const Int w, const Int h)
{
   const Long s = w > h ? w : h;
   Long p = 1;
   while(p < s) p <<= 1;
   return p;
}

// Division rounded up for v of zero or more: 5 by 4 gives (5 + 3) / 4 = 2. The divisor must not be
// zero.
Long Ceil(const Long v, const Long by) { return (v + by - 1) / by; }

// Blocks across (or down) of a level, in 64 bits so that no size can overflow before it is checked.
Long BlocksOf(const Int w, const Int h, const Int mip, const IMAGE_TYPE type, const Bool across)
{
   const ImageTypeInfo &row = Row(type);
   const Int  block = across ? row.blockW : row.blockH;
   const Int  side  = across ? w : h;
   if(IsPVRTC(type)) {
      // The square is made first and then halved per mip: 100x60 becomes 128, and mip 2 of it is
      // 32.
      Long m = PVRTCSide(w, h) >> mip;
      if(m < 0) m = 0;
      const Long blocks = Ceil(m, block);
      // PVRTC levels keep at least two blocks each way, however small the mip.
      return blocks < 2 ? 2 : blocks;
   }
   // Shifting a 32-bit Int by 32 or more is undefined; from mip 31 on, any side has reached 0
   // anyway.
   const Long shifted = mip < 31 ? side >> mip : 0;
   // A side of 10 at mip 1 is 5, which takes 2 blocks of 4; at mip 4 it is 0, which still takes
   // one block.
   if(block > 1) { const Long blocks = Ceil(shifted, block); return blocks < 1 ? 1 : blocks; }
   return shifted < 1 ? 1 : shifted;
}

// At least 1, so that a table row without a block size does not turn the padded size into 0.
Int BlockSide(const IMAGE_TYPE type, const Bool across)
{
   const ImageTypeInfo &row = Row(type);
   const Int block = across ? row.blockW : row.blockH;
   return block < 1 ? 1 : block;
}

// The sRGB types and their linear twins.
struct SRGBPair { IMAGE_TYPE srgb, linear; };
// The only source for IsSRGB and ImageTypeExcludeSRGB: an sRGB type without an entry here would
// count as linear.
constexpr SRGBPair SRGBPairs[] = {
   {IMAGE_R8G8B8A8_SRGB, IMAGE_R8G8B8A8}, {IMAGE_R8G8B8_SRGB, IMAGE_R8G8B8}, {IMAGE_L8_SRGB, IMAGE_L8},
   {IMAGE_L8A8_SRGB, IMAGE_L8A8}, {IMAGE_F32_3_SRGB, IMAGE_F32_3}, {IMAGE_F32_4_SRGB, IMAGE_F32_4},
   {IMAGE_BC1_SRGB, IMAGE_BC1}, {IMAGE_BC2_SRGB, IMAGE_BC2}, {IMAGE_BC3_SRGB, IMAGE_BC3}, {IMAGE_BC7_SRGB, IMAGE_BC7},
   {IMAGE_ETC2_RGB_SRGB, IMAGE_ETC2_RGB}, {IMAGE_ETC2_RGBA1_SRGB, IMAGE_ETC2_RGBA1}, {IMAGE_ETC2_RGBA_SRGB, IMAGE_ETC2_RGBA},
   {IMAGE_PVRTC1_2_SRGB, IMAGE_PVRTC1_2}, {IMAGE_PVRTC1_4_SRGB, IMAGE_PVRTC1_4},
   {IMAGE_ASTC_4x4_SRGB, IMAGE_ASTC_4x4}, {IMAGE_ASTC_5x4_SRGB, IMAGE_ASTC_5x4}, {IMAGE_ASTC_5x5_SRGB, IMAGE_ASTC_5x5},
   {IMAGE_ASTC_6x5_SRGB, IMAGE_ASTC_6x5}, {IMAGE_ASTC_6x6_SRGB, IMAGE_ASTC_6x6}, {IMAGE_ASTC_8x5_SRGB, IMAGE_ASTC_8x5},
   {IMAGE_ASTC_8x6_SRGB, IMAGE_ASTC_8x6}, {IMAGE_ASTC_8x8_SRGB, IMAGE_ASTC_8x8},
   {IMAGE_B8G8R8A8_SRGB, IMAGE_B8G8R8A8}, {IMAGE_B8G8R8_SRGB, IMAGE_B8G8R8},
};

} // namespace

// Relies on the PVRTC types standing together in the enum, with these two at the ends.
Bool IsPVRTC(const IMAGE_TYPE type) { return type >= IMAGE_PVRTC1_2 && type <= IMAGE_PVRTC1_4_SRGB; }

// Whole blocks turned back into pixels: a width of 10 with blocks 4 wide gives 3 * 4 = 12.
Int PaddedWidth (const Int w, const Int h, const Int mip, const IMAGE_TYPE type) { return Int(BlocksOf(w, h, mip, type, true ) * BlockSide(type, true )); }
Int PaddedHeight(const Int w, const Int h, const Int mip, const IMAGE_TYPE type) { return Int(BlocksOf(w, h, mip, type, false) * BlockSide(type, false)); }
// Bytes from one row of blocks to the next, kept in 64 bits; for types with 1x1 blocks that is a
// row of pixels.
Long ImagePitch (const Int w, const Int h, const Int mip, const IMAGE_TYPE type) { return BlocksOf(w, h, mip, type, true) * Row(type).blockBytes; }
Int ImageBlocksY(const Int w, const Int h, const Int mip, const IMAGE_TYPE type) { return Int(BlocksOf(w, h, mip, type, false)); }

// Counts the binary digits of the largest side: 256 gives 9 levels (256 down to 1), 100 gives 7,
// and all zeros give 0.
Int FullMipCount(const Int w, const Int h, const Int d)
{
   UInt largest = UInt(w > h ? w : h);
   if(Int(largest) < d) largest = UInt(d);
   Int digits = 0;
   for(; largest; largest >>= 1) digits++;
   return digits;
}

Bool IsSRGB(const IMAGE_TYPE type)
{
   for(const SRGBPair &p : SRGBPairs) if(p.srgb == type) return true;
   return false;
}

IMAGE_TYPE ImageTypeExcludeSRGB(const IMAGE_TYPE type)
{
   for(const SRGBPair &p : SRGBPairs) if(p.srgb == type) return p.linear;
   return type;
}

IMAGE_TYPE ImageTypeUncompressed(const IMAGE_TYPE type)
{
   switch(type) {
      case IMAGE_BC1: case IMAGE_ETC2_RGB: case IMAGE_ETC1: return IMAGE_R8G8B8;
      case IMAGE_BC1_SRGB: case IMAGE_ETC2_RGB_SRGB:        return IMAGE_R8G8B8_SRGB;
      case IMAGE_BC2: case IMAGE_BC3: case IMAGE_BC7: case IMAGE_ETC2_RGBA1: case IMAGE_ETC2_RGBA: case IMAGE_PVRTC1_2: case IMAGE_PVRTC1_4:
         return IMAGE_R8G8B8A8;
      case IMAGE_BC2_SRGB: case IMAGE_BC3_SRGB: case IMAGE_BC7_SRGB: case IMAGE_ETC2_RGBA1_SRGB: case IMAGE_ETC2_RGBA_SRGB:
      case IMAGE_PVRTC1_2_SRGB: case IMAGE_PVRTC1_4_SRGB:
         return IMAGE_R8G8B8A8_SRGB;
      case IMAGE_BC4: case IMAGE_ETC2_R:                    return IMAGE_R8;
      case IMAGE_BC4_SIGN: case IMAGE_ETC2_R_SIGN:          return IMAGE_R8_SIGN;
      case IMAGE_BC5: case IMAGE_ETC2_RG:                   return IMAGE_R8G8;
      case IMAGE_BC5_SIGN: case IMAGE_ETC2_RG_SIGN:         return IMAGE_R8G8_SIGN;
      case IMAGE_BC6:                                       return IMAGE_F16_3;
      default:
         // The sRGB ASTC types land here too, so their result is a linear float type, unlike the
         // other sRGB cases above.
         if(type >= IMAGE_ASTC_4x4 && type <= IMAGE_ASTC_8x8_SRGB) return IMAGE_F16_4;
         return type;
   }
}

// Gives the next type to try, and can be called repeatedly until IMAGE_NONE: R11G11B10F leads to
// F16_3, F16_4, R8G8B8A8 and then IMAGE_NONE.
IMAGE_TYPE ImageTypeFallback(const IMAGE_TYPE type)
{
   if(type >= IMAGE_TYPES || !ImageTypeInfos[type].name) return IMAGE_NONE;
   // Tested before the switch, so compressed types never reach its R8G8B8A8 default.
   if(ImageTypeInfos[type].compressed) return ImageTypeUncompressed(type);
   switch(type) {
      case IMAGE_NONE: case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: return IMAGE_NONE;
      case IMAGE_R8G8B8_SRGB: case IMAGE_L8_SRGB: case IMAGE_L8A8_SRGB: case IMAGE_B8G8R8A8_SRGB: case IMAGE_B8G8R8_SRGB:
         return IMAGE_R8G8B8A8_SRGB;
      case IMAGE_F16_3:       return IMAGE_F16_4;
      case IMAGE_R11G11B10F:  return IMAGE_F16_3;
      case IMAGE_F32_3_SRGB:  return IMAGE_F32_3;
      case IMAGE_F32_4_SRGB:  return IMAGE_F32_4;
      default:                return IMAGE_R8G8B8A8;
   }
}

Bool IgnoreGamma(const UInt copyFlags, const IMAGE_TYPE a, const IMAGE_TYPE b)
{
   if(IsSRGB(a) == IsSRGB(b)) return true;
   // With neither flag or with both, gamma equals neither constant below, and the precisions
   // decide: only a pair of 8-bit types skips the conversion.
   const UInt gamma = copyFlags & UInt(COPY_CONVERT_GAMMA | COPY_IGNORE_GAMMA);
   if(gamma == COPY_IGNORE_GAMMA)  return true;
   if(gamma == COPY_CONVERT_GAMMA) return false;
   return Row(a).precision == IMAGE_PRECISION_8 && Row(b).precision == IMAGE_PRECISION_8;
}

Bool ImageTypesMatch(const IMAGE_TYPE a, const IMAGE_TYPE b, const Bool ignoreGamma)
{
   return ignoreGamma ? ImageTypeExcludeSRGB(a) == ImageTypeExcludeSRGB(b) : a == b;
}

namespace {

// The usage bits each GPU mode needs of its type.
Byte ModeUsage(const IMAGE_MODE mode)
{
   switch(mode) {
      case IMAGE_2D:         return IMAGE_USAGE_TEXTURE_2D;
      case IMAGE_3D:         return IMAGE_USAGE_TEXTURE_3D;
      case IMAGE_CUBE:       return IMAGE_USAGE_TEXTURE_CUBE;
      case IMAGE_RT:         return IMAGE_USAGE_TEXTURE_2D | IMAGE_USAGE_COLOR_TARGET;
      case IMAGE_RT_CUBE:    return IMAGE_USAGE_TEXTURE_CUBE | IMAGE_USAGE_COLOR_TARGET;
      case IMAGE_DS:
      case IMAGE_SHADOW_MAP: return IMAGE_USAGE_TEXTURE_2D | IMAGE_USAGE_DEPTH_TARGET;
      // No bits needed, so every valid type passes for such a mode.
      default:               return 0;
   }
}

} // namespace

Bool ImageSupported(const IMAGE_TYPE type, const IMAGE_MODE mode, const Int samples)
{
   if(type >= IMAGE_TYPES) return false;
   // Memory and staging images need no GPU support. Until the usage bits are filled, every valid
   // type is reported as supported.
   if(type == IMAGE_NONE || mode == IMAGE_MEMORY || mode == IMAGE_MEMORY_CUBE || mode == IMAGE_STAGING || !ImageTypeUsageFilled()) return true;
   const Byte need = Byte(ModeUsage(mode) | (samples > 1 ? IMAGE_USAGE_MULTI_SAMPLE : 0));
   // Every needed bit must be there: a multi-sampled IMAGE_RT needs texture, colour target and
   // multi-sample together.
   return (ImageTypeInfos[type].usage & need) == need;
}

// The types tested here can be decompressed only while their hook is set; every other type,
// uncompressed ones included, gives true.
Bool CanDecompress(const IMAGE_TYPE type)
{
   switch(type) {
      case IMAGE_BC6: case IMAGE_BC7: case IMAGE_BC7_SRGB: return EncoderHookBC6H7 != nullptr;
      case IMAGE_ETC1:                                      return EncoderHookETC   != nullptr;
      default: break;
   }
   // This test and the ASTC one are enum ranges, so a type inserted between their ends would be
   // tied to that hook.
   if(type >= IMAGE_ETC2_R && type <= IMAGE_ETC2_RGBA_SRGB) return EncoderHookETC   != nullptr;
   if(IsPVRTC(type))                                        return EncoderHookPVRTC != nullptr;
   if(type >= IMAGE_ASTC_4x4 && type <= IMAGE_ASTC_8x8_SRGB) return EncoderHookASTC  != nullptr;
   return true;
}

} // namespace TG
