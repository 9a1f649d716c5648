// A fatal error in a program that runs on an X server of its own, where nobody could answer an error
// box: the benchmark's display creation without its engine data ended in "Can't load the Main Shader"
// and then waited for ever on the box it put up there.
#include "Application/Application.h"
#include "Application/Error.h"
#include "Misc/Str.h"

#include "Engine/Application/PrivateServer.h"
#include "Engine/Application/ShellRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <csignal>
#include <sys/wait.h>

#include <unistd.h>

namespace {

using namespace TG;

// Far above the few milliseconds the exit takes; a child still there at the bound is ended with its
// whole process group (an error box runs in a process of its own).
constexpr int BoundMs = 30000;

std::string ReadAllFd(int fd)
{
   std::string text;
   char buffer[4096];
   for(off_t at = 0;;)
   {
      const ssize_t got = pread(fd, buffer, sizeof buffer, at);
      if(got <= 0) return text;
      text.append(buffer, size_t(got));
      at += got;
   }
}

struct Ended { bool inTime = false; int status = 0; std::string err; };

// The child's standard error goes to a file, not a pipe: a box process left behind would hold a pipe
// open and the wait on it would never end.
template<class Body> Ended RunBounded(Body body)
{
   char path[] = "/tmp/tg_fatal_unattended_XXXXXX";
   const int fd = mkstemp(path);
   Ended ended;
   if(fd < 0) return ended;
   const pid_t pid = fork();
   if(pid == 0)
   {
      setpgid(0, 0);
      dup2(fd, 2);
      body();
      _exit(0);
   }
   for(int ms = 0; pid > 0 && ms < BoundMs; ms += 10)
   {
      if(waitpid(pid, &ended.status, WNOHANG) == pid) { ended.inTime = true; break; }
      usleep(10000);
   }
   if(pid > 0 && !ended.inTime) { kill(-pid, SIGKILL); waitpid(pid, nullptr, 0); }
   if(pid > 0) kill(-pid, SIGKILL);        // whatever of the group outlived the child
   ended.err = ReadAllFd(fd);
   close(fd);
   unlink(path);
   return ended;
}

TEST(FatalUnattended, aFatalErrorOnAPrivateServerEndsTheProcessWithinABound)
{
   if(!Fixture::TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
   Fixture::PrivateServer server;
   ASSERT_NE(server.x, nullptr) << "Xvfb did not start";
   const Ended ended = RunBounded([&] {
      unsetenv("TG_NO_MSG_BOX");            // as a program started by hand has it
      setenv("DISPLAY", server.name.c_str(), 1);
      Fixture::RunUnattended();
      App.flags = 0;
      App.errorHook = nullptr;
      FatalExit("Can't load the Main Shader");
   });
   ASSERT_TRUE(ended.inTime) << "the process was still there after " << BoundMs << " ms";
   ASSERT_TRUE(WIFEXITED(ended.status));
   EXPECT_EQ(WEXITSTATUS(ended.status), 255);
   EXPECT_EQ(ended.err, "Can't load the Main Shader\n");
}

} // namespace
