#pragma once
// The sound system: one OpenAL device played from the "TG.Sound" thread. Any thread creates
// sound records (Sound/SoundSource.h) in the sound list and writes their parameters with change
// bits; each pass of the thread fades and ranks every sound, gives sources to the loudest 32 and
// feeds their buffers. Lock order: music lock, then sound list lock, then device lock; none of
// them is held while a stream decodes.
#include "Memory/Memc.h"
#include "Memory/Mems.h"
#include "Memory/Memx.h"
#include "Misc/Base.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Thread.h"
#include "Misc/ThreadPool.h"
#include "Platform/SoundDevice.h"

#include <atomic>

namespace TG {

struct SoundSource;
struct Vec;

constexpr Int SoundEfxFunctions = 13;
extern CChar8 *const SoundEfxNames[SoundEfxFunctions]; // looked up in this order, stopping at the first missing
enum SOUND_EFX : Int { EFX_GEN_EFFECTS, EFX_DELETE_EFFECTS, EFX_EFFECTI, EFX_EFFECTF, EFX_EFFECTFV, EFX_GEN_SLOTS, EFX_DELETE_SLOTS,
                       EFX_SLOTI, EFX_SLOTF, EFX_GEN_FILTERS, EFX_DELETE_FILTERS, EFX_FILTERI, EFX_FILTERF };

constexpr Int  SoundGroups       = 5;      // 0 default, 1 and 2 the music players, 3 free, 4 interface sounds
constexpr Int  SoundAudibleMax   = 32;     // sounds that own a source at a time
constexpr Flt  SoundAudibleFloor = 0.02f;  // a priority at or below it is never audible
constexpr Flt  SoundRangeScale   = 1;      // every sound's range is multiplied by it
constexpr Int  SoundWaitMs       = 25;     // longest sleep of a pass between wakes

enum SOUND_CONTROL : Int { SOUND_PAUSED = 1, SOUND_PAUSE_WANTED = 2, SOUND_SYNC_WANTED = 4 };
enum SOUND_LISTENER_CHANGE : Int { LISTENER_POS = 1, LISTENER_VEL = 2, LISTENER_ORIENT = 4, LISTENER_ALL = 15 };

struct SoundGroup {                        // written by any thread, read by the sound thread
   std::atomic<Flt> volume{1};
   std::atomic<Flt> priorityBias{0};
   std::atomic<Flt> lowPass{0};            // 0..1
};

struct SoundListenerState {
   std::atomic<Flt> dir[3]{{0}, {0}, {1}}, up[3]{{0}, {1}, {0}}, pos[3]{{0}, {0}, {0}}, vel[3]{{0}, {0}, {0}};
   std::atomic<Int> changed{LISTENER_ALL}; // LISTENER_* bits the thread has not sent yet
};

struct SoundEfxRecord { UInt source; Int serial; Byte flag; Dbl time; };

struct SoundScratch {                      // one update thread's buffer for fills past the stack block
   Ptr data = nullptr;
   Int size = 0;
  ~SoundScratch();
};

extern SyncLock  SoundDeviceLock;          // held while the device starts and while it is released
extern SyncLock  SoundListLock;            // the sound list and the playing list
extern SyncLock  SoundStreamLock;          // a stream moving into its record
extern SyncLock  SoundSyncLock;            // held by a thread that asked for a sync
extern SyncLock  SoundMusicLock;           // the music players
extern SyncLock  SoundEfxLock;             // the positional sources' registry
extern std::atomic<Bool> SoundInitialised; // the start-up has begun the sound set-up; sounds can be created
extern std::atomic<Bool> SoundDeviceReady; // a context exists
extern std::atomic<Bool> SoundEfxReady;    // the effects extension and all its entry points are there
extern Ptr       SoundEfx[SoundEfxFunctions];
extern UInt      SoundEfxSlots[2], SoundEfxEffects[2], SoundEfxFilters[2]; // none made in this system; 0 = none
extern Memc<SoundEfxRecord> SoundEfxSources;
extern Platform::SoundDeviceHandles SoundDevice;
extern Str8      SoundDeviceName;          // the opened device's specifier
extern std::atomic<Flt> SoundMasterVolume; // 1 until the exit fade lowers it
extern SoundGroup SoundGroupState[SoundGroups];
extern SoundListenerState SoundListener;
extern std::atomic<Int> SoundControl;      // SOUND_CONTROL bits
extern Memx<SoundSource> SoundList;        // every sound record, 32 per block; under SoundListLock
extern Memc<SoundSource *> SoundPlaying;   // the sounds of the current pass that own or get a source
extern Dbl       SoundLastPassTime;        // Time's current time at the sound thread's last pass
extern SyncEvent SoundWake;                // auto-reset: set after each state update, by the exit fade and by the setters
extern SyncEvent SoundDone;                // auto-reset: the thread is holding still for a sync
extern Thread    &SoundThread;             // "TG.Sound"
extern std::atomic<Long> SoundPasses;     // passes of SoundThreadFunc since the process began
extern ThreadPool SoundUpdatePool;         // "TG.Sound #": never given workers (one update thread)
extern Mems<SoundScratch> SoundScratchBuffers;

// Device, context, effects, then the thread, even without a device; a display's first frame need
// not wait for the device: deviceAfterFirstFrame leaves the device and the thread to OpenDeferredSoundDevice.
void InitSound         (Bool startThread = true, Bool deviceAfterFirstFrame = false);
void OpenDeferredSoundDevice();            // what InitSound left waiting, once; nothing otherwise
Bool SoundDebug        ();                 // TG_SND_DEBUG, read once: non-zero turns the "[Snd]" lines on
Int  SoundCount        ();                 // sounds in the sound list
Bool SoundThreadRunning();
Bool SoundOnThread     ();                 // the calling thread runs the sound thread's passes
void SoundStartedReset ();                 // a start-up may follow again (ShutSound)
Bool SoundThreadFunc   ();                 // one pass of the sound thread; always true
void SoundThreadStop   ();                 // the thread stopped and joined, every record destroyed
void SoundVolumeChanged();                 // every sound re-applies its gain at the next pass
void ShutSound         ();                 // thread, records, music players, then the context and device released
void SoundDevicePause  (Bool pause);       // the whole device, where the library offers it

// Setters no caller in the launcher uses; each sets its bits and wakes the thread.
void SoundPause          (Bool pause);     // every playing source and the device pause until the resume
void SoundListenerPos    (const Vec &pos);
void SoundListenerVel    (const Vec &vel);
void SoundListenerOrient (const Vec &dir, const Vec &up);
void SoundGroupVolume    (Int group, Flt volume);
void SoundGroupLowPass   (Int group, Flt amount);
void SoundGroupPriority  (Int group, Flt bias);

struct SoundSync {                         // the sound thread holds still between its passes for this scope
   SoundSync();
  ~SoundSync();
   SoundSync(const SoundSync &) = delete;
   SoundSync &operator=(const SoundSync &) = delete;
};

// The music players' steps of each pass and their shut-down (Sound/Music.h).
void MusicPlayersStep();                   // under SoundMusicLock
void MusicPlayersShut();                   // under SoundMusicLock

} // namespace TG
