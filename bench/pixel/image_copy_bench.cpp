// Image::copy as the engine's conversion road: a 4096 x 4096 sRGB image to 1024 x 1024 with its full
// mip chain (filter 10) on the image worker pool, against stb_image_resize's sRGB resize of the top
// level followed by one halving per level on one thread; beside it the blurred mip chain of a
// 128 x 128 cube with 8 levels and the in-place RGB8 to RGBA8 sRGB conversion of a 2048 x 2048 image.
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/ImageCopy.h"
#include "Graphics/SRGBTables.h"

#include <benchmark/benchmark.h>
#include <stb/stb_image_resize.h>

#include <cstring>
#include <random>
#include <vector>

using namespace TG;

namespace {

constexpr Int Big = 4096, Small = 1024;

const Image &Picture()
{
   static Image image;
   if(!image.memory) {
      FillSRGBTables();
      image.create(Big, Big, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY, 1, false);
      std::mt19937 random(7);
      for(Int y = 0; y < Big; y++)
         for(Int x = 0; x < Big; x++) {
            Byte *p = image.lockData + size_t(y) * image.pitch + size_t(x) * 4;
            const Int n = Int(random() & 31);
            p[0] = Byte((x / 16 + n) & 255); p[1] = Byte((y / 8 + n) & 255); p[2] = Byte(((x ^ y) / 32 + n) & 255); p[3] = 255;
         }
   }
   return image;
}

// Pixels written per iteration: the whole destination chain.
Dbl ChainPixels() { Dbl n = 0; for(Int s = Small; s >= 1; s /= 2) n += Dbl(s) * s; return n; }

// Argument 0: the full chain; 1: the top level alone (the resize without the chain).
void ChainToSmall(benchmark::State &state)
{
   const Image &src = Picture();
   const Int mips = Int(state.range(0));
   for(auto _ : state) {
      Image dst;
      if(!src.copy(dst, Small, Small, 1, -1, -1, mips, 10, 0, 10)) state.SkipWithError("copy failed");
      benchmark::DoNotOptimize(dst.memory);
   }
   state.counters["MPix/s"] = benchmark::Counter((mips ? Dbl(Small) * Small : ChainPixels()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ChainToSmall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void StbChainToSmall(benchmark::State &state)
{
   const Image &src = Picture();
   std::vector<std::vector<unsigned char>> levels;
   for(Int s = Small; s >= 1; s /= 2) levels.emplace_back(size_t(s) * s * 4);
   for(auto _ : state) {
      stbir_resize_uint8_srgb(src.lockData, Big, Big, Int(src.pitch), levels[0].data(), Small, Small, 0, 4, 3, 0);
      for(size_t i = 1; i < levels.size(); i++) {
         const Int from = Small >> (i - 1), to = Small >> i;
         stbir_resize_uint8_srgb(levels[i - 1].data(), from, from, 0, levels[i].data(), to, to, 0, 4, 3, 0);
      }
      benchmark::DoNotOptimize(levels.back().data());
   }
   state.counters["MPix/s"] = benchmark::Counter(ChainPixels() / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(StbChainToSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BlurredCubeChain(benchmark::State &state)
{
   FillSRGBTables();
   Image cube;
   cube.create(128, 128, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY_CUBE, 1, false);
   std::mt19937 random(9);
   for(Int face = 0; face < 6; face++) {
      Byte *p = cube.pixelData(0, face);
      for(Int i = 0; i < 128 * 128 * 4; i++) p[i] = Byte(random());
   }
   for(auto _ : state) {
      Image blurred;
      if(!cube.copy(blurred, -1, -1, -1, -1, IMAGE_MEMORY_CUBE, 8, 10, COPY_BLUR_CUBE)) state.SkipWithError("copy failed");
      benchmark::DoNotOptimize(blurred.memory);
   }
}
BENCHMARK(BlurredCubeChain)->Unit(benchmark::kMillisecond)->UseRealTime();

void RGB8ToRGBA8SRGBInPlace(benchmark::State &state)
{
   FillSRGBTables();
   constexpr Int Side = 2048;
   for(auto _ : state) {
      state.PauseTiming();
      Image image;
      image.create(Side, Side, 1, IMAGE_R8G8B8, IMAGE_MEMORY, 1, false);
      std::memset(image.memory, 0x5A, size_t(image.memSize()));
      state.ResumeTiming();
      if(!image.copy(image, -1, -1, -1, IMAGE_R8G8B8A8_SRGB)) state.SkipWithError("copy failed");
      benchmark::DoNotOptimize(image.memory);
   }
   state.counters["MPix/s"] = benchmark::Counter(Dbl(Side) * Side / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(RGB8ToRGBA8SRGBInPlace)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
