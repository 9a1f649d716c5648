#pragma once
// Closing the launcher's window from a test, as a window manager would.
#include "Engine/Application/ShellRun.h"
#include "Platform/Process.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <sys/types.h>
#include <vector>

// The close button of every top-level window of the process, as a window manager delivers it.
inline bool SendClose(pid_t pid)
{
   struct Search { std::uint32_t pid; std::vector<std::uint64_t> windows; } search{std::uint32_t(pid), {}};
   TG::Platform::EnumTopWindows([](const TG::Platform::TopWindow &w, void *user) {
      auto *s = static_cast<Search *>(user);
      if(w.hasProcessId && w.processId == s->pid) s->windows.push_back(w.id);
      return true;
   }, &search);
   if(search.windows.empty()) return false;
   Display *const display = XOpenDisplay(nullptr);
   if(!display) return false;
   for(const auto id : search.windows)
   {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = Window(id);
      e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(display, Window(id), False, NoEventMask, &e);
   }
   XFlush(display);
   XCloseDisplay(display);
   return true;
}
