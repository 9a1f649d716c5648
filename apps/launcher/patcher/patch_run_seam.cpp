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
