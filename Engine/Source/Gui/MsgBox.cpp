#include "Gui/MsgBox.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Gui/GUI.h"
#include "Gui/GuiNearest.h"
#include "Input/InputEvent.h"
#include "Input/Mouse.h"
#include "Input/Touch.h"
#include "Misc/Color.h"
#include "Misc/Sync.h"

namespace TG {

void MsgBoxPool::removeDeferred(Ptr box)
{
   const ScopedSyncLock guard(GUI.lock);
   // A box can be gone already (the pool emptied) and its slot hold a new one: only a live box
   // at that address is removed, and each box queues itself once.
   const Int i = MsgBoxes.validIndex(box);
   if(i >= 0) MsgBoxes.removeValid(i, true);
}

void MsgBox::hide()
{
   // Once per box: a second hide before the queue runs adds nothing. The flag alone is not
   // trusted, as a queue emptied without running (the display's shut-down) took the call along.
   if(_removalQueued)
      for(Int i = 0; i < GUI.calls.elms(); i++)
         if(GUI.calls[i].func == MsgBoxPool::removeDeferred && GUI.calls[i].user == this) return;
   _removalQueued = true;
   GUI.queueCall(MsgBoxPool::removeDeferred, this);
}

GuiObj *MsgBox::test(const GuiPC &gpc, const Vec2 &pos, GuiObj *&window)
{
   if(!modal) return Window::test(gpc, pos, window);
   if(!visible) return nullptr;
   if(GuiObj *const hit = Window::test(gpc, pos, window)) return hit;
   return &background;                     // nothing behind a modal box is ever hit
}

void MsgBox::nearest(const GuiPC &gpc, GuiObjNearest &s)
{
   if(modal) {
      if(!visible) return;
      s.candidates.clear();                // nothing behind the box can be reached
   }
   Window::nearest(gpc, s);
}

void MsgBox::update(const GuiPC &gpc)
{
   Window::update(gpc);
   if(!modal || !gpc.visible || !visible) return;
   Bool beside = Ms.present && (Ms.button[0] & BS_PUSHED) && GUI.ms == &background;
   for(Int i = 0; i < TouchList.elms() && !beside; i++)
      beside = (TouchList[i].state & BS_PUSHED) && TouchList[i].touched == &background;
   if(beside) buttons[2].pushPending = true; // the close button fires at its next update
}

Flt MsgBox::darkeningAlpha(Flt drawAlpha)
{
   return 1 - SRGBToLinear(0.5f - 0.375f * drawAlpha) / SRGBToLinear(0.5f);
}

void MsgBox::draw(const GuiPC &gpc)
{
   if(modal && visible) {
      D.clip(nullptr);
      const Rect screen{{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
      const AlphaMode previous = SetAlphaMode(ALPHA_BLEND);
      screen.draw(Vec4{0, 0, 0, darkeningAlpha(drawAlpha)});
      SetAlphaMode(previous);
   }
   Window::draw(gpc);
}

} // namespace TG
