/*
 * Reads the user's locale from the environment and passes clipboard text through SDL. Both
 * clipboard calls first go through one shared, once-only start of SDL's video subsystem.
 */
#include "Platform/System.h"
#include "Platform/Platform.h"

#include <SDL.h>

#include <mutex>

namespace TG::Platform {

std::string UserLocaleName()
{
   for(const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"})
   {
      const char *value = GetEnv(name);
      if(!value || !*value) continue;
      std::string locale(value);
      // "de_DE.UTF-8@euro" is cut at the dot and gives "de_DE"; a value with neither mark is kept
      // whole.
      const auto cut = locale.find_first_of(".@");
      if(cut != std::string::npos) locale.resize(cut);
      return locale;
   }
   return {};
}

namespace {

// The clipboard needs SDL's video subsystem; it is started on first use and only once.
bool ClipboardReady()
{
   static std::once_flag once;
   static bool ready = false;
   std::call_once(once, [] {
      const char *display = GetEnv("DISPLAY");
      const char *wayland = GetEnv("WAYLAND_DISPLAY");
      // This outcome is final: a display variable set later does not bring the clipboard back.
      if((!display || !*display) && (!wayland || !*wayland)) return;
      ready = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
   });
   return ready;
}

} // namespace

bool SetClipboardUtf8(const char *utf8)
{
   if(!ClipboardReady()) return false;
   return SDL_SetClipboardText(utf8 ? utf8 : "") == 0;
}

bool GetClipboardUtf8(std::string &utf8)
{
   utf8.clear();
   if(!ClipboardReady() || !SDL_HasClipboardText()) return false;
   char *text = SDL_GetClipboardText();
   if(!text) return false;
   utf8 = text;
   // SDL allocated the text, so SDL has to free it, after the copy.
   SDL_free(text);
   return true;
}

} // namespace TG::Platform
