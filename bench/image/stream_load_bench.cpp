// Texture streaming on one lavapipe device without validation: a 4096 x 4096 RGBA8 IMG with 13
// mips stored in a pak on disk, loaded by name through the "Image" cache, against the same file
// loaded with every mip at once by Image::load (not a cache element, so never streamed), in the
// same run. Reported: the time until the load returns and the texture is usable (target: at most
// 0.25x the full load) and, beside it, the time until the swap of the complete image is applied
// (target: within 1.2x the full load).
#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Image/StreamLoad.h"
#include "Graphics/Pixel/ImageType.h"
#include "Misc/Str.h"
#include "Engine/Graphics/Gpu/EngineGlobals.h"
#include "GpuTestDevice.h"
#include "PakWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace TG;
using Clock = std::chrono::steady_clock;

constexpr Int Side = 4096;

// The device globals, the usage bytes and a pak on disk holding "big.img".
struct Engine {
   GpuTestDevice gpu;
   std::string   pak;
   Engine()
   {
      GpuTestEnv::useLavapipe();
      if(!gpu.create(false) || !Fixture::AdoptTestDevice(gpu, gpu.getDeviceProcAddr)) {
         std::fprintf(stderr, "no lavapipe device\n");
         std::exit(1);
      }
      ImageTypeUsageFill(gpu.physicalDevice);
      Image image;
      if(!image.create(Side, Side, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 13)) std::exit(1);
      for(Int mip = 0; mip < image.mips; mip++) {
         if(!image.lock(LOCK_WRITE, mip)) std::exit(1);
         for(UInt i = 0; i < image.pitch2; i++) image.lockData[i] = Byte(i * 13 + mip * 7);
         image.unlock();
      }
      File f;
      f.writeMemBlocks(1 << 20);
      if(!image.save(f)) std::exit(1);
      std::vector<std::uint8_t> bytes(size_t(f.size()));
      f.setPos(0);
      f.get(bytes.data(), Int(bytes.size()));
      bytes[18] = IMAGE_2D;                 // the mode byte: "IMG\0", version, w, h, d, type, mode
      std::vector<PakWriter::Item> items(1);
      items[0].path = "big.img";
      items[0].data = std::move(bytes);
      pak = (std::filesystem::temp_directory_path() / ("stream_load_bench_" + std::to_string(getpid()) + ".pak")).string();
      std::string error;
      if(!PakWriter::Write(pak, items, PakWriter::Options(), error) || !Paks.add(Str(pak.c_str()))) {
         std::fprintf(stderr, "pak: %s\n", error.c_str());
         std::exit(1);
      }
   }
  ~Engine()
   {
      ShutStreamLoad();
      ImageCache.del();
      retire();
      Paks.del();
      std::filesystem::remove(pak);
      Fixture::ReleaseTestDevice();
   }
   static void retire() { for(Int slot = 0; slot < VkFrameSlots; slot++) VkRetireFrameSlot(slot); }
};

Engine &Shared()
{
   static Engine engine;
   return engine;
}

Dbl Seconds(const Clock::time_point a, const Clock::time_point b) { return std::chrono::duration<Dbl>(b - a).count(); }

void BM_FullLoad(benchmark::State &state)
{
   Shared();
   for(auto _ : state) {
      Image image;
      const Clock::time_point start = Clock::now();
      const Bool ok = image.load(Str("big.img"));
      const Clock::time_point end = Clock::now();
      if(!ok || image.streamFlags) { state.SkipWithError("the full load failed or streamed"); break; }
      state.SetIterationTime(Seconds(start, end));
      image.del();
      Engine::retire();
   }
}
BENCHMARK(BM_FullLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

// The time until the load by name returns (usable) or until the complete image is swapped in.
void Streamed(benchmark::State &state, const Bool untilApplied)
{
   Shared();
   for(auto _ : state) {
      const Clock::time_point start = Clock::now();
      ImagePtr image;
      image.requireName(u"big.img");
      Clock::time_point end = Clock::now();
      if(!image.is() || image->streamFlags != 3) { state.SkipWithError("the load did not stream"); break; }
      if(untilApplied) {
         while(image->streamFlags & 1) {
            {
               const ScopedSyncLock gpu(D.GpuLock);
               StreamLoadApplyFrame();
            }
            if(image->streamFlags & 1) std::this_thread::yield();
         }
         end = Clock::now();
         if(image->streamFlags) { state.SkipWithError("the stream failed"); break; }
      }
      state.SetIterationTime(Seconds(start, end));
      image.clear();
      ImageCache.del();                     // waits for nothing: a job in flight is cancelled
      while(!StreamLoadIdle()) {
         const ScopedSyncLock gpu(D.GpuLock);
         StreamLoadApplyFrame();
      }
      Engine::retire();
   }
}
void BM_StreamedUsable(benchmark::State &state) { Streamed(state, false); }
void BM_StreamedApplied(benchmark::State &state) { Streamed(state, true); }
BENCHMARK(BM_StreamedUsable)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_StreamedApplied)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

BENCHMARK_MAIN();
