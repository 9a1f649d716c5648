/*
 * Runs a StartupFrameProfileClass from its environment variables to the JSON report it leaves on
 * disk, and checks both the report and the lines it logs. The fixture clears the variables and
 * points the log hook at a list, so a test can compare everything that was logged. A profile reads
 * its settings, collects samples until the requested count, and then writes; shutDown is the last
 * chance to write. The environment, the log hook and the time counter belong to the whole process,
 * so whatever a test changes there has to be put back for the next one.
 */
#include <gtest/gtest.h>

#include "Application/StartupProfile.h"
#include "Engine/TempFolder.h"
#include "Misc/Log.h"
#include "Misc/Text.h"
#include "Misc/Time.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace TG;
namespace fs = std::filesystem;

namespace {

// Cleared before and after each test. A variable the tests set but that is absent here would leak
// into later tests of the same process.
constexpr CChar8 *ProfileVariables[] = {"TG_STARTUP_FRAME_PROFILE", "TG_STARTUP_FRAME_PROFILE_FRAMES",
   "TG_STARTUP_FRAME_PROFILE_SUITE", "TG_STARTUP_FRAME_PROFILE_WORKLOAD", "TG_STARTUP_FRAME_PROFILE_MODE",
   "TG_STARTUP_FRAME_PROFILE_RUN"};
constexpr char FramesError[] = "[StartupFrame/Profile] ERROR: TG_STARTUP_FRAME_PROFILE_FRAMES must be an integer from 1 through 10000\n";

// Filled by RecordLine while it is installed as the log hook. Tests compare the whole list, so an
// extra log line fails them as surely as a missing one.
std::vector<std::string> Lines;
void RecordLine(const Str &line) { Lines.push_back(ToUTF8(line).data()); }

// Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string ReadAll(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::ostringstream text;
   text << in.rdbuf();
   return text.str();
}

// The profile's environment cleared, the log caught by the hook, a folder for the report.
struct StartupProfile : testing::Test {
   void SetUp() override
   {
      for(CChar8 *name : ProfileVariables) unsetenv(name);
      savedName = GetLogName();
      SetLogName("");
      // The exchange installs the recorder and hands back the previous hook in one step; TearDown
      // puts that one back.
      savedHook = LogHook.exchange(RecordLine);
      Lines.clear();
   }
   void TearDown() override
   {
      for(CChar8 *name : ProfileVariables) unsetenv(name);
      LogHook = savedHook;
      SetLogName(savedName);
   }
   // A fresh profile reading a report path in the folder and the given frame count (null: unset).
   void enable(StartupFrameProfileClass &profile, const std::string &report, const char *frames)
   {
      // The variables must be in place before readSettings, because a profile looks at them only
      // once.
      setenv("TG_STARTUP_FRAME_PROFILE", report.c_str(), 1);
      if(frames) setenv("TG_STARTUP_FRAME_PROFILE_FRAMES", frames, 1);
      profile.readSettings();
   }

   Fixture::TempFolder folder;
   Str                 savedName;
   LogHookFunc         savedHook = nullptr;
};

// A refused count disables the profile and leaves requested at its default of 120; it is not
// clamped into the range. "12a" must not pass as 12, the twenty nines exceed 64 bits and must not
// wrap into range, and "007" is read as decimal 7.
TEST_F(StartupProfile, frameCountMustBeDigitsFromOneThroughTenThousand)
{
   struct Case { const char *frames; Bool enabled; Int requested; };
   const Case cases[] = {
      {"0", false, 120}, {"10001", false, 120}, {"12a", false, 120}, {"", false, 120}, {"-5", false, 120},
      {"99999999999999999999", false, 120}, {"10000", true, 10000}, {"1", true, 1}, {"007", true, 7}, {nullptr, true, 120},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.frames ? c.frames : "(unset)");
      Lines.clear();
      // A new profile for each case, since one that has read its settings would ignore the next
      // count.
      StartupFrameProfileClass profile;
      enable(profile, folder / "report.json", c.frames);
      // The last case sets no count at all. Without this line it would still see "007" and request
      // 7 instead of 120.
      unsetenv("TG_STARTUP_FRAME_PROFILE_FRAMES");
      EXPECT_TRUE(profile.settingsRead);
      EXPECT_EQ(profile.enabled, c.enabled);
      EXPECT_EQ(profile.requested, c.requested);
      EXPECT_EQ(Lines, c.enabled ? std::vector<std::string>{} : std::vector<std::string>{FramesError});
      if(!c.enabled) { EXPECT_FALSE(profile.write(true)) << "a disabled profile writes nothing"; }
   }
   // The accepted cases leave no file either: they took no samples and were not shut down, and
   // destroying a profile does not write.
   EXPECT_FALSE(fs::exists(folder / "report.json"));
}

TEST_F(StartupProfile, settingsAreReadOnceAndAnEmptyPathMeansNoProfile)
{
   StartupFrameProfileClass profile;
   setenv("TG_STARTUP_FRAME_PROFILE", "", 1);
   profile.readSettings();
   // The path is usable now, but the second readSettings must not pick it up, so enabled stays
   // false.
   setenv("TG_STARTUP_FRAME_PROFILE", (folder / "report.json").c_str(), 1);
   profile.readSettings();
   EXPECT_TRUE(profile.settingsRead);
   EXPECT_FALSE(profile.enabled);
   EXPECT_TRUE(Lines.empty());
}

// The byte 0xFF cannot occur in UTF-8. A conversion that stopped at it would turn the first path
// into "rep" in the same folder, which is why a file of that name is put there and must keep its
// content.
TEST_F(StartupProfile, pathThatIsNotUtf8IsRefusedRatherThanCut)
{
   std::ofstream(folder / "rep") << "kept";
   for(const std::string &path : {folder / "rep\xFF.json", std::string("\xFF.json")})
   {
      Lines.clear();
      StartupFrameProfileClass profile;
      enable(profile, path, "1");
      // With a count of 1, this sample would complete the capture, and shutDown would try to write
      // again. Neither may touch the disk for a refused path.
      profile.addSample(1, 1);
      profile.shutDown();
      EXPECT_FALSE(profile.enabled);
      EXPECT_EQ(Lines, std::vector<std::string>{"[StartupFrame/Profile] ERROR: TG_STARTUP_FRAME_PROFILE is not a valid UTF-8 path\n"});
   }
   EXPECT_EQ(ReadAll(folder / "rep"), "kept");
}

// Compares the report byte for byte, so key order, escapes and the nine decimals are all fixed.
// MODE is left unset to show its "unspecified" default. With two samples the median is their mean,
// (4.5 + 0.333333333) / 2 = 2.416666667, and the slowest frame alone gives the low rate, 1000 /
// 4.5 = 222.222222222.
TEST_F(StartupProfile, reportHoldsExactlyTheFormatsBytes)
{
   setenv("TG_STARTUP_FRAME_PROFILE_SUITE", "boot \"cold\"", 1);
   setenv("TG_STARTUP_FRAME_PROFILE_WORKLOAD", "a\\b\n", 1);
   setenv("TG_STARTUP_FRAME_PROFILE_RUN", "7", 1);
   StartupFrameProfileClass profile;
   // Neither "out" nor "deeper" exists yet, so writing the report has to create both.
   const std::string report = folder / "out/deeper/report.json";
   enable(profile, report, "2");
   profile.addSample(3, 4.5);
   // The second sample reaches the requested count, and this call writes the report; no shutDown
   // is needed.
   profile.addSample(4, 1.0 / 3);
   EXPECT_TRUE(profile.written);
   EXPECT_EQ(ReadAll(report),
      "{\"schema\":\"tallgrim.startup_frame_profile/1\",\"complete\":true,"
      "\"identity\":{\"suite\":\"boot \\\"cold\\\"\",\"workload\":\"a\\\\b\\n\",\"mode\":\"unspecified\",\"run\":\"7\"},"
      "\"requested\":2,\"captured\":2,"
      "\"frames\":[{\"app_frame\":3,\"cpu_ms\":4.500000000},{\"app_frame\":4,\"cpu_ms\":0.333333333}],"
      "\"summary\":{\"median_ms\":2.416666667,\"p95_ms\":4.500000000,\"p99_ms\":4.500000000,\"max_ms\":4.500000000,"
      "\"one_percent_low_fps\":222.222222222}}");
   // Nothing may be left beside the finished report under the "@new" name.
   EXPECT_FALSE(fs::exists(report + "@new"));
   EXPECT_EQ(Lines, std::vector<std::string>{"[StartupFrame/Profile] wrote 2/2 whole-frame CPU samples to " + report + " (complete)\n"});
}

TEST_F(StartupProfile, captureStopsAtTheRequestedCountAndWritesOnce)
{
   StartupFrameProfileClass profile;
   const std::string report = folder / "report.json";
   enable(profile, report, "3");
   // Five samples are offered for a count of three: the third triggers the write, and the last two
   // are dropped.
   for(UInt frame = 1; frame <= 5; frame++) profile.addSample(frame, 2);
   EXPECT_TRUE(profile.captureDone);
   EXPECT_EQ(profile.samples.elms(), 3);
   // With the file gone, a second write would show itself by bringing it back. write still answers
   // true, because the report was already written once.
   fs::remove(report);
   EXPECT_TRUE(profile.write(true));
   profile.shutDown();
   EXPECT_FALSE(fs::exists(report)) << "a written report is never written again";
   EXPECT_EQ(Lines.size(), 1u);
}

TEST_F(StartupProfile, runEndingEarlyWritesAnIncompleteReportThatParsesWithKeysInOrder)
{
   StartupFrameProfileClass profile;
   const std::string report = folder / "report.json";
   enable(profile, report, nullptr);
   // 50 samples stay under the default of 120, so nothing is written until shutDown. The times
   // cycle from 10 to 16 ms.
   for(UInt frame = 0; frame < 50; frame++) profile.addSample(frame, 10 + frame % 7);
   EXPECT_FALSE(fs::exists(report));
   profile.shutDown();
   ASSERT_TRUE(profile.written);

   // Python's dictionaries keep the order of the keys in the file, so printing them as lists
   // checks the order as well as the names. Frame numbers start at 0, so the fiftieth entry holds
   // 49.
   const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "print(list(d),list(d['identity']),list(d['summary']),list(d['frames'][0]))\n"
      "print(d['complete'],d['requested'],d['captured'],len(d['frames']),d['frames'][49]['app_frame'])\n";
   const std::string scriptPath = folder / "check.py";
   std::ofstream(scriptPath) << script;
   FILE *const pipe = popen(("python3 " + scriptPath + " " + report).c_str(), "r");
   ASSERT_NE(pipe, nullptr);
   std::string out;
   char buffer[512];
   while(const size_t n = fread(buffer, 1, sizeof(buffer), pipe)) out.append(buffer, n);
   // The output is read to its end before the pipe is closed. A status of 0 means that the script
   // ran through, so the report parsed as JSON.
   EXPECT_EQ(pclose(pipe), 0);
   EXPECT_EQ(out,
      "['schema', 'complete', 'identity', 'requested', 'captured', 'frames', 'summary'] "
      "['suite', 'workload', 'mode', 'run'] "
      "['median_ms', 'p95_ms', 'p99_ms', 'max_ms', 'one_percent_low_fps'] ['app_frame', 'cpu_ms']\n"
      "False 120 50 50 49\n");
   EXPECT_EQ(Lines, std::vector<std::string>{"[StartupFrame/Profile] wrote 50/120 whole-frame CPU samples to " + report + " (incomplete)\n"});
}

// The expected percentiles are samples at their rank, not interpolated: of 200 ascending values,
// 95% is rank 190 and 99% is rank 198. An even count takes the mean of the middle two, (100 + 101)
// / 2 = 100.5. The low rate averages the slowest hundredth, at least one frame: 200 + 199 = 399 ms
// for two frames is 2000 / 399 per second.
TEST_F(StartupProfile, summaryPercentilesAndOnePercentLow)
{
   struct Case { std::vector<Dbl> ms; FrameSummary expected; };
   std::vector<Dbl> ascending200;
   for(Int i = 1; i <= 200; i++) ascending200.push_back(i);
   std::vector<Dbl> spikes(200, 1.0);
   // The spikes sit unsorted inside the list, so Summarize has to order the times itself. Together
   // they last 80 ms, which gives 2000 / 80 = 25 frames per second.
   spikes[17] = 50;
   spikes[120] = 30;
   const Case cases[] = {
      {{}, {0, 0, 0, 0, 0}},
      {{8}, {8, 8, 8, 8, 125}},
      {{0}, {0, 0, 0, 0, 0}},                                    // no positive time: no rate
      {{3, 1, 2}, {2, 3, 3, 3, 1000.0 / 3}},
      {ascending200, {100.5, 190, 198, 200, 2000.0 / 399}},       // the two slowest of 200 decide the rate
      {spikes, {1, 1, 1, 50, 2000.0 / 80}},        // p99 at index 197 stays below both spikes
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.ms.size());
      Memc<FrameSample> samples;
      for(size_t i = 0; i < c.ms.size(); i++) samples.add({UInt(i), c.ms[i]});
      const FrameSummary s = StartupFrameProfileClass::Summarize(samples);
      EXPECT_DOUBLE_EQ(s.medianMs, c.expected.medianMs);
      EXPECT_DOUBLE_EQ(s.p95Ms, c.expected.p95Ms);
      EXPECT_DOUBLE_EQ(s.p99Ms, c.expected.p99Ms);
      EXPECT_DOUBLE_EQ(s.maxMs, c.expected.maxMs);
      EXPECT_DOUBLE_EQ(s.onePercentLowFps, c.expected.onePercentLowFps);
   }
}

TEST_F(StartupProfile, unwritablePathIsLoggedAndShutDownTriesOnceMore)
{
   // A regular file takes the place of the folder, so the folder cannot be created and the first
   // write fails.
   std::ofstream(folder / "blocker") << "a file where the report's folder should be";
   StartupFrameProfileClass profile;
   const std::string report = folder / "blocker/report.json";
   enable(profile, report, "2");
   profile.addSample(1, 5);
   // This sample ends the capture and makes the failing attempt. The capture counts as done
   // although nothing was written, and the samples are kept.
   profile.addSample(2, 5);
   EXPECT_TRUE(profile.captureDone);
   EXPECT_FALSE(profile.written);
   EXPECT_EQ(Lines, std::vector<std::string>{"[StartupFrame/Profile] ERROR: failed to write " + report + "\n"});

   // With the way free, shutDown writes the kept samples as a complete report.
   fs::remove(folder / "blocker");
   profile.shutDown();
   EXPECT_TRUE(profile.written);
   EXPECT_NE(ReadAll(report).find("\"complete\":true"), std::string::npos);
   EXPECT_EQ(Lines.back(), "[StartupFrame/Profile] wrote 2/2 whole-frame CPU samples to " + report + " (complete)\n");
}

// The time in nanoseconds that the test's counter returns; it moves only when the test changes it.
Long FakeNs = 0;
Long FakeCounter() { return FakeNs; }

TEST_F(StartupProfile, frameStepSamplesTheTimeFromBeginToEnd)
{
   const TimeCounter previous = SetTimeCounter(FakeCounter);
   const Int savedFrame = Time.frame;
   FakeNs = 5000000000;
   // Started after the counter is swapped, so that Time counts from the fake 5 s and not from a
   // real clock value.
   Time.start();

   StartupFrameProfileClass profile;
   // Three frames are requested and only two measured, so the capture stays open and no report is
   // written.
   enable(profile, folder / "report.json", "3");
   profile.frameEnd(); // no start taken: nothing to measure
   profile.frameBegin();
   FakeNs += 16500000;
   // Changed between begin and end: the sample must carry 41, the number current at the end of the
   // frame.
   Time.frame = 41;
   profile.frameEnd();
   // The clock stands still here. A frame of exactly 0 ms is still a sample.
   profile.frameBegin();
   Time.frame = 42;
   profile.frameEnd();

   // Restored before the ASSERT below, which leaves the test on failure and would otherwise keep
   // the fake clock for later tests.
   SetTimeCounter(previous);
   Time.frame = savedFrame;
   ASSERT_EQ(profile.samples.elms(), 2);
   EXPECT_EQ(profile.samples[0].frame, 41u);
   EXPECT_NEAR(profile.samples[0].cpuMs, 16.5, 1e-6);
   EXPECT_EQ(profile.samples[1].frame, 42u);
   EXPECT_EQ(profile.samples[1].cpuMs, 0);
}

} // namespace
