// The launcher as built, in a fresh folder with the build's engine pak, document, fonts and
// catalogs, on an X server of the test's own large enough for its window, with the Vulkan
// validation layer writing to the test's log; the root window is kept as a picture.
#define SHELL_TEST_APP LAUNCHER_EXE
#include "Engine/Application/ShellRun.h"
#include "launcher/shell/window_close.h"

#include "GpuTestDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Engine/Application/PrivateServer.h"   // last: Xlib's macros

namespace {

namespace fs = std::filesystem;
using namespace TG::Fixture;

// What an installed game holds beside the launcher, copied from the build (links stay links).
struct InstalledCopy {
   InstalledCopy()
   {
      const fs::path build = LAUNCHER_BUILD_DIR;
      fs::create_directories(app / "Bin");
      fs::copy_file(LAUNCHER_EXE, exe);
      fs::copy_file(build / "Bin" / "Engine.pak", app / "Bin" / "Engine.pak");
      for(const char *folder : {"Bin/Data", "fonts", "i18n"})
         fs::copy(build / folder, app / folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
   }
   std::string log()const { return ReadAll((app / "log_launcher.txt").string()); }

   TempFolder  folder;
   fs::path    app = folder.path / "app";
   std::string exe = (app / "VarnhollowLauncher").string();
};

struct Picture {
   int width = 0, height = 0;
   std::vector<unsigned long> pixels;   // 0xRRGGBB
   int count(const int r, const int g, const int b, const int tolerance)const
   {
      int n = 0;
      for(const unsigned long p : pixels)
         n += std::abs(int(p >> 16 & 0xFF) - r) <= tolerance && std::abs(int(p >> 8 & 0xFF) - g) <= tolerance && std::abs(int(p & 0xFF) - b) <= tolerance;
      return n;
   }
};

Picture RootPicture(::Display *const x)
{
   Picture picture;
   XWindowAttributes attributes;
   XGetWindowAttributes(x, DefaultRootWindow(x), &attributes);
   picture.width = attributes.width;
   picture.height = attributes.height;
   XImage *const image = XGetImage(x, DefaultRootWindow(x), 0, 0, picture.width, picture.height, AllPlanes, ZPixmap);
   if(!image) return picture;
   for(int y = 0; y < picture.height; y++)
      for(int px = 0; px < picture.width; px++) picture.pixels.push_back(XGetPixel(image, px, y) & 0xFFFFFF);
   XDestroyImage(image);
   return picture;
}

void WritePpm(const Picture &picture, const fs::path &file)
{
   fs::create_directories(file.parent_path());
   std::ofstream out(file, std::ios::binary);
   out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
   for(const unsigned long p : picture.pixels)
   {
      const char rgb[3] = {char(p >> 16 & 0xFF), char(p >> 8 & 0xFF), char(p & 0xFF)};
      out.write(rgb, 3);
   }
}

// The Play button's face, as the swapchain shows the style sheet's colour.
constexpr int PlayFace[3] = {228, 211, 172};

class LauncherWindow : public testing::Test {
protected:
   void SetUp() override
   {
      if(!TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      GpuTestEnv::use();   // the launcher inherits lavapipe and the validation layer writing to the checked log
      server = std::make_unique<PrivateServer>("1920x1080x24");
      ASSERT_NE(server->x, nullptr);
      previousDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
      setenv("DISPLAY", server->name.c_str(), 1);
   }
   void TearDown() override
   {
      if(!previousDisplay.empty()) setenv("DISPLAY", previousDisplay.c_str(), 1);
      server.reset();
   }
   std::unique_ptr<ShellChild> start(const InstalledCopy &copy, const std::vector<std::string> &args = {})
   {
      // The driver's and the layer's one-time allocations outlive their unloading at exit, where the
      // child's leak check can no longer name them (the test programs keep both loaded instead).
      const char *const asan = std::getenv("ASAN_OPTIONS");
      const Vars vars{{"DISPLAY", server->name}, {"XDG_DATA_HOME", (copy.folder.path / "data").string()},
                      {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
      return std::make_unique<ShellChild>(copy.exe, vars, args, copy.app.string());
   }
   void close(ShellChild &child)
   {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      bool sent = false;
      while(!sent && std::chrono::steady_clock::now() < deadline)
      {
         sent = SendClose(child.pid);
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      EXPECT_TRUE(sent) << "no window of the launcher found";
      EXPECT_EQ(child.wait(60000), 0) << child.err();
   }

   std::unique_ptr<PrivateServer> server;
   std::string                    previousDisplay;
};

TEST_F(LauncherWindow, showsTheDocumentWithItsSplashAndTextsInEnglish)
{
   InstalledCopy copy;
   const auto child = start(copy);
   Picture shown;
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
   while(std::chrono::steady_clock::now() < deadline)
   {
      shown = RootPicture(server->x);
      if(shown.count(PlayFace[0], PlayFace[1], PlayFace[2], 3) > 5000) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
   }
   WritePpm(shown, fs::path(ARTEFACTS) / "launcher-window.ppm");
   close(*child);

   EXPECT_GT(shown.count(PlayFace[0], PlayFace[1], PlayFace[2], 3), 5000) << "the Play button's face; picture in " << ARTEFACTS;
   EXPECT_GT(shown.count(0x32, 0x31, 0x51, 12), 1000) << "the shipped splash's violet behind the panels";
   const std::string log = copy.log();
   EXPECT_EQ(log.find("UI init failed"), std::string::npos) << log;
   EXPECT_EQ(log.find("[launcher] font"), std::string::npos) << log;
   for(const char *face : {"Loaded font face 'LatoLatin' [regular]", "Loaded font face 'LatoLatin' [bold]", "Loaded font face 'DejaVu Sans'",
                           "Loaded font face 'EB Garamond' [bold]", "Loaded font face 'cjk-fallback-face'"})
      EXPECT_NE(log.find(face), std::string::npos) << face;
   EXPECT_EQ(log.find("[RmlUi warn"), std::string::npos) << log;
   EXPECT_EQ(log.find("[RmlUi error"), std::string::npos) << log;
}

TEST_F(LauncherWindow, headlessTheDocumentDoesNotStartAndSaysSo)
{
   InstalledCopy copy;
   const auto child = start(copy, {"--headless"});
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
   while(copy.log().find("UI init failed") == std::string::npos && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
   close(*child);
   const std::string log = copy.log();
   const std::size_t backend = log.find("[launcher] RmlUi init failed"), shell = log.find("[launcher] UI init failed — check Bin/Data/RmlUi assets");
   ASSERT_NE(backend, std::string::npos) << log;
   ASSERT_NE(shell, std::string::npos) << log;
   EXPECT_LT(backend, shell);
}

} // namespace
