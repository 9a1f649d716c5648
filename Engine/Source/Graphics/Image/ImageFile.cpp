// The engine's image files: the "IMG" writer (always version 2), its readers of versions 0 and 1,
// the older "GFX" container, and loading by name from the paks or the disk.
#include "Graphics/Image/ImageCopyInternal.h"
#include "Graphics/Image/ImageHeader.h"
#include "Graphics/Image/TexBudget.h"

#include "File/File.h"
#include "Graphics/Display/Display.h"
#include "Misc/Str.h"

#include <algorithm>
#include <cstring>

namespace TG {

namespace {

// Bounds the mipBytes array in loadIMGOld. Both old readers refuse larger counts first, which also
// keeps shifts such as width >> m at 31 or less, the limit for a 32-bit Int.
constexpr Int MaxFileMips = 32;

// Pixel format numbers of "IMG" version 0, then of "GFX" versions 0 to 2 (A), 3 (B) and 4 (C).
const IMAGE_TYPE IMGVersion0Types[48] = {
   IMAGE_NONE, IMAGE_R8G8B8A8, IMAGE_R8G8B8A8_SRGB, IMAGE_R8G8B8, IMAGE_R8G8B8_SRGB, IMAGE_R8G8, IMAGE_R8, IMAGE_A8, IMAGE_L8, IMAGE_L8_SRGB,
   IMAGE_L8A8, IMAGE_L8A8_SRGB, IMAGE_R10G10B10A2, IMAGE_I8, IMAGE_I16, IMAGE_I24, IMAGE_I32, IMAGE_F16, IMAGE_F32, IMAGE_F16_2, IMAGE_F32_2,
   IMAGE_F16_3, IMAGE_F32_3, IMAGE_F16_4, IMAGE_F32_4, IMAGE_F32_3_SRGB, IMAGE_F32_4_SRGB, IMAGE_BC1, IMAGE_BC1_SRGB, IMAGE_BC2, IMAGE_BC2_SRGB,
   IMAGE_BC3, IMAGE_BC3_SRGB, IMAGE_BC4, IMAGE_BC5, IMAGE_BC6, IMAGE_BC7, IMAGE_BC7_SRGB, IMAGE_ETC2_RGB, IMAGE_ETC2_RGB_SRGB, IMAGE_ETC2_RGBA1,
   IMAGE_ETC2_RGBA1_SRGB, IMAGE_ETC2_RGBA, IMAGE_ETC2_RGBA_SRGB, IMAGE_PVRTC1_2, IMAGE_PVRTC1_2_SRGB, IMAGE_PVRTC1_4, IMAGE_PVRTC1_4_SRGB,
};
// The position in the table is the number stored in the file, so entries can't be reordered or
// removed. Numbers 4, 5, 6 and 11 map to IMAGE_NONE, which loadGFX refuses.
const IMAGE_TYPE GFXTypesA[27] = {
   IMAGE_NONE, IMAGE_B8G8R8A8_SRGB, IMAGE_B8G8R8A8_SRGB, IMAGE_R8G8B8_SRGB, IMAGE_NONE, IMAGE_NONE, IMAGE_NONE, IMAGE_A8, IMAGE_A8,
   IMAGE_L8_SRGB, IMAGE_I16, IMAGE_NONE, IMAGE_L8A8_SRGB, IMAGE_BC2_SRGB, IMAGE_BC3_SRGB, IMAGE_I8, IMAGE_I16, IMAGE_I24, IMAGE_I32,
   IMAGE_F16, IMAGE_F32, IMAGE_F16_2, IMAGE_F32_2, IMAGE_F16_3, IMAGE_F32_3, IMAGE_F16_4, IMAGE_F32_4,
};
// Agrees with GFXTypesC only up to number 8. That table has BC1 at 9, so a 9 means BC2 in version
// 3 but BC1 in version 4, and mixing up the tables would misread the pixels.
const IMAGE_TYPE GFXTypesB[26] = {
   IMAGE_NONE, IMAGE_B8G8R8A8_SRGB, IMAGE_R8G8B8A8_SRGB, IMAGE_R8G8B8_SRGB, IMAGE_R8G8, IMAGE_R8, IMAGE_A8, IMAGE_L8_SRGB, IMAGE_L8A8_SRGB,
   IMAGE_BC2_SRGB, IMAGE_BC3_SRGB, IMAGE_I8, IMAGE_I16, IMAGE_I24, IMAGE_I32, IMAGE_F16, IMAGE_F32, IMAGE_F16_2, IMAGE_F32_2, IMAGE_F16_3,
   IMAGE_F32_3, IMAGE_F16_4, IMAGE_F32_4, IMAGE_PVRTC1_2_SRGB, IMAGE_PVRTC1_4_SRGB, IMAGE_ETC1,
};
const IMAGE_TYPE GFXTypesC[32] = {
   IMAGE_NONE, IMAGE_B8G8R8A8_SRGB, IMAGE_R8G8B8A8_SRGB, IMAGE_R8G8B8_SRGB, IMAGE_R8G8, IMAGE_R8, IMAGE_A8, IMAGE_L8_SRGB, IMAGE_L8A8_SRGB,
   IMAGE_BC1_SRGB, IMAGE_BC2_SRGB, IMAGE_BC3_SRGB, IMAGE_I8, IMAGE_I16, IMAGE_I24, IMAGE_I32, IMAGE_F16, IMAGE_F32, IMAGE_F16_2, IMAGE_F32_2,
   IMAGE_F16_3, IMAGE_F32_3, IMAGE_F16_4, IMAGE_F32_4, IMAGE_PVRTC1_2_SRGB, IMAGE_PVRTC1_4_SRGB, IMAGE_ETC1, IMAGE_ETC2_RGB_SRGB,
   IMAGE_ETC2_RGBA1_SRGB, IMAGE_ETC2_RGBA_SRGB, IMAGE_BC7_SRGB, IMAGE_R10G10B10A2,
};

// N comes from the array itself, so the bound follows the table's size. A number past the end
// becomes IMAGE_NONE, which the old readers treat as a refusal.
template<Int N> IMAGE_TYPE MapType(const IMAGE_TYPE (&table)[N], const Byte value) { return value < N ? table[value] : IMAGE_NONE; }

// Assembles the value low byte first, whatever the host's byte order or the pointer's alignment:
// bytes 0, 1, 0, 0 give 256. A set top bit yields a negative number, which loadIMGOld catches with
// its "less than 1" tests.
Int ReadInt(const Byte *p) { return Int(UInt(p[0]) | UInt(p[1]) << 8 | UInt(p[2]) << 16 | UInt(p[3]) << 24); }

// The type a file is saved with: the declared one, unless no encoder of its family exists.
IMAGE_TYPE SavedType(const Image &image)
{
   // The hardware format is the one the pixels are already in, so saveData then writes them
   // without a conversion.
   if(IsBlock(image.type) && !CanDecompress(image.type)) return image.hwType;
   return image.type;
}

Bool Savable(const Image &image)
{
   const IMAGE_TYPE saved = SavedType(image);
   if(saved >= 73) return false;           // IMAGE_B8G8R8A8 and every later format, and the empty row 73
   switch(image.mode) {
      case IMAGE_2D: case IMAGE_3D: case IMAGE_CUBE: case IMAGE_MEMORY: case IMAGE_MEMORY_CUBE: return true;
      default: return false;
   }
}

// One locked level and face into the file's layout: rows cut or padded with zeros to the file's pitch.
void WriteLevel(File &f, const Byte *data, const UInt pitch, const Int rows, const UInt pitch2, const Int slices,
                const UInt filePitch, const Int fileRows, const Int fileSlices)
{
   // With a locked pitch of 12 and a file pitch of 16, a row is 12 bytes of data and 4 zeros. With
   // a locked pitch of 32, only the first 16 bytes are written.
   const UInt rowBytes = std::min(pitch, filePitch);
   for(Int z = 0; z < fileSlices; z++)
      for(Int y = 0; y < fileRows; y++) {
         // A row or slice the locked level lacks still takes a full file pitch of zeros. The level
         // thus occupies exactly fileSlices * fileRows * filePitch bytes, and what follows keeps
         // its place.
         if(z < slices && y < rows) {
            f.put(data + size_t(z) * pitch2 + size_t(y) * pitch, Int(rowBytes));
            if(filePitch > rowBytes) f.writeBytes(nullptr, Int(filePitch - rowBytes));
         } else f.writeBytes(nullptr, Int(filePitch));
      }
}

// The mode a reader creates in: memory twins when the thread asks for memory images only.
IMAGE_MODE ReadMode(const IMAGE_MODE mode) { return LoadContext().memoryOnly ? MemoryModeFor(mode) : mode; }

// The bytes a "GFX" version 0 to 2 file holds for one mip of one face, per row and rows per slice.
void GFXRowLayout(const Int version, const Int w, const Int h, const Int mip, const IMAGE_TYPE type, Long &rowBytes, Long &rows)
{
   // Version 2 uses the engine's pitch functions, while the earlier ones have their own rule
   // below. For a block format at 8 bits per pixel, a mip 64 wide has rows of 4 * 64 = 256 bytes.
   // One 2 wide is raised to the minimum of 16, and a height of 10 gives 3 block rows.
   if(version == 2) {
      rowBytes = ImagePitch(w, h, mip, type);
      rows     = ImageBlocksY(w, h, mip, type);
      return;
   }
   const Long mw = AtLeast1(w >> mip), mh = AtLeast1(h >> mip), bits = ImageTypeInfos[type].bitPP;
   if(IsBlock(type)) { rows = (mh + 3) / 4; rowBytes = bits * std::max<Long>(4 * mw, 16) / 8; }
   else              { rows = mh; rowBytes = bits * mw / 8; }
}

} // namespace

Bool Image::save(File &f)const
{
   // Tested here as well as in saveData, so that a refused image doesn't leave a lone magic in the
   // file.
   if(!Savable(*this)) return false;
   f.put("IMG", 4);                        // the magic and its zero byte
   return saveData(f);
}

Bool Image::saveData(File &f)const
{
   if(!Savable(*this)) return false;
   const IMAGE_TYPE saved = SavedType(*this);
   // Byte 0 is the version, followed by the 15 bytes loadIMG takes in one read: width, height and
   // depth at 4 bytes each, then type, mode and mip count. The stored size is the image's own, not
   // the padded one.
   Byte header[16] = {2};
   std::memcpy(header + 1, &w, 4);
   std::memcpy(header + 5, &h, 4);
   std::memcpy(header + 9, &d, 4);
   header[13] = saved;
   header[14] = mode;
   header[15] = mips;
   f.put(header, 16);
   const Int levelFaces = faces();
   const Int fw = PaddedWidth(w, h, 0, saved), fh = PaddedHeight(w, h, 0, saved);
   // waitStream must succeed before the memory is read directly below. When it fails, the header
   // is already in the file, so false means an incomplete file.
   if(IsMemoryMode(mode) && hwType == saved && !const_cast<Image *>(this)->waitStream()) return false;
   // With the same format, padded size and depth, the memory is taken to have the file's layout
   // already, so it goes out in one run without locks or row copies.
   if(IsMemoryMode(mode) && hwType == saved && hwW == fw && hwH == fh && hwD == d) {
      const ULong bytes = memSize();
      for(ULong done = 0; done < bytes;) {
         // put takes its length as an Int, so large images are split into pieces of at most 1 GiB:
         // 2.5 GiB goes out as 1, 1 and 0.5.
         const Int piece = Int(std::min<ULong>(bytes - done, 1u << 30));
         f.put(memory + done, piece);
         done += ULong(piece);
      }
      return f.ok();
   }
   // Version 2 stores the smallest level first, with all faces of a level together. The readers of
   // the older versions expect the largest first, so the two orders must not be mixed.
   for(Int mip = mips - 1; mip >= 0; mip--) {
      const UInt filePitch = UInt(ImagePitch(fw, fh, mip, saved));
      const Int  fileRows  = ImageBlocksY(fw, fh, mip, saved), fileSlices = AtLeast1(d >> mip);
      for(Int face = 0; face < levelFaces; face++) {
         Image extracted;
         const Image *level = this;
         // The converted copy holds just this level and face, which is why it is locked at 0, 0
         // below while the image itself is locked at mip and face.
         if(hwType != saved) {
            if(!extractMipMap(extracted, saved, mip, face, 0)) return false;
            level = &extracted;
         }
         Image &locked = const_cast<Image &>(*level); // a read lock changes only the lock fields
         if(!locked.lock(LOCK_READ, level == this ? mip : 0, level == this ? face : 0)) return false;
         WriteLevel(f, locked.lockData, locked.pitch, ImageBlocksY(locked.hwW, locked.hwH, locked.lockMip, locked.hwType), locked.pitch2,
                    locked.lockD, filePitch, fileRows, fileSlices);
         locked.unlock();
      }
   }
   // The results of the single puts are not looked at, so a write error surfaces here.
   return f.ok();
}

Bool Image::load(File &f)
{
   Byte magic[4];
   // A file shorter than four bytes leaves zeros in the rest of magic and so matches neither name.
   // The comparison covers four bytes, including the zero that ends the literal.
   f.getZeroFill(magic, 4);
   if(!std::memcmp(magic, "IMG", 4)) return loadIMG(f, Str(), false);
   if(!std::memcmp(magic, "GFX", 4)) return loadGFX(f, Str());
   del();
   return false;
}

Bool Image::load(const Str &name)
{
   File f;
   if(!f.read(name)) { del(); return false; }
   Byte magic[4];
   f.getZeroFill(magic, 4);
   if(!std::memcmp(magic, "IMG", 4)) {
      const Bool ok = loadIMG(f, name, true);
      ThreadLoadContext &context = LoadContext();
      if(context.standInImage == this) {
         const Int level = context.standInLevel;
         context.standInImage = nullptr;
         context.standInLevel = 0;
         if(ok && level >= 1) TexBudgetRegisterStandIn(this, level);
      }
      return ok;
   }
   if(!std::memcmp(magic, "GFX", 4)) return loadGFX(f, name);
   del();
   return false;
}

Bool Image::loadIMG(File &f, const Str &name, const Bool exclusive)
{
   const UInt version = f.getVarUInt();
   Byte raw[15];
   // The mode byte is checked before anything casts it to IMAGE_MODE. Unlike the type, it has no
   // table to map unknown values to a refusal.
   if(!f.get(raw, 15) || !f.ok() || raw[13] > IMAGE_STAGING || version > 2) { del(); return false; }
   ImageHeader header;
   header.width  = ReadInt(raw);
   header.height = ReadInt(raw + 4);
   header.depth  = ReadInt(raw + 8);
   header.type   = version == 0 ? Byte(MapType(IMGVersion0Types, raw[12])) : raw[12];
   header.mode   = raw[13];
   header.mips   = raw[14];
   header.file   = &f;
   Bool ok;
   if(version == 2) {
      ok = header.load(*this, name, exclusive);
      header.freeData();
   } else {
      // Version 1 stores the type number directly, so a value past the known formats must become
      // IMAGE_NONE here, which loadIMGOld then refuses.
      if(header.type >= IMAGE_TYPES) header.type = IMAGE_NONE;
      ok = loadIMGOld(f, header, name);
   }
   // loadIMGOld often returns false without clearing anything. Its callers do that, so a failed
   // load always ends with an empty image.
   if(!ok) del();
   return ok;
}

Bool Image::loadIMGOld(File &f, const ImageHeader &header, const Str &name)
{
   const IMAGE_TYPE fileType = ImageTypeFromValue(header.type);
   const IMAGE_MODE fileMode = IMAGE_MODE(header.mode);
   if(fileType == IMAGE_NONE || header.mode > IMAGE_STAGING || header.mips > MaxFileMips) return false;
   // A header without pixels is not an error: the image becomes empty and the result depends only
   // on whether the file was read cleanly.
   if(header.width < 1 || header.height < 1 || header.depth < 1 || header.mips < 1) { del(); return f.ok(); }

   // The data the header describes must all be there before anything is made.
   const Int faces = IsCubeMode(fileMode) ? 6 : 1;
   // The size of each mip is kept as well as the sum, because the loop below needs it to step over
   // mips it doesn't use.
   Long mipBytes[MaxFileMips] = {}, total = 0;
   for(Int m = 0; m < header.mips; m++) {
      mipBytes[m] = MipBytes(ImagePitch(header.width, header.height, m, fileType), ImageBlocksY(header.width, header.height, m, fileType),
                             AtLeast1(header.depth >> m), faces);
      total = AddBytes(total, mipBytes[m]);
   }
   if(!f.ok() || f.left() < total) return false;

   // 1 and 2: the working copy, the hook, the dropped levels and the device's size limit.
   Int cw = header.width, ch = header.height, cd = header.depth, cmips = header.mips;
   IMAGE_MODE mode = ReadMode(fileMode);
   Int extra = 0;
   // The hook gets a copy of the header, so the file's own sizes stay intact for reading. It may
   // change size, mode and mip count, but a changed type is ignored. Its result is the number of
   // halvings still to apply: 1 turns 1024x512 with 11 mips into 512x256 with 10.
   if(D.imageLoadHook) {
      ImageHeader copy;
      copy.width = cw; copy.height = ch; copy.depth = cd; copy.mips = cmips; copy.type = fileType; copy.mode = mode; copy.file = &f;
      extra = D.imageLoadHook(copy, name);
      cw = AtLeast1(copy.width); ch = AtLeast1(copy.height); cd = AtLeast1(copy.depth);
      if(copy.mode <= IMAGE_STAGING) mode = IMAGE_MODE(copy.mode);
      cmips = std::min(AtLeast1(copy.mips), FullMipCount(cw, ch, cd));
   }
   for(Int i = 0; i < extra; i++) { cw = AtLeast1(cw >> 1); ch = AtLeast1(ch >> 1); cd = AtLeast1(cd >> 1); cmips = AtLeast1(cmips - 1); }
   // Each halving also drops a mip: with a limit of 2048, 8192x4096 with 13 mips becomes 2048x1024
   // with 11. Memory images skip this, as the limit concerns the device.
   if(!IsMemoryMode(mode) && D.maxTexSize > 0)
      while(std::max({cw, ch, cd}) > D.maxTexSize) { cw = AtLeast1(cw >> 1); ch = AtLeast1(ch >> 1); cd = AtLeast1(cd >> 1); cmips = AtLeast1(cmips - 1); }

   // 3: a memory image first.
   Image mem;
   if(!mem.create(cw, ch, cd, fileType, MemoryModeFor(mode), cmips, true)) return false;
   std::memset(mem.memory, 0, size_t(mem.memSize()));

   // 4: the file's mips, largest first, into the levels they fit.
   Int t = 0;
   // t is the first level of mem still unfilled. File mips and levels can drift apart, since sizes
   // may have been dropped or changed above, so the two are matched by size and not by index.
   for(Int m = 0; m < header.mips; m++) {
      const Int fw = AtLeast1(header.width >> m), fh = AtLeast1(header.height >> m), fd = AtLeast1(header.depth >> m);
      const Bool unit = fw == 1 && fh == 1 && fd == 1;
      // A file mip fits when it is under twice the level's size on some axis. For a level 512
      // wide, 1024 is too large, while 512 or 300 fits. Axes of size 1 are left out because 1 < 2
      // holds for every level and would make a 1024x1 mip fit at once; a 1x1x1 mip fits anywhere.
      const auto fitsLevel = [&](const Int level) {
         const Int lw = AtLeast1(mem.w >> level), lh = AtLeast1(mem.h >> level), ld = AtLeast1(mem.d >> level);
         return (fw > 1 && fw < 2 * lw) || (fh > 1 && fh < 2 * lh) || (fd > 1 && fd < 2 * ld) || unit;
      };
      // The last file mip is used even when it is too large, so a 1024 file with a single mip can
      // still fill a 512 image by being scaled down.
      const Bool wanted = t < mem.mips && (fitsLevel(t) || m == header.mips - 1);
      // The skipped mip's bytes must be stepped over exactly, or the next one would be read from
      // the wrong place.
      if(!wanted) { if(!f.expectLeft(mipBytes[m]) || !f.setPos(f.pos() + mipBytes[m])) return false; continue; }
      const UInt filePitch = UInt(ImagePitch(header.width, header.height, m, fileType));
      const Int  fileRows  = ImageBlocksY(header.width, header.height, m, fileType);
      const Int  lw = AtLeast1(mem.w >> t), lh = AtLeast1(mem.h >> t), ld = AtLeast1(mem.d >> t);
      Int filled = 1;
      // With equal format and size the rows go straight into mem, and only the pitches may differ.
      // Otherwise a temporary image of one face is filled and injectMipMap does the conversion and
      // scaling.
      if(mem.hwType == fileType && fw == lw && fh == lh && fd == ld) {
         const UInt pitch = UInt(ImagePitch(mem.hwW, mem.hwH, t, mem.hwType));
         const Int  rows  = ImageBlocksY(mem.hwW, mem.hwH, t, mem.hwType);
         for(Int face = 0; face < mem.faces(); face++) {
            Byte *to = mem.pixelData(t, face);
            ReadMipData(f, to, filePitch, pitch, fileRows, rows, filePitch * UInt(fileRows), pitch * UInt(rows), fd, ld, 1);
         }
      } else {
         for(Int face = 0; face < faces; face++) {
            Image part;
            if(!part.create(fw, fh, fd, fileType, IMAGE_MEMORY, 1, false)) return false;
            Byte *to = part.memory;
            ReadMipData(f, to, filePitch, part.pitch, fileRows, ImageBlocksY(part.hwW, part.hwH, 0, fileType), filePitch * UInt(fileRows),
                        part.pitch2, fd, part.d, 1);
            // The face has been read by now, so the file position is right for the next one even
            // though mem has no place for this one.
            if(face >= mem.faces()) continue;
            if(!mem.injectMipMap(part, t, face, 10, 0)) return false;
            Int level = t + 1;
            // When the image was made larger than the file, the first mip used has to fill several
            // levels. A 256 mip in a 1024 image fits levels 1024, 512 and 256 but not 128, so
            // filled is 3 and the file's 128 mip goes to level 3.
            if(t == 0)
               for(; level < mem.mips && fitsLevel(level); level++)
                  if(!mem.injectMipMap(part, level, face, 10, 0)) return false;
            filled = level - t;
         }
      }
      t += filled;
   }

   // 5 and 6: the rest of the chain, then the device image.
   if(!t) std::memset(mem.memory, 0, size_t(mem.memSize()));
   else if(!mem.updateMipMaps(mem, t - 1, 10, 0, t - 1)) return false;
   // Apart from the empty case above, this image is first changed here, so every earlier failure
   // leaves its old contents for the caller to clear.
   if(!IsMemoryMode(mode)) {
      if(!createFromMemory(*this, mem, fileType, mode, 0)) return false;
      type = fileType;
   } else ReplaceImage(*this, mem);
   return f.ok();
}

Bool Image::loadGFX(File &f, const Str &name)
{
   const UInt version = f.getVarUInt();
   // These versions have the same 15-byte header as "IMG" and differ only in their format tables,
   // so loadIMGOld reads the rest.
   if(version == 3 || version == 4) {
      Byte raw[15];
      if(!f.get(raw, 15) || raw[13] > IMAGE_STAGING) { del(); return false; }
      ImageHeader header;
      header.width  = ReadInt(raw);
      header.height = ReadInt(raw + 4);
      header.depth  = ReadInt(raw + 8);
      header.type   = version == 3 ? MapType(GFXTypesB, raw[12]) : MapType(GFXTypesC, raw[12]);
      header.mode   = raw[13];
      header.mips   = raw[14];
      header.file   = &f;
      const Bool ok = loadIMGOld(f, header, name);
      if(!ok) del();
      return ok;
   }
   const auto fail = [this]() { del(); return false; };
   if(version > 4) return fail();
   UInt w, h, d = 1;
   Byte oldType, mips, modeByte;
   // The order of these reads is the file format. Version 0 has no depth, so d stays 1, and it
   // stores the mip count before the mode; later versions swap the two. The single f.ok() test
   // afterwards covers all of them.
   f.getByte();
   w = f.getUInt();
   h = f.getUInt();
   if(version >= 1) d = f.getUInt();
   f.getByte();
   oldType = f.getByte();
   if(version == 0) { mips = f.getByte(); modeByte = f.getByte(); }
   else             { modeByte = f.getByte(); mips = f.getByte(); }
   if(!f.ok()) return fail();
   IMAGE_MODE fileMode = IMAGE_MODE(modeByte);
   // Version 0 numbers the modes its own way, with 0, 1 and 2 for 2D, memory and cube. Later cubes
   // may give their six faces as a depth of 6, which must become 1, or the size below would count
   // 6 * 6 slices.
   if(version == 0) fileMode = modeByte == 0 ? IMAGE_2D : modeByte == 1 ? IMAGE_MEMORY : modeByte == 2 ? IMAGE_CUBE : IMAGE_MODE(modeByte);
   else if(modeByte == IMAGE_CUBE && d == 6) d = 1;
   if(oldType == 6 && (!f.expectLeft(1024) || !f.setPos(f.pos() + 1024))) return fail(); // the palette
   const IMAGE_TYPE fileType = MapType(GFXTypesA, oldType);
   if(fileType == IMAGE_NONE || fileMode > IMAGE_STAGING || mips > MaxFileMips) return fail();
   // Tested while still unsigned, since a value such as 0x80000000 would turn negative in the
   // cast.
   if(w > UInt(INT_MAX_) || h > UInt(INT_MAX_) || d > UInt(INT_MAX_)) return fail();
   const Int width = Int(w), height = Int(h), depth = Int(d);
   if(mips < 1 || width < 1 || height < 1 || depth < 1) { del(); return f.ok(); } // describes no pixels: an empty image

   // The data the header describes must all be there before anything is made.
   const Int faces = fileMode == IMAGE_CUBE ? 6 : 1;
   Long total = 0;
   for(Int m = 0; m < mips; m++) {
      Long rowBytes, rows;
      GFXRowLayout(Int(version), width, height, m, fileType, rowBytes, rows);
      total = AddBytes(total, MipBytes(rowBytes, rows, AtLeast1(depth >> m), faces));
   }
   if(f.left() < total) return fail();

   if(!create(width, height, depth, fileType, ReadMode(fileMode), mips, true)) return fail();
   // Such files hold the first and third byte of each texel the other way round. The test uses the
   // file's mode, not the created one, so a 2D file loaded as a memory image isn't swapped.
   const Bool swapBGR = fileMode == IMAGE_MEMORY && (fileType == IMAGE_R8G8B8 || fileType == IMAGE_R8G8B8_SRGB);
   // The image may have been created with fewer mips than the file holds. As mips are stored
   // largest first, the surplus small ones are simply left unread.
   for(Int m = 0; m < std::min<Int>(this->mips, mips); m++) {
      Long rowBytes, rows;
      GFXRowLayout(Int(version), width, height, m, fileType, rowBytes, rows);
      const Int md = AtLeast1(depth >> m);
      for(Int face = 0; face < faces; face++) {
         Image part;
         Image *target = this;
         Int lockMip = m, lockFace = face;
         // If the image got another format than the file's, each face is read into a one-level
         // image of the file's format and converted by injectMipMap.
         if(hwType != fileType) {
            if(!part.create(AtLeast1(width >> m), AtLeast1(height >> m), md, fileType, IMAGE_MEMORY, 1, false)) return fail();
            target = &part;
            lockMip = lockFace = 0;
         }
         if(face >= target->faces() && target == this) { f.setPos(f.pos() + rowBytes * rows * md); continue; }
         if(!target->lock(LOCK_WRITE, lockMip, lockFace)) return fail();
         // Clears the padding, and any rows or slices the file doesn't cover, before the data is
         // laid over it.
         std::memset(target->lockData, 0, size_t(target->pitch2) * target->lockD);
         const Int lockedRows = ImageBlocksY(target->hwW, target->hwH, lockMip, target->hwType);
         // A file row of 64 bytes and a pitch of 48 means 48 are read and 16 skipped; a file row
         // of 40 leaves the last 8 bytes zero.
         const Long readBytes = std::min<Long>(rowBytes, target->pitch);
         for(Int z = 0; z < md; z++)
            for(Long y = 0; y < rows; y++) {
               if(z < target->lockD && y < lockedRows) {
                  f.getZeroFill(target->lockData + size_t(z) * target->pitch2 + size_t(y) * target->pitch, readBytes);
                  if(rowBytes > readBytes) f.setPos(f.pos() + rowBytes - readBytes);
               } else f.setPos(f.pos() + rowBytes);
            }
         if(swapBGR)
            for(Int z = 0; z < target->lockD; z++)
               for(Int y = 0; y < target->lockH; y++) {
                  // The pointer starts afresh for each row, because the pitch can be larger than 3
                  // * lockW.
                  Byte *p = target->lockData + size_t(z) * target->pitch2 + size_t(y) * target->pitch;
                  for(Int x = 0; x < target->lockW; x++, p += 3) std::swap(p[0], p[2]);
               }
         target->unlock();
         // The temporary image is injected only after its unlock, when its rows are complete and
         // swapped.
         if(target == &part && !injectMipMap(part, m, face, 10, 0)) return fail();
      }
   }
   // Reads and skips in the loops aren't checked one by one, so an error in any of them is caught
   // here and the partly filled image is cleared.
   if(!f.ok()) return fail();
   return true;
}

} // namespace TG
