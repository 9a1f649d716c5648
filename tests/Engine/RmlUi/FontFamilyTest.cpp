// Families pick the face of the asked style with the nearest weight; faces keep one handle per size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontTestFonts.h"
#include "RmlUi/Font/FontFamily.h"
#include "RmlUi/Font/SizedFontFace.h"

using namespace FontFiles;
using Rml::Style::FontStyle;
using Rml::Style::FontWeight;

namespace {

// FreeType up and Lato's file in memory, from which every face of a test is opened.
class FontFamily : public testing::Test {
protected:
   // The recorder goes in before FreeType starts, so lines logged during the start are caught too.
   // TearDown undoes the two steps in reverse.
   void SetUp() override
   {
      Rml::SetSystemInterface(&system);
      ASSERT_TRUE(TG::FontSource::Initialise());
   }
   void TearDown() override
   {
      TG::FontSource::Shutdown();
      Rml::SetSystemInterface(nullptr);
   }
   // Opens a new FreeType face over the same bytes on each call. The caller hands it on to an
   // AddFace call or a LoadedFontFace. The check is EXPECT because gtest's ASSERT macros can't be
   // used in a function that returns a value.
   TG::FT_Face open()
   {
      TG::FT_Face face = TG::FontSource::LoadFace(lato.data(), int32_t(lato.size()), "Lato", 0, 0);
      EXPECT_NE(face, nullptr);
      return face;
   }

   // FreeType reads a memory face from the caller's buffer for as long as the face is open, so
   // these bytes must outlive the faces. As a fixture member they last until after TearDown.
   const std::vector<Rml::byte> lato = read(Lato);
   RecordingSystemInterface     system;
};

TEST_F(FontFamily, theNearestWeightOfTheStyleWinsAndTheFirstOfEqualsWins)
{
   struct Case {
      std::vector<std::pair<FontStyle, uint16_t>> faces;   // in the order added
      FontStyle                                   style;
      uint16_t                                    weight;
      int                                         expected;   // index into faces, -1: none
   };
   // In the first two rows 300 and 700 are both 200 away from 500, so the one added first wins in
   // either order. In the fifth the italic 700 is an exact match, but of the wrong style, so the
   // normal 800 wins. A family without the asked style answers none instead of lending another
   // style.
   const Case cases[] = {
      {{{FontStyle::Normal, 300}, {FontStyle::Normal, 700}}, FontStyle::Normal, 500, 0},
      {{{FontStyle::Normal, 700}, {FontStyle::Normal, 300}}, FontStyle::Normal, 500, 0},
      {{{FontStyle::Normal, 450}, {FontStyle::Normal, 400}}, FontStyle::Normal, 400, 1},
      {{{FontStyle::Normal, 400}, {FontStyle::Normal, 450}}, FontStyle::Normal, 400, 0},
      {{{FontStyle::Normal, 100}, {FontStyle::Italic, 700}, {FontStyle::Normal, 800}}, FontStyle::Normal, 700, 2},
      {{{FontStyle::Normal, 400}, {FontStyle::Normal, 700}}, FontStyle::Italic, 400, -1},
      {{}, FontStyle::Normal, 400, -1},
   };
   for(const Case &c : cases)
   {
      TG::FontFamilyEntry family("lato");
      std::vector<TG::LoadedFontFace *> faces;
      for(const auto &[style, weight] : c.faces)
      {
         // An empty block: the bytes belong to the fixture, so the family gets none to own.
         TG::FontFileBlock none;
         faces.push_back(family.AddFace(open(), style, FontWeight(weight), none).face);
      }
      TG::SizedFontFace *const handle = family.GetFaceHandle(c.style, FontWeight(c.weight), 16);
      const std::string name = "asked " + std::to_string(c.weight) + " of " + std::to_string(c.faces.size()) + " faces";
      // A face gives the same handle for the same size, so comparing handles tells which face the
      // family chose.
      if(c.expected < 0)
         EXPECT_EQ(handle, nullptr) << name;
      else
         EXPECT_EQ(handle, faces[size_t(c.expected)]->GetHandle(16, true)) << name;
   }
}

// The block is passed by reference and is emptied only when the face is kept. A caller can
// therefore go on using its block after a duplicate, for instance for the next face from the same
// file.
TEST_F(FontFamily, aSecondFaceOfTheSameStyleAndWeightIsClosedAndLeavesTheBlockWithTheCaller)
{
   TG::FontFamilyEntry family("lato");
   TG::FontFileBlock first = std::make_unique<Rml::byte[]>(4), second = std::make_unique<Rml::byte[]>(4);
   const TG::FontFamilyEntry::Added added = family.AddFace(open(), FontStyle::Normal, FontWeight::Normal, first);
   EXPECT_FALSE(added.alreadyPresent);
   EXPECT_NE(added.face, nullptr);
   EXPECT_EQ(first, nullptr) << "the kept face took its block";
   const TG::FontFamilyEntry::Added again = family.AddFace(open(), FontStyle::Normal, FontWeight::Normal, second);
   EXPECT_TRUE(again.alreadyPresent);
   EXPECT_EQ(again.face, nullptr);
   EXPECT_NE(second, nullptr);
}

TEST_F(FontFamily, aFaceKeepsOneHandlePerSizeUntilReleased)
{
   TG::LoadedFontFace face(open(), FontStyle::Normal, FontWeight::Normal);
   TG::SizedFontFace *const at16 = face.GetHandle(16, true);
   ASSERT_NE(at16, nullptr);
   EXPECT_EQ(face.GetHandle(16, true), at16);
   EXPECT_NE(face.GetHandle(24, true), at16);
   // Pointers wouldn't prove that a handle was renewed, since a new one may be allocated at the
   // old address. The extra glyph tells the two apart: at16 has it, a fresh handle doesn't.
   Rml::Character marked = Rml::Character(0x416);   // a glyph only this handle has loaded
   ASSERT_NE(at16->FindOrLoadCharacterGlyph(marked, false), nullptr);

   face.ReleaseFontResources();
   TG::SizedFontFace *const renewed = face.GetHandle(16, true);
   ASSERT_NE(renewed, nullptr);
   EXPECT_FALSE(renewed->GetGlyphs().count(0x416)) << "a new handle";
}

// A failed size is remembered as a failure: the first request logs a line, the second answers null
// silently. ReleaseFontResources forgets that too, so the request after it logs once more.
TEST_F(FontFamily, aSizeThatFailedAnswersNoneWithoutTryingAgain)
{
   TG::LoadedFontFace face(open(), FontStyle::Normal, FontWeight::Normal);
   EXPECT_EQ(face.GetHandle(65536, true), nullptr);
   const size_t logged = system.lines.size();
   EXPECT_EQ(logged, 1u);
   EXPECT_EQ(face.GetHandle(65536, true), nullptr);
   EXPECT_EQ(system.lines.size(), logged) << "no second attempt";
   face.ReleaseFontResources();
   EXPECT_EQ(face.GetHandle(65536, true), nullptr);
   EXPECT_EQ(system.lines.size(), logged + 1) << "released sizes are tried again";
}

// Unlike a size that failed, a missing FreeType face leaves no record, so both requests reach the
// warning and two lines are logged.
TEST_F(FontFamily, aFaceWithoutAFreeTypeFaceMakesNoHandle)
{
   TG::LoadedFontFace face(nullptr, FontStyle::Normal, FontWeight::Normal);
   EXPECT_EQ(face.GetHandle(16, true), nullptr);
   EXPECT_EQ(face.GetHandle(16, true), nullptr);
   ASSERT_EQ(system.lines.size(), 2u) << "nothing is recorded for the size";
   EXPECT_EQ(system.lines[0].type, Rml::Log::LT_WARNING);
   EXPECT_EQ(system.lines[0].message, "Font face has been released, unable to generate new handle.");
}

} // namespace
