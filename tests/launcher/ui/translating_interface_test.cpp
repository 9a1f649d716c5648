#include "ui/translating_system_interface.h"

#include "i18n/catalogs.h"
#include "i18n/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The engine's interface as the wrapper sees it: what reached it, answered as the engine does.
struct Wrapped : Rml::SystemInterface {
   // Holds the calls in the order they arrive. JoinPath and GetClipboardText add nothing here;
   // their results are checked through the output argument instead.
   std::vector<std::string> calls;
   double GetElapsedTime()override { calls.push_back("time"); return 12.5; }
   int TranslateString(Rml::String &translated, const Rml::String &input)override
   {
      calls.push_back("translate " + input);
      translated = input;
      return 0;
   }
   void JoinPath(Rml::String &out, const Rml::String &document, const Rml::String &path)override { out = document + "|" + path; }
   bool LogMessage(Rml::Log::Type, const Rml::String &message)override { calls.push_back("log " + message); return false; }
   void SetMouseCursor(const Rml::String &name)override { calls.push_back("cursor " + name); }
   void SetClipboardText(const Rml::String &text)override { calls.push_back("set clipboard " + text); }
   void GetClipboardText(Rml::String &text)override { text = "clipped"; }
   void ActivateKeyboard(Rml::Vector2f at, float height)override
   {
      calls.push_back("keyboard " + std::to_string(int(at.x)) + " " + std::to_string(int(at.y)) + " " + std::to_string(int(height)));
   }
   void DeactivateKeyboard()override { calls.push_back("keyboard off"); }
};

class TranslatingInterface : public testing::Test {
protected:
   void SetUp() override
   {
      LanguageInfo english;
      english.code = english.name = "en";
      // Catalogs are installed for the whole process, so TearDown replaces them with an empty set
      // to keep later tests from finding these texts.
      installCatalogs(english, {loadLanguageCatalog(std::string(LAUNCHER_ASSETS) + "/i18n", "en")});
   }
   void TearDown() override { installCatalogs(LanguageInfo(), {}); }

   Wrapped                    engine;
   // The wrapper works through a pointer to the engine, so the engine is declared first: it is
   // built before the wrapper and destroyed after it.
   TranslatingSystemInterface wrapper{&engine};
};

TEST_F(TranslatingInterface, expandsKnownMarkersAndHandsEverythingElseToTheEngineUnchanged)
{
   const std::string play = translateKey("launcher.play.play");
   ASSERT_EQ(play, "Play");
   // The result is 1 as soon as one marker was expanded, not a count: two markers in a row still
   // give 1. An unknown key next to a known one stays as written. Without a known key, as with an
   // unclosed brace, an empty key or one with a space or colon, the text goes to the engine and
   // its 0 comes back.
   const struct { const char *input; std::string expected; int result; bool reachesEngine; } cases[] = {
      {"#{launcher.play.play}", play, 1, false},
      {"[#{launcher.play.play}] or #{launcher.nope}", "[" + play + "] or #{launcher.nope}", 1, false},
      {"#{launcher.play.play}#{launcher.play.play}", play + play, 1, false},
      {"no marker at all", "no marker at all", 0, true},
      {"#", "#", 0, true},
      {"#{launcher.nope}", "#{launcher.nope}", 0, true},
      {"#{}", "#{}", 0, true},
      {"#{launcher.play.play", "#{launcher.play.play", 0, true},
      {"#{launcher play}", "#{launcher play}", 0, true},
      {"#{launcher:play}", "#{launcher:play}", 0, true},
   };
   for(const auto &c : cases)
   {
      engine.calls.clear();
      // Starting from a text that no case expects proves that the output is written each time,
      // also when nothing is expanded.
      std::string translated = "untouched";
      EXPECT_EQ(wrapper.TranslateString(translated, c.input), c.result) << c.input;
      EXPECT_EQ(translated, c.expected) << c.input;
      // Compares two yes-or-no values: the engine got exactly one call with the full original
      // input, or it must not have. An expanded text that was also passed on would fail here.
      EXPECT_EQ(engine.calls.size() == 1 && engine.calls[0] == std::string("translate ") + c.input, c.reachesEngine) << c.input;
   }
}

TEST_F(TranslatingInterface, passesEveryOtherCallThroughWithItsResult)
{
   EXPECT_EQ(wrapper.GetElapsedTime(), 12.5);
   EXPECT_FALSE(wrapper.LogMessage(Rml::Log::LT_WARNING, "careful"));
   std::string joined, clip;
   wrapper.JoinPath(joined, "doc.rml", "sheet.rcss");
   EXPECT_EQ(joined, "doc.rml|sheet.rcss");
   wrapper.SetMouseCursor("pointer");
   wrapper.SetClipboardText("copied");
   wrapper.GetClipboardText(clip);
   EXPECT_EQ(clip, "clipped");
   wrapper.ActivateKeyboard({10, 20}, 16);
   wrapper.DeactivateKeyboard();
   // One list checks the arguments, the order and that each recorded call arrived just once.
   EXPECT_EQ(engine.calls, (std::vector<std::string>{"time", "log careful", "cursor pointer", "set clipboard copied", "keyboard 10 20 16", "keyboard off"}));
}

} // namespace
