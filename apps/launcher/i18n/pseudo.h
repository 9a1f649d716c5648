#pragma once
// Pseudo-locales: catalog texts distorted but readable, placeholders, tags and entities kept.
#include <string>
#include <string_view>

std::string pseudoLocalize     (std::string_view text); // by the installed pseudo style; unchanged for real languages
std::string pseudoAccents      (std::string_view text);
std::string pseudoCjk          (std::string_view text);
std::string pseudoRtl          (std::string_view text);
std::size_t protectedSpanLength(std::string_view text, std::size_t pos); // "{..}", "<..>", "&..;" at pos, else 0
