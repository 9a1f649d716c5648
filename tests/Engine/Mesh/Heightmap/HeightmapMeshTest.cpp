// The terrain mesh built from a heightmap: levels per resolution, material combinations and their
// merging, the quad split rule, draw distances, border heights, occlusion and the parts' materials.
// Materials are dummies of the "Material" cache.
#include "File/Cache.h"
#include "Graphics/Gpu/MaterialCache.h"
#include "Mesh/Heightmap/Heightmap.h"
#include "Mesh/Mesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace TG {
namespace {

// Heightmap::create rounds a request of 3 to 5; a request of 2 gives res 3.
struct HeightmapMeshTest : testing::Test {
   Byte savedMode = 0;
   std::vector<Byte> scratch = std::vector<Byte>(HeightmapMeshScratch);

   void SetUp() override
   {
      Materials.lockMain();
      savedMode = Materials.mode;
      Materials.mode = CACHE_FAIL_DUMMY;
      Materials.unlockMain();
   }
   void TearDown() override
   {
      Materials.del();
      Materials.lockMain();
      Materials.mode = savedMode;
      Materials.unlockMain();
   }
   static MaterialPtr Material(UInt n)
   {
      UID id; id.setWord(0, n); id.setWord(1, 0x77); id.setWord(2, 0x88); id.setWord(3, 0x99);
      MaterialPtr m; m.require(id, nullptr);
      return m;
   }
   static Int Refs(const MaterialPtr &m) { return Materials.header(m.get()).refs; }
   static void SetHeight(Heightmap &hm, Int x, Int y, Flt h) { reinterpret_cast<Flt *>(hm.heights.lockData + hm.heights.pitch * y)[x] = h; }
   static void SetCell(Heightmap &hm, Int x, Int y, MaterialCell c) { hm.cells[x + y * hm.res()] = c; }
   static void SetWeights(Heightmap &hm, Int x, Int y, Byte a, Byte b)
   {
      Byte *p = hm.weights.lockData + hm.weights.pitch * y + x * 4;
      p[0] = a; p[1] = b; p[2] = p[3] = 0;
   }
   void build(Heightmap &hm, Mesh &mesh) { ASSERT_TRUE(hm.buildMesh(mesh, scratch.data())); }
   static Int Tris(const MeshLod &lod) { Int n = 0; for(Int i = 0; i < lod.parts.elms(); i++) n += lod.parts[i].geometry.tris(); return n; }
};

TEST_F(HeightmapMeshTest, LevelsPerResolution)
{
   // Level 0 covers every quad as two triangles; each further level leaves a ring of fans and inner edges.
   const struct { Int res, levels, tris0; } cases[] = {{3, 1, 8}, {5, 2, 32}, {9, 3, 128}, {17, 4, 512}, {65, 4, 8192}, {129, 4, 32768}};
   MaterialPtr m = Material(1);
   for(const auto &c : cases) {
      Heightmap hm; hm.create(c.res == 3 ? 2 : c.res, m); // create rounds 3 up to 5
      Mesh mesh; build(hm, mesh);
      EXPECT_EQ(mesh.lodCount(), c.levels) << c.res;
      ASSERT_EQ(mesh.parts.elms(), 1) << c.res;
      EXPECT_EQ(mesh.parts[0].geometry.tris(), c.tris0) << c.res;
      EXPECT_EQ(mesh.parts[0].geometry.vtxs(), c.res * c.res) << c.res;
      // Every corner names a vertex of its part; each later level has fewer triangles.
      for(Int l = 0; l < mesh.lodCount(); l++) {
         if(l) { EXPECT_LT(Tris(mesh.lod(l)), Tris(mesh.lod(l - 1))) << c.res << " level " << l; }
         for(Int p = 0; p < mesh.lod(l).parts.elms(); p++) {
            const MeshGeometry &g = mesh.lod(l).parts[p].geometry;
            Int bad = 0;
            for(Int t = 0; t < g.tris(); t++) for(Int k = 0; k < 3; k++) bad += UInt(g.triVtx()[t].c[k]) >= UInt(g.vtxs());
            EXPECT_EQ(bad, 0) << c.res << " level " << l;
         }
      }
   }
   // res 5, level 1: only the ring's fans, one per fine border edge, all around the centre vertex.
   Heightmap hm; hm.create(5, m);
   Mesh mesh; build(hm, mesh);
   ASSERT_EQ(mesh.lods.elms(), 1);
   ASSERT_EQ(mesh.lods[0].parts.elms(), 1);
   const MeshGeometry &g = mesh.lods[0].parts[0].geometry;
   EXPECT_EQ(g.tris(), 16);
   EXPECT_EQ(g.vtxs(), 17);                 // the 16 border vertices and the centre
}

TEST_F(HeightmapMeshTest, AllZeroCellsGiveAnEmptyMeshWithItsBox)
{
   Heightmap hm; hm.create(9, MaterialPtr());
   SetHeight(hm, 2, 3, 0.5f);
   SetHeight(hm, 4, 4, -0.25f);
   Mesh mesh; build(hm, mesh);
   EXPECT_EQ(mesh.parts.elms(), 0);
   EXPECT_EQ(mesh.lods.elms(), 0);
   EXPECT_FLOAT_EQ(mesh.ext.x, 0.5f); EXPECT_FLOAT_EQ(mesh.ext.y, 0.375f); EXPECT_FLOAT_EQ(mesh.ext.z, 0.5f);
   EXPECT_FLOAT_EQ(mesh.center.x, 0.5f); EXPECT_FLOAT_EQ(mesh.center.y, 0.125f); EXPECT_FLOAT_EQ(mesh.center.z, 0.5f);
}

TEST_F(HeightmapMeshTest, SecondMaterialKeptOnlyAboveOneIn256)
{
   // Every quad of a res-3 map touches the centre vertex once: three corners weigh a on material 1 and
   // the centre weighs (c, 1) on materials 1 and 2. Total t0 = 3a + c against t1 = 1.
   MaterialPtr m1 = Material(1), m2 = Material(2);
   const struct { Byte a, c; Bool two; } cases[] = {{64, 64, false}, {64, 63, true}, {1, 1, true}};
   for(const auto &k : cases) {
      Heightmap hm; hm.create(2, m1);
      const Byte i2 = Byte(hm.materialIndex(m2));
      for(Int y = 0; y < 3; y++) for(Int x = 0; x < 3; x++) SetWeights(hm, x, y, k.a, 0);
      SetCell(hm, 1, 1, {1, i2, 0, 0, 0});
      SetWeights(hm, 1, 1, k.c, 1);
      Mesh mesh; build(hm, mesh);
      ASSERT_EQ(mesh.parts.elms(), 1) << int(k.a) << "," << int(k.c);
      const MeshPart &p = mesh.parts[0];
      EXPECT_EQ(p.geometry.blend() != nullptr, k.two) << int(k.a) << "," << int(k.c);
      if(k.two) {                           // descending palette index: material 2 leads
         EXPECT_EQ(p.variation.material.get(), m2.get());
         EXPECT_EQ(p.extraMaterials[0].get(), m1.get());
      } else {
         EXPECT_EQ(p.variation.material.get(), m1.get());
         EXPECT_FALSE(p.extraMaterials[0].is());
      }
   }
}

TEST_F(HeightmapMeshTest, SmallCombinationsMergeWithinTheBudgetOnly)
{
   // res 5, level 0. Rows 0-1 material A, row 2 no material, rows 3-4 B on the left, C on the right, the
   // middle column empty: {A} has 8 triangles, {B} and {C} 2 each, budget 12. {C} joins {B} at cost 4;
   // {C, B} joining {A} would cost 4 + 2 * 8 = 20, above the 8 left.
   MaterialPtr a = Material(1), b = Material(2), c = Material(3);
   Heightmap hm; hm.create(5, a);
   const Byte ib = Byte(hm.materialIndex(b)), ic = Byte(hm.materialIndex(c));
   for(Int x = 0; x < 5; x++) {
      SetCell(hm, x, 2, {0, 0, 0, 0, 0});
      for(Int y = 3; y < 5; y++) SetCell(hm, x, y, x < 2 ? MaterialCell{ib, 0, 0, 0, 0} : x == 2 ? MaterialCell{0, 0, 0, 0, 0} : MaterialCell{ic, 0, 0, 0, 0});
   }
   Mesh mesh; build(hm, mesh);
   ASSERT_EQ(mesh.parts.elms(), 2);
   EXPECT_EQ(mesh.parts[0].variation.material.get(), a.get());
   EXPECT_FALSE(mesh.parts[0].extraMaterials[0].is());
   EXPECT_EQ(mesh.parts[0].geometry.tris(), 8);
   EXPECT_EQ(mesh.parts[1].variation.material.get(), c.get());
   EXPECT_EQ(mesh.parts[1].extraMaterials[0].get(), b.get());
   EXPECT_EQ(mesh.parts[1].geometry.tris(), 4);
   ASSERT_NE(mesh.parts[1].geometry.blend(), nullptr);
   // The blend of a B vertex is all on B (the second material): bytes (0, 255, 0, 0).
   const MeshGeometry &g = mesh.parts[1].geometry;
   for(Int v = 0; v < g.vtxs(); v++) {
      const Bool left = g.pos()[v].x < 0.5f;
      EXPECT_EQ(g.blend()[v].c[0], left ? 0 : 255) << v;
      EXPECT_EQ(g.blend()[v].c[1], left ? 255 : 0) << v;
   }
}

TEST_F(HeightmapMeshTest, FlatMapDistancesOcclusionAndNormals)
{
   MaterialPtr m = Material(1);
   Heightmap hm; hm.create(17, m);
   for(Int y = 0; y < 17; y++) for(Int x = 0; x < 17; x++) SetHeight(hm, x, y, 0.125f);
   Mesh mesh; build(hm, mesh);
   ASSERT_EQ(mesh.lodCount(), 4);
   const Flt dist2[4] = {16, 64, 256, 1024};   // (2^k * 64 / 16)^2
   for(Int l = 0; l < 4; l++) {
      EXPECT_FLOAT_EQ(mesh.lod(l).dist2, dist2[l]) << l;
      const MeshGeometry &g = mesh.lod(l).parts[0].geometry;
      for(Int v = 0; v < g.vtxs(); v++) {
         const Color c = g.color()[v];
         EXPECT_TRUE(c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255) << l << ":" << v;
         EXPECT_NEAR(g.normal()[v].y, 1, 1e-3) << l << ":" << v;
         EXPECT_FLOAT_EQ(g.pos()[v].y, 0.125f);
      }
   }
   EXPECT_FLOAT_EQ(mesh.ext.y, 0);
   EXPECT_FLOAT_EQ(mesh.center.y, 0.125f);
}

TEST_F(HeightmapMeshTest, RoughnessLengthensTheDrawDistance)
{
   // Alternating rows 0 and 0.01 on res 9: along z every interior sample is 0.01 off its neighbours'
   // mean; along x none is. Sum 0.01 * 7 * 9 over 126 samples, times 64 / 4: r = 0.08.
   Heightmap hm; hm.create(9, Material(1));
   for(Int y = 0; y < 9; y++) for(Int x = 0; x < 9; x++) SetHeight(hm, x, y, (y & 1) ? 0.01f : 0);
   Mesh mesh; build(hm, mesh);
   const Flt d = 8 * 1.08f;
   EXPECT_NEAR(mesh.dist2, d * d, 1e-3);
}

TEST_F(HeightmapMeshTest, BorderVerticesKeepFullResolutionHeights)
{
   Heightmap hm; hm.create(17, Material(1));
   std::mt19937 rng(7);
   std::uniform_real_distribution<Flt> u(0, 0.2f);
   std::vector<Flt> h(17 * 17);
   for(Int y = 0; y < 17; y++) for(Int x = 0; x < 17; x++) SetHeight(hm, x, y, h[x + y * 17] = u(rng));
   Mesh mesh; build(hm, mesh);
   ASSERT_EQ(mesh.lodCount(), 4);
   for(Int l = 1; l < 4; l++) {
      const MeshGeometry &g = mesh.lod(l).parts[0].geometry;
      Int border = 0;
      for(Int v = 0; v < g.vtxs(); v++) {
         const Int x = Int(std::lround(g.pos()[v].x * 16)), y = Int(std::lround(g.pos()[v].z * 16));
         if(x != 0 && y != 0 && x != 16 && y != 16) continue;
         border++;
         EXPECT_FLOAT_EQ(g.pos()[v].y, h[x + y * 17]) << l << ": " << x << "," << y;
      }
      EXPECT_EQ(border, l < 3 ? 64 : 32) << l; // the fans' border step: 1 up to level 2, 2 at level 3
   }
}

TEST_F(HeightmapMeshTest, QuadSplitFollowsTheFlatterDiagonal)
{
   // Quad (0, 0) of a res-3 map: A (0,0), B (1,0), C (0,1), D (1,1); one height raised per case.
   const struct { Int x, y; Bool alongAD; } cases[] = {
      {-1, -1, false},                     // flat: dA = dB, split along B-C
      {0, 0, false},                       // A raised: dA 2 > dB 0
      {1, 0, true},                        // B raised: dA 1 (|B - h(2,1)|) < dB 2
      {2, 1, false},                       // beyond B along (+1, +1): dA 1
      {2, 0, true},                        // beyond D along (+1, -1): dB 1
      {0, 2, true},                        // below C... |D - h(0, 2)| counts for dB
   };
   for(const auto &k : cases) {
      Heightmap hm; hm.create(2, Material(1));
      if(k.x >= 0) SetHeight(hm, k.x, k.y, 0.1f);
      Mesh mesh; build(hm, mesh);
      const MeshGeometry &g = mesh.parts[0].geometry;
      Bool ad = false, bc = false;
      for(Int t = 0; t < g.tris(); t++) {
         Int corners = 0; Bool hasA = false, hasD = false, hasB = false, hasC = false;
         for(Int c = 0; c < 3; c++) {
            const Vec &p = g.pos()[g.triVtx()[t].c[c]];
            if(p.x <= 0.5f && p.z <= 0.5f) corners++;
            hasA |= p.x == 0 && p.z == 0; hasD |= p.x == 0.5f && p.z == 0.5f;
            hasB |= p.x == 0.5f && p.z == 0; hasC |= p.x == 0 && p.z == 0.5f;
         }
         if(corners != 3) continue;
         ad |= hasA && hasD; bc |= hasB && hasC;
         // Faces point up: cross(P1 - P0, P2 - P0) has a positive y.
         const Vec &p0 = g.pos()[g.triVtx()[t].c[0]], &p1 = g.pos()[g.triVtx()[t].c[1]], &p2 = g.pos()[g.triVtx()[t].c[2]];
         const Flt ux = p1.x - p0.x, uz = p1.z - p0.z, vx = p2.x - p0.x, vz = p2.z - p0.z;
         EXPECT_GT(uz * vx - ux * vz, 0) << k.x << "," << k.y;
      }
      EXPECT_EQ(ad, k.alongAD) << k.x << "," << k.y;
      EXPECT_EQ(bc, !k.alongAD) << k.x << "," << k.y;
   }
}

TEST_F(HeightmapMeshTest, PartsTakeFlagAndPaletteMaterials)
{
   // Row 2 names palette index 5 of a two-entry palette. {5, 1} (4 triangles) and {1} (4) merge into one
   // part whose main material is the default one and whose first extra material is m.
   MaterialPtr m = Material(1);
   const Int before = Refs(m);
   {
      Heightmap hm; hm.create(2, m);
      for(Int x = 0; x < 3; x++) SetCell(hm, x, 2, {5, 0, 0, 0, 0});
      Mesh mesh; build(hm, mesh);
      ASSERT_EQ(mesh.parts.elms(), 1);
      const MeshPart &p = mesh.parts[0];
      EXPECT_EQ(p.flags, 4);
      EXPECT_FALSE(p.variation.material.is());
      EXPECT_EQ(p.variation.drawMaterial, &MaterialDefault);
      EXPECT_EQ(p.extraMaterials[0].get(), m.get());
      EXPECT_EQ(p.geometry.tris(), 8);
      EXPECT_GT(Refs(m), before);
      // Built again into the same mesh: the parts are reused and keep their materials.
      build(hm, mesh);
      ASSERT_EQ(mesh.parts.elms(), 1);
      EXPECT_EQ(mesh.parts[0].extraMaterials[0].get(), m.get());
   }
   EXPECT_EQ(Refs(m), before);              // heightmap and mesh gone: every reference given back
}

TEST_F(HeightmapMeshTest, ColourImageTimesOcclusionAndMarginCrop)
{
   // A heights image two samples wider on every side is read at the margin; the colour image is used as is.
   MaterialPtr m = Material(1);
   Heightmap hm; hm.create(2, m);
   hm.heights.mustCreateMemory(7, 7, IMAGE_F32);
   for(Int y = 0; y < 7; y++) for(Int x = 0; x < 7; x++) SetHeight(hm, x, y, (x >= 2 && x <= 4 && y >= 2 && y <= 4) ? 0.25f : 0.0f);
   hm.colors.mustCreateMemory(3, 3, IMAGE_R8G8B8A8);
   for(Int i = 0; i < 9; i++) { Byte *p = hm.colors.lockData + hm.colors.pitch * (i / 3) + (i % 3) * 4; p[0] = 200; p[1] = 100; p[2] = 0; p[3] = 7; }
   Mesh mesh; build(hm, mesh);
   const MeshGeometry &g = mesh.parts[0].geometry;
   for(Int v = 0; v < g.vtxs(); v++) {
      EXPECT_FLOAT_EQ(g.pos()[v].y, 0.25f);
      const Color c = g.color()[v];
      EXPECT_EQ(c.a, 7);
      EXPECT_EQ(c.b, 0);
      EXPECT_LE(c.r, 200);
   }
   // The centre is a plateau with nothing above its tangent plane: full brightness.
   for(Int v = 0; v < g.vtxs(); v++)
      if(g.pos()[v].x == 0.5f && g.pos()[v].z == 0.5f) { EXPECT_EQ(g.color()[v].r, 200); EXPECT_EQ(g.color()[v].g, 100); }
}

} // namespace
} // namespace TG
