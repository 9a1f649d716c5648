/*
 * Checks the two text forms of an identifier: a short one of 24 digits, six for each 32-bit word,
 * and the hyphenated hexadecimal one. Identifiers are built from four words with FromWords,
 * written or read, and compared as words or bytes. Reading reports success as a Bool but changes
 * the identifier even when it fails, so the failure tests start from nonzero words and check what
 * is left.
 */
#include <gtest/gtest.h>

#include "Misc/Str.h"
#include "Misc/UID.h"

#include <random>
#include <string>

using namespace TG;

namespace {

UID FromWords(UInt w0, UInt w1, UInt w2, UInt w3)
{
   UID id;
   id.setWord(0, w0);
   id.setWord(1, w1);
   id.setWord(2, w2);
   id.setWord(3, w3);
   return id;
}

std::u16string ShortText(const UID &id)
{
   // Four words of six digits each, plus the terminating null. The returned string is a copy, so
   // it outlives this buffer.
   Char text[25];
   return id.asShortText(text);
}

std::u16string Repeat(Char c, size_t n) { return std::u16string(n, c); }

} // namespace

TEST(UID, shortTextDigitsAreLeastSignificantFirstPerWord)
{
   struct Case { UInt w[4]; std::u16string text; };
   // Digits are base 41, with '!' as 0 and '#' as 1, so 41 is written "!#": 0 + 1 x 41. A word
   // always takes six digits, padded with '!'.
   const Case cases[] = {
      {{0, 0, 0, 0},                         Repeat(u'!', 24)},
      {{41, 0, 0, 0},                        u"!#" + Repeat(u'!', 22)},
      {{4294967295u, 0, 0, 0},               u"v75x^w" + Repeat(u'!', 18)},
      {{1, 0x12345678, 0xDEADBEEF, 7},       u"#!!!!!qbd-l^q_y-5r2!!!!!"},
   };
   for(const Case &c : cases)
   {
      const UID id = FromWords(c.w[0], c.w[1], c.w[2], c.w[3]);
      Char text[25];
      EXPECT_EQ(id.asShortText(text), text);
      EXPECT_EQ(std::u16string(text), c.text);
      EXPECT_EQ(text[24], 0);

      UID back;
      EXPECT_TRUE(back.fromShortText(c.text.c_str()));
      EXPECT_EQ(back, id) << std::string(c.text.begin(), c.text.end());
   }
}

TEST(UID, shortTextRoundTripsInEitherCase)
{
   std::mt19937 random(7);
   for(Int i = 0; i < 200; i++)
   {
      const UID id = FromWords(random(), random(), random(), random());
      std::u16string text = ShortText(id);
      UID lower, upper;
      EXPECT_TRUE(lower.fromShortText(text.c_str()));
      // The written text has lower case letters; raising them checks that reading gives both cases
      // the same digit value.
      for(Char &c : text) if(c >= 'a' && c <= 'z') c = Char(c - 'a' + 'A');
      EXPECT_TRUE(upper.fromShortText(text.c_str()));
      EXPECT_EQ(lower, id);
      EXPECT_EQ(upper, id);
   }
}

TEST(UID, shortTextReadingStopsAtTheFirstInvalidCharacter)
{
   const std::u16string valid = u"#!!!!!qbd-l^q_y-5r2!!!!!"; // words 1, 0x12345678, 0xDEADBEEF, 7
   struct Case { std::u16string text; Bool ok; UInt w[4]; };
   // Digits count as soon as they are read. 'q' is 31 and 'b' is 16, so "qb" followed by '.'
   // leaves 31 + 16 x 41 = 687 in the second word. Six 'z' make 41^6 - 1 = 4750104240, which is
   // 455136944 after 2^32 is taken off.
   const Case cases[] = {
      {u"",                            false, {0, 0, 0, 0}},
      {valid.substr(0, 23),            false, {1, 0x12345678, 0xDEADBEEF, 7}},            // five digits of the last word
      {valid + u"!",                   false, {1, 0x12345678, 0xDEADBEEF, 7}},            // words are set anyway
      {valid.substr(0, 8) + u"." + valid.substr(9), false, {1, 687, 0, 0}},              // "qb" read, then '.'
      {u"#!!!!!" + Repeat(u'!', 5) + u"\u0105" + Repeat(u'!', 12), false, {1, 0, 0, 0}}, // above U+00FF
      {u"#!!!!!" + Repeat(u'!', 5) + u"\u0121" + Repeat(u'!', 12), false, {1, 0, 0, 0}}, // low byte would be '!'
      {Repeat(u'z', 24),               true,  {455136944, 455136944, 455136944, 455136944}}, // 41^6 - 1 wraps
   };
   for(const Case &c : cases)
   {
      // Nonzero start values show that words the reading did not reach are cleared, not left as
      // they were.
      UID id = FromWords(9, 9, 9, 9);
      EXPECT_EQ(id.fromShortText(c.text.c_str()), c.ok) << std::string(c.text.begin(), c.text.end());
      EXPECT_EQ(id, FromWords(c.w[0], c.w[1], c.w[2], c.w[3])) << std::string(c.text.begin(), c.text.end());
   }

   UID id = FromWords(9, 9, 9, 9);
   EXPECT_FALSE(id.fromShortText(nullptr));
   EXPECT_FALSE(id.is());
}

TEST(UID, hyphenatedTextStoresTheFirstThreeFieldsLittleEndian)
{
   // The field 01234567 is stored as 67 45 23 01, 89ab as AB 89 and CDEF as EF CD; the last eight
   // bytes keep the order of the text.
   const Byte expected[16] = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                              0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
   for(CChar *text : {u"01234567-89ab-CDEF-0123-456789abcdef", u"01234567-89AB-cdef-0123-456789ABCDEF"})
   {
      UID id;
      EXPECT_TRUE(id.fromText(text));
      for(Int i = 0; i < 16; i++) EXPECT_EQ(id.b[i], expected[i]) << i;
      EXPECT_EQ(id.word(0), 0x01234567u);
   }
}

TEST(UID, hyphenatedTextRejectsEverythingElse)
{
   CChar *const cases[] = {
      u"0123456789abCDEF0123456789abcdef",        // no hyphens
      u"01234567-89ab-CDEF-0123-456789abcde",     // 35 units
      u"01234567-89ab-CDEF-0123-456789abcdef0",   // 37 units
      u"0123456-789ab-CDEF-0123-456789abcdef",    // hyphen one place early
      u"01234567-89ab-CDEF-0123-456789abcdeg",    // not hexadecimal
      u"01234567-89ab-CDEF-0123-456789abcde\uFF10", // full-width digit
      u"{1234567-89ab-CDEF-0123-456789abcdef",
      u"",
   };
   for(CChar *text : cases)
   {
      // A refused text must also clear the identifier, so it starts with every word set.
      UID id = FromWords(9, 9, 9, 9);
      const std::u16string t = text;
      EXPECT_FALSE(id.fromText(text)) << std::string(t.begin(), t.end());
      EXPECT_FALSE(id.is());
   }
}
