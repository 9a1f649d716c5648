/*
 * Turns a technique's compiled stages into Vulkan shader modules, one descriptor set layout and a
 * pipeline layout. Shader::validate drives it: each stage is patched once by ShaderData::prepare,
 * images are numbered across all stages, then each stage gets its own module whose bindings are
 * rewritten in a private copy of the code. Buffer slots settle stage by stage, because
 * mergedBuffers collects what earlier stages received and is handed to the next one. The layouts
 * come last, from the merged lists, and a non-null pipelineLayout marks the technique as built.
 */
#include "Graphics/Display/VulkanShader.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/SpirvIds.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Misc/Log.h"
#include "Misc/Sync.h"
#include "Misc/Text.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

namespace TG {

// validate holds this lock while prepare takes VkSpirvPatchLock. Code that already holds
// VkSpirvPatchLock must therefore not call validate, or two threads could wait for each other.
SyncLock VkShaderValidateLock;

namespace {

constexpr Int FirstSharedSlot = 8;         // slots below are fixed by the links and may be shared
// Images are numbered in this order, so the pixel stage gets the lowest indices. Modules are built
// in the opposite order below, and buffer slots from 8 up depend on that one.
constexpr SHADER_STAGE PixelToVertex[] = {ST_PS, ST_DS, ST_HS, ST_VS};
constexpr SHADER_STAGE VertexToPixel[] = {ST_VS, ST_HS, ST_DS, ST_PS};

std::atomic<Bool> OutOfSlotsLogged{false};

// Name to slot map for one stage's module. Names are unique in it, but slots below 8 may occur
// under several names, so taken is only asked about shared slots.
struct SlotList {
   struct Entry { Str8 name; Int slot; };
   std::vector<Entry> entries;

   Int find(const Str8 &name)const
   {
      for(const Entry &e : entries) if(Equal(e.name, name)) return e.slot;
      return -1;
   }
   Bool taken(Int slot)const
   {
      for(const Entry &e : entries) if(e.slot == slot) return true;
      return false;
   }
   Int lowestFree()const
   {
      for(Int s = FirstSharedSlot; s < VkBufferSlotCount; s++) if(!taken(s)) return s;
      return -1;
   }
};

// Builds the slot map in order of priority: the links of all stages, then slots earlier stages
// were given, then this stage's own remaining buffers. The links come first in every call, so each
// stage starts from the same fixed assignments.
SlotList TechniqueSlots(const ShaderData &stage, const Mems<BufferLink> *const (&links)[4], const VkStageBuffers *earlier)
{
   SlotList list;
   for(const Mems<BufferLink> *stageLinks : links)
   {
      if(!stageLinks) continue;
      for(Int i = 0; i < stageLinks->elms(); i++)
      {
         const BufferLink &link = (*stageLinks)[i];
         Str8 name;
         // The first link with a given name wins. A later stage linking the same buffer at another
         // slot is ignored, and the buffer keeps one slot throughout the technique.
         if(!LinkedBufferName(link.buffer, name) || list.find(name) >= 0) continue;
         Int slot = link.slot;
         // Two different buffers may both ask for the same shared slot. With A and B both linked
         // at 8, A keeps 8 and B moves to 9 if that is free.
         if(slot >= FirstSharedSlot && list.taken(slot)) slot = list.lowestFree();
         if(slot >= 0) list.entries.push_back({name, slot});
      }
   }
   // what earlier stages of the technique numbered keeps its slot, so that every stage binds it alike
   if(earlier)
      for(Int i = 0; i < earlier->elms(); i++)
      {
         const VkStageBuffer &b = (*earlier)[i];
         if(b.slot >= FirstSharedSlot && list.find(b.name) < 0 && !list.taken(b.slot)) list.entries.push_back({b.name, b.slot});
      }
   for(Int i = 0; i < stage.buffers.elms(); i++)
   {
      const VkStageBuffer &b = stage.buffers[i];
      if(b.slot < FirstSharedSlot || list.find(b.name) >= 0) continue;
      const Int slot = list.lowestFree();
      if(slot < 0)
      {
         // exchange returns the previous value, so only one thread logs this, once per run. The
         // buffer stays out of the map, which validate later notices and refuses.
         if(!OutOfSlotsLogged.exchange(true))
            LogLine(Str("VkCreatePerShaderModule: ran out of UBO slots (>") + VkBufferSlotCount + ") for auto-discovered UBO '" + b.name + "'");
         continue;
      }
      list.entries.push_back({b.name, slot});
   }
   return list;
}

void DestroyModules(Shader &shader)
{
   for(VkShaderModule &m : shader.modules)
   {
      if(m && VkLogicalDevice) vkDestroyShaderModule(VkLogicalDevice, m, nullptr);
      m = VK_NULL_HANDLE;
   }
}

void MergeImages(VkStageImages &into, const VkStageImages &from)
{
   for(Int i = 0; i < from.elms(); i++)
      if(VkFindStageImage(into, from[i].name) < 0) into.add(from[i]);
}

// Merges by name. The storage flag is combined, because one binding has one descriptor type for
// all stages: if any stage sees the buffer as storage, the layout must declare it so.
void MergeBuffers(VkStageBuffers &into, const VkStageBuffers &from)
{
   for(Int i = 0; i < from.elms(); i++)
   {
      const Int at = VkFindStageBuffer(into, from[i].name);
      if(at >= 0) into[at].storage |= from[i].storage;
      else into.add(from[i]);
   }
}

// Dynamic descriptors while the device allows that many per set.
Bool FitsDynamic(const VkStageBuffers &buffers, ULong &storageSlots)
{
   // Counts slots, not names, so two buffers sharing a slot count once. Slots 0, 1 and 8 with 8 as
   // storage give used 0x103 and storageSlots 0x100, hence two uniform and one storage.
   // storageSlots is filled even when the answer is false, since LayoutBindings needs it either
   // way.
   storageSlots = 0;
   ULong used = 0;
   for(Int i = 0; i < buffers.elms(); i++)
   {
      const Int s = buffers[i].slot;
      if(s < 0 || s >= VkBufferSlotCount) continue;
      used |= 1ull << s;
      if(buffers[i].storage) storageSlots |= 1ull << s;
   }
   const Int storage = std::popcount(storageSlots), uniform = std::popcount(used & ~storageSlots);
   return uniform <= VkMaxDynamicUniformBuffers && storage <= VkMaxDynamicStorageBuffers;
}

void LayoutBindings(const Shader &shader, VkBindingList &bindings)
{
   ULong done = 0;
   auto add = [&](UInt binding, VkDescriptorType type) {
      VkDescriptorSetLayoutBinding &b = bindings.New();
      b = VkDescriptorSetLayoutBinding{binding, type, 1, VK_SHADER_STAGE_ALL, nullptr};
   };
   for(Int i = 0; i < shader.mergedBuffers.elms(); i++)
   {
      const Int s = shader.mergedBuffers[i].slot;
      // A set layout may not declare a binding twice, yet names can share a slot below 8. The
      // range check also keeps the shifts within the mask.
      if(s < 0 || s >= VkBufferSlotCount || (done >> s & 1)) continue;
      done |= 1ull << s;
      const Bool storage = shader.storageSlots >> s & 1;
      add(UInt(s), shader.usesDynamicOffsets ? (storage ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC)
                                             : (storage ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER));
   }
   Bool images[VkMaxLayoutImages] = {};
   for(Int i = 0; i < shader.mergedImages.elms(); i++)
   {
      const Int index = shader.mergedImages[i].index;
      if(index < 0 || index >= VkMaxLayoutImages || images[index]) continue;
      images[index] = true;
      add(UInt(VkImageBinding + index), VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
   }
   for(Int i = 0; i < VkBuiltinSamplerCount; i++) add(VkFirstSamplerBinding + UInt(i), VK_DESCRIPTOR_TYPE_SAMPLER);
   // Sorting makes the list independent of the order in which stages contributed their resources.
   bindings.sort([](const VkDescriptorSetLayoutBinding &a, const VkDescriptorSetLayoutBinding &b) { return a.binding < b.binding ? -1 : a.binding > b.binding ? 1 : 0; });
}

void BuildLayouts(Shader &shader)
{
   // Must run before LayoutBindings, which reads both usesDynamicOffsets and storageSlots to
   // choose each buffer's descriptor type.
   shader.usesDynamicOffsets = FitsDynamic(shader.mergedBuffers, shader.storageSlots);
   VkBindingList bindings;
   LayoutBindings(shader, bindings);
   VkSampler samplers[VkBuiltinSamplerCount];
   VkBakeImmutableSamplers(bindings, samplers);
   shader.setLayout = VkGetSetLayout(bindings);
   if(!shader.setLayout) return;
   const VkDescriptorSetLayout sets[2] = {shader.setLayout, VkBindlessLayout};
   VkPipelineLayoutCreateInfo info = VkInfo<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
   // Set 1 is the bindless table and is declared only when that table exists; sets[1] is otherwise
   // not read.
   info.setLayoutCount = VkBindlessEnabled && VkBindlessLayout ? 2 : 1;
   info.pSetLayouts = sets;
   if(vkCreatePipelineLayout(VkLogicalDevice, &info, nullptr, &shader.pipelineLayout) != VK_SUCCESS) shader.pipelineLayout = VK_NULL_HANDLE;
}

Bool Refuse(Str *message, const Str &why)
{
   if(message) *message = why;
   return false;
}

} // namespace

// Patches the code in place, once, and makes the shared module only on request. A null result does
// not by itself mean failure, as prepare(false) normally returns null; validate tests patched
// instead.
VkShaderModule ShaderData::prepare(Bool createModule)
{
   if(!VkLogicalDevice || code.elms() < 4) return module;
   const ScopedSyncLock guard(VkSpirvPatchLock);
   if(!patched)
   {
      // SPIR-V consists of 32-bit words, so a trailing partial word is cut off: 4099 bytes become
      // 4096.
      UInt bytes = UInt(code.elms()) & ~3u;
      images.clear(); buffers.clear(); storageImages.clear();
      usesAccel = false; inputMask = 0;
      if(!VkPatchSpirv(reinterpret_cast<UInt *>(code.data()), bytes, images, buffers, &inputMask, storageImages, usesAccel))
      {
         // Drops whatever the failed patch had gathered. patched stays false, so the next call
         // tries again.
         images.clear(); buffers.clear(); storageImages.clear();
         usesAccel = false; inputMask = 0;
         return VK_NULL_HANDLE;
      }
      code.setNum(Int(bytes));
      patched = true;
   }
   if(createModule && !module) module = VkCreateShaderModule(code.data(), UInt(code.elms()));
   return module;
}

// Clearing patched matters when the object is filled again: new code would otherwise skip patching
// and keep empty resource lists. No lock is taken, so no prepare may run on this object meanwhile.
void ShaderData::del()
{
   if(module && VkLogicalDevice) vkDestroyShaderModule(VkLogicalDevice, module, nullptr);
   module = VK_NULL_HANDLE;
   code.del();
   images.del(); buffers.del(); storageImages.del();
   patched = usesAccel = false;
   inputMask = 0;
}

VkShaderModule VkCreateShaderModule(CPtr bytes, UInt byteCount)
{
   if(!VkLogicalDevice || !bytes || byteCount < 4 || byteCount % 4) return VK_NULL_HANDLE;
   // the driver reads words: an unaligned copy goes through an aligned buffer
   constexpr UInt StackWords = 16384;
   const UInt words = byteCount / 4;
   UInt stack[StackWords];
   std::vector<UInt> heap;
   // Up to 16384 words (65536 bytes) use the stack array; one word more and the vector is sized
   // and used. The array costs 64 KiB of stack on every call, which matters for threads with small
   // stacks.
   UInt *const aligned = words <= StackWords ? stack : (heap.resize(words), heap.data());
   std::memcpy(aligned, bytes, byteCount);
   VkShaderModuleCreateInfo info = VkInfo<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
   info.codeSize = byteCount;
   info.pCode = aligned;
   VkShaderModule module = VK_NULL_HANDLE;
   if(vkCreateShaderModule(VkLogicalDevice, &info, nullptr, &module) != VK_SUCCESS) return VK_NULL_HANDLE;
   return module;
}

VkShaderModule VkCreatePerShaderModule(const ShaderData &stage, const Mems<BufferLink> *const (&links)[4], VkStageImages &outImages,
                                       VkStageBuffers &outBuffers, const VkStageImages &mergedImages, const VkStageBuffers *earlier)
{
   if(stage.code.elms() < 4 || !VkLogicalDevice) return VK_NULL_HANDLE;
   const SlotList slots = TechniqueSlots(stage, links, earlier);
   const UInt count = UInt(stage.code.elms()) / 4;
   // The stage's code may serve several techniques with different slots, so bindings are rewritten
   // in a copy and the original stays as patched.
   std::vector<UInt> copy(count);
   std::memcpy(copy.data(), stage.code.data(), size_t(count) * 4);

   std::vector<Str8> storageNames;
   SpirvIds ids;
   // A SPIR-V header takes five words, so anything shorter has no instructions. If the ids cannot
   // be collected, the module is built with its bindings unchanged.
   if(count > 4 && ids.collect(copy.data(), count, false))
   {
      SpirvWalk(copy.data(), count, [&](UInt at, UInt n, UInt op) {
         if(op != Spv::OpVariable || n < 4) return;
         const SpirvId *const v = ids.find(copy[at + 2]);
         const SpirvId *const ptr = v ? ids.find(v->type) : nullptr;
         const SpirvId *const block = ptr ? ids.find(ptr->pointee) : nullptr;
         if(!v) return;
         // Storage buffers come in two forms: the StorageBuffer class, or the older Uniform class
         // whose block type is decorated BufferBlock. The block is reached from the variable
         // through its pointer type.
         const Bool storage = v->storageClass == Spv::StorageBuffer || (v->storageClass == Spv::Uniform && block && block->bufferBlock);
         if(storage && ids.named(copy[at + 2])) storageNames.push_back(ids.name(copy[at + 2]));
      });
      SpirvWalk(copy.data(), count, [&](UInt at, UInt n, UInt op) {
         UInt *const i = copy.data() + at;
         // A Binding decoration has exactly four words: opcode, target id, decoration, value.
         // Overwriting the last one renumbers the resource without changing the code's length.
         if(op != Spv::OpDecorate || n != 4 || i[2] != Spv::Binding || !ids.named(i[1])) return;
         const SpirvId *const v = ids.find(i[1]);
         const Str8 name = ids.name(i[1]);
         if(!v) return;
         if(v->storageClass == Spv::UniformConstant)
         {
            const Int at = VkFindStageImage(mergedImages, name);
            // A name missing from mergedImages keeps the binding it had.
            if(at >= 0) i[3] = UInt(VkImageBinding + mergedImages[at].index);
         }
         else if(v->storageClass == Spv::Uniform || v->storageClass == Spv::StorageBuffer)
         {
            const Int slot = slots.find(name);
            if(slot >= 0) i[3] = UInt(slot);
         }
      });
   }
   const VkShaderModule module = VkCreateShaderModule(copy.data(), count * 4);
   if(!module) return VK_NULL_HANDLE;

   outBuffers.clear();
   for(Int i = 0; i < stage.buffers.elms(); i++)
   {
      const VkStageBuffer &b = stage.buffers[i];
      const Int slot = b.slot >= FirstSharedSlot ? slots.find(b.name) : b.slot;
      // A buffer without a slot is left out, and its absence is how validate learns that the set
      // ran out of room.
      if(slot < 0) continue;
      Bool storage = b.storage;
      for(const Str8 &n : storageNames) storage |= Equal(n, b.name);
      outBuffers.add(VkStageBuffer{b.name, slot, storage, nullptr});
   }
   outImages.clear();
   for(Int i = 0; i < stage.images.elms(); i++)
   {
      const Int at = VkFindStageImage(mergedImages, stage.images[i].name);
      if(at >= 0) outImages.add(VkStageImage{stage.images[i].name, mergedImages[at].index, stage.images[i].cube});
   }
   return module;
}

Bool Shader::validate(ShaderFile &file, Str *message)
{
   if(pipelineLayout) { VkPsoPrewarmShader(*this); return true; }
   const ScopedSyncLock guard(VkShaderValidateLock);
   // Another thread may have finished this technique while this one waited; building again would
   // overwrite its handles and leak them.
   if(pipelineLayout) { VkPsoPrewarmShader(*this); return true; }

   ShaderData *stages[ShaderGraphicsStages] = {};
   for(const SHADER_STAGE s : PixelToVertex)
   {
      if(stage[s].code < 0) continue;
      if(stage[s].code >= file.data[s].elms()) return Refuse(message, "Stage index out of range.");
      stages[s] = &file.data[s][stage[s].code];
      stages[s]->prepare(false);
      if(!stages[s]->patched) return Refuse(message, "Stage could not be patched.");
   }
   if(stages[ST_VS]) inputMask = stages[ST_VS]->inputMask;
   // An earlier attempt may have made modules but no pipeline layout. They are destroyed here
   // before their handles are overwritten.
   DestroyModules(*this);

   mergedImages.clear();
   mergedBuffers.clear();
   VkStageImages merged;
   Str8 dropped;
   for(const SHADER_STAGE s : PixelToVertex)
      if(stages[s])
         for(Int i = 0; i < stages[s]->images.elms(); i++)
         {
            const VkStageImage &img = stages[s]->images[i];
            if(VkFindStageImage(merged, img.name) >= 0) continue;
            // The index is the count before adding. If the pixel stage uses A and B and the vertex
            // stage B and C, then A is 0, B is 1 and C is 2. Past the limit only the first name is
            // remembered, for the log.
            if(merged.elms() < VkMaxShaderImages) merged.add(VkStageImage{img.name, merged.elms(), img.cube});
            else if(!dropped.is()) dropped = img.name;
         }

   const Mems<BufferLink> *const links[4] = {stage[ST_VS].bufferLinks, stage[ST_HS].bufferLinks, stage[ST_DS].bufferLinks, stage[ST_PS].bufferLinks};
   Str8 unslotted;
   for(const SHADER_STAGE s : VertexToPixel)
   {
      if(!stages[s]) continue;
      VkStageImages images;
      VkStageBuffers stageBuffers;
      // mergedBuffers serves as the earlier stages' result here and grows only after the call, so
      // the order of this loop decides who numbers a discovered buffer first.
      modules[s] = VkCreatePerShaderModule(*stages[s], links, images, stageBuffers, merged, &mergedBuffers);
      if(!modules[s]) continue;
      MergeImages(mergedImages, images);
      MergeBuffers(mergedBuffers, stageBuffers);
      for(Int i = 0; i < stages[s]->buffers.elms() && !unslotted.is(); i++)
         if(VkFindStageBuffer(stageBuffers, stages[s]->buffers[i].name) < 0) unslotted = stages[s]->buffers[i].name;
   }
   // a used resource the set cannot hold would keep a binding the layout lacks
   if(dropped.is() || unslotted.is())
   {
      const Str8 &what = dropped.is() ? dropped : unslotted;
      LogLine(Str("Vulkan shader \"") + name + "\" cannot bind its " + (dropped.is() ? "image" : "buffer") + " \"" + what + "\": no binding left in the scheme");
      DestroyModules(*this);
      return Refuse(message, "Too many resources for one descriptor set.");
   }
   if((stages[ST_VS] && !modules[ST_VS]) || (stages[ST_PS] && !modules[ST_PS])) return Refuse(message, "Shader module could not be created.");
   if(VkLogicalDevice) BuildLayouts(*this);
   if(pipelineLayout) VkPsoPrewarmShader(*this);
   return true;
}

// Destroys at once, so the GPU must no longer be using the pipeline. The pipeline cache is told
// first, while the handles are still intact. setLayout is only cleared, because it came from
// VkGetSetLayout and is not destroyed here.
void Shader::del()
{
   VkPsoForgetShader(*this);
   if(VkLogicalDevice)
   {
      if(pipeline) vkDestroyPipeline(VkLogicalDevice, pipeline, nullptr);
      if(pipelineLayout) vkDestroyPipelineLayout(VkLogicalDevice, pipelineLayout, nullptr);
      DestroyModules(*this);
   }
   pipeline = VK_NULL_HANDLE;
   pipelineLayout = VK_NULL_HANDLE;
   setLayout = VK_NULL_HANDLE;
   // DestroyModules already cleared these when a device exists; this covers the case without one.
   for(VkShaderModule &m : modules) m = VK_NULL_HANDLE;
   name.del();
   buffers.del();
   spec.del();
   mergedImages.del();
   mergedBuffers.del();
   inputMask = 0;
   usesDynamicOffsets = false;
   storageSlots = 0;
   for(Stage &s : stage) s = Stage{};
}

} // namespace TG
