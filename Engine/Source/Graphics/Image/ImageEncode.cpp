// The block encoders and whole-image decoders Image::copy and Image::decompress hand work to.
#include "Graphics/Image/ImageCopyInternal.h"

#include "Graphics/Pixel/EncoderHooks.h"
#include "Graphics/Pixel/BCEncode.h"

#include <algorithm>

namespace TG {

namespace {

// Both ends count as inside, so this relies on each family's formats being consecutive values of
// IMAGE_TYPE. A format inserted between first and last joins the family.
Bool IsFamily(const IMAGE_TYPE type, const IMAGE_TYPE first, const IMAGE_TYPE last) { return type >= first && type <= last; }

} // namespace

// Walks only the levels both images have, smallest first. It returns false when the target format
// has no block encoder or a lock fails, and levels encoded before a failed lock stay written.
Bool EncodeBlockLevels(const Image &src, Image &target)
{
   const BlockEncoder encoder = BlockEncoderFor(target.hwType);
   if(!encoder) return false;
   Image &source = const_cast<Image &>(src); // a read lock changes only the lock fields
   const Int lastFace = src.faces() - 1;
   for(Int mip = std::min(src.mips, target.mips) - 1; mip >= 0; mip--)
      for(Int face = 0; face < target.faces(); face++) {
         // A source with fewer faces repeats its last one: a 2D source fills all six faces of a
         // cube from face 0.
         if(!source.lock(LOCK_READ, mip, std::min(face, lastFace))) return false;
         if(!target.lock(LOCK_WRITE, mip, face)) { source.unlock(); return false; }
         BlockCompressJob job{};
         job.srgb       = IsSRGB(target.hwType);
         // A 4x4 block takes 8 bytes in BC1 and BC4 and 16 otherwise, so a pitch of 1024 bytes
         // means 128 or 64 blocks per row.
         job.blockBytes = target.hwType == IMAGE_BC1 || target.hwType == IMAGE_BC1_SRGB || target.hwType == IMAGE_BC4 || target.hwType == IMAGE_BC4_SIGN ? 8 : 16;
         job.blocksX    = Int(target.pitch) / job.blockBytes;
         job.blockRows  = ImageBlocksY(target.hwW, target.hwH, mip, target.hwType);
         job.encoder    = encoder;
         job.src        = &source;
         job.dst        = &target;
         for(Int slice = 0; slice < target.lockD; slice++) {
            // A deeper target repeats the last source slice: with 2 source and 4 target slices,
            // the source slices used are 0, 1, 1, 1.
            job.srcSlice  = std::min(slice, source.lockD - 1);
            job.destSlice = target.lockData + size_t(slice) * target.pitch2;
            CompressBlockRows(job);
         }
         target.unlock();
         source.unlock();
      }
   return true;
}

// Each hook is a pointer that may be null. The test before the call turns an absent codec into
// false, the same answer as for a format of no listed family.
Bool EncodeWithCodec(const Image &src, Image &target)
{
   const IMAGE_TYPE t = target.hwType;
   if(IsFamily(t, IMAGE_BC6, IMAGE_BC7_SRGB))                                   return EncoderHookBC6H7 && EncoderHookBC6H7(src, target);
   if(IsFamily(t, IMAGE_ETC2_R, IMAGE_ETC2_RGBA_SRGB) || t == IMAGE_ETC1)       return EncoderHookETC   && EncoderHookETC  (src, target, -1);
   if(IsFamily(t, IMAGE_PVRTC1_2, IMAGE_PVRTC1_4_SRGB))                         return EncoderHookPVRTC && EncoderHookPVRTC(src, target, -1);
   if(IsFamily(t, IMAGE_ASTC_4x4, IMAGE_ASTC_8x8_SRGB))                         return EncoderHookASTC  && EncoderHookASTC (src, target);
   return false;
}

Bool DecompressWhole(const Image &src, Image &dest, const Int maxMips)
{
   if(IsFamily(src.hwType, IMAGE_PVRTC1_2, IMAGE_PVRTC1_4_SRGB))   return src.decompressPVRTC(dest, maxMips);
   if(IsFamily(src.hwType, IMAGE_ASTC_4x4, IMAGE_ASTC_8x8_SRGB))  return src.decompressASTC(dest, maxMips);
   return false;
}

} // namespace TG
