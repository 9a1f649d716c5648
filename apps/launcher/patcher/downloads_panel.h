#pragma once
// The Downloads panel: texture tier and voice languages. The panel works on the downloads status
// (launcher_patching.h), judges each choice against the free space of the install drive and hands
// the applied choice to the next patch run. Main thread only; every text is already translated.
#include "shell/patch_status.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct DownloadsTierRow {
   std::string tier;
   std::string label;
   std::string desc;
   std::string sizes;                     // download and disk sizes
   std::string badge;                     // empty: none
   std::string reason;                    // why it does not fit; empty: none
   bool        selected = false;
   bool        fits     = true;           // drawn disabled when false
};

struct DownloadsVoiceRow {
   std::string language;                  // code
   std::string name;                      // display name
   std::string size;
   bool        checked = false;
   bool        locked  = false;           // drawn locked and always checked
};

struct DownloadsPanelModel {
   std::string title;
   std::string freeLine;                  // empty when the free space is unknown
   std::string voicesTitle;
   std::string note;
   std::string applyLabel;
   std::string cancelLabel;
   std::string warning;
   std::string warningClass;              // "warn", "error" or empty
   bool        firstChoice = false;       // the interface-language selector is shown
   std::string languageLine;
   std::vector<std::pair<std::string, std::string>> languages; // (code, display name)
   std::string interfaceLanguage;
   bool        applyEnabled  = false;
   bool        cancelVisible = true;
   std::vector<DownloadsTierRow>  tierRows;
   std::vector<DownloadsVoiceRow> voiceRows;
};

struct TierRecommendation {
   std::string name;                      // empty when nothing fits
   bool        lowered     = false;       // not the start tier
   bool        deleteFirst = false;       // fits only after removing old files
};

extern bool                     downloadsApplyPending; // a run started from the panel ends in idle
extern std::string              panelTier;
extern std::vector<std::string> panelVoices;          // ticked voice languages, newly ticked last
extern bool                     panelFirstChoice;

void openDownloadsPanel  ();              // nothing while no download choice is pending
void downloadsPanelModel ();              // builds the model and renders it
void onDownloadsAction   (const std::string &action); // "tier:" name, "voice:" code, "apply", "cancel"

// The free-space rules, with free the install drive's free bytes (known).
inline constexpr std::int64_t KeptFreeBytes = std::int64_t(1) << 30; // left free after any choice
bool fitsPlainly         (std::int64_t free, const TierSummary &t);  // 2^30 bytes stay free
bool fitsAfterRemoving   (std::int64_t free, const TierSummary &t);  // the same once old files are gone
bool isComfortable       (std::int64_t free, const TierSummary &t);  // fits plainly, 10^10 bytes left

TierRecommendation       recommendTier       (const std::vector<TierSummary> &tiers, const std::string &start, std::int64_t free);
std::string              tierLabel           (const std::string &tier);
std::vector<TierSummary> adjustTierSummaries (const PatchStatus &status, const std::vector<std::string> &voices);
