// The system interface: log lines, translation, and the input method around text fields.
#include <gtest/gtest.h>

#include "Gui/GUI.h"

#include "BackendFixture.h"

using namespace TG;
using Fixture::ImeRecord;

namespace {

TEST(RmlUiSystem, logLinesCarryTheirTypePrefixAndUtf8Text)
{
   LogLines log;
   RmlUiBackend::TallgrimSystemInterface system;
   const struct { Rml::Log::Type type; const char *line; } cases[] = {
      {Rml::Log::LT_ERROR, "[RmlUi error] m"}, {Rml::Log::LT_ASSERT, "[RmlUi error] m"}, {Rml::Log::LT_WARNING, "[RmlUi warn ] m"},
      {Rml::Log::LT_ALWAYS, "[RmlUi] m"},      {Rml::Log::LT_INFO, "[RmlUi] m"},        {Rml::Log::LT_DEBUG, "[RmlUi] m"},
      {Rml::Log::LT_MAX, "[RmlUi] m"},
   };
   for(const auto &c : cases) EXPECT_TRUE(system.LogMessage(c.type, "m"));
   system.LogMessage(Rml::Log::LT_WARNING, "J\xC3\xBCrgen's folder");
   const std::vector<std::string> lines = log.all();
   // Must be fatal, since the loop below indexes the lines by case; the extra one is the UTF-8
   // message.
   ASSERT_EQ(lines.size(), std::size(cases) + 1);
   for(size_t i = 0; i < std::size(cases); i++) EXPECT_EQ(lines[i], cases[i].line) << i;
   EXPECT_EQ(lines.back(), "[RmlUi warn ] J\xC3\xBCrgen's folder");
}

TEST(RmlUiSystem, translationIsTheIdentity)
{
   RmlUiBackend::TallgrimSystemInterface system;
   Rml::String same = "#{key}", out;
   // The same string serves as output and input here, so the call must not clear its target before
   // reading the source. The second call writes to a separate, empty target.
   EXPECT_EQ(system.TranslateString(same, same), 0);
   EXPECT_EQ(same, "#{key}");
   EXPECT_EQ(system.TranslateString(out, same), 0);
   EXPECT_EQ(out, "#{key}");
}

// The backend's input method hooks and the keyboard state are globals, so each test starts from a
// known state with recording calls installed, and teardown puts the engine's own back.
class RmlUiIme : public testing::Test {
protected:
   void SetUp() override
   {
      ImeRecord::install();
      Keyboard.imeAssociated = false;
      Keyboard.imeWanted = false;
      RmlUiBackend::KeyboardActive = false;
   }
   void TearDown() override
   {
      RmlUiBackend::Ime = RmlUiBackend::EngineIme;
      RmlUiBackend::KeyboardActive = false;
      Keyboard.imeAssociated = false;          // the start-up value
      GUI.keyboardFocusType = 0;
   }
   RmlUiBackend::TallgrimSystemInterface system;
};

TEST_F(RmlUiIme, activationAssociatesOnceAndPlacesBothWindowsAtEveryCaret)
{
   system.ActivateKeyboard({10.5f, 20.4f}, 17.5f);
   system.ActivateKeyboard({30.f, 40.f}, 10.f);
   // Coordinates and line height are rounded to whole pixels: 10.5 becomes 11, 20.4 becomes 20 and
   // 17.5 becomes 18. The second activation finds the association already made and only moves the
   // windows.
   EXPECT_EQ(ImeRecord::calls, (std::vector<std::string>{"associate 1", "place 11 20 18", "place 30 40 10"}));
   EXPECT_TRUE(RmlUiBackend::KeyboardActive);
   EXPECT_TRUE(Keyboard.imeWanted);
   EXPECT_TRUE(Keyboard.imeAssociated);
   // the composition at (11, 20), the candidates a line lower at (11, 38)
   system.ActivateKeyboard({10.5f, 20.4f}, 17.5f);
   EXPECT_EQ(Keyboard.imeX, 11);
   EXPECT_EQ(Keyboard.imeY, 20);
   EXPECT_EQ(Keyboard.imeY + Keyboard.imeHeight, 38);
}

TEST_F(RmlUiIme, deactivationDissociatesUnlessTheEngineGuiHasATextControl)
{
   system.DeactivateKeyboard();
   EXPECT_TRUE(ImeRecord::calls.empty()) << "no activation came first";

   // Zero means no GUI text control has the keyboard; both 16 and 17 count as one. After the pass
   // with 16 the association stays on, so the activation for 17 starts from an associated state.
   for(const Byte guiFocus : {Byte(0), Byte(16), Byte(17)})
   {
      GUI.keyboardFocusType = guiFocus;
      system.ActivateKeyboard({0, 0}, 10);
      // Drops what the activation recorded, leaving only the calls made by the deactivation to
      // compare.
      ImeRecord::calls.clear();
      system.DeactivateKeyboard();
      const Bool textControl = guiFocus != 0;
      EXPECT_FALSE(RmlUiBackend::KeyboardActive);
      EXPECT_EQ(Keyboard.imeWanted, textControl) << int(guiFocus);
      EXPECT_EQ(Keyboard.imeAssociated, textControl) << int(guiFocus);
      // With a GUI text control focused nothing may be called at all; otherwise exactly one
      // dissociation is expected.
      EXPECT_EQ(ImeRecord::calls, textControl ? std::vector<std::string>{} : std::vector<std::string>{"associate 0"}) << int(guiFocus);
   }
}

} // namespace
