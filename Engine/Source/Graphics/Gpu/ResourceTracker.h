#pragma once
// Every Vulkan buffer and image the engine made and has not destroyed, each with the constant
// label of its origin. At display teardown what is still alive is destroyed so the device can go.
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"

#include <volk.h>
#include <vk_mem_alloc.h>

namespace TG {

struct VkGpuBuffer;

struct VkResourceTrackerClass {
   struct Entry {
      ULong         handle;
      CChar8       *origin;                // constant text, may be null
      VkGpuBuffer  *owner;                 // buffers: the record holding the handle
      VmaAllocation allocation;
      ULong         view, secondView;      // images
   };

   SyncLock    lock;                       // both lists
   Memc<Entry> buffers, images;            // oldest first

   void   addBuffer   (VkBuffer buffer, CChar8 *origin, VkGpuBuffer *owner, VmaAllocation allocation);
   void   addImage    (VkImage image, CChar8 *origin); // a null handle adds nothing
   Entry *findImage   (VkImage image);     // the newest entry, under lock; null for none
   void   removeBuffer(VkBuffer buffer);   // the newest entry with the handle; unknown handles change nothing
   void   removeImage (VkImage image);
   void   forceDestroy();                  // teardown: what is still alive destroyed, the lists emptied
   void   reportLive  ();                  // the entries still listed, logged
};
extern VkResourceTrackerClass VkResourceTracker;

Str8 VkTrackerHandleText(ULong handle);    // exactly 12 upper-case hex digits of the low 48 bits

} // namespace TG
