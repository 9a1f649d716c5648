#include "Graphics/RenderGraph/GpuProfile.h"

#include "Graphics/RenderGraph/VkRGProfile.h"

namespace TG {

GpuProfileClass GpuProfile;

// No device exists yet to read timestamp facts from or to make the pool on: the profiler stays
// disabled, and every later demand tries again.
void GpuProfileClass::create()
{
   const ScopedSyncLock guard(lock);
}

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

Bool GpuProfileClass::valid()
{
   if(!active) return false;
   const ScopedSyncLock guard(lock);
   return phaseTimingOn;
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

void GpuProfileClass::stopScaleMeasurement()
{
   const ScopedSyncLock guard(lock);
   if(scaleMeasurementWanted) measurementReady = false;
   scaleMeasurementWanted = false;
   active = queryPool && created && (phaseTimingOn || kickTimingWanted);
}

// The frame's stamps go into the frame command buffer, which the device code owns; until it
// hands one over, an opened frame records nothing and no slot becomes pending.
void GpuProfileClass::openFrame(Flt)
{
   if(!active && !VkRGProfile.profilerOn && !frameOpen) return;
   const ScopedSyncLock guard(lock);
   frameOpen = phaseStampsWanted = endStampWanted = false;
}

void GpuProfileClass::closeFrame()
{
   if(!active && !VkRGProfile.profilerOn && !frameOpen) return;
   const ScopedSyncLock guard(lock);
   if(!endStampWanted || !created || !queryPool || currentSlot < 0) return;
   frameOpen = phaseStampsWanted = endStampWanted = false;
}

void GpuProfileClass::del()
{
   const ScopedSyncLock guard(lock);
   active = frameOpen = phaseStampsWanted = endStampWanted = false;
   VkRGProfile.shut();
   queryPool = nullptr;
   phaseTimingOn = created = scaleMeasurementWanted = false;
}

} // namespace TG
