#pragma once
// The realm pre-flight job and the gate that reads its answer.
#include <cstdint>
#include <string>

struct JsonValue;

struct RealmInfo {
   std::string  mode;                     // "open", "staff", "closed", "unknown", or empty when not given
   std::string  message;
   std::int64_t opensAt = 0;              // seconds since 1970-01-01 UTC, 0 when not given
};

struct PreflightResult {
   bool        ok = false;
   std::string errorKey;
};

bool startPreflight();                             // whether the job started
void realmGate     (const PreflightResult &result);
RealmInfo readRealmInfo(const JsonValue &object); // its member "realm"; empty when that is not an object
bool      isStaffOrClosed(const std::string &mode);
