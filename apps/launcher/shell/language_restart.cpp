/*
 * Saves the chosen language into the client's settings file and replaces the running launcher with
 * a fresh start of its own executable. startRestart marks the restart pending and hands restartJob
 * to launchJob. The job writes the language, waits for outstanding settings writes and log lines,
 * then moves restartState from pending to committed just before the process is replaced. A quit
 * competes for that same state, so only one side wins. Reading and writing the language share one
 * path and one line prefix.
 */
#include "shell/language_restart.h"

#include "shell/boot.h"
#include "shell/launcher.h"
#include "shell/launcher_log.h"
#include "shell/log_writer.h"
#include "shell/platform_helpers.h"
#include "shell/settings_writer.h"

#include "patcher/launcher_patching.h"
#include "patcher/patch_state.h"

#include "Platform/FileIO.h"
#include "Platform/Relaunch.h"

#include <chrono>
#include <thread>

namespace {

constexpr char        LanguagePrefix[] = "tweaks.language=";
// sizeof counts the closing NUL, so one less gives 16, the index where the value begins.
constexpr std::size_t PrefixLength = sizeof LanguagePrefix - 1;
constexpr std::size_t CodeLimit = 32;            // a code is shorter
constexpr int         PreCheckTries = 300;       // of 10 ms each
constexpr int         SettingsReportMs = 5000;
constexpr int         LogFlushMs = 2000;

bool IsLanguageLine(const std::string &line) { return line.size() >= PrefixLength && line.compare(0, PrefixLength, LanguagePrefix) == 0; }

bool IsCodeByte(const char c)
{
   return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The folder that holds a path's last entry; "." for a bare name.
std::string ParentOf(const std::string &path)
{
   const std::size_t slash = path.find_last_of("/\\");
   return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// A language that adds a line to the client's file is never written.
bool WritableCode(const std::string &language) { return language.find_first_of(std::string("\n\r\0", 3)) == std::string::npos; }

void WaitForPreCheck(const std::atomic<bool> &cancel)
{
   // Gives up after 300 x 10 ms, about 3 s, and the restart then goes ahead with the pre-check
   // still busy.
   for(int i = 0; i < PreCheckTries; i++)
   {
      if(!preCheckBusy.load() || cancel.load()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
   }
}

void LogCalledOff() { launcherLog(std::string("[launcher] restart called off: the launcher is quitting")); }

} // namespace

void startRestart(const std::string &language)
{
   std::vector<std::string> args{launcherExePath};
   for(std::string &arg : commandLineArgs()) args.push_back(std::move(arg));
   launchKind = language.empty() ? Restart : LanguageRestart;
   savedPhase = LauncherPhase.load();
   int expected = RestartNone;
   // Pending must be set before the job starts, since the job can commit only from Pending. A quit
   // already recorded stays, and the job then calls itself off.
   restartState.compare_exchange_strong(expected, RestartPending);
   const LaunchResult failed{false, false, ""}; // nothing written, nothing started
   if(!launchJob.start([args, language](const std::atomic<bool> &cancel) { return restartJob(args, language, cancel); }, failed, "the restart"))
   {
      // The slot still holds another program start: this restart does not happen.
      expected = RestartPending;
      // Swapped back only from Pending, so a quit that came in meanwhile is not erased.
      restartState.compare_exchange_strong(expected, RestartNone);
      launcherLog(std::string("[launcher] restart not started: a program start is still in progress"));
      return;
   }
   LauncherPhase = 7;
}

LaunchResult restartJob(const std::vector<std::string> &args, const std::string &language, const std::atomic<bool> &cancel)
{
   LaunchResult result;
   if(!language.empty())
   {
      // Written before the first cancel check, so the language stays saved even when the restart
      // is called off.
      if(!writeTweaksLanguage(language))
      {
         launcherLog("[launcher] could not write " + tweaksIniPath());
         result.languageSaved = false;
         return result;
      }
      launcherLog("[launcher] language -> " + language + " (" + tweaksIniPath() + "); restarting");
      WaitForPreCheck(cancel);
   }
   if(cancel.load())
   {
      LogCalledOff();
      return result;
   }
   if(args.empty() || args.front().empty()) return result;
   const auto report = [](int seconds) {
      launcherLog("[launcher] restart waiting " + std::to_string(seconds) + " s for a settings write held up by the disk");
   };
   if(!settingsWriter->waitDrained(cancel, report, SettingsReportMs))
   {
      LogCalledOff();
      return result;
   }
   // Flushed before the commit: lines still queued in memory would be lost with the process, and a
   // quit can still win during this wait.
   logWriterFlush(LogFlushMs);
   int expected = RestartPending;
   // The point of no return: once this swap succeeds claimQuit returns false, and if claimQuit
   // came first the swap fails.
   if(cancel.load() || !restartState.compare_exchange_strong(expected, RestartCommitted))
   {
      LogCalledOff();
      return result;
   }
   execQuoted(args.front(), args);
   launcherLog("[launcher] could not start " + args.front());
   return result;
}

void execQuoted(const std::string &program, const std::vector<std::string> &args)
{
   // The pointers borrow from args, whose strings must stay unchanged until the call returns; the
   // closing null ends the list.
   std::vector<const char *> argv;
   argv.reserve(args.size() + 1);
   for(const std::string &arg : args) argv.push_back(arg.c_str());
   argv.push_back(nullptr);
   TG::Platform::ReplaceProcess(program.c_str(), argv.data());
}

std::string tweaksIniPath()
{
   const std::string client = findClientExe();
   const std::string base = client.empty() ? installDirBesideExe() : ParentOf(client);
   return base + "/Bin/Data/tweaks.ini";
}

std::string readTweaksLanguage()
{
   std::string text;
   if(!readWholeFile(tweaksIniPath(), text)) return "";
   // The first language line decides, even when its value is unusable. A value of "de" followed by
   // a space and a carriage return is trimmed to "de"; 31 characters pass, 32 do not.
   for(const std::string &line : splitLines(text))
   {
      if(!IsLanguageLine(line)) continue;
      std::string value = line.substr(PrefixLength);
      while(!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
      if(value.size() >= CodeLimit) return "";
      for(const char c : value) if(!IsCodeByte(c)) return "";
      return value;
   }
   return "";
}

bool writeTweaksLanguage(const std::string &language)
{
   if(!WritableCode(language)) return false;
   const std::string path = tweaksIniPath();
   std::string text;
   // A file that is there but cannot be read is never replaced by one without the client's lines.
   if(!readWholeFile(path, text) && TG::Platform::PathExists(path.c_str())) return false;
   std::string content;
   content.reserve(text.size() + PrefixLength + language.size() + 2);
   // Drops every old language line, so the one appended below is the only one left.
   for(const std::string &line : splitLines(text))
   {
      if(IsLanguageLine(line)) continue;
      content += line;
      content += '\n';
   }
   content += LanguagePrefix;
   content += language;
   content += '\n';
   const std::string dataFolder = ParentOf(path);
   // The outer folder comes first, Bin and then Bin/Data inside it.
   makeDir(ParentOf(dataFolder));
   makeDir(dataFolder);
   // Through "tweaks.ini.tmp", keeping the permission bits the client's file had.
   return writeFileAtomic(path, content, ".tmp", true);
}
