/*
 * Indexes a WebM/Matroska file and answers lookups by cluster, track and time. EBMLHeader::Parse
 * yields the offset that Segment::CreateInstance expects, and Segment::Load then runs a webm
 * parser over the whole file. During that run SegmentReader supplies the bytes while Indexer turns
 * callbacks into tracks, clusters and block entries. Frames are stored as offset and length, so
 * Frame::Read goes back to the caller's reader for the payload. The pointers that lookups return
 * point into the Segment's own containers, and another Load invalidates them.
 */
#include <mkvparser/mkvparser.h>

#include <webm/callback.h>
#include <webm/reader.h>
#include <webm/status.h>
#include <webm/webm_parser.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace mkvparser {

namespace {

constexpr unsigned long EbmlId = 0x1A45DFA3, SegmentId = 0x18538067;
constexpr int FeedRoundsMax = 1 << 20;               // the parser always moves on; this only guards a stuck reader

const BlockEntry EndOfStreamEntry = [] {
   BlockEntry e;
   e.m_eos = true;
   return e;
}();

// Kept apart from -1, which ReadVarInt returns on failure, so that CreateInstance can accept a
// segment of unknown size and still reject a broken one.
constexpr long long UnknownSize = -2; // an element size with all value bits set

// An EBML variable-length integer at pos: its value (the marker bit removed when 'size'), its byte count in len.
// All value bits set in a size means "unknown" (-1). Negative on a read failure or an invalid first byte.
long long ReadVarInt(IMkvReader *reader, long long pos, bool size, int &len)
{
   unsigned char first = 0;
   if(reader->Read(pos, 1, &first)) return -1;
   // The leading zero bits of the first byte give the length: 0x40 has one, so len is 2. A zero
   // byte runs the loop to 9 and is rejected below.
   len = 1;
   while(len <= 8 && !(first & (0x80 >> (len - 1)))) len++;
   // IDs are limited to 4 bytes, sizes to 8.
   if(len > 8 || (!size && len > 4)) return -1;
   unsigned char rest[7] = {};
   if(len > 1 && reader->Read(pos + 1, len - 1, rest)) return -1;
   // A size drops its marker bit: 0x40 0x02 gives 0x40 & 0x3F = 0, then 0 << 8 | 2 = 2. An ID
   // keeps the marker, which is why EbmlId and SegmentId can be compared as they are written.
   unsigned long long value = size ? first & (0xFF >> len) : first;
   bool allOnes = value == (0xFFull >> len);
   for(int i = 0; i < len - 1; i++)
   {
      value = value << 8 | rest[i];
      allOnes &= rest[i] == 0xFF;
   }
   if(size && allOnes) return UnknownSize;
   return (long long)value;
}

long long FileLength(IMkvReader *reader)
{
   long long total = -1, available = -1;
   if(reader->Length(&total, &available) < 0) return -1;
   // A negative total means the full length is not known; the available byte count then stands in
   // for it.
   return total >= 0 ? total : available;
}

long long SaturatingMul(long long a, long long b)
{
   long long r;
   // On overflow the true sign picks the limit: factors of unlike sign give LLONG_MIN, of like
   // sign LLONG_MAX. Times therefore stay ordered instead of wrapping.
   if(__builtin_mul_overflow(a, b, &r)) return (a < 0) != (b < 0) ? LLONG_MIN : LLONG_MAX;
   return r;
}

// webm::Reader over the caller's file: reads never go past its length.
class SegmentReader final : public webm::Reader {
public:
   SegmentReader(IMkvReader *reader, long long length) : m_reader(reader), m_length(length) {}

   webm::Status Read(std::size_t count, std::uint8_t *buffer, std::uint64_t *got) override
   {
      *got = 0;
      const long long left = m_length - m_pos;
      if(left <= 0) return webm::Status(webm::Status::kEndOfFile);
      // The caller's Read takes a long, so a larger request is cut to LONG_MAX and reported as
      // partial.
      const long long n = std::min<long long>({(long long)count, left, LONG_MAX});
      // A failed read is reported as end of file, so Load treats it like a truncation and keeps
      // what is indexed so far. The position does not move.
      if(m_reader->Read(m_pos, long(n), buffer)) return webm::Status(webm::Status::kEndOfFile);
      m_pos += n;
      *got = std::uint64_t(n);
      return webm::Status(std::uint64_t(n) == count ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
   }

   webm::Status Skip(std::uint64_t count, std::uint64_t *skipped) override
   {
      *skipped = 0;
      const long long left = m_length - m_pos;
      if(left <= 0) return webm::Status(webm::Status::kEndOfFile);
      const std::uint64_t n = std::min<std::uint64_t>(count, std::uint64_t(left));
      m_pos += (long long)n;
      *skipped = n;
      return webm::Status(n == count ? webm::Status::kOkCompleted : webm::Status::kOkPartial);
   }

   std::uint64_t Position()const override { return std::uint64_t(m_pos); }

private:
   IMkvReader *m_reader;
   long long   m_length;
   // Starts at byte 0 of the file, not at the segment, so the positions the parser reports are
   // absolute file offsets and can be stored in Frame unchanged.
   long long   m_pos = 0;
};

} // namespace

// Collects the index while the parser walks the file; the parser's own element values are copied out.
class Indexer final : public webm::Callback {
public:
   Indexer(Segment &segment, long long length) : m_segment(segment), m_length(length) {}

   webm::Status OnElementBegin(const webm::ElementMetadata &meta, webm::Action *action) override
   {
      *action = webm::Action::kRead;
      if(meta.size == webm::kUnknownElementSize || meta.position == webm::kUnknownElementPosition) return ok();
      switch(meta.id)
      {
         case webm::Id::kSegment: case webm::Id::kCluster: case webm::Id::kBlockGroup:
         case webm::Id::kBlock: case webm::Id::kSimpleBlock:
            return ok(); // cut by a truncation: what was read before the cut is kept
         default: break;
      }
      // An element claiming more bytes than the file holds is never sized by that claim.
      const std::uint64_t end = meta.position + meta.header_size;
      // The size is compared alone first: a claim near 2^64 would wrap end + size to a small
      // number and pass the last test.
      if(end < meta.position || meta.size > std::uint64_t(m_length) || end + meta.size > std::uint64_t(m_length))
         return webm::Status(webm::Status::kEndOfFile);
      return ok();
   }

   webm::Status OnSegmentBegin(const webm::ElementMetadata &, webm::Action *action) override
   {
      *action = m_segments++ ? webm::Action::kSkip : webm::Action::kRead; // the first segment only
      return ok();
   }

   webm::Status OnInfo(const webm::ElementMetadata &, const webm::Info &info) override
   {
      const std::uint64_t scale = info.timecode_scale.value();
      // Any status other than completed, partial or end of file makes Load fail, so a zero scale
      // rejects the whole file.
      if(!scale || scale > std::uint64_t(LLONG_MAX)) return webm::Status(webm::Status::kInvalidElementValue);
      m_segment.m_info.m_timecodeScale = (long long)scale;
      // A duration of -1 marks a file that states none.
      m_segment.m_info.m_duration = info.duration.is_present() ? info.duration.value() : -1;
      return ok();
   }

   webm::Status OnTrackEntry(const webm::ElementMetadata &, const webm::TrackEntry &entry) override
   {
      Track t;
      t.m_type = long(entry.track_type.value());
      t.m_number = long(std::min<std::uint64_t>(entry.track_number.value(), LONG_MAX));
      t.m_codecId = entry.codec_id.value();
      t.m_codecPrivate = entry.codec_private.value();
      if(entry.audio.is_present())
      {
         t.m_channels = (long long)std::min<std::uint64_t>(entry.audio.value().channels.value(), LLONG_MAX);
         t.m_samplingRate = entry.audio.value().sampling_frequency.value();
      }
      m_segment.m_tracks.m_tracks.push_back(std::move(t));
      return ok();
   }

   webm::Status OnClusterBegin(const webm::ElementMetadata &, const webm::Cluster &cluster, webm::Action *action) override
   {
      *action = webm::Action::kRead;
      // Each cluster has its own heap allocation, so m_cluster and the back pointers in the block
      // entries stay valid when the m_clusters vector grows.
      auto c = std::make_unique<Cluster>();
      c->m_segment = &m_segment;
      // The index equals the slot in m_clusters; Segment::GetNext relies on this to step to the
      // neighbour.
      c->m_index = long(m_segment.m_clusters.size());
      c->m_timecode = clampTimecode(cluster.timecode.value());
      m_cluster = c.get();
      m_segment.m_clusters.push_back(std::move(c));
      return ok();
   }

   webm::Status OnClusterEnd(const webm::ElementMetadata &, const webm::Cluster &cluster) override
   {
      // Block times are computed from the cluster on request, so correcting the timecode here also
      // corrects blocks already stored.
      if(m_cluster) m_cluster->m_timecode = clampTimecode(cluster.timecode.value()); // a timecode after the blocks
      // Must run before m_cluster is cleared, because finish() may remove the last entry through
      // that pointer.
      finish();
      m_cluster = nullptr;
      return ok();
   }

   webm::Status OnSimpleBlockBegin(const webm::ElementMetadata &, const webm::SimpleBlock &block, webm::Action *action) override
   {
      return openBlock(block, action);
   }
   webm::Status OnBlockBegin(const webm::ElementMetadata &, const webm::Block &block, webm::Action *action) override
   {
      return openBlock(block, action);
   }
   webm::Status OnSimpleBlockEnd(const webm::ElementMetadata &, const webm::SimpleBlock &) override { finish(); return ok(); }
   webm::Status OnBlockEnd      (const webm::ElementMetadata &, const webm::Block &) override       { finish(); return ok(); }

   // Frames are indexed, not read: their bytes are skipped here and read later on demand.
   webm::Status OnFrame(const webm::FrameMetadata &meta, webm::Reader *reader, std::uint64_t *remaining) override
   {
      // The parser may call again for the same frame after a partial skip; comparing remaining
      // with the full size records it once. A frame reaching past the file's end is not recorded,
      // which leaves the block short, so finish() drops it. Testing the position first keeps the
      // subtraction from wrapping.
      if(m_block && *remaining == meta.size && meta.size <= std::uint64_t(LONG_MAX)
      && meta.position <= std::uint64_t(m_length) && meta.size <= std::uint64_t(m_length) - meta.position)
         m_block->m_block.m_frames.push_back(Frame{(long long)meta.position, long(meta.size)});
      while(*remaining)
      {
         std::uint64_t skipped = 0;
         const webm::Status s = reader->Skip(*remaining, &skipped);
         *remaining -= skipped;
         if(s.code != webm::Status::kOkCompleted && s.code != webm::Status::kOkPartial) return s;
         // A skip that succeeds without progress would otherwise repeat forever.
         if(!skipped) return webm::Status(webm::Status::kEndOfFile);
      }
      return ok();
   }

   // Ends the block being filled. A block cut short by the file's end is dropped whole.
   void finish()
   {
      // With 3 frames announced and 2 recorded, the entry is removed. It is the last one in its
      // cluster, so pop_back hits the right entry and later indexes stay without gaps. Once
      // m_block is null, further calls do nothing.
      if(m_block && m_block->m_block.GetFrameCount() < m_expected) m_cluster->m_entries.pop_back();
      m_block = nullptr;
   }

private:
   static webm::Status ok() { return webm::Status(webm::Status::kOkCompleted); }
   static long long clampTimecode(std::uint64_t v) { return (long long)std::min<std::uint64_t>(v, LLONG_MAX); }

   webm::Status openBlock(const webm::Block &block, webm::Action *action)
   {
      *action = webm::Action::kRead;
      // Closes a block that got no end callback. This has to come before the push_back below,
      // which may move the entries and leave m_block dangling.
      finish();
      if(!m_cluster) return ok();
      BlockEntry e;
      e.m_cluster = m_cluster;
      // Equals the entry's slot in the vector, which Cluster::GetNext uses to find the following
      // one.
      e.m_index = long(m_cluster->m_entries.size());
      e.m_block.m_track = (long long)std::min<std::uint64_t>(block.track_number, LLONG_MAX);
      e.m_block.m_timecode = block.timecode;
      e.m_block.m_frames.reserve(size_t(std::max(block.num_frames, 0)));
      m_cluster->m_entries.push_back(std::move(e));
      m_block = &m_cluster->m_entries.back();
      // The frame count from the block header, checked by finish() against the frames really
      // recorded.
      m_expected = block.num_frames;
      return ok();
   }

   Segment    &m_segment;
   long long   m_length;
   int         m_segments = 0;
   Cluster    *m_cluster = nullptr;
   BlockEntry *m_block = nullptr;   // the entry being filled; its cluster's vector is not grown meanwhile
   int         m_expected = 0;
};

// ---- header and segment ----------------------------------------------------------------------

long long EBMLHeader::Parse(IMkvReader *reader, long long &pos)
{
   if(!reader) return -1;
   const long long length = FileLength(reader);
   int idLen = 0, sizeLen = 0;
   // The header is read from offset 0 whatever pos holds on entry; pos is written only on success.
   if(ReadVarInt(reader, 0, false, idLen) != (long long)EbmlId) return -1;
   const long long size = ReadVarInt(reader, idLen, true, sizeLen);
   // A negative size covers both a failed read and an unknown size; neither gives a place where
   // the segment could start.
   if(size < 0 || length < 0 || size > length - idLen - sizeLen) return -1;
   // With a 4-byte ID and the size byte 0x9F (31), pos becomes 4 + 1 + 31 = 36.
   pos = idLen + sizeLen + size;
   return 0;
}

long long Segment::CreateInstance(IMkvReader *reader, long long pos, Segment *&segment)
{
   segment = nullptr;
   if(!reader || pos < 0) return -1;
   const long long length = FileLength(reader);
   int idLen = 0, sizeLen = 0;
   if(length < 0 || pos >= length || ReadVarInt(reader, pos, false, idLen) != (long long)SegmentId) return -1;
   const long long size = ReadVarInt(reader, pos + idLen, true, sizeLen);
   // The size is not compared with the file length, so a truncated segment is still accepted here.
   if(size < 0 && size != UnknownSize) return -1;
   // The new object passes to the caller; an unknown size is stored as -1. Nothing is indexed
   // until Load runs.
   segment = new Segment(reader, pos + idLen + sizeLen, size < 0 ? -1 : size);
   return 0;
}

Segment::Segment(IMkvReader *reader, long long start, long long size) : m_pReader(reader), m_start(start), m_size(size)
{
   // This address is stored here and in each cluster, so a Segment has to stay where it was
   // constructed.
   m_eos.m_segment = this;
   m_eos.m_eos = true;
}

long Segment::Load()
{
   const long long length = FileLength(m_pReader);
   if(length < 0) return -1;
   // Emptied first, so that a repeated Load does not append to the earlier index.
   m_clusters.clear();
   m_tracks.m_tracks.clear();
   m_info = {};
   Indexer indexer(*this, length);
   SegmentReader reader(m_pReader, length);
   webm::WebmParser parser;
   webm::Status status(webm::Status::kOkPartial);
   // Feeding goes on while the parser reports partial progress. If the rounds run out, the status
   // is still partial and Load returns -1.
   for(int round = 0; round < FeedRoundsMax && status.code == webm::Status::kOkPartial; round++) status = parser.Feed(&indexer, &reader);
   // A file that ends inside a block brings no end callback, so the last entry is checked here.
   indexer.finish();
   if(status.completed_ok() || status.code == webm::Status::kEndOfFile) return 0; // a cut file keeps what came before the cut
   m_clusters.clear();
   m_tracks.m_tracks.clear();
   return -1;
}

// An empty segment gives the end-of-stream cluster, whereas GetNext gives null after the last one,
// so a loop has to test both.
const Cluster *Segment::GetFirst()const { return m_clusters.empty() ? &m_eos : m_clusters.front().get(); }

const Cluster *Segment::GetNext(const Cluster *current)const
{
   if(!current || current->EOS()) return nullptr;
   return GetClusterByIndex((unsigned long)current->m_index + 1);
}

const Cluster *Segment::GetClusterByIndex(unsigned long index)const
{
   return index < m_clusters.size() ? m_clusters[index].get() : nullptr;
}

// Clusters are in file order, which is time order in every file a muxer writes; a bisection over them.
const Cluster *Segment::FindCluster(long long time_ns)const
{
   if(m_clusters.empty()) return &m_eos;
   // Besides answering early times with the first cluster, this establishes the invariant for lo =
   // 0.
   if(m_clusters.front()->GetTime() >= time_ns) return m_clusters.front().get();
   size_t lo = 0, hi = m_clusters.size(); // invariant: cluster lo is at or before the time; hi is past it or the end
   while(hi - lo > 1)
   {
      // For clusters at 0, 5 and 10 s and a time of 7 s, mid 1 moves lo to 1, mid 2 moves hi to 2,
      // and cluster 1 is returned.
      const size_t mid = lo + (hi - lo) / 2;
      if(m_clusters[mid]->GetTime() <= time_ns) lo = mid; else hi = mid;
   }
   return m_clusters[lo].get();
}

// ---- tracks --------------------------------------------------------------------------------

const unsigned char *Track::GetCodecPrivate(size_t &size)const
{
   size = m_codecPrivate.size();
   return size ? m_codecPrivate.data() : nullptr;
}

const Track *Tracks::GetTrackByIndex(unsigned long index)const
{
   return index < m_tracks.size() ? &m_tracks[index] : nullptr;
}

const Track *Tracks::GetTrackByNumber(long number)const
{
   // Track numbers come from the file and need not match the index; if two tracks share a number,
   // the first wins.
   for(const Track &t : m_tracks)
      if(t.m_number == number) return &t;
   return nullptr;
}

// ---- clusters and blocks -------------------------------------------------------------------

long long Cluster::GetTime()const
{
   const long long scale = m_segment ? m_segment->GetInfo()->GetTimeCodeScale() : 1;
   // Timecode 1500 at a scale of 1,000,000 gives 1,500,000,000 ns, or 1.5 s.
   return SaturatingMul(m_timecode, scale);
}

long Cluster::Parse(long long &pos, long &size)const
{
   // Load has already filled the entries, so there is nothing to parse and the result is constant.
   pos = 0;
   size = 0;
   return 1;
}

long Cluster::GetFirst(const BlockEntry *&first)const
{
   first = m_entries.empty() ? nullptr : &m_entries.front();
   return 0;
}

long Cluster::GetNext(const BlockEntry *current, const BlockEntry *&next)const
{
   next = nullptr;
   // An entry of another cluster is refused because its index has meaning only there. The result
   // is still 0; a null next is what signals the end.
   if(!current || current->EOS() || current->m_cluster != this) return 0;
   const size_t at = size_t(current->m_index) + 1;
   if(at < m_entries.size()) next = &m_entries[at];
   return 0;
}

const BlockEntry *Cluster::GetEntry(const Track *track, long long time_ns)const
{
   if(!track || m_eos) return &EndOfStreamEntry;
   const BlockEntry *first = nullptr, *atOrBefore = nullptr;
   for(const BlockEntry &e : m_entries)
   {
      if(e.m_block.m_track != track->GetNumber()) continue;
      if(!first) first = &e;
      // Stops at the track's first later block. With blocks stored at 0, 40 and 20 and a time of
      // 30, the answer is the one at 0.
      if(e.m_block.GetTime(this) > time_ns) break;
      atOrBefore = &e;
   }
   if(atOrBefore) return atOrBefore;
   // When every block of the track is later than the time, its first is returned; a track without
   // blocks here gives the end-of-stream entry, never null.
   return first ? first : &EndOfStreamEntry;
}

long long Block::GetTimeCode(const Cluster *cluster)const
{
   const long long base = cluster ? cluster->GetTimeCode() : 0;
   long long sum;
   // The block's timecode is relative to its cluster and may be negative: 1000 and -20 give 980.
   // Indexed clusters have a base of 0 or more, so the sum can overflow only upwards.
   if(__builtin_add_overflow(base, (long long)m_timecode, &sum)) sum = LLONG_MAX;
   return sum;
}

long long Block::GetTime(const Cluster *cluster)const
{
   const long long scale = cluster && cluster->m_segment ? cluster->m_segment->GetInfo()->GetTimeCodeScale() : 1;
   return SaturatingMul(GetTimeCode(cluster), scale);
}

long Frame::Read(IMkvReader *reader, unsigned char *buf)const
{
   // The buffer must hold at least len bytes; its size cannot be checked here.
   if(!reader || !buf || len < 0) return -1;
   return reader->Read(pos, len, buf) ? -1 : 0;
}

} // namespace mkvparser
