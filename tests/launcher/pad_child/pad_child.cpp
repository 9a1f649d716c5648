// The launcher as built (its callbacks, its document, its start-up) with a virtual game controller
// attached in its own process, since SDL's virtual joysticks exist only where they are attached.
// The test drives the controller through a script file named by VNH_TEST_PAD_SCRIPT, to which it
// appends lines while the launcher runs; each frame, before the launcher's own update, the lines
// written so far run in order until a wait:
//   button <name> down|up      a controller button by SDL's name (a, b, x, y, start, dpup, dpdown, ...)
//   axis <name> <value>        a controller axis by SDL's name (leftx, lefty, rightx, righty), -32768..32767
//   wait <frames>              the next lines run that many frames later
//   waittime <seconds>         the next lines run once that much frame time (each frame's at most 0.05 s) has passed
//   document <path>            loads the document into the launcher's context and shows it
//   hover | focus | mode | keyboard
//   box <id> | value <id> | visible <id> | scroll <id> (how far it is scrolled, of how far it can be)
// Every line logs "[pad] <line>: <answer>" once it ran, so the test waits for its answers.
#include "shell/launcher.h"
#include "shell/launcher_log.h"
#include "shell/phase_machine.h"
#include "ui/launcher_ui_controller.h"
#include "ui/launcher_ui_internal.h"
#include "ui/launcher_ui_keyboard.h"

#include "Application/Loop.h"
#include "Misc/Time.h"

#include "ElementLayout.h"
#include "ElementTree.h"

#include <RmlUi/Core.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

// The system libraries behind SDL and OpenAL keep one-time allocations until exit.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libX11.so\nleak:libSDL2\nleak:libopenal\n"; }

namespace {

SDL_GameController *Pad = nullptr;
SDL_Joystick       *Stick = nullptr;
std::string         ScriptPath;
std::streamoff      ScriptRead = 0;   // bytes of the script already taken
std::string         Pending;          // lines taken and not yet run
int                 WaitFrames = 0;
double              WaitTime = 0, Waited = 0, WaitedRaw = 0;
std::string         WaitLine;

void answer(const std::string &line, const std::string &text) { launcherLog("[pad] " + line + ": " + text); }

std::string idOf(Rml::Element *e)
{
   std::string path;
   for(; e; e = e->GetParentNode())
      if(!e->GetId().empty()) path += (path.empty() ? "" : " ") + e->GetId();
   return path.empty() ? "-" : path;
}

Rml::Element *byId(const std::string &id)
{
   Rml::Context *const context = launcherUiState().context;
   if(!context) return nullptr;
   return context->GetRootElement()->GetElementById(id);
}

std::string boxOf(Rml::Element *e)
{
   const Rml::Vector2f at = e->GetAbsoluteOffset(Rml::BoxArea::Border);
   return std::to_string(int(at.x)) + " " + std::to_string(int(at.y)) + " " + std::to_string(int(e->GetOffsetWidth())) + " " +
          std::to_string(int(e->GetOffsetHeight()));
}

void attach()
{
   SDL_VirtualJoystickDesc d{};
   d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
   d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
   d.naxes = 6;
   d.nbuttons = 15;
   d.name = "Test Pad";
   const int index = SDL_JoystickAttachVirtualEx(&d);
   Pad = index >= 0 ? SDL_GameControllerOpen(index) : nullptr;
   Stick = Pad ? SDL_GameControllerGetJoystick(Pad) : nullptr;
   launcherLog(std::string("[pad] attached: ") + (Stick ? "yes" : SDL_GetError()));
}

// One line; false when it is a wait that holds the rest back.
bool run(const std::string &line)
{
   std::istringstream in(line);
   std::string verb, a, b;
   in >> verb >> a >> b;
   if(verb == "wait") { WaitFrames = std::max(1, std::atoi(a.c_str())); WaitLine = line; Waited = WaitedRaw = 0; return false; }
   if(verb == "waittime") { WaitTime = std::atof(a.c_str()); WaitFrames = 0; WaitLine = line; Waited = WaitedRaw = 0; return false; }
   if(verb == "button")
   {
      const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(Pad, SDL_GameControllerGetButtonFromString(a.c_str()));
      const bool ok = bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON &&
                      SDL_JoystickSetVirtualButton(Stick, bind.value.button, b == "down") == 0;
      answer(line, ok ? "ok" : "no such button");
   }
   else if(verb == "axis")
   {
      const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(Pad, SDL_GameControllerGetAxisFromString(a.c_str()));
      const bool ok = bind.bindType == SDL_CONTROLLER_BINDTYPE_AXIS &&
                      SDL_JoystickSetVirtualAxis(Stick, bind.value.axis, Sint16(std::clamp(std::atoi(b.c_str()), -32768, 32767))) == 0;
      answer(line, ok ? "ok" : "no such axis");
   }
   else if(verb == "document")
   {
      Rml::Context *const context = launcherUiState().context;
      Rml::ElementDocument *const document = context ? context->LoadDocument(a) : nullptr;
      if(document) document->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
      answer(line, document ? "shown" : "failed");
   }
   else if(verb == "hover" || verb == "focus")
   {
      Rml::Context *const context = launcherUiState().context;
      answer(line, !context ? "-" : idOf(verb == "hover" ? context->GetHoverElement() : context->GetFocusElement()));
   }
   else if(verb == "mode") answer(line, controllerModeOn() ? "controller" : "mouse");
   else if(verb == "keyboard")
   {
      const KeyboardView k = keyboardView();
      const bool shown = k.document && k.document->IsVisible(true);
      Rml::Element *const last = shown ? k.document->GetElementById("ck-49") : nullptr;
      answer(line, std::string(shown ? "shown" : "hidden") + " selected=" + std::to_string(k.selected) + " shift=" + (k.shift ? "1" : "0") +
                   (last ? " last-key=" + boxOf(last) : ""));
   }
   else if(Rml::Element *const e = byId(a))
   {
      if(verb == "box") answer(line, boxOf(e));
      else if(verb == "value") answer(line, "\"" + e->GetAttribute<Rml::String>("value", "") + "\"");
      else if(verb == "visible") answer(line, e->IsVisible(true) ? "yes" : "no");
      else if(verb == "scroll") answer(line, std::to_string(int(Rml::ElementTree::Layout(*e).scroll.y)) + " of " +
                                            std::to_string(int(Rml::ElementTree::Layout(*e).scroll_max.y)));
      else answer(line, "unknown");
   }
   else answer(line, verb == "box" || verb == "value" || verb == "visible" || verb == "scroll" ? "no such element" : "unknown");
   return true;
}

void takeScript()
{
   std::ifstream file(ScriptPath, std::ios::binary);
   if(!file) return;
   file.seekg(ScriptRead);
   std::string more((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
   // Only whole lines: the test may be writing the rest.
   const std::size_t end = more.rfind('\n');
   if(end == std::string::npos) return;
   Pending += more.substr(0, end + 1);
   ScriptRead += static_cast<std::streamoff>(end + 1);
}

void stepScript()
{
   if(ScriptPath.empty()) return;
   if(!Stick)
   {
      if(SDL_WasInit(SDL_INIT_GAMECONTROLLER)) attach();
      if(!Stick) return;
   }
   if(WaitFrames > 0 || WaitTime > 0)
   {
      Waited += std::min(static_cast<double>(TG::Time.delta), 0.05);
      WaitedRaw += TG::Time.delta;
      if(WaitFrames > 0 ? --WaitFrames > 0 : Waited < WaitTime) return;
      WaitTime = 0;
      char text[80];
      std::snprintf(text, sizeof(text), "done capped=%.4f seconds=%.4f", Waited, WaitedRaw);
      answer(WaitLine, text);
   }
   takeScript();
   while(!Pending.empty())
   {
      const std::size_t end = Pending.find('\n');
      const std::string line = Pending.substr(0, end);
      Pending.erase(0, end + 1);
      if(!line.empty() && !run(line)) return;
   }
}

TG::Bool PadUpdate()
{
   static const bool once = [] {
      if(const char *const path = std::getenv("VNH_TEST_PAD_SCRIPT")) ScriptPath = path;
      return true;
   }();
   (void)once;
   stepScript();
   return Update();
}

} // namespace

TG::State TG::StateMain{Draw, PadUpdate, nullptr, nullptr};
