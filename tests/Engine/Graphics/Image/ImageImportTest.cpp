// Image::import and Image::exportFile: the reader chosen by content, the writer by extension, the
// final conversion, and what a failed export leaves on the disk.
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageImport.h"
#include "Misc/Color.h"
#include "Misc/Str.h"

#include "ImageGpu.h"
#include "ImportFiles.h"
#include "ImportFixtures.h"

#include <cstring>
#include <string>
#include <vector>

using namespace TG;
using namespace TG::Test;
namespace Fx = TG::ImportFixtures;

namespace {

// Writes small files into a scratch folder, sends them through Image::import and
// Image::exportFile, and compares types, sizes and pixel bytes with known values. The helpers at
// the top supply a PNG with its expected RGBA pixels, a file without a signature and an AVIF
// header. AVIF goes through two global hooks, which are shared by all tests, so a test that
// installs one holds a HookScope to clear it. The last test repeats the round trip with a texture
// on a Vulkan device.
Bytes SmallPng()
{
   Fx::Png png;
   png.width = 2; png.height = 2; png.colorType = 2;
   png.pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 8, 7};
   return Fx::WritePng(png);
}
// The PNG has no alpha channel, so import has to supply 255 for each pixel.
const Bytes SmallPngRGBA = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 9, 8, 7, 255};

Bytes TgaFile()                             // an uncompressed true-colour TGA: it has no signature
{
   // The third byte, 2, is the type for uncompressed true colour; then come width 2, height 1 and
   // 24 bits per pixel, which makes six bytes of pixel data.
   Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0};
   for(Int i = 0; i < 6; i++) tga.push_back(Byte(i * 40));
   return tga;
}

// Holds the file type box with its avif brand and no picture, enough to be recognised but not
// decoded; a successful import therefore needs a hook that makes up the image.
Bytes AvifFile() { return {0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f', 0, 0, 0, 0, 'a', 'v', 'i', 'f', 'm', 'i', 'f', '1'}; }

void Fill(Image &image, const Int w, const Int h, const IMAGE_TYPE type)
{
   // A fatal failure here leaves only this helper; the calling test goes on.
   ASSERT_TRUE(image.create(w, h, 1, type, IMAGE_MEMORY, 1));
   for(Int y = 0; y < h; y++) for(Int x = 0; x < w; x++) image.setColor(x, y, Color{Byte(x * 7), Byte(y * 5), Byte(x + y), 255});
}

struct HookScope {
   HookScope() = default;
  // Runs on early returns from a failed ASSERT as well. A hook left behind would change later
  // tests that expect AVIF to fail.
  ~HookScope() { ImportAVIFHook = nullptr; ExportAVIFHook = nullptr; }
};

} // namespace

TEST(ImageImport, contentChoosesTheReaderAndTheResultIsOneSRGBLevel)
{
   ImportFolder folder;
   // PNG bytes under a .bmp name: import succeeds only if the content, not the extension, picks
   // the reader.
   folder.write("picture.bmp", SmallPng());
   folder.write("picture.png", SmallPng());
   folder.write("targa.png", TgaFile());
   folder.write("photo.avif", AvifFile());
   struct Case { const char *file; Bool ok; };
   // targa.png fails because nothing in its bytes identifies it, and photo.avif because no hook is
   // installed here.
   const Case cases[] = {{"picture.bmp", true}, {"picture.png", true}, {"targa.png", false}, {"photo.avif", false}, {"missing.png", false}};
   for(const Case &c : cases) {
      SCOPED_TRACE(c.file);
      Image image;
      // The image starts out filled, so the emptiness check after a failure proves that import
      // cleared it.
      ASSERT_TRUE(image.createMemory(3, 3, IMAGE_R8));
      EXPECT_EQ(image.import(folder.str(c.file), IMAGE_MEMORY), c.ok);
      if(!c.ok) { EXPECT_TRUE(Empty(image)); continue; }
      EXPECT_EQ(image.type, IMAGE_R8G8B8A8_SRGB);
      EXPECT_EQ(image.mode, IMAGE_MEMORY);
      EXPECT_EQ(image.mips, 1);
      EXPECT_EQ(Pixels(image), SmallPngRGBA);
   }
   Image image;
   // Filled first for the same reason: success with no name still has to drop the old picture.
   ASSERT_TRUE(image.createMemory(3, 3, IMAGE_R8));
   EXPECT_TRUE(image.import(Str(), IMAGE_MEMORY)) << "no name means no image";
   EXPECT_TRUE(Empty(image));
}

// import decodes JPEG and WebP colour straight to RGBA: the pixels are those of the plain reader widened.
TEST(ImageImport, jpegAndWebpComeOutAsThePlainReaderWidened)
{
   const Int w = 37, h = 21;                       // odd sides: the chroma upsampling's edge columns and rows
   Bytes rgb, rgba;
   for(Int y = 0; y < h; y++)
      for(Int x = 0; x < w; x++) {
         // Red and green rise without wrapping (36 x 7 = 252, 20 x 12 = 240), while blue wraps and
         // gives the codecs sharp edges.
         const Byte p[4] = {Byte(x * 7), Byte(y * 12), Byte((x * y) & 255), Byte(x * 6)};
         rgb.insert(rgb.end(), p, p + 3);
         rgba.insert(rgba.end(), p, p + 4);
      }
   Bytes grey;
   for(size_t i = 0; i < rgb.size(); i += 3) grey.push_back(rgb[i]);
   ImportFolder folder;
   folder.write("colour.jpg", Fx::WriteJpeg(w, h, 3, rgb, 80));
   folder.write("grey.jpg", Fx::WriteJpeg(w, h, 1, grey, 80));
   // The orientation tag asks for a quarter turn, which can swap the sides; sizes are therefore
   // compared with the plain reader's result and not with w and h.
   folder.write("turned.jpg", Fx::AfterSoi(Fx::WriteJpeg(w, h, 3, rgb, 80), Fx::ExifSegment(6, false)));
   folder.write("lossy.webp", Fx::WriteWebp(w, h, rgba, false, false));
   folder.write("lossless.webp", Fx::WriteWebp(w, h, rgba, false, true));
   folder.write("alpha.webp", Fx::WriteWebp(w, h, rgba, true, false));
   for(const char *file : {"colour.jpg", "grey.jpg", "turned.jpg", "lossy.webp", "lossless.webp", "alpha.webp"}) {
      SCOPED_TRACE(file);
      const Bytes bytes = folder.read(file);
      File f(bytes.data(), Long(bytes.size()));
      Image plain, widened;
      // The format's own reader is called directly on the same bytes, and the copy below converts
      // its result. That makes the reference for the direct RGBA route.
      ASSERT_TRUE(std::strstr(file, ".jpg") ? plain.importJPG(f) : plain.importWEBP(f));
      ASSERT_TRUE(plain.copy(widened, -1, -1, -1, IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY, 1, 10, 0, 10));
      Image imported;
      ASSERT_TRUE(imported.import(folder.str(file), IMAGE_MEMORY));
      EXPECT_EQ(imported.type, IMAGE_R8G8B8A8_SRGB);
      ASSERT_EQ(imported.w, widened.w);
      ASSERT_EQ(imported.h, widened.h);
      // Byte equality, although some of these files are lossy: both routes decode the same data,
      // so any difference comes from the route.
      EXPECT_EQ(Pixels(imported), Pixels(widened));
   }
}

TEST(ImageImport, engineFilesAndHooksTakeTheirTurn)
{
   ImportFolder folder;
   Image original;
   Fill(original, 4, 2, IMAGE_L8);
   ASSERT_TRUE(original.exportFile(folder.str("grey.img")));
   Image image;
   ASSERT_TRUE(image.import(folder.str("grey.img"), IMAGE_MEMORY));
   // A grey engine file is converted as well, so import's result type does not depend on what was
   // stored.
   EXPECT_EQ(image.type, IMAGE_R8G8B8A8_SRGB);
   EXPECT_EQ(image.w, 4);

   // Declared before the hook is set, so every way out of the test clears it.
   HookScope hooks;
   folder.write("photo.avif", AvifFile());
   // The AVIF bytes begin with 0 and have 'f' at index 4, so a position left behind the box size
   // by content detection would make the hook fail. The 7 x 5 size shows that the picture came
   // from the hook.
   ImportAVIFHook = [](Image &decoded, File &f) { return f.getByte() == 0 && decoded.createMemory(7, 5, IMAGE_R8G8B8A8); };
   ASSERT_TRUE(image.import(folder.str("photo.avif"), IMAGE_MEMORY)) << "a hook reads from the file's start";
   EXPECT_EQ(image.w, 7);
   // The hook made a non-sRGB image, so the final conversion also applies to hook results.
   EXPECT_EQ(image.type, IMAGE_R8G8B8A8_SRGB);
}

TEST(ImageImport, extensionChoosesTheWriter)
{
   ImportFolder folder;
   Image image;
   Fill(image, 6, 4, IMAGE_R8G8B8A8_SRGB);
   struct Case { const char *file; Bool ok; const char *magic; };
   // Upper case is accepted, but .jpeg is not an alias of .jpg, and .avif has no writer without a
   // hook. In the last row the only dot belongs to the folder, so it must not count as an
   // extension.
   const Case cases[] = {
      {"shot.PNG", true, "\x89PNG"},
      {"shot.img", true, "IMG"},
      {"shot.JPG", true, "\xFF\xD8\xFF"},
      {"shot.jpeg", false, nullptr},
      {"shot.DDS", false, nullptr},
      {"shot.avif", false, nullptr},
      {"shot.tiff", false, nullptr},
      {"shot", false, nullptr},
      {"dotted.folder/shot", false, nullptr},
   };
   // The folder has to exist, or that row would fail for a missing path instead of a missing
   // extension.
   std::filesystem::create_directories(folder.path / "dotted.folder");
   for(const Case &c : cases) {
      SCOPED_TRACE(c.file);
      EXPECT_EQ(image.exportFile(folder.str(c.file)), c.ok);
      EXPECT_EQ(folder.exists(c.file), c.ok);
      if(c.ok) {
         const Bytes written = folder.read(c.file);
         ASSERT_GE(written.size(), 4u);
         // strlen gives the length because none of the signatures contains a zero byte; the
         // longest is 4, the size asserted above.
         EXPECT_EQ(std::string(written.begin(), written.begin() + long(std::strlen(c.magic))), c.magic);
      }
   }
   EXPECT_EQ(folder.entries(), 4) << "three files and the folder, no temporaries";
   EXPECT_FALSE(image.exportFile(Str())) << "an empty name";
}

TEST(ImageImport, failedExportLeavesThePreviousFileWhole)
{
   ImportFolder folder;
   const Bytes previous = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};
   folder.write("x.avif", previous);
   HookScope hooks;
   // Writes part of a file and then reports failure, so the old content survives only if the
   // output went somewhere other than the final name.
   ExportAVIFHook = [](const Image &, File &f, Flt, Flt, Flt) { f.put("half", 4); return false; };
   Image image;
   Fill(image, 4, 4, IMAGE_R8G8B8A8_SRGB);
   EXPECT_FALSE(image.exportFile(folder.str("x.avif")));
   EXPECT_EQ(folder.read("x.avif"), previous);
   EXPECT_EQ(folder.entries(), 1) << "no temporary stays";

   // Succeeds only when all three settings arrive as -1, the values exportFile passes when the
   // caller gives none.
   ExportAVIFHook = [](const Image &, File &f, const Flt a, const Flt b, const Flt c) { return a == -1 && b == -1 && c == -1 && f.put("new!", 4); };
   EXPECT_TRUE(image.exportFile(folder.str("x.avif")));
   // Four new bytes replace eight old ones, so a leftover tail of the old file would show here.
   EXPECT_EQ(folder.read("x.avif"), (Bytes{'n', 'e', 'w', '!'}));
   EXPECT_EQ(folder.entries(), 1);
}

class ImageImportGpu : public Test::ImageGpu {};

TEST_F(ImageImportGpu, importedTextureReadsBackAndExportsEqual)
{
   ImportFolder folder;
   Fx::Png sixteen;                         // 16-bit RGB: the conversion, not the reader, makes it 8-bit RGBA
   sixteen.width = 2; sixteen.height = 2; sixteen.colorType = 2; sixteen.depth = 16;
   for(size_t i = 0; i < SmallPngRGBA.size(); i++)
      if(i % 4 != 3) { sixteen.pixels.push_back(SmallPngRGBA[i]); sixteen.pixels.push_back(0x55); }
   folder.write("banner.png", Fx::WritePng(sixteen));

   TG::Image texture;
   ASSERT_TRUE(texture.import(folder.str("banner.png"), IMAGE_2D));
   EXPECT_EQ(texture.mode, IMAGE_2D);
   EXPECT_EQ(texture.type, IMAGE_R8G8B8A8_SRGB);
   EXPECT_EQ(texture.mips, 1);
   EXPECT_NE(texture.vkImage, nullptr);
   // The pixels have to be read back from the GPU image, so this covers upload and download
   // together.
   EXPECT_EQ(Pixels(texture), SmallPngRGBA);

   ASSERT_TRUE(texture.exportFile(folder.str("back.png")));
   TG::Image back;
   ASSERT_TRUE(back.import(folder.str("back.png"), IMAGE_MEMORY));
   EXPECT_EQ(back.mode, IMAGE_MEMORY);
   EXPECT_EQ(back.memory != nullptr, true);
   // PNG is lossless, so exporting the texture and importing it again must return the same bytes.
   EXPECT_EQ(Pixels(back), SmallPngRGBA);
}
