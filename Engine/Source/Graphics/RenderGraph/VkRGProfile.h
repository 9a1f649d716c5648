#pragma once
// VkRGProfile: the detailed GPU profile of the Vulkan back-end that TG_VK_RG_PROFILE turns on.
// GpuProfile's creation sets it up and its teardown shuts it; both hold the GpuProfile lock, which
// comes before this profiler's own lock. Each frame leaves GPU scopes (timestamp pairs in the frame
// command buffer), host submission segments and host phase rows in its frame slot's record; the
// slot is read back once its fence has been waited for, two frames later.
// Host ticks are Platform::MonotonicNs values; GPU ticks are timestamp query values.
#include "Graphics/RenderGraph/RenderGraph.h"
#include "Graphics/RenderGraph/VulkanTypes.h"
#include "Memory/Memc.h"
#include "Memory/Memt.h"
#include "Misc/Base.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"

#include <atomic>

namespace TG {

struct ProfileReportText;
struct PassSummary;

// The calibration calls and the async-compute switches the read-back reads, the landed ones unless a test puts its own here (a null entry is the loaded one).
struct VkRGProfileCalls {
   PFN_vkGetPhysicalDeviceCalibrateableTimeDomainsEXT timeDomains          = nullptr;
   PFN_vkGetCalibratedTimestampsEXT                   calibratedTimestamps = nullptr;
   Bool (*asyncPassesEnabled)() = nullptr;  // VkAsyncPassesEnabled and VkAsyncDebug, cached for the process otherwise
   Bool (*asyncDebug)()         = nullptr;
};
extern VkRGProfileCalls VkRGProfileVk;

enum VK_RG_SCOPE_KIND : Byte { VK_RG_SCOPE_FRAME, VK_RG_SCOPE_PASS, VK_RG_SCOPE_STAGE, VK_RG_SCOPE_CHUNK };

struct ProfileScopeCounters {              // a scope's per-pass values its event keeps as they are: one block, copied whole by the read-back
   ULong cpuBegin = 0, cpuEnd = 0;         // host ticks at the stamps
   ULong imageBarriers = 0, bufferBarriers = 0, barrierCalls = 0, barrierMerges = 0, barriersElided = 0;
   UInt  serial = 0;                       // render-graph pass serial, 0 unless the caller fills it
   UInt  images = 0, buffers = 0;          // resources of the pass, 0 unless the caller fills them
};

struct ProfileScope : ProfileScopeCounters { // one timed piece of a frame's GPU work
   Str8  graph, pass, name;                // name is graph + "/" + pass
   VkCommandBuffer commandBuffer = nullptr; // where the begin stamp went
   UInt  beginQuery = 0, endQuery = 0;     // consecutive queries of the pool
   Byte  pool = 0;                         // 0 graphics, 1 compute
   Byte  kind = VK_RG_SCOPE_FRAME;         // VK_RG_SCOPE_KIND
   Bool  ended       = false;              // the end stamp was written
   Bool  executed    = true;               // the pass really ran
   Bool  crossSubmit = false;              // ended on another command buffer than it began on
   Bool  cpuValid    = false;              // both host ticks taken, in order
};

struct ProfileScopeList : Memc<ProfileScope> { // a slot's scopes
   void dropMoved() { _elms = 0; }         // the read-back moved every name out as raw bytes: emptied without destroying them; the buffer stays
};

struct ProfileSubmission {                 // the host side of one queue submission
   Str8  reason;                           // "final" or "legacy"
   ULong submitTick = 0;                   // right after the queue submission or the hand-over
   ULong phaseBegin[4] = {}, phaseEnd[4] = {}; // 0 end command buffer, 1 upload end, 2 queue submit, 3 next command buffer
   UInt  ordinal = 0;                      // earlier submissions of the same queue in the frame
   Byte  queue   = 0;                      // 0 graphics
   Bool  midFrame = false, detailsRecorded = false;
};

struct ProfileKickDecision {               // one decision of the submit-kick scheduler; times in ms
   Str8  boundary, policy;
   ULong hostTick = 0;
   Dbl   expectedCpuMs = 0, gpuTailMs = 0, submitCostMs = 0, enterMarginMs = 0, exitMarginMs = 0, predictedSavingMs = 0;
   Dbl   feedbackCpuRemainingMs = 0, feedbackGpuTailMs = 0, feedbackSubmitCostMs = 0, feedbackSavingMs = 0; // noteKickFeedback
   UInt  boundaryOrdinal = 0, submissionOrdinal = 0, positiveStreak = 0, negativeStreak = 0;
   Bool  kick = false, forced = false, inputsValid = false, submissionOrdinalValid = false, feedbackRecorded = false, feedbackValid = false;
};

struct ProfileAsyncFog {                   // the frame's async volumetric-fog policy state, written by that feature
   Str8  reason;
   Dbl   inlineWorkUpperBoundMs = 0, graphicsSubmitCostMs = 0, computeSubmitCostMs = 0, extraSubmitCostMs = 0;
   UInt  inlineSamples = 0, graphicsSubmitSamples = 0, computeSubmitSamples = 0, positiveStreak = 0, negativeStreak = 0;
   Bool  reported = false, requested = false, forced = false, policyAllowed = false, routed = false, policyInline = false, resourceFallback = false;
};

struct ProfileFeatureState {               // the frame's ambient-occlusion, reflection and temporal-upscale state, written by those features
   Str8  gtaoFallbackReason, gtaoTemporalFallbackReason, reflectionRequestedMode, reflectionActiveMode, reflectionFallbackReason;
   Flt   reflectionHistoryWeight = 0, reflectionTraceScale = 0, reflectionRaysPerPixel = 0, reflectionRoughMax = 0, reflectionDebug = 0;
   Bool  temporalReactive = false, temporalDepthClassified = false;
   Bool  gtaoRequested = false, gtaoActive = false, gtaoPackedFinal = false, gtaoGuidedActive = false, gtaoSpatialComputeActive = false, gtaoFallback = false;
   Bool  gtaoTemporalRequested = false, gtaoTemporalActive = false, gtaoTemporalFallback = false, gtaoHistoryValid = false;
   Bool  reflectionReported = false, reflectionTemporalRequested = false, reflectionTemporalActive = false, reflectionRtRequested = false;
   Bool  reflectionRtActive = false, reflectionFallback = false, reflectionHistoryValid = false;
};

struct HostPhaseRow {                      // host ticks of one frame's pacing and of its submission worker; cleared with zeros
   ULong fenceWaitBegin, fenceWaitEnd, acquireBegin, acquireEnd, presentBegin, presentEnd;
   ULong enqueueWaitBegin, enqueueWaitEnd, workerSubmitBegin, workerSubmitEnd, workerPresentBegin, workerPresentEnd;
   ULong serial;                           // profile frame number of the frame owning the row
   ULong retirementTick;
   UInt  depthBefore, depthAtEnqueue, depthAfter, highWater;
   Bool  workerEnabled, enqueued, submitted, completed, presented, outOfDate, error;
};

struct HostSpan {                          // one host interval of a frame; ticks are host ticks, times ms
   ULong begin = 0, end = 0;
   Dbl   startMs = 0, durationMs = 0;      // start relative to the frame's host origin
   Bool  valid = false;
   void set(ULong begin, ULong end, ULong hostOrigin, Dbl hostTickNs); // start filled only with an origin
};

enum VK_RG_STATUS : Byte {                // the texts a read-back scope's status fields hold, in ProfileStatusText's table
   VK_RG_STATUS_EMPTY, VK_RG_STATUS_NONE, VK_RG_STATUS_COMPLETE, VK_RG_STATUS_CROSS_SUBMIT_UNALIGNED, VK_RG_STATUS_QUERY_MISSING,
   VK_RG_STATUS_INCOMPLETE, VK_RG_STATUS_ABANDONED, VK_RG_STATUS_SKIPPED, VK_RG_STATUS_UNATTRIBUTED_PREFIX, VK_RG_STATUS_UNATTRIBUTED_CROSS_SUBMIT,
   VK_RG_STATUS_UNATTRIBUTED_SKIPPED, VK_RG_STATUS_UNATTRIBUTED_SKIPPED_UNAVAILABLE, VK_RG_STATUS_UNATTRIBUTED_SKIPPED_CROSS_SUBMIT,
   VK_RG_STATUS_UNATTRIBUTED_SKIPPED_PREFIX, VK_RG_STATUS_BASIS_PREVIOUS_PASS_END, VK_RG_STATUS_BASIS_LATENCY_ENVELOPE, VK_RG_STATUS_UNAVAILABLE,
   VK_RG_STATUS_NUM
};

struct ProfileStatusText {                 // one of the profiler's fixed status texts, held as its index: a read-back copies no text
   constexpr ProfileStatusText(VK_RG_STATUS status = VK_RG_STATUS_EMPTY) : _status(status) {}
   ProfileStatusText &operator=(CChar8 *text); // the table's text equal to it; "" for any other
   CChar8      *data  ()const;             // never null
   Int          length()const;
   Bool         is    ()const { return _status != VK_RG_STATUS_EMPTY; }
   VK_RG_STATUS status()const { return _status; }

private:
   VK_RG_STATUS _status;
};

struct ProfileEventResult {                // what the read-back works out for a scope: plain values, so a reused record is reset in one copy
   ProfileStatusText status;               // "complete", "cross-submit-unaligned", "query-missing", "incomplete", "abandoned" or "skipped"
   ProfileStatusText completionStatus;     // passes: how the queue-completion time was attributed, else the status
   ProfileStatusText skippedBasis = VK_RG_STATUS_NONE; // "none", "previous_pass_end_to_skipped_pass_end", "top_to_bottom_latency_envelope" or "unavailable"
   Byte  queue = 0, kind = VK_RG_SCOPE_PASS; // the small members together: a large frame's events are written whole
   Bool  complete = false, completionValid = false, skippedIntervalValid = false, executed = true;
   Bool  timelineValid = false, completionTimelineValid = false, cpuRecordValid = false;
   ULong gpuBegin = 0, completionBegin = 0, gpuEnd = 0; // ticks under the frame mask
   Dbl   startMs = 0, durationMs = 0;      // GPU interval; start relative to the GPU origin
   Dbl   completionStartMs = 0, completionDurationMs = 0;
   Dbl   unattributedEnvelopeMs = 0, skippedIntervalMs = 0;
   Dbl   cpuStartMs = 0, cpuDurationMs = 0; // host recording interval; start relative to the host origin
};

struct ProfileEventValues : ProfileScopeCounters, ProfileEventResult {}; // a read-back scope without its names

struct ProfileEvent : ProfileEventValues { // one scope of a read-back frame
   Str8  graph, pass, name;                // taken over from the slot's scope, which is reset after the read-back
};

struct ProfileSubmissionRecord {           // a submission of a read-back frame placed on its time lines
   Str8  reason;
   ULong hostSubmitTick = 0, cpuStartTick = 0;
   Dbl   phaseMs[4] = {};
   Dbl   cpuStartMs = 0;                   // relative to the host origin
   Dbl   submitTimelineMs = 0, cpuStartTimelineMs = 0; // relative to the GPU origin
   Dbl   submitToGpuStartMs = 0;           // from the submission to its chunk's GPU start
   UInt  ordinal = 0;
   Byte  queue = 0;
   Bool  phaseValid[4] = {};
   Bool  midFrame = false, detailsRecorded = false, workerEnqueue = false, timelineValid = false, latencyValid = false;
};

struct ProfileKickRecord {                 // a kick decision of a read-back frame with its measured outcome
   ProfileKickDecision decision;
   Dbl   cpuStartMs = 0;
   Dbl   actualOverlapMs = 0, actualSubmitCostMs = 0, actualSavingMs = 0, predictionErrorMs = 0;
   Bool  actualValid = false, timelineValid = false;
};

struct ProfileQueueCompletion {            // per queue: how its pass completion time was attributed
   Dbl   attributedMs = 0, unattributedEnvelopeMs = 0, skippedIntervalMs = 0;
   UInt  unattributedPasses = 0, skippedIntervals = 0;
};

struct ProfileFrame {                      // one read-back of a frame slot
   ULong profileFrame = 0;
   UInt  appFrame     = 0;
   UInt  queryOverflows = 0, missingQueries = 0, incompleteEvents = 0;
   VkRGStats stats{};                      // increases from frame open to close; the two peaks as at close

   ULong timestampMask = ~0ull;
   ULong calibrationGpuTick = 0, calibrationHostTick = 0; // host tick 0 when the host side was not calibrated
   ULong gpuOrigin = 0, hostOrigin = 0;
   Dbl   hostTickNs = 0, calibrationDeviationNs = 0;
   Bool  calibrated = false, originFound = false, gpuAligned = false, hostAligned = false, hostTimelineValid = false;

   Dbl   gpuMs = 0;
   Bool  gpuResolved = false;
   Dbl   graphicsBusyMs = 0, computeBusyMs = 0, overlapMs = 0, criticalSpanMs = 0, unattributedGapMs = 0;
   Dbl   computeCoveredPercent = 0, graphicsCoveredPercent = 0;
   Dbl   namedGraphicsMs = 0, unattributedGraphicsMs = 0, namedCoveredPercent = 0;
   Bool  coverageValid = false, computeWorkPresent = false;
   ProfileQueueCompletion completion[2];   // 0 graphics, 1 compute

   HostSpan fenceWait, acquire, present, enqueueWait, workerSubmit, workerPresent;
   ULong frameStartTick = 0;
   Dbl   cadenceMs = 0;
   Bool  cadenceValid = false;
   Bool  workerEnabled = false, enqueued = false, submitted = false, completed = false, presented = false, outOfDate = false, error = false;
   UInt  depthBefore = 0, depthAfter = 0, highWater = 0;
   ULong retirementTick = 0;
   Dbl   enqueueToSubmitMs = 0, enqueueToPresentReturnMs = 0, retirementLatencyMs = 0;
   Bool  enqueueToSubmitValid = false, enqueueToPresentReturnValid = false, retirementLatencyValid = false;
   Dbl   frameRecordMs = 0, commandBufferEnvelopeMs = 0, frameSubmitMs = 0, submissionGapMs = 0;
   Bool  cpuValid = false;

   ProfileAsyncFog     asyncFog;
   ProfileFeatureState features;
   Memc<ProfileEvent>            events;   // one per scope, in scope order
   Memc<ProfileSubmissionRecord> submissions;
   Memc<ProfileKickRecord>       kickDecisions;

   ProfileFrame() = default;
  ~ProfileFrame() = default;
   ProfileFrame(const ProfileFrame &) = delete;
   ProfileFrame &operator=(const ProfileFrame &) = delete;
   void reset();                           // a new record's values; the lists keep their elements for the read-back to overwrite
};

struct QueryPair { ULong value, available; }; // one timestamp query read back with its availability word
using QueryResults = Memt<QueryPair, 4096>;
struct ProfileInterval { Dbl start, end; }; // ms
using ProfileIntervals = Memt<ProfileInterval, 512>;
struct ProfileFrameChunks {                // what the read-back's pass over the scopes gathers for the host side
   ProfileIntervals cpu;                   // chunk scopes' recording intervals, ms from the host origin
   Memt<Int, 512>   events[2];             // per queue, the chunk events' indexes in event order
};

struct VkRGProfileSlot {                   // one per Vulkan frame slot: the frame's scopes and submissions
   VkQueryPool pools[2] = {};              // 0 graphics-queue command buffers, 1 compute queue; queriesPerPool each
   ProfileScopeList          scopes;
   Memc<ProfileSubmission>   submissions;
   Memc<ProfileKickDecision> kickDecisions;
   ProfileAsyncFog asyncFog;
   VkRGStats validationOpen{}, validationClose{}; // the graph's statistics at frame open and at frame close
   ULong profileFrame = 0;                 // profileFrameCounter at frame open
   UInt  appFrame     = 0;                 // the application's frame counter at frame close
   UInt  queriesUsed[2] = {};              // next free query of each pool
   Memc<Int> scopeStack;                   // open nested scopes of the frame end
   Int   frameScope = -1, chunkScope = -1, currentSubmission = -1;
   Int   commandPass = -1, commandScope = -1; // reset by the graph's command-buffer checks; not read here
   ULong commandSerial = 0;
   UInt  queryOverflows = 0;               // scopes refused for lack of a pool or of queries
   ProfileFeatureState features;
   Bool  open   = false;                   // a frame was opened on this slot
   Bool  closed = false;                   // its frame end was reached
   Bool  poolSubmitted[2] = {};            // the pool's command buffer went to its queue; only those are read back
};

struct VkRGProfileConfig {                 // what the report says about the run's settings, taken at set-up
   Bool validationLayer = false, syncValidation = false, debugMessenger = false, abortOnValidation = false;
   Bool graphValidation = false, graphStrict = false, asyncComputeRequested = false, asyncComputeActive = false;
};

struct VkRGProfileSubmitStats {            // under the VkRGProfile lock: the submission worker also writes them
   Bool  workerAskedFor = false;           // TG_VK_SUBMIT_WORKER at set-up
   Bool  workerRunning  = false;           // its thread exists; refreshed every frame begin
   UInt  queueCapacity  = 0;
   UInt  maxQueueDepth  = 0;
   ULong workerEnqueues = 0, workerSubmissions = 0, enqueueFailures = 0, lifecycleErrors = 0, drainTimeouts = 0, staleGenerations = 0;
   HostPhaseRow current[2] = {}, pending[2] = {}; // per frame slot; pending takes the frame begin's phases before the frame opens
};

struct VkRGProfileClass {
   SyncLock lock;                          // submission statistics and host phase tables; inside the GpuProfile lock
   Bool switchOn        = false;           // TG_VK_RG_PROFILE at the last set-up
   Bool setUp           = false;           // set-up completed: every recording call does nothing while clear
   std::atomic<Bool> profilerOn{false};    // with setUp, cleared first by shut; read without a lock as a fast path
   Bool captureComplete = false;           // enough frames captured for the report
   Bool reportWritten   = false;
   Bool reportComplete  = false;           // the report written had every frame asked for

   UInt  queriesPerPool = 16384;           // even, 64 .. 16384
   Int   warmupFrames   = 300;             // read-backs that add no frame
   Int   captureFrames  = 900;
   Dbl   maxCalibrationDeviationNs = 100000; // at least 1
   Str8  outputPath, suite, workload, mode, run;

   Dbl   timestampPeriod = 0;              // nanoseconds per GPU tick
   UInt  graphicsTimestampBits = 0, computeTimestampBits = 0;
   ULong graphicsMask = ~0ull, computeMask = ~0ull;
   Bool  calibratedTimestamps = false;     // the device enabled calibrated timestamps and their entry point is loaded
   Dbl   hostTickNs     = 0;               // nanoseconds per host tick, 0 without a host clock
   UInt  hostTimeDomain = 0;               // the host side's Vulkan time domain, 0 when none was chosen

   UInt  collectedFrames     = 0;          // read-backs since set-up, warm-up included
   ULong profileFrameCounter = 0;          // frames opened since set-up: the profile frame number
   Dbl   maxObservedDeviationNs = 0;
   ULong lastFrameStartTick  = 0;          // under lock: frame cadence
   Memc<ProfileFrame> frames;              // captured frames in read-back order
   ProfileFrame scratch;                   // the record of a frame that is not captured, reused
   QueryResults queryResults[2];           // the read-back's pairs per pool; kept, so a large frame allocates once
   VkRGProfileConfig  config;
   VkRGProfileSubmitStats submit;          // under lock
   Int   recordingSlot = -1;               // frame slot of the frame being recorded
   VkRGProfileSlot slots[2];

   UInt  reportRequests = 0;               // writeReport calls since program start
   Bool  lastReportComplete = false;       // the argument of the last one

   void setup                 ();          // GpuProfile lock held
   void shut                  ();          // GpuProfile lock held: pending frames collected, the report written when asked, pools gone
   void calibrateHostClock    ();          // the host tick length and the host time domain
   void resetSlot             (VkRGProfileSlot &slot); // lists and state emptied; the pools stay
   void writeReport           (Bool complete); // once per run: the document built in memory, then saved
   void writeReportDocument   (ProfileReportText &text, Bool complete); // the frames sorted and aggregated, the device asked, the whole document written
   static PassSummary &passSummary(Memc<PassSummary> &list, const ProfileEvent &event); // by name and queue ignoring case; appended when new
   void writeDueReport        ();          // the frame begin, before the acquire: the complete report once the capture is
   void collect               (Int slot);  // the slot's frame read back once its fence was waited for; GpuProfile lock taken
   Bool readPool              (const VkRGProfileSlot &slot, Int pool, QueryResults &results); // never waits
   void resolveFrame          (ProfileFrame &frame, const VkRGProfileSlot &slot, ProfileFrameChunks &chunks); // the host side: CPU times, submissions, kicks
   void applyAsyncFogPolicy   (const ProfileFrame &frame); // one step of the async volumetric-fog policy
   void refreshValidationStats();          // the open frame's copy of the graph counters
   void noteSubmitWorker      (Bool running); // the frame begin: whether the submission worker's thread runs
   ULong frameToken           (Int slot);  // (serial << 8) | (slot + 1) of the slot's current row, 0 when off
   void beginFrame            (Int slot, VkCommandBuffer cb); // GpuProfile's frame open
   void closeFrame            ();          // the frame end, just before GpuProfile's frame close
   Int  beginScope            (VkRGProfileSlot &slot, Byte kind, CChar8 *graph, CChar8 *pass, VkCommandBuffer cb); // scope index, -1 when not timed
   void endScope              (VkRGProfileSlot &slot, Int scope, VkCommandBuffer cb);
   void beginChunkScope       (VkCommandBuffer cb);
   void finalizeSubmissionBegin();         // the frame end's finalize-submission stage scope, on the slot's scope stack
   void finalizeSubmissionEnd ();
   void beginFinalSegment     ();
   void segmentPhaseBegin     (Byte phase); // 0 command-buffer end, 1 upload end, 2 submission or hand-over, 3 next command buffer
   void segmentPhaseEnd       (Byte phase);
   void beginLegacySegment    ();
   void endSegment            ();
   void framePhaseBegin       (Byte phase); // host phase 0 fence wait, 1 acquire, 2 present
   void framePhaseEnd         (Byte phase);
   void noteEnqueued          (ULong frameToken, Int queueDepth, Bool accepted);
   void noteWorkerDone        (ULong frameToken, Bool presented, Bool outOfDate, Bool error, Int queueDepthAfter);
   void noteSubmitIncident    (Byte kind, ULong frameToken); // 0 lifecycle error, 1 drain time-out, 2 stale generation
   void noteKickFeedback      (Int decision, Bool valid, Dbl cpuRemaining, Dbl gpuTail, Dbl submitCost, Dbl saving);

private:
   VkRGProfileSlot *recording();           // the slot being recorded while it is open, else null
   HostPhaseRow    *tokenRow (ULong frameToken); // lock held: the token's current row, null when the token is stale
};
extern VkRGProfileClass VkRGProfile;

Bool   EnvFlag           (CChar8 *name);   // set and its number is not 0
Str8   EnvText           (CChar8 *name, CChar8 *absent);
CChar8*HostTimeDomainName(UInt domain);    // "clock_monotonic", "clock_monotonic_raw", "query_performance_counter" or "unavailable"
UInt   ParseAsyncPasses  (CChar8 *text);   // 2 (volumetric fog) when a token names it, else 0
ULong  TimestampBitsMask (UInt bits);
Bool   QueryAvailable    (const QueryResults &results, UInt query); // read back and its availability word set
Dbl    IntervalOverlap   (const ProfileIntervals &a, const ProfileIntervals &b); // disjoint intervals sorted by start: the intersection's length
void   MergeIntervals    (ProfileIntervals &list); // sorted by start, empty ones dropped, overlapping ones joined
Long   SignedTickDifference(ULong a, ULong b, ULong mask); // a − b under the mask, two's complement of the mask's width
CChar8*QueueName         (Int queue);      // "compute" for 1, else "graphics"

} // namespace TG
