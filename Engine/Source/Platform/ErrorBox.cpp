#include "Platform/ErrorBox.h"
#include "Platform/Platform.h"

#include <SDL.h>

#include <cstdlib>

namespace TG::Platform {
namespace {

bool DisplayReachable()
{
   const char *x11 = GetEnv("DISPLAY");
   const char *wayland = GetEnv("WAYLAND_DISPLAY");
   return (x11 && *x11) || (wayland && *wayland);
}

// The UTF-8 copy comes from the C heap: this runs on the fatal path, also after the engine's
// allocator gave up, so a failure only means no box.
char *Utf8Copy(const char16_t *text)
{
   size_t units = 0;
   while(text[units]) units++;
   char *copy = static_cast<char *>(std::malloc(units * 3 + 1)); // a unit never takes more than 3 bytes
   if(!copy) return nullptr;
   size_t used = 0;
   while(*text) used += size_t(EncodeUtf8(text, copy + used));
   copy[used] = 0;
   return copy;
}

} // namespace

bool ShowErrorBox(const char16_t *text, const char16_t *caption)
{
   if(!text || !caption || !DisplayReachable()) return false;
   char *const message = Utf8Copy(text);
   char *const title = Utf8Copy(caption);
   const bool shown = message && title && SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, message, nullptr) == 0;
   std::free(message);
   std::free(title);
   return shown;
}

} // namespace TG::Platform
