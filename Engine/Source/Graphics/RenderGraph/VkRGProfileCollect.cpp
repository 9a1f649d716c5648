// The render-graph profiler's read-back: one frame slot's queries and host records turned into a
// ProfileFrame once the slot's fence has passed. GPU ticks are masked to the frame's timestamp
// width; their differences are taken modulo that width. Host ticks are Platform::MonotonicNs
// values; their differences are signed wherever the later tick may be the earlier one (the
// calibration pair is taken at read-back, two frames after the submissions it places).
#include "Graphics/RenderGraph/VkRGProfile.h"

#include "Graphics/Display/AsyncCompute.h"
#include "Graphics/Display/Device.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/RenderGraph/VkRGProfileCalls.h"
#include "Misc/Log.h"
#include "Misc/Text.h"

#include <cstring>
#include <new>

namespace TG {

namespace {

// With a bound of 1.0 ms and a new sample of 0.5 ms the bound becomes 0.98 ms, not 0.5; it takes
// about 35 light samples to halve it.
constexpr Dbl FogInlineDecay  = 0.98;    // per sample, so the bound follows lighter fog
// A routed frame whose overlap beats the extra submit cost by less than this counts as a miss.
constexpr Dbl FogMinSavingMs   = 0.02;
constexpr UInt FogMissesToOpen = 4;
// Added to the frame's appFrame number, so this is a count of application frames and not of
// collected ones.
constexpr UInt FogOpenFrames   = 120;

// A string without storage reads as an empty C string, so the name comparisons need no null test
// of their own.
CChar8 *Text(const Str8 &s) { return s.data() ? s.data() : ""; }

// The tick count is signed so that a moment before the origin gives a negative time. Example:
// 2,500,000 ticks of 1 ns are 2.5 ms.
Dbl HostMs(Long ticks, Dbl tickNs) { return Dbl(ticks) * tickNs * 1e-6; }

// Compares instead of subtracting: the difference of 0.2 and 0.7 cut to an integer would be 0, and
// the sort would take the two starts as equal.
Int ByStart(CPtr a, CPtr b)
{
   const Dbl x = static_cast<const ProfileInterval *>(a)->start, y = static_cast<const ProfileInterval *>(b)->start;
   return x < y ? -1 : x > y ? 1 : 0;
}

// A plain sum, so time shared by two intervals counts twice unless MergeIntervals has been run on
// the list first.
Dbl Length(const ProfileIntervals &list)
{
   Dbl sum = 0;
   for(Int i = 0; i < list.elms(); i++) sum += list[i].end - list[i].start;
   return sum;
}

// A hook set in VkRGProfileVk takes precedence over the engine's own setting, here and in
// AsyncDebug.
Bool AsyncPasses() { return VkRGProfileVk.asyncPassesEnabled ? VkRGProfileVk.asyncPassesEnabled() : VkAsyncPassesEnabled(); }
Bool AsyncDebug () { return VkRGProfileVk.asyncDebug         ? VkRGProfileVk.asyncDebug()         : VkAsyncDebug(); }

// Resolved at each call, so a wrapper put into GpuProfileVk later is picked up by the next
// read-back.
PFN_vkGetQueryPoolResults QueryResultsCall() { return GpuProfileVk.getQueryPoolResults ? GpuProfileVk.getQueryPoolResults : vkGetQueryPoolResults; }

// The profile's statistics are all 64-bit counters: every one is the increase over the frame
// (0 when it went down) except the two peaks, which are their values at frame close.
VkRGStats StatsIncrease(const VkRGStats &open, const VkRGStats &close)
{
   // The struct is handled as an array of 64-bit words. The assert proves that the size is a whole
   // number of words but not that each field is one, so a narrower field added here would be
   // subtracted together with its neighbour.
   constexpr Int Count = Int(sizeof(VkRGStats) / sizeof(ULong));
   static_assert(sizeof(VkRGStats) == Count * sizeof(ULong));
   ULong a[Count], b[Count], d[Count];
   std::memcpy(a, &open, sizeof a);
   std::memcpy(b, &close, sizeof b);
   // Opened at 10 and closed at 15 gives 5; closed at 3 gives 0, where the bare unsigned
   // subtraction would wrap to a huge number.
   for(Int i = 0; i < Count; i++) d[i] = b[i] > a[i] ? b[i] - a[i] : 0;
   VkRGStats out;
   std::memcpy(&out, d, sizeof out);
   // The peaks are levels, not counts, so the differences just computed for them are overwritten
   // with the closing values.
   out.transient_peak_live_bytes     = close.transient_peak_live_bytes;
   out.transient_peak_physical_bytes = close.transient_peak_physical_bytes;
   return out;
}

struct Calibration {
   // The host tick is meaningful only with bothDomains; after a device-only calibration it stays
   // 0. The deviation is in nanoseconds, as Vulkan reports it.
   ULong gpuTick = 0, hostTick = 0, deviation = 0;
   Bool  calibrated = false, bothDomains = false;
};

// Up to three tries for the device and host domains together, keeping the tightest pair; the
// device domain alone when none of them worked or there is no host domain.
Calibration Calibrate(UInt hostDomain, Dbl maxDeviationNs)
{
   Calibration c;
   // The KHR form is chosen only when the device reports it and its entry point resolves;
   // otherwise the EXT pointer is tried, which may be null.
   const Bool khr = VkDeviceCaps.calibratedTimestampsKhr && VkRGProfileGetCalibratedTimestamps(true);
   const PFN_vkGetCalibratedTimestampsEXT call = VkRGProfileGetCalibratedTimestamps(khr);
   if(!call || !VkLogicalDevice) return c;
   VkCalibratedTimestampInfoEXT infos[2];
   for(VkCalibratedTimestampInfoEXT &info : infos) { info = {}; info.sType = VK_STRUCTURE_TYPE_CALIBRATED_TIMESTAMP_INFO_EXT; }
   // The device domain must come first: the fallback below passes the same array with a count of
   // 1, and stamps[0] is read as the GPU tick.
   infos[0].timeDomain = VK_TIME_DOMAIN_DEVICE_EXT;
   infos[1].timeDomain = VkTimeDomainEXT(hostDomain);
   // Zero is the value of the device domain itself, so it can stand for having no host domain.
   if(hostDomain)
   {
      for(Int attempt = 0; attempt < 3; attempt++)
      {
         ULong stamps[2] = {}, deviation = 0;
         // A failure before any success ends the tries and leads to the device-only call. After a
         // success it costs just that one try, and the pair already held is kept.
         if(call(VkLogicalDevice, 2, infos, stamps, &deviation) != VK_SUCCESS)
         {
            if(!c.calibrated) break;
            continue;
         }
         // With a limit of 1000 ns and deviations of 5000, 3000 and 4000, all three tries run and
         // the second pair is kept.
         if(!c.calibrated || deviation < c.deviation)
         {
            c.gpuTick = stamps[0];
            c.hostTick = stamps[1];
            c.deviation = deviation;
            c.calibrated = c.bothDomains = true;
         }
         // A pair within the limit is good enough, so no further driver calls are spent on a
         // tighter one.
         if(Dbl(deviation) <= maxDeviationNs) break;
      }
      // A pair over the limit is still returned. The caller then keeps the frame calibrated but
      // does not set hostAligned, so host ticks are not placed on the GPU time line.
      if(c.calibrated) return c;
   }
   ULong stamp = 0, deviation = 0;
   if(call(VkLogicalDevice, 1, infos, &stamp, &deviation) == VK_SUCCESS)
   {
      c.gpuTick = stamp;
      c.deviation = deviation;
      c.calibrated = true;
   }
   return c;
}

struct StatusEntry { CChar8 *text; Int length; };
// N counts the terminating zero, so "none" has N = 5 and length 4. The lengths are fixed at
// compile time and no strlen is needed.
template<Int N> constexpr StatusEntry Entry(const Char8 (&text)[N]) { return {text, N - 1}; }
// Indexed by the status value, so the order has to follow the VK_RG_STATUS enumeration. An entry
// left out at the end would have a null text.
constexpr StatusEntry StatusTexts[VK_RG_STATUS_NUM] = {
   Entry(""), Entry("none"), Entry("complete"), Entry("cross-submit-unaligned"), Entry("query-missing"),
   Entry("incomplete"), Entry("abandoned"), Entry("skipped"), Entry("unattributed-prefix"), Entry("unattributed-cross-submit"),
   Entry("unattributed-skipped"), Entry("unattributed-skipped-unavailable"), Entry("unattributed-skipped-cross-submit"),
   Entry("unattributed-skipped-prefix"), Entry("previous_pass_end_to_skipped_pass_end"), Entry("top_to_bottom_latency_envelope"),
   Entry("unavailable"),
};

// A read-back resets each event by copying this record, which is never written. It is not const:
// knowing its zeros, the compiler would turn the copy into a string store, which is slower here.
ProfileEventResult BlankEvent;

[[gnu::noinline]] void FreeNames(ProfileEvent &ev) // a reused record's names: out of the loop, which mostly meets none
{
   if(ev.graph._d) ev.graph.del();
   if(ev.pass._d) ev.pass.del();
   if(ev.name._d) ev.name.del();
}

// A scope's names moved into its event as raw bytes: the scope keeps stale pointers and is never
// written, so its list must then be dropped without destroying it (ProfileScopeList::dropMoved). The
// event's previous names, from a reused record, are freed first.
void TakeNames(ProfileEvent &ev, const ProfileScope &scope)
{
   // The raw copies below overwrite the string pointers without running any assignment, so names
   // still held by a reused record would leak if they were not freed here.
   if(ev.graph._d || ev.pass._d || ev.name._d) FreeNames(ev);
   std::memcpy(static_cast<Ptr>(&ev.graph), static_cast<CPtr>(&scope.graph), sizeof(Str8));
   std::memcpy(static_cast<Ptr>(&ev.pass), static_cast<CPtr>(&scope.pass), sizeof(Str8));
   std::memcpy(static_cast<Ptr>(&ev.name), static_cast<CPtr>(&scope.name), sizeof(Str8));
}

// Assigned over reused submission and kick records, so no value of an earlier frame survives in a
// field that the current frame does not set.
const ProfileSubmissionRecord BlankSubmission;
const ProfileKickRecord       BlankKick;

struct Chain {                             // the previous pass end on one queue
   ULong endQueue = 0, endFrame = 0;       // under the queue's mask and under the frame mask
   // Without calibration, an end tick is compared only with ticks from this same command buffer.
   VkCommandBuffer commandBuffer = nullptr;
   Bool  valid = false;
};

// SignedTickDifference for a mask of the low bits (or 0), with top = (mask >> 1) + 1, the mask's top
// bit: the difference sign-extended from the mask's width, by flipping that bit and taking it off.
Long SignedUnderMask(ULong a, ULong b, ULong mask, ULong top) { return Long((((a - b) & mask) ^ top) - top); }

// The scopes turned into events in one pass, which also gathers what the later analyses need. Kept
// out of collect, and working on locals only: in one large function the compiler kept this loop's
// values on the stack, and the stores into the events could otherwise alias the frame's values.
struct EventPass {
   const ProfileScope *scopes = nullptr;
   ProfileEvent       *events = nullptr;   // as many as scopes, constructed
   Int   count = 0;
   // Points into the query results of the two pools. An index at or past pairCount has no result
   // and must not be read.
   const QueryPair *pairs[2] = {};
   UInt  pairCount[2] = {};
   // Durations are taken under the queue's own mask, positions on the shared time line under the
   // frame mask, which may be narrower.
   ULong queueMasks[2] = {};
   ULong mask = 0, gpuOrigin = 0, hostOrigin = 0;
   VkCommandBuffer frameCb = nullptr;      // the frame scope's command buffer
   Dbl   tickMs = 0, tickNs = 0;           // GPU tick and host tick lengths
   Bool  poolSubmitted[2] = {};
   // When hostSide is set, hostOrigin is non-zero and the host tick length is positive, so CPU
   // start times can be worked out.
   Bool  originFound = false, calibrated = false, gpuAligned = false, slotClosed = false, hostSide = false;
};

struct EventPassFrame {                    // what the pass works out for the frame itself
   Dbl  frameRecordMs = 0, gpuMs = 0;
   Bool gpuResolved = false, computeWorkPresent = false;
};

// Settled says that the frame was calibrated, found its origin, is GPU-aligned and has its host side,
// as the usual frame is, and Wide that the frame and both queues have 64-bit timestamps: the loop then
// loses the tests of those flags and the masking of the ticks.
template<Bool Settled, Bool Wide>
[[gnu::noinline]] void BuildEvents(const EventPass &in, ProfileFrame &frame, ProfileFrameChunks &chunks,
                                   ProfileIntervals &graphics, ProfileIntervals &compute, ProfileIntervals &stages)
{
   const ProfileScope *const scopes = in.scopes;
   ProfileEvent *const events = in.events;
   const Int   count = in.count;
   struct Queue {                          // one queue's values together: a scope reaches them through one pointer
      const QueryPair *pairs;
      ULong mask;
      UInt  pairCount;
      Bool  submitted;
      Chain chain;
      ProfileQueueCompletion sums;
   } queues[2];
   for(Int q = 0; q < 2; q++) queues[q] = {in.pairs[q], in.queueMasks[q], in.pairCount[q], in.poolSubmitted[q], {}, {}};
   const ULong mask = Wide ? ~0ull : in.mask, gpuOrigin = in.gpuOrigin, hostOrigin = in.hostOrigin;
   const ULong maskTop = (mask >> 1) + 1;  // the frame mask is its low bits
   const VkCommandBuffer frameCb = in.frameCb;
   const Dbl   tickMs = in.tickMs, tickNs = in.tickNs;
   // With Settled these are constant true and the flags in the input are ignored, so the caller
   // may choose that form only when all four really hold.
   const Bool  originFound = Settled || in.originFound, calibrated = Settled || in.calibrated, gpuAligned = Settled || in.gpuAligned;
   const Bool  hostSide = Settled || in.hostSide, slotClosed = in.slotClosed;
   EventPassFrame out;
   UInt incomplete = 0, missing = 0;
   const ProfileEventResult blank = BlankEvent; // a local the event stores cannot alias: its values can stay in registers
   ProfileEvent *ev = events;
   // The list order matters: a pass is measured from the end of the pass before it on the same
   // queue, which the chain carries from one iteration to the next.
   for(const ProfileScope *next = scopes, *const end = scopes + count; next != end; next++, ev++)
   {
      const ProfileScope &scope = *next;
      // Any non-zero pool counts as queue 1, the compute queue; this keeps the index within the
      // two-element arrays.
      const Int q = scope.pool ? 1 : 0;
      Queue &queue = queues[q];
      const ULong queueMask = Wide ? ~0ull : queue.mask;
      const QueryPair *const pool = queue.pairs;
      const Bool submitted = queue.submitted;
      const UInt beginQuery = scope.beginQuery, endQuery = scope.endQuery;
      // The range test comes before the read, so an index that was never given a query is treated
      // as unavailable instead of reading past the results.
      const Bool beginAvailable = beginQuery < queue.pairCount && pool[beginQuery].available; // as QueryAvailable
      const Bool endAvailable   = endQuery   < queue.pairCount && pool[endQuery  ].available;
      // An unavailable query reads as 0, which is not a real time. The tests further down keep
      // such a value out of durations and out of the chain.
      const ULong rawBegin = beginAvailable ? pool[beginQuery].value : 0;
      const ULong rawEnd   = endAvailable   ? pool[endQuery  ].value : 0;
      const Byte kind = scope.kind;        // the scope's flags as locals: the event's stores could otherwise alias them
      const Bool executed = scope.executed, ended = scope.ended;
      const VkCommandBuffer commandBuffer = scope.commandBuffer;

      // The result part is cleared before anything is set, because the event may be a reused
      // element and several fields below are written only on some paths.
      static_cast<ProfileEventResult &>(*ev) = blank;
      static_cast<ProfileScopeCounters &>(*ev) = scope; // serial, resources, barriers and host ticks as one block
      TakeNames(*ev, scope);                // the slot's names move: its scope list is dropped right after this loop
      ev->queue = Byte(q);
      ev->kind  = kind;
      ev->executed = executed;
      // The end must not precede the begin, since the subtraction is unsigned and would wrap. A
      // begin tick of 0 means that none was recorded.
      if(scope.cpuValid && scope.cpuBegin && scope.cpuEnd >= scope.cpuBegin)
      {
         ev->cpuRecordValid = true;
         // A duration needs no origin, so it is valid even when the frame has no host side; the
         // start time below does need one.
         ev->cpuDurationMs = HostMs(Long(scope.cpuEnd - scope.cpuBegin), tickNs);
         if(hostSide)
         {
            // The unsigned difference is read as signed: a scope begun at tick 900 with the origin
            // at 1000 starts at -100 ticks, not at a huge positive time.
            ev->cpuStartMs = HostMs(Long(scope.cpuBegin - hostOrigin), tickNs);
            if(kind == VK_RG_SCOPE_FRAME) out.frameRecordMs = ev->cpuDurationMs;
            if(kind == VK_RG_SCOPE_CHUNK) chunks.cpu.add(ProfileInterval{ev->cpuStartMs, ev->cpuStartMs + ev->cpuDurationMs});
         }
      }
      // Chunks are listed whatever their status, because resolveFrame takes the position in this
      // list as the submission ordinal. Leaving out a failed chunk would shift all later ones onto
      // the wrong submission.
      if(kind == VK_RG_SCOPE_CHUNK) chunks.events[q].add(Int(next - scopes));

      Bool timed = false;
      // The first matching case wins. A scope that did not execute is skipped even if it was never
      // ended, and an executed one must have ended and been submitted before its queries are
      // looked at.
      if(!executed) ev->status = VK_RG_STATUS_SKIPPED;
      else if(!ended || (kind == VK_RG_SCOPE_FRAME && !slotClosed)) { ev->status = VK_RG_STATUS_INCOMPLETE; incomplete++; }
      else if(!submitted) { ev->status = VK_RG_STATUS_ABANDONED; incomplete++; }
      else if(!beginAvailable || !endAvailable) { ev->status = VK_RG_STATUS_QUERY_MISSING; missing++; }
      else if((kind == VK_RG_SCOPE_FRAME || kind == VK_RG_SCOPE_STAGE) && scope.crossSubmit && !calibrated) { ev->status = VK_RG_STATUS_CROSS_SUBMIT_UNALIGNED; timed = true; }
      else { ev->status = VK_RG_STATUS_COMPLETE; ev->complete = timed = true; }

      // This includes unaligned cross-submit scopes: they get ticks and a duration, but as they
      // are not complete they stay out of the frame's GPU time and the busy intervals.
      if(timed)
      {
         ev->gpuBegin = rawBegin & mask;
         ev->gpuEnd   = rawEnd & mask;
         // The subtraction is modular, so one wrap of the counter does no harm. With an 8-bit
         // mask, begin 250 and end 4 give 10 ticks.
         ev->durationMs = Dbl((rawEnd - rawBegin) & queueMask) * tickMs; // the queue mask is its low bits
         // Without calibration, ticks of different command buffers are not compared, so only
         // scopes in the frame scope's command buffer get a position.
         ev->timelineValid = originFound && (calibrated || commandBuffer == frameCb);
         // The start is signed, since a scope may begin before the origin, for example on the
         // other queue.
         if(ev->timelineValid) ev->startMs = Dbl((Wide ? Long(ev->gpuBegin - gpuOrigin) : SignedUnderMask(ev->gpuBegin, gpuOrigin, mask, maskTop))) * tickMs;
         if(ev->complete && kind == VK_RG_SCOPE_FRAME) { out.gpuMs = ev->durationMs; out.gpuResolved = true; }
         if(ev->complete && kind == VK_RG_SCOPE_CHUNK && q == 1) out.computeWorkPresent = true;
         if(ev->complete && ev->timelineValid && gpuAligned)
         {
            const ProfileInterval interval{ev->startMs, ev->startMs + ev->durationMs};
            // Stage scopes are gathered from the graphics queue alone, as they later tell how much
            // of the graphics busy time has a name.
            if(kind == VK_RG_SCOPE_CHUNK) (q ? compute : graphics).add(interval);
            else if(kind == VK_RG_SCOPE_STAGE && q == 0) stages.add(interval);
         }
      }
      // Frame, stage and chunk scopes enclose passes; letting them into the chain would make a
      // pass start from the end of its own container.
      if(kind != VK_RG_SCOPE_PASS) continue;

      Chain &chain = queue.chain;
      ProfileQueueCompletion &sums = queue.sums;
      // The end query alone is enough to carry the chain on, so the two are kept apart. Neither
      // counts when the scope was left open or its pool was not submitted.
      const Bool hasBegin = ended && submitted && beginAvailable, hasEnd = ended && submitted && endAvailable;
      // The previous end is usable when it lies in the same command buffer or when the frame is
      // calibrated; otherwise the distance to it means nothing.
      const Bool linked = chain.valid && (calibrated || commandBuffer == chain.commandBuffer);
      // The value for an executed pass that is not complete; the two branches below replace it for
      // the other cases.
      ev->completionStatus = ev->status;
      if(ev->complete && executed)
      {
         if(linked)
         {
            ev->completionBegin = chain.endFrame;
            // Measured from end to end, so overlapping passes are not counted twice. If the
            // previous pass ended at 1000 and this one ran from 900 to 1500, its own duration is
            // 600 ticks but 500 are attributed to it.
            ev->completionDurationMs = Dbl((rawEnd - chain.endQueue) & queueMask) * tickMs;
            ev->completionValid = true;
            ev->completionStatus = VK_RG_STATUS_COMPLETE;
            ev->completionTimelineValid = ev->timelineValid;
            if(ev->completionTimelineValid) ev->completionStartMs = Dbl((Wide ? Long(ev->completionBegin - gpuOrigin) : SignedUnderMask(ev->completionBegin, gpuOrigin, mask, maskTop))) * tickMs;
            sums.attributedMs += ev->completionDurationMs;
         }
         else
         {
            // A valid chain that is not linked means that the previous end is in another command
            // buffer. No chain at all means the first pass on the queue, or one that follows a
            // pass without an end.
            ev->completionStatus = chain.valid ? VK_RG_STATUS_UNATTRIBUTED_CROSS_SUBMIT : VK_RG_STATUS_UNATTRIBUTED_PREFIX;
            ev->completionBegin = ev->gpuBegin;
            ev->completionStartMs = ev->startMs;
            ev->completionTimelineValid = ev->timelineValid;
            // The begin-to-end time may include work of earlier passes, so it is summed apart from
            // the attributed time and not mixed into it.
            ev->unattributedEnvelopeMs = ev->durationMs;
            sums.unattributedPasses++;
            sums.unattributedEnvelopeMs += ev->unattributedEnvelopeMs;
         }
      }
      else if(!executed)
      {
         // The assumed outcome, replaced below if either kind of interval can be formed.
         ev->completionStatus = VK_RG_STATUS_UNATTRIBUTED_SKIPPED_UNAVAILABLE;
         // Repeats the rule of timelineValid, which was not worked out for this scope because a
         // skipped scope is not timed.
         const Bool onTimeline = originFound && (calibrated || commandBuffer == frameCb);
         if(hasBegin) ev->gpuBegin = rawBegin & mask;
         if(hasEnd) ev->gpuEnd = rawEnd & mask;
         // The previous pass's end is preferred to the scope's own begin, and this way needs just
         // the end query.
         if(hasEnd && linked)
         {
            ev->completionBegin = chain.endFrame;
            ev->skippedIntervalMs = Dbl((rawEnd - chain.endQueue) & queueMask) * tickMs;
            ev->skippedIntervalValid = true;
            ev->completionStatus = VK_RG_STATUS_UNATTRIBUTED_SKIPPED;
            ev->skippedBasis = VK_RG_STATUS_BASIS_PREVIOUS_PASS_END;
            ev->completionTimelineValid = onTimeline;
         }
         else if(hasBegin && hasEnd)
         {
            // Without a usable previous end, the scope's own two queries bound the interval, and
            // the basis records that this is a looser measure.
            ev->completionBegin = rawBegin & mask;
            ev->skippedIntervalMs = Dbl((rawEnd - rawBegin) & queueMask) * tickMs;
            ev->skippedIntervalValid = true;
            ev->completionStatus = chain.valid ? VK_RG_STATUS_UNATTRIBUTED_SKIPPED_CROSS_SUBMIT : VK_RG_STATUS_UNATTRIBUTED_SKIPPED_PREFIX;
            ev->skippedBasis = VK_RG_STATUS_BASIS_LATENCY_ENVELOPE;
            ev->completionTimelineValid = onTimeline;
         }
         else
         {
            ev->skippedBasis = VK_RG_STATUS_UNAVAILABLE;
            // Ended and submitted but without results is a missing query; otherwise the scope
            // itself was not finished. Skipped scopes were counted as neither in the status tests
            // above.
            if(ended && submitted) missing++; else incomplete++;
         }
         if(ev->completionTimelineValid) ev->completionStartMs = Dbl((Wide ? Long(ev->completionBegin - gpuOrigin) : SignedUnderMask(ev->completionBegin, gpuOrigin, mask, maskTop))) * tickMs;
         // Counted even when no interval could be measured, so the count may exceed the number of
         // times that went into the sum.
         sums.skippedIntervals++;
         if(ev->skippedIntervalValid) sums.skippedIntervalMs += ev->skippedIntervalMs;
      }
      // Skipped passes carry the chain on as well. A pass without an end breaks it, so the next
      // pass is reported as unattributed instead of being charged with the lost pass's time.
      if(hasEnd)
      {
         chain.endQueue = rawEnd & queueMask;
         chain.endFrame = rawEnd & mask;
         chain.commandBuffer = commandBuffer;
         chain.valid = true;
      }
      else chain.valid = false;
   }
   frame.frameRecordMs = out.frameRecordMs;
   frame.gpuMs = out.gpuMs;
   frame.gpuResolved = out.gpuResolved;
   frame.computeWorkPresent = out.computeWorkPresent;
   frame.completion[0] = queues[0].sums;
   frame.completion[1] = queues[1].sums;
   frame.incompleteEvents += incomplete;
   frame.missingQueries   += missing;
}

} // namespace

// A value outside the table gives an empty text here and a length of 0 below, so the two agree.
CChar8 *ProfileStatusText::data()const { return _status < VK_RG_STATUS_NUM ? StatusTexts[_status].text : ""; }
Int ProfileStatusText::length()const { return _status < VK_RG_STATUS_NUM ? StatusTexts[_status].length : 0; }

ProfileStatusText &ProfileStatusText::operator=(CChar8 *text)
{
   // Null and unknown texts both end up as the empty status. The search starts at 1 because entry
   // 0 is that empty text.
   _status = VK_RG_STATUS_EMPTY;
   if(!text) return *this;
   for(Int i = 1; i < Int(VK_RG_STATUS_NUM); i++)
      if(!std::strcmp(text, StatusTexts[i].text)) { _status = VK_RG_STATUS(i); break; }
   return *this;
}

Long SignedTickDifference(ULong a, ULong b, ULong mask)
{
   // Example with an 8-bit mask: 5 against 251 gives 10, while 251 against 5 gives 246, which is
   // over 127 and becomes -10. The result is right as long as the true distance is below half the
   // counter's range.
   const ULong d = ((a & mask) - (b & mask)) & mask;
   return d > mask / 2 ? Long(d - mask - 1) : Long(d); // the wrap below mask + 1; for all ones this is the two's complement of d
}

// The count is compared as unsigned, so a very large index is out of range and does not turn
// negative.
Bool QueryAvailable(const QueryResults &results, UInt query) { return query < UInt(results.elms()) && results[Int(query)].available != 0; }

// Both lists must be sorted and free of overlaps, as MergeIntervals leaves them. Example: 0-4 and
// 6-10 against 3-7 share 3-4 and 6-7, so the result is 2.
Dbl IntervalOverlap(const ProfileIntervals &a, const ProfileIntervals &b)
{
   Dbl sum = 0;
   Int i = 0, j = 0;
   while(i < a.elms() && j < b.elms())
   {
      const Dbl from = a[i].start > b[j].start ? a[i].start : b[j].start;
      const Dbl to   = a[i].end   < b[j].end   ? a[i].end   : b[j].end;
      if(to > from) sum += to - from;
      // The interval that ends first cannot meet anything further in the other list, so that side
      // moves on; the longer one may still meet the next.
      if(a[i].end < b[j].end) i++; else j++;
   }
   return sum;
}

// Works in place and leaves sorted, disjoint intervals. Example: 5-7, 0-3, 2-4 and 4-4 become 0-4
// and 5-7.
void MergeIntervals(ProfileIntervals &list)
{
   // The write position never passes the read position, so no interval is overwritten before it
   // has been read. The merge loop below relies on the same thing.
   Int kept = 0;
   for(Int i = 0; i < list.elms(); i++)    // empty ones first, so the sort sees fewer
      if(list[i].start < list[i].end) list[kept++] = list[i];
   list.setNum(kept);
   Bool sorted = true;                     // scopes mostly come in start order: the sort is then skipped
   for(Int i = 1; sorted && i < list.elms(); i++) sorted = list[i - 1].start <= list[i].start;
   if(!sorted) Sort(list.data(), list.elms(), Int(sizeof(ProfileInterval)), ByStart);
   Int merged = 0;
   for(Int i = 0; i < list.elms(); i++)
   {
      // Touching intervals are joined too, as the comparison includes equality: 0-3 and 3-5 become
      // 0-5.
      if(merged && list[i].start <= list[merged - 1].end)
      {
         // An interval that lies inside the previous one must not shorten it: 0-10 followed by 2-5
         // stays 0-10.
         if(list[i].end > list[merged - 1].end) list[merged - 1].end = list[i].end;
      }
      else list[merged++] = list[i];
   }
   list.setNum(merged);
}

void HostSpan::set(ULong from, ULong to, ULong hostOrigin, Dbl hostTickNs)
{
   begin = from;
   end = to;
   startMs = durationMs = 0;
   // A zero begin means that the moment was not recorded. An end before the begin is rejected too,
   // as the unsigned difference would wrap.
   valid = from && to >= from && hostTickNs > 0;
   if(!valid) return;
   durationMs = HostMs(Long(to - from), hostTickNs);
   // Without an origin the span stays valid with its duration, but startMs stays 0 and says
   // nothing about its position.
   if(hostOrigin) startMs = HostMs(Long(from - hostOrigin), hostTickNs);
}

// Sets every field to its default while keeping the storage of the three lists, so a frame
// collected into the same record can reuse it.
void ProfileFrame::reset()
{
   Memc<ProfileEvent> e;
   Memc<ProfileSubmissionRecord> s;
   Memc<ProfileKickRecord> k;
   e.swap(events);
   s.swap(submissions);
   k.swap(kickDecisions);
   // The lists must be swapped out before this, or their storage would be destroyed with the
   // record.
   this->~ProfileFrame();
   new(this) ProfileFrame;
   // The lists come back with their old elements. Whoever fills the frame must set their size and
   // overwrite them; the old event names are freed by TakeNames.
   events.swap(e);
   submissions.swap(s);
   kickDecisions.swap(k);
}

Bool VkRGProfileClass::readPool(const VkRGProfileSlot &slot, Int pool, QueryResults &results)
{
   results.clear();
   if(pool < 0 || pool > 1) return false;
   const UInt used = slot.queriesUsed[pool];
   // A pool without queries is a success with an empty result.
   if(!used) return true;
   // The results stay empty here, so QueryAvailable refuses every index and the scopes are marked
   // accordingly.
   if(!slot.pools[pool] || !slot.poolSubmitted[pool] || !VkLogicalDevice) return false;
   // Zeroed first, so a pair that the driver does not write counts as unavailable.
   results.setNumZero(Int(used));
   // The call does not ask Vulkan to wait. VK_NOT_READY is therefore a normal outcome: each pair
   // carries its own availability, and the ready ones are still used.
   const VkResult r = QueryResultsCall()(VkLogicalDevice, slot.pools[pool], 0, used, size_t(used) * sizeof(QueryPair), results.data(),
                                         sizeof(QueryPair), VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
   if(r == VK_SUCCESS || r == VK_NOT_READY) return true;
   std::memset(static_cast<Ptr>(results.data()), 0, size_t(used) * sizeof(QueryPair)); // a failed read leaves every query missing
   return false;
}

void VkRGProfileClass::collect(Int s)
{
   if(!setUp || s < 0 || s > 1) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   // Tested again because the profiler may have been shut down while this thread waited for the
   // lock.
   if(!setUp) return;
   VkRGProfileSlot &slot = slots[s];
   // An unopened slot holds nothing to collect, so a repeated call does no work.
   if(!slot.open) return;
   if(!slot.poolSubmitted[0]) { resetSlot(slot); return; } // never reached its queue: no record

   // The buffers belong to the profiler and are reused from one read-back to the next; they are
   // read and written under the lock taken above.
   QueryResults *const results = queryResults;
   readPool(slot, 0, results[0]);          // what could not be read stays unavailable: its scopes say so
   readPool(slot, 1, results[1]);

   // Decided before the counter goes up. With warmupFrames at 60, the frame collected while
   // collectedFrames is 59 goes to scratch and the next is the first captured one.
   const Bool captured = !reportWritten && Int(collectedFrames) >= warmupFrames && frames.elms() < captureFrames;
   collectedFrames++;
   // Frames outside the capture are still worked out in full, in the scratch record, because the
   // fog policy at the end needs them.
   ProfileFrame &frame = captured ? frames.New() : scratch;
   frame.reset();

   frame.profileFrame   = slot.profileFrame;
   frame.appFrame       = slot.appFrame;
   frame.queryOverflows = slot.queryOverflows;
   frame.asyncFog       = slot.asyncFog;
   frame.features       = slot.features;
   frame.stats          = StatsIncrease(slot.validationOpen, slot.validationClose);

   // calibration
   const Bool computeQueries = slot.queriesUsed[1] > 0;
   Bool bothDomains = false;
   if(calibratedTimestamps)
   {
      const Calibration c = Calibrate(hostTimeDomain, maxCalibrationDeviationNs);
      if(c.calibrated)
      {
         frame.calibrated = true;
         bothDomains = c.bothDomains;
         frame.calibrationGpuTick = c.gpuTick;
         // Left at 0 for a device-only calibration, which has no host tick to pair with.
         frame.calibrationHostTick = c.bothDomains ? c.hostTick : 0;
         frame.calibrationDeviationNs = Dbl(c.deviation);
         if(frame.calibrationDeviationNs > maxObservedDeviationNs) maxObservedDeviationNs = frame.calibrationDeviationNs;
         // When the compute queue has queries but no timestamp bits, its ticks cannot share a time
         // line with the graphics queue, and the busy analysis is left out.
         frame.gpuAligned  = !(computeQueries && !computeTimestampBits);
         frame.hostAligned = c.bothDomains && frame.calibrationDeviationNs <= maxCalibrationDeviationNs;
      }
   }
   UInt width = graphicsTimestampBits;
   // The frame uses the narrower width: with 64 bits on graphics and 36 on compute, positions are
   // compared under 36 bits. A compute width of 0 gives width 0, for which the graphics mask is
   // used.
   if(computeQueries && computeTimestampBits < width) width = computeTimestampBits;
   const ULong mask = width ? TimestampBitsMask(width) : graphicsMask;
   frame.timestampMask = mask;
   // Brought to the same width as gpuOrigin, against which resolveFrame measures it.
   frame.calibrationGpuTick &= mask;
   frame.hostTickNs = hostTickNs;

   // origin
   const Int scopes = slot.scopes.elms();
   const ProfileScope *const frameScope = slot.frameScope >= 0 && slot.frameScope < scopes ? &slot.scopes[slot.frameScope] : nullptr;
   const VkCommandBuffer frameCb = frameScope ? frameScope->commandBuffer : nullptr;
   if(frameScope) frame.hostOrigin = frameScope->cpuBegin;
   // If the frame scope has no CPU begin, the first scope in the list that has one supplies the
   // origin.
   for(Int i = 0; !frame.hostOrigin && i < scopes; i++) frame.hostOrigin = slot.scopes[i].cpuBegin;
   // The GPU origin comes from pool 0 alone, first from the frame scope and otherwise from the
   // first scope whose begin query is available.
   if(frameScope && frameScope->pool == 0 && QueryAvailable(results[0], frameScope->beginQuery))
   {
      frame.gpuOrigin = results[0][Int(frameScope->beginQuery)].value & mask;
      frame.originFound = true;
   }
   for(Int i = 0; !frame.originFound && i < scopes; i++)
   {
      const ProfileScope &scope = slot.scopes[i];
      if(scope.pool == 0 && QueryAvailable(results[0], scope.beginQuery))
      {
         frame.gpuOrigin = results[0][Int(scope.beginQuery)].value & mask;
         frame.originFound = true;
      }
   }
   // Placing a host tick on the GPU time line needs both origins, a pair taken in both domains
   // with a small enough deviation, and a known tick length.
   frame.hostTimelineValid = frame.originFound && frame.hostOrigin && frame.hostAligned && bothDomains && hostTickNs > 0;

   // events and queue-completion attribution
   ProfileIntervals graphics, compute, stages; // complete scopes on the GPU time line, gathered for the busy analysis
   ProfileFrameChunks chunks;
   EventPass pass;
   pass.scopes = slot.scopes.data();
   pass.count  = scopes;
   frame.events.setNum(scopes);            // a reused record keeps its elements
   pass.events = frame.events.data();
   for(Int q = 0; q < 2; q++)
   {
      pass.pairs[q] = results[q].data();
      pass.pairCount[q] = UInt(results[q].elms());
      pass.poolSubmitted[q] = slot.poolSubmitted[q];
   }
   // These stay at each queue's own width even when the frame mask is narrower, so long durations
   // are not cut to the common width.
   pass.queueMasks[0] = graphicsMask;
   pass.queueMasks[1] = computeMask;
   pass.mask = mask;
   pass.gpuOrigin = frame.gpuOrigin;
   pass.hostOrigin = frame.hostOrigin;
   pass.frameCb = frameCb;
   pass.tickMs = timestampPeriod * 1e-6;
   pass.tickNs = hostTickNs;
   pass.originFound = frame.originFound;
   pass.calibrated = frame.calibrated;
   pass.gpuAligned = frame.gpuAligned;
   pass.slotClosed = slot.closed;
   pass.hostSide = frame.hostOrigin && hostTickNs > 0; // the host side is resolved: CPU starts are relative to the origin
   const Bool settled = pass.calibrated && pass.originFound && pass.gpuAligned && pass.hostSide;
   // All three masks must be full, because the wide form drops the queue masks as well as the
   // frame mask.
   const Bool wide = mask == ~0ull && graphicsMask == ~0ull && computeMask == ~0ull;
   if(settled && wide) BuildEvents<true, true>(pass, frame, chunks, graphics, compute, stages);
   else if(settled) BuildEvents<true, false>(pass, frame, chunks, graphics, compute, stages);
   else if(wide) BuildEvents<false, true>(pass, frame, chunks, graphics, compute, stages);
   else BuildEvents<false, false>(pass, frame, chunks, graphics, compute, stages);
   // From here on the slot's scopes are gone, and with them what frameScope points to. The later
   // steps read only the slot's submissions and kick decisions.
   slot.scopes.dropMoved();                // at once: every scope's names now belong to its event

   // how the queues were busy
   if(frame.gpuAligned)
   {
      // Merging has to come before the sums and overlaps below, which count shared time twice or
      // miss it on unsorted lists.
      MergeIntervals(graphics);
      MergeIntervals(compute);
      MergeIntervals(stages);
      frame.graphicsBusyMs = Length(graphics);
      frame.computeBusyMs  = Length(compute);
      frame.overlapMs = IntervalOverlap(graphics, compute);
      if(frame.computeBusyMs > 0) frame.computeCoveredPercent = frame.overlapMs / frame.computeBusyMs * 100;
      if(frame.graphicsBusyMs > 0)
      {
         frame.graphicsCoveredPercent = frame.overlapMs / frame.graphicsBusyMs * 100;
         frame.namedGraphicsMs = IntervalOverlap(stages, graphics);
         frame.unattributedGraphicsMs = frame.graphicsBusyMs - frame.namedGraphicsMs;
         // The two values are separate floating-point sums, so rounding could leave a tiny
         // negative rest.
         if(frame.unattributedGraphicsMs < 0) frame.unattributedGraphicsMs = 0;
         frame.namedCoveredPercent = frame.namedGraphicsMs / frame.graphicsBusyMs * 100;
         frame.coverageValid = true;
      }
      Bool any = false;
      Dbl first = 0, last = 0;
      for(const ProfileIntervals *list : {&graphics, &compute})
         for(Int i = 0; i < list->elms(); i++)
         {
            const ProfileInterval &v = (*list)[i];
            if(!any || v.start < first) first = v.start;
            if(!any || v.end > last) last = v.end;
            any = true;
         }
      if(any && last > first)
      {
         frame.criticalSpanMs = last - first;
         // Busy time on either queue is the sum less the overlap. With a span of 10, graphics 6,
         // compute 5 and overlap 3, the queues are busy for 8 and the gap is 2.
         const Dbl gap = frame.criticalSpanMs - (frame.graphicsBusyMs + frame.computeBusyMs - frame.overlapMs);
         frame.unattributedGapMs = gap > 0 ? gap : 0;
      }
   }

   // the host phase row, then its spans, the cadence and the worker's values
   HostPhaseRow row{};
   Bool haveRow = false;
   {
      // Taken while GpuProfile.lock is held, so code that needs both locks must take them in this
      // order or risk a deadlock.
      const ScopedSyncLock guard(lock);
      HostPhaseRow &current = submit.current[s];
      // The row is copied out and cleared, so it is used once. If its serial belongs to another
      // frame it is left alone, counted as a lifecycle error, and this frame goes without host
      // phases.
      if(current.serial == frame.profileFrame) { row = current; current = HostPhaseRow{}; haveRow = true; }
      else submit.lifecycleErrors++;
      if(haveRow)
      {
         // A frame starts at its fence wait or, if none was recorded, at its acquire.
         frame.frameStartTick = row.fenceWaitBegin ? row.fenceWaitBegin : row.acquireBegin;
         if(frame.frameStartTick && lastFrameStartTick && frame.frameStartTick >= lastFrameStartTick && hostTickNs > 0)
         {
            frame.cadenceMs = HostMs(Long(frame.frameStartTick - lastFrameStartTick), hostTickNs);
            frame.cadenceValid = true;
         }
         // Moves forward only, so a frame that reports an earlier start cannot spoil the next
         // cadence.
         if(frame.frameStartTick > lastFrameStartTick) lastFrameStartTick = frame.frameStartTick;
      }
   }
   if(haveRow)
   {
      const ULong origin = frame.hostOrigin;
      frame.fenceWait.set(row.fenceWaitBegin, row.fenceWaitEnd, origin, hostTickNs);
      frame.acquire  .set(row.acquireBegin, row.acquireEnd, origin, hostTickNs);
      frame.present  .set(row.presentBegin, row.presentEnd, origin, hostTickNs);
      frame.workerEnabled = row.workerEnabled;
      frame.enqueued  = row.enqueued;
      frame.submitted = row.submitted;
      frame.completed = row.completed;
      frame.presented = row.presented;
      frame.outOfDate = row.outOfDate;
      frame.error     = row.error;
      frame.depthBefore = row.depthBefore;
      frame.depthAfter  = row.depthAfter;
      frame.highWater   = row.highWater;
      frame.retirementTick = row.retirementTick;
      frame.enqueueWait  .set(row.enqueueWaitBegin, row.enqueueWaitEnd, origin, hostTickNs);
      frame.workerSubmit .set(row.workerSubmitBegin, row.workerSubmitEnd, origin, hostTickNs);
      frame.workerPresent.set(row.workerPresentBegin, row.workerPresentEnd, origin, hostTickNs);
      // The three worker latencies are counted from the end of the enqueue wait, so time spent
      // waiting for room is not part of them.
      const ULong enqueued = row.enqueueWaitEnd;
      if(enqueued && hostTickNs > 0)
      {
         auto latency = [&](ULong later, Dbl &ms, Bool &valid) {
            // As enqueued is non-zero here, a later tick of 0, meaning not recorded, fails this
            // test as well.
            valid = later >= enqueued;
            ms = valid ? HostMs(Long(later - enqueued), hostTickNs) : 0;
         };
         latency(row.workerSubmitEnd, frame.enqueueToSubmitMs, frame.enqueueToSubmitValid);
         latency(row.workerPresentEnd, frame.enqueueToPresentReturnMs, frame.enqueueToPresentReturnValid);
         latency(row.retirementTick, frame.retirementLatencyMs, frame.retirementLatencyValid);
      }
   }

   resolveFrame(frame, slot, chunks);
   applyAsyncFogPolicy(frame);
   // The slot is reset last because resolveFrame still reads its submissions and kick decisions.
   resetSlot(slot);
   if(captured && frames.elms() >= captureFrames) captureComplete = true;
}

void VkRGProfileClass::resolveFrame(ProfileFrame &frame, const VkRGProfileSlot &slot, ProfileFrameChunks &chunks)
{
   if(!frame.hostOrigin || !(hostTickNs > 0))
   {
      // ProfileFrame::reset keeps the old list elements, so they are dropped here, or records of
      // an earlier frame would appear in this one.
      frame.submissions.setNum(0);
      frame.kickDecisions.setNum(0);
      return;
   }
   const Dbl tickNs = hostTickNs;
   const ULong origin = frame.hostOrigin;

   // Chunks recorded at the same time on several threads are merged, so the envelope counts their
   // shared time once.
   MergeIntervals(chunks.cpu);
   frame.commandBufferEnvelopeMs = Length(chunks.cpu);

   // the GPU time line at a host tick: the host distance to the calibration pair, then the GPU
   // distance from the pair to the origin
   const Dbl gpuPairMs = Dbl(SignedTickDifference(frame.calibrationGpuTick, frame.gpuOrigin, frame.timestampMask)) * timestampPeriod * 1e-6;
   // Example: with the pair 6 ms after the GPU origin and a host tick 4 ms before the pair, the
   // result is -4 + 6 = 2 ms. The signed cast matters because the tick usually precedes the pair.
   auto timeline = [&](ULong tick) { return HostMs(Long(tick - frame.calibrationHostTick), tickNs) + gpuPairMs; };
   // Finds the n-th chunk scope of a queue, or null when there is none. It relies on chunks being
   // listed in submission order.
   auto chunk = [&](Byte queue, UInt n) -> const ProfileEvent * {
      if(queue > 1) return nullptr;
      const Memt<Int, 512> &list = chunks.events[queue];
      return n < UInt(list.elms()) ? &frame.events[list[Int(n)]] : nullptr;
   };

   ULong latestGraphics = 0;
   frame.submissions.setNum(slot.submissions.elms());
   for(Int i = 0; i < slot.submissions.elms(); i++)
   {
      const ProfileSubmission &sub = slot.submissions[i];
      ProfileSubmissionRecord &rec = frame.submissions[i];
      rec = BlankSubmission;
      rec.reason = sub.reason;
      rec.ordinal = sub.ordinal;
      rec.queue = sub.queue;
      rec.midFrame = sub.midFrame;
      rec.detailsRecorded = sub.detailsRecorded;
      rec.workerEnqueue = sub.queue == 0 && sub.detailsRecorded && !sub.midFrame && Equal(Text(sub.reason), "final", false) && frame.enqueued;
      // When the worker made the submission, the end of its submit call is the real hand-over
      // time; otherwise the tick stored with the submission is used.
      rec.hostSubmitTick = rec.workerEnqueue && frame.workerSubmit.valid ? frame.workerSubmit.end : sub.submitTick;
      rec.cpuStartTick = sub.phaseBegin[0];
      for(Int p = 0; p < 4; p++)
         if(sub.phaseBegin[p] && sub.phaseEnd[p] >= sub.phaseBegin[p])
         {
            rec.phaseMs[p] = HostMs(Long(sub.phaseEnd[p] - sub.phaseBegin[p]), tickNs);
            rec.phaseValid[p] = true;
         }
      if(rec.hostSubmitTick)
      {
         rec.cpuStartMs = HostMs(Long(rec.hostSubmitTick - origin), tickNs);
         // Uses the submission's own tick, not the worker's, so frameSubmitMs below does not
         // include the worker's delay.
         if(sub.queue == 0 && sub.submitTick > latestGraphics) latestGraphics = sub.submitTick;
      }
      if(frame.hostTimelineValid && rec.hostSubmitTick)
      {
         rec.submitTimelineMs = timeline(rec.hostSubmitTick);
         rec.timelineValid = true;
         if(rec.cpuStartTick) rec.cpuStartTimelineMs = timeline(rec.cpuStartTick);
         const ProfileEvent *const ev = chunk(rec.queue, rec.ordinal);
         if(ev && ev->complete && ev->timelineValid)
         {
            const Dbl latency = ev->startMs - rec.submitTimelineMs;
            // The deviation of the calibration can put the GPU start slightly before the submit;
            // such a latency is shown as 0.
            rec.submitToGpuStartMs = latency > 0 ? latency : 0;
            rec.latencyValid = true;
         }
      }
   }

   frame.kickDecisions.setNum(slot.kickDecisions.elms());
   for(Int i = 0; i < slot.kickDecisions.elms(); i++)
   {
      ProfileKickRecord &rec = frame.kickDecisions[i];
      rec = BlankKick;
      rec.decision = slot.kickDecisions[i];
      if(rec.decision.hostTick)
      {
         rec.cpuStartMs = HostMs(Long(rec.decision.hostTick - origin), tickNs);
         rec.timelineValid = frame.hostTimelineValid;
      }
      const ProfileKickDecision &d = rec.decision;
      // The outcome of a kick can be checked only if it led to a submission, its cost was reported
      // back, and both time lines are usable. Otherwise the record keeps its decision without
      // actual values.
      if(!d.kick || !d.submissionOrdinalValid || !d.feedbackRecorded || !frame.gpuAligned || !frame.hostTimelineValid) continue;
      const ProfileSubmissionRecord *k = nullptr, *next = nullptr;
      for(Int j = 0; j < frame.submissions.elms(); j++)
      {
         const ProfileSubmissionRecord &sub = frame.submissions[j];
         if(sub.queue != 0) continue;
         if(!k && sub.ordinal == d.submissionOrdinal) k = &sub;
         // The following graphics submission is needed because the start of its CPU work closes
         // the window in which the kicked chunk could run alongside the CPU.
         if(!next && sub.ordinal == d.submissionOrdinal + 1) next = &sub;
      }
      if(!k || !next || !k->timelineValid || !next->cpuStartTick) continue;
      const ProfileEvent *const ev = chunk(0, d.submissionOrdinal);
      const Dbl v = k->submitTimelineMs, w = next->cpuStartTimelineMs;
      if(!ev || !ev->complete || !ev->timelineValid || v > w) continue;
      const Dbl chunkEnd = ev->startMs + ev->durationMs;
      // The part of the chunk between the kick's submit and the next submission's CPU start. With
      // the chunk at 2-8 ms, submit at 1 and next start at 6, the overlap is 4 ms; a cost of 0.5
      // makes the saving 3.5, and a prediction of 3 is off by 0.5.
      const Dbl overlap = (chunkEnd < w ? chunkEnd : w) - (v > ev->startMs ? v : ev->startMs);
      rec.actualOverlapMs = overlap > 0 ? overlap : 0;
      rec.actualSubmitCostMs = d.feedbackSubmitCostMs;
      rec.actualSavingMs = rec.actualOverlapMs - rec.actualSubmitCostMs;
      rec.predictionErrorMs = rec.actualSavingMs - d.predictedSavingMs;
      rec.actualValid = true;
   }

   // The origin is non-zero here, so a frame without any graphics submit tick fails this test and
   // its CPU values stay invalid.
   if(latestGraphics >= origin)
   {
      frame.frameSubmitMs = HostMs(Long(latestGraphics - origin), tickNs);
      const Dbl gap = frame.frameSubmitMs - frame.commandBufferEnvelopeMs;
      frame.submissionGapMs = gap > 0 ? gap : 0;
      frame.cpuValid = true;
   }
}

void VkRGProfileClass::applyAsyncFogPolicy(const ProfileFrame &frame)
{
   const ProfileAsyncFog &fog = frame.asyncFog;
   // Without a report and a request for async fog, the frame says nothing about the policy and
   // leaves it unchanged.
   if(!fog.reported || !fog.requested) return;
   ProfileIntervals fogList, chunks;
   Bool injectSeen = false, integrateSeen = false;
   Dbl fogSum = 0;
   for(Int i = 0; i < frame.events.elms(); i++)
   {
      const ProfileEvent &ev = frame.events[i];
      if(!ev.complete) continue;
      // Reads the names from the events, so this has to run after BuildEvents has moved them
      // there.
      const Bool inject = Equal(Text(ev.name), "VolumetricFog/Inject", false), integrate = Equal(Text(ev.name), "VolumetricFog/Integrate", false);
      if(inject || integrate)
      {
         (inject ? injectSeen : integrateSeen) = true;
         fogSum += ev.durationMs;
         // The interval is gathered only if the fog really ran on the compute queue and has a
         // place on the time line.
         if(fog.routed && ev.queue == 1 && ev.timelineValid) fogList.add(ProfileInterval{ev.startMs, ev.startMs + ev.durationMs});
      }
      else if(ev.kind == VK_RG_SCOPE_CHUNK && ev.queue == 0 && ev.timelineValid) chunks.add(ProfileInterval{ev.startMs, ev.startMs + ev.durationMs});
   }
   // Both fog passes must have been measured; with one of them missing the sum would be too low.
   const Bool inlineMeasured = injectSeen && integrateSeen && fogSum > 0;
   Bool overlapMeasured = false;
   Dbl overlap = 0;
   if(fog.routed && frame.gpuAligned && fogList.elms() && chunks.elms())
   {
      MergeIntervals(fogList);
      MergeIntervals(chunks);
      overlap = IntervalOverlap(fogList, chunks);
      overlapMeasured = true;
   }
   // With async passes off, the policy state is left as it is.
   if(!AsyncPasses()) return;
   VkAsyncFogPolicyState &policy = VkAsyncFogPolicy;
   if(!fog.routed && inlineMeasured)
   {
      // The bound follows a higher sample at once and a lower one slowly. The first sample starts
      // from 0, so it becomes the bound.
      const Dbl decayed = policy.inlineSamples ? policy.inlineUpperBoundMs * FogInlineDecay : 0;
      policy.inlineUpperBoundMs = decayed > fogSum ? decayed : fogSum;
      policy.inlineSamples++;
   }
   else if(fog.routed && overlapMeasured)
   {
      const Dbl extra = VkAsyncExtraSubmitCostMs();
      // The gain is the time fog ran beside graphics, less the price of the extra submit. At a
      // cost of 0.05 ms, an overlap of 0.10 saves 0.05 and clears the streak, while 0.06 saves
      // 0.01 and is a miss.
      const Dbl saving = overlap - extra;
      if(saving >= FogMinSavingMs) policy.negativeStreak = 0;
      else
      {
         policy.positiveStreak = 0;
         // The misses must follow one another among measured routed frames. A frame that could not
         // be measured neither adds to the streak nor clears it.
         if(++policy.negativeStreak >= FogMissesToOpen)
         {
            // A circuit opened at frame 1000 has 1120 stored here. The streak restarts at 0, so a
            // later opening again takes four misses.
            policy.circuitOpenUntil = frame.appFrame + FogOpenFrames;
            policy.negativeStreak = 0;
            if(AsyncDebug())
            {
               Str line = Str("[AsyncCompute][fog] circuit opened: overlap=");
               line += Flt(overlap);
               line += " ms extra-submit-cost=";
               line += Flt(extra);
               line += " ms";
               LogLine(line);
            }
         }
      }
   }
}

} // namespace TG
