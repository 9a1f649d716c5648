/*
 * Keeps a scroll bar's offset within its content and places the slider and two end buttons on the
 * track. setOffset stores the offset, reports a change and then calls layout, which derives the
 * three rects from rect, offset, view, length and the skin. Code that changes one of these
 * directly needs a layout call for the rects to follow.
 */
#include "Gui/SlideBar.h"

#include "Application/Application.h"
#include "Gui/GUI.h"
#include "Gui/GuiSkin.h"

#include <algorithm>

namespace TG {

SlideBar &SlideBar::setOffset(Flt o, Int mode)
{
   if(active) {
      const Flt top = std::max(length - view, 0.0f);
      o = std::clamp(o, 0.0f, top);
      // Uses the old offset, so it comes before the store below. With length 10 and view 4, mode 1
      // going from 2 to 4 moves a target of 5 to 7, clamped to 6.
      if(smoothPending) {
         if(mode == 0) smoothPending = false;
         else if(mode == 1) smoothTarget = std::clamp(smoothTarget + (o - offset), 0.0f, top);
      }
   } else {
      o = 0;
      smoothPending = false;
   }
   if(o != offset) {
      offset = o;
      if(onChange) {
         if(immediateCall) onChange(user);
         else GUI.queueCall(onChange, user);
      }
   }
   layout();
   return *this;
}

void SlideBar::layout()
{
   if(App.skipGuiLayout) return;
   const GuiSkin *const s = skin ? skin.get() : GUI.skin.get();
   const auto shows = [](const ImageButtonSkin &p) { return p.button.normal.is() || p.image.is(); };
   // endA serves a horizontal bar's start and a vertical bar's end
   const Bool startShown = s && shows(vertical ? s->slideBar.endB : s->slideBar.endA);
   const Bool endShown   = s && shows(vertical ? s->slideBar.endA : s->slideBar.endB);
   buttonStart.visible = startShown;
   buttonEnd.visible   = endShown;
   const Rect &r = rect;
   const Int n = Int(startShown) + Int(endShown);
   const Flt track = vertical ? r.max.y - r.min.y : r.max.x - r.min.x;
   // On a short track the buttons share it: two on 0.06 get 0.03 each, leaving d at 0.
   const Flt e = n ? std::min(track / n, buttonSize) : 0;
   const Flt d = track - n * e;
   const Flt p = length > 0 ? std::clamp(view / length, 0.0f, 1.0f) * d : 0;
   // With d 0.9, view 2 and length 10 the slider is 0.18 long; at offset 4, f is 0.5 and it starts
   // 0.36 into the free track.
   const Flt sl = std::max(std::min(0.9f * buttonSize, d), p);
   const Flt range = length - view;
   const Flt f = range > 0 ? offset / range : 0;
   if(vertical) {
      const Flt top = r.max.y - (d - sl) * f - (startShown ? e : 0);
      slider.rect = Rect{{r.min.x, top - sl}, {r.max.x, top}};
      buttonStart.rect = startShown ? Rect{{r.min.x, r.max.y - e}, {r.min.x + buttonSize, r.max.y}} : Rect{{r.min.x, r.max.y}, {r.min.x, r.max.y}};
      buttonEnd.rect   = endShown   ? Rect{{r.max.x - buttonSize, r.min.y}, {r.max.x, r.min.y + e}} : Rect{{r.max.x, r.min.y}, {r.max.x, r.min.y}};
   } else {
      const Flt left = r.min.x + (d - sl) * f + (startShown ? e : 0);
      slider.rect = Rect{{left, r.min.y}, {left + sl, r.max.y}};
      buttonStart.rect = startShown ? Rect{{r.min.x, r.max.y - buttonSize}, {r.min.x + e, r.max.y}} : Rect{{r.min.x, r.max.y}, {r.min.x, r.max.y}};
      buttonEnd.rect   = endShown   ? Rect{{r.max.x - e, r.min.y}, {r.max.x, r.min.y + buttonSize}} : Rect{{r.max.x, r.min.y}, {r.max.x, r.min.y}};
   }
   slider.vertical = buttonStart.vertical = buttonEnd.vertical = vertical;
}

} // namespace TG
