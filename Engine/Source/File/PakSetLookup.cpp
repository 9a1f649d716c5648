#include "File/PakSetLookup.h"

#include "File/PakSet.h"

namespace TG {

// Static initialisers that open files may run before the set's lock is built: they look without it.
Bool FindInPakSet(const Str &name, PakSetHit *hit)
{
   ScopedSyncLockOpt guard(Paks.lock.initialised() ? &Paks.lock : nullptr);
   const PakSetNode *const node = Paks.find(name);
   if(hit) *hit = node ? PakSetHit{node->entry, node->pak} : PakSetHit{};
   return node != nullptr;
}

} // namespace TG
