// The render-graph profiler over a faked device: its switches, the set-up's device checks and pool
// creation with their retries, the host time domain, the shut-down's report, and the recording of
// fixture frames in the order the Vulkan frame begin and end call it. Every Vulkan call goes
// through a wrapped entry point.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/RenderGraph/RenderGraph.h"
#include "Graphics/RenderGraph/VkRGProfile.h"

#include "Engine/LogLines.h"
#include "Engine/TempFolder.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace TG;
using testing::ElementsAre;

namespace {

// A queue family as the fake device reports it. Zero bits mean that its queues cannot write
// timestamps.
struct Family { VkQueueFlags flags; UInt bits; };

// One recorded call on a query pool. A reset covers count queries from first on; a stamp writes
// the single query first, with a count of 1.
struct Command {
   char        what;                       // 'r' reset, 't' top-of-pipe stamp, 'b' bottom-of-pipe stamp
   VkCommandBuffer cb;
   VkQueryPool pool;
   UInt        first, count;
};

// Holds the device state behind the wrapped entry points: what they should report and what was
// asked of them. GpuProfile's own pool goes through the same functions and is told apart by its 27
// queries, a count the profiler's even-sized pools cannot have.
struct FakeGpu {
   Flt period = 1;
   std::vector<Family> families{{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT, 64}};
   int failProfilePool = 0;                // the n-th profiler pool (not GpuProfile's) fails; 0 none
   int profilePools = 0;
   std::map<VkQueryPool, UInt> live;       // pool -> query count
   std::vector<VkQueryPool> destroyed;
   std::vector<Command> commands;
   std::vector<VkTimeDomainEXT> domains{VK_TIME_DOMAIN_DEVICE_EXT, VK_TIME_DOMAIN_CLOCK_MONOTONIC_EXT};
   // Handles are made from a counter that starts above zero, so no pool equals VK_NULL_HANDLE and
   // no handle is given out twice within one FakeGpu.
   UIntPtr next = 0x5000;

   size_t profilerPools()const { size_t n = 0; for(const auto &[pool, count] : live) n += count != 27; return n; }
};
// The Vulkan signatures leave no room for a context argument, so the fakes reach the current
// test's state through this pointer. It is set in SetUp and is null between tests.
FakeGpu *Gpu = nullptr;

void VKAPI_CALL Properties(VkPhysicalDevice, VkPhysicalDeviceProperties2 *p) { p->properties = {}; p->properties.limits.timestampPeriod = Gpu->period; }
void VKAPI_CALL QueueFamilies(VkPhysicalDevice, UInt *count, VkQueueFamilyProperties *out)
{
   // The usual Vulkan two-call pattern: with a null array just the count is reported, and the
   // caller comes back with an array of that size.
   if(!out) { *count = UInt(Gpu->families.size()); return; }
   for(UInt i = 0; i < *count; i++) { out[i] = {}; out[i].queueFlags = Gpu->families[i].flags; out[i].timestampValidBits = Gpu->families[i].bits; out[i].queueCount = 1; }
}
VkResult VKAPI_CALL CreatePool(VkDevice, const VkQueryPoolCreateInfo *info, const VkAllocationCallbacks *, VkQueryPool *pool)
{
   EXPECT_EQ(info->queryType, VK_QUERY_TYPE_TIMESTAMP);
   // The short-circuit keeps GpuProfile's pool from advancing the counter. The counter is at least
   // 1 when it is compared, so a failProfilePool of 0 matches nothing. A failing call leaves the
   // output handle and the live map untouched.
   if(info->queryCount != 27 && ++Gpu->profilePools == Gpu->failProfilePool) return VK_ERROR_OUT_OF_DEVICE_MEMORY;
   *pool = reinterpret_cast<VkQueryPool>(Gpu->next++);
   Gpu->live[*pool] = info->queryCount;
   return VK_SUCCESS;
}
void VKAPI_CALL DestroyPool(VkDevice, VkQueryPool pool, const VkAllocationCallbacks *)
{
   // erase returns how many entries it removed: 0 would mean a second destruction or an unknown
   // handle.
   EXPECT_EQ(Gpu->live.erase(pool), 1u) << "destroyed once, and only pools that exist";
   Gpu->destroyed.push_back(pool);
}
void VKAPI_CALL ResetPool(VkCommandBuffer cb, VkQueryPool pool, UInt first, UInt count) { Gpu->commands.push_back({'r', cb, pool, first, count}); }
void VKAPI_CALL WriteStamp(VkCommandBuffer cb, VkPipelineStageFlagBits stage, VkQueryPool pool, UInt query)
{
   Gpu->commands.push_back({stage == VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT ? 't' : 'b', cb, pool, query, 1});
}
// Query results are not ready in any test, so the frames read back here never carry GPU times.
VkResult VKAPI_CALL Results(VkDevice, VkQueryPool, UInt, UInt, size_t, void *, VkDeviceSize, VkQueryResultFlags) { return VK_NOT_READY; }
VkResult VKAPI_CALL TimeDomains(VkPhysicalDevice, UInt *count, VkTimeDomainEXT *out)
{
   if(!out) { *count = UInt(Gpu->domains.size()); return VK_SUCCESS; }
   // Bounded by both the caller's capacity and the list, so a short array is not overrun.
   for(UInt i = 0; i < *count && i < Gpu->domains.size(); i++) out[i] = Gpu->domains[i];
   return VK_SUCCESS;
}
// Reports success without touching the output stamps, so the tests can check which host domain is
// chosen but no calibrated values.
VkResult VKAPI_CALL Calibrated(VkDevice, UInt, const VkCalibratedTimestampInfoEXT *, ULong *, ULong *) { return VK_SUCCESS; }
VkResult VKAPI_CALL NoExtensions(VkPhysicalDevice, const char *, UInt *count, VkExtensionProperties *) { *count = 0; return VK_SUCCESS; }

// Two distinct non-null handles, enough to see on which command buffer a stamp was recorded and
// whether a scope crosses from one to the other.
const VkCommandBuffer FrameCb = reinterpret_cast<VkCommandBuffer>(UIntPtr(0x3000));
const VkCommandBuffer OtherCb = reinterpret_cast<VkCommandBuffer>(UIntPtr(0x3100));

// The variables the fixture saves, clears and restores. A switch that a fixture test sets but that
// is absent here would leak into the tests after it.
constexpr const char *Switches[] = {
   "TG_VK_RG_PROFILE", "TG_VK_RG_PROFILE_QUERIES", "TG_VK_RG_PROFILE_WARMUP", "TG_VK_RG_PROFILE_FRAMES",
   "TG_VK_RG_PROFILE_MAX_CALIBRATION_DEVIATION_NS", "TG_VK_RG_PROFILE_OUT", "TG_VK_RG_PROFILE_SUITE",
   "TG_VK_RG_PROFILE_WORKLOAD", "TG_VK_RG_PROFILE_MODE", "TG_VK_RG_PROFILE_RUN", "TG_VK_SUBMIT_WORKER",
};

std::vector<std::string> ProfileLines(const LogLines &log)
{
   std::vector<std::string> found;
   // rfind with position 0 can match only at the start, so this is a prefix test that does not
   // search the rest of the line.
   for(const auto &line : log.all()) if(line.rfind("[VkRG/Profile]", 0) == 0) found.push_back(line);
   return found;
}

// The profiler works on globals, so the fixture saves them, points the entry points at the fake
// and puts all back afterwards. Each test starts switched on, on slot 0, with a graphics family
// alone, and with its report going to a temporary folder.
class VkRGProfileFake : public testing::Test {
protected:
   FakeGpu gpu;
   // These initialisers run when the fixture is constructed, before SetUp overwrites the globals,
   // and so capture the real values.
   VkDevice savedDevice = VkLogicalDevice;
   VkPhysicalDevice savedPhysical = VkPhysicalDeviceHandle;
   Int savedGraphics = VkGraphicsFamily, savedCompute = VkComputeFamily, savedSlot = VkFrameSlot;
   VkDeviceQueryCalls savedQueries = VkDeviceQueries;
   VkDeviceCapsBytes savedCaps = VkDeviceCaps;
   VkCommandBuffer savedCb = VkCurrentCommandBuffer;
   // An empty optional records that the variable was unset, which is not the same as set to an
   // empty text; TearDown restores the two differently.
   std::map<std::string, std::optional<std::string>> savedEnv;
   Fixture::TempFolder reports;            // where the shut-down's reports land

   void SetUp() override
   {
      for(const char *name : Switches) {
         const char *v = std::getenv(name);
         // The value is copied because the pointer from getenv need not survive the unsetenv that
         // follows.
         savedEnv[name] = v ? std::optional<std::string>(v) : std::nullopt;
         unsetenv(name);
      }
      setenv("TG_VK_RG_PROFILE", "1", 1);
      setenv("TG_VK_RG_PROFILE_OUT", (reports / "profile.json").c_str(), 1);
      Gpu = &gpu;
      VkLogicalDevice = reinterpret_cast<VkDevice>(UIntPtr(0x1000));
      VkPhysicalDeviceHandle = reinterpret_cast<VkPhysicalDevice>(UIntPtr(0x1100));
      VkGraphicsFamily = 0;
      // Without a compute family the set-up makes one pool per slot. Tests that want compute pools
      // set the family and the family list themselves.
      VkComputeFamily = -1;
      VkFrameSlot = 0;
      VkDeviceQueries.properties = Properties;
      VkDeviceQueries.queueFamilies = QueueFamilies;
      VkDeviceQueries.extensions = NoExtensions;
      VkDeviceCaps.calibratedTimestampsKhr = false;
      VkDeviceCaps.calibratedTimestampsExt = true;
      GpuProfileVk = {CreatePool, DestroyPool, ResetPool, WriteStamp, Results};
      VkRGProfileVk = {TimeDomains, Calibrated};
      VkCurrentCommandBuffer = FrameCb;
      GpuProfile.del();                    // no phase profiler client: its pool records nothing
      GpuProfile.phaseTimingWanted = GpuProfile.kickTimingWanted = false;
   }
   void TearDown() override
   {
      // Deletion comes first, because it destroys pools through the fake entry points, which still
      // need Gpu and the wrapped tables cleared below.
      GpuProfile.del();
      GpuProfile.phaseTimingWanted = GpuProfile.kickTimingWanted = false;
      // The profiler object outlives the test, so its report flags and request count would
      // otherwise carry over into the next one.
      VkRGProfile.reportWritten = VkRGProfile.reportComplete = VkRGProfile.lastReportComplete = false;
      VkRGProfile.reportRequests = 0;
      GpuProfileVk = {};
      VkRGProfileVk = {};
      VkLogicalDevice = savedDevice;
      VkPhysicalDeviceHandle = savedPhysical;
      VkGraphicsFamily = savedGraphics;
      VkComputeFamily = savedCompute;
      VkFrameSlot = savedSlot;
      VkDeviceQueries = savedQueries;
      VkDeviceCaps = savedCaps;
      VkCurrentCommandBuffer = savedCb;
      Gpu = nullptr;
      for(const auto &[name, value] : savedEnv) value ? (void)setenv(name.c_str(), value->c_str(), 1) : (void)unsetenv(name.c_str());
   }
   // Deleting first makes repeated calls within a test start over: the switches are read again and
   // new pools are made.
   static void Create()                    // the display made: GpuProfile's creation sets the profiler up
   {
      GpuProfile.del();
      GpuProfile.create();
   }
   // One frame in the order the Vulkan frame begin and end call the profiler, then the slot advances.
   static void Frame(const VkCommandBuffer cb = FrameCb)
   {
      // Phases 0, 1 and 2 are the fence wait, the acquire and the present, as the host rows filled
      // from them show.
      VkRGProfile.framePhaseBegin(0);
      VkRGProfile.framePhaseEnd(0);
      // The slot's earlier frame has to be read back before openFrame below starts a new one in
      // the same slot, since that reuses its scopes and queries.
      VkRGProfile.collect(VkFrameSlot);
      VkRGProfile.framePhaseBegin(1);
      VkRGProfile.framePhaseEnd(1);
      VkCurrentCommandBuffer = cb;
      // Nothing else in this sequence opens the profiler's frame: with the profiler set up, the
      // slot's record starts from this call.
      GpuProfile.openFrame(1);
      VkRGProfile.finalizeSubmissionBegin();
      VkRGProfile.finalizeSubmissionEnd();
      {
         // The profiler's frame closes first and under the same lock as GpuProfile's own.
         const ScopedSyncLock guard(GpuProfile.lock);
         VkRGProfile.closeFrame();
         GpuProfile.closeFrame();
      }
      VkRGProfile.beginFinalSegment();
      for(Byte phase = 0; phase < 3; phase++) { VkRGProfile.segmentPhaseBegin(phase); VkRGProfile.segmentPhaseEnd(phase); }
      // The final segment is still current here, so this call stamps its submission time instead
      // of adding a second record. endSegment can then place phase 3 at that time.
      VkRGProfile.beginLegacySegment();
      VkRGProfile.endSegment();
      VkRGProfile.framePhaseBegin(2);
      VkRGProfile.framePhaseEnd(2);
      // The two frame slots alternate, so every second Frame returns to the same slot.
      VkFrameSlot ^= 1;
   }
   // beginFrame is called with GpuProfile's lock held, which Frame leaves to openFrame.
   static void Open(Int slot, VkCommandBuffer cb = FrameCb) // a frame opened on the slot, nothing else
   {
      const ScopedSyncLock guard(GpuProfile.lock);
      VkRGProfile.beginFrame(slot, cb);
   }
   // The serial sits above the low byte and the low byte holds the slot plus one, so Token(43, 0)
   // is 43 * 256 + 1 = 11009. A low byte of 0 therefore names no slot, and a zero token is never
   // valid.
   static ULong Token(ULong serial, Int slot) { return (serial << 8) | ULong(slot + 1); }
};

} // namespace

TEST(VkRGProfileFunctions, sharedHelpers)
{
   EXPECT_EQ(TimestampBitsMask(0), 0u);
   EXPECT_EQ(TimestampBitsMask(1), 1u);
   // 36 valid bits give 36 ones. At 64 a plain shift of a 64-bit value would be undefined, so 64
   // and anything above it have to be handled apart and give all ones.
   EXPECT_EQ(TimestampBitsMask(36), (1ull << 36) - 1);
   EXPECT_EQ(TimestampBitsMask(63), ~0ull >> 1);
   EXPECT_EQ(TimestampBitsMask(64), ~0ull);
   EXPECT_EQ(TimestampBitsMask(200), ~0ull);
   EXPECT_STREQ(QueueName(1), "compute");
   EXPECT_STREQ(QueueName(0), "graphics");
   EXPECT_STREQ(QueueName(-1), "graphics");
   EXPECT_STREQ(HostTimeDomainName(1), "clock_monotonic");
   EXPECT_STREQ(HostTimeDomainName(2), "clock_monotonic_raw");
   EXPECT_STREQ(HostTimeDomainName(3), "query_performance_counter");
   EXPECT_STREQ(HostTimeDomainName(0), "unavailable");
   EXPECT_STREQ(HostTimeDomainName(4), "unavailable");

   // Names are trimmed, compared in any case and split at several separators, with empty parts
   // skipped. They must match whole: "fog2" gives 0 although it starts with "fog".
   const struct { const char *text; UInt passes; } passes[] = {
      {" FOG ", 2}, {"ssao|All", 2}, {"volfog", 2}, {";;volumetric-fog", 2}, {"ssao,\tfog2", 0}, {"fog2", 0}, {"", 0}, {nullptr, 0},
   };
   for(const auto &c : passes) EXPECT_EQ(ParseAsyncPasses(c.text), c.passes) << (c.text ? c.text : "null");

   unsetenv("TG_VK_RG_PROFILE_TEST_FLAG");
   EXPECT_FALSE(EnvFlag("TG_VK_RG_PROFILE_TEST_FLAG"));
   EXPECT_STREQ(EnvText("TG_VK_RG_PROFILE_TEST_FLAG", "dflt").data(), "dflt");
   setenv("TG_VK_RG_PROFILE_TEST_FLAG", "0", 1);
   EXPECT_FALSE(EnvFlag("TG_VK_RG_PROFILE_TEST_FLAG"));
   // Leading blanks do not hinder the flag's number and any non-zero value switches it on, whereas
   // EnvText hands back the text untrimmed, blank included.
   setenv("TG_VK_RG_PROFILE_TEST_FLAG", " 2", 1);
   EXPECT_TRUE(EnvFlag("TG_VK_RG_PROFILE_TEST_FLAG"));
   EXPECT_STREQ(EnvText("TG_VK_RG_PROFILE_TEST_FLAG", "dflt").data(), " 2");
   unsetenv("TG_VK_RG_PROFILE_TEST_FLAG");
}

TEST_F(VkRGProfileFake, switchesAreReadAndClampedAtSetUp)
{
   // The query count is held to 64..16384 and made even, since a scope takes two queries: 1001
   // becomes 1000. Text that is no number reads as 0 and then meets the lower limit, so "x" gives
   // 64 queries and "none" a deviation of 1. Default values apply just to variables that are
   // unset.
   const struct {
      std::map<std::string, std::string> vars;
      UInt queries;
      Int  warmup, frames;
      Dbl  deviation;
   } cases[] = {
      {{}, 16384, 300, 900, 100000},
      {{{"TG_VK_RG_PROFILE_QUERIES", "1"}}, 64, 300, 900, 100000},
      {{{"TG_VK_RG_PROFILE_QUERIES", "100000"}}, 16384, 300, 900, 100000},
      {{{"TG_VK_RG_PROFILE_QUERIES", "1001"}}, 1000, 300, 900, 100000},
      {{{"TG_VK_RG_PROFILE_QUERIES", "65"}}, 64, 300, 900, 100000},
      {{{"TG_VK_RG_PROFILE_QUERIES", "x"}}, 64, 300, 900, 100000},
      {{{"TG_VK_RG_PROFILE_WARMUP", "-5"}, {"TG_VK_RG_PROFILE_FRAMES", "0"}}, 16384, 0, 1, 100000},
      {{{"TG_VK_RG_PROFILE_WARMUP", "12"}, {"TG_VK_RG_PROFILE_FRAMES", "-3"}}, 16384, 12, 1, 100000},
      {{{"TG_VK_RG_PROFILE_MAX_CALIBRATION_DEVIATION_NS", "0.25"}}, 16384, 300, 900, 1.0},
      {{{"TG_VK_RG_PROFILE_MAX_CALIBRATION_DEVIATION_NS", "2.5e5"}}, 16384, 300, 900, 250000},
      {{{"TG_VK_RG_PROFILE_MAX_CALIBRATION_DEVIATION_NS", "750"}}, 16384, 300, 900, 750},
      {{{"TG_VK_RG_PROFILE_MAX_CALIBRATION_DEVIATION_NS", "none"}}, 16384, 300, 900, 1.0},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.vars.empty() ? std::string("defaults") : c.vars.begin()->first + "=" + c.vars.begin()->second);
      for(const auto &[name, value] : c.vars) setenv(name.c_str(), value.c_str(), 1);
      Create();
      ASSERT_TRUE(VkRGProfile.setUp);
      EXPECT_EQ(VkRGProfile.queriesPerPool, c.queries);
      EXPECT_EQ(gpu.live[VkRGProfile.slots[0].pools[0]], c.queries) << "the pools have that many queries";
      EXPECT_EQ(VkRGProfile.warmupFrames, c.warmup);
      EXPECT_EQ(VkRGProfile.captureFrames, c.frames);
      EXPECT_DOUBLE_EQ(VkRGProfile.maxCalibrationDeviationNs, c.deviation);
      // The variables are removed again so that the next case sees its own settings and defaults
      // for the rest.
      for(const auto &[name, value] : c.vars) unsetenv(name.c_str());
   }

   // No frame is captured in this part, so the shut-downs within it write no report, neither to
   // the default path nor to the one set below.
   unsetenv("TG_VK_RG_PROFILE_OUT");
   Create();
   EXPECT_STREQ(VkRGProfile.outputPath.data(), "vulkan-rg-profile.json");
   for(const Str8 *label : {&VkRGProfile.suite, &VkRGProfile.workload, &VkRGProfile.mode}) EXPECT_STREQ(label->data(), "unspecified");
   EXPECT_STREQ(VkRGProfile.run.data(), "0");
   EXPECT_FALSE(VkRGProfile.submit.workerAskedFor);
   setenv("TG_VK_RG_PROFILE_OUT", "/tmp/run 7/profile.json", 1);
   setenv("TG_VK_RG_PROFILE_SUITE", "nightly", 1);
   setenv("TG_VK_RG_PROFILE_WORKLOAD", "weather-fog", 1);
   setenv("TG_VK_RG_PROFILE_MODE", "G1L1", 1);
   setenv("TG_VK_RG_PROFILE_RUN", "run-3", 1);
   setenv("TG_VK_SUBMIT_WORKER", "1", 1);
   Create();
   EXPECT_STREQ(VkRGProfile.outputPath.data(), "/tmp/run 7/profile.json");
   EXPECT_STREQ(VkRGProfile.suite.data(), "nightly");
   EXPECT_STREQ(VkRGProfile.workload.data(), "weather-fog");
   EXPECT_STREQ(VkRGProfile.mode.data(), "G1L1");
   EXPECT_STREQ(VkRGProfile.run.data(), "run-3");
   EXPECT_TRUE(VkRGProfile.submit.workerAskedFor);
   // Asking for the worker and having one are separate facts: the switch alone must not make the
   // profiler claim that a thread runs.
   EXPECT_FALSE(VkRGProfile.submit.workerRunning) << "no worker thread exists";
   EXPECT_EQ(VkRGProfile.submit.queueCapacity, 2u);
}

TEST_F(VkRGProfileFake, switchedOffOrUnsetLeavesItOffWithoutALineOrAPool)
{
   // "x" reads as 0, so it switches the profiler off just like "0" or an unset variable.
   for(const char *value : std::vector<const char *>{"0", "x", nullptr}) {
      SCOPED_TRACE(value ? value : "unset");
      value ? (void)setenv("TG_VK_RG_PROFILE", value, 1) : (void)unsetenv("TG_VK_RG_PROFILE");
      const LogLines log;
      Create();
      EXPECT_TRUE(GpuProfile.created) << "the phase profiler's own pool is made";
      EXPECT_FALSE(VkRGProfile.setUp);
      EXPECT_FALSE(VkRGProfile.profilerOn);
      EXPECT_EQ(gpu.profilerPools(), 0u);
      EXPECT_TRUE(ProfileLines(log).empty());
      Frame();
      // Both pools record into the same list, so this also confirms that the phase profiler stays
      // silent without a client.
      EXPECT_TRUE(gpu.commands.empty()) << "nothing recorded";
   }
}

TEST_F(VkRGProfileFake, theEnabledLineNamesTheChosenHostDomain)
{
   // The alignment flag follows the extension alone, while the host domain also needs a usable
   // entry in the list. The performance counter wins over the monotonic clock whatever their
   // order, and the raw monotonic clock is not chosen although it has a name.
   const struct {
      const char *what;
      bool ext;
      std::vector<VkTimeDomainEXT> domains;
      const char *alignment, *host;
   } cases[] = {
      {"monotonic listed", true, {VK_TIME_DOMAIN_DEVICE_EXT, VK_TIME_DOMAIN_CLOCK_MONOTONIC_EXT}, "1", "clock_monotonic"},
      {"performance counter listed", true, {VK_TIME_DOMAIN_DEVICE_EXT, VK_TIME_DOMAIN_QUERY_PERFORMANCE_COUNTER_EXT}, "1", "query_performance_counter"},
      {"both: the counter first", true, {VK_TIME_DOMAIN_CLOCK_MONOTONIC_EXT, VK_TIME_DOMAIN_QUERY_PERFORMANCE_COUNTER_EXT}, "1", "query_performance_counter"},
      {"only the device", true, {VK_TIME_DOMAIN_DEVICE_EXT}, "1", "unavailable"},
      {"raw monotonic only", true, {VK_TIME_DOMAIN_DEVICE_EXT, VK_TIME_DOMAIN_CLOCK_MONOTONIC_RAW_EXT}, "1", "unavailable"},
      {"no list", true, {}, "1", "unavailable"},
      {"no extension", false, {VK_TIME_DOMAIN_DEVICE_EXT, VK_TIME_DOMAIN_CLOCK_MONOTONIC_EXT}, "0", "unavailable"},
   };
   // With the fixture's temporary path unset, the expected line has a fixed output name.
   unsetenv("TG_VK_RG_PROFILE_OUT");
   for(const auto &c : cases) {
      SCOPED_TRACE(c.what);
      gpu.domains = c.domains;
      VkDeviceCaps.calibratedTimestampsExt = c.ext;
      // A new capture for each case keeps earlier lines out. Create also shuts down the previous
      // run, and the exact match requires that this adds no profiler line.
      const LogLines log;
      Create();
      EXPECT_THAT(ProfileLines(log), ElementsAre(std::string("[VkRG/Profile] enabled: warmup=300 samples=900 queries/queue/slot=16384 "
                                                             "output=vulkan-rg-profile.json calibrated-alignment=") + c.alignment +
                                                 " max-calibration-deviation-ns=100000.000000000 host-alignment=" + c.host));
      EXPECT_DOUBLE_EQ(VkRGProfile.hostTickNs, 1.0) << "the host clock counts nanoseconds";
   }
}

TEST_F(VkRGProfileFake, poolsPerSlotFollowTheComputeFamily)
{
   // A compute pool is made when the compute family differs from the graphics one and can write
   // timestamps. With no family of its own, compute shares the graphics mask. A family with zero
   // bits or an index past the list gives a mask of 0, and the profiler still runs on graphics
   // alone.
   const struct {
      const char *what;
      std::vector<Family> families;
      Int compute;
      bool computePools;
      ULong computeMask;
   } cases[] = {
      {"one family", {{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT, 36}}, -1, false, (1ull << 36) - 1},
      {"compute falls back to graphics", {{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT, 36}}, 0, false, (1ull << 36) - 1},
      {"a dedicated compute family", {{VK_QUEUE_GRAPHICS_BIT, 36}, {VK_QUEUE_COMPUTE_BIT, 48}}, 1, true, (1ull << 48) - 1},
      {"a compute family without stamps", {{VK_QUEUE_GRAPHICS_BIT, 36}, {VK_QUEUE_COMPUTE_BIT, 0}}, 1, false, 0},
      {"a compute family past the list", {{VK_QUEUE_GRAPHICS_BIT, 36}}, 3, false, 0},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.what);
      gpu.families = c.families;
      VkComputeFamily = c.compute;
      Create();
      ASSERT_TRUE(VkRGProfile.setUp);
      EXPECT_EQ(VkRGProfile.graphicsMask, (1ull << 36) - 1);
      EXPECT_EQ(VkRGProfile.computeMask, c.computeMask);
      // Two slots with one pool each, or two each when compute has its own.
      EXPECT_EQ(gpu.profilerPools(), c.computePools ? 4u : 2u);
      for(const VkRGProfileSlot &slot : VkRGProfile.slots) {
         EXPECT_NE(slot.pools[0], VK_NULL_HANDLE);
         EXPECT_EQ(slot.pools[1] != VK_NULL_HANDLE, c.computePools);
      }
   }
}

TEST_F(VkRGProfileFake, aFailedSetUpReleasesItsPoolsAndTheNextCreationTriesAgain)
{
   // The pools are made from slot 1 down to slot 0, graphics before compute. With compute pools
   // the fourth creation is therefore slot 0's compute pool, and the three made before it must be
   // destroyed; without them the second creation is slot 0's pool and just one is destroyed.
   const struct {
      const char *what;
      std::vector<Family> families;
      Int compute;
      int failing;                         // the profiler pool that fails, in creation order
      const char *line;
      size_t destroyed;
   } cases[] = {
      {"slot 0's pool", {{VK_QUEUE_GRAPHICS_BIT, 64}}, -1, 2, "[VkRG/Profile] query-pool creation failed; detailed profiling disabled", 1},
      {"slot 0's compute pool", {{VK_QUEUE_GRAPHICS_BIT, 64}, {VK_QUEUE_COMPUTE_BIT, 64}}, 1, 4, "[VkRG/Profile] query-pool creation failed; detailed profiling disabled", 3},
      {"slot 1's pool", {{VK_QUEUE_GRAPHICS_BIT, 64}}, -1, 1, "[VkRG/Profile] query-pool creation failed; detailed profiling disabled", 0},
      {"no graphics stamps", {{VK_QUEUE_GRAPHICS_BIT, 0}}, -1, 0, "[VkRG/Profile] graphics queue does not support timestamp queries", 0},
      {"no graphics family", {}, -1, 0, "[VkRG/Profile] graphics queue does not support timestamp queries", 0},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.what);
      // The old pools must go before the fake is reset: DestroyPool looks them up in the live map,
      // and an emptied map would fail its check.
      GpuProfile.del();
      gpu = FakeGpu();
      gpu.families = c.families;
      gpu.failProfilePool = c.failing;
      VkComputeFamily = c.compute;
      const LogLines log;
      // GpuProfile's own checks stop before the set-up on a graphics family without stamps: the
      // set-up is asked directly, as the phase profiler asks it.
      {
         const ScopedSyncLock guard(GpuProfile.lock);
         VkRGProfile.setup();
      }
      EXPECT_THAT(ProfileLines(log), ElementsAre(c.line));
      EXPECT_FALSE(VkRGProfile.setUp);
      EXPECT_FALSE(VkRGProfile.profilerOn);
      EXPECT_EQ(gpu.destroyed.size(), c.destroyed);
      EXPECT_EQ(gpu.profilerPools(), 0u) << "every pool made is gone";
      // The handles are cleared as well as destroyed, so a later shut-down cannot release them a
      // second time.
      for(const VkRGProfileSlot &slot : VkRGProfile.slots) EXPECT_THAT(slot.pools, ElementsAre(VK_NULL_HANDLE, VK_NULL_HANDLE));
      Frame();
      EXPECT_TRUE(gpu.commands.empty()) << "nothing recorded while off";

      // The creation counter keeps running, but 0 matches no creation. After the compute case
      // VkComputeFamily is still 1, now past the one-entry list, which costs only the compute
      // pools and not the set-up.
      gpu.failProfilePool = 0;             // the next display creation finds a working device
      gpu.families = {{VK_QUEUE_GRAPHICS_BIT, 64}};
      const LogLines again;
      Create();
      EXPECT_EQ(ProfileLines(again).size(), 1u);
      EXPECT_EQ(ProfileLines(again)[0].rfind("[VkRG/Profile] enabled: ", 0), 0u);
      EXPECT_TRUE(VkRGProfile.setUp);
   }
}

TEST_F(VkRGProfileFake, shutWritesTheReportOnceFramesWereCapturedAndANewRunStartsAfresh)
{
   // A report is requested when at least one frame was captured and none has been written yet. It
   // is complete once the captured frames reach the 900 asked for by default, so 250 gives an
   // incomplete report and 901 still a complete one.
   const struct { const char *what; Int frames; bool written; unsigned calls; bool complete; } cases[] = {
      {"250 of 900", 250, false, 1, false},
      {"900 of 900", 900, false, 1, true},
      {"more than asked", 901, false, 1, true},
      {"none", 0, false, 0, false},
      {"already written", 250, true, 0, false},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.what);
      // The request count is not reset by creating the profiler, so it is cleared for each case.
      VkRGProfile.reportRequests = 0;
      Create();
      ASSERT_TRUE(VkRGProfile.setUp);
      Frame();
      Frame();
      // Two full frames bring the slot back to 0 and this one is left open, so the shut-down has
      // to cope with a frame still being recorded.
      Open(VkFrameSlot);
      VkRGProfile.frames.setNum(c.frames);
      VkRGProfile.reportWritten = c.written;
      VkRGProfile.collectedFrames = 1234;
      VkRGProfile.warmupFrames = 100000;   // the frames shut reads back are still warm-up: the list stays as set
      GpuProfile.del();
      EXPECT_EQ(VkRGProfile.reportRequests, c.calls);
      // Without a request the flag would still hold the value of an earlier case, so it is
      // compared only after one.
      if(c.calls) { EXPECT_EQ(VkRGProfile.lastReportComplete, c.complete); }
      EXPECT_FALSE(VkRGProfile.setUp);
      EXPECT_FALSE(VkRGProfile.profilerOn);
      EXPECT_EQ(VkRGProfile.frames.elms(), 0);
      EXPECT_EQ(VkRGProfile.recordingSlot, -1);
      EXPECT_EQ(gpu.profilerPools(), 0u);
      for(const VkRGProfileSlot &slot : VkRGProfile.slots) {
         EXPECT_FALSE(slot.open);
         EXPECT_EQ(slot.scopes.elms(), 0);
         EXPECT_THAT(slot.pools, ElementsAre(VK_NULL_HANDLE, VK_NULL_HANDLE));
      }
   }

   // A second display creation is a new run: the warm-up counts from 0 and frames number from 1.
   const LogLines log;
   Create();
   EXPECT_EQ(ProfileLines(log).size(), 1u);
   // The last case set this counter to 1234, so the 0 shows that the new run resets it.
   EXPECT_EQ(VkRGProfile.collectedFrames, 0u);
   EXPECT_EQ(VkRGProfile.profileFrameCounter, 0u);
   EXPECT_FALSE(VkRGProfile.reportWritten);
   EXPECT_FALSE(VkRGProfile.reportComplete);
   Frame();
   EXPECT_EQ(VkRGProfile.slots[0].profileFrame, 1u);
}

// The capture's end just raises captureComplete; the report waits for the next writeDueReport.
// That call consumes the flag and remembers that the run has its report, so neither raising the
// flag again nor shutting down with 900 frames makes a second one.
TEST_F(VkRGProfileFake, theReportIsWrittenAtTheFrameBeginAfterTheCaptureCompleted)
{
   Create();
   VkRGProfile.writeDueReport();
   EXPECT_EQ(VkRGProfile.reportRequests, 0u) << "nothing captured yet";
   VkRGProfile.frames.New().profileFrame = 1;
   VkRGProfile.captureComplete = true;
   VkRGProfile.writeDueReport();
   EXPECT_EQ(VkRGProfile.reportRequests, 1u);
   EXPECT_TRUE(VkRGProfile.lastReportComplete);
   EXPECT_FALSE(VkRGProfile.captureComplete);
   EXPECT_TRUE(VkRGProfile.reportWritten && VkRGProfile.reportComplete);
   VkRGProfile.captureComplete = true;
   VkRGProfile.writeDueReport();
   EXPECT_EQ(VkRGProfile.reportRequests, 1u) << "once per run";
   VkRGProfile.frames.setNum(900);
   GpuProfile.del();
   EXPECT_EQ(VkRGProfile.reportRequests, 1u) << "the shut-down does not write it again";
}

TEST_F(VkRGProfileFake, aFrameTimesItsScopesAndSegments)
{
   Create();
   const VkQueryPool pool = VkRGProfile.slots[0].pools[0];
   // Drops whatever was recorded during creation, so the order checked below is that of the frame
   // alone.
   gpu.commands.clear();
   Frame();
   const VkRGProfileSlot &slot = VkRGProfile.slots[0];
   ASSERT_TRUE(slot.open && slot.closed);
   EXPECT_EQ(slot.profileFrame, 1u);
   ASSERT_EQ(slot.scopes.elms(), 3);
   const struct { const char *name; Byte kind; } scopes[] = {{"Frame/GPU", 0}, {"Queue/GraphicsChunk0", 3}, {"Vulkan/FinalizeSubmission", 2}};
   for(Int i = 0; i < 3; i++) {
      const ProfileScope &s = slot.scopes[i];
      EXPECT_STREQ(s.name.data(), scopes[i].name);
      EXPECT_EQ(s.kind, scopes[i].kind);
      // Queries are handed out in pairs in the order scopes begin: scope i starts at query 2i and
      // ends at 2i + 1.
      EXPECT_EQ(s.beginQuery, UInt(2 * i));
      EXPECT_EQ(s.endQuery, UInt(2 * i + 1));
      EXPECT_TRUE(s.ended && s.executed && s.cpuValid && !s.crossSubmit);
   }
   EXPECT_STREQ(slot.scopes[0].graph.data(), "Frame");
   EXPECT_STREQ(slot.scopes[0].pass.data(), "GPU");
   // the reset first, then begin stamps at the top of the pipe and ends at its bottom, nested
   std::vector<std::string> order;
   // Commands on other pools are left out. The rest become short texts: "t2" is a begin stamp in
   // query 2, "b3" an end stamp in query 3 and "r0+16384" a reset of 16384 queries from 0.
   for(const Command &c : gpu.commands) {
      if(c.pool != pool) continue;
      EXPECT_EQ(c.cb, FrameCb);
      order.push_back(std::string(1, c.what) + std::to_string(c.first) + (c.what == 'r' ? "+" + std::to_string(c.count) : ""));
   }
   // The finalise scope is innermost and ends first, so the end stamps run backwards through 5, 3
   // and 1. The reset must precede them all, because Vulkan requires a query to be reset before it
   // is written again.
   EXPECT_THAT(order, ElementsAre("r0+16384", "t0", "t2", "t4", "b5", "b3", "b1"));
   EXPECT_EQ(slot.queriesUsed[0], 6u);
   EXPECT_EQ(slot.queryOverflows, 0u);
   EXPECT_EQ(slot.scopeStack.elms(), 0);
   EXPECT_EQ(slot.chunkScope, -1);

   ASSERT_EQ(slot.submissions.elms(), 1);
   const ProfileSubmission &final = slot.submissions[0];
   EXPECT_STREQ(final.reason.data(), "final");
   EXPECT_TRUE(final.detailsRecorded);
   EXPECT_EQ(final.ordinal, 0u);
   for(Int i = 0; i < 3; i++) EXPECT_TRUE(final.phaseBegin[i] && final.phaseEnd[i] >= final.phaseBegin[i]) << i;
   EXPECT_NE(final.submitTick, 0u);
   // With no worker or present work in the last phase it has no length: both its ends sit at the
   // submission time.
   EXPECT_EQ(final.phaseBegin[3], final.submitTick);
   EXPECT_EQ(final.phaseEnd[3], final.submitTick);
   EXPECT_TRUE(slot.poolSubmitted[0]);
   EXPECT_FALSE(slot.poolSubmitted[1]);
   EXPECT_EQ(slot.currentSubmission, -1);

   // Zero stands for a time not taken, so each begin is checked to be non-zero before its end is
   // compared with it.
   const HostPhaseRow &row = VkRGProfile.submit.current[0];
   EXPECT_EQ(row.serial, 1u);
   EXPECT_TRUE(row.fenceWaitBegin && row.fenceWaitEnd >= row.fenceWaitBegin);
   EXPECT_TRUE(row.acquireBegin && row.acquireEnd >= row.acquireBegin);
   EXPECT_TRUE(row.presentBegin && row.presentEnd >= row.presentBegin);
   EXPECT_EQ(VkRGProfile.frameToken(0), Token(1, 0));

   // The slots alternate, so frame 2 uses slot 1 and frame 3 returns to slot 0. Three scopes there
   // rather than six show that the first frame's were removed.
   Frame();                                // slot 1, then slot 0 again: read back (emptied) before reuse
   Frame();
   EXPECT_EQ(VkRGProfile.slots[0].profileFrame, 3u);
   EXPECT_EQ(VkRGProfile.slots[0].scopes.elms(), 3);
   EXPECT_EQ(VkRGProfile.slots[1].profileFrame, 2u);
}

TEST_F(VkRGProfileFake, scopesOverflowTheirPoolAndEndOnlyOnTheirOwnCommandBuffer)
{
   setenv("TG_VK_RG_PROFILE_QUERIES", "64", 1);
   Create();
   Open(0);
   VkRGProfileSlot &slot = VkRGProfile.slots[0];
   // A pool of 64 queries has room for 32 scopes. Opening the frame has already taken two, the
   // frame and its first chunk, so the passes get the indices 2 to 31.
   for(Int i = 2; i < 32; i++) EXPECT_EQ(VkRGProfile.beginScope(slot, VK_RG_SCOPE_PASS, "Graph", nullptr, FrameCb), i);
   EXPECT_EQ(slot.queryOverflows, 0u);
   EXPECT_EQ(VkRGProfile.beginScope(slot, VK_RG_SCOPE_PASS, "Graph", "Late", FrameCb), -1) << "the 33rd scope of the frame";
   EXPECT_EQ(slot.queryOverflows, 1u);
   EXPECT_EQ(slot.scopes.elms(), 32);
   // A missing pass name becomes "Unnamed"; a missing graph name, tried further down, becomes
   // "Renderer".
   EXPECT_STREQ(slot.scopes[2].name.data(), "Graph/Unnamed");
   EXPECT_EQ(VkRGProfile.beginScope(slot, VK_RG_SCOPE_PASS, "Graph", "NoBuffer", VK_NULL_HANDLE), -1);
   EXPECT_EQ(slot.queryOverflows, 1u) << "a scope without a command buffer is not an overflow";

   // Starting over empties the slot, whose pool was full, and the next scope again gets index 2.
   Create();
   Open(0);
   VkRGProfileSlot &fresh = VkRGProfile.slots[0];
   const Int stage = VkRGProfile.beginScope(fresh, VK_RG_SCOPE_STAGE, nullptr, nullptr, FrameCb);
   const Int pass  = VkRGProfile.beginScope(fresh, VK_RG_SCOPE_PASS, "Sky", "Clouds", FrameCb);
   ASSERT_EQ(stage, 2);
   EXPECT_STREQ(fresh.scopes[stage].name.data(), "Renderer/Unnamed");
   // A pass refuses to end on a foreign command buffer and writes no stamp, while a stage may span
   // two. The stage then ends with crossSubmit set, which marks its time as reaching over a
   // submission.
   VkRGProfile.endScope(fresh, pass, OtherCb);
   EXPECT_FALSE(fresh.scopes[pass].ended) << "a pass measures one command buffer";
   VkRGProfile.endScope(fresh, stage, OtherCb);
   EXPECT_TRUE(fresh.scopes[stage].ended);
   EXPECT_TRUE(fresh.scopes[stage].crossSubmit);
   const size_t stamps = gpu.commands.size();
   VkRGProfile.endScope(fresh, stage, FrameCb);
   VkRGProfile.endScope(fresh, 99, FrameCb);
   VkRGProfile.endScope(fresh, -1, FrameCb);
   EXPECT_EQ(gpu.commands.size(), stamps) << "an ended or unknown scope writes nothing";

   // closeFrame ends its scopes on the current command buffer. The chunk belongs to the one it
   // began on and so cannot end here, but it stops being the slot's current chunk all the same.
   VkCurrentCommandBuffer = OtherCb;       // the frame ends on another command buffer
   {
      const ScopedSyncLock guard(GpuProfile.lock);
      VkRGProfile.closeFrame();
   }
   EXPECT_FALSE(fresh.scopes[1].ended) << "the chunk scope stays open";
   EXPECT_FALSE(fresh.scopes[1].crossSubmit);
   EXPECT_TRUE(fresh.scopes[0].ended && fresh.scopes[0].crossSubmit) << "the frame scope ends anyway";
   EXPECT_EQ(fresh.chunkScope, -1);
   EXPECT_TRUE(fresh.closed);
}

TEST_F(VkRGProfileFake, submissionSegmentsWithAndWithoutAnOpenRecord)
{
   Create();
   Open(0);
   VkRGProfileSlot &slot = VkRGProfile.slots[0];
   VkRGProfile.segmentPhaseBegin(0);       // no current submission: nothing
   // With no submission open, the call adds a record of its own and stamps it at once. Such a
   // record has no details and never becomes current, so the endSegment below finds nothing to
   // finish.
   VkRGProfile.beginLegacySegment();
   ASSERT_EQ(slot.submissions.elms(), 1);
   EXPECT_STREQ(slot.submissions[0].reason.data(), "legacy");
   EXPECT_EQ(slot.submissions[0].ordinal, 0u);
   EXPECT_FALSE(slot.submissions[0].detailsRecorded);
   EXPECT_NE(slot.submissions[0].submitTick, 0u);
   EXPECT_TRUE(slot.poolSubmitted[0]);
   EXPECT_EQ(slot.currentSubmission, -1) << "a legacy record does not become current";
   VkRGProfile.endSegment();
   EXPECT_EQ(slot.submissions[0].phaseBegin[3], 0u);

   // Ordinals count the submissions of one queue. The compute record takes index 1 but no graphics
   // ordinal, so the legacy record at index 2 gets ordinal 1 and the final one at index 3 gets 2.
   slot.submissions.New().queue = 1;       // a compute submission does not count on queue 0
   VkRGProfile.beginLegacySegment();
   EXPECT_EQ(slot.submissions[2].ordinal, 1u);

   VkRGProfile.beginFinalSegment();
   EXPECT_EQ(slot.currentSubmission, 3);
   EXPECT_EQ(slot.submissions[3].ordinal, 2u);
   VkRGProfile.segmentPhaseEnd(1);         // never begun: stays empty
   EXPECT_EQ(slot.submissions[3].phaseEnd[1], 0u);
   VkRGProfile.segmentPhaseBegin(4);       // no such phase
   // Normally phase 3 takes over the submission time. No legacy call stamped one for this segment,
   // so the current host time serves for both ends.
   VkRGProfile.endSegment();               // no submission tick: phase 3 at the host tick
   EXPECT_NE(slot.submissions[3].phaseBegin[3], 0u);
   EXPECT_EQ(slot.submissions[3].phaseEnd[3], slot.submissions[3].phaseBegin[3]);

   VkRGProfile.beginFinalSegment();
   // Set by hand after the segment began; endSegment reads it to decide whether phase 3 applies.
   slot.submissions[4].midFrame = true;
   VkRGProfile.endSegment();
   EXPECT_EQ(slot.submissions[4].phaseBegin[3], 0u) << "a mid-frame submission gets no phase 3";
}

// The fence wait and the acquire happen before the frame has a serial, so their times are parked
// in a pending row for the slot. Opening the frame moves that row to the current one and clears
// it, while the present comes after and is written to the current row directly.
TEST_F(VkRGProfileFake, framePhasesGoToThePendingRowUntilTheFrameOpens)
{
   Create();
   VkFrameSlot = 1;
   VkRGProfile.framePhaseEnd(1);           // never begun
   VkRGProfile.framePhaseBegin(0);
   VkRGProfile.framePhaseEnd(0);
   VkRGProfile.framePhaseEnd(1);
   EXPECT_NE(VkRGProfile.submit.pending[1].fenceWaitEnd, 0u);
   EXPECT_EQ(VkRGProfile.submit.pending[1].acquireBegin, 0u);
   EXPECT_EQ(VkRGProfile.submit.pending[1].acquireEnd, 0u) << "an end without its begin leaves the span empty";
   EXPECT_EQ(VkRGProfile.submit.current[1].fenceWaitBegin, 0u);
   // This acquire is begun but not ended before the frame opens, to show that a half-filled span
   // is carried over as it stands.
   VkRGProfile.framePhaseBegin(1);
   const ULong acquire = VkRGProfile.submit.pending[1].acquireBegin;
   Open(1);
   const HostPhaseRow &row = VkRGProfile.submit.current[1];
   EXPECT_EQ(row.acquireBegin, acquire);
   EXPECT_EQ(row.acquireEnd, 0u);
   EXPECT_NE(row.fenceWaitBegin, 0u);
   EXPECT_EQ(row.serial, 1u);
   EXPECT_EQ(VkRGProfile.submit.pending[1].fenceWaitBegin, 0u) << "the pending row is cleared";
   VkRGProfile.framePhaseBegin(2);
   VkRGProfile.framePhaseEnd(2);
   EXPECT_TRUE(row.presentBegin && row.presentEnd >= row.presentBegin) << "the present goes to the open frame's row";
   // Phase 3 is outside the known phases, and slot 2 must be ignored rather than wrapped round to
   // slot 0.
   VkRGProfile.framePhaseBegin(3);
   VkFrameSlot = 2;                        // not a frame slot
   VkRGProfile.framePhaseBegin(0);
   EXPECT_EQ(VkRGProfile.submit.pending[0].fenceWaitBegin, 0u);
}

TEST_F(VkRGProfileFake, workerNotesLandOnlyInTheirOwnFramesRow)
{
   Create();
   // Setting the counter gives the frames known serials. The next one opened is 41, and after the
   // three calls slot 0 holds frame 43 and slot 1 frame 42.
   VkRGProfile.profileFrameCounter = 40;
   Open(0);                                // frame 41
   Open(1);                                // frame 42
   Open(0);                                // frame 43 takes slot 0 back
   VkRGProfileSubmitStats &s = VkRGProfile.submit;
   // None of these may match a row: a low byte of 0, a slot past the last, serial 0 with slots 0,
   // 1 and 254, a frame since replaced in slot 0, a serial that belongs to the other slot, and one
   // not yet begun.
   const ULong stale[] = {Token(43, -1), Token(43, 2), 1, 2, 255, Token(41, 0), Token(43, 1), Token(44, 0)};
   for(const ULong token : stale) {
      SCOPED_TRACE(token);
      const ULong before = s.staleGenerations;
      VkRGProfile.noteEnqueued(token, 1, true);
      VkRGProfile.noteWorkerDone(token, true, false, false, 0);
      // Both notes count as stale, and the checks after the loop make sure that they changed
      // nothing else.
      EXPECT_EQ(s.staleGenerations, before + 2);
   }
   EXPECT_EQ(s.workerEnqueues + s.workerSubmissions + s.lifecycleErrors, 0u);
   EXPECT_FALSE(s.current[0].enqueued || s.current[0].completed || s.current[1].enqueued);

   const ULong token = Token(43, 0);
   EXPECT_EQ(VkRGProfile.frameToken(0), token);
   // noteEnqueued closes a wait that must already have begun, so the begin is set by hand for the
   // note to count as regular.
   s.current[0].enqueueWaitBegin = 5;      // the hand-over stamps the wait's begin
   VkRGProfile.noteEnqueued(token, 2, true);
   EXPECT_TRUE(s.current[0].enqueued);
   EXPECT_NE(s.current[0].enqueueWaitEnd, 0u);
   EXPECT_EQ(s.current[0].depthAtEnqueue, 2u);
   EXPECT_EQ(s.current[0].highWater, 2u);
   EXPECT_EQ(s.workerEnqueues, 1u);
   EXPECT_EQ(s.lifecycleErrors, 0u);
   VkRGProfile.noteWorkerDone(token, true, true, false, 1);
   EXPECT_TRUE(s.current[0].completed && s.current[0].presented && s.current[0].outOfDate);
   EXPECT_FALSE(s.current[0].error);
   EXPECT_EQ(s.current[0].depthAfter, 1u);
   // The depth has dropped to 1 after the worker took the entry, but the row's high-water mark
   // keeps the 2 seen at the hand-over.
   EXPECT_EQ(s.current[0].highWater, 2u);
   EXPECT_EQ(s.maxQueueDepth, 2u);
   EXPECT_EQ(s.workerSubmissions, 1u);
   EXPECT_EQ(s.lifecycleErrors, 0u);

   VkRGProfile.noteWorkerDone(token, false, false, true, 3); // completed twice
   VkRGProfile.noteEnqueued(token, 1, false);               // its wait already ended; refused
   // Each of the two repeated notes adds one lifecycle error. The refused hand-over is also
   // counted as an enqueue failure.
   EXPECT_EQ(s.lifecycleErrors, 2u);
   EXPECT_EQ(s.enqueueFailures, 1u);
   EXPECT_TRUE(s.current[0].error);
   EXPECT_EQ(s.maxQueueDepth, 3u);

   const ULong other = Token(42, 1);       // slot 1: notes out of order
   VkRGProfile.noteWorkerDone(other, true, false, false, 0);
   EXPECT_EQ(s.lifecycleErrors, 3u) << "done before it was enqueued";
   // The notes so far have left three lifecycle errors. The incidents together add one drain
   // timeout and two lifecycle errors, whatever their tokens refer to.
   VkRGProfile.noteSubmitIncident(1, 0);
   VkRGProfile.noteSubmitIncident(2, Token(41, 0));
   VkRGProfile.noteSubmitIncident(0, other);
   VkRGProfile.noteSubmitIncident(7, 0);
   EXPECT_EQ(s.drainTimeouts, 1u);
   EXPECT_EQ(s.lifecycleErrors, 5u);
   EXPECT_TRUE(s.current[1].error) << "a valid token marks its row";
}

TEST_F(VkRGProfileFake, kickFeedbackAndValidationStatsGoToTheRecordingSlot)
{
   Create();
   Open(0);
   VkRGProfileSlot &slot = VkRGProfile.slots[0];
   // The single decision has index 0, so the feedback sent to -1 and 1 below falls outside the
   // list and must leave it alone.
   slot.kickDecisions.New().predictedSavingMs = 0.5;
   const Dbl nan = std::numeric_limits<Dbl>::quiet_NaN();
   VkRGProfile.noteKickFeedback(-1, true, 1, 1, 1, 1);
   VkRGProfile.noteKickFeedback(1, true, 1, 1, 1, 1);
   EXPECT_FALSE(slot.kickDecisions[0].feedbackRecorded);
   // The arguments are the remaining CPU time, the GPU tail, the submission cost and the saving.
   // The first three are durations, so -2 and NaN are stored as 0, while the saving keeps its
   // sign. The stored prediction must not be overwritten by any of this.
   VkRGProfile.noteKickFeedback(0, false, -2, 0.75, nan, -0.25);
   const ProfileKickDecision &k = slot.kickDecisions[0];
   EXPECT_TRUE(k.feedbackRecorded);
   EXPECT_FALSE(k.feedbackValid);
   EXPECT_EQ(k.feedbackCpuRemainingMs, 0);
   EXPECT_EQ(k.feedbackGpuTailMs, 0.75);
   EXPECT_EQ(k.feedbackSubmitCostMs, 0) << "a NaN cost becomes 0";
   EXPECT_EQ(k.feedbackSavingMs, -0.25) << "the saving may be negative";
   EXPECT_EQ(k.predictedSavingMs, 0.5);

   // The counters are global, so they are saved here and restored at the end. The checks between
   // are EXPECTs, which carry on after a failure, so the restoring line is still reached.
   const VkRGCounterBlock saved = VkRGCounters;
   // The refresh copies the running counters into the closing statistics but must leave these two
   // peaks as the slot recorded them.
   slot.validationClose.transient_peak_live_bytes = 4096;
   slot.validationClose.transient_peak_physical_bytes = 8192;
   VkRGCounters.passes = saved.passes + 7;
   VkRGCounters.validationErrors = saved.validationErrors + 2;
   VkRGProfile.refreshValidationStats();
   EXPECT_EQ(slot.validationClose.passes, saved.passes + 7);
   EXPECT_EQ(slot.validationClose.validation_errors, saved.validationErrors + 2);
   EXPECT_EQ(slot.validationClose.transient_peak_live_bytes, 4096u);
   EXPECT_EQ(slot.validationClose.transient_peak_physical_bytes, 8192u);
   EXPECT_EQ(slot.validationOpen.passes, saved.passes) << "the frame open's copy stays";
   VkRGCounters = saved;
}

// The submission worker's notes and the present phase on a second thread while the main thread
// records frames: both locks, always in the same order.
TEST_F(VkRGProfileFake, VkRGProfileThreadsShareTheLocks)
{
   Create();
   std::atomic<bool> stop{false};
   std::atomic<ULong> notes{0};
   // The main thread may reopen slot 0 between reading the token and using it. Such notes are
   // counted as stale rather than applied, which is why the final sum includes the stale count.
   std::thread worker([&] {
      while(!stop) {
         const ULong token = VkRGProfile.frameToken(0);
         VkRGProfile.framePhaseBegin(2);
         VkRGProfile.framePhaseEnd(2);
         VkRGProfile.noteEnqueued(token, 1, true);
         VkRGProfile.noteWorkerDone(token, true, false, false, 0);
         notes += 2;
      }
   });
   for(Int f = 0; f < 2000; f++) {
      // The main thread passes its slot explicitly and never changes VkFrameSlot, which the worker
      // reads for its present phase.
      const Int s = f & 1;                 // the frame slot stays 0 for the worker's present phase
      Open(s);
      {
         const ScopedSyncLock guard(GpuProfile.lock);
         VkRGProfile.closeFrame();
      }
      VkRGProfile.beginFinalSegment();
      VkRGProfile.segmentPhaseBegin(2);
      VkRGProfile.segmentPhaseEnd(2);
      VkRGProfile.beginLegacySegment();
      VkRGProfile.endSegment();
      // Reads back the slot the next iteration opens, so a slot is emptied before it is reused.
      VkRGProfile.collect(s ^ 1);
   }
   // Only after the join is the note count final; comparing earlier could miss a pair of notes
   // whose addition to the count was still to come.
   stop = true;
   worker.join();
   const ScopedSyncLock guard(VkRGProfile.lock);
   const VkRGProfileSubmitStats &s = VkRGProfile.submit;
   EXPECT_EQ(s.workerEnqueues + s.workerSubmissions + s.staleGenerations, notes.load()) << "every note counted once";
   // One number per opened frame: the worker's calls do not advance the counter.
   EXPECT_EQ(VkRGProfile.profileFrameCounter, 2000u);
}
