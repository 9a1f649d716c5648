// The check-only pass over 10^4 unchanged files: with a full patch state (warm, nothing hashed)
// against none (cold, every file hashed). The manifest comes from a signed folder build.
#include <benchmark/benchmark.h>

#include "launcher/patcher/origin_fixture.h"
#include "patcher/check_only.h"
#include "shell/launcher_log.h"

#include <filesystem>
#include <memory>

namespace {

// Both benchmarks share one installed folder, which setup() builds on first use, before any timing
// starts. A check passes only if the call succeeds and counts zero files in filesTotal. The two
// differ in the saved state: the cold one deletes it before each timed check, the warm one deletes
// it once and lets an untimed check write it again.
constexpr int FileCount = 10000;
constexpr int FileBytes = 32768;

struct CheckSetup {
   PatcherTest::BuildOrigin   build;
   PatcherTest::InstallFolder install;
   CheckSetup()
   {
      for(int i = 0; i < FileCount; ++i)
      {
         std::string content(FileBytes, char('a' + i % 26));
         // The fill letter repeats after 26 files, so files 0 and 26 differ just in these digits,
         // 10000000 and 10000026. Eight digits replace eight letters, which keeps the size at
         // FileBytes.
         content.replace(0, 8, std::to_string(10000000 + i));
         build.files.push_back({"Bin/d" + std::to_string(i / 100) + "/f" + std::to_string(i), content, "", false, false});
      }
      build.publish();
      build.installInto(install);
   }
   bool check()
   {
      PatchStatus status;
      return PatcherCheck(build.origin(), install.dir(), PatcherTest::TestKey::get().publicPem(), status, nullptr, {}) &&
             status.filesTotal == 0;
   }
   void dropState() { std::filesystem::remove(install.path / ".vnh-patch-state"); }
};

CheckSetup &setup()
{
   static const std::unique_ptr<CheckSetup> once = std::make_unique<CheckSetup>();
   return *once;
}

void BM_CheckCold(benchmark::State &state)
{
   CheckSetup &s = setup();
   for(auto _ : state)
   {
      state.PauseTiming();
      s.dropState();
      state.ResumeTiming();
      if(!s.check()) state.SkipWithError("check failed");
   }
}

void BM_CheckWarm(benchmark::State &state)
{
   CheckSetup &s = setup();
   // Makes the start the same whether or not the cold benchmark ran before.
   s.dropState();
   if(!s.check()) state.SkipWithError("check failed"); // records every hash once
   for(auto _ : state)
      if(!s.check()) state.SkipWithError("check failed");
}

BENCHMARK(BM_CheckCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
