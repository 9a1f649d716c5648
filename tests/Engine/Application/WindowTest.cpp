// The main window and the keyboard on an X server of the test's own (white root, no window
// manager): keys typed through the server's test extension, focus taken by another window,
// the keyboard layout switched. Nothing here touches the shared test display.
#include "Engine/Application/PrivateServer.h"
#include "Engine/Application/ShellRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace TG::Fixture;

namespace {

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Keeps the order of the output. rfind with position 0 tests for a prefix and does not search the
// rest of the line.
std::vector<std::string> KeyLines(const std::string &out)
{
   std::vector<std::string> found;
   for(const auto &line : Lines(out)) if(line.rfind("keys ", 0) == 0) found.push_back(line);
   return found;
}

// "entry=..." of the key lines, in frame order.
std::vector<std::string> Entries(const std::string &out)
{
   std::vector<std::string> found;
   for(const auto &line : KeyLines(out))
   {
      const auto at = line.find("entry=");
      // Skips the six characters of "entry=" and takes the whole entry, ten characters such as
      // "0061:41:20": the character, the key and a last pair of digits.
      found.push_back(line.substr(at + 6, 10));
   }
   return found;
}

// Every event of the key lines, as "kind:key".
std::vector<std::string> Events(const std::string &out)
{
   std::vector<std::string> found;
   for(const auto &line : KeyLines(out))
   {
      std::istringstream in(line.substr(line.find(" events") + 7));
      // Cuts each event at the slash, so "2:A5/03" is returned as "2:A5"; tests that care about
      // the state after the slash search the raw output.
      for(std::string e; in >> e;) found.push_back(e.substr(0, e.find('/')));
   }
   return found;
}

// Plays the window manager's part, as this server has none: the WM_DELETE_WINDOW message a close
// button would send.
void SendDelete(Display *x, unsigned long window)
{
   XEvent e{};
   e.xclient.type = ClientMessage;
   e.xclient.window = window;
   e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
   e.xclient.format = 32;
   e.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
   e.xclient.data.l[1] = CurrentTime;
   // With an empty event mask the server delivers the event to the client that created the window,
   // whatever that client has selected.
   XSendEvent(x, window, False, NoEventMask, &e);
   // Xlib buffers requests; without the flush the message could stay in this process while the
   // test waits for its effect.
   XFlush(x);
}

int Count(const std::string &out, const std::string &start)
{
   int n = 0;
   for(const auto &line : Lines(out)) n += line.rfind(start, 0) == 0;
   return n;
}

// The count of lines starting with `start` once it reaches `at` (or after 5 s): a loaded machine
// can take longer than a settle pause to turn a sent event into a line.
int CountReaching(const ShellChild &child, const std::string &start, int at)
{
   // Polls up to 500 times, 10 ms apart. The count is returned as found, so a caller comparing for
   // equality also fails when there are too many lines.
   int n = 0;
   for(int i = 0; i < 500 && (n = Count(child.out(), start)) < at; i++) Pause(10);
   return n;
}

// Gives each test a server of its own, so keys, focus and layout changes cannot reach another
// test. A child started in a test body is a local and is destroyed before the server it is
// connected to.
struct WindowTest : testing::Test {
   void SetUp() override
   {
      if(!TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      server = std::make_unique<PrivateServer>();
      ASSERT_NE(server->x, nullptr) << "Xvfb did not start";
   }

   // Starts the test application on the private server and returns once it reports being active,
   // since keys typed before it has the focus would not reach it. The settings made here replace
   // any the caller passed under the same names.
   std::unique_ptr<ShellChild> start(Vars vars)
   {
      vars["DISPLAY"] = server->name;
      vars["SHELL_INPUT"] = "1";
      // Set far beyond the length of a test, so that the child ends by a close request, its own
      // time limit or its owner and not by running out of frames.
      vars["SHELL_FRAMES"] = "1000000";
      vars["SHELL_FRAME_MS"] = "15";
      auto child = std::make_unique<ShellChild>(SHELL_TEST_APP, vars);
      EXPECT_TRUE(child->waitFor("active 1")) << child->out() << child->err();
      return child;
   }

   std::unique_ptr<PrivateServer> server;
};

} // namespace

TEST_F(WindowTest, defaultWindowIsBlackAtTheTopLeftWithHalfTheScreen)
{
   auto child = start({{"SHELL_WINDOW_OPS", "1"}});
   ASSERT_TRUE(child->waitFor("window "));
   const unsigned long black = 0, white = 0xFFFFFF;
   // The window covers x from 1 to 640 and y from 0 to 359. The points lie on both sides of these
   // borders: (640, 359) is its last pixel, (641, 0) and (1, 360) are the first ones outside, and
   // column 0 shows the white root.
   const struct { int x, y; unsigned long colour; } points[] = {
      {1, 0, black}, {640, 359, black}, {300, 200, black},
      {0, 0, white}, {641, 0, white}, {1, 360, white}, {700, 500, white},
   };
   for(const auto &p : points) EXPECT_EQ(server->pixel(p.x, p.y), p.colour) << p.x << ", " << p.y;

   const Window w = WindowId(*child);
   XSizeHints hints{};
   // A maximum size equal to the window's own size is how X tells a window manager that the window
   // is not resizable.
   long supplied = 0;
   ASSERT_TRUE(XGetWMNormalHints(server->x, w, &hints, &supplied));
   EXPECT_TRUE((hints.flags & PMaxSize) && hints.max_width == 640 && hints.max_height == 360) << "a window without 0x10 cannot be resized";

   ASSERT_TRUE(child->waitFor("placed "));
   EXPECT_TRUE(child->waitFor("pos 100 50"));
   EXPECT_TRUE(child->waitFor("windowPos 100 50")) << "the move reported back by the window system\n" << child->out();
   // Far off the left, the caption with its close button stays reachable.
   EXPECT_TRUE(child->waitFor("placed " + std::to_string(32 + 36 - 400) + " 70 400 300")) << child->out();
   // XQueryTree is asked only for the root; the list of children it allocates along the way has to
   // be freed here.
   Window root, parent, *children = nullptr;
   unsigned int count = 0;
   XQueryTree(server->x, w, &root, &parent, &children, &count);
   if(children) XFree(children);
   int rx = 0, ry = 0;
   Window ignored;
   // Asks the server where the window really is, independent of what the child printed. The left
   // edge is 32 + 36 - 400 = -332, which leaves 68 pixels of the 400 on the screen.
   XTranslateCoordinates(server->x, w, root, 0, 0, &rx, &ry, &ignored);
   EXPECT_EQ(rx, 32 + 36 - 400);
   EXPECT_EQ(ry, 70);
}

TEST_F(WindowTest, hintsFollowTheFlags)
{
   // The flags are hexadecimal text: "10" is the resizable bit 0x10.
   const struct { const char *flags; bool decorated, resizable; } cases[] = {
      {"1", false, false},
      {"10", true, true},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.flags);
      auto child = start({{"SHELL_FLAGS", c.flags}});
      ASSERT_TRUE(child->waitFor("window "));
      const Window w = WindowId(*child);
      const Atom motif = XInternAtom(server->x, "_MOTIF_WM_HINTS", False);
      Atom type = None;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char *data = nullptr;
      // The Motif hints are five values: flags, functions, decorations, input mode and status.
      // Xlib returns items of format 32 as an array of long, also where long has 64 bits, hence
      // the cast below.
      ASSERT_EQ(XGetWindowProperty(server->x, w, motif, 0, 5, False, AnyPropertyType, &type, &format, &n, &after, &data), Success);
      ASSERT_EQ(n, 5u);
      const unsigned long *const h = reinterpret_cast<unsigned long *>(data);
      EXPECT_EQ(h[2] != 0, c.decorated);
      EXPECT_EQ((h[1] & 2) != 0, c.resizable);      // the resize function
      XFree(data);
      XSizeHints hints{};
      long supplied = 0;
      XGetWMNormalHints(server->x, w, &hints, &supplied);
      // The size hints must agree with the Motif ones: a resizable window sets no maximum size.
      EXPECT_EQ(!(hints.flags & PMaxSize), c.resizable);
   }
}

TEST_F(WindowTest, typedKeysGiveTheirEventsAndEntries)
{
   auto child = start({{"SHELL_CLOSE_HOOK", "1"}, {"SHELL_FLAGS", "40"}, {"SHELL_SEAMS", "Display.toggle"}});
   auto &x = *server;
   // The pause lets typed keys become printed lines. It is also the only way to check that
   // something did not happen, as there is no line to wait for.
   const auto settle = [&] { Pause(150); };

   // press, release, quick second press
   x.key(XK_a, true); Pause(40); x.key(XK_a, false); Pause(40); x.key(XK_a, true); Pause(40); x.key(XK_a, false);
   settle();
   // Key 41 is the letter A. The second press follows closely enough to arrive as kind 10 in place
   // of 2, while both releases are kind 4.
   EXPECT_THAT(Events(child->out()), testing::ElementsAre("2:41", "4:41", "10:41", "4:41"));
   EXPECT_THAT(child->out(), testing::HasSubstr(" 10:41/0B")) << "bit 8 on the second press";
   const auto typed = Entries(child->out());
   EXPECT_THAT(typed, testing::Contains("0061:41:20"));

   // Marks the end of the entries so far; the letters below are taken only from what is typed
   // after this.
   const size_t before = Entries(child->out()).size();
   // Control does not suppress the letter: with Shift it gives 0041, alone 0061, and only Control
   // with Alt gives no character, 0000.
   x.type({XK_Control_L, XK_Shift_L}, XK_a); settle();
   x.type({XK_Control_L}, XK_a); settle();
   x.type({XK_Control_L, XK_Alt_L}, XK_a); settle();
   std::vector<std::string> letters;
   const auto entries = Entries(child->out());
   // Characters 5 and 6 of an entry are the key. Keeping only 41 drops the entries of the modifier
   // keys and the frames without a letter.
   for(size_t i = before; i < entries.size(); i++)
      if(entries[i].substr(5, 2) == "41") letters.push_back(entries[i].substr(0, 4));
   EXPECT_THAT(letters, testing::ElementsAre("0041", "0061", "0000"));

   // two keys in one frame: their entries in two frames
   x.key(XK_b, true); x.key(XK_c, true); x.key(XK_b, false); x.key(XK_c, false);
   settle();
   const auto lines = KeyLines(child->out());
   const auto first = std::find_if(lines.begin(), lines.end(), [](const std::string &l) { return l.find("entry=0062:42") != std::string::npos; });
   // Both checks have to stop the test, because the lines below read the found line and the one
   // after it.
   ASSERT_NE(first, lines.end());
   ASSERT_NE(first + 1, lines.end());
   EXPECT_THAT(*(first + 1), testing::HasSubstr("entry=0063:43"));
   // The frame number follows the five characters of "keys ". The two numbers must be neighbours:
   // a frame has one entry, and the second letter waits for the next frame, not longer.
   EXPECT_EQ(std::stoi(first->substr(5)) + 1, std::stoi((first + 1)->substr(5)));

   // Alt+F4: only the left Alt alone closes
   x.type({XK_Alt_R}, XK_F4); settle();
   x.type({XK_Alt_L, XK_Shift_L}, XK_F4); settle();
   x.type({XK_Alt_L, XK_Control_L}, XK_F4); settle();
   // Right Alt, or left Alt with Shift or Control, must not have asked for a close. The count is
   // taken after the pauses, when a wrong one would have arrived.
   EXPECT_EQ(Count(child->out(), "closeHook"), 0);
   x.type({XK_Alt_L}, XK_F4); settle();
   EXPECT_EQ(CountReaching(*child, "closeHook", 1), 1);
   // The closing frame still lists F4's push, but its state and the frame's entry no longer show it.
   const auto out = Lines(child->out());
   const auto hook = std::find_if(out.begin(), out.end(), [](const std::string &l) { return l.rfind("closeHook", 0) == 0; });
   ASSERT_NE(hook, out.end());
   // The closing frame prints its key line after the hook's line, so the search starts from there.
   const auto keys = std::find_if(hook, out.end(), [](const std::string &l) { return l.rfind("keys ", 0) == 0; });
   ASSERT_NE(keys, out.end());
   EXPECT_THAT(*keys, testing::HasSubstr("2:73/01"));
   // An event ends its key with a slash and an entry ends it with a colon, so ":73:" can match
   // only an entry for F4.
   EXPECT_THAT(*keys, testing::Not(testing::HasSubstr(":73:")));

   // Alt+Enter passes Shift
   x.type({XK_Alt_L}, XK_Return); settle();
   x.type({XK_Alt_L, XK_Shift_L}, XK_Return); settle();
   // The number is the Shift state handed on: 0 for Alt+Enter, 1 with Shift held.
   EXPECT_EQ(CountReaching(*child, "seam:Display.toggleFullscreen 0", 1), 1);
   EXPECT_EQ(CountReaching(*child, "seam:Display.toggleFullscreen 1", 1), 1);

   // the window manager's close request
   SendDelete(x.x, WindowId(*child));
   settle();
   // The second call of the hook: the first came from Alt+F4, which the child survived because the
   // hook was set.
   EXPECT_EQ(CountReaching(*child, "closeHook", 2), 2) << child->out();
}

// Without a hook, the close request ends the child with exit code 0. With flag 2 neither the
// request nor Alt+F4 may end it.
TEST_F(WindowTest, closeRequestEndsWithoutHookAndNothingUnderNoClose)
{
   auto closable = start({});
   SendDelete(server->x, WindowId(*closable));
   EXPECT_EQ(closable->wait(5000), 0);

   // The time limit lets the child finish by itself after 1.5 s, as no close can end it.
   auto fixed = start({{"SHELL_FLAGS", "2"}, {"SHELL_RUN_MS", "1500"}});
   SendDelete(server->x, WindowId(*fixed));
   server->type({XK_Alt_L}, XK_F4);
   Pause(300);
   // waitpid with WNOHANG returns 0 while the child still runs and does not collect it, so the
   // wait below can still get its exit code. The pid is checked first, as 0 or -1 would ask about
   // other children.
   EXPECT_EQ(fixed->pid > 0 && waitpid(fixed->pid, nullptr, WNOHANG) == 0, true) << "still running";
   EXPECT_EQ(fixed->wait(5000), 0);
}

TEST_F(WindowTest, focusLossReleasesHeldKeysAndComingBackPushesTheModifiers)
{
   auto child = start({{"SHELL_FLAGS", "80"}});
   auto &x = *server;
   x.key(XK_Shift_L, true);
   x.key(XK_a, true);
   Pause(150);
   // Placed at (900, 500), clear of the child's window. Mapping and syncing come before the focus
   // change, because X refuses the focus to a window that is not viewable.
   const Window other = XCreateSimpleWindow(x.x, DefaultRootWindow(x.x), 900, 500, 100, 100, 0, 0, 0);
   XMapWindow(x.x, other);
   XSync(x.x, False);
   XSetInputFocus(x.x, other, RevertToParent, CurrentTime);
   XFlush(x.x);
   ASSERT_TRUE(child->waitFor("active 0")) << child->out();
   Pause(150);
   // Losing the focus releases both keys although they are still held down on the server. The
   // order among them is left open.
   EXPECT_THAT(Events(child->out()), testing::UnorderedElementsAre("2:A0", "2:41", "4:A0", "4:41"));

   const size_t seen = Events(child->out()).size();
   // Released while another window has the focus. The child already reported these keys as up, so
   // coming back must not bring further events for them.
   x.key(XK_a, false);
   x.key(XK_Shift_L, false);
   // Right Alt and left Super go down while the child is inactive; it has to find them held when
   // the focus returns.
   x.key(XK_Alt_R, true);
   x.key(XK_Super_L, true);
   Pause(100);
   XSetInputFocus(x.x, WindowId(*child), RevertToParent, CurrentTime);
   XFlush(x.x);
   ASSERT_TRUE(child->waitFor("active 1 ", 5000)) << child->out();
   Pause(150);
   const auto all = Events(child->out());
   EXPECT_THAT(std::vector<std::string>(all.begin() + seen, all.end()), testing::ElementsAre("2:A5", "2:5B"));
   // Both modifiers arrive in the same frame's line, each as a push with state 03.
   EXPECT_THAT(child->out(), testing::HasSubstr("scan=91 events 2:A5/03 2:5B/03"));
   x.key(XK_Super_L, false);
   x.key(XK_Alt_R, false);
}

TEST_F(WindowTest, layoutMapFollowsTheKeyboardLayout)
{
   auto child = start({});
   // 59 and 5A are the keys Y and Z, which stand in each other's place on a German keyboard; that
   // makes the switch visible.
   ASSERT_TRUE(child->waitFor("layout 59=59 5A=5A")) << child->out();
   // Names the private server explicitly, so that the layout of the display the test run uses
   // stays as it is.
   const std::string command = "setxkbmap -display " + server->name + " de";
   ASSERT_EQ(std::system(command.c_str()), 0);
   // The running child must notice the change by itself; it is not restarted.
   EXPECT_TRUE(child->waitFor("layout 59=5A 5A=59", 5000)) << child->out();
}
