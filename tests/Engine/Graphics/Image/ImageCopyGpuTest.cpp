// Image::copy and the image loader between memory and the device, on lavapipe with validation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageHeader.h"
#include "Graphics/Pixel/ImageCopy.h"
#include "Misc/Log.h"
#include "Misc/Str.h"

#include "ImageGpu.h"
#include "ImageLevels.h"
#include "ImgFixtures.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace TG;
using Bytes = std::vector<std::uint8_t>;
using Test::FillLevels;
using Test::LevelBytes;
using Test::ReadRecorder;
using Test::Saved;

namespace {

class ImageCopyGpu : public Test::ImageGpu {};



// Lines caught by Collect while it is installed as the log hook. The list outlives a test, so it
// is cleared before use.
std::vector<std::string> Logged;
// Narrows each character to a char, which is enough for the plain ASCII text that the test looks
// for.
void Collect(const Str &line) { std::string s; for(Int i = 0; i < line.length(); i++) s += char(line[i]); Logged.push_back(s); }

} // namespace

TEST_F(ImageCopyGpu, uploadShortcutFallsBackAndDownloadsReadTheLevels)
{
   // The precondition of the whole test: on a device that samples R8G8B8 directly there would be
   // no fallback to observe.
   ASSERT_FALSE(ImageSupported(IMAGE_R8G8B8, IMAGE_2D, 1)) << "lavapipe was expected not to sample R8G8B8";
   TG::Image rgb;
   ASSERT_TRUE(rgb.create(8, 8, 1, IMAGE_R8G8B8, IMAGE_MEMORY, 3));
   FillLevels(rgb, [](Int mip, Int, UInt i) { return 10 * mip + i; });
   TG::Image gpuImage;
   ASSERT_TRUE(rgb.copy(gpuImage, -1, -1, -1, -1, IMAGE_2D));
   EXPECT_EQ(gpuImage.mode, IMAGE_2D);
   // type keeps the format that was asked for, while hwType names the one the device really holds.
   // The bytes read back therefore have four per pixel against three in the source, with alpha
   // filled in as 255.
   EXPECT_EQ(gpuImage.type, IMAGE_R8G8B8);
   EXPECT_EQ(gpuImage.hwType, IMAGE_R8G8B8A8);
   EXPECT_EQ(gpuImage.mips, 3);
   for(Int mip = 0; mip < 3; mip++) {
      const std::vector<Byte> in = LevelBytes(rgb, mip), out = LevelBytes(gpuImage, mip);
      ASSERT_EQ(out.size() / 4, in.size() / 3);
      for(size_t p = 0; p < in.size() / 3; p++) {
         EXPECT_EQ(std::memcmp(&out[p * 4], &in[p * 3], 3), 0) << "level " << mip << " pixel " << p;
         EXPECT_EQ(out[p * 4 + 3], 255);
      }
   }
   // With COPY_NO_FALLBACK the same copy has to fail instead of settling for another format.
   TG::Image exact;
   EXPECT_FALSE(rgb.copy(exact, -1, -1, -1, -1, IMAGE_2D, -1, 10, COPY_NO_FALLBACK));

   TG::Image back;                                              // the device levels read back into memory
   ASSERT_TRUE(gpuImage.copy(back, -1, -1, -1, IMAGE_R8G8B8A8, IMAGE_MEMORY));
   EXPECT_EQ(back.mips, 3);
   for(Int mip = 0; mip < 3; mip++) EXPECT_EQ(LevelBytes(back, mip), LevelBytes(gpuImage, mip)) << mip;
}

TEST_F(ImageCopyGpu, sizeLimitSkipsTheTopMipWithoutReadingIt)
{
   TG::Image big;
   ASSERT_TRUE(big.create(4096, 4096, 1, IMAGE_R8, IMAGE_MEMORY, 13));
   FillLevels(big, [](Int mip, Int, UInt) { return 40 + mip; });
   Bytes file = Saved(big);
   big.del();
   file[4 + 1 + 12 + 1] = IMAGE_2D;                         // the header's mode: a texture for the device
   // The largest level is the last block of the file, 4096 x 4096 bytes at one byte per pixel. top
   // is where it starts, and the recorder checks that no read reaches it.
   const Long top = Long(file.size()) - 4096 * 4096;
   const Int previous = D.maxTexSize;
   D.maxTexSize = 2048;
   ReadRecorder recorder;
   File f(file.data(), Long(file.size()), &recorder);
   TG::Image image;
   const Bool ok = image.load(f);
   // Put back before the first assertion, so a failing load can't leave the lowered limit to other
   // tests.
   D.maxTexSize = previous;
   ASSERT_TRUE(ok);
   EXPECT_EQ(image.w, 2048);
   EXPECT_EQ(image.mips, 12);
   EXPECT_EQ(image.mode, IMAGE_2D);
   EXPECT_FALSE(recorder.touched(top, Long(file.size())));
   // Source level n holds 40 + n. With the top level skipped, level 0 of the texture is source
   // level 1, value 41, and level 11 is source level 12, value 52.
   EXPECT_EQ(LevelBytes(image, 0)[0], 41);
   EXPECT_EQ(LevelBytes(image, 11)[0], 52);
}

TEST_F(ImageCopyGpu, formatWithoutDeviceSupportLoadsAsItsFallbackAndIsLogged)
{
   TG::Image bc7;
   ASSERT_TRUE(bc7.create(8, 8, 1, IMAGE_BC7, IMAGE_MEMORY, 1));
   // A BC7 block gives its mode by the number of zero bits below the first set bit. 0x40 has six
   // of them, hence mode 6, and it goes into the first byte of each 16-byte block.
   FillLevels(bc7, [](Int, Int, UInt i) { return i % 16 == 0 ? 0x40 : i * 11; }); // mode-6 blocks
   Bytes file = Saved(bc7);
   file[4 + 1 + 12 + 1] = IMAGE_2D;
   const std::string path = testing::TempDir() + "bc7_fallback.img";
   {
      File out;
      ASSERT_TRUE(out.write(Str(path.c_str())));
      out.put(file.data(), Int(file.size()));
   }
   // The table entry, the environment variable, the log hook and the log name are shared by the
   // whole process. Each is restored right after the load and ahead of the assertions, so a
   // failure here doesn't spread.
   const Byte usage = ImageTypeInfos[IMAGE_BC7].usage;
   ImageTypeInfos[IMAGE_BC7].usage = 0;                     // a device without BC7
   setenv("TG_TEX_LOAD_LOG", "1", 1);
   TexLoadLogReset();
   const LogHookFunc previousHook = LogHook.load();
   const Str logName = GetLogName();
   Logged.clear();
   LogHook = Collect;
   SetLogName(Str());
   TG::Image image;
   const Bool ok = image.load(Str(path.c_str()));
   LogHook = previousHook;
   SetLogName(logName);
   unsetenv("TG_TEX_LOAD_LOG");
   TexLoadLogReset();
   ImageTypeInfos[IMAGE_BC7].usage = usage;
   std::remove(path.c_str());
   ASSERT_TRUE(ok);
   EXPECT_EQ(image.type, IMAGE_BC7);
   EXPECT_EQ(image.hwType, IMAGE_R8G8B8A8);
   TG::Image decoded;
   // Decoding the same blocks in memory gives the reference for what the loader uploaded in place
   // of BC7.
   ASSERT_TRUE(bc7.decompress(decoded));
   EXPECT_EQ(LevelBytes(image, 0), LevelBytes(decoded, 0));
   ASSERT_FALSE(Logged.empty());
   EXPECT_THAT(Logged[0], testing::HasSubstr("[TexLoad] DECOMPRESS BC7 -> R8G8B8A8 8x8 mips=1 \"" + path + "\""));
}
