#pragma once
// Texture streaming: a large texture of the "Image" cache is created from the mips already in the
// file's read buffer and presents its full size at once; one thread, "TG.StreamLoad", reads the
// rest, builds the complete image and hands it back; the thread that holds GpuLock swaps it into
// the same Image record, so every holder keeps its pointer.
#include "Misc/Base.h"

namespace TG {

struct Image;

void StreamLoadApplyFrame();               // once per frame, GpuLock held: the budget's step, then every finished job applied
void StreamLoadApply     ();               // the same for a waiting thread, only when there is something to do; takes GpuLock
Bool StreamLoadPending   ();               // finished jobs wait to be applied
void ShutStreamLoad      ();               // every pending image left with stream flags 2, the thread joined
Bool ImageIsCached       (const Image *image); // a live element of the "Image" cache; GpuLock is left around the cache's lock

// Test controls: a held thread takes no job; a failing creation behaves as a thread that cannot start.
void StreamLoadHoldThread   (Bool hold);
void StreamLoadHoldInFlight (Bool hold);   // a job in flight waits after its read until released or cancelled
Bool StreamLoadInFlight     ();
void StreamLoadFailCreation (Bool fail);
Bool StreamLoadIdle         ();            // nothing queued, in flight or waiting to be applied
const Image *StreamLoadDoneAt(Int i);      // the target of the i-th finished job (in finishing order), or null

} // namespace TG
