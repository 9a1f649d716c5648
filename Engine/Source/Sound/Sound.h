#pragma once
// The sound system's state that the application shell starts, wakes and closes. The shell opens
// the device and starts the "TG.Sound" thread; SoundThreadFunc, SoundVolumeChanged and ShutSound
// stand in here for the sound system's own.
#include "Misc/Base.h"
#include "Misc/Sync.h"
#include "Platform/SoundDevice.h"

namespace TG {

constexpr Int SoundEfxFunctions = 13;
extern CChar8 *const SoundEfxNames[SoundEfxFunctions]; // looked up in this order, stopping at the first missing

extern SyncLock  SoundDeviceLock;          // held while the device starts and while it is released
extern Bool      SoundInitialised;         // the start-up has begun the sound set-up
extern Bool      SoundDeviceReady;         // a context exists
extern Bool      SoundEfxReady;            // the effects extension and all its entry points are there
extern Ptr       SoundEfx[SoundEfxFunctions];
extern Platform::SoundDeviceHandles SoundDevice;
extern Flt       SoundMasterVolume;        // 1 until the exit fade lowers it
extern Flt       SoundGroupPriorityBias[5];
extern Dbl       SoundLastPassTime;        // Time's current time at the sound thread's last pass
extern SyncEvent SoundWake;                // auto-reset: set after each state update and by the exit fade

void InitSound         ();                 // once per process: device, context, effects, the thread even without a device
Bool SoundDebug        ();                 // TG_SND_DEBUG, read once: non-zero turns the "[Snd]" lines on
Int  SoundCount        ();                 // sounds in the sound list
Bool SoundThreadRunning();
void SoundThreadStop   ();                 // the thread asked to stop, woken and joined
Bool SoundThreadFunc   ();                 // one pass of the sound thread; true to go on
void SoundVolumeChanged();                 // the master volume applies to every sound again
void ShutSound         ();                 // the thread stopped, then the context and device released

} // namespace TG
