/*
 * Gives the CPU access to one level of an image through lock and unlock, and copies pixel data
 * between layouts that differ in pitch, rows or depth. A memory image only selects which level and
 * face its lock fields describe. A device image gets a temporary CPU buffer, which the first lock
 * allocates and the last unlock uploads, if it was writable, and frees. Each image has one set of
 * lock fields, so nested locks must name the level and face already held, and each successful lock
 * is paired with an unlock.
 */
#include "Graphics/Image/Image.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/MemoryReclaim.h"
#include "Graphics/Image/ImageDevice.h"
#include "Memory/Mem.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"

#include <atomic>
#include <cstring>

namespace TG {

// Shared by all memory images: guards lockCount, lockMip and lockFace while a level is chosen or
// released.
SyncLock MemoryImageLock;

namespace {

constexpr Int LostUploadReports = 8;
std::atomic<Int> LostUploads{0};

Int AtLeast1(const Int v) { return v < 1 ? 1 : v; }

// The modes whose levels are locked through a CPU copy.
Bool GpuLockable(const IMAGE_MODE mode)
{
   return mode == IMAGE_2D || mode == IMAGE_3D || mode == IMAGE_CUBE || mode == IMAGE_RT || mode == IMAGE_RT_CUBE || mode == IMAGE_DS
       || mode == IMAGE_SHADOW_MAP;
}

// While READ is held only READ nests; WRITE and APPEND nest with each other; READ_WRITE takes all.
Bool Nests(const Byte held, const LOCK_MODE asked)
{
   // Asking to read under a held LOCK_WRITE is refused because that copy was never downloaded;
   // asking to write under LOCK_READ is refused because unlockDevice uploads nothing for it.
   if(held == LOCK_READ_WRITE) return true;
   if(held == LOCK_READ) return asked == LOCK_READ;
   return asked == LOCK_WRITE || asked == LOCK_APPEND;
}

void ReportLostUpload(const Image &image, const Int mip)
{
   // The atomic increment gives each caller its own number, so reports 1 to 8 are logged once each
   // and the 8th carries the suppression note.
   const Int n = ++LostUploads;
   if(n > LostUploadReports) return;
   Int gw, gh, gd;
   image.gpuSize(gw, gh, gd);
   LogLine(Str("[VkMemory] Image::unlock upload lost: ") + AtLeast1(gw >> mip) + "x" + AtLeast1(gh >> mip) + " format=" +
           UInt(ImageTypeInfos[image.hwType].format) + " mip=" + mip + (n == LostUploadReports ? " (further reports suppressed)" : ""));
}

} // namespace

Bool Image::lock(const LOCK_MODE lockAs, const Int mip, const Int face) // memory images look only at the level
{
   if(mip < 0 || mip >= mips) return false;
   if((streamFlags & 2) && !waitStream()) return false;
   if(mode == IMAGE_MEMORY) {
      // Returns without counting, so the matching unlock finds lockCount at 0 and does nothing.
      if(mips == 1) return true;           // its lock fields always describe mip 0
      ScopedSyncLock guard(MemoryImageLock);
      if(!lockCount) {
         lockCount = 1;
         lockMip   = Byte(mip);
         setMemoryLockInfo();
         return true;
      }
      // With mip 2 held, another lock of mip 2 raises the count to 2, while mip 0 is refused
      // because moving the fields would pull them from under the holder.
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
   return lockDevice(lockAs, mip, face);
}

// A CPU copy of one face of one level, downloaded unless the caller only writes.
Bool Image::lockDevice(const LOCK_MODE lockAs, const Int mip, const Int face)
{
   // Mode 0 is refused because a zero lockMode marks the image as unlocked.
   if(!lockAs) return false;
   const ScopedSyncLock guard(D.GpuLock);
   if(!VkLogicalDevice || !GpuLockable(mode)) return false;
   const Bool cube = IsCubeMode(mode);
   if(cube && (face < 0 || face > 5)) return false;
   // Images that aren't cubes ignore the face argument, so nested locks compare equal whatever
   // face they pass.
   const Int lockedFace = cube ? face : 0;
   if(lockMode) {
      if(mip != lockMip || lockedFace != lockFace || !Nests(lockMode, lockAs)) return false;
      lockCount++;
      return true;
   }
   const Long  rowBytes = ImagePitch(hwW, hwH, mip, hwType);
   const ULong slice    = ULong(rowBytes) * ULong(ImageBlocksY(hwW, hwH, mip, hwType));
   // Depth halves per level but stays at least 1: d = 8 at mip 2 gives 2 slices, d = 1 at mip 3
   // still gives 1.
   const ULong bytes    = slice * ULong(AtLeast1(d >> mip));
   Byte *copy = static_cast<Byte *>(MemAlloc(Long(bytes)));
   // A LOCK_WRITE buffer starts with undefined contents and is uploaded whole, so its holder must
   // fill every byte. A failed download leaves the image unlocked, as no lock field has been set
   // yet.
   if(lockAs != LOCK_WRITE) {
      std::memset(copy, 0, size_t(bytes));
      if(!ImageDownloadFace(*this, mip, lockedFace, copy, bytes)) {
         MemFree(copy);
         return false;
      }
   }
   lockW     = AtLeast1(w >> mip);
   lockH     = AtLeast1(h >> mip);
   lockD     = AtLeast1(d >> mip);
   lockMip   = Byte(mip);
   lockFace  = Byte(lockedFace);
   lockMode  = lockAs;
   lockCount = 1;
   pitch     = UInt(rowBytes);
   pitch2    = UInt(slice);
   lockData  = copy;
   return true;
}

void Image::unlock()
{
   if(lockCount < 1) return;
   if(!IsMemoryMode(mode)) { unlockDevice(); return; }
   ScopedSyncLock guard(MemoryImageLock);
   // Returns the fields to mip 0, face 0 after the last unlock; if that is what was locked, they
   // already describe it.
   if(--lockCount == 0 && (lockMip || lockFace)) {
      lockMip = lockFace = 0;
      setMemoryLockInfo();
   }
}

// The last level of a lock that could write uploads the copy; the version changes only when the
// GPU content did. A write that finds no staging buffer gets one more try after the reclaim.
void Image::unlockDevice()
{
   // Lives outside the guarded block so that the version is bumped after D.GpuLock is released.
   Bool changed = false;
   {
      const ScopedSyncLock guard(D.GpuLock);
      if(--lockCount > 0) return;
      if(vkImage && lockData && lockMode != LOCK_READ && VkLogicalDevice) {
         Int gw, gh, gd;
         gpuSize(gw, gh, gd);
         const ULong bytes = ULong(pitch2) * ULong(AtLeast1(gd >> lockMip));
         // Zero bytes count as a finished upload.
         IMAGE_UPLOAD result = bytes ? ImageUploadFace(*this, lockMip, lockFace, lockData, bytes) : IMAGE_UPLOAD_DONE;
         if(result == IMAGE_UPLOAD_NO_STAGING) {
            VkReclaimDeviceLocal("Image::unlock");
            result = ImageUploadFace(*this, lockMip, lockFace, lockData, bytes);
         }
         changed = result == IMAGE_UPLOAD_DONE;
         if(!changed) ReportLostUpload(*this, lockMip);
      }
      // lockFace may stay stale: lockDevice compares it only while lockMode is set and overwrites
      // it on a new lock.
      lockW = lockH = lockD = 0;
      lockMip = lockMode = 0;
      pitch = pitch2 = 0;
      MemFree(lockData);
   }
   if(changed) ImageVersionBump(*this);
}

void Image::clear()
{
   if(!waitStream()) return;
   if(IsMemoryMode(mode)) {
      if(memory) std::memset(memory, 0, size_t(memSize()));
      return;
   }
   for(Int mip = mips - 1; mip >= 0; mip--)
      for(Int face = faces() - 1; face >= 0; face--)
         if(lock(LOCK_WRITE, mip, face)) {
            // Covers every slice of the buffer, so none of its undefined bytes reach the upload.
            std::memset(lockData, 0, size_t(lockD) * pitch2);
            unlock();
         }
}

// Copies the overlap of both layouts and zeroes the rest of dest. With pitches 16 and 20, rows 4
// and 6, destSlicePitch 120 and depths 1 and 3, each of 4 rows gets 16 bytes plus 4 zeros, then
// 120 - 80 = 40 bytes finish the slice and 240 clear the other two.
void CopyImageData(const Byte *src, Byte *dest, const UInt srcPitch, const UInt destPitch, const Int srcRows, const Int destRows,
                   const UInt srcSlicePitch, const UInt destSlicePitch, const Int srcDepth, const Int destDepth)
{
   const Int slices = srcDepth < destDepth ? srcDepth : destDepth;
   if(slices > 0 && srcPitch == destPitch && srcRows == destRows && srcSlicePitch == destSlicePitch) {
      std::memcpy(dest, src, size_t(srcSlicePitch) * slices);
      // Moves past the copied slices, where the final memset expects dest to be.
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
   // Each pointer advances by its own full depth, not the copied overlap, so both land on their
   // next level even when the depths differ.
   src += size_t(srcPitch2) * (srcDepth > 0 ? srcDepth : 0);
   dst += size_t(dstPitch2) * (dstDepth > 0 ? dstDepth : 0);
}


} // namespace TG
