// Shaped text on face handles of the program's font engine: bidi runs in visual order, segments
// per face, HarfBuzz's glyphs and positions in whole pixels, letter-spacing gaps, the shaping
// cache, and the width and quads of shaped strings.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <hb.h>
#include <sys/mman.h>

#include "Engine/TempFolder.h"
#include "FontTestFonts.h"
#include "RecordingRender.h"
#include "RmlUi/Core/RenderManager.h"
#include "RmlUi/Font/FontRegistry.h"
#include "RmlUi/Font/HarfBuzzCache.h"
#include "RmlUi/Font/TextShaping.h"

using namespace FontFiles;
using Rml::Style::Direction;
using Rml::Style::FontKerning;
using Rml::Style::FontStyle;
using Rml::Style::FontWeight;

namespace {

const std::string Noto = "/usr/share/fonts/truetype/noto/";
const std::string Arabic = Noto + "NotoSansArabic-Regular.ttf";
const std::string Hebrew = Noto + "NotoSansHebrew-Regular.ttf";
const std::string Devanagari = Noto + "NotoSansDevanagari-Regular.ttf";
const std::string DevanagariBold = Noto + "NotoSansDevanagari-Bold.ttf";
const std::string DevanagariSerif = Noto + "NotoSerifDevanagari-Regular.ttf";

const std::string ArabicSentence = "مرحبًا بكم في عالمنا الجميل";           // with a tanween mark
const std::string DevanagariSentence = "कृपया ध्यान दें: क्षत्रिय हिन्दी";   // conjuncts, a placed vowel sign

struct ReferenceGlyph {   // one glyph as hb-shape prints it, lengths in 26.6 pixels
   uint32_t glyph;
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
   static const std::regex entry(R"(\{"g":(\d+),"cl":\d+,"dx":(-?\d+),"dy":(-?\d+),"ax":(-?\d+),"ay":-?\d+\})");
   std::vector<ReferenceGlyph> glyphs;
   for(auto at = std::sregex_iterator(output.begin(), output.end(), entry); at != std::sregex_iterator(); ++at)
      glyphs.push_back({uint32_t(std::stoul((*at)[1])), std::stoi((*at)[2]), std::stoi((*at)[3]), std::stoi((*at)[4])});
   EXPECT_FALSE(glyphs.empty()) << command << "\n" << output;
   return glyphs;
}

// What HarfBuzz does with the shared buffer: one GSUB pass per shaping, and the lookups of the
// kerning feature when it is on.
struct ShapingTrace {
   int shapes = 0, kerningLookups = 0;

   void start()
   {
      *this = {};
      hb_buffer_set_message_func(TG::GetSharedShapingBuffer(), &ShapingTrace::message, this, nullptr);
   }
   static hb_bool_t message(hb_buffer_t *, hb_font_t *, const char *text, void *user)
   {
      ShapingTrace &trace = *static_cast<ShapingTrace *>(user);
      const std::string line = text;
      if(line == "start table GSUB") ++trace.shapes;
      if(line.rfind("start lookup", 0) == 0 && line.find("feature 'kern'") != std::string::npos) ++trace.kerningLookups;
      return true;
   }
};

// Fonts registered with the provider: the own face under the family "own", fallback faces in
// the order given; handles at 24 px.
class TextShaping : public FontEngineTest {
protected:
   void TearDown() override
   {
      hb_buffer_set_message_func(TG::GetSharedShapingBuffer(), nullptr, nullptr, nullptr);
      FontEngineTest::TearDown();
   }
   void registerOwn(const std::string &path, const FontWeight weight = FontWeight::Normal)
   {
      ASSERT_TRUE(TG::FontRegistry::LoadFileAs(path, 0, "own", FontStyle::Normal, weight, false)) << path;
   }
   void registerFallbacks(const std::vector<std::string> &paths)
   {
      for(const std::string &path : paths) ASSERT_TRUE(Rml::LoadFontFace(path, true)) << path;
   }
   TG::SizedFontFace &own(const FontWeight weight = FontWeight::Normal)
   {
      TG::SizedFontFace *const face = TG::FontRegistry::FindFaceHandle("own", FontStyle::Normal, weight, size);
      EXPECT_NE(face, nullptr);
      return *face;
   }
   const TG::ShapedText &shape(const std::string &text, const Direction direction = Direction::Auto, const FontKerning kerning = FontKerning::Auto,
                               const FontWeight weight = FontWeight::Normal)
   {
      return TG::ShapeText(own(weight), text, Rml::TextShapingContext{language, direction, kerning, 0.f});
   }
   // The shaped-glyph key of a character in face number n (0 the own face, i + 1 fallback i).
   uint32_t key(const int32_t faceNumber, const uint32_t c)
   {
      TG::SizedFontFace *const face = faceNumber == 0 ? &own() : TG::FontRegistry::FallbackFaceHandle(faceNumber - 1, size);
      return TG::ShapedGlyphKey(faceNumber, TG::FontSource::GetGlyphIndex(face->GetFace(), Rml::Character(c)));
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

   int32_t     size = 24;
   Rml::String language;
};

// Glyph ids, x (the pen plus the offset) and y, rounded half away from zero, as hb-shape gives them.
TEST_F(TextShaping, glyphsAndPositionsAreHarfBuzzsInWholePixels)
{
   const struct {
      std::string font, family, text;
      const char *direction, *language;
   } cases[] = {
      {Arabic, "noto sans arabic", ArabicSentence, "rtl", "ar"},
      {Devanagari, "noto sans devanagari", DevanagariSentence, "ltr", "hi"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.text);
      ASSERT_TRUE(Rml::LoadFontFace(c.font));
      language = c.language;
      TG::SizedFontFace *const face = TG::FontRegistry::FindFaceHandle(c.family, FontStyle::Normal, FontWeight::Normal, size);
      ASSERT_NE(face, nullptr);
      const TG::ShapedText &shaped = TG::ShapeText(*face, c.text, Rml::TextShapingContext{language});
      const std::vector<ReferenceGlyph> reference = referenceShape(c.font, size, c.text, c.direction, c.language);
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
   registerOwn(Lato);
   registerFallbacks({Arabic});
   const TG::ShapedText &arabic = shape("مرحبا");
   ASSERT_FALSE(arabic.glyphs.empty());
   EXPECT_EQ(arabic.gaps, 0);
   for(const TG::ShapedGlyph &glyph : arabic.glyphs) EXPECT_EQ(glyph.gaps, 0);
   EXPECT_EQ(arabic.glyphs.front().key >> 16, 0x4001u) << "the Arabic comes from the fallback face";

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
   registerOwn(Lato);
   registerFallbacks({Hebrew});
   const uint32_t shin = 0x05E9, lamed = 0x05DC, vav = 0x05D5, finalMem = 0x05DD;
   const std::string shalom = "\u05E9\u05DC\u05D5\u05DD";
   const auto latin = [&](const char c) { return key(0, uint32_t(c)); };
   const auto hebrew = [&](const uint32_t c) { return key(1, c); };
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
// cannot draw records the replacement key.
TEST_F(TextShaping, markStaysWithItsBasesFace)
{
   registerOwn(Lato);
   registerFallbacks({DejaVu});
   ASSERT_EQ(key(0, 0x20D7), TG::ShapedGlyphKey(0, 0));
   ASSERT_NE(key(1, 0x20D7), TG::ShapedGlyphKey(1, 0));
   const TG::ShapedText &shaped = shape("a\u20D7");
   EXPECT_EQ(keysOf(shaped), (std::vector<uint32_t>{key(0, 'a'), TG::REPLACEMENT_GLYPH_KEY}));
   EXPECT_EQ(shaped.gaps, 1);
}

// A character the own face lacks comes from the fallback face nearest in weight to the own face;
// the first of equally near ones wins.
TEST_F(TextShaping, fallbackFaceOfNearestWeightShapes)
{
   registerFallbacks({Devanagari, DevanagariSerif, DevanagariBold});   // 400, 400, 700
   const struct {
      std::string file;
      FontWeight  weight;
      uint32_t    chosen;
   } cases[] = {
      {"Lato-Light.ttf", FontWeight(300), 1},   // 100 from both regular faces
      {"Lato-Regular.ttf", FontWeight(400), 1},
      {"Lato-Medium.ttf", FontWeight(500), 1},
      {"Lato-Semibold.ttf", FontWeight(600), 3},
      {"Lato-Bold.ttf", FontWeight(700), 3},
   };
   for(const auto &c : cases) registerOwn("/usr/share/fonts/truetype/lato/" + c.file, c.weight);
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.file);
      const TG::ShapedText &shaped = shape("क्षत्रिय", Direction::Auto, FontKerning::Auto, c.weight);
      ASSERT_FALSE(shaped.glyphs.empty());
      for(const TG::ShapedGlyph &glyph : shaped.glyphs) EXPECT_EQ(glyph.key >> 16, 0x4000u | c.chosen) << std::hex << glyph.key;
   }
}

// A fallback face's glyph is kept under the shaping handle's own key and draws from the fallback
// handle's bitmap.
TEST_F(TextShaping, fallbackGlyphsShareTheirFacesBitmaps)
{
   registerOwn(Lato);
   registerFallbacks({Arabic});
   const TG::ShapedText &shaped = shape("سلام");
   TG::SizedFontFace *const arabic = TG::FontRegistry::FallbackFaceHandle(0, size);
   ASSERT_NE(arabic, nullptr);
   for(const TG::ShapedGlyph &record : shaped.glyphs)
   {
      SCOPED_TRACE(std::to_string(record.key & 0xFFFF));
      const Rml::FontGlyph &copy = own().GetGlyphs().at(record.key);
      const Rml::FontGlyph &original = arabic->GetGlyphs().at(TG::ShapedGlyphKey(0, record.key & 0xFFFF));
      EXPECT_EQ(copy.bitmap_data, original.bitmap_data);
      EXPECT_NE(copy.bitmap_data, nullptr);
      EXPECT_EQ(copy.bitmap_owned_data, nullptr);
      EXPECT_EQ(copy.advance, original.advance);
   }
}

// A control character the face has no glyph for takes neither a record nor room.
TEST_F(TextShaping, tabWithoutGlyphIsDroppedWithoutAdvance)
{
   registerOwn(Lato);
   ASSERT_EQ(key(0, '\t'), TG::ShapedGlyphKey(0, 0));
   const TG::ShapedText withTab = shape("a\tb\u0301");
   const TG::ShapedText &without = shape("ab\u0301");
   EXPECT_EQ(keysOf(withTab), keysOf(without));
   ASSERT_EQ(withTab.glyphs.size(), without.glyphs.size());
   for(size_t i = 0; i < without.glyphs.size(); ++i) EXPECT_EQ(withTab.glyphs[i].x, without.glyphs[i].x) << i;
   EXPECT_EQ(withTab.width, without.width);
   EXPECT_EQ(withTab.gaps, without.gaps);
}

// One entry per direction, kerning mode, language and text: a repeat shapes nothing, kerning none
// shapes without the kerning feature.
TEST_F(TextShaping, cacheShapesEachTextAndSettingsOnce)
{
   registerOwn(Lato);
   registerFallbacks({Arabic});
   const Rml::TextShapingContext none{language, Direction::Auto, FontKerning::None, 0.f}, normal{language, Direction::Auto, FontKerning::Normal, 0.f};
   const std::string arabic = "مرحبا AVAV";
   ShapingTrace trace;
   trace.start();
   const int32_t unkerned = own().MeasureString(arabic, none, Rml::Character::Null);
   EXPECT_GT(trace.shapes, 0);
   EXPECT_EQ(trace.kerningLookups, 0);
   trace.start();
   EXPECT_EQ(own().MeasureString(arabic, none, Rml::Character::Null), unkerned);
   EXPECT_EQ(trace.shapes, 0) << "measured twice, shaped once";

   trace.start();
   const int32_t kerned = own().MeasureString(arabic, normal, Rml::Character::Null);
   EXPECT_GT(trace.shapes, 0);
   EXPECT_GT(trace.kerningLookups, 0);
   EXPECT_LT(kerned, unkerned) << "A and V kern only when kerning is on";
   trace.start();
   shape(arabic, Direction::Auto, FontKerning::Auto);
   EXPECT_EQ(trace.shapes, 0) << "auto kerns as normal does";

   for(const Direction direction : {Direction::Ltr, Direction::Rtl})
   {
      trace.start();
      shape(arabic, direction, FontKerning::Normal);
      EXPECT_GT(trace.shapes, 0) << int(direction);
   }
   language = "fa";
   trace.start();
   shape(arabic, Direction::Auto, FontKerning::Normal);
   EXPECT_GT(trace.shapes, 0) << "another language";
}

// A text past HarfBuzz's int length is refused with an empty record and never reaches it. The
// bytes are a reserved mapping: only the first page is ever written.
TEST_F(TextShaping, aTextLongerThanIntMaxBytesIsRefusedUnshaped)
{
   registerOwn(Lato);
   const size_t length = size_t(INT_MAX) + 1;
   void *const bytes = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
   ASSERT_NE(bytes, MAP_FAILED);
   char *const text = static_cast<char *>(bytes);
   std::memcpy(text, "e\u0301", 3);
   ShapingTrace trace;
   trace.start();
   const TG::ShapedText &shaped = TG::ShapeText(own(), Rml::StringView(text, text + length), Rml::TextShapingContext{language, Direction::Auto, FontKerning::Auto, 0.f});
   EXPECT_TRUE(shaped.glyphs.empty());
   EXPECT_EQ(shaped.width, 0);
   EXPECT_EQ(trace.shapes, 0);
   munmap(bytes, length);
   EXPECT_FALSE(shape("e\u0301").glyphs.empty()) << "the same start, at its own length, shapes";
}

// The cache holds 4096 texts; the next miss empties it before storing the new one.
TEST_F(TextShaping, fullCacheIsEmptiedWholeOnTheNextMiss)
{
   registerOwn(Lato);
   const auto text = [](const size_t i) { return "e\u0301" + std::to_string(i); };
   for(size_t i = 0; i < TG::SHAPING_CACHE_LIMIT; ++i) shape(text(i));
   ShapingTrace trace;
   trace.start();
   shape(text(0));
   shape(text(TG::SHAPING_CACHE_LIMIT - 1));
   EXPECT_EQ(trace.shapes, 0) << "all 4096 are kept";
   shape("o\u0301");
   EXPECT_EQ(trace.shapes, 1);
   shape("o\u0301");
   EXPECT_EQ(trace.shapes, 1) << "the new text is kept";
   shape(text(TG::SHAPING_CACHE_LIMIT - 1));
   EXPECT_EQ(trace.shapes, 2) << "the others are gone";
}

// Shaped strings measure and draw L × gaps + the shaped width, each glyph moved by L × its gaps.
TEST_F(TextShaping, letterSpacingMovesShapedGlyphsByWholePixelsPerGap)
{
   registerOwn(Lato);
   RecordingRenderInterface recorder;
   Rml::RenderManager manager(&recorder);
   const std::string text = "cafe\u0301";
   const auto draw = [&](const float spacing, std::vector<Rml::Vector2f> &origins) {
      const Rml::TextShapingContext context{language, Direction::Auto, FontKerning::Auto, spacing};
      Rml::TexturedMeshList meshes;
      const int32_t width = own().BuildStringMeshes(manager, meshes, text, {10.f, 20.f}, Rml::ColourbPremultiplied(255, 255, 255, 255), 1.f, context, 0);
      EXPECT_EQ(width, own().MeasureString(text, context, Rml::Character::Null));
      for(const Rml::TexturedMesh &mesh : meshes)
         for(size_t v = 0; v < mesh.mesh.vertices.size(); v += 4) origins.push_back(mesh.mesh.vertices[v].position);
      return width;
   };
   std::vector<Rml::Vector2f> plain, spaced;
   const int32_t plainWidth = draw(0.f, plain);
   const int32_t spacedWidth = draw(2.7f, spaced);
   const TG::ShapedText &shaped = shape(text);
   EXPECT_EQ(plainWidth, shaped.width);
   EXPECT_EQ(spacedWidth, shaped.width + 2 * 4);
   ASSERT_EQ(plain.size(), shaped.glyphs.size());
   ASSERT_EQ(spaced.size(), plain.size());
   for(size_t i = 0; i < plain.size(); ++i)
   {
      EXPECT_EQ(spaced[i].x - plain[i].x, float(2 * shaped.glyphs[i].gaps)) << i;
      EXPECT_EQ(spaced[i].y, plain[i].y) << i;
   }
}

} // namespace
