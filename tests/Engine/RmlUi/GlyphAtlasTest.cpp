/*
 * Checks two ways of packing glyph rectangles without touching a font or the GPU. An AtlasLayout
 * collects every rectangle first and places them all in one Generate call, while a GlyphPageSet
 * places each glyph as it arrives and adds pages as needed. Fixed cases pin exact sizes and
 * coordinates; the last test runs both packers on the same random sizes and compares the boxes on
 * each sheet or page. Sheets keep a free pixel on all four sides, whereas pages start at 0 and
 * keep one only to the right and below.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "RmlUi/Font/GlyphAtlas.h"

namespace {

// A placed glyph's corner and size, without its gap.
struct Box {
   int x, y, width, height;
};

// True when a and b, each with its free column to the right and free row below, share a pixel.
bool overlapWithGaps(const Box &a, const Box &b)
{
   // With widths of 10, boxes at x 1 and 12 are apart, since 12 < 1 + 10 + 1 is false; at x 11
   // they would count as overlapping.
   return a.x < b.x + b.width + 1 && b.x < a.x + a.width + 1 && a.y < b.y + b.height + 1 && b.y < a.y + a.height + 1;
}

TEST(AtlasLayout, tenSmallGlyphsFitOneSheetOfTwoPerShelf)
{
   TG::AtlasLayout layout;
   for(int id = 0; id < 10; ++id) layout.AddRect(id, 10, 10);
   ASSERT_TRUE(layout.Generate(1024));
   ASSERT_EQ(layout.GetNumSheets(), 1);
   // Two glyphs end at 12 + 10 = 22; a third would start at 23 and end at 33, past the width of
   // 32.
   EXPECT_EQ(layout.GetSheet(0).width, 32);
   // The fifth shelf starts at 45 and ends at 55, so 64 holds it where 32 would hold only two
   // shelves.
   EXPECT_EQ(layout.GetSheet(0).height, 64);
   ASSERT_EQ(layout.GetSheet(0).shelves.size(), 5u);
   for(int i = 0; i < 10; ++i)
   {
      const TG::AtlasRect &r = layout.GetRect(i);
      EXPECT_EQ(r.sheet, 0);
      EXPECT_EQ(r.x, i % 2 == 0 ? 1 : 12);
      EXPECT_EQ(r.y, 1 + (i / 2) * 11);
   }
}

TEST(AtlasLayout, sheetGrowsToTheMaximumAndNoFurther)
{
   TG::AtlasLayout tooWide;
   // The border pixels count: 1 + 1023 + 1 = 1025, one more than the limit, while 1022 below fits
   // exactly.
   tooWide.AddRect(1, 1023, 10);
   EXPECT_FALSE(tooWide.Generate(1024));

   TG::AtlasLayout widest;
   widest.AddRect(1, 1022, 10);
   ASSERT_TRUE(widest.Generate(1024));
   ASSERT_EQ(widest.GetNumSheets(), 1);
   EXPECT_EQ(widest.GetSheet(0).width, 1024);
   EXPECT_EQ(widest.GetSheet(0).height, 1024);
   EXPECT_EQ(widest.GetRect(0).x, 1);

   // More than one full sheet holds: the rest goes on to a second one.
   TG::AtlasLayout many;
   for(int id = 0; id < 2; ++id) many.AddRect(id, 1000, 1000);
   ASSERT_TRUE(many.Generate(1024));
   EXPECT_EQ(many.GetNumSheets(), 2);
   EXPECT_EQ(many.GetRect(1).sheet, 1);
}

TEST(AtlasLayout, zeroWidthIsPlacedWithoutTakingRoomAndPixelsPointIntoTheSheet)
{
   TG::AtlasLayout layout;
   layout.AddRect(7, 0, 12);
   layout.AddRect(8, 5, 12);
   ASSERT_TRUE(layout.Generate(1024));
   // GetRect takes the order of adding, not the id: index 0 is the rectangle added with id 7.
   ASSERT_EQ(layout.GetRect(0).sheet, 0);
   EXPECT_EQ(layout.GetRect(0).x, 1);
   EXPECT_EQ(layout.GetRect(1).x, 1);   // the space glyph took none
   TG::AtlasSheet &sheet = layout.GetSheet(0);
   const std::vector<uint8_t> pixels = sheet.AllocatePixels();
   ASSERT_EQ(pixels.size(), size_t(sheet.width * sheet.height * 4));
   EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0), long(pixels.size()));
   const TG::AtlasRect &r = layout.GetRect(1);
   EXPECT_EQ(r.stride, sheet.width * 4);
   // The rectangle points into the very buffer that was returned, so it is usable only while that
   // vector keeps its storage.
   EXPECT_EQ(r.pixels, pixels.data() + r.y * r.stride + r.x * 4);
}

TEST(GlyphPageSet, pagesStartAtTheirSizeForTheirTurnAndDoubleToFit)
{
   TG::GlyphPageSet pages;
   int page = -1, x = -1, y = -1;
   ASSERT_TRUE(pages.Place(1, 300, 20, page, x, y));
   EXPECT_EQ(pages.Pages()[0].width, 512);
   EXPECT_EQ(pages.Pages()[0].height, 128);
   EXPECT_EQ((std::vector<int>{page, x, y}), (std::vector<int>{0, 0, 0}));
   // Beside the first glyph it would span 301 to 601, past 512; the new shelf starts at 20 + 1.
   ASSERT_TRUE(pages.Place(2, 300, 20, page, x, y));   // no room beside it: a new shelf
   EXPECT_EQ((std::vector<int>{page, x, y}), (std::vector<int>{0, 0, 21}));
   ASSERT_TRUE(pages.Place(3, 10, 200, page, x, y));   // too tall for the first page
   EXPECT_EQ(page, 1);
   EXPECT_EQ(pages.Pages()[1].width, 512);
   EXPECT_EQ(pages.Pages()[1].height, 256);
   ASSERT_TRUE(pages.Place(4, 10, 300, page, x, y));
   EXPECT_EQ(page, 2);
   EXPECT_EQ(pages.Pages()[2].width, 1024);
   EXPECT_EQ(pages.Pages()[2].height, 512);
   ASSERT_TRUE(pages.Place(5, 5, 5, page, x, y));   // fits the last page again; earlier ones are never revisited
   EXPECT_EQ((std::vector<int>{page, x, y}), (std::vector<int>{2, 11, 0}));

   EXPECT_FALSE(pages.Place(6, 1100, 10, page, x, y));
   // A height of 1024 is refused because the free row below would make it 1025.
   EXPECT_FALSE(pages.Place(6, 10, 1024, page, x, y));
   EXPECT_FALSE(pages.Place(6, 0, 10, page, x, y));
   // Refused glyphs leave no empty page behind.
   EXPECT_EQ(pages.Pages().size(), 3u);
   pages.Clear();
   EXPECT_TRUE(pages.Pages().empty());
}

TEST(GlyphPageSet, twelveGlyphsOfTwentyFillAShelfOfTheFirstPage)
{
   TG::GlyphPageSet pages;
   int page = -1, x = -1, y = -1;
   for(int i = 0; i < 12; ++i)
   {
      ASSERT_TRUE(pages.Place(i, 20, 20, page, x, y));
      EXPECT_EQ((std::vector<int>{page, x, y}), (std::vector<int>{0, 21 * i, 0}));
   }
   // The shelf's next spot is 21 * 12 = 252, and the glyph would end at 272, so it wraps.
   ASSERT_TRUE(pages.Place(12, 20, 20, page, x, y));
   EXPECT_EQ((std::vector<int>{page, x, y}), (std::vector<int>{0, 0, 21}));
   const TG::PagePlacement &last = pages.Pages()[0].placements.back();
   // The recorded size is the glyph's own 20, without the gap.
   EXPECT_EQ((std::vector<int>{last.key, last.x, last.y, last.width, last.height}), (std::vector<int>{12, 0, 21, 20, 20}));
}

// Random sets of glyph sizes: every rectangle in bounds and apart from the others by its gaps.
TEST(GlyphAtlas, randomSetsNeverOverlapAndStayInBounds)
{
   // The fixed seed makes a failing set number repeatable.
   std::mt19937 random(66);
   for(int set = 0; set < 3000; ++set)
   {
      // Every tenth set draws sides up to 400, which pushes the packers to larger sizes; 0 is
      // included to cover empty glyphs.
      std::uniform_int_distribution<int> count(1, 60), side(0, set % 10 == 0 ? 400 : 40);
      const int n = count(random);
      TG::AtlasLayout layout;
      TG::GlyphPageSet pages;
      std::vector<std::vector<Box>> onPage;
      for(int id = 0; id < n; ++id)
      {
         const int w = side(random), h = side(random);
         layout.AddRect(id, w, h);
         int page = 0, x = 0, y = 0;
         // Refusal is expected here, for instance for a width of 0; the layout still keeps that
         // rectangle.
         if(!pages.Place(id, w, h, page, x, y)) continue;
         // Growing only is safe to rely on because Place never returns to an earlier page; a
         // smaller index would drop recorded boxes.
         onPage.resize(size_t(page) + 1);
         const TG::GlyphPage &p = pages.Pages()[size_t(page)];
         ASSERT_TRUE(x >= 0 && y >= 0 && x + w + 1 <= p.width && y + h + 1 <= p.height) << set;
         for(const Box &b : onPage[size_t(page)]) ASSERT_FALSE(overlapWithGaps(b, {x, y, w, h})) << set;
         onPage[size_t(page)].push_back({x, y, w, h});
      }
      ASSERT_TRUE(layout.Generate(1024)) << set;
      std::vector<std::vector<Box>> onSheet(size_t(layout.GetNumSheets()));
      for(int i = 0; i < layout.GetNumRects(); ++i)
      {
         const TG::AtlasRect &r = layout.GetRect(i);
         // Must hold before the sheet number is used as an index below.
         ASSERT_GE(r.sheet, 0) << set;
         const TG::AtlasSheet &s = layout.GetSheet(r.sheet);
         ASSERT_TRUE(r.x >= 1 && r.y >= 1 && r.x + r.width + 1 <= s.width && r.y + r.height + 1 <= s.height) << set;
         const Box box{r.x, r.y, r.width, r.height};
         // Zero-size boxes share their spot with the next; only boxes with pixels must stay apart.
         if(r.width == 0 || r.height == 0) continue;
         for(const Box &b : onSheet[size_t(r.sheet)]) ASSERT_FALSE(overlapWithGaps(b, box)) << set;
         onSheet[size_t(r.sheet)].push_back(box);
      }
   }
}

} // namespace
