// The start-up compile: the group list emptied, narrowed by TG_REGEN_GROUPS, run on its own pool
// while the keep-awake byte is set.
#include "Graphics/Shader/MainShader.h"

#include "Application/Application.h"
#include "Graphics/Shader/ShaderCompiler.h"
#include "Misc/ThreadPool.h"
#include "Platform/Window.h"

#include "Engine/Graphics/Display/LogLines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace TG {
namespace {

// Runs Sh.compile with doubles in place of the group list and the compile stages, and checks which
// groups it hands on, on which threads and under which keep-awake state. AddGroups fills
// ShaderCompilers, compile narrows the list by TG_REGEN_GROUPS, and Stages records each remaining
// group and queues jobs that note their worker's name. The record is static and outlives a test,
// so SetUp clears its lists, and the workers write to it under its lock. The function hooks,
// App.flags and the environment variable are process-wide, so TearDown resets them.
struct CompileRecord {
   static std::mutex &lock() { static std::mutex m; return m; }
   static std::vector<std::string> &groups() { static std::vector<std::string> g; return g; }
   static std::set<std::string> &threads() { static std::set<std::string> t; return t; }
   static bool &awake() { static bool a = false; return a; }
   static bool &held() { static bool h = false; return h; }

   static void Job(Ptr, Ptr, Int)
   {
      std::ifstream comm("/proc/thread-self/comm");
      std::string name;
      std::getline(comm, name);
      const std::lock_guard<std::mutex> guard(lock());
      threads().insert(name);
   }
   static Bool Stages(ShaderCompiler &group, ThreadPool &pool)
   {
      {
         const std::lock_guard<std::mutex> guard(lock());
         groups().push_back(ToUTF8(group.dest).data());
         awake() = App.keepAwake;
         held() = Platform::ScreenSaverHeldOff();
      }
      // Queued after the block above has released the lock: each job takes the same lock, so
      // waiting for the pool while holding it would never end.
      for(Int i = 0; i < 8; i++) pool.queue(nullptr, Job);
      pool.wait();
      return true;
   }
   static void AddGroups()
   {
      // One name has a backslash, so taking the file name out of dest has to work with either
      // separator.
      for(CChar8 *dest : {"out/Main", "out\\Water", "out/Other"}) ShaderCompilers.New().dest = dest;
   }
};

class MainShaderCompile : public testing::Test {
protected:
   void SetUp() override
   {
      savedStages = ShaderCompiler::CompileStages;
      ShaderCompiler::CompileStages = &CompileRecord::Stages;
      ShaderCompileGroups = &CompileRecord::AddGroups;
      savedFlags = App.flags;
      App.flags |= APP_HIDDEN;               // no window in these tests
      CompileRecord::groups().clear();
      CompileRecord::threads().clear();
      CompileRecord::held() = false;
      // A value set in the shell that runs the tests would narrow the groups here too.
      unsetenv("TG_REGEN_GROUPS");
   }
   void TearDown() override
   {
      ShaderCompiler::CompileStages = savedStages;
      ShaderCompileGroups = nullptr;
      App.flags = savedFlags;
      unsetenv("TG_REGEN_GROUPS");
      ShaderCompilers.del();
   }
   ShaderCompiler::CompileStagesFunc savedStages = nullptr;
   UInt savedFlags = 0;
};

TEST_F(MainShaderCompile, theSwitchNarrowsTheGroupsByFileNameAndLogsOnce)
{
   struct Case { const char *value; std::vector<std::string> groups; const char *line; };
   // An empty value counts as unset, while one made of separators only names nothing and leaves no
   // group. In "  main ; Water" the blanks go and case is ignored, so main matches out/Main, Water
   // matches the second group, and out/Other drops out: 2 groups.
   const Case cases[] = {
      {nullptr, {"out/Main", "out\\Water", "out/Other"}, nullptr},
      {"", {"out/Main", "out\\Water", "out/Other"}, nullptr},
      {"  main ; Water", {"out/Main", "out\\Water"}, "Sh.compile: TG_REGEN_GROUPS=\"  main ; Water\" -> 2 group(s)"},
      {"main,Water", {"out/Main", "out\\Water"}, "Sh.compile: TG_REGEN_GROUPS=\"main,Water\" -> 2 group(s)"},
      {",, ;", {}, "Sh.compile: TG_REGEN_GROUPS=\",, ;\" -> 0 group(s)"},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.value ? c.value : "(unset)");
      if(c.value) setenv("TG_REGEN_GROUPS", c.value, 1);
      else unsetenv("TG_REGEN_GROUPS");
      // The record keeps growing across calls, so each case starts it empty.
      CompileRecord::groups().clear();
      Fixture::LogLines log;
      Sh.compile();
      EXPECT_EQ(CompileRecord::groups(), c.groups);
      EXPECT_EQ(log.count("Sh.compile:"), c.line ? 1u : 0u);
      if(c.line) { EXPECT_TRUE(log.has(c.line)) << log.starting("Sh.compile:"); }
   }
}

TEST_F(MainShaderCompile, groupsRunOnTheirOwnWorkersWhileTheSystemIsKeptAwake)
{
   Sh.compile();
   ASSERT_EQ(CompileRecord::groups().size(), 3u);
   EXPECT_TRUE(CompileRecord::awake());
   EXPECT_FALSE(App.keepAwake);
   ASSERT_FALSE(CompileRecord::threads().empty());
   // Linux keeps only 15 characters of a thread's name, hence the cut-off "TG.ShaderCompil", which
   // is exactly that long.
   for(const std::string &name : CompileRecord::threads()) EXPECT_EQ(name.rfind("TG.ShaderCompil", 0), 0u) << name;
}

// SDL's screen-saver switch is real only with video started, so this one needs the test display.
TEST_F(MainShaderCompile, theDesktopIsAskedNotToBlankWhileTheCompileRunsAndReleasedAfter)
{
   const char *const display = std::getenv("TG_TEST_DISPLAY");
   if(!display || !*display) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
   // Copied into a string because the setenv below may invalidate the pointer that getenv gave.
   const std::string savedDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
   setenv("DISPLAY", display, 1);
   ASSERT_TRUE(Platform::VideoStart()) << Platform::VideoFailure();
   EXPECT_FALSE(Platform::ScreenSaverHeldOff());
   Sh.compile();
   EXPECT_TRUE(CompileRecord::held());
   EXPECT_FALSE(Platform::ScreenSaverHeldOff());

   // The shell's own stay-awake hold outlives the compile's release.
   Platform::KeepDisplayOn(true);
   Sh.compile();
   // The compile drops only its own hold; a plain switch-off at its end would make this false.
   EXPECT_TRUE(Platform::ScreenSaverHeldOff());
   Platform::KeepDisplayOn(false);
   EXPECT_FALSE(Platform::ScreenSaverHeldOff());
   Platform::VideoStop();
   if(savedDisplay.empty()) unsetenv("DISPLAY"); else setenv("DISPLAY", savedDisplay.c_str(), 1);
}

TEST_F(MainShaderCompile, theProgramHasNoGroupToCompile)
{
   ShaderCompileGroups = nullptr;
   ShaderCompilers.New().dest = "left/over";  // emptied first
   setenv("TG_REGEN_GROUPS", "Main", 1);
   Fixture::LogLines log;
   Sh.compile();
   // A set variable is logged even when there is no list to narrow, and the leftover group is gone
   // before the count is taken.
   EXPECT_TRUE(log.has("Sh.compile: TG_REGEN_GROUPS=\"Main\" -> 0 group(s)"));
   EXPECT_TRUE(CompileRecord::groups().empty());
   EXPECT_EQ(ShaderCompilers.elms(), 0);
   EXPECT_FALSE(App.keepAwake);
}

} // namespace
} // namespace TG
