#pragma once
// The patch run and the patcher's common failure report.
#include "shell/patch_status.h"

#include <functional>
#include <string>

using PatchProgress = std::function<void(const PatchStatus &)>;

// Phase "error" with key, progress called, "[patcher] " + key logged; false, for callers to return.
bool failPatch(PatchStatus &status, const PatchProgress &progress, const std::string &key);
