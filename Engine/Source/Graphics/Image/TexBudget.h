#pragma once
// The texture memory budget's registry, as the resource loaders and the bindless table see it: an
// image a loaded resource holds is handed over here. Until the budget itself is built its registry
// is a plain list and the budget does not run; a running stand-in (tests) enters images into it.
// Lock order: the bindless table's lock, then TexBudgetLock, never the other way round.
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Sync.h"

namespace TG {

struct Image;

struct TexBudgetUsageLists {               // what the bindless table reported at the last gathering
   Memc<Image *> images;
   Memc<Int>     lastFrames;               // engine frame numbers
   Memc<Flt>     factors;                  // largest screen factors
};

struct TexBudgetState {
   Bool                running = false;    // off until the budget is built
   Memc<Image *>       registry;           // the tracked images, each once
   TexBudgetUsageLists usage;
};
inline SyncLock       TexBudgetLock;       // guards TexBudget
inline TexBudgetState TexBudget;

inline Bool TexBudgetActive() { return TexBudget.running; } // the budget runs

inline Int TexBudgetFind(const Image *image) // the registry position, -1 when absent; lock held
{
   for(Int i = 0; i < TexBudget.registry.elms(); i++) if(TexBudget.registry[i] == image) return i;
   return -1;
}

inline void TexBudgetTrack(Image *image)   // enters the image into the budget's registry while the budget runs
{
   if(!image || !TexBudgetActive()) return;
   const ScopedSyncLock guard(TexBudgetLock);
   if(TexBudgetFind(image) < 0) TexBudget.registry.add(image);
}

inline void TexBudgetUntrack(const Image *image) // a released image leaves the registry
{
   if(!TexBudgetActive()) return;
   const ScopedSyncLock guard(TexBudgetLock);
   const Int at = TexBudgetFind(image);
   if(at >= 0) TexBudget.registry.remove(at, true);
}

inline void TexBudgetForget()              // the bindless table is going: registry and usage lists emptied
{
   const ScopedSyncLock guard(TexBudgetLock);
   TexBudget.registry.clear();
   TexBudget.usage.images.clear();
   TexBudget.usage.lastFrames.clear();
   TexBudget.usage.factors.clear();
}

} // namespace TG
