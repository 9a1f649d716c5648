// Whole frames as the shell draws them: the shell's test application on an X server of the test's
// own, on lavapipe with the validation layer on, its draw opening scopes on the swapchain image.
// What the window shows is read back from the server's root window.
#include "Engine/Application/PrivateServer.h"
#include "Engine/Application/ShellRun.h"
#include "GpuTestDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace TG {
namespace {

using namespace Fixture;

// (0.39, 0.58, 0.93) through the sRGB swapchain.
constexpr int Clear[3] = {168, 200, 247};

::testing::AssertionResult ShowsTheClearColour(PrivateServer &server, int x, int y)
{
   const unsigned long p = server.pixel(x, y);
   const int rgb[3] = {int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
   for(int i = 0; i < 3; i++)
      if(std::abs(rgb[i] - Clear[i]) > 1) return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << rgb[0] << ", " << rgb[1] << ", " << rgb[2];
   return ::testing::AssertionSuccess();
}

struct FrameLine { int frame, slot; std::string extent; };

std::vector<FrameLine> FrameLines(const std::string &out)
{
   static const std::regex line("frame ([0-9]+) slot=([0-9]) extent=([0-9]+x[0-9]+)");
   std::vector<FrameLine> found;
   for(const auto &l : Lines(out))
   {
      std::smatch m;
      if(std::regex_match(l, m, line)) found.push_back({std::stoi(m[1]), std::stoi(m[2]), m[3]});
   }
   return found;
}

// Waits until a frame has been drawn at that swapchain size, and one more after it.
bool DrawsAt(const ShellChild &child, const std::string &extent)
{
   for(int i = 0; i < 1500; i++)
   {
      const std::vector<FrameLine> frames = FrameLines(child.out());
      int at = 0;
      for(const FrameLine &f : frames) at += f.extent == extent;
      if(at >= 2) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
   return false;
}

class FrameWindow : public ::testing::Test {
protected:
   void SetUp() override
   {
      if(!TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      GpuTestEnv::use();                    // the child inherits lavapipe and the validation log
      server = std::make_unique<PrivateServer>();
      ASSERT_NE(server->x, nullptr) << "Xvfb did not start";
   }
   std::unique_ptr<ShellChild> start(const Vars &extra)
   {
      Vars vars{{"DISPLAY", server->name}, {"SHELL_FLAGS", "90"}, {"SHELL_FRAMES", "301"}}; // the last update ends the loop undrawn
      for(const auto &[name, value] : extra) vars[name] = value;
      return std::make_unique<ShellChild>(SHELL_TEST_APP, vars);
   }
   std::unique_ptr<PrivateServer> server;
};

TEST_F(FrameWindow, framesAlternateSlotsShowTheFirstUseClearAndGoOnThroughAResize)
{
   const auto child = start({{"SHELL_SCOPES", "2"}, {"SHELL_FRAME_MS", "5"}});
   ASSERT_TRUE(child->waitFor("frame 60 ")) << child->out() << child->err();
   EXPECT_TRUE(ShowsTheClearColour(*server, 300, 200));
   EXPECT_TRUE(ShowsTheClearColour(*server, 639, 359));
   XResizeWindow(server->x, WindowId(*child), 400, 300);
   XFlush(server->x);
   ASSERT_TRUE(DrawsAt(*child, "400x300")) << child->out();
   EXPECT_TRUE(ShowsTheClearColour(*server, 399, 299));
   EXPECT_EQ(child->wait(60000), 0) << child->err();

   const std::vector<FrameLine> frames = FrameLines(child->out());
   ASSERT_EQ(frames.size(), 300u) << child->out();
   int repeats = 0;
   for(size_t i = 1; i < frames.size(); i++) repeats += frames[i].slot == frames[i - 1].slot;
   EXPECT_LE(repeats, 1) << "only a frame skipped by an out-of-date acquire keeps its slot";
   EXPECT_EQ(frames.front().extent, "640x360");
   EXPECT_EQ(frames.back().extent, "400x300");
}

TEST_F(FrameWindow, theDebugFrameClearShowsTheClearColourWithOrWithoutAScope)
{
   for(const char *scopes : {"0", "1"})
   {
      SCOPED_TRACE(scopes);
      const auto child = start({{"SHELL_SCOPES", scopes}, {"SHELL_FRAMES", "1000000"}, {"SHELL_FRAME_MS", "5"}, {"TG_VK_FRAME_CLEAR", "1"}});
      ASSERT_TRUE(child->waitFor("draw 30")) << child->out() << child->err();
      EXPECT_TRUE(ShowsTheClearColour(*server, 320, 180));
   }
}

// The render graph's checks stay quiet over a whole run: nothing in this system leaves a pass, a
// scope or a transient open. The child's log lines are on its standard error.
TEST_F(FrameWindow, threeHundredFramesLogNoRenderGraphReport)
{
   const auto child = start({{"SHELL_SCOPES", "2"}, {"SHELL_FRAME_MS", "5"}});
   EXPECT_EQ(child->wait(60000), 0) << child->err();
   EXPECT_EQ(FrameLines(child->out()).size(), 300u) << child->out();
   EXPECT_NE(child->err().find("Vulkan bespoke pipeline failures"), std::string::npos) << "no log lines: " << child->err();
   EXPECT_EQ(child->err().find("[VkRG]"), std::string::npos) << child->err();
}

// A textured quad sampling a pooled target each frame, through the draw-time binding and a scope on
// that target: every binding is accepted without a report, and the self-test passes once, at the
// first command buffer of the device.
TEST_F(FrameWindow, threeHundredSampledTargetFramesPassTheSelfTestOnceAndLogNoRenderGraphReport)
{
   const auto child = start({{"SHELL_PSO_DRAWS", "1"}, {"SHELL_SAMPLE_TARGET", "1"}, {"SHELL_FRAME_MS", "5"}, {"TG_VK_RG_SELFTEST", "1"}});
   EXPECT_EQ(child->wait(60000), 0) << child->err();
   const std::string err = child->err();
   size_t passes = 0;
   for(const std::string &l : Lines(err)) passes += l.find("Vulkan render graph self-test: PASS cases=74") != std::string::npos;
   EXPECT_EQ(passes, 1u) << err;
   EXPECT_EQ(err.find("[VkRG]"), std::string::npos) << err;
   EXPECT_NE(child->out().find("draw 300"), std::string::npos) << child->out();
}

} // namespace
} // namespace TG
