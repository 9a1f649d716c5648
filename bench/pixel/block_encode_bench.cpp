// The BC1, BC3, BC4 and BC5 encoders against stb_dxt's normal and high-quality modes, on one thread
// and (ours) on the image workers, with the PSNR of each decode beside; and ASTC decoding through the
// context pool against a context allocated per decode and against the library driven directly.
#include "Engine/Graphics/Pixel/BlockFixtures.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageThreads.h"
#include "Graphics/Pixel/BC.h"
#include "Graphics/Pixel/BCEncode.h"
#include "Graphics/SRGBTables.h"

#include <astcenc.h>
#include <benchmark/benchmark.h>
#include <stb/stb_dxt.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

using namespace TG;

namespace {

// Times block compression and ASTC decompression and scores the compressed output. For the block
// types, a fixture is copied into an image, a job is filled to describe the work, and the timed
// loop runs that job on the caller or through the pool, while the stb path gathers its own 4x4
// texels. The result of the last iteration is then decoded and compared with the fixture, outside
// the timing. The ASTC half compresses its payload once per benchmark, then decodes the same
// blocks over and over.
constexpr IMAGE_TYPE Types[] = {IMAGE_BC1, IMAGE_BC3, IMAGE_BC4, IMAGE_BC5};
// Runs parallel to Types: the first benchmark argument indexes both, so the two must keep the same
// order and length.
const char *const TypeNames[] = {"BC1", "BC3", "BC4", "BC5"};

// The job holds pointers to the two images beside it, so an instance must stay where it is once
// Prepare has filled it.
struct Encoded {                           // one fixture in one type
   Image src, dst;
   BlockCompressJob job{};
};

void Prepare(Encoded &e, const BlockFixture &f, const IMAGE_TYPE type)
{
   FillSRGBTables();
   e.src.create(f.w, f.h, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1, false);
   // One copy for the whole picture, which relies on the image rows being as tight as the
   // fixture's: 256 pixels make 1024 bytes, with no padding between rows.
   std::memcpy(e.src.memory, f.rgba.data(), f.rgba.size());
   e.dst.create(f.w, f.h, 1, type, IMAGE_MEMORY, 1, false);
   e.job.blockBytes = ImageTypeInfos[type].blockBytes;
   // Whole blocks only: 256 x 256 gives 64 blocks across and 64 rows. A side that is not a
   // multiple of 4 would lose its remainder here.
   e.job.blocksX = f.w / 4; e.job.blockRows = f.h / 4;
   e.job.destSlice = e.dst.memory; e.job.encoder = BlockEncoderFor(type);
   e.job.src = &e.src; e.job.dst = &e.dst;
}

// How many leading channels take part in the error. BC1 is judged on colour alone, BC4 on red, BC5
// on red and green, so a channel the format does not carry cannot lower its score.
Int Channels(const IMAGE_TYPE type) { return type == IMAGE_BC4 ? 1 : type == IMAGE_BC5 ? 2 : type == IMAGE_BC1 ? 3 : 4; }

// Decodes block by block and averages the squared byte differences over every pixel and compared
// channel, then turns the mean into decibels.
double Psnr(const BlockFixture &f, const IMAGE_TYPE type, const Byte *blocks)
{
   const auto decode = type == IMAGE_BC4 ? DecompressBlockBC4 : type == IMAGE_BC5 ? DecompressBlockBC5 : type == IMAGE_BC1 ? DecompressBlockBC1 : DecompressBlockBC3;
   const Int bytes = ImageTypeInfos[type].blockBytes, channels = Channels(type);
   double sum = 0;
   for(Int by = 0; by < f.h / 4; by++)
      for(Int bx = 0; bx < f.w / 4; bx++) {
         Color t[16];
         // Blocks lie tightly, row after row. With 64 blocks per row and 8 bytes each, block bx =
         // 1, by = 2 starts at (2 * 64 + 1) * 8 = 1032.
         decode(blocks + (size_t(by) * (f.w / 4) + bx) * bytes, t);
         for(Int i = 0; i < 16; i++)
            for(Int c = 0; c < channels; c++) {
               // Texel i of a block is column i % 4 of row i / 4, so i = 6 is column 2, row 1.
               // Indexing from r relies on Color keeping its four channels as consecutive bytes.
               const double d = double((&t[i].r)[c]) - f.rgba[(size_t(4 * by + i / 4) * f.w + 4 * bx + i % 4) * 4 + c];
               sum += d * d;
            }
      }
   const double mse = sum / (double(f.w) * f.h * channels);
   // An exact match has no finite PSNR, so 99 stands in and the division by zero is avoided. A
   // mean squared error of 1 gives about 48.1 dB.
   return mse <= 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// stb_dxt over every block of the fixture.
void StbEncode(const BlockFixture &f, const IMAGE_TYPE type, const int mode, std::vector<Byte> &out)
{
   const Int bytes = ImageTypeInfos[type].blockBytes;
   // Allocates on the first pass only; later iterations ask for the same size and reuse the
   // memory.
   out.resize(size_t(f.w / 4) * (f.h / 4) * bytes);
   for(Int by = 0; by < f.h / 4; by++)
      for(Int bx = 0; bx < f.w / 4; bx++) {
         // All three layouts are filled whatever the type, so the gathering costs the same in each
         // run and is part of the measured time.
         Byte rgba[64], red[16], rg[32];
         for(Int i = 0; i < 16; i++) {
            const Byte *p = &f.rgba[(size_t(4 * by + i / 4) * f.w + 4 * bx + i % 4) * 4];
            std::memcpy(rgba + 4 * i, p, 4);
            red[i] = p[0]; rg[2 * i] = p[0]; rg[2 * i + 1] = p[1];
         }
         Byte *block = &out[(size_t(by) * (f.w / 4) + bx) * bytes];
         // The mode reaches only the BC1 and BC3 call; BC4 and BC5 do the same work in the normal
         // and the high-quality benchmark.
         if(type == IMAGE_BC4)      stb_compress_bc4_block(block, red);
         else if(type == IMAGE_BC5) stb_compress_bc5_block(block, rg);
         else                       stb_compress_dxt_block(block, rgba, type == IMAGE_BC3, mode);
      }
}

// Built on first use and kept until exit, so references into it stay valid across benchmarks.
const std::vector<BlockFixture> &Fixtures() { static const std::vector<BlockFixture> f = BlockFixtures(256, 256); return f; }

// Arguments: type index, fixture index.
void BM_EncodeOneThread(benchmark::State &state)
{
   const BlockFixture &f = Fixtures()[state.range(1)];
   const IMAGE_TYPE type = Types[state.range(0)];
   Encoded e;
   Prepare(e, f, type);
   for(auto _ : state)
      for(Int row = 0; row < e.job.blockRows; row++) CompressBlockRow(row, e.job);
   // The total over all iterations, which kIsRate divides by the elapsed time. One iteration is
   // 0.065536 MPix, so 1 ms per iteration reads as about 65.5 MPix/s.
   state.counters["MPix/s"] = benchmark::Counter(double(f.w) * f.h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
   state.counters["PSNR"] = Psnr(f, type, e.dst.memory);
   state.SetLabel(std::string(TypeNames[state.range(0)]) + " " + f.name);
}

void BM_EncodePool(benchmark::State &state)
{
   const BlockFixture &f = Fixtures()[state.range(1)];
   const IMAGE_TYPE type = Types[state.range(0)];
   Encoded e;
   Prepare(e, f, type);
   // Asks for the pool ahead of the loop, so that any set-up on first use stays out of the timing.
   ImageThreads();
   for(auto _ : state) CompressBlockRows(e.job);
   state.counters["MPix/s"] = benchmark::Counter(double(f.w) * f.h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
   state.counters["PSNR"] = Psnr(f, type, e.dst.memory);
   state.SetLabel(std::string(TypeNames[state.range(0)]) + " " + f.name);
}

void BM_Stb(benchmark::State &state, const int mode)
{
   const BlockFixture &f = Fixtures()[state.range(1)];
   const IMAGE_TYPE type = Types[state.range(0)];
   std::vector<Byte> out;
   for(auto _ : state) StbEncode(f, type, mode, out);
   state.counters["MPix/s"] = benchmark::Counter(double(f.w) * f.h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
   state.counters["PSNR"] = Psnr(f, type, out.data());
   state.SetLabel(std::string(TypeNames[state.range(0)]) + " " + f.name);
}
void BM_StbNormal  (benchmark::State &state) { BM_Stb(state, STB_DXT_NORMAL); }
void BM_StbHighQual(benchmark::State &state) { BM_Stb(state, STB_DXT_HIGHQUAL); }

void EncodeArgs(benchmark::internal::Benchmark *b)
{
   // Crosses the four types with fixtures 0 to 3, 16 runs per benchmark; the fixture list must
   // hold at least four entries.
   for(Int t = 0; t < 4; t++) for(Int f = 0; f < 4; f++) b->Args({t, f});
}

BENCHMARK(BM_EncodeOneThread)->Apply(EncodeArgs)->Unit(benchmark::kMillisecond);
// Wall time, because CPU time would count the calling thread and miss the work done on the
// workers.
BENCHMARK(BM_EncodePool)->Apply(EncodeArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StbNormal)->Apply(EncodeArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StbHighQual)->Apply(EncodeArgs)->Unit(benchmark::kMillisecond);

// ASTC 4x4 blocks of a photo-like fixture, made once with the library's own compressor.
struct ASTCPayload {
   Int w, h;
   std::vector<Byte> blocks;
};

// The side must be a multiple of 4, as the payload is sized in whole 16-byte blocks: a side of 64
// gives 16 * 16 * 16 = 4096 bytes.
ASTCPayload Compressed(const Int side)
{
   const BlockFixture f = BlockFixtures(side, side)[1];
   astcenc_config config;
   astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FASTEST, 0, &config);
   astcenc_context *context = nullptr;
   const UInt threads = std::thread::hardware_concurrency();
   astcenc_context_alloc(&config, threads, &context);
   // The library's image struct takes mutable pointers for input and output alike; compression
   // only reads through this one.
   void *slices[1] = {const_cast<Byte *>(f.rgba.data())};
   astcenc_image image{UInt(side), UInt(side), 1, ASTCENC_TYPE_U8, slices};
   const astcenc_swizzle order{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
   ASTCPayload p{side, side, std::vector<Byte>(size_t(side / 4) * (side / 4) * 16)};
   std::vector<std::thread> workers;
   // Every thread makes the same call with its own index and the library shares the blocks out
   // among them. The index is captured by value because t moves on while the threads start.
   for(UInt t = 0; t < threads; t++)
      workers.emplace_back([&, t] { astcenc_compress_image(context, &image, &order, p.blocks.data(), p.blocks.size(), t); });
   // All threads must have left the context before it is freed.
   for(std::thread &w : workers) w.join();
   astcenc_context_free(context);
   return p;
}

void ASTCSource(Image &src, const ASTCPayload &p)
{
   src.create(p.w, p.h, 1, IMAGE_ASTC_4x4, IMAGE_MEMORY, 1, false);
   std::memcpy(src.memory, p.blocks.data(), p.blocks.size());
}

void BM_ASTCDecodePooledContext(benchmark::State &state)
{
   // Static because the benchmark library may call this function several times while it settles on
   // an iteration count; the compression then runs once.
   static const ASTCPayload p = Compressed(64);
   Image src, dst;
   ASTCSource(src, p);
   for(auto _ : state) benchmark::DoNotOptimize(src.decompressASTC(dst, 1));
}

void BM_ASTCDecodeFreshContext(benchmark::State &state)
{
   static const ASTCPayload p = Compressed(64);
   std::vector<Byte> out(size_t(p.w) * p.h * 4);
   void *slices[1] = {out.data()};
   astcenc_image image{UInt(p.w), UInt(p.h), 1, ASTCENC_TYPE_U8, slices};
   const astcenc_swizzle order{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
   astcenc_config config;
   astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &config);
   // Allocation and release are inside the loop on purpose: their cost is what separates this from
   // the pooled run. The config does not change and is prepared outside.
   for(auto _ : state) {
      astcenc_context *context = nullptr;
      astcenc_context_alloc(&config, 1, &context);
      astcenc_decompress_image(context, p.blocks.data(), p.blocks.size(), &image, &order, 0);
      astcenc_context_free(context);
   }
}

void BM_ASTCDecodeLargeOnPool(benchmark::State &state)
{
   static const ASTCPayload p = Compressed(2048);
   Image src, dst;
   ASTCSource(src, p);
   for(auto _ : state) benchmark::DoNotOptimize(src.decompressASTC(dst, 1));
   state.counters["MPix/s"] = benchmark::Counter(double(p.w) * p.h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

// The library with as many threads of its own as the image pool has workers plus the caller.
void BM_ASTCDecodeLargeLibrary(benchmark::State &state)
{
   static const ASTCPayload p = Compressed(2048);
   // The caller decodes too, as index 0, hence one more than the pool's workers.
   const UInt threads = UInt(ImageThreads().threads() + 1);
   std::vector<Byte> out(size_t(p.w) * p.h * 4);
   void *slices[1] = {out.data()};
   astcenc_image image{UInt(p.w), UInt(p.h), 1, ASTCENC_TYPE_U8, slices};
   const astcenc_swizzle order{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
   astcenc_config config;
   astcenc_config_init(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FASTEST, ASTCENC_FLG_DECOMPRESS_ONLY, &config);
   astcenc_context *context = nullptr;
   astcenc_context_alloc(&config, threads, &context);
   for(auto _ : state) {
      // A context shared by several threads must be reset before it decodes again, and only while
      // no thread is inside it; the joins at the end of the previous iteration ensure that.
      astcenc_decompress_reset(context);
      // Starting and joining the threads is repeated per decode and so belongs to the measured
      // time.
      std::vector<std::thread> workers;
      for(UInt t = 1; t < threads; t++)
         workers.emplace_back([&, t] { astcenc_decompress_image(context, p.blocks.data(), p.blocks.size(), &image, &order, t); });
      astcenc_decompress_image(context, p.blocks.data(), p.blocks.size(), &image, &order, 0);
      for(std::thread &w : workers) w.join();
   }
   astcenc_context_free(context);
   state.counters["MPix/s"] = benchmark::Counter(double(p.w) * p.h * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ASTCDecodePooledContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ASTCDecodeFreshContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ASTCDecodeLargeOnPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ASTCDecodeLargeLibrary)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
BENCHMARK_MAIN();
