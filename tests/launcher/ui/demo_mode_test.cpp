/*
 * Runs the launcher's demo mode against the panel document and checks the elements, texts, classes
 * and log lines it leaves. Settings go in through environment variables, which each test sets
 * before it runs the demo code. Timed clicks advance by one frame per demoClickStep(), so tests
 * step the frames themselves and look just before and just after the frame that matters. The frame
 * count, the news, the selected tab and the realm state outlive a single test, so the fixtures
 * reset them.
 */
#include "panel_document.h"

#include "ui/launcher_ui.h"
#include "ui/launcher_ui_controls.h"
#include "ui/launcher_ui_panels.h"

#include "../shell/log_capture.h"
#include "feed/feed_document.h"
#include "shell/launcher.h"
#include "shell/realm_preflight.h"

#include <RmlUi/Core/EventListener.h>

#include <chrono>
#include <cstdlib>

namespace {

// Sets environment variables for the test's lifetime and unsets them afterwards.
class Env {
public:
   // Replaces a value that is already set, and returns the object so that calls can be chained.
   // Only the pointer to the name is kept, so pass a literal or something that outlives this
   // object.
   Env &set(const char *name, const char *value)
   {
      setenv(name, value, 1);
      names.push_back(name);
      return *this;
   }
  ~Env() { for(const char *name : names) unsetenv(name); }

private:
   std::vector<const char *> names;
};

// Keeps one entry per click in both lists, so the same index describes the same event. The target
// is the element that was clicked, not the one the listener sits on: attached to the document, it
// still records "btn-play" for a click that bubbled up.
struct ClickRecorder : Rml::EventListener {
   void ProcessEvent(Rml::Event &event) override
   {
      targets.push_back(event.GetTargetElement() ? event.GetTargetElement()->GetId() : "");
      const auto button = event.GetParameters().find("button");
      // -1 marks an event without a button parameter, which keeps it apart from 0, the left
      // button.
      buttons.push_back(button == event.GetParameters().end() ? -1 : button->second.Get<int>(-1));
   }
   std::vector<std::string> targets;
   std::vector<int>         buttons;
};

class DemoModeTest : public PanelDocumentTest {
protected:
   void SetUp() override
   {
      PanelDocumentTest::SetUp();
      // Without this the frame count would carry on from the previous test and the click frames
      // would be off.
      resetDemoClicks();
      selectNewsTab("news");              // the panel's state lives for the process
   }
   void TearDown() override
   {
      showNews(FeedNews{});
      PanelDocumentTest::TearDown();
   }
   // Runs the per-frame step count times.
   void frames(const int count) { for(int i = 0; i < count; ++i) demoClickStep(); }

   ClickRecorder clicks;                    // outlives the document, which detaches it
};

TEST_F(DemoModeTest, demoFeedHasTheKindsAndDatesOfItsPosts)
{
   const FeedNews news = demoNews();
   ASSERT_EQ(news.posts.size(), 9u);
   const char *kinds[] = {"patch", "news", "notice", "news", "patch", "news", "notice", "news", "news"};
   const char *dates[] = {"2026-09-04", "2026-09-02", "2026-09-01", "2026-08-30", "2026-08-27", "2026-08-20", "2026-08-15", "2026-08-12", "2026-08-05"};
   for(std::size_t i = 0; i < 9; ++i)
   {
      EXPECT_EQ(news.posts[i].kind, kinds[i]);
      EXPECT_EQ(news.posts[i].date, dates[i]);
      EXPECT_FALSE(news.posts[i].title.empty());
      EXPECT_FALSE(news.posts[i].link.empty());
      // Only the last two posts, 7 and 8, come without a summary, so rows with and without one are
      // both covered.
      EXPECT_EQ(news.posts[i].summary.empty(), i >= 7) << i;
   }
   EXPECT_TRUE(news.bannerImagePath.empty());
   EXPECT_FALSE(news.bannerTitle.empty());

   loadDemoFeed();
   // Row ids count from 0, so row 4 without row 5 means five rows, as many as there are posts of
   // kind "news" above. The patch tab below ends at row 1 for its two posts, 0 and 4.
   EXPECT_NE(document->GetElementById("news-row-4"), nullptr);
   EXPECT_EQ(document->GetElementById("news-row-5"), nullptr);
   EXPECT_EQ(classesOf("news"), "no-banner");
   EXPECT_EQ(classesOf("motd"), "info");
   selectNewsTab("patch");
   EXPECT_EQ(document->GetElementById("news-row-2"), nullptr);
   EXPECT_NE(document->GetElementById("news-row-1"), nullptr);
   selectNewsTab("news");
}

TEST_F(DemoModeTest, idListsDropBlanksAndEmptyItems)
{
   EXPECT_EQ(demoIdList(" btn-play, tab ,,gear "), (std::vector<std::string>{"btn-play", "tab", "gear"}));
   // Blanks are removed inside an item too, not just at its ends, so "b t n" becomes one id.
   EXPECT_EQ(demoIdList("b t n"), (std::vector<std::string>{"btn"}));
   EXPECT_TRUE(demoIdList(",").empty());
   EXPECT_TRUE(demoIdList(nullptr).empty());
}

TEST_F(DemoModeTest, clicksFallOnTheirFramesAndMissingIdsAreLogged)
{
   Env env;
   env.set("VNH_LAUNCHER_UI_DEMO_CLICK", "btn-play, tab");
   LauncherTest::LogCapture log;
   byId("btn-play")->AddEventListener(Rml::EventId::Click, &clicks);
   // Frames count from 0: twenty steps are frames 0 to 19, and the next step is frame 20, the
   // default for the first click.
   frames(20);
   EXPECT_TRUE(clicks.targets.empty());
   frames(1);
   EXPECT_EQ(clicks.targets, (std::vector<std::string>{"btn-play"}));
   EXPECT_EQ(clicks.buttons, (std::vector<int>{0}));
   EXPECT_TRUE(log.mentions("[launcher-ui] demo click: #btn-play (frame 20)"));
   frames(8);
   EXPECT_TRUE(log.mentions("[launcher-ui] demo click: no element #tab"));
   // Far past the end of the list nothing more may happen: one click and one missing id make two
   // log lines, and the list does not start again.
   frames(40);
   EXPECT_EQ(clicks.targets.size(), 1u);
   EXPECT_EQ(log.count("[launcher-ui] demo click"), 2);
}

TEST_F(DemoModeTest, rootClicksTheDocumentAndStepsBelowOneBecomeOne)
{
   Env env;
   // The step of -3 is raised to 1, so the three clicks fall on frames 2, 3 and 4. The first two
   // steps are frames 0 and 1 and stay silent.
   env.set("VNH_LAUNCHER_UI_DEMO_CLICK", "root,btn-play,root").set("VNH_LAUNCHER_UI_DEMO_CLICK_FRAME", "2").set("VNH_LAUNCHER_UI_DEMO_CLICK_STEP", "-3");
   document->AddEventListener(Rml::EventId::Click, &clicks);
   frames(2);
   EXPECT_TRUE(clicks.targets.empty());
   frames(3);
   // "root" stands for the document itself, whose id is "launcher".
   EXPECT_EQ(clicks.targets, (std::vector<std::string>{"launcher", "btn-play", "launcher"}));
}

TEST_F(DemoModeTest, framesWithoutADocumentAreNotCounted)
{
   Env env;
   env.set("VNH_LAUNCHER_UI_DEMO_CLICK", "btn-play").set("VNH_LAUNCHER_UI_DEMO_CLICK_FRAME", "1");
   byId("btn-play")->AddEventListener(Rml::EventId::Click, &clicks);
   launcherUiState().document = nullptr;
   // If these five steps counted, frame 1 would already be past. As they do not, the first step
   // with a document is frame 0 and the second is frame 1, where the click falls.
   frames(5);
   launcherUiState().document = document;
   frames(1);
   EXPECT_TRUE(clicks.targets.empty());
   frames(1);
   EXPECT_EQ(clicks.targets.size(), 1u);
}

TEST_F(DemoModeTest, hoverAndSplashOnTheFirstClickFrameWithoutClicks)
{
   Env env;
   // No click list is set, yet hover and splash still wait for the default first click frame, 20.
   env.set("VNH_LAUNCHER_UI_DEMO_SPLASH", "/pictures/splash.png").set("VNH_LAUNCHER_UI_DEMO_HOVER", "btn-play, nowhere");
   LauncherTest::LogCapture log;
   frames(20);
   EXPECT_EQ(classesOf("art2"), "art");
   EXPECT_FALSE(byId("btn-play")->IsPseudoClassSet("hover"));
   frames(1);
   EXPECT_EQ(classesOf("art2"), "art front art-in");
   EXPECT_TRUE(byId("btn-play")->IsPseudoClassSet("hover"));
   EXPECT_TRUE(log.mentions("[launcher-ui] demo hover: #btn-play"));
   EXPECT_TRUE(log.mentions("[launcher-ui] demo hover: no element #nowhere"));
}

class DemoLookTest : public DemoModeTest {
protected:
   void TearDown() override
   {
      // These are globals that the demo looks write to, so they go back to their defaults before
      // the next test.
      rememberSignIn = false;
      LauncherPhase = 0;
      lastRealm = RealmInfo{};
      DemoModeTest::TearDown();
   }
   bool hasClass(const char *id, const char *name) { return byId(id) && byId(id)->IsClassSet(name); }
   int laidOutWidth(const char *id)
   {
      // Sizes are only worked out in an update, so without it the width would be that of the
      // previous layout. Adding 0.5 rounds to the nearest pixel, and -1 stands for a missing
      // element.
      context->Update();
      return byId(id) ? static_cast<int>(byId(id)->GetOffsetWidth() + 0.5f) : -1;
   }
};

TEST_F(DemoLookTest, halfwayShowsTheDownloadingLookTheDemoFeedAndTheAccount)
{
   startUiDemo("0.5");
   EXPECT_TRUE(hasClass("btn-play", "busy"));
   EXPECT_EQ(textOf("btn-play"), "Updating 50%");
   // 1.95 GB is half of 3.90 GB, following the 0.5 passed in. The file count below does not follow
   // it: half of 5,678 would be 2,839.
   EXPECT_EQ(textOf("play-sub"), "1.95 GB / 3.90 GB \u00b7 12.4 MB/s");
   EXPECT_EQ(textOf("status"), "Downloading 1,234 of 5,678");
   EXPECT_FALSE(hasClass("pbar", "hidden"));
   EXPECT_EQ(laidOutWidth("pfill"), 150);
   EXPECT_NE(document->GetElementById("news-row-4"), nullptr);
   EXPECT_EQ(document->GetElementById("news-row-5"), nullptr);
   EXPECT_EQ(classesOf("motd"), "info");
   EXPECT_TRUE(hasClass("status-pip", "open"));
   EXPECT_TRUE(hasClass("account", "signed-in"));
   EXPECT_TRUE(rememberSignIn.load());
   EXPECT_TRUE(hasClass("remember", "checked"));
}

TEST_F(DemoLookTest, stateNamesAreExactAndAClosedRealmOpensTwoHoursAhead)
{
   Env env;
   // The upper-case name matches no state, so the downloading look is shown with the fraction
   // given.
   env.set("VNH_LAUNCHER_UI_DEMO_STATE", "READY");
   applyDemoState("0.25");
   EXPECT_TRUE(hasClass("btn-play", "busy"));
   EXPECT_EQ(textOf("btn-play"), "Updating 25%");

   // Leading blanks and trailing text are ignored, and text that gives no number counts as 0;
   // "0x8" is read as 0, not as hexadecimal. Negative values are not clamped. 0.29 checks the
   // rounding: in double, 0.29 × 100 falls just below 29, and cutting it off would show 28%.
   const struct { const char *value, *label; } fractions[] = {
      {"0.42", "Updating 42%"}, {"0.29", "Updating 29%"}, {"-0.5", "Updating -50%"}, {" +5e-1 GiB", "Updating 50%"}, {"abc", "Updating 0%"}, {"0x8", "Updating 0%"}, {"nan", "Updating 0%"},
   };
   for(const auto &f : fractions)
   {
      applyDemoState(f.value);
      EXPECT_EQ(textOf("btn-play"), f.label) << f.value;
   }

   env.set("VNH_LAUNCHER_UI_DEMO_STATE", "ready");
   applyDemoState("0.25");
   EXPECT_TRUE(hasClass("btn-play", "ready"));
   EXPECT_EQ(textOf("btn-play"), "Play");

   env.set("VNH_LAUNCHER_UI_DEMO_STATE", "closed");
   // Taken before the call, so the opening time cannot be less than two hours after it; the 5
   // seconds above that allow for a slow run.
   const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
   applyDemoState("");
   EXPECT_EQ(lastRealm.mode, "staff");
   EXPECT_GE(lastRealm.opensAt, now + 7200);
   EXPECT_LE(lastRealm.opensAt, now + 7205);
   EXPECT_EQ(classesOf("motd"), "maintenance");
   EXPECT_TRUE(hasClass("btn-play", "offline"));

   env.set("VNH_LAUNCHER_UI_DEMO_STATE", "offline");
   applyDemoState("");
   EXPECT_EQ(classesOf("motd"), "offline");
   EXPECT_EQ(textOf("motd-text"), "The game servers are offline for maintenance until 16:00 UTC.");
}

TEST_F(DemoLookTest, aGivenFeedKeepsItsNewsBesideTheDemoAccount)
{
   Env env;
   env.set("VNH_LAUNCHER_FEED", "/feeds/own.json");
   FeedNews own;
   own.posts = {FeedPost{"news", "2026-01-02", "Our own post", "", ""}};
   showNews(own);
   startUiDemo("1");
   // Date and title are adjoining elements, so their texts join without a space; the date loses
   // its year and leading zero. A demo feed loaded over this one would have added a news-row-1.
   EXPECT_EQ(textOf("news-list"), "2 JanOur own post");
   EXPECT_EQ(document->GetElementById("news-row-1"), nullptr);
   EXPECT_TRUE(hasClass("account", "signed-in"));
}

} // namespace
