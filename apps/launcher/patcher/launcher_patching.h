#pragma once
// Patching from the launcher: the patch worker and the update pre-check worker.
#include "patcher/pak_tiers.h"
#include "shell/patch_status.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>

extern std::thread       patchWorker, preCheckWorker;
extern std::atomic<bool> patchBusy, patchCancel, patchResult; // result is stored before busy clears
extern std::atomic<bool> preCheckBusy, preCheckCancel, preCheckResult; // result is stored before busy clears
extern std::mutex        patchStatusMutex;
extern PatchStatus       sharedPatchStatus;   // under patchStatusMutex
extern bool              repairRun;
extern std::chrono::steady_clock::time_point patchStartTime;
extern bool              preCheckFinished, preCheckPending, downloadChoicePending;
extern PatchStatus       downloadsStatus;     // the Downloads panel's plan
extern bool              openDownloadsAfterCheck; // the running pre-check opens the Downloads panel when it ends
extern std::atomic<bool> choicePending;       // pendingChoice applies to the next run
extern DownloadChoice    pendingChoice;
extern std::mutex        preCheckStatusMutex;
extern PatchStatus       sharedPreCheckStatus; // under preCheckStatusMutex
extern std::chrono::steady_clock::time_point preCheckStartedAt;
extern int               preCheckShownPercent; // -1 after each start

void startPatch       (bool repair);          // nothing while patchBusy is set
void startPreCheck    ();
void preCheckPoll     ();
bool isInstallComplete(const std::string &installDir); // no ".vnh-patch-incomplete" entry

// The launch guard both game starts call first: false after showing "launcher.patch.incomplete".
bool requireCompleteInstall();

// The patch origin's base URL, always ending in "/": VNH_PATCH_ORIGIN when set and not empty, else
// the built-in origin.
std::string patchOrigin();

// The PEM public key that verifies manifest signatures: VNH_PATCH_PUBKEY_FILE's test key when that
// file reads and holds a public key, else the built-in release key. Computed once per process.
const std::string &releaseKeyPem();
std::string        loadReleaseKeyPem(); // the same read anew, with its log line
