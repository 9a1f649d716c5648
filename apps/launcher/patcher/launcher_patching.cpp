// Patching from the launcher window: the patch worker that runs a patch run for Play, Repair and a
// Downloads choice, the update pre-check worker that runs the check-only pass once at start-up,
// the per-frame handling of the pre-check's outcome, and the guard that refuses to start the game
// over an interrupted install. Only the main thread calls these; the workers publish through the
// atomic flags and the two status records under their mutexes.
#include "patcher/launcher_patching.h"

#include "patcher/check_only.h"
#include "patcher/downloads_panel.h"
#include "patcher/patch_run.h"

#include "feed/feed_render.h"

#include "shell/launcher.h"
#include "shell/launcher_log.h"
#include "shell/phase_machine.h"
#include "shell/platform_helpers.h"

#include "i18n/messages.h"
#include "ui/launcher_ui.h"

#include "Platform/EntryLookup.h"

#include <algorithm>
#include <exception>

namespace {

using Clock = std::chrono::steady_clock;

// The failure a worker that could not start reports, as its run would.
PatchStatus NotStarted()
{
   PatchStatus status;
   status.phase    = "error";
   status.errorKey = "launcher.patch.download_failed";
   return status;
}

struct PatchJob {
   std::string    origin, installDir;
   bool           repair = false;
   bool           withChoice = false;
   DownloadChoice choice;
};

void RunPatchJob(const PatchJob &job)
{
   const std::string &key = releaseKeyPem();
   const PatchProgress publish = [](const PatchStatus &status) {
      const std::lock_guard lock(patchStatusMutex);
      sharedPatchStatus = status;
   };
   const bool ok = PatcherRun(job.origin, job.installDir, key, job.repair, publish, &patchCancel,
                              job.withChoice ? &job.choice : nullptr);
   patchResult.store(ok);
   patchBusy.store(false);
}

void RunPreCheck(const std::string &origin, const std::string &installDir)
{
   PatchStatus status;
   const std::string &key = releaseKeyPem();
   const PatchProgress publish = [](const PatchStatus &progress) {
      const std::lock_guard lock(preCheckStatusMutex);
      sharedPreCheckStatus = progress;
   };
   const bool ok = PatcherCheck(origin, installDir, key, status, &preCheckCancel, publish);
   {
      const std::lock_guard lock(preCheckStatusMutex);
      sharedPreCheckStatus = status;
   }
   preCheckResult.store(ok);
   preCheckBusy.store(false);
}

PatchStatus CopyPreCheckStatus()
{
   const std::lock_guard lock(preCheckStatusMutex);
   return sharedPreCheckStatus;
}

void ShowCheckProgress()
{
   if(LauncherPhase.load() != 0 || !oneSecondSince(preCheckStartedAt)) return;
   const PatchStatus status = CopyPreCheckStatus();
   if(status.phase != "checking" || status.totalBytes <= 0) return;
   const std::int64_t percent = std::min(status.checkedBytes, status.totalBytes) * 100 / status.totalBytes;
   if(percent == preCheckShownPercent) return;
   preCheckShownPercent = int(percent);
   showPlaySub(translateMessage(I18nMessage("launcher.sub.checking_files").argPlain("version", clientVersion).argNumber("percent", percent)));
}

void KeepPlan(const PatchStatus &status)
{
   downloadsStatus       = status;
   downloadChoicePending = true;
}

void OpenPanelIfAsked()
{
   if(!openDownloadsAfterCheck) return;
   openDownloadsAfterCheck = false;
   openDownloadsPanel();
}

void HandlePreCheckOutcome(const PatchStatus &status)
{
   if(LauncherPhase.load() != 0)
   {
      launcherLog(std::string("[launcher] update pre-check finished after Play was pressed - ignored"));
      return;
   }
   if(!preCheckResult.load())
   {
      std::string line = "[launcher] update pre-check failed (";
      line += status.errorKey;
      line += ") - Play runs the full check";
      launcherLog(line);
      setDefaultPlaySub(translateMessage(I18nMessage("launcher.sub.check_failed").argPlain("version", clientVersion)));
      setPlayButton(PLAY_READY, translateKey("launcher.play.play"), "");
      return;
   }
   if(status.tierUnchosen)
   {
      KeepPlan(status);
      const std::string choose = translateKey("launcher.sub.choose_download");
      setDefaultPlaySub(choose);
      setPlayButton(PLAY_UPDATE, translateKey("launcher.play.download"), choose);
      launcherLog(std::string("[launcher] update pre-check: no download chosen yet - opening the Downloads panel"));
      openDownloadsAfterCheck = false;
      openDownloadsPanel();
      return;
   }
   if(status.filesTotal > 0 || status.downloadBytes > 0)
   {
      KeepPlan(status);
      OpenPanelIfAsked();
      const std::string size  = formatBytes(double(status.downloadBytes));
      const std::string label = translateMessage(I18nMessage("launcher.play.update").argPlain("size", size));
      // "From" is the installed build's release; without a readable version file only the target is shown.
      const std::string to    = status.clientVersion.empty() ? "?" : status.clientVersion;
      const std::string sub   = status.installedVersion.empty()
                                   ? translateMessage(I18nMessage("launcher.sub.update_to").argPlain("to", to).argPlain("size", size))
                                   : translateMessage(I18nMessage("launcher.sub.update")
                                        .argPlain("from", status.installedVersion)
                                        .argPlain("to", to)
                                        .argPlain("size", size));
      // The same rule for the line shown once the button's own sub-line is gone (after a failed run).
      const std::string pending = status.installedVersion.empty() ? to : status.installedVersion;
      setDefaultPlaySub(translateMessage(I18nMessage("launcher.sub.pending").argPlain("version", pending)));
      setPlayButton(PLAY_UPDATE, label, sub);
      std::string line = "[launcher] update pre-check: ";
      line += std::to_string(status.filesTotal);
      line += " files, ";
      line += size;
      line += " to fetch (v";
      line += status.installedVersion.empty() ? "?" : status.installedVersion;
      line += " -> v";
      line += status.clientVersion;
      line += ")";
      launcherLog(line);
      return;
   }
   KeepPlan(status);
   OpenPanelIfAsked();
   if(!status.clientVersion.empty()) clientVersion = status.clientVersion;
   setDefaultPlaySub(upToDateText());
   setPlayButton(PLAY_READY, translateKey("launcher.play.play"), "");
   launcherLog("[launcher] update pre-check: up to date (v" + clientVersion + ")");
}

} // namespace

void startPatch(bool repair)
{
   if(patchBusy.load()) return;
   if(patchWorker.joinable()) patchWorker.join(); // finished: its busy flag is already clear
   {
      const std::lock_guard lock(patchStatusMutex);
      sharedPatchStatus       = PatchStatus();
      sharedPatchStatus.phase = "checking";
   }
   patchBusy.store(true);
   patchResult.store(false);
   patchCancel.store(false);
   preCheckCancel.store(true);
   repairRun      = repair;
   patchStartTime = Clock::now();
   // A notice of an earlier run (a refused rollback) goes; the feed's own stays while the feed has it,
   // since the feed is not polled again once Play was pressed.
   renderNotice();
   setPlayButton(PLAY_BUSY, translateKey(repair ? "launcher.play.repairing" : "launcher.play.checking"), "");
   setProgress(-1.0f, translateKey(repair ? "launcher.status.verifying_all" : "launcher.status.checking_updates").c_str());
   PatchJob job;
   job.origin     = patchOrigin();
   job.installDir = installDir();
   job.repair     = repair;
   job.withChoice = choicePending.exchange(false);
   job.choice     = pendingChoice;
   const bool withChoice = job.withChoice;
   try
   {
      patchWorker = std::thread([job = std::move(job)] { RunPatchJob(job); });
   }
   catch(const std::exception &error)
   {
      launcherLog(std::string("[launcher] the patch worker could not start: ") + error.what());
      if(withChoice) choicePending.store(true); // the choice still waits for a run
      {
         const std::lock_guard lock(patchStatusMutex);
         sharedPatchStatus = NotStarted();
      }
      patchBusy.store(false);
   }
   LauncherPhase = 5;
}

void startPreCheck()
{
   if(envIsSet("VNH_NO_PATCH") || envIsSet("VNH_LAUNCHER_UI_DEMO"))
   {
      preCheckFinished = true; // no check ever runs, so the automation waits for none
      return;
   }
   if(preCheckBusy.load()) return;
   if(preCheckWorker.joinable()) preCheckWorker.join(); // finished, its outcome not yet taken
   {
      const std::lock_guard lock(preCheckStatusMutex);
      sharedPreCheckStatus = PatchStatus();
   }
   preCheckBusy.store(true);
   preCheckPending = true;
   preCheckCancel.store(false);
   showPlaySub(translateMessage(I18nMessage("launcher.sub.checking").argPlain("version", clientVersion)));
   std::string origin = patchOrigin(), dir = installDir();
   launcherLog("[launcher] update pre-check: " + origin + " vs " + dir);
   preCheckStartedAt    = Clock::now();
   preCheckShownPercent = -1;
   try
   {
      preCheckWorker = std::thread([origin = std::move(origin), dir = std::move(dir)] { RunPreCheck(origin, dir); });
   }
   catch(const std::exception &error)
   {
      launcherLog(std::string("[launcher] the update pre-check could not start: ") + error.what());
      {
         const std::lock_guard lock(preCheckStatusMutex);
         sharedPreCheckStatus = NotStarted();
      }
      preCheckResult.store(false);
      preCheckBusy.store(false);
   }
}

void preCheckPoll()
{
   if(!preCheckPending) return;
   if(preCheckBusy.load())
   {
      ShowCheckProgress();
      return;
   }
   preCheckPending  = false;
   preCheckFinished = true;
   if(preCheckWorker.joinable()) preCheckWorker.join();
   HandlePreCheckOutcome(CopyPreCheckStatus());
}

bool requireCompleteInstall()
{
   if(isInstallComplete(installDir())) return true;
   return showErrorState(translateKey("launcher.patch.incomplete"));
}

bool isInstallComplete(const std::string &dir)
{
   std::string marker = dir;
   if(!marker.empty() && marker.back() != '/') marker += '/';
   marker += IncompleteFolderName;
   return TG::Platform::LookupEntry(marker.c_str()) == TG::Platform::ENTRY_MISSING;
}
