/*
 * Checks the rectangle list with small cases worked out by hand and with random lists compared
 * against a 64 x 64 bitmap. The hand cases compare rectangles in list order, so a change in the
 * order in which pieces are emitted or merged fails them even when the covered pixels stay the
 * same. Make fills a list raw and Added goes through the merging add, which lets subtraction run
 * on lists that were not tidied first.
 */
#include "Graphics/RenderGraph/RectList.h"

#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <random>
#include <string>
#include <vector>

using namespace TG;

namespace {

using Rects = std::vector<std::array<Int, 4>>;

// The Memc qualifier picks the base container's add, so rectangles go in unchanged, without the
// merging and covered-rectangle handling of the list's own add.
RectList Make(const Rects &rects)
{
   RectList list;
   for(const auto &r : rects) list.Memc<PixelRect>::add({r[0], r[1], r[2], r[3]});
   return list;
}

Rects Of(const RectList &list)
{
   Rects rects;
   for(Int i = 0; i < list.elms(); i++) rects.push_back({list[i].x0, list[i].y0, list[i].x1, list[i].y1});
   return rects;
}

RectList Subtract(const Rects &a, const Rects &b)
{
   RectList out;
   SubtractRects(Make(a), Make(b), out);
   return out;
}

RectList Added(const Rects &rects)
{
   RectList list;
   for(const auto &r : rects) list.add({r[0], r[1], r[2], r[3]});
   return list;
}

// 64 rectangles of 1 x 2 pixels two columns apart (no shared edge), with a 1 x 1 one at index 10 and
// another 1 x 1 at index 40; the 65th, also 2 pixels, goes elsewhere. The earlier 1 x 1 is the one dropped.
RectList SixtyFiveth()
{
   RectList list;
   // Rectangle i covers column 2i only: index 10 covers column 20 and leaves column 21 free, so
   // nothing merges and the list reaches 64 entries.
   for(Int i = 0; i < 64; i++) list.addBounded({i * 2, 0, i * 2 + 1, i == 10 || i == 40 ? 1 : 2});
   EXPECT_EQ(list.elms(), 64);
   list.addBounded({0, 10, 1, 12});
   return list;
}

TEST(RectList, fixedCases)
{
   struct Case { const char *name; RectList result; Rects expected; Long area; };
   // Index 10 is gone, index 40 keeps its single pixel and the new rectangle comes last. The area
   // is 62 rectangles of 2 pixels, 1 for index 40 and 2 for the newcomer: 127.
   const Rects nearlyAll = [] { Rects r; for(Int i = 0; i < 64; i++) if(i != 10) r.push_back({i * 2, 0, i * 2 + 1, i == 40 ? 1 : 2}); r.push_back({0, 10, 1, 12}); return r; }();
   // In the hole case the top and bottom strips take the full width and the side pieces only the
   // rows of the hole: 48 + 48 + 16 + 16 = 128, which is 144 - 16.
   const Case cases[] = {
      {"full cover", Subtract({{4, 5, 10, 12}}, {{2, 3, 20, 30}}), {}, 0},
      {"hole: top, bottom, left, right", Subtract({{0, 0, 12, 12}}, {{4, 4, 8, 8}}),
       {{0, 0, 12, 4}, {0, 8, 12, 12}, {0, 4, 4, 8}, {8, 4, 12, 8}}, 128},
      {"corner overlap", Subtract({{6, 6, 12, 12}}, {{0, 0, 8, 8}}), {{6, 8, 12, 12}, {8, 6, 12, 8}}, 32},
      {"two kept apart", Added({{0, 0, 4, 4}, {8, 0, 12, 4}}), {{0, 0, 4, 4}, {8, 0, 12, 4}}, 32},
      {"gap between them", [] { RectList out; SubtractRects(Make({{4, 0, 8, 4}}), Added({{0, 0, 4, 4}, {8, 0, 12, 4}}), out); return out; }(),
       {{4, 0, 8, 4}}, 16},
      {"side by side merge", Added({{0, 0, 4, 4}, {4, 0, 8, 4}}), {{0, 0, 8, 4}}, 32},
      {"empty add", Added({{0, 0, 4, 4}, {6, 0, 6, 9}, {2, 7, 9, 7}}), {{0, 0, 4, 4}}, 16},
      {"covered add", Added({{0, 0, 8, 8}, {20, 0, 24, 4}, {2, 2, 6, 6}}), {{0, 0, 8, 8}, {20, 0, 24, 4}}, 80},
      {"early stop", Subtract({{0, 0, 4, 4}, {10, 10, 12, 12}}, {{0, 0, 4, 4}, {10, 10, 12, 12}, {-100, -100, 100, 100}, {0, 0, 1, 1}}), {}, 0},
      {"65th rectangle", SixtyFiveth(), nearlyAll, 62 * 2 + 1 + 2},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Of(c.result), c.expected);
      EXPECT_EQ(c.result.area(), c.area);
   }
}

TEST(RectList, mergesChainAndStackWhateverTheOrder)
{
   // The third rectangle joins the first two only once they have merged: the scan has to restart.
   EXPECT_EQ(Of(Added({{0, 0, 4, 2}, {4, 0, 8, 2}, {0, 2, 8, 4}})), (Rects{{0, 0, 8, 4}}));
   // Here the first two share no complete edge, 8 columns against 4. The third joins the second
   // into {0, 0, 8, 2}, which then stacks on the first.
   EXPECT_EQ(Of(Added({{0, 2, 8, 4}, {4, 0, 8, 2}, {0, 0, 4, 2}})), (Rects{{0, 0, 8, 4}}));
   // An overlapping add keeps only the uncovered part, which then merges back into one rectangle.
   EXPECT_EQ(Of(Added({{0, 0, 4, 4}, {2, 0, 6, 4}})), (Rects{{0, 0, 6, 4}}));
}

TEST(RectList, subtractMayWriteIntoEitherInput)
{
   RectList a = Make({{0, 0, 12, 12}}), b = Make({{4, 4, 8, 8}});
   // The output is also an input, so the input must not be overwritten while it is still being
   // read. b becomes the ring around the hole, 144 - 16 = 128, and a minus that ring gives the
   // hole back.
   SubtractRects(a, b, b);
   EXPECT_EQ(b.area(), 128);
   SubtractRects(a, b, a);
   EXPECT_EQ(Of(a), (Rects{{4, 4, 8, 8}}));
}

TEST(RectList, areaIsSixtyFourBit)
{
   // The area is 19,600,000,000, more than 32 bits can hold.
   const RectList list = Make({{-70000, -70000, 70000, 70000}});
   EXPECT_EQ(list.area(), 140000ll * 140000ll);
}

// Lists inside 64 x 64 pixels against a bitmap of the pixels they should cover.
using Bitmap = std::bitset<64 * 64>;

Bitmap Pixels(const PixelRect &r)
{
   Bitmap bits;
   for(Int y = r.y0; y < r.y1; y++)
      for(Int x = r.x0; x < r.x1; x++) bits.set(y * 64 + x);
   return bits;
}

// Non-empty rectangles that do not overlap: their pixel union, or a failure.
Bitmap Cover(const RectList &list)
{
   Bitmap bits;
   for(Int i = 0; i < list.elms(); i++)
   {
      const PixelRect &r = list[i];
      EXPECT_FALSE(r.empty()) << i;
      const Bitmap p = Pixels(r);
      EXPECT_TRUE((bits & p).none()) << "rectangle " << i << " overlaps an earlier one";
      bits |= p;
   }
   return bits;
}

TEST(RectList, randomListsCoverExactlyTheirPixels)
{
   std::mt19937 random(20261228);
   auto rect = [&](Int maxSide) {
      // A side may be 0, so empty rectangles are fed in as well.
      std::uniform_int_distribution<Int> pos(0, 63), side(0, maxSide);
      const Int x0 = pos(random), y0 = pos(random);
      return PixelRect{x0, y0, std::min(64, x0 + side(random)), std::min(64, y0 + side(random))};
   };
   Bool boundReached = false;
   for(Int round = 0; round < 300; round++)
   {
      SCOPED_TRACE(round);
      RectList a, b, bounded, out;
      Bitmap wantA, wantB, added;
      // Every third round adds 120 small rectangles, which rarely merge and so press on the bound;
      // the others add 40 larger ones that overlap a lot.
      const Int maxSide = round % 3 == 0 ? 4 : 24;
      for(Int i = 0, n = maxSide == 4 ? 120 : 40; i < n; i++)
      {
         const PixelRect r = rect(maxSide);
         a.add(r);
         bounded.addBounded(r);
         wantA |= Pixels(r);
         added |= Pixels(r);
         ASSERT_LE(bounded.elms(), RectList::MaxRects);
         const PixelRect s = rect(maxSide);
         b.add(s);
         wantB |= Pixels(s);
      }
      ASSERT_EQ(Cover(a), wantA);
      ASSERT_EQ(a.area(), Long(wantA.count()));
      SubtractRects(a, b, out);
      ASSERT_EQ(Cover(out), wantA & ~wantB);
      const Bitmap kept = Cover(bounded);
      ASSERT_TRUE((kept & ~added).none()) << "the bounded list covers pixels never added";
      // The bounded list may lose pixels but not gain them. The flag proves that dropping really
      // happened in some round.
      boundReached |= kept != added;
   }
   EXPECT_TRUE(boundReached) << "no round made the bounded list drop anything";
}

} // namespace
