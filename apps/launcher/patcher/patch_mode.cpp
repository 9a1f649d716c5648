#include "patcher/patch_mode.h"

#include "patcher/launcher_patching.h"
#include "patcher/pak_tiers.h"
#include "patcher/patch_run.h"
#include "shell/boot.h"
#include "shell/launcher_log.h"
#include "shell/platform_helpers.h"

#include "Application/Application.h"
#include "Platform/Platform.h"

namespace {

constexpr int ExitPatched = 0, ExitFailed = 1, ExitUsage = 2;

std::string lastPrintedFile; // the printer's memory; only the run's one reporting thread at a time touches it

// VNH_PATCH_TIER, else the install's own choice, else "high".
std::string chosenTier(const std::string &installDir)
{
   const std::string forced = getEnvUtf8("VNH_PATCH_TIER");
   if(!forced.empty()) return forced;
   const std::string installed = readInstallOptions(installDir).tier;
   return installed.empty() ? "high" : installed;
}

} // namespace

PatchArguments readPatchArguments(const std::vector<std::string> &args)
{
   PatchArguments out;
   for(std::size_t i = 0; i < args.size(); ++i)
   {
      const std::string &arg = args[i];
      if(toLowerAscii(arg) == "--logfile")
      {
         ++i; // the log file's name, whatever it reads
         continue;
      }
      if(arg == "--repair") out.repair = true;
      if(arg.rfind("--", 0) == 0) continue;
      if(arg == "patch") out.patchMode = true;
      out.positional.push_back(arg);
   }
   return out;
}

bool isPatchCommand() { return readPatchArguments(commandLineArgs()).patchMode; }

void runPatchCli()
{
   // The patch mode's terminal output is its log: every line reaches standard error.
   TG::Platform::AskForDebugOutput();
   const PatchArguments args = readPatchArguments(commandLineArgs());
   if(args.positional.size() < 3)
   {
      launcherLog(std::string("usage: launcher patch <originBase> <installDir> [--repair]"));
      TG::App.exitCode = ExitUsage;
      return;
   }
   std::string origin = args.positional[1];
   if(!origin.empty() && origin.back() != '/') origin += '/';
   const std::string &installDir = args.positional[2];
   DownloadChoice choice;
   choice.tier = chosenTier(installDir);
   lastPrintedFile.clear();
   const bool ok = PatcherRun(origin, installDir, releaseKeyPem(), args.repair, printPatchProgress, nullptr, &choice);
   launcherLog(std::string(ok ? "PATCH OK" : "PATCH FAILED"));
   TG::App.exitCode = ok ? ExitPatched : ExitFailed;
}

void printPatchProgress(const PatchStatus &status)
{
   if(status.phase == "checking") launcherLog(std::string("[patcher] checking..."));
   else if(status.phase == "downloading")
   {
      if(status.currentFile.empty() || status.currentFile == lastPrintedFile) return;
      lastPrintedFile = status.currentFile;
      // filesDone already counts the file just placed. On a terminal the file lines share one line.
      TG::Platform::DebugOutputInPlace();
      launcherLog("  [" + std::to_string(status.filesDone) + "/" + std::to_string(status.filesTotal) + "] " + status.currentFile);
   }
   else if(status.phase == "done") launcherLog("[patcher] up to date (" + std::to_string(status.filesDone) + " files fetched).");
   else if(status.phase == "error") launcherLog("[patcher] ERROR: " + status.errorKey);
}
