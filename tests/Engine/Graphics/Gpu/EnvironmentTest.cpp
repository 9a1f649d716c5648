// Environment files of every format and block version, written by the fixture maker into a data
// folder of the test's own, read alone and through the "Environment" cache, with their images in
// the real "Image" cache.
#include "Graphics/Gpu/Environment.h"

#include "Engine/TempFolder.h"
#include "File/DataPath.h"
#include "File/File.h"
#include "Graphics/Display/Display.h"
#include "Misc/Color.h"
#include "Misc/Text.h"
#include "EnvFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace TG {
namespace {

namespace EF = EnvFixtures;

// These turn the engine's vectors into the fixture maker's types, so that whole values can be
// compared with ==.
EF::V2 A(const Vec2 &v) { return {v.x, v.y}; }
EF::V3 A(const Vec  &v) { return {v.x, v.y, v.z}; }
EF::V4 A(const Vec4 &v) { return {v.x, v.y, v.z, v.w}; }

// What an environment holds, in the fixture maker's form; image names and ids stay empty.
EF::Values Stored(const Environment &e)
{
   // Value initialisation leaves the names and ids that are not copied below in the same empty
   // state that Expected gives them.
   EF::Values v{};
   v.ambientOn = e.ambient.on; v.ambientColour = A(e.ambient.colour); v.nightShade = A(e.ambient.nightShade);
   v.cloudsOn = e.clouds.on; v.cloudsValue = e.clouds.value;
   for(Int i = 0; i < 4; i++)
   {
      const Environment::Clouds::Layer &l = e.clouds.layers[i];
      v.layers[size_t(i)] = {l.scale, A(l.velocity), A(l.colour), ""};
   }
   v.fogOn = e.fog.on; v.fogSecond = e.fog.second; v.fogDensity = e.fog.density; v.fogColour = A(e.fog.colour);
   const Environment::Sky &s = e.sky;
   v.skyOn = s.on; v.skySecond = s.secondSwitch; v.skyA = s.valueA; v.skyB = s.valueB; v.skyC = s.valueC;
   v.skyColour1 = A(s.colour1); v.skyColour2 = A(s.colour2);
   // The byte count is taken from the destination, so the engine's field and the fixture's array
   // must keep the same size and element order. The two Extra copies below rely on the same rule.
   std::memcpy(v.orientation.data(), &s.orientation, sizeof(v.orientation));
   const Environment::Atmosphere &a = s.atmosphere;
   v.atmosphereOn = a.on;
   // The order is that of the fixture's float array, eighteen in all: value13 takes indices 11 to
   // 13 and value17 index 17. Moving an entry would compare unrelated fields.
   v.atmosphereFloats = {a.planetRadius, a.thickness, a.rayleighScaleHeight, a.mieScattering, a.mieAbsorption, a.mieScaleHeight,
                         a.miePhaseAsymmetry, a.ozoneCentre, a.ozoneWidth, a.sunAngularRadius, a.value12,
                         a.value13.x, a.value13.y, a.value13.z, a.value14, a.value15, a.value16, a.value17};
   v.rayleigh = A(a.rayleighScattering); v.ozone = A(a.ozoneAbsorption); v.albedo = A(a.groundAlbedo);
   v.field21 = A(a.value21); v.field22 = A(a.value22); v.field23 = A(a.value23);
   v.sizes = {a.sizes[0], a.sizes[1], a.size25, a.size26};
   v.sunOn = e.sun.on; v.sunSecond = e.sun.second; v.sunValues = {e.sun.values[0], e.sun.values[1], e.sun.values[2]};
   v.sunDirection = A(e.sun.direction); v.sunColour = A(e.sun.colour); v.sunColour2 = A(e.sun.colour2);
   v.sunImageColour = A(e.sun.imageColour);
   std::memcpy(v.extraBytes.data(), e.extra.bytes, sizeof(v.extraBytes));
   std::memcpy(v.extraFloats.data(), e.extra.floats, sizeof(v.extraFloats));
   return v;
}

// The sample as a reader gives it back: no names, and what a version does not store at its default.
EF::Values Expected(const EF::Versions &versions)
{
   // Defaults are read from a fresh Environment rather than written out again, so this helper
   // follows them when they change; aNewElementHoldsTheDefaults pins a selection of the actual
   // numbers.
   const Environment defaults;
   const EF::Values d = Stored(defaults);
   EF::Values v = EF::Sample();
   for(EF::Layer &l : v.layers) l.image.clear();
   v.skyImage1.clear(); v.skyImage2.clear(); v.sunImage.clear(); v.sunId = {};
   // A version 0 ambient block gives a black night shade, set here as a fixed value instead of
   // being taken from the defaults.
   if(versions.ambient == 0) v.nightShade = {0, 0, 0};
   // Sky version 0 carries no atmosphere at all, so the atmosphere's own version no longer
   // matters; that is why it is tested only in the else branch.
   if(versions.sky == 0)                   // no second switch, the atmosphere's defaults
   {
      v.skySecond = 0;
      v.atmosphereOn = d.atmosphereOn; v.atmosphereFloats = d.atmosphereFloats; v.sizes = d.sizes;
      v.rayleigh = d.rayleigh; v.ozone = d.ozone; v.albedo = d.albedo;
      v.field21 = d.field21; v.field22 = d.field22; v.field23 = d.field23;
   }
   else if(versions.atmosphere == 0)
   {
      // For atmosphere version 0 the last two fields are expected at these fixed vectors, while
      // the other atmosphere values still come from the sample.
      v.field22 = {0, 1, 0};
      v.field23 = {0, 0, 0};
   }
   if(versions.format < 2)
   {
      v.extraBytes  = d.extraBytes;
      v.extraFloats = d.extraFloats;
   }
   return v;
}

// Counts the image references an environment has, from 0 to 7: one for the sun, two for the sky
// and one for each of the four cloud layers. The same image in four layers counts four times.
Int HeldImages(const Environment &e)
{
   Int n = e.sun.image.is() + e.sky.image1.is() + e.sky.image2.is();
   for(const Environment::Clouds::Layer &l : e.clouds.layers) n += l.image.is();
   return n;
}

// Gives each test an empty data folder and leaves both caches empty afterwards, so relative names
// such as "Env/a.env" resolve inside the folder and no element survives into the next test.
struct EnvironmentFiles : testing::Test {
   Fixture::TempFolder data;

   void SetUp() override { SetDataPath(Str(data.path.string().c_str())); }
   void TearDown() override
   {
      // Environments go first because their elements hold references to elements of ImageCache.
      EnvironmentCache.del();
      ImageCache.del();
      ImageCache.lockMain();
      ImageCache.mode = CACHE_FAIL_NULL; // require switches it for good
      ImageCache.unlockMain();
      EnvironmentCache.lockMain();
      EnvironmentCache.mode = CACHE_FAIL_NULL;
      EnvironmentCache.unlockMain();
      // The data path is taken off the folder here, before the TempFolder member is destroyed
      // along with the fixture.
      SetDataPath(Str());
   }

   // Replaces an existing file of that name. The stream is a temporary, so it is flushed and
   // closed when the statement ends and the file can be loaded straight after. A failed write is
   // not reported here; it shows up in the load that follows.
   void writeFile(const std::string &name, const EF::Bytes &bytes)
   {
      std::filesystem::create_directories(std::filesystem::path(data / name).parent_path());
      std::ofstream(data / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
   }
   // The width serves as the image's mark: sampleWithImages gives each file a different one, from
   // 1 to 5, so a test can tell which file was loaded.
   void writeImage(const std::string &name, Int w)
   {
      std::filesystem::create_directories(std::filesystem::path(data / name).parent_path());
      Image image;
      ASSERT_TRUE(image.createMemory(w, 1, IMAGE_I8));
      File f;
      ASSERT_TRUE(f.write(Str((data / name).c_str())));
      ASSERT_TRUE(image.save(f));
      ASSERT_TRUE(f.flush());
   }
   // Walks the cache under its lock and compares full names, folder included.
   static Int refs(CChar *name)            // -1 when the cache holds no such element
   {
      Int n = -1;
      ImageCache.lockMain();
      for(Int i = 0; i < ImageCache.elms(); i++)
         if(Equal(ImageCache.header(ImageCache[i]).name, Str(name))) n = ImageCache.header(ImageCache[i]).refs;
      ImageCache.unlockMain();
      return n;
   }
   // The sample with its images named, the sun's by name or by id, and those images on disk.
   EF::Values sampleWithImages(const UID &sunId)
   {
      // The names carry no folder although the images are written under Env/, so they are found
      // only if the loader looks in the environment file's own folder.
      EF::Values v = EF::Sample();
      for(EF::Layer &l : v.layers) l.image = "cloud.img";
      v.skyImage1 = "sky1.img";
      v.skyImage2 = "sky2.img";
      v.sunImage  = "sun.img";
      std::memcpy(v.sunId.data(), sunId.b, 16);
      writeImage("Env/cloud.img", 1);
      writeImage("Env/sky1.img", 2);
      writeImage("Env/sky2.img", 3);
      writeImage("Env/sun.img", 4);
      // Room for 24 characters and a terminator. The range constructor below copies the 24 one at
      // a time, turning the 16-bit text into a narrow file name. A null id writes no fifth image.
      Char text[25];
      if(sunId.is()) writeImage("Env/" + std::string(text, sunId.asShortText(text) + 24), 5);
      return v;
   }
};

TEST_F(EnvironmentFiles, aNewElementHoldsTheDefaults)
{
   const Environment e;
   EXPECT_EQ(A(e.ambient.colour), (EF::V3{0.366f, 0.366f, 0.366f}));
   EXPECT_FLOAT_EQ(e.clouds.layers[3].scale, 0.625f);
   EXPECT_EQ(A(e.clouds.layers[3].velocity), (EF::V2{0.004f, 0.004f}));
   EXPECT_NEAR(e.clouds.layers[0].scale, 0.357143f, 1e-6);      // 5/14
   EXPECT_FLOAT_EQ(e.sky.atmosphere.planetRadius, 6360);
   // The default is given in linear light and held as sRGB. The next check does not depend on
   // LinearToSRGB: 1.055 * 0.093^(1/2.4) - 0.055 is about 0.3372.
   EXPECT_EQ(A(e.sky.colour1), A(LinearToSRGB(Vec4(0.093f, 0.202f, 0.374f, 1))));
   EXPECT_NEAR(e.sky.colour1.x, 0.3372f, 1e-3);                      // the sRGB curve at 0.093
   EXPECT_EQ(A(e.sun.direction), (EF::V3{-0.5f, 0.7071068f, -0.5f}));
   EXPECT_EQ(e.sun.second, 128);
   EXPECT_EQ(e.extra.floats[10], 2);
   EXPECT_EQ(HeldImages(e), 0);
   EXPECT_EQ(e.data, nullptr);
}

TEST_F(EnvironmentFiles, everyFormatAndBlockVersionLoadsItsValues)
{
   // The numbers fill EF::Versions in its field order; the first is the file format and the third
   // the obsolete block's sub-version, which the format 0 rows step through from 0 to 4.
   const struct { const char *name; EF::Versions versions; } cases[] = {
      {"format 2, newest blocks",                      {2, 1, 0, 0, 0, 1, 1, 0, 0}},
      {"format 2, oldest blocks, sun by id",           {2, 0, 0, 0, 0, 0, 0, 1, 0}},
      {"format 2, atmosphere 0",                       {2, 1, 0, 0, 0, 1, 0, 1, 0}},
      {"format 1: Extra keeps its defaults",           {1, 1, 0, 0, 0, 1, 1, 0, 0}},
      {"format 0, obsolete sub-version 0",             {0, 0, 0, 0, 0, 1, 1, 0, 0}},
      {"format 0, obsolete sub-version 1",             {0, 1, 1, 0, 0, 0, 0, 0, 0}},
      {"format 0, obsolete sub-version 2",             {0, 1, 2, 0, 0, 1, 0, 1, 0}},
      {"format 0, obsolete sub-version 3 (16 bytes)",  {0, 1, 3, 0, 0, 1, 1, 0, 0}},
      {"format 0, obsolete sub-version 4",             {0, 0, 4, 0, 0, 1, 1, 1, 0}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // Every case overwrites the same file. That works because the environment is loaded directly
      // and not through the cache, and a new one is made each time, so no value can linger from
      // the case before.
      writeFile("Env/a.env", EF::Write(EF::Sample(), c.versions));
      Environment e;
      ASSERT_TRUE(e.load(Str("Env/a.env")));
      EXPECT_TRUE(Stored(e) == Expected(c.versions));
      // This test puts no image files on disk, so the load has to succeed with no image held.
      EXPECT_EQ(HeldImages(e), 0);
   }
}

TEST_F(EnvironmentFiles, imagesAreNamedInTheFileFolderOrByIdAndCountedInTheImageCache)
{
   UID id;
   id.setWord(1, 0xCAFEF00D);
   const EF::Values v = sampleWithImages(id);
   // The default versions store the sun's image by name; setting sun to 1 stores its id instead.
   // Both files come from the same values, so only the sun should differ between them.
   EF::Versions byName, byId;
   byId.sun = 1;
   writeFile("Env/by name.env", EF::Write(v, byName));
   writeFile("Env/by id.env", EF::Write(v, byId));

   // One holder of each image of our own, so that their counts have somewhere to return to.
   ImagePtr cloud, sky1, sky2, sun, sunById;
   cloud.requireName(u"Env/cloud.img");
   sky1.requireName(u"Env/sky1.img");
   sky2.requireName(u"Env/sky2.img");
   sun.requireName(u"Env/sun.img");
   sunById.require(id, u"Env");
   ASSERT_TRUE(cloud && sky1 && sky2 && sun && sunById);

   Environment *const named = static_cast<Environment *>(EnvironmentCache.require(u"Env/by name.env"));
   Environment *const ided  = static_cast<Environment *>(EnvironmentCache.require(u"Env/by id.env"));
   ASSERT_NE(named, nullptr);
   ASSERT_NE(ided, nullptr);
   EXPECT_EQ(named->sun.image, sun);
   EXPECT_EQ(ided->sun.image, sunById);
   EXPECT_EQ(named->sky.image1, sky1);
   EXPECT_EQ(named->sky.image2, sky2);
   for(const Environment::Clouds::Layer &l : named->clouds.layers) EXPECT_EQ(l.image, cloud);
   EXPECT_EQ(refs(u"Env/cloud.img"), 9);   // ours and four layers in each file
   // Ours and one from each file. The sun's image below stands at 2, because only the file that
   // goes by name refers to it.
   EXPECT_EQ(refs(u"Env/sky1.img"), 3);
   EXPECT_EQ(refs(u"Env/sun.img"), 2);
   // Width 5 belongs to the image named after the id; sun.img, whose name is also among the
   // values, has width 4.
   EXPECT_EQ(sunById->w, 5);
   // The name is asked of the cache, so the test does not depend on how an id is spelled as an
   // element name.
   const Str idName = ImageCache.name(sunById.elm());
   EXPECT_EQ(refs(idName.data()), 2);

   // Releasing the elements drops their seven references each.
   EnvironmentCache.decRef(named);
   EnvironmentCache.decRef(ided);
   EXPECT_EQ(refs(u"Env/cloud.img"), 1);
   EXPECT_EQ(refs(u"Env/sky1.img"), 1);
   EXPECT_EQ(refs(u"Env/sky2.img"), 1);
   EXPECT_EQ(refs(u"Env/sun.img"), 1);
   EXPECT_EQ(refs(idName.data()), 1);
}

TEST_F(EnvironmentFiles, theExtraBlockIsLimitedToItsRanges)
{
   // Each row is index, stored value, expected value. Index 1 is cut from 1.5 to 1 and index 0
   // raised from -3 to 0, while 7 and 9 keep their negatives, 8 keeps a huge value, and a NaN at
   // index 2 becomes 0.
   const struct { Int index; Flt stored, loaded; } floats[] = {
      {1, 1.5f, 1}, {0, -3, 0}, {7, -3, -3}, {9, -3, -3}, {4, -1, 0}, {18, -0.5f, 0}, {16, -0.5f, 0}, {11, 2, 1},
      {2, NAN, 0}, {8, 1e9f, 1e9f},
   };
   EF::Values v = EF::Sample();
   for(const auto &f : floats) v.extraFloats[size_t(f.index)] = f.stored;
   // Byte 6 has an upper limit of 7 and byte 7 one of 2, so the stored 9 and 5 are expected back
   // as 7 and 2.
   v.extraBytes[6] = 9;
   v.extraBytes[7] = 5;
   writeFile("Env/a.env", EF::Write(v, {}));
   Environment e;
   ASSERT_TRUE(e.load(Str("Env/a.env")));
   EXPECT_EQ(e.extra.bytes[6], 7);
   EXPECT_EQ(e.extra.bytes[7], 2);
   EXPECT_EQ(e.extra.bytes[0], 5);         // the other bytes as read
   for(const auto &f : floats) EXPECT_EQ(e.extra.floats[f.index], f.loaded) << "float " << f.index;
}

TEST_F(EnvironmentFiles, anyDamageGivesTheDefaultsAndFalse)
{
   const EF::Values v = sampleWithImages(UID());
   EF::Offsets at{};
   const EF::Bytes good = EF::Write(v, {}, &at);
   // Each change is applied to a fresh copy of the intact file, so a case contains exactly one
   // kind of damage.
   const auto with = [&](const std::function<void(EF::Bytes &)> &change) {
      EF::Bytes b = good;
      change(b);
      return b;
   };
   EF::Versions obsolete5, fog1, format3;
   obsolete5.format = 0; obsolete5.obsolete = 5;
   fog1.fog = 1;
   format3.format = 3;
   EF::Bytes longSun = EF::Write(v, EF::Versions{1}); // the sun's name is the last field of format 1
   // The name "sun.img" takes the last 7 bytes and its 4-byte count stands before it. Writing FF
   // FF FF 7F there gives 0x7FFFFFFF in little-endian order, far more characters than the file
   // has.
   for(Int i = 0; i < 4; i++) longSun[longSun.size() - 7 - 4 + size_t(i)] = i < 3 ? 0xFF : 0x7F;
   EF::Bytes wideSun = longSun;
   // Sets the count's top byte to FF as well, which turns on the highest bit, the mark of UTF-16
   // text, and leaves the lower 31 bits at 2^31-1.
   wideSun[wideSun.size() - 7 - 1] = 0xFF;

   const struct { const char *name; EF::Bytes bytes; Bool present = true; } cases[] = {
      {"cut in the Sky block", with([&](EF::Bytes &b) { b.resize(at.sky + (at.sun - at.sky) / 2); })},
      {"cut in the Extra block", with([&](EF::Bytes &b) { b.resize(at.end - 1); })},
      {"obsolete sub-version 5", EF::Write(v, obsolete5)},
      {"Fog version 1", EF::Write(v, fog1)},
      {"format version 3", EF::Write(v, format3)},
      {"wrong magic", with([](EF::Bytes &b) { b[3] = '!'; })},
      {"a string count of 2^31-1", longSun},
      {"a UTF-16 count of 2^31-1", wideSun},
      {"empty", {}},
      {"missing", {}, false},
   };
   const EF::Values defaults = Stored(Environment());
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      writeFile("Env/good.env", good);
      Environment e;
      // Loading a good file first fills the environment with values and all seven images, so the
      // checks below prove that a failed load clears old contents, not just that it leaves a new
      // element alone.
      ASSERT_TRUE(e.load(Str("Env/good.env")));
      ASSERT_EQ(HeldImages(e), 7);
      // The file of the previous case is removed first; otherwise the "missing" case would find
      // the one written for "empty".
      std::filesystem::remove(data / "Env/a.env");
      if(c.present) writeFile("Env/a.env", c.bytes);
      EXPECT_FALSE(e.load(Str("Env/a.env")));
      EXPECT_TRUE(Stored(e) == defaults);
      EXPECT_EQ(HeldImages(e), 0);
      EXPECT_EQ(refs(u"Env/sun.img"), -1); // the one holder let it go
   }
}

TEST_F(EnvironmentFiles, imagesReleasedDuringALoadGiveGpuLockBackAsOftenAsItWasHeld)
{
   const EF::Values v = sampleWithImages(UID());
   writeFile("Env/good.env", EF::Write(v, {}));
   writeFile("Env/bad.env", {'E', 'N', 'V', 0, 9});
   Environment e;
   ASSERT_TRUE(e.load(Str("Env/good.env")));
   // Locked twice to get a depth of two. Releasing images inside the failing load may let go of
   // the lock for a while, but must take it back to the same depth: still owned after one unlock,
   // free after the second.
   D.GpuLock.lock();
   D.GpuLock.lock();
   EXPECT_FALSE(e.load(Str("Env/bad.env")));
   EXPECT_EQ(HeldImages(e), 0);
   EXPECT_EQ(refs(u"Env/cloud.img"), -1);
   D.GpuLock.unlock();
   EXPECT_TRUE(D.GpuLock.owned());
   D.GpuLock.unlock();
   EXPECT_FALSE(D.GpuLock.owned());
}

TEST_F(EnvironmentFiles, theCacheReadsAFileOnceAndGivesDefaultsForADamagedOne)
{
   writeFile("Env/a.env", EF::Write(EF::Sample(), {}));
   writeFile("Env/bad.env", {'E', 'N', 'V'});
   CPtr const first = EnvironmentCache.require(u"Env/a.env");
   ASSERT_NE(first, nullptr);
   // With the file gone, the second require can only succeed by returning the element already in
   // the cache.
   std::filesystem::remove(data / "Env/a.env");
   CPtr const again = EnvironmentCache.require(u"Env/a.env");
   EXPECT_EQ(again, first);
   EXPECT_TRUE(Stored(*static_cast<const Environment *>(again)) == Expected({}));

   // require keeps a failed load as an element of its own with the defaults
   CPtr const bad = EnvironmentCache.require(u"Env/bad.env");
   ASSERT_NE(bad, nullptr);
   EXPECT_TRUE(Stored(*static_cast<const Environment *>(bad)) == Stored(Environment()));
}

} // namespace
} // namespace TG
