// The texture memory budget: its settings and budget figure over a faked heap table, the service's
// decisions on synthetic registries (a frozen clock, the bindless table faked on without a device,
// a reload recorder),
// and, on lavapipe through the "Image" cache, stand-ins and transactional reloads with their
// race checks.
#include <gtest/gtest.h>

#include "File/PakSet.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/MemoryWatch.h"
#include "Graphics/Gpu/Bindless.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Image/ImageHeader.h"
#include "Graphics/Image/StreamLoad.h"
#include "Graphics/Image/TexBudget.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Misc/Time.h"
#include "ImageGpu.h"
#include "ImageLevels.h"
#include "PakWriter.h"

#include <vk_mem_alloc.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace TG {
namespace {

constexpr Long MiB = Long(1) << 20;

// Environment switches set for one test and put back after it; the budget reads them again.
struct Switches {
   // Old values in the order they were replaced; nullopt marks a variable that was not set. A name
   // appears once for each time it was set.
   std::vector<std::pair<std::string, std::optional<std::string>>> saved;
   void set(const char *name, const char *value)
   {
      const char *old = std::getenv(name);
      // Copied into a string at once, because the setenv below may invalidate the pointer from
      // getenv.
      saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if(value) ::setenv(name, value, 1); else ::unsetenv(name);
      TexBudgetReadSettings();
   }
   void restore()
   {
      // Goes backwards so that a name set twice ends at its first value: after "512" and then
      // "100" the list holds the original and "512", and the original is written last.
      for(auto it = saved.rbegin(); it != saved.rend(); ++it)
         if(it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1); else ::unsetenv(it->first.c_str());
      saved.clear();
      TexBudgetReadSettings();
   }
};

// Stays 0 throughout, so time moves only through the offset that setClock sets.
Long FrozenNs = 0;
Long FrozenClock() { return FrozenNs; }

// The bindless table is the program's own, switched on without a device: its one descriptor write
// goes nowhere, images carry made-up views, and a draw is a slot lookup in the drawn frame.
void NoWrite(UInt, VkImageView) {}
// Made-up handles must be non-null and differ from each other, because the table compares an
// image's view with the one it has stored.
std::atomic<uintptr_t> NextView{0x10000};
// Plays one draw of the image: the slot lookup notes the frame and the screen factor, which the
// budget later ranks by. For frame 900 while the clock says 1000, Time.frame is 900 during the
// lookup and 1000 again afterwards.
void Report(Image *image, const Int frame, const Flt factor)
{
   if(!image->vkView) image->vkView = reinterpret_cast<VkImageView>(NextView.fetch_add(1));
   const Int now = Time.frame;
   if(frame != now) Time.frame = frame;   // only single-threaded cases draw in another frame
   VkBindlessGetSlot(image, factor);
   if(frame != now) Time.frame = now;
}

struct ReloadCall { Image *image; ULong sequence; Int level; };
std::vector<ReloadCall> Reloads;
// Answers that the reload was started but changes nothing, so a test sees the budget's requests
// while the images keep their sizes.
Bool RecordReload(Image *image, const ULong sequence, const Int level) { Reloads.push_back({image, sequence, level}); return true; }

// Guards Lines, since the log hook can be called from whichever thread writes a line.
std::mutex               LinesMutex;
std::vector<std::string> Lines;
void CaptureLine(const Str &line)
{
   // Line ends are stripped so that tests can compare whole lines.
   std::string text = ToUTF8(line).data();
   while(!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
   const std::lock_guard<std::mutex> guard(LinesMutex);
   Lines.push_back(text);
}
std::vector<std::string> LinesWith(const std::string &part)
{
   const std::lock_guard<std::mutex> guard(LinesMutex);
   std::vector<std::string> out;
   for(const std::string &l : Lines) if(l.find(part) != std::string::npos) out.push_back(l);
   return out;
}

// Hands out a copy made under TexBudgetLock, because a pointer into the registry could go stale
// once the lock is released. An untracked image gives nullopt, so callers that use -> must have
// tracked it.
std::optional<TexBudgetEntry> EntryOf(Image *image)
{
   const ScopedSyncLock guard(TexBudgetLock);
   if(const TexBudgetEntry *e = TexBudgetRegistry.find(image)) return *e;
   return std::nullopt;
}

Int SlotCount() { return TexReloadSlots.elms(); }

// Declared ahead because BudgetState::setUp calls it.
void setClock(Dbl t);

// The budget's state, switches, clock, frame number, log hook and fakes, each put back at the end.
struct BudgetState {
   Switches    env;
   TimeCounter previousCounter = nullptr;
   Dbl         previousOffset = 0;
   Int         previousFrame = 0;
   Bool        previousMemoryBudget = false;
   Bool        previousBindless = false;
   UInt        previousTableSize = 0;
   LogHookFunc previousHook = nullptr;
   Str         previousLogName;

   void setUp()
   {
      previousCounter = SetTimeCounter(FrozenClock);
      previousOffset = TimeOffset();
      FrozenNs = 0;
      // Starts at 100 seconds; from here time moves only when a test advances it.
      setClock(100);
      previousFrame = Time.frame;
      Time.frame = 1000;
      previousMemoryBudget = VkDeviceCaps.memoryBudget;
      previousLogName = GetLogName();
      SetLogName(Str(""));
      // The exchange installs the capture and returns the old hook in one step; lines that arrived
      // before the clear below are dropped.
      previousHook = LogHook.exchange(CaptureLine);
      { const std::lock_guard<std::mutex> guard(LinesMutex); Lines.clear(); }
      Reloads.clear();
      previousBindless = VkBindlessEnabled;
      previousTableSize = VkBindlessTableSize;
      VkBindlessDestroy();
      // Set before the table is switched on, so that no descriptor write goes to a device with a
      // made-up view.
      VkBindlessWriteHook = NoWrite;
      VkBindlessEnabled = true;
      VkBindlessTableSize = 4096;
   }
   void tearDown()
   {
      // The budget stops first, while the clock, the table and the overrides it uses are still the
      // test's.
      TexBudgetDeactivate();
      // The table is emptied while NoWrite is still in place.
      VkBindlessDestroy();
      VkBindlessWriteHook = nullptr;
      VkBindlessEnabled = previousBindless;
      VkBindlessTableSize = previousTableSize;
      TexBudgetReloadOverride = nullptr;
      TexBudgetHeapTableOverride = nullptr;
      VkDeviceLocalUsageOverride = nullptr;
      // Clears what a test set for loads on this thread, such as the material depth or the reload
      // name.
      LoadContext() = ThreadLoadContext();
      env.restore();
      VkDeviceCaps.memoryBudget = previousMemoryBudget;
      LogHook.store(previousHook);
      SetLogName(previousLogName);
      Time.frame = previousFrame;
      SetTimeCounter(previousCounter);
      SetTimeOffset(previousOffset);
   }
};

// The frozen clock reads t seconds.
void setClock(const Dbl t) { SetTimeOffset(0); SetTimeOffset(t - Time.curTime()); }
// A little more than asked, so a step of exactly the service period is never an ulp short.
void advance(const Dbl seconds) { setClock(Time.curTime() + seconds + 1e-6); }
// One service, due now.
void service()
{
   // The clock stands still between calls, so each call of this function makes exactly one service
   // due.
   advance(0.125);
   // TexBudgetUpdate is called with GpuLock held, here and in the cases that call it directly.
   const ScopedSyncLock gpu(D.GpuLock);
   TexBudgetUpdate();
}

class TexBudgetBase : public testing::Test {
protected:
   BudgetState state;
   // Bound to a member of state, so state has to be declared before it.
   Switches   &env = state.env;
   void SetUp() override { state.setUp(); }
   void TearDown() override { state.tearDown(); }
};

// --- settings and the budget figure -------------------------------------------------------------

// One process per setting (its ctest entries give the environment); skipped in the whole run.
TEST(TexBudgetConfig, configuredFromTheEnvironment)
{
   const char *const expect = std::getenv("TG_TEST_TEX_BUDGET_CONFIGURED");
   if(!expect) GTEST_SKIP() << "run by its own ctest entries, one process per TG_TEX_BUDGET value";
   // A value that starts with anything but 1 means the budget is expected to be off.
   const Bool want = expect[0] == '1';
   EXPECT_EQ(TexBudgetConfigured(), want);
   // Initialising must switch the budget on only when the environment asks for it.
   TexBudgetInit();
   EXPECT_EQ(TexBudgetActive(), want);
   TexBudgetDeactivate();
}

struct Heaps {
   ULong size = 0, allocation = 0, blocks = 0, usage = 0, budget = 0; // the device-local heap, bytes
};
// Globals, because the overrides are plain function pointers and can't carry a test's state.
Heaps FakeHeaps;
Bool  FakeReport = true;
ULong FakeLocalUsage = 0, FakeLocalBudget = 0;
Bool FakeHeapTable(VkPhysicalDeviceMemoryProperties &memory, VmaBudget *budgets)
{
   memory.memoryHeapCount = 2;
   memory.memoryHeaps[0].size = FakeHeaps.size;
   // Size 0 also takes the device-local flag away, which gives the row without such a heap.
   memory.memoryHeaps[0].flags = FakeHeaps.size ? VK_MEMORY_HEAP_DEVICE_LOCAL_BIT : 0;
   budgets[0].statistics.allocationBytes = FakeHeaps.allocation;
   budgets[0].statistics.blockBytes = FakeHeaps.blocks;
   budgets[0].usage = FakeHeaps.usage;
   budgets[0].budget = FakeHeaps.budget;
   // 64 GiB here and large use figures below: if this heap were counted, the expected values would
   // be far off.
   memory.memoryHeaps[1].size = 64 * MiB * 1024; // host memory: never counted
   memory.memoryHeaps[1].flags = 0;
   budgets[1].statistics.allocationBytes = 7 * MiB * 1024;
   budgets[1].usage = budgets[1].budget = 9 * MiB * 1024;
   return true;
}
Bool FakeLocal(ULong &usage, ULong &budget)
{
   // The figures are filled in even when the report is refused, so a row without a report also
   // shows that they are ignored then.
   usage = FakeLocalUsage;
   budget = FakeLocalBudget;
   return FakeReport;
}

using TexBudgetLimits = TexBudgetBase;

TEST_F(TexBudgetLimits, fromTheSettingOrTheDeviceLocalHeaps)
{
   TexBudgetHeapTableOverride = FakeHeapTable;
   VkDeviceLocalUsageOverride = FakeLocal;
   struct Row {
      const char *what, *budget, *percent;
      Bool report, extension, keepReserve;
      Heaps heaps;                         // MiB
      ULong localUsage, localBudget, texture;
      Long expect, used, capacity;         // MiB
   };
   // Without the extension the limit is 85 % of the capacity less the memory used by other things
   // than textures: 850 - (300 - 100) = 650. Used comes from the allocations, else the blocks,
   // else the report: 300, 400 and 500. A report above the heap size raises the capacity, giving
   // 1700 - 200 = 1500; in the last row 850 - 900 is negative and the floor of 64 holds.
   const Row rows[] = {
      {"set",                 "512",   nullptr, true,  false, false, {1000, 300, 400, 500, 1000}, 500, 1000, 100, 512, 0, 0},
      {"no device-local report", nullptr, nullptr, false, false, false, {1000, 300, 400, 500, 1000}, 500, 1000, 100, 0, 0, 0},
      {"used: allocations",   nullptr, nullptr, true,  false, false, {1000, 300, 400, 500, 1000}, 500, 1000, 100, 650, 300, 1000},
      {"used: blocks",        nullptr, nullptr, true,  false, false, {1000, 0, 400, 500, 1000},   500, 1000, 100, 550, 400, 1000},
      {"used: the report",    nullptr, nullptr, true,  false, false, {1000, 0, 0, 0, 0},          500, 1000, 100, 450, 500, 1000},
      {"capacity raised",     nullptr, nullptr, true,  false, false, {1000, 300, 0, 0, 0},        500, 2000, 100, 1500, 300, 2000},
      {"no device-local heap", nullptr, nullptr, true, false, false, {0, 0, 0, 0, 0},             500, 1000, 100, 450, 500, 1000},
      {"reserve",             nullptr, nullptr, true,  true,  false, {1000, 100, 0, 100, 800},    100, 800, 100, 760, 100, 1000},
      {"reserve: 30 % cap",   nullptr, nullptr, true,  true,  false, {1000, 100, 0, 100, 400},    100, 400, 100, 660, 100, 1000},
      {"under 256 MiB free: the last reserve stays", nullptr, nullptr, true, true, true, {1000, 100, 0, 100, 300}, 100, 300, 100, 660, 100, 1000},
      {"under 256 MiB free, none before", nullptr, nullptr, true, true, false, {1000, 100, 0, 100, 300}, 100, 300, 100, 850, 100, 1000},
      {"percent 40 is 50",    nullptr, "40",    true,  false, false, {1000, 100, 0, 0, 0},        0, 0, 100, 500, 100, 1000},
      {"percent 99 is 95",    nullptr, "99",    true,  false, false, {1000, 100, 0, 0, 0},        0, 0, 100, 950, 100, 1000},
      {"64 MiB floor",        nullptr, nullptr, true,  false, false, {1000, 900, 0, 0, 0},        0, 0, 0, 64, 900, 1000},
   };
   for(const Row &r : rows) {
      SCOPED_TRACE(r.what);
      // The row that keeps the reserve relies on the row before it, which left one behind, so the
      // order of these rows matters.
      if(!r.keepReserve) TexBudgetDeactivate(); // the kept reserve back to 0
      env.set("TG_TEX_BUDGET", r.budget);
      env.set("TG_TEX_BUDGET_PERCENT", r.percent);
      VkDeviceCaps.memoryBudget = r.extension;
      FakeReport = r.report;
      FakeHeaps = {r.heaps.size * MiB, r.heaps.allocation * MiB, r.heaps.blocks * MiB, r.heaps.usage * MiB, r.heaps.budget * MiB};
      FakeLocalUsage = r.localUsage * MiB;
      FakeLocalBudget = r.localBudget * MiB;
      // Starts at -1, so the rows that expect 0 show that the call wrote both values.
      Long used = -1, capacity = -1;
      EXPECT_EQ(TexBudgetLimit(Long(r.texture) * MiB, used, capacity), r.expect * MiB);
      EXPECT_EQ(used, r.used * MiB);
      EXPECT_EQ(capacity, r.capacity * MiB);
   }
}

TEST_F(TexBudgetLimits, theSecondBudgetTakesOverAtItsFrame)
{
   env.set("TG_TEX_BUDGET", "512");
   env.set("TG_TEX_BUDGET2", "256");
   env.set("TG_TEX_BUDGET2_FRAME", "300");
   Long used, capacity;
   // One frame before the switch, then the switching frame itself and one after it, to pin down
   // that the named frame already uses the second budget.
   Time.frame = 299;
   EXPECT_EQ(TexBudgetLimit(0, used, capacity), 512 * MiB);
   Time.frame = 300;
   EXPECT_EQ(TexBudgetLimit(0, used, capacity), 256 * MiB);
   Time.frame = 301;
   EXPECT_EQ(TexBudgetLimit(0, used, capacity), 256 * MiB);
}

// --- the service on synthetic registries ----------------------------------------------------------

// GPU image records with sizes only: Image::memUsage counts them, nothing is on the device.
struct FakeImages {
   std::vector<std::unique_ptr<Image>> list;
   Image *add(const Int side, const Int mips = 1)
   {
      list.push_back(std::make_unique<Image>());
      Image &i = *list.back();
      // The fields set here give the size: side 1024 with one mip is 1024 * 1024 * 4 bytes, or 4
      // MiB, and side 2048 is 16 MiB.
      i.type = i.hwType = IMAGE_R8G8B8A8;
      i.mode = IMAGE_2D;
      i.w = i.h = i.hwW = i.hwH = side;
      i.d = i.hwD = 1;
      i.mips = Byte(mips);
      i.samples = 1;
      return &i;
   }
  // Zeroed before the unique_ptrs delete them, so that ~Image finds no made-up view handle to
  // release.
  ~FakeImages() { for(auto &i : list) std::memset(static_cast<void *>(i.get()), 0, sizeof(Image)); }
};

class TexBudgetService : public TexBudgetBase {
protected:
   FakeImages images;
   void SetUp() override
   {
      TexBudgetBase::SetUp();
      // After the base's SetUp, so that the recorder is in place before a test starts the budget.
      TexBudgetReloadOverride = RecordReload;
   }
   void start(const char *budget)
   {
      // Set before TexBudgetInit, which decides from the settings whether the budget becomes
      // active.
      env.set("TG_TEX_BUDGET", budget);
      TexBudgetInit();
      ASSERT_TRUE(TexBudgetActive());
   }
   // An image registered now; drawn at frame `frame` with `factor` when frame >= 0.
   Image *tracked(const Int side, const Int frame = -1, const Flt factor = 0, const Int level = 0)
   {
      Image *const image = images.add(side);
      if(level) TexBudgetRegisterStandIn(image, level); else TexBudgetTrack(image);
      if(frame >= 0) Report(image, frame, factor);
      return image;
   }
};

TEST_F(TexBudgetService, initialisationSwitchesTrackingOnAndServicesComeEveryEighthOfASecond)
{
   start("512");
   EXPECT_TRUE(VkBindless.usageTracking);
   // Held for the rest of the test, which is why it calls TexBudgetUpdate itself instead of going
   // through service().
   const ScopedSyncLock gpu(D.GpuLock);
   TexBudgetUpdate();                      // initialised just now: not due
   EXPECT_EQ(TexBudgetCount.services, 0);
   advance(0.125);
   EXPECT_TRUE(TexBudgetDue());
   TexBudgetUpdate();
   EXPECT_EQ(TexBudgetCount.services, 1);
   // 0.1 s is too early and the further 0.025 s completes the eighth, so the period counts from
   // the last service and not from the last call.
   advance(0.1);
   TexBudgetUpdate();
   EXPECT_EQ(TexBudgetCount.services, 1);
   advance(0.025);
   TexBudgetUpdate();
   EXPECT_EQ(TexBudgetCount.services, 2);
}

TEST_F(TexBudgetService, needFollowsTheScreenFactorAndTheBias)
{
   // A 1024 x 1024 texture drawn at a screen factor: s = 2^level x 1024 / factor, halved while >= 2
   // (at most 10 times), less the bias, within 0..6.
   Image *const image = images.add(1024);
   Image *const half = images.add(512);     // the same texture one level down
   struct Row { const char *bias; const Image *image; Int level; Flt factor; Int need; };
   // Factor 64 gives s = 1024 / 64 = 16, halved four times: 4 with bias 0, and 2 with the default
   // bias of 2. The half-size image at level 1 gives 2 * 512 / 64 = 16 and so the same answer.
   // Factor 0.25 gives 4096, which stops at ten halvings and is cut to 6. A factor of 0 or less
   // asks for the full size.
   const Row rows[] = {
      {nullptr, image, 0, 64, 2}, {nullptr, image, 0, 1024, 0}, {"0", image, 0, 64, 4}, {nullptr, half, 1, 64, 2},
      {nullptr, image, 0, 0, 0}, {nullptr, image, 0, -5, 0}, {nullptr, image, 0, 500000000, 0}, {"0", image, 0, 0.25f, 6},
      {"9", image, 0, 1, 4},                // l = 10; a bias above 6 counts as 6
   };
   for(const Row &r : rows) {
      SCOPED_TRACE(testing::Message() << "level " << r.level << " factor " << r.factor << " bias " << (r.bias ? r.bias : "default"));
      env.set("TG_TEX_NEED_BIAS", r.bias);
      EXPECT_EQ(TexBudgetNeed(*r.image, r.level, r.factor), r.need);
   }
}

TEST_F(TexBudgetService, overBudgetANeverDrawnTextureGoesFirstAndLevelSixIsNeverDemoted)
{
   start("8");                              // five 4 MiB textures: 20 MiB resident
   Time.frame = 1000;
   Image *const old = tracked(1024, 900, 256); // last drawn 100 frames ago
   Image *const fresh = tracked(1024);      // registered at frame 1000, never drawn: age 256
   Image *const near = tracked(1024, 998, 256);
   Image *const far = tracked(1024, 998, 512);
   Image *const floor = tracked(1024, -1, 0, 6); // never drawn, but at level 6
   service();
   // Overshoot 12 MiB: three demotions; pass 0 oldest first (the level-6 one is as old as the
   // never-drawn one but stays), then pass 2's smallest screen factor.
   ASSERT_EQ(Reloads.size(), 3u);
   EXPECT_EQ(Reloads[0].image, fresh);
   EXPECT_EQ(Reloads[0].level, 1);
   // The request carries the entry's sequence, which lets the commit notice that the image was
   // registered anew in between.
   EXPECT_EQ(Reloads[0].sequence, EntryOf(fresh)->sequence);
   // Its age is 100 frames, below the 256 a never drawn texture counts as, so it comes second.
   EXPECT_EQ(Reloads[1].image, old);
   // Drawn at the same frame as far, but its factor 256 is the smaller of the two.
   EXPECT_EQ(Reloads[2].image, near);
   for(const ReloadCall &c : Reloads) EXPECT_NE(c.image, floor);
   (void)far;
}

TEST_F(TexBudgetService, withoutUsageSeenNothingIsDemoted)
{
   // Four textures of 4 MiB are well over the 1 MiB budget, so only the lack of any reported draw
   // holds the demotions back.
   start("1");
   for(Int i = 0; i < 4; i++) tracked(1024);
   service();
   EXPECT_TRUE(Reloads.empty());
   Report(images.list[0].get(), 1000, 10);  // the table reports once: from then on the budget acts
   service();
   EXPECT_FALSE(Reloads.empty());
}

TEST_F(TexBudgetService, atMostSixteenDemotionsAndEightPromotions)
{
   start("8");
   // 160 MiB against a budget of 8 MiB asks for far more than one service may do.
   for(Int i = 0; i < 40; i++) tracked(1024);
   // One reported draw is needed, or the budget would not act at all.
   Report(images.list[0].get(), 0, 0);
   service();
   EXPECT_EQ(Reloads.size(), 16u);
   // Deactivating empties the registry, so the forty large textures don't count in the second
   // half.
   TexBudgetDeactivate();
   Reloads.clear();
   start("1000");
   // Each is 16 KiB, so the bytes fit easily and only the limit on promotions stops at 8.
   for(Int i = 0; i < 20; i++) tracked(64, 1000, 1.0e6f, 1);
   service();
   EXPECT_EQ(Reloads.size(), 8u);
   for(const ReloadCall &c : Reloads) EXPECT_EQ(c.level, 0);
}

TEST_F(TexBudgetService, urgentDemotionAimsAtSeventySevenPercent)
{
   // 96 MiB resident of a 100 MiB budget: not over it, but an on-screen texture lacks levels it
   // needs. Target 77 MiB, overshoot 2 x 96 - 77 - 100 = 15 MiB: up to 3 demotions of 12 MiB
   // each; the second reaches 72 MiB and ends the pass.
   start("100");
   for(Int i = 0; i < 5; i++) tracked(2048);
   // Level 1 with a huge screen factor needs level 0, and this unmet need is what makes the
   // demotion urgent. It is not promoted in the same service, since 96 of 100 MiB is above the 85
   // % mark.
   tracked(2048, 1000, 1.0e6f, 1);
   service();
   ASSERT_EQ(Reloads.size(), 2u);
   for(const ReloadCall &c : Reloads) EXPECT_EQ(c.level, 1);
}

TEST_F(TexBudgetService, anOnScreenTextureThatNeedsMoreIsPromotedWhenThreeTimesItsBytesFit)
{
   struct Row { const char *budget; Int drawnAt; Bool promoted; };
   // 16 MiB at level 1: promoted below 85 % when 16 + 48 MiB fit.
   const Row rows[] = {{"100", 1000, true}, {"100", 992, true}, {"100", 991, false}, {"63", 1000, false}, {"64", 1000, true}};
   for(const Row &r : rows) {
      SCOPED_TRACE(testing::Message() << r.budget << " MiB, drawn at " << r.drawnAt);
      start(r.budget);
      Image *const image = tracked(2048, r.drawnAt, 1.0e6f, 1);
      service();
      if(r.promoted) {
         ASSERT_EQ(Reloads.size(), 1u);
         EXPECT_EQ(Reloads[0].image, image);
         EXPECT_EQ(Reloads[0].level, 0);
      } else EXPECT_TRUE(Reloads.empty());
      TexBudgetDeactivate();
      Reloads.clear();
   }
}

TEST_F(TexBudgetService, withStandInsAPromotionClimbsSeveralLevels)
{
   env.set("TG_TEX_STANDIN", "128");
   start("100");
   tracked(128, 1000, 1.0e6f, 4);           // a 2048 x 2048 texture standing in at 128 x 128
   service();
   ASSERT_EQ(Reloads.size(), 1u);
   // From level 4 straight to level 0, because the huge screen factor needs the full size.
   EXPECT_EQ(Reloads[0].level, 0);
   EXPECT_EQ(TexBudgetCount.raised, 1);
   // Without stand-ins one level at a time.
   env.set("TG_TEX_STANDIN", nullptr);
   // The settings changed, so the budget starts afresh, and the first texture's entry is gone with
   // the registry.
   TexBudgetDeactivate();
   Reloads.clear();
   start("100");
   tracked(128, 1000, 1.0e6f, 4);
   service();
   ASSERT_EQ(Reloads.size(), 1u);
   // One step up from level 4, though the need is still 0.
   EXPECT_EQ(Reloads[0].level, 3);
}

TEST_F(TexBudgetService, theServiceLineEveryEighthServiceAndTheNoBudgetLineOnce)
{
   env.set("TG_TEX_BUDGET_DEBUG", "1");
   start("512");
   tracked(1024, 1000, 1);
   // Lines are due at services 1, 9 and 17, so 17 services write three.
   for(Int i = 0; i < 17; i++) service();
   const std::vector<std::string> lines = LinesWith("[TexBudget] frame ");
   ASSERT_EQ(lines.size(), 3u);
   EXPECT_EQ(lines[0], "[TexBudget] frame 1000: tracked 1 images, bindless 1, candidates 1, services 1, candidate_total 1, registrations 1, "
                       "reloads 0/0, failed 0 (injected 0), abandoned 0, pending 0, 4 / 512 MB, demoted 0, short 0, reload wait 0 ms");
   EXPECT_NE(lines[1].find("services 9, candidate_total 9,"), std::string::npos);
   EXPECT_NE(lines[2].find("services 17,"), std::string::npos);

   // Automatic mode adds the device-local figures, stand-ins their counts.
   TexBudgetDeactivate();
   { const std::lock_guard<std::mutex> guard(LinesMutex); Lines.clear(); }
   // With the fixed budget unset, the limit comes from the heap table and the device-local report
   // below.
   env.set("TG_TEX_BUDGET", nullptr);
   env.set("TG_TEX_STANDIN", "64");
   TexBudgetHeapTableOverride = FakeHeapTable;
   VkDeviceLocalUsageOverride = FakeLocal;
   FakeReport = true;
   FakeHeaps = {1000 * MiB, 300 * MiB, 0, 0, 0};
   FakeLocalUsage = 0;
   FakeLocalBudget = 1000 * MiB;
   TexBudgetInit();
   service();
   ASSERT_EQ(LinesWith("[TexBudget] frame ").size(), 1u);
   // 550 is 85 % of 1000 less the 300 in use, none of which belongs to tracked textures, as the
   // registry is empty again.
   EXPECT_NE(LinesWith("[TexBudget] frame ")[0].find(", 0 / 550 MB, demoted 0, short 0, stand-ins 0 (raised 0), reload wait 0 ms, device-local 300 / 1000 MB"),
             std::string::npos);

   // No device-local report: no budget, said once.
   { const std::lock_guard<std::mutex> guard(LinesMutex); Lines.clear(); }
   FakeReport = false;
   // Two services without a budget, to show that the message is not repeated.
   service();
   service();
   const std::vector<std::string> none = LinesWith("no budget");
   ASSERT_EQ(none.size(), 1u);
   EXPECT_EQ(none[0], "[TexBudget] frame 1000: no budget (the backend reports none, or none is configured): textures stay as loaded");
}

// A loader thread registers and the "Image" release removes entries while the service runs.
using TexBudgetThreads = TexBudgetService;
TEST_F(TexBudgetThreads, aLoaderRegistersAndReleasesWhileTheServiceRuns)
{
   env.set("TG_TEX_BUDGET_DEBUG", "2");     // the service line reads the counters loaders change
   start("64");
   FakeImages more;
   // The views are set before the thread starts, so Report never writes one from the loader. The
   // images add up to 200 * 256 KiB = 50 MiB, inside the budget of 64.
   for(Int i = 0; i < 200; i++) more.add(256)->vkView = reinterpret_cast<VkImageView>(NextView.fetch_add(1));
   std::atomic<Bool> stop{false};
   std::thread loader([&] {
      for(Int round = 0; !stop.load(); round++)
         for(auto &image : more.list) {
            TexBudgetTrack(image.get());
            // Frame 1000 is the current one, so Report leaves Time.frame alone, which the service
            // reads on the other thread.
            Report(image.get(), 1000, Flt(round % 7));
            if(round % 3 == 0) VkBindlessRelease(*image); // the image release's part: the table's entry, then the budget's
         }
   });
   for(Int i = 0; i < 50; i++) service();
   stop = true;
   loader.join();
   // Each service() call moves the clock past the period, so none is skipped whatever the loader
   // does.
   EXPECT_EQ(TexBudgetCount.services, 50);
   TexBudgetDeactivate();                   // before the records go
}

// --- stand-ins and reloads on lavapipe --------------------------------------------------------------

using Bytes = std::vector<Byte>;

// A w x w IMAGE_R8G8B8A8 with its full chain saved with `mode`; seed tells files apart.
Bytes Texture(const Int w, const Int seed, const IMAGE_MODE mode = IMAGE_2D, Image *original = nullptr)
{
   Image image;
   EXPECT_TRUE(image.create(w, w, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 0));
   Test::FillLevels(image, [seed](Int mip, Int, UInt b) { return b * 13 + mip * 7 + seed; });
   Bytes bytes = Test::Saved(image);
   // The image was made in memory and is saved so; IMAGE_2D makes the load create a GPU texture,
   // and IMAGE_MEMORY leaves it a memory image.
   bytes[18] = Byte(mode);                  // the mode byte: "IMG\0", version, w, h, d, type, mode
   if(original) image.copy(*original);
   return bytes;
}

template<typename F> Bool WaitFor(F done)
{
   // Uses the steady clock, because Time is frozen in these tests and its time limit would never
   // pass.
   const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
   while(!done()) {
      if(std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   return true;
}

// Combines the device of ImageGpu with BudgetState: the cached textures and reloads are real,
// while the clock and the bindless table's descriptor writes are the test's. start() is left to
// each test, so that it can set further switches first.
class TexBudgetGpu : public TG::Test::ImageGpu {
protected:
   BudgetState state;
   std::string pak;
   TG::Image       original;                    // tex.img's levels

   void SetUp() override
   {
      ImageGpu::SetUp();
      if(HasFatalFailure()) return;
      // After the base's SetUp, so the values saved for later are those of a running device.
      state.setUp();
      std::vector<PakWriter::Item> items;
      const auto add = [&](const char *name, Bytes data, const Byte compression) {
         PakWriter::Item item;
         item.path = name;
         item.data = std::move(data);
         item.compression = compression;
         items.push_back(std::move(item));
      };
      add("tex.img", Texture(512, 1, IMAGE_2D, &original), 1); // compressed: read from memory, never streamed
      // Stored without compression and larger than the read buffer, so these load in two steps and
      // their reloads stay pending.
      for(Int i = 0; i < 5; i++) add(("stream" + std::to_string(i) + ".img").c_str(), Texture(512, 10 + i), 0);
      pak = (std::filesystem::temp_directory_path() / ("tex_budget_" + std::to_string(getpid()) + ".pak")).string();
      std::string error;
      ASSERT_TRUE(PakWriter::Write(pak, items, PakWriter::Options(), error)) << error;
      Paks.del();
      ASSERT_TRUE(Paks.add(Str(pak.c_str())));
      state.env.set("TG_TEX_BUDGET", "512");
      state.env.set("TG_TEX_BUDGET_DEBUG", "2");
   }
   void TearDown() override
   {
      StreamLoadHoldThread(false);
      // The budget ends before the streamer and the cache, so no reload is pending while the
      // images it refers to are released.
      TexBudgetDeactivate();
      ShutStreamLoad();
      ImageCache.del();
      ImageCache.lockMain();
      ImageCache.mode = CACHE_FAIL_NULL;
      ImageCache.unlockMain();
      original.del();
      Paks.del();
      std::filesystem::remove(pak);
      // Puts the bindless table and the device figures back before the base's TearDown.
      state.tearDown();
      ImageGpu::TearDown();
   }
   void start()
   {
      TexBudgetInit();
      ASSERT_TRUE(TexBudgetActive());
   }
   // A cached texture, complete (a streamed one applied), and tracked.
   TG::Image *cached(ImagePtr &p, const char16_t *name)
   {
      p.requireName(name);
      EXPECT_TRUE(p.is());
      if(!p.is()) return nullptr;
      // A reload needs a complete image, so the image's own stream is finished and applied first.
      if(p->streamFlags) {
         EXPECT_TRUE(WaitFor([] { return StreamLoadPending(); }));
         frame();
      }
      EXPECT_EQ(p->streamFlags, 0);
      TexBudgetTrack(p.image());
      return p.image();
   }
   static void frame()
   {
      // StreamLoadApplyFrame also runs the budget's service when one is due, which finishPending
      // relies on.
      const ScopedSyncLock gpu(D.GpuLock);
      StreamLoadApplyFrame();
   }
   static Bool reload(TG::Image *image, const Int level)
   {
      const ScopedSyncLock gpu(D.GpuLock);
      // The sequence is read just before the call, so the reload begins with the image's current
      // registration. The image must be tracked.
      return TexBudgetReload(image, EntryOf(image)->sequence, level);
   }
   // The pending reload's stream done and applied to its slot, then a service finishing the slot.
   static void finishPending()
   {
      // The two frames are kept apart: the clock stands still in the first, so the result only
      // reaches the slot, and the commit waits for the advance. A test can change the image before
      // calling this to meet the checks at the commit.
      ASSERT_TRUE(WaitFor([] { return StreamLoadPending(); }));
      frame();                              // not due: only the stream applied, to the slot
      advance(0.125);
      frame();
   }
};

TEST_F(TexBudgetGpu, aDemotionSwapsTheSameImageToHalfSizeAndAPromotionBringsItBack)
{
   start();
   ImagePtr p;
   TG::Image *const image = cached(p, u"tex.img");
   ASSERT_TRUE(image);
   ASSERT_EQ(image->w, 512);
   const ULong before = ImageVersionGet(*image);
   // Draws the image first, so the table holds an entry whose slot the commit has to replace.
   Report(image, 1000, 1);
   const UInt slot = VkBindlessGetSlot(image, 1);
   ASSERT_NE(slot, 0u);
   // The compressed file is read whole inside this call, so the commit is done when it returns and
   // no slot stays behind.
   ASSERT_TRUE(reload(image, 1));
   EXPECT_EQ(p.image(), image);
   EXPECT_EQ(image->w, 256);
   // The commit hands the reloaded view to the table: a new slot, the old one waits for its frame slot.
   const VkBindlessEntry *const entry = VkBindless.entries.find(image);
   ASSERT_NE(entry, nullptr);
   EXPECT_EQ(entry->view, image->vkView);
   EXPECT_NE(entry->slot, 0u);
   EXPECT_NE(entry->slot, slot);
   const Memc<UInt> &retired = VkBindless.retired[VkDeletionSlot & 1];
   EXPECT_TRUE(retired.elms() == 1 && retired[0] == slot);
   // 256 down to 1 is nine levels, one fewer than the 512 chain.
   EXPECT_EQ(image->mips, 9);
   EXPECT_GT(ImageVersionGet(*image), before);
   EXPECT_EQ(EntryOf(image)->level, 1);
   EXPECT_FALSE(EntryOf(image)->reloadInFlight);
   EXPECT_EQ(SlotCount(), 0);
   // The new top level must equal the original's second level byte for byte.
   EXPECT_EQ(TG::Test::LevelBytes(*image, 0), TG::Test::LevelBytes(original, 1));
   ASSERT_TRUE(reload(image, 0));
   EXPECT_EQ(image->w, 512);
   EXPECT_EQ(EntryOf(image)->level, 0);
   EXPECT_EQ(TG::Test::LevelBytes(*image, 0), TG::Test::LevelBytes(original, 0));
   EXPECT_EQ(TexBudgetCount.reloadsCommitted, 2);
   EXPECT_EQ(TexBudgetCount.reloadsStarted, 2);
   EXPECT_EQ(LoadContext().reloadName, nullptr); // the thread's reload values put back
}

TEST_F(TexBudgetGpu, aReloadWhoseFileStreamsCommitsAtALaterService)
{
   start();
   ImagePtr p;
   TG::Image *const image = cached(p, u"stream0.img");
   ASSERT_TRUE(image);
   ASSERT_TRUE(reload(image, 1));
   EXPECT_EQ(SlotCount(), 1);
   EXPECT_TRUE(EntryOf(image)->reloadInFlight);
   // The reload reads into the slot's own image, so the cached one stays whole and drawable until
   // the commit.
   EXPECT_EQ(image->w, 512);                // not yet
   EXPECT_TRUE(TexBudgetIsReloadSlot(&TexReloadSlots[0].image));
   finishPending();
   EXPECT_EQ(SlotCount(), 0);
   EXPECT_EQ(image->w, 256);
   EXPECT_EQ(image->streamFlags, 0);
   EXPECT_EQ(EntryOf(image)->level, 1);
   EXPECT_EQ(TexBudgetCount.reloadsCommitted, 1);
}

TEST_F(TexBudgetGpu, injectedFailuresBackOffThenTheThirdReloadLoads)
{
   // Set before start(), so that the first two reloads are the ones made to fail.
   state.env.set("TG_TEX_RESIDENCY_FAIL_RELOADS", "2");
   start();
   ImagePtr p;
   TG::Image *const image = cached(p, u"tex.img");
   ASSERT_TRUE(image);
   const auto retryAt = [](const std::string &line) {
      const size_t at = line.find("retry_at ");
      EXPECT_NE(at, std::string::npos);
      // Nine characters, "retry_at ", come before the number.
      const std::string value = line.substr(at + 9);
      EXPECT_EQ(value.size() - value.find('.') - 1, 9u) << value; // exactly 9 decimals
      return std::strtod(value.c_str(), nullptr);
   };
   // The clock is frozen, so both waits count from this time: half a second after the first
   // failure and a full second after the second.
   const Dbl now = Time.curTime();
   EXPECT_FALSE(reload(image, 1));
   EXPECT_FALSE(reload(image, 1));
   std::vector<std::string> lines = LinesWith("[TexBudget] transactional reload failed");
   ASSERT_EQ(lines.size(), 2u);
   EXPECT_EQ(lines[0].substr(0, lines[0].find(", retry_at")), "[TexBudget] transactional reload failed (injected), consecutive 1");
   EXPECT_EQ(lines[1].substr(0, lines[1].find(", retry_at")), "[TexBudget] transactional reload failed (injected), consecutive 2");
   EXPECT_NEAR(retryAt(lines[0]), now + 0.5, 1e-6);
   EXPECT_NEAR(retryAt(lines[1]), now + 1.0, 1e-6);
   EXPECT_EQ(TexBudgetCount.injected, 2);
   EXPECT_EQ(image->w, 512);
   // The clock has not reached the retry time, yet a direct call goes through: the wait is not
   // checked in TexBudgetReload.
   EXPECT_TRUE(reload(image, 1));
   EXPECT_EQ(image->w, 256);
   // A committed reload sets the count of consecutive failures back to 0.
   EXPECT_EQ(EntryOf(image)->failures, 0);
   EXPECT_EQ(LinesWith("reload failed").size(), 2u);
}

TEST_F(TexBudgetGpu, aWriteWhileTheReloadStreamsIsAContentRaceAndTheWrittenBytesStay)
{
   start();
   ImagePtr p;
   TG::Image *const image = cached(p, u"stream1.img");
   ASSERT_TRUE(image);
   ASSERT_TRUE(reload(image, 1));
   // The cached image is complete while its reload streams, so it can still be locked and written.
   ASSERT_TRUE(image->lock(LOCK_WRITE, 0));
   std::memset(image->lockData, 0x5A, size_t(image->pitch2) * image->lockD);
   image->unlock();
   const Bytes written = TG::Test::LevelBytes(*image, 0);
   // The commit must see that the content changed after the reload began, and drop the smaller
   // copy instead of overwriting the new bytes.
   finishPending();
   EXPECT_EQ(SlotCount(), 0);
   EXPECT_EQ(image->w, 512);
   EXPECT_EQ(TG::Test::LevelBytes(*image, 0), written);
   EXPECT_EQ(EntryOf(image)->level, 0);
   EXPECT_EQ(EntryOf(image)->failures, 1);
   EXPECT_EQ(TexBudgetCount.abandoned, 1);
   ASSERT_EQ(LinesWith("reload failed").size(), 1u);
   EXPECT_NE(LinesWith("reload failed")[0].find("(content-race), consecutive 1"), std::string::npos);
}

TEST_F(TexBudgetGpu, raceChecksAtTheCommit)
{
   start();
   {  // re-registered while the reload streams
      ImagePtr p;
      TG::Image *const image = cached(p, u"stream2.img");
      ASSERT_TRUE(image);
      ASSERT_TRUE(reload(image, 1));
      // Forgetting and tracking again gives the image a new entry, so the sequence the reload
      // holds no longer matches.
      TexBudgetForget(image);
      TexBudgetTrack(image);
      finishPending();
      EXPECT_EQ(image->w, 512);
      ASSERT_EQ(LinesWith("reload failed").size(), 1u);
      EXPECT_NE(LinesWith("reload failed")[0].find("(registration-race)"), std::string::npos);
   }
   {  // the cached image started streaming
      ImagePtr p;
      TG::Image *const image = cached(p, u"stream3.img");
      ASSERT_TRUE(image);
      ASSERT_TRUE(reload(image, 1));
      // The steps of finishPending are written out here, because the flag has to change after the
      // stream reached the slot and before the service commits it.
      ASSERT_TRUE(WaitFor([] { return StreamLoadPending(); }));
      frame();
      image->streamFlags = 1;
      advance(0.125);
      frame();
      // Put back before the image is released, since no stream stands behind the flag.
      image->streamFlags = 0;
      EXPECT_EQ(image->w, 512);
      // The first block's line is still in the log, so this failure is the second one.
      ASSERT_EQ(LinesWith("reload failed").size(), 2u);
      EXPECT_NE(LinesWith("reload failed")[1].find("(live-stream-race)"), std::string::npos);
   }
   EXPECT_EQ(TexBudgetCount.abandoned, 2);
   EXPECT_EQ(SlotCount(), 0);
}

TEST_F(TexBudgetGpu, aTextureReleasedWhileItsReloadIsPendingAbandonsItSilently)
{
   start();
   {
      ImagePtr p;
      ASSERT_TRUE(cached(p, u"stream4.img"));
      ASSERT_TRUE(reload(p.image(), 1));
   }
   ImageCache.del();                        // the slot's reference does not keep it in the cache
   finishPending();
   EXPECT_EQ(SlotCount(), 0);
   EXPECT_EQ(TexBudgetCount.abandoned, 1);
   // A texture that has gone counts as an abandoned reload but not as a failed one, and so no line
   // is written.
   EXPECT_EQ(TexBudgetCount.failed, 0);
   EXPECT_TRUE(LinesWith("reload failed").empty());
   EXPECT_EQ(TexBudgetRegistry.elms(), 0);
}

TEST_F(TexBudgetGpu, aFifthReloadIsRefusedWhileFourSlotsExist)
{
   start();
   ImagePtr p[5];
   for(Int i = 0; i < 5; i++) {
      const std::u16string name = u"stream" + std::u16string(1, char16_t(u'0' + i)) + u".img";
      p[i].requireName(name.c_str());
      ASSERT_TRUE(p[i].is());
   }
   // The condition applies a frame on each poll, because the five streams finish one after another
   // and each needs applying before its flags clear.
   ASSERT_TRUE(WaitFor([&] { frame(); for(auto &q : p) if(q->streamFlags) return false; return true; }));
   for(auto &q : p) TexBudgetTrack(q.image());
   // Held only after the five originals are complete, since they need the same thread.
   StreamLoadHoldThread(true);              // the reloads stay pending
   for(Int i = 0; i < 4; i++) EXPECT_TRUE(reload(p[i].image(), 1)) << i;
   EXPECT_EQ(SlotCount(), 4);
   EXPECT_FALSE(reload(p[4].image(), 1));
   // The refused reload must leave no mark on the entry, or the texture would count as reloading
   // with no slot to finish it.
   EXPECT_FALSE(EntryOf(p[4].image())->reloadInFlight);
   EXPECT_EQ(TexBudgetCount.reloadsStarted, 4);
   StreamLoadHoldThread(false);
}

TEST_F(TexBudgetGpu, standInsForMaterialTextures)
{
   state.env.set("TG_TEX_STANDIN", "128");
   std::vector<PakWriter::Item> items(2);
   items[0].path = "big.img";
   items[0].data = Texture(2048, 3);
   items[0].compression = 1;
   items[1].path = "bigmem.img";
   items[1].data = Texture(2048, 4, IMAGE_MEMORY);
   items[1].compression = 1;
   const std::string pak2 = pak + ".big";
   std::string error;
   ASSERT_TRUE(PakWriter::Write(pak2, items, PakWriter::Options(), error)) << error;
   ASSERT_TRUE(Paks.add(Str(pak2.c_str())));
   start();
   const Str other("other.img");
   struct Row { const char16_t *name; Int depth; Bool inReload; Int side, level; };
   const Row rows[] = {{u"big.img", 1, false, 128, 4}, {u"big.img", 0, false, 2048, -1}, {u"bigmem.img", 1, false, 2048, -1}, {u"big.img", 1, true, 2048, -1}};
   for(const Row &r : rows) {
      SCOPED_TRACE(testing::Message() << "depth " << r.depth << (r.inReload ? " in a reload" : ""));
      LoadContext().materialDepth = r.depth;
      if(r.inReload) LoadContext().reloadName = &other;
      ImagePtr p;
      p.requireName(r.name);
      // Reset right after the load, so that neither a failed assertion nor the next row inherits
      // the depth or the pointer to other.
      LoadContext() = ThreadLoadContext();
      ASSERT_TRUE(p.is());
      EXPECT_EQ(p->w, r.side);
      const std::optional<TexBudgetEntry> entry = EntryOf(p.image());
      if(r.level >= 0) {
         ASSERT_TRUE(entry);
         EXPECT_EQ(entry->level, r.level);
      } else EXPECT_FALSE(entry);
      // The reference goes first and then the cache, so the next row loads the same name from the
      // pak again.
      p.clear();
      ImageCache.del();
   }
   EXPECT_EQ(TexBudgetCount.standInRegistrations, 1);
   // Streaming is stopped and the paks are dropped before the second file is removed.
   ShutStreamLoad();
   Paks.del();
   std::filesystem::remove(pak2);
}

} // namespace
} // namespace TG
