#include "Application/Application.h"

#include "Application/Error.h"
#include "Application/Loop.h"
#include "Application/Seams.h"
#include "Graphics/Display.h"
#include "Misc/Text.h"
#include "Platform/Window.h"

namespace TG {
namespace {

// Half the work area, or the display's requested size when it has one.
Int ClientSize(Int requested, Int workSize) { return requested > 0 ? requested : (workSize + 1) / 2; }

// x: -1 left, 0 centred, 1 right; the same rule serves y with its sign turned (1 top).
Int Place(Int side, Int low, Int high, Int size)
{
   if(side < 0) return low + 1;
   if(side > 0) return high - size - 1;
   return low + (high - low - size) / 2;
}

} // namespace

void Application::windowCreate()
{
   TraceStartStep("Application.windowCreate");
   const Int width  = ClientSize(D.width,  workArea.right - workArea.left);
   const Int height = ClientSize(D.height, workArea.bottom - workArea.top);
   windowedSize[0] = width;
   windowedSize[1] = height;
   windowPos[0] = Place(x, workArea.left, workArea.right, width);
   windowPos[1] = y > 0 ? workArea.top : Place(y < 0 ? 1 : 0, workArea.top, workArea.bottom, height);
   const Str8 utf8 = ToUTF8(_title);
   window.handle = Platform::WindowCreate(utf8.data(), windowPos[0], windowPos[1], width, height,
                                          flags & APP_NO_FRAME, flags & APP_RESIZABLE, flags & APP_HIDDEN);
   if(!window.handle) FatalExit(EnglishOrPolish(u"Can't create window", u"Nie można utworzyć okienka"));
   window.id = Platform::WindowSystemId(window.handle);
}

void WindowProc(Int event)
{
   switch(event)
   {
      case Platform::WINDOW_EVENT_CLOSE:
         if(App.flags & APP_NO_CLOSE) return;
         if(App.closeHook) App.closeHook();
         else              App.exitRequest = true;
         return;
      case Platform::WINDOW_EVENT_ACTIVATE  : PendingActivation = 1; return;
      case Platform::WINDOW_EVENT_DEACTIVATE: PendingActivation = 0; return;
      default: return;
   }
}

} // namespace TG
