// The classic sky's writes into the main shader set's sky constants, its saved copy, the
// atmosphere's release, and the volumetric fog's shader set over fixture shader files.
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Lighting/Sky.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "File/DataPath.h"
#include "File/File.h"
#include "Misc/Color.h"

#include "Engine/Graphics/Shader/ShaderFileFixture.h"
#include "Engine/Graphics/Shader/ShaderState.h"
#include "Engine/LogLines.h"
#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace TG {
namespace {

// A constant of the main set over a buffer of its own: its bytes and its changed flag.
struct FakeConstant {
   Byte        bytes[64];
   Bool        changed = false;
   ShaderParam param;
   // The parameter points at this object's own bytes and flag, so a FakeConstant has to stay where
   // it was built while it is linked. The size may be at most 64 bytes, and a single translation
   // maps it one to one from offset 0.
   explicit FakeConstant(const UInt size)
   {
      std::memset(bytes, 0xEE, sizeof bytes);
      param.data = bytes;
      param.changed = &changed;
      param.cpuSize = param.gpuSize = size;
      param.optimizedTranslation.setNum(1);
      param.optimizedTranslation[0] = ShaderParam::Translation{0, 0, Int(size)};
   }
   Flt at(Int i)const { Flt f; std::memcpy(&f, bytes + 4 * i, 4); return f; }
};

// The saved copy made equal to the live values: a restore then exchanges nothing that shows.
void SaveLiveSky()
{
   // Image references, the saved flag and restoreWord are left out; a test that needs them sets
   // them itself after this call.
   SkySaved &s = SkySavedCopy;
   std::memcpy(s.flags, Sky.flags, sizeof s.flags);
   s.tuning = Sky.tuning; s.dusk = Sky.dusk; s.density = Sky.density; s.horizonExp = Sky.horizonExp; s.boxBlend = Sky.boxBlend;
   s.horizonColor = Sky.horizonColor; s.skyColor = Sky.skyColor; s.orientation = Sky.orientation; s.imageValue = Sky.imageValue;
}

// The seven sky constants linked to fakes; Sh and the sky record back as they were afterwards.
class SkyWrites : public testing::Test {
protected:
   // The sizes are those of the constants in bytes: 16 for a colour, 8 for the multiply and add
   // pair. The orientation takes 44, three rows of four floats without the last one's padding: 16
   // + 16 + 12.
   FakeConstant horCol{16}, skyCol{16}, dnsExp{4}, dnsMulAdd{8}, horExp{4}, boxBlend{4}, orn{44};
   SkyClass kept;

   // The live values are set aside before a test can change them, and only then are the main set's
   // pointers led to the fakes.
   void SetUp() override
   {
      kept.dusk = Sky.dusk; kept.density = Sky.density; kept.horizonExp = Sky.horizonExp; kept.boxBlend = Sky.boxBlend;
      kept.horizonColor = Sky.horizonColor; kept.skyColor = Sky.skyColor; kept.orientation = Sky.orientation;
      Sh.SkyHorCol = &horCol.param; Sh.SkySkyCol = &skyCol.param; Sh.SkyDnsExp = &dnsExp.param; Sh.SkyDnsMulAdd = &dnsMulAdd.param;
      Sh.SkyHorExp = &horExp.param; Sh.SkyBoxBlend = &boxBlend.param; Sh.SkyOrn = &orn.param;
   }
   void TearDown() override
   {
      // The fakes die with the fixture, so the global pointers are cleared before anything else
      // runs.
      Sh.SkyHorCol = Sh.SkySkyCol = Sh.SkyDnsExp = Sh.SkyDnsMulAdd = Sh.SkyHorExp = Sh.SkyBoxBlend = Sh.SkyOrn = nullptr;
      Sky.dusk = kept.dusk; Sky.density = kept.density; Sky.horizonExp = kept.horizonExp; Sky.boxBlend = kept.boxBlend;
      Sky.horizonColor = kept.horizonColor; Sky.skyColor = kept.skyColor; Sky.orientation = kept.orientation;
      // With the flag still set, the restore would exchange the test's copy into the live values
      // just put back. With it cleared, the call merely drops the copy's image references.
      SkySavedCopy.saved = false;
      RestoreSkySettings();
   }
   std::vector<FakeConstant *> all() { return {&horCol, &skyCol, &dnsExp, &dnsMulAdd, &horExp, &boxBlend, &orn}; }
   void unmark() { for(FakeConstant *c : all()) c->changed = false; }
};

TEST_F(SkyWrites, densityIsClampedAndWrittenOnlyWhenItChanges)
{
   // The exponent is the density with a floor of 2^-23. The pair is -1/(1-d) and 1/(1-d): a
   // density of 0.75 gives -4 and 4, and 0 gives -1 and 1. At 1 the divisor would be zero, and
   // both are expected to be 0.
   const struct { Flt set, stored, exp, mul, add; } cases[] = {
      {1.5f, 1.0f, 1.0f, 0.0f, 0.0f},
      {-0.2f, 0.0f, 1.1920929e-7f, -1.0f, 1.0f},
      {0.75f, 0.75f, 0.75f, -4.0f, 4.0f},
   };
   // It differs from the first case's stored value, as each later case differs from the one before
   // it, so every first call in the loop is a real change.
   Sky.density = 0.5f;
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.set);
      unmark();
      Sky.setDensity(c.set);
      EXPECT_EQ(Sky.density, c.stored);
      EXPECT_TRUE(dnsExp.changed && dnsMulAdd.changed);
      EXPECT_EQ(dnsExp.at(0), c.exp);
      EXPECT_EQ(dnsMulAdd.at(0), c.mul);
      EXPECT_EQ(dnsMulAdd.at(1), c.add);
      unmark();
      // In the first case 1.5 comes in again while 1 is stored, so it counts as unchanged only if
      // the comparison is made after the clamp.
      Sky.setDensity(c.set);               // the same value again
      EXPECT_FALSE(dnsExp.changed || dnsMulAdd.changed);
   }
}

// Dusk works in sRGB space: green by x*sqrt(1-x) + (1-x)(1-x^2), blue by 1-x, red and alpha kept.
TEST_F(SkyWrites, duskTintsTheColoursTowardsRed)
{
   Sky.horizonColor = Vec4(0.093f, 0.202f, 0.374f, 1.0f);
   // At full dusk both factors vanish: green is 1 * 0 + 0 * 0 and blue is 1 - 1. Red passes
   // through the conversion and back, hence its tolerance, while alpha is compared exactly.
   Sky.dusk = 1.0f;
   Sky.setHorizonColor();
   EXPECT_NEAR(horCol.at(0), 0.093f, 1e-5f);
   EXPECT_EQ(horCol.at(1), 0.0f);
   EXPECT_EQ(horCol.at(2), 0.0f);
   EXPECT_EQ(horCol.at(3), 1.0f);

   Sky.skyColor = Vec4(0.032f, 0.113f, 0.24f, 0.5f);
   Sky.dusk = 0.5f;
   Sky.setSkyColor();
   // The expected values come from the standard sRGB curves worked out here in double precision,
   // independently of the engine's own conversion. For a dusk of 0.5 green is scaled by 0.5 *
   // 0.7071 + 0.5 * 0.75, about 0.7286, and blue by 0.5.
   const auto toSRGB = [](double c) { return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1 / 2.4) - 0.055; };
   const auto toLinear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
   const double x = 0.5, green = x * std::sqrt(1 - x) + (1 - x) * (1 - x * x), blue = 1 - x;
   EXPECT_NEAR(skyCol.at(0), 0.032, 1e-5);
   EXPECT_NEAR(skyCol.at(1), toLinear(toSRGB(0.113) * green), 1e-5);
   EXPECT_NEAR(skyCol.at(2), toLinear(toSRGB(0.24) * blue), 1e-5);
   EXPECT_EQ(skyCol.at(3), 0.5f);

   Sky.dusk = 0.0f;                        // no dusk: the stored colour as it is
   Sky.setSkyColor();
   // The exact comparison holds only because no round trip through sRGB happens at zero dusk.
   EXPECT_EQ(skyCol.at(1), 0.113f);
}

TEST_F(SkyWrites, setupWritesEverySkyConstantFromTheRecord)
{
   Sky.density = 0.5f;
   Sky.horizonExp = -2.0f;                 // stored as 0, written as 2^-23
   Sky.boxBlend = 0.25f;
   Sky.dusk = 0.0f;
   // The axes differ from their transpose, so a matrix written the wrong way round would show in
   // the checks below.
   Sky.orientation = Matrix3{Vec(0, 0, 1), Vec(0, 1, 0), Vec(-1, 0, 0)};
   SetupSky();
   // The density in the record is already 0.5, and setDensity skips an equal value, so the setup
   // has to write the constant regardless of that check.
   for(FakeConstant *c : all()) EXPECT_TRUE(c->changed);
   EXPECT_EQ(Sky.density, 0.5f);
   EXPECT_EQ(dnsExp.at(0), 0.5f);
   // For a density of 0.5 the factor is -1 / (1 - 0.5).
   EXPECT_EQ(dnsMulAdd.at(0), -2.0f);
   EXPECT_EQ(Sky.horizonExp, 0.0f);
   EXPECT_EQ(horExp.at(0), 1.1920929e-7f);
   EXPECT_EQ(boxBlend.at(0), 0.25f);
   EXPECT_EQ(horCol.at(2), Sky.horizonColor.z);
   // Transposed: row 0 holds the x components of the three axes.
   EXPECT_EQ(orn.at(0), 0.0f); EXPECT_EQ(orn.at(1), 0.0f); EXPECT_EQ(orn.at(2), -1.0f);
   // A row takes four floats, so row 2 starts at float 8 and holds the z components 1, 0 and 0.
   // Float 10 is the last one within the 44 bytes.
   EXPECT_EQ(orn.at(8), 1.0f); EXPECT_EQ(orn.at(10), 0.0f);
}

// The saved copy is exchanged with the live values, so a second restore has nothing to undo.
TEST_F(SkyWrites, restoreExchangesTheSavedCopyAndReleasesItsImages)
{
   Sky.density = 0.25f;
   Sky.boxBlend = 0.5f;
   // Zero dusk, which SaveLiveSky also puts in the copy, keeps the restored horizon colour
   // untinted, so that its green can be compared exactly.
   Sky.dusk = 0.0f;
   SaveLiveSky();
   SkySavedCopy.saved = true;
   SkySavedCopy.density = 0.5f;
   SkySavedCopy.boxBlend = 0.75f;
   SkySavedCopy.horizonExp = 2.0f;
   SkySavedCopy.horizonColor = Vec4(0.5f, 0.25f, 0.125f, 1.0f);
   SkySavedCopy.restoreWord = 9;
   RestoreSkySettings();
   EXPECT_FALSE(SkySavedCopy.saved);
   EXPECT_EQ(Sky.density, 0.5f);
   // The old live density now sits in the copy, which shows an exchange and not a plain
   // assignment.
   EXPECT_EQ(SkySavedCopy.density, 0.25f);
   EXPECT_EQ(Sky.boxBlend, 0.75f);
   EXPECT_EQ(dnsExp.at(0), 0.5f);
   EXPECT_EQ(boxBlend.at(0), 0.75f);
   EXPECT_EQ(horExp.at(0), 2.0f);
   EXPECT_EQ(horCol.at(1), 0.25f);
   EXPECT_EQ(SkySavedCopy.restoreWord, 0u);

   // The copy still holds the earlier live values, but its saved flag is down. The second call
   // must therefore change no value and write no constant.
   unmark();
   RestoreSkySettings();
   EXPECT_EQ(Sky.density, 0.5f);
   EXPECT_EQ(Sky.boxBlend, 0.75f);
   for(FakeConstant *c : all()) EXPECT_FALSE(c->changed);
}

// Image references of the saved copy are dropped by every restore, with or without a saved copy;
// with one, the live references go to the copy and are dropped there.
TEST(SkySaved, restoreReleasesTheSavedImagesInEveryCase)
{
   Fixture::TempFolder data;
   SetDataPath(Str(data.path.string().c_str()));
   {
      // The inner block ends the source image and the file before the cache loads the image by
      // name.
      Image source;
      ASSERT_TRUE(source.createMemory(2, 1, IMAGE_I8));
      File f;
      ASSERT_TRUE(f.write(Str((data.path / "box.img").c_str())));
      ASSERT_TRUE(source.save(f));
      ASSERT_TRUE(f.flush());
   }
   // The count is read under the cache's main lock, and the lambda takes the pointer by reference
   // so that asking adds no reference of its own.
   const auto refs = [](const ImagePtr &p) { ImageCache.lockMain(); const Int n = ImageCache.header(p.elm()).refs; ImageCache.unlockMain(); return n; };
   for(const Bool saved : {false, true})
   {
      SCOPED_TRACE(saved);
      ImagePtr held;
      held.requireName(u"box.img");
      ASSERT_TRUE(held.is());
      // Evens out the plain values first, so that the exchange in the saved pass alters nothing
      // but the images.
      SaveLiveSky();
      SkySavedCopy.box[1] = held;
      SkySavedCopy.image = held;
      Sky.box[0] = held;
      SkySavedCopy.saved = saved;
      // The four are held, the copy's box[1] and image, and the live box[0].
      EXPECT_EQ(refs(held), 4);
      RestoreSkySettings();
      EXPECT_FALSE(SkySavedCopy.box[0].is() || SkySavedCopy.box[1].is() || SkySavedCopy.image.is());
      EXPECT_EQ(Sky.box[0].is(), !saved);
      EXPECT_EQ(Sky.box[1].is(), saved);
      EXPECT_EQ(Sky.image.is(), saved);
      // With a saved copy, its two references move to the live sky and the live box[0] is dropped
      // by way of the copy, leaving held plus two. Without one, the copy's two are dropped and
      // held and the live box[0] remain.
      EXPECT_EQ(refs(held), saved ? 3 : 2);
      // The sky is global, so references left here would spoil the count of the next pass and
      // outlast the cache's deletion below.
      Sky.box[0].clear(); Sky.box[1].clear(); Sky.image.clear();
   }
   ImageCache.del();
   ImageCache.lockMain();
   ImageCache.mode = CACHE_FAIL_NULL;
   ImageCache.unlockMain();
   SetDataPath(Str());
}

// Slot images linked by a test: fixture shader images that nothing else binds.
class AtmosphereRelease : public testing::Test {
protected:
   ShaderImage slots[4], distant;
   void TearDown() override
   {
      // The global links point at this fixture's slots, and release() clears them before the slots
      // are destroyed.
      Atmosphere.release();
      AtmosphereFallbackCreate = nullptr;
   }
};

Int FallbackAttempts = 0;
// Stands in for the creation of a fallback image and fails each time. It has no state of its own,
// so the calls are counted in a global that the test sets to zero first.
Bool FailingFallback(ImageRT &) { FallbackAttempts++; return false; }

TEST_F(AtmosphereRelease, restoreWithASavedBlockUploadsOnceAndBindsTheTables)
{
   Byte buffer[ParamBlockBytes];
   Bool changed = false;
   const ParamBlockTranslation whole{0, 0, ParamBlockBytes};
   ParamBlockBinding binding{buffer, &changed, &whole, 1};
   ParamBlockTarget = &binding;
   for(Int i = 0; i < 4; i++) AtmosphereLinks.lutSlots[i] = &slots[i];
   AtmosphereFallbackCreate = FailingFallback;
   FallbackAttempts = 0;
   Atmosphere.saved = true;
   // Byte 4 of the saved block has to travel through the live block into the bound buffer, where
   // the 9 is looked for.
   Atmosphere.savedBlock[4] = 9;
   Atmosphere.flags[3] = 1;
   RestoreAtmosphereSettings();
   EXPECT_FALSE(Atmosphere.saved);
   EXPECT_EQ(Atmosphere.flags[3], 0);
   EXPECT_TRUE(changed);
   EXPECT_EQ(buffer[4], 9);
   // Two attempts mean that the second fallback is tried even though the first one failed.
   EXPECT_EQ(FallbackAttempts, 2) << "bindLuts ran and tried both fallbacks";
   EXPECT_FALSE(AtmosphereLinks.fallbacksReady);
   EXPECT_EQ(slots[0].image[0], nullptr) << "a failed fallback binds nothing";
}

TEST_F(AtmosphereRelease, releaseDeletesEveryImageAndForgetsTheBindings)
{
   // Lists five tables, two fallbacks and four further images, eleven in all. Were
   // AtmosphereImageCount larger, the remaining entries would be null and the loops below would
   // dereference them, so a new image has to be added here too.
   ImageRT *const images[AtmosphereImageCount] = {&Atmosphere.luts[0], &Atmosphere.luts[1], &Atmosphere.luts[2], &Atmosphere.luts[3],
      &Atmosphere.luts[4], &Atmosphere.fallbackA, &Atmosphere.fallbackB, &Atmosphere.further[0], &Atmosphere.further[1],
      &Atmosphere.further[2], &Atmosphere.further[3]};
   for(ImageRT *image : images) ASSERT_TRUE(image->createMemory(1, 1, IMAGE_R8G8B8A8));
   for(Int i = 0; i < 4; i++) { AtmosphereLinks.lutSlots[i] = &slots[i]; slots[i].set(&Atmosphere.fallbackB); }
   AtmosphereLinks.distantLut = &distant;
   AtmosphereLinks.fallbacksReady = true;
   // Both flags start opposite to what release() leaves, 1 and 0, so that the checks can't pass by
   // chance.
   Atmosphere.flags[1] = 0;
   Atmosphere.flags[2] = 1;
   Atmosphere.release();
   for(ImageRT *image : images) EXPECT_EQ(image->type, IMAGE_NONE);
   EXPECT_EQ(Atmosphere.flags[1], 1);
   EXPECT_EQ(Atmosphere.flags[2], 0);
   for(ShaderImage *slot : AtmosphereLinks.lutSlots) EXPECT_EQ(slot, nullptr);
   EXPECT_EQ(AtmosphereLinks.distantLut, nullptr);
   EXPECT_FALSE(AtmosphereLinks.fallbacksReady);
   // Asked of the slot itself, because the link to it is already null. Clearing the links alone
   // would leave the slot pointing at a deleted image.
   EXPECT_EQ(slots[1].image[0], nullptr) << "no slot is left on a deleted image";
   EXPECT_EQ(ParamBlockTarget, nullptr);
   EXPECT_FALSE(ParamBlockUploadedOnce);
}

TEST_F(AtmosphereRelease, bindLutsWithSlotZeroUnlinkedCreatesNothing)
{
   // Slot 1 alone is linked. Slot 0 decides whether the call goes ahead, so neither fallback is
   // made and slot 1 stays empty.
   AtmosphereLinks.lutSlots[1] = &slots[1];
   EXPECT_FALSE(Atmosphere.bindLuts());
   EXPECT_EQ(Atmosphere.fallbackA.type, IMAGE_NONE);
   EXPECT_EQ(Atmosphere.fallbackB.type, IMAGE_NONE);
   EXPECT_EQ(slots[1].image[0], nullptr);
}

// --- the volumetric fog ------------------------------------------------------------------------


// One process per value of TG_VOL_FOG (see CMakeLists): the switch is read once.
TEST(VolFogSwitchApart, switchOverridesTheSettingWhenSet)
{
   const char *const expected = std::getenv("VOLFOG_EXPECT");
   if(!expected) GTEST_SKIP() << "runs only under its ctest entries";
   const Byte kept = VolFog.settings.enabled;
   for(const Byte setting : {0, 1})
   {
      VolFog.settings.enabled = setting;
      // With "setting" the wanted result follows the loop's 0 and 1. With "1" it is true for both
      // settings, and with another value false for both.
      const Bool want = std::string(expected) == "setting" ? setting != 0 : std::string(expected) == "1";
      EXPECT_EQ(VolFog.enabled(), want) << "setting " << Int(setting);
   }
   VolFog.settings.enabled = kept;
}

// warnings() compares whole lines with this text. If the logged wording changed, the test that
// expects no warning would still pass, so the two have to be kept the same.
CChar8 *const FogWarning = "[VolFog] WARN: \"Volumetric Fog\" shaders/params not all found (stale Engine.pak? run TGRegen) - "
                           "froxel fog disabled, classic fallback";

// A "Volumetric Fog" file with every name of the set but those left out.
struct FogFile {
   std::vector<std::string> omit;
   UInt fogSize = 1376;
   Bool clustered = true;

   Fixture::ShaderFileSpec spec()const
   {
      const auto kept = [&](const std::string &n) { return std::find(omit.begin(), omit.end(), n) == omit.end(); };
      Fixture::ShaderFileSpec s;
      Fixture::ShaderFileSpec::Constant fogV;
      fogV.name = "FogV";
      fogV.cpuSize = fogV.gpuSize = fogSize;
      fogV.translation = {{0, 0, std::int32_t(fogSize)}};
      // The buffer size is rounded up to a multiple of 16. A FogV of 1375 bytes thus still sits in
      // a buffer of 1376, and the short case differs in the constant alone.
      s.buffers.push_back({"VolFog", (fogSize + 15) / 16 * 16, 255, {fogV}});
      for(const char *image : {"AtmoDistantLut", "FogIntegrated", "FogScatCur", "FogScatHist", "TemporalDepthCur", "TemporalDepthHist"})
         if(kept(image)) s.images.push_back(image);
      s.code[4] = {{1, 2, 3, 4}};
      std::vector<std::string> computes = {"FogIntegrate"};
      // Variant and second digit form the name, as in FogInject31 for inject[3][1]. The 7 has to
      // cover VolFogInjectVariants, since the loading test expects inject[v][0] for every v below
      // that.
      for(Int v = 0; v < 7; v++) for(const char *t : {"0", "1"}) {
         computes.push_back("FogInject" + std::to_string(v) + t);
         if(clustered) computes.push_back("FogInjectClustered" + std::to_string(v) + t);
      }
      // Puts FogIntegrate, added first, behind all the FogInject names. The image and technique
      // names are written in ascending order as well.
      std::sort(computes.begin(), computes.end());
      for(const std::string &name : computes) if(kept(name)) s.computes.push_back({name, 0, 0, 0, 0, {}, {}});
      for(const char *name : {"FogApply0", "FogApply1", "FogApply2"}) if(kept(name)) s.techniques.push_back({name, {}, {}, {}});
      return s;
   }
};

class VolFogLoad : public testing::Test {
protected:
   Fixture::TempFolder folder;
   // Built from the folder, which therefore has to be declared before it.
   Fixture::ShaderState shaders{folder};
   LogLines log;
   // Taken when the fixture is built, before a test can clear the process-wide flag, and put back
   // in TearDown.
   Bool warned = VolFog.warned;

   void write(const FogFile &file) { file.spec().write((folder.path / "Shader" / "Vulkan" / "Volumetric Fog").string()); }
   Int warnings()const { const std::vector<std::string> lines = log.all(); return Int(std::count(lines.begin(), lines.end(), std::string(FogWarning))); }
   void TearDown() override
   {
      // VolFog lets go of its file and shaders before the shader state and the file cache are
      // cleared.
      VolFog.del();
      VolFog.warned = warned;
      Fixture::ShaderState::reset();
      ShaderFileCache.del();
   }
};

TEST_F(VolFogLoad, aCompleteSetLoadsOnceAndOptionalNamesMayBeMissing)
{
   // The third case leaves out what the set can do without, among it FogInject31. The incomplete
   // sets of the next test show that names such as FogInject50 and FogApply0 can't be spared.
   const struct { const char *name; FogFile file; } cases[] = {
      {"every name", {}},
      {"no clustered variants", {{}, 1376, false}},
      {"no optional name", {{"FogApply1", "FogApply2", "TemporalDepthCur", "TemporalDepthHist", "FogInject31", "AtmoDistantLut"}}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      write(c.file);
      EXPECT_TRUE(VolFog.load());
      EXPECT_TRUE(VolFog.load());
      ASSERT_TRUE(VolFog.file);
      EXPECT_TRUE(VolFog.integrate && VolFog.apply[0] && VolFog.params && VolFog.scatHist && VolFog.scatCur && VolFog.integrated);
      for(Int v = 0; v < VolFogInjectVariants; v++) EXPECT_TRUE(VolFog.inject[v][0]) << v;
      EXPECT_EQ(VolFog.injectClustered[2][1] != nullptr, c.file.clustered);
      EXPECT_EQ(VolFog.apply[2] != nullptr, c.file.omit.empty());
      VolFog.del();
      EXPECT_FALSE(VolFog.file || VolFog.integrate || VolFog.params || VolFog.attempted);
      // The next case writes another file under the same name, which is read afresh only once the
      // state and the cache have forgotten this one.
      Fixture::ShaderState::reset();
      ShaderFileCache.del();
   }
   EXPECT_EQ(warnings(), 0);
}

TEST_F(VolFogLoad, anIncompleteSetWarnsOncePerProcess)
{
   // An earlier test in the same process may have used up the one warning.
   VolFog.warned = false;
   const struct { const char *name; FogFile file; } cases[] = {
      {"FogV of 1375 bytes", {{}, 1375}},
      {"no FogInject50", {{"FogInject50"}}},
      {"no FogApply0", {{"FogApply0"}}},
      {"no FogScatHist", {{"FogScatHist"}}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      write(c.file);
      EXPECT_FALSE(VolFog.load());
      EXPECT_TRUE(VolFog.attempted);
      EXPECT_FALSE(VolFog.file || VolFog.integrate || VolFog.params);
      EXPECT_FALSE(VolFog.load());         // decided until del
      VolFog.del();
      Fixture::ShaderState::reset();
      ShaderFileCache.del();
   }
   // Four incomplete files with two loads each give a single line, so del() must leave the warned
   // flag as it is.
   EXPECT_EQ(warnings(), 1);
   write(FogFile{});                       // after del the next load starts over
   EXPECT_TRUE(VolFog.load());
}

// Missing, or kept as a failed load's placeholder: no attempt is recorded and nothing is said.
TEST_F(VolFogLoad, withoutTheFileEveryCallLooksAgainSilently)
{
   EXPECT_FALSE(VolFog.load());
   EXPECT_FALSE(VolFog.attempted);
   EXPECT_FALSE(VolFog.load());
   ASSERT_TRUE(ShaderFileCache.require(u"Missing", nullptr, false)); // from now on a missing file comes back as a placeholder
   EXPECT_FALSE(VolFog.load());
   EXPECT_FALSE(VolFog.attempted);
   // Only lines with the fog's own tag count; others may be logged.
   for(const std::string &line : log.all()) EXPECT_EQ(line.find("[VolFog]"), std::string::npos) << line;
   // The cache may hold a placeholder under the fog's name too, so it is emptied before the file
   // is written and looked for again.
   Fixture::ShaderState::reset();
   ShaderFileCache.del();
   write(FogFile{});
   EXPECT_TRUE(VolFog.load());
}

} // namespace
} // namespace TG
