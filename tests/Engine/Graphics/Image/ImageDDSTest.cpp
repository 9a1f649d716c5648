// DDS import: the block, float and mask layouts it takes, the files it refuses, its file rows, and
// the closing conversion to RGBA8 (the landed block decoders are the oracle for BC1 and BC3).
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/BC.h"
#include "ImageGpu.h"
#include "ImportFiles.h"
#include "ImportFixtures.h"
#include "Misc/Color.h"

#include <cstring>
#include <vector>

using namespace TG;
using namespace TG::Test;
namespace Fx = TG::ImportFixtures;

namespace {

// Flag bits of the DDS pixel format. The first says that the four-character code names the format;
// the other two leave it to the bit count and the channel masks.
constexpr std::uint32_t FourCCFlag = 0x4, RGBFlag = 0x40, LuminanceFlag = 0x20000;

// Two BC3 blocks: an alpha ramp over an orange-to-blue block, then a flat translucent green.
const Bytes Bc3Blocks = {
   255, 0, 0x88, 0xC6, 0xFA, 0x11, 0x53, 0x77,   0x00, 0xFC, 0x1F, 0x00, 0x1B, 0x6C, 0xB1, 0xE4,
   128, 128, 0, 0, 0, 0, 0, 0,                   0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0,
};
// Two blocks of 8 bytes, which is one file row for an image 5 to 8 pixels wide.
const Bytes Bc1Blocks = {0x00, 0xF8, 0x1F, 0x00, 0x1B, 0x6C, 0xB1, 0xE4,  0xE0, 0x07, 0x00, 0x00, 0x55, 0xAA, 0x55, 0xAA};

// A file described by its code alone: the bit count and the masks keep the fixture's defaults.
Fx::Dds FourCCFile(const char *code, const std::uint32_t w, const std::uint32_t h, const Bytes &data)
{
   Fx::Dds dds;
   dds.width = w; dds.height = h;
   dds.formatFlags = FourCCFlag;
   dds.fourCC = Fx::FourCC(code);
   dds.data = data;
   return dds;
}

// A file described by flags, bit count and masks. The height stays at the fixture's default, and
// the float cases also start from here and then set their numeric code.
Fx::Dds MaskFile(const std::uint32_t flags, const std::uint32_t bits, const std::uint32_t r, const std::uint32_t g, const std::uint32_t b, const std::uint32_t a, const Bytes &data, const std::uint32_t w = 1)
{
   Fx::Dds dds;
   dds.width = w;
   dds.formatFlags = flags; dds.bits = bits;
   dds.r = r; dds.g = g; dds.b = b; dds.a = a;
   dds.data = data;
   return dds;
}

// The RGBA8 pixels of a DDS through importDDS into memory, empty when refused.
Bytes Decoded(const Bytes &file)
{
   Image image;
   File f(file.data(), Long(file.size()));
   // A refusal must also leave the image empty, so each caller that expects an empty result checks
   // both at once.
   if(!image.importDDS(f, IMAGE_MEMORY)) { EXPECT_TRUE(Empty(image)); return {}; }
   EXPECT_EQ(image.type, IMAGE_R8G8B8A8_SRGB);
   EXPECT_EQ(image.mode, IMAGE_MEMORY);
   // Holds for a file that announces ten mips too, because the import keeps the top level.
   EXPECT_EQ(image.mips, 1);
   return Pixels(image);
}

// What the block decoder gives for blocks laid side by side, as RGBA rows of w x h pixels.
template<void (*Decode)(const Byte *, Color[16])>
Bytes BlockOracle(const Bytes &blocks, const Int blockBytes, const Int w, const Int h)
{
   Bytes out(size_t(w) * size_t(h) * 4);
   // Rounded up, so 5 pixels across take 2 blocks.
   const Int across = (w + 3) / 4;
   for(Int by = 0; by < (h + 3) / 4; by++)
      for(Int bx = 0; bx < across; bx++) {
         Color texels[16];
         Decode(blocks.data() + size_t(by * across + bx) * size_t(blockBytes), texels);
         for(Int i = 0; i < 16; i++) {
            // Texel i counts through the block row by row. In the second block of a 5-pixel row
            // texel 0 lands on x = 4 and is kept, while texel 1 would be x = 5 and is dropped.
            const Int x = bx * 4 + i % 4, y = by * 4 + i / 4;
            if(x < w && y < h) std::memcpy(&out[(size_t(y) * size_t(w) + size_t(x)) * 4], &texels[i], 4);
         }
      }
   return out;
}

} // namespace

TEST(ImageDDS, blockFilesDecodeThroughTheBlockDecoders)
{
   EXPECT_EQ(Decoded(Fx::WriteDds(FourCCFile("DXT5", 8, 4, Bc3Blocks))), (BlockOracle<DecompressBlockBC3>(Bc3Blocks, 16, 8, 4)));
   // DXT4 must give the same pixels as DXT5, so its colours are passed on as stored and not
   // divided by alpha.
   EXPECT_EQ(Decoded(Fx::WriteDds(FourCCFile("DXT4", 8, 4, Bc3Blocks))), (BlockOracle<DecompressBlockBC3>(Bc3Blocks, 16, 8, 4)));
   // 5 pixels wide: two blocks of 8 bytes per file row; the fifth column comes from the second block
   EXPECT_EQ(Decoded(Fx::WriteDds(FourCCFile("DXT1", 5, 4, Bc1Blocks))), (BlockOracle<DecompressBlockBC1>(Bc1Blocks, 8, 5, 4)));
   EXPECT_TRUE(Decoded(Fx::WriteDds(FourCCFile("DXT1", 5, 4, Fx::Cut(Bc1Blocks, 15)))).empty()) << "one byte short of the 16-byte row";
   // ten mips in the file: the top level is read, the rest left
   Fx::Dds mips = FourCCFile("DXT5", 8, 4, Bc3Blocks);
   mips.mips = 10;
   // Filler behind the top level. It is less than ten levels would need, so the import may neither
   // use these bytes nor insist on the full chain.
   mips.data.insert(mips.data.end(), 16 * 3, 0x5A);
   EXPECT_EQ(Decoded(Fx::WriteDds(mips)), (BlockOracle<DecompressBlockBC3>(Bc3Blocks, 16, 8, 4)));
}

TEST(ImageDDS, maskAndFloatLayouts)
{
   struct Case { const char *what; Fx::Dds file; Bytes rgba; };
   const UShort one = 0x3C00;              // half 1.0
   Bytes halves(8), floats(16);
   const UShort h[4] = {one, 0, one, 0};
   std::memcpy(halves.data(), h, 8);
   const Flt f[4] = {1, 0, 1, 0};
   std::memcpy(floats.data(), f, 16);
   // Masks apply to the pixel read as a little-endian number: a red mask of 0xFF0000 picks the
   // third byte, so {1, 2, 3, 4} comes out as 3, 2, 1, 4. A missing alpha mask gives 255, while
   // missing colour masks give 0. The case with code 116 carries a bit count of 7, which must be
   // ignored once the code is recognised. Float 1.0 becomes 255.
   const std::vector<Case> cases = {
      {"A8R8G8B8 is B8G8R8A8", MaskFile(RGBFlag, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, {1, 2, 3, 4}), {3, 2, 1, 4}},
      {"A8B8G8R8 is R8G8B8A8", MaskFile(RGBFlag, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, {1, 2, 3, 4}), {1, 2, 3, 4}},
      {"B8G8R8", MaskFile(RGBFlag, 24, 0xFF0000, 0xFF00, 0xFF, 0, {1, 2, 3}), {3, 2, 1, 255}},
      {"luminance 8", MaskFile(LuminanceFlag, 8, 0xFF, 0, 0, 0, {77}), {77, 77, 77, 255}},
      {"the same masks without the flag are R8", MaskFile(RGBFlag, 8, 0xFF, 0, 0, 0, {77}), {77, 0, 0, 255}},
      {"luminance and alpha", MaskFile(LuminanceFlag, 16, 0xFF, 0, 0, 0xFF00, {77, 9}), {77, 77, 77, 9}},
      {"alpha only", MaskFile(0x2, 8, 0, 0, 0, 0xFF, {200}), {0, 0, 0, 200}},
      {"B5G6R5 white", MaskFile(RGBFlag, 16, 0xF800, 0x7E0, 0x1F, 0, {0xFF, 0xFF}), {255, 255, 255, 255}},
      {"half floats, code 113", [&] { Fx::Dds d = MaskFile(FourCCFlag, 0, 0, 0, 0, 0, halves); d.fourCC = 113; return d; }(), {255, 0, 255, 0}},
      {"floats, code 116", [&] { Fx::Dds d = MaskFile(FourCCFlag, 7, 0, 0, 0, 0, floats); d.fourCC = 116; return d; }(), {255, 0, 255, 0}},
      {"an unlisted code falls to the masks", [] { Fx::Dds d = MaskFile(FourCCFlag, 8, 0xFF, 0, 0, 0, {5}); d.fourCC = Fx::FourCC("ABCD"); return d; }(), {5, 0, 0, 255}},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(Decoded(Fx::WriteDds(c.file)), c.rgba);
   }
}

TEST(ImageDDS, refusedFiles)
{
   const Fx::Dds good = FourCCFile("DXT5", 8, 4, Bc3Blocks);
   const Bytes whole = Fx::WriteDds(good);
   // Most entries copy the good file and change one field, so the refusal can be traced to that
   // field. The 16384 x 4096 entry claims 64 MiB of blocks at one byte per pixel while 32 bytes
   // follow the header.
   std::vector<Refused> refused = {
      {"X8R8G8B8 (no alpha mask)", Fx::WriteDds(MaskFile(RGBFlag, 32, 0xFF0000, 0xFF00, 0xFF, 0, {1, 2, 3, 4}))},
      {"DX10", Fx::WriteDds(FourCCFile("DX10", 8, 4, Bc3Blocks))},
      {"cube", [&] { Fx::Dds d = good; d.caps2 = 0x200 | 0xFC00; return Fx::WriteDds(d); }()},
      {"volume", [&] { Fx::Dds d = good; d.caps2 = 0x200000; return Fx::WriteDds(d); }()},
      {"header size", [&] { Fx::Dds d = good; d.headerSize = 100; return Fx::WriteDds(d); }()},
      {"pixel format size", [&] { Fx::Dds d = good; d.formatSize = 24; return Fx::WriteDds(d); }()},
      {"magic", [&] { Bytes b = whole; b[3] = 'X'; return b; }()},
      {"70000 x 70000", Fx::WriteDds(FourCCFile("DXT1", 70000, 70000, Bc1Blocks))},
      {"a 16384 x 16384 claim in a small file", Fx::WriteDds(FourCCFile("DXT5", 16384, 4096, Bc3Blocks))},
      {"zero width", Fx::WriteDds(FourCCFile("DXT5", 0, 4, Bc3Blocks))},
   };
   // The file is 160 bytes: 128 of magic and header, then 32 of blocks. The first two cuts, at 40
   // and 80, end inside the header, and the last one takes a single byte from the blocks.
   for(const size_t cut : {whole.size() / 4, whole.size() / 2, whole.size() - 1})
      refused.push_back({"cut", Fx::Cut(whole, cut)});
   for(const Refused &r : refused) {
      SCOPED_TRACE(r.what);
      Image image;
      File f(r.bytes.data(), Long(r.bytes.size()));
      EXPECT_FALSE(image.importDDS(f, IMAGE_MEMORY));
      EXPECT_TRUE(Empty(image));
   }
}

TEST(ImageDDS, onlyTwoDimensionalAndMemoryModesAreRead)
{
   const Bytes file = Fx::WriteDds(FourCCFile("DXT5", 8, 4, Bc3Blocks));
   for(const IMAGE_MODE mode : {IMAGE_CUBE, IMAGE_3D, IMAGE_RT, IMAGE_MEMORY_CUBE}) {
      Image image;
      File f(file.data(), Long(file.size()));
      EXPECT_FALSE(image.importDDS(f, mode));
      // The mode is checked before the first read, so the caller's file position hasn't moved
      // after this refusal.
      EXPECT_EQ(f.pos(), 0) << "nothing read";
   }
   Image image;
   File f(file.data(), Long(file.size()));
   // A mode of -1 leaves the choice to the import, which settles on IMAGE_MEMORY.
   EXPECT_TRUE(image.importDDS(f, IMAGE_MODE(-1)));
   EXPECT_EQ(image.mode, IMAGE_MEMORY);
}

class ImageImportFormatsGpu : public Test::ImageGpu {};

// A BC3 DDS, a 16-bit PSD and a Radiance file through Image::import: the 2D texture's bytes are the
// memory import's.
TEST_F(ImageImportFormatsGpu, textureEqualsTheMemoryImport)
{
   ImportFolder folder;
   folder.write("a.dds", Fx::WriteDds(FourCCFile("DXT5", 8, 4, Bc3Blocks)));
   Fx::Psd psd;
   psd.width = 3; psd.height = 2; psd.channels = 3; psd.depth = 16; psd.mode = 3;
   // 18 samples in plane order, two bytes each. PSD stores the high byte first, so i * 14, at most
   // 238, is the part that decides the 8-bit result.
   for(Int i = 0; i < 3 * 2 * 3; i++) { psd.planes.push_back(Byte(i * 14)); psd.planes.push_back(Byte(i)); }
   folder.write("b.psd", Fx::WritePsd(psd));
   Fx::Hdr hdr;
   // The width is 9 because Radiance run-length rows need at least 8 pixels.
   hdr.width = 9; hdr.height = 2; hdr.rle = true;
   // The fourth byte is the shared exponent. At 128 a colour byte stands for itself divided by
   // 256, so 100 is about 0.39 and all values stay below 1.
   for(Int i = 0; i < 18; i++) hdr.rgbe.insert(hdr.rgbe.end(), {Byte(100 + i), Byte(50 + i), Byte(200 - i), 128});
   folder.write("c.hdr", Fx::WriteHdr(hdr));
   for(const char *name : {"a.dds", "b.psd", "c.hdr"}) {
      SCOPED_TRACE(name);
      TG::Image memory, texture;
      ASSERT_TRUE(memory.import(folder.str(name), IMAGE_MEMORY));
      ASSERT_TRUE(texture.import(folder.str(name), IMAGE_2D));
      EXPECT_EQ(texture.mode, IMAGE_2D);
      EXPECT_EQ(texture.type, IMAGE_R8G8B8A8_SRGB);
      EXPECT_EQ(texture.mips, 1);
      EXPECT_NE(texture.vkImage, nullptr);
      const Bytes expected = Pixels(memory);
      // Without this, two reads that both came back empty would count as equal.
      EXPECT_FALSE(expected.empty());
      EXPECT_EQ(Pixels(texture), expected);
   }
}
