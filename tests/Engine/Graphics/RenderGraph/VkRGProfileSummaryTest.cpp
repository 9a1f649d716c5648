// The report's aggregation pass and its summary section: the statistics rule, the text merge
// registers, and how events, submissions and kick decisions of fixture frames fold into their
// summaries. The summary is written on its own and read back as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Graphics/RenderGraph/VkRGProfile.h"
#include "Graphics/RenderGraph/VkRGProfileSummary.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace TG;
using Json = nlohmann::ordered_json;

namespace {

// Adds the samples in the order given, so any sorting the statistics need has to happen inside
// ComputeSampleStats.
SampleStats StatsOf(const std::vector<double> &values)
{
   SampleList list;
   for(const double v : values) list.add(v);
   return ComputeSampleStats(list);
}

// Both ends are included: Range(1, 3) yields 3, 2, 1.
std::vector<double> Range(int from, int to)
{
   std::vector<double> v;
   for(int i = to; i >= from; i--) v.push_back(i); // descending: the statistics must sort
   return v;
}

// An invalid frame differs from a valid one by a single missing query; gpuResolved and cpuValid
// stay true, so a test that passes false sees the effect of that query alone. The reference points
// into the list, and the tests finish filling one frame before they add the next.
ProfileFrame &NewFrame(Memc<ProfileFrame> &frames, ULong number, Bool valid = true)
{
   ProfileFrame &f = frames.New();
   f.profileFrame = number;
   f.gpuResolved = true;
   f.cpuValid = true;
   f.missingQueries = valid ? 0 : 1;
   return f;
}

// The CPU time is a tenth of the GPU time, which keeps the two lists of the summary
// distinguishable: a 3 ms event must show up as 0.3 in the CPU list. The executed flag keeps its
// default here; a test that wants an event not executed clears it itself.
ProfileEvent &AddEvent(ProfileFrame &f, Byte kind, const char *name, Byte queue, const char *status, double ms)
{
   ProfileEvent &e = f.events.New();
   e.kind = kind;
   e.queue = queue;
   e.name = name;
   e.status = status;
   // strcmp gives 0 on equality, hence the negation. Any other status, such as "skipped" or
   // "query-missing", leaves the event not complete.
   e.complete = !std::strcmp(status, "complete");
   e.durationMs = ms;
   e.cpuRecordValid = true;
   e.cpuDurationMs = ms / 10;
   return e;
}

// PutSummary writes a keyed member rather than a whole document, so it needs the surrounding
// braces before the text can be parsed. Malformed output makes Json::parse throw, which fails the
// calling test. The aggregate is the caller's, so a test can also check fields such as
// invalidFrames directly.
Json Summary(const Memc<ProfileFrame> &frames, ProfileAggregate &a)
{
   AggregateProfileFrames(a, frames, false);
   ProfileReportText w;
   w.open('{');
   PutSummary(w, a, ProfileSummaryFacts());
   w.close('}');
   const Str8 text = w.contents();
   return Json::parse(std::string(text.data(), size_t(text.length())))["summary"];
}

Json Summary(const Memc<ProfileFrame> &frames)
{
   ProfileAggregate a;
   return Summary(frames, a);
}

// Gives the first entry where both name and queue match, or null. The pointer refers into the list
// passed in, so the parsed summary must outlive it, and callers assert that it is not null before
// they read through it.
const Json *Find(const Json &list, const std::string &name, const std::string &queue)
{
   for(const Json &entry : list) if(entry["name"] == name && entry["queue"] == queue) return &entry;
   return nullptr;
}

TEST(VkRGProfileSummary, statisticsFollowTheNearestRankRule)
{
   const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
   const struct { const char *what; std::vector<double> samples; int count; double mean, median, p95, max; } cases[] = {
      {"none", {}, 0, 0, 0, 0, 0},
      {"one", {4.25}, 1, 4.25, 4.25, 4.25, 4.25},
      {"two", {3, 1}, 2, 2, 2, 3, 3},
      {"1..19", Range(1, 19), 19, 10, 10, 19, 19},
      {"1..20", Range(1, 20), 20, 10.5, 10.5, 19, 20},
      {"1..21", Range(1, 21), 21, 11, 11, 20, 21},
      {"1..100", Range(1, 100), 100, 50.5, 50.5, 95, 100},
      {"equal values", {2, 2, 2}, 3, 2, 2, 2, 2},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.what);
      const SampleStats s = StatsOf(c.samples);
      EXPECT_EQ(s.count, c.count);
      EXPECT_DOUBLE_EQ(s.mean, c.mean);
      EXPECT_DOUBLE_EQ(s.median, c.median);
      EXPECT_DOUBLE_EQ(s.p95, c.p95);
      EXPECT_DOUBLE_EQ(s.max, c.max);
   }

   // Unordered samples still leave the others sorted; what is not finite is written as 0.
   const SampleStats odd = StatsOf({3, nan, 1, inf, 2});
   // The third of five sorted samples is 2 only if NaN sorts below the numbers: NaN, 1, 2, 3,
   // infinity. Rank 5 is then infinity for both the percentile and the maximum, and the mean is
   // not finite either, so three of the four times are written as 0 below while the count still
   // includes both odd samples.
   EXPECT_EQ(odd.count, 5);
   EXPECT_EQ(odd.median, 2);
   EXPECT_EQ(odd.max, inf);
   ProfileReportText w;
   w.putStats(odd).putStats(StatsOf({}));
   EXPECT_STREQ(w.contents().data(),
                "{\"count\":5,\"mean_ms\":0.000000000,\"median_ms\":2.000000000,\"p95_ms\":0.000000000,\"max_ms\":0.000000000}"
                "{\"count\":0,\"mean_ms\":0.000000000,\"median_ms\":0.000000000,\"p95_ms\":0.000000000,\"max_ms\":0.000000000}");
}

// The two merge rules differ in how they treat an empty text. A reason skips it, while a mode
// records it as "unreported", so that a later real value conflicts with it and gives "mixed".
TEST(VkRGProfileSummary, textsMergeOverFrames)
{
   const struct { const char *what; bool mode; std::vector<const char *> texts; const char *merged; } cases[] = {
      {"reason: empty ignored, case ignored", false, {"a", "", "A"}, "a"},
      {"reason: two differ", false, {"a", "b", "a"}, "multiple"},
      {"reason: nothing given", false, {"", ""}, ""},
      {"mode: empty is unreported", true, {"", "x"}, "mixed"},
      {"mode: a single empty", true, {""}, "unreported"},
      {"mode: the same in any case", true, {"SSR", "ssr"}, "SSR"},
   };
   for(const auto &c : cases) {
      Str8 reg;
      // The register starts empty for each case and carries the result from one text to the next,
      // as it would over the frames of a capture. The conditional is used just to pick which merge
      // is called.
      for(const char *t : c.texts) c.mode ? MergeMode(reg, Str8(t)) : MergeReason(reg, Str8(t));
      EXPECT_STREQ(reg.is() ? reg.data() : "", c.merged) << c.what;
   }

   // The reflection ranges start at the first frame that reported, not at zero.
   Memc<ProfileFrame> frames;
   NewFrame(frames, 1);                    // reports nothing
   // The number argument is worked out before NewFrame adds its element, so the two reporting
   // frames become 2 and 3. The weight also selects the other values, which gives the frames
   // different rays and debug values but the same fallback reason in different case.
   for(const float weight : {0.5f, 0.75f}) {
      ProfileFeatureState &s = NewFrame(frames, frames.elms() + 1).features;
      s.reflectionReported = true;
      s.reflectionHistoryWeight = weight;
      s.reflectionRaysPerPixel = weight < 0.6f ? -2 : 4;
      s.reflectionDebug = weight < 0.6f ? 1 : 3;
      s.gtaoFallbackReason = weight < 0.6f ? "no compute" : "NO COMPUTE";
   }
   ProfileAggregate a;
   AggregateProfileFrames(a, frames, false);
   EXPECT_EQ(a.features.reflectionFrames, 2);
   // A minimum that started at zero, or that took in the silent first frame's default, could not
   // end at 0.5 here.
   EXPECT_DOUBLE_EQ(a.features.historyWeightMin, 0.5);
   EXPECT_DOUBLE_EQ(a.features.historyWeightMax, 0.75);
   EXPECT_EQ(a.features.raysPerPixelMin, -2);
   EXPECT_EQ(a.features.raysPerPixelMax, 4);
   // The first reported value is kept, and the second frame's 3 just raises the varies flag.
   EXPECT_EQ(a.features.reflectionDebug, 1);
   EXPECT_TRUE(a.features.reflectionDebugVaries);
   EXPECT_STREQ(a.features.reflectionRequestedMode.data(), "unreported");
   EXPECT_STREQ(a.features.gtaoFallbackReason.data(), "no compute");
}

TEST(VkRGProfileSummary, passEventsFoldByNameAndQueue)
{
   Memc<ProfileFrame> frames;
   ProfileFrame &first = NewFrame(frames, 10);
   // With a valid completion this is the one attributed invocation. The 2 ms and 3 ms events of
   // the same name and queue have none and make up the two unattributed ones; the skipped event is
   // counted apart from both.
   AddEvent(first, VK_RG_SCOPE_PASS, "Post/Bloom", 0, "complete", 1).completionValid = true;
   ProfileEvent &again = AddEvent(first, VK_RG_SCOPE_PASS, "POST/BLOOM", 0, "complete", 2); // twice in one frame
   again.unattributedEnvelopeMs = 0.5;
   AddEvent(first, VK_RG_SCOPE_PASS, "Post/Bloom", 1, "complete", 4);                       // the other queue
   AddEvent(first, VK_RG_SCOPE_STAGE, "Vulkan/Upload", 0, "query-missing", 9);
   AddEvent(first, VK_RG_SCOPE_CHUNK, "Queue/Chunk0", 0, "complete", 7);                     // chunks are not summarised
   ProfileFrame &second = NewFrame(frames, 11);
   AddEvent(second, VK_RG_SCOPE_PASS, "post/bloom", 0, "complete", 3);
   ProfileEvent &skipped = AddEvent(second, VK_RG_SCOPE_PASS, "Post/Bloom", 0, "skipped", 0);
   skipped.skippedIntervalValid = true;
   skipped.skippedIntervalMs = 0.25;
   skipped.executed = false;

   const Json s = Summary(frames);
   ASSERT_EQ(s["passes"].size(), 2u);
   const Json &bloom = s["passes"][0];
   EXPECT_EQ(bloom["name"], "Post/Bloom") << "the first-seen spelling";
   EXPECT_EQ(bloom["queue"], "graphics");
   // Names match in any case but queues are kept apart, so the graphics entry gathers the 1, 2 and
   // 3 ms events and the skipped one. The 4 ms event forms the compute entry.
   EXPECT_EQ(bloom["total"], 4);
   EXPECT_EQ(bloom["valid"], 3);
   EXPECT_EQ(bloom["skipped"], 1);
   EXPECT_EQ(bloom["count"], 3) << "two invocations in frame 10, one in 11";
   EXPECT_EQ(bloom["max_ms"], 3);
   EXPECT_EQ(bloom["per_frame"]["count"], 2);
   EXPECT_EQ(bloom["per_frame"]["max_ms"], 3) << "frame 10's 1 + 2";
   EXPECT_EQ(bloom["per_frame"]["mean_ms"], 3);
   const Json &qc = bloom["queue_completion"];
   EXPECT_EQ(qc["attributed_invocations"]["count"], 1);
   EXPECT_EQ(qc["unattributed_invocations"], 2);
   EXPECT_EQ(qc["unattributed_latency_envelope"]["max_ms"], 0.5);
   EXPECT_EQ(qc["unattributed_skipped_intervals"], 1);
   EXPECT_EQ(qc["non_additive_skipped_interval"]["max_ms"], 0.25);
   EXPECT_EQ(s["passes"][1]["queue"], "compute");

   ASSERT_EQ(s["stages"].size(), 1u);
   EXPECT_EQ(s["stages"][0]["missing"], 1);
   EXPECT_FALSE(s["stages"][0].contains("queue_completion"));
   const Json *cpuStage = Find(s["cpu"]["stages"], "Vulkan/Upload", "graphics");
   ASSERT_NE(cpuStage, nullptr);
   EXPECT_EQ((*cpuStage)["missing"], 0) << "the CPU lists never count missing";
   // AddEvent marks the CPU record valid whatever the GPU status is, so a stage whose queries are
   // missing still counts as valid in the CPU list.
   EXPECT_EQ((*cpuStage)["valid"], 1);
   const Json *cpuBloom = Find(s["cpu"]["passes"], "Post/Bloom", "graphics");
   ASSERT_NE(cpuBloom, nullptr);
   EXPECT_EQ((*cpuBloom)["skipped"], 1) << "not executed";
   EXPECT_EQ((*cpuBloom)["count"], 3);
   // 0.1 + 0.2 is not exactly 0.3 in binary, but the report writes nine decimals, so the parsed
   // value equals 0.3 and an exact comparison holds.
   EXPECT_EQ((*cpuBloom)["per_frame"]["max_ms"], 0.3);
   EXPECT_FALSE(cpuBloom->contains("queue_completion"));
}

// The frames carry plausible values in every measured field, so a count of 0 can come only from
// the missing query that makes them invalid.
TEST(VkRGProfileSummary, invalidFramesCountButFeedNoStatistic)
{
   Memc<ProfileFrame> frames;
   for(ULong n = 1; n <= 3; n++) {
      ProfileFrame &f = NewFrame(frames, n, false);
      f.gpuMs = 5;
      f.cadenceValid = f.gpuAligned = f.coverageValid = true;
      f.cadenceMs = 16;
      f.stats.passes = 4;
      AddEvent(f, VK_RG_SCOPE_PASS, "Main/Opaque", 0, "complete", 1);
      // The second event takes a different status in each frame. Of the six events three are
      // complete but excluded with their frame, and one each is skipped, missing and incomplete.
      // The CPU list goes by its own records, all valid here, and so excludes all six.
      AddEvent(f, VK_RG_SCOPE_PASS, "Main/Opaque", 0, n == 1 ? "skipped" : n == 2 ? "query-missing" : "incomplete", 1);
      ProfileEvent &unrecorded = AddEvent(f, VK_RG_SCOPE_STAGE, "Vulkan/FinalizeSubmission", 0, "complete", 1);
      unrecorded.cpuRecordValid = false;
   }
   ProfileAggregate a;
   const Json s = Summary(frames, a);
   EXPECT_EQ(a.invalidFrames, 3);
   EXPECT_EQ(s["frame_gpu"]["count"], 0);
   EXPECT_EQ(s["frame_gpu"]["max_ms"], 0);
   EXPECT_EQ(s["cpu"]["frame_cadence"]["count"], 0);
   EXPECT_EQ(s["coverage"]["valid_frames"], 0);
   EXPECT_EQ(s["render_graph"]["passes"], 0);
   EXPECT_EQ(s["overlap"]["aligned_frames"], 3) << "alignment counts every frame";

   const Json &pass = s["passes"][0];
   EXPECT_EQ(pass["total"], 6);
   EXPECT_EQ(pass["valid"], 0);
   EXPECT_EQ(pass["excluded"], 3);
   EXPECT_EQ(pass["skipped"], 1);
   EXPECT_EQ(pass["missing"], 1);
   EXPECT_EQ(pass["incomplete"], 1);
   EXPECT_EQ(pass["count"], 0);
   EXPECT_EQ(pass["per_frame"]["count"], 0);
   EXPECT_EQ(pass["queue_completion"]["unattributed_skipped_intervals"], 0) << "only valid frames";
   const Json &cpu = s["cpu"]["passes"][0];
   EXPECT_EQ(cpu["excluded"], 6);
   EXPECT_EQ(cpu["count"], 0);
   EXPECT_EQ(s["cpu"]["stages"][0]["incomplete"], 3) << "executed without a CPU record";
}

TEST(VkRGProfileSummary, submissionsAndKickDecisionsFoldIntoTheirKinds)
{
   Memc<ProfileFrame> frames;
   // The phases take 0.25, 0.5, 0.75 and 1 ms, which add up to 2.5. Without allPhases the submit
   // phase at index 2 is not valid, so that record gives no submit sample and no additive cost,
   // although it still counts as a submission.
   const auto submission = [](ProfileFrame &f, const char *reason, bool worker, bool allPhases) {
      ProfileSubmissionRecord &r = f.submissions.New();
      r.reason = reason;
      r.detailsRecorded = true;
      r.workerEnqueue = worker;
      for(int k = 0; k < 4; k++) { r.phaseValid[k] = allPhases || k != 2; r.phaseMs[k] = 0.25 * (k + 1); }
      r.latencyValid = true;
      r.submitToGpuStartMs = 0.125;
   };
   // Actual validity is set opposite to input validity, so that the two counters are fed by
   // different records and a mix-up between them cannot go unnoticed where the saving is checked.
   const auto kick = [](ProfileFrame &f, const char *boundary, bool kicked, bool inputs) {
      ProfileKickRecord &k = f.kickDecisions.New();
      k.decision.boundary = boundary;
      k.decision.policy = "adaptive";
      k.decision.kick = kicked;
      k.decision.inputsValid = inputs;
      k.decision.expectedCpuMs = 2;
      k.actualValid = !inputs;
      k.actualSavingMs = 0.5;
   };
   ProfileFrame &a = NewFrame(frames, 1);
   submission(a, "final", false, true);
   submission(a, "FINAL", false, false);   // the reason's case: the same kind
   submission(a, "final", true, true);     // handed to the worker: another kind
   a.submissions.New().reason = "final";   // no details: not summarised
   kick(a, "after-shadows", true, false);  // kicked on invalid inputs
   kick(a, "AFTER-SHADOWS", false, true);
   ProfileFrame &noCpu = NewFrame(frames, 2);
   noCpu.cpuValid = false;                  // nothing of this frame is folded
   submission(noCpu, "final", false, true);
   kick(noCpu, "after-shadows", true, true);

   const Json s = Summary(frames)["cpu"];
   const Json &phases = s["submission_phases"];
   ASSERT_EQ(phases.size(), 2u);
   EXPECT_EQ(phases[0]["reason"], "final");
   EXPECT_EQ(phases[0]["queue_submit_operation"], "vk_queue_submit");
   EXPECT_EQ(phases[0]["count"], 2);
   EXPECT_EQ(phases[0]["queue_submit"]["count"], 1) << "one of the two had its submit phase";
   EXPECT_EQ(phases[0]["end_command_buffer"]["count"], 2);
   EXPECT_EQ(phases[0]["additive_cpu_cost"]["count"], 1);
   EXPECT_EQ(phases[0]["additive_cpu_cost"]["max_ms"], 2.5);
   EXPECT_EQ(phases[1]["queue_submit_operation"], "worker_enqueue");
   EXPECT_EQ(phases[1]["count"], 1);
   // The latency is gathered over both kinds: the three detailed submissions of frame 1. The bare
   // record has no latency and frame 2 is left out.
   EXPECT_EQ(s["submit_return_to_gpu_start"]["count"], 3);

   const Json &kicks = s["kick_decisions"];
   ASSERT_EQ(kicks.size(), 1u);
   EXPECT_EQ(kicks[0]["decisions"], 2);
   EXPECT_EQ(kicks[0]["kicks"], 1);
   EXPECT_EQ(kicks[0]["coalesced"], 1);
   EXPECT_EQ(kicks[0]["valid_inputs"], 1);
   EXPECT_EQ(kicks[0]["expected_cpu"]["count"], 1) << "the invalid inputs add no sample";
   EXPECT_EQ(kicks[0]["valid_actual"], 1);
   EXPECT_EQ(kicks[0]["actual_saving"]["max_ms"], 0.5);
   EXPECT_EQ(s["valid_frames"], 1);
}

} // namespace
