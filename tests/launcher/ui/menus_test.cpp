/*
 * Drives the launcher's menus, download overlay, language list and window buttons in a document
 * supplied by the fixture. click and escapeAction cause a change; openMenus and hasClass show its
 * effect, while calls holds the actions that were asked for and keeps them until it is cleared.
 */
#include "launcher/ui/controls_fixture.h"

#include "libs/rml/TextOf.h"

#include "ui/launcher_ui.h"

namespace ControlsTest {
namespace {

using Names = std::vector<std::string>;

// One press undoes one thing: first the open menu, then the overlay, and with neither left
// escapeAction returns false.
TEST_F(ControlsTest, escapeClosesAMenuThenCancelsTheOverlayThenLetsGo)
{
   findElement("dl-overlay")->SetClass("hidden", false);
   click("gear");
   EXPECT_TRUE(escapeAction());
   EXPECT_EQ(openMenus(), Names{});
   EXPECT_TRUE(calls().empty());   // the overlay stays for the next press
   EXPECT_FALSE(hasClass("dl-overlay", "hidden"));

   EXPECT_TRUE(escapeAction());
   EXPECT_EQ(calls(), Names{"downloads cancel"});

   hideDownloadsOverlay();   // what the cancel does
   calls().clear();
   EXPECT_FALSE(escapeAction());
   EXPECT_TRUE(calls().empty());
}

TEST_F(ControlsTest, hidingTheOverlayClosesItsLanguageMenu)
{
   findElement("dl-overlay")->SetClass("hidden", false);
   click("dl-lang");
   ASSERT_EQ(openMenus(), Names{"dl-lang-menu"});
   hideDownloadsOverlay();
   EXPECT_TRUE(hasClass("dl-overlay", "hidden"));
   EXPECT_EQ(openMenus(), Names{});
   EXPECT_FALSE(hasClass("dl-lang", "open"));
}

// An unmatched name leaves no menu open, not the one from before. "Account" fails on its capital,
// and "dl-lang" is a button whose menu is not opened this way.
TEST_F(ControlsTest, openMenuByNameOpensOnlyTheExactNames)
{
   struct Case { const char *name; Names open; };
   const Case cases[] = {{"account", {"account-menu"}}, {"gear", {"gear-menu"}}, {"Account", {}}, {"dl-lang", {}}, {"", {}}};
   for(const Case &c : cases)
   {
      click("gear");   // something open before each
      openMenuByName(c.name);
      EXPECT_EQ(openMenus(), c.open) << c.name;
   }
}

TEST_F(ControlsTest, languagesMenuRowsAreExactEscapedAndClickable)
{
   showLanguagesMenu({{"en", "English"}, {"de", "Deutsch"}}, "de");
   const Rml::Element *const list = findElement("gear-languages");
   ASSERT_EQ(list->GetNumChildren(), 2);
   const Rml::Element *const en = list->GetChild(0);
   const Rml::Element *const de = list->GetChild(1);
   EXPECT_EQ(en->GetId(), "lang-en");
   EXPECT_EQ(en->GetClassNames(), "menu-item lang");
   EXPECT_EQ(de->GetId(), "lang-de");
   EXPECT_EQ(de->GetClassNames(), "menu-item lang current");
   EXPECT_EQ(de->GetAttribute<Rml::String>("data-action", ""), "lang:de");
   EXPECT_EQ(textOf(en), "English");
   EXPECT_EQ(textOf(de), "Deutsch \u2713");

   // Choosing a row closes the menu, so it is opened again for the second choice.
   click("gear");
   click("lang-en");
   click("gear");
   click("lang-de");
   EXPECT_EQ(calls(), (Names{"menu lang:en", "menu lang:de"}));
   EXPECT_EQ(openMenus(), Names{});

   // The id and the action keep the raw code, and the name stays a single text node; with no
   // current language the row gets no tick.
   showLanguagesMenu({{"x<y", "A & <B>"}}, "");
   const Rml::Element *const odd = findElement("gear-languages")->GetChild(0);
   ASSERT_NE(odd, nullptr);
   EXPECT_EQ(odd->GetId(), "lang-x<y");
   EXPECT_EQ(odd->GetAttribute<Rml::String>("data-action", ""), "lang:x<y");
   ASSERT_EQ(odd->GetNumChildren(), 1);   // one text, no element made of the name
   EXPECT_EQ(textOf(odd), "A & <B>");
   // An empty list removes the old rows.
   showLanguagesMenu({}, "en");
   EXPECT_EQ(findElement("gear-languages")->GetNumChildren(), 0);
}

TEST_F(ControlsTest, dragStripWalkStopsAtControlsAndReachesTheBar)
{
   // No mouse move has been made, so there is no hovered element to walk up from.
   EXPECT_FALSE(isOverDragStrip());   // nothing under the mouse yet
   // Lays the document out; hit testing by coordinates needs the boxes.
   ASSERT_TRUE(context->Update());
   struct Case { int x, y; bool drags; const char *what; };
   const Case cases[] = {
      {450, 20, true, "a plain div in the top bar"},
      {60, 20, true, "the wordmark"},
      {700, 50, true, "the bar itself"},
      {910, 15, false, "the span inside the account chip"},
      {1040, 30, false, "the account chip"},
      {1210, 20, false, "a window button"},
      {600, 300, false, "outside the top bar"},
   };
   for(const Case &c : cases)
   {
      context->ProcessMouseMove(c.x, c.y, 0);
      EXPECT_EQ(isOverDragStrip(), c.drags) << c.what;
   }
   click("account");
   // Without this update the menu just opened has no layout for the mouse to hit.
   ASSERT_TRUE(context->Update());
   context->ProcessMouseMove(920, 55, 0);   // an entry of the open menu, which hangs over the bar
   EXPECT_FALSE(isOverDragStrip());
}

// Both buttons change together, and showing them again takes the class away.
TEST_F(ControlsTest, windowButtonsHideUnderTheSystemFrame)
{
   showWindowButtons(false);
   EXPECT_TRUE(hasClass("win-min", "hidden"));
   EXPECT_TRUE(hasClass("win-close", "hidden"));
   showWindowButtons(true);
   EXPECT_FALSE(hasClass("win-min", "hidden"));
   EXPECT_FALSE(hasClass("win-close", "hidden"));
}

} // namespace
} // namespace ControlsTest
