#pragma once
// The display's tests on a window of their own under the test display: one window for the suite,
// a display created by each test and deleted after it.
#include "Application/Application.h"
#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"
#include "Platform/Window.h"

#include "Engine/TempFolder.h"
#include "File/DataPath.h"
#include "GpuTestDevice.h"
#include "MainShaderFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace TG::Fixture {

constexpr Int Width = 320, Height = 240;

struct SavedDisplay { bool saved = false, had = false; std::string value; }; // DISPLAY as a suite found it

// A device made by the display on a real window under the test display, validation on.
class RealDisplay : public ::testing::Test {
protected:
   static void SetUpTestSuite()
   {
      const char *const display = std::getenv("TG_TEST_DISPLAY");
      if(!display || !*display) return;
      PointDisplayAt(display);
      GpuTestEnv::use();
      if(!Platform::VideoStart()) return;
      App.window.handle = Platform::WindowCreate("display", 40, 40, Width, Height, Platform::WindowStyle{true, false, false, false, false, false}, true, false);
   }
   static void TearDownTestSuite()
   {
      Platform::WindowDestroy(App.window.handle);
      App.window.handle = nullptr;
      Platform::VideoStop();
      RestoreDisplay();
   }
   // DISPLAY names the suite's server until the suite ends; then the suites after it (and the
   // error boxes of their death tests) see the value it had before.
   static void PointDisplayAt(const char *name)
   {
      if(!savedDisplay.saved)
      {
         const char *const before = std::getenv("DISPLAY");
         savedDisplay = {true, before != nullptr, before ? before : ""};
      }
      setenv("DISPLAY", name, 1);
   }
   static void RestoreDisplay()
   {
      if(!savedDisplay.saved) return;
      if(savedDisplay.had) setenv("DISPLAY", savedDisplay.value.c_str(), 1);
      else unsetenv("DISPLAY");
      savedDisplay = {};
   }
   void SetUp() override
   {
      if(!App.window.handle) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      App.exe = FromUTF8((folder / "display_tests").c_str());
      D.width = Width;
      D.height = Height;
      InitLogging = true;
      // Creation links the main shader set: a "Main" with what the link requires, in the data folder.
      previousDataPath = GetDataPath();
      SetDataPath(Str(folder.path.string().c_str()));
      MainShaderFile().write(folder.path / "Shader" / "Vulkan" / "Main");
   }
   void TearDown() override
   {
      if(VkLogicalDevice || VkInstanceHandle) D.del();
      InitLogging = false;
      App.exe.del();
      SetDataPath(previousDataPath);
   }
   std::string cacheFile()const { return folder / "vulkan_pipeline.cache"; }

   Fixture::TempFolder folder;
   Str previousDataPath;

private:
   static inline SavedDisplay savedDisplay;
};

} // namespace TG::Fixture
