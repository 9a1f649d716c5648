/*
 * Feeds texts to parseJson and checks the value tree, the error message or the exact number that
 * comes back. Failures go through errorOf, which also checks that the value was reset, and at()
 * builds the position text to compare with. Number tests go through parsed() and mostly compare
 * bits, with the C library's strtod as the reference for a generated set of literals. Tests that
 * change the locale or the floating-point control register put it back before they check their
 * results, because both outlive the test.
 */
#include <gtest/gtest.h>

#include "shell/json.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace {

std::string errorOf(const std::string &text)
{
   JsonValue value;
   value.type = JsonType::Array; // must come back as null
   // A parse that failed without writing a message would hand this text back, and the caller's
   // comparison would show it.
   std::string error = "stale";
   EXPECT_FALSE(parseJson(text, value, &error)) << text;
   EXPECT_EQ(value.type, JsonType::Null);
   return error;
}

// A string literal of count bytes c, then tail, quoted.
std::string stringOf(size_t count, char c, const std::string &tail = "")
{
   std::string text(1, '"');
   text.append(count, c);
   text += tail;
   text += '"';
   return text;
}

// Builds the reader's position prefix: the offset counts bytes from 0, the line and the column
// count from 1.
std::string at(size_t offset, size_t line, size_t col, const std::string &message)
{
   return "offset " + std::to_string(offset) + " (line " + std::to_string(line) + ", col " + std::to_string(col) + "): " + message;
}

struct ErrorCase {
   std::string text;
   size_t      offset, line, col;
   const char *message;
};

TEST(JsonReader, eachErrorNamesItsMessageAndWhereTheCursorStood)
{
   const std::vector<ErrorCase> cases = {
      {"", 0, 1, 1, "empty document"},
      {"  \r\n", 4, 2, 1, "empty document"},
      {"\xEF\xBB\xBF", 3, 1, 4, "empty document"},
      {"truex", 4, 1, 5, "trailing characters after the JSON value"},
      {"1 2", 2, 1, 3, "trailing characters after the JSON value"},
      {"[1,", 3, 1, 4, "unexpected end of input, expected a value"},
      {"+1", 0, 1, 1, "unexpected character, expected a value"},
      {".5", 0, 1, 1, "unexpected character, expected a value"},
      {"NaN", 0, 1, 1, "unexpected character, expected a value"},
      {"Infinity", 0, 1, 1, "unexpected character, expected a value"},
      {"[1,]", 3, 1, 4, "unexpected character, expected a value"},
      {"[1,\n  x]", 6, 2, 3, "unexpected character, expected a value"},
      {"nul", 0, 1, 1, "invalid literal"},
      {"[tru]", 1, 1, 2, "invalid literal"},
      {"[1,2", 4, 1, 5, "unexpected end of input in array"},
      {"[1 2]", 3, 1, 4, "expected ',' or ']' in array"},
      {"{", 1, 1, 2, "unexpected end of input in object"},
      {"{\"a\":1", 6, 1, 7, "unexpected end of input in object"},
      {"{1:2}", 1, 1, 2, "expected a string key"},
      {"{\"a\":1,}", 7, 1, 8, "expected a string key"},
      {"{\"a\" 1}", 5, 1, 6, "expected ':' after object key"},
      {"{\"a\"", 4, 1, 5, "expected ':' after object key"},
      {"{\"a\":1 \"b\":2}", 7, 1, 8, "expected ',' or '}' in object"},
      {"\"abc", 4, 1, 5, "unterminated string"},
      {"\"ab\\", 4, 1, 5, "unterminated string"},
      {"\"\\x\"", 2, 1, 3, "invalid escape sequence"},
      {"\"\\u12", 3, 1, 4, "truncated \\u escape"},
      {"\"\\u12G4\"", 3, 1, 4, "invalid hex digit in \\u escape"},
      {"\"\\uD83D\"", 7, 1, 8, "lone high surrogate in \\u escape"},
      {"\"\\uD83D\\u0041\"", 13, 1, 14, "high surrogate not followed by a low surrogate"},
      {"\"\\uDE00\"", 7, 1, 8, "lone low surrogate in \\u escape"},
      {"\"a\tb\"", 2, 1, 3, "unescaped control character in string"},
      {"\"\xC0\x80\"", 1, 1, 2, "invalid UTF-8 lead byte in string"},
      {"\"\xF5\x80\x80\x80\"", 1, 1, 2, "invalid UTF-8 lead byte in string"},
      {"\"\xE2", 1, 1, 2, "truncated UTF-8 sequence in string"},
      {"\"\xED\xA0\x80\"", 1, 1, 2, "invalid UTF-8 continuation byte in string"},
      {"\"\xE0\x80\x80\"", 1, 1, 2, "invalid UTF-8 continuation byte in string"},
      {"01", 1, 1, 2, "leading zeros are not allowed"},
      {"-01", 2, 1, 3, "leading zeros are not allowed"},
      {"1.", 2, 1, 3, "expected a digit after the decimal point"},
      {"1.e5", 2, 1, 3, "expected a digit after the decimal point"},
      {"1e+", 3, 1, 4, "expected a digit in the exponent"},
      {"1E", 2, 1, 3, "expected a digit in the exponent"},
      {"-", 1, 1, 2, "invalid number"},
      {"-a", 1, 1, 2, "invalid number"},
      {"[\n1,\n\"\xC3\xA9\\q\"]", 9, 3, 5, "invalid escape sequence"}, // columns count bytes
   };
   for(const ErrorCase &c : cases) EXPECT_EQ(errorOf(c.text), at(c.offset, c.line, c.col, c.message)) << c.text;
}

TEST(JsonReader, limitsHoldExactlyAtTheirBoundAndFailOnePast)
{
   JsonValue value;
   std::string error;

   // Sixty-four open brackets are allowed, so the 65th, at offset 64, is the one refused.
   const std::string deep = std::string(64, '[') + std::string(64, ']');
   EXPECT_TRUE(parseJson(deep, value, &error)) << error;
   EXPECT_EQ(errorOf(std::string(65, '[') + std::string(65, ']')), at(64, 1, 65, "nesting too deep"));
   std::string mixed;
   // Objects and arrays share one depth count. Each round adds two levels and six characters, so
   // 32 rounds reach level 64 and the next bracket stands at offset 192.
   for(int i = 0; i < 32; i++) mixed += "{\"a\":[";
   EXPECT_EQ(errorOf(mixed + "[]"), at(192, 1, 193, "nesting too deep"));

   // The limit covers the whole text, trailing spaces included. Its message has no position,
   // unlike the other errors here.
   std::string document(4194304, ' ');
   document[0] = '1';
   EXPECT_TRUE(parseJson(document, value, &error)) << error;
   document += ' ';
   EXPECT_EQ(errorOf(document), "document too large (4194305 bytes, limit 4194304)");

   const std::string longest = stringOf(1048576, 'a');
   ASSERT_TRUE(parseJson(longest, value, &error)) << error;
   EXPECT_EQ(value.text.size(), 1048576u);
   // The error is raised with the cursor behind the content: one quote and 1048577 letters put it
   // at offset 1048578.
   EXPECT_EQ(errorOf(stringOf(1048577, 'a')), at(1048578, 1, 1048579, "string too long"));
   // The limit counts decoded bytes, not source characters. The escape is six characters long but
   // decodes to two bytes, so 1048575 + 2 = 1048577 is one too many. The offset still counts the
   // source: 1 + 1048575 + 6 = 1048582.
   EXPECT_EQ(errorOf(stringOf(1048575, 'a', "\\u00e9")), at(1048582, 1, 1048583, "string too long"));

   // The array itself is one value: 262143 elements reach the limit.
   std::string values = "[";
   for(int i = 0; i < 262143; i++) values += i ? ",0" : "0";
   ASSERT_TRUE(parseJson(values + "]", value, &error)) << error;
   EXPECT_EQ(value.size(), 262143u);
   // The extra element is refused right behind its comma, at size + 1, before the space in front
   // of it is skipped.
   EXPECT_EQ(errorOf(values + ", 0]"), at(values.size() + 1, 1, values.size() + 2, "too many values in document"));
}

TEST(JsonReader, acceptsTheGrammarAndDecodesStrings)
{
   JsonValue value;
   std::string error;
   // One document holds the forms that must pass: a byte order mark, white space on both ends, the
   // short escapes, a surrogate pair, raw UTF-8, the 0x7F byte and empty containers.
   ASSERT_TRUE(parseJson("\xEF\xBB\xBF {\"a\":1, \"s\":\"x\\u0000\\\"\\/\\b\\f\\n\\r\\t\\uD83D\\uDE00\xC3\xA9\x7F\", "
                         "\"l\":[true,false,null,[],{}], \"a\":2}\r\n", value, &error)) << error;
   EXPECT_TRUE(error.empty());
   ASSERT_EQ(value.type, JsonType::Object);
   EXPECT_EQ(value.size(), 4u);
   EXPECT_EQ(value.member("a").asDouble(0), 2); // the last duplicate wins
   EXPECT_EQ(value.at(0).asDouble(0), 1);       // both stay, in document order
   // The length is passed because the second byte is zero. The surrogate pair becomes one
   // four-byte character, which brings the total to 16.
   EXPECT_EQ(value.member("s").text, std::string("x\0\"/\b\f\n\r\t\xF0\x9F\x98\x80\xC3\xA9\x7F", 16));
   const JsonValue &list = value.member("l");
   ASSERT_EQ(list.size(), 5u);
   EXPECT_TRUE(list.at(0).asBool(false));
   EXPECT_FALSE(list.at(1).asBool(true));
   EXPECT_EQ(list.at(2).type, JsonType::Null);
   EXPECT_EQ(list.at(3).type, JsonType::Array);
   EXPECT_EQ(list.at(4).type, JsonType::Object);
   EXPECT_EQ(value.member("A").type, JsonType::Null); // keys compare byte for byte
}

// The reader keeps its working buffers on the thread between parses: each parse must see only
// its own text, whether the one before it was larger, decoded escapes or failed half-way.
TEST(JsonReader, eachParseOnAThreadGivesOnlyItsOwnValues)
{
   JsonValue value;
   std::string error;
   // Fills the buffers with decoded escapes, a nested object and a string too long to be stored
   // inside the string object.
   ASSERT_TRUE(parseJson("[\"a\\tb\", {\"k\\u00e9y\":[1,2,3,\"long enough to leave the short form\"]}, 4.5, \"tail\\n\"]", value, &error)) << error;
   ASSERT_EQ(value.size(), 4u);
   EXPECT_EQ(value.at(1).member("k\xC3\xA9y").at(3).text, "long enough to leave the short form");
   EXPECT_EQ(value.at(3).text, "tail\n");

   // Breaks off inside an array, after an escape has been decoded and two numbers read, so partial
   // results exist when the parse fails.
   EXPECT_FALSE(parseJson("{\"x\":\"esc\\u0041ped\", \"y\":[1,2", value, &error));
   EXPECT_EQ(value.type, JsonType::Null);

   ASSERT_TRUE(parseJson("{\"b\\\\\":\"two\\\"\", \"plain\":\"three\", \"n\":-0.25}", value, &error)) << error;
   ASSERT_EQ(value.size(), 3u);
   EXPECT_EQ(value.at(0).text, "two\"");
   EXPECT_EQ(value.members[0].key, "b\\");
   EXPECT_EQ(value.member("plain").text, "three");
   // A number keeps its source text beside the converted value.
   EXPECT_EQ(value.member("n").literal, "-0.25");
   EXPECT_EQ(value.member("n").asDouble(0), -0.25);

   ASSERT_TRUE(parseJson("7", value, &error)) << error;
   EXPECT_EQ(value.asInt64(0), 7);
   // The same value object held three members before; none may remain on a plain number.
   EXPECT_EQ(value.size(), 0u);
}

TEST(JsonReader, lookupsThatFindNothingGiveTheSharedNullAndFallbacks)
{
   JsonValue value;
   ASSERT_TRUE(parseJson("{\"list\":[1,2],\"n\":3.9,\"m\":-3.9,\"big\":1e19,\"edge\":9.2e18,\"s\":\"t\"}", value, nullptr));
   const JsonValue &list = value.member("list");
   // Addresses are compared, not contents: each failed lookup has to return the one shared null.
   // That null answers further lookups the same way, so a chain of missing names needs no checks
   // in between.
   EXPECT_EQ(&list.member("x"), &jsonNull());
   EXPECT_EQ(&list.at(5), &jsonNull());
   EXPECT_EQ(&value.member(nullptr), &jsonNull());
   EXPECT_EQ(&value.member("missing").member("deeper").at(0), &jsonNull());
   EXPECT_EQ(value.member("missing").member("deeper").asString("fallback"), "fallback");
   EXPECT_EQ(list.size(), 2u);
   EXPECT_EQ(value.member("n").size(), 0u);

   // The fraction is cut off towards zero, so 3.9 gives 3 and -3.9 gives -3.
   EXPECT_EQ(value.member("n").asInt64(7), 3);
   EXPECT_EQ(value.member("m").asInt64(7), -3);
   // 1e19 is above the largest 64-bit signed integer, about 9.22e18, so the fallback comes back;
   // 9.2e18 just fits.
   EXPECT_EQ(value.member("big").asInt64(7), 7);
   EXPECT_EQ(value.member("edge").asInt64(7), 9200000000000000000LL);
   EXPECT_EQ(value.member("s").asInt64(7), 7);
   // There is no conversion between types: a number read as text, or a text read as a number or
   // truth value, gives the fallback.
   EXPECT_EQ(value.member("n").asString("fb"), "fb");
   EXPECT_EQ(value.member("s").asString("fb"), "t");
   EXPECT_TRUE(value.member("s").asBool(true));
   EXPECT_EQ(value.member("s").asDouble(-1), -1);
}

double parsed(const std::string &literal)
{
   JsonValue value;
   std::string error;
   EXPECT_TRUE(parseJson(literal, value, &error)) << literal << ": " << error;
   EXPECT_EQ(value.type, JsonType::Number) << literal;
   return value.number;
}

// Comparing bits tells -0.0 from 0.0, which == treats as equal, and gives a result that does not
// depend on how the processor handles subnormals.
std::uint64_t bits(double d)
{
   std::uint64_t b;
   std::memcpy(&b, &d, sizeof b);
   return b;
}

TEST(JsonReader, numbersAtTheEdgesOfTheRange)
{
   // Numbers out of range are not errors: too large gives infinity, too small gives zero, each
   // with the sign of the literal.
   EXPECT_EQ(parsed("1e400"), INFINITY);
   EXPECT_EQ(parsed("-1e400"), -INFINITY);
   EXPECT_EQ(bits(parsed("1e-400")), bits(0.0));
   EXPECT_EQ(bits(parsed("-0")), bits(-0.0));
   EXPECT_EQ(bits(parsed("-0.0e5")), bits(-0.0));
   EXPECT_EQ(bits(parsed("-1e-400")), bits(-0.0));
   EXPECT_EQ(parsed("0.1"), 0.1);
   // This exponent does not fit in 64 bits, so it would wrap round if it were simply added up
   // digit by digit.
   EXPECT_EQ(parsed("1e99999999999999999999"), INFINITY);
   EXPECT_EQ(parsed("123456789012345678901234567890"), 123456789012345678901234567890.0);
   EXPECT_EQ(parsed("4.9406564584124654e-324"), std::strtod("4.9406564584124654e-324", nullptr));
}

// Literals of every shape the reader meets, each checked against the C library's conversion.
std::vector<std::string> numberCorpus()
{
   // The fixed seed gives the same literals on each run, so a failure can be repeated.
   std::mt19937_64 random(20261222);
   std::vector<std::string> corpus = {"0", "-0", "1", "-1", "1.7976931348623157e308", "1.7976931348623159e308",
                                      "2.2250738585072014e-308", "2.2250738585072011e-308", "4.9e-324", "2.4703282292062327e-324",
                                      "2.4703282292062328e-324", "9007199254740993", "1e23", "8.98846567431158e307",
                                      "0.000000000000000000000000000000000001", "1E+2", "1e-2", "100e-2"};
   char text[64];
   for(int i = 0; i < 3000; i++)
   {
      std::uint64_t b = random();
      // The mask clears the eleven exponent bits and keeps the sign and the fraction.
      if(i % 3 == 0) b &= 0x800FFFFFFFFFFFFFull; // subnormals
      double d;
      std::memcpy(&d, &b, sizeof d);
      // Random bits can also form an infinity or NaN, which JSON has no literal for.
      if(!std::isfinite(d)) continue;
      std::snprintf(text, sizeof text, "%.17g", d);
      corpus.push_back(text);
      const std::to_chars_result shortest = std::to_chars(text, text + sizeof text, d);
      // to_chars writes no closing zero, so the end pointer marks the length. It reuses the
      // buffer, which is why the 17-digit form was copied into the list first.
      corpus.emplace_back(text, shortest.ptr);
   }
   for(int i = 0; i < 1500; i++) // mantissas and powers of ten that a double holds exactly, and just past them
   {
      // The remainder is taken before the shift, so the value starts at up to 2^54 and loses up to
      // 49 bits, which gives short mantissas too. Doubles hold each whole number up to 2^53.
      const std::uint64_t mantissa = random() % ((std::uint64_t(1) << 54) + 1) >> (random() % 50);
      // The range is -24 to 24; 10^22 is the largest power of ten a double holds exactly.
      const int exponent = int(random() % 49) - 24;
      corpus.push_back(std::to_string(mantissa) + "e" + std::to_string(exponent));
      const std::string digits = std::to_string(mantissa);
      // At least one digit stays in front of the point. When the point would fall behind the last
      // digit it is left out, since "12." is not valid JSON.
      const size_t point = 1 + random() % digits.size();
      corpus.push_back(digits.substr(0, point) + (point < digits.size() ? "." : "") + digits.substr(point));
   }
   for(int i = 0; i < 1500; i++)
   {
      std::string literal = random() % 2 ? "-" : "";
      // The first digit is never 0, because a leading zero would be refused.
      literal += char('1' + random() % 9);
      // The loop starts at 1, so a 0 here means a literal without a point. At 29 one digit still
      // follows it, as the grammar demands.
      const int point = int(random() % 30);
      for(int k = 1; k < 30; k++)
      {
         if(k == point) literal += '.';
         literal += char('0' + random() % 10);
      }
      literal += 'e';
      // Exponents from -350 to 349 reach past both ends of the double range.
      literal += std::to_string(int(random() % 700) - 350);
      corpus.push_back(literal);
   }
   return corpus;
}

TEST(JsonReader, numbersMatchTheCLibraryConversionBitForBit)
{
   // strtod follows the process locale; with a decimal comma it would stop at the point and the
   // reference values would be wrong.
   ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
   for(const std::string &literal : numberCorpus())
      EXPECT_EQ(bits(parsed(literal)), bits(std::strtod(literal.c_str(), nullptr))) << literal;
}

// The engine turns denormals-are-zero on for its threads; subnormal and negative numbers must
// still come out bit for bit.
TEST(JsonReader, numbersKeepTheirBitsUnderDenormalsAreZero)
{
   const unsigned saved = _mm_getcsr();
   _mm_setcsr(saved | 0x40);
   // Mismatches are collected here and reported once the register has its old value again. They
   // are found by their bits, because in this mode a subnormal would compare equal to zero.
   std::vector<std::string> mismatches;
   for(const char *literal : {"1e-310", "-1e-310", "-4.9406564584124654e-324", "-2.2250738585072009e-308", "-0.5", "-0"})
      if(bits(parsed(literal)) != bits(std::strtod(literal, nullptr))) mismatches.push_back(literal);
   _mm_setcsr(saved);
   EXPECT_TRUE(mismatches.empty()) << mismatches.front();
}

TEST(JsonReader, numbersIgnoreTheUsersDecimalSeparator)
{
   if(!std::setlocale(LC_NUMERIC, "pl_PL.UTF-8")) GTEST_SKIP() << "the pl_PL.UTF-8 locale is not installed (tools/setup makes it)";
   // Both literals are parsed while the decimal comma is in force, and the results are checked
   // after the locale is back.
   const double half = parsed("0.5");
   const double big  = parsed("12345.678e-3");
   std::setlocale(LC_NUMERIC, "C");
   EXPECT_EQ(half, 0.5);
   EXPECT_EQ(big, 12.345678);
}

} // namespace
