#pragma once
// The check-only pass: the manifest fetched, verified and planned without changing the install, and
// the per-file up-to-date test both the pass and the patch run apply to every manifest entry.
#include "patcher/manifest.h"
#include "patcher/patch_run.h"
#include "patcher/patch_state.h"

#include <atomic>
#include <string>

// True with phase "checked" and the plan's figures; false with phase "error" and its key. Records
// the hashes it computed in the patch state.
bool PatcherCheck(const std::string &origin, const std::string &installDir, const std::string &keyPem, PatchStatus &out,
                  const std::atomic<bool> *cancel, const PatchProgress &progress);

// Whether the entry's file must be fetched. hashOut, when given, receives the hashes computed here.
bool fileNeedsFetch(const std::string &installDir, const vnhinstall::ManifestEntry &entry, const patchcache::State &state,
                    bool verifyAll, patchcache::State *hashOut);

patchcache::State mergeCheckHashes(const patchcache::State &state, const patchcache::State &checkHashes);
bool              saveCheckState  (const std::string &installDir, const patchcache::State &state); // false, logged
