/*
 * Creates, measures and releases images, either as one block of system memory or as Vulkan
 * objects. create tries createEx with the requested type and then with the fallback types;
 * createEx checks the request, keeps an identical image, or empties the record with del and fills
 * it anew. Type, mode, mips and padded size are stored before storage is made, because the byte
 * arithmetic and the device calls work from the record. FaceBytes underlies the size check, the
 * level offsets, the copies and the uploads, so all of them agree on one layout.
 */
#include "Graphics/Image/Image.h"

#include "Application/Error.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/Bindless.h"
#include "Graphics/Image/ImageDevice.h"
#include "Graphics/Image/TexBudget.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/RenderGraph/ImageRegistry.h"
#include "Memory/Mem.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"

#include <cstring>

namespace TG {

namespace {

// The largest total createEx accepts, inclusive. One 32768 x 32768 level at 4 bytes per pixel is
// 4294967296 bytes, one too many, and is refused.
constexpr ULong MaxImageBytes = 4294967295ull;

Int AtLeast1(const Int v) { return v < 1 ? 1 : v; }

// Bytes of one face of a level: rows of blocks times slices.
ULong FaceBytes(const Int hwW, const Int hwH, const Int hwD, const Int mip, const IMAGE_TYPE type)
{
   // Width and height are reduced for the level inside the two helpers, depth here: a volume 4
   // slices deep has 4, 2, 1 and again 1 slices.
   return ULong(ImagePitch(hwW, hwH, mip, type)) * ULong(ImageBlocksY(hwW, hwH, mip, type)) * ULong(AtLeast1(hwD >> mip));
}

// The padded layout of a level, in 64 bits: the total is checked before anything is stored.
ULong TotalBytes(const Int w, const Int h, const Int d, const IMAGE_TYPE type, const Int mips, const Int faces)
{
   const Long hwW = PaddedWidth(w, h, 0, type), hwH = PaddedHeight(w, h, 0, type);
   // Dimensions that cannot be used report a total just above the limit, so the caller's single
   // comparison rejects them too.
   if(hwW > INT_MAX_ || hwH > INT_MAX_ || hwW < 1 || hwH < 1) return MaxImageBytes + 1;
   ULong total = 0;
   for(Int mip = 0; mip < mips; mip++) total += FaceBytes(Int(hwW), Int(hwH), d, mip, type);
   return total * ULong(faces);
}

} // namespace

Bool IsMemoryMode(const IMAGE_MODE mode) { return mode == IMAGE_MEMORY || mode == IMAGE_MEMORY_CUBE; }
Bool IsCubeMode  (const IMAGE_MODE mode) { return mode == IMAGE_CUBE || mode == IMAGE_MEMORY_CUBE || mode == IMAGE_RT_CUBE; }

// Zeroing the raw bytes gives the same empty state that del leaves, which lets createEx call del
// on a fresh record. Members must therefore stay plain data without constructors of their own.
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

ULong Image::memUsage()const
{
   if(IsMemoryMode(mode)) return 0;
   Int gw, gh, gd;
   gpuSize(gw, gh, gd);
   ULong total = 0;
   for(Int mip = 0; mip < mips; mip++) total += FaceBytes(gw, gh, gd, mip, hwType);
   return total * samples * (IsCubeMode(mode) ? 6 : 1);
}

// A buffer laid out like memory holds whole blocks of the padded size; the device reads rows of
// the level's own block count unless told otherwise.
void Image::copyRowLength(const Int mip, UInt &rowLength, UInt &imageHeight)const
{
   rowLength = imageHeight = 0;
   const ImageTypeInfo &row = ImageTypeInfos[hwType];
   // Only block types the device stores at their real size can disagree with the padded buffer;
   // for the rest, 0 means tight rows.
   if(IsMemoryMode(mode) || !row.compressed || IsPVRTC(hwType)) return;
   const UInt across = row.blockW * UInt(ImagePitch(hwW, hwH, mip, hwType) / row.blockBytes);
   const UInt down   = row.blockH * UInt(ImageBlocksY(hwW, hwH, mip, hwType));
   const UInt tightW = (UInt(AtLeast1(w >> mip)) + row.blockW - 1) / row.blockW * row.blockW;
   const UInt tightH = (UInt(AtLeast1(h >> mip)) + row.blockH - 1) / row.blockH * row.blockH;
   // The two differ when padding the full size first makes a smaller level wider. With 4 x 4
   // blocks and a width of 9, the padded width is 12, so level 1 is 6 pixels padded to 8, while
   // the device expects 9 >> 1 = 4.
   if(across == tightW && down == tightH) return;
   rowLength = across;
   imageHeight = down;
}

Byte *Image::pixelData(const Int mip, const Int face)const
{
   const Int levelFaces = IsCubeMode(mode) ? 6 : 1;
   ULong offset = 0;
   // Sums the smaller levels, which lie in front. For a 4 x 4 image of 4-byte pixels with 3 mips,
   // level 2 starts at 0, level 1 at 4 and level 0 at 20.
   for(Int m = mips - 1; m > mip; m--) offset += FaceBytes(hwW, hwH, hwD, m, hwType) * levelFaces;
   return memory + offset + ULong(face) * FaceBytes(hwW, hwH, hwD, mip, hwType);
}

// Block types other than PVRTC are created on the device at their real size (the device pads
// partial blocks itself); everything else at the padded size.
void Image::gpuSize(Int &gw, Int &gh, Int &gd)const
{
   const Bool exact = !IsMemoryMode(mode) && ImageTypeInfos[hwType].compressed && !IsPVRTC(hwType);
   gw = exact ? w : hwW;
   gh = exact ? h : hwH;
   gd = exact ? d : hwD;
}

void Image::setPartial()
{
   Int gw, gh, gd;
   gpuSize(gw, gh, gd);
   // Compares against the extent really stored, so a type created at its exact size gets scale 1.
   // A PVRTC image of 20 x 16 is stored as 32 x 32 and gets scales 0.625 and 0.5.
   partial = w != gw || h != gh || d != gd;
   partialScale[0] = partial && gw ? Flt(w) / gw : 1;
   partialScale[1] = partial && gh ? Flt(h) / gh : 1;
   partialScale[2] = partial && gd ? Flt(d) / gd : 1;
}

Bool Image::typesCompatible(const Image &other, const Bool ignoreGamma)const
{
   const auto plain = [ignoreGamma](const IMAGE_TYPE t) { return ignoreGamma ? ImageTypeExcludeSRGB(t) : t; };
   const IMAGE_TYPE hw = plain(hwType);
   // The test is not symmetric. If A asked for X but was stored as Y, and B asked for Y, A accepts
   // B because B's type is the stored one, but B rejects A, whose type X is neither.
   return hw == plain(other.hwType) && (plain(other.type) == hw || plain(other.type) == plain(type));
}

void Image::setMemoryLockInfo()
{
   // lockMip and lockFace must be set beforehand. On a newly created image both are still 0 from
   // del, which selects the largest level.
   const Long rowBytes = ImagePitch(hwW, hwH, lockMip, hwType);
   pitch    = UInt(rowBytes);
   pitch2   = UInt(rowBytes * ImageBlocksY(hwW, hwH, lockMip, hwType));
   lockW    = AtLeast1(w >> lockMip);
   lockH    = AtLeast1(h >> lockMip);
   lockD    = AtLeast1(d >> lockMip);
   lockData = pixelData(lockMip, lockFace);
}

// The keeping path: an identical image stays with its storage; only the skipped-mips count and
// the given levels of a memory image change.
void Image::keep(const Int newSkippedMips, const Byte *const *mipData)
{
   if(skippedMips != newSkippedMips) {
      if(IsMemoryMode(mode)) skippedMips = Byte(newSkippedMips);
      else {
         // The count of a GPU image changes under the device lock, which is released again before
         // the version is bumped.
         const ScopedSyncLock guard(D.GpuLock);
         skippedMips = Byte(newSkippedMips);
      }
      ImageVersionBump(*this);
   }
   unlock();
   // Copies whole levels, all faces at once, since the faces of a level are adjacent; a null entry
   // leaves its level untouched.
   if(IsMemoryMode(mode) && mipData)
      for(Int mip = mips - 1; mip >= 0; mip--)
         if(mipData[mip]) std::memcpy(pixelData(mip, 0), mipData[mip], FaceBytes(hwW, hwH, hwD, mip, hwType) * faces());
}

// The Vulkan objects of a GPU mode and the given levels uploaded face by face, last level first.
Bool Image::createDevice(const Byte *const *mipData)
{
   const Bool staging = mode == IMAGE_STAGING;
   if(!(staging ? ImageCreateStaging(*this) : ImageCreateDevice(*this))) return false;
   bytePP = ImageTypeInfos[hwType].bytePP;
   setPartial();
   // Given levels are ignored for a staging image, which is returned without any upload.
   if(staging || !mipData) return true;
   for(Int mip = mips - 1; mip >= 0; mip--) {
      if(!mipData[mip]) continue;
      const ULong faceBytes = FaceBytes(hwW, hwH, hwD, mip, hwType);
      // The faces of a level follow each other in the caller's data, at the padded size even where
      // the device image is smaller. One failed upload fails the whole creation, and createEx then
      // releases the objects.
      for(Int face = 0; face < faces(); face++)
         if(ImageUploadFace(*this, mip, face, mipData[mip] + faceBytes * ULong(face), faceBytes) != IMAGE_UPLOAD_DONE) return false;
   }
   return true;
}

Bool Image::createEx(const Int width, const Int height, const Int depth, IMAGE_TYPE newType, const IMAGE_MODE newMode, Int newMips,
                     const Int newSamples, const Byte *const *mipData, const Int newSkippedMips)
{
   ImageVersionBump(*this);
   if(newType == 73) newType = IMAGE_NONE;
   if(width < 1 || height < 1 || depth < 1 || newType == IMAGE_NONE) {
      del();
      // Asking for 0 x 0 x 0 is the successful way to empty an image; any other unusable size or
      // type empties it too but reports failure.
      return width == 0 && height == 0 && depth == 0;
   }
   if((depth != 1 && newMode != IMAGE_3D && newMode != IMAGE_MEMORY) || newType >= IMAGE_TYPES || newSamples != 1 || newMode > IMAGE_STAGING) {
      del();
      return false;
   }
   const Int full = FullMipCount(width, height, depth);
   // Zero, negative or excessive counts mean the full chain: for 256 x 256, both 0 and 12 become
   // 9, while 3 stays 3.
   newMips = newMips > 0 && newMips < full ? newMips : full;

   const Bool memoryMode = IsMemoryMode(newMode);
   // A GPU image that is given pixels is rebuilt, as is one with stream flags set. The comparison
   // uses the requested type, not the stored one, so an image made through a fallback is still
   // recognised.
   if(width == w && height == h && depth == d && newType == type && newMode == mode && newMips == mips && samples == 1
   && (!mipData || memoryMode) && !streamFlags) {
      keep(newSkippedMips, mipData);
      return true;
   }
   if(!memoryMode && (!VkLogicalDevice || (newMode != IMAGE_STAGING && !ImageSupported(newType, newMode, 1)))) {
      del();
      return false;
   }

   // Frees the old pixels before mipData is read, so the pointers must not lead into this image's
   // own memory. A total over the limit then leaves the image empty.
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
   if(!memoryMode) {
      if(!createDevice(mipData)) { del(); return false; }
      return mode == IMAGE_STAGING || ImageInitialLayout(*this); // a failed transition keeps the Vulkan objects for the next del
   }
   bytePP = ImageTypeInfos[hwType].bytePP;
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
   // Each failed attempt has already cleared or will clear the record through createEx, so the
   // next type starts anew.
   if(createEx(width, height, depth, newType, newMode, newMips, 1, nullptr, 0)) return true;
   if(!allowFallback || width < 1 || height < 1 || depth < 1) return false;
   for(IMAGE_TYPE t = ImageTypeFallback(newType); t != IMAGE_NONE; t = ImageTypeFallback(t))
      if(createEx(width, height, depth, t, newMode, newMips, 1, nullptr, 0)) {
         // Restores the requested type while hwType keeps the fallback. Repeating the same create
         // then matches at the first createEx and keeps the storage.
         type = newType;
         return true;
      }
   return false;
}

Bool Image::createMemory(const Int width, const Int height, const IMAGE_TYPE newType)
{
   return createEx(width, height, 1, newType, IMAGE_MEMORY, 1, 1, nullptr, 0);
}

void Image::mustCreateMemory(const Int width, const Int height, const IMAGE_TYPE newType)
{
   if(createMemory(width, height, newType)) return;
   // The literals 1 and 3 in the message are the depth and the numeric value of IMAGE_MEMORY.
   CChar8 *const name = ImageTypeName(newType);
   FatalExit(EnglishOrPolish(Str("Can't create Image ") + width + "x" + height + "x" + 1 + ", type " + name + ", mode " + 3 + ".",
                             Str(u"Nie można utworzyć obrazka ") + width + "x" + height + "x" + 1 + ", typ " + name + ", tryb " + 3 + "."));
}

void Image::setRTInfo(const Int width, const Int height, const IMAGE_TYPE newType)
{
   w = hwW = width;
   h = hwH = height;
   d = hwD = 1;
   // An out-of-range type becomes IMAGE_NONE, which also keeps the table lookup below in range.
   // Vulkan handles already in the record are left alone.
   type = hwType = newType < IMAGE_TYPES ? newType : IMAGE_NONE;
   mode    = IMAGE_RT;
   mips    = 1;
   samples = 1;
   bytePP  = ImageTypeInfos[hwType].bytePP;
   setPartial();
}

// Every GPU-side user that may still hold the image's Vulkan objects is told before they are
// queued for destruction; the registries are locked one after another, never nested, except the
// texture budget's, which the bindless table enters inside its own lock.
void Image::del()
{
   ImageVersionBump(*this);
   // These notices pass on the view, image and allocation handles, so they must come before
   // ImageReleaseDevice and the final zeroing.
   if(vkView) GIRT.noteImageRelease(this, vkView);
   VkRGImageRegistry::get().retire(this, vkImage, vkMemory);
   VkBindlessRelease(*this);
   cancelStream();
   unlock();
   // In memory modes lockData points into the memory block, so freeing it here as well would
   // release the same block twice.
   if(!IsMemoryMode(mode)) MemFree(lockData); // a nested lock still held: its copy goes with the image
   ImageReleaseDevice(*this);
   MemFree(memory);
   // Clears the handles and pointers just released, so the destructor can run del again after an
   // explicit call.
   std::memset(static_cast<void *>(this), 0, sizeof(*this));
}
} // namespace TG
