// Text styles: the "TXDS" reader in every version, font names resolved under the style's folder
// and kept inside the data, and the measuring walk over texts and their rich-text pieces.
#include "Gui/TextPart.h"
#include "Gui/TextStyle.h"

#include "File/Cache.h"
#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Image/ImageCache.h"
#include "Gui/PanelImage.h"
#include "Misc/Str.h"

#include "GuiData.h"
#include "PakWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace TG {
namespace {

namespace Gd = GuiData;
using Bytes = Gd::Bytes;

// The ink arguments fill every band of the glyph's side profiles with one value, the empty pixels
// on that side. The default of 255 leaves a side with nothing to kern against, so a pair touching
// it keeps the full advance.
Gd::FontGlyphRec Glyph(char16_t chr, std::uint8_t width, std::uint8_t leftInk = 255, std::uint8_t rightInk = 255)
{
   Gd::FontGlyphRec g;
   g.chr = chr; g.width = width; g.height = 16;
   g.left.fill(leftInk); g.right.fill(rightInk);
   return g;
}

// Height h; "a" 10 wide with 2 empty pixels on its right, "b" 12 with 4 on its left: the kerned
// pair "ab" advances 4. U+0E31 is a combining mark.
Bytes MeasureFont(std::uint8_t h = 16)
{
   Gd::FontFields p;
   p.height = h;
   // The kerned "ab" is 10 - 2 - 4 = 4. The comma has the same left profile as "b", so the two
   // differ only in the rule for letters and non-letters.
   p.glyphs = {Glyph(u'a', 10, 255, 2), Glyph(u'b', 12, 4, 255), Glyph(u' ', 4), Glyph(0x0E31, 5), Glyph(u',', 4, 4, 255)};
   return Gd::Font(6, p);
}

// The File is built over the bytes of b, so b must live until load returns; a temporary passed by
// the caller does.
Bool LoadFont(Font &font, const Bytes &b) { File f(b.data(), Long(b.size())); return font.load(f); }

// Counts attempts to load a font, including those that fail. The test that installs the counting
// loader sets it to zero first, since the value outlives a test.
constinit Int FontLoads = 0;
Bool CountingFontLoad(Ptr, const Str &) { FontLoads++; return false; }

// Tests here share the engine's global caches and pak set, so what a test mounts, loads or swaps
// has to be undone in TearDown before the next one runs.
struct TextStyles : ::testing::Test {
   std::filesystem::path dir;
   // The loader FontCache had before the test. One test replaces it, and TearDown puts this one
   // back.
   CacheLoadFunc savedLoad = nullptr;

   void SetUp() override
   {
      // The process id keeps test processes running at the same time out of each other's folder.
      dir = std::filesystem::temp_directory_path() / ("text_styles_" + std::to_string(getpid()));
      std::filesystem::create_directories(dir);
      FontCache.lockMain(); savedLoad = FontCache.load; FontCache.unlockMain();
   }
   void TearDown() override
   {
      // Restored here and not at the end of the test that swaps it, because a failed ASSERT leaves
      // the test body early while TearDown still runs.
      FontCache.lockMain(); FontCache.load = savedLoad; FontCache.unlockMain();
      // Styles hold references to fonts, so their cache is emptied ahead of FontCache. The pak set
      // and the folder with the pak file go after the caches.
      for(Cache *c : {&TextStyleCache, &FontCache, &ImageCache, &PanelImageCache}) { c->del(); c->mode = CACHE_FAIL_NULL; }
      Paks.del();
      std::filesystem::remove_all(dir);
   }
   // Writes the items into one pak and adds it to the global set. The file name is fixed, so call
   // it once per test. A failed ASSERT returns from this helper only, and the test itself goes on.
   void mount(const std::vector<PakWriter::Item> &items)
   {
      std::string error;
      const std::string pak = (dir / "gui.pak").string();
      ASSERT_TRUE(PakWriter::Write(pak, items, PakWriter::Options(), error)) << error;
      ASSERT_TRUE(Paks.add(Str(pak.c_str())));
   }
   static PakWriter::Item item(const char *path, Bytes data) { PakWriter::Item i; i.path = path; i.data = std::move(data); return i; }
};

// The folder stands for the place the style was read from: the font name inside the data is
// resolved against it.
Bool LoadStyle(TextStyle &s, const Bytes &b, const char *folder = "Gui/Styles")
{
   File f(b.data(), Long(b.size()));
   return s.load(f, Str(folder));
}

TEST_F(TextStyles, oldVersionsOrderTheirColoursAndDefaultTheRest)
{
   Gd::TextStyleFields p;
   p.color = {30, 20, 10, 40};              // version 0 and 1 store it as 10, 20, 30, 40
   p.shade = 99;
   p.selectionColor = {1, 2, 3, 4};
   // The same fields are written for each version, so a column shows from which version a value is
   // read: shade 99 from version 1 on, with 230 before it, and the selection colour from version 4
   // on.
   const struct { std::uint32_t version; Color color; Byte shade; Color selection; } cases[] = {
      {0, {30, 20, 10, 40}, 230, {51, 153, 255, 64}},
      {1, {30, 20, 10, 40}, 99,  {51, 153, 255, 64}},
      {2, {30, 20, 10, 40}, 99,  {51, 153, 255, 64}},
      {3, {30, 20, 10, 40}, 99,  {51, 153, 255, 64}},
      {4, {30, 20, 10, 40}, 99,  {1, 2, 3, 4}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.version);
      TextStyle s;
      // Values no row expects, set before loading, so that the expected defaults can only come
      // from load itself and not from the constructor.
      s.selectionColor = Color{9, 9, 9, 9};
      s.pixelAlign = 0;
      ASSERT_TRUE(LoadStyle(s, Gd::TextStyle(c.version, p)));
      EXPECT_EQ(s.color.r, c.color.r); EXPECT_EQ(s.color.g, c.color.g); EXPECT_EQ(s.color.b, c.color.b); EXPECT_EQ(s.color.a, c.color.a);
      EXPECT_EQ(s.shade, c.shade);
      EXPECT_EQ(s.selectionColor.r, c.selection.r); EXPECT_EQ(s.selectionColor.a, c.selection.a);
      EXPECT_EQ(s.pixelAlign, 1);
   }
}

TEST_F(TextStyles, versionFourReadsEveryFieldAndItsFontUnderTheStylesFolder)
{
   // The two fonts differ in height, 16 and 8, so the height alone tells which one was opened.
   mount({item("Gui/Styles/a.font", MeasureFont()), item("Gui/Fonts/b.font", MeasureFont(8))});
   Gd::TextStyleFields p;
   p.spacing = 1; p.shadow = 7; p.shade = 8;
   p.color = {1, 2, 3, 4}; p.selectionColor = {5, 6, 7, 8};
   p.align = {1, -1}; p.size = {0.2f, 0.3f}; p.space = 0.4f; p.lineSpacing = 1.5f;
   p.font = u"a.font";
   TextStyle s;
   ASSERT_TRUE(LoadStyle(s, Gd::TextStyle(4, p)));
   EXPECT_EQ(s.spacing, 1); EXPECT_EQ(s.shadow, 7); EXPECT_EQ(s.shade, 8);
   EXPECT_EQ(s.color.b, 3); EXPECT_EQ(s.selectionColor.g, 6);
   EXPECT_FLOAT_EQ(s.align.x, 1); EXPECT_FLOAT_EQ(s.align.y, -1);
   EXPECT_FLOAT_EQ(s.size.x, 0.2f); EXPECT_FLOAT_EQ(s.size.y, 0.3f);
   EXPECT_FLOAT_EQ(s.space, 0.4f); EXPECT_FLOAT_EQ(s.lineSpacing, 1.5f);
   ASSERT_NE(s.font, nullptr);
   // The plain pointer used for measuring must match the counted reference that keeps the font
   // alive.
   EXPECT_EQ(s.font, s.fontRef.get());
   EXPECT_EQ(s.font->height, 16);
   // The cache knows the font by its joined path, not by the bare "a.font" stored in the style.
   EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t *>(FontCache.name(s.font).data())), u"Gui/Styles/a.font");

   p.font = u"../Fonts/b.font";             // climbs, but stays inside the data
   // "Gui/Styles" with "../Fonts/b.font" gives "Gui/Fonts/b.font", the font of height 8. Loading
   // into the same style also shows that the earlier font is replaced.
   ASSERT_TRUE(LoadStyle(s, Gd::TextStyle(4, p)));
   ASSERT_NE(s.font, nullptr);
   EXPECT_EQ(s.font->height, 8);
}

TEST_F(TextStyles, namesLeavingTheDataOpenNothing)
{
   // With this loader in place, any name that gets as far as being opened raises FontLoads.
   FontCache.lockMain(); FontCache.load = CountingFontLoad; FontCache.unlockMain();
   FontLoads = 0;
   for(const char16_t *name : {u"/etc/passwd", u"../../x", u"..\\..\\x", u"a/../../../../x", u"C:/x"})
      for(std::uint32_t version : {1u, 4u})
      {
         Gd::TextStyleFields p;
         p.font = name;
         TextStyle s;
         // A refused font name does not fail the style: load still returns true and only the font
         // stays null.
         EXPECT_TRUE(LoadStyle(s, Gd::TextStyle(version, p), "Gui")); // "../../x" from "Gui" is "../x"
         EXPECT_EQ(s.font, nullptr);
         EXPECT_FALSE(s.fontRef);
         // From a folder on the disk outside the data, no climbing at all.
         EXPECT_TRUE(LoadStyle(s, Gd::TextStyle(version, p), "/tmp/styles"));
         EXPECT_EQ(s.font, nullptr);
      }
   // The null fonts above would not be proof alone, as the counting loader fails every load. A
   // count of zero shows that the names were turned down before any attempt.
   EXPECT_EQ(FontLoads, 0);
}

TEST_F(TextStyles, badFilesLeaveTheDefaultStyle)
{
   Gd::TextStyleFields p;
   p.size = {0.5f, 0.5f};
   p.font = u"x.font";
   const Bytes whole = Gd::TextStyle(4, p);
   // One wrong byte in the signature, and below it version 5, one past the newest version read
   // here.
   Bytes magic = whole; magic[1] = 'Y';
   std::vector<Bytes> bad = {magic, Gd::TextStyle(5, p)};
   // Every proper prefix of a valid file, from zero bytes to one byte short, so the data ends once
   // inside or before each field.
   for(size_t n = 0; n < whole.size(); n++) bad.emplace_back(whole.begin(), whole.begin() + long(n));
   for(const Bytes &b : bad)
   {
      TextStyle s;
      // Differs from both the default 0.08 and the file's 0.5, so the check below shows that a
      // failed load resets the style and keeps nothing read so far.
      s.size = Vec2{1, 1};
      EXPECT_FALSE(LoadStyle(s, b));
      EXPECT_FLOAT_EQ(s.size.x, 0.08f);
      EXPECT_EQ(s.spacing, SPACING_KERNED);
      EXPECT_EQ(s.font, nullptr);
   }
}

TEST_F(TextStyles, pointersCountTheirElements)
{
   Gd::TextStyleFields p;
   p.font = u"a.font";
   mount({item("Gui/Styles/s.txds", Gd::TextStyle(4, p)), item("Gui/Styles/a.font", MeasureFont())});
   TextStylePtr a, b;
   // The style's own path supplies the folder here: "a.font" is found as "Gui/Styles/a.font".
   a.requireName(u"Gui/Styles/s.txds");
   ASSERT_TRUE(a);
   ASSERT_NE(a->font, nullptr);
   b = a;
   EXPECT_EQ(TextStyleCache.header(a.get()).refs, 2);
   b.clear();
   EXPECT_EQ(TextStyleCache.header(a.get()).refs, 1);
   FontPtr f;
   // Assigning the plain pointer takes a reference of its own: one for the style and one for f
   // make 2. Once setFont drops the style's, f alone keeps the font at 1.
   f = a->font;
   EXPECT_EQ(FontCache.header(f.get()).refs, 2);
   a->setFont(FontPtr());
   EXPECT_EQ(a->font, nullptr);
   EXPECT_EQ(FontCache.header(f.get()).refs, 1);
   // An empty id is a valid request that yields a null pointer.
   b.requireId(UID());
   EXPECT_FALSE(b);
}

// ---------------------------------------------------------------------------------------------
// measuring: height 16 and size.x 0.16 give scale 0.01; space 0.5 of size.x is 0.08

struct Measuring : TextStyles {
   Font font;
   TextStyle style;

   void SetUp() override
   {
      TextStyles::SetUp();
      ASSERT_TRUE(LoadFont(font, MeasureFont()));
      // Set directly, without fontRef, because this font is a member of the fixture and not an
      // element of FontCache.
      style.font = &font;
      style.size = Vec2{0.16f, 0.1f};
      style.space = 0.5f;
   }
   Flt width(const char16_t *text, Byte mode, const Mems<TextPart> *pieces = nullptr)
   {
      // The mode stays set in the shared style after the call, so code that measures without this
      // helper has to choose its own.
      style.spacing = mode;
      return style.textWidth(reinterpret_cast<CChar *>(text), pieces ? pieces->data() : nullptr, pieces ? pieces->elms() : 0);
   }
};

TEST_F(Measuring, lettersMarksAndTheSpacingModes)
{
   // The last character has nothing after it and counts its full advance, and gaps stand only
   // between characters. Kerned "ab" is 0.04 + 0.12 + 0.08 = 0.24. In mono mode the glyph widths
   // drop out and each character takes a cell of 0.08.
   const struct { const char16_t *text; Byte mode; Flt want; } cases[] = {
      {u"ab",          SPACING_KERNED,  (4 + 12) * 0.01f + 0.08f},
      {u"ab",          SPACING_ADVANCE, (10 + 12) * 0.01f + 0.08f},
      {u"ab",          SPACING_MONO,    2 * 0.08f},
      {u"a\u0E31b",    SPACING_KERNED,  (4 + 12) * 0.01f + 0.08f}, // the mark: no width, no gap
      {u"",            SPACING_KERNED,  0},
      {u"z",           SPACING_KERNED,  16 * 0.01f},               // no glyph: the font's height
      {u"az",          SPACING_KERNED,  (10 + 16) * 0.01f + 0.08f}, // nothing to kern against
      {u"a,",          SPACING_KERNED,  (7 + 4) * 0.01f + 0.08f},  // beside a non-letter half the gap of 6
   };
   for(const auto &c : cases)
      EXPECT_NEAR(width(c.text, c.mode), c.want, 1e-6f) << int(c.mode);
   style.font = nullptr;
   EXPECT_EQ(width(u"ab", SPACING_KERNED), 0);
}

// Kerned pairs of codes below 256 are kept in a table the font fills as they are measured.
TEST_F(Measuring, kernedPairsFollowTheLoadedFontAndCodesPastTheTable)
{
   Gd::FontFields p;
   p.height = 16;
   // U+0152 is 338, past the 256 codes of the table. Its right profile is 255, so it is kerned
   // when it follows "a" but not when it precedes it.
   p.glyphs = {Glyph(u'a', 10, 255, 2), Glyph(u'b', 12, 0, 255), Glyph(0x0152, 11, 3, 255)};
   Font other;
   ASSERT_TRUE(LoadFont(other, Gd::Font(6, p)));
   style.font = &other;
   // U+0152 after "a": the band rule (2 + 3), not the table's entry of "a" and any low code
   EXPECT_NEAR(width(u"a\u0152", SPACING_KERNED), (10 - 5 + 11) * 0.01f + 0.08f, 1e-6f);
   EXPECT_NEAR(width(u"\u0152a", SPACING_KERNED), (11 + 10) * 0.01f + 0.08f, 1e-6f);
   EXPECT_NEAR(width(u"ab", SPACING_KERNED), (10 - 2 + 12) * 0.01f + 0.08f, 1e-6f);
   // This pair now has a measured advance of 10 - 2 - 0 = 8. The 4 expected after the reload would
   // come out as 8 if the old entry survived.
   EXPECT_EQ(other.advance(u'a', u'b', SPACING_KERNED), 8);

   // loaded again with other profiles: nothing measured before is kept
   ASSERT_TRUE(LoadFont(other, MeasureFont()));
   EXPECT_NEAR(width(u"ab", SPACING_KERNED), (4 + 12) * 0.01f + 0.08f, 1e-6f);
   EXPECT_EQ(other.advance(u'a', u'b', SPACING_KERNED), 4);
   other.reset();
   EXPECT_EQ(other.advance(u'a', u'b', SPACING_KERNED), 0); // no glyph and no height
}

TEST_F(Measuring, aLimitAndTheFirstLine)
{
   TextWalker w;
   style.spacing = SPACING_KERNED;
   // The limit of 3 leaves "aba". The last "a" counts its full 10, since the "b" behind the limit
   // no longer kerns it.
   w.begin(style, &font, reinterpret_cast<CChar *>(u"ababab"), nullptr, 0, 3);
   EXPECT_NEAR(w.width(false), (4 + 12 + 10) * 0.01f + 2 * 0.08f, 1e-6f);

   const char16_t *text = u"ab\nab";
   w.begin(style, &font, reinterpret_cast<CChar *>(text), nullptr, 0, -1);
   EXPECT_NEAR(w.lineWidth(), 0.24f, 1e-6f);
   // lineWidth measures up to the line feed and also steps over it, so the walker stands on the
   // second "ab", ready for the next line.
   EXPECT_EQ(w.text16, reinterpret_cast<CChar *>(text) + 3);
   EXPECT_EQ(w.chars, 0);

   // init takes the available width by reference and widens it slightly, so a caller must go on
   // with the changed value.
   Flt avail = 1;
   EXPECT_TRUE(w.init(style, avail));
   EXPECT_FLOAT_EQ(avail, 1 + 1.0f / 32768);
   EXPECT_EQ(w.panelMode, 2);
}

TEST_F(Measuring, textImageFontAndPanelPieces)
{
   Gd::PanelImageFields pf;
   pf.borders = {0, 0, 0.02f, 0.03f, 0, 0}; // middle row: left 0.02, right 0.03
   pf.minSize = {0, 0.2f};                  // lines of 0.1 halve the borders
   mount({item("img.img", Gd::Image(64, 32, [](int, int) { return std::array<std::uint8_t, 4>{}; })),
          item("frame.pimg", Gd::PanelImage(1, pf, Gd::Image(2, 2, [](int, int) { return std::array<std::uint8_t, 4>{}; }))),
          item("half.font", MeasureFont(8))});

   // An empty text piece adds neither width nor a gap, and spacing carries on across piece
   // borders, so the three pieces measure like one "abab".
   Mems<TextPart> empty; empty.setNum(3);
   empty[0].setKind(TEXT_PART_TEXT).text() = u"ab";
   empty[1].setKind(TEXT_PART_TEXT);
   empty[2].setKind(TEXT_PART_TEXT).text() = u"ab";
   EXPECT_NEAR(width(u"", SPACING_KERNED, &empty), width(u"abab", SPACING_KERNED), 1e-6f);
   EXPECT_NEAR(width(u"abab", SPACING_KERNED), (4 + 12 + 4 + 12) * 0.01f + 3 * 0.08f, 1e-6f);

   Mems<TextPart> image; image.setNum(1);
   image[0].setKind(TEXT_PART_IMAGE).image().requireName(u"img.img");
   ASSERT_TRUE(image[0].image());
   // The 2:1 image is scaled to the line height of 0.1, which makes it 0.2 wide. After a letter it
   // adds one gap, and in mono mode it keeps its own width instead of taking a cell.
   EXPECT_NEAR(width(u"", SPACING_KERNED, &image), 0.2f, 1e-6f);
   EXPECT_NEAR(width(u"a", SPACING_ADVANCE, &image), 0.1f + 0.2f + 0.08f, 1e-6f);
   EXPECT_NEAR(width(u"", SPACING_MONO, &image), 0.2f, 1e-6f);

   // "a" at 0.01, "a" in the half-height font at 0.02, "a" at 0.01 again, two gaps
   Mems<TextPart> back; back.setNum(4);
   // The same size.x over a height of 8 gives scale 0.16 / 8 = 0.02. The gap comes from the
   // style's size, so it stays 0.08.
   back[0].setKind(TEXT_PART_FONT).font().require(u"half.font");
   ASSERT_TRUE(back[0].font());
   back[1].setKind(TEXT_PART_TEXT).text() = u"a";
   back[2].setKind(TEXT_PART_FONT);         // null: back to the style's font
   back[3].setKind(TEXT_PART_TEXT).text() = u"a";
   EXPECT_NEAR(width(u"a", SPACING_ADVANCE, &back), 0.1f + 0.2f + 0.1f + 2 * 0.08f, 1e-6f);

   Mems<TextPart> panel; panel.setNum(2);
   panel[0].setKind(TEXT_PART_PANEL).panel().requireName(u"frame.pimg");
   ASSERT_TRUE(panel[0].panel());
   panel[1].setKind(TEXT_PART_TEXT).text() = u"ab";
   // The line height of 0.1 against the panel's 0.2 gives a factor of 0.5: 0.02 becomes 0.01 and
   // 0.03 becomes 0.015, for 0.265 in all.
   const Flt framed = 0.01f + 0.24f + 0.015f; // borders halved around "ab"
   EXPECT_NEAR(width(u"", SPACING_KERNED, &panel), framed, 1e-6f);
   // Growing the container keeps the opening frame and "ab" in place, so only the two new pieces
   // need filling.
   panel.setNum(4);
   panel[2].setKind(TEXT_PART_PANEL);       // ends the frame
   panel[3].setKind(TEXT_PART_TEXT).text() = u"a";
   EXPECT_NEAR(width(u"", SPACING_KERNED, &panel), framed + 0.08f + 0.1f, 1e-6f); // a space after the opening frame
   Mems<TextPart> tiny; tiny.setNum(1);           // an empty frame is as wide as the line is high
   tiny[0].setKind(TEXT_PART_PANEL).panel() = panel[0].panel();
   // The halved borders alone would come to 0.025, so the 0.1 here is the line height taking over.
   EXPECT_NEAR(width(u"", SPACING_KERNED, &tiny), 0.1f, 1e-6f);
}

} // namespace
} // namespace TG
