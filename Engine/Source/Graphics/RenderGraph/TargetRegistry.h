#pragma once
// The render graph's view of render targets as the rendering scopes meet them: every target a
// scope drew into since the registry was last cleared, and the images (with their layouts) and
// buffers the graph tracks in the current command buffer. Targets sharing memory are the open
// pass's whole-image ColorClear declarations, each cleared on its first use. The graph core fills
// the tracked tables; until it does, only the scopes' own entries exist.
#include "Graphics/RenderGraph/GraphState.h"
#include "Graphics/RenderGraph/VulkanTypes.h"
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Sync.h"

namespace TG {

struct ImageRT;

struct VkRGTargetEntry {                   // identity: the first five fields
   const ImageRT *target;
   VkImage        image;
   VkImageView    view;
   Int            width, height;
   Bool           live;                    // seen by a scope since the registry was last aged
};

struct VkRGTargetRegistryClass {
   SyncLock               lock;            // everything below; re-entrant
   Memc<VkRGTargetEntry>  entries;
   Bool                   changed = false; // an entry was added since the graph last looked
   Memc<VkRGImage>        tracked;         // images tracked in the current command buffer
   Memc<VkRGBuffer>       trackedBuffers;  // buffers tracked in the current command buffer

   void              note        (const ImageRT *target, VkImage image, VkImageView view, Int width, Int height); // live again, or appended
   VkRGTargetEntry  *find        (const ImageRT *target, VkImage image, VkImageView view, Int width, Int height); // lock held by the caller
   VkRGImage        *findTracked (VkImage image);         // newest first; lock held
   VkRGImage        *findTracked (VkImage image, VmaAllocation allocation, Int width, Int height); // by identity, newest first; lock held
   void              reset       ();       // every list emptied
};
extern VkRGTargetRegistryClass VkRGTargetRegistry;

} // namespace TG
