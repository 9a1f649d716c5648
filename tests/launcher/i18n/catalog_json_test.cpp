/*
 * Checks the catalog's JSON reader, parseI18nJson: the values it builds, its escapes, its error
 * texts with their line numbers, its nesting limit and its UTF-8 check. Success cases look into
 * the I18nJsonValue tree, and failure cases go through errorOf, which expects the parse to fail
 * and hands back the message.
 */
#include "i18n/catalog_json.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string errorOf(const std::string &text)
{
   I18nJsonValue value;
   std::string error;
   // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
   // value. Text that parses after all is reported and gives an empty message.
   EXPECT_FALSE(parseI18nJson(text, value, &error)) << text;
   return error;
}

TEST(CatalogJson, ReadsEveryKindKeepingNumbersAsWrittenAndRepeatedKeys)
{
   I18nJsonValue v;
   // The leading byte order mark is skipped. Numbers are kept as text and not checked for sense,
   // so even "1-2" is accepted.
   ASSERT_TRUE(parseI18nJson("\xEF\xBB\xBF { \"a\": [true, false, null, -1.5e3, 1-2], \"b\": \"x\\ty\", \"a\": {} }", v));
   ASSERT_EQ(v.kind, I18nJsonKind::Object);
   ASSERT_EQ(v.members.size(), 3u);
   EXPECT_EQ(v.members[0].key, "a");
   EXPECT_EQ(v.members[2].key, "a");
   // Both members named "a" are kept in order, and a lookup by key returns the first, not the
   // later empty object.
   EXPECT_EQ(v.member("a"), &v.members[0].value);
   const auto &elements = v.members[0].value.elements;
   ASSERT_EQ(elements.size(), 5u);
   EXPECT_EQ(elements[0].kind, I18nJsonKind::Bool);
   EXPECT_EQ(elements[1].text, "false");
   EXPECT_EQ(elements[2].kind, I18nJsonKind::Null);
   EXPECT_EQ(elements[3].text, "-1.5e3");
   EXPECT_EQ(elements[4].text, "1-2");
   EXPECT_EQ(v.members[1].value.text, "x\ty");
}

TEST(CatalogJson, EscapesDecodeToUtf8)
{
   const struct { const char *json; std::string bytes; } cases[] = {
      {R"("\"\/\\\b\f\n\r\t")", "\"/\\\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
   };
   for(const auto &c : cases)
   {
      I18nJsonValue v;
      ASSERT_TRUE(parseI18nJson(c.json, v)) << c.json;
      EXPECT_EQ(v.text, c.bytes) << c.json;
   }
}

TEST(CatalogJson, EachErrorWithItsLine)
{
   const struct { std::string json; const char *error; } cases[] = {
      {"", "unexpected end at line 1"},
      {"\xEF\xBB\xBF", "unexpected end at line 1"},
      {"{\n\"a\": \"b\",\n}", "expected string at line 3"},
      {"{\"a\" \"b\"}", "expected ':' at line 1"},
      {"{\"a\"", "expected ':' at line 1"},
      {"{\"a\": 1 \"b\"}", "expected ',' or '}' at line 1"},
      {"{\"a\": 1", "expected ',' or '}' at line 1"},
      {"[1 2]", "expected ',' or ']' at line 1"},
      {"[1,]", "unexpected character at line 1"},
      {"\n\n  x", "unexpected character at line 3"},
      {"\"abc", "unterminated string at line 1"},
      {"\"ab\\", "unterminated string at line 1"},
      {"\"a\nb\"", "control character in string at line 2"},
      {"\"\\x\"", "bad escape at line 1"},
      {"\"\\u12\"", "truncated \\u escape at line 1"},
      {"\"\\u12G4\"", "bad \\u escape at line 1"},
      {"\"\\uDC00\"", "unpaired surrogate at line 1"},
      {"\"\\uD83Dx\"", "unpaired surrogate at line 1"},
      {"\"\\uD83D\\u0041\"", "unpaired surrogate at line 1"},
      {"truex", "trailing characters at line 1"},
      {"[truex]", "expected ',' or ']' at line 1"},
      {"{} {}", "trailing characters at line 1"},
   };
   for(const auto &c : cases) EXPECT_EQ(errorOf(c.json), c.error) << c.json;
}

TEST(CatalogJson, NestsSixtyFourDeep)
{
   // Level 65 is refused and level 64 still passes, so the limit is tested from both sides.
   EXPECT_EQ(errorOf(std::string(65, '[') + std::string(65, ']')), "nesting too deep at line 1");
   I18nJsonValue v;
   EXPECT_TRUE(parseI18nJson(std::string(64, '[') + std::string(64, ']'), v));
}

TEST(CatalogJson, Utf8IsCheckedOnlyAfterAWellFormedParse)
{
   // Encoding errors carry no line number, since they concern the file as a whole.
   EXPECT_EQ(errorOf("\"\xC0\x80\""), "file is not valid UTF-8");
   EXPECT_EQ(errorOf("\"\xC1\xBF\""), "file is not valid UTF-8");
   EXPECT_EQ(errorOf("\"\x80\""), "file is not valid UTF-8");
   EXPECT_EQ(errorOf("\"\xE2\x82\""), "file is not valid UTF-8");
   // The bad byte comes first, yet the syntax error after it is the one reported.
   EXPECT_EQ(errorOf("[\"\xC0\", x]"), "unexpected character at line 1");
   I18nJsonValue v;
   // These sequences have the right number of continuation bytes, and the check asks no more of
   // them; they pass although strict UTF-8 forbids them.
   EXPECT_TRUE(parseI18nJson("\"\xE0\x80\x80 \xED\xA0\x80 \xF4\x90\x80\x80\"", v)) << "overlong, surrogate, past U+10FFFF";
}

TEST(CatalogJson, SuccessLeavesTheErrorUntouched)
{
   I18nJsonValue v;
   std::string error = "before";
   ASSERT_TRUE(parseI18nJson("{}", v, &error));
   // The message is written just on failure, so a caller has to go by the return value and not by
   // whether the text is empty.
   EXPECT_EQ(error, "before");
}

} // namespace
