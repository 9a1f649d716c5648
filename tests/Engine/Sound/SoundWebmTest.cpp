// WebM audio tracks over the fixture tool's files: the track chosen, the Opus pre-skip against a
// direct libopus decode of the track's frames, Vorbis against ffmpeg's own decode, seeks with their
// pre-roll against the whole stream, and the layouts that end a stream early.
#include "Misc/Str.h"
#include "Sound/SoundStream.h"
#include "Sound/SoundWebm.h"

#include <mkvparser/mkvparser.h>
#include <opus/opus.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace TG;

namespace {

using Bytes = std::vector<Byte>;

std::string Fixture(const std::string &name) { return std::string(SOUND_FIXTURES) + "/" + name; }

Bytes FileBytes(const std::string &name)
{
   std::ifstream in(Fixture(name), std::ios::binary);
   return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bool Open(SoundStream &s, const std::string &name) { return s.open(Str(Fixture(name).c_str())); }

Bool OpenBytes(SoundStream &s, Bytes &bytes)
{
   s.del();
   File memory(bytes.data(), Long(bytes.size()));
   s.file.swap(memory);
   return s.openFile();
}

Bytes ReadAll(SoundStream &s, Int chunk = 5000)
{
   Bytes all, part = Bytes(size_t(chunk));
   for(Int n; (n = s.read(part.data(), chunk)) > 0;) all.insert(all.end(), part.begin(), part.begin() + n);
   return all;
}

Bytes Slice(const Bytes &b, size_t from, size_t n) { return Bytes(b.begin() + long(std::min(from, b.size())), b.begin() + long(std::min(from + n, b.size()))); }

// The container read independently of the stream: the test's own view of a fixture's index.
struct BytesReader : mkvparser::IMkvReader {
   explicit BytesReader(Bytes b) : bytes(std::move(b)) {}
   int Read(long long pos, long len, unsigned char *buf) override
   {
      if(pos < 0 || len < 0 || pos + len > (long long)bytes.size()) return -1;
      std::memcpy(buf, bytes.data() + pos, size_t(len));
      return 0;
   }
   int Length(long long *total, long long *available) override { *total = *available = (long long)bytes.size(); return 0; }
   Bytes bytes;
};

struct Index {
   explicit Index(const std::string &name) : reader(FileBytes(name))
   {
      long long pos = 0;
      mkvparser::Segment *s = nullptr;
      EXPECT_EQ(mkvparser::EBMLHeader().Parse(&reader, pos), 0);
      EXPECT_EQ(mkvparser::Segment::CreateInstance(&reader, pos, s), 0);
      segment.reset(s);
      EXPECT_EQ(segment->Load(), 0);
   }
   const mkvparser::Track *audio()const
   {
      for(unsigned long i = 0; i < segment->GetTracks()->GetTracksCount(); i++)
         if(segment->GetTracks()->GetTrackByIndex(i)->GetType() == mkvparser::Track::kAudio) return segment->GetTracks()->GetTrackByIndex(i);
      return nullptr;
   }
   struct Frame { long long time; Bytes data; };
   std::vector<Frame> frames(long track)
   {
      std::vector<Frame> out;
      for(const mkvparser::Cluster *c = segment->GetFirst(); c && !c->EOS(); c = segment->GetNext(c))
      {
         const mkvparser::BlockEntry *e = nullptr;
         for(c->GetFirst(e); e; c->GetNext(e, e))
         {
            const mkvparser::Block *b = e->GetBlock();
            if(b->GetTrackNumber() != track) continue;
            for(int i = 0; i < b->GetFrameCount(); i++)
            {
               Frame f{b->GetTime(c), Bytes(size_t(b->GetFrame(i).len))};
               EXPECT_EQ(b->GetFrame(i).Read(&reader, f.data.data()), 0);
               out.push_back(std::move(f));
            }
         }
      }
      return out;
   }
   Long durationNs()const { return Long(segment->GetInfo()->GetDuration() * double(segment->GetInfo()->GetTimeCodeScale())); }

   BytesReader reader;
   std::unique_ptr<mkvparser::Segment> segment;
};

const WebmFile &Webm(const SoundStream &s) { return *static_cast<const WebmFile *>(s.decoder); }

void ExpectClosed(const SoundStream &s)
{
   EXPECT_EQ(s.kind, SOUND_STREAM_NONE);
   EXPECT_EQ(s.decoder, nullptr);
   EXPECT_EQ(s.file.kind(), FILE_NONE);
   EXPECT_EQ(s.format.total, 0);
}

// The fixture's EBML header, then a segment whose only child has an id no EBML id can have.
Bytes MalformedSegment()
{
   Bytes b = FileBytes("webm_opus.webm");
   b.resize(5 + (b[4] & 0x7F)); // the header's one-byte size
   for(const Byte x : {0x18, 0x53, 0x80, 0x67, 0x85, 0x00, 0x81, 0x00, 0x00, 0x00}) b.push_back(x);
   return b;
}

TEST(SoundWebm, theFirstUsableAudioTrackIsPlayed)
{
   const struct { const char *file; Byte kind; Int channels, rate; } cases[] = {
      {"webm_video_opus.webm",        SOUND_STREAM_WEBM_OPUS,   2, 48000}, // VP8 first, Opus second
      {"webm_vorbis_3ch_stereo.webm", SOUND_STREAM_WEBM_VORBIS, 2, 22050}, // the 3-channel track passed over
      {"webm_vorbis_mono.webm",       SOUND_STREAM_WEBM_VORBIS, 1, 22050},
      {"webm_vorbis_3ch.webm",        SOUND_STREAM_NONE,        0, 0},
      {"webm_video.webm",             SOUND_STREAM_NONE,        0, 0},     // no audio track
      {"webm.bin",                    SOUND_STREAM_NONE,        0, 0},     // the magic but no EBML header
   };
   for(const auto &c : cases)
   {
      SoundStream s;
      EXPECT_EQ(Open(s, c.file), c.kind != SOUND_STREAM_NONE) << c.file;
      EXPECT_EQ(s.kind, c.kind) << c.file;
      EXPECT_EQ(s.format.channels, c.channels) << c.file;
      EXPECT_EQ(s.format.rate, c.rate) << c.file;
      if(c.kind == SOUND_STREAM_NONE) ExpectClosed(s);
      else EXPECT_GT(ReadAll(s).size(), 1000u) << c.file;
   }
   Bytes broken = MalformedSegment();
   SoundStream s;
   EXPECT_FALSE(OpenBytes(s, broken)); // a segment that does not load
   ExpectClosed(s);
}

TEST(SoundWebm, opusDropsThePreSkipAndMatchesLibopus)
{
   Index index("webm_opus.webm");
   const mkvparser::Track *const track = index.audio();
   ASSERT_TRUE(track);
   size_t privateSize = 0;
   const unsigned char *const head = track->GetCodecPrivate(privateSize);
   ASSERT_GE(privateSize, 19u);
   ASSERT_EQ(std::memcmp(head, "OpusHead", 8), 0);
   const Int preSkip = head[10] | head[11] << 8;
   EXPECT_EQ(preSkip, 312); // libopus's look-ahead at 48 kHz

   int error = 0;
   OpusDecoder *const direct = opus_decoder_create(48000, 2, &error);
   ASSERT_EQ(error, OPUS_OK);
   Bytes expected;
   for(const auto &f : index.frames(track->GetNumber()))
   {
      opus_int16 pcm[5760 * 2];
      const int n = opus_decode(direct, f.data.data(), opus_int32(f.data.size()), pcm, 5760, 0);
      ASSERT_GT(n, 0);
      expected.insert(expected.end(), reinterpret_cast<Byte *>(pcm), reinterpret_cast<Byte *>(pcm + n * 2));
   }
   opus_decoder_destroy(direct);
   expected.erase(expected.begin(), expected.begin() + preSkip * 4);

   SoundStream s;
   ASSERT_TRUE(Open(s, "webm_opus.webm"));
   EXPECT_EQ(s.kind, SOUND_STREAM_WEBM_OPUS);
   EXPECT_EQ(s.format.blockAlign, 4);
   EXPECT_EQ(s.format.total, index.durationNs() * 48000 / 1000000000 * 4 - 1248);
   EXPECT_GT(s.format.bitRate, 0);
   for(const Int chunk : {5000, 48000}) // through the decoded buffer, then mostly straight into the caller's
   {
      ASSERT_TRUE(s.seek(0));
      const Bytes got = ReadAll(s, chunk);
      EXPECT_EQ(got.size(), expected.size()) << chunk;
      EXPECT_TRUE(got == expected) << chunk;
   }
}

Dbl SignalToNoiseDb(const Bytes &a, const Bytes &b)
{
   const Short *x = reinterpret_cast<const Short *>(a.data()), *y = reinterpret_cast<const Short *>(b.data());
   Dbl signal = 0, noise = 0;
   for(size_t i = 0; i < std::min(a.size(), b.size()) / 2; i++)
   {
      signal += Dbl(x[i]) * x[i];
      noise += (Dbl(x[i]) - y[i]) * (Dbl(x[i]) - y[i]);
   }
   return noise ? 10 * std::log10(signal / noise) : 200;
}

TEST(SoundWebm, vorbisFollowsTheReferenceDecodeAndStopsAtTheTotal)
{
   for(const char *name : {"webm_vorbis_mono", "webm_vorbis_stereo"})
   {
      const std::string file = std::string(name) + ".webm";
      const Bytes reference = FileBytes(std::string(name) + ".ref");
      Index index(file);
      size_t privateSize = 0;
      const unsigned char *priv = index.audio()->GetCodecPrivate(privateSize);
      size_t at = 1;
      while(priv[at] == 255) at++;
      at++;
      while(priv[at] == 255) at++;
      at++; // the identification header: nominal bit rate at byte 20
      const Int nominal = Int(priv[at + 20] | priv[at + 21] << 8 | priv[at + 22] << 16 | UInt(priv[at + 23]) << 24);
      ASSERT_GT(nominal, 0) << name;

      SoundStream s;
      ASSERT_TRUE(Open(s, file)) << name;
      EXPECT_EQ(s.format.bitRate, nominal) << name;
      // The encoder pads the last block past the duration the file declares; kind 5 stops at the
      // declared length, ffmpeg's decode does not.
      const Bytes got = ReadAll(s, 3001);
      EXPECT_LT(s.format.total, Long(reference.size())) << name;
      EXPECT_EQ(Long(got.size()), s.format.total) << name;
      EXPECT_GT(SignalToNoiseDb(reference, got), 60) << name;
      s.format.total = -1;
      EXPECT_EQ(got.size() + ReadAll(s).size(), reference.size()) << name; // the rest of the reference's samples
      Byte more[64];
      EXPECT_EQ(s.read(more, 64), 0) << name;
   }
}

// A byte inside the given block of the track, as the stream counts bytes (the pre-skip is not counted).
Long ByteInsideBlock(const std::vector<Index::Frame> &frames, size_t block, Int rate, Int blockAlign, Int preSkipBytes)
{
   const long long middle = (frames[block].time + frames[block + 1].time) / 2;
   return middle * rate / 1000000000 * blockAlign - preSkipBytes;
}

// Block times are whole milliseconds, so a seek lands within a millisecond of the target: the
// offset (in bytes) from the target at which the seek's first bytes sit in the whole stream.
Long LandedAt(const Bytes &all, const Bytes &got, Long target, Int rate, Int blockAlign, Bool exact)
{
   const Long window = rate / 1000 * blockAlign;
   Long best = LLONG_MIN;
   Dbl bestSnr = -1;
   for(Long d = -window; d <= window; d += blockAlign)
   {
      if(target + d < 0) continue;
      const Bytes head = Slice(all, size_t(target + d), 2000), mine = Slice(got, 0, 2000);
      if(exact && head == mine) return d;
      const Dbl snr = SignalToNoiseDb(head, mine);
      if(!exact && snr > bestSnr) { bestSnr = snr; best = d; }
   }
   return best;
}

TEST(SoundWebm, vorbisSeekDecodesFromThePreviousBlock)
{
   for(const char *file : {"webm_vorbis_stereo.webm", "webm_vorbis_mono.webm"})
   {
      Index index(file);
      const auto frames = index.frames(index.audio()->GetNumber());
      SoundStream whole;
      ASSERT_TRUE(Open(whole, file));
      const Bytes all = ReadAll(whole);

      SoundStream s;
      ASSERT_TRUE(Open(s, file));
      const Int rate = s.format.rate, align = s.format.blockAlign;
      // Byte 0 is where the second block's samples begin: the first packet only primes the decoder.
      const Long target = ByteInsideBlock(frames, 4, rate, align, Int(frames[1].time * rate / 1000000000 * align));
      ASSERT_TRUE(s.seek(target)) << file;
      EXPECT_EQ(Webm(s).block->GetTime(Webm(s).cluster), frames[3].time) << file; // the fourth block
      const Bytes got = ReadAll(s);
      const Long d = LandedAt(all, got, target, rate, align, true);
      ASSERT_NE(d, LLONG_MIN) << file;
      EXPECT_EQ(Long(got.size()), s.format.total - target) << file; // still stopped at the declared length
      EXPECT_TRUE(got == Slice(all, size_t(target + d), got.size())) << file;

      EXPECT_FALSE(s.seek(s.format.total + align)) << file; // past the end
      EXPECT_TRUE(s.seek(0)) << file;
      EXPECT_TRUE(ReadAll(s) == all) << file;
   }
}

TEST(SoundWebm, opusSeekStartsThePreRollEarly)
{
   Index index("webm_opus.webm");
   const auto frames = index.frames(index.audio()->GetNumber());
   ASSERT_GT(frames.size(), 45u);
   SoundStream whole;
   ASSERT_TRUE(Open(whole, "webm_opus.webm"));
   const Bytes all = ReadAll(whole);
   for(const Byte preRoll : {Byte(32), Byte(4)})
   {
      SoundStream s;
      ASSERT_TRUE(Open(s, "webm_opus.webm"));
      static_cast<WebmFile *>(s.decoder)->preRoll = preRoll;
      const Long target = ByteInsideBlock(frames, 40, 48000, 4, 1248);
      ASSERT_TRUE(s.seek(target));
      const size_t start = 40 - preRoll;
      EXPECT_EQ(Webm(s).block->GetTime(Webm(s).cluster), frames[start].time) << int(preRoll);
      EXPECT_EQ(Webm(s).skip, target + 1248 - frames[start].time * 48000 / 1000000000 * 4) << int(preRoll);
      const Bytes got = ReadAll(s);
      const Long d = LandedAt(all, got, target, 48000, 4, false);
      EXPECT_EQ(Long(got.size()), Long(all.size()) - target - d) << int(preRoll);
      // The decoder converges over the pre-roll; what it gives is the whole stream's sound.
      EXPECT_GT(SignalToNoiseDb(Slice(all, size_t(target + d), got.size()), got), preRoll == 32 ? 40 : 20) << int(preRoll);
   }
}

// The second block stamped 32.768 s before the cluster, so before the first: the first packet's
// length would be negative, and every seek then worked its limits out past the range of a Long.
TEST(SoundWebm, aVorbisBlockStampedBeforeTheFirstSkipsNothing)
{
   Index index("webm_vorbis_mono.webm");
   const mkvparser::Cluster *const c = index.segment->GetFirst();
   const mkvparser::BlockEntry *e = nullptr;
   ASSERT_TRUE(c && !c->EOS());
   c->GetFirst(e);
   ASSERT_TRUE(e);
   c->GetNext(e, e);
   ASSERT_TRUE(e && e->GetBlock()->GetFrameCount() == 1);
   Bytes bytes = index.reader.bytes;
   const size_t at = size_t(e->GetBlock()->GetFrame(0).pos) - 3; // an unlaced block: track, timecode, flags
   ASSERT_EQ(bytes[at - 1], 0x81);                                  // track 1
   bytes[at] = 0x80;
   bytes[at + 1] = 0x00;

   SoundStream s;
   ASSERT_TRUE(OpenBytes(s, bytes));
   EXPECT_EQ(Webm(s).preSkipBytes, 0);
   Byte buffer[64];
   EXPECT_TRUE(s.seek(0));
   EXPECT_GE(s.read(buffer, 64), 0);
   EXPECT_FALSE(s.seek(LLONG_MAX));
}

TEST(SoundWebm, layoutsThatEndTheStream)
{
   SoundStream s;
   ASSERT_TRUE(Open(s, "webm_oversized.webm")); // silence, silence, a 65537-byte frame, silence
   EXPECT_EQ(s.format.total, 100 * 48 * 4);
   EXPECT_EQ(ReadAll(s, 1000).size(), 2u * 960 * 4);
   Byte buffer[64];
   EXPECT_EQ(s.read(buffer, 64), 0);
   EXPECT_FALSE(s.seek(0)); // before the first block, at 20 ms
   EXPECT_TRUE(s.seek(20 * 48 * 4));
   EXPECT_EQ(ReadAll(s, 1000).size(), 2u * 960 * 4);

   ASSERT_TRUE(Open(s, "webm_badlacing.webm")); // the private data's first size runs past its end
   EXPECT_EQ(s.kind, SOUND_STREAM_WEBM_VORBIS);
   EXPECT_EQ(s.read(buffer, 64), 0);

   SoundStream whole;
   ASSERT_TRUE(Open(whole, "webm_opus.webm"));
   const Bytes all = ReadAll(whole);
   Bytes cut = FileBytes("webm_opus.webm");
   cut.resize(cut.size() * 6 / 10);
   ASSERT_TRUE(OpenBytes(s, cut));
   const Bytes early = ReadAll(s);
   EXPECT_GT(early.size(), all.size() / 3);
   EXPECT_LT(early.size(), all.size());
   EXPECT_TRUE(early == Slice(all, 0, early.size()));
}

} // namespace
