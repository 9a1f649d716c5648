#pragma once
// Dictionary word breaking for Thai runs: extra line-break offsets for the text engine.
#include <array>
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
   static constexpr char32_t    ThaiFirst     = 0x0E00;  // the Thai block, U+0E00..U+0E7F
   static constexpr std::size_t ThaiBlockSize = 0x80;

   static ThaiWordBreaker &instance();                 // process-wide, built on first use

   int  loadWords (std::string_view dictionary);       // replaces the list; count of distinct words
   int  lookup    (std::string_view prefix)const;      // 0 no word starts so, 1 only longer ones, 2 a word
   void findBreaks(const char *text, std::size_t length,
                   std::vector<std::int32_t> &out)const;  // appends byte offsets of later pieces per Thai run

private:
   struct RunScratch;   // one Thai run's code points, offsets and tables, reused across runs of a call
   void segmentRun(RunScratch &run, const char *text, std::vector<std::int32_t> &out)const;

   std::string                   text;                  // the loaded list, which the words view
   std::vector<std::string_view> words;                 // UTF-8, byte-wise sorted, unique
   std::size_t              longest = 0;                // bytes of the longest word
   std::array<std::size_t, ThaiBlockSize + 1> firstLetterStart{}; // first word index per leading code point
};

void thaiWordBreakHook(const char *begin, const char *end,
                       std::vector<std::int32_t> &out);              // the text engine's word-break slot signature
