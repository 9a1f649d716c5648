#pragma once
// The realm pre-flight job and the gate that reads its answer.
#include <string>

struct PreflightResult {
   bool        ok = false;
   std::string errorKey;
};

bool startPreflight();                             // whether the job started
void realmGate     (const PreflightResult &result);
