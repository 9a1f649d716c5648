#pragma once
// The submit worker "TG.VkSubmit". Until it threads, frames are submitted on the calling thread:
// start and stop do nothing, every wait and drain succeeds at once and no packet is ever pending.
#include "Misc/Base.h"

namespace TG {

struct VkSubmitWorkerClass {
   void start     () {}
   void stop      () {}
   Bool running   ()const { return false; } // enabled and its thread exists: frames end on a "TG.Draw #" worker
   Bool waitSlot  (Int) { return true; }   // the slot's packet has been submitted
   Bool drain     (CChar8 *) { return true; } // every packet submitted; false when the device is lost
   void retireSlot(Int) {}                 // the slot's finished packet released
};
inline VkSubmitWorkerClass VkSubmitWorker;

} // namespace TG
