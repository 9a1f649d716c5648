/*
 * Decides which pixel types can be decoded or used in a given image mode, and encodes or decodes
 * whole block-compressed images. Image::copy sends BC1 to BC5 targets to EncodeBlockLevels and
 * other block targets to EncodeWithCodec, which always reports failure, so such a copy fails.
 * Levels are locked one mip and face at a time, and a false result can leave the target partly
 * written.
 */
#include "Graphics/Image/ImageCodecs.h"

#include "Graphics/Image/ImageCopyInternal.h"
#include "Graphics/Pixel/BCEncode.h"

#include <algorithm>

namespace TG {

namespace {

Bool IsFamily(const IMAGE_TYPE type, const IMAGE_TYPE first, const IMAGE_TYPE last) { return type >= first && type <= last; }

} // namespace

// No optional codec is registered in this program: BC6H, BC7, ETC, PVRTC and ASTC have no encoder.
Bool CanDecompress(const IMAGE_TYPE type)
{
   return !(IsFamily(type, IMAGE_BC6, IMAGE_BC7_SRGB) || IsFamily(type, IMAGE_ETC2_R, IMAGE_ETC2_RGBA_SRGB) || type == IMAGE_ETC1
         || IsFamily(type, IMAGE_PVRTC1_2, IMAGE_PVRTC1_4_SRGB) || IsFamily(type, IMAGE_ASTC_4x4, IMAGE_ASTC_8x8_SRGB));
}

Bool TypeSupportedIn(const IMAGE_TYPE type, const IMAGE_MODE mode)
{
   if(type >= IMAGE_TYPES) return false;
   // Until the usage table is filled no type can be ruled out, so the answer is yes, as it is for
   // memory and staging images.
   if(type == IMAGE_NONE || IsMemoryMode(mode) || mode == IMAGE_STAGING || !ImageTypeUsageFilled()) return true;
   Byte need = 0;
   switch(mode) {
      case IMAGE_2D:      need = IMAGE_USAGE_TEXTURE_2D; break;
      case IMAGE_3D:      need = IMAGE_USAGE_TEXTURE_3D; break;
      case IMAGE_CUBE:    need = IMAGE_USAGE_TEXTURE_CUBE; break;
      case IMAGE_RT:      need = IMAGE_USAGE_TEXTURE_2D | IMAGE_USAGE_COLOR_TARGET; break;
      case IMAGE_RT_CUBE: need = IMAGE_USAGE_TEXTURE_CUBE | IMAGE_USAGE_COLOR_TARGET; break;
      default:            need = IMAGE_USAGE_TEXTURE_2D | IMAGE_USAGE_DEPTH_TARGET; break;
   }
   // All needed bits must be present: a type that can be sampled in 2D but not drawn to passes for
   // IMAGE_2D and fails for IMAGE_RT.
   return (ImageTypeInfos[type].usage & need) == need;
}

Bool EncodeBlockLevels(const Image &src, Image &target)
{
   const BlockEncoder encoder = BlockEncoderFor(target.hwType);
   if(!encoder) return false;
   Image &source = const_cast<Image &>(src); // a read lock changes only the lock fields
   // A source with fewer faces repeats its last one, so a flat source fills each face of a cube.
   const Int lastFace = src.faces() - 1;
   for(Int mip = std::min(src.mips, target.mips) - 1; mip >= 0; mip--)
      for(Int face = 0; face < target.faces(); face++) {
         if(!source.lock(LOCK_READ, mip, std::min(face, lastFace))) return false;
         if(!target.lock(LOCK_WRITE, mip, face)) { source.unlock(); return false; }
         BlockCompressJob job{};
         job.srgb       = IsSRGB(target.hwType);
         job.blockBytes = target.hwType == IMAGE_BC1 || target.hwType == IMAGE_BC1_SRGB || target.hwType == IMAGE_BC4 || target.hwType == IMAGE_BC4_SIGN ? 8 : 16;
         // The count comes from the locked pitch, so padding blocks in a row are encoded too; a
         // pitch of 64 with 8-byte blocks gives 8.
         job.blocksX    = Int(target.pitch) / job.blockBytes;
         job.blockRows  = ImageBlocksY(target.hwW, target.hwH, mip, target.hwType);
         job.encoder    = encoder;
         job.src        = &source;
         job.dst        = &target;
         for(Int slice = 0; slice < target.lockD; slice++) {
            job.srcSlice  = std::min(slice, source.lockD - 1);
            job.destSlice = target.lockData + size_t(slice) * target.pitch2;
            CompressBlockRows(job);
         }
         target.unlock();
         source.unlock();
      }
   return true;
}

Bool EncodeWithCodec(const Image &, Image &) { return false; }

Bool DecompressWhole(const Image &src, Image &dest, const Int maxMips)
{
   if(IsFamily(src.hwType, IMAGE_PVRTC1_2, IMAGE_PVRTC1_4_SRGB))   return src.decompressPVRTC(dest, maxMips);
   if(IsFamily(src.hwType, IMAGE_ASTC_4x4, IMAGE_ASTC_8x8_SRGB))  return src.decompressASTC(dest, maxMips);
   return false;
}

} // namespace TG
