/*
 * Starts the launcher's RmlUi document through the shared fixture and checks what came of it:
 * which font faces were loaded, in what order and from which path, and how the document and its
 * context stand after start, later frames and shutdown. A typical test sets up the font files,
 * picks a language, calls start, and then reads the recorded loads, the log or the elements.
 * Loading is split between start and the second frame, so checks on the late faces or, in English,
 * on the Thai word list come after pastTheFirstFrame.
 */
#include "ui_fixture.h"

#include "i18n/thai_wordbreak.h"
#include "RmlUi/Font/TextHelpers.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ElementDocument.h>

#include <fstream>
#include <thread>
#include <iterator>

namespace {

using namespace launcher_ui_test;

// Matches by plain substring, so an empty result means that no line mentions the part, and size()
// counts lines, not occurrences.
std::vector<std::string> containing(const LogLines &log, const std::string &part)
{
   std::vector<std::string> found;
   for(const std::string &line : log.all())
      if(line.find(part) != std::string::npos) found.push_back(line);
   return found;
}

// The text an inline property was set to; empty when not set.
std::string inlineValue(const Rml::Element &element, const Rml::PropertyId id)
{
   const Rml::Property *const property = inlineProperty(element, id);
   if(!property) return {};
   // Dp lengths are cut to whole numbers, so a spacing of 0 reads "0dp"; other units give the
   // property's text as it stands.
   return property->unit == Rml::Property::Dp ? std::to_string(int(property->number)) + "dp" : property->text;
}

// Weights as the recorded loads carry them; 0 goes with the faces that are registered under an
// empty family name.
constexpr int Normal = 400, Bold = 700, Auto = 0;

// The first frame presented: the second frame's start loads what the first did not need.
void pastTheFirstFrame()
{
   uiFrame();
   uiFrame();
}

using FontStart = LauncherUi;

TEST_F(FontStart, englishRegistersEveryFaceInTheFallbackOrderWithTheCollectionReadOnce)
{
   addAllFonts();
   ASSERT_TRUE(start());
   const std::string cjk = "fonts/NotoSansCJK-Regular.ttc", data = "Bin/Data/RmlUi/fonts/";
   // An entry reads file, family, weight, whether it is a fallback face, and the face index within
   // the file. English takes face 2 of the collection. Whole vectors are compared, so the order
   // counts as much as the content.
   const std::vector<FontLoad> firstFrame = {
      {cjk, "cjk-fallback", Normal, false, 2},
      {data + "Lato-Regular.ttf", "LatoLatin", Normal, false, 0},
      {data + "Lato-Bold.ttf", "LatoLatin", Bold, false, 0},
      {data + "EBGaramond12-Bold.ttf", "", Auto, false, 0},
      {data + "Blankenburg_UNZ1A.ttf", "", Auto, false, 0},
      {"fonts/NotoSansArabic-Regular.ttf", "arabic-fallback", Normal, true, 0},
      {"fonts/NotoSansArabic-Bold.ttf", "arabic-fallback", Bold, true, 0},
      {data + "DejaVuSans.ttf", "", Auto, true, 0},
   };
   EXPECT_EQ(fonts.loads, firstFrame) << "English writes none of the later scripts";
   // The collection comes up a second time here, now as a fallback face under another family name,
   // yet its open count below must stay at 1: the bytes read for the first frame have to serve
   // again.
   const std::vector<FontLoad> later = {
      {cjk, "cjk-fallback-face", Normal, true, 2},
      {"fonts/NotoSansThai-Regular.ttf", "thai-fallback", Normal, true, 0},
      {"fonts/NotoSansThai-Bold.ttf", "thai-fallback", Bold, true, 0},
      {"fonts/NotoSansDevanagari-Regular.ttf", "devanagari-fallback", Normal, true, 0},
      {"fonts/NotoSansDevanagari-Bold.ttf", "devanagari-fallback", Bold, true, 0},
      {"fonts/NotoSansBengali-Regular.ttf", "bengali-fallback", Normal, true, 0},
      {"fonts/NotoSansBengali-Bold.ttf", "bengali-fallback", Bold, true, 0},
      {"fonts/NotoSansTamil-Regular.ttf", "tamil-fallback", Normal, true, 0},
      {"fonts/NotoSansTamil-Bold.ttf", "tamil-fallback", Bold, true, 0},
   };
   pastTheFirstFrame();
   std::vector<FontLoad> expected = firstFrame;
   expected.insert(expected.end(), later.begin(), later.end());
   EXPECT_EQ(fonts.loads, expected) << "the later faces keep their place at the end of the search";
   uiFrame();
   EXPECT_EQ(fonts.loads, expected) << "loaded once";
   EXPECT_EQ(files.opens[cjk], 1);
   // Counting opens also catches a file that was read and then not registered, which the list of
   // loads would not show.
   EXPECT_EQ(files.opens["fonts/NotoNastaliqUrdu-Regular.ttf"], 0);
   // Both the "not found" and the "unreadable" message begin with this prefix, so with every font
   // in place neither may appear.
   EXPECT_TRUE(containing(log, "[launcher] font").empty());
}

// A language's own script is there for the first frame, with every face searched before it.
TEST_F(FontStart, theLanguagesOwnScriptFaceIsLoadedAtOnceAndTheRestAfterTheFirstFrame)
{
   addAllFonts();
   // The late families have one fixed order, and a language needs its own family plus those ahead
   // of it: "hi" stops after the third, while "ta" is last and needs all five. "th-TH" shows that
   // a region does not stop the match.
   const struct { const char *language; std::vector<std::string> atOnce; } cases[] = {
      {"en", {}},
      {"ja", {"cjk-fallback-face"}},
      {"th-TH", {"cjk-fallback-face", "thai-fallback"}},
      {"hi", {"cjk-fallback-face", "thai-fallback", "devanagari-fallback"}},
      {"bn", {"cjk-fallback-face", "thai-fallback", "devanagari-fallback", "bengali-fallback"}},
      {"ta", {"cjk-fallback-face", "thai-fallback", "devanagari-fallback", "bengali-fallback", "tamil-fallback"}},
   };
   const std::vector<std::string> lateFamilies = {"cjk-fallback-face", "thai-fallback", "devanagari-fallback", "bengali-fallback", "tamil-fallback"};
   // Walks the expected names, not the record, so it tells which families have at least one load
   // and says nothing about the order they came in.
   const auto loadedLate = [&] {
      std::vector<std::string> loaded;
      for(const std::string &name : lateFamilies)
         if(!family(name).empty()) loaded.push_back(name);
      return loaded;
   };
   for(const auto &c : cases)
   {
      // Families left over from the previous language would otherwise count as loaded at once for
      // this one.
      fonts.loads.clear();
      setLanguage(c.language);
      ASSERT_TRUE(start()) << c.language;
      EXPECT_EQ(loadedLate(), c.atOnce) << c.language;
      pastTheFirstFrame();
      EXPECT_EQ(loadedLate(), lateFamilies) << c.language;
      shutdownUi();
   }
}

TEST_F(FontStart, japaneseTakesItsLatinFromTheCollectionAndNeverOpensLato)
{
   addAllFonts();
   setLanguage("ja");
   ASSERT_TRUE(start());
   const std::string cjk = "fonts/NotoSansCJK-Regular.ttc";
   // Both Latin weights come from face 0, so bold is the same face registered again under weight
   // 700.
   EXPECT_EQ(family("LatoLatin"), (std::vector<FontLoad>{{cjk, "LatoLatin", Normal, false, 0}, {cjk, "LatoLatin", Bold, false, 0}}));
   // No later frame is needed, since Japanese has this family loaded during start.
   EXPECT_EQ(family("cjk-fallback-face"), (std::vector<FontLoad>{{cjk, "cjk-fallback-face", Normal, true, 0}}));
   // The four are cjk-fallback, the two LatoLatin weights and cjk-fallback-face.
   EXPECT_EQ(files.opens[cjk], 1) << "four faces from one read";
   EXPECT_EQ(files.opens["Bin/Data/RmlUi/fonts/Lato-Regular.ttf"] + files.opens["Bin/Data/RmlUi/fonts/Lato-Bold.ttf"], 0);
}

TEST_F(FontStart, theLanguageTagPicksTheCollectionFace)
{
   addAllFonts();
   ASSERT_TRUE(start());
   // A script subtag outweighs the region: "zh-HK" gives 4, but "zh-Hant-HK" gives 3. An
   // underscore and a lower-case region work too, as "zh_tw" gives 3. Languages without a face of
   // their own, such as "en" and "fr", share face 2 with plain "zh".
   const struct { const char *tag; int face; } cases[] = {
      {"zh-HK", 4}, {"zh-MO", 4}, {"zh-Hant-HK", 3}, {"zh_tw", 3}, {"zh-Hant", 3}, {"zh-CN", 2}, {"zh", 2},
      {"ko", 1}, {"ja-JP", 0}, {"qps-cjk", 0}, {"en", 2}, {"fr", 2},
   };
   for(const auto &c : cases)
   {
      fonts.loads.clear();
      // Passes the tag straight to the loader, so the one start above is enough and no document is
      // rebuilt per tag.
      loadLauncherFonts(c.tag);
      const std::vector<FontLoad> collection = family("cjk-fallback");
      // Asserted, not just expected, because the next line indexes element 0.
      ASSERT_EQ(collection.size(), 1u) << c.tag;
      EXPECT_EQ(collection[0].face, c.face) << c.tag;
   }
}

TEST_F(FontStart, urduPutsItsNastaliqFacesFirstAndMarksTheRootButAnUrduRegionDoesNeither)
{
   addAllFonts();
   for(const char *code : {"ur", "ur-PK"})
   {
      fonts.loads.clear();
      setLanguage(code);
      ASSERT_TRUE(start()) << code;
      std::vector<std::string> fallbacks;
      // Keeps only the fallback faces, in load order, so that a position in this list is a
      // position in the fallback search.
      for(const FontLoad &l : fonts.loads)
         if(l.fallback) fallbacks.push_back(l.family);
      ASSERT_FALSE(fallbacks.empty());
      const bool urdu = std::string(code) == "ur";
      // Compares two bools: for "ur" both first places must be Urdu, and for "ur-PK" the left side
      // must come out false.
      EXPECT_EQ(fallbacks[0] == "urdu-fallback" && fallbacks[1] == "urdu-fallback", urdu) << code;
      EXPECT_EQ(family("urdu-fallback").size(), urdu ? 2u : 0u) << code;
      Rml::Element *const root = launcherUiState().context->GetRootElement();
      // RmlUi inherits the language property, so setting it on the root reaches the elements below
      // that do not override it. For "ur-PK" the empty string stands for no inline property at
      // all.
      EXPECT_EQ(inlineValue(*root, Rml::PropertyId::Language), urdu ? "ur" : "") << code;
      shutdownUi();
   }
}

TEST_F(FontStart, aScriptIsSearchedInTheClientFolderAndAMissingBoldIsQuiet)
{
   // Sets up the cases apart: Thai lies only in the client folder, Tamil has a regular face but no
   // bold one, and Bengali and Arabic are not added.
   files.add("fonts/NotoSansCJK-Regular.ttc");
   files.add("../client/fonts/NotoSansThai-Regular.ttf");
   files.add("../client/fonts/NotoSansThai-Bold.ttf");
   files.add("fonts/NotoSansTamil-Regular.ttf");
   ASSERT_TRUE(start());
   pastTheFirstFrame();
   EXPECT_EQ(family("thai-fallback"), (std::vector<FontLoad>{{"../client/fonts/NotoSansThai-Regular.ttf", "thai-fallback", Normal, true, 0},
                                                              {"../client/fonts/NotoSansThai-Bold.ttf", "thai-fallback", Bold, true, 0}}));
   EXPECT_EQ(family("tamil-fallback"), (std::vector<FontLoad>{{"fonts/NotoSansTamil-Regular.ttf", "tamil-fallback", Normal, true, 0}}));
   EXPECT_TRUE(family("bengali-fallback").empty());
   // Searches by script name, since lines about other missing fonts are not what this test is
   // about.
   for(const char *script : {"Thai", "Tamil", "Bengali", "Arabic"}) EXPECT_TRUE(containing(log, script).empty()) << script;
}

TEST_F(FontStart, withoutTheCollectionOneLineNamesTheClientPathAndLatoServesTheLatin)
{
   addAllFonts();
   files.files.erase("fonts/NotoSansCJK-Regular.ttc");
   ASSERT_TRUE(start());
   // Equality says that every font line is the one naming the client path. Two empty lists would
   // be equal as well, which the size check on the next line rules out.
   EXPECT_EQ(containing(log, "[launcher] font"), (std::vector<std::string>{containing(log, "[launcher] font not found: ../client/fonts/NotoSansCJK-Regular.ttc")}));
   EXPECT_EQ(containing(log, "[launcher] font").size(), 1u);
   EXPECT_EQ(family("LatoLatin").size(), 2u);
   EXPECT_EQ(family("LatoLatin")[0].file, "Bin/Data/RmlUi/fonts/Lato-Regular.ttf");
   EXPECT_TRUE(family("cjk-fallback").empty());
   EXPECT_TRUE(family("cjk-fallback-face").empty());
}

TEST_F(FontStart, anEmptyFontFileIsReportedEvenWhenQuietAndReadAgainNextTime)
{
   addAllFonts();
   files.add("fonts/NotoSansThai-Regular.ttf", "x");
   // Emptied after being added, so the file exists with no bytes: it is found and opened but
   // yields nothing, which is a different case from a missing file.
   files.files["fonts/NotoSansThai-Regular.ttf"].clear();
   ASSERT_TRUE(start());
   pastTheFirstFrame();
   EXPECT_EQ(containing(log, "[launcher] font unreadable: fonts/NotoSansThai-Regular.ttf").size(), 1u);
   // The bold Thai file is in place, yet it is not registered either: without its regular face the
   // family stays empty.
   EXPECT_TRUE(family("thai-fallback").empty());
   // A failed read must not be remembered. With content in place the same path loads, and the open
   // count goes from 1 to 2.
   files.files["fonts/NotoSansThai-Regular.ttf"] = "thai";
   EXPECT_TRUE(loadLauncherFont("fonts/NotoSansThai-Regular.ttf", "thai-fallback", Rml::Style::FontStyle::Normal,
                                Rml::Style::FontWeight::Normal, true, 0, true));
   EXPECT_EQ(files.opens["fonts/NotoSansThai-Regular.ttf"], 2);
}

using DocumentStart = LauncherUi;

TEST_F(DocumentStart, aMissingDocumentIsLoggedAndLeavesEveryEntryHarmless)
{
   fs::remove(folder / "Bin/Data/RmlUi/launcher.rml");
   EXPECT_FALSE(start());
   EXPECT_EQ(containing(log, "[launcher] failed to load launcher.rml").size(), 1u);
   EXPECT_NE(launcherUiState().context, nullptr) << "the context stays";
   // From here on the entry points run without a document behind them. setElementText reports that
   // by returning false; the others pass by returning.
   EXPECT_FALSE(setElementText("status", "text"));
   setSplashImage("/tmp/none.png");
   setImageDecorator("art", "/tmp/none.png");
   setMenuOpen("gear", "gear-menu", true);
   uiFrame();
   updateUi();
   drawUi();
   shutdownUi();
   EXPECT_EQ(launcherUiState().context, nullptr);
   // The same again without even a context, which shutdownUi has cleared.
   uiFrame();
   drawUi();
}

TEST_F(DocumentStart, theDocumentLoadsCleanlyInEnglishAndCarriesEveryElementTheCodeMeets)
{
   addAllFonts();
   setLanguage("en", false, {loadLanguageCatalog(std::string(LAUNCHER_ASSETS) + "/i18n", "en")});
   ASSERT_TRUE(start());
   // Lines from RmlUi are told by this prefix, so a complaint about the markup or the style sheets
   // fails the test and is printed with it.
   for(const std::string &line : log.all()) EXPECT_EQ(line.find("[RmlUi"), std::string::npos) << line;
   // Elements are reached by id, so an id renamed in the document alone shows up here by name and
   // not as a null pointer elsewhere.
   for(const char *id : {"btn-play", "play-sub", "btn-tutorial", "btn-arena", "btn-citybuild", "pbar", "pfill", "status", "status-pip",
                         "status-label", "account", "account-name", "account-menu", "remember", "gear", "gear-menu", "gear-languages",
                         "dl-lang", "dl-lang-menu", "dl-overlay", "dl-apply", "dl-cancel", "dl-title", "dl-free", "dl-lang-label",
                         "dl-tiers", "dl-warn", "dl-voices-head", "dl-voices", "dl-note", "win-min", "win-close", "topbar", "title",
                         "legal", "news", "news-banner-title", "news-banner-kicker", "news-banner-img", "news-list", "tab-underline",
                         "motd", "motd-text", "news-banner", "news-more", "news-tabs", "art", "art2"})
      EXPECT_NE(element(id), nullptr) << id;
   EXPECT_TRUE(element("btn-play")->IsClassSet("ready"));
   EXPECT_TRUE(element("status-pip")->IsClassSet("unknown"));
   for(const char *hidden : {"account-menu", "gear-menu", "dl-lang-menu", "dl-overlay", "pbar"}) EXPECT_TRUE(element(hidden)->IsClassSet("hidden")) << hidden;
   EXPECT_TRUE(element("art")->IsClassSet("front") && element("art")->IsClassSet("art-in"));
   // Computed values are brought up to date by Update, so the decorator is read after it.
   launcherUiState().context->Update();
   EXPECT_EQ(Rml::ElementTree::Computed(*element("art")).decorator.path, "Bin/Data/RmlUi/splash.png");
   EXPECT_FALSE(element("btn-play")->IsClassSet("rtl"));
   // Null means that nothing is set inline and the style sheet's spacing applies, unlike in a
   // right-to-left language.
   EXPECT_EQ(inlineProperty(*element("btn-play"), Rml::PropertyId::LetterSpacing), nullptr);
}

// The launcher's start prepares the document on another thread while the device is made: the
// faces, the document and its first layout are those of a start on the drawing thread alone, and
// nothing that needs the device is made before initUi.
TEST_F(DocumentStart, aDocumentPreparedOnAnotherThreadIsTheOneAPlainStartMakes)
{
   addAllFonts();
   setLanguage("en", false, {loadLanguageCatalog(std::string(LAUNCHER_ASSETS) + "/i18n", "en")});
   // This half goes through prepareUi and not the fixture's start, so the test installs the font
   // and file interfaces itself, before RmlUi needs them.
   Rml::SetFontEngineInterface(&fonts);
   Rml::SetFileInterface(&files);
   bool prepared = false;
   // Joining at once orders the write to prepared before the read below. It also means that the
   // interface passes from one thread to the other and is not used by both at the same time.
   std::thread([&] { prepared = prepareUi(1280, 760); }).join();
   ASSERT_TRUE(prepared);
   EXPECT_FALSE(TG::RmlUiBackend::Initialised()) << "the white texture waits for initUi";
   // Sizes are copied as values, because after shutdownUi and a new start the same ids name other
   // elements.
   const Rml::Vector2f play = element("btn-play")->GetBox().GetSize(Rml::BoxArea::Border);
   const Rml::Vector2f news = element("news")->GetBox().GetSize(Rml::BoxArea::Border);
   EXPECT_GT(play.x, 0.f) << "laid out where it was prepared";
   ASSERT_TRUE(initUi());
   EXPECT_TRUE(TG::RmlUiBackend::Initialised());
   const std::vector<FontLoad> preparedLoads = fonts.loads;

   shutdownUi();
   // The kept font data and the record are both dropped, so that the comparison below is between
   // two full starts.
   dropLauncherFontData();
   fonts.loads.clear();
   ASSERT_TRUE(start());
   EXPECT_EQ(fonts.loads, preparedLoads);
   // Boxes have their sizes only once layout has run, so the update comes before the measuring.
   updateUi();
   EXPECT_EQ(element("btn-play")->GetBox().GetSize(Rml::BoxArea::Border), play);
   EXPECT_EQ(element("news")->GetBox().GetSize(Rml::BoxArea::Border), news);
}

TEST_F(DocumentStart, aRightToLeftLanguageTakesTheLetterSpacingOffPlay)
{
   setLanguage("qps-plocm", true);
   ASSERT_TRUE(start());
   // An inline 0dp is not the same as no property: it overrides the style sheet's spacing, which
   // would pull apart the joined letters of a script such as Arabic.
   EXPECT_EQ(inlineValue(*element("btn-play"), Rml::PropertyId::LetterSpacing), "0dp");
}

TEST_F(DocumentStart, theWordmarkSwitchIsComparedExactly)
{
   // Only the exact lower-case value picks unifraktur. A capital, an empty value and an unset
   // variable all end in cormorant, and each case expects exactly one of the two classes.
   const struct { const char *value; bool unifraktur, cormorant; } cases[] = {
      {"unifraktur", true, false}, {"Unifraktur", false, true}, {"", false, true}, {nullptr, false, true},
   };
   for(const auto &c : cases)
   {
      // Runs before start, which picks the class. A null pointer stands for an unset variable, and
      // the final 1 lets setenv replace the value of the round before.
      if(c.value) setenv("VNH_LAUNCHER_WORDMARK", c.value, 1); else unsetenv("VNH_LAUNCHER_WORDMARK");
      ASSERT_TRUE(start());
      EXPECT_EQ(element("title")->IsClassSet("unifraktur"), c.unifraktur) << (c.value ? c.value : "unset");
      EXPECT_EQ(element("title")->IsClassSet("cormorant"), c.cormorant) << (c.value ? c.value : "unset");
      shutdownUi();
   }
   unsetenv("VNH_LAUNCHER_WORDMARK");
}

TEST_F(DocumentStart, theContextFollowsTheDisplaySizeAndOnlyARealRatioChange)
{
   ASSERT_TRUE(start());
   Rml::Context &context = *launcherUiState().context;
   uiFrame();
   EXPECT_EQ(context.GetDimensions(), Rml::Vector2i(1280, 760));
   // Changes the display only; the context keeps its old size until the next uiFrame brings it
   // over.
   TG::Fixture::UseDisplay(1600, 950);
   uiFrame();
   EXPECT_EQ(context.GetDimensions(), Rml::Vector2i(1600, 950));

   // Setting the ratio on the context directly makes it differ from the window's, which the log
   // gives as 1.000. A difference of 0.0005 stays as it is, while 1.25 is 0.25 off and is put back
   // with one log line.
   context.SetDensityIndependentPixelRatio(1.0005f);
   uiFrame();
   EXPECT_FLOAT_EQ(context.GetDensityIndependentPixelRatio(), 1.0005f) << "within 0.001 of the window's: left alone";
   EXPECT_TRUE(containing(log, "[launcher-ui] dp ratio").empty());
   context.SetDensityIndependentPixelRatio(1.25f);
   uiFrame();
   EXPECT_FLOAT_EQ(context.GetDensityIndependentPixelRatio(), launcherDpRatio());
   EXPECT_EQ(containing(log, "[launcher-ui] dp ratio ").size(), 1u);
   // at(0) throws on an empty list, so a missing line fails the test without reading past the end.
   EXPECT_NE(containing(log, "dp ratio").at(0).find("[launcher-ui] dp ratio 1.000"), std::string::npos);
}

TEST_F(DocumentStart, theThaiWordListOfTheBuildHooksLineBreaksAndItsAbsenceUnhooksThem)
{
   std::ifstream file(THAI_WORDS, std::ios::binary);
   // A file that cannot be opened gives an empty string and no error, so the word count below is
   // what notices it.
   const std::string words{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
   EXPECT_GT(ThaiWordBreaker::instance().loadWords(words), 10000);

   // The start looks for the list below the catalogue folder, hence two steps up: for
   // a/b/words.txt the folder is a.
   I18nState::instance().catalogDir = fs::path(THAI_WORDS).parent_path().parent_path().string();
   ASSERT_TRUE(start());
   EXPECT_EQ(TG::GetLineBreakCallback(), nullptr) << "English reads the list after the first frame";
   pastTheFirstFrame();
   EXPECT_NE(TG::GetLineBreakCallback(), nullptr);
   std::vector<std::int32_t> breaks;
   // The phrase has no spaces, so its breaks have to come from the word list.
   const std::string thai = "สวัสดีครับ";
   TG::GetLineBreakCallback()(Rml::StringView(thai), breaks);
   EXPECT_FALSE(breaks.empty()) << "the dictionary splits a Thai phrase";
   shutdownUi();

   // The fixture's own folder has no word list, so this start must end without a callback although
   // the one before had set it.
   I18nState::instance().catalogDir = folder.path.string();
   ASSERT_TRUE(start());
   pastTheFirstFrame();
   EXPECT_EQ(TG::GetLineBreakCallback(), nullptr);
   shutdownUi();

   I18nState::instance().catalogDir = fs::path(THAI_WORDS).parent_path().parent_path().string();
   setLanguage("th");
   ASSERT_TRUE(start());
   EXPECT_NE(TG::GetLineBreakCallback(), nullptr) << "Thai breaks its first frame's lines with the list";
   // The folder and the callback are global and outlive the fixture, so both are reset to keep
   // them out of later tests.
   I18nState::instance().catalogDir.clear();
   TG::SetLineBreakCallback(nullptr);
}

} // namespace
