#include "Sound/Sound.h"

#include "Application/Seams.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"
#include "Platform/ShellThread.h"

#include <atomic>

namespace TG {

CChar8 *const SoundEfxNames[SoundEfxFunctions] = {
   "alGenEffects", "alDeleteEffects", "alEffecti", "alEffectf", "alEffectfv",
   "alGenAuxiliaryEffectSlots", "alDeleteAuxiliaryEffectSlots", "alAuxiliaryEffectSloti", "alAuxiliaryEffectSlotf",
   "alGenFilters", "alDeleteFilters", "alFilteri", "alFilterf",
};

SyncLock  SoundDeviceLock;
Bool      SoundInitialised = false;
Bool      SoundDeviceReady = false;
Bool      SoundEfxReady = false;
Ptr       SoundEfx[SoundEfxFunctions] = {};
Platform::SoundDeviceHandles SoundDevice;
Flt       SoundMasterVolume = 1;
Flt       SoundGroupPriorityBias[5] = {};
Dbl       SoundLastPassTime = 0;
SyncEvent SoundWake{true};

namespace {

constexpr std::size_t SoundThreadStack = 1 << 20;
constexpr Int         TimeCritical = 3;

// The thread ends only by being asked to: want-stop, a wake, then the join.
struct SoundThreadRecord {
  ~SoundThreadRecord() { stop(); }

   Bool start();
   void stop ();

   Platform::ShellThreadStore thread;
   std::atomic<Bool>          wantStop{false};

private:
   static void Body(void *record);
};

SoundThreadRecord SoundThread;
Bool              SoundStarted = false;   // the start-up runs once per process

void SoundThreadRecord::Body(void *record)
{
   const SoundThreadRecord &self = *static_cast<const SoundThreadRecord *>(record);
   while(!self.wantStop.load(std::memory_order_acquire) && SoundThreadFunc()) {}
}

Bool SoundThreadRecord::start()
{
   wantStop.store(false, std::memory_order_relaxed);
   return Platform::ShellThreadStart(thread, Body, this, SoundThreadStack, "TG.Sound", TimeCritical);
}

// A destructor that runs on the thread itself does not wait for itself.
void SoundThreadRecord::stop()
{
   if(!thread.started) return;
   wantStop.store(true, std::memory_order_release);
   SoundWake.signal();
   if(Platform::ShellThreadIsCurrent(thread)) return;
   Platform::ShellThreadJoin(thread);
}

void LoadEfx()
{
   SoundEfxReady = false;
   if(!Platform::SoundDeviceHasEfx())
   {
      if(SoundDebug()) LogLineSeam(u"[Snd] ALC_EXT_EFX not present — reverb/filter APIs are no-ops");
      return;
   }
   for(Int i = 0; i < SoundEfxFunctions; i++)
   {
      SoundEfx[i] = Platform::SoundProcAddress(SoundEfxNames[i]);
      if(SoundEfx[i]) continue;
      if(SoundDebug()) LogLineSeam("[Snd] ALC_EXT_EFX present but function pointers missing");
      return;
   }
   SoundEfxReady = true;
   if(SoundDebug()) LogLineSeam(Str(u"[Snd] EFX ready — aux sends per source: ") + Platform::SoundDeviceAuxSends(SoundDevice));
}

} // namespace

void InitSound()
{
   const ScopedSyncLock guard(SoundDeviceLock);
   if(SoundStarted) return;
   TraceStartStep("InitSound");
   SoundStarted = true;
   SoundInitialised = true;
   // The back end search's complaints on a machine without a sound card belong in the log.
   Platform::SoundDeviceRouteErrors([](const char *line) { LogLineSeam(Str("[Snd] ") + Str(line)); });
   if(Platform::SoundDeviceOpen(SoundDevice))
   {
      LoadEfx();
      SoundDeviceReady = true;
   }
   SoundGroupPriorityBias[1] = 1;
   SoundLastPassTime = Time.curTime();
   if(!SoundThread.start()) SoundThread.thread = {};
}

Bool SoundThreadRunning() { return SoundThread.thread.started; }

// The sound system's own shut-down calls this first; the stand-in below does too.
void SoundThreadStop()
{
   SoundThread.stop();
   SoundWake.signal();
}

Bool SoundDebug()
{
   static const Bool on = [] {
      CChar8 *const value = Platform::GetEnv("TG_SND_DEBUG");
      return value && TextToInt(value) != 0;
   }();
   return on;
}

} // namespace TG
