#pragma once
// The realm pre-flight job that asks the login service's "/status", and the gate that reads its
// answer on the main thread.
#include <atomic>
#include <cstdint>
#include <string>

struct JsonValue;

struct RealmInfo {
   std::string  mode;                     // "open", "staff", "closed", "unknown" for other text, "" for none
   std::string  message;                  // at most 200 characters, no control characters
   std::int64_t opensAt = 0;              // seconds since 1970 UTC; 0 unknown
};

struct PreflightResult {
   int       playable = -1;               // 1 playable, 0 not, -1 unknown
   bool      realmKnown = false;          // the reply was parsed
   RealmInfo realm;
};

extern RealmInfo lastRealm;               // of the last parsed pre-flight; main thread

bool            startPreflight      ();  // whether the job started
PreflightResult runPreflight        (const std::atomic<bool> &cancel);
PreflightResult runPreflightAt      (const std::string &statusUrl, const std::atomic<bool> &cancel);
RealmInfo       readRealmInfo       (const JsonValue &document);
bool            isStaffOrClosed     (const std::string &mode);
void            realmGate           (const PreflightResult &result);
void            showRealmUnavailable();
