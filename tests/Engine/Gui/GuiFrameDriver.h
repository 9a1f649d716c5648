#pragma once
// The per-frame GUI driver the GUI tests run their objects with: scripted pointer input sets the
// mouse's position, its movement since the last frame and its first button, and the manager's ms,
// msPressed, msWindow and highlightStep; the active desktop's children are updated and drawn in
// list order with the desktop's context, and the deferred calls run after the update pass. What
// it changes is put back when it goes.
#include "Graphics/Display/Display.h"
#include "Gui/GUI.h"
#include "Input/Mouse.h"

#include <initializer_list>

namespace TG::Fixture {

struct GuiInputStep {
   Vec2 pointer{0, 0};                     // screen coordinates at the step
   Bool button        = false;             // the first mouse button held during the step
   Flt  highlightStep = 0.1f;              // how much window highlights fade this pass
   Byte buttonFlags   = 0;                 // more BUTTON_STATE bits of the first button (BS_DOUBLE)
};

class GuiFrameDriver {
public:
   GuiFrameDriver() : _button(Ms.button[0]), _pos(Ms.pos), _posDelta(Ms.posDelta), _ms(GUI.ms), _pressed(GUI.msPressed), _window(GUI.msWindow),
                      _step(GUI.highlightStep) {}
  ~GuiFrameDriver()
   {
      Ms.button[0] = _button; Ms.pos = _pos; Ms.posDelta = _posDelta;
      GUI.ms = _ms; GUI.msPressed = _pressed; GUI.msWindow = _window; GUI.highlightStep = _step;
   }
   GuiFrameDriver(const GuiFrameDriver &) = delete;
   GuiFrameDriver &operator=(const GuiFrameDriver &) = delete;

   // The context the desktop hands its children, as GUI.test builds it.
   static GuiPC desktopContext()
   {
      GuiPC gpc;
      const Desktop *const d = GUI.desktop;
      gpc.visible = d && d->visible;
      gpc.enabled = d && !d->disabled;
      gpc.clip    = d ? d->rect : Rect{};
      return gpc;
   }

   // One frame: the input, the update pass, the deferred calls, then (with draw, inside the
   // caller's 2D drawing) the children, the tool tip of the object under the pointer and the
   // keyboard focus's input method.
   void frame(const GuiInputStep &in, Bool draw = false)
   {
      const Bool was = Ms.button[0] & BS_ON;
      Ms.posDelta = frames ? Vec2{in.pointer.x - Ms.pos.x, in.pointer.y - Ms.pos.y} : Vec2{0, 0}; // the first frame comes from nowhere
      Ms.pos = in.pointer;
      Ms.button[0] = Byte((in.button ? BS_ON : 0) | (in.button && !was ? BS_PUSHED : 0) | (!in.button && was ? BS_RELEASED : 0) | in.buttonFlags);
      GUI.ms = GUI.test(in.pointer);
      GUI.msWindow = nullptr;
      for(GuiObj *o = GUI.ms; o; o = o->parent()) if(o->type == GO_WINDOW) { GUI.msWindow = o; break; }
      if(Ms.button[0] & BS_PUSHED) GUI.msPressed = GUI.ms;
      GUI.highlightStep = in.highlightStep;
      if(Desktop *const d = GUI.desktop) {
         const GuiPC gpc = desktopContext();
         update(d->childList, gpc);
         GUI.runCalls();
         if(draw) {
            for(Int i = 0; i < d->childList.elms(); i++) d->childList[i]->draw(gpc);
            if(GuiObj *const o = GUI.ms; o && o != d && (o->desc.is() || o->descRich.elms()))
               GUI.drawDescription(in.pointer, o->desc.data(), o->descRich.data(), o->descRich.elms(), true);
            if(GUI.kb) GUI.drawInputMethod(*GUI.kb);
            D.clip(nullptr);               // the objects clip to their contexts; the frame ends without
         }
      } else GUI.runCalls();
      if(!in.button) GUI.msPressed = nullptr; // the release frame still saw who the press began on
      frames++;
   }
   void run(std::initializer_list<GuiInputStep> steps) { for(const GuiInputStep &s : steps) frame(s); }

   Int frames = 0;

private:
   // Each child once a pass; a change of the list (a child added, removed or raised by another's
   // update) starts the walk again over those not updated yet.
   static void update(GuiObjChildren &list, const GuiPC &gpc)
   {
      for(Int i = 0; i < list.elms(); i++) list[i]->updated = false;
      for(Int pass = 0; pass < 65536; pass++) { // every restart updates one more: ends unless updates keep adding
         list.changed = false;
         Bool restarted = false;
         for(Int i = 0; i < list.elms(); i++) {
            GuiObj &o = *list[i];
            if(o.updated) continue;
            o.updated = true;
            o.update(gpc);
            if(list.changed) { restarted = true; break; }
         }
         if(!restarted) break;
      }
      for(Int i = 0; i < list.elms(); i++) list[i]->updated = false;
   }

   Byte     _button;
   Vec2     _pos, _posDelta;
   GuiObj  *_ms, *_pressed, *_window;
   Flt      _step;
};

} // namespace TG::Fixture
