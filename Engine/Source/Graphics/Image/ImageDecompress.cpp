// Image::decompress: block-compressed levels decoded into an uncompressed image of the same size.
#include "Graphics/Image/ImageCopyInternal.h"

#include "Graphics/Pixel/BlockDecode.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Misc/Scalar.h"

#include <algorithm>

namespace TG {

namespace {

// For 8-bit colour the decoder's bytes are the same whether they are read as sRGB or linear, so
// both types qualify; the other kinds need the exact type.
Bool TakesDecoderBytes(const IMAGE_TYPE t, const IMAGE_TYPE decoded, const BLOCK_TEXEL kind)
{
   if(kind == BLOCK_TEXEL_COLOR) return t == IMAGE_R8G8B8A8 || t == IMAGE_R8G8B8A8_SRGB;
   return t == decoded;
}

// Channels the format lacks read as 0 and alpha as 1.
Vec4 TexelVec4(const Byte *texels, const BLOCK_TEXEL kind, const Int i)
{
   switch(kind) {
      case BLOCK_TEXEL_COLOR: {
         const Byte *c = texels + i * 4;
         return Vec4(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, c[3] / 255.0f);
      }
      case BLOCK_TEXEL_SBYTE: {
         const SByte v = SByte(texels[i]);
         // Signed bytes reach -128, and -128 / 127 is below -1, hence the clamp.
         return Vec4(std::max(v / 127.0f, -1.0f), 0, 0, 1);
      }
      case BLOCK_TEXEL_SBYTE_PAIR: {
         const SBytePair p = reinterpret_cast<const SBytePair *>(texels)[i];
         return Vec4(std::max(p.r / 127.0f, -1.0f), std::max(p.g / 127.0f, -1.0f), 0, 1);
      }
      default: {
         const HalfRGB h = reinterpret_cast<const HalfRGB *>(texels)[i];
         return Vec4(HalfToFloat(h.r), HalfToFloat(h.g), HalfToFloat(h.b), 1);
      }
   }
}

// Every block of the locked source level into the locked destination level.
void DecodeLevel(const Image &src, Image &dst, const BlockDecoderPair &pair, const IMAGE_TYPE decoded)
{
   // Both types must accept the bytes, as SetPixelVec4 would otherwise have converted between
   // them.
   const Bool direct    = TakesDecoderBytes(dst.type, decoded, pair.kind) && TakesDecoderBytes(dst.hwType, decoded, pair.kind);
   const Int  blockBytes = ImageTypeInfos[src.hwType].blockBytes;
   const Int  texelSize  = BlockTexelSize(pair.kind);
   // Rounded up: a level 10 texels wide has 3 blocks, the last giving only 2 columns.
   const Int  blocksX    = (dst.lockW + 3) / 4, blocksY = (dst.lockH + 3) / 4;
   const Int  slices     = std::min(src.lockD, dst.lockD);
   // Room for 16 texels of up to 8 bytes, aligned for the casts in TexelVec4.
   alignas(8) Byte texels[16 * 8];
   for(Int z = 0; z < slices; z++)
      for(Int by = 0; by < blocksY; by++)
         for(Int bx = 0; bx < blocksX; bx++) {
            const Byte *block = src.lockData + size_t(z) * src.pitch2 + size_t(by) * src.pitch + size_t(bx) * blockBytes;
            const Int x0 = bx * 4, y0 = by * 4;
            // Only whole blocks may be decoded in place, since the decoder writes all 4 x 4 texels
            // and would run past the edge of the level.
            if(direct && x0 + 4 <= dst.lockW && y0 + 4 <= dst.lockH) {
               pair.pitch(block, dst.lockData + size_t(z) * dst.pitch2 + size_t(y0) * dst.pitch + size_t(x0) * texelSize, Int(dst.pitch));
               continue;
            }
            pair.texels(block, texels);
            // Converted or partly covered blocks go texel by texel, clipped to the level.
            for(Int y = 0; y < 4 && y0 + y < dst.lockH; y++)
               for(Int x = 0; x < 4 && x0 + x < dst.lockW; x++)
                  SetPixelVec4(PixelData(dst, x0 + x, y0 + y, z), dst.type, dst.hwType, TexelVec4(texels, pair.kind, y * 4 + x));
         }
}

} // namespace

// An empty dest is created in the decoder's type; an existing one keeps its type and mode but must
// have the same size. A failed lock returns false with the levels already decoded left in dest.
Bool Image::decompress(Image &dest, const Int maxMips)const
{
   if(&dest == this) return false;
   const BlockDecoderPair *pair = BlockDecoders(hwType);
   if(!pair) return DecompressWhole(*this, dest, maxMips);
   const IMAGE_TYPE decoded = pair->uncompressed; // 8-bit colours keep the source's sRGB-ness
   if(dest.type == IMAGE_NONE) {
      if(!dest.create(w, h, d, decoded, MemoryModeFor(mode), mips, true)) return false;
   } else if(dest.w != w || dest.h != h || dest.d != d) return false;
   // Levels of dest beyond this count are not written.
   const Int levels   = std::min({Int(mips), Int(dest.mips), maxMips});
   const Int lastFace = faces() - 1;
   Image &src = const_cast<Image &>(*this); // a read lock changes only the lock fields
   for(Int mip = levels - 1; mip >= 0; mip--)
      for(Int face = 0; face < dest.faces(); face++) {
         // If dest has more faces than the source, the last source face is repeated: a flat source
         // fills all six faces of a cube.
         if(!src.lock(LOCK_READ, mip, std::min(face, lastFace))) return false;
         // The source must not stay locked when the destination cannot be.
         if(!dest.lock(LOCK_WRITE, mip, face)) { src.unlock(); return false; }
         DecodeLevel(src, dest, *pair, decoded);
         dest.unlock();
         src.unlock();
      }
   return true;
}

} // namespace TG
