/*
 * Writes GPU timestamps into the frame's command buffer and turns them into phase times and a
 * whole-frame time for the render scale. A frame runs openFrame, stamp for rising phase numbers,
 * then closeFrame, which marks the slot pending; openFrame reads a slot back when the ring returns
 * to it. Clients register demands through enable and the setters, which create the pool when
 * needed and refresh the active flag used as a lock-free gate. Methods call each other with the
 * lock held, as enable does with create, so the lock must be re-entrant.
 */
#include "Graphics/RenderGraph/GpuProfile.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/RenderGraph/VkRGProfile.h"
#include "Memory/Mems.h"

#include <cmath>

namespace TG {

GpuProfileClass GpuProfile;
GpuProfileCalls GpuProfileVk;

namespace {

// Within a slot, queries 0 to 6 are the phase stamps and 7 and 8 the envelope around the frame.
// Slot 2 therefore starts at query 18 and its end stamp is query 26, the last of the pool.
constexpr UInt QueriesPerSlot = 9, Slots = 3;
constexpr UInt EnvelopeBegin  = 7, EnvelopeEnd = 8;

PFN_vkCreateQueryPool     CreateQueryPool    () { return GpuProfileVk.createQueryPool     ? GpuProfileVk.createQueryPool     : vkCreateQueryPool; }
PFN_vkDestroyQueryPool    DestroyQueryPool   () { return GpuProfileVk.destroyQueryPool    ? GpuProfileVk.destroyQueryPool    : vkDestroyQueryPool; }
PFN_vkCmdResetQueryPool   CmdResetQueryPool  () { return GpuProfileVk.cmdResetQueryPool   ? GpuProfileVk.cmdResetQueryPool   : vkCmdResetQueryPool; }
PFN_vkCmdWriteTimestamp   CmdWriteTimestamp  () { return GpuProfileVk.cmdWriteTimestamp   ? GpuProfileVk.cmdWriteTimestamp   : vkCmdWriteTimestamp; }
PFN_vkGetQueryPoolResults GetQueryPoolResults() { return GpuProfileVk.getQueryPoolResults ? GpuProfileVk.getQueryPoolResults : vkGetQueryPoolResults; }

Flt ClampedScale(const Flt scale)          // NaN gives the lower end
{
   if(scale >= 1) return 1;
   return scale > 0.5f ? scale : 0.5f;
}

} // namespace

// Can be called again at any time: with a pool in place it only sets up the render-graph profiler
// and refreshes active. Each failed device check leaves created false and no pool, so a later
// demand goes through the checks again.
void GpuProfileClass::create()
{
   const ScopedSyncLock guard(lock);
   if(!VkLogicalDevice || !VkPhysicalDeviceHandle) return;
   if(!queryPool)
   {
      VkPhysicalDeviceProperties2 properties = VkInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
      VkDeviceQueries.properties(VkPhysicalDeviceHandle, &properties);
      // Written as a negated comparison so that NaN is rejected along with zero and negative
      // periods.
      if(!(properties.properties.limits.timestampPeriod > 0)) { created = false; return; }
      timestampPeriod = properties.properties.limits.timestampPeriod;

      UInt count = 0;
      VkDeviceQueries.queueFamilies(VkPhysicalDeviceHandle, &count, nullptr);
      if(!count || VkGraphicsFamily < 0 || UInt(VkGraphicsFamily) >= count) { created = false; return; }
      Mems<VkQueueFamilyProperties> families;
      families.setNum(Int(count));
      VkDeviceQueries.queueFamilies(VkPhysicalDeviceHandle, &count, families.data());
      // The second query writes the count back and may report fewer families than the first, so
      // the index is tested again before use.
      if(UInt(VkGraphicsFamily) >= count) { created = false; return; }
      const VkQueueFamilyProperties &graphics = families[VkGraphicsFamily];
      if(!(graphics.queueFlags & VK_QUEUE_GRAPHICS_BIT) || !graphics.timestampValidBits) { created = false; return; }
      // Shifting a 64-bit value by 64 is undefined in C++, hence the separate case. With 36 valid
      // bits the mask is 0xFFFFFFFFF.
      timestampMask = graphics.timestampValidBits >= 64 ? ~0ull : (1ull << graphics.timestampValidBits) - 1;

      VkQueryPoolCreateInfo info = VkInfo<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
      info.queryType  = VK_QUERY_TYPE_TIMESTAMP;
      info.queryCount = QueriesPerSlot * Slots;
      VkQueryPool pool = VK_NULL_HANDLE;
      if(CreateQueryPool()(VkLogicalDevice, &info, nullptr, &pool) != VK_SUCCESS || !pool) { queryPool = nullptr; created = false; return; }
      queryPool = pool;
      created = true;
      // Slots and results of an earlier pool say nothing about the new one; a pending flag left
      // over would read queries that were never written here.
      for(GpuProfileSlot &slot : slots) slot = GpuProfileSlot();
      currentSlot = -1;
      frameOpen = phaseStampsWanted = endStampWanted = false;
      openedIn = nullptr;
      for(Flt &ms : phaseMs) ms = 0;
      totalMs = scaleGpuMs = scaleOfMeasurement = 0;
      measurementSerial = 0;
      measurementReady = resultsSeen = false;
      // del clears phaseTimingOn but keeps the request, so phase timing resumes by itself once a
      // new device has a pool.
      if(phaseTimingWanted) phaseTimingOn = true;
   }
   VkRGProfile.setup();
   updateActive();
}

// The request is stored before the pool is attempted, so it survives a missing device and is
// honoured by a later create.
void GpuProfileClass::enable()
{
   const ScopedSyncLock guard(lock);
   phaseTimingWanted = true;
   if(!created)
   {
      create();
      phaseTimingOn = phaseTimingWanted && created;
   }
   else phaseTimingOn = true;
   updateActive();
}

// On only once phase times were measured: stamps that nobody writes leave the times at 0, and
// those zeros are not a measurement.
Bool GpuProfileClass::valid()
{
   if(!active) return false;
   const ScopedSyncLock guard(lock);
   return phaseTimingOn && resultsSeen;
}

Flt GpuProfileClass::passTime(Byte phase)
{
   if(!active) return 0;
   const ScopedSyncLock guard(lock);
   return phaseTimingOn && phase < 6 ? phaseMs[phase] : 0;
}

Flt GpuProfileClass::totalTime()
{
   if(!active) return 0;
   const ScopedSyncLock guard(lock);
   return phaseTimingOn ? totalMs : 0;
}

void GpuProfileClass::updateActive()
{
   const ScopedSyncLock guard(lock);
   active = queryPool && created && (phaseTimingOn || kickTimingWanted || scaleMeasurementWanted);
}

void GpuProfileClass::setKickTiming(Bool wanted)
{
   const ScopedSyncLock guard(lock);
   kickTimingWanted = wanted;
   if(wanted && !created) create();
   updateActive();
}

// Each switch from off to on opens a new generation, and readBack publishes only slots of the
// current one. If a frame was stamped in generation 1 and the measurement is then stopped and
// restarted, that frame's result is dropped because the generation is now 2. Zero is skipped on
// wrap-around since it marks a slot without a generation.
void GpuProfileClass::setScaleMeasurement(Bool on)
{
   const ScopedSyncLock guard(lock);
   if(on != scaleMeasurementWanted)
   {
      measurementReady = false;
      if(on && ++scaleGeneration == 0) scaleGeneration = 1;
   }
   scaleMeasurementWanted = on;
   if(on && !created) create();
   updateActive();
}

// Frames already stamped are still read back later, but the cleared request keeps their result
// from being published.
void GpuProfileClass::stopScaleMeasurement()
{
   const ScopedSyncLock guard(lock);
   if(scaleMeasurementWanted) measurementReady = false;
   scaleMeasurementWanted = false;
   active = queryPool && created && (phaseTimingOn || kickTimingWanted);
}

void GpuProfileClass::openFrame(Flt renderScale)
{
   // frameOpen is tested too, so that a frame left open after the last client went away still gets
   // its flags cleared below.
   if(!active && !VkRGProfile.profilerOn && !frameOpen) return;
   const ScopedSyncLock guard(lock);
   const VkCommandBuffer cb = VkCurrentCommandBuffer;
   // Comes before the early return because the render-graph profiler has its own switch and must
   // see the frame even when this timer has nothing to do.
   VkRGProfile.beginFrame(VkFrameSlot, cb);
   frameOpen = phaseStampsWanted = endStampWanted = false;
   if(!(phaseTimingOn || kickTimingWanted || scaleMeasurementWanted) || !created || !queryPool || !cb) return;

   currentSlot = (currentSlot + 1) % Int(Slots);
   // Must precede the reset, which discards the results of the slot's previous use.
   readBack(currentSlot);
   GpuProfileSlot &slot = slots[currentSlot];
   slot = GpuProfileSlot();
   const UInt first = QueriesPerSlot * UInt(currentSlot);
   // Vulkan requires a query to be reset before it is written again, and the reset must be
   // recorded outside a render pass.
   CmdResetQueryPool()(cb, queryPool, first, QueriesPerSlot);
   phaseStampsWanted = phaseTimingOn || kickTimingWanted;
   endStampWanted = frameOpen = true;
   openedIn = nullptr;
   if(scaleMeasurementWanted)
   {
      CmdWriteTimestamp()(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, queryPool, first + EnvelopeBegin);
      slot.beginWritten = true;
      slot.generation = scaleGeneration;
      // A scale of 0.3 is stored as 0.5 and 1.2 as 1, which keeps the value inside the range
      // readBack demands before it marks a measurement ready.
      slot.scale = ClampedScale(renderScale);
      openedIn = cb;
   }
}

// Ignored outside an open frame and for numbers beyond 0 to 6, so callers need no checks. Phase 0
// is taken at the top of the pipe, the others at the bottom, after earlier commands have finished;
// the difference between neighbours is then the time of the phase between them.
void GpuProfileClass::stamp(Int phase)
{
   if(!frameOpen || phase < 0 || phase > 6) return;
   const ScopedSyncLock guard(lock);
   const VkCommandBuffer cb = VkCurrentCommandBuffer;
   if(!phaseStampsWanted || !queryPool || currentSlot < 0 || !cb) return;
   CmdWriteTimestamp()(cb, phase ? VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, queryPool,
                       QueriesPerSlot * UInt(currentSlot) + UInt(phase));
   slots[currentSlot].stampWritten[phase] = true;
}

// Ends the open slot. Without a current command buffer the slot never becomes pending and its
// stamps are not read, but the frame flags are cleared all the same.
void GpuProfileClass::closeFrame()
{
   if(!active && !VkRGProfile.profilerOn && !frameOpen) return;
   const ScopedSyncLock guard(lock);
   if(!endStampWanted || !created || !queryPool || currentSlot < 0) return;
   const VkCommandBuffer cb = VkCurrentCommandBuffer;
   if(cb)
   {
      GpuProfileSlot &slot = slots[currentSlot];
      if(slot.beginWritten)
      {
         CmdWriteTimestamp()(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, queryPool, QueriesPerSlot * UInt(currentSlot) + EnvelopeEnd);
         slot.endWritten = true;
         // Both stamps in one command buffer time one frame; a begin recorded elsewhere does not.
         slot.usable = openedIn == cb;
      }
      slot.pending = true;
   }
   frameOpen = phaseStampsWanted = endStampWanted = false;
   openedIn = nullptr;
}

// Collects a slot's results without waiting: no wait flag is passed, so unfinished queries make
// the call fail and the previous values stay. Clearing pending first means that a slot gets one
// attempt only.
void GpuProfileClass::readBack(Int s)
{
   const ScopedSyncLock guard(lock);
   if(s < 0 || s >= Int(Slots)) return;
   GpuProfileSlot &slot = slots[s];
   if(!slot.pending) return;
   slot.pending = false;
   // The period is in nanoseconds per tick, so at 10 ns a span of 100000 ticks becomes 1 ms.
   const Dbl msPerTick = timestampPeriod * 1e-6;
   const UInt first = QueriesPerSlot * UInt(s);

   if(slot.beginWritten && slot.endWritten)
   {
      ULong ticks[2] = {};
      if(GetQueryPoolResults()(VkLogicalDevice, queryPool, first + EnvelopeBegin, 2, sizeof ticks, ticks, sizeof(ULong), VK_QUERY_RESULT_64_BIT) == VK_SUCCESS)
      {
         ticks[0] &= timestampMask;
         ticks[1] &= timestampMask;
         if(slot.usable && slot.generation && scaleMeasurementWanted && slot.generation == scaleGeneration)
         {
            // Masking the difference makes it correct when the counter wrapped between the stamps.
            // With a mask of 0xFF for illustration, begin 250 and end 5 give 11 ticks.
            const ULong interval = (ticks[1] - ticks[0]) & timestampMask;
            measurementSerial++;
            scaleOfMeasurement = slot.scale;
            scaleGpuMs = Flt(Dbl(interval) * msPerTick);
            measurementReady = scaleGpuMs > 0 && scaleOfMeasurement >= 0.5f && scaleOfMeasurement <= 1;
         }
      }
   }

   // Counts only the unbroken run from stamp 0. If stamp 3 is absent, n is 3 and later stamps are
   // ignored, so no query that was never written is asked for.
   Int n = 0;
   while(n < 7 && slot.stampWritten[n]) n++;
   if(n >= 2)
   {
      ULong t[7] = {};
      if(GetQueryPoolResults()(VkLogicalDevice, queryPool, first, UInt(n), sizeof(ULong) * UInt(n), t, sizeof(ULong), VK_QUERY_RESULT_64_BIT) == VK_SUCCESS)
      {
         for(Int i = 0; i < n; i++) t[i] &= timestampMask;
         // n stamps bound n - 1 phases. Entries past the run keep the values of an earlier frame,
         // while the total spans just the stamps that were read.
         for(Int i = 0; i < n - 1 && i < 6; i++) phaseMs[i] = Flt(Dbl((t[i + 1] - t[i]) & timestampMask) * msPerTick);
         totalMs = Flt(Dbl((t[n - 1] - t[0]) & timestampMask) * msPerTick);
         resultsSeen = true;
      }
   }
   if(readBackHook) readBackHook(*this);
}

// The pool is destroyed only while the device still exists, and Vulkan demands that no submitted
// work still uses it. The phase and kick timing requests survive for the next create; the scale
// measurement has to be asked for again.
void GpuProfileClass::del()
{
   const ScopedSyncLock guard(lock);
   active = frameOpen = phaseStampsWanted = endStampWanted = false;
   VkRGProfile.shut();
   if(queryPool && VkLogicalDevice) DestroyQueryPool()(VkLogicalDevice, queryPool, nullptr);
   queryPool = nullptr;
   openedIn = nullptr;
   phaseTimingOn = created = scaleMeasurementWanted = false;
}

} // namespace TG
