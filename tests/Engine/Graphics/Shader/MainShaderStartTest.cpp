// Display creation links the build's "Main" from Bin/Engine.pak on lavapipe, validation watching:
// every lookup once, a warning for each family the file does not carry yet, none for what it does.
#include "Graphics/Shader/MainShader.h"

#include "File/PakSet.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/ShaderFile.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Display/RealDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace TG {
namespace {

// Atomic, so the count holds whichever thread the link reports from.
std::atomic<Int> Lookups{0};
void CountLookup(const Str8 &) { Lookups++; }

class MainShaderStart : public Fixture::RealDisplay {
protected:
   void SetUp() override
   {
      RealDisplay::SetUp();
      // A skip in the base SetUp returns only from that function, so it has to be asked for here.
      if(IsSkipped()) return;
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      // The count and the hook are set after the base setup, so only lookups made by the test's
      // own creation are counted. The pak is added first because creation loads "Main" from it.
      Lookups = 0;
      MainShaderLink.seen = &CountLookup;
   }
   void TearDown() override
   {
      // Assigning a fresh struct resets all the hooks at once.
      MainShaderLink = MainShaderLinkHooks();
      // The slots still hold addresses of bytes local to the test, which are gone by now, so they
      // are cleared before the display is torn down. A slot may itself be null.
      for(ShaderImage *slot : Sh.ShdMap) if(slot) slot->set(nullptr);
      Renderer.shadowMap = Renderer.shadowMap1 = nullptr;
      RealDisplay::TearDown();
      Paks.del();
   }
};

TEST_F(MainShaderStart, creationLinksTheBuiltMainOnce)
{
   const Byte images[2] = {};              // stand-ins: the slots only keep the pointers
   Renderer.shadowMap  = reinterpret_cast<const Image *>(&images[0]);
   Renderer.shadowMap1 = reinterpret_cast<const Image *>(&images[1]);
   // Set up before creation, together with the images above, because the link runs inside D.create
   // and both its warnings and the shadow slots are checked afterwards.
   Fixture::LogLines log;
   ASSERT_TRUE(D.create());
   EXPECT_TRUE(log.has("MainShaderClass.create"));
   EXPECT_EQ(Lookups.load(), 1781);
   size_t warnings = 0;
   for(const std::string &line : log.all())
      if(line.rfind("Warning: Shader \"", 0) == 0 && line.find("\" not found in \"Main\"") != std::string::npos) warnings++;
   // Of 1781 lookups 18 are repeats and 13 are silent when missing, which leaves 1750. The 22
   // names in the two carried lists below are found, giving 1728. If "Main" gains another
   // technique the link warns about, this number drops by one.
   EXPECT_EQ(warnings, 1728u);             // one per missing name; creation asks for eighteen of them twice
   for(const char *carried : {"Draw2D", "Draw3D", "Draw2DCol", "Draw3DCol", "Draw2DTex", "Draw2DTexC", "Draw2DTexCol", "SetCol", "Font00", "Draw00",
                              "Font01", "Font10", "Font11", "FontSP00", "FontSP01", "FontSP10", "FontSP11"})
      EXPECT_EQ(log.count(std::string("Warning: Shader \"") + carried + "\""), 0u) << carried;
   for(const Shader *s : {Sh.Draw2D, Sh.Draw3D, Sh.Draw2DCol, Sh.Draw3DCol, Sh.Draw2DTex, Sh.Draw2DTexC, Sh.Draw2DTexCol, Sh.SetCol,
                          Sh.Font[0][0], Sh.Font[1][1], Sh.FontSP[0][0], Sh.FontSP[1][1], Sh.Draw[0][0]})
      EXPECT_NE(s, nullptr);
   for(const ShaderParam *p : {Sh.ViewportParam, Sh.ColorParam[0], Sh.ViewMatrix, Sh.FurVel, Sh.Rcas, Sh.ShdStep[5], Sh.ShdMatrix4[5],
                               Sh.FogColor, Sh.OverlayParams, Renderer.highlight, Renderer.vtxUVScale})
      EXPECT_NE(p, nullptr);
   // The panel backdrop's blur passes and tinted draw.
   for(const char *carried : {"BlurX6", "BlurX4", "BlurY6", "BlurY4", "DrawC"})
      EXPECT_EQ(log.count(std::string("Warning: Shader \"") + carried + "\""), 0u) << carried;
   for(const Shader *s : {Sh.BlurX[0], Sh.BlurX[1], Sh.BlurY[0], Sh.BlurY[1], Sh.DrawC}) EXPECT_NE(s, nullptr);
   // The array index is not the number in the name: index 1 is the "BlurX6" pass.
   EXPECT_STREQ(Sh.BlurX[1]->name.data(), "BlurX6");
   EXPECT_NE(Sh.ObjMatrixBuffer, nullptr);
   EXPECT_NE(Sh.FurVelBuffer, nullptr);
   EXPECT_TRUE(Sh.ImgFont && Sh.ImgFontSP);
   EXPECT_EQ(Sh.FontLumCurrent, Sh.FontLum);
   EXPECT_EQ(VIDefaultTechniques[VI_2D_FONT], Sh.Font[0][0]);
   EXPECT_EQ(Sh.ShdMap[0]->image[0], Renderer.shadowMap);
   EXPECT_EQ(Sh.ShdMap[1]->image[0], Renderer.shadowMap1);
   // Getting the same pointer back shows that creation took its file from the cache.
   EXPECT_EQ(Sh.shader, ShaderFileCache.get(u"Main", nullptr, false));
}

} // namespace
} // namespace TG
