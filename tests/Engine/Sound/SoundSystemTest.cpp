// The sound thread's pass driven one pass at a time on the null driver: ranking, virtual sounds,
// fades, removal, the listener and the shut-down; then whole processes without a device and with
// the wave writer, whose settings OpenAL reads once per process.
#include "Engine/Sound/SoundSystemFixture.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <thread>

namespace TG {
namespace {

using Fixture::Bytes;
using Fixture::SoundSystem;

using SoundPass = SoundSystem;

// Counts the sounds that hold no OpenAL source (al.source is 0), which these tests treat as
// virtual: they keep their record and state but are not heard.
int WithoutSource(const std::vector<SoundSource *> &sounds)
{
   int n = 0;
   for(const SoundSource *s : sounds) n += s->al.source == 0;
   return n;
}

TEST_F(SoundPass, fortyLoopingSoundsGiveThirtyTwoSourcesAndEightThatKeepTheirTime)
{
   // One second of mono 16-bit audio: 44100 frames, 88200 bytes. With 40 records for 32 sources,
   // eight stay virtual whichever ones the ranking picks, so the test finds them by looking rather
   // than by index.
   const std::string file = wav("loop.wav", 1, 44100, 16, 44100);
   std::vector<SoundSource *> all;
   for(int i = 0; i < 40; i++) all.push_back(&sound(file, 0, [](SoundSource &s) { s.setLoop(true); }));
   Pass();
   EXPECT_EQ(SoundPlaying.elms(), 32);
   EXPECT_EQ(Sourced(), 32);
   for(int p = 0; p < 3; p++)
   {
      Advance(1);
      Pass();
      EXPECT_EQ(Sourced(), 32);
   }
   std::vector<SoundSource *> waiting;
   for(SoundSource *s : all) if(!s->al.source) waiting.push_back(s);
   ASSERT_EQ(waiting.size(), 8u);
   for(SoundSource *s : waiting) EXPECT_EQ(s->playTime.load(), 0.f);
   int dropped = 0;
   // Only handles that own a source are released, since dropping a waiting one would free nothing.
   // After the next pass the pointers in "all" to these eight records must not be used; "waiting"
   // holds none of them.
   for(size_t i = 0; i < handles.size() && dropped < 8; i++)
      if(handles[i]->al.source) { handles[i].del(); dropped++; }
   // One pass does both halves of the handover: it removes the released records (40 becomes 32)
   // and gives their sources to the eight that waited.
   Pass();
   EXPECT_EQ(SoundCount(), 32);
   EXPECT_EQ(WithoutSource(waiting), 0);
   // A fill of 8820 bytes is 4410 frames, 0.1 s of this file. Two fills from byte 0 leave the read
   // position at 17640; a sound that had advanced while virtual would stand further on.
   for(SoundSource *s : waiting) EXPECT_EQ(s->readPos, 17640) << "read from the start: two fills of 8820 bytes";
}

TEST_F(SoundPass, virtualSoundsThatDoNotLoopAdvanceAndStopAtTheirEnd)
{
   const std::string file = wav("one.wav", 1, 44100, 16, 44100);
   std::vector<SoundSource *> all;
   for(int i = 0; i < 40; i++) all.push_back(&sound(file));
   Pass();
   std::vector<SoundSource *> waiting;
   for(SoundSource *s : all) if(!s->al.source) waiting.push_back(s);
   ASSERT_EQ(waiting.size(), 8u);
   // The file lasts 1 s, so steps of 0.4 s leave a virtual sound playing at 0.4 and 0.8 and put it
   // past the end at 1.2, where the third pass marks it finished.
   const float expected[] = {0.4f, 0.8f};
   for(const float t : expected)
   {
      Advance(0.4);
      Pass();
      for(SoundSource *s : waiting)
      {
         EXPECT_NEAR(s->playTime.load(), t, 1e-5);
         EXPECT_FALSE(s->finished.load());
      }
   }
   Advance(0.4);
   Pass();
   for(SoundSource *s : waiting) EXPECT_TRUE(s->finished.load());
   // The sounds with sources keep them although the hand-moved clock has passed the file's length:
   // here that clock ends only the virtual ones.
   EXPECT_EQ(Sourced(), 32);
}

TEST_F(SoundPass, priorityDecidesWhoIsAudible)
{
   const std::string file = wav("p.wav", 1, 44100, 16, 44100);
   // The limit is exclusive: a volume of exactly 0.02 gets no source although all of them are
   // free, while 0.0201 does.
   const struct { float volume; bool audible; } cases[] = {{0.02f, false}, {0.0201f, true}, {0.f, false}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.volume);
      SoundSource &s = sound(file, 0, [&](SoundSource &r) { r.setVolume(c.volume); });
      Pass();
      Pass();
      EXPECT_EQ(s.al.source != 0, c.audible);
      // Releases this case's record and lets a pass remove it, so the next case starts with no
      // other sound. The handle to drop is the last one because each case adds its own at the end.
      handles.back().del();
      Pass();
   }
}

TEST_F(SoundPass, aGroupOneSoundAtHalfVolumeOutranksAnOwnedGroupZeroSound)
{
   const std::string file = wav("g.wav", 1, 44100, 16, 44100);
   // Fills every source with group 0 sounds first, so the later sound can only become audible by
   // taking one from a current owner.
   for(int i = 0; i < 32; i++) sound(file);
   Pass();
   ASSERT_EQ(Sourced(), 32);
   SoundSource &music = sound(file, 1, [](SoundSource &s) { s.setVolume(0.5f); });
   Pass();
   // The group counts as whole units on top of the volume: 1 + 0.5 = 1.5. A group 0 sound at full
   // volume has 1, plus 0.01 for already holding a source, so 1.01. The small bonus keeps equal
   // sounds from swapping sources, yet cannot outweigh a group.
   EXPECT_FLOAT_EQ(music.priority, 1.5f);
   // The list is ordered with the highest priority first after a pass, so the new sound stands
   // ahead of the 32 older ones, and one of those has lost its source.
   EXPECT_EQ(&SoundList[0], &music);
   EXPECT_FLOAT_EQ(SoundList[1].priority, 1.01f);
   EXPECT_NE(music.al.source, 0u);
   EXPECT_EQ(Sourced(), 32);
}

TEST_F(SoundPass, aPositionalSoundBeyondItsRangeIsScaledByTheSquares)
{
   const std::string file = wav("pos.wav", 1, 44100, 16, 44100);
   // Within the range, its edge included, the priority stays 1; beyond it, it is range² /
   // distance². Distance 4 with range 2 gives 4 / 16 = 0.25, and distance 3 with range 1 gives 1 /
   // 9. The listener is at the origin, so the y coordinate is the distance.
   const struct { float distance, range, priority; } cases[] = {{4, 2, 0.25f}, {1, 2, 1}, {3, 1, 1.f / 9}, {2, 2, 1}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.distance << " " << c.range);
      SoundSource &s = sound(file, 0, [&](SoundSource &r) { r.setPositional(true); r.setRange(c.range); r.setPos(Vec(0, c.distance, 0)); });
      // A single pass is run before the check: on a later one the sound would already own a source
      // and its priority would include the 0.01 bonus.
      Pass();
      EXPECT_FLOAT_EQ(s.priority, c.priority);
      handles.back().del();
      Pass();
   }
}

TEST_F(SoundPass, fadesEndAtOneOrStopBelowZero)
{
   const std::string file = wav("f.wav", 1, 44100, 16, 44100);
   // Each case advances half a second. 0.9 + 0.5 passes 1 and is held there; 0.5 + 0.25 gives 0.75
   // and the fade goes on; 0.2 - 0.5 falls below 0, which finishes the sound and puts the level
   // back to 1, so 1 is expected there too.
   const struct { float level, speed, after; bool finished; } cases[] = {{0.9f, 1, 1, false}, {0.5f, 0.5f, 0.75f, false}, {0.2f, -1, 1, true}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.level << " " << c.speed);
      SoundSource &s = sound(file, 0, [&](SoundSource &r) { r.setFade(c.level, c.speed); });
      Pass();
      Advance(0.5);
      Pass();
      EXPECT_EQ(s.finished.load(), c.finished);
      EXPECT_FLOAT_EQ(s.fadeLevel, c.after);
      // A level of 1 marks the two cases whose fade has ended, upwards or by stopping, and both
      // must have cleared the speed. The 0.75 case is still moving.
      if(c.after == 1) { EXPECT_EQ(Flt(s.fadeSpeed), 0.f); }
      handles.back().del();
      Pass();
   }
}

TEST_F(SoundPass, theDeleteBitRemovesTheRecordAndOneShotsRemoveThemselves)
{
   sound(wav("d.wav", 1, 44100, 16, 100));
   // The record is counted even though the file does not exist, because opening is left to the
   // sound pass; a failure therefore shows only once a pass has run.
   PlaySound(Str((folder / "missing.wav").c_str()));
   EXPECT_EQ(SoundCount(), 2);
   handles.back().del();
   Pass(); // the handle's record goes; the one-shot fails to open, stops and marks itself
   Pass();
   EXPECT_EQ(SoundCount(), 0);
}

TEST_F(SoundPass, theFirstPassWithAPlayingSoundSendsTheListener)
{
   // Values the engine would not send by itself are written straight to the device, so any change
   // seen later must come from a pass.
   const float junk[6] = {1, 2, 3, 4, 5, 6};
   Platform::SoundListenerOrientation(junk);
   Platform::SoundListenerVec(Platform::SOUND_POSITION, 7, 8, 9);
   Platform::SoundListenerVec(Platform::SOUND_VELOCITY, 7, 8, 9);
   Pass(); // nothing plays: nothing is sent
   float at_up[6], pos[3], vel[3];
   Platform::SoundListenerGetOrientation(at_up);
   EXPECT_EQ(at_up[0], 1.f);
   sound(wav("l.wav", 1, 44100, 16, 44100));
   Pass();
   Platform::SoundListenerGetOrientation(at_up);
   Platform::SoundListenerGetVec(Platform::SOUND_POSITION, pos);
   Platform::SoundListenerGetVec(Platform::SOUND_VELOCITY, vel);
   EXPECT_EQ(std::vector<float>(at_up, at_up + 6), (std::vector<float>{0, 0, -1, 0, 1, 0}));
   EXPECT_EQ(std::vector<float>(pos, pos + 3), (std::vector<float>{0, 0, 0}));
   EXPECT_EQ(std::vector<float>(vel, vel + 3), (std::vector<float>{0, 0, 0}));
   SoundListenerOrient(Vec(1, 0, 0), Vec(0, 0, 1));
   SoundListenerPos(Vec(1, 2, 3));
   Pass();
   Platform::SoundListenerGetOrientation(at_up);
   Platform::SoundListenerGetVec(Platform::SOUND_POSITION, pos);
   // The device gets the first vector negated and the second as given: (1, 0, 0) and (0, 0, 1)
   // become {-1, 0, 0, 0, 0, 1}. The position goes through unchanged.
   EXPECT_EQ(std::vector<float>(at_up, at_up + 6), (std::vector<float>{-1, 0, 0, 0, 0, 1}));
   EXPECT_EQ(std::vector<float>(pos, pos + 3), (std::vector<float>{1, 2, 3}));
}

TEST_F(SoundPass, shutSoundReleasesEverything)
{
   const std::string file = wav("s.wav", 2, 44100, 16, 44100);
   for(int i = 0; i < 3; i++) sound(file, Byte(i), [&](SoundSource &s) { s.setPositional(i == 1); });
   Pass();
   ASSERT_EQ(Platform::SoundLiveSources(), 3);
   // Two buffers for each of the three sources, whether positional or not.
   ASSERT_EQ(Platform::SoundLiveBuffers(), 6);
   ShutSound();
   EXPECT_EQ(SoundList.elms(), 0);
   EXPECT_EQ(SoundPlaying.elms(), 0);
   EXPECT_EQ(SoundEfxSources.elms(), 0);
   EXPECT_EQ(Platform::SoundLiveSources(), 0);
   EXPECT_EQ(Platform::SoundLiveBuffers(), 0);
   EXPECT_FALSE(SoundInitialised.load());
   EXPECT_FALSE(SoundDeviceReady.load());
   EXPECT_FALSE(SoundEfxReady.load());
   EXPECT_EQ(SoundDevice.device, nullptr);
   // After the shut-down the entry points must still be callable: creating a handle leaves it
   // without a record, and a one-shot adds none to the list.
   SoundHandle late;
   late.create(Str(file.c_str()));
   EXPECT_EQ(late.source(), nullptr);
   PlaySound(Str(file.c_str()));
   EXPECT_EQ(SoundCount(), 0);
}

// A SoundSource's time for 3-byte samples agrees with a 2-byte stream of the same samples: both
// start in the same pass, the device pauses, and both report where the mixer stands (they may have
// begun one mixer update apart, 1024 frames; reading 3-byte offsets unscaled would lose a third).
TEST_F(SoundPass, wideSamplesReportTheTimeOfTheirSamples)
{
   SoundSource &narrow = sound(wav("n.wav", 1, 44100, 16, 44100));
   SoundSource &wide = sound(wav("w.wav", 1, 44100, 24, 44100, [](int f, int) { return f; }));
   Pass();
   // The device plays in real time, not by the test's clock, and no pass refills during the sleep.
   // 160 ms stays within the two 0.1 s fills a sound is given. A third of that time is about 0.053
   // s, above the 0.03 tolerance, while 1024 frames at 44100 Hz are about 0.023 s, below it.
   std::this_thread::sleep_for(std::chrono::milliseconds(160));
   SoundDevicePause(true);
   EXPECT_NEAR(wide.time(), narrow.time(), 0.03);
   SoundDevicePause(false);
}

// Started with another driver setting: the child inherits the variable, OpenAL reads it there.
struct EnvScope {
   EnvScope(const char *name, const std::string &value) : name(name) { setenv(name, value.c_str(), 1); }
  // Does not restore the earlier value: it sets the null driver for ALSOFT_DRIVERS and /dev/null
  // for any other name, which suits a configuration path only. The name is kept as a pointer and
  // must outlive the object, as a literal does.
  ~EnvScope() { setenv(name, name == std::string("ALSOFT_DRIVERS") ? "null" : "/dev/null", 1); }
   const char *name;
};

// Used in the child processes instead of the test macros, whose failures would stay in the child.
// The parent sees the exit code, so a failed condition prints its text and leaves with 1. _Exit
// runs no static destructors or exit handlers, which matters while the sound thread may still be
// running.
#define CHILD_CHECK(c) do { if(!(c)) { std::fprintf(stderr, "failed: %s\n", #c); std::_Exit(1); } } while(0)

template<typename F> bool WaitUntil(F done, int ms = 5000)
{
   // The deadline uses the real steady clock, since the engine's clock stands still unless a test
   // moves it. The condition is called again about every 5 ms and may have side effects, such as
   // moving that clock.
   const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
   while(!done())
   {
      if(std::chrono::steady_clock::now() > end) return false;
      SoundWake.signal();                  // as each frame does: with nothing to play the thread waits for it
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
   return true;
}

TEST(SoundWithoutDevice, theThreadPassesAndEverySoundStaysVirtual)
{
   Fixture::TempFolder folder;
   const std::string file = folder / "short.wav";
   Fixture::WriteWav(file, 1, 44100, 16, 4410, Fixture::Ramp16);
   const EnvScope drivers("ALSOFT_DRIVERS", "no-such-driver");
   // The clock is set up before InitSound starts the thread that reads it; one tick is a
   // nanosecond. Without a device a one-shot leaves no record, but a handle's sound is kept and
   // timed: the file lasts 0.1 s, so a few steps of 50 ms finish it without a source. The body
   // must end in _Exit(0), the code the parent expects.
   EXPECT_EXIT({
      SetTimeCounter(Fixture::SoundClock); // moved by hand below: 50 ms a wait step
      Time.highResolution = 1;
      Time.startCount = 0;
      Time.secondsPerTick = 1e-9;
      InitSound();
      CHILD_CHECK(SoundInitialised && !SoundDeviceReady && SoundThreadRunning());
      PlaySound(Str(file.c_str()));
      CHILD_CHECK(SoundCount() == 0);
      const Long start = SoundPasses.load();
      CHILD_CHECK(WaitUntil([&] { return SoundPasses.load() >= start + 4; }));
      SoundHandle h;
      h.create(Str(file.c_str()));
      CHILD_CHECK(h.source());
      h->play();
      CHILD_CHECK(WaitUntil([&] { Fixture::SoundClockNs += 50000000; return h->finished.load(); }));
      CHILD_CHECK(h->al.source == 0 && Platform::SoundLiveSources() == 0);
      h.del();
      ShutSound();
      CHILD_CHECK(!SoundInitialised && !SoundDeviceReady && !SoundEfxReady && !SoundThreadRunning() && !SoundDevice.device && SoundList.elms() == 0);
      std::_Exit(0);
   }, testing::ExitedWithCode(0), "");
}

// Interleaved 16-bit frames of the wave writer's file.
struct Capture { int channels = 0; std::vector<std::int16_t> samples; };

// Goertzel's algorithm: the squared strength of one frequency, without a full transform. For a
// sine of amplitude A over N frames it is near (A * N / 2)², so 12000 over 10000 frames gives
// about 3.6e15. Results are comparable only for the same number of frames.
double Goertzel(const Capture &cap, double hz, int rate)
{
   const double k = 2 * std::cos(2 * M_PI * hz / rate);
   double s1 = 0, s2 = 0;
   // Steps by whole frames and so reads the first channel only. The channel count must be set
   // beforehand: at its default of 0 the loop would not advance.
   for(size_t i = 0; i < cap.samples.size(); i += size_t(cap.channels))
   {
      const double s0 = cap.samples[i] + k * s1 - s2;
      s2 = s1;
      s1 = s0;
   }
   return s1 * s1 + s2 * s2 - k * s1 * s2;
}

long FileSize(const std::string &path)
{
   std::error_code e;
   const auto n = std::filesystem::file_size(path, e);
   // A file that is missing or cannot be read gives -1 instead of an exception.
   return e ? -1 : long(n);
}

// The wave writer of this OpenAL version rewrites from the start of its file after a pause (its
// stop leaves the file position at the header), so the resumed output is looked for at the end of
// the file when the file grew, else at its start.
Capture ResumedPart(const std::string &path, long pausedSize)
{
   std::ifstream in(path, std::ios::binary);
   const Bytes b((std::istreambuf_iterator<char>(in)), {});
   // The start is rounded down to a multiple of 4, one stereo 16-bit frame, so left and right are
   // not swapped: 115303 becomes 115300. 108 is a multiple of 4 as well. At most 40000 bytes are
   // taken, 10000 frames; a file shorter than the start yields no samples.
   const size_t from = long(b.size()) > pausedSize + 20000 ? size_t(pausedSize) & ~size_t(3) : 108, to = std::min(b.size(), from + 40000);
   Capture cap;
   cap.channels = 2;
   // Joins two little-endian bytes, and the cast restores the sign: 0x18, 0xFC is 0xFC18, which
   // becomes -1000.
   for(size_t i = from; i + 1 < to; i += 2) cap.samples.push_back(std::int16_t(b[i] | b[i + 1] << 8));
   return cap;
}

// The tone is silent (fade level 0) until the pause, audible after it; a second sound fades, and
// the clock moves only while paused.
TEST(SoundOnTheWaveWriter, aToneIsCapturedAndThePauseSilencesIt)
{
   Fixture::TempFolder folder;
   const std::string conf = folder / "alsoft.conf", out = folder / "capture.wav", tone = folder / "tone.wav", quiet = folder / "quiet.wav";
   // The stream is a temporary, closed at the end of this statement, so the settings are fully on
   // disk before the child starts OpenAL. The rate and channels written here must match those the
   // capture is analysed with.
   std::ofstream(conf) << "[general]\nsample-type=int16\nfrequency=48000\nchannels=stereo\n[wave]\nfile=" << out << "\n";
   // 1000 Hz over one second is a whole number of periods, 48 frames each, so the loop joins
   // without a jump that would add other frequencies.
   Fixture::WriteWav(tone, 1, 48000, 16, 48000, [](int f, int) { return std::int64_t(std::lround(12000 * std::sin(2 * M_PI * 1000 * f / 48000.0))); });
   Fixture::WriteWav(quiet, 1, 48000, 16, 48000, [](int, int) { return 0; });
   const EnvScope drivers("ALSOFT_DRIVERS", "wave"), config("ALSOFT_CONF", conf);
   // The output is 192000 bytes a second, so 300 ms adds about 57600 while running; over 20000
   // means running, under 10000 paused. SoundPause only asks, hence the waits on the flag. The
   // clock moves 0.5 s during the pause, which at speed -0.1 would take the fading sound to 0.95;
   // a level of exactly 1 shows that paused time is not counted. The tone is raised while paused,
   // so it can only be heard in the resumed part.
   EXPECT_EXIT({
      SetTimeCounter(Fixture::SoundClock);
      Time.highResolution = 1;
      Time.startCount = 0;
      Time.secondsPerTick = 1e-9;
      InitSound();
      CHILD_CHECK(SoundDeviceReady);
      SoundHandle h;
      SoundHandle fading;
      h.create(Str(tone.c_str()));
      h->setLoop(true);
      h->setFade(0, 0);
      h->play();
      fading.create(Str(quiet.c_str()));
      fading->setLoop(true);
      fading->setFade(1, -0.1f);
      fading->play();
      CHILD_CHECK(WaitUntil([&] { return SoundCount() == 2 && SoundPasses.load() > 3; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const long running0 = FileSize(out);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const long running1 = FileSize(out);
      CHILD_CHECK(running1 - running0 > 20000);
      SoundPause(true);
      CHILD_CHECK(WaitUntil([] { return (SoundControl.load() & SOUND_PAUSED) != 0; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const long paused0 = FileSize(out);
      Fixture::SoundClockNs += 500000000;
      h->setFade(1, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const long paused1 = FileSize(out);
      CHILD_CHECK(paused1 - paused0 < 10000);
      SoundPause(false);
      CHILD_CHECK(WaitUntil([] { return (SoundControl.load() & SOUND_PAUSED) == 0; }));
      const Long passes = SoundPasses.load();
      CHILD_CHECK(WaitUntil([&] { return SoundPasses.load() > passes + 2; }));
      CHILD_CHECK(Flt(fading->fadeLevel) == 1.f);
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      h.del();
      fading.del();
      ShutSound();
      const Capture cap = ResumedPart(out, paused1);
      CHILD_CHECK(cap.samples.size() > 10000);
      CHILD_CHECK(Goertzel(cap, 1000, 48000) > 100 * Goertzel(cap, 3000, 48000));
      CHILD_CHECK(Goertzel(cap, 1000, 48000) > 1e12);
      std::_Exit(0);
   }, testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace TG
