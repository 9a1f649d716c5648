// The engine's input of a frame fed into a context: one touch as the left button, the mouse, the
// keys through the key table, and the typed text.
#include "RmlUi/RmlUiBackend.h"

#include "Graphics/Display/Display.h"
#include "Input/Keyboard.h"
#include "Input/Mouse.h"
#include "Input/Touch.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Element.h>

#include <cmath>

namespace TG::RmlUiBackend {

using namespace Rml::Input;

namespace {

Bool  TouchTracked = false;
UInt  TrackedTouch = 0;
Char  PendingHigh  = 0;                    // a high surrogate waiting for its low half, also into the next frame

struct KeyTable {
   KeyIdentifier ids[256] = {};

   constexpr KeyTable()
   {
      ids[8] = KI_BACK; ids[9] = KI_TAB; ids[13] = KI_RETURN; ids[27] = KI_ESCAPE; ids[32] = KI_SPACE;
      ids[33] = KI_PRIOR; ids[34] = KI_NEXT; ids[35] = KI_END; ids[36] = KI_HOME;
      ids[37] = KI_LEFT; ids[38] = KI_UP; ids[39] = KI_RIGHT; ids[40] = KI_DOWN;
      ids[45] = KI_INSERT; ids[46] = KI_DELETE;
      for(Int i = 0; i < 10; i++) { ids[48 + i] = KeyIdentifier(KI_0 + i); ids[96 + i] = KeyIdentifier(KI_NUMPAD0 + i); }
      for(Int i = 0; i < 26; i++) ids[65 + i] = KeyIdentifier(KI_A + i);
      for(Int i = 0; i < 12; i++) ids[112 + i] = KeyIdentifier(KI_F1 + i);
      for(Int i = 0; i < 6; i++) ids[160 + i] = KeyIdentifier(KI_LSHIFT + i);
      for(Int i = 0; i < 7; i++) ids[186 + i] = KeyIdentifier(KI_OEM_1 + i);
      for(Int i = 0; i < 4; i++) ids[219 + i] = KeyIdentifier(KI_OEM_4 + i);
   }
};
constexpr KeyTable Keys;

Bool RepeatsInField(const KeyIdentifier id)
{
   switch(id)
   {
      case KI_BACK: case KI_TAB: case KI_PRIOR: case KI_NEXT: case KI_END: case KI_HOME:
      case KI_LEFT: case KI_UP: case KI_RIGHT: case KI_DOWN: case KI_DELETE: return true;
      default: return false;
   }
}

Int Modifiers() { return (Keyboard.ctrl ? KM_CTRL : 0) | (Keyboard.shift ? KM_SHIFT : 0) | (Keyboard.alt ? KM_ALT : 0); }

Int RoundPixel(const Flt v) { return Int(std::lround(v)); } // halves away from zero

// The touch the context follows, or null: the tracked one while it lasts, else the first.
const Touch *FollowedTouch()
{
   if(!TouchTracked) return &TouchList[0];
   for(Int i = TouchList.elms() - 1; i >= 0; i--) if(TouchList[i].id == TrackedTouch) return &TouchList[i];
   return nullptr;
}

// True while a touch stands in for the mouse this frame, the frame it ended included.
Bool TouchStep(Rml::Context &context, const Int mods)
{
   if(TouchList.elms())
   {
      if(const Touch *const t = FollowedTouch())
      {
         const Int px = RoundPixel((t->pos.x + D.screenRect[2]) * D.pixelPerUnit.x), py = RoundPixel((D.screenRect[3] - t->pos.y) * D.pixelPerUnit.y);
         context.ProcessMouseMove(px, py, mods);
         if(!TouchTracked)
         {
            TrackedTouch = t->id;
            TouchTracked = true;
            context.ProcessMouseButtonDown(0, mods);
         }
      }
      return TouchTracked;
   }
   if(!TouchTracked) return false;
   TouchTracked = false;
   context.ProcessMouseButtonUp(0, mods);
   context.ProcessMouseMove(-1000, -1000, mods); // nothing stays hovered
   return true;
}

void MouseStep(Rml::Context &context, const Int mods, const Bool touching)
{
   if(!touching) context.ProcessMouseMove(Ms.windowPixel[0], Ms.windowPixel[1], mods);
   for(Int b = 2; b >= 0; b--)
   {
      if((Ms.button[b] & BS_PUSHED) && Ms.cursorVisible) context.ProcessMouseButtonDown(b, mods);
      if(Ms.button[b] & BS_RELEASED) context.ProcessMouseButtonUp(b, mods);
   }
   if(Ms.cursorVisible && Ms.wheel.y != 0) context.ProcessMouseWheel(-Ms.wheel.y, mods);
}

void KeyStep(Rml::Context &context, const Int mods)
{
   for(Int key = 255; key >= 0; key--)
   {
      const KeyIdentifier id = Keys.ids[key];
      if(id == KI_UNKNOWN) continue;
      if(Keyboard.state[key] & BS_PUSHED) context.ProcessKeyDown(id, mods);
      if(Keyboard.state[key] & BS_RELEASED) context.ProcessKeyUp(id, mods);
   }
}

// One UTF-16 unit of typed text; a surrogate pair reaches the context as one code point, a lone
// surrogate not at all.
void TextUnit(Rml::Context &context, const Char c)
{
   if(c >= 0xD800 && c < 0xDC00) { PendingHigh = c; return; }
   const Char high = PendingHigh;
   PendingHigh = 0;
   if(c >= 0xDC00 && c < 0xE000)
   {
      if(high) context.ProcessTextInput(Rml::Character(0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(c) - 0xDC00)));
      return;
   }
   context.ProcessTextInput(Rml::Character(c));
}

Bool Typeable(const KeyEntry &e, const Bool suppressed) { return e.c >= 32 && e.c != 127 && !suppressed; }

Bool InTextField(Rml::Context &context)
{
   const Rml::Element *const focus = context.GetFocusElement();
   return focus && (focus->GetTagName() == "input" || focus->GetTagName() == "textarea");
}

void TextStep(Rml::Context &context, const Int mods)
{
   const Bool suppressed = Keyboard.ctrl && !Keyboard.alt; // Ctrl+Alt is AltGr, which types
   if(!InTextField(context))
   {
      if(Keyboard.k.key && Typeable(Keyboard.k, suppressed)) TextUnit(context, Keyboard.k.c);
      return;
   }
   // Every key typed or repeated this frame reaches the field this frame; first presses of
   // editing keys went through the key step already.
   for(;;)
   {
      const KeyEntry e = Keyboard.k;
      if(!e.key && !e.c) break;
      if(Typeable(e, suppressed)) TextUnit(context, e.c);
      else if(!(e.flags & KM_FIRST) && RepeatsInField(Keys.ids[e.key])) context.ProcessKeyDown(Keys.ids[e.key], mods);
      if(!Keyboard.ringCount) { Keyboard.k = {}; break; }
      Keyboard.k = Keyboard.ring[Keyboard.ringStart];
      Keyboard.ringStart++;
      Keyboard.ringCount--;
   }
}

} // namespace

void ProcessInput(Rml::Context *const context)
{
   if(!context || !Initialised()) return;
   const Int mods = Modifiers();
   const Bool touching = TouchStep(*context, mods);
   MouseStep(*context, mods, touching);
   KeyStep(*context, mods);
   TextStep(*context, mods);
}

} // namespace TG::RmlUiBackend
