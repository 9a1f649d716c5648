// The engine's default skin drawn on a real display under the test display, the validation layer
// watching: its window panel, a button's panel image in the four states and one line in its text
// style, read back from the window.
#include "Gui/GuiSkin.h"

#include "File/Cache.h"
#include "File/Caches.h"
#include "File/PakSet.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/SRGBTables.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Gui/GuiSkinId.h"
#include "Gui/TextDrawer.h"
#include "Gui/TextLine.h"
#include "Misc/UID.h"

#include "Engine/Graphics/Display/OwnDisplayDraw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace TG {
namespace {

class GuiSkinDraw : public Fixture::OwnDisplayDraw {
protected:
   static void SetUpTestSuite()
   {
      FillSRGBTables();
      StartWindow("skin");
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
      const Flt coords[4] = {1, 1, 0, 0}; // clip space straight through: positions in -1..1, y up
      ShaderParam *const c = FindShaderParam("Coords");
      ASSERT_TRUE(c);
      c->set(static_cast<CPtr>(coords));
      UID id;
      std::memcpy(id.b, GuiDefaultSkinIdBytes, 16);
      skin.requireId(id);
      ASSERT_TRUE(skin);
   }
   void TearDown() override
   {
      lines.del();
      skin.clear();
      for(Cache *c : {&GuiSkinCache, &PanelCache, &TextStyleCache, &FontCache, &PanelImageCache, &ImageCache})
      { c->del(); c->mode = CACHE_FAIL_NULL; }
      Sh.FontSP[0][0] = nullptr;
      VIDefaultTexColTechnique = nullptr;
      releaseTechniques(file);
      OwnDisplayDraw::TearDown();
      Paks.del();
   }
   Fixture::Rgb at(Flt x, Flt y) { return shown(Int((x + 1) / 2 * Fixture::Width), Int((1 - y) / 2 * Fixture::Height)); }

   ShaderFile     file;
   GuiSkinPtr     skin;
   Memc<TextLine> lines;
};

// Within a few steps of the generated colour: the blend and the sRGB conversions round.
::testing::AssertionResult Close(const Fixture::Rgb &got, const Fixture::Rgb &want, int slack = 6)
{
   if(std::abs(got.r - want.r) <= slack && std::abs(got.g - want.g) <= slack && std::abs(got.b - want.b) <= slack)
      return ::testing::AssertionSuccess();
   return ::testing::AssertionFailure() << got.r << ", " << got.g << ", " << got.b << " instead of " << want.r << ", " << want.g << ", " << want.b;
}

TEST_F(GuiSkinDraw, theWindowPanelTheButtonStatesAndALineShowTheGeneratedLook)
{
   const GuiSkin &s = *skin;
   ASSERT_TRUE(s.window.activePanel && s.textStyle && s.textStyle->font);
   // The font loaded from its file, each sheet a texture the text draws sample (not the placeholder).
   FontCache.lockMain();
   EXPECT_FALSE(FontCache.header(s.textStyle->font).flags & CACHE_DUMMY);
   FontCache.unlockMain();
   ASSERT_GT(s.textStyle->font->sheets.elms(), 0);
   for(Int i = 0; i < s.textStyle->font->sheets.elms(); i++) EXPECT_TRUE(s.textStyle->font->sheets[i].vkView) << "sheet " << i;
   const Rect window{{-0.9f, -0.9f}, {-0.1f, 0.9f}};
   const PanelImage *states[4] = {s.button.normal.get(), s.button.pushed.get(), s.button.disabled.get(), s.button.pushedDisabled.get()};
   for(const PanelImage *p : states)
   {
      ASSERT_TRUE(p);
      PanelImageCache.lockMain();
      EXPECT_FALSE(PanelImageCache.header(p).flags & CACHE_DUMMY);
      PanelImageCache.unlockMain();
   }
   const Rect text{{0.1f, -0.9f}, {0.9f, -0.6f}};
   {
      const ScopedSyncLock guard(D.GpuLock);
      D.clear(0, 0, 0, 255);
      s.window.activePanel->draw(window);
      for(Int i = 0; i < 4; i++)
         states[i]->draw(Color{255, 255, 255, 255}, Color{0, 0, 0, 0}, Rect{{0.1f, 0.7f - 0.35f * i}, {0.9f, 0.9f - 0.35f * i}});
      TextStyle style;
      style.font = s.textStyle->font;
      style.size = Vec2{0.2f, 0.2f};
      style.space = 0.15f;
      style.color = s.textStyle->color;
      TextDrawer d;
      SplitTextLines(d, lines, style, 100, false, nullptr, u"HHHH", nullptr, 0);
      d.drawLines(style, text, lines);
   }
   present();

   // The window panel: its centre colour at 245 over black, its bar at the top.
   EXPECT_TRUE(Close(at(-0.5f, 0), {36, 40, 48}, 8)) << "window centre";
   EXPECT_TRUE(Close(at(-0.5f, 0.9f - 0.025f), {64, 110, 180})) << "window bar";
   const Fixture::Rgb faces[4] = {{70, 80, 100}, {50, 100, 170}, {60, 60, 64}, {50, 60, 80}};
   for(Int i = 0; i < 4; i++) EXPECT_TRUE(Close(at(0.5f, 0.8f - 0.35f * i), faces[i])) << "button state " << i;
   // Text ink somewhere inside the line's box, and none outside.
   Int ink = 0;
   for(Flt y = text.min.y; y < text.max.y; y += 0.01f)
      for(Flt x = text.min.x; x < text.max.x; x += 0.01f)
         ink += at(x, y).r > 150;
   EXPECT_GT(ink, 10);
   EXPECT_TRUE(Close(at(0.5f, -0.5f), {0, 0, 0}, 2)) << "above the line";
}

} // namespace
} // namespace TG
