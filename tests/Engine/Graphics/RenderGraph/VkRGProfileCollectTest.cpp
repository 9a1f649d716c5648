// The render-graph profiler's read-back over hand-filled frame slots: query pairs come through a
// wrapped vkGetQueryPoolResults and calibration pairs through a wrapped
// vkGetCalibratedTimestampsEXT. GPU ticks are 1 ms and host ticks 1 ms, so tick values read as
// milliseconds.
#include <gtest/gtest.h>

#include "Graphics/Display/AsyncCompute.h"
#include "Graphics/Display/Device.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/RenderGraph/VkRGProfile.h"

#include "Engine/LogLines.h"

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace TG;

namespace {

// One scripted answer: the result code, the deviation in nanoseconds, and the GPU and host ticks
// that belong together.
struct Calibration { VkResult result; ULong deviation, gpu, host; };

// What the two wrapped functions return and what they were asked. The values of a pool are indexed
// by query number, and calibrations must hold at least one entry, because the last one is
// repeated.
struct FakeReadBack {
   std::map<VkQueryPool, std::vector<QueryPair>> pools;
   VkResult result = VK_SUCCESS;
   std::vector<Calibration> calibrations;  // one per call, the last repeats
   std::vector<UInt> calibrationCounts;    // timestamps asked for in each call
};
// The wrapped functions have fixed signatures with no room for user data, so they find the current
// test's data through this pointer.
FakeReadBack *Fake = nullptr;

// Stands in for the driver's query read. A pair is a 64-bit value followed by a 64-bit
// availability word, hence the stride of 16 bytes.
VkResult VKAPI_CALL Results(VkDevice, VkQueryPool pool, UInt first, UInt count, size_t size, void *data, VkDeviceSize stride, VkQueryResultFlags flags)
{
   EXPECT_EQ(stride, 16u);
   EXPECT_EQ(flags, VkQueryResultFlags(VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT)) << "never waits";
   EXPECT_GE(size, size_t(count) * 16);
   const std::vector<QueryPair> &values = Fake->pools[pool];
   auto *out = static_cast<QueryPair *>(data);
   // Queries past the stored values leave the caller's memory as it was: with 4 values stored,
   // first 2 and count 4, only out[0] and out[1] are written.
   for(UInt i = 0; i < count; i++)
      if(first + i < values.size()) out[i] = values[first + i];
   return Fake->result;
}

VkResult VKAPI_CALL Calibrated(VkDevice, UInt count, const VkCalibratedTimestampInfoEXT *infos, ULong *stamps, ULong *deviation)
{
   // The number of earlier calls is the index of this answer, so it is taken before the new call
   // is recorded. Clearing calibrationCounts starts the script again from its first entry.
   const size_t call = Fake->calibrationCounts.size();
   Fake->calibrationCounts.push_back(count);
   EXPECT_EQ(infos[0].timeDomain, VK_TIME_DOMAIN_DEVICE_EXT);
   if(count == 2) { EXPECT_EQ(infos[1].timeDomain, VK_TIME_DOMAIN_CLOCK_MONOTONIC_EXT); }
   const Calibration &c = Fake->calibrations[call < Fake->calibrations.size() ? call : Fake->calibrations.size() - 1];
   // A failure writes neither the stamps nor the deviation, so the caller must not use them.
   if(c.result != VK_SUCCESS) return c.result;
   stamps[0] = c.gpu;
   // With one timestamp requested there is no second element to write; this is the device-only
   // form.
   if(count == 2) stamps[1] = c.host;
   *deviation = c.deviation;
   return VK_SUCCESS;
}

Bool PassesOn = true, DebugOn = false;
Bool AsyncPassesSwitch() { return PassesOn; }
Bool AsyncDebugSwitch () { return DebugOn; }

// Two invented command buffers. Scopes use FrameCb unless told otherwise, so a scope on OtherCb
// counts as part of another submit.
const VkCommandBuffer FrameCb = reinterpret_cast<VkCommandBuffer>(UIntPtr(0x3000));
const VkCommandBuffer OtherCb = reinterpret_cast<VkCommandBuffer>(UIntPtr(0x3100));

// Brings the global profiler into the state of a device that is set up, with both read functions
// replaced. A case calls Begin to fill a slot with a submitted frame, Scope to add timed work,
// changes what it wants to test, and then calls Collect to read the slot back and look at the
// record.
class VkRGProfileReadBack : public testing::Test {
public:                                    // the status table's rows build scopes through it
   FakeReadBack fake;
   VkDevice savedDevice = VkLogicalDevice;
   VkDeviceCapsBytes savedCaps = VkDeviceCaps;

   void SetUp() override
   {
      Fake = &fake;
      // The deviation of 10 lies within the limit of 100 set below, so frames are aligned with the
      // host unless a case says otherwise.
      fake.calibrations = {{VK_SUCCESS, 10, 0, 0}};
      VkLogicalDevice = reinterpret_cast<VkDevice>(UIntPtr(0x1000));
      VkDeviceCaps.calibratedTimestampsKhr = false;
      VkDeviceCaps.calibratedTimestampsExt = true;
      GpuProfileVk = {};
      GpuProfileVk.getQueryPoolResults = Results;
      VkRGProfileVk = {nullptr, Calibrated, AsyncPassesSwitch, AsyncDebugSwitch};
      PassesOn = true;
      DebugOn = false;
      VkRGProfileClass &p = VkRGProfile;
      // A period of 1,000,000 ns per tick makes one tick a millisecond; hostTickNs does the same
      // for host ticks.
      p.timestampPeriod = 1e6;
      p.graphicsTimestampBits = p.computeTimestampBits = 64;
      p.graphicsMask = p.computeMask = ~0ull;
      p.calibratedTimestamps = true;
      p.hostTimeDomain = VK_TIME_DOMAIN_CLOCK_MONOTONIC_EXT;
      p.hostTickNs = 1e6;
      p.maxCalibrationDeviationNs = 100;
      // No warm-up and room for 100 frames, so a read-back is captured from the first one on.
      p.warmupFrames = 0;
      p.captureFrames = 100;
      p.collectedFrames = 0;
      p.profileFrameCounter = 0;
      p.reportWritten = p.captureComplete = false;
      p.lastFrameStartTick = 0;
      p.submit = VkRGProfileSubmitStats();
      // Each slot has pool 0 for graphics and pool 1 for compute, with handles 0x7000 and 0x7001
      // for slot 0 and 0x7002 and 0x7003 for slot 1. The fake looks values up by these handles, so
      // they must differ.
      for(Int s = 0; s < 2; s++) {
         p.resetSlot(p.slots[s]);
         p.slots[s].pools[0] = reinterpret_cast<VkQueryPool>(UIntPtr(0x7000 + 2 * s));
         p.slots[s].pools[1] = reinterpret_cast<VkQueryPool>(UIntPtr(0x7001 + 2 * s));
      }
      p.setUp = true;
   }
   void TearDown() override
   {
      VkRGProfileClass &p = VkRGProfile;
      // The pool handles are invented, so they are taken out again together with the functions
      // that understand them, before the real device handle comes back.
      p.setUp = false;
      for(VkRGProfileSlot &slot : p.slots) { p.resetSlot(slot); slot.pools[0] = slot.pools[1] = nullptr; }
      p.frames.del();
      p.scratch.reset();
      p.timestampPeriod = 0;
      p.graphicsTimestampBits = p.computeTimestampBits = 0;
      p.graphicsMask = p.computeMask = ~0ull;
      p.calibratedTimestamps = false;
      p.hostTimeDomain = 0;
      p.hostTickNs = p.maxObservedDeviationNs = 0;
      p.maxCalibrationDeviationNs = 100000;
      p.warmupFrames = 300;
      p.captureFrames = 900;
      p.collectedFrames = 0;
      p.profileFrameCounter = 0;
      p.captureComplete = false;
      p.lastFrameStartTick = 0;
      p.submit = VkRGProfileSubmitStats();
      // These two live outside the profiler object. The fog cases change them, and what is left
      // over would steer later read-backs.
      VkAsyncFogPolicy = {};
      VkAsyncSubmitCostMs = 0;
      GpuProfileVk = {};
      VkRGProfileVk = {};
      VkLogicalDevice = savedDevice;
      VkDeviceCaps = savedCaps;
      Fake = nullptr;
   }

   static VkRGProfileSlot &Slot(Int s) { return VkRGProfile.slots[s]; }

   // A scope whose stamps read back as begin and end (availability 0 when told so).
   Int Scope(Int s, Byte kind, const char *name, ULong begin, ULong end, Byte pool = 0, VkCommandBuffer cb = FrameCb, bool available = true)
   {
      VkRGProfileSlot &slot = Slot(s);
      ProfileScope &scope = slot.scopes.New();
      scope.name = name;
      scope.kind = kind;
      scope.pool = pool;
      scope.commandBuffer = cb;
      // Queries are handed out in neighbouring pairs, counted for each pool on its own: in pool 0
      // the frame scope has 0 and 1, and the next scope 2 and 3.
      scope.beginQuery = slot.queriesUsed[pool];
      scope.endQuery = scope.beginQuery + 1;
      slot.queriesUsed[pool] += 2;
      scope.ended = true;
      std::vector<QueryPair> &values = fake.pools[slot.pools[pool]];
      // The list now ends at this scope's last query, so values that a longer earlier frame left
      // behind it are dropped as well.
      values.resize(scope.endQuery + 1);
      values[scope.beginQuery] = {begin, available ? 1ull : 0ull};
      values[scope.endQuery]   = {end, available ? 1ull : 0ull};
      // The read-back keeps the order of the scopes, so the cases use this index for the event
      // too.
      return slot.scopes.elms() - 1;
   }
   // A frame that was opened, closed and submitted, with its frame scope [origin, origin + 100].
   void Begin(Int s, ULong origin = 1000)
   {
      VkRGProfileSlot &slot = Slot(s);
      VkRGProfile.resetSlot(slot);
      // Opened and closed, with only the graphics pool submitted. A case with compute work has to
      // mark pool 1 itself, or its compute scopes come out as abandoned.
      slot.open = slot.closed = true;
      slot.poolSubmitted[0] = true;
      slot.profileFrame = ++VkRGProfile.profileFrameCounter;
      slot.appFrame = 500;
      VkRGProfile.submit.current[s] = HostPhaseRow{};
      // The host row is used only if its serial equals the slot's frame number, so the two are set
      // together. The counter is raised first, so the first frame is number 1.
      VkRGProfile.submit.current[s].serial = slot.profileFrame;
      slot.frameScope = Scope(s, VK_RG_SCOPE_FRAME, "Frame/GPU", origin, origin + 100);
      // The host begin of 50 is the origin for the host times: a host tick of 61 reads as 11 ms.
      // The recording time is 60 - 50 = 10 ms.
      slot.scopes[slot.frameScope].cpuBegin = 50;
      slot.scopes[slot.frameScope].cpuEnd = 60;
      slot.scopes[slot.frameScope].cpuValid = true;
   }
   static const ProfileFrame &Collect(Int s) // the record of the read-back, captured or not
   {
      const Int before = VkRGProfile.frames.elms();
      VkRGProfile.collect(s);
      // A captured frame is the newest entry of frames; otherwise the data went into scratch. The
      // next read-back may refill scratch, so the checks on a record come before it.
      return VkRGProfile.frames.elms() > before ? VkRGProfile.frames[VkRGProfile.frames.elms() - 1] : VkRGProfile.scratch;
   }
};

} // namespace

TEST_F(VkRGProfileReadBack, captureStartsAfterTheWarmUpAndStopsAtTheFrameCount)
{
   Begin(0);
   // The queries of a frame that was not submitted hold nothing to read, so it counts neither as
   // collected nor as captured, yet its slot is emptied for reuse.
   Slot(0).poolSubmitted[0] = false;       // never reached its queue
   VkRGProfile.collect(0);
   EXPECT_EQ(VkRGProfile.collectedFrames, 0u);
   EXPECT_EQ(VkRGProfile.frames.elms(), 0);
   EXPECT_FALSE(Slot(0).open) << "reset all the same";

   VkRGProfile.warmupFrames = 2;
   VkRGProfile.captureFrames = 3;
   // With 2 warm-up frames and 3 to capture, read-backs 1 and 2 leave no record, 3 to 5 add one
   // each, the fifth completes the capture and the sixth adds nothing, though it still counts as
   // collected.
   const struct { Int records; bool complete; } after[] = {{0, false}, {0, false}, {1, false}, {2, false}, {3, true}, {3, true}};
   for(size_t i = 0; i < std::size(after); i++) {
      SCOPED_TRACE(i + 1);
      // Takes the two slots in turn, as consecutive frames would.
      const Int s = Int(i & 1);
      Begin(s);
      VkRGProfile.collect(s);
      EXPECT_EQ(VkRGProfile.collectedFrames, i + 1) << "warm-up frames count";
      EXPECT_EQ(VkRGProfile.frames.elms(), after[i].records);
      EXPECT_EQ(VkRGProfile.captureComplete, after[i].complete);
      EXPECT_FALSE(Slot(s).open);
      EXPECT_EQ(Slot(s).scopes.elms(), 0);
   }
   EXPECT_EQ(VkRGProfile.frames[0].profileFrame, 4u) << "the third read-back is the first record (frame 1 never reached the queue)";
   EXPECT_EQ(VkRGProfile.frames[2].appFrame, 500u);
}

TEST_F(VkRGProfileReadBack, ticksWrapUnderTheFrameMask)
{
   VkRGProfile.graphicsTimestampBits = 32;
   VkRGProfile.graphicsMask = 0xFFFFFFFFull;
   for(const bool calibrated : {true, false}) // the read-back's calibrated and uncalibrated forms wrap alike
   {
      SCOPED_TRACE(calibrated ? "calibrated" : "not calibrated");
      VkRGProfile.calibratedTimestamps = calibrated;
      Begin(0, 5000);
      // Begins 256 ticks before the 32-bit wrap and ends 256 ticks after it. The difference under
      // the mask is 512; a plain subtraction would give a huge number.
      const Int wrap   = Scope(0, VK_RG_SCOPE_PASS, "G/wrap", 0xFFFFFFFFull - 255, 256);
      const Int after  = Scope(0, VK_RG_SCOPE_PASS, "G/after", 5010 | (7ull << 32), 5020); // bits above the width are dropped
      // Ten ticks before the origin of 5000. The start must come out as -10 and not as almost
      // 2^32.
      const Int before = Scope(0, VK_RG_SCOPE_PASS, "G/before", 4990, 5000);
      const ProfileFrame &f = Collect(0);
      EXPECT_EQ(f.calibrated, calibrated);
      EXPECT_EQ(f.timestampMask, 0xFFFFFFFFull);
      EXPECT_NEAR(f.events[wrap].durationMs, 512, 1e-9);
      EXPECT_NEAR(f.events[after].startMs, 10, 1e-9);
      EXPECT_EQ(f.events[after].gpuBegin, 5010u);
      EXPECT_NEAR(f.events[before].startMs, -10, 1e-9);
      // Completion follows the order of the scopes, not of time. It runs from the wrapped pass's
      // end at 256, which gives 256 - 5000 = -4744 for the start and 5020 - 256 = 4764 for the
      // length.
      EXPECT_NEAR(f.events[after].completionStartMs, -4744, 1e-9) << "from the wrapped pass's end, before the origin";
      EXPECT_NEAR(f.events[after].completionDurationMs, 4764, 1e-9);
   }
   VkRGProfile.calibratedTimestamps = true;

   // 64 valid bits: a begin before the origin is still 10 ticks before it, not 2^64 − 10 after
   VkRGProfile.graphicsTimestampBits = 64;
   VkRGProfile.graphicsMask = ~0ull;
   Begin(1, 5);
   // The begin of 5 - 10 becomes 2^64 - 5 as an unsigned value. From there to 20 are 25 ticks, and
   // it lies 10 ticks before the origin of 5.
   const Int early = Scope(1, VK_RG_SCOPE_PASS, "G/early", 5 - 10, 20);
   const ProfileFrame &g = Collect(1);
   EXPECT_NEAR(g.events[early].startMs, -10, 1e-9);
   EXPECT_NEAR(g.events[early].durationMs, 25, 1e-9);

   // From 0xFFFFFFF0 it takes 16 ticks to reach the wrap and 3 more after it, which makes 19.
   EXPECT_EQ(SignedTickDifference(3, 0xFFFFFFF0ull, 0xFFFFFFFFull), 19);
   EXPECT_EQ(SignedTickDifference(0, 1, ~0ull), -1);
   // Half of the masked range counts as forward and half as backward: with 8 bits 127 is the
   // largest positive difference, and 128 already reads as -128.
   EXPECT_EQ(SignedTickDifference(0x7F, 0, 0xFF), 127);
   EXPECT_EQ(SignedTickDifference(0x80, 0, 0xFF), -128);
}

TEST_F(VkRGProfileReadBack, eachScopeGetsTheFirstStatusThatApplies)
{
   // make changes the slot between Begin and the read-back. The two numbers are the frame's totals
   // of incomplete events and of missing queries that this change should cause.
   struct Row {
      const char *status;
      std::function<void(VkRGProfileReadBack &, Int scope)> make;
      UInt incomplete, missing;
   };
   const Row rows[] = {
      {"skipped", [](VkRGProfileReadBack &, Int i) { Slot(0).scopes[i].executed = false; }, 0, 0},
      {"incomplete", [](VkRGProfileReadBack &, Int i) { Slot(0).scopes[i].ended = false; }, 1, 0},
      {"abandoned", [](VkRGProfileReadBack &t, Int) { t.Scope(0, VK_RG_SCOPE_PASS, "C/pass", 1, 2, 1); }, 1, 0}, // compute pool never submitted
      {"query-missing", [](VkRGProfileReadBack &t, Int) { t.Scope(0, VK_RG_SCOPE_PASS, "G/lost", 1, 2, 0, FrameCb, false); }, 0, 1},
      {"cross-submit-unaligned", [](VkRGProfileReadBack &, Int i) {
          // The scope spans two submits while calibration is off, so its ends cannot be compared.
          // It counts neither as incomplete nor as a missing query, because both of its stamps did
          // arrive.
          Slot(0).scopes[i].crossSubmit = true;
          Slot(0).scopes[i].kind = VK_RG_SCOPE_STAGE;
          VkRGProfile.calibratedTimestamps = false;
       }, 0, 0},
      {"complete", [](VkRGProfileReadBack &, Int) {}, 0, 0},
   };
   for(const Row &row : rows) {
      SCOPED_TRACE(row.status);
      // The cross-submit row turns calibration off, so it is switched on again for the row that
      // follows.
      VkRGProfile.calibratedTimestamps = true;
      Begin(0);
      const Int scope = Scope(0, VK_RG_SCOPE_PASS, "G/pass", 1010, 1020);
      row.make(*this, scope);
      const ProfileFrame &f = Collect(0);
      // The last event is the scope under test: either G/pass itself or the extra one that the row
      // added after it.
      const ProfileEvent &ev = f.events[f.events.elms() - 1];
      EXPECT_STREQ(ev.status.data(), row.status);
      EXPECT_EQ(ev.complete, std::string(row.status) == "complete");
      EXPECT_EQ(f.incompleteEvents, row.incomplete);
      EXPECT_EQ(f.missingQueries, row.missing);
      EXPECT_STREQ(f.events[0].status.data(), "complete") << "the frame scope";
   }

   // a frame scope whose slot never reached its frame end
   Begin(0);
   // Without its frame end the frame scope is incomplete although its stamps can be read, and the
   // frame gets no GPU time.
   Slot(0).closed = false;
   const ProfileFrame &f = Collect(0);
   EXPECT_STREQ(f.events[0].status.data(), "incomplete");
   EXPECT_EQ(f.incompleteEvents, 1u);
   EXPECT_FALSE(f.gpuResolved);

   // a complete frame scope resolves the frame
   Begin(0);
   const ProfileFrame &g = Collect(0);
   EXPECT_TRUE(g.gpuResolved);
   // The frame scope reads back as 1000 to 1100, hence 100 ms.
   EXPECT_NEAR(g.gpuMs, 100, 1e-9);
   EXPECT_TRUE(g.originFound);
   EXPECT_TRUE(g.events[0].timelineValid);
   EXPECT_TRUE(g.events[0].cpuRecordValid);
   EXPECT_NEAR(g.events[0].cpuDurationMs, 10, 1e-9);
}

TEST_F(VkRGProfileReadBack, passCompletionRunsFromThePreviousPassEnd)
{
   Begin(0);
   // A is the first pass on its queue and has no earlier pass end to start from, so its own 1010
   // to 1020 is kept apart as an unattributed envelope of 10 ms.
   const Int a = Scope(0, VK_RG_SCOPE_PASS, "G/A", 1010, 1020);
   // B overlaps A. Its completion runs from A's end at 1020 to its own end at 1030, 10 ms and not
   // the 18 ms between its own stamps, so the overlap is not counted twice. Only B enters the
   // attributed sum.
   const Int b = Scope(0, VK_RG_SCOPE_PASS, "G/B", 1012, 1030);
   const ProfileFrame &f = Collect(0);
   EXPECT_STREQ(f.events[a].completionStatus.data(), "unattributed-prefix");
   EXPECT_NEAR(f.events[a].unattributedEnvelopeMs, 10, 1e-9);
   EXPECT_STREQ(f.events[b].completionStatus.data(), "complete");
   EXPECT_EQ(f.events[b].completionBegin, 1020u);
   EXPECT_NEAR(f.events[b].completionDurationMs, 10, 1e-9);
   EXPECT_NEAR(f.events[b].completionStartMs, 20, 1e-9);
   EXPECT_NEAR(f.completion[0].attributedMs, 10, 1e-9);
   EXPECT_EQ(f.completion[0].unattributedPasses, 1u);
   EXPECT_NEAR(f.completion[0].unattributedEnvelopeMs, 10, 1e-9);

   // uncalibrated, on another command buffer: no link across the submit
   VkRGProfile.calibratedTimestamps = false;
   Begin(0);
   Scope(0, VK_RG_SCOPE_PASS, "G/A", 1010, 1020);
   // Without calibration the stamps of different command buffers are not compared, so C may not
   // start from A's end even though the numbers would fit.
   const Int c = Scope(0, VK_RG_SCOPE_PASS, "G/C", 1025, 1030, 0, OtherCb);
   const ProfileFrame &g = Collect(0);
   EXPECT_STREQ(g.events[c].completionStatus.data(), "unattributed-cross-submit");
   EXPECT_FALSE(g.events[c].timelineValid) << "uncalibrated and not on the frame scope's command buffer";
}

TEST_F(VkRGProfileReadBack, skippedPassesBridgeOrBreakTheChain)
{
   Begin(0);
   const Int a = Scope(0, VK_RG_SCOPE_PASS, "G/A", 1010, 1020);
   const Int s = Scope(0, VK_RG_SCOPE_PASS, "G/S", 1021, 1024);
   const Int b = Scope(0, VK_RG_SCOPE_PASS, "G/B", 1025, 1040);
   // The skipped pass has valid stamps, so it bridges: the 4 ms from A's end at 1020 to its own
   // end at 1024 are booked as a skipped interval, and B is measured from there, 1040 - 1024 = 16
   // ms.
   Slot(0).scopes[s].executed = false;
   const ProfileFrame &f = Collect(0);
   EXPECT_STREQ(f.events[s].status.data(), "skipped");
   EXPECT_STREQ(f.events[s].completionStatus.data(), "unattributed-skipped");
   EXPECT_STREQ(f.events[s].skippedBasis.data(), "previous_pass_end_to_skipped_pass_end");
   EXPECT_TRUE(f.events[s].skippedIntervalValid);
   EXPECT_EQ(f.events[s].completionBegin, 1020u);
   EXPECT_NEAR(f.events[s].skippedIntervalMs, 4, 1e-9);
   EXPECT_NEAR(f.events[s].completionStartMs, 20, 1e-9);
   EXPECT_EQ(f.events[b].completionBegin, 1024u);
   EXPECT_NEAR(f.events[b].completionDurationMs, 16, 1e-9);
   EXPECT_STREQ(f.events[a].completionStatus.data(), "unattributed-prefix");
   EXPECT_EQ(f.completion[0].skippedIntervals, 1u);
   EXPECT_NEAR(f.completion[0].skippedIntervalMs, 4, 1e-9);
   EXPECT_EQ(f.incompleteEvents, 0u);

   Begin(0);
   Scope(0, VK_RG_SCOPE_PASS, "G/A", 1010, 1020);
   const Int t = Scope(0, VK_RG_SCOPE_PASS, "G/S", 1021, 1024);
   const Int c = Scope(0, VK_RG_SCOPE_PASS, "G/B", 1025, 1040);
   // Skipped and not ended as well, so there is no end to go on from. The chain breaks, the event
   // counts as incomplete, and the next pass is treated like the first one on its queue.
   Slot(0).scopes[t].executed = Slot(0).scopes[t].ended = false;
   const ProfileFrame &g = Collect(0);
   EXPECT_STREQ(g.events[t].skippedBasis.data(), "unavailable");
   EXPECT_STREQ(g.events[t].completionStatus.data(), "unattributed-skipped-unavailable");
   EXPECT_EQ(g.incompleteEvents, 1u);
   EXPECT_STREQ(g.events[c].completionStatus.data(), "unattributed-prefix");

   // a skipped pass first on its queue is measured top to bottom
   Begin(0);
   // With no earlier pass end the only measure is its own pair of stamps, 1024 - 1021 = 3 ms.
   const Int first = Scope(0, VK_RG_SCOPE_PASS, "G/S", 1021, 1024);
   Slot(0).scopes[first].executed = false;
   const ProfileFrame &h = Collect(0);
   EXPECT_STREQ(h.events[first].completionStatus.data(), "unattributed-skipped-prefix");
   EXPECT_STREQ(h.events[first].skippedBasis.data(), "top_to_bottom_latency_envelope");
   EXPECT_NEAR(h.events[first].skippedIntervalMs, 3, 1e-9);
}

TEST_F(VkRGProfileReadBack, busyTimeOverlapAndCriticalSpanOfTheQueues)
{
   Begin(0, 1000);
   // Without this the compute chunk would be abandoned and there would be no second queue to
   // compare.
   Slot(0).poolSubmitted[1] = true;
   Scope(0, VK_RG_SCOPE_CHUNK, "Queue/GraphicsChunk0", 1000, 1004);
   Scope(0, VK_RG_SCOPE_CHUNK, "Queue/GraphicsChunk1", 1003, 1006);
   Scope(0, VK_RG_SCOPE_STAGE, "Stage/Lights", 1001, 1002);
   Scope(0, VK_RG_SCOPE_CHUNK, "Queue/ComputeChunk0", 1005, 1008, 1);
   const ProfileFrame &f = Collect(0);
   ASSERT_TRUE(f.gpuAligned);
   // The graphics chunks [0, 4] and [3, 6] merge into [0, 6], so the millisecond they share counts
   // once. Compute is busy over [5, 8], both queues over [5, 6], and the span from the first start
   // to the last end is 8 ms with no gap.
   EXPECT_NEAR(f.graphicsBusyMs, 6, 1e-9);
   EXPECT_NEAR(f.computeBusyMs, 3, 1e-9);
   EXPECT_NEAR(f.overlapMs, 1, 1e-9);
   EXPECT_NEAR(f.criticalSpanMs, 8, 1e-9);
   EXPECT_NEAR(f.unattributedGapMs, 0, 1e-9);
   // The stage scope covers [1, 2] of the 6 ms of graphics work, which leaves 5 ms without a name.
   EXPECT_NEAR(f.namedGraphicsMs, 1, 1e-9);
   EXPECT_NEAR(f.unattributedGraphicsMs, 5, 1e-9);
   EXPECT_TRUE(f.coverageValid);
   EXPECT_TRUE(f.computeWorkPresent);

   ProfileIntervals x, y;                  // the index of the interval that ends first moves
   // The overlaps are [1, 2], [3, 4] and [9, 10], 3 in total. x has to stay on its one interval
   // while y moves on, and the last interval of y is cut at 10.
   x.add({0, 10});
   y.add({1, 2});
   y.add({3, 4});
   y.add({9, 12});
   EXPECT_NEAR(IntervalOverlap(x, y), 3, 1e-9);
   ProfileIntervals m;
   // Given out of order and with an empty interval. Sorted by start, [0, 2] and [1, 4] join into
   // [0, 4], the empty one at 3 adds nothing, and [5, 7] stays apart.
   m.add({5, 7});
   m.add({3, 3});
   m.add({0, 2});
   m.add({1, 4});
   MergeIntervals(m);
   ASSERT_EQ(m.elms(), 2);
   EXPECT_NEAR(m[0].start, 0, 1e-9);
   EXPECT_NEAR(m[0].end, 4, 1e-9);
   EXPECT_NEAR(m[1].start, 5, 1e-9);
}

TEST_F(VkRGProfileReadBack, calibrationKeepsTheTightestPairAndFallsBackToTheDevice)
{
   // calls are the scripted answers and counts the number of timestamps expected in each call. The
   // rest is the pair that the frame should keep and whether it is good enough for the host time
   // line.
   struct Case {
      const char *what;
      std::vector<Calibration> calls;
      std::vector<UInt> counts;
      ULong gpu, host;
      Dbl deviation;
      bool hostAligned;
   };
   // Up to three tries are made, and the smallest deviation is kept. A try within the limit of 100
   // ends the search, as 90 does in the second row. Above the limit the GPU queues can still be
   // aligned with each other, but not with the host. If the very first call fails, one more asks
   // for the device time alone, so even a deviation of 40 gives no host alignment.
   const Case cases[] = {
      {"three above the limit", {{VK_SUCCESS, 300, 1, 11}, {VK_SUCCESS, 200, 2, 22}, {VK_SUCCESS, 250, 3, 33}}, {2, 2, 2}, 2, 22, 200, false},
      {"second within the limit", {{VK_SUCCESS, 300, 1, 11}, {VK_SUCCESS, 90, 2, 22}}, {2, 2}, 2, 22, 90, true},
      {"a later failure is skipped", {{VK_SUCCESS, 300, 1, 11}, {VK_ERROR_DEVICE_LOST, 0, 0, 0}, {VK_SUCCESS, 500, 3, 33}}, {2, 2, 2}, 1, 11, 300, false},
      {"first fails", {{VK_ERROR_DEVICE_LOST, 0, 0, 0}, {VK_SUCCESS, 40, 7, 0}}, {2, 1}, 7, 0, 40, false},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      fake.calibrations = c.calls;
      // The fake takes its place in the script from the length of this list, so the next case
      // would start in the wrong place without the clear.
      fake.calibrationCounts.clear();
      // A maximum over read-backs: the 200 of the first case would hide the 90 of the second.
      VkRGProfile.maxObservedDeviationNs = 0;
      Begin(0);
      const ProfileFrame &f = Collect(0);
      EXPECT_EQ(fake.calibrationCounts, c.counts);
      EXPECT_TRUE(f.calibrated);
      EXPECT_TRUE(f.gpuAligned);
      EXPECT_EQ(f.calibrationGpuTick, c.gpu);
      EXPECT_EQ(f.calibrationHostTick, c.host);
      EXPECT_NEAR(f.calibrationDeviationNs, c.deviation, 1e-9);
      EXPECT_NEAR(VkRGProfile.maxObservedDeviationNs, c.deviation, 1e-9);
      EXPECT_EQ(f.hostAligned, c.hostAligned);
      EXPECT_EQ(f.hostTimelineValid, c.hostAligned);
   }

   // Without calibrated timestamps no calibration call is made, and the queue times stay 0 because
   // their stamps cannot be put on one line.
   VkRGProfile.calibratedTimestamps = false;
   fake.calibrationCounts.clear();
   Begin(0);
   const ProfileFrame &f = Collect(0);
   EXPECT_TRUE(fake.calibrationCounts.empty());
   EXPECT_FALSE(f.calibrated);
   EXPECT_FALSE(f.gpuAligned);
   EXPECT_NEAR(f.graphicsBusyMs, 0, 1e-9) << "no interval analysis";
}

TEST_F(VkRGProfileReadBack, hostRowOfAnotherFrameIsNotUsed)
{
   Begin(0);
   VkRGProfile.submit.current[0].fenceWaitBegin = 40;
   VkRGProfile.submit.current[0].fenceWaitEnd = 45;
   VkRGProfile.submit.current[0].enqueued = true;
   // A serial that differs from the slot's frame number: the row counts as a lifecycle error, none
   // of its times reach the record, and it stays in place.
   VkRGProfile.submit.current[0].serial = 99;
   const ProfileFrame &f = Collect(0);
   EXPECT_EQ(VkRGProfile.submit.lifecycleErrors, 1u);
   EXPECT_FALSE(f.fenceWait.valid);
   EXPECT_EQ(f.fenceWait.begin, 0u);
   EXPECT_EQ(f.frameStartTick, 0u);
   EXPECT_FALSE(f.enqueued);
   EXPECT_EQ(VkRGProfile.submit.current[0].serial, 99u) << "left for its own frame";

   // Begin writes a fresh row with the right serial. The error count stays at 1, so this read-back
   // adds none.
   Begin(0);
   VkRGProfile.submit.current[0].fenceWaitBegin = 40;
   VkRGProfile.submit.current[0].fenceWaitEnd = 45;
   const ProfileFrame &g = Collect(0);
   EXPECT_EQ(VkRGProfile.submit.lifecycleErrors, 1u);
   EXPECT_TRUE(g.fenceWait.valid);
   EXPECT_NEAR(g.fenceWait.startMs, -10, 1e-9) << "the origin is the frame scope's host begin, 50";
   EXPECT_NEAR(g.fenceWait.durationMs, 5, 1e-9);
   EXPECT_EQ(VkRGProfile.submit.current[0].serial, 0u) << "taken and cleared";
}

TEST_F(VkRGProfileReadBack, frameStartAndCadenceOnlyMoveForward)
{
   // A frame starts at its fence wait, or at the acquire if there was no wait. The cadence is the
   // distance to the last accepted start: 46 - 30 = 16. The start at 40 lies before 46, so it
   // gives no cadence and does not replace 46, and the next frame is measured from there: 62 - 46
   // = 16.
   const struct { ULong fence, acquire, start; bool cadence; Dbl cadenceMs; ULong last; } frames[] = {
      {0, 30, 30, false, 0, 30},           // no fence wait: the acquire begins the frame
      {46, 48, 46, true, 16, 46},
      {40, 41, 40, false, 0, 46},          // went backwards
      {62, 0, 62, true, 16, 62},
   };
   for(const auto &c : frames) {
      SCOPED_TRACE(c.start);
      Begin(0);
      HostPhaseRow &row = VkRGProfile.submit.current[0];
      row.fenceWaitBegin = c.fence;
      // A tick of 0 stands for a time that was not taken, so the end stays 0 together with its
      // begin.
      row.fenceWaitEnd = c.fence ? c.fence + 1 : 0;
      row.acquireBegin = c.acquire;
      row.acquireEnd = c.acquire ? c.acquire + 1 : 0;
      const ProfileFrame &f = Collect(0);
      EXPECT_EQ(f.frameStartTick, c.start);
      EXPECT_EQ(f.cadenceValid, c.cadence);
      EXPECT_NEAR(f.cadenceMs, c.cadenceMs, 1e-9);
      EXPECT_EQ(VkRGProfile.lastFrameStartTick, c.last);
      EXPECT_EQ(f.fenceWait.valid, c.fence != 0);
   }
}

TEST_F(VkRGProfileReadBack, submissionsArePlacedOnTheTimeLines)
{
   // calibration pair: GPU tick 1010 (10 ms after the origin 1000) at host tick 70
   fake.calibrations = {{VK_SUCCESS, 10, 1010, 70}};
   // Both spellings must be recognised as the frame's final submission, so the comparison ignores
   // case.
   for(const char *reason : {"final", "FINAL"}) {
      SCOPED_TRACE(reason);
      Begin(0);
      VkRGProfileSlot &slot = Slot(0);
      const Int chunk = Scope(0, VK_RG_SCOPE_CHUNK, "Queue/GraphicsChunk0", 1030, 1040);
      slot.scopes[chunk].cpuBegin = 50;
      slot.scopes[chunk].cpuEnd = 52;
      slot.scopes[chunk].cpuValid = true;
      const Int chunk2 = Scope(0, VK_RG_SCOPE_CHUNK, "Queue/GraphicsChunk1", 1041, 1042);
      slot.scopes[chunk2].cpuBegin = 51;
      slot.scopes[chunk2].cpuEnd = 53;
      slot.scopes[chunk2].cpuValid = true;
      // Host tick 70 lies 10 ms after the GPU origin, so host tick 60 falls on 0 and the phase
      // begin at 55 on -5. Chunk 0 starts on the GPU at 30, which makes the latency 30 ms.
      ProfileSubmission &early = slot.submissions.New(); // before the calibration's host tick
      early.reason = "legacy";
      early.submitTick = 60;
      early.phaseBegin[0] = 55;
      early.phaseEnd[0] = 57;
      early.queue = 0;
      // The worker thread carries out the final submission, so its time is the end of the worker's
      // submit at 66 and not the recorded 61. That is 16 ms after the host origin of 50 and 6 ms
      // on the GPU time line, so chunk 1 at 41 follows 35 ms later.
      ProfileSubmission &final = slot.submissions.New();
      final.reason = reason;
      final.submitTick = 61;
      final.ordinal = 1;
      final.detailsRecorded = true;
      HostPhaseRow &row = VkRGProfile.submit.current[0];
      row.enqueued = true;
      // The latencies count from the end of the enqueue wait at 60: the worker's submit ends at
      // 66, which gives 6 ms, and its present at 69, which gives 9 ms.
      row.enqueueWaitBegin = 58;
      row.enqueueWaitEnd = 60;
      row.workerSubmitBegin = 62;
      row.workerSubmitEnd = 66;
      row.workerPresentBegin = 67;
      row.workerPresentEnd = 69;
      row.retirementTick = 59;             // before the enqueue: no latency

      const ProfileFrame &f = Collect(0);
      ASSERT_TRUE(f.hostTimelineValid);
      EXPECT_NEAR(f.commandBufferEnvelopeMs, 3, 1e-9) << "[0, 2] and [1, 3]";
      EXPECT_NEAR(f.frameRecordMs, 10, 1e-9);
      ASSERT_EQ(f.submissions.elms(), 2);
      const ProfileSubmissionRecord &e = f.submissions[0], &w = f.submissions[1];
      EXPECT_FALSE(e.workerEnqueue);
      EXPECT_EQ(e.hostSubmitTick, 60u);
      EXPECT_TRUE(e.timelineValid);
      EXPECT_NEAR(e.submitTimelineMs, 0, 1e-9) << "10 ms before the pair's host tick, whose GPU tick is 10 ms after the origin";
      EXPECT_NEAR(e.cpuStartTimelineMs, -5, 1e-9);
      EXPECT_NEAR(e.phaseMs[0], 2, 1e-9);
      EXPECT_TRUE(e.phaseValid[0]);
      EXPECT_FALSE(e.phaseValid[1]);
      EXPECT_TRUE(e.latencyValid);
      EXPECT_NEAR(e.submitToGpuStartMs, 30, 1e-9) << "to chunk 0's GPU start";
      EXPECT_TRUE(w.workerEnqueue);
      EXPECT_EQ(w.hostSubmitTick, 66u) << "the worker's queue-submit end";
      EXPECT_NEAR(w.cpuStartMs, 16, 1e-9);
      EXPECT_NEAR(w.submitTimelineMs, 6, 1e-9);
      EXPECT_NEAR(w.submitToGpuStartMs, 35, 1e-9) << "chunk 1 starts at 41";
      EXPECT_NEAR(f.frameSubmitMs, 11, 1e-9) << "the latest own submission tick, 61";
      EXPECT_NEAR(f.submissionGapMs, 8, 1e-9);
      EXPECT_TRUE(f.cpuValid);
      EXPECT_TRUE(f.enqueueToSubmitValid);
      EXPECT_NEAR(f.enqueueToSubmitMs, 6, 1e-9);
      EXPECT_NEAR(f.enqueueToPresentReturnMs, 9, 1e-9);
      EXPECT_FALSE(f.retirementLatencyValid);
      EXPECT_NEAR(f.workerSubmit.startMs, 12, 1e-9);
   }

   // no host origin: nothing is resolved
   Begin(0);
   // A host begin of 0 means there is no origin for the host times, so the submission is left out
   // and does not come out with a time counted from 0.
   Slot(0).scopes[0].cpuBegin = 0;
   Slot(0).submissions.New().submitTick = 61;
   const ProfileFrame &f = Collect(0);
   EXPECT_EQ(f.submissions.elms(), 0);
   EXPECT_FALSE(f.cpuValid);
}

TEST_F(VkRGProfileReadBack, kickDecisionsGetTheirMeasuredOutcome)
{
   // Both origins coincide, so a host tick less 50 is directly the position on the GPU time line.
   fake.calibrations = {{VK_SUCCESS, 10, 1000, 50}}; // GPU origin at host tick 50
   Begin(0);
   VkRGProfileSlot &slot = Slot(0);
   Scope(0, VK_RG_SCOPE_CHUNK, "Queue/GraphicsChunk0", 1004, 1012);
   // The first submission goes out at 56 and the second starts its first phase at 58, which gives
   // the interval [6, 8] in which the CPU works on while the GPU may already run.
   for(UInt i = 0; i < 2; i++) {
      ProfileSubmission &sub = slot.submissions.New();
      sub.reason = "kick";
      sub.ordinal = i;
      sub.submitTick = i ? 62 : 56;
      sub.phaseBegin[0] = i ? 58 : 53;
      sub.midFrame = !i;
   }
   ProfileKickDecision &d = slot.kickDecisions.New();
   // The outcome needs a decision that really kicked and the submission it led to, found by its
   // ordinal. The chunk [4, 12] is busy during all of [6, 8]: 2 ms of overlap less 0.5 ms of
   // submit cost saves 1.5 ms, exactly as predicted.
   d.kick = d.submissionOrdinalValid = d.feedbackRecorded = true;
   d.submissionOrdinal = 0;
   d.hostTick = 52;
   d.predictedSavingMs = 1.5;
   d.feedbackSubmitCostMs = 0.5;
   ProfileKickDecision &none = slot.kickDecisions.New(); // no kick: no outcome
   none.submissionOrdinalValid = none.feedbackRecorded = true;
   const ProfileFrame &f = Collect(0);
   ASSERT_EQ(f.kickDecisions.elms(), 2);
   const ProfileKickRecord &k = f.kickDecisions[0];
   EXPECT_NEAR(k.cpuStartMs, 2, 1e-9);
   EXPECT_TRUE(k.timelineValid);
   ASSERT_TRUE(k.actualValid);
   EXPECT_NEAR(k.actualOverlapMs, 2, 1e-9) << "chunk [4, 12] against [6, 8]";
   EXPECT_NEAR(k.actualSubmitCostMs, 0.5, 1e-9);
   EXPECT_NEAR(k.actualSavingMs, 1.5, 1e-9);
   EXPECT_NEAR(k.predictionErrorMs, 0, 1e-9);
   EXPECT_FALSE(f.kickDecisions[1].actualValid);
}

class VkRGProfileFog : public VkRGProfileReadBack {
protected:
   // A fog frame: inject at 2 ms and integrate at 3 ms, on the compute queue when routed, and a
   // graphics chunk [0, 10].
   void Fog(bool routed, Dbl injectMs = 1, Dbl integrateMs = 1)
   {
      Begin(0, 1000);
      VkRGProfileSlot &slot = Slot(0);
      slot.poolSubmitted[1] = true;
      slot.asyncFog.reported = slot.asyncFog.requested = true;
      slot.asyncFog.routed = routed;
      Scope(0, VK_RG_SCOPE_CHUNK, "Queue/GraphicsChunk0", 1000, 1010);
      const Byte pool = routed ? 1 : 0;
      // Times are cut down to whole milliseconds. By default inject covers [2, 3] and integrate
      // [3, 4], so routed fog overlaps the graphics chunk for 2 ms. The second name is written in
      // another case on purpose: the scopes must be found whatever the case.
      Scope(0, VK_RG_SCOPE_PASS, "VolumetricFog/Inject", 1002, 1002 + ULong(injectMs), pool);
      Scope(0, VK_RG_SCOPE_PASS, "volumetricfog/INTEGRATE", 1003, 1003 + ULong(integrateMs), pool);
      VkRGProfile.collect(0);
   }
};

TEST_F(VkRGProfileFog, theCircuitOpensOnTheFourthMissInARow)
{
   for(const bool debug : {false, true}) {
      SCOPED_TRACE(debug);
      DebugOn = debug;
      VkAsyncFogPolicy = {};
      // Starts above 0, so that it shows when a miss clears the streak and that a saving leaves it
      // alone.
      VkAsyncFogPolicy.positiveStreak = 5;
      // The extra cost is three times this value, 1 ms here and 2 ms with two thirds. A saving of
      // 2 - 2 = 0 already counts as a miss.
      VkAsyncSubmitCostMs = 1.0 / 3;       // extra submit cost 1 ms against an overlap of 2 ms
      const LogLines log;
      Fog(true);                           // saving 1 ms
      EXPECT_EQ(VkAsyncFogPolicy.negativeStreak, 0u);
      EXPECT_EQ(VkAsyncFogPolicy.positiveStreak, 5u);
      VkAsyncSubmitCostMs = 2.0 / 3;       // saving 0: a miss
      for(UInt miss = 1; miss <= 3; miss++) {
         Fog(true);
         EXPECT_EQ(VkAsyncFogPolicy.negativeStreak, miss);
         EXPECT_EQ(VkAsyncFogPolicy.positiveStreak, 0u);
      }
      VkAsyncSubmitCostMs = 0;             // a saving in between starts the count again
      Fog(true);
      EXPECT_EQ(VkAsyncFogPolicy.negativeStreak, 0u);
      VkAsyncSubmitCostMs = 2.0 / 3;
      // Three misses after a saving do not open the circuit, as only an unbroken run counts. The
      // fourth one opens it until frame 620 and sets the streak back to 0.
      for(UInt miss = 1; miss <= 3; miss++) Fog(true);
      EXPECT_EQ(VkAsyncFogPolicy.circuitOpenUntil, 0u);
      Fog(true);
      EXPECT_EQ(VkAsyncFogPolicy.circuitOpenUntil, 620u) << "application frame 500 + 120";
      EXPECT_EQ(VkAsyncFogPolicy.negativeStreak, 0u);
      std::vector<std::string> lines;
      // Other lines may be logged during a read-back, so only those with the fog prefix are looked
      // at. The circuit opens with the debug switch off as well, just without a line.
      for(const auto &line : log.all()) if(line.rfind("[AsyncCompute][fog]", 0) == 0) lines.push_back(line);
      if(debug) {
         ASSERT_EQ(lines.size(), 1u);
         EXPECT_EQ(lines[0], "[AsyncCompute][fog] circuit opened: overlap=2.000 ms extra-submit-cost=2.000 ms");
      } else EXPECT_TRUE(lines.empty());
   }
}

TEST_F(VkRGProfileFog, inlineFogRaisesADecayingUpperBound)
{
   // The bound shrinks by 2 percent with each sample and is raised to the measured sum if that is
   // larger: 10 becomes 9.8 against a fog time of 5, and then 6 + 6 = 12 exceeds it and takes its
   // place.
   VkAsyncFogPolicy.inlineUpperBoundMs = 10;
   VkAsyncFogPolicy.inlineSamples = 1;
   Fog(false, 2, 3);                       // fog sum 5 ms
   EXPECT_NEAR(VkAsyncFogPolicy.inlineUpperBoundMs, 9.8, 1e-9);
   EXPECT_EQ(VkAsyncFogPolicy.inlineSamples, 2u);
   Fog(false, 6, 6);
   EXPECT_NEAR(VkAsyncFogPolicy.inlineUpperBoundMs, 12, 1e-9);

   VkAsyncFogPolicy = {};
   Fog(false, 2, 3);
   EXPECT_NEAR(VkAsyncFogPolicy.inlineUpperBoundMs, 5, 1e-9) << "no decay before the first sample";

   PassesOn = false;                       // async pass groups off: the state stays
   VkAsyncSubmitCostMs = 2.0 / 3;
   // Enough inline and routed frames to move the bound and the streaks if the switch were ignored.
   for(int i = 0; i < 5; i++) { Fog(false, 9, 9); Fog(true); }
   EXPECT_NEAR(VkAsyncFogPolicy.inlineUpperBoundMs, 5, 1e-9);
   EXPECT_EQ(VkAsyncFogPolicy.inlineSamples, 1u);
   EXPECT_EQ(VkAsyncFogPolicy.negativeStreak, 0u);
   EXPECT_EQ(VkAsyncFogPolicy.circuitOpenUntil, 0u);

   PassesOn = true;                        // warm-up frames run the policy too
   // The frame is not captured, so the number of records stays the same, while the bound still
   // rises to 9 + 9 = 18.
   VkRGProfile.warmupFrames = 1000;
   const Int records = VkRGProfile.frames.elms();
   Fog(false, 9, 9);
   EXPECT_EQ(VkRGProfile.frames.elms(), records);
   EXPECT_NEAR(VkAsyncFogPolicy.inlineUpperBoundMs, 18, 1e-9);
}

TEST_F(VkRGProfileReadBack, anUncapturedRecordIsReusedWithNothingLeftOver)
{
   VkRGProfile.warmupFrames = 1000;        // every read-back fills the one temporary record
   // The first frame fills the record with more than the second will have: three events, three
   // submissions, a kick decision and a skipped interval. What is not cleared would show up in the
   // smaller frame.
   Begin(0);
   const Int skipped = Scope(0, VK_RG_SCOPE_PASS, "G/S", 1021, 1024);
   Slot(0).scopes[skipped].executed = false;
   Scope(0, VK_RG_SCOPE_PASS, "G/B", 1025, 1040);
   for(int i = 0; i < 3; i++) Slot(0).submissions.New().submitTick = 61;
   Slot(0).kickDecisions.New().hostTick = 52;
   const ProfileFrame &f = Collect(0);
   ASSERT_EQ(&f, &VkRGProfile.scratch);
   EXPECT_EQ(f.events.elms(), 3);
   EXPECT_EQ(f.submissions.elms(), 3);
   EXPECT_TRUE(f.events[1].skippedIntervalValid);

   // The pass at index 1 takes the place of the skipped one, so its skipped fields must be back at
   // their defaults, and the lists must have shrunk to this frame's size.
   Begin(0);
   const Int pass = Scope(0, VK_RG_SCOPE_PASS, "G/only", 1010, 1020);
   Slot(0).submissions.New().submitTick = 62;
   const ProfileFrame &g = Collect(0);
   ASSERT_EQ(&g, &VkRGProfile.scratch);
   ASSERT_EQ(g.events.elms(), 2);
   EXPECT_STREQ(g.events[pass].name.data(), "G/only");
   EXPECT_STREQ(g.events[pass].completionStatus.data(), "unattributed-prefix");
   EXPECT_STREQ(g.events[pass].skippedBasis.data(), "none");
   EXPECT_FALSE(g.events[pass].skippedIntervalValid);
   EXPECT_TRUE(g.events[pass].executed);
   ASSERT_EQ(g.submissions.elms(), 1);
   EXPECT_EQ(g.submissions[0].hostSubmitTick, 62u);
   EXPECT_EQ(g.kickDecisions.elms(), 0);
   EXPECT_EQ(g.completion[0].skippedIntervals, 0u);

   Begin(0);
   Slot(0).scopes[0].cpuBegin = 0;         // no host origin: no submissions are resolved
   Slot(0).submissions.New().submitTick = 63;
   // The previous frame left one submission in the record, so a 0 here shows that the list is
   // emptied even when no new submissions are resolved.
   EXPECT_EQ(Collect(0).submissions.elms(), 0);
}

// The read-back moves the slot's names into the events and empties the slot's list without
// destroying them: a captured frame keeps its names while the slot is filled and read back again,
// and a reused record frees the names it held (the sanitizers see a double free or a leak).
TEST_F(VkRGProfileReadBack, namesMoveToTheEventsAndOutliveTheSlotsNextFrames)
{
   VkRGProfile.warmupFrames = 0;
   // Only the first frame is captured. The two after it go to scratch, so frames does not grow and
   // the reference to the kept record stays valid to the end.
   VkRGProfile.captureFrames = 1;
   Begin(0);
   const Int pass = Scope(0, VK_RG_SCOPE_PASS, "G/kept", 1010, 1020);
   Slot(0).scopes[pass].graph = "G";
   Slot(0).scopes[pass].pass = "kept";
   const ProfileFrame &kept = Collect(0);
   ASSERT_NE(&kept, &VkRGProfile.scratch);
   EXPECT_EQ(Slot(0).scopes.elms(), 0);
   EXPECT_GE(Slot(0).scopes.maxElms(), 2u); // the buffer stays for the next frame

   // Two rounds, so that the second one replaces names which scratch still holds from the first.
   for(const char *name : {"G/first-temporary-name", "G/second"})
   {
      Begin(0);                            // the same buffer, new names over the moved ones
      Scope(0, VK_RG_SCOPE_PASS, name, 1010, 1020);
      const ProfileFrame &temporary = Collect(0);
      ASSERT_EQ(&temporary, &VkRGProfile.scratch);
      EXPECT_STREQ(temporary.events[1].name.data(), name);
   }
   EXPECT_STREQ(kept.events[0].name.data(), "Frame/GPU");
   EXPECT_STREQ(kept.events[pass].name.data(), "G/kept");
   EXPECT_STREQ(kept.events[pass].graph.data(), "G");
   EXPECT_STREQ(kept.events[pass].pass.data(), "kept");
}

TEST(ProfileStatusText, holdsOnlyTheProfilersOwnTextsAndNeverBorrowsOne)
{
   // The texts that the status type knows. One that is missing from its own list would read back
   // as empty, so a new status has to be added there and here.
   const char *const texts[] = {"none", "complete", "cross-submit-unaligned", "query-missing", "incomplete", "abandoned", "skipped",
                                "unattributed-prefix", "unattributed-cross-submit", "unattributed-skipped", "unattributed-skipped-unavailable",
                                "unattributed-skipped-cross-submit", "unattributed-skipped-prefix", "previous_pass_end_to_skipped_pass_end",
                                "top_to_bottom_latency_envelope", "unavailable"};
   for(const char *text : texts)
   {
      std::string copy = text;             // a text that goes away after the assignment
      ProfileStatusText status;
      status = copy.c_str();
      // Overwrites the characters in place. Had the status kept the pointer it was given, it would
      // now read as a row of x.
      copy.assign(copy.size(), 'x');
      EXPECT_STREQ(status.data(), text);
      EXPECT_EQ(status.length(), Int(std::string(text).size())) << text;
      EXPECT_TRUE(status.is()) << text;
   }
   // A different case, a trailing space, an empty text and null are not among the known texts, so
   // each of them gives an empty status.
   for(const char *other : {"Complete", "", "complete ", static_cast<const char *>(nullptr)})
   {
      // Starts with a known status, so the checks show that the assignment clears the old value
      // and does not just leave an empty one empty.
      ProfileStatusText status = VK_RG_STATUS_COMPLETE;
      status = other;
      EXPECT_STREQ(status.data(), "") << (other ? other : "null");
      EXPECT_EQ(status.length(), 0);
      EXPECT_FALSE(status.is());
   }
   // The two fields start differently: the basis has a text of its own for nothing skipped, while
   // the status is empty until a read-back fills it in.
   EXPECT_STREQ(ProfileEvent().skippedBasis.data(), "none");
   EXPECT_STREQ(ProfileEvent().status.data(), "");
}
