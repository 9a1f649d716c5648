#pragma once
// BoneMap: the compact copy of a skeleton's bone list that a skinned mesh or a cloth mesh keeps
// with its own data. Vertex bone indices refer to its entries. Binding to a skeleton compares the
// map with the skeleton's bones and, when they differ, gives the table that rewrites the vertices.
//
// One owned block: 'elms' 8-byte entries, then the names area (every name zero-terminated). A map
// is only ever kept when each entry's name offset lies inside the names area and the area ends
// with a zero, so every name can be read at its offset without further checks.
#include "Animation/BoneType.h"
#include "Animation/Skeleton.h"
#include "Memory/MemPtr.h"

namespace TG {

struct File;

struct BoneMapEntry {                      // stored raw, little-endian, by the current layout
   BoneType type         = BONE_UNKNOWN;
   SByte    typeIndex    = 0;
   Byte     typeSubIndex = 0;
   Byte     reserved     = 0;
   BoneID   parent       = NoBone;
   UShort   nameOffset   = 0;              // from the start of the names area
};
static_assert(sizeof(BoneMapEntry) == 8);

struct BoneMap {
   BoneMap() = default;
   BoneMap(const BoneMap &src);            // alloc of the same sizes, then the block copied
   BoneMap &operator=(const BoneMap &src);
  ~BoneMap() { del(); }

   Long alloc    (Int count, Int namesSize); // a new zeroed block of count * 8 + namesSize bytes (none when not positive); its size
   void del      ();                       // no block, count 0
   void create   (const Skeleton &skeleton); // one entry per bone, names packed in bone order

   Int                 elms     ()const { return _count; }
   Int                 namesSize()const;   // the last entry's name offset + its length + 1; 0 when empty
   BoneMapEntry       *entries  ()      { return reinterpret_cast<BoneMapEntry *>(_data); }
   const BoneMapEntry *entries  ()const { return reinterpret_cast<const BoneMapEntry *>(_data); }
   Char8              *names    ()      { return reinterpret_cast<Char8 *>(_data + Long(_count) * 8); }
   CChar8             *names    ()const { return reinterpret_cast<CChar8 *>(_data + Long(_count) * 8); }
   CChar8             *name     (Int i)const { return names() + entries()[i].nameOffset; } // unchecked index
   Bool                valid    ()const; // every name offset inside the names area, which ends with a zero

   // Readers of the stored layouts; each gives false with the map emptied for a short or damaged
   // map. A count of 0 gives an empty map and true.
   Bool load      (File &f);               // varUInt counts, raw entries
   Bool loadFields(File &f);               // varUInt counts, 6-byte entries with a byte parent
   Bool loadOld   (File &f);               // 32-bit counts, 5-byte entries with a byte parent, no types
   Bool save      (File &f)const;          // what load reads; false when the File failed

   Bool same    (const Skeleton &skeleton)const; // entry for bone: type triple, parent and name (letter case ignored)
   void setRemap(const Skeleton &skeleton, MemPtr<BoneID> remap)const; // per entry: its skeleton bone, else its nearest earlier parent's, else NoBone

private:
   Bool accept   (File &f);                // a filled block kept when the File is good and the names check out
   Long namesArea()const { return _size - Long(_count) * 8; } // as allocated: what copies and the writer carry

   Byte *_data  = nullptr;
   Int   _count = 0;
   Long  _size  = 0;                       // bytes of the block: entries and names area
};

} // namespace TG
