// Image::copy, the engine's one conversion road, and the mip-level helpers around it.
#include "Graphics/Image/ImageCopyInternal.h"

#include "Application/Error.h"
#include "Graphics/Pixel/ImageCopy.h"
#include "Misc/Str.h"

#include <algorithm>
#include <cstring>

namespace TG {

namespace {

Bool SameSize(const Image &image, const Int w, const Int h, const Int d) { return image.w == w && image.h == h && image.d == d; }

// A level of image: its size, at least 1 per axis.
void LevelSize(const Image &image, const Int mip, Int &w, Int &h, Int &d)
{
   // The shift reaches 0 on a short axis before the long one is done: level 2 of an 8x2 image is
   // 2x1, not 2x0.
   w = AtLeast1(image.w >> mip);
   h = AtLeast1(image.h >> mip);
   d = AtLeast1(image.d >> mip);
}

// Both levels locked: the source's bytes into the target's layout.
void CopyLocked(const Image &src, Image &dst)
{
   // Row counts are in blocks and come from the stored size, because source and target may be
   // padded differently.
   CopyImageData(src.lockData, dst.lockData, src.pitch, dst.pitch, ImageBlocksY(src.hwW, src.hwH, src.lockMip, src.hwType),
                 ImageBlocksY(dst.hwW, dst.hwH, dst.lockMip, dst.hwType), src.pitch2, dst.pitch2, src.lockD, dst.lockD);
}

Image &Unconst(const Image &image) { return const_cast<Image &>(image); } // a read lock changes only the lock fields

// Step 8: levels of the source that already have the target's size and type, copied byte for byte.
// Returns how many target levels were filled, 0 when the copy cannot be made this way.
Int CopyExistingLevels(const Image &src, Image &target, const UInt flags, const Bool blur)
{
   const Bool ignore = IgnoreGamma(flags, src.hwType, target.hwType);
   // With gamma ignored, the sRGB and linear variants of a format count as one, since their bytes
   // can be moved unchanged.
   const auto plain  = [ignore](const IMAGE_TYPE t) { return ignore ? ImageTypeExcludeSRGB(t) : t; };
   if(plain(src.hwType) != plain(target.hwType)) return 0;
   // A target stored in another type than its label takes raw bytes only from a source that
   // carries the same label.
   if(plain(target.type) != plain(target.hwType) && plain(target.type) != plain(src.type)) return 0;
   if(target.w > src.w || target.h > src.h || target.d > src.d) return 0;
   // Finds the source level that matches the target's top level: for a 256x256 source with 9
   // levels and a 64x64 target, first is 2 and up to 7 levels can be taken.
   Int first = -1;
   for(Int mip = 0; mip < src.mips && first < 0; mip++) {
      Int w, h, d;
      LevelSize(src, mip, w, h, d);
      if(w == target.w && h == target.h && d == target.d) first = mip;
   }
   if(first < 0) return 0;
   const Int count    = std::min({src.mips - first, Int(target.mips), blur ? 1 : 255});
   const Int lastFace = src.faces() - 1;
   for(Int level = 0; level < count; level++)
      for(Int face = 0; face < target.faces(); face++) {
         // A failed lock reports 0 even when earlier levels were written, so the caller fills the
         // target again by conversion.
         if(!Unconst(src).lock(LOCK_READ, first + level, std::min(face, lastFace))) return 0;
         if(!target.lock(LOCK_WRITE, level, face)) { Unconst(src).unlock(); return 0; }
         CopyLocked(src, target);
         target.unlock();
         Unconst(src).unlock();
      }
   return count;
}

// createFromMemory without its fallback walk: the levels of a memory image handed to createEx.
Bool CreateFromLevels(Image &dest, const Image &src, const Int type, const Int mode)
{
   if(!IsMemoryMode(src.mode) || src.mips > 32) return false;
   // createEx receives bare pointers without a pitch, so the source must have exactly the padded
   // size that its type calls for.
   if(src.hwW != PaddedWidth(src.w, src.h, 0, src.hwType) || src.hwH != PaddedHeight(src.w, src.h, 0, src.hwType)) return false;
   const Byte *levels[32] = {};
   for(Int mip = 0; mip < src.mips; mip++) levels[mip] = src.pixelData(mip, 0);
   Image made;
   // When dest is also the source, the level pointers lead into its own memory, which has to live
   // until createEx has read it.
   Image &target = &dest == &src ? made : dest;
   if(!target.createEx(src.w, src.h, src.d, src.hwType, IMAGE_MODE(mode), src.mips, src.samples, levels, 0)) return false;
   if(&target != &dest) ReplaceImage(dest, target);
   // The image was created with the source's stored type; the label asked for goes on afterwards,
   // so type and hwType may differ.
   dest.type = IMAGE_TYPE(type);
   return true;
}

} // namespace

// Moves ownership by copying the record bytewise: dest first releases what it held, and src is
// zeroed so that two records never own the same pixels.
void ReplaceImage(Image &dest, Image &src)
{
   if(&dest == &src) return;
   dest.del();
   std::memcpy(static_cast<void *>(&dest), &src, sizeof(Image));
   std::memset(static_cast<void *>(&src), 0, sizeof(Image));
   ImageVersionBump(dest);                 // the record now holds other content
}

// Tries the cheap routes first: a new label, the levels handed to the device, a byte copy of
// matching levels, and only then decoding, resizing and encoding. Sizes and a type below 1, and a
// negative mode or mip count, take defaults from this image. dest may be this image.
Bool Image::copy(Image &dest, Int nw, Int nh, Int nd, Int ntype, Int nmode, Int nmips, const Int filter, UInt flags, const Int mipFilter)const
{
   // 1 to 3: an empty source, the defaults, and the cube hand-overs.
   if(type == IMAGE_NONE) { dest.del(); return true; }
   if(ntype < 1) ntype = type;
   if(nmode < 0) nmode = mode;
   if(ntype >= IMAGE_TYPES || nmode > IMAGE_STAGING) return false;
   // A cube is unrolled into a strip first, and the nested call then sees a flat source; below the
   // next two checks, source and target are both cubes or both not.
   if(IsCubeMode(mode) && !IsCubeMode(IMAGE_MODE(nmode))) {
      Image strip;
      if(!strip.cubeToStrip(*this)) return false;
      return strip.copy(dest, nw, nh, nd, ntype, nmode, nmips, filter, flags, mipFilter);
   }
   if(!IsCubeMode(mode) && IsCubeMode(IMAGE_MODE(nmode))) return CopyFlatToCube(*this, dest, nw, nh, ntype, nmode, nmips, filter, flags);

   // 4: size and mip count.
   if(nw < 1) nw = w;
   if(nh < 1) nh = h;
   if(nd < 1) nd = d;
   const Bool sameSize = SameSize(*this, nw, nh, nd);
   const Int  full     = FullMipCount(nw, nh, nd);
   // A partial chain keeps its count and a full one stays full: 256x256 with 9 levels copied to
   // 128x128 gets 8, while a single level stays single.
   if(nmips < 0) nmips = sameSize || mips < full ? mips : mips == 1 ? 1 : full;
   // Zero is not a default but a request for the full chain, and a count that is too large is cut
   // to it.
   if(nmips < 1 || nmips > full) nmips = full;
   const IMAGE_TYPE newType = IMAGE_TYPE(ntype);
   const IMAGE_MODE newMode = IMAGE_MODE(nmode);
   const Bool blur = (flags & COPY_BLUR_CUBE) && IsCubeMode(newMode) && nmips > 1;

   // 5: in place with nothing to do, or only a new label.
   if(&dest == this && sameSize && newMode == mode && nmips == mips && !blur) {
      if(newType == type) return true;
      if(IsMemoryMode(mode)) {
         // Matching types have the same byte layout, so changing both labels is enough and no
         // pixel is touched. Other types go on to a real conversion.
         if(ImageTypesMatch(hwType, newType, IgnoreGamma(flags, hwType, newType))) {
            dest.type = dest.hwType = newType;
            return true;
         }
      }
   }

   // 6: a memory image onto the device through its own levels.
   if(IsMemoryMode(mode) && !IsMemoryMode(newMode)) {
      // Walks down the fallback types until the device supports one in the new mode; reaching
      // IMAGE_NONE means that none fits.
      IMAGE_TYPE stored = newType;
      while(stored != IMAGE_NONE && !ImageSupported(stored, newMode, 1)) stored = ImageTypeFallback(stored);
      if(stored == IMAGE_NONE) return false;
      if(stored == newType || !(flags & COPY_NO_FALLBACK)) {
         const Image *levels = this;
         Image converted;
         UInt  createFlags = flags;
         const Bool direct = IsCubeMode(mode) == IsCubeMode(newMode) && hwType == stored && sameSize && nmips == mips && !blur
                          && hwW == PaddedWidth(w, h, 0, stored) && hwH == PaddedHeight(w, h, 0, stored);
         // Levels that do not fit as they are get converted in memory first. That nested copy has
         // a memory mode as its target, so it does not enter this step again. It has also done the
         // blur already, hence the cleared flag.
         if(!direct) {
            if(ImageTypeUsageFilled() || !IsBlock(stored)) {
               if(!copy(converted, nw, nh, nd, stored, MemoryModeFor(newMode), nmips, filter, flags, mipFilter)) return false;
               levels = &converted;
               createFlags &= ~UInt(COPY_BLUR_CUBE);
            } else levels = nullptr;
         }
         // A failure here is not final: the steps below still try to create the target and fill
         // it.
         if(levels && createFromMemory(dest, *levels, newType, newMode, createFlags)) return true;
      }
   }

   // 7: the target, a temporary when converting in place.
   Image temp;
   Image &target = &dest == this ? temp : dest;
   // Blurring works on uncompressed pixels in memory; BlurCubeChain receives the final type and
   // mode and produces dest from this intermediate cube.
   const IMAGE_TYPE createType = blur ? ImageTypeUncompressed(newType) : newType;
   const IMAGE_MODE createMode = blur ? IMAGE_MEMORY_CUBE : newMode;
   if(!target.create(nw, nh, nd, createType, createMode, nmips, !(flags & COPY_NO_FALLBACK))) return false;

   // 8 to 11: the levels that can be filled from the source.
   Int filled = 0;
   const Bool shrinks = nw <= w && nh <= h && nd <= d;
   // When shrinking, an existing smaller level may stand in for a resize only if the mip filter
   // matches the requested filter, and neither edge keeping nor blurring is asked for.
   if(sameSize || (shrinks && MipBuildFilter(mipFilter) == ReuseFilter(filter) && !(flags & COPY_KEEP_EDGES) && !blur))
      filled = CopyExistingLevels(*this, target, flags, blur);
   if(!filled) {
      const Image *src = this;
      Image decoded;
      if(IsBlock(hwType)) {
         // With equal sizes and no gamma conversion the blocks are decoded straight into the
         // target, which saves an intermediate image.
         if(sameSize && IgnoreGamma(flags, hwType, target.hwType) && !IsBlock(target.hwType)) {
            if(!decompress(target, blur ? 1 : 255)) return false;
            filled = std::min(Int(mips), Int(target.mips));
            if(blur) filled = 1;
         } else {
            if(!decompress(decoded, blur ? 1 : 255)) return false;
            src = &decoded;
         }
      }
      if(!filled && IsBlock(target.hwType)) {
         Image resized;
         if(!SameSize(*src, nw, nh, nd)) {
            const IMAGE_MODE resizedMode = IsCubeMode(src->mode) && IsCubeMode(target.mode) ? IMAGE_MEMORY_CUBE : IMAGE_MEMORY;
            // Only the top level is resized, so common below becomes 1 and the rest of the chain
            // is built from the encoded result.
            if(!resized.create(nw, nh, nd, src->hwType, resizedMode, 1, false)) return false;
            if(!ImageCopyConvert(*src, resized, FILTER_TYPE(filter), Int(flags), 1)) return false;
            src = &resized;
         }
         const Bool encoded = target.hwType >= IMAGE_BC1 && target.hwType <= IMAGE_BC5_SIGN ? EncodeBlockLevels(*src, target)
                                                                                             : EncodeWithCodec(*src, target);
         if(!encoded) return false;
         const Int common = std::min(Int(src->mips), Int(target.mips));
         // Levels the source could not supply continue from the last encoded one; with 3 common
         // levels, level 2 is the source for level 3 onwards.
         if(!target.updateMipMaps(target, common - 1, mipFilter, flags, common - 1)) return false;
         if(&target == &temp) ReplaceImage(dest, temp);
         return true;
      }
      if(!filled) {
         // After a resize the source's lower levels no longer match the target's sizes, and a blur
         // rebuilds them anyway, so only the top level is converted.
         const Int levels = !SameSize(*src, nw, nh, nd) || blur ? 1 : src->mips;
         if(!ImageCopyConvert(*src, target, FILTER_TYPE(filter), Int(flags), levels)) return false;
         filled = std::min(levels, Int(target.mips));
      }
   }

   // 12: the remaining levels, then the result into place.
   if(blur) {
      if(!BlurCubeChain(target, dest, newType, newMode, filter, flags)) return false;
      return true;
   }
   if(!target.updateMipMaps(target, filled - 1, mipFilter, flags, filled - 1)) return false;
   if(&target == &temp) ReplaceImage(dest, temp);
   return true;
}

void Image::mustCopy(Image &dest, const Int nw, const Int nh, const Int nd, const Int ntype, const Int nmode, const Int nmips, const Int filter,
                     const UInt flags)const
{
   if(copy(dest, nw, nh, nd, ntype, nmode, nmips, filter, flags, 10)) return;
   // Resolves the type as copy does, so that the codec hint is judged on the type really asked
   // for; an out-of-range type becomes IMAGE_NONE and gets no hint.
   const IMAGE_TYPE asked = ntype < 1 ? type : ntype < IMAGE_TYPES ? IMAGE_TYPE(ntype) : IMAGE_NONE;
   Str text = "Can't copy Image";
   if(!CanDecompress(asked)) text += "\n'SupportCompress*' function was not called";
   FatalExit(text);
}

Bool Image::createFromMemory(Image &dest, const Image &src, const Int ntype, const Int nmode, const UInt flags)
{
   if(CreateFromLevels(dest, src, ntype, nmode)) return true;
   if(flags & COPY_NO_FALLBACK) return false;
   if(!IsMemoryMode(src.mode) || src.mips > 32) return false;
   // The fallback type may differ in gamma from the source, so conversion is forced on. Blurring
   // is left out because this step only changes the format.
   const UInt convertFlags = (flags & ~UInt(COPY_BLUR_CUBE | COPY_IGNORE_GAMMA)) | COPY_CONVERT_GAMMA;
   for(IMAGE_TYPE t = ImageTypeFallback(src.hwType); t != IMAGE_NONE; t = ImageTypeFallback(t)) {
      if(!ImageSupported(t, IMAGE_MODE(nmode), 1)) continue;
      Image converted;
      // Each attempt converts from src and not from the previous attempt, so losses do not add up
      // along the fallback chain.
      if(src.copy(converted, -1, -1, -1, t, src.mode, -1, 10, convertFlags) && CreateFromLevels(dest, converted, ntype, nmode)) return true;
   }
   return false;
}

// Builds the levels after startLevel, face by face, each from the one before it. source may be
// this image, since extractMipMap makes a separate copy. A failure is remembered while the
// remaining levels and faces are still tried.
Bool Image::updateMipMaps(const Image &source, const Int sourceMip, const Int mipFilter, const UInt flags, const Int startLevel)
{
   if(startLevel + 1 >= mips) return true;
   if(sourceMip < 0 || sourceMip >= source.mips) return false;
   // Block formats are filtered in an uncompressed type, so the working level is not encoded and
   // decoded again at each step.
   const IMAGE_TYPE work = IsBlock(hwType) ? ImageTypeUncompressed(hwType) : hwType;
   const Int sourceLastFace = source.faces() - 1;
   Bool ok = true;
   for(Int face = faces() - 1; face >= 0; face--) {
      Image level;
      if(!source.extractMipMap(level, work, sourceMip, std::min(face, sourceLastFace), flags)) { ok = false; continue; }
      for(Int mip = startLevel + 1; mip < mips; mip++) {
         // Halves the working image in place: from an 8x8 level 0 it becomes 4x4, 2x2 and 1x1 for
         // levels 1, 2 and 3. At 1x1x1 it is reused as it is.
         if(level.w > 1 || level.h > 1 || level.d > 1)
            ok &= level.copy(level, AtLeast1(level.w >> 1), AtLeast1(level.h >> 1), AtLeast1(level.d >> 1), -1, -1, -1,
                             MipBuildFilter(mipFilter), flags);
         ok &= injectMipMap(level, mip, face, 10, flags);
      }
   }
   return ok;
}

Bool Image::extractMipMap(Image &dest, const Int ntype, const Int mip, const Int face, const UInt flags)const
{
   if(mip < 0 || mip >= mips) return false;
   Int lw, lh, ld;
   LevelSize(*this, mip, lw, lh, ld);
   Image temp;
   Image &target = &dest == this ? temp : dest;
   // The level is first taken out in its stored type, so the bytes can be copied directly; a
   // change of type follows as a separate copy.
   if(!target.createEx(lw, lh, ld, hwType, IMAGE_MEMORY, 1, 1, nullptr, 0)) return false;
   if(!Unconst(*this).lock(LOCK_READ, mip, face)) { target.del(); return false; }
   CopyLocked(*this, target);
   Unconst(*this).unlock();
   if(&target == &temp) ReplaceImage(dest, temp);
   if(ntype >= 1) return dest.copy(dest, -1, -1, -1, ntype, -1, -1, 10, flags);
   return true;
}

Bool Image::injectMipMap(const Image &src, const Int mip, const Int face, const Int filter, const UInt flags)
{
   if(mip < 0 || mip >= mips) return false;
   Int lw, lh, ld;
   LevelSize(*this, mip, lw, lh, ld);
   const Image *from = &src;
   Image converted;
   // Raw bytes can be copied only between equal sizes and stored types. An image injected into
   // itself also needs a separate copy, because one record holds the lock of a single level at a
   // time.
   if(!SameSize(src, lw, lh, ld) || src.hwType != hwType || &src == this) {
      // Fallback is forbidden because a converted image stored in another type would not match
      // this level's layout.
      if(!src.copy(converted, lw, lh, ld, hwType, IMAGE_MEMORY, 1, filter, flags | COPY_NO_FALLBACK)) return false;
      from = &converted;
   }
   if(!lock(LOCK_WRITE, mip, face)) return false;
   if(!Unconst(*from).lock(LOCK_READ, 0, 0)) { unlock(); return false; }
   CopyLocked(*from, *this);
   Unconst(*from).unlock();
   unlock();
   return true;
}

// Copies a box that may reach outside the image. dest is replaced only at the very end, so a
// failed crop leaves it as it was, and it may be this image.
Bool Image::crop(Image &dest, const Int x, const Int y, const Int cw, const Int ch, const Int cd, const Color *fill)const
{
   if(type == IMAGE_NONE || cw < 1 || ch < 1 || cd < 1) { dest.del(); return true; }
   if(&dest == this && !x && !y && cw == w && ch == h && cd == d) return true;
   const Image *src = this;
   Image decoded;
   // Single pixels cannot be addressed inside blocks, so a block image is decoded first and
   // encoded again by the last copy.
   if(IsBlock(hwType)) {
      if(!copy(decoded, -1, -1, -1, ImageTypeUncompressed(hwType), MemoryModeFor(mode), 1, 10)) return false;
      src = &decoded;
   }
   Image out;
   if(!out.create(cw, ch, cd, src->hwType, MemoryModeFor(src->mode), src->mips == 1 ? 1 : 0, false)) return false;
   // Pixels outside the source stay zero when no fill colour is given.
   std::memset(out.memory, 0, size_t(out.memSize()));
   if(!Unconst(*src).lock(LOCK_READ, 0, 0)) return false;
   if(!out.lock(LOCK_WRITE, 0, 0)) { Unconst(*src).unlock(); return false; }
   const Int bytes = src->bytePP;
   for(Int k = 0; k < cd; k++)
      for(Int j = 0; j < ch; j++)
         for(Int i = 0; i < cw; i++) {
            // x and y may be negative: with x = -2 the columns 0 and 1 lie outside, and column 2
            // reads source column 0. Depth has no offset and starts at slice 0.
            const Int sx = x + i, sy = y + j;
            Byte *to = out.lockData + size_t(k) * out.pitch2 + size_t(j) * out.pitch + size_t(i) * bytes;
            if(sx >= 0 && sy >= 0 && k < src->lockD && sx < src->lockW && sy < src->lockH)
               std::memcpy(to, src->lockData + size_t(k) * src->pitch2 + size_t(sy) * src->pitch + size_t(sx) * bytes, size_t(bytes));
            else if(fill) out.setColor3D(i, j, k, *fill);
         }
   out.unlock();
   Unconst(*src).unlock();
   if(!out.updateMipMaps(out, 0, 10, 0, 0)) return false;
   // Brings the result back to the stored type and mode of this image; the label is then restored
   // separately, since it can differ from the stored type.
   if(!out.copy(out, -1, -1, -1, hwType, mode, -1, 10)) return false;
   out.type = type;
   ReplaceImage(dest, out);
   return true;
}

} // namespace TG
