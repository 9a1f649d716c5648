// The document engine's time, log, clipboard and input-method requests, answered by the engine.
#include "RmlUi/RmlUiBackend.h"

#include "Application/Application.h"
#include "Gui/GUI.h"
#include "Input/Keyboard.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/System.h"
#include "Misc/Text.h"
#include "Misc/Time.h"
#include "Platform/Window.h"

#include <cmath>

namespace TG::RmlUiBackend {

namespace {

void AssociateWindow(const Bool on) { Keyboard.imeAssociate(on); }
void PlaceAtCaret(const Int x, const Int y, const Int lineHeight) { Platform::WindowTextInputRect(App.window.handle, x, y, lineHeight); }

CChar8 *LogPrefix(const Rml::Log::Type type)
{
   switch(type)
   {
      case Rml::Log::LT_ERROR:
      case Rml::Log::LT_ASSERT : return "[RmlUi error] ";
      case Rml::Log::LT_WARNING: return "[RmlUi warn ] "; // as long as the error prefix
      default                  : return "[RmlUi] ";
   }
}

// The engine's own shared state of the input method: its wanted flag and, when that changes the
// association, the window's attachment.
void ImeWant(const Bool wanted)
{
   Keyboard.imeWanted = wanted;
   if(Keyboard.imeAssociated == wanted) return;
   Ime.associate(wanted);
   Keyboard.imeAssociated = wanted;
}

} // namespace

const ImeCalls EngineIme{AssociateWindow, PlaceAtCaret};
ImeCalls Ime = EngineIme;

double TallgrimSystemInterface::GetElapsedTime() { return Time.curTime(); }

int TallgrimSystemInterface::TranslateString(Rml::String &translated, const Rml::String &input)
{
   if(&translated != &input) translated = input;
   return 0;
}

bool TallgrimSystemInterface::LogMessage(const Rml::Log::Type type, const Rml::String &message)
{
   LogLine(FromUTF8((LogPrefix(type) + message).c_str()));
   return true; // never a reason to break into a debugger
}

void TallgrimSystemInterface::SetMouseCursor(const Rml::String &) {}

void TallgrimSystemInterface::SetClipboardText(const Rml::String &text) { TG::SetClipboardText(FromUTF8(text.c_str())); }

void TallgrimSystemInterface::GetClipboardText(Rml::String &text)
{
   const Str8 utf8 = ToUTF8(TG::GetClipboardText());
   text.assign(utf8.data() ? utf8.data() : "", size_t(utf8.length()));
}

void TallgrimSystemInterface::ActivateKeyboard(const Rml::Vector2f caret_position, const float line_height)
{
   // lround rounds halves away from zero
   const Int x = Int(std::lround(caret_position.x)), y = Int(std::lround(caret_position.y)), height = Int(std::lround(line_height));
   const Bool wasActive = KeyboardActive;
   KeyboardActive = true;
   if(!wasActive)
   {
      Keyboard.imeWanted = true;
      if(!Keyboard.imeAssociated)
      {
         Ime.associate(true);
         Keyboard.imeAssociated = true;
      }
   }
   // the caret moves with every call: both windows follow it
   Keyboard.imeX      = x;
   Keyboard.imeY      = y;
   Keyboard.imeHeight = height;
   Ime.place(x, y, height);
}

void TallgrimSystemInterface::DeactivateKeyboard()
{
   const Bool wasActive = KeyboardActive;
   KeyboardActive = false;
   if(!wasActive) return;
   ImeWant(GUI.keyboardTextInput());
}

} // namespace TG::RmlUiBackend
