/*
 * Checks the layer that talks to FreeType: opening faces from memory, reading their style,
 * choosing a size or bitmap strike, and turning glyphs into bitmaps and metrics. The fixture keeps
 * the bytes of each opened font and the face made from it, and releases the faces before FreeType
 * is shut down. Tests open a face, fill a glyph map from it, and compare the map with known fonts,
 * with FreeType's own output or with the recorded log lines. Sizing is state on the face itself,
 * so the order of calls on one face matters wherever a test reads FreeType directly.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "RmlTestEnv.h"
#include "RmlUi/Font/FontSource.h"

namespace {

const std::string Lato = "/usr/share/fonts/truetype/lato/Lato-Regular.ttf";
const std::string LatoBoldItalic = "/usr/share/fonts/truetype/lato/Lato-BoldItalic.ttf";
const std::string Emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
const std::string TwoStrikes = std::string(GLYPH_FONTS) + "/two-strikes.ttf";
const std::string Mono = std::string(GLYPH_FONTS) + "/mono.bdf";
const std::string MacRoman = std::string(GLYPH_FONTS) + "/mac-roman.ttf";
const std::string Symbol = std::string(GLYPH_FONTS) + "/symbol.ttf";
const std::string HugeGlyph = std::string(GLYPH_FONTS) + "/huge-glyph.ttf";

// A missing file gives an empty vector; open() turns that into a test failure that names the path.
std::vector<Rml::byte> readFile(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   return {std::istreambuf_iterator<char>(in), {}};
}

// FreeType up, faces opened from files kept in memory, log lines recorded; all released after each test.
class FontSourceTest : public testing::Test {
protected:
   void SetUp() override
   {
      Rml::SetSystemInterface(&system);
      ASSERT_TRUE(TG::FontSource::Initialise());
   }
   void TearDown() override
   {
      // Faces are released one by one while the library is still up, because closing the library
      // would take any open face with it. Tests that get a face from open() must not release it
      // themselves.
      for(const TG::FT_Face face : faces) EXPECT_TRUE(TG::FontSource::ReleaseFace(face));
      TG::FontSource::Shutdown();
      Rml::SetSystemInterface(nullptr);
   }
   // Reads a path once and reuses the bytes, while each call opens a new face. A test can put
   // bytes under a made-up name first, and then no file is read. Adding further entries to the map
   // doesn't move the stored bytes, so earlier faces stay valid.
   TG::FT_Face open(const std::string &path, int32_t namedInstance = 0)
   {
      if(files[path].empty()) files[path] = readFile(path);
      EXPECT_FALSE(files[path].empty()) << path;
      const TG::FT_Face face = TG::FontSource::LoadFace(files[path].data(), int32_t(files[path].size()), path, 0, namedInstance);
      EXPECT_NE(face, nullptr) << path;
      if(face) faces.push_back(face);
      return face;
   }
   std::vector<std::string> lines(Rml::Log::Type type)const
   {
      std::vector<std::string> texts;
      for(const LoggedLine &line : system.linesOf(type)) texts.push_back(line.message);
      return texts;
   }

   RecordingSystemInterface                     system;
   std::map<std::string, std::vector<Rml::byte>> files;   // outlive the faces
   std::vector<TG::FT_Face>                     faces;
};

TEST_F(FontSourceTest, scalableFaceAtSixteenHasItsMetricsDefaultGlyphsAndTheDrawnReplacementBox)
{
   const TG::FT_Face face = open(Lato);
   TG::FontGlyphMap glyphs;
   Rml::FontMetrics metrics;
   // The last argument asks for the default glyphs, the printable ASCII characters.
   ASSERT_TRUE(TG::FontSource::PrepareFaceSize(face, 16, glyphs, metrics, true));
   EXPECT_EQ(metrics.size, 16);
   EXPECT_GT(metrics.ascent, 10.f);
   EXPECT_GT(metrics.descent, 1.f);
   EXPECT_GE(metrics.line_spacing, metrics.ascent + metrics.descent);
   EXPECT_GE(metrics.underline_thickness, 1.f);
   EXPECT_TRUE(metrics.has_ellipsis);
   // Starts at 0.5 and not 1, so that a write of 1 to the scale would be noticed.
   float scale = 0.5f;
   EXPECT_TRUE(TG::FontSource::SetPixelSize(face, 16, scale));
   EXPECT_EQ(scale, 0.5f);   // a scalable face leaves the caller's scale alone

   // FreeType loads at the face's current size, which the call above left at 16. Its metrics are
   // in 64ths of a pixel, so a height of 512 would mean 8 pixels.
   ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, 'x'), FT_LOAD_DEFAULT), 0);
   EXPECT_FLOAT_EQ(metrics.x_height, float(face->glyph->metrics.height) / 64.f);

   for(uint32_t c = 32; c <= 126; ++c)
      EXPECT_EQ(glyphs.count(c), FT_Get_Char_Index(face, c) != 0 ? 1u : 0u) << c;
   // Characters 32 to 126 make 95 glyphs, and the replacement box is one more.
   EXPECT_EQ(glyphs.size(), 95u + 1u);
   const Rml::FontGlyph &a = glyphs.at('A');
   EXPECT_EQ(a.color_format, Rml::ColorFormat::A8);
   EXPECT_GT(a.bitmap_dimensions.x, 5);
   EXPECT_EQ(a.bitmap_data, a.bitmap_owned_data.get());
   // A space has no pixels, and a null bitmap is valid. Its advance still moves the pen.
   EXPECT_EQ(glyphs.at(' ').bitmap_data, nullptr);
   EXPECT_GT(glyphs.at(' ').advance, 0);

   // The box is 5 by 10 with a one-pixel border and an empty middle. A bearing of 10 equals its
   // height, so it stands on the baseline, and the advance of 7 leaves one pixel on either side: 1
   // + 5 + 1.
   const Rml::FontGlyph &box = glyphs.at(0xFFFD);
   EXPECT_EQ(box.bitmap_dimensions, Rml::Vector2i(5, 10));
   EXPECT_EQ(box.bearing, Rml::Vector2i(1, 10));
   EXPECT_EQ(box.advance, 7);
   EXPECT_EQ(box.color_format, Rml::ColorFormat::A8);
   ASSERT_NE(box.bitmap_data, nullptr);
   for(int y = 0; y < 10; ++y)
      for(int x = 0; x < 5; ++x)
         EXPECT_EQ(box.bitmap_data[y * 5 + x], (x == 0 || y == 0 || x == 4 || y == 9) ? 0xDD : 0) << x << "," << y;
   EXPECT_TRUE(system.lines.empty());

   // Without the default set only the box is made, and a face's own U+FFFD is never drawn over.
   TG::FontGlyphMap alone;
   ASSERT_TRUE(TG::FontSource::PrepareFaceSize(face, 16, alone, metrics, false));
   EXPECT_EQ(alone.size(), 1u);
   TG::FontGlyphMap own;
   // An entry with a recognisable advance takes the part of the face's own glyph; had the box been
   // drawn over it, the advance would be 7.
   own[0xFFFD].advance = 3;
   ASSERT_TRUE(TG::FontSource::PrepareFaceSize(face, 16, own, metrics, false));
   EXPECT_EQ(own.at(0xFFFD).advance, 3);
}

TEST_F(FontSourceTest, styleAndWeightComeFromTheFaceAndItsWeightClass)
{
   struct Case {
      std::string            path, family;
      Rml::Style::FontStyle  style;
      Rml::Style::FontWeight weight;
   };
   // The BDF face is a plain bitmap font without the OS/2 table that holds a weight class, and it
   // is still reported as Normal.
   for(const Case &c : {Case{Lato, "Lato", Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal},
                        Case{LatoBoldItalic, "Lato", Rml::Style::FontStyle::Italic, Rml::Style::FontWeight::Bold},
                        Case{Mono, "Varn Test Mono", Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal}})
   {
      Rml::String family;
      Rml::Style::FontStyle style{};
      Rml::Style::FontWeight weight{};
      TG::FontSource::GetFaceStyle(open(c.path), &family, &style, &weight);
      EXPECT_EQ(family, c.family) << c.path;
      EXPECT_EQ(style, c.style) << c.path;
      EXPECT_EQ(weight, c.weight) << c.path;
   }
}

TEST_F(FontSourceTest, kerningOfScalableFaces)
{
   const TG::FT_Face face = open(Lato);
   EXPECT_TRUE(TG::FontSource::HasKerning(face));
   // A and V lean into each other, so the pair moves closer and the value is negative. This call
   // also leaves the face at 16, which the size 0 request below relies on.
   EXPECT_LT(TG::FontSource::GetKerning(face, 16, Rml::Character('A'), Rml::Character('V')), 0);
   EXPECT_EQ(TG::FontSource::GetKerning(face, 0, Rml::Character('A'), Rml::Character('V')),
             TG::FontSource::GetKerning(face, 16, Rml::Character('A'), Rml::Character('V')));   // size 0 keeps the face's size
   EXPECT_EQ(TG::FontSource::GetKerning(face, 16, Rml::Character('o'), Rml::Character('o')), 0);
   // Index 0 is FreeType's answer for a character the face doesn't have.
   EXPECT_NE(TG::FontSource::GetGlyphIndex(face, Rml::Character('A')), 0u);
   EXPECT_EQ(TG::FontSource::GetGlyphIndex(face, Rml::Character(0x1F600)), 0u);
}

// Debian's emoji face has one colour strike 128 pixels high (136 wide) that FreeType takes at 109 ppem only.
TEST_F(FontSourceTest, colourStrikeStandsInForOtherSizesAndIsShrunkByArea)
{
   const TG::FT_Face face = open(Emoji);
   // 32 gives a scale of 32 / 128 = 0.25. The change lies between 121 and 122: 121 / 128 is about
   // 0.945 and is still shrunk, while 122 / 128, about 0.953, is near enough to take the strike as
   // it is. Larger sizes aren't scaled up.
   for(const auto &[size, shrunk] : std::vector<std::pair<int, bool>>{{32, true}, {121, true}, {122, false}, {128, false}, {140, false}})
   {
      float scale = 1.f;
      ASSERT_TRUE(TG::FontSource::SetPixelSize(face, size, scale)) << size;
      if(shrunk)
         EXPECT_FLOAT_EQ(scale, float(size) / 128.f) << size;
      else
         EXPECT_EQ(scale, 1.f) << size;
   }

   TG::FontGlyphMap glyphs;
   // The strike's 136 by 128 pixels times 0.25 give 34 by 32.
   ASSERT_TRUE(TG::FontSource::AppendGlyphForCharacter(face, 32, Rml::Character(0x1F600), glyphs));
   const Rml::FontGlyph &small = glyphs.at(0x1F600);
   EXPECT_EQ(small.color_format, Rml::ColorFormat::RGBA8);
   ASSERT_EQ(small.bitmap_dimensions, Rml::Vector2i(34, 32));
   EXPECT_EQ(TG::FontSource::GetKerning(face, 32, Rml::Character(0x1F600), Rml::Character(0x1F600)), 0);

   // The native bitmap, straight from FreeType: a pixel inside the face is the average of its 4 × 4
   // block, with red and blue swapped.
   ASSERT_EQ(FT_Select_Size(face, 0), 0);
   ASSERT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, 0x1F600), FT_LOAD_COLOR), 0);
   // This refers to the face's one glyph slot, which the next load overwrites, so the comparison
   // has to finish before another glyph is appended.
   const FT_Bitmap &native = face->glyph->bitmap;
   ASSERT_EQ(native.pixel_mode, FT_PIXEL_MODE_BGRA);
   ASSERT_EQ(native.width, 136u);
   // The pixel at row 20, column 17 covers native rows 80 to 83 and columns 68 to 71, near the
   // middle of the picture.
   const int row = 20, column = 17;
   // Position in FreeType's blue, green, red, alpha order for each channel of the result: red is
   // read from byte 2, green from 1, blue from 0 and alpha from 3.
   const int fromFreeType[4] = {2, 1, 0, 3};
   for(int channel = 0; channel < 4; ++channel)
   {
      int sum = 0;
      for(int y = 0; y < 4; ++y)
         for(int x = 0; x < 4; ++x) sum += native.buffer[(row * 4 + y) * native.pitch + (column * 4 + x) * 4 + fromFreeType[channel]];
      // The integer division cuts the average off, so a difference of one is allowed for rounding.
      // For example, a sum of 1000 gives 62, while the exact mean is 62.5.
      EXPECT_NEAR(small.bitmap_data[(row * 34 + column) * 4 + channel], sum / 16, 1) << channel;
   }
   // Without this, a block in the transparent margin would pass the comparison with zeros on both
   // sides.
   EXPECT_GT(small.bitmap_data[(row * 34 + column) * 4 + 3], 200);   // opaque: really inside the face

   ASSERT_TRUE(TG::FontSource::AppendGlyphForCharacter(face, 128, Rml::Character(0x1F601), glyphs));
   EXPECT_EQ(glyphs.at(0x1F601).bitmap_dimensions, Rml::Vector2i(136, 128));
   Rml::FontMetrics metrics;
   TG::FontGlyphMap prepared;
   ASSERT_TRUE(TG::FontSource::PrepareFaceSize(face, 32, prepared, metrics, true));
   // PrepareFaceSize leaves the strike selected, so the face holds the unscaled line height in
   // 64ths of a pixel. The result must be that height in pixels times 32 / 128.
   EXPECT_FLOAT_EQ(metrics.line_spacing, float(face->size->metrics.height) / 64.f * 0.25f);
}

TEST_F(FontSourceTest, grayStrikesAreShrunkFromTheNextLargerAndUsedUnscaledAboveTheLargest)
{
   const TG::FT_Face face = open(TwoStrikes);
   // Each pixel of the strikes' "A" holds 10 × row + column + 1; the 20 strike's is 10 × 14.
   TG::FontGlyphMap at24, at16, at12;
   Rml::FontMetrics metrics24, metrics16;
   // 24 is above the largest strike, so the 20 strike is used with its pixels and metrics
   // unchanged.
   ASSERT_TRUE(TG::FontSource::PrepareFaceSize(face, 24, at24, metrics24, true));
   const Rml::FontGlyph &native = at24.at('A');
   ASSERT_EQ(native.bitmap_dimensions, Rml::Vector2i(10, 14));
   EXPECT_EQ(native.bearing, Rml::Vector2i(1, 12));
   EXPECT_EQ(native.advance, 12);
   for(int y = 0; y < 14; ++y)
      for(int x = 0; x < 10; ++x) ASSERT_EQ(native.bitmap_data[y * 10 + x], 10 * y + x + 1);
   // The reported size is the one asked for, while the line metrics are those of the strike really
   // used.
   EXPECT_EQ(metrics24.size, 24);
   EXPECT_FLOAT_EQ(metrics24.ascent, 16.f);   // the 20 strike's own line metrics
   EXPECT_FLOAT_EQ(metrics24.descent, 4.f);
   EXPECT_FLOAT_EQ(metrics24.line_spacing, 20.f);

   // For 16 the 20 strike is shrunk, by 16 / 20 = 0.8. The width is 10 * 0.8 = 8 and the height 14
   // * 0.8 = 11.2, giving 11. Bearings and advance are cut down to whole pixels: 0.8 to 0, and 9.6
   // to 9 for both the upper bearing and the advance.
   ASSERT_TRUE(TG::FontSource::PrepareFaceSize(face, 16, at16, metrics16, true));
   float scale = 1.f;
   ASSERT_TRUE(TG::FontSource::SetPixelSize(face, 16, scale));
   EXPECT_FLOAT_EQ(scale, 0.8f);
   const Rml::FontGlyph &shrunk = at16.at('A');
   EXPECT_EQ(shrunk.bitmap_dimensions, Rml::Vector2i(8, 11));
   EXPECT_EQ(shrunk.bearing, Rml::Vector2i(0, 9));
   EXPECT_EQ(shrunk.advance, 9);
   EXPECT_FLOAT_EQ(metrics16.line_spacing, 16.f);
   // Values grow to the right and downwards in the strike. Index 1 is the next pixel in the row
   // and index 8 the first pixel of the second row, as the shrunk glyph is 8 wide.
   EXPECT_LT(shrunk.bitmap_data[0], shrunk.bitmap_data[1]);     // the gradient survives the shrink
   EXPECT_LT(shrunk.bitmap_data[0], shrunk.bitmap_data[8]);

   ASSERT_TRUE(TG::FontSource::AppendGlyphForCharacter(face, 12, Rml::Character('A'), at12));
   EXPECT_EQ(at12.at('A').bitmap_dimensions, Rml::Vector2i(6, 8));   // the size a strike has is taken as it is
   EXPECT_TRUE(lines(Rml::Log::LT_WARNING).empty());
}

TEST_F(FontSourceTest, monoGlyphsExpandToFullCoverageAndRefuseShrinking)
{
   const TG::FT_Face face = open(Mono);
   // One number per row with the leftmost pixel in the highest bit; ten bits are used. 0x8040 sets
   // columns 0 and 9, since 0x8000 >> 9 is 0x40: the two sides of the frame.
   static const uint16_t rows[10] = {0xFFC0, 0x8040, 0xC0C0, 0xA140, 0x9240, 0x8C40, 0x8C40, 0x9240, 0xA140, 0xFFC0};
   TG::FontGlyphMap glyphs;
   ASSERT_TRUE(TG::FontSource::AppendGlyphForCharacter(face, 12, Rml::Character('A'), glyphs));
   const Rml::FontGlyph &a = glyphs.at('A');
   ASSERT_EQ(a.bitmap_dimensions, Rml::Vector2i(10, 10));
   EXPECT_EQ(a.color_format, Rml::ColorFormat::A8);
   for(int y = 0; y < 10; ++y)
      for(int x = 0; x < 10; ++x)
         ASSERT_EQ(a.bitmap_data[y * 10 + x], (rows[y] & (0x8000 >> x)) ? 255 : 0) << x << "," << y;

   TG::FontGlyphMap shrunk;
   // 11 would need the 12 strike shrunk, and one-bit pixels can't be averaged in place. The glyph
   // is still stored and the call succeeds, so the text keeps its spacing; only the pixels are
   // missing, and a warning says so.
   ASSERT_TRUE(TG::FontSource::AppendGlyphForCharacter(face, 11, Rml::Character('A'), shrunk));
   EXPECT_EQ(shrunk.at('A').bitmap_data, nullptr);
   EXPECT_EQ(lines(Rml::Log::LT_WARNING),
             std::vector<std::string>{"Unable to render glyph on the font face 'Varn Test Mono Regular': bitmap scaling unsupported in mono pixel mode."});
}

// A fuzz finding: FreeType sizes a BDF glyph from its BBX line even when its BITMAP rows are missing.
TEST_F(FontSourceTest, bitmapGlyphWithoutRowsHasNoPixels)
{
   // The glyph declares a box of 20 by 9 and an advance of 11 but goes straight to ENDCHAR, with
   // no BITMAP section.
   const std::string bdf = "STARTFONT 2.1\nFONT -x-y-medium-r-normal--12-120-72-72-c-110-iso10646-1\nSIZE 12 72 72\n"
                           "FONTBOUNDINGBOX 20 9 0 0\nSTARTPROPERTIES 2\nFONT_ASCENT 10\nFONT_DESCENT 2\nENDPROPERTIES\nCHARS 1\n"
                           "STARTCHAR A\nENCODING 65\nSWIDTH 917 0\nDWIDTH 11 0\nBBX 20 9 0 0\nENDCHAR\nENDFONT\n";
   // Stored under a made-up name, so that open() finds the bytes and doesn't look for a file.
   files["rowless.bdf"].assign(bdf.begin(), bdf.end());
   const TG::FT_Face face = open("rowless.bdf");
   ASSERT_NE(face, nullptr);
   TG::FontGlyphMap glyphs;
   ASSERT_TRUE(TG::FontSource::AppendGlyphForCharacter(face, 12, Rml::Character('A'), glyphs));
   // The size from the box line must not lead to a read of pixels that aren't there. The advance
   // comes from DWIDTH and is kept.
   EXPECT_EQ(glyphs.at('A').bitmap_data, nullptr);
   EXPECT_EQ(glyphs.at('A').advance, 11);
}

TEST_F(FontSourceTest, namedInstancesAreListedByWeightThenWidth)
{
   const std::vector<Rml::byte> variable = readFile(WIDTH_VARIABLE_FONT);
   std::vector<TG::NamedInstanceInfo> instances;
   ASSERT_TRUE(TG::FontSource::ListNamedInstances(variable.data(), int32_t(variable.size()), 0, instances));
   // The result is sorted and not in file order: instance 2 comes first because its weight of 300
   // is below the 700 of instance 1.
   ASSERT_EQ(instances.size(), 2u);
   EXPECT_EQ((std::vector<int>{instances[0].weight, instances[0].width, instances[0].instance}), (std::vector<int>{300, 75, 2}));
   EXPECT_EQ((std::vector<int>{instances[1].weight, instances[1].width, instances[1].instance}), (std::vector<int>{700, 100, 1}));

   // The instance number is the one a face is opened with.
   EXPECT_EQ(int(open(WIDTH_VARIABLE_FONT, instances[0].instance)->face_index >> 16), 2);

   const std::vector<Rml::byte> lato = readFile(Lato);
   std::vector<TG::NamedInstanceInfo> none;
   // A font without named instances is a success with an empty list; false is kept for bytes that
   // can't be opened as a font.
   EXPECT_TRUE(TG::FontSource::ListNamedInstances(lato.data(), int32_t(lato.size()), 0, none));
   EXPECT_TRUE(none.empty());
   const Rml::byte garbage[16] = {1, 2, 3};
   EXPECT_FALSE(TG::FontSource::ListNamedInstances(garbage, 16, 0, none));
}

TEST_F(FontSourceTest, glyphFailuresAreLoggedAndStoreNothingNew)
{
   const TG::FT_Face face = open(Lato);
   TG::FontGlyphMap glyphs;
   ASSERT_TRUE(TG::FontSource::AppendGlyphForCharacter(face, 16, Rml::Character('A'), glyphs));
   const Rml::byte *const first = glyphs.at('A').bitmap_data;
   const uint32_t bIndex = TG::FontSource::GetGlyphIndex(face, Rml::Character('B'));
   // B's outline is offered under the key of 'A'. The call fails and the stored glyph stays, with
   // the same pixel pointer, so users of the first bitmap aren't left with a dangling one.
   EXPECT_FALSE(TG::FontSource::AppendGlyphForIndex(face, 16, bIndex, 'A', glyphs));   // the key is taken
   EXPECT_EQ(glyphs.at('A').bitmap_data, first);

   // Valid indices end at num_glyphs - 1, so this one is refused by FreeType and no empty entry is
   // left under key 7.
   EXPECT_FALSE(TG::FontSource::AppendGlyphForIndex(face, 16, uint32_t(face->num_glyphs) + 5, 7, glyphs));
   EXPECT_FALSE(glyphs.count(7));
   // A character that is not in the face fails without a log line, which is why only two warnings
   // are counted below.
   EXPECT_FALSE(TG::FontSource::AppendGlyphForCharacter(face, 16, Rml::Character(0x1F600), glyphs));   // not in the face
   EXPECT_EQ(glyphs.size(), 1u);

   const std::vector<std::string> warnings = lines(Rml::Log::LT_WARNING);
   ASSERT_EQ(warnings.size(), 2u);
   EXPECT_EQ(warnings[0], "Glyph character '65' is already loaded in the font face 'Lato Regular'.");
   // A search from the end limited to position 0 tests for a prefix. The error code after "0x" is
   // left open, as it is FreeType's to choose.
   EXPECT_EQ(warnings[1].rfind("Unable to load glyph at index '" + std::to_string(face->num_glyphs + 5) + "' in font face 'Lato Regular'; FreeType error 0x", 0), 0u)
      << warnings[1];
}

// An outline 30 em on a side would be a 390-pixel square at 13 px, and a hostile one thousands of
// pixels at any size: past 8 em it keeps its metrics and no pixels, while an ordinary glyph
// beside it renders.
TEST_F(FontSourceTest, anOutlineFarLargerThanItsSizeIsNotRendered)
{
   const TG::FT_Face face = open(HugeGlyph);
   TG::FontGlyphMap glyphs;
   // Two sizes show that the limit goes with the size and isn't a fixed number of pixels: 8 ems
   // are 104 pixels at 13 and 384 at 48.
   for(const int32_t size : {13, 48})
   {
      // The same map is used for both sizes, and appending fails if a key is already taken.
      glyphs.clear();
      ASSERT_TRUE(TG::FontSource::AppendGlyphForCharacter(face, size, Rml::Character('A'), glyphs)) << size;
      EXPECT_EQ(glyphs.at('A').bitmap_dimensions, Rml::Vector2i(0, 0)) << size;
      EXPECT_EQ(glyphs.at('A').bitmap_data, nullptr) << size;
      // The advance is 600 units of a 1000-unit em, rounded to the nearest pixel: 600 * 13 + 500 =
      // 8300 gives 8, and 600 * 48 + 500 = 29300 gives 29.
      EXPECT_EQ(glyphs.at('A').advance, (600 * size + 500) / 1000) << size;
      ASSERT_TRUE(TG::FontSource::AppendGlyphForCharacter(face, size, Rml::Character('B'), glyphs)) << size;
      EXPECT_GT(glyphs.at('B').bitmap_dimensions.x, 0) << size;
      EXPECT_NE(glyphs.at('B').bitmap_data, nullptr) << size;
   }
   const std::vector<std::string> warnings = lines(Rml::Log::LT_WARNING);
   // One warning for each size, from 'A'; 'B' adds none.
   ASSERT_EQ(warnings.size(), 2u);
   EXPECT_EQ(warnings[0], "Unable to render glyph at index '1' in font face 'Varn Test Huge Regular'; its outline is larger than 8 ems.");
}

TEST_F(FontSourceTest, bytesThatAreNoFontGiveNoFace)
{
   const Rml::byte garbage[64] = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'};
   // Three ways to fail: bytes that are no font, a negative length, and no data at all. Each must
   // give null and one error line.
   EXPECT_EQ(TG::FontSource::LoadFace(garbage, 64, "news.png", 0, 0), nullptr);
   EXPECT_EQ(TG::FontSource::LoadFace(garbage, -1, "negative.ttf", 0, 0), nullptr);
   EXPECT_EQ(TG::FontSource::LoadFace(nullptr, 0, "empty.ttf", 0, 0), nullptr);
   const std::vector<std::string> errors = lines(Rml::Log::LT_ERROR);
   ASSERT_EQ(errors.size(), 3u);
   // Only the start and the end of each line are checked, because FreeType's error code stands
   // between them and may differ from case to case.
   for(size_t i = 0; i < errors.size(); ++i)
   {
      EXPECT_EQ(errors[i].rfind("FreeType error ", 0), 0u) << errors[i];
      EXPECT_NE(errors[i].find(std::vector<std::string>{" while loading face from news.png.", " while loading face from negative.ttf.",
                                                        " while loading face from empty.ttf."}[i]), std::string::npos) << errors[i];
   }

   const std::vector<Rml::byte> lato = readFile(Lato);
   // Face indices count from 0 and this file has one face, so a sound file can still give null.
   EXPECT_EQ(TG::FontSource::LoadFace(lato.data(), int32_t(lato.size()), "Lato", 3, 0), nullptr);   // no fourth face in the file
}

TEST_F(FontSourceTest, aFaceNeedsAUnicodeOrAppleRomanMap)
{
   // FreeType itself may give an Apple Roman face a Unicode map made from it; either way its text works.
   const TG::FT_Face roman = open(MacRoman);
   ASSERT_NE(roman, nullptr);
   TG::FontGlyphMap glyphs;
   EXPECT_TRUE(TG::FontSource::AppendGlyphForCharacter(roman, 16, Rml::Character('A'), glyphs));

   // Loaded directly and not through open(), which would report the expected null as a failure.
   // The file itself is readable; it is refused for its character maps, and the message names the
   // source it was given.
   const std::vector<Rml::byte> symbol = readFile(Symbol);
   EXPECT_EQ(TG::FontSource::LoadFace(symbol.data(), int32_t(symbol.size()), "symbol.ttf", 0, 0), nullptr);
   EXPECT_EQ(lines(Rml::Log::LT_ERROR), std::vector<std::string>{"Font face (from symbol.ttf) does not contain a Unicode or Apple Roman character map."});
}

} // namespace
