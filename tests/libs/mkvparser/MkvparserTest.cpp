// The segment index over a hand-made file: two clusters (10 ms and 100 ms), an audio track 1 and a
// video track 2, a Xiph-laced block and a block inside a block group. Frame positions are found by
// their distinct bytes in the file, not by the index.
#include <mkvparser/mkvparser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the id big-endian from its first non-zero byte, since an EBML id carries its own length
// in its leading bits. 0x1A45DFA3 gives four bytes, 0x4286 two and 0xA3 one; an id of 0 would give
// none.
Bytes Id(uint32_t id)
{
   Bytes b;
   for(int shift = 24; shift >= 0; shift -= 8)
      if(id >> shift || !b.empty()) b.push_back(uint8_t(id >> shift));
   return b;
}

Bytes El(uint32_t id, const Bytes &payload) // an 8-byte size, so every header is id + 8 bytes
{
   Bytes b = Id(id);
   // The marker bit in 0x01 announces a size of eight bytes in all, so seven value bytes must
   // follow, which is why the shift starts at 48 and not at 56.
   b.push_back(0x01);
   for(int shift = 48; shift >= 0; shift -= 8) b.push_back(uint8_t(uint64_t(payload.size()) >> shift));
   b.insert(b.end(), payload.begin(), payload.end());
   return b;
}

// Uses the fewest big-endian bytes that hold the value: 1000000 is 0x0F4240 and gives 0F 42 40.
// The !shift test keeps the last byte, so 0 is written as one zero byte and not as an empty
// payload.
Bytes UInt(uint32_t id, uint64_t v)
{
   Bytes p;
   for(int shift = 56; shift >= 0; shift -= 8)
      if(v >> shift || !p.empty() || !shift) p.push_back(uint8_t(v >> shift));
   return El(id, p);
}

// The double goes out as its eight raw bits, high byte first; memcpy takes the bits without
// converting the value.
Bytes Float(uint32_t id, double v)
{
   uint64_t bits;
   std::memcpy(&bits, &v, 8);
   Bytes p;
   for(int shift = 56; shift >= 0; shift -= 8) p.push_back(uint8_t(bits >> shift));
   return El(id, p);
}

Bytes Text(uint32_t id, const std::string &s) { return El(id, Bytes(s.begin(), s.end())); }

Bytes Cat(std::initializer_list<Bytes> parts)
{
   Bytes b;
   for(const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
   return b;
}

// A block starts with four bytes: the track number with marker bit 0x80, which leaves room for
// tracks up to 127, a signed big-endian timecode counted from the cluster's own, and the flags.
// The tests use 0x80 and 0x00 for plain blocks and add 0x02 for Xiph lacing.
Bytes BlockBody(uint8_t track, int16_t timecode, uint8_t flags, const Bytes &data)
{
   return Cat({{uint8_t(0x80 | track), uint8_t(uint16_t(timecode) >> 8), uint8_t(timecode), flags}, data});
}

// Each lace is a run of one byte value that its neighbours lack, so a wrong offset or length shows
// up when the contents are compared. Lace2 has 300 bytes because a size of 255 or more needs a
// second byte in the lace table.
const Bytes FrameA(4, 0x11), FrameV(2, 0x44), Lace1(3, 0x21), Lace2(300, 0x22), Lace3(2, 0x23), FrameB(1, 0x55), FrameC(2, 0x66);

// With a scale of 1000000 ns a timecode unit is 1 ms. The first cluster holds blocks at 10 ms
// (audio), 15 ms (video) and 30 ms (audio, laced), the second at 100 and 130 ms (both audio). The
// expected times and entry numbers in the tests below all follow from this timeline, so a block
// added or moved here changes them.
Bytes TwoClusterFile()
{
   const Bytes header = El(0x1A45DFA3, Cat({UInt(0x4286, 1), Text(0x4282, "webm"), UInt(0x4287, 4), UInt(0x4285, 2)}));
   const Bytes info = El(0x1549A966, Cat({UInt(0x2AD7B1, 1000000), Float(0x4489, 300.0)}));
   // Only the audio track has private codec data, the three bytes 1, 2, 3, and a nested audio
   // element with rate and channels.
   const Bytes audio = El(0x1654AE6B, Cat({
      El(0xAE, Cat({UInt(0xD7, 1), UInt(0x83, 2), Text(0x86, "A_OPUS"), El(0x63A2, {1, 2, 3}),
                    El(0xE1, Cat({Float(0xB5, 48000.0), UInt(0x9F, 2)}))})),
      El(0xAE, Cat({UInt(0xD7, 2), UInt(0x83, 1), Text(0x86, "V_VP8")}))}));
   // Xiph lacing: 3 frames, the first two sizes coded (3; 255 + 45), the last one the rest.
   const Bytes laced = Cat({{2, 3, 255, 45}, Lace1, Lace2, Lace3});
   const Bytes first = El(0x1F43B675, Cat({UInt(0xE7, 10), El(0xA3, BlockBody(1, 0, 0x80, FrameA)), El(0xA3, BlockBody(2, 5, 0x80, FrameV)),
                                           El(0xA3, BlockBody(1, 20, 0x82, laced))}));
   // The last block is wrapped in a group and is not a simple block like the others; the index
   // must still count it as entry 1 of this cluster.
   const Bytes second = El(0x1F43B675, Cat({UInt(0xE7, 100), El(0xA3, BlockBody(1, 0, 0x80, FrameB)),
                                            El(0xA0, El(0xA1, BlockBody(1, 30, 0x00, FrameC)))}));
   return Cat({header, El(0x18538067, Cat({info, audio, first, second}))});
}

// Gives the offset of the first match. A missing pattern gives the file size and not -1, so
// callers must search for bytes they know are there.
long long Find(const Bytes &file, const Bytes &what)
{
   return std::search(file.begin(), file.end(), what.begin(), what.end()) - file.begin();
}

// Serves the file from memory. A range that leaves the buffer fails whole with -1 and copies
// nothing, and Length reports the same number twice, so a shortened buffer looks like a complete
// file that is simply shorter.
struct Reader : mkvparser::IMkvReader {
   explicit Reader(Bytes b) : bytes(std::move(b)) {}
   int Read(long long pos, long len, unsigned char *buf) override
   {
      if(pos < 0 || len < 0 || pos + len > (long long)bytes.size()) return -1;
      std::memcpy(buf, bytes.data() + pos, size_t(len));
      return 0;
   }
   int Length(long long *total, long long *available) override { *total = *available = (long long)bytes.size(); return 0; }
   Bytes bytes;
};

// Opens a file in the three steps the parser needs: the header parse moves pos past the EBML
// header, CreateInstance goes on from there, and Load builds the index. Each status starts at -1
// and a failed step skips the later ones, so a test can tell from the first negative value where
// opening stopped.
struct Loaded {
   explicit Loaded(Bytes b) : reader(std::move(b))
   {
      long long pos = 0;
      mkvparser::Segment *s = nullptr;
      header = mkvparser::EBMLHeader().Parse(&reader, pos);
      if(header == 0) created = mkvparser::Segment::CreateInstance(&reader, pos, s);
      segment.reset(s);
      if(segment) load = segment->Load();
   }
   // Needs a segment, so tests assert that load is 0 before they call it.
   const mkvparser::Cluster *cluster(unsigned long i)const { return segment->GetClusterByIndex(i); }

   // Declared before segment and therefore destroyed after it: the segment was created with a
   // pointer to this reader.
   Reader reader;
   long long header = -1, created = -1;
   long load = -1;
   std::unique_ptr<mkvparser::Segment> segment;
};

TEST(Mkvparser, infoTracksAndClusterTimes)
{
   const Loaded f(TwoClusterFile());
   ASSERT_EQ(f.load, 0);
   EXPECT_EQ(f.segment->GetInfo()->GetTimeCodeScale(), 1000000);
   EXPECT_EQ(f.segment->GetInfo()->GetDuration(), 300.0);
   const mkvparser::Tracks &tracks = *f.segment->GetTracks();
   ASSERT_EQ(tracks.GetTracksCount(), 2u);
   const mkvparser::Track *const audio = tracks.GetTrackByNumber(1);
   ASSERT_TRUE(audio);
   EXPECT_EQ(audio, tracks.GetTrackByIndex(0));
   EXPECT_EQ(audio->GetType(), mkvparser::Track::kAudio);
   EXPECT_STREQ(audio->GetCodecId(), "A_OPUS");
   EXPECT_EQ(audio->GetChannels(), 2);
   EXPECT_EQ(audio->GetSamplingRate(), 48000.0);
   size_t size = 0;
   const unsigned char *priv = audio->GetCodecPrivate(size);
   ASSERT_EQ(size, 3u);
   EXPECT_EQ(priv[2], 3);
   EXPECT_EQ(tracks.GetTrackByNumber(2)->GetType(), mkvparser::Track::kVideo);
   EXPECT_EQ(tracks.GetTrackByNumber(3), nullptr);
   EXPECT_EQ(tracks.GetTrackByIndex(2), nullptr);

   ASSERT_EQ(f.segment->GetCount(), 2u);
   EXPECT_EQ(f.segment->GetFirst(), f.cluster(0));
   // Cluster times are in nanoseconds: timecode 10 times the scale of 1000000.
   EXPECT_EQ(f.cluster(0)->GetTime(), 10000000);
   EXPECT_EQ(f.cluster(1)->GetTime(), 100000000);
   EXPECT_EQ(f.segment->GetNext(f.cluster(0)), f.cluster(1));
   EXPECT_EQ(f.segment->GetNext(f.cluster(1)), nullptr);
   long long pos = 0;
   long len = 0;
   EXPECT_GE(f.cluster(0)->Parse(pos, len), 0); // indexed whole by Load: nothing left to parse
}

// The second cluster starts at 100 ms, and the cases stand one nanosecond before it and exactly on
// it. A time of 5 s, far past the 300 ms duration, still gives the last cluster.
TEST(Mkvparser, findClusterBisectsByTime)
{
   const Loaded f(TwoClusterFile());
   ASSERT_EQ(f.load, 0);
   const struct { long long ns; unsigned long cluster; } cases[] = {
      {0, 0},          // before every cluster: the first
      {10000000, 0},   {99999999, 0},
      {100000000, 1},  {5000000000LL, 1},
   };
   for(const auto &c : cases) EXPECT_EQ(f.segment->FindCluster(c.ns), f.cluster(c.cluster)) << c.ns;
}

TEST(Mkvparser, getEntryTakesTheLastBlockAtOrBeforeTheTime)
{
   const Loaded f(TwoClusterFile());
   ASSERT_EQ(f.load, 0);
   const mkvparser::Track *const audio = f.segment->GetTracks()->GetTrackByNumber(1);
   const mkvparser::Track *const video = f.segment->GetTracks()->GetTrackByNumber(2);
   const mkvparser::Cluster *const c0 = f.cluster(0), *const c1 = f.cluster(1);
   // Entry numbers count the blocks of all tracks in the cluster, so the second audio block of the
   // first cluster is entry 2: the video block at 15 ms takes number 1.
   const struct { const mkvparser::Cluster *cluster; const mkvparser::Track *track; long long ns; long entry; } cases[] = {
      {c0, audio, 0, 0},           // before the first block: the first block of the track
      {c0, audio, 10000000, 0},    // at it
      {c0, audio, 29999999, 0},
      {c0, audio, 30000000, 2},    // the laced block, skipping the video block between
      {c0, audio, 900000000, 2},   // after the last: the last
      {c0, video, 15000000, 1},
      {c1, audio, 130000000, 1},   // the block inside the block group
      {c1, video, 130000000, -1},  // no block of the track: end of stream
   };
   for(const auto &c : cases)
   {
      const mkvparser::BlockEntry *const e = c.cluster->GetEntry(c.track, c.ns);
      ASSERT_TRUE(e);
      // A track without blocks yields a real end-of-stream entry and not a null pointer; it has no
      // block, so the checks below do not apply to it.
      if(c.entry < 0) { EXPECT_TRUE(e->EOS()); EXPECT_EQ(e->GetBlock(), nullptr); continue; }
      EXPECT_FALSE(e->EOS());
      EXPECT_EQ(e->GetIndex(), c.entry) << c.ns;
      EXPECT_EQ(e->GetCluster(), c.cluster);
   }
   EXPECT_TRUE(f.segment->GetEOS()->EOS());
   EXPECT_TRUE(f.segment->GetEOS()->GetEntry(audio, 0)->EOS());
   // Walking block by block ends differently from GetEntry: after the entries at 100 and 130 ms,
   // GetNext sets the pointer to null. The same variable serves as the current entry and as the
   // result.
   const mkvparser::BlockEntry *e = nullptr;
   c1->GetFirst(e);
   c1->GetNext(e, e);
   ASSERT_TRUE(e);
   EXPECT_EQ(e->GetBlock()->GetTime(c1), 130000000);
   c1->GetNext(e, e);
   EXPECT_EQ(e, nullptr);
}

TEST(Mkvparser, lacedFramesKeepTheirFilePositions)
{
   const Loaded f(TwoClusterFile());
   ASSERT_EQ(f.load, 0);
   // The laced block is one entry with one time, 10 + 20 = 30 ms, shared by its three frames.
   const mkvparser::Block *const b = f.cluster(0)->GetEntry(f.segment->GetTracks()->GetTrackByNumber(1), 30000000)->GetBlock();
   ASSERT_EQ(b->GetFrameCount(), 3);
   EXPECT_EQ(b->GetTime(f.cluster(0)), 30000000);
   const Bytes *const frames[] = {&Lace1, &Lace2, &Lace3};
   for(int i = 0; i < 3; i++)
   {
      const mkvparser::Frame &frame = b->GetFrame(i);
      EXPECT_EQ(frame.pos, Find(f.reader.bytes, *frames[i])) << i;
      EXPECT_EQ(frame.len, long(frames[i]->size())) << i;
      Bytes got(size_t(frame.len));
      // Read is not const in the reader interface while the fixture is; this Reader changes
      // nothing when it reads, so the cast has no effect on f.
      EXPECT_EQ(frame.Read(const_cast<Reader *>(&f.reader), got.data()), 0);
      EXPECT_TRUE(got == *frames[i]) << i;
   }
}

TEST(Mkvparser, truncatedAndMalformedFiles)
{
   const Bytes whole = TwoClusterFile();
   // Cut inside the laced block: what came before it stays, the cut block goes.
   Bytes cut(whole.begin(), whole.begin() + Find(whole, Lace2) + 100);
   const Loaded truncated(cut);
   ASSERT_EQ(truncated.load, 0);
   // The cut falls in the first cluster, so the second is gone altogether. The first keeps its two
   // whole blocks, and Load still reports success.
   ASSERT_EQ(truncated.segment->GetCount(), 1u);
   EXPECT_EQ(truncated.cluster(0)->GetEntryCount(), 2);
   EXPECT_EQ(truncated.segment->GetTracks()->GetTracksCount(), 2u);

   Bytes bad = whole;
   bad[size_t(Find(bad, FrameB) - 4 - 8 - 1)] = 0x00; // the second cluster's block id: no valid id starts with 0
   EXPECT_LT(Loaded(bad).load, 0);

   Bytes notEbml = whole;
   // Changes the first byte of the EBML id, so opening already stops at the header step.
   notEbml[0] = 0x1B;
   EXPECT_LT(Loaded(notEbml).header, 0);
   Bytes noSegment = whole;
   // The EBML header in front is untouched; only the segment's id is changed, which moves the
   // failure on to CreateInstance.
   noSegment[size_t(Find(noSegment, Id(0x18538067)))] = 0x1F;
   EXPECT_LT(Loaded(noSegment).created, 0);
}

} // namespace
