#pragma once
// The render-graph profile report's aggregation: one pass over the captured frames, in profile-frame
// order, before the first byte of the report is written. It fills sample lists, per-frame sums,
// counters and per-name summaries; the writer turns them into the `capture` counts, the `summary`
// section and the feature tallies of `config`. Everything here lives for one writer call.
#include "Graphics/RenderGraph/VkRGProfileReport.h"
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Str.h"

namespace TG {

struct ProfileEvent;

using SampleList = Memc<Dbl>;              // in frame order; statistics sort a copy

SampleStats ComputeSampleStats(const SampleList &samples); // zeros for an empty list

struct FrameSum { ULong frame; Dbl sum; };  // one profile frame's sum of one quantity
using FrameSums = Memc<FrameSum>;
void AccumulateByKey(FrameSums &sums, ULong frame, Dbl value); // linear search; a new frame appended

struct PassSummary {                       // one event name on one queue
   Str8       name;
   Byte       queue = 0;                   // 0 graphics, 1 compute
   SampleList samples, attributed, envelopes, skippedIntervals; // the last three for GPU lists only
   FrameSums  perFrame, attributedPerFrame, envelopesPerFrame, skippedPerFrame;
   Int        total = 0, valid = 0, excluded = 0, skipped = 0, incomplete = 0, missing = 0;
   Int        unattributedInvocations = 0, unattributedSkippedIntervals = 0;
};

struct SubmissionPhaseSummary {            // one kind of submission: ordinal, queue, reason, mid-frame, hand-over
   Str8       reason;
   Byte       queue = 0;
   SampleList endCommandBuffer, uploadCommandBuffer, queueSubmit, nextCommandBuffer, additiveCpuCost;
   Int        ordinal = 0, count = 0;
   Bool       midFrame = false, workerEnqueue = false; // else a direct vkQueueSubmit
};

struct KickDecisionSummary {               // one boundary under one policy
   Str8       boundary, policy;
   SampleList expectedCpu, gpuTail, submitCost, predictedSaving, actualOverlap, actualSubmitCost, actualSaving, predictionError;
   Int        decisions = 0, kicks = 0, coalesced = 0, forced = 0, validInputs = 0, validActual = 0;
};

// Texts collected over frames. A reason register ignores empty texts and keeps the first, turning
// into "multiple" at a differing one; a mode register counts empty as "unreported" and turns into
// "mixed". Differences ignore case. An empty register has seen nothing yet.
void MergeReason(Str8 &reg, const Str8 &text);
void MergeMode  (Str8 &reg, const Str8 &text);

struct ProfileFeatureTallies {             // per-frame feature flags of every frame, for `config`
   Int  temporalReactive = 0, temporalDepthClassified = 0;
   Int  gtaoRequested = 0, gtaoActive = 0, gtaoPackedFinal = 0, gtaoGuidedActive = 0, gtaoSpatialComputeActive = 0, gtaoFallback = 0;
   Int  gtaoTemporalRequested = 0, gtaoTemporalActive = 0, gtaoTemporalFallback = 0, gtaoHistoryValid = 0;
   Str8 gtaoFallbackReason, gtaoTemporalFallbackReason;

   // frames that reported their reflection state; the ranges start at the first of them
   Int  reflectionFrames = 0;
   Str8 reflectionRequestedMode, reflectionActiveMode, reflectionFallbackReason;
   Int  reflectionTemporalRequested = 0, reflectionTemporalActive = 0, reflectionRtRequested = 0, reflectionRtActive = 0;
   Int  reflectionFallback = 0, reflectionHistoryValid = 0;
   Dbl  historyWeightMin = 0, historyWeightMax = 0, traceScaleMin = 0, traceScaleMax = 0, roughMaxMin = 0, roughMaxMax = 0;
   Long raysPerPixelMin = 0, raysPerPixelMax = 0;
   Long reflectionDebug = 0;               // the first reported frame's debug view
   Bool reflectionDebugVaries = false;     // a later frame showed another one
};

struct ProfileAggregate {                  // everything one pass over the frames gives the writer
   // every frame
   Int   validFrames = 0, invalidFrames = 0;
   ULong queryOverflow = 0, queryMissing = 0, incompleteEvents = 0, validationErrors = 0, lifetimeErrors = 0, abandoned = 0;
   UInt  maxQueueDepth = 0;
   ULong finalEnqueued = 0, finalCompleted = 0;
   Int   gpuAligned = 0, gpuUnaligned = 0, hostAligned = 0, hostUnaligned = 0;
   ProfileFeatureTallies features;

   // compute-queue frames
   Int        alignedComputeFrames = 0, unalignedComputeFrames = 0;
   SampleList overlapMs, computeCoveredPct, graphicsCoveredPct;

   // valid frames
   SampleList frameGpu;
   SampleList attributedPasses[2], envelopeSums[2], skippedIntervalSums[2]; // per queue, per frame
   ULong      unattributedPasses[2] = {}, unattributedSkippedIntervals[2] = {};
   Int        fullyAttributedFrames = 0, incompleteAttributionFrames = 0;
   SampleList unattributedGap;
   SampleList cadence, fenceWait, acquire, present;
   SampleList enqueueWait, workerQueueSubmit, workerPresent, enqueueToSubmit, enqueueToPresentReturn, retirementLatency;
   Int        cpuValidFrames = 0;
   SampleList frameSubmit, frameRecord, commandBufferEnvelope, submissionGap, submitToGpuStart;
   Memc<SubmissionPhaseSummary> submissionPhases;
   Memc<KickDecisionSummary>    kickDecisions;
   Int        coverageFrames = 0, coverageUnavailable = 0;
   SampleList namedGraphics, unattributedGraphics, namedCovered;
   ULong      rgPasses = 0, rgImages = 0, rgBuffers = 0, rgImageBarriers = 0, rgBufferBarriers = 0, rgBarrierCalls = 0;
   ULong      rgBarrierMerges = 0, rgBarriersElided = 0, rgRegionRepairs = 0, rgRegionRepairRects = 0, rgRegionRepairPixels = 0;
   ULong      transientLogical = 0, transientPhysicalNew = 0, transientReuseSaved = 0;
   SampleList peakLiveMib, peakPhysicalMib;

   // events, first seen first
   Memc<PassSummary> gpuPasses, gpuStages, cpuPasses, cpuStages;

   // the async volumetric-fog policy of valid frames with a reported and requested decision
   Bool       asyncRequested = false;
   Int        fogReported = 0, asyncRouted = 0, asyncFallbacks = 0, fogPolicyInline = 0, fogResourceFallbacks = 0, fogForced = 0;
   SampleList fogInlineWork, fogGraphicsSubmitCost, fogComputeSubmitCost, fogExtraSubmitCost;
};

// The pass over frames already sorted by profile frame. Fog routing is counted only when
// countFog holds (async compute asked for with the fog group).
void AggregateProfileFrames(ProfileAggregate &a, const Memc<ProfileFrame> &frames, Bool countFog);

struct ProfileSummaryFacts {               // what `summary` reports besides the frames
   Bool  workerEnabled = false;            // the set-up snapshot
   UInt  queueCapacity = 0;
   ULong enqueueFailures = 0, lifecycleErrors = 0, drainTimeouts = 0, staleGenerations = 0; // copied under the profiler's lock
   ULong kickCandidates = 0, kicks = 0, kicksCoalesced = 0; // the kick scheduler's run-long counters
   CChar8 *hostTimeDomain = "unavailable";
   Dbl   maxCalibrationDeviationNs = 0, maxCalibrationDeviationLimitNs = 0;
};

void PutSummary(ProfileReportText &w, const ProfileAggregate &a, const ProfileSummaryFacts &facts); // the `summary` key and object

struct VkRGProfileClass;
// The `config` key and object: the set-up snapshot, the frames' feature tallies, and the display,
// lighting, kick and async settings read through their owners. Frames sorted, `a` filled from them.
void PutConfig(ProfileReportText &w, const VkRGProfileClass &p, const ProfileAggregate &a);
// The `traceEvents` key and array: every frame placed on one microsecond time line, computed in
// two passes over the sorted frames before the first event is written.
void PutTraceEvents(ProfileReportText &w, const VkRGProfileClass &p);

} // namespace TG
