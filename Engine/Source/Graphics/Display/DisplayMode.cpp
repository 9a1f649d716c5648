// Display mode changes: a new size or full-screen state is fitted to the monitor and applied by
// remaking the size-dependent render targets; a failure goes back to the previous mode, and when
// that fails too the program ends naming both results. Vertical sync only asks for a new swapchain.
#include "Graphics/Display/Display.h"

#include "Application/Application.h"
#include "Application/Error.h"
#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Renderer/Renderer.h"
#include "Input/Mouse.h"
#include "Misc/Time.h"

#include <algorithm>
#include <cstdlib>

namespace TG {

namespace {

// Mode changes funnel through modeTry, which stores the wanted width, height and full-screen
// state, lets fitToMonitor adjust them to the window's monitor, then releases and recreates the
// render targets under GpuLock. It reports a RESET_ code instead of failing outright; mode and
// toggleFullscreen answer a bad code by trying the earlier values, and call DisplayModeError if
// that fails as well. Without a Vulkan device, only the stored values change. clearAuxTarget runs
// at the end of a successful rebuild and depends on targets already being in place.
struct ModeArea {                          // where the window's monitor is and what it offers
   MonitorArea monitor, work;
   const Mems<MonitorMode> *modes;
};

// Falls back in steps: a monitor without modes of its own borrows the display's list, and with no
// monitor at all the application's screen and work area serve, an empty work area being replaced
// by the whole screen.
ModeArea AreaOfWindow()
{
   if(const Monitor *const m = D.curMonitor()) return {m->full, m->work, m->modes.elms() ? &m->modes : &D.modes};
   const MonitorArea screen{0, 0, App.screen[0], App.screen[1]};
   const MonitorArea work{App.workArea.left, App.workArea.top, App.workArea.right, App.workArea.bottom};
   return {screen, work.right > work.left ? work : screen, &D.modes};
}

// From the last entry to the first: the wanted size itself, else the nearest area, the entry met
// first winning a tie. False for an empty list.
Bool ChooseMode(const Mems<MonitorMode> &modes, Int &w, Int &h)
{
   if(!modes.elms()) return false;
   // Areas are compared, not shapes. Wanting 1000x700 (700000) from 800x600 (480000) and 1024x768
   // (786432) gives differences of 220000 and 86432, so 1024x768 is taken.
   const Long wanted = Long(w) * h;
   Int best = -1;
   Long bestDiff = 0;
   for(Int i = modes.elms(); i-- > 0;)
   {
      const MonitorMode &m = modes[i];
      if(m.width == w && m.height == h) return true;
      const Long diff = std::llabs(Long(m.width) * m.height - wanted);
      if(best < 0 || diff < bestDiff) { best = i; bestDiff = diff; }
   }
   w = modes[best].width;
   h = modes[best].height;
   return true;
}

Bool RenderTargetsCreate() { return DisplaySeam.rtCreate ? DisplaySeam.rtCreate() : Renderer.rtCreate(); }

} // namespace

CChar8 *ResetResultName(Int result)
{
   // Indexed by the result code itself, so the order must match the values of the RESET_
   // constants; a code outside the table gives RESET_UNKNOWN.
   static CChar8 *const names[] = {"RESET_OK", "RESET_ERROR_NOT_CREATED", "RESET_ERROR_SET_DISPLAY_MODE", "RESET_ERROR_SET_FULLSCREEN_STATE",
                                   "RESET_ERROR_RESIZE_TARGET", "RESET_ERROR_RESIZE_BUFFERS", "RESET_ERROR_RENDER_TARGET_CREATE"};
   return result >= 0 && result < Int(sizeof(names) / sizeof(names[0])) ? names[result] : "RESET_UNKNOWN";
}

void DisplayModeError(Int newResult, Int oldResult, Bool oneMode)
{
   if(oneMode) FatalExit(Str("Can't set display mode: ") + ResetResultName(newResult));
   FatalExit(Str("Can't set new display mode: ") + ResetResultName(newResult) + "\nCan't set old display mode: " + ResetResultName(oldResult));
}

// Works on the stored width, height and full in place. It returns false only for full screen with
// an empty mode list, and then updateRenderSize is not reached.
Bool Display::fitToMonitor(Bool fit)
{
   const ModeArea area = AreaOfWindow();
   const Int monitorW = area.monitor.right - area.monitor.left, monitorH = area.monitor.bottom - area.monitor.top;
   // With fit set, a window at least as large as the monitor in both directions becomes full
   // screen; callers that must keep a windowed state pass false.
   if(fit && width >= monitorW && height >= monitorH) full = true;
   if(full)
   {
      if(!ChooseMode(*area.modes, width, height)) return false;
   }
   else
   {
      // The largest client size on the work area, as the window's maximised frame leaves it.
      const Int maxW = area.work.right - area.work.left + App.borderMaximized.left + App.borderMaximized.right;
      const Int maxH = area.work.bottom - area.work.top + App.borderMaximized.top + App.borderMaximized.bottom;
      const Int limitW = std::min(maxW, monitorW + App.borderNormal.left + App.borderNormal.right + 1);
      const Int limitH = std::min(maxH, monitorH + App.borderNormal.top + App.borderNormal.bottom + 1);
      if(maxW > 0 && maxH > 0 && width >= limitW && height >= limitH) { width = maxW; height = maxH; } // nothing measured: kept
   }
   updateRenderSize();
   return true;
}

// A size below 1 or a negative fullScreen means "keep the current value".
Int Display::modeTry(Int w, Int h, Int fullScreen, Bool fit)
{
   if(w < 1) w = width;
   if(h < 1) h = height;
   const Bool f = fullScreen < 0 ? full : fullScreen != 0;
   if(w == width && h == height && f == full) return RESET_OK;
   if(!VkLogicalDevice)
   {
      width = w;
      height = h;
      full = f;
      updateRenderSize();
      return RESET_OK;
   }
   {
      const ScopedSyncLock guard(GpuLock);
      const Int oldW = width, oldH = height;
      const Bool oldFull = full;
      width = w;
      height = h;
      full = f;
      if(!fitToMonitor(fit)) return RESET_ERROR_NOT_CREATED; // full screen without a mode: the stored values stay
      // Fitting can lead back to the mode already in use, for instance when an odd full-screen
      // size snaps to the current one; the targets are then left alone.
      if(width == oldW && height == oldH && full == oldFull) return RESET_OK;
   }
   const ScopedSyncLock guard(GpuLock);
   // Every return below has to reset this flag, the failing ones included.
   resetting = true;
   if(!VkLogicalDevice) { resetting = false; return RESET_ERROR_NOT_CREATED; }
   {
      const ScopedSyncLock hold(GpuLock);
      // The open rendering scope uses the current targets as attachments, so it has to end before
      // they are released.
      VkEndRendering();
      Renderer.releaseTargets();
      fadeImage.clear();
      frameMainTarget.clear();
      Renderer.extraTarget.clear();
      // The current and main pointers move to the swapchain pair so that none still refers to a
      // released target while the new ones are being made.
      for(ImageRT **slot : {&Renderer.cur[0], &Renderer.curMain, &Renderer.guiColor, &Renderer.main}) *slot = &Renderer.swapchainColor;
      for(ImageRT **slot : {&Renderer.curDepth, &Renderer.curDepthDraw, &Renderer.curMainDepth, &Renderer.guiDepth, &Renderer.mainDepth}) *slot = &Renderer.swapchainDepth;
      for(Int i = 1; i < RendererColorTargets; i++) Renderer.cur[i] = nullptr;
   }
   getCaps();
   // On failure the new width, height and full stay stored, so a following modeTry with the old
   // values sees a difference and really rebuilds.
   if(!RenderTargetsCreate()) { resetting = false; return RESET_ERROR_RENDER_TARGET_CREATE; }
   App.applyWindowMode();
   after(true);
   clearAuxTarget();
   // Taking the maximum keeps a larger skip that is already pending.
   Time.skip = std::max<Byte>(Time.skip, 2);
   resetting = false;
   if(App.active && (Ms.clipToRect || Ms.clipToWindow)) Ms.clip();
   return RESET_OK;
}

void Display::mode(Int w, Int h, Int fullScreen, Bool fit)
{
   SeamCalled("Display.mode");
   const Int oldW = width, oldH = height;
   const Bool oldFull = full;
   const Int result = modeTry(w, h, fullScreen, fit);
   if(result == RESET_OK) return;
   // fit is false so that an old window as large as the monitor is not turned into full screen
   // while being restored.
   const Int restored = modeTry(oldW, oldH, oldFull, false);
   if(restored != RESET_OK) DisplayModeError(result, restored);
}

void Display::toggleFullscreen(Bool keepSize)
{
   SeamCalled("Display.toggleFullscreen", keepSize ? "1" : "0");
   if(!VkLogicalDevice) { full = !full; return; }
   if(!full && !keepSize)
   {
      const ModeArea area = AreaOfWindow();
      mode(area.monitor.right - area.monitor.left, area.monitor.bottom - area.monitor.top, 1, false);
      return;
   }
   const Int oldW = width, oldH = height;
   const Bool oldFull = full;
   // Serves both leaving full screen and entering it with keepSize: the windowed size is used
   // either way and only the state flips.
   const Int result = modeTry(App.windowedSize[0], App.windowedSize[1], !full, false);
   if(result == RESET_OK) return;
   const Int restored = modeTry(oldW, oldH, oldFull, false);
   if(restored != RESET_OK) DisplayModeError(result, restored);
}

void Display::setSync(Bool on)
{
   if(on == vSync) return;
   vSync = on;
   const ScopedSyncLock guard(GpuLock);
   // Without a swapchain there is nothing to rebuild, and the stored vSync is all that changes.
   if(VkLogicalDevice && VkSwapchainHandle) swapchainRebuild = true; // taken at the next frame begin
}

void Display::clearAuxTarget()
{
   SeamCalled("Display.clearAuxTarget");
   if(!Renderer.auxTarget.vkImage) return;
   const ScopedSyncLock guard(GpuLock);
   // Four colour targets are written out, with depth last at index 4, so this list and the
   // restoring call must change together with RendererColorTargets.
   ImageRT *const saved[RendererColorTargets + 1] = {Renderer.cur[0], Renderer.cur[1], Renderer.cur[2], Renderer.cur[3], Renderer.curDepth};
   Renderer.auxTarget.discard();
   // clearCol acts on the renderer's first colour target, so the auxiliary target has to be bound
   // before it and the saved set put back after.
   Renderer.setTargets(&Renderer.auxTarget, nullptr, nullptr, nullptr, nullptr);
   clearCol(Vec4(1, 1, 1, 1));
   Renderer.setTargets(saved[0], saved[1], saved[2], saved[3], saved[4]);
}

} // namespace TG
