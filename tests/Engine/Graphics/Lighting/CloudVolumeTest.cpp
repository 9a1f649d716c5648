// The cloud volume generator: its light taps, the sweep's edge cases, the same bytes inline and on
// pools of several sizes, and a cancel while the light job is between slices.
#include "Graphics/Lighting/Clouds.h"
#include "Memory/Mem.h"
#include "Misc/Cpu.h"
#include "Misc/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace TG {
namespace {

struct VolumeSetup {
   Int  w = 32, h = 16, d = 24;
   Bool single = false;
   CloudVolumeSettings settings;            // the saved copy's defaults
};

// What the engine leaves to whoever starts a generation: the volume, both planes and the output in
// one allocation (cancelJobs frees the volume's pointer only), the image, the working settings, the
// noise parameters and the pool, then both jobs queued.
void StartVolume(CloudVolumeClass &v, const VolumeSetup &s, ThreadPool *pool)
{
   const Long voxels = Long(s.w) * s.h * s.d;
   ASSERT_TRUE(v.image.create(s.w, s.h, s.d, IMAGE_R8G8, IMAGE_MEMORY, 1));
   const Long volumeBytes = (voxels + 15) & ~Long(15), planeBytes = Long(2) * s.h * s.d * sizeof(Flt);
   Byte *const block = static_cast<Byte *>(MemAlloc(volumeBytes + planeBytes + voxels * v.image.bytePP));
   std::memset(block, 0, size_t(volumeBytes + planeBytes + voxels * v.image.bytePP));
   v.volume = block;
   v.planes = reinterpret_cast<Flt *>(block + volumeBytes);
   v.output = block + volumeBytes + planeBytes;
   v.planeStride = s.w * s.h;
   v.wanted = s.settings;
   v.working = s.settings;
   v.singleCloud = s.single;
   v.noiseScale = 0.11f;
   v.persistence = 0.5f;
   v.periods[0] = 2; v.periods[1] = 3; v.periods[2] = 4;
   v.pool = pool;
   v.noiseBusy = 1;
   v.lightActive = 1;
   if(pool) { pool->queue(&v, CloudVolumeClass::noiseJob); pool->queue(&v, CloudVolumeClass::lightJob); }
   else { CloudVolumeClass::noiseJob(&v, nullptr, 0); CloudVolumeClass::lightJob(&v, nullptr, 0); }
}

std::vector<Byte> Generate(const VolumeSetup &s, ThreadPool *pool)
{
   CloudVolumeClass v;
   StartVolume(v, s, pool);
   if(pool) pool->waitFor(&v, CloudVolumeClass::lightJob);
   EXPECT_EQ(v.done.load(), 1);
   std::vector<Byte> bytes(v.output, v.output + Long(s.w) * s.h * s.d * v.image.bytePP);
   bytes.insert(bytes.end(), v.volume, v.volume + Long(s.w) * s.h * s.d);
   v.cancelJobs();
   return bytes;
}

Byte LightAt(const std::vector<Byte> &out, const VolumeSetup &s, Int x, Int y, Int z) { return out[(x + y * s.w + z * s.w * s.h) * 2]; }
Byte DensityAt(const std::vector<Byte> &out, const VolumeSetup &s, Int x, Int y, Int z) { return out[(x + y * s.w + z * s.w * s.h) * 2 + 1]; }

// --- taps ---------------------------------------------------------------------------------------

class CloudTaps : public testing::Test {
protected:
   CloudVolumeClass v;
   void SetUp() override { ASSERT_TRUE(v.image.create(4, 5, 6, IMAGE_R8G8, IMAGE_MEMORY, 1)); v.working = CloudVolumeSettings(); }
   Flt weights()const { Flt sum = 0; for(Int i = 0; i < v.tapCount; i++) sum += v.taps[i].weight; return sum; }
};

TEST_F(CloudTaps, straightUpGivesOneStraightTap)
{
   v.working.lightDirection = Vec(0, 1, 0);
   v.buildTaps();
   ASSERT_EQ(v.tapCount, 1);
   EXPECT_EQ(v.taps[0].column, 0);
   EXPECT_EQ(v.taps[0].row, 0);
   EXPECT_EQ(v.taps[0].weight, 1.0f);
}

// At 45 degrees l is 0: all the light comes sideways, split between the axis and the diagonal.
TEST_F(CloudTaps, fortyFiveDegreesSharesTheWholeWeightSideways)
{
   const Flt c45 = Flt(std::cos(3.14159265358979323846 / 4));
   const struct { Vec dir; Int taps; } cases[] = {
      {Vec(0.3f, c45, 0.6f), 2},              // z larger: an axis tap {0, +1} and the diagonal
      {Vec(0.6f, c45, -0.3f), 2},
      {Vec(0.0f, c45, -0.7f), 1},             // one sign 0: a single lateral tap
   };
   v.singleCloud = 1;                      // offsets as built, not wrapped
   for(const auto &c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.dir.x << " " << c.dir.z);
      v.working.lightDirection = c.dir;
      v.buildTaps();
      EXPECT_EQ(v.tapCount, c.taps);
      for(Int i = 0; i < v.tapCount; i++) EXPECT_FALSE(v.taps[i].column == 0 && v.taps[i].row == 0) << "no straight tap";
      EXPECT_NEAR(weights(), 1.0f, 1e-6f);
   }
   v.working.lightDirection = Vec(0.3f, c45, 0.6f);
   v.buildTaps();
   EXPECT_EQ(v.taps[0].column, 0); EXPECT_EQ(v.taps[0].row, 1);
   EXPECT_EQ(v.taps[1].column, 1); EXPECT_EQ(v.taps[1].row, 1);
   // |z| = 2/sqrt(5): m = (acos(0.894427) - pi/4) * -4/pi
   EXPECT_NEAR(v.taps[0].weight, 0.4096655f, 1e-5f);
}

TEST_F(CloudTaps, negativeOffsetsWrapInTilingMode)
{
   v.working.lightDirection = Vec(-0.3f, 0.5f, -0.6f); // the axis tap {0, -1} and the diagonal {-1, -1}
   v.buildTaps();                          // tiling: H = 5, D = 6
   ASSERT_EQ(v.tapCount, 2);
   EXPECT_EQ(v.taps[0].column, 0); EXPECT_EQ(v.taps[0].row, 5);
   EXPECT_EQ(v.taps[1].column, 4); EXPECT_EQ(v.taps[1].row, 5);
   v.singleCloud = 1;
   v.buildTaps();
   ASSERT_EQ(v.tapCount, 2);
   EXPECT_EQ(v.taps[0].column, 0); EXPECT_EQ(v.taps[0].row, -1);
   EXPECT_EQ(v.taps[1].column, -1); EXPECT_EQ(v.taps[1].row, -1);
}

TEST_F(CloudTaps, noOutsideLightNoTaps)
{
   v.working.outsideLight = 0.001953125f;  // 2^-9 itself
   v.working.lightDirection = Vec(0, 1, 0);
   v.buildTaps();
   EXPECT_EQ(v.tapCount, 0);
}

// --- the sweep ----------------------------------------------------------------------------------

// Thresholds 1 and 2 leave every voxel empty: the light byte shows only what arrives plus ambient.
TEST(CloudVolumeSweep, slicesAfterTheFirstCarryOnlyTheLightThatEnters)
{
   const struct { Flt outside; Byte first, later; } cases[] = {
      {0.001953125f, 102, 101},               // trunc((2^-9 + 0.398)·255 + 0.5); later ambient only
      {0.25f, 165, 165},                      // the straight tap carries 0.25 through empty voxels
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.outside);
      VolumeSetup s;
      s.w = 6; s.h = 4; s.d = 3;
      s.settings.lowThreshold = 1.0f;
      s.settings.highThreshold = 2.0f;
      s.settings.ambient = 0.398f;
      s.settings.outsideLight = c.outside;
      s.settings.lightDirection = Vec(0, 1, 0);
      const std::vector<Byte> out = Generate(s, nullptr);
      for(Int z = 0; z < s.d; z++) for(Int y = 0; y < s.h; y++) for(Int x = 0; x < s.w; x++)
      {
         ASSERT_EQ(DensityAt(out, s, x, y, z), 0);
         ASSERT_EQ(LightAt(out, s, x, y, z), x ? c.later : c.first) << x << " " << y << " " << z;
      }
   }
}

TEST(CloudVolumeSweep, singleCloudHasNoDensityBeyondTheUnitDistance)
{
   VolumeSetup s;
   s.single = true;
   s.settings.strength = 1.0f;
   const std::vector<Byte> out = Generate(s, nullptr);
   Int inside = 0;
   for(Int z = 0; z < s.d; z++) for(Int y = 0; y < s.h; y++) for(Int x = 0; x < s.w; x++)
   {
      const Dbl u = (x + 1) * 2.0 / (s.w + 1) - 1, cy = (y + 1) * 2.0 / (s.h + 1) - 1, cz = (z + 1) * 2.0 / (s.d + 1) - 1;
      const Dbl distance = std::sqrt(u * u + cy * cy + cz * cz);
      if(distance > 1.0) ASSERT_EQ(DensityAt(out, s, x, y, z), 0) << x << " " << y << " " << z;
      else inside += DensityAt(out, s, x, y, z) > 0;
   }
   EXPECT_GT(inside, 0) << "the cloud has a body";
}

// The noise job makes each row's samples in batches: its bytes must be those of the octave sum of
// single samples, texel by texel. A row of 70 runs past the job's 64-texel runs.
TEST(CloudVolumeSweep, noiseBytesAreOctaveSumsOfSingleSamples)
{
   for(const Bool single : {false, true}) {
      VolumeSetup s;
      s.w = 3; s.h = 70; s.d = 2; s.single = single;
      CloudVolumeClass v;
      StartVolume(v, s, nullptr);
      for(Int z = 0; z < s.d; z++) for(Int y = 0; y < s.h; y++) for(Int x = 0; x < s.w; x++) {
         Dbl sum = 0, amplitude = 1, frequency = 1;
         for(Int k = 0; k < 8; k++, frequency *= 2) {
            const Dbl a = y * Dbl(v.noiseScale) * frequency, b = x * Dbl(v.noiseScale) * frequency, c = z * Dbl(v.noiseScale) * frequency;
            const Flt n = single ? v.noise.noise3D(a, b, c) : v.noise.tiledNoise3D(a, b, c, Vec3i(v.periods[0] << k, v.periods[1] << k, v.periods[2] << k));
            sum += n * amplitude;
            amplitude *= v.persistence;
         }
         const Flt f = Flt(sum * 127.5 + 128);
         const Byte expected = f >= 255 ? 255 : f >= 0 ? Byte(f) : 0;
         ASSERT_EQ(v.volume[x + y * s.w + z * s.w * s.h], expected) << single << " " << x << " " << y << " " << z;
      }
      v.cancelJobs();
   }
}

TEST(CloudVolumeSweep, sameBytesInlineAndOnPoolsOfEverySize)
{
   for(const Bool single : {false, true})
   {
      SCOPED_TRACE(single);
      VolumeSetup s;
      s.single = single;
      s.settings.lightDirection = Vec(-0.5f, 0.8f, 0.7f);   // three taps, negative offsets
      const std::vector<Byte> inline_ = Generate(s, nullptr);
      Int nonZero = 0;
      for(Byte b : inline_) nonZero += b != 0;
      EXPECT_GT(nonZero, 0);
      for(const Int workers : {1, 2, CPU.threads})
      {
         SCOPED_TRACE(workers);
         ThreadPool pool;
         pool.create(workers);
         EXPECT_TRUE(Generate(s, &pool) == inline_);
      }
   }
}

// A hook holds the sweep at slice 3 until the cancel has cleared light active.
std::atomic<Int> HeldAt{-1}, LastSlice{-1};
void HoldAtThree(CloudVolumeClass &v, const Int x)
{
   LastSlice = x;
   if(x != 3) return;
   HeldAt = x;
   while(v.lightActive.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(CloudVolumeSweep, cancelBetweenSlicesStopsAndResets)
{
   ThreadPool pool;
   pool.create(2);
   VolumeSetup s;
   Generate(s, &pool);                     // the pool's queue and waiter lists have grown once
   const Int before = LiveAllocationsNow();
   CloudVolumeSliceHook = HoldAtThree;
   HeldAt = LastSlice = -1;
   CloudVolumeClass &v = CloudVolume;
   StartVolume(v, s, &pool);
   while(HeldAt.load() != 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
   v.cancelJobs();
   CloudVolumeSliceHook = nullptr;
   EXPECT_EQ(LastSlice.load(), 3) << "the job returned at the slice it was held before";
   EXPECT_EQ(v.done.load(), 0);
   EXPECT_EQ(v.noiseBusy.load(), 0);
   EXPECT_EQ(v.lightActive.load(), 0);
   EXPECT_EQ(v.volume, nullptr);
   EXPECT_EQ(v.planes, nullptr);
   EXPECT_EQ(v.output, nullptr);
   EXPECT_EQ(v.pool, nullptr);
   EXPECT_EQ(v.tapCount, 0);
   EXPECT_EQ(v.planeStride, 0);
   EXPECT_EQ(v.currentIndex, 0);
   EXPECT_EQ(v.densityScale, 0.0f);
   EXPECT_EQ(v.image.w, 0);
   for(const CloudVolumeSettings *set : {&v.wanted, &v.working})
   {
      EXPECT_EQ(set->detailOctaves, 0);
      const Flt floats[] = {set->strength, set->lowThreshold, set->highThreshold, set->value, set->ambient, set->outsideLight,
                            set->lightDirection.x, set->lightDirection.y, set->lightDirection.z};
      for(const Flt f : floats) EXPECT_EQ(f, 0.0f);
   }
   EXPECT_EQ(LiveAllocationsNow(), before);
}

} // namespace
} // namespace TG
