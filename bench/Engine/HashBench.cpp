// MD5 and SHA-256 against OpenSSL's EVP digests over the same 64 MiB buffer.
#include <benchmark/benchmark.h>

#include "Misc/Hash.h"

#include <openssl/evp.h>

#include <random>
#include <vector>

using namespace TG;

namespace {

const std::vector<TG::Byte> &Buffer()
{
   // Filled once, on first use and before the timed loops; the size must stay within Int for the
   // cast in Engine.
   static const std::vector<TG::Byte> data = [] {
      std::vector<TG::Byte> d(64 << 20);
      std::mt19937 random(1);
      for(TG::Byte &b : d) b = TG::Byte(random());
      return d;
   }();
   return data;
}

template<typename Digest> void Engine(benchmark::State &state)
{
   const auto &data = Buffer();
   for(auto _ : state)
   {
      // A new digest in each iteration, so no state carries over from the finished one.
      Digest d;
      d.update(data.data(), Int(data.size()));
      benchmark::DoNotOptimize(d.finish());
   }
   state.SetBytesProcessed(Long(state.iterations()) * Long(data.size()));
}

void OpenSsl(benchmark::State &state, const EVP_MD *md)
{
   const auto &data = Buffer();
   TG::Byte out[EVP_MAX_MD_SIZE];
   for(auto _ : state)
   {
      unsigned size = 0;
      // One call does the setup, the hashing and the finish, matching the work timed in Engine.
      // The buffer has room for the largest digest, and size receives the length in use.
      EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
      benchmark::DoNotOptimize(out);
   }
   state.SetBytesProcessed(Long(state.iterations()) * Long(data.size()));
}

} // namespace

BENCHMARK_TEMPLATE(Engine, MD5)->Name("MD5/Engine")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenSsl, md5, EVP_md5())->Name("MD5/OpenSSL")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Engine, SHA256)->Name("SHA256/Engine")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OpenSsl, sha256, EVP_sha256())->Name("SHA256/OpenSSL")->Unit(benchmark::kMillisecond);
