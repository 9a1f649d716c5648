/*
 * Checks how a message, a key with typed arguments, becomes text through the installed catalogs,
 * and how messages travel as strings with control characters between their parts. Lookup picks a
 * template, placeholders take their arguments, and a text argument that decodes as a message is
 * rendered in turn. InstalledChain installs catalogs for one scope and gathers reported missing
 * keys, because the installed chain and its hook are global. Malformed input isn't an error for
 * the reader: it stays visible as plain text.
 */
#include "i18n_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace i18n_test;

// The order is the lookup order: current language, fallback, default. Each key is placed so that
// only one search rule explains the answer.
std::vector<LanguageCatalog> threeCatalogs()
{
   return {catalog("ru", {{"count.bare", "ru bare {count}"}, {"only.current", "current"}}),
           catalog("uk", {{"count.bare_one", "uk one"}, {"count.fallback_few", "uk few {count}"}}),
           catalog("en", {{"count.bare_one", "en one"}, {"only.default", "default text"},
                          {"only.other_other", "other form"}, {"count.fallback_other", "en other {count}"},
                          {"count.fallback_one", "en one {count}"}, {"one.only_one", "just one"}})};
}

// A catalog is searched completely before the next one. "count.bare" with 1 gives the plain
// Russian text although "uk" and "en" have a _one form. For "count.fallback", 3 is few and is
// found in "uk"; 5 is many there, "uk" has no such form, and the English _other answers. A count
// passed as text picks no plural category, so "3" ends at _other.
TEST(Messages, LooksKeysUpCatalogByCatalogWithPluralForms)
{
   InstalledChain installed(threeCatalogs(), language("ru"));
   const struct { I18nMessage message; const char *text; } cases[] = {
      {I18nMessage("only.current"), "current"},
      {I18nMessage("only.default"), "default text"},
      {I18nMessage("only.other"), "other form"},
      {I18nMessage("count.bare").argNumber("count", 1), "ru bare 1"},
      {I18nMessage("count.fallback").argNumber("count", 3), "uk few 3"},
      {I18nMessage("count.fallback").argNumber("count", 5), "en other 5"},
      {I18nMessage("count.fallback").argNumber("count", 1), "en one 1"},
      {I18nMessage("count.fallback").argText("count", "3"), "en other 3"},
      {I18nMessage("one.only").argNumber("count", 1), "just one"},
   };
   for(const auto &c : cases) EXPECT_EQ(translateMessage(c.message), c.text) << c.message.key;
}

TEST(Messages, AMissingKeyIsReportedOnceUntilTheNextInstall)
{
   InstalledChain installed(threeCatalogs());
   EXPECT_EQ(translateKey("no.such"), "[no.such]");
   EXPECT_EQ(translateKey(std::string("no.such")), "[no.such]");
   // A null key is treated as the empty key and reported like any other.
   EXPECT_EQ(translateKey(nullptr), "[]");
   EXPECT_EQ(installed.missing, (std::vector<std::string>{"no.such", ""}));
   // Installing clears the memory of reported keys but keeps the hook, so the same key arrives a
   // third time in the list.
   installCatalogs(language("en"), threeCatalogs());
   EXPECT_EQ(translateKey("no.such"), "[no.such]");
   EXPECT_EQ(installed.missing.size(), 3u);
   EXPECT_FALSE(hasKey("no.such"));
   EXPECT_EQ(installed.missing.size(), 3u) << "hasKey reports nothing";
}

TEST(Messages, PlaceholdersTakeTheFirstArgumentOfTheirName)
{
   InstalledChain installed({catalog("en", {{"t", "{a} and {b}; {missing} {} { a } {a-b} {a}"},
                                            {"n", "{n} {x} {k}"}, {"reason", "Because"}})});
   // The second "a" argument is ignored. Braces without a matching argument stay exactly as
   // written, and so do spaces inside them.
   EXPECT_EQ(translateMessage(I18nMessage("t").argText("a", "1").argText("b", "2").argText("a", "3")),
             "1 and 2; {missing} {} { a } {a-b} 1");
   EXPECT_EQ(translateMessage(I18nMessage("t")), "{a} and {b}; {missing} {} { a } {a-b} {a}");
   // An argKey value is itself looked up: "reason" becomes its text, while "gone" shows in
   // brackets and is reported.
   EXPECT_EQ(translateMessage(I18nMessage("n").argNumber("n", -12345).argKey("k", "reason").argKey("x", "gone")),
             "-12,345 [gone] Because");
   EXPECT_EQ(installed.missing, (std::vector<std::string>{"gone"}));
}

// A message is the start mark and a non-empty key, then fields. A field is f, a kind letter, a
// name, v and the value. A decimal needs precision, colon and a number without a plus sign. An
// item has two to five parts split by p, the first not empty. A nested message is escaped with e,
// and a trailing or unknown escape refuses the whole text.
TEST(Messages, SerialisedMessagesDecodeByEveryRule)
{
   const std::string s = "\x01", f = "\x1F", v = "\x1E", p = "\x1D", e = "\x1B";
   const struct { std::string text; bool decodes; } cases[] = {
      {s + "key", true},
      {s, false},
      {"", false},
      {"key", false},
      {s + f + "sname" + v + "x", false},
      {s + "key" + f, false},
      {s + "key" + f + "s", false},
      {s + "key" + f + "s" + v + "x", false},
      {s + "key" + f + "s" + v + v + "x", true},
      {s + "key" + f + "sname" + v, true},
      {s + "key" + f + "sname" + v + "a" + v + "b", true},
      {s + "key" + f + "xname" + v + "1", false},
      {s + "key" + f + "fp" + v + "2:1.5", true},
      {s + "key" + f + "fp" + v + "2", false},
      {s + "key" + f + "fp" + v + "2:", false},
      {s + "key" + f + "fp" + v + "2:-INF", true},
      {s + "key" + f + "fp" + v + "2:+1", false},
      {s + "key" + f + "nitem" + v + "cat" + p + "id", true},
      {s + "key" + f + "nitem" + v + "cat", false},
      {s + "key" + f + "nitem" + v + p + "id", false},
      {s + "key" + f + "nitem" + v + "a" + p + "b" + p + "c" + p + "d" + p + "e", true},
      {s + "key" + f + "nitem" + v + "a" + p + "b" + p + "c" + p + "d" + p + "e" + p + "f", false},
      {s + "key" + f + "mm" + v + e + "Ainner", true},
      {s + "key" + f + "mm" + v + e + "A", false},
      {s + "key" + f + "mm" + v + e + "Ainner" + e, false},
      {s + "key" + f + "mm" + v + e + "Ainner" + e + "x", false},
   };
   for(const auto &c : cases) EXPECT_EQ(decodeMessage(c.text).has_value(), c.decodes) << testing::PrintToString(c.text);

   // Whole numbers are read leniently: leading blanks and trailing characters are skipped,
   // overflow stops at the limit and "abc" gives 0. A decimal also ignores what follows its
   // number, so "2.5e1z" is 25.
   const auto decoded = decodeMessage(s + "k" + f + "icount" + v + "  -99999999999999999999x" + f + "tsecs" + v + "abc"
                                      + f + "fpi" + v + "3:2.5e1z" + f + "kkey" + v + "a.b");
   ASSERT_TRUE(decoded);
   ASSERT_EQ(decoded->args.size(), 4u);
   EXPECT_EQ(decoded->args[0].number, std::numeric_limits<std::int64_t>::min());
   EXPECT_EQ(std::tie(decoded->args[1].kind, decoded->args[1].number), std::make_tuple(std::uint8_t(ArgDuration), std::int64_t(0)));
   EXPECT_EQ(std::tie(decoded->args[2].precision, decoded->args[2].decimal), std::make_tuple(3, 25.0));
   EXPECT_EQ(std::tie(decoded->args[3].kind, decoded->args[3].text), std::make_tuple(std::uint8_t(ArgKey), std::string("a.b")));
}

TEST(Messages, TextArgumentsCarryingMessagesRenderThemRecursively)
{
   InstalledChain installed({catalog("en", {{"outer", "Failed: {reason}"}, {"inner", "{n} files in {what}"},
                                            {"deep", "<{m}>"}, {"pct", "{p}%"}})});
   const std::string s = "\x01", f = "\x1F", v = "\x1E";
   const std::string inner = s + "inner" + f + "in" + v + "12345" + f + "swhat" + v + "Bin";
   EXPECT_EQ(translateMessage(I18nMessage("outer").argText("reason", inner)), "Failed: 12,345 files in Bin");
   // Text that starts like a message but doesn't decode is shown unchanged, control characters
   // included.
   EXPECT_EQ(translateMessage(I18nMessage("outer").argText("reason", s)), "Failed: \x01");
   EXPECT_EQ(translateMessage(I18nMessage("outer").argText("reason", s + "pct" + f + "fp" + v + "1")),
             "Failed: \x01pct\x1F" "fp\x1E" "1");
   // The precision comes from the field: 99.95 with one digit rounds to 100.0. The value is not
   // scaled to a percentage.
   EXPECT_EQ(translateMessage(I18nMessage("outer").argText("reason", s + "pct" + f + "fp" + v + "1:99.95")),
             "Failed: 100.0%");
   EXPECT_EQ(translateMessage(I18nMessage("outer").argText("reason", s + "deep" + f + "mm" + v + "\x1B" "Apct")),
             "Failed: <{p}%>");
   EXPECT_EQ(translateMessage(I18nMessage("outer").argText("reason", s + "nowhere")), "Failed: [nowhere]");

   // A message argument without a nested message and a kind no renderer knows both give empty
   // text, not the stored string.
   for(const std::uint8_t kind : {std::uint8_t(ArgMessage), std::uint8_t(42)})
   {
      I18nMessage message("outer");
      message.argText("reason", "not a message");
      message.args[0].kind = kind;
      EXPECT_EQ(translateMessage(message), "Failed: ") << int(kind);
   }
}

// Each level wraps the one inside it in an "m" field, escaped as the serialiser does.
TEST(Messages, NestedMessagesDecodeUpToSixteenLevelsDeep)
{
   InstalledChain installed({catalog("en", {{"wrap", "<{in}>"}, {"leaf", "x"}})});
   // nest(0) is the bare leaf. Each level adds 10 characters, 3 of them control characters, and
   // every control character grows by one with each further level, so the length rises with the
   // square of the depth.
   const auto nest = [](int levels) {
      std::string text = "\x01leaf";
      for(int i = 0; i < levels; i++)
      {
         std::string escaped;
         // One pass over the input keeps the added \x1B characters from being escaped a second
         // time.
         for(const char c : text)
         {
            switch(c)
            {
               case '\x1B': escaped += "\x1B["; break;
               case '\x01': escaped += "\x1B" "A"; break;
               case '\x1E': escaped += "\x1B^"; break;
               case '\x1F': escaped += "\x1B_"; break;
               default: escaped += c;
            }
         }
         text = "\x01wrap\x1Fmin\x1E" + escaped;
      }
      return text;
   };
   const std::string sixteen = nest(16);
   ASSERT_TRUE(decodeMessage(sixteen));
   const std::string rendered = std::string(16, '<') + "x" + std::string(16, '>');
   EXPECT_EQ(renderMessage(*decodeMessage(sixteen)), rendered);
   // The text argument is decoded afresh, so its sixteen levels are still allowed and the outer
   // template adds a seventeenth pair of brackets.
   EXPECT_EQ(translateMessage(I18nMessage("wrap").argText("in", sixteen)), "<" + rendered + ">");

   for(const int levels : {17, 160}) // 160: some 40 KB, whose decoding grew with the fourth power of its depth
   {
      const std::string deep = nest(levels);
      EXPECT_FALSE(decodeMessage(deep)) << levels;
      EXPECT_EQ(translateMessage(I18nMessage("wrap").argText("in", deep)), "<" + deep + ">") << "plain text, as it came";
   }
}

TEST(Messages, MarkersExpandOnlyForKnownKeys)
{
   // A marker expands if hasKey would find it. One known marker is enough for true, and unknown
   // ones beside it stay as written; with none known, out isn't touched.
   InstalledChain installed({catalog("en", {{"menu.quit", "Quit"}, {"a.b-c_1", "X"}, {"only_one", "one"}})});
   const struct { const char *text; bool expanded; const char *out; } cases[] = {
      {"#{menu.quit}", true, "Quit"},
      {"[#{menu.quit}|#{a.b-c_1}] #{nope}", true, "[Quit|X] #{nope}"},
      {"#{}", false, ""},
      {"#{nope}", false, ""},
      {"#{menu.quit", false, ""},
      {"#{menu quit}", false, ""},
      {"#", false, ""},
      {"plain", false, ""},
   };
   for(const auto &c : cases)
   {
      std::string out = "untouched";
      EXPECT_EQ(expandMarkers(c.text, out), c.expanded) << c.text;
      EXPECT_EQ(out, c.expanded ? c.out : "untouched") << c.text;
   }
   // "word" exists only as a _one form, which makes the key known. Translating it without a count
   // finds no text, so the marker expands to "[word]" and the key is reported.
   InstalledChain onlyOne({catalog("en", {{"word_one", "one"}})});
   std::string out;
   EXPECT_TRUE(expandMarkers("#{word}", out));
   EXPECT_EQ(out, "[word]");
   EXPECT_EQ(onlyOne.missing, (std::vector<std::string>{"word"}));
}

TEST(Messages, BeforeAnyInstallEveryKeyIsMissingAndNothingIsTold)
{
   // Earlier tests may have left a chain installed, so the empty state is set up here explicitly.
   installCatalogs(LanguageInfo(), {});
   EXPECT_EQ(translateKey("launcher.play.play"), "[launcher.play.play]");
   EXPECT_EQ(currentLanguage(), "");
}

} // namespace
