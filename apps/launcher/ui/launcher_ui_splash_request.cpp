// A new splash picture: onto the layer behind, which comes to the front and fades in.
#include "ui/launcher_ui.h"
#include "ui/launcher_ui_internal.h"
#include "ui/launcher_ui_splash.h"

#include "shell/launcher_log.h"

#include <RmlUi/Core/Element.h>

void setSplashImage(const std::string &path)
{
   SplashState &s = SplashState::instance();
   const char *const *const layers = SplashState::Layers;
   if(s.stage != SplashState::Idle)
   {
      // The last request wins: one for the picture already fading in leaves nothing waiting.
      s.pendingSet = path != s.current;
      s.pending = s.pendingSet ? path : std::string();
      return;
   }
   if(path == s.current) return;
   if(path.empty())
   {
      Rml::Element *const art = findElement(layers[0]);
      if(!art) return;
      art->RemoveProperty("decorator");
      s.current.clear();
      if(s.front == 0) return;   // the shipped art shows at once on the layer already in front
   }
   Rml::Element *const oldFront = findElement(layers[s.front]);
   Rml::Element *const newFront = findElement(layers[1 - s.front]);
   if(!oldFront || !newFront) return;
   if(!path.empty()) setImageDecorator(layers[1 - s.front], path);
   newFront->SetClass("front", true);
   oldFront->SetClass("front", false);
   newFront->SetClass("art-in", true);
   s.front = 1 - s.front;
   s.current = path;
   s.stage = SplashState::FadingIn;
   s.stageStart = SplashState::now();
   if(uiTraceEnabled())
      launcherLog(std::string("[launcher-ui] splash crossfade -> #") + layers[s.front] + " " + (path.empty() ? "(shipped art)" : path));
}
