#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "RmlTestEnv.h"
#include "RmlUi/Font/FontSource.h"
#include "RmlUi/Font/TextShaping.h"
#include "Engine/TempFolder.h"

namespace {

const std::string Noto = "/usr/share/fonts/truetype/noto/";
const std::string Lato = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
const std::string LatoBold = "/usr/share/fonts/truetype/lato/Lato-Bold.ttf";
const std::string DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string Arabic = Noto + "NotoSansArabic-Regular.ttf";
const std::string Hebrew = Noto + "NotoSansHebrew-Regular.ttf";
const std::string Devanagari = Noto + "NotoSansDevanagari-Regular.ttf";
const std::string DevanagariBold = Noto + "NotoSansDevanagari-Bold.ttf";

const std::string ArabicSentence = "مرحبًا بكم في عالمنا الجميل";          // with a tanween mark
const std::string DevanagariSentence = "कृपया ध्यान दें: क्षत्रिय हिन्दी";   // conjuncts, a placed vowel sign

std::vector<Rml::byte> readFile(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   return {std::istreambuf_iterator<char>(in), {}};
}

// The handle's faces as the shaper sees them: weights as the test sets them, and every glyph
// load noted (and refused for the keys in refused).
class TestFaces : public TG::ShapingFaces {
public:
   struct Entry {
      TG::FT_Face face;
      int32_t     weight;
   };

   int32_t     PixelSize()override { return size; }
   int32_t     FaceCount()override { return int32_t(entries.size()); }
   TG::FT_Face Face(const int32_t number)override { return entries.at(size_t(number)).face; }
   int32_t     Weight(const int32_t number)override { return entries.at(size_t(number)).weight; }
   bool        LoadShapedGlyph(const int32_t number, const uint32_t glyphIndex, const uint32_t key)override
   {
      EXPECT_EQ(key, TG::ShapedGlyphKey(number, glyphIndex));
      loads.insert(key);
      return !refused.count(key);
   }

   int32_t             size = 24;
   std::vector<Entry>  entries;
   std::set<uint32_t>  loads, refused;
};

struct ReferenceGlyph {   // one glyph as hb-shape prints it, lengths in 26.6 pixels
   uint32_t glyph, cluster;
   int32_t  dx, dy, ax;
};

// hb-shape run on a font file with the scale the shaper's fonts have (size × 64, size ppem).
std::vector<ReferenceGlyph> referenceShape(const std::string &font, const int32_t size, const std::string &text, const char *direction,
                                           const char *language)
{
   TG::Fixture::TempFolder folder;
   const std::string textFile = folder / "text.txt";
   std::ofstream(textFile, std::ios::binary) << text;
   const std::string command = std::string(HB_SHAPE) + " -O json --no-glyph-names --utf8-clusters --remove-default-ignorables" +
                               " --font-size=" + std::to_string(size * 64) + " --font-ppem=" + std::to_string(size) +
                               " --direction=" + direction + " --language=" + language + " --text-file='" + textFile + "' '" + font + "'";
   std::string output;
   if(FILE *const pipe = popen(command.c_str(), "r"))
   {
      char chunk[4096];
      for(size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
      pclose(pipe);
   }
   static const std::regex entry(R"(\{"g":(\d+),"cl":(\d+),"dx":(-?\d+),"dy":(-?\d+),"ax":(-?\d+),"ay":-?\d+\})");
   std::vector<ReferenceGlyph> glyphs;
   for(auto at = std::sregex_iterator(output.begin(), output.end(), entry); at != std::sregex_iterator(); ++at)
      glyphs.push_back({uint32_t(std::stoul((*at)[1])), uint32_t(std::stoul((*at)[2])), std::stoi((*at)[3]), std::stoi((*at)[4]), std::stoi((*at)[5])});
   EXPECT_FALSE(glyphs.empty()) << command << "\n" << output;
   return glyphs;
}

// FreeType up with faces opened from memory, as the font engine opens them; all closed after each test.
class TextShaping : public testing::Test {
protected:
   void SetUp() override
   {
      Rml::SetSystemInterface(&system);
      ASSERT_TRUE(TG::FontSource::Initialise());
   }
   void TearDown() override
   {
      for(const TG::FT_Face face : opened) TG::FontSource::ReleaseFace(face);
      TG::FontSource::Shutdown();
      Rml::SetSystemInterface(nullptr);
   }
   TG::FT_Face open(const std::string &path)
   {
      std::vector<Rml::byte> &data = files[path];
      if(data.empty()) data = readFile(path);
      const TG::FT_Face face = TG::FontSource::LoadFace(data.data(), int32_t(data.size()), path, 0, 0);
      EXPECT_NE(face, nullptr) << path;
      if(face) opened.push_back(face);
      return face;
   }
   // The own face first, then the fallback faces in registry order, all at weight 400.
   void useFaces(const std::vector<std::string> &paths)
   {
      for(const std::string &path : paths) faces.entries.push_back({open(path), 400});
   }
   const TG::ShapedText &shape(const std::string &text, const Rml::Style::Direction direction = Rml::Style::Direction::Auto,
                               const Rml::Style::FontKerning kerning = Rml::Style::FontKerning::Auto)
   {
      const Rml::TextShapingContext context{language, direction, kerning, 0.f};
      return shaper.Shape(faces, text, context);
   }
   uint32_t key(const int32_t faceNumber, const Rml::Character c)
   {
      return TG::ShapedGlyphKey(faceNumber, TG::FontSource::GetGlyphIndex(faces.entries[size_t(faceNumber)].face, c));
   }
   static std::vector<uint32_t> keysOf(const TG::ShapedText &shaped)
   {
      std::vector<uint32_t> keys;
      for(const TG::ShapedGlyph &glyph : shaped.glyphs) keys.push_back(glyph.key);
      return keys;
   }
   static std::vector<int32_t> gapsOf(const TG::ShapedText &shaped)
   {
      std::vector<int32_t> gaps;
      for(const TG::ShapedGlyph &glyph : shaped.glyphs) gaps.push_back(glyph.gaps);
      return gaps;
   }

   RecordingSystemInterface                      system;
   std::map<std::string, std::vector<Rml::byte>> files;
   std::vector<TG::FT_Face>                      opened;
   TestFaces                                     faces;
   TG::TextShaper                                shaper;
   Rml::String                                   language;
};

// Glyph ids, x (the pen plus the offset) and y, rounded half away from zero, as hb-shape gives them.
TEST_F(TextShaping, glyphsAndPositionsAreHarfBuzzsRoundedToWholePixels)
{
   const struct {
      std::string font, text;
      const char *direction, *language;
   } cases[] = {
      {Arabic, ArabicSentence, "rtl", "ar"},
      {Devanagari, DevanagariSentence, "ltr", "hi"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.text);
      faces.entries = {{open(c.font), 400}};
      language = c.language;
      TG::TextShaper fresh;
      const TG::ShapedText &shaped = fresh.Shape(faces, c.text, Rml::TextShapingContext{language});
      const std::vector<ReferenceGlyph> reference = referenceShape(c.font, faces.size, c.text, c.direction, c.language);
      ASSERT_EQ(shaped.glyphs.size(), reference.size());
      int64_t pen = 0;
      bool offsetSeen = false;
      for(size_t i = 0; i < reference.size(); ++i)
      {
         SCOPED_TRACE(i);
         EXPECT_EQ(shaped.glyphs[i].key, TG::ShapedGlyphKey(0, reference[i].glyph));
         EXPECT_EQ(shaped.glyphs[i].x, std::lround(double(pen + reference[i].dx) / 64.0));
         EXPECT_EQ(shaped.glyphs[i].y, -std::lround(double(reference[i].dy) / 64.0));
         offsetSeen = offsetSeen || reference[i].dx != 0 || reference[i].dy != 0;
         pen += reference[i].ax;
      }
      EXPECT_EQ(shaped.width, std::lround(double(pen) / 64.0));
      EXPECT_TRUE(offsetSeen) << "the sentence places no mark";
   }
}

// Right-to-left text takes no letter spacing; a combining mark takes none of its own.
TEST_F(TextShaping, letterSpacingGapsFallBetweenLeftToRightClustersOnly)
{
   useFaces({Lato, Arabic});
   const TG::ShapedText &arabic = shape("مرحبا");
   ASSERT_FALSE(arabic.glyphs.empty());
   EXPECT_EQ(arabic.gaps, 0);
   for(const TG::ShapedGlyph &glyph : arabic.glyphs) EXPECT_EQ(glyph.gaps, 0);
   EXPECT_EQ(arabic.glyphs.front().key & 0xFFFF0000u, TG::ShapedGlyphKey(1, 0)) << "the Arabic comes from the fallback face";

   const TG::ShapedText &marked = shape("cafe\u0301");   // e and its acute are one cluster
   EXPECT_EQ(marked.gaps, 4);
   const std::vector<int32_t> gaps = gapsOf(marked);
   ASSERT_GE(gaps.size(), 4u);
   EXPECT_EQ(std::vector<int32_t>(gaps.begin(), gaps.begin() + 4), (std::vector<int32_t>{0, 1, 2, 3}));
   for(size_t i = 4; i < gaps.size(); ++i) EXPECT_EQ(gaps[i], 3) << "the mark's glyph";
}

// Runs come out in visual order whatever the paragraph's direction, each shaped with the face that has its letters.
TEST_F(TextShaping, mixedLatinAndHebrewComeOutInVisualOrder)
{
   useFaces({Lato, Hebrew});
   const Rml::Character shin = Rml::Character(0x05E9), lamed = Rml::Character(0x05DC), vav = Rml::Character(0x05D5),
                        finalMem = Rml::Character(0x05DD);
   const std::string shalom = "\u05E9\u05DC\u05D5\u05DD";
   const auto latin = [&](const char c) { return key(0, Rml::Character(c)); };
   const auto hebrew = [&](const Rml::Character c) { return key(1, c); };
   const struct {
      std::string           text;
      std::vector<uint32_t> keys;
      std::vector<int32_t>  gaps;
   } cases[] = {
      {"abc " + shalom + " def",
       {latin('a'), latin('b'), latin('c'), latin(' '), hebrew(finalMem), hebrew(vav), hebrew(lamed), hebrew(shin), latin(' '), latin('d'), latin('e'), latin('f')},
       {0, 1, 2, 3, 4, 4, 4, 4, 4, 5, 6, 7}},
      {shalom + " abc",   // a right-to-left paragraph: the Latin word stands at its left
       {latin('a'), latin('b'), latin('c'), latin(' '), hebrew(finalMem), hebrew(vav), hebrew(lamed), hebrew(shin)},
       {0, 1, 2, 3, 3, 3, 3, 3}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.text);
      const TG::ShapedText &shaped = shape(c.text);
      EXPECT_EQ(keysOf(shaped), c.keys);
      EXPECT_EQ(gapsOf(shaped), c.gaps);
      for(size_t i = 1; i < shaped.glyphs.size(); ++i) EXPECT_GT(shaped.glyphs[i].x, shaped.glyphs[i - 1].x) << i;
   }
}

// A mark stays in its base's segment even when only a fallback face has it; what the own face
// cannot draw, and what cannot be loaded, records the replacement key.
TEST_F(TextShaping, markStaysWithItsBasesFace)
{
   useFaces({Lato, DejaVu});
   ASSERT_EQ(TG::FontSource::GetGlyphIndex(faces.entries[0].face, Rml::Character(0x20D7)), 0u);
   ASSERT_NE(TG::FontSource::GetGlyphIndex(faces.entries[1].face, Rml::Character(0x20D7)), 0u);
   const TG::ShapedText &shaped = shape("a\u20D7");
   ASSERT_EQ(shaped.glyphs.size(), 2u);
   EXPECT_EQ(shaped.glyphs[0].key, key(0, Rml::Character('a')));
   EXPECT_EQ(shaped.glyphs[1].key, TG::REPLACEMENT_GLYPH_KEY);
   EXPECT_EQ(shaped.gaps, 1);

   faces.refused.insert(key(0, Rml::Character('b')));
   EXPECT_EQ(keysOf(shape("b\u0301")).front(), TG::REPLACEMENT_GLYPH_KEY);
}

// A character the own face lacks comes from the fallback face nearest in weight to the own face;
// the first of equally near ones wins.
TEST_F(TextShaping, fallbackFaceOfNearestWeightShapes)
{
   useFaces({Lato, Devanagari, DevanagariBold});
   const struct {
      int32_t own, first, second, chosen;
   } cases[] = {
      {700, 400, 700, 2},
      {400, 400, 700, 1},
      {550, 400, 700, 1},   // 150 from both
      {600, 400, 700, 2},
      {700, 700, 700, 1},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.own << " among " << c.first << ", " << c.second);
      faces.entries[0].weight = c.own;
      faces.entries[1].weight = c.first;
      faces.entries[2].weight = c.second;
      TG::TextShaper fresh;
      const TG::ShapedText &shaped = fresh.Shape(faces, std::string("क्षत्रिय"), Rml::TextShapingContext{language});
      ASSERT_FALSE(shaped.glyphs.empty());
      for(const TG::ShapedGlyph &glyph : shaped.glyphs) EXPECT_EQ(glyph.key >> 16, 0x4000u | uint32_t(c.chosen)) << std::hex << glyph.key;
   }
}

// A control character the face has no glyph for takes neither a record nor room.
TEST_F(TextShaping, tabWithoutGlyphIsDroppedWithoutAdvance)
{
   useFaces({Lato});
   ASSERT_EQ(TG::FontSource::GetGlyphIndex(faces.entries[0].face, Rml::Character('\t')), 0u);
   const TG::ShapedText withTab = shape("a\tb\u0301");
   const TG::ShapedText &without = shape("ab\u0301");
   EXPECT_EQ(keysOf(withTab), keysOf(without));
   ASSERT_EQ(withTab.glyphs.size(), without.glyphs.size());
   for(size_t i = 0; i < without.glyphs.size(); ++i) EXPECT_EQ(withTab.glyphs[i].x, without.glyphs[i].x) << i;
   EXPECT_EQ(withTab.width, without.width);
   EXPECT_EQ(withTab.gaps, without.gaps);
}

// One entry per direction, kerning mode, language and text; kerning none shapes with "-kern".
TEST_F(TextShaping, cacheKeepsOneEntryPerTextAndSettings)
{
   useFaces({Lato});
   const std::string kerned = "AVAVA\u0301";
   const TG::ShapedText &first = shape(kerned, Rml::Style::Direction::Auto, Rml::Style::FontKerning::None);
   EXPECT_EQ(&shape(kerned, Rml::Style::Direction::Auto, Rml::Style::FontKerning::None), &first);
   EXPECT_EQ(shaper.CachedTexts(), 1u);
   const TG::ShapedText &normal = shape(kerned, Rml::Style::Direction::Auto, Rml::Style::FontKerning::Normal);
   EXPECT_EQ(shaper.CachedTexts(), 2u);
   EXPECT_GT(first.width, normal.width) << "A and V kern only when kerning is on";
   EXPECT_EQ(&shape(kerned, Rml::Style::Direction::Auto, Rml::Style::FontKerning::Auto), &normal) << "auto kerns as normal does";

   shape(kerned, Rml::Style::Direction::Rtl, Rml::Style::FontKerning::Normal);
   language = "fr";
   shape(kerned, Rml::Style::Direction::Auto, Rml::Style::FontKerning::Normal);
   EXPECT_EQ(shaper.CachedTexts(), 4u);
}

// The cache holds 4096 texts; the next miss empties it before storing the new one.
TEST_F(TextShaping, fullCacheIsEmptiedWholeOnTheNextMiss)
{
   useFaces({Lato});
   for(size_t i = 0; i < TG::SHAPING_CACHE_LIMIT; ++i) shape("e\u0301" + std::to_string(i));
   EXPECT_EQ(shaper.CachedTexts(), TG::SHAPING_CACHE_LIMIT);
   shape("e\u03010");   // already there: nothing is emptied
   EXPECT_EQ(shaper.CachedTexts(), TG::SHAPING_CACHE_LIMIT);
   const TG::ShapedText &latest = shape("o\u0301");
   EXPECT_EQ(shaper.CachedTexts(), 1u);
   EXPECT_EQ(&shape("o\u0301"), &latest);
}

} // namespace
