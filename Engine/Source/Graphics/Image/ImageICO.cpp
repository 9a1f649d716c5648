// ICO and CUR import and export, ICNS export. Import: the directory is checked whole, the largest and deepest entry is decoded as an
// icon bitmap or as a PNG, and the File is left after the last entry's data.
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageImport.h"

#include "File/File.h"
#include "Graphics/Image/ImageCopyInternal.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace TG {

namespace {

// These on-disk byte counts also place the first image on export: with two images its data starts
// at 6 + 16 * 2 = 38.
constexpr Int DirectoryHeader = 6, DirectoryEntry = 16;

UInt LE16(const Byte *p) { return UInt(p[0]) | UInt(p[1]) << 8; }
UInt LE32(const Byte *p) { return UInt(p[0]) | UInt(p[1]) << 8 | UInt(p[2]) << 16 | UInt(p[3]) << 24; }

// A stored side of 0 has already become 256 here. For a cursor, depth holds the palette's colour
// count, because the bytes that give an icon's bit depth hold the hotspot there.
struct IconEntry { Int w, h; UInt depth, size, offset; };

} // namespace

Bool Image::importICO(File &f)
{
   // Emptying the image first means a rejected directory leaves no old picture behind.
   del();
   const Long start = f.pos(), fileSize = f.size() - start; // offsets count from the directory's start
   Byte header[DirectoryHeader];
   if(!f.get(header, DirectoryHeader)) return false;
   const UInt type = LE16(header + 2), count = LE16(header + 4);
   if(LE16(header) != 0 || (type != 1 && type != 2) || count < 1 || count > 256) return false;
   IconEntry chosen{};
   Long end = 0;
   for(UInt i = 0; i < count; i++) {
      Byte e[DirectoryEntry];
      if(!f.get(e, DirectoryEntry)) return false;
      const IconEntry entry{e[0] ? e[0] : 256, e[1] ? e[1] : 256, type == 1 ? LE16(e + 6) : (e[2] ? e[2] : 256u), LE32(e + 8), LE32(e + 12)};
      // Every entry must lie inside the file, its end computed in 64-bit.
      const Long entryEnd = Long(entry.offset) + Long(entry.size);
      // An entry as large as the whole file is refused too, since the directory itself takes up
      // bytes.
      if(e[3] != 0 || Long(entry.size) >= fileSize || Long(entry.offset) > fileSize || entryEnd > fileSize) return false;
      end = entryEnd > end ? entryEnd : end;
      // At equal size the greater depth wins, then the larger data; a full tie keeps the earlier
      // entry.
      const Bool better = i == 0 || entry.w > chosen.w || entry.h > chosen.h ||
                          (entry.w == chosen.w && entry.h == chosen.h &&
                           (entry.depth > chosen.depth || (entry.depth == chosen.depth && entry.size > chosen.size)));
      if(better) chosen = entry;
   }
   if(!f.ok()) return false;
   f.setPos(start + chosen.offset);
   Bool read = importBMP(f, true);
   if(!read) {
      // The bitmap attempt has moved the position and may have cleared the ok flag, so both are
      // put back before the same bytes are tried as PNG.
      f.setPos(start + chosen.offset);
      f.restoreOk();
      read = importPNG(f);
   }
   if(read && f.ok()) {
      // Entries may lie in any order, so the position goes to the furthest end found, not the
      // chosen entry's: ends of 1000 and 700 leave it at start + 1000.
      f.setPos(start + end);
      return true;
   }
   del();
   return false;
}


// ---------------------------------------------------------------------------------------------
// ICO and ICNS export

namespace {

void PutLE16(Byte *p, const UInt v) { p[0] = Byte(v); p[1] = Byte(v >> 8); }
void PutLE32(Byte *p, const UInt v) { p[0] = Byte(v); p[1] = Byte(v >> 8); p[2] = Byte(v >> 16); p[3] = Byte(v >> 24); }
void PutBE32(Byte *p, const UInt v) { p[0] = Byte(v >> 24); p[1] = Byte(v >> 16); p[2] = Byte(v >> 8); p[3] = Byte(v); }

// One encoded picture held in memory, because the directory or chunk header in front of it needs
// its size before its bytes are written.
struct Slot {
   File data;
   Int  w = 0, h = 0;
   Bool filled = false;
   Slot() { data.writeMemBlocks(65536); }
};

constexpr Int ResizeFilter = 10, ResizeFlags = 2;

Bool Resized(const Image &from, Image &to, const Int w, const Int h, const IMAGE_TYPE type)
{
   return const_cast<Image &>(from).copy(to, w, h, 1, type, IMAGE_MEMORY, 1, ResizeFilter, ResizeFlags, ResizeFilter);
}

Bool CopySlot(File &f, Slot &slot)
{
   // Writing left the position at the end of the slot, so it is rewound before the copy.
   return slot.data.setPos(0) && slot.data.copyTo(f);
}

} // namespace

// At any moment either a run is open or literal bytes are being collected. The bytes 5 5 5 5 7
// come out as 129 5 (a run of four) and 0 7 (one literal).
Bool WriteIcnsRLE(File &f, const Byte *pixels, const Int bytes)
{
   Byte literal[128];
   for(Int channel = 0; channel < 3; channel++) {
      Int  length = 0, run = 0;            // run > 0: the open packet is a run of that many
      Byte runByte = 0;
      const auto writeLiteral = [&](const Int n) { if(n > 0) { f.putByte(Byte(n - 1)); f.put(literal, n); } };
      const auto writeRun = [&] { f.putByte(Byte(run + 125)); f.putByte(runByte); };
      for(Int i = channel; i < bytes; i += 4) {
         const Byte b = pixels[i];
         if(run) {
            // 130 is the longest run, as its header 130 + 125 = 255 fills the byte. The byte that
            // ends a run starts the next literal.
            if(b != runByte || run == 130) { writeRun(); run = 0; literal[0] = b; length = 1; }
            else run++;
         } else if(length == 128) {
            writeLiteral(length); literal[0] = b; length = 1;
         } else if(length >= 2 && literal[length - 1] == b && literal[length - 2] == b) {
            // The third equal byte opens the run, so the two already collected are taken back out
            // of the literal.
            writeLiteral(length - 2); length = 0; run = 3; runByte = b;
         } else literal[length++] = b;
      }
      if(run) writeRun(); else writeLiteral(length);
   }
   return f.ok();
}

// Fills up to five slots, one of them a bitmap and the others PNGs of falling size. A 256 x 256
// image gives PNGs of 256, 128 and 64, a bitmap of 48, then a PNG of 32.
Bool Image::exportICO(File &f)const
{
   if(type == IMAGE_NONE || w <= 0 || h <= 0) return false;
   Slot slots[5];
   Image resized;
   const Image *current = this;
   Int cw = w, ch = h;
   Bool bitmapMade = false, halveNext = false;
   for(Int i = 0; i < 5; i++) {
      Slot &slot = slots[i];
      // The flag is set before the attempt, so a failed bitmap costs its slot and is not tried
      // again.
      if(!bitmapMade && (i == 4 || std::max(cw, ch) < 96)) {
         bitmapMade = true;
         Int bw = cw, bh = ch;
         // Fits the bitmap into 48 x 48 with its proportions kept: 90 x 30 becomes 48 x 16.
         if(bw > 48) { bh = std::max(1, bh * 48 / bw); bw = 48; }
         if(bh > 48) { bw = std::max(1, bw * 48 / bh); bh = 48; }
         Image bitmap;
         if(!Resized(*current, bitmap, bw, bh, IMAGE_B8G8R8A8_SRGB) || !bitmap.lock(LOCK_READ)) continue;
         const Bool written = bitmap.writeBMP(slot.data, 4, true);
         bitmap.unlock();
         if(!written) continue;
         slot.filled = true; slot.w = bw; slot.h = bh;
         // A bitmap at the image's own size already covers that size, so the next PNG starts at
         // half. A 64 x 64 image gets a 48 bitmap instead, and its first PNG stays at 64.
         if(bw == w && bh == h) halveNext = true;
         continue;
      }
      if(halveNext) { cw /= 2; ch /= 2; }
      if(std::max(cw, ch) < 16) break;
      if(cw != current->w || ch != current->h) {
         // The source may be resized itself, so the smaller copy is built apart and swapped in
         // afterwards.
         Image next;
         if(!Resized(*current, next, std::max(1, cw), std::max(1, ch), ImageTypeUncompressed(current->type))) break;
         ReplaceImage(resized, next);
         current = &resized;
      }
      if(!current->exportPNG(slot.data, 1)) continue;
      slot.filled = true; slot.w = std::max(1, cw); slot.h = std::max(1, ch);
      halveNext = true;
   }
   Int count = 0;
   for(const Slot &slot : slots) count += slot.filled;
   if(!count) return false;
   Byte header[DirectoryHeader] = {};
   PutLE16(header + 2, 1);
   PutLE16(header + 4, UInt(count));
   f.put(header, DirectoryHeader);
   UInt offset = UInt(DirectoryHeader + DirectoryEntry * count);
   for(const Slot &slot : slots) {
      if(!slot.filled) continue;
      Byte e[DirectoryEntry] = {};
      // 256 does not fit in a byte and is stored as 0, which the import turns back into 256.
      e[0] = Byte(slot.w >= 256 ? 0 : slot.w);
      e[1] = Byte(slot.h >= 256 ? 0 : slot.h);
      PutLE16(e + 4, 1);
      PutLE16(e + 6, 32);
      PutLE32(e + 8, UInt(slot.data.size()));
      PutLE32(e + 12, offset);
      offset += UInt(slot.data.size());
      f.put(e, DirectoryEntry);
   }
   // The data must follow in the same slot order, with the same filled test, as the loop that
   // assigned the offsets.
   for(Slot &slot : slots) if(slot.filled) CopySlot(f, slot);
   return f.ok();
}

Bool Image::exportICNS(File &f)const
{
   if(type == IMAGE_NONE || w <= 0 || h <= 0) return false;
   const Long average = (Long(w) + h + 1) / 2;
   Long side = 1;
   while(side * 2 <= average) side *= 2;
   // Picks the nearer power of two: an average of 100 lies 36 above 64 and 28 below 128, so side
   // becomes 128.
   if(average - side >= side * 2 - average) side *= 2; // ties go up
   if(side >= 512) side = 512; else if(side == 64) side = 128; else if(side <= 16) side = 16;
   const IMAGE_TYPE plain = ImageTypeUncompressed(type);
   Image base;
   const Image *source = this;
   if(w != side || h != side) {
      if(!Resized(*this, base, Int(side), Int(side), plain)) return false;
      source = &base;
   }
   // A null type marks a part that is not written; PNG slots have no mask.
   struct IcnsSlot { Slot data, mask; CChar8 *dataType = nullptr, *maskType = nullptr; };
   IcnsSlot slots[3];
   Image current;
   for(Int i = 0; i < 3; i++) {
      if(i) {
         side /= 2;
         if(side < 16) break;
         // Each smaller size is made from the full source, not from the previous reduction.
         if(!Resized(*source, current, Int(side), Int(side), plain)) break;
      }
      const Image &image = i ? current : *source;
      IcnsSlot &slot = slots[i];
      if(side > 64) {
         if(image.exportPNG(slot.data.data, 1)) slot.dataType = side == 512 ? "ic09" : side == 256 ? "ic08" : "ic07";
         continue;
      }
      // The 64 step is stored as 48, so a start at 128 gives 128, 48 and 32.
      const Int entry = side == 64 ? 48 : Int(side);
      Image rgba;
      const Image *pixels = &image;
      if(!((image.hwType == IMAGE_R8G8B8A8 || image.hwType == IMAGE_R8G8B8A8_SRGB) && image.w == entry && image.h == entry && image.hwW == entry && image.hwH == entry)) {
         if(!Resized(image, rgba, entry, entry, IMAGE_R8G8B8A8_SRGB)) continue;
         pixels = &rgba;
      }
      if(!const_cast<Image *>(pixels)->lock(LOCK_READ)) continue;
      std::vector<Byte> packed(size_t(entry) * size_t(entry) * 4), alpha(size_t(entry) * size_t(entry));
      // Rows are copied singly because the image's pitch may be larger than the packed row.
      for(Int y = 0; y < entry; y++) std::memcpy(packed.data() + size_t(y) * size_t(entry) * 4, pixels->lockData + size_t(y) * pixels->pitch, size_t(entry) * 4);
      const_cast<Image *>(pixels)->unlock();
      for(size_t p = 0; p < alpha.size(); p++) alpha[p] = packed[p * 4 + 3];
      // Both types are set only after both parts succeed, so colour data is never written without
      // its mask.
      if(!WriteIcnsRLE(slot.data.data, packed.data(), Int(packed.size())) || !slot.mask.data.put(alpha.data(), Int(alpha.size()))) continue;
      slot.dataType = entry == 48 ? "ih32" : entry == 32 ? "il32" : "is32";
      slot.maskType = entry == 48 ? "h8mk" : entry == 32 ? "l8mk" : "s8mk";
   }
   Long total = 8;
   for(const IcnsSlot &slot : slots) {
      if(slot.dataType) total += slot.data.data.size() + 8;
      if(slot.maskType) total += slot.mask.data.size() + 8;
   }
   // A total of 8 means no slot succeeded; the upper bound is what the 32-bit length field can
   // hold.
   if(total == 8 || total > 0xFFFFFFFFll) return false;
   Byte head[8] = {'i', 'c', 'n', 's'};
   PutBE32(head + 4, UInt(total));
   f.put(head, 8);
   for(IcnsSlot &slot : slots) {
      for(const auto &part : {std::make_pair(slot.dataType, &slot.data), std::make_pair(slot.maskType, &slot.mask)}) {
         if(!part.first) continue;
         Byte chunk[8];
         std::memcpy(chunk, part.first, 4);
         // A chunk's length counts its own 8-byte header, matching the sum made for the total.
         PutBE32(chunk + 4, UInt(part.second->data.size() + 8));
         f.put(chunk, 8);
         CopySlot(f, *part.second);
      }
   }
   return f.ok();
}

} // namespace TG
