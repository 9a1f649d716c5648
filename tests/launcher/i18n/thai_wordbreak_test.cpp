/*
 * Checks the dictionary-based Thai word breaker and the UTF-8 decoder under it with words small
 * enough to count by hand. The fixture loads three words into the shared breaker before each test
 * and empties it afterwards, and tests that need another dictionary load it over the first. Breaks
 * are compared as byte offsets from the start of the text, so a word of three Thai letters
 * advances them by 9.
 */
#include "i18n/thai_wordbreak.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Breaks = std::vector<std::int32_t>;

// Each word is three code points of three bytes; the vowel classes matter for the boundary rules.
const std::string Eat  = "\u0E01\u0E34\u0E19";  // consonant, following vowel, consonant
const std::string Fish = "\u0E1B\u0E25\u0E32";  // ends in a following vowel
const std::string Cat  = "\u0E41\u0E21\u0E27";  // starts with a leading vowel
const std::string Kho  = "\u0E02";              // a consonant no word covers

// Starts from an empty vector each time, so a result cannot contain offsets from an earlier text.
Breaks breaksOf(const std::string &text) {
   Breaks out;
   ThaiWordBreaker::instance().findBreaks(text.data(), text.size(), out);
   return out;
}

class ThaiWordBreakerTest : public testing::Test {
protected:
   void SetUp() override { ThaiWordBreaker::instance().loadWords(Eat + "\n" + Fish + "\n" + Cat + "\n"); }
   void TearDown() override { ThaiWordBreaker::instance().loadWords({}); }
};

TEST_F(ThaiWordBreakerTest, wordListKeepsThaiLinesOnceWhateverTheirDecoration) {
   // Covers a byte order mark at the start and in mid-text, CRLF, indentation, trailing blanks, an
   // empty line, comments, repeats and a Latin word. What remains is Eat, Fish and Cat, hence the
   // 3.
   const std::string dictionary = "\xEF\xBB\xBF" + Eat + "\r\n  " + Fish + "\t \r\n" + Eat + "\n\n# note\n" +
                                  Cat + " # cat\n\xEF\xBB\xBF" + Cat + "\r\nabc\n\t" + Fish;
   ThaiWordBreaker &b = ThaiWordBreaker::instance();
   EXPECT_EQ(b.loadWords(dictionary), 3);
   EXPECT_EQ(b.lookup(Eat), 2);
   EXPECT_EQ(b.lookup(Cat), 2);
   EXPECT_EQ(b.lookup(Cat + " # cat"), 0);
   EXPECT_EQ(b.lookup("abc"), 0);
   EXPECT_EQ(b.loadWords(Fish), 1) << "a new list replaces the old one";
   EXPECT_EQ(b.lookup(Eat), 0);
}

// The result is 2 for a word, 1 for a mere beginning of one and 0 for neither. Eat is both a word
// and the start of a longer one, and the word wins.
TEST_F(ThaiWordBreakerTest, lookupTellsWordsFromPrefixes) {
   ThaiWordBreaker &b = ThaiWordBreaker::instance();
   b.loadWords(Eat + "\n" + Eat + Fish);
   EXPECT_EQ(b.lookup(Eat), 2);
   EXPECT_EQ(b.lookup(Eat + "\u0E1B"), 1);
   EXPECT_EQ(b.lookup(Eat + Fish), 2);
   EXPECT_EQ(b.lookup(Fish), 0);
   EXPECT_EQ(b.lookup(Eat + Fish + Kho), 0);
}

// Offsets count every byte of the text but only name breaks inside a Thai run: in "runs apart" the
// space ends at 19, yet only 9 and 28 are reported. The 50 unknown letters split into 20, 20 and
// 10, which puts the breaks at 63 and 123 after the three Latin bytes.
TEST_F(ThaiWordBreakerTest, breaksAtWordStartsAsByteOffsets) {
   struct Case { const char *name; std::string text; Breaks expected; };
   const std::string fifty = [] { std::string s; for (int i = 0; i < 50; ++i) s += Kho; return s; }();
   const Case cases[] = {
      {"no Thai", "plain text", {}},
      {"one code point", Kho, {}},
      {"one word", Eat, {}},
      {"two words", Eat + Fish, {9}},
      {"three words after Latin", "ab " + Eat + Fish + Cat, {12, 21}},
      {"runs apart", Eat + Fish + " " + Cat + Eat, {9, 28}},
      {"unknown consonants merge", Eat + Kho + Kho + Fish, {9, 15}},
      {"unknown with vowels stays whole", Eat + "\u0E40\u0E02\u0E32" + Fish, {9, 18}},
      {"no break before a following vowel", Kho + "\u0E32" + Eat, {6}},
      {"no break after a leading vowel", Eat + "\u0E40" + Eat, {9}},
      {"long unknown run split every 20", "ab " + fifty, {3 + 20 * 3, 3 + 40 * 3}},
   };
   for (const Case &c : cases) EXPECT_EQ(breaksOf(c.text), c.expected) << c.name;
}

TEST_F(ThaiWordBreakerTest, prefersFewerPiecesAmongCoveredSegmentations) {
   // Eat + Fish could be two words or one, and the single piece is preferred. Cat is left out of
   // this list, so the second text ends in letters no word covers.
   ThaiWordBreaker::instance().loadWords(Eat + "\n" + Fish + "\n" + Eat + Fish);
   EXPECT_EQ(breaksOf(Eat + Fish), Breaks{});
   EXPECT_EQ(breaksOf(Eat + Fish + Cat), Breaks{18}) << "unknown letters cost more than an extra piece";
}

TEST_F(ThaiWordBreakerTest, emptyDictionaryBreaksNothingAndHookUsesTheInstance) {
   Breaks out;
   const std::string text = Eat + Fish;
   thaiWordBreakHook(text.data(), text.data() + text.size(), out);
   EXPECT_EQ(out, Breaks{9});
   ThaiWordBreaker::instance().loadWords("");
   // Emptied so that the last check speaks for the second call alone.
   out.clear();
   thaiWordBreakHook(text.data(), text.data() + text.size(), out);
   EXPECT_TRUE(out.empty());
}

// A malformed sequence yields its first byte as the code point and advances by one, so a caller's
// loop always moves on: E0 B8 without a third byte gives E0 and next 1. The returned position is
// absolute, as the case starting at 1 and ending at 4 shows.
TEST(DecodeUtf8At, decodesLenientlyStepByStep) {
   struct Case { std::string text; std::size_t pos; char32_t cp; std::size_t next; };
   const Case cases[] = {
      {"a", 0, U'a', 1},
      {"\xC3\xA9", 0, 0xE9, 2},
      {"\xE0\xB8\x81", 0, 0x0E01, 3},
      {"\xF0\x9F\x98\x80", 0, 0x1F600, 4},
      {"x\xE0\xB8\x81", 1, 0x0E01, 4},
      {"\xE0\xB8", 0, 0xE0, 1},       // truncated
      {"\xE0\x41\x81", 0, 0xE0, 1},   // bad continuation
      {"\x81", 0, 0x81, 1},           // stray continuation
      {"\xFF", 0, 0xFF, 1},
   };
   for (const Case &c : cases) {
      const Utf8Step step = decodeUtf8At(c.text, c.pos);
      EXPECT_EQ(step.codePoint, c.cp) << c.text;
      EXPECT_EQ(step.next, c.next) << c.text;
   }
}
}
