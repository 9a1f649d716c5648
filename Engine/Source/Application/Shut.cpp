#include "Application/Application.h"

#include "Application/Loop.h"
#include "Application/Main.h"
#include "Application/Seams.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Image/StreamLoad.h"
#include "Misc/Time.h"
#include "Physics/Physics.h"
#include "Net/PublicAddress.h"
#include "Net/Tls.h"
#include "Platform/Window.h"
#include "Sound/Sound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace TG {
namespace {

constexpr Dbl FadeSeconds = 0.199;

void ShutState()
{
   TraceStartStep("ShutState");
   if(StateActive && StateActive->shut) StateActive->shut();
   StateActive = nullptr;
}

// Physics goes down between the object cache and the caches it uses.
void EmptyCaches()
{
   ShutStreamLoad();
   CacheDelSeam("Object");
   Physics.del();
   CacheDelSeam("Skeleton");
   CacheDelSeam("Animation");
   CacheDelSeam("Enum");
}

} // namespace

void Application::del()
{
   StartupProfileWritePending();
   VkPreShutdown();
   ShutState();
   TraceStartStep("Shut");
   Shut();
   initialised = false;
   setActive(false);
   EmptyCaches();
   D.del();
   if(flags & APP_FADE_OUT) exitFade();
   ShutSound();
   PublicAddress.del();
   ShutTls();
   Platform::WindowDestroy(window.handle);
   window = {};
   Platform::VideoStop();
   PakSetEmptySeam();
   ShutJoypads();
   MouseCursorRelease();
   VirtualRealityShut();
   if(deleteSelfAtExit) deleteSelf();
   args.del();
   exe.del();
   _title.del();
   backgroundText.del();
   closed = true;
   if(flags & APP_MEM_LEAKS) RequestLeakCheck();
}

// Over 0.199 s the window's opacity and the sounds' volume go down together; a full-screen
// window is hidden at once instead.
void Application::exitFade()
{
   const Bool soundFade = SoundCount() > 0;
   const Bool windowFade = !D.full && window.handle;
   if(D.full) hide();
   if(!soundFade && !windowFade) return;
   const Dbl startAlpha  = std::round(Platform::WindowOpacity(window.handle) * 255);
   const Flt startVolume = SoundMasterVolume;
   // On the real clock: with a fixed time step the current time stands still during shut-down.
   const Dbl start = Time.realTime();
   for(;;)
   {
      const Dbl remaining = FadeSeconds - (Time.realTime() - start);
      const Dbl g = std::max(0.0, 5 * remaining);
      if(soundFade)
      {
         const Flt volume = Flt(std::clamp(startVolume * g, 0.0, 1.0));
         if(volume != SoundMasterVolume)
         {
            SoundMasterVolume = volume;
            SoundVolumeChanged();
         }
      }
      SoundWake.signal();
      if(windowFade) Platform::WindowSetOpacity(window.handle, Flt(std::clamp(std::round(g * startAlpha), 0.0, 255.0) / 255));
      if(remaining <= 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
}

} // namespace TG
