// The manager's default drawing in the engine's default skin on a real display under the test
// display, the validation layer watching: the tool-tip box kept on the screen and lowered under
// the cursor, the focus outline, and the input method's box below a text field; the input
// method's text itself without a display.
#include "Gui/GUI.h"

#include "File/Cache.h"
#include "File/Caches.h"
#include "File/PakSet.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/SRGBTables.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Gui/Button.h"
#include "Gui/GuiSkin.h"
#include "Gui/MsgBox.h"
#include "Gui/SlideBar.h"
#include "Gui/Tabs.h"
#include "Gui/Text.h"
#include "Input/Keyboard.h"
#include "Input/Mouse.h"

#include "Engine/Graphics/Display/OwnDisplayDraw.h"
#include "GuiData.h"
#include "PakWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>
#include <utility>
#include <cstdlib>

namespace TG {
namespace {

// The composition and candidates a test sets, put back as they were.
struct ImeState {
   Str composition = Keyboard.composition;
   Int cursor = Keyboard.imeCursor, clauseStart = Keyboard.imeClauseStart, clauseEnd = Keyboard.imeClauseEnd;
   Bool selector = Keyboard.candidateSelector;
   ImeState() { Keyboard.candidates[Keyboard.candidateSelector].clear(); }
  ~ImeState()
   {
      Keyboard.candidates[Keyboard.candidateSelector].clear();
      Keyboard.composition = composition;
      Keyboard.imeCursor = cursor; Keyboard.imeClauseStart = clauseStart; Keyboard.imeClauseEnd = clauseEnd;
      Keyboard.candidateSelector = selector;
   }
   static void set(CChar *composition, std::initializer_list<CChar *> candidates)
   {
      Keyboard.composition = Str(composition);
      Memc<Str> &list = Keyboard.candidates[Keyboard.candidateSelector];
      list.clear();
      for(CChar *c : candidates) list.add(Str(c));
   }
};

TEST(GuiInputMethodText, theCompositionThenTheNumberedCandidatesOnALineOfTheirOwn)
{
   struct Case { const char *name; CChar *composition; std::initializer_list<CChar *> candidates; CChar *want; };
   const Case cases[] = {
      {"composition only", u"abc", {}, u"abc"},
      {"three candidates", u"abc", {u"x", u"y", u"z"}, u"abc\n1x 2y 3z"},
      {"the tenth is 0", u"k", {u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h", u"i", u"j"}, u"k\n1a 2b 3c 4d 5e 6f 7g 8h 9i 0j"},
      // a candidate ending in an ideographic space or a tab needs no separator of its own
      {"ends in a space", u"", {u"x\u3000", u"y\t", u"z"}, u"\n1x\u30002y\t3z"},
   };
   ImeState saved;
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      ImeState::set(c.composition, c.candidates);
      const Str got = GuiInputMethodText();
      EXPECT_EQ(std::u16string(got.data() ? got.data() : u"", got.length()), std::u16string(c.want));
   }
}

class GuiDraw : public Fixture::OwnDisplayDraw {
protected:
   static void SetUpTestSuite()
   {
      FillSRGBTables();
      StartWindow("gui");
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
      // Screen units as the display maps them.
      const Vec4 coords{1 / D.screenRect[2], 1 / D.screenRect[3], 0, 0};
      ShaderParam *const c = FindShaderParam("Coords");
      ASSERT_TRUE(c);
      c->set(static_cast<CPtr>(&coords));
      cursor = Ms.cursor;
      Ms.cursor = nullptr;                 // no cursor image: a box under the pointer drops 32 pixels
      GUI.skin.requireId(GUI.defaultSkinId);
      ASSERT_TRUE(GUI.skin && GUI.skin->description.textStyle && GUI.skin->description.panel);
      // A red image twice as wide as high, for the buttons' own and extra images.
      PakWriter::Item wide;
      wide.path = "t/wide.img";
      wide.data = GuiData::Image(16, 8, [](int, int) { return std::array<std::uint8_t, 4>{255, 0, 0, 255}; });
      if(wide.data.size() > 18) wide.data[18] = IMAGE_2D; // "IMG", 0, then version, w, h, d, type and the mode byte
      std::string error;
      const std::string pak = folder / "gui-images.pak";
      ASSERT_TRUE(PakWriter::Write(pak, {wide}, PakWriter::Options(), error)) << error;
      ASSERT_TRUE(Paks.add(Str(pak.c_str())));
      ASSERT_GT(D.unitPerPixel.y, 0);
   }
   void TearDown() override
   {
      Ms.cursor = cursor;
      GUI.releaseRefs();                   // the skin goes before its cache is emptied
      for(Cache *c : {&GuiSkinCache, &PanelCache, &TextStyleCache, &FontCache, &PanelImageCache, &ImageCache})
      { c->del(); c->mode = CACHE_FAIL_NULL; }
      Sh.FontSP[0][0] = nullptr;
      VIDefaultTexColTechnique = nullptr;
      releaseTechniques(file);
      OwnDisplayDraw::TearDown();
      Paks.del();
   }
   // Window pixels of screen units, and back.
   static Int px(Flt x) { return Int((x - D.screenRect[0]) / (D.screenRect[2] - D.screenRect[0]) * Fixture::Width); }
   static Int py(Flt y) { return Int((D.screenRect[3] - y) / (D.screenRect[3] - D.screenRect[1]) * Fixture::Height); }
   Fixture::Rgb at(Flt x, Flt y) { return shown(px(x), py(y)); }

   // The first and last pixel that is not black along a row or a column of the window; none: -1, -1.
   // (Each read is a round trip to the server: lines, not areas.)
   static Bool lit(const Fixture::Rgb &c) { return c.r + c.g + c.b > 24; }
   std::pair<Int, Int> row(Int y)
   {
      std::pair<Int, Int> r{-1, -1};
      for(Int x = 0; x < Fixture::Width; x++) if(lit(shown(x, y))) { if(r.first < 0) r.first = x; r.second = x; }
      return r;
   }
   std::pair<Int, Int> column(Int x)
   {
      std::pair<Int, Int> r{-1, -1};
      for(Int y = 0; y < Fixture::Height; y++) if(lit(shown(x, y))) { if(r.first < 0) r.first = y; r.second = y; }
      return r;
   }
   template<class Draw> void frame(const Draw &draw)
   {
      {
         const ScopedSyncLock guard(D.GpuLock);
         D.clear(0, 0, 0, 255);
         draw();
      }
      present();
   }

   ShaderFile  file;
   MouseCursor *cursor = nullptr;
};

// One line of the default style: 0.045 high, 0.01 of margin around it.
constexpr Flt Margin = 0.01f, Line = 0.045f;

TEST_F(GuiDraw, aToolTipNearTheRightAndBottomEdgesMovesLeftAndFlipsAboveItsPoint)
{
   const Vec2 pos{D.screenRect[2] - 0.05f, D.screenRect[1] + 0.05f};
   frame([&] { GUI.drawDescription(pos, u"A longer tip", nullptr, 0, false); });
   const auto [left, right] = row(py(pos.y + Margin + (Line + 2 * Margin) / 2));
   ASSERT_GE(left, 0) << "nothing drawn";
   EXPECT_NEAR(right, Fixture::Width - 1, 1);              // its right edge on the screen's
   EXPECT_LT(left, px(pos.x - Margin) - 10);               // wider than what is left of the point
   const auto [top, bottom] = column(Fixture::Width - 4);
   EXPECT_NEAR(bottom, py(pos.y + Margin), 2);             // above the point
   EXPECT_NEAR(top, py(pos.y + Margin + Line + 2 * Margin), 2);
}

TEST_F(GuiDraw, underTheCursorTheBoxDrops32Pixels)
{
   frame([] {
      GUI.drawDescription(Vec2{-0.8f, 0.5f}, u"Tip", nullptr, 0, false);
      GUI.drawDescription(Vec2{0.2f, 0.5f}, u"Tip", nullptr, 0, true);
   });
   const auto plain = column(px(-0.8f)), below = column(px(0.2f));
   ASSERT_GE(plain.first, 0);
   ASSERT_GE(below.first, 0);
   EXPECT_NEAR(plain.first, py(0.5f + Margin), 2);
   EXPECT_NEAR(below.first - plain.first, 32, 1);
   EXPECT_EQ(below.second - below.first, plain.second - plain.first);
}

TEST_F(GuiDraw, theFocusOutlineIsDrawnInTheSkinsFocusColour)
{
   GuiObj obj;
   frame([&] { GUI.drawKbHighlight(obj, Rect{{-0.5f, -0.5f}, {0.5f, 0.5f}}, GUI.skin.get()); });
   const Color focus = GUI.skin->colors[3];
   ASSERT_GT(focus.a, 0);
   // the left edge's column, wherever the half-pixel inset lands it
   Fixture::Rgb edge{0, 0, 0};
   for(Int x = px(-0.5f) - 1; x <= px(-0.5f) + 1; x++) {
      const Fixture::Rgb c = shown(x, py(0));
      if(c.b > edge.b) edge = c;
   }
   EXPECT_TRUE(Fixture::Near(edge, {focus.r, focus.g, focus.b}));
   EXPECT_TRUE(Fixture::Near(at(0, 0), {0, 0, 0})) << "the inside stays clear";
   EXPECT_TRUE(Fixture::Near(at(0, 0.5f - 0.05f), {0, 0, 0}));
}

TEST_F(GuiDraw, theInputMethodBoxHangsBelowATextFieldWithTheCandidatesOnASecondLine)
{
   ImeState saved;
   ImeState::set(u"abc", {u"x", u"y", u"z"});
   Keyboard.imeCursor = 3;
   GuiObj field, button;
   field.type = 17;
   field.rect = Rect{{-0.8f, 0.3f}, {0.0f, 0.4f}};
   button.type = GO_BUTTON;                 // only text fields show the input method
   button.rect = Rect{{0.2f, 0.3f}, {0.8f, 0.4f}};
   frame([&] { GUI.drawInputMethod(field); GUI.drawInputMethod(button); });
   const auto [top, bottom] = column(px(-0.8f));
   ASSERT_GE(top, 0) << "nothing drawn";
   EXPECT_NEAR(top, py(0.3f + Margin), 2);
   EXPECT_NEAR(bottom, py(0.3f - 2 * Line - Margin), 2); // two lines: the composition, then the candidates
   const auto [left, right] = row(py(0.3f - Line / 2));
   EXPECT_NEAR(left, px(-0.8f - Margin), 2);
   EXPECT_LT(right, px(0.1f));
   for(const Flt middle : {0.3f - Line / 2, 0.3f - Line * 1.5f}) { // text on both lines
      Int ink = 0;
      for(Int y = py(middle) - 2; y <= py(middle) + 2; y++)
         for(Int x = left; x <= right; x++) ink += shown(x, y).r > 150;
      EXPECT_GT(ink, 3) << "line at " << middle;
   }
   EXPECT_EQ(column(px(0.5f)).first, -1) << "a button showed the input method";
   ImeState::set(u"", {});                  // nothing composed: no box
   frame([&] { GUI.drawInputMethod(field); });
   EXPECT_EQ(column(px(-0.8f)).first, -1);
}

// Each button state beside its panel image drawn straight in the state's colour (and, lit, the
// skin's highlight added): the button picks the state's panel and colour. The focused one gets the
// outline; a wrapped label breaks its line.
TEST_F(GuiDraw, buttonsShowTheirStatePanelsTheLightAndTheFocusAndALabelWraps)
{
   const GuiSkin &s = *GUI.skin;
   struct State { const char *name; Bool on, disabled; Flt lit; const PanelImage *panel; Color color; };
   const Color clear{0, 0, 0, 0};
   const State states[] = {
      {"normal", false, false, 0, s.button.normal.get(), s.button.normalColor},
      {"pushed", true, false, 0, s.button.pushed.get(), s.button.pushedColor},
      {"disabled", false, true, 0, s.button.disabled.get(), s.button.disabledColor},
      {"pushed disabled", true, true, 0, s.button.pushedDisabled.get(), s.button.pushedDisabledColor},
      {"half lit", false, false, 0.5f, s.button.normal.get(), s.button.normalColor},
      {"lit", false, false, 1, s.button.normal.get(), s.button.normalColor},
   };
   Button buttons[6];
   Desktop desk;
   desk.rect = {{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
   Desktop *const before = GUI.desktop;
   for(Int i = 0; i < 6; i++) {
      Button &b = buttons[i];
      b.type = GO_BUTTON;
      b.visible = true;
      b.snapToPixel = false;
      b.on = states[i].on;
      b.disabled = states[i].disabled;
      b.lit = states[i].lit;
      b.rect = {{0.2f, 0.75f - 0.25f * i}, {1.2f, 0.95f - 0.25f * i}};
      ASSERT_TRUE(states[i].panel) << states[i].name;
   }
   desk.childList.add(buttons[0], desk);
   GUI.kb = &buttons[0];                    // the focus outline on the normal one
   Text label;
   label.type = GO_TEXT;
   label.visible = true;
   label.wrap = true;
   label.rect = {{-1.2f, -0.95f}, {-0.9f, -0.55f}};
   label.text = u"Wrapped label text";
   GuiPC gpc;
   gpc.clip = desk.rect;
   frame([&] {
      for(Int i = 0; i < 6; i++) {
         const Flt y0 = 0.75f - 0.25f * i;
         // half the highlight, each channel rounded: v x 0.5 + 0.5 truncated
         const auto half = [](Byte v) { return Byte((v + 1) / 2); };
         const Color add = states[i].lit == 1 ? Color{s.colors[2].r, s.colors[2].g, s.colors[2].b, 0}
                         : states[i].lit ? Color{half(s.colors[2].r), half(s.colors[2].g), half(s.colors[2].b), 0} : clear;
         states[i].panel->draw(states[i].color, add, Rect{{-1.2f, y0}, {-0.2f, y0 + 0.2f}});
         buttons[i].draw(gpc);
      }
      label.draw(gpc);
      D.clip(nullptr);                     // the buttons and the label clipped to their context
   });
   for(Int i = 0; i < 6; i++) {
      SCOPED_TRACE(states[i].name);
      const Flt y = 0.85f - 0.25f * i;
      EXPECT_TRUE(Fixture::Near(at(0.7f, y), at(-0.7f, y)));
   }
   const Fixture::Rgb normal = at(0.7f, 0.85f), lit = at(0.7f, 0.85f - 1.25f);
   EXPECT_GT(lit.r + lit.g + lit.b, normal.r + normal.g + normal.b + 5) << "the light adds the highlight";
   const Color focus = s.colors[3];
   Fixture::Rgb edge{0, 0, 0};
   for(Int x = px(0.2f) - 1; x <= px(0.2f) + 1; x++) { const Fixture::Rgb c = shown(x, py(0.85f)); if(c.b > edge.b) edge = c; }
   EXPECT_TRUE(Fixture::Near(edge, {focus.r, focus.g, focus.b})) << "the focused button's outline";
   // the label: its text in more than one band of rows
   Int bands = 0;
   Bool inBand = false;
   for(Int y = py(-0.55f); y < py(-0.95f); y++) {
      Bool ink = false;
      for(Int x = px(-1.2f); x < px(-0.9f) && !ink; x++) ink = shown(x, y).r > 150;
      if(ink && !inBand) bands++;
      inBand = ink;
   }
   EXPECT_GE(bands, 2) << "the label's lines";
   desk.childList.clear();
   GUI.kb = nullptr;
   GUI.desktop = before;
}

// The last quad handed to VI: each corner's position and texture coordinates, in the order the
// 2D quads write them (left-top, right-top, left-bottom, right-bottom).
using Quad = std::array<std::array<Flt, 4>, 4>;
Quad LastQuad()
{
   Quad q{};
   const Byte *v = static_cast<const Byte *>(VI.vb.gpu()->mapped) + Long(VI.offset - 4) * VI.stride;
   for(auto &corner : q) { std::memcpy(corner.data(), v, 16); v += VI.stride; }
   return q;
}
void ExpectQuad(const Quad &q, const Rect &r, const Quad &uvFrom)
{
   const Flt xy[4][2] = {{r.min.x, r.max.y}, {r.max.x, r.max.y}, {r.min.x, r.min.y}, {r.max.x, r.min.y}};
   for(Int i = 0; i < 4; i++) {
      EXPECT_NEAR(q[i][0], xy[i][0], 1e-5f) << "corner " << i;
      EXPECT_NEAR(q[i][1], xy[i][1], 1e-5f) << "corner " << i;
      EXPECT_EQ(q[i][2], uvFrom[i][2]) << "corner " << i;
      EXPECT_EQ(q[i][3], uvFrom[i][3]) << "corner " << i;
   }
}
constexpr Quad Upright{{{0, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}, {0, 0, 1, 1}}};
constexpr Quad Turned{{{0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}}}; // a quarter turn

// Where the button puts its own image and the skin part's extra image, read back from VI: the own
// image (twice as wide as high) fitted and centred on a panel without text, at the left of the text
// box beside text; sub-type 1's extra image at the right end, centred on a narrower button, and
// turned over the top band when vertical. A button wholly outside the clip hands VI nothing.
TEST_F(GuiDraw, buttonImagesSitWhereTheSkinPartAndTheTextPutThem)
{
   GuiSkin &s = *GUI.skin.operator->();
   ImagePtr wide;
   {
      const ScopedSyncLock guard(D.GpuLock);
      wide.requireName(u"t/wide.img");
   }
   ASSERT_TRUE(wide.image());
   ASSERT_TRUE(s.button.normal && s.imageButtonA.button.normal);
   const ImagePtr savedExtra = s.imageButtonA.image;
   const Flt pad = s.button.textPadding;
   struct Case {
      const char *name; Byte subType; Bool vertical, ownImage, emptyRichText; Rect rect, want; const Quad &uv;
   };
   const Case cases[] = {
      {"own image on a panel, no text: fitted and centred", 0, false, true, false,
       {{0.2f, 0.4f}, {1.0f, 0.6f}}, {{0.4f, 0.4f}, {0.8f, 0.6f}}, Upright},
      {"own image beside text: at the text box's left", 0, false, true, true,
       {{0.2f, 0.4f}, {1.0f, 0.6f}}, {{0.2f + 0.2f * pad, 0.4f}, {0.2f + 0.2f * pad + 0.4f, 0.6f}}, Upright},
      {"sub-type 1: the extra image at the right end", 1, false, false, false,
       {{0.2f, 0.4f}, {1.0f, 0.6f}}, {{0.6f, 0.4f}, {1.0f, 0.6f}}, Upright},
      {"sub-type 1 narrower than the image: centred", 1, false, false, false,
       {{0.2f, 0.4f}, {0.5f, 0.6f}}, {{0.15f, 0.4f}, {0.55f, 0.6f}}, Upright},
      {"sub-type 1 vertical: turned over the top band", 1, true, false, false,
       {{0.2f, 0.0f}, {0.4f, 0.8f}}, {{0.2f, 0.4f}, {0.4f, 0.8f}}, Turned},
   };
   s.imageButtonA.image = wide;
   GuiPC gpc;
   gpc.clip = {{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      Button b;
      b.type = GO_BUTTON;
      b.visible = true;
      b.snapToPixel = false;
      b.subType = c.subType;
      b.vertical = c.vertical;
      b.rect = c.rect;
      if(c.ownImage) b.image = wide;
      if(c.emptyRichText) b.textRich.New().setKind(TEXT_PART_TEXT); // text, but nothing to show
      Quad q{};
      const Image *drawn = nullptr;
      frame([&] { b.draw(gpc); q = LastQuad(); drawn = VI.image; D.clip(nullptr); });
      EXPECT_EQ(drawn, wide.image());
      ExpectQuad(q, c.want, c.uv);
   }
   // Outside the clip: not a vertex more, and the clip left as it was.
   {
      Button b;
      b.type = GO_BUTTON;
      b.visible = true;
      b.image = wide;
      b.rect = {{0.2f, 0.4f}, {1.0f, 0.6f}};
      GuiPC left = gpc;
      left.clip = {{-1.0f, -0.5f}, {0.0f, 0.5f}};
      Int before = -1, after = -2;
      frame([&] { before = VI.byteOffset; b.draw(left); after = VI.byteOffset; });
      EXPECT_EQ(before, after);
   }
   s.imageButtonA.image = savedExtra;
}

// The label of a button on no panel, tinted by the state's colour: red on a white style, and placed
// by textAlign at the left (1) or the right (-1) of its padded text box.
TEST_F(GuiDraw, buttonTextIsTintedByTheStateColourAndAlignedByTextAlign)
{
   GuiSkin &s = *GUI.skin.operator->();
   const PanelImagePtr savedPanel = s.button.normal;
   const Color savedColor = s.button.normalColor;
   s.button.normal = PanelImagePtr{};
   s.button.normalColor = Color{255, 0, 0, 255};
   const Rect r{{-0.8f, -0.1f}, {0.8f, 0.1f}};
   const Flt pad = 0.2f * s.button.textPadding;
   GuiPC gpc;
   gpc.clip = {{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
   struct Case { const char *name; Flt align; };
   for(const Case c : {Case{"left", 1.0f}, Case{"right", -1.0f}}) {
      SCOPED_TRACE(c.name);
      Button b;
      b.type = GO_BUTTON;
      b.visible = true;
      b.snapToPixel = false;
      b.rect = r;
      b.text = u"HHHH";
      b.textAlign = c.align;
      frame([&] { b.draw(gpc); D.clip(nullptr); });
      Int first = Fixture::Width, last = -1, inked = 0;
      Fixture::Rgb brightest{0, 0, 0};
      for(Int y = py(0.03f); y <= py(-0.03f); y++) {
         const auto [a, z] = row(y);
         if(a < 0) continue;
         first = std::min(first, a); last = std::max(last, z);
         for(Int x = a; x <= z; x++) { const Fixture::Rgb p = shown(x, y); if(p.r > brightest.r) brightest = p; inked++; }
      }
      ASSERT_GE(last, 0) << "no text drawn";
      EXPECT_GT(brightest.r, 150);
      EXPECT_LT(brightest.g + brightest.b, 40) << "the text is tinted by the state's red";
      if(c.align > 0) { EXPECT_NEAR(first, px(r.min.x + pad), 6); EXPECT_LT(last, px(0)); }
      else { EXPECT_NEAR(last, px(r.max.x - pad), 6); EXPECT_GT(first, px(0)); }
   }
   s.button.normal = savedPanel;
   s.button.normalColor = savedColor;
}

// An image button and a vertical slide bar at half its range in one window: the extra image shows
// red at the button's right end, and the slider, drawn by its owner from the bar's layout, sits in
// the middle of the free track.
TEST_F(GuiDraw, anImageButtonAndAVerticalSlideBarAtHalfItsRange)
{
   GuiSkin &s = *GUI.skin.operator->();
   ImagePtr wide;
   {
      const ScopedSyncLock guard(D.GpuLock);
      wide.requireName(u"t/wide.img");
   }
   ASSERT_TRUE(wide.image());
   const ImagePtr savedExtra = s.imageButtonA.image;
   s.imageButtonA.image = wide;
   Button image;
   image.type = GO_BUTTON;
   image.visible = true;
   image.snapToPixel = false;
   image.subType = 1;
   image.rect = {{-1.0f, 0.2f}, {-0.2f, 0.4f}};
   SlideBar bar;
   bar.vertical = true;
   bar.active = true;
   bar.buttonSize = 0.1f;
   bar.rect = {{0.6f, -0.8f}, {0.7f, 0.8f}};
   bar.length = 2;
   bar.view = 1;
   bar.setOffset(0.5f);                     // half of length - view
   // The owner dresses the three buttons: the slider in the bar's middle part, a vertical bar's
   // start button in its second end part and its end button in the first.
   ASSERT_TRUE(s.slideBar.middle.button.normal) << "the default skin's slider panel";
   bar.slider.visible = true;
   bar.slider.subType = 6;
   bar.buttonStart.subType = 7;
   bar.buttonEnd.subType = 5;
   for(Button *b : {&bar.slider, &bar.buttonStart, &bar.buttonEnd}) { b->type = GO_BUTTON; b->snapToPixel = false; }
   const Rect slider = bar.slider.rect;
   GuiPC gpc;
   gpc.clip = {{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
   frame([&] {
      image.draw(gpc);
      for(Button *b : {&bar.buttonStart, &bar.buttonEnd, &bar.slider}) b->draw(gpc);
      D.clip(nullptr);
   });
   s.imageButtonA.image = savedExtra;
   const Fixture::Rgb extra = at(-0.4f, 0.3f);
   EXPECT_GT(extra.r, 150);
   EXPECT_LT(extra.g + extra.b, 60) << "the extra image at the right end";
   // the slider: half way along the free track, its panel shown in its middle and not beyond its ends
   const Flt e = bar.buttonStart.visible ? 0.1f : 0, ends = (bar.buttonStart.visible + bar.buttonEnd.visible) * e;
   const Flt d = 1.6f - ends, sl = 0.5f * d;
   EXPECT_NEAR(slider.max.y - slider.min.y, sl, 1e-5f);
   EXPECT_NEAR(slider.max.y, 0.8f - (bar.buttonStart.visible ? e : 0) - (d - sl) * 0.5f, 1e-5f);
   const Flt mid = (slider.min.y + slider.max.y) / 2;
   EXPECT_TRUE(lit(at(0.65f, mid))) << "the slider's panel";
   EXPECT_FALSE(lit(at(0.65f, slider.max.y + 0.1f))) << "the track above the slider";
   EXPECT_FALSE(lit(at(0.65f, slider.min.y - 0.1f))) << "the track below the slider";
}

// ---------------------------------------------------------------------------------------------
// tab rows and message boxes

// n toggle tabs with texts under the row, as an owner would make them.
void MakeTabs(Tabs &row, std::initializer_list<CChar *> texts)
{
   row.type = GO_TABS;
   row.visible = true;
   row.tabs.setNum(Int(texts.size()));
   Int i = 0;
   for(CChar *t : texts) {
      Tab &tab = row.tabs[i++];
      tab._parent = &row;
      tab.visible = true;
      tab.mode = BUTTON_TOGGLE;
      tab.text = Str(t);
   }
}

TEST_F(GuiDraw, autoWidthTabsTooNarrowForTheirTextsEachFallShortByTheSameAmount)
{
   Tabs row;
   MakeTabs(row, {u"A", u"Longer", u"Longest of all"});
   row.autoWidth = true;
   row.layout = TABS_HORIZONTAL;
   row.spacing = 0.01f;
   row.setRect({{0, 0}, {0.3f, 0.1f}});
   Flt widths[3], sum = 0;
   for(Int i = 0; i < 3; i++) { widths[i] = row.tabs[i].textWidth(0.1f); sum += widths[i]; }
   ASSERT_GT(sum, 0.3f) << "the texts do not fit";
   const Flt shortfall = (0.3f - 2 * 0.01f - sum) / 3;
   Flt x = 0;
   for(Int i = 0; i < 3; i++) {
      const Rect &r = row.tabs[i].rect;
      EXPECT_NEAR(r.min.x, x, 1e-5f) << i;
      EXPECT_NEAR(r.max.x - r.min.x - widths[i], shortfall, 1e-5f) << i;
      x = r.max.x + 0.01f;
   }
}

TEST_F(GuiDraw, textMenuTabsDrawThroughFontLumAndPutItAndTheCurrentPointerBack)
{
   ShaderParam *const lum = FindShaderParam("FontLum");
   ASSERT_TRUE(lum && lum->data && lum->gpuSize >= 12);
   TextMenuTabs row;
   MakeTabs(row, {u"File", u"Edit"});
   row.setRect({{-0.5f, 0.5f}, {0.5f, 0.6f}});
   ShaderParam *const before = Sh.FontLumCurrent;
   for(ShaderParam *const current : {lum, static_cast<ShaderParam *>(nullptr)}) {
      const Flt sentinel[3] = {0.125f, 0.25f, 0.375f};
      std::memcpy(lum->data, sentinel, 12);
      Sh.FontLumCurrent = current;
      GuiPC gpc;
      gpc.clip = {{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
      frame([&] { row.draw(gpc); D.clip(nullptr); });
      EXPECT_EQ(std::memcmp(lum->data, sentinel, 12), 0) << "the luminance the texts wrote is undone";
      EXPECT_EQ(Sh.FontLumCurrent, current);
   }
   Sh.FontLumCurrent = before;
   EXPECT_TRUE(lit(at(-0.45f, 0.55f)) || lit(at(-0.25f, 0.55f))) << "the tabs were drawn";
}

// A tab row and a tab column, each with its second tab selected: only that tab's child (a plain
// button panel) shows, the selected tab in the tab part's pushed look, the others in the normal one.
TEST_F(GuiDraw, tabRowsAndColumnsShowOnlyTheSelectedTabsChildrenAndItPushed)
{
   const GuiSkin &s = *GUI.skin;
   Tabs row, column;
   MakeTabs(row, {u"", u"", u""});
   MakeTabs(column, {u"", u"", u""});
   row.setRect({{-1.2f, 0.7f}, {0.3f, 0.9f}});      // 0.5 x 0.2 a tab: side by side
   column.setRect({{0.6f, -0.9f}, {1.0f, 0.3f}});   // stacked
   ASSERT_EQ(row.layoutUsed, TABS_HORIZONTAL);
   ASSERT_EQ(column.layoutUsed, TABS_VERTICAL);
   Button children[2][3];
   for(Int t = 0; t < 2; t++) {
      Tabs &tabs = t ? column : row;
      tabs.selected = 1;
      tabs.tabs[1].on = true;
      for(Int i = 0; i < 3; i++) {
         Button &b = children[t][i];
         b.type = GO_BUTTON;
         b.visible = true;
         b.snapToPixel = false;
         const Flt x = t ? 0.1f : -1.2f + 0.5f * i, y = t ? 0.2f - 0.4f * i : 0.2f;
         b.rect = {{x, y}, {x + 0.3f, y + 0.3f}};
         tabs.tabs[i].childList.add(b, tabs.tabs[i]);
      }
   }
   const ButtonSkin &rowPart = s.tabs.buttons[1], &columnFirst = s.tabs.buttons[3];
   ASSERT_TRUE(rowPart.pushed && rowPart.normal && columnFirst.normal && s.button.normal);
   GuiPC gpc;
   gpc.clip = {{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
   const Color clear{0, 0, 0, 0};
   frame([&] {
      row.draw(gpc);
      column.draw(gpc);
      // the looks to compare with, below the rest
      rowPart.pushed->draw(rowPart.pushedColor, clear, Rect{{-1.2f, -0.9f}, {-0.7f, -0.7f}});
      columnFirst.normal->draw(columnFirst.normalColor, clear, Rect{{-0.6f, -0.9f}, {-0.2f, -0.5f}});
      D.clip(nullptr);
   });
   EXPECT_EQ(row.tabs[1].subType, 9);
   EXPECT_TRUE(Fixture::Near(at(-0.45f, 0.8f), at(-0.95f, -0.8f))) << "the row's selected tab pushed";
   EXPECT_TRUE(Fixture::Near(at(0.8f, 0.2f), at(-0.4f, -0.8f))) << "the column's first tab normal";
   const Fixture::Rgb pushed = at(-0.95f, -0.8f), normal = at(-0.4f, -0.8f);
   EXPECT_GT(std::abs(pushed.r - normal.r) + std::abs(pushed.g - normal.g) + std::abs(pushed.b - normal.b), 6)
      << "the skin's pushed and normal tab looks differ";
   for(Int t = 0; t < 2; t++)
      for(Int i = 0; i < 3; i++) {
         const Rect &r = children[t][i].rect;
         EXPECT_EQ(lit(at((r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2)), i == 1) << (t ? "column" : "row") << " child " << i;
      }
   for(Int t = 0; t < 2; t++) for(Int i = 0; i < 3; i++) (t ? column : row).tabs[i].childList.clear();
}

// A modal box with a text body and two answer buttons over a window, on a grey screen: beside the
// box the screen keeps L(0.125) / L(0.5) of its linear brightness.
TEST_F(GuiDraw, aModalMessageBoxDarkensEverythingOutsideItByTheFormula)
{
   Desktop desk;
   desk.rect = {{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
   Window under;
   under.setup();
   under.alpha = 1;
   under.setRect({{-1.2f, -0.2f}, {-0.4f, 0.8f}});
   desk.childList.add(under, desk);
   under.show();
   MsgBox *box = nullptr;
   {
      const ScopedSyncLock guard(GUI.lock);
      box = &MsgBoxes.New();
   }
   box->setup();
   box->modal = true;
   box->alpha = 1;
   box->title = u"Question";
   box->setRect({{-0.3f, -0.5f}, {0.9f, 0.4f}});
   box->text.type = GO_TEXT;
   box->text.visible = true;
   box->text.text = u"Save the changes?";
   box->text.rect = {{0.05f, -0.3f}, {1.0f, -0.05f}};
   box->childList.add(box->text, *box);
   for(CChar *answer : {u"Yes", u"No"}) {
      Button &b = box->buttonPool.New();
      b.type = GO_BUTTON;
      b.visible = true;
      b.text = Str(answer);
      const Flt x = box->buttonPool.elms() == 1 ? 0.1f : 0.6f;
      b.rect = {{x, -0.75f}, {x + 0.4f, -0.6f}};
      box->childList.add(b, *box);
   }
   desk.childList.add(*box, desk);
   box->show();
   const GuiPC gpc = [&] { GuiPC g; g.clip = desk.rect; return g; }();
   const Color grey{128, 128, 128, 255};
   const auto scene = [&](Int boxAs) {    // 0 none, 1 not modal, 2 modal
      box->modal = boxAs == 2;
      frame([&] {
         desk.rect.draw(grey);
         under.draw(gpc);
         if(boxAs) box->draw(gpc);
         D.clip(nullptr);
      });
   };
   const Vec2 points[] = {{1.1f, -0.8f}, {-0.8f, 0.3f}, {-0.8f, -0.6f}}; // the grey, the window, the grey below it
   scene(0);
   Fixture::Rgb plain[3];
   for(Int i = 0; i < 3; i++) plain[i] = at(points[i].x, points[i].y);
   // the brightest pixel over the box's rows: the ink of its title, body and answers
   const auto brightest = [&] {
      int best = 0;
      for(Int y = py(0.4f); y < py(-0.5f); y += 3)
         for(Int x = px(-0.3f); x < px(0.9f); x += 2) { const Fixture::Rgb c = shown(x, y); best = std::max(best, c.r + c.g + c.b); }
      return best;
   };
   scene(1);
   const int inkPlain = brightest();
   scene(2);
   const int inkModal = brightest();
   const Flt keep = 1 - MsgBox::darkeningAlpha(1);
   EXPECT_NEAR(keep, 0.0670426f, 1e-5f);
   const auto dark = [&](int v) { return int(LinearToSRGBByte(SRGBToLinearTable[v] * keep)); };
   for(Int i = 0; i < 3; i++) {
      const Fixture::Rgb want{dark(plain[i].r), dark(plain[i].g), dark(plain[i].b)};
      EXPECT_TRUE(Fixture::Near(at(points[i].x, points[i].y), want)) << "point " << i;
   }
   EXPECT_GT(plain[0].r, 100) << "the grey was drawn";
   EXPECT_GT(inkPlain, 3 * 150) << "the box's texts were drawn";
   EXPECT_NEAR(inkModal, inkPlain, 6) << "the box is drawn over the darkening, its ink as bright";
   {
      const ScopedSyncLock guard(GUI.lock);
      MsgBoxes.del();
   }
   desk.childList.clear();
}

} // namespace
} // namespace TG
