// The on-screen keyboard over a small document of text fields, driven by made-up controller states
// and a made-up clock.
#include "ui/launcher_ui_controller.h"
#include "ui/launcher_ui_keyboard.h"

#include "i18n/messages.h"

#include "ElementTree.h"

#include <RmlUi/Core.h>
#include <RmlUi/Core/Event.h>
#include <RmlUi/Core/EventListener.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Takes the place of RmlUi's system interface and keeps errors, warnings and asserts, so a test
// can tell whether a style sheet was understood.
struct LogRecorder final : Rml::SystemInterface {
   std::vector<std::string> problems;
   bool LogMessage(Rml::Log::Type type, const Rml::String &message) override
   {
      if(type == Rml::Log::LT_ERROR || type == Rml::Log::LT_WARNING || type == Rml::Log::LT_ASSERT) problems.push_back(message);
      // True tells RmlUi to carry on; false would make it break into the debugger.
      return true;
   }
};

// Collects the key of the events it hears; -1 marks an event that names no key.
struct KeyRecorder final : Rml::EventListener {
   std::vector<int> keys;
   void ProcessEvent(Rml::Event &event) override
   {
      const auto it = event.GetParameters().find("key_identifier");
      keys.push_back(it == event.GetParameters().end() ? -1 : it->second.Get<int>(-1));
   }
};

// A field for each case isTextInput must tell apart: input types, readonly, disabled, hidden
// itself or by its parent. "plain" has no type and starts with a value.
const char *const Fields = R"(<rml><head><style>
body { display: block; } input, textarea { display: block; width: 200px; height: 20px; } .gone { display: none; }
</style></head><body>
<input id="plain" value="ab"/>
<input id="text" type="text"/><input id="password" type="password"/><input id="search" type="search"/>
<input id="email" type="email"/><input id="number" type="number"/><input id="url" type="url"/>
<input id="check" type="checkbox"/><input id="readonly" type="text" readonly=""/><input id="disabled" disabled=""/>
<input id="hidden" class="gone"/><div class="gone"><input id="inside"/></div>
<textarea id="area"></textarea><textarea id="offarea" disabled=""></textarea><div id="box"></div>
</body></rml>)";

// Runs the keyboard without a launcher: RmlUi is started for each test, a field gets the focus and
// step feeds keyboardStep one frame of controller state with a time. The keyboard's own state lies
// outside the fixture, so SetUp and TearDown both shut it down; keyboardView lets a test look at
// it.
class OnScreenKeyboard : public testing::Test {
protected:
   void SetUp() override
   {
      previousSystem = Rml::GetSystemInterface();
      // RmlUi takes its system interface before Initialise; the old one is put back after
      // Shutdown, which may still log.
      Rml::SetSystemInterface(&system);
      ASSERT_TRUE(Rml::Initialise());
      context = Rml::CreateContext("launcher", {1280, 720});
      ASSERT_NE(context, nullptr);
      document = context->LoadDocumentFromMemory(Fields, "[fields]");
      ASSERT_NE(document, nullptr);
      document->Show();
      context->Update();
      LanguageCatalog catalog;
      catalog.code = "en";
      // Some texts hold <, &, quotes and braces; the hint and label checks expect them back
      // unchanged.
      catalog.texts = {
         {"launcher.controller_keyboard.shift", "Shift"},   {"launcher.controller_keyboard.letters", "<abc>"},
         {"launcher.controller_keyboard.space", "Space"},   {"launcher.controller_keyboard.delete", "Del & back"},
         {"launcher.controller_keyboard.left", "Left"},     {"launcher.controller_keyboard.right", "Right"},
         {"launcher.controller_keyboard.enter", "Enter"},   {"launcher.controller_keyboard.close", "Close"},
         {"launcher.controller_keyboard.hint_select", "A <b>picks</b> & \"types\""},
         {"launcher.controller_keyboard.hint_symbols", "LB letters"},
         {"launcher.controller_keyboard.hint_letters", "LB {symbols}"},
         {"launcher.controller_keyboard.hint_finish", "Menu done"},
      };
      LanguageInfo language;
      language.code = "en";
      installCatalogs(language, {catalog});
      keyboardShutdown();
      failKeyboardLoads(false);
   }
   void TearDown() override
   {
      // Before Rml::Shutdown, which destroys the contexts and documents the keyboard would still
      // point to.
      keyboardShutdown();
      failKeyboardLoads(false);
      installCatalogs(LanguageInfo{}, {});
      Rml::Shutdown();
      Rml::SetSystemInterface(previousSystem);
   }

   Rml::Element *field(const char *id) { return document->GetElementById(id); }
   std::string value(const char *id) { return field(id)->GetAttribute<Rml::String>("value", ""); }
   void focus(const char *id)
   {
      Rml::ElementTree::SetFocus(*context, field(id));
      context->Update();
   }
   bool shown()
   {
      // Lets a show, hide or close take effect in the layout before it is read; no document counts
      // as not shown.
      context->Update();
      const KeyboardView v = keyboardView();
      return v.document && v.document->IsVisible(true);
   }

   // One frame of controller 7. A pushed button is also held, while held alone means pressed in an
   // earlier frame. neutral is true only with no button and the stick at zero, the state that arms
   // the keyboard.
   static ControllerState pad(std::vector<int> pushed = {}, std::vector<int> held = {}, float leftX = 0, float leftY = 0)
   {
      ControllerState s;
      s.id = 7;
      s.index = 0;
      s.controllerMode = s.appActive = s.armed = true;
      for(const int b : pushed) s.pushed[b] = s.held[b] = true;
      for(const int b : held) s.held[b] = true;
      s.analog[LeftX] = leftX;
      s.analog[LeftY] = leftY;
      s.neutral = pushed.empty() && held.empty() && leftX == 0 && leftY == 0;
      return s;
   }
   // Sends one frame and returns whether the keyboard took the controller. Without a time the
   // clock goes on by 0.05 s; a given time is set as it is and later frames count on from it.
   bool step(const ControllerState &s, double at = -1, bool usable = true)
   {
      now = at >= 0 ? at : now + 0.05;
      return keyboardStep(context, s, usable, now);
   }
   // A field focused, the keyboard opened and armed on a neutral frame.
   void openOn(const char *id)
   {
      focus(id);
      ASSERT_TRUE(step(pad()));
      ASSERT_TRUE(keyboardView().armed);
   }
   // The neutral second frame releases A, so the next press is a new one.
   void press(int key)
   {
      selectKey(key);
      step(pad({PadA}));
      step(pad());
   }
   // Needs the keyboard's document to be loaded; a key without a text child gives an empty string.
   std::string label(int key)
   {
      Rml::Element *e = keyboardView().document->GetElementById("ck-" + std::to_string(key));
      return e && e->GetNumChildren() ? static_cast<Rml::ElementText *>(e->GetChild(0))->GetText() : std::string();
   }

   LogRecorder            system;
   KeyRecorder            enter;   // outlives the document it listens on
   Rml::SystemInterface  *previousSystem = nullptr;
   Rml::Context          *context = nullptr;
   Rml::ElementDocument  *document = nullptr;
   double                 now = 100;
};

TEST_F(OnScreenKeyboard, TheDocumentIsTheHintThenFiveRowsOfTenKeysAndItsStyleSheetLoadsCleanly)
{
   const std::string rml = keyboardDocumentText();
   const std::size_t body = rml.find("<body>");
   ASSERT_NE(body, std::string::npos);
   EXPECT_EQ(rml.compare(body, 48, R"(<body><div id="ck-hint" class="hint"></div><div )"), 0) << rml.substr(body, 60);
   std::string expected;
   for(int row = 0; row < 5; ++row)
   {
      expected += R"(<div class="row">)";
      // Ids run on across the rows: the last row holds ck-40 to ck-49.
      for(int k = row * 10; k < row * 10 + 10; ++k) expected += R"(<div class="key" id="ck-)" + std::to_string(k) + R"("></div>)";
      expected += "</div>";
   }
   const std::string head = R"(<body><div id="ck-hint" class="hint"></div>)";
   EXPECT_EQ(rml.substr(body + head.size()), expected + "</body></rml>");
   for(const char *rule : {"z-index: 100000", "tab-index: none", "pointer-events: none", "background-color: #171c24f5",
                           "font-family: LatoLatin", "border: 2dp #c5a76a", "line-height: 31dp", "padding-bottom: 7dp"})
      EXPECT_NE(rml.find(rule), std::string::npos) << rule;

   openOn("plain");
   EXPECT_TRUE(shown());
   // The made-up context has no faces loaded; everything else of the style sheet must be understood.
   std::vector<std::string> problems;
   for(const std::string &p : system.problems)
      if(p.find("No font face") == std::string::npos) problems.push_back(p);
   EXPECT_TRUE(problems.empty()) << problems.front();
   EXPECT_EQ(context->GetFocusElement(), field("plain")) << "the field keeps the focus";

   // At the bottom of the window, and the pointer goes through it to the document below.
   Rml::Element *key = keyboardView().document->GetElementById("ck-45");
   const Rml::Vector2f at = key->GetAbsoluteOffset(), size = key->GetBox().GetSize(Rml::BoxArea::Border);
   EXPECT_GT(size.x, 100.f);
   // The lower edge lies 12 pixels above the bottom of the 720-pixel context, at 708.
   EXPECT_NEAR(keyboardView().document->GetAbsoluteOffset().y + keyboardView().document->GetOffsetHeight(), 720.f - 12.f, 0.5f);
   context->ProcessMouseMove(int(at.x + size.x / 2), int(at.y + size.y / 2), 0);
   Rml::Element *hover = context->GetHoverElement();
   // Either nothing or an element of the fields' document is hovered, as the keyboard's style
   // takes no pointer events.
   EXPECT_TRUE(!hover || hover->GetOwnerDocument() == document);

   // The hint's catalog texts stay text: nothing of them becomes markup.
   Rml::Element *hint = keyboardView().document->GetElementById("ck-hint");
   // Two texts with a line break between them; had "<b>" been parsed there would be more children.
   ASSERT_EQ(hint->GetNumChildren(), 3);
   EXPECT_EQ(hint->GetChild(1)->GetTagName(), "br");
   EXPECT_EQ(static_cast<Rml::ElementText *>(hint->GetChild(0))->GetText(), "A <b>picks</b> & \"types\"");
   EXPECT_EQ(static_cast<Rml::ElementText *>(hint->GetChild(2))->GetText(), "LB {symbols} | Menu done");
   EXPECT_EQ(label(42), "Del & back");
   EXPECT_TRUE(keyboardView().document->GetElementById("ck-0")->IsClassSet("selected"));
   EXPECT_FALSE(keyboardView().document->GetElementById("ck-1")->IsClassSet("selected"));

   // The symbols layout renames the keys and the hint at once.
   step(pad({PadLeftShoulder}));
   EXPECT_EQ(static_cast<Rml::ElementText *>(hint->GetChild(2))->GetText(), "LB letters | Menu done");
   EXPECT_EQ(label(40), "<abc>");
   EXPECT_EQ(label(37), "<");
   EXPECT_EQ(label(15), "&");
   EXPECT_EQ(label(34), "\"");
}

TEST_F(OnScreenKeyboard, OnlyEditableVisibleTextFieldsTakeTypedText)
{
   const std::vector<std::pair<const char *, bool>> cases = {
      {"plain", true},     {"text", true},      {"password", true}, {"search", true},  {"email", true},
      {"number", true},    {"url", true},       {"check", false},   {"readonly", false}, {"disabled", false},
      {"hidden", false},   {"inside", false},   {"area", true},     {"offarea", false},  {"box", false},
   };
   for(const auto &[id, text] : cases)
   {
      ASSERT_NE(field(id), nullptr) << id;
      EXPECT_EQ(isTextInput(field(id)), text) << id;
   }
   EXPECT_FALSE(isTextInput(nullptr));

   // A focused element that takes no text opens nothing, and step returns false.
   focus("check");
   EXPECT_FALSE(step(pad()));
   EXPECT_FALSE(shown());
}

// A row wraps within itself and a column within itself: left from 0 gives 9, not 49, and down from
// 45 gives 5.
TEST_F(OnScreenKeyboard, MovesWrapAtEveryEdge)
{
   openOn("plain");
   struct Move { int from; int button; int to; };
   for(const Move m : {Move{0, PadDpadLeft, 9}, Move{3, PadDpadUp, 43}, Move{45, PadDpadDown, 5}, Move{9, PadDpadRight, 0},
                       Move{12, PadDpadDown, 22}})
   {
      selectKey(m.from);
      step(pad({m.button}));
      // A neutral frame between moves, so each push is a fresh move and not a held repeat.
      step(pad());
      EXPECT_EQ(keyboardView().selected, m.to) << m.from;
   }
   EXPECT_TRUE(keyboardView().document->GetElementById("ck-22")->IsClassSet("selected"));
   EXPECT_FALSE(keyboardView().document->GetElementById("ck-12")->IsClassSet("selected"));
}

// Right stays in the row, 22 to 23 to 24; up goes back ten at a time and wraps, 22, 12, 2, 42.
// Frames lie just before and after the moments of a move, such as 10.39 and 10.41 around 0.4 s.
TEST_F(OnScreenKeyboard, HeldDirectionsMoveOnceThenAfterTheDelayThenAtTheRepeatRate)
{
   struct Hold { const char *what; ControllerState first, held; int step; };
   const std::vector<Hold> holds = {
      {"d-pad right", pad({PadDpadRight}), pad({}, {PadDpadRight}), 1},
      {"stick right", pad({}, {}, 0.6f, 0), pad({}, {}, 0.6f, 0), 1},
      {"stick up", pad({}, {}, 0.1f, 0.7f), pad({}, {}, 0.1f, 0.7f), -10},
   };
   for(const Hold &h : holds)
   {
      openOn("plain");
      selectKey(22);
      // Moves at 0, 0.4, 0.49 and 0.58 s of holding.
      const std::vector<std::pair<double, int>> frames = {{10.00, 1}, {10.20, 1}, {10.39, 1}, {10.41, 2}, {10.48, 2},
                                                          {10.50, 3}, {10.57, 3}, {10.59, 4}};
      for(std::size_t i = 0; i < frames.size(); ++i)
      {
         step(i == 0 ? h.first : h.held, frames[i].first);
         // Third move up: (2 - 3 + 5) % 5 = 4, so key 42; the + 5 keeps the remainder from going
         // negative.
         const int moves = frames[i].second, expected = h.step == 1 ? 20 + (2 + moves) % 10 : ((2 - moves + 5) % 5) * 10 + 2;
         EXPECT_EQ(keyboardView().selected, expected) << h.what << " at " << frames[i].first;
      }
      // Lets go of the direction so that the next case starts a new hold.
      step(pad(), 10.6);
      step(pad(), 10.65);
   }

   openOn("text");
   selectKey(22);
   step(pad({}, {}, 0.5f, 0));   // inside the threshold
   // Two axes at 0.5 are still below the threshold together; 0.6 on one axis moved.
   step(pad({}, {}, 0.5f, 0.5f));
   EXPECT_EQ(keyboardView().selected, 22);
}

// Six keys typed after one push of Y give six shifted characters, and a second push of Y ends it.
TEST_F(OnScreenKeyboard, KeysTypeIntoTheFocusedFieldAndShiftIsALock)
{
   openOn("text");
   step(pad({PadY}));
   step(pad());
   EXPECT_TRUE(keyboardView().shift);
   EXPECT_EQ(label(10), "Q");
   for(const int key : {1, 10, 29, 37, 38, 39}) press(key);
   EXPECT_EQ(value("text"), "@Q\"<>+");
   EXPECT_TRUE(keyboardView().shift) << "shift stays on";
   step(pad({PadY}));
   step(pad());
   EXPECT_FALSE(keyboardView().shift);
   EXPECT_EQ(context->GetFocusElement(), field("text"));

   openOn("plain");   // "ab", the caret at the end
   press(41);
   EXPECT_EQ(value("plain"), "ab ");
   press(42);
   EXPECT_EQ(value("plain"), "ab");
   // Left puts the caret between a and b, so the @ lands there; right then moves it behind b for
   // the last two keys.
   press(43);
   press(45);
   EXPECT_EQ(value("plain"), "a@b");
   press(44);
   press(46);
   press(47);
   EXPECT_EQ(value("plain"), "a@b/_");
   step(pad({PadX}));
   step(pad());
   EXPECT_EQ(value("plain"), "a@b/");
   press(49);
   EXPECT_FALSE(shown());
   // Closing by the key also drops the focus; otherwise the next frame would open the keyboard
   // again.
   EXPECT_NE(context->GetFocusElement(), field("plain"));
}

TEST_F(OnScreenKeyboard, TheSymbolsLayoutReturnsToLettersWithoutChangingShift)
{
   openOn("text");
   step(pad({PadY}));                  // shift on
   step(pad({PadLeftShoulder}));
   step(pad());
   EXPECT_TRUE(keyboardView().symbols);
   EXPECT_EQ(keyLabel(10), "!");
   EXPECT_EQ(keyLabel(26), "\\");
   EXPECT_EQ(keyLabel(27), "|");
   // Key 40 depends on the layout: in symbols it goes back to letters, in letters it toggles
   // shift.
   press(40);
   EXPECT_FALSE(keyboardView().symbols);
   EXPECT_TRUE(keyboardView().shift);
   EXPECT_EQ(label(40), "Shift");

   step(pad({PadLeftShoulder}));
   step(pad({PadY}));                  // in symbols: back to letters only
   EXPECT_FALSE(keyboardView().symbols);
   EXPECT_TRUE(keyboardView().shift);
   step(pad({PadY}));                  // in letters: shift toggles
   EXPECT_FALSE(keyboardView().shift);
   press(40);
   EXPECT_TRUE(keyboardView().shift);
   EXPECT_EQ(value("text"), "");
}

// B and Menu drop the focus as they close the keyboard; leaving controller mode closes it too but
// leaves the field focused.
TEST_F(OnScreenKeyboard, OpensUnarmedAndClosesOnBMenuFocusAndTheMouse)
{
   // The A that focused the field: shown, but it types nothing until a neutral frame.
   focus("text");
   EXPECT_TRUE(step(pad({PadA})));
   EXPECT_TRUE(shown());
   EXPECT_FALSE(keyboardView().armed);
   EXPECT_TRUE(step(pad({}, {PadA})));
   EXPECT_FALSE(keyboardView().armed);
   EXPECT_TRUE(step(pad()));
   EXPECT_TRUE(keyboardView().armed);
   EXPECT_EQ(value("text"), "");

   step(pad({PadB}));
   EXPECT_FALSE(shown());
   EXPECT_NE(context->GetFocusElement(), field("text"));

   // The listener catches the Return key that Menu sends to the field.
   field("plain")->AddEventListener(Rml::EventId::Keydown, &enter);
   openOn("plain");
   EXPECT_TRUE(step(pad({PadMenu})));
   EXPECT_EQ(enter.keys, std::vector<int>{Rml::Input::KI_RETURN});
   EXPECT_FALSE(shown());
   EXPECT_NE(context->GetFocusElement(), field("plain"));

   openOn("plain");
   Rml::ElementTree::SetFocus(*context, field("check"));
   EXPECT_FALSE(step(pad()));
   EXPECT_FALSE(shown());
   EXPECT_EQ(keyboardView().target, nullptr);

   openOn("plain");
   EXPECT_FALSE(step(pad(), -1, false));   // keyboard or mouse used: controller mode is off
   EXPECT_FALSE(shown());
   EXPECT_EQ(context->GetFocusElement(), field("plain"));
   EXPECT_TRUE(step(pad({}, {PadA})));     // back in controller mode, it opens again unarmed
   EXPECT_TRUE(shown());
   EXPECT_FALSE(keyboardView().armed);

   // Another controller: opened afresh for it.
   step(pad());
   // Away from key 0, so the reset to 0 for the new controller can be seen.
   selectKey(5);
   ControllerState other = pad({}, {PadA});   // its A still held: not armed yet
   other.id = 8;
   step(other);
   EXPECT_EQ(keyboardView().selected, 0);
   EXPECT_FALSE(keyboardView().armed);
}

TEST_F(OnScreenKeyboard, ContextChangesShutdownAndLoadFailures)
{
   openOn("plain");
   Rml::ElementDocument *first = keyboardView().document;
   Rml::Context *second = Rml::CreateContext("second", {800, 600});
   ASSERT_NE(second, nullptr);
   // A new context makes the keyboard drop its document in the old one; with no focus there, none
   // is loaded.
   EXPECT_FALSE(keyboardStep(second, pad(), true, now + 1));   // nothing focused there
   EXPECT_EQ(keyboardView().context, second);
   EXPECT_EQ(keyboardView().document, nullptr);
   // RmlUi unloads a closed document at the context's next Update, so the check comes after it.
   context->Update();
   EXPECT_EQ(document->GetContext(), context);
   Rml::Element *root = context->GetRootElement();
   // first may be dangling by now; its address is compared and never read.
   for(int i = 0; i < root->GetNumChildren(); ++i) EXPECT_NE(root->GetChild(i), first) << "the old keyboard is closed";

   openOn("plain");
   keyboardShutdown();
   EXPECT_EQ(keyboardView().context, nullptr);
   EXPECT_EQ(keyboardView().document, nullptr);
   context->Update();
   EXPECT_EQ(context->GetRootElement()->GetNumChildren(), 1);

   failKeyboardLoads(true);
   focus("plain");
   // A failed load returns false and leaves no target, so nothing blocks the retry in the next
   // frame.
   EXPECT_FALSE(step(pad()));   // the controller goes on as the mouse
   EXPECT_EQ(keyboardView().target, nullptr);
   failKeyboardLoads(false);
   EXPECT_TRUE(step(pad()));    // and the next frame tries again
   EXPECT_TRUE(shown());
}

} // namespace
