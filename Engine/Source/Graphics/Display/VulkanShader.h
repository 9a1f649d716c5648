#pragma once
// A technique's Vulkan objects: per-shader copies of its stages whose buffer and image bindings are
// renumbered so that all stages agree on one descriptor set, the set layout and the pipeline layout.
#include "Graphics/Display/SpirvPatch.h"
#include "Memory/Mems.h"
#include "Misc/Base.h"

#include <volk.h>

namespace TG {

struct BufferLink;
struct ShaderData;
struct SyncLock;

extern SyncLock VkShaderValidateLock;      // re-entrant: every technique's validation

// The stage's patched code with this technique's slots: links (per stage, vertex to pixel) keep
// slots 0..7; links and discovered buffers from 8 on share 8..63, and a name an earlier stage of
// the technique numbered (earlier) keeps that slot. Null without code or device, or when the
// module cannot be made; the out lists are then left as they were.
VkShaderModule VkCreatePerShaderModule(const ShaderData &stage, const Mems<BufferLink> *const (&links)[4], VkStageImages &outImages,
                                       VkStageBuffers &outBuffers, const VkStageImages &mergedImages, const VkStageBuffers *earlier = nullptr);

VkShaderModule VkCreateShaderModule(CPtr bytes, UInt byteCount); // any alignment; null on failure

} // namespace TG
