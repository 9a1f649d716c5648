// A whole patch update over HTTPS against the shell's own tools: the local test peers' nginx serves
// a signed build of about 2 GB in 64 objects (half noise, half text; bench/patch_update/make-fixture
// makes it once in the build folder). The launcher's patch run (manifest check, the eight download
// workers, placing) installs it into an empty folder; the reference fetches the same objects with
// "curl | zstd -d | sha256sum", 8 at a time. Both are wall times of one run; the patch run's peak
// resident memory is its process's own.
//   patch_update_bench [--bytes=N] [--objects=N] [--fixture=DIR] [benchmark flags]
#include <benchmark/benchmark.h>

#include "Misc/Log.h"
#include "Misc/Str.h"
#include "patcher/manifest.h"
#include "patcher/patch_run.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr long long PeakTarget = 805306368LL + 67108864LL; // the in-flight budget and one piece

struct Settings {
   long long bytes   = 2147483648LL;
   int       objects = 64;
   fs::path  fixture;
};

struct Measured {
   double    launcherSeconds = 0, referenceSeconds = 0;
   long long launcherPeak = 0;
};

Settings Options;
Measured Results;

std::string Quoted(const std::string &text)
{
   std::string out = "'";
   for(const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
   return out + "'";
}

bool Shell(const std::string &command) { return std::system(command.c_str()) == 0; }

std::string ReadFile(const fs::path &path)
{
   std::ifstream in(path, std::ios::binary);
   std::ostringstream out;
   out << in.rdbuf();
   return out.str();
}

std::map<std::string, std::string> ReadEnvFile(const fs::path &path)
{
   std::map<std::string, std::string> env;
   std::ifstream in(path);
   for(std::string line; std::getline(in, line);)
   {
      const std::size_t eq = line.find('=');
      if(line.empty() || line[0] == '#' || eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      if(value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
      env[line.substr(0, eq)] = value;
   }
   return env;
}

// The peers of one run, serving the fixture's build in place of their demo build; stopped on exit.
struct Peers {
   fs::path    run = fs::path("/tmp") / ("vnh-patch-update-" + std::to_string(getpid()));
   std::string origin, ca, key;
   bool        up = false;

   bool start()
   {
      const std::string peers = std::string(SOURCE_ROOT) + "/tools/peers";
      if(!Shell(Quoted(peers + "/start") + " --key " + Quoted((Options.fixture / "key.pem").string()) + " " +
                Quoted(run.string()) + " >/dev/null"))
         return false;
      up = true;
      const fs::path served = run / "origin";
      std::error_code e;
      fs::remove_all(served / "files", e);
      fs::remove_all(served / "manifests", e);
      fs::create_directory_symlink(Options.fixture / "build" / "files", served / "files", e);
      if(e) return false;
      fs::create_directory_symlink(Options.fixture / "build" / "manifests", served / "manifests", e);
      if(e) return false;
      const auto env = ReadEnvFile(run / "peers.env");
      origin = env.count("VNH_PATCH_ORIGIN") ? env.at("VNH_PATCH_ORIGIN") : "";
      ca     = env.count("TG_TLS_TEST_CA") ? env.at("TG_TLS_TEST_CA") : "";
      key    = ReadFile(Options.fixture / "key.pub.pem");
      setenv("TG_TLS_TEST_CA", ca.c_str(), 1);
      return !origin.empty() && !ca.empty() && !key.empty();
   }
  ~Peers()
   {
      if(up) Shell(Quoted(std::string(SOURCE_ROOT) + "/tools/peers/stop") + " " + Quoted(run.string()) + " >/dev/null");
   }
};

Peers *Served = nullptr;

double Seconds(std::chrono::steady_clock::time_point from)
{
   return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The patch run in a child process of its own, so that its peak resident memory is measured alone.
void BM_PatchRun(benchmark::State &state)
{
   const fs::path install = Options.fixture / ("install-" + std::to_string(getpid()));
   const fs::path log = Options.fixture / "patch_update.log";
   for(auto _ : state)
   {
      std::error_code e;
      fs::remove_all(install, e);
      fs::create_directories(install);
      const auto start = std::chrono::steady_clock::now();
      const pid_t child = fork();
      if(child == 0)
      {
         TG::SetLogName(TG::Str(log.c_str()));
         const bool ok = PatcherRun(Served->origin, install.string(), Served->key, false, {}, nullptr, nullptr);
         _exit(ok ? 0 : 1);
      }
      int status = 0;
      rusage usage{};
      const bool ran = child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      const double seconds = Seconds(start);
      state.SetIterationTime(seconds);
      if(!ran)
      {
         state.SkipWithError(("the patch run failed; see " + log.string()).c_str());
         break;
      }
      Results.launcherSeconds = seconds;
      Results.launcherPeak    = (long long)usage.ru_maxrss * 1024;
   }
   state.counters["peak_rss_bytes"] = double(Results.launcherPeak);
   state.counters["bytes_per_second"] = benchmark::Counter(double(Options.bytes), benchmark::Counter::kIsIterationInvariantRate);
   std::error_code e;
   fs::remove_all(install, e);
}

// curl | zstd -d | sha256sum over every object of the manifest, 8 at once; every digest checked.
void BM_CurlZstdSha(benchmark::State &state)
{
   vnhinstall::Manifest manifest;
   std::string error;
   if(!vnhinstall::parseManifest(ReadFile(Options.fixture / "build/manifests/v2/latest-windows.json"), manifest, &error))
   {
      state.SkipWithError(("manifest: " + error).c_str());
      return;
   }
   const fs::path list = Options.fixture / "reference.list", out = Options.fixture / "reference.out";
   {
      std::ofstream lines(list);
      std::set<std::string> seen;
      for(const auto &entry : manifest.tree)
      {
         const std::string object = entry.sha256 + (entry.zsize > 0 ? ".zst" : "");
         if(seen.insert(object).second)
            lines << Served->origin << "files/" << object << ' ' << (entry.zsize > 0 ? "zst" : "raw") << ' ' << entry.sha256 << '\n';
      }
   }
   const std::string command =
      "xargs -P 8 -L 1 sh -c 'if [ \"$1\" = zst ]; then curl -sS --cacert \"$CA\" \"$0\" | zstd -dcq; "
      "else curl -sS --cacert \"$CA\" \"$0\"; fi | sha256sum | grep -q \"^$2 \" || echo \"MISMATCH $0\"' < " +
      Quoted(list.string()) + " > " + Quoted(out.string());
   setenv("CA", Served->ca.c_str(), 1);
   for(auto _ : state)
   {
      const auto start = std::chrono::steady_clock::now();
      const bool ok = Shell(command);
      const double seconds = Seconds(start);
      state.SetIterationTime(seconds);
      if(!ok || !ReadFile(out).empty())
      {
         state.SkipWithError("the reference failed or a digest differed");
         break;
      }
      Results.referenceSeconds = seconds;
   }
   state.counters["bytes_per_second"] = benchmark::Counter(double(Options.bytes), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_CurlZstdSha)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Takes this program's own flags out of argv; false on a bad one.
bool TakeOptions(int &argc, char **argv)
{
   int kept = 1;
   for(int i = 1; i < argc; ++i)
   {
      const std::string arg = argv[i];
      auto value = [&](const char *name) { return arg.rfind(name, 0) == 0 ? arg.substr(std::strlen(name)) : std::string(); };
      if(!value("--bytes=").empty()) Options.bytes = std::atoll(value("--bytes=").c_str());
      else if(!value("--objects=").empty()) Options.objects = std::atoi(value("--objects=").c_str());
      else if(!value("--fixture=").empty()) Options.fixture = value("--fixture=");
      else argv[kept++] = argv[i];
   }
   argc = kept;
   if(Options.fixture.empty()) Options.fixture = fs::path(FIXTURE_ROOT) / ("patch_update-" + std::to_string(Options.bytes));
   Options.fixture = fs::absolute(Options.fixture);
   return Options.bytes > 0 && Options.objects > 0;
}

} // namespace

int main(int argc, char **argv)
{
   if(!TakeOptions(argc, argv))
   {
      std::fprintf(stderr, "patch_update_bench: --bytes and --objects must be positive\n");
      return 2;
   }
   benchmark::Initialize(&argc, argv);
   std::fprintf(stderr, "patch_update_bench: fixture %s (%lld bytes in %d objects)\n", Options.fixture.c_str(), Options.bytes,
                Options.objects);
   const std::string make = Quoted(std::string(SOURCE_ROOT) + "/bench/patch_update/make-fixture") + " " +
                            Quoted(Options.fixture.string()) + " " + std::to_string(Options.bytes) + " " +
                            std::to_string(Options.objects);
   if(!Shell(make))
   {
      std::fprintf(stderr, "patch_update_bench: the fixture could not be made\n");
      return 1;
   }
   Peers peers;
   if(!peers.start())
   {
      std::fprintf(stderr, "patch_update_bench: the peers did not start\n");
      return 1;
   }
   Served = &peers;
   Shell("cat " + Quoted((Options.fixture / "build/files").string()) + "/* > /dev/null"); // both start from a warm cache
   benchmark::RunSpecifiedBenchmarks();
   benchmark::Shutdown();
   if(Results.launcherSeconds > 0 && Results.referenceSeconds > 0)
      std::printf("patch_update: patch run %.2f s, curl|zstd|sha256sum %.2f s, ratio (curl / patch run) %.2f (target >= 1.0); "
                  "peak resident %lld bytes (target <= %lld)\n",
                  Results.launcherSeconds, Results.referenceSeconds, Results.referenceSeconds / Results.launcherSeconds,
                  Results.launcherPeak, PeakTarget);
   return 0;
}
