// The splash crossfade's per-frame step: the old layer fades out once the new one is in, and a
// picture that waited starts the next crossfade.
#include "ui/launcher_ui.h"
#include "ui/launcher_ui_internal.h"
#include "ui/launcher_ui_splash.h"

#include "Misc/Time.h"

#include <RmlUi/Core/Element.h>

SplashState &SplashState::instance()
{
   static SplashState state;
   return state;
}

double SplashState::now() { return TG::Time.curTime(); }

void forgetSplash() { SplashState::instance() = SplashState{}; }

bool splashMoving() { return SplashState::instance().stage != SplashState::Idle; }

void stepSplash()
{
   SplashState &s = SplashState::instance();
   if(s.stage == SplashState::FadingIn && SplashState::now() - s.stageStart >= SplashState::StageSeconds)
   {
      if(Rml::Element *const behind = findElement(SplashState::Layers[1 - s.front])) behind->SetClass("art-in", false);
      s.stage = SplashState::FadingOut;
      s.stageStart = SplashState::now();
   }
   else if(s.stage == SplashState::FadingOut && SplashState::now() - s.stageStart >= SplashState::StageSeconds)
   {
      s.stage = SplashState::Idle;
      if(!s.pendingSet) return;
      const std::string next = s.pending;
      s.pending.clear();
      s.pendingSet = false;
      setSplashImage(next);
   }
}
