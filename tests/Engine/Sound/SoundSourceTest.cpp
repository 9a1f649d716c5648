// Sound records on the null driver: what each fill uploads (sizes, silence, looping, seeks,
// conversion and down-mix), the OpenAL state the update sets, and streams that cannot play.
#include "Engine/Sound/SoundSystemFixture.h"

#include "Sound/SoundWebm.h"

#include <chrono>
#include <thread>

namespace TG {
namespace {

using Fixture::Bytes;
using Fixture::PcmBytes;
using Fixture::Ramp16;
using Fixture::SoundSystem;

// The range must lie inside b, as nothing checks it.
Bytes Slice(const Bytes &b, size_t from, size_t n) { return Bytes(b.begin() + long(from), b.begin() + long(from + n)); }

Bytes Joined(const std::vector<Fixture::Upload> &ups)
{
   Bytes all;
   for(const auto &u : ups) all.insert(all.end(), u.data.begin(), u.data.end());
   return all;
}

// The test's own down-mix: (left + right) / 2 of signed 16-bit pairs, toward zero.
Bytes DownMix16(const Bytes &stereo)
{
   Bytes out;
   // Takes whole 4-byte frames only, so an incomplete one at the end is ignored.
   for(size_t i = 0; i + 3 < stereo.size(); i += 4)
   {
      // The low byte comes first. The cast to 16 bits restores the sign that the assembled int
      // lacks.
      const int l = std::int16_t(stereo[i] | stereo[i + 1] << 8), r = std::int16_t(stereo[i + 2] | stereo[i + 3] << 8);
      // Integer division in C++ cuts toward zero, so -7 / 2 is -3.
      const int m = (l + r) / 2;
      out.push_back(Byte(m));
      out.push_back(Byte(m >> 8));
   }
   return out;
}

using SoundFill = SoundSystem;

TEST_F(SoundFill, aStereoFileQueuesTwoBuffersOfHalfTheQueue)
{
   const std::string file = wav("stereo.wav", 2, 44100, 16, 44100);
   const Bytes pcm = PcmBytes(2, 16, 44100, Ramp16);
   for(const bool positional : {false, true})
   {
      SCOPED_TRACE(positional);
      SoundSource &s = sound(file, 0, [&](SoundSource &r) { r.setPositional(positional); });
      Pass();
      const auto ups = uploads.taken();
      ASSERT_EQ(ups.size(), 2u);
      if(!positional)
      {
         // Each buffer holds a tenth of a second: 4410 frames of 4 bytes are 17640 bytes, and two
         // of them are 35280.
         EXPECT_EQ(s.al.queued, 35280);
         for(int i = 0; i < 2; i++)
         {
            EXPECT_EQ(ups[i].channels, 2);
            EXPECT_EQ(ups[i].bits, 16);
            EXPECT_EQ(ups[i].rate, 44100);
            EXPECT_EQ(ups[i].data, Slice(pcm, size_t(i) * 17640, 17640));
         }
      }
      else
      {
         // The queue is counted in the bytes uploaded, which are mono and so half as many. The
         // read position below still counts stereo bytes of the source and is the same in both
         // cases.
         EXPECT_EQ(s.al.queued, 17640);
         for(int i = 0; i < 2; i++)
         {
            EXPECT_EQ(ups[i].channels, 1);
            EXPECT_EQ(ups[i].data.size(), 8820u);
            EXPECT_EQ(ups[i].data, DownMix16(Slice(pcm, size_t(i) * 17640, 17640)));
         }
      }
      EXPECT_EQ(s.readPos, 35280);
      // Ends this sound and lets a pass clear it away, so that the next round's uploads are its
      // own.
      handles.back().del();
      Pass();
   }
}

// 6000 frames: the second buffer ends in silence, the third is silence, and the sound stops
// when the fourth would be filled. The null driver plays in real time, so this waits for it.
TEST_F(SoundFill, anEndInMidBufferGivesSilenceThenStops)
{
   const Bytes pcm = PcmBytes(1, 16, 6000, Ramp16);
   SoundSource &s = sound(wav("short.wav", 1, 44100, 16, 6000));
   // A limit on the wait, so that a sound which never finishes fails the test instead of hanging
   // it.
   const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
   while(!s.finished && std::chrono::steady_clock::now() < deadline)
   {
      Pass();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
   ASSERT_TRUE(s.finished.load());
   const auto ups = uploads.taken();
   ASSERT_EQ(ups.size(), 3u);
   EXPECT_EQ(ups[0].data, Slice(pcm, 0, 8820));
   // The file has 12000 bytes and a buffer takes 8820, so 3180 are left for the second one,
   // followed by 5640 bytes of silence.
   Bytes second = Slice(pcm, 8820, 3180);
   second.resize(8820, 0);
   EXPECT_EQ(ups[1].data, second);
   EXPECT_EQ(ups[2].data, Bytes(8820, 0));
}

TEST_F(SoundFill, aNegativeTimePlaysSilenceFirst)
{
   const Bytes pcm = PcmBytes(1, 16, 48000, Ramp16);
   SoundSource &s = sound(wav("mono48.wav", 1, 48000, 16, 48000), 0, [](SoundSource &r) { r.setTime(-0.5f); });
   Pass();
   // The pass filled the two buffers of the queue. Four direct fills, alternating between them,
   // give six uploads in all without waiting for playback.
   for(int i = 0; i < 4; i++) ASSERT_TRUE(s.fill(i % 2, 0));
   const Bytes all = Joined(uploads.taken());
   ASSERT_EQ(all.size(), 6u * 9600);
   // Half a second at 48000 Hz in 16-bit mono is 48000 bytes, which is exactly five buffers of
   // 9600. The sixth starts with the first sample of the file.
   EXPECT_EQ(Slice(all, 0, 48000), Bytes(48000, 0));
   EXPECT_EQ(Slice(all, 48000, 9600), Slice(pcm, 0, 9600));
}

TEST_F(SoundFill, wideSamplesUploadTheirUpperTwoBytes)
{
   for(const int bits : {24, 32})
   {
      SCOPED_TRACE(bits);
      // The multiplier changes every byte of the sample at a different pace, so taking the wrong
      // two bytes could not go unnoticed.
      const auto sample = [](int f, int) { return std::int64_t(f) * 0x01020305 + 0x11; };
      const Bytes pcm = PcmBytes(1, bits, 44100, sample);
      sound(wav("wide" + std::to_string(bits) + ".wav", 1, 44100, bits, 44100, sample));
      Pass();
      const auto ups = uploads.taken();
      ASSERT_EQ(ups.size(), 2u);
      const int bps = bits / 8;
      for(int u = 0; u < 2; u++)
      {
         EXPECT_EQ(ups[u].bits, 16);
         Bytes expected;
         for(int i = 0; i < 4410; i++)
         {
            const size_t at = size_t(u * 4410 + i) * size_t(bps);
            // Samples are little-endian, so the upper bytes are the last two: bytes 1 and 2 of a
            // 24-bit sample, 2 and 3 of a 32-bit one.
            expected.push_back(pcm[at + size_t(bps) - 2]);
            expected.push_back(pcm[at + size_t(bps) - 1]);
         }
         EXPECT_EQ(ups[u].data, expected);
      }
      handles.back().del();
      Pass();
   }
}

TEST_F(SoundFill, eightBitSilenceIs128)
{
   sound(wav("eight.wav", 1, 44100, 8, 100, [](int f, int) { return f + 1; }));
   Pass();
   const auto ups = uploads.taken();
   ASSERT_EQ(ups.size(), 2u);
   EXPECT_EQ(ups[0].bits, 8);
   Bytes first;
   for(int i = 1; i <= 100; i++) first.push_back(Byte(i));
   // Unsigned 8-bit sound has its middle at 128, and padding with 0 would be a jump to the lowest
   // level. The 100 file samples are followed by 4310 bytes of 128.
   first.resize(4410, 128);
   EXPECT_EQ(ups[0].data, first);
   EXPECT_EQ(ups[1].data, Bytes(4410, 128));
}

// A positional stereo sound plays mono: pairs are summed and halved, toward zero for 16 bits.
TEST_F(SoundFill, theDownMixTruncatesTowardZero)
{
   // The pair -3 and -4 sums to -7 and must give -3, where rounding down would give -4. Two
   // samples of 32767 sum to 65534, which does not fit in 16 bits. For 8 bits the unsigned values
   // are averaged as they are: 509 / 2 is 254.
   const struct { int bits; std::vector<std::pair<int, int>> pairs; std::vector<int> mono; } cases[] = {
      {16, {{3, 4}, {-3, -4}, {1, -2}, {-1, 2}, {32767, 32767}, {-32768, -32768}, {-32768, 32767}}, {3, -3, 0, 0, 32767, -32768, 0}},
      {8,  {{255, 254}, {0, 1}, {3, 4}, {255, 255}, {0, 0}},                                         {254, 0, 3, 255, 0}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.bits);
      const auto sample = [&](int f, int ch) -> std::int64_t {
         // Frames after the listed pairs are silence in the sample's own format.
         if(size_t(f) >= c.pairs.size()) return c.bits == 8 ? 128 : 0;
         return ch ? c.pairs[size_t(f)].second : c.pairs[size_t(f)].first;
      };
      sound(wav("mix" + std::to_string(c.bits) + ".wav", 2, 44100, c.bits, 4410, sample), 0, [](SoundSource &r) { r.setPositional(true); });
      Pass();
      const auto ups = uploads.taken();
      ASSERT_EQ(ups.size(), 2u);
      ASSERT_EQ(ups[0].channels, 1);
      for(size_t i = 0; i < c.mono.size(); i++)
      {
         const int got = c.bits == 8 ? ups[0].data[i] : std::int16_t(ups[0].data[2 * i] | ups[0].data[2 * i + 1] << 8);
         EXPECT_EQ(got, c.mono[i]) << "pair " << i;
      }
      handles.back().del();
      Pass();
   }
}

TEST_F(SoundFill, aLoopingSoundWraps)
{
   const Bytes pcm = PcmBytes(1, 16, 5000, Ramp16);
   SoundSource &s = sound(wav("loop.wav", 1, 44100, 16, 5000), 0, [](SoundSource &r) { r.setLoop(true); });
   Pass();
   const auto ups = uploads.taken();
   ASSERT_EQ(ups.size(), 2u);
   EXPECT_EQ(ups[0].data, Slice(pcm, 0, 8820));
   // The file is 10000 bytes long. The first buffer takes 8820, and the second takes the last 1180
   // and then 7640 from the start, with no gap and no silence. The read position ends inside the
   // second round.
   Bytes second = Slice(pcm, 8820, 1180);
   const Bytes head = Slice(pcm, 0, 7640);
   second.insert(second.end(), head.begin(), head.end());
   EXPECT_EQ(ups[1].data, second);
   EXPECT_EQ(s.readPos, 7640);
}

TEST_F(SoundFill, aTimeChangeReadsFromTheNewPosition)
{
   const Bytes pcm = PcmBytes(1, 16, 44100, Ramp16);
   SoundSource &s = sound(wav("seek.wav", 1, 44100, 16, 44100));
   Pass();
   // Throws away the uploads made from the start of the file, so that the first one seen later
   // belongs to the new time.
   uploads.taken();
   s.setTime(0.5f);
   s.update(0);
   // The update may find no buffer free to refill. A direct fill then shows where reading goes on.
   if(uploads.seen.empty()) { ASSERT_TRUE(s.fill(0, 0)); }
   const auto ups = uploads.taken();
   ASSERT_FALSE(ups.empty());
   // Half a second at 44100 Hz with 2 bytes per sample is byte 44100.
   EXPECT_EQ(ups[0].data, Slice(pcm, 44100, 8820));
}

// An endless 16-bit mono stream at 48000 Hz: every read fills the whole request and every seek
// succeeds. Its one setting is the queue length it asks for.
struct QueueStream : SoundUserStream {
   explicit QueueStream(Int ms) : ms(ms) {}
   Bool info(Int &bits, Int &channels, Int &rate, Long &, Int &) override { bits = 16; channels = 1; rate = 48000; return true; }
   Bool seek(Long) override { return true; }
   Int  read(Ptr data, Int size) override { std::memset(data, 1, size_t(size)); return size; }
   Int  queueMs() override { return ms; }
   Int  ms;
};

TEST_F(SoundFill, aUserStreamsQueuePreferenceIsClamped)
{
   // One millisecond is 96 bytes here. Asking for 50 ms gives 7200 bytes or 75 ms, 300 is cut to
   // 19200 bytes or 200 ms, 100 is taken as it is, and 0 gives 200 ms.
   const struct { Int ms; Int queued; } cases[] = {{50, 2 * 3600}, {300, 2 * 9600}, {100, 2 * 4800}, {0, 2 * 9600}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.ms);
      SoundSource &s = sound("user", 0, [&](SoundSource &r) { ASSERT_TRUE(r.setUserStream(new QueueStream(c.ms))); });
      Pass();
      EXPECT_EQ(s.al.queued, c.queued);
      const auto ups = uploads.taken();
      ASSERT_EQ(ups.size(), 2u);
      EXPECT_EQ(ups[0].data.size(), size_t(c.queued / 2));
      handles.back().del();
      Pass();
   }
}

TEST_F(SoundFill, gainAndPitchAsOpenALHasThem)
{
   const std::string stereo = wav("s.wav", 2, 44100, 16, 4410), mono = wav("m.wav", 1, 44100, 16, 4410);
   // Stereo that is not positional is lowered to 0.7071, while the same file played positionally
   // keeps its full gain. Speed 3 is held at pitch 2, and speed -1 at 0.
   const struct { const std::string *file; bool positional; float volume, speed, gain, pitch; } cases[] = {
      {&stereo, false, 1, 1, 0.70710677f, 1}, {&stereo, true, 1, 1, 1, 1}, {&mono, false, 0.5f, 3, 0.5f, 2},
      {&mono, false, 1, -1, 1, 0},            {&mono, false, 1, 0.5f, 1, 0.5f},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.positional << " " << c.volume << " " << c.speed);
      SoundSource &s = sound(*c.file, 0, [&](SoundSource &r) { r.setPositional(c.positional); r.setVolume(c.volume); r.setSpeed(c.speed); });
      Pass();
      // The values below are read back from this source, so it must exist first.
      ASSERT_NE(s.al.source, 0u);
      EXPECT_FLOAT_EQ(Platform::SoundSourceGetFloat(s.al.source, Platform::SOUND_GAIN), c.gain);
      EXPECT_FLOAT_EQ(Platform::SoundSourceGetFloat(s.al.source, Platform::SOUND_PITCH), c.pitch);
      // A sound without a position is placed relative to the listener, so it does not change when
      // the listener moves.
      EXPECT_EQ(Platform::SoundSourceGetRelative(s.al.source), !c.positional);
      handles.back().del();
      Pass();
   }
}

TEST_F(SoundFill, streamsThatCannotPlayStopAtTheirFirstUpdate)
{
   // Three channels, a rate of 0, a rate of 200000 and a file that does not exist. Each must end
   // at its first update without getting an OpenAL source.
   const std::string files[] = {std::string(SOUND_FIXTURES) + "/vorbis_3ch.ogg", wav("rate0.wav", 1, 0, 16, 100),
                                wav("rate200k.wav", 1, 200000, 16, 2000), folder / "missing.wav"};
   for(const auto &file : files)
   {
      SCOPED_TRACE(file);
      SoundSource &s = sound(file);
      Pass();
      EXPECT_TRUE(s.finished.load());
      EXPECT_FALSE(s.playing.load());
      EXPECT_EQ(s.al.source, 0u);
   }
   EXPECT_TRUE(uploads.taken().empty());
   // Checked after all the files, so a source that was created and left behind by one of them
   // would show up here.
   EXPECT_EQ(Platform::SoundLiveSources(), 0);
}

// A sound restarts Opus closer to its target than the stream's own default of 32 blocks.
TEST_F(SoundFill, aWebmOpusSoundSeeksWithTheShortPreRoll)
{
   SoundSource &s = sound(std::string(SOUND_FIXTURES) + "/webm_opus.webm");
   Pass();
   EXPECT_TRUE(s.playing.load());
   // The cast gives null for any other decoder, so the check below also proves which decoder the
   // file was opened with.
   const auto *const webm = dynamic_cast<const WebmOpusFile *>(s.streamData.decoder);
   ASSERT_TRUE(webm);
   EXPECT_EQ(webm->preRoll, 4);
   SoundStream plain;
   ASSERT_TRUE(plain.open(Str((std::string(SOUND_FIXTURES) + "/webm_opus.webm").c_str())));
   // The same file opened without a sound around it keeps the default, which shows that the
   // smaller value comes from the sound and not from the file.
   EXPECT_EQ(static_cast<const WebmFile *>(plain.decoder)->preRoll, 32);
}

} // namespace
} // namespace TG
