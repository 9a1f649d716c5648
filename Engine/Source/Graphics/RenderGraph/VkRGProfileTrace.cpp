// The profile report's `traceEvents`: the captured frames again as trace events on one time line in
// microseconds. Frames are placed first (bases, then the shift that makes the earliest written time
// 0), so every `ts` is final when written and the text comes out in one forward pass.
// Host differences are signed: the calibration pair is taken at read-back, after the frame's host
// stamps, so a stamp usually lies before the calibration host tick.
#include "Graphics/RenderGraph/VkRGProfileSummary.h"

#include "Graphics/RenderGraph/VkRGProfile.h"

#include <algorithm>
#include <cmath>

namespace TG {
namespace {

// Trace time, before the shift, of a frame's gpuOrigin. While `set` is false the frame has no
// place on the time line, and `us` must not be used as a time.
struct TraceBase { Dbl us = 0; Bool set = false; };

// Filled once by TimeLine and read-only for the writers afterwards. bases[i] belongs to
// p.frames[i], so the frame list must not be reordered or resized between placing and writing.
struct TraceTimeline {
   ULong mask = ~0ull;
   Dbl   period = 0;                       // ns per GPU tick
   // In microseconds. The two conversion functions leave it out because it is computed from their
   // results; each writer adds it itself to a time that lies on the line.
   Dbl   shift = 0;
   Memc<TraceBase> bases;                  // per frame
};

// The tick's signed distance from the frame's origin, scaled from ticks to ns to us and added to
// the base. With a period of 10 ns, a tick 500 after the origin lands 5 us after `base`, and one
// 500 before it lands 5 us earlier.
Dbl gpuTicksToTraceUs(const TraceTimeline &t, const ProfileFrame &f, ULong tick, Dbl base)
{
   return base + Dbl(SignedTickDifference(tick, f.gpuOrigin, t.mask)) * t.period * 0.001;
}

// Goes from the host stamp to the calibration pair, then from the pair to gpuOrigin, whose trace
// time is `base`. If the stamp lies 5 ms before the calibration and the origin 3 ms before it, the
// result is base - 5000 + 3000, so 2 ms before the origin.
Dbl hostTicksToTraceUs(const TraceTimeline &t, const ProfileFrame &f, ULong tick, Dbl base)
{
   // Unsigned subtraction first, then the cast: a stamp 100 ticks before the calibration wraps
   // around and comes out as -100.
   const Long host = Long(tick - f.calibrationHostTick);
   return base + Dbl(host) * f.hostTickNs * 0.001
               - Dbl(SignedTickDifference(f.gpuOrigin, f.calibrationGpuTick, t.mask)) * t.period * 0.001;
}

// what lies on which time line
Bool OnGpu (const TraceBase &b, const ProfileFrame &f) { return b.set && f.gpuAligned; }
// b.set already implies gpuAligned and a found origin, so a frame with host alignment alone is off
// this line too: host times are placed relative to the GPU origin.
Bool OnHost(const TraceBase &b, const ProfileFrame &f) { return b.set && f.hostAligned; }
Bool GpuEventOn       (const TraceBase &b, const ProfileFrame &f, const ProfileEvent &e) { return OnGpu(b, f) && e.complete && e.timelineValid; }
// Does not ask for completionValid. A completion whose time is known but whose interval is not
// valid still has a place on the line, and PutCompletionEvent then writes it as an instant.
Bool CompletionOn     (const TraceBase &b, const ProfileFrame &f, const ProfileEvent &e) { return OnGpu(b, f) && e.completionTimelineValid; }

// Works in a fixed order, as each step uses the one before: tick mask and period, host reference,
// frame bases, then the shift. Expects p.frames sorted by profile frame, since each base may be
// chained to the frame placed before it.
void TimeLine(TraceTimeline &t, const VkRGProfileClass &p)
{
   const Memc<ProfileFrame> &frames = p.frames;
   UInt bits = p.graphicsTimestampBits;
   for(Int i = 0; i < frames.elms(); i++)
   {
      const ProfileFrame &f = frames[i];
      if(!f.gpuAligned) continue;
      // One usable compute event is enough, as the width comes from the queue and not from the
      // event. Ticks of both queues are then compared under the narrower mask: 64 graphics bits
      // and 36 compute bits give 36. Without such an event the graphics width stays in full.
      for(Int e = 0; e < f.events.elms(); e++)
         if(f.events[e].queue == 1 && f.events[e].complete && f.events[e].timelineValid) { bits = std::min(bits, p.computeTimestampBits); break; }
   }
   t.mask   = TimestampBitsMask(bits);
   t.period = p.timestampPeriod;

   ULong reference = 0;                    // R: the calibration host tick of the first host-aligned frame
   // A tick of 0 counts as no reference, so the search goes on to the next host-aligned frame. If
   // none has one, every base below is chained from GPU ticks alone.
   for(Int i = 0; i < frames.elms() && !reference; i++) if(frames[i].hostAligned) reference = frames[i].calibrationHostTick;

   // bases, in frame order; a frame never starts before the one placed before it
   t.bases.setNum(frames.elms());
   // "Previous" means the last frame that was placed, not the one at i - 1: frames skipped below
   // leave these three values untouched, so the chain bridges them.
   Bool havePrevious = false;
   ULong previousOrigin = 0;
   Dbl previousBase = 0;
   for(Int i = 0; i < frames.elms(); i++)
   {
      const ProfileFrame &f = frames[i];
      TraceBase &b = t.bases[i];
      b = TraceBase();
      if(!f.gpuAligned || !f.originFound) continue;
      const ULong o = f.gpuOrigin & t.mask;
      // The forward distance under the mask survives a counter wrap: with 32 bits, from 0xFFFFFFF0
      // to 0x10 is 32 ticks. The first placed frame has nothing to chain to and starts at 0.
      const Dbl chained = havePrevious ? previousBase + Dbl((o - previousOrigin) & t.mask) * t.period * 0.001 : 0;
      Dbl base = chained;
      // Origin relative to its own calibration, plus that calibration relative to the reference. A
      // frame calibrated 16 ms after the reference with its origin 4 ms before its calibration
      // gets 12000 us. The reference frame itself would get -4000 us in the same case; the shift
      // takes care of negative bases.
      if(reference && f.hostAligned)
         base = (Dbl(SignedTickDifference(o, f.calibrationGpuTick, t.mask)) * t.period
               + Dbl(Long(f.calibrationHostTick - reference)) * f.hostTickNs) * 0.001;
      // Written as a negated >= because every comparison with NaN is false, so a plain < would let
      // a NaN through. A calibrated base that falls behind the previous frame is replaced by the
      // chained one.
      if(havePrevious && !(base >= previousBase)) base = chained; // also a NaN
      b.us = base;
      b.set = true;
      havePrevious = true;
      previousOrigin = o;
      previousBase = base;
   }

   // the shift: minus the earliest time written on a time line
   Bool any = false;
   Dbl earliest = 0;
   // The first time is taken whatever its value, so `earliest` needs no sentinel and a line whose
   // times are all positive is shifted as well.
   auto note = [&](Dbl us) { if(!any || us < earliest) earliest = us; any = true; };
   for(Int i = 0; i < frames.elms(); i++)
   {
      const ProfileFrame &f = frames[i];
      const TraceBase &b = t.bases[i];
      if(!b.set) continue;
      // These tests must cover the conditions under which the writers place an event. A time
      // written but not noted here could come out negative after the shift.
      for(Int e = 0; e < f.events.elms(); e++)
      {
         const ProfileEvent &ev = f.events[e];
         if(GpuEventOn(b, f, ev)) note(gpuTicksToTraceUs(t, f, ev.gpuBegin, b.us));
         if(ev.kind == VK_RG_SCOPE_PASS && CompletionOn(b, f, ev)) note(gpuTicksToTraceUs(t, f, ev.completionBegin, b.us));
         if(OnHost(b, f) && ev.cpuRecordValid) note(hostTicksToTraceUs(t, f, ev.cpuBegin, b.us));
      }
      if(!OnHost(b, f)) continue;
      for(Int s = 0; s < f.submissions.elms(); s++) if(f.submissions[s].hostSubmitTick) note(hostTicksToTraceUs(t, f, f.submissions[s].hostSubmitTick, b.us));
      for(Int k = 0; k < f.kickDecisions.elms(); k++) if(f.kickDecisions[k].decision.hostTick) note(hostTicksToTraceUs(t, f, f.kickDecisions[k].decision.hostTick, b.us));
      // The queue-depth counter and the latency spans start at enqueueWait.end and are not noted
      // themselves; the begin of the same span stands in for them.
      for(const HostSpan *span : {&f.fenceWait, &f.acquire, &f.present, &f.enqueueWait, &f.workerSubmit, &f.workerPresent})
         if(span->valid) note(hostTicksToTraceUs(t, f, span->begin, b.us));
   }
   // An earliest time of -4000 gives a shift of 4000, which puts that event at 0. With nothing
   // noted, or a result that is not finite, times stay unshifted.
   t.shift = any && std::isfinite(earliest) ? -earliest : 0;
}

// ---------------------------------------------------------------------------------------------
// the events

// name, cat, ph and then either `s`/`ts` (instant) or `ts`/`dur` (complete); pid and tid follow
void Head(ProfileReportText &w, CChar8 *name, CChar8 *cat, Bool complete, Dbl ts, Dbl durMs, Int tid)
{
   // The object is left open on return: the caller adds the arguments and closes it.
   w.element().open('{');
   w.key("name").putJsonText(name);
   w.key("cat").putJsonText(cat);
   if(complete)
   {
      w.key("ph").putJsonText("X");
      w.key("ts").putReal(ts);
      // Durations arrive in milliseconds while the trace format counts in microseconds, so 2.5
      // becomes 2500. For an instant durMs is ignored.
      w.key("dur").putReal(durMs * 1000);
   }else
   {
      w.key("ph").putJsonText("i");
      // Thread scope: the instant is drawn on its own row and not across the whole process.
      w.key("s").putJsonText("t");
      w.key("ts").putReal(ts);
   }
   w.key("pid").putInt(1);
   w.key("tid").putInt(tid);
}

// Leaves `args` open inside the open event, so every caller ends with two closes, first the
// arguments and then the event.
void FrameArgs(ProfileReportText &w, const ProfileFrame &f)
{
   w.key("args").open('{');
   w.key("frame").putU64(f.profileFrame);
   w.key("app_frame").putU64(f.appFrame);
}

// A metadata event that labels the row with this pid and tid. The pid must be the 1 that Head
// writes, or the label would go to another process.
void PutThreadName(ProfileReportText &w, Int tid, CChar8 *name)
{
   w.element().open('{');
   w.key("name").putJsonText("thread_name");
   w.key("ph").putJsonText("M");
   w.key("pid").putInt(1);
   w.key("tid").putInt(tid);
   w.key("args").open('{');
   w.key("name").putJsonText(name);
   w.close('}').close('}');
}

// Adds keys to an `args` object that is already open; call it between FrameArgs and the closes.
void Resources(ProfileReportText &w, const ProfileEvent &e)
{
   w.key("serial").putU64(e.serial);
   w.key("images").putCount(e.images);
   w.key("buffers").putCount(e.buffers);
   w.key("image_barriers").putU64(e.imageBarriers);
   w.key("buffer_barriers").putU64(e.bufferBarriers);
   w.key("barrier_calls").putU64(e.barrierCalls);
   w.key("barrier_merges").putU64(e.barrierMerges);
   w.key("barriers_elided").putU64(e.barriersElided);
}

void PutGpuEvent(ProfileReportText &w, const TraceTimeline &t, const ProfileFrame &f, const TraceBase &b, const ProfileEvent &e)
{
   static CChar8 *const cats[] = {"frame", "render_graph", "renderer", "queue"}; // by VK_RG_SCOPE_KIND
   const Bool compute = e.queue == 1;
   // Passes go to 1 or 3 and chunks to 2 or 4, by queue; frames share 5 and all other kinds 6. The
   // numbers must agree with the thread table in PutTraceEvents.
   const Int tid = e.kind == VK_RG_SCOPE_PASS ? (compute ? 3 : 1) : e.kind == VK_RG_SCOPE_CHUNK ? (compute ? 4 : 2)
                 : e.kind == VK_RG_SCOPE_FRAME ? 5 : 6;
   // An event off the line is still written, as an instant at 0 with timeline_valid false. Its
   // status and duration_ms stay in the arguments, so a reader must check timeline_valid before
   // using `ts`.
   const Bool on = GpuEventOn(b, f, e);
   Head(w, e.name.data(), cats[e.kind & 3], on, on ? gpuTicksToTraceUs(t, f, e.gpuBegin, b.us) + t.shift : 0, e.durationMs, tid);
   FrameArgs(w, f);
   w.key("queue").putJsonText(QueueName(e.queue));
   w.key("status").putJsonText(e.status.data());
   w.key("timeline_valid").putBool(on);
   w.key("duration_ms").putReal(e.durationMs);
   w.key("timing_basis").putJsonText("top_of_pipe_to_bottom_of_pipe_latency_envelope");
   w.key("queue_completion_valid").putBool(e.completionValid);
   w.key("queue_completion_duration_ms").putReal(e.completionDurationMs);
   w.key("queue_completion_unattributed_latency_envelope_ms").putReal(e.unattributedEnvelopeMs);
   w.key("queue_completion_non_additive_skipped_interval_valid").putBool(e.skippedIntervalValid);
   w.key("queue_completion_non_additive_skipped_interval_ms").putReal(e.skippedIntervalMs);
   w.key("queue_completion_non_additive_skipped_interval_basis").putJsonText(e.skippedBasis.data());
   Resources(w, e);
   w.key("alignment_valid").putBool(f.gpuAligned);
   w.close('}').close('}');
}

void PutCompletionEvent(ProfileReportText &w, const TraceTimeline &t, const ProfileFrame &f, const TraceBase &b, const ProfileEvent &e)
{
   const Bool on = CompletionOn(b, f, e);
   // Three outcomes: a bar when the time and the interval are both valid, an instant at its real
   // time when only the time is, and an instant at 0 when neither can be placed.
   Head(w, e.name.data(), "queue_completion", on && e.completionValid, on ? gpuTicksToTraceUs(t, f, e.completionBegin, b.us) + t.shift : 0,
        e.completionDurationMs, e.queue == 1 ? 8 : 7);
   FrameArgs(w, f);
   w.key("queue").putJsonText(QueueName(e.queue));
   w.key("status").putJsonText(e.completionStatus.data());
   w.key("timeline_valid").putBool(on);
   w.key("valid").putBool(e.completionValid);
   w.key("duration_ms").putReal(e.completionDurationMs);
   w.key("unattributed_latency_envelope_ms").putReal(e.unattributedEnvelopeMs);
   w.key("non_additive_skipped_interval_valid").putBool(e.skippedIntervalValid);
   w.key("non_additive_skipped_interval_ms").putReal(e.skippedIntervalMs);
   w.key("non_additive_skipped_interval_basis").putJsonText(e.skippedBasis.data());
   w.key("timing_basis").putJsonText("previous_pass_end_to_current_pass_end");
   Resources(w, e);
   w.key("alignment_valid").putBool(f.gpuAligned);
   w.close('}').close('}');
}

void PutCpuEvent(ProfileReportText &w, const TraceTimeline &t, const ProfileFrame &f, const TraceBase &b, const ProfileEvent &e)
{
   static CChar8 *const cats[] = {"cpu_frame", "cpu_pass_record", "cpu_renderer", "cpu_command_record"}; // by VK_RG_SCOPE_KIND
   // Only command recording is split by queue here, into 13 and 14; CPU pass records of both
   // queues share row 12 and are told apart by the `queue` argument.
   const Int tid = e.kind == VK_RG_SCOPE_FRAME ? 10 : e.kind == VK_RG_SCOPE_STAGE ? 11 : e.kind == VK_RG_SCOPE_PASS ? 12
                 : e.queue == 1 ? 14 : 13;
   const Bool on = OnHost(b, f);
   Head(w, e.name.data(), cats[e.kind & 3], on, on ? hostTicksToTraceUs(t, f, e.cpuBegin, b.us) + t.shift : 0, e.cpuDurationMs, tid);
   FrameArgs(w, f);
   w.key("queue").putJsonText(QueueName(e.queue));
   w.key("recorded").putBool(e.executed);
   w.key("timeline_valid").putBool(on);
   w.key("duration_ms").putReal(e.cpuDurationMs);
   w.key("buffers").putCount(e.buffers);
   w.key("buffer_barriers").putU64(e.bufferBarriers);
   w.close('}').close('}');
}

// Gives the events without resources the same two keys that PutCpuEvent writes, so that readers
// find them on these events as well.
void NoResources(ProfileReportText &w)
{
   w.key("buffers").putInt(0);
   w.key("buffer_barriers").putInt(0);
}

void PutSubmissionEvent(ProfileReportText &w, const TraceTimeline &t, const ProfileFrame &f, const TraceBase &b, const ProfileSubmissionRecord &s)
{
   // A zero tick means that no submit was stamped. Converting it would place the event far off the
   // line, so it is treated as off the line.
   const Bool on = OnHost(b, f) && s.hostSubmitTick;
   Head(w, s.queue == 1 ? "Compute Queue Submit" : "Graphics Queue Submit", "cpu_submit", false,
        on ? hostTicksToTraceUs(t, f, s.hostSubmitTick, b.us) + t.shift : 0, 0, 15);
   FrameArgs(w, f);
   w.key("queue").putJsonText(QueueName(s.queue));
   w.key("ordinal").putU64(s.ordinal);
   w.key("timeline_valid").putBool(on);
   w.key("submit_return_to_gpu_start_ms").putReal(s.submitToGpuStartMs);
   NoResources(w);
   w.close('}').close('}');
}

void PutKickEvent(ProfileReportText &w, const TraceTimeline &t, const ProfileFrame &f, const TraceBase &b, const ProfileKickRecord &k)
{
   const ProfileKickDecision &d = k.decision;
   // As with submissions, a zero tick means no stamp; the decision is still reported, at 0.
   const Bool on = OnHost(b, f) && d.hostTick;
   Head(w, "Kick Decision", "cpu_kick_decision", false, on ? hostTicksToTraceUs(t, f, d.hostTick, b.us) + t.shift : 0, 0, 16);
   FrameArgs(w, f);
   w.key("boundary").putJsonText(d.boundary);
   w.key("boundary_ordinal").putCount(d.boundaryOrdinal);
   w.key("policy").putJsonText(d.policy);
   w.key("kick").putBool(d.kick);
   w.key("forced").putBool(d.forced);
   w.key("inputs_valid").putBool(d.inputsValid);
   w.key("predicted_saving_ms").putReal(d.predictedSavingMs);
   w.key("actual_valid").putBool(k.actualValid);
   w.key("actual_saving_ms").putReal(k.actualSavingMs);
   w.key("timeline_valid").putBool(on);
   NoResources(w);
   w.close('}').close('}');
}

// One host-time span as a trace event; nothing when the span is not valid.
void putCpuSpanEvent(ProfileReportText &w, const TraceTimeline &t, const ProfileFrame &f, const TraceBase &b, const HostSpan &span,
                     CChar8 *name, CChar8 *cat, Int tid)
{
   if(!span.valid) return;
   // A valid span in a frame without host placement keeps its measured duration in duration_ms,
   // but becomes an instant at 0.
   const Bool on = OnHost(b, f);
   Head(w, name, cat, on, on ? hostTicksToTraceUs(t, f, span.begin, b.us) + t.shift : 0, span.durationMs, tid);
   FrameArgs(w, f);
   w.key("timeline_valid").putBool(on);
   w.key("duration_ms").putReal(span.durationMs);
   NoResources(w);
   w.close('}').close('}');
}

// A span that starts where the enqueue wait ended. `end` is not moved by `ms`, which is enough
// because putCpuSpanEvent reads only begin, durationMs and valid.
HostSpan Latency(const HostSpan &enqueueWait, Bool valid, Dbl ms)
{
   HostSpan s;
   s.begin = s.end = enqueueWait.end;
   s.durationMs = ms;
   s.valid = valid;
   return s;
}

void PutFrameEvents(ProfileReportText &w, const TraceTimeline &t, const ProfileFrame &f, const TraceBase &b)
{
   for(Int i = 0; i < f.events.elms(); i++)
   {
      const ProfileEvent &e = f.events[i];
      PutGpuEvent(w, t, f, b, e);
      // A completion interval runs from the end of one pass to the end of the next, so other scope
      // kinds have none.
      if(e.kind == VK_RG_SCOPE_PASS) PutCompletionEvent(w, t, f, b, e);
      if(e.cpuRecordValid) PutCpuEvent(w, t, f, b, e);
   }
   for(Int i = 0; i < f.submissions.elms(); i++) PutSubmissionEvent(w, t, f, b, f.submissions[i]);
   for(Int i = 0; i < f.kickDecisions.elms(); i++) PutKickEvent(w, t, f, b, f.kickDecisions[i]);

   putCpuSpanEvent(w, t, f, b, f.fenceWait, "Fence Wait", "cpu_frame_pacing", 17);
   putCpuSpanEvent(w, t, f, b, f.acquire, "Acquire Wait", "cpu_frame_pacing", 17);
   if(!f.workerPresent.valid) putCpuSpanEvent(w, t, f, b, f.present, "Present Call", "cpu_frame_pacing", 17); // else the worker presented
   putCpuSpanEvent(w, t, f, b, f.enqueueWait, "Submit Worker Enqueue Wait", "cpu_submit_worker_enqueue", 17);
   putCpuSpanEvent(w, t, f, b, f.workerSubmit, "Worker Queue Submit", "cpu_submit_worker", 18);
   putCpuSpanEvent(w, t, f, b, f.workerPresent, "Worker Present", "cpu_submit_worker", 18);
   // The counter and the three latencies below all start at enqueueWait.end, which means nothing
   // when that span is not valid.
   if(!f.enqueueWait.valid) return;

   if(OnHost(b, f))                        // the counter has no instant form: off the time line it is left out
   {
      w.element().open('{');
      w.key("name").putJsonText("Submission Worker Queue Depth");
      w.key("cat").putJsonText("cpu_submit_worker");
      w.key("ph").putJsonText("C");
      w.key("ts").putReal(hostTicksToTraceUs(t, f, f.enqueueWait.end, b.us) + t.shift);
      w.key("pid").putInt(1);
      w.key("tid").putInt(18);
      // Kept outside `args` on purpose: in a counter event each argument is drawn as a series, so
      // a frame number in there would be plotted beside the depth.
      w.key("frame").putU64(f.profileFrame);
      w.key("args").open('{');
      w.key("depth").putCount(f.depthAfter);
      w.key("high_water").putCount(f.highWater);
      w.close('}').close('}');
   }
   CChar8 *const latency = "cpu_submit_worker_latency";
   putCpuSpanEvent(w, t, f, b, Latency(f.enqueueWait, f.enqueueToSubmitValid, f.enqueueToSubmitMs), "Enqueue to Submit", latency, 19);
   putCpuSpanEvent(w, t, f, b, Latency(f.enqueueWait, f.enqueueToPresentReturnValid, f.enqueueToPresentReturnMs), "Enqueue to Present Return", latency, 19);
   putCpuSpanEvent(w, t, f, b, Latency(f.enqueueWait, f.retirementLatencyValid, f.retirementLatencyMs), "Retirement Latency", latency, 19);
}

} // namespace

void PutTraceEvents(ProfileReportText &w, const VkRGProfileClass &p)
{
   TraceTimeline t;
   // Must come before any event is written, since bases and shift depend on all frames.
   TimeLine(t, p);
   w.key("traceEvents").open('[');
   static const struct { Int tid; CChar8 *name; } threads[] = {
      {1, "Graphics Passes"}, {2, "Graphics Queue Chunks"}, {3, "Compute Passes"}, {4, "Compute Queue Chunks"}, {5, "GPU Frames"},
      {6, "Renderer Stages"}, {7, "Graphics Pass Queue Completion"}, {8, "Compute Pass Queue Completion"},
      {10, "CPU Render/Submit Frame"}, {11, "CPU Renderer Stages"}, {12, "CPU Pass Recording"},
      {13, "CPU Graphics Command-Buffer Envelope"}, {14, "CPU Compute Command-Buffer Envelope"}, {15, "CPU Queue Submits"},
      {16, "CPU Kick Scheduler"}, {17, "CPU Frame Pacing"}, {18, "Vulkan Submission Worker"}, {19, "Submission End-to-End Latency"},
   };                                      // thread 9 is not used
   // Every row is named, including those that get no events in this capture.
   for(const auto &thread : threads) PutThreadName(w, thread.tid, thread.name);
   for(Int i = 0; i < p.frames.elms(); i++) PutFrameEvents(w, t, p.frames[i], t.bases[i]);
   w.close(']');
}

} // namespace TG
