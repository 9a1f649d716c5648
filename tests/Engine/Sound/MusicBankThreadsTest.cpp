// The sound bank and the music players used from several threads while the sound thread runs its
// passes (run under ThreadSanitizer by the tsan preset).
#include "Engine/Sound/SoundSystemFixture.h"
#include "Sound/Music.h"
#include "Sound/SoundBank.h"

#include <thread>

namespace TG {
namespace {

// Lets several threads use the sound bank, and in the second test the music players, while the
// sound thread keeps making passes. Worker threads only count mismatches or issue calls, and the
// results are checked after they are joined. Each test then waits for three more passes, waking
// the sound thread itself, to show that it still runs. The bank is shared by the whole process, so
// teardown turns storing off and empties it.
struct SoundBankThreads : Fixture::SoundSystem {
   void TearDown() override
   {
      Fixture::SoundSystem::TearDown();
      SoundBank.setStore(false);
      SoundBank.del();
   }
};

TEST_F(SoundBankThreads, oneNameDecodedAndReadByManyThreadsGivesOneEntry)
{
   ShutSound();
   InitSound();
   SoundBank.setStore(true);
   const std::string names[] = {wav("a.wav", 2, 22050, 16, 3000), wav("b.wav", 1, 8000, 8, 5000, [](int f, int) { return f & 0xFF; })};
   const Fixture::Bytes expected[] = {Fixture::PcmBytes(2, 16, 3000, Fixture::Ramp16), Fixture::PcmBytes(1, 8, 5000, [](int f, int) { return f & 0xFF; })};
   std::atomic<int> wrong{0};
   std::vector<std::thread> users;
   for(int t = 0; t < 4; t++)
      users.emplace_back([&, t] {
         for(int i = 0; i < 30; i++)
         {
            // Threads 0 and 2 ask for one name while 1 and 3 ask for the other, and they swap
            // every round.
            const int k = (t + i) % 2;
            SoundStream s;
            if(!s.open(Str(names[k].c_str()))) { wrong++; continue; }
            // The 16 spare bytes let a stream that is too long show up as a longer result: a.wav
            // has 3000 * 2 * 2 = 12000 bytes and gets room for 12016.
            Fixture::Bytes got(expected[k].size() + 16);
            Int n = 0;
            for(Int r; (r = s.read(got.data() + n, Int(got.size()) - n)) > 0;) n += r;
            got.resize(size_t(n));
            if(got != expected[k]) wrong++;
            if(i % 5 == 0)
            {
               SoundHandle h;
               h.create(Str(names[k].c_str()), 0)->play();
               std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
         }
      });
   for(auto &u : users) u.join();
   EXPECT_EQ(wrong.load(), 0);
   // All 120 opens and the sounds created between them must share one entry per file.
   EXPECT_EQ(SoundBank.entries(), 2);
   const Long passes = SoundPasses.load();
   while(SoundPasses.load() < passes + 3)
   {
      SoundWake.signal();                  // as each frame does: with nothing left to play the thread waits for it
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
}

using MusicThreads = Fixture::SoundSystem;

TEST_F(MusicThreads, tracksChosenFromOtherThreadsWhileTheThreadStepsThePlayers)
{
   ShutSound();
   InitSound();
   ASSERT_TRUE(SoundThreadRunning());
   const std::string files[] = {wav("a.wav", 1, 8000, 16, 8000), wav("b.wav", 1, 8000, 16, 4000), wav("c.wav", 2, 8000, 16, 16000)};
   Playlist list;
   for(const std::string &f : files) list.tracks.add(FindSoundName(Str(f.c_str())));
   MusicPlayer1.setPlaylist(&list);
   MusicPlayer1.setHistoryLimit(4);
   std::vector<std::thread> users;
   for(int t = 0; t < 3; t++)
      users.emplace_back([&, t] {
         // Threads 0 and 1 compete for the first player, while thread 2 has the second to itself.
         MusicPlayer &player = t == 2 ? MusicPlayer2 : MusicPlayer1;
         for(int i = 0; i < 40; i++)
         {
            player.play(FindSoundName(Str(files[(t + i) % 3].c_str())));
            if(i % 7 == 0) player.play(-1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Each round moves the fixture's clock by 0.2 s but sleeps only 1 ms, so fades pass
            // quickly.
            Fixture::SoundClockNs += 200000000; // fades advance between passes
         }
      });
   for(auto &u : users) u.join();
   const Long passes = SoundPasses.load();
   while(SoundPasses.load() < passes + 3)
   {
      SoundWake.signal();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
   // Sound is shut down before the players' fields are read, so no pass changes them meanwhile.
   ShutSound();
   EXPECT_EQ(MusicPlayer1.current, -1);
   EXPECT_EQ(MusicPlayer2.current, -1);
   // The players outlive the test, so the history is cleared for whatever runs next.
   MusicPlayer1.setHistoryLimit(0);
   MusicPlayer1.historyPos = 0;
   InitSound(false);
}

} // namespace
} // namespace TG
