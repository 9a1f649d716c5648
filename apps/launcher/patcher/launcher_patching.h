#pragma once
// Patching from the launcher: the patch worker and the update pre-check worker.
#include "shell/patch_status.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

extern std::thread       patchWorker, preCheckWorker;
extern std::atomic<bool> patchBusy, patchCancel, patchResult; // result is stored before busy clears
extern std::atomic<bool> preCheckBusy, preCheckCancel;
extern std::mutex        patchStatusMutex;
extern PatchStatus       sharedPatchStatus;   // under patchStatusMutex
extern bool              repairRun;
extern std::chrono::steady_clock::time_point patchStartTime;
extern bool              preCheckFinished, preCheckPending, downloadChoicePending;
extern PatchStatus       downloadsStatus;     // the Downloads panel's plan

void startPatch       (bool repair);          // nothing while patchBusy is set
void startPreCheck    ();
void preCheckPoll     ();
bool isInstallComplete(const std::string &installDir); // no ".vnh-patch-incomplete" entry

// The launch guard both game starts call first: false after showing "launcher.patch.incomplete".
bool requireCompleteInstall();
