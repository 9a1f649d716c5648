#pragma once
// One entry of "languages.json": how a language is named, falls back, formats numbers and is shown.
#include <cstdint>
#include <string>

struct LanguageInfo {
   std::string  code;
   std::string  name;                  // the code itself when the file gives none
   std::string  fallback;              // next language of the chain; empty: the default language
   std::string  decimal = ".";         // decimal separator, inserted whole
   std::string  group   = ",";         // group separator, inserted whole
   std::int32_t groupMin       = 1;    // digits beyond 3 before grouping starts
   std::int32_t groupSecondary = 3;    // size of the groups above the lowest, at least 1
   bool         pseudo  = false;       // texts come from the fallback chain, transformed
   bool         partial = false;       // offered only when asked for exactly
   std::string  pseudoStyle;           // "cjk", "rtl", else accents
   bool         rtl     = false;       // "dir": "rtl"
};
