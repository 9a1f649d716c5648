#pragma once
// The progress record of a patch run or check-only pass. The worker fills its own copy, publishes
// it under its run's mutex, and the main thread copies it out each frame.
#include <cstdint>
#include <string>
#include <vector>

struct TierSummary {                   // one offered texture tier; bytes
   std::string  tier;
   std::int64_t fetchSize     = 0;     // manifest sizes this choice writes
   std::int64_t freedBytes    = 0;
   std::int64_t downloadBytes = 0;     // transfer sizes
   std::int64_t totalSize     = 0;     // size on disk once applied
   std::int64_t freedPakBytes = 0;     // freed by removing old files first; negative when not known
};

struct VoiceSummary {                  // one voice language; bytes
   std::string  language;
   std::int64_t downloadBytes  = 0;
   std::int64_t totalSize      = 0;
   std::int64_t fetchSize      = 0;
   std::int64_t currentBytes   = 0;    // on disk now and current
   std::int64_t keptBytes      = 0;
   bool         chosen         = false; // installed now
   bool         interfaceVoice = false; // the interface language's voice, always kept
};

struct PatchStatus {
   std::string  phase;                 // "checking", "downloading", "done", "checked" or "error"
   std::string  currentFile;           // install-relative path of the last file placed
   std::string  errorKey;              // "launcher.patch." translation key of a failure
   std::string  clientVersion;         // named by the manifest
   std::string  minLauncherVersion;    // named by the manifest
   std::string  installedVersion;      // the installed build's release from its version file; empty when unknown
   std::int32_t filesTotal    = 0;
   std::int32_t filesDone     = 0;
   std::int64_t downloadBytes = 0;     // compressed sizes where present
   std::int64_t bytesDone     = 0;
   std::int64_t totalBytes    = 0;     // of the entries being checked
   std::int64_t checkedBytes  = 0;
   std::vector<TierSummary>  tiers;    // full, high, medium, low as offered
   TierSummary  single{"", 0, 0, 0, 0, -1}; // for a manifest without tiers
   std::string  tier;
   bool         tierUnchosen      = false;
   bool         oldLayoutUnchosen = false;
   std::int64_t freeBytes  = -1;       // -1: unknown
   std::int64_t writeBytes = 0;
   std::vector<VoiceSummary> voices;   // sorted by language code
   std::int64_t stillNeededBytes = 0;  // a run that found the disk full: what it had yet to write
};
