/*
 * Checks the character tables and the text functions built on them: comparison, prefixes and
 * suffixes, paths, word search and UTF-8 conversion. The TEST_P cases run once under the C locale
 * and once under the Polish one with the same expected values, so a result that depends on the
 * user's locale fails in one of the runs. The fixture holds a LocaleScope for the length of each
 * test, which sets LC_ALL, rebuilds the tables and puts both back afterwards. Environment and
 * tables are global, so two scopes must not overlap unless they nest.
 */
#include <gtest/gtest.h>

#include "Misc/Str.h"
#include "Misc/Text.h"
#include "TextTestUtil.h"

#include <clocale>
#include <cstdlib>
#include <string>
#include <vector>

using namespace TG;

namespace {

constexpr CChar8 PolishLocale[] = "pl_PL.UTF-8";

// Rebuilds the tables as a program started under the given locale would (the tables read the
// user's locale from the environment).
struct LocaleScope {
   std::string saved;
   // Tells an unset variable from one set to an empty string, which saved alone can't do.
   bool        hadSaved;
   explicit LocaleScope(CChar8 *locale)
   {
      const char *old = std::getenv("LC_ALL");
      hadSaved = old;
      // Copied before setenv, which may invalidate the pointer that getenv returned.
      if(old) saved = old;
      setenv("LC_ALL", locale, 1);
      InitTextTables();
   }
   ~LocaleScope()
   {
      if(hadSaved) setenv("LC_ALL", saved.c_str(), 1); else unsetenv("LC_ALL");
      // Has to follow the restored variable, since the tables are rebuilt from the environment.
      InitTextTables();
   }
};

// A null locale argument only queries the current setting and changes nothing.
std::string CtypeLocale() { return std::setlocale(LC_CTYPE, nullptr); }

// Snapshot of the four per-unit tables, indexed by code unit, which stays valid after the tables
// are rebuilt for another locale.
struct TextTables {
   std::vector<UShort> order, flags;
   std::vector<Char>   lower, upper;
   static TextTables capture()
   {
      TextTables t;
      // The counter is wider than 16 bits on purpose: a 16-bit one would wrap from 65535 to 0 and
      // never end the loop.
      for(UInt c = 0; c < 65536; c++)
      {
         t.order.push_back(CharOrder(Char(c)));
         t.flags.push_back(CharFlag(Char(c)));
         t.lower.push_back(CaseDown(Char(c)));
         t.upper.push_back(CaseUp(Char(c)));
      }
      return t;
   }
};

// Takes ints so that values above 0x7F can stand in a braced list without a narrowing error where
// char is signed.
std::string Bytes(std::initializer_list<int> b) { return std::string(b.begin(), b.end()); }

class TextUnderLocale : public testing::TestWithParam<CChar8 *> {
protected:
   void SetUp() override
   {
      scope = std::make_unique<LocaleScope>(GetParam());
      // Without this check a missing Polish locale would go unnoticed and the run would prove
      // nothing about it. A fatal failure here makes gtest skip the test body but still call
      // TearDown.
      ASSERT_EQ(CtypeLocale(), GetParam()) << "locale not installed; tools/setup generates it";
   }
   void TearDown() override { scope.reset(); }
   std::unique_ptr<LocaleScope> scope;
};

} // namespace

TEST(TextTables, sameUnderCAndPolishLocale)
{
   // Both snapshots outlive the blocks below. Each block ends its LocaleScope before the next one
   // starts, so the Polish tables are built from a restored environment.
   TextTables c, polish;
   {
      LocaleScope scope("C");
      ASSERT_EQ(CtypeLocale(), "C");
      c = TextTables::capture();
   }
   {
      LocaleScope scope(PolishLocale);
      ASSERT_EQ(CtypeLocale(), PolishLocale);
      EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C"); // "." stays the C runtime's decimal point
      polish = TextTables::capture();
   }
   EXPECT_TRUE(c.order == polish.order);
   EXPECT_TRUE(c.flags == polish.flags);
   EXPECT_TRUE(c.lower == polish.lower);
   EXPECT_TRUE(c.upper == polish.upper);
}

TEST_P(TextUnderLocale, sortWeights)
{
   // Both cases of a letter share a weight, and an accented letter sits next to its base: A is 47,
   // U+0104 is 48. Listed units take weights 0 to 210 and the others follow in code order from
   // 211, so U+0001 gets 211. With 372 units listed, 65164 remain, and the last of them, U+FFFF,
   // gets 211 + 65164 - 1 = 65374.
   const struct { UInt unit; UShort weight; } cases[] = {
      {0x0000, 0}, {'\r', 1}, {'\n', 2}, {'/', 3}, {'\\', 4}, {' ', 34}, {'\t', 35}, {'_', 36}, {'0', 37}, {'9', 46},
      {'A', 47}, {'a', 47}, {0x0104, 48}, {0x0105, 48}, {'Z', 206}, {'z', 206}, {0x1E96, 108}, {0x0131, 119}, {0x0130, 120},
      {0x1E95, 210}, {0x0001, 211}, {0xFFFF, 65374},
   };
   for(const auto &c : cases) EXPECT_EQ(CharOrder(Char(c.unit)), c.weight) << std::hex << c.unit;
   EXPECT_EQ(CharOrder(0x00DF), CharOrder(0x1E9E));
   EXPECT_NE(CharOrder(0x0130), CharOrder(0x0069));
   EXPECT_EQ(CharOrder(0x0417), CharOrder(0x0416) + 1);
   // The 8-bit table must weigh a byte like the code unit of the same number, or mixed comparisons
   // of 8-bit and wide text would disagree.
   for(UInt c = 0; c < 256; c++) ASSERT_EQ(CharOrder8(Char8(c)), CharOrder(Char(c))) << c;

   // weights are a permutation apart from the shared groups: 372 listed units on 211 weights
   std::vector<int> seen(65536);
   for(UInt c = 0; c < 65536; c++) seen[CharOrder(Char(c))]++;
   int shared = 0;
   // Counts the weights held by exactly two units. 372 units on 211 weights leave 372 - 211 = 161
   // second holders, so the number also shows that no weight has three.
   for(int n : seen) shared += n == 2;
   EXPECT_EQ(shared, 161);
}

TEST_P(TextUnderLocale, flagsAndCaseMaps)
{
   // Whole values are compared, so one extra or lost bit fails its row. In the cased pairs the
   // capital differs from the small letter by 0x0100: 'a' is 0x0024 and 'A' is 0x0124. The last
   // two rows are the halves of a surrogate pair.
   const struct { UInt unit; UShort flags; } cases[] = {
      {'5', 0x1006}, {'a', 0x0024}, {'A', 0x0124}, {'_', 0x1018}, {'1', 0x1007}, {'!', 0x1008}, {'g', 0x0020},
      {0x0104, 0x0120}, {0x0105, 0x0020}, {0x0416, 0x0120}, {0x00DF, 0x0020}, {0x1E9E, 0x0120}, {0x4E00, 0x8020},
      {'\t', 0x1040}, {0x00A0, 0x10C0}, {0x3000, 0x9040}, {0x00A9, 0x1200}, {0x2014, 0x9008},
      {0xD83D, 0xB000}, {0xDE00, 0xD000},
   };
   for(const auto &c : cases) EXPECT_EQ(CharFlag(Char(c.unit)), c.flags) << std::hex << c.unit;
   EXPECT_EQ(CharFlag(0x0E31) & 0x0C00, 0x0C00);
   EXPECT_EQ(CharFlag(0x0E38) & 0x0C00, 0x0400);

   // U+00DF and U+1E9E map to each other, so the length of a text doesn't change with its case. A
   // unit without case, such as '5', maps to itself.
   const struct { UInt unit, lower, upper; } maps[] = {
      {'A', 'a', 'A'}, {'z', 'z', 'Z'}, {0x0104, 0x0105, 0x0104}, {0x0142, 0x0142, 0x0141}, {0x0436, 0x0436, 0x0416},
      {0x00DF, 0x00DF, 0x1E9E}, {0x1E9E, 0x00DF, 0x1E9E}, {'5', '5', '5'},
   };
   for(const auto &m : maps)
   {
      EXPECT_EQ(CaseDown(Char(m.unit)), m.lower) << std::hex << m.unit;
      EXPECT_EQ(CaseUp  (Char(m.unit)), m.upper) << std::hex << m.unit;
   }
}

TEST_P(TextUnderLocale, caseInsensitiveCompare)
{
   // The insensitive result follows the sort weights, the sensitive one the raw code values. "_x"
   // comes before "0x" by weight (36 < 37) but after it by code (0x5F > 0x30). Bytes count as
   // unsigned in the sensitive order: "b" is below "\xE0" because 0x62 < 0xE0. Null compares like
   // an empty string, and a text that is a prefix of the other is the smaller one.
   const struct { CChar8 *a, *b; Int insensitive, sensitive; } cases[] = {
      {"abc", "ABD", -1, 1}, {"a", "A", 0, 1}, {"_x", "0x", -1, 1}, {"0x", "ax", -1, -1}, {"a b", "a\tb", -1, 1},
      {"a/b", "a.b", -1, 1}, {"ab", "abc", -1, -1}, {"abc", "ab", 1, 1}, {"", "", 0, 0},
      {nullptr, "", 0, 0}, {nullptr, "a", -1, -1}, {"a", nullptr, 1, 1}, {nullptr, nullptr, 0, 0},
      {"A", "\xC0", -1, -1}, {"b", "\xE0", 1, -1}, {"Z", "\xC0", 1, -1},
   };
   for(const auto &c : cases)
   {
      const std::string label = std::string(c.a ? c.a : "(null)") + " vs " + (c.b ? c.b : "(null)");
      EXPECT_EQ(Compare(c.a, c.b), c.insensitive) << label;
      EXPECT_EQ(Compare(c.a, c.b, true), c.sensitive) << label;
      EXPECT_EQ(Equal(c.a, c.b), c.insensitive == 0) << label;
      const Str wide(c.a);
      // Null is passed on as null here, so the wide overload meets the null rows as well.
      EXPECT_EQ(Compare(c.a ? wide.data() : nullptr, c.b), c.insensitive) << label;
   }
   // wide against 8-bit: U+0104 sorts right behind A, so after Z is false and before B is true
   EXPECT_EQ(Compare(u"\u0104", "Z"), -1);
   EXPECT_EQ(Compare(u"\u0104", "A"), 1);
   EXPECT_EQ(Compare(u"\u0104", "b"), -1);
   EXPECT_EQ(Compare(u"Z", "\xA5"), -1); // the byte A5 is weighted as U+00A5, an unlisted unit

   // U+00DF is one unit and is not expanded to "SS", so the fourth unit already differs.
   EXPECT_FALSE(Str(u"Gro\u00DF") == "GROSS");
   EXPECT_TRUE (Str(u"\u00C9T\u00C9") == "\xE9t\xE9");
   EXPECT_TRUE (Str("Data") == "dATA");
   EXPECT_FALSE(Str("Data") == "Dat");
   EXPECT_TRUE (Str() == nullptr);
   EXPECT_TRUE (Equal(Str(u"\u0104b\u1E9E"), Str(u"\u0105B\u00DF")));
   EXPECT_FALSE(Equal(Str("ab"), Str("abc")));
   EXPECT_TRUE (Equal(Str(), Str("")));
   EXPECT_FALSE(Str(u"x") != Str("X"));
   EXPECT_TRUE (Str(u"x") != Str("y"));
   EXPECT_TRUE (Equal(Str8("Tex"), "tEX"));
   EXPECT_TRUE (Equal(Str8("\xC0"), Str8("\xE0")));
   EXPECT_FALSE(Equal(Str8("a"), Str8("ab")));

   // Compare on two Str8 objects gives the case-sensitive order, while the pointer overload
   // without a third argument ignores case. "a" against "A" is 1 here and 0 in the table above.
   // Equal on Str8 ignores case again.
   const struct { CChar8 *a, *b; Int result; } sensitive[] = {
      {"a", "b", -1}, {"b", "a", 1}, {"ab", "abc", -1}, {"abc", "ab", 1}, {"a", "A", 1}, {"", nullptr, 0},
      {"\xE0", "a", 1}, {nullptr, "x", -1},
   };
   for(const auto &c : sensitive) EXPECT_EQ(Compare(Str8(c.a), Str8(c.b)), c.result) << (c.a ? c.a : "") << " vs " << (c.b ? c.b : "");
}

TEST_P(TextUnderLocale, startsAndEnds)
{
   EXPECT_TRUE (Starts("Texture", "tex"));
   EXPECT_FALSE(Starts("Texture", "tex", true));
   EXPECT_TRUE (Starts("Texture", ""));
   // The cast picks the 8-bit overload. A null start counts as empty, so even a null text starts
   // with it.
   EXPECT_TRUE (Starts(static_cast<CChar8 *>(nullptr), nullptr));
   EXPECT_FALSE(Starts(static_cast<CChar8 *>(nullptr), "a"));
   EXPECT_FALSE(Starts("te", "tex"));
   EXPECT_TRUE (Starts(u"\u00C0ngstr", "\xE0N"));
   EXPECT_FALSE(Starts(u"text", "T", true));
   // whole-word mask: a letter may not continue the start's last letter
   EXPECT_FALSE(Starts("Texture", "tex", false, CHARF_ALPHA));
   // A space ends the word, and so does the end of the text in the next check.
   EXPECT_TRUE (Starts("Tex ture", "tex", false, CHARF_ALPHA));
   EXPECT_TRUE (Starts("Tex", "tex", false, CHARF_ALPHA));
   EXPECT_TRUE (Starts("Tex-", "tex-", false, CHARF_ALPHA));

   EXPECT_TRUE (Ends("image.PNG", ".png"));
   EXPECT_FALSE(Ends("image.PNG", ".png", true));
   // A suffix longer than the text can't match: "png" has three units, ".png" has four.
   EXPECT_FALSE(Ends("png", ".png"));
   EXPECT_TRUE (Ends("png", ""));
   EXPECT_TRUE (Ends(nullptr, nullptr));

   EXPECT_TRUE (NonEmpty(u"a"));
   EXPECT_FALSE(NonEmpty(u""));
   EXPECT_FALSE(NonEmpty(static_cast<CChar *>(nullptr)));

   // U turns the result into a standard string, so this compares exact units. The matching itself
   // ignores case, and without a match the text comes back whole.
   EXPECT_EQ(U(SkipEnd(Str("image.PNG"), Str(".png"))), u"image");
   EXPECT_EQ(U(SkipEnd(Str("png"), Str(".png"))), u"png");
   EXPECT_EQ(U(SkipEnd(Str(".png"), Str(".PNG"))), u"");
   EXPECT_EQ(U(SkipEnd(Str("image.jpg"), Str(".png"))), u"image.jpg");
   EXPECT_EQ(U(SkipStart(Str("Data/Tex"), Str("data/"))), u"Tex");
   EXPECT_EQ(U(SkipStart(Str("Data/Tex"), Str("dat/"))), u"Data/Tex");
   EXPECT_EQ(U(SkipStart(Str("Da"), Str("data"))), u"Da");
   EXPECT_EQ(U(SkipStart(Str("Da"), Str())), u"Da");
}

TEST_P(TextUnderLocale, paths)
{
   // Case and the kind of slash are ignored, but a match must end where a path part ends:
   // "Data/Te" does not start "Data/Tex". A trailing slash on the start is optional. The rest
   // begins behind the separator, is null when nothing is left, and is the whole path when the
   // start doesn't match.
   const struct { CChar *path, *start; bool starts; CChar *rest; } cases[] = {
      {u"Data/Tex/a.img", u"data\\tex", true, u"a.img"},
      {u"Data/Tex/a.img", u"Data/Te", false, u"Data/Tex/a.img"},
      {u"Data/Tex/a.img", u"Data/Tex/", true, u"a.img"},
      {u"Data/Tex", u"data/tex/", true, nullptr},
      {u"Data/Tex", u"DATA/TEX", true, nullptr},
      {u"Data\\Tex\\a", u"data/tex", true, u"a"},
      {u"Data/Tex", u"", true, u"Data/Tex"},
      {u"Data/Tex", nullptr, true, u"Data/Tex"},
      {nullptr, u"a", false, nullptr},
      {u"Data", u"Data/Tex", false, u"Data"},
      {u"Da/x", u"Data", false, u"Da/x"},
   };
   for(const auto &c : cases)
   {
      // Copying unit by unit into a narrow string is enough for the messages because the rows hold
      // only ASCII.
      const std::u16string label = std::u16string(c.path ? c.path : u"(null)") + u" | " + (c.start ? c.start : u"(null)");
      EXPECT_EQ(StartsPath(c.path, c.start), c.starts) << std::string(label.begin(), label.end());
      CChar *rest = SkipStartPath(c.path, c.start);
      if(!c.rest) { EXPECT_EQ(rest, nullptr) << std::string(label.begin(), label.end()); }
      else
      {
         ASSERT_NE(rest, nullptr) << std::string(label.begin(), label.end());
         EXPECT_EQ(std::u16string(rest), c.rest) << std::string(label.begin(), label.end());
      }
      const Str8 path8(c.path), start8(c.start);
      EXPECT_EQ(StartsPath(c.path ? path8.data() : nullptr, c.start ? start8.data() : nullptr), c.starts);
   }
   EXPECT_TRUE(StartsPath("\xC0/b", "\xE0\\"));
   EXPECT_EQ(U(UnixPath(Str("a\\b\\c/d"))), u"a/b/c/d");
   EXPECT_EQ(U(LowerCase(Str(u"\u0104BC \u1E9E\u0416"))), u"\u0105bc \u00DF\u0436");
}

TEST_P(TextUnderLocale, words)
{
   // A word counts only if no letter or digit continues it on either side: "GeForce2" fails, while
   // "GeForce_" passes. The check applies to an end of the word that is itself a letter or digit,
   // so "-" is found in "a-b". "b-" is not found in "ab-", since the 'a' runs into the 'b'. An
   // empty or null word is found in the text given.
   const struct { CChar8 *text, *word; bool found; } cases[] = {
      {"NVIDIA GeForce RTX", "geforce", true}, {"GeForceRTX", "GeForce", false}, {"x-GeForce", "GeForce", true},
      {"GeForce2", "GeForce", false}, {"2GeForce", "GeForce", false}, {"GeForce_", "GeForce", true},
      {"RTX 4090", "409", false}, {"RTX 4090", "4090", true}, {"a-b", "-", true}, {"a b-", "b-", true}, {"ab-", "b-", false},
      {"text", "", true}, {"text", nullptr, true}, {"", "a", false}, {nullptr, "a", false},
      {"geforce GeForceX GEFORCE", "GeForce", true}, {"GeForceX", "GeForce", false},
   };
   for(const auto &c : cases)
      EXPECT_EQ(ContainsWord(c.text, c.word), c.found) << (c.text ? c.text : "(null)") << " / " << (c.word ? c.word : "(null)");

   // The list is split at spaces and one found word is enough. A list without words, whether null,
   // empty or only spaces, accepts the text.
   const struct { CChar8 *text, *list; bool found; } lists[] = {
      {"NVIDIA GeForce RTX", "NVIDIA GeForce", true}, {"AMD Radeon", "NVIDIA GeForce", false}, {"GeForceX", "NVIDIA GeForce", false},
      {"Mesa geforce", "NVIDIA GeForce", true}, {"AMD", "", true}, {"AMD", "   ", true}, {"AMD", nullptr, true},
      {"AMD", "  nvidia  amd ", true},
   };
   for(const auto &c : lists) EXPECT_EQ(ContainsAnyWord(c.text, c.list), c.found) << c.text << " / " << (c.list ? c.list : "(null)");
}

TEST_P(TextUnderLocale, fromUtf8)
{
   // A broken sequence ends the text: in C3 41 the second byte is no continuation, so nothing is
   // left. A complete but invalid one becomes '?': C0 AF carries 0x2F, which fits in one byte, and
   // F4 90 80 80 carries 0x110000, above the last code point. Any sequence that decodes to zero
   // ends the text like a terminator, as C0 80 does. A lone surrogate such as ED A0 80 is kept as
   // a unit.
   const struct { std::string bytes; std::u16string units; } cases[] = {
      {"abc", u"abc"}, {Bytes({0xE2, 0x82, 0xAC}), u"\u20AC"}, {Bytes({0xF0, 0x9F, 0x98, 0x80}), u"\U0001F600"},
      {Bytes({0xC3, 0x41}), u""}, {Bytes({'x', 0xC3}), u"x"}, {Bytes({0xF8, 0x80, 0x80, 0x80, 0x41}), u"?A"},
      {Bytes({0xC0, 0x80, 0x41}), u""}, {Bytes({0xE0, 0x80, 0x80, 0x41}), u""}, {Bytes({0xF0, 0x80, 0x80, 0x80, 0x41}), u""},
      {Bytes({0xC0, 0xAF}), u"?"}, {Bytes({0xC1, 0xBF, 'x'}), u"?x"}, {Bytes({0xE0, 0x80, 0xAE, 'x'}), u"?x"},
      {Bytes({0xF0, 0x80, 0x80, 0xAF, 'x'}), u"?x"}, {Bytes({0xF4, 0x90, 0x80, 0x80, 'x'}), u"?x"},
      {Bytes({'a', 0x80, 'b'}), u"a"}, {Bytes({0xE2, 0x82, 'x'}), u""}, {Bytes({0xED, 0xA0, 0x80, 'A'}), u"\xD800" u"A"},
      {Bytes({0xC4, 0x85, 0xC5, 0x82}), u"\u0105\u0142"}, {Bytes({0xEF, 0xBF, 0xBF}), u"\uFFFF"},
      {"0123456789abcdefg" + Bytes({0xC3, 0xA9}) + "0123456789abcdef", u"0123456789abcdefg\u00E90123456789abcdef"},
   };
   for(const auto &c : cases)
   {
      const Str s = FromUTF8(c.bytes.c_str());
      EXPECT_EQ(U(s), c.units) << testing::PrintToString(c.bytes);
      // length() leaves out the terminator, so the unit at that index must be zero. Results
      // without data have nothing to check.
      if(s.data()) { EXPECT_EQ(s.data()[s.length()], 0); }
   }
   EXPECT_EQ(FromUTF8(nullptr).data(), nullptr);
   EXPECT_EQ(FromUTF8("").data(), nullptr);
}

TEST_P(TextUnderLocale, toUtf8)
{
   // A high surrogate joins only with a low one directly behind it; otherwise it is written alone
   // in three bytes. In D800 D800 DC00 the first unit becomes ED A0 80 and the other two become F0
   // 90 80 80.
   const struct { std::u16string units; std::string bytes; } cases[] = {
      {u"abc", "abc"}, {u"\u00E9", Bytes({0xC3, 0xA9})}, {u"\u07FF", Bytes({0xDF, 0xBF})}, {u"\u20AC", Bytes({0xE2, 0x82, 0xAC})},
      {u"\U0001F600", Bytes({0xF0, 0x9F, 0x98, 0x80})}, {u"\xDC00", Bytes({0xED, 0xB0, 0x80})},
      {u"\xD800" u"A", Bytes({0xED, 0xA0, 0x80, 0x41})}, {u"\xDBFF", Bytes({0xED, 0xAF, 0xBF})},
      {u"\xD800\xD800\xDC00", Bytes({0xED, 0xA0, 0x80, 0xF0, 0x90, 0x80, 0x80})}, {u"\uFFFF", Bytes({0xEF, 0xBF, 0xBF})},
   };
   for(const auto &c : cases)
   {
      const Str s(c.units.c_str());
      const Str8 utf8 = ToUTF8(s);
      EXPECT_EQ(B(utf8), c.bytes) << testing::PrintToString(c.bytes);
      // The buffer is exactly as large as needed: "abc" takes 3 bytes plus the terminator, so 4.
      EXPECT_EQ(utf8.capacity(), utf8.length() + 1);
      // Lone surrogates survive the round trip because FromUTF8 accepts the three-byte form
      // written for them.
      EXPECT_EQ(U(FromUTF8(utf8.data())), c.units) << "round trip " << testing::PrintToString(c.bytes);
   }
   EXPECT_EQ(ToUTF8(Str()).data(), nullptr);
}

// gtest allows only letters, digits and underscores in these names, so the locale string itself
// won't do. Index 0 is "C" and the rest are "Polish"; a third locale would need a name of its own,
// as names must be unique.
INSTANTIATE_TEST_SUITE_P(Locales, TextUnderLocale, testing::Values("C", PolishLocale),
                         [](const testing::TestParamInfo<CChar8 *> &i) { return i.index ? std::string("Polish") : std::string("C"); });
