#pragma once
// Runs the shell's test application as a child process under the test display, with the sound
// library on its null driver, and collects what it printed.
#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace TG::Fixture {

using Vars = std::map<std::string, std::string>;

inline const char *TestDisplay()
{
   const char *display = std::getenv("TG_TEST_DISPLAY");
   return display && *display ? display : nullptr;
}

inline std::string ReadAll(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

inline std::vector<std::string> Lines(const std::string &text)
{
   std::vector<std::string> lines;
   std::istringstream in(text);
   for(std::string line; std::getline(in, line);) lines.push_back(line);
   return lines;
}

// One running copy. Its output goes to files in its own folder.
struct ShellChild {
   ShellChild(const std::string &exe, const Vars &vars, const std::vector<std::string> &args = {}, const std::string &workDir = {})
   {
      const std::string empty = folder / "alsoft.conf";
      std::ofstream{empty};
      // The tests read the child's log lines on its standard error (TG_LOG_STDERR); one that wants
      // the terminal as a player has it gives "<unset>".
      Vars all{{"ALSOFT_DRIVERS", "null"}, {"ALSOFT_CONF", empty}, {"TG_NO_MSG_BOX", "1"}, {"TG_LOG_STDERR", "1"}};
      if(TestDisplay()) all["DISPLAY"] = TestDisplay();
      for(const auto &[name, value] : vars) all[name] = value;
      std::vector<std::string> env;
      for(char **e = environ; *e; e++)
      {
         const std::string entry(*e);
         const std::string name = entry.substr(0, entry.find('='));
         if(!all.count(name) && name.rfind("TG_", 0) && name.rfind("SHELL_", 0)) env.push_back(entry);
      }
      for(const auto &[name, value] : all) if(value != "<unset>") env.push_back(name + "=" + value);
      std::vector<std::string> argv{exe};
      argv.insert(argv.end(), args.begin(), args.end());
      spawn(exe, argv, env, workDir);
   }
  ~ShellChild() { if(pid > 0) { kill(pid, SIGKILL); waitpid(pid, nullptr, 0); } }
   ShellChild(const ShellChild &) = delete;
   ShellChild &operator=(const ShellChild &) = delete;

   // The exit code, or -1 when it had to be killed after the time-out.
   int wait(int ms = 30000)
   {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      for(;;)
      {
         int status = 0;
         if(waitpid(pid, &status, WNOHANG) == pid)
         {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
         }
         if(std::chrono::steady_clock::now() > end) return -1;
         std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
   }

   // Polls the output until a line starts with the text.
   bool waitFor(const std::string &start, int ms = 15000)const
   {
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
      while(std::chrono::steady_clock::now() < end)
      {
         for(const auto &line : Lines(out())) if(line.rfind(start, 0) == 0) return true;
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
   }

   std::string out()const { return ReadAll(folder / "out"); }
   std::string err()const { return ReadAll(folder / "err"); }

   TempFolder folder;
   pid_t      pid = -1;

private:
   void spawn(const std::string &exe, const std::vector<std::string> &args, const std::vector<std::string> &env, const std::string &workDir)
   {
      std::vector<char *> argv, envp;
      for(const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      for(const auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
      argv.push_back(nullptr);
      envp.push_back(nullptr);
      const std::string outPath = folder / "out", errPath = folder / "err";
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if(!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
      if(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
      posix_spawn_file_actions_destroy(&actions);
   }
};

struct ShellResult {
   int         code;
   std::string out, err;
};

inline ShellResult RunShell(const Vars &vars, const std::vector<std::string> &args = {}, const std::string &exe = SHELL_TEST_APP)
{
   ShellChild child(exe, vars, args);
   const int code = child.wait();
   return {code, child.out(), child.err()};
}

// The X window id the test application reports on its first frame ("window " + id), 0 before.
inline unsigned long WindowId(const ShellChild &child)
{
   for(const auto &line : Lines(child.out())) if(line.rfind("window ", 0) == 0) return std::stoul(line.substr(7));
   return 0;
}

// A copy of the test application in a folder of its own: other tests' copies are other programs.
struct ShellCopy {
   ShellCopy() { std::filesystem::copy_file(SHELL_TEST_APP, exe); }
   TempFolder  folder;
   std::string exe = folder / "shell_test_app";
};

} // namespace TG::Fixture
