/*
 * Opens and closes dynamic-rendering scopes on the frame's command buffer and keeps the recorded
 * layouts of the targets up to date. VkBeginRendering turns the targets into attachments, decides
 * whether the old contents of each are loaded, cleared or dropped, and leaves a VkRenderingScope
 * entry for each attachment the scope may write. VkEndRendering works through those entries: it
 * writes the resting layouts into targets and tracked records at once, while the barriers that
 * perform the change wait in VkPendingRTBarriers. A recorded resting layout therefore holds on the
 * GPU only after VkFlushRenderTargetBarriers, which has to run before a shader samples the target;
 * the next begin runs it itself.
 */
#include "Graphics/Display/RenderingScope.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RestingLayout.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/ImageLayout.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/RenderGraph/ImageRegistry.h"
#include "Graphics/RenderGraph/RenderGraph.h"
#include "Graphics/RenderGraph/TargetRegistry.h"
#include "Graphics/Renderer/Renderer.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <algorithm>

namespace TG {

Memt<VkScopeAttachment, 5> VkRenderingScope;
Memt<VkRTBarrier, 8>       VkPendingRTBarriers;
Bool VkRenderingActive   = false;
Bool VkCommandRecording  = false;
UInt VkSwapchainLayout   = VK_IMAGE_LAYOUT_UNDEFINED;
Int  VkRenderExtent[2]   = {};
Bool VkDepthClearPending = false;
Byte VkDepthClearStencil = 0;

namespace {

constexpr VkClearColorValue FirstUseColor{{0.39f, 0.58f, 0.93f, 1.0f}};
// Opaque magenta, so that contents which were discarded but still reach the screen stand out.
constexpr VkClearColorValue DiscardColor {{1, 0, 1, 1}};

constexpr VkPipelineStageFlags2 ShaderStages = VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
constexpr VkPipelineStageFlags2 FragmentTests = VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;

Bool On(CChar8 *name) { CChar8 *const v = Platform::GetEnv(name); return v && TextToInt(v) != 0; }

Bool DebugDiscard()
{
   static const Bool on = On("TG_VK_DEBUG_DISCARD");
   return on;
}

// -1: the vendor decides; 0 or 1 only for exactly "0" or "1".
Int DepthDiscardOverride()
{
   static const Int value = [] {
      CChar8 *const v = Platform::GetEnv("TG_VK_DEPTH_DISCARD_CLEAR");
      return v && Equal(v, "1") ? 1 : v && Equal(v, "0") ? 0 : -1;
   }();
   return value;
}

// A global memory barrier cannot change an image's layout, so the switch counts only while colour
// targets stay in the general layout during and after a scope.
Bool GlobalBarrier()
{
   static const Bool on = On("TG_VK_GLOBAL_RT_BARRIER") && !VkRtLayoutsEnabled();
   return on;
}

// Some drivers read stale depth through an attachment that is not loaded: those clear instead.
VkAttachmentLoadOp DiscardedDepthLoad()
{
   // The choice is cached per physical device and is made and logged again only when the handle
   // changes. Before a device exists both handles are null, and the initial DONT_CARE is returned
   // without a query.
   static VkPhysicalDevice   seen = VK_NULL_HANDLE;
   static VkAttachmentLoadOp load = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
   if(seen == VkPhysicalDeviceHandle) return load;
   seen = VkPhysicalDeviceHandle;
   VkPhysicalDeviceProperties properties{};
   if(seen) vkGetPhysicalDeviceProperties(seen, &properties);
   const Int  override = DepthDiscardOverride();
   // An override beats the vendor check: with TG_VK_DEPTH_DISCARD_CLEAR set to 0, even vendor
   // 0x8086 gets DONT_CARE; with it set to 1, every vendor clears.
   const Bool clear    = override >= 0 ? override == 1 : properties.vendorID == 0x8086;
   load = clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_DONT_CARE;
   LogLine(Str("[Vulkan] discarded depth attachments load with ") + (clear ? "CLEAR" : "DONT_CARE") + " (vendor 0x" + HexText(properties.vendorID) +
           ", by " + (override >= 0 ? "TG_VK_DEPTH_DISCARD_CLEAR" : "vendor") + ")");
   return load;
}

// The index is tested against both arrays because the image and its view are looked up with the
// same index.
Bool AcquiredImageValid() { return VkImageIndex >= 0 && VkImageIndex < VkSwapchainImages.elms() && VkImageIndex < VkSwapchainViews.elms(); }

Bool IsSwapchain(const ImageRT *target) { return target == &Renderer.swapchainColor; }

// Null means the target cannot be drawn to now, as for the swapchain before an image is acquired;
// VkBeginRendering stops collecting colours at such a target.
VkImageView ViewOf(const ImageRT *target)
{
   if(!target) return VK_NULL_HANDLE;
   if(IsSwapchain(target)) return AcquiredImageValid() ? VkSwapchainViews[VkImageIndex] : VK_NULL_HANDLE;
   return target->attachmentView();
}

// The range test comes first because the type indexes ImageTypeInfos.
Bool HasStencil(IMAGE_TYPE type) { return type > IMAGE_NONE && type < IMAGE_TYPES && ImageTypeInfos[type].s > 0; }

// The open pass's or legacy scope's whole-image ColorClear declaration of the target: memory it
// shares with other targets, cleared on its first use.
VkRGImageDeclaration *SharedMemoryOf(const ImageRT &target)
{
   // The returned pointer is used under VkRGTargetRegistry.lock, which both callers take before
   // calling.
   VkRGImageDeclaration *const d = VkRGFindDeclaration(target.vkImage, nullptr);
   return d && d->kind == ColorClear ? d : nullptr;
}

// The image handle alone is not enough: Vulkan may hand out the value of a destroyed handle again,
// so memory and extent must match too.
Bool SameIdentity(const VkRGImageDeclaration &d, const ImageRT &t) { return d.vkImage == t.vkImage && d.allocation == t.vkMemory && d.width == t.w && d.height == t.h; }

// The target shares memory that has not been cleared yet.
Bool AliasFirstUse(const ImageRT &target)
{
   const ScopedSyncLock guard(VkRGTargetRegistry.lock);
   const VkRGImageDeclaration *const d = SharedMemoryOf(target);
   // A declaration with another identity does not count as a first use, so that target takes the
   // ordinary load path.
   return d && SameIdentity(*d, target) && !d->cleared;
}

// After the scope began: the declaration learns who cleared its memory.
void NoteAliasInitialised(ImageRT &target)
{
   const ScopedSyncLock guard(VkRGTargetRegistry.lock);
   VkRGImageDeclaration *const d = SharedMemoryOf(target);
   if(!d) return;
   if(!SameIdentity(*d, target))
   {
      VkRGCounters.lifetimeErrors++;
      VkRGReportError(RG_ERR_ALIAS_IDENTITY, "color-clear alias does not match the declared allocation/extent");
      return;
   }
   // Two colour slots on the same image both pass AliasFirstUse, because cleared is set only at
   // the end of this function. The second one is caught here.
   if(d->cleared)
   {
      VkRGReportError(RG_ERR_COLOR_CLEAR_DUPLICATE, "color target in the active scope was initialized more than once");
      return;
   }
   d->lastBound = &target;
   VkRGRegisterImage(d->bound, &target);
   // The target takes over the tracked layout and discard state and joins the tracked images, so
   // RestSharers reaches it when a scope on that image ends.
   if(VkRGImage *const tracked = VkRGTargetRegistry.findTracked(target.vkImage, target.vkMemory, target.w, target.h))
   {
      target.vkLayout = tracked->layout;
      target.discardPending = tracked->discard;
      VkRGRegisterImage(tracked->images, &target);
   }
   d->cleared = true;
}

// A whole single-level 2D target clears through its load; anything else is cleared image-wide first.
void ClearAlias(VkCommandBuffer cb, ImageRT &target, VkRenderingAttachmentInfo &attachment, Int areaW, Int areaH)
{
   // Both paths below give the memory defined contents, so a pending discard has nothing left to
   // drop.
   target.discardPending = false;
   const Bool cube = target.mode == IMAGE_CUBE || target.mode == IMAGE_MEMORY_CUBE || target.mode == IMAGE_RT_CUBE;
   // A load clear touches only the render area and the attached level. If a smaller depth target
   // cuts the area to 800 x 512, a 1024 x 512 colour target would keep old contents in columns 800
   // to 1023, so it takes the image-wide clear instead.
   if(areaW >= target.w && areaH >= target.h && target.mips == 1 && target.hwType != IMAGE_NONE && !cube)
   {
      attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
      attachment.clearValue.color = VkClearColorValue{{0, 0, 0, 0}};
      return;
   }
   // VkBeginRendering has already moved the target into its attachment layout, which the
   // attachment info names, so the clear has to bring it back there.
   const VkImageLayout previous = VkImageLayout(target.vkLayout);
   VkTransitionImageLayout(cb, target.vkImage, previous, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT, 0);
   const VkClearColorValue zero{};
   const VkImageSubresourceRange whole{VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
   vkCmdClearColorImage(cb, target.vkImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &whole);
   VkTransitionImageLayout(cb, target.vkImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, previous, VK_IMAGE_ASPECT_COLOR_BIT, 0);
   attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
}

VkRenderingAttachmentInfo Attachment(VkImageView view, VkImageLayout layout)
{
   // Loading and storing are the defaults, so contents survive unless the caller changes an
   // operation.
   VkRenderingAttachmentInfo a = VkInfo<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
   a.imageView = view;
   a.imageLayout = layout;
   a.resolveMode = VK_RESOLVE_MODE_NONE;
   a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
   a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
   return a;
}

// The target rests where its record says, unless it has been given other storage since.
void Rest(ImageRT &target, const VkScopeAttachment &a)
{
   // The registry is asked by address before the target is read, because the pointer kept in the
   // scope entry may have outlived its target.
   const VkRGTargetEntry *const entry = VkRGTargetRegistry.find(&target, a.image, a.view, a.width, a.height);
   if(!entry || !entry->live) return;
   if(target.vkImage != a.image || target.attachmentView() != a.view || target.w != a.width || target.h != a.height) return;
   target.vkLayout = a.resting;
   target.discardPending = false;
}

// The engine images sharing a tracked image take its final layout only while the registry holds a
// live record of them with the tracked identity and they still have it: one deleted or given other
// storage since is never written.
void RestSharers(const VkRGImage &tracked, UInt resting)
{
   VkRGImageRegistry &registry = VkRGImageRegistry::get();
   // Taken while VkEndRendering already holds VkRGTargetRegistry.lock; code that needs both must
   // take them in the same order to avoid a deadlock.
   const ScopedSyncLock guard(registry.lock);
   for(Int i = 0; i < tracked.images.elms(); i++)
   {
      Image *const image = tracked.images[i];
      const VkRGRegistryRecord *const record = registry.find(image, tracked.vkImage, tracked.allocation, tracked.width, tracked.height);
      if(!record || record->stale) continue; // a retired image is not read
      if(image->vkImage != tracked.vkImage || image->vkMemory != tracked.allocation || image->w != tracked.width || image->h != tracked.height) continue;
      image->vkLayout = resting;
   }
}

// An image already queued only gains aspect bits, for example 2 and 6 give 6, and keeps its first
// pair of layouts. A second transition of the same image in one command would name an old layout
// the first had already left.
void QueueBarrier(const VkScopeAttachment &a)
{
   const ULong image = ULong(UIntPtr(a.image));
   for(Int i = 0; i < VkPendingRTBarriers.elms(); i++)
      if(VkPendingRTBarriers[i].image == image) { VkPendingRTBarriers[i].aspect |= a.aspect; return; }
   VkPendingRTBarriers.add({image, a.aspect, a.layout, a.resting});
}

VkImageMemoryBarrier2 ImageBarrier(const VkRTBarrier &b)
{
   const Bool depth = b.aspect & VK_IMAGE_ASPECT_DEPTH_BIT;
   VkImageMemoryBarrier2 m = VkInfo<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
   m.srcStageMask  = depth ? FragmentTests : VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
   m.srcAccessMask = depth ? VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT : VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
   m.dstStageMask  = ShaderStages;
   m.dstAccessMask = VK_ACCESS_2_SHADER_READ_BIT;
   // Depth in the read-only layout can be tested as well as sampled, so the fragment tests wait
   // too. With an unchanged layout the next scope may also write without a transition of its own,
   // so write access is added.
   if(depth && (b.oldLayout == b.newLayout || b.newLayout == VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL))
   {
      m.dstStageMask = ShaderStages | FragmentTests;
      m.dstAccessMask = VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_SHADER_READ_BIT | (b.oldLayout == b.newLayout ? VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT : 0);
   }
   else if(!depth && b.oldLayout == b.newLayout)
   {
      // Without a layout change the next scope records no transition for this image, so this
      // barrier must also order its blending and writes after the earlier ones. Swapchain entries
      // always come here, since they rest in their attachment layout.
      m.dstStageMask = ShaderStages | VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT;
      m.dstAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_SHADER_READ_BIT;
   }
   m.oldLayout = VkImageLayout(b.oldLayout);
   m.newLayout = VkImageLayout(b.newLayout);
   m.srcQueueFamilyIndex = m.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
   m.image = reinterpret_cast<VkImage>(UIntPtr(b.image));
   m.subresourceRange = {b.aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
   return m;
}

} // namespace

void VkBeginRendering(ImageRT *const color[4], ImageRT *depth)
{
   // The order matters: ending the old scope queues its barriers, and the flush records them
   // outside any scope. Only then do the images have the resting layouts from which the
   // transitions below start.
   VkEndRendering();
   VkFlushRenderTargetBarriers();
   const VkCommandBuffer cb = VkCurrentCommandBuffer;
   if(!cb) return;
   // VkEndRendering leaves the entries alone when it finds no scope to close, so leftovers are
   // dropped here.
   VkRenderingScope.clear();
   if(!color[0] && !depth) return;
   // With a depth target the call goes on even if the first colour has no view; the loop below
   // then stops at once and the scope is depth-only.
   if(!ViewOf(color[0]) && !depth) return;

   const VkImageLayout L = VkRtLayoutsEnabled() ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
   VkRenderingAttachmentInfo colors[4];
   ImageRT *aliases[4] = {};
   Int count = 0;
   // The area shrinks to the smallest attachment, because it must lie inside all of them: colours
   // of 1920 x 1080 and 1280 x 720 give 1280 x 720.
   Int areaW = color[0] ? color[0]->w : depth->w, areaH = color[0] ? color[0]->h : depth->h;
   // Colours must be packed from slot 0: {A, null, B} attaches only A.
   for(; count < 4 && color[count]; count++)
   {
      ImageRT &t = *color[count];
      const Bool swapchain = IsSwapchain(&t);
      const VkImageView view = ViewOf(&t);
      const VkImage image = swapchain ? (view ? VkSwapchainImages[VkImageIndex] : VK_NULL_HANDLE) : t.vkImage;
      VkRenderingAttachmentInfo &a = colors[count] = Attachment(view, L);
      Bool firstUseClear = false;
      // The first scope on the image in a frame finds the layout undefined, so there is nothing to
      // load and it clears. Later scopes find L and load what was drawn.
      if(swapchain && view && VkSwapchainLayout != UInt(L))
      {
         // The debug frame clear leaves the image general: it moves on without a second clear.
         const Bool undefined = VkSwapchainLayout == VK_IMAGE_LAYOUT_UNDEFINED;
         VkTransitionImageLayout(cb, image, VkImageLayout(VkSwapchainLayout), L, VK_IMAGE_ASPECT_COLOR_BIT, 0);
         VkSwapchainLayout = L;
         if(undefined)
         {
            a.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
            a.clearValue.color = FirstUseColor;
            firstUseClear = true;
         }
      }
      const Bool alias = !swapchain && view && AliasFirstUse(t);
      if(!swapchain && view) VkRGValidateDescriptorImage(image, t.vkMemory, t.w, t.h, &t, alias ? ColorClear : t.discardPending ? ColorWrite : ColorReadWrite, nullptr, "render target");
      // An alias keeps its flag here, since ClearAlias settles its contents once the render area
      // is known.
      if(t.discardPending && !alias)
      {
         if(DebugDiscard()) { a.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR; a.clearValue.color = DiscardColor; }
         else if(!(firstUseClear && Renderer.discardKeepsClear)) a.loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
         t.discardPending = false;
      }
      if(!view) break;
      if(!swapchain && t.vkLayout != UInt(L))
      {
         VkTransitionImageLayout(cb, image, VkImageLayout(t.vkLayout), L, VK_IMAGE_ASPECT_COLOR_BIT, 0);
         t.vkLayout = L;
      }
      if(alias) aliases[count] = &t;
      areaW = std::min(areaW, t.w);
      areaH = std::min(areaH, t.h);
      // The swapchain image stays in its attachment layout after the scope, and its entry has no
      // target whose layout would be updated.
      const UInt resting = swapchain ? UInt(L) : UInt(VkRestingLayout(false));
      // Handles and extent are copied into the entry so that the scope's end can tell whether the
      // target has been given other storage meanwhile.
      VkRenderingScope.add({swapchain ? nullptr : &t, image, view, t.w, t.h, VK_IMAGE_ASPECT_COLOR_BIT, UInt(L), resting, swapchain ? nullptr : t.vkMemory});
      VkRGTargetRegistry.note(swapchain ? nullptr : &t, image, view, t.w, t.h);
   }

   VkRenderingAttachmentInfo depthInfo{};
   Bool depthAttached = false, stencilAttached = false;
   if(depth)
   {
      // Without depth layouts a read-only pass still uses the general layout and is treated below
      // like a writing one.
      const Bool readOnly = VkDepthLayoutsEnabled() && VkDepthReadOnlyPass;
      const VkImageLayout DL = readOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL : VkDepthLayoutsEnabled() ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
      const VkImageView view = depth->attachmentView();
      depthInfo = Attachment(view, DL);
      if(readOnly) depthInfo.storeOp = VK_ATTACHMENT_STORE_OP_NONE;
      if(view) VkRGValidateDescriptorImage(depth->vkImage, depth->vkMemory, depth->w, depth->h, depth, VkDepthReadOnlyPass ? DepthRead : DepthReadWrite, nullptr, "depth target");
      // A read-only scope cannot clear or drop contents, so the discard stays pending for the next
      // scope that writes depth, as does a requested clear.
      if(depth->discardPending && !readOnly)
      {
         depthInfo.loadOp = DiscardedDepthLoad();
         depthInfo.clearValue.depthStencil = {0, 0};
         depth->discardPending = false;
      }
      // Comes after the discard so that a requested clear wins: with both pending, the load is
      // CLEAR with the requested stencil value.
      if(VkDepthClearPending && !readOnly)
      {
         depthInfo.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
         depthInfo.clearValue.depthStencil = {0, VkDepthClearStencil};
         VkDepthClearPending = false;
      }
      if(view)
      {
         areaW = std::min(areaW, depth->w);
         areaH = std::min(areaH, depth->h);
         // The aspects of a combined depth and stencil image change layout together.
         const UInt aspect = HasStencil(depth->hwType) ? VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_DEPTH_BIT;
         if(depth->vkLayout != UInt(DL))
         {
            VkTransitionImageLayout(cb, depth->vkImage, VkImageLayout(depth->vkLayout), DL, aspect, 0);
            depth->vkLayout = DL;
         }
         // A read-only scope needs no entry: it writes nothing to wait for, and its layout is
         // already the one depth rests in.
         if(!readOnly)
         {
            VkRenderingScope.add({depth, depth->vkImage, view, depth->w, depth->h, aspect, UInt(DL), UInt(VkRestingLayout(true)), depth->vkMemory});
            VkRGTargetRegistry.note(depth, depth->vkImage, view, depth->w, depth->h);
         }
         depthAttached = true;
         stencilAttached = aspect & VK_IMAGE_ASPECT_STENCIL_BIT;
      }
   }
   if(!count && !depthAttached) return;
   VkRenderExtent[0] = areaW;
   VkRenderExtent[1] = areaH;

   // Must follow the loop and the depth part, which settle the final area, and precede the begin,
   // because vkCmdClearColorImage is not allowed inside a scope.
   for(Int i = 0; i < count; i++)
      if(aliases[i]) ClearAlias(cb, *aliases[i], colors[i], areaW, areaH);

   VkRenderingInfo info = VkInfo<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
   info.renderArea = {{0, 0}, {UInt(std::max(areaW, 0)), UInt(std::max(areaH, 0))}};
   info.layerCount = 1;
   info.colorAttachmentCount = UInt(count);
   info.pColorAttachments = colors;
   info.pDepthAttachment = depthAttached ? &depthInfo : nullptr;
   info.pStencilAttachment = stencilAttached ? &depthInfo : nullptr;
   vkCmdBeginRendering(cb, &info);
   VkRenderingActive = true;

   for(Int i = 0; i < count; i++)
      if(aliases[i]) NoteAliasInitialised(*aliases[i]);
   // Descriptors name the layout in which an image is read, and the targets may just have changed
   // theirs, so the slot table is marked dirty and the remembered set is forgotten.
   if(VkRtLayoutsEnabled())
   {
      VkSlotTable.setDirty = true;
      VkDrawState.set = VK_NULL_HANDLE;
   }
}

void VkEndRendering()
{
   if(!VkRenderingActive || !VkCommandRecording || !VkCurrentCommandBuffer) return;
   vkCmdEndRendering(VkCurrentCommandBuffer);
   VkRenderingActive = false;
   VkDrawState.pipeline = VK_NULL_HANDLE;
   for(Int i = 0; i < VkRenderingScope.elms(); i++)
   {
      const VkScopeAttachment &a = VkRenderingScope[i];
      if(a.target && a.image)
      {
         // Held across the target's check and the tracked record's update, so both see the same
         // registry state.
         const ScopedSyncLock guard(VkRGTargetRegistry.lock);
         Rest(*a.target, a);
         if(VkRGImage *const tracked = VkRGTargetRegistry.findTracked(a.image, a.allocation, a.width, a.height))
         {
            tracked->layout = a.resting;
            tracked->discard = false;
            RestSharers(*tracked, a.resting);
         }
      }
      // Swapchain entries are queued too, although no target record is updated for them.
      QueueBarrier(a);
   }
   VkRenderingScope.clear();
}

void VkFlushRenderTargetBarriers()
{
   // Without a command buffer the barriers stay queued for a later flush.
   if(!VkPendingRTBarriers.elms() || !VkCurrentCommandBuffer) return;
   VkDependencyInfo dependency = VkInfo<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
   // One memory barrier stands for the whole queue, whose entries are then dropped without being
   // looked at.
   if(GlobalBarrier())
   {
      VkMemoryBarrier2 m = VkInfo<VkMemoryBarrier2>(VK_STRUCTURE_TYPE_MEMORY_BARRIER_2);
      m.srcStageMask  = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
      m.srcAccessMask = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
      m.dstStageMask  = ShaderStages;
      m.dstAccessMask = VK_ACCESS_2_SHADER_READ_BIT;
      dependency.memoryBarrierCount = 1;
      dependency.pMemoryBarriers = &m;
      vkCmdPipelineBarrier2(VkCurrentCommandBuffer, &dependency);
      VkPendingRTBarriers.clear();
      return;
   }
   // The dependency only points into this list, so it must live until the command has been
   // recorded.
   Memt<VkImageMemoryBarrier2, 8> barriers;
   for(Int i = 0; i < VkPendingRTBarriers.elms(); i++) barriers.add(ImageBarrier(VkPendingRTBarriers[i]));
   dependency.imageMemoryBarrierCount = UInt(barriers.elms());
   dependency.pImageMemoryBarriers = barriers.data();
   vkCmdPipelineBarrier2(VkCurrentCommandBuffer, &dependency);
   VkPendingRTBarriers.clear();
}

} // namespace TG
