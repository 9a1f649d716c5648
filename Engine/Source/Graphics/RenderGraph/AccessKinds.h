#pragma once
// What an access kind means to Vulkan: the synchronization-2 stage and access masks a pass's use of
// an image or a buffer range waits on and signals, the layout an image must be in for it, and what
// the use does to the contents. A kind outside the tables means nothing: every field zero.
#include "Graphics/RenderGraph/RenderGraph.h"

namespace TG {

struct Image;

struct VkRGImageAccessInfo {
   ULong stage  = 0;                       // VkPipelineStageFlags2
   ULong access = 0;                       // VkAccessFlags2
   UInt  layout = 0;                       // VkImageLayout
   Bool  reads = false, writes = false;
   Bool  writeOnly = false;                // writes without reading the old contents
   Bool  clear = false, depth = false, compute = false;

   VkRGImageAccessInfo() = default;
   VkRGImageAccessInfo(VkRGImageAccess kind, const Image *image); // image: its format picks depth layouts and the depth flag; may be null
};

struct VkRGBufferAccessInfo {
   ULong stage  = 0;                       // VkPipelineStageFlags2
   ULong access = 0;                       // VkAccessFlags2
   Bool  reads = false, writes = false, writeOnly = false, compute = false;

   VkRGBufferAccessInfo() = default;
   explicit VkRGBufferAccessInfo(VkRGBufferAccess kind);
};

Bool VkRGImageAccessWrites(VkRGImageAccess kind); // the kind changes the image's contents

using VkRGSelfTestAccessObserver = void (*)(VkRGImageAccess kind, VkRGImageAccessInfo &info);
extern VkRGSelfTestAccessObserver VkRGSelfTestAccessHook; // sees, and may change, each image access row the self-test reads; null outside tests

} // namespace TG
