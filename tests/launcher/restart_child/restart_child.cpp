// A launcher that restarts itself for a new language. The first image records its argument vector,
// takes the install lock and picks "lang:fr" from the menu; the image that replaces it records what
// it was handed, logs one line and ends. The records go to the folder named by RESTART_CHILD_DIR:
// "image-1", "image-2" the arguments, each ended by a NUL; "descriptors-2" one "number target" line
// per open descriptor; "signals-2" the blocked-signal line of its status; "lock-2" whether it could
// take the install lock the first image held. The log goes where "--logfile" says. The first image
// blocks SIGUSR1 in every thread it starts. Exit code 0 from the second image; 3 when the first one
// was not replaced.
#include "shell/boot.h"
#include "shell/language_restart.h"
#include "shell/launcher.h"
#include "shell/launcher_log.h"
#include "shell/log_writer.h"
#include "shell/menus.h"
#include "shell/platform_helpers.h"

#include "patcher/patch_run.h"

#include "Application/Application.h"
#include "Misc/Log.h"
#include "Misc/Text.h"
#include "Platform/FileLock.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

void RecordArguments(const std::string &path, int argc, char **argv)
{
   std::ofstream out(path, std::ios::binary);
   for(int i = 0; i < argc; i++) out << argv[i] << '\0';
}

void RecordDescriptors(const std::string &path)
{
   std::string list;                      // gathered before the record's own file is open
   std::error_code e;
   for(const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", e))
   {
      std::error_code linkError;
      list += entry.path().filename().string() + ' ' + std::filesystem::read_symlink(entry.path(), linkError).string() + '\n';
   }
   std::ofstream(path) << list;
}

void RecordBlockedSignals(const std::string &path)
{
   std::ifstream status("/proc/self/status");
   std::ofstream out(path);
   for(std::string line; std::getline(status, line);) if(line.rfind("SigBlk:", 0) == 0) out << line << '\n';
}

} // namespace

int main(int argc, char **argv)
{
   const char *const recordDir = std::getenv("RESTART_CHILD_DIR");
   if(!recordDir) return 2;
   const std::string dir = recordDir;
   const bool replaced = std::getenv("RESTART_CHILD_REPLACED") != nullptr;

   TG::App.args.setNum(argc - 1);
   for(int i = 1; i < argc; i++) TG::App.args[i - 1] = TG::FromUTF8(argv[i]);
   const BootSwitches switches = readBootSwitches(TG::App.args, true);
   if(switches.logPath.is()) TG::SetLogName(switches.logPath);
   vnh::log_writer::Start({});

   RecordArguments(dir + (replaced ? "/image-2" : "/image-1"), argc, argv);
   if(replaced)
   {
      RecordDescriptors(dir + "/descriptors-2");
      RecordBlockedSignals(dir + "/signals-2");
      const int lock = TG::Platform::FileLockTry((dir + "/" + InstallLockName).c_str());
      std::ofstream(dir + "/lock-2") << (lock >= 0 ? "taken" : "refused");
      TG::Platform::FileLockRelease(lock);
      launcherLog(std::string("[child] image 2"));
      vnh::log_writer::Stop();
      return 0;
   }

   // Held across the restart: neither the install lock nor an open file may reach the new image.
   const int lock = TG::Platform::FileLockTry((dir + "/" + InstallLockName).c_str());
   FILE *const held = openFileUtf8(dir + "/held", "ab");
   sigset_t user;
   sigemptyset(&user);
   sigaddset(&user, SIGUSR1);
   pthread_sigmask(SIG_BLOCK, &user, nullptr);
   setEnvUtf8("RESTART_CHILD_REPLACED", "1");
   launcherExePath = exePath();
   onMenuAction("lang:fr");
   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
   while(!launchJob.done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
   std::printf("not replaced\n");
   if(held) std::fclose(held);
   TG::Platform::FileLockRelease(lock);
   vnh::log_writer::Stop();
   return 3;
}
