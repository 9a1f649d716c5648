// ICO and CUR import: the directory is checked whole, the largest and deepest entry is decoded as an
// icon bitmap or as a PNG, and the File is left after the last entry's data.
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageImport.h"

#include "File/File.h"

namespace TG {

namespace {

constexpr Int DirectoryHeader = 6, DirectoryEntry = 16;

UInt LE16(const Byte *p) { return UInt(p[0]) | UInt(p[1]) << 8; }
UInt LE32(const Byte *p) { return UInt(p[0]) | UInt(p[1]) << 8 | UInt(p[2]) << 16 | UInt(p[3]) << 24; }

struct IconEntry { Int w, h; UInt depth, size, offset; };

} // namespace

Bool Image::importICO(File &f)
{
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
      if(e[3] != 0 || Long(entry.size) >= fileSize || Long(entry.offset) > fileSize || entryEnd > fileSize) return false;
      end = entryEnd > end ? entryEnd : end;
      const Bool better = i == 0 || entry.w > chosen.w || entry.h > chosen.h ||
                          (entry.w == chosen.w && entry.h == chosen.h &&
                           (entry.depth > chosen.depth || (entry.depth == chosen.depth && entry.size > chosen.size)));
      if(better) chosen = entry;
   }
   if(!f.ok()) return false;
   f.setPos(start + chosen.offset);
   Bool read = importBMP(f, true);
   if(!read) {
      f.setPos(start + chosen.offset);
      f.restoreOk();
      read = importPNG(f);
   }
   if(read && f.ok()) {
      f.setPos(start + end);
      return true;
   }
   del();
   return false;
}

} // namespace TG
