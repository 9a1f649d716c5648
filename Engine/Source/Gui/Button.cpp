#include "Gui/Button.h"

#include "Gui/GUI.h"
#include "Input/InputEvent.h"
#include "Input/Keyboard.h"
#include "Input/Mouse.h"
#include "Input/Touch.h"

namespace TG {

namespace {

constexpr Byte KeyEnter = 13;

// The sub-types that click: plain and image buttons and the window's bar buttons. Tabs, slide-bar
// and list parts stay silent.
Bool SubTypeClicks(Byte subType) { return subType == 0 || subType == 1 || (subType >= 19 && subType <= 21); }

} // namespace

Button::~Button() { clearButton(); }

void Button::clearButton()
{
   text.del();
   textRich.del();
   image.clear();
   skin.clear();
   mode = BUTTON_DEFAULT; sound = true; imageColor = Color{255, 255, 255, 255};
   textAlign = 0; textSize = 1;
   pushPending = false; on = false; vertical = false; focusable = true; snapToPixel = true; funcImmediate = false;
   subType = 0; lit = 0; funcUser = nullptr; func = nullptr;
}

void Button::del()
{
   GuiObj::del();
   clearButton();
}

// The parent's re-layouts (a tab row's sub-types, a window's bar buttons) come with those kinds.
void Button::hide() { GuiObj::hide(); }
void Button::show() { GuiObj::show(); }

void Button::setEnabled(Bool enabled) { setDisabled(!enabled); }

void Button::setDisabled(Bool d)
{
   if(d == disabled) return;
   if(d) {
      if(mode != BUTTON_TOGGLE) on = false;
      kbClear();
   }
   disabled = d;
}

void Button::fire()
{
   if(sound && mode != BUTTON_CONTINUOUS && SubTypeClicks(subType)) GUI.playClickSound();
   if(!func) return;
   if(funcImmediate) func(funcUser);
   else GUI.queueCall(func, funcUser);
}

Button &Button::set(Bool o, Int setMode)
{
   if(mode != BUTTON_TOGGLE || on == o) return *this;
   on = o;
   if(setMode != 1) fire();
   return *this;
}

void Button::update(const GuiPC &gpc)
{
   const Bool pending = pushPending;
   pushPending = false;
   if(disabled || !gpc.enabled) return;
   Bool held = false, pushed = false, released = false, over = false;
   if(GUI.ms == this) {
      const Byte b = Ms.button[0];
      over = true;
      pushed = b & BS_PUSHED;
      held = (b & BS_ON) && (mode != BUTTON_DEFAULT || GUI.msPressed == this);
      released = (b & BS_RELEASED) && GUI.msPressed == this;
   }
   if(GUI.kb == this) {
      if(Keyboard.k.key == KeyEnter && (Keyboard.k.flags & KM_FIRST)) {
         Keyboard.state[KeyEnter] &= BS_ON | BS_RESERVED; // taken: nothing after this button sees the press
         Keyboard.k = KeyEntry{};
         held = pushed = released = true;
      }
      if(mode == BUTTON_CONTINUOUS && Keyboard.b(KeyEnter)) held = true;
   }
   for(Int i = TouchList.elms() - 1; i >= 0; i--) {
      const Touch &t = TouchList[i];
      if(t.touched != this) continue;
      const Bool isOn = t.state & BS_ON;
      if(!isOn) over = true;               // a pen hovering over it
      const auto hit = [&] { return GUI.test(t.pos) == this; };
      if(isOn && (mode != BUTTON_DEFAULT || hit())) held = true;
      if(t.scrolling) {
         if((t.state & BS_RELEASED) && hit()) pushed = released = true;
      } else {
         if(t.state & BS_PUSHED) pushed = true;
         if((t.state & BS_RELEASED) && hit()) released = true;
      }
   }
   Bool fires = false;
   switch(mode) {
      case BUTTON_DEFAULT   : fires = released || pending; on = held; break;
      case BUTTON_CONTINUOUS: fires = held || pushed || pending; on = fires; break;
      case BUTTON_TOGGLE    : fires = pushed || pending; if(fires) on = !on; break;
      case BUTTON_IMMEDIATE : fires = pushed || pending; on = pushed || held || pending; break;
      default               : break;
   }
   if(fires) fire();
   if(over) lit = 1;
   else {
      lit -= GUI.highlightStep;
      if(!(lit >= 0)) lit = 0;
   }
}

} // namespace TG
