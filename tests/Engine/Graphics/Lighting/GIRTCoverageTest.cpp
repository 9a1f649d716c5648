// The GI ray-tracing coverage line. Its switch and cadence are read once per process, so each case
// runs in a process of its own with its variables (see CMakeLists); GIRT_TEST_COVERAGE names the case.
#include "Graphics/Lighting/GI.h"
#include "Misc/Time.h"

#include "Engine/Graphics/Display/LogLines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace TG {
namespace {

using Fixture::LogLines;

// An unset variable matches no name, so a plain run of the whole program skips these cases instead
// of reading the switches with the wrong values.
bool Case(const char *name)
{
   const char *const v = std::getenv("GIRT_TEST_COVERAGE");
   return v && std::string(v) == name;
}

class GIRTCoverageApart : public testing::Test {
protected:
   void SetUp() override { savedFrame = Time.frame; }
   // The counters, reasons and scene marks are globals that the cases set by hand, so they go back
   // to zero here, along with the frame number the cadence is measured against.
   void TearDown() override
   {
      Time.frame = savedFrame;
      GirtCoverage = {};
      GirtBuilds.reasons.del();
      GirtBuilds.fallbackCode = 0;
      GirtBuilds.fallbackReason.del();
      GIRT.scene.tlasGeneration = 0;
      GIRT.scene.shadowAsserted = GIRT.scene.dynamicAsserted = 0;
   }
   // The tag includes " frame=", so a reasons line is not counted as a coverage line.
   size_t lines()const { return log.count("[GIRT_COVERAGE] frame="); }
   LogLines log;
   Int savedFrame = 0;
};

TEST_F(GIRTCoverageApart, offWritesNothingEvenForced)
{
   if(!Case("off")) GTEST_SKIP() << "runs only under its ctest entry";
   // A pending reason gives the reasons line something to print, so its absence shows the switch
   // at work and not an empty table.
   GirtBuilds.reject(4, "blas_no_tris");
   GIRT.logCoverage(GIRT.scene, false);
   GIRT.logCoverage(GIRT.scene, true);
   GIRT.fullClear();
   EXPECT_EQ(log.count("[GIRT_COVERAGE]"), 0u);
}

TEST_F(GIRTCoverageApart, unforcedLinesComeACadenceApartAndAForcedOneRestartsIt)
{
   if(!Case("cadence5")) GTEST_SKIP() << "runs only under its ctest entry";
   struct Step { Int frame; bool force; size_t total; };
   // The totals are cumulative, with a cadence of 5. Frame 111 is 6 after the line at 105 but 4
   // after the forced one at 107, so it stays silent; 112 is 5 after 107 and writes. The last step
   // shows that force also writes twice in one frame.
   const Step steps[] = {
      {100, false, 1},                     // the first writes whatever the cadence
      {104, false, 1}, {105, false, 2}, {107, true, 3}, {111, false, 3}, {112, false, 4}, {112, true, 5},
   };
   for(const Step &s : steps)
   {
      Time.frame = s.frame;
      GIRT.logCoverage(GIRT.scene, s.force);
      EXPECT_EQ(lines(), s.total) << "frame " << s.frame << (s.force ? " forced" : "");
   }
}

TEST_F(GIRTCoverageApart, aCadenceOfZeroActsAsOne)
{
   if(!Case("cadence1")) GTEST_SKIP() << "runs only under its ctest entry";
   Time.frame = 10;
   GIRT.logCoverage(GIRT.scene, false);
   // A cadence of 0 taken literally would let this second call through, since 0 frames have
   // passed. Taken as 1 it waits for frame 11.
   GIRT.logCoverage(GIRT.scene, false);    // the same frame
   EXPECT_EQ(lines(), 1u);
   Time.frame = 11;
   GIRT.logCoverage(GIRT.scene, false);
   EXPECT_EQ(lines(), 2u);
}

TEST_F(GIRTCoverageApart, theLineHoldsEveryItemInOrderAndTheReasonsFollowOnlyWithEntries)
{
   if(!Case("line")) GTEST_SKIP() << "runs only under its ctest entry";
   Time.frame = 42;
   GIRT.logCoverage(GIRT.scene, false);
   ASSERT_EQ(lines(), 1u);
   const std::string first = log.starting("[GIRT_COVERAGE] frame=");
   // With no timing samples the average has to print as 0 and not divide by the sample count.
   EXPECT_NE(first.find(" fallback_code=0 fallback_reason=none autobuild_ms_avg=0.000000000 autobuild_ms_max=0.000000000"), std::string::npos) << first;
   EXPECT_EQ(log.count("[GIRT_COVERAGE] reasons:"), 0u);

   GirtCoverageStats &c = GirtCoverage;
   // Each counter gets a value of its own, so two items swapped in the line cannot cancel out.
   c.pending = 1; c.retained = 2; c.staticInstances = 3; c.dynamicInstances = 4; c.texturedInstances = 5; c.legacyTextured = 6;
   c.bindlessTextured = 7; c.alphaInstances = 8; c.gpuSceneInstances = 9; c.skinnedInstances = 10; c.alphaRejected = 11;
   c.unsupportedRejected = 12; c.capacityDropped = 13; c.invalidated = 14; c.replaced = 15; c.streamedViewReplacements = 16;
   c.streamedBindlessReplacements = 17; c.blasRefits = 18; c.tlasUpdates = 19; c.lifetimeInvalidations = 20;
   // The average printed is 3.0 / 2 = 1.5, while the maximum is passed through as 2.5.
   c.autoBuildMsSum = 3.0; c.autoBuildMsMax = 2.5; c.autoBuildSamples = 2;
   // The build counts run for the whole process and TearDown leaves them alone, so this case puts
   // them back itself.
   const ULong blasBuilds = GirtBuilds.blasBuilds, tlasBuilds = GirtBuilds.tlasBuilds;
   GirtBuilds.blasBuilds = 21; GirtBuilds.tlasBuilds = 22;
   GIRT.scene.tlasGeneration = 23;
   GIRT.scene.shadowAsserted = 1;
   GIRT.blasTable.New();
   // The reasons come out in the order first seen with their counts, while the fallback fields
   // hold the last rejection: code 4 again, not 6.
   GirtBuilds.reject(4, "blas_pos_half");
   GirtBuilds.reject(6, "proof_tlas_build");
   GirtBuilds.reject(4, "blas_pos_half");
   // The frame is still 42, so an unforced call would be held back by the cadence.
   GIRT.logCoverage(GIRT.scene, true);
   GIRT.blasTable.del();
   GirtBuilds.blasBuilds = blasBuilds; GirtBuilds.tlasBuilds = tlasBuilds;
   const std::vector<std::string> all = log.all();
   ASSERT_EQ(all.size(), 3u);
   EXPECT_EQ(all[1], "[GIRT_COVERAGE] frame=42 pending=1 retained=2 static_instances=3 dynamic_instances=4 textured_instances=5"
                     " legacy_textured=6 bindless_textured=7 alpha_instances=8 gpu_scene_instances=9 skinned_instances=10"
                     " alpha_rejected=11 unsupported_rejected=12 capacity_dropped=13 invalidated=14 replaced=15"
                     " streamed_view_replacements=16 streamed_bindless_replacements=17 blas=1 blas_builds=21 blas_refits=18"
                     " tlas_generation=23 tlas_builds=22 tlas_updates=19 lifetime_invalidations=20 build_complete=0"
                     " shadow_asserted=1 dynamic_asserted=0 scene_complete=0 shading_ready=0 shadow_build_complete=0"
                     " known_incomplete=0 shadow_complete=0 fallback_code=4 fallback_reason=blas_pos_half"
                     " autobuild_ms_avg=1.500000000 autobuild_ms_max=2.500000000");
   EXPECT_EQ(all[2], "[GIRT_COVERAGE] reasons: blas_pos_half=2 proof_tlas_build=1");
   EXPECT_EQ(c.autoBuildSamples, 0u);      // the timing starts again after every line
   EXPECT_EQ(c.autoBuildMsSum, 0.0);

   // the clear writes its final line; a second clear changes nothing else
   GIRT.fullClear();
   GIRT.fullClear();
   // Two lines came from logCoverage, and each of the two clears adds one.
   EXPECT_EQ(lines(), 4u);
   EXPECT_FALSE(GIRT.sceneActive || GIRT.scene.built);
}

} // namespace
} // namespace TG
