#pragma once
// Pak: a read-only archive of named folders and files in one disk file or memory block, loaded
// from any of the seven format versions. A loaded Pak is never changed: its entries point into
// its own name table and stay valid, at the same addresses, for as long as the Pak lives.
#include "Memory/Memc.h"
#include "Memory/MemPtr.h"
#include "Memory/Mems.h"
#include "Misc/DateTime.h"
#include "Misc/Str.h"

namespace TG {

struct Cipher;
struct File;

enum PAK_ENTRY_TYPE : Byte {       // bits of PakEntry::type
   PAK_REMOVED = 0x01,             // hides a same-named entry of an earlier mounted pak; no data
   PAK_CARRIED = 0x06,             // bits kept from the file, not interpreted
};

enum PAK_RESULT : Byte {           // what the loaders return
   PAK_NO_FILE,                    // the file could not be opened
   PAK_NOT_PAK,                    // wrong magic, or a copied pak came up short
   PAK_BAD_VERSION,                // a version above 6, or an old compression header unreadable
   PAK_BAD_TABLE,                  // the table is short or breaks an invariant
   PAK_TRUNCATED,                  // loaded, but some entry's bytes lie past the end of the file
   PAK_OK,
};

struct PakEntry {                  // a folder, a file or a removal entry
   CChar   *name;                  // into the Pak's name table, 0-terminated
   Byte     type;                  // PAK_ENTRY_TYPE bits
   Byte     compression;           // below 10 once loaded
   Int      parent;                // -1 at the top level
   Int      firstChild, childCount;// children are consecutive entries; none for files
   ULong    dataOffset;            // from the Pak's dataBase
   UInt     size;                  // decompressed
   UInt     storedSize;            // bytes stored
   UInt     extra;                 // version 6 only; carried, not interpreted
   DateTime modifyTime;

   Bool removed()const { return type & PAK_REMOVED; }
};

struct FileRange { Long start, end; };                          // half-open byte range of a pak's file

void AddFileRange   (Memc<FileRange> &list, Long start, Long end); // extends the last range when it ends at start
void MergeFileRanges(Memc<FileRange> &list, MemPtr<FileRange> out); // sorted; touching ranges joined, overlapping ones kept apart

struct Pak {
   Pak() = default;
  ~Pak() { del(); }
   Pak(const Pak &) = delete;
   Pak &operator=(const Pak &) = delete;

   Byte load        (const Str &name, Cipher *cipher = nullptr, MemPtr<FileRange> ranges = {nullptr, 0}); // a pak in a mounted pak first, then the disk
   Byte loadMem     (CPtr data, Long size, Cipher *cipher = nullptr, MemPtr<FileRange> ranges = {nullptr, 0}); // the block must outlive the Pak
   Byte loadFromFile(File &f, MemPtr<FileRange> ranges = {nullptr, 0}); // from the File's position
   void del         ();
   void swap        (Pak &p);

   const PakEntry *find(CChar *path)const;                      // "/" or "\\" separated; null for removal entries
   const PakEntry *find(const Str &path)const { return find(path.data()); }

   Int             rootCount = 0;      // entries 0 to rootCount-1 are the top level
   Long            dataBase  = 0;      // absolute offset in the source that data offsets count from
   Byte           *ownedData = nullptr;// the whole image when the pak had to be copied into memory
   Long            ownedSize = 0;
   Mems<Char>      names;              // every entry's name, each 0-terminated
   Mems<PakEntry>  entries;
   Bool            cipherPerEntry = false; // each entry's cipher position starts at 0, else at dataOffset + cipherOffset
   Byte            sourceKind   = 0;   // FILE_STD_READ or FILE_MEM: how entries are opened
   Int             cipherOffset = 0;   // cipher position of dataBase
   Cipher         *cipher = nullptr;   // not owned
   Str             path;               // the disk file the bytes live in
   const Byte     *memory = nullptr;   // the block the bytes live in, for a memory pak
   Long            memorySize = 0;     // bytes of that block an entry may reach

   Bool readCompressionHeaders(File &f); // versions 0 to 3: compressed entries' stream headers moved into the table

private:
   Byte loadTable     (File &f, UInt version, Memc<FileRange> &ranges, ULong &dataEnd);
   Bool readEntries   (File &f, UInt version, ULong count, UInt dataStart, ULong &dataEnd);
   Bool readNames     (File &f, ULong units, ULong bytesAfter);
   Bool valid         ()const;
   Byte loadProcessed (File &f, Cipher *cipher, MemPtr<FileRange> ranges);
   void takeSource    (const File &f, const Str &name);
};

Int ComparePakName     (CChar *a, CChar *b);                // by sort weight, unit by unit, terminators included; null as empty
Int ComparePakComponent(CChar *component, Int length, CChar *name); // a path component as if it ended in a 0 unit

// The node of a tree stored level by level (children sorted, found by firstChild and childCount)
// that the "/" or "\\" separated path names; null when none does. Components of 1024 units or
// more are never found.
template<typename Node, typename NameOf> const Node *FindPakPath(CChar *path, const Node *nodes, Int rootCount, NameOf nameOf)
{
   if(!path || !*path) return nullptr;
   Int first = 0, count = rootCount;
   for(;;)
   {
      CChar *end = path;
      while(*end && *end != '/' && *end != '\\') end++;
      const Int length = Int(end - path);
      if(length >= 1024) return nullptr;
      Int low = first, high = first + count;
      const Node *match = nullptr;
      while(low < high)
      {
         const Int middle = (low + high) / 2;
         const Int c = ComparePakComponent(path, length, nameOf(nodes[middle]));
         if(c < 0) high = middle;
         else if(c > 0) low = middle + 1;
         else { match = &nodes[middle]; break; }
      }
      if(!match || !*end) return match;
      first = match->firstChild;
      count = match->childCount;
      path  = end + 1;
   }
}

} // namespace TG
