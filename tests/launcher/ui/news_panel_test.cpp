/*
 * Checks the news panel through the document it renders: posts go in with showNews, the tab is
 * chosen with selectNewsTab, and rows, links and classes are read back. The notice strip and the
 * sliding tab underline are covered too, the latter on a clock set by hand. The panel's state
 * outlasts a single test, so the fixture puts it back around each one.
 */
#include "panel_document.h"

#include "ui/launcher_ui.h"
#include "ui/launcher_ui_controls.h"
#include "ui/launcher_ui_panels.h"

#include "feed/feed_document.h"

#include "Misc/Time.h"

namespace {

// Repeats a whole UTF-8 character, so the length counts characters and not bytes: 130 two-byte
// characters make 260 bytes.
std::string codePoints(const char *unit, const int count)
{
   std::string text;
   for(int i = 0; i < count; ++i) text += unit;
   return text;
}

FeedNews postsOf(const char *kind, const int count)
{
   FeedNews news;
   for(int i = 0; i < count; ++i)
      news.posts.push_back(FeedPost{kind, "2026-09-04", "Post " + std::to_string(i), "", "https://site.test/" + std::to_string(i)});
   return news;
}

class NewsPanelTest : public PanelDocumentTest {
protected:
   void SetUp() override
   {
      PanelDocumentTest::SetUp();
      selectNewsTab("news");              // the panel's state lives for the process
   }
   void TearDown() override
   {
      // Puts tab, placeholder and posts back before the base fixture ends, so the next test finds
      // an empty panel.
      selectNewsTab("news");
      setNewsPlaceholder("");
      showNews(FeedNews{});
      PanelDocumentTest::TearDown();
   }
   Rml::Element *row(const int i) { return document->GetElementById("news-row-" + std::to_string(i)); }
};

// Of 35 posts, NewsPostsKept are held and 8 get a row; a banner picture leaves room for 5. The
// links shrink with the rows, so index i means the same post in both.
TEST_F(NewsPanelTest, rowsAreCappedByTheBannerPictureAndCarryTheirLinks)
{
   FeedNews news = postsOf("news", 35);
   news.newsLink = "https://site.test/news";
   showNews(news);
   EXPECT_EQ(shownNews().posts.size(), NewsPostsKept);
   ASSERT_NE(row(7), nullptr);
   EXPECT_EQ(row(8), nullptr);
   EXPECT_EQ(row(3)->GetClassNames(), "news-row kind-news");
   EXPECT_EQ(row(3)->GetAttribute<Rml::String>("data-idx", ""), "3");
   ASSERT_EQ(newsRowLinks().size(), 8u);
   EXPECT_EQ(newsRowLinks()[7], "https://site.test/7");
   EXPECT_EQ(classesOf("news"), "no-banner");
   EXPECT_EQ(classesOf("news-banner-img"), "empty");
   EXPECT_EQ(classesOf("news-more"), "");

   news.bannerImagePath = "/cache/banner.png";
   news.newsLink.clear();
   showNews(news);
   ASSERT_NE(row(4), nullptr);
   EXPECT_EQ(row(5), nullptr);
   EXPECT_EQ(newsRowLinks().size(), 5u);
   EXPECT_EQ(newsPageLink(), "");
   EXPECT_EQ(classesOf("news"), "");
   EXPECT_EQ(classesOf("news-banner-img"), "");
   EXPECT_EQ(classesOf("news-more"), "hidden");
}

TEST_F(NewsPanelTest, bannerTextsAreCutAndShownLiterally)
{
   FeedNews news;
   showNews(news);
   EXPECT_EQ(textOf("news-banner-title"), "Welcome");
   EXPECT_EQ(textOf("news-banner-kicker"), "");

   news.bannerTitle = codePoints("\u00e9", 130);
   showNews(news);
   // 130 characters are cut to 120 plus the ellipsis; the kicker appears once there is a title.
   EXPECT_EQ(textOf("news-banner-title"), codePoints("\u00e9", 120) + "\u2026");
   EXPECT_EQ(textOf("news-banner-kicker"), "Featured");

   // Looks like a catalog key, a tag and a data binding at once; it must come out letter for
   // letter.
   news.bannerTitle = "#{launcher.play.play} <b>{x}</b>";
   news.posts = {FeedPost{"news", "2026-09-04", "<div id=\"evil\">&amp;{y}</div>", "", ""}};
   showNews(news);
   EXPECT_EQ(textOf("news-banner-title"), "#{launcher.play.play} <b>{x}</b>");
   EXPECT_EQ(document->GetElementById("evil"), nullptr);
   EXPECT_EQ(textBelow(row(0)->GetChild(1)), "<div id=\"evil\">&amp;{y}</div>");
}

TEST_F(NewsPanelTest, rowRmlIsExact)
{
   const FeedPost post{"patch\"", "2026-09-04", "A & B", "", ""};
   // The quote in the kind is escaped too, since it stands inside an attribute and would end it.
   EXPECT_EQ(newsRowRml(2, post), "<div id=\"news-row-2\" class=\"news-row kind-patch&quot;\" data-idx=\"2\">"
                                  "<div class=\"date\">4 Sep</div><div class=\"title\">A &amp; B</div></div>");
}

TEST_F(NewsPanelTest, datesAreFormattedOrCut)
{
   // Text that is not read as a date is cut after six characters: "2026-9-4" loses "-4", while
   // "Sept 4" is exactly six and stays whole.
   const struct { const char *date, *label; } cases[] = {
      {"2026-09-04", "4 Sep"},
      {"2026-09-04T10:00:00Z", "4 Sep"},
      {"2026-9-4", "2026-9\u2026"},
      {"Sept 4", "Sept 4"},
      {"", ""},
      {"2026-xx-04", "4 Jan"},         // no digits read as 0, a month that names January
   };
   for(const auto &c : cases) EXPECT_EQ(newsDateLabel(c.date), c.label) << c.date;
}

TEST_F(NewsPanelTest, placeholderShowsOnlyOnAnEmptyList)
{
   showNews(postsOf("news", 2));
   // Both posts are of kind news, so this tab is empty and shows the placeholder.
   selectNewsTab("patch");
   setNewsPlaceholder("Nothing yet");
   EXPECT_EQ(textOf("news-list"), "Nothing yet");
   EXPECT_EQ(byId("news-list")->GetChild(0)->GetClassNames(), "news-empty");
   setNewsPlaceholder("Still nothing");
   EXPECT_EQ(textOf("news-list"), "Still nothing");

   selectNewsTab("news");
   setNewsPlaceholder("Quiet <times>");
   // A list with rows keeps them; the new text waits for an empty tab.
   EXPECT_NE(row(1), nullptr);
   selectNewsTab("notice");
   EXPECT_EQ(textOf("news-list"), "Quiet <times>");
}

TEST_F(NewsPanelTest, tabsSelectByExactKind)
{
   FeedNews news = postsOf("patch", 2);
   news.posts.push_back(FeedPost{"news", "2026-09-01", "Only news", "", "https://site.test/n"});
   showNews(news);
   selectNewsTab("patch");
   EXPECT_EQ(newsRowLinks(), (std::vector<std::string>{"https://site.test/0", "https://site.test/1"}));
   Rml::Element *tabs = byId("news-tabs");
   EXPECT_EQ(tabs->GetChild(0)->GetClassNames(), "tab");
   EXPECT_EQ(tabs->GetChild(2)->GetClassNames(), "tab active");

   // An unknown name changes nothing: the tab and its two links stay.
   selectNewsTab("Patch");
   EXPECT_EQ(tabs->GetChild(2)->GetClassNames(), "tab active");
   EXPECT_EQ(newsRowLinks().size(), 2u);
   selectNewsTab("news");
   EXPECT_EQ(newsRowLinks(), std::vector<std::string>{"https://site.test/n"});
   EXPECT_EQ(tabs->GetChild(0)->GetClassNames(), "tab active");
}

TEST_F(NewsPanelTest, noticeStripLevels)
{
   const struct { const char *level, *text, *classes; } cases[] = {
      {"info", "", "hidden"},
      {"", "text", "hidden"},
      {"maintenance", "Down", "maintenance"},
      {"notice", "Hello", ""},
      {"offline", "Gone", "offline"},
      {"info", "Note", "info"},
   };
   // The strip needs both a level and a text; the text element is filled even while the strip is
   // hidden. "notice" is the plain look and adds no class.
   for(const auto &c : cases)
   {
      setMotd(c.level, c.text);
      EXPECT_EQ(classesOf("motd"), c.classes) << c.level << "|" << c.text;
      EXPECT_EQ(textOf("motd-text"), c.text);
   }
   setMotd("info", codePoints("x", 200));
   EXPECT_EQ(textOf("motd-text"), codePoints("x", 160) + "\u2026");
}

TEST_F(NewsPanelTest, underlineSlidesFromWhereItIs)
{
   TG::Time.appTime = 100;
   context->Update();
   float newsLeft = 0, newsWidth = 0;
   stepTabUnderline();
   ASSERT_TRUE(measureActiveTab(newsLeft, newsWidth));
   // The line as laid out, in whole pixels.
   const auto lineLeft = [&] {
      context->Update();
      return static_cast<int>(byId("tab-underline")->GetOffsetLeft());
   };
   // Rounds to the nearest pixel, for positions that are not negative.
   const auto px = [](const float v) { return static_cast<int>(v + 0.5f); };
   EXPECT_EQ(lineLeft(), px(newsLeft));
   context->Update();
   EXPECT_EQ(static_cast<int>(byId("tab-underline")->GetOffsetWidth()), px(newsWidth));

   selectNewsTab("patch");
   float patchLeft = 0, patchWidth = 0;
   ASSERT_TRUE(measureActiveTab(patchLeft, patchWidth));
   ASSERT_GT(patchLeft, newsLeft + 20);
   TG::Time.appTime = 100.06;
   stepTabUnderline();
   const float f = tabSlideFraction(0.06);
   const float reached = newsLeft + (patchLeft - newsLeft) * f;
   EXPECT_EQ(lineLeft(), px(reached));

   // The second slide starts where the first had got to, not at its end.
   selectNewsTab("news");
   TG::Time.appTime = 100.07;
   stepTabUnderline();
   // Starts from reached and runs 0.01 s, the time from 100.06 to 100.07.
   const float back = reached + (newsLeft - reached) * tabSlideFraction(0.01);
   EXPECT_EQ(lineLeft(), px(back));
   // 0.24 s after the slide began, longer than the 0.18 s it takes.
   TG::Time.appTime = 100.3;
   stepTabUnderline();
   EXPECT_EQ(lineLeft(), px(newsLeft));
   EXPECT_FLOAT_EQ(tabSlideFraction(0.18), 1.0f);
   // Fast first, slow at the end: half the time covers seven eighths of the way.
   EXPECT_FLOAT_EQ(tabSlideFraction(0.09), 0.875f);
}

} // namespace
