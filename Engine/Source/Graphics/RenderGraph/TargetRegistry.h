#pragma once
// The render graph's view of render targets as the rendering scopes meet them: every target a
// scope drew into since the registry was last cleared, the alias plan that names targets sharing
// memory (each cleared on its first use), and the images (with their layouts) and buffers the graph
// tracks in the current command buffer. The graph fills the plan and the tracked tables; until it
// plans, they stay empty and only the scopes' own entries exist.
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

struct VkRGAliasEntry {
   VkImage        image = nullptr;
   VkImageView    view  = nullptr;
   Int            width = 0, height = 0;
   Bool           clearRequired = false;   // the first use clears the shared memory
   Bool           initialised   = false;   // that first use happened
   ImageRT       *target = nullptr;        // the target that initialised it
   Memc<ImageRT *> images;                 // every target seen on this entry
};

struct VkRGTargetRegistryClass {
   SyncLock               lock;            // everything below; re-entrant
   Memc<VkRGTargetEntry>  entries;
   Bool                   changed = false; // an entry was added since the graph last looked
   Bool                   aliasPlanActive = false; // aliasPlan holds this frame's plan, else aliasFallback is searched
   Memc<VkRGAliasEntry>   aliasPlan, aliasFallback;
   Memc<VkRGImage>        tracked;         // images tracked in the current command buffer
   Memc<VkRGBuffer>       trackedBuffers;  // buffers tracked in the current command buffer

   void              note        (const ImageRT *target, VkImage image, VkImageView view, Int width, Int height); // live again, or appended
   VkRGTargetEntry  *find        (const ImageRT *target, VkImage image, VkImageView view, Int width, Int height); // lock held by the caller
   VkRGAliasEntry   *findAlias   (const ImageRT *target); // the plan's entry for the target, newest first; lock held
   VkRGImage        *findTracked (VkImage image);         // newest first; lock held
   VkRGImage        *findTracked (VkImage image, VkImageView view, Int width, Int height); // newest first; lock held
   void              reset       ();       // every list emptied
};
extern VkRGTargetRegistryClass VkRGTargetRegistry;

} // namespace TG
