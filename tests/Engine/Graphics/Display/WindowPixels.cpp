#include "WindowPixels.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace TG::Fixture {

void ShowWindowForReading(void *sdlWindow)
{
   SDL_ShowWindow(static_cast<SDL_Window *>(sdlWindow));
   SDL_PumpEvents();
}

bool WindowPixel(void *sdlWindow, const char *display, int x, int y, int (&rgb)[3])
{
   SDL_SysWMinfo info;
   SDL_VERSION(&info.version);
   if(!SDL_GetWindowWMInfo(static_cast<SDL_Window *>(sdlWindow), &info) || info.subsystem != SDL_SYSWM_X11) return false;
   ::Display *const server = XOpenDisplay(display);
   if(!server) return false;
   XErrorHandler const previous = XSetErrorHandler([](::Display *, XErrorEvent *) { return 0; }); // an unreadable spot is a failed read
   // Without a window manager the screen shows the window's own pixels at its place on the root.
   int rootX = 0, rootY = 0;
   ::Window child = 0;
   XTranslateCoordinates(server, info.info.x11.window, DefaultRootWindow(server), x, y, &rootX, &rootY, &child);
   XImage *const image = XGetImage(server, DefaultRootWindow(server), rootX, rootY, 1, 1, AllPlanes, ZPixmap);
   const bool read = image != nullptr;
   if(read)
   {
      const unsigned long p = XGetPixel(image, 0, 0);
      rgb[0] = int(p >> 16 & 0xFF);
      rgb[1] = int(p >> 8 & 0xFF);
      rgb[2] = int(p & 0xFF);
      XDestroyImage(image);
   }
   XSync(server, False);
   XSetErrorHandler(previous);
   XCloseDisplay(server);
   return read;
}

} // namespace TG::Fixture
