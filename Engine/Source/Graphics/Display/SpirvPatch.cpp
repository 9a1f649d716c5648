/*
 * Rewrites the Binding decorations of one stage's module in place and fills the caller's lists of
 * the images, buffers and storage images it uses. Patch works in a fixed order: strip decorations,
 * collect the ids, take the input mask, note sets and bindings, rebind, then check the storage
 * buffers against the lists. Resources are matched by name. Images and storage images are numbered
 * per stage, while a buffer name keeps one slot for the whole process through the registry, which
 * VkSpirvPatchLock guards.
 */
#include "Graphics/Display/SpirvPatch.h"

#include "Graphics/Display/SpirvIds.h"
#include "Misc/Log.h"
#include "Misc/Sync.h"
#include "Misc/Text.h"

namespace TG {

SyncLock VkSpirvPatchLock;

namespace {

// Read and changed under VkSpirvPatchLock; the functions below that need it take the lock
// themselves, which works inside a patch because the lock is re-entrant.
Memc<VkBufferSlotEntry> BufferSlots;       // only grows while the program runs

// In binding order from 144.
constexpr CChar8 *BuiltinSamplerNames[] = {"SamplerRender", "SamplerPoint", "SamplerLinearClamp", "SamplerLinearWrap",
   "SamplerShadowMap", "SamplerFont", "SamplerLinearCWW", "SamplerMinimum", "SamplerMaximum"};

Int FindBufferSlotEntry(const Str8 &name)
{
   for(Int i = BufferSlots.elms() - 1; i >= 0; i--) if(Equal(BufferSlots[i].name, name)) return i;
   return -1;
}

// The registry's slot for the name, or the largest registered slot + 1 while that is below 64.
Int SlotForBuffer(const Str8 &name)
{
   // With slots 0, 1 and 9 registered, a new name gets 10: gaps are not filled. Once slot 63 is
   // taken, new names get -1 even if lower slots are free.
   const Int found = VkBufferSlotOf(name);
   if(found >= 0) return found < VkBufferSlotCount ? found : -1; // a slot outside the scheme binds nothing
   Int next = 0;
   for(Int i = 0; i < BufferSlots.elms(); i++) next = std::max(next, BufferSlots[i].slot + 1);
   if(next >= VkBufferSlotCount) return -1;
   VkRegisterBufferSlot(name, next);
   return next;
}

Int FindStorageImage(const VkStageStorageImages &images, const Str8 &name)
{
   for(Int i = 0; i < images.elms(); i++) if(Equal(images[i].name, name)) return i;
   return -1;
}

void LogNoBinding(CChar8 *what, const Str8 &name)
{
   LogLine(Str("Vulkan SPIR-V patch failed for used ") + what + " \"" + name + "\": no binding left in the scheme");
}

struct Patch {
   UInt                 *words;
   UInt                  count;
   VkStageImages        &images;
   VkStageBuffers       &buffers;
   VkStageStorageImages &storageImages;
   Bool                 &usesAccel;
   // Holds word positions into words, so it is filled only after the strip has moved the code.
   SpirvIds              ids;

   // The binding of one UniformConstant variable; false when a used one has none left.
   Bool rebindResource(UInt id, SpirvId &v, UInt &binding)
   {
      // The tests run from the most specific kind to the general one: acceleration structure by
      // type, built-in sampler by name, storage image by its Sampled operand of 2, and anything
      // else as a sampled image.
      const SpirvId *const ptr = ids.find(v.type);
      const SpirvId *const pointee = ptr ? ids.find(ptr->pointee) : nullptr;
      const Str8 name = ids.name(id);
      if(pointee && pointee->accel) { usesAccel = true; binding = VkAccelBinding; return true; }
      const Int sampler = VkBuiltinSamplerBinding(name.data());
      if(sampler >= 0) { binding = UInt(sampler); return true; }
      if(pointee && pointee->sampled == 2)
      {
         // An unused storage image takes the first storage binding without being listed, so it
         // uses up none of the 16 indices.
         if(!v.used) { binding = VkStorageImageBinding; return true; }
         Int index = FindStorageImage(storageImages, name);
         // The last index is 15, giving binding 175, just below the acceleration structure at 176.
         if(index < 0 && storageImages.elms() < VkMaxStorageImages)
         {
            index = storageImages.elms();
            storageImages.add(VkStageStorageImage{name, index});
         }
         if(index < 0) { LogNoBinding("storage image", name); return false; }
         binding = UInt(VkStorageImageBinding + index);
         return true;
      }
      if(!v.used) { binding = VkImageBinding; return true; }
      // A name already listed keeps its index, so the same image gets the same binding again. A
      // new one takes the list's length: the third image gets index 2 and binding 66.
      Int index = VkFindStageImage(images, name);
      if(index >= 0) index = images[index].index;
      else if(images.elms() < VkMaxShaderImages)
      {
         index = images.elms();
         images.add(VkStageImage{name, index, ids.isCube(id)});
      }
      if(index < 0) { LogNoBinding("image", name); return false; }
      binding = UInt(VkImageBinding + index);
      return true;
   }

   Bool rebindBuffer(UInt id, SpirvId &v, UInt &binding)
   {
      // The slot is looked up, and registered if new, even for an unused buffer; only used ones
      // enter the stage's list.
      const Str8 name = ids.name(id);
      const Int slot = SlotForBuffer(name);
      if(slot < 0)
      {
         // An unused buffer without a slot keeps the binding it came with, as the caller's value
         // is left untouched.
         if(v.used) { LogNoBinding("buffer", name); return false; }
         return true;
      }
      if(v.used)
      {
         const SpirvId *const ptr = ids.find(v.type);
         const SpirvId *const block = ptr ? ids.find(ptr->pointee) : nullptr;
         // Storage buffers come in two forms: the StorageBuffer class, or the older Uniform class
         // with a BufferBlock struct.
         const Bool storage = v.storageClass == Spv::StorageBuffer || (block && block->bufferBlock);
         const Int listed = VkFindStageBuffer(buffers, name);
         // One name can stand for several variables; the entry is storage as soon as one of them
         // is.
         if(listed >= 0) buffers[listed].storage |= storage;
         else buffers.add(VkStageBuffer{name, slot, storage, nullptr});
      }
      binding = UInt(slot);
      return true;
   }

   Bool rebind()
   {
      Bool ok = true;
      SpirvWalk(words, count, [&](UInt at, UInt n, UInt op) {
         UInt *const i = words + at;
         // The walk cannot be ended from inside, so after a failure the remaining instructions are
         // passed over here.
         if(!ok || op != Spv::OpDecorate || n != 4 || i[2] != Spv::Binding) return;
         SpirvId *const v = const_cast<SpirvId *>(ids.find(i[1]));
         // Variables of another descriptor set keep their bindings, which is why noteBindings has
         // to run before this. Unnamed ones are left too, since the scheme goes by name.
         if(!v || v->otherSet || !ids.named(i[1])) return;
         UInt binding = i[3];
         if(v->storageClass == Spv::UniformConstant) ok = rebindResource(i[1], *v, binding);
         else if(v->storageClass == Spv::Uniform || v->storageClass == Spv::StorageBuffer) ok = rebindBuffer(i[1], *v, binding);
         i[3] = binding;
      });
      return ok;
   }

   // Runs twice: before rebind to learn which variables belong to another set, and after it so
   // that the check sees the rewritten bindings.
   void noteBindings()
   {
      SpirvWalk(words, count, [&](UInt at, UInt n, UInt op) {
         const UInt *const i = words + at;
         if(op != Spv::OpDecorate || n != 4) return;
         if(i[2] == Spv::DescriptorSet && i[3]) ids.at(i[1]).otherSet = true;
         if(i[2] == Spv::Binding) { SpirvId &e = ids.at(i[1]); e.hasBinding = true; e.binding = i[3]; }
      });
   }

   // A used input at location 3 sets bit 3, value 8. Locations from 32 on are left out because
   // they have no bit in the mask.
   UInt inputMask()const
   {
      UInt mask = 0;
      SpirvWalk(words, count, [&](UInt at, UInt n, UInt op) {
         const UInt *const i = words + at;
         if(op != Spv::OpDecorate || n != 4 || i[2] != Spv::Location || i[3] >= 32) return;
         const SpirvId *const v = ids.find(i[1]);
         if(v && v->storageClass == Spv::Input && v->used) mask |= 1u << i[3];
      });
      return mask;
   }

   // Every used storage buffer must be listed as storage at a slot of the scheme.
   Bool checkStorageBuffers()
   {
      noteBindings();
      Bool ok = true;
      std::vector<UInt> variables;
      SpirvWalk(words, count, [&](UInt at, UInt n, UInt op) {
         if(op == Spv::OpVariable && n >= 4) variables.push_back(words[at + 2]);
      });
      // Goes from the last variable to the first and stops at the first failure, so at most one
      // line is logged per module.
      for(size_t k = variables.size(); ok && k-- > 0;)
      {
         // A used storage buffer without a name fails here: rebind passed over it, so it cannot be
         // in the list.
         const SpirvId *const v = ids.find(variables[k]);
         if(!v || v->storageClass != Spv::StorageBuffer || !v->used || v->otherSet) continue;
         const Str8 name = ids.named(variables[k]) ? ids.name(variables[k]) : Str8("<unnamed>");
         const Int binding = v->hasBinding ? Int(v->binding) : -1;
         const Int listed = ids.named(variables[k]) ? VkFindStageBuffer(buffers, name) : -1;
         const Bool reflected = listed >= 0 && buffers[listed].slot == binding && buffers[listed].storage;
         if(reflected && binding >= 0 && binding < VkBufferSlotCount) continue;
         LogLine(Str("Vulkan SPIR-V patch failed for used StorageBuffer \"") + name + "\" (binding=" + binding + ", reflected=" + Int(reflected) + ")");
         ok = false;
      }
      return ok;
   }

   // Later words move down over each removed decoration; the header stays as it was.
   void stripRelaxedPrecision(UInt &bytes)
   {
      // A kept instruction moves from the read position to the write position, which never gets
      // ahead. memmove is needed because the two ranges can overlap. Removing two three-word
      // decorations from 100 words leaves 94 words, or 376 bytes.
      UInt to = Spv::HeaderWords, from = Spv::HeaderWords;
      while(from < count)
      {
         const UInt n = words[from] >> 16, op = words[from] & 0xFFFF;
         if(!n || n > count - from) break;
         const Bool relaxed = (op == Spv::OpDecorate && n == 3 && words[from + 2] == Spv::RelaxedPrecision)
                           || (op == Spv::OpMemberDecorate && n == 4 && words[from + 3] == Spv::RelaxedPrecision);
         if(!relaxed)
         {
            if(to != from) std::memmove(words + to, words + from, n * sizeof(UInt));
            to += n;
         }
         from += n;
      }
      if(to == from) return;
      // whatever followed the walk's end moves too
      if(from < count) std::memmove(words + to, words + from, (count - from) * sizeof(UInt));
      count -= from - to;
      bytes = count * 4;
   }
};

} // namespace

void VkRegisterBufferSlot(const Str8 &name, Int slot)
{
   const ScopedSyncLock guard(VkSpirvPatchLock);
   // The first registration wins; a second one with another slot changes nothing.
   if(FindBufferSlotEntry(name) >= 0) return;
   BufferSlots.add(VkBufferSlotEntry{name, slot});
}

Int VkBufferSlotOf(const Str8 &name)
{
   const ScopedSyncLock guard(VkSpirvPatchLock);
   const Int i = FindBufferSlotEntry(name);
   return i < 0 ? -1 : BufferSlots[i].slot;
}

// Hands out the live array without taking the lock, so its contents can change with the next
// registration.
const Memc<VkBufferSlotEntry> &VkBufferSlots() { return BufferSlots; }

void VkForgetBufferSlotsFrom(Int count)
{
   const ScopedSyncLock guard(VkSpirvPatchLock);
   // A count outside the list changes nothing. Later names are numbered after the largest slot
   // that remains, so dropped slots can be given out again.
   if(count >= 0 && count < BufferSlots.elms()) BufferSlots.setNum(count);
}

Int VkBuiltinSamplerBinding(CChar8 *name)
{
   if(!name) return -1;
   for(Int i = 0; i < Int(std::size(BuiltinSamplerNames)); i++) if(Equal(name, BuiltinSamplerNames[i])) return 144 + i;
   return -1;
}

Int VkFindStageImage(const VkStageImages &images, const Str8 &name)
{
   for(Int i = 0; i < images.elms(); i++) if(Equal(images[i].name, name)) return i;
   return -1;
}

Int VkFindStageBuffer(const VkStageBuffers &buffers, const Str8 &name)
{
   for(Int i = 0; i < buffers.elms(); i++) if(Equal(buffers[i].name, name)) return i;
   return -1;
}

Bool VkPatchSpirv(UInt *words, UInt &bytes, VkStageImages &images, VkStageBuffers &buffers, UInt *inputMask,
                  VkStageStorageImages &storageImages, Bool &usesAccel)
{
   if(!words || bytes < Spv::HeaderWords * 4 || words[0] != Spv::Magic) return false;
   Patch p{words, bytes / 4, images, buffers, storageImages, usesAccel, {}};
   p.stripRelaxedPrecision(bytes);         // first: the tables below keep word positions
   p.ids.collect(words, p.count, true);
   if(inputMask) *inputMask = p.inputMask();
   p.noteBindings();
   // Held from here on because rebind reads and extends the shared registry; the steps before it
   // touch only this module. The check runs only when rebind succeeded.
   const ScopedSyncLock guard(VkSpirvPatchLock);
   return p.rebind() && p.checkStorageBuffers();
}

} // namespace TG
