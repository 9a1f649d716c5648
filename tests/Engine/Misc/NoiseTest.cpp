#include <gtest/gtest.h>

#include "Misc/Noise.h"
#include "Misc/Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

using namespace TG;

namespace {

// Reference model of OpenSimplex noise: the contribution of every lattice vertex near the point, with
// no region logic. The engine's vertex choice must add up to the same sum.
constexpr SByte Gradients2D[16] = {5, 2, 2, 5, -5, 2, -2, 5, 5, -2, 2, -5, -5, -2, -2, -5};
constexpr SByte Gradients3D[72] = {
   -11, 4, 4, -4, 11, 4, -4, 4, 11,    11, 4, 4, 4, 11, 4, 4, 4, 11,
   -11, -4, 4, -4, -11, 4, -4, -4, 11, 11, -4, 4, 4, -11, 4, 4, -4, 11,
   -11, 4, -4, -4, 11, -4, -4, 4, -11, 11, 4, -4, 4, 11, -4, 4, 4, -11,
   -11, -4, -4, -4, -11, -4, -4, -4, -11, 11, -4, -4, 4, -11, -4, 4, -4, -11,
};

Dbl Weight(Dbl d2) { const Dbl a = 2 - d2; return a > 0 ? a * a * a * a : 0; }

Dbl BruteForce2D(const SimplexNoise &n, Dbl x, Dbl y)
{
   const Dbl stretch = (x + y) * -0.211324865405187;
   const Int bx = Int(std::floor(x + stretch)), by = Int(std::floor(y + stretch));
   Dbl sum = 0;
   for(Int i = bx - 3; i <= bx + 4; i++)
      for(Int j = by - 3; j <= by + 4; j++) {
         const Dbl squish = (i + j) * 0.366025403784439;
         const Dbl dx = x - (i + squish), dy = y - (j + squish);
         const Int g = n.perm[(n.perm[i & 0xFF] + j) & 0xFF] & 0x0E;
         sum += Weight(dx * dx + dy * dy) * (Gradients2D[g] * dx + Gradients2D[g + 1] * dy);
      }
   return sum * 0.017274226729000412;
}

Dbl BruteForce3D(const SimplexNoise &n, Dbl x, Dbl y, Dbl z)
{
   const Dbl stretch = (x + y + z) * (-1.0 / 6);
   const Int bx = Int(std::floor(x + stretch)), by = Int(std::floor(y + stretch)), bz = Int(std::floor(z + stretch));
   Dbl sum = 0;
   for(Int i = bx - 3; i <= bx + 4; i++)
      for(Int j = by - 3; j <= by + 4; j++)
         for(Int k = bz - 3; k <= bz + 4; k++) {
            const Dbl squish = (i + j + k) * (1.0 / 3);
            const Dbl dx = x - (i + squish), dy = y - (j + squish), dz = z - (k + squish);
            const Int g = n.permGradIndex3D[(n.perm[(n.perm[i & 0xFF] + j) & 0xFF] + k) & 0xFF];
            sum += Weight(dx * dx + dy * dy + dz * dz) * (Gradients3D[g] * dx + Gradients3D[g + 1] * dy + Gradients3D[g + 2] * dz);
         }
   return sum * 0.009408583674810822;
}

template<typename Table> void ExpectPermutation(const Table &t, Int count)
{
   Int seen[256] = {};
   for(Int i = 0; i < count; i++) seen[t[i]]++;
   for(Int v = 0; v < 256; v++) EXPECT_EQ(seen[v], 1) << v;
}

Flt One(Flt) { return 1; }

} // namespace

TEST(Random, xoroshiroSteps)
{
   Random r(1);
   EXPECT_EQ(r.next(0), 0u); // n = 0 leaves the state
   EXPECT_EQ(r.s0, 1u);
   EXPECT_EQ(r.s1, 0u);
   EXPECT_EQ(r.next(0xFFFFFFFF), 0x4001u);
   EXPECT_EQ(r.s0, 0x0080000000004001ull);
   EXPECT_EQ(r.s1, 0x0000001000000000ull);

   struct Case { UInt n, first; };
   const Case cases[] = {{1, 0}, {10, 0x4001 % 10}, {256, 0x01}, {0x4002, 0x4001}, {0x4001, 0}};
   for(const Case &c : cases) {
      Random fresh(1);
      EXPECT_EQ(fresh.next(c.n), c.first) << c.n;
      EXPECT_NE(fresh.s1, 0u); // advanced, also for n = 1
   }

   Random zero(0), one(1);
   EXPECT_EQ(zero.s0, one.s0);
   EXPECT_EQ(zero.s1, one.s1);
   for(Int i = 0; i < 100; i++) {
      const UInt v = zero.next(1000);
      EXPECT_EQ(v, one.next(1000));
      EXPECT_LT(v, 1000u);
   }
}

TEST(Noise, tablesArePermutationsFromTheSeed)
{
   const PerlinNoise perlin(12345);
   ExpectPermutation(perlin.perm, 256);
   EXPECT_EQ(std::memcmp(perlin.perm, perlin.perm + 256, 256), 0);

   const SimplexNoise simplex(12345);
   ExpectPermutation(simplex.perm, 256);
   for(Int i = 0; i < 256; i++) {
      EXPECT_EQ(simplex.permGradIndex3D[i], (simplex.perm[i] % 24) * 3);
      EXPECT_EQ(simplex.perm[i], perlin.perm[i]); // the same shuffle
   }

   const SimplexNoise zero(0), one(1), other(2);
   EXPECT_EQ(std::memcmp(zero.perm, one.perm, sizeof(one.perm)), 0);
   EXPECT_EQ(std::memcmp(zero.permGradIndex3D, one.permGradIndex3D, sizeof(one.permGradIndex3D)), 0);
   EXPECT_NE(std::memcmp(other.perm, one.perm, sizeof(one.perm)), 0);
}

TEST(Noise, perlinFractal)
{
   const PerlinNoise perlin(77);
   for(Int octaves = 1; octaves <= 8; octaves++)
      for(const Dbl x : {-3.0, 0.0, 1.0, 250.0, 4097.0})
         EXPECT_EQ(perlin.fractal2D(x, -7, octaves), 0) << x << " " << octaves;

   EXPECT_EQ(perlin.fractal2D(0.3, 0.7, 0), 0);
   EXPECT_EQ(perlin.fractal2D(0.3, 0.7, -2), 0);
   EXPECT_EQ(perlin.fractal2D(0.3, 0.7, 3, One), 1.75f); // weights 1, 0.5, 0.25

   // octaves add up: n octaves = 1 octave at (x, y) plus half of n - 1 octaves at (2x, 2y)
   std::mt19937 rng(1);
   std::uniform_real_distribution<Dbl> u(-50, 50);
   Flt largest = 0;
   for(Int i = 0; i < 500; i++) {
      const Dbl x = u(rng), y = u(rng);
      const Flt v = perlin.fractal2D(x, y, 4);
      EXPECT_NEAR(v, perlin.fractal2D(x, y, 1) + 0.5f * perlin.fractal2D(2 * x, 2 * y, 3), 1e-5f);
      largest = std::fmax(largest, std::fabs(v));
   }
   EXPECT_GT(largest, 0.1f);
   EXPECT_LT(largest, 2);
}

TEST(Noise, simplexMatchesTheSumOverAllNearVertices)
{
   const SimplexNoise noise(9);
   std::mt19937 rng(2);
   std::uniform_real_distribution<Dbl> u(-40, 40);
   Flt largest2 = 0, largest3 = 0;
   for(Int i = 0; i < 20000; i++) {
      const Dbl x = u(rng), y = u(rng), z = u(rng);
      const Flt n2 = noise.noise2D(x, y), n3 = noise.noise3D(x, y, z);
      ASSERT_NEAR(n2, BruteForce2D(noise, x, y), 1e-6) << x << " " << y;
      // Inside the two tetrahedra the published choice of two extra vertices can miss a third one at
      // the edge of its reach (attenuation below 0.165, weight below 0.165^4): a few 1e-4 at most.
      const Dbl s = (x + y + z) * (-1.0 / 6), xs = x + s, ys = y + s, zs = z + s;
      const Dbl inSum = (xs - std::floor(xs)) + (ys - std::floor(ys)) + (zs - std::floor(zs));
      const Dbl tolerance = inSum <= 1 || inSum >= 2 ? 3e-4 : 1e-6;
      ASSERT_NEAR(n3, BruteForce3D(noise, x, y, z), tolerance) << x << " " << y << " " << z;
      largest2 = std::fmax(largest2, std::fabs(n2));
      largest3 = std::fmax(largest3, std::fabs(n3));
   }
   EXPECT_GT(largest2, 0.3f);
   EXPECT_LE(largest2, 1);
   EXPECT_GT(largest3, 0.3f);
   EXPECT_LE(largest3, 1);
   // whole and special coordinates, where the region tests meet
   for(const Dbl v : {0.0, 1.0, -1.0, 0.5, 2.0, 1.0 / 3}) {
      EXPECT_NEAR(noise.noise3D(v, v, v), BruteForce3D(noise, v, v, v), 1e-6) << v;
      EXPECT_NEAR(noise.noise3D(v, 0, 1 - v), BruteForce3D(noise, v, 0, 1 - v), 1e-6) << v;
      EXPECT_NEAR(noise.noise2D(v, -v), BruteForce2D(noise, v, -v), 1e-6) << v;
   }
}

// The batch forms run four points side by side (AVX2, where the processor has it): every point must
// come out with the bits of the single form, signed zeros and NaNs included.
TEST(Noise, batchesGiveTheBitsOfSingleSamples)
{
   const SimplexNoise noise(77);
   const Dbl inf = std::numeric_limits<Dbl>::infinity(), nan = std::numeric_limits<Dbl>::quiet_NaN();
   const Dbl special[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1.0 / 3, 2.0 / 3, 2.0, 3.0, -2.5, 1e-310, -1e-310,
                          268435455.0, -268435455.0, 268435456.0, -268435457.0, 1e300, -1e300, inf, -inf, nan};
   const Int specials = Int(std::size(special));
   std::mt19937 rng(4);
   std::uniform_real_distribution<Dbl> u(-40, 40);
   std::vector<Dbl> x, y, z;
   for(Int i = 0; i < 40000; i++) {
      switch(i % 5) {
         case 0: x.push_back(u(rng)); y.push_back(u(rng)); z.push_back(u(rng)); break;
         // lattice points and the planes where the region and vertex tests meet
         case 1: x.push_back(std::round(u(rng))); y.push_back(std::round(u(rng))); z.push_back(std::round(u(rng))); break;
         case 2: x.push_back(std::round(u(rng) * 3) / 3); y.push_back(std::round(u(rng) * 3) / 3); z.push_back(std::round(u(rng) * 6) / 6); break;
         case 3: x.push_back(special[rng() % specials]); y.push_back(special[rng() % specials]); z.push_back(special[rng() % specials]); break;
         default: x.push_back(std::round(u(rng) * 4) / 4); y.push_back(-0.0); z.push_back(special[rng() % specials]); break;
      }
   }
   std::vector<Flt> out(x.size());
   const auto expectSingleBits = [&](const Int from, const Int count) {
      std::fill(out.begin(), out.end(), 7.0f);
      noise.noise3D(x.data() + from, y.data() + from, z.data() + from, out.data(), count);
      for(Int i = 0; i < count; i++) {
         const Flt single = noise.noise3D(x[from + i], y[from + i], z[from + i]);
         ASSERT_EQ(std::memcmp(&single, &out[i], sizeof(Flt)), 0) << x[from + i] << " " << y[from + i] << " " << z[from + i] << ": " << single << " / " << out[i];
      }
      EXPECT_EQ(out[count], 7.0f);                 // nothing written past the count
   };
   expectSingleBits(0, Int(x.size()) - 1);
   for(Int count = 0; count <= 9; count++) expectSingleBits(3 * count, count); // short runs: a part of four
   expectSingleBits(5, 133);                                                   // across the 64-point chunks
}

// Along a line of wrapped axes, with the other two in or out of their seams.
TEST(Noise, tiledLineGivesTheBitsOfSingleSamples)
{
   const SimplexNoise noise(12);
   std::vector<SimplexNoise::TiledAxis> line;
   for(Int i = 0; i < 75; i++) {
      line.push_back(SimplexNoise::tiledAxis(i * 0.11 - 1.3, 4));
      line.push_back(SimplexNoise::tiledAxis(-7.0, 4)); // the stride skips these
   }
   for(const Dbl b : {1.5, 3.25, -0.0}) for(const Dbl c : {2.5, 7.5, 0.0}) {
      const SimplexNoise::TiledAxis sy = SimplexNoise::tiledAxis(b, 4), sz = SimplexNoise::tiledAxis(c, 8);
      std::vector<Flt> out(75);
      noise.tiledNoise3D(line.data(), 2, sy, sz, out.data(), 75);
      for(Int i = 0; i < 75; i++) {
         const Flt single = noise.tiledNoise3D(line[2 * i], sy, sz);
         ASSERT_EQ(std::memcmp(&single, &out[i], sizeof(Flt)), 0) << i << " " << b << " " << c;
      }
   }
}

TEST(Noise, tiledNoiseRepeats)
{
   const SimplexNoise noise(31);
   const Vec3i periods(8, 8, 8);
   std::mt19937 rng(3);
   std::uniform_real_distribution<Dbl> u(-20, 20);
   for(Int i = 0; i < 300; i++) {
      const Dbl x = u(rng), y = u(rng), z = u(rng);
      const Flt v = noise.tiledNoise3D(x, y, z, periods);
      EXPECT_NEAR(noise.tiledNoise3D(x + 8, y, z, periods), v, 1e-5f);
      EXPECT_NEAR(noise.tiledNoise3D(x, y - 16, z, periods), v, 1e-5f);
      EXPECT_NEAR(noise.tiledNoise3D(x, y, z + 24, periods), v, 1e-5f);
   }
   // no seam where the period starts again
   for(const Dbl y : {0.25, 3.5, 7.75}) {
      EXPECT_NEAR(noise.tiledNoise3D(8 - 1e-7, y, 1.5, periods), noise.tiledNoise3D(1e-7, y, 1.5, periods), 1e-5f);
      EXPECT_NEAR(noise.tiledNoise3D(2.5, y, 8 - 1e-7, periods), noise.tiledNoise3D(2.5, y, 1e-7, periods), 1e-5f);
   }
   // away from the seams it is the plain noise
   EXPECT_EQ(noise.tiledNoise3D(1.5, 2.5, 3.5, periods), noise.noise3D(1.5, 2.5, 3.5));
   EXPECT_EQ(noise.tiledNoise3D(9.5, 2.5, -4.5, periods), noise.noise3D(1.5, 2.5, 3.5));
   // in a seam it blends with the sample one period back
   const Dbl e = 0.25, s = e * e * (3 - 2 * e);
   EXPECT_NEAR(noise.tiledNoise3D(7.75, 2.5, 3.5, periods), s * noise.noise3D(7.75, 2.5, 3.5) + (1 - s) * noise.noise3D(-0.25, 2.5, 3.5), 1e-6);
}

TEST(Noise, tiledFractalsSumTheirOctaves)
{
   const SimplexNoise noise(5);
   const Dbl x = 1.3, y = 6.2, z = 7.6;
   const Flt expected = noise.tiledNoise3D(x, y, z, Vec3i(8, 8, 8))
                      + 0.55f * noise.tiledNoise3D(2 * x, 2 * y, 2 * z, Vec3i(16, 16, 16))
                      + 0.3025f * noise.tiledNoise3D(4 * x, 4 * y, 4 * z, Vec3i(32, 32, 32))
                      + 0.166375f * noise.tiledNoise3D(8 * x, 8 * y, 8 * z, Vec3i(64, 64, 64));
   const Vec3i periods(8, 8, 8);
   EXPECT_NEAR(noise.tiledFractal3D(x, y, z, periods, 4, 0.55f), expected, 1e-6f);
   EXPECT_EQ(periods, Vec3i(8, 8, 8)); // taken by value
   EXPECT_EQ(noise.tiledFractal3D(x, y, z, periods, 0, 0.55f), 0);

   const Vec2i periods2(4, 8);
   for(const Dbl px : {0.1, 3.9, 5.5}) {
      const Flt v = noise.tiledFractal2D(px, 2.2, periods2, 5, 0.5f);
      EXPECT_NEAR(noise.tiledFractal2D(px + 4, 2.2, periods2, 5, 0.5f), v, 1e-5f);
      EXPECT_NEAR(noise.tiledFractal2D(px, 2.2 - 8, periods2, 5, 0.5f), v, 1e-5f);
   }
   EXPECT_EQ(noise.tiledFractal2D(0.5, 0.5, periods2, 1, 0.5f), noise.noise2D(0.5, 0.5));
   EXPECT_EQ(noise.tiledFractal2D(0.5, 0.5, periods2, -1, 0.5f), 0);
   // a long octave run keeps its periods finite
   EXPECT_FALSE(std::isnan(noise.tiledFractal2D(0.5, 0.5, Vec2i(1 << 30, 1 << 30), 40, 0.5f)));
}

TEST(Noise, wrappedAxesGiveTheSameBitsAsTheirSamples)
{
   const SimplexNoise noise(17);
   std::mt19937 rng(4);
   std::uniform_real_distribution<Dbl> u(-30, 30);
   const Vec3i periods(4, 7, 16);
   for(Int i = 0; i < 5000; i++) {
      // every fourth point in a seam of each axis, where two samples are blended
      const Dbl x = i % 4 ? u(rng) : 3.5 + u(rng) * 0.01, y = u(rng), z = i % 4 ? u(rng) : 15.25;
      const Flt whole = noise.tiledNoise3D(x, y, z, periods);
      const Flt wrapped = noise.tiledNoise3D(SimplexNoise::tiledAxis(x, periods.x), SimplexNoise::tiledAxis(y, periods.y), SimplexNoise::tiledAxis(z, periods.z));
      ASSERT_EQ(std::memcmp(&whole, &wrapped, sizeof(Flt)), 0) << x << " " << y << " " << z;
   }
   const SimplexNoise::TiledAxis seam = SimplexNoise::tiledAxis(-0.5, 4); // wraps to 3.5, blended with -0.5
   EXPECT_EQ(seam.samples, 2);
   EXPECT_EQ(seam.at[0], 3.5);
   EXPECT_EQ(seam.at[1], -0.5);
   EXPECT_DOUBLE_EQ(seam.weight[0] + seam.weight[1], 1);
}

// The lattice floor takes the truncation inside its range and the library floor outside it: both
// sides of whole numbers, negative fractions, and the range's ends agree with the plain sum.
TEST(Noise, latticeFloorAcrossWholeNumbersAndTheRangeEnds)
{
   const SimplexNoise noise(3);
   for(const Dbl v : {-1.0, -1e-9, -0.0, 1e-300, -1e-300, 0.999999999, 1.0, -2.5, 7.0 - 1e-12})
      EXPECT_NEAR(noise.noise3D(v, 0.25, -v), BruteForce3D(noise, v, 0.25, -v), 3e-4) << v;
   // past 2^28 the index saturates: finite values, no overflow in the neighbours' indexes
   for(const Dbl v : {268435455.5, -268435455.5, 268435456.0, -268435457.0, 1e300, -1e300})
      EXPECT_TRUE(std::isfinite(noise.noise3D(v, v, v))) << v;
}
