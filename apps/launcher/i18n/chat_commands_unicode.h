#pragma once
// Unicode steps of the chat-command name check: strict decoding, NFC, full lower case and the
// closed set of letters a localised command name may use.
#include <cstdint>
#include <string_view>
#include <vector>

using CodePoints = std::vector<char32_t>;

CodePoints   utf8ToCodePoints   (std::string_view utf8, bool &error);  // strict; error on any ill-formed sequence
CodePoints   normalizeNfc       (const CodePoints &text);              // canonical decomposition, ordering, composition
CodePoints   toLowerFull        (const CodePoints &text);              // unconditional full lower-case mapping
std::uint8_t commandLetterScript(char32_t cp);                         // script byte of the letter's tag; 0 not allowed
