// The bespoke features' process-wide objects at process exit, in a child process of its own: the
// meshlet stream reader is waiting for work, a registry entry and an unconsumed request are left.
// The sanitizers turn what they find at exit into a non-zero exit code (a leak, a use after free,
// a destructor waiting forever would never exit at all).
#include "Graphics/Lighting/Meshlet.h"
#include "Platform/Platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace TG {
namespace {

// What the engine would hold when the process ends without a display shut-down. Made in a frame of
// its own, so that no pointer to it is left on the exiting thread's stack for the leak check to find.
[[gnu::noinline]] int LeaveAWaitingReader()
{
   if(!MeshletStreamCache.start()) return 3;

   GpuMeshletClass::Entry &entry = GpuMeshlet.entries.New();
   entry.sourceMeshlets.setNum(64 * 16);
   entry.clusterIds.setNum(8);
   entry.resident.setNum(8);
   entry.streamPath = "entry0.mstream";

   MeshletStreamRequest *const request = new MeshletStreamRequest;
   request->path = "entry0.mstream";
   request->meshletData.setNum(256);
   request->done = true;                    // read, not yet consumed: pending, not queued
   {
      const ScopedSyncLock guard(MeshletStreamCache.lock);
      MeshletStreamCache.pending.add(request);
   }
   // the reader is started and blocked on its wake event
   for(int i = 0; i < 200 && !MeshletStreamCache.thread.active(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
   return MeshletStreamCache.thread.active() ? 0 : 4;
}

// Runs in the child only.
[[noreturn]] void ExitWithAWaitingReader(const std::filesystem::path &work)
{
   std::filesystem::current_path(work);    // ".meshlet_stream" goes to the working folder
   if(const int failed = LeaveAWaitingReader()) std::_Exit(failed);
   std::exit(0);
}

TEST(BespokeExit, aProcessEndsCleanlyWhileTheStreamReaderWaits)
{
   const std::string style = GTEST_FLAG_GET(death_test_style);
   GTEST_FLAG_SET(death_test_style, "threadsafe"); // the child starts afresh rather than forking this process's threads
   const std::filesystem::path work = std::filesystem::temp_directory_path() / ("tg_bespoke_exit_" + std::to_string(Platform::CurrentProcessId()));
   std::filesystem::remove_all(work);
   std::filesystem::create_directories(work);

   EXPECT_EXIT(ExitWithAWaitingReader(work), testing::ExitedWithCode(0), "");

   std::error_code ec;
   std::filesystem::remove_all(work, ec);
   GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
} // namespace TG
