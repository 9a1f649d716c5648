// Decals and mesh overlays: their records and the techniques their shaders are asked for. Without a
// device no technique validates, so the shader files' warnings show which names were asked for.
#include "Game/Decals.h"

#include "File/Caches.h"
#include "File/File.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Shader/ShaderFile.h"

#include "Engine/Game/RecordBytes.h"
#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Shader/ShaderFileFixture.h"
#include "Engine/Graphics/Shader/ShaderState.h"
#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace TG;
using Fixture::Bytes;
using Fixture::IdOf;

namespace {

// The one material id shared by the records and by WithTextures, so a loaded decal finds the
// prepared material.
const UID MtrlId = IdOf(0x51);

// A compiled file with the named techniques (no stages) and, unless left out, the decal parameters.
void WriteShaderFile(const Fixture::TempFolder &folder, const std::string &name, const std::vector<std::string> &techniques,
                     const std::set<std::string> &omit = {})
{
   Fixture::ShaderFileSpec spec;
   Fixture::ShaderFileSpec::Buffer buffer{"DecalFixture", 0, 255, {}};
   for(const char *param : {"DecalParams", "DecalAnim", "DecalAngle"})
      if(!omit.count(param))
      {
         // buffer.size serves as the running offset, read before it grows by 16. Leaving a
         // parameter out moves the later ones up by 16 bytes, so there is no gap in the buffer.
         buffer.constants.push_back({param, 16, 16, 0, {{0, std::int32_t(buffer.size), 16}}, 0, 0, {}});
         buffer.size += 16;
      }
   spec.buffers.push_back(buffer);
   for(const std::string &t : techniques) spec.techniques.push_back({t, {}, {}, {}});
   spec.write((folder.path / "Shader" / "Vulkan" / name).string());
}

// Saves the global cache modes and bump mode while it is constructed, before SetUp changes them,
// so that TearDown can put them back. The folder is declared before the shader state that is built
// on it.
struct DecalShaders : ::testing::Test {
   Fixture::TempFolder folder;
   Fixture::ShaderState state{folder};
   Byte modes[2] = {Materials.mode, ImageCache.mode};
   Byte bump = D.bumpMode;

   void SetUp()override
   {
      Materials.mode = ImageCache.mode = CACHE_FAIL_DUMMY;    // elements by name without files
      ClearSlots();
   }
   void TearDown()override
   {
      // The global slots and the held material let go of their elements before the caches are
      // emptied.
      ClearSlots();
      held.clear();
      ShaderFileCache.del();
      Materials.del();
      ImageCache.del();
      Materials.mode = modes[0];
      ImageCache.mode = modes[1];
      D.bumpMode = bump;
   }
   static void ClearSlots()
   {
      // The qualification is needed because inside this class the plain name means the fixture
      // itself. These slots are globals, so shaders from one case would otherwise still be set in
      // the next.
      for(Shader *&s : TG::DecalShaders) s = nullptr;
      DecalParams = DecalAnim = DecalAngle = nullptr;
   }
   MaterialPtr held;                       // keeps the material of a case alive between the loads
   // The material of MtrlId with images in the given texture slots.
   Material &WithTextures(std::initializer_list<Int> slots)
   {
      // Emptying the caches first gives a new material, without textures or parameters from the
      // case before. The returned reference is good as long as held keeps the material.
      held.clear();
      Materials.del();
      ImageCache.del();
      held.setById(MtrlId);
      Material &m = *held;
      // Slot 2 gets the name "t2.img". One character is built from the number, so slots must be 0
      // to 9.
      for(Int s : slots) m.texture[s].requireName((u"t" + std::u16string(1, char16_t(u'0' + s)) + u".img").c_str());
      return m;
   }
   static std::string DecalRecord(const UID &material)
   {
      // In order: version 0, flags 3, four colour floats, 48 zero bytes and the material id, 2 +
      // 16 + 48 + 16 = 82 bytes in all.
      return Bytes().u8(0).u8(3).f32(0.5f).f32(0.5f).f32(0.5f).f32(1).zeros(48).id16(material).b;
   }
   static std::set<std::string> Asked(const Fixture::LogLines &log, const std::string &file)
   {
      std::set<std::string> names;
      for(const std::string &l : log.all())
      {
         const std::string head = "Warning: Shader \"";
         // Searching backwards from position 0 yields 0 exactly when the line starts with head, so
         // a non-zero result means another kind of line.
         if(l.rfind(head, 0) || l.find("\" not found in \"" + file + "\"") == std::string::npos) continue;
         // The name runs from the end of head to the next quote. A set is returned, so the order
         // of requests and repeats do not matter.
         names.insert(l.substr(head.size(), l.find('"', head.size()) - head.size()));
      }
      return names;
   }
};

} // namespace

TEST_F(DecalShaders, withoutAColourMapEveryShaderIsNullAndNoFileIsRead)
{
   // Slots 1 and 2 are filled but slot 0, the colour map, is not. The log starts afterwards, so it
   // holds just what the load writes.
   WithTextures({1, 2});
   Fixture::LogLines log;
   Decal d;
   const std::string rec = DecalRecord(MtrlId);
   File f(rec.data(), Long(rec.size()));
   ASSERT_TRUE(d.load(f));
   EXPECT_EQ(d.flags, 3);
   EXPECT_FLOAT_EQ(d.color.x, 0.5f);
   // Walks the three-dimensional array as one run of 12 pointers.
   for(Int i = 0; i < 12; i++) EXPECT_EQ((&d.shaders[0][0][0])[i], nullptr);
   ShaderFileCache.lockMain();
   EXPECT_EQ(ShaderFileCache.elms(), 0);
   ShaderFileCache.unlockMain();
   EXPECT_TRUE(log.all().empty());
}

TEST_F(DecalShaders, techniqueNamesFollowPassNormalAndThirdMaps)
{
   // With no technique in the file each lookup fails and leaves its name in the log.
   WriteShaderFile(folder, "Effects 3D", {});
   struct Case { const char *what; std::initializer_list<Int> slots; std::set<std::string> names; };
   // Six names are the same in both cases. The two that begin with 0 follow the maps: 01100 and
   // 00100 become 01210 and 00210 once the normal and third maps are present.
   const Case cases[] = {
      {"colour only",             {0},       {"Decal21100", "Decal20100", "Decal11101", "Decal11100", "Decal10101", "Decal10100",
                                              "Decal01100", "Decal00100"}},
      {"colour, normal, third",   {0, 1, 2}, {"Decal21100", "Decal20100", "Decal11101", "Decal11100", "Decal10101", "Decal10100",
                                              "Decal01210", "Decal00210"}},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      ShaderFileCache.del();               // a file logs each missing name once: a fresh load per case
      WithTextures(c.slots);
      Fixture::LogLines log;
      Decal d;
      const std::string rec = DecalRecord(MtrlId);
      File f(rec.data(), Long(rec.size()));
      EXPECT_TRUE(d.load(f));
      EXPECT_EQ(Asked(log, "Effects 3D"), c.names);
      EXPECT_NE(DecalParams, nullptr);
      EXPECT_NE(DecalAnim, nullptr);
      EXPECT_NE(DecalAngle, nullptr);
   }
}

TEST_F(DecalShaders, aMissingParameterEndsTheProgram)
{
   // The file opens and has a technique, so the missing parameter is what stops the load.
   WriteShaderFile(folder, "Effects 3D", {"Decal21100"}, {"DecalAnim"});
   WithTextures({0});
   const std::string rec = DecalRecord(MtrlId);
   EXPECT_DEATH(
      {
         Fixture::FatalTextToStderr();
         Decal d;
         File f(rec.data(), Long(rec.size()));
         d.load(f);
      },
      "Shader Param \"DecalAnim\" not found\\.");
}

TEST_F(DecalShaders, aRecordOfAnotherVersionOrCutShortGoesBackToTheDefaults)
{
   // The first record has version byte 1. The second stops at byte 40 of 82, after the colour but
   // inside the zero block, so values already read have to be undone as well.
   for(const std::string &rec : {Bytes().u8(1).u8(3).zeros(64).u8(0).b, DecalRecord(MtrlId).substr(0, 40)})
   {
      Decal d;
      // Values unlike the defaults, so the checks below can tell a reset from an untouched decal.
      d.color = {0, 0, 0, 0};
      d.matrix.pos = {5, 5, 5};
      File f(rec.data(), Long(rec.size()));
      EXPECT_FALSE(d.load(f));
      EXPECT_FLOAT_EQ(d.color.x, 1);
      EXPECT_FLOAT_EQ(d.color.w, 1);
      EXPECT_FLOAT_EQ(d.matrix.x.x, 1);
      EXPECT_FLOAT_EQ(d.matrix.y.y, 1);
      EXPECT_FLOAT_EQ(d.matrix.pos.x, 0);
      EXPECT_FALSE(d.material.is());
   }
}

TEST_F(DecalShaders, overlaysAskForTheirTechniqueAndKeepDefaultsWithoutParts)
{
   WriteShaderFile(folder, "Mesh Overlay", {});
   {  // no parts: the version and the count only
      Fixture::LogLines log;
      // The trailing 0xEE must stay unread: one version byte and a four-byte count put the
      // position at 5.
      const std::string rec = Bytes().u8(0).u32(0).u8(0xEE).b;
      File f(rec.data(), Long(rec.size()));
      MeshOverlay o;
      EXPECT_TRUE(o.load(f));
      EXPECT_EQ(f.pos(), 5);
      EXPECT_EQ(o.shader, nullptr);
      EXPECT_FALSE(o.material.is());
      EXPECT_FLOAT_EQ(o.matrix.x.x, 1);
      EXPECT_TRUE(Asked(log, "Mesh Overlay").empty());
   }
   struct Case { const char *what; std::initializer_list<Int> slots; Byte bump; Flt strength; const char *name; };
   // The middle digit becomes 1 when there is a normal map, bump is on and the strength is not
   // negligible: 0.001 gives "001" where 1 gives "011". The last digit goes from 1 to 2 with the
   // third map.
   const Case cases[] = {
      {"colour and third, bump off", {0, 2},    0, 1,     "002"},
      {"colour and normal, bump on", {0, 1},    1, 1,     "011"},
      {"normal too weak",            {0, 1},    1, 0.001f, "001"},
      {"all three, bump on",         {0, 1, 2}, 1, 1,     "012"},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      // Strength and bump mode must be set before the load, because the technique is chosen there.
      WithTextures(c.slots).param[13] = c.strength;
      D.bumpMode = c.bump;
      Fixture::LogLines log;
      MeshOverlay src;
      src.parts.setNum(1);
      src.parts[0].tag = 4;
      src.material.setById(MtrlId);
      File f;
      f.writeMemBlocks(256);
      ASSERT_TRUE(src.save(f));
      // Back to the start, so the overlay just saved is read from the same file.
      f.setPos(0);
      MeshOverlay o;
      EXPECT_TRUE(o.load(f));
      EXPECT_EQ(o.parts.elms(), 1);
      EXPECT_EQ(o.parts[0].tag, 4);
      // Exactly one technique is asked for, in contrast to the eight of a decal.
      EXPECT_EQ(Asked(log, "Mesh Overlay"), std::set<std::string>{c.name});
   }
}

TEST_F(DecalShaders, anOverlayPartCountPastItsRecordSizesNothing)
{
   // The count claims 2^31 parts while 85 bytes follow. The load has to fail with the part list
   // still empty and the matrix at its default.
   const std::string rec = Bytes().u8(0).u32(0x80000000u).zeros(84).u8(0).b;
   File f(rec.data(), Long(rec.size()));
   MeshOverlay o;
   EXPECT_FALSE(o.load(f));
   EXPECT_EQ(o.parts.elms(), 0);
   EXPECT_FLOAT_EQ(o.matrix.x.x, 1);
}
