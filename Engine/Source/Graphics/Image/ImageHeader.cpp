// ImageHeader::load, the version-2 "IMG" reader, with the texture-load diagnostics and the mip
// layout copies between files and images.
#include "Graphics/Image/ImageHeader.h"

#include "File/File.h"
#include "File/FileAccess.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Image/ImageCopyInternal.h"
#include "Graphics/Image/StreamLoad.h"
#include "Graphics/Image/StreamLoadRequest.h"
#include "Graphics/Image/TexBudget.h"
#include "Graphics/Pixel/ImageCopy.h"
#include "Memory/Mem.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <cstring>

namespace TG {

namespace {

// Turns the mip data that follows an image header into a created image. load first settles the
// wanted size, mode and type, then picks the file mips that serve it, and reads them through
// readMipInto or in one block into a buffer laid out for the created type. The file* and created*
// fields describe the two layouts, and the helpers compute pitches and sizes from them, so load
// fills them before any mip is touched. Mips lie smallest first in the file and in the buffer,
// which lets a load stop early and leave the larger ones to a queued job. That job takes over the
// file and the header's buffer.
constexpr Int MaxFileMips = 32;

// One per thread, so the memory switch and the reload settings a caller puts here act on loads of
// the same thread and no other.
thread_local ThreadLoadContext ThreadLoad;

struct TexLoadCounters {
   Int loads = 0, decompressed = 0, converted = 0;
   Int byFile[IMAGE_TYPES] = {}, byCreated[IMAGE_TYPES] = {};
};
// Guards both TexLoads and TexLoadLevel, since loads may log from several threads.
SyncLock        TexLoadLock;
TexLoadCounters TexLoads;
Int             TexLoadLevel = -1;         // TG_TEX_LOAD_LOG, read on first use

// Reads the environment variable once and keeps the result. Negative text becomes 0, because a
// stored negative level would look unread and be fetched again at the next call.
Int TexLoadLogLevel()
{
   ScopedSyncLock guard(TexLoadLock);
   if(TexLoadLevel < 0) {
      CChar8 *const text = Platform::GetEnv("TG_TEX_LOAD_LOG");
      TexLoadLevel = text ? std::max(0, TextToInt(text)) : 0;
   }
   return TexLoadLevel;
}

// Drops the given number of levels: sides round down but stay at least 1, and so does the mip
// count. 5 x 1 x 1 with 3 mips halved twice gives 2 x 1 x 1 with 2 mips, then 1 x 1 x 1 with 1. A
// count of 0 or less changes nothing.
void Halve(Int &w, Int &h, Int &d, Int &mips, const Int times)
{
   for(Int i = 0; i < times; i++) {
      w = AtLeast1(w >> 1); h = AtLeast1(h >> 1); d = AtLeast1(d >> 1);
      mips = AtLeast1(mips - 1);
   }
}

// A heap buffer freed on every way out.
struct Buffer {
   Byte *data = nullptr;
   explicit Buffer(const Long size) { data = static_cast<Byte *>(MemAlloc(size)); }
  ~Buffer() { MemFree(data); }
};

// Reads or skips n bytes in pieces that fit the File's Int counts.
Bool ReadBytes(File &f, Byte *dst, Long n)
{
   // With dst null the bytes are stepped over instead of stored. Pieces are at most 1 << 30 bytes,
   // so 2.5 GiB goes in three: two full ones and a half.
   while(n > 0) {
      const Int piece = Int(std::min<Long>(n, 1 << 30));
      if(dst) { if(!f.get(dst, piece)) return false; dst += piece; }
      else if(!f.expectLeft(piece) || !f.setPos(f.pos() + piece)) return false;
      n -= piece;
   }
   return true;
}

void Skip(File &f, const Long n) { if(n > 0 && f.expectLeft(n)) f.setPos(f.pos() + n); } // short: ok cleared, at the end

} // namespace

ThreadLoadContext &LoadContext() { return ThreadLoad; }

// Hands the data buffer over: this header ends with null data, so one owner is left to free it.
// The file pointer is merely copied, so when the File itself moves elsewhere the caller must point
// dest.file at its new place.
void ImageHeader::moveInto(ImageHeader &dest)
{
   // Without this, a move onto itself would free the buffer and then keep pointing at it.
   if(&dest == this) return;
   dest.freeData();
   dest.width = width; dest.height = height; dest.depth = depth; dest.mips = mips;
   dest.type = type; dest.mode = mode; dest.layoutCase = layoutCase; dest.createdType = createdType;
   dest.fileMemoryMode = fileMemoryMode; dest.createMemoryMode = createMemoryMode; dest.sameFormat = sameFormat;
   dest.skip = skip; dest.deferred = deferred; dest.fileFaces = fileFaces; dest.createdFaces = createdFaces;
   for(Int i = 0; i < 3; i++) { dest.filePadded[i] = filePadded[i]; dest.createdPadded[i] = createdPadded[i]; }
   dest.file = file;
   dest.fullWidth = fullWidth; dest.fullHeight = fullHeight; dest.fullDepth = fullDepth;
   dest.loadedWidth = loadedWidth; dest.loadedHeight = loadedHeight; dest.loadedDepth = loadedDepth;
   dest.fullMips = fullMips; dest.loadedMips = loadedMips; dest.fileType = fileType; dest.createMode = createMode;
   dest.data = data; dest.dataSize = dataSize;
   for(Int m = 0; m < MaxFileMips; m++) { dest.mipSize[m] = mipSize[m]; dest.mipOffset[m] = mipOffset[m]; }
   dest.dataStart = dataStart;
   dest.createdW = createdW; dest.createdH = createdH; dest.createdD = createdD;
   data = nullptr; dataSize = 0; file = nullptr;
}

// Resets the pointer and the size together, so a second call cannot free the same block again.
void ImageHeader::freeData()
{
   MemFree(data);
   data     = nullptr;
   dataSize = 0;
}

// The loop advances nothing itself: src and dst go by reference, and each CopyMipData call has to
// leave them at the next face.
void CopyMipDataFaces(const Byte *&src, Byte *&dst, const UInt srcPitch, const UInt dstPitch, const Int srcRows, const Int dstRows,
                      const UInt srcPitch2, const UInt dstPitch2, const Int srcDepth, const Int dstDepth, const Int faces)
{
   for(Int face = 0; face < faces; face++) CopyMipData(src, dst, srcPitch, dstPitch, srcRows, dstRows, srcPitch2, dstPitch2, srcDepth, dstDepth);
}

// Reads one mip with all its faces from the current position, fitting the file's pitch, rows and
// slices to the destination's. What the destination has beyond the file is zeroed, what the file
// has beyond the destination is skipped. dst ends after the last face. There is no result to test:
// bytes that can't be read become zeros, and callers check the file's ok() afterwards.
void ReadMipData(File &f, Byte *&dst, const UInt srcPitch, const UInt dstPitch, const Int srcRows, const Int dstRows,
                 const UInt srcPitch2, const UInt dstPitch2, const Int srcDepth, const Int dstDepth, const Int faces)
{
   // Equal layouts need no work per row, so the faces come in as one read. If that read falls
   // short the whole mip is zeroed, including any part that did arrive.
   if(srcPitch == dstPitch && srcRows == dstRows && srcPitch2 == dstPitch2 && srcDepth == dstDepth) {
      const Long bytes = Long(dstPitch2) * AtLeast1(dstDepth) * faces;
      if(!ReadBytes(f, dst, bytes)) std::memset(dst, 0, size_t(bytes)); // a short file reads as zeros
      dst += bytes;
      return;
   }
   const Int  slices = std::min(srcDepth, dstDepth), rows = std::min(srcRows, dstRows);
   const UInt rowBytes = std::min(srcPitch, dstPitch);
   for(Int face = 0; face < faces; face++) {
      for(Int z = 0; z < slices; z++) {
         Byte *slice = dst;
         // With equal pitches the shared rows are contiguous on both sides and are read together.
         if(srcPitch == dstPitch) {
            if(!ReadBytes(f, slice, Long(rows) * dstPitch)) std::memset(slice, 0, size_t(rows) * dstPitch);
         } else
            for(Int y = 0; y < rows; y++) {
               Byte *row = slice + size_t(y) * dstPitch;
               // From a source pitch of 24 to a destination pitch of 16, 16 bytes are read, none
               // zeroed and 8 skipped. From 16 to 24, 16 are read, 8 zeroed and none skipped.
               if(!f.get(row, Int(rowBytes))) std::memset(row, 0, rowBytes);
               std::memset(row + rowBytes, 0, dstPitch - rowBytes);
               Skip(f, Long(srcPitch) - rowBytes);
            }
         const size_t written = size_t(rows) * dstPitch;
         if(dstPitch2 > written) std::memset(slice + written, 0, dstPitch2 - written);
         // Steps over source rows the destination has no room for. With 6 source rows, 4
         // destination rows and a pitch of 16, that is 96 - 64 = 32 bytes, which brings the file
         // to the next slice.
         Skip(f, Long(srcPitch2) - Long(rows) * srcPitch);
         dst += dstPitch2;
      }
      if(dstDepth > slices) {
         std::memset(dst, 0, size_t(dstPitch2) * (dstDepth - slices));
         dst += size_t(dstPitch2) * (dstDepth - slices);
      }
      // Surplus source slices must be passed too, or the next face would start reading inside this
      // one.
      Skip(f, Long(srcPitch2) * (srcDepth - slices));
   }
}

// Bytes of one mip, faces included, in the created layout. The answer follows the current
// createdType, createdPadded and createdFaces, so load has to call it at the right moment: it
// changes those fields when it streams.
Long ImageHeader::createdMipSize(const Int mip)const
{
   const IMAGE_TYPE t = IMAGE_TYPE(createdType);
   return ImagePitch(createdPadded[0], createdPadded[1], mip, t) * ImageBlocksY(createdPadded[0], createdPadded[1], mip, t)
        * AtLeast1(createdPadded[2] >> mip) * createdFaces;
}

// Compares file mips from first on with created mips from 0 on. The two are padded separately,
// each from its own level 0, so equal image sizes don't prove equal layouts. Type and face count
// are not compared here; load tests sameFormat alongside.
Bool ImageHeader::mipLayoutsMatch(const Int first, const Int count)const
{
   const IMAGE_TYPE ft = IMAGE_TYPE(type), ct = IMAGE_TYPE(createdType);
   for(Int i = 0; i < count; i++) {
      const Int m = first + i;
      if(ImagePitch(filePadded[0], filePadded[1], m, ft) != ImagePitch(createdPadded[0], createdPadded[1], i, ct)) return false;
      if(ImageBlocksY(filePadded[0], filePadded[1], m, ft) != ImageBlocksY(createdPadded[0], createdPadded[1], i, ct)) return false;
      if(AtLeast1(filePadded[2] >> m) != AtLeast1(createdPadded[2] >> i)) return false;
   }
   return true;
}

// Reads one file mip into a single-level memory image of the file's own type. The file must
// already stand at that mip. A short read still leaves an image, padded with zeros, but returns
// false.
Bool ImageHeader::readMip(Image &dest, const Int fileMip)
{
   const IMAGE_TYPE ft = IMAGE_TYPE(type);
   if(!dest.create(AtLeast1(width >> fileMip), AtLeast1(height >> fileMip), AtLeast1(depth >> fileMip), ft, IMAGE_MODE(fileMemoryMode), 1, false))
      return false;
   // A copy of the pointer, because ReadMipData advances the one it is given.
   Byte *to = dest.memory;
   ReadMipData(*file, to, UInt(ImagePitch(filePadded[0], filePadded[1], fileMip, ft)), UInt(ImagePitch(dest.hwW, dest.hwH, 0, ft)),
               ImageBlocksY(filePadded[0], filePadded[1], fileMip, ft), ImageBlocksY(dest.hwW, dest.hwH, 0, ft),
               UInt(ImagePitch(filePadded[0], filePadded[1], fileMip, ft) * ImageBlocksY(filePadded[0], filePadded[1], fileMip, ft)),
               UInt(ImagePitch(dest.hwW, dest.hwH, 0, ft) * ImageBlocksY(dest.hwW, dest.hwH, 0, ft)),
               AtLeast1(filePadded[2] >> fileMip), dest.d, Int(fileFaces));
   return file->ok();
}

// Reads the mip at the file's current position into dest, in the layout of created mip targetMip.
// Case 2 goes through a temporary image to change type, size or faces; otherwise the bytes need no
// more than their padding adjusted. layoutCase must be set before the call.
Bool ImageHeader::readMipInto(const Int fileMip, const Int targetMip, Byte *dest)
{
   const IMAGE_TYPE ct = IMAGE_TYPE(createdType);
   const UInt dstPitch  = UInt(ImagePitch(createdPadded[0], createdPadded[1], targetMip, ct));
   const Int  dstRows   = ImageBlocksY(createdPadded[0], createdPadded[1], targetMip, ct);
   const Int  dstDepth  = AtLeast1(createdPadded[2] >> targetMip);
   if(layoutCase == 2) {
      Image read, converted;
      if(!readMip(read, fileMip)) return false;
      // No substitute type is acceptable: the copy below measures the converted pixels with the
      // pitches of ct.
      if(!read.copy(converted, AtLeast1(createdW >> targetMip), AtLeast1(createdH >> targetMip), AtLeast1(createdD >> targetMip), ct,
                    createMemoryMode, 1, 10, COPY_CONVERT_GAMMA | COPY_NO_FALLBACK)) return false;
      const Byte *from = converted.memory;
      CopyMipDataFaces(from, dest, UInt(ImagePitch(converted.hwW, converted.hwH, 0, ct)), dstPitch, ImageBlocksY(converted.hwW, converted.hwH, 0, ct),
                       dstRows, UInt(ImagePitch(converted.hwW, converted.hwH, 0, ct) * ImageBlocksY(converted.hwW, converted.hwH, 0, ct)),
                       dstPitch * UInt(dstRows), converted.d, dstDepth, createdFaces);
      return true;
   }
   const IMAGE_TYPE ft = IMAGE_TYPE(type);
   const UInt srcPitch = UInt(ImagePitch(filePadded[0], filePadded[1], fileMip, ft));
   const Int  srcRows  = ImageBlocksY(filePadded[0], filePadded[1], fileMip, ft);
   ReadMipData(*file, dest, srcPitch, dstPitch, srcRows, dstRows, srcPitch * UInt(srcRows), dstPitch * UInt(dstRows),
               AtLeast1(filePadded[2] >> fileMip), dstDepth, createdFaces);
   return file->ok();
}

// Returns true with an emptied image for a header or hook result without pixels, false when data
// is short or creation fails. After a successful load of pixels a shared file stands past the
// image's data, ready for what follows. An exclusive file is left wherever reading ended, or is
// given away to the streaming job.
Bool ImageHeader::load(Image &image, const Str &name, const Bool exclusive)
{
   // 1: an empty image, or a header no image can have.
   if(type >= IMAGE_TYPES || mode > IMAGE_STAGING) return false;
   if(width < 1 || height < 1 || depth < 1 || mips < 1 || ImageTypeFromValue(type) == IMAGE_NONE) { image.del(); return true; }

   // 2: the working copy, the memory switch and the display's hook.
   Int cw = width, ch = height, cd = depth, cmips = mips;
   IMAGE_TYPE ctype = IMAGE_TYPE(type);
   IMAGE_MODE fileMode = IMAGE_MODE(mode), cmode = fileMode;
   if(LoadContext().memoryOnly) cmode = MemoryModeFor(cmode);
   Int hookLevel = 0;
   if(D.imageLoadHook) {
      // The hook edits a copy, since this header must go on describing the file's layout. Its
      // return value counts as levels to drop.
      ImageHeader copy;
      copy.width = cw; copy.height = ch; copy.depth = cd; copy.mips = cmips; copy.type = ctype; copy.mode = cmode; copy.file = file;
      hookLevel = D.imageLoadHook(copy, name);
      cw = copy.width; ch = copy.height; cd = copy.depth; cmips = copy.mips;
      ctype = ImageTypeFromValue(copy.type);
      cmode = copy.mode <= IMAGE_STAGING ? IMAGE_MODE(copy.mode) : cmode;
      // A hook count of 0 or less asks for the full chain and a larger one is cut to it: for 256 x
      // 256 both 0 and 12 become 9.
      const Int levels = FullMipCount(AtLeast1(cw), AtLeast1(ch), AtLeast1(cd));
      cmips = cmips > 0 ? std::min(cmips, levels) : levels;
   }

   // 3: the file's mip table; the data must all be there.
   fileFaces     = IsCubeMode(fileMode) ? 6 : 1;
   filePadded[0] = PaddedWidth (width, height, 0, IMAGE_TYPE(type));
   filePadded[1] = PaddedHeight(width, height, 0, IMAGE_TYPE(type));
   filePadded[2] = depth;
   // Has to come before the table is filled: mipSize, mipOffset and the level arrays below hold
   // MaxFileMips entries.
   if(mips > MaxFileMips) return false;
   Long total = 0;
   // Offsets grow from the smallest mip up. With sizes 64, 16 and 4 for mips 0, 1 and 2, the
   // offsets are 20, 4 and 0 and the total is 84.
   for(Int m = mips - 1; m >= 0; m--) {
      mipSize[m]   = MipBytes(ImagePitch(filePadded[0], filePadded[1], m, IMAGE_TYPE(type)), ImageBlocksY(filePadded[0], filePadded[1], m, IMAGE_TYPE(type)),
                              AtLeast1(depth >> m), fileFaces);
      mipOffset[m] = total;
      total        = AddBytes(total, mipSize[m]);
   }
   // Checked before any pixel memory is allocated, so a header promising more than the file holds
   // costs nothing.
   if(!file || !file->ok() || file->left() < total) return false;
   dataStart = file->pos();
   // Moves a shared file past every mip, including those not read. It does nothing for an
   // exclusive file.
   const auto passData = [this, total, exclusive]() { return exclusive || file->setPos(dataStart + total); };

   // 4: the hook may have emptied it.
   if(cw < 1 || ch < 1 || cd < 1 || cmips < 1 || ctype == IMAGE_NONE) {
      image.del();
      return exclusive || file->setPos(dataStart + total);
   }

   // 5 and 6: extra levels dropped, and the device's size limit.
   Int extra = hookLevel;
   ThreadLoadContext &context = LoadContext();
   // The reload level applies to the named texture alone; another one loaded on this thread
   // meanwhile keeps its size.
   if(TexBudgetActive() && context.reloadName && context.reloadLevel && Equal(name, *context.reloadName)) extra += context.reloadLevel;
   {
      ImageHeader sizes;
      sizes.width = cw; sizes.height = ch; sizes.depth = cd; sizes.mips = cmips; sizes.type = ctype; sizes.mode = cmode;
      extra += TexStandInSkip(image, name, sizes, extra);
   }
   // With 2 extra levels, 1024 x 512 and 11 mips become 256 x 128 and 9 mips.
   if(extra > 0) Halve(cw, ch, cd, cmips, extra);
   const Bool gpuMode = !IsMemoryMode(cmode);
   // Images kept in memory are exempt. With a limit of 2048, a side of 5000 goes to 2500 and then
   // 1250.
   if(gpuMode && D.maxTexSize > 0)
      while(std::max({cw, ch, cd}) > D.maxTexSize && std::max({cw, ch, cd}) > 1) Halve(cw, ch, cd, cmips, 1);

   // 7: the created type.
   IMAGE_TYPE created = IMAGE_TYPE(type);
   while(created != IMAGE_NONE && !ImageSupported(created, cmode, 1)) created = ImageTypeFallback(created);
   if(created == IMAGE_NONE) return false;
   // From here on createdMipSize, mipLayoutsMatch and readMipInto have the fields they compute
   // from.
   createdType      = created;
   createdFaces     = IsCubeMode(cmode) ? 6 : 1;
   createdPadded[0] = PaddedWidth (cw, ch, 0, created);
   createdPadded[1] = PaddedHeight(cw, ch, 0, created);
   createdPadded[2] = cd;
   createdW = cw; createdH = ch; createdD = cd;
   fileMemoryMode   = MemoryModeFor(fileMode);
   createMemoryMode = MemoryModeFor(cmode);
   fileType         = type;
   createMode       = cmode;

   // 8: diagnostics of GPU loads.
   if(gpuMode) {
      ImageHeader sizes;
      sizes.width = cw; sizes.height = ch; sizes.depth = cd; sizes.mips = cmips;
      TexLoadLog(type, created, sizes, cmips, name, created == type);
   }

   // 9: the first file mip worth reading.
   skip = 0;
   // Moves to a smaller file mip while it still covers the wanted size. From 1024, a wanted 256
   // gives skip 2, an exact match; a wanted 300 stops at skip 1, because 512 is less than 600, and
   // is resized from 512.
   if(mips >= 2)
      while(skip < mips - 1) {
         const Int mw = AtLeast1(width >> skip), mh = AtLeast1(height >> skip), md = AtLeast1(depth >> skip);
         // A side already at 1 can't shrink further and so doesn't hold the others back, as with
         // the depth of a flat image.
         const auto larger = [](const Int side, const Int want) { return side == 1 || Long(side) >= 2 * Long(want); };
         if(!(larger(mw, cw) && larger(mh, ch) && larger(md, cd)) || (mw == 1 && mh == 1 && md == 1)) break;
         skip++;
      }

   // 10: a size the file does not hold, through one file mip and a resize.
   const Int fw = AtLeast1(width >> skip), fh = AtLeast1(height >> skip), fd = AtLeast1(depth >> skip);
   if(fw != cw || fh != ch || fd != cd) {
      Image read;
      if(!file->setPos(dataStart + mipOffset[skip]) || !readMip(read, skip)) return false;
      // The pixels are in read by now, so the file can be moved on before the resize.
      if(!passData()) return false;
      return read.copy(image, cw, ch, cd, type, cmode, cmips, 10, COPY_CONVERT_GAMMA);
   }

   // 11: the exact size is in the file: straight from a memory file's bytes when the layouts agree.
   sameFormat = created == type && Int(fileFaces) == createdFaces;
   // May be less than cmips: a file with a single mip gives 1, and the remaining levels are
   // computed after creation.
   Int count = std::min(mips - skip, cmips);
   const Bool layoutsMatch = sameFormat && mipLayoutsMatch(skip, count);
   if(sameFormat && !file->cipher() && mips - skip >= cmips && layoutsMatch) {
      if(Byte *const bytes = FileAccess::memory(*file)) {
         const Byte *levels[MaxFileMips] = {};
         // These offsets count from dataStart, and load has not moved the file since recording it.
         // If creation fails here, the buffered path below still gets its turn.
         for(Int i = 0; i < cmips; i++) levels[i] = bytes + mipOffset[skip + i];
         if(image.createEx(cw, ch, cd, created, cmode, cmips, 1, levels, 0)) {
            image.type = IMAGE_TYPE(type);
            return passData();
         }
      }
   }

   // 12: the smallest file mip to read; the stream decision keeps only what the read buffer holds.
   if(!file->setPos(dataStart + mipOffset[skip + count - 1])) return false;
   deferred = 0;
   Int kept = count;
   if(gpuMode && exclusive && file->kind() != FILE_MEM && file->kind() != FILE_MEMB && file->left() > FileAccess::buffered(*file)) {
      Long have = FileAccess::buffered(*file);
      kept = 0;
      // Counts the smallest mips that fit in bytes already buffered. For sizes 65536, 16384, 4096
      // and 1024 with 8192 buffered, 1024 and 4096 fit and 16384 does not, so kept is 2.
      for(Int t = count - 1; t >= 0 && mipSize[skip + t] <= have; t--) { have -= mipSize[skip + t]; kept++; }
      // At least one mip is read now, as the image is created from it.
      kept = std::max(kept, 1);
      // Streaming leaves a job holding the address of image after load returns. It is chosen just
      // for the image being reloaded under the budget or for a cached one; otherwise every wanted
      // mip is read now.
      if(kept >= count || !((TexBudgetActive() && context.reloadImage == &image) || ImageIsCached(&image))) kept = count;
   }
   const Bool streamed = kept < count;
   Long fullSize = 0;
   const Int fullCount = count;
   if(streamed) {
      fullWidth = cw; fullHeight = ch; fullDepth = cd; fullMips = Byte(cmips);
      // Summed while createdPadded still describes the complete size; a few lines on it is set to
      // the reduced one.
      for(Int t = count - 1; t >= 0; t--) fullSize += createdMipSize(t);
      deferred     = Byte(count - kept);
      loadedWidth  = UInt(AtLeast1(cw >> deferred)); loadedHeight = UInt(AtLeast1(ch >> deferred)); loadedDepth = UInt(AtLeast1(cd >> deferred));
      loadedMips   = Byte(kept);
      cw = Int(loadedWidth); ch = Int(loadedHeight); cd = Int(loadedDepth);
      cmips = kept; count = kept;
      // Keeps skip + t pointing at the right file mip. With skip 0, count 4 and kept 2, skip
      // becomes 2 and the reads cover file mips 3 and 2, so the position set above is still
      // correct.
      skip  = Byte(skip + deferred);
      createdPadded[0] = PaddedWidth (cw, ch, 0, created);
      createdPadded[1] = PaddedHeight(cw, ch, 0, created);
      createdPadded[2] = cd;
      createdW = cw; createdH = ch; createdD = cd;
      freeData();
      // dataSize is an Int, so a larger buffer could not be recorded.
      if(fullSize > 0x7FFFFFFF) return false;
      data = static_cast<Byte *>(MemAlloc(fullSize));
      dataSize = Int(fullSize);
   }

   // 13: the mips kept, smallest first, into one buffer in the created layout.
   Long bufferSize = 0, levelOffset[MaxFileMips] = {};
   // Same order as in the file, which allows the single read below and puts a streamed image's
   // kept mips at the front of data.
   for(Int t = count - 1; t >= 0; t--) { levelOffset[t] = bufferSize; bufferSize += createdMipSize(t); }
   // A streamed load reads into data, which has to outlive this call; otherwise the buffer goes on
   // return.
   Buffer heap(streamed ? 0 : bufferSize);
   Byte *const buffer = streamed ? data : heap.data;
   const Bool keptMatch = sameFormat && mipLayoutsMatch(skip, count);
   if(keptMatch) {
      layoutCase = 0;
      if(!ReadBytes(*file, buffer, bufferSize)) return false;
   } else {
      layoutCase = sameFormat ? 1 : 2;
      for(Int t = count - 1; t >= 0; t--) {
         // In case 1 a read consumes the whole file mip, padding included, and so ends at the next
         // one. The converting case sets its position for each mip.
         if(layoutCase == 2 && !file->setPos(dataStart + mipOffset[skip + t])) return false;
         if(!readMipInto(skip + t, t, buffer + levelOffset[t])) return false;
      }
   }
   // Catches short reads that ReadMipData covered with zeros.
   if(!file->ok()) return false;
   const Byte *levels[MaxFileMips] = {};
   for(Int t = 0; t < count; t++) levels[t] = buffer + levelOffset[t];

   // 14: creation, along the fallback chain while the device's formats are not known.
   IMAGE_TYPE made = image.createEx(cw, ch, cd, created, cmode, cmips, 1, levels, 0) ? created : IMAGE_NONE;
   // Once the device's formats are known, a failed creation is final.
   if(made == IMAGE_NONE && !ImageTypeUsageFilled()) {
      Image source;
      if(!source.createEx(cw, ch, cd, created, IMAGE_MODE(createMemoryMode), count, 1, levels, 0)) return false;
      // Each attempt converts from source rather than from the previous attempt, so losses don't
      // add up along the chain.
      for(IMAGE_TYPE t = ImageTypeFallback(created); t != IMAGE_NONE && made == IMAGE_NONE; t = ImageTypeFallback(t)) {
         Image converted;
         if(!source.copy(converted, -1, -1, -1, t, createMemoryMode, count, 10, COPY_CONVERT_GAMMA | COPY_NO_FALLBACK)) continue;
         const Byte *convertedLevels[MaxFileMips] = {};
         for(Int i = 0; i < count; i++) convertedLevels[i] = converted.pixelData(i, 0);
         if(image.createEx(cw, ch, cd, t, cmode, cmips, 1, convertedLevels, 0)) made = t;
      }
   }
   if(made == IMAGE_NONE) return false;

   // 15: the smaller levels rebuilt from the last one read.
   image.type = IMAGE_TYPE(type);
   // Starts at the last level read: with one file mip and 9 wanted, the other 8 come from level 0.
   if(!image.updateMipMaps(image, count - 1, 10, COPY_CONVERT_GAMMA, count - 1)) return false;
   if(!streamed) return passData();

   // The image presents the complete size at once; the thread reads the deferred mips. A reduced
   // image made through a fallback format has its kept mips in another layout: the thread then
   // reads every mip again, converting each, into a buffer laid out for that format.
   skip = Byte(skip - deferred);
   createdW = fullWidth; createdH = fullHeight; createdD = fullDepth;
   if(made != created) {
      createdType = made;
      sameFormat  = false;
      loadedMips  = 0;
      deferred    = Byte(fullCount);
   }
   // Must follow the change of createdType, as padding depends on the type, and precede the sizes
   // summed below.
   createdPadded[0] = PaddedWidth (fullWidth, fullHeight, 0, IMAGE_TYPE(createdType));
   createdPadded[1] = PaddedHeight(fullWidth, fullHeight, 0, IMAGE_TYPE(createdType));
   createdPadded[2] = fullDepth;
   if(made != created) {
      Long size = 0;
      for(Int t = fullCount - 1; t >= 0; t--) size += createdMipSize(t);
      // The kept mips in this buffer are in the layout of the abandoned type, and the new type may
      // need another size.
      freeData();
      if(size > 0x7FFFFFFF) return false;
      data = static_cast<Byte *>(MemAlloc(size));
      dataSize = Int(size);
   }
   // Set after creation, which was given the reduced size. skippedMips records how many of the
   // larger levels are still to come.
   image.w = fullWidth; image.h = fullHeight; image.d = fullDepth;
   image.hwW = createdPadded[0]; image.hwH = createdPadded[1]; image.hwD = fullDepth;
   image.mips = fullMips;
   image.skippedMips = deferred;
   image.setPartial();
   image.streamFlags = 3;

   auto *job = new StreamLoadRequest;
   job->target = &image;
   // The job takes the caller's open file and the caller is left with the job's own File.
   FileAccess::swap(job->file, *file);
   moveInto(job->header);
   // moveInto copied the pointer to the caller's File, which no longer holds the data.
   job->header.file = &job->file;
   // Last on purpose: the thread may start at once, so image and job must be complete, and neither
   // this header's data nor its file is available any more.
   StreamLoadQueueJob(job);
   return true;
}

void TexLoadLogReset()
{
   ScopedSyncLock guard(TexLoadLock);
   TexLoads     = TexLoadCounters();
   // Makes the next use read the environment variable again.
   TexLoadLevel = -1;
}

// Counts one GPU load and writes up to two lines. Level 1 reports type changes and summaries,
// level 2 also loads that keep their type.
void TexLoadLog(const Int fileType, const Int createdType, const ImageHeader &sizes, const Int mips, const Str &name, const Bool sameType)
{
   // Fetched before the block below, because TexLoadLogLevel takes TexLoadLock itself.
   const Int level = TexLoadLogLevel();
   if(level <= 0 || fileType < 0 || createdType < 0 || fileType >= IMAGE_TYPES || createdType >= IMAGE_TYPES) return;
   Str line, summary;
   const auto describe = [&](Str &text) {
      text += " "; text += sizes.width; text += "x"; text += sizes.height; text += " mips="; text += mips;
      text += " \""; text += name; text += "\"";
   };
   {
      ScopedSyncLock guard(TexLoadLock);
      TexLoadCounters &c = TexLoads;
      c.loads++;
      c.byFile[fileType]++;
      c.byCreated[createdType]++;
      if(sameType && fileType == createdType) {
         if(level >= 2) { line = "[TexLoad] load "; line += ImageTypeName(IMAGE_TYPE(fileType)); describe(line); }
      } else {
         // Going from a block type to a plain one counts as decompression; any other change of
         // type counts as a conversion.
         const Bool decompress = IsBlock(IMAGE_TYPE(fileType)) && !IsBlock(IMAGE_TYPE(createdType));
         (decompress ? c.decompressed : c.converted)++;
         // The counter already includes this load, so level 1 prints the first 64 changes and then
         // stops, while level 2 goes on.
         if(c.decompressed + c.converted <= 64 || level >= 2) {
            line = "[TexLoad] ";
            line += decompress ? "DECOMPRESS " : "convert ";
            line += ImageTypeName(IMAGE_TYPE(fileType)); line += " -> "; line += ImageTypeName(IMAGE_TYPE(createdType));
            describe(line);
         }
      }
      const Int n = c.loads;
      // Summaries come at loads 1, 2, 4, 8, 16, 32 and 64, then at every 32nd: 96, 128 and so on.
      if((n <= 64 && (n & (n - 1)) == 0) || (n > 64 && n % 32 == 0)) {
         summary = "[TexLoad] loads="; summary += n; summary += " decompressed="; summary += c.decompressed;
         summary += " converted="; summary += c.converted; summary += " file:";
         for(Int t = 0; t < IMAGE_TYPES; t++)
            if(c.byFile[t]) { summary += " "; summary += ImageTypeName(IMAGE_TYPE(t)); summary += "="; summary += c.byFile[t]; }
         summary += " | created:";
         for(Int t = 0; t < IMAGE_TYPES; t++)
            if(c.byCreated[t]) { summary += " "; summary += ImageTypeName(IMAGE_TYPE(t)); summary += "="; summary += c.byCreated[t]; }
      }
   }
   // The text was built under the lock but is written after its release, so other loading threads
   // don't wait for the log.
   if(line.is())    LogLine(line);
   if(summary.is()) LogLine(summary);
}

} // namespace TG
