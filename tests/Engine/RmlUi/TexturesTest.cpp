// Document textures from the "Image" cache, from image files under the size limit, and from the
// document engine's own pixels, on lavapipe.
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/ImageCache.h"
#include "Misc/UID.h"

#include "BackendFixture.h"
#include "Engine/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

using namespace TG;

namespace {

// Loads and generates textures through the fixture's render interface, then reads the stored
// images back to compare size, format and pixels. Each test first puts its pictures into a
// temporary folder that is also the working directory, so icons resolve by short name and files by
// full path. Handles from successful loads gather in one list that teardown releases. The size
// limit travels through an environment variable that takes effect when the backend is initialized
// again, so a test sets it before the loads it should govern. Expected failures are checked by a
// zero handle together with the last log line.
constexpr const char *IconUid = "01234567-89ab-cdef-0123-456789abcdef";

class RmlUiTextures : public Fixture::Backend {
protected:
   void SetUp() override
   {
      Backend::SetUp();
      // A fatal assertion in the base only returns from the base's own SetUp, so its failure has
      // to be looked up here before going on.
      if(HasFatalFailure()) return;
      savedPath = std::filesystem::current_path();
      std::filesystem::current_path(folder.path);   // the cache finds icons by their short name here
   }
   void TearDown() override
   {
      // Handles go first: a "tex:" texture refers to an image inside the cache that the next line
      // empties, and render() belongs to the base that is torn down last.
      for(const Rml::TextureHandle t : textures) render().ReleaseTexture(t);
      ImageCache.del();
      // The working directory and the environment belong to the whole process, so both are put
      // back for the tests that follow.
      std::filesystem::current_path(savedPath);
      unsetenv("TG_RMLUI_TEXTURE_MAX");
      Backend::TearDown();
   }

   // Returns void because the ASSERT macros need it. A failed assertion leaves only this function,
   // and the caller carries on with the image as it is.
   static void fill(TG::Image &image, Int w, Int h, const Color &c)
   {
      ASSERT_TRUE(image.createMemory(w, h, IMAGE_R8G8B8A8));
      ASSERT_TRUE(image.lock(LOCK_WRITE));
      for(Int y = 0; y < h; y++) for(Int x = 0; x < w; x++) image.setColor(x, y, c);
      image.unlock();
   }
   std::string png(const std::string &name, Int w, Int h, const Color &c)
   {
      TG::Image image;
      fill(image, w, h, c);
      const std::string path = folder / name;
      // The name may hold a subfolder, as "ahead/edge.png" does, which has to exist before the
      // export.
      std::filesystem::create_directories(std::filesystem::path(path).parent_path());
      EXPECT_TRUE(image.exportFile(FromUTF8(path.c_str())));
      return path;
   }
   void limit(const char *value)
   {
      // The 1 lets a later call replace the earlier value, which the loops over several limits
      // depend on.
      setenv("TG_RMLUI_TEXTURE_MAX", value, 1);
      RmlUiBackend::Init();
   }
   Rml::TextureHandle load(const std::string &source, Rml::Vector2i &size)
   {
      const Rml::TextureHandle t = render().LoadTexture(size, source);
      // A zero handle means the load failed, so it is not kept for release.
      if(t) textures.push_back(t);
      return t;
   }
   // A handle is the address of the backend's texture object, so it must be checked for zero
   // before it comes here.
   static const TG::Image &imageOf(Rml::TextureHandle t) { return *reinterpret_cast<RmlUiBackend::RmlUiTexture *>(t)->image(); }
   static Color firstPixel(const TG::Image &gpuImage)
   {
      TG::Image back;
      // A failed copy or lock yields transparent black, which no caller expects, so it shows up as
      // a wrong colour.
      if(!gpuImage.copy(back, -1, -1, -1, -1, IMAGE_MEMORY) || !back.lock(LOCK_READ)) return {0, 0, 0, 0};
      const Color c = back.color(0, 0);
      back.unlock();
      return c;
   }

   // A fuzzer's find: an engine image file of an empty picture, which imports as an empty image.
   std::string emptyPicture()
   {
      static const unsigned char bytes[] = {0x47, 0x46, 0x58, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x47, 0x46, 0x58, 0x01, 0x00,
                                            0x00, 0x33, 0x00, 0x47, 0x58, 0x46, 0x00, 0x00, 0x00, 0x00, 0x47, 0x47, 0x47, 0x47, 0x47, 0x47};
      const std::string path = folder / "empty.tga";
      // The temporary stream closes at the end of this statement, so the file is complete when the
      // path is returned. A second call writes the same bytes to the same path.
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes), sizeof bytes);
      return path;
   }

   Fixture::TempFolder             folder;
   std::filesystem::path           savedPath;
   std::vector<Rml::TextureHandle> textures;
};

TEST_F(RmlUiTextures, badSourcesLogTheirLineWithTheSource)
{
   // Well formed but belonging to no picture, so it reaches the "not found" message, while "xyz"
   // and "0123" already fail as UIDs.
   const std::string zero = "00000000-0000-0000-0000-000000000000";
   const struct { std::string source, line; } cases[] = {
      {"icon:xyz", "[RmlUi] LoadTexture: bad icon UID: icon:xyz"},
      {"ICON:" + zero, "[RmlUi] LoadTexture: icon not found: ICON:" + zero},
      {"Icon:" + std::string(IconUid), "[RmlUi] LoadTexture: icon not found: Icon:" + std::string(IconUid)},
      {"Tex:0123", "[RmlUi] LoadTexture: bad tex UID: Tex:0123"},
      {"tEX:" + zero, "[RmlUi] LoadTexture: tex not found: tEX:" + zero},
      {"missing.png", "[RmlUi] LoadTexture failed: missing.png"},
      {emptyPicture(), "[RmlUi] LoadTexture failed: " + emptyPicture()},
   };
   for(const auto &c : cases)
   {
      Rml::Vector2i size{-1, -1};
      EXPECT_EQ(load(c.source, size), 0u) << c.source;
      EXPECT_EQ(log.all().back(), c.line);
   }
   const std::vector<std::string> lines = log.all();
   // Together with the check on the last line this proves one such line per failed load. Lines
   // with another prefix are not counted.
   EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string &l) { return l.starts_with("[RmlUi]"); }), Int(std::size(cases)));
}

TEST_F(RmlUiTextures, iconsArePremultipliedCopiesAndSharedTexturesAreNot)
{
   UID id;
   ASSERT_TRUE(id.fromText(IconUid));
   Char shortName[25];
   id.asShortText(shortName);
   TG::Image icon;
   fill(icon, 2, 1, {200, 100, 50, 128});
   File f;
   ASSERT_TRUE(f.write(Str(shortName)));
   ASSERT_TRUE(icon.save(f));
   f.del();

   Rml::Vector2i size;
   const Rml::TextureHandle copied = load(std::string("icon:") + IconUid, size);
   ASSERT_NE(copied, 0u);
   EXPECT_EQ(size, Rml::Vector2i(2, 1));
   EXPECT_EQ(imageOf(copied).mode, IMAGE_2D);
   const Color c = firstPixel(imageOf(copied));
   // Premultiplied channels: 200 * 128 / 255 is 100.4 and gives 100, 100 gives 50 and 50 gives 25.
   // The fractions are small enough that rounding and truncating agree.
   EXPECT_EQ(c.r, 200 * 128 / 255);
   EXPECT_EQ(c.g, 100 * 128 / 255);
   EXPECT_EQ(c.b, 50 * 128 / 255);
   EXPECT_EQ(c.a, 128);

   const Rml::TextureHandle shared = load(std::string("TEX:") + IconUid, size);
   ASSERT_NE(shared, 0u);
   EXPECT_EQ(size, Rml::Vector2i(2, 1));
   // The same address proves that the handle uses the cache's image itself, which is why its red
   // below is still 200 and not 100.
   EXPECT_EQ(&imageOf(shared), &static_cast<ImageCacheElm *>(ImageCache.get(shortName))->image);
   EXPECT_EQ(firstPixel(imageOf(shared)).r, 200);
}

TEST_F(RmlUiTextures, filesAreBoundedByTheLimitAndReportedAtTheirOwnSize)
{
   const std::string wide = png("wide.png", 4096, 1024, {9, 9, 9, 255}), thin = png("thin.png", 1000, 3, {9, 9, 9, 255});
   const std::string small = png("small.png", 64, 32, {9, 9, 9, 255});
   // The longer side is brought down to the limit and the other follows: 4096x1024 at 1024 is
   // divided by 4, giving 1024x256. For 1000x3 at 100 the height would be 0.3, so it is held at 1.
   const struct { const char *limit; std::string path; Int w, h, storedW, storedH; std::string line; } cases[] = {
      {"1024", wide, 4096, 1024, 1024, 256, "[RmlUi] texture stored at 1024x256 instead of 4096x1024 (size limit 1024): " + wide},
      {"100", thin, 1000, 3, 100, 1, "[RmlUi] texture stored at 100x1 instead of 1000x3 (size limit 100): " + thin},
      {"1024", small, 64, 32, 64, 32, ""},
   };
   for(const auto &c : cases)
   {
      limit(c.limit);
      // Counted before the load, so that a picture within the limit can be shown to log nothing.
      const size_t lines = log.all().size();
      Rml::Vector2i size;
      const Rml::TextureHandle t = load(c.path, size);
      ASSERT_NE(t, 0u) << c.path;
      // The document is told the file's own size even when fewer pixels are stored, so its layout
      // does not depend on the limit.
      EXPECT_EQ(size, Rml::Vector2i(c.w, c.h));
      EXPECT_EQ(imageOf(t).w, c.storedW);
      EXPECT_EQ(imageOf(t).h, c.storedH);
      EXPECT_EQ(imageOf(t).type, IMAGE_R8G8B8A8_SRGB);
      EXPECT_EQ(imageOf(t).mode, IMAGE_2D);
      if(c.line.empty()) EXPECT_EQ(log.all().size(), lines);
      else EXPECT_EQ(log.all().back(), c.line);
   }
   limit("0");
   TG::Image direct;
   ASSERT_TRUE(direct.import(FromUTF8(small.c_str()), IMAGE_MEMORY));
   Rml::Vector2i size;
   const Rml::TextureHandle unbounded = load(small, size);
   ASSERT_NE(unbounded, 0u);
   EXPECT_EQ(imageOf(unbounded).type, direct.type) << "without a limit the file keeps its own format";
}

TEST_F(RmlUiTextures, filesWithAlphaArePremultipliedAndNonAsciiFoldersLoad)
{
   // The two escaped bytes are "ü" in UTF-8. A hex escape takes in every hex digit after it, so
   // the letter following the second one must not be one of a to f.
   const std::string path = png("J\xC3\xBCrgen/edge.png", 1, 1, {200, 100, 50, 128});
   // Without a limit, far below it and exactly at it: the colours must come out the same in each
   // case.
   for(const char *lim : {"0", "1024", "1"})
   {
      limit(lim);
      Rml::Vector2i size;
      const Rml::TextureHandle t = load(path, size);
      ASSERT_NE(t, 0u) << lim;
      const Color c = firstPixel(imageOf(t));
      EXPECT_EQ(c.r, 200 * 128 / 255) << lim;
      EXPECT_EQ(c.b, 50 * 128 / 255) << lim;
      EXPECT_EQ(c.a, 128) << lim;
   }
}

TEST_F(RmlUiTextures, generatedTexturesCopyTheRowsAndEmptyOnesAreNull)
{
   const Rml::byte none[4] = {};
   // No width here and no height in the next call: both give a null handle without a log line.
   EXPECT_EQ(render().GenerateTexture({none, 0}, {0, 4}), 0u);
   EXPECT_EQ(render().GenerateTexture({none, 4}, {1, 0}), 0u);
   EXPECT_TRUE(log.all().empty());
   const Rml::byte pixels[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
   const Rml::TextureHandle t = render().GenerateTexture({pixels, sizeof(pixels)}, {2, 2});
   ASSERT_NE(t, 0u);
   // Generated directly and not through load(), so it has to be listed for release by hand.
   textures.push_back(t);
   EXPECT_EQ(imageOf(t).type, IMAGE_R8G8B8A8);
   TG::Image back;
   ASSERT_TRUE(imageOf(t).copy(back, -1, -1, -1, -1, IMAGE_MEMORY));
   ASSERT_TRUE(back.lock(LOCK_READ));
   // Pixel (1, 1) starts at byte (1 * 2 + 1) * 4 = 12, which holds 13, so swapped or shifted rows
   // would show.
   const Color last = back.color(1, 1);
   back.unlock();
   EXPECT_EQ(last.r, 13);
   EXPECT_EQ(last.a, 16);
}

} // namespace

// A picture read ahead on another thread is the one its first load takes: the load no longer needs
// the file and gives the same texture; it is taken once, and what no render took is dropped.
TEST_F(RmlUiTextures, aPictureReadAheadIsTakenByItsFirstLoadOnly)
{
   const std::string path = png("ahead/edge.png", 3, 2, {200, 100, 50, 128});
   Rml::Context *const context = RmlUiBackend::CreateContext(Str("ahead"), {64, 64});
   ASSERT_NE(context, nullptr);
   Rml::ElementDocument *const d = context->LoadDocumentFromMemory(
      "<rml><head><style>div { display: block; width: 8px; height: 8px; decorator: image(" + path + "); }</style></head><body><div/></body></rml>");
   ASSERT_NE(d, nullptr);
   d->Show();
   context->Update();
   for(const char *lim : {"0", "1024"})
   {
      // Set before reading ahead, so the picture is prepared and taken under the same limit.
      limit(lim);
      // Joined at once, because the file must stay in place until the reading is done.
      std::thread([context] { RmlUiBackend::ReadPicturesAhead(*context); }).join();
      // With the file moved away, the next load can only succeed from the picture read ahead.
      std::filesystem::rename(path, path + ".away");
      Rml::Vector2i size;
      const Rml::TextureHandle t = load(path, size);
      ASSERT_NE(t, 0u) << lim;
      EXPECT_EQ(size, Rml::Vector2i(3, 2)) << lim;
      const Color c = firstPixel(imageOf(t));
      EXPECT_EQ(c.r, 200 * 128 / 255) << lim;
      EXPECT_EQ(c.a, 128) << lim;
      EXPECT_EQ(load(path, size), 0u) << lim << ": taken once, the file is gone";
      std::filesystem::rename(path + ".away", path);
   }
   RmlUiBackend::ReadPicturesAhead(*context);
   RmlUiBackend::DropPicturesAhead();
   std::filesystem::rename(path, path + ".away");
   Rml::Vector2i size;
   EXPECT_EQ(load(path, size), 0u) << "dropped: read from the file, which is gone";
   std::filesystem::rename(path + ".away", path);
}
