// The focus pointers: what activate, deactivate, kbSet and kbClear move, and the desktop.
#include "Gui/GUI.h"
#include "Gui/MsgBox.h"
#include "Gui/Tabs.h"
#include "Gui/Window.h"

#include "Graphics/Display/Display.h"
#include "Input/Keyboard.h"
#include "Input/Touch.h"
#include "RmlUi/RmlUiKeyboard.h"

namespace TG::RmlUiBackend {
Bool KeyboardActive = false;               // lives with the GUI, which reads it without the document engine
}

namespace TG {

// After the manager and in this order: at exit the pop-up row goes first, then the message boxes,
// while the manager they leave is still there.
MsgBoxPool MsgBoxes;
Tabs PopupTabs;

namespace {

Bool IsContainer(Byte type)
{
   switch(type) {
      case GO_MENU: case GO_DESKTOP: case GO_LIST: case GO_REGION: case GO_TABS: case GO_WINDOW: case GO_TAB: return true;
      default: return false;
   }
}

GuiObj *NearestOfType(GuiObj *o, Byte type) // ancestor-or-self
{
   for(; o; o = o->parent()) if(o->type == type) return o;
   return nullptr;
}

// The input method is attached while a text-input kind has the keyboard, a text field asked for
// text input or a document's text field has the keyboard.
void UpdateInputMethod()
{
   const Bool wanted = GUI.keyboardTextInput() || Keyboard.textInput || RmlUiBackend::KeyboardActive;
   Keyboard.imeWanted = wanted;
   if(wanted != Keyboard.imeAssociated) Keyboard.imeAssociate(wanted);
}

void SetKb(GuiObj *kb)
{
   GUI.kb                = kb;
   GUI.keyboardFocusType = kb ? kb->type : 0;
   GUI.kbWindow          = NearestOfType(kb, GO_WINDOW);
   GUI.hidePopupTabs();
}

// The deepest object along the keyboard children from the active desktop.
GuiObj *KbFromDesktop()
{
   GuiObj *kb = nullptr;
   for(GuiObjChildren *list = GUI.desktop ? GUI.desktop->children() : nullptr; list && list->kb; ) {
      kb   = list->kb;
      list = kb->children();
      if(kb->type == GO_TABS) {            // a row keeps no keyboard child: it leads to its selected tab
         Tabs &row = *static_cast<Tabs *>(kb);
         if(row.validSelected() && row.tabs[row.selected].canTakeKeyboardFocus()) {
            kb   = &row.tabs[row.selected];
            list = kb->children();
         }
      }
   }
   return kb;
}

void RecomputeKb()
{
   GuiObj *kb = KbFromDesktop();
   if(kb != GUI.kb) SetKb(kb);
   UpdateInputMethod();
}

// Every container above o (o itself first when it is one) takes the first object on the path
// below it that can hold the keyboard as its keyboard child.
void SetKbChain(GuiObj &o)
{
   GuiObj *start = &o;
   for(GuiObj *c = o.parent(); c; c = c->parent()) {
      if(!IsContainer(c->type)) continue;
      GuiObj *pick = nullptr;
      for(GuiObj *w = start; w && w != c; w = w->parent()) if(w->canTakeKeyboardFocus()) { pick = w; break; }
      if(c->type != GO_TABS) if(GuiObjChildren *list = c->children()) list->kb = pick;
      start = c;
   }
}

} // namespace

Bool GuiInSubtree(const GuiObj *sub, const GuiObj &o)
{
   for(const GuiObj *p = sub; p; p = p->parent()) if(p == &o) return true;
   return false;
}

void GuiObj::activate()
{
   // menus that are not this object's ancestors close
   for(GuiObj *m = GUI.menu; m && m->type == GO_MENU; ) {
      if(GuiInSubtree(this, *m)) break;
      GuiObj *up = m->parent();
      m->hide();
      m = up;
   }
   if(type == GO_DESKTOP) GUI.desktop = static_cast<Desktop *>(this);
   if(type == GO_WINDOW) {                 // a window fading out fades back in; one fading in goes on
      Window &w = static_cast<Window &>(*this);
      if(w.fadeState == 2) w.fadeIn(); else if(w.fadeState != 1) show();
   } else show();
   if(type != GO_NONE) {
      if(type == GO_DESKTOP) children()->kb = nullptr;
      SetKbChain(*this);
      RecomputeKb();
   }
   for(GuiObj *o = this; o; o = o->parent())
      if(o->type == GO_WINDOW && o->parent())
         if(GuiObjChildren *list = o->parent()->children()) list->raise(*o);
   for(GuiObj *o = this; o; o = o->parent()) { // hidden somewhere: the open menu stays
      if(!o->visible) return;
      if(o->type == GO_TAB) {              // a tab is shown only while it is its row's selected tab
         const GuiObj *const row = o->parent();
         if(row && row->type == GO_TABS) {
            const Tabs &r = *static_cast<const Tabs *>(row);
            if(!r.validSelected() || &r.tabs[r.selected] != o) return;
         }
      }
   }
   GUI.menu = NearestOfType(this, GO_MENU);
}

GuiObj &GuiObj::kbSet()
{
   SetKbChain(*this);
   RecomputeKb();
   return *this;
}

void GuiObj::kbClear()
{
   if(GuiClosed) return;
   for(GuiObj *c = parent(); c; c = c->parent())
      if(IsContainer(c->type)) {
         if(GuiObjChildren *list = c->children()) if(GuiInSubtree(list->kb, *this)) list->kb = nullptr;
         break;
      }
   if(GuiInSubtree(GUI.kb, *this)) {
      GuiObj *a = parent();
      while(a && !a->canTakeKeyboardFocus()) a = a->parent();
      SetKb(a);
      UpdateInputMethod();
   }
}

void GuiObj::deactivate()
{
   if(GuiClosed) return;
   kbClear();
   for(GuiObj *m = GUI.menu; m && m->type == GO_MENU; ) {
      GuiObj *up = m->parent();
      if(GuiInSubtree(m, *this)) m->hide();
      m = up;
   }
   if(GuiInSubtree(GUI.menu, *this)) GUI.menu = NearestOfType(parent(), GO_MENU);
   if(GuiInSubtree(GUI.msWindow, *this)) GUI.msWindow = NearestOfType(parent(), GO_WINDOW);
   // The mouse pointers move off this subtree only; objects elsewhere keep them.
   if(GuiInSubtree(GUI.ms, *this)) GUI.ms = nullptr;
   if(GuiInSubtree(GUI.msPressed, *this)) GUI.msPressed = parent();
   for(GuiObj **p : {&GUI.auxPointer1, &GUI.auxPointer2, &GUI.auxPointer3, &GUI.auxPointer4})
      if(GuiInSubtree(*p, *this)) *p = nullptr;
   for(Int i = 0; i < TouchList.elms(); i++)
      if(GuiInSubtree(static_cast<GuiObj *>(TouchList[i].touched), *this)) TouchList[i].touched = nullptr;
}

// ---------------------------------------------------------------------------------------------
// desktop

Desktop::Desktop()
{
   type    = GO_DESKTOP;
   visible = true;
   rect    = Rect{{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
}

Desktop::~Desktop()
{
   if(!GuiClosed && GUI.desktop == this) GUI.desktop = nullptr;
   childList.clear();
}

void Desktop::del()
{
   if(GUI.desktop == this) GUI.desktop = nullptr;
   childList.clear();
   GuiObj::del();
}

// ---------------------------------------------------------------------------------------------
// manager

GuiObj *GUIClass::test(const Vec2 &pos)
{
   if(!desktop || !desktop->visible) return nullptr;
   GuiPC gpc;
   gpc.visible = desktop->visible;
   gpc.enabled = !desktop->disabled;
   gpc.clip    = desktop->rect;
   GuiObj *window = nullptr;
   if(kb && kb->type == 17 && Keyboard.screenKeyboardShown)
      if(GuiObj *hit = testAboveScreenKeyboard(gpc, pos)) return hit;
   if(GuiObj *hit = desktop->childList.test(gpc, pos, window)) return hit;
   constexpr Flt margin = 1.0f / 32768;    // keeps the screen's own edges on the desktop
   const Rect &r = desktop->rect;
   if(pos.x >= r.min.x - margin && pos.x <= r.max.x + margin && pos.y >= r.min.y - margin && pos.y <= r.max.y + margin) return desktop;
   return nullptr;
}

// A text field the on-screen keyboard would cover is drawn lifted above it, so it is hit where it
// is seen. Its whole row across the screen counts as the field, so that a touch beside the lifted
// field does not land on what lies under it.
GuiObj *GUIClass::testAboveScreenKeyboard(const GuiPC &gpc, const Vec2 &pos)
{
   const Vec2 at = kb->screenPos(), size{kb->rect.max.x - kb->rect.min.x, kb->rect.max.y - kb->rect.min.y};
   const Rect obj{{at.x, at.y - size.y}, {at.x + size.x, at.y}};
   const Recti &px = Keyboard.screenKeyboardRect;
   const Vec2 kbMin = D.pixelToScreen(Vec2{Flt(px.min.x), Flt(px.max.y)}), kbMax = D.pixelToScreen(Vec2{Flt(px.max.x), Flt(px.min.y)});
   const Flt screenMinY = D.screenRect[1], screenMaxY = D.screenRect[3];
   const Bool overlaps = obj.min.x < kbMax.x && obj.max.x > kbMin.x && obj.min.y < kbMax.y && obj.max.y > kbMin.y;
   if(!overlaps && obj.min.y >= screenMinY) return nullptr;
   Vec2 delta{(kbMin.x + kbMax.x) / 2 - size.x / 2 - obj.min.x, kbMax.y - obj.min.y};
   if(obj.max.y + delta.y > screenMaxY) delta = Vec2{-size.x / 2 - obj.min.x, screenMinY - obj.min.y};
   GuiPC moved = gpc;                      // the parent's client origin on the screen, moved with the object
   moved.offset = Vec2{at.x - kb->rect.min.x + delta.x, at.y - kb->rect.max.y + delta.y};
   GuiObj *window = nullptr;
   if(GuiObj *hit = kb->test(moved, pos, window)) return hit;
   const Flt y0 = obj.min.y + delta.y, y1 = obj.max.y + delta.y;
   if(pos.y >= y0 && pos.y <= y1 && pos.x >= D.screenRect[0] && pos.x <= D.screenRect[2]) return kb;
   return nullptr;
}

void GUIClass::hidePopupTabs()
{
   if(PopupTabs.visible) PopupTabs.hide();
   if(desktop && PopupTabs.parent() == desktop) desktop->removeChild(PopupTabs);
}

void GUIClass::queueCall(void (*func)(Ptr), Ptr user) { calls.add(GuiCall{func, user}); }

void GUIClass::runCalls()
{
   // A call may queue more: those run in this pass too, after the ones before them.
   for(Int i = 0; i < calls.elms(); i++) { GuiCall c = calls[i]; c.func(c.user); }
   calls.clear();
}

} // namespace TG
