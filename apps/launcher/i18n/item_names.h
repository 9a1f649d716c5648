#pragma once
// Item names from catalog ids: base, affixes and the language's pattern.
#include <string>
#include <string_view>

std::string formatItemName(const std::string &category, const std::string &baseId, const std::string &prefixId,
                           const std::string &suffixId, const std::string &fallback);  // never shows "[key]"
const std::string *findAffix(const std::string &id, std::string_view role,
                             std::string_view otherRole);  // "name."+role, then the other role; null and reported
