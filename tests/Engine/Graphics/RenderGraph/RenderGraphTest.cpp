/*
 * Checks the render graph's log output, its environment switches, the error code texts and strict
 * mode, and that GPU profiling stays off without a device. The counters and the cached switch
 * values are shared by the whole process, so the fixture clears the environment and resets the
 * graph around its cases. A full reset does not make the log and alias-plan switches be read
 * again, so the switch tests run in child processes. A child prints what it observed between
 * braces on stderr, and the parent matches that text as a regular expression.
 */
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/RenderGraph/RenderGraph.h"
#include "Graphics/RenderGraph/VkRGProfile.h"
#include "Misc/Str.h"
#include "Misc/Time.h"

#include "Engine/LogLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace TG;
using testing::ElementsAre;

namespace {

struct RenderGraphDiagnostics : testing::Test {
   void SetUp() override
   {
      // The variables go before the reset: a switch that is read again afterwards must find the
      // cleared environment and not the value of an earlier case.
      unsetenv("TG_VK_RENDER_GRAPH");
      unsetenv("TG_VK_RG_STRICT");
      setenv("TG_NO_MSG_BOX", "1", 1);
      VkRGResetState();
   }
   void TearDown() override
   {
      // the switch a case turns off stays off for every later suite in the process otherwise
      unsetenv("TG_VK_RENDER_GRAPH");
      unsetenv("TG_VK_RG_STRICT");
      VkRGResetState();
   }
};

TEST_F(RenderGraphDiagnostics, statisticsLineOnlyOnceSomethingCounted)
{
   const LogLines log;
   VkRGLogStats();
   VkRGCommandBegin();                     // counts a command buffer, which alone logs nothing
   VkRGCommandEnd();
   VkRGLogStats();
   EXPECT_TRUE(log.all().empty());

   // The same error twice gives two log lines and counts twice, so repeats are not folded
   // together.
   VkRGReportError(RG_ERR_PASS_UNBALANCED, "command buffer ended inside pass 'Sky'");
   VkRGReportError(RG_ERR_PASS_UNBALANCED, "command buffer ended inside pass 'Sky'");
   // Sizes are cut down to whole megabytes, not rounded: 1572864 bytes are 1.5 MB and print as 1,
   // and one byte less than 5 MB prints as 4.
   VkRGCounters.logicalBytes = 1572864;
   VkRGCounters.physicalNewBytes = (5ull << 20) - 1;
   VkRGLogStats();
   EXPECT_THAT(log.all(), ElementsAre(
      "[VkRG] RG_ERR_PASS_UNBALANCED: command buffer ended inside pass 'Sky'",
      "[VkRG] RG_ERR_PASS_UNBALANCED: command buffer ended inside pass 'Sky'",
      "Vulkan render graph: passes=0, barrier-calls=0, image-barriers=0, buffers=0, buffer-barriers=0, merged-chains=0, "
      "elided=0, region-repairs=0, repair-rects=0, repair-pixels=0, validation-errors=2, read-before-write=0, undeclared=0, "
      "implicit-legacy=0, transient-acquires=0, releases=0, cancels=0, backing-reuses=0, lifetime-errors=0, logical=1 MB, "
      "physical-new=4, reuse-saved=0, peak-live=0 MB, peak-physical=0, command-buffers=1, abandoned=0"));
}

TEST_F(RenderGraphDiagnostics, graphSwitchedOffWritesNoStatisticsLine)
{
   setenv("TG_VK_RENDER_GRAPH", "0", 1);
   // The switch value is cached, so the new setting takes effect only once the reset has dropped
   // the old one.
   VkRGResetState();
   const LogLines log;
   // A non-zero counter would normally be enough for a line, so the empty log below is due to the
   // switch.
   VkRGCounters.passes = 7;
   VkRGLogStats();
   EXPECT_TRUE(log.all().empty());
   EXPECT_FALSE(VkRGValidationActive());
   EXPECT_EQ(VkRGValidateSwitchCache(), -1); // the graph switch is tested first
}

const char *const SwitchNames[] = {"TG_VK_RENDER_GRAPH", "TG_VK_RG_VALIDATE", "TG_VK_RG_STRICT",
                                   "TG_VK_RG_LOG", "TG_VK_RG_ALIAS_PLAN", "TG_VK_RG_SELFTEST"};

void SetSwitches(const char *value)
{
   // A null value removes the variable, which is how the unset row of the table reaches the
   // defaults.
   for(const char *name : SwitchNames) value ? setenv(name, value, 1) : unsetenv(name);
}

// What each switch reads as now. The log switch is first read where it is used, by a command-buffer
// begin on a 120th frame, which writes the statistics line when the graph is on as well.
std::string Observed(Int frame)
{
   const LogLines log;
   // Gives the statistics line something to report; with nothing counted it would be left out
   // whatever the switches say.
   VkRGCounters.passes = 1;
   Time.frame = frame;
   // This has to come before VkRGLogEnabled below, so that the log switch gets its first read
   // inside the begin, as in normal use.
   VkRGCommandBegin();
   bool logged = false;                    // the statistics line; the self-test may write its own
   for(const std::string &line : log.all()) logged = logged || line.rfind("Vulkan render graph: ", 0) == 0;
   // Adding a switch value to '0' gives a readable digit only for 0 and 1.
   return std::string("graph=") + char('0' + VkRGEnabled()) + " validate=" + char('0' + VkRGValidateEnabled()) +
          " strict=" + char('0' + VkRGStrict()) + " log=" + char('0' + VkRGLogEnabled()) + " line=" + char('0' + logged) +
          " alias=" + char('0' + VkRGAliasPlanEnabled()) + " selftest=" + char('0' + VkRGSelfTestRequested());
}

[[noreturn]] void Report(const std::string &text)
{
   // The braces mark both ends of the text. The match is a search within stderr, so without them
   // extra text at either end would go unnoticed.
   std::fprintf(stderr, "{%s}\n", text.c_str());
   std::fflush(stderr);
   // Leaves at once, without running destructors or exit handlers, with the code 0 that the parent
   // expects.
   std::_Exit(0);
}

// Every row runs in a process of its own: the log and alias-plan caches live as long as the process.
TEST(RenderGraphSwitches, eachValueReadTheSameWayByEverySwitch)
{
   // A value counts as on when it rounds to something other than 0: 0.4 is off, 0.6 and -1 are on,
   // and text that is no number reads as 0. Only the unset row tells the defaults apart: graph and
   // validate on, the rest off.
   const struct { const char *value; const char *seen; } rows[] = {
      {nullptr, "graph=1 validate=1 strict=0 log=0 line=0 alias=0 selftest=0"},
      {"0",     "graph=0 validate=0 strict=0 log=0 line=0 alias=0 selftest=0"},
      {"0.4",   "graph=0 validate=0 strict=0 log=0 line=0 alias=0 selftest=0"},
      {"0.6",   "graph=1 validate=1 strict=1 log=1 line=1 alias=1 selftest=1"},
      {"-1",    "graph=1 validate=1 strict=1 log=1 line=1 alias=1 selftest=1"},
      {"abc",   "graph=0 validate=0 strict=0 log=0 line=0 alias=0 selftest=0"},
   };
   for(const auto &row : rows)
   {
      SCOPED_TRACE(row.value ? row.value : "unset");
      // The statement runs in the child, so its environment changes and cached switches do not
      // reach the parent or the next row.
      EXPECT_EXIT({ SetSwitches(row.value); Report(Observed(120)); }, testing::ExitedWithCode(0),
                  std::string("\\{") + row.seen + "\\}");
   }
}

TEST(RenderGraphSwitches, fullResetReadsOnlyTheDeviceScopedSwitchesAgain)
{
   // From on to off: log and alias keep their 1 after the reset while the other four switches drop
   // to 0. No line is written although log is still 1, because the graph is off. Frame 240 is
   // again a multiple of 120, so the frame number is not what holds the line back.
   EXPECT_EXIT(
      {
         SetSwitches("1");
         const std::string before = Observed(120);
         SetSwitches("0");
         VkRGResetState();
         Report(before + " | " + Observed(240));
      },
      testing::ExitedWithCode(0),
      "\\{graph=1 validate=1 strict=1 log=1 line=1 alias=1 selftest=1 \\| graph=0 validate=0 strict=0 log=1 line=0 alias=1 selftest=0\\}");
   // From off to on: the log switch stays at its cached 0, so there is no line even with the graph
   // on.
   EXPECT_EXIT(
      {
         SetSwitches("0");
         const std::string before = Observed(120);
         SetSwitches("1");
         VkRGResetState();
         Report(before + " | " + Observed(240));
      },
      testing::ExitedWithCode(0),
      "\\{graph=0 validate=0 strict=0 log=0 line=0 alias=0 selftest=0 \\| graph=1 validate=1 strict=1 log=0 line=0 alias=0 selftest=1\\}");
}

// The codes are strings that appear in the log lines, so each must spell its own identifier for a
// search of the log to lead to the constant.
TEST(RenderGraphErrorCodes, spellTheirOwnNames)
{
   const struct { const char *code, *text; } codes[] = {
      {RG_ERR_SELF_TEST, "RG_ERR_SELF_TEST"},
      {RG_ERR_PASS_REJECTION_UNBALANCED, "RG_ERR_PASS_REJECTION_UNBALANCED"},
      {RG_ERR_PASS_UNBALANCED, "RG_ERR_PASS_UNBALANCED"},
      {RG_ERR_LEGACY_UNBALANCED, "RG_ERR_LEGACY_UNBALANCED"},
      {RG_ERR_TRANSIENT_LEAK, "RG_ERR_TRANSIENT_LEAK"},
      {RG_ERR_ALIAS_IDENTITY, "RG_ERR_ALIAS_IDENTITY"},
      {RG_ERR_UNDECLARED_ACCESS, "RG_ERR_UNDECLARED_ACCESS"},
      {RG_ERR_UNDECLARED_LEGACY_ACCESS, "RG_ERR_UNDECLARED_LEGACY_ACCESS"},
      {RG_ERR_IMPLICIT_LEGACY_TOUCH, "RG_ERR_IMPLICIT_LEGACY_TOUCH"},
      {RG_ERR_INVALID_SUBRESOURCE_RANGE, "RG_ERR_INVALID_SUBRESOURCE_RANGE"},
      {RG_ERR_MIXED_SUBRESOURCE_LAYOUT, "RG_ERR_MIXED_SUBRESOURCE_LAYOUT"},
      {RG_ERR_COLOR_CLEAR_DUPLICATE, "RG_ERR_COLOR_CLEAR_DUPLICATE"},
   };
   for(const auto &c : codes) EXPECT_STREQ(c.code, c.text);
}

TEST_F(RenderGraphDiagnostics, statsCopyLeavesThePeaksAtZero)
{
   // Set to non-zero values, so the zeros expected below cannot simply be copies of the counters.
   VkRGCounters.peakLiveBytes = VkRGCounters.peakPhysicalBytes = 99;
   VkRGCounters.passes = 3;
   VkRGCounters.commandBuffers = 4;
   VkRGStats stats;
   VkRGGetStats(stats);
   EXPECT_EQ(stats.passes, 3u);
   EXPECT_EQ(stats.command_buffers, 4u);
   EXPECT_EQ(stats.transient_peak_live_bytes, 0u);
   EXPECT_EQ(stats.transient_peak_physical_bytes, 0u);
}

TEST_F(RenderGraphDiagnostics, strictModeEndsTheProgramAtTheFirstReport)
{
   // Strict follows the same rounding as the other switches, and text that is no number leaves it
   // off.
   const struct { const char *value; bool fatal; } cases[] = {{"1", true}, {"0.6", true}, {"0.4", false}, {"no", false}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.value);
      setenv("TG_VK_RG_STRICT", c.value, 1);
      // Makes the strict switch be read again and puts the error count back to 0, which the
      // non-fatal branch relies on when it expects exactly 1.
      VkRGResetState();
      if(c.fatal)
         EXPECT_EXIT(VkRGReportError(RG_ERR_SELF_TEST, "CPU access/lifetime tests failed (cases=74)"), testing::ExitedWithCode(255),
                     "Vulkan render-graph validation failed \\(RG_ERR_SELF_TEST\\): CPU access/lifetime tests failed \\(cases=74\\)");
      else
      {
         VkRGReportError(RG_ERR_SELF_TEST, "x");
         EXPECT_EQ(VkRGCounters.validationErrors, 1u);
      }
   }
}

// Without a device nothing makes the query pool: every client's request leaves timing off.
TEST(GpuProfileWithoutDevice, staysDisabledWhateverIsAskedFor)
{
   GpuProfile.enable();
   GpuProfile.setKickTiming(true);
   GpuProfile.setScaleMeasurement(true);
   GpuProfile.openFrame(1);
   GpuProfile.closeFrame();
   EXPECT_FALSE(GpuProfile.active);
   EXPECT_FALSE(GpuProfile.created);
   EXPECT_EQ(GpuProfile.queryPool, nullptr);
   EXPECT_FALSE(GpuProfile.valid());
   EXPECT_EQ(GpuProfile.totalTime(), 0);
   for(Byte phase = 0; phase < 7; phase++) EXPECT_EQ(GpuProfile.passTime(phase), 0);
   EXPECT_FALSE(GpuProfile.measurementReady);
   EXPECT_EQ(GpuProfile.measurementSerial, 0u);
   EXPECT_FALSE(VkRGProfile.profilerOn);

   // The profiler is one global object, so the requests made above are withdrawn before another
   // test uses it.
   GpuProfile.stopScaleMeasurement();
   GpuProfile.setKickTiming(false);
   GpuProfile.del();
   EXPECT_TRUE(GpuProfile.phaseTimingWanted); // survives the teardown: a new display resumes timing
}

TEST(GpuProfileWithoutDevice, eachScaleMeasurementStartIsANewEpochThatIsNeverZero)
{
   // The next start adds 1, which wraps to 0; that value is skipped and the epoch becomes 1. A
   // stop and a new start then give 2, while a repeated request leaves it alone.
   GpuProfile.scaleGeneration = ~0ull;
   GpuProfile.setScaleMeasurement(true);
   EXPECT_EQ(GpuProfile.scaleGeneration, 1u);
   GpuProfile.setScaleMeasurement(true);   // no change: no new epoch
   EXPECT_EQ(GpuProfile.scaleGeneration, 1u);
   GpuProfile.stopScaleMeasurement();
   GpuProfile.setScaleMeasurement(true);
   EXPECT_EQ(GpuProfile.scaleGeneration, 2u);
   GpuProfile.stopScaleMeasurement();
}

} // namespace
