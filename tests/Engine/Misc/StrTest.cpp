/*
 * Pins down the text, the buffer capacity and, where it matters, the buffer address of the 16-bit
 * Str and the 8-bit Str8. Capacities count the terminating zero, so the expected numbers follow
 * from text length, requested room and growth rule, and a change to any of these shows up here.
 * Other tests pass a string its own text as source, go past the size limit, or put zero units
 * inside the text.
 */
#include <gtest/gtest.h>

#include "Memory/Mem.h"
#include "Misc/Str.h"
#include "TextTestUtil.h"

using namespace TG;

namespace {
Str Filled(Int n, Char8 c = 'x')
{
   Str s;
   for(Int i = 0; i < n; i++) s += c;
   return s;
}
} // namespace

TEST(Str, constructionCapacities)
{
   // The inner block destroys every string before the count is compared again, so a buffer left
   // behind by any constructor shows as a difference.
   const Int start = LiveAllocationsNow();
   {
      // The cast picks one overload, since a bare nullptr would fit several pointer types.
      EXPECT_EQ(Str(static_cast<CChar8 *>(nullptr)).data(), nullptr);
      EXPECT_EQ(Str("").data(), nullptr);
      EXPECT_EQ(Str(u"").data(), nullptr);
      EXPECT_EQ(Str8(static_cast<CChar *>(nullptr)).data(), nullptr);

      const Str abc("abc");
      EXPECT_EQ(abc.capacity(), 4);
      EXPECT_EQ(abc.length(), 3);
      EXPECT_EQ(U(abc), u"abc");
      EXPECT_EQ(U(Str("\xE9\xFF")), u"\u00E9\u00FF");            // bytes are code points U+0000..U+00FF
      EXPECT_EQ(B(Str8(u"\u0141\u00E9A")), "\x41\xE9\x41");       // low byte of each unit
      EXPECT_EQ(U(Str(Str8("caf\xE9"))), u"caf\u00E9");
      EXPECT_EQ(Str8(Str(u"abcd")).capacity(), 5);

      Str emptied("text");
      emptied.clear();
      EXPECT_NE(emptied.data(), nullptr);
      EXPECT_EQ(Str(emptied).data(), nullptr);                    // an empty source gives no buffer

      EXPECT_EQ(Str(Str("abcde"), 10).capacity(), 24);            // n = 15: 15 + 1 + 8
      EXPECT_EQ(Str(Str("ab"), 1).capacity(), 16);
      EXPECT_EQ(Str(Str("ab"), 1).length(), 2);
      EXPECT_EQ(Str8(Str8("abcde"), 10).capacity(), 24);
      // The length plus the asked room gives 105; one more for the terminator makes 106, and half
      // of that on top gives 159. Small results are raised to 16, as in the "ab" cases above.
      EXPECT_EQ(Str(Str8("abcde"), 100).capacity(), 159);
      EXPECT_EQ(Str(Str(), 0).data(), nullptr);
      // 30 - 25 would leave room for only 5 characters, so the size must not fall below what the
      // text itself needs.
      EXPECT_EQ(U(Str(Str(Filled(30)), -25)), U(Filled(30)));       // a negative room still holds the text
      EXPECT_GE(Str(Str(Filled(30)), -25).capacity(), 31);
   }
   EXPECT_EQ(LiveAllocationsNow(), start);
}

TEST(Str, assignmentKeepsOrFitsBuffer)
{
   Str s("some text");
   // Every assignment up to the matching check below fits this buffer, so the address has to stay
   // the same, even for empty and null sources.
   const CChar *buffer = s.data();
   s = "";
   EXPECT_EQ(s.data(), buffer);
   EXPECT_EQ(s.length(), 0);
   EXPECT_EQ(s.data()[0], 0);
   s = static_cast<CChar8 *>(nullptr);
   EXPECT_EQ(s.data(), buffer);

   s = "abc";
   s = s;
   EXPECT_EQ(U(s), u"abc");
   s = s.data();
   EXPECT_EQ(U(s), u"abc");
   s = u"ijklmn";
   // Source and destination overlap here, so the copy must cope with moving text down within one
   // buffer.
   s = s.data() + 2;                                               // its own tail
   EXPECT_EQ(U(s), u"klmn");
   EXPECT_EQ(s.data(), buffer);

   Str big("0123456789012345678");
   Str small("ab");
   small = big;                                                    // too small: exactly length+1
   EXPECT_EQ(small.capacity(), 20);
   const Str xy("xy"), none;
   big = xy;
   EXPECT_EQ(big.capacity(), 20);                                  // never shrinks
   EXPECT_EQ(U(big), u"xy");
   big = none;
   EXPECT_EQ(big.length(), 0);
   EXPECT_EQ(big.capacity(), 20);

   Str wide;
   wide = Str8("\xE9t\xE9");
   EXPECT_EQ(U(wide), u"\u00E9t\u00E9");
   Str8 narrow("x");
   narrow = Str(u"\u0105b");
   // The literal is split because a hex escape would otherwise swallow the b as another digit.
   EXPECT_EQ(B(narrow), "\x05" "b");
   narrow = narrow.data() + 1;
   EXPECT_EQ(B(narrow), "b");
   narrow = u"wide";
   EXPECT_EQ(B(narrow), "wide");

   Str unit;
   unit = Char(0x0416);
   EXPECT_EQ(U(unit), u"\u0416");
   EXPECT_EQ(unit.capacity(), 2);
}

TEST(Str, growthCapacities)
{
   Str s;
   // Only 2 units are needed, but growth by appending starts at 16.
   s += 'a';
   EXPECT_EQ(s.capacity(), 16);

   Str full;
   full.reserve(99);
   EXPECT_EQ(full.capacity(), 100);
   for(Int i = 0; i < 99; i++) full += 'x';
   EXPECT_EQ(full.capacity(), 100);
   // 101 units are needed and the buffer holds 100, so growth by half wins with 150.
   full += 'y';
   EXPECT_EQ(full.capacity(), 150);

   Str exact("a");
   exact += Filled(100);                                           // need 102 beats 16 and 1.5 x 16
   EXPECT_EQ(exact.capacity(), 102);

   Str r("abc");
   // Requests that already fit leave the buffer alone; reserve never shrinks it.
   r.reserve(0);
   r.reserve(2);
   EXPECT_EQ(r.capacity(), 4);
   r.reserve(10);
   EXPECT_EQ(r.capacity(), 11);
   EXPECT_EQ(U(r), u"abc");
   // Counted from the current length, not the capacity: 3 + 20 + 1 = 24.
   r.reserveAdd(20);
   EXPECT_EQ(r.capacity(), 24);
   r.reserveAdd(-5);
   EXPECT_EQ(r.capacity(), 24);

   Str8 r8("ab");
   r8.reserve(7);
   EXPECT_EQ(r8.capacity(), 8);
   EXPECT_EQ(B(r8), "ab");
   // Neither 2 + 10 characters nor 1.5 x 8 = 12 reaches the minimum, so the result is 16.
   r8.grow(10);
   EXPECT_EQ(r8.capacity(), 16);

   Str d("abc");
   d.reserveDiscard(3);
   EXPECT_EQ(d.capacity(), 4);
   // The argument is a capacity here, not a text length: 9 gives 9, where reserve(9) would give
   // 10.
   d.reserveDiscard(9);
   EXPECT_EQ(d.capacity(), 9);

   Str k("abcdef");
   // Asked to keep 10 units in a buffer of 3, it keeps 3. No terminator is left, which is why the
   // check below reads with an explicit count.
   k.reallocate(3, 10);
   EXPECT_EQ(k.capacity(), 3);
   EXPECT_EQ(std::u16string(k.data(), 3), u"abc");
   k.reallocate(0, 3);
   EXPECT_EQ(k.data(), nullptr);
   EXPECT_EQ(k.capacity(), 0);
   // No buffer remains, so the length is set to match before the string is destroyed.
   k._length = 0;
}

TEST(Str, appendsOwnTextAcrossGrowth)
{
   Str s("abcdefghijklmno");
   // The 15 characters and the terminator fill the buffer, so the next append must grow. Its
   // source points into the old buffer, which therefore has to stay readable until the text is
   // copied.
   ASSERT_EQ(s.capacity(), 16);
   s += s.data() + 5;
   EXPECT_EQ(U(s), u"abcdefghijklmnofghijklmno");
   s += s;
   EXPECT_EQ(U(s), u"abcdefghijklmnofghijklmnoabcdefghijklmnofghijklmno");

   Str8 t("0123456789abcde");
   t += t.data() + 10;
   EXPECT_EQ(B(t), "0123456789abcdeabcde");
   t += t;
   EXPECT_EQ(B(t), "0123456789abcdeabcde0123456789abcdeabcde");

   Str mixed("a");
   mixed += Str8("\xE9");
   mixed += "b";
   mixed += u"\u0416";
   mixed += Char(0x263A);
   mixed += Char8('\xFF');
   mixed += static_cast<CChar8 *>(nullptr);
   mixed += Str();
   EXPECT_EQ(U(mixed), u"a\u00E9b\u0416\u263A\u00FF");
   EXPECT_EQ(U(Str("x").appendStr(Str("y")).appendStr8(Str8("z"))), u"xyz");
}

TEST(Str, appendsNumberTexts)
{
   // The generic parameter keeps the argument's exact type, so each call reaches the overload for
   // that type. The leading "=" shows that the number is appended and does not replace the text.
   const auto text = [](auto v) { Str s("="); s += v; return U(s); };
   EXPECT_EQ(text(Int(-7)), u"=-7");
   EXPECT_EQ(text(UInt(0)), u"=0");
   EXPECT_EQ(text(Flt(1.5f)), u"=1.500");
   EXPECT_EQ(text(Dbl(0.25)), u"=0.250000000");
   EXPECT_EQ(text(Dbl(-1.0 / 0.0)), u"=-Inf");
   EXPECT_EQ(text(reinterpret_cast<CPtr>(UIntPtr(26))), u"=0x000000000000001A");
   EXPECT_EQ(text(static_cast<CPtr>(nullptr)), u"=0x0000000000000000");
   EXPECT_EQ(text(true), u"=1");
   EXPECT_EQ(text(false), u"=0");
   EXPECT_EQ(text(Byte(255)), u"=255");
   // The smallest Long is written as a subtraction because its magnitude does not fit a signed
   // literal.
   EXPECT_EQ(text(Long(-9223372036854775807LL - 1)), u"=-9223372036854775808");
   EXPECT_EQ(text(ULong(18446744073709551615ULL)), u"=18446744073709551615");
   EXPECT_EQ(text(UInt(4294967295u)), u"=4294967295");

   Str8 s8;
   s8 += Int(-12);
   s8 += Long(34);
   s8 += UInt(56);
   s8 += true;
   s8 += 'c';
   EXPECT_EQ(B(s8), "-1234561c");
}

TEST(Str, concatenation)
{
   // Starting with EmptyStr makes each + a string operation; "a" + 5 alone would be pointer
   // arithmetic.
   const Str chain = EmptyStr + "a" + 5 + "b" + 7u + ULong(8);
   EXPECT_EQ(U(chain), u"a5b78");
   // The chain must build its own text and leave the shared empty strings without a buffer.
   EXPECT_EQ(EmptyStr.data(), nullptr);
   EXPECT_EQ(EmptyStr8.data(), nullptr);

   const Str left("left");
   EXPECT_EQ(U(left + "-" + Int(-3)), u"left--3");
   EXPECT_EQ(U(left + u"\u0416"), u"left\u0416");
   EXPECT_EQ(U(left + Str("R")), u"leftR");
   EXPECT_EQ(U(left + 4294967295u), u"left4294967295");
   EXPECT_EQ(U(left + ULong(18446744073709551615ULL)), u"left18446744073709551615");
   // Eleven is the length of the longest Int text, -2147483648.
   EXPECT_EQ((left + 1).capacity(), 24);                            // room for 11 more: 15 + 1 + 8
   EXPECT_EQ((left + "").capacity(), 5);                            // an empty right side is a plain copy
   EXPECT_EQ((left + Str()).capacity(), 5);
   EXPECT_EQ(B(Str8("a") + "b"), "ab");

   // the chain's later steps append to one temporary instead of copying it
   Str grown = EmptyStr + "0123456789";
   const CChar *buffer = grown.data();
   Str moved = std::move(grown) + "ab";
   EXPECT_EQ(moved.data(), buffer);
   EXPECT_EQ(U(moved), u"0123456789ab");
}

TEST(Str, trimEndLineAndIndex)
{
   // The ideographic space U+3000 is trimmed, the no-break space U+00A0 is not.
   const struct { std::u16string in, out; } trims[] = {
      {u" \tx y \r\n", u"x y"}, {u"   ", u""}, {u"\u3000a\u3000", u"a"}, {u"\u00A0a\u00A0", u"\u00A0a\u00A0"},
      {u"abc", u"abc"}, {u"", u""}, {u"\n\nab", u"ab"},
   };
   for(const auto &t : trims)
   {
      Str s(t.in.c_str());
      s.trim();
      EXPECT_EQ(U(s), t.out);
      // Trimming the end must also move the terminator; an empty string may have no buffer to look
      // at.
      if(s.data()) { EXPECT_EQ(s.data()[s.length()], 0); }
   }

   // A newline is added only when the text does not already end in one, and an empty text stays
   // empty.
   const struct { CChar8 *in, *out; } lines[] = {{"", ""}, {"a", "a\n"}, {"a\n", "a\n"}, {"\n", "\n"}, {"a\nb", "a\nb\n"}};
   for(const auto &l : lines)
   {
      Str s(l.in);
      s.endLine();
      EXPECT_EQ(U(s), U(Str(l.out)));
   }

   const Str s("ab");
   EXPECT_EQ(s[0], 'a');
   EXPECT_EQ(s[1], 'b');
   EXPECT_EQ(s[2], 0);
   // An index outside the text reads as 0, also when there is no buffer at all.
   EXPECT_EQ(s[-1], 0);
   EXPECT_EQ(Str()[0], 0);
   EXPECT_EQ(Str8("ab")[5], 0);
   EXPECT_TRUE (NonEmpty(Str8("a")));
   EXPECT_FALSE(NonEmpty(Str8()));
}

TEST(StrDeath, limitsAreFatal)
{
   // 3 + 2147483644 is already the largest Int, leaving no room for the terminator. Each statement
   // runs in a child process, so the exit does not end the test run.
   EXPECT_EXIT(Str("abc").grow(2147483644), testing::ExitedWithCode(255), "^Str size too big\n$");
   EXPECT_EXIT(Str8("a").grow(INT_MAX_), testing::ExitedWithCode(255), "^Str size too big\n$");
   EXPECT_EXIT(Str().reserve(INT_MAX_), testing::ExitedWithCode(255), "^'Str\\.reserve' size too big\n$");
   EXPECT_EXIT(Str8().reserve(INT_MAX_), testing::ExitedWithCode(255), "^'Str8\\.reserve' size too big\n$");
   EXPECT_EXIT(Str("abc").reserveAdd(INT_MAX_), testing::ExitedWithCode(255), "^'Str\\.reserveAdd' size too big\n$");
   // 3 + (INT_MAX_ - 3) does not overflow, so reserveAdd passes it on and reserve reports the
   // failure when the terminator no longer fits.
   EXPECT_EXIT(Str("abc").reserveAdd(INT_MAX_ - 3), testing::ExitedWithCode(255), "^'Str\\.reserve' size too big\n$");
}

TEST(Str, copiesKeepZeroUnitsInsideTheText)
{
   Str wide(u"a");
   wide += Char(0);
   wide += Char(0xFF);
   const Str wideCopy(wide);
   // Conversions in both directions must go by the stored length; stopping at the first zero would
   // give length 1.
   const Str8 narrowCopy(wide);
   const Str8 narrowAgain(narrowCopy);
   const Str wideAgain(narrowAgain);
   for(const Int length : {wideCopy.length(), narrowCopy.length(), narrowAgain.length(), wideAgain.length()}) EXPECT_EQ(length, 3);
   EXPECT_EQ(wideCopy[1], 0);
   EXPECT_EQ(wideCopy[2], 0xFF);
   // Plain char may be signed, so without the cast 0xFF could compare as -1.
   EXPECT_EQ(Byte(narrowAgain[2]), 0xFF);
   EXPECT_EQ(wideAgain[2], 0xFF);
   EXPECT_EQ(wideCopy.capacity(), 4);
}
