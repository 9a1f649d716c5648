// Run in a process of its own with VNH_LAUNCHER_UI_TRACE set (LauncherUiTrace): the switch is read once.
#include "launcher/ui/controls_fixture.h"

namespace ControlsTest {
namespace {

using UiTrace = ControlsTest;

// The class in the expected line is the element's class at click time, so the button must be
// 'ready'. The last count uses the prefix shared by both lines: 2 means no other element with an
// id logged this click.
TEST_F(UiTrace, aClickOnPlayWritesALineForTheButtonThenOneForTheDocument)
{
   const LauncherTest::LogCapture log;
   click("btn-play");
   EXPECT_EQ(calls(), std::vector<std::string>{"play"});
   EXPECT_EQ(log.count("[launcher-ui] click on #btn-play class='ready'"), 1) << log.all();
   EXPECT_EQ(log.count("[launcher-ui] click on #launcher class=''"), 1) << log.all();
   EXPECT_EQ(log.count("[launcher-ui] click on #"), 2) << log.all();
}

TEST_F(UiTrace, theDragStripTestNamesTheElementUnderTheMouse)
{
   const LauncherTest::LogCapture log;
   EXPECT_FALSE(isOverDragStrip());
   // Before the context has a hovered element the test logs "(none)". The update lays the document
   // out, so that the mouse move can find the element at 450,20.
   ASSERT_TRUE(context->Update());
   context->ProcessMouseMove(450, 20, 0);
   EXPECT_TRUE(isOverDragStrip());
   EXPECT_EQ(log.count("[launcher-ui] drag-strip test: hover=(none)"), 1) << log.all();
   EXPECT_EQ(log.count("[launcher-ui] drag-strip test: hover=div#gap."), 1) << log.all();
}

} // namespace
} // namespace ControlsTest
