#pragma once
// An X server of the test's own (white root, no window manager), so that what a test reads back
// from the screen is only its own program's window. Xlib, XTest.
#include <gtest/gtest.h>                   // before Xlib, whose macros (None, Bool) would break it

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace TG::Fixture {

// A program that runs on its own server, where nobody looks (a benchmark, a test's child), calls this
// first: a fatal error's box on that server would be waited for and never answered, so the process
// would not end. The fatal text still reaches the debugger output; child processes inherit the switch.
inline void RunUnattended() { setenv("TG_NO_MSG_BOX", "1", 1); }

// Xvfb picks a free display number and writes it to the pipe. The screen is "WxHxDepth".
struct PrivateServer {
   explicit PrivateServer(const char *screen = "1280x720x24")
   {
      int fds[2];
      if(pipe(fds) != 0) return;
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
      const char *argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-wr", "-nolisten", "tcp", nullptr};
      if(posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char **>(argv), environ) != 0) pid = -1;
      posix_spawn_file_actions_destroy(&actions);
      close(fds[1]);
      std::string number;
      pollfd p{fds[0], POLLIN, 0};
      for(char c; poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
      close(fds[0]);
      if(number.empty()) return;
      name = ":" + number;
      x = XOpenDisplay(name.c_str());
      if(x) XAutoRepeatOff(x);                  // held keys stay single presses however slow the run
   }
  ~PrivateServer()
   {
      if(x) XCloseDisplay(x);
      if(pid <= 0) return;
      // A server that has not gone five seconds after the request is ended outright: the run
      // must not wait for ever on a server that missed its SIGTERM.
      kill(pid, SIGTERM);
      for(int i = 0; i < 100; i++)
      {
         if(waitpid(pid, nullptr, WNOHANG) == pid) return;
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
   }
   PrivateServer(const PrivateServer &) = delete;
   PrivateServer &operator=(const PrivateServer &) = delete;

   void key(KeySym sym, bool down)
   {
      XTestFakeKeyEvent(x, XKeysymToKeycode(x, sym), down, CurrentTime);
      XFlush(x);
   }
   // Each change a few frames apart, as a hand would type.
   void type(std::initializer_list<KeySym> held, KeySym sym)
   {
      const auto step = [this](KeySym s, bool down) { key(s, down); std::this_thread::sleep_for(std::chrono::milliseconds(40)); };
      for(const KeySym h : held) step(h, true);
      step(sym, true);
      step(sym, false);
      for(const KeySym h : held) step(h, false);
   }
   unsigned long pixel(int px, int py)
   {
      XImage *const image = XGetImage(x, DefaultRootWindow(x), px, py, 1, 1, AllPlanes, ZPixmap);
      const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
      XDestroyImage(image);
      return value;
   }

   pid_t       pid = -1;
   std::string name;
   ::Display  *x = nullptr;                // Xlib's, not the engine's
};

} // namespace TG::Fixture
