// Every image the engine binds, as a render target or through a descriptor, checked against the
// tracked image with its Vulkan image and the declarations of the open pass or legacy scope. Runs
// on the thread that records command buffers; the tracked table is read under the target
// registry's lock, taken before the image registry's.
#include "Graphics/RenderGraph/RenderGraph.h"

#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/RenderGraph/GraphState.h"
#include "Graphics/RenderGraph/ImageRegistry.h"
#include "Graphics/RenderGraph/TargetRegistry.h"
#include "Misc/Str.h"

namespace TG {

namespace {

constexpr UInt Rest = ~0u;                 // a count that runs to the end of the image

// Access bits after which a compute output still has to be handed over before legacy code reads it.
constexpr ULong WriteAccess = VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT | VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR | VK_ACCESS_2_MEMORY_WRITE_BIT |
                              VK_ACCESS_2_TRANSFER_WRITE_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;

// Gives the aspect bits the image's format physically has, the yardstick for what a view may name.
// A type outside the table's range counts as colour, which also keeps the index into
// ImageTypeInfos in bounds. A format with depth and stencil yields both bits, one with depth alone
// yields only the depth bit.
UInt FullAspect(const Image &image)
{
   if(image.hwType <= IMAGE_NONE || image.hwType >= IMAGE_TYPES) return VK_IMAGE_ASPECT_COLOR_BIT;
   const ImageTypeInfo &info = ImageTypeInfos[image.hwType];
   if(!info.d) return VK_IMAGE_ASPECT_COLOR_BIT;
   return info.s ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_DEPTH_BIT;
}

Bool IsStorage(VkRGImageAccess kind) { return kind == StorageRead || kind == StorageWrite || kind == StorageReadWrite; }

// Says whether a use of one kind is allowed under a declaration of another. Besides an exact
// match, a declaration admits only weaker uses: DepthRead also permits sampling in graphics
// stages, and StorageReadWrite permits either half. The reverse does not hold, so an image
// declared StorageRead refuses StorageWrite.
Bool Compatible(const VkRGImageDeclaration &d, VkRGImageAccess kind)
{
   if(d.kind == kind) return true;
   if(d.kind == DepthRead) return kind == SampledGraphics;
   if(d.kind == StorageReadWrite) return kind == StorageRead || kind == StorageWrite;
   // A clear declaration admits drawing on top only once its cleared flag is set; before that,
   // ColorReadWrite would load contents that the declaration does not promise.
   if(d.kind == ColorClear) return d.cleared && kind == ColorReadWrite;
   return false;
}

// [begin, begin + count) inside the declared span [declaredBegin, declaredBegin + declaredCount) of
// an image with total entries; an all-ones declared count runs to the end. 64-bit sums never wrap.
Bool Inside(UInt begin, UInt count, UInt declaredBegin, UInt declaredCount, Int total)
{
   // With a declared begin of 2, a count of Rest and 5 entries, the end is 5: begin 3 with count 2
   // fits, count 3 does not. A total of zero or less counts as one entry.
   const ULong declaredEnd = declaredCount == Rest ? ULong(total > 0 ? total : 1) : ULong(declaredBegin) + declaredCount;
   return begin >= declaredBegin && ULong(begin) + count <= declaredEnd;
}

// A null range stands for the whole image and is met only by a whole-image declaration. Otherwise
// each aspect bit, mip and layer asked for must lie in this one declaration; two declarations that
// cover the range only together do not count.
Bool Covers(const VkRGImageDeclaration &d, const VkRGSubresourceRange *range)
{
   if(!range) return d.wholeImage;
   return !(range->aspect & ~d.range.aspectMask) &&
          Inside(range->baseMip, range->levelCount, d.range.baseMipLevel, d.range.levelCount, d.mipLevels) &&
          Inside(range->baseLayer, range->layerCount, d.range.baseArrayLayer, d.range.layerCount, d.arrayLayers);
}

Str Quoted(CChar8 *before, const Str8 &name, CChar8 *after)
{
   Str text(before);
   text += name;
   return text + after;
}

// A refused storage binding in a pass puts the conservative barrier back after its dispatch.
Bool Refuse(VkRGImageAccess kind)
{
   // The flag makes VkRGPassOwnsBarriers answer false for the pass. The constant false result lets
   // a caller refuse and return in one statement.
   if(VkRGCurrentPass.open && IsStorage(kind)) VkRGCurrentPass.fallback = true;
   return false;
}

// Copies the graph's view of the whole image into the engine's object, so engine code that later
// reads vkLayout or discardPending starts from what the graph last did. Only for binds that
// concern the whole image.
void TakeTrackedState(VkRGImage &tracked, Image &image)
{
   image.vkLayout = tracked.layout;
   image.discardPending = tracked.discard;
}

// Records a bind that matched its declaration and returns true. The engine object is optional, as
// is the tracked image, since a declaration can match an image the target registry does not track.
// Runs under the target registry's lock held by VkRGValidateDescriptorImage.
Bool AcceptDeclared(VkRGImage *tracked, VkRGImageDeclaration &d, Image *image, VkRGImageAccess kind, const VkRGSubresourceRange *range)
{
   if(image)
   {
      if(tracked)
      {
         if(!range || range->whole) TakeTrackedState(*tracked, *image); // a part of the image says nothing of the rest
         VkRGRegisterImage(tracked->images, image);
      }
      d.lastBound = image;
      VkRGRegisterImage(d.bound, image);
   }
   // Only kinds that change the contents count as a write, so a declaration that was merely
   // sampled stays unwritten.
   if(d.trackWrites && VkRGImageAccessWrites(kind)) d.written = true;
   return true;
}

// Decides a bind in an open pass that no declaration allows. A tracked image is refused for every
// kind; an untracked one is refused only for storage use, since its writes would need a barrier
// nobody declared. The counter moves even with validation off, while the message text is built
// only with it on.
Bool UndeclaredInPass(const VkRGImage *tracked, VkRGImageAccess kind, CChar8 *name)
{
   if(tracked)
   {
      VkRGCounters.undeclared++;
      if(VkRGValidateEnabled())
      {
         Str message = Quoted("pass '", VkRGCurrentPass.name, "' bound tracked image '");
         message += tracked->name;
         message += "'";
         if(name) message = message + " through sampled descriptor '" + name + "'";
         VkRGReportError(RG_ERR_UNDECLARED_ACCESS, message + " without a compatible declaration");
      }
      return Refuse(kind);
   }
   if(!IsStorage(kind)) return true;       // the graph does not track this image
   // Set directly instead of through Refuse: the kind is known to be storage here, and the caller
   // has already found the pass open.
   VkRGCurrentPass.fallback = true;
   VkRGCounters.undeclared++;
   if(VkRGValidateEnabled()) VkRGReportError(RG_ERR_UNDECLARED_ACCESS, Quoted("pass '", VkRGCurrentPass.name, "' bound an undeclared storage image"));
   return false;
}

// Legacy code outside any scope owns what it binds from now on: the graph forgets the pending access.
Bool LegacyTouch(VkRGImage &tracked, Image *image)
{
   if(image)
   {
      TakeTrackedState(tracked, *image);
      VkRGRegisterImage(tracked.images, image);
   }
   // All three signs are needed: a write access, made by the compute stage, with the image still
   // in the general layout. Such an output has had no handover to legacy use. The test must run
   // before the fields below are zeroed, as it reads them.
   if((tracked.lastAccess & WriteAccess) && (tracked.lastStage & VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT) && tracked.layout == VK_IMAGE_LAYOUT_GENERAL)
   {
      VkRGCounters.implicitLegacy++;
      if(VkRGValidateEnabled())
         VkRGReportError(RG_ERR_IMPLICIT_LEGACY_TOUCH, Quoted("legacy code bound graph compute output '", tracked.name, "' without VkRGLegacyBegin/VkRGExportToLegacy"));
   }
   tracked.lastStage = tracked.lastAccess = 0;
   tracked.lastValue = 0;
   return true;
}

} // namespace

// Turns a Vulkan view range into explicit counts checked against the image, so that later code
// meets no zero aspect and no open-ended count. On failure it returns false with the range zeroed
// except for passedThrough. Cube images have 6 layers, others 1, and a mip count of zero or less
// is taken as 1.
Bool VkRGNormalizeSubresourceRange(const VkImageSubresourceRange &view, const Image &image, VkRGSubresourceRange &range, Byte passedThrough)
{
   const UInt full   = FullAspect(image);
   // A view that names no aspect means all the aspects of the format.
   const UInt aspect = view.aspectMask ? view.aspectMask : full;
   const UInt mips   = image.mips > 0 ? image.mips : 1;
   const UInt layers = IsCubeMode(image.mode) ? 6 : 1;
   range = {};
   range.passedThrough = passedThrough;
   if(aspect & ~full) return false;
   if(full == (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT) && aspect != full) return false; // one aspect of a depth-stencil image
   // Has to come before the subtractions below: the values are unsigned, and a base beyond the end
   // would wrap to a huge remainder.
   if(view.baseMipLevel >= mips || view.baseArrayLayer >= layers) return false;
   const UInt levels = view.levelCount == Rest ? mips - view.baseMipLevel : view.levelCount;
   const UInt slices = view.layerCount == Rest ? layers - view.baseArrayLayer : view.layerCount;
   // For 5 mips and base 3, two levels remain: an open-ended count becomes 2, an explicit 3 is
   // refused, and so is an explicit 0. Comparing with the remainder avoids a sum of base and count
   // that could overflow.
   if(!levels || levels > mips - view.baseMipLevel || !slices || slices > layers - view.baseArrayLayer) return false;
   range.aspect = aspect;
   range.baseMip = view.baseMipLevel;
   range.levelCount = levels;
   range.baseLayer = view.baseArrayLayer;
   range.layerCount = slices;
   // AcceptDeclared relies on this flag to decide whether the bind may update the engine image's
   // layout, so it must be true only when aspects, mips and layers are all complete.
   range.whole = aspect == full && !range.baseMip && levels == mips && !range.baseLayer && slices == layers;
   return true;
}

// Searches from the back, so when several declarations of one image cover the range, the one added
// last wins. The result points into the list and must not be kept across changes to it.
VkRGImageDeclaration *VkRGFindDeclarationIn(Memc<VkRGImageDeclaration> &list, VkImage image, const VkRGSubresourceRange *range)
{
   for(Int i = list.elms(); --i >= 0;)
      if(list[i].vkImage == image && Covers(list[i], range)) return &list[i];
   return nullptr;
}

// The open pass is asked first; a legacy scope that is open too serves only as a fallback for what
// the pass does not declare.
VkRGImageDeclaration *VkRGFindDeclaration(VkImage image, const VkRGSubresourceRange *range)
{
   if(VkRGCurrentPass.open)
      if(VkRGImageDeclaration *const d = VkRGFindDeclarationIn(VkRGCurrentPass.images, image, range)) return d;
   if(VkRGCurrentLegacyScope.open) return VkRGFindDeclarationIn(VkRGCurrentLegacyScope.images, image, range);
   return nullptr;
}

// Judges one bind and returns whether it is allowed. Identity against the tracked image comes
// first, then the declarations, then the rule for the surrounding context: open pass, legacy scope
// or neither. The lock covers the whole decision because the helpers read and change the tracked
// entry.
Bool VkRGValidateDescriptorImage(VkImage image, VmaAllocation allocation, Int width, Int height, Image *engineImage,
                                 VkRGImageAccess kind, const VkRGSubresourceRange *range, CChar8 *name)
{
   if(!image) return false;
   const ScopedSyncLock guard(VkRGTargetRegistry.lock);
   VkRGImage *const tracked = VkRGTargetRegistry.findTracked(image);
   // Vulkan may hand out the handle of a destroyed image again, so an equal handle alone proves
   // nothing; allocation and extent must agree too before the tracked state is used.
   if(tracked && (tracked->allocation != allocation || tracked->width != width || tracked->height != height))
   {
      VkRGReportError(RG_ERR_ALIAS_IDENTITY, "bound image identity does not match the tracked allocation/extent");
      return Refuse(kind);
   }
   if(VkRGImageDeclaration *const d = VkRGFindDeclaration(image, range))
   {
      if(d->allocation != allocation || d->width != width || d->height != height)
      {
         VkRGReportError(RG_ERR_ALIAS_IDENTITY, "bound alias does not match the declared allocation/extent");
         return Refuse(kind);
      }
      // A declaration of the wrong kind does not end the search for an answer: control falls
      // through and the bind is treated like an undeclared one.
      if(Compatible(*d, kind)) return AcceptDeclared(tracked, *d, engineImage, kind, range);
   }
   if(VkRGCurrentPass.open) return UndeclaredInPass(tracked, kind, name);
   if(VkRGCurrentLegacyScope.open)
   {
      // Legacy scopes answer only for images the graph tracks. A refusal here sets no fallback,
      // because no pass is open whose barriers could be affected.
      if(!tracked) return true;
      VkRGCounters.undeclared++;
      if(VkRGValidateEnabled())
      {
         Str message = Quoted("legacy scope '", VkRGCurrentLegacyScope.name, "' bound tracked image '");
         message += tracked->name;
         VkRGReportError(RG_ERR_UNDECLARED_LEGACY_ACCESS, message + "' without a compatible declaration");
      }
      return false;
   }
   return tracked ? LegacyTouch(*tracked, engineImage) : true;
}

// Validates a bind and finds the layout to put in the descriptor. True means the layout came from
// the graph's own atoms. False does not always mean refusal: an accepted image without tracking or
// a covering declaration also returns false, with the engine image's layout left in the output.
Bool VkRGResolveDescriptorLayout(Image *image, const VkImageSubresourceRange &view, VkRGImageAccess kind, VkImageLayout &layout, CChar8 *name)
{
   if(!image || !image->vkImage) return false;
   layout = VkImageLayout(image->vkLayout);
   VkRGSubresourceRange range;
   if(!VkRGNormalizeSubresourceRange(view, *image, range))
   {
      VkRGReportError(RG_ERR_INVALID_SUBRESOURCE_RANGE, "descriptor image subresource range is empty or outside the physical image");
      return false;
   }
   if(!VkRGValidateDescriptorImage(image->vkImage, image->vkMemory, image->w, image->h, image, kind, &range, name)) return false;

   // Accepted, but only a tracked image with a covering declaration has its layouts in the graph.
   const ScopedSyncLock guard(VkRGTargetRegistry.lock);
   const VkRGImage *const tracked = VkRGTargetRegistry.findTracked(image->vkImage);
   // Validation released the lock when it returned, so the entry is looked up and its identity
   // compared once more under the new lock.
   if(!tracked || tracked->allocation != image->vkMemory || tracked->width != image->w || tracked->height != image->h) return false;
   if(!VkRGFindDeclaration(image->vkImage, &range)) return false;

   Bool first = true;
   // One descriptor carries a single layout for its entire view, so every selected mip, layer and
   // aspect must agree with the first one found. If mip 0 is in the general layout and mip 1 in a
   // read-only one, a view of both is reported and refused, while a view of either alone passes.
   for(UInt mip = range.baseMip; mip < range.baseMip + range.levelCount; mip++)
      for(UInt layer = range.baseLayer; layer < range.baseLayer + range.layerCount; layer++)
         for(const Int aspect : {VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_ASPECT_STENCIL_BIT})
         {
            if(!(range.aspect & UInt(aspect))) continue;
            const VkImageLayout found = VkImageLayout(tracked->atomLayout(aspect, Int(mip), Int(layer)));
            if(first) { layout = found; first = false; continue; }
            if(found == layout) continue;
            VkRGReportError(RG_ERR_MIXED_SUBRESOURCE_LAYOUT, "one descriptor image view spans graph atoms in different layouts");
            return false;
         }
   // Vulkan does not allow a descriptor to name the undefined layout, so an image with no contents
   // yet gives no usable answer.
   return layout != VK_IMAGE_LAYOUT_UNDEFINED;
}

// True only while the pass's own barrier stands in for the conservative one; a single refused
// storage bind switches this off through the fallback flag.
Bool VkRGPassOwnsBarriers() { return VkRGCurrentPass.open && VkRGCurrentPass.barrier && !VkRGCurrentPass.fallback; }

} // namespace TG
