#pragma once
// The engine's binding scheme applied to a stage's SPIR-V: descriptor set 0 holds buffers at their
// process-wide slot (0..63), sampled images at 64 + the stage's image index, the nine built-in
// samplers at 144..152, storage images at 160 + their index and the acceleration structure at 176.
// Set 1 is the bindless table and is left alone. The patch also drops RelaxedPrecision and lists
// what the stage really uses.
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Str.h"

namespace TG {

struct ShaderBuffer;
struct SyncLock;

constexpr Int VkBufferSlotCount     = 64;  // bindings 0..63
constexpr Int VkImageBinding        = 64;  // + the shader's image index
constexpr Int VkMaxShaderImages     = 32;
constexpr Int VkMaxLayoutImages     = 80;  // set layouts accept image indices up to 79
constexpr Int VkStorageImageBinding = 160; // + the stage's storage-image index
constexpr Int VkMaxStorageImages    = 16;
constexpr Int VkAccelBinding        = 176;

struct VkStageImage        { Str8 name; Int index = 0; Bool cube = false; };
struct VkStageBuffer       { Str8 name; Int slot = 0; Bool storage = false; ShaderBuffer *buffer = nullptr; }; // buffer: resolved on first use
struct VkStageStorageImage { Str8 name; Int index = 0; };
struct VkBufferSlotEntry   { Str8 name; Int slot = 0; };

using VkStageImages        = Memc<VkStageImage>;
using VkStageBuffers       = Memc<VkStageBuffer>;
using VkStageStorageImages = Memc<VkStageStorageImage>;

extern SyncLock VkSpirvPatchLock;          // re-entrant: all patching, stage-module creation and the slot registry

void                           VkRegisterBufferSlot(const Str8 &name, Int slot); // kept when the name (any case) is registered already
Int                            VkBufferSlotOf      (const Str8 &name);           // -1 when not registered
const Memc<VkBufferSlotEntry> &VkBufferSlots       ();                           // in registration order
// Tests that make buffer names of their own give their slots back: the registry keeps its first
// `count` entries. Shaders still holding a slot of a dropped entry must be gone.
void                           VkForgetBufferSlotsFrom(Int count);

Int  VkBuiltinSamplerBinding(CChar8 *name); // 144..152 for the built-in sampler names in any case, else -1
Int  VkFindStageImage  (const VkStageImages &images, const Str8 &name);  // position, -1 when absent; any case
Int  VkFindStageBuffer (const VkStageBuffers &buffers, const Str8 &name);

// words: bytes / 4 of them, rewritten in place; bytes shrinks when decorations were removed.
// false, with a log line, when the header is bad or a used resource is left without a binding of
// the scheme; the lists then hold what was found so far and the caller empties them.
Bool VkPatchSpirv(UInt *words, UInt &bytes, VkStageImages &images, VkStageBuffers &buffers, UInt *inputMask,
                  VkStageStorageImages &storageImages, Bool &usesAccel);

} // namespace TG
