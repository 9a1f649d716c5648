// Download against curl: nginx serves a 512 MiB file of random bytes on 127.0.0.1 over HTTP and
// over HTTPS (a test authority made for the run, TLS 1.2 with one cipher suite, so both clients
// use the same one). Each client fetches the whole file several rounds; the report shows the
// throughput and the CPU seconds per GiB (the process's own for Download, the child's for curl)
// side by side, then the ratios. Download is timed twice: with the whole body received into one
// block, and streamed through a 4 MiB ring given back piece by piece as the patcher takes a large
// object (the same work as curl's -o /dev/null).
#include <benchmark/benchmark.h>

#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Net/Download.h"
#include "Net/Tls.h"

#include "TlsRate.h"

#include <mbedtls/cipher.h>
#include <mbedtls/ssl_ciphersuites.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TG;

namespace {

using BenchTls::ThreadCpuSeconds;
using BenchTls::TlsRecordBytesPerSecond;

constexpr long long FileBytes = 512LL << 20;
constexpr double    GiB       = double(1LL << 30);
// Given to both nginx and curl, which pins the suite on the server's side and on curl's.
constexpr char      Cipher[]  = "ECDHE-RSA-AES128-GCM-SHA256";

// Adds user and system time. RUSAGE_SELF covers all threads of this process; RUSAGE_CHILDREN
// counts a child only once it has been waited for, so the running nginx does not show up in curl's
// figure.
double CpuSeconds(int who)
{
   rusage u{};
   getrusage(who, &u);
   return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Binding with port 0 lets the kernel pick an unused port, getsockname reads it back, and closing
// the socket releases it for nginx to listen on.
int FreePort()
{
   const int s = socket(AF_INET, SOCK_STREAM, 0);
   sockaddr_in a{};
   a.sin_family = AF_INET;
   a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   socklen_t n = sizeof(a);
   bind(s, reinterpret_cast<sockaddr *>(&a), sizeof(a));
   getsockname(s, reinterpret_cast<sockaddr *>(&a), &n);
   close(s);
   return ntohs(a.sin_port);
}

// Runs the command through the shell with its output discarded; true only for exit status 0.
bool Run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The served folder, the authority and nginx, for the whole run.
struct Server {
   // The process id in the name keeps runs going on at the same time out of each other's folder.
   std::filesystem::path dir = std::filesystem::temp_directory_path() / ("tg-download-bench-" + std::to_string(getpid()));
   int   http = FreePort(), https = FreePort();
   // Stays -1 until fork. The destructor signals only a positive id, because kill with -1 would
   // address every process this user may signal.
   pid_t nginx = -1;
   bool  ready = false;

   // Each step needs the one before: nginx loads the certificate files at start, and the probe
   // needs nginx running. The first failure leaves ready false, and the benchmarks then skip with
   // an error.
   Server()
   {
      std::filesystem::create_directories(dir / "www");
      std::filesystem::create_directories(dir / "tmp");
      writeRandomFile();
      ready = makeAuthority() && startNginx() && answers();
   }
  ~Server()
   {
      // Waiting for nginx to exit before the folder is removed keeps it from using files there
      // during the removal.
      if(nginx > 0) { kill(nginx, SIGTERM); waitpid(nginx, nullptr, 0); }
      // With an error code the removal reports failure without throwing, which matters inside a
      // destructor.
      std::error_code e;
      std::filesystem::remove_all(dir, e);
   }

   std::string path(const char *name)const { return (dir / name).string(); }

   void writeRandomFile()const
   {
      std::mt19937_64 random(12345);
      // 2^17 words of 8 bytes make a 1 MiB block, so the loop writes 512 blocks and ends exactly
      // at FileBytes.
      std::vector<unsigned long long> block(1 << 17);
      std::ofstream out(dir / "www" / "big.bin", std::ios::binary);
      for(long long written = 0; written < FileBytes; written += (long long)(block.size() * 8))
      {
         for(auto &v : block) v = random();
         out.write(reinterpret_cast<const char *>(block.data()), std::streamsize(block.size() * 8));
      }
   }

   // Creates a self-signed authority, then a server key with its request, then the certificate
   // signed by that authority. The certificate names only localhost, which is why the HTTPS
   // address uses that name and not 127.0.0.1.
   bool makeAuthority()const
   {
      const std::string in = "cd '" + dir.string() + "' && ";
      std::ofstream(dir / "server.ext") << "subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n";
      return Run(in + "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=TG Bench CA'")
          && Run(in + "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost")
          && Run(in + "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext -out server.pem");
   }

   bool startNginx()
   {
      // In the foreground and without a master process, the forked process is the server itself,
      // so SIGTERM and waitpid reach it directly. The temporary paths keep nginx inside the bench
      // folder. The stream is a temporary that closes at the end of this statement, so the
      // configuration is on disk before the fork.
      std::ofstream(dir / "nginx.conf")
         << "daemon off; master_process off; pid " << path("nginx.pid") << "; error_log " << path("error.log") << " warn;\n"
         << "events { worker_connections 64; }\n"
         << "http { access_log off; sendfile on; tcp_nopush on; default_type application/octet-stream;\n"
         << "  client_body_temp_path " << path("tmp") << "; proxy_temp_path " << path("tmp") << "; fastcgi_temp_path " << path("tmp")
         << "; uwsgi_temp_path " << path("tmp") << "; scgi_temp_path " << path("tmp") << ";\n"
         << "  server { listen 127.0.0.1:" << http << "; root " << path("www") << "; }\n"
         << "  server { listen 127.0.0.1:" << https << " ssl; root " << path("www") << ";\n"
         << "    ssl_certificate " << path("server.pem") << "; ssl_certificate_key " << path("server.key") << ";\n"
         << "    ssl_protocols TLSv1.2; ssl_ciphers " << Cipher << "; ssl_prefer_server_ciphers on; }\n"
         << "}\n";
      nginx = fork();
      if(nginx == 0)
      {
         const std::string conf = path("nginx.conf"), prefix = dir.string();
         execlp("nginx", "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", path("error.log").c_str(), nullptr);
         // Reached only if the search through PATH failed, as exec does not return on success;
         // /usr/sbin is often missing from an ordinary user's PATH.
         execl("/usr/sbin/nginx", "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e", path("error.log").c_str(), nullptr);
         // Leaves the child without running the parent's exit handlers or flushing its copied
         // stdio buffers.
         _exit(127);
      }
      // Tells only that the fork worked. If neither exec succeeds, the child is gone and answers()
      // finds that out.
      return nginx > 0;
   }

   // Asks for the file's first byte up to 100 times with 50 ms between tries, as nginx needs a
   // moment to open its ports. The -f option turns an HTTP error into a failed try.
   bool answers()const
   {
      for(int i = 0; i < 100; i++)
      {
         if(Run("curl -s -f -o /dev/null --max-time 1 -r 0-0 http://127.0.0.1:" + std::to_string(http) + "/big.bin")) return true;
         std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      return false;
   }
};

// Points to the Server in main and is set only while that object lives.
Server *Peer = nullptr;

struct Result { double bytesPerSecond = 0, cpuPerGiB = 0; };
// A later report under the same key replaces the earlier one. PrintRatios looks the entries up by
// these exact names.
std::map<std::string, Result> Results;       // "Download/http", "curl/https", ...

std::string UrlOf(bool tls) { return tls ? "https://localhost:" + std::to_string(Peer->https) + "/big.bin" : "http://127.0.0.1:" + std::to_string(Peer->http) + "/big.bin"; }

// Takes totals over all iterations. Three rounds make 1.5 GiB: with 1.5 s elapsed and 0.6 s of CPU
// that gives 1024 MiB/s and 0.4 CPU seconds per GiB.
void Report(benchmark::State &state, const std::string &name, double seconds, double cpu, long long bytes)
{
   state.SetBytesProcessed(bytes);
   state.counters["cpu_s_per_GiB"] = cpu / (double(bytes) / GiB);
   state.counters["MiB_per_s"] = double(bytes) / seconds / double(1 << 20);
   Results[name] = {double(bytes) / seconds, cpu / (double(bytes) / GiB)};
}

// Stays empty when no HTTPS download succeeded, and the comparison with the library's limit is
// then left out.
std::string NegotiatedSuite; // the suite Download's HTTPS connection used, as Mbed TLS names it

void PrintLoad(const char *when)
{
   double loads[3] = {0, 0, 0};
   getloadavg(loads, 3);
   std::printf("load average %s: %.2f %.2f %.2f\n", when, loads[0], loads[1], loads[2]);
}

void BM_Download(benchmark::State &state)
{
   const bool tls = state.range(0);
   if(!Peer || !Peer->ready) { state.SkipWithError("nginx did not start"); return; }
   const Str url = Str(UrlOf(tls).c_str());
   double seconds = 0, cpu = 0;
   long long bytes = 0;
   for(auto _ : state)
   {
      Download d;
      const double cpu0 = CpuSeconds(RUSAGE_SELF);
      const auto start = std::chrono::steady_clock::now();
      d.create(url);
      d.wait();
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      cpu += CpuSeconds(RUSAGE_SELF) - cpu0;
      // Checking the size as well keeps a shorter body, such as an error page, from counting as a
      // fast download.
      if(d.state != DWNL_DONE || d.size != FileBytes) { state.SkipWithError("the download failed"); return; }
      if(tls && d.tls_cipher) NegotiatedSuite = d.tls_cipher;
      bytes += d.size;
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
   }
   Report(state, std::string("Download/") + (tls ? "https" : "http"), seconds, cpu, bytes);
}

void BM_Curl(benchmark::State &state)
{
   const bool tls = state.range(0);
   if(!Peer || !Peer->ready) { state.SkipWithError("nginx did not start"); return; }
   const std::string url = UrlOf(tls), ca = Peer->path("ca.pem");
   double seconds = 0, cpu = 0;
   long long bytes = 0;
   for(auto _ : state)
   {
      // The process's own time is added to the child's so that the cost of forking is charged to
      // curl's side too.
      const double cpu0 = CpuSeconds(RUSAGE_CHILDREN) + CpuSeconds(RUSAGE_SELF);
      const auto start = std::chrono::steady_clock::now();
      const pid_t child = fork();
      if(child == 0)
      {
         // Version and cipher are fixed to what nginx offers, and --cacert makes curl accept the
         // authority created for this run.
         if(tls) execlp("curl", "curl", "-s", "-f", "-o", "/dev/null", "--cacert", ca.c_str(), "--tlsv1.2", "--tls-max", "1.2", "--ciphers", Cipher, url.c_str(), nullptr);
         else execlp("curl", "curl", "-s", "-f", "-o", "/dev/null", url.c_str(), nullptr);
         _exit(127);
      }
      // Were waitpid to fail, -1 would remain, which does not read as a normal exit and so counts
      // as a failure.
      int status = -1;
      waitpid(child, &status, 0);
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      seconds += elapsed;
      cpu += CpuSeconds(RUSAGE_CHILDREN) + CpuSeconds(RUSAGE_SELF) - cpu0;
      if(!WIFEXITED(status) || WEXITSTATUS(status) != 0) { state.SkipWithError("curl failed"); return; }
      bytes += FileBytes;
      state.SetIterationTime(elapsed);
   }
   Report(state, std::string("curl/") + (tls ? "https" : "http"), seconds, cpu, bytes);
}

// The body streamed through a lent ring as the patcher takes a large object: the owner hands over
// what has arrived in pieces of at least 1 MiB or half the ring that never wrap, gives them back at
// once (the bytes go nowhere, as curl's go to /dev/null) and waits for the next piece otherwise.
// The second argument is the ring in KiB: 4096 is the patcher's, 1024 one that stays in a core's cache.
void BM_DownloadRing(benchmark::State &state)
{
   const bool tls = state.range(0);
   if(!Peer || !Peer->ready) { state.SkipWithError("nginx did not start"); return; }
   const Str url = Str(UrlOf(tls).c_str());
   // The 4096 KiB ring gives pieces of 1 MiB, the 1024 KiB ring pieces of 512 KiB. The cap at half
   // the ring leaves room for new data while a piece is being collected.
   const Long RingBytes = Long(state.range(1)) << 10, RingPiece = std::min<Long>(1 << 20, RingBytes / 2);
   std::vector<Byte> ring(static_cast<size_t>(RingBytes));
   double seconds = 0, cpu = 0;
   long long bytes = 0;
   unsigned sink = 0;
   for(auto _ : state)
   {
      Download d;
      // The ring has to be lent before create starts the transfer, and the vector outlives every
      // download that writes into it.
      d.ring_body = ring.data();
      d.ring_capacity = RingBytes;
      const double cpu0 = CpuSeconds(RUSAGE_SELF);
      const auto start = std::chrono::steady_clock::now();
      d.create(url);
      // Counts bytes of the whole body, not a position in the ring; the position is this value
      // modulo RingBytes.
      Long used = 0;
      const auto handOver = [&](Long upTo, bool complete) {
         if(!complete && upTo - used < RingPiece) return;
         while(used < upTo)
         {
            // Cuts a piece at the end of the ring. With a 4 MiB ring, 3.5 MiB used and 5 MiB
            // arrived, the first piece is 0.5 MiB up to the end and the second 1 MiB from offset
            // 0.
            const Long at = used % RingBytes, n = std::min(upTo - used, RingBytes - at);
            sink += ring[size_t(at)];
            used += n;
            // Receives the running total, not the length of this piece.
            d.giveRing(used);
         }
      };
      for(;;)
      {
         // Once the download has ended no more data will come, so the rest is handed over even if
         // it is smaller than a piece.
         if(d.wait(0)) { if(d.state == DWNL_DONE && d.ring_used) handOver(d.done, true); break; }
         const Long before = used;
         if(d.ring_used) handOver(d.done, false);
         // Waits only when nothing was handed over, for the same total that handOver needs;
         // otherwise the loop looks again at once, since more may have arrived meanwhile.
         if(used == before) d.waitRing(used + RingPiece, 1);
      }
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      cpu += CpuSeconds(RUSAGE_SELF) - cpu0;
      if(d.state != DWNL_DONE || !d.ring_used || used != FileBytes) { state.SkipWithError("the ring download failed"); return; }
      if(tls && d.tls_cipher) NegotiatedSuite = d.tls_cipher;
      bytes += used;
      state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      // The download is deleted first, and only then is its pointer to the ring cleared.
      d.del();
      d.ring_body = nullptr;
   }
   benchmark::DoNotOptimize(sink);
   // 4096 and 1024 KiB become ring4M and ring1M, the names PrintRatios searches for.
   Report(state, "ring" + std::to_string(state.range(1) >> 10) + "M/" + (tls ? "https" : "http"), seconds, cpu, bytes);
}

// Manual time makes the library use the measured wall time passed to SetIterationTime. Three fixed
// iterations avoid trial runs that would each fetch 512 MiB again.
BENCHMARK(BM_Download)->Arg(0)->Arg(1)->ArgName("tls")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadRing)->ArgsProduct({{0, 1}, {4096, 1024}})->ArgNames({"tls", "ring_KiB"})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curl)->Arg(0)->Arg(1)->ArgName("tls")->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintRatios()
{
   // Download: the whole body in one block; ringNM: streamed through a ring of N MiB.
   for(const char *mode : {"Download", "ring4M", "ring1M"})
      for(const char *scheme : {"http", "https"})
      {
         const auto d = Results.find(std::string(mode) + "/" + scheme), c = Results.find(std::string("curl/") + scheme);
         // A benchmark that was filtered out on the command line or failed has no entry, and its
         // comparison is skipped.
         if(d == Results.end() || c == Results.end()) continue;
         // For example, 900 against curl's 1000 MiB/s prints 0.90x, and 0.5 against 0.4 CPU
         // seconds per GiB prints 1.25x.
         std::printf("%-5s %-8s %.0f MiB/s, %.3f CPU s/GiB | curl %.0f MiB/s, %.3f CPU s/GiB | throughput %.2fx (target >= 0.8), CPU %.2fx (target <= 1.25)\n",
                     scheme, mode, d->second.bytesPerSecond / (1 << 20), d->second.cpuPerGiB, c->second.bytesPerSecond / (1 << 20), c->second.cpuPerGiB,
                     d->second.bytesPerSecond / c->second.bytesPerSecond, d->second.cpuPerGiB / c->second.cpuPerGiB);
      }
   // The HTTPS figures beside the library's own limit for the suite: one connection decrypts on one core.
   const double limit = NegotiatedSuite.empty() ? 0 : TlsRecordBytesPerSecond(NegotiatedSuite);
   if(limit > 0)
      for(const char *mode : {"Download", "ring4M", "ring1M"})
      {
         const auto d = Results.find(std::string(mode) + "/https");
         if(d == Results.end()) continue;
         std::printf("https suite %s: Mbed TLS record decryption %.0f MiB/s per core; %s %.2fx of it (target >= 0.8)\n",
                     NegotiatedSuite.c_str(), limit / (1 << 20), mode, d->second.bytesPerSecond / limit);
      }
}

} // namespace

int main(int argc, char **argv)
{
   benchmark::Initialize(&argc, argv);
   // Wrong arguments end the program before the Server writes its 512 MiB file and starts nginx.
   if(benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
   SetLogName(Str());
   Server server;
   Peer = &server;
   // Names the authority that signed nginx's certificate, set before the first HTTPS download;
   // curl gets the same file through --cacert.
   setenv("TG_TLS_TEST_CA", server.path("ca.pem").c_str(), 1);
   PrintLoad("before");
   benchmark::RunSpecifiedBenchmarks();
   benchmark::Shutdown();
   PrintLoad("after");
   // Needs the filled Results and measures record decryption itself, so it runs after the
   // benchmarks and ahead of ShutTls. The Server is destroyed last, when main returns.
   PrintRatios();
   ShutTls();
   Peer = nullptr;
   return 0;
}
