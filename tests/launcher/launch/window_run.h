#pragma once
// The launcher in its window on a 1920 x 1080 X server of the test's own, at the screen's top left,
// its Vulkan device on lavapipe under the validation layer, whose log must stay empty. The folder
// holds the launcher as a fresh install has it, plus the document and the fonts.
#include "Engine/Application/ShellRun.h"
#include "window_shots.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Application/PrivateServer.h"   // last: Xlib's macros

namespace WindowShots {

namespace fs = std::filesystem;
using TG::Fixture::ReadAll;
using TG::Fixture::ShellChild;
using TG::Fixture::Vars;

inline const char LavapipeIcd[] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

inline bool LogHas(const std::string &log, const std::initializer_list<const char *> any)
{
   for(const char *text : any) if(log.find(text) != std::string::npos) return true;
   return false;
}

// The launcher, its engine pak and its translations copied into app, as the end-to-end run's fresh folder.
inline void CopyLauncher(const fs::path &app, const std::string &exe)
{
   const fs::path built = fs::path(LAUNCHER_EXE).parent_path();
   fs::create_directories(app / "Bin");
   fs::copy_file(LAUNCHER_EXE, exe);
   fs::copy_file(built / "Bin" / "Engine.pak", app / "Bin" / "Engine.pak");
   fs::copy(built / "i18n", app / "i18n", fs::copy_options::recursive);
}

struct WindowRun {
   // exe in the folder app, started from work; vars are the run's own settings.
   WindowRun(const std::string &exe, const fs::path &app, const fs::path &work, const Vars &vars) : app(app)
   {
      const fs::path built = fs::path(LAUNCHER_EXE).parent_path();
      if(!fs::exists(app / "Bin" / "Data" / "RmlUi"))
      {
         fs::create_directories(app / "Bin" / "Data");
         fs::copy(built / "Bin" / "Data" / "RmlUi", app / "Bin" / "Data" / "RmlUi", fs::copy_options::recursive);
         if(fs::exists(built / "fonts")) fs::copy(built / "fonts", app / "fonts", fs::copy_options::recursive);
      }
      const fs::path layer = work / "layer";
      fs::create_directories(layer);
      validationLog = (layer / "validation.log").string();
      std::ofstream(validationLog, std::ios::trunc);
      std::ofstream(layer / "vk_layer_settings.txt") << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                                                     << "khronos_validation.log_filename = " << validationLog << "\n"
                                                     << "khronos_validation.report_flags = error,warn,perf\n";
      fs::remove(app / "log_launcher.txt");
      Vars all = vars;
      all["DISPLAY"] = screen.name;
      all["VNH_LAUNCHER_WINDOW_POS"] = "0,0";
      all["VNH_LAUNCHER_SYNC_LOG"] = "1";
      all["VK_DRIVER_FILES"] = LavapipeIcd;
      all["VK_ICD_FILENAMES"] = LavapipeIcd;
      all["VK_INSTANCE_LAYERS"] = "VK_LAYER_KHRONOS_validation";
      all["VK_LAYER_SETTINGS_PATH"] = layer.string();
      // The driver's and the layer's one-time allocations outlive their unloading at exit, where the
      // child's leak check can no longer name them ("<unknown module>"), as in the launcher window test.
      const char *const asan = std::getenv("ASAN_OPTIONS");
      all["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
      if(screen.x) child = std::make_unique<ShellChild>(exe, all, std::vector<std::string>{}, work.string());
   }

   std::string log()const { return ReadAll((app / "log_launcher.txt").string()) + (child ? child->err() : ""); }

   bool awaitLog(const std::initializer_list<const char *> any, const int ms = 60000)const
   {
      for(const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); std::chrono::steady_clock::now() < end;)
      {
         if(LogHas(log(), any)) return true;
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return false;
   }

   // The whole screen as a PNG file beside the build's other screenshots.
   void keepScreen(const std::string &name)
   {
      const int width = DisplayWidth(screen.x, DefaultScreen(screen.x)), height = DisplayHeight(screen.x, DefaultScreen(screen.x));
      XImage *const image = XGetImage(screen.x, DefaultRootWindow(screen.x), 0, 0, width, height, AllPlanes, ZPixmap);
      ASSERT_NE(image, nullptr);
      std::vector<unsigned char> rgb;
      rgb.reserve(static_cast<std::size_t>(width) * height * 3);
      for(int y = 0; y < height; ++y)
         for(int x = 0; x < width; ++x)
         {
            const unsigned long p = XGetPixel(image, x, y);
            rgb.insert(rgb.end(), {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p)});
         }
      XDestroyImage(image);
      fs::create_directories(SCREENSHOT_DIR);
      EXPECT_TRUE(writePng(std::string(SCREENSHOT_DIR) + "/" + name, width, height, rgb)) << name;
   }

   // The centre of the element as the document lays it out in the window at the screen's top left.
   bool centreOf(const char *id, int &x, int &y)const
   {
      Box box;
      if(!documentBox((app / "Bin" / "Data" / "RmlUi" / "launcher.rml").string(), id, 1280, 760, box)) return false;
      x = static_cast<int>(box.left + box.width / 2);
      y = static_cast<int>(box.top + box.height / 2);
      return true;
   }

   // The screen's colour (0xRRGGBB) at the element's centre; -1 when the document has no such element.
   long colourAt(const char *id)
   {
      int x = 0, y = 0;
      return centreOf(id, x, y) ? static_cast<long>(screen.pixel(x, y)) : -1;
   }

   // A left click at the element's centre.
   void clickElement(const char *id)
   {
      int x = 0, y = 0;
      ASSERT_TRUE(centreOf(id, x, y)) << id;
      XTestFakeMotionEvent(screen.x, -1, x, y, CurrentTime);
      XFlush(screen.x);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      XTestFakeButtonEvent(screen.x, 1, True, CurrentTime);
      XFlush(screen.x);
      std::this_thread::sleep_for(std::chrono::milliseconds(80));
      XTestFakeButtonEvent(screen.x, 1, False, CurrentTime);
      XFlush(screen.x);
   }

   int         finish(const int ms = 120000) { return child ? child->wait(ms) : -1; }
   std::string validationProblems()const { return ReadAll(validationLog); }

   fs::path                    app;
   TG::Fixture::PrivateServer  screen{"1920x1080x24"};
   std::string                 validationLog;
   std::unique_ptr<ShellChild> child;
};

} // namespace WindowShots
