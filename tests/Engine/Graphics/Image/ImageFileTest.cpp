/*
 * Tests the image file formats from both sides: saved images are compared with prefixes and level
 * data built by hand, and files of the older versions are loaded from generated bytes. Further
 * tests cover damaged or oversized headers, load hooks that change the size read, a round trip
 * through a pak on disk, the load log and copying between row layouts. Most cases fill an image
 * with bytes that encode mip, face or position, so that a misplaced block shows up as a wrong
 * value. The load hook, log hook, memory-only flag and pak set are shared by the whole process, so
 * each change has to be undone before the next test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageHeader.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "ImageLevels.h"
#include "ImgFixtures.h"
#include "PakWriter.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <string>
#include <vector>

using namespace TG;
using Bytes = std::vector<std::uint8_t>;
namespace Fx = TG::ImgFixtures;
using Test::FillLevels;
using Test::LevelBytes;
using Test::ReadRecorder;
using Test::Saved;

namespace {


// Builds the 20-byte start of a version 2 file: 5 bytes of magic and version, three 4-byte sizes,
// then one byte each for type, mode and mip count. The type is therefore at offset 17.
Bytes Prefix(UInt w, UInt h, UInt d, Byte type, Byte mode, Byte mips)
{
   Bytes b = {'I', 'M', 'G', 0, 2};
   // Sizes are written lowest byte first, so a width of 5 becomes 5, 0, 0, 0.
   for(const UInt v : {w, h, d}) for(Int i = 0; i < 4; i++) b.push_back(Byte(v >> (8 * i)));
   b.push_back(type); b.push_back(mode); b.push_back(mips);
   return b;
}

// Reads from a temporary file over the given bytes and returns the result of load. A test that
// needs the file's position or state afterwards has to create its own File.
Bool Load(Image &image, const Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return image.load(f);
}


// The log hook is a plain function without a context argument, so the lines are gathered in a
// global.
std::vector<std::string> Logged;
void Collect(const Str &line) { std::string s; for(Int i = 0; i < line.length(); i++) s += char(line[i]); Logged.push_back(s); }

// Redirects the log into Logged for one scope. The old hook and name are taken before they are
// replaced, and the destructor puts both back, so a failed assertion can't leave the hook
// installed.
struct LogCapture {
   LogHookFunc previous;
   Str name;
   LogCapture() : previous(LogHook.load()), name(GetLogName()) { Logged.clear(); LogHook = Collect; SetLogName(Str()); }
  ~LogCapture() { LogHook = previous; SetLogName(name); }
};

// The value DropHook returns, kept at file scope because a function pointer can't capture. The
// loader takes it as the number of top levels to leave out.
Int Extra = 0;
// Asks for a size through the header and returns 0, so no level is dropped on top of that.
Int ResizeHook(ImageHeader &header, const Str &) { header.width = header.height = 48; return 0; }
Int DropHook  (ImageHeader &, const Str &) { return Extra; }

// Sets the one global load hook and clears it on exit. Scopes must not be nested, since the
// destructor sets null rather than an earlier hook.
struct HookScope {
   explicit HookScope(Int (*hook)(ImageHeader &, const Str &)) { D.imageLoadHook = hook; }
  ~HookScope() { D.imageLoadHook = nullptr; }
};

} // namespace

TEST(ImageFileWriter, prefixesAndMipOrder)
{
   Image flat;
   ASSERT_TRUE(flat.create(5, 3, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   FillLevels(flat, [](Int, Int, UInt i) { return i; });
   const Bytes flatFile = Saved(flat);
   EXPECT_EQ(Bytes(flatFile.begin(), flatFile.begin() + 20), Prefix(5, 3, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   EXPECT_EQ(flatFile.size(), 20u + 5 * 3 * 4);

   Image cube;                                              // 6 faces per mip, the smallest mip first
   ASSERT_TRUE(cube.create(4, 4, 1, IMAGE_R8, IMAGE_MEMORY_CUBE, 2));
   FillLevels(cube, [](Int mip, Int face, UInt) { return mip * 10 + face; });
   const Bytes cubeFile = Saved(cube);
   EXPECT_EQ(Bytes(cubeFile.begin(), cubeFile.begin() + 20), Prefix(4, 4, 1, IMAGE_R8, IMAGE_MEMORY_CUBE, 2));
   Bytes cubeData;
   // Mip 1 is 2x2, or 4 bytes per face, and comes before the 16-byte faces of mip 0. The values 10
   // to 15 are therefore followed by 0 to 5.
   for(Int mip = 1; mip >= 0; mip--)
      for(Int face = 0; face < 6; face++) cubeData.insert(cubeData.end(), size_t(mip ? 4 : 16), Byte(mip * 10 + face));
   EXPECT_EQ(Bytes(cubeFile.begin() + 20, cubeFile.end()), cubeData);

   Image volume;                                            // max(d >> m, 1) slices
   ASSERT_TRUE(volume.create(4, 4, 4, IMAGE_R8, IMAGE_MEMORY, 3));
   FillLevels(volume, [](Int mip, Int, UInt) { return mip; });
   const Bytes volumeFile = Saved(volume);
   EXPECT_EQ(Bytes(volumeFile.begin(), volumeFile.begin() + 20), Prefix(4, 4, 4, IMAGE_R8, IMAGE_MEMORY, 3));
   // Depth halves along with the sides: 1 byte for mip 2, 2 * 2 * 2 = 8 for mip 1 and 4 * 4 * 4 =
   // 64 for mip 0, smallest first.
   Bytes volumeData(1, 2);
   volumeData.insert(volumeData.end(), 8, 1);
   volumeData.insert(volumeData.end(), 64, 0);
   EXPECT_EQ(Bytes(volumeFile.begin() + 20, volumeFile.end()), volumeData);

   Image declared;                                          // BC7 stored as R8G8B8A8: no BC7 encoder, so saved as stored
   ASSERT_TRUE(declared.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   declared.type = IMAGE_BC7;
   // Offset 17 is the type byte of the prefix.
   EXPECT_EQ(Saved(declared)[17], IMAGE_R8G8B8A8);
}

TEST(ImageFileWriter, refusedImagesLeaveTheFileUntouched)
{
   Image bgra, target;
   ASSERT_TRUE(bgra.create(4, 4, 1, IMAGE_B8G8R8A8, IMAGE_MEMORY, 1));
   ASSERT_TRUE(target.create(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1));
   // Only the mode field is changed, while the storage is still that of a memory image. It is set
   // back at the end so that the image is released as what it really is.
   target.mode = IMAGE_RT;                                  // the record of a render target
   for(const Image *image : {&bgra, &target}) {
      File f;
      // Turns the empty File into a growing memory file, so a stray write would be visible in its
      // size.
      f.writeMemBlocks(65536);
      EXPECT_FALSE(image->save(f));
      EXPECT_EQ(f.size(), 0);
   }
   target.mode = IMAGE_MEMORY;
}

TEST(ImageFileReaders, oldVersionsFromFixtures)
{
   Image image;
   Bytes bc7(16);
   for(size_t i = 0; i < bc7.size(); i++) bc7[i] = Byte(i * 3 + 1);
   // Old versions use their own type numbers: 36 in version 0 is read as BC7, while 48 is refused.
   ASSERT_TRUE(Load(image, Fx::IMG(0, {4, 4, 1, 36, IMAGE_MEMORY, 1}, bc7)));
   EXPECT_EQ(image.type, IMAGE_BC7);
   EXPECT_EQ(LevelBytes(image, 0), bc7);
   EXPECT_FALSE(Load(image, Fx::IMG(0, {4, 4, 1, 48, IMAGE_MEMORY, 1}, bc7)));
   // A failed load also discards the BC7 image that the object held before.
   EXPECT_EQ(image.type, IMAGE_NONE);

   Bytes largestFirst(16, 7);                               // version 1: mip 0, then mip 1
   largestFirst.insert(largestFirst.end(), 4, 9);
   ASSERT_TRUE(Load(image, Fx::IMG(1, {4, 4, 1, IMAGE_R8, IMAGE_MEMORY, 2}, largestFirst)));
   EXPECT_EQ(LevelBytes(image, 0), Bytes(16, 7));
   EXPECT_EQ(LevelBytes(image, 1), Bytes(4, 9));

   const Bytes shortMagic = {'I', 'M'};
   EXPECT_FALSE(Load(image, shortMagic));
   EXPECT_FALSE(Load(image, Fx::IMG(1, {4, 4, 1, IMAGE_R8, 10, 1}, Bytes(16))));  // no such mode

   // GFX: tables B and C, and the palette of old type 6
   ASSERT_TRUE(Load(image, Fx::GFX(3, {2, 2, 1, 5, IMAGE_MEMORY, 1}, Bytes(4, 3))));
   EXPECT_EQ(image.type, IMAGE_R8);
   ASSERT_TRUE(Load(image, Fx::GFX(4, {4, 4, 1, 30, IMAGE_MEMORY, 1}, Bytes(16, 1))));
   EXPECT_EQ(image.type, IMAGE_BC7_SRGB);
   // The data is a 1024-byte palette followed by 4 pixel bytes. The load is refused, but only
   // after the palette has been read.
   const Bytes palette = Fx::GFX(0, {2, 2, 1, 6, 1, 1}, Bytes(1024 + 4));
   File f(palette.data(), Long(palette.size()));
   EXPECT_FALSE(image.load(f));
   // 1042 bytes are consumed, which leaves the 4 pixel bytes unread.
   EXPECT_EQ(f.pos(), 4 + 1 + 13 + 1024);                   // magic, version, header, palette

   // a memory-mode file of old type 3 holds blue, green, red
   ASSERT_TRUE(Load(image, Fx::GFX(0, {2, 1, 1, 3, 1, 1}, Bytes{10, 20, 30, 40, 50, 60})));
   EXPECT_EQ(image.type, IMAGE_R8G8B8_SRGB);
   // Red and blue are swapped in each pixel, so 10, 20, 30 comes out as 30, 20, 10.
   EXPECT_EQ(Bytes(image.lockData, image.lockData + 6), (Bytes{30, 20, 10, 60, 50, 40}));
}

TEST(ImageFileReaders, hugeHeadersInSmallFilesFailBeforeAllocating)
{
   Image image;
   // 65536 * 65536 is 2^32 pixels, which no longer fits in 32 bits. The size has to be computed in
   // 64 bits and compared with the 80 bytes present before any memory is requested.
   const Int big = 65536;
   EXPECT_FALSE(Load(image, Fx::IMG(1, {big, big, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1}, Bytes(80))));
   EXPECT_FALSE(Load(image, Fx::GFX(2, {big, big, 1, 25, IMAGE_MEMORY, 1}, Bytes(80))));
   EXPECT_FALSE(Load(image, Fx::GFX(3, {big, big, 1, 2, IMAGE_MEMORY, 1}, Bytes(80))));
   EXPECT_FALSE(Load(image, Fx::IMG(2, {big, big, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1}, Bytes(80))));
   EXPECT_EQ(image.type, IMAGE_NONE);
}

TEST(ImageFileVersion2, emptyTooManyMipsAndShortData)
{
   Image image;
   ASSERT_TRUE(image.create(4, 4, 1, IMAGE_R8, IMAGE_MEMORY, 1));
   // A width of 0 is a valid empty file: the load succeeds and replaces the 4x4 image with
   // nothing.
   EXPECT_TRUE(Load(image, Fx::IMG(2, {0, 4, 1, IMAGE_R8, IMAGE_MEMORY, 1}, {})));
   EXPECT_EQ(image.type, IMAGE_NONE);
   // There is a byte for each of the 33 mips, so the refusal comes from the count and not from
   // missing data.
   EXPECT_FALSE(Load(image, Fx::IMG(2, {1, 1, 1, IMAGE_R8, IMAGE_MEMORY, 33}, Bytes(33))));
   // One byte short of the 4 * 4 that the header describes.
   EXPECT_FALSE(Load(image, Fx::IMG(2, {4, 4, 1, IMAGE_R8, IMAGE_MEMORY, 1}, Bytes(15))));
   EXPECT_FALSE(Load(image, Fx::IMG(2, {4, 4, 1, 89, IMAGE_MEMORY, 1}, Bytes(16))));
}

TEST(ImageFileVersion2, hookSizesReadOnlyTheMipsNeeded)
{
   Image big;
   ASSERT_TRUE(big.create(64, 64, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 0));
   FillLevels(big, [](Int mip, Int, UInt) { return 30 + mip; });
   // The full chain of 64x64 has 7 mips, and mip m is filled with 30 + m, so a loaded byte tells
   // which file mip it came from.
   const Bytes file = Saved(big);
   const Long top = Long(file.size()) - 64 * 64 * 4;        // mip 0 is the last block

   {  // two extra levels: 16 x 16 from the file's mip 2, the top never read
      HookScope scope(DropHook);
      Extra = 2;
      ReadRecorder recorder;
      File f(file.data(), Long(file.size()), &recorder);
      Image image;
      ASSERT_TRUE(image.load(f));
      EXPECT_EQ(image.w, 16);
      EXPECT_EQ(image.mips, 5);
      // Level 0 now holds 30 + 2 = 32, and level 4 is the file's last mip, 30 + 6 = 36.
      EXPECT_EQ(LevelBytes(image, 0), Bytes(16 * 16 * 4, 32));
      EXPECT_EQ(LevelBytes(image, 4), Bytes(4, 36));
      // The range starts where mip 1 begins, 32 * 32 * 4 bytes before mip 0, and runs to the end
      // of the file. Neither of the two skipped levels may be read.
      EXPECT_FALSE(recorder.touched(top - 32 * 32 * 4, Long(file.size())));
   }
   {  // a size the chain lacks: one file mip resized
      HookScope scope(ResizeHook);
      Image image;
      ASSERT_TRUE(Load(image, file));
      EXPECT_EQ(image.w, 48);
      // The chain is rebuilt for the new size: 48, 24, 12, 6, 3 and 1 make 6 mips.
      EXPECT_EQ(image.mips, 6);
      // The value 30 shows that the larger mip 0 was scaled down, not mip 1 scaled up.
      EXPECT_EQ(LevelBytes(image, 0)[0], 30);
   }
}

TEST(ImageFileRoundTrip, savedImagesLoadBackByNameFromAPak)
{
   Image flat, cube, volume, bc1;
   ASSERT_TRUE(flat.create(33, 17, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 0));
   ASSERT_TRUE(cube.create(8, 8, 1, IMAGE_R8G8, IMAGE_MEMORY_CUBE, 0));
   ASSERT_TRUE(volume.create(8, 4, 4, IMAGE_R8, IMAGE_MEMORY, 0));
   ASSERT_TRUE(bc1.create(10, 6, 1, IMAGE_BC1, IMAGE_MEMORY, 0));
   Image *images[] = {&flat, &cube, &volume, &bc1};
   const char *names[] = {"flat.img", "cube.img", "volume.img", "bc1.img"};
   std::vector<PakWriter::Item> items;
   for(Int i = 0; i < 4; i++) {
      // The pattern depends on byte, mip, face and image index, so data taken from a wrong level,
      // face or file does not match.
      FillLevels(*images[i], [i](Int mip, Int face, UInt b) { return b * 13 + mip * 7 + face * 3 + i; });
      // Each image goes in twice, uncompressed and compressed, under different folders, so both
      // read paths return the same content.
      for(const std::uint8_t compression : {std::uint8_t(0), std::uint8_t(1)}) {
         PakWriter::Item item;
         item.path        = std::string(compression ? "packed/" : "stored/") + names[i];
         item.data        = Saved(*images[i]);
         item.compression = compression;
         items.push_back(item);
      }
   }
   // The process id keeps test processes that run at the same time from overwriting each other's
   // pak.
   const std::string pak = (std::filesystem::temp_directory_path() / ("image_round_trip_" + std::to_string(getpid()) + ".pak")).string();
   std::string error;
   ASSERT_TRUE(PakWriter::Write(pak, items, PakWriter::Options(), error)) << error;
   // Paks from earlier tests are dropped, so that a name can only be found in the one added here.
   Paks.del();
   ASSERT_TRUE(Paks.add(Str(pak.c_str())));
   for(Int i = 0; i < 4; i++)
      for(const char *folder : {"stored/", "packed/"}) {
         SCOPED_TRACE(std::string(folder) + names[i]);
         Image loaded;
         ASSERT_TRUE(loaded.load(Str((std::string(folder) + names[i]).c_str())));
         const Image &original = *images[i];
         EXPECT_EQ(loaded.w, original.w); EXPECT_EQ(loaded.h, original.h); EXPECT_EQ(loaded.d, original.d);
         EXPECT_EQ(loaded.type, original.type); EXPECT_EQ(loaded.mode, original.mode); EXPECT_EQ(loaded.mips, original.mips);
         for(Int mip = 0; mip < original.mips; mip++)
            for(Int face = 0; face < original.faces(); face++) EXPECT_EQ(LevelBytes(loaded, mip, face), LevelBytes(*images[i], mip, face));
      }
   Image missing;
   EXPECT_FALSE(missing.load(Str("stored/none.img")));
   // The pak set lets go of the file before it is removed from disk.
   Paks.del();
   std::filesystem::remove(pak);
}

TEST(ImageFileLog, summariesAndFormatLines)
{
   setenv("TG_TEX_LOAD_LOG", "1", 1);
   // The reset has to follow the change of the variable, here and at the end, so that the setting
   // is read again and the counters start from zero.
   TexLoadLogReset();
   LogCapture capture;
   ImageHeader sizes;
   sizes.width = 64; sizes.height = 32;
   std::vector<Int> summaries;
   for(Int n = 1; n <= 130; n++) {
      // Only lines added by this call are searched, which ties each summary to the load count that
      // caused it.
      const size_t before = Logged.size();
      TexLoadLog(IMAGE_BC1, IMAGE_BC1, sizes, 7, Str("a.img"), true);
      for(size_t i = before; i < Logged.size(); i++) if(Logged[i].find("[TexLoad] loads=") != std::string::npos) summaries.push_back(n);
   }
   // Summaries come at powers of two up to 64 and then every 32 loads, so a long run doesn't flood
   // the log.
   EXPECT_EQ(summaries, (std::vector<Int>{1, 2, 4, 8, 16, 32, 64, 96, 128}));
   // The last line is still the summary for 128, so loads 129 and 130 logged nothing.
   EXPECT_THAT(Logged.back(), testing::HasSubstr("[TexLoad] loads=128 decompressed=0 converted=0 file: BC1=128 | created: BC1=128"));
   Logged.clear();
   TexLoadLog(IMAGE_BC7, IMAGE_R8G8B8A8, sizes, 7, Str("b.img"), false);
   ASSERT_FALSE(Logged.empty());
   // A type that differs from the file's gets a line of its own, placed before any summary.
   EXPECT_THAT(Logged[0], testing::HasSubstr("[TexLoad] DECOMPRESS BC7 -> R8G8B8A8 64x32 mips=7 \"b.img\""));
   unsetenv("TG_TEX_LOAD_LOG");
   TexLoadLogReset();
}

TEST(ImageMipData, rowsAndSlicesOfAnotherLayout)
{
   Bytes src(16 * 2 * 2);                                   // 2 rows of 16 bytes, 2 slices
   for(size_t i = 0; i < src.size(); i++) src[i] = Byte(i + 1);
   // The filler 0xEE makes bytes that the copy leaves out stand out from the zeros it should write
   // as padding.
   Bytes dst(32 * 3 * 3, 0xEE);                             // 3 rows of 32 bytes, 3 slices
   const Byte *from = src.data();
   Byte *to = dst.data();
   // Source and target values come in pairs: pitch 16 and 32, rows 2 and 3, slice size 32 and 96,
   // slices 2 and 3, then one face. Both pointers are advanced, so that the next mip can follow
   // directly.
   CopyMipDataFaces(from, to, 16, 32, 2, 3, 32, 96, 2, 3, 1);
   EXPECT_EQ(from, src.data() + src.size());
   EXPECT_EQ(to, dst.data() + dst.size());
   Bytes expected(dst.size(), 0);
   // Row 1 of slice 1 moves from 32 + 16 = 48 to 96 + 32 = 128. The right half of each row, the
   // third row and the third slice stay zero.
   for(Int z = 0; z < 2; z++) for(Int y = 0; y < 2; y++) for(Int x = 0; x < 16; x++) expected[size_t(z * 96 + y * 32 + x)] = src[size_t(z * 32 + y * 16 + x)];
   EXPECT_EQ(dst, expected);

   File f(src.data(), Long(src.size()));
   Bytes read(dst.size(), 0xEE);
   to = read.data();
   ReadMipData(f, to, 16, 32, 2, 3, 32, 96, 2, 3, 1);
   EXPECT_EQ(read, expected);
   EXPECT_TRUE(f.ok());

   // 40 bytes hold the first slice of 32 and only 8 bytes of the second.
   File shortFile(src.data(), 40);                          // the second slice is cut
   to = read.data();
   ReadMipData(shortFile, to, 16, 32, 2, 3, 32, 96, 2, 3, 1);
   EXPECT_FALSE(shortFile.ok());
}

// Inputs the image-file fuzz target found, each failing cleanly now.
TEST(ImageFileReaders, fuzzFindings)
{
   const Bytes findings[] = {
      // IMG version 0 whose sizes overflow a 64-bit byte count
      {'I', 'M', 'G', 0, 0, 4, 0, 0, 0x2a, 0, 4, 0, 0, 0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 7, 5, 5},
      // GFX version 2 without mips and a width of 438 million: no pixels described, none allocated
      {'G', 'F', 'X', 0, 2, 0, 4, 0, 0x26, 0x1a, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0x0d, 3, 0},
      // IMG version 2 asking for a created width of 1.5 billion: the mip choice compares sides without overflowing
      {0x49, 0x4d, 0x47, 0x00, 0x02, 0x00, 0x04, 0x01, 0x5d, 0x04, 0x47, 0x48, 0x48, 0x01, 0x00, 0x00, 0x00,
       0x36, 0x00, 0x02, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x24, 0x03, 0x01, 0x05,
       0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x2b, 0x48, 0x01, 0x00, 0x00, 0x00, 0x36, 0x00, 0x02, 0x00,
       0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x24, 0x03, 0x01, 0x05, 0x05, 0x05, 0x05, 0x05,
       0x05, 0x05, 0x05, 0x2b, 0x2d, 0x6b, 0x2d, 0x6b, 0x6b, 0x6b, 0x6b, 0x27, 0x6b, 0x6b, 0x6b, 0x6b},
   };
   LoadContext().memoryOnly = true;                          // as the fuzz target reads them
   for(const Bytes &input : findings) {
      Image image;
      // The result of Load is left aside, because the rule shared by all the inputs is that the
      // image ends up empty.
      Load(image, input);
      EXPECT_EQ(image.type, IMAGE_NONE);
   }
   LoadContext().memoryOnly = false;
}

TEST(ImageFileReaders, memoryOnlyReadsDeviceModesIntoMemory)
{
   // One 16-byte level for each of the 6 faces, in a mode that would normally need a device.
   const Bytes file = Fx::IMG(2, {4, 4, 1, IMAGE_R8, IMAGE_CUBE, 1}, Bytes(16 * 6, 3));
   const Bytes old  = Fx::IMG(1, {4, 4, 1, IMAGE_R8, IMAGE_2D, 1}, Bytes(16, 4));
   const Bytes gfx  = Fx::GFX(1, {4, 4, 1, 7, IMAGE_2D, 1}, Bytes(16, 5));
   LoadContext().memoryOnly = true;
   Image image;
   EXPECT_TRUE(Load(image, file));
   // The cube stays a cube: the memory-only flag picks the memory counterpart of the file's mode,
   // not plain IMAGE_MEMORY.
   EXPECT_EQ(image.mode, IMAGE_MEMORY_CUBE);
   EXPECT_EQ(LevelBytes(image, 0, 5), Bytes(16, 3));
   EXPECT_TRUE(Load(image, old));
   EXPECT_EQ(image.mode, IMAGE_MEMORY);
   EXPECT_TRUE(Load(image, gfx));
   EXPECT_EQ(image.mode, IMAGE_MEMORY);
   EXPECT_EQ(image.type, IMAGE_A8);
   // The flag outlives the test, so it is cleared here; otherwise later loads would also be turned
   // into memory images.
   LoadContext().memoryOnly = false;
}
