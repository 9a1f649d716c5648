#pragma once
// The render graph's records: the images and buffers it tracks in the current command buffer, the
// pass or legacy scope being recorded with its declarations, the frame's transient images and the
// backings behind them, and what it remembers per image and per subresource across command buffers.
// Everything here is used on the thread that records command buffers, under the display's GPU lock;
// nothing here takes a lock of its own. An image's identity is its Vulkan image with its allocation.
#include "Graphics/RenderGraph/AccessKinds.h"
#include "Graphics/RenderGraph/RectList.h"
#include "Graphics/RenderGraph/RenderGraph.h"
#include "Memory/Memc.h"
#include "Misc/Str.h"

namespace TG {

struct Image;

struct VkRGAtom {                          // one subresource's state within a tracked image
   Int      aspect = 0, mip = 0, layer = 0; // aspect: one VkImageAspectFlagBits bit
   ULong    stage = 0, access = 0;         // synchronization-2 masks of the last access; not part of the committed state
   UInt     layout = 0;                    // VkImageLayout
   ULong    word64 = 0;                    // kept for the graph core; no state operation reads them
   UInt     word32 = 0;
   Byte     flag1 = 0, flag2 = 0;          // kept, saved and restored with the layout, never interpreted here
   RectList validRects;
};

struct VkRGPendingTransition {             // the journal: a subresource's state before a group of changes
   Int      aspect = 0, mip = 0, layer = 0;
   UInt     savedLayout = 0;
   Bool     hasSaved = false;              // false: the subresource had no record, rollback removes it
   Byte     savedFlag1 = 0, savedFlag2 = 0;
   RectList savedRects;
};

struct VkRGImageState {                    // what the graph remembers of an image across command buffers
   VkImage       vkImage = nullptr;
   VmaAllocation allocation = nullptr;
   Int           width = 0, height = 0;
   RectList      validRects;
};

struct VkRGSubresourceState {              // identity: the eight image fields with aspect, mip and layer
   VkImage       vkImage = nullptr;
   VmaAllocation allocation = nullptr;
   Int           width = 0, height = 0;
   Int           mipLevels = 1, arrayLayers = 1;
   Int           mip = 0, layer = 0;
   Int           samples = 0;
   Int           aspect = 0;
   Byte          format = 0;               // IMAGE_TYPE
   UInt          layout = 0;               // VkImageLayout
   Byte          flag1 = 0, flag2 = 0;
   RectList      validRects;
};

struct VkRGImageDeclaration {              // one image a pass or legacy scope says it uses
   VkImage        vkImage = nullptr;
   VmaAllocation  allocation = nullptr;
   Int            width = 0, height = 0;
   Int            mipLevels = 1, arrayLayers = 1;
   Int            samples = 0;
   Byte           format = 0;              // IMAGE_TYPE
   Image         *lastBound = nullptr;     // the engine image last bound through the declaration
   Memc<Image *>  bound;                   // every engine image bound through it
   VkRGImageAccess kind = SampledGraphics;
   Bool           trackWrites = false;     // a write binding sets written
   Bool           discards = false;        // the write replaces the previous contents
   VkImageSubresourceRange range{};
   Bool           wholeImage = false;
   Bool           coversWhole = false;     // the written region is the whole image
   RectList       keptRects;               // what stays valid of the old contents
   RectList       writtenRects;            // what the pass writes
   Bool           hasRegion = false;       // the declaration names a written region
   Bool           cleared = false;         // the rendering begin performed this ColorClear's clear
   Bool           written = false;
};

struct VkRGImage {                         // an image tracked in the current command buffer
   Memc<Image *>  images;                  // the engine images that share it
   VkImage        vkImage = nullptr;
   VkImageView    view = nullptr;          // the view rendering scopes draw through; a lookup key, not identity
   VmaAllocation  allocation = nullptr;
   Int            width = 0, height = 0;
   Str8           name;
   ULong          lastStage = 0, lastAccess = 0; // synchronization-2 masks of the pending access
   UInt           lastValue = 0;           // kept with the last access
   UInt           layout = 0;              // the whole image's VkImageLayout
   Bool           discard = false;         // the contents need not be kept; travels with the layout into the engine images
   Bool           validWhole = false;      // all of the image holds valid contents
   RectList       validRects;              // the valid part while validWhole is false
   Int            mipLevels = 1, arrayLayers = 1;
   Int            samples = 0;
   Byte           format = 0;              // IMAGE_TYPE
   Memc<VkRGAtom> atoms;
   Memc<VkRGPendingTransition> pending;    // emptied by the caller once a group of changes is settled

   VkRGSubresourceState *findSubresourceState(Int aspect, Int mip, Int layer); // newest first, null when none
   UInt atomLayout            (Int aspect, Int mip, Int layer)const; // the newest atom's layout, or the whole image's without one
   void commitSubresourceState(const VkRGAtom &atom); // layout, flags and rectangles; the record made when missing
   void queueTransition       (Int aspect, Int mip);  // journals layer 0's state once per subresource
   void rollbackPending       ();                     // journalled states back, unjournalled records gone; the list stays
   void applyWrittenRegion    (const VkRGImageDeclaration &declaration); // valid region after the declared write
};

struct VkRGBufferRange {                   // [begin, end) in bytes, last touched by one access
   ULong begin = 0, end = 0;
   ULong stage = 0, access = 0;            // synchronization-2 masks
   ULong serial = 0;                       // the command serial of that access
   Int   owner = 0;                        // given by the caller with the access
};

struct VkRGBuffer {                        // a buffer tracked in the current command buffer
   VkBuffer              buffer = nullptr;
   VmaAllocation         allocation = nullptr;
   ULong                 size = 0;
   Str8                  name;
   Memc<VkRGBufferRange> ranges;           // disjoint, by begin

   void VkRGTrackBufferRange(ULong offset, ULong bytes, const VkRGBufferAccessInfo &access, Int owner); // [offset, offset + bytes) now carries this access
};

struct VkRGBufferDeclarationInput {        // one buffer range as a pass declares it
   VkBuffer         buffer;                // null: ignored
   VmaAllocation    allocation;
   ULong            size;                  // the buffer's size
   ULong            offset, range;         // range all ones: to the end of the buffer
   CChar8          *name;                  // may be null
   VkRGBufferAccess kind;
};

struct VkRGBufferDeclaration {             // a declared buffer range, checked and resolved
   VkBuffer         buffer = nullptr;
   VmaAllocation    allocation = nullptr;
   ULong            size = 0, offset = 0, range = 0;
   Str8             name;                  // "unnamed" when none was given
   VkRGBufferAccess kind = VkRGBufferAccess::StorageReadCompute;
   ULong            stage = 0, access = 0; // from the kind, widened by merged declarations
   Bool             reads = false, writes = false, writeOnly = false, compute = false;
};

struct VkRGPass {                          // the pass being recorded
   Str8                        name;
   Bool                        open = false;
   Bool                        barrier = false;  // the pass synchronises its own dispatches
   Bool                        fallback = false; // a refused storage binding: the conservative barrier follows the dispatch
   Memc<VkRGImageDeclaration>  images;
   Memc<VkRGBufferDeclaration> buffers;
};

struct VkRGLegacyScope {                   // code outside the graph recording commands
   Str8                        name;
   Bool                        open = false;
   Memc<VkRGImageDeclaration>  images;
   Memc<VkRGBufferDeclaration> buffers;
};

struct VkRGTransient {                     // an image handed out for part of a frame
   Str8          name;
   VkImage       vkImage = nullptr;
   VmaAllocation allocation = nullptr;
   Bool          live = false;             // acquired and not released yet
};

struct VkRGBacking {                       // a physical image transients are placed on
   VkImage       vkImage = nullptr;
   VmaAllocation allocation = nullptr;
   Int           lastFrame = -1;           // engine frame of the last use, -1 never used
   Bool          inUse = false;
};

// The graph-wide tables; the tracked images and buffers are VkRGTargetRegistry's.
extern Memc<VkRGImageState>       VkRGImageStates;
extern Memc<VkRGSubresourceState> VkRGSubresourceStates;
extern Memc<VkRGTransient>        VkRGTransients;
extern Memc<VkRGBacking>          VkRGBackings;
extern VkRGPass                   VkRGCurrentPass;
extern VkRGLegacyScope            VkRGCurrentLegacyScope;
extern ULong                      VkRGCommandSerial; // the engine's command epoch when the current command buffer began, 0 none
extern UInt                       VkRGRejectedPassEnds; // passes whose end was refused and not balanced yet
extern ULong                      VkRGEpochCounter;  // the graph's own command-buffer numbering; wraps to 1, never 0
extern ULong                      VkRGCurrentEpoch;  // 0 while no epoch is open
extern Int                        VkRGLastFrameSeen; // engine frame at the last frame change, -1 none since start-up or a device change
extern VkDevice                   VkRGDeviceSeen;    // the device at the last command-buffer begin, null after a full reset
extern Bool                       VkRGSelfTestDone;  // the self-test ran on this device

// The image's record, newest first; null for a null handle or when none. A record found with another
// extent belongs to an older image with the same handles: it is removed and null returned.
VkRGImageState *VkRGFindImageState(VkImage vkImage, VmaAllocation allocation, Int width, Int height);

// The newest declaration of the list for the image that covers the range (null range: a whole-image one).
VkRGImageDeclaration *VkRGFindDeclarationIn(Memc<VkRGImageDeclaration> &list, VkImage image, const VkRGSubresourceRange *range);

// out holds the accepted declarations: valid ones, an input equal to an overlapping one merged into it,
// a conflicting one kept as well. False when an input was invalid or conflicted, or inputs is unusable.
Bool VkRGBuildBufferDeclarations(const VkRGBufferDeclarationInput *inputs, Int count, Memc<VkRGBufferDeclaration> &out);

} // namespace TG
