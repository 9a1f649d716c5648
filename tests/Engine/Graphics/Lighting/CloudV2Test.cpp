// The procedural clouds' generator: where its outputs and levels lie, the constant fills and
// overrides, a flat curl map, the mip rules over small fixtures, its noise, the same bytes on the
// pool and the own thread, and a cancel followed by the reset.
#include "Graphics/Lighting/Clouds.h"
#include "Memory/Mem.h"
#include "Misc/Scalar.h"
#include "Misc/ThreadPool.h"
#include "Misc/Time.h"

#include "Engine/LogLines.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <regex>
#include <vector>

namespace TG {
namespace {

// Where each output begins in the single block: the running sum of the sizes before it. Shape
// takes 19173960 bytes and detail 299592, so coverage starts at 19473552.
constexpr Long OutputStarts[CLOUD_OUTPUTS] = {0, 19173960, 19473552, 19511001, 19685763};
constexpr Long TotalBytes = 19773143;

// What a test may fix before a generation. The -1 defaults leave a value to the generator; 0 is a
// real fill, as the flat curl test uses it.
struct GeneratorInputs {
   Flt  shapeFill = -1, detailFill = -1, coverage = -1, type = -1;
   UInt seed = 1234;
};

// What the engine leaves to whoever starts a generation: the generator and its one allocation
// holding the five outputs, the inputs, the pool or the own thread, the start time, the queuing.
CloudV2Generator *StartGeneration(const GeneratorInputs &in, ThreadPool *pool)
{
   // The generator is handed to the caller, who ends it with CloudV2Generator::free or gives it to
   // CloudV2 and its reset.
   CloudV2Generator *const g = new CloudV2Generator(in.seed);
   Byte *const block = static_cast<Byte *>(MemAlloc(TotalBytes));
   // Zeroed so that a byte the generator misses reads as 0 and not as leftover memory, which keeps
   // the byte comparisons repeatable.
   std::memset(block, 0, size_t(TotalBytes));
   for(Int o = 0; o < CLOUD_OUTPUTS; o++) g->output[o] = block + OutputStarts[o];
   g->shapeFill = in.shapeFill;
   g->detailFill = in.detailFill;
   g->coverageOverride = in.coverage;
   g->typeOverride = in.type;
   g->pool = pool;
   g->startTime = Time.curTime();
   // The worker may begin at once, so the outputs, inputs, pool and start time are all set before
   // this line.
   if(pool) pool->queue(g, CloudV2Class::generate);
   else g->thread.create(CloudV2Class::generateThread, g);
   return g;
}

// Waits the way the generation was started. The pool finds the job by its data and function, so
// both must be the pair that was queued.
void WaitDone(CloudV2Generator &g)
{
   if(g.pool) g.pool->waitFor(&g, CloudV2Class::generate);
   else g.thread.wait();
}

// Copies the whole block, which works because output[0] is its start and the five outputs lie back
// to back.
std::vector<Byte> Bytes(const CloudV2Generator &g) { return std::vector<Byte>(g.output[0], g.output[0] + TotalBytes); }

TEST(CloudV2Layout, outputsAndLevelsFollowEachOther)
{
   EXPECT_EQ(CloudV2AllOutputBytes(), TotalBytes);
   Long start = 0;
   // Each start is checked before its own size is added, so a wrong size shows up at the output
   // after it, and for the last one in the total above.
   for(Int o = 0; o < CLOUD_OUTPUTS; o++) { EXPECT_EQ(start, OutputStarts[o]) << o; start += CloudV2OutputBytes(CloudV2Output(o)); }
   // One row per output, with one entry more than it has levels: the last is the end of the chain.
   // Shape's level 0 is 128 * 128 * 128 texels of 8 bytes, 16777216; level 1 adds 64 * 64 * 64 * 8
   // = 2097152, giving 18874368.
   const std::vector<std::vector<Long>> levels = {
      {0, 16777216, 18874368, 19136512, 19169280, 19173376, 19173888, 19173952, 19173960},
      {0, 262144, 294912, 299008, 299520, 299584, 299592},
      {0, 32768, 36864, 37376, 37440, 37448, 37449},
      {0, 131072, 163840, 172032, 174080, 174592, 174720, 174752, 174760, 174762},
      {0, 65536, 81920, 86016, 87040, 87296, 87360, 87376, 87380},
   };
   for(Int o = 0; o < CLOUD_OUTPUTS; o++)
   {
      // Fatal, since the loop below reads entries 0 to levels inclusive from the row.
      ASSERT_EQ(Int(levels[o].size()), CloudV2Layouts[o].levels + 1) << o;
      for(Int n = 0; n <= CloudV2Layouts[o].levels; n++) EXPECT_EQ(CloudV2LevelOffset(CloudV2Output(o), n), levels[o][n]) << o << " level " << n;
   }
}

TEST(CloudV2Noise, worleyIsOneAtAFeaturePointAndTheFractalTiles)
{
   // Cell (1, 2, 3) of 8 with seed 0x1234 hashes to the offsets 925, 228, 520 (of 1023).
   const Flt x = (1 + 925 / 1023.0f) / 8, y = (2 + 228 / 1023.0f) / 8, z = (3 + 520 / 1023.0f) / 8;
   EXPECT_NEAR(CloudV2Worley(x, y, z, 8, 0x1234), 1.0f, 1e-5f);
   // With 8 cells, a step of 0.03 is 0.24 of a cell, far enough from the feature point for the
   // value to drop.
   EXPECT_LT(CloudV2Worley(x + 0.03f, y, z, 8, 0x1234), 0.8f);
   // Tiled: a point just inside the far edge sees the feature points across it.
   EXPECT_NEAR(CloudV2Worley(0.999999f, 0.5f, 0.5f, 8, 7), CloudV2Worley(0.0f, 0.5f, 0.5f, 8, 7), 1e-4f);

   const SimplexNoise table(99);
   for(const Dbl t : {0.1, 0.37, 0.8})
   {
      SCOPED_TRACE(t);
      // Approaching 1 along one axis must meet the value at 0. The two axes are tested apart, then
      // together at the corner.
      EXPECT_NEAR(CloudV2TiledFractal(table, 1 - 1e-9, t), CloudV2TiledFractal(table, 0, t), 1e-6);
      EXPECT_NEAR(CloudV2TiledFractal(table, t, 1 - 1e-9), CloudV2TiledFractal(table, t, 0), 1e-6);
   }
   EXPECT_NEAR(CloudV2TiledFractal(table, 1 - 1e-9, 1 - 1e-9), CloudV2TiledFractal(table, 0, 0), 1e-6);
   // Swapping the coordinates must change the value, so a fractal that ignored or mixed up its
   // axes would not pass on the tiling alone.
   EXPECT_NE(CloudV2TiledFractal(table, 0.3, 0.6), CloudV2TiledFractal(table, 0.6, 0.3));
}

// Every texel of a level compared with one value.
template<typename T> Long Mismatches(const Byte *data, const Long texels, const T (&value)[4], const Int channels)
{
   // Counts differing channels, not texels: one texel wrong in all four adds 4. value always has
   // four entries, but only the first channels of them are read.
   Long bad = 0;
   const T *t = reinterpret_cast<const T *>(data);
   for(Long i = 0; i < texels; i++) for(Int c = 0; c < channels; c++) bad += t[i * channels + c] != value[c];
   return bad;
}

UShort Half(Flt f) { UShort h; FloatToHalf(h, f); return h; }

// Captures the log for each test and puts the real curl potential back afterwards, as one test
// swaps that global for a constant; TearDown does so even if an assertion ended the test early.
class CloudV2Generation : public testing::Test {
protected:
   LogLines lines;
   void TearDown() override { CloudV2CurlPotential = CloudV2TiledFractal; }
   // rfind from position 0 can match only at the start, so this counts the lines with that prefix.
   static Int DoneLines(const std::vector<std::string> &all) { Int n = 0; for(const std::string &l : all) n += l.rfind("CloudV2:", 0) == 0; return n; }
};

TEST_F(CloudV2Generation, fillsAndCoverageOverride)
{
   GeneratorInputs in;
   in.shapeFill = 0.5f;
   in.detailFill = 0.25f;
   in.coverage = 0.3f;                     // the type channel stays generated
   CloudV2Generator *g = StartGeneration(in, nullptr);
   WaitDone(*g);
   ASSERT_EQ(g->done.load(), 1);

   // The shape fill goes to red alone and the other channels are 1; the detail fill goes to three
   // channels and alpha is 1.
   const UShort shape[4] = {Half(0.5f), Half(1), Half(1), Half(1)}, detail[4] = {Half(0.25f), Half(0.25f), Half(0.25f), Half(1)};
   // Pins the expected value itself, which comes from the engine's own converter: 0.5 has the
   // biased exponent 14, and 14 << 10 is 0x3800.
   EXPECT_EQ(shape[0], 0x3800);
   EXPECT_EQ(Mismatches<UShort>(g->output[CLOUD_SHAPE], 128 * 128 * 128, shape, 4), 0);
   EXPECT_EQ(Mismatches<UShort>(g->output[CLOUD_DETAIL], 32 * 32 * 32, detail, 4), 0);
   // Every mip of a constant volume is that constant.
   EXPECT_EQ(Mismatches<UShort>(g->output[CLOUD_SHAPE] + CloudV2LevelOffset(CLOUD_SHAPE, 7), 1, shape, 4), 0);
   const Byte coverage[4] = {128};         // shape 0.5 with f' = 1: c = 0.5, ceil(127.5)
   EXPECT_EQ(Mismatches<Byte>(g->output[CLOUD_COVERAGE], 32 * 32 * 32, coverage, 1), 0);

   // A histogram of the type channel. Weather texels are two bytes, coverage then type, hence 2 *
   // i and 2 * i + 1.
   Long types[256] = {};
   for(Int i = 0; i < 256 * 256; i++)
   {
      ASSERT_EQ(g->output[CLOUD_WEATHER][2 * i], 76) << i; // 0.3 of 255, to the nearest
      types[g->output[CLOUD_WEATHER][2 * i + 1]]++;
   }
   Int distinct = 0;
   for(const Long n : types) distinct += n > 0;
   EXPECT_GT(distinct, 10) << "the type channel is generated";
   EXPECT_EQ(g->largestCoverage, 0.3f);

   const std::vector<std::string> all = lines.all();
   ASSERT_EQ(all.size(), 1u);
   // The duration varies between runs, so only its form is matched; the coverage must be the
   // override with three decimals.
   EXPECT_TRUE(std::regex_match(all[0], std::regex(R"(CloudV2: gen done in [0-9]+ ms \(max_cov 0\.300\))"))) << all[0];
   CloudV2Generator::free(g);
   // free takes the pointer by reference and clears it.
   EXPECT_EQ(g, nullptr);
}

TEST_F(CloudV2Generation, flatPotentialsGiveAFlatCurlMap)
{
   // The curl comes from differences of the potential, so a constant gives zero in each direction
   // whatever the constant is.
   CloudV2CurlPotential = [](const SimplexNoise &, Dbl, Dbl) { return 0.625f; };
   GeneratorInputs in;
   in.shapeFill = in.detailFill = 0;
   in.coverage = in.type = 0.5f;
   CloudV2Generator *g = StartGeneration(in, nullptr);
   WaitDone(*g);
   const SByte flat[4] = {0, 0, 0, 127};
   // The size of the whole chain over 4 bytes gives 21845 texels, so the mips are compared along
   // with level 0.
   EXPECT_EQ(Mismatches<SByte>(g->output[CLOUD_CURL], CloudV2OutputBytes(CLOUD_CURL) / 4, flat, 4), 0) << "every level";
   const Byte weather[4] = {128, 128};
   EXPECT_EQ(Mismatches<Byte>(g->output[CLOUD_WEATHER], CloudV2OutputBytes(CLOUD_WEATHER) / 2, weather, 2), 0);
   CloudV2Generator::free(g);
}

// Small patterns in level 0 of each output, the chains built, the first levels read back.
TEST_F(CloudV2Generation, mipRules)
{
   // This generator is never started: it only carries the output pointers to CloudV2BuildMips, and
   // its block is freed by hand at the end.
   CloudV2Generator g(1);
   Byte *block = static_cast<Byte *>(MemAlloc(TotalBytes));
   std::memset(block, 0, size_t(TotalBytes));
   for(Int o = 0; o < CLOUD_OUTPUTS; o++) g.output[o] = block + OutputStarts[o];

   UShort *const shape = reinterpret_cast<UShort *>(g.output[CLOUD_SHAPE]);
   // x runs fastest, then y, then z, with four half floats per texel. The eight texels written are
   // the children of level-1 texel (0, 0, 0), and their green sums to 28, or 3.5 each.
   for(Int k = 0; k < 2; k++) for(Int j = 0; j < 2; j++) for(Int i = 0; i < 2; i++)
      shape[((k * 128 + j) * 128 + i) * 4 + 1] = Half(Flt(i + 2 * j + 4 * k)); // green 0..7 over the first 8 children
   g.output[CLOUD_COVERAGE][1] = 200;      // cell (1, 0, 0): child of level-1 cell (0, 0, 0)
   g.output[CLOUD_COVERAGE][(31 * 32 + 31) * 32 + 31] = 90; // child of (15, 15, 15)
   const Byte weather[4] = {1, 2, 3, 4};   // the four children of texel (0, 0), red
   g.output[CLOUD_WEATHER][0] = weather[0]; g.output[CLOUD_WEATHER][2] = weather[1];
   // A weather row is 256 texels of two bytes, so 256 * 2 is the first texel of the second row.
   g.output[CLOUD_WEATHER][256 * 2] = weather[2]; g.output[CLOUD_WEATHER][256 * 2 + 2] = weather[3];
   SByte *const curl = reinterpret_cast<SByte *>(g.output[CLOUD_CURL]);
   // Sets channel c of the four children of level-1 texel (x, 0): two in row 0 and two in row 1,
   // which starts 128 texels on. The result is read back at x * 4 + c.
   const auto curlChildren = [curl](const Int x, const Int c, const SByte a, const SByte b, const SByte d, const SByte e) {
      curl[(2 * x) * 4 + c] = a; curl[(2 * x + 1) * 4 + c] = b; curl[(128 + 2 * x) * 4 + c] = d; curl[(128 + 2 * x + 1) * 4 + c] = e;
   };
   curlChildren(0, 0, 1, 1, 1, 0);         // 3 -> 1
   curlChildren(0, 1, -1, -1, -1, 0);      // -3 -> -1
   curlChildren(1, 0, 1, 1, 0, 0);         // 2 -> 1 (a half, away from zero)
   curlChildren(1, 1, -1, -1, 0, 0);       // -2 -> -1
   curlChildren(2, 0, 1, 0, 0, 0);         // 1 -> 0
   curlChildren(2, 1, 4, 4, 4, 5);         // 17 -> 4

   CloudV2BuildMips(g);

   const UShort *const shape1 = reinterpret_cast<const UShort *>(g.output[CLOUD_SHAPE] + CloudV2LevelOffset(CLOUD_SHAPE, 1));
   EXPECT_EQ(shape1[1], Half(3.5f)) << "the average of 0..7";
   // The neighbouring texel's children were left at zero, so the shape is averaged without being
   // spread as coverage is.
   EXPECT_EQ(shape1[4 + 1], 0);
   const Byte *const cov1 = g.output[CLOUD_COVERAGE] + CloudV2LevelOffset(CLOUD_COVERAGE, 1);
   const auto at1 = [cov1](const Int x, const Int y, const Int z) { return cov1[(z * 16 + y) * 16 + x]; };
   EXPECT_EQ(at1(0, 0, 0), 200);
   EXPECT_EQ(at1(1, 1, 1), 200) << "dilated";
   EXPECT_EQ(at1(15, 1, 0), 200) << "dilated across the wrap";
   EXPECT_EQ(at1(2, 0, 0), 0) << "beyond the neighbourhood";
   // Its own child gives 90, but across the wrap (0, 0, 0) is a neighbour holding 200, and the
   // maximum wins.
   EXPECT_EQ(at1(15, 15, 15), 200) << "the larger of the two";
   // One step from (15, 15, 15) but two from (0, 0, 0), so only the 90 arrives. In the next check
   // z = 13 is two steps from 15 and nothing does.
   EXPECT_EQ(at1(14, 14, 14), 90);
   EXPECT_EQ(at1(14, 14, 13), 0);
   const Byte *const cov2 = g.output[CLOUD_COVERAGE] + CloudV2LevelOffset(CLOUD_COVERAGE, 2);
   EXPECT_EQ(cov2[(1 * 8 + 1) * 8 + 1], 200) << "level 2 from the dilated level 1, dilated again";
   // Level 1 is set only in cells with coordinates 14, 15, 0 and 1, which fall into 7 and 0 here
   // and spread to 6, 7, 0 and 1; 3 stays out of reach.
   EXPECT_EQ(cov2[(3 * 8 + 3) * 8 + 3], 0);
   const Byte *const w1 = g.output[CLOUD_WEATHER] + CloudV2LevelOffset(CLOUD_WEATHER, 1);
   EXPECT_EQ(w1[0], 3) << "(10 + 2) >> 2";
   const SByte *const c1 = reinterpret_cast<const SByte *>(g.output[CLOUD_CURL] + CloudV2LevelOffset(CLOUD_CURL, 1));
   EXPECT_EQ(c1[0], 1);
   EXPECT_EQ(c1[1], -1);
   EXPECT_EQ(c1[4], 1);
   EXPECT_EQ(c1[5], -1);
   EXPECT_EQ(c1[8], 0);
   EXPECT_EQ(c1[9], 4);
   MemFree(block);
}

TEST_F(CloudV2Generation, poolAndOwnThreadGiveTheSameBytes)
{
   // No fill or override is set, so all five outputs are really generated and any dependence on
   // the thread would have a chance to show.
   GeneratorInputs in;
   in.seed = 77;
   ThreadPool pool;
   pool.create(4);
   CloudV2Generator *onPool = StartGeneration(in, &pool);
   WaitDone(*onPool);
   CloudV2Generator *onThread = StartGeneration(in, nullptr);
   WaitDone(*onThread);
   ASSERT_TRUE(onPool->done && onThread->done);
   // Covers the whole block, mips included.
   EXPECT_TRUE(Bytes(*onPool) == Bytes(*onThread));
   EXPECT_EQ(onPool->largestCoverage, onThread->largestCoverage);
   EXPECT_GT(onPool->largestCoverage, 0.35f);
   EXPECT_EQ(DoneLines(lines.all()), 2);
   CloudV2Generator::free(onPool);
   CloudV2Generator::free(onThread);
}

// Resets straight after starting, on the own thread and on a pool, and expects the generator gone,
// its memory returned and no completion logged.
TEST_F(CloudV2Generation, cancelDuringTheShapeThenReset)
{
   for(const Bool withPool : {false, true})
   {
      SCOPED_TRACE(withPool);
      ThreadPool pool;
      if(withPool)
      {
         pool.create(2);
         // The pool's queue and waiter lists grow once, on their first use.
         Int ran = 0;
         // The sleep makes it likely that waitFor really has to wait, so the waiter list gets its
         // first use here too.
         const ThreadPool::JobFunc slow = [](Ptr data, Ptr, Int) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); ++*static_cast<Int *>(data); };
         pool.queue(&ran, slow);
         pool.waitFor(&ran, slow);
         EXPECT_EQ(ran, 1);
      }
      // Counted after the warm-up, so that the pool's one-time growth is not taken for a leak of
      // the generation.
      const Int before = LiveAllocationsNow();
      // From here the global owns the generator, so the test neither waits for it nor frees it;
      // reset has to do both.
      CloudV2.generator = StartGeneration(GeneratorInputs{}, withPool ? &pool : nullptr);
      CloudV2.reset();
      EXPECT_EQ(CloudV2.generator, nullptr);
      EXPECT_EQ(LiveAllocationsNow(), before);
      // A generation that ran to its end would have logged its line, so none means that the cancel
      // cut it short.
      EXPECT_EQ(DoneLines(lines.all()), 0);
   }
}

} // namespace
} // namespace TG
