// The compiled "Main" of the engine pak the build packs: every name the engine links at start-up
// and draws with, the layouts it checks, and every technique built on lavapipe with the validation
// layer watching.
#include "File/PakSet.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Lighting/Sky.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace TG {
namespace {

// A fresh "Main" is loaded from the engine pak for each test, while the parameters, buffers and
// images it registers are found through global lookups. That is why the teardown has to empty
// global state as well as the file itself.
class MainShaderFile : public Fixture::EngineDevice {
protected:
   ShaderFile file;

   void SetUp() override
   {
      EngineDevice::SetUp();
      // A fatal assertion in the base SetUp leaves only that function. Without this check the load
      // would go on without a working device.
      if(HasFatalFailure()) return;
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      ASSERT_TRUE(file.load("Main"));
   }
   // Runs even when SetUp stopped early. The device goes last because everything released before
   // it was made on it, and the file goes first because its techniques hold pipeline layouts and
   // shader modules.
   void TearDown() override
   {
      file.del();
      ShutShaderParams();                  // the buffers' rings go before the device
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      VkDestroyDescriptorObjects();
      Paks.del();
      EngineDevice::TearDown();
   }
};

CChar8 *const Techniques[] = {"Draw2D", "Draw2DCol", "Draw2DTex", "Draw2DTexC", "Draw2DTexCol", "Font00", "Draw3D", "Draw3DCol",
                              "SetCol", "Draw00", "DrawA"};

// Writes the low count bits of value, highest first: Digits(5, 3) gives "101" and Digits(1, 4)
// gives "0001". Higher bits are dropped, and a count of 0 gives an empty string.
std::string Digits(Int value, Int count)
{
   std::string s;
   for(Int i = count; i-- > 0;) s += char('0' + (value >> i & 1));
   return s;
}

TEST_F(MainShaderFile, everyTechniqueTheEngineDrawsWithBuildsItsPipelineObjects)
{
   // The families below bring the list to 11 + 8 + 16 + 5 + 8 = 48 names. "Font00" is among them
   // twice, which only repeats its lookup.
   std::vector<std::string> names(std::begin(Techniques), std::end(Techniques));
   for(Int i = 0; i < 8; i++) names.push_back("Fade" + Digits(i, 3));
   for(Int i = 0; i < 16; i++) names.push_back("ColorLUT" + Digits(i, 4));
   for(const char *name : {"BlurX6", "BlurX4", "BlurY6", "BlurY4", "DrawC"}) names.push_back(name); // panel backdrops
   for(Int i = 0; i < 4; i++) for(const char *font : {"Font", "FontSP"}) names.push_back(font + Digits(i, 2));
   for(const std::string &name : names)
   {
      // The find is expected to have made the Vulkan objects by the time it returns, as nothing is
      // drawn before the next checks. A missing name ends the test, while a missing object is
      // reported and the loop goes on.
      Shader *const s = file.find(Str8(name.c_str()));
      ASSERT_TRUE(s) << name;
      EXPECT_TRUE(s->pipelineLayout && s->modules[ST_VS] && s->modules[ST_PS]) << name;
   }
   EXPECT_FALSE(file.find("Names")) << "the reflection-only shader is no technique";
   // The colour table's pixel code follows its dither and view bits, not its precision bit: eight
   // codes for sixteen variants, each shared by the pair that differs only in precision.
   std::set<Int> lutCodes;
   for(Int i = 0; i < 8; i++)
   {
      // Adding 8 sets the first of the four digits, so i = 3 compares "ColorLUT0011" with
      // "ColorLUT1011".
      const Shader *const low = file.find(Str8(("ColorLUT" + Digits(i, 4)).c_str())), *const high = file.find(Str8(("ColorLUT" + Digits(i + 8, 4)).c_str()));
      ASSERT_TRUE(low && high) << i;
      EXPECT_EQ(low->stage[ST_PS].code, high->stage[ST_PS].code) << i;
      lutCodes.insert(low->stage[ST_PS].code);
   }
   // Equal pairs alone would also pass if all sixteen variants used one code. The set shows that
   // the eight pairs differ from one another.
   EXPECT_EQ(lutCodes.size(), 8u);
}

TEST_F(MainShaderFile, holdsTheBuffersAtTheirSlotsAndTheSizesTheDisplayChecks)
{
   // A name's position is its expected slot, from "Frame" at 0 to "Color" at 7, so the order of
   // this list matters.
   CChar8 *const fixed[] = {"Frame", "Camera", "ObjMatrix", "ObjMatrixPrev", "Mesh", "Material", "Viewport", "Color"};
   for(Int slot = 0; slot < 8; slot++)
   {
      const ShaderBuffer *const b = FindShaderBuffer(fixed[slot]);
      ASSERT_TRUE(b) << fixed[slot];
      EXPECT_EQ(b->bindSlot, slot) << fixed[slot];
   }
   // These results are dereferenced directly because the loop above has already ended the test on
   // a null. "FurVel" is not in that list and gets its own check first.
   EXPECT_EQ(FindShaderBuffer("ObjMatrix")->size, 12288);
   EXPECT_EQ(FindShaderBuffer("ObjMatrixPrev")->size, 12288);
   ASSERT_TRUE(FindShaderBuffer("FurVel"));
   EXPECT_EQ(FindShaderBuffer("FurVel")->size, 4096);
   for(CChar8 *name : {"ViewMatrix", "ViewMatrixPrev"})
   {
      const ShaderParam *const p = FindShaderParam(name);
      ASSERT_TRUE(p) << name;
      // 12288 bytes over 256 elements is 48 bytes each, or three rows of four floats.
      EXPECT_EQ(p->cpuSize, 12288u) << name;
      EXPECT_EQ(p->elements, 256u) << name;
   }
   const ShaderParam *const fur = FindShaderParam("FurVel");
   ASSERT_TRUE(fur);
   // The engine side holds 3072 bytes while the buffer of the same name has 4096, so the two sizes
   // cannot stand in for each other when memory is copied.
   EXPECT_EQ(fur->cpuSize, 3072u);
}

// Sizes are the engine-side bytes its writers store; 0 stands for "present, any size".
TEST_F(MainShaderFile, holdsEveryConstantTheEngineLinksAtLeastAsLargeAsItsWriters)
{
   // The sizes are lower bounds: a larger constant passes, a smaller one would let its writer
   // store past the end. "SkyOrn" needs 44 because its rows start 16 bytes apart and the last
   // holds three floats: 16 + 16 + 12.
   const struct { CChar8 *name; UInt cpuSize; } constants[] = {
      {"Color[0]", 16}, {"Color[1]", 16}, {"Viewport", 80}, {"RTSize", 16}, {"Coords", 16}, {"Rcas", 16}, {"GrassRangeMulAdd", 8},
      {"EnvColor", 12}, {"EnvColorAdd", 12}, {"AmbientContrast2", 4}, {"AmbientMin", 4}, {"AmbientRangeInvSqr2", 4},
      {"Contrast", 12}, {"Saturation", 4}, {"FilmGrain", 4}, {"BloomExp", 4}, {"ShdDual", 4}, {"TesselationDisplace", 4},
      {"TesselationDensity", 4}, {"FurFrac", 4}, {"ShdJitter", 8}, {"ShdRangeMulAdd", 8}, {"ShdRange", 4},
      {"ShdStep[5]", 4}, {"ShdMatrix4[5]", 64}, {"BlendClass", 16}, {"SkyHorCol", 16}, {"SkySkyCol", 16}, {"SkyDnsExp", 4},
      {"SkyDnsMulAdd", 8}, {"SkyHorExp", 4}, {"SkyBoxBlend", 4}, {"SkyOrn", 44},
      {"FontColor", 16}, {"FontLum", 12}, {"FontShadow", 4}, {"FontShade", 4}, {"FontDepth", 4},
   };
   for(const auto &c : constants)
   {
      const ShaderParam *const p = FindShaderParam(c.name);
      ASSERT_TRUE(p) << c.name;
      EXPECT_GE(p->cpuSize, c.cpuSize) << c.name;
   }
   // Only presence is checked here, without a size. A name that also stands in the table above is
   // simply looked up again.
   CChar8 *const required[] = {
      "MultiMaterial0", "MultiMaterial4", "ImgSize", "ImgClamp", "ImgClampI", "AspectRatio", "DepthWeightScale", "CamMatrix",
      "CamMatrixPrev", "ProjMatrix", "ProjMatrixPrev", "ViewToViewPrev", "ClipPlane", "Fader", "Highlight", "Material", "LightDir",
      "LightPoint", "LightPointEx", "LightLinear", "LightCone", "Value", "BehindBias", "VtxUVScale", "VtxSkinning", "LightMapScale",
      "GrassFocus", "BendFactor", "BendFactorPrev", "GrassWind", "GrassWindPrev", "EnvMipMaps", "EnvMatrix", "FirstPass",
      "NoiseOffset", "NightShadeColor", "AmbientColor", "AmbientNSColor", "AmbientRangeScaled", "HdrBrightness", "HdrExp",
      "HdrIntensity", "HdrMaxDark", "HdrMaxBright", "HdrWeight", "ViewportFade", "DepthMips", "Easu", "FontColor", "FontLum",
      "FontShadow", "FontShade", "FontDepth", "BloomParams", "Sun", "SkyDnsExp", "SkyHorExp", "SkyBoxBlend", "SkyHorCol",
      "SkySkyCol", "SkyOrn", "SkyFracMulAdd", "SkyDnsMulAdd", "SkySunHighlight", "SkySunPos", "AtmospherePos",
      "AtmosphereViewRange", "AtmosphereLightPos", "AtmospherePlanetRadius", "AtmosphereRayleighScattering", "AtmosphereRadius",
      "AtmosphereAltScaleRay", "AtmosphereAltScaleMie", "AtmosphereMieExtinction", "AtmosphereLightScale", "AtmosphereFogReduce",
      "AtmosphereFogReduceDist", "AtmosphereDarken", "ShdGeom", "ShdCloud", "ShdOpacity", "ShdMatrix", "ParticleFrames",
      "FogColor", "FogDensity", "FogStart", "FogEnd", "LocalFogColor", "LocalFogDensity", "LocalFogInside", "OverlayParams",
   };
   // Does not stop at a failure, so one run reports all the absent names.
   for(CChar8 *name : required) EXPECT_TRUE(FindShaderParam(name)) << name;
   ASSERT_TRUE(FindShaderParam("SkyOrn"));
   EXPECT_GE(FindShaderParam("SkyOrn")->gpuSize, 44u) << "three rows for the orientation's transposed axes";
   EXPECT_FALSE(FindShaderParam("MtrlTexIdx")) << "left out, and with it the pair it would require";
}

// The renderer's start-up writes the sky through the pointers the link found in the built file.
TEST_F(MainShaderFile, skyStartUpWritesEverySkyConstantTheLinkFound)
{
   // The link looks names up in Sh.shader, so the file has to be set before linkAll.
   Sh.shader = &file;
   Sh.linkAll();
   ShaderParam *const params[] = {Sh.SkyHorCol, Sh.SkySkyCol, Sh.SkyDnsExp, Sh.SkyDnsMulAdd, Sh.SkyHorExp, Sh.SkyBoxBlend, Sh.SkyOrn};
   // The fill and the cleared flags make sure that what is read below was written by SetupSky: a
   // float left at 0xEE bytes matches none of the expected values.
   for(ShaderParam *p : params) { ASSERT_TRUE(p); std::memset(p->data, 0xEE, p->gpuSize); *p->changed = false; }
   SetupSky();
   for(ShaderParam *p : params) EXPECT_TRUE(*p->changed);
   // Reads the i-th float, so index 3 is bytes 12 to 15. Copying the bytes avoids reading them
   // through a pointer of another type.
   const auto at = [](const ShaderParam *p, Int i) { Flt f; std::memcpy(&f, p->data + 4 * i, 4); return f; };
   EXPECT_EQ(at(Sh.SkyHorCol, 0), Sky.horizonColor.x);
   EXPECT_EQ(at(Sh.SkyHorCol, 3), 1.0f);
   EXPECT_EQ(at(Sh.SkySkyCol, 2), Sky.skyColor.z);
   EXPECT_EQ(at(Sh.SkyDnsExp, 0), 1.0f);
   EXPECT_EQ(at(Sh.SkyDnsMulAdd, 0), 0.0f);
   EXPECT_EQ(at(Sh.SkyDnsMulAdd, 1), 0.0f);
   EXPECT_EQ(at(Sh.SkyHorExp, 0), 3.5f);
   EXPECT_EQ(at(Sh.SkyBoxBlend, 0), 0.5f);
   // Rows lie four floats apart, so row 2, column 1 is float 9, at byte 36. The fourth float of a
   // row is not checked.
   for(Int row = 0; row < 3; row++)
      for(Int column = 0; column < 3; column++) EXPECT_EQ(at(Sh.SkyOrn, 4 * row + column), row == column ? 1.0f : 0.0f) << row << column;
   // Sh is global and would otherwise keep pointing at the fixture's file after TearDown deletes
   // it.
   Sh.del();
}

TEST_F(MainShaderFile, holdsEveryImageTheEngineBindsAndTheDefaultsItReads)
{
   for(CChar8 *name : {"Img", "Img1", "Env", "ShdMap", "ShdMap1", "ShdMap2", "FurLight", "FurCol", "EnvDFG", "ImgNoise", "ImgFont", "ImgFontSP"})
   {
      // Taken anew for each name and released at the end of the round, so the lock covers just
      // this one search.
      const ScopedSyncLock hold(ShaderImages.lock);
      EXPECT_TRUE(ShaderImages.find(name)) << name;
   }
   // This test neither links nor writes constants, so the bytes compared below are the defaults
   // that loading the file left in them.
   const ShaderParam *const jitter = FindShaderParam("ShdJitter"), *const range = FindShaderParam("ShdRangeMulAdd");
   ASSERT_TRUE(jitter && range);
   Flt j[2], r[2];
   std::memcpy(j, jitter->data, 8);
   std::memcpy(r, range->data, 8);
   EXPECT_EQ(j[0], 0.5f);
   EXPECT_EQ(j[1], 0.5f);
   EXPECT_EQ(r[0], 0.0f);
   EXPECT_EQ(r[1], 1.0f);
}

} // namespace
} // namespace TG
