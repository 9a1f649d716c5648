/*
 * Checks the conversions between text and numbers in both directions. Number texts go through
 * ParseNumber into a CalcValue, whose type says which member holds the result, and the returned
 * pointer says where reading stopped. Fixed tables cover the odd forms and the limits, and strtod
 * serves as the reference for rounding. The formatters are then checked the other way, including
 * where in the caller's buffer the text lands. The tests share no state, only the small helpers at
 * the top.
 */
#include <gtest/gtest.h>

#include "Misc/Number.h"
#include "Misc/Str.h"
#include "TextTestUtil.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using namespace TG;

namespace {
constexpr Dbl Inf = std::numeric_limits<Dbl>::infinity();

// Makes a std::string so that EXPECT_EQ compares characters; two plain char pointers would be
// compared by address.
std::string Text(CChar8 *t) { return t; }

// strtod's value, bit for bit, and how far it read
void ExpectLikeStrtod(const std::string &text)
{
   char *end = nullptr;
   const double expected = std::strtod(text.c_str(), &end);
   CalcValue v;
   // Reals are allowed here, so a text without a point or exponent would come back as CVAL_INT and
   // fail the type check below. Callers must pass texts that read as reals.
   CChar8 *const stop = ParseNumber(text.c_str(), v, true);
   // ASSERT leaves only this helper, not the calling test, so a loop that calls it has to look for
   // failures itself.
   ASSERT_EQ(v.type, CVAL_REAL) << text;
   // Comparing bit patterns tells -0.0 from 0.0 and shows an error in the last bit, both of which
   // a floating-point comparison with a tolerance would let through.
   EXPECT_EQ(std::bit_cast<ULong>(v.r[0]), std::bit_cast<ULong>(expected)) << text << " gives " << v.r[0] << ", strtod " << expected;
   EXPECT_EQ(stop - text.c_str(), end - text.c_str()) << text;
}
} // namespace

TEST(ParseNumber, valueKindAndStop)
{
   // The columns are the text, whether reals are allowed, the expected type, the integer, the
   // real, and the offset where reading stops. In "0x1e" the e is a hex digit, giving 30, while
   // "0b11e2" is 3 * 10^2 = 300 and "0b11p2" is 3 * 2^2 = 12. An exponent mark without digits is
   // still consumed: "2e-" gives 2 and stops at 3. 9223372036854775808 becomes a real when reals
   // are allowed, but wraps to the lowest Long when they are not.
   const struct { CChar8 *text; Bool reals; Byte type; Long i; Dbl r; Int stop; } cases[] = {
      {"  -12abc", false, CVAL_INT, -12, 0, 5},
      {"0x1F", false, CVAL_INT, 31, 0, 4},
      {"0X1f", true, CVAL_INT, 31, 0, 4},
      {"0b101", false, CVAL_INT, 5, 0, 5},
      {"0B102", false, CVAL_INT, 2, 0, 4},
      {"0x", false, CVAL_NONE, 0, 0, 2},
      {"0", false, CVAL_INT, 0, 0, 1},
      {"007", false, CVAL_INT, 7, 0, 3},
      {"+5", true, CVAL_NONE, 0, 0, 0},
      {" -", true, CVAL_NONE, 0, 0, 2},
      {"", true, CVAL_NONE, 0, 0, 0},
      {"abc", true, CVAL_NONE, 0, 0, 0},
      {"1.5e3", true, CVAL_REAL, 0, 1500, 5},
      {"1.5E+3x", true, CVAL_REAL, 0, 1500, 6},
      {"25e-1", true, CVAL_REAL, 0, 2.5, 5},
      {"1p4", true, CVAL_REAL, 0, 16, 3},
      {"1.5P-1", true, CVAL_REAL, 0, 0.75, 6},
      {"0x1.8", true, CVAL_REAL, 0, 1.5, 5},
      {"0x1e", true, CVAL_INT, 30, 0, 4},
      {"0x1p4", true, CVAL_REAL, 0, 16, 5},
      {"0x.8", true, CVAL_REAL, 0, 0.5, 4},
      {"0b1.1", true, CVAL_REAL, 0, 1.5, 5},
      {"0b11p2", true, CVAL_REAL, 0, 12, 6},
      {"0b11e2", true, CVAL_REAL, 0, 300, 6},
      {"2e", true, CVAL_REAL, 0, 2, 2},
      {"2e-", true, CVAL_REAL, 0, 2, 3},
      {"2e+x", true, CVAL_REAL, 0, 2, 3},
      {"e", true, CVAL_NONE, 0, 0, 0},
      {"E5", true, CVAL_NONE, 0, 0, 0},
      {"p3", true, CVAL_NONE, 0, 0, 0},
      {" -e", true, CVAL_NONE, 0, 0, 2},
      {"0xp3", true, CVAL_NONE, 0, 0, 2},
      {".e2", true, CVAL_REAL, 0, 0, 3},
      {"5.", true, CVAL_REAL, 0, 5, 2},
      {".5", true, CVAL_REAL, 0, 0.5, 2},
      {".", true, CVAL_REAL, 0, 0, 1},
      {"-.", true, CVAL_REAL, 0, -0.0, 2},
      {"1.2.3", true, CVAL_REAL, 0, 1.2, 3},
      {"0.3", true, CVAL_REAL, 0, 0.3, 3},
      {"-0.1", true, CVAL_REAL, 0, -0.1, 4},
      {"1e0", true, CVAL_REAL, 0, 1, 3},
      {"1.5", false, CVAL_INT, 1, 0, 1},
      {"2e5", false, CVAL_INT, 2, 0, 1},
      {"9223372036854775807", true, CVAL_INT, 9223372036854775807LL, 0, 19},
      {"9223372036854775808", true, CVAL_REAL, 0, 9223372036854775808.0, 19},
      {"-9223372036854775808", true, CVAL_INT, -9223372036854775807LL - 1, 0, 20},
      {"-9223372036854775809", true, CVAL_REAL, 0, -9223372036854775809.0, 20},
      {"9223372036854775808", false, CVAL_INT, -9223372036854775807LL - 1, 0, 19},
      {"18446744073709551615", false, CVAL_INT, -1, 0, 20},
      {"18446744073709551616", true, CVAL_REAL, 0, 18446744073709551616.0, 20},
      {"18446744073709551616", false, CVAL_REAL, 0, 18446744073709551616.0, 20},
      {"0x10000000000000000", true, CVAL_REAL, 0, 18446744073709551616.0, 19},
      {"1e4294967297", true, CVAL_REAL, 0, Inf, 12},
      {"1e2147483648", true, CVAL_REAL, 0, Inf, 12},
      {"-1e99999999999999999999", true, CVAL_REAL, 0, -Inf, 23},
      {"1e-4294967297", true, CVAL_REAL, 0, 0, 13},
      {"0.0e99999", true, CVAL_REAL, 0, 0, 9},
      {"0x1p4294967297", true, CVAL_REAL, 0, Inf, 14},
      {"0x1p-99999", true, CVAL_REAL, 0, 0, 10},
      {"0b1p-1074", true, CVAL_REAL, 0, 4.9406564584124654e-324, 9},
      {"0b1p99999", true, CVAL_REAL, 0, Inf, 9},
   };
   for(const auto &c : cases)
   {
      CalcValue v;
      CChar8 *const stop = ParseNumber(c.text, v, c.reals);
      ASSERT_NE(stop, nullptr) << c.text;
      EXPECT_EQ(stop - c.text, c.stop) << c.text;
      ASSERT_EQ(v.type, c.type) << c.text;
      // Just the member that belongs to the type is compared. For CVAL_NONE neither is, and the
      // stop offset alone is checked.
      if(c.type == CVAL_INT) { EXPECT_EQ(v.i, c.i) << c.text; }
      if(c.type == CVAL_REAL) { EXPECT_EQ(std::bit_cast<ULong>(v.r[0]), std::bit_cast<ULong>(c.r)) << c.text << " gives " << v.r[0]; }
   }
   CalcValue v;
   // The type is set beforehand so that the last check proves a null text resets it, rather than
   // finding a value that was already there.
   v.type = CVAL_INT;
   EXPECT_EQ(ParseNumber(nullptr, v, true), nullptr);
   EXPECT_EQ(v.type, CVAL_NONE);
}

TEST(ParseNumber, realsMatchStrtodBitForBit)
{
   // Decimal texts on or near the border between two doubles, where one lost digit changes the
   // result. 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even
   // one, 9007199254740992. 2.4703282292062327e-324 lies just under half of the smallest subnormal
   // and becomes 0, while the same text ending in 8 lies just above and becomes that subnormal.
   const CChar8 *const hard[] = {
      "0.3", "0.1", "1e23", "8.9e-323", "9007199254740993.0", "9007199254740992.5", "2.2250738585072011e-308",
      "2.2250738585072012e-308", "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
      "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "123456789012345678901234567890",
      "0.1000000000000000055511151231257827021181583404541015625", "0.10000000000000000555111512312578270211815834045410156250001",
      "7.2057594037927933e16", "1.00000000000000011102230246251565404236316680908203125", "3.0517578125e-05",
      "000000000000000000000000000.0000000000000000000000000000000000001e10", "1e-400", "1e400", "-0.0", "-1e-400",
      "179769313486231580793728971405303415079934132710037826936173778980444968292764750946649017977587207096330286416692887910"
      "946555078145161451442285738452549218124180713449011221924018398127463683609722302839213541669227880427117574048452150"
      "40099718163003456.", "4.4501477170144022e-308",
   };
   for(CChar8 *t : hard) ExpectLikeStrtod(t);

   // The fixed seed produces the same texts on every run, so a failure can be repeated.
   std::mt19937_64 random(20240601);
   const auto digits = [&](std::string &s, int n) { for(int i = 0; i < n; i++) s += char('0' + random() % 10); };
   for(int k = 0; k < 100000; k++)
   {
      std::string s;
      if(random() % 4 == 0) s += '-';
      // Forms 0 and 1 have no exponent; form 0 keeps to at most 3 integer digits, the others go up
      // to 21. Form 2 adds an exponent up to 29, form 3 one up to 339.
      const int form = int(random() % 4);
      const int intDigits = int(random() % (form == 0 ? 4 : 22));
      digits(s, intDigits);
      // The point is written in all forms, which makes the text a real even without an exponent,
      // as ExpectLikeStrtod requires.
      s += '.';
      // With no integer digits at least one fraction digit is added, so a bare "." is never
      // generated; strtod would read nothing from it, while ParseNumber takes it as 0.
      digits(s, int(random() % 22) + (intDigits ? 0 : 1));
      if(form >= 2)
      {
         s += random() % 2 ? 'e' : 'E';
         if(random() % 2) s += random() % 2 ? '-' : '+';
         // Exponents up to 339 pass both ends of the double range, so overflow to infinity and
         // underflow to zero or subnormals occur too.
         s += std::to_string(random() % (form == 2 ? 30 : 340));
      }
      ExpectLikeStrtod(s);
      // Stops at the first text that differs instead of reporting thousands of them.
      if(testing::Test::HasFailure()) break;
   }
}

TEST(Number, textToIntAndFloat)
{
   // Reals round half away from zero, so 2.5 gives 3 and -2.5 gives -3, and they saturate at the
   // Int limits, as 1e20 shows. Integer texts are cut to their low 32 bits instead: 4294967297 is
   // 2^32 + 1 and gives 1.
   const struct { CChar8 *text; Int i; Flt f; } cases[] = {
      {"2.5", 3, 2.5f}, {"-2.5", -3, -2.5f}, {"2.49", 2, 2.49f}, {"abc", 0, 0}, {"0x10", 16, 16}, {" 42 ", 42, 42},
      {"4294967297", 1, 4294967297.0f}, {"-1", -1, -1}, {"1e20", INT_MAX_, 1e20f}, {"-1e20", -INT_MAX_ - 1, -1e20f},
      {"2147483647.4", INT_MAX_, 2147483647.4f}, {"-2147483648.4", -INT_MAX_ - 1, -2147483648.4f}, {nullptr, 0, 0},
   };
   for(const auto &c : cases)
   {
      EXPECT_EQ(TextToInt(c.text), c.i) << (c.text ? c.text : "(null)");
      EXPECT_EQ(TextToFloat(c.text), c.f) << (c.text ? c.text : "(null)");
   }
   EXPECT_EQ(TextToFloat("1e999"), std::numeric_limits<Flt>::infinity());

   CalcValue v;
   // A vector converts through its first component, with the same rounding as a real: -7.5 gives
   // -8.
   v.type = CVAL_VEC3;
   v.r[0] = -7.5;
   EXPECT_EQ(v.asInt(), -8);
   v.type = CVAL_REAL;
   v.r[0] = std::nan("");
   EXPECT_EQ(v.asInt(), 0);
   v.type = CVAL_INT;
   v.i = 0x1234567890LL;
   EXPECT_EQ(v.asInt(), 0x34567890);
   v.type = CVAL_NONE;
   EXPECT_EQ(v.asInt(), 0);
}

TEST(Number, integerTexts)
{
   NumberText t;
   // The group size counts digits from the right between spaces; zero or a negative size means no
   // grouping. The lowest Long is included because its magnitude does not fit in a Long.
   const struct { Long v; Int group; CChar8 *text; } signedCases[] = {
      {0, 0, "0"}, {-7, 0, "-7"}, {1234567, 3, "1 234 567"}, {123, 3, "123"}, {-1000, 3, "-1 000"}, {123, 1, "1 2 3"},
      {1234567, 0, "1234567"}, {1234567, -2, "1234567"}, {-9223372036854775807LL - 1, 0, "-9223372036854775808"},
      {9223372036854775807LL, 3, "9 223 372 036 854 775 807"}, {10, 0, "10"}, {99, 0, "99"}, {100, 0, "100"},
   };
   for(const auto &c : signedCases)
   {
      CChar8 *const text = IntToText(c.v, t, c.group);
      EXPECT_EQ(Text(text), c.text);
      // The digits are placed against the end of the buffer, so the text starts at the returned
      // pointer and not at t. It stays valid only as long as t does and is overwritten by the next
      // call.
      EXPECT_EQ(text + std::strlen(text), t + 255); // ends at the buffer's end
   }
   EXPECT_EQ(Text(UIntToText(18446744073709551615ULL, t)), "18446744073709551615");
   EXPECT_EQ(Text(UIntToText(18446744073709551615ULL, t, 3)), "18 446 744 073 709 551 615");
   EXPECT_EQ(Text(UIntToText(0, t, 3)), "0");
}

TEST(Number, doubleTexts)
{
   // A negative precision is an upper limit with trailing zeros dropped: at -3, 1.5 stays "1.5"
   // and 2.0 becomes "2". The number of decimals is capped, so 1.5 at 30 gets fewer than 30. A
   // result that rounds to zero loses its minus sign: -0.3 is "0" at 0 decimals but "-0.30" at 2.
   // Groups are counted away from the point on both sides.
   const struct { Dbl v; Int precision, group; CChar8 *text; } cases[] = {
      {0.25, 9, 0, "0.250000000"}, {1.5, -3, 0, "1.5"}, {2.0, -3, 0, "2"}, {0.001, -2, 0, "0"}, {0.125, -9, 0, "0.125"},
      {1234567.891, 2, 3, "1 234 567.89"}, {0.123456, 6, 3, "0.123 456"}, {5000000000.0, 0, 0, "5000000000"},
      {1152921504606846976.0, 0, 0, "1152921504606846976"}, {1152921504606846976.0, 2, 3, "1 152 921 504 606 846 976.00"},
      {4294967295.0, 0, 0, "4294967295"}, {4294967295.5, 0, 0, "4294967296"}, {4294967296.0, 1, 0, "4294967296.0"},
      {1e20, 0, 0, "100000000000000000000"}, {18446744073709551616.0, 0, 3, "18 446 744 073 709 551 616"},
      {-0.3, 0, 0, "0"}, {-0.3, 2, 0, "-0.30"}, {-0.0, 2, 0, "0.00"}, {-0.001, -2, 0, "0"}, {-1.5, 0, 0, "-2"},
      {2.5, 0, 0, "3"}, {0.9999999999, 9, 0, "1.000000000"}, {-12.75, -1, 0, "-12.8"},
      {0.5, 10, 0, "0.5000000000"}, {0.125, 12, 4, "0.1250 0000 0000"}, {1.5, 30, 0, "1.50000000000000000"},
      {1.25, -30, 0, "1.25"}, {1.0 / 0.0, 3, 0, "Inf"}, {-1.0 / 0.0, 3, 0, "-Inf"}, {std::nan(""), 3, 0, "NaN"},
      {1.5f, 3, 0, "1.500"}, {-123.456, 3, 0, "-123.456"},
   };
   for(const auto &c : cases)
   {
      NumberText t;
      EXPECT_EQ(Text(DoubleToText(c.v, t, c.precision, c.group)), c.text) << c.v << " at " << c.precision;
   }

   NumberText t;
   // The point has a fixed place in the buffer and integer digits extend to its left, so the start
   // of the text moves with their number.
   CChar8 *const point = DoubleToText(3.25, t, 2);
   EXPECT_EQ(point + 1, t + 128); // the decimal point's byte
   EXPECT_EQ(U(DoubleToStr(-2.5, 1)), u"-2.5");

   // past 2^64 the integer digits are exact; the text keeps the last 126 characters
   const Dbl huge = 1e300;
   // 1e300 has 301 integer digits, so 400 bytes hold them and the terminator.
   char exact[400];
   std::snprintf(exact, sizeof(exact), "%.0f", huge);
   const std::string digits(exact);
   EXPECT_EQ(Text(DoubleToText(huge, t, 0)), digits.substr(digits.size() - 126));
   // The sign is not part of the 126 characters; it comes on top of them.
   EXPECT_EQ(Text(DoubleToText(-huge, t, 0)), "-" + digits.substr(digits.size() - 126));
   // Grouping spaces do count towards the 126, so fewer digits remain.
   EXPECT_EQ(Text(DoubleToText(huge, t, 0, 3)).size(), 126u);
}

TEST(Number, hexTexts)
{
   // With -1 the text is as long as the value needs. Otherwise the count is exact: short values
   // are padded with zeros, and long ones lose their high digits, so 0xDEADBEEF at 2 gives "EF". A
   // count of 0 gives an empty text.
   const struct { UInt v; Int digits; CChar8 *text; } cases[] = {
      {255, -1, "FF"}, {255, 4, "00FF"}, {0, -1, "0"}, {0, 0, ""}, {0xDEADBEEF, -1, "DEADBEEF"}, {0xDEADBEEF, 2, "EF"},
      {1, 10, "0000000001"}, {0xABC, 1, "C"},
   };
   for(const auto &c : cases) EXPECT_EQ(U(HexText(c.v, c.digits)), U(Str(c.text))) << c.v << " " << c.digits;
   EXPECT_EQ(HexText(7, 1000).length(), 253);

   const Byte bytes[] = {0x00, 0x1F, 0xA0, 0xFF};
   const Str hex = BytesToHex(bytes, 4);
   EXPECT_EQ(U(hex), u"001FA0FF");
   // Two digits for each of the 4 bytes plus the terminator: 2 * 4 + 1 = 9.
   EXPECT_EQ(hex.capacity(), 9);
   // A null source is written as zero bytes, while a count of zero or less allocates nothing and
   // leaves data() null.
   EXPECT_EQ(U(BytesToHex(nullptr, 2)), u"0000");
   EXPECT_EQ(BytesToHex(bytes, 0).data(), nullptr);
   EXPECT_EQ(BytesToHex(bytes, -3).data(), nullptr);
}
