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
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/SRGBTables.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Gui/Button.h"
#include "Gui/GuiSkin.h"
#include "Gui/Text.h"
#include "Input/Keyboard.h"
#include "Input/Mouse.h"

#include "Engine/Graphics/Display/OwnDisplayDraw.h"

#include <gtest/gtest.h>

#include <string>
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
      {"lit", false, false, 1, s.button.normal.get(), s.button.normalColor},
   };
   Button buttons[5];
   Desktop desk;
   desk.rect = {{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
   Desktop *const before = GUI.desktop;
   for(Int i = 0; i < 5; i++) {
      Button &b = buttons[i];
      b.type = GO_BUTTON;
      b.visible = true;
      b.snapToPixel = false;
      b.on = states[i].on;
      b.disabled = states[i].disabled;
      b.lit = states[i].lit;
      b.rect = {{0.2f, 0.7f - 0.3f * i}, {1.2f, 0.9f - 0.3f * i}};
      ASSERT_TRUE(states[i].panel) << states[i].name;
   }
   desk.childList.add(buttons[0], desk);
   GUI.kb = &buttons[0];                    // the focus outline on the normal one
   Text label;
   label.type = GO_TEXT;
   label.visible = true;
   label.wrap = true;
   label.rect = {{-1.2f, -0.9f}, {-0.9f, -0.5f}};
   label.text = u"Wrapped label text";
   GuiPC gpc;
   gpc.clip = desk.rect;
   frame([&] {
      for(Int i = 0; i < 5; i++) {
         const Flt y0 = 0.7f - 0.3f * i;
         const Color add = states[i].lit ? Color{s.colors[2].r, s.colors[2].g, s.colors[2].b, 0} : clear;
         states[i].panel->draw(states[i].color, add, Rect{{-1.2f, y0}, {-0.2f, y0 + 0.2f}});
         buttons[i].draw(gpc);
      }
      label.draw(gpc);
      D.clip(nullptr);                     // the buttons and the label clipped to their context
   });
   for(Int i = 0; i < 5; i++) {
      SCOPED_TRACE(states[i].name);
      const Flt y = 0.8f - 0.3f * i;
      EXPECT_TRUE(Fixture::Near(at(0.7f, y), at(-0.7f, y)));
   }
   const Fixture::Rgb normal = at(0.7f, 0.8f), lit = at(0.7f, 0.8f - 1.2f);
   EXPECT_GT(lit.r + lit.g + lit.b, normal.r + normal.g + normal.b + 5) << "the light adds the highlight";
   const Color focus = s.colors[3];
   Fixture::Rgb edge{0, 0, 0};
   for(Int x = px(0.2f) - 1; x <= px(0.2f) + 1; x++) { const Fixture::Rgb c = shown(x, py(0.8f)); if(c.b > edge.b) edge = c; }
   EXPECT_TRUE(Fixture::Near(edge, {focus.r, focus.g, focus.b})) << "the focused button's outline";
   // the label: its text in more than one band of rows
   Int bands = 0;
   Bool inBand = false;
   for(Int y = py(-0.5f); y < py(-0.9f); y++) {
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

} // namespace
} // namespace TG
