#include "Platform/Process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <sys/random.h>
#include <unistd.h>

namespace TG::Platform {
namespace {

// A whole procfs entry name of decimal digits, as an id; 0 for anything else.
std::uint32_t ProcessIdOf(const char *name)
{
   std::uint64_t id = 0;
   if(!*name) return 0;
   for(; *name; name++)
   {
      if(*name < '0' || *name > '9') return 0;
      id = id * 10 + std::uint64_t(*name - '0');
      if(id > 0xFFFFFFFFu) return 0;
   }
   return std::uint32_t(id);
}

// Windows can vanish while they are walked; the failing request then just reports failure
// instead of ending the process through the library's default handler.
int IgnoreXError(Display *, XErrorEvent *) { return 0; }

bool CardinalProperty(Display *display, Window window, Atom name, unsigned long &value)
{
   Atom type = None;
   int format = 0;
   unsigned long count = 0, after = 0;
   unsigned char *data = nullptr;
   const int status = XGetWindowProperty(display, window, name, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data);
   const bool found = status == Success && data && format == 32 && count == 1;
   if(found) value = *reinterpret_cast<unsigned long *>(data); // 32-bit items arrive as longs
   if(data) XFree(data);
   return found;
}

// The application's own window of a top-level one: itself when it names its process, else the
// first such window up to two levels down (a window manager's frame holds the client).
bool ClientWindow(Display *display, Window window, Atom pidAtom, int levels, Window &client, unsigned long &pid)
{
   if(CardinalProperty(display, window, pidAtom, pid)) { client = window; return true; }
   if(levels <= 0) return false;
   Window root = 0, parent = 0, *children = nullptr;
   unsigned int count = 0;
   if(!XQueryTree(display, window, &root, &parent, &children, &count)) return false;
   bool found = false;
   for(unsigned int i = count; i-- > 0 && !found; ) found = ClientWindow(display, children[i], pidAtom, levels - 1, client, pid);
   if(children) XFree(children);
   return found;
}

TopWindow Describe(Display *display, Window window, Atom pidAtom, Atom stateAtom)
{
   TopWindow top{window, 0, false, false, false};
   Window client = window;
   unsigned long pid = 0;
   if(ClientWindow(display, window, pidAtom, 2, client, pid))
   {
      top.id           = client;
      top.processId    = std::uint32_t(pid);
      top.hasProcessId = true;
   }
   XWindowAttributes attributes;
   top.viewable = XGetWindowAttributes(display, client, &attributes) && attributes.map_state == IsViewable;
   unsigned long state = 0;
   top.iconic = CardinalProperty(display, client, stateAtom, state) && state == IconicState;
   return top;
}

} // namespace

bool EnumProcessIds(ProcessIdVisit visit, void *user)
{
   DIR *const proc = opendir("/proc");
   if(!proc) return false;
   while(const dirent *entry = readdir(proc))
      if(const std::uint32_t id = ProcessIdOf(entry->d_name)) visit(id, user);
   closedir(proc);
   return true;
}

std::string ProcessExePath(std::uint32_t id)
{
   const std::string link = "/proc/" + std::to_string(id) + "/exe";
   std::string path(256, '\0');
   for(;;)
   {
      const ssize_t n = readlink(link.c_str(), path.data(), path.size());
      if(n < 0) return {};
      if(std::size_t(n) < path.size()) { path.resize(std::size_t(n)); return path; }
      if(path.size() >= (std::size_t(1) << 20)) return {};
      path.resize(path.size() * 2); // a full buffer may hold a cut link
   }
}

bool EnumTopWindows(TopWindowVisit visit, void *user)
{
   Display *const display = XOpenDisplay(nullptr);
   if(!display) return false;
   const auto previous = XSetErrorHandler(IgnoreXError);
   const Atom pidAtom   = XInternAtom(display, "_NET_WM_PID", False);
   const Atom stateAtom = XInternAtom(display, "WM_STATE", False);
   Window root = 0, parent = 0, *children = nullptr;
   unsigned int count = 0;
   if(XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
   {
      // The tree lists the stacking order bottom first.
      for(unsigned int i = count; i-- > 0; )
         if(!visit(Describe(display, children[i], pidAtom, stateAtom), user)) break;
      if(children) XFree(children);
   }
   XSync(display, False);
   XSetErrorHandler(previous);
   XCloseDisplay(display);
   return true;
}

bool SystemRandomBytes(void *dest, std::uint32_t size)
{
   auto *to = static_cast<unsigned char *>(dest);
   while(size)
   {
      const ssize_t n = getrandom(to, size, 0);
      if(n < 0 && errno == EINTR) continue;
      if(n <= 0) return false;
      to   += n;
      size -= std::uint32_t(n);
   }
   return true;
}

bool ProcessRunning(std::uint32_t id)
{
   if(id == 0 || id > 0x7FFFFFFFu) return false;  // 0 and negative ids would address process groups
   return ::kill(pid_t(id), 0) == 0 || errno == EPERM;
}

} // namespace TG::Platform
