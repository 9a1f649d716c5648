/*
 * Holds the render graph's shared state and the bookkeeping on it: layouts and valid regions per
 * subresource, the journal that can undo a pass's transitions, and the last access to each part of
 * a buffer. queueTransition saves a subresource's stored state, commitSubresourceState overwrites
 * it, and rollbackPending puts the saved one back, so queueing has to come before the commit.
 * Image records are matched by handle, allocation and shape together, not by handle alone.
 */
#include "Graphics/RenderGraph/GraphState.h"

namespace TG {

Memc<VkRGImageState>       VkRGImageStates;
Memc<VkRGSubresourceState> VkRGSubresourceStates;
Memc<VkRGTransient>        VkRGTransients;
Memc<VkRGBacking>          VkRGBackings;
VkRGPass                   VkRGCurrentPass;
VkRGLegacyScope            VkRGCurrentLegacyScope;
// Stamped on each buffer range as it is tracked; ranges with different serials are never merged.
ULong                      VkRGCommandSerial = 0;
UInt                       VkRGRejectedPassEnds = 0;
ULong                      VkRGEpochCounter = 0, VkRGCurrentEpoch = 0;
Int                        VkRGLastFrameSeen = -1;
VkDevice                   VkRGDeviceSeen = nullptr;
Bool                       VkRGSelfTestDone = false;

namespace {

constexpr ULong WholeRest = ~0ull;         // a declared range that runs to the end of the buffer

// Compares the full identity, so a record left by an earlier image with the same handle but
// another allocation, size or format does not match.
Bool SameSubresource(const VkRGSubresourceState &s, const VkRGImage &t, Int aspect, Int mip, Int layer)
{
   return s.vkImage == t.vkImage && s.allocation == t.allocation && s.width == t.width && s.height == t.height &&
          s.mipLevels == t.mipLevels && s.arrayLayers == t.arrayLayers && s.samples == t.samples && s.format == t.format &&
          s.aspect == aspect && s.mip == mip && s.layer == layer;
}

// Updates the subresource's record or creates it with the image's identity copied in. Those
// identity fields must stay the same set that SameSubresource compares, or the new record would
// not be found again and each store would add another.
void StoreSubresourceState(VkRGImage &t, Int aspect, Int mip, Int layer, UInt layout, Byte flag1, Byte flag2, const RectList &rects)
{
   VkRGSubresourceState *s = t.findSubresourceState(aspect, mip, layer);
   if(!s)
   {
      s = &VkRGSubresourceStates.New();
      s->vkImage = t.vkImage;
      s->allocation = t.allocation;
      s->width = t.width;
      s->height = t.height;
      s->mipLevels = t.mipLevels;
      s->arrayLayers = t.arrayLayers;
      s->samples = t.samples;
      s->format = t.format;
      s->aspect = aspect;
      s->mip = mip;
      s->layer = layer;
   }
   s->layout = layout;
   s->flag1 = flag1;
   s->flag2 = flag2;
   s->validRects = rects;
}

// Ranges are half-open, so [0, 16) and [16, 32) touch without overlapping.
Bool Overlaps(ULong aBegin, ULong aEnd, ULong bBegin, ULong bEnd) { return aBegin < bEnd && bBegin < aEnd; }

Bool SameAccess(const VkRGBufferRange &a, const VkRGBufferRange &b)
{
   return a.stage == b.stage && a.access == b.access && a.serial == b.serial && a.owner == b.owner;
}

Bool SameUse(const VkRGBufferDeclaration &d, ULong offset, ULong range, VkRGBufferAccess kind, const VkRGBufferAccessInfo &info)
{
   return d.offset == offset && d.range == range && d.kind == kind && d.reads == info.reads && d.writes == info.writes &&
          d.writeOnly == info.writeOnly && d.compute == info.compute;
}

} // namespace

// Looks up the stored state of an image, and is not a pure read: an entry with the same handle and
// allocation but another size is stale, and it is removed before null is returned.
VkRGImageState *VkRGFindImageState(VkImage vkImage, VmaAllocation allocation, Int width, Int height)
{
   if(!vkImage || !allocation) return nullptr;
   for(Int i = VkRGImageStates.elms(); --i >= 0;)
   {
      VkRGImageState &s = VkRGImageStates[i];
      if(s.vkImage != vkImage || s.allocation != allocation) continue;
      if(s.width == width && s.height == height) return &s;
      VkRGImageStates.remove(i, true);
      return nullptr;
   }
   return nullptr;
}

VkRGSubresourceState *VkRGImage::findSubresourceState(Int aspect, Int mip, Int layer)
{
   for(Int i = VkRGSubresourceStates.elms(); --i >= 0;)
      if(SameSubresource(VkRGSubresourceStates[i], *this, aspect, mip, layer)) return &VkRGSubresourceStates[i];
   return nullptr;
}

// Atoms exist only where a subresource was recorded separately; for the others the image-wide
// layout applies.
UInt VkRGImage::atomLayout(Int aspect, Int mip, Int layer)const
{
   for(Int i = atoms.elms(); --i >= 0;)
   {
      const VkRGAtom &a = atoms[i];
      if(a.aspect == aspect && a.mip == mip && a.layer == layer) return a.layout;
   }
   return layout;
}

void VkRGImage::commitSubresourceState(const VkRGAtom &atom)
{
   StoreSubresourceState(*this, atom.aspect, atom.mip, atom.layer, atom.layout, atom.flag1, atom.flag2, atom.validRects);
}

// The journal always names layer 0: the graph transitions and rolls back whole mip levels of layer 0.
void VkRGImage::queueTransition(Int aspect, Int mip)
{
   // Only the first request for an aspect and mip is journalled. A second transition in the same
   // pass would otherwise save the intermediate state, and a rollback would stop there instead of
   // at the state before the pass.
   for(Int i = 0; i < pending.elms(); i++)
      if(pending[i].aspect == aspect && pending[i].mip == mip && pending[i].layer == 0) return;
   VkRGPendingTransition &entry = pending.New();
   entry.aspect = aspect;
   entry.mip = mip;
   entry.layer = 0;
   // When nothing was stored, hasSaved is left unset, which tells the rollback to delete the
   // record instead of restoring it.
   if(const VkRGSubresourceState *const saved = findSubresourceState(aspect, mip, 0))
   {
      entry.savedLayout = saved->layout;
      entry.savedFlag1 = saved->flag1;
      entry.savedFlag2 = saved->flag2;
      entry.savedRects = saved->validRects;
      entry.hasSaved = true;
   }
}

// Returns the stored subresource states to what they were when queued. It works on the shared
// records only: the image's own layout and atoms stay as they are, and the journal itself is not
// emptied here.
void VkRGImage::rollbackPending()
{
   for(Int p = 0; p < pending.elms(); p++)
   {
      const VkRGPendingTransition &entry = pending[p];
      if(entry.hasSaved)
      {
         StoreSubresourceState(*this, entry.aspect, entry.mip, entry.layer, entry.savedLayout, entry.savedFlag1, entry.savedFlag2, entry.savedRects);
         continue;
      }
      // There was no record before the transition, so one created since must go; leaving it would
      // claim a layout the image never reached.
      for(Int i = VkRGSubresourceStates.elms(); --i >= 0;)
         if(SameSubresource(VkRGSubresourceStates[i], *this, entry.aspect, entry.mip, entry.layer)) VkRGSubresourceStates.remove(i, true);
   }
}

// Updates which part of the image holds valid contents after a write. Without a region, or when
// the regions cover everything and nothing is discarded, the whole image is valid. After a discard
// only the written rectangles count; otherwise they are added to the rectangles the declaration
// kept.
void VkRGImage::applyWrittenRegion(const VkRGImageDeclaration &d)
{
   if(!d.hasRegion || (!d.discards && d.coversWhole))
   {
      validWhole = true;
      validRects.clear();
      return;
   }
   validWhole = false;
   if(d.discards) validRects.clear();
   else           validRects = d.keptRects;
   for(Int i = 0; i < d.writtenRects.elms(); i++) validRects.addBounded(d.writtenRects[i]);
}

// An empty range touches no byte and changes nothing; a range past the end of the address space
// ends there.
void VkRGBuffer::VkRGTrackBufferRange(ULong offset, ULong bytes, const VkRGBufferAccessInfo &access, Int owner)
{
   if(!bytes) return;
   // Clamps instead of wrapping: an offset 10 below the maximum with 100 bytes ends at the
   // maximum. A wrapped end would lie before the begin and break the overlap tests.
   const ULong begin = offset, end = bytes > ~0ull - offset ? ~0ull : offset + bytes;

   Memc<VkRGBufferRange> next;
   for(Int i = 0; i < ranges.elms(); i++)
   {
      const VkRGBufferRange &piece = ranges[i];
      // The new access replaces the old one where they overlap, and the rest of the old piece
      // survives. Tracking [40, 60) over an old [0, 100) leaves [0, 40) and [60, 100) with the old
      // access, and the new piece is added between them.
      if(!Overlaps(piece.begin, piece.end, begin, end)) { next.add(piece); continue; }
      if(piece.begin < begin) { VkRGBufferRange before = piece; before.end = begin; next.add(before); }
      if(end < piece.end)     { VkRGBufferRange after  = piece; after.begin = end;  next.add(after); }
   }
   next.add({begin, end, access.stage, access.access, VkRGCommandSerial, owner});

   // Stable: pieces that begin together keep their order.
   for(Int i = 1; i < next.elms(); i++)
   {
      const VkRGBufferRange moving = next[i];
      Int j = i;
      for(; j > 0 && next[j - 1].begin > moving.begin; j--) next[j] = next[j - 1];
      next[j] = moving;
   }

   // Joins neighbours that touch and agree in stage, access, serial and owner, so [0, 64) and [64,
   // 128) become [0, 128). The index stays put after a merge because the grown piece may also join
   // the next one.
   for(Int i = 0; i + 1 < next.elms();)
   {
      VkRGBufferRange &earlier = next[i];
      const VkRGBufferRange &later = next[i + 1];
      if(earlier.end == later.begin && SameAccess(earlier, later))
      {
         // The end is copied before the removal, since later refers to the element that is about
         // to go.
         earlier.end = later.end;
         next.remove(i + 1, true);
      }
      else i++;
   }
   ranges.swap(next);
}

// Builds the checked list of buffer uses for a pass. A bad input makes the result false but does
// not stop the loop, so the caller gets the remaining declarations as well and must look at the
// return value. The output is emptied first, even when the arguments are refused.
Bool VkRGBuildBufferDeclarations(const VkRGBufferDeclarationInput *inputs, Int count, Memc<VkRGBufferDeclaration> &out)
{
   out.clear();
   if(count < 0 || (count > 0 && !inputs)) return false;
   Bool valid = true;
   for(Int i = 0; i < count; i++)
   {
      const VkRGBufferDeclarationInput &in = inputs[i];
      // A null buffer is an unused entry, not an error, and leaves the result unaffected.
      if(!in.buffer) continue;
      // Checking the offset against the size here keeps the subtraction below from wrapping.
      if(!in.allocation || !in.size || in.offset >= in.size) { valid = false; continue; }
      const ULong rest  = in.size - in.offset;
      // For size 256 and offset 64, 192 bytes remain: an open-ended range becomes 192, while an
      // explicit 200 is refused.
      const ULong range = in.range == WholeRest ? rest : in.range;
      if(!range || range > rest) { valid = false; continue; }

      const VkRGBufferAccessInfo info(in.kind);
      Bool merged = false;
      for(Int j = out.elms(); --j >= 0;)
      {
         VkRGBufferDeclaration &d = out[j];
         if(d.buffer != in.buffer) continue;
         if(d.allocation != in.allocation || d.size != in.size) { valid = false; continue; }
         if(!Overlaps(d.offset, d.offset + d.range, in.offset, in.offset + range)) continue;
         // Overlapping uses of one buffer are accepted only when they are the same use, with equal
         // offset, range and kind; these collapse into one entry. Declaring [0, 64) and [32, 96)
         // makes the result false even if both only read. Ranges that do not overlap may differ
         // freely and get entries of their own.
         if(!SameUse(d, in.offset, range, in.kind, info)) { valid = false; continue; }
         d.stage |= info.stage;
         d.access |= info.access;
         merged = true;
         break;
      }
      if(merged) continue;

      VkRGBufferDeclaration &d = out.New();
      d.buffer = in.buffer;
      d.allocation = in.allocation;
      d.size = in.size;
      d.offset = in.offset;
      d.range = range;
      d.name = in.name ? in.name : "unnamed";
      d.kind = in.kind;
      d.stage = info.stage;
      d.access = info.access;
      d.reads = info.reads;
      d.writes = info.writes;
      d.writeOnly = info.writeOnly;
      d.compute = info.compute;
   }
   return valid;
}

} // namespace TG
