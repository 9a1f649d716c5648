// Line splitting: word wrap over a font of fixed advances (letters 10, space 5, at scale 1 with
// no extra spacing), line feeds only, clusters, pieces, the widest line and the line views.
#include "Gui/TextLine.h"
#include "Gui/PanelImage.h"
#include "Gui/TextPart.h"

#include "File/Cache.h"
#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Image/ImageCache.h"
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

Gd::Bytes FixedFont(std::uint8_t height = 10)
{
   Gd::FontFields p;
   p.height = height;                          // characters without a glyph (CJK, surrogates) advance 10 too
   for(char16_t c = u'a'; c <= u'z'; c++)
   {
      Gd::FontGlyphRec g;
      g.chr = c; g.width = 10; g.height = 10;
      g.left.fill(255); g.right.fill(255);
      p.glyphs.push_back(g);
   }
   Gd::FontGlyphRec sp;
   sp.chr = u' '; sp.width = 5; sp.height = 10; sp.left.fill(255); sp.right.fill(255);
   p.glyphs.push_back(sp);
   Gd::FontGlyphRec mark = sp;
   mark.chr = 0x0E34; mark.width = 0;      // a Thai vowel mark riding on its consonant
   p.glyphs.push_back(mark);
   return Gd::Font(6, p);
}

struct LineCase { const char16_t *text; Flt width; Bool wrap; std::vector<std::pair<Int, Int>> lines; }; // {start, chars}

struct Splitting : ::testing::Test {
   Font font;
   TextStyle style;
   TextWalker walker;
   Memc<TextLine> lines;
   std::filesystem::path dir;

   void SetUp() override
   {
      const Gd::Bytes b = FixedFont();
      File f(b.data(), Long(b.size()));
      ASSERT_TRUE(font.load(f));
      style.font = &font;
      style.size = Vec2{10, 10};
      style.space = 0;
      style.spacing = SPACING_ADVANCE;
      dir = std::filesystem::temp_directory_path() / ("text_lines_" + std::to_string(getpid()));
      std::filesystem::create_directories(dir);
   }
   void TearDown() override
   {
      lines.del();
      for(Cache *c : {&PanelImageCache, &ImageCache, &FontCache}) { c->del(); c->mode = CACHE_FAIL_NULL; }
      Paks.del();
      std::filesystem::remove_all(dir);
   }
   void split(const char16_t *text, Flt width, Bool wrap, const Mems<TextPart> *pieces = nullptr, Flt *maxWidth = nullptr)
   {
      SplitTextLines(walker, lines, style, width, wrap, nullptr, reinterpret_cast<CChar *>(text),
                     pieces ? pieces->data() : nullptr, pieces ? pieces->elms() : 0, maxWidth);
   }
   std::vector<std::pair<Int, Int>> got()const
   {
      std::vector<std::pair<Int, Int>> r;
      for(Int i = 0; i < lines.elms(); i++) r.emplace_back(lines[i].start, lines[i].chars);
      return r;
   }
   void mountImage()
   {
      std::string error;
      const std::string pak = (dir / "img.pak").string();
      const auto clear = [](int, int) { return std::array<std::uint8_t, 4>{}; };
      PakWriter::Item i, f, big;
      big.path = "big.font";
      big.data = FixedFont(5);             // at line height 10 its letters take 20
      i.path = "wide.img";
      i.data = Gd::Image(64, 32, clear);   // 2:1, 20 wide at line height 10
      Gd::PanelImageFields pf;
      pf.borders = {0, 0, 2, 3, 0, 0};     // middle row: left 2, right 3
      pf.minSize = {0, 10};                // the line height: borders unscaled
      f.path = "frame.pimg";
      f.data = Gd::PanelImage(1, pf, Gd::Image(2, 2, clear));
      ASSERT_TRUE(PakWriter::Write(pak, {i, f, big}, PakWriter::Options(), error)) << error;
      ASSERT_TRUE(Paks.add(Str(pak.c_str())));
   }
};

TEST_F(Splitting, wordsCharactersAndClusters)
{
   const LineCase cases[] = {
      {u"hello world",  110, true,  {{0, -1}}},                   // 105 wide: fits
      {u"hello world",  100, true,  {{0, 5}, {6, -1}}},           // the space dropped at the break
      {u"abcdefgh",      35, true,  {{0, 3}, {3, 3}, {6, -1}}},   // a word wider than the line breaks where it stops fitting
      {u"ab",             5, true,  {{0, 1}, {1, -1}}},           // a line keeps its first character
      {u"a\n\nb",       100, false, {{0, 1}, {2, 0}, {3, -1}}},
      {u"a\n\nb",       100, true,  {{0, 1}, {2, 0}, {3, -1}}},
      {u"ab cd",      1000, false, {{0, -1}}},
      {u"\u4E00\u4E8C\u4E09\u56DB", 25, true, {{0, 2}, {2, -1}}}, // CJK breaks between any two
      {u"ab\u4E00",      25, true,  {{0, 2}, {2, -1}}},           // and between a letter and CJK
      {u"\u0E01\u0E34\u0E01\u0E34", 15, true, {{0, 2}, {2, -1}}}, // the mark stays with its consonant
      {u"a\U0001F600",   15, true,  {{0, 1}, {1, -1}}},           // the pair moves down whole
      {u"\U0001F600\U0001F600", 15, true, {{0, 2}, {2, -1}}},
      {u"",              10, true,  {{0, -1}}},
   };
   for(size_t i = 0; i < std::size(cases); i++)
   {
      split(cases[i].text, cases[i].width, cases[i].wrap);
      EXPECT_EQ(got(), cases[i].lines) << "case " << i;
   }
   style.font = nullptr;
   split(u"abc", 100, true);
   EXPECT_EQ(lines.elms(), 0);
}

TEST_F(Splitting, linesResumeWhereTheyStart)
{
   const char16_t *text = u"hello world";
   split(text, 100, true);
   ASSERT_EQ(lines.elms(), 2);
   EXPECT_EQ(lines[1].text16, reinterpret_cast<CChar *>(text) + 6);
   TextWalker m;
   m.begin(style, &font, nullptr, nullptr, 0, -1);
   EXPECT_NEAR(m.widthOfLine(lines[0]), 50, 1e-4f);
   EXPECT_NEAR(m.widthOfLine(lines[1]), 50, 1e-4f);

   const char8_t *latin = u8"ab cd";       // the 8-bit text walks the same way
   SplitTextLines(walker, lines, style, 30, true, reinterpret_cast<const Char8 *>(latin), nullptr, nullptr, 0);
   ASSERT_EQ(lines.elms(), 2);
   EXPECT_EQ(lines[1].start, 3);
   EXPECT_EQ(lines[1].text16, nullptr);
   EXPECT_EQ(lines[1].text8, reinterpret_cast<const Char8 *>(latin) + 3);
}

TEST_F(Splitting, colourAndImagePieces)
{
   Mems<TextPart> colour; colour.setNum(2);
   colour[0].setKind(TEXT_PART_COLOR).color() = Color{255, 0, 0, 255};
   colour[1].setKind(TEXT_PART_TEXT).text() = u" bbb";
   split(u"aaa", 50, true, &colour);
   ASSERT_EQ(got(), (std::vector<std::pair<Int, Int>>{{0, 3}, {4, -1}}));
   EXPECT_EQ(lines[0].color.r, style.color.r);
   EXPECT_EQ(lines[1].color.r, 255);
   EXPECT_EQ(lines[1].color.g, 0);

   mountImage();
   Mems<TextPart> image; image.setNum(1);
   image[0].setKind(TEXT_PART_IMAGE).image().requireName(u"wide.img");
   ASSERT_TRUE(image[0].image());
   split(u"aaaa", 55, true, &image);        // 15 left, the image needs 20: it moves down
   ASSERT_EQ(got(), (std::vector<std::pair<Int, Int>>{{0, 4}, {4, -1}}));
   EXPECT_EQ(lines[1].piece, image.data());
   EXPECT_EQ(lines[1].pieces, 1);

   Mems<TextPart> after; after.setNum(2);
   after[0].setKind(TEXT_PART_IMAGE).image().requireName(u"wide.img");
   after[1].setKind(TEXT_PART_TEXT).text() = u"aaaa";
   split(u"", 45, true, &after);            // no space after the image, yet the text wraps right after it
   ASSERT_EQ(got(), (std::vector<std::pair<Int, Int>>{{0, 1}, {1, -1}}));
   EXPECT_EQ(lines[1].piece, after.data() + 1); // the text piece after the image, not walked yet
}

TEST_F(Splitting, aFontPieceScalesWhatFollows)
{
   mountImage();
   Mems<TextPart> big; big.setNum(2);
   big[0].setKind(TEXT_PART_FONT).font().require(u"big.font");
   ASSERT_TRUE(big[0].font());
   big[1].setKind(TEXT_PART_TEXT).text() = u"ab";
   split(u"a", 35, true, &big);            // "a" 10 + "a" 20 fit; "b" needs 20 of the 5 left
   ASSERT_EQ(got(), (std::vector<std::pair<Int, Int>>{{0, 2}, {2, -1}}));
   EXPECT_EQ(lines[0].font, &font);
   EXPECT_EQ(lines[1].font, big[0].font().get());
}

TEST_F(Splitting, panelBordersTakeLineWidth)
{
   mountImage();
   Mems<TextPart> closed; closed.setNum(4);
   closed[0].setKind(TEXT_PART_PANEL).panel().requireName(u"frame.pimg");
   ASSERT_TRUE(closed[0].panel());
   closed[1].setKind(TEXT_PART_TEXT).text() = u"ab";
   closed[2].setKind(TEXT_PART_PANEL);     // ends the frame
   closed[3].setKind(TEXT_PART_TEXT).text() = u" cd";
   split(u"", 50, true, &closed);          // 5 of borders and "ab cd" at 45
   EXPECT_EQ(got(), (std::vector<std::pair<Int, Int>>{{0, -1}}));
   split(u"", 45, true, &closed);
   ASSERT_EQ(got(), (std::vector<std::pair<Int, Int>>{{0, 2}, {3, -1}}));
   EXPECT_EQ(lines[0].panel, nullptr);
   EXPECT_EQ(lines[1].panel, nullptr);

   Mems<TextPart> open; open.setNum(2);
   open[0].setKind(TEXT_PART_PANEL).panel().requireName(u"frame.pimg");
   open[1].setKind(TEXT_PART_TEXT).text() = u"abcd";
   split(u"", 30, true, &open);            // 25 inside the borders: two letters a line, each line framed
   ASSERT_EQ(got(), (std::vector<std::pair<Int, Int>>{{0, 2}, {2, -1}}));
   EXPECT_EQ(lines[1].panel, open[0].panel().get());
}

TEST_F(Splitting, widestLine)
{
   const struct { Byte mode; Flt space; const char16_t *text; Flt width; Bool wrap; Flt want; } cases[] = {
      {SPACING_ADVANCE, 0, u"ab ",      100, true,  20},  // the trailing space is not part of the width
      {SPACING_KERNED,  0, u"ab ",      100, true,  20},
      {SPACING_ADVANCE, 0, u"ab cde",    35, true,  30},  // the lines "ab" and "cde"
      {SPACING_ADVANCE, 0, u"abc  d",    40, true,  30},  // the second space breaks: neither counts
      {SPACING_ADVANCE, 0, u"abc\nd",  1000, false, 30},
      {SPACING_MONO,    1, u"ab ",      100, true,  30},  // cells: the space takes one
   };
   for(const auto &c : cases)
   {
      style.spacing = c.mode;
      style.space = c.space;
      Flt widest = -1;
      split(c.text, c.width, c.wrap, nullptr, &widest);
      EXPECT_NEAR(widest, c.want, 1e-4f) << int(c.mode) << " width " << c.width;
   }
}

TEST_F(Splitting, everyContainerHoldsTheLines)
{
   const std::vector<std::pair<Int, Int>> want{{0, 5}, {6, -1}};
   const auto check = [&](auto &container) {
      MemPtr<TextLine> view(container);
      SplitTextLines(walker, view, style, 100, true, nullptr, reinterpret_cast<CChar *>(u"hello world"), nullptr, 0);
      ASSERT_EQ(view.elms(), 2);
      for(Int i = 0; i < 2; i++) { EXPECT_EQ(view[i]->start, want[i].first); EXPECT_EQ(view[i]->chars, want[i].second); }
   };
   Mems<TextLine> s; check(s);
   Memc<TextLine> c; check(c);
   Memt<TextLine, 4> t; check(t);
   Memb<TextLine> b; check(b);
   Memx<TextLine> x; check(x);
   Meml<TextLine> l; check(l);
   check(GuiTextLines);
   GuiTextLines.del();

   TextLine held[2];
   EXPECT_DEATH(SplitTextLines(walker, MemPtr<TextLine>(held, 2), style, 100, true, nullptr, reinterpret_cast<CChar *>(u"a"), nullptr, 0),
                "'MemPtr.clear' does not support PTR mode");
}

} // namespace
} // namespace TG
