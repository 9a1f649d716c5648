/*
 * Creates, binds and frees the targets that frames are drawn into, and keeps the pending
 * screenshot request. Creation first tears everything down, then sets up the swapchain pair, the
 * optional colour-correction pair that replaces it as main, and the shadow maps, and ends by
 * binding the main targets. Binding compares the wanted targets with the current ones, opens a new
 * rendering scope when needed and then brings the viewport in line. Holders count references into
 * the target pool, so wherever the pool is emptied they must be cleared first.
 */
#include "Graphics/Renderer/Renderer.h"

#include "Application/Seams.h"
#include "File/FileSystem.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Image/ImageCopyInternal.h"
#include "Graphics/Lighting/Clouds.h"
#include "Graphics/Lighting/Sky.h"
#include "Graphics/Renderer/Viewport.h"
#include "Graphics/Renderer/VirtualReality.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Path.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"

#include <algorithm>
#include <cstring>

namespace TG {

// The constructor copies ImageRTCandidateTable, which is constant data, so that copy does not
// depend on the order in which globals are constructed.
RendererClass Renderer;

SyncLock ScreenshotLock;
Str      ScreenshotPending;                // the frame end's next capture; empty when none
Bool     ScreenshotAlpha          = false;
Bool     ScreenshotTooLargeLogged = false;
Bool     ScreenshotResult         = false; // the last capture's outcome, cleared by each request

namespace {

void Delete(ImageRT &target)
{
   UntrackImage(target);
   target.del();
}

// The first candidate of the list the device can make as a render target of this kind.
Bool EnsureFirst(ImageRT &target, const Int w, const Int h, const IMAGE_MODE mode, std::initializer_list<IMAGE_TYPE> types)
{
   // A failed ensureRT deletes what the target held, so after false the target has no image left
   // from an earlier call.
   for(const IMAGE_TYPE type : types) if(target.ensureRT(w, h, type, mode, 1, 1)) return true;
   return false;
}

void Repoint(ImageRT *&slot, const ImageRT *from, ImageRT *to) { if(slot == from) slot = to; }

} // namespace

TemporalHistory::TemporalHistory() { affine.identity(); projection = ProjMatrix; }

Int CompareOwner(const CPtr &a, const CPtr &b) { return a < b ? -1 : a > b ? 1 : 0; }

RendererClass::RendererClass() { resetCandidates(); }

RendererClass::~RendererClass()
{
   temporal.del();                         // its holders first: they count pool elements
   for(ImageRTPtr &holder : holders) holder.clear();
   extraTarget.clear();
   rts.del();
}

// Histories are kept per owner and, within an owner, per rectangle. temporalReset drops them all,
// so the returned reference must not be kept across it.
TemporalHistory &RendererClass::temporalHistory(const CPtr owner, const Recti &rect) { return *temporal.get(owner)->histories.get(rect); }

void RendererClass::temporalReset() { temporal.del(); }

void RendererClass::resetCandidates()
{
   // Both tables, single-sampled and multisampled, get the full rows back, which undoes what find
   // removed. The size in bytes serves as the element count because entries are single bytes: 25
   // rows of 7 make 175.
   for(auto &table : rtCandidates) std::copy(&ImageRTCandidateTable[0][0], &ImageRTCandidateTable[0][0] + sizeof(ImageRTCandidateTable), &table[0][0]);
}

Vec2i RendererClass::renderSize()const
{
   const ImageRT *const target = cur[0] ? cur[0] : curDepth;
   return target ? Vec2i{target->w, target->h} : D.renderSize;
}

void RendererClass::describeSwapchain()
{
   if(!swapchainColor.vkImage) swapchainColor.setRTInfo(BackBuffer.width, BackBuffer.height, IMAGE_TYPE(BackBuffer.type));
   if(!swapchainDepth.vkImage) { // before rtCreate: scopes on the swapchain draw without depth
      swapchainDepth.w = BackBuffer.width;
      swapchainDepth.h = BackBuffer.height;
      swapchainDepth.mode = IMAGE_DS;
   }
   main = &swapchainColor;
   mainDepth = &swapchainDepth;
   // Filled in only when empty, so a current target chosen by setMainTargets is not overridden.
   if(!curMain) curMain = guiColor = main;
   if(!curMainDepth) curMainDepth = guiDepth = mainDepth;
}

Bool RendererClass::rtCreate()
{
   // rtDel and createShadowTargets take this lock again on the same thread, so it must allow
   // nested locking.
   const ScopedSyncLock guard(D.GpuLock);
   TraceStartStep("RendererClass.rtCreate");
   rtRecreate = false;
   rtDel();
   resetCandidates();
   if(!VkLogicalDevice) return true;
   Delete(swapchainColor);
   swapchainColor.setRTInfo(BackBuffer.width, BackBuffer.height, IMAGE_TYPE(BackBuffer.type));
   // The depth target copies the size and sample count of swapchainColor, so the colour
   // description has to come first.
   if(!swapchainDepth.ensureRT(swapchainColor.w, swapchainColor.h, IMAGE_D32, IMAGE_DS, 1, swapchainColor.samples)) return false;
   if(!setMainPair()) return false;
   createShadowTargets();
   EnsureFirst(auxTarget, 1, 1, IMAGE_RT, {IMAGE_F32, IMAGE_F16});
   setMainTargets();
   return true;
}

Bool RendererClass::setMainPair()
{
   ImageRT *const oldColor = main, *const oldDepth = mainDepth;
   Bool ok = true;
   main = &swapchainColor;
   mainDepth = &swapchainDepth;
   if(D.colorCorrection) {
      const Int w = swapchainColor.w, h = swapchainColor.h;
      // If either half fails, the swapchain pair stays main and the function returns false, but
      // the pointers are still brought up to date below.
      if(EnsureFirst(lutColor, w, h, IMAGE_RT, {IMAGE_F16_4, IMAGE_R8G8B8A8_SRGB}) && lutDepth.ensureRT(w, h, swapchainDepth.hwType, IMAGE_DS, 1, swapchainDepth.samples)) {
         main = &lutColor;
         mainDepth = &lutDepth;
      } else ok = false;
   }
   if(oldColor != main || oldDepth != mainDepth) {
      for(ImageRT **slot : {&curMain, &guiColor, &cur[0], &cur[1], &cur[2], &cur[3]}) Repoint(*slot, oldColor, main);
      for(ImageRT **slot : {&curMainDepth, &guiDepth, &curDepth}) Repoint(*slot, oldDepth, mainDepth);
      if(!curMain) curMain = guiColor = main;
      if(!curMainDepth) curMainDepth = guiDepth = mainDepth;
      // The current pointers have just been moved to the new pair, so setTargets would compare
      // them as unchanged; the flag makes it open a new scope all the same.
      targetsInvalid = true;
      setTargets(cur[0], cur[1], cur[2], cur[3], curDepth);
   }
   if(main != &lutColor) {                 // only once nothing points at the pair any more: deleting it forgets every pointer to it
      Delete(lutColor);
      Delete(lutDepth);
   }
   return ok;
}

void RendererClass::createShadowTargets()
{
   const ScopedSyncLock guard(D.GpuLock);
   const Int limited = std::min(3 * D.shadowMapSize, D.maxTexSize);
   // The map is 2 by 3 squares of side c, and its longer side must fit the texture limit. A size
   // of 2048 needs 6144, so under a limit of 4096 c becomes 1365 and the map 2730 by 4095. A
   // limited value with bit 30 set turns shadows off.
   const Int c = (limited & (1 << 30)) ? 0 : limited / 3;
   D.shadowMapSizeActual = c;
   if(!c || !EnsureFirst(shadowDepth, 2 * c, 3 * c, IMAGE_SHADOW_MAP, {IMAGE_D32, IMAGE_D24X8, IMAGE_D16})) {
      Delete(shadowDepth);
      D.shadowMapSizeActual = 0;
   }
   const Int d = D.shadowMapSize2;
   if(d <= 0 || !EnsureFirst(shadowCompanion, 2 * d, 3 * d, IMAGE_RT, {IMAGE_R8, IMAGE_R8G8, IMAGE_R8G8B8A8})) Delete(shadowCompanion);
   shadowMap  = shadowDepth.vkImage ? &shadowDepth : nullptr; // what the main shader set binds when it links again
   shadowMap1 = shadowCompanion.vkImage ? &shadowCompanion : nullptr;
   // Shader images that already exist are updated here, including to null when a map could not be
   // made.
   for(CChar8 *name : {"ShdMap", "ShdMap2"}) if(ShaderImage *const p = FindShaderImage(name)) p->set(shadowMap);
   if(ShaderImage *const p = FindShaderImage("ShdMap1")) p->set(shadowMap1);
}

void RendererClass::releaseTargets()
{
   // Only the leading holders are released; the others keep their targets through rtClean and are
   // cleared by rtDel.
   for(Int i = 0; i < RendererReleasedHolders; i++) holders[i].clear();
}

void RendererClass::rtDel()
{
   const ScopedSyncLock guard(D.GpuLock);
   VkEndRendering();
   releaseTargets();
   for(Int i = RendererReleasedHolders; i < RendererHolders; i++) holders[i].clear();
   extraTarget.clear();
   temporalReset();
   ReleaseSkyTargets();
   CloudV2Views.clear();                   // the views' history targets go with the others
   VirtualReality.delImages();
   main = curMain = guiColor = &swapchainColor;
   mainDepth = curMainDepth = guiDepth = &swapchainDepth;
   if(shadowMap == &shadowDepth) shadowMap = nullptr;
   if(shadowMap1 == &shadowCompanion) shadowMap1 = nullptr;
   for(ImageRT *target : {&swapchainColor, &swapchainDepth, &lutColor, &lutDepth, &shadowCompanion, &shadowDepth, &auxTarget}) Delete(*target);
   // The pool is emptied only after the holders above are cleared, because clearing one writes to
   // the count inside its element.
   rts.clear();
   for(ImageRT *&target : cur) target = nullptr;
   curDepth = curDepthDraw = nullptr;
   for(Int i = 0; i < VkRenderingScope.elms(); i++) VkRenderingScope[i].target = nullptr;
}

void RendererClass::rtClean()
{
   const ScopedSyncLock guard(D.GpuLock);
   releaseTargets();
   // Going from the end down, a removal cannot shift an element still to be visited. The survivors
   // must stay sorted for LowerBound.
   for(Int i = rts.elms(); --i >= 0;) if(!rts[i].refs) rts.removeValid(i, true);
}

Int RendererClass::rtEvict(const ULong wanted, ULong &freed)
{
   const ScopedSyncLock guard(D.GpuLock);
   freed = 0;
   Int evicted = 0;
   // Frees the largest unheld element first until enough is gone: wanting 50 with free sizes 20,
   // 40 and 30 removes 40 and then 30, so freed is 70 and the result 2. Elements that report no
   // memory are never picked, which ends the loop if only those are left.
   while(freed < wanted && rts.elms()) {
      Int largest = -1;
      ULong largestBytes = 0;
      for(Int i = 0; i < rts.elms(); i++) {
         if(rts[i].refs) continue;
         const ULong bytes = rts[i].memUsage();
         if(bytes > largestBytes) { largest = i; largestBytes = bytes; }
      }
      if(largest < 0) break;
      rts.removeValid(largest, true);
      freed += largestBytes;
      evicted++;
   }
   return evicted;
}

void RendererClass::setTargets(ImageRT *c0, ImageRT *c1, ImageRT *c2, ImageRT *c3, ImageRT *depth, const Bool view)
{
   ImageRT *const colors[RendererColorTargets] = {c0, c1, c2, c3};
   const Bool same = std::equal(colors, colors + RendererColorTargets, cur) && depth == curDepth;
   // Unchanged targets still need a new scope when none is active or when the flag says their
   // images were replaced.
   if(!same || targetsInvalid || !VkRenderingActive) {
      std::copy(colors, colors + RendererColorTargets, cur);
      curDepth = curDepthDraw = depth;
      targetsInvalid = false;
      VkDepthReadOnlyPass = false;
      // Sizes follow the first colour target, else the depth. With only later colour slots set,
      // the previous render size and ratios stay.
      ImageRT *const sized = c0 ? c0 : depth;
      if(c0 || c1 || c2 || c3 || depth) {
         VkBeginRendering(cur, curDepth);
         if(sized) {
            renderW = sized->w;
            renderH = sized->h;
            pixelRatio[0] = D.screenSize.x / Flt(std::max(1, renderW));
            pixelRatio[1] = D.screenSize.y / Flt(std::max(1, renderH));
            pixelRatio[2] = renderW / D.screenSize.x;
            pixelRatio[3] = renderH / D.screenSize.y;
            if(ShaderParam *const size = FindShaderParam("RTSize")) {
               const Int hw = sized->hwW ? sized->hwW : sized->w, hh = sized->hwH ? sized->hwH : sized->h;
               const Vec4 rtSize{1.0f / Flt(std::max(1, hw)), 1.0f / Flt(std::max(1, hh)), Flt(hw), Flt(hh)};
               size->setFirst(&rtSize, sizeof(rtSize));
            }
         }
      } else VkEndRendering();
   }
   const Recti rect = view ? D.screenToPixelI(D.viewRect, Vec2i{renderW, renderH}) : Recti{{0, 0}, {renderW, renderH}};
   const Recti &active = D.viewportActive.rect;
   // This uses the comparison made on entry, so a scope reopened on the same targets leaves an
   // unchanged viewport alone.
   if(same && active.min.x == rect.min.x && active.min.y == rect.min.y && active.max.x == rect.max.x && active.max.y == rect.max.y) return;
   D.viewport.setRect(rect);
   D.viewport.full = !view;
   D.applyViewport();
   D.clipAllow(c0 && c0 == curMain);
   D.setCoords();
}

void RendererClass::setMainTargets()
{
   ImageRT *color = main, *depth = mainDepth;
   if(ImageRT *const vr = VirtualReality.uiColor()) { color = vr; depth = &VirtualReality.renderDepth; }
   // Set before the call below, because setTargets allows clipping only when the first colour
   // target is curMain.
   curMain = guiColor = color;
   curMainDepth = guiDepth = depth;
   setTargets(color, nullptr, nullptr, nullptr, depth);
}

ImageRTClass ColorTargetClass(const Image &target)
{
   const ImageTypeInfo &info = ImageTypeInfos[target.hwType];
   // Fewer than 8 alpha bits count as no alpha, as with the 2 bits of IMAGE_R10G10B10A2. The
   // second row's alpha case uses SRGBA_H because no SRGBA_P class exists.
   const Bool alpha = info.a >= 8;
   static constexpr ImageRTClass ByPrecision[4][2] = {
      {IMAGE_RT_SRGB, IMAGE_RT_SRGBA}, {IMAGE_RT_SRGB_P, IMAGE_RT_SRGBA_H}, {IMAGE_RT_SRGB_H, IMAGE_RT_SRGBA_H}, {IMAGE_RT_SRGB_F, IMAGE_RT_SRGBA_F},
   };
   return ByPrecision[std::min<Int>(info.precision, 3)][alpha];
}

void RendererClass::copyTarget(ImageRTPtr &out)
{
   // Dropped first, so the element held so far can be reused for the new copy. Without a current
   // colour target the result stays empty.
   out.clear();
   ImageRT *const source = cur[0];
   if(!source) return;
   ImageRTDesc desc;
   desc.w = source->w;
   desc.h = source->h;
   desc.rtClass = ColorTargetClass(*source);
   out.get(desc);
   source->copyGpu(*out.get(), false, nullptr, nullptr);
}

Bool RequestScreenshot(const Str &path)
{
   const Str8 utf8 = ToUTF8(path);
   SeamCalled("RequestScreenshot", utf8.data() ? utf8.data() : "");
   const Str folder = PathDirectory(path);
   if(folder.length()) CreateDirectories(folder);
   // The fields change together under the lock, so a reader that takes it never sees a new path
   // with old flags. A second request replaces a pending one, and true means accepted, not
   // captured.
   const ScopedSyncLock guard(ScreenshotLock);
   ScreenshotPending = path;
   ScreenshotAlpha = false;
   ScreenshotTooLargeLogged = false;
   ScreenshotResult = false;
   return true;
}

Bool ScreenshotRequested()
{
   const ScopedSyncLock guard(ScreenshotLock);
   return ScreenshotPending.length() > 0;
}

void RendererRtClean()
{
   SeamCalled("Renderer.rtClean");
   Renderer.rtClean();
}

} // namespace TG
