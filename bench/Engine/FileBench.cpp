// File::readBytes against the C library's fread, reading one 256 MiB file front to back in the
// same piece sizes. The file is written once to the temporary folder and removed at exit.
#include <benchmark/benchmark.h>

#include "File/File.h"
#include "Misc/Str.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace TG;

namespace {

constexpr Long FileBytes = Long(256) << 20;

struct BenchFile {
   BenchFile()
   {
      std::random_device seed;
      // The random number in the name keeps runs at the same time from sharing a file; the content
      // below has a fixed seed and is the same in each run.
      name = (std::filesystem::temp_directory_path() / ("tg-bench-" + std::to_string(seed()) + ".bin")).string();
      std::vector<char> chunk(1 << 20);
      std::mt19937 random(1);
      for(char &c : chunk) c = char(random());
      std::FILE *out = std::fopen(name.c_str(), "wb");
      // The same random 1 MiB chunk is written 256 times. If the file couldn't be opened, the loop
      // is skipped and the benchmarks find out when they open it.
      for(Long done = 0; out && done < FileBytes; done += Long(chunk.size())) std::fwrite(chunk.data(), 1, chunk.size(), out);
      if(out) std::fclose(out);
   }
  ~BenchFile() { std::remove(name.c_str()); }

   std::string name;
};

const std::string &BenchFileName()
{
   // Made when the first benchmark asks for the name; the destructor removes the file at normal
   // exit.
   static const BenchFile file;
   return file.name;
}

void EngineRead(benchmark::State &state)
{
   const Int piece = Int(state.range(0));
   const Str name(BenchFileName().c_str());
   std::vector<Byte> buffer(static_cast<size_t>(piece));
   File f;
   for(auto _ : state)
   {
      if(!f.readStd(name)) { state.SkipWithError("open failed"); break; }
      Long total = 0;
      while(const Int got = f.readBytes(buffer.data(), piece)) total += got;
      benchmark::DoNotOptimize(total);
      // Reading stops at the first 0, which an error could also cause, so the total is checked
      // against the full size.
      if(total != FileBytes) { state.SkipWithError("short read"); break; }
   }
   state.SetBytesProcessed(Long(state.iterations()) * FileBytes);
}

void CRead(benchmark::State &state)
{
   const size_t piece = size_t(state.range(0));
   const std::string &name = BenchFileName();
   std::vector<Byte> buffer(piece);
   for(auto _ : state)
   {
      std::FILE *in = std::fopen(name.c_str(), "rb");
      if(!in) { state.SkipWithError("open failed"); break; }
      Long total = 0;
      while(const size_t got = std::fread(buffer.data(), 1, piece, in)) total += Long(got);
      // Closed before the size check, so that leaving the loop there doesn't keep the handle open.
      std::fclose(in);
      benchmark::DoNotOptimize(total);
      if(total != FileBytes) { state.SkipWithError("short read"); break; }
   }
   state.SetBytesProcessed(Long(state.iterations()) * FileBytes);
}

} // namespace

// Pieces of 4 KiB, 64 KiB and 1 MiB: 65536, 1024 x 4 and 256 reads with data per pass, so small
// pieces show the cost per call.
BENCHMARK(EngineRead)->Name("FileRead/Engine")->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(CRead)->Name("FileRead/fread")->Arg(4 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
