// Painting an area's heightmap: when it paints at all, the rock share and its slope term, the channel
// weights with and without a world map, two ground materials, and the callback overlay.
#include "WorldFixture.h"

#include "File/Cache.h"
#include "Mesh/Heightmap/Heightmap.h"
#include "Misc/Noise.h"
#include "Platform/Platform.h"

#include <cmath>

namespace TG {
namespace {

// SlopeOf returns this value whatever the position or height, so a test sets the slope for the
// whole area by writing it before painting.
Flt FixedSlope = 0;
Flt SlopeOf(Dbl, Dbl, Flt) { return FixedSlope; }

// These globals hold counted material references between tests. TearDown clears them so that none
// is left when the material cache is deleted.
MaterialPtr CallbackMain, CallbackSecond;
Flt CallbackWeight = 0, CallbackSecondWeight = 0;
// Stands in for the application's paint callback. The return value is the strength of the whole
// overlay; secondWeight is the part of it that goes to the second material, so 0.25 splits the
// overlay 0.75 to 0.25.
Flt Overlay(Flt, Flt, MaterialPtr &material, MaterialPtr &second, Flt &secondWeight)
{
   material = CallbackMain;
   second = CallbackSecond;
   secondWeight = CallbackSecondWeight;
   return CallbackWeight;
}

// Fixture that fixes the slope, supplies four distinct materials and recomputes the painter's
// noise, so each test can derive the expected weights by hand. Hooks and biome materials are
// process-wide, and TearDown has to undo them.
struct Paint : WorldFixture::World {
   static constexpr Int Seed = 4242;
   // With Size 64 the area spans x 1000 to 1064 and z -2000 to -1936. The road and river tests
   // place their segments by these bounds.
   static constexpr Dbl OX = 1000, OZ = -2000;
   static constexpr Flt Size = 64;
   Byte savedMode = 0;
   MaterialPtr base, rock, high, dry;

   void SetUp() override
   {
      // The mode is changed before the first Material() call and the old one is kept, because the
      // cache is shared with other tests.
      Materials.lockMain();
      savedMode = Materials.mode;
      Materials.mode = CACHE_FAIL_DUMMY;
      Materials.unlockMain();
      base = Material(1); rock = Material(2); high = Material(3); dry = Material(4);
      ProcGen::slopeCallback = SlopeOf;
      FixedSlope = 0;
   }
   void TearDown() override
   {
      // Order matters here: hooks and material references go first, then the world, then the cache
      // itself, and the saved mode is restored last.
      ProcGen::slopeCallback = nullptr;
      ProcGen::paintCallback = nullptr;
      CallbackMain.clear(); CallbackSecond.clear();
      for(Int b = 0; b < BIOMES; b++) ProcGen::biomeMaterials[b] = BiomeMaterials();
      base.clear(); rock.clear(); high.clear(); dry.clear();
      World::TearDown();
      Materials.del();
      Materials.lockMain();
      Materials.mode = savedMode;
      Materials.unlockMain();
   }
   static MaterialPtr Material(UInt n)
   {
      // Only the first word varies, so equal numbers name the same material and different numbers
      // different ones. Tests take numbers from 10 up to stay clear of the fixture's 1 to 4.
      UID id; id.setWord(0, n); id.setWord(1, 0x31); id.setWord(2, 0x32); id.setWord(3, 0x33);
      MaterialPtr m; m.require(id, nullptr);
      return m;
   }
   static Int Refs(const MaterialPtr &m) { return Materials.header(m.get()).refs; }
   // The pitch counts bytes, so the row is found on the byte pointer before the cast to four
   // floats per vertex. This fits a painted map only: a heightmap nobody painted still has
   // R8G8B8A8 weights.
   static const Flt *Weights(const Heightmap &hm, Int i, Int j) { return reinterpret_cast<const Flt *>(hm.weights.lockData + hm.weights.pitch * j) + i * 4; }
   // Index 0 is the "none" entry and yields null, as does an index past the palette. The material
   // given to create() sits at index 1.
   static const TG::Material *At(const Heightmap &hm, Int index) { return index < hm.palette.elms() ? hm.palette[index].material.get() : nullptr; }
   // Nine vertices span eight cells, so the step is 64 / 8 = 8 and vertex 8 lies on the far edge,
   // at x 1064.
   static Dbl X(Int i) { return OX + i * Size / 8; }
   static Dbl Z(Int j) { return OZ + j * Size / 8; }
   // Must match the painter's own sampling in scale, last argument and seed, since the expected
   // rock shares are computed from it.
   static Flt RockNoise(const PerlinNoise &n, Int i, Int j) { return n.fractal2D(X(i) / 600, Z(j) / 600, 2); }
   void paint(Heightmap &hm) { ProcGen::paintHeightmap(hm, Seed, OX, OZ, Size, base, rock, high, dry); }
};

TEST_F(Paint, NothingWithoutBaseOrASecondMaterial)
{
   Heightmap hm; hm.create(9, base);
   // Three calls that must each leave the map untouched: no material besides the base, no base,
   // and an area size of 0. The checks below then find the format, palette and cells as create()
   // made them.
   ProcGen::paintHeightmap(hm, Seed, OX, OZ, Size, base, MaterialPtr(), MaterialPtr(), MaterialPtr());
   ProcGen::paintHeightmap(hm, Seed, OX, OZ, Size, MaterialPtr(), rock, high, dry);
   ProcGen::paintHeightmap(hm, Seed, OX, OZ, 0, base, rock, high, dry);
   EXPECT_EQ(hm.weights.type, IMAGE_R8G8B8A8);
   EXPECT_EQ(hm.palette.elms(), 2);
   for(Int k = 0; k < 81; k++) EXPECT_TRUE(hm.cells[k].m0 == 1 && !hm.cells[k].m1 && !hm.cells[k].m4) << k;
}

TEST_F(Paint, RockShareOnFlatGroundAndSaturatedSlope)
{
   // Biome 5 (no dry share, no high floor) at height 0: the cell is {base, rock, high, dry, none} with
   // weights (1 - rock, rock, 0, 0).
   flatMap(100000, 0, -50, 0, 5);
   const PerlinNoise noise(Seed);
   Heightmap flat; flat.create(9, base);
   paint(flat);
   for(Int j = 0; j < 9; j++) for(Int i = 0; i < 9; i++) {
      // At slope 0 only the noise term is left, and negative noise clamps to no rock. Noise 0.5
      // gives rock 0.035 and base 0.965.
      const Flt expected = std::clamp(0.07f * RockNoise(noise, i, j), 0.0f, 1.0f);
      const Flt *w = Weights(flat, i, j);
      EXPECT_NEAR(w[1], expected, 1e-5) << i << "," << j;
      EXPECT_NEAR(w[0], 1 - expected, 1e-5);
      EXPECT_EQ(w[2], 0); EXPECT_EQ(w[3], 0);
      const MaterialCell &c = flat.cells[i + j * 9];
      EXPECT_EQ(At(flat, c.m0), base.get()); EXPECT_EQ(At(flat, c.m1), rock.get());
      // High and dry keep their slots in the cell even though their weights are 0 here.
      EXPECT_EQ(At(flat, c.m2), high.get()); EXPECT_EQ(At(flat, c.m3), dry.get()); EXPECT_EQ(c.m4, 0);
   }
   // The slope term reaches 1 at a slope of 1.5: steeper changes nothing; 1.2 is still below.
   auto rockAt = [&](Flt slope, Int i, Int j) {
      // The painter reads the slope through the callback while it runs, so it is set first; a
      // fresh heightmap keeps one result from affecting the next.
      FixedSlope = slope;
      Heightmap hm; hm.create(9, base);
      paint(hm);
      return Weights(hm, i, j)[1];
   };
   // Exact equality is meant: both slopes saturate the ramp and the noise at the vertex is the
   // same.
   EXPECT_EQ(rockAt(1.5f, 3, 4), rockAt(9, 3, 4));
   const Flt n = RockNoise(noise, 3, 4);
   // The ramp runs from slope 0.8 to 1.5. For 1.2, t is about 0.571 and the smoothstep gives about
   // 0.606 before the noise is added.
   const Flt t = (1.2f - 0.8f) / 0.7f;
   EXPECT_NEAR(rockAt(1.2f, 3, 4), std::clamp(t * t * (3 - 2 * t) + 0.07f * n, 0.0f, 1.0f), 1e-5);
}

TEST_F(Paint, WithoutAWorldMapDryIsClassTwoAndHighClassThree)
{
   // The expected values hold only for painting by class weights, so the test steps aside when the
   // environment variable is present, whatever its value.
   if(const char *v = Platform::GetEnv("TG_PROCGEN_BIOMES")) GTEST_SKIP() << "TG_PROCGEN_BIOMES is set to " << v;
   // Heights 0 keep class 1 below its peak (m = 0): dry = w2 (1 - rock), high = w3 (1 - rock / 2), total 1.
   const PerlinNoise noise(Seed);
   Heightmap hm; hm.create(9, base);
   paint(hm);
   Int withDry = 0, withHigh = 0;
   for(Int j = 0; j < 9; j++) for(Int i = 0; i < 9; i++) {
      Flt c[4];
      ProcGen::classWeights(noise, X(i), Z(j), c);
      const Flt r = std::clamp(0.07f * RockNoise(noise, i, j), 0.0f, 1.0f);
      const Flt *w = Weights(hm, i, j);
      EXPECT_NEAR(w[3], c[2] * (1 - r), 1e-5) << i << "," << j;
      EXPECT_NEAR(w[2], c[3] * (1 - r / 2), 1e-5) << i << "," << j;
      // Classes 0 to 2 give rock its full share, class 3 only half: with r = 0.04, class 3 passes
      // 0.02 to rock and 0.98 to high.
      EXPECT_NEAR(w[1], r * (c[0] + c[1] + c[2]) + c[3] * r / 2, 1e-5);
      withDry += w[3] > 0; withHigh += w[2] > 0;
   }
   // A vertex high on class 1 (relative height 0.85 of its 420 peak) takes high cover from it.
   Heightmap up; up.create(9, base);
   // All heights are zeroed so that the one vertex raised below is the only difference.
   for(Int j = 0; j < 9; j++) for(Int i = 0; i < 9; i++) reinterpret_cast<Flt *>(up.heights.lockData + up.heights.pitch * j)[i] = 0;
   Flt c[4];
   ProcGen::classWeights(noise, X(4), Z(4), c);
   // The peak is blended from the class weights, with a floor of 1. Half class 0 and half class 1
   // give 45 + 210 = 255.
   const Flt peak = std::max(90 * c[0] + 420 * c[1] + 150 * c[2] + 210 * c[3], 1.0f);
   // Heights are stored as fractions of the area size. For a peak of 200 the target is 170, stored
   // as 170 / 64 = 2.65625.
   reinterpret_cast<Flt *>(up.heights.lockData + up.heights.pitch * 4)[4] = peak * 0.85f / Size;
   ProcGen::paintHeightmap(up, Seed, OX, OZ, Size, base, rock, high, dry);
   // The raised vertex adds no slope rock, because SlopeOf still returns 0.
   const Flt r = std::clamp(0.07f * RockNoise(noise, 4, 4), 0.0f, 1.0f);
   const Flt m = 1 * (1 - r);                 // e = (0.85 - 0.6) * 4 = 1, smoothstep 1
   EXPECT_NEAR(Weights(up, 4, 4)[2], c[1] * m + c[3] * (1 - r / 2), 1e-4);
}

TEST_F(Paint, TwoGroundMaterialsShareTheGroundChannel)
{
   flatMap(100000, 0, -50, 0, 5);
   MaterialPtr g0 = Material(10), g1 = Material(11);
   ProcGen::useBiomeMaterials = true;
   // These replace the base as ground for biome 5, the biome flatMap lays here.
   ProcGen::biomeMaterials[5].ground[0] = g0;
   ProcGen::biomeMaterials[5].ground[1] = g1;
   Heightmap hm; hm.create(9, base);
   paint(hm);
   for(Int j = 0; j < 9; j++) for(Int i = 0; i < 9; i++) {
      const MaterialCell &c = hm.cells[i + j * 9];
      EXPECT_EQ(At(hm, c.m0), g1.get());       // the list runs ground[1], ground[0]
      EXPECT_EQ(At(hm, c.m1), g0.get());
      EXPECT_EQ(At(hm, c.m2), rock.get());
      const Flt *w = Weights(hm, i, j);
      EXPECT_NEAR(w[0] + w[1], 1 - w[2], 1e-5);
      // v is the part of the ground held by ground[0]; its range keeps both materials visible
      // everywhere. With rock 0.04 and v 0.2, ground[0] gets 0.192 and ground[1] 0.768.
      const Flt v = w[1] / (w[0] + w[1]);
      EXPECT_TRUE(v >= 0.2f - 1e-5f && v <= 0.8f + 1e-5f) << v;
   }
}

TEST_F(Paint, CallbackOverlayWithASecondMaterial)
{
   flatMap(100000, 0, -50, 0, 5);
   const PerlinNoise noise(Seed);
   MaterialPtr o1 = Material(20), o2 = Material(21);
   // Counted before the callback globals take their copies, so the final check can expect the same
   // numbers again.
   const Int refs1 = Refs(o1), refs2 = Refs(o2);
   ProcGen::paintCallback = Overlay;
   CallbackMain = o1; CallbackSecond = o2; CallbackWeight = 0.5f; CallbackSecondWeight = 0.25f;
   {
      Heightmap hm; hm.create(9, base);
      paint(hm);
      for(Int j = 0; j < 9; j += 4) for(Int i = 0; i < 9; i += 4) {
         const Flt r = std::clamp(0.07f * RockNoise(noise, i, j), 0.0f, 1.0f);
         // With r = 0.04, a = 0.97 * 0.5 = 0.485 and o = 0.515, giving weights 0.4944, 0.0206,
         // 0.36375 and 0.12125, which add up to 1.
         const Flt a = (1 - 0.75f * r) * 0.5f, o = 1 - a;   // T = o + a = 1
         const MaterialCell &c = hm.cells[i + j * 9];
         EXPECT_EQ(At(hm, c.m0), base.get()); EXPECT_EQ(At(hm, c.m1), rock.get());
         // Two overlays take the slots of high and dry, which carry no weight on this ground.
         EXPECT_EQ(At(hm, c.m2), o1.get());   EXPECT_EQ(At(hm, c.m3), o2.get()); EXPECT_EQ(c.m4, 0);
         const Flt *w = Weights(hm, i, j);
         EXPECT_NEAR(w[0], (1 - r) * o, 1e-5); EXPECT_NEAR(w[1], r * o, 1e-5);
         EXPECT_NEAR(w[2], 0.75f * a, 1e-5);   EXPECT_NEAR(w[3], 0.25f * a, 1e-5);
      }
      // One overlay: {base, rock, high, dry, overlay}, the overlay keeping the remainder.
      CallbackSecond.clear();
      // CallbackSecondWeight is still 0.25, but without a second material it has no effect: the
      // single overlay gets all of a.
      Heightmap one; one.create(9, base);
      paint(one);
      const Flt r = std::clamp(0.07f * RockNoise(noise, 0, 0), 0.0f, 1.0f);
      const Flt a = (1 - 0.75f * r) * 0.5f, o = 1 - a;
      const MaterialCell &c = one.cells[0];
      EXPECT_EQ(At(one, c.m4), o1.get()); EXPECT_EQ(At(one, c.m3), dry.get());
      const Flt *w = Weights(one, 0, 0);
      EXPECT_NEAR(w[0], (1 - r) * o, 1e-5); EXPECT_NEAR(w[1], r * o, 1e-5);
      // The fifth material has no stored channel; its weight is what the four channels leave short
      // of 1.
      EXPECT_NEAR(1 - (w[0] + w[1] + w[2] + w[3]), a, 1e-5);
      // A callback weaker than nothing paints no overlay.
      CallbackWeight = 0;
      Heightmap none; none.create(9, base);
      paint(none);
      EXPECT_EQ(none.cells[0].m4, 0);
   }
   CallbackMain.clear(); CallbackSecond.clear();
   EXPECT_EQ(Refs(o1), refs1);                // the callback's copies released, the heightmaps' gone
   EXPECT_EQ(Refs(o2), refs2);
}

TEST_F(Paint, RoadOverlayWithTwoAndThreeRoadMaterials)
{
   // A road 400 wide through the area: full surface everywhere, no river profile. Biome 5 at height 0
   // makes ground 1 - rock, total 1, so T = o + a = 1.
   flatMap(100000, 0, -50, 0, 5);
   // Reaching 200 to each side of z -1960, the road covers z -2160 to -1760, and its ends lie far
   // outside the area in x.
   roadGrid({RoadSegment{-1500, -1960, 3000, -1960, 200, 200}}, 1);
   const PerlinNoise noise(Seed);
   MaterialPtr r0 = Material(30), r1 = Material(31), r2 = Material(32);
   ProcGen::roadMaterials[0] = r0; ProcGen::roadMaterials[1] = r1;
   for(const Bool three : {false, true}) {
      ProcGen::roadMaterials[2] = three ? r2 : MaterialPtr();
      Heightmap hm; hm.create(9, base);
      paint(hm);
      for(Int j = 0; j < 9; j += 2) for(Int i = 0; i < 9; i += 2) {
         const Flt r = std::clamp(0.07f * RockNoise(noise, i, j), 0.0f, 1.0f);
         // Rock still shows through a full road a little: r = 0.04 gives a = 0.97, and base and
         // rock share the other 0.03 as 0.0288 and 0.0012.
         const Flt a = 1 - 0.75f * r;          // G = surface 1
         const MaterialCell &c = hm.cells[i + j * 9];
         EXPECT_EQ(At(hm, c.m0), base.get()); EXPECT_EQ(At(hm, c.m1), rock.get());
         EXPECT_EQ(At(hm, c.m2), r0.get());   EXPECT_EQ(At(hm, c.m3), r1.get());
         EXPECT_EQ(At(hm, c.m4), three ? r2.get() : nullptr);
         const Flt *w = Weights(hm, i, j);
         EXPECT_NEAR(w[0], (1 - r) * (1 - a), 1e-4) << i << "," << j;
         EXPECT_NEAR(w[1], r * (1 - a), 1e-4);
         const Flt w4 = 1 - (w[0] + w[1] + w[2] + w[3]);
         EXPECT_NEAR(w[2] + w[3] + w4, a, 1e-4);
         const Flt v = 1 - w[2] / a;           // first road share 1 - v, v in 0.2..0.8
         EXPECT_TRUE(v >= 0.2f - 1e-4f && v <= 0.8f + 1e-4f) << v;
         if(three) {
            // The second split divides what the first road left: the shares are a(1 - v), a v(1 -
            // u) and a v u. With a = 1, v = 0.5 and u = 0.4 they are 0.5, 0.3 and 0.2.
            const Flt u = w4 / (a * v);
            EXPECT_TRUE(u >= 0.2f - 1e-4f && u <= 0.8f + 1e-4f) << u;
            EXPECT_NEAR(w[3], a * (1 - u) * v, 1e-4);
         } else EXPECT_NEAR(w4, 0, 1e-5);
      }
   }
   // TearDown does not clear the road materials, so they are released here, before it deletes the
   // cache.
   for(MaterialPtr &m : ProcGen::roadMaterials) m.clear();
}

TEST_F(Paint, RiverOverlayKeepsTheRemainder)
{
   // One overlay: {base, rock, high, dry, river}; the channels keep their ratio and the river the rest,
   // a = (1 - 0.4 rock) * flow.
   flatMap(100000, 0, -50, 0, 5);
   riverGrid({RiverSegment{900, -1968, 1200, -1968, 30, 30, 0, 0}}, 10);
   MaterialPtr river = Material(40);
   ProcGen::riverMaterial = river;
   const PerlinNoise noise(Seed);
   Heightmap hm; hm.create(9, base);
   paint(hm);
   Int overlaid = 0;
   for(Int j = 0; j < 9; j++) for(Int i = 0; i < 9; i++) {
      const MaterialCell &c = hm.cells[i + j * 9];
      // Vertices the river does not reach have no river in their cell and are left out of the
      // checks.
      if(At(hm, c.m4) != river.get()) continue;
      overlaid++;
      const Flt r = std::clamp(0.07f * RockNoise(noise, i, j), 0.0f, 1.0f);
      const Flt *w = Weights(hm, i, j);
      // The flow is not recomputed. The overlay weight is read back as the remainder and only
      // bounded by its value at full flow, for example 0.98 for r = 0.05.
      const Flt a = 1 - (w[0] + w[1] + w[2] + w[3]);
      EXPECT_GT(a, 0);
      EXPECT_LE(a, 1 - 0.4f * r + 1e-5f);
      EXPECT_NEAR(w[0], (1 - r) * (1 - a), 1e-4);
      EXPECT_NEAR(w[1], r * (1 - a), 1e-4);
      EXPECT_EQ(At(hm, c.m3), dry.get());
   }
   // Row 4 lies exactly on z -1968 and has nine vertices, so more than nine means the river
   // reaches other rows too.
   EXPECT_GT(overlaid, 9);                  // the rows near z -1968 at least
   // Like the road materials, this global is not covered by TearDown and must let go of its
   // reference here.
   ProcGen::riverMaterial.clear();
}

} // namespace
} // namespace TG
