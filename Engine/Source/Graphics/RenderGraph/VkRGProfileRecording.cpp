// The render-graph profiler's recording during a frame: GPU scopes in the frame command buffer,
// the frame end's submission segments, the host phase rows and the submission worker's notes.
// Scopes, submissions and slots belong to the thread that records frames; the host phase rows and
// the worker counters are also written by the submission worker, always under the inner lock.
// Calls from outside the GpuProfile lock test profilerOn first, then take the GpuProfile lock and
// test setUp, and only then take the inner lock: that order is the only one ever used.
#include "Graphics/RenderGraph/VkRGProfile.h"

#include "Graphics/Display/FrameSlots.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/RenderGraph/VkRGProfileCalls.h"
#include "Misc/Time.h"
#include "Platform/Clock.h"

#include <cmath>

namespace TG {

namespace {

// Nanoseconds of the monotonic clock. 0 is reserved for "not stamped", and the code below tests
// ticks against it, so a reading that is not positive is mapped to 0 too.
ULong HostTick() { const Long now = Platform::MonotonicNs(); return now > 0 ? ULong(now) : 0; }

// Guards the indexing by slot; frameToken and tokenRow rely on the same two values.
Bool ValidSlot(Int slot) { return slot == 0 || slot == 1; }

Dbl NotNegative(Dbl ms) { return ms > 0 ? ms : 0; } // NaN too

void RaiseDepth(UInt &to, UInt depth) { if(depth > to) to = depth; }

// A negative depth has to be caught before the conversion: -1 as an unsigned value would become a
// huge high-water mark that no later depth could replace.
UInt Depth(Int depth) { return depth > 0 ? UInt(depth) : 0; }

} // namespace

// The common gate for work on the current frame: null unless the profiler is set up and the
// recording slot is open. It takes no lock itself, so the GpuProfile lock has to be held around
// both the call and the use of the slot.
VkRGProfileSlot *VkRGProfileClass::recording()
{
   if(!setUp || !ValidSlot(recordingSlot)) return nullptr;
   VkRGProfileSlot &slot = slots[recordingSlot];
   return slot.open ? &slot : nullptr;
}

// Gives the submission worker a handle to the slot's current frame, which it later hands back with
// its notes. 0 means there is no frame to note against, and tokenRow matches it to no row.
ULong VkRGProfileClass::frameToken(Int s)
{
   if(!profilerOn || !ValidSlot(s)) return 0;
   const ScopedSyncLock outer(GpuProfile.lock);
   if(!setUp) return 0;
   const ScopedSyncLock guard(lock);
   const ULong serial = submit.current[s].serial;
   // The low byte is the slot plus one and the rest is the frame's serial: serial 5 in slot 1
   // gives 5 * 256 + 2 = 1282.
   return serial ? (serial << 8) | ULong(s + 1) : 0;
}

// Only the frame's own note lands in its row: a token of a frame whose slot was reused since
// carries an older serial.
HostPhaseRow *VkRGProfileClass::tokenRow(ULong token)
{
   // Undoes frameToken's packing: 1282 gives low byte 2, so slot 1, and serial 5. Tokens below 256
   // would carry serial 0, which means no frame, and are refused. The inner lock must be held for
   // the lookup and for as long as the row is used.
   const ULong low = token & 0xFF;
   if(token >= 256 && (low == 1 || low == 2))
   {
      HostPhaseRow &row = submit.current[low - 1];
      if(row.serial == token >> 8) return &row;
   }
   return nullptr;
}

// Affects rows stamped from now on; a row already filled keeps the worker state it was given.
void VkRGProfileClass::noteSubmitWorker(Bool running)
{
   if(!profilerOn) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   if(!setUp) return;
   const ScopedSyncLock guard(lock);
   submit.workerRunning = running;
}

void VkRGProfileClass::beginFrame(Int s, VkCommandBuffer cb)
{
   if(!setUp || !ValidSlot(s)) return;
   VkRGProfileSlot &slot = slots[s];
   // This has to come before resetSlot, which readies the same slot for the new frame.
   if(slot.open) collect(s);               // the slot's fence has passed: its queries are final
   resetSlot(slot);
   slot.open = true;
   slot.profileFrame = ++profileFrameCounter;
   {
      const ScopedSyncLock guard(lock);
      HostPhaseRow &current = submit.current[s];
      // The fence wait and acquire stamps arrive here from the pending row. The serial and worker
      // state are set after the copy, which would otherwise overwrite them, and the new serial
      // makes tokens of the slot's previous frame stale.
      current = submit.pending[s];
      submit.pending[s] = HostPhaseRow{};
      current.serial = slot.profileFrame;
      current.workerEnabled = submit.workerRunning;
   }
   VkRGGetStats(slot.validationOpen);
   // Vulkan requires a query to be reset before it is written again, so this is recorded ahead of
   // the frame scope's first timestamp.
   if(cb && slot.pools[0]) VkRGProfileCmdResetQueryPool()(cb, slot.pools[0], 0, queriesPerPool);
   // Must be set before beginChunkScope, which finds its slot through recording().
   recordingSlot = s;
   slot.frameScope = beginScope(slot, VK_RG_SCOPE_FRAME, "Frame", "GPU", cb);
   beginChunkScope(cb);
}

// Returns the scope's index in the slot, or -1 if nothing was recorded. endScope ignores -1, so
// callers can pass the result on without testing it.
Int VkRGProfileClass::beginScope(VkRGProfileSlot &slot, Byte kind, CChar8 *graph, CChar8 *pass, VkCommandBuffer cb)
{
   if(!setUp || !cb) return -1;
   // Both queries must fit or neither is taken: with a capacity of 8, a scope that starts at 6
   // fits and one that starts at 8 is refused. A missing pool is counted as an overflow as well.
   if(!slot.pools[0] || slot.queriesUsed[0] + 2 > queriesPerPool) { slot.queryOverflows++; return -1; }
   const UInt begin = slot.queriesUsed[0];
   slot.queriesUsed[0] += 2;
   const Int index = slot.scopes.elms();
   ProfileScope &scope = slot.scopes.New();
   scope.graph = graph ? graph : "Renderer";
   scope.pass  = pass  ? pass  : "Unnamed";
   scope.name  = scope.graph + "/";
   scope.name += scope.pass;
   scope.commandBuffer = cb;
   scope.beginQuery = begin;
   scope.endQuery   = begin + 1;
   scope.pool = 0;
   scope.kind = kind;
   scope.cpuBegin = HostTick();
   VkRGProfileCmdWriteTimestamp()(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, slot.pools[0], begin);
   return index;
}

// A frame or stage scope may end in a later command buffer of the frame; a pass or chunk scope
// measures one command buffer and stays open when asked to end in another.
void VkRGProfileClass::endScope(VkRGProfileSlot &slot, Int index, VkCommandBuffer cb)
{
   // Covers the -1 of a scope that was never recorded.
   if(index < 0 || index >= slot.scopes.elms() || !cb) return;
   ProfileScope &scope = slot.scopes[index];
   // A second end must not write the query again, since Vulkan allows one write between resets.
   // The first end time stands.
   if(scope.ended) return;
   if(cb != scope.commandBuffer)
   {
      if(scope.kind != VK_RG_SCOPE_FRAME && scope.kind != VK_RG_SCOPE_STAGE) return;
      scope.crossSubmit = true;
   }
   // The bottom-of-pipe stage makes the end timestamp wait for the commands recorded before it to
   // finish. Without a pool the write is skipped, but the scope still ends and keeps its host
   // times.
   if(const VkQueryPool pool = slot.pools[scope.pool & 1]) VkRGProfileCmdWriteTimestamp()(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool, scope.endQuery);
   scope.ended = scope.executed = true;
   scope.cpuEnd = HostTick();
   // A begin of 0 means the clock gave no reading, so such a pair is not a usable interval.
   scope.cpuValid = scope.cpuBegin && scope.cpuEnd >= scope.cpuBegin;
}

// Does nothing while a chunk scope is open; closeFrame sets the index back to -1.
void VkRGProfileClass::beginChunkScope(VkCommandBuffer cb)
{
   VkRGProfileSlot *const slot = recording();
   if(!slot || slot->chunkScope >= 0) return;
   slot->chunkScope = beginScope(*slot, VK_RG_SCOPE_CHUNK, "Queue", "GraphicsChunk0", cb); // one graphics chunk per frame
}

void VkRGProfileClass::finalizeSubmissionBegin()
{
   if(!profilerOn) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   VkRGProfileSlot *const slot = recording();
   if(!slot) return;
   // The index is pushed even when it is -1, so each end call pops the entry of its own begin.
   slot->scopeStack.add(beginScope(*slot, VK_RG_SCOPE_STAGE, "Vulkan", "FinalizeSubmission", VkCurrentCommandBuffer));
}

void VkRGProfileClass::finalizeSubmissionEnd()
{
   if(!profilerOn) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   VkRGProfileSlot *const slot = recording();
   if(!slot || !slot->scopeStack.elms()) return;
   const Int index = slot->scopeStack[slot->scopeStack.elms() - 1];
   // Popped before the command buffer is tested, which keeps the stack balanced when there is no
   // buffer to write to; that scope then stays unended.
   slot->scopeStack.removeLast();
   if(VkCurrentCommandBuffer) endScope(*slot, index, VkCurrentCommandBuffer);
}

// Takes no lock, so it is to be called with the GpuProfile lock held. The chunk scope ends before
// the frame scope that encloses it, and both need the current command buffer still recording.
void VkRGProfileClass::closeFrame()
{
   VkRGProfileSlot *const slot = recording();
   if(!slot) return;
   const VkCommandBuffer cb = VkCurrentCommandBuffer;
   endScope(*slot, slot->chunkScope, cb);
   slot->chunkScope = -1;
   endScope(*slot, slot->frameScope, cb);
   slot->appFrame = UInt(Time.frame);
   VkRGGetStats(slot->validationClose);
   // The slot stays open, so recording() still returns it and the submission stamps and
   // refreshValidationStats can be added after the close.
   slot->closed = true;
}

// Belongs after closeFrame, which takes the snapshot whose two peaks are kept here while the other
// counters are brought up to date.
void VkRGProfileClass::refreshValidationStats()
{
   if(!profilerOn) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   VkRGProfileSlot *const slot = recording();
   if(!slot) return;
   // the peaks are the frame's own, not the graph's running values
   const ULong live = slot->validationClose.transient_peak_live_bytes, physical = slot->validationClose.transient_peak_physical_bytes;
   VkRGGetStats(slot->validationClose);
   slot->validationClose.transient_peak_live_bytes = live;
   slot->validationClose.transient_peak_physical_bytes = physical;
}

void VkRGProfileClass::beginFinalSegment()
{
   if(!profilerOn) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   VkRGProfileSlot *const slot = recording();
   if(!slot) return;
   UInt earlier = 0;
   // The ordinal counts only earlier submissions on queue 0: after records on queues 0, 1 and 0
   // the new one gets ordinal 2, though its index is 3.
   for(Int i = 0; i < slot->submissions.elms(); i++) earlier += slot->submissions[i].queue == 0;
   // Read before New() adds the record, so it is the index of the new one.
   slot->currentSubmission = slot->submissions.elms();
   ProfileSubmission &record = slot->submissions.New();
   record.reason = "final";
   record.ordinal = earlier;
   record.detailsRecorded = true;
}

void VkRGProfileClass::segmentPhaseBegin(Byte phase)
{
   if(!profilerOn || phase > 3) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   VkRGProfileSlot *const slot = recording();
   if(!slot || slot->currentSubmission < 0) return;
   ProfileSubmission &record = slot->submissions[slot->currentSubmission];
   // Clearing the end keeps a phase that is begun again from being paired with its earlier end.
   record.phaseEnd[phase] = 0;
   record.phaseBegin[phase] = HostTick();
}

void VkRGProfileClass::segmentPhaseEnd(Byte phase)
{
   if(!profilerOn || phase > 3) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   VkRGProfileSlot *const slot = recording();
   if(!slot || slot->currentSubmission < 0) return;
   ProfileSubmission &record = slot->submissions[slot->currentSubmission];
   // An end without a begin is dropped, so a stamped end has a begin to go with it.
   if(record.phaseBegin[phase]) record.phaseEnd[phase] = HostTick();
}

// Stamps the submit time on the open record, or on a new one if none is open. The new record is
// not made current, so later phase stamps and endSegment leave it alone.
void VkRGProfileClass::beginLegacySegment()
{
   if(!profilerOn) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   VkRGProfileSlot *const slot = recording();
   if(!slot) return;
   Int index = slot->currentSubmission;
   if(index < 0)                           // a submission nobody opened a record for
   {
      UInt earlier = 0;
      for(Int i = 0; i < slot->submissions.elms(); i++) earlier += slot->submissions[i].queue == 0;
      index = slot->submissions.elms();
      ProfileSubmission &record = slot->submissions.New();
      record.reason = "legacy";
      record.ordinal = earlier;
   }
   slot->submissions[index].submitTick = HostTick();
   slot->poolSubmitted[0] = true;
}

void VkRGProfileClass::endSegment()
{
   if(!profilerOn) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   VkRGProfileSlot *const slot = recording();
   if(!slot || slot->currentSubmission < 0) return;
   ProfileSubmission &record = slot->submissions[slot->currentSubmission];
   // A record that is not mid-frame and never had phase 3 stamped gets a zero-length one, placed
   // at the submit time or, failing that, at the present moment.
   if(!record.midFrame && !record.phaseBegin[3])
      record.phaseBegin[3] = record.phaseEnd[3] = record.submitTick ? record.submitTick : HostTick();
   // Without this, the next submission that opens no record would overwrite this one's submit
   // time.
   slot->currentSubmission = -1;
}

// The frame begin stamps the fence wait and the acquire before the profiler's frame is open, so
// those go to the slot's pending row, which the frame open makes current.
void VkRGProfileClass::framePhaseBegin(Byte phase)
{
   if(!profilerOn || phase > 2) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   const Int s = VkFrameSlot;
   if(!setUp || !ValidSlot(s)) return;
   const ScopedSyncLock guard(lock);
   const ULong now = HostTick();
   switch(phase)
   {
      case 0:
      {
         HostPhaseRow &row = submit.pending[s];
         // The whole row is cleared, so the fence wait has to be stamped before the acquire; the
         // other way round the acquire times would be lost.
         row = HostPhaseRow{};
         row.workerEnabled = submit.workerRunning;
         row.fenceWaitBegin = now;
      } break;
      case 1: submit.pending[s].acquireBegin = now; submit.pending[s].acquireEnd = 0; break;
      // By the time of the present the frame is open, so its row is the current one, not the
      // pending one.
      case 2: submit.current[s].presentBegin = now; submit.current[s].presentEnd = 0; break;
   }
}

void VkRGProfileClass::framePhaseEnd(Byte phase)
{
   if(!profilerOn || phase > 2) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   const Int s = VkFrameSlot;
   if(!setUp || !ValidSlot(s)) return;
   const ScopedSyncLock guard(lock);
   HostPhaseRow &pending = submit.pending[s], &current = submit.current[s];
   // The references pick the same row and fields that framePhaseBegin stamped, so a phase moved to
   // another row there has to be moved here too.
   ULong &begin = phase == 0 ? pending.fenceWaitBegin : phase == 1 ? pending.acquireBegin : current.presentBegin;
   ULong &end   = phase == 0 ? pending.fenceWaitEnd   : phase == 1 ? pending.acquireEnd   : current.presentEnd;
   if(begin) end = HostTick();
}

void VkRGProfileClass::noteEnqueued(ULong token, Int queueDepth, Bool accepted)
{
   if(!profilerOn) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   if(!setUp) return;
   const ScopedSyncLock guard(lock);
   HostPhaseRow *const row = tokenRow(token);
   // A token whose frame has left the slot is only counted, so a late note cannot alter the newer
   // frame's row.
   if(!row) { submit.staleGenerations++; return; }
   // Expects the enqueue wait to have begun and not yet ended. A second note for the same token
   // raises the error count but is still recorded over the first.
   if(!row->enqueueWaitBegin || row->enqueueWaitEnd) submit.lifecycleErrors++;
   row->enqueueWaitEnd = HostTick();
   row->depthAtEnqueue = row->depthAfter = Depth(queueDepth);
   RaiseDepth(row->highWater, row->depthAtEnqueue);
   RaiseDepth(submit.maxQueueDepth, row->depthAtEnqueue);
   row->enqueued = accepted;
   if(accepted) submit.workerEnqueues++;
   else { submit.enqueueFailures++; row->error = true; }
}

void VkRGProfileClass::noteWorkerDone(ULong token, Bool presented, Bool outOfDate, Bool error, Int queueDepthAfter)
{
   if(!profilerOn) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   if(!setUp) return;
   const ScopedSyncLock guard(lock);
   HostPhaseRow *const row = tokenRow(token);
   if(!row) { submit.staleGenerations++; return; }
   // Completion should follow an accepted enqueue and happen once; anything else is counted, and
   // the result is stored all the same.
   if(!row->enqueued || row->completed) submit.lifecycleErrors++;
   // An error sticks: one set by a failed enqueue or an incident is not cleared by a later
   // success.
   row->error = row->error || error;
   row->depthAfter = Depth(queueDepthAfter);
   row->completed = true;
   row->presented = presented;
   row->outOfDate = outOfDate;
   RaiseDepth(row->highWater, row->depthAfter);
   RaiseDepth(submit.maxQueueDepth, row->depthAfter);
   submit.workerSubmissions++;
}

// Kind 1 is a drain timeout, 2 a stale generation, and any other value counts as a lifecycle
// error. The count rises even when the token matches no row.
void VkRGProfileClass::noteSubmitIncident(Byte kind, ULong token)
{
   if(!profilerOn) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   if(!setUp) return;
   const ScopedSyncLock guard(lock);
   if(kind == 1) submit.drainTimeouts++;
   else if(kind == 2) submit.staleGenerations++;
   else submit.lifecycleErrors++;
   if(HostPhaseRow *const row = tokenRow(token)) row->error = true;
}

// Completes a decision recorded earlier in the frame; an index outside the slot's list is ignored.
void VkRGProfileClass::noteKickFeedback(Int decision, Bool valid, Dbl cpuRemaining, Dbl gpuTail, Dbl submitCost, Dbl saving)
{
   if(!profilerOn) return;
   const ScopedSyncLock outer(GpuProfile.lock);
   VkRGProfileSlot *const slot = recording();
   if(!slot || decision < 0 || decision >= slot->kickDecisions.elms()) return;
   ProfileKickDecision &record = slot->kickDecisions[decision];
   record.feedbackCpuRemainingMs = NotNegative(cpuRemaining);
   record.feedbackGpuTailMs      = NotNegative(gpuTail);
   record.feedbackSubmitCostMs   = NotNegative(submitCost);
   // Unlike the three durations, the saving keeps its sign, so a negative result is stored as
   // such.
   record.feedbackSavingMs       = saving;
   record.feedbackRecorded = true;
   record.feedbackValid    = valid;
}

} // namespace TG
