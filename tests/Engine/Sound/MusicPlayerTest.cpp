// The sound-name table and the music players over the null driver: passes driven one at a time,
// track positions set through the sounds' time, never by waiting for a track to play.
#include "Engine/Sound/SoundSystemFixture.h"
#include "Misc/Text.h"
#include "Sound/Music.h"

#include <cstring>

namespace TG {
namespace {


// Compared and printed as bytes in a std::string, so a failed check shows readable text.
std::string Units(const Str &s) { return ToUTF8(s).data(); }

// The table is global and the tests expect exact indices such as 0 and 1, so each test has to
// leave it empty. It is cleared under SoundMusicLock.
struct SoundNameTable : testing::Test {
   void TearDown() override
   {
      const ScopedSyncLock music(SoundMusicLock);
      SoundNames.del();
   }
};

TEST_F(SoundNameTable, namesMatchWithoutCaseSlashKindOrOneTrailingSeparator)
{
   EXPECT_EQ(FindSoundName(static_cast<CChar *>(nullptr)), -1);
   EXPECT_EQ(FindSoundName(Str()), -1);
   // The declarators are evaluated left to right, so the theme takes index 0 and the folder name,
   // stored with its slash, takes index 1.
   const Int theme = FindSoundName(Str("Music/Theme.ogg")), dir = FindSoundName(Str("Sfx/Steps/"));
   ASSERT_EQ(theme, 0);
   ASSERT_EQ(dir, 1);
   // The order of the rows matters, because an unknown name is appended. "Music/Theme.ogg//" loses
   // just one of its two separators, so it matches nothing and becomes entry 2, and Theme2 then
   // becomes entry 3.
   const struct { const char *name; Int index; } cases[] = {
      {"music/theme.OGG", theme}, {"Music\\Theme.ogg", theme}, {"Music/Theme.ogg/", theme}, {"MUSIC\\THEME.OGG\\", theme},
      {"sfx\\steps", dir}, {"Sfx/Steps\\", dir},
      {"Music/Theme.ogg//", 2}, {"Music/Theme2.ogg", 3},
   };
   for(const auto &c : cases) EXPECT_EQ(FindSoundName(Str(c.name)), c.index) << c.name;
   // The lookups in other spellings leave the stored text as it was first given.
   EXPECT_EQ(Units(SoundNames[theme].file), "Music/Theme.ogg");
}

TEST_F(SoundNameTable, identifiersTravelAsTheir24CharacterText)
{
   UID id;
   // Sixteen different non-zero bytes: 3, 20, 37 and so on up to 241, then 258 cut to 2. A swapped
   // or lost byte would show in the round trip.
   for(Int i = 0; i < 16; i++) id.b[i] = Byte(i * 17 + 3);
   // Room for 24 characters and the terminator.
   Char text[25];
   id.asShortText(text);
   ASSERT_EQ(std::char_traits<Char>::length(text), 24u);

   // An empty identifier gets -1 and, as the next line checks, adds no entry.
   EXPECT_EQ(FindSoundNameUID(UID()), -1);
   EXPECT_EQ(SoundNames.elms(), 0);
   const Int named = FindSoundNameUID(id);
   EXPECT_EQ(named, FindSoundName(text));
   const Int plain = FindSoundName(Str("Music/Theme.ogg"));
   // The same text one character short is a valid name but must not be read back as an identifier.
   Char cutText[25];
   std::memcpy(cutText, text, 23 * sizeof(Char));
   cutText[23] = 0;
   const Int cut = FindSoundName(cutText);

   UID back;
   EXPECT_TRUE(SoundNameToUID(named, back));
   EXPECT_EQ(back, id);
   EXPECT_FALSE(SoundNameToUID(plain, back));
   EXPECT_FALSE(SoundNameToUID(cut, back));
   // Indices just outside the table at both ends, -1 and elms(), are refused rather than read.
   EXPECT_FALSE(SoundNameToUID(-1, back));
   EXPECT_FALSE(SoundNameToUID(SoundNames.elms(), back));
}

// Player 1 with its settings put back afterwards; tracks are 2-second files unless a test needs
// the 4-minute one.
struct MusicPlayerTest : Fixture::SoundSystem {
   void SetUp() override
   {
      Fixture::SoundSystem::SetUp();
      // Taken after the base SetUp and in the order of the members of saved, since this is an
      // aggregate initialisation.
      saved = {p.shuffle, p.curve, p.fadeInTime, p.fadeOutTime, p.resumeThreshold, p.s0, p.s1};
   }
   void TearDown() override
   {
      Fixture::SoundSystem::TearDown();
      p.shuffle = saved.shuffle;
      p.curve = saved.curve;
      p.fadeInTime = saved.fadeIn;
      p.fadeOutTime = saved.fadeOut;
      p.resumeThreshold = saved.threshold;
      p.s0 = saved.s0;
      p.s1 = saved.s1;
      // The history and the callback are not part of saved, so they go back to fixed values.
      // Without this, a limit set by one test would carry over to the next through the global
      // player.
      p.setHistoryLimit(0);
      p.historyPos = 0;
      p.setPcmCallback(nullptr);
   }

   // Writes a mono 8-bit file at 8000 Hz holding a repeating 0 to 255 ramp, and returns the index
   // of its path in the name table. Asking twice for one name gives the same index.
   Int track(const std::string &name, int seconds = 2)
   {
      return FindSoundName(Str(wav(name, 1, 8000, 8, 8000 * seconds, [](int f, int) { return f & 0xFF; }).c_str()));
   }
   static Int longTrack(const std::string &spelling = "") // the same file under another table entry
   {
      // A spelling of "/." yields a path with "/./" in it. The disk finds the same file, but the
      // table compares text and makes a second entry, so two long tracks need just one fixture
      // file.
      return FindSoundName(Str((std::string(SOUND_FIXTURES) + spelling + "/music_4min.wav").c_str()));
   }
   // Slot 1 holds the current track and slot 0 the one it replaced. The result is null for an
   // empty slot.
   SoundSource *slot(Int i) { return p.slots[i].source(); }

   // A reference to the global player, so whatever a test changes outlives the test unless
   // TearDown puts it back.
   MusicPlayer &p = MusicPlayer1;
   struct { Bool shuffle; Byte curve; Flt fadeIn, fadeOut, threshold; ULong s0, s1; } saved{};
};

TEST_F(MusicPlayerTest, aNewTrackFadesInInItsGroupWhileTheOldOneFadesOut)
{
   const Int a = track("a.wav"), b = track("b.wav");
   p.play(a);
   SoundSource *const first = slot(1);
   ASSERT_NE(first, nullptr);
   EXPECT_EQ(Byte(first->group), 1);
   EXPECT_EQ(Byte(first->curve), 1);
   EXPECT_TRUE(Bool(first->playing));
   EXPECT_FALSE(Bool(first->loop));
   EXPECT_FLOAT_EQ(Flt(first->fadeLevel), 0);
   EXPECT_FLOAT_EQ(Flt(first->fadeSpeed), 2); // 1 / 0.5 s
   p.play(b);
   // The sound itself moves from slot 1 to slot 0. It is not reopened, so the pointer stays the
   // same.
   EXPECT_EQ(slot(0), first);
   // A fade-out of 3 seconds lowers the level by a third per second.
   EXPECT_FLOAT_EQ(Flt(first->fadeSpeed), -1.0f / 3);
   EXPECT_EQ(p.previous, a);
   EXPECT_EQ(p.current, b);
   EXPECT_EQ(Byte(slot(1)->group), 1);
   // Playing -1 brings in no new track: b stays in slot 1 and merely starts to fade out.
   p.play(-1);
   EXPECT_EQ(p.current, -1);
   EXPECT_LT(Flt(slot(1)->fadeSpeed), 0);
}

TEST_F(MusicPlayerTest, aPlaylistOfOneEntryStartsItsTrackOverAsAFreshSound)
{
   const Int a = track("a.wav");
   Playlist list;
   list.tracks.add(a);
   p.setPlaylist(&list);
   p.play(a);
   SoundSource *const first = slot(1);
   Pass(); // 2 s left: within the fade-out time, and less than the resume threshold
   // Playing a directly did not touch the list's position. The pass made the first step, from -1
   // to 0.
   EXPECT_EQ(list.position, 0);
   EXPECT_EQ(slot(0), first);
   ASSERT_NE(slot(1), nullptr);
   // The old sound still fades out in slot 0, so the same track needs a second sound object beside
   // it.
   EXPECT_NE(slot(1), first);
   EXPECT_EQ(p.previous, a);
   EXPECT_EQ(p.current, a);
   EXPECT_LT(Flt(first->fadeSpeed), 0);
   EXPECT_TRUE(Bool(slot(1)->playing));
   EXPECT_FLOAT_EQ(slot(1)->playTime.load(), 0);
}

TEST_F(MusicPlayerTest, aTrackLeftEarlyResumesWhereItWasLeftUnlessTooLittleRemains)
{
   // At 60 s there are 180 s left and the track resumes. At 235 s there are only 5 s left, so it
   // starts from 0.
   const struct { float left, start; } cases[] = {{60, 60}, {235, 0}}; // 1:00 and 3:55 of 4:00
   const Int b = track("b.wav"), c = track("c.wav");
   for(const auto &k : cases)
   {
      SCOPED_TRACE(k.left);
      const Int m = longTrack();
      p.play(m);
      // Set explicitly, so the case does not depend on the start that play chose in this round.
      slot(1)->setTime(k.left);
      // Moves the long track to slot 0. The next play pushes b into that slot, and the long
      // track's time is written to its table entry as it goes out.
      p.play(b);
      p.play(c);                          // the 4-minute track leaves the slots
      EXPECT_FLOAT_EQ(SoundNames[m].savedTime, k.left);
      p.play(m);
      ASSERT_NE(slot(1), nullptr);
      EXPECT_FLOAT_EQ(slot(1)->playTime.load(), k.start);
      // These bits are up just when the track starts away from 0, since a start at 0 needs no
      // change of time.
      EXPECT_EQ((slot(1)->changed.load() & 0xC0) != 0, k.start != 0);
      p.play(-1);
   }
}

// Here the wanted track is still in slot 0, so its sound is reused. Compare the resume test, where
// it had already left the slots and a saved time was needed.
TEST_F(MusicPlayerTest, goingBackToTheTrackFadingOutSwapsTheSlotsAndFadesItBackIn)
{
   const struct { float left, after; } cases[] = {{100, 100}, {235, 0}};
   for(const auto &k : cases)
   {
      SCOPED_TRACE(k.left);
      const Int m = longTrack(), other = longTrack("/.");
      p.play(m);
      SoundSource *const back = slot(1);
      back->setTime(k.left);
      p.play(other);
      SoundSource *const leaving = slot(1);
      // Clears what setTime left behind, so the check below sees only the bits raised by the
      // second play of m.
      back->changed.fetch_and(~0xC0u);
      p.play(m);
      EXPECT_EQ(slot(1), back);
      EXPECT_EQ(slot(0), leaving);
      EXPECT_EQ(p.current, m);
      EXPECT_EQ(p.previous, other);
      EXPECT_FLOAT_EQ(Flt(back->fadeSpeed), 2);
      EXPECT_LT(Flt(leaving->fadeSpeed), 0);
      EXPECT_FLOAT_EQ(back->playTime.load(), k.after);
      // From 100 the sound just carries on and no time change is asked for. From 235 it is sent
      // back to 0, which raises the bits.
      EXPECT_EQ((back->changed.load() & 0xC0) != 0, k.after != k.left);
      p.play(-1);
   }
}

// Both tracks are four minutes long, so neither can end or come near its end during the test, and
// a stop can come only from the fade.
TEST_F(MusicPlayerTest, aFadeOutTimeOfZeroStopsTheOldTrackAtTheNextPass)
{
   const struct { float fadeOut; bool stopped; } cases[] = {{0, true}, {3, false}};
   for(const auto &k : cases)
   {
      SCOPED_TRACE(k.fadeOut);
      p.fadeOutTime = k.fadeOut;
      p.play(longTrack());
      SoundSource *const old = slot(1);
      // One second at a fade-in speed of 2 per second is more than enough to reach level 1.
      Advance(1);
      Pass();                             // faded in
      ASSERT_FLOAT_EQ(Flt(old->fadeLevel), 1);
      p.play(longTrack("/."));
      // After 0.05 s a 3-second fade has only fallen to about 0.98, so that track must still be
      // playing. With a fade time of 0 it must already be finished.
      Advance(0.05);
      Pass();
      EXPECT_EQ(bool(old->finished), k.stopped);
      EXPECT_EQ(!Bool(old->playing), k.stopped);
      p.play(-1);
   }
}

TEST_F(MusicPlayerTest, shuffleFollowsTheGeneratorAndAvoidsTheCurrentEntry)
{
   // The draws depend only on s0 and s1, so a fixed pair gives a repeatable sequence.
   p.s0 = 1;
   p.s1 = 2;
   const UInt draws[] = {0, 3, 1, 3, 3, 1, 2, 3};
   for(UInt d : draws) EXPECT_EQ(p.random(5), d);

   Playlist list;
   for(const char *n : {"t0.wav", "t1.wav", "t2.wav", "t3.wav"}) list.tracks.add(track(n));
   p.setPlaylist(&list);
   p.s0 = 0x0123456789ABCDEFull;
   p.s1 = 0xFEDCBA9876543210ull;
   p.play(list.tracks[0]);
   // The first pick may be 0 although that track already plays: a draw is compared with the list's
   // position, not with the current track. After that no two neighbours are equal.
   const Int expected[] = {0, 3, 1, 3, 2, 0, 2, 3}; // from position -1; a draw equal to the position is drawn again
   for(Int e : expected)
   {
      p.step();
      EXPECT_EQ(list.position, e);
      EXPECT_EQ(p.current, list.tracks[e]);
   }

   // Two entries at position 1: three draws of 1 then a 0; sixteen draws of 1 keep the 1.
   list.tracks.removeLast();
   list.tracks.removeLast();
   const struct { ULong seed; Int pick; ULong after; } two[] = {{67, 0, 4}, {42059, 1, 16}};
   for(const auto &t : two)
   {
      // Set again for each seed, because the first one leaves the position at 0.
      list.position = 1;
      p.s0 = t.seed;
      p.s1 = 0;
      p.step();
      EXPECT_EQ(list.position, t.pick) << t.seed;
      // A separate player with the same seed serves as a draw counter. If its s0 matches after
      // t.after draws, the step took that many, which shows both the redraw and its limit of
      // sixteen.
      MusicPlayer counted(1);
      counted.s0 = t.seed;
      counted.s1 = 0;
      for(ULong i = 0; i < t.after; i++) counted.random(2);
      EXPECT_EQ(p.s0, counted.s0) << t.seed; // exactly that many draws were taken
   }
}

TEST_F(MusicPlayerTest, withoutShuffleThePlaylistGoesOnInOrderAndWraps)
{
   p.shuffle = false;
   Playlist list;
   for(const char *n : {"t0.wav", "t1.wav", "t2.wav"}) list.tracks.add(track(n));
   p.setPlaylist(&list);
   // Playing the third entry directly leaves the position at -1, so the first step goes to 0. From
   // 2 the next step wraps to 0.
   p.play(list.tracks[2]);
   const Int expected[] = {0, 1, 2, 0};
   for(Int e : expected)
   {
      p.step();
      EXPECT_EQ(list.position, e);
   }
   // The list is still set but has nothing to offer, so the step stops the music instead of
   // indexing into it.
   list.tracks.clear();
   p.step();
   EXPECT_EQ(p.current, -1);
}

TEST_F(MusicPlayerTest, theHistoryMovesItsPositionAndDropsByTheSideWithMoreEntries)
{
   p.setHistoryLimit(3);
   Int t[6];
   // The history holds table indices, so these names need no files behind them. Counting starts at
   // 1 to match the names, and t[0] stays unused.
   for(Int i = 1; i <= 5; i++) t[i] = FindSoundName(Str(("h" + std::to_string(i)).c_str()));
   auto history = [&] {
      std::vector<Int> h;
      for(Int i = 0; i < p.history.elms(); i++) h.push_back(p.history[i]);
      return h;
   };
   p.play(t[1]);
   p.play(t[2]);
   p.play(t[3]);
   EXPECT_EQ(history(), (std::vector<Int>{t[1], t[2], t[3]}));
   EXPECT_EQ(p.historyPos, 3);
   p.play(t[3]);                           // the entry just before the position
   EXPECT_EQ(history(), (std::vector<Int>{t[1], t[2], t[3]}));
   EXPECT_EQ(p.historyPos, 3);
   // Put back as if the user had gone back two entries: t[2] is now the next one, so playing it
   // only moves the position on.
   p.historyPos = 1;
   p.play(t[2]);                           // the entry at the position
   EXPECT_EQ(p.historyPos, 2);
   p.historyPos = 3;
   p.play(t[4]);                           // full, none after the position: the oldest goes
   EXPECT_EQ(history(), (std::vector<Int>{t[2], t[3], t[4]}));
   EXPECT_EQ(p.historyPos, 3);
   p.historyPos = 0;
   p.play(t[5]);                           // full, all after the position: the last goes
   EXPECT_EQ(history(), (std::vector<Int>{t[5], t[2], t[3]}));
   EXPECT_EQ(p.historyPos, 1);

   // No new entry is made: the step reads history[1], which is t[2], and moves the position from 1
   // to 2.
   p.historyPos = 1;                       // ahead in the history: the step plays it
   p.step();
   EXPECT_EQ(p.current, t[2]);
   EXPECT_EQ(p.historyPos, 2);
}

// The callback is a plain function without a context argument, so its answer and the identifier it
// was asked with travel through these two globals.
UID CallbackAnswer;
UID CallbackAsked;
UID NextTrack(const UID &current)
{
   CallbackAsked = current;
   return CallbackAnswer;
}

TEST_F(MusicPlayerTest, theNextTrackCallbackChoosesByIdentifierAndZeroStops)
{
   for(Int i = 0; i < 16; i++) CallbackAnswer.b[i] = Byte(200 - i);
   Char text[25];
   CallbackAnswer.asShortText(text);
   p.setNextTrack(NextTrack);
   p.play(track("a.wav"));
   // Made non-zero beforehand, so the check after the step proves that the callback ran and was
   // given a zero identifier. The name a.wav is not identifier text.
   CallbackAsked.b[0] = 1;
   p.step();
   EXPECT_FALSE(CallbackAsked.is());
   ASSERT_GE(p.current, 0);
   EXPECT_EQ(Units(SoundNames[p.current].file), Units(Str(text)));
   CallbackAnswer.zero();
   p.step();
   EXPECT_EQ(p.current, -1);
   // This fixture's TearDown does not reset the callback, so the test does it.
   p.setNextTrack(nullptr);
}

TEST_F(MusicPlayerTest, shutSoundStopsBothPlayersAndEmptiesTheTable)
{
   Playlist list;
   list.tracks.add(track("a.wav"));
   p.setPlaylist(&list);
   p.setNextTrack(NextTrack);
   p.play(track("a.wav"));
   // The second play fills both slots of player 1, so the shutdown has a fading sound to drop as
   // well as a current one.
   p.play(track("b.wav"));
   MusicPlayer2.play(track("c.wav"));
   ShutSound();
   for(MusicPlayer *m : {&MusicPlayer1, &MusicPlayer2})
   {
      EXPECT_EQ(m->current, -1);
      EXPECT_EQ(m->previous, -1);
      EXPECT_EQ(m->slots[0].source(), nullptr);
      EXPECT_EQ(m->slots[1].source(), nullptr);
      EXPECT_EQ(m->playlist, nullptr);
      EXPECT_EQ(m->nextTrack, nullptr);
   }
   EXPECT_EQ(SoundNames.elms(), 0);
   EXPECT_EQ(SoundCount(), 0);
   // Sound is started again here so that the fixture's TearDown meets a running system.
   SoundStartedReset();
   InitSound(false);
}

} // namespace
} // namespace TG
