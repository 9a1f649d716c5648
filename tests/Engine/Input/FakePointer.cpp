#include "FakePointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace FakePointer {
namespace {
Display *Connection = nullptr;
}

bool open(const char *display)
{
   if(!Connection) Connection = XOpenDisplay(display);
   return Connection != nullptr;
}

void close()
{
   if(Connection) XCloseDisplay(Connection);
   Connection = nullptr;
}

void moveTo(int desktopX, int desktopY)
{
   XTestFakeMotionEvent(Connection, -1, desktopX, desktopY, 0);
   XSync(Connection, False);
}

void button(unsigned int button, bool down)
{
   XTestFakeButtonEvent(Connection, button, down ? True : False, 0);
   XSync(Connection, False);
}

} // namespace FakePointer
