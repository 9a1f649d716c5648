// A whole patch update over HTTPS against the shell's own tools: the local test peers' nginx serves
// a signed build of about 2 GB in 64 objects (half noise, half text; bench/patch_update/make-fixture
// makes it once in the build folder). The launcher's patch run (manifest check, the eight download
// workers, placing) installs it into an empty folder. Two references fetch the same objects, 8 at a
// time: the equal-work one does per object "curl | zstd -d | tee .part | sha256sum", syncs the
// ".part" and renames it into an empty folder on the same file system; the no-write one is
// "curl | zstd -d | sha256sum". Each runs in a child process: its wall time, its CPU time from
// wait4 (user and system, its descendants included) and, for the patch run, its peak resident memory.
// The suite each connection negotiated is printed, with Mbed TLS's single-core record decryption for
// that suite and its SHA-256, so the table shows which share of a gap is the library's.
//   patch_update_bench [--bytes=N] [--objects=N] [--fixture=DIR] [benchmark flags]
// Profile of the patch run alone (the child of the benchmark process):
//   perf record -g -F 999 -o patch.perf -- build/release/bench/patch_update_bench --benchmark_filter=PatchRun
//   perf report -i patch.perf --no-children --sort dso,symbol
#include <benchmark/benchmark.h>

#include "Misc/Log.h"
#include "Misc/Str.h"
#include "patcher/content_hash.h"
#include "patcher/manifest.h"
#include "patcher/patch_run.h"

#include "../download/TlsRate.h"

#include <mbedtls/cipher.h>
#include <mbedtls/ssl_ciphersuites.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
#include <vector>

namespace {

using BenchTls::ThreadCpuSeconds;
using BenchTls::TlsRecordBytesPerSecond;

namespace fs = std::filesystem;

constexpr long long PeakTarget = 805306368LL + 67108864LL; // the in-flight budget and one piece

struct Settings {
   long long bytes   = 2147483648LL;
   int       objects = 64;
   fs::path  fixture;
};

// One child's figures: wall seconds, CPU seconds (user and system, its descendants included) and
// peak resident bytes, all from wait4.
struct Child {
   bool      ok = false;
   double    seconds = 0, cpu = 0;
   long long peak = 0;
};

struct Measured {
   Child patchRun, equalWork, noWrite;
};

Settings Options;
Measured Results;

double Seconds(std::chrono::steady_clock::time_point from)
{
   return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

double CpuSeconds(const rusage &usage)
{
   return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs body in a forked child and waits for it; the child's exit status 0 is success.
template <class Body> Child RunChild(const Body &body)
{
   Child measured;
   const auto start = std::chrono::steady_clock::now();
   const pid_t child = fork();
   if(child == 0) _exit(body() ? 0 : 1);
   int status = 0;
   rusage usage{};
   measured.ok = child > 0 && wait4(child, &status, 0, &usage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
   measured.seconds = Seconds(start);
   measured.cpu     = CpuSeconds(usage);
   measured.peak    = (long long)usage.ru_maxrss * 1024;
   return measured;
}

Child RunShell(const std::string &command)
{
   return RunChild([&] {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
      return false;
   });
}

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

// The patch run in a child process of its own, so that its peak resident memory is measured alone.
void BM_PatchRun(benchmark::State &state)
{
   const fs::path install = Options.fixture / ("install-" + std::to_string(getpid()));
   const fs::path log = Options.fixture / "patch_update.log";
   for(auto _ : state)
   {
      std::error_code e;
      fs::remove_all(install, e);
      fs::remove(log, e);
      fs::create_directories(install);
      const Child run = RunChild([&] {
         TG::SetLogName(TG::Str(log.c_str()));
         return PatcherRun(Served->origin, install.string(), Served->key, false, {}, nullptr, nullptr);
      });
      state.SetIterationTime(run.seconds);
      if(!run.ok)
      {
         state.SkipWithError(("the patch run failed; see " + log.string()).c_str());
         break;
      }
      Results.patchRun = run;
   }
   state.counters["peak_rss_bytes"] = double(Results.patchRun.peak);
   state.counters["cpu_s_per_gb"] = Results.patchRun.cpu / (double(Options.bytes) / 1e9);
   state.counters["bytes_per_second"] = benchmark::Counter(double(Options.bytes), benchmark::Counter::kIsIterationInvariantRate);
   std::error_code e;
   fs::remove_all(install, e);
}

// "url kind sha256" per distinct object of the manifest; false with the reason on a bad manifest.
bool WriteObjectList(const fs::path &list, std::string &error)
{
   vnhinstall::Manifest manifest;
   if(!vnhinstall::parseManifest(ReadFile(Options.fixture / "build/manifests/v2/latest-windows.json"), manifest, &error)) return false;
   std::ofstream lines(list);
   std::set<std::string> seen;
   for(const auto &entry : manifest.tree)
   {
      const std::string object = entry.sha256 + (entry.zsize > 0 ? ".zst" : "");
      if(seen.insert(object).second)
         lines << Served->origin << "files/" << object << ' ' << (entry.zsize > 0 ? "zst" : "raw") << ' ' << entry.sha256 << '\n';
   }
   return bool(lines.flush());
}

// The suites curl reported ("SSL connection using ..."), with how many connections used each.
std::string SuitesIn(const fs::path &folder)
{
   std::map<std::string, int> suites;
   std::error_code e;
   for(const auto &file : fs::directory_iterator(folder, e))
   {
      std::istringstream in(ReadFile(file.path()));
      for(std::string line; std::getline(in, line);)
         if(const std::size_t at = line.find("SSL connection using "); at != std::string::npos)
            ++suites[line.substr(at + std::strlen("SSL connection using "))];
   }
   std::string text;
   for(const auto &[suite, count] : suites) text += (text.empty() ? "" : ", ") + suite + " x" + std::to_string(count);
   return text.empty() ? "?" : text;
}

std::string EqualWorkSuites, NoWriteSuites;

// Per object: curl, zstd -d for a compressed one, then either sha256sum alone (no write) or tee into
// a new ".part" hashed on the way, the ".part" synced and renamed into place (equal work); 8 at once,
// every digest checked.
void RunReference(benchmark::State &state, const bool writes)
{
   const std::string name = writes ? "equal-work" : "no-write";
   const fs::path list = Options.fixture / "reference.list", out = Options.fixture / ("reference-" + name + ".out");
   const fs::path place = Options.fixture / ("reference-" + name + "-" + std::to_string(getpid()));
   const fs::path tls = place.string() + ".tls";
   std::string error;
   if(!WriteObjectList(list, error))
   {
      state.SkipWithError(("manifest: " + error).c_str());
      return;
   }
   const std::string fetch = "curl -sS -v --cacert \"$CA\" \"$0\" 2>\"$TLS/$2\"";
   const std::string decoded = "{ if [ \"$1\" = zst ]; then " + fetch + " | zstd -dcq; else " + fetch + "; fi; }";
   const std::string perObject =
      writes ? decoded + " | tee \"$DIR/$2.part\" | sha256sum | grep -q \"^$2 \" && sync \"$DIR/$2.part\" && "
                         "mv \"$DIR/$2.part\" \"$DIR/$2\" || echo \"MISMATCH $0\""
             : decoded + " | sha256sum | grep -q \"^$2 \" || echo \"MISMATCH $0\"";
   const std::string command = "xargs -P 8 -L 1 sh -c " + Quoted(perObject) + " < " + Quoted(list.string()) + " > " +
                               Quoted(out.string());
   setenv("CA", Served->ca.c_str(), 1);
   setenv("DIR", place.c_str(), 1);
   setenv("TLS", tls.c_str(), 1);
   for(auto _ : state)
   {
      std::error_code e;
      fs::remove_all(place, e);
      fs::remove_all(tls, e);
      fs::create_directories(place);
      fs::create_directories(tls);
      const Child run = RunShell(command);
      state.SetIterationTime(run.seconds);
      if(!run.ok || !ReadFile(out).empty())
      {
         state.SkipWithError(("the " + name + " reference failed or a digest differed").c_str());
         break;
      }
      (writes ? Results.equalWork : Results.noWrite) = run;
      (writes ? EqualWorkSuites : NoWriteSuites) = SuitesIn(tls);
   }
   state.counters["cpu_s_per_gb"] = (writes ? Results.equalWork : Results.noWrite).cpu / (double(Options.bytes) / 1e9);
   state.counters["bytes_per_second"] = benchmark::Counter(double(Options.bytes), benchmark::Counter::kIsIterationInvariantRate);
   std::error_code e;
   fs::remove_all(place, e);
   fs::remove_all(tls, e);
}

void BM_CurlZstdTeeSyncRename(benchmark::State &state) { RunReference(state, true); }
void BM_CurlZstdSha(benchmark::State &state) { RunReference(state, false); }

BENCHMARK(BM_CurlZstdTeeSyncRename)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlZstdSha)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The suite of the patch run's connections, from its "[tls] host version suite" log line.
std::string PatchRunSuite()
{
   std::istringstream in(ReadFile(Options.fixture / "patch_update.log"));
   std::string suite;
   for(std::string line; std::getline(in, line);)
      if(const std::size_t at = line.find("[tls] "); at != std::string::npos)
      {
         std::istringstream words(line.substr(at + 6));
         std::string host, version;
         words >> host >> version >> suite;
         suite = version + " " + suite;
      }
   return suite;
}

// The patcher's own SHA-256 (it hashes every byte twice) on this thread, in bytes per CPU second.
double ContentHashBytesPerSecond()
{
   const std::vector<unsigned char> block(1 << 20, 0x42);
   ContentHash digest;
   const double start = ThreadCpuSeconds();
   for(int i = 0; i < 256; ++i) digest.update(block.data(), block.size());
   digest.hex();
   const double used = ThreadCpuSeconds() - start;
   return used > 0 ? double(block.size()) * 256 / used : 0;
}

double LoadBefore = 0;

void PrintSummary()
{
   const double gb = double(Options.bytes) / 1e9;
   const Measured &r = Results;
   double loads[3] = {0, 0, 0};
   getloadavg(loads, 3);
   std::printf("patch_update (load average %.1f before, %.1f after):\n", LoadBefore, loads[0]);
   const auto row = [&](const char *name, const Child &c) {
      if(c.ok) std::printf("  %-34s %7.2f s wall, %6.2f CPU s per GB\n", name, c.seconds, c.cpu / gb);
      else std::printf("  %-34s not run\n", name);
   };
   row("patch run", r.patchRun);
   row("equal work (curl|zstd|tee,sync,mv)", r.equalWork);
   row("no write (curl|zstd|sha256sum)", r.noWrite);
   if(r.patchRun.ok)
   {
      std::printf("  patch run peak resident %lld bytes (target <= %lld)\n", r.patchRun.peak, PeakTarget);
      if(r.equalWork.ok)
         std::printf("  ratio equal work / patch run %.2f (target >= 1.0); CPU per GB patch run / equal work %.2f (target <= 1.0)\n",
                     r.equalWork.seconds / r.patchRun.seconds, r.patchRun.cpu / r.equalWork.cpu);
      if(r.noWrite.ok) std::printf("  ratio no write / patch run %.2f\n", r.noWrite.seconds / r.patchRun.seconds);
   }
   const std::string suite = PatchRunSuite();
   if(!suite.empty())
   {
      const std::string name = suite.substr(suite.find(' ') + 1);
      std::printf("  patch run suite %s: Mbed TLS record decryption %.0f MB/s per core\n", suite.c_str(),
                  TlsRecordBytesPerSecond(name) / 1e6);
   }
   // Beside it, the AES-GCM suites the same library offers, for the share of the gap the suite makes.
   for(const char *other : {"TLS-ECDHE-RSA-WITH-AES-128-GCM-SHA256", "TLS-ECDHE-RSA-WITH-AES-256-GCM-SHA384"})
      std::printf("  (Mbed TLS %s record decryption %.0f MB/s per core)\n", other, TlsRecordBytesPerSecond(other) / 1e6);
   std::printf("  patcher SHA-256 %.0f MB/s per core\n", ContentHashBytesPerSecond() / 1e6);
   if(r.equalWork.ok) std::printf("  curl suites (equal work): %s\n", EqualWorkSuites.c_str());
   if(r.noWrite.ok) std::printf("  curl suites (no write): %s\n", NoWriteSuites.c_str());
}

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
   getloadavg(&LoadBefore, 1);
   benchmark::RunSpecifiedBenchmarks();
   benchmark::Shutdown();
   PrintSummary();
   return 0;
}
