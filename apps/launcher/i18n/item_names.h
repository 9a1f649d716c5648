#pragma once
// Item names from catalog ids: base, affixes and the language's pattern.
#include <string>

std::string formatItemName(const std::string &category, const std::string &baseId, const std::string &prefixId,
                           const std::string &suffixId, const std::string &fallback);
