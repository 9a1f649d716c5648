// Sound streams over the fixture tool's files: the format chosen by the first bytes, the WAV
// header rules, whole-stream PCM against the source or the decoder library's own loop, seeks
// against the whole stream, and the move into another record.
#include "Memory/Memb.h"
#include "Misc/Str.h"
#include "Sound/SoundMp3.h"
#include "Sound/SoundOgg.h"
#include "Sound/SoundSnd.h"
#include "Sound/SoundStream.h"

#include <mpg123.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace TG;

namespace {

using Bytes = std::vector<Byte>;

// Adds the slash itself, so SOUND_FIXTURES names the directory without one.
std::string Fixture(const std::string &name) { return std::string(SOUND_FIXTURES) + "/" + name; }

// A file that cannot be opened gives an empty vector rather than a failure, so a missing reference
// shows up only in the caller's comparison. The stream buffer iterator copies raw bytes; a
// formatted read would skip whitespace values.
Bytes FileBytes(const std::string &name)
{
   std::ifstream in(Fixture(name), std::ios::binary);
   return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Hands back the result of open unchecked, because several tests expect a refusal. The temporary
// path lives until the whole expression ends, so the pointer from c_str() stays valid during the
// call.
Bool Open(SoundStream &s, const std::string &name) { return s.open(Str(Fixture(name).c_str())); }

// Reads from the current position, so after a seek or a ReadN it returns what is left. Zero and
// negative results both end the loop: a decoding error looks like an early end, and callers have
// to compare the size or the bytes to notice it.
Bytes ReadAll(SoundStream &s, Int chunk = 5000)
{
   Bytes all, part = Bytes(size_t(chunk));
   // Only the n bytes just delivered are appended; after a short read the tail of part still holds
   // bytes of the piece before.
   for(Int n; (n = s.read(part.data(), chunk)) > 0;) all.insert(all.end(), part.begin(), part.begin() + n);
   return all;
}

// Keeps asking until n bytes have come, since one read may deliver fewer. The result is shorter
// than n only if the stream ends or fails first.
Bytes ReadN(SoundStream &s, Int n)
{
   Bytes b = Bytes(size_t(n));
   Int got = 0;
   // The test of got comes first, so no read of zero bytes is issued once the buffer is full.
   for(Int r; got < n && (r = s.read(b.data() + got, n - got)) > 0;) got += r;
   b.resize(size_t(got));
   return b;
}

// Both ends are clamped to the buffer, so a range over the end shrinks as ReadN does there: from
// 90 for 20 in 100 bytes gives 10 bytes, and from 200 gives none.
Bytes Slice(const Bytes &b, size_t from, size_t n) { return Bytes(b.begin() + long(std::min(from, b.size())), b.begin() + long(std::min(from + n, b.size()))); }

// googletest calls the static set-up once, before the first test of the suite, so the callback
// tables are filled before any Ogg file is opened, even when a single test is run alone.
struct SoundStreamTest : testing::Test {
   static void SetUpTestSuite() { SoundStreamCallbacksFill(); }
};

// What a stream must look like after a refused open: no kind, decoder, file or format left from
// the attempt. The checks are EXPECT, so one run reports every field that was left behind.
void ExpectClosed(const SoundStream &s)
{
   EXPECT_EQ(s.kind, SOUND_STREAM_NONE);
   EXPECT_EQ(s.decoder, nullptr);
   EXPECT_EQ(s.file.kind(), FILE_NONE);
   EXPECT_EQ(s.format.channels, 0);
   EXPECT_EQ(s.format.total, 0);
}

TEST_F(SoundStreamTest, theFirstBytesChooseTheKind)
{
   // Some names contradict their content: wav_named.ogg must open as PCM and mp3_wav.wav as MP3,
   // so a choice made by extension would fail here.
   const struct { const char *file; Byte kind; } cases[] = {
      {"wav_named.ogg", SOUND_STREAM_PCM},     {"flac16.flac", SOUND_STREAM_FLAC},
      {"vorbis.ogg", SOUND_STREAM_OGG_VORBIS}, {"opus_stereo.opus", SOUND_STREAM_OGG_OPUS},
      {"snd_raw.snd", SOUND_STREAM_PCM},       {"snd_opus.snd", SOUND_STREAM_SND_OPUS},
      {"mp3_id3.mp3", SOUND_STREAM_MP3},       {"mp3_100.mp3", SOUND_STREAM_MP3},
      {"mp3_wav.wav", SOUND_STREAM_MP3},       {"unknown.bin", SOUND_STREAM_NONE},
      {"empty.bin", SOUND_STREAM_NONE},        {"missing.wav", SOUND_STREAM_NONE},
      {"webm.bin", SOUND_STREAM_NONE},
   };
   for(const auto &c : cases)
   {
      SoundStream s;
      EXPECT_EQ(Open(s, c.file), c.kind != SOUND_STREAM_NONE) << c.file;
      EXPECT_EQ(s.kind, c.kind) << c.file;
      if(c.kind == SOUND_STREAM_NONE) ExpectClosed(s);
   }
   SoundStream s;
   ASSERT_TRUE(Open(s, "flac16.flac"));
   // The stream still holds the FLAC file at this point. Opening an empty path must fail and also
   // drop that earlier state, not keep it playing.
   EXPECT_FALSE(s.open(Str()));
   ExpectClosed(s);
}

TEST_F(SoundStreamTest, waveHeaders)
{
   // Align is bytes per sample times channels, so 24-bit stereo gives 3 * 2 = 6. Rows that must
   // not open carry zeros which are never compared, as the loop goes on to the next file after
   // ExpectClosed.
   const struct { const char *file; Bool opens; Byte bytes, channels, align; Int rate; } cases[] = {
      {"pcm8_mono.wav", true, 1, 1, 1, 44100},     {"pcm16_stereo.wav", true, 2, 2, 4, 44100},
      {"pcm24_stereo.wav", true, 3, 2, 6, 44100},  {"pcm32_mono.wav", true, 4, 1, 4, 44100},
      {"extensible_pcm.wav", true, 2, 2, 4, 22050}, {"wav_oddlist.wav", true, 2, 2, 4, 22050},
      {"extensible_float.wav", false, 0, 0, 0, 0}, {"extensible_short.wav", false, 0, 0, 0, 0}, {"wav_3ch.wav", false, 0, 0, 0, 0},
      {"wav_12bit.wav", false, 0, 0, 0, 0},        {"wav_tag3.wav", false, 0, 0, 0, 0},         {"wav_nodata.wav", false, 0, 0, 0, 0},
   };
   for(const auto &c : cases)
   {
      SoundStream s;
      ASSERT_EQ(Open(s, c.file), c.opens) << c.file;
      if(!c.opens) { ExpectClosed(s); continue; }
      EXPECT_EQ(s.kind, SOUND_STREAM_PCM) << c.file;
      EXPECT_EQ(s.format.bytesPerSample, c.bytes) << c.file;
      EXPECT_EQ(s.format.channels, c.channels) << c.file;
      EXPECT_EQ(s.format.blockAlign, c.align) << c.file;
      EXPECT_EQ(s.format.rate, c.rate) << c.file;
      // Bits per second of the raw PCM: 16-bit stereo at 44100 gives 44100 * 4 * 8 = 1411200.
      EXPECT_EQ(s.format.bitRate, c.rate * c.align * 8) << c.file;
   }
   SoundStream s;
   ASSERT_TRUE(Open(s, "pcm24_stereo.wav"));
   EXPECT_EQ(s.format.bitRate, 2 * 44100 * 3 * 8);
   // The total is counted in bytes, not in samples: 3000 blocks of 6 bytes are 18000.
   EXPECT_EQ(s.format.total, 3000 * 6);
}

TEST_F(SoundStreamTest, wholeStreamsGiveTheirSourcePcm)
{
   const struct { const char *file, *pcm; } cases[] = {
      {"pcm8_mono.wav", "pcm8_mono.pcm"},   {"pcm16_stereo.wav", "pcm16_stereo.pcm"},
      {"pcm24_stereo.wav", "pcm24_stereo.pcm"}, {"pcm32_mono.wav", "pcm32_mono.pcm"},
      {"wav_oddlist.wav", "wav_oddlist.pcm"}, {"extensible_pcm.wav", "wav_named.pcm"},
      {"flac8.flac", "flac8.pcm"}, {"flac16.flac", "flac16.pcm"}, {"flac24.flac", "flac24.pcm"},
      {"snd_raw.snd", "snd_raw.pcm"},
   };
   // The second size is odd, so its pieces end inside 16-bit samples and stereo blocks. A reader
   // that rounded to whole blocks or lost the remainder between calls would give other bytes than
   // with 4096.
   for(const auto &c : cases)
      for(const Int chunk : {4096, 999})
      {
         SoundStream s;
         ASSERT_TRUE(Open(s, c.file)) << c.file;
         const Bytes expected = FileBytes(c.pcm);
         EXPECT_EQ(s.format.total, Long(expected.size())) << c.file;
         EXPECT_TRUE(ReadAll(s, chunk) == expected) << c.file << " in pieces of " << chunk;
         EXPECT_EQ(s.position, Long(expected.size()));
      }
   SoundStream s;
   ASSERT_TRUE(Open(s, "flac32.flac"));
   EXPECT_EQ(s.format.bytesPerSample, 4);
   // A 32-bit FLAC file opens and reports its format, yet its first read delivers nothing.
   EXPECT_TRUE(ReadAll(s).empty());
}

TEST_F(SoundStreamTest, vorbisMatchesVorbisfilesOwnLoop)
{
   for(const char *file : {"vorbis.ogg", "vorbis_mono.ogg"})
   {
      OggVorbis_File vf;
      ASSERT_EQ(ov_fopen(Fixture(file).c_str(), &vf), 0);
      Bytes expected;
      char part[4096];
      int link = 0;
      // The arguments ask for little-endian, 2-byte, signed samples, the layout expected of the
      // stream. The loop stops at zero or at a negative error code.
      for(long n; (n = ov_read(&vf, part, sizeof(part), 0, 2, 1, &link)) > 0;) expected.insert(expected.end(), part, part + n);
      // With -1 the total covers all links of the file and counts samples per channel, hence the
      // multiplication by blockAlign below. It has to be asked before ov_clear discards the file's
      // state.
      const Long samples = ov_pcm_total(&vf, -1);
      ov_clear(&vf);

      SoundStream s;
      ASSERT_TRUE(Open(s, file));
      EXPECT_EQ(s.format.total, samples * s.format.blockAlign);
      EXPECT_TRUE(ReadAll(s, 4096) == expected) << file;
   }
   SoundStream s;
   ASSERT_TRUE(Open(s, "vorbis.ogg"));
   EXPECT_EQ(s.format.channels, 2);
   EXPECT_EQ(s.format.total, 44100 * 4);
}

TEST_F(SoundStreamTest, vorbisBitRateFromTheLimitsWhenNominalIsZero)
{
   // One record is opened three times with no close between, so each open must replace the bit
   // rate of the file before it.
   SoundStream s;
   ASSERT_TRUE(Open(s, "vorbis_mean.ogg"));
   EXPECT_EQ(s.format.bitRate, 96001); // (64001 + 128000) / 2 rounded up
   ASSERT_TRUE(Open(s, "vorbis_one.ogg"));
   EXPECT_EQ(s.format.bitRate, 0);
   ASSERT_TRUE(Open(s, "vorbis.ogg"));
   EXPECT_GT(s.format.bitRate, 0);
}

// Signal-to-noise ratio in decibels of two little-endian 16-bit buffers, with a as the reference:
// a signal sum of 1000000 against a noise sum of 1000 gives 30. Only the common length is
// compared, so callers check the sizes separately. The floor of 1 under the noise avoids a
// division by zero for identical buffers.
Dbl SnrDb(const Bytes &a, const Bytes &b)
{
   const size_t n = std::min(a.size(), b.size()) / 2;
   Dbl signal = 0, noise = 0;
   for(size_t i = 0; i < n; i++)
   {
      // The cast to Short restores the sign: bytes FF FF combine to 65535 and become -1.
      const Dbl x = Short(a[2 * i] | a[2 * i + 1] << 8), y = Short(b[2 * i] | b[2 * i + 1] << 8);
      signal += x * x;
      noise += (x - y) * (x - y);
   }
   return 10 * std::log10(signal / std::max(noise, 1.0));
}

TEST_F(SoundStreamTest, opusHasTheSourceLengthAndStaysNearTheTone)
{
   const struct { const char *file, *pcm; Byte channels; } cases[] = {{"opus_stereo.opus", "opus_stereo.pcm", 2}, {"opus_mono.opus", "opus_mono.pcm", 1}};
   for(const auto &c : cases)
   {
      SoundStream s;
      ASSERT_TRUE(Open(s, c.file));
      const Bytes source = FileBytes(c.pcm);
      EXPECT_EQ(s.format.channels, c.channels);
      EXPECT_EQ(s.format.rate, 48000);
      EXPECT_EQ(s.format.total, Long(source.size()));
      const Bytes all = ReadAll(s, 4000);
      EXPECT_EQ(all.size(), source.size()) << c.file;
      // Opus is lossy, so the output is held to a ratio instead of equal bytes. A shift in time
      // would lower the ratio even where the length is right.
      EXPECT_GT(SnrDb(source, all), 15.0) << c.file;
   }
   SoundStream six;
   ASSERT_TRUE(Open(six, "opus_6ch.opus"));
   // The six-channel file is delivered as 16-bit stereo, so a block has 4 bytes and 9600 samples
   // make 38400.
   EXPECT_EQ(six.format.channels, 2);
   EXPECT_EQ(six.format.blockAlign, 4);
   EXPECT_EQ(Long(ReadAll(six).size()), six.format.total);
   EXPECT_EQ(six.format.total, 9600 * 4);
}

// libmpg123's own decode of the whole file, gapless off and the info frame as audio.
Bytes Mpg123Whole(const std::string &file)
{
   mpg123_init();
   mpg123_handle *h = mpg123_new(nullptr, nullptr);
   mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME, 0);
   mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
   // Clears the output formats first, so that only signed 16-bit at the three rates added next
   // remains possible.
   mpg123_format_none(h);
   for(const long rate : {44100L, 22050L, 48000L}) mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
   Bytes out;
   if(mpg123_open(h, Fixture(file).c_str()) == MPG123_OK)
   {
      unsigned char part[8192];
      for(;;)
      {
         size_t done = 0;
         const int r = mpg123_read(h, part, sizeof(part), &done);
         out.insert(out.end(), part, part + done);
         // The bytes are appended before this test because the call that reports the end may still
         // deliver some. MPG123_NEW_FORMAT announces the format ahead of the audio and is no
         // reason to stop.
         if(r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
      }
   }
   mpg123_delete(h);
   return out;
}

TEST_F(SoundStreamTest, mp3MatchesMpg123AfterTheDecoderDelay)
{
   // The reference column lets tagged, padded and WAV-wrapped files be compared with the plain
   // file holding the same audio. A zero in frames skips the arithmetic check of the total and
   // leaves the comparison with the reference.
   const struct { const char *file, *reference; Int align, frames, samples; } cases[] = {
      {"mp3_100.mp3", "mp3_100.mp3", 4, 100, 1152},
      {"mp3_info.mp3", "mp3_info.mp3", 4, 0, 1152},
      {"mp3_mono22.mp3", "mp3_mono22.mp3", 2, 0, 576},
      {"mp3_id3.mp3", "mp3_100.mp3", 4, 100, 1152},     // a tag longer than the first buffer
      {"mp3_garbage.mp3", "mp3_100.mp3", 4, 100, 1152}, // garbage before, an ID3v1 tag after
      {"mp3_wav.wav", "mp3_100.mp3", 4, 100, 1152},
   };
   for(const auto &c : cases)
   {
      SoundStream s;
      ASSERT_TRUE(Open(s, c.file)) << c.file;
      const Bytes reference = Mpg123Whole(c.reference);
      // An mpg123 failure returns an empty buffer; stopping here keeps the iterator below inside
      // the vector.
      ASSERT_GT(reference.size(), size_t(529 * c.align));
      // The stream drops the first 529 samples as decoder delay, so the reference must lose them
      // too: 2116 bytes in stereo, 1058 in mono.
      const Bytes expected(reference.begin() + 529 * c.align, reference.end());
      EXPECT_EQ(s.format.total, Long(expected.size())) << c.file;
      if(c.frames) { EXPECT_EQ(s.format.total, Long(c.frames * c.samples - 529) * c.align) << c.file; }
      EXPECT_TRUE(ReadAll(s, 3000) == expected) << c.file;
   }
   SoundStream s;
   ASSERT_TRUE(Open(s, "mp3_100.mp3"));
   EXPECT_EQ(s.format.total, (115200 - 529) * 4);
   EXPECT_EQ(s.format.rate, 44100);
   EXPECT_EQ(s.format.bitRate, 128000);
}

TEST_F(SoundStreamTest, mp3FilesThatDoNotPlay)
{
   SoundStream s;
   EXPECT_FALSE(Open(s, "mp1.mp3"));            // layer I
   EXPECT_FALSE(Open(s, "mp3_ratechange.mp3")); // 44100, then 48000
   ASSERT_TRUE(Open(s, "mp2.mp3"));             // layer II opens, but nothing decodes
   EXPECT_EQ(s.kind, SOUND_STREAM_MP3);
   Byte part[4096];
   EXPECT_LE(s.read(part, sizeof(part)), 0);
}

TEST_F(SoundStreamTest, mp3SeekDecodesAtMostThreeFramesAndGoesOnPastStarvedOnes)
{
   SoundStream s;
   ASSERT_TRUE(Open(s, "mp3_100.mp3"));
   // The cast holds only while the stream is of the MP3 kind, and the reference only until the
   // stream is opened again.
   Mp3Stream &mp3 = *static_cast<Mp3Stream *>(s.decoder);
   EXPECT_EQ(mp3.frames.elms(), 100);
   EXPECT_EQ(mp3.skip, 529 * 4);
   const Bytes whole = ReadAll(s);

   ASSERT_TRUE(s.seek(0));
   EXPECT_EQ(mp3.next, 0);
   EXPECT_EQ(mp3.skip, 529 * 4);
   EXPECT_TRUE(ReadN(s, 8000) == Slice(whole, 0, 8000));

   const Long g = Long(50 * 1152 + 300) * 4;  // target frame (50 × 1152 + 829) / 1152 = 50
   ASSERT_TRUE(s.seek(g));
   // Decoding restarts two frames before the target, so that the frames ahead of it rebuild the
   // decoder's state.
   EXPECT_EQ(mp3.next, 48);
   const long before = mp3.dec.decoded, starvedBefore = mp3.dec.starved;
   const Bytes after = ReadN(s, 1000);
   // Frames 48, 49 and 50 are enough: the target lies 829 samples into frame 50, which leaves 323
   // samples or 1292 bytes, more than the 1000 read.
   EXPECT_EQ(mp3.dec.decoded - before, 3);
   EXPECT_GE(mp3.dec.starved - starvedBefore, 1); // the first frame after the seek reaches back
   EXPECT_EQ(after.size(), 1000u);
   EXPECT_EQ(Long(ReadAll(s).size()) + 1000, s.format.total - g);
   EXPECT_FALSE(s.seek(s.format.total + 4 * 1152));

   // The starved frames themselves, kept instead of dropped: silence, then sound again.
   ASSERT_TRUE(s.seek(g));
   // Clearing skip makes the lead-in frames come out as data. Each is 1152 * 4 = 4608 bytes, so
   // the read covers exactly frames 48 to 50.
   mp3.skip = 0;
   const long starved = mp3.dec.starved;
   const Bytes frames = ReadN(s, 3 * 4608);
   ASSERT_EQ(frames.size(), 3u * 4608);
   const long silent = mp3.dec.starved - starved;
   ASSERT_GE(silent, 1);
   // At least one of the three frames must remain for the last check, since all_of is true for an
   // empty range.
   ASSERT_LE(silent, 2);
   EXPECT_TRUE(std::all_of(frames.begin(), frames.begin() + silent * 4608, [](Byte b) { return b == 0; }));
   EXPECT_FALSE(std::all_of(frames.begin() + silent * 4608, frames.end(), [](Byte b) { return b == 0; }));
}

TEST_F(SoundStreamTest, sndOpusPacketsDecodeLikeTheirOggFile)
{
   SoundStream s;
   ASSERT_TRUE(Open(s, "snd_opus.snd"));
   OpusPacketStream &packets = *static_cast<OpusPacketStream *>(s.decoder);
   EXPECT_EQ(packets.sizes.elms(), 51); // (48000 + 312 − 1) / 960 + 1
   // preSkipBytes is the fixed length of the lead-in, while skip counts what is still to be
   // dropped; before the first read both are 1248.
   EXPECT_EQ(packets.preSkipBytes, 312 * 4);
   EXPECT_EQ(packets.skip, 312 * 4);
   EXPECT_EQ(s.format.total, 48000 * 4);

   // The same packets through opusfile, which drops the same pre-skip.
   SoundStream ogg;
   ASSERT_TRUE(Open(ogg, "opus_stereo.opus"));
   const Bytes reference = ReadAll(ogg, 3840), all = ReadAll(s, 3840);
   EXPECT_EQ(all.size(), reference.size());
   EXPECT_GT(SnrDb(reference, all), 40.0);
   ASSERT_TRUE(s.seek(0));
   // Another piece size than the first pass, so this shows both that a seek to 0 restarts the
   // decoder cleanly and that the output does not depend on how it is cut.
   EXPECT_TRUE(ReadAll(s, 1000) == all);

   SoundStream mono;
   ASSERT_TRUE(Open(mono, "snd_opus_mono.snd"));
   EXPECT_EQ(Long(ReadAll(mono).size()), 24000 * 2);
}

// The WebM Opus track decodes through the same holder into its own containers.
TEST_F(SoundStreamTest, opusPacketDecoderFillsContiguousAndBlockContainersAlike)
{
   SoundStream s;
   ASSERT_TRUE(Open(s, "snd_opus.snd"));
   const OpusPacketStream &packets = *static_cast<OpusPacketStream *>(s.decoder);
   const Bytes file = FileBytes("snd_opus.snd");
   // Points into the file vector, which must outlive each decode below.
   const Byte *const packet = file.data() + packets.dataStart;
   const Int length = packets.sizes[0];

   OpusPacketDecoder flat, blocks;
   ASSERT_TRUE(flat.create(48000, 2));
   ASSERT_TRUE(blocks.create(48000, 2));
   Memc<Byte> contiguous;
   Memb<Byte> blocked(100);
   ASSERT_TRUE(flat.decode(packet, length, contiguous));
   ASSERT_TRUE(blocks.decode(packet, length, blocked));
   // One packet holds 960 samples of 2 channels and 2 bytes, 3840 bytes in all.
   ASSERT_EQ(contiguous.elms(), 960 * 2 * 2);
   ASSERT_EQ(blocked.elms(), contiguous.elms());
   Bool same = true;
   for(Int i = 0; i < contiguous.elms(); i++) same &= contiguous[i] == blocked[i];
   EXPECT_TRUE(same);

   EXPECT_TRUE(flat.decode(packet, 0, contiguous)); // an empty packet: nothing, and no failure
   // The container still held 3840 bytes from the earlier packet, so decode must empty it even
   // when it has nothing to write. The failing packet below is held to the same rule.
   EXPECT_EQ(contiguous.elms(), 0);
   const Byte junk[3] = {0xFF, 0xFF, 0xFF};
   EXPECT_FALSE(flat.decode(junk, 3, contiguous));
   EXPECT_EQ(contiguous.elms(), 0);
   OpusPacketDecoder none;
   EXPECT_FALSE(none.decode(packet, length, contiguous));
}

TEST_F(SoundStreamTest, sndOpusSeeksFromThePreRoll)
{
   SoundStream s;
   ASSERT_TRUE(Open(s, "snd_opus.snd"));
   OpusPacketStream &packets = *static_cast<OpusPacketStream *>(s.decoder);
   // Replaces the stream's own pre-roll, so the expected packet numbers below follow from 4.
   packets.preRoll = 4;
   const Long packet20 = 20 * 960 * 4 - 312 * 4; // the PCM byte where packet 20 begins
   ASSERT_TRUE(s.seek(packet20));
   EXPECT_EQ(packets.next, 16);
   // The target starts packet 20, so decoding begins at 16 and four whole packets, 15360 bytes,
   // are thrown away.
   EXPECT_EQ(packets.skip, 4 * 960 * 4);
   EXPECT_EQ(ReadN(s, 960 * 4).size(), 960u * 4);
   ASSERT_TRUE(s.seek(0));
   EXPECT_EQ(packets.next, 0);
   // No packets exist before the first, so a seek to 0 drops just the pre-skip.
   EXPECT_EQ(packets.skip, 312 * 4);
   ASSERT_TRUE(s.seek(s.format.total - 100));
   Byte part[1000];
   // A read over the end returns the 100 bytes that are left; only the next call reports the end.
   EXPECT_EQ(s.read(part, sizeof(part)), 100);
   EXPECT_LE(s.read(part, sizeof(part)), 0);
   EXPECT_FALSE(s.seek(-4));
}

TEST_F(SoundStreamTest, sndHeadersThatFail)
{
   for(const char *file : {"snd_version1.snd", "snd_codec1.snd", "snd_opus_0ch.snd", "snd_opus_3ch.snd", "snd_short_table.snd",
                           "snd_short_header.snd", "snd_huge_opus.snd", "snd_huge_raw.snd", "snd_wrap_opus.snd"})
   {
      SoundStream s;
      EXPECT_FALSE(Open(s, file)) << file;
      ExpectClosed(s);
   }
}

// Every kind: the bytes after seek(g) are the whole stream's bytes from g.
TEST_F(SoundStreamTest, seeksLandWhereTheWholeStreamIs)
{
   // opusfile's own seek is not sample-exact against its continuous decode (its float output is
   // dithered, and a seek re-primes the decoder), so Ogg Opus is held to the length only.
   const struct { const char *file; Bool exact; } cases[] = {
      {"pcm24_stereo.wav", true}, {"snd_raw.snd", true}, {"flac8.flac", true}, {"flac16.flac", true}, {"flac24.flac", true},
      {"vorbis.ogg", true}, {"opus_stereo.opus", false}, {"snd_opus.snd", true}, {"mp3_100.mp3", true},
   };
   for(const auto &c : cases)
   {
      SoundStream s;
      ASSERT_TRUE(Open(s, c.file)) << c.file;
      const Bytes whole = ReadAll(s);
      const Long align = s.format.blockAlign;
      const Long samples = Long(whole.size()) / align;
      // Positions count in blocks, so g falls on a block boundary. The last one leaves less than
      // the 3000 bytes asked for: in pcm24_stereo.wav, block 2990 is byte 17940 of 18000, and both
      // ReadN and Slice give 60.
      for(const Long sample : {Long(0), Long(1), Long(1000), samples / 3, samples / 2, samples - 10})
      {
         const Long g = sample * align;
         ASSERT_TRUE(s.seek(g)) << c.file << " at " << g;
         EXPECT_EQ(s.position, g);
         // MP3 restarts two frames early; the first of them lacks its reservoir. When the second
         // lacks it too, the target frame's overlap differs from the whole decode's.
         const long starved = s.kind == SOUND_STREAM_MP3 ? static_cast<Mp3Stream *>(s.decoder)->dec.starved : 0;
         const Bytes got = ReadN(s, 3000), expected = Slice(whole, size_t(g), 3000);
         const Bool oneStarved = s.kind != SOUND_STREAM_MP3 || static_cast<Mp3Stream *>(s.decoder)->dec.starved - starved <= 1;
         if(c.exact && oneStarved) { EXPECT_TRUE(got == expected) << c.file << " at " << g; }
         // Checked for the inexact kinds too: wherever a seek lands, the remaining length must be
         // right.
         EXPECT_EQ(Long(got.size() + ReadAll(s).size()), Long(whole.size()) - g) << c.file << " at " << g;
      }
      EXPECT_FALSE(s.seek(-align)) << c.file;
   }
}

TEST_F(SoundStreamTest, aMovedStreamReadsOnFromTheSamePosition)
{
   for(const char *file : {"pcm16_stereo.wav", "flac16.flac", "vorbis.ogg", "opus_stereo.opus", "snd_opus.snd", "snd_raw.snd", "mp3_100.mp3",
                           "webm_opus.webm", "webm_vorbis_stereo.webm"})
   {
      SoundStream whole;
      ASSERT_TRUE(Open(whole, file));
      const Bytes all = ReadAll(whole);

      SoundStream first;
      ASSERT_TRUE(Open(first, file));
      const Bytes head = ReadN(first, 1000);
      // Moves in the middle of decoding, so the decoder has to go on reading through the new
      // record. The old one must end up empty, or both destructors would release the same decoder.
      SoundStream moved(std::move(first));
      EXPECT_EQ(first.kind, SOUND_STREAM_NONE);
      EXPECT_EQ(moved.position, 1000);
      Bytes got = head;
      const Bytes middle = ReadN(moved, 2000);
      got.insert(got.end(), middle.begin(), middle.end());
      SoundStream assigned;
      ASSERT_TRUE(Open(assigned, "pcm8_mono.wav"));
      // The target is already open on another file, whose kind and position must give way to those
      // of the moved stream.
      assigned = std::move(moved);
      const Bytes rest = ReadAll(assigned);
      got.insert(got.end(), rest.begin(), rest.end());
      EXPECT_TRUE(got == all) << file;
      EXPECT_TRUE(assigned.seek(0)) << file;
      if(assigned.kind != SOUND_STREAM_OGG_OPUS) { EXPECT_TRUE(ReadN(assigned, 500) == Slice(all, 0, 500)) << file; } // opusfile dithers
   }
}

// A source whose byte value equals its position, 200 bytes in all, so any byte read back tells
// where it came from.
struct Ramp : SoundUserStream {
   Long at = 0;
   // The fifth output is left untouched, and the test below expects the stream to report a bit
   // rate of -1 then.
   Bool info(Int &bits, Int &channels, Int &rate, Long &total, Int &) override { bits = 16; channels = 1; rate = 8000; total = 200; return true; }
   Bool seek(Long pos) override { at = pos; return pos <= 200; }
   Int  read(Ptr data, Int size) override
   {
      Int n = 0;
      for(; n < size && at < 200; n++, at++) static_cast<Byte *>(data)[n] = Byte(at);
      return n;
   }
};

TEST_F(SoundStreamTest, userStreamsDeliverThroughTheirObject)
{
   SoundStream s;
   ASSERT_TRUE(s.open(new Ramp));
   EXPECT_EQ(s.kind, SOUND_STREAM_USER);
   EXPECT_EQ(s.format.blockAlign, 2);
   EXPECT_EQ(s.format.total, 200);
   EXPECT_EQ(s.format.bitRate, -1);
   ASSERT_TRUE(s.seek(150));
   // With 7 bytes at a time the 16-bit blocks are split, and the 50 bytes from 150 to the end
   // leave a last piece of 1.
   const Bytes tail = ReadAll(s, 7);
   ASSERT_EQ(tail.size(), 50u);
   EXPECT_EQ(tail[0], 150);
   EXPECT_FALSE(s.seek(201));
}

TEST_F(SoundStreamTest, callbackTablesAfterTheFill)
{
   EXPECT_EQ(VorbisCallbacks.read_func, OggRead);
   EXPECT_EQ(VorbisCallbacks.seek_func, OggSeek);
   // With no close function the libraries leave the data source open when they are cleared, so the
   // file stays with the stream's record.
   EXPECT_EQ(VorbisCallbacks.close_func, nullptr);
   EXPECT_EQ(VorbisCallbacks.tell_func, OggTell);
   EXPECT_EQ(OpusCallbacks.read, OpusRead);
   // Both libraries declare the same seek signature, so one function serves both; their read and
   // tell signatures differ and need separate ones.
   EXPECT_EQ(OpusCallbacks.seek, OggSeek);
   EXPECT_EQ(OpusCallbacks.tell, OpusTell);
   EXPECT_EQ(OpusCallbacks.close, nullptr);
}

} // namespace
