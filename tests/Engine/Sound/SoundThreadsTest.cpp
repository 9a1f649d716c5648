// Records created, changed, timed and released from several threads while the sound thread runs
// its passes (run under ThreadSanitizer by the tsan preset).
#include "Engine/Sound/SoundSystemFixture.h"

#include <thread>

namespace TG {
namespace {

using SoundThreads = Fixture::SoundSystem;

TEST_F(SoundThreads, recordsMadeAndChangedFromOtherThreadsWhileTheThreadRuns)
{
   ShutSound();
   InitSound();
   ASSERT_TRUE(SoundThreadRunning());
   const std::string mono = wav("m.wav", 1, 44100, 16, 4410), stereo = wav("s.wav", 2, 48000, 16, 9600);
   std::vector<std::thread> users;
   for(int t = 0; t < 4; t++)
      users.emplace_back([&, t] {
         for(int i = 0; i < 60; i++)
         {
            SoundHandle h;
            h.create(Str((i % 2 ? mono : stereo).c_str()), Byte((t + i) % 5));
            SoundSource &s = *h.source();
            s.setLoop(i % 3 == 0);
            s.setPositional(i % 4 == 0);
            s.setPos(Vec(Flt(i), 0, 1));
            s.setVel(Vec(0, 1, 0));
            s.setRange(2);
            s.setVolume(0.5f + Flt(i % 3));
            s.setSpeed(1.5f);
            s.setFade(0.5f, 0.25f);
            s.setLowPass(i % 2 ? 0.3f : 0);
            s.play();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            s.setTime(0.05f);
            h.remaining();
            if(i % 10 == 0) PlaySound(Str(mono.c_str()));
            if(t == 0) SoundListenerPos(Vec(Flt(i), 0, 0));
            if(t == 1) SoundGroupVolume(i % 5, 0.75f);
            if(t == 2 && i % 15 == 0) { SoundSync hold; }
            if(t == 3 && i % 20 == 0) { SoundPause(true); std::this_thread::sleep_for(std::chrono::milliseconds(3)); SoundPause(false); }
            Fixture::SoundClockNs += 1000000;
         }
      });
   for(auto &u : users) u.join();
   const Long passes = SoundPasses.load();
   while(SoundPasses.load() < passes + 3)
   {
      SoundWake.signal();                  // as each frame does: with nothing left to play the thread waits for it
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
   EXPECT_LE(SoundCount(), 40); // the released records are gone or going
   EXPECT_GT(SoundPasses.load(), 0);
}

} // namespace
} // namespace TG
