// Windows drawn on a real display under the test display in the engine's default skin, the
// validation layer watching: straight or through a pooled target, the composite's quad and
// blend, the title kept clear of the bar buttons, the resize cursor, and the ripple effect.
#include "Gui/Window.h"

#include "Application/Application.h"
#include "File/Cache.h"
#include "File/Caches.h"
#include "File/PakSet.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/PipelineWorker.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/SRGBTables.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Gui/GUI.h"
#include "Gui/GuiSkin.h"
#include "Input/Mouse.h"

#include "Engine/Graphics/Display/OwnDisplayDraw.h"
#include "GuiData.h"
#include "PakWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace TG {
namespace {

Rect R(Flt x0, Flt y0, Flt x1, Flt y1) { return Rect{{x0, y0}, {x1, y1}}; }

// An object that draws a checker of 0.1-unit squares over its rectangle, and notes the targets
// current while it draws.
struct Checker : GuiObj {
   ImageRT *color = nullptr, *depth = nullptr;
   Int      colorRefs = 0, depthRefs = 0;
   Checker() { type = GO_BUTTON; visible = true; }
   void draw(const GuiPC &gpc)override
   {
      color = Renderer.cur[0];
      depth = Renderer.curDepth;
      colorRefs = color ? color->refs : 0;
      depthRefs = depth ? depth->refs : 0;
      const Rect r{{rect.min.x + gpc.offset.x, rect.min.y + gpc.offset.y}, {rect.max.x + gpc.offset.x, rect.max.y + gpc.offset.y}};
      Checkers(r);
   }
   static void Checkers(const Rect &r)
   {
      D.clip(nullptr);
      for(Int i = 0; r.min.x + i * 0.1f < r.max.x - 1e-4f; i++)
         for(Int j = 0; r.min.y + j * 0.1f < r.max.y - 1e-4f; j++) {
            const Byte v = (i + j) & 1 ? 230 : 30;
            Rect{{r.min.x + i * 0.1f, r.min.y + j * 0.1f}, {std::fmin(r.min.x + (i + 1) * 0.1f, r.max.x), std::fmin(r.min.y + (j + 1) * 0.1f, r.max.y)}}
               .draw(Color{v, v, v, 255});
         }
   }
};

using Quad = std::array<std::array<Flt, 4>, 4>;
Quad LastQuad()                            // left-top, right-top, left-bottom, right-bottom
{
   Quad q{};
   const Byte *v = static_cast<const Byte *>(VI.vb.gpu()->mapped) + Long(VI.offset - 4) * VI.stride;
   for(auto &corner : q) { std::memcpy(corner.data(), v, 16); v += VI.stride; }
   return q;
}

class WindowDraw : public Fixture::OwnDisplayDraw {
protected:
   static void SetUpTestSuite()
   {
      FillSRGBTables();
      StartWindow("window");
   }
   void SetUp() override
   {
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      OwnDisplayDraw::SetUp();
      if(IsSkipped() || HasFatalFailure()) return;
      ASSERT_TRUE(file.load("Main"));
      VIDefaultTechniques[VI_2D_FONT] = file.find("Font00");
      VIDefaultTechniques[VI_2D_FLAT] = file.find("Draw2D");
      VIDefaultTechniques[VI_2D_TEX] = file.find("Draw2DTex");
      VIDefaultTechniques[VI_2D_TEX_COL] = file.find("Draw2DTexCol");
      VIDefaultTexColTechnique = file.find("Draw2DTexC");
      Sh.FontSP[0][0] = file.find("FontSP00");
      ASSERT_TRUE(VIDefaultTechniques[VI_2D_FONT] && VIDefaultTechniques[VI_2D_FLAT] && VIDefaultTechniques[VI_2D_TEX]
               && VIDefaultTexColTechnique && Sh.FontSP[0][0]);
      const Vec4 coords{1 / D.screenRect[2], 1 / D.screenRect[3], 0, 0};
      ShaderParam *const c = FindShaderParam("Coords");
      ASSERT_TRUE(c);
      c->set(static_cast<CPtr>(&coords));
      GUI.skin.requireId(GUI.defaultSkinId);
      ASSERT_TRUE(GUI.skin && GUI.skin->window.normalPanel && GUI.skin->window.activeTextStyle);
      desk.rect = screen();
      before = GUI.desktop;
      GUI.desktop = &desk;
      activeBefore = App.active;
      barRightBefore = GUI.barButtonsRight;
      scaleBefore = GUI.fadeScale;
      WindowRippleRelease();
   }
   void TearDown() override
   {
      desk.childList.clear();
      GUI.desktop = before;
      GUI.kb = GUI.kbWindow = GUI.ms = nullptr;
      App.active = activeBefore;
      GUI.barButtonsRight = barRightBefore;
      GUI.fadeScale = scaleBefore;
      WindowRippleRelease();
      VkPsoWorker.stop();                  // no pipeline of "Effects 2D" in the making while its file goes
      GUI.releaseRefs();
      for(Cache *c : {&GuiSkinCache, &PanelCache, &TextStyleCache, &FontCache, &PanelImageCache, &ImageCache, &ShaderFileCache})
      { c->del(); c->mode = CACHE_FAIL_NULL; }
      Sh.FontSP[0][0] = nullptr;
      VIDefaultTechniques[VI_2D_FONT] = VIDefaultTechniques[VI_2D_FLAT] = VIDefaultTechniques[VI_2D_TEX] = VIDefaultTechniques[VI_2D_TEX_COL] = nullptr;
      VIDefaultTexColTechnique = nullptr;
      releaseTechniques(file);
      OwnDisplayDraw::TearDown();
      Paks.del();
   }
   static Rect screen() { return R(D.screenRect[0], D.screenRect[1], D.screenRect[2], D.screenRect[3]); }
   static Int px(Flt x) { return Int((x - D.screenRect[0]) / (D.screenRect[2] - D.screenRect[0]) * Fixture::Width); }
   static Int py(Flt y) { return Int((D.screenRect[3] - y) / (D.screenRect[3] - D.screenRect[1]) * Fixture::Height); }
   Fixture::Rgb at(Flt x, Flt y) { return shown(px(x), py(y)); }
   template<class Draw> void frame(const Draw &draw, Bool checkers = false)
   {
      {
         const ScopedSyncLock guard(D.GpuLock);
         D.clear(0, 0, 0, 255);
         if(checkers) Checker::Checkers(screen());
         draw();
         D.clip(nullptr);
      }
      present();
   }
   // The leftmost and rightmost title ink (near white) in the band of rows y0..y1 (screen units,
   // y0 the top); -1, -1 without.
   std::pair<Int, Int> ink(Flt y0, Flt y1, Flt x0, Flt x1)
   {
      std::pair<Int, Int> r{-1, -1};
      for(Int y = py(y0); y <= py(y1); y += 2)
         for(Int x = px(x0); x <= px(x1); x++) {
            const Fixture::Rgb c = shown(x, y);
            if(c.r > 200 && c.g > 200 && c.b > 200) { if(r.first < 0 || x < r.first) r.first = x; if(x > r.second) r.second = x; }
         }
      return r;
   }
   GuiPC context()const
   {
      GuiPC gpc;
      gpc.clip = screen();
      return gpc;
   }
   // A window of the default skin: set up, shown at alpha, its bar buttons shown.
   void make(Window &w, const Rect &r, Flt alpha, Bool buttons = true)
   {
      w.setup();
      w.alpha = alpha;
      w.show();
      w.setRect(r);
      if(buttons) for(Button &b : w.buttons) b.show();
      desk.childList.add(w, desk);
   }

   ShaderFile file;
   Desktop    desk;
   Desktop   *before = nullptr;
   Byte       activeBefore = 0;
   Bool       barRightBefore = true;
   Flt        scaleBefore = 0.85f;
};

// ---------------------------------------------------------------------------------------------
// straight or off-screen

TEST_F(WindowDraw, justBelowOpaqueTheWindowDrawsThroughAPooledTargetAndGivesItBack)
{
   struct Case { const char *name; Flt alpha; Bool offscreen; };
   const Case cases[] = {{"511/512: straight", 0.998046875f, false}, {"0.998: off-screen", 0.998f, true}, {"0.5", 0.5f, true}};
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      Window w;
      make(w, R(-0.5f, -0.4f, 0.5f, 0.4f), c.alpha);
      Checker probe;
      probe.rect = R(0.1f, -0.3f, 0.3f, -0.1f);
      w.childList.add(probe, w);
      ImageRT *mainColor = nullptr, *mainDepth = nullptr, *afterColor = nullptr, *afterDepth = nullptr;
      Int depthRefs = 0;
      frame([&] {
         mainColor = Renderer.cur[0];
         mainDepth = Renderer.curDepth;
         depthRefs = mainDepth ? mainDepth->refs : 0;
         w.draw(context());
         afterColor = Renderer.cur[0];
         afterDepth = Renderer.curDepth;
      });
      ASSERT_TRUE(probe.color);
      EXPECT_EQ(probe.color != mainColor, c.offscreen);
      ASSERT_TRUE(probe.depth);
      if(c.offscreen) {
         EXPECT_EQ(probe.colorRefs, 1) << "held by the window alone";
         EXPECT_EQ(probe.color->refs, 0) << "given back to the pool";
         EXPECT_EQ(probe.color->w, mainColor->w);
         EXPECT_EQ(probe.color->h, mainColor->h);
         // a depth of the target's size: the main one when it fits, held while the window draws
         EXPECT_EQ(probe.depth->w, mainColor->w);
         EXPECT_EQ(probe.depthRefs, (probe.depth == mainDepth ? depthRefs : 0) + 1);
         EXPECT_EQ(probe.depth->refs, probe.depth == mainDepth ? depthRefs : 0) << "given back";
      } else EXPECT_EQ(probe.depth, mainDepth);
      EXPECT_EQ(afterColor, mainColor);
      EXPECT_EQ(afterDepth, mainDepth);
      for(Int i = 0; i < Renderer.rts.elms(); i++) EXPECT_EQ(Renderer.rts[i].refs, 0);
      w.childList.clear();
      desk.childList.clear();
   }
}

// The composite's quad: the outer rectangle scaled about its centre by s + (1 - s) x fadeLevel,
// its texture coordinates those of the unscaled rectangle on the screen.
TEST_F(WindowDraw, theCompositeQuadIsScaledAboutTheCentreByTheFade)
{
   struct Case { const char *name; Flt fadeScale, fadeLevel, want; };
   const Case cases[] = {{"fade scale 1", 1, 0, 1}, {"0.85 at level 0", 0.85f, 0, 0.85f}, {"0.85 at level 0.5", 0.85f, 0.5f, 0.925f}};
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      GUI.fadeScale = c.fadeScale;
      Window w;
      make(w, R(-0.5f, -0.4f, 0.3f, 0.4f), 1);
      w.fadeLevel = c.fadeLevel;
      w.drawAlpha = 0.5f;
      const Rect o = w.outerRect();
      ASSERT_GT(o.max.x - o.min.x, 0.8f) << "the panel's shadow and border widen it";
      Quad q{};
      frame([&] { w.draw(context()); q = LastQuad(); });
      const Flt cx = (o.min.x + o.max.x) / 2, cy = (o.min.y + o.max.y) / 2;
      const Flt hw = (o.max.x - o.min.x) / 2 * c.want, hh = (o.max.y - o.min.y) / 2 * c.want;
      const Flt sw = D.screenRect[2] - D.screenRect[0], sh = D.screenRect[3] - D.screenRect[1];
      const Flt xy[4][2] = {{cx - hw, cy + hh}, {cx + hw, cy + hh}, {cx - hw, cy - hh}, {cx + hw, cy - hh}};
      const Flt uv[4][2] = {{o.min.x, o.max.y}, {o.max.x, o.max.y}, {o.min.x, o.min.y}, {o.max.x, o.min.y}};
      for(Int i = 0; i < 4; i++) {
         SCOPED_TRACE(i);
         EXPECT_NEAR(q[i][0], xy[i][0], 1e-4f);
         EXPECT_NEAR(q[i][1], xy[i][1], 1e-4f);
         EXPECT_NEAR(q[i][2], (uv[i][0] - D.screenRect[0]) / sw, 1e-4f);
         EXPECT_NEAR(q[i][3], (D.screenRect[3] - uv[i][1]) / sh, 1e-4f);
      }
      desk.childList.clear();
   }
}

// ---------------------------------------------------------------------------------------------
// the title

TEST_F(WindowDraw, theTitleKeepsClearOfTheBarButtonsOnEitherSideAndNeedsATitleStyle)
{
   GuiSkin &s = *GUI.skin.operator->();
   const Flt bar = s.window.normalPanel->barHeight;
   for(const Bool right : {true, false}) {
      SCOPED_TRACE(right ? "buttons on the right" : "buttons on the left");
      GUI.barButtonsRight = right;
      Window w;
      make(w, R(-0.6f, -0.3f, 0.2f, 0.3f), 1);
      w.title = u"A title far too long to fit beside the three bar buttons of this window";
      frame([&] { w.draw(context()); });
      const Flt m = bar * s.window.textPadding;
      const auto [left, last] = ink(0.3f, 0.3f - bar, -0.6f, 0.2f);
      ASSERT_GE(left, 0) << "no title drawn";
      const Flt screenX = w.childContext(context()).offset.x; // the buttons sit relative to the client origin
      if(right) {
         const Flt limit = w.buttons[0].rect.min.x + screenX - m; // [0] is the leftmost of the row
         EXPECT_LE(last, px(limit) + 1);
         EXPECT_NEAR(left, px(-0.6f + m), 3) << "overflowing: drawn from the box's left edge";
      } else {
         const Flt limit = w.buttons[0].rect.max.x + screenX + m; // [0] ends the row on the left
         EXPECT_GE(left, px(limit) - 1);
      }
      desk.childList.clear();
   }
   // without the skin's title styles no title shows
   GUI.barButtonsRight = true;
   const TextStylePtr normal = s.window.normalTextStyle, active = s.window.activeTextStyle;
   s.window.normalTextStyle.clear();
   s.window.activeTextStyle.clear();
   Window w;
   make(w, R(-0.6f, -0.3f, 0.2f, 0.3f), 1, false);
   w.title = u"Hidden";
   frame([&] { w.draw(context()); });
   EXPECT_EQ(ink(0.3f, 0.3f - bar, -0.6f, 0.2f).first, -1);
   s.window.normalTextStyle = normal;
   s.window.activeTextStyle = active;
}

// ---------------------------------------------------------------------------------------------
// the resize cursor

TEST_F(WindowDraw, theResizeCursorFollowsTheGrabbedEdgesAndOppositeEdgesShowNone)
{
   ASSERT_TRUE(GUI.imageResizeX.image() && GUI.imageResizeY.image());
   const Vec2 mouse = Ms.pos;
   Ms.pos = Vec2{0.51f, 0.1f};
   Window w;
   make(w, R(-0.5f, -0.4f, 0.5f, 0.4f), 1);
   GUI.ms = &w;
   const Image &img = *GUI.imageResizeX.image();
   const Flt aspect = Flt(img.w) / img.h;
   const Vec2 lt = D.screenAlignToPixel(Vec2{Ms.pos.x - 0.025f * aspect, Ms.pos.y + 0.025f});
   struct Case { const char *name; Byte edges; Bool cursor; };
   const Case cases[] = {{"right", WIN_EDGE_RIGHT, true}, {"top and bottom", WIN_EDGE_TOP | WIN_EDGE_BOTTOM, false},
                         {"left and right", WIN_EDGE_LEFT | WIN_EDGE_RIGHT, false}};
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      w.resizeEdges = c.edges;
      Quad q{};
      const Image *last = nullptr;
      frame([&] { w.draw(context()); q = LastQuad(); last = VI.image; });
      const Bool cursor = last == &img && std::fabs(q[0][0] - lt.x) < 1e-4f && std::fabs(q[0][1] - lt.y) < 1e-4f
                       && std::fabs(q[3][0] - (lt.x + 0.05f * aspect)) < 1e-4f && std::fabs(q[3][1] - (lt.y - 0.05f)) < 1e-4f;
      EXPECT_EQ(cursor, c.cursor);
   }
   Ms.pos = mouse;
}

// ---------------------------------------------------------------------------------------------
// the ripple

TEST_F(WindowDraw, theRippleIsLookedUpOnce)
{
   WindowRipple ripple;
   ripple.params = Vec4{0, 0, 0, 0.05f};
   Window w;
   make(w, R(-0.5f, -0.4f, 0.5f, 0.4f), 1);
   w.effect = &ripple;
   const Int before = WindowRippleLookups;
   frame([&] { w.draw(context()); w.draw(context()); }, true);
   frame([&] { w.draw(context()); }, true);
   EXPECT_EQ(WindowRippleLookups - before, 1);
   // the engine pak's "Effects 2D" carries the technique, built for this device, and its parameter
   ShaderFile *const effects = static_cast<ShaderFile *>(ShaderFileCache.require(u"Effects 2D", nullptr, false));
   ASSERT_TRUE(effects);
   const Shader *const technique = effects->find("Ripple");
   ASSERT_TRUE(technique);
   EXPECT_TRUE(technique->pipelineLayout && technique->modules[ST_VS] && technique->modules[ST_PS]);
   EXPECT_TRUE(FindShaderParam("Rppl"));
   ShaderFileCache.decRef(effects);
}

// A bar button whose skin entry has an image twice as wide as high is twice as wide as the bar.
TEST_F(WindowDraw, aBarButtonTakesItsSkinImagesAspect)
{
   PakWriter::Item wide;
   wide.path = "t/wide.img";
   wide.data = GuiData::Image(16, 8, [](int, int) { return std::array<std::uint8_t, 4>{255, 0, 0, 255}; });
   if(wide.data.size() > 18) wide.data[18] = IMAGE_2D;
   std::string error;
   const std::string pak = folder / "window-images.pak";
   ASSERT_TRUE(PakWriter::Write(pak, {wide}, PakWriter::Options(), error)) << error;
   ASSERT_TRUE(Paks.add(Str(pak.c_str())));
   GuiSkin &s = *GUI.skin.operator->();
   const ImagePtr saved = s.window.buttons[1].image;
   {
      const ScopedSyncLock guard(D.GpuLock);
      s.window.buttons[1].image.requireName(u"t/wide.img");
   }
   ASSERT_TRUE(s.window.buttons[1].image.image());
   Window w;
   make(w, R(-0.5f, -0.4f, 0.5f, 0.4f), 1);
   const Flt h = w.rect.max.y - w.clientRect.max.y;
   ASSERT_GT(h, 0);
   EXPECT_NEAR(w.buttons[2].rect.max.x - w.buttons[2].rect.min.x, h, 1e-6f);
   EXPECT_NEAR(w.buttons[1].rect.max.x - w.buttons[1].rect.min.x, 2 * h, 1e-6f);
   EXPECT_NEAR(w.buttons[0].rect.max.x, 1 - 3 * h, 1e-6f);
   frame([&] { w.draw(context()); });       // the image's upload is submitted before it goes
   desk.childList.clear();
   s.window.buttons[1].image = saved;
}

// ---------------------------------------------------------------------------------------------
// screenshots

// An opaque active window: the active bar, the title and the three bar buttons in their panels.
TEST_F(WindowDraw, anOpaqueActiveWindowShowsItsBarTitleAndButtons)
{
   App.active = 1;
   Window w;
   make(w, R(-0.6f, -0.4f, 0.4f, 0.4f), 1);
   w.title = u"Window";
   w.activate();
   ASSERT_EQ(GUI.kbWindow, &w);
   const GuiSkin &s = *GUI.skin;
   const Flt bar = s.window.activePanel->barHeight;
   const Rect button = R(-1.2f, -0.9f, -1.0f, -0.7f);
   frame([&] {
      w.draw(context());
      s.window.buttons[0].button.normal->draw(s.window.buttons[0].button.normalColor, Color{0, 0, 0, 0}, button); // a bar button's look, by itself
   });
   const Fixture::Rgb barColor{s.window.activePanel->barColor.r, s.window.activePanel->barColor.g, s.window.activePanel->barColor.b};
   EXPECT_TRUE(Fixture::Near(at(-0.55f, 0.4f - bar / 2), barColor)) << "the active bar";
   EXPECT_GE(ink(0.4f, 0.4f - bar, -0.6f, 0.4f).first, 0) << "the title";
   const Fixture::Rgb look = at(-1.1f, -0.8f);
   const Flt sx = w.childContext(context()).offset.x, sy = w.childContext(context()).offset.y;
   for(Int i = 0; i < 3; i++) {
      SCOPED_TRACE(i);
      const Rect &b = w.buttons[i].rect;
      EXPECT_TRUE(Fixture::Near(at(sx + (b.min.x + b.max.x) / 2, sy + (b.min.y + b.max.y) / 2), look));
   }
   EXPECT_TRUE(Fixture::Near(at(-0.1f, 0), {s.window.activePanel->centerColor.r, s.window.activePanel->centerColor.g, s.window.activePanel->centerColor.b}))
      << "the centre";
}

// sRGB bytes to linear and back, as the targets store them.
Flt Lin(Int v) { return SRGBToLinearTable[v < 0 ? 0 : v > 255 ? 255 : v]; }
Int Srgb(Flt l) { return LinearToSRGBByte(l); }

// At alpha 0.5 the window is the premultiplied blend of what it draws over transparent black
// (read from the same window drawn opaque over black) and the checkers: out = W x a' + B x (1 -
// coverage x 0.5), a' the linear value of the byte 128.
TEST_F(WindowDraw, aHalfOpaqueWindowBlendsPremultipliedOverTheCheckers)
{
   const Flt coverage = GUI.skin->window.normalPanel->centerColor.a / 255.0f;
   const Vec2 points[] = {{-0.25f, -0.05f}, {-0.15f, -0.05f}, {0.05f, 0.15f}}; // dark and light squares
   Window w;
   make(w, R(-0.5f, -0.4f, 0.5f, 0.4f), 1, false);
   frame([&] { w.draw(context()); });
   Fixture::Rgb opaque[3];
   for(Int i = 0; i < 3; i++) opaque[i] = at(points[i].x, points[i].y);
   frame([] {}, true);
   Fixture::Rgb back[3];
   for(Int i = 0; i < 3; i++) back[i] = at(points[i].x, points[i].y);
   w.alpha = 0.5f;
   w.show();                                // drawAlpha = alpha
   frame([&] { w.draw(context()); }, true);
   const Flt a = SRGBToLinearTable[128];
   for(Int i = 0; i < 3; i++) {
      SCOPED_TRACE(i);
      const auto blend = [&](Int win, Int bg) { return Srgb(Lin(win) * a + Lin(bg) * (1 - coverage * 128 / 255)); };
      const Fixture::Rgb want{blend(opaque[i].r, back[i].r), blend(opaque[i].g, back[i].g), blend(opaque[i].b, back[i].b)};
      EXPECT_TRUE(Fixture::Near(at(points[i].x, points[i].y), want));
   }
}

// Fading in at level 0.5 with fadeScale 0.85: drawn at 0.925 of its outer size about its centre.
TEST_F(WindowDraw, aFadingWindowIsDrawnAtItsInterpolatedSize)
{
   GUI.fadeScale = 0.85f;
   Window w;
   make(w, R(-0.5f, -0.4f, 0.5f, 0.4f), 1, false);
   w.fadeLevel = 0.5f;
   w.drawAlpha = 0.5f;
   const Rect o = w.outerRect();
   frame([&] { w.draw(context()); });
   // the lit extent along the middle row, against the panel's lit part unscaled
   Int first = -1, last = -1;
   for(Int x = 0; x < Fixture::Width; x++) { const Fixture::Rgb c = shown(x, py(0)); if(c.r + c.g + c.b > 12) { if(first < 0) first = x; last = x; } }
   w.drawAlpha = 1;
   frame([&] { w.draw(context()); });
   Int first1 = -1, last1 = -1;
   for(Int x = 0; x < Fixture::Width; x++) { const Fixture::Rgb c = shown(x, py(0)); if(c.r + c.g + c.b > 12) { if(first1 < 0) first1 = x; last1 = x; } }
   ASSERT_GE(first, 0);
   ASSERT_GE(first1, 0);
   const Flt centre = (px(o.min.x) + px(o.max.x)) / 2.0f;
   EXPECT_NEAR((first + last) / 2.0f, centre, 2);
   EXPECT_NEAR(Flt(last - first), (last1 - first1) * 0.925f, 3);
}

// A window whose child is a checker, rippling about its centre with phase 0: a pixel at distance
// d shows what lies at d + amplitude x sin(d) further out, so the checker's edge 0.3 right of the
// centre comes in by about 0.0146.
TEST_F(WindowDraw, aRipplingWindowDisplacesItsCheckerEdgesAroundTheCentre)
{
   Window w;
   make(w, R(-0.6f, -0.5f, 0.6f, 0.5f), 1, false);
   w.barVisible = false;
   w.setRect(R(-0.6f, -0.5f, 0.6f, 0.45f));
   w.setRect(R(-0.6f, -0.5f, 0.6f, 0.5f));
   Checker checker;
   checker.rect = R(0, -1, 1.2f, 0);       // the whole client area from its left-top corner
   w.childList.add(checker, w);
   const Flt cx = w.childContext(context()).offset.x;
   const auto edgeNear = [&](Flt x) {      // the first pixel along y = 0.05 right of x - 0.05 whose brightness flips
      const Int y = py(0.05f);
      Int prev = shown(px(x - 0.05f), y).r;
      for(Int p = px(x - 0.05f) + 1; p <= px(x + 0.05f); p++) { const Int v = shown(p, y).r; if((v > 128) != (prev > 128)) return p; prev = v; }
      return -1;
   };
   const Flt edge = cx + 0.9f;             // a checker edge 0.3 right of the centre
   ASSERT_NEAR(edge, 0.3f, 0.01f);
   frame([&] { w.draw(context()); });
   const Int still = edgeNear(edge);
   WindowRipple ripple;
   ripple.params = Vec4{0, 0, 0, 0.05f};
   w.effect = &ripple;
   frame([&] { w.draw(context()); }, true);
   const Int moved = edgeNear(edge);
   ASSERT_GE(still, 0);
   ASSERT_GE(moved, 0);
   const Flt pixelsPerUnit = Fixture::Width / (D.screenRect[2] - D.screenRect[0]);
   // where the edge shows now: x + amplitude x sin(d) x / d reaches the edge, d from the centre to (x, 0.05)
   Flt lo = edge - 0.05f, hi = edge;
   for(Int k = 0; k < 40; k++) {
      const Flt x = (lo + hi) / 2, d = std::sqrt(x * x + 0.05f * 0.05f);
      (x + 0.05f * std::sin(d) * x / d < edge ? lo : hi) = x;
   }
   EXPECT_NEAR(Flt(still - moved), (edge - lo) * pixelsPerUnit, 2);
   w.childList.clear();
}

} // namespace
} // namespace TG
