// Materials: validation, reset and copy, "MTRL" files of every version written by the fixture
// maker, the "Material" cache and the multi-material registry. Textures are tiny IMG files in a
// data folder of the test's own, counted by the real "Image" cache.
#include "Graphics/Gpu/MaterialCache.h"

#include "Engine/TempFolder.h"
#include "File/DataPath.h"
#include "File/File.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Renderer/Renderer.h"
#include "Misc/Text.h"
#include "MtrlFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace TG {
namespace {

namespace MF = MtrlFixtures;

// Every test gets a data folder with five small textures and leaves the global caches empty.
// Reference counts can therefore be compared with exact numbers instead of differences.
struct MaterialFiles : testing::Test {
   Fixture::TempFolder data;

   void SetUp() override
   {
      // Names such as "Mat/t0.img" are resolved against this path, so it is set before anything is
      // loaded.
      SetDataPath(Str(data.path.string().c_str()));
      for(const char *name : {"t0.img", "t1.img", "t2.img", "t3.img", "t4.img"}) writeFile(std::string("Mat/") + name, MF::Texture());
   }
   void TearDown() override
   {
      // Registry entries name materials and materials hold counted textures, so the three are
      // emptied in that order, holders before what they hold.
      MultiMaterialMap.del();
      Materials.del();
      ImageCache.del();
      for(Cache *c : {&Materials, &ImageCache})
      {
         // The mode is shared state of the cache and is changed under its lock.
         c->lockMain();
         c->mode = CACHE_FAIL_NULL;      // require switches it for good
         c->unlockMain();
      }
      SetDataPath(Str());
   }

   void writeFile(const std::string &name, const MF::Bytes &bytes)
   {
      // Folders in the name are created as needed, so tests can write "Mat/a.mtrl" directly.
      std::filesystem::create_directories(std::filesystem::path(data / name).parent_path());
      std::ofstream(data / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
   }
   // The lock covers the whole search, so no element can come or go while the headers are read.
   // Tests use -1 to show that a texture was released and dropped, and not merely left
   // unreferenced.
   static Int refs(CChar *name)            // -1 when the image cache holds no such element
   {
      Int n = -1;
      ImageCache.lockMain();
      for(Int i = 0; i < ImageCache.elms(); i++)
         if(Equal(ImageCache.header(ImageCache[i]).name, Str(name))) n = ImageCache.header(ImageCache[i]).refs;
      ImageCache.unlockMain();
      return n;
   }
   // The bytes after the magic read into m, names in the "Mat" folder.
   static Bool read(Material &m, const MF::Bytes &bytes, CChar *folder = u"Mat")
   {
      File f(bytes.data(), Long(bytes.size()));
      // The four magic bytes are checked by the cache and not by Material::load, so a direct load
      // starts at the version byte.
      f.setPos(4);
      return m.load(f, folder);
   }
   static Bool holds(const Material &m, Int slot, CChar *name)
   {
      // An empty slot gives false before the cache is asked for a name.
      return m.texture[slot] && Equal(ImageCache.name(m.texture[slot].elm()), Str(name));
   }
};

// A device present for the length of a scope, as far as validation can tell.
struct FakeDevice {
   VkDevice saved = VkLogicalDevice;
   FakeDevice() { VkLogicalDevice = reinterpret_cast<VkDevice>(UIntPtr(1)); }
  ~FakeDevice() { VkLogicalDevice = saved; }
};

// Parameters go up in quarters from 0.5, so p[5] is 1.75 and p[17] is 4.75, and the nine others
// run from 10 to 18. A value read into the wrong place is noticed, and all are exact in binary, so
// the tests can compare for equality.
MF::Fields Distinct()                      // every parameter its own value
{
   MF::Fields f;
   for(Int i = 0; i < 18; i++) f.p[size_t(i)] = 0.5f + 0.25f * Flt(i);
   for(Int i = 0; i < 9; i++) f.e[size_t(i)] = 10.0f + Flt(i);
   f.w = 0xA1B2C3D4;
   return f;
}

// ---------------------------------------------------------------------------------------------
// validation

TEST_F(MaterialFiles, theAlphaByteAndFlagsFollowTheTable)
{
   // The alpha byte is P12 clamped to 0..1 and scaled: 0.5 * 255 = 127.5 rounds to 128, 2 gives
   // 255 and -1 gives 0. Flag 1 needs P12 above 0 or P7 above 1/512, where 0.002 is just enough
   // and 1/512 itself is not. Technique 16 adds flag 2 and technique 2 adds flag 4, so 16 with a
   // positive P12 gives 3.
   const struct { Byte technique; Flt p12, p7; Byte alpha, flags; } cases[] = {
      {0, 0.5f, 0, 128, 1}, {0, 2, 0, 255, 1}, {0, -1, 0, 0, 0},
      {0, 0, 0.002f, 0, 1}, {0, 0, 1.0f / 512, 0, 0},
      {16, 10.0f / 255, 0, 10, 3}, {2, 0, 0, 0, 4}, {16, 0, 0, 0, 2}, {2, 0.5f, 0, 128, 5},
   };
   for(const auto &c : cases)
   {
      Material m;
      m.technique = c.technique;
      m.param[12] = c.p12;
      m.param[7]  = c.p7;
      m.validate();
      EXPECT_EQ(m.alphaByte, c.alpha) << "P12 " << c.p12;
      EXPECT_EQ(m.flags, c.flags) << "technique " << Int(c.technique) << " P12 " << c.p12 << " P7 " << c.p7;
   }
}

TEST_F(MaterialFiles, classesAHoldForTheirTechniques)
{
   // Both tables are indexed by technique. Class B is a subset of class A: techniques 0, 2, 14, 16
   // and 18 are in A alone.
   const Byte a[21] = {1, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0};
   const Byte b[21] = {0, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0};
   for(Byte t = 0; t <= 20; t++)
   {
      Material m;
      m.technique = t;
      m.validate();
      EXPECT_EQ(m.classA, a[t]) << "technique " << Int(t);
      EXPECT_EQ(m.classB, b[t]) << "technique " << Int(t);
      // alphaTest gives the answer for class B, not for class A.
      EXPECT_EQ(m.alphaTest(), b[t] != 0);
   }
}

TEST_F(MaterialFiles, theDerivedBlockFollowsTheTextures)
{
   Material m;
   // With P_i = i + 1 an expected number tells which parameter it came from: 12 is P11 and 18 is
   // P17.
   for(Int i = 0; i < 18; i++) m.param[i] = Flt(i + 1); // P_i = i + 1
   m.validate();
   // no textures
   const Flt none[17] = {1, 2, 3, 4, 0, 0, 0, 12, 10, 13, 0, 0, 0, 0, 1, 18, 17};
   // The first four values are the colour as it stands. Entries that depend on a texture are 0, or
   // 1 for G14, while G9 carries P12.
   for(Int i = 0; i < 17; i++) EXPECT_EQ(m.derived[i], none[i]) << "G" << i;

   // With slots 1 to 3 filled, P12 moves from G9 to G6, and P8, P10, P13 and P14 appear. P15 = 16
   // shows up as 32, -16 and -15, that is twice the value, its negative and one minus it.
   m.texture[1].requireName(u"Mat/t1.img");
   m.texture[2].requireName(u"Mat/t2.img");
   m.texture[3].requireName(u"Mat/t3.img");
   m.validate();
   const Flt all[17] = {1, 2, 3, 4, 11, 9, 13, 12, 10, 0, 14, 15, 32, -16, -15, 18, 17};
   for(Int i = 0; i < 17; i++) EXPECT_EQ(m.derived[i], all[i]) << "G" << i;

   // Slots 1 and 2 stay filled, so the change in G12 and G14 comes from slot 3 alone.
   m.texture[3].clear();
   m.param[15] = 0.7f;
   m.validate();
   EXPECT_EQ(m.derived[14], 1);            // without a detail texture whatever P15 is
   EXPECT_EQ(m.derived[12], 0);
}

TEST_F(MaterialFiles, validationForgetsTheRenderersCopyAndCountsOnlyWithADevice)
{
   Material m, other;
   // Two slots, one for each material, show that only pointers to the validated material are
   // cleared and others are left as they are.
   Renderer.currentMaterials[2] = &m;
   Renderer.currentMaterials[4] = &other;
   const ULong before = MaterialChanges.load();
   m.validate();
   EXPECT_EQ(Renderer.currentMaterials[2], nullptr);
   EXPECT_EQ(Renderer.currentMaterials[4], &other);
   EXPECT_EQ(MaterialChanges.load(), before);
   {
      // The handle is non-null for this one call, and it alone moves the counter.
      const FakeDevice device;
      m.validate();
   }
   EXPECT_EQ(MaterialChanges.load(), before + 1);
   // The material named here is a local, so the renderer must not keep its address past the test.
   Renderer.currentMaterials[4] = nullptr;
}

TEST_F(MaterialFiles, resetReleasesTexturesAndCopyMovesTheirCounts)
{
   Material a, b;
   a.texture[0].requireName(u"Mat/t0.img");
   b.texture[0].requireName(u"Mat/t1.img");
   a.param[0] = 0.25f;
   a.derived[3] = 99;                      // stale: copy carries it, validation would not
   // The slot serves as a probe: validation would clear it, so finding b still there after the
   // copy shows that copying does not validate.
   Renderer.currentMaterials[0] = &b;
   ASSERT_EQ(refs(u"Mat/t0.img"), 1);

   b.copy(a);
   // Both materials now hold t0. The t1 that b held before lost its only reference, so the image
   // cache dropped it.
   EXPECT_EQ(refs(u"Mat/t0.img"), 2);
   EXPECT_EQ(refs(u"Mat/t1.img"), -1);
   EXPECT_EQ(b.param[0], 0.25f);
   EXPECT_EQ(b.derived[3], 99);
   EXPECT_EQ(Renderer.currentMaterials[0], &b);
   // Cleared by hand because b is a local and the slot is global.
   Renderer.currentMaterials[0] = nullptr;

   a.reset();
   b.reset();
   // The second reset released the last reference.
   EXPECT_EQ(refs(u"Mat/t0.img"), -1);
   EXPECT_FALSE(a.texture[0] || b.texture[0]);
   EXPECT_EQ(a.param[0], 1);
   // The stale 99 is replaced by the default of P3.
   EXPECT_EQ(a.derived[3], 1);             // validated again
}

TEST_F(MaterialFiles, theDefaultsAreTheTables)
{
   const Material &d = MaterialDefault;
   // These are the values a material falls back to when a file is damaged or the cache makes a
   // dummy, so other tests compare with the same object.
   const Flt p[18] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 1, 0.96f, 0.04f, 0, 0, 0, 0.3f, 4, 1};
   for(Int i = 0; i < 18; i++) EXPECT_EQ(d.param[i], p[i]) << "P" << i;
   EXPECT_EQ(d.cull, 1);
   EXPECT_EQ(d.b1, 0);
   EXPECT_EQ(d.technique, 0);
   EXPECT_EQ(d.ext[2], 0.34f);
   // All bits set stands for no value, which is what noRendererValue reports on the next line.
   EXPECT_EQ(d.rendererValue1, ~0ull);
   EXPECT_TRUE(d.noRendererValue());
   // G8 follows P9, which is 1. A block that had never been validated would not have to agree with
   // it.
   EXPECT_EQ(d.derived[8], 1);             // validated before the program's entry
}

// ---------------------------------------------------------------------------------------------
// files

TEST_F(MaterialFiles, theCurrentVersionsReadTheirFields)
{
   MF::Fields f = Distinct();
   // The three bytes are read as cull, b1 and technique, in this order.
   f.b0 = 0; f.b1 = 1; f.b2 = 9;
   {
      Material m;
      ASSERT_TRUE(read(m, MF::Write(18, f)));
      for(Int i = 0; i < 18; i++) EXPECT_EQ(m.param[i], f.p[size_t(i)]);
      for(Int i = 0; i < 9; i++) EXPECT_EQ(m.ext[i], f.e[size_t(i)]);
      EXPECT_EQ(m.extWord, f.w);
      EXPECT_EQ(m.cull, 0); EXPECT_EQ(m.b1, 1); EXPECT_EQ(m.technique, 9);
      for(const ImagePtr &t : m.texture) EXPECT_FALSE(t);
      // Magic 4, version 1, three bytes, 18 floats in 72 bytes, one byte for each of the five
      // empty names, then 4 + 36 = 40: 125 bytes in all.
      EXPECT_EQ(MF::Write(18, f).size(), 4u + 1 + 3 + 72 + 5 + 40); // W and nine floats
   }
   const Flt e[9] = {0.8f, 0.2f, 0.34f, 0.1f, 0.25f, 0.5f, 0.5f, 1.0f, 0.5f};
   {
      Material m;
      ASSERT_TRUE(read(m, MF::Write(17, f)));
      // Version 17 stores only the first six of these floats. The last three have to come from the
      // defaults.
      for(Int i = 0; i < 6; i++) EXPECT_EQ(m.ext[i], f.e[size_t(i)]);
      for(Int i = 6; i < 9; i++) EXPECT_EQ(m.ext[i], e[i]);
   }
   {
      Material m;
      // A leftover value shows whether loading sets the word. Version 16 stores it but none of the
      // floats, and version 15 stores neither.
      m.extWord = 5;
      ASSERT_TRUE(read(m, MF::Write(16, f)));
      EXPECT_EQ(m.extWord, f.w);
      for(Int i = 0; i < 9; i++) EXPECT_EQ(m.ext[i], e[i]);
      m.extWord = 5;
      ASSERT_TRUE(read(m, MF::Write(15, f)));
      EXPECT_EQ(m.extWord, 0u);            // set before the version is looked at
   }
   {
      Material m;
      // Version 14 carries six names. The fifth is read and dropped, so the sixth ends up in slot
      // 4.
      f.names = {u"t0.img", u"t1.img", u"t2.img", u"t3.img", u"ignored.img", u"t4.img"};
      ASSERT_TRUE(read(m, MF::Write(14, f)));
      EXPECT_TRUE(holds(m, 3, u"Mat/t3.img"));
      EXPECT_TRUE(holds(m, 4, u"Mat/t4.img"));
      // The dropped name is never requested from the image cache.
      EXPECT_EQ(refs(u"Mat/ignored.img"), -1);
   }
}

TEST_F(MaterialFiles, versionsTenAndElevenConvertBySlotTwo)
{
   // The results depend on whether slot 2 has a texture. With x = 0.25, P9 is 0.75 without one and
   // 1 with one; version 11 then puts -0.25 into P8. Version 11 keeps the stored P10 and P11,
   // whereas version 10 sets P10 to 0 and takes P11 from y = 0.125, or 0.04 when slot 2 is filled.
   const struct { UInt version; Bool slot2; Flt p8, p9, p10, p11; } cases[] = {
      {11, false, 0, 0.75f, 0.5f + 0.25f * 10, 0.5f + 0.25f * 11},
      {11, true, -0.25f, 1, 0.5f + 0.25f * 10, 0.5f + 0.25f * 11},
      {10, false, 0, 0.75f, 0, 0.125f},
      {10, true, 0, 1, 0, 0.04f},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(testing::Message() << "version " << c.version << (c.slot2 ? " with" : " without") << " T2");
      MF::Fields f = Distinct();
      f.x = 0.25f;
      f.y = 0.125f;
      f.names = {u"t0.img", u"", c.slot2 ? u"t2.img" : u"", u"", u"", u""};
      Material m;
      ASSERT_TRUE(read(m, MF::Write(c.version, f)));
      // The stored P7 is 2.25, so the 0 shows that it is discarded in both versions.
      EXPECT_EQ(m.param[7], 0);
      EXPECT_EQ(m.param[8], c.p8);
      EXPECT_EQ(m.param[9], c.p9);
      EXPECT_EQ(m.param[10], c.p10);
      EXPECT_EQ(m.param[11], c.p11);
      EXPECT_EQ(m.param[12], f.p[12]);
      EXPECT_EQ(m.b1, 0);
      EXPECT_EQ(m.texture[2].is(), c.slot2);
   }
}

TEST_F(MaterialFiles, theSRGBVersionsConvertTheColourAndEmptySlotTwo)
{
   for(const UInt version : {9u, 8u, 7u, 6u, 5u, 4u, 3u, 2u, 1u})
   {
      SCOPED_TRACE(testing::Message() << "version " << version);
      MF::Fields f = Distinct();
      // 0 and 1 are the same in sRGB and linear, so only the 0.5 in the first channel shows the
      // conversion. The same 0.5 in the fourth must stay, because opacity is not converted.
      f.p[0] = 0.5f; f.p[1] = 1; f.p[2] = 0; f.p[3] = 0.5f;
      f.x = 0.25f;
      // These versions have no name for slot 2: the third name goes to slot 3.
      f.names = {u"t0.img", u"t1.img", u"t3.img"};
      Material m;
      // Filled beforehand, so the checks below show that loading empties the slot and releases its
      // texture.
      m.texture[2].requireName(u"Mat/t2.img");
      ASSERT_TRUE(read(m, MF::Write(version, f)));
      EXPECT_NEAR(m.param[0], 0.214041f, 1e-5); // sRGB 0.5
      EXPECT_EQ(m.param[1], 1);
      EXPECT_EQ(m.param[2], 0);
      EXPECT_EQ(m.param[3], 0.5f);
      EXPECT_FALSE(m.texture[2]);
      EXPECT_EQ(refs(u"Mat/t2.img"), -1);
      EXPECT_TRUE(holds(m, 0, u"Mat/t0.img"));
      EXPECT_TRUE(holds(m, 3, u"Mat/t3.img"));
      EXPECT_EQ(m.param[11], 0.04f);
      EXPECT_EQ(m.param[10], 0);
      EXPECT_EQ(m.param[13], 0);
      EXPECT_EQ(m.param[9], 1);            // T1 named
      EXPECT_EQ(m.param[8], 0);
      EXPECT_EQ(m.param[15], f.p[15]);
      // P17 is stored from version 4 on and P4 from version 3 on. Older files get the defaults, 1
      // and 0.
      EXPECT_EQ(m.param[17], version >= 4 ? f.p[17] : 1);
      EXPECT_EQ(m.param[4], version >= 3 ? f.p[4] : 0);
   }
}

TEST_F(MaterialFiles, theOldestVersionsKeepBlendingOpacityInSlotFifteen)
{
   MF::Fields f = Distinct();
   f.p[3] = 0.5f;
   f.x = 0.25f;
   const std::u16string full(80, u'n');
   f.names = {full, u"t1.img"};
   f.b2 = 4;                               // version 0's older technique byte
   Material m;
   ASSERT_TRUE(read(m, MF::Write(0, f)));
   // Version 0 has its own numbering of techniques, where a stored 4 means 2.
   EXPECT_EQ(m.technique, 2);
   // For this technique the stored P3 is moved to P15, and P3 becomes 1.
   EXPECT_EQ(m.param[15], 0.5f);
   EXPECT_EQ(m.param[3], 1);
   EXPECT_EQ(m.param[9], 1);
   EXPECT_TRUE(holds(m, 0, Str(("Mat/" + std::string(80, 'n')).c_str()).data())); // all 80 bytes kept

   // Stored 1 and 5 become 1 and 3, and the other values tried become 0. The material is reused,
   // so each load must replace the technique left by the one before.
   const struct { Byte stored, technique; } map[] = {{1, 1}, {5, 3}, {0, 0}, {2, 0}, {9, 0}};
   for(const auto &t : map)
   {
      f.b2 = t.stored;
      ASSERT_TRUE(read(m, MF::Write(0, f)));
      EXPECT_EQ(m.technique, t.technique) << "stored " << Int(t.stored);
   }
   // Version 2 stores the current number, 2, without mapping, and its opacity moves in the same
   // way.
   f.b2 = 2;
   f.names = {};
   ASSERT_TRUE(read(m, MF::Write(2, f)));
   EXPECT_EQ(m.param[15], 0.5f);
   EXPECT_EQ(m.param[3], 1);
   EXPECT_EQ(m.param[9], 0.75f);           // T1 not named
}

TEST_F(MaterialFiles, everyCodingGivesTheSameName)
{
   const std::u16string name = u"t1.img";
   // For every version listed, both character widths must lead to the same texture in the same
   // slot.
   for(const UInt version : {18u, 9u, 8u, 7u})
      for(const Bool wide : {false, true})
      {
         SCOPED_TRACE(testing::Message() << "version " << version << (wide ? " UTF-16" : " 8-bit"));
         MF::Fields f = Distinct();
         f.names = {u"", name};
         f.wide = wide;
         Material m;
         ASSERT_TRUE(read(m, MF::Write(version, f)));
         EXPECT_TRUE(holds(m, 1, u"Mat/t1.img"));
      }
}

TEST_F(MaterialFiles, damageLeavesTheDefaultsAndReleasesTheTexturesTaken)
{
   MF::Fields f = Distinct();
   f.names = {u"t0.img", u"t1.img", u"t2.img", u"t3.img", u"t4.img"};
   const MF::Bytes good = MF::Write(18, f);
   MF::Bytes cut = good;
   // The tail after the names is 40 bytes long, so cutting 10 makes the read fail after all five
   // textures have been taken. They have to be released again.
   cut.resize(cut.size() - 10);
   MF::Bytes huge = MF::Write(16, Distinct());
   // Keeps the magic, the version, the three bytes and the 18 floats, 80 bytes, so that what is
   // appended is read as the first name.
   huge.resize(4 + 1 + 3 + 72);
   for(const Byte b : {0xBF, 0xFF, 0xFF, 0xFF, 0x0F}) huge.push_back(b); // an SV length of 2^31 - 1 ...
   huge.push_back('a');                    // ... and one character
   const struct { const char *name; MF::Bytes bytes; } cases[] = {
      {"version 19", MF::Write(19, f)},
      {"cut short", cut},
      {"a length of 2^31-1", huge},
      {"no version", MF::Bytes{'M', 'T', 'R', 'L'}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Material m;
      // A good file is loaded first in every case, so values or textures that survive the failed
      // load are noticed.
      ASSERT_TRUE(read(m, good));
      ASSERT_EQ(refs(u"Mat/t4.img"), 1);
      EXPECT_FALSE(read(m, c.bytes));
      for(Int i = 0; i < 18; i++) EXPECT_EQ(m.param[i], MaterialDefault.param[i]);
      for(Int i = 0; i < 9; i++) EXPECT_EQ(m.ext[i], MaterialDefault.ext[i]);
      // The word goes back to 0 too, and not to what the good file had set.
      EXPECT_EQ(m.extWord, 0u);
      for(const ImagePtr &t : m.texture) EXPECT_FALSE(t);
      // -1 means the cache has dropped the textures, so the failed load kept no reference.
      EXPECT_EQ(refs(u"Mat/t0.img"), -1);
      EXPECT_EQ(refs(u"Mat/t4.img"), -1);
   }
}

TEST_F(MaterialFiles, aLongNameKeeps1023UnitsAndTheNextFieldReadsRight)
{
   for(const Bool wide : {false, true})
   {
      MF::Fields f = Distinct();
      // Without a folder the names are used as they are stored, which is why the second one
      // includes "Mat/".
      f.names = {std::u16string(1500, u'q'), u"Mat/t1.img"};
      f.wide = wide;
      Material m;
      ASSERT_TRUE(read(m, MF::Write(18, f), nullptr));
      // Of 1500 units the first 1023 are kept. The other 477 still have to be consumed, or the
      // next name and the fields behind it would be read from the wrong place.
      EXPECT_EQ(ImageCache.name(m.texture[0].elm()).length(), 1023); // the image cache's dummy under the name kept
      EXPECT_TRUE(holds(m, 1, u"Mat/t1.img"));
      // The word and the last float lie behind all names, so they show that the reader was still
      // in step at the end.
      EXPECT_EQ(m.extWord, f.w);
      EXPECT_EQ(m.ext[8], f.e[8]);
   }
}

// ---------------------------------------------------------------------------------------------
// the cache and the registry

TEST_F(MaterialFiles, theCacheChecksTheMagicReadsOnceAndResolvesTexturesInTheFilesFolder)
{
   MF::Fields f = Distinct();
   f.names = {u"t0.img"};
   writeFile("Mat/a.mtrl", MF::Write(18, f));
   MF::Bytes wrong = MF::Write(18, f);
   // One wrong byte in the magic is the only difference from the good file.
   wrong[0] = 'X';
   writeFile("Mat/wrong.mtrl", wrong);

   Material *const a = static_cast<Material *>(Materials.get(u"Mat/a.mtrl"));
   ASSERT_NE(a, nullptr);
   EXPECT_TRUE(holds(*a, 0, u"Mat/t0.img"));
   EXPECT_EQ(a->param[5], f.p[5]);
   // With the file gone, the second request can only be answered from memory. It takes a second
   // reference, which is why two are released at the end.
   std::filesystem::remove(data / "Mat/a.mtrl");
   EXPECT_EQ(Materials.get(u"Mat/a.mtrl"), a);
   EXPECT_EQ(a->param[5], f.p[5]);

   // get reports the bad file with null. require hands out an element with default values instead,
   // so its caller always has a material.
   EXPECT_EQ(Materials.get(u"Mat/wrong.mtrl"), nullptr);
   Material *const dummy = static_cast<Material *>(Materials.require(u"Mat/wrong.mtrl"));
   ASSERT_NE(dummy, nullptr);
   EXPECT_EQ(dummy->param[5], MaterialDefault.param[5]);
   EXPECT_FALSE(dummy->texture[0]);

   Materials.decRef(a);
   Materials.decRef(a);
   EXPECT_EQ(refs(u"Mat/t0.img"), -1);     // the element went with its texture
}

// Bytes passed through unchanged; once the reader is past its first name, another thread asks the
// image cache for an image and the reader dawdles, so that the other thread would finish first if
// the cache were free.
struct RivalLoad : Cipher {
   // Started from inside decrypt, that is, in the middle of the material's load. The test joins it
   // before this object is destroyed.
   std::thread      rival;
   std::atomic<int> done{0};
   // Stays -1 until sampled, so a reader that never reached the chosen position cannot be taken
   // for one that saw the rival waiting.
   std::atomic<int> finishedWhileReading{-1};
   Int              at = 0;

   void encrypt(Ptr, CPtr, Int, Int) override {}
   void decrypt(Ptr dest, CPtr src, Int size, Int pos) override
   {
      // The data may be decrypted in place or into overlapping memory; memmove copes with both.
      if(dest != src) std::memmove(dest, src, size_t(size));
      // A joinable thread means the rival has been started, so this happens once, at the first
      // read at or beyond the chosen position.
      if(rival.joinable() || pos < at) return;
      rival = std::thread([this] {
         ImagePtr p;
         p.requireName(u"Mat/t4.img");
         done = 1;
      });
      // Gives the rival ample time to finish if nothing holds it up. The load goes on only after
      // the sample is taken.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      finishedWhileReading = done.load();
   }
};

TEST_F(MaterialFiles, aSecondThreadsImageLoadWaitsUntilTheMaterialIsRead)
{
   // The expectation below holds only where a material load keeps the image cache locked
   // throughout.
   if(CacheUnlockedLoads()) GTEST_SKIP() << "loads run without the image cache's lock";
   MF::Fields f = Distinct();
   f.names = {u"t0.img", u"t1.img"};
   const MF::Bytes bytes = MF::Write(18, f);
   RivalLoad rival;
   // The names begin at byte 80, so the position is 88. By then the loader has begun on the
   // textures.
   rival.at = 4 + 1 + 3 + 72 + 8;          // inside the names
   File file(bytes.data(), Long(bytes.size()), &rival);
   file.setPos(4);
   Material m;
   ASSERT_TRUE(m.load(file, u"Mat"));
   // If the position had never been reached no thread would exist, and the checks below would
   // prove nothing.
   ASSERT_TRUE(rival.rival.joinable());
   rival.rival.join();
   // The rival was still waiting when sampled, and it finished once the load had released the
   // lock.
   EXPECT_EQ(rival.finishedWhileReading.load(), 0);
   EXPECT_EQ(rival.done.load(), 1);
}

TEST_F(MaterialFiles, materialPtrCountsItsReferences)
{
   writeFile("Mat/a.mtrl", MF::Write(18, Distinct()));
   Material *const a = static_cast<Material *>(Materials.get(u"Mat/a.mtrl"));
   ASSERT_NE(a, nullptr);
   // contains is asked first because a header can only be read for an element that is still in the
   // cache.
   const auto count = [&] {
      Materials.lockMain();
      const Int n = Materials.contains(a) ? Materials.header(a).refs : -1;
      Materials.unlockMain();
      return n;
   };
   {
      MaterialPtr p;
      MaterialPtr q;
      // Brings the count to 2. The holder below takes over this reference without counting again.
      Materials.incRef(a);
      // a holder is filled by the cache's counted reference through another holder's copy
      struct Holder : MaterialPtr { explicit Holder(Material *m) { _elm = m; } };
      Holder first(a);                     // takes the reference counted above
      // Copying counts one more, so a, first and p make 3.
      p = first;
      EXPECT_EQ(count(), 3);
      // Moving passes the reference on: the source is left empty and the count does not change.
      q = std::move(p);
      EXPECT_FALSE(p);
      EXPECT_EQ(count(), 3);
      // Assigning the element already held must neither leak a reference nor drop the last one on
      // the way.
      q = first;                           // the element it holds
      EXPECT_EQ(count(), 3);
      q.clear();
      p.clear();                           // empty: nothing
      EXPECT_EQ(count(), 2);
   }
   // Leaving the scope released the reference held by first, so only the one from get remains.
   EXPECT_EQ(count(), 1);
   Materials.decRef(a);
}

TEST_F(MaterialFiles, aDestroyedMaterialLeavesEveryRegistryEntryThatNamesIt)
{
   Material a, b, c;
   // The destroyed material is named in the first place of this entry and in the last of the next,
   // so every position of the key has to be searched.
   MultiMaterialMap.lockedGet({{&a, &b, nullptr, nullptr, nullptr}});
   MultiMaterialMap.lockedGet({{&c, nullptr, nullptr, nullptr, &a}});
   MultiMaterial *const kept = MultiMaterialMap.lockedGet({{&b, &c, nullptr, nullptr, nullptr}});
   ASSERT_NE(kept, nullptr);
   // A new entry starts with 0 and with all bits set.
   EXPECT_EQ(kept->value0, 0u);
   EXPECT_EQ(kept->value1, ~0ull);
   ASSERT_EQ(MultiMaterialMap.elms(), 3);
   a.del();
   ASSERT_EQ(MultiMaterialMap.elms(), 1);
   // The survivor is found at the same address, so pointers to it stay valid when other entries
   // are removed.
   EXPECT_EQ(MultiMaterialMap.find({{&b, &c, nullptr, nullptr, nullptr}}), kept);
   b.del();
   // Destroying b removes the last entry as well, although c, which it also names, still exists.
   EXPECT_EQ(MultiMaterialMap.elms(), 0);
}

} // namespace
} // namespace TG
