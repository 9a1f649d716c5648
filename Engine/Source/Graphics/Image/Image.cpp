#include "Graphics/Image/Image.h"

#include "Memory/Mem.h"
#include "Misc/Sync.h"

#include <cstring>

namespace TG {

namespace {

SyncLock MemoryImageLock;                  // guards the lock fields of memory images

constexpr ULong MaxImageBytes = 4294967295ull;

Int AtLeast1(const Int v) { return v < 1 ? 1 : v; }

// Bytes of one face of a level: rows of blocks times slices.
ULong FaceBytes(const Int hwW, const Int hwH, const Int hwD, const Int mip, const IMAGE_TYPE type)
{
   return ULong(ImagePitch(hwW, hwH, mip, type)) * ULong(ImageBlocksY(hwW, hwH, mip, type)) * ULong(AtLeast1(hwD >> mip));
}

// The padded layout of a level, in 64 bits: the total is checked before anything is stored.
ULong TotalBytes(const Int w, const Int h, const Int d, const IMAGE_TYPE type, const Int mips, const Int faces)
{
   const Long hwW = PaddedWidth(w, h, 0, type), hwH = PaddedHeight(w, h, 0, type);
   if(hwW > INT_MAX_ || hwH > INT_MAX_ || hwW < 1 || hwH < 1) return MaxImageBytes + 1;
   ULong total = 0;
   for(Int mip = 0; mip < mips; mip++) total += FaceBytes(Int(hwW), Int(hwH), d, mip, type);
   return total * ULong(faces);
}

} // namespace

Bool IsMemoryMode(const IMAGE_MODE mode) { return mode == IMAGE_MEMORY || mode == IMAGE_MEMORY_CUBE; }
Bool IsCubeMode  (const IMAGE_MODE mode) { return mode == IMAGE_CUBE || mode == IMAGE_MEMORY_CUBE || mode == IMAGE_RT_CUBE; }

// Nothing asks for image versions yet, so no image is watched and there is nothing to bump.
Image &ImageVersionBump(Image &image) { return image; }

Image::Image() { std::memset(static_cast<void *>(this), 0, sizeof(*this)); }
Image::~Image() { del(); }

Int Image::faces()const
{
   if(type == IMAGE_NONE) return 0;
   return IsCubeMode(mode) ? 6 : 1;
}

ULong Image::memSize()const
{
   ULong total = 0;
   for(Int mip = 0; mip < mips; mip++) total += FaceBytes(hwW, hwH, hwD, mip, hwType);
   return total * samples * (IsCubeMode(mode) ? 6 : 1);
}

Byte *Image::pixelData(const Int mip, const Int face)const
{
   const Int levelFaces = IsCubeMode(mode) ? 6 : 1;
   ULong offset = 0;
   for(Int m = mips - 1; m > mip; m--) offset += FaceBytes(hwW, hwH, hwD, m, hwType) * levelFaces;
   return memory + offset + ULong(face) * FaceBytes(hwW, hwH, hwD, mip, hwType);
}

// Block types other than PVRTC are created on the device at their real size (the device pads
// partial blocks itself); everything else at the padded size.
void Image::gpuSize(Int &gw, Int &gh, Int &gd)const
{
   const Bool exact = !IsMemoryMode(mode) && ImageTypeInfos[hwType].compressed && !(hwType >= IMAGE_PVRTC1_2 && hwType <= IMAGE_PVRTC1_4_SRGB);
   gw = exact ? w : hwW;
   gh = exact ? h : hwH;
   gd = exact ? d : hwD;
}

void Image::setPartial()
{
   Int gw, gh, gd;
   gpuSize(gw, gh, gd);
   partial = w != gw || h != gh || d != gd;
   partialScale[0] = partial && gw ? Flt(w) / gw : 1;
   partialScale[1] = partial && gh ? Flt(h) / gh : 1;
   partialScale[2] = partial && gd ? Flt(d) / gd : 1;
}

Bool Image::typesCompatible(const Image &other, const Bool ignoreGamma)const
{
   const auto plain = [ignoreGamma](const IMAGE_TYPE t) { return ignoreGamma ? ImageTypeExcludeSRGB(t) : t; };
   const IMAGE_TYPE hw = plain(hwType);
   return hw == plain(other.hwType) && (plain(other.type) == hw || plain(other.type) == plain(type));
}

// Writing a level from another image, converted first to its size and type, needs the image copy
// that is still to come; until then nothing can be injected.
Bool Image::injectMipMap(const Image &, Int, Int, FILTER_TYPE, UInt) { return false; }

void Image::setMemoryLockInfo()
{
   const Long rowBytes = ImagePitch(hwW, hwH, lockMip, hwType);
   pitch    = UInt(rowBytes);
   pitch2   = UInt(rowBytes * ImageBlocksY(hwW, hwH, lockMip, hwType));
   lockW    = AtLeast1(w >> lockMip);
   lockH    = AtLeast1(h >> lockMip);
   lockD    = AtLeast1(d >> lockMip);
   lockData = pixelData(lockMip, lockFace);
}

Bool Image::createEx(const Int width, const Int height, const Int depth, IMAGE_TYPE newType, const IMAGE_MODE newMode, Int newMips,
                     const Int newSamples, const Byte *const *mipData, const Int newSkippedMips)
{
   ImageVersionBump(*this);
   if(newType == 73) newType = IMAGE_NONE;
   if(width < 1 || height < 1 || depth < 1 || newType == IMAGE_NONE) {
      del();
      return width == 0 && height == 0 && depth == 0;
   }
   if((depth != 1 && newMode != IMAGE_3D && newMode != IMAGE_MEMORY) || newType >= IMAGE_TYPES || newSamples != 1 || newMode > IMAGE_STAGING) {
      del();
      return false;
   }
   const Int full = FullMipCount(width, height, depth);
   newMips = newMips > 0 && newMips < full ? newMips : full;

   const Bool memoryMode = IsMemoryMode(newMode);
   if(width == w && height == h && depth == d && newType == type && newMode == mode && newMips == mips && samples == 1
   && (!mipData || memoryMode) && !streamFlags) {
      skippedMips = Byte(newSkippedMips);  // a GPU image would store it under GpuLock; memory images have none
      unlock();
      if(memoryMode && mipData)
         for(Int mip = mips - 1; mip >= 0; mip--)
            if(mipData[mip]) std::memcpy(pixelData(mip, 0), mipData[mip], FaceBytes(hwW, hwH, hwD, mip, hwType) * faces());
      return true;
   }

   // Device images need the display's device, which memory images never touch.
   if(!memoryMode) { del(); return false; }

   del();
   const Int levelFaces = IsCubeMode(newMode) ? 6 : 1;
   if(TotalBytes(width, height, depth, newType, newMips, levelFaces) > MaxImageBytes) return false;
   w = width; h = height; d = depth;
   hwW = PaddedWidth(width, height, 0, newType);
   hwH = PaddedHeight(width, height, 0, newType);
   hwD = depth;
   type = hwType = newType;
   mode        = newMode;
   mips        = Byte(newMips);
   skippedMips = Byte(newSkippedMips);
   samples     = 1;
   bytePP      = ImageTypeInfos[hwType].bytePP;
   setPartial();
   memory = static_cast<Byte *>(MemAlloc(Long(memSize())));
   setMemoryLockInfo();
   if(mipData)
      for(Int mip = mips - 1; mip >= 0; mip--)
         if(mipData[mip]) std::memcpy(pixelData(mip, 0), mipData[mip], FaceBytes(hwW, hwH, hwD, mip, hwType) * levelFaces);
   return true;
}

Bool Image::create(const Int width, const Int height, const Int depth, const IMAGE_TYPE newType, const IMAGE_MODE newMode, const Int newMips,
                   const Bool allowFallback)
{
   if(createEx(width, height, depth, newType, newMode, newMips, 1, nullptr, 0)) return true;
   if(!allowFallback || width < 1 || height < 1 || depth < 1) return false;
   for(IMAGE_TYPE t = ImageTypeFallback(newType); t != IMAGE_NONE; t = ImageTypeFallback(t))
      if(createEx(width, height, depth, t, newMode, newMips, 1, nullptr, 0)) {
         type = newType;
         return true;
      }
   return false;
}

void Image::del()
{
   ImageVersionBump(*this);
   unlock();
   MemFree(memory);
   std::memset(static_cast<void *>(this), 0, sizeof(*this));
}

Bool Image::lock(const LOCK_MODE, const Int mip, const Int face) // memory images look only at the level
{
   if(mip < 0 || mip >= mips) return false;
   if(mode == IMAGE_MEMORY) {
      if(mips == 1) return true;           // its lock fields always describe mip 0
      ScopedSyncLock guard(MemoryImageLock);
      if(!lockCount) {
         lockCount = 1;
         lockMip   = Byte(mip);
         setMemoryLockInfo();
         return true;
      }
      if(mip != lockMip) return false;
      lockCount++;
      return true;
   }
   if(mode == IMAGE_MEMORY_CUBE) {
      if(face < 0 || face > 5) return false;
      ScopedSyncLock guard(MemoryImageLock);
      if(!lockCount) {
         lockCount = 1;
         lockMip   = Byte(mip);
         lockFace  = Byte(face);
         setMemoryLockInfo();
         return true;
      }
      if(mip != lockMip || face != lockFace) return false;
      lockCount++;
      return true;
   }
   return false;                           // device images need the display's device
}

void Image::unlock()
{
   if(lockCount < 1) return;
   const Bool wrote = lockCount == 1 && lockMode >= LOCK_WRITE;
   if(IsMemoryMode(mode)) {
      ScopedSyncLock guard(MemoryImageLock);
      if(--lockCount == 0 && (lockMip || lockFace)) {
         lockMip = lockFace = 0;
         setMemoryLockInfo();
      }
   }
   if(wrote) ImageVersionBump(*this);
}

void CopyImageData(const Byte *src, Byte *dest, const UInt srcPitch, const UInt destPitch, const Int srcRows, const Int destRows,
                   const UInt srcSlicePitch, const UInt destSlicePitch, const Int srcDepth, const Int destDepth)
{
   const Int slices = srcDepth < destDepth ? srcDepth : destDepth;
   if(slices > 0 && srcPitch == destPitch && srcRows == destRows && srcSlicePitch == destSlicePitch) {
      std::memcpy(dest, src, size_t(srcSlicePitch) * slices);
      dest += size_t(destSlicePitch) * slices;
   } else {
      const Int    rows = srcRows < destRows ? srcRows : destRows;
      const size_t rowBytes = srcPitch < destPitch ? srcPitch : destPitch;
      for(Int z = 0; z < slices; z++, src += srcSlicePitch, dest += destSlicePitch) {
         if(srcPitch == destPitch) std::memcpy(dest, src, size_t(srcPitch) * (rows > 0 ? rows : 0));
         else
            for(Int y = 0; y < rows; y++) {
               std::memcpy(dest + size_t(y) * destPitch, src + size_t(y) * srcPitch, rowBytes);
               std::memset(dest + size_t(y) * destPitch + rowBytes, 0, destPitch - rowBytes);
            }
         const size_t written = size_t(destPitch) * (rows > 0 ? rows : 0);
         if(destSlicePitch > written) std::memset(dest + written, 0, destSlicePitch - written);
      }
   }
   if(destDepth > slices) std::memset(dest, 0, size_t(destSlicePitch) * (destDepth - (slices > 0 ? slices : 0)));
}

void CopyMipData(const Byte *&src, Byte *&dst, const UInt srcPitch, const UInt dstPitch, const Int srcRows, const Int dstRows,
                 const UInt srcPitch2, const UInt dstPitch2, const Int srcDepth, const Int dstDepth)
{
   CopyImageData(src, dst, srcPitch, dstPitch, srcRows, dstRows, srcPitch2, dstPitch2, srcDepth, dstDepth);
   src += size_t(srcPitch2) * (srcDepth > 0 ? srcDepth : 0);
   dst += size_t(dstPitch2) * (dstDepth > 0 ? dstDepth : 0);
}

} // namespace TG
