/*
 * Clicks elements of the launcher's document and checks which handler calls come out and which
 * menus stay open. The fixture supplies the document, click, the list of calls and openMenus. A
 * click can be handled by an element's own listener and by a rule on the whole document, and many
 * cases here check how the two share the work. Comparing the complete call list also catches a
 * handler that runs twice.
 */
#include "launcher/ui/controls_fixture.h"

namespace ControlsTest {
namespace {

using Calls = std::vector<std::string>;

TEST_F(ControlsTest, eachButtonReachesItsHandlerOnce)
{
   struct Case { const char *id; const char *call; };
   const Case cases[] = {
      {"btn-play", "play"}, {"btn-tutorial", "tutorial"}, {"btn-arena", "arena"}, {"btn-citybuild", "citybuild"},
      {"dl-cancel", "downloads cancel"}, {"win-min", "menu minimize"},
   };
   for(const Case &c : cases)
   {
      // The list keeps growing over clicks, so it is emptied per button; otherwise the exact
      // comparison would see the earlier calls too.
      calls().clear();
      click(c.id);
      EXPECT_EQ(calls(), Calls{c.call}) << c.id;
   }
}

TEST_F(ControlsTest, rememberTogglesOnceAndKeepsTheAccountMenuOpen)
{
   click("account");
   ASSERT_EQ(openMenus(), Calls{"account-menu"});
   // The entry lies inside the account menu but does not close it, unlike the entries tested
   // further below.
   click("remember");
   EXPECT_EQ(calls(), Calls{"toggleRemember"});
   EXPECT_EQ(openMenus(), Calls{"account-menu"});
   EXPECT_TRUE(hasClass("account", "open"));
}

TEST_F(ControlsTest, menuButtonsSwitchAndCloseTheirMenus)
{
   click("gear");
   EXPECT_EQ(openMenus(), Calls{"gear-menu"});
   EXPECT_TRUE(hasClass("gear", "open"));
   // Opening one menu closes the other and takes the open mark off its button, so at most one menu
   // shows at a time here.
   click("account");
   EXPECT_EQ(openMenus(), Calls{"account-menu"});
   EXPECT_FALSE(hasClass("gear", "open"));
   EXPECT_TRUE(hasClass("account", "open"));
   click("account");
   EXPECT_EQ(openMenus(), Calls{});
   EXPECT_FALSE(hasClass("account", "open"));
   click("dl-lang");
   EXPECT_EQ(openMenus(), Calls{"dl-lang-menu"});
   // Opening and closing menus is handled within the interface and sends nothing to the launcher.
   EXPECT_TRUE(calls().empty());
}

TEST_F(ControlsTest, clicksInsideAnOpenMenuKeepItAndOtherClicksCloseIt)
{
   click("account");
   click("menu-note");   // no listener of its own, inside the menu: neither the button nor the document closes it
   EXPECT_EQ(openMenus(), Calls{"account-menu"});
   click("account-name");   // inside the button, outside its menu: the button toggles
   EXPECT_EQ(openMenus(), Calls{});

   click("gear");
   click("title");   // empty document area for the listener: the document rule closes the menu
   EXPECT_EQ(openMenus(), Calls{});
   click("account");
   click(document);
   EXPECT_EQ(openMenus(), Calls{});
   EXPECT_TRUE(calls().empty());
}

TEST_F(ControlsTest, menuEntriesCloseTheMenusAndActOnlyWithAnAction)
{
   click("account");
   click("no-action");
   EXPECT_EQ(openMenus(), Calls{});
   EXPECT_TRUE(calls().empty());

   click("account");
   // The entry is found by its position, the second child, so reordering the menu in the document
   // would change what this clicks.
   click(findElement("account-menu")->GetChild(1));
   EXPECT_EQ(openMenus(), Calls{});
   EXPECT_EQ(calls(), Calls{"menu open-account"});

   calls().clear();
   click(findElement("legal")->GetChild(0));
   EXPECT_EQ(calls(), Calls{"menu legal:terms"});
}

// The button's own action must be sent even though the same click then also closes the open menu.
TEST_F(ControlsTest, winCloseSendsCloseThenTheDocumentClosesTheMenus)
{
   click("gear");
   click("win-close");
   EXPECT_EQ(calls(), Calls{"menu close"});
   EXPECT_EQ(openMenus(), Calls{});
}

// Rows are blocked in different ways: by a class (disabled, locked), by an empty data value, or by
// having no data value. The apply button is blocked until its disabled class is removed.
TEST_F(ControlsTest, blockedOverlayRowsAndButtonsDoNothing)
{
   fillRows("dl-tiers", R"(<div id="t-full" class="dl-tier" data-tier="full">full</div>)"
                        R"(<div id="t-off" class="dl-tier disabled" data-tier="hd">hd</div>)"
                        R"(<div id="t-none" class="dl-tier" data-tier="">none</div>)");
   fillRows("dl-voices", R"(<div id="v-de" class="dl-voice" data-lang="de">de</div>)"
                         R"(<div id="v-fr" class="dl-voice locked" data-lang="fr">fr</div>)"
                         R"(<div id="v-none" class="dl-voice">none</div>)");
   for(const char *id : {"t-off", "t-none", "v-fr", "v-none", "dl-apply"}) click(id);
   EXPECT_TRUE(calls().empty());
   click("t-full");
   click("v-de");
   findElement("dl-apply")->SetClass("disabled", false);
   click("dl-apply");
   // The extra parentheses keep the commas inside the braces from being read as separators of the
   // macro's arguments.
   EXPECT_EQ(calls(), (Calls{"downloads tier:full", "downloads voice:de", "downloads apply"}));
}

// Covers row indexes that are plain, large, not a number and absent; none may lead to a call.
TEST_F(ControlsTest, newsRowsWithoutALinkAndTheNewsTabDoNothingYet)
{
   fillRows("news-list", R"(<div id="r0" class="news-row" data-idx="0">a</div>)"
                         R"(<div id="r7" class="news-row" data-idx="7">b</div>)"
                         R"(<div id="rabc" class="news-row" data-idx="abc">c</div>)"
                         R"(<div id="rnone" class="news-row">d</div>)");
   for(const char *id : {"r0", "r7", "rabc", "rnone", "news-banner", "news-more"}) click(id);
   click(findElement("news-tabs")->GetChild(0));
   EXPECT_TRUE(calls().empty());
}

} // namespace
} // namespace ControlsTest
