// The engine's input of scripted frames fed into a test document: what the document hears.
#include <gtest/gtest.h>

#include "Input/Mouse.h"
#include "Input/Touch.h"

#include "BackendFixture.h"

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Event.h>
#include <RmlUi/Core/EventListener.h>
#include <RmlUi/Core/Variant.h>

#include <algorithm>
#include <utility>

using namespace TG;

namespace {

// Each event the document hears: "down 0", "up 0", "move x y", "key <identifier> <modifiers>", "text <utf-8>".
class Heard : public Rml::EventListener {
public:
   void ProcessEvent(Rml::Event &event) override
   {
      const Rml::Dictionary &p = event.GetParameters();
      // A parameter the event does not carry reads as 0.
      const auto number = [&](const char *name) { const auto at = p.find(name); return at == p.end() ? 0 : at->second.Get<int>(0); };
      switch(event.GetId())
      {
         case Rml::EventId::Mousedown: lines.push_back("down " + std::to_string(number("button"))); break;
         case Rml::EventId::Mouseup  : lines.push_back("up " + std::to_string(number("button"))); break;
         case Rml::EventId::Mousemove: lines.push_back("move " + std::to_string(number("mouse_x")) + " " + std::to_string(number("mouse_y"))); break;
         case Rml::EventId::Keydown  : lines.push_back("key " + std::to_string(number("key_identifier")) + " " + std::to_string(number("modifiers"))); break;
         case Rml::EventId::Textinput: lines.push_back("text " + p.at("text").Get<Rml::String>("")); break;
         default: break;
      }
   }
   // Leaves lines empty, so each call returns just what was heard since the one before.
   std::vector<std::string> take() { return std::exchange(lines, {}); }
   std::vector<std::string> lines;
};

// Feeds scripted mouse, touch and keyboard state through the backend into a small document. That
// state is global, so SetUp and TearDown both reset it, and a test changes it and then calls
// frame() to get the lines that one frame caused.
class RmlUiInput : public Fixture::Backend {
protected:
   void SetUp() override
   {
      Backend::SetUp();
      // A fatal failure in the base SetUp returns from that function only, so without this check
      // the document would be made on a fixture that is not ready.
      if(HasFatalFailure()) return;
      // The field is 20 px high with the 40 px button below it, so a click at (5, 5) reaches the
      // field and one at (5, 40) the button. The tab-index lets the div take the focus.
      document = show("input", "body { width: 1280px; height: 720px; font-size: 16px; } input { display: block; width: 200px; height: 20px; }"
                             " #button { height: 40px; tab-index: auto; }",
                      "<input id='field' type='text' value='abc'/><div id='button'/>");
      ASSERT_NE(document, nullptr);
      for(const Rml::EventId id : {Rml::EventId::Mousedown, Rml::EventId::Mouseup, Rml::EventId::Mousemove, Rml::EventId::Keydown, Rml::EventId::Textinput})
         document->AddEventListener(id, &heard);
      Ms = Mouse{};
      // Comes before endFrame(), which then drops anything still queued.
      Keyboard.releaseAll();
      endFrame();
      TouchList.clear();
   }
   void TearDown() override
   {
      TouchList.clear();
      Ms = Mouse{};
      endFrame();
      Backend::TearDown();
   }

   // One frame: the keyboard's frame entry taken, the input fed, the one-frame bits cleared.
   std::vector<std::string> frame()
   {
      Keyboard.update();
      RmlUiBackend::ProcessInput(context);
      endFrame();
      return heard.take();
   }
   void endFrame()
   {
      Keyboard.clear();
      while(Keyboard.ringCount) Keyboard.update();
      Keyboard.k = {};
      // Pushed and released last one frame while held stays: BS_ON | BS_PUSHED becomes BS_ON, and
      // BS_RELEASED becomes 0.
      for(Byte &b : Ms.button) b &= BS_ON;
      Ms.wheel = {0, 0};
   }
   void focus(Int x, Int y)
   {
      click(x, y);
      // Drops the lines of the click itself, so that the test's first frame starts from nothing.
      heard.take();
   }
   // Takes window pixels and stores screen units, so the tests can write the same numbers they
   // expect in the "move" lines.
   void touch(UInt id, Flt px, Flt py) { Touch &t = AddTouch(); t.id = id; t.pos = D.pixelToScreen(Vec2{px, py}); }
   // With c zero only the key is queued, as for backspace, which types no text.
   void type(Byte key, Char c) { Keyboard.push(key, 0x10); if(c) Keyboard.queueChar(c, 0x10); }
   std::string field() { return document->GetElementById("field")->GetAttribute<Rml::String>("value", ""); }

   Rml::ElementDocument *document = nullptr;
   Heard                 heard;
};

using Lines = std::vector<std::string>;

// Virtual-key codes.
constexpr Byte KEY_BACK = 8, KEY_A = 65, KEY_Q = 81, KEY_X = 88, KEY_Y = 89, KEY_LCTRL = 0xA2, KEY_RALT = 0xA5;

TEST_F(RmlUiInput, aTouchIsTheLeftButtonAndASecondFingerWaitsUntilNoneIsLeft)
{
   Ms.windowPixel[0] = Ms.windowPixel[1] = 5;  // the real pointer, never sent while a touch lasts
   touch(7, 100, 300);
   EXPECT_EQ(frame(), (Lines{"move 100 300", "down 0"}));
   TouchList.clear();
   touch(8, 600, 300);                         // a second finger first in the list
   touch(7, 120, 300);
   // The touch is followed by its id and not by its place in the list: finger 8 now comes first,
   // yet the move is that of finger 7.
   EXPECT_EQ(frame(), (Lines{"move 120 300"}));
   TouchList.removeLast();                     // the first finger lifted, the second stays
   // Neither a release nor a jump to finger 8: "up 0" waits until the list is empty.
   EXPECT_EQ(frame(), Lines{});
   TouchList.clear();
   EXPECT_EQ(frame(), (Lines{"up 0"}));
   EXPECT_EQ(context->GetHoverElement(), nullptr) << "moved to (-1000, -1000)";
   EXPECT_EQ(frame(), (Lines{"move 5 5"}));    // the mouse again
}

TEST_F(RmlUiInput, aHiddenCursorSendsTheReleaseButNotThePush)
{
   Ms.windowPixel[0] = Ms.windowPixel[1] = 5;
   Ms.cursorVisible = false;
   Ms.button[1] = BS_ON | BS_PUSHED;
   EXPECT_EQ(frame(), (Lines{"move 5 5"}));
   // A release is sent even while the cursor is hidden, so a button pushed earlier cannot stay
   // down in the document.
   Ms.button[1] = BS_RELEASED;
   EXPECT_EQ(frame(), (Lines{"move 5 5", "up 1"}));
}

TEST_F(RmlUiInput, heldBackspaceDeletesOnceForThePressAndOncePerRepeat)
{
   // A pointer outside the document keeps "move" lines out of what the frames return.
   Ms.windowPixel[0] = Ms.windowPixel[1] = -100;
   focus(5, 5);
   ASSERT_EQ(context->GetFocusElement(), document->GetElementById("field"));
   type(KEY_BACK, 0);
   frame();
   EXPECT_EQ(field(), "ab");
   type(KEY_BACK, 0);                          // repeats of the held key: one per queued entry
   type(KEY_BACK, 0);
   frame();
   // Two entries in one frame take both remaining letters; handling one entry a frame would leave
   // "a".
   EXPECT_EQ(field(), "");
}

TEST_F(RmlUiInput, ctrlCombinationsSendKeysWithoutTextWhileAltGrTypes)
{
   Ms.windowPixel[0] = Ms.windowPixel[1] = -100;
   focus(5, 5);
   // Gets a frame of its own so that Ctrl is already down when the letter arrives.
   Keyboard.push(KEY_LCTRL, 0x1D);
   frame();
   type(KEY_A, 'a');
   const Lines ctrlA = frame();
   EXPECT_EQ(ctrlA, (Lines{"key " + std::to_string(Rml::Input::KI_A) + " " + std::to_string(Rml::Input::KM_CTRL)}));
   Keyboard.release(KEY_A);
   // Left Ctrl is still held, and together with right Alt it makes AltGr, so the character counts
   // as text this time.
   Keyboard.push(KEY_RALT, 0x38);
   frame();
   type(KEY_Q, '@');
   const Lines altGrQ = frame();
   EXPECT_EQ(altGrQ.back(), "text @");
   EXPECT_EQ(field(), "abc@");
}

TEST_F(RmlUiInput, aFocusedButtonGetsOneCharacterAFrame)
{
   Ms.windowPixel[0] = Ms.windowPixel[1] = -100;
   focus(5, 40);
   ASSERT_EQ(context->GetFocusElement(), document->GetElementById("button"));
   type(KEY_X, 'x');
   Keyboard.release(KEY_X);
   type(KEY_Y, 'y');
   Lines heardNow = frame();
   // The sum leaves open which of the two characters arrives, as long as it is exactly one.
   EXPECT_EQ(std::count(heardNow.begin(), heardNow.end(), "text x") + std::count(heardNow.begin(), heardNow.end(), "text y"), 1);
}

TEST_F(RmlUiInput, aCharacterBeyondTheBasicPlaneArrivesAsOneCodePoint)
{
   Ms.windowPixel[0] = Ms.windowPixel[1] = -100;
   focus(5, 5);
   // 0xD83D and 0xDE00 combine to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, the four UTF-8 bytes
   // below. The first half has to survive endFrame(), which empties the keyboard between the two
   // frames.
   Keyboard.queueChar(0xD83D, -1);             // the pair split across two frames
   EXPECT_EQ(frame(), Lines{});
   Keyboard.queueChar(0xDE00, -1);
   EXPECT_EQ(frame(), (Lines{"text \xF0\x9F\x98\x80"}));
   Keyboard.queueChar(0xDE00, -1);             // lone halves are dropped
   Keyboard.queueChar(0xD83D, -1);
   Keyboard.queueChar('z', -1);
   EXPECT_EQ(frame(), (Lines{"text z"}));
   EXPECT_EQ(field(), "abc\xF0\x9F\x98\x80z");
}

} // namespace
