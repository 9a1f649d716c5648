/*
 * Lays out small documents in a headless RmlUi context and checks what the text hooks do to line
 * breaking, letter case, word order and caret position. A test passes markup and a width to the
 * fixture, which updates the context, gathers the laid-out pieces from the element tree and
 * returns them as words per line. Caret tests focus an input with simulated mouse events, send
 * keys and read the last caret the system interface recorded. The hooks, language and break
 * callback outlive a test, so teardown resets them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ElementTree.h"
#include "RmlTestEnv.h"
#include "RmlUi/Font/TextHelpers.h"

namespace {

// The document engine as the backend sets it up: the helpers installed before Initialise, the
// stub font (8 px a code point at 16 px) measuring.
class HelpersInLayout : public testing::Test {
protected:
   void SetUp() override
   {
      TG::InstallTextLayoutHooks();
      Rml::SetFontEngineInterface(&fonts);
      ASSERT_TRUE(Rml::Initialise());
      Rml::SetSystemInterface(&system);
      Rml::SetFileInterface(&files);
      context = Rml::CreateContext("helpers", {800, 600});
      ASSERT_NE(context, nullptr);
      document = context->LoadDocumentFromMemory("<rml><head><style>body { font-size: 16px; } #t { width: 700px; } .up { text-transform: uppercase; }"
                                                 "input { width: 200px; height: 20px; }</style></head>"
                                                 "<body><div id='t'/></body></rml>");
      ASSERT_NE(document, nullptr);
      document->Show();
      target = document->GetElementById("t");
   }

   void TearDown() override
   {
      // Shutdown runs while the interfaces held by the fixture still exist, and before the hooks
      // are taken away from a running engine.
      Rml::Shutdown();
      Rml::SetTextLayoutHooks(nullptr);
      TG::SetTextLanguage("");
      TG::SetLineBreakCallback(nullptr);
   }

   // The words of the target's text, line by line, each line left to right.
   std::vector<std::vector<std::string>> lines(const std::string &rml, const char *width = "700px")
   {
      target->SetProperty("width", width);
      target->SetInnerRML(rml);
      context->Update();
      std::vector<Rml::TextPiece> pieces;
      gather(*target, pieces);
      std::sort(pieces.begin(), pieces.end(), [](const auto &a, const auto &b) { return a.line != b.line ? a.line < b.line : a.position.x < b.position.x; });
      std::vector<std::vector<std::string>> out;
      for(const Rml::TextPiece &p : pieces)
      {
         if(out.empty() || p.line != pieces[0].line + int(out.size()) - 1) out.emplace_back();
         out.back().push_back(p.text);
      }
      return out;
   }

   static void gather(Rml::Element &element, std::vector<Rml::TextPiece> &pieces)
   {
      const auto &own = Rml::ElementTree::Layout(element).pieces;
      // Pieces arrive in tree order, children after their parent's own, which is why the caller
      // has to sort them.
      pieces.insert(pieces.end(), own.begin(), own.end());
      for(int i = 0; i < element.GetNumChildren(); ++i) gather(*element.GetChild(i), pieces);
   }

   // Needs focusField first, which sets the field and ensures there is a recorded caret to read.
   // The result is relative to the field's content corner, so page position doesn't matter.
   Rml::Vector2f caretAfter(const std::vector<int> &keys)
   {
      for(const int key : keys) context->ProcessKeyDown(Rml::Input::KeyIdentifier(key), 0);
      return system.keyboard.back().caret - field->GetAbsoluteOffset(Rml::BoxArea::Content);
   }

   void focusField(const char *value)
   {
      // The value goes into the markup unescaped between single quotes, so it must not contain
      // one.
      target->SetInnerRML("<input id='f' value='" + std::string(value) + "'/>");
      context->Update();
      field = document->GetElementById("f");
      ASSERT_NE(field, nullptr);
      const Rml::Vector2f at = field->GetAbsoluteOffset() + field->GetBox().GetSize(Rml::BoxArea::Border) / 2.f;
      context->ProcessMouseMove(int(at.x), int(at.y), 0);
      context->ProcessMouseButtonDown(0, 0);
      context->ProcessMouseButtonUp(0, 0);
      ASSERT_FALSE(system.keyboard.empty());
   }

   RecordingSystemInterface        system;
   FixtureFileInterface            files;
   Rml::FontEngineInterfaceDefault fonts;
   Rml::Context                   *context = nullptr;
   Rml::ElementDocument           *document = nullptr;
   Rml::Element                   *target = nullptr, *field = nullptr;
};

using Lines = std::vector<std::vector<std::string>>;

TEST_F(HelpersInLayout, japaneseLinesNeverStartWithAFullStopNorEndWithAnOpeningBracket)
{
   // Five code points a line: cut every five, "。" would start the second line and "「" end the third.
   const Lines got = lines("日本語の文。あいう「えお」", "40px");
   // At 40px the full stop would be the sixth code point, so 文 moves down with it; "文。あいう" then
   // fills exactly 40px.
   EXPECT_EQ(got, (Lines{{"日", "本", "語", "の"}, {"文。", "あ", "い", "う"}, {"「え", "お」"}}));
   for(const auto &line : got)
   {
      EXPECT_NE(line.front().rfind("。", 0), 0u);
      EXPECT_FALSE(line.back().size() >= 3 && line.back().compare(line.back().size() - 3, 3, "「") == 0);
   }
}

void breakAfterThreeThaiLetters(Rml::StringView text, std::vector<int32_t> &offsets)
{
   // Offsets count bytes. A Thai letter takes three in UTF-8, so 9 falls after the third letter,
   // and the size check keeps the break inside the text.
   if(text.size() > 9) offsets.push_back(9);
}

TEST_F(HelpersInLayout, thaiBreaksWhereTheRegisteredCallbackSays)
{
   EXPECT_EQ(lines("กขคงจฉ", "32px"), (Lines{{"กขคงจฉ"}}));   // no callback: one word, overflowing
   TG::SetLineBreakCallback(breakAfterThreeThaiLetters);
   EXPECT_EQ(lines("ขคงจฉช", "32px"), (Lines{{"ขคง"}, {"จฉช"}}));
}

TEST_F(HelpersInLayout, uppercaseUnderTurkishDotsTheCapitalI)
{
   EXPECT_EQ(lines("<span class='up'>istanbul straße</span>"), (Lines{{"ISTANBUL", "STRASSE"}}));
   TG::SetTextLanguage("tr");
   EXPECT_EQ(lines("<span class='up'>istanbul ılık</span>"), (Lines{{"İSTANBUL", "ILIK"}}));
}

TEST_F(HelpersInLayout, arabicFirstTextRunsFromTheRight)
{
   EXPECT_EQ(lines("مرحبا بالعالم يا"), (Lines{{"يا", "بالعالم", "مرحبا"}}));
   // The Arabic first word makes the line right to left, yet the two Latin words keep their own
   // order at its left end.
   EXPECT_EQ(lines("مرحبا hello world"), (Lines{{"hello", "world", "مرحبا"}}));
   EXPECT_EQ(lines("hello مرحبا بالعالم"), (Lines{{"hello", "بالعالم", "مرحبا"}}));
}

TEST_F(HelpersInLayout, fieldCaretStepsOverClustersAndMeasuresMixedLinesInVisualOrder)
{
   using namespace Rml::Input;
   focusField("e\xcc\x81x");
   // The combining accent counts as a code point for the stub font: three times 8 px gives 24.
   EXPECT_EQ(caretAfter({KI_END}), Rml::Vector2f(24.f, 0.f));
   EXPECT_EQ(caretAfter({KI_LEFT}), Rml::Vector2f(16.f, 0.f));
   EXPECT_EQ(caretAfter({KI_LEFT}), Rml::Vector2f(0.f, 0.f));   // over the accent with its letter
   EXPECT_EQ(caretAfter({KI_RIGHT}), Rml::Vector2f(16.f, 0.f));

   // Right to left: "ab" shows leftmost, the Hebrew word and the space to its right.
   focusField("\xd7\x90\xd7\x91 ab");
   // Five code points make 40 px, and the logical start is the right edge. One Hebrew letter
   // forward gives 32; the logical end is the right side of "ab", at 16.
   EXPECT_EQ(caretAfter({KI_HOME}), Rml::Vector2f(40.f, 0.f));
   EXPECT_EQ(caretAfter({KI_RIGHT}), Rml::Vector2f(32.f, 0.f));
   EXPECT_EQ(caretAfter({KI_END}), Rml::Vector2f(16.f, 0.f));
}

} // namespace
