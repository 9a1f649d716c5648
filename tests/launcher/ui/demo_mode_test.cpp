#include "panel_document.h"

#include "ui/launcher_ui.h"
#include "ui/launcher_ui_panels.h"

#include "../shell/log_capture.h"
#include "feed/feed_document.h"

#include <RmlUi/Core/EventListener.h>

#include <cstdlib>

namespace {

// Sets environment variables for the test's lifetime and unsets them afterwards.
class Env {
public:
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

struct ClickRecorder : Rml::EventListener {
   void ProcessEvent(Rml::Event &event) override
   {
      targets.push_back(event.GetTargetElement() ? event.GetTargetElement()->GetId() : "");
      const auto button = event.GetParameters().find("button");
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
      resetDemoClicks();
   }
   void TearDown() override
   {
      showNews(FeedNews{});
      PanelDocumentTest::TearDown();
   }
   // Runs the per-frame step count times.
   void frames(const int count) { for(int i = 0; i < count; ++i) demoClickStep(); }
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
      EXPECT_EQ(news.posts[i].summary.empty(), i >= 7) << i;
   }
   EXPECT_TRUE(news.bannerImagePath.empty());
   EXPECT_FALSE(news.bannerTitle.empty());

   loadDemoFeed();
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
   EXPECT_EQ(demoIdList("b t n"), (std::vector<std::string>{"btn"}));
   EXPECT_TRUE(demoIdList(",").empty());
   EXPECT_TRUE(demoIdList(nullptr).empty());
}

TEST_F(DemoModeTest, clicksFallOnTheirFramesAndMissingIdsAreLogged)
{
   Env env;
   env.set("VNH_LAUNCHER_UI_DEMO_CLICK", "btn-play, tab");
   LauncherTest::LogCapture log;
   ClickRecorder clicks;
   byId("btn-play")->AddEventListener(Rml::EventId::Click, &clicks);
   frames(20);
   EXPECT_TRUE(clicks.targets.empty());
   frames(1);
   EXPECT_EQ(clicks.targets, (std::vector<std::string>{"btn-play"}));
   EXPECT_EQ(clicks.buttons, (std::vector<int>{0}));
   EXPECT_TRUE(log.mentions("[launcher-ui] demo click: #btn-play (frame 20)"));
   frames(8);
   EXPECT_TRUE(log.mentions("[launcher-ui] demo click: no element #tab"));
   frames(40);
   EXPECT_EQ(clicks.targets.size(), 1u);
   EXPECT_EQ(log.count("[launcher-ui] demo click"), 2);
}

TEST_F(DemoModeTest, rootClicksTheDocumentAndStepsBelowOneBecomeOne)
{
   Env env;
   env.set("VNH_LAUNCHER_UI_DEMO_CLICK", "root,btn-play,root").set("VNH_LAUNCHER_UI_DEMO_CLICK_FRAME", "2").set("VNH_LAUNCHER_UI_DEMO_CLICK_STEP", "-3");
   ClickRecorder clicks;
   document->AddEventListener(Rml::EventId::Click, &clicks);
   frames(2);
   EXPECT_TRUE(clicks.targets.empty());
   frames(3);
   EXPECT_EQ(clicks.targets, (std::vector<std::string>{"launcher", "btn-play", "launcher"}));
}

TEST_F(DemoModeTest, framesWithoutADocumentAreNotCounted)
{
   Env env;
   env.set("VNH_LAUNCHER_UI_DEMO_CLICK", "btn-play").set("VNH_LAUNCHER_UI_DEMO_CLICK_FRAME", "1");
   ClickRecorder clicks;
   byId("btn-play")->AddEventListener(Rml::EventId::Click, &clicks);
   launcherUiState().document = nullptr;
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

} // namespace
