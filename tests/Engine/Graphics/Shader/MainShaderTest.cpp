// The main shader set over a synthetic "Main": what the link looks up and under which names, what
// it requires, the scratch that optional constants share, and the shadow-map slots.
#include "Graphics/Shader/MainShader.h"

#include "Application/Seams.h"
#include "File/DataPath.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Misc/Matrix.h"
#include "Misc/Vec.h"

#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Shader/ShaderState.h"
#include "Engine/TempFolder.h"
#include "MainShaderFixture.h"

#include <gtest/gtest.h>

#include <set>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace TG {
namespace {

// The names the link looked up, in order, and a distinct stand-in technique per name.
struct Lookups {
   static std::vector<std::string> &names() { static std::vector<std::string> n; return n; }
   // A map keeps its elements in place while others are inserted, so pointers handed out earlier
   // in a link stay valid. Clearing it invalidates them all.
   static std::map<std::string, Shader> &fakes() { static std::map<std::string, Shader> f; return f; }
   static void Seen(const Str8 &name) { names().push_back(name.data()); }
   static Shader *Fake(const Str8 &name) { return &fakes()[name.data()]; }
   // Searches by address, and gives an empty string for null or for a pointer that did not come
   // from Fake.
   static std::string nameOf(const Shader *s)
   {
      for(auto &[name, shader] : fakes()) if(&shader == s) return name;
      return "";
   }
};

class MainShaderTest : public testing::Test {
protected:
   void SetUp() override
   {
      // The death tests match their expected text against the child's stderr, so fatal messages
      // have to end up there.
      Fixture::FatalTextToStderr();
      Lookups::names().clear();
      Lookups::fakes().clear();
      MainShaderLink.seen = &Lookups::Seen;
   }
   void TearDown() override
   {
      // The hooks, the device name and the shadow maps are globals that tests here change. The
      // shadow maps may point at bytes local to a test that has ended.
      MainShaderLink = MainShaderLinkHooks();
      D._deviceName.del();
      Renderer.shadowMap = Renderer.shadowMap1 = nullptr;
   }
   void writeMain(const Fixture::MainShaderFile &main = {})
   {
      main.write(folder.path / "Shader" / "Vulkan" / "Main");
   }
   // "Main" from the cache, then the link, as display creation runs them.
   void link(const Fixture::MainShaderFile &main = {})
   {
      writeMain(main);
      // The file has to be on disk before the cache is asked for it. A test that links twice
      // resets the shader state in between, so that "Main" is loaded anew.
      Sh.shader = static_cast<ShaderFile *>(ShaderFileCache.require(u"Main", nullptr, false));
      // On failure this leaves only the helper, and the calling test carries on.
      ASSERT_TRUE(Sh.shader);
      Sh.linkAll();
   }
   size_t countStarting(const std::string &prefix)const
   {
      size_t n = 0;
      for(const std::string &name : Lookups::names()) n += name.rfind(prefix, 0) == 0;
      return n;
   }

   // Declared before state, which is built from it, and so destroyed after it.
   Fixture::TempFolder folder;
   Fixture::ShaderState state{folder};
};

TEST_F(MainShaderTest, linkLooksEveryVariantUpOnceAndWarnsOncePerMissingName)
{
   Fixture::LogLines log;
   link();
   EXPECT_EQ(Lookups::names().size(), 1781u);
   // "Bloom" is also the start of five other families, so their counts are taken off. None of
   // those five prefixes begins another, so no name is subtracted twice.
   EXPECT_EQ(countStarting("Bloom") - countStarting("BloomStart") - countStarting("BloomDS") - countStarting("BloomUS")
             - countStarting("BloomToLum") - countStarting("BloomLum"), 864u);
   // "TemporalDepthRange" and the twelve "ParticleI" finds are silent; every other missing name warns
   // once, also the eighteen that link asks for twice.
   const std::set<std::string> distinct(Lookups::names().begin(), Lookups::names().end());
   EXPECT_EQ(distinct.size(), 1781u - 18u);
   // 1781 - 18 - 13 = 1750 warnings, where 13 is "TemporalDepthRange" plus the twelve "ParticleI"
   // names.
   EXPECT_EQ(log.count("Warning: Shader \""), 1781u - 18u - 13u);
   const std::vector<std::string> lines = log.all();
   // A set drops repeats, so equal sizes mean that no line in the log occurs twice.
   EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()).size(), lines.size()) << "a line was written twice";
   EXPECT_EQ(log.count("Warning: Shader \"ParticleI"), 0u);
   EXPECT_TRUE(log.has("Warning: Shader \"Draw2D\" not found in \"Main\", skipping (Technique not found in shader.)"));
   EXPECT_EQ(Sh.Draw2D, nullptr);
}

TEST_F(MainShaderTest, linkSetsEveryRequiredPointerAndPointsMissingOptionalsAtTheScratch)
{
   // Set before the link, which writes these values into the constants read back below.
   D.envColor = Vec(0.25f, 0.5f, 1);
   D.ambientRange = 2;
   link();
   for(ShaderParam *p : {Sh.ViewportParam, Sh.ColorParam[0], Sh.ColorParam[1], Sh.MaterialParam, Sh.FogColor, Sh.OverlayParams,
                         Sh.Easu, Sh.Rcas, Sh.AtmosphereDarken, Sh.ParticleFrames, Renderer.highlight, Renderer.vtxUVScale})
      EXPECT_NE(p, nullptr);
   for(Int i = 0; i < 6; i++)
   {
      EXPECT_EQ(Sh.ShdStep[i], FindShaderParam((std::string("ShdStep[") + std::to_string(i) + "]").c_str())) << i;
      EXPECT_NE(Sh.ShdMatrix4[i], nullptr) << i;
   }
   // Neighbouring elements of the array are 16 bytes apart, although a step is a single float.
   EXPECT_EQ(Sh.ShdStep[1]->data - Sh.ShdStep[0]->data, 16);
   EXPECT_EQ(Sh.ObjMatrixBuffer, FindShaderBuffer("ObjMatrix"));
   EXPECT_EQ(Sh.FurVelBuffer, FindShaderBuffer("FurVel"));
   EXPECT_EQ(Renderer.material, Sh.MaterialParam);
   // Images are made when the file lacks them, all but "ShdMap2".
   EXPECT_NE(Sh.Img[6], nullptr);
   EXPECT_EQ(Sh.Img[6], FindShaderImage("Img6"));
   EXPECT_NE(Sh.GTAOSpatialScalarOut, nullptr);
   EXPECT_EQ(Sh.ShdMap[2], nullptr);
   // What is missing ends up in one of two ways: "ShdDual" points at the shared scratch and can be
   // written without a test, while the two below stay null and must be tested before use.
   EXPECT_EQ(Sh.ShdDual, &Sh.ParamSpare);
   EXPECT_EQ(Sh.TesselationDisplace, nullptr);
   EXPECT_EQ(Sh.TemporalDepthRange, nullptr);

   Flt envColor[3], invSqr;
   std::memcpy(envColor, Sh.EnvColor->data, sizeof(envColor));
   EXPECT_EQ(envColor[1], 0.5f);
   std::memcpy(&invSqr, Sh.AmbientRangeInvSqr2->data, sizeof(invSqr));
   // A range of 2 gives 1 / (2 * 2) = 0.25, then the factor. Multiplying by a power of two is
   // exact in floating point, so comparing for equality holds.
   EXPECT_EQ(invSqr, 0.25f * 1.9999999f);
   // D outlives the test, so both values go back to zero before the remaining checks.
   D.envColor = Vec(0, 0, 0);
   D.ambientRange = 0;

   // The blend class is the shaders' from the link on, written with the colour space; until the teardown.
   ASSERT_EQ(BlendClassParam.param, FindShaderParam("BlendClass"));
   EXPECT_TRUE(BlendClassParam.used);
   Flt blendClass[2];
   std::memcpy(blendClass, BlendClassParam.param->data, sizeof(blendClass));
   // The first float tells whether the colour space is sRGB, the second is the class of the alpha
   // mode of display state 0.
   EXPECT_EQ(blendClass[0], D.colorSpaceSRGB ? 1 : 0);
   EXPECT_EQ(blendClass[1], AlphaBlendClass(DisplayStates[0].alphaMode()));
   Sh.del();
   EXPECT_FALSE(BlendClassParam.used);
   EXPECT_EQ(BlendClassParam.param, nullptr);
}

TEST_F(MainShaderTest, namesFollowTheFamilyRules)
{
   // With this hook every lookup succeeds, and nameOf can turn any linked pointer back into the
   // name it was asked for.
   MainShaderLink.find = &Lookups::Fake;
   struct Case { const char *device; char vendorDigit; };
   for(const Case c : {Case{"NVIDIA GeForce RTX 4070", '0'}, Case{"llvmpipe (LLVM 15.0.6, 256 bits)", '1'}})
   {
      SCOPED_TRACE(c.device);
      Fixture::ShaderState::reset();
      Lookups::names().clear();
      // Set before the link, which picks the last digit of the upscaling names from it: '0' for
      // the first device, '1' for the second.
      D._deviceName = c.device;
      link();
      size_t upscaling = 0;
      for(const std::string &name : Lookups::names())
         if(name.rfind("EASU", 0) == 0 || name.rfind("RCAS", 0) == 0)
         {
            upscaling++;
            EXPECT_EQ(name.back(), c.vendorDigit) << name;
         }
      // Guards the loop above, which would also pass if no name matched either prefix.
      EXPECT_EQ(upscaling, 18u);
   }
   // The third index is written twice.
   EXPECT_EQ(Lookups::nameOf(Sh.EASU[1][0][1]), "EASU101111");
   EXPECT_EQ(Lookups::nameOf(Sh.DrawTexCubicPlusF[0][1][1]), "DrawTexCubicPlusF0111");
   EXPECT_EQ(Lookups::nameOf(Sh.EASUScreen[0]), "EASUScreen011");
   // The two indices merge into one number, twice the first plus the second: [1][0] gives 2 and
   // [1][1] gives 3.
   EXPECT_EQ(Lookups::nameOf(Sh.BloomDS[1][0]), "BloomDS2");
   EXPECT_EQ(Lookups::nameOf(Sh.BloomDS[1][1]), "BloomDS3");
   EXPECT_EQ(Lookups::nameOf(Sh.BloomToLum[0][1][1]), "BloomToLum012");
   // An index is not always written as it stands: the 5 becomes a 6 here, and BlurY[1] below is
   // "BlurY6".
   EXPECT_EQ(Lookups::nameOf(Sh.ShdDir[5][1][0]), "ShdDir061");
   EXPECT_EQ(Lookups::nameOf(Sh.ShdBlur[1][0][3]), "ShdBlur101012");
   EXPECT_EQ(Lookups::nameOf(Sh.SkyC[1][0][1][0]), "Sky01000110");
   EXPECT_EQ(Lookups::nameOf(Sh.SkyD[1][1][0][0][1]), "Sky00100011");
   EXPECT_EQ(Lookups::nameOf(Sh.BlurY[1]), "BlurY6");
   EXPECT_EQ(Lookups::nameOf(Sh.DrawLightCone[2][0][1][1][0]), "DrawLightCone201100");
   EXPECT_EQ(Lookups::nameOf(Sh.ParticleSingle[1]), "Particle000001");
   // As the hook never returns null, a null slot proves that the link did not ask for this
   // variant.
   EXPECT_EQ(Sh.ApplyLight[6][1][1][1][1][1], nullptr); // only b = 0 is linked
   // The first "Particle" family drops its last index at a = 1.
   for(Int b = 0; b < 3; b++) for(Int c = 0; c < 3; c++) for(Int d = 0; d < 2; d++)
   {
      ASSERT_NE(Sh.Particle[1][b][c][d][0], nullptr);
      // Equal pointers mean that both slots were linked under one name. That makes 3 * 3 * 2 = 18
      // such pairs, the same as the number of names the link asks for twice.
      EXPECT_EQ(Sh.Particle[1][b][c][d][0], Sh.Particle[1][b][c][d][1]);
      EXPECT_NE(Sh.Particle[2][b][c][d][0], Sh.Particle[2][b][c][d][1]);
   }
   // The last index is 1 here, yet the name is the one that index 0 has too.
   EXPECT_EQ(Lookups::nameOf(Sh.Particle[1][2][0][1][1]), "Particle120110");

   Shader *const before[2] = {Sh.DrawTexCubicPlus[0], Sh.DrawTexCubicPlus[1]};
   const size_t lookups = Lookups::names().size();
   // A second call makes no lookups and leaves the pointers as they are, so it may follow linkAll.
   Sh.linkDrawTexCubicPlus();
   EXPECT_EQ(Lookups::names().size(), lookups);
   EXPECT_EQ(Sh.DrawTexCubicPlus[0], before[0]);
   EXPECT_EQ(Sh.DrawTexCubicPlus[1], before[1]);
}

TEST_F(MainShaderTest, defaultNamesLeaveANegativeSixteenthNumberOut)
{
   // Numbers are written in decimal without separators. The 10 takes two characters, so fifteen
   // numbers give sixteen, and the length of a name does not tell whether the sixteenth number was
   // there.
   EXPECT_STREQ(ShaderDefaultName(0, 1, 2, 2, 0, 1, 0, 0, 1, 0, 10, 0, 1, 1, 0, -1).data(), "012201001010011" "0");
   // Only a negative last number is left out; a 0 is written like the others.
   EXPECT_STREQ(ShaderDefaultName(1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0).data(), "1100000000000000");
   EXPECT_STREQ(ShaderDefaultName(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1).data(), "000000000000000");
}

TEST_F(MainShaderTest, missingRequiredNamesEndTheLink)
{
   struct Case { const char *constant, *buffer, *text; };
   for(const Case c : {Case{"Viewport", "", "Shader Param \"Viewport\" not found\\."},
                       Case{"", "FurVel", "Shader Buffer \"FurVel\" not found\\."}})
   {
      SCOPED_TRACE(c.text);
      Fixture::MainShaderFile main;
      main.omit = {c.constant};
      main.omitBuffers = {c.buffer};
      // The link runs and ends in a child process, so this process keeps its own Sh and cache for
      // the next case.
      EXPECT_DEATH(link(main), c.text);
   }
   EXPECT_DEATH(Sh.create(), "Can't load the Main Shader");
}

TEST_F(MainShaderTest, optionalConstantsShareAScratchLargeEnoughForAMatrix)
{
   // No link has run in this test, so the scratch can be used without a loaded file.
   ShaderParam *const spare = Sh.optional("NotInAnyFile");
   ASSERT_EQ(spare, &Sh.ParamSpare);
   const Matrix4 m{Vec4(1, 2, 3, 4), Vec4(5, 6, 7, 8), Vec4(9, 10, 11, 12), Vec4(13, 14, 15, 16)};
   // All missing optional constants write to the same memory, so its contents mean nothing. What
   // counts is that the largest write, a matrix of 64 bytes, fits.
   spare->set(m);
   const Vec4 v(1, 2, 3, 4);
   std::memcpy(spare->data, &v, sizeof(v));  // how the engine writes a vector at data
   const Byte wide[64] = {};
   spare->set(wide);
   // The scratch has a changed flag of its own, so writing to it marks no real buffer.
   EXPECT_TRUE(Sh.paramSpareChanged);
   EXPECT_EQ(spare->gpuSize, 64u);
}

TEST_F(MainShaderTest, theShadowMapSlotsTakeTheRenderersImages)
{
   Fixture::MainShaderFile main;
   link(main);
   const Byte images[2] = {};              // stand-ins: the slots only keep the pointers
   const Image *const depth = reinterpret_cast<const Image *>(&images[0]), *const second = reinterpret_cast<const Image *>(&images[1]);
   // Set after the link, so the slots can only have these pointers from the reset below.
   Renderer.shadowMap = depth;
   Renderer.shadowMap1 = second;
   ResetShaderImageSlots();
   EXPECT_EQ(Sh.ShdMap[0]->image[0], depth);
   EXPECT_EQ(Sh.ShdMap[1]->image[0], second);
   // "ShdMap2" is not in this file and is not created, so the reset also has to cope with a null
   // slot.
   EXPECT_EQ(Sh.ShdMap[2], nullptr);
}

} // namespace
} // namespace TG
