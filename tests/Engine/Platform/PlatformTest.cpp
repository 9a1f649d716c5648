#include <gtest/gtest.h>

#include "Platform/Platform.h"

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
