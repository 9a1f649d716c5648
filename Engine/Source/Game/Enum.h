#pragma once
// Enum: a named list of named constants; an element's index is its value. Enums come from "ENUM"
// files through the "Enum" cache or are built in code. The two halves of 'order' find an element
// by name (case-insensitively, in the collation order) or by id with a binary search.
// No lock: an enum is built once and then only read.
#include "Memory/MemPtr.h"
#include "Misc/Str.h"
#include "Misc/UID.h"

namespace TG {

struct File;

struct Enum {
   struct Elm {
      Char8 name[64];                      // zero-terminated: at most 63 characters
      UID   id;
   };

   Str8      name;                         // the enum's own name
   Int      *order = nullptr;              // element indexes by name, then by id: 2 x elms; null when empty
   Mems<Elm> elms;                         // in value order

   Enum() = default;
  ~Enum() { del(); }
   Enum(const Enum &) = delete;
   Enum &operator=(const Enum &) = delete;

   Enum &create   (const Str &name, CMemPtr<Elm> elements); // the name narrowed to its low bytes, the elements copied, then sorted
   Int   find     (CChar *name)const;      // the element's index, -1 for none or an empty name
   Int   find     (const UID &id)const;    // -1 for none or the zero id
   void  setElmNum(Int n);                 // exactly n elements, the first ones kept; added ones are not cleared
   void  sort     ();                      // rebuilds both halves of order
   void  del      ();
   Bool  load     (const Str &name);       // an "ENUM" file of version 0 to 3; false leaves it empty

private:
   Bool loadVersion0 (File &f);
   Bool loadNamed    (File &f, UInt version); // versions 1 to 3: the element names are strings, the index stored
   void readElmName  (File &f, UInt version, Elm &elm);
   Bool orderIsValid ()const;              // each half a permutation of the element indexes
};

Int CompareUID(const UID &a, const UID &b); // bytes 8-15 as a little-endian number first, then bytes 0-7; -1, 0 or 1
UID ObjTypeID (CChar *name);                 // ObjType's id of that type name, zero when unknown

extern Enum ObjType;                         // the game object types, filled once at start-up

} // namespace TG
