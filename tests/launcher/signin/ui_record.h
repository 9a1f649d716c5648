#pragma once
// The user interface as the sign-in tests see it: every call recorded as one text, and a fresh
// launcher state for each test.
#include <string>
#include <vector>

namespace UiRecord {

extern std::vector<std::string> calls;    // in call order

void        reset();                      // calls, phase, remembered sign-in, realm
bool        called(const std::string &start);
std::string last  (const std::string &start); // "" for none

} // namespace UiRecord
