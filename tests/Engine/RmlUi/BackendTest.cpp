// Start and stop of the backend, its texture limit, contexts at the display's size and rendering
// that leaves the engine's 2D state as it was.
#include <gtest/gtest.h>

#include "BackendFixture.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

using namespace TG;
using Fixture::DrawRecord;

namespace {

// The log is compared whole, so the silent calls are checked too: ProcessInput and both Shut calls
// must add no line, and CreateContext must complain on its second call as on its first.
TEST(RmlUiLifecycle, callsBeforeInitLogAndDoNothing)
{
   LogLines log;
   EXPECT_EQ(RmlUiBackend::CreateContext("early"), nullptr);
   EXPECT_EQ(RmlUiBackend::CreateContext("early"), nullptr);
   EXPECT_FALSE(RmlUiBackend::LoadFontFace("font.ttf", false));
   RmlUiBackend::ProcessInput(nullptr);
   RmlUiBackend::Shut();
   RmlUiBackend::Shut();
   EXPECT_EQ(log.all(), (std::vector<std::string>{"[RmlUi] CreateContext before Init", "[RmlUi] CreateContext before Init",
                                                  "[RmlUi] LoadFontFace before Init"}));
}

// A plain TEST without the device fixture, so Init has no device to build textures on. After the
// failure the accessors must answer null again, with no half-started backend left behind. Only the
// last log line is compared, which leaves room for others before it.
TEST(RmlUiLifecycle, withoutADeviceInitFailsAtTheWhiteTextureAndKeepsNothing)
{
   LogLines log;
   EXPECT_FALSE(RmlUiBackend::Init());
   EXPECT_FALSE(RmlUiBackend::Initialised());
   EXPECT_EQ(RmlUiBackend::RenderInterface(), nullptr);
   EXPECT_EQ(RmlUiBackend::SystemInterface(), nullptr);
   EXPECT_EQ(RmlUiBackend::WhiteTexture(), nullptr);
   EXPECT_EQ(log.all().back(), "[RmlUi] white-fallback texture build failed");
}

// Documents start before the device: they load and lay out, draw nothing, and a stop in between
// leaves nothing behind; Init without a device then fails as it would from the start.
TEST(RmlUiLifecycle, documentsStartWithoutADeviceAndOnlyInitMakesThemDrawable)
{
   LogLines log;
   ASSERT_TRUE(RmlUiBackend::StartDocuments());
   EXPECT_TRUE(RmlUiBackend::StartDocuments()) << "a second start is the first";
   EXPECT_FALSE(RmlUiBackend::Initialised());
   EXPECT_EQ(RmlUiBackend::WhiteTexture(), nullptr);
   // The size is passed in, so the layout does not depend on the display's size, which this test
   // does not set.
   Rml::Context *const context = RmlUiBackend::CreateContext("early", {640, 360});
   ASSERT_NE(context, nullptr);
   EXPECT_EQ(context->GetDimensions(), Rml::Vector2i(640, 360));
   Rml::ElementDocument *const document =
      context->LoadDocumentFromMemory("<rml><head><style>body { width: 200px; } #box { height: 30px; }</style></head><body><div id='box'/></body></rml>");
   ASSERT_NE(document, nullptr);
   document->Show();
   context->Update();
   Rml::Element *const box = document->GetElementById("box");
   ASSERT_NE(box, nullptr);
   // The box names no width, so 200 comes from the body's style and 30 from its own.
   EXPECT_EQ(box->GetBox().GetSize(), Rml::Vector2f(200, 30)) << "laid out without a device";
   EXPECT_TRUE(RmlUiBackend::ContextChanged(context)) << "nothing can have been drawn";
   RmlUiBackend::RenderContext(context);   // nothing to draw with: no white texture
   RmlUiBackend::Shut();
   EXPECT_EQ(RmlUiBackend::RenderInterface(), nullptr);
   EXPECT_EQ(RmlUiBackend::CreateContext("after"), nullptr);

   // Starting again after Shut must work. This time Init runs on top of the started documents and
   // fails, which has to take them down too: the render interface is null and CreateContext
   // refuses as it did before any start.
   ASSERT_TRUE(RmlUiBackend::StartDocuments());
   EXPECT_FALSE(RmlUiBackend::Init());
   EXPECT_FALSE(RmlUiBackend::Initialised());
   EXPECT_EQ(RmlUiBackend::RenderInterface(), nullptr) << "the failed completion shut the documents down";
   EXPECT_EQ(RmlUiBackend::CreateContext("after"), nullptr);
   EXPECT_EQ(log.all().back(), "[RmlUi] CreateContext before Init");
   // A stop after the failed Init finds nothing running and must still be accepted.
   RmlUiBackend::Shut();
}

// Backend::SetUp has already run Init, so these tests begin with a running backend, a 1280 x 720
// display and empty recorders.
class RmlUiBackendOnDevice : public Fixture::Backend {
protected:
   void TearDown() override
   {
      // The environment belongs to the process, not to the test, so a value left set would be read
      // by the Init of later tests. Clearing it here covers a test that ends early.
      unsetenv("TG_RMLUI_TEXTURE_MAX");
      Backend::TearDown();
   }
};

// The first Init was the fixture's. The render interface and the white texture must keep their
// addresses through the further calls, since pointers to them may already be held; the limit alone
// is read anew.
TEST_F(RmlUiBackendOnDevice, aSecondInitCreatesNothingAndRereadsTheTextureLimit)
{
   const RmlUiBackend::TallgrimRenderInterface *const render = RmlUiBackend::RenderInterface();
   const TG::Image *const white = RmlUiBackend::WhiteTexture();
   ASSERT_NE(white, nullptr);
   EXPECT_EQ(white->w, 1);
   EXPECT_EQ(white->mode, IMAGE_2D);
   // A negative value is held to 0, a fraction goes to the nearest whole number (512.6 gives 513)
   // and a word counts as 0. 1024 comes last on purpose: the check after unsetenv can then tell a
   // kept limit from one that fell back to 0.
   const struct { const char *value; Int limit; } cases[] = {{"-5", 0}, {"512.6", 513}, {"none", 0}, {"1024", 1024}};
   for(const auto &c : cases)
   {
      setenv("TG_RMLUI_TEXTURE_MAX", c.value, 1);
      EXPECT_TRUE(RmlUiBackend::Init());
      EXPECT_EQ(RmlUiBackend::TextureLimit(), c.limit) << c.value;
   }
   unsetenv("TG_RMLUI_TEXTURE_MAX");
   EXPECT_TRUE(RmlUiBackend::Init());
   EXPECT_EQ(RmlUiBackend::TextureLimit(), 1024) << "an unset variable keeps the limit";
   EXPECT_EQ(RmlUiBackend::RenderInterface(), render);
   EXPECT_EQ(RmlUiBackend::WhiteTexture(), white);
}

// The launcher's start: a document loaded and laid out on another thread, Init then completing
// the start on the drawing thread, where the same document draws.
TEST_F(RmlUiBackendOnDevice, aDocumentLaidOutOnAnotherThreadBeforeInitDrawsAfterIt)
{
   // Undoes the fixture's Init so that StartDocuments begins from nothing; the device and the
   // recorders stay in place.
   RmlUiBackend::Shut();
   Rml::ElementDocument *document = nullptr;
   // Joined at once, so the two threads never touch the context at the same time and the drawing
   // thread sees what this one wrote. A step that fails returns early and leaves document null,
   // which is checked after the join.
   std::thread([&] {
      if(!RmlUiBackend::StartDocuments()) return;
      // The same size as the fixture's display, so the UpdateContext after Init has no resize to
      // make.
      context = RmlUiBackend::CreateContext("ahead", {1280, 720});
      if(!context) return;
      document = context->LoadDocumentFromMemory("<rml><head><style>#box { width: 100px; height: 50px; background-color: #ff0000; }</style></head>"
                                                 "<body><div id='box'/></body></rml>");
      if(!document) return;
      document->Show();
      context->Update();
   }).join();
   ASSERT_NE(document, nullptr);
   EXPECT_FALSE(RmlUiBackend::Initialised());
   ASSERT_TRUE(RmlUiBackend::Init());
   EXPECT_NE(RmlUiBackend::WhiteTexture(), nullptr);
   RmlUiBackend::UpdateContext(context);
   EXPECT_TRUE(RmlUiBackend::ContextChanged(context));
   RmlUiBackend::RenderContext(context);
   EXPECT_FALSE(DrawRecord::triangles.empty()) << "the box is drawn";
   // A box with a background colour has no image of its own, so its batch has to be begun with the
   // white texture.
   EXPECT_EQ(DrawRecord::batches.front(), RmlUiBackend::WhiteTexture());
}

// Without a size argument a context takes the display's. A later change of the display reaches it
// at the next UpdateContext, not before: it stays at 1280 x 720 until that call. A null context is
// accepted and ignored.
TEST_F(RmlUiBackendOnDevice, contextsFollowTheDisplaySize)
{
   context = RmlUiBackend::CreateContext("sized");
   ASSERT_NE(context, nullptr);
   EXPECT_EQ(context->GetDimensions(), Rml::Vector2i(1280, 720));
   Fixture::UseDisplay(1600, 900);
   EXPECT_EQ(context->GetDimensions(), Rml::Vector2i(1280, 720));
   RmlUiBackend::UpdateContext(context);
   EXPECT_EQ(context->GetDimensions(), Rml::Vector2i(1600, 900));
   RmlUiBackend::UpdateContext(nullptr);
}

TEST_F(RmlUiBackendOnDevice, renderingRestoresTheAlphaModeAndClearsTheClip)
{
   // The hidden overflow is there to make the backend set a clip while drawing, so that the final
   // "none" shows it being lifted.
   ASSERT_NE(show("drawn", "body { width: 400px; height: 300px; } div { width: 100px; height: 50px; background-color: #ff000080; overflow: hidden; }",
                  "<div><div/></div>"), nullptr);
   // Stands for the mode the engine had selected. The recorder's Begin changes alpha to 2, so the
   // 5 can come back at the end only if the backend read it before beginning its first batch.
   DrawRecord::alpha = 5;
   RmlUiBackend::RenderContext(context);
   EXPECT_FALSE(DrawRecord::triangles.empty());
   EXPECT_FALSE(RmlUiBackend::RenderInterface()->batchOpen);
   EXPECT_GE(DrawRecord::ends, 1);
   ASSERT_FALSE(DrawRecord::alphaSets.empty());
   EXPECT_EQ(DrawRecord::alphaSets.back(), 5);
   ASSERT_FALSE(DrawRecord::clips.empty());
   EXPECT_EQ(DrawRecord::clips.back(), "none");
}

// The frame's picture is recorded before it is drawn: an unchanged document records what was drawn
// last, while every kind of change shows as a difference, and the recording is what gets drawn.
TEST_F(RmlUiBackendOnDevice, aFrameDiffersFromTheLastDrawnOnlyWhenTheDocumentChanged)
{
   Rml::ElementDocument *const document = show("changes", "body { width: 400px; height: 300px; } #box { width: 100px; height: 50px; background-color: #ff0000; } "
                                                          "#box.lit { background-color: #ffff00; } #clip { width: 60px; height: 20px; overflow: hidden; background-color: #808080; }",
                                                "<div id='box'/><div id='clip'><div>a b c</div></div><p id='words'>text</p>");
   ASSERT_NE(document, nullptr);
   EXPECT_TRUE(RmlUiBackend::ContextChanged(context)) << "nothing drawn yet";
   RmlUiBackend::RenderContext(context);
   // The recorder's list grows with each draw, so an equal count after ContextChanged proves that
   // comparing sent no triangles.
   const size_t triangles = DrawRecord::triangles.size();
   ASSERT_GT(triangles, 0u);
   RmlUiBackend::UpdateContext(context);
   EXPECT_FALSE(RmlUiBackend::ContextChanged(context));
   EXPECT_EQ(DrawRecord::triangles.size(), triangles) << "recording draws nothing";

   Rml::Element *const box = document->GetElementById("box");
   Rml::Element *const words = document->GetElementById("words");
   ASSERT_TRUE(box && words);
   // The changes pile up, as none is undone, so their order matters. The class comes before the
   // inline colour, which would override it, and hiding the box comes last, since later changes to
   // it would not show. The clipped box and the text still draw then, so the triangle check holds
   // for that case too.
   const struct { const char *change; void (*apply)(Rml::Element &box, Rml::Element &words); } changes[] = {
      {"a class", [](Rml::Element &b, Rml::Element &) { b.SetClass("lit", true); }},
      {"a colour", [](Rml::Element &b, Rml::Element &) { b.SetProperty("background-color", "#00ff00"); }},
      {"a size", [](Rml::Element &b, Rml::Element &) { b.SetProperty("width", "120px"); }},
      {"a border", [](Rml::Element &b, Rml::Element &) { b.SetProperty("border", "2px #ffffff"); }},
      {"a position", [](Rml::Element &b, Rml::Element &) { b.SetProperty("margin-left", "7px"); }},
      {"hidden", [](Rml::Element &b, Rml::Element &) { b.SetProperty("display", "none"); }},
   };
   for(const auto &c : changes)
   {
      c.apply(*box, *words);
      RmlUiBackend::UpdateContext(context);
      EXPECT_TRUE(RmlUiBackend::ContextChanged(context)) << c.change;
      // Emptied so that the next check sees this rendering's triangles and not those of an earlier
      // one.
      DrawRecord::triangles.clear();
      RmlUiBackend::RenderContext(context);
      EXPECT_FALSE(DrawRecord::triangles.empty()) << c.change << ": the recording is drawn";
      RmlUiBackend::UpdateContext(context);
      EXPECT_FALSE(RmlUiBackend::ContextChanged(context)) << c.change << ": drawn, then unchanged";
   }
   box->SetProperty("display", "block");
   box->SetProperty("background-color", "#0000ff");
   RmlUiBackend::UpdateContext(context);
   EXPECT_TRUE(RmlUiBackend::ContextChanged(context));
   // Nothing changed between these two updates, yet the answer stays true: the comparison is with
   // the picture last drawn, not with the one last recorded. Otherwise a frame that was recorded
   // and skipped would never reach the screen.
   RmlUiBackend::UpdateContext(context);
   EXPECT_TRUE(RmlUiBackend::ContextChanged(context)) << "a recording never drawn is still a change";
   DrawRecord::triangles.clear();
   RmlUiBackend::RenderContext(context);
   // Looks for a triangle whose first vertex is opaque blue, a colour nothing else in the document
   // has, so it can come only from the newest recording.
   const bool blue = std::any_of(DrawRecord::triangles.begin(), DrawRecord::triangles.end(),
                                 [](const auto &t) { return t[0].r == 0 && t[0].g == 0 && t[0].b == 255 && t[0].a == 255; });
   EXPECT_TRUE(blue) << "the box drawn in its new colour";
}

} // namespace
