// The tests' per-frame GUI driver: the pointers a scripted press, move and release leave on the
// manager for each update, the update order and restart, and the deferred calls after the pass.
#include "GuiFrameDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TG {
namespace {

using Fixture::GuiFrameDriver;

std::vector<std::string> Log;

// Records what it sees of the manager when it is updated and drawn.
struct Spy : GuiObj {
   std::string name;
   GuiObjChildren *addOnUpdate = nullptr; // a list to put 'late' on, from inside the pass
   GuiObj *late = nullptr;
   GuiObj *owner = nullptr;
   Spy(const char *n, Rect r) : name(n) { type = GO_BUTTON; visible = true; rect = r; }
   void update(const GuiPC &gpc) override
   {
      Log.push_back(name + (GUI.ms == this ? " ms" : "") + (GUI.msPressed == this ? " pressed" : "") + (Ms.button[0] & BS_PUSHED ? " push" : "")
                    + (Ms.button[0] & BS_RELEASED ? " release" : "") + (gpc.enabled ? "" : " disabled"));
      if(addOnUpdate) { GuiObjChildren *l = addOnUpdate; addOnUpdate = nullptr; l->add(*late, *owner); }
      GUI.queueCall([](Ptr u) { Log.push_back("call " + static_cast<Spy *>(u)->name); }, this);
   }
   void draw(const GuiPC &) override { Log.push_back("draw " + name); }
};

struct GuiFrameDriving : ::testing::Test {
   Desktop desk;
   Desktop *before = GUI.desktop;
   void SetUp() override
   {
      Log.clear();
      desk.rect = {{-1, -1}, {1, 1}};
      GUI.desktop = &desk;
   }
   void TearDown() override
   {
      desk.childList.clear();
      GUI.desktop = before;
      GUI.calls.clear();
   }
};

TEST_F(GuiFrameDriving, aPressMoveAndReleaseLeaveThePointersEachUpdateExpects)
{
   Spy a("a", {{-1, -1}, {0, 1}}), b("b", {{0, -1}, {1, 1}});
   desk.childList.add(a, desk);
   desk.childList.add(b, desk);
   {
      GuiFrameDriver drive;
      drive.run({{{-0.5f, 0}, true}, {{0.5f, 0}, true}, {{0.5f, 0}, false}});
      EXPECT_EQ(GUI.msPressed, nullptr);
      EXPECT_EQ(GUI.ms, &b);
      EXPECT_EQ(drive.frames, 3);
   }
   const std::vector<std::string> want = {
      "a ms pressed push", "b push", "call a", "call b",   // pressed on a
      "a pressed", "b ms", "call a", "call b",        // held, moved onto b: a keeps the press
      "a pressed release", "b ms release", "call a", "call b", // released over b
   };
   EXPECT_EQ(Log, want);
   EXPECT_EQ(GUI.ms, nullptr);                        // the driver put the pointers back
   EXPECT_EQ(Ms.button[0], 0);
}

TEST_F(GuiFrameDriving, childrenAddedDuringThePassAreUpdatedOnceAndDrawnAfter)
{
   Spy a("a", {{-1, -1}, {0, 1}}), late("late", {{0, -1}, {1, 1}});
   a.addOnUpdate = &desk.childList;
   a.late = &late;
   a.owner = &desk;
   desk.childList.add(a, desk);
   desk.disabled = true;                              // the children's context says so
   GuiFrameDriver drive;
   drive.frame({{0.9f, 0.9f}, false}, true);
   const std::vector<std::string> want = {"a disabled", "late disabled", "call a", "call late", "draw a", "draw late"};
   EXPECT_EQ(Log, want);
   desk.disabled = false;
}

} // namespace
} // namespace TG
