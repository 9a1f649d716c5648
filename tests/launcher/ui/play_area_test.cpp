/*
 * Checks the launcher's play button, mode buttons, progress bar, status line, pip and account name
 * by calling the setters and reading the classes, texts and box widths they leave in the real
 * document. The setters keep state outside the document (play state, beckon flag, default sub
 * line, last written texts), so the fixture puts the play area's flags back before and after each
 * test. Several tests change an element by hand first: if the hand-made change survives the next
 * setter call, that setter skipped its write.
 */
#include "launcher/ui/controls_fixture.h"

#include "ui/launcher_ui.h"

#include "libs/rml/TextOf.h"

#include "RmlUi/Core/ElementText.h"

namespace ControlsTest {
namespace {

// Texts are unique per test: the element text cache lives for the process.
using ::textOf;
std::string textOf(const char *id) { return textOf(findElement(id)); }

// Counts the children that are not text nodes, so 0 means that markup in a label was shown as
// plain characters and built no elements.
int elementChildren(const char *id)
{
   const Rml::Element *const element = findElement(id);
   int count = 0;
   for(int i = 0; i < element->GetNumChildren(); ++i)
      count += dynamic_cast<const Rml::ElementText *>(element->GetChild(i)) == nullptr;
   return count;
}

// The result follows the order of the names passed in and reports no other class the element
// carries, so an expected list must use that same order.
std::vector<std::string> classesOf(const char *id, std::initializer_list<const char *> names)
{
   std::vector<std::string> set;
   for(const char *name : names)
      if(hasClass(id, name)) set.emplace_back(name);
   return set;
}

using Names = std::vector<std::string>;
const char *const Modes[] = {"btn-tutorial", "btn-arena", "btn-citybuild"};

class PlayArea : public ControlsTest {
protected:
   void SetUp() override
   {
      ControlsTest::SetUp();
      // A fatal assertion in the base SetUp only leaves that function, so without this check the
      // setters below would run on a fixture that is half set up.
      if(HasFatalFailure()) return;
      // The flags live for the process and other suites leave them set: start as a fresh launcher.
      setPlayButton(PLAY_READY, "", "");
      setModeButtonsBeckon(false);
   }
   void TearDown() override
   {
      // The play area's flags live for the process: leave them as a fresh launcher has them.
      setPlayButton(PLAY_READY, "", "");
      setModeButtonsBeckon(false);
      // The default sub line outlives the document too; left set, it would appear in a later test
      // wherever an empty sub text is passed.
      setDefaultPlaySub("");
      ControlsTest::TearDown();
   }
   float fillWidth()
   {
      // Box sizes change at layout, which runs in Update; without it the width from before the
      // last setProgress would be read.
      context->Update();
      return findElement("pfill")->GetBox().GetSize().x;
   }
};

TEST_F(PlayArea, eachStateSetsOnlyItsClassOnPlay)
{
   const char *const names[] = {"ready", "update", "busy", "error", "offline"};
   // The plain integers 0 to 4 match the order of the names, so this loop also pins the numeric
   // values of the play states: a reordered enum fails here.
   for(int state = 0; state < 5; ++state)
   {
      setPlayButton(state, "state label", "");
      EXPECT_EQ(classesOf("btn-play", {"ready", "update", "busy", "error", "offline"}), Names{names[state]}) << state;
   }
   // A state past the last one still removes the class set before it ("offline" from the loop) and
   // puts none in its place. The pip treats -1 the same way below.
   setPlayButton(5, "state label", "");
   EXPECT_EQ(classesOf("btn-play", {"ready", "update", "busy", "error", "offline"}), Names{});
   setStatusPip(PIP_DEGRADED, "degraded pip");
   EXPECT_EQ(classesOf("status-pip", {"unknown", "open", "degraded", "offline"}), Names{"degraded"});
   setStatusPip(-1, "no pip");
   EXPECT_EQ(classesOf("status-pip", {"unknown", "open", "degraded", "offline"}), Names{});
}

TEST_F(PlayArea, modeButtonsBeckonWhileThePlayCannotGoAndAreDisabledWhileBusy)
{
   // Busy wins over beckoning: the buttons get "disabled" alone, here and again at the end of the
   // test where the beckon flag is on.
   setPlayButton(PLAY_BUSY, "busy label", "");
   for(const char *id : Modes) EXPECT_EQ(classesOf(id, {"beckon", "disabled"}), Names{"disabled"}) << id;
   setPlayButton(PLAY_OFFLINE, "offline label", "");
   for(const char *id : Modes) EXPECT_EQ(classesOf(id, {"beckon", "disabled"}), Names{"beckon"}) << id;
   setPlayButton(PLAY_READY, "ready label", "");
   for(const char *id : Modes) EXPECT_EQ(classesOf(id, {"beckon", "disabled"}), Names{}) << id;
   // Two separate causes make the buttons beckon, the offline state and this flag. The flag is set
   // while play is ready, so only the flag can explain the class.
   setModeButtonsBeckon(true);
   for(const char *id : Modes) EXPECT_EQ(classesOf(id, {"beckon", "disabled"}), Names{"beckon"}) << id;
   setPlayButton(PLAY_BUSY, "busy label", "");
   for(const char *id : Modes) EXPECT_EQ(classesOf(id, {"beckon", "disabled"}), Names{"disabled"}) << id;
}

TEST_F(PlayArea, beckonUpdatesTheButtonsOnlyWhenItChanges)
{
   setModeButtonsBeckon(true);
   // Taking the class off one button makes a repeated write visible: it would come back on
   // btn-arena, while btn-tutorial shows that the first call reached the others.
   findElement("btn-arena")->SetClass("beckon", false);   // a second true must not touch it again
   setModeButtonsBeckon(true);
   EXPECT_FALSE(hasClass("btn-arena", "beckon"));
   EXPECT_TRUE(hasClass("btn-tutorial", "beckon"));
   setModeButtonsBeckon(false);
   EXPECT_FALSE(hasClass("btn-tutorial", "beckon"));
}

TEST_F(PlayArea, subLineFallsBackToTheDefaultAndUnchangedTextsAreWrittenOnce)
{
   setDefaultPlaySub("Version 1.2.3");
   setPlayButton(PLAY_READY, "Play once", "");
   EXPECT_EQ(textOf("play-sub"), "Version 1.2.3");
   showPlaySub("Checking files 40%");
   EXPECT_EQ(textOf("play-sub"), "Checking files 40%");
   // An empty sub text means "show the default", not "show nothing".
   showPlaySub("");
   EXPECT_EQ(textOf("play-sub"), "Version 1.2.3");

   EXPECT_EQ(textOf("btn-play"), "Play once");
   // The text cache compares with the last text it was given, not with what the element holds, so
   // this foreign content stays until a different label arrives.
   findElement("btn-play")->SetInnerRML("changed behind the cache");
   setPlayButton(PLAY_READY, "Play once", "");   // the same label again: no write
   EXPECT_EQ(textOf("btn-play"), "changed behind the cache");
   setPlayButton(PLAY_READY, "Play twice", "");
   EXPECT_EQ(textOf("btn-play"), "Play twice");
}

TEST_F(PlayArea, progressWidthBarAndStatusLine)
{
   // The error look is put on by hand to show that progress with a text of its own clears it.
   findElement("status")->SetClass("error", true);
   setProgress(0.5f, "halfway there");
   EXPECT_FALSE(hasClass("pbar", "hidden"));
   // The full track is 300 wide, so a fraction of 0.5 gives 150.
   EXPECT_FLOAT_EQ(fillWidth(), 150.0f);
   EXPECT_EQ(textOf("status"), "halfway there");
   EXPECT_FALSE(hasClass("status", "error"));

   setProgress(-1.0f);
   EXPECT_TRUE(hasClass("pbar", "hidden"));
   EXPECT_EQ(textOf("status"), "halfway there");   // null status: the line stays
   // Shows the bar again without calling setProgress, so the width measured next is the one the
   // 0.5 call left.
   findElement("pbar")->SetClass("hidden", false);
   EXPECT_FLOAT_EQ(fillWidth(), 150.0f);           // and the fill was not touched

   struct Case { float fraction; float width; };
   // Widths come out in whole pixels and stop at the full track: 0.004 of 300 is 1.2 and gives 1,
   // 0.999 gives 299.7 and becomes 300, and 1.2 or 1e30 stay at 300. A fraction of 0 empties the
   // fill but still shows the bar; only a negative one hides it.
   for(const Case c : {Case{0.004f, 1.0f}, Case{0.0f, 0.0f}, Case{1.2f, 300.0f}, Case{1e30f, 300.0f}, Case{0.999f, 300.0f}})
   {
      setProgress(c.fraction);
      EXPECT_FALSE(hasClass("pbar", "hidden")) << c.fraction;
      EXPECT_FLOAT_EQ(fillWidth(), c.width) << c.fraction;
   }
   setProgress(0.25f, "");
   EXPECT_EQ(textOf("status"), "");
}

// An empty bar left by a progress of 0 goes with the error and the closed looks; the busy and the
// other looks keep whatever bar the progress setter gave.
TEST_F(PlayArea, theErrorAndClosedLooksHideTheBar)
{
   const struct { int state; bool hidden; } cases[] = {
      {PLAY_ERROR, true}, {PLAY_OFFLINE, true}, {PLAY_BUSY, false}, {PLAY_UPDATE, false}, {PLAY_READY, false},
   };
   for(const auto &c : cases)
   {
      // Each case starts with the bar visible, so a hidden bar afterwards can only come from
      // setPlayButton.
      setProgress(0.0f);
      setPlayButton(c.state, "look label", "");
      EXPECT_EQ(hasClass("pbar", "hidden"), c.hidden) << c.state;
   }
   setProgress(-1.0f);
}

TEST_F(PlayArea, statusTextAndItsErrorLook)
{
   setStatusText("could not reach the realm", true);
   EXPECT_EQ(textOf("status"), "could not reach the realm");
   EXPECT_TRUE(hasClass("status", "error"));
   setStatusText("", false);
   EXPECT_EQ(textOf("status"), "");
   EXPECT_FALSE(hasClass("status", "error"));
}

TEST_F(PlayArea, pipLabelAndAccountNameAreCutByCodePointsAndShownAsText)
{
   // "Realm open", two spaces and the dot make 13 code points, and 27 more give 40. The dot takes
   // two bytes, so a limit counted in bytes would cut one character too early. The added "y" is
   // the 41st code point and is replaced by the ellipsis.
   const std::string forty = "Realm open \u00b7 " + std::string(27, 'x');   // 40 code points, 41 bytes
   setStatusPip(PIP_OPEN, forty + "y");
   EXPECT_EQ(textOf("status-label"), forty + "\u2026");
   setStatusPip(PIP_OPEN, "<b>bold</b> & {x}");
   EXPECT_EQ(textOf("status-label"), "<b>bold</b> & {x}");
   EXPECT_EQ(elementChildren("status-label"), 0);

   // One accented letter and 31 plain ones are 32 code points in 33 bytes. Exactly 32 pass uncut;
   // the 33rd is dropped for an ellipsis.
   const std::string name32 = "\u00c9" + std::string(31, 'n');
   setAccountName(name32, true);
   EXPECT_EQ(textOf("account-name"), name32);
   EXPECT_TRUE(hasClass("account", "signed-in"));
   setAccountName(name32 + "!", false);
   EXPECT_EQ(textOf("account-name"), name32 + "\u2026");
   EXPECT_FALSE(hasClass("account", "signed-in"));

   setRememberChecked(true);
   EXPECT_TRUE(hasClass("remember", "checked"));
   setRememberChecked(false);
   EXPECT_FALSE(hasClass("remember", "checked"));
}

TEST_F(PlayArea, everySetterIsHarmlessWithoutADocument)
{
   launcherUiState().document = nullptr;
   setPlayButton(PLAY_BUSY, "no document", "none");
   setDefaultPlaySub("no document");
   showPlaySub("none");
   setProgress(0.5f, "none");
   setStatusText("none", true);
   setStatusPip(PIP_OPEN, "none");
   setAccountName("none", true);
   setRememberChecked(true);
   setModeButtonsBeckon(true);
   showLanguagesMenu({{"en", "English"}}, "en");
   showWindowButtons(false);
   hideDownloadsOverlay();
   openMenuByName("gear");
   EXPECT_FALSE(escapeAction());
   EXPECT_FALSE(isOverDragStrip());
   // The document has to be back before the checks read it and before TearDown calls the setters
   // that reset the flags changed here.
   launcherUiState().document = document;
   EXPECT_EQ(textOf("status"), "");
   EXPECT_FALSE(hasClass("btn-play", "busy"));
   EXPECT_EQ(openMenus(), Names{});
}

} // namespace
} // namespace ControlsTest
