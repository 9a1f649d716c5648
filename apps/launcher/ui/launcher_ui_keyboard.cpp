// The on-screen keyboard the game controller types with.
#include "ui/launcher_ui_keyboard.h"
#include "ui/launcher_ui_controller.h"
#include "ui/launcher_ui_internal.h"

#include "i18n/messages.h"

#include "Misc/Time.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Input.h>

#include <cctype>
#include <cmath>

namespace {

// Lets a controller pick keys from a grid and feeds them to the context as ordinary key and text
// input, so the focused field does its own editing. Each frame keyboardStep checks context,
// usability and focus, opens the keyboard for a new field or controller, and only then acts on
// buttons. The state sits in K; the document is loaded once per context, then hidden and shown
// again. A key's number is row * 10 + column, and it selects label, element id and action alike.
// Changes to selection, shift or symbols appear on screen only through refreshKeyboard.
constexpr int    KeyShift = 40, KeySpace = 41, KeyDelete = 42, KeyLeft = 43, KeyRight = 44;
constexpr int    KeyEnter = 48, KeyClose = 49;
constexpr float  StickMove = 0.55f;
// A held direction moves at once, again after 0.4 s, and then every 0.09 s.
constexpr double FirstRepeat = 0.4, NextRepeat = 0.09;   // seconds

// Each row needs exactly ten characters, because keyLabel indexes it with a column from 0 to 9.
const char *const LettersRows[4] = {"1234567890", "qwertyuiop", "asdfghjkl'", "zxcvbnm,.-"};
const char *const SymbolsRows[4] = {"1234567890", "!#$%^&*()-", "=+[]{}\\|`~", "@;:'\",.<>?"};
const char *const ShiftedDigits = "!@#$%^&*()";

// Message keys for keys 40 to 49, indexed by key - 40. The null entries, 45 to 47, are character
// keys that keyLabel names.
const char *const RowFourKeys[10] = {
   "launcher.controller_keyboard.shift", "launcher.controller_keyboard.space", "launcher.controller_keyboard.delete",
   "launcher.controller_keyboard.left",  "launcher.controller_keyboard.right", nullptr, nullptr, nullptr,
   "launcher.controller_keyboard.enter", "launcher.controller_keyboard.close",
};

// Ten keys of 10% fill a row only because border-box counts the border inside the width. No tab
// index and no pointer events keep the keyboard from taking focus or mouse input from the field.
const char *const StyleSheet =
   "body { display: block; position: absolute; left: 4%; bottom: 12dp; width: 92%; padding: 8dp; box-sizing: border-box; "
   "background-color: #171c24f5; border: 2dp #c5a76a; font-family: LatoLatin; font-size: 16dp; color: #f3eee3; "
   "z-index: 100000; tab-index: none; pointer-events: none; }\n"
   ".row { display: block; width: 100%; height: 35dp; }\n"
   ".key { display: inline-block; width: 10%; height: 33dp; line-height: 31dp; box-sizing: border-box; text-align: center; "
   "border: 1dp #4a5260; }\n"
   ".selected { background-color: #c5a76a; color: #16191f; }\n"
   ".hint { display: block; padding-bottom: 7dp; font-size: 14dp; }\n";

struct Keyboard {
   Rml::Context         *context = nullptr;
   Rml::ElementDocument *document = nullptr;
   Rml::Element         *target = nullptr;
   int                   controllerIndex = -1;
   std::uint32_t         controllerId = 0;
   // False from opening until a neutral frame; until then no button acts on the keyboard.
   bool                  armed = false;
   int                   selected = 0;
   bool                  shift = false;
   // Takes precedence over shift in keyLabel, while shift keeps its value for the return to
   // letters.
   bool                  symbols = false;
   int                   lastDirection = 0;   // ±1 horizontal, ±2 vertical
   double                nextRepeat = 0;
   bool                  failLoads = false;
};
Keyboard K;

void hideDocument() { if(K.document) K.document->Hide(); }

void resetKeyboard()
{
   // With no target, the next step that finds a text field focused opens the keyboard afresh, even
   // for the same field. The loaded document is kept.
   K.target = nullptr;
   K.armed = false;
   K.lastDirection = 0;
   K.nextRepeat = 0;
   K.controllerIndex = -1;
}

void forgetDocument()
{
   if(K.document) { K.document->Hide(); K.document->Close(); }
   K.document = nullptr;
   resetKeyboard();
}

void tapKey(Rml::Context *context, const Rml::Input::KeyIdentifier key)
{
   context->ProcessKeyDown(key, 0);
   context->ProcessKeyUp(key, 0);
}

void blurAndClose(Rml::Context *context)
{
   // The focus has to go as well: if the field kept it, the next keyboardStep would open the
   // keyboard again.
   if(Rml::Element *focus = context->GetFocusElement()) focus->Blur();
   closeKeyboard();
}

void toggleShiftKey()
{
   if(K.symbols) K.symbols = false;   // back to letters, shift as it was
   else K.shift = !K.shift;
   refreshKeyboard();
}

void move(const int dx, const int dy)
{
   // Both axes wrap within the grid. The added 10 and 5 keep the operands of % from going
   // negative: from key 9 one step right gives key 0, and from key 3 one step up gives row (0 - 1
   // + 5) % 5 = 4, key 43.
   K.selected = ((K.selected % 10) + dx + 10) % 10 + (((K.selected / 10) + dy + 5) % 5) * 10;
   refreshKeyboard();
}

void navigate(const ControllerState &s, const double now)
{
   const auto on = [&](int b) { return s.held[b] || s.pushed[b]; };
   // Horizontal D-pad wins over vertical, and the stick counts only when the D-pad gives no
   // direction. Opposite buttons cancel out to 0.
   int dx = int(on(PadDpadRight)) - int(on(PadDpadLeft)), dy = 0, code = 0;
   if(dx != 0) code = dx;
   else if((dy = int(on(PadDpadDown)) - int(on(PadDpadUp))) != 0) code = 2 * dy;
   else
   {
      const float x = s.analog[LeftX], y = s.analog[LeftY];
      if(std::fabs(x) > std::fabs(y) && std::fabs(x) > StickMove) { dx = x > 0 ? 1 : -1; code = dx; }
      else if(std::fabs(y) > StickMove) { dy = y > 0 ? -1 : 1; code = 2 * dy; }   // stick up is y > 0, a row up
   }
   // Back at rest, the memory is cleared so that the next tilt in the same direction moves at
   // once.
   if(code == 0) { K.lastDirection = 0; return; }
   const bool dpadPushed = s.pushed[PadDpadLeft] || s.pushed[PadDpadRight] || s.pushed[PadDpadDown] || s.pushed[PadDpadUp];
   // A fresh D-pad push moves without waiting for the repeat time, even in the direction already
   // held.
   if(dpadPushed || code != K.lastDirection)
   {
      K.lastDirection = code;
      K.nextRepeat = now + FirstRepeat;
      move(dx, dy);
   }
   else if(now >= K.nextRepeat)
   {
      // Counted from now and not from the missed due time, so a long frame gives one step and no
      // burst.
      K.nextRepeat = now + NextRepeat;
      move(dx, dy);
   }
}

void pressSelected(Rml::Context *context)
{
   switch(K.selected)
   {
   case KeyShift: toggleShiftKey(); break;
   case KeySpace: context->ProcessTextInput(Rml::String(" ")); break;
   case KeyDelete: tapKey(context, Rml::Input::KI_BACK); break;
   case KeyLeft: tapKey(context, Rml::Input::KI_LEFT); break;
   case KeyRight: tapKey(context, Rml::Input::KI_RIGHT); break;
   case KeyEnter: finishKeyboard(context, K.target); break;
   case KeyClose: blurAndClose(context); break;
   default:
      // Character keys, including 45 to 47, type their current label; an empty label types
      // nothing.
      if(const std::string label = keyLabel(K.selected); !label.empty()) context->ProcessTextInput(Rml::String(label));
   }
}

} // namespace

std::string keyboardDocumentText()
{
   std::string rml = "<rml><head><style>\n";
   rml += StyleSheet;
   rml += "</style></head><body><div id=\"ck-hint\" class=\"hint\"></div>";
   for(int row = 0; row < 5; ++row)
   {
      rml += "<div class=\"row\">";
      // Ids run from ck-0 to ck-49. The keys are created empty, and refreshKeyboard finds them by
      // these ids to fill in the labels.
      for(int k = row * 10; k < row * 10 + 10; ++k) rml += "<div class=\"key\" id=\"ck-" + std::to_string(k) + "\"></div>";
      rml += "</div>";
   }
   rml += "</body></rml>";
   return rml;
}

bool isTextInput(Rml::Element *element)
{
   // Passing true includes the ancestors, so a field inside a hidden panel does not count.
   if(!element || !element->IsVisible(true)) return false;
   if(element->HasAttribute("disabled") || element->HasAttribute("readonly")) return false;
   const Rml::String &tag = element->GetTagName();
   if(tag == "textarea") return true;
   if(tag != "input") return false;
   // An input without a type attribute counts as text.
   const Rml::String type = element->GetAttribute<Rml::String>("type", "text");
   return type == "text" || type == "password" || type == "search" || type == "email" || type == "number" || type == "url";
}

std::string keyLabel(const int key)
{
   if(key < 0 || key >= KeyboardKeys) return {};
   // Row 4 has characters only at 45 to 47; its named keys return empty here and get their label
   // from refreshKeyboard.
   if(key >= 40) return key == 45 ? "@" : key == 46 ? "/" : key == 47 ? "_" : "";
   const int row = key / 10, column = key % 10;
   if(K.symbols) return std::string(1, SymbolsRows[row][column]);
   char c = LettersRows[row][column];
   // Shift changes only the letter layout: key 0 turns from "1" to "!" and key 10 from "q" to "Q".
   if(K.shift)
   {
      if(row == 0) c = ShiftedDigits[column];
      else if(c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      else if(c == '\'') c = '"';
      else if(c == ',') c = '<';
      else if(c == '.') c = '>';
      else if(c == '-') c = '+';
   }
   return std::string(1, c);
}

void refreshKeyboard()
{
   if(!K.document) return;
   if(Rml::Element *hint = K.document->GetElementById("ck-hint"))
      hint->SetInnerRML(escapeRml(translateKey("launcher.controller_keyboard.hint_select")) + "<br/>" +
                        escapeRml(translateKey(K.symbols ? "launcher.controller_keyboard.hint_symbols"
                                                         : "launcher.controller_keyboard.hint_letters")) +
                        " | " + escapeRml(translateKey("launcher.controller_keyboard.hint_finish")));
   for(int k = 0; k < KeyboardKeys; ++k)
   {
      Rml::Element *key = K.document->GetElementById("ck-" + std::to_string(k));
      if(!key) continue;   // a missing key is skipped
      std::string label;
      // While symbols are shown this key leads back to letters, so its label says so.
      if(k == KeyShift) label = translateKey(K.symbols ? "launcher.controller_keyboard.letters" : RowFourKeys[0]);
      else if(k >= 40 && RowFourKeys[k - 40]) label = translateKey(RowFourKeys[k - 40]);
      else label = keyLabel(k);
      key->SetInnerRML(escapeRml(label));
      key->SetClass("selected", k == K.selected);
   }
}

bool openKeyboard(Rml::Context *context, Rml::Element *field, const int controllerIndex)
{
   if(!context) return false;
   if(!K.document)
   {
      if(K.failLoads) return false;
      K.document = context->LoadDocumentFromMemory(keyboardDocumentText(), "[document from memory]");
      if(!K.document) return false;
   }
   K.target = field;
   K.controllerIndex = controllerIndex;
   K.armed = false;
   K.lastDirection = 0;
   K.nextRepeat = 0;
   K.selected = 0;
   K.symbols = false;
   K.shift = false;
   refreshKeyboard();
   // FocusFlag::None leaves the focus in the field, which must keep it to receive the typed input.
   K.document->Show(Rml::ModalFlag::None, Rml::FocusFlag::None, Rml::ScrollFlag::Auto);
   return true;
}

void finishKeyboard(Rml::Context *context, Rml::Element *field)
{
   if(context)
   {
      // Sent before anything is blurred, so the Return reaches the element that has the focus.
      tapKey(context, Rml::Input::KI_RETURN);
      // Enter may have moved the focus (a form submitted); blur only the field that still has it.
      if(field && context->GetFocusElement() == field) field->Blur();
   }
   closeKeyboard();
}

void closeKeyboard()
{
   hideDocument();
   resetKeyboard();
}

void keyboardShutdown()
{
   forgetDocument();
   K.context = nullptr;
}

bool keyboardStep(Rml::Context *context, const ControllerState &s, const bool usable, const double now)
{
   // The document belongs to the context it was loaded in, so a new context drops it and a fresh
   // one is loaded on the next opening.
   if(context != K.context)
   {
      forgetDocument();
      K.context = context;
   }
   if(!usable || !context)
   {
      hideDocument();
      resetKeyboard();
      return false;
   }
   Rml::Element *focus = context->GetFocusElement();
   if(!isTextInput(focus))
   {
      closeKeyboard();
      return false;
   }
   // Another field or another controller starts over with the first key, plain letters and an
   // unarmed keyboard. If loading fails, the target stays unset and the next frame tries again.
   if(focus != K.target || s.index != K.controllerIndex || s.id != K.controllerId)
   {
      if(!openKeyboard(context, focus, s.index)) return false;
      K.controllerId = s.id;
   }
   K.document->PullToFront();

   if(!K.armed)
   {
      bool pushed = false;
      for(int b = 0; b <= 20; ++b) pushed |= s.pushed[b];
      // The press that focused the field must not also type: wait for a neutral frame.
      if(s.neutral && !pushed) K.armed = true;
      // True even while waiting: the controller is already claimed, so the caller does not use it
      // as a mouse.
      return true;
   }
   // Both closing buttons return at once, because closing has reset K and no other button of this
   // frame may act on it.
   if(s.pushed[PadB]) { blurAndClose(context); return true; }
   if(s.pushed[PadMenu]) { finishKeyboard(context, K.target); return true; }
   if(s.pushed[PadLeftShoulder]) { K.symbols = !K.symbols; refreshKeyboard(); }
   if(s.pushed[PadY])
   {
      if(K.symbols) K.symbols = false;
      else K.shift = !K.shift;
      refreshKeyboard();
   }
   if(s.pushed[PadX]) tapKey(context, Rml::Input::KI_BACK);
   // Moves before A is handled, so a direction and A pushed in the same frame press the newly
   // selected key.
   navigate(s, now);
   if(s.pushed[PadA]) pressSelected(context);
   return true;
}

bool keyboardStep(Rml::Context *context, const ControllerState &state, const bool usable)
{
   return keyboardStep(context, state, usable, TG::Time.appTime);
}

KeyboardView keyboardView()
{
   KeyboardView v;
   v.context = K.context;
   v.document = K.document;
   v.target = K.target;
   v.controllerIndex = K.controllerIndex;
   v.armed = K.armed;
   v.shift = K.shift;
   v.symbols = K.symbols;
   v.selected = K.selected;
   return v;
}

// Changes the selection only; the highlight follows at the next refreshKeyboard.
void selectKey(const int key) { if(key >= 0 && key < KeyboardKeys) K.selected = key; }
void failKeyboardLoads(const bool fail) { K.failLoads = fail; }
