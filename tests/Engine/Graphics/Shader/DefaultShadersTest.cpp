// The default material shaders: the key init makes of materials, vertex layout, mesh level and
// the display's settings, and the technique names set asks the default shader files for. The files
// are absent or hold no technique, so every lookup shows as its warning line: the line names the
// technique and the file.
#include "Graphics/Shader/DefaultShaders.h"

#include "File/DataPath.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Misc/RenderData.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Shader/ShaderFileFixture.h"
#include "Engine/Graphics/Shader/ShaderState.h"
#include "Engine/TempFolder.h"
#include "File/File.h"
#include "Graphics/Image/ImageCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace TG {
namespace {

// Turns small hand-made materials into DefaultShaders keys and checks the key's numbers and the
// technique names that set builds from them. SetUp saves the display settings and writes the
// images that Textured puts into materials; a test that changes D does so before it makes the key,
// because init reads the settings at that moment. Nothing is drawn: a LogLines object opened
// before set catches the warnings of the failed lookups. D, Renderer.shadowMap and the image cache
// are shared by the whole process, so TearDown resets them.
constexpr ULong Position = 1 << 0, Normal = 1 << 1, Tangent = 1 << 2, TexCoord = 1 << 5;
constexpr ULong Surface = Position | Normal | Tangent | TexCoord;

// Tiny images of the running test's folder in the "Image" cache: only their presence is read.
std::string ImageFolder;

// Takes the image numbered i of the running test's folder through the cache. SetUp writes 0.img to
// 4.img, so i must be 0 to 4 and ImageFolder must be set first.
ImagePtr Tex(Int i)
{
   ImagePtr p;
   p.requireName(Str((ImageFolder + "/" + std::to_string(i) + ".img").c_str()).data());
   return p;
}

Material Textured(std::initializer_list<Int> slots, Byte technique = 0)
{
   Material m;
   m.technique = technique;
   for(const Int s : slots) m.texture[s] = Tex(s);
   return m;
}

class DefaultShadersTest : public testing::Test {
protected:
   Fixture::TempFolder images;

   void SetUp() override
   {
      saveFrom(D);
      D.detailMode = 2;
      ImageFolder = images.path.string();
      for(Int i = 0; i < 5; i++)
      {
         Image image;
         ASSERT_TRUE(image.createMemory(1, 1, IMAGE_I8));
         File f;
         ASSERT_TRUE(f.write(Str((images / (std::to_string(i) + ".img")).c_str())));
         ASSERT_TRUE(image.save(f));
         ASSERT_TRUE(f.flush());
      }
   }
   void TearDown() override
   {
      restore();
      Renderer.shadowMap = nullptr;
      ImageCache.del();
   }
   // Mirrors saveFrom: a further display setting that a test changes has to be added to the saved
   // struct, to saveFrom and here, or it leaks into later tests.
   void restore()
   {
      D.surfaceMode = saved.surfaceMode; D.detailMode = saved.detailMode; D.lodKeepDetail = saved.lodKeepDetail;
      D.multiBlendEnabled = saved.multiBlendEnabled; D.defaultMaterialFallback = saved.defaultMaterialFallback;
      D.qualityA = saved.qualityA; D.qualityB = saved.qualityB; D.deferredVariant = saved.deferredVariant;
   }
   // A shader file without techniques under that cache name: its lookups warn.
   void emptyFile(const char *name)
   {
      Fixture::ShaderFileSpec().write((folder.path / "Shader" / "Vulkan" / name).string());
   }
   // Fills the five-entry array from the front and leaves the rest null, so list may hold at most
   // five materials. The key is made from D as it stands at the call.
   static DefaultShaders Key(std::initializer_list<const Material *> list, ULong mask, Int lod = 0, Byte mode = 0)
   {
      const Material *materials[5] = {};
      Int i = 0;
      for(const Material *m : list) materials[i++] = m;
      DefaultShaders key;
      key.init(materials, mask, lod, mode);
      return key;
   }

   struct { Byte surfaceMode, detailMode, lodKeepDetail, multiBlendEnabled, defaultMaterialFallback, qualityA, qualityB, deferredVariant; } saved{};
   // The braces fill saved by position, so the order here must match the order of the struct's
   // members; they are all Byte, and a swap would still compile.
   void saveFrom(const Display &d) { saved = {d.surfaceMode, d.detailMode, d.lodKeepDetail, d.multiBlendEnabled, d.defaultMaterialFallback, d.qualityA, d.qualityB, d.deferredVariant}; }
   Fixture::TempFolder folder;
   Fixture::ShaderState state{folder};
};

TEST_F(DefaultShadersTest, noMaterialWithoutTheFallbackGivesNothing)
{
   Fixture::LogLines log;
   const DefaultShaders key = Key({}, Surface);
   EXPECT_EQ(key.valid, 0);
   DefaultShaderSet set;
   set.deferred = reinterpret_cast<Shader *>(&set); // overwritten
   const BlendLightSet *blend = reinterpret_cast<const BlendLightSet *>(&set);
   key.set(&set, &blend);
   // Reads the set as twelve Shader pointers in a row from deferred on, so the count has to follow
   // the set's layout.
   Shader *const *slots = &set.deferred;
   for(Int i = 0; i < 12; i++) EXPECT_EQ(slots[i], nullptr) << i;
   EXPECT_EQ(blend, nullptr);
   EXPECT_EQ(log.count("Warning: Shader"), 0u);

   D.defaultMaterialFallback = 1;                // the renderer's default material instead
   EXPECT_EQ(Key({}, Surface).valid, 1);
}

TEST_F(DefaultShadersTest, theKeyFollowsMaterialsLayoutAndSettings)
{
   const Material plain = Textured({0});
   const Material blended = Textured({0, 2});
   D.multiBlendEnabled = 1;
   {
      SCOPED_TRACE("no normals");
      // Without Normal in the mask both levels are 0, though slot 0 is filled. The fur material
      // further down fills the same slot and, with Normal and TexCoord, has 1 for both in its
      // expected name.
      const DefaultShaders k = Key({&plain}, Position | TexCoord);
      EXPECT_EQ(k.surfaceLevel, 0);
      EXPECT_EQ(k.textureLevel, 0);
      EXPECT_EQ(k.alphaClass, 0);
      EXPECT_EQ(k.effect, 0);
      EXPECT_EQ(k.behind(), nullptr);
   }
   {
      SCOPED_TRACE("two blended materials");
      const DefaultShaders k = Key({&blended, &blended}, Normal | TexCoord);
      EXPECT_EQ(k.materials, 2);
      EXPECT_EQ(k.multiBlend, 1);
      EXPECT_EQ(k.emissiveLevel, 0);
      EXPECT_EQ(k.textureLevel, 2);
   }
   {
      SCOPED_TRACE("technique 18");
      D.qualityA = 1;
      const Material effect18 = Textured({0, 1}, 18);
      const DefaultShaders k = Key({&effect18}, Surface);
      EXPECT_EQ(k.effect, 10);
      EXPECT_EQ(k.quality, 0);
      EXPECT_LE(k.surfaceLevel, 2);
   }
}

TEST_F(DefaultShadersTest, surfaceLevelsFollowTheSlotTwoStrengthAndTheMeshLevel)
{
   struct Case { Byte surfaceMode; Flt strength; Int lod; Byte keepDetail; Int level; Byte detail; };
   // Second row: 0.03 × 133.33 is just under 4, up to 4, plus 2 gives 6. Surface mode 3 comes out
   // 2 higher than mode 2 at the same strength, 7 against 5.
   const Case cases[] = {
      {2, 0.02f, 0, 0, 5, 1},                    // 0.02 × 133.33 = 2.67, up to 3, plus 2
      {2, 0.03f, 0, 0, 6, 1},
      {3, 0.02f, 0, 0, 7, 1},
      {0, 0.03f, 0, 0, 1, 1},                    // surface mode 0 keeps level 1
      {2, 0.03f, 1, 0, 2, 0},                    // a lower mesh level: at most 2, no detail
      {2, 0.03f, 1, 1, 2, 1},                    // unless the display keeps detail there
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(testing::Message() << "mode " << Int(c.surfaceMode) << " strength " << c.strength << " lod " << c.lod);
      D.surfaceMode = c.surfaceMode;
      D.lodKeepDetail = c.keepDetail;
      Material m = Textured({0, 1, 2, 3});
      m.param[14] = c.strength;        // slot-2 strength
      m.param[15] = 0.01f;             // slot-3 strength
      EXPECT_EQ(Key({&m}, Surface, c.lod).surfaceLevel, c.level);
      EXPECT_EQ(Key({&m}, Surface, c.lod).detail, c.detail);
   }
   Material m = Textured({0, 1, 2});
   m.param[14] = 0.02f;
   D.surfaceMode = 2;
   // The function called without a key agrees with the first row: 0.02 gives 3 + 2 = 5. Taking
   // Normal out of the mask gives 0 for the same material.
   EXPECT_EQ(MaterialSurfaceLevel(m, Surface), 5);
   EXPECT_EQ(MaterialSurfaceLevel(m, Surface & ~Normal), 0);
}

TEST_F(DefaultShadersTest, setAsksEachFileForItsTechniqueName)
{
   for(const char *file : {"Deferred", "Overlay", "Emissive", "Set Color", "Behind", "Fur", "Blend", "Position", "Blend Light"}) emptyFile(file);
   const Material fur = Textured({0}, 2);
   Fixture::LogLines log;
   DefaultShaderSet set;
   const BlendLightSet *blend = nullptr;
   Key({&fur}, Normal | TexCoord).set(&set, &blend);
   EXPECT_TRUE(log.has("Warning: Shader \"Soft001\" not found in \"Fur\", skipping (Technique not found in shader.)"));
   EXPECT_TRUE(log.has("Warning: Shader \"00\" not found in \"Overlay\", skipping (Technique not found in shader.)"));
   // vtxBits11and12, materials, textureLevel, surface level, alphaClass, detail, vtxBit9, multiBlend,
   // scaled, mode, effect, second, full, quality, extras: no 16th number without vertex bits 11 and 12.
   EXPECT_TRUE(log.has("Warning: Shader \"011100000000000\" not found in \"Deferred\", skipping (Technique not found in shader.)"));
   // Differs from the name above in the twelfth digit, second, which is 1 here: one key asks
   // "Deferred" for both forms.
   EXPECT_TRUE(log.has("Warning: Shader \"011100000001000\" not found in \"Deferred\", skipping (Technique not found in shader.)"));
   EXPECT_EQ(log.count("Warning: Shader \"Soft"), 1u);
   // A blend set is handed out even though its file holds no technique.
   ASSERT_NE(blend, nullptr);
   EXPECT_EQ(set.fur, nullptr);
   EXPECT_EQ(set.unused, nullptr);
}

TEST_F(DefaultShadersTest, blendLightSetsAreSharedAndUseTheShadowedVariantsOnlyWithAShadowMap)
{
   emptyFile("Blend Light");
   // Sets live for the process: a vertex layout no other test uses gives keys made here.
   constexpr ULong Bit9 = 1 << 9;
   const Material m = Textured({0});
   const DefaultShaders key = Key({&m}, Normal | TexCoord | Bit9);
   // Joins the key's bytes as decimal numbers to get the first part of the technique name; two
   // more digits follow it in the full name.
   Str8 base;
   for(const Byte b : key.blendLightKey().bytes) base += Int(b);
   {
      Fixture::LogLines log;
      const BlendLightSet *first = nullptr, *again = nullptr;
      // With null for the shader set only the "Blend Light" lookups run, so the counts below are
      // theirs alone.
      key.set(nullptr, &first);
      key.set(nullptr, &again);
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first, again);
      EXPECT_EQ(log.count("Warning: Shader"), 1u);
      EXPECT_TRUE(log.has(std::string("Warning: Shader \"") + base.data() + "00\" not found in \"Blend Light\", skipping (Technique not found in shader.)"));
      for(Int i = 1; i < 7; i++) EXPECT_EQ(first->shader[i], first->shader[0]);
   }
   Material shadowed = Textured({0, 2});
   // Filling slot 2 as well gives a different blend key. A set is made once per key, so the first
   // key would return the set made without a shadow map.
   const DefaultShaders other = Key({&shadowed}, Normal | TexCoord | Bit9);
   const ImagePtr shadow = Tex(0);
   Renderer.shadowMap = shadow.image();
   Fixture::LogLines log;
   const BlendLightSet *set = nullptr;
   other.set(nullptr, &set);
   // One lookup for each of the seven slots, where the set without a shadow map took a single
   // lookup and gave all seven the same shader.
   EXPECT_EQ(log.count("Warning: Shader"), 7u);
   Str8 otherBase;
   for(const Byte b : other.blendLightKey().bytes) otherBase += Int(b);
   EXPECT_TRUE(log.has(std::string("Warning: Shader \"") + otherBase.data() + "60\" not found in \"Blend Light\", skipping (Technique not found in shader.)"));
}

TEST_F(DefaultShadersTest, missingFilesGiveWarningsAndNullSlots)
{
   const Material m = Textured({0});
   Fixture::LogLines log;
   DefaultShaderSet set;
   // The null second argument asks for no blend set. More than three warnings show that the
   // lookups carry on past the first missing file.
   Key({&m}, Normal | TexCoord).set(&set, nullptr);
   EXPECT_EQ(set.deferred, nullptr);
   EXPECT_EQ(set.overlay, nullptr);
   EXPECT_GT(log.count("Warning: Shader \""), 3u);
}

} // namespace
} // namespace TG
