#pragma once
// Crash, hang and fatal-exit reports of the launcher, sent only after the player allowed it.
// The start, the frame hook and the close run on the main thread; the close from its own thread.
#include <string>

struct CrashReporterOptions {
   const char *component = nullptr;       // null: "client"
   std::string release;                   // empty: "vnh@" + VNH_CLIENT_VERSION, else "vnh@dev"
   bool        gameInstalled = false;     // the install folder holds the patch state file
   int         hangTimeoutMs = 0;         // 0: 15000
};

enum ConsentState : int { NotAsked = 0, Send = 1, Off = 2 };

inline constexpr char CrashTestExitMessage[] = "VNH_CRASH_TEST: engine Exit() path";

void initCrashReporter   (const CrashReporterOptions &options); // once; any failure leaves reporting off with one line
void stopCrashReporter   ();              // the orderly close; harmless when never started
void crashFrameHook      ();              // once per frame on the main thread
bool crashHangWatched    ();              // a hang is watched for: each frame is its heartbeat
bool crashTestPending    ();              // a crash test waits for its frame
void suspendHangDetection();              // a slow shut-down is no hang
void reportEngineExit    (const char16_t *message); // the engine's fatal-error hook: one report, flushed

// Files of the crash base folder. Every rewrite goes through path + ".tmp".
std::string  crashBaseFolder    ();       // userDataDir() + "/vnh"
ConsentState parseConsent       (const std::string &text); // the first crash_reports= line decides
ConsentState readConsentFile    ();       // a missing file is NotAsked
std::string  installId          (const std::string &crashFolder); // the stored id, or a new stored v4 UUID
bool         writeTmpAndRename  (const std::string &path, const std::string &content); // true only when all of it is in place
std::string  readSmallFile      (const std::string &path); // up to the first 1024-byte block past 65535 bytes; "" when unreadable
bool         pauseCrashpadUploads(const std::string &databaseFolder); // uploads bit off, bit 1 on, in settings.dat
std::string  consentName        (ConsentState state); // "send", "off", "not asked yet"
