#include "Application/Loop.h"

#include "Application/Application.h"
#include "Application/Seams.h"
#include "Graphics/Display/Display.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/RenderGraph/VkRGProfile.h"
#include "Input/InputDevices.h"
#include "Input/Keyboard.h"
#include "Input/Mouse.h"
#include "Misc/Number.h"
#include "Misc/Process.h"
#include "Misc/Str.h"
#include "Misc/Time.h"
#include "Physics/Physics.h"
#include "Platform/Platform.h"
#include "Platform/Pointer.h"
#include "Platform/Window.h"
#include "Sound/Sound.h"

#include <algorithm>

namespace TG {

namespace {

// The caches whose delayed removals each frame runs, in this order.
constexpr CChar8 *FrameCaches[] = {
   "Environment", "Object", "Mesh", "PhysBody", "Water Material", "Material", "Gui Skin",
   "Panel", "Panel Image", "Text Style", "Font", "ImageAtlas", "Image",
};

constexpr Int AutoQuitDefaultFrame = 200;
constexpr Int AutoQuitExtraFrames  = 30;     // frames after the screenshot request before the end
constexpr Int GpuProfileFrames     = 120;    // frames summed into one report line

Int EnvInt(CChar8 *name, Int absent)
{
   CChar8 *const value = Platform::GetEnv(name);
   return value ? TextToInt(value) : absent;
}

Dbl NowMs() { return Time.curTime() * 1000; }

// TG_AUTO_QUIT: a screenshot at frame N to the variable's path, the end 30 frames later.
struct AutoQuit {
   Bool on;
   Int  shotFrame;
   Str  path;
   Long frames = 0;                          // 64 bits: the end comes 30 frames after a shot frame that may be the largest Int

   AutoQuit() : on(Platform::GetEnv("TG_AUTO_QUIT") != nullptr),
                shotFrame(std::max(1, EnvInt("TG_AUTO_QUIT_FRAME", AutoQuitDefaultFrame)))
   {
      if(on) path = Platform::GetEnv("TG_AUTO_QUIT");
   }

   void frame()
   {
      if(!on || !D.created()) return;
      frames++;
      if(frames == shotFrame) RequestScreenshot(path);
      if(frames >= Long(shotFrame) + AutoQuitExtraFrames) App.exitRequest = true;
   }
};

// TG_GPU_PROFILE: averages of the frame phases' GPU times, one line per 120 frames with results.
struct GpuProfileReport {
   Bool on = EnvInt("TG_GPU_PROFILE", 0) != 0;
   Bool started = false;
   Dbl  start = 0;
   Int  count = 0;
   Dbl  phase[6] = {};
   Dbl  total = 0;

   void frame()
   {
      if(!on || !D.created()) return;
      if(!started)
      {
         GpuProfile.enable();
         start = Time.curTime();
         started = true;
      }
      if(!GpuProfile.valid()) return;
      for(Byte i = 0; i < 6; i++) phase[i] += GpuProfile.passTime(i);
      total += GpuProfile.totalTime();
      if(++count < GpuProfileFrames) return;
      report();
      count = 0;
      std::fill(std::begin(phase), std::end(phase), 0);
      total = 0;
      start = Time.curTime();
   }

   void report()const
   {
      const Dbl cpu = (Time.curTime() - start) / count * 1000;
      static constexpr CChar8 *Names[6] = {" ms (prepare ", ", opaque ", ", light ", ", sky ", ", blend ", ", post "};
      Str line = Str("[GpuProfile] avg over ") + count + " frames: cpu " + DoubleToStr(cpu, 3) + " ms | gpu total " + DoubleToStr(total / count, 3);
      for(Int i = 0; i < 6; i++) line = line + Names[i] + DoubleToStr(phase[i] / count, 3);
      line += ")";
      LogLineSeam(line);
   }
};

// TG_VK_RG_PROFILE_AUTO_EXIT: the end once the render-graph profile is complete and written.
void RenderGraphProfileExit()
{
   static const Bool on = EnvInt("TG_VK_RG_PROFILE_AUTO_EXIT", 0) != 0;
   if(!on || !VkRGProfile.profilerOn) return;
   const ScopedSyncLock guard(GpuProfile.lock);
   if(VkRGProfile.setUp && VkRGProfile.reportComplete) App.exitRequest = true;
}

// The application's state becomes the active one; false when its init refused.
Bool SwitchState()
{
   if(StateActive == &StateMain) return true;
   if(StateActive && StateActive->shut) StateActive->shut();
   StateActive = &StateMain;
   Time.stateTime = 0;
   Time.skip = std::max<Byte>(Time.skip, 1);
   if(StateMain.init && !StateMain.init()) return false;
   D.clearAuxTarget();
   return true;
}

// The state's update, then the frame's drawing; false from either ends the loop.
Bool RunState()
{
   if(!StateActive || !StateActive->update) return false;
   Physics.update();
   const Dbl start = Time.curTime();
   const Bool goOn = StateActive->update();
   SoundWake.signal();
   Time.updateDuration = Flt(Time.curTime() - start);
   const Bool drawn = goOn && DrawFrame();
   App.restWaitMs = 0;                     // a drawn frame does not rest; the next update asks again
   return drawn;
}

void Dispatch()
{
   Platform::WindowEventsPump();
   for(Platform::WindowEvent event; Platform::WindowEventNext(event);) WindowProc(event);
   for(Platform::PointerEvent event; Platform::PointerEventNext(event);) PointerProc(event);
}

} // namespace

void Application::loop()
{
   for(;;)
   {
      pumpMessages();
      if(exitRequest) return;
      InUpdate = true;
      update();
      InUpdate = false;
   }
}

void Application::pumpMessages()
{
   if(activeWait && active) Platform::WindowEventWait(activeWait < 0 ? -1 : activeWait);
   Dbl deadline = -1;
   for(;;)
   {
      Dispatch();
      if(PendingActivation >= 0)
      {
         const Bool on = PendingActivation == 1;
         // A press on the frame that activates the window starts a move or size: it waits for the release.
         if(!(on && NonClientClick && MouseButtonsHeld())) setActive(on);
         NonClientClick = false;
         PendingActivation = -1;
      }
      if(active || exitRequest) break;
      if(!(flags & APP_WORK_IN_BACKGROUND) || backgroundWait < 0) { Platform::WindowEventWait(-1); continue; }
      if(!backgroundWait) break;
      const Dbl now = NowMs();
      if(deadline < 0) deadline = now + backgroundWait;
      const Dbl remaining = deadline - now;
      if(remaining <= 0 || !Platform::WindowEventWait(Int(std::min(remaining + 0.999, Dbl(INT_MAX_))))) break;
   }
   if(pendingResize[0] > 0 && pendingResize[1] > 0)
   {
      const Bool full = D.full && D.width == pendingResize[0] && D.height == pendingResize[1];
      D.mode(pendingResize[0], pendingResize[1], full);
      pendingResize[0] = pendingResize[1] = -1;
   }
}

void Application::update()
{
   static AutoQuit         autoQuit;
   static GpuProfileReport gpuProfile;
   StartupProfileReadSettings();
   const Dbl frameStart = StartupProfileCapturing() ? Time.curTime() : 0;
   Time.update();
   ProcessDueCallbacks();
   if(!(flags & APP_NO_CACHE_UPDATE)) for(CChar8 *cache : FrameCaches) CacheUpdateSeam(cache);
   Keyboard.update();
   MouseUpdate();
   if(active) JoypadsUpdate();
   TouchUpdate();
   VirtualRealityUpdate();
   D.frameStatistics();
   D.fade(Time.delta);
   if(callLater.pending()) callLater.run();
   if(!SwitchState() || !RunState()) exitRequest = true;
   else OpenDeferredSoundDevice();         // after the first frame, once
   InputDevices.clear();
   autoQuit.frame();
   gpuProfile.frame();
   RenderGraphProfileExit();
   if(StartupProfileCapturing()) StartupProfileSample(Time.frame, std::max(0.0, (Time.curTime() - frameStart) * 1000));
}

} // namespace TG
