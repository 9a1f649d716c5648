#include "Platform/Platform.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <csignal>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace TG::Platform {
namespace {

// Reads "Name:   1234 kB" lines of a /proc file; false when the file cannot be read.
bool ReadProcValues(const char *path, const char *const *names, std::uint64_t *values, int count)
{
   FILE *f = std::fopen(path, "r");
   if(!f) return false;
   char line[256];
   int found = 0;
   while(std::fgets(line, sizeof(line), f))
   {
      for(int i = 0; i < count; i++)
      {
         const size_t len = std::strlen(names[i]);
         if(std::strncmp(line, names[i], len) == 0 && line[len] == ':')
         {
            values[i] = std::strtoull(line + len + 1, nullptr, 10) * 1024;
            found++;
         }
      }
   }
   std::fclose(f);
   return found == count;
}

void WriteAll(const char *data, size_t size)
{
   while(size)
   {
      const ssize_t written = ::write(STDERR_FILENO, data, size);
      if(written <= 0) return;
      data += written;
      size -= size_t(written);
   }
}

thread_local bool NextLineInPlace = false;
std::atomic<bool> InPlaceLineOpen{false}; // the terminal's cursor stands after a line written in place

bool ErrorIsTerminal()
{
   static const bool terminal = ::isatty(STDERR_FILENO) == 1;
   return terminal;
}

} // namespace

void PrefaultForWrite(void *at, std::int64_t bytes)
{
#ifdef MADV_POPULATE_WRITE
   if(!at || bytes <= 0) return;
   // Only the whole pages inside the bytes, so that no neighbour's page is touched; the partial
   // pages at both ends fault as usual, as does any range the kernel refuses.
   static const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
   const std::uintptr_t from = (std::uintptr_t(at) + page - 1) & ~(page - 1);
   const std::uintptr_t to   = (std::uintptr_t(at) + std::uintptr_t(bytes)) & ~(page - 1);
   if(to <= from) return;
   int result;
   do result = ::madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE); while(result != 0 && errno == EINTR);
#else
   (void)at;
   (void)bytes;
#endif
}

void PreferLargePages(void *at, std::int64_t bytes)
{
#ifdef MADV_HUGEPAGE
   if(!at || bytes <= 0) return;
   // The size of a transparent large page on x86-64; only whole ones inside the bytes are asked
   // for, so that a neighbour's memory keeps its pages.
   constexpr std::uintptr_t large = std::uintptr_t(2) << 20;
   const std::uintptr_t from = (std::uintptr_t(at) + large - 1) & ~(large - 1);
   const std::uintptr_t to   = (std::uintptr_t(at) + std::uintptr_t(bytes)) & ~(large - 1);
   if(to <= from) return;
   int result;
   do result = ::madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE); while(result != 0 && errno == EINTR);
#else
   (void)at;
   (void)bytes;
#endif
}

bool QueryMemory(MemoryFigures &out)
{
   out = {};
   static const char *const meminfo[] = {"MemTotal", "MemAvailable", "CommitLimit", "Committed_AS"};
   std::uint64_t m[4] = {};
   if(!ReadProcValues("/proc/meminfo", meminfo, m, 4)) return false;

   static const char *const status[] = {"VmSize"};
   std::uint64_t vmSize = 0;
   ReadProcValues("/proc/self/status", status, &vmSize, 1);

   std::uint64_t totalVirtual = std::uint64_t(1) << 47; // user half of the x86-64 address space
   rlimit limit{};
   if(getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) totalVirtual = limit.rlim_cur;

   out.totalPhys    = m[0];
   out.availPhys    = m[1];
   out.load         = m[0] ? std::uint8_t((m[0] - m[1]) * 100 / m[0]) : 0;
   out.totalPage    = m[2];
   out.availPage    = m[2] > m[3] ? m[2] - m[3] : 0;
   out.totalVirtual = totalVirtual;
   out.availVirtual = totalVirtual > vmSize ? totalVirtual - vmSize : 0;
   return true;
}

void ReleaseFreeMemory() { malloc_trim(0); }

void DebugOutput(const char *utf8)
{
   if(!utf8) return;
   if(InPlaceLineOpen.exchange(false)) WriteAll("\n", 1);
   WriteAll(utf8, std::strlen(utf8));
}

void DebugOutputInPlace() { NextLineInPlace = true; }

// A line written in place goes back to the start of the terminal's line and erases it, and keeps
// the cursor there without its line feed; the next other line first ends it.
void DebugOutput16(const char16_t *text)
{
   const bool inPlace = NextLineInPlace && ErrorIsTerminal();
   NextLineInPlace = false;
   if(!text) return;
   static constexpr char Rewrite[] = "\r\x1b[K";
   if(inPlace) WriteAll(Rewrite, sizeof Rewrite - 1);
   else if(InPlaceLineOpen.exchange(false)) WriteAll("\n", 1);
   char chunk[512];
   size_t used = 0;
   while(*text)
   {
      if(used + 4 > sizeof(chunk)) { WriteAll(chunk, used); used = 0; }
      if(inPlace && text[0] == u'\n' && !text[1]) break;
      used += size_t(EncodeUtf8(text, chunk + used));
   }
   WriteAll(chunk, used);
   if(inPlace) InPlaceLineOpen = true;
}

// An unpaired surrogate keeps its three-byte form, so no unit is lost.
int EncodeUtf8(const char16_t *&text, char out[4])
{
   std::uint32_t c = *text++;
   if(c >= 0xD800 && c < 0xDC00 && *text >= 0xDC00 && *text < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (*text++ - 0xDC00);
   if(c < 0x80) { out[0] = char(c); return 1; }
   if(c < 0x800)
   {
      out[0] = char(0xC0 | (c >> 6));
      out[1] = char(0x80 | (c & 0x3F));
      return 2;
   }
   if(c < 0x10000)
   {
      out[0] = char(0xE0 | (c >> 12));
      out[1] = char(0x80 | ((c >> 6) & 0x3F));
      out[2] = char(0x80 | (c & 0x3F));
      return 3;
   }
   out[0] = char(0xF0 | (c >> 18));
   out[1] = char(0x80 | ((c >> 12) & 0x3F));
   out[2] = char(0x80 | ((c >> 6) & 0x3F));
   out[3] = char(0x80 | (c & 0x3F));
   return 4;
}

void FlushStandardStreams() { std::fflush(nullptr); }

bool DebuggerPresent()
{
   FILE *f = std::fopen("/proc/self/status", "r");
   if(!f) return false;
   char line[256];
   bool traced = false;
   while(std::fgets(line, sizeof(line), f))
      if(std::strncmp(line, "TracerPid:", 10) == 0) { traced = std::strtol(line + 10, nullptr, 10) != 0; break; }
   std::fclose(f);
   return traced;
}

// Standard error stands in for the debugger's output: without a debugger it would fill the
// terminal with every log line, which the log file keeps anyway.
namespace {
std::atomic<bool> DebugOutputAsked{false};
} // namespace

void AskForDebugOutput() { DebugOutputAsked.store(true, std::memory_order_relaxed); }

bool LogToDebugOutput()
{
   if(DebugOutputAsked.load(std::memory_order_relaxed)) return true;
   const char *const forced = std::getenv("TG_LOG_STDERR");
   if(forced && std::strcmp(forced, "1") == 0) return true;
   static std::atomic<std::int64_t> checkedAt{-1};   // steady milliseconds
   static std::atomic<bool>         attached{false};
   timespec now{};
   ::clock_gettime(CLOCK_MONOTONIC, &now);
   const std::int64_t ms = std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
   const std::int64_t last = checkedAt.load(std::memory_order_relaxed);
   if(last < 0 || ms - last >= 1000)
   {
      attached.store(DebuggerPresent(), std::memory_order_relaxed);
      checkedAt.store(ms, std::memory_order_relaxed);
   }
   return attached.load(std::memory_order_relaxed);
}

void DebugBreakHere() { std::raise(SIGTRAP); }

void ExitProcess(int code) { std::exit(code); }

void AbortProcess(int code) { std::_Exit(code); }

// Locks ask for the id on every entry, so it is kept per thread instead of a system call each
// time. A forked child runs on a new id: the fork resets the copy of the thread that forked.
namespace {
thread_local std::uint64_t ThreadIdCache = 0;
const int ForkResetsThreadId = pthread_atfork(nullptr, nullptr, [] { ThreadIdCache = 0; });
} // namespace

std::uint64_t CurrentThreadId()
{
   if(!ThreadIdCache) ThreadIdCache = std::uint64_t(::syscall(SYS_gettid));
   return ThreadIdCache;
}

std::uint32_t CurrentProcessId() { return std::uint32_t(::getpid()); }

void SleepMs(int ms)
{
   timespec left{ms / 1000, long(ms % 1000) * 1000000L};
   while(::nanosleep(&left, &left) != 0 && errno == EINTR) {}
}

const char *GetEnv(const char *name) { return std::getenv(name); }

bool SetEnv(const char *name, const char *value) { return ::setenv(name, value, 1) == 0; }

bool UnsetEnv(const char *name) { return ::unsetenv(name) == 0; }

int ExecutableLink(char *dest, int size)
{
   const ssize_t n = ::readlink("/proc/self/exe", dest, size_t(size));
   return n < 0 ? 0 : int(n);
}

// The start time is field 22 of /proc/self/stat in clock ticks since boot; the command name
// before it is in parentheses and may itself hold spaces.
std::int64_t ProcessAgeMs()
{
   FILE *f = std::fopen("/proc/self/stat", "r");
   if(!f) return -1;
   char line[1024];
   const bool read = std::fgets(line, sizeof(line), f) != nullptr;
   std::fclose(f);
   const char *at = read ? std::strrchr(line, ')') : nullptr;
   if(!at) return -1;
   for(int field = 2; field < 22 && at; field++) at = std::strchr(at + 1, ' ');
   const long ticks = ::sysconf(_SC_CLK_TCK);
   timespec up{};
   if(!at || ticks <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &up) != 0) return -1;
   const long long startTicks = std::strtoll(at + 1, nullptr, 10);
   const std::int64_t nowMs = std::int64_t(up.tv_sec) * 1000 + up.tv_nsec / 1000000;
   return nowMs - std::int64_t(startTicks * 1000 / ticks);
}

} // namespace TG::Platform
