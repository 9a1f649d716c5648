#pragma once
// Texture tiers and voice languages: which manifest entries an install keeps, how a run's tier and
// voices are chosen, the install-options file that remembers the choice, and the plan that turns
// the choice into the files to fetch, the files to drop and the size summaries of the Downloads panel.
#include "patcher/manifest.h"
#include "patcher/patch_state.h"
#include "shell/patch_status.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace installsel {

struct Selection {                        // the applied choice of one run
   std::string              tier;           // empty when the manifest offers no tiers
   bool                     applied = false; // while clear no "voice" entry is kept
   std::vector<std::string> voiceLanguages; // in choice order
   bool                     tiersOffered = false;
   std::vector<std::string> notKept;        // on disk, not kept by the choice
   std::vector<std::string> stale;          // on disk, no longer listed by the manifest
   std::vector<std::string> replaced;       // kept files on disk that are fetched again
   std::int64_t             freedBytes    = 0; // by the run's end
   std::int64_t             freedPakBytes = 0; // by removing old files before the download
};

} // namespace installsel

struct DownloadChoice {                   // the player's choice from the Downloads panel
   std::string              tier;           // empty for none
   std::vector<std::string> voiceLanguages;
   bool                     voicesGiven    = false; // the list is the choice, even when empty
   bool                     removeOldFirst = false;
};

struct InstallOptions {
   std::string              tier;
   std::vector<std::string> voiceLanguages;
};

const std::vector<std::string> &tierNames();     // "full", "high", "medium", "low"
bool        isKnownTier        (const std::string &name, bool legacy); // legacy adds "standard" and "verylow"
std::string tierOfComponent    (const std::string &component);         // "tex-high" -> "high"; "" when untiered
std::string voiceLanguageOfPak (const std::string &path);              // ".../vlang_de_2.pak" -> "de"; "" for none
std::string voiceLanguageFor   (const std::string &interfaceLanguage);
bool        isValidVoiceLanguage(const std::string &language);
bool        isInstallPak       (const std::string &path);
bool        isLayoutPak        (const std::string &path);

std::vector<std::string> installedVoiceLanguages(const std::vector<std::string> &paths); // distinct, sorted
std::vector<std::string> addUiVoiceLanguage    (std::vector<std::string> list, const std::string &interfaceLanguage);
bool        keepBySelection    (const std::string &path, const std::string &component, const installsel::Selection &selection);
std::string uiLanguage         ();                                     // "" until localisation is ready

std::string              installOptionsPath  (const std::string &installDir);
InstallOptions           readInstallOptions  (const std::string &installDir); // empty when missing or unreadable
InstallOptions           parseInstallOptions (const std::string &text);
std::string              formatInstallOptions(const InstallOptions &options);
std::vector<std::string> parseVoiceList      (const std::string &text);

// Whether one manifest entry differs from what is installed; the entry's file exists.
using FileNeedsFetch = std::function<bool(const vnhinstall::ManifestEntry &entry, const patchcache::State &state)>;

struct InstallPlanInput {
   const vnhinstall::Manifest                   &manifest;       // accepted
   std::string                                   installDir;
   const DownloadChoice                         *choice = nullptr; // none: options, disk and defaults decide
   std::string                                   interfaceLanguage; // uiLanguage() in a run
   FileNeedsFetch                                needsFetch;     // empty: every file is fetched again
   std::function<void(const PatchStatus &)>      progress;
   const std::atomic<bool>                      *cancel = nullptr;
};

// Chooses the tier and voices, then walks the tree once: fills fetchList (manifest order), the
// selection and the plan fields of status. False only when cancel was seen.
bool planInstall(const InstallPlanInput &input, PatchStatus &status, std::vector<vnhinstall::ManifestEntry> &fetchList,
                 installsel::Selection &selection);
