#pragma once
// Dictionary word breaking for Thai runs: extra line-break offsets for the text engine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct Utf8Step {              // one lenient decoding step
   char32_t    codePoint;
   std::size_t next;           // byte position after the code point
};
Utf8Step decodeUtf8At(std::string_view text, std::size_t pos);  // malformed: the lead byte's value, one byte on

class ThaiWordBreaker {
public:
   static ThaiWordBreaker &instance();                 // process-wide, built on first use

   int  loadWords (std::string_view dictionary);       // replaces the list; count of distinct words
   int  lookup    (std::string_view prefix)const;      // 0 no word starts so, 1 only longer ones, 2 a word
   void findBreaks(const char *text, std::size_t length,
                   std::vector<std::int32_t> &out)const;  // appends byte offsets of later pieces per Thai run

private:
   void segmentRun(const std::vector<char32_t> &cps, const std::vector<std::int32_t> &offsets, const char *text,
                   std::vector<std::int32_t> &out)const;

   std::vector<std::string> words;    // UTF-8, byte-wise sorted, unique
   std::size_t              longest = 0; // bytes of the longest word
};

void thaiWordBreakHook(const char *begin, const char *end,
                       std::vector<std::int32_t> &out);              // the text engine's word-break slot signature
