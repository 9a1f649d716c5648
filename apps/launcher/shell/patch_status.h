#pragma once
// The progress record of a patch run or a check-only pass.
#include <cstdint>
#include <string>
#include <vector>

struct TierSummary {
   std::string  tier;
   std::int64_t fetchBytes = 0, freedBytes = 0, downloadBytes = 0, totalBytes = 0, freedPakBytes = 0;
};

struct VoiceSummary {
   std::string  language;
   std::int64_t downloadBytes = 0, totalBytes = 0, fetchBytes = 0, onDiskBytes = 0, keptBytes = 0;
   bool         chosen = false, interfaceVoice = false;
};

struct PatchStatus {
   std::string  phase;                    // "checking", "downloading", "done", "checked" or "error"
   std::string  currentFile;
   std::string  errorKey;
   std::string  clientVersion;
   std::string  minLauncherVersion;
   std::string  installedVersion;
   std::int32_t filesTotal = 0;
   std::int32_t filesDone = 0;
   std::int64_t downloadBytes = 0;
   std::int64_t bytesDone = 0;
   std::int64_t totalBytes = 0;
   std::int64_t checkedBytes = 0;
   std::vector<TierSummary> tiers;
   TierSummary  single{"", 0, 0, 0, 0, -1};
   std::string  tier;
   bool         tierUnchosen = false;
   bool         oldLayoutUnchosen = false;
   std::int64_t freeBytes = -1;            // -1: unknown
   std::int64_t writeBytes = 0;
   std::vector<VoiceSummary> voices;
};
