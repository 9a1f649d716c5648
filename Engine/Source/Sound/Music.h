#pragma once
// The music players and the sound-name table. Tracks are indices into the table, a list of file
// names that only grows until ShutSound; each entry remembers where its track was left. Each player
// owns two sounds: slot 1 the current track, slot 0 the previous one fading out. The sound thread
// steps both players every pass under the music lock; when the current track nears its end the step
// picks the next one from the history, the next-track callback or the playlist.
#include "Memory/Memb.h"
#include "Memory/Memc.h"
#include "Misc/Str.h"
#include "Misc/UID.h"
#include "Sound/SoundSource.h"

namespace TG {

struct SoundName {                         // an entry of the sound-name table; entries never move
   Str file;
   Flt savedTime = 0;                      // seconds where the track was left
};

extern Memb<SoundName> SoundNames;         // 32 per block; under SoundMusicLock

Int  FindSoundName   (CChar *name);        // the index, the name added when absent; -1 for a null or empty name
Int  FindSoundName   (const Str &name);
Int  FindSoundNameUID(const UID &id);      // -1 for the zero id, else the index of its 24-character text
Bool SoundNameToUID  (Int index, UID &id); // whether the entry's name is an id text

struct Playlist {
   Int       position = -1;                // -1 = none yet
   Memc<Int> tracks;                       // sound-name table indices
};

using MusicNextTrack = UID (*)(const UID &current); // the zero id in or out: none

struct MusicPlayer {
   explicit MusicPlayer(Byte group);       // the random state from the system's generator
  ~MusicPlayer();
   MusicPlayer(const MusicPlayer &) = delete;
   MusicPlayer &operator=(const MusicPlayer &) = delete;

   void play       (Int index);            // the index becomes the current track with a crossfade; outside the table stops
   void step       ();                     // one pass of the sound thread, under SoundMusicLock
   void fadeOutSlot(Int slot);             // 0 or 1: its time saved, then faded out (stopped at once without a fade-out time)
   void swapSlots  ();                     // the two slots and the previous and current indices exchanged
   UInt random     (UInt n);               // in [0, n); advances the state
   void shut       ();                     // slots dropped, both indices -1, playlist and callback forgotten

   // Setters, each under SoundMusicLock.
   void setPlaylist    (Playlist *list);   // not owned
   void setNextTrack   (MusicNextTrack callback);
   void setHistoryLimit(Int limit);        // 0 = no history; a shorter limit drops the oldest entries
   void setPcmCallback (SoundPcmCallback *callback); // given to each new current track; not owned

   Bool              shuffle         = true;
   Byte              curve           = 1;  // the volume curve of every track sound: 1 = square root, an equal-power crossfade
   Flt               fadeInTime      = 0.5f;
   Flt               fadeOutTime     = 3;  // also how long before a track's end the next one starts
   Flt               resumeThreshold = 10; // seconds that must remain after a saved time for a resume
   MusicNextTrack    nextTrack       = nullptr;
   Int               previous        = -1; // table index of slot 0's track
   Int               current         = -1; // table index of slot 1's track; -1 = stopped
   Int               historyLimit    = 0;
   Int               historyPos      = 0;
   SoundHandle       slots[2];             // 0 fading out, 1 current
   Byte              group;
   Playlist         *playlist        = nullptr;
   SoundPcmCallback *pcm             = nullptr;
   ULong             s0 = 1, s1 = 0;       // xoroshiro128+; never both zero
   Memc<Int>         history;

private:
   Int  pickNext   ();                     // steps 2 to 4 of a step: the next table index, -1 for none
   Int  fromPlaylist();
   void saveTime   (Int slot);             // a playing slot's time into its table entry
   void dropPrevious();                    // slot 0 saved and released
   void startTrack (Int index, Bool resume); // a new sound of the entry in slot 1
   void fadeIn     (SoundSource &s, Bool fromNothing);
   void remember   (Int index);            // the history after a play
};

extern MusicPlayer MusicPlayer1, MusicPlayer2; // volume groups 1 and 2

} // namespace TG
