// The report's aggregation pass and its `summary` section. Statistics are over valid frames only,
// while the outcome counts of the pass lists count every frame, so a run whose frames were all
// invalid still says what happened to each pass.
#include "Graphics/RenderGraph/VkRGProfileSummary.h"

#include "Graphics/RenderGraph/VkRGProfile.h"
#include "Misc/Text.h"

#include <algorithm>
#include <cmath>

namespace TG {
namespace {

// Ascending; neither of two values is smaller when they are equal or unordered.
Int Ascending(const Dbl &a, const Dbl &b) { return a < b ? -1 : b < a ? 1 : 0; }

} // namespace

// A NaN is unordered against everything, which no sort can keep consistent, so the NaNs go first
// and the rest is sorted; every placement of them agrees with the comparison rule.
SampleStats ComputeSampleStats(const SampleList &samples)
{
   // With no samples the default-constructed stats are returned as they are, which keeps the
   // division by n and the v[n - 1] access below from running on an empty list.
   SampleStats s;
   const Int n = samples.elms();
   if(!n) return s;
   // A copy is ordered because the caller's list is const. After the two passes v holds the NaNs
   // first, then the other values in arrival order: {3, NaN, 1} becomes {NaN, 3, 1}.
   SampleList v;
   v.reserve(n);
   for(Int i = 0; i < n; i++) if(std::isnan(samples[i])) v.add(samples[i]);
   const Int nans = v.elms();
   for(Int i = 0; i < n; i++) if(!std::isnan(samples[i])) v.add(samples[i]);
   // Only the tail behind the NaNs is sorted, in a list of its own, and copied back to the same
   // positions. A tail of zero or one value is already in order.
   if(n - nans > 1)
   {
      SampleList ordered;
      ordered.reserve(n - nans);
      for(Int i = nans; i < n; i++) ordered.add(v[i]);
      ordered.sort(Ascending);
      for(Int i = nans; i < n; i++) v[i] = ordered[i - nans];
   }
   // Adding in sorted order makes the rounding of the sum independent of the order in which the
   // samples arrived. A single NaN still makes the mean NaN, which putReal writes as 0.000000000,
   // while the maximum stays a number as long as one sample is not NaN.
   Dbl sum = 0;
   for(Int i = 0; i < n; i++) sum += v[i];  // smallest first
   s.count  = n;
   s.mean   = sum / n;
   // An odd count has a middle element, v[2] for n = 5; an even count averages the two around the
   // middle, v[1] and v[2] for n = 4.
   s.median = (n & 1) ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) * 0.5;
   // The integer form avoids rounding trouble with 0.95: n = 20 gives 1999 / 100 = 19, so index
   // 18, and n = 1 gives 194 / 100 = 1, so index 0. The long long factor keeps 95 * n from
   // overflowing 32 bits.
   const Long rank = (95ll * n + 99) / 100 - 1; // the ceiling of 0.95 n, as an index
   s.p95    = v[rank < 0 ? 0 : Int(rank)];
   s.max    = v[n - 1];
   return s;
}

// Frames arrive in profile-frame order, so the frame sought is nearly always the newest entry:
// the search runs from the back.
void AccumulateByKey(FrameSums &sums, ULong frame, Dbl value)
{
   // A key with several events in one frame finds its entry at once, because the frame's events
   // are folded together. A frame out of order still lands in the right entry; it only costs a
   // longer search.
   for(Int i = sums.elms() - 1; i >= 0; i--)
      if(sums[i].frame == frame) { sums[i].sum += value; return; }
   // The entry is made by the first value for this frame, so a frame without a value has no entry
   // at all, and the per-frame statistics do not see it as a zero.
   sums.add(FrameSum{frame, value});
}

// Reduces the reasons of many frames to one text. Empty texts are ignored, the first real one is
// kept, and a different one turns the result into "multiple", which then stays: "a", "", "a" gives
// "a", and "a", "b", "a" gives "multiple".
void MergeReason(Str8 &reg, const Str8 &text)
{
   if(!text.is()) return;
   if(!reg.is()) { reg = text; return; }
   if(!Equal(reg, text)) reg = "multiple";
}

// Unlike MergeReason, an empty text is a value here: it counts as "unreported", so a run that
// names a mode in one frame and leaves it empty in another ends as "mixed". An empty reg therefore
// means that nothing has been merged yet.
void MergeMode(Str8 &reg, const Str8 &text)
{
   const Str8 mode = text.is() ? text : Str8("unreported");
   if(!reg.is()) { reg = mode; return; }
   if(!Equal(reg, mode)) reg = "mixed";
}

// Finds the entry for an event or adds it. The key is name plus queue, so a pass that ran on both
// queues gets two entries. Entries stay in the order of first appearance, which is also their
// order in the report.
PassSummary &VkRGProfileClass::passSummary(Memc<PassSummary> &list, const ProfileEvent &event)
{
   // The result refers into the list, so it should be used up before another call adds an entry to
   // the same list, as the growth may move the elements. Events hands it straight to one fold
   // call.
   for(Int i = 0; i < list.elms(); i++)
      if(list[i].queue == event.queue && Equal(list[i].name, event.name)) return list[i];
   PassSummary &s = list.New();
   s.name  = event.name;
   s.queue = event.queue;
   return s;
}

namespace {

// ---------------------------------------------------------------------------------------------
// the pass

Long Whole(Flt value) { return std::isfinite(value) ? Long(std::llround(Dbl(value))) : 0; }

// Folds one frame's feature state into the run's tallies. EveryFrame calls it for invalid frames
// too, so these counts are to be read against all frames, not against the valid ones.
void TallyFeatures(ProfileFeatureTallies &t, const ProfileFeatureState &s)
{
   t.temporalReactive         += s.temporalReactive;
   t.temporalDepthClassified  += s.temporalDepthClassified;
   t.gtaoRequested            += s.gtaoRequested;
   t.gtaoActive               += s.gtaoActive;
   t.gtaoPackedFinal          += s.gtaoPackedFinal;
   t.gtaoGuidedActive         += s.gtaoGuidedActive;
   t.gtaoSpatialComputeActive += s.gtaoSpatialComputeActive;
   t.gtaoFallback             += s.gtaoFallback;
   t.gtaoTemporalRequested    += s.gtaoTemporalRequested;
   t.gtaoTemporalActive       += s.gtaoTemporalActive;
   t.gtaoTemporalFallback     += s.gtaoTemporalFallback;
   t.gtaoHistoryValid         += s.gtaoHistoryValid;
   MergeReason(t.gtaoFallbackReason, s.gtaoFallbackReason);
   MergeReason(t.gtaoTemporalFallbackReason, s.gtaoTemporalFallbackReason);
   // The reflection tallies cover only frames that reported reflection state; their base is
   // reflectionFrames, not the number of frames. Returning here also keeps the unreported values
   // out of the minimum and maximum pairs.
   if(!s.reflectionReported) return;

   // The post-increment counts this frame and tells in the same step whether it is the first one
   // reported.
   const Bool first = !t.reflectionFrames++;
   MergeMode(t.reflectionRequestedMode, s.reflectionRequestedMode);
   MergeMode(t.reflectionActiveMode, s.reflectionActiveMode);
   MergeReason(t.reflectionFallbackReason, s.reflectionFallbackReason);
   t.reflectionTemporalRequested += s.reflectionTemporalRequested;
   t.reflectionTemporalActive    += s.reflectionTemporalActive;
   t.reflectionRtRequested       += s.reflectionRtRequested;
   t.reflectionRtActive          += s.reflectionRtActive;
   t.reflectionFallback          += s.reflectionFallback;
   t.reflectionHistoryValid      += s.reflectionHistoryValid;
   const Dbl  weight = s.reflectionHistoryWeight, scale = s.reflectionTraceScale, rough = s.reflectionRoughMax;
   // Rounded to the nearest whole number, halves away from zero, so 1.5 becomes 2. Infinities and
   // NaN become 0, because llround has no usable result for them.
   const Long rays = Whole(s.reflectionRaysPerPixel), debug = Whole(s.reflectionDebug);
   // The first reported frame seeds both ends of each range. Starting from a fixed value such as 0
   // instead would let that value show up as a minimum no frame ever had.
   if(first)
   {
      t.historyWeightMin = t.historyWeightMax = weight;
      t.traceScaleMin    = t.traceScaleMax    = scale;
      t.roughMaxMin      = t.roughMaxMax      = rough;
      t.raysPerPixelMin  = t.raysPerPixelMax  = rays;
      t.reflectionDebug  = debug;
      return;
   }
   t.historyWeightMin = std::min(t.historyWeightMin, weight); t.historyWeightMax = std::max(t.historyWeightMax, weight);
   t.traceScaleMin    = std::min(t.traceScaleMin, scale);     t.traceScaleMax    = std::max(t.traceScaleMax, scale);
   t.roughMaxMin      = std::min(t.roughMaxMin, rough);       t.roughMaxMax      = std::max(t.roughMaxMax, rough);
   t.raysPerPixelMin  = std::min(t.raysPerPixelMin, rays);    t.raysPerPixelMax  = std::max(t.raysPerPixelMax, rays);
   // The value of the first reported frame is kept and later differences only raise the flag, so
   // the flag tells whether the kept value holds for the whole run.
   if(debug != t.reflectionDebug) t.reflectionDebugVaries = true;
}

// Drops a sample that is not valid instead of adding a zero, so the count of each statistic says
// how many measurements stand behind it, and lists filled from the same frames can differ in
// length.
void Add(SampleList &list, Bool valid, Dbl value) { if(valid) list.add(value); }

// Groups submissions that play the same part in different frames. Queue, ordinal, reason, the
// mid-frame flag and the worker flag must all match; worker hand-offs and direct submits thus stay
// in separate groups, and their timings are not mixed.
void FoldSubmission(Memc<SubmissionPhaseSummary> &list, const ProfileSubmissionRecord &r)
{
   SubmissionPhaseSummary *s = nullptr;
   // The condition on s ends the search at the first match. The pointer is found or created before
   // any sample is added, and nothing grows the list while it is in use.
   for(Int i = 0; i < list.elms() && !s; i++)
   {
      SubmissionPhaseSummary &c = list[i];
      if(c.ordinal == Int(r.ordinal) && c.queue == r.queue && c.midFrame == r.midFrame && c.workerEnqueue == r.workerEnqueue
      && Equal(c.reason, r.reason)) s = &c;
   }
   if(!s)
   {
      s = &list.New();
      s->reason        = r.reason;
      s->queue         = r.queue;
      s->ordinal       = Int(r.ordinal);
      s->midFrame      = r.midFrame;
      s->workerEnqueue = r.workerEnqueue;
   }
   // Counts the submission even when none of its phases is valid, so the count can be larger than
   // the sample count of any phase.
   s->count++;
   Add(s->endCommandBuffer,    r.phaseValid[0], r.phaseMs[0]);
   Add(s->uploadCommandBuffer, r.phaseValid[1], r.phaseMs[1]);
   Add(s->queueSubmit,         r.phaseValid[2], r.phaseMs[2]);
   Add(s->nextCommandBuffer,   r.phaseValid[3], r.phaseMs[3]);
   // The total is taken only when all four phases were measured. Phases of 0.1, 0.2, 0.3 and 0.1
   // ms add one sample of 0.7 ms; with one of them missing, a partial sum would look like a cheap
   // submission.
   if(r.phaseValid[0] && r.phaseValid[1] && r.phaseValid[2] && r.phaseValid[3])
      s->additiveCpuCost.add(r.phaseMs[0] + r.phaseMs[1] + r.phaseMs[2] + r.phaseMs[3]);
}

// Groups the kick decisions by boundary and policy, so the same boundary judged under two policies
// gives two entries.
void FoldKick(Memc<KickDecisionSummary> &list, const ProfileKickRecord &r)
{
   const ProfileKickDecision &d = r.decision;
   KickDecisionSummary *s = nullptr;
   for(Int i = 0; i < list.elms() && !s; i++)
      if(Equal(list[i].boundary, d.boundary) && Equal(list[i].policy, d.policy)) s = &list[i];
   if(!s)
   {
      s = &list.New();
      s->boundary = d.boundary;
      s->policy   = d.policy;
   }
   s->decisions++;
   // Each decision is either a kick or coalesced, so the two counts add up to decisions. Forced is
   // counted on its own and overlaps with them.
   if(d.kick) s->kicks++;
   else       s->coalesced++;
   s->forced += d.forced;
   // Predicted and measured values have separate validity flags. A decision may add to one group,
   // to both or to neither, which is why each group has its own counter.
   if(d.inputsValid)
   {
      s->validInputs++;
      s->expectedCpu.add(d.expectedCpuMs);
      s->gpuTail.add(d.gpuTailMs);
      s->submitCost.add(d.submitCostMs);
      s->predictedSaving.add(d.predictedSavingMs);
   }
   if(r.actualValid)
   {
      s->validActual++;
      s->actualOverlap.add(r.actualOverlapMs);
      s->actualSubmitCost.add(r.actualSubmitCostMs);
      s->actualSaving.add(r.actualSavingMs);
      s->predictionError.add(r.predictionErrorMs);
   }
}

// Records a value twice: as a sample of its own, and added to its frame's total. A pass that runs
// twice in one frame with 1 ms and 2 ms gives the samples 1 and 2 but one per-frame sum of 3.
void AddSample(SampleList &samples, FrameSums &sums, ULong frame, Dbl value)
{
   samples.add(value);
   AccumulateByKey(sums, frame, value);
}

Bool Complete(const ProfileEvent &e) { return Equal(e.status.data(), "complete", true); }

// Sorts a GPU event into exactly one outcome, so total equals valid + excluded + skipped + missing
// + incomplete. Invalid frames are counted as well but add no timing samples.
void FoldGpuEvent(PassSummary &s, const ProfileEvent &e, ULong frame, Bool valid)
{
   s.total++;
   if(Complete(e))
   {
      // Excluded means that the event itself completed but its frame did not count as valid.
      // Events with another status keep that status as their outcome, whatever the frame was.
      if(!valid) { s.excluded++; return; }
      s.valid++;
      AddSample(s.samples, s.perFrame, frame, e.durationMs);
      // Stages stop here; queue-completion figures are collected for passes alone.
      if(e.kind != VK_RG_SCOPE_PASS) return;
      // For a pass, each valid invocation goes one of two ways, so valid equals the number of
      // attributed samples plus unattributedInvocations. The envelopes are kept in lists of their
      // own so that they do not enter the attributed statistics.
      if(e.completionValid) AddSample(s.attributed, s.attributedPerFrame, frame, e.completionDurationMs);
      else
      {
         s.unattributedInvocations++;
         AddSample(s.envelopes, s.envelopesPerFrame, frame, e.unattributedEnvelopeMs);
      }
      return;
   }
   if(Equal(e.status.data(), "skipped", true))
   {
      s.skipped++;
      if(!valid) return;
      // Counted before the interval is checked, so this number may exceed the number of
      // skippedIntervals samples when some intervals could not be measured.
      s.unattributedSkippedIntervals++;
      if(e.skippedIntervalValid) AddSample(s.skippedIntervals, s.skippedPerFrame, frame, e.skippedIntervalMs);
      return;
   }
   if(Equal(e.status.data(), "query-missing", true)) s.missing++;
   else                                              s.incomplete++;
}

// The CPU counterpart of FoldGpuEvent, judged by flags instead of the status text. The order of
// the checks fixes the outcome: an event that was not executed is skipped even in an unmeasured
// frame, and excluded is left for events with a usable record. The missing count is not touched
// here.
void FoldCpuEvent(PassSummary &s, const ProfileEvent &e, ULong frame, Bool measured)
{
   s.total++;
   if(!e.executed) { s.skipped++; return; }
   if(!e.cpuRecordValid) { s.incomplete++; return; }
   if(!measured) { s.excluded++; return; }
   s.valid++;
   AddSample(s.samples, s.perFrame, frame, e.cpuDurationMs);
}

// Which queue each of the two fog passes completed on: -1 not seen, else the queue.
void FogQueues(const ProfileFrame &frame, Int &inject, Int &integrate)
{
   // Both start at -1, so a fog pass that is absent or did not complete matches neither queue in
   // FogPolicy. If a name occurs more than once, the last completed event decides.
   inject = integrate = -1;
   for(Int i = 0; i < frame.events.elms(); i++)
   {
      const ProfileEvent &e = frame.events[i];
      if((e.kind != VK_RG_SCOPE_PASS && e.kind != VK_RG_SCOPE_STAGE) || !Complete(e)) continue;
      if(Equal(e.name, "VolumetricFog/Inject"))    inject    = e.queue;
      if(Equal(e.name, "VolumetricFog/Integrate")) integrate = e.queue;
   }
}

// Takes in what is counted for each frame, valid or not: outcomes, errors, alignment and feature
// tallies. Only the samples at its end depend on validity.
void EveryFrame(ProfileAggregate &a, const ProfileFrame &f, Bool valid)
{
   a.maxQueueDepth     = std::max(a.maxQueueDepth, f.highWater);
   a.finalEnqueued    += f.enqueued;
   a.finalCompleted   += f.completed;
   if(valid) a.validFrames++;
   else      a.invalidFrames++;
   TallyFeatures(a.features, f.features);
   a.queryOverflow    += f.queryOverflows;
   a.queryMissing     += f.missingQueries;
   a.incompleteEvents += f.incompleteEvents;
   a.validationErrors += f.stats.validation_errors;
   a.lifetimeErrors   += f.stats.lifetime_errors;
   a.abandoned        += f.stats.abandoned_command_buffers;
   // Both sides are counted because the report calls an alignment valid only when at least one
   // frame was aligned and none was unaligned.
   if(f.gpuAligned)  a.gpuAligned++;  else a.gpuUnaligned++;
   if(f.hostAligned) a.hostAligned++; else a.hostUnaligned++;

   // Frames without compute work are left out of both compute counters. A frame with compute work
   // but no common GPU time base is counted and then dropped, as its overlap cannot be measured.
   if(!f.computeWorkPresent) return;
   if(!f.gpuAligned) { a.unalignedComputeFrames++; return; }
   a.alignedComputeFrames++;
   // The aligned count above includes invalid frames while the samples below do not, so
   // aligned_compute_frames may be larger than the count in overlap_ms.
   if(!valid) return;
   a.overlapMs.add(f.overlapMs);
   a.computeCoveredPct.add(f.computeCoveredPercent);
   a.graphicsCoveredPct.add(f.graphicsCoveredPercent);
}

// Adds the timing samples and render-graph totals of one frame. The caller must have checked the
// frame with ProfileFrameValid; nothing in here checks it again.
void ValidFrame(ProfileAggregate &a, const ProfileFrame &f)
{
   a.frameGpu.add(f.gpuMs);
   // Index 0 is the graphics queue and index 1 the compute queue, the same order
   // PutQueueCompletion uses when it names them.
   for(Int q = 0; q < 2; q++)
   {
      const ProfileQueueCompletion &c = f.completion[q];
      a.attributedPasses[q].add(c.attributedMs);
      a.envelopeSums[q].add(c.unattributedEnvelopeMs);
      a.skippedIntervalSums[q].add(c.skippedIntervalMs);
      a.unattributedPasses[q]           += c.unattributedPasses;
      a.unattributedSkippedIntervals[q] += c.skippedIntervals;
   }
   // A frame is fully attributed only if neither queue has an unattributed pass or a skipped
   // interval. One such pass on the compute queue is enough to put the whole frame on the
   // incomplete side.
   const Bool attributed = !f.completion[0].unattributedPasses && !f.completion[1].unattributedPasses
                        && !f.completion[0].skippedIntervals && !f.completion[1].skippedIntervals;
   if(attributed) a.fullyAttributedFrames++;
   else           a.incompleteAttributionFrames++;
   // The gap is taken only from frames with GPU alignment; the host phases after it each depend on
   // their own flag.
   Add(a.unattributedGap, f.gpuAligned, f.unattributedGapMs);
   Add(a.cadence,   f.cadenceValid,    f.cadenceMs);
   Add(a.fenceWait, f.fenceWait.valid, f.fenceWait.durationMs);
   Add(a.acquire,   f.acquire.valid,   f.acquire.durationMs);
   Add(a.present,   f.present.valid,   f.present.durationMs);
   // Without the worker these lists get nothing, so their statistics describe worker frames only,
   // even if the worker was on for just a part of the run.
   if(f.workerEnabled)
   {
      Add(a.enqueueWait,            f.enqueueWait.valid,           f.enqueueWait.durationMs);
      Add(a.workerQueueSubmit,      f.workerSubmit.valid,          f.workerSubmit.durationMs);
      Add(a.workerPresent,          f.workerPresent.valid,         f.workerPresent.durationMs);
      Add(a.enqueueToSubmit,        f.enqueueToSubmitValid,        f.enqueueToSubmitMs);
      Add(a.enqueueToPresentReturn, f.enqueueToPresentReturnValid, f.enqueueToPresentReturnMs);
      Add(a.retirementLatency,      f.retirementLatencyValid,      f.retirementLatencyMs);
   }
   // A second gate on top of frame validity: a frame can have good GPU times and unusable CPU
   // times. Submissions and kick decisions are folded only behind it.
   if(f.cpuValid)
   {
      a.cpuValidFrames++;
      a.frameSubmit.add(f.frameSubmitMs);
      a.frameRecord.add(f.frameRecordMs);
      a.commandBufferEnvelope.add(f.commandBufferEnvelopeMs);
      a.submissionGap.add(f.submissionGapMs);
      // The latency to the GPU start has its own flag, so it is sampled even for a submission
      // without recorded details. The phase groups need those details and are filled in a separate
      // loop.
      for(Int i = 0; i < f.submissions.elms(); i++) Add(a.submitToGpuStart, f.submissions[i].latencyValid, f.submissions[i].submitToGpuStartMs);
      for(Int i = 0; i < f.submissions.elms(); i++) if(f.submissions[i].detailsRecorded) FoldSubmission(a.submissionPhases, f.submissions[i]);
      for(Int i = 0; i < f.kickDecisions.elms(); i++) FoldKick(a.kickDecisions, f.kickDecisions[i]);
   }
   // Each valid frame lands in one of the two counters, so coverageFrames plus coverageUnavailable
   // equals validFrames.
   if(f.coverageValid)
   {
      a.coverageFrames++;
      a.namedGraphics.add(f.namedGraphicsMs);
      a.unattributedGraphics.add(f.unattributedGraphicsMs);
      a.namedCovered.add(f.namedCoveredPercent);
   }
   else a.coverageUnavailable++;
   // The graph counters are plain sums over the valid frames, not averages; a per-frame figure
   // needs a division by the number of valid frames.
   const VkRGStats &s = f.stats;
   a.rgPasses             += s.passes;
   a.rgImages             += s.images;
   a.rgBuffers            += s.buffers;
   a.rgImageBarriers      += s.image_barriers;
   a.rgBufferBarriers     += s.buffer_barriers;
   a.rgBarrierCalls       += s.barrier_calls;
   a.rgBarrierMerges      += s.barrier_merges;
   a.rgBarriersElided     += s.barriers_elided;
   a.rgRegionRepairs      += s.region_repairs;
   a.rgRegionRepairRects  += s.region_repair_rects;
   a.rgRegionRepairPixels += s.region_repair_pixels;
   a.transientLogical     += s.transient_logical_bytes;
   a.transientPhysicalNew += s.transient_physical_new_bytes;
   a.transientReuseSaved  += s.transient_reuse_saved_bytes;
   // Peaks are kept as one sample per frame, because adding up the peaks of different frames would
   // describe no real amount of memory. Bytes are divided by 1024 * 1024: 268435456 becomes 256
   // MiB.
   a.peakLiveMib.add(Dbl(s.transient_peak_live_bytes) / 1048576.0);
   a.peakPhysicalMib.add(Dbl(s.transient_peak_physical_bytes) / 1048576.0);
}

// Hands each pass or stage event to both a GPU and a CPU entry, which have separate lists and
// outcomes. Other kinds of scope are skipped. It runs for invalid frames as well, so their events
// still show up in the outcome counts.
void Events(ProfileAggregate &a, const ProfileFrame &f, Bool valid)
{
   for(Int i = 0; i < f.events.elms(); i++)
   {
      const ProfileEvent &e = f.events[i];
      if(e.kind != VK_RG_SCOPE_PASS && e.kind != VK_RG_SCOPE_STAGE) continue;
      const Bool pass = e.kind == VK_RG_SCOPE_PASS;
      FoldGpuEvent(VkRGProfileClass::passSummary(pass ? a.gpuPasses : a.gpuStages, e), e, f.profileFrame, valid);
      // CPU samples need a valid frame and valid CPU timing, so one event can be valid in the GPU
      // list and excluded in the CPU list.
      FoldCpuEvent(VkRGProfileClass::passSummary(pass ? a.cpuPasses : a.cpuStages, e), e, f.profileFrame, valid && f.cpuValid);
   }
}

// Collects two independent things for a valid frame: what the fog policy reported, and where the
// fog passes really completed according to the events.
void FogPolicy(ProfileAggregate &a, const ProfileFrame &f, Bool countFog)
{
   const ProfileAsyncFog &fog = f.asyncFog;
   if(fog.reported && fog.requested)
   {
      a.fogReported++;
      a.fogForced            += fog.forced;
      a.fogPolicyInline      += fog.policyInline;
      a.fogResourceFallbacks += fog.resourceFallback;
      a.fogInlineWork.add(fog.inlineWorkUpperBoundMs);
      a.fogGraphicsSubmitCost.add(fog.graphicsSubmitCostMs);
      a.fogComputeSubmitCost.add(fog.computeSubmitCostMs);
      a.fogExtraSubmitCost.add(fog.extraSubmitCostMs);
   }
   // Routing is counted only on request, while the policy figures above are collected either way.
   if(!countFog) return;
   Int inject, integrate;
   FogQueues(f, inject, integrate);
   // Both passes must agree on the queue. Two completed on queue 1 make a routed frame. Two on
   // queue 0 count as a fallback only if the policy reported nothing or named a resource fallback;
   // an inline choice by policy is therefore no fallback. Split or unseen passes count as neither.
   if(inject == 1 && integrate == 1) a.asyncRouted++;
   else if(inject == 0 && integrate == 0 && (!fog.reported || fog.resourceFallback)) a.asyncFallbacks++;
}

} // namespace

// Folds the frames into a in list order. It adds to what a already holds, so a fresh aggregate is
// needed for each report and passing the same frames twice would count them twice.
void AggregateProfileFrames(ProfileAggregate &a, const Memc<ProfileFrame> &frames, Bool countFog)
{
   for(Int i = 0; i < frames.elms(); i++)
   {
      const ProfileFrame &f = frames[i];
      const Bool valid = ProfileFrameValid(f);
      EveryFrame(a, f, valid);
      if(valid) ValidFrame(a, f);
      Events(a, f, valid);
      if(valid) FogPolicy(a, f, countFog);
   }
}

// ---------------------------------------------------------------------------------------------
// the section

ProfileReportText &ProfileReportText::putStats(const SampleStats &s)
{
   // The opening brace becomes the last byte written, and that is what lets key leave out the
   // comma before the first member. The object is the value of a key the caller has just written.
   open('{');
   key("count").putInt(s.count);
   key("mean_ms").putReal(s.mean);
   key("median_ms").putReal(s.median);
   key("p95_ms").putReal(s.p95);
   key("max_ms").putReal(s.max);
   return close('}');
}

namespace {

// Writes the same five members as putStats but without braces, so they become members of the
// object that is already open. PutPassEntry uses it to place the statistics beside the outcome
// counts.
void PutStatsFlat(ProfileReportText &w, const SampleStats &s)
{
   w.key("count").putInt(s.count);
   w.key("mean_ms").putReal(s.mean);
   w.key("median_ms").putReal(s.median);
   w.key("p95_ms").putReal(s.p95);
   w.key("max_ms").putReal(s.max);
}

SampleStats Stats(const SampleList &list) { return ComputeSampleStats(list); }
// Turns each frame's sum into one sample, so the median and the 95th percentile are taken over
// frames, not invocations. Frames in which the key had no value are absent from the list and do
// not pull the mean towards zero.
SampleStats Stats(const FrameSums &sums)
{
   SampleList values;
   values.reserve(sums.elms());
   for(Int i = 0; i < sums.elms(); i++) values.add(sums[i].sum);
   return ComputeSampleStats(values);
}

// The members every pass entry has, GPU or CPU; the GPU passes add their queue completion.
void PutPassEntry(ProfileReportText &w, const PassSummary &s, Bool attribution)
{
   // The element call writes the comma between entries; open writes only the bracket, so without
   // element two objects would stand side by side with nothing between them.
   w.element().open('{');
   w.key("name").putJsonText(s.name);
   w.key("queue").putJsonText(QueueName(s.queue));
   w.key("total").putInt(s.total);
   w.key("valid").putInt(s.valid);
   w.key("excluded").putInt(s.excluded);
   w.key("skipped").putInt(s.skipped);
   w.key("incomplete").putInt(s.incomplete);
   w.key("missing").putInt(s.missing);
   PutStatsFlat(w, Stats(s.samples));
   w.key("per_frame").putStats(Stats(s.perFrame));
   // Asked for only with the GPU passes, since FoldGpuEvent fills these figures for passes and
   // neither stages nor CPU entries have them.
   if(attribution) w.key("queue_completion").putAttribution(s);
   w.close('}');
}

// Writes just the array, so the caller must have written its key. An empty list gives [], and the
// array is complete in either case.
void PutGpuPasses(ProfileReportText &w, const Memc<PassSummary> &list, Bool attribution)
{
   w.open('[');
   for(Int i = 0; i < list.elms(); i++) PutPassEntry(w, list[i], attribution);
   w.close(']');
}

// Attributed times and the envelope and skipped-interval sums are written under separate keys, the
// latter named non-additive so that a reader does not add them to the attributed times.
void PutQueueCompletion(ProfileReportText &w, const ProfileAggregate &a)
{
   w.key("queue_completion").open('{');
   w.key("basis").putJsonText("previous_pass_end_to_current_pass_end");
   w.key("fully_attributed_frames").putInt(a.fullyAttributedFrames);
   w.key("incomplete_attribution_frames").putInt(a.incompleteAttributionFrames);
   w.key("graphics_attributed_passes_ms").putStats(Stats(a.attributedPasses[0]));
   w.key("compute_attributed_passes_ms").putStats(Stats(a.attributedPasses[1]));
   w.key("graphics_unattributed_passes").putU64(a.unattributedPasses[0]);
   w.key("compute_unattributed_passes").putU64(a.unattributedPasses[1]);
   w.key("graphics_sum_of_non_additive_envelopes_ms").putStats(Stats(a.envelopeSums[0]));
   w.key("compute_sum_of_non_additive_envelopes_ms").putStats(Stats(a.envelopeSums[1]));
   w.key("graphics_unattributed_skipped_intervals").putU64(a.unattributedSkippedIntervals[0]);
   w.key("compute_unattributed_skipped_intervals").putU64(a.unattributedSkippedIntervals[1]);
   w.key("graphics_sum_of_non_additive_skipped_intervals_ms").putStats(Stats(a.skippedIntervalSums[0]));
   w.key("compute_sum_of_non_additive_skipped_intervals_ms").putStats(Stats(a.skippedIntervalSums[1]));
   w.close('}');
}

// The counts come from two sources: routed_frames from the queues seen in the events, and only
// when fog counting was on, the others from the policy's own reports. The first may thus be zero
// although frames were reported.
void PutFogPolicy(ProfileReportText &w, const ProfileAggregate &a)
{
   w.key("async_fog_policy").open('{');
   w.key("basis").putJsonText("inline_top_to_bottom_upper_bound_vs_two_graphics_plus_one_compute_additive_host_submission_cost");
   w.key("reported_frames").putInt(a.fogReported);
   w.key("routed_frames").putInt(a.asyncRouted);
   w.key("forced_frames").putInt(a.fogForced);
   w.key("policy_inline_frames").putInt(a.fogPolicyInline);
   w.key("resource_fallback_frames").putInt(a.fogResourceFallbacks);
   w.key("inline_work_upper_bound_ms").putStats(Stats(a.fogInlineWork));
   w.key("graphics_submit_cost_ms").putStats(Stats(a.fogGraphicsSubmitCost));
   w.key("compute_submit_cost_ms").putStats(Stats(a.fogComputeSubmitCost));
   w.key("extra_submit_cost_ms").putStats(Stats(a.fogExtraSubmitCost));
   w.close('}');
}

// Mixes two sources: the enabled flag, the capacity and the error counters come from facts, while
// the queue depth, the enqueue totals and the latencies come from the aggregated frames. The
// latencies cover valid frames with the worker on.
void PutWorker(ProfileReportText &w, const ProfileAggregate &a, const ProfileSummaryFacts &facts)
{
   w.key("submission_worker").open('{');
   w.key("enabled").putBool(facts.workerEnabled);
   w.key("queue_capacity").putCount(facts.queueCapacity);
   w.key("max_queue_depth").putCount(a.maxQueueDepth);
   w.key("final_enqueued").putU64(a.finalEnqueued);
   w.key("final_completed").putU64(a.finalCompleted);
   w.key("enqueue_failures").putU64(facts.enqueueFailures);
   w.key("lifecycle_errors").putU64(facts.lifecycleErrors);
   w.key("drain_timeouts").putU64(facts.drainTimeouts);
   w.key("stale_generations").putU64(facts.staleGenerations);
   w.key("enqueue_wait").putStats(Stats(a.enqueueWait));
   w.key("worker_queue_submit").putStats(Stats(a.workerQueueSubmit));
   w.key("worker_present").putStats(Stats(a.workerPresent));
   w.key("enqueue_to_submit").putStats(Stats(a.enqueueToSubmit));
   w.key("enqueue_to_present_return").putStats(Stats(a.enqueueToPresentReturn));
   w.key("retirement_latency").putStats(Stats(a.retirementLatency));
   w.close('}');
}

void PutSubmissionPhases(ProfileReportText &w, const Memc<SubmissionPhaseSummary> &list)
{
   w.key("submission_phases").open('[');
   for(Int i = 0; i < list.elms(); i++)
   {
      const SubmissionPhaseSummary &s = list[i];
      w.element().open('{');
      w.key("queue").putJsonText(QueueName(s.queue));
      w.key("reason").putJsonText(s.reason);
      w.key("ordinal").putInt(s.ordinal);
      w.key("mid_frame").putBool(s.midFrame);
      // Names what the queue_submit time of this group stands for: handing the work to the worker,
      // or the Vulkan call itself. The flag is part of the group's key, so one name holds for each
      // sample in it.
      w.key("queue_submit_operation").putJsonText(s.workerEnqueue ? "worker_enqueue" : "vk_queue_submit");
      w.key("count").putInt(s.count);
      w.key("end_command_buffer").putStats(Stats(s.endCommandBuffer));
      w.key("upload_command_buffer").putStats(Stats(s.uploadCommandBuffer));
      w.key("queue_submit").putStats(Stats(s.queueSubmit));
      w.key("next_command_buffer").putStats(Stats(s.nextCommandBuffer));
      w.key("additive_cpu_cost").putStats(Stats(s.additiveCpuCost));
      w.close('}');
   }
   w.close(']');
}

// The statistics from expected_cpu to predicted_saving hold valid_inputs samples each, those from
// actual_overlap to prediction_error valid_actual samples, so the two groups need not describe the
// same decisions.
void PutKickDecisions(ProfileReportText &w, const Memc<KickDecisionSummary> &list)
{
   w.key("kick_decisions").open('[');
   for(Int i = 0; i < list.elms(); i++)
   {
      const KickDecisionSummary &s = list[i];
      w.element().open('{');
      w.key("boundary").putJsonText(s.boundary);
      w.key("policy").putJsonText(s.policy);
      w.key("decisions").putInt(s.decisions);
      w.key("kicks").putInt(s.kicks);
      w.key("coalesced").putInt(s.coalesced);
      w.key("forced").putInt(s.forced);
      w.key("valid_inputs").putInt(s.validInputs);
      w.key("valid_actual").putInt(s.validActual);
      w.key("expected_cpu").putStats(Stats(s.expectedCpu));
      w.key("gpu_tail").putStats(Stats(s.gpuTail));
      w.key("submit_cost").putStats(Stats(s.submitCost));
      w.key("predicted_saving").putStats(Stats(s.predictedSaving));
      w.key("actual_overlap").putStats(Stats(s.actualOverlap));
      w.key("actual_submit_cost").putStats(Stats(s.actualSubmitCost));
      w.key("actual_saving").putStats(Stats(s.actualSaving));
      w.key("prediction_error").putStats(Stats(s.predictionError));
      w.close('}');
   }
   w.close(']');
}

// Limits a 64-bit counter to the largest signed 32-bit value before the conversion: 5000000000 is
// written as 2147483647, where a bare cast could give a small or negative number.
Int Session(ULong count) { return count > 2147483647ull ? 2147483647 : Int(count); }

void PutCpu(ProfileReportText &w, const ProfileAggregate &a, const ProfileSummaryFacts &facts)
{
   // Computed once because two keys below carry the same statistics, and each computation copies
   // and sorts the whole list.
   const SampleStats envelope = Stats(a.commandBufferEnvelope);
   w.key("cpu").open('{');
   w.key("basis").putJsonText("renderer_record_and_submit_host_timestamps");
   w.key("host_time_domain").putJsonText(facts.hostTimeDomain);
   // One unaligned frame makes this false, and so does a run without frames. The counts cover
   // every frame, not just the valid ones.
   w.key("alignment_valid").putBool(a.hostAligned > 0 && !a.hostUnaligned);
   w.key("aligned_frames").putInt(a.hostAligned);
   w.key("unaligned_frames").putInt(a.hostUnaligned);
   w.key("valid_frames").putInt(a.cpuValidFrames);
   w.key("frame_submit").putStats(Stats(a.frameSubmit));
   w.key("frame_record").putStats(Stats(a.frameRecord));
   w.key("open_command_buffer_envelope").putStats(envelope);
   w.key("active_command_record").putStats(envelope);
   w.key("submission_gap").putStats(Stats(a.submissionGap));
   w.key("frame_cadence").putStats(Stats(a.cadence));
   w.key("frame_phases").open('{');
   w.key("fence_wait").putStats(Stats(a.fenceWait));
   w.key("acquire").putStats(Stats(a.acquire));
   w.key("present").putStats(Stats(a.present));
   w.close('}');
   PutWorker(w, a, facts);
   w.key("submit_return_to_gpu_start").putStats(Stats(a.submitToGpuStart));
   w.key("mid_frame_submissions_session").putInt(0);
   // The candidate and coalesced counts are each written under two keys, an adaptive one and a
   // scheduler one, from the same fact. A change to one of them has to be made in both places to
   // keep them equal.
   w.key("adaptive_kick_candidates_session").putInt(Session(facts.kickCandidates));
   w.key("adaptive_kicks_coalesced_session").putInt(Session(facts.kicksCoalesced));
   w.key("kick_scheduler_candidates_session").putInt(Session(facts.kickCandidates));
   w.key("kick_scheduler_kicks_session").putInt(Session(facts.kicks));
   w.key("kick_scheduler_coalesced_session").putInt(Session(facts.kicksCoalesced));
   PutSubmissionPhases(w, a.submissionPhases);
   PutKickDecisions(w, a.kickDecisions);
   w.key("passes").putPassList(a.cpuPasses);
   w.key("stages").putPassList(a.cpuStages);
   w.close('}');
}

// The statistics hold one sample for each frame counted in valid_frames; unavailable_frames counts
// valid frames without coverage data, not frames that were themselves invalid.
void PutCoverage(ProfileReportText &w, const ProfileAggregate &a)
{
   w.key("coverage").open('{');
   w.key("basis").putJsonText("graphics_chunk_intersection_union");
   w.key("valid_frames").putInt(a.coverageFrames);
   w.key("unavailable_frames").putInt(a.coverageUnavailable);
   w.key("named_graphics_ms").putStats(Stats(a.namedGraphics));
   w.key("unattributed_graphics_ms").putStats(Stats(a.unattributedGraphics));
   w.key("named_graphics_covered_pct").putStats(Stats(a.namedCovered));
   w.close('}');
}

void PutOverlap(ProfileReportText &w, const ProfileAggregate &a, const ProfileSummaryFacts &facts)
{
   // Needs at least one aligned frame and no unaligned one. The flag and the alignment text are
   // both derived from this value, so they cannot disagree.
   const Bool aligned = a.gpuAligned > 0 && !a.gpuUnaligned;
   w.key("overlap").open('{');
   w.key("alignment_valid").putBool(aligned);
   w.key("alignment").putJsonText(aligned ? "calibrated_device_domain" : "unavailable_best_effort");
   w.key("aligned_frames").putInt(a.gpuAligned);
   w.key("unaligned_frames").putInt(a.gpuUnaligned);
   w.key("aligned_compute_frames").putInt(a.alignedComputeFrames);
   w.key("unaligned_compute_frames").putInt(a.unalignedComputeFrames);
   w.key("overlap_ms").putStats(Stats(a.overlapMs));
   w.key("compute_covered_pct").putStats(Stats(a.computeCoveredPct));
   w.key("graphics_covered_pct").putStats(Stats(a.graphicsCoveredPct));
   w.key("max_calibration_deviation_ns").putReal(facts.maxCalibrationDeviationNs);
   w.key("max_calibration_deviation_limit_ns").putReal(facts.maxCalibrationDeviationLimitNs);
   w.close('}');
}

// Graph counters and transient byte counts are 64-bit totals over the valid frames, while the two
// peaks are statistics with one sample per valid frame.
void PutTotals(ProfileReportText &w, const ProfileAggregate &a)
{
   w.key("render_graph").open('{');
   w.key("passes").putU64(a.rgPasses);
   w.key("images").putU64(a.rgImages);
   w.key("buffers").putU64(a.rgBuffers);
   w.key("image_barriers").putU64(a.rgImageBarriers);
   w.key("buffer_barriers").putU64(a.rgBufferBarriers);
   w.key("barrier_calls").putU64(a.rgBarrierCalls);
   w.key("barrier_merges").putU64(a.rgBarrierMerges);
   w.key("barriers_elided").putU64(a.rgBarriersElided);
   w.key("region_repairs").putU64(a.rgRegionRepairs);
   w.key("region_repair_rects").putU64(a.rgRegionRepairRects);
   w.key("region_repair_pixels").putU64(a.rgRegionRepairPixels);
   w.close('}');
   w.key("transient_memory").open('{');
   w.key("logical_bytes").putU64(a.transientLogical);
   w.key("physical_new_bytes").putU64(a.transientPhysicalNew);
   w.key("reuse_saved_bytes").putU64(a.transientReuseSaved);
   w.key("peak_live_mib").putStats(Stats(a.peakLiveMib));
   w.key("peak_physical_mib").putStats(Stats(a.peakPhysicalMib));
   w.close('}');
}

} // namespace

// Makes the list writer usable as a value right after key, as in key("passes").putPassList(list).
// Queue completion is left out, which suits the CPU lists it is called with.
ProfileReportText &ProfileReportText::putPassList(const Memc<PassSummary> &list)
{
   PutGpuPasses(*this, list, false);
   return *this;
}

// Each kind of time appears twice, once for single invocations and once summed per frame. The two
// unattributed counts are written as numbers of their own because the skipped one can exceed the
// samples listed with it.
ProfileReportText &ProfileReportText::putAttribution(const PassSummary &s)
{
   open('{');
   key("basis").putJsonText("previous_pass_end_to_current_pass_end");
   key("attributed_invocations").putStats(Stats(s.attributed));
   key("attributed_per_frame").putStats(Stats(s.attributedPerFrame));
   key("unattributed_invocations").putInt(s.unattributedInvocations);
   key("unattributed_latency_envelope").putStats(Stats(s.envelopes));
   key("sum_of_non_additive_envelopes_per_frame").putStats(Stats(s.envelopesPerFrame));
   key("unattributed_skipped_intervals").putInt(s.unattributedSkippedIntervals);
   key("non_additive_skipped_interval").putStats(Stats(s.skippedIntervals));
   key("sum_of_non_additive_skipped_intervals_per_frame").putStats(Stats(s.skippedPerFrame));
   return close('}');
}

// Writes the section as a member of an object the caller has already opened, with no brace around
// its own key. The order of the calls is the key order of the report, so moving one changes the
// output text.
void PutSummary(ProfileReportText &w, const ProfileAggregate &a, const ProfileSummaryFacts &facts)
{
   // Shared by the gap and idle keys below, which therefore always carry equal numbers.
   const SampleStats gap = Stats(a.unattributedGap);
   w.key("summary").open('{');
   w.key("frame_gpu").putStats(Stats(a.frameGpu));
   PutQueueCompletion(w, a);
   PutFogPolicy(w, a);
   PutCpu(w, a, facts);
   w.key("gpu_queue_unattributed_gap").putStats(gap);
   w.key("gpu_queue_idle").putStats(gap);
   // The key ends in a colon, and PutGpuPasses then opens the array directly behind it. Nothing
   // may be written between the two calls, or the key would lose its value.
   w.key("passes");
   PutGpuPasses(w, a.gpuPasses, true);
   w.key("stages");
   PutGpuPasses(w, a.gpuStages, false);
   PutCoverage(w, a);
   PutOverlap(w, a, facts);
   PutTotals(w, a);
   w.close('}');
}

} // namespace TG
