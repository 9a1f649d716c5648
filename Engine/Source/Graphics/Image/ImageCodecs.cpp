#include "Graphics/Image/ImageCodecs.h"

#include "Graphics/Image/ImageCopyInternal.h"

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
   return (ImageTypeInfos[type].usage & need) == need;
}

Bool EncodeBlockLevels(const Image &, Image &) { return false; }
Bool EncodeWithCodec  (const Image &, Image &) { return false; }
Bool DecompressWhole  (const Image &, Image &, Int) { return false; }

} // namespace TG
