// The five orientation transforms: mip 0 is remapped pixel by pixel into a new image, its levels are
// rebuilt, and a final copy restores the original type (block types included) and mode.
#include "Graphics/Image/ImageCopyInternal.h"

#include "Graphics/Pixel/PixelAccess.h"
#include "Misc/Vec.h"

namespace TG {

namespace {

enum class Turn : Byte { MirrorX, MirrorY, Rotate180, Left, Right };

// The source pixel that result pixel (x, y) comes from; w and h are the source's size.
void SourceOf(const Turn turn, const Int x, const Int y, const Int w, const Int h, Int &sx, Int &sy)
{
   switch(turn) {
      case Turn::MirrorX:   sx = w - 1 - x; sy = y;         return;
      case Turn::MirrorY:   sx = x;         sy = h - 1 - y; return;
      case Turn::Rotate180: sx = w - 1 - x; sy = h - 1 - y; return;
      case Turn::Left:      sx = w - 1 - y; sy = x;         return;
      case Turn::Right:     sx = y;         sy = h - 1 - x; return;
   }
}

// Mip 0 of the locked source into the locked result; pixels outside the source read as zero.
void Remap(const Image &src, Image &result, const Turn turn)
{
   const Bool precise = ImageTypeInfos[result.hwType].highPrecision;
   for(Int z = 0; z < result.lockD; z++)
      for(Int y = 0; y < result.lockH; y++)
         for(Int x = 0; x < result.lockW; x++) {
            Int sx, sy;
            SourceOf(turn, x, y, src.w, src.h, sx, sy);
            const Bool inside = UInt(sx) < UInt(src.lockW) && UInt(sy) < UInt(src.lockH) && z < src.lockD;
            if(precise) {
               Vec4 c(0, 0, 0, 0);
               if(inside) GetPixelVec4(c, PixelData(src, sx, sy, z), src, false, sx, sy, z);
               SetPixelVec4(PixelData(result, x, y, z), result.type, result.hwType, c);
            } else {
               Color c{0, 0, 0, 0};
               if(inside) GetPixelColor(c, PixelData(src, sx, sy, z), src, false, sx, sy, z);
               result.setColor3D(x, y, z, c);
            }
         }
}

Bool Orient(Image &image, const Turn turn)
{
   if(image.type == IMAGE_NONE) return true;
   Image decompressed;
   Image *src = &image;
   if(IsBlock(image.hwType)) {
      if(!image.copy(decompressed, -1, -1, -1, ImageTypeUncompressed(image.type), IMAGE_MEMORY, 1, 10, 0, 10)) return false;
      src = &decompressed;
   }
   if(!src->lock(LOCK_READ)) return false;
   const Bool sideways = turn == Turn::Left || turn == Turn::Right;
   const Int w = sideways ? src->h : src->w, h = sideways ? src->w : src->h;
   Image result;
   Bool ok = result.create(w, h, src->d, src->type, src->mode, src->mips, true) && result.lock(LOCK_WRITE);
   if(ok) {
      Remap(*src, result, turn);
      result.unlock();
      ok = result.updateMipMaps(result, 0, 10)
        && result.copy(result, w, h, -1, image.type, image.mode, image.mips, 10, 0, 10);
   }
   src->unlock();
   if(ok) ReplaceImage(image, result);
   return ok;
}

} // namespace

Image &Image::mirrorX    () { Orient(*this, Turn::MirrorX);   return *this; }
Image &Image::mirrorY    () { Orient(*this, Turn::MirrorY);   return *this; }
Image &Image::rotate180  () { Orient(*this, Turn::Rotate180); return *this; }
Image &Image::rotateLeft () { Orient(*this, Turn::Left);      return *this; }
Image &Image::rotateRight() { Orient(*this, Turn::Right);     return *this; }

} // namespace TG
