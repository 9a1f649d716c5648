// The render-target pool: elements sorted by (width, height, type, mips, samples), handed out to
// counted holders, created from a per-class list of formats that forgets the ones the device
// cannot make; and the second view that lets one image serve as sRGB and as linear target.
#include "Graphics/Renderer/ImageRT.h"
#include "Graphics/Renderer/Renderer.h"

#include "Application/Error.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/RenderGraph/ImageRegistry.h"
#include "Misc/Str.h"

#include <cstring>

namespace TG {

namespace {

// Indexed by ImageRTClass, so the order must match the enum, as must the rows of
// ImageRTCandidateTable.
CChar8 *const ClassNames[IMAGE_RT_CLASSES] = {
   "SRGBA", "SRGB", "SRGB_P", "SRGBA_H", "SRGB_H", "SRGBA_F", "SRGB_F", "RGBA", "RGB", "RGB_P", "RGBA_H", "RGB_H", "RGBA_F",
   "RGB_F", "RGBA_S", "F32", "F16", "ONE", "ONE_S", "TWO", "TWO_S", "TWO_H", "TWO_F", "DS", "DS_S",
};

// The view-swappable partner of a type: only the 8-bit four-channel pairs have one.
IMAGE_TYPE Partner(const IMAGE_TYPE type)
{
   switch(type) {
      case IMAGE_R8G8B8A8:      return IMAGE_R8G8B8A8_SRGB;
      case IMAGE_R8G8B8A8_SRGB: return IMAGE_R8G8B8A8;
      case IMAGE_B8G8R8A8:      return IMAGE_B8G8R8A8_SRGB;
      case IMAGE_B8G8R8A8_SRGB: return IMAGE_B8G8R8A8;
      default:                  return IMAGE_NONE;
   }
}

Bool IsDepth(const IMAGE_TYPE type) { return ImageTypeInfos[type].d > 0; }

// sRGB types with a view-swappable partner are pooled as their linear twin and get the sRGB view by swapping.
IMAGE_TYPE KeyType(const IMAGE_TYPE wanted)
{
   // Both formats of a swappable pair share one key, so a free element left in either can serve a
   // request for the other. IMAGE_R8G8B8A8_SRGB is keyed as IMAGE_R8G8B8A8, while
   // IMAGE_R8G8B8_SRGB has no partner and stays its own key.
   const IMAGE_TYPE linear = ImageTypeExcludeSRGB(wanted);
   return linear != wanted && Partner(wanted) == linear ? linear : wanted;
}

// Gives the pool's sort order: -1 when the element comes before the key, 0 when it matches.
// desc.type must already have gone through KeyType, or an sRGB request with a partner would never
// match.
Int CompareKey(const ImageRT &rt, const ImageRTDesc &desc)
{
   const IMAGE_TYPE type = KeyType(rt.hwType); // a swapped element keeps its place
   if(rt.w       != desc.w      ) return rt.w       < desc.w       ? -1 : 1;
   if(rt.h       != desc.h      ) return rt.h       < desc.h       ? -1 : 1;
   if(type       != desc.type   ) return type       < desc.type    ? -1 : 1;
   if(rt.mips    != desc.mips   ) return rt.mips    < desc.mips    ? -1 : 1;
   if(rt.samples != desc.samples) return rt.samples < desc.samples ? -1 : 1;
   return 0;
}

// The first position whose element does not sort before the key.
Int LowerBound(const ImageRTDesc &desc)
{
   // Binary search, so each insertion and removal must keep the pool sorted. When no element
   // qualifies the result is elms(), the place to append. For keys 1, 3, 3, 5 and a search for 3,
   // mid goes 2, 1, 0 and the result is 1.
   Int lo = 0, hi = Renderer.rts.elms();
   while(lo < hi) {
      const Int mid = (lo + hi) / 2;
      if(CompareKey(Renderer.rts[mid], desc) < 0) lo = mid + 1; else hi = mid;
   }
   return lo;
}

// A free element among the run of equal ones around position at, else -1.
Int FreeAround(const Int at, const ImageRTDesc &desc)
{
   // The element at this position must already equal the key, as only its refs are tested. Equal
   // elements are neighbours, and the position may lie inside their run, so both directions are
   // walked until the key differs.
   Memx<ImageRT> &pool = Renderer.rts;
   if(!pool[at].refs) return at;
   for(Int i = at - 1; i >= 0 && !CompareKey(pool[i], desc); i--) if(!pool[i].refs) return i;
   for(Int i = at + 1; i < pool.elms() && !CompareKey(pool[i], desc); i++) if(!pool[i].refs) return i;
   return -1;
}

VkImageView CreateTwinView(const ImageRT &rt, const VkFormat format)
{
   // The partner format may lack features the image's own has (storage for sRGB): the twin is only sampled and drawn into.
   VkImageViewUsageCreateInfo usage{};
   usage.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO;
   usage.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
   VkImageViewCreateInfo info{};
   info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
   info.pNext = &usage;
   info.image = rt.vkImage;
   info.viewType = VK_IMAGE_VIEW_TYPE_2D;
   info.format = format;
   info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, rt.mips, 0, 1};
   VkImageView view = VK_NULL_HANDLE;
   if(vkCreateImageView(VkLogicalDevice, &info, nullptr, &view) != VK_SUCCESS) return VK_NULL_HANDLE;
   return view;
}

void NoteTwinInTracker(const ImageRT &rt, const VkImageView view)
{
   const ScopedSyncLock guard(VkResourceTracker.lock);
   if(VkResourceTrackerClass::Entry *const entry = VkResourceTracker.findImage(rt.vkImage)) entry->secondView = ULong(reinterpret_cast<UIntPtr>(view));
}

} // namespace

// The rows follow the enum and are tried from left to right. Shorter rows are padded with zero
// entries, which end them, but the RGB_F row fills all seven places, so a reader must also stop at
// ImageRTCandidates. The last row is empty: a pool request for that class fails at once.
const Byte ImageRTCandidateTable[IMAGE_RT_CLASSES][ImageRTCandidates] = {
   {IMAGE_R8G8B8A8_SRGB},
   {IMAGE_R8G8B8_SRGB, IMAGE_R8G8B8A8_SRGB},
   {IMAGE_F16_3, IMAGE_F16_4, IMAGE_R8G8B8_SRGB, IMAGE_R8G8B8A8_SRGB},
   {IMAGE_F16_4, IMAGE_R8G8B8A8_SRGB},
   {IMAGE_F16_3, IMAGE_F16_4, IMAGE_R8G8B8_SRGB, IMAGE_R8G8B8A8_SRGB},
   {IMAGE_F32_4, IMAGE_F16_4, IMAGE_R8G8B8A8_SRGB},
   {IMAGE_F32_3, IMAGE_F32_4, IMAGE_F16_3, IMAGE_F16_4, IMAGE_R8G8B8_SRGB, IMAGE_R8G8B8A8_SRGB},
   {IMAGE_R8G8B8A8},
   {IMAGE_R8G8B8, IMAGE_R10G10B10A2, IMAGE_R8G8B8A8},
   {IMAGE_R10G10B10A2, IMAGE_F16_3, IMAGE_F16_4, IMAGE_R8G8B8, IMAGE_R8G8B8A8},
   {IMAGE_F16_4, IMAGE_R8G8B8A8},
   {IMAGE_F16_3, IMAGE_F16_4, IMAGE_R10G10B10A2, IMAGE_R8G8B8, IMAGE_R8G8B8A8},
   {IMAGE_F32_4, IMAGE_F16_4, IMAGE_R8G8B8A8},
   {IMAGE_F32_3, IMAGE_F32_4, IMAGE_F16_3, IMAGE_F16_4, IMAGE_R10G10B10A2, IMAGE_R8G8B8, IMAGE_R8G8B8A8},
   {IMAGE_R8G8B8A8_SIGN, IMAGE_F16_4},
   {IMAGE_F32, IMAGE_F16},
   {IMAGE_F16, IMAGE_F32},
   {IMAGE_R8, IMAGE_F16, IMAGE_R8G8, IMAGE_F32, IMAGE_R8G8B8A8},
   {IMAGE_R8_SIGN, IMAGE_F16, IMAGE_R8G8_SIGN, IMAGE_F32, IMAGE_R8G8B8A8_SIGN},
   {IMAGE_R8G8, IMAGE_F16_2, IMAGE_R8G8B8A8},
   {IMAGE_R8G8_SIGN, IMAGE_F16_2, IMAGE_R8G8B8A8_SIGN},
   {IMAGE_F16_2, IMAGE_F32_2},
   {IMAGE_F32_2, IMAGE_F16_2},
   {IMAGE_D32, IMAGE_D32S8X24, IMAGE_D24X8, IMAGE_D24S8, IMAGE_D16},
   {},
};

CChar8 *ImageRTClassName(const ImageRTClass c) { return c < IMAGE_RT_CLASSES ? ClassNames[c] : ""; }

Bool ImageRTKeyEquals(const ImageRT &rt, const ImageRTDesc &desc) { return !CompareKey(rt, desc); }

ImageRT::ImageRT() { mode = IMAGE_RT; mips = 1; samples = 1; }

ImageRT::~ImageRT()
{
   // The records are looked up by the image's handles, so they must go before del gives those up.
   UntrackImage(*this);
   del();
}

Bool ImageRT::ensureRT(const Int width, const Int height, const IMAGE_TYPE newType, const IMAGE_MODE newMode, const Int newMips, const Int newSamples)
{
   const Bool same = w == width && h == height && hwType == newType && mode == newMode && mips == newMips && samples == newSamples && vkImage;
   // The block is passed over only for a matching colour target that could have a twin view but
   // lacks one; that case goes on to create just the view.
   if(!same || mode != IMAGE_RT || twinView || Partner(hwType) == IMAGE_NONE) {
      if(same) return true;
      UntrackImage(*this);
      // Success with a different hardware type counts as a failure, which leaves the choice of the
      // next format to find or EnsureFirst.
      if(!createEx(width, height, 1, newType, newMode, newMips, newSamples, nullptr, 0) || hwType != newType) {
         UntrackImage(*this);
         del();
         return false;
      }
   }
   if(mode != IMAGE_RT || !vkImage || !vkView) return true;
   currentView = vkView;
   currentFormat = ImageTypeInfos[hwType].format;
   const IMAGE_TYPE partner = Partner(hwType);
   if(partner == IMAGE_NONE) return true;
   const VkFormat format = VkFormat(ImageTypeInfos[partner].format);
   const VkImageView view = CreateTwinView(*this, format);
   // Without its twin view the target could not be switched by setSRGB later, so the whole target
   // is given up here.
   if(!view) {
      UntrackImage(*this);
      del();
      return false;
   }
   twinView = view;
   twinFormat = format;
   NoteTwinInTracker(*this, view);
   return true;
}

void ImageRT::discard()
{
   if(vkImage) {
      VkRGDropImageState(vkImage, vkMemory);
      VkRGDropSubresourceStates(vkImage, vkMemory);
   }
   discardPending = true;
}

// A scope drawing here ends first: it rests the target only while the view it drew through is still the target's.
void ImageRT::swapView()
{
   for(const ImageRT *target : Renderer.cur) if(target == this) { VkEndRendering(); break; }
   std::swap(vkView, twinView);
   for(VkImageSlot &slot : VkSlotTable.images)
      if(slot.image == this) { slot.view = vkView; VkSlotTable.setDirty = true; }
}

void ImageRT::swapViewFormat()
{
   for(const ImageRT *target : Renderer.cur) if(target == this) { VkEndRendering(); break; }
   // After swapView the view in use sits in twinView, so the test fails and the new vkView is
   // taken: with A in use and B as its twin, the exchange leaves vkView at B and currentView moves
   // from A to B.
   currentView = currentView == vkView ? twinView : vkView;
   std::swap(currentFormat, twinFormat);
}

void UntrackImage(ImageRT &image)
{
   if(image.vkImage && image.vkMemory) VkRGImageRegistry::get().retire(&image, image.vkImage, image.vkMemory);
   for(ImageRT *&target : Renderer.cur) if(target == &image) target = nullptr;
   if(Renderer.curDepth == &image) Renderer.curDepth = nullptr;
   if(Renderer.curDepthDraw == &image) Renderer.curDepthDraw = nullptr;
   for(Int i = 0; i < VkRenderingScope.elms(); i++) if(VkRenderingScope[i].target == &image) VkRenderingScope[i].target = nullptr;
   if(image.twinView) {
      if(image.vkImage) NoteTwinInTracker(image, VK_NULL_HANDLE);
      // The view goes through the deferred path because submitted commands may still be using it.
      if(VkLogicalDevice) VkDeferDestroyImage(image.twinView, VK_NULL_HANDLE, nullptr);
   }
   image.twinView = image.currentView = VK_NULL_HANDLE;
   image.currentFormat = image.twinFormat = 0;
   image.overrideView = VK_NULL_HANDLE;
}

void ImageRTPtr::clear()
{
   if(!_target) return;
   ImageRT *const target = _target;
   _target = nullptr;
   // The element stays in the pool with its image. The count is held at 0 because FreeAround tests
   // for exactly zero: a negative count would look like a held element.
   if(--target->refs <= 0) { target->refs = 0; target->discard(); }
}

ImageRTPtr &ImageRTPtr::setSRGB(ImageRT *target, const IMAGE_TYPE wanted)
{
   // The switch goes to the partner of the present type without looking at wanted again, so wanted
   // must be one of the target's two formats.
   if(wanted != target->hwType) {
      if(!target->twinView)
         FatalExit(Str("Can't swap RT sRGB\nFile: \"Engine\\Source\\Graphics\\Image RT\"\nLine: 538"));
      target->swapView();
      target->swapViewFormat();
      target->type = target->hwType = Partner(target->hwType);
   }
   clear();
   set(target);
   target->discard();
   return *this;
}

// For each candidate format this looks for a free equal element, then tries to create one, then
// moves on. The old reference is dropped first, so its element can serve this very request. On
// false the pointer is empty and desc.type is IMAGE_NONE.
Bool ImageRTPtr::find(ImageRTDesc &desc)
{
   clear();
   // Single-sampled and multisampled requests learn separately, since a device may support a
   // format for only one of them. A class outside the enum uses the empty last row and fails.
   Byte *const row = Renderer.rtCandidates[desc.samples > 1][desc.rtClass < IMAGE_RT_CLASSES ? desc.rtClass : IMAGE_RT_DS_S];
   Memx<ImageRT> &pool = Renderer.rts;
   for(Int next = 0;;) {                   // next: candidates passed over for this request alone
      const IMAGE_TYPE wanted = next < ImageRTCandidates ? IMAGE_TYPE(row[next]) : IMAGE_NONE;
      desc.type = KeyType(wanted);
      if(wanted == IMAGE_NONE) return false;
      // The remembered position is only a hint: other requests may have shifted the pool since, so
      // it counts only if the element there still matches.
      Int at = position;
      if(at < 0 || at >= pool.elms() || CompareKey(pool[at], desc)) at = LowerBound(desc);
      const Bool equal = at < pool.elms() && !CompareKey(pool[at], desc);
      const Int free = equal ? FreeAround(at, desc) : -1;
      if(free >= 0) {
         position = free;
         setSRGB(&pool[free], wanted);
         return true;
      }
      const IMAGE_MODE mode = IsDepth(desc.type) ? IMAGE_DS : IMAGE_RT;
      // The new element is built at the end, where a failure can be removed without disturbing the
      // order. Only a finished one moves to the insertion point, which was worked out before the
      // pool grew.
      ImageRT &made = pool.New();
      if(made.ensureRT(desc.w, desc.h, desc.type, mode, desc.mips, desc.samples)) {
         pool.moveElm(pool.elms() - 1, at);
         position = at;
         setSRGB(&pool[at], wanted);
         return true;
      }
      pool.removeValid(pool.elms() - 1, true);
      if(ImageSupported(desc.type, mode, desc.samples)) { next++; continue; } // a passing failure: the row stays as it was
      // If IMAGE_R8G8B8 fails in the RGB row, the row becomes IMAGE_R10G10B10A2, IMAGE_R8G8B8A8
      // and then IMAGE_NONE. The index next stays put, as it now names the following candidate.
      for(Int i = next; i + 1 < ImageRTCandidates; i++) row[i] = row[i + 1]; // the device cannot make it: learned until the tables reset
      row[ImageRTCandidates - 1] = IMAGE_NONE;
   }
}

ImageRTPtr &ImageRTPtr::get(ImageRTDesc &desc)
{
   // By now desc.type is IMAGE_NONE, so the text names the class instead.
   if(!find(desc))
      FatalExit(Str("Can't create Render Target ") + desc.w + "x" + desc.h + " " + ImageRTClassName(desc.rtClass) + ", mip_maps:" + Int(desc.mips) +
                ", samples:" + Int(desc.samples));
   return *this;
}

ImageRTPtr &ImageRTPtr::getDepth(const Int width, const Int height, const Int samples)
{
   const auto fits = [&](const ImageRT *rt) { return rt && rt->w == width && rt->h == height && rt->samples == samples && rt->mips == 1; };
   // A plain assignment takes the fixed target without discarding it, so its depth contents stay
   // usable, unlike those of a pooled element.
   if(fits(Renderer.mainDepth)) return *this = Renderer.mainDepth;
   if(Renderer.curMainDepth != Renderer.mainDepth && fits(Renderer.curMainDepth)) return *this = Renderer.curMainDepth;
   ImageRTDesc desc;
   desc.w = width;
   desc.h = height;
   desc.samples = Byte(samples);
   desc.rtClass = IMAGE_RT_DS;
   return get(desc);
}

} // namespace TG
