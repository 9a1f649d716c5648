#pragma once
// The patch run and the patcher's common failure report.
#include "shell/patch_status.h"

#include <atomic>
#include <functional>
#include <string>

struct DownloadChoice;

inline constexpr char InstallLockName[]      = ".vnh-patch-lock";       // held for the length of a run; never written or deleted
inline constexpr char IncompleteFolderName[] = ".vnh-patch-incomplete"; // there from the first write until a run completes

using PatchProgress = std::function<void(const PatchStatus &)>;

// Phase "error" with key, progress called, "[patcher] " + key logged; false, for callers to return.
bool failPatch(PatchStatus &status, const PatchProgress &progress, const std::string &key);

// True when a cancel flag was given and is set.
inline bool cancelled(const std::atomic<bool> *cancel) { return cancel && cancel->load(); }

// Brings installDir up to date with the origin's latest signed manifest, or repairs it. Blocks until
// the run and every thread it started have ended; true when the install is complete and current.
bool PatcherRun(const std::string &origin, const std::string &installDir, const std::string &keyPem, bool repair,
                const PatchProgress &progress, const std::atomic<bool> *cancel, const DownloadChoice *choice);
