// Image atlases: the "IMGA" reader over the GUI data writer's files in each version, and the counts
// a corrupt file gives checked before anything is sized.
#include "Gui/ImageAtlas.h"

#include "File/Cache.h"
#include "File/File.h"
#include "Memory/Mem.h"

#include "GuiData.h"
#include "ImgFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace TG {
namespace {

namespace Gd = GuiData;
namespace Fx = ImgFixtures;
using Bytes = Gd::Bytes;

std::array<std::uint8_t, 4> Pixel(int x, int y) { return {std::uint8_t(x), std::uint8_t(y), 0, 255}; }

// The reader sees exactly the bytes of the vector, so a shortened vector acts as a file that ends
// early. The vector has to stay alive during the load, since the File is opened over its memory.
Bool Load(ImageAtlas &a, const Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return a.load(f);
}

std::string Narrow(const Str &s)
{
   // Each character is cut down to one char, which keeps ASCII only. The accented name is
   // therefore compared by character in the test below instead of through this.
   std::string out;
   for(Int i = 0; i < s.length(); i++) out += char(s[i]);
   return out;
}

std::vector<Gd::AtlasPart> TwoParts()
{
   // The flags are non-zero so that version 0, which reads them back as 0, can be told from the
   // others. 0xA1B2C3D4 and 0xFFFFFFFF have the top bit set, so a signed or narrowed read would
   // show.
   std::vector<Gd::AtlasPart> parts(2);
   parts[0].index = 3; parts[0].flag = 9; parts[0].name = u"left";
   parts[0].area = {1, 2, 3, 0xA1B2C3D4u};
   parts[0].extra = {{{5, 6}, {7, 8}, {9, 10}, {11, 0xFFFFFFFFu}}};
   parts[1].index = 4; parts[1].flag = 1; parts[1].name = u"r\u00e9ght"; // a byte above 127: the fixed-count coding widens it
   return parts;
}

TEST(ImageAtlasFile, eachVersionReadsItsPartsNamesAndImages)
{
   // an "IMG" image from the engine's writer and an old "GFX" one
   const std::vector<Bytes> images = {Gd::Image(3, 1, Pixel), Fx::GFX(3, {2, 2, 1, 5, IMAGE_MEMORY, 1}, Bytes(4, 3))};
   for(const UInt version : {0u, 1u, 2u})
   {
      SCOPED_TRACE(version);
      ImageAtlas a;
      ASSERT_TRUE(Load(a, Gd::ImageAtlas(version, TwoParts(), images)));
      ASSERT_EQ(a.parts.elms(), 2);
      ASSERT_EQ(a.images.elms(), 2);
      const ImageAtlasPart &p = a.parts[0];
      EXPECT_EQ(p.index, 3);
      // Version 0 gives a flag of 0 although the part was written with 9; versions 1 and 2 give
      // back the 9.
      EXPECT_EQ(p.flag, version == 0 ? 0 : 9);
      EXPECT_EQ(p.area[3], 0xA1B2C3D4u);
      EXPECT_EQ(p.extra0[0], 5u); EXPECT_EQ(p.extra1[1], 8u); EXPECT_EQ(p.extra2[0], 9u); EXPECT_EQ(p.extra3[1], 0xFFFFFFFFu);
      EXPECT_EQ(Narrow(p.name), "left");
      EXPECT_EQ(a.parts[1].flag, version == 0 ? 0 : 1);
      EXPECT_EQ(a.parts[1].name.length(), 5);
      EXPECT_EQ(a.parts[1].name[1], u'\u00e9');
      EXPECT_EQ(a.images[0].w, 3);
      EXPECT_EQ(a.images[1].w, 2);
      EXPECT_EQ(a.images[1].h, 2);
   }
}

TEST(ImageAtlasFile, theNameCodingsAreTheVersionsOwn)
{
   // the writer's codings against the engine's readers: each reads back whole, and no two agree
   EXPECT_NE(Gd::AtlasName(0, u"ab"), Gd::AtlasName(1, u"ab"));
   EXPECT_NE(Gd::AtlasName(1, u"ab"), Gd::AtlasName(2, u"ab"));
   for(const UInt version : {0u, 1u, 2u})
   {
      SCOPED_TRACE(version);
      Bytes b = Gd::AtlasName(version, u"ab");
      File f(b.data(), Long(b.size()));
      Str s;
      // The coding is chosen by the version alone; the bytes are not inspected to find out which
      // one they use.
      if(version == 2) f.getStr(s); else if(version == 1) f.getStrLegacy(s); else f.getStrFixedCount(s);
      EXPECT_TRUE(f.ok());
      EXPECT_EQ(Narrow(s), "ab");
      // A reader that stopped short or ran over would still pass the text check, yet shift every
      // field that follows a name in a real atlas.
      EXPECT_EQ(f.left(), 0);
   }
}

TEST(ImageAtlasFile, anEmptyVersionTwoFileLoads)
{
   ImageAtlas a;
   // No parts and no images is a valid atlas: the load returns true, which sets it apart from the
   // failures below that leave the same empty lists.
   EXPECT_TRUE(Load(a, Gd::ImageAtlas(2, {}, {})));
   EXPECT_EQ(a.parts.elms(), 0);
   EXPECT_EQ(a.images.elms(), 0);
}

TEST(ImageAtlasFile, badFilesLeaveNoPartsAndNoImages)
{
   const Bytes good = Gd::Image(2, 2, Pixel);
   Bytes unknown = good;
   unknown[0] = 'Q';
   Bytes magic = Gd::ImageAtlas(2, TwoParts(), {good});
   magic[0] = 'J';
   const struct { const char *what; Bytes bytes; } cases[] = {
      {"second image of an unknown magic", Gd::ImageAtlas(2, TwoParts(), {good, unknown})},
      {"version 0, second image unknown", Gd::ImageAtlas(0, TwoParts(), {good, unknown})},
      {"wrong magic", magic},
      {"version 3", Gd::ImageAtlas(3, TwoParts(), {good})},
      {"more images counted than stored", Gd::ImageAtlas(1, TwoParts(), {good}, 2)},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.what);
      ImageAtlas a;
      // The atlas is filled from a good file first, so the failing load has to drop the earlier
      // contents too and not merely add nothing.
      ASSERT_TRUE(Load(a, Gd::ImageAtlas(2, TwoParts(), {good})));
      EXPECT_FALSE(Load(a, c.bytes));
      EXPECT_EQ(a.parts.elms(), 0);
      // A null data pointer means the storage is gone as well, not just the element count set to
      // zero.
      EXPECT_EQ(a.parts.data(), nullptr);
      EXPECT_EQ(a.images.elms(), 0);
      EXPECT_EQ(a.images.data(), nullptr);
   }
   const Bytes whole = Gd::ImageAtlas(2, TwoParts(), {good});
   // Every proper prefix has to fail, from 0 bytes up to one less than the whole. The full length
   // is left out because it loads.
   for(size_t n = 0; n < whole.size(); n++)
   {
      ImageAtlas a;
      EXPECT_FALSE(Load(a, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(n)))) << n;
      EXPECT_EQ(a.parts.elms() + a.images.elms(), 0) << n;
   }
}

TEST(ImageAtlasFile, countsThatCannotFitFailBeforeAnythingIsSized)
{
   // "IMGA", version 2, a part count of 2^32 - 1, then zeros up to 30 bytes
   Bytes parts = {'I', 'M', 'G', 'A', 2, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
   // Ten bytes are given and twenty zeros follow, so there is data to read after the count. The
   // count is five bytes of seven bits each: 4 x 7 ones and 4 more from 0x0F make 32.
   parts.resize(30);
   // version 0 with no parts and an image count of 2^32 - 1; version 2 the same as a varUInt
   Bytes images0 = {'I', 'M', 'G', 'A', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
   images0.resize(30);
   Bytes images2 = {'I', 'M', 'G', 'A', 2, 0, 0xFF, 0xFF, 0xFF, 0x7F};
   images2.resize(30);
   for(const Bytes *b : {&parts, &images0, &images2})
   {
      // Taken before the atlas exists and compared while it is still alive, so memory that a
      // failed load left in it would show up as a difference.
      const Long before = LiveAllocationsNow();
      ImageAtlas a;
      EXPECT_FALSE(Load(a, *b));
      EXPECT_EQ(a.parts.elms(), 0);
      EXPECT_EQ(a.images.elms(), 0);
      EXPECT_EQ(LiveAllocationsNow(), before);
   }
}

TEST(ImageAtlasFile, theCacheLoadsByNameAndFailsToNull)
{
   const std::string path = ::testing::TempDir() + "atlas_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".imga";
   {
      // The inner scope destroys the writing File before the cache opens the same path.
      const Bytes b = Gd::ImageAtlas(2, TwoParts(), {Gd::Image(2, 2, Pixel)});
      File f;
      ASSERT_TRUE(f.write(Str(path.c_str())));
      f.put(b.data(), Int(b.size()));
      ASSERT_TRUE(f.flush());
   }
   const std::u16string name(path.begin(), path.end());
   // The cache hands back an untyped element, so the cast is right only because this cache holds
   // atlases.
   const auto *const a = static_cast<const ImageAtlas *>(ImageAtlasCache.get(name.c_str()));
   ASSERT_NE(a, nullptr);
   EXPECT_EQ(a->parts.elms(), 2);
   EXPECT_EQ(ImageAtlasCache.get(u"/nonexistent/atlas.imga"), nullptr);
   // The cache is emptied before the file is removed; the pointer a must not be used from here on.
   ImageAtlasCache.del();
   std::remove(path.c_str());
}

} // namespace
} // namespace TG
