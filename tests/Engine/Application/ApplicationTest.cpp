/*
 * Tests application activity changes, the queue of later calls and the sRGB lookup tables. The
 * activity tests share the globals App and D, so the fixture installs a seam observer and counting
 * hooks before each test and clears the touched fields after it. App.setActive then leaves its
 * trace in Seen, Activated and Deactivated, which the tests compare. The queue and table tests
 * need no fixture.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Application/Application.h"
#include "Application/CallLater.h"
#include "Application/Seams.h"
#include "Graphics/Display/Display.h"
#include "Graphics/SRGBTables.h"

#include <cmath>
#include <string>
#include <vector>

using namespace TG;

namespace {

std::vector<std::string> Seen;
void Record(CChar8 *service, CChar8 *) { Seen.push_back(service); }

Int Activated = 0, Deactivated = 0;

struct ActivityFixture : testing::Test {
   void SetUp() override
   {
      Seen.clear();
      Activated = Deactivated = 0;
      SeamObserver = Record;
      App.activateHook = [] { Activated++; };
      App.deactivateHook = [] { Deactivated++; };
   }
   void TearDown() override
   {
      SeamObserver = nullptr;
      App.activateHook = App.deactivateHook = nullptr;
      App.active = App.initialised = 0;
      D.full = false;
   }
   Bool saw(CChar8 *service)const { return std::find(Seen.begin(), Seen.end(), service) != Seen.end(); }
};

} // namespace

// App.active is preset to the value then passed, so the call changes nothing and neither a hook
// nor a seam may fire.
TEST_F(ActivityFixture, unchangedActivityCallsNothing)
{
   App.initialised = 1;
   for(const Bool state : {false, true})
   {
      App.active = state;
      App.setActive(state);
      EXPECT_EQ(Activated + Deactivated, 0);
      EXPECT_TRUE(Seen.empty());
   }
}

TEST_F(ActivityFixture, hooksRunOnceInitialised)
{
   App.setActive(true);                    // the first change only sets initialised
   EXPECT_EQ(Activated, 0);
   EXPECT_TRUE(App.initialised);
   App.setActive(false);
   App.setActive(true);
   EXPECT_EQ(Deactivated, 1);
   EXPECT_EQ(Activated, 1);
   EXPECT_TRUE(saw("Display.setupHdr"));
}

// Only a full-screen display gives the desktop its own mode back when the application leaves.
TEST_F(ActivityFixture, deactivationRestoresTheDesktopOnlyInFullScreen)
{
   // The lambda captures nothing, so the counter it raises must be static; each pass starts it
   // from 0.
   static Int leaves = 0;
   MonitorSystemCalls desktop = DesktopMonitors;
   desktop.leaveFullscreen = [] { leaves++; return true; };
   MonitorSystem = desktop;
   for(const Bool full : {false, true})
   {
      SCOPED_TRACE(full ? "full screen" : "windowed");
      leaves = 0;
      D.full = full;
      MonitorModeChanged = full;           // only full screen switches the monitor's mode
      // Set directly, so that the call below is a real change to inactive.
      App.active = 1;
      App.setActive(false);
      EXPECT_EQ(leaves, full ? 1 : 0);
      EXPECT_FALSE(MonitorModeChanged);
      EXPECT_FALSE(App.active);
   }
   MonitorSystem = DesktopMonitors;
}

TEST(CallLaterQueue, addOnceKeepsOneEntryPerFunction)
{
   static Int runs = 0;
   CallLaterQueue queue;
   void (*const call)() = [] { runs++; };
   EXPECT_TRUE(queue.addOnce(call));
   EXPECT_FALSE(queue.addOnce(call));
   EXPECT_TRUE(queue.pending());
   queue.run();
   EXPECT_EQ(runs, 1);
   EXPECT_FALSE(queue.pending());
   EXPECT_TRUE(queue.addOnce(call));       // a call that ran may be queued again
}

TEST(SRGBTables, everyEntryMatchesTheDoubleFormulas)
{
   FillSRGBTables();
   for(Int i = 0; i < 256; i++)
   {
      SCOPED_TRACE(i);
      const Dbl x = i / 255.0;
      // Entry 10 is 0.0392 and still takes the linear branch; entry 11, 0.0431, takes the power.
      const Dbl decoded = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
      // Only entry 0 is linear here, since 1/255 is about 0.0039 and already above the limit.
      const Dbl encoded = x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
      EXPECT_EQ(ByteToFloatTable[i], Flt(i) / 255);
      EXPECT_EQ(SRGBToLinearTable[i], Flt(decoded));
      EXPECT_EQ(LinearToSRGBTable[i], Flt(encoded));
   }
   EXPECT_EQ(ByteToFloatTable[255], 1);
   // Fixed values catch a mistake that the formulas above might share with the tables.
   EXPECT_NEAR(SRGBToLinearTable[128], 0.2158605, 1e-6);
   EXPECT_NEAR(LinearToSRGBTable[128], 0.7366470, 1e-6);
}
