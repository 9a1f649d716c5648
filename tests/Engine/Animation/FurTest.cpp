#include "Animation/Fur.h"

#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/TempFolder.h"
#include "File/DataPath.h"
#include "File/File.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace TG;

namespace {

constexpr CChar *FurName = u"Img/Fur.img";

// The compiled shaders' fur inputs, as the "Main" set declares them, and a data folder that holds
// "Img/Fur.img" or not.
struct Fur : testing::Test {
   Fixture::TempFolder data;

   void SetUp() override
   {
      ShaderImages.del();
      ShaderParams.del();
      SetDataPath(Str(data.path.string().c_str()));
   }
   void TearDown() override
   {
      ShutFur();
      ImageCache.del();
      ShaderImages.del();
      ShaderParams.del();
      SetDataPath(Str());
   }

   static void declare(Bool col, Bool frac, Bool light)
   {
      if(col)   ShaderImages.lockedGet("FurCol");
      if(frac)  ShaderParams.lockedGet("FurFrac");
      if(light) ShaderImages.lockedGet("FurLight");
   }

   void writeFurImage()
   {
      std::filesystem::create_directories(data.path / "Img");
      Image image;
      ASSERT_TRUE(image.createMemory(4, 4, IMAGE_I8));
      File f;
      ASSERT_TRUE(f.write(Str((data / "Img/Fur.img").c_str())));
      ASSERT_TRUE(image.save(f));
      ASSERT_TRUE(f.flush());
   }

   // The cache's element for the fur image and its reference count, null when it is not loaded.
   static const ImageCacheElm *cached(Int *refs = nullptr)
   {
      ImageCache.lockMain();
      const ImageCacheElm *found = nullptr;
      for(Int i = 0; i < ImageCache.elms(); i++)
         if(Equal(ImageCache.header(ImageCache[i]).name, Str(FurName))) found = static_cast<const ImageCacheElm *>(ImageCache[i]);
      if(found && refs) *refs = ImageCache.header(found).refs;
      ImageCache.unlockMain();
      return found;
   }
};

TEST_F(Fur, theFurImageIsHeldOnceAndShownByFurCol)
{
   writeFurImage();
   declare(true, true, true);
   SetupFur();
   Int refs = 0;
   const ImageCacheElm *const elm = cached(&refs);
   ASSERT_NE(elm, nullptr);
   EXPECT_EQ(refs, 1);
   EXPECT_EQ(elm->image.w, 4);
   EXPECT_EQ(FindShaderImage("FurCol")->image[0], &elm->image);

   SetupFur();                             // a second renderer start-up takes the new reference before it drops the old one
   EXPECT_EQ(cached(&refs), elm);
   EXPECT_EQ(refs, 1);

   // Renderer shut-down lets the image go before the cache is emptied, so that the next start-up
   // never releases a reference into an emptied cache.
   ShutFur();
   EXPECT_EQ(cached(), nullptr);
   SetupFur();
   ASSERT_NE(cached(&refs), nullptr);
   EXPECT_EQ(refs, 1);
}

TEST_F(Fur, withoutTheImageFurColStaysUnsetAndStartUpGoesOn)
{
   declare(true, true, true);
   SetupFur();
   EXPECT_EQ(FindShaderImage("FurCol")->image[0], nullptr);
   EXPECT_EQ(cached(), nullptr);

   ShaderImages.del();                     // "FurCol" is asked for only when there is an image to show
   declare(false, true, true);
   SetupFur();
}

using FurDeathTest = Fur;

TEST_F(FurDeathTest, startUpEndsWhenTheShadersLackAFurInput)
{
   const struct {
      const char *name;
      Bool        image, col, frac, light;
      const char *text;
   } cases[] = {
      {"no FurCol, with the image", true, false, true, true, "Shader Image \"FurCol\" not found\\."},
      {"no FurFrac, with the image", true, true, false, true, "Shader Param \"FurFrac\" not found\\."},
      {"no FurFrac, without the image", false, true, false, true, "Shader Param \"FurFrac\" not found\\."},
      {"no FurLight", false, true, true, false, "Shader Image \"FurLight\" not found\\."},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      if(c.image) writeFurImage();
      else std::filesystem::remove_all(data.path / "Img");
      EXPECT_DEATH({
         Fixture::FatalTextToStderr();
         declare(c.col, c.frac, c.light);
         SetupFur();
      }, c.text);
   }
}

} // namespace
