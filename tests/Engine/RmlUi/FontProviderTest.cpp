// The font provider behind the document engine's font calls: files and memory, named instances of
// variable faces, families by lower-cased name, the fallback list, and its log lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FontTestFonts.h"
#include "RmlUi/Font/FontRegistry.h"
#include "RmlUi/Font/SizedFontFace.h"

using namespace FontFiles;
using Rml::Style::FontStyle;
using Rml::Style::FontWeight;

namespace {

using FontProvider = FontEngineTest;

// Loading a face again counts as success, with a log line of its own, and the repeated fallback
// request doesn't add a second entry to the list.
TEST_F(FontProvider, theSameFileTwiceIsOneFaceAndOneFallbackFace)
{
   ASSERT_TRUE(Rml::LoadFontFace(Lato, true));
   ASSERT_TRUE(Rml::LoadFontFace(Lato, true));
   EXPECT_EQ(messages(Rml::Log::LT_INFO), (std::vector<std::string>{"Loaded font face 'Lato' [regular] from '" + Lato + "'.",
                                                                    "Font face 'Lato' [regular] from '" + Lato + "' already loaded, proceeding."}));
   EXPECT_EQ(TG::FontRegistry::CountFallbackFaces(), 1);
   EXPECT_NE(TG::FontRegistry::FallbackFaceHandle(0, 16), nullptr);
   // With one fallback face, index 0 is the only valid one. The indices just outside on either
   // side answer null.
   for(const int32_t index : {-1, 1}) EXPECT_EQ(TG::FontRegistry::FallbackFaceHandle(index, 16), nullptr) << index;
}

TEST_F(FontProvider, variableFacesLoadOneFacePerChosenInstanceWeight)
{
   const std::string source = "'" + Variable + "'";
   // The log names 400 and 700 as "regular" and "bold" and gives other weights as "weight=" with
   // the number.
   const auto loaded = [&](const char *weight) { return "Loaded font face 'Varn Test Variable' [" + std::string(weight) + "] from " + source + "."; };
   const auto present = [&](const char *weight) {
      return "Font face 'Varn Test Variable' [" + std::string(weight) + "] from " + source + " already loaded, proceeding.";
   };

   ASSERT_TRUE(Rml::LoadFontFace(Variable, false, FontWeight(700)));
   EXPECT_EQ(messages(Rml::Log::LT_INFO), std::vector<std::string>{loaded("bold")});
   // Asking for 100 gives the 700 face, the nearest of one. Equal handles show that no other
   // instance was loaded along with it.
   EXPECT_EQ(handle("varn test variable", 16, FontWeight(100)), handle("varn test variable", 16, FontWeight(700))) << "700 is the only face";

   system.lines.clear();
   // Loading by weight needs an instance of exactly that weight. 500 is refused even though the
   // file has neighbours; picking the nearest happens only among faces already loaded.
   EXPECT_FALSE(Rml::LoadFontFace(Variable, false, FontWeight(500)));
   EXPECT_EQ(messages(Rml::Log::LT_ERROR), std::vector<std::string>{"Failed to load font face from " + source + ": Could not locate face with weight 500."});

   system.lines.clear();
   // Without a weight, one face is loaded for each instance weight, lightest first. The bold one
   // from the first call is recognised and reported as present, and the other three are still
   // added.
   ASSERT_TRUE(Rml::LoadFontFace(Variable, false));
   EXPECT_EQ(messages(Rml::Log::LT_INFO), (std::vector<std::string>{loaded("weight=100"), loaded("regular"), present("bold"), loaded("weight=900")}));

   // Every instance is already there: each face opened from the file is closed again, and the file
   // block is freed only after the last.
   system.lines.clear();
   ASSERT_TRUE(Rml::LoadFontFace(Variable, false));
   EXPECT_EQ(messages(Rml::Log::LT_INFO), (std::vector<std::string>{present("weight=100"), present("regular"), present("bold"), present("weight=900")}));

   const Rml::FontFaceHandle thin = handle("varn test variable", 16, FontWeight(100)), black = handle("varn test variable", 16, FontWeight(900));
   ASSERT_NE(thin, 0u);
   ASSERT_NE(black, 0u);
   const Rml::String text = "AAA";
   const Rml::TextShapingContext shaping{text};
   // Different handles alone wouldn't show that the weights were applied to the outlines. The
   // heavier instance has wider letters, so a different width for the same text does.
   EXPECT_LT(fonts->GetStringWidth(thin, text, shaping), fonts->GetStringWidth(black, text, shaping)) << "each face is its own instance";
}

// The same family name and two weights give two faces, listed from the lighter to the heavier.
TEST_F(FontProvider, aWidthAxisStillGivesOneFacePerWeightInWeightOrder)
{
   ASSERT_TRUE(Rml::LoadFontFace(WidthVariable, false));
   EXPECT_EQ(messages(Rml::Log::LT_INFO), (std::vector<std::string>{"Loaded font face 'Varn Test Variable' [weight=300] from '" + WidthVariable + "'.",
                                                                    "Loaded font face 'Varn Test Variable' [bold] from '" + WidthVariable + "'."}));
}

TEST_F(FontProvider, familyNamesAreOneFamilyWhateverTheirCase)
{
   ASSERT_TRUE(Rml::LoadFontFace(Lato));   // the family the face declares: "Lato"
   const std::vector<Rml::byte> &bold = kept(LatoBold), &regular = kept(Lato);
   // The same family three times in different spellings: "Lato" from the file, then "lato" and
   // "LATO" as given here. Style and weight differ, so none of the three is a duplicate.
   ASSERT_TRUE(Rml::LoadFontFace(bold, "lato", FontStyle::Normal, FontWeight::Bold));
   ASSERT_TRUE(fonts->LoadFontFace(LatoItalic, 0, "LATO", FontStyle::Italic, FontWeight::Normal, false));
   system.lines.clear();
   // Normal 400 is already there from the first load, so this one is a duplicate despite its
   // spelling and its source. The line repeats the name as the caller wrote it, and calls the
   // source 'memory' because there is no path.
   ASSERT_TRUE(Rml::LoadFontFace(regular, "LaTo", FontStyle::Normal, FontWeight::Normal));
   EXPECT_EQ(messages(Rml::Log::LT_INFO), std::vector<std::string>{"Font face 'LaTo' [regular] from 'memory' already loaded, proceeding."});

   const Rml::FontFaceHandle normal = handle("lato"), heavy = handle("lato", 16, FontWeight::Bold),
                             italic = handle("lato", 16, FontWeight::Normal, FontStyle::Italic);
   EXPECT_NE(normal, 0u);
   EXPECT_NE(heavy, 0u);
   EXPECT_NE(italic, 0u);
   EXPECT_NE(normal, heavy);
   EXPECT_NE(normal, italic);
   // Names are lowered when a face is loaded, not when a handle is asked for, so a capital letter
   // in the request finds nothing.
   EXPECT_EQ(handle("Lato"), 0u) << "the document engine asks in lower case";
}

// A file that can't be opened has a line of its own, with the path unquoted. Bytes that are no
// font and an empty span both reach the font loader and end in the same message.
TEST_F(FontProvider, badSourcesFailWithTheirOwnLines)
{
   const std::vector<Rml::byte> garbage(64, Rml::byte(0x5A));
   EXPECT_FALSE(Rml::LoadFontFace("/nonexistent/font.ttf"));
   EXPECT_FALSE(Rml::LoadFontFace(garbage, "garbage", FontStyle::Normal, FontWeight::Normal));
   EXPECT_FALSE(Rml::LoadFontFace(Rml::Span<const Rml::byte>(), "empty", FontStyle::Normal, FontWeight::Normal));
   EXPECT_EQ(messages(Rml::Log::LT_ERROR), (std::vector<std::string>{
                                              "Failed to load font face from /nonexistent/font.ttf, could not open file.",
                                              "Failed to load font face from 'memory': Invalid or unsupported font face file format.",
                                              "Failed to load font face from 'memory': Invalid or unsupported font face file format.",
                                           }));
   // A failed load leaves no empty family behind, and asking for an unknown family answers 0.
   EXPECT_EQ(handle("garbage"), 0u);
   EXPECT_EQ(handle("never loaded"), 0u);
   EXPECT_EQ(TG::FontRegistry::CountFallbackFaces(), 0);
}

TEST_F(FontProvider, aFaceWithoutAFamilyOrWeightIsRefusedAndClosed)
{
   const std::vector<Rml::byte> lato = read(Lato);
   TG::FontFileBlock none;
   // Each pair breaks one condition: the first has no family name, the second a weight still left
   // at Auto, which must be settled before a face is registered.
   for(const auto &[family, weight] : std::vector<std::pair<std::string, FontWeight>>{{"", FontWeight::Normal}, {"lato", FontWeight::Auto}})
   {
      const TG::FT_Face face = TG::FontSource::LoadFace(lato.data(), int32_t(lato.size()), "memory", 0, 0);
      ASSERT_NE(face, nullptr);
      // Registering takes over the face even when it refuses it, so the test must not release it
      // again. The fallback flag is set, yet the count below stays 0: the refusal comes before the
      // fallback list is touched.
      EXPECT_EQ(TG::FontRegistry::RegisterFace(face, family, FontStyle::Normal, weight, true, none), TG::FontRegistry::REGISTER_REFUSED) << family;
   }
   EXPECT_EQ(TG::FontRegistry::CountFallbackFaces(), 0);
   EXPECT_EQ(handle("lato"), 0u);
}

TEST_F(FontProvider, withoutAProviderEverySlotAnswersNothing)
{
   ASSERT_TRUE(Rml::LoadFontFace(Lato, true));
   const Rml::FontFaceHandle face = handle("lato");
   ASSERT_NE(face, 0u);
   // The sized handles are let go while the provider that made them still exists. The handle
   // obtained above is of no use after this, so the calls below pass 0.
   fonts->ReleaseFontResources();
   TG::FontRegistry::Destroy();   // as after FreeType refused at start

   const std::vector<Rml::byte> &lato = kept(Lato);
   EXPECT_FALSE(Rml::LoadFontFace(Lato));
   EXPECT_FALSE(Rml::LoadFontFace(lato, "lato", FontStyle::Normal, FontWeight::Normal));
   EXPECT_FALSE(fonts->LoadFontFace(Lato, 0, "lato", FontStyle::Normal, FontWeight::Normal, false));
   EXPECT_EQ(handle("lato"), 0u);
   EXPECT_EQ(TG::FontRegistry::CountFallbackFaces(), 0);
   EXPECT_EQ(TG::FontRegistry::FallbackFaceHandle(0, 16), nullptr);
   // There is nothing to compare here; the call only has to return when no provider exists.
   TG::FontRegistry::ReleaseAllHandles();
   const Rml::String text = "abc";
   EXPECT_EQ(fonts->GetStringWidth(0, text, Rml::TextShapingContext{text}), 0);
   EXPECT_EQ(fonts->GetFontMetrics(0).size, 0);
   EXPECT_EQ(fonts->GetVersion(0), 0);
}

} // namespace
