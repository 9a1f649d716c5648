// Screenshots in whole runs of the shell's test application on lavapipe under Xvfb, validation on:
// the frame cleared by the first use of the swapchain's target is asked for at the third frame and
// written after the next one, the same picture the X server shows.
#include "Graphics/Image/Image.h"
#include "Misc/Color.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include "Engine/Application/PrivateServer.h"
#include "Engine/Application/ShellRun.h"
#include "Engine/TempFolder.h"
#include "GpuTestDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace TG {
namespace {

namespace fs = std::filesystem;
using namespace Fixture;

std::vector<unsigned char> Bytes(const fs::path &path)
{
   std::ifstream in(path, std::ios::binary);
   return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ScreenshotRun : public ::testing::Test {
protected:
   void SetUp() override
   {
      if(!TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      GpuTestEnv::use();
      server = std::make_unique<PrivateServer>();
      ASSERT_NE(server->x, nullptr) << "Xvfb did not start";
   }

   // Runs the application until the file is there and gives its output; the pixel the X server
   // shows at the window's (8, 8) meanwhile goes to shown.
   std::string run(const std::string &name, const bool alpha, unsigned long *shown = nullptr)
   {
      Vars vars{{"DISPLAY", server->name}, {"SHELL_SCOPES", "1"}, {"SHELL_SCREENSHOT", name},
                {"SHELL_FRAMES", "120"}, {"SHELL_FRAME_MS", "25"}};
      if(alpha) vars["SHELL_SCREENSHOT_ALPHA"] = "1";
      const std::uintmax_t validation = GpuTestEnv::logSize();
      ShellChild child(copy.exe, vars);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while(!fs::exists(folder / name) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // The window's pixel at (8, 8), as the server shows it while the application still presents.
      if(shown)
      {
         unsigned long window = 0;
         while(!(window = WindowId(child)) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
         int rootX = 0, rootY = 0;
         ::Window inner;
         if(window && XTranslateCoordinates(server->x, window, DefaultRootWindow(server->x), 8, 8, &rootX, &rootY, &inner))
            *shown = server->pixel(rootX, rootY);
      }
      EXPECT_EQ(child.wait(120000), 0) << child.err();
      EXPECT_EQ(GpuTestEnv::logSince(validation), "") << "the validation layer's log";
      return child.out() + child.err();
   }

   ShellCopy                      copy;  // the application takes its own folder as the working one
   const Fixture::TempFolder     &folder = copy.folder;
   std::unique_ptr<PrivateServer> server;
};

TEST_F(ScreenshotRun, theClearedFrameIsWrittenAsTheServerShowsItInEachFormat)
{
   unsigned long shown = 0;
   const std::string out = run("shots/a.png", false, &shown);
   ASSERT_TRUE(fs::exists(folder / "shots/a.png")) << out;
   EXPECT_NE(out.find("screenshot requested"), std::string::npos) << out;
   EXPECT_EQ(out.find("VkScreenshot"), std::string::npos) << out; // no failure line, no buffer left listed
   const std::vector<unsigned char> png = Bytes(folder / "shots/a.png");
   ASSERT_GT(png.size(), 26u);
   EXPECT_EQ(png[25], 2) << "three channels";
   Image back;
   ASSERT_TRUE(back.import(FromUTF8((folder / "shots/a.png").c_str()), IMAGE_MEMORY));
   const Int w = back.w, h = back.h;
   ASSERT_GT(w, 0);
   ASSERT_GT(h, 0);
   for(Int y = 0; y < h; y += 13)
      for(Int x = 0; x < w; x += 11)
      {
         const Color c = back.color(x, y);
         ASSERT_NEAR(c.r, 168, 1) << x << "," << y;
         ASSERT_NEAR(c.g, 200, 1) << x << "," << y;
         ASSERT_NEAR(c.b, 247, 1) << x << "," << y;
      }
   const Color c = back.color(8, 8);
   EXPECT_NEAR(Int((shown >> 16) & 0xFF), c.r, 1) << std::hex << shown;
   EXPECT_NEAR(Int((shown >> 8) & 0xFF), c.g, 1) << std::hex << shown;
   EXPECT_NEAR(Int(shown & 0xFF), c.b, 1) << std::hex << shown;

   run("a.jpg", false);
   const std::vector<unsigned char> jpg = Bytes(folder / "a.jpg");
   ASSERT_GT(jpg.size(), 3u);
   EXPECT_TRUE(jpg[0] == 0xFF && jpg[1] == 0xD8 && jpg[2] == 0xFF) << "a JPEG";

   run("alpha.png", true);
   const std::vector<unsigned char> withAlpha = Bytes(folder / "alpha.png");
   ASSERT_GT(withAlpha.size(), 26u);
   EXPECT_EQ(withAlpha[25], 6) << "four channels";
}

} // namespace
} // namespace TG
