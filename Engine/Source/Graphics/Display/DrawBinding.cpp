// What runs right before every draw: the shader's buffers and images into the slot table, a
// rendering scope, the pipeline and the dynamic state, and one descriptor set of the binding scheme.
#include "Graphics/Display/VulkanBinding.h"

#include "Graphics/Display/CommandHooks.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/DeviceSettings.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/RestingLayout.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/Placeholders.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/RenderGraph/RenderGraph.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Misc/Log.h"
#include "Misc/Text.h"

#include <algorithm>
#include <atomic>

namespace TG {

// Set by commitBuffers and read by the pipeline key and the descriptor code; null until a shader
// has been committed.
Shader             *VkCurrentShader = nullptr;
VkDescSetCacheClass VkDescSetCache;

namespace {

// Stages are bound in this order, so where two of them link different buffers to one slot, the
// later stage, nearer the vertex shader, wins.
constexpr SHADER_STAGE PixelToVertex[] = {ST_PS, ST_DS, ST_HS, ST_VS};
constexpr Int DrawContext = 0;             // the recording thread's draw context
// Set by the first failed allocation and cleared by VkExhaustionLogReset, so a run of failures
// logs one line.
std::atomic<Bool> ExhaustionLogged{false};

// An all-ones handle counts as empty as well as a null one.
Bool Empty(const VkBufferSlot &s) { return !s.buffer || s.buffer == VkBuffer(~UIntPtr(0)); }

// Relaxed order is enough, as the counter guards no other data.
void SkipDraw() { VkSkippedDraws.fetch_add(1, std::memory_order_relaxed); }

// The same rule as ShaderBuffer::bind: a handle or size change rewrites the set, an offset alone only moves.
void BindLinks(const Shader &shader)
{
   for(const SHADER_STAGE s : PixelToVertex)
   {
      const Mems<BufferLink> *const links = shader.stage[s].bufferLinks;
      if(!links || shader.stage[s].code < 0) continue;
      for(Int i = 0; i < links->elms(); i++)
         if((*links)[i].buffer) (*links)[i].buffer->bind((*links)[i].slot);
   }
}

// The buffer found by name is kept in the shader, which is why the shader is not const here. A
// name that is not found is looked up again on the next call.
void BindMergedBuffers(Shader &shader)
{
   for(Int i = 0; i < shader.mergedBuffers.elms(); i++)
   {
      VkStageBuffer &b = shader.mergedBuffers[i];
      if(b.slot < 0 || b.slot >= VkBufferSlotCount) continue;
      if(!b.buffer) b.buffer = FindShaderBuffer(b.name.data());
      if(b.buffer) b.buffer->bind(b.slot);
   }
}

// An already clear slot returns without marking the table dirty, so a shader whose image stays
// missing does not cost a new descriptor set on each commit.
void ClearImageSlot(VkImageSlot &slot)
{
   if(!slot.view && !slot.image && !slot.vkImage) return;
   slot = VkImageSlot{};
   VkSlotTable.setDirty = true;
}

void BindImages(const Shader &shader)
{
   for(Int i = 0; i < shader.mergedImages.elms(); i++)
   {
      const VkStageImage &e = shader.mergedImages[i];
      if(e.index < 0 || e.index >= VkMaxShaderImages) continue;
      VkImageSlot &slot = VkSlotTable.images[e.index];
      const ShaderImage *const named = FindShaderImage(e.name.data());
      const Image *const image = named ? named->image[DrawContext] : nullptr;
      // A cube image in a flat slot, or the reverse, would give the descriptor a view of the wrong
      // type. The slot is cleared instead, and WriteSet puts a placeholder of the right kind
      // there.
      if(!image || IsCubeMode(image->mode) != e.cube || !image->vkView) { ClearImageSlot(slot); continue; }
      // The memory and size are compared along with the handles, because Vulkan may hand out a
      // destroyed object's handle value again for a new image.
      if(slot.view == image->vkView && slot.vkImage == image->vkImage && slot.allocation == image->vkMemory && slot.w == image->hwW && slot.h == image->hwH) continue;
      slot = VkImageSlot{image->vkView, image, image->vkImage, image->vkMemory, image->hwW, image->hwH, e.cube, ImageTypeInfos[image->hwType].d > 0};
      VkSlotTable.setDirty = true;
   }
}

// Both callers run this before binding, so the slots are filled after the changed constants have
// been updated.
void CommitChanged(const Shader &shader)
{
   for(Int i = 0; i < shader.buffers.elms(); i++)
      if(ShaderBuffer *const b = shader.buffers[i]; b && b->changed) b->update();
}

// The format of the view drawn into: a target swapped to its twin view draws in the twin's format.
VkFormat TargetFormat(const ImageRT *target) { return VkFormat(target->currentFormat ? target->currentFormat : ImageTypeInfos[target->hwType].format); }

// Builds the pipeline key from the recorded render state and the current targets, and returns a
// mask of the color targets that are the swapchain. With an image in target 0 and the swapchain in
// target 1 the mask is 2. The first null target ends the list, so targets after a gap are not
// counted.
UInt FillKey(VkPsoKey &key)
{
   const VkRenderStateRecord &r = VkRenderState;
   key.shader = VkCurrentShader;
   key.vtxFormat = r.vtxFormat;
   key.blend = r.blend; key.depthCompare = r.depthCompare; key.depthBias = r.depthBias;
   key.topology = r.topology; key.samples = 1;
   key.depthTest = r.depthTest; key.depthWrite = r.depthWrite; key.depthClip = r.depthClip;
   key.cullBack = r.cullBack; key.wire = r.wire; key.frontFace = r.frontFace;
   key.reserved24 = r.reserved; key.spec60 = r.spec60 ? 1 : 0;
   UInt swapchainBits = 0;
   Int n = 0;
   for(; n < RendererColorTargets && Renderer.cur[n]; n++)
   {
      const Bool swapchain = Renderer.cur[n] == &Renderer.swapchainColor;
      key.colorFormats[n] = swapchain ? UInt(VkSwapchainFormat.format) : UInt(TargetFormat(Renderer.cur[n]));
      if(swapchain) swapchainBits |= 1u << n;
   }
   // A depth target whose hardware type is none is treated as no depth at all.
   const ImageRT *const depth = Renderer.curDepth && Renderer.curDepth->hwType != IMAGE_NONE ? Renderer.curDepth : nullptr;
   // With neither color nor depth the key describes a single swapchain target, matching the target
   // VkPrepareDraw falls back to.
   if(!n && !depth) { key.colorFormats[0] = UInt(VkSwapchainFormat.format); swapchainBits = 1; n = 1; }
   key.colorCount = Byte(n);
   key.depthFormat = depth ? UInt(TargetFormat(depth)) : 0;
   return swapchainBits;
}

// Records the constants only when the command state has none yet, their source changed or a
// component differs. The cached copy is updated with the command, so the two must stay together.
void SetBlendConstants(VkCommandBuffer cb)
{
   const Flt *const f = VkRenderState.blendConstants;
   VkDrawStateRecord &s = VkDrawState;
   // Taken before the update below, so the trace shows the state as the call found it.
   const Bool wasValid = s.blendValid;
   const Bool push = !s.blendValid || s.blendSource != VkRenderState.blendSource || f[0] != s.blend[0] || f[1] != s.blend[1] || f[2] != s.blend[2] || f[3] != s.blend[3];
   if(BlendTrace())
   {
      const Shader *const shader = VkCurrentShader;
      LogLine(Str("[BlendTrace] ") + (push ? "PUSH" : "SKIP") + " cb=0x" + VkHandleHex(ULong(UIntPtr(cb))) + " set=" + (wasValid ? "1" : "0") +
              " shader=" + (shader && shader->name.is() ? Str(shader->name) : Str("?")));
   }
   if(!push) return;
   std::copy(f, f + 4, s.blend);
   s.blendValid = true;
   s.blendSource = VkRenderState.blendSource;
   vkCmdSetBlendConstants(cb, f);
}

void SetDepthBias(VkCommandBuffer cb)
{
   const Int mode = VkRenderState.depthBias;
   // The mode stands for fixed arguments, so comparing modes is enough to skip the command.
   if(VkDrawState.depthBias == mode) return;
   VkDrawState.depthBias = mode;
   switch(mode)
   {
      // The arguments are the constant factor, the clamp and the slope factor. Mode 1 biases by
      // slope alone, mode 2 pushes depth up by both, mode 3 uses the constant alone, and a clamp
      // of 0 means no limit.
      case 1:  vkCmdSetDepthBias(cb, 0, 0, -2.0f); break;
      case 2:  vkCmdSetDepthBias(cb, 1.0f, 0, 1.0f); break;
      case 3:  vkCmdSetDepthBias(cb, -1.0f, 0, -0.0f); break;
      default: vkCmdSetDepthBias(cb, 0, 0, 0); break;
   }
}

// Tells whether an image is being drawn into right now, in which case WriteSet samples a
// placeholder instead. Each test applies only when its dedicated layouts are on, as an image
// cannot be in an attachment layout and a read-only one at once.
Bool IsCurrentTarget(const VkImageSlot &slot)
{
   if(VkRtLayoutsEnabled())
      for(const ImageRT *t : Renderer.cur) if(t && t->vkImage && t->vkImage == slot.vkImage) return true;
   // the depth target may be sampled while the scope holds it read-only
   if(VkDepthLayoutsEnabled() && !VkDepthReadOnlyPass && Renderer.curDepth && Renderer.curDepth->vkImage == slot.vkImage) return true;
   return false;
}

void BindSets(const Shader &shader, VkDescriptorSet set)
{
   const VkDescriptorSet sets[2] = {set, VkBindlessSet};
   // The bindless set goes in as set 1 only when the feature, its layout and the set all exist;
   // otherwise set 0 is bound alone.
   const UInt count = VkBindlessEnabled && VkBindlessLayout && VkBindlessSet ? 2 : 1;
   UInt offsets[VkBufferSlotCount];
   // Without dynamic offsets the count is 0 and the uninitialized array is not read.
   const Int n = shader.usesDynamicOffsets ? shader.dynamicOffsets(offsets) : 0;
   vkCmdBindDescriptorSets(VkCurrentCommandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, shader.pipelineLayout, 0, count, sets, UInt(n), offsets);
}

// Buffers, images and the samplers that are not baked into the layout, in one update.
void WriteSet(const Shader &shader, VkDescriptorSet set)
{
   // Sized for every slot written once. The writes point into the two info arrays, so those must
   // stay in place until the update call at the end.
   VkWriteDescriptorSet writes[VkBufferSlotCount + VkMaxShaderImages + VkBuiltinSamplerCount];
   VkDescriptorBufferInfo bufferInfos[VkBufferSlotCount];
   VkDescriptorImageInfo imageInfos[VkMaxShaderImages + VkBuiltinSamplerCount];
   UInt w = 0, bi = 0, ii = 0;
   auto write = [&](UInt binding, VkDescriptorType type) -> VkWriteDescriptorSet & {
      VkWriteDescriptorSet &x = writes[w++];
      x = VkInfo<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
      x.dstSet = set; x.dstBinding = binding; x.descriptorCount = 1; x.descriptorType = type;
      return x;
   };
   // One bit per slot, so a slot shared by several stages is written once. The 64-bit mask
   // requires the slot count to be at most 64; the image mask below has 32 bits.
   ULong slots = 0;
   for(Int i = 0; i < shader.mergedBuffers.elms(); i++)
   {
      const Int s = shader.mergedBuffers[i].slot;
      if(s < 0 || s >= VkBufferSlotCount || (slots >> s & 1)) continue;
      slots |= 1ull << s;
      const VkBufferSlot &slot = VkSlotTable.buffers[s];
      const Bool empty = Empty(slot), noRange = empty || !slot.range || slot.range == VkSlotNotGiven;
      const Bool storage = shader.storageSlots >> s & 1;
      VkDescriptorBufferInfo &info = bufferInfos[bi++];
      info.buffer = empty ? VkDummyBuffer : slot.buffer;
      // With dynamic offsets the descriptor itself starts at 0 and the real offset is given when
      // the set is bound, so moving within a buffer needs no new set. An unknown range becomes 256
      // bytes, since a whole-size range counted from 0 would run past the end once an offset is
      // added.
      if(shader.usesDynamicOffsets) { info.offset = 0; info.range = noRange ? 256 : slot.range; }
      else { info.offset = empty || slot.offset == VkSlotNotGiven ? 0 : slot.offset; info.range = noRange ? VK_WHOLE_SIZE : slot.range; }
      const VkDescriptorType type = shader.usesDynamicOffsets ? (storage ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC)
                                                              : (storage ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
      write(UInt(s), type).pBufferInfo = &info;
   }
   const Bool rtLayouts = VkRtLayoutsEnabled(), depthLayouts = VkDepthLayoutsEnabled();
   UInt images = 0;
   for(Int i = 0; i < shader.mergedImages.elms(); i++)
   {
      const VkStageImage &e = shader.mergedImages[i];
      if(e.index < 0 || e.index >= VkMaxShaderImages || (images >> e.index & 1)) continue;
      images |= 1u << e.index;
      const VkImageSlot &slot = VkSlotTable.images[e.index];
      VkDescriptorImageInfo &info = imageInfos[ii++];
      info.sampler = VK_NULL_HANDLE;
      // The table may hold a slot filled for another shader, so the cube flag is checked again
      // against this shader's declaration.
      if(slot.view && slot.cube == e.cube && !IsCurrentTarget(slot))
      {
         // Shaders hold their images read-only; the layout and contents flag are the graph's cache in the image.
         Image *const bound = const_cast<Image *>(slot.image);
         VkRGValidateDescriptorImage(slot.vkImage, slot.allocation, bound ? bound->w : slot.w, bound ? bound->h : slot.h, bound, slot.depth ? DepthRead : SampledGraphics, nullptr, e.name.data());
         info.imageView = slot.view;
         // The layout named here must be the one the image is in when the draw samples it. Depth
         // and color follow separate switches, each falling back to the general layout.
         info.imageLayout = slot.depth ? (depthLayouts ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL)
                                       : (rtLayouts ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL);
      }
      else
      {
         info.imageView = e.cube ? VkDummyCubeImage.view : VkDummyImage.view;
         info.imageLayout = rtLayouts ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
      }
      write(UInt(VkImageBinding + e.index), VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE).pImageInfo = &info;
   }
   for(Int i = 0; i < VkBuiltinSamplerCount; i++)
   {
      const UInt binding = VkFirstSamplerBinding + UInt(i);
      // Samplers at these bindings are fixed in the set layout, so they need no write. The others
      // are written, with the dummy sampler where a built-in one is absent.
      const Bool baked = (binding == 145 || binding == 148 || binding >= 150) && VkBuiltinSamplers[i];
      const VkSampler sampler = VkBuiltinSamplers[i] ? VkBuiltinSamplers[i] : VkDummySampler;
      if(baked || !sampler) continue;
      VkDescriptorImageInfo &info = imageInfos[ii++];
      info = VkDescriptorImageInfo{sampler, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
      write(binding, VK_DESCRIPTOR_TYPE_SAMPLER).pImageInfo = &info;
   }
   vkUpdateDescriptorSets(VkLogicalDevice, w, writes, 0, nullptr);
}

} // namespace

void VkDescSetCacheClass::remove(ULong) {}

// Makes this shader current and fills the slot table for it. Images are bound only here, while
// VkPrepareDraw repeats the constants and buffers before each draw, so a changed image reaches the
// table at the next commit.
void Shader::commitBuffers()
{
   VkCurrentShader = this;
   CommitChanged(*this);
   // A hull stage takes patches, so its presence decides the topology that goes into the pipeline
   // key.
   VkRenderState.topology = Byte(stage[ST_HS].code >= 0 ? VK_PRIMITIVE_TOPOLOGY_PATCH_LIST : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
   BindLinks(*this);
   BindImages(*this);
   BindMergedBuffers(*this);
}

// Vulkan expects the offsets in rising binding order, one for each dynamic descriptor in the set.
// The mask both sorts and removes duplicates: merged slots 5, 2, 5 give the offsets of slots 2 and
// 5 and a count of 2. The array must have room for VkBufferSlotCount entries.
Int Shader::dynamicOffsets(UInt *offsets)const
{
   ULong used = 0;
   for(Int i = 0; i < mergedBuffers.elms(); i++)
   {
      const Int s = mergedBuffers[i].slot;
      if(s >= 0 && s < VkBufferSlotCount) used |= 1ull << s;
   }
   Int n = 0;
   for(Int s = 0; s < VkBufferSlotCount; s++)
   {
      if(!(used >> s & 1)) continue;
      const VkBufferSlot &slot = VkSlotTable.buffers[s];
      offsets[n++] = Empty(slot) || slot.offset == VkSlotNotGiven ? 0 : UInt(slot.offset);
   }
   return n;
}

Bool VkBindDescriptors(VkDescriptorSetLayout layout, VkDescriptorSet &set)
{
   VkDescriptorSetAllocateInfo info = VkInfo<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
   info.descriptorSetCount = 1;
   info.pSetLayouts = &layout;
   if(VkAllocDescriptorSet(info, &set) == VK_SUCCESS)
   {
      VkDescriptorCountersRecord &c = VkDescriptorCounters;
      c.peakSets = std::max(c.peakSets, ++c.frameSets);
      return true;
   }
   set = VK_NULL_HANDLE;
   VkDescriptorCounters.failures++;
   // Turns later attempts away in VkWriteDrawDescriptors until the flag is raised again, so the
   // following draws are skipped without trying the pool.
   VkDescriptorBindingEnabled = false;
   if(!ExhaustionLogged.exchange(true))
      LogLine(Str("VkBindDescriptors: vkAllocateDescriptorSets failed ") + FromUTF8("—") + " descriptor pool exhausted (>" + VkDescriptorSetsPerPool +
              " unique binds in one frame). Subsequent draws this frame will be SKIPPED (degraded rendering). Raise VkDescPool_MaxSetsPerFrame in VkCreateDescriptorPools.");
   return false;
}

void VkExhaustionLogReset() { ExhaustionLogged = false; }

// Takes the cheapest of three ways: keeps the bound set when nothing changed, binds it again when
// only offsets moved, or allocates and writes a new one. False means the draw must not be
// recorded.
Bool VkWriteDrawDescriptors()
{
   Shader *const shader = VkCurrentShader;
   if(!VkCurrentCommandBuffer || !VkLogicalDevice || !shader || !shader->setLayout || !shader->pipelineLayout) return false;
   if(!VkDescriptorBindingEnabled) return false;
   VkSlotTableRecord &table = VkSlotTable;
   VkDrawStateRecord &state = VkDrawState;
   if(!table.setDirty && state.set && state.setLayout == shader->setLayout)
   {
      if(!table.offsetsDirty) return true;
      // Without dynamic offsets the offset is part of the descriptor, so a move falls through to a
      // new set. The old set is not rewritten, as draws already recorded may still use it.
      if(shader->usesDynamicOffsets)
      {
         BindSets(*shader, state.set);
         table.offsetsDirty = false;
         return true;
      }
   }
   VkDescriptorSet set;
   if(!VkBindDescriptors(shader->setLayout, set)) return false;
   WriteSet(*shader, set);
   BindSets(*shader, set);
   // Cleared only after the new set is bound, so a failed allocation leaves the changes pending.
   table.setDirty = table.offsetsDirty = false;
   state.set = set;
   state.setLayout = shader->setLayout;
   return true;
}

// Brings the command buffer up to date for one draw, and counts the draw as skipped wherever it
// returns false. The rendering scope comes first because it may set the target that the pipeline
// key is built from.
Bool VkPrepareDraw()
{
   const VkCommandBuffer cb = VkCurrentCommandBuffer;
   if(!VkLogicalDevice || !cb || !VkCommandRecording) { SkipDraw(); return false; }
   if(!VkRenderingActive)
   {
      if(!Renderer.cur[0] && !Renderer.curDepth) Renderer.cur[0] = &Renderer.swapchainColor;
      VkBeginRendering(Renderer.cur, Renderer.curDepth);
      if(!VkRenderingActive) { SkipDraw(); return false; }
   }
   VkPsoKey key;
   const UInt swapchainBits = FillKey(key);
   const VkPipeline pipeline = VkGetPipeline(key, swapchainBits);
   if(!pipeline) { SkipDraw(); return false; }
   // The last bound pipeline is remembered, so draws in a row with the same key record no bind.
   if(pipeline != VkDrawState.pipeline)
   {
      vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
      VkDrawState.pipeline = pipeline;
   }
   DisplayStates[0].prepareDraw();
   SetBlendConstants(cb);
   SetDepthBias(cb);
   if(Shader *const shader = VkCurrentShader)
   {
      // The constants go first, then the slots, then the descriptors, which read the slots;
      // another order would bind the previous draw's offsets.
      CommitChanged(*shader);
      BindLinks(*shader);
      BindMergedBuffers(*shader);
   }
   if(VkWriteDrawDescriptors()) return true;
   SkipDraw();
   return false;
}

} // namespace TG
