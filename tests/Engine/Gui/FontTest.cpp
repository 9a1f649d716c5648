// Fonts: the "FONT" reader in every version over the GUI data writer's files, the sheet
// conversion of memory sheets, the character maps with their fallback and the pair advance.
#include "Gui/Font.h"

#include "File/Cache.h"
#include "File/File.h"
#include "File/Pak.h"
#include "Graphics/Image/Image.h"
#include "Memory/Mem.h"
#include "Misc/Color.h"
#include "Misc/Str.h"

#include "GuiData.h"
#include "ImgFixtures.h"
#include "PakWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace TG {
namespace {

namespace Gd = GuiData;
namespace Fx = ImgFixtures;
using Bytes = Gd::Bytes;

constexpr std::uint8_t GfxRGBA8SRGB = 2, GfxBC1SRGB = 9; // "GFX" version 4 type numbers

// A 2 x 2 memory sheet, pixel i holding (10 + i, 20 + i, 30 + i, 40 + i).
Bytes GfxSheet()
{
   Bytes px;
   for(int i = 0; i < 4; i++) for(int c = 0; c < 4; c++) px.push_back(std::uint8_t(10 * (c + 1) + i));
   return Fx::GFX(4, {2, 2, 1, GfxRGBA8SRGB, IMAGE_MEMORY, 1}, px);
}

// Gives the glyph the same ink distance in each band, so a test can change single bands
// afterwards. The default 255 stands for a side without ink, which lets kerning take nothing off
// the width.
Gd::FontGlyphRec Glyph(char16_t chr, std::uint8_t width, std::uint8_t leftInk = 255, std::uint8_t rightInk = 255)
{
   Gd::FontGlyphRec g;
   g.chr = chr; g.width = width; g.height = 20; g.top = 1;
   g.left.fill(leftInk); g.right.fill(rightInk);
   g.tex = {0.25f, 0.5f, 0.75f, 1};
   return g;
}

// The File reads straight from the bytes of `b`, which need to live only for this call. The font
// may already hold data; the failure tests load twice into one font for that reason.
Bool Load(Font &font, const Bytes &b)
{
   File f(b.data(), Long(b.size()));
   return font.load(f);
}

// A reset map holds 0, not FontNoGlyph. Since 0 is also the index of the first glyph, the map
// entries mean something only together with the empty glyph list.
Bool IsReset(const Font &f)
{
   return !f.height && !f.subPixel && !f.paddingLeft && !f.paddingTop && !f.paddingRight && !f.paddingBottom
       && !f.glyphs.elms() && !f.sheets.elms() && !f.charMap[u'a'] && !f.charMap8[u'a'];
}

// The four paddings all differ, so a reader that takes them in another version's order gives a
// wrong value. Glyph b's box follows from them: 12 + 3 + 4 = 19 wide and 20 + 1 + 2 = 23 high.
Gd::FontFields Sample(std::uint32_t version)
{
   Gd::FontFields p;
   p.subPixel = 0; p.height = 24;
   p.paddingLeft = 3; p.paddingTop = 1; p.paddingRight = 4; p.paddingBottom = 2;
   p.glyphs = {Glyph(u'a', 250), Glyph(u'b', 12)};
   p.glyphs[1].left = {1, 2, 3, 4, 5, 6, 7, 8};
   p.glyphs[1].right = {9, 10, 11, 12, 13, 14, 15, 16};
   p.glyphs[0].boxWidth = 255; p.glyphs[0].boxHeight = 23; // versions 5 and 6 store them
   p.glyphs[1].boxWidth = 19;  p.glyphs[1].boxHeight = 23;
   p.sheets = {version == 6 ? Gd::Image(2, 2, [](int x, int y) { return std::array<std::uint8_t, 4>{std::uint8_t(x), std::uint8_t(y), 0, 0}; })
                            : GfxSheet()};
   return p;
}

TEST(FontFile, everyVersionReadsItsHeaderGlyphsAndSheets)
{
   const struct { std::uint32_t version; Byte left, top, right, bottom; Byte glyphTop, glyphHeight; Int mode; } cases[] = {
      {0, 3, 3, 4, 4, 0, 24, 0},            // top and bottom take left and right
      {1, 3, 1, 4, 2, 0, 24, 0},
      {2, 3, 1, 4, 2, 0, 24, 0},            // old records: top 0, the font's height
      {3, 3, 1, 4, 2, 1, 20, 0},            // left, right, top, bottom
      {4, 3, 1, 4, 2, 1, 20, 1},
      {5, 3, 1, 4, 2, 1, 20, 1},
      {6, 3, 1, 4, 2, 1, 20, -1},           // sheets kept as stored
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.version);
      Gd::FontFields fields = Sample(c.version);
      // Not zero, so a version that has the byte must really deliver it, while versions 0 and 1
      // must leave 0.
      fields.subPixel = 7;                  // versions 0 and 1 have no byte for it
      fields.sheets.clear();                // colour-channel sheets need none here
      Font font;
      ASSERT_TRUE(Load(font, Gd::Font(c.version, fields)));
      EXPECT_EQ(font.subPixel, c.version <= 1 ? 0 : 7);
      EXPECT_EQ(font.height, 24);
      EXPECT_EQ(font.paddingLeft, c.left);  EXPECT_EQ(font.paddingTop, c.top);
      EXPECT_EQ(font.paddingRight, c.right); EXPECT_EQ(font.paddingBottom, c.bottom);
      ASSERT_EQ(font.glyphs.elms(), 2);
      const FontGlyph &a = font.glyphs[0], &b = font.glyphs[1];
      EXPECT_EQ(a.chr, u'a');
      EXPECT_EQ(a.width, 250);
      EXPECT_EQ(a.boxWidth, 255);           // 250 + 3 + 4 clamped
      EXPECT_EQ(b.boxWidth, 19);
      EXPECT_EQ(b.top, c.glyphTop);
      EXPECT_EQ(b.height, c.glyphHeight);
      // Version 0 gives 24 + 3 + 4 = 31, versions 1 and 2 give 24 + 1 + 2 = 27, and from version 3
      // on the glyph's own height gives 20 + 1 + 2 = 23.
      EXPECT_EQ(b.boxHeight, c.glyphHeight + c.top + c.bottom);
      EXPECT_EQ(b.left[0], 1);  EXPECT_EQ(b.left[7], 8);
      EXPECT_EQ(b.right[0], 9); EXPECT_EQ(b.right[7], 16);
      EXPECT_FLOAT_EQ(b.tex[0], 0.25f); EXPECT_FLOAT_EQ(b.tex[3], 1);
   }
}

TEST(FontFile, sheetsBecomeTwoChannelsByTheVersionsChannelMode)
{
   for(std::uint32_t version = 0; version <= 6; version++)
   {
      SCOPED_TRACE(version);
      Font font;
      ASSERT_TRUE(Load(font, Gd::Font(version, Sample(version))));
      ASSERT_EQ(font.sheets.elms(), 1);
      Image &s = font.sheets[0];
      ASSERT_TRUE(s.lock(LOCK_READ));
      const Color c = s.color(1, 0);        // pixel 1: (11, 21, 31, 41)
      // Sample's version 6 image stores (x, y, 0, 0), so pixel (1, 0) must read back as 1 and 0.
      if(version == 6) { EXPECT_EQ(c.r, 1); EXPECT_EQ(c.g, 0); }
      else
      {
         EXPECT_EQ(s.type, IMAGE_R8G8);
         EXPECT_EQ(c.r, version >= 4 ? 21 : 11);  // mode 1 (green, alpha), mode 0 (red, green)
         EXPECT_EQ(c.g, version >= 4 ? 41 : 21);
      }
      s.unlock();
   }
}

TEST(FontFile, colourChannelSheetsTakeTheirLinearTwinAndBlockSheetsAreDecoded)
{
   Gd::FontFields sub = Sample(5);
   // With subPixel set the sheet keeps its four channels and only changes from the sRGB type to
   // the linear one. With 0, the same version 5 file would end as IMAGE_R8G8.
   sub.subPixel = 1;
   Font font;
   ASSERT_TRUE(Load(font, Gd::Font(5, sub)));
   EXPECT_EQ(font.sheets[0].type, IMAGE_R8G8B8A8);

   // One BC1 block: both end colours pure red (0xF800), every index 0.
   Gd::FontFields bc = Sample(3);
   // The end colours are little-endian, so the bytes 00 F8 make 0xF800: five red bits set, no
   // green or blue. Version 3 keeps (red, green), hence 255 and 0 below; pixel (3, 3) is the last
   // of the 4 x 4 block.
   bc.sheets = {Fx::GFX(4, {4, 4, 1, GfxBC1SRGB, IMAGE_MEMORY, 1}, Bytes{0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0})};
   Font decoded;
   ASSERT_TRUE(Load(decoded, Gd::Font(3, bc)));
   Image &s = decoded.sheets[0];
   EXPECT_EQ(s.type, IMAGE_R8G8);
   ASSERT_TRUE(s.lock(LOCK_READ));
   EXPECT_EQ(s.color(3, 3).r, 255);
   EXPECT_EQ(s.color(3, 3).g, 0);
   s.unlock();
}

TEST(FontFile, badFilesFailAndResetTheFont)
{
   const Bytes good = Gd::Font(6, Sample(6));
   Bytes wrongMagic = good; wrongMagic[0] = 'X';
   Gd::FontFields noSheets = Sample(6);
   const Bytes future = Gd::Font(7, noSheets);
   // The cast gives both list elements the type const Bytes *; without it the braces would mix two
   // pointer types and the loop would not compile.
   for(const Bytes *b : {static_cast<const Bytes *>(&wrongMagic), &future})
   {
      Font font;
      // Loading a good file first gives the failing load something to clear; on a new font the
      // reset check could pass without any clearing.
      ASSERT_TRUE(Load(font, good));
      EXPECT_FALSE(Load(font, *b));
      EXPECT_TRUE(IsReset(font));
   }
   for(std::uint32_t version : {1u, 3u, 6u})
   {
      const Bytes whole = Gd::Font(version, Sample(version));
      // Tries each proper prefix, from the empty file to the one lacking just its last byte. The
      // reader must therefore notice the end of the data in the header, the glyphs and the sheets
      // alike.
      for(size_t n = 0; n < whole.size(); n++)
      {
         Font font;
         ASSERT_TRUE(Load(font, whole));
         EXPECT_FALSE(Load(font, Bytes(whole.begin(), whole.begin() + long(n)))) << "version " << version << " cut at " << n;
         EXPECT_TRUE(IsReset(font));
      }
   }
}

TEST(FontFile, countsThatCannotFitFailWithoutAllocating)
{
   // As signed 32-bit numbers, 1 << 31 is negative and 0x7FFFFFFF is the largest positive one, so
   // both a sign mistake and an overflowing size are tried. The long long fields keep 0xFFFFFFFF
   // distinct from -1.
   const struct { std::uint32_t version; long long glyphs, sheets; } cases[] = {
      {6, 1ll << 31, -1}, {3, 1ll << 31, -1}, {6, -1, 1ll << 31}, {2, -1, 0xFFFFFFFFll}, {1, 0x7FFFFFFFll, -1},
   };
   for(const auto &c : cases)
   {
      Gd::FontFields p = Sample(c.version);
      p.glyphCount = c.glyphs;
      p.sheetCount = c.sheets;
      const Bytes b = Gd::Font(c.version, p);
      // Counted after the file's bytes are built and before the font exists, so neither count is
      // disturbed by `b`. The second count is taken while the font still lives, so its destructor
      // cannot hide memory the failed load kept.
      const Int before = LiveAllocationsNow();
      Font font;
      EXPECT_FALSE(Load(font, b)) << c.version;
      EXPECT_TRUE(IsReset(font));
      EXPECT_EQ(LiveAllocationsNow(), before);
   }
}

// ---------------------------------------------------------------------------------------------
// maps and advance

Font &Build(Font &font, const std::vector<Gd::FontGlyphRec> &glyphs)
{
   // The order of `glyphs` decides the indices the map tests expect. The load is checked with
   // EXPECT_TRUE because ASSERT_TRUE can only be used in a function returning void.
   Gd::FontFields p;
   p.height = 16;
   p.glyphs = glyphs;
   EXPECT_TRUE(Load(font, Gd::Font(6, p)));
   return font;
}

TEST(FontMaps, fallbackGapsDuplicatesAndTheNoBreakSpace)
{
   Font f;
   // Indices 0 to 5 in this order. The preferred fallback stands behind the other two, so choosing
   // by position instead of by the chain would give 0.
   Build(f, {Glyph(u'?', 5), Glyph(0xFFFD, 6), Glyph(0x2370, 7), Glyph(u'a', 8), Glyph(u'a', 9), Glyph(0, 3)});
   EXPECT_EQ(f.charMap[u'z'], 2);           // U+2370 comes first in the chain
   EXPECT_EQ(f.charMap8[u'z'], 2);
   EXPECT_EQ(f.charMap[u'a'], 3);           // the lowest index wins
   EXPECT_EQ(f.charMap[0], FontNoGlyph);    // code 0 never maps
   EXPECT_EQ(f.charMap[0xD800], FontNoGlyph); // nor do high surrogates
   EXPECT_EQ(f.charMap[0xDC00], 2);         // low ones do

   Font g;
   Build(g, {Glyph(u'?', 5), Glyph(0xFFFD, 6), Glyph(u' ', 4), Glyph(0xA0, 9)});
   // Without U+2370 the next in the chain is U+FFFD at index 1, ahead of the question mark at
   // index 0.
   EXPECT_EQ(g.charMap[u'z'], 1);
   EXPECT_EQ(g.charMap[0xA0], 2);           // the space glyph, not its own
   // The 8-bit map differs from the full one here: it keeps the glyph stored for 0xA0 itself.
   EXPECT_EQ(g.charMap8[0xA0], 3);

   Font none;
   Build(none, {Glyph(u'a', 8)});
   EXPECT_EQ(none.charMap[u'z'], FontNoGlyph);
   EXPECT_EQ(none.advance(u'z', u'a', SPACING_KERNED), 16); // the font's height
   EXPECT_EQ(none.advance(0, u'a', SPACING_KERNED), 0);
}

TEST(FontMaps, charactersOfTheEmojiPakKeepNoFallbackInTheFullMap)
{
   std::vector<PakWriter::Item> items(1);
   items[0].path = "\xE2\x9D\xA4.img";      // U+2764
   items[0].data = {1};
   Bytes bytes;
   std::string error;
   ASSERT_TRUE(PakWriter::Build(items, PakWriter::Options(), bytes, error)) << error;
   Pak pak;
   ASSERT_EQ(pak.loadMem(bytes.data(), Long(bytes.size())), PAK_OK);
   // The pointer has to be set while the font loads, since that is when the maps are built. It is
   // cleared before the checks and before the local `pak` ends; Build does not leave this test
   // early, so the clearing is reached.
   GuiEmojiPak = &pak;
   Font f;
   Build(f, {Glyph(u'?', 5)});
   GuiEmojiPak = nullptr;
   EXPECT_EQ(f.charMap[0x2764], FontNoGlyph);
   EXPECT_EQ(f.charMap[0x2765], 0);
   Font before;                             // loaded without the pak: the fallback stays
   Build(before, {Glyph(u'?', 5)});
   EXPECT_EQ(before.charMap[0x2764], 0);
}

TEST(FontAdvance, spacingModesAndTheBandProfiles)
{
   Gd::FontGlyphRec a = Glyph(u'a', 10, 255, 2), b = Glyph(u'b', 12, 4, 255), dot = Glyph(u'.', 4, 4, 255);
   // The smallest sum within one band counts, not each side's own minimum: those would be 1 and 4,
   // giving an advance of 10 - 5 = 5 instead of 4.
   a.right[3] = 1; b.left[3] = 6;           // band 3: gap 7, above band 0's 6
   dot.left[3] = 5;                         // a then ".": 6 in every band
   Gd::FontGlyphRec open = Glyph(u'c', 9); // no ink in any band
   Font f;
   Build(f, {a, b, dot, open});
   const struct { Char prev, next; Byte mode; Int want; } cases[] = {
      {u'a', u'b', SPACING_MONO,    0},
      {u'a', u'b', SPACING_ADVANCE, 10},
      {u'a', u'b', SPACING_KERNED,  4},     // 10 - min(2 + 4, 1 + 6)
      {u'a', u'.', SPACING_KERNED,  7},     // beside a non-letter: 10 - 6 / 2
      {u'c', u'b', SPACING_KERNED,  9},     // every band of prev 255: no reduction
      {u'a', 0,    SPACING_KERNED,  10},
   };
   for(const auto &c : cases) EXPECT_EQ(f.advance(c.prev, c.next, c.mode), c.want) << char(c.prev) << char(c.next) << int(c.mode);
}

// The pair rule's one-bit table is built on its first call; concurrent first calls all see it whole.
TEST(FontMaps, nonLetterBitsAreTheTextTablesNonLetterFlagFromEveryThread)
{
   const struct { Char c; Bool nonLetter; } cases[] = {
      {u'a', false}, {u'Z', false}, {u'\u017B', false}, {u'\u0E01', false}, // letters, Latin and Thai
      {u'_', true}, {u' ', true}, {u'1', true}, {u'.', true}, {u'\u2014', true}, {0, true},
   };
   std::vector<std::thread> threads;
   std::atomic<Int> wrong{0};
   // All four threads start before the main thread asks anything, so this test does not build the
   // table ahead of them.
   for(Int t = 0; t < 4; t++)
      threads.emplace_back([&] {
         for(const auto &c : cases) if(FontNonLetter(c.c) != c.nonLetter) wrong++;
      });
   // The threads use `cases` and `wrong` by reference, so they must end before either goes out of
   // scope; destroying a thread not yet joined would also terminate the process.
   for(std::thread &t : threads) t.join();
   EXPECT_EQ(wrong.load(), 0);
   // Repeats the questions on one thread, where a failure names the character code; the shared
   // counter tells only how many answers were wrong.
   for(const auto &c : cases) EXPECT_EQ(FontNonLetter(c.c), c.nonLetter) << Int(c.c);
}

} // namespace
} // namespace TG
