#pragma once
// Letter classification and case mapping of UTF-16 units, independent of the user's locale.
#include <cstdint>

namespace TG::Platform {

// Fills 65536 entries each, indexed by unit: lower- and upper-case forms and the letter test,
// from the system's locale-neutral Unicode classification (C.UTF-8). A mapping that leaves the
// basic plane keeps the unit. False when that classification is missing: ASCII rules are used.
bool FillUnicodeCharData(char16_t *lower, char16_t *upper, bool *letter);

} // namespace TG::Platform
