// The texture memory budget: registry, settings, the budget figure, the service's demotions and
// promotions, stand-ins, and the transactional reloads with their race checks.
#include "Graphics/Image/TexBudget.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/MemoryWatch.h"
#include "Graphics/Gpu/Bindless.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Image/ImageHeader.h"
#include "Graphics/Image/StreamLoad.h"
#include "Graphics/Lighting/GI.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Text.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <vk_mem_alloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace TG {

// Keeps texture memory under a budget by replacing cached images with versions that have fewer or
// more of their largest mips. A service, run at most once per interval, gathers bindless usage,
// turns registry entries into candidates, works out the budget and starts reloads. Each reload
// loads into a slot's own image; commit then swaps that image's bytes with the cached one, at once
// or at a later service when the mips stream in. An entry is known by address plus sequence
// number, so work begun for an earlier registration can't touch a later one. When nested, the
// cache's lock comes first, then GpuLock, then TexBudgetLock.
Int TexBudgetCompareKey(Image *const &a, Image *const &b)
{
   const std::uintptr_t x = reinterpret_cast<std::uintptr_t>(a), y = reinterpret_cast<std::uintptr_t>(b);
   return x < y ? -1 : x > y ? 1 : 0;
}

SyncLock            TexBudgetLock;
TexBudgetMap        TexBudgetRegistry;
TexBudgetCounters   TexBudgetCount;
// FinishSlots and TexBudgetReload keep pointers to elements after letting SlotLock go, so an
// element has to stay at its address while others are added or removed.
Memx<TexReloadSlot> TexReloadSlots(4);
// When set, StartReload calls this in place of TexBudgetReload; a true result counts as a started
// reload and changes the service's resident estimate.
Bool (*TexBudgetReloadOverride)(Image *, ULong, Int) = nullptr;
Bool (*TexBudgetHeapTableOverride)(VkPhysicalDeviceMemoryProperties &, VmaBudget *) = nullptr;

namespace {

constexpr Long   MiB          = Long(1) << 20;
constexpr Dbl    ServiceEvery = 0.125; // seconds
constexpr Int    MaxSlots     = 4;

TexBudgetSettings Settings;
std::atomic<Bool> SettingsRead{false};
SyncLock          SettingsLock;

std::atomic<Bool> Active{false};
std::atomic<Dbl>  NextService{0};
std::atomic<Bool> Servicing{false};        // one service at a time: a reload lets GpuLock go
Bool              UsageSeen = false;
Bool              NoBudgetReported = false;
Int               FailCountdown = 0;       // injected failures left
Long              Reserve = 0;             // kept from one budget figure to the next
ULong             NextSequence = 0;
TexBudgetUsage    Usage;
SyncLock          SlotLock;                // the slot list: a leaf

Byte StreamFlags(const Image &image) { return std::atomic_ref<Byte>(const_cast<Byte &>(image.streamFlags)).load(std::memory_order_acquire); }

Int FrameNumber() { return Time.frame; }

ULong TakeSequence()
{
   if(++NextSequence == 0) ++NextSequence; // 0 is never a registration
   return NextSequence;
}

// A new entry is dated 256 frames back, so it counts as long unused until usage is gathered for
// it: at frame 1000 it gets 744 and an age of 256. Up to frame 256 the date is 0.
Int NewEntryFrame() { const Int f = FrameNumber(); return f > 256 ? f - 256 : 0; }

// TexBudgetLock held.
TexBudgetEntry *NewEntry(Image *image)
{
   // An existing entry for the address is reset as well, and its new sequence makes EntryOf return
   // null for slots that still carry the old one.
   TexBudgetEntry &entry = *TexBudgetRegistry.get(image);
   entry = TexBudgetEntry();
   entry.image = image;
   entry.sequence = TakeSequence();
   entry.lastUsedFrame = NewEntryFrame();
   TexBudgetCount.registrations++;
   return &entry;
}

// TexBudgetLock held: the entry of that registration, or null.
TexBudgetEntry *EntryOf(Image *key, const ULong sequence)
{
   TexBudgetEntry *const entry = TexBudgetRegistry.find(key);
   return entry && entry->sequence == sequence ? entry : nullptr;
}

// Returns the plain integer with no scaling, also for percentages, frames and counts. An unset
// variable and a value of 0 both give 0; only set tells them apart.
Long EnvMiB(CChar8 *name, Bool &set)
{
   CChar8 *const text = Platform::GetEnv(name);
   set = text != nullptr;
   return text ? Long(TextToInt(text)) : 0;
}

void ReadSettings()
{
   TexBudgetSettings s;
   Bool set = false;
   const Long budget = EnvMiB("TG_TEX_BUDGET", set);
   // Unset means an automatic budget, marked by budgetMiB -1. Zero or a negative number turns the
   // budget off, and a positive number fixes it in MiB.
   s.configured = !set || budget > 0;
   s.budgetMiB = set ? std::max<Long>(budget, 0) : -1;
   const Long percent = EnvMiB("TG_TEX_BUDGET_PERCENT", set);
   s.percent = set ? Int(std::clamp<Long>(percent, 50, 95)) : 85;
   s.budget2MiB = std::max<Long>(EnvMiB("TG_TEX_BUDGET2", set), 0);
   const Long frame = EnvMiB("TG_TEX_BUDGET2_FRAME", set);
   s.budget2Frame = set ? Int(frame) : 300;
   const Long bias = EnvMiB("TG_TEX_NEED_BIAS", set);
   s.needBias = set ? Int(std::clamp<Long>(bias, 0, 6)) : 2;
   s.standIn = Int(std::max<Long>(EnvMiB("TG_TEX_STANDIN", set), 0));
   s.debug = Int(std::max<Long>(EnvMiB("TG_TEX_BUDGET_DEBUG", set), 0));
   s.failReloads = Int(std::clamp<Long>(EnvMiB("TG_TEX_RESIDENCY_FAIL_RELOADS", set), 0, 1000000));
   Settings = s;
}

// The allocator's per-heap figures; false without a device.
Bool HeapTable(VkPhysicalDeviceMemoryProperties &memory, VmaBudget (&budgets)[VK_MAX_MEMORY_HEAPS])
{
   memory = {};
   for(VmaBudget &b : budgets) b = {};
   if(TexBudgetHeapTableOverride) return TexBudgetHeapTableOverride(memory, budgets);
   if(!VkLogicalDevice || !VkAllocator || !VkPhysicalDeviceHandle) return false;
   vkGetPhysicalDeviceMemoryProperties(VkPhysicalDeviceHandle, &memory);
   vmaGetHeapBudgets(VkAllocator, budgets);
   return true;
}

// The levels a screen factor lets the texture go without (0..6).
Byte Need(const Image &image, const Int level, const Flt factor, const Int bias)
{
   // Zero, negative, NaN and huge factors all give 0, meaning the texture is to have every level.
   if(!(factor > 0 && factor < 500000000.0f)) return 0;
   // Scaling by 2^level turns the reduced image's side back into the full one. With a side of 1024
   // at level 1, factor 256 and bias 2: s = 2 * 1024 / 256 = 8, halved three times to 1, so l = 3
   // and the need is 3 - 2 = 1.
   Dbl s = std::ldexp(1.0, std::min(level, 60)) * Dbl(std::max(image.w, image.h)) / std::max<Dbl>(factor, 1.0);
   Int l = 0;
   while(s >= 2 && l < 10) { s *= 0.5; l++; }
   return Byte(std::clamp(l - bias, 0, 6));
}

// bytes x (4^n - 1), saturating.
Long StandInCost(const Long bytes, const Int n)
{
   // The extra bytes for going n levels sharper, as each level holds four times the one below: n =
   // 1 costs 3 times the present bytes, n = 2 costs 15 times. The bound keeps the shift inside a
   // Long.
   if(n >= 31) return LONG_MAX;
   const Long factor = (Long(1) << (2 * n)) - 1;
   if(bytes > 0 && factor > LONG_MAX / bytes) return LONG_MAX;
   return bytes * factor;
}

Long AddSat(const Long a, const Long b) { return b > 0 && a > LONG_MAX - b ? LONG_MAX : a + b; }

Bool StartReload(Image *image, const ULong sequence, const Int level)
{
   return TexBudgetReloadOverride ? TexBudgetReloadOverride(image, sequence, level) : TexBudgetReload(image, sequence, level);
}

// Drops one "Image" cache reference with GpuLock let go around the cache's lock (Cache::decRef
// leaves and re-enters it as often as this thread holds it).
void DropCacheRef(Image *cached)
{
   if(cached) ImageCache.decRef(cached);
}

void FreeAllSlots()
{
   // The slot is picked under SlotLock but freed after it is let go, because TexBudgetFreeSlot
   // calls into the cache and takes SlotLock itself. Freeing removes the slot from the list, which
   // is what ends the loop.
   for(;;) {
      TexReloadSlot *slot = nullptr;
      {
         const ScopedSyncLock guard(SlotLock);
         if(TexReloadSlots.elms()) slot = &TexReloadSlots[TexReloadSlots.elms() - 1];
      }
      if(!slot) break;
      TexBudgetFreeSlot(slot);
   }
}

// The calling thread's reload and stand-in values: a new or a forgotten budget starts with none.
void ClearThreadValues()
{
   ThreadLoadContext &context = LoadContext();
   context.reloadName = nullptr;
   context.reloadLevel = 0;
   context.reloadImage = nullptr;
   context.standInLevel = 0;
   context.standInImage = nullptr;
}

// Saves the thread's reload values and puts them back on every way out of the reload.
struct ReloadValues {
   ThreadLoadContext &context;
   ThreadLoadContext  saved;
   ReloadValues(const Str &name, const Int level, Image &image) : context(LoadContext()), saved(context)
   {
      // The context keeps pointers to the slot's name and image, so the slot has to outlive this
      // object.
      context.reloadName = &name;
      context.reloadLevel = level;
      context.reloadImage = &image;
   }
  ~ReloadValues() { context.restore(saved); }
};

void ServiceLog(const Int candidates, const Long resident, const Long budget, const Long used, const Long capacity, const Bool automatic)
{
   Int entries = 0, demoted = 0;
   TexBudgetCounters c;                    // loaders count registrations meanwhile: a copy under the lock
   {
      // The two locks are taken one after the other, not nested, so the pending count may be
      // slightly newer than the other figures.
      const ScopedSyncLock guard(TexBudgetLock);
      entries = TexBudgetRegistry.elms();
      for(Int i = 0; i < entries; i++) if(TexBudgetRegistry[i].level >= 1) demoted++;
      c = TexBudgetCount;
   }
   Int pending;
   {
      const ScopedSyncLock guard(SlotLock);
      pending = TexReloadSlots.elms();
   }
   const auto n = [](const Long v) { return ULong(std::max<Long>(v, 0)); }; // every figure here is a count or a size
   Str line = Str("[TexBudget] frame ") + FrameNumber() + ": tracked " + entries + " images, bindless " + VkBindlessImageCount() +
              ", candidates " + candidates + ", services " + c.services + ", candidate_total " + n(c.candidateTotal) +
              ", registrations " + n(c.registrations) + ", reloads " + n(c.reloadsCommitted) + "/" + n(c.reloadsStarted) +
              ", failed " + n(c.failed) + " (injected " + n(c.injected) + "), abandoned " + n(c.abandoned) + ", pending " + pending + ", " +
              n(resident >> 20) + " / " + n(budget >> 20) + " MB, demoted " + demoted + ", short " + c.shortCount;
   if(Settings.standIn > 0) line += Str(", stand-ins ") + n(c.standInRegistrations) + " (raised " + n(c.raised) + ")";
   line += Str(", reload wait ") + n(std::llround(c.reloadWait * 1000)) + " ms";
   if(automatic && capacity > 0) line += Str(", device-local ") + n(used >> 20) + " / " + n(capacity >> 20) + " MB";
   LogLine(line);
}

} // namespace

// --- settings and state ---------------------------------------------------------------------

const TexBudgetSettings &TexBudgetSetting()
{
   if(!SettingsRead.load(std::memory_order_acquire)) {
      const ScopedSyncLock guard(SettingsLock);
      // Tested again under the lock, since another thread may have read the settings while this
      // one waited. Relaxed order is enough here because the lock already orders the two threads.
      if(!SettingsRead.load(std::memory_order_relaxed)) {
         ReadSettings();
         SettingsRead.store(true, std::memory_order_release);
      }
   }
   return Settings;
}

void TexBudgetReadSettings()
{
   // Reads the environment again even when the settings are already known; TexBudgetSetting keeps
   // its first reading otherwise.
   const ScopedSyncLock guard(SettingsLock);
   ReadSettings();
   SettingsRead.store(true, std::memory_order_release);
}

Bool TexBudgetConfigured() { return TexBudgetSetting().configured; }
Bool TexBudgetActive() { return Active.load(std::memory_order_acquire); }
// Lets waiting threads find out without a lock whether a service is worth taking GpuLock for.
Bool TexBudgetDue() { return TexBudgetActive() && Time.curTime() >= NextService.load(std::memory_order_acquire); }
Int  TexStandInSize() { return TexBudgetSetting().standIn; }
Byte TexBudgetNeed(const Image &image, const Int level, const Flt screenFactor) { return Need(image, level, screenFactor, TexBudgetSetting().needBias); }

void TexBudgetInit()
{
   // Cleared first, so that tracking and reload calls turn away while the slots and the registry
   // are emptied.
   Active.store(false, std::memory_order_release);
   FreeAllSlots();
   {
      const ScopedSyncLock guard(TexBudgetLock);
      TexBudgetRegistry.del();
      TexBudgetCount.services = 0;
      TexBudgetCount.candidateTotal = TexBudgetCount.registrations = TexBudgetCount.injected = TexBudgetCount.abandoned = 0;
      TexBudgetCount.failed = TexBudgetCount.reloadsCommitted = TexBudgetCount.reloadsStarted = 0;
      UsageSeen = false;
      Usage.clear();
   }
   ClearThreadValues();
   // The first service comes one full interval after the start.
   NextService.store(Time.curTime() + ServiceEvery, std::memory_order_release);
   FailCountdown = TexBudgetSetting().failReloads;
   if(TexBudgetConfigured()) {
      Active.store(true, std::memory_order_release);
      VkBindlessSetUsageTracking(true);
   }
}

void TexBudgetDeactivate()
{
   // Active is tested before it is cleared, so tracking is switched off only when the budget had
   // been running.
   if(TexBudgetActive()) VkBindlessSetUsageTracking(false);
   Active.store(false, std::memory_order_release);
   FreeAllSlots();
   ClearThreadValues();
   const ScopedSyncLock guard(TexBudgetLock);
   TexBudgetRegistry.del();
   Usage.clear();
   UsageSeen = false;
   NoBudgetReported = false;
   Reserve = 0;
   TexBudgetCount = TexBudgetCounters();
}

// --- registration ---------------------------------------------------------------------------

void TexBudgetTrack(Image *image)
{
   if(!image || !TexBudgetActive()) return;
   const ScopedSyncLock guard(TexBudgetLock);
   // An image already registered keeps its entry untouched, including its last used frame;
   // TexBudgetRegister is the call that updates the frame.
   if(!TexBudgetRegistry.find(image)) NewEntry(image);
}

void TexBudgetRegister(Image *image, const Int frame)
{
   if(!image || !TexBudgetActive()) return;
   const ScopedSyncLock guard(TexBudgetLock);
   if(TexBudgetEntry *const entry = TexBudgetRegistry.find(image)) entry->lastUsedFrame = frame;
   else NewEntry(image)->lastUsedFrame = frame;
}

void TexBudgetRegisterStandIn(Image *image, const Int level)
{
   if(!image || level < 1) return;
   const ScopedSyncLock guard(TexBudgetLock);
   if(!TexBudgetActive()) return;
   TexBudgetEntry *entry = TexBudgetRegistry.find(image);
   if(!entry) entry = NewEntry(image);
   entry->level = Byte(std::min(level, 255));
   entry->failures = 0;
   entry->screenFactor = 0;
   entry->retryAt = 0;
   TexBudgetCount.standInRegistrations++;
}

void TexBudgetForget(const Image *image)
{
   // Once the entry is gone, EntryOf finds nothing for a reload still under way, and its commit
   // ends as a registration race without touching the image.
   const ScopedSyncLock guard(TexBudgetLock);
   TexBudgetRegistry.remove(const_cast<Image *>(image)); // the key is only compared
}

Int TexStandInSkip(Image &image, const Str &name, const ImageHeader &size, const Int dropped)
{
   const Int standIn = TexStandInSize();
   ThreadLoadContext &context = LoadContext();
   if(standIn <= 0 || context.materialDepth <= 0 || !TexBudgetActive() || !name.length() || IsMemoryMode(IMAGE_MODE(size.mode)) || context.reloadName)
      return 0;
   const Int largest = std::max({size.width, size.height, size.depth});
   const Int levels = size.mips > 0 ? size.mips : FullMipCount(largest, 1, 1);
   // Keeps the shift below within the range of an Int.
   if(dropped < 0 || dropped >= 31) return 0;
   Int m = largest >> dropped;
   if(m <= standIn) return 0;
   Int j = 0;
   // Stops while at least one mip is left, and after six levels, the same limit that Need and
   // PickDemotion keep to.
   while(j + dropped + 1 < levels && j < 6) {
      m >>= 1;
      j++;
      if(m <= standIn) break;
   }
   // The cache is asked last, once a skip is otherwise certain, because the question takes the
   // cache's lock.
   if(j <= 0 || !ImageIsCached(&image)) return 0;
   context.standInImage = &image;
   context.standInLevel = j;
   return j;
}

// --- the budget figure ----------------------------------------------------------------------

Long TexBudgetLimit(const Long textureBytes, Long &usedBytes, Long &capacityBytes)
{
   const TexBudgetSettings &s = TexBudgetSetting();
   // Both figures stay 0 for a fixed budget, and a result of 0 tells the caller that there is no
   // budget to keep.
   usedBytes = capacityBytes = 0;
   Long budget = 0;
   if(s.budgetMiB >= 0) budget = s.budgetMiB * MiB;
   else {
      ULong usage = 0, localBudget = 0;
      if(VkDeviceLocalUsage(usage, localBudget)) {
         VkPhysicalDeviceMemoryProperties memory;
         VmaBudget budgets[VK_MAX_MEMORY_HEAPS];
         ULong allocations = 0, blocks = 0, heapSum = 0, usageSum = 0, budgetSum = 0;
         if(HeapTable(memory, budgets))
            for(UInt i = 0; i < std::min<UInt>(memory.memoryHeapCount, 16); i++) {
               if(!(memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)) continue;
               allocations += budgets[i].statistics.allocationBytes;
               blocks += budgets[i].statistics.blockBytes;
               heapSum += memory.memoryHeaps[i].size;
               usageSum += budgets[i].usage;
               budgetSum += budgets[i].budget;
            }
         const auto toLong = [](const ULong v) { return Long(std::min<ULong>(v, ULong(LONG_MAX))); };
         // The bytes in real allocations are preferred, then the allocator's blocks, then the
         // device's own usage figure.
         const Long used = toLong(allocations ? allocations : blocks ? blocks : usage);
         const Long capacity = std::max(toLong(heapSum), toLong(localBudget));
         // The reserve is worked out anew only while the driver's figures leave at least 256 MiB
         // of headroom. Under pressure the earlier value stays, so a shrinking driver budget does
         // not feed back into it.
         if(VkDeviceCaps.memoryBudget && heapSum && budgetSum && budgetSum >= usageSum && budgetSum - usageSum >= ULong(256 * MiB)) {
            const Long spare = std::max<Long>(toLong(heapSum) - toLong(std::max(budgetSum, usageSum)), 0);
            // The part of the heaps that the driver does not offer, held to 30 percent of the
            // capacity.
            Reserve = std::min(spare, capacity / 100 * 30 + capacity % 100 * 30 / 100);
         }
         // Divides before multiplying so that large values don't overflow: 85 percent of 850 is 8
         // * 85 + 50 * 85 / 100 = 680 + 42 = 722.
         const auto share = [](const Long v, const Int percent) { return v / 100 * percent + v % 100 * percent / 100; };
         Long cap = share(capacity, s.percent);
         if(Reserve) cap = std::min(cap, std::max<Long>(capacity - Reserve - share(capacity, 4), 0));
         // What is in use besides textures comes off the cap. With a capacity of 8000 MiB at 85
         // percent and no reserve the cap is about 6800 MiB; with 3000 in use, 2000 of it
         // textures, about 5800 is left. Textures are granted at least 64 MiB unless the cap
         // itself is lower.
         const Long other = std::max<Long>(used - textureBytes, 0);
         budget = std::min(cap, std::max(cap - other, 64 * MiB));
         usedBytes = used;
         capacityBytes = capacity;
      }
   }
   // From this frame on the second budget replaces any other figure, a fixed one included.
   if(s.budget2MiB > 0 && FrameNumber() >= s.budget2Frame) budget = s.budget2MiB * MiB;
   return budget;
}

// --- the service ----------------------------------------------------------------------------

namespace {

// The finished reload slots committed or failed, last to first; GpuLock held.
void FinishSlots()
{
   Int i;
   {
      const ScopedSyncLock guard(SlotLock);
      i = TexReloadSlots.elms();
   }
   // Going from the last slot down means that freeing one doesn't shift those still to be visited.
   while(--i >= 0) {
      TexReloadSlot *slot;
      {
         const ScopedSyncLock guard(SlotLock);
         // The list may have become shorter since the count was taken, as the lock is let go
         // between slots.
         if(i >= TexReloadSlots.elms()) continue;
         slot = &TexReloadSlots[i];
      }
      const Byte flags = StreamFlags(slot->image);
      // Flag 1 means that the mips are still streaming, so the slot waits for a later service.
      // Flag 2 means that the stream failed, and no flags means that the image is complete and can
      // be committed.
      if(flags & 1) continue;
      if(flags & 2) TexBudgetReloadFailed(slot->key, slot->sequence, false, "load");
      else slot->commit();
      TexBudgetFreeSlot(slot);
   }
}

struct ServiceGuard {
   Bool owned;
   // The exchange succeeds for one caller only. A second thread, or a nested call made while a
   // reload has let GpuLock go, gets owned = false and leaves without a service.
   ServiceGuard() { Bool expected = false; owned = Servicing.compare_exchange_strong(expected, true, std::memory_order_acq_rel); }
  ~ServiceGuard() { if(owned) Servicing.store(false, std::memory_order_release); }
};

// Picks a demotion candidate for a pass; -1 when none.
Int PickDemotion(const TexBudgetCandidates &c, const Int pass)
{
   Int best = -1;
   for(Int i = 0; i < c.elms(); i++) {
      const TexBudgetCandidate &x = c[i];
      // Picked candidates are skipped even if their reload did not start, which makes the caller's
      // loops come to an end.
      if(x.picked || !x.eligible || x.level >= 6) continue;
      // Pass 0 takes textures unused for 32 frames or more, oldest first. Pass 1 takes recently
      // used ones that hold more levels than they need, largest surplus first. Pass 2 takes any
      // recently used one, smallest on screen first.
      if(pass == 0 ? x.age < 32 : x.age >= 32) continue;
      if(pass == 1 && x.need <= x.level) continue;
      if(best < 0) { best = i; continue; }
      const TexBudgetCandidate &b = c[best];
      Int order;                           // > 0: x goes before b
      if(pass == 0) order = x.age > b.age ? 1 : x.age < b.age ? -1 : 0;
      else if(pass == 1) order = (x.need - x.level) - (b.need - b.level);
      else order = x.screenFactor < b.screenFactor ? 1 : x.screenFactor > b.screenFactor ? -1 : 0;
      // Among equals the larger texture goes first, as it frees more.
      if(order > 0 || (order == 0 && x.bytes > b.bytes)) best = i;
   }
   return best;
}

} // namespace

void TexBudgetUpdate()
{
   if(!TexBudgetActive()) return;
   const Dbl now = Time.curTime();
   if(now < NextService.load(std::memory_order_acquire)) return;
   const ServiceGuard service;
   if(!service.owned) return;
   // Set before the work starts, so callers arriving during a long service see that none is due.
   NextService.store(now + ServiceEvery, std::memory_order_release);
   const TexBudgetSettings &s = TexBudgetSetting();
   TexBudgetCount.services++;

   // 2: reloads waiting for their streams.
   FinishSlots();

   // 3: usage since the last gathering.
   Usage.clear();
   VkBindlessGatherUsage(Usage.images, Usage.frames, Usage.factors);
   const Int frame = FrameNumber();
   TexBudgetCandidates candidates;
   Long resident = 0;
   {
      const ScopedSyncLock guard(TexBudgetLock);
      for(Int i = 0; i < Usage.images.elms(); i++)
         if(TexBudgetEntry *const entry = TexBudgetRegistry.find(Usage.images[i])) {
            entry->lastUsedFrame = Usage.frames[i];
            // A gathering without a factor keeps the last known one.
            if(Usage.factors[i] > 0) entry->screenFactor = Usage.factors[i];
         }
      // Until one gathering has named an image, the ages are only the made-up ones of new entries,
      // so demotion is held back.
      if(Usage.images.elms()) UsageSeen = true;

      // 4: the candidates (past the stack list's room, one heap buffer for all of them).
      if(TexBudgetRegistry.elms() > TexBudgetInlineCandidates) candidates.reserve(TexBudgetRegistry.elms());
      for(Int i = 0; i < TexBudgetRegistry.elms(); i++) {
         const TexBudgetEntry &e = TexBudgetRegistry[i];
         // An image that is streaming or whose stream failed is left out altogether: it is not
         // reloaded and its bytes are not in the resident sum.
         if(e.gone || !e.image || StreamFlags(*e.image)) continue;
         TexBudgetCandidate &c = candidates.New();
         c.image = e.image;
         c.sequence = e.sequence;
         c.bytes = e.image->memUsage();
         // A last use dated after this frame counts as age 0; the unsigned value would otherwise
         // wrap to a huge age.
         c.age = UInt(Long(frame) - Long(e.lastUsedFrame) < 0 ? 0 : Long(frame) - Long(e.lastUsedFrame));
         c.screenFactor = e.screenFactor;
         c.level = e.level;
         c.need = Need(*e.image, e.level, e.screenFactor, s.needBias);
         // Entries with a reload under way or waiting for a retry can't be picked, but their bytes
         // still count as resident.
         c.eligible = !e.reloadInFlight && now >= e.retryAt;
         c.picked = false;
         resident = AddSat(resident, Long(std::min<ULong>(c.bytes, ULong(LONG_MAX))));
      }
      TexBudgetCount.candidateTotal += candidates.elms();
   }

   // 5: the budget.
   Long used = 0, capacity = 0;
   const Long budget = TexBudgetLimit(resident, used, capacity);
   if(budget <= 0) {
      if(!NoBudgetReported && s.debug) {
         NoBudgetReported = true;
         LogLine(Str("[TexBudget] frame ") + frame + ": no budget (the backend reports none, or none is configured): textures stay as loaded");
      }
      return;
   }

   // 6: a texture on screen that would use sharper data.
   Bool urgent = false;
   for(Int i = 0; i < candidates.elms() && !urgent; i++) {
      const TexBudgetCandidate &c = candidates[i];
      urgent = c.eligible && c.level > c.need && c.age <= 8;
   }

   const Long share85 = budget / 100 * 85 + budget % 100 * 85 / 100;
   const Bool standIns = s.standIn > 0;
   if((resident > budget || (urgent && resident >= share85)) && UsageSeen) {
      // 7: demotion.
      const Bool over = resident > budget;
      // Over the budget the aim is the budget itself. Otherwise room is made for a texture that
      // needs sharper data, down to 77 percent, which is below the 85 percent where promotion may
      // begin.
      const Long target = over ? budget : budget / 100 * 77 + budget % 100 * 77 / 100;
      // With a budget of 1000 MiB and 900 resident, the target is 770 and the overshoot 1800 - 770
      // - 1000 = 30, giving 7 demotions at 4 MiB each. At 860 resident it is negative and the
      // count is 2.
      const Long overshoot = over ? resident - budget : 2 * resident - target - budget;
      // When the budget isn't exceeded only pass 0 runs, so textures in recent use are not reduced
      // to sharpen others.
      const Int passes = over ? 3 : 1;
      const Int count = overshoot <= 0 ? 2 : Int(std::clamp<Long>(overshoot / (4 * MiB), 2, 16));
      Int demotions = 0;
      for(Int pass = 0; pass < passes; pass++)
         while(demotions < count && resident > target) {
            const Int at = PickDemotion(candidates, pass);
            if(at < 0) break;
            TexBudgetCandidate &c = candidates[at];
            c.picked = true;
            if(StartReload(c.image, c.sequence, c.level + 1)) {
               const Long bytes = Long(std::min<ULong>(c.bytes, ULong(LONG_MAX)));
               // One level fewer leaves about a quarter: 16 MiB becomes 4, so 12 come off. The
               // estimate is applied at once because the reload may finish at a later service.
               resident += bytes / 4 - bytes;
               demotions++;
            }
         }
   } else if(resident < share85) {
      // 8: promotion.
      const Int count = Int(std::clamp<Long>((budget - resident) / (4 * MiB), 1, 8));
      Int promotions = 0;
      while(promotions < count) {
         Int best = -1;
         for(Int i = candidates.elms() - 1; i >= 0; i--) {
            const TexBudgetCandidate &c = candidates[i];
            if(c.picked || !c.eligible || c.level <= c.need || c.age > 8) continue;
            // A candidate whose next level would not fit is passed over, leaving the turn to a
            // smaller one.
            if(AddSat(resident, StandInCost(Long(std::min<ULong>(c.bytes, ULong(LONG_MAX))), 1)) > budget) continue;
            if(best < 0 || c.screenFactor > candidates[best].screenFactor) best = i;
         }
         if(best < 0) break;
         TexBudgetCandidate &c = candidates[best];
         c.picked = true;
         const Long bytes = Long(std::min<ULong>(c.bytes, ULong(LONG_MAX)));
         Int t = c.level - 1;
         Long cost = StandInCost(bytes, 1);
         if(standIns && t > c.need)
            while(t > c.need) {
               const Long further = StandInCost(bytes, c.level - t + 1);
               if(AddSat(resident, further) > budget) break;
               cost = further;
               t--;
            }
         if(StartReload(c.image, c.sequence, t)) {
            resident = AddSat(resident, cost);
            promotions++;
            if(standIns) TexBudgetCount.raised++;
         }
      }
   }

   // 9: textures with fewer mips than they need.
   Int shortCount = 0;
   for(Int i = 0; i < candidates.elms(); i++) {
      const TexBudgetCandidate &c = candidates[i];
      if(c.level > c.need && c.age < 32) shortCount++;
   }
   TexBudgetCount.shortCount = shortCount;

   // 10: the service line.
   if(s.debug && (s.debug >= 2 || (TexBudgetCount.services - 1) % 8 == 0))
      ServiceLog(candidates.elms(), resident, budget, used, capacity, s.budgetMiB < 0);
}

// --- reloads --------------------------------------------------------------------------------

TexReloadSlot::~TexReloadSlot()
{
   // A slot that went through TexBudgetFreeSlot has a null cached by now, so its cache reference
   // is dropped just once.
   name.del();
   DropCacheRef(cached);
   cached = nullptr;
   image.del();
}

Bool TexReloadSlots_IsSlot(const Image *image)
{
   // The caller holds SlotLock.
   for(Int i = 0; i < TexReloadSlots.elms(); i++) if(&TexReloadSlots[i].image == image) return true;
   return false;
}

Bool TexBudgetIsReloadSlot(const Image *image)
{
   // ApplyDone asks this for each finished stream whose view changed: a slot's image is not the
   // one being drawn, so its new view must not be put into the bindless table.
   const ScopedSyncLock guard(SlotLock);
   return TexReloadSlots_IsSlot(image);
}

void TexBudgetFreeSlot(TexReloadSlot *slot)
{
   if(!slot) return;
   // The slot is released outside SlotLock (the release takes the cache's and the streaming
   // locks); it stays in the list until then, so the streaming thread keeps seeing it as a slot.
   slot->name.del();
   DropCacheRef(slot->cached);
   slot->cached = nullptr;
   slot->image.del();
   const ScopedSyncLock guard(SlotLock);
   // The position is looked up anew, because the list may have changed while the slot was being
   // released.
   const Int at = TexReloadSlots.validIndex(slot);
   if(at >= 0) TexReloadSlots.removeValid(at, true);
}

Bool TexBudgetPrepareReload(Image *image, const ULong sequence, Image *&cached, Str &name)
{
   if(!TexBudgetActive() || !image) return false;
   ImageCache.lockMain();
   if(ImageCache.contains(image)) {
      // On return cached may hold a reference that the caller has to drop, even when the result is
      // false. The new reference is taken before the old one is let go.
      if(cached != image) {
         ImageCache.incRef(image);
         Image *const old = cached;
         cached = image;
         if(old) ImageCache.decRef(old);
      }
      name = ImageCache.name(image);
      ImageCache.unlockMain();
      if(!name.length()) return false;
      const ScopedSyncLock guard(TexBudgetLock);
      // Asked again under the lock, as the budget may have been switched off since the first test.
      if(!TexBudgetActive()) return false;
      const TexBudgetEntry *const entry = EntryOf(image, sequence);
      return entry && !entry->gone;
   }
   ImageCache.unlockMain();
   const ScopedSyncLock guard(TexBudgetLock);
   // The image has left the cache, so its registration is marked and the service no longer makes
   // it a candidate.
   if(TexBudgetEntry *const entry = EntryOf(image, sequence)) entry->gone = true;
   return false;
}

void TexBudgetReloadFailed(Image *key, const ULong sequence, const Bool injected, CChar8 *reason)
{
   Int failures = 0;
   Dbl retryAt = 0;
   {
      const ScopedSyncLock guard(TexBudgetLock);
      TexBudgetCount.failed++;
      if(injected) TexBudgetCount.injected++;
      if(TexBudgetEntry *const entry = EntryOf(key, sequence)) {
         if(entry->failures < 255) entry->failures++;
         entry->reloadInFlight = false;
         // The wait doubles with each failure in a row: 0.5, 1, 2, 4 and then 8 seconds, where it
         // stays.
         entry->retryAt = Time.curTime() + std::min(0.5 * std::ldexp(1.0, std::min(entry->failures - 1, 4)), 8.0);
         failures = entry->failures;
         retryAt = entry->retryAt;
      }
   }
   if(TexBudgetSetting().debug >= 2) {
      NumberText text;
      LogLine(Str("[TexBudget] transactional reload failed (") + (injected ? "injected" : reason ? reason : "load") + "), consecutive " + failures +
              ", retry_at " + DoubleToText(retryAt, text, 9));
   }
}

// Returns true when the new image was swapped in or is still streaming. On false nothing stays
// pending and the cached image is as it was.
Bool TexBudgetReload(Image *image, const ULong sequence, const Int level)
{
   {
      const ScopedSyncLock guard(SlotLock);
      if(TexReloadSlots.elms() >= MaxSlots) return false;
   }
   Image *cached = nullptr;                // the local cache reference, dropped at the end
   Str name;
   Bool result = false;
   if(TexBudgetPrepareReload(image, sequence, cached, name) && !StreamFlags(*cached)) {
      TexReloadSlot *slot;
      {
         const ScopedSyncLock guard(SlotLock);
         slot = &TexReloadSlots.New();
      }
      // The slot gets a reference of its own, since the local one ends with this call while a
      // streaming slot lives on.
      ImageCache.incRef(cached);
      slot->cached = cached;
      slot->key = image;
      slot->sequence = sequence;
      // Taken before the load starts, so commit can tell whether the cached image's contents
      // changed in the meantime.
      slot->version = ImageVersionGet(*cached);
      slot->name = name;
      slot->level = level;
      Bool started = false;
      {
         const ScopedSyncLock guard(TexBudgetLock);
         TexBudgetEntry *const entry = EntryOf(image, sequence);
         if(entry && !entry->gone && !entry->reloadInFlight) {
            // Marks the entry so that no second reload starts for it. Commit and
            // TexBudgetReloadFailed clear the mark again.
            entry->reloadInFlight = true;
            TexBudgetCount.reloadsStarted++;
            started = true;
         }
      }
      // Another reload holds the entry, or the entry is gone, so the slot is dropped without
      // counting a failure.
      if(!started) TexBudgetFreeSlot(slot);
      else if(FailCountdown > 0) {
         FailCountdown--;
         TexBudgetReloadFailed(image, sequence, true, "injected");
         TexBudgetFreeSlot(slot);
      } else {
         Bool loaded;
         {
            const ReloadValues values(slot->name, level, slot->image);
            const Dbl start = Time.curTime();
            // Loads into the slot's image, so the cached one can go on being drawn until the swap.
            // The thread's reload values tell the loader which level is wanted.
            loaded = slot->image.load(slot->name);
            TexBudgetCount.reloadWait += Time.curTime() - start;
         }
         const Byte flags = StreamFlags(slot->image);
         if(loaded && (flags & 1)) result = true; // committed at a later service
         else {
            if(loaded && !(flags & 2)) result = slot->commit();
            else TexBudgetReloadFailed(image, sequence, false, "load");
            TexBudgetFreeSlot(slot);
         }
      }
   }
   DropCacheRef(cached);
   return result;
}

Bool TexReloadSlot::commit()
{
   ImageCache.lockMain();
   // The image has to be in the cache still, under the name that was loaded. If it isn't, the
   // entry is given up with no retry.
   if(!ImageCache.contains(cached) || !Equal(ImageCache.name(cached), name)) {
      ImageCache.unlockMain();
      {
         const ScopedSyncLock guard(TexBudgetLock);
         if(TexBudgetEntry *const entry = EntryOf(key, sequence)) {
            entry->reloadInFlight = false;
            entry->gone = true;
         }
         TexBudgetCount.abandoned++;
      }
      return false;
   }
   // Counts the reload as both failed and abandoned, and the entry is tried again after its wait.
   // Callers let go of the locks they hold before using it.
   const auto fail = [this](CChar8 *reason) {
      TexBudgetReloadFailed(key, sequence, false, reason);
      const ScopedSyncLock guard(TexBudgetLock);
      TexBudgetCount.abandoned++;
      return false;
   };
   // The cached image has a stream of its own pending, and a swap now would move the record that
   // this stream is going to fill.
   if(StreamFlags(*cached)) { ImageCache.unlockMain(); return fail("live-stream-race"); }
   if(ImageVersionGet(*cached) != version) { ImageCache.unlockMain(); return fail("content-race"); }

   // The exchange is seen by the frame whole: GpuLock inside the cache's lock, TexBudgetLock inside it.
   D.GpuLock.lock();
   TexBudgetLock.lock();
   TexBudgetEntry *const entry = EntryOf(key, sequence);
   // The entry is checked once more with all the locks held, as it could have been forgotten or
   // registered anew during the load.
   if(!TexBudgetActive() || !entry || !entry->reloadInFlight || entry->gone) {
      TexBudgetLock.unlock();
      D.GpuLock.unlock();
      ImageCache.unlockMain();
      return fail("registration-race");
   }
   VkImageView_T *const oldView = cached->vkView;
   alignas(Image) Byte swap[sizeof(Image)];
   // The bytes are exchanged instead of the pointers, so every holder of the cached image keeps
   // its address. The old GPU data ends up in the slot's image and is released with the slot.
   std::memcpy(swap, static_cast<void *>(cached), sizeof(Image));
   std::memcpy(static_cast<void *>(cached), static_cast<void *>(&image), sizeof(Image));
   std::memcpy(static_cast<void *>(&image), swap, sizeof(Image));
   entry->level = Byte(std::clamp(level, 0, 255));
   entry->failures = 0;
   entry->reloadInFlight = false;
   entry->retryAt = 0;
   TexBudgetLock.unlock();
   // The bindless table and the lighting still refer to the old view. They are told under GpuLock,
   // before the slot releases that view.
   if(cached->vkView != oldView) {
      const Bool moved = VkBindlessUpdateView(cached, oldView, cached->vkView);
      GIRT.noteImageChange(cached, oldView, cached->vkView, Byte(moved));
   }
   // Anyone who asked for this image's version sees a new number, including other reloads that
   // compare it in commit.
   ImageVersionBump(*cached);
   D.GpuLock.unlock();
   ImageCache.unlockMain();
   const ScopedSyncLock guard(TexBudgetLock);
   TexBudgetCount.reloadsCommitted++;
   return true;
}

} // namespace TG
