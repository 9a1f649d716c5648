// Block decoders over a 2048 x 2048 image: the pitch decoders, which write whole block rows into
// the destination, against the texel-array decoders followed by the per-texel copy that a
// decompression does for blocks it cannot hand to a pitch decoder (one texel writer call per
// texel, signed texels and halves going through floats as they do there); libsquish beside BC1
// to BC3.
#include "Graphics/Pixel/BlockDecode.h"
#include "Misc/Scalar.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cstring>
#include <random>
#include <vector>

using namespace TG;

namespace {

// Each benchmark decodes the same number of blocks, 512 x 512 = 262144, into one image that is
// reused between iterations. Blocks() makes the input from a fixed seed before timing starts, so
// all the paths for one format read identical data. Pitch lets the decoder write straight into the
// image, TexelsAndCopy goes through a small array and StoreTexel, and Squish hands the whole image
// to the library in one call. Report turns each into megapixels per second.
constexpr Int Side = 2048, BlocksAcross = Side / 4, BlockCount = BlocksAcross * BlocksAcross;

// Random blocks; BC6H and BC7 blocks get a valid mode, spread evenly over the modes.
std::vector<Byte> Blocks(const IMAGE_TYPE type)
{
   // 0 and 1 are two-bit modes, the rest five-bit. The low two bits of the five-bit ones are 2 or
   // 3, so they cannot be mistaken for a two-bit mode.
   static const Byte bc6Modes[14] = {0, 1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15};
   const Int blockBytes = ImageTypeInfos[type].blockBytes;
   std::vector<Byte> blocks(size_t(BlockCount) * blockBytes);
   std::mt19937_64 random(1);
   for(Byte &b : blocks) b = Byte(random());
   for(Int k = 0; k < BlockCount; k++) {
      Byte &first = blocks[size_t(k) * blockBytes];
      // Mode m is m zero bits and then a one, from the lowest bit up. For m = 3 the mask clears
      // the low four bits and 8 is set; for m = 7 the whole byte becomes 128.
      if(type == IMAGE_BC7) { const Int m = k % 8; first = Byte((first & ~((2 << m) - 1)) | (1 << m)); }
      // Clears as many bits as the mode takes, two or five, and leaves the random bits above them.
      if(type == IMAGE_BC6) { const Byte m = bc6Modes[k % 14]; first = Byte((first & (m < 2 ? ~3 : ~31)) | m); }
   }
   return blocks;
}

void Report(benchmark::State &state)
{
   state.counters["MPix/s"] = benchmark::Counter(Dbl(Side) * Side / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void Pitch(benchmark::State &state, const IMAGE_TYPE type)
{
   // Dereferenced without a test, so type must be one that BlockDecoders has a pair for.
   const BlockDecoderPair &pair = *BlockDecoders(type);
   const std::vector<Byte> blocks = Blocks(type);
   const Int blockBytes = ImageTypeInfos[type].blockBytes, texel = BlockTexelSize(pair.kind), pitch = Side * texel;
   std::vector<Byte> image(size_t(pitch) * Side);
   for(auto _ : state) {
      const Byte *block = blocks.data();
      // A block starts four rows down per by and four texels along per bx. With 4-byte texels the
      // pitch is 8192, so by = 1, bx = 2 starts at byte 32768 + 32 = 32800.
      for(Int by = 0; by < BlocksAcross; by++)
         for(Int bx = 0; bx < BlocksAcross; bx++, block += blockBytes) pair.pitch(block, &image[size_t(by) * 4 * pitch + bx * 4 * texel], pitch);
      benchmark::DoNotOptimize(image.data());
   }
   Report(state);
}

SByte SignedByte(const Flt v) { const Flt s = v * 127 + (v < 0 ? -0.5f : 0.5f); return SByte(s < -127 ? -127 : s > 127 ? 127 : s); }
// -128 and -127 both become -1, so a trip through both functions turns -128 into -127.
Flt   SignedValue(const SByte v) { return v < -126 ? -1.f : v / 127.f; }

// One texel into the destination at (x, y), inside-checked, by the kind of texel.
[[gnu::noinline]] void StoreTexel(Byte *image, const Int pitch, const Int x, const Int y, const BLOCK_TEXEL kind, const Byte *texel)
{
   // Not taken here, because Side is a multiple of 4 and the last block ends at 2047, but its cost
   // belongs to the path being measured. Negative positions are not tested.
   if(x >= Side || y >= Side) return;
   const Int size = BlockTexelSize(kind);
   Byte *const at = image + size_t(y) * pitch + size_t(x) * size;
   switch(kind) {
      case BLOCK_TEXEL_COLOR: std::memcpy(at, texel, 4); break;
      case BLOCK_TEXEL_SBYTE: at[0] = Byte(SignedByte(SignedValue(SByte(texel[0])))); break;
      case BLOCK_TEXEL_SBYTE_PAIR:
         at[0] = Byte(SignedByte(SignedValue(SByte(texel[0]))));
         at[1] = Byte(SignedByte(SignedValue(SByte(texel[1]))));
         break;
      case BLOCK_TEXEL_HALF_RGB: {
         // Copied through local arrays because the byte pointers need not be aligned for UShort.
         UShort in[3], out[3];
         std::memcpy(in, texel, sizeof(in));
         for(Int c = 0; c < 3; c++) FloatToHalf(out[c], HalfToFloat(in[c]));
         std::memcpy(at, out, sizeof(out));
      } break;
   }
}

void TexelsAndCopy(benchmark::State &state, const IMAGE_TYPE type)
{
   const BlockDecoderPair &pair = *BlockDecoders(type);
   const std::vector<Byte> blocks = Blocks(type);
   const Int blockBytes = ImageTypeInfos[type].blockBytes, texel = BlockTexelSize(pair.kind), pitch = Side * texel;
   std::vector<Byte> image(size_t(pitch) * Side);
   // Room for 16 texels of up to 8 bytes; a larger texel kind needs a larger array.
   Byte texels[16 * 8];
   for(auto _ : state) {
      const Byte *block = blocks.data();
      for(Int by = 0; by < BlocksAcross; by++)
         for(Int bx = 0; bx < BlocksAcross; bx++, block += blockBytes) {
            pair.texels(block, texels);
            // The array is packed row by row: i = 6 is column 2 of row 1.
            for(Int i = 0; i < 16; i++) StoreTexel(image.data(), pitch, bx * 4 + (i & 3), by * 4 + (i >> 2), pair.kind, texels + i * texel);
         }
      benchmark::DoNotOptimize(image.data());
   }
   Report(state);
}

// flags must name the same format as type. BC1 blocks take 8 bytes and the others used here 16, so
// a mismatch could read past the end of blocks.
void Squish(benchmark::State &state, const IMAGE_TYPE type, const int flags)
{
   const std::vector<Byte> blocks = Blocks(type);
   std::vector<Byte> image(size_t(Side) * Side * 4);
   for(auto _ : state) {
      squish::DecompressImage(image.data(), Side, Side, Side * 4, blocks.data(), flags);
      benchmark::DoNotOptimize(image.data());
   }
   Report(state);
}

// Ends in its own semicolon, so the uses below have none.
#define DECODER_BENCHES(name, type) \
   BENCHMARK_CAPTURE(Pitch, name, type)->Unit(benchmark::kMillisecond); \
   BENCHMARK_CAPTURE(TexelsAndCopy, name, type)->Unit(benchmark::kMillisecond);

DECODER_BENCHES(BC1, IMAGE_BC1)
BENCHMARK_CAPTURE(Squish, BC1, IMAGE_BC1, squish::kDxt1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Squish, BC2, IMAGE_BC2, squish::kDxt3)->Unit(benchmark::kMillisecond);
DECODER_BENCHES(BC3, IMAGE_BC3)
BENCHMARK_CAPTURE(Squish, BC3, IMAGE_BC3, squish::kDxt5)->Unit(benchmark::kMillisecond);
DECODER_BENCHES(BC5, IMAGE_BC5)
DECODER_BENCHES(BC6H, IMAGE_BC6)
DECODER_BENCHES(BC7, IMAGE_BC7)
DECODER_BENCHES(ETC2_RGBA, IMAGE_ETC2_RGBA)

} // namespace

BENCHMARK_MAIN();
