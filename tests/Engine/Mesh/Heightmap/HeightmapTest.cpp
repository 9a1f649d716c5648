// The terrain heightmap: resolution rounding, the palette's two columns and its limit, weights in
// both forms, and the material references it holds. Materials are dummies of the "Material" cache
// under short-id names, so each has the id its name spells.
#include "File/Cache.h"
#include "Game/Enum.h"
#include "Graphics/Gpu/MaterialCache.h"
#include "Mesh/Heightmap/Heightmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace TG {
namespace {

// The material cache is global and outlives a case, so each case saves its mode, works with
// CACHE_FAIL_DUMMY so that ids without a file still give a reference, and afterwards empties the
// cache and puts the mode back.
struct HeightmapTest : testing::Test {
   Byte savedMode = 0;

   void SetUp() override
   {
      Materials.lockMain();
      savedMode = Materials.mode;
      Materials.mode = CACHE_FAIL_DUMMY;
      Materials.unlockMain();
   }
   void TearDown() override
   {
      // The materials of the case go first, while the mode that made them is still set; the saved
      // mode comes back after that, under the lock.
      Materials.del();
      Materials.lockMain();
      Materials.mode = savedMode;
      Materials.unlockMain();
   }
   static UID Id(UInt hi, UInt lo)          // upper 8 bytes from hi, lower from lo
   {
      UID id;
      // Words 1 and 2 are the same in each id, so two ids differ through hi and lo alone. Word 3
      // weighs most in the order of CompareUID, which the sorted-identity case relies on.
      id.setWord(0, lo); id.setWord(1, 0x1000); id.setWord(2, 0x2000); id.setWord(3, hi);
      return id;
   }
   static MaterialPtr Material(const UID &id)
   {
      MaterialPtr m;
      m.require(id, nullptr);
      return m;
   }
   // The count sits in the cache's element header. Cases compare it with a count taken earlier
   // instead of assuming an absolute value.
   static Int Refs(const MaterialPtr &m) { return Materials.header(m.get()).refs; }
};

TEST_F(HeightmapTest, CreateRoundsTheResolution)
{
   // The nearest power of two, ties upwards, then bit 0 set: 3 ties 2 and 4, so it gives 5.
   const struct { Int asked, res; } cases[] = {{1, 3}, {2, 3}, {3, 5}, {5, 5}, {6, 9}, {95, 65}, {96, 129}, {129, 129}, {200, 129}};
   Heightmap hm;
   for(const auto &c : cases) {
      hm.create(c.asked, MaterialPtr());
      EXPECT_EQ(hm.res(), c.res) << c.asked;
      EXPECT_EQ(hm.heights.w, c.res);
      EXPECT_EQ(hm.heights.type, IMAGE_F32);
      EXPECT_EQ(hm.weights.type, IMAGE_R8G8B8A8);
      EXPECT_EQ(hm.cells.elms(), c.res * c.res);
   }
   // setSize rounds as create does: 40 is nearer to 32 than to 64, so the result is 33.
   hm.setSize(40);
   EXPECT_EQ(hm.res(), 33);
   // Zero is not raised to the smallest grid. It empties the heightmap, and even the palette's
   // entry for no material goes.
   hm.create(0, MaterialPtr());
   EXPECT_EQ(hm.res(), 0);
   EXPECT_EQ(hm.heights.type, IMAGE_NONE);
   EXPECT_EQ(hm.cells.elms(), 0);
   EXPECT_EQ(hm.palette.elms(), 0);
}

TEST_F(HeightmapTest, CreateFillsCellsWeightsAndHeights)
{
   Heightmap hm;
   hm.create(5, MaterialPtr());
   for(Int i = 0; i < hm.cells.elms(); i++) {
      const MaterialCell c = hm.cells[i];
      // The OR of the five indices is zero only if each of them is, so one check covers the cell.
      EXPECT_EQ(c.m0 | c.m1 | c.m2 | c.m3 | c.m4, 0);
   }
   const MaterialPtr m = Material(Id(1, 1));
   // The next create asks for the size the map already has, so a height left over from before
   // would show up in the zero check below.
   hm.heights.lockData[0] = 0x55;          // create writes every height again
   hm.create(5, m);
   ASSERT_EQ(hm.palette.elms(), 2);
   // Entry 0 stands for no material. That is why a cell index of 0 means none and the first real
   // material gets index 1.
   EXPECT_FALSE(hm.palette[0].material.is());
   EXPECT_EQ(hm.palette[1].material, m);
   for(Int y = 0; y < 5; y++)
      for(Int x = 0; x < 5; x++) {
         const MaterialCell c = hm.cells[x + y * 5];
         EXPECT_EQ(c.m0, 1); EXPECT_EQ(c.m1 | c.m2 | c.m3 | c.m4, 0);
         Byte w[5];
         hm.materialWeights(x, y, w);
         EXPECT_EQ(std::vector<Int>(w, w + 5), (std::vector<Int>{255, 0, 0, 0, 0}));
         EXPECT_EQ(hm.heights.pixelF(x, y), 0.0f);
      }
}

TEST_F(HeightmapTest, ByteWeightsGiveTheRestToTheFifth)
{
   Heightmap hm;
   hm.create(2, MaterialPtr());
   // The fifth weight has no storage of its own: it is 255 less the other four, held at zero. 100
   // + 50 + 50 leaves 55, while 200 + 100 must give 0 and not a wrapped byte.
   const struct { Byte in[4]; Byte out[5]; } cases[] = {
      {{200, 100, 0, 0}, {200, 100, 0, 0, 0}},   // 255 - 300 is below zero
      {{100, 50, 50, 0}, {100, 50, 50, 0, 55}},
      {{0, 0, 0, 0}, {0, 0, 0, 0, 255}},
   };
   for(const auto &c : cases) {
      // Point (1, 1) lies one row, which is pitch bytes, plus one pixel of four bytes into the
      // image.
      std::copy(c.in, c.in + 4, hm.weights.lockData + hm.weights.pitch + 4);
      Byte w[5];
      hm.materialWeights(1, 1, w);
      EXPECT_EQ(std::vector<Int>(w, w + 5), std::vector<Int>(c.out, c.out + 5));
   }
}

TEST_F(HeightmapTest, SetMaterialsNormalisesIntoFloatWeights)
{
   Heightmap hm;
   // Asking for 2 gives a grid of 3 by 3, so coordinates run from 0 to 2.
   hm.create(2, MaterialPtr());
   const MaterialPtr a = Material(Id(5, 1)), b = Material(Id(4, 1)), c = Material(Id(3, 1));
   // The rest is taken in floats before rounding: 1, 1 and 2 of 4 are 0.25, 0.25 and 0.5, and
   // 127.5 rounds to 128. The five bytes may therefore add up to 256, as they do here.
   const struct { Flt in[5]; Byte out[5]; } cases[] = {
      {{0, 0, 0, 0, 0}, {255, 0, 0, 0, 0}},          // no weight puts all on m0
      {{1, 1, 0, 0, 2}, {64, 64, 0, 0, 128}},        // 63.75 rounds up; the fifth is the rest
      {{3, 1, 0, 0, 0}, {191, 64, 0, 0, 0}},
   };
   for(const auto &k : cases) {
      hm.setMaterials(2, 1, a, b, MaterialPtr(), MaterialPtr(), c, k.in[0], k.in[1], k.in[2], k.in[3], k.in[4]);
      // create makes byte weights and setMaterials turns the image into four floats a pixel, so
      // materialWeights has to read both forms.
      EXPECT_EQ(hm.weights.type, IMAGE_F32_4);
      Byte w[5];
      hm.materialWeights(2, 1, w);
      EXPECT_EQ(std::vector<Int>(w, w + 5), std::vector<Int>(k.out, k.out + 5));
   }
   // m4 enters the palette first, then m3 .. m0
   ASSERT_EQ(hm.palette.elms(), 4);
   // The empty pointers given for m2 and m3 map to index 0 and add no entry, and the later passes
   // find a, b and c already there.
   EXPECT_EQ(hm.palette[1].material, c);
   EXPECT_EQ(hm.palette[2].material, b);
   EXPECT_EQ(hm.palette[3].material, a);
   const MaterialCell cell = hm.cells[2 + 1 * 3];
   EXPECT_EQ(cell.m0, 3); EXPECT_EQ(cell.m1, 2); EXPECT_EQ(cell.m2, 0); EXPECT_EQ(cell.m3, 0); EXPECT_EQ(cell.m4, 1);

   Flt *const p = reinterpret_cast<Flt *>(hm.weights.lockData);   // out-of-range floats clamp
   // 0.2 * 255 is 51 and 0.001 * 255 rounds to 0. The four add up to more than 1, so the fifth is
   // held at 0.
   p[0] = 1.5f; p[1] = -0.5f; p[2] = 0.2f; p[3] = 0.001f;
   Byte w[5];
   hm.materialWeights(0, 0, w);
   EXPECT_EQ(std::vector<Int>(w, w + 5), (std::vector<Int>{255, 0, 51, 0, 0}));
   hm.setMaterials(3, 0, a, a, a, a, a, 1, 1, 1, 1, 1);          // outside the grid: nothing
   EXPECT_EQ(hm.palette.elms(), 4);
}

TEST_F(HeightmapTest, PaletteKeepsFirstUseOrderAndSortedIdentities)
{
   std::vector<MaterialPtr> mats;
   // The fixed seed brings the same materials and order back when the same build runs again.
   std::mt19937 rng(7);
   for(Int i = 0; i < 60; i++) mats.push_back(Material(Id(rng() % 4, rng())));   // shared upper halves test the lower compare
   mats.push_back(Material(Id(0x80000000u, 0)));                                   // unsigned: above every small upper half
   Heightmap hm;
   hm.create(2, MaterialPtr());
   std::vector<Int> order(mats.size());
   for(Int i = 0; i < Int(order.size()); i++) order[i] = i;
   // Shuffling keeps the order of first use apart from the order of the ids, so the two columns
   // can't agree by chance.
   std::shuffle(order.begin(), order.end(), rng);
   for(Int k = 0; k < Int(order.size()); k++) {
      EXPECT_EQ(hm.materialIndex(mats[order[k]]), k + 1);
      EXPECT_EQ(hm.materialIndex(mats[order[k]]), k + 1) << "a known material keeps its index";
   }
   ASSERT_EQ(hm.palette.elms(), Int(mats.size()) + 1);
   // Later insertions must not move a material, since cells store its index.
   for(Int k = 0; k < Int(order.size()); k++) EXPECT_EQ(hm.palette[k + 1].material, mats[order[k]]);
   for(Int i = 1; i < hm.palette.elms(); i++) EXPECT_LE(CompareUID(hm.palette[i - 1].identity, hm.palette[i].identity), 0);
   for(Int i = 0; i < hm.palette.elms(); i++) {       // each pair names the entry whose material has that identity
      // Identity and slot belong together; the material in the same entry i may be a different
      // one. Sorting moves the pairs, and the slot leads back to the unmoved material.
      const Int slot = hm.palette[i].slot;
      EXPECT_EQ(Materials.id(hm.palette[slot].material.get()), hm.palette[i].identity);
   }
   EXPECT_EQ(hm.palette[hm.palette.elms() - 1].identity, Id(0x80000000u, 0));
}

TEST_F(HeightmapTest, FullPaletteMapsFurtherMaterialsToNoneAndDelReleases)
{
   std::vector<MaterialPtr> mats;
   for(UInt i = 0; i < 256; i++) mats.push_back(Material(Id(i, 3)));
   std::vector<Int> start;
   // Counts are noted before the heightmap exists, so the checks below measure what the palette
   // adds and gives back.
   for(const MaterialPtr &m : mats) start.push_back(Refs(m));
   {
      Heightmap hm;
      // create puts mats[0] at index 1, so mats[i] lands on i + 1 and mats[253] takes 254, the
      // last index.
      hm.create(2, mats[0]);
      for(Int i = 1; i < 254; i++) EXPECT_EQ(hm.materialIndex(mats[i]), i + 1) << i;
      EXPECT_EQ(hm.palette.elms(), 255);
      EXPECT_EQ(hm.materialIndex(mats[254]), 0) << "none and 254 materials fill the palette";
      EXPECT_EQ(hm.materialIndex(mats[253]), 254) << "known ones are still found";
      EXPECT_EQ(Refs(mats[10]), start[10] + 1);
      hm.del();
      // The loop also covers mats[254], which was refused, so a lookup that fails must not keep a
      // reference either.
      for(std::size_t i = 0; i < mats.size(); i++) EXPECT_EQ(Refs(mats[i]), start[i]) << i;
      // A heightmap can be created again after del, and this time the end of the scope has to
      // release the material.
      hm.create(2, mats[7]);
      EXPECT_EQ(Refs(mats[7]), start[7] + 1);
   }
   EXPECT_EQ(Refs(mats[7]), start[7]) << "the destructor releases too";
}

} // namespace
} // namespace TG
