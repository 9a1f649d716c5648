// Water materials: the defaults, files of every version written by the fixture maker, damage, the
// "Water Material" cache and WaterMaterialPtr. Maps are tiny IMG files in a data folder of the
// test's own, counted by the real "Image" cache.
#include "Graphics/Shader/WaterMtrl.h"

#include "Engine/TempFolder.h"
#include "File/DataPath.h"
#include "File/File.h"
#include "Misc/Text.h"
#include "WaterFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace TG {
namespace {

namespace WF = WaterFixtures;

// Gives each test a data folder with small map files and empty material and image caches. Tests
// build a material's bytes with WaterFixtures, load them from memory or through the cache, then
// compare the fields and the image reference counts. The caches, the data path and
// WaterMtrlApplied are process-wide, so both ends of a test put them back.
struct WaterMaterials : testing::Test {
   Fixture::TempFolder data;

   void SetUp() override
   {
      clearCaches();                       // another suite's require may have left them in dummy mode
      SetDataPath(Str(data.path.string().c_str()));
      // c2.img is the spare map: the version 0 test loads it first to see it replaced.
      for(const char *name : {"c.img", "n.img", "e.img", "c2.img"}) writeFile(std::string("Water/") + name, WF::Map());
   }
   void TearDown() override
   {
      clearCaches();
      WaterMtrlApplied = nullptr;
      SetDataPath(Str());
   }
   // Materials go before images because a material holds references to its maps. The mode is set
   // back under each cache's own lock, so that get of a missing file gives null again instead of a
   // dummy.
   static void clearCaches()
   {
      WaterMaterialCache.del();
      ImageCache.del();
      for(Cache *c : {&WaterMaterialCache, &ImageCache})
      {
         c->lockMain();
         c->mode = CACHE_FAIL_NULL;      // require switches it for good
         c->unlockMain();
      }
   }

   void writeFile(const std::string &name, const WF::Bytes &bytes)
   {
      std::filesystem::create_directories(std::filesystem::path(data / name).parent_path());
      std::ofstream(data / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
   }
   // Walks the cache by name, so asking neither loads the image nor adds a reference. The -1 tells
   // an element that is gone from one that is still held with a count of 0.
   static Int refs(CChar *name)            // -1 when the image cache holds no such element
   {
      Int n = -1;
      ImageCache.lockMain();
      for(Int i = 0; i < ImageCache.elms(); i++)
         if(Equal(ImageCache.header(ImageCache[i]).name, Str(name))) n = ImageCache.header(ImageCache[i]).refs;
      ImageCache.unlockMain();
      return n;
   }
   // Loads straight from memory, past the material cache. The folder is what the map names in the
   // bytes are resolved against: c.img becomes Water/c.img.
   static Bool read(WaterMtrl &m, const WF::Bytes &bytes, CChar *folder = u"Water")
   {
      File f(bytes.data(), Long(bytes.size()));
      return m.load(f, folder);
   }
   static Bool holds(const ImagePtr &map, CChar *name) { return map && Equal(ImageCache.name(map.elm()), Str(name)); }
};

// Compares exactly, which suits values stored and read back unchanged. Converted colours need
// EXPECT_NEAR instead.
void ExpectVec(const Vec &v, const std::array<float, 3> &e)
{
   EXPECT_EQ(v.x, e[0]);
   EXPECT_EQ(v.y, e[1]);
   EXPECT_EQ(v.z, e[2]);
}

// The array starts at w3, so word n is at index n - 3: w7 is w[4]. The failure message adds the 3
// back.
void ExpectWords(const WaterMtrl &m, const std::array<float, 11> &w)
{
   const Flt got[11] = {m.w3, m.w4, m.w5, m.w6, m.w7, m.w8, m.w9, m.w10, m.w11, m.w12, m.w13};
   for(Int i = 0; i < 11; i++) EXPECT_EQ(got[i], w[size_t(i)]) << "w" << i + 3;
}

// Every item as a default-constructed material has it, and no map.
void ExpectDefaults(const WaterMtrl &m)
{
   // Supplies the two colours that have no short literal here. Their actual numbers are pinned in
   // the first test below.
   const WaterMtrl d;
   ExpectVec(m.colour, {1, 1, 1});
   ExpectWords(m, {0, 0.02f, 1.0f, 0, 0.005f, 0.1f, 0.01f, 0.3f, 0, 0.1f, 0.06f});
   ExpectVec(m.underwaterColour, {d.underwaterColour.x, d.underwaterColour.y, d.underwaterColour.z});
   ExpectVec(m.shallowColour, {d.shallowColour.x, d.shallowColour.y, d.shallowColour.z});
   EXPECT_EQ(m.colourDepth, 8.0f);
   EXPECT_EQ(m.foamAmount, 0.5f);
   EXPECT_EQ(m.foamDepth, 1.5f);
   EXPECT_EQ(m.causticScale, 0.25f);
   EXPECT_EQ(m.causticIntensity, 0.4f);
   ExpectVec(m.foamColour, {1, 1, 1});
   EXPECT_EQ(m.waveCount, 0);
   EXPECT_EQ(m.waveLength, 24.0f);
   EXPECT_EQ(m.waveAmplitude, 0.4f);
   EXPECT_EQ(m.waveSteepness, 0.6f);
   EXPECT_EQ(m.waveDirection, 0.0f);
   EXPECT_EQ(m.waveSpeed, 1.0f);
   EXPECT_EQ(m.spare, 0.0f);
   EXPECT_EQ(m.densityOverride[0], -1.0f);
   EXPECT_EQ(m.densityOverride[1], -1.0f);
   EXPECT_FALSE(m.colourMap);
   EXPECT_FALSE(m.normalMap);
   EXPECT_FALSE(m.extraMap);
}

TEST_F(WaterMaterials, theDefaultsAreLinearColoursAndTheShaderBlockIsItsFirst56Bytes)
{
   const WaterMtrl m;
   ExpectDefaults(m);
   // sRGB to linear by hand: ((c + 0.055) / 1.055)^2.4
   EXPECT_NEAR(m.underwaterColour.x, 0.08843f, 2e-4f);
   EXPECT_NEAR(m.underwaterColour.y, 0.45947f, 2e-4f);
   EXPECT_NEAR(m.underwaterColour.z, 1.0f, 1e-6f);
   EXPECT_NEAR(m.shallowColour.x, 0.17064f, 2e-4f);
   EXPECT_NEAR(m.shallowColour.y, 0.57048f, 2e-4f);
   // The block is colour in floats 0 to 2, then w3 to w13 in floats 3 to 13. That is 14 floats of
   // 4 bytes, or 56 bytes, so a member added or moved among them shifts what the shader reads.
   const Flt *const block = m.shaderBlock();
   EXPECT_EQ(block[0], 1.0f);
   EXPECT_EQ(block[4], 0.02f);             // w4
   EXPECT_EQ(block[13], 0.06f);            // w13, the last word
   EXPECT_EQ(WaterMtrlParams::ShaderBlockBytes, 56);
}

// Each version adds to the one before: 5 brings spare, 6 waveSpeed and 7 the two density
// overrides. A version 5 file therefore gives its own spare, but a waveSpeed of 1 and overrides of
// -1.
TEST_F(WaterMaterials, versionsFourToSevenReadTheirFieldsAndLeaveTheRestDefault)
{
   const WF::Fields f;
   for(const UInt version : {7u, 6u, 5u, 4u})
   {
      SCOPED_TRACE(version);
      // A new material for each version, so a value left from a newer file can't pass for one read
      // from an older file.
      WaterMtrl m;
      ASSERT_TRUE(read(m, WF::Write(version, f)));
      ExpectVec(m.colour, f.colour);
      ExpectWords(m, f.w);
      ExpectVec(m.underwaterColour, f.underwater);
      ExpectVec(m.shallowColour, f.shallow);
      EXPECT_EQ(m.colourDepth, f.colourDepth);
      ExpectVec(m.foamColour, f.foam);
      EXPECT_EQ(m.foamAmount, f.foamAmount);
      EXPECT_EQ(m.foamDepth, f.foamDepth);
      EXPECT_EQ(m.causticScale, f.causticScale);
      EXPECT_EQ(m.causticIntensity, f.causticIntensity);
      EXPECT_EQ(m.waveCount, f.waveCount);
      EXPECT_EQ(m.waveLength, f.waveLength);
      EXPECT_EQ(m.waveAmplitude, f.waveAmplitude);
      EXPECT_EQ(m.waveSteepness, f.waveSteepness);
      EXPECT_EQ(m.waveDirection, f.waveDirection);
      EXPECT_EQ(m.spare, version >= 5 ? f.spare : 0.0f);
      EXPECT_EQ(m.waveSpeed, version >= 6 ? f.waveSpeed : 1.0f);
      EXPECT_EQ(m.densityOverride[0], version >= 7 ? f.densityOverride[0] : -1.0f);
      EXPECT_EQ(m.densityOverride[1], version >= 7 ? f.densityOverride[1] : -1.0f);
      EXPECT_TRUE(holds(m.colourMap, u"Water/c.img"));
      EXPECT_TRUE(holds(m.normalMap, u"Water/n.img"));
      EXPECT_TRUE(holds(m.extraMap, u"Water/e.img"));
   }
}

TEST_F(WaterMaterials, versionsOneToThreeReadTheBlockTheUnderwaterColourAndTheNames)
{
   WF::Fields f;
   f.wide = true;                          // UTF-16 names read the same
   for(const UInt version : {3u, 2u, 1u})
   {
      SCOPED_TRACE(version);
      WaterMtrl m;
      m.foamAmount = 7;                     // items 4 to 18 are reset by every read
      ASSERT_TRUE(read(m, WF::Write(version, f)));
      ExpectVec(m.colour, f.colour);
      // A copy, because only the expected w3 differs for version 1; f.w stays as the values handed
      // to the writer.
      std::array<float, 11> w = f.w;
      if(version == 1) w[0] = 0.75f;       // x = 0.25 stored
      ExpectWords(m, w);
      ExpectVec(m.underwaterColour, f.underwater);
      EXPECT_EQ(m.foamAmount, 0.5f);
      EXPECT_EQ(m.waveSpeed, 1.0f);
      EXPECT_EQ(m.densityOverride[0], -1.0f);
      EXPECT_TRUE(holds(m.colourMap, u"Water/c.img"));
      EXPECT_TRUE(holds(m.normalMap, u"Water/n.img"));
      EXPECT_TRUE(holds(m.extraMap, u"Water/e.img")); // the ignored bytes of 1 and 2 were skipped
   }
}

TEST_F(WaterMaterials, versionZeroConvertsItsColoursAndWordsAndDropsItsThirdName)
{
   WaterMtrl m;
   WF::Fields first;
   // Fills all three maps first, so the second read shows which it replaces. c2.img sits in the
   // colour and normal maps, and the extra map holds e.img.
   first.names = {u"c2.img", u"c2.img", u"e.img"};
   ASSERT_TRUE(read(m, WF::Write(7, first)));
   // A non-default value that version 0 doesn't store, so the read has to reset it to 1.
   m.waveSpeed = 3;

   WF::Fields f;
   // Version 0 stores the reciprocals of w7, w8 and w9: 4 reads as 0.25, 0.5 as 2 and 0.125 as 8.
   // Powers of two invert exactly, so EXPECT_EQ holds.
   f.w[7 - 3] = 4;
   f.w[8 - 3] = 0.5f;
   f.w[9 - 3] = 0.125f;
   f.colour = {0.5f, 0, 1};
   f.underwater = {0.02f, 0.5f, 0};
   f.names = {u"c.img", u"n.img", u"c2.img"};
   ASSERT_TRUE(read(m, WF::Write(0, f)));
   EXPECT_EQ(m.w7, 0.25f);
   EXPECT_EQ(m.w8, 2.0f);
   EXPECT_EQ(m.w9, 8.0f);
   const struct { Flt got; Int n; } stored[] = {{m.w5, 5}, {m.w6, 6}, {m.w10, 10}, {m.w11, 11}, {m.w12, 12}, {m.w13, 13}};
   for(const auto &s : stored) EXPECT_EQ(s.got, f.w[size_t(s.n - 3)]) << "w" << s.n;
   EXPECT_EQ(m.w3, 0.0f);                  // not stored: defaults
   EXPECT_EQ(m.w4, 0.02f);
   EXPECT_EQ(m.waveSpeed, 1.0f);
   // Version 0 colours are sRGB and become linear: ((0.5 + 0.055) / 1.055)^2.4 is about 0.21404.
   // The 0.02 below lies on the curve's straight part near black, hence the division by 12.92.
   EXPECT_NEAR(m.colour.x, 0.21404f, 2e-4f);
   EXPECT_EQ(m.colour.y, 0.0f);
   EXPECT_NEAR(m.colour.z, 1.0f, 1e-6f);
   EXPECT_NEAR(m.underwaterColour.x, 0.02f / 12.92f, 1e-6f);
   EXPECT_NEAR(m.underwaterColour.y, 0.21404f, 2e-4f);
   EXPECT_TRUE(holds(m.colourMap, u"Water/c.img"));
   EXPECT_TRUE(holds(m.normalMap, u"Water/n.img"));
   EXPECT_TRUE(holds(m.extraMap, u"Water/e.img")); // as it was
   EXPECT_EQ(refs(u"Water/c2.img"), -1);   // replaced, and the third name took nothing
}

// Two materials naming the same map share one cache element, so its count goes from 1 to 2. Once
// both are reset the element itself is gone, which refs reports as -1.
TEST_F(WaterMaterials, namesResolveInTheFolderCountTheirImagesAndAResetReleasesThem)
{
   WaterMtrl m;
   ASSERT_TRUE(read(m, WF::Write(7, WF::Fields())));
   EXPECT_EQ(refs(u"Water/c.img"), 1);
   WaterMtrl other;
   ASSERT_TRUE(read(other, WF::Write(7, WF::Fields())));
   EXPECT_EQ(refs(u"Water/c.img"), 2);
   EXPECT_EQ(m.colourMap, other.colourMap);
   other.reset();
   m.reset();
   ExpectDefaults(m);
   EXPECT_EQ(refs(u"Water/c.img"), -1);
   EXPECT_EQ(refs(u"Water/n.img"), -1);
   EXPECT_EQ(refs(u"Water/e.img"), -1);
}

TEST_F(WaterMaterials, aLongNameKeeps1023CharactersAndTheNextNameReadsRight)
{
   for(const Bool wide : {false, true})
   {
      SCOPED_TRACE(wide);
      WF::Fields f;
      f.wide = wide;
      // Of the 1500 characters 1023 are kept, but the reader must still step over all 1500.
      // Stopping at the cut would make it take the remaining letters for the next name, which the
      // n.img and e.img checks would catch.
      f.names[0] = std::u16string(1500, u'a');
      WaterMtrl m;
      ASSERT_TRUE(read(m, WF::Write(3, f)));
      ASSERT_TRUE(m.colourMap);            // a dummy under the cut name
      const Str name = ImageCache.name(m.colourMap.elm());
      EXPECT_EQ(name.length(), 1023);      // a dummy keeps the name as asked, without the folder
      EXPECT_TRUE(holds(m.normalMap, u"Water/n.img"));
      EXPECT_TRUE(holds(m.extraMap, u"Water/e.img"));
      m.reset();
      // Drops the dummy, so the pass with the other character width starts from an empty image
      // cache.
      ImageCache.del();
   }
}

TEST_F(WaterMaterials, damageLeavesEveryDefaultAndReleasesTheMaps)
{
   const WF::Bytes v7 = WF::Write(7, WF::Fields());
   WF::Bytes hugeLength = WF::Write(3, WF::Fields());
   // Keeps the version byte, the 56-byte block and the 12-byte underwater colour, 69 bytes in all.
   // The next thing read is the first name's length.
   hugeLength.resize(1 + 56 + 12);
   for(const std::uint8_t b : {0xBF, 0xFF, 0xFF, 0xFF, 0x0F}) hugeLength.push_back(b); // +2^31-1 in the signed coding
   // A few real characters follow, far fewer than the length claims, so the read has to fail on
   // the missing data and not on an empty tail.
   hugeLength.resize(hugeLength.size() + 8, 'a');
   WF::Bytes hugeFixed = WF::Write(0, WF::Fields());
   // Cuts off the three names, each a 4-byte count and five characters such as c.img, 9 bytes in
   // all. An oversized count then takes the place of the first.
   hugeFixed.resize(hugeFixed.size() - 3 * 9);
   for(const std::uint8_t b : {0xFF, 0xFF, 0xFF, 0x7F}) hugeFixed.push_back(b);
   hugeFixed.resize(hugeFixed.size() + 8, 'a');

   const struct { const char *what; WF::Bytes bytes; } cases[] = {
      {"ends inside the shader block", WF::Bytes(v7.begin(), v7.begin() + 30)},
      {"version 8", WF::Write(8, WF::Fields())},
      {"short final field", WF::Bytes(v7.begin(), v7.end() - 1)},
      {"short before the names", WF::Bytes(v7.begin(), v7.begin() + WF::V7NamesAt - 2)},
      {"empty", {}},
      {"string length 2^31-1", hugeLength},
      {"fixed count 2^31-1", hugeFixed},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.what);
      WaterMtrl m;
      // Each case starts from a good read, so there are maps and non-default values to lose. The
      // count falling from 1 to -1 shows that the failed read let go of the map.
      ASSERT_TRUE(read(m, v7));
      ASSERT_EQ(refs(u"Water/c.img"), 1);
      EXPECT_FALSE(read(m, c.bytes));
      ExpectDefaults(m);
      EXPECT_EQ(refs(u"Water/c.img"), -1);
   }
   WaterMtrl m;
   ASSERT_TRUE(read(m, v7));
   // A file that can't be found clears the material just as damaged bytes do.
   EXPECT_FALSE(m.load(Str(u"Water/missing.wmtrl")));
   ExpectDefaults(m);
}

// Only the material that WaterMtrlApplied points at may clear it: resetting b leaves a in place,
// while resetting a, or destroying the applied material, sets it to null.
TEST_F(WaterMaterials, aResetForgetsTheMaterialLastApplied)
{
   WaterMtrl a, b;
   WaterMtrlApplied = &a;
   b.reset();
   EXPECT_EQ(WaterMtrlApplied, &a);
   a.reset();
   EXPECT_EQ(WaterMtrlApplied, nullptr);
   {
      WaterMtrl gone;
      WaterMtrlApplied = &gone;
   }
   EXPECT_EQ(WaterMtrlApplied, nullptr);   // never left pointing at a destroyed material
}

TEST_F(WaterMaterials, theCacheReadsOnceResolvesInTheFilesFolderAndReleasesTheMapsWithTheElement)
{
   writeFile("Water/a.wmtrl", WF::Write(7, WF::Fields()));
   WaterMtrl *const a = static_cast<WaterMtrl *>(WaterMaterialCache.get(u"Water/a.wmtrl"));
   ASSERT_NE(a, nullptr);
   EXPECT_EQ(a->waveLength, WF::Fields().waveLength);
   EXPECT_TRUE(holds(a->colourMap, u"Water/c.img"));
   std::filesystem::remove(data / "Water/a.wmtrl");
   // The file is already deleted, so this get can only be answered from the cache. It also takes a
   // second reference.
   EXPECT_EQ(WaterMaterialCache.get(u"Water/a.wmtrl"), a);

   // get comes before require here: require switches the cache's mode for good, and a later get of
   // a missing file would no longer give null.
   EXPECT_EQ(WaterMaterialCache.get(u"Water/missing.wmtrl"), nullptr);
   WaterMtrl *const dummy = static_cast<WaterMtrl *>(WaterMaterialCache.require(u"Water/missing.wmtrl"));
   ASSERT_NE(dummy, nullptr);
   ExpectDefaults(*dummy);

   // One release for each of the two successful gets. The second frees the element along with its
   // maps, so a must not be used after it.
   WaterMaterialCache.decRef(a);
   WaterMaterialCache.decRef(a);
   EXPECT_EQ(refs(u"Water/c.img"), -1);
}

TEST_F(WaterMaterials, waterMaterialPtrGivesBackExactlyItsOneReference)
{
   writeFile("Water/a.wmtrl", WF::Write(7, WF::Fields()));
   WaterMtrl *const a = static_cast<WaterMtrl *>(WaterMaterialCache.get(u"Water/a.wmtrl"));
   ASSERT_NE(a, nullptr);
   // Asks contains before header, so a material no longer in the cache gives -1 instead of a
   // header lookup. Both calls run under one lock, so the answer can't change between them.
   const auto count = [&] {
      WaterMaterialCache.lockMain();
      const Int n = WaterMaterialCache.contains(a) ? WaterMaterialCache.header(a).refs : -1;
      WaterMaterialCache.unlockMain();
      return n;
   };
   // This one reference belongs to the get above. It is the baseline that the pointers below must
   // return to, and it keeps the element alive until the decRef at the end.
   ASSERT_EQ(count(), 1);
   {
      WaterMaterialPtr p, q, empty;
      // The name joined with the folder is the path the get used, so the pointer finds the same
      // element and adds one reference.
      p.require(u"a.wmtrl", u"Water");
      EXPECT_EQ(p.get(), a);
      EXPECT_EQ(count(), 2);
      q = p;
      EXPECT_EQ(count(), 3);
      q = std::move(p);                    // the reference moves: p's went into q's place
      EXPECT_FALSE(p);
      EXPECT_EQ(count(), 2);
      q.clear();
      EXPECT_EQ(count(), 1);
      // Clearing a pointer that is already empty must not release again, or the count would drop
      // below the test's own reference.
      q.clear();
      empty.clear();                       // empty: nothing
      EXPECT_EQ(count(), 1);
      p.require(u"Water/a.wmtrl");
      p.require(nullptr);                  // no name: the held one dropped
      EXPECT_FALSE(p);
      EXPECT_EQ(count(), 1);
   }
   EXPECT_EQ(count(), 1);
   WaterMaterialCache.decRef(a);
}

TEST_F(WaterMaterials, theProcessWideMaterialIsReleasedAtExit)
{
   writeFile("Water/a.wmtrl", WF::Write(7, WF::Fields()));
   // The child exits with the material and its maps held; the exit order must let both caches go
   // cleanly (the sanitizers fail the exit code otherwise).
   EXPECT_EXIT(
      {
         DefaultWaterMaterial.require(u"Water/a.wmtrl");
         std::exit(DefaultWaterMaterial && DefaultWaterMaterial->colourMap ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
   EXPECT_EQ(DefaultWaterMaterial.get(), WaterMaterialCache.builtIn(false)); // the child's change stayed there
}

TEST_F(WaterMaterials, startUpHoldsTheBuiltInDefaultMaterial)
{
   WaterMtrl *const builtIn = DefaultWaterMaterial.get();
   ASSERT_NE(builtIn, nullptr);
   EXPECT_EQ(WaterMaterialCache.builtIn(false), builtIn);
   EXPECT_TRUE(WaterMaterialCache.contains(builtIn));
   EXPECT_EQ(WaterMaterialCache.name(builtIn).length(), 0);
   EXPECT_EQ(builtIn->waveCount, WaterMtrl().waveCount);
   EXPECT_EQ(builtIn->colourDepth, WaterMtrl().colourDepth);
   EXPECT_FALSE(builtIn->colourMap);
   {
      WaterMaterialPtr p;
      p.builtIn();
      EXPECT_EQ(p.get(), builtIn);
      // Assigning an empty pointer drops p's reference, and the clear below drops the process-wide
      // one. The built-in is checked before and after the cache's update, so neither step may
      // remove it.
      p = WaterMaterialPtr();
      DefaultWaterMaterial.clear();        // every reference gone: the built-in stays
      EXPECT_TRUE(WaterMaterialCache.contains(builtIn));
      WaterMaterialCache.update();
      EXPECT_TRUE(WaterMaterialCache.contains(builtIn));
   }
   // Puts the process-wide pointer back, since later tests in the same process expect it to hold
   // the built-in.
   DefaultWaterMaterial.builtIn();
   EXPECT_EQ(DefaultWaterMaterial.get(), builtIn);
}

} // namespace
} // namespace TG
