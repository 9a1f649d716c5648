// The profile report's `config` and `traceEvents`: feature tallies and settings over fixture frames
// and switches, and the trace time line of hand-placed frames (1 ns GPU ticks and 1 ns host ticks,
// so a tick difference of 1000 is 1 microsecond).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Graphics/Display/Display.h"
#include "Graphics/Lighting/Vsm.h"
#include "Graphics/RenderGraph/VkRGProfile.h"
#include "Graphics/RenderGraph/VkRGProfileReport.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace TG;
using Json = nlohmann::ordered_json;

namespace {

// Returns the keys in the order the report wrote them. That works because Json is ordered_json;
// plain nlohmann::json sorts its keys, and the ElementsAre checks on key order would then test
// nothing about the writer.
std::vector<std::string> Keys(const Json &object)
{
   std::vector<std::string> keys;
   for(const auto &[key, value] : object.items()) keys.push_back(key);
   return keys;
}

// Environment variables that SetUp saves and clears and TearDown puts back. A test in this fixture
// that sets another variable must add it here, or its value leaks into the tests that run after
// it.
constexpr const char *Switches[] = {
   "TG_VK_RENDER_GRAPH", "TG_VK_TEMPORAL_MODE", "TG_VK_TEMPORAL_SCALE", "TG_VK_TEMPORAL_DYNAMIC", "TG_VK_SHADOW_RESIDUAL_PACKET",
   "TG_VSM_WORLD_CACHE", "TG_VK_RG_PROFILE_HOST_CPU", "TG_VK_ASYNC_COMPUTE", "TG_VK_ASYNC_PASSES"};

// Isolates tests that write to process-wide state: the profiler VkRGProfile, the display D and the
// environment. googletest builds a new fixture object for each test, so the member initialisers
// below capture the display fields before SetUp and the test body run, and TearDown writes them
// back.
class VkRGProfileSections : public testing::Test {
protected:
   // nullopt means the variable was not set, which differs from set but empty; TearDown needs the
   // difference to choose between setenv and unsetenv.
   std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv;
   Bool savedLegacy = D._temporalLegacy, savedScalable = D._temporalScalable, savedDynamic = D._dynamicResolution;
   Bool savedSupported = D.temporalSupported;
   Byte savedTier = D._temporalTier, savedLevel = D.shaderLevel;
   Flt  savedScale = D._temporalScale;
   Vec2i savedRender = D.renderSize, savedTemporalRender = D.temporalRenderSize;

   void SetUp() override
   {
      for(const char *name : Switches) {
         const char *v = std::getenv(name);
         // The value is copied into a std::string before unsetenv, because the pointer from getenv
         // may not stay valid once the environment changes.
         savedEnv.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
         unsetenv(name);
      }
      VkRGProfileClass &p = VkRGProfile;
      p.frames.clear();
      p.timestampPeriod = 1;
      // With 64 bits the small ticks used here do not wrap. The wrap test lowers the graphics
      // width to 32 after SetUp has run.
      p.graphicsTimestampBits = 64;
      p.computeTimestampBits = 64;
   }
   void TearDown() override
   {
      VkRGProfileClass &p = VkRGProfile;
      p.frames.del();
      p.timestampPeriod = 0;
      p.graphicsTimestampBits = p.computeTimestampBits = 0;
      D._temporalLegacy = savedLegacy;
      D._temporalScalable = savedScalable;
      D._dynamicResolution = savedDynamic;
      D.temporalSupported = savedSupported;
      D._temporalTier = savedTier;
      D.shaderLevel = savedLevel;
      D._temporalScale = savedScale;
      D.renderSize = savedRender;
      D.temporalRenderSize = savedTemporalRender;
      // Both branches are cast to void so that the conditional expression has one type and the
      // return codes are dropped on purpose.
      for(const auto &[name, value] : savedEnv) value ? (void)setenv(name.c_str(), value->c_str(), 1) : (void)unsetenv(name.c_str());
   }
   // Writes the whole report from the current global state and returns a copy, since the text
   // belongs to the local writer. Calling it again after changing D, the frames or a switch shows
   // the effect of that change.
   static std::string Document()
   {
      ProfileReportText w;
      VkRGProfile.writeReportDocument(w, true);
      return std::string(w.contents().data());
   }
   // Writes and parses a new document per call, so a malformed report throws from parse whichever
   // section was asked for. The section is returned by value because the parsed document is a
   // temporary. A missing name gives null, which then fails the comparison in the test.
   static Json Section(const char *name) { return Json::parse(Document())[name]; }
   // Appends a frame to the global profiler. The application number is offset by 100 so that the
   // two numbers cannot be confused: the depth counter's "frame" is expected to be 1, not 101.
   static ProfileFrame &Frame(ULong number)
   {
      ProfileFrame &f = VkRGProfile.frames.New();
      f.profileFrame = number;
      f.appFrame = UInt(number + 100);
      return f;
   }
};

// ---------------------------------------------------------------------------------------------
// config

TEST_F(VkRGProfileSections, configSummarisesTheFramesFeatureStates)
{
   using Setup = std::function<void(ProfileFeatureState &, int frame)>;
   // One case checks one value, config[section][key]. Holding the expected value as Json lets
   // booleans, strings and numbers share a table.
   struct Case { const char *name; Setup setup; const char *section, *key; Json expected; };
   const Setup none = [](ProfileFeatureState &, int) {};
   // Makes all three frames report reflections, each with its own debug view. The list is indexed
   // by frame, so it needs three values; it is captured by value because the Setup outlives this
   // call.
   const auto reflect = [](std::vector<float> debug) {
      return Setup([debug](ProfileFeatureState &s, int i) { s.reflectionReported = true; s.reflectionDebug = debug[i]; });
   };
   // The first `requested` frames ask for GTAO, the first `active` frames have it active, and
   // frame `fallbackAt` reports a fallback; -1 matches no frame. So gtao(3, 2, -1) is asked for in
   // frames 0 to 2 and active in 0 and 1 only.
   const auto gtao = [](int requested, int active, int fallbackAt) {
      return Setup([=](ProfileFeatureState &s, int i) {
         s.gtaoRequested = i < requested;
         s.gtaoActive = i < active;
         s.gtaoFallback = i == fallbackAt;
      });
   };
   // A tally over frames gives a definite value only when the frames agree. Debug views 2 2 3 give
   // -1, the same as no report at all, while 2 2 2 gives 2. GTAO modes become "mixed" when frames
   // differ, and a single fallback is enough to make the active mode mixed even though all three
   // frames are flagged active.
   const std::vector<Case> cases = {
      {"no reflection frames", none, "reflections", "reported", false},
      {"no reflection frames", none, "reflections", "requested_mode", "unreported"},
      {"no reflection frames", none, "reflections", "active_mode", "unreported"},
      {"no reflection frames", none, "reflections", "history_weight", 0.0},
      {"no reflection frames", none, "reflections", "rays_per_pixel_max", 0},
      {"no reflection frames", none, "reflections", "debug", -1},
      {"debug views 2 2 3", reflect({2, 2, 3}), "reflections", "debug", -1},
      {"debug views 2 2 2", reflect({2, 2, 2}), "reflections", "debug", 2},
      {"debug views 2 2 2", reflect({2, 2, 2}), "reflections", "reported_frames", 3},
      {"GTAO in no frame", none, "ambient_occlusion", "requested_mode", "legacy"},
      {"GTAO in no frame", none, "ambient_occlusion", "active_mode", "legacy"},
      {"GTAO in some frames", gtao(2, 2, -1), "ambient_occlusion", "requested_mode", "mixed"},
      {"GTAO in some frames", gtao(2, 2, -1), "ambient_occlusion", "active_mode", "mixed"},
      {"GTAO everywhere", gtao(3, 3, -1), "ambient_occlusion", "requested_mode", "gtao"},
      {"GTAO everywhere", gtao(3, 3, -1), "ambient_occlusion", "active_mode", "gtao"},
      {"GTAO everywhere, one fallback", gtao(3, 3, 1), "ambient_occlusion", "active_mode", "mixed"},
      {"GTAO everywhere, one fallback", gtao(3, 3, 1), "ambient_occlusion", "fallback_reason", "unsupported_or_unavailable"},
      {"GTAO asked everywhere, active in two", gtao(3, 2, -1), "ambient_occlusion", "active_mode", "mixed"},
      {"GTAO asked everywhere, active in two", gtao(3, 2, -1), "ambient_occlusion", "captured_frames", 3},
   };
   for(const Case &c : cases) {
      // Drops the previous case's frames; otherwise the tallies would run over more than three
      // frames.
      VkRGProfile.frames.clear();
      for(int i = 0; i < 3; i++) c.setup(Frame(ULong(i + 1)).features, i);
      EXPECT_EQ(Section("config")[c.section][c.key], c.expected) << c.name << ": " << c.section << "." << c.key;
   }
}

TEST_F(VkRGProfileSections, configTemporalUpscalerFollowsItsSwitchesAndTheDisplay)
{
   Frame(1);
   D._temporalScalable = true;             // the scalable path at 0.75, ready
   D._temporalLegacy = D._dynamicResolution = false;
   D._temporalTier = 3;
   D._temporalScale = 0.75f;
   D.temporalSupported = true;
   D.shaderLevel = 8;
   // 960x540 is 0.75 of 1280x720 on both axes, in line with the scale set above. The two sizes
   // differ so that the checks below can tell input from output.
   D.renderSize = {1280, 720};
   D.temporalRenderSize = {960, 540};
   // nullptr leaves that switch unset. `text` is a fragment of the raw report, so it also pins the
   // key order and the nine printed decimals, which parsing would lose.
   struct Case { const char *mode, *scale, *dynamic; const char *text; };
   // A scale switch outside 0.5 to 1 is clamped: "2" gives 1 and "0.25" gives 0.5. Mode names are
   // accepted in other letter cases, as NATIVE and Legacy show by changing the scale. The dynamic
   // switch outranks the mode: "0" cancels a requested dynamic mode, and "1" with no mode makes
   // the requested mode dynamic. Requests do not alter the active mode, which comes from the
   // display.
   const std::vector<Case> cases = {
      {nullptr, nullptr, nullptr, "\"requested_mode\":\"fixed\",\"active_mode\":\"fixed\",\"temporal_anti_alias\":false,\"requested_scale\":0.750000000,\"active_scale\":0.750000000,\"dynamic_requested\":false"},
      {"sharpest", nullptr, nullptr, "\"requested_mode\":\"sharpest\",\"active_mode\":\"fixed\",\"temporal_anti_alias\":false,\"requested_scale\":0.750000000"},
      {"NATIVE", nullptr, nullptr, "\"requested_scale\":1.000000000"},
      {"Legacy", nullptr, nullptr, "\"requested_scale\":0.500000000"},
      {nullptr, "2", nullptr, "\"requested_scale\":1.000000000"},
      {nullptr, "0.25", nullptr, "\"requested_scale\":0.500000000"},
      {"dynamic", nullptr, nullptr, "\"dynamic_requested\":true,\"dynamic_enabled\":false"},
      {"dynamic", nullptr, "0", "\"dynamic_requested\":false"},
      {nullptr, nullptr, "1", "\"requested_mode\":\"dynamic\""},
   };
   for(const Case &c : cases) {
      // All three switches are set or cleared for each case, so nothing carries over from the case
      // before.
      c.mode    ? (void)setenv("TG_VK_TEMPORAL_MODE", c.mode, 1)       : (void)unsetenv("TG_VK_TEMPORAL_MODE");
      c.scale   ? (void)setenv("TG_VK_TEMPORAL_SCALE", c.scale, 1)     : (void)unsetenv("TG_VK_TEMPORAL_SCALE");
      c.dynamic ? (void)setenv("TG_VK_TEMPORAL_DYNAMIC", c.dynamic, 1) : (void)unsetenv("TG_VK_TEMPORAL_DYNAMIC");
      // Unset switches are printed as "-" because streaming a null char pointer is undefined.
      EXPECT_NE(Document().find(c.text), std::string::npos) << (c.mode ? c.mode : "-") << " " << (c.scale ? c.scale : "-") << ": " << c.text;
   }
   // The last case leaves the dynamic switch at "1", which would make the requested mode below
   // "dynamic" instead of "fixed".
   unsetenv("TG_VK_TEMPORAL_MODE");
   unsetenv("TG_VK_TEMPORAL_SCALE");
   unsetenv("TG_VK_TEMPORAL_DYNAMIC");
   const Json t = Section("config")["temporal_upscaler"];
   EXPECT_EQ(t["input_width"], 960);
   EXPECT_EQ(t["output_width"], 1280) << "the output is the render size while ready";

   D.temporalSupported = false;            // not ready: off, scale 1, output the input size
   const Json off = Section("config")["temporal_upscaler"];
   EXPECT_EQ(off["requested_mode"], "fixed");
   EXPECT_EQ(off["active_mode"], "off");
   EXPECT_EQ(off["active_scale"], 1.0);
   EXPECT_EQ(off["output_height"], 540);
   // The request follows the path flags and not readiness: it stayed "fixed" while unsupported,
   // and turns "off" only now that neither the scalable nor the legacy path is selected.
   D._temporalScalable = false;
   EXPECT_EQ(Section("config")["temporal_upscaler"]["requested_mode"], "off");
}

TEST_F(VkRGProfileSections, configSettingsKeepTheirOrderAndForms)
{
   Frame(1);
   const std::string text = Document();
   const Json config = Json::parse(text)["config"];
   // ElementsAre checks the complete list as well as its order, so adding, removing or moving a
   // config key means editing this list.
   EXPECT_THAT(Keys(config), testing::ElementsAre("suite", "workload", "mode", "run", "render_graph", "validation_layer",
      "synchronization_validation", "debug_messenger", "abort_on_validation_error", "render_graph_validation", "render_graph_strict",
      "rt_layouts", "depth_layouts", "ambient_occlusion", "reflections", "temporal_upscaler", "temporal_motion_dilate",
      "screen_shadow_world_cascades", "shadow_map_cascades", "async_compute_requested", "async_compute_enabled", "async_passes",
      "async_fog_force_requested", "async_fog_force_qualified", "shadow_residual_packet", "vsm_world_cache_requested",
      "vsm_world_cache_enabled", "vsm_atlas_tiles", "vsm_world_cache", "submission_worker", "kick_policy", "kick_adaptive",
      "kick_adaptive_min_ms", "kick_hysteresis_enter_ms", "kick_hysteresis_exit_ms", "kick_hysteresis_frames",
      "kick_expected_cpu_override_ms", "kick_gpu_tail_override_ms", "kick_submit_cost_override_ms", "width", "height", "vsync",
      "query_capacity_per_queue_slot", "queries_per_gpu_event", "host_cpu", "build"));
   // Clearing these two in SetUp would not help, as the values may already have been read, so the
   // checks run only when the environment leaves both alone. The digits also show precision: 0.35
   // held as a float prints as 0.349999994, whereas 0.05 held as a float would print as
   // 0.050000001.
   if(!std::getenv("TG_VK_KICK_ADAPTIVE_MIN_MS") && !std::getenv("TG_VK_KICK_HYSTERESIS_EXIT_MS")) { // read once per process
      EXPECT_NE(text.find("\"kick_adaptive_min_ms\":0.349999994,"), std::string::npos);
      EXPECT_NE(text.find("\"kick_hysteresis_exit_ms\":0.050000000,"), std::string::npos);
   }
   EXPECT_EQ(config["temporal_motion_dilate"], "legacy");
   EXPECT_EQ(config["build"], "Release");
   EXPECT_EQ(config["queries_per_gpu_event"], 2);
   EXPECT_EQ(config["host_cpu"], "unspecified");
   EXPECT_EQ(config["render_graph"], true);

   setenv("TG_VK_RENDER_GRAPH", "0", 1);
   setenv("TG_VK_SHADOW_RESIDUAL_PACKET", "1", 1);
   setenv("TG_VSM_WORLD_CACHE", "1", 1);
   // The quotes must be escaped by the writer; without that the document would not parse. The
   // check below expects them back unchanged.
   setenv("TG_VK_RG_PROFILE_HOST_CPU", "Test \"CPU\"", 1);
   const Json set = Section("config");
   EXPECT_EQ(set["render_graph"], false);
   EXPECT_EQ(set["host_cpu"], "Test \"CPU\"");
   // The nested objects must agree with the flat keys both with the switches unset and with them
   // set. Comparing two ordered_json objects also compares key order, so requested, enabled,
   // atlas_tiles has to be written in that sequence.
   for(const Json &c : {config, set}) {
      EXPECT_EQ(c["shadow_residual_packet"]["requested"], c["shadow_residual_packet"]["enabled"]);
      EXPECT_EQ(c["vsm_world_cache"], Json({{"requested", c["vsm_world_cache_requested"]}, {"enabled", c["vsm_world_cache_enabled"]},
                                            {"atlas_tiles", c["vsm_atlas_tiles"]}}));
   }
   EXPECT_EQ(set["shadow_residual_packet"]["enabled"], true);
   EXPECT_EQ(set["vsm_world_cache_requested"], true) << "read here, not once";
}

// Uses TEST and not the fixture, so it saves and restores the display limit itself. The EXPECT
// checks do not return early, so the restore at the end runs even when one of them fails.
TEST(VsmAtlasTiles, theDeviceLimitCapsTheWantedCount)
{
   if(std::getenv("TG_VSM_ATLAS_TILES") || std::getenv("TG_VSM_WORLD_CACHE")) GTEST_SKIP() << "the wanted count is read once per process";
   const Int saved = D.maxTexSize;
   struct Case { Int maxImage, tiles; };
   // The results fit min(36, maxImage / 128) with a floor of one tile: 4608 / 128 = 36 is the
   // smallest size listed that still gets the full count, 1920 / 128 = 15, and a limit of 0 still
   // gives 1.
   for(const Case c : {Case{16384, 36}, Case{4608, 36}, Case{4096, 32}, Case{2048, 16}, Case{1920, 15}, Case{1024, 8}, Case{0, 1}}) {
      D.maxTexSize = c.maxImage;
      EXPECT_EQ(VSM.atlasTiles(), c.tiles) << c.maxImage;
   }
   D.maxTexSize = saved;
}

// ---------------------------------------------------------------------------------------------
// traceEvents

ProfileEvent &Event(ProfileFrame &f, Byte kind, const char *name, ULong gpuBegin, Dbl ms)
{
   // Adds an event that is finished and has a valid place on the time line; tests clear or extend
   // this as needed. gpuBegin is in ticks and ms in milliseconds, while the trace reports
   // microseconds, so a duration of 0.5 is written as 500.
   ProfileEvent &e = f.events.New();
   e.kind = kind;
   e.name = name;
   e.status = "complete";
   e.complete = e.timelineValid = true;
   e.gpuBegin = gpuBegin;
   e.durationMs = ms;
   return e;
}

// a GPU-aligned frame whose origin was found, with its frame event starting at the origin
ProfileFrame &Aligned(ProfileFrame &f, ULong origin)
{
   f.gpuAligned = f.originFound = true;
   f.gpuOrigin = origin;
   Event(f, VK_RG_SCOPE_FRAME, "Frame/GPU", origin, 1);
   return f;
}
ProfileFrame &Calibrated(ProfileFrame &f, ULong gpuTick, ULong hostTick)
{
   // Ties a GPU tick to the host tick of the same moment, which lets both clocks share one time
   // line: GPU tick g falls at hostTick + (g - gpuTick). With the pair (1000, 50000), GPU tick
   // 1500 is host time 50500.
   f.hostAligned = true;
   f.calibrationGpuTick = gpuTick;
   f.calibrationHostTick = hostTick;
   f.hostTickNs = 1;
   return f;
}

std::vector<Json> Named(const Json &trace, const std::string &name)
{
   // Copies the matches in trace order, so the result outlives the parsed document and can be
   // indexed by frame order. One name can occur in several categories, and all of them are
   // returned.
   std::vector<Json> found;
   for(const Json &e : trace) if(e["name"] == name) found.push_back(e);
   return found;
}

TEST_F(VkRGProfileSections, traceWithoutAGpuAlignedFrameIsAllInstantAtZero)
{
   // Host calibration alone is not enough to place events; the time line needs a frame that is
   // aligned on the GPU side.
   ProfileFrame &f = Calibrated(Frame(1), 100, 5000);
   f.originFound = true;                   // found, but not aligned: no base
   ProfileEvent &pass = Event(f, VK_RG_SCOPE_PASS, "Main/Opaque", 200, 0.5);
   pass.completionValid = pass.completionTimelineValid = true;
   f.fenceWait.valid = true;
   f.fenceWait.begin = 4000;
   f.fenceWait.durationMs = 0.5;
   const Json trace = Section("traceEvents");
   // 18 thread_name entries come first, then the pass, its queue completion and the fence wait.
   // This is an ASSERT because the loop and the key check below index by these counts.
   ASSERT_EQ(trace.size(), 18u + 3u);
   for(size_t i = 18; i < trace.size(); i++) {
      EXPECT_EQ(trace[i]["ph"], "i") << trace[i]["name"];
      // The zero is a placeholder and not a measured time, which is why timeline_valid must be
      // false alongside it.
      EXPECT_EQ(trace[i]["ts"], 0.0);
      EXPECT_FALSE(trace[i].contains("dur"));
      EXPECT_EQ(trace[i]["args"]["timeline_valid"], false);
   }
   // An instant event carries a scope key "s" and has no "dur".
   EXPECT_THAT(Keys(trace[18]), testing::ElementsAre("name", "cat", "ph", "s", "ts", "pid", "tid", "args"));
}

TEST_F(VkRGProfileSections, traceFrameBasesRiseAcrossAWrapAndAnEarlierCalibration)
{
   VkRGProfile.graphicsTimestampBits = 32;
   Aligned(Frame(1), 0xFFFFFF00ull);       // chained frames: the 32-bit counter wraps between them
   // The difference is taken modulo 2^32: 0x100 - 0xFFFFFF00 = 0x200, or 512 ticks, so this frame
   // starts at 0.512. Unmasked 64-bit arithmetic would put it far away.
   Aligned(Frame(2), 0x100);
   // 0x1100 - 0x100 = 4096 ticks, which adds 4.096 microseconds when the frame is chained.
   Calibrated(Aligned(Frame(3), 0x1100), 0x1100, 1000000); // R: the first host-aligned frame
   // Its calibration alone would give -10, before frame 3. Frame starts must rise, so it is placed
   // by its GPU distance instead, again 0x1000 ticks or 4.096 after the previous frame.
   Calibrated(Aligned(Frame(4), 0x2100), 0x2100, 990000);  // calibrated 10 us before R: moved after frame 3
   const std::vector<Json> frames = Named(Section("traceEvents"), "Frame/GPU");
   ASSERT_EQ(frames.size(), 4u);
   // frame 3 is placed at 0 by its calibration, below the chained 0.512 + 4.096: frame 3 chains too
   const double expected[] = {0, 0.512, 0.512 + 4.096, 0.512 + 4.096 + 4.096};
   for(int i = 0; i < 4; i++) {
      EXPECT_EQ(frames[i]["ph"], "X");
      EXPECT_NEAR(frames[i]["ts"].get<double>(), expected[i], 1e-9) << "frame " << i + 1;
      EXPECT_EQ(frames[i]["dur"], 1000.0);
      EXPECT_EQ(frames[i]["tid"], 5);
   }
}

TEST_F(VkRGProfileSections, traceHostStampsBeforeTheCalibrationLandInOrder)
{
   const ULong cal = 1000000000;           // taken at read-back, after every host stamp of the frame
   // GPU tick 1000 coincides with cal, so the frame event lies at cal. The fence wait 5000 ns
   // earlier is the earliest stamp and becomes time 0, which moves the frame to 5, the pass at
   // tick 1500 to 5.5 and its completion at tick 1200 to 5.2.
   ProfileFrame &f = Calibrated(Aligned(Frame(1), 1000), 1000, cal);
   f.fenceWait.valid = true;
   f.fenceWait.begin = cal - 5000;
   f.fenceWait.durationMs = 0.25;
   ProfileEvent &pass = Event(f, VK_RG_SCOPE_PASS, "Main/Opaque", 1500, 0.5);
   pass.cpuRecordValid = true;
   pass.cpuBegin = cal - 3000;
   pass.cpuDurationMs = 0.125;
   pass.completionTimelineValid = true;    // on the time line but not valid: instant at its time
   pass.completionBegin = 1200;
   ProfileSubmissionRecord &stamped = f.submissions.New();
   stamped.hostSubmitTick = cal - 2000;
   // With no host tick stored, this submission cannot be placed: it is expected as an instant at 0
   // with timeline_valid false. Queue 1 is what makes it appear as the compute queue's submit.
   ProfileSubmissionRecord &unstamped = f.submissions.New();
   unstamped.queue = 1;
   ProfileKickRecord &kick = f.kickDecisions.New();
   kick.decision.hostTick = cal - 1000;
   f.present.valid = true;
   f.present.begin = cal - 500;
   f.present.durationMs = 0.1;

   const std::string text = Document();
   const Json trace = Json::parse(text)["traceEvents"];
   struct Expect { const char *name, *cat, *ph; double ts; int tid; };
   // Events are matched on name and category together, because "Main/Opaque" appears three times:
   // as CPU recording, as GPU pass and as queue completion. Host times are offsets from the fence
   // wait, for example the record at cal - 3000 gives (5000 - 3000) / 1000 = 2.
   for(const Expect &x : {Expect{"Fence Wait", "cpu_frame_pacing", "X", 0, 17}, Expect{"Main/Opaque", "cpu_pass_record", "X", 2, 12},
                          Expect{"Graphics Queue Submit", "cpu_submit", "i", 3, 15}, Expect{"Kick Decision", "cpu_kick_decision", "i", 4, 16},
                          Expect{"Present Call", "cpu_frame_pacing", "X", 4.5, 17}, Expect{"Frame/GPU", "frame", "X", 5, 5},
                          Expect{"Main/Opaque", "render_graph", "X", 5.5, 1}, Expect{"Main/Opaque", "queue_completion", "i", 5.2, 7},
                          Expect{"Compute Queue Submit", "cpu_submit", "i", 0, 15}}) {
      // Without this flag an event absent from the trace would pass unnoticed, as none of the
      // checks inside the loop would run.
      bool seen = false;
      for(const Json &e : trace)
         if(e["name"] == x.name && e["cat"] == x.cat) {
            seen = true;
            EXPECT_EQ(e["ph"], x.ph) << x.name << " " << x.cat;
            EXPECT_NEAR(e["ts"].get<double>(), x.ts, 1e-9) << x.name << " " << x.cat;
            EXPECT_EQ(e["tid"], x.tid) << x.name;
            EXPECT_EQ(e["args"]["timeline_valid"], std::string(x.name) != "Compute Queue Submit") << x.name << " " << x.cat;
         }
      EXPECT_TRUE(seen) << x.name << " " << x.cat;
   }
   EXPECT_NE(text.find("{\"name\":\"Fence Wait\",\"cat\":\"cpu_frame_pacing\",\"ph\":\"X\",\"ts\":0.000000000,\"dur\":250.000000000,"), std::string::npos)
      << "the earliest time is 0";
   EXPECT_NE(text.find("\"traceEvents\":[{\"name\":\"thread_name\",\"ph\":\"M\",\"pid\":1,\"tid\":1,\"args\":{\"name\":\"Graphics Passes\"}}"),
             std::string::npos) << "no comma before the first event";
   std::vector<int> tids;
   for(const Json &e : trace) if(e["ph"] == "M") { tids.push_back(e["tid"]); EXPECT_THAT(Keys(e), testing::ElementsAre("name", "ph", "pid", "tid", "args")); }
   // These are the 18 metadata entries that the other trace test skips by index. Id 9 has no named
   // thread, so the ids reach 19.
   EXPECT_THAT(tids, testing::ElementsAre(1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19));
}

TEST_F(VkRGProfileSections, traceWorkerEventsFollowTheEnqueueWait)
{
   // The calibration puts host tick 50000 at the frame's start, so the enqueue wait spans 0 to 1
   // microsecond and the present begins at 2.
   ProfileFrame &f = Calibrated(Aligned(Frame(1), 1000), 1000, 50000);
   // Both records are valid and share a begin time, yet only "Worker Present" may appear;
   // otherwise the same present would be drawn twice.
   f.present.valid = f.workerPresent.valid = true; // presented on the worker: no present call
   f.present.begin = f.workerPresent.begin = 52000;
   f.enqueueWait.valid = true;
   f.enqueueWait.begin = 50000;
   f.enqueueWait.end = 51000;
   // Each latency span has its own valid flag. The one for enqueue to present return is left
   // unset, which is why that span is expected to be absent below.
   f.enqueueToSubmitValid = f.retirementLatencyValid = true;
   f.enqueueToSubmitMs = 0.5;
   f.retirementLatencyMs = 2;
   f.depthAfter = 1;
   f.highWater = 2;
   Frame(2).enqueueWait.valid = true;      // off the time line: spans instant, no counter

   const Json trace = Section("traceEvents");
   EXPECT_TRUE(Named(trace, "Present Call").empty());
   EXPECT_EQ(Named(trace, "Worker Present").size(), 1u);
   const std::vector<Json> depth = Named(trace, "Submission Worker Queue Depth");
   // The second frame adds no counter sample: a depth at a placeholder time would distort the
   // graph, whereas its wait is still kept as an instant.
   ASSERT_EQ(depth.size(), 1u);
   EXPECT_THAT(Keys(depth[0]), testing::ElementsAre("name", "cat", "ph", "ts", "pid", "tid", "frame", "args"));
   EXPECT_EQ(depth[0]["ph"], "C");
   EXPECT_EQ(depth[0]["frame"], 1);
   // The sample sits at the end of the enqueue wait, (51000 - 50000) / 1000 = 1, and carries
   // depthAfter as its depth.
   EXPECT_NEAR(depth[0]["ts"].get<double>(), 1.0, 1e-9);
   EXPECT_EQ(depth[0]["args"], Json({{"depth", 1}, {"high_water", 2}}));
   const std::vector<Json> submit = Named(trace, "Enqueue to Submit");
   ASSERT_EQ(submit.size(), 1u);
   EXPECT_THAT(Keys(submit[0]), testing::ElementsAre("name", "cat", "ph", "ts", "dur", "pid", "tid", "args"));
   EXPECT_EQ(submit[0]["tid"], 19);
   EXPECT_EQ(submit[0]["cat"], "cpu_submit_worker_latency");
   EXPECT_NEAR(submit[0]["ts"].get<double>(), 1.0, 1e-9) << "from the enqueue wait's end";
   EXPECT_EQ(submit[0]["dur"], 500.0);
   EXPECT_EQ(Named(trace, "Retirement Latency").size(), 1u);
   EXPECT_TRUE(Named(trace, "Enqueue to Present Return").empty());
   const std::vector<Json> waits = Named(trace, "Submit Worker Enqueue Wait");
   ASSERT_EQ(waits.size(), 2u);
   // waits[1] belongs to frame 2, which has neither GPU nor host alignment, so its wait becomes an
   // unplaced instant although the record itself is valid.
   EXPECT_EQ(waits[1]["ph"], "i");
   EXPECT_EQ(waits[1]["args"]["timeline_valid"], false);
}

} // namespace
