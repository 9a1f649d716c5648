// The checks at every command-buffer begin and end: what was left open is reported once and
// repaired, a new frame ends what the old one handed out, epochs reach the flight recorder, and a
// device change discards everything. No device exists here: handles are numbers.
#include "Graphics/Display/CommandHooks.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FlightRecorder.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/RenderGraph/RenderGraph.h"
#include "Misc/Time.h"

#include "Engine/LogLines.h"
#include "GraphTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace TG;
using namespace TG::Fixture;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

VkCommandBuffer CbNo    (UIntPtr n) { return reinterpret_cast<VkCommandBuffer>(n); }
VkDevice        DeviceNo(UIntPtr n) { return reinterpret_cast<VkDevice>(n); }

struct Event { std::string stage; ULong epoch; ULong commandBuffer; };

// The main ring, oldest first.
std::vector<Event> FlightEvents()
{
   const ScopedSyncLock guard(VkFlightRecorderLock);
   std::vector<Event> events;
   const VkFlightRing &ring = VkFlightRecorder.main;
   for(Int i = ring.count; --i >= 0;)
   {
      const VkFlightEvent &e = *ring.newest(i);
      events.push_back({e.stage, e.commandEpoch, e.commandBuffer});
   }
   return events;
}

bool operator==(const Event &a, const Event &b) { return a.stage == b.stage && a.epoch == b.epoch && a.commandBuffer == b.commandBuffer; }
void PrintTo(const Event &e, std::ostream *os) { *os << "{" << e.stage << " " << e.epoch << " cb=" << e.commandBuffer << "}"; }

struct CommandChecks : testing::Test {
   ULong           savedEpoch  = VkCommandEpoch;
   VkCommandBuffer savedCb     = VkCurrentCommandBuffer;
   VkDevice        savedDevice = VkLogicalDevice;
   Int             savedFrame  = Time.frame, savedSlot = VkFrameSlot, savedImage = VkImageIndex;

   void SetUp() override
   {
      unsetenv("TG_VK_RENDER_GRAPH");
      unsetenv("TG_VK_RG_STRICT");
      setenv("TG_NO_MSG_BOX", "1", 1);
      VkRGResetState();
      ClearGraphTables();
      VkFlightRecorder.reset();
      VkCurrentCommandBuffer = CbNo(0x100);
   }
   void TearDown() override
   {
      VkRGResetState();
      ClearGraphTables();
      VkFlightRecorder.reset();
      VkCommandEpoch = savedEpoch;
      VkCurrentCommandBuffer = savedCb;
      VkLogicalDevice = savedDevice;
      Time.frame = savedFrame;
      VkFrameSlot = savedSlot;
      VkImageIndex = savedImage;
   }
   // What the engine's command-buffer begin does around the check.
   void begin(Int frame)
   {
      Time.frame = frame;
      if(!++VkCommandEpoch) VkCommandEpoch = 1;
      VkRGCommandBegin();
   }
};

void OpenPass(CChar8 *name)
{
   VkRGCurrentPass.name = name;
   VkRGCurrentPass.open = true;
   VkRGCurrentPass.images.New();
   VkRGCurrentPass.buffers.New();
}

void OpenScope(CChar8 *name)
{
   VkRGCurrentLegacyScope.name = name;
   VkRGCurrentLegacyScope.open = true;
   VkRGCurrentLegacyScope.images.New();
   VkRGCurrentLegacyScope.buffers.New();
}

// Each imbalance gives exactly its one line where it is found, and nothing in the command buffer
// after it: the check repaired what it reported.
TEST_F(CommandChecks, eachImbalanceIsReportedOnceWhereItIsFoundAndRepaired)
{
   const struct {
      const char *what;
      std::function<void()> leave;
      bool atBegin;                        // found by the next begin, else by this command buffer's end
      const char *line;
   } cases[] = {
      {"pass at end", [] { OpenPass("Bloom"); }, false,
       "[VkRG] RG_ERR_PASS_UNBALANCED: command buffer ended inside pass 'Bloom'"},
      {"scope at end", [] { OpenScope("Hud"); }, false,
       "[VkRG] RG_ERR_LEGACY_UNBALANCED: command buffer ended inside legacy scope 'Hud'"},
      {"rejections at end", [] { VkRGRejectedPassEnds = 2; }, false,
       "[VkRG] RG_ERR_PASS_REJECTION_UNBALANCED: command buffer ended with 2 rejected pass end(s) still pending"},
      {"pass at begin", [] { OpenPass("Bloom"); }, true,
       "[VkRG] RG_ERR_PASS_UNBALANCED: command-buffer epoch changed while pass 'Bloom' was active"},
      {"scope at begin", [] { OpenScope("Hud"); }, true,
       "[VkRG] RG_ERR_LEGACY_UNBALANCED: command-buffer epoch changed while legacy scope 'Hud' was active"},
      {"rejections at begin", [] { VkRGRejectedPassEnds = 3; }, true,
       "[VkRG] RG_ERR_PASS_REJECTION_UNBALANCED: command buffer began with 3 rejected pass end(s) still pending"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.what);
      begin(1);
      c.leave();
      const LogLines log;
      if(c.atBegin) begin(1); else VkRGCommandEnd();
      EXPECT_THAT(log.all(), ElementsAre(c.line));
      EXPECT_FALSE(VkRGCurrentPass.open);
      EXPECT_FALSE(VkRGCurrentLegacyScope.open);
      EXPECT_EQ(VkRGCurrentPass.images.elms() + VkRGCurrentPass.buffers.elms(), 0);
      EXPECT_EQ(VkRGCurrentLegacyScope.images.elms() + VkRGCurrentLegacyScope.buffers.elms(), 0);
      EXPECT_EQ(VkRGRejectedPassEnds, 0u);

      VkRGCommandEnd();
      begin(1);
      VkRGCommandEnd();
      EXPECT_EQ(log.all().size(), 1u);
   }
}

// The end only closes what the begin check opened: once the serial is cleared, or when the engine
// has moved to another command buffer, it leaves everything alone.
TEST_F(CommandChecks, anEndForAnotherCommandBufferDoesNothing)
{
   begin(1);
   EXPECT_EQ(VkRGCommandSerial, VkCommandEpoch);
   VkRGCommandEnd();
   EXPECT_EQ(VkRGCommandSerial, 0u);
   EXPECT_EQ(VkRGCurrentCommandBuffer(), nullptr);

   const LogLines log;
   OpenPass("Bloom");
   VkRGCommandEnd();                       // a second end in a row
   begin(1);
   VkCommandEpoch++;                       // the engine's epoch moved on without the check
   VkRGCommandEnd();
   EXPECT_EQ(log.all().size(), 1u);        // only the begin's report
   const std::vector<Event> events = FlightEvents();
   ASSERT_EQ(events.size(), 3u);
   EXPECT_EQ(events.back(), (Event{"command_begin", 2, 0x100}));
   EXPECT_NE(VkRGCurrentCommandBuffer(), nullptr);
}

TEST_F(CommandChecks, aTransientLiveAtTheNextFrameIsALifetimeErrorAndTheListStartsEmpty)
{
   begin(7);
   VkRGTransients.New() = VkRGTransient{"Blur", VkNo(1), MemoryNo(1), true};
   VkRGTransients.New() = VkRGTransient{"Done", VkNo(2), MemoryNo(2), false};
   VkRGTransients.New() = VkRGTransient{"Fog", VkNo(3), MemoryNo(3), true};
   const LogLines log;
   begin(7);                               // the same frame: not a boundary
   EXPECT_EQ(VkRGTransients.elms(), 3);
   begin(8);
   EXPECT_THAT(log.all(), ElementsAre(
      "[VkRG] RG_ERR_TRANSIENT_LEAK: transient 'Fog' crossed a frame boundary without release",
      "[VkRG] RG_ERR_TRANSIENT_LEAK: transient 'Blur' crossed a frame boundary without release"));
   EXPECT_EQ(VkRGCounters.lifetimeErrors, 2u);
   EXPECT_EQ(VkRGCounters.validationErrors, 2u);
   EXPECT_EQ(VkRGTransients.elms(), 0);
   begin(9);
   EXPECT_EQ(log.all().size(), 2u);
}

std::vector<UIntPtr> BackingImages()
{
   std::vector<UIntPtr> images;
   for(Int i = 0; i < VkRGBackings.elms(); i++) images.push_back(UIntPtr(VkRGBackings[i].vkImage));
   return images;
}

void AddBacking(UIntPtr image, Int lastFrame, Bool inUse = false)
{
   VkRGBackings.New() = VkRGBacking{VkNo(image), MemoryNo(image), lastFrame, inUse};
}

// The frame change clears every in-use flag first, so a backing used last frame ages like the rest.
TEST_F(CommandChecks, aFrameChangeRemovesBackingsIdleForMoreThan240Frames)
{
   begin(999);
   AddBacking(1, 1000 - 241);
   AddBacking(2, 1000 - 240);
   AddBacking(3, -1);
   AddBacking(4, 1000 - 500, true);
   AddBacking(5, 999);
   begin(1000);
   EXPECT_THAT(BackingImages(), ElementsAre(2, 3, 5));
   for(Int i = 0; i < VkRGBackings.elms(); i++) EXPECT_FALSE(VkRGBackings[i].inUse);
}

TEST_F(CommandChecks, pruningKeepsBackingsInUseAndCapsTheIdleOnesAt512)
{
   const struct {
      const char *what;
      Int count;
      std::function<void(UIntPtr, Int &, Bool &)> shape; // image number 1...count: its lastFrame and use
      UInt frame;
      std::vector<UIntPtr> gone;
   } cases[] = {
      {"513 never used: the first goes", 513, [](UIntPtr, Int &last, Bool &) { last = -1; }, 10, {1}},
      {"ties go to the first idle one", 514, [](UIntPtr n, Int &last, Bool &use) { last = -1; use = n == 1; }, 10, {2, 3}},
      {"the oldest goes, never-used counts as oldest", 514,
       [](UIntPtr n, Int &last, Bool &) { last = n == 300 ? -1 : n == 100 ? 5 : 50; }, 100, {100, 300}},
      {"an old backing in use stays", 3, [](UIntPtr, Int &last, Bool &use) { last = 0; use = true; }, 1000, {}},
      {"ages are unsigned: a wrapped frame still ages", 2,
       [](UIntPtr n, Int &last, Bool &) { last = n == 1 ? Int(0x7FFFFF00) : Int(0xFFFFFFF0u); }, 0x10, {1}},
      {"all in use: nothing goes above 512", 600, [](UIntPtr, Int &last, Bool &use) { last = -1; use = true; }, 10, {}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.what);
      VkRGBackings.del();
      std::vector<UIntPtr> kept;
      for(Int i = 1; i <= c.count; i++)
      {
         Int last = 0;
         Bool use = false;
         c.shape(UIntPtr(i), last, use);
         AddBacking(UIntPtr(i), last, use);
         if(std::find(c.gone.begin(), c.gone.end(), UIntPtr(i)) == c.gone.end()) kept.push_back(UIntPtr(i));
      }
      VkRGPruneBackings(c.frame);
      EXPECT_EQ(BackingImages(), kept);
   }
}

TEST_F(CommandChecks, aBeginWithoutAnEndAbortsTheOpenEpochAndEveryEpochReachesTheRecorder)
{
   VkFrameSlot = 1;
   VkImageIndex = 2;
   begin(5);
   VkCurrentCommandBuffer = CbNo(0x200);
   begin(5);
   EXPECT_EQ(VkRGCurrentCommandBuffer(), CbNo(0x200));
   VkRGCommandEnd();
   EXPECT_THAT(FlightEvents(), ElementsAre(Event{"command_begin", 1, 0x100}, Event{"command_aborted", 1, 0x100},
                                           Event{"command_begin", 2, 0x200}, Event{"command_end", 2, 0x200}));
   const VkFlightEvent &begun = *VkFlightRecorder.main.newest(3);
   EXPECT_EQ(begun.logicalFrame, 5u);
   EXPECT_EQ(begun.slot, 1);
   EXPECT_EQ(begun.image, 2);

   VkCurrentCommandBuffer = nullptr;       // no command buffer: no epoch
   EXPECT_EQ(VkRGBeginCommandEpoch(), 0u);
   begin(5);
   VkRGCommandEnd();
   EXPECT_EQ(FlightEvents().size(), 4u);
   EXPECT_EQ(VkRGEpochCounter, 2u);

   VkCurrentCommandBuffer = CbNo(0x300);
   VkRGEpochCounter = ~0ull;
   VkRGCurrentEpoch = 0;
   EXPECT_EQ(VkRGBeginCommandEpoch(), 1u);
   EXPECT_EQ(VkRGBeginCommandEpoch(), 2u);
}

ULong CounterSum()
{
   ULong sum = 0;
   const ULong *c = reinterpret_cast<const ULong *>(&VkRGCounters);
   for(size_t i = 0; i < sizeof(VkRGCounters) / sizeof(ULong); i++) sum += c[i];
   return sum;
}

Int Drops = 0;
void CountDrop(VkImage, VmaAllocation) { Drops++; }

TEST_F(CommandChecks, aChangedDeviceDiscardsEveryTableEveryCounterAndTheDeviceScopedSwitches)
{
   VkLogicalDevice = DeviceNo(0xD1);
   begin(3);
   EXPECT_EQ(VkRGDeviceSeen, DeviceNo(0xD1));

   OpenPass("Bloom");
   VkRGCurrentPass.barrier = VkRGCurrentPass.fallback = true;
   OpenScope("Hud");
   VkRGRejectedPassEnds = 4;
   VkRGImageStates.New().vkImage = VkNo(1);
   VkRGSubresourceStates.New().vkImage = VkNo(1);
   VkRGTransients.New() = VkRGTransient{"Blur", VkNo(2), MemoryNo(2), true};
   AddBacking(3, 1);
   VkRGTargetRegistry.tracked.New().vkImage = VkNo(4);
   VkRGTargetRegistry.trackedBuffers.New().buffer = BufferNo(5);
   VkRGImageRegistry::get().note(nullptr, VkNo(6), MemoryNo(6), 8, 8);
   VkRGImageRegistry::get().retire(nullptr, VkNo(6), MemoryNo(6));
   std::memset(&VkRGCounters, 0x11, sizeof(VkRGCounters));
   VkRGSelfTestDone = true;
   setenv("TG_VK_RENDER_GRAPH", "0", 1);
   setenv("TG_VK_RG_STRICT", "1", 1);
   ASSERT_FALSE(VkRGEnabled());
   ASSERT_TRUE(VkRGStrict());
   ASSERT_TRUE(VkRGValidateEnabled());
   unsetenv("TG_VK_RENDER_GRAPH");
   unsetenv("TG_VK_RG_STRICT");
   Drops = 0;
   VkRGImagePairDropHook = CountDrop;

   VkLogicalDevice = DeviceNo(0xD2);
   const LogLines log;
   VkRGRejectedPassEnds = 0;               // a report now would end the program: strict is still cached
   begin(4);

   EXPECT_THAT(log.all(), IsEmpty());      // what the old device left is discarded, not reported
   EXPECT_EQ(Drops, 0);
   EXPECT_EQ(VkRGDeviceSeen, DeviceNo(0xD2));
   EXPECT_FALSE(VkRGCurrentPass.open || VkRGCurrentPass.barrier || VkRGCurrentPass.fallback || VkRGCurrentLegacyScope.open);
   EXPECT_EQ(VkRGCurrentPass.images.elms() + VkRGCurrentPass.buffers.elms() + VkRGCurrentLegacyScope.images.elms(), 0);
   EXPECT_EQ(VkRGImageStates.elms() + VkRGSubresourceStates.elms() + VkRGTransients.elms() + VkRGBackings.elms(), 0);
   EXPECT_EQ(VkRGTargetRegistry.tracked.elms() + VkRGTargetRegistry.trackedBuffers.elms(), 0);
   EXPECT_EQ(VkRGImageRegistry::get().records.elms() + VkRGImageRegistry::get().retired.elms(), 0);
   EXPECT_EQ(VkRGCounters.commandBuffers, 1u); // this begin's own
   EXPECT_EQ(CounterSum(), 1u);
   EXPECT_TRUE(VkRGSelfTestDone);          // cleared by the reset, and asked again by this begin for the new device
   EXPECT_EQ(VkRGValidateSwitchCache(), -1);
   EXPECT_TRUE(VkRGEnabled());
   EXPECT_FALSE(VkRGStrict());
   EXPECT_EQ(VkRGEpochCounter, 1u);        // a new count
   EXPECT_EQ(VkRGLastFrameSeen, 4);

   // The teardown's reset forgets the device: the same handle value again is a new device.
   VkRGCounters.passes = 9;
   VkRGResetState();
   VkRGCounters.passes = 9;
   begin(5);
   EXPECT_EQ(VkRGCounters.passes, 0u);
   EXPECT_EQ(VkRGDeviceSeen, DeviceNo(0xD2));
}

// On an unchanged device the begin purges what was retired and empties the per-command-buffer tables.
TEST_F(CommandChecks, anUnchangedDeviceKeepsItsStateButStartsTheCommandBufferEmpty)
{
   begin(3);
   VkRGImageStates.New() = VkRGImageState{VkNo(1), MemoryNo(1), 8, 8, {}};
   VkRGImageStates.New() = VkRGImageState{VkNo(2), MemoryNo(2), 8, 8, {}};
   VkRGTargetRegistry.tracked.New().vkImage = VkNo(1);
   VkRGTargetRegistry.trackedBuffers.New().buffer = BufferNo(5);
   VkRGImageRegistry::get().note(nullptr, VkNo(3), MemoryNo(3), 8, 8);
   VkRGImageRegistry::get().retire(nullptr, VkNo(2), MemoryNo(2));
   VkRGCounters.passes = 6;
   begin(3);
   ASSERT_EQ(VkRGImageStates.elms(), 1);
   EXPECT_EQ(VkRGImageStates[0].vkImage, VkNo(1));
   EXPECT_EQ(VkRGTargetRegistry.tracked.elms() + VkRGTargetRegistry.trackedBuffers.elms(), 0);
   EXPECT_EQ(VkRGImageRegistry::get().records.elms() + VkRGImageRegistry::get().retired.elms(), 0);
   EXPECT_EQ(VkRGCounters.passes, 6u);
   EXPECT_EQ(VkRGCounters.commandBuffers, 2u);
}

// The log and alias-plan switches are cached for the process: each run is a child of its own,
// which exits 0 when it saw what it should and prints what it saw otherwise.
[[noreturn]] void Expect(const std::vector<std::string> &seen, const std::vector<std::string> &wanted)
{
   if(seen == wanted) std::_Exit(0);
   for(const std::string &line : seen) std::fprintf(stderr, "seen: %s\n", line.c_str());
   std::_Exit(1);
}

std::vector<std::string> Starting(const LogLines &log, const std::string &prefix)
{
   std::vector<std::string> found;
   for(const std::string &line : log.all())
      if(line.rfind(prefix, 0) == 0) found.push_back(line);
   return found;
}

void Begin(Int frame)
{
   Time.frame = frame;
   if(!++VkCommandEpoch) VkCommandEpoch = 1;
   VkRGCommandBegin();
   VkRGCommandEnd();
}

TEST(CommandChecksLines, theStatisticsLineComesWithEveryBeginOfEvery120thFrame)
{
   EXPECT_EXIT(
      {
         setenv("TG_VK_RG_LOG", "1", 1);
         VkRGSwitchesForget();             // an earlier case may have read them in this process
         VkRGResetState();
         VkRGReportError(RG_ERR_SELF_TEST, "x");
         const LogLines log;
         std::vector<std::string> frames;
         for(Int frame = 0; frame <= 250; frame++)
         {
            const size_t before = Starting(log, "Vulkan render graph:").size();
            Begin(frame);
            if(frame == 240) Begin(frame);
            for(size_t i = before; i < Starting(log, "Vulkan render graph:").size(); i++) frames.push_back(std::to_string(frame));
         }
         Expect(frames, {"120", "240", "240"});
      },
      testing::ExitedWithCode(0), "");
}

std::string AliasLine(int frame, int lives)
{
   return "[VkRG/AliasPlan] frame=" + std::to_string(frame) + " lives=" + std::to_string(lives) +
          " eligible=0 slots=0 physical-reuses=0 cross-image-handoffs=0 requirements=0 MiB packed=0 MiB"
          " (analysis only; shared-allocation ownership remains disabled)";
}

// Transients before the very first frame, three alive at the end of frame 7, frames up to 241,
// then a device change with transients again and one frame after it.
std::vector<std::string> AliasRun()
{
   unsetenv("TG_VK_RG_STRICT");
   VkRGResetState();
   const LogLines log;
   VkRGTransients.New().name = "Early";
   Begin(6);
   Begin(7);
   for(CChar8 *name : {"A", "B", "C"}) VkRGTransients.New() = VkRGTransient{name, VkNo(1), MemoryNo(1), true};
   for(Int frame = 8; frame <= 241; frame++) Begin(frame);
   VkLogicalDevice = DeviceNo(0xD3);
   VkRGTransients.New().name = "Late";
   Begin(480);
   Begin(481);
   VkLogicalDevice = nullptr;
   return Starting(log, "[VkRG/AliasPlan]");
}

TEST(CommandChecksLines, theAliasPlanLineReportsTheEndedFrameOnlyWhenSwitchedOn)
{
   EXPECT_EXIT({ unsetenv("TG_VK_RG_ALIAS_PLAN"); Expect(AliasRun(), {}); }, testing::ExitedWithCode(0), "");
   EXPECT_EXIT(
      {
         setenv("TG_VK_RG_ALIAS_PLAN", "1", 1);
         Expect(AliasRun(), {AliasLine(7, 3), AliasLine(120, 0), AliasLine(240, 0), AliasLine(480, 0)});
      },
      testing::ExitedWithCode(0), "");
}

} // namespace
