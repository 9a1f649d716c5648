#include <gtest/gtest.h>

#include "Platform/LoadedObject.h"
#include "Platform/Platform.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace TG;

TEST(Platform, memoryFiguresAreConsistent)
{
   Platform::MemoryFigures f;
   ASSERT_TRUE(Platform::QueryMemory(f));
   EXPECT_GT(f.totalPhys, 0u);
   EXPECT_LE(f.availPhys, f.totalPhys);
   EXPECT_LE(f.availPage, f.totalPage);
   EXPECT_LE(f.availVirtual, f.totalVirtual);
   EXPECT_LE(f.load, 100);
}

// Only the whole pages inside the range become present; the partial pages at its ends and the
// bytes already there are left as they were.
TEST(Platform, prefaultingMakesTheWholePagesInsideARangePresentAndChangesNoByte)
{
   const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE)), pages = 8;
   void *const map = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
   ASSERT_NE(map, MAP_FAILED);
   unsigned char *const block = static_cast<unsigned char *>(map);
   block[3 * page + 7] = 0x5A;                       // page 3 present, with a byte that must stay
   Platform::PrefaultForWrite(block + page + page / 2, std::int64_t(5 * page)); // pages 1.5 to 6.5
   Platform::PrefaultForWrite(nullptr, std::int64_t(page));
   Platform::PrefaultForWrite(block, -1);
   unsigned char present[8] = {};
   ASSERT_EQ(mincore(map, pages * page, present), 0);
   const bool expected[8] = {false, false, true, true, true, true, false, false};
   for(std::size_t i = 0; i < pages; i++) EXPECT_EQ((present[i] & 1) != 0, expected[i]) << "page " << i;
   EXPECT_EQ(block[3 * page + 7], 0x5A);
   EXPECT_EQ(block[2 * page], 0);
   munmap(map, pages * page);
}

namespace {

// The VmFlags of the mapping holding the address, as /proc/self/smaps lists them; empty when none.
std::string MappingFlags(const void *at)
{
   std::ifstream smaps("/proc/self/smaps");
   std::string line;
   bool inside = false;
   const std::uintptr_t a = std::uintptr_t(at);
   while(std::getline(smaps, line)) {
      std::uintptr_t from = 0, to = 0;
      char dash = 0;
      std::istringstream head(line);
      if(head >> std::hex >> from >> dash >> to && dash == '-' && line.find(':') > line.find(' ')) { inside = a >= from && a < to; continue; }
      if(inside && line.rfind("VmFlags:", 0) == 0) return line;
   }
   return {};
}

bool LargePagesAsked(const void *at) { return MappingFlags(at).find(" hg") != std::string::npos; }

} // namespace

// Only whole large pages inside the range are asked for: the memory around them, which may be a
// neighbour's, keeps its pages, and no byte changes.
TEST(Platform, largePagesAreAskedForTheWholeLargePagesInsideARangeOnly)
{
   if(MappingFlags(reinterpret_cast<const void *>(&MappingFlags)).empty()) GTEST_SKIP() << "no /proc/self/smaps";
   if(!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "the kernel has no transparent large pages";
   constexpr std::size_t large = std::size_t(2) << 20;
   void *const map = mmap(nullptr, 6 * large, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
   ASSERT_NE(map, MAP_FAILED);
   unsigned char *const base = reinterpret_cast<unsigned char *>((std::uintptr_t(map) + large - 1) & ~(large - 1));
   base[large / 2] = 0x5A;
   base[2 * large + 1] = 0xA5;
   Platform::PreferLargePages(base + large / 2, std::int64_t(3 * large)); // half a page to 3.5 pages: pages 1 and 2
   Platform::PreferLargePages(nullptr, std::int64_t(large));
   Platform::PreferLargePages(base, -1);
   Platform::PreferLargePages(base + 4 * large + 1, std::int64_t(large)); // holds no whole large page
   EXPECT_FALSE(LargePagesAsked(base));
   EXPECT_FALSE(LargePagesAsked(base + large - 1));
   EXPECT_TRUE(LargePagesAsked(base + large));
   EXPECT_TRUE(LargePagesAsked(base + 3 * large - 1));
   EXPECT_FALSE(LargePagesAsked(base + 3 * large));
   EXPECT_FALSE(LargePagesAsked(base + 5 * large - 1));
   EXPECT_EQ(base[large / 2], 0x5A);
   EXPECT_EQ(base[2 * large + 1], 0xA5);
   EXPECT_EQ(base[large], 0);
   munmap(map, 6 * large);
}

TEST(Platform, threadIdIsPerThreadAndRenewedInAForkedChild)
{
   const std::uint64_t main = Platform::CurrentThreadId();
   EXPECT_EQ(main, Platform::CurrentThreadId());
   std::uint64_t other = 0;
   std::thread([&] { other = Platform::CurrentThreadId(); }).join();
   EXPECT_NE(other, main);
   EXPECT_NE(other, 0u);

   const pid_t child = fork();
   if(child == 0) _exit(Platform::CurrentThreadId() == std::uint64_t(getpid()) ? 0 : 1);
   int status = -1;
   ASSERT_EQ(waitpid(child, &status, 0), child);
   EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// zlib is on every machine the engine builds on; a library or call that is not there is a null, not a failure.
TEST(Platform, aLibraryOpenedOnFirstUseGivesItsCallsAndNullsForWhatIsMissing)
{
   void *const zlib = Platform::OpenLibrary("libz.so.1");
   ASSERT_NE(zlib, nullptr);
   using Version = const char *(*)();
   const auto version = reinterpret_cast<Version>(Platform::LibrarySymbol(zlib, "zlibVersion"));
   ASSERT_NE(version, nullptr);
   EXPECT_EQ(version()[0], '1');
   for(const char *missing : {"libvnh-no-such-library.so.1", "", "/nonexistent/libz.so.1"})
      EXPECT_EQ(Platform::OpenLibrary(missing), nullptr) << missing;
   EXPECT_EQ(Platform::OpenLibrary(nullptr), nullptr);
   EXPECT_EQ(Platform::LibrarySymbol(zlib, "vnhNoSuchCall"), nullptr);
   EXPECT_EQ(Platform::LibrarySymbol(nullptr, "zlibVersion"), nullptr);
   EXPECT_EQ(Platform::OpenLibrary("libz.so.1"), zlib);        // the same library again, not a second copy
}
