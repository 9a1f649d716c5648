/*
 * Checks process listing, path lookup, the window search and the timed callbacks. The search is
 * tested twice: with a table of made-up windows fed straight to FindProcessWindow, then with a
 * forked child that creates real X11 windows and sends their ids through a pipe. The callback test
 * works on the global TimedCallbacks list, so its second round starts from what the first one left
 * there.
 */
#include <gtest/gtest.h>

#include "Misc/Process.h"
#include "Misc/Time.h"
#include "Platform/Process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TG;

namespace {
// A null data() becomes an empty string, as a std::u16string must not be built from a null
// pointer.
std::u16string Text(const Str &s) { return s.data() ? std::u16string(s.data()) : u""; }
}

TEST(Process, listHoldsThisProcessAndPathsResolveTheExecutable)
{
   Memc<UInt> ids;
   GetProcesses(ids);
   const UInt self = UInt(getpid());
   EXPECT_NE(std::find(ids.data(), ids.data() + ids.elms(), self), ids.data() + ids.elms());
   Mems<UInt> again;
   GetProcesses(again);
   EXPECT_GT(again.elms(), 0);

   const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
   EXPECT_EQ(Text(GetProcessPath(self)), std::u16string(exe.begin(), exe.end()));
   EXPECT_EQ(Text(GetProcessPath(0)), u"");

   const pid_t ended = fork();
   ASSERT_GE(ended, 0);
   if(!ended) _exit(0);
   int status = 0;
   // Until it is reaped, an ended child keeps its process id as a zombie, so the wait has to come
   // before the lookup.
   ASSERT_EQ(waitpid(ended, &status, 0), ended);
   EXPECT_EQ(Text(GetProcessPath(UInt(ended))), u"");
}

TEST(Process, windowSearchPrefersVisibleOrMinimisedThenTheFirstWindow)
{
   using W = Platform::TopWindow;
   const W hidden1{11, 5, true, false, false}, hidden2{12, 5, true, false, false}, minimised{13, 5, true, false, true},
           visible{14, 5, true, true, false}, otherProcess{15, 6, true, true, false}, unnamed{16, 0, false, true, false};
   const struct { const char *name; std::vector<W> walk; ULong window; } cases[] = {
      {"only hidden: the first",          {hidden1, hidden2},                            11},
      {"minimised after hidden ones",     {hidden1, hidden2, minimised, visible},        13},
      {"visible",                         {otherProcess, unnamed, visible, minimised},   14},
      {"none of the process",             {otherProcess, unnamed},                       0},
   };
   for(const auto &c : cases)
   {
      ProcessWindowSearch search;
      search.processId = 5;
      // A false return ends the walk. In the second case 11 is the fallback, yet 13 must win and
      // must not be replaced by 14, which is visible too.
      for(const W &w : c.walk) if(!FindProcessWindow(w, search)) break;
      EXPECT_EQ(search.window, c.window) << c.name;
   }
}

namespace {

// The child's windows, bottom of the stack first: a minimised one, then two that were never shown.
// It writes their ids to the pipe and waits to be killed.
[[noreturn]] void MakeWindows(const char *display, int out)
{
   Display *const x = XOpenDisplay(display);
   if(!x) _exit(2);
   const Atom pid = XInternAtom(x, "_NET_WM_PID", False), state = XInternAtom(x, "WM_STATE", False);
   Window windows[3];
   for(Window &w : windows)
   {
      w = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 50, 50, 0, 0, 0);
      // Xlib takes 32-bit format properties as an array of long, even where long has 64 bits.
      const long self = long(getpid());
      XChangeProperty(x, w, pid, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(&self), 1);
   }
   const long iconic[2] = {IconicState, None}; // what a window manager records for a minimised window
   XChangeProperty(x, windows[0], state, state, 32, PropModeReplace, reinterpret_cast<const unsigned char *>(iconic), 2);
   // The ids may go out only when the server has handled the requests; otherwise the parent could
   // search before the properties are set.
   XSync(x, False);
   if(write(out, windows, sizeof(windows)) != ssize_t(sizeof(windows))) _exit(3);
   // The server destroys the windows when the connection closes, so the child has to stay alive
   // during the search.
   for(;;) pause();
}

} // namespace

TEST(Process, findsAChildProcessWindowOnTheTestDisplay)
{
   const char *const display = std::getenv("TG_TEST_DISPLAY");
   if(!display || !*display) GTEST_SKIP() << "TG_TEST_DISPLAY names no X server";
   setenv("DISPLAY", display, 1);
   int channel[2];
   ASSERT_EQ(pipe(channel), 0);
   const pid_t child = fork();
   ASSERT_GE(child, 0);
   if(!child) MakeWindows(display, channel[1]);
   // With the parent's copy of the write end closed, read returns 0 if the child exits early,
   // instead of blocking.
   close(channel[1]);
   Window windows[3] = {};
   const ssize_t got = read(channel[0], windows, sizeof(windows));
   close(channel[0]);

   ProcessWindowSearch search;
   search.processId = UInt(child);
   const bool walked = EnumProcessWindows(search);
   ProcessWindowSearch nobody;
   nobody.processId = 0x7FFFFFF0u;
   EnumProcessWindows(nobody);
   kill(child, SIGKILL);
   waitpid(child, nullptr, 0);

   // A failed ASSERT leaves the test at once, so it waits until the child has been killed and
   // reaped.
   ASSERT_EQ(got, ssize_t(sizeof(windows)));
   EXPECT_TRUE(walked);
   EXPECT_EQ(search.window, ULong(windows[0])); // the minimised window wins over the two hidden ones above it
   EXPECT_EQ(nobody.window, 0u);
}

namespace {
Int Runs = 0;
// Starts at -1 so that a callback that saw a cleared owner (0) differs from no callback at all.
Int OwnerSeen = -1;
void RecordRun(Int *owner) { Runs++; OwnerSeen = *owner; }
void ClearList(Int *owner) { RecordRun(owner); TimedCallbacks.clear(); }
} // namespace

TEST(Process, dueTimedCallbacksRunOnceWithTheirOwnerCleared)
{
   const Flt now = Flt(TG::Time.curTime());
   Int dueOwner = 5, laterOwner = 6;
   AddTimedCallback(laterOwner, RecordRun, now + 1000);
   AddTimedCallback(dueOwner, RecordRun, now);
   ProcessDueCallbacks();
   EXPECT_EQ(Runs, 1);
   EXPECT_EQ(OwnerSeen, 0);
   EXPECT_EQ(dueOwner, 0);
   EXPECT_EQ(laterOwner, 6);
   ASSERT_EQ(TimedCallbacks.elms(), 1);
   EXPECT_GE(TimedCallbackCheck, now);

   // a callback that empties the list ends the walk
   Int first = 1, second = 2;
   AddTimedCallback(first, RecordRun, now);
   AddTimedCallback(second, ClearList, now);
   // The list holds laterOwner, first and second. One more run, with first still 1, shows that
   // second was reached before first although it was added later.
   ProcessDueCallbacks();
   EXPECT_EQ(Runs, 2);
   EXPECT_EQ(second, 0);
   EXPECT_EQ(first, 1);
   EXPECT_EQ(TimedCallbacks.elms(), 0);
}
