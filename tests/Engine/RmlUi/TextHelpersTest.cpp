#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RmlUi/Font/TextHelpers.h"

namespace {

using Rml::Character;

std::string lower(const char32_t c)
{
   std::string out;
   TG::AppendLowerCase(out, Character(c));
   return out;
}

std::string upper(const char32_t c)
{
   std::string out;
   TG::AppendUpperCase(out, Character(c));
   return out;
}

// The Turkic flag is process-wide: every test leaves it cleared.
class TextHelpers : public testing::Test {
protected:
   void TearDown() override { TG::SetTextLanguage(""); }
};

struct CaseForm {
   bool        turkic;
   char32_t    from;
   std::string lower, upper;
};

TEST_F(TextHelpers, caseFormsFollowTheSimpleMappingsAndTheTurkicFlag)
{
   const CaseForm cases[] = {
      {false, U'I', "i", "I"},
      {true, U'I', "\u0131", "I"},
      {false, U'i', "i", "I"},
      {true, U'i', "i", "\u0130"},
      {false, 0x130, "i", "\u0130"},
      {true, 0x130, "i", "\u0130"},
      {false, 0x131, "\u0131", "I"},
      {true, 0x131, "\u0131", "I"},
      {false, 0xDF, "\u00df", "SS"},
      {false, 0x1E9E, "\u00df", "\u1e9e"},
      {false, 0xB5, "\u00b5", "\u039c"},
      {false, 0x3C2, "\u03c2", "\u03a3"},
      {false, 0x17F, "\u017f", "S"},
      {false, 0xFF, "\u00ff", "\u0178"},
      {false, 0x178, "\u00ff", "\u0178"},
      {false, 0xD7, "\u00d7", "\u00d7"},
      {false, 0xF7, "\u00f7", "\u00f7"},
      {false, 0xC9, "\u00e9", "\u00c9"},
      {false, 0x100, "\u0101", "\u0100"},   // pairs with the capital on even code points
      {false, 0x13A, "\u013a", "\u0139"},   // and on odd ones
      {false, 0x1AF, "\u01b0", "\u01af"},
      {false, 0x18E, "\u01dd", "\u018e"},
      {false, 0x386, "\u03ac", "\u0386"},
      {false, 0x389, "\u03ae", "\u0389"},
      {false, 0x38F, "\u03ce", "\u038f"},
      {false, 0x3A3, "\u03c3", "\u03a3"},
      {false, 0x401, "\u0451", "\u0401"},
      {false, 0x42F, "\u044f", "\u042f"},
      {false, 0x4C0, "\u04cf", "\u04c0"},
      {false, 0x4C1, "\u04c2", "\u04c1"},
      {false, 0x531, "\u0561", "\u0531"},
      {false, 0x1EA0, "\u1ea1", "\u1ea0"},
      {false, 0xFF21, "\uff41", "\uff21"},
      {false, 0x5D0, "\u05d0", "\u05d0"},   // no case
   };
   for(const CaseForm &c : cases)
   {
      TG::SetTextLanguage(c.turkic ? "tr" : "en");
      EXPECT_EQ(lower(c.from), c.lower) << std::hex << unsigned(c.from) << (c.turkic ? " turkic" : "");
      EXPECT_EQ(upper(c.from), c.upper) << std::hex << unsigned(c.from) << (c.turkic ? " turkic" : "");
   }
}

TEST_F(TextHelpers, simpleMappingsAreEachOthersInverseOnPairedLetters)
{
   for(char32_t c = 0; c < 0x10000; ++c)
   {
      const char32_t l = char32_t(TG::CharacterToLower(Character(c)));
      if(l == c || c == 0x130 || c == 0x1E9E) continue;   // the two that lower-case onto another pair
      EXPECT_EQ(char32_t(TG::CharacterToUpper(Character(l))), c) << std::hex << unsigned(c);
   }
}

TEST_F(TextHelpers, languageTagSetsTheTurkicFlagByItsPrimarySubtag)
{
   for(const auto &[tag, turkic] : std::vector<std::pair<std::string, bool>>{
          {"tr-TR", true}, {"TR", true}, {"az_Latn", true}, {"az", true}, {"tk", false}, {"azb", false}, {"", false}, {"en-tr", false}})
   {
      TG::SetTextLanguage(turkic ? "en" : "tr");
      TG::SetTextLanguage(tag);
      EXPECT_EQ(TG::IsTurkicCasing(), turkic) << tag;
   }
}

struct DirectionCase {
   std::string text;
   uint8_t     first;
   bool        numberOnly, rightToLeft;
};

TEST_F(TextHelpers, directionOfATextComesFromItsFirstStrongCharacterOutsideIsolates)
{
   const DirectionCase cases[] = {
      {"\u2067\u0645\u0631\u062d\u0628\u0627\u2069 hello", 1, false, true},   // RLI Arabic PDI Latin
      {"2026", 0, true, false},
      {"123\u05d0", 2, false, true},
      {"12:30", 0, true, false},
      {"", 0, false, false},
      {"a1", 1, false, false},
      {"\u0661\u0662", 0, true, false},                 // Arabic-Indic digits: AN
      {"\u2066abc\u2069 12", 0, true, false},           // an isolate hides its letters
      {"\u2066abc 12", 0, false, false},                // to the end when it stays open
      {"\u2067abc\n\u05d0", 2, false, true},            // a paragraph separator closes it
      {"\u2069\u2069\u05d0", 2, false, true},           // PDI without an isolate stays at depth 0
      {"\u202b12", 0, true, true},                      // RLE: right-to-left formatting, not strong
      {"\xd7", 0, false, false},                        // a cut lead byte decodes to nothing
      {"\xd7\x90", 2, false, true},
   };
   for(const DirectionCase &c : cases)
   {
      EXPECT_EQ(TG::FirstStrongDirection(c.text), c.first) << c.text;
      EXPECT_EQ(TG::IsNumberOnlyText(c.text), c.numberOnly) << c.text;
      EXPECT_EQ(TG::ContainsRightToLeft(c.text), c.rightToLeft) << c.text;
   }
}

std::vector<std::tuple<int, int, int>> runsOf(const std::string &text, uint8_t direction, uint8_t *result = nullptr)
{
   std::vector<TG::BidiRun> runs{{7, 7, 7}};
   const uint8_t got = TG::BuildBidiRuns(text, direction, runs);
   if(result) *result = got;
   std::vector<std::tuple<int, int, int>> out;
   for(const TG::BidiRun &r : runs) out.emplace_back(r.start, r.end, r.level);
   return out;
}

using Runs = std::vector<std::tuple<int, int, int>>;

TEST_F(TextHelpers, bidiRunsComeInVisualOrderAsByteOffsets)
{
   uint8_t result = 0;
   // Hebrew, a Latin word, Hebrew: right to left, the Latin word in the middle at level 2.
   const std::string mixed = "\u05d0\u05d1 cd \u05d2\u05d3";
   EXPECT_EQ(runsOf(mixed, 0, &result), (Runs{{7, 12, 1}, {5, 7, 2}, {0, 5, 1}}));
   EXPECT_EQ(result, 2);
   EXPECT_EQ(runsOf(mixed, 1, &result), (Runs{{0, 4, 1}, {4, 8, 0}, {8, 12, 1}}));
   EXPECT_EQ(result, 1);
   EXPECT_EQ(runsOf("abc", 2, &result), (Runs{{0, 3, 2}}));
   EXPECT_EQ(result, 2);

   // Two paragraphs: the first decides the result and its runs come first.
   EXPECT_EQ(runsOf("ab\n\u05d0\u05d1", 0, &result), (Runs{{0, 3, 0}, {3, 7, 1}}));
   EXPECT_EQ(result, 1);
   EXPECT_EQ(runsOf("\u05d0\n\u05d1c", 0, &result), (Runs{{0, 3, 1}, {5, 6, 2}, {3, 5, 1}}));   // each paragraph its own level
   EXPECT_EQ(result, 2);

   for(const uint8_t direction : {0, 1, 2})
   {
      EXPECT_EQ(runsOf("", direction, &result), Runs{});
      EXPECT_EQ(result, direction == 2 ? 2 : 1);
   }
}

TEST_F(TextHelpers, bidiRunsCoverMalformedTextEndToEnd)
{
   for(const std::string &text : std::vector<std::string>{"\x80\x80\xd7\x90 ab\xff", "\xe0\x80", "a\xf4\x90\x80\x80", std::string("\xd7\x90\0b", 4), "\xd7"})
   {
      std::vector<TG::BidiRun> runs;
      TG::BuildBidiRuns(text, 0, runs);
      std::vector<bool> covered(text.size());
      for(const TG::BidiRun &r : runs)
      {
         ASSERT_LE(0, r.start);
         ASSERT_LT(r.start, r.end);
         ASSERT_LE(r.end, int(text.size()));
         for(int i = r.start; i < r.end; ++i)
         {
            EXPECT_FALSE(covered[size_t(i)]) << "byte " << i << " twice";
            covered[size_t(i)] = true;
         }
      }
      EXPECT_EQ(std::count(covered.begin(), covered.end(), true), int(text.size()));
   }
}

std::vector<std::string> split(const std::string &s, char by)
{
   std::vector<std::string> parts;
   std::stringstream in(s);
   for(std::string part; std::getline(in, part, by);) parts.push_back(part);
   if(!s.empty() && s.back() == by) parts.emplace_back();
   return parts;
}

std::vector<std::string> words(const std::string &s)
{
   std::vector<std::string> out;
   std::istringstream in(s);
   for(std::string w; in >> w;) out.push_back(w);
   return out;
}

// Where ICU 72 itself departs from the conformance file: explicit embeddings and overrides next to
// brackets or isolates, a combining mark after a bracket (also across joiners), and bracket pairs
// nested past the 63 the algorithm keeps.
bool icuDepartsFromTheFile(const std::vector<char32_t> &text)
{
   int opening = 0;
   char32_t lastSeen = 0;
   for(const char32_t c : text)
   {
      if(c >= 0x202A && c <= 0x202E) return true;
      const bool bracket = c == U'(' || c == U')' || c == U'[' || c == U']';
      if(u_charType(UChar32(c)) == U_NON_SPACING_MARK && (lastSeen == U'(' || lastSeen == U')' || lastSeen == U'[' || lastSeen == U']')) return true;
      if(bracket || u_charDirection(UChar32(c)) != U_BOUNDARY_NEUTRAL) lastSeen = c;
      opening += c == U'(';
   }
   return opening > 63;
}

// Every line of the bidi conformance file: its paragraph level and visual order, the characters it
// marks removed left out of the order that the runs give.
TEST_F(TextHelpers, bidiRunsReproduceTheUnicodeConformanceFile)
{
   std::ifstream file("/usr/share/unicode/BidiCharacterTest.txt");
   ASSERT_TRUE(file) << "unicode-data's BidiCharacterTest.txt";
   int checked = 0, failed = 0, departed = 0;
   for(std::string line; std::getline(file, line);)
   {
      if(line.empty() || line[0] == '#') continue;
      const std::vector<std::string> fields = split(line, ';');
      ASSERT_EQ(fields.size(), 5u) << line;
      std::string text;
      std::vector<int> startOf;   // byte offset of each code point
      std::vector<char32_t> points;
      for(const std::string &hex : words(fields[0]))
      {
         points.push_back(char32_t(std::stoul(hex, nullptr, 16)));
         startOf.push_back(int(text.size()));
         text += Rml::StringUtilities::ToUTF8(Character(points.back()));
      }
      const uint8_t direction = uint8_t(fields[1] == "0" ? 1 : fields[1] == "1" ? 2 : 0);
      const std::vector<std::string> levels = words(fields[3]);
      std::vector<int> expected;
      for(const std::string &index : words(fields[4])) expected.push_back(std::stoi(index));

      std::vector<TG::BidiRun> runs;
      const uint8_t result = TG::BuildBidiRuns(text, direction, runs);
      std::vector<int> order;
      for(const TG::BidiRun &run : runs)
      {
         std::vector<int> inRun;
         for(int i = 0; i < int(startOf.size()); ++i)
            if(startOf[size_t(i)] >= run.start && startOf[size_t(i)] < run.end && levels[size_t(i)] != "x") inRun.push_back(i);
         if(run.level & 1) std::reverse(inRun.begin(), inRun.end());
         order.insert(order.end(), inRun.begin(), inRun.end());
      }
      ++checked;
      if(result == (fields[2] == "1" ? 2 : 1) && order == expected) continue;
      if(icuDepartsFromTheFile(points)) ++departed;
      else if(++failed <= 5) ADD_FAILURE() << "line: " << line;
   }
   EXPECT_GT(checked, 90000);
   EXPECT_EQ(failed, 0) << "of " << checked;
   std::printf("%d of %d lines where ICU departs from the file\n", departed, checked);
}

struct PairCase {
   char32_t previous, current;
   bool     expected;
};

TEST_F(TextHelpers, cjkLineBreaksKeepPunctuationWithItsWord)
{
   const PairCase cases[] = {
      {0x4E00, 0x4E8C, true},    // two ideographs
      {0x4E00, 0x3002, false},   // before the ideographic full stop
      {0x4E00, 0x30C3, false},   // before a small tsu
      {0x300C, 0x4E00, false},   // after an opening corner bracket
      {0x4E00, 0x0020, false},   // before a space
      {0x0020, 0x4E00, false},
      {0x0000, 0x4E00, false},
      {U'a', U'b', false},       // two Latin letters
      {U'a', 0x4E00, true},
      {0x4E00, 0x31F0, false},   // small katakana extension
      {0x4E00, 0x0025, false},   // ASCII % on the no-break-before list
      {U'(', 0x4E00, false},
      {0x3042, 0x3042, true},
      {0x20000, 0x4E00, true},
   };
   for(const PairCase &c : cases)
      EXPECT_EQ(TG::CanBreakBetweenCJK(Character(c.previous), Character(c.current)), c.expected) << std::hex << unsigned(c.previous) << " " << unsigned(c.current);
   EXPECT_TRUE(TG::IsCJKCharacter(Character(0x3FFFF)));
   EXPECT_FALSE(TG::IsCJKCharacter(Character(0xFF61)));   // halfwidth katakana stand outside
}

TEST_F(TextHelpers, clustersHoldMarksJoinersAndConjuncts)
{
   const PairCase joins[] = {
      {0x0915, 0x094D, true},    // Devanagari virama is Mn
      {0x094D, 0x0937, true},    // a letter after a listed virama
      {0x0BCD, 0x0B95, false},   // the Tamil virama is not listed
      {0x0061, 0x0301, true},
      {0x094D, 0x0995, false},   // a Bengali letter after a Devanagari virama: another block
      {0x094D, 0x0966, false},   // a digit after a virama
      {0x0061, 0x200D, true},
      {0x0E01, 0x0E33, true},    // Thai sara am is Lo yet continues the cluster
      {0x0061, 0x0062, false},
      {0x0061, 0x0000, false},
   };
   for(const PairCase &c : joins)
      EXPECT_EQ(TG::JoinsCluster(Character(c.previous), Character(c.current)), c.expected) << std::hex << unsigned(c.previous) << " " << unsigned(c.current);
   for(const auto &[c, extends] : std::vector<std::pair<char32_t, bool>>{
          {0x0301, true}, {0x0903, true}, {0x20DD, true}, {0xFE0F, true}, {0xE0100, true}, {0x0937, false}, {0x02B0, false}, {0x0000, false}})
      EXPECT_EQ(TG::ExtendsCluster(Character(c)), extends) << std::hex << unsigned(c);
}

TEST_F(TextHelpers, scriptsWithoutSpacesAreThaiLaoMyanmarAndKhmer)
{
   for(const auto &[c, without] : std::vector<std::pair<char32_t, bool>>{
          {0x0E01, true}, {0x0E81, true}, {0x1000, true}, {0x1780, true}, {0x19E0, true}, {0xA9E0, true}, {0xAA60, true},
          {0x0DFF, false}, {0x10A0, false}, {0xAA80, false}, {0x4E00, false}})
      EXPECT_EQ(TG::IsScriptWithoutSpaces(Character(c)), without) << std::hex << unsigned(c);
}

} // namespace
