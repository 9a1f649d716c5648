#pragma once
// The texture memory budget, as the loaders and the streaming thread see it: the registry an image
// a loaded resource holds is handed over to, whether the budget runs, and its service step. Nothing
// is tracked and nothing runs until the budget itself is built.
#include "Misc/Base.h"

namespace TG {

struct Image;

inline void TexBudgetTrack(Image *) {}    // enters the image into the budget's registry while the budget runs
inline Bool TexBudgetActive() { return false; } // the budget runs (a bindless table exists and it is switched on)
inline Bool TexBudgetDue() { return false; }    // the budget runs and its next service time has come
inline void TexBudgetUpdate() {}          // the service step; the GPU lock held
inline Bool TexBudgetIsReloadSlot(const Image *) { return false; } // one of the budget's reload slot images, whose view is published at its commit

} // namespace TG
