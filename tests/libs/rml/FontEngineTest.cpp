/*
 * Checks how font loads travel from the library's functions and from a document's style sheets to
 * the font engine interface. An engine that writes down its calls is installed before Initialise,
 * and after Shutdown its list is compared as a whole, which proves the order and the arguments
 * together. A second test covers the text that describes a face.
 */
#include "RmlTestEnv.h"

namespace {

// Records each call with its arguments, one line per call.
class RecordingFontEngine : public Rml::FontEngineInterface {
public:
   void Initialize() override { calls.push_back("Initialize"); }
   void Shutdown() override { calls.push_back("Shutdown"); }
   bool LoadFontFace(Rml::Span<const Rml::byte> data, int face_index, const Rml::String &family, Rml::Style::FontStyle style,
                     Rml::Style::FontWeight weight, bool fallback_face) override
   {
      // Kept so the test can compare addresses and see that the caller's buffer itself arrives.
      memory = data.data();
      // Enums and flags are written as integers, so true appears as 1.
      calls.push_back("memory " + std::to_string(data.size()) + " " + std::to_string(face_index) + " " + family + " " +
                      std::to_string(int(style)) + " " + std::to_string(int(weight)) + " " + std::to_string(fallback_face));
      return true;
   }
   bool LoadFontFace(const Rml::String &file_name, int face_index, const Rml::String &family, Rml::Style::FontStyle style,
                     Rml::Style::FontWeight weight, bool fallback_face) override
   {
      calls.push_back("file-as " + file_name + " " + std::to_string(face_index) + " " + family + " " + std::to_string(int(style)) + " " +
                      std::to_string(int(weight)) + " " + std::to_string(fallback_face));
      return true;
   }
   bool LoadFontFace(const Rml::String &file_name, int face_index, bool fallback_face, Rml::Style::FontWeight weight) override
   {
      calls.push_back("file " + file_name + " " + std::to_string(face_index) + " " + std::to_string(fallback_face) + " " +
                      std::to_string(int(weight)));
      return true;
   }

   std::vector<std::string> calls;
   const Rml::byte         *memory = nullptr;
};

// Sets the library up by hand, because a load before Initialise is part of what is tested.
TEST(RmlFontEngine, loadsReachTheirFormsOnlyAfterInitialise)
{
   RecordingSystemInterface system;
   FixtureFileInterface files;
   RecordingFontEngine engine;
   Rml::SetSystemInterface(&system);
   Rml::SetFileInterface(&files);
   Rml::SetFontEngineInterface(&engine);
   // Too early: the load fails and logs an error with the file name. The engine is not called, so
   // this file is missing from the expected list.
   EXPECT_FALSE(Rml::LoadFontFace("fonts/early.ttf"));
   ASSERT_EQ(system.lines.size(), 1u);
   EXPECT_EQ(system.lines[0].type, Rml::Log::LT_ERROR);
   EXPECT_NE(system.lines[0].message.find("fonts/early.ttf"), std::string::npos);

   ASSERT_TRUE(Rml::Initialise());
   EXPECT_EQ(Rml::GetFontEngineInterface(), &engine);
   const std::vector<Rml::byte> bytes(64, 7);
   EXPECT_TRUE(Rml::LoadFontFace("Bin/Data/RmlUi/fonts/DejaVuSans.ttf", true));
   EXPECT_TRUE(Rml::LoadFontFace(bytes, "cjk-fallback", Rml::Style::FontStyle::Normal, Rml::Style::FontWeight(400), true, 3));
   EXPECT_EQ(engine.memory, bytes.data());   // not copied
   Rml::Context *context = Rml::CreateContext("fonts", {100, 100});
   // Loading the document triggers the two file-as calls; no call in this test passes those names.
   // Their paths start with the folder sheets.
   ASSERT_NE(context->LoadDocument("cascade.rml"), nullptr);
   Rml::Shutdown();
   // In the second entry "0 1 0" is face index 0, fallback set, weight 0. Initialize comes before
   // the first load and Shutdown after the last.
   const std::vector<std::string> expected = {
      "Initialize",
      "file Bin/Data/RmlUi/fonts/DejaVuSans.ttf 0 1 0",
      "memory 64 3 cjk-fallback 0 400 1",
      "file-as sheets/fonts/a.ttf 2 Noto Sans 1 700 1",
      "file-as sheets/b.ttf 2 Noto Sans 1 700 1",
      "Shutdown",
   };
   EXPECT_EQ(engine.calls, expected);
   EXPECT_EQ(Rml::GetFontEngineInterface(), nullptr);
}

TEST(RmlFontEngine, faceDescriptionNamesFamilyAndAttributes)
{
   using Rml::Style::FontStyle;
   using Rml::Style::FontWeight;
   // Normal and Auto both read as regular; a weight without a name, such as 300, is given as a
   // number.
   EXPECT_EQ(Rml::GetFontFaceDescription("LatoLatin", FontStyle::Normal, FontWeight::Normal), "'LatoLatin' [regular]");
   EXPECT_EQ(Rml::GetFontFaceDescription("LatoLatin", FontStyle::Normal, FontWeight::Auto), "'LatoLatin' [regular]");
   EXPECT_EQ(Rml::GetFontFaceDescription("LatoLatin", FontStyle::Italic, FontWeight::Bold), "'LatoLatin' [italic, bold]");
   EXPECT_EQ(Rml::GetFontFaceDescription("x", FontStyle::Normal, FontWeight(300)), "'x' [weight=300]");
}

} // namespace
