/*
 * Crossfades music tracks that are named by their index in a shared table of file names. On each
 * pass `step` compares what is left of the current track with the fade-out time, `pickNext` yields
 * an index, and `play` arranges the two slots, starts or revives a sound and records the index in
 * the history. A slot and its index must move together, or playing times would be saved to the
 * wrong table entry. `step` calls `play` with SoundMusicLock held and `play` takes it again, so
 * the lock has to be re-entrant; helpers without a lock rely on their caller's.
 */
#include "Sound/Music.h"

#include "Misc/Text.h"
#include "Platform/Process.h"
#include "Sound/Sound.h"

namespace TG {

namespace {

Bool Separator(Char c) { return c == '/' || c == '\\'; }

Int Length(CChar *t)
{
   Int n = 0;
   while(t[n]) n++;
   return n;
}

Int WithoutTrailingSeparator(CChar *t, Int n) { return n > 0 && Separator(t[n - 1]) ? n - 1 : n; }

// Letter case through the sort weights, and either separator for the other.
Bool SameName(CChar *a, Int an, CChar *b, Int bn)
{
   if(an != bn) return false;
   for(Int i = 0; i < an; i++)
   {
      if(Separator(a[i]) && Separator(b[i])) continue;
      if(CharOrder(a[i]) != CharOrder(b[i])) return false;
   }
   return true;
}

// `bits` must lie in 1 to 63: at 0 the right shift would be by 64, which is undefined for a 64-bit
// value.
ULong RotateLeft(ULong v, Int bits) { return v << bits | v >> (64 - bits); }

// Changes the fade speed from the level the sound thread has reached; the thread moves the level
// under the list lock.
void SetFadeSpeed(SoundSource &s, Flt speed)
{
   const ScopedSyncLock list(SoundListLock);
   s.setFade(s.fadeLevel, speed);
}

Bool Playing(const SoundHandle &h) { return h.source() && h.source()->playing; }

} // namespace

// The search and the insertion share one lock, so two threads asking for the same new name get one
// entry. The name is stored as given, which is why both sides are trimmed when compared:
// "Music/a/" and "music\A" share an index.
Int FindSoundName(CChar *name)
{
   if(!name || !*name) return -1;
   const Int n = WithoutTrailingSeparator(name, Length(name));
   const ScopedSyncLock music(SoundMusicLock);
   for(Int i = 0; i < SoundNames.elms(); i++)
   {
      const Str &file = SoundNames[i].file;
      if(SameName(file.data(), WithoutTrailingSeparator(file.data(), file.length()), name, n)) return i;
   }
   SoundNames.New().file = name;
   return SoundNames.elms() - 1;
}

Int FindSoundName(const Str &name) { return FindSoundName(name.data()); }

Int FindSoundNameUID(const UID &id)
{
   if(!id.is()) return -1;
   // 24 characters of id text and the terminator.
   Char text[25];
   return FindSoundName(id.asShortText(text));
}

Bool SoundNameToUID(Int index, UID &id)
{
   const ScopedSyncLock music(SoundMusicLock);
   if(index < 0 || index >= SoundNames.elms()) return false;
   const Str &file = SoundNames[index].file;
   return file.is() && id.fromShortText(file.data());
}

MusicPlayer::MusicPlayer(Byte g) : group(g)
{
   ULong state[2] = {};
   Platform::SystemRandomBytes(state, sizeof(state)); // a failure leaves zeros, mended below
   if(!state[0] && !state[1]) state[0] = 1;           // the all-zero state would stay zero
   s0 = state[0];
   s1 = state[1];
}

MusicPlayer::~MusicPlayer() = default;

// The index comes from the state after the step, not before it.
UInt MusicPlayer::random(UInt n)
{
   const ULong c = s0 ^ s1;
   s0 = RotateLeft(s0, 55) ^ c ^ (c << 14);
   s1 = RotateLeft(c, 36);
   return n ? UInt(s0 + s1) % n : 0;
}

void MusicPlayer::swapSlots()
{
   slots[0].swap(slots[1]);
   const Int p = previous;
   previous = current;
   current = p;
}

// A slot that is not playing is skipped, so the time saved for its track earlier survives.
void MusicPlayer::saveTime(Int slot)
{
   if(!Playing(slots[slot]) || !SoundInitialised) return;
   const Int index = slot ? current : previous;
   if(index >= 0 && index < SoundNames.elms()) SoundNames[index].savedTime = slots[slot]->playTime.load();
}

void MusicPlayer::fadeOutSlot(Int slot)
{
   if(!Playing(slots[slot]) || !SoundInitialised) return;
   saveTime(slot);
   SoundSource &s = *slots[slot].source();
   // The speed is for the full range: with 3 seconds a sound at level 1 fades at -1/3 and takes 3
   // seconds, one at 0.5 takes 1.5.
   if(fadeOutTime > 0.01f) SetFadeSpeed(s, -1 / fadeOutTime);
   else s.setFade(0, -1); // stops at the next pass
}

// A sound that already stopped keeps the time its fade-out saved: its own reads 0 by now.
void MusicPlayer::dropPrevious()
{
   saveTime(0);
   slots[0].del();
   previous = -1;
}

// `fromNothing` restarts the level at 0. Otherwise the level reached so far is kept and only the
// speed changes, so a track called back in mid-fade does not jump in loudness.
void MusicPlayer::fadeIn(SoundSource &s, Bool fromNothing)
{
   if(fadeInTime <= 0.01f) s.setFade(1, 0);
   else if(fromNothing) s.setFade(0, 1 / fadeInTime);
   else SetFadeSpeed(s, 1 / fadeInTime);
}

void MusicPlayer::startTrack(Int index, Bool resume)
{
   // Set before the sound is created, so the index counts as current even when the creation fails.
   current = index;
   slots[1].create(SoundNames[index].file, group);
   SoundSource *const s = slots[1].source();
   if(!s) return;
   s->setLoop(false);
   s->setVolume(1);
   s->setCurve(curve);
   fadeIn(*s, true);
   if(resume)
   {
      const Flt saved = SoundNames[index].savedTime;
      // With the default threshold of 10, a 180-second track left at 60 resumes there, while one
      // left at 172 has 8 seconds to go and starts from 0.
      const Flt start = s->length() - saved >= resumeThreshold ? saved : 0;
      if(start != s->playTime.load()) s->setTime(start);
   }
   s->setPcmCallback(pcm);
   s->updateFilterActive();
   s->play();
}

void MusicPlayer::play(Int a)
{
   const ScopedSyncLock music(SoundMusicLock);
   if(a < 0 || a >= SoundNames.elms())
   {
      // Both fades come before `current` is cleared, because saving slot 1's time needs that
      // index. The history is left as it is.
      fadeOutSlot(0);
      fadeOutSlot(1);
      current = -1;
      return;
   }
   // Run after a swap, when slot 0 holds the outgoing sound. Its PCM callback is taken away so
   // that only the new current track feeds it.
   const auto fadeOutOld = [this] {
      fadeOutSlot(0);
      if(SoundSource *const old = slots[0].source()) old->setPcmCallback(nullptr);
   };
   if(a == current && Playing(slots[1]))
   {
      // The current track asked for again just fades back up if enough of it remains. Near its end
      // it crossfades into a fresh copy of itself from 0, which is how a one-track playlist
      // repeats.
      if(slots[1].remaining() >= resumeThreshold) fadeIn(*slots[1].source(), false);
      else
      {
         dropPrevious();
         swapSlots();
         fadeOutOld();
         startTrack(a, false);
      }
   }else if(a == previous && Playing(slots[0]))
   {
      // The previous track is still audible, so its sound is taken back instead of a second one
      // being created.
      swapSlots();
      fadeOutOld();
      SoundSource &back = *slots[1].source();
      fadeIn(back, false);
      if(slots[1].remaining() < resumeThreshold && back.playTime.load() != 0) back.setTime(0);
      back.setPcmCallback(pcm);
      back.updateFilterActive();
   }else
   {
      // Slot 0 is emptied before the swap; otherwise its sound would land in slot 1 and be
      // replaced there with its time unsaved.
      dropPrevious();
      swapSlots();
      fadeOutOld();
      startTrack(a, true);
   }
   remember(a);
}

// `historyPos` points one past the track being played. With A B C and position 1, playing B only
// moves to 2, while playing D inserts it and gives A D B C, position 2.
void MusicPlayer::remember(Int a)
{
   if(historyLimit <= 0) return;
   if(historyPos > 0 && history[historyPos - 1] == a) return;
   if(historyPos < history.elms() && history[historyPos] == a)
   {
      historyPos++;
      return;
   }
   if(history.elms() >= historyLimit)
   {
      // A full history loses an entry from its longer side: with 4 entries, position 3 drops the
      // oldest and becomes 2, position 1 drops the last.
      if(history.elms() - historyPos < historyPos)
      {
         history.remove(0, true);
         historyPos--;
      }else history.removeLast();
   }
   history.NewAt(historyPos) = a;
   historyPos++;
}

Int MusicPlayer::fromPlaylist()
{
   if(!playlist) return -1;
   Playlist &list = *playlist;
   const Int n = list.tracks.elms(), c = list.position;
   Int pick;
   if(n == 0) pick = -1;
   else if(n == 1) pick = 0;
   else if(c < 0) pick = shuffle ? Int(random(UInt(n))) : 0;
   else if(shuffle)
   {
      pick = c;
      for(Int i = 0; i < 16 && pick == c; i++) pick = Int(random(UInt(n))); // the 16th draw stands
   }else pick = (c + 1) % n;
   // Stored even when the list is empty, so a playlist filled later starts afresh from -1. In
   // order, 3 tracks at position 2 wrap to 0.
   list.position = pick;
   return pick >= 0 && pick < n ? list.tracks[pick] : -1;
}

// Entries ahead in the history come first, but a callback, if set, has the final word and is
// handed the id of the entry ahead. The position is not moved here; `remember` does that once the
// track is played.
Int MusicPlayer::pickNext()
{
   if(historyPos < history.elms())
   {
      const Int ahead = history[historyPos];
      if(!nextTrack) return ahead;
      UID id;
      if(!SoundNameToUID(ahead, id)) id.zero();
      return FindSoundNameUID(nextTrack(id));
   }
   if(nextTrack) return FindSoundNameUID(nextTrack(UID()));
   return fromPlaylist();
}

void MusicPlayer::step()
{
   const ScopedSyncLock music(SoundMusicLock);
   if(current < 0) return;
   if(slots[1].remaining() > fadeOutTime) return;
   play(pickNext());
}

void MusicPlayer::shut()
{
   const ScopedSyncLock music(SoundMusicLock);
   slots[0].del();
   slots[1].del();
   previous = current = -1;
   playlist = nullptr;
   nextTrack = nullptr;
}

void MusicPlayer::setPlaylist(Playlist *list)
{
   const ScopedSyncLock music(SoundMusicLock);
   playlist = list;
}

void MusicPlayer::setNextTrack(MusicNextTrack callback)
{
   const ScopedSyncLock music(SoundMusicLock);
   nextTrack = callback;
}

void MusicPlayer::setHistoryLimit(Int limit)
{
   const ScopedSyncLock music(SoundMusicLock);
   historyLimit = limit > 0 ? limit : 0;
   while(history.elms() > historyLimit)
   {
      history.remove(0, true);
      // The position follows its entry down: 5 entries at position 4 cut to 3 end at position 2.
      if(historyPos > 0) historyPos--;
   }
}

void MusicPlayer::setPcmCallback(SoundPcmCallback *callback)
{
   const ScopedSyncLock music(SoundMusicLock);
   // The current sound keeps its callback; the new one is handed over when `play` next starts or
   // revives a track.
   pcm = callback;
}

void MusicPlayersStep()
{
   MusicPlayer1.step();
   MusicPlayer2.step();
}

// The players let go of their indices before the table is emptied. The table is deleted without a
// lock taken here, so the caller must hold SoundMusicLock.
void MusicPlayersShut()
{
   MusicPlayer1.shut();
   MusicPlayer2.shut();
   SoundNames.del();
}

} // namespace TG
