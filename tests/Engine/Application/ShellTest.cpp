#include "Engine/Application/ShellRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Engine/TempFolder.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

using namespace TG::Fixture;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

namespace {

// Hidden windows never take the focus from another test's window; working in the background
// lets a window that never becomes active run its frames.
constexpr char Hidden[] = "a0";

std::vector<std::string> TraceLines(const std::string &err)
{
   static const std::set<std::string> steps{"InitSocket", "InitPre", "Application.windowCreate", "InitSound", "Display.create", "Display.createDevice",
                                            "InputDevicesClass.create", "DirectInput8Create",
                                            "Keyboard.create", "Mouse.create", "Init", "SoundDevice.open", "ShutState", "Shut"};
   std::vector<std::string> found;
   for(const auto &line : Lines(err)) if(steps.count(line)) found.push_back(line);
   return found;
}

// The lines that start with one of the prefixes, in order.
std::vector<std::string> Starting(const std::string &out, const std::vector<std::string> &prefixes)
{
   std::vector<std::string> found;
   for(const auto &line : Lines(out))
      for(const auto &p : prefixes)
         if(line.rfind(p, 0) == 0) { found.push_back(line); break; }
   return found;
}

bool HasLine(const std::string &out, const std::string &start) { return !Starting(out, {start}).empty(); }

long Number(const std::string &line, const std::string &key)
{
   const auto at = line.find(key + "=");
   return at == std::string::npos ? -1 : std::stol(line.substr(at + key.size() + 1));
}

std::string Last(const std::vector<std::string> &lines) { return lines.empty() ? "" : lines.back(); }

struct Shell : testing::Test {
   void SetUp() override
   {
      if(!TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
   }
};

} // namespace

TEST_F(Shell, startUpTraceAndCallbacksInOrder)
{
   const ShellResult traced = RunShell({{"TG_LOG_INIT", ""}, {"SHELL_FLAGS", Hidden}});
   EXPECT_EQ(traced.code, 0) << traced.err;
   EXPECT_THAT(TraceLines(traced.err), ElementsAre("InitSocket", "InitPre", "Application.windowCreate", "InitSound", "Display.create", "Display.createDevice", "InputDevicesClass.create", "DirectInput8Create",
                                                   "Keyboard.create", "Mouse.create", "Init", "SoundDevice.open", "ShutState", "Shut"));
   EXPECT_THAT(Starting(traced.out, {"InitPre", "Init", "update", "draw", "Shut"}),
               ElementsAre("InitPre", testing::StartsWith("Init t="), testing::StartsWith("update 1 "), "draw 1",
                           testing::StartsWith("update 2 "), "draw 2", testing::StartsWith("update 3 "), testing::StartsWith("Shut t=")));
   EXPECT_TRUE(HasLine(traced.out, "ogg-callbacks filled")); // the start-up fills the Ogg tables before InitPre

   const ShellResult quiet = RunShell({{"SHELL_FLAGS", Hidden}});
   EXPECT_EQ(quiet.code, 0) << quiet.err;
   EXPECT_THAT(TraceLines(quiet.err), testing::IsEmpty());
}

TEST_F(Shell, startUpEndsEarlyWhereAStepRefuses)
{
   const struct {
      const char              *name;
      Vars                     vars;
      std::vector<std::string> present, absent;
   } cases[] = {
      {"display creation fails", {{"SHELL_DISPLAY", "fail"}}, {"trace:Display.create", "Shut"}, {"trace:InputDevicesClass.create", "Init t=", "update", "trace:SoundDevice.open"}},
      {"Init refuses", {{"SHELL_INIT_FALSE", "1"}}, {"trace:InputDevicesClass.create", "Init t=", "Shut"}, {"trace:Vulkan PSO manifest ready:", "update"}},
      {"headless", {{"SHELL_FLAGS", "100a0"}}, {"trace:SoundDevice.open", "Init t=", "trace:Vulkan PSO manifest ready: complete=1, critical=0,", "update 3", "Shut"}, {"trace:Display.create", "trace:InputDevicesClass.create"}},
      {"no GPU, allowed", {{"SHELL_FLAGS", "80a0"}, {"VK_DRIVER_FILES", "/nonexistent.json"}, {"VK_ICD_FILENAMES", "/nonexistent.json"}},
       {"trace:Display.create", "Init t=", "update 3", "Shut"}, {}},
      {"state init refuses", {{"SHELL_STATE_INIT", "1"}, {"SHELL_STATE_INIT_FALSE", "1"}}, {"state-init", "Shut"}, {"update", "seam:Display.clearAuxTarget"}},
      {"state init agrees", {{"SHELL_STATE_INIT", "1"}}, {"state-init", "seam:Display.clearAuxTarget", "update 3"}, {}},
      {"update ends the loop", {{"SHELL_FRAMES", "1"}}, {"update 1"}, {"draw 1", "update 2", "trace:SoundDevice.open"}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Vars vars{{"SHELL_SEAMS", "1"}, {"SHELL_FLAGS", Hidden}, {"TG_LOG_INIT", ""}};
      for(const auto &[name, value] : c.vars) vars[name] = value;
      const ShellResult r = RunShell(vars);
      EXPECT_EQ(r.code, 0) << r.err;
      // "trace:" lines are the start-up trace on standard error.
      const auto seen = [&r](const std::string &line) {
         return line.rfind("trace:", 0) == 0 ? HasLine(r.err, line.substr(6)) : HasLine(r.out, line);
      };
      for(const auto &line : c.present) EXPECT_TRUE(seen(line)) << line << "\n" << r.out;
      for(const auto &line : c.absent) EXPECT_FALSE(seen(line)) << line << "\n" << r.out;
   }
}

// Without a display at all: the check refuses before any window is made.
TEST(ShellHeadless, dontStartMakesNoWindowAndEndsWithZero)
{
   const ShellResult r = RunShell({{"TG_LOG_INIT", ""}, {"SHELL_FLAGS", "200a0"}, {"DISPLAY", "<unset>"}});
   EXPECT_EQ(r.code, 0) << r.err;
   EXPECT_THAT(TraceLines(r.err), ElementsAre("InitSocket", "InitPre", "ShutState", "Shut"));
   EXPECT_FALSE(HasLine(r.out, "Init t="));
}

// Headless without a desktop: no window, the frames and the shut-down run, and the process ends
// with the application's exit code.
TEST(ShellHeadless, withoutADesktopRunsWindowlessAndEndsWithTheExitCode)
{
   const ShellResult r = RunShell({{"SHELL_FLAGS", "100a0"}, {"DISPLAY", "<unset>"}, {"SHELL_FRAMES", "1"}, {"SHELL_EXIT_CODE", "3"}});
   EXPECT_EQ(r.code, 3) << r.err;
   EXPECT_TRUE(HasLine(r.out, "update 1")) << r.out;
   EXPECT_TRUE(HasLine(r.out, "Shut")) << r.out;
}

TEST_F(Shell, leakCheckEndsWithMinusOneOnlyForBlocksStillLive)
{
   const struct {
      const char *name;
      Vars        vars;
      int         code;
      bool        reported;
   } cases[] = {
      {"clean run", {}, 0, false},
      {"one block kept", {{"SHELL_LEAK", "1"}}, 255, true},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // No Vulkan driver is loaded at all: its C++ blocks would count as the engine's.
      Vars vars{{"SHELL_FLAGS", "4a0"}, {"SHELL_DISPLAY", "none"}, {"VK_DRIVER_FILES", "/nonexistent"}, {"VK_ICD_FILENAMES", "/nonexistent"}};
      for(const auto &[name, value] : c.vars) vars[name] = value;
      const ShellResult r = RunShell(vars);
      EXPECT_EQ(r.code, c.code) << r.err;
      EXPECT_EQ(HasLine(r.err, "1 Memory Leak(s)"), c.reported) << r.err;
      if(!c.reported)
      {
         EXPECT_THAT(r.err, Not(HasSubstr("Memory Leak(s)")));
      }
   }
}

TEST_F(Shell, soundStartsOnTheNullDriverAndWithoutAnyDevice)
{
   const ShellResult null = RunShell({{"SHELL_FLAGS", Hidden}, {"TG_SND_DEBUG", "1"}, {"SHELL_THREADS", "1"}, {"SHELL_SOUND", "1"}});
   EXPECT_EQ(null.code, 0) << null.err;
   EXPECT_TRUE(std::regex_search(null.err, std::regex("(^|\n)\\[Snd\\] EFX ready — aux sends per source: [0-9]+\n"))) << null.err;
   EXPECT_TRUE(HasLine(null.out, "thread:TG.Sound")) << null.out;
   EXPECT_TRUE(HasLine(null.out, "sound shut initialised=0 ready=0 efx=0 running=0 records=0 device=0")) << null.out;

   const ShellResult none = RunShell({{"SHELL_FLAGS", Hidden}, {"TG_SND_DEBUG", "1"}, {"SHELL_THREADS", "1"}, {"SHELL_SOUND", "1"},
                                      {"ALSOFT_DRIVERS", "no-such-driver"}});
   EXPECT_EQ(none.code, 0) << none.err;
   EXPECT_THAT(none.err, Not(HasSubstr("[Snd]")));
   EXPECT_TRUE(HasLine(none.out, "thread:TG.Sound")) << none.out;
   EXPECT_TRUE(HasLine(none.out, "sound shut initialised=0 ready=0 efx=0 running=0 records=0 device=0")) << none.out;
   EXPECT_TRUE(HasLine(none.out, "update 3"));
}

// The frame step wakes the sound thread after each update, so it passes about once a frame
// however short the frames are, not only every 25 ms (which would give about 36 passes here). A
// wake set again before the thread ran is one pass, so a loaded machine may see a few less.
TEST_F(Shell, soundThreadPassesEveryDrawnFrame)
{
   const ShellResult r = RunShell({{"SHELL_FLAGS", Hidden}, {"SHELL_SOUND", "1"}, {"SHELL_FRAMES", "301"}, {"SHELL_FRAME_MS", "3"}});
   EXPECT_EQ(r.code, 0) << r.err;
   const size_t drawn = Starting(r.out, {"draw "}).size();
   EXPECT_EQ(drawn, 300u);                 // the 301st update ends the loop before its draw
   const std::vector<std::string> passes = Starting(r.out, {"sound passes "});
   ASSERT_EQ(passes.size(), 1u) << r.out;
   EXPECT_GE(std::stoul(passes[0].substr(13)), drawn / 2);
}

// Calls queued before the first frame by another thread run on the main thread, plain ones
// first, each list in order; a call queued by a running call waits for the next frame.
TEST_F(Shell, callsLeftForTheMainThreadRunInTheirFrames)
{
   const ShellResult r = RunShell({{"SHELL_FLAGS", Hidden}, {"SHELL_CALLS", "1"}, {"SHELL_FRAMES", "4"}});
   EXPECT_EQ(r.code, 0) << r.err;
   EXPECT_THAT(Starting(r.out, {"call"}), ElementsAre("call plain 1 main=1", "call plain 2 main=1", "call plain 3 main=1",
                                                     "call data 1 main=1", "call data 2 main=1", "call data 3 main=1",
                                                     "call first frame=1", "call second frame=2"));
}

// A frame that draws nothing and asks to rest waits for news, not for the next refresh: without a
// limit until another thread's call wakes it, with one about that often. Sixty frames a second
// would give some 24 frames in the 400 ms and 60 in the second.
TEST_F(Shell, anUndrawnFrameRestsUntilAWakeOrItsLimit)
{
   const ShellResult rest = RunShell({{"SHELL_FLAGS", Hidden}, {"SHELL_REST", "-1"}, {"SHELL_REST_WAKE_MS", "400"}, {"SHELL_FRAMES", "100000"}});
   EXPECT_EQ(rest.code, 0) << rest.err;
   const std::vector<std::string> woken = Starting(rest.out, {"woken "});
   ASSERT_EQ(woken.size(), 1u) << rest.out;
   EXPECT_LE(Number(woken[0], "frame"), 8) << rest.out;
   const auto init = Starting(rest.out, {"Init t="});
   ASSERT_EQ(init.size(), 1u);
   EXPECT_LT(Number(woken[0], "t") - Number(init[0], "t"), 400 + 1000) << "the wake ends the rest at once";

   const ShellResult limited = RunShell({{"SHELL_FLAGS", Hidden}, {"SHELL_REST", "200"}, {"SHELL_RUN_MS", "1000"}, {"SHELL_FRAMES", "100000"}});
   EXPECT_EQ(limited.code, 0) << limited.err;
   const size_t frames = Starting(limited.out, {"update "}).size();
   EXPECT_GE(frames, 3u) << limited.out;
   EXPECT_LE(frames, 12u) << limited.out;
}

TEST_F(Shell, inactiveFramesRunOnlyWhenWorkingInTheBackground)
{
   const ShellResult background = RunShell({{"SHELL_FLAGS", Hidden}, {"SHELL_FRAMES", "30"}});
   EXPECT_EQ(background.code, 0) << background.err;
   const auto frames = Starting(background.out, {"update"});
   ASSERT_EQ(frames.size(), 30u);
   for(const auto &f : frames) EXPECT_THAT(f, HasSubstr(" active=0 "));
   EXPECT_LT(Number(frames.back(), "t") - Number(frames.front(), "t"), 1000);

   const ShellResult waiting = RunShell({{"SHELL_FLAGS", "20"}, {"SHELL_ACTIVATE_MS", "300"}});
   EXPECT_EQ(waiting.code, 0) << waiting.err;
   const auto init = Starting(waiting.out, {"Init t="}), first = Starting(waiting.out, {"update 1 "});
   ASSERT_EQ(init.size(), 1u);
   ASSERT_EQ(first.size(), 1u);
   EXPECT_GE(Number(first[0], "t") - Number(init[0], "t"), 290);
   EXPECT_THAT(first[0], HasSubstr(" active=1 "));
}

TEST_F(Shell, testSwitchesWithADevice)
{
   const std::regex gpuLine("\\[GpuProfile\\] avg over 120 frames: cpu [0-9]+\\.[0-9]{3} ms \\| gpu total 12\\.500 ms "
                            "\\(prepare 0\\.500, opaque 1\\.500, light 2\\.500, sky 3\\.500, blend 4\\.500, post 5\\.500\\)");
   const struct {
      const char *name;
      Vars        vars;
      std::string shot;                    // the screenshot request, "" for none
      std::string lastUpdate;
      size_t      gpuLines;
   } cases[] = {
      {"auto quit", {{"TG_AUTO_QUIT", "/tmp/shot.png"}}, "seam:RequestScreenshot /tmp/shot.png frame=200", "update 230 ", 0},
      {"auto quit at frame 0", {{"TG_AUTO_QUIT", "s.png"}, {"TG_AUTO_QUIT_FRAME", "0"}}, "seam:RequestScreenshot s.png frame=1", "update 31 ", 0},
      {"auto quit at the last frame", {{"TG_AUTO_QUIT", "s.png"}, {"TG_AUTO_QUIT_FRAME", "2147483647"}, {"SHELL_FRAMES", "40"}}, "", "update 40 ", 0},
      {"auto quit without a device", {{"TG_AUTO_QUIT", "s.png"}, {"SHELL_DISPLAY", "none"}, {"SHELL_FRAMES", "40"}}, "", "update 40 ", 0},
      {"gpu profile", {{"TG_GPU_PROFILE", "1"}, {"SHELL_FRAMES", "250"}}, "", "update 250 ", 2},
      {"gpu profile off", {{"TG_GPU_PROFILE", "0"}, {"SHELL_FRAMES", "130"}}, "", "update 130 ", 0},
      {"gpu profile without timestamps", {{"TG_GPU_PROFILE", "1"}, {"SHELL_GPU_FAKE", "0"}, {"SHELL_FRAMES", "300"}}, "", "update 300 ", 0},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Vars vars{{"SHELL_FLAGS", Hidden}, {"SHELL_SEAMS", "1"}, {"SHELL_GPU_FAKE", "1"}, {"SHELL_FRAMES", "100000"}};
      for(const auto &[name, value] : c.vars) vars[name] = value;
      const ShellResult r = RunShell(vars);
      EXPECT_EQ(r.code, 0) << r.err;
      const auto shots = Starting(r.out, {"seam:RequestScreenshot"});
      EXPECT_EQ(shots, c.shot.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shot});
      EXPECT_THAT(Last(Starting(r.out, {"update"})), testing::StartsWith(c.lastUpdate));
      size_t gpu = 0;
      for(const auto &line : Lines(r.err)) if(line.rfind("[GpuProfile]", 0) == 0) { EXPECT_TRUE(std::regex_match(line, gpuLine)) << line; gpu++; }
      EXPECT_EQ(gpu, c.gpuLines);
   }
}

// Real stamps on lavapipe: the draw's phase boundaries are written, read back three frames later,
// and averaged into the report, whose six phases add up to its total.
TEST_F(Shell, gpuProfileMeasuresStampedPhases)
{
   const std::regex gpuLine("\\[GpuProfile\\] avg over 120 frames: cpu ([0-9]+\\.[0-9]{3}) ms \\| gpu total ([0-9]+\\.[0-9]{3}) ms "
                            "\\(prepare ([0-9]+\\.[0-9]{3}), opaque ([0-9]+\\.[0-9]{3}), light ([0-9]+\\.[0-9]{3}), sky ([0-9]+\\.[0-9]{3}), "
                            "blend ([0-9]+\\.[0-9]{3}), post ([0-9]+\\.[0-9]{3})\\)");
   const ShellResult r = RunShell({{"SHELL_FLAGS", Hidden}, {"TG_GPU_PROFILE", "1"}, {"SHELL_GPU_FAKE", "0"}, {"SHELL_GPU_STAMPS", "1"}, {"SHELL_FRAMES", "250"}});
   EXPECT_EQ(r.code, 0) << r.err;
   size_t lines = 0;
   for(const auto &line : Lines(r.err)) {
      if(line.rfind("[GpuProfile]", 0) != 0) continue;
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, gpuLine)) << line;
      double sum = 0;
      for(size_t i = 3; i <= 8; i++) sum += std::stod(m[i]);
      EXPECT_NEAR(sum, std::stod(m[2]), 0.004) << line;
      lines++;
   }
   // results from the fourth opened frame on: 247 valid frames of 250 give two lines
   EXPECT_EQ(lines, 2u) << r.err;
}

// The render-graph profiler on lavapipe with the validation layer on: set up by the display, its
// report written at the frame begin after the capture completed (or by the shut-down when the
// application ended first), and the automatic exit once that report is complete.
TEST_F(Shell, renderGraphProfileReportEndsTheRunWhenAsked)
{
   const TempFolder folder;
   std::ofstream(folder / "vk_layer_settings.txt") << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                                                   << "khronos_validation.log_filename = " << (folder / "validation.log") << "\n"
                                                   << "khronos_validation.report_flags = error,warn\n";
   const struct {
      const char *name;
      Vars        vars;
      bool        on, written, complete;
      int         captured;                // frames in the report
      std::string lastUpdate;              // "" when the run ended before the application's 40 frames
   } cases[] = {
      {"auto exit", {{"TG_VK_RG_PROFILE_AUTO_EXIT", "1"}, {"SHELL_SCOPES", "1"}}, true, true, true, 5, ""}, // scopes: the extent is said
      {"no auto exit", {}, true, true, true, 5, "update 40 "},
      {"ended by the application", {{"TG_VK_RG_PROFILE_AUTO_EXIT", "1"}, {"SHELL_FRAMES", "6"}}, true, true, false, 3, "update 6 "},
      {"auto exit, capture never complete", {{"TG_VK_RG_PROFILE_AUTO_EXIT", "1"}, {"TG_VK_RG_PROFILE_WARMUP", "300"}}, true, false, false, 0, "update 40 "},
      {"auto exit, profiler off", {{"TG_VK_RG_PROFILE", "0"}, {"TG_VK_RG_PROFILE_AUTO_EXIT", "1"}}, false, false, false, 0, "update 40 "},
   };
   int run = 0;
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const std::string report = folder / ("run " + std::to_string(++run) + "/reports/profile.json");
      std::ofstream(folder / "validation.log", std::ios::trunc);
      Vars vars{{"SHELL_FLAGS", Hidden}, {"SHELL_FRAMES", "40"}, {"TG_VK_RG_PROFILE", "1"}, {"TG_VK_RG_PROFILE_WARMUP", "2"},
                {"TG_VK_RG_PROFILE_FRAMES", "5"}, {"TG_VK_RG_PROFILE_OUT", report},
                {"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"}, {"VK_LAYER_SETTINGS_PATH", folder.path.string()},
                {"ASAN_OPTIONS", std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") + ":detect_leaks=0"}};
      for(const auto &[name, value] : c.vars) vars[name] = value;
      const ShellResult r = RunShell(vars);
      EXPECT_EQ(r.code, 0) << r.err;
      const std::string last = Last(Starting(r.out, {"update"}));
      if(c.lastUpdate.empty()) { EXPECT_LT(std::atoi(last.c_str() + std::min<size_t>(7, last.size())), 40) << "ended by itself: " << last; }
      else { EXPECT_THAT(last, testing::StartsWith(c.lastUpdate)); }

      const std::vector<std::string> lines = Starting(r.err, {"[VkRG/Profile]"});
      if(!c.on) { EXPECT_THAT(lines, testing::IsEmpty()); continue; }
      ASSERT_FALSE(lines.empty());
      const std::string enabled = lines[0];
      EXPECT_THAT(enabled, testing::StartsWith("[VkRG/Profile] enabled: "));
      EXPECT_THAT(enabled, HasSubstr(" calibrated-alignment=1 "));
      const std::string written = "[VkRG/Profile] wrote " + std::to_string(c.captured) + " frames to " + report;
      std::vector<std::string> expected{enabled};
      if(c.written) expected.push_back(written);
      EXPECT_EQ(lines, expected);
      EXPECT_EQ(ReadAll(folder / "validation.log"), "") << "the validation layer stays silent";
      if(!c.written) { EXPECT_FALSE(std::filesystem::exists(report)); continue; }

      const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(ReadAll(report));
      EXPECT_EQ(doc["complete"], c.complete);
      EXPECT_EQ(doc["capture"]["captured_frames"], c.captured);
      EXPECT_EQ(doc["capture"]["requested_frames"], 5);
      EXPECT_EQ(doc["capture"]["auto_exit"], c.vars.count("TG_VK_RG_PROFILE_AUTO_EXIT") > 0);
      EXPECT_EQ(doc["frames"].size(), size_t(c.captured));
      const auto &gpu = doc["gpu"];
      EXPECT_THAT(gpu["name"].get<std::string>(), testing::StartsWith("llvmpipe"));
      EXPECT_EQ(gpu["calibrated_timestamps"], "EXT");
      EXPECT_EQ(gpu["pci_bus_info"], false);
      EXPECT_EQ(" host-alignment=" + gpu["host_time_domain"].get<std::string>(), enabled.substr(enabled.rfind(" host-alignment=")));

      // The shell's frames record no render-graph pass; the frame end's finalize stage is timed in each.
      const auto &summary = doc["summary"];
      const auto valid = doc["capture"]["valid_frames"];
      EXPECT_GT(valid.get<int>(), 0);
      EXPECT_EQ(summary["frame_gpu"]["count"], valid);
      EXPECT_EQ(summary["passes"], nlohmann::ordered_json::array());
      const auto finalize = std::find_if(summary["stages"].begin(), summary["stages"].end(), [](const auto &stage) {
         return stage["name"] == "Vulkan/FinalizeSubmission" && stage["queue"] == "graphics";
      });
      ASSERT_NE(finalize, summary["stages"].end()) << summary["stages"].dump();
      EXPECT_EQ((*finalize)["valid"], valid);
      EXPECT_GT(summary["cpu"]["frame_phases"]["fence_wait"]["count"].get<int>(), 0);

      // config: the window's client size (the swapchain's extent), nothing reported by the features
      const auto &config = doc.at("config");
      const std::string frameLine = Last(Starting(r.out, {"frame "}));
      if(const size_t at = frameLine.find(" extent="); at != std::string::npos) {
         const std::string extent = frameLine.substr(at + 8);
         EXPECT_EQ(std::to_string(config.at("width").get<int>()) + "x" + std::to_string(config.at("height").get<int>()), extent);
      }
      EXPECT_GT(config.at("width").get<int>(), 0);
      EXPECT_EQ(config.at("ambient_occlusion")["requested_mode"], "legacy");
      EXPECT_EQ(config.at("reflections")["debug"], -1);
      EXPECT_EQ(config.at("host_cpu"), "unspecified");

      // traceEvents through jq: times from 0, the four phases, one process, threads 1..19 without 9
      const std::string check = "jq -e '[.traceEvents[] | select(.ph != \"M\") | .ts] as $t | ($t | all(. >= 0)) and ($t | min == 0)"
         " and ([.traceEvents[] | .ph] | all(. == \"M\" or . == \"X\" or . == \"i\" or . == \"C\"))"
         " and ([.traceEvents[] | .pid] | all(. == 1)) and ([.traceEvents[] | .tid] | all(. >= 1 and . <= 19 and . != 9))' \""
         + report + "\" >/dev/null";
      EXPECT_EQ(std::system(check.c_str()), 0) << check;
      std::vector<double> gpuFrames;
      for(const auto &event : doc.at("traceEvents")) if(event.at("tid") == 5 && event.at("ph") != "M") gpuFrames.push_back(event.at("ts").get<double>());
      ASSERT_EQ(gpuFrames.size(), doc["frames"].size());
      for(size_t i = 1; i < gpuFrames.size(); i++) {
         if(doc["frames"][i - 1]["queue"]["alignment_valid"] == true && doc["frames"][i]["queue"]["alignment_valid"] == true) {
            EXPECT_LT(gpuFrames[i - 1], gpuFrames[i]) << "GPU frames " << i - 1 << " and " << i;
         }
      }
   }
}

TEST_F(Shell, densityAndBenchSizeSwitches)
{
   const struct {
      Vars        vars;
      int         density;
      bool        changed;                 // the render targets follow
      bool        mode;                    // the bench size applied
   } cases[] = {
      {{{"TG_DENSITY", "0"}}, 0, true, false},
      {{{"TG_DENSITY", "1"}}, 127, false, false},
      {{{"TG_DENSITY", "2"}}, 255, true, false},
      {{{"TG_DENSITY", "3"}}, 255, true, false},
      {{{"TG_DENSITY", "-1e30"}}, 0, true, false},
      {{{"TG_DENSITY", "1e30"}}, 255, true, false},
      {{{"TG_BENCH_WIDTH", "800"}}, 127, false, false},
      {{{"TG_BENCH_WIDTH", "800"}, {"TG_BENCH_HEIGHT", "600"}}, 127, false, true},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.vars.begin()->second + " " + c.vars.begin()->first);
      Vars vars{{"SHELL_FLAGS", Hidden}, {"SHELL_SEAMS", "1"}, {"SHELL_FRAMES", "1"}};
      for(const auto &[name, value] : c.vars) vars[name] = value;
      const ShellResult r = RunShell(vars);
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_TRUE(HasLine(r.out, "density:" + std::to_string(c.density))) << r.out;
      const std::vector<std::string> followed = Starting(r.out, {"seam:Renderer.rtClean"});
      EXPECT_EQ(followed, c.changed ? std::vector<std::string>{"seam:Renderer.rtClean frame=0"} : std::vector<std::string>());
      EXPECT_EQ(HasLine(r.out, "seam:Display.mode"), c.mode);
   }
}

TEST_F(Shell, argumentsArriveInOrderAndTheFolderIsTheExecutables)
{
   const ShellCopy copy;
   const std::vector<std::string> args{"plain", "zażółć gęślą", "日本語", "", "--x=1"};
   ShellChild child(copy.exe, {{"SHELL_FLAGS", Hidden}, {"SHELL_FRAMES", "1"}}, args, "/");
   EXPECT_EQ(child.wait(), 0) << child.err();
   std::vector<std::string> expected;
   for(const auto &a : args) expected.push_back("arg:" + a);
   EXPECT_EQ(Starting(child.out(), {"arg:"}), expected);
   const std::string folder = std::filesystem::canonical(copy.folder.path).string();
   EXPECT_TRUE(HasLine(child.out(), "cwd:" + folder)) << child.out();
   EXPECT_TRUE(HasLine(child.out(), "exe:" + folder + "/shell_test_app")) << child.out();
}

// The fade runs on the real clock, so a fixed time step (whose current time stands still once
// the frames stop) fades as long.
TEST_F(Shell, shutDownFadesTheWindowThenDeletesTheExecutable)
{
   for(const char *step : {"", "16"})
   {
      SCOPED_TRACE(std::string("fixed step ms: ") + step);
      const ShellCopy copy;
      Vars vars{{"SHELL_FLAGS", "2000a0"}, {"SHELL_FRAMES", "1"}, {"SHELL_DELETE_SELF", "1"}};
      if(*step) vars["SHELL_FIXED_STEP_MS"] = step;
      ShellChild child(copy.exe, vars);
      EXPECT_EQ(child.wait(), 0) << child.err();
      const long long ended = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
      const auto shut = Starting(child.out(), {"Shut t="});
      ASSERT_EQ(shut.size(), 1u);
      EXPECT_GE(ended - Number(shut[0], "t"), 199);
      EXPECT_FALSE(std::filesystem::exists(copy.exe));
   }
}

// A second copy's window takes the focus from the first; a third copy asked to give way finds
// the first again and gives it the focus back. The first change of activity calls no hook.
TEST_F(Shell, anotherCopyActivatesTheFirstAndDoesNotStart)
{
   const ShellCopy copy;
   // Windows of tests running beside this one can take the focus as the first copy's window
   // shows, so that it starts inactive: such a start proves nothing and is made again.
   std::unique_ptr<ShellChild> started;
   for(int attempt = 0; attempt < 3; attempt++)
   {
      started.reset(); // a copy still running would be the one found
      started = std::make_unique<ShellChild>(copy.exe, Vars{{"SHELL_FLAGS", "80"}, {"SHELL_BG_WAIT", "10"}, {"SHELL_ACTIVE_WAIT", "10"},
                                                            {"SHELL_FRAMES", "100000"}, {"SHELL_QUIT_ON_ACTIVATION", "1"}, {"SHELL_RUN_MS", "20000"}});
      ASSERT_TRUE(started->waitFor("update 1 ")) << started->out() << started->err();
      if(Starting(started->out(), {"update 1 active=1"}).size() == 1) break;
   }
   ShellChild &first = *started;
   ASSERT_EQ(Starting(first.out(), {"update 1 active=1"}).size(), 1u) << first.out() << first.err();
   ShellChild second(copy.exe, {{"SHELL_FLAGS", "80"}, {"SHELL_FRAMES", "5"}});
   EXPECT_EQ(second.wait(), 0) << second.err();
   ASSERT_TRUE(first.waitFor("deactivate")) << first.out();

   // Windows of tests running beside this one can take the focus straight back, before the first
   // copy sees it: another copy asked to give way tries again then.
   int firstExit = -1;
   for(int attempt = 0; attempt < 3 && firstExit < 0; attempt++)
   {
      ShellChild third(copy.exe, {{"SHELL_FLAGS", "100"}, {"TG_LOG_INIT", ""}});
      EXPECT_EQ(third.wait(), 0) << third.err();
      EXPECT_THAT(TraceLines(third.err()), ElementsAre("InitSocket", "InitPre", "ShutState", "Shut"));
      firstExit = first.wait(4000);
   }
   if(firstExit < 0) firstExit = first.wait();
   EXPECT_EQ(firstExit, 0) << first.err();
   // Another test's window may take the focus too: what counts is the activation after the loss.
   const auto changes = Starting(first.out(), {"activate", "deactivate"});
   const auto lost = std::find_if(changes.begin(), changes.end(), [](const std::string &l) { return l.rfind("deactivate", 0) == 0; });
   EXPECT_TRUE(lost != changes.end() && std::any_of(lost, changes.end(), [](const std::string &l) { return l.rfind("activate", 0) == 0; }))
      << first.out();
}

TEST_F(Shell, aCopyAskedToWaitStartsAfterTheFirstEnded)
{
   const ShellCopy copy;
   ShellChild first(copy.exe, {{"SHELL_FLAGS", Hidden}, {"SHELL_FRAMES", "100000"}, {"SHELL_BG_WAIT", "10"}, {"SHELL_RUN_MS", "1000"}});
   ASSERT_TRUE(first.waitFor("update 1 ")) << first.err();
   ShellChild waiting(copy.exe, {{"SHELL_FLAGS", "3a0"}, {"SHELL_FRAMES", "1"}});
   EXPECT_EQ(first.wait(), 0) << first.err();
   EXPECT_EQ(waiting.wait(), 0) << waiting.err();
   const auto shut = Starting(first.out(), {"Shut t="}), init = Starting(waiting.out(), {"Init t="});
   ASSERT_EQ(shut.size(), 1u);
   ASSERT_EQ(init.size(), 1u) << waiting.out();
   EXPECT_GE(Number(init[0], "t"), Number(shut[0], "t"));
}
