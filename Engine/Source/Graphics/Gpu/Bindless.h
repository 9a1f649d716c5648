#pragma once
// The bindless texture table: descriptor set 1, one array of sampled images that shaders index by
// slot number. Every engine image that asks gets a slot holding its view; slot 0 always holds the
// placeholder view. A slot given up (the image's view changed, or the image was released) waits on
// the retire list of the frame slot that was being filled, and is rewritten to the placeholder and
// handed out again only when that frame slot begins again, so the GPU never reads a destroyed view.
// Without a table every call returns at once (slot 0, false, nothing).
#include "Memory/Map.h"
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Sync.h"

#include <volk.h>

namespace TG {

struct Image;

struct VkBindlessEntry {                   // one image's place in the table
   VkImageView view = VK_NULL_HANDLE;      // the view the slot holds (or would hold with slot 0)
   UInt        slot = 0;                   // 0: none, the image samples the placeholder
   Int         lastFrame = 0;              // engine frame number of the last use; compared for inequality only
   Flt         factor = 0;                 // largest screen factor of use since the last gathering
   Byte        listed = 0;                 // on the usage list
};

Int VkBindlessCompareImage(const Image *const &a, const Image *const &b); // as addresses

struct VkBindlessTableState {              // everything here is guarded by lock
   SyncLock   lock;                        // taken before the texture budget's lock, never inside it
   UInt       nextUnused = 1;              // the lowest slot never handed out yet
   Memc<UInt> freeSlots;                   // rewritten to the placeholder, reused last in first out
   Memc<UInt> retired[2];                  // per frame slot: given up while it was being filled
   Map<const Image *, VkBindlessEntry, VkBindlessCompareImage> entries; // sorted by address
   Memc<Image *> usage;                    // images used since the last gathering, each once
   Bool       usageTracking = false;       // the texture budget asked for usage reports
   Bool       fullReported = false;        // the full-table line was logged (once per process)
};
extern VkBindlessTableState VkBindless;

using VkBindlessWriteFunc = void (*)(UInt slot, VkImageView view);
extern VkBindlessWriteFunc VkBindlessWriteHook; // tests: stands in for the descriptor write; null writes the set

Bool VkBindlessOn          ();             // the table exists (its size is set)
void VkBindlessWrite       (UInt slot, VkImageView view); // one sampled-image descriptor without sampler; lock held
UInt VkBindlessAllocSlot   ();             // a free slot, else the next unused one, else 0 (logged once); lock held
UInt VkBindlessGetSlot     (Image *image, Flt screenFactor); // the image's slot, 0 without view, table or room; notes the use
Bool VkBindlessUpdateView  (Image *image, VkImageView oldView, VkImageView newView); // true when it moved from one slot to another
void VkBindlessGatherUsage (Memc<Image *> &images, Memc<Int> &lastFrames, Memc<Flt> &factors); // the lists refilled; usage restarts
void VkBindlessSetUsageTracking(Bool on);  // the texture budget's switch; nothing without a table
Int  VkBindlessImageCount  ();             // images with an entry, 0 without a table; for the budget's log
void VkBindlessRelease     (const Image &image); // image release: the entry goes, its slot retires with the deletion slot; the budget forgets it
void VkBindlessRetireSlot  (Int frameSlot); // frame begin, after the slot's fence: its retired slots rewritten and freed, last first
void VkBindlessCreated     ();             // a new table: slot 0 given the placeholder view
void VkBindlessDestroy     ();             // the budget reset, everything emptied, the counter back to 1, the table's objects destroyed
void VkBindlessFullLogReset();             // tests: the full-table line may be logged again

} // namespace TG
