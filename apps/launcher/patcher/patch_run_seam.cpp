/*
 * Ends a run at once with the download failure: the arguments go unused except the progress
 * function, which sees one status in phase error before false returns.
 */
#include "patcher/patch_run.h"

#include "shell/launcher_log.h"

bool failPatch(PatchStatus &status, const PatchProgress &progress, const std::string &key)
{
   status.phase    = "error";
   status.errorKey = key;
   if(progress) progress(status);
   launcherLog("[patcher] " + key);
   return false;
}

bool PatcherRun(const std::string &, const std::string &, const std::string &, bool, const PatchProgress &progress,
                const std::atomic<bool> *, const DownloadChoice *)
{
   PatchStatus status;
   return failPatch(status, progress, "launcher.patch.download_failed");
}
