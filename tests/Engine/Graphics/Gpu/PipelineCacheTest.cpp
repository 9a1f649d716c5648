// The pipeline cache, its synchronous and asynchronous roads, the "TG.VkPso" worker's order and
// counters, and the statistics report, over a stand-in creator that hands out fake pipelines.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Gpu/PipelineWorker.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Gpu/VertexFormats.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Misc/Time.h"

#include "Engine/Graphics/Display/LogLines.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TG {
namespace {

// Fake pipelines, numbered from 0x1000; a gate can hold the worker inside a creation.
struct Creator {
   // Guards the gate flags and the order list. The one condition variable serves both directions,
   // a creation announcing that it has arrived and the gate opening, so notify_all is used to
   // reach waiters with different predicates.
   static inline std::mutex              lock;
   static inline std::condition_variable opened;
   static inline bool                    closed = false, holding = false;
   static inline std::vector<const Shader *> order; // shaders in creation order
   // Compared by address with the key's shader; a match makes the creation return a null handle.
   static inline const Shader           *failing = nullptr;
   static inline Dbl                     advance = 0; // seconds the clock moves during a creation
   // Starts above zero and counts up, so each handle is distinct and none equals VK_NULL_HANDLE.
   static inline uintptr_t               next = 0x1000;

   // Runs on whichever thread creates the pipeline. With the gate closed, a creation made at once
   // would block the test's own thread, so tests that close it send their requests to the worker.
   static VkPipeline Create(const VkPsoKey &key)
   {
      std::unique_lock<std::mutex> guard(lock);
      holding = true;
      opened.notify_all();
      // Waiting releases the lock, which lets open, waitHolding and created run while a creation
      // is parked here.
      opened.wait(guard, [] { return !closed; });
      holding = false;
      // Recorded before the failure check, so created() counts failed attempts too.
      order.push_back(key.shader);
      // Moves the clock instead of sleeping: an advance of 0.003 makes the creation appear to last
      // 3 ms longer.
      if(advance) SetTimeOffset(TimeOffset() + advance);
      if(!key.shader || key.shader == failing) return VK_NULL_HANDLE;
      return reinterpret_cast<VkPipeline>(next++);
   }
   static void close() { const std::lock_guard<std::mutex> guard(lock); closed = true; }
   // The inner scope drops the lock before notifying, so a woken creation can take it straight
   // away.
   static void open () { { const std::lock_guard<std::mutex> guard(lock); closed = false; } opened.notify_all(); }
   // Returns once a creation is inside the closed gate. From then on the worker is busy, and later
   // requests stay in the queue where they can be counted.
   static void waitHolding() { std::unique_lock<std::mutex> guard(lock); opened.wait(guard, [] { return holding; }); }
   static size_t created() { const std::lock_guard<std::mutex> guard(lock); return order.size(); }
};

// Polls up to 5000 times with a sleep of at least 1 ms between tries, so it gives up after five
// seconds or more but returns as soon as the condition holds.
template<typename Done> bool Eventually(Done done)
{
   for(int i = 0; i < 5000; i++)
   {
      if(done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   return false;
}

// Looks in the cache without asking for the pipeline, so the check itself queues nothing. Null can
// mean no entry or an entry without a pipeline; InCache tells the two apart.
VkPipeline Cached(const VkPsoKey &key)
{
   const ScopedSyncLock guard(VkPsoLock);
   const Int i = VkPsoCache.find(key, VkPsoRequestHash(key));
   return i < 0 ? VK_NULL_HANDLE : VkPsoCache.entries[i].pipeline;
}

Bool InCache(const VkPsoKey &key)
{
   const ScopedSyncLock guard(VkPsoLock);
   return VkPsoCache.find(key, VkPsoRequestHash(key)) >= 0;
}

// A counter read under every lock its writers may hold, as the worker may be counting meanwhile.
template<typename T> T Stat(T VkPsoStatsRecord::*counter)
{
   // Taken in the order queue, profile, statistics. Code that holds one of these locks while
   // taking another must keep to the same order, or two threads can deadlock.
   const ScopedSyncLock queue(VkPsoLock), profile(VkPsoProfileLock), stats(VkPsoStatsLock);
   return VkPsoStats.*counter;
}

// The cache, queue, worker and counters are globals, so each test starts from values set here and
// leaves them reset. The shaders are members because keys hold their addresses, which must stay
// valid until TearDown has stopped the worker.
class Pso : public testing::Test {
protected:
   Shader a, b, c, failing;
   Bool warmBefore = true;
   void SetUp() override
   {
      warmBefore = VkPsoProfileSwitches().warm;
      a.name = "A"; b.name = "B"; c.name = "C"; failing.name = "Failing";
      VkShuttingDown = false;
      VkPsoStats = {};
      VkAsyncPsoSwitch = 1;
      // With the limit at 120 and the frame at 0, a draw miss is built at once by default. Tests
      // that want the worker move the frame past the limit, for example to 200.
      VkPsoSyncFramesSwitch = 120;
      VkPsoSyncFramesRead = true;
      VkFrameNumber = 0;
      VkPsoHoldNonCritical = false;
      VkPsoProfileSwitches().warm = true;
      VkPsoCreate = Creator::Create;
      Creator::order.clear();
      Creator::failing = &failing;
      Creator::advance = 0;
      Creator::open();
      // Pre-warming needs a device; nothing here reaches the driver.
      VkLogicalDevice = reinterpret_cast<VkDevice>(uintptr_t(1));
   }
   void TearDown() override
   {
      // The gate must open before the stop: stop waits for the creation in progress, and a worker
      // parked in Create would never finish.
      Creator::open();
      VkPsoWorker.stop();
      VkLogicalDevice = VK_NULL_HANDLE;    // the fake pipelines are forgotten, not destroyed
      VkPsoCache.clear();
      // Cleared after the stop, which leaves the cache refusing new requests.
      VkShuttingDown = false;
      VkPsoCreate = VkCreateGraphicsPipeline;
      VkFrameNumber = 0;
      VkPsoProfileSwitches().warm = warmBefore;
      SetTimeOffset(0);
   }
   // Varying the blend byte gives many distinct keys for one shader.
   static VkPsoKey key(Shader &s, Byte blend = 0) { VkPsoKey k; k.shader = &s; k.blend = blend; return k; }
};

TEST_F(Pso, keysDifferingOnlyInAReservedByteAreTwoEntries)
{
   VkPsoKey first = key(a), second = key(a);
   // Two keys that differ in this byte alone must not share a pipeline, so it takes part in the
   // comparison.
   second.reserved24 = 1;
   const VkPipeline p = VkGetPipeline(first, 0), q = VkGetPipeline(second, 0);
   EXPECT_NE(p, VK_NULL_HANDLE);
   EXPECT_NE(q, VK_NULL_HANDLE);
   EXPECT_NE(p, q);
   EXPECT_EQ(VkPsoCache.entries.elms(), 2);
   EXPECT_EQ(VkGetPipeline(first, 0), p);  // a hit creates nothing
   EXPECT_EQ(Creator::created(), 2u);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::drawCreations), 2u);
}

TEST_F(Pso, theFirstFramesBuildAtOnceAndLaterMissesGoToTheWorker)
{
   // A limit of 120 covers frames 0 to 119, and frame 120 is the first to go to the worker. Zero
   // covers no frame at all, and -1 covers frame 1000000 as well.
   const struct { Int syncFrames; Int frame; Bool synchronous; } cases[] = {
      {120, 0, true}, {120, 119, true}, {120, 120, false}, {0, 0, false}, {-1, 0, true}, {-1, 1000000, true},
   };
   Byte blend = 0;
   for(const auto &c : cases)
   {
      VkPsoSyncFramesSwitch = c.syncFrames;
      VkFrameNumber = c.frame;
      // A fresh blend for each case makes sure the request is a miss; a repeated key would be
      // answered from the cache.
      const VkPsoKey k = key(a, ++blend);
      const VkPipeline first = VkGetPipeline(k, 0);
      EXPECT_EQ(first != VK_NULL_HANDLE, c.synchronous) << c.syncFrames << " at frame " << c.frame;
      if(!c.synchronous)
      {
         EXPECT_TRUE(Eventually([&] { return Cached(k) != VK_NULL_HANDLE; }));
         EXPECT_EQ(VkGetPipeline(k, 0), Cached(k));
      }
   }
   // Two of the six cases are asynchronous: frame 120 with limit 120, and frame 0 with limit 0.
   EXPECT_EQ(Stat(&VkPsoStatsRecord::asyncRequests), 2u);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::workerCreations), 2u);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::drawPending), 0u);

   VkAsyncPsoSwitch = 0;                   // asynchronous creation off: always at once
   VkPsoSyncFramesSwitch = 0;
   EXPECT_NE(VkGetPipeline(key(b), 0), VK_NULL_HANDLE);
}

TEST_F(Pso, aFailedKeyStaysFailedWithoutASecondAttempt)
{
   // A key without a shader is refused by the creator just like the failing shader.
   VkPsoKey noShader;
   for(Int i = 0; i < 2; i++)
   {
      EXPECT_EQ(VkGetPipeline(key(failing), 0), VK_NULL_HANDLE);
      EXPECT_EQ(VkGetPipeline(noShader, 0), VK_NULL_HANDLE);
   }
   // Four requests but two attempts: the second pass finds both keys already marked as failed.
   EXPECT_EQ(Creator::created(), 2u);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::drawFailures), 2u);
   EXPECT_EQ(VkPsoCache.entries[0].state, VK_PSO_FAILED);

   VkFrameNumber = 500;                    // the worker's failure is stored the same way
   const VkPsoKey late = key(failing, 9);
   // Null here because the request has just been queued; the null further down comes from the
   // stored failure. The count of three creations shows that the last call did not try again.
   EXPECT_EQ(VkGetPipeline(late, 0), VK_NULL_HANDLE);
   EXPECT_TRUE(Eventually([] { return Stat(&VkPsoStatsRecord::workerCreations) == 1; }));
   EXPECT_TRUE(Eventually([&] { const ScopedSyncLock g(VkPsoLock); return VkPsoCache.entries[VkPsoCache.find(late, VkPsoRequestHash(late))].state == VK_PSO_FAILED; }));
   EXPECT_EQ(VkGetPipeline(late, 0), VK_NULL_HANDLE);
   EXPECT_EQ(Creator::created(), 3u);
}

TEST_F(Pso, onlyASlowCreationAboveEveryLoggedOneIsLogged)
{
   const Fixture::LogLines log;
   // The 1.5 ms creation is the longest so far yet stays silent, so there is a lower threshold as
   // well. After that 3 is logged, 2.5 is below 3, 4 is logged and 3.5 is below 4.
   const struct { Dbl ms; Bool logged; } cases[] = {{1.5, false}, {3, true}, {2.5, false}, {4, true}, {3.5, false}};
   Byte blend = 0;
   for(const auto &c : cases)
   {
      Creator::advance = c.ms / 1000;
      const size_t before = log.count("Vulkan draw-time pipeline creation: ");
      VkGetPipeline(key(a, ++blend), 0);
      // The flag adds 0 or 1 to the count. The creation runs on this thread at frame 0, so its
      // line is there when the call returns.
      EXPECT_EQ(log.count("Vulkan draw-time pipeline creation: "), before + c.logged) << c.ms;
   }
   const std::string first = log.starting("Vulkan draw-time pipeline creation: ");
   EXPECT_EQ(first.rfind("Vulkan draw-time pipeline creation: 3.0", 0), 0u) << first;
   // Two, because the unlogged 1.5 ms creation counts as well.
   EXPECT_NE(first.find(" ms (shader \"A\", 2 created so far)"), std::string::npos) << first;
   EXPECT_EQ(Stat(&VkPsoStatsRecord::drawCreations), 5u);
}

TEST_F(Pso, aDrawRequestOvertakesQueuedPrewarmsAndTheHoldKeepsOnlyUrgentOnes)
{
   Creator::close();
   VkPsoPrewarm(key(b, 0), VK_PSO_PREWARM_MANIFEST); // the worker takes this one and waits in it
   Creator::waitHolding();
   // A hundred requests pile up behind the one being built. With that one and the draw below, 102
   // creations are expected.
   for(Int i = 1; i <= 100; i++) VkPsoPrewarm(key(b, Byte(i)), VK_PSO_PREWARM_MANIFEST);
   VkFrameNumber = 200;
   EXPECT_EQ(VkGetPipeline(key(a), 0), VK_NULL_HANDLE);
   Creator::open();
   EXPECT_TRUE(Eventually([] { return Creator::created() == 102; }));
   // An assertion that ends the test, since the next line indexes the list. Entry 0 is the request
   // the worker was already holding; the draw comes next, ahead of all hundred pre-warms.
   ASSERT_GE(Creator::order.size(), 2u);
   EXPECT_EQ(Creator::order[1], &a);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::manifestBuilt), 101u);

   VkPsoHoldNonCritical = true;
   // Cleared once all 102 are done, so created() counts from zero for the second half.
   Creator::order.clear();
   VkPsoPrewarm(key(c, 1), VK_PSO_PREWARM_MANIFEST);
   VkPsoPrewarm(key(c, 2), VK_PSO_PREWARM_CRITICAL);
   EXPECT_EQ(VkGetPipeline(key(a, 3), 0), VK_NULL_HANDLE);
   EXPECT_TRUE(Eventually([] { return Creator::created() == 2; }));
   // That something does not happen cannot be polled for, so the worker gets 20 ms in which it
   // could wrongly take the held request.
   std::this_thread::sleep_for(std::chrono::milliseconds(20));
   EXPECT_EQ(Creator::created(), 2u);      // the plain manifest request waits
   EXPECT_EQ(VkPsoQueue.elms(), 1);
   VkPsoHoldNonCritical = false;
   // Clearing the flag is a plain assignment; the event makes the worker look at the queue again.
   VkPsoWakeEvent.signal();
   EXPECT_TRUE(Eventually([] { return Creator::created() == 3; }));
}

TEST_F(Pso, prewarmCountsFollowTheirGroups)
{
   Creator::close();
   VkPsoPrewarm(key(c, 99), VK_PSO_PREWARM_WARM); // holds the worker
   Creator::waitHolding();
   VkPsoPrewarm(key(a, 1), VK_PSO_PREWARM_WARM);
   VkPsoPrewarm(key(a, 1), VK_PSO_PREWARM_WARM); // the same key again: counted once
   VkPsoPrewarm(key(a, 2), VK_PSO_PREWARM_MANIFEST);
   // The queued request is raised to critical instead of being queued twice. It stays one manifest
   // request and gains a critical count.
   VkPsoPrewarm(key(a, 2), VK_PSO_PREWARM_CRITICAL); // now critical as well
   VkPsoPrewarm(key(a, 2), VK_PSO_PREWARM_CRITICAL); // nothing new
   VkPsoProfileSwitches().warm = false;
   VkPsoPrewarm(key(a, 3), VK_PSO_PREWARM_WARM); // warm profile off: ignored
   VkPsoProfileSwitches().warm = true;
   // The two are the held request and the first key of shader a. The queue also has two entries,
   // but different ones: that same key and the manifest one, as the held request has already left
   // it.
   EXPECT_EQ(Stat(&VkPsoStatsRecord::warmQueued), 2u);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::manifestQueued), 1u);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::criticalPending), 1u);
   EXPECT_EQ(VkPsoQueue.elms(), 2);
   Creator::open();
   EXPECT_TRUE(Eventually([] { return Stat(&VkPsoStatsRecord::warmPending) == 0 && Stat(&VkPsoStatsRecord::manifestPending) == 0; }));
   EXPECT_EQ(Stat(&VkPsoStatsRecord::warmBuilt), 2u);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::criticalBuilt), 1u);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::criticalPending), 0u);

   VkPsoPrewarm(key(a, 1), VK_PSO_PREWARM_WARM); // built already: resident, nothing queued
   // A critical request belongs to the manifest group too, so this one call raises both resident
   // counts.
   VkPsoPrewarm(key(a, 2), VK_PSO_PREWARM_CRITICAL);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::warmResident), 1u);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::manifestResident), 1u);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::criticalResident), 1u);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::warmQueued), 2u);
}

TEST_F(Pso, aStopCancelsTheQueueByGroupAndASecondStopChangesNothing)
{
   Creator::close();
   VkPsoPrewarm(key(c, 99), VK_PSO_PREWARM_WARM);
   Creator::waitHolding();
   VkPsoPrewarm(key(a, 1), VK_PSO_PREWARM_WARM);
   VkPsoPrewarm(key(a, 2), VK_PSO_PREWARM_WARM);
   VkPsoPrewarm(key(a, 3), VK_PSO_PREWARM_MANIFEST);
   VkPsoPrewarm(key(a, 4), VK_PSO_PREWARM_CRITICAL);
   VkFrameNumber = 200;
   VkGetPipeline(key(b), 0);
   // stop blocks until the parked creation ends, so another thread has to open the gate. The 50 ms
   // delay gives stop time to begin while the requests are still queued.
   std::thread opener([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); Creator::open(); });
   VkPsoWorker.stop();
   opener.join();
   const VkPsoStatsRecord after = VkPsoStats;
   EXPECT_EQ(after.warmCancelled, 2u);
   // The plain manifest request and the critical one, which counts in both groups. The draw
   // request is counted apart, under drawCancelled.
   EXPECT_EQ(after.manifestCancelled, 2u);
   EXPECT_EQ(after.criticalCancelled, 1u);
   EXPECT_EQ(after.drawCancelled, 1u);
   EXPECT_EQ(after.warmPending, 0u);
   EXPECT_EQ(after.manifestPending, 0u);
   EXPECT_EQ(after.criticalPending, 0u);
   EXPECT_EQ(after.drawPending, 0u);
   EXPECT_EQ(after.warmBuilt, 1u);         // the one being built finished
   EXPECT_FALSE(VkPsoWorker.thread.created());

   // With the queue empty and the worker gone, a repeat must not count the same requests as
   // cancelled again.
   VkPsoWorker.stop();
   EXPECT_EQ(Stat(&VkPsoStatsRecord::warmCancelled), after.warmCancelled);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::drawCancelled), after.drawCancelled);
   EXPECT_EQ(VkGetPipeline(key(b, 7), 0), VK_NULL_HANDLE); // shutting down: no miss is served
   VkPsoPrewarm(key(b, 8), VK_PSO_PREWARM_WARM);
   EXPECT_EQ(VkPsoQueue.elms(), 0);
}

TEST_F(Pso, aReleasedTechniquesQueuedRequestsAreCancelled)
{
   Creator::close();
   VkPsoPrewarm(key(c, 99), VK_PSO_PREWARM_WARM); // holds the worker
   Creator::waitHolding();
   VkPsoPrewarm(key(a, 1), VK_PSO_PREWARM_CRITICAL);
   VkPsoPrewarm(key(b, 1), VK_PSO_PREWARM_MANIFEST);
   VkFrameNumber = 200;
   VkGetPipeline(key(a, 2), 0);
   // Takes out both requests for shader a, the critical pre-warm and the draw, and leaves the one
   // for shader b. The critical request is counted as cancelled under the manifest as well.
   VkPsoForgetShader(a);
   EXPECT_EQ(VkPsoQueue.elms(), 1);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::criticalCancelled), 1u);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::manifestCancelled), 1u);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::drawCancelled), 1u);
   EXPECT_EQ(Stat(&VkPsoStatsRecord::drawPending), 0u);
   Creator::open();
   // The held request and the one for shader b; nothing for shader a reaches the creator.
   EXPECT_TRUE(Eventually([] { return Creator::created() == 2; }));
   EXPECT_EQ(Creator::order[1], &b);
}

TEST_F(Pso, aFailedPrewarmLeavesNoEntrySoADrawBuildsIt)
{
   VkPsoPrewarm(key(failing), VK_PSO_PREWARM_MANIFEST);
   EXPECT_TRUE(Eventually([] { return Stat(&VkPsoStatsRecord::manifestFailed) == 1; }));
   // Unlike a failed draw, which stays in the cache as failed, a failed pre-warm must not stop a
   // later draw from trying the same key.
   EXPECT_FALSE(InCache(key(failing)));
   Creator::failing = nullptr;             // the driver recovers
   // At frame 0 this builds at once, making it the second attempt for the key.
   EXPECT_NE(VkGetPipeline(key(failing), 0), VK_NULL_HANDLE);
   EXPECT_EQ(Creator::created(), 2u);
}

TEST_F(Pso, theReportWithoutTransfersStillHasItsFourFixedLinesInOrder)
{
   // The fixture does not reset the transfer counters, so the test saves them, clears them for the
   // report and puts them back at the end.
   const VkTransferStatsRecord saved = VkTransferStats;
   VkTransferStats = {};
   const Fixture::LogLines log;
   VkLogSessionStats();
   const auto lines = log.all();
   // These lines appear even when every count is zero. The whole log is compared, so an extra line
   // or another order fails the test.
   const char *const expected[] = {
      "Vulkan pre-render pipeline creations: count=0, failed=0, total-ms=0.000, max-ms=0.000, total-us=0, max-us=0",
      "Vulkan bespoke pipeline failures: draw=0, pre-render=0",
      "Vulkan PSO worker queue: draw-queued=0, draw-pending=0, draw-cancelled=0",
      "Vulkan required-PSO synchronous fallbacks: count=0, failed=0, terminal-skips=0, total-ms=0.000, max-ms=0.000",
   };
   EXPECT_EQ(lines, std::vector<std::string>(std::begin(expected), std::end(expected)));

   VkGetPipeline(key(a), 0);
   // A second capture keeps the first report out of this search. The line looked for here was
   // absent above and appears after one creation.
   const Fixture::LogLines again;
   VkLogSessionStats();
   EXPECT_EQ(again.starting("Vulkan pipeline creations: ").rfind("Vulkan pipeline creations: 1 (", 0), 0u);
   VkTransferStats = saved;
}

} // namespace
} // namespace TG

namespace TG {
namespace {

// The readiness wait with its limit unset holds start-up until the worker has built the critical request.
TEST_F(Pso, theReadinessWaitReturnsOnlyOnceTheCriticalRequestIsBuilt)
{
   VkPsoReadyDone = false;
   VkPsoWaitLimitSwitch = 30000;
   Creator::close();
   VkPsoPrewarm(key(a, 7), VK_PSO_PREWARM_CRITICAL);
   Creator::waitHolding();
   // Atomic because the main thread writes it while the opener thread reads it.
   std::atomic<bool> returned{false};
   std::thread opener([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // The flag is set right after the wait, so seeing it true here would mean the wait ended
      // with the critical request unbuilt.
      EXPECT_FALSE(returned);              // still waiting while the gate is closed
      Creator::open();
   });
   const Fixture::LogLines log;
   VkPsoWaitManifestReady();
   returned = true;
   opener.join();
   const std::string line = log.starting("Vulkan PSO manifest ready: ");
   EXPECT_NE(line.find(", built=1,"), std::string::npos) << line;
   // Shows that the wait ended because nothing was pending, not because the limit ran out.
   EXPECT_NE(line.find(", pending=0, timeout=0,"), std::string::npos) << line;
   EXPECT_TRUE(VkPsoReadyDone);
   // The fixture resets neither of these two globals, so the test does it by hand.
   VkPsoReadyDone = false;
   VkPsoWaitLimitSwitch = -1;
}


// The worker publishing its pipelines while the main thread pre-warms a technique over and over
// and a drawing thread records first draws: every shared list and counter sits behind its lock.
TEST_F(Pso, prewarmingDrawingAndTheWorkerShareTheProfilesSafely)
{
   // A copy of all the switches, put back at the end, because the test changes the export path.
   const VkPsoProfileSwitchValues switches = VkPsoProfileSwitches();
   VkPsoSwitches.exportPath = Str();
   VkPsoProfilesActive = VkPsoProfilesLoaded = true;
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      VkPsoUse &use = VkPsoUses.New();
      use.shader = &a;
      use.identity = {0x51, 0x52};
      use.fileName = "Main";
      // Eight warm states, blends 0 to 7, carry the identity given to shader a's use, which is how
      // they belong to that shader.
      for(Byte blend = 0; blend < 8; blend++)
      {
         VkPsoState s;
         s.identity = use.identity;
         s.topology = 3;
         s.colorCount = 1;
         s.colorFormats[0] = 44;
         s.blend = blend;
         VkPsoWarmStates.add(s);
      }
   }
   std::thread draw([&] {
      for(int i = 0; i < 200; i++)
      {
         // Blends 0 to 15 come round again and again: 0 to 7 match the warm states in blend, and 8
         // to 15 do not.
         VkPsoKey k = key(a, Byte(i % 16));
         k.topology = 3;
         k.samples = 1;
         k.colorCount = 1;
         k.colorFormats[0] = 44;
         VkPsoNoteDrawUse(k, i & 1);
      }
   });
   for(int i = 0; i < 50; i++)
   {
      {
         const ScopedSyncLock guard(VkPsoProfileLock);
         // Clearing this lets the next call go through the shader's warm states again. The inner
         // scope releases the profile lock before that call.
         VkPsoUses[0].prewarmed = 0;
      }
      VkPsoPrewarmShader(a);
   }
   // The thread uses the fixture's shader and writes to the profiles, so it must end before they
   // are cleared.
   draw.join();
   EXPECT_TRUE(Eventually([] { return Stat(&VkPsoStatsRecord::warmPending) == 0; }));
   // No exact number is expected: a key can be queued again only while it is neither pending nor
   // built, so most rounds add nothing, and the worker's timing decides the rest.
   EXPECT_GT(Stat(&VkPsoStatsRecord::warmBuilt), 0u);
   VkPsoClearProfiles();
   VkPsoSwitches = switches;
}
} // namespace
} // namespace TG
