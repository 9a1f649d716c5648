/*
 * Checks how Particles::load fills a record from bytes made by PrtcFx::Write, and what it leaves
 * after a failure. ExpectDefaults is the common yardstick: a fresh record, a version 0 file and
 * every failed load must all match it. Most tests read from memory through Load, while the image
 * test writes real files and goes through ParticlesCache, because images are looked up beside the
 * particle file. The ParticlesFile fixture gives each test its own folder and empties the caches
 * afterwards, particles before images.
 */
#include "Animation/Particles.h"

#include "Engine/TempFolder.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "ParticlesFixtures.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

using namespace TG;

namespace {

using Bytes = PrtcFx::Bytes;

Bool Load(Particles &p, const Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return p.load(f, nullptr);
}

// The folder must exist already, as the stream creates none. Binary mode keeps bytes that look
// like line ends unchanged, and the temporary stream is closed at the end of the statement, so the
// file is complete on return.
void WriteFile(const std::string &path, const Bytes &bytes)
{
   std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// The first byte tells the test's ids apart. An id must not be all zero, since that means no
// image.
PrtcFx::Id Id(Byte first)
{
   PrtcFx::Id id{};
   id[0] = first;
   id[5] = 0x40;
   return id;
}

// The file name an image id resolves to.
std::string IdName(const PrtcFx::Id &id)
{
   UID uid;
   std::memcpy(uid.b, id.data(), 16);
   Char text[25];
   uid.asShortText(text);
   std::string name;
   for(const Char *c = text; *c; c++) name += char(*c);
   return name;
}

// A w x 1 memory image saved in the engine's own form.
Bytes ImageFile(Int w)
{
   // The width serves as a mark: a test that finds several files of the same name can tell from it
   // which one was loaded.
   Image image;
   EXPECT_TRUE(image.createMemory(w, 1, IMAGE_I8));
   File f;
   f.writeMemBlocks(256);
   EXPECT_TRUE(image.save(f));
   Bytes b(size_t(f.size()));
   // Back to the start, since saving left the position at the end.
   f.setPos(0);
   f.readBytes(b.data(), Int(b.size()));
   return b;
}

// What every failed load must leave: the defaults of the record's table.
void ExpectDefaults(const Particles &p)
{
   // Many defaults are not zero, so clearing the record would not restore them: value7 is -1, both
   // counts are 1 and the mode is 8, the one that belongs to option3 = 0.
   EXPECT_EQ(p.option1, 1);
   EXPECT_EQ(p.option3, 0);
   EXPECT_EQ(p.option5, 1);
   EXPECT_EQ(p.value7, -1);
   EXPECT_EQ(p.value10, 0.05f);
   EXPECT_EQ(p.value12, 1.f);
   EXPECT_EQ(p.values16[4], 0.f);
   EXPECT_EQ(p.vector22, Vec(0, 0, 0));
   EXPECT_EQ(p.emitterMatrix.x, Vec(1, 0, 0));
   EXPECT_EQ(p.emitterMatrix.z, Vec(0, 0, 1));
   EXPECT_EQ(p.emitterMatrix.pos, Vec(0, 0, 0));
   EXPECT_EQ(p.value26, 1.f);
   EXPECT_EQ(p.value30, 0.f);
   EXPECT_EQ(p.count31, 1);
   EXPECT_EQ(p.count32, 1);
   EXPECT_EQ(p.value33, 1.f);
   EXPECT_EQ(p.value34, 0u);
   EXPECT_EQ(p.elements.elms(), 0);
   EXPECT_FALSE(p.image.is());
   EXPECT_FALSE(p.secondImage.is());
   EXPECT_FALSE(p.thirdImage.is());
   EXPECT_EQ(p.mesh, nullptr);
   EXPECT_EQ(p.emitterShape.type, SHAPE_BALL);
   EXPECT_EQ(p.mode, 8);
}

struct ParticlesFile : testing::Test {
   Fixture::TempFolder folder;

   void TearDown() override
   {
      // Loaded particles hold references to images in ImageCache, so they must be released before
      // that cache is emptied.
      ParticlesCache.del();
      ImageCache.del();
      ImageCache.lockMain();
      ImageCache.mode = CACHE_FAIL_NULL; // the images' require switches it for good
      ImageCache.unlockMain();
   }
};

} // namespace

TEST_F(ParticlesFile, versionZeroKeepsEveryDefault)
{
   Particles p;
   // Checked before the load too, so that the second check shows the load changed nothing.
   ExpectDefaults(p);
   PrtcFx::Prtc v0;
   v0.version = 0;
   ASSERT_TRUE(Load(p, PrtcFx::Write(v0)));
   ExpectDefaults(p);
}

TEST_F(ParticlesFile, versionOneReadsEveryFieldInFileOrder)
{
   PrtcFx::Prtc v1;
   v1.fields = PrtcFx::Sample();
   // The first number is the radius and the third to fifth are the position, as the checks at the
   // end of the test confirm.
   v1.shape = PrtcFx::Shape(SHAPE_CAPSULE, {0.25f, 2, 1, 2, 3, 0, 1, 0});
   Particles p;
   ASSERT_TRUE(Load(p, PrtcFx::Write(v1)));
   // The sample gives neighbouring fields different values, so two fields read in the wrong order,
   // or one skipped, would show up here.
   EXPECT_EQ(p.option1, 2); EXPECT_EQ(p.option2, 3); EXPECT_EQ(p.option3, 4);
   EXPECT_EQ(p.option4, 5); EXPECT_EQ(p.option5, 6); EXPECT_EQ(p.option6, 7);
   EXPECT_EQ(p.value7, -123456);
   EXPECT_EQ(p.option8, 8); EXPECT_EQ(p.option9, 9);
   EXPECT_EQ(p.value10, 10.5f); EXPECT_EQ(p.value11, 11.5f); EXPECT_EQ(p.value15, 15.5f);
   EXPECT_EQ(p.values16[0], 16.5f); EXPECT_EQ(p.values16[4], 20.5f);
   EXPECT_EQ(p.vector21, Vec(21.25f, 22.25f, 23.25f));
   EXPECT_EQ(p.vector22, Vec(24.25f, 25.25f, 26.25f));
   EXPECT_EQ(p.emitterMatrix.x, Vec(23.75f, 24.75f, 25.75f));
   EXPECT_EQ(p.emitterMatrix.pos, Vec(32.75f, 33.75f, 34.75f));
   EXPECT_EQ(p.value24, 24.5f); EXPECT_EQ(p.value30, 30.5f);
   EXPECT_EQ(p.count31, 3100);
   EXPECT_EQ(p.count32, 3200);
   EXPECT_EQ(p.value33, 33.5f);
   EXPECT_EQ(p.value34, 0xA5A53434u);
   // Options 3 and 4 are 4 and 5, both nonzero, which gives mode 15.
   EXPECT_EQ(p.mode, 15);
   ASSERT_EQ(p.emitterShape.type, SHAPE_CAPSULE);
   EXPECT_EQ(p.emitterShape.capsule.r, 0.25f);
   EXPECT_EQ(p.emitterShape.capsule.pos, Vec(1, 2, 3));
   EXPECT_EQ(p.elements.elms(), 0);
   EXPECT_FALSE(p.image.is()); // the zero id names no image
}

TEST_F(ParticlesFile, theModeFollowsOptionsThreeAndFour)
{
   // With option3 zero the mode is 8 whatever option4 says. Otherwise it is 14, or 15 when option4
   // is set too. The 200 shows that option3 counts as set for values other than 1.
   const struct { Byte option3, option4, mode; } cases[] = {{0, 0, 8}, {0, 1, 8}, {1, 0, 14}, {1, 1, 15}, {200, 0, 14}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(std::to_string(c.option3) + ", " + std::to_string(c.option4));
      PrtcFx::Prtc v1;
      v1.fields.options[2] = c.option3;
      v1.fields.options[3] = c.option4;
      Particles p;
      ASSERT_TRUE(Load(p, PrtcFx::Write(v1)));
      EXPECT_EQ(p.mode, c.mode);
   }
}

TEST_F(ParticlesFile, elementsAreReadRawOrMadeZero)
{
   PrtcFx::Prtc zero;
   zero.count = 5;
   zero.elements = {}; // nothing stored: five zero elements
   Particles p;
   ASSERT_TRUE(Load(p, PrtcFx::Write(zero)));
   ASSERT_EQ(p.elements.elms(), 5);
   for(Int i = 0; i < 5; i++)
      for(Byte b : p.elements[i].data) ASSERT_EQ(b, 0);

   PrtcFx::Prtc raw;
   raw.elementsStored = 1;
   raw.count = 2;
   // Two elements of 44 bytes make 88. Byte i holds i + 1, so the first element ends with 44 and
   // the second starts with 45.
   for(Int i = 0; i < 88; i++) raw.elements.push_back(Byte(i + 1));
   // The same object is loaded again, so the five zero elements must give way to the two stored
   // ones.
   ASSERT_TRUE(Load(p, PrtcFx::Write(raw)));
   ASSERT_EQ(p.elements.elms(), 2);
   EXPECT_EQ(p.elements[0].data[0], 1);
   EXPECT_EQ(p.elements[0].data[43], 44);
   EXPECT_EQ(p.elements[1].data[0], 45);
   EXPECT_EQ(p.elements[1].data[43], 88);
   EXPECT_EQ(p.emitterShape.type, SHAPE_BALL); // the stream stayed in step
}

TEST_F(ParticlesFile, theImagesResolveBesideTheFileThroughTheParticlesCache)
{
   std::filesystem::create_directories(folder.path / "fx");
   PrtcFx::Prtc v1;
   v1.image = Id(1);
   v1.secondImage = Id(2);
   WriteFile(folder / ("fx/" + IdName(v1.image)), ImageFile(3));
   WriteFile(folder / ("fx/" + IdName(v1.secondImage)), ImageFile(5));
   // The width of 7 would give away a lookup in the wrong folder, as the checks below expect 3 and
   // 5.
   WriteFile(folder / IdName(v1.image), ImageFile(7)); // the same name outside the file's folder
   WriteFile(folder / "fx/smoke.prtc", PrtcFx::Write(v1));

   const Str name((folder / "fx/smoke.prtc").c_str());
   auto *const p = static_cast<Particles *>(ParticlesCache.get(name.data()));
   ASSERT_NE(p, nullptr);
   ASSERT_TRUE(p->image.is());
   ASSERT_TRUE(p->secondImage.is());
   EXPECT_EQ(p->image->w, 3);
   EXPECT_EQ(p->secondImage->w, 5);
   EXPECT_FALSE(p->thirdImage.is());
   ImageCacheElm *const first = p->image.elm();
   ImageCache.lockMain();
   // The particles' own reference is the only one; p->image.elm() adds none.
   EXPECT_EQ(ImageCache.header(first).refs, 1);
   ImageCache.unlockMain();

   // The reference taken by get is given back first, then the cache is emptied.
   ParticlesCache.decRef(p);
   ParticlesCache.del();                   // what the renderer's shut-down does: the image references go with it
   ImageCache.lockMain();
   // By now the element may be gone, so the test uses its address only for the lookup and reads
   // nothing through it.
   EXPECT_FALSE(ImageCache.contains(first));
   ImageCache.unlockMain();
}

TEST_F(ParticlesFile, aDamagedFileFailsWithEveryDefaultRestored)
{
   // Builds a good version 1 file with a single change, so that each row fails for the reason it
   // names.
   const auto v1 = [](std::function<void(PrtcFx::Prtc &)> change) { PrtcFx::Prtc p; p.fields = PrtcFx::Sample(); change(p); return PrtcFx::Write(p); };
   // The raw row claims 1000 elements, or 44000 bytes, but stores 44. INT_MAX / 44 + 1 is 48806447
   // elements, just more than INT_MAX bytes. The count 46500694 comes to 2046030536 bytes and
   // stays below that limit, so zero elements, which need no bytes in the file, must have a
   // smaller limit of their own.
   const struct { const char *damage; Bytes bytes; } cases[] = {
      {"version 2",                  [] { PrtcFx::Prtc p; p.version = 2; Bytes b = PrtcFx::Write(p); return b; }()},
      {"another magic",              [&] { Bytes b = v1([](PrtcFx::Prtc &) {}); b[3] = 'X'; return b; }()},
      {"a shape type above 13",      v1([](PrtcFx::Prtc &p) { p.shape = PrtcFx::Shape(14, {}); })},
      {"a shape of another version", v1([](PrtcFx::Prtc &p) { p.shape[0] = 1; })},
      {"raw elements past the end",  v1([](PrtcFx::Prtc &p) { p.elementsStored = 1; p.count = 1000; p.elements.assign(44, 7); })},
      {"zero elements past the container", v1([](PrtcFx::Prtc &p) { p.count = UInt(INT_MAX / 44 + 1); })},
      {"2 GB of zero elements",      v1([](PrtcFx::Prtc &p) { p.count = 46500694; })},     // a fuzzer's find: the container's limit alone let it through
      {"zero elements past 2^20",    v1([](PrtcFx::Prtc &p) { p.count = (1 << 20) + 1; })},
      {"the largest count",          v1([](PrtcFx::Prtc &p) { p.count = 0xFFFFFFFFu; })},
      {"nothing",                    Bytes{}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.damage);
      Particles p;
      // Sample values and three elements make the record differ from the defaults, so the final
      // check proves that they were restored.
      PrtcFx::Prtc good;
      good.fields = PrtcFx::Sample();
      good.count = 3;
      ASSERT_TRUE(Load(p, PrtcFx::Write(good)));
      EXPECT_FALSE(Load(p, c.bytes));
      ExpectDefaults(p);
   }

   // A path without a file must end in the same state as damaged content.
   Particles p;
   EXPECT_FALSE(p.load(Str((folder / "missing.prtc").c_str())));
   ExpectDefaults(p);
}

TEST_F(ParticlesFile, aFileCutShortAnywhereFails)
{
   PrtcFx::Prtc v1;
   v1.fields = PrtcFx::Sample();
   // A stored element and a nonzero image id give the file more places to be cut.
   v1.elementsStored = 1;
   v1.count = 1;
   v1.elements.assign(44, 9);
   v1.image = Id(3);
   const Bytes whole = PrtcFx::Write(v1);
   for(size_t n = 0; n < whole.size(); n++)
   {
      SCOPED_TRACE("cut to " + std::to_string(n));
      Particles p;
      EXPECT_FALSE(Load(p, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n))));
      ExpectDefaults(p);
   }
}
