#pragma once
// Directional isolation of rendered messages: character classes, template runs, values and the paragraph mark.
#include <cstdint>
#include <string>
#include <string_view>

bool        containsRtl        (std::string_view text);
bool        hasNonNeutral      (std::string_view text);
bool        isNonNeutral       (std::uint32_t cp);
bool        isStrongDirectional(std::uint32_t cp);
bool        isBidiControl      (std::uint32_t cp);
std::string isolateTemplateRuns(std::string_view text);   // signed numbers and commands of an RTL catalog text, LTR-isolated
std::size_t escapedTagLength   (std::string_view text, std::size_t pos); // "&lt;name&gt;" at pos, else 0
void        appendIsolatedValue(std::string &out, std::string_view value, bool templateRtl, bool languageRtl);
bool        needsParagraphMark (std::string_view templateText); // its literal text has no strong character
std::uint32_t decodeCodePoint  (std::string_view text, std::size_t &pos); // an invalid byte counts as its own value

inline constexpr std::string_view LeftToRightIsolate = "\xE2\x81\xA6"; // U+2066
inline constexpr std::string_view RightToLeftIsolate = "\xE2\x81\xA7"; // U+2067
inline constexpr std::string_view FirstStrongIsolate = "\xE2\x81\xA8"; // U+2068
inline constexpr std::string_view PopIsolate         = "\xE2\x81\xA9"; // U+2069
inline constexpr std::string_view RightToLeftMark    = "\xE2\x80\x8F"; // U+200F
