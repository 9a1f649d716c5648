// Temporal upscale and dynamic resolution without a device: the step arithmetic and its self-test,
// the setters, the controller over measurements the test publishes in the GPU profiler, and the
// start-up configuration from TG_VK_TEMPORAL_* (each case in a process of its own, since creation
// reads the variables once).
#include "Graphics/Display/Display.h"
#include "Graphics/Display/Temporal.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Time.h"

#include "File/PakSet.h"

#include "DisplayDoubles.h"
#include "RealDisplay.h"
#include "Engine/TempFolder.h"
#include "FatalText.h"
#include "File/DataPath.h"
#include "LogLines.h"
#include "TestParam.h"
#include "../Shader/ShaderFileFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace TG {
namespace {

// What these tests change of the display, the renderer and the profiler, put back after each.
class Temporal : public ::testing::Test {
protected:
   void SetUp() override
   {
      // D is one global display that outlives each test, and the cases write its fields directly,
      // so the whole set is copied before any of them runs.
      saved = save(D);
      profile = {GpuProfile.scaleMeasurementWanted, GpuProfile.measurementReady, GpuProfile.active.load(),
                 GpuProfile.scaleGeneration, GpuProfile.measurementSerial, GpuProfile.scaleGpuMs, GpuProfile.scaleOfMeasurement};
      // The clock offset is kept as well, because step() moves the engine's clock to the times a
      // test names.
      offset = TimeOffset();
      rtRecreate = Renderer.rtRecreate;
   }
   void TearDown() override
   {
      // Only one case sets this variable, but it is removed here so that it also goes when that
      // case leaves early on a failed assertion.
      unsetenv("TG_VK_TEMPORAL_LOG");
      restore(D, saved);
      GpuProfile.scaleMeasurementWanted = profile.wanted;
      GpuProfile.measurementReady = profile.ready;
      GpuProfile.active = profile.active;
      GpuProfile.scaleGeneration = profile.generation;
      GpuProfile.measurementSerial = profile.serial;
      GpuProfile.scaleGpuMs = profile.ms;
      GpuProfile.scaleOfMeasurement = profile.scale;
      SetTimeOffset(offset);
      Renderer.rtRecreate = rtRecreate;
      // These two are not saved: they go back to null, which takes away a sampler hook a test has
      // installed.
      Renderer.renderingPass = nullptr;
      DisplaySeam.defaultSampler = nullptr;
   }

   // save() fills this by position, so a member added or moved here needs the same place in the
   // list there. Neighbours of one type, such as the four Bools, could be swapped without a
   // compile error. restore() goes by name.
   struct Settings {
      Bool legacy, scalable, dynamic, supported;
      Byte debug, tier;
      Flt scale, minimum, maximum, target, hysteresis, rise, fall, mipBias, profileScale, smoothed, measured;
      Int samples, over, under;
      ULong lastSerial;
      Dbl streak;
      Vec2i renderSize, temporalSize;
      Int width, height;
      Byte historyNeeded;
      Flt shadowSoftness;
   };
   // Reads the fields themselves, not the getters, so the controller's counters, average and last
   // serial are part of the copy too.
   static Settings save(const Display &d)
   {
      return {d._temporalLegacy, d._temporalScalable, d._dynamicResolution, d.temporalSupported, d._temporalDebug, d._temporalTier,
              d._temporalScale, d._temporalMinScale, d._temporalMaxScale, d._temporalTargetMs, d._temporalHysteresisMs,
              d._temporalRisePerSecond, d._temporalFallPerSecond, d.texMipBias, d.profileScale, d._temporalSmoothedMs,
              d._temporalMeasuredScale, d._temporalSamples, d._temporalOver, d._temporalUnder, d._temporalLastSerial,
              d._temporalStreakTime, d.renderSize, d.temporalRenderSize, d.width, d.height, d.historyNeeded, d.shadowSoftness};
   }
   // Assigns the fields directly. Going through the setters would clamp values, could ask for new
   // render targets and could run the default sampler hook while the test is being put away.
   static void restore(Display &d, const Settings &s)
   {
      d._temporalLegacy = s.legacy; d._temporalScalable = s.scalable; d._dynamicResolution = s.dynamic; d.temporalSupported = s.supported;
      d._temporalDebug = s.debug; d._temporalTier = s.tier; d._temporalScale = s.scale; d._temporalMinScale = s.minimum;
      d._temporalMaxScale = s.maximum; d._temporalTargetMs = s.target; d._temporalHysteresisMs = s.hysteresis;
      d._temporalRisePerSecond = s.rise; d._temporalFallPerSecond = s.fall; d.texMipBias = s.mipBias; d.profileScale = s.profileScale;
      d._temporalSmoothedMs = s.smoothed; d._temporalMeasuredScale = s.measured; d._temporalSamples = s.samples;
      d._temporalOver = s.over; d._temporalUnder = s.under; d._temporalLastSerial = s.lastSerial; d._temporalStreakTime = s.streak;
      d.renderSize = s.renderSize; d.temporalRenderSize = s.temporalSize; d.width = s.width; d.height = s.height;
      d.historyNeeded = s.historyNeeded; d.shadowSoftness = s.shadowSoftness;
   }

   // Dynamic resolution on over the scalable path at this scale, the profiler standing in for a
   // device's, and the first 12 measurements (which never act) behind it.
   void startController(Flt scale)
   {
      // No device is created here to report support, so the flag is set by hand before the
      // scalable path is switched on.
      D.temporalSupported = true;
      D.setTemporalScale(scale, TemporalScaleTier(scale));
      D.setTemporalScalable(true);
      D.setDynamicResolution(true);
      GpuProfile.active = true;
      // Serials 1001 to 1012 at times 10 to 21 s. At 40 ms they lie far over the target, so a
      // warm-up measurement that did count would show in _temporalOver. Tests go on from 30 s,
      // later than all of these.
      for(Int i = 0; i < 12; i++) measure(40, scale, 10 + i);
   }
   // One measurement published as the profiler's read-back does, then the frame end's step at that time.
   void measure(Flt ms, Flt scale, Dbl at)
   {
      {
         // The lock covers the four fields as one publication, and the inner block ends it before
         // step() runs the controller.
         const ScopedSyncLock guard(GpuProfile.lock);
         // A fresh serial is what makes this a new measurement to the controller; with the old one
         // it would be ignored, as aRepeatedSerialIsIgnored shows.
         GpuProfile.measurementSerial = ++serial;
         GpuProfile.scaleGpuMs = ms;
         GpuProfile.scaleOfMeasurement = scale;
         GpuProfile.measurementReady = true;
      }
      step(at);
   }
   // Sets the offset so that the clock reads the wanted time. With the clock at 25 under an offset
   // of 5, and 30 wanted, the new offset is 30 - 25 + 5 = 10, which puts the clock 5 s further.
   // Time runs on from there, so a later reading is slightly above the given value.
   void step(Dbl at) { SetTimeOffset(at - Time.curTime() + TimeOffset()); D.dynamicResolutionStep(); }

   // Each test has a fixture object of its own, so the first serial published is 1001 in all of
   // them. The log line expected further down (serial=1015) depends on this: 12 warm-up
   // measurements and then the third.
   ULong serial = 1000;

   // Filled by position in SetUp(), so the order here has to match the list there.
   struct Profile { Bool wanted, ready, active; ULong generation, serial; Flt ms, scale; };

   Settings saved;
   Profile profile;
   Dbl offset = 0;
   Bool rtRecreate = false;
};

// The step functions -----------------------------------------------------------------

TEST(TemporalStep, movesByWholeStepsWithinTheAllowedChange)
{
   // The expected scales are multiples of 1/64, which a float holds exactly (0.6875 is 44/64), so
   // they can be compared with EXPECT_EQ and no tolerance.
   struct Case { Flt current, wanted, rate, seconds; Bool falling; Flt expected; };
   // A falling step is rounded up to a whole 64th and a rising one down, so rounding never takes
   // the scale further than rate x seconds allows. In the first row 0.75 - 0.35 x 0.2 = 0.68 is
   // the lowest scale allowed, and 43/64 = 0.672 would be below it.
   const Case cases[] = {
      {0.75f, 0.5f, 0.35f, 0.2f, true, 0.6875f},          // max(0.68, 0.5) x 64 = 43.52, up to 44
      {0.640625f, 0.6344868f, 0.35f, 0.2f, true, 0.625f}, // 41/64 is no lower: the next lower step, 1/64 within 0.07
      {0.640625f, 0.6344868f, 0.35f, 0.02f, true, 0.640625f}, // the next step is further than 0.007
      {0.5f, 1, 0.1f, 0.2f, false, 0.515625f},            // 0.52 x 64 = 33.28, down to 33
      {0.5f, 0.6f, 10, 1, false, 0.59375f},               // never past the goal: 0.6 x 64 = 38.4, down to 38
      {0.75f, 0.5f, 0, 1, true, 0.75f},                   // no rate, no move
   };
   for(const Case &c : cases)
      EXPECT_EQ(TemporalScaleStep(c.current, c.wanted, 0.5f, 1, c.rate, c.seconds, c.falling), c.expected)
         << c.current << " towards " << c.wanted << " over " << c.seconds << " s";
}

TEST(TemporalStep, theWantedScaleFollowsTheSquareRootOfTheBudgetOverTheFrameTime)
{
   // Frame time is taken to grow with the pixel count, the square of the scale, hence the root.
   // Falling aims at the target plus the band and rising at the target minus it, so the aim is the
   // near edge of the band.
   struct Case { Flt scale, frameMs, targetMs, hysteresisMs; Bool falling; Flt expected; };
   // The last row's 0.6 x sqrt(16 / 0.1) = 7.59 shows that the result is not limited to a usable
   // scale. The range is passed to TemporalScaleStep() instead.
   const Case cases[] = {
      {0.75f, 20, 16, 1, true, 0.6914658f},   // 0.75 x sqrt(17 / 20)
      {0.5f, 8, 16, 0.5f, false, 0.6959705f}, // 0.5 x sqrt(15.5 / 8)
      {1, 16, 16, -3, true, 1},               // a negative band counts as none
      {0.6f, 0, 16, 0, false, 7.5894664f},    // frame time 0 counts as 0.1 ms
   };
   for(const Case &c : cases)
      EXPECT_NEAR(TemporalWantedScale(c.scale, c.frameMs, c.targetMs, c.hysteresisMs, c.falling), c.expected, 1e-5) << c.frameMs;
}

TEST(TemporalStep, theSelfTestPassesItsNineteenCases)
{
   const Fixture::LogLines log;
   TemporalStepSelfTest();
   EXPECT_TRUE(log.has("Vulkan temporal dynamic-resolution self-test: PASS cases=19"));
}

// Runs in the child process of EXPECT_EXIT. The exit with 0 is reached only if the self-test
// returns, so a broken case that goes unnoticed fails the expected code 255.
void BrokenSelfTestChild(Int broken)
{
   Fixture::FatalTextToStderr();
   TemporalSelfTestBrokenCase = broken;
   TemporalStepSelfTest();
   std::_Exit(0);
}

TEST(TemporalStep, aFailingCaseEndsTheProgram)
{
   // The first and the last of the nineteen cases, so a loop that leaves out either end is
   // noticed.
   for(Int broken : {0, 18})
      EXPECT_EXIT(BrokenSelfTestChild(broken), ::testing::ExitedWithCode(255),
                  "Vulkan temporal dynamic-resolution self-test failed \\(19 cases\\)") << broken;
}

// The setters ----------------------------------------------------------------------

TEST_F(Temporal, theScaleIsClampedAndTheTierCappedAtSix)
{
   // The result says whether anything changed. 1.3 is stored as 1 and tier 9 as 6, so the next
   // call with exactly 1 and 6 finds nothing to do and returns false.
   EXPECT_TRUE(D.setTemporalScale(1.3f, 9));
   EXPECT_EQ(D.temporalScale(), 1);
   EXPECT_EQ(D.temporalTier(), 6);
   EXPECT_FALSE(D.setTemporalScale(1, 6));
   EXPECT_TRUE(D.setTemporalScale(0.2f, 1));
   EXPECT_EQ(D.temporalScale(), 0.5f);
   EXPECT_EQ(D.profileScale, 0.5f);        // what the profiler stamps the coming frames with
}

TEST_F(Temporal, aChangedTemporalRenderSizeAsksForNewTargets)
{
   D.width = 1000;
   D.height = 500;
   D.temporalSupported = true;
   D.setTemporalScale(0.5f, 1);
   D.setTemporalScalable(true);
   // The calls above may already have asked for targets, so the flag is cleared to leave only what
   // the next call does. The size goes from 500 x 250 to 750 x 375.
   Renderer.rtRecreate = false;
   EXPECT_TRUE(D.setTemporalScale(0.75f, 3));
   EXPECT_EQ(D.temporalRenderSize.x, 750);
   EXPECT_EQ(D.temporalRenderSize.y, 375);
   EXPECT_TRUE(Renderer.rtRecreate);
   Renderer.rtRecreate = false;
   // Still returns true, because the tier is part of the setting, but targets depend on the size
   // alone.
   EXPECT_TRUE(D.setTemporalScale(0.75f, 6)); // another tier, the same size
   EXPECT_FALSE(Renderer.rtRecreate);
}

TEST_F(Temporal, dynamicResolutionStartsAtTheLowestTierWithinTheRange)
{
   struct Case { Flt minimum, maximum, scale; Byte tier; };
   // In the last row the scale is raised to 0.8 and then cut to 0.7, so the maximum has to be
   // applied after the minimum. 0.6 and 0.7 get tier 6, while 0.67, 0.75, 0.83 and 1 have tiers 2
   // to 5 in the environment cases below.
   const Case cases[] = {
      {0.5f, 1, 0.5f, 1},                  // tier 0 starts from 0.5 at tier 1
      {0.6f, 1, 0.6f, 6},                  // raised to the minimum
      {0.8f, 0.7f, 0.7f, 6},               // an inverted range: the maximum wins
   };
   for(const Case &c : cases)
   {
      // The start values are written again in each round, since the round before left its own
      // scale and tier. 0.9 is none of the expected results, so a scale that was not touched would
      // show.
      D._temporalScale = 0.9f;
      D._temporalTier = 0;
      D._temporalMinScale = c.minimum;
      D._temporalMaxScale = c.maximum;
      D.setDynamicResolution(true);
      EXPECT_EQ(D.temporalScale(), c.scale) << c.minimum;
      EXPECT_EQ(D.temporalTier(), c.tier) << c.minimum;
      // Switched off so that the next round's call is again a change from off to on.
      D.setDynamicResolution(false);
   }
}

// A child process, because del() tears down the global display that later tests use. Exit code 1
// means that the measurement was not asked for or the generation did not advance by exactly one, 2
// that del() left the request standing.
void MeasurementChild()
{
   const ULong generation = GpuProfile.scaleGeneration;
   D.setTemporalScalable(true);
   D.setDynamicResolution(true);
   if(!GpuProfile.scaleMeasurementWanted || GpuProfile.scaleGeneration != generation + 1) std::_Exit(1);
   D.del();
   std::_Exit(GpuProfile.scaleMeasurementWanted ? 2 : 0);
}

TEST_F(Temporal, turningTheControllerOnAsksForTheMeasurementAndDelWithdrawsIt)
{
   EXPECT_EXIT(MeasurementChild(), ::testing::ExitedWithCode(0), "");
}

TEST_F(Temporal, onlyAChangedMipBiasMakesTheDefaultSamplersAgain)
{
   // Static so that the hook, a lambda without captures, can reach it. It is therefore set to 0 by
   // hand on each run of the test.
   static Int builds;
   builds = 0;
   DisplaySeam.defaultSampler = [] { builds++; };
   D.texMipBias = 0;
   // This call and the next may build the samplers only once between them: the count is checked
   // after both, when the bias has gone from 0 to -1.
   D.setTemporalScale(0.5f, 1);
   D.setTemporalScalable(true);            // log2(0.5) = -1
   EXPECT_EQ(D.texMipBias, -1);
   EXPECT_EQ(builds, 1);
   // Works the bias out again and gets -1 as before, so the samplers stay.
   D.loadTemporalShaders(false);           // unchanged
   EXPECT_EQ(builds, 1);
   D.setTemporalLegacy(true);              // 0.5 lower
   EXPECT_EQ(D.texMipBias, -1.5f);
   EXPECT_EQ(builds, 2);
   D.setTemporalLegacy(false);
}

// A "Temporal" file that declares nothing, beside three of the four parameters the always-loaded
// set needs (their buffer would need a real device): the fourth is what ends the program.
void MissingOffsetChild(const std::filesystem::path &folder)
{
   Fixture::FatalTextToStderr();
   std::filesystem::create_directories(folder / "Shader" / "Vulkan");
   Fixture::ShaderFileSpec().write((folder / "Shader" / "Vulkan" / "Temporal").string());
   // Points the data path at the temporary folder, so that the "Temporal" file found is the empty
   // one just written.
   SetDataPath(Str(folder.string().c_str()));
   // lockedGet() makes a parameter that does not exist yet. With these three present, the search
   // can fail only at the fourth, which is the name the test expects in the message.
   for(const char *name : {"TemporalOffsetGatherIndex", "TemporalOffsetStart", "TemporalCurPixel"}) ShaderParams.lockedGet(Str8(name));
   // Other tests make the same setTemporalScalable(true) call without this handle and run on,
   // though the parameter is absent there too.
   const Fixture::DeviceHandle device;
   D.setTemporalScale(0.75f, 3);
   D.setTemporalScalable(true);
   std::_Exit(0);
}

TEST_F(Temporal, aMissingParameterOfTheFirstSetIsFatal)
{
   // The parent owns the folder and keeps it until the child has ended; the child's std::_Exit()
   // runs no destructors.
   const Fixture::TempFolder folder;
   EXPECT_EXIT(MissingOffsetChild(folder.path), ::testing::ExitedWithCode(255), "Shader Param \"TemporalOffset\" not found\\.");
}

void ResetDuringRenderingChild()
{
   Fixture::FatalTextToStderr();
   // Only the address matters: a pointer that is not null marks a rendering pass as under way.
   static const Int pass = 0;
   Renderer.renderingPass = &pass;
   D.temporalReset();
   std::_Exit(0);
}

TEST_F(Temporal, aResetInsideTheRenderingPassEndsWithItsLocation)
{
   // The pattern leaves the line number open, so edits to the source file do not break the test.
   EXPECT_EXIT(ResetDuringRenderingChild(), ::testing::ExitedWithCode(255),
               "'D\\.temporalReset' called during rendering\nFile: \"Engine\\\\Source\\\\Graphics\\\\Display\\\\Temporal\"\nLine: [0-9]+");
   // The child changed only its own copy of Renderer, so here no pass is set and the reset goes
   // through.
   D.temporalReset();                       // outside it: the histories go
   EXPECT_EQ(Renderer.temporal.elms(), 0);
}

// The controller --------------------------------------------------------------------

TEST_F(Temporal, theFirstTwelveMeasurementsNeverMoveTheScale)
{
   startController(0.75f);
   EXPECT_EQ(D.temporalScale(), 0.75f);
   EXPECT_EQ(D._temporalOver, 0);
   measure(40, 0.75f, 30);                  // the thirteenth is the first used
   EXPECT_EQ(D._temporalOver, 1);
}

TEST_F(Temporal, aRepeatedSerialIsIgnored)
{
   startController(0.75f);
   measure(40, 0.75f, 30);
   // Five more frame ends with serial 1013 still published. Counted again, they would bring the
   // streak to three and lower the scale.
   for(Int i = 0; i < 5; i++) step(31 + i);
   EXPECT_EQ(D._temporalOver, 1);
   EXPECT_EQ(D.temporalScale(), 0.75f);
}

TEST_F(Temporal, aMeasurementAtAnotherScaleRestartsTheAverage)
{
   startController(0.75f);
   measure(20, 0.75f, 30);
   measure(10, 0.75f, 30.01);
   // This also shows that the warm-up left nothing in the average: had 40 ms been in it, the
   // measurement of 20 would have given 36 and not 20.
   EXPECT_FLOAT_EQ(D._temporalSmoothedMs, 18);   // 20 + 0.2 x (10 - 20)
   // Without the restart the result would be 18 + 0.2 x (30 - 18) = 20.4. Frame times at different
   // scales cannot be averaged, so the new scale starts from its own first value.
   measure(30, 0.7f, 30.02);
   EXPECT_FLOAT_EQ(D._temporalSmoothedMs, 30);
   EXPECT_EQ(D._temporalMeasuredScale, 0.7f);
}

TEST_F(Temporal, twoOverTheBandThenOneInsideChangeNothing)
{
   startController(0.75f);                  // target 16.667, band 0.5: over above 17.167
   measure(17.5f, 0.75f, 30);
   measure(17.5f, 0.75f, 31);
   EXPECT_EQ(D._temporalOver, 2);
   // The average is what gets judged: 17 lies inside the band of 16.167 to 17.167 and clears the
   // count, while the raw 15 would have counted as under.
   measure(15, 0.75f, 32);                  // 17.5 + 0.2 x (15 - 17.5) = 17
   EXPECT_EQ(D._temporalOver, 0);
   EXPECT_EQ(D._temporalUnder, 0);
   EXPECT_EQ(D.temporalScale(), 0.75f);
}

TEST_F(Temporal, threeOverTheBandHeldLowerTheScaleByWholeSteps)
{
   setenv("TG_VK_TEMPORAL_LOG", "1", 1);
   const Fixture::LogLines log;
   startController(0.75f);
   measure(30, 0.75f, 30);                  // the streak begins
   measure(30, 0.75f, 30.1);
   EXPECT_EQ(D.temporalScale(), 0.75f);
   // The streak has lasted 0.2 s, so the lowest scale allowed is 0.75 - 0.35 x 0.2 = 0.68, rounded
   // up to 44/64 = 0.6875. The goal, about 0.567, is further away than that, so the rate decides.
   measure(30, 0.75f, 30.2);                // three, 0.2 s: at most 0.07 lower, towards 0.75 x sqrt(17.167 / 30)
   EXPECT_EQ(D.temporalScale(), 0.6875f);
   // A step uses up the streak: three new measurements over the band are needed before the next
   // one.
   EXPECT_EQ(D._temporalOver, 0);
   const std::string line = log.starting("[TemporalUpscale] dynamic_step ");
   // rfind() from position 0 compares the start of the line only, as the frame number after
   // app_frame= differs between runs. 16.666667938 is the float nearest to 1000 / 60, written with
   // nine decimals.
   EXPECT_EQ(line.rfind("[TemporalUpscale] dynamic_step serial=1015 gpu_ms=30.000000000 target_ms=16.666667938 "
                        "measured_scale=0.750000000 old_scale=0.750000000 new_scale=0.687500000 app_frame=", 0), 0u) << line;
   // Only the leading digits are compared, because the clock goes on running between setting the
   // offset and writing the line.
   EXPECT_NE(line.find(" time_s=30.2"), std::string::npos) << line;
   EXPECT_EQ(line.size() - line.rfind('.') - 1, 9u) << line;
}

TEST_F(Temporal, withoutARiseRateTheScaleNeverRisesYetTheCountsClear)
{
   // 5 ms is well under the band, so the only thing that holds the scale is the rate of 0.
   startController(0.75f);
   D._temporalRisePerSecond = 0;
   measure(5, 0.75f, 30);
   measure(5, 0.75f, 30.1);
   measure(5, 0.75f, 30.2);
   EXPECT_EQ(D.temporalScale(), 0.75f);
   EXPECT_EQ(D._temporalUnder, 0);
   // The cleared count means that three more measurements are needed. Over 0.2 s the rate allows
   // 0.02, more than one step of 1/64 = 0.0156, so 0.77 is rounded down to 49/64 and the scale
   // does rise.
   D._temporalRisePerSecond = 0.1f;         // the same streak with a rate rises
   measure(5, 0.75f, 30.3);
   measure(5, 0.75f, 30.4);
   measure(5, 0.75f, 30.5);
   EXPECT_GT(D.temporalScale(), 0.75f);
}

// Start-up ---------------------------------------------------------------------------

TEST_F(Temporal, startUpWritesTheGrassRangeAndTheSharpening)
{
   // These give the two parameters storage of the test's own, so what applyDeviceSettings() writes
   // can be read back without a shader file.
   const TestParam grass("GrassRangeMulAdd", 2), rcas("Rcas", 4);
   struct Case { Flt start, end, sharpness; Flt mul, add; UInt word0, word1; };
   // The pair maps a squared distance to a fade. For 10 and 20, at 10 it is 100 x (-1/300) +
   // 400/300 = 1, and at 20 it is 400 x (-1/300) + 400/300 = 0. An end that is not beyond the
   // start is moved out by 1/8, which keeps the divisor from being 0.
   const Case cases[] = {
      {10, 20, 0, 1.0f / (100 - 400), 400.0f / 300, 0x3F000000, 0x38003800},    // exp2(-1) = 0.5, half 0x3800
      {-5, 0.001f, 1, 0, 0, 0x3F800000, 0x3C003C00},                             // start 0, end below 1/128; exp2(0)
      {30, 30, 7, 1.0f / (900 - 30.125f * 30.125f), 30.125f * 30.125f / (30.125f * 30.125f - 900), 0x3F800000, 0x3C003C00}, // E = start + 1/8; 7 -> 1
   };
   const Flt grassBefore[2] = {D.grassRange[0], D.grassRange[1]}, sharpBefore = D.sharpness;
   for(const Case &c : cases)
   {
      D.grassRange[0] = c.start;
      D.grassRange[1] = c.end;
      D.sharpness = c.sharpness;
      D.applyDeviceSettings();
      EXPECT_FLOAT_EQ(grass.at(0), c.mul) << c.start;
      EXPECT_FLOAT_EQ(grass.at(1), c.add) << c.start;
      UInt words[4];
      // Copied as raw bits, because the second word packs two half floats and would mean nothing
      // read as one float.
      std::memcpy(words, rcas.buffer.data, sizeof(words));
      EXPECT_EQ(words[0], c.word0);
      EXPECT_EQ(words[1], c.word1);
      EXPECT_EQ(words[2], 0u);
      EXPECT_EQ(words[3], 0u);
   }
   // The range keeps the value it was given, while the sharpness of 7 has been written back to the
   // display as 1.
   EXPECT_EQ(D.grassRange[0], 30);
   EXPECT_EQ(D.sharpness, 1);
   // Settings does not hold these fields, so TearDown() would not put them back.
   D.grassRange[0] = grassBefore[0];
   D.grassRange[1] = grassBefore[1];
   D.sharpness = sharpBefore;
}

struct EnvCase {
   std::vector<std::pair<const char *, const char *>> vars;
   std::vector<std::string> lines;          // every line logged, in order
   Bool scalable, dynamic;
   Byte tier, debug;
   Flt scale;
};

// Unset in each child before its own variables are set, so that nothing in the environment of
// whoever runs the tests can change a case. A new variable that ApplyTemporalEnvironment() reads
// belongs in this list.
const char *const TemporalVariables[] = {
   "TG_VK_TEMPORAL_MODE", "TG_VK_TEMPORAL_SCALE", "TG_VK_TEMPORAL_DYNAMIC", "TG_VK_TEMPORAL_TARGET_MS",
   "TG_VK_TEMPORAL_MIN_SCALE", "TG_VK_TEMPORAL_MAX_SCALE", "TG_VK_TEMPORAL_HYSTERESIS_MS", "TG_VK_TEMPORAL_RISE_PER_SECOND",
   "TG_VK_TEMPORAL_FALL_PER_SECOND", "TG_VK_TEMPORAL_DEBUG", "TG_VK_TEMPORAL_SELFTEST"};

// Checks everything and reports on stderr before it leaves, rather than stopping at the first
// difference. The exit code is the number of wrong values, so only 0 passes.
void EnvironmentChild(const EnvCase &c)
{
   for(const char *name : TemporalVariables) unsetenv(name);
   for(const auto &[name, value] : c.vars) setenv(name, value, 1);
   const Fixture::LogLines log;
   ApplyTemporalEnvironment(D);
   Int wrong = 0;
   const auto expect = [&](bool ok, const char *what) { if(!ok) { std::fprintf(stderr, "wrong: %s\n", what); wrong++; } };
   const auto lines = log.all();
   // Compares the whole log, so a missing, extra or reordered line is wrong too.
   expect(lines == c.lines, "lines");
   for(const std::string &l : lines) std::fprintf(stderr, "logged: %s\n", l.c_str());
   expect(D.temporalScalable() == c.scalable, "scalable");
   expect(D.dynamicResolution() == c.dynamic, "dynamic");
   expect(D.temporalTier() == c.tier, "tier");
   expect(D.temporalDebug() == c.debug, "debug");
   expect(D.temporalScale() == c.scale, "scale");
   std::_Exit(wrong);
}

TEST_F(Temporal, theEnvironmentConfigurationIsCheckedAsAWhole)
{
   const std::string invalid = "[TemporalUpscale] invalid environment configuration; temporal upscaling disabled";
   // A refused configuration leaves all settings at their defaults, even if only one variable is
   // bad. Values are checked without a mode as well, as the rows for the range and the empty
   // target show. A scale alone means fixed mode, mode names are read without regard to case, and
   // a debug value alone is applied without a log line or switching anything on.
   const EnvCase cases[] = {
      {{}, {}, false, false, 0, 0, 0.5f},
      {{{"TG_VK_TEMPORAL_MODE", "Fixed"}}, {"[TemporalUpscale] TG_VK_TEMPORAL_MODE=fixed requires TG_VK_TEMPORAL_SCALE", invalid}, false, false, 0, 0, 0.5f},
      {{{"TG_VK_TEMPORAL_MODE", "dynamic"}, {"TG_VK_TEMPORAL_DYNAMIC", "0"}},
       {"[TemporalUpscale] TG_VK_TEMPORAL_DYNAMIC=0 conflicts with TG_VK_TEMPORAL_MODE='dynamic'", invalid}, false, false, 0, 0, 0.5f},
      {{{"TG_VK_TEMPORAL_SCALE", "0.67"}}, {"[TemporalUpscale] mode=fixed scale=0.670 dynamic=0"}, true, false, 2, 0, 0.67f},
      {{{"TG_VK_TEMPORAL_MIN_SCALE", "0.9"}, {"TG_VK_TEMPORAL_MAX_SCALE", "0.6"}},
       {"[TemporalUpscale] TG_VK_TEMPORAL_MIN_SCALE=0.900 exceeds TG_VK_TEMPORAL_MAX_SCALE=0.600", invalid}, false, false, 0, 0, 0.5f},
      {{{"TG_VK_TEMPORAL_SCALE", "0.7x"}}, {"[TemporalUpscale] invalid TG_VK_TEMPORAL_SCALE='0.7x'", invalid}, false, false, 0, 0, 0.5f},
      {{{"TG_VK_TEMPORAL_TARGET_MS", ""}}, {"[TemporalUpscale] TG_VK_TEMPORAL_TARGET_MS is empty", invalid}, false, false, 0, 0, 0.5f},
      {{{"TG_VK_TEMPORAL_MODE", "legacy"}, {"TG_VK_TEMPORAL_SCALE", "0.6"}}, {"[TemporalUpscale] legacy mode requires scale 0.50", invalid}, false, false, 0, 0, 0.5f},
      {{{"TG_VK_TEMPORAL_MODE", "native"}, {"TG_VK_TEMPORAL_SCALE", "0.9"}}, {"[TemporalUpscale] native mode requires scale 1.00", invalid}, false, false, 0, 0, 0.5f},
      {{{"TG_VK_TEMPORAL_DEBUG", "2.5"}}, {"[TemporalUpscale] invalid TG_VK_TEMPORAL_DEBUG='2.5'", invalid}, false, false, 0, 0, 0.5f},
      {{{"TG_VK_TEMPORAL_DEBUG", "7"}}, {"[TemporalUpscale] TG_VK_TEMPORAL_DEBUG=7.000 is outside 0.000..4.000", invalid}, false, false, 0, 0, 0.5f},
      {{{"TG_VK_TEMPORAL_DEBUG", "3"}}, {}, false, false, 0, 3, 0.5f},
      {{{"TG_VK_TEMPORAL_MODE", "DYNAMIC"}, {"TG_VK_TEMPORAL_MAX_SCALE", "0.83"}}, {"[TemporalUpscale] mode=dynamic scale=0.830 dynamic=1"}, true, true, 4, 0, 0.83f},
      {{{"TG_VK_TEMPORAL_MODE", "native"}}, {"[TemporalUpscale] mode=native scale=1.000 dynamic=0"}, true, false, 5, 0, 1},
      {{{"TG_VK_TEMPORAL_MODE", "legacy"}}, {"[TemporalUpscale] mode=legacy scale=0.500 dynamic=0"}, true, false, 0, 0, 0.5f},
      {{{"TG_VK_TEMPORAL_MODE", "half"}},
       {"[TemporalUpscale] invalid TG_VK_TEMPORAL_MODE='half' (expected off, legacy, fixed, native, or dynamic)", invalid}, false, false, 0, 0, 0.5f},
      {{{"TG_VK_TEMPORAL_DYNAMIC", "1"}}, {"[TemporalUpscale] dynamic resolution requires an enabled temporal mode or explicit scale", invalid}, false, false, 0, 0, 0.5f},
      {{{"TG_VK_TEMPORAL_DYNAMIC", "yes"}}, {"[TemporalUpscale] invalid TG_VK_TEMPORAL_DYNAMIC='yes' (expected 0 or 1)", invalid}, false, false, 0, 0, 0.5f},
      {{{"TG_VK_TEMPORAL_SELFTEST", "1"}}, {"Vulkan temporal dynamic-resolution self-test: PASS cases=19"}, false, false, 0, 0, 0.5f},
   };
   for(const EnvCase &c : cases)
   {
      std::string name;
      for(const auto &[n, v] : c.vars) name += std::string(n) + "=" + v + " ";
      SCOPED_TRACE(name.empty() ? "nothing set" : name);
      // The empty pattern matches any stderr text; only the exit code decides.
      EXPECT_EXIT(EnvironmentChild(c), ::testing::ExitedWithCode(0), "");
   }
}

// On lavapipe ----------------------------------------------------------------------

// A display created with a temporal scale in the environment, the "Temporal" file from the engine pak.
class TemporalDisplay : public Fixture::RealDisplay {
protected:
   void SetUp() override
   {
      RealDisplay::SetUp();
      // The base may have skipped the test; the pak is then not needed.
      if(IsSkipped()) return;
      // Added before any test calls create(), which loads the "Temporal" file from it.
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
   }
   void TearDown() override
   {
      unsetenv("TG_VK_TEMPORAL_SCALE");
      RealDisplay::TearDown();
      // The pak goes only after the base has put the display away.
      Paks.del();
      // The settings the configuration applied, back to the constructor's.
      D._temporalScalable = D._dynamicResolution = false;
      D._temporalTier = 0;
      D._temporalScale = D.profileScale = 0.5f;
      D.texMipBias = 0;
   }
};

TEST_F(TemporalDisplay, aScaleInTheEnvironmentRendersTemporallyAtThatScale)
{
   // Has to be set before create(), which reads the configuration.
   setenv("TG_VK_TEMPORAL_SCALE", "0.75", 1);
   const Fixture::LogLines log;
   ASSERT_TRUE(D.create());
   EXPECT_TRUE(log.has("[TemporalUpscale] mode=fixed scale=0.750 dynamic=0"));
   EXPECT_TRUE(D.temporalReady());
   EXPECT_EQ(D.temporalTier(), 3);
   // A warning about a temporal shader does not make create() fail, so the log is searched for
   // one.
   for(const std::string &line : log.all())
      if(line.rfind("Warning: Shader", 0) == 0 && line.find("Temporal") != std::string::npos) ADD_FAILURE() << line;
   EXPECT_EQ(D.renderSize.x, Fixture::Width);
   EXPECT_EQ(D.renderSize.y, Fixture::Height);
   EXPECT_EQ(D.temporalRenderSize.x, 240); // 320 x 0.75
   EXPECT_EQ(D.temporalRenderSize.y, 180); // 240 x 0.75
   EXPECT_FLOAT_EQ(D.texMipBias, std::log2(0.75f));
}

TEST_F(TemporalDisplay, startUpWritesTheGrassRangeAndTheSharpeningItWasGiven)
{
   const Flt grass[2] = {D.grassRange[0], D.grassRange[1]}, sharpness = D.sharpness;
   // Set before create(), since it is start-up that turns these into shader constants.
   D.grassRange[0] = 10;
   D.grassRange[1] = 20;
   D.sharpness = 0.5f;
   ASSERT_TRUE(D.create());
   const ShaderParam *const range = FindShaderParam("GrassRangeMulAdd"), *const rcas = FindShaderParam("Rcas");
   // A parameter can exist by name without storage, so the data pointers are checked before they
   // are read.
   ASSERT_TRUE(range && range->data && rcas && rcas->data);
   Flt mulAdd[2];
   UInt words[4];
   std::memcpy(mulAdd, range->data, sizeof(mulAdd));
   std::memcpy(words, rcas->data, sizeof(words));
   EXPECT_FLOAT_EQ(mulAdd[0], -1.0f / 300);  // E = 20^2: 1 / (100 - 400)
   EXPECT_FLOAT_EQ(mulAdd[1], 4.0f / 3);     // 400 / (400 - 100)
   EXPECT_EQ(words[0], 0x3F3504F3u);        // exp2(-0.5)
   EXPECT_EQ(words[1], 0x39A839A8u);        // the same as two halves
   EXPECT_EQ(words[2], 0u);
   EXPECT_EQ(words[3], 0u);
   D.grassRange[0] = grass[0];
   D.grassRange[1] = grass[1];
   D.sharpness = sharpness;
}

} // namespace
} // namespace TG
