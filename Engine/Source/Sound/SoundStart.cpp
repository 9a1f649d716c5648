// The sound system's process-wide state, the device start-up and the "TG.Sound" thread record.
#include "Sound/Sound.h"

#include "Application/Seams.h"
#include "Memory/Mem.h"
#include "Misc/Number.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"
#include "Sound/Music.h"
#include "Sound/SoundBank.h"
#include "Sound/SoundSource.h"

#include <new>

namespace TG {

CChar8 *const SoundEfxNames[SoundEfxFunctions] = {
   "alGenEffects", "alDeleteEffects", "alEffecti", "alEffectf", "alEffectfv",
   "alGenAuxiliaryEffectSlots", "alDeleteAuxiliaryEffectSlots", "alAuxiliaryEffectSloti", "alAuxiliaryEffectSlotf",
   "alGenFilters", "alDeleteFilters", "alFilteri", "alFilterf",
};

SoundScratch::~SoundScratch() { MemFree(data); }

// Destroyed in reverse: the thread first (it uses everything above it), the records before the
// locks and events their destructors take.
SyncLock  SoundDeviceLock;
SyncLock  SoundListLock;
SyncLock  SoundStreamLock;
SyncLock  SoundSyncLock;
SyncLock  SoundMusicLock;
SyncLock  SoundEfxLock;
SyncEvent SoundWake{true};
SyncEvent SoundDone{true};
std::atomic<Bool> SoundInitialised{false};
std::atomic<Bool> SoundDeviceReady{false};
std::atomic<Bool> SoundEfxReady{false};
Ptr       SoundEfx[SoundEfxFunctions] = {};
UInt      SoundEfxSlots[2] = {}, SoundEfxEffects[2] = {}, SoundEfxFilters[2] = {};
Memc<SoundEfxRecord> SoundEfxSources;
Platform::SoundDeviceHandles SoundDevice;
Str8      SoundDeviceName;
std::atomic<Flt> SoundMasterVolume{1};
SoundGroup SoundGroupState[SoundGroups];
SoundListenerState SoundListener;
std::atomic<Int> SoundControl{0};
std::atomic<Long> SoundPasses{0};
Memx<SoundSource> SoundList(32);
Memc<SoundSource *> SoundPlaying;
Dbl       SoundLastPassTime = 0;
Mems<SoundScratch> SoundScratchBuffers;
ThreadPool SoundUpdatePool;
// Defined here, after the list and before the thread record: exit stops the thread before the
// players, the table and the bank go, and the players release their records while the list stands.
SoundBankClass  SoundBank;
Memb<SoundName> SoundNames(32);
MusicPlayer     MusicPlayer1(1), MusicPlayer2(2);

namespace {

constexpr Int TimeCritical = 3;

std::atomic<ULong> SoundThreadId{0};       // the system id of the thread running the passes
Bool               SoundStarted = false;   // under SoundDeviceLock: InitSound ran and ShutSound did not follow yet

// Exit destroys the record, which waits for the thread; a thread that ends the process itself
// must not wait for itself, so there the record is left as it is.
struct SoundThreadHolder {
   SoundThreadHolder() { new(storage) Thread; }
  ~SoundThreadHolder() { if(!SoundOnThread()) thread().~Thread(); }
   Thread &thread() { return *std::launder(reinterpret_cast<Thread *>(storage)); }

   alignas(Thread) unsigned char storage[sizeof(Thread)];
};

SoundThreadHolder SoundThreadRecord;

Bool SoundThreadPass(Thread &)
{
   SoundThreadId.store(Platform::CurrentThreadId(), std::memory_order_relaxed);
   return SoundThreadFunc();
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

Thread &SoundThread = SoundThreadRecord.thread();

Bool SoundOnThread() { return SoundThreadId.load(std::memory_order_relaxed) == Platform::CurrentThreadId(); }

namespace {

// Under SoundDeviceLock: the device opening and the thread that InitSound left for after the first
// frame. The atomic copy lets the main loop ask each frame without taking the lock.
Bool              SoundDeviceWaits = false, SoundThreadWanted = false;
std::atomic<Bool> SoundDeviceWaitsFlag{false};

// The device, its context and effects, then the thread, which runs whether or not a device opened.
void OpenSoundDevice()
{
   SoundDeviceWaits = false;
   SoundDeviceWaitsFlag = false;
   TraceStartStep("SoundDevice.open");
   // The back end search's complaints on a machine without a sound card belong in the log.
   Platform::SoundDeviceRouteErrors([](const char *line) { LogLineSeam(Str("[Snd] ") + Str(line)); });
   if(Platform::SoundDeviceOpen(SoundDevice))
   {
      SoundDeviceName = Platform::SoundDeviceName(SoundDevice);
      LoadEfx();
      SoundDeviceReady = true;
   }
   SoundLastPassTime = Time.curTime();
   if(!SoundThreadWanted) return;
   SoundThreadId.store(0, std::memory_order_relaxed);
   // A refused raise to time-critical leaves the thread at the process's level.
   if(SoundThread.create(SoundThreadPass, nullptr, TimeCritical, true, "TG.Sound")) SoundThread.resume();
}

} // namespace

void InitSound(Bool startThread, Bool deviceAfterFirstFrame)
{
   const ScopedSyncLock guard(SoundDeviceLock);
   if(SoundStarted) return;
   TraceStartStep("InitSound");
   SoundStarted = true;
   SoundInitialised = true;   // sounds may be made at once; they play once the thread runs
   SoundGroupState[1].priorityBias = 1;
   SoundThreadWanted = startThread;
   SoundLastPassTime = Time.curTime();
   if(!deviceAfterFirstFrame)
   {
      OpenSoundDevice();
      return;
   }
   SoundDeviceWaits = true;
   SoundDeviceWaitsFlag = true;
}

void OpenDeferredSoundDevice()
{
   if(!SoundDeviceWaitsFlag.load(std::memory_order_relaxed)) return;
   const ScopedSyncLock guard(SoundDeviceLock);
   if(SoundDeviceWaits) OpenSoundDevice();
}

Bool SoundThreadRunning() { return SoundThread.active(); }

// Under the device lock, so a shut-down and a new start-up follow each other whole.
void SoundStartedReset()
{
   const ScopedSyncLock guard(SoundDeviceLock);
   SoundStarted = false;
   SoundDeviceWaits = false;   // a device never opened stays closed
   SoundDeviceWaitsFlag = false;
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
