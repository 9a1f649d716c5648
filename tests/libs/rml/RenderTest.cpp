/*
 * Checks what rendering a document hands to the render interface and the font engine: rectangles
 * and their order, scissor regions, texture loads and releases, and generated text. A typical test
 * shows a document, which renders one frame, then changes a class, a property or the clock,
 * renders again and compares. Quads and events are those of the last frame, but loads, releases
 * and generations accumulate, so their expected lists grow through a test. The last tests cover
 * shutdown and the list of pictures the next render will load.
 */
#include <algorithm>
#include <memory>
#include <set>

#include "RecordingRender.h"

namespace {

using C = Rml::ColourbPremultiplied;

TEST_F(RmlRenderTest, boxesDrawBackgroundBordersPicturesAndText)
{
   Rml::ElementDocument *d = show("render.rml");
   ASSERT_NE(d, nullptr);

   // Background over the border box, then the four borders: 56 × 34 with borders 1, 2, 3, 4.
   struct Expected {
      float x0, y0, x1, y1;
      C     colour;
   };
   // In drawing order: background, top, right, bottom, left. Top and bottom take the full width;
   // the sides run between them, from y 1 to 34 - 3 = 31, so no corner is painted by two borders.
   // The right one starts at 56 - 2 = 54.
   const Expected boxed[] = {
      {0, 0, 56, 34, C(0x10, 0x20, 0x30, 255)}, {0, 0, 56, 1, C(255, 0, 0, 255)},  {54, 1, 56, 31, C(0, 255, 0, 255)},
      {0, 31, 56, 34, C(0, 0, 255, 255)},       {0, 1, 4, 31, C(255, 255, 0, 255)},
   };
   const std::vector<Quad> quads = render.quadsWithin(d->GetElementById("boxed"));
   ASSERT_EQ(quads.size(), std::size(boxed));
   for(size_t i = 0; i < quads.size(); ++i)
   {
      EXPECT_EQ((std::vector<float>{quads[i].x0, quads[i].y0, quads[i].x1, quads[i].y1}),
                (std::vector<float>{boxed[i].x0, boxed[i].y0, boxed[i].x1, boxed[i].y1})) << i;
      EXPECT_EQ(quads[i].colour, boxed[i].colour) << i;
      EXPECT_EQ(quads[i].texture, 0u) << i;
   }

   // A 400 × 200 picture: cover crops it to its middle half across; without cover it is stretched.
   EXPECT_EQ(render.loads, std::vector<std::string>{"pictures/wide.png"});
   struct Picture {
      const char   *id;
      Rml::Vector2f uv0, uv1;
   };
   // The picture is 400 wide, so u from 0.25 to 0.75 is its pixels 100 to 300: a 200 by 200 square
   // that fills the box without distortion. Both boxes use the one load checked above.
   for(const Picture &p : {Picture{"cover", {0.25f, 0.f}, {0.75f, 1.f}}, Picture{"stretch", {0.f, 0.f}, {1.f, 1.f}}})
   {
      const std::vector<Quad> picture = render.quadsWithin(d->GetElementById(p.id));
      ASSERT_EQ(picture.size(), 1u) << p.id;
      EXPECT_EQ(picture[0].uv0, p.uv0) << p.id;
      EXPECT_EQ(picture[0].uv1, p.uv1) << p.id;
      EXPECT_EQ(picture[0].x1 - picture[0].x0, 100) << p.id;
      EXPECT_EQ(picture[0].colour, C(255, 255, 255, 255)) << p.id;
      EXPECT_NE(picture[0].texture, 0u) << p.id;
   }

   // The stub font's quads, one a visible character, at 8 px advances: "ab" and "c" after a blank.
   const Rml::Element *words = d->GetElementById("words");
   std::vector<float> xs;
   for(const Quad &q : render.quadsWithin(words))
   {
      xs.push_back(q.x0);
      EXPECT_EQ(q.colour, C(255, 255, 255, 255));
      EXPECT_EQ(q.y1 - q.y0, 16);
   }
   // The blank at 16 advances the text but draws no quad, so "c" starts at 24.
   EXPECT_EQ(xs, (std::vector<float>{0, 8, 24}));
   // One generation a word, not one a character or one for the whole line.
   ASSERT_EQ(fonts.generations.size(), 3u);   // ab, c and x
   EXPECT_EQ(fonts.generations[0].text, "ab");
   EXPECT_EQ(fonts.generations[0].effects, 7u);
}

TEST_F(RmlRenderTest, theScissorClipsOverflowingChildrenOnly)
{
   Rml::ElementDocument *d = show("render.rml");
   ASSERT_NE(d, nullptr);
   const Rml::Vector2f clip = d->GetElementById("clipper")->GetAbsoluteOffset(Rml::BoxArea::Padding);
   const std::vector<std::string> &events = render.events;
   const auto on = std::find(events.begin(), events.end(), "scissor on");
   ASSERT_NE(on, events.end());
   EXPECT_EQ(std::count(events.begin(), events.end(), "scissor on"), 1);
   // Makes on[1] to on[3] valid to read. The four events must follow each other directly: a second
   // draw inside the region would push "scissor off" out of on[3].
   ASSERT_LT(on + 3, events.end());
   EXPECT_EQ(on[1], "scissor 0 " + std::to_string(int(clip.y)) + " 50 30");
   EXPECT_EQ(on[2].rfind("draw ", 0), 0u);   // the inside box, cut to 50 wide by the scissor
   EXPECT_EQ(on[3], "scissor off");
   EXPECT_EQ(std::count(events.begin(), events.end(), "scissor off"), 1);
}

TEST_F(RmlRenderTest, aFrontClassMovesALayerAbove)
{
   Rml::ElementDocument *d = show("render.rml");
   ASSERT_NE(d, nullptr);
   Rml::Element *art = d->GetElementById("art"), *art2 = d->GetElementById("art2");
   // Quads come in drawing order, so the last colour is the layer on top.
   auto order = [&] {
      std::vector<C> colours;
      for(const Quad &q : render.quadsWithin(d->GetElementById("stage"))) colours.push_back(q.colour);
      return colours;
   };
   EXPECT_EQ(order(), (std::vector<C>{C(0, 0xaa, 0, 255), C(0xaa, 0, 0, 255)}));
   art->SetClass("front", false);
   art2->SetClass("front", true);
   frame();
   EXPECT_EQ(order(), (std::vector<C>{C(0xaa, 0, 0, 255), C(0, 0xaa, 0, 255)}));
}

TEST_F(RmlRenderTest, stackingFollowsZIndexThenFlowThenPositioned)
{
   showRml(".b { display: block; width: 10px; height: 10px; } .abs { position: absolute; left: 0; top: 0; }"
           "#neg { z-index: -1; background-color: #010000; } #pos { z-index: 2; background-color: #020000; }"
           "#flow { background-color: #030000; } #auto { background-color: #040000; } #zero { z-index: 0; background-color: #050000; }",
           "<div id='pos' class='b abs'></div><div id='auto' class='b abs'></div><div id='zero' class='b abs'></div>"
           "<div id='neg' class='b abs'></div><div id='flow' class='b'></div>"
           "<div class='b' style='display: none; background-color: #060000'></div>"
           "<div class='b' style='visibility: hidden; background-color: #070000'></div>");
   // The red channel serves as the box's number. Box 2 comes first in the document but has z-index
   // 2, so it is drawn last; 4 and 5, z-index auto and 0, share a level and keep document order. 6
   // and 7 are not displayed or not visible and must be absent.
   std::vector<int> reds;
   for(const Quad &q : render.frame) reds.push_back(q.colour.red);
   EXPECT_EQ(reds, (std::vector<int>{1, 3, 4, 5, 2}));
}

TEST_F(RmlRenderTest, opacityMultipliesDownTheTreeAndReachesText)
{
   Rml::ElementDocument *d = show("render.rml");
   ASSERT_NE(d, nullptr);
   const std::vector<Quad> red = render.quadsWithin(d->GetElementById("red"));
   ASSERT_EQ(red.size(), 1u);
   // Half of 255 is 127.5, cut to 127. The colour is premultiplied, so red falls together with
   // alpha.
   EXPECT_EQ(red[0].colour, C(127, 0, 0, 127));
   const auto x = std::find_if(fonts.generations.begin(), fonts.generations.end(), [](const auto &g) { return g.text == "x"; });
   ASSERT_NE(x, fonts.generations.end());
   EXPECT_EQ(x->colour, C(100, 0, 0, 100));
   EXPECT_EQ(x->opacity, 0.5f);
}

TEST_F(RmlRenderTest, opacityFadesOverItsTransitionFromTheValueOnScreen)
{
   Rml::ElementDocument *d = showRml("#fade { display: block; width: 10px; height: 10px; background-color: #ffffff; opacity: 0;"
                                     " transition: opacity 0.5s linear; } #fade.art-in { opacity: 1; }",
                                     "<div id='fade'></div>");
   ASSERT_NE(d, nullptr);
   Rml::Element *fade = d->GetElementById("fade");
   EXPECT_TRUE(render.frame.empty());   // a new element shows its first style at once: alpha 0 draws nothing
   fade->SetClass("art-in", true);
   // A box at alpha 0 produces no quad, so a missing quad reads as 0.
   auto alpha = [&] {
      const std::vector<Quad> quads = render.quadsWithin(fade);
      return quads.empty() ? 0 : int(quads[0].colour.alpha);
   };
   const double start = system.now;
   // The transition starts at the frame that first sees the new class, so this one still shows 0.
   // At 0.25 of 0.5 s the opacity is 0.5, which gives 127.
   frame();
   EXPECT_EQ(alpha(), 0);
   system.now = start + 0.25;
   frame();
   EXPECT_EQ(alpha(), 127);
   fade->SetClass("art-in", false);   // back from the value on screen, with no jump
   frame();
   EXPECT_EQ(alpha(), 127);
   // The way back starts at 0.25 s from opacity 0.5 and takes the full 0.5 s again: halfway, at
   // 0.5 s, opacity is 0.25 and alpha 63.75, cut to 63. It ends at 0.75 s.
   system.now = start + 0.5;
   frame();
   EXPECT_EQ(alpha(), 63);
   system.now = start + 0.75;
   frame();
   EXPECT_EQ(alpha(), 0);

   fade->SetClass("art-in", true);
   system.now = start + 1.0;
   // Needed to start the transition at 1.0 s; without it the frame at 1.5 s would be the first to
   // see the class and still show 0.
   frame();
   system.now = start + 1.5;
   frame();
   EXPECT_EQ(alpha(), 255);
   system.now = start + 9.0;
   frame();
   EXPECT_EQ(alpha(), 255);
}

TEST_F(RmlRenderTest, pictureSourcesAreLoadedOncePerSourceAndReleasedAfterTheirLastUser)
{
   Rml::ElementDocument *d = showRml(".p { display: block; width: 20px; height: 20px; decorator: image(one.png); }",
                                     "<div id='p1' class='p'></div><div id='p2' class='p'></div><div id='p3' class='p'></div>");
   ASSERT_NE(d, nullptr);
   EXPECT_EQ(render.loads, std::vector<std::string>{"one.png"});
   const Rml::TextureHandle one = render.quadsWithin(d->GetElementById("p1")).at(0).texture;
   EXPECT_EQ(render.quadsWithin(d->GetElementById("p2")).at(0).texture, one);

   // Two boxes still use one.png after this, so it must not be released yet.
   d->GetElementById("p1")->SetProperty("decorator", "image(two.png)");
   frame();
   EXPECT_EQ(render.loads, (std::vector<std::string>{"one.png", "two.png"}));
   EXPECT_TRUE(render.released.empty());
   // These are the last users of one.png, which is now released exactly once; two.png is already
   // loaded and is shared, not loaded again.
   d->GetElementById("p2")->SetProperty("decorator", "image(two.png)");
   d->GetElementById("p3")->SetProperty("decorator", "image(two.png)");
   frame();
   EXPECT_EQ(render.released, std::vector<Rml::TextureHandle>{one});
   EXPECT_EQ(render.loads.size(), 2u);

   // A failed load draws the box without its picture and is not asked for again each frame.
   d->GetElementById("p3")->SetProperty("decorator", "image(missing.png)");
   // Gives the box something to draw without its picture: the single quad expected below is this
   // background, with texture 0.
   d->GetElementById("p3")->SetProperty("background-color", "#ff0000");
   frame();
   frame();
   EXPECT_EQ(render.loads, (std::vector<std::string>{"one.png", "two.png", "missing.png"}));
   const std::vector<Quad> p3 = render.quadsWithin(d->GetElementById("p3"));
   ASSERT_EQ(p3.size(), 1u);
   EXPECT_EQ(p3[0].texture, 0u);
}

TEST_F(RmlRenderTest, anAbsolutePictureSourceStaysAbsolute)
{
   Rml::ElementDocument *d = show("render.rml");
   ASSERT_NE(d, nullptr);
   // The path must reach the interface with its leading slash and without the directory that the
   // document's own pictures get.
   d->GetElementById("cover")->SetProperty("decorator", "image(/srv/art/tall.png)");
   frame();
   EXPECT_EQ(render.loads, (std::vector<std::string>{"pictures/wide.png", "/srv/art/tall.png"}));
}

TEST_F(RmlRenderTest, textIsGeneratedAgainOnlyWhenItsFaceChangesAndCallbackTexturesAreMadeOnce)
{
   // The fixed height of the first box keeps the second in place when text is put into the first
   // later on.
   Rml::ElementDocument *d = showRml("#t { color: #ffffff; } #u { height: 20px; }", "<div id='u'></div><div id='t'>ab</div>");
   ASSERT_NE(d, nullptr);
   frame();
   frame();
   // Three frames have been rendered by now, the first of them by showRml.
   EXPECT_EQ(fonts.generations.size(), 1u);
   EXPECT_EQ(fonts.callbacks, 1);
   EXPECT_EQ(render.generated, 1);
   ASSERT_EQ(render.quadsWithin(d->GetElementById("t")).size(), 2u);
   EXPECT_NE(render.quadsWithin(d->GetElementById("t"))[0].texture, 0u);

   fonts.version = 2;
   frame();
   EXPECT_EQ(fonts.generations.size(), 2u);
   // The colour is an argument of the generation, so changing it has the text generated once more,
   // with the face unchanged.
   d->GetElementById("t")->SetProperty("color", "#ff0000");
   frame();
   EXPECT_EQ(fonts.generations.size(), 3u);
   EXPECT_EQ(fonts.generations.back().colour, C(255, 0, 0, 255));
   frame();
   EXPECT_EQ(fonts.generations.size(), 3u);
   EXPECT_EQ(fonts.callbacks, 1);

   // A font texture that went away is not drawn, even when a new one takes its place in the render
   // manager (here for the text before it), until the text is generated again with the new one.
   fonts.atlas.reset();
   fonts.makeAtlas();
   d->GetElementById("u")->SetInnerRML("cd");
   frame();
   EXPECT_EQ(render.quadsWithin(d->GetElementById("u")).size(), 2u);
   EXPECT_TRUE(render.quadsWithin(d->GetElementById("t")).empty());
   // A new version has the texts generated again, which replaces the mesh that still refers to the
   // old texture.
   fonts.version = 3;
   frame();
   EXPECT_EQ(render.quadsWithin(d->GetElementById("t")).size(), 2u);
   EXPECT_EQ(fonts.callbacks, 2);   // the new texture, made once for both texts
}

// Whether the font engine lets its callback textures go in its Shutdown or keeps them past it, the
// interface has everything back when Shutdown returns and hears nothing afterwards.
TEST_F(RmlRenderTest, shutdownReleasesEverythingAndNothingReachesTheInterfaceAfterIt)
{
   // The first pass runs on the fixture's own SetUp; it ends with the library shut down, so the
   // second has to set everything up anew.
   for(const bool engine_keeps_its_textures : {false, true})
   {
      if(engine_keeps_its_textures)
      {
         SetUp();
         fonts.keep_at_shutdown = true;
      }
      Rml::ElementDocument *d = show("render.rml");
      ASSERT_NE(d, nullptr);
      d->GetElementById("boxed")->SetProperty("background-color", "#000001");   // recompiled: the old geometry goes at once
      frame();
      const size_t compiled = render.live_geometry.size();
      d->GetElementById("half")->SetInnerRML("");   // removed boxes release theirs when freed
      frame();
      // Emptying the element frees two geometries, and nothing else may be compiled or released in
      // that frame.
      EXPECT_EQ(render.live_geometry.size(), compiled - 2);
      EXPECT_EQ(render.live_textures.size(), 2u);   // the picture and the font's callback texture
      Rml::Shutdown();
      EXPECT_TRUE(render.live_geometry.empty()) << engine_keeps_its_textures;
      EXPECT_TRUE(render.live_textures.empty()) << engine_keeps_its_textures;
      const int calls = render.calls;
      // In the first pass the source is already gone. In the second it is destroyed only here,
      // after Shutdown, and that must not call the render interface.
      fonts.atlas.reset();
      EXPECT_EQ(render.calls, calls) << engine_keeps_its_textures;
      // The next pass needs a source again, or its font texture would be missing from the count of
      // two.
      fonts.makeAtlas();
   }
}

} // namespace

// What a caller reads ahead must be exactly what the next Render loads: the visible boxes'
// pictures in drawing order, each once, and nothing an earlier Render already holds.
TEST_F(RmlRenderTest, picturesToLoadAreTheOnesTheNextRenderLoads)
{
   Rml::ElementDocument *d = context->LoadDocumentFromMemory(
      "<rml><head><style>body { font-family: Stub; font-size: 16px; } div { display: block; width: 10px; height: 10px; }"
      " #a { decorator: image(a.png); } #b { decorator: image(b.png); } #again { decorator: image(a.png); }"
      " #gone { display: none; decorator: image(gone.png); } #unseen { visibility: hidden; decorator: image(unseen.png); }"
      " #over { position: absolute; z-index: -1; decorator: image(under.png); }</style></head>"
      "<body><div id='a'/><div id='gone'/><div id='unseen'/><div id='b'/><div id='again'/><div id='over'/></body></rml>");
   ASSERT_NE(d, nullptr);
   Rml::ElementDocument *hidden = context->LoadDocumentFromMemory("<rml><head><style>div { display: block; width: 10px; height: 10px; }"
                                                                  " #h { decorator: image(hidden.png); }</style></head><body><div id='h'/></body></rml>");
   ASSERT_NE(hidden, nullptr);
   EXPECT_TRUE(context->PicturesToLoad().empty()) << "nothing is shown yet";
   d->Show();
   context->Update();
   const std::vector<std::string> ahead = context->PicturesToLoad();
   // The z-index of -1 puts under.png first, and a.png appears once for its two boxes. The
   // pictures of boxes not displayed or not visible are left out, as is the document that was
   // never shown.
   EXPECT_EQ(ahead, (std::vector<std::string>{"under.png", "a.png", "b.png"}));
   render.newFrame();
   ASSERT_TRUE(context->Render());
   // newFrame does not clear loads, so equality also shows that nothing was loaded before this
   // Render.
   EXPECT_EQ(render.loads, ahead);
   EXPECT_TRUE(context->PicturesToLoad().empty()) << "all of them held by the render";

   d->GetElementById("b")->SetProperty("decorator", "image(c.png)");
   context->Update();
   // The other pictures are still held, so just the changed one is listed.
   EXPECT_EQ(context->PicturesToLoad(), std::vector<std::string>{"c.png"});
}
