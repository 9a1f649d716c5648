/*
 * Compares the launcher's normalisation and lower-casing with ICU, used as the reference, and pins
 * UTF-8 decoding and script lookup with tables. The ICU calls used here work on UTF-16, so the
 * helpers convert code points there and back, and both results can be compared as CodePoints. The
 * reference is whatever Unicode data the linked ICU carries, so a mismatch can also come from a
 * difference in that data.
 */
#include "i18n/chat_commands_unicode.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <gtest/gtest.h>

#include <string>

namespace {
std::u16string toUtf16(const CodePoints &cps) {
   std::u16string s;
   for (const char32_t c : cps) {
      // Code points up to FFFF fit one unit; higher ones need a surrogate pair, so U+10000 becomes
      // D800 DC00.
      if (c < 0x10000) { s += static_cast<char16_t>(c); continue; }
      s += static_cast<char16_t>(U16_LEAD(c));
      s += static_cast<char16_t>(U16_TRAIL(c));
   }
   return s;
}

CodePoints fromUtf16(const std::u16string &s) {
   CodePoints out;
   // The loop header has no increment because U16_NEXT moves i itself, by one unit or by two for a
   // surrogate pair.
   for (int32_t i = 0; i < static_cast<int32_t>(s.size());) {
      UChar32 c;
      U16_NEXT(s.data(), i, static_cast<int32_t>(s.size()), c);
      out.push_back(static_cast<char32_t>(c));
   }
   return out;
}

CodePoints icuNfc(const CodePoints &text) {
   UErrorCode err = U_ZERO_ERROR;
   const UNormalizer2 *const nfc = unorm2_getNFCInstance(&err);
   const std::u16string src = toUtf16(text);
   // NFC makes UTF-16 text at most three times as long, and the 8 extra units give an empty input
   // some room as well. Three units of input thus get 17. ICU returns the length it needed, and
   // the resize below cuts the padding off; a buffer too small would show up as a failed status.
   std::u16string dst(src.size() * 3 + 8, u'\0');
   const int32_t n = unorm2_normalize(nfc, src.data(), static_cast<int32_t>(src.size()), dst.data(),
                                      static_cast<int32_t>(dst.size()), &err);
   EXPECT_TRUE(U_SUCCESS(err));
   dst.resize(static_cast<std::size_t>(n));
   return fromUtf16(dst);
}

// ICU lowers the string as a whole, so the result may depend on neighbouring letters and may be
// longer than the input: U+0130 turns into two code points.
CodePoints icuLower(const CodePoints &text) {
   UErrorCode err = U_ZERO_ERROR;
   const std::u16string src = toUtf16(text);
   std::u16string dst(src.size() * 3 + 8, u'\0');
   const int32_t n = u_strToLower(dst.data(), static_cast<int32_t>(dst.size()), src.data(),
                                  static_cast<int32_t>(src.size()), "", &err);
   EXPECT_TRUE(U_SUCCESS(err));
   dst.resize(static_cast<std::size_t>(n));
   return fromUtf16(dst);
}

std::string hex(const CodePoints &cps) {
   std::string s;
   char buf[16];
   for (const char32_t c : cps) {
      std::snprintf(buf, sizeof buf, "%04X ", static_cast<unsigned>(c));
      s += buf;
   }
   return s;
}

TEST(CommandNameUnicode, nfcAndLowerCaseAgreeWithIcuOverEveryAllowedLetter) {
   // Mark pairs of different classes, so both orders exercise canonical reordering and blocking.
   const char32_t marks[][2] = {{0x0301, 0x0323}, {0x093C, 0x094D}, {0x0E38, 0x0E48}, {0x0308, 0x0304}};
   int letters = 0, mismatches = 0;
   for (char32_t c = 0; c <= 0x10FFFF; ++c) {
      // Zero means that the code point is no letter allowed in a command name, so agreement with
      // ICU is demanded for allowed letters only.
      if (commandLetterScript(c) == 0) continue;
      ++letters;
      // Nine texts per letter: the letter alone, then four mark pairs in both orders.
      std::vector<CodePoints> texts{{c}};
      for (const auto &m : marks) {
         texts.push_back({c, m[0], m[1]});
         texts.push_back({c, m[1], m[0]});
      }
      for (const CodePoints &t : texts) {
         const bool same = normalizeNfc(t) == icuNfc(t) && toLowerFull(t) == icuLower(t);
         // The counter goes up only for a differing text, and its new value is tested at once. The
         // first ten differences are printed, later ones are just counted, so a broken table does
         // not flood the output.
         if (!same && ++mismatches <= 10) ADD_FAILURE() << "differs from ICU on " << hex(t);
      }
   }
   EXPECT_EQ(mismatches, 0);
   // Without a lower bound the test would pass with nothing compared if the script lookup returned
   // 0 everywhere.
   EXPECT_GT(letters, 40000) << "the allowed ranges cover Han and Hangul";
}

TEST(CommandNameUnicode, namedMappings) {
   EXPECT_EQ(toLowerFull({0x0130}), (CodePoints{0x0069, 0x0307}));
   // The sigma stands between two letters, so it is not at the end of a word and takes the
   // ordinary small form U+03C3.
   EXPECT_EQ(toLowerFull({U'A', 0x03A3, 0x0410}), (CodePoints{U'a', 0x03C3, 0x0430}));
   EXPECT_EQ(normalizeNfc({U'e', 0x0301}), CodePoints{0x00E9});
   EXPECT_EQ(normalizeNfc({0x1100, 0x1161, 0x11A8}), CodePoints{0xAC01});  // jamo compose arithmetically
   // A syllable without a final consonant still takes one: U+11A8 is the first final, so AC00
   // moves on by 1 to AC01.
   EXPECT_EQ(normalizeNfc({0xAC00, 0x11A8}), CodePoints{0xAC01});
   EXPECT_EQ(normalizeNfc({0x212B}), CodePoints{0x00C5});  // singleton decomposition
   EXPECT_EQ(normalizeNfc({0x0958}), (CodePoints{0x0915, 0x093C}));  // composition exclusion stays apart
}

TEST(CommandNameUnicode, strictUtf8RefusesEveryIllFormedSequence) {
   struct Case { std::string bytes; bool error; CodePoints cps; };
   const Case cases[] = {
      {"ab", false, {U'a', U'b'}},
      {"\xC3\xA9", false, {0xE9}},
      {"\xE0\xB8\x81", false, {0x0E01}},
      {"\xF4\x8F\xBF\xBF", false, {0x10FFFF}},
      {"", false, {}},
      {"\x80", true, {}},                  // stray continuation
      {"\xC0\xAF", true, {}},              // overlong two bytes
      {"\xE0\x80\xAF", true, {}},          // overlong three bytes
      {"\xF0\x80\x80\xAF", true, {}},      // overlong four bytes
      {"\xED\xA0\x80", true, {}},          // surrogate
      {"\xF4\x90\x80\x80", true, {}},      // above U+10FFFF
      {"\xF5\x80\x80\x80", true, {}},
      {"\xE0\xB8", true, {}},              // truncated
      {"\xC3\x41", true, {}},              // bad continuation
   };
   for (const Case &c : cases) {
      // Starts as the opposite of the expected value, so the decoder has to write the flag on
      // success as well as on failure. If it left the flag alone, the comparison would fail.
      bool error = !c.error;
      const CodePoints cps = utf8ToCodePoints(c.bytes, error);
      EXPECT_EQ(error, c.error) << hex(cps);
      // What the decoder returns for refused input is left open; only the flag counts there.
      if (!c.error) {
         EXPECT_EQ(cps, c.cps);
      }
   }
}

TEST(CommandNameUnicode, letterScriptsFollowTheAllowedRanges) {
   struct Case { char32_t cp; std::uint8_t script; };
   // Several rows sit on range edges: U+D7A4 directly follows the last Hangul syllable, and U+1FFA
   // is allowed while U+1FFB is not. U+00D7 is a sign lying among Latin letters. A digit gives 0
   // although names may contain digits, so this lookup alone does not decide whether a name is
   // valid.
   const Case cases[] = {{U'a', 0x01},   {U'0', 0x00},   {0x00D7, 0x00}, {0x0430, 0x03}, {0x0E01, 0x09},
                         {0x0E31, 0x09}, {0x0E3F, 0x00}, {0x30FC, 0x07}, {0x4E00, 0x04}, {0xAC00, 0x08},
                         {0xD7A4, 0x00}, {0x1FFA, 0x02}, {0x1FFB, 0x00}, {0x10000, 0x00}};
   for (const Case &c : cases)
      EXPECT_EQ(commandLetterScript(c.cp), c.script) << std::hex << static_cast<unsigned>(c.cp);
}
}
