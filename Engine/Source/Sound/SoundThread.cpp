// The sound thread's pass, its stop and the sound system's shut-down, the device pause and the
// setters of the system-wide state.
#include "Sound/Sound.h"

#include "Misc/Cpu.h"
#include "Misc/Time.h"
#include "Misc/Vec.h"
#include "Sound/Music.h"
#include "Sound/SoundSource.h"

#include <algorithm>

namespace TG {
namespace {

constexpr Flt OwnsSourceBonus = 0.01f;     // a sound that already plays keeps its source against equals
constexpr Int UpdateThreadsMax = 1;        // update threads, the sound thread included

Memc<SoundSource *> VirtualOpens;          // virtual sounds whose streams open after the list lock; sound thread only

void PauseAll()
{
   for(Int i = 0; i < SoundPlaying.elms(); i++) if(const UInt source = SoundPlaying[i]->al.source) Platform::SoundSourcePause(source);
   SoundDevicePause(true);
   SoundControl.fetch_or(SOUND_PAUSED);
}

// The pass time restarts here: no time passes for fades and virtual sounds across a pause.
void ResumeAll()
{
   SoundDevicePause(false);
   for(Int i = 0; i < SoundPlaying.elms(); i++) if(const UInt source = SoundPlaying[i]->al.source) Platform::SoundSourcePlay(source);
   SoundControl.fetch_and(~SOUND_PAUSED);
   SoundLastPassTime = Time.curTime();
}

void ControlStep()
{
   for(Int flags = SoundControl.load(std::memory_order_acquire); flags;)
   {
      const Bool wanted = flags & SOUND_PAUSE_WANTED, paused = flags & SOUND_PAUSED;
      if(wanted != paused)
      {
         if(wanted) PauseAll(); else ResumeAll();
      }
      if(flags & SOUND_SYNC_WANTED)
      {
         SoundDone.signal();
         SoundSyncLock.lock(); // the asking thread holds it until it is done and has cleared its bit
         SoundSyncLock.unlock();
      }
      if(!(flags & SOUND_PAUSE_WANTED)) return;
      SoundWake.wait(-1);
      flags = SoundControl.load(std::memory_order_acquire);
   }
}

Flt Priority(const SoundSource &s)
{
   if(!s.playing.load(std::memory_order_acquire)) return -1;
   Flt p = s.volume;
   if(s.positional)
   {
      const Flt dx = s.pos[0] - SoundListener.pos[0], dy = s.pos[1] - SoundListener.pos[1], dz = s.pos[2] - SoundListener.pos[2];
      const Flt d2 = dx * dx + dy * dy + dz * dz, r = s.effectiveRange, r2 = r * r;
      if(d2 > r2) p *= r2 / d2;
   }
   p += SoundGroupState[s.group].priorityBias;
   if(s.al.source) p += OwnsSourceBonus;
   return p;
}

Int HigherFirst(const SoundSource &a, const SoundSource &b) { return a.priority > b.priority ? -1 : a.priority < b.priority ? 1 : 0; }

// Fades, removals and priorities, from the last record to the first.
void RankSounds(const Flt delta)
{
   for(Int i = SoundList.elms() - 1; i >= 0; i--)
   {
      SoundSource &s = SoundList[i];
      if(const Flt speed = s.fadeSpeed)
      {
         const Flt level = s.fadeLevel + delta * speed;
         if(level > 1)
         {
            s.fadeLevel = 1;
            s.fadeSpeed = 0;
         }
         else if(level < 0) s.stop();
         else s.fadeLevel = level;
         s.changed.fetch_or(SOUND_CHANGE_VOLUME);
      }
      if(s.changed.load(std::memory_order_acquire) & SOUND_DELETE)
      {
         SoundList.removeValid(i, true);
         continue;
      }
      s.priority = Priority(s);
   }
}

// A virtual sound keeps its time: taken from its source, or advanced here when it does not loop.
void MakeVirtual(SoundSource &s, const Flt delta)
{
   if(s.al.source)
   {
      if(!(s.changed.load(std::memory_order_acquire) & (SOUND_CHANGE_TIME | SOUND_CHANGE_USER_TIME))) s.playTime.store(s.time());
      s.al.del();
      s.started = false;
      s.lastQueued = 255;
      return;
   }
   if(!s.playing.load(std::memory_order_acquire) || s.loop) return;
   s.playTime.fetch_add(delta * s.effectiveSpeed);
   // Opening can decode a whole file: it waits until the list lock is left.
   if(!s.streamOpened.load(std::memory_order_acquire)) VirtualOpens.add(&s);
   else if(s.streamData.format.total >= 0 && s.length() <= s.playTime.load()) s.stop();
}

void ChooseAudible(const Flt delta)
{
   Int taken = 0;
   if(SoundDeviceReady)
      for(; taken < SoundList.elms() && taken < SoundAudibleMax && SoundList[taken].priority > SoundAudibleFloor; taken++)
         SoundPlaying.add(&SoundList[taken]);
   for(Int i = taken; i < SoundList.elms(); i++) if(!SoundList[i].finished.load(std::memory_order_acquire)) MakeVirtual(SoundList[i], delta);
}

// Records stay valid after the list lock: only this thread removes them.
void OpenVirtualStreams()
{
   for(Int i = 0; i < VirtualOpens.elms(); i++)
   {
      SoundSource &s = *VirtualOpens[i];
      s.stream();
      if(s.streamData.format.total >= 0 && s.length() <= s.playTime.load()) s.stop();
   }
   VirtualOpens.clear();
}

void SendListener()
{
   const Int bits = SoundListener.changed.exchange(0);
   if(!SoundDevice.context) return;
   const SoundListenerState &l = SoundListener;
   if(bits & LISTENER_POS) Platform::SoundListenerVec(Platform::SOUND_POSITION, l.pos[0], l.pos[1], l.pos[2]);
   if(bits & LISTENER_VEL) Platform::SoundListenerVec(Platform::SOUND_VELOCITY, l.vel[0], l.vel[1], l.vel[2]);
   if(bits & LISTENER_ORIENT)
   {
      const Flt orientation[6] = {-l.dir[0], -l.dir[1], -l.dir[2], l.up[0], l.up[1], l.up[2]};
      Platform::SoundListenerOrientation(orientation);
   }
}

Bool NothingToPlay = false;   // the sound thread's own: its last pass found no sound record and no music

// With one update thread the pool has no workers and every sound updates here, in list order.
void UpdateAudible()
{
   const Int wanted = std::min(CPU.threads, UpdateThreadsMax) - 1;
   if(wanted != SoundUpdatePool.threads())
   {
      SoundUpdatePool.del();
      SoundUpdatePool.create(wanted, SoundThread.priority(), "TG.Sound #");
   }
   SoundScratchBuffers.setNum(SoundUpdatePool.threads() + 1);
   for(Int i = 0; i < SoundPlaying.elms(); i++) SoundPlaying[i]->update(0);
}

} // namespace

Bool SoundThreadFunc()
{
   // A pass with nothing to play has no work: the thread sleeps until a frame, a setter or the stop wakes it.
   SoundWake.wait(NothingToPlay ? -1 : SoundWaitMs);
   ControlStep();
   Bool music;
   {
      const ScopedSyncLock musicLock(SoundMusicLock);
      MusicPlayersStep();
      music = MusicPlayer1.current >= 0 || MusicPlayer2.current >= 0;
   }
   SoundPlaying.clear();
   const Dbl now = Time.curTime();
   const Flt delta = Flt(now - SoundLastPassTime);
   SoundLastPassTime = now;
   if(SoundEfxReady) // waits for a positional source's registration still in progress
   {
      const ScopedSyncLock efx(SoundEfxLock);
   }
   {
      const ScopedSyncLock list(SoundListLock);
      RankSounds(delta);
      SoundList.sort(HigherFirst);
      ChooseAudible(delta);
      NothingToPlay = !music && !SoundList.elms();
   }
   OpenVirtualStreams();
   if(SoundPlaying.elms())
   {
      SendListener();
      UpdateAudible();
   }
   SoundPasses.fetch_add(1, std::memory_order_relaxed);
   return true;
}

Int SoundCount()
{
   const ScopedSyncLock list(SoundListLock);
   return SoundList.elms();
}

void SoundVolumeChanged()
{
   const ScopedSyncLock list(SoundListLock);
   for(Int i = 0; i < SoundList.elms(); i++) SoundList[i].changed.fetch_or(SOUND_CHANGE_VOLUME);
}

// Waits for the thread without a limit: it is never killed, since it may hold the sound locks.
void SoundThreadStop()
{
   if(SoundThread.active()) SoundThread.stop(); // a paused thread is resumed by the stop
   SoundControl.fetch_and(~SOUND_PAUSE_WANTED);
   SoundWake.signal();
   SoundWake.signal();
   if(!SoundOnThread()) SoundThread.del();
   SoundScratchBuffers.del();
   const ScopedSyncLock list(SoundListLock);
   const ScopedSyncLock device(SoundDeviceLock);
   SoundPlaying.del();
   VirtualOpens.del();
   SoundList.del();
}

void ShutSound()
{
   SoundDeviceReady = false;
   SoundInitialised = false;
   SoundThreadStop();
   {
      const ScopedSyncLock music(SoundMusicLock);
      MusicPlayersShut();
   }
   {
      const ScopedSyncLock device(SoundDeviceLock);
      if(SoundEfxReady)
      {
         for(Int i = 1; i >= 0; i--)
         {
            Platform::SoundEfxDelete(SoundEfx[EFX_DELETE_SLOTS], SoundEfxSlots[i]);
            Platform::SoundEfxDelete(SoundEfx[EFX_DELETE_EFFECTS], SoundEfxEffects[i]);
            SoundEfxSlots[i] = SoundEfxEffects[i] = 0;
         }
         for(Int i = 0; i < 2; i++)
         {
            Platform::SoundEfxDelete(SoundEfx[EFX_DELETE_FILTERS], SoundEfxFilters[i]);
            SoundEfxFilters[i] = 0;
         }
      }
      SoundEfxReady = false;
      {
         const ScopedSyncLock efx(SoundEfxLock);
         SoundEfxSources.del();
      }
      Platform::SoundDeviceClose(SoundDevice);
      SoundDeviceName.del();
   }
   SoundStartedReset();
}

void SoundDevicePause(const Bool pause)
{
   static Ptr                       known = nullptr; // the device the entry points were looked up for
   static Platform::SoundDeviceFunc pauseFunc = nullptr, resumeFunc = nullptr;
   Ptr const device = SoundDevice.device;
   if(!device) return;
   if(device != known)
   {
      known = device;
      Platform::SoundDevicePauseFuncs(device, pauseFunc, resumeFunc);
   }
   if(const Platform::SoundDeviceFunc func = pause ? pauseFunc : resumeFunc) func(device);
}

void SoundPause(const Bool pause)
{
   if(pause) SoundControl.fetch_or(SOUND_PAUSE_WANTED); else SoundControl.fetch_and(~SOUND_PAUSE_WANTED);
   SoundWake.signal();
}

namespace {

void StoreVec(std::atomic<Flt> (&to)[3], const Vec &v)
{
   to[0].store(v.x, std::memory_order_relaxed);
   to[1].store(v.y, std::memory_order_relaxed);
   to[2].store(v.z, std::memory_order_relaxed);
}

void ListenerChanged(const Int bits)
{
   SoundListener.changed.fetch_or(bits);
   SoundWake.signal();
}

Int GroupIndex(const Int group) { return std::clamp(group, 0, SoundGroups - 1); }

} // namespace

void SoundListenerPos(const Vec &pos) { StoreVec(SoundListener.pos, pos); ListenerChanged(LISTENER_POS); }
void SoundListenerVel(const Vec &vel) { StoreVec(SoundListener.vel, vel); ListenerChanged(LISTENER_VEL); }

void SoundListenerOrient(const Vec &dir, const Vec &up)
{
   StoreVec(SoundListener.dir, dir);
   StoreVec(SoundListener.up, up);
   ListenerChanged(LISTENER_ORIENT);
}

void SoundGroupVolume(const Int group, const Flt volume)
{
   SoundGroupState[GroupIndex(group)].volume = volume;
   SoundVolumeChanged();
   SoundWake.signal();
}

// The sounds of the group filter from their next fill; the fill turns the filter off again.
void SoundGroupLowPass(const Int group, const Flt amount)
{
   const Int g = GroupIndex(group);
   SoundGroupState[g].lowPass = amount;
   if(amount != 0)
   {
      const ScopedSyncLock list(SoundListLock);
      for(Int i = 0; i < SoundList.elms(); i++) if(SoundList[i].group == g) SoundList[i].filterActive = true;
   }
   SoundWake.signal();
}

void SoundGroupPriority(const Int group, const Flt bias)
{
   SoundGroupState[GroupIndex(group)].priorityBias = bias;
   SoundWake.signal();
}

// The thread answers between its passes and then waits here for the sync lock.
SoundSync::SoundSync()
{
   SoundSyncLock.lock();
   SoundDone.reset();
   SoundControl.fetch_or(SOUND_SYNC_WANTED);
   SoundWake.signal();
   if(SoundOnThread()) return;
   while(!SoundDone.wait(SoundWaitMs))
      if(!SoundThread.active()) return;
}

SoundSync::~SoundSync()
{
   SoundControl.fetch_and(~SOUND_SYNC_WANTED);
   SoundSyncLock.unlock();
}

} // namespace TG
