// ImagePtr over the real "Image" cache: image files in a data folder of the test's own, reference
// counts read from the cache's headers.
#include "Graphics/Image/ImageCache.h"

#include "Engine/TempFolder.h"
#include "File/DataPath.h"
#include "File/File.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

namespace TG {
namespace {

struct ImagePtrCache : testing::Test {
   Fixture::TempFolder data;

   void SetUp() override { SetDataPath(Str(data.path.string().c_str())); }
   void TearDown() override
   {
      ImageCache.del();
      ImageCache.lockMain();
      ImageCache.mode = CACHE_FAIL_NULL; // require switches it for good
      ImageCache.unlockMain();
      SetDataPath(Str());
   }

   // A w x 1 memory image under the data folder.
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

   // The references the cache counts on the element of that name; -1 when it holds none.
   static Int refs(CChar *name)
   {
      Int n = -1;
      ImageCache.lockMain();
      for(Int i = 0; i < ImageCache.elms(); i++)
         if(Equal(ImageCache.header(ImageCache[i]).name, Str(name))) n = ImageCache.header(ImageCache[i]).refs;
      ImageCache.unlockMain();
      return n;
   }
   static Int elements()
   {
      ImageCache.lockMain();
      const Int n = ImageCache.elms();
      ImageCache.unlockMain();
      return n;
   }
};

TEST_F(ImagePtrCache, copiesAndMovesCountOneReferenceEach)
{
   writeImage("Img/a.img", 4);
   {
      ImagePtr a;
      a.requireName(u"Img/a.img");
      ASSERT_TRUE(a.is());
      EXPECT_EQ(a->w, 4);
      EXPECT_EQ(refs(u"Img/a.img"), 1);

      ImagePtr b(a);
      EXPECT_EQ(refs(u"Img/a.img"), 2);
      ImagePtr c(std::move(b));
      EXPECT_FALSE(b.is());
      EXPECT_EQ(c, a);
      EXPECT_EQ(refs(u"Img/a.img"), 2);

      ImagePtr d;
      d = c;
      EXPECT_EQ(refs(u"Img/a.img"), 3);
      d = std::move(c);                    // the same element: the moved reference replaces d's own
      EXPECT_EQ(refs(u"Img/a.img"), 2);
      c.clear();                           // empty: gives back nothing
      EXPECT_EQ(refs(u"Img/a.img"), 2);
      d.clear();
      EXPECT_EQ(refs(u"Img/a.img"), 1);
   }
   EXPECT_EQ(refs(u"Img/a.img"), -1);      // the last holder gone, so is the element
}

// A holder that is pointed at the element it already holds keeps it loaded: the file is gone by
// then, so a release before the new reference would leave an empty dummy in its place.
TEST_F(ImagePtrCache, pointingAtTheHeldElementNeverReleasesIt)
{
   writeImage("Img/a.img", 4);
   UID id;
   id.setWord(0, 0x12345678);
   Char text[25];
   id.asShortText(text);
   writeImage("Img/" + std::string(text, text + 24), 6); // an id names its file by its short text alone

   ImagePtr byName, byId, other;
   byName.requireName(u"Img/a.img");
   byId.require(id, u"Img");
   ASSERT_TRUE(byName.is());
   ASSERT_TRUE(byId.is());
   EXPECT_EQ(byId->w, 6);
   std::filesystem::remove_all(data.path / "Img");

   byName.requireName(u"Img/a.img");
   byId.require(id, u"Img");
   other = byName;
   byName = other;
   EXPECT_EQ(byName->w, 4);
   EXPECT_EQ(byId->w, 6);
   EXPECT_EQ(refs(u"Img/a.img"), 2);
}

TEST_F(ImagePtrCache, anEmptyNameOrTheZeroIdGivesNoneAndDropsTheHeldOne)
{
   writeImage("Img/a.img", 4);
   const Int before = elements();
   ImagePtr p;
   p.requireName(u"");
   EXPECT_FALSE(p.is());
   p.require(UID());
   EXPECT_FALSE(p.is());
   p.requireName(nullptr);
   EXPECT_FALSE(p.is());
   EXPECT_EQ(elements(), before);          // nothing was looked for

   p.requireName(u"Img/a.img");
   ASSERT_EQ(refs(u"Img/a.img"), 1);
   p.require(UID());
   EXPECT_FALSE(p.is());
   EXPECT_EQ(refs(u"Img/a.img"), -1);
}

TEST_F(ImagePtrCache, aRelativeNameIsLookedForUnderThePathFirst)
{
   writeImage("Env/cloud.img", 3);
   writeImage("cloud.img", 5);
   ImagePtr under, plain;
   under.requireName(u"cloud.img", u"Env");
   plain.requireName(u"cloud.img");
   ASSERT_TRUE(under.is() && plain.is());
   EXPECT_EQ(under->w, 3);
   EXPECT_EQ(plain->w, 5);
   EXPECT_EQ(refs(u"Env/cloud.img"), 1);
}

} // namespace
} // namespace TG
