/*
 * Runs an X server private to the tests, reads single window pixels from its screen and sets the
 * colour profile on its root window. StartOwnDisplay() has to come first: the other functions
 * share its server, and reading a pixel or setting a profile returns false without one.
 */
#include "WindowPixels.h"

#include "Engine/Application/PrivateServer.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <memory>

namespace TG::Fixture {

namespace {
std::unique_ptr<PrivateServer> Server;
}

const char *StartOwnDisplay()
{
   Server = std::make_unique<PrivateServer>();
   // The returned text belongs to the server object and is valid until StopOwnDisplay() or another
   // start.
   if(Server->x) return Server->name.c_str();
   Server.reset();
   return nullptr;
}

void StopOwnDisplay() { Server.reset(); }

bool WindowPixel(void *sdlWindow, int x, int y, int (&rgb)[3])
{
   SDL_SysWMinfo info;
   SDL_VERSION(&info.version);
   if(!Server || !SDL_GetWindowWMInfo(static_cast<SDL_Window *>(sdlWindow), &info) || info.subsystem != SDL_SYSWM_X11) return false;
   // Without a window manager the screen shows the window's own pixels at its place on the root.
   int rootX = 0, rootY = 0;
   ::Window child = 0;
   // Waits until the server has handled the requests sent on this connection.
   XSync(Server->x, False);
   if(!XTranslateCoordinates(Server->x, info.info.x11.window, DefaultRootWindow(Server->x), x, y, &rootX, &rootY, &child)) return false;
   // Taken as 0xRRGGBB: 0x336699 gives 0x33, 0x66 and 0x99.
   const unsigned long p = Server->pixel(rootX, rootY);
   rgb[0] = int(p >> 16 & 0xFF);
   rgb[1] = int(p >> 8 & 0xFF);
   rgb[2] = int(p & 0xFF);
   return true;
}

bool SetScreenProfile(const unsigned char *icc, unsigned long size)
{
   if(!Server) return false;
   const Atom property = XInternAtom(Server->x, "_ICC_PROFILE", False);
   const ::Window root = DefaultRootWindow(Server->x);
   // With format 8 the element count is the size in bytes.
   if(size) XChangeProperty(Server->x, root, property, XA_CARDINAL, 8, PropModeReplace, icc, int(size));
   else XDeleteProperty(Server->x, root, property);
   XSync(Server->x, False);
   return true;
}

} // namespace TG::Fixture
