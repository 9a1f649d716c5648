// A document text field switches the window's text input under the test display.
#include <gtest/gtest.h>

#include "Application/Application.h"
#include "Platform/Platform.h"
#include "Platform/Window.h"

#include "BackendFixture.h"

#include <RmlUi/Core/ElementDocument.h>

#include <SDL.h>

#include <cstdlib>

using namespace TG;

namespace {

class RmlUiTextInputWindow : public Fixture::Backend {
protected:
   void SetUp() override
   {
      const char *const display = std::getenv("TG_TEST_DISPLAY");
      if(!display || !*display) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      setenv("DISPLAY", display, 1);
      ASSERT_TRUE(Platform::VideoStart());
      App.window.handle = Platform::WindowCreate("text input", 40, 40, 320, 240, Platform::WindowStyle{true, false, false, false, false, false}, false, false);
      ASSERT_NE(App.window.handle, nullptr);
      Backend::SetUp();
      RmlUiBackend::Ime = RmlUiBackend::EngineIme;   // the platform layer's calls this time
      Platform::WindowTextInput(App.window.handle, false);
      Keyboard.imeAssociated = false;
   }
   void TearDown() override
   {
      if(!App.window.handle) return;
      Backend::TearDown();
      Keyboard.imeAssociated = true;
      Platform::WindowDestroy(App.window.handle);
      App.window.handle = nullptr;
      Platform::VideoStop();
   }
   void click(Rml::Context &context, Int x, Int y)
   {
      context.ProcessMouseMove(x, y, 0);
      context.ProcessMouseButtonDown(0, 0);
      context.ProcessMouseButtonUp(0, 0);
   }
};

TEST_F(RmlUiTextInputWindow, aFieldTakingTheFocusTurnsTextInputOnAndLosingItTurnsItOff)
{
   Rml::Context *const context = RmlUiBackend::CreateContext("ime");
   ASSERT_NE(context, nullptr);
   Rml::ElementDocument *const document = context->LoadDocumentFromMemory(
      "<rml><head><style>body { width: 1280px; height: 720px; font-size: 16px; } input { display: block; width: 200px; height: 20px; }</style></head>"
      "<body><input id='field' type='text'/></body></rml>");
   ASSERT_NE(document, nullptr);
   document->Show();
   context->Update();
   ASSERT_FALSE(SDL_IsTextInputActive());
   click(*context, 5, 5);
   context->Update();
   EXPECT_TRUE(SDL_IsTextInputActive());
   EXPECT_TRUE(RmlUiBackend::KeyboardActive);
   click(*context, 600, 400);
   context->Update();
   EXPECT_FALSE(SDL_IsTextInputActive());
   EXPECT_FALSE(RmlUiBackend::KeyboardActive);
}

} // namespace
