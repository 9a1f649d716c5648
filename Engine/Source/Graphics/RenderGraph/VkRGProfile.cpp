// The render-graph profiler's switches, set-up, shut-down and report trigger. Recording during a
// frame is in VkRGProfileRecording.cpp.
#include "Graphics/RenderGraph/VkRGProfile.h"

#include "Graphics/Display/AsyncCompute.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/SubmitWorker.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/RenderGraph/VkRGProfileCalls.h"
#include "Memory/Memt.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Text.h"
#include "Platform/Clock.h"
#include "Platform/Platform.h"

namespace TG {

// Reads the profiler's environment switches, checks that the device can time work, and builds
// timestamp query pools for two frame slots. setup fills the shared VkRGProfile object and raises
// its two on flags only once everything else has succeeded, so an early return leaves profiling
// off. calibrateHostClock then depends on the calibration flag setup has just stored. While frames
// run, writeDueReport writes the report once the capture is marked complete. shut reads back the
// frames still open, writes a report if none was written, and only then destroys the pools.
// Submission statistics are replaced under the profiler's own lock, since another thread writes
// them too.
VkRGProfileClass VkRGProfile;
VkRGProfileCalls VkRGProfileVk;

namespace {

constexpr UInt MaxQueries = 16384, MinQueries = 64;
constexpr Int  DefaultWarmup = 300, DefaultFrames = 900;
constexpr Dbl  DefaultMaxDeviationNs = 100000;
constexpr UInt MaxTimeDomains = 16384;

UInt QueriesSwitch()
{
   CChar8 *const v = Platform::GetEnv("TG_VK_RG_PROFILE_QUERIES");
   const Int n = v ? TextToInt(v) : Int(MaxQueries);
   // Compared as signed numbers before the cast, so a negative setting becomes 64 instead of
   // wrapping to a huge count. Both limits are even, so the rounding below cannot leave the range:
   // 101 gives 100, 65 gives 64.
   const UInt queries = n >= Int(MaxQueries) ? MaxQueries : n <= Int(MinQueries) ? MinQueries : UInt(n);
   return queries & ~1u;                   // scopes take queries in pairs
}

Int IntSwitch(CChar8 *name, Int absent)
{
   CChar8 *const v = Platform::GetEnv(name);
   return v ? TextToInt(v) : absent;
}

Dbl DeviationSwitch()
{
   CChar8 *const v = Platform::GetEnv("TG_VK_RG_PROFILE_MAX_CALIBRATION_DEVIATION_NS");
   if(!v) return DefaultMaxDeviationNs;
   CalcValue value;
   ParseNumber(v, value, true);
   // Text that parses as neither an integer nor a real counts as 0, which the next line raises to
   // 1 ns.
   const Dbl ns = value.type == CVAL_INT ? Dbl(value.i) : value.type == CVAL_REAL ? value.r[0] : 0;
   return ns >= 1.0 ? ns : 1.0;           // NaN too
}

// The device's calibrateable time domains, through the KHR entry point when that form is enabled.
PFN_vkGetPhysicalDeviceCalibrateableTimeDomainsEXT TimeDomainsCall()
{
   // An entry placed in VkRGProfileVk wins over the loaded ones. If the KHR lookup finds nothing,
   // control falls through to the EXT pointer, which may itself be null, so the caller tests the
   // result.
   if(VkRGProfileVk.timeDomains) return VkRGProfileVk.timeDomains;
   if(VkDeviceCaps.calibratedTimestampsKhr && VkInstanceHandle)
      if(const PFN_vkVoidFunction f = vkGetInstanceProcAddr(VkInstanceHandle, "vkGetPhysicalDeviceCalibrateableTimeDomainsKHR"))
         return reinterpret_cast<PFN_vkGetPhysicalDeviceCalibrateableTimeDomainsEXT>(f);
   return vkGetPhysicalDeviceCalibrateableTimeDomainsEXT;
}

// Copes with a partly built set, because null handles are skipped. Clearing each handle makes a
// second call harmless, as when shut follows a set-up that failed.
void DestroyPools(VkRGProfileSlot (&slots)[2])
{
   for(VkRGProfileSlot &slot : slots)
      for(VkQueryPool &pool : slot.pools)
      {
         if(pool && VkLogicalDevice) VkRGProfileDestroyQueryPool()(VkLogicalDevice, pool, nullptr);
         pool = nullptr;
      }
}

Bool CreatePool(VkQueryPool &pool, UInt queries)
{
   VkQueryPoolCreateInfo info = VkInfo<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
   info.queryType  = VK_QUERY_TYPE_TIMESTAMP;
   info.queryCount = queries;
   // The result goes to a local first, so on failure the slot's handle keeps its old value and
   // DestroyPools never sees a half-made one.
   VkQueryPool made = VK_NULL_HANDLE;
   if(VkRGProfileCreateQueryPool()(VkLogicalDevice, &info, nullptr, &made) != VK_SUCCESS || !made) return false;
   pool = made;
   return true;
}

} // namespace

// The 64-bit case is separate because shifting a 64-bit value by 64 is undefined. 36 bits give
// 0xFFFFFFFFF; 0 bits, meaning no timestamp support, give 0.
ULong TimestampBitsMask(UInt bits) { return bits >= 64 ? ~0ull : bits ? (1ull << bits) - 1 : 0; }
CChar8 *QueueName(Int queue) { return queue == 1 ? "compute" : "graphics"; }

Bool EnvFlag(CChar8 *name)
{
   CChar8 *const v = Platform::GetEnv(name);
   return v && TextToInt(v) != 0;
}

Str8 EnvText(CChar8 *name, CChar8 *absent)
{
   CChar8 *const v = Platform::GetEnv(name);
   return Str8(v ? v : absent);
}

CChar8 *HostTimeDomainName(UInt domain)
{
   switch(domain)
   {
      case VK_TIME_DOMAIN_CLOCK_MONOTONIC_EXT:           return "clock_monotonic";
      case VK_TIME_DOMAIN_CLOCK_MONOTONIC_RAW_EXT:       return "clock_monotonic_raw";
      case VK_TIME_DOMAIN_QUERY_PERFORMANCE_COUNTER_EXT: return "query_performance_counter";
   }
   return "unavailable";
}

UInt ParseAsyncPasses(CChar8 *text) { return VkAsyncPassTokensSelectFog(text) ? 2 : 0; }

void VkRGProfileClass::resetSlot(VkRGProfileSlot &slot)
{
   slot.scopes.clear();
   slot.submissions.clear();
   slot.kickDecisions.clear();
   slot.scopeStack.clear();
   slot.asyncFog = ProfileAsyncFog();
   slot.features = ProfileFeatureState();
   slot.validationOpen = slot.validationClose = VkRGStats{};
   slot.profileFrame = 0;
   slot.appFrame = 0;
   slot.queriesUsed[0] = slot.queriesUsed[1] = 0;
   slot.queryOverflows = 0;
   // These are indexes, for which 0 is a valid value, so -1 marks "none".
   slot.frameScope = slot.chunkScope = slot.currentSubmission = -1;
   slot.commandPass = slot.commandScope = -1;
   slot.commandSerial = 0;
   slot.open = slot.closed = false;
   slot.poolSubmitted[0] = slot.poolSubmitted[1] = false;
}

void VkRGProfileClass::setup()
{
   // Does nothing when already set up, so a repeated call cannot overwrite live pools. After a
   // failed attempt setUp is still false and a later call starts afresh.
   if(setUp || !VkLogicalDevice || !VkPhysicalDeviceHandle) return;
   switchOn = EnvFlag("TG_VK_RG_PROFILE");
   if(!switchOn) return;

   graphicsTimestampBits = computeTimestampBits = 0;
   graphicsMask = computeMask = ~0ull;
   maxObservedDeviationNs = 0;
   calibratedTimestamps = false;

   VkPhysicalDeviceProperties2 properties = VkInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
   VkDeviceQueries.properties(VkPhysicalDeviceHandle, &properties);
   // Written as a negated comparison so that NaN is refused along with zero and negative periods.
   if(!(properties.properties.limits.timestampPeriod > 0)) return;
   timestampPeriod = properties.properties.limits.timestampPeriod;

   UInt count = 0;
   VkDeviceQueries.queueFamilies(VkPhysicalDeviceHandle, &count, nullptr);
   Mems<VkQueueFamilyProperties> families;
   families.setNum(Int(count));
   if(count) VkDeviceQueries.queueFamilies(VkPhysicalDeviceHandle, &count, families.data());
   // The sign is tested before the cast; a family of -1 would otherwise turn into a very large
   // index.
   const Bool graphicsListed = VkGraphicsFamily >= 0 && UInt(VkGraphicsFamily) < count;
   if(!graphicsListed || !families[VkGraphicsFamily].timestampValidBits)
   {
      LogLine(Str("[VkRG/Profile] graphics queue does not support timestamp queries"));
      return;
   }
   graphicsTimestampBits = families[VkGraphicsFamily].timestampValidBits;
   const Int compute = VkComputeFamily >= 0 ? VkComputeFamily : VkGraphicsFamily;
   if(UInt(compute) < count) computeTimestampBits = families[compute].timestampValidBits;
   graphicsMask = TimestampBitsMask(graphicsTimestampBits);
   computeMask  = TimestampBitsMask(computeTimestampBits);

   queriesPerPool = QueriesSwitch();
   // A second pool is made only when compute has its own queue family with timestamp bits. When
   // compute falls back to the graphics family, pools[1] stays null.
   const Bool computePool = computeTimestampBits && UInt(compute) < count && compute != VkGraphicsFamily;
   for(Int s = 1; s >= 0; s--)
   {
      VkRGProfileSlot &slot = slots[s];
      resetSlot(slot);
      if(!CreatePool(slot.pools[0], queriesPerPool) || (computePool && !CreatePool(slot.pools[1], queriesPerPool)))
      {
         LogLine(Str("[VkRG/Profile] query-pool creation failed; detailed profiling disabled"));
         // Releases the pools of both slots, including those the earlier pass of this loop
         // created.
         DestroyPools(slots);
         return;
      }
   }

   warmupFrames  = IntSwitch("TG_VK_RG_PROFILE_WARMUP", DefaultWarmup);
   if(warmupFrames < 0) warmupFrames = 0;
   captureFrames = IntSwitch("TG_VK_RG_PROFILE_FRAMES", DefaultFrames);
   if(captureFrames < 1) captureFrames = 1;
   maxCalibrationDeviationNs = DeviationSwitch();
   outputPath = EnvText("TG_VK_RG_PROFILE_OUT", "vulkan-rg-profile.json");
   suite      = EnvText("TG_VK_RG_PROFILE_SUITE", "unspecified");
   workload   = EnvText("TG_VK_RG_PROFILE_WORKLOAD", "unspecified");
   mode       = EnvText("TG_VK_RG_PROFILE_MODE", "unspecified");
   run        = EnvText("TG_VK_RG_PROFILE_RUN", "0");

   collectedFrames = 0;
   profileFrameCounter = 0;
   captureComplete = reportComplete = reportWritten = false;
   frames.clear();

   // The device layer never turns the validation layer or a messenger on itself (the loader's
   // environment does), so it keeps no such state to copy.
   config = VkRGProfileConfig();
   config.graphValidation       = VkRGValidationActive();
   config.graphStrict           = VkRGEnabled() && VkRGValidateEnabled() && VkRGStrict();
   config.asyncComputeRequested = VkAsyncComputeRequested();
   config.asyncComputeActive    = VkAsyncComputeActive();

   {
      // Replacing the whole structure also zeroes the current and pending host phase rows, so
      // nothing from an earlier run carries over.
      const ScopedSyncLock guard(lock);
      submit = VkRGProfileSubmitStats();
      submit.workerAskedFor = EnvFlag("TG_VK_SUBMIT_WORKER");
      submit.workerRunning  = VkSubmitWorker.running();
      submit.queueCapacity  = 2;
      lastFrameStartTick = 0;
   }

   // Must precede calibrateHostClock, which looks for a time domain only when this flag is set.
   // The extension being enabled is not enough: its entry point must also be found.
   calibratedTimestamps = (VkDeviceCaps.calibratedTimestampsKhr && VkRGProfileGetCalibratedTimestamps(true))
                       || (VkDeviceCaps.calibratedTimestampsExt && VkRGProfileGetCalibratedTimestamps(false));
   calibrateHostClock();
   // Both flags are raised last. Threads test profilerOn without a lock, so the pools, masks and
   // settings have to be in place before it reads true.
   setUp = true;
   profilerOn = true;

   Str line = Str("[VkRG/Profile] enabled: warmup=") + warmupFrames + " samples=" + captureFrames + " queries/queue/slot=" + queriesPerPool
            + " output=";
   line += outputPath;
   line += " calibrated-alignment=";
   line += calibratedTimestamps ? "1" : "0";
   line += " max-calibration-deviation-ns=";
   line += maxCalibrationDeviationNs;
   line += " host-alignment=";
   line += HostTimeDomainName(hostTimeDomain);
   LogLine(line);
}

// Platform::MonotonicNs is the host clock: CLOCK_MONOTONIC, whose Vulkan domain is 1. The query
// performance counter's domain 3 is taken first wherever a driver lists it.
void VkRGProfileClass::calibrateHostClock()
{
   // 0 is Vulkan's device domain, never a host clock, so it can stand for "none chosen".
   hostTimeDomain = 0;
   hostTickNs = 0;
   const Long frequency = Platform::MonotonicFrequency();
   if(frequency <= 0) return;
   // A frequency of 10,000,000 gives 100 ns per tick. The value is kept even if no time domain is
   // found below, so tick lengths stay known without calibration.
   hostTickNs = 1e9 / Dbl(frequency);
   if(!calibratedTimestamps || !VkPhysicalDeviceHandle) return;
   const PFN_vkGetPhysicalDeviceCalibrateableTimeDomainsEXT domains = TimeDomainsCall();
   if(!domains) return;
   UInt count = 0;
   // Vulkan errors are negative while VK_INCOMPLETE is positive, so comparing with VK_SUCCESS
   // rejects failures but accepts a truncated list.
   if(domains(VkPhysicalDeviceHandle, &count, nullptr) < VK_SUCCESS || !count) return;
   if(count > MaxTimeDomains) count = MaxTimeDomains; // the fill reports VK_INCOMPLETE beyond it
   Memt<VkTimeDomainEXT, MaxTimeDomains> list;
   list.setNum(Int(count));
   if(domains(VkPhysicalDeviceHandle, &count, list.data()) < VK_SUCCESS) return;
   Bool monotonic = false;
   for(UInt i = 0; i < count && i < UInt(list.elms()); i++)
   {
      // Returns at once, whereas the monotonic domain is only remembered until the whole list has
      // been scanned; the driver's order therefore does not affect the choice.
      if(list[Int(i)] == VK_TIME_DOMAIN_QUERY_PERFORMANCE_COUNTER_EXT) { hostTimeDomain = VK_TIME_DOMAIN_QUERY_PERFORMANCE_COUNTER_EXT; return; }
      if(list[Int(i)] == VK_TIME_DOMAIN_CLOCK_MONOTONIC_EXT) monotonic = true;
   }
   if(monotonic) hostTimeDomain = VK_TIME_DOMAIN_CLOCK_MONOTONIC_EXT;
}

void VkRGProfileClass::shut()
{
   // Cleared before any teardown so that lock-free callers stop entering while slots and pools are
   // being released.
   profilerOn = false;
   if(setUp)
   {
      // Frames are kept in read-back order, so the lower profileFrame goes first: with slot 0 at
      // frame 7 and slot 1 at frame 6, slot 1 is collected, then slot 0. This has to happen while
      // the pools still exist.
      for(Int pass = 0; pass < 2; pass++)  // oldest first; each read-back leaves its slot closed
      {
         Int oldest = -1;
         for(Int s = 0; s < 2; s++)
            if(slots[s].open && (oldest < 0 || slots[s].profileFrame < slots[oldest].profileFrame)) oldest = s;
         if(oldest < 0) break;
         collect(oldest);
      }
      // A run that ended early still gets a report, marked incomplete: 412 frames out of 900 pass
      // false. With no captured frame nothing is written.
      if(!reportWritten && frames.elms()) writeReport(frames.elms() >= captureFrames);
   }
   // Outside the setUp test, so the clean-up also runs after a set-up that never completed.
   DestroyPools(slots);
   for(VkRGProfileSlot &slot : slots)
   {
      resetSlot(slot);
      slot.scopes.del();
      slot.submissions.del();
      slot.kickDecisions.del();
      slot.scopeStack.del();
   }
   frames.del();
   for(QueryResults &results : queryResults) results.del();
   captureComplete = calibratedTimestamps = false;
   hostTimeDomain = 0;
   hostTickNs = maxObservedDeviationNs = 0;
   recordingSlot = -1;
   {
      const ScopedSyncLock guard(lock);
      submit = VkRGProfileSubmitStats();
      lastFrameStartTick = 0;
   }
   config = VkRGProfileConfig();
   switchOn = setUp = false;
}

void VkRGProfileClass::writeDueReport()
{
   if(!profilerOn) return;
   // The first test is only a cheap exit. The state is checked again under the lock because shut
   // may have run in between.
   const ScopedSyncLock guard(GpuProfile.lock);
   if(!setUp || !captureComplete || reportWritten) return;
   // Cleared before writing, so if the write leaves reportWritten unset, the next frame does not
   // try again unless the capture is marked complete anew.
   captureComplete = false;
   writeReport(true);
}

} // namespace TG
