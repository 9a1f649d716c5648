/*
 * Drives the launcher's splash crossfade and its element helpers in a running document. The splash
 * tests move the frame clock by hand: a picture is requested, wait() advances the time and runs
 * one frame, and the classes "front" and "art-in" on the two layers art and art2 show how far the
 * fade has come. The shipped art is the layer art without an inline decorator, which is why an
 * empty path acts differently depending on the layer in front. The element tests use the plain
 * fixture and check what is written, skipped or kept, also across a reload of the document.
 */
#include "ui_fixture.h"

#include "Misc/Time.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/ElementText.h>

namespace {

using namespace launcher_ui_test;

// The trace switch is read once per process: on before any test runs, so that its lines can be checked.
const bool TraceOn = setenv("VNH_LAUNCHER_UI_TRACE", "1", 1) == 0;

// The path an element's inline decorator shows, as written; empty without one.
std::string decoratorPath(Rml::Element *const element)
{
   const Rml::Property *const decorator = inlineProperty(*element, Rml::PropertyId::Decorator);
   return decorator ? decorator->text : std::string();
}

// Tells a missing decorator from one with an empty path, which decoratorPath returns alike as an
// empty string.
bool hasDecorator(Rml::Element *const element) { return inlineProperty(*element, Rml::PropertyId::Decorator) != nullptr; }

// The document running, on a frame clock the test moves.
class Splash : public LauncherUi {
protected:
   void SetUp() override
   {
      LauncherUi::SetUp();
      if(HasFatalFailure()) return;
      // The clock is set before the start so that the first frames already run at the test's time
      // and no fade begins on another one.
      TG::SetTimeOffset(clock);
      ASSERT_TRUE(start());
      backToShippedArt();
   }
   void TearDown() override
   {
      TG::SetTimeOffset(0);
      LauncherUi::TearDown();
   }
   // Time moves first and the frame runs after it, so one call makes one frame that sees the whole
   // step: a wait of 0.5 is a single jump, not many small frames.
   void wait(const double seconds)
   {
      clock += seconds;
      TG::SetTimeOffset(clock);
      uiFrame();
   }
   // The splash state lives for the process: each test starts from the shipped art in front.
   void backToShippedArt()
   {
      // Eight steps of 0.5 are four seconds, enough for a running crossfade and the picture
      // waiting behind it to finish before the shipped art is asked for.
      for(int i = 0; i < 8; i++) wait(0.5);
      setSplashImage("");
      for(int i = 0; i < 8; i++) wait(0.5);
      // With art2 still in front, a new picture crossfades onto art, and the empty path then takes
      // that picture off art at once.
      if(!element("art")->IsClassSet("front"))
      {
         setSplashImage("/tmp/reset.png");
         for(int i = 0; i < 4; i++) wait(0.5);
         setSplashImage("");
         for(int i = 0; i < 4; i++) wait(0.5);
      }
      ASSERT_TRUE(element("art")->IsClassSet("front"));
      ASSERT_FALSE(hasDecorator(element("art")));
   }
   // Reads the class of art alone, so "art2" means no more than that art is not in front.
   std::string front() { return element("art")->IsClassSet("front") ? "art" : "art2"; }
   std::string frontPicture() { return decoratorPath(element(front().c_str())); }

   static inline double clock = 0;   // the splash state lives for the process, so its clock never goes back
};

TEST_F(Splash, aPictureFadesInOverTheOldOneWhichFadesOutAfterHalfASecond)
{
   setSplashImage("/tmp/a.png");
   EXPECT_EQ(front(), "art2");
   EXPECT_TRUE(element("art2")->IsClassSet("art-in"));
   EXPECT_TRUE(element("art")->IsClassSet("art-in")) << "the old picture stays under the fade";
   wait(0.4);
   EXPECT_TRUE(element("art")->IsClassSet("art-in"));
   // Together with the 0.4 before it this reaches half a second, the moment the old layer loses
   // "art-in".
   wait(0.1);
   EXPECT_FALSE(element("art")->IsClassSet("art-in"));
   EXPECT_EQ(frontPicture(), "/tmp/a.png");
}

TEST_F(Splash, picturesAskedForDuringACrossfadeWaitAndOnlyTheLastIsShown)
{
   setSplashImage("/tmp/a.png");
   setSplashImage("/tmp/b.png");
   setSplashImage("/tmp/c.png");
   bool bShown = false;
   for(int frame = 0; frame < 10; frame++)
   {
      wait(0.25);
      // Both layers are looked at in each frame, since a skipped picture could also turn up on the
      // layer behind.
      bShown = bShown || decoratorPath(element("art")) == "/tmp/b.png" || decoratorPath(element("art2")) == "/tmp/b.png";
      // Three steps of 0.25 have passed, 0.75 seconds. The old layer is already out at 0.5, yet
      // the next picture has not started, so the crossfade lasts longer than the old layer stays.
      if(frame == 2)
      {
         EXPECT_EQ(frontPicture(), "/tmp/a.png") << "the waiting picture waits for the whole crossfade";
      }
   }
   EXPECT_EQ(frontPicture(), "/tmp/c.png");
   EXPECT_FALSE(bShown);
}

TEST_F(Splash, askingAgainForThePictureFadingInDropsTheOneThatWaited)
{
   setSplashImage("/tmp/a.png");
   setSplashImage("/tmp/b.png");
   // Asking for the picture already fading in cancels /tmp/b.png. Had that one been shown, it
   // would have come in on art and moved the front there.
   setSplashImage("/tmp/a.png");
   for(int frame = 0; frame < 10; frame++) wait(0.25);
   EXPECT_EQ(frontPicture(), "/tmp/a.png");
   EXPECT_EQ(front(), "art2") << "no second crossfade ran";
}

TEST_F(Splash, backToTheShippedArtCrossfadesFromTheSecondLayerAndSwitchesAtOnceOnTheFirst)
{
   ASSERT_TRUE(TraceOn && uiTraceEnabled());
   // Each picture goes to the layer behind: the first to art2, the second back to art. That puts a
   // picture on the very layer that carries the shipped art.
   setSplashImage("/tmp/a.png");
   for(int i = 0; i < 3; i++) wait(0.5);
   setSplashImage("/tmp/b.png");
   for(int i = 0; i < 3; i++) wait(0.5);
   ASSERT_EQ(front(), "art");
   ASSERT_EQ(frontPicture(), "/tmp/b.png");

   // Removing the decorator from art is the whole switch here; a fade would need the shipped art
   // on the other layer, which does not have it.
   setSplashImage("");
   EXPECT_EQ(front(), "art") << "the layer in front shows the shipped art at once";
   EXPECT_FALSE(hasDecorator(element("art")));
   for(int i = 0; i < 3; i++) wait(0.5);

   setSplashImage("/tmp/c.png");
   for(int i = 0; i < 3; i++) wait(0.5);
   ASSERT_EQ(front(), "art2");
   // The log already holds lines from the start and the earlier fades, so only the growth from
   // here shows that the switch writes exactly one.
   const std::size_t before = log.all().size();
   // Now art2 is in front and art is free behind it without a picture, so the shipped art can fade
   // in like any other.
   setSplashImage("");
   EXPECT_EQ(front(), "art");
   EXPECT_TRUE(element("art")->IsClassSet("art-in"));
   EXPECT_FALSE(hasDecorator(element("art")));
   const std::vector<std::string> lines = log.all();
   ASSERT_EQ(lines.size(), before + 1);
   EXPECT_NE(lines.back().find("[launcher-ui] splash crossfade -> #art (shipped art)"), std::string::npos) << lines.back();
}

TEST_F(Splash, theSamePictureTwiceAndTheShippedArtAtTheStartDoNothing)
{
   setSplashImage("");
   EXPECT_EQ(front(), "art");
   EXPECT_FALSE(element("art2")->IsClassSet("art-in"));
   setSplashImage("/tmp/a.png");
   for(int i = 0; i < 3; i++) wait(0.5);
   // After 1.5 seconds art has lost "art-in", so finding the class there again would betray a new
   // crossfade.
   setSplashImage("/tmp/a.png");
   EXPECT_FALSE(element("art")->IsClassSet("art-in")) << "no crossfade started";
   EXPECT_EQ(front(), "art2");
}

using Elements = LauncherUi;

// The texts already written belong to the document they went into: after the document is loaded
// again, the same text is written into the new one.
TEST_F(Elements, aTextIsWrittenAgainIntoANewDocument)
{
   ASSERT_TRUE(start());
   EXPECT_TRUE(setElementText("status", "Realm open"));
   EXPECT_FALSE(setElementText("status", "Realm open")) << "unchanged: not parsed again";
   // Shutting down must also forget the written texts; otherwise the equal text would count as
   // unchanged and the new element would never receive it.
   shutdownUi();
   ASSERT_TRUE(start());
   EXPECT_TRUE(setElementText("status", "Realm open"));
   ASSERT_EQ(element("status")->GetNumChildren(), 1);
   const auto *const text = dynamic_cast<const Rml::ElementText *>(element("status")->GetChild(0));
   ASSERT_NE(text, nullptr);
   EXPECT_EQ(text->GetText(), "Realm open");
}

// So does the crossfade: a document loaded again starts with the shipped art in front and nothing
// fading, so the next picture fades in on the second layer.
TEST_F(Elements, aNewDocumentStartsTheCrossfadeFromTheShippedArt)
{
   ASSERT_TRUE(start());
   setSplashImage("/tmp/a.png");           // the second layer comes to the front, left fading in
   shutdownUi();
   ASSERT_TRUE(start());
   // With state left from the first document, art2 would still count as the front layer, and this
   // picture would go to art or wait behind a fade that no longer exists.
   setSplashImage("/tmp/b.png");
   EXPECT_TRUE(element("art2")->IsClassSet("front"));
   EXPECT_TRUE(element("art2")->IsClassSet("art-in"));
   EXPECT_FALSE(element("art")->IsClassSet("front"));
   EXPECT_EQ(decoratorPath(element("art2")), "/tmp/b.png");
}

TEST_F(Elements, theDecoratorKeepsAnAbsolutePathAsGivenAndEscapesQuotesAndBackslashes)
{
   ASSERT_TRUE(start());
   // The expected values equal the inputs even with a quote or backslashes inside: the escaping is
   // undone when the decorator is parsed, so the path survives the round trip.
   const struct { const char *path, *shown; } cases[] = {
      {"/var/cache/vnh/splash.png", "/var/cache/vnh/splash.png"},
      {"//server/share/splash.png", "//server/share/splash.png"},
      {"/", "/"},
      {"pictures/a\"b.png", "pictures/a\"b.png"},
      {"C:\\Users\\me\\splash.png", "C:\\Users\\me\\splash.png"},
   };
   for(const auto &c : cases)
   {
      setImageDecorator("news-banner-img", c.path);
      EXPECT_EQ(decoratorPath(element("news-banner-img")), c.shown) << c.path;
   }
   // The inline property holds the path as written, while the computed style checked below holds
   // it after resolving against the document, and that is brought up to date by Update.
   launcherUiState().context->Update();
   setImageDecorator("news-banner-img", "/var/cache/vnh/splash.png");
   launcherUiState().context->Update();
   EXPECT_EQ(Rml::ElementTree::Computed(*element("news-banner-img")).decorator.path, "/var/cache/vnh/splash.png") << "the root survives the join";
   EXPECT_TRUE(Rml::ElementTree::Computed(*element("news-banner-img")).decorator.cover);
   // Unlike setSplashImage, where an empty path means the shipped art, this helper leaves the
   // current picture in place.
   setImageDecorator("news-banner-img", "");
   EXPECT_EQ(decoratorPath(element("news-banner-img")), "/var/cache/vnh/splash.png") << "an empty path changes nothing";
}

TEST_F(Elements, aTextSetEveryFrameIsWrittenOnceAndStaysText)
{
   ASSERT_TRUE(start());
   EXPECT_FALSE(setElementText("no-such-element", "x"));
   EXPECT_TRUE(setElementText("status", "#{launcher.play.play} <b>x</b>"));
   int writes = 0;
   // Each call returns whether it wrote, and the results are added up, so one needless write in
   // the 30 frames makes the sum nonzero.
   for(int frame = 0; frame < 30; frame++) writes += setElementText("status", "#{launcher.play.play} <b>x</b>");
   EXPECT_EQ(writes, 0);
   Rml::Element *const status = element("status");
   ASSERT_EQ(status->GetNumChildren(), 1) << "one text node, no <b> element";
   const auto *const text = dynamic_cast<const Rml::ElementText *>(status->GetChild(0));
   ASSERT_NE(text, nullptr);
   EXPECT_EQ(text->GetText(), "#{launcher.play.play} <b>x</b>") << "neither expanded nor markup";
   EXPECT_TRUE(setElementText("status", "other"));
}

TEST_F(Elements, aMenuOpensWithItsButtonAndMissingElementsAreSkipped)
{
   ASSERT_TRUE(start());
   setMenuOpen("gear", "gear-menu", true);
   EXPECT_FALSE(element("gear-menu")->IsClassSet("hidden"));
   EXPECT_TRUE(element("gear")->IsClassSet("open"));
   setMenuOpen("gear", "gear-menu", false);
   EXPECT_TRUE(element("gear-menu")->IsClassSet("hidden"));
   EXPECT_FALSE(element("gear")->IsClassSet("open"));
   // A button that does not exist must not keep its menu from opening; the two elements are
   // handled separately.
   setMenuOpen("no-button", "account-menu", true);
   EXPECT_FALSE(element("account-menu")->IsClassSet("hidden"));
}

} // namespace
