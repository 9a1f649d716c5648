/*
 * Sends synthetic pointer motion and button events to an X server through XTest, over one
 * connection shared by the functions. The file lock is named after the display and held from open
 * to close, so programs using the same display take turns. open has to succeed before moveTo or
 * button is called.
 */
#include "FakePointer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

namespace FakePointer {
namespace {
Display *Connection = nullptr;
int      Lock = -1;
}

// Test programs run side by side: one at a time moves the server's one pointer.
bool open(const char *display)
{
   if(Connection) return true;
   Lock = ::open((std::string("/tmp/tg-fake-pointer") + display + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
   if(Lock >= 0) flock(Lock, LOCK_EX);
   Connection = XOpenDisplay(display);
   return Connection != nullptr;
}

void close()
{
   if(Connection) XCloseDisplay(Connection);
   Connection = nullptr;
   if(Lock >= 0) ::close(Lock);
   Lock = -1;
}

void moveTo(int desktopX, int desktopY)
{
   XTestFakeMotionEvent(Connection, -1, desktopX, desktopY, 0);
   // XSync waits until the server has processed the request, so the motion has taken effect when
   // moveTo returns.
   XSync(Connection, False);
}

void button(unsigned int button, bool down)
{
   XTestFakeButtonEvent(Connection, button, down ? True : False, 0);
   XSync(Connection, False);
}

} // namespace FakePointer
