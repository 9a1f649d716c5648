/*
 * Checks which technique values count as non-deferred and how FillTriangleIndexes joins a triangle
 * list and a quad list into one index buffer. The last argument picks 16-bit or 32-bit output, so
 * it has to agree with the element type of the buffer passed in.
 */
#include <gtest/gtest.h>

#include "Misc/RenderData.h"

#include <vector>

using namespace TG;

TEST(RenderData, nonDeferredTechniques)
{
   for(Int t = 0; t < 256; t++) {
      Material m;
      m.technique = Byte(t);
      EXPECT_EQ(m.nonDeferredTechnique(), (t >= 5 && t <= 11) || t == 14) << t;
   }
}

TEST(RenderData, fillTriangleIndexesInBothWidths)
{
   struct Case {
      std::vector<Int> triangles, quads;
      Bool nullTriangles;
      std::vector<UInt> expected;
   };
   // Triangles are copied first, then each quad a b c d becomes a b d and d b c: 10 11 12 13 gives
   // 10 11 13, 13 11 12.
   const Case cases[] = {
      {{}, {10, 11, 12, 13}, false, {10, 11, 13, 13, 11, 12}},
      {{0, 1, 2, 2, 1, 3}, {4, 5, 6, 7}, false, {0, 1, 2, 2, 1, 3, 4, 5, 7, 7, 5, 6}},
      {{0, 1, 2, 2, 1, 3}, {}, false, {0, 1, 2, 2, 1, 3}},
      {{0, 0, 0, 0, 0, 0}, {4, 5, 6, 7}, true, {0, 0, 0, 0, 0, 0, 4, 5, 7, 7, 5, 6}},   // null triangles: zeros
      {{1, 2, 3}, {8, 9, 10, 11, 1, 1, 1, 1}, false, {1, 2, 3, 8, 9, 11, 11, 9, 10, 1, 1, 1, 1, 1, 1}},
   };
   for(const Case &c : cases) {
      const Int nTri = Int(c.triangles.size()) / 3, nQuad = Int(c.quads.size()) / 4;
      const Int* tris = c.nullTriangles ? nullptr : c.triangles.data();
      const Int* quads = nQuad ? c.quads.data() : nullptr;

      // One extra element with a marker value shows a write beyond 3 indexes per triangle and 6
      // per quad.
      std::vector<UInt> out32(c.expected.size() + 1, 0xDEADBEEF);
      FillTriangleIndexes(out32.data(), tris, nTri, quads, nQuad, 0);
      EXPECT_EQ(out32.back(), 0xDEADBEEFu); // nothing past the end
      out32.pop_back();
      EXPECT_EQ(out32, c.expected);

      std::vector<UShort> out16(c.expected.size() + 1, 0xBEEF);
      FillTriangleIndexes(out16.data(), tris, nTri, quads, nQuad, 2); // any non-zero flag means 16 bits
      EXPECT_EQ(out16.back(), 0xBEEF);
      out16.pop_back();
      EXPECT_EQ(std::vector<UInt>(out16.begin(), out16.end()), c.expected);
   }
}

TEST(RenderData, sixteenBitFormKeepsTheLowHalfUnchecked)
{
   const Int tri[3] = {70000, 65535, 65536};
   const Int quad[4] = {70000, 1, 2, 131071};
   UShort out[9];
   FillTriangleIndexes(out, tri, 1, quad, 1, 1);
   // Each index is cut to its low 16 bits: 70000 - 65536 = 4464, 65536 becomes 0 and 131071
   // (0x1FFFF) becomes 65535.
   const UShort expected[9] = {4464, 65535, 0, 4464, 1, 65535, 65535, 1, 2};
   for(Int i = 0; i < 9; i++) EXPECT_EQ(out[i], expected[i]) << i;

   UInt wide[6];
   FillTriangleIndexes(wide, nullptr, 0, quad, 1, 0);
   EXPECT_EQ(wide[0], 70000u);
   EXPECT_EQ(wide[2], 131071u);

   FillTriangleIndexes(nullptr, tri, 1, quad, 1, 1); // no destination: nothing happens
   UShort untouched[2] = {7, 7};
   FillTriangleIndexes(untouched, tri, 0, quad, 0, 1);
   EXPECT_EQ(untouched[0], 7);
}
