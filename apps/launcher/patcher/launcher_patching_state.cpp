/*
 * Defines the state shared between the launcher and its two workers. Each shared status has its
 * own mutex, and the busy, cancel and result flags are atomic; the plain variables have neither,
 * so two threads must not use them at once without other synchronisation.
 */
#include "patcher/launcher_patching.h"

std::thread       patchWorker, preCheckWorker;
std::atomic<bool> patchBusy{false}, patchCancel{false}, patchResult{false};
std::atomic<bool> preCheckBusy{false}, preCheckCancel{false}, preCheckResult{false};
std::mutex        patchStatusMutex;
PatchStatus       sharedPatchStatus;
bool              repairRun = false;
std::chrono::steady_clock::time_point patchStartTime;
bool              preCheckFinished = false, preCheckPending = false, downloadChoicePending = false;
PatchStatus       downloadsStatus;
bool              openDownloadsAfterCheck = false;
std::atomic<bool> choicePending{false};
DownloadChoice    pendingChoice;
std::mutex        preCheckStatusMutex;
PatchStatus       sharedPreCheckStatus;
std::chrono::steady_clock::time_point preCheckStartedAt;
int               preCheckShownPercent = -1;
