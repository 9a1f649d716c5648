/*
 * Tests the display's monitor records, mode lists and mode switching on a made-up desktop of two
 * screens. The global MonitorSystem table is replaced by one whose functions read and write
 * FakeDesktop's static fields, so a test steers the desktop by assigning to them and reads the
 * call counters afterwards. Those fields and D outlive a test, so SetUp resets them and TearDown
 * installs the real table again.
 */
#include "Application/Application.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/Monitor.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace TG {
namespace {

// A desktop of fake displays; the calls that change the mode are counted.
struct FakeDesktop {
   struct Screen { MonitorArea full, work; std::string name; std::vector<std::pair<Int, Int>> modes; std::pair<Int, Int> current; };
   static inline std::vector<Screen> screens;
   static inline Int window = 0;
   static inline Int enters = 0, leaves = 0;
   static inline bool refuse = false;
   static inline Int refresh = 0;

   // The entries are matched by position, so their order must follow the members of
   // MonitorSystemCalls. A refused mode change is still counted in enters but leaves the screen's
   // current mode alone.
   static constexpr MonitorSystemCalls calls = {
      [] { return Int(screens.size()); },
      [](Int d, MonitorArea &full, MonitorArea &work) {
         // An index outside the list, such as a window on screen -1, is reported as failure
         // instead of being read.
         if(d < 0 || d >= Int(screens.size())) return false;
         full = screens[size_t(d)].full;
         work = screens[size_t(d)].work;
         return true;
      },
      [](Int d) { return screens[size_t(d)].name.c_str(); },
      [](Int d) { return Int(screens[size_t(d)].modes.size()); },
      [](Int d, Int m, Int &w, Int &h) { std::tie(w, h) = screens[size_t(d)].modes[size_t(m)]; return true; },
      [](Int d, Int &w, Int &h) { std::tie(w, h) = screens[size_t(d)].current; return true; },
      [] { return window; },
      [](Int w, Int h) { enters++; if(refuse) return false; screens[size_t(window)].current = {w, h}; return true; },
      [] { leaves++; return true; },
      [](Int) { return refresh; },
   };
};

class Monitors : public ::testing::Test {
protected:
   void SetUp() override
   {
      MonitorSystem = FakeDesktop::calls;
      // The first screen has an overlong name and one mode listed twice; the second starts where
      // the first ends, at x = 1920.
      FakeDesktop::screens = {
         {{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, "a monitor whose name is longer than thirty-one characters",
          {{1920, 1080}, {1280, 1024}, {1920, 1080}, {1600, 1024}, {800, 600}}, {1920, 1080}},
         {{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, "side", {{1280, 1024}, {1024, 768}}, {1280, 1024}},
      };
      FakeDesktop::window = 0;
      FakeDesktop::enters = FakeDesktop::leaves = 0;
      FakeDesktop::refuse = false;
      D.monitors.del();
      D.modes.del();
      D.full = false;
      D.width = D.height = 0;
      App.active = 1;
      MonitorModeChanged = false;
   }
   void TearDown() override
   {
      MonitorSystem = DesktopMonitors;
      D.monitors.del();
      D.modes.del();
      D.full = false;
      App.active = 0;
      MonitorModeChanged = false;
   }
   static std::vector<std::pair<Int, Int>> ModesOf(const Mems<MonitorMode> &modes)
   {
      std::vector<std::pair<Int, Int>> out;
      for(Int i = 0; i < modes.elms(); i++) out.emplace_back(modes[i].width, modes[i].height);
      return out;
   }
};

TEST_F(Monitors, recordsAreFilledOnceWithModesWithoutRefreshDuplicates)
{
   for(Int i = 0; i < 2; i++) EXPECT_TRUE(EnumMonitorsCallback(i));
   ASSERT_EQ(D.monitors.elms(), 2);
   const Monitor &first = D.monitors[0];
   EXPECT_TRUE(first.primary);
   EXPECT_FALSE(D.monitors[1].primary);
   EXPECT_EQ(first.work.bottom, 1040);
   // The record keeps the first 31 characters of the name.
   EXPECT_EQ(std::string(first.name), std::string("a monitor whose name is longer than thirty-one characters").substr(0, 31));
   // 1920x1080 listed twice (two refresh rates): one entry; by height, then width.
   using Modes = std::vector<std::pair<Int, Int>>;
   // 1280x1024 and 1600x1024 have the same height, so width decides between them.
   EXPECT_EQ(ModesOf(first.modes), (Modes{{800, 600}, {1280, 1024}, {1600, 1024}, {1920, 1080}}));

   CollectDisplayModes();
   // The modes of both screens in one list: 1280x1024 exists on both and appears once, 1024x768
   // comes from the second alone.
   EXPECT_EQ(ModesOf(D.modes), (Modes{{800, 600}, {1024, 768}, {1280, 1024}, {1600, 1024}, {1920, 1080}}));
}

TEST_F(Monitors, theWindowsMonitorIsFilledOnFirstUse)
{
   FakeDesktop::window = 1;
   // SetUp emptied D.monitors and nothing was enumerated here, so this call has to fill the record
   // itself.
   Monitor *const m = D.curMonitor();
   ASSERT_NE(m, nullptr);
   EXPECT_EQ(m->full.left, 1920);
   FakeDesktop::window = -1;
   EXPECT_EQ(D.curMonitor(), nullptr);
}

TEST_F(Monitors, fullScreenSwitchesOnlyWhenTheModeDiffersAndRestoresOnlyWhatItChanged)
{
   D.full = true;
   D.width = 1920;
   D.height = 1080;
   // The fake screen starts at 1920x1080, the size asked for.
   EXPECT_FALSE(D.switchMonitorMode()); // already there
   EXPECT_EQ(FakeDesktop::enters, 0);

   D.width = 1280;
   D.height = 1024;
   EXPECT_TRUE(D.switchMonitorMode());
   EXPECT_EQ(FakeDesktop::enters, 1);
   // Set by hand so that the windowed setMonitorMode below has a change to undo; it calls leave
   // and clears the flag. With the flag false, the second call succeeds without calling leave.
   MonitorModeChanged = true;

   D.full = false;
   EXPECT_TRUE(D.setMonitorMode());
   EXPECT_EQ(FakeDesktop::leaves, 1);
   EXPECT_FALSE(MonitorModeChanged);

   EXPECT_TRUE(D.setMonitorMode()); // nothing changed since: no call
   EXPECT_EQ(FakeDesktop::leaves, 1);

   D.full = true;
   // 800x600 differs from the screen's current mode, so a switch is needed and the refusal comes
   // back as false, with no change recorded.
   FakeDesktop::refuse = true;
   D.width = 800;
   D.height = 600;
   EXPECT_FALSE(D.setMonitorMode());
   EXPECT_FALSE(MonitorModeChanged);
}

} // namespace
} // namespace TG
