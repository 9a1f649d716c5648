#pragma once
// PakSet: the one process-wide set of mounted paks, joined into one merged tree of names in
// which a later mounted pak overrides an earlier one name by name and can hide a name with a
// removal entry. Every open of a File by name looks here before the disk. Paks are never
// unmounted one by one, so a Pak and its entries stay valid without the lock; tree nodes move
// at every rebuild and are valid only while the lock is held.
#include "File/Pak.h"
#include "Memory/Memc.h"
#include "Memory/Meml.h"
#include "Misc/Sync.h"

namespace TG {

struct PakSetNode {                 // one name of the merged tree
   const Pak      *pak;             // the pak the winning entry comes from
   const PakEntry *entry;           // never a removal entry
   Int             firstChild;      // children are consecutive nodes; 0 when there are none
   Int             childCount;
};

struct PakSetElm : Pak {            // a mounted pak
   Str  addedAs;                    // the name it was added under
   CPtr resourceMemory = nullptr;   // the program resource it was loaded from, if any
};

struct PakRange { Int first, count; }; // a level's entries in one pak
struct PakTreeBuilder;

struct PakSet {
   PakSet() = default;
  ~PakSet() { del(); }
   PakSet(const PakSet &) = delete;
   PakSet &operator=(const PakSet &) = delete;

   Bool    add       (const Str &name, Cipher *cipher = nullptr, Bool rebuild = true); // mounts only a fully loaded pak
   PakSet &addOrFatal(const Str &name, Cipher *cipher = nullptr, Bool rebuild = true); // "Can't load Pak \"name\"" when add fails
   void    rebuild   ();                              // the merged tree from every mounted pak
   void    del       ();                              // unmounts everything: the engine's shut-down, without the lock

   const PakSetNode *find(CChar *path)const;          // "/" or "\\" separated; the caller holds 'lock' and copies the node out
   const PakSetNode *find(const Str &path)const { return find(path.data()); }

   static void buildMergedTree        (PakTreeBuilder &b, Mems<PakRange> &ranges, Int parent); // one sort of each level's candidates
   static void buildMergedTreeOriginal(PakTreeBuilder &b, Mems<PakRange> &ranges, Int parent); // re-sorted after each pak: the check of the first

   Int              rootCount = 0;                    // nodes 0 to rootCount-1 are the top level
   SyncLock         lock;                             // guards paks, nodes and every lookup
   Meml<PakSetElm>  paks;                             // in mounting order
   Memc<PakSetNode> nodes;
};

extern PakSet Paks;

} // namespace TG
