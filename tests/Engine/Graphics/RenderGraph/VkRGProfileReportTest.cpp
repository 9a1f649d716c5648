// The render-graph profile report: the whole document of a two-frame fixture against a golden
// file, the value forms, the device section over faked device answers, and the save with its
// failures. The profiler's state is set by hand, as its read-back would leave it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Graphics/Display/Device.h"
#include "Graphics/Display/KickPolicy.h"
#include "Graphics/RenderGraph/VkRGProfile.h"
#include "Graphics/RenderGraph/VkRGProfileReport.h"

#include "Engine/LogLines.h"
#include "Engine/TempFolder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace TG;
using Json = nlohmann::ordered_json;

namespace {

// What the two fake Vulkan calls below answer from, and how often they were used. The fixture owns
// one per test, so a case changes the device by writing to its fields.
struct FakeDevice {
   std::vector<std::string> extensions{VK_KHR_SWAPCHAIN_EXTENSION_NAME};
   int failEnumeration = 0;                // 1 the count call fails, 2 the list call
   int propertyCalls = 0, pciCalls = 0;
};
// The Vulkan signatures have no room for a user pointer, so the fakes reach the running test's
// device through this one. It is set in SetUp and null again after TearDown; the fakes dereference
// it unchecked and may run only in between.
FakeDevice *Device = nullptr;

// Stands in for the properties query. The core block is filled on every call, the PCI block only
// if the caller chained a structure for it, so the chain itself shows whether the report asked.
void VKAPI_CALL Properties(VkPhysicalDevice, VkPhysicalDeviceProperties2 *p)
{
   Device->propertyCalls++;
   // Clears only the core block. The caller's sType and pNext lie outside it and must survive,
   // since the chain is walked below.
   p->properties = {};
   std::strcpy(p->properties.deviceName, "Test GPU");
   p->properties.vendorID = 0x10005;
   p->properties.deviceID = 7;
   // The largest 32-bit value: the report has to print 4294967295, which a signed conversion would
   // turn into -1.
   p->properties.driverVersion = 0xFFFFFFFFu;
   p->properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 3, 255);
   p->properties.limits.timestampPeriod = 1;
   // Each chained structure begins with sType and pNext, so the list can be walked through
   // VkBaseOutStructure and cast to its real type once sType is known.
   for(auto *next = static_cast<VkBaseOutStructure *>(p->pNext); next; next = next->pNext)
      if(next->sType == VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PCI_BUS_INFO_PROPERTIES_EXT) {
         Device->pciCalls++;
         auto *pci = reinterpret_cast<VkPhysicalDevicePCIBusInfoPropertiesEXT *>(next);
         // Four different numbers, so that two fields exchanged in the report do not go unnoticed.
         pci->pciDomain = 1; pci->pciBus = 2; pci->pciDevice = 3; pci->pciFunction = 4;
      }
}
// Follows Vulkan's two-call pattern: with a null list it gives the count, with a list it fills it.
// Either step can be made to fail on its own through failEnumeration.
VkResult VKAPI_CALL Extensions(VkPhysicalDevice, const char *, UInt *count, VkExtensionProperties *out)
{
   if(!out) {
      if(Device->failEnumeration == 1) return VK_ERROR_INITIALIZATION_FAILED;
      *count = UInt(Device->extensions.size());
      return VK_SUCCESS;
   }
   if(Device->failEnumeration == 2) return VK_ERROR_OUT_OF_HOST_MEMORY;
   // Writes as many entries as the caller's count says without comparing it to the list, so the
   // count has to be the one the first call returned. Each entry is cleared first, which leaves
   // specVersion at 0.
   for(UInt i = 0; i < *count; i++) { out[i] = {}; std::strcpy(out[i].extensionName, Device->extensions[i].c_str()); }
   return VK_SUCCESS;
}

// Reads in binary, so that the comparison sees the bytes as they are on disk. A file that cannot
// be opened gives an empty string and no error; a missing golden file therefore shows up as a
// difference at byte 0.
std::string ReadFile(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

std::vector<std::string> ProfileLines(const LogLines &log)
{
   std::vector<std::string> found;
   // rfind with position 0 can match only at the start, which makes it a prefix test. Lines logged
   // by other parts of the engine drop out, so the tests can demand an exact list.
   for(const auto &line : log.all()) if(line.rfind("[VkRG/Profile]", 0) == 0) found.push_back(line);
   return found;
}

// Json is the ordered variant, which keeps members as they stand in the text. The lists compared
// with ElementsAre thus fix the order of the keys too; plain nlohmann::json would sort them.
std::vector<std::string> Keys(const Json &object)
{
   std::vector<std::string> keys;
   for(const auto &[key, value] : object.items()) keys.push_back(key);
   return keys;
}

// Adds an event with its identity and status; times and validity flags are left to the caller. The
// fill functions finish with the returned reference before they add the next event, so they do not
// depend on earlier elements staying in place.
ProfileEvent &AddEvent(ProfileFrame &f, Byte kind, const char *graph, const char *pass, Byte queue, const char *status)
{
   ProfileEvent &e = f.events.New();
   e.kind = kind;
   e.queue = queue;
   e.graph = graph;
   e.pass = pass;
   e.name = (std::string(graph) + "/" + pass).c_str();
   e.status = status;
   e.completionStatus = status;
   // Only the exact word "complete" sets the flag; "skipped" and "query-missing" leave it false.
   e.complete = !std::strcmp(status, "complete");
   return e;
}

// Frame 7, valid, captured second: a frame, a pass with queue completion and a stage event, a
// submission with details (its queue-submit phase missing) and one without, one kick decision.
void FillValidFrame(ProfileFrame &f)
{
   f.profileFrame = 7;
   f.appFrame = 41;
   f.gpuResolved = true;
   f.calibrated = f.gpuAligned = f.hostAligned = f.cpuValid = f.coverageValid = true;
   f.calibrationDeviationNs = 250;
   // Two thirds has no finite decimal form, so the document has to show the rounding to nine
   // places, 0.666666667.
   f.gpuMs = 2.0 / 3.0;
   f.graphicsBusyMs = 0.5;
   f.overlapMs = 0.125;
   f.criticalSpanMs = 0.75;
   f.unattributedGapMs = 0.0625;
   f.graphicsCoveredPercent = 100;
   // The sums are made to agree by hand: 0.4 named and 0.1 unattributed give the 0.5 ms of
   // graphicsBusyMs, and 0.4 of 0.5 is the 80 percent below. Change them together.
   f.namedGraphicsMs = 0.4;
   f.unattributedGraphicsMs = 0.1;
   f.namedCoveredPercent = 80;
   f.completion[0].attributedMs = 0.3;
   f.fenceWait.valid = true;
   f.fenceWait.durationMs = 1.5;
   f.cadenceValid = true;
   f.cadenceMs = 16.6;
   f.frameRecordMs = 0.9;
   f.commandBufferEnvelopeMs = 1.25;
   f.frameSubmitMs = 0.05;
   f.stats.passes = 3;
   f.stats.image_barriers = 12;
   // 8589934592, more than 32 bits hold. The ull suffix matters, as shifting a 32-bit 1 by 33
   // places is undefined.
   f.stats.transient_logical_bytes = 1ull << 33;
   f.features.gtaoRequested = f.features.gtaoFallback = true;                 // no reason given
   f.features.reflectionReported = true;
   f.features.reflectionRequestedMode = "ssr";
   // A float that is not exactly 0.9: widened to double it prints as 0.899999976, the form
   // valuesTakeTheirFixedForms expects as well.
   f.features.reflectionHistoryWeight = 0.9f;
   f.features.reflectionTraceScale = 0.35f;
   f.features.reflectionRaysPerPixel = 2;
   f.asyncFog.reported = f.asyncFog.requested = true;
   // The quotes inside the reason make the document go through the escaping of strings.
   f.asyncFog.reason = "policy \"inline\"";

   ProfileEvent &frame = AddEvent(f, VK_RG_SCOPE_FRAME, "Frame", "GPU", 0, "complete");
   frame.timelineValid = true;
   frame.durationMs = 2.0 / 3.0;
   ProfileEvent &pass = AddEvent(f, VK_RG_SCOPE_PASS, "Main", "Opaque", 0, "complete");
   pass.timelineValid = pass.completionValid = pass.completionTimelineValid = pass.cpuRecordValid = true;
   pass.startMs = 0.1;
   pass.durationMs = 0.3;
   pass.completionStartMs = 0.1;
   pass.completionDurationMs = 0.3;
   pass.cpuStartMs = 0.02;
   pass.cpuDurationMs = 0.01;
   // The largest 32-bit serial, which must not come out negative.
   pass.serial = 4294967295u;
   pass.images = 2;
   pass.imageBarriers = 5;
   AddEvent(f, VK_RG_SCOPE_STAGE, "Vulkan", "FinalizeSubmission", 0, "complete").durationMs = -1;

   ProfileSubmissionRecord &detailed = f.submissions.New();
   detailed.reason = "final";
   detailed.detailsRecorded = detailed.workerEnqueue = detailed.timelineValid = true;
   // Index 2 stays invalid. The other three phases add up to 0.875 ms, yet the report must not
   // offer that as the whole cost: the golden test expects additive_cpu_cost_valid false and a
   // cost of 0.
   detailed.phaseValid[0] = detailed.phaseValid[1] = detailed.phaseValid[3] = true;
   detailed.phaseMs[0] = 0.25; detailed.phaseMs[1] = 0.125; detailed.phaseMs[3] = 0.5;
   detailed.cpuStartMs = 1;
   detailed.submitTimelineMs = 1.5;
   detailed.cpuStartTimelineMs = 0.5;
   ProfileSubmissionRecord &plain = f.submissions.New();
   plain.queue = 1;
   plain.ordinal = 1;
   // This record has no detailsRecorded, and the golden test lists its keys without a reason. The
   // text would give itself away if it reached the document.
   plain.reason = "not written";

   ProfileKickRecord &kick = f.kickDecisions.New();
   kick.decision.boundary = "after-shadows";
   kick.decision.boundaryOrdinal = 2;
   kick.decision.policy = "adaptive";
   kick.decision.kick = kick.decision.inputsValid = true;
   kick.decision.expectedCpuMs = 3.5;
   kick.decision.predictedSavingMs = -0.25;
   kick.actualValid = true;
   kick.actualSavingMs = 0.125;
   // The actual saving less the predicted one: 0.125 - (-0.25) = 0.375.
   kick.predictionErrorMs = 0.375;
}

// Frame 8, captured first: a query overflow makes it invalid; a chunk on the compute queue and
// nothing else.
void FillOverflowFrame(ProfileFrame &f)
{
   f.profileFrame = 8;
   f.appFrame = 42;
   // Resolved, like the valid frames: the fog test shows that a frame with this flag and no lost
   // queries counts as valid, so the overflow is what decides here.
   f.gpuResolved = true;
   f.queryOverflows = 1;
   f.features.gtaoTemporalFallback = true;
   f.features.gtaoTemporalFallbackReason = "history reset";
   f.features.reflectionFallback = true;
   AddEvent(f, VK_RG_SCOPE_CHUNK, "Queue", "ComputeChunk0", 1, "query-missing");
}

// Frame 9, valid: compute work on an aligned GPU time line, a compute chunk, a pass skipped with a
// measured interval, an unattributed pass, and a reported fog decision with its costs.
void FillComputeFrame(ProfileFrame &f)
{
   f.profileFrame = 9;
   f.appFrame = 43;
   f.gpuResolved = f.gpuAligned = f.hostAligned = f.computeWorkPresent = true;
   f.gpuMs = 1.25;
   f.overlapMs = 0.5;
   f.computeCoveredPercent = 40;
   f.graphicsCoveredPercent = 62.5;
   f.unattributedGapMs = 0.25;
   // The totals per queue, index 0 graphics and 1 compute, repeat by hand what the events below
   // carry: 0.2 ms from the unattributed pass, 0.05 ms from the skipped one, 0.75 ms from the
   // compute pass. Nothing derives one from the other here, so keep both in step.
   f.completion[0].unattributedPasses = 1;
   f.completion[0].unattributedEnvelopeMs = 0.2;
   f.completion[0].skippedIntervals = 1;
   f.completion[0].skippedIntervalMs = 0.05;
   f.completion[1].attributedMs = 0.75;
   f.stats.passes = 2;
   f.stats.transient_peak_live_bytes = 3 << 20;
   f.stats.transient_peak_physical_bytes = 1 << 19;
   // The golden test reads this back as the submission worker's max_queue_depth.
   f.highWater = 2;
   f.asyncFog.reported = f.asyncFog.requested = f.asyncFog.policyInline = true;
   f.asyncFog.inlineWorkUpperBoundMs = 0.8;
   f.asyncFog.graphicsSubmitCostMs = 0.1;
   f.asyncFog.computeSubmitCostMs = 0.15;
   // The compute submit cost less the graphics one: 0.15 - 0.1 = 0.05.
   f.asyncFog.extraSubmitCostMs = 0.05;

   AddEvent(f, VK_RG_SCOPE_FRAME, "Frame", "GPU", 0, "complete").durationMs = 1.25;
   // Frame 7's Main/Opaque in capitals, so that the golden file also fixes what the summary does
   // with pass names differing only in case.
   ProfileEvent &opaque = AddEvent(f, VK_RG_SCOPE_PASS, "MAIN", "OPAQUE", 0, "complete");
   opaque.durationMs = 0.4;
   opaque.unattributedEnvelopeMs = 0.2;
   ProfileEvent &skipped = AddEvent(f, VK_RG_SCOPE_PASS, "Post", "Bloom", 0, "skipped");
   skipped.executed = false;
   // The pass did not run, yet has an interval of its own; it is kept apart from durationMs and
   // counted in skippedIntervals above.
   skipped.skippedIntervalValid = true;
   skipped.skippedIntervalMs = 0.05;
   skipped.skippedBasis = "previous_pass_end_to_skipped_pass_end";
   ProfileEvent &chunk = AddEvent(f, VK_RG_SCOPE_CHUNK, "Queue", "ComputeChunk0", 1, "complete");
   chunk.timelineValid = true;
   chunk.durationMs = 0.75;
   // A pass on the compute queue, beside the chunk of equal length. It has queue completion, which
   // the chunk must not show, as the golden test checks for every event.
   ProfileEvent &lighting = AddEvent(f, VK_RG_SCOPE_PASS, "Lighting", "Tiles", 1, "complete");
   lighting.completionValid = lighting.cpuRecordValid = true;
   lighting.durationMs = lighting.completionDurationMs = 0.75;
   lighting.cpuDurationMs = 0.02;
}

// Puts the fake device and a known profiler state under each test. The profiler, the Vulkan
// handles and the environment are shared by the whole process, so what a test changes in them has
// to be put back or set anew here.
class VkRGProfileReport : public testing::Test {
protected:
   FakeDevice device;
   Fixture::TempFolder folder;
   // These initializers run when gtest constructs the fixture, before SetUp, and so hold the
   // values from before any change. A global that SetUp starts to overwrite needs a copy here and
   // a line in TearDown.
   VkPhysicalDevice savedPhysical = VkPhysicalDeviceHandle;
   Int savedGraphics = VkGraphicsFamily, savedCompute = VkComputeFamily;
   VkDeviceQueryCalls savedQueries = VkDeviceQueries;
   VkDeviceCapsBytes savedCaps = VkDeviceCaps;
   std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv;

   void SetUp() override
   {
      // Settings from the developer's shell would change the capture section, so they are removed
      // for the test. The optional keeps a variable that was set but empty apart from one that was
      // not set.
      for(const char *name : {"TG_VK_ASYNC_COMPUTE", "TG_VK_ASYNC_PASSES", "TG_VK_RG_PROFILE_AUTO_EXIT"}) {
         const char *v = std::getenv(name);
         // Copied before unsetenv, after which the pointer from getenv may no longer be valid.
         savedEnv.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
         unsetenv(name);
      }
      Device = &device;
      // A made-up handle. Both fakes ignore their device argument, so nothing looks behind it; a
      // real Vulkan call with it would not work.
      VkPhysicalDeviceHandle = reinterpret_cast<VkPhysicalDevice>(UIntPtr(0x1100));
      // Different families, which the report calls a dedicated compute queue.
      VkGraphicsFamily = 0;
      VkComputeFamily = 2;
      VkDeviceQueries.properties = Properties;
      VkDeviceQueries.extensions = Extensions;
      VkDeviceCaps.calibratedTimestampsKhr = false;
      VkDeviceCaps.calibratedTimestampsExt = true;

      VkRGProfileClass &p = VkRGProfile;
      p.frames.clear();
      // writeReport does nothing while reportWritten is set, so each test, and each case that
      // saves again, has to clear it first.
      p.reportWritten = p.reportComplete = false;
      p.suite = "nightly";
      p.workload = "weather-fog";
      p.mode = "G1L1";
      p.run = "3";
      p.warmupFrames = 2;
      // More than any test using shut captures: two frames out of five make the shut-down report
      // an incomplete one.
      p.captureFrames = 5;
      p.timestampPeriod = 1;
      p.graphicsTimestampBits = 64;
      p.computeTimestampBits = 36;
      p.maxObservedDeviationNs = 250;
      p.maxCalibrationDeviationNs = 100000;
      p.hostTimeDomain = VK_TIME_DOMAIN_CLOCK_MONOTONIC_EXT;
      p.queriesPerPool = 16384;            // what the golden document has; a profiler case may leave its switch's
      p.outputPath = path().c_str();
      // The golden test leaves worker statistics behind; later tests start from fresh ones.
      p.submit = VkRGProfileSubmitStats();
   }
   void TearDown() override
   {
      VkRGProfileClass &p = VkRGProfile;
      p.frames.del();
      p.reportWritten = p.reportComplete = p.setUp = false;
      p.profilerOn = false;
      p.outputPath = p.suite = p.workload = p.mode = p.run = "";
      p.maxObservedDeviationNs = 0;
      p.hostTimeDomain = 0;
      p.reportRequests = 0;                // counted per run; the profiler cases expect none at their start
      p.lastReportComplete = false;
      VkPhysicalDeviceHandle = savedPhysical;
      VkGraphicsFamily = savedGraphics;
      VkComputeFamily = savedCompute;
      // The real query table returns before Device becomes null, so the fakes can no longer be
      // reached through it.
      VkDeviceQueries = savedQueries;
      VkDeviceCaps = savedCaps;
      Device = nullptr;
      // A variable that did not exist before is removed again, even if the test has set it. The
      // casts give both branches of the conditional the type void.
      for(const auto &[name, value] : savedEnv) value ? (void)setenv(name.c_str(), value->c_str(), 1) : (void)unsetenv(name.c_str());
   }
   std::string path()const { return folder / "profile.json"; }
   static void FillBoth()                  // captured out of order: 8, then 7
   {
      FillOverflowFrame(VkRGProfile.frames.New());
      FillValidFrame(VkRGProfile.frames.New());
   }
   // Parsing throws on an empty or malformed file, so a report that is missing fails the test by
   // itself.
   static Json Written(const std::string &file) { return Json::parse(ReadFile(file)); }
};

// Compares the whole text first, then checks the rules behind it one by one, so that a golden file
// renewed without care cannot hide a broken rule.
TEST_F(VkRGProfileReport, theDocumentOfThreeFramesIsTheGoldenOne)
{
   FillBoth();
   // The capture order is now 8, 7, 9; the document has to sort it.
   FillComputeFrame(VkRGProfile.frames.New());
   const LogLines log;
   VkRGProfile.writeReport(true);
   EXPECT_THAT(ProfileLines(log), testing::ElementsAre("[VkRG/Profile] wrote 3 frames to " + path()));
   EXPECT_TRUE(VkRGProfile.reportWritten && VkRGProfile.reportComplete);

   const std::string text = ReadFile(path());
   const std::string golden = ReadFile(RG_PROFILE_GOLDEN);
   if(text != golden) {
      // The form of mismatch with two ends stops at the shorter text, so a document cut short is
      // reported at its last byte plus one. The excerpt begins 40 bytes earlier, from byte 60 for
      // a difference at 100; the test against 40 keeps the unsigned subtraction from wrapping.
      const size_t at = std::mismatch(text.begin(), text.end(), golden.begin(), golden.end()).first - text.begin();
      // The temporary stream closes at the end of the statement, so the file is complete before
      // the message names it.
      std::ofstream(testing::TempDir() + "profile-report.json", std::ios::binary) << text;
      ADD_FAILURE() << "differs from " << RG_PROFILE_GOLDEN << " at byte " << at << ": ..." << text.substr(at > 40 ? at - 40 : 0, 120)
                    << "\nthe document written is in " << testing::TempDir() << "profile-report.json";
   }
   EXPECT_EQ(text.find_first_of("\n\r\t"), std::string::npos) << "one line";
   // Searches the raw text, strings included. The fixture's own names and reasons must therefore
   // contain no colon or comma followed by a space.
   EXPECT_EQ(text.find(": "), std::string::npos) << "no space between tokens";
   EXPECT_EQ(text.find(", "), std::string::npos);

   // On a const document operator[] does not add a missing key but requires it to exist. The key
   // lists are compared before the values are read for that reason too.
   const Json doc = Json::parse(text);
   EXPECT_THAT(Keys(doc), testing::ElementsAre("schema", "complete", "gpu_timing", "capture", "gpu", "config", "summary", "frames", "traceEvents"));
   // Frames 7 and 9 are valid; frame 8 is invalid and brings the one overflow.
   EXPECT_EQ(doc["capture"]["valid_frames"], 2);
   EXPECT_EQ(doc["capture"]["invalid_frames"], 1);
   EXPECT_EQ(doc["capture"]["query_overflow"], 1);
   const Json &summary = doc["summary"];
   EXPECT_THAT(Keys(summary), testing::ElementsAre("frame_gpu", "queue_completion", "async_fog_policy", "cpu", "gpu_queue_unattributed_gap",
                                                   "gpu_queue_idle", "passes", "stages", "coverage", "overlap", "render_graph", "transient_memory"));
   EXPECT_THAT(Keys(summary["cpu"]), testing::ElementsAre("basis", "host_time_domain", "alignment_valid", "aligned_frames", "unaligned_frames",
      "valid_frames", "frame_submit", "frame_record", "open_command_buffer_envelope", "active_command_record", "submission_gap",
      "frame_cadence", "frame_phases", "submission_worker", "submit_return_to_gpu_start", "mid_frame_submissions_session",
      "adaptive_kick_candidates_session", "adaptive_kicks_coalesced_session", "kick_scheduler_candidates_session",
      "kick_scheduler_kicks_session", "kick_scheduler_coalesced_session", "submission_phases", "kick_decisions", "passes", "stages"));
   EXPECT_THAT(Keys(summary["passes"][0]), testing::ElementsAre("name", "queue", "total", "valid", "excluded", "skipped", "incomplete",
      "missing", "count", "mean_ms", "median_ms", "p95_ms", "max_ms", "per_frame", "queue_completion"));
   // The two valid frames, each with one whole-frame event.
   EXPECT_EQ(summary["frame_gpu"]["count"], 2);
   // The same figures stand under two names, here and for the command buffer envelope, per frame
   // as well as in the summary. A change to one has to reach the other.
   EXPECT_EQ(summary["gpu_queue_idle"], summary["gpu_queue_unattributed_gap"]);
   EXPECT_EQ(summary["cpu"]["active_command_record"], summary["cpu"]["open_command_buffer_envelope"]);
   // Frame 9 alone has both computeWorkPresent and gpuAligned; frame 8's compute chunk does not
   // count.
   EXPECT_EQ(summary["overlap"]["aligned_compute_frames"], 1);
   EXPECT_EQ(summary["async_fog_policy"]["reported_frames"], 2);
   const Json &frames = doc["frames"];
   // An assertion that ends the test, since the lines below index the three frames.
   ASSERT_EQ(frames.size(), 3u);
   EXPECT_EQ(frames[0]["profile_frame"], 7) << "profile-frame order";
   EXPECT_EQ(frames[1]["profile_frame"], 8);
   EXPECT_EQ(frames[2]["profile_frame"], 9);
   EXPECT_EQ(frames[0]["valid"], true);
   EXPECT_EQ(frames[1]["valid"], false);

   const Json &subs = frames[0]["submissions"];
   EXPECT_THAT(Keys(subs[1]), testing::ElementsAre("queue", "ordinal", "cpu_start_ms", "timeline_valid", "submit_begin_timeline_ms",
                                                   "timeline_ms", "latency_valid", "submit_return_to_gpu_start_ms"));
   EXPECT_EQ(subs[0]["additive_cpu_cost_valid"], false) << "three of four phases";
   // Looks at the text because a parsed 0 would not show whether it was written with nine
   // decimals.
   EXPECT_NE(text.find("\"additive_cpu_cost_valid\":false,\"additive_cpu_cost_ms\":0.000000000,"), std::string::npos);

   for(const Json &frame : frames)
      for(const Json &event : frame["events"])
         EXPECT_EQ(event.contains("queue_completion"), event["category"] == "pass") << event["name"];
   EXPECT_NE(text.find("\"submissions\":[],\"kick_decisions\":[]}"), std::string::npos) << "frame 8's empty lists";
   EXPECT_EQ(frames[0]["queue"]["idle_ms"], frames[0]["queue"]["unattributed_gap_ms"]);
   EXPECT_EQ(frames[0]["cpu"]["active_command_record_ms"], frames[0]["cpu"]["open_command_buffer_envelope_ms"]);

   // The run-long counters come from the kick scheduler and the worker's statistics.
   const VkKickCountersRecord savedKicks = VkKickCounters;
   // Five decisions, three kicked and two skipped. The document gives the decisions and the
   // skipped ones under two names each, both checked below.
   VkKickCounters.decisions = 5;
   VkKickCounters.kicked = 3;
   VkKickCounters.skipped = 2;
   VkRGProfile.submit.workerRunning = true;
   VkRGProfile.submit.queueCapacity = 2;
   VkRGProfile.submit.enqueueFailures = 4;
   VkRGProfile.submit.staleGenerations = 6;
   ProfileReportText w;
   // Builds the document in memory. The report was already written above, so another writeReport
   // would do nothing.
   VkRGProfile.writeReportDocument(w, true);
   // Put back at once, as TearDown does not restore these counters.
   VkKickCounters = savedKicks;
   // The parsed document is a temporary that dies with this statement, so cpu has to be a copy and
   // not a reference.
   const Json cpu = Json::parse(std::string(w.contents().data()))["summary"]["cpu"];
   EXPECT_EQ(cpu["adaptive_kick_candidates_session"], 5);
   EXPECT_EQ(cpu["kick_scheduler_candidates_session"], 5);
   EXPECT_EQ(cpu["kick_scheduler_kicks_session"], 3);
   EXPECT_EQ(cpu["adaptive_kicks_coalesced_session"], 2);
   EXPECT_EQ(cpu["kick_scheduler_coalesced_session"], 2);
   EXPECT_EQ(cpu["mid_frame_submissions_session"], 0);
   const Json &worker = cpu["submission_worker"];
   EXPECT_EQ(worker["enabled"], true);
   EXPECT_EQ(worker["queue_capacity"], 2);
   EXPECT_EQ(worker["max_queue_depth"], 2) << "frame 9's high water";
   EXPECT_EQ(worker["enqueue_failures"], 4);
   EXPECT_EQ(worker["stale_generations"], 6);
}

// Checks the writer alone, without a frame or a file: reals, integers, strings, and the placing of
// commas.
TEST_F(VkRGProfileReport, valuesTakeTheirFixedForms)
{
   const Dbl inf = std::numeric_limits<Dbl>::infinity(), nan = std::numeric_limits<Dbl>::quiet_NaN();
   // Nine decimals throughout. Infinities and NaN become zero, as JSON has no number for them.
   // Negative zero loses its sign, while -1e-12 keeps it after rounding to zero; floats show the
   // error they had before widening.
   const struct { Dbl value; const char *text; } reals[] = {
      {-1, "-1.000000000"}, {2.0 / 3.0, "0.666666667"}, {Dbl(0.35f), "0.349999994"}, {Dbl(0.9f), "0.899999976"},
      {-0.0, "0.000000000"}, {-1e-12, "-0.000000000"}, {inf, "0.000000000"}, {-inf, "0.000000000"}, {nan, "0.000000000"},
      {1234567.25, "1234567.250000000"},
   };
   for(const auto &c : reals) {
      ProfileReportText w;
      w.putReal(c.value);
      EXPECT_STREQ(w.contents().data(), c.text) << c.value;
   }

   ProfileReportText numbers;
   numbers.open('[');
   // putU64 carries the full 64-bit range, whereas putCount stops at the largest signed 32-bit
   // value: 4294967295 comes out as 2147483647.
   numbers.element().putU64(0xFFFFFFFFu).element().putU64(~0ull).element().putInt(-5).element().putCount(0xFFFFFFFFu);
   numbers.element().putBool(true).element().putBool(false).close(']');
   EXPECT_STREQ(numbers.contents().data(), "[4294967295,18446744073709551615,-5,2147483647,true,false]");

   // Encoding is decided for the whole string. Valid UTF-8 passes unchanged; one stray byte makes
   // every byte count as Latin-1, so C3 A9 E9 becomes C3 83, C2 A9, C3 A9. Null is written as an
   // empty string.
   const struct { const char *what; const char *in; const char *out; } texts[] = {
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"named controls", "\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {"other controls", "\x01-\x1f", "\"\\u0001-\\u001f\""},
      {"UTF-8 kept", "caf\xC3\xA9 \xF0\x9F\x8C\xAB", "\"caf\xC3\xA9 \xF0\x9F\x8C\xAB\""},
      {"a lone Latin-1 byte", "caf\xE9", "\"caf\xC3\xA9\""},
      {"UTF-8 beside a stray byte: all Latin-1", "\xC3\xA9\xE9", "\"\xC3\x83\xC2\xA9\xC3\xA9\""},
      {"null", nullptr, "\"\""},
   };
   for(const auto &c : texts) {
      ProfileReportText w;
      w.putJsonText(c.in);
      EXPECT_STREQ(w.contents().data(), c.out) << c.what;
   }

   ProfileReportText object;               // commas only between members
   // The value after a key gets no comma, nor does the first member; the comma before "b" shows
   // that closing the empty array brings back the state of the object around it.
   object.open('{').key("a").open('[').close(']').key("b").open('{').key("c").putInt(1).close('}').close('}');
   EXPECT_STREQ(object.contents().data(), "{\"a\":[],\"b\":{\"c\":1}}");
}

TEST_F(VkRGProfileReport, theDeviceSectionFollowsTheDevicesAnswers)
{
   // A missing compute family, -1, is written as the unsigned 4294967295. Dedicated means a family
   // that exists and differs from the graphics one. The PCI extension is found whatever its letter
   // case, and a failed enumeration counts as not listed.
   const struct {
      const char *what;
      Int graphics, compute;
      std::vector<std::string> extensions;
      int fail;
      unsigned long long computeFamily;
      bool dedicated, pci;
   } cases[] = {
      {"no compute family", 0, -1, {VK_KHR_SWAPCHAIN_EXTENSION_NAME}, 0, 4294967295ull, false, false},
      {"the graphics family computes", 1, 1, {}, 0, 1, false, false},
      {"a dedicated family, PCI listed in capitals", 0, 2, {VK_KHR_SWAPCHAIN_EXTENSION_NAME, "VK_EXT_PCI_BUS_INFO"}, 0, 2, true, true},
      {"the count call fails", 0, 2, {"VK_EXT_pci_bus_info"}, 1, 2, true, false},
      {"the list call fails", 0, 2, {"VK_EXT_pci_bus_info"}, 2, 2, true, false},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.what);
      VkGraphicsFamily = c.graphics;
      VkComputeFamily = c.compute;
      device.extensions = c.extensions;
      device.failEnumeration = c.fail;
      // Counted per case, because the device lives through the whole loop.
      device.pciCalls = 0;
      VkRGProfile.reportWritten = false;
      VkRGProfile.frames.clear();
      FillValidFrame(VkRGProfile.frames.New());
      VkRGProfile.writeReport(true);
      // Ends the test on failure, since the read below would otherwise find the report of the case
      // before.
      ASSERT_TRUE(VkRGProfile.reportWritten) << "written whatever the device said";
      const Json gpu = Written(path())["gpu"];
      EXPECT_EQ(gpu["name"], "Test GPU");
      EXPECT_EQ(gpu["vendor_id"], 0x10005);
      EXPECT_EQ(gpu["driver_version"], 4294967295ull);
      EXPECT_EQ(gpu["graphics_family"], c.graphics);
      EXPECT_EQ(gpu["compute_family"], c.computeFamily);
      EXPECT_EQ(gpu["dedicated_compute"], c.dedicated);
      EXPECT_EQ(gpu["pci_bus_info"], c.pci);
      // The PCI structure may be chained only if the extension is listed; without it the four
      // fields are zero.
      EXPECT_EQ(device.pciCalls, c.pci ? 1 : 0);
      const unsigned expected[] = {1, 2, 3, 4};
      const char *fields[] = {"pci_domain", "pci_bus", "pci_device", "pci_function"};
      for(int i = 0; i < 4; i++) EXPECT_EQ(gpu[fields[i]], c.pci ? expected[i] : 0u) << fields[i];
   }

   // KHR wins where both are available. The frame from the last device case is still in the
   // profiler, which these saves need, as no report is written without one.
   const struct { bool khr, ext; const char *text; } calibration[] = {{true, true, "KHR"}, {false, true, "EXT"}, {false, false, "none"}};
   for(const auto &c : calibration) {
      VkDeviceCaps.calibratedTimestampsKhr = c.khr;
      VkDeviceCaps.calibratedTimestampsExt = c.ext;
      VkRGProfile.reportWritten = false;
      VkRGProfile.writeReport(true);
      EXPECT_EQ(Written(path())["gpu"]["calibrated_timestamps"], c.text);
   }
}

// Each environment case runs over the same nine frames. Only the request differs, so any change in
// the routed and fallback counts comes from the variables.
TEST_F(VkRGProfileReport, theCaptureCountsFogRoutingOnlyWhenFogWasAskedFor)
{
   // per frame: inject queue, integrate queue (-1 absent), fog reported, resource fallback, valid
   const struct { int inject, integrate; bool reported, fallback, valid; const char *status; } frames[] = {
      {1, 1, true, false, true, "complete"},     // routed
      {1, 1, true, true, true, "complete"},      // routed, and a resource fallback of the policy
      {0, 0, false, false, true, "complete"},    // fallback: no decision reported
      {0, 0, true, true, true, "complete"},      // fallback: the decision fell back
      {0, 0, true, false, true, "complete"},     // graphics by the policy's choice: neither
      {1, 0, true, false, true, "complete"},     // split: neither
      {1, -1, true, false, true, "complete"},    // one missing: neither
      {1, 1, true, false, false, "complete"},    // invalid: not counted
      {1, 1, true, false, true, "skipped"},      // not complete: neither
   };
   // Rebuilds the frames from the table and saves over the previous report. It has to run after
   // the environment is set, as the expected results follow the variables of the case.
   const auto fill = [&frames] {
      VkRGProfile.frames.clear();
      ULong number = 1;
      for(const auto &c : frames) {
         ProfileFrame &f = VkRGProfile.frames.New();
         f.profileFrame = number++;
         f.gpuResolved = true;
         // One missing query is enough to make a frame invalid, which leaves eight of the nine.
         f.missingQueries = c.valid ? 0 : 1;
         f.asyncFog.reported = c.reported;
         f.asyncFog.requested = true;
         f.asyncFog.resourceFallback = c.fallback;
         // True for the fifth row alone: both on graphics, reported, no fallback. The line below
         // picks the sixth row, the split one, so each counter has exactly one frame to find.
         f.asyncFog.policyInline = c.inject == 0 && c.integrate == 0 && c.reported && !c.fallback;
         f.asyncFog.forced = c.inject == 1 && c.integrate == 0;
         if(c.inject >= 0) AddEvent(f, VK_RG_SCOPE_PASS, "VolumetricFog", "Inject", Byte(c.inject), c.status);
         // A stage in other letter case, where the inject event is a pass. The first two rows
         // still have to count as routed, so neither the kind nor the case may matter in finding
         // it.
         if(c.integrate >= 0) AddEvent(f, VK_RG_SCOPE_STAGE, "volumetricfog", "INTEGRATE", Byte(c.integrate), c.status);
      }
      VkRGProfile.reportWritten = false;
      VkRGProfile.writeReport(true);
   };
   // Fog counts as requested if compute is "1" and the list names fog or volfog, also beside other
   // entries. The two routed frames are then rows one and two, the two fallbacks rows three and
   // four; otherwise all of these are zero.
   const struct { const char *compute, *passes; bool requested; int routed, fallbacks; } cases[] = {
      {"1", "fog", true, 2, 2},
      {"1", "gtao,volfog", true, 2, 2},
      {"1", "gtao", false, 0, 0},
      {"0", "fog", false, 0, 0},
      {nullptr, nullptr, false, 0, 0},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(std::string(c.compute ? c.compute : "unset") + " " + (c.passes ? c.passes : "unset"));
      c.compute ? (void)setenv("TG_VK_ASYNC_COMPUTE", c.compute, 1) : (void)unsetenv("TG_VK_ASYNC_COMPUTE");
      c.passes ? (void)setenv("TG_VK_ASYNC_PASSES", c.passes, 1) : (void)unsetenv("TG_VK_ASYNC_PASSES");
      fill();
      const Json capture = Written(path())["capture"];
      EXPECT_EQ(capture["valid_frames"], 8);
      EXPECT_EQ(capture["async_requested"], c.requested);
      EXPECT_EQ(capture["async_routed"], c.routed);
      EXPECT_EQ(capture["async_fog_routed"], c.routed);
      EXPECT_EQ(capture["async_fallbacks"], c.fallbacks);
      EXPECT_EQ(capture["async_fog_fallbacks"], c.fallbacks);
      EXPECT_EQ(capture["async_fog_policy_inline"], 1) << "valid, reported and requested frames, whatever was asked";
      // Rows two and four. Like the two other policy counters here, this one does not depend on
      // the environment.
      EXPECT_EQ(capture["async_fog_resource_fallbacks"], 2);
      EXPECT_EQ(capture["async_fog_forced"], 1);
   }
   setenv("TG_VK_RG_PROFILE_AUTO_EXIT", "1", 1);
   fill();
   EXPECT_EQ(Written(path())["capture"]["auto_exit"], true);
}

// Covers the rules around a successful save: folders are created, the temporary file goes away, a
// second call changes nothing, and no frames means no report.
TEST_F(VkRGProfileReport, theReportLandsUnderMissingFoldersOnce)
{
   const std::string nested = folder / "runs/night 1/profile.json";
   VkRGProfile.outputPath = nested.c_str();
   FillBoth();
   VkRGProfile.writeReport(false);
   ASSERT_TRUE(VkRGProfile.reportWritten);
   EXPECT_FALSE(VkRGProfile.reportComplete) << "the argument is the completion";
   EXPECT_EQ(Written(nested)["complete"], false);
   std::vector<std::string> names;
   // Lists the whole folder, so a leftover under any name would fail, not just the expected
   // temporary one.
   for(const auto &entry : std::filesystem::directory_iterator(folder.path / "runs/night 1")) names.push_back(entry.path().filename().string());
   EXPECT_THAT(names, testing::ElementsAre("profile.json")) << "no @new file remains";

   // With the file gone, a second save would be seen by its return.
   std::filesystem::remove(nested);
   // Begins after the first save, whose line must not be counted.
   const LogLines log;
   VkRGProfile.writeReport(true);
   EXPECT_TRUE(ProfileLines(log).empty());
   EXPECT_FALSE(std::filesystem::exists(nested)) << "written once per run";
   // The second call's true is ignored as well; the flag still describes the report that was
   // written.
   EXPECT_FALSE(VkRGProfile.reportComplete);

   VkRGProfile.reportWritten = false;
   VkRGProfile.frames.clear();
   VkRGProfile.writeReport(true);
   EXPECT_TRUE(ProfileLines(log).empty()) << "no frames, no report";
   EXPECT_FALSE(VkRGProfile.reportWritten);
}

// Makes the save fail in three ways, then removes the obstacle and lets the shut-down save the
// same frames.
TEST_F(VkRGProfileReport, aFailedSaveKeepsTheEarlierReportAndTheShutDownTriesAgain)
{
   const std::string blocked = folder / "blocked/profile.json";
   // The folder inside the first obstacle keeps it from being empty, so a plain remove cannot
   // clear it away. The byte FF never occurs in UTF-8, which makes the third path impossible to
   // convert.
   const struct { const char *what; std::string path; std::function<void()> block, unblock; } cases[] = {
      {"the temporary name is taken by a folder", blocked,
       [&] { std::filesystem::create_directories(blocked + "@new/inside"); },
       [&] { std::filesystem::remove_all(blocked + "@new"); }},
      {"a file stands where a folder must be", folder / "file/profile.json",
       [&] { std::ofstream(folder / "file") << "x"; },
       [&] { std::filesystem::remove(folder / "file"); }},
      {"not a UTF-8 path", folder / "bad\xFF.json", [] {}, [] {}},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.what);
      std::filesystem::create_directories(folder / "blocked");
      // Written anew for each case, because the first one ends with a real report in its place.
      std::ofstream(blocked) << "earlier report";
      c.block();
      VkRGProfile.outputPath = c.path.c_str();
      VkRGProfile.reportWritten = false;
      // Starts as true, so that the false expected below proves the failed save cleared it.
      VkRGProfile.reportComplete = true;
      VkRGProfile.frames.clear();
      FillBoth();
      VkRGProfile.setUp = true;
      const LogLines log;
      VkRGProfile.writeReport(true);
      // Compares only up to the folder, as the rest of the path differs by case. ElementsAre also
      // demands that the failure is logged once.
      EXPECT_THAT(ProfileLines(log), testing::ElementsAre(testing::StartsWith("[VkRG/Profile] ERROR: failed to write " + folder.path.string())));
      EXPECT_FALSE(VkRGProfile.reportWritten);
      EXPECT_FALSE(VkRGProfile.reportComplete);
      EXPECT_EQ(ReadFile(blocked), "earlier report");
      if(c.path == blocked) { EXPECT_TRUE(std::filesystem::is_directory(blocked + "@new")) << "not ours to remove"; }

      c.unblock();
      // Nothing can be unblocked for this path, so a second try would fail the same way.
      if(c.path.find('\xFF') != std::string::npos) continue;
      // A new log, without the error line of the first attempt.
      const LogLines again;
      VkRGProfile.shut();                  // 2 of 5 frames: the shut-down's own completion
      // Two frames again: the failed save must not have dropped them.
      EXPECT_THAT(ProfileLines(again), testing::ElementsAre("[VkRG/Profile] wrote 2 frames to " + c.path));
      EXPECT_EQ(Written(c.path)["complete"], false);
   }
}

} // namespace
