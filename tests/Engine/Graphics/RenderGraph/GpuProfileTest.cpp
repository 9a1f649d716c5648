// The GPU phase profiler over a faked device: the device checks and their retries, the slot ring
// and its read-back three frames later, tick masks and wraps, the whole-frame envelope and its
// epochs, and its lock under a second thread. Every Vulkan call goes through a wrapped entry.
#include <gtest/gtest.h>

#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/RenderGraph/GpuProfile.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <thread>
#include <vector>

using namespace TG;

namespace {

// A set of fake Vulkan entry points records the commands the profiler issues and answers its reads
// from a table of ticks, so that each test knows the exact times to expect. The entries find the
// current test's FakeGpu through one global pointer, which the fixture sets before anything calls
// them and clears last. A test fills the ticks, runs frames with Frame or openFrame and
// closeFrame, and reads the times from the global GpuProfile. The ring has three slots of nine
// queries, so a slot's values come back when the fourth frame opens and takes that slot again.
struct Command { bool reset; UInt query; UInt count; };

// The defaults describe a usable device; a test spoils one field to make a check fail, and
// assigning a new FakeGpu makes the device good again and zeroes the pool counts.
struct FakeGpu {
   Flt      period    = 1000;             // ns per tick: one tick is 0.001 ms
   UInt     families  = 1;
   VkQueueFlags flags = VK_QUEUE_GRAPHICS_BIT;
   UInt     validBits = 64;
   VkResult createResult = VK_SUCCESS;
   VkResult readResult   = VK_SUCCESS;
   int      poolsMade = 0, poolsDestroyed = 0;
   std::map<UInt, ULong> ticks;            // query -> stamp value
   // Resets and stamps in the order they were recorded. A stamp stores no value here; the values
   // come from ticks when the results are read.
   std::vector<Command> commands;
};
// The entries are plain functions with no room for a context argument, so they reach the test's
// state through this pointer.
FakeGpu *Gpu = nullptr;

void VKAPI_CALL Properties(VkPhysicalDevice, VkPhysicalDeviceProperties2 *p) { p->properties = {}; p->properties.limits.timestampPeriod = Gpu->period; }
void VKAPI_CALL QueueFamilies(VkPhysicalDevice, UInt *count, VkQueueFamilyProperties *out)
{
   // Vulkan's two-call form: a null array asks for the count, the second call fills that many.
   // With families at 0 even family 0 lies past the end.
   if(!out) { *count = Gpu->families; return; }
   for(UInt i = 0; i < *count; i++) { out[i] = {}; out[i].queueFlags = Gpu->flags; out[i].timestampValidBits = Gpu->validBits; out[i].queueCount = 1; }
}
VkResult VKAPI_CALL CreatePool(VkDevice, const VkQueryPoolCreateInfo *info, const VkAllocationCallbacks *, VkQueryPool *pool)
{
   EXPECT_EQ(info->queryType, VK_QUERY_TYPE_TIMESTAMP);
   // Three slots of nine: seven phase stamps and the two ends of the whole-frame envelope. Slot 2
   // thus starts at query 18 and has its envelope at 25 and 26.
   EXPECT_EQ(info->queryCount, 27u);
   // Leaves before the count goes up, so poolsMade holds successful creations alone.
   if(Gpu->createResult != VK_SUCCESS) return Gpu->createResult;
   Gpu->poolsMade++;
   *pool = reinterpret_cast<VkQueryPool>(UIntPtr(0x2000));
   return VK_SUCCESS;
}
void VKAPI_CALL DestroyPool(VkDevice, VkQueryPool, const VkAllocationCallbacks *) { Gpu->poolsDestroyed++; }
void VKAPI_CALL ResetPool(VkCommandBuffer, VkQueryPool, UInt first, UInt count) { Gpu->commands.push_back({true, first, count}); }
void VKAPI_CALL WriteStamp(VkCommandBuffer, VkPipelineStageFlagBits, VkQueryPool, UInt query) { Gpu->commands.push_back({false, query, 1}); }
VkResult VKAPI_CALL Results(VkDevice, VkQueryPool, UInt first, UInt count, size_t size, void *data, VkDeviceSize stride, VkQueryResultFlags flags)
{
   EXPECT_EQ(stride, 8u);
   EXPECT_EQ(size, 8u * count);
   // An exact match, so neither the wait flag nor the availability flag may be added: the read
   // must not block, and each result is a single 8-byte value.
   EXPECT_EQ(flags, VkQueryResultFlags(VK_QUERY_RESULT_64_BIT));
   if(Gpu->readResult != VK_SUCCESS) return Gpu->readResult;
   // Looked up when the slot is read, not when it was stamped, so a test may set ticks any time
   // before the frame that reads them. A query without an entry reads as 0.
   for(UInt i = 0; i < count; i++) static_cast<ULong *>(data)[i] = Gpu->ticks[first + i];
   return VK_SUCCESS;
}

// Swaps the global device handles and call tables for fakes during a test and puts them back
// afterwards.
class GpuProfileFake : public testing::Test {
protected:
   FakeGpu gpu;
   // These initialisers run when the fixture is constructed, ahead of SetUp, so they catch the
   // real values before it overwrites them.
   VkDevice savedDevice = VkLogicalDevice;
   VkPhysicalDevice savedPhysical = VkPhysicalDeviceHandle;
   Int savedFamily = VkGraphicsFamily;
   VkDeviceQueryCalls savedQueries = VkDeviceQueries;
   VkCommandBuffer savedCb = VkCurrentCommandBuffer;

   void SetUp() override
   {
      // Set before Reset below, because its del may destroy a pool, and the fake DestroyPool goes
      // through this pointer.
      Gpu = &gpu;
      VkLogicalDevice = reinterpret_cast<VkDevice>(UIntPtr(0x1000));
      VkPhysicalDeviceHandle = reinterpret_cast<VkPhysicalDevice>(UIntPtr(0x1100));
      VkGraphicsFamily = 0;
      VkDeviceQueries.properties = Properties;
      VkDeviceQueries.queueFamilies = QueueFamilies;
      GpuProfileVk = {CreatePool, DestroyPool, ResetPool, WriteStamp, Results};
      VkCurrentCommandBuffer = reinterpret_cast<VkCommandBuffer>(UIntPtr(0x3000));
      Reset();
   }
   void TearDown() override
   {
      // Comes first, while the fake entries and the pointer are still in place for destroying the
      // pool.
      Reset();
      GpuProfileVk = {};
      VkLogicalDevice = savedDevice;
      VkPhysicalDeviceHandle = savedPhysical;
      VkGraphicsFamily = savedFamily;
      VkDeviceQueries = savedQueries;
      VkCurrentCommandBuffer = savedCb;
      Gpu = nullptr;
   }
   static void Reset()                     // what a fresh process has
   {
      GpuProfile.del();
      // del keeps the demands, so that a new device can resume timing; here they must be cleared
      // by hand.
      GpuProfile.phaseTimingWanted = GpuProfile.kickTimingWanted = false;
      GpuProfile.scaleGeneration = GpuProfile.measurementSerial = 0;
      GpuProfile.measurementReady = GpuProfile.resultsSeen = false;
      GpuProfile.scaleGpuMs = GpuProfile.scaleOfMeasurement = GpuProfile.totalMs = 0;
      for(Flt &ms : GpuProfile.phaseMs) ms = 0;
      for(GpuProfileSlot &slot : GpuProfile.slots) slot = GpuProfileSlot();
      GpuProfile.currentSlot = -1;
      GpuProfile.timestampPeriod = 0;
      GpuProfile.timestampMask = ~0ull;
      GpuProfile.readBackHook = nullptr;
   }
   // One frame: open at that scale, the given phase stamps, close.
   static void Frame(const Int stamps = 0, const Flt scale = 1)
   {
      GpuProfile.openFrame(scale);
      // The index is the phase boundary: seven stamps, 0 to 6, enclose six phases.
      for(Int k = 0; k < stamps; k++) GpuProfile.stamp(k);
      GpuProfile.closeFrame();
   }
};

} // namespace

TEST_F(GpuProfileFake, unusableDevicesLeaveItOffAndEveryDemandRetries)
{
   struct Case { const char *what; void (*spoil)(FakeGpu &); };
   const Case cases[] = {
      {"no timestamp period", [](FakeGpu &g) { g.period = 0; }},
      {"graphics family past the count", [](FakeGpu &g) { g.families = 0; }},
      {"no graphics bit", [](FakeGpu &g) { g.flags = VK_QUEUE_COMPUTE_BIT; }},
      {"no valid bits", [](FakeGpu &g) { g.validBits = 0; }},
      {"pool creation fails", [](FakeGpu &g) { g.createResult = VK_ERROR_OUT_OF_DEVICE_MEMORY; }},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      // Before the fake is replaced, so that destroying the previous case's pool is counted on the
      // old FakeGpu and the new one starts at zero.
      Reset();
      gpu = FakeGpu();
      c.spoil(gpu);
      GpuProfile.enable();
      GpuProfile.setScaleMeasurement(true);
      // Opening, stamping and closing must also be harmless without a pool; the empty command list
      // below shows they record nothing.
      Frame(7);
      EXPECT_FALSE(GpuProfile.created);
      EXPECT_FALSE(GpuProfile.active);
      EXPECT_FALSE(GpuProfile.valid());
      EXPECT_EQ(GpuProfile.totalTime(), 0);
      EXPECT_EQ(GpuProfile.passTime(0), 0);
      EXPECT_TRUE(gpu.commands.empty()) << "nothing recorded";
      gpu = FakeGpu();                     // the device is fine now: the next demand makes the pool
      GpuProfile.setKickTiming(true);
      EXPECT_TRUE(GpuProfile.created);
      EXPECT_TRUE(GpuProfile.active);
      EXPECT_EQ(gpu.poolsMade, 1);
   }
}

TEST_F(GpuProfileFake, slotsAreReadBackThreeFramesLaterWithMaskedTicks)
{
   gpu.validBits = 36;
   GpuProfile.enable();
   ASSERT_TRUE(GpuProfile.created);
   EXPECT_EQ(GpuProfile.timestampMask, (1ull << 36) - 1);
   // slot 0's stamps: the counter wraps between stamps 0 and 1 (a stored bit above the mask too)
   gpu.ticks = {{0, (1ull << 36) - 10}, {1, (1ull << 40) | 5}, {2, 25}, {3, 30}, {4, 40}, {5, 60}, {6, 100}};
   Frame(7);
   EXPECT_EQ(gpu.commands.front().reset, true);
   EXPECT_EQ(gpu.commands.front().query, 0u);
   EXPECT_EQ(gpu.commands.front().count, 9u);
   Frame(7);
   Frame(3);                               // slot 2: only three phase stamps
   EXPECT_FALSE(GpuProfile.valid()) << "three frames opened, nothing read back yet";
   GpuProfile.openFrame(1);                // the fourth reads slot 0 back
   EXPECT_TRUE(GpuProfile.valid());
   // At 0.001 ms a tick: stamp 0 is 2^36 - 10 and stamp 1 masks to 5, so phase 0 is 15 ticks or
   // 0.015 ms. The next is 25 - 5 = 20 ticks. The total runs from stamp 0 to stamp 6: 10 ticks up
   // to the wrap and 100 after it, 0.110 ms.
   const Flt expected[6] = {0.015f, 0.020f, 0.005f, 0.010f, 0.020f, 0.040f};
   for(Byte i = 0; i < 6; i++) EXPECT_NEAR(GpuProfile.passTime(i), expected[i], 1e-6) << int(i);
   EXPECT_NEAR(GpuProfile.totalTime(), 0.110, 1e-6);
   EXPECT_EQ(GpuProfile.passTime(6), 0) << "no seventh phase";
   GpuProfile.closeFrame();

   // The unread slot is not tried again: this frame takes it over, and the next one moves on to
   // slot 2.
   gpu.readResult = VK_NOT_READY;          // slot 1 not available: the old results stay
   GpuProfile.openFrame(1);
   GpuProfile.closeFrame();
   EXPECT_NEAR(GpuProfile.totalTime(), 0.110, 1e-6);

   gpu.readResult = VK_SUCCESS;
   // Slot 2's first three queries, 2 * 9 onwards; its frame made three stamps, so two phases can
   // be measured.
   gpu.ticks = {{18, 1000}, {19, 1001}, {20, 1003}};
   GpuProfile.openFrame(1);                // slot 2 back: a run of three stamps
   GpuProfile.closeFrame();
   EXPECT_NEAR(GpuProfile.passTime(0), 0.001, 1e-6);
   EXPECT_NEAR(GpuProfile.passTime(1), 0.002, 1e-6);
   EXPECT_NEAR(GpuProfile.passTime(2), 0.005, 1e-6) << "beyond the run: kept";
   EXPECT_NEAR(GpuProfile.passTime(5), 0.040, 1e-6);
   // From the first to the last stamp of the run, 1003 - 1000 ticks, and so not the sum of the
   // phase times, some of which are older.
   EXPECT_NEAR(GpuProfile.totalTime(), 0.003, 1e-6);
}

TEST_F(GpuProfileFake, sixtyFourValidBitsMaskNothing)
{
   GpuProfile.enable();
   // Needs a path of its own: shifting a 64-bit one by 64 is undefined in C++, so the formula for
   // 36 bits cannot serve.
   EXPECT_EQ(GpuProfile.timestampMask, ~0ull);
   // The first value is 2^64 - 2, so reaching 3 takes 5 ticks, which unsigned subtraction yields
   // without a mask.
   gpu.ticks = {{0, ~0ull - 1}, {1, 3}};   // wraps at 2^64
   Frame(2); Frame(); Frame();
   GpuProfile.openFrame(1);
   EXPECT_NEAR(GpuProfile.passTime(0), 0.005, 1e-6);
   EXPECT_NEAR(GpuProfile.totalTime(), 0.005, 1e-6);
}

TEST_F(GpuProfileFake, theEnvelopeIsPublishedForItsOwnEpochOnly)
{
   GpuProfile.setScaleMeasurement(true);
   ASSERT_TRUE(GpuProfile.created);
   // The scale is held to 0.5 to 1: 1.3 becomes 1, 0.2 becomes 0.5, and a NaN ends up at 0.5 as
   // well.
   const Flt scales[3] = {1.3f, 0.2f, std::numeric_limits<Flt>::quiet_NaN()};
   for(Int i = 0; i < 3; i++) {
      GpuProfile.openFrame(scales[i]);
      EXPECT_FLOAT_EQ(GpuProfile.slots[i].scale, i ? 0.5f : 1.0f) << i;
      GpuProfile.closeFrame();
      EXPECT_TRUE(GpuProfile.slots[i].usable);
   }
   // The envelope ends of slot 0 (7 and 8) and slot 1 (16 and 17): 2000 ticks make 2 ms, and equal
   // ends make the zero interval.
   gpu.ticks = {{7, 100}, {8, 2100}, {16, 50}, {17, 50}};
   GpuProfile.openFrame(1);                // slot 0 back: 2000 ticks at scale 1
   EXPECT_EQ(GpuProfile.measurementSerial, 1u);
   EXPECT_NEAR(GpuProfile.scaleGpuMs, 2.0, 1e-6);
   EXPECT_FLOAT_EQ(GpuProfile.scaleOfMeasurement, 1);
   EXPECT_TRUE(GpuProfile.measurementReady);
   GpuProfile.closeFrame();
   GpuProfile.openFrame(1);                // slot 1 back: a zero interval is published, not ready
   EXPECT_EQ(GpuProfile.measurementSerial, 2u);
   EXPECT_FALSE(GpuProfile.measurementReady);
   GpuProfile.closeFrame();

   // off and on: a new epoch; slots opened before it are read but not published
   GpuProfile.setScaleMeasurement(false);
   GpuProfile.setScaleMeasurement(true);
   const ULong serial = GpuProfile.measurementSerial;
   GpuProfile.openFrame(1); GpuProfile.closeFrame(); // reads slot 2 (old epoch)
   GpuProfile.openFrame(1); GpuProfile.closeFrame(); // reads slot 0 (old epoch)
   EXPECT_EQ(GpuProfile.measurementSerial, serial);
   // Reads slot 1, which was also written before the switch, so it publishes nothing either.
   GpuProfile.openFrame(1); GpuProfile.closeFrame();
   gpu.ticks[25] = 0; gpu.ticks[26] = 700; // slot 2's envelope
   GpuProfile.openFrame(1);                // slot 2, written in the new epoch
   EXPECT_EQ(GpuProfile.measurementSerial, serial + 1);
   EXPECT_TRUE(GpuProfile.measurementReady);
   GpuProfile.closeFrame();
   GpuProfile.stopScaleMeasurement();
   EXPECT_FALSE(GpuProfile.measurementReady);

   GpuProfile.scaleGeneration = ~0ull;     // the epoch never becomes 0
   // The measurement was stopped above, so this turns it on anew and advances the epoch; the
   // increment wraps to 0, which is skipped for 1.
   GpuProfile.setScaleMeasurement(true);
   EXPECT_EQ(GpuProfile.scaleGeneration, 1u);
}

TEST_F(GpuProfileFake, aNewDeviceResumesPhaseTimingAtOnce)
{
   GpuProfile.enable();
   ASSERT_TRUE(GpuProfile.active);
   GpuProfile.del();
   EXPECT_FALSE(GpuProfile.created);
   EXPECT_EQ(gpu.poolsDestroyed, 1);
   // No second enable: the demand made before del is still held, and create alone brings the pool
   // and the phase timing back.
   GpuProfile.create();                    // the display made again
   EXPECT_TRUE(GpuProfile.created);
   EXPECT_TRUE(GpuProfile.phaseTimingOn);
   EXPECT_TRUE(GpuProfile.active);
   EXPECT_EQ(gpu.poolsMade, 2);
   // No slot is current after the new pool is made, the same state that Reset sets up.
   EXPECT_EQ(GpuProfile.currentSlot, -1);
}

// The main thread runs frames while another asks for the scale measurement and reads the times.
TEST_F(GpuProfileFake, GpuProfileThreadsShareTheLock)
{
   GpuProfile.enable();
   // Filled before the other thread starts. Each slot's first two stamps are 4 ticks apart, so the
   // total is 0.004 ms whichever slot was read last.
   gpu.ticks = {{0, 1}, {1, 5}, {9, 1}, {10, 5}, {18, 1}, {19, 5}};
   std::atomic<bool> stop{false};
   std::thread other([&] {
      for(Int i = 0; !stop; i++) {
         // Turns the measurement on and off in turn, so epochs change while the main thread is
         // opening and closing frames.
         GpuProfile.setScaleMeasurement(i % 2 == 0);
         (void)GpuProfile.valid();
         (void)GpuProfile.totalTime();
      }
   });
   for(Int f = 0; f < 2000; f++) Frame(2);
   stop = true;
   // Joined before the checks, so the values are read with one thread left.
   other.join();
   EXPECT_TRUE(GpuProfile.valid());
   EXPECT_NEAR(GpuProfile.totalTime(), 0.004, 1e-6);
}
