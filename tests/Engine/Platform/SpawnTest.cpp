/*
 * Starts real programs and checks what the caller learns of them and what they inherit. A start
 * that cannot succeed has to show in the spawn's own result, while the way a program ended comes
 * later, through a callback or by waiting on a piped child. Where nothing signals that a child is
 * done, the tests poll with a ten second limit, so a broken spawn fails instead of hanging.
 */
#include <gtest/gtest.h>

#include "Engine/AddressSpace.h"
#include "Engine/TempFolder.h"
#include "Platform/Spawn.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace TG;
namespace fs = std::filesystem;

namespace {
// A block holding just the terminator: the child gets no variables, which is enough for programs
// named by their full path.
const char *const NoEnvironment[] = {nullptr};
} // namespace

TEST(Spawn, failuresAreReportedAtTheSpawn)
{
   Fixture::TempFolder folder;
   const std::string script = folder / "script";
   std::ofstream(script) << "#!/bin/sh\nexit 0\n";
   // With no execute bit set for anyone, the kernel refuses to run the script even for root.
   fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
   const struct { const char *name; std::string program; const char *workDir; Platform::SPAWN_RESULT expected; } cases[] = {
      {"runs", "/bin/true", nullptr, Platform::SPAWN_STARTED},
      {"missing program", folder / "none", nullptr, Platform::SPAWN_NO_FILE},
      {"no execute permission", script, nullptr, Platform::SPAWN_NOT_EXECUTABLE},
      {"a folder", folder.path.string(), nullptr, Platform::SPAWN_NOT_EXECUTABLE},
      {"missing working folder", "/bin/true", "/nonexistent-folder", Platform::SPAWN_NO_FILE},
      {"empty path", "", nullptr, Platform::SPAWN_FAILED},
   };
   for(const auto &c : cases)
   {
      const char *const argv[] = {c.program.c_str(), nullptr};
      EXPECT_EQ(Platform::SpawnProgram(c.program.c_str(), argv, NoEnvironment, c.workDir), c.expected) << c.name;
   }
}

// An ignored SIGPIPE survives an exec unless the spawn resets it; the environment is only the block given.
TEST(Spawn, childGetsDefaultSignalsTheGivenEnvironmentAndFolder)
{
   Fixture::TempFolder folder;
   const std::string out = folder / "out";
   const auto previous = std::signal(SIGPIPE, SIG_IGN);
   // The first argument after the script becomes $0, so the output path reaches the shell without
   // being quoted into the script. env runs last: once its text is in the file, the output of grep
   // and pwd is there too.
   const char *const argv[] = {"/bin/sh", "-c", "{ grep SigIgn /proc/self/status; pwd; env; } > \"$0\"", out.c_str(), nullptr};
   const char *const envp[] = {"ONLY_THIS=1", "PATH=/usr/bin:/bin", nullptr};
   const auto result = Platform::SpawnProgram("/bin/sh", argv, envp, folder.path.c_str());
   // The old handler is put back before the assertion, which would leave the test on failure.
   std::signal(SIGPIPE, previous);
   ASSERT_EQ(result, Platform::SPAWN_STARTED);
   std::string text;
   for(const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < end;)
   {
      std::stringstream s;
      // Until the child has created the file the stream fails to open and the text stays empty, so
      // the loop tries again.
      s << std::ifstream(out).rdbuf();
      text = s.str();
      if(text.find("ONLY_THIS=1") != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
   // grep's own mask of ignored signals, in hexadecimal
   const std::size_t at = text.find("SigIgn:\t");
   ASSERT_NE(at, std::string::npos) << text;
   // The 8 skipped characters are the label and its tab; 16 hexadecimal digits follow. Signal n is
   // bit n - 1, so SIGPIPE, 13, would show as 0x1000.
   const unsigned long long ignored = std::stoull(text.substr(at + 8, 16), nullptr, 16);
   EXPECT_EQ((ignored >> (SIGPIPE - 1)) & 1u, 0u) << text;
   // Newlines on both sides make the folder match as a whole line, not as part of a longer path.
   std::string workLine(1, '\n');
   workLine += fs::canonical(folder.path).string();
   workLine += '\n';
   EXPECT_NE(text.find(workLine), std::string::npos) << text;
   EXPECT_EQ(text.find("HOME="), std::string::npos) << text;
}

// In a process whose address space has no room for another thread's stack, the spawn still
// succeeds although no thread can wait for the child.
[[noreturn]] static void spawnWithoutRoomForAWaiter()
{
   // Code 4 tells a limit that could not be set from a failed spawn, which still exits with 0 but
   // prints another number.
   if(!TG::Fixture::LimitAddressSpace(2u << 20)) std::_Exit(4);
   const char *const argv[] = {"/bin/true", nullptr};
   const auto result = Platform::SpawnProgram("/bin/true", argv, NoEnvironment, nullptr);
   std::fprintf(stderr, "spawn %d\n", int(result));
   std::_Exit(0);
}

TEST(Spawn, aStartWithNoRoomForItsWaiterStillSucceeds)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
   GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
   // The limit is set in the death test's own process, so the tests that follow keep their address
   // space.
   EXPECT_EXIT(spawnWithoutRoomForAWaiter(), ::testing::ExitedWithCode(0), "spawn 0");
}

// The first child sees the end of its input as soon as this process closes it, although a second
// child was started while that pipe was open: children keep descriptors 0-2 only.
// The reaper reports how the program ended; a program that did not start reports nothing.
TEST(Spawn, aWatchedStartReportsTheExitCodeOnceItEnds)
{
   struct Seen {
      // The callback comes while the test thread is polling, hence atomics; -1 is a value no
      // program ends with.
      std::atomic<int> code{-1}, calls{0};
   };
   const auto ended = [](const int code, void *user) {
      Seen &seen = *static_cast<Seen *>(user);
      // The code is stored before the count goes up, so whoever sees a call counted also reads its
      // code.
      seen.code = code;
      seen.calls.fetch_add(1);
   };
   const struct { const char *name; const char *script; int expected; } cases[] = {
      {"success", "exit 0", 0},
      {"failure", "exit 3", 3},
      {"ended by a signal", "kill -TERM $$", 128 + SIGTERM},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Seen seen;
      const char *const argv[] = {"sh", "-c", c.script, nullptr};
      ASSERT_EQ(Platform::SpawnFromPathWatched("sh", argv, nullptr, ended, &seen), Platform::SPAWN_STARTED);
      for(const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); seen.calls == 0 && std::chrono::steady_clock::now() < end;)
         std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(20)); // a second call would come now
      EXPECT_EQ(seen.calls.load(), 1);
      EXPECT_EQ(seen.code.load(), c.expected);
   }
   Seen none;
   const char *const argv[] = {"no-such-program-here", nullptr};
   EXPECT_EQ(Platform::SpawnFromPathWatched(argv[0], argv, nullptr, ended, &none), Platform::SPAWN_NO_FILE);
   std::this_thread::sleep_for(std::chrono::milliseconds(20));
   EXPECT_EQ(none.calls.load(), 0);
}

TEST(SpawnPiped, childrenHoldNoOtherChildsPipes)
{
   const char *const cat[]   = {"/bin/cat", nullptr};
   const char *const sleep[] = {"/bin/sleep", "30", nullptr};
   Platform::PipedChild echo, idle;
   ASSERT_EQ(Platform::SpawnPiped("/bin/cat", cat, echo), Platform::SPAWN_STARTED);
   ASSERT_EQ(Platform::SpawnPiped("/bin/sleep", sleep, idle), Platform::SPAWN_STARTED);
   EXPECT_EQ(Platform::WriteChildInput(echo, "ping", 4), 4);
   char out[16] = {};
   EXPECT_EQ(Platform::ReadChildOutput(echo, out, sizeof(out)), 4);
   EXPECT_STREQ(out, "ping");
   // 0 is the end of the output, which comes after cat has seen its input end. Had sleep inherited
   // the writing end of that pipe, cat would go on waiting and this read would block until sleep
   // was over.
   EXPECT_EQ(Platform::ReadChildOutput(echo, out, sizeof(out)), 0);
   EXPECT_EQ(Platform::WaitChild(echo), 0);
   // Ends the idle child now; waiting for it would otherwise take the full 30 seconds.
   kill(idle.pid, SIGTERM);
   EXPECT_EQ(Platform::WaitChild(idle), 128 + SIGTERM);

   Platform::PipedChild missing;
   EXPECT_EQ(Platform::SpawnPiped("/nonexistent-program", cat, missing), Platform::SPAWN_NO_FILE);
   // After a failed start the record must not look like a live child, nor its descriptors like 0,
   // which is a valid one.
   EXPECT_EQ(missing.pid, -1);
   EXPECT_EQ(missing.input, -1);
   EXPECT_EQ(missing.output, -1);
}
