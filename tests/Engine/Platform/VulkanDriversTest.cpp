#include <gtest/gtest.h>
#include "Platform/Window.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace TG;

std::atomic<int> ThreadsAtFirstFork{0};

int ThreadCount()
{
   int count = 0;
   std::error_code error;
   for(auto it = std::filesystem::directory_iterator("/proc/self/task", error); !error && it != std::filesystem::directory_iterator(); it.increment(error)) count++;
   return count;
}

void NoteFork()
{
   int none = 0;
   ThreadsAtFirstFork.compare_exchange_strong(none, ThreadCount());
}

// The desktop's start opens the Vulkan drivers on a thread of its own. SDL's first start connects
// to the session bus, and with no bus named the bus library forks a launcher: that fork must come
// while the process has one thread, since a child forked beside a thread that holds the allocator's
// or the dynamic linker's locks can hang before it execs.
TEST(VulkanDriversDeathTest, theSessionBusLauncherForksBeforeTheDriversStartOpening)
{
   const char *const shared = std::getenv("TG_TEST_DISPLAY");
   if(!shared || !*shared) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
   EXPECT_EXIT(
      {
         setenv("DISPLAY", shared, 1);
         unsetenv("DBUS_SESSION_BUS_ADDRESS");
         pthread_atfork(NoteFork, nullptr, nullptr);
         const bool started = Platform::VideoStart();
         const bool warming = Platform::VulkanDriversWarming();
         Platform::VideoStop();
         std::_Exit(started && warming ? ThreadsAtFirstFork.load() : 100);
      },
      ::testing::ExitedWithCode(1), "");
}

void *AnotherLoadersGetProc(void *, const char *) { return nullptr; }

// The exit code of the handover's cases: 0 when each went as it should, else the failed check's.
int HandOverCases(void *getProc)
{
   Platform::VulkanDriversWarm();
   void *const warm = Platform::VulkanDriversWarmInstance();
   if(!warm) return 10;
   const char *const window[] = {"VK_KHR_surface", "VK_KHR_xlib_surface"};
   const char *const foreign[] = {"VK_KHR_surface", "VK_KHR_android_surface"};
   struct Case { void *getProc; const char *const *required; bool taken; };
   const Case cases[] = {
      {reinterpret_cast<void *>(&AnotherLoadersGetProc), window, false},
      {getProc, foreign, false},
      {getProc, window, true},
   };
   int step = 20;
   for(const Case &c : cases)
   {
      Platform::VulkanInstanceMade made;
      if(Platform::VulkanDriversTakeInstance(c.getProc, c.required, 2, made) != c.taken) return step;
      if(c.taken && (made.instance != warm || made.getInstanceProcAddr != getProc || !Platform::VulkanInstanceEnabled(made, "VK_KHR_xlib_surface"))) return step + 1;
      if(Platform::VulkanDriversWarming() == c.taken) return step + 2;   // after the handover nothing is left to end
      step += 10;
   }
   return 0;
}

// The drivers' thread makes the display's instance. It is handed over only to the loader that made
// it and only with every extension the window needs; otherwise it stays the thread's.
TEST(VulkanDriversDeathTest, theThreadsInstanceIsHandedOverOnlyWhenItFitsTheWindow)
{
   void *const loader = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
   if(!loader) GTEST_SKIP() << "no Vulkan loader";
   void *const getProc = dlsym(loader, "vkGetInstanceProcAddr");   // the thread's: a library is loaded once
   EXPECT_EXIT(std::_Exit(HandOverCases(getProc)), ::testing::ExitedWithCode(0), "");
}

} // namespace
