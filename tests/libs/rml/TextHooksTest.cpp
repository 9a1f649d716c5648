/*
 * Checks text layout with fake hooks whose answers depend on plain letters, and with a font engine
 * that notes the direction of each longer string it measures. The fixture installs both, then
 * loads a document with one 700px wide element. Tests put inner RML into that element, update the
 * context and read the laid out pieces through ElementTree::Layout. The break counter is a global,
 * so a test that counts has to zero it first.
 */
#include <algorithm>

#include "ElementTree.h"
#include "RmlTestEnv.h"

namespace {

using Rml::Character;
using Rml::Style::Direction;

// Global because fakeLineBreaks is a free function and cannot reach the fixture; it keeps its
// value from one test to the next.
int breakCalls = 0;

// Offsets given unsorted, and one at a token's start, which must not cut anything.
void fakeLineBreaks(Rml::StringView text, std::vector<int32_t> &offsets)
{
   ++breakCalls;
   // A Thai letter takes three bytes in UTF-8, so in a text of three letters offset 6 falls
   // between the second and the third. The size check keeps the offset inside shorter texts.
   if(text.size() >= 9) offsets.insert(offsets.end(), {6, 0});
}

// ASCII stand-ins: "a" then "b" may break; L and R are strong letters, digits are numbers.
class FakeHooks : public Rml::TextLayoutHooks {
public:
   // The decimal code point in the output shows both that the hook ran and what it was given:
   // U+00E9 comes out as <U233>.
   void AppendUpperCase(Rml::String &out, Character c) override { out += "<U" + std::to_string(unsigned(c)) + ">"; }
   void AppendLowerCase(Rml::String &out, Character c) override { out += "<L" + std::to_string(unsigned(c)) + ">"; }
   bool IsTurkicCasing() override { return turkic; }
   bool CanBreakBetweenCJK(Character previous, Character current) override { return previous == Character('a') && current == Character('b'); }
   bool IsScriptWithoutSpaces(Character c) override { return unsigned(c) >= 0x0E00 && unsigned(c) <= 0x0E7F; }
   Rml::LineBreakCallback GetLineBreakCallback() override { return fakeLineBreaks; }
   bool ContainsRightToLeft(Rml::StringView text) override { return std::find(text.begin(), text.end(), 'R') != text.end(); }
   Direction FirstStrongDirection(Rml::StringView text) override
   {
      // The first L or R decides and later ones are not looked at; digits, spaces and other
      // letters decide nothing, so "12" gives Auto.
      for(const char c : text)
         if(c == 'L' || c == 'R') return c == 'R' ? Direction::Rtl : Direction::Ltr;
      return Direction::Auto;
   }
   bool IsNumberOnlyText(Rml::StringView text) override
   {
      // all_of is true for an empty range, hence the separate test for empty text.
      return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
   }

   bool turkic = false;
};

// The stand-in engine, noting the direction every measured text was shaped in.
class DirectionRecorder : public Rml::FontEngineInterfaceDefault {
public:
   int GetStringWidth(Rml::FontFaceHandle handle, Rml::StringView string, const Rml::TextShapingContext &shaping, Character prior) override
   {
      // Strings of a single byte are not recorded, so words whose direction is to be checked need
      // at least two.
      if(string.size() > 1) directions.emplace_back(Rml::String(string), int(shaping.text_direction));
      return FontEngineInterfaceDefault::GetStringWidth(handle, string, shaping, prior);
   }
   Rml::FontFaceHandle GetFontFaceHandle(const Rml::String &family, Rml::Style::FontStyle style, Rml::Style::FontWeight weight, int size) override
   {
      // Handle 0 means no face; the "missing" class of the test document asks for this family.
      return family == "missing" ? 0 : FontEngineInterfaceDefault::GetFontFaceHandle(family, style, weight, size);
   }

   std::vector<std::pair<std::string, int>> directions;
};

class RmlTextTest : public RmlTest {
protected:
   void SetUp() override
   {
      RmlTest::SetUp();
      // Hooks and font engine go in before the document is loaded, so that its text is laid out
      // with them.
      Rml::SetTextLayoutHooks(&hooks);
      Rml::SetFontEngineInterface(&fonts);
      document = context->LoadDocumentFromMemory("<rml><head><style>body { font-size: 16px; } #t { width: 700px; } .up { text-transform: uppercase; }"
                                                 ".low { text-transform: lowercase; } .cap { text-transform: capitalize; } .ltr { -rmlui-direction: ltr; }"
                                                 ".missing { font-family: missing; }</style></head>"
                                                 "<body><div id='t'/></body></rml>");
      ASSERT_NE(document, nullptr);
      target = document->GetElementById("t");
   }

   void TearDown() override
   {
      // The hooks are a member of the fixture, so the library has to drop its pointer before the
      // fixture is destroyed.
      Rml::SetTextLayoutHooks(nullptr);
      RmlTest::TearDown();
   }

   // The words of the target's text in the order they stand on the line, left to right.
   std::vector<std::string> shown(const std::string &rml)
   {
      target->SetInnerRML(rml);
      context->Update();
      std::vector<Rml::TextPiece> pieces;
      // Only direct children are read; tests that wrap text in a span fetch the layout of its text
      // node themselves.
      for(int i = 0; i < target->GetNumChildren(); ++i)
      {
         const auto &own = Rml::ElementTree::Layout(*target->GetChild(i)).pieces;
         pieces.insert(pieces.end(), own.begin(), own.end());
      }
      // Layout order can differ from the order on screen once directions mix. Only x is compared,
      // so the text has to fit on one line.
      std::sort(pieces.begin(), pieces.end(), [](const auto &a, const auto &b) { return a.position.x < b.position.x; });
      std::vector<std::string> words;
      for(const Rml::TextPiece &p : pieces) words.push_back(p.text);
      return words;
   }

   FakeHooks             hooks;
   DirectionRecorder     fonts;
   Rml::ElementDocument *document = nullptr;
   Rml::Element         *target = nullptr;
};

TEST_F(RmlTextTest, tokensEndWhereTheHooksAllow)
{
   // Only the pair "a" then "b" allows a break, so "yaab" is cut once, between its second "a" and
   // the "b".
   EXPECT_EQ(shown("xab yaab"), (std::vector<std::string>{"xa", "b", "yaa", "b"}));
   const auto &pieces = Rml::ElementTree::Layout(*target->GetChild(0)).pieces;
   EXPECT_EQ(pieces[1].position.x, pieces[0].position.x + pieces[0].width);   // no space inside a word
   // Offset 6 cuts after two letters; offset 0 is the start of the token and must not produce an
   // empty piece.
   EXPECT_EQ(shown("\u0E01\u0E02\u0E04"), (std::vector<std::string>{"\u0E01\u0E02", "\u0E04"}));
}

TEST_F(RmlTextTest, breakCallbackIsAskedOncePerTextAmongTheLastSixteen)
{
   breakCalls = 0;
   auto thai = [](int n) { return "\u0E01\u0E02\u0E04" + std::to_string(n); };
   shown(thai(0));
   shown(thai(0));
   EXPECT_EQ(breakCalls, 1);
   shown("plain words");
   EXPECT_EQ(breakCalls, 1);   // no script without spaces: not asked
   for(int n = 1; n <= 15; ++n) shown(thai(n));
   shown(thai(0));
   EXPECT_EQ(breakCalls, 16);   // still among the last 16
   // Sixteen different texts have been asked about by now, and this seventeenth pushes out the
   // oldest. That is thai(0), although it was shown just before: being found again does not renew
   // a text. Showing it once more therefore asks again, which makes 16 + 1 + 1 = 18.
   shown(thai(16));
   shown(thai(0));
   EXPECT_EQ(breakCalls, 18);   // pushed out by 16 others
}

struct CaseForm {
   bool        turkic;
   const char *rml;
   const char *shown;
};

TEST_F(RmlTextTest, caseFormsGoThroughTheHooksWhereAsciiIsNotEnough)
{
   // Plain ASCII letters are changed without the hooks, so only U+00E9 reaches them in the first
   // row. With Turkic casing both "i" (105) and "I" (73) go through them too, while "t" still
   // becomes "T" directly. The last row compares the first word only, and its accented letter
   // stays as it is.
   const CaseForm cases[] = {
      {false, "<span class='up'>\u00e9ti</span>", "<U233>TI"},
      {true, "<span class='up'>\u00e9tiI</span>", "<U233>T<U105><U73>"},
      {false, "<span class='low'>\u00c9TI</span>", "<L201>ti"},
      {false, "<span class='cap'>\u00e9ti word</span>", "\u00e9ti"},
   };
   for(const CaseForm &c : cases)
   {
      hooks.turkic = c.turkic;
      target->SetInnerRML(c.rml);
      context->Update();
      // The text node lies inside the span, hence two GetChild calls; at() throws when there are
      // no pieces, which fails the test.
      EXPECT_EQ(Rml::ElementTree::Layout(*target->GetChild(0)->GetChild(0)).pieces.at(0).text, c.shown) << c.rml;
   }
}

TEST_F(RmlTextTest, autoDirectionComesFromTheText)
{
   // The numbers are Direction values: 0 for auto, 1 for left to right, 2 for right to left. The
   // first strong letter settles the whole text, so "Lx" in "xR Lx" is shaped with 2 as well.
   for(const auto &[text, direction] : std::vector<std::pair<std::string, int>>{{"plain", 0}, {"xR Lx", 2}, {"Lx Rx", 1}})
   {
      fonts.directions.clear();
      shown(text);
      // Without a recorded word the loop below would pass without checking anything.
      ASSERT_FALSE(fonts.directions.empty());
      for(const auto &[word, shaped] : fonts.directions) EXPECT_EQ(shaped, direction) << text << ": " << word;
   }
   fonts.directions.clear();
   shown("<span class='ltr'>xR</span>");
   EXPECT_EQ(fonts.directions.at(0).second, 1);
}

TEST_F(RmlTextTest, mixedLineComesOutInTheRulesOrder)
{
   // An auto line takes the direction of its text: left to right here, right to left for "R1 12 L1".
   EXPECT_EQ(shown("L1 R1 R2 L2"), (std::vector<std::string>{"L1", "R2", "R1", "L2"}));
   // R comes first, so the line runs from the right: R1 rightmost, then 12, then L1.
   EXPECT_EQ(shown("R1 12 L1"), (std::vector<std::string>{"L1", "12", "R1"}));
   // The property sits on the target and not in its inner RML, so it holds for the shown() calls
   // that follow.
   target->SetProperty("-rmlui-direction", "ltr");
   EXPECT_EQ(shown("R1 12 L1"), (std::vector<std::string>{"12", "R1", "L1"}));   // the number follows R1
   // With no R before it, the number keeps its place in the left to right line.
   EXPECT_EQ(shown("12 L1"), (std::vector<std::string>{"12", "L1"}));
   target->SetProperty("-rmlui-direction", "rtl");
   EXPECT_EQ(shown("L1 R1 R2 L2"), (std::vector<std::string>{"L2", "R2", "R1", "L1"}));
   // R1 starts at the right, but L1 and L2 form one left to right run and keep their own order
   // within it.
   EXPECT_EQ(shown("R1 L1 L2"), (std::vector<std::string>{"L1", "L2", "R1"}));
   const auto &pieces = Rml::ElementTree::Layout(*target->GetChild(0)).pieces;
   // The largest right edge has to meet the 700px width of the target.
   float right = 0.f;
   for(const Rml::TextPiece &p : pieces) right = std::max(right, p.position.x + p.width);
   EXPECT_EQ(right, 700.f);   // placed from the right
}

TEST_F(RmlTextTest, familyWithoutAFaceHasNoWidthAndWarnsOnce)
{
   target->SetInnerRML("<span class='missing'>gone</span> <span class='missing'>too</span>");
   context->Update();
   ASSERT_EQ(system.linesOf(Rml::Log::LT_WARNING).size(), 1u);
   EXPECT_NE(system.lines[0].message.find("'missing'"), std::string::npos);
   EXPECT_EQ(Rml::ElementTree::Layout(*target->GetChild(0)->GetChild(0)).pieces.at(0).width, 0.f);
   // A new width forces another layout, which must not repeat the warning.
   target->SetProperty("width", "600px");
   context->Update();
   EXPECT_EQ(system.linesOf(Rml::Log::LT_WARNING).size(), 1u);
}

} // namespace
