// A document text field switches the window's text input under the test display, and so does an
// engine GUI text field taking the keyboard, neither turning it off while the other has the
// keyboard; the clipboard goes through the desktop's.
#include <gtest/gtest.h>

#include "Application/Application.h"
#include "Gui/GUI.h"
#include "Platform/Platform.h"
#include "Platform/Window.h"

#include "BackendFixture.h"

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
      Keyboard.imeAssociated = false;          // the start-up value
      Platform::WindowDestroy(App.window.handle);
      App.window.handle = nullptr;
      Platform::VideoStop();
   }
};

TEST_F(RmlUiTextInputWindow, aFieldTakingTheFocusTurnsTextInputOnAndLosingItTurnsItOff)
{
   ASSERT_NE(show("ime", "body { width: 1280px; height: 720px; font-size: 16px; } input { display: block; width: 200px; height: 20px; }",
                  "<input id='field' type='text'/>"), nullptr);
   ASSERT_FALSE(SDL_IsTextInputActive());
   click(5, 5);
   context->Update();
   EXPECT_TRUE(SDL_IsTextInputActive());
   EXPECT_TRUE(RmlUiBackend::KeyboardActive);
   click(600, 400);
   context->Update();
   EXPECT_FALSE(SDL_IsTextInputActive());
   EXPECT_FALSE(RmlUiBackend::KeyboardActive);
}

// An engine GUI desktop with a text field (kind 17) and a button, the active one while it lives.
struct GuiFields {
   struct Plain : GuiObj {
      explicit Plain(Byte kind) { type = kind; visible = true; rect = {{0, 0}, {0.5f, 0.5f}}; }
      Bool ownFocusFlag()const override { return true; }
   };
   Desktop  desk;
   Plain    field{17}, button{GO_BUTTON};
   Desktop *before = GUI.desktop;
   GuiFields()
   {
      desk.childList.add(field, desk);
      desk.childList.add(button, desk);
      desk.activate();
   }
  ~GuiFields()
   {
      desk.childList.clear();
      GUI.kb = GUI.kbWindow = GUI.menu = nullptr;
      GUI.keyboardFocusType = 0;
      GUI.desktop = before;
   }
};

TEST_F(RmlUiTextInputWindow, aGuiTextFieldTurnsTextInputOnAndADocumentFieldKeepsItOn)
{
   GuiFields gui;
   gui.field.activate();
   EXPECT_TRUE(SDL_IsTextInputActive());
   gui.button.activate();
   EXPECT_FALSE(SDL_IsTextInputActive());

   ASSERT_NE(show("ime", "body { width: 1280px; height: 720px; font-size: 16px; } input { display: block; width: 200px; height: 20px; }",
                  "<input id='field' type='text'/>"), nullptr);
   click(5, 5);                            // a document field takes the keyboard
   context->Update();
   ASSERT_TRUE(SDL_IsTextInputActive());
   gui.field.activate();
   gui.button.activate();                  // the GUI's focus leaves its field: the document's still types
   EXPECT_TRUE(SDL_IsTextInputActive());
   click(600, 400);
   context->Update();
   EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(RmlUiTextInputWindow, aDocumentFieldLosingTheKeyboardLeavesAGuiTextFieldsInputMethod)
{
   GuiFields gui;
   ASSERT_NE(show("ime", "body { width: 1280px; height: 720px; font-size: 16px; } input { display: block; width: 200px; height: 20px; }",
                  "<input id='field' type='text'/>"), nullptr);
   click(5, 5);
   context->Update();
   gui.field.activate();
   click(600, 400);                        // the document lets go of the keyboard
   context->Update();
   EXPECT_FALSE(RmlUiBackend::KeyboardActive);
   EXPECT_TRUE(Keyboard.imeAssociated);
   EXPECT_TRUE(SDL_IsTextInputActive());
   gui.button.activate();
   EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(RmlUiTextInputWindow, theClipboardCarriesUtf8BothWays)
{
   RmlUiBackend::TallgrimSystemInterface &system = *RmlUiBackend::SystemInterface();
   system.SetClipboardText("J\xC3\xBCrgen \xF0\x9F\x98\x80");
   Rml::String text;
   system.GetClipboardText(text);
   EXPECT_EQ(text, "J\xC3\xBCrgen \xF0\x9F\x98\x80");
}

} // namespace
