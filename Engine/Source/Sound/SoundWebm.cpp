/*
 * Opens a WebM file, picks the first Vorbis or Opus track with one or two channels, and delivers
 * it as 16-bit PCM. OpenWebmStream fills the stream's format and hands the parsed segment to a
 * codec object, which owns it from then on. There, cluster, entry and block form one cursor:
 * nextBlock and locate move it, lost clears it. read feeds the block's frames to the codec's
 * decode, which writes to the caller's buffer when it can and leaves the rest in decoded. seek
 * lands some blocks early and sets skip, the decoded bytes to drop before output starts.
 */
#include "Sound/SoundWebm.h"

#include <opus/opus.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace TG {

namespace {

constexpr Int  FrameBytesMax = 65536;       // a longer frame ends the stream
constexpr Int  OpusDirectSamples = 2880;    // per channel: the most one Opus frame decodes to at 48 kHz
constexpr Long NsPerSecond = 1000000000;
// One block back is enough for Vorbis, whose first packet after a restart yields no samples; Opus
// goes back 32 so that its reset decoder can settle before the target.
constexpr Byte VorbisPreRoll = 1, OpusPreRoll = 32;

using Wide = __int128;                      // time × rate products stay exact

// Saturates instead of wrapping, so an absurd time or size stays at the end of the 64-bit range it
// passed.
Long Clamp64(Wide v) { return Long(std::clamp<Wide>(v, LLONG_MIN, LLONG_MAX)); }

// Nanoseconds of a PCM byte count at bytesPerSecond, and back to whole samples as bytes.
Long BytesToNs(Long bytes, Long bytesPerSecond) { return Clamp64(Wide(bytes) * NsPerSecond / bytesPerSecond); }
// The division comes before the multiplication by blockAlign, so the result falls on a sample
// boundary: 1 ms at 44100 Hz is 44.1 samples, cut to 44, or 176 bytes in 16-bit stereo.
Long NsToBytes(Long ns, Int rate, Int blockAlign) { return Clamp64(Wide(ns) * rate / NsPerSecond * blockAlign); }

// Ignores case. The Byte casts matter because tolower is undefined for negative char values, and
// the last line makes a mere prefix unequal.
Bool SameText(const char *a, const char *b)
{
   for(; *a && *b; a++, b++)
      if(std::tolower(Byte(*a)) != std::tolower(Byte(*b))) return false;
   return !*a && !*b;
}

Short ToSample(float f)
{
   // 0.5 becomes 16384, but 1.0 would become 32768, one more than a Short holds, so the range is
   // cut before the cast.
   const float x = f * 32768.f;
   if(!(x > -32768.f)) return -32768; // NaN too
   if(x >= 32767.f) return 32767;
   return Short(x);                   // truncated toward zero
}

// Xiph lacing: a size is a run of 255-valued bytes plus the last byte. Never reads past end.
Bool LacedSize(const Byte *&at, const Byte *end, Long &size)
{
   // Bytes 255, 45 give 300, and 255, 0 give exactly 255, since a byte of 255 asks for another. On
   // success at is left just past the last byte used.
   size = 0;
   for(;;)
   {
      if(at >= end) return false;
      const Byte b = *at++;
      size += b;
      if(b != 255) return true;
   }
}

Int ClampInt(Long v) { return Int(std::clamp<Long>(v, INT_MIN, INT_MAX)); }

} // namespace

// ---- MkvReader -----------------------------------------------------------------------------

int MkvReader::Read(long long pos, long len, unsigned char *buf)
{
   if(!len) return 0;
   // readBytes is given an Int, so a longer request fails rather than being cut. A short read
   // fails too, as mkvparser expects all the bytes or an error.
   if(len < 0 || len > INT_MAX || !file || !file->setPos(pos)) return -1;
   return file->readBytes(buf, Int(len)) == Int(len) ? 0 : -1;
}

int MkvReader::Length(long long *total, long long *available)
{
   const long long size = file ? file->size() : 0;
   if(total) *total = size;
   if(available) *available = size;
   return 0;
}

// ---- WebmFile ------------------------------------------------------------------------------

WebmFile::WebmFile(const SoundStreamFormat &format, File &f, Int trackNumber, mkvparser::Segment *seg, Byte pre_roll)
   : segment(seg), preRoll(pre_roll), track(trackNumber), blockAlign(format.blockAlign), rate(format.rate), total(format.total)
{
   file = &f;
   // The segment was parsed through a reader local to OpenWebmStream. It must point here before
   // that reader goes out of scope, or later cluster loads would use a dead object.
   segment->m_pReader = this;
   cluster = segment->GetFirst();
   if(cluster && !cluster->EOS()) cluster->GetFirst(entry);
   block = entry && !entry->EOS() ? entry->GetBlock() : nullptr;
   // The file's first block may belong to another track, such as video, so the cursor moves on to
   // the first block of this one.
   if(!block || block->GetTrackNumber() != track) nextBlock();
}

WebmFile::~WebmFile()
{
   delete segment;
   decoded.del();
}

// Without a block, read decodes nothing more. A later seek starts from the segment, not from this
// cursor, so it can still find a position again.
Bool WebmFile::lost()
{
   cluster = nullptr;
   entry = nullptr;
   block = nullptr;
   return false;
}

Bool WebmFile::nextBlock()
{
   for(;;)
   {
      const mkvparser::BlockEntry *next = nullptr;
      if(!cluster) return lost();
      // With a null entry next stays null, and the search goes on in the following cluster;
      // toTrackBlock relies on this.
      if(entry && !cluster->EOS()) cluster->GetNext(entry, next);
      if(!next || next->EOS())
      {
         cluster = segment->GetNext(cluster);
         if(!cluster || cluster->EOS()) return lost();
         long long pos = 0;
         long size = 0;
         cluster->Parse(pos, size);
         cluster->GetFirst(next);
         if(!next) return lost();
      }
      entry = next;
      block = entry->GetBlock();
      if(block && block->GetTrackNumber() == track) return true;
   }
}

Bool WebmFile::toTrackBlock()
{
   block = entry && !entry->EOS() ? entry->GetBlock() : nullptr;
   if(block && block->GetTrackNumber() == track) return true;
   if(entry && entry->EOS()) entry = nullptr; // no block of the track in this cluster: on to the next
   return nextBlock();
}

Bool WebmFile::locate(Long timeNs)
{
   const mkvparser::Track *const t = segment->GetTracks()->GetTrackByNumber(track);
   cluster = t ? segment->FindCluster(timeNs) : nullptr;
   if(!cluster || cluster->EOS()) return lost();
   // GetEntry looks for the track's last entry not later than the time. When the cluster has none
   // it gives an end marker, and toTrackBlock then searches forward, so the block found may start
   // after the time; seek checks for that.
   entry = cluster->GetEntry(t, timeNs);
   if(!entry) return lost();
   return toTrackBlock();
}

Long WebmFile::nextBlockNs()
{
   // Looks ahead by really moving the cursor, then puts all three parts back, even when nextBlock
   // has cleared them. Restoring only some would pair a block with the wrong cluster, and GetTime
   // needs the block's own.
   const mkvparser::Cluster *const c = cluster;
   const mkvparser::BlockEntry *const e = entry;
   const mkvparser::Block *const b = block;
   const Long current = b ? b->GetTime(c) : 0;
   const Long next = nextBlock() ? block->GetTime(cluster) : current;
   cluster = c;
   entry = e;
   block = b;
   return next;
}

Long WebmFile::bytesAt(Long ns)const { return NsToBytes(ns, rate, blockAlign); }

Bool WebmFile::seek(Long pos)
{
   if(pos < 0) return false;
   // Leftover PCM and its offset belong to the old position and would otherwise be mixed into the
   // new one. A negative position has already returned, leaving the stream where it was.
   skip = 0;
   decoded.clear();
   const Long bytesPerSecond = Long(rate) * blockAlign;
   // The last test keeps the sum on the next line from overflowing.
   if(bytesPerSecond <= 0 || (total >= 0 && pos > total) || pos > LLONG_MAX - preSkipBytes) return lost();
   const Long target = pos + preSkipBytes, t = BytesToNs(target, bytesPerSecond);
   if(!locate(t) || block->GetTime(cluster) > t) return lost();
   // Asking for one nanosecond before the current block's start leads to an earlier block, so each
   // pass backs up from where the last one landed.
   for(Int i = 0; i < preRoll; i++)
      if(!locate(block->GetTime(cluster) - 1)) return false;
   frameIndex = 0;
   // In 48 kHz 16-bit stereo a block at 20 ms starts at byte 3840, so a target of byte 5000 leaves
   // 1160 bytes to drop.
   const Long drop = target - bytesAt(block->GetTime(cluster));
   if(drop < 0 || drop > INT_MAX) return lost();
   skip = Int(drop);
   return true;
}

// Stops after the first frame that gives output, so it may return less than size while more is
// still to come.
Int WebmFile::read(Ptr data, Int size)
{
   Byte *out = static_cast<Byte *>(data);
   Int room = size, written = 0, copied = 0;
   Byte frame[FrameBytesMax];
   for(;;)
   {
      while(!decoded.elms() && block)
      {
         if(frameIndex >= block->GetFrameCount())
         {
            // No output is forgotten by returning 0: the loop is left as soon as a frame gives
            // any, so written is still 0 here.
            if(!nextBlock()) return 0;
            frameIndex = 0;
            continue;
         }
         const mkvparser::Frame &f = block->GetFrame(frameIndex++);
         Int got = 0;
         // A broken frame ends the stream: the position is dropped so later reads deliver nothing either.
         if(f.len > FrameBytesMax || f.Read(this, frame) || !decode(out, room, frame, Int(f.len), got)) { lost(); return 0; }
         written += got;
         if(got || decoded.elms()) break;
      }
      if(!decoded.elms()) break;
      // Everything decoded lies before the target. With skip at 5000 and 3840 bytes decoded, all
      // are dropped and 1160 carry over to the next frame.
      if(skip >= decoded.elms())
      {
         skip -= decoded.elms();
         decoded.clear();
         continue;
      }
      const Int n = std::min(room, decoded.elms() - skip);
      std::memcpy(out, &decoded[skip], size_t(n));
      copied += n;
      // From here skip doubles as the read offset into decoded, so the next call passes over bytes
      // already handed out. It must return to 0 when decoded is emptied, or the next frame would
      // lose its beginning.
      skip += n;
      if(skip >= decoded.elms()) { skip = 0; decoded.clear(); }
      break;
   }
   return written + copied;
}

// ---- Vorbis --------------------------------------------------------------------------------

WebmVorbisFile::~WebmVorbisFile()
{
   // The block and the dsp state exist only when headers succeeded. They go before info, which the
   // dsp state points to.
   if(ready)
   {
      vorbis_block_clear(&vb);
      vorbis_dsp_clear(&dsp);
   }
   vorbis_comment_clear(&comment);
   vorbis_info_clear(&info);
}

// Three packets: identification, comment and setup; sizes checked against the private data's length.
Bool WebmVorbisFile::headers(const Byte *data, Int size)
{
   vorbis_info_init(&info);
   vorbis_comment_init(&comment);
   // The first byte is the packet count less one. Only the first two sizes are stored; the third
   // packet takes the rest. In 4000 bytes starting 2, 30, 255, 45 the sizes are 30, 300 and 3666.
   if(!data || size < 1 || data[0] != 2) return false;
   const Byte *at = data + 1, *const end = data + size;
   Long first = 0, second = 0;
   if(!LacedSize(at, end, first) || !LacedSize(at, end, second) || first > end - at || second > end - at - first) return false;
   const Long sizes[3] = {first, second, end - at - first - second};
   for(Int i = 0; i < 3; i++)
   {
      ogg_packet op{};
      op.packet = const_cast<Byte *>(at);
      op.bytes = long(sizes[i]);
      // libvorbis accepts the identification header only from a packet marked as the beginning of
      // the stream.
      op.b_o_s = i == 0;
      op.granulepos = -1;
      op.packetno = i;
      if(vorbis_synthesis_headerin(&info, &comment, &op)) return false;
      at += sizes[i];
   }
   if(vorbis_synthesis_init(&dsp, &info)) return false;
   if(vorbis_block_init(&dsp, &vb)) { vorbis_dsp_clear(&dsp); return false; }
   ready = true;
   return true;
}

// libvorbis gives no samples for the first packet after a restart (it only primes the overlap), so the
// output begins where the next block's begins; the drop is counted from there. The track's own
// first packet primes the same way, so the stream's byte 0 is its second block's time: that offset
// is the Vorbis track's pre-skip, which seeks add like Opus's.
Bool WebmVorbisFile::seek(Long pos)
{
   if(!WebmFile::seek(pos)) return false;
   // For position 0 with blocks at 0 and 10 ms in 48 kHz stereo, preSkipBytes is 1920. The base
   // seek goes back to the first block with skip at 1920, primed is 1920 as well, and nothing is
   // left to drop.
   const Long primed = bytesAt(nextBlockNs()) - bytesAt(block->GetTime(cluster));
   if(primed > skip) { lost(); return false; }
   skip -= Int(primed);
   // Clears the overlap kept from the old position, which would otherwise be blended into the
   // first samples here.
   if(ready) vorbis_synthesis_restart(&dsp);
   return true;
}

Bool WebmVorbisFile::decode(Byte *&out, Int &room, const Byte *frame, Int length, Int &written)
{
   if(!ready) return false;
   ogg_packet op{};
   op.packet = const_cast<Byte *>(frame);
   op.bytes = length;
   op.granulepos = -1;
   op.packetno = -1;
   if(vorbis_synthesis(&vb, &op) || vorbis_synthesis_blockin(&dsp, &vb)) return false;
   const Int channels = blockAlign / 2;
   float **pcm = nullptr;
   for(Int samples; (samples = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0; )
   {
      // Whole samples are dropped here and a part sample is left for read. With 4-byte samples and
      // skip at 4098, 1024 samples go, if there are that many, and 2 bytes remain.
      Int i = std::min(skip / blockAlign, samples);
      skip -= i * blockAlign;
      // Straight to the caller only once no part-sample skip is left, so bytes stay in order.
      const Int direct = skip ? 0 : std::min(room / blockAlign, samples - i);
      Short *o = reinterpret_cast<Short *>(out);
      for(const Int stop = i + direct; i < stop; i++)
         for(Int c = 0; c < channels; c++) *o++ = ToSample(pcm[c][i]);
      out += direct * blockAlign;
      room -= direct * blockAlign;
      written += direct * blockAlign;
      if(i < samples)
      {
         // Appends, because one packet's samples can arrive in several rounds of this loop.
         const Int from = decoded.elms();
         decoded.setNum(from + (samples - i) * blockAlign);
         Short *d = reinterpret_cast<Short *>(&decoded[from]);
         for(; i < samples; i++)
            for(Int c = 0; c < channels; c++) *d++ = ToSample(pcm[c][i]);
      }
      // Tells libvorbis the samples are used up; without it pcmout would offer the same ones again
      // and the loop would not end.
      if(vorbis_synthesis_read(&dsp, samples)) return false;
   }
   return true;
}

// ---- Opus ----------------------------------------------------------------------------------

Bool WebmOpusFile::seek(Long pos)
{
   if(!WebmFile::seek(pos)) return false;
   // The decoder carries state from frame to frame, so what it learned at the old position is
   // dropped and the pre-roll frames build it anew.
   opus.reset();
   return true;
}

Bool WebmOpusFile::decode(Byte *&out, Int &room, const Byte *frame, Int length, Int &written)
{
   const Int channels = blockAlign / 2;
   // Writing straight to the caller needs no pending skip and, in stereo, at least 11520 bytes of
   // room. Otherwise the frame goes to decoded, where read applies skip and hands it out in parts.
   if(!skip && room >= channels * OpusDirectSamples * 2)
   {
      if(!length || !opus.decoder) return false;
      const Int samples = opus.decodeInto(frame, length, out, room / (channels * 2));
      if(samples <= 0) return false;
      const Int bytes = channels * samples * 2;
      out += bytes;
      room -= bytes;
      written += bytes;
      return true;
   }
   return opus.decode(frame, length, decoded);
}

// ---- the open ------------------------------------------------------------------------------

namespace {

struct AudioTrack {
   const mkvparser::Track *track = nullptr;
   Byte kind = SOUND_STREAM_NONE;
   Int  rate = 0;
};

AudioTrack FirstAudioTrack(const mkvparser::Tracks &tracks)
{
   for(unsigned long i = 0; i < tracks.GetTracksCount(); i++)
   {
      const mkvparser::Track *const t = tracks.GetTrackByIndex(i);
      if(!t || t->GetType() != mkvparser::Track::kAudio) continue;
      const Byte kind = SameText(t->GetCodecId(), "A_VORBIS") ? SOUND_STREAM_WEBM_VORBIS
                      : SameText(t->GetCodecId(), "A_OPUS")   ? SOUND_STREAM_WEBM_OPUS : SOUND_STREAM_NONE;
      const double rate = std::round(t->GetSamplingRate());
      // An unsuitable track is passed over, not an error, so a later one can still be chosen. The
      // rate test is negated as a whole so that NaN is refused too.
      if(kind == SOUND_STREAM_NONE || t->GetChannels() < 1 || t->GetChannels() > 2 || !(rate >= 1 && rate <= INT_MAX)) continue;
      return {t, kind, Int(rate)};
   }
   return {};
}

} // namespace

Bool OpenWebmStream(SoundStream &s)
{
   File &f = s.file;
   MkvReader probe; // reads the header; the track's WebmFile becomes the segment's reader
   probe.file = &f;
   long long pos = 0;
   mkvparser::EBMLHeader header;
   mkvparser::Segment *loaded = nullptr;
   if(!f.setPos(0) || header.Parse(&probe, pos) < 0 || mkvparser::Segment::CreateInstance(&probe, pos, loaded) || !loaded) return false;
   // Frees the segment on the early returns below, until release hands it to the codec object.
   std::unique_ptr<mkvparser::Segment> segment(loaded);
   if(segment->Load() < 0) return false;
   const AudioTrack chosen = FirstAudioTrack(*segment->GetTracks());
   if(!chosen.track) return false;

   SoundStreamFormat &format = s.format;
   const mkvparser::SegmentInfo &info = *segment->GetInfo();
   format.bytesPerSample = 2;
   format.channels = Byte(chosen.track->GetChannels());
   format.blockAlign = Byte(format.channels * 2);
   format.rate = chosen.rate;
   // Without a duration the length is not known (a live recording), which is not the same as empty.
   const double durationNs = info.GetDuration() * double(info.GetTimeCodeScale());
   // The upper bound keeps the cast to Long in range, and a NaN fails both comparisons and gives
   // -1.
   format.total = durationNs >= 0 && durationNs < 9e18 ? NsToBytes(Long(durationNs), format.rate, format.blockAlign) : -1;
   // The average over the whole file, other tracks included: 1,000,000 bytes lasting 100 s give
   // 80,000 bits per second. Vorbis replaces it below when its headers state a rate.
   format.bitRate = format.total > 0 ? ClampInt(Clamp64(Wide(format.rate) * format.blockAlign * f.size() * 8 / format.total)) : 0;

   size_t privateSize = 0;
   const Byte *const priv = chosen.track->GetCodecPrivate(privateSize);
   const Int privateBytes = Int(std::min<size_t>(privateSize, INT_MAX));
   const Int number = Int(chosen.track->GetNumber());
   if(chosen.kind == SOUND_STREAM_WEBM_VORBIS)
   {
      WebmVorbisFile *const vorbis = new WebmVorbisFile(format, f, number, segment.release(), VorbisPreRoll);
      s.decoder = vorbis;
      // The first packet's length: a next block stamped before the first (a broken file) skips nothing.
      if(vorbis->block)
      {
         const Wide first = vorbis->bytesAt(vorbis->block->GetTime(vorbis->cluster)), next = vorbis->bytesAt(vorbis->nextBlockNs());
         vorbis->preSkipBytes = Int(std::clamp<Wide>(next - first, 0, INT_MAX));
      }
      // Refused headers do not fail the open: ready stays false, so the first decode fails and
      // read delivers 0.
      if(vorbis->headers(priv, privateBytes))
      {
         const vorbis_info &vi = vorbis->info;
         const long rateBits = vi.bitrate_nominal > 0 ? vi.bitrate_nominal
                             : vi.bitrate_lower > 0 && vi.bitrate_upper > 0 ? long((Long(vi.bitrate_lower) + vi.bitrate_upper + 1) / 2) : 0;
         if(rateBits > 0) format.bitRate = ClampInt(rateBits);
      }
   }else
   {
      WebmOpusFile *const opus = new WebmOpusFile(format, f, number, segment.release(), OpusPreRoll);
      s.decoder = opus;
      if(privateBytes >= 12 && !std::memcmp(priv, "OpusHead", 8))
      {
         // The pre-skip is little-endian, counted in samples per channel: bytes 56 and 1 give 312,
         // or 1248 bytes in stereo. It is put in skip as well, so that playing from the start
         // without a seek drops it too.
         const Int preSkip = priv[10] | priv[11] << 8;
         opus->preSkipBytes = preSkip * format.blockAlign;
         opus->skip = opus->preSkipBytes;
         if(format.total >= 0) format.total = std::max<Long>(format.total - opus->preSkipBytes, 0);
         // The object copied the total when it was built, so it needs the shortened one for the
         // range check in seek.
         opus->total = format.total;
      }
      opus->opus.create(48000, format.channels);
   }
   s.kind = chosen.kind;
   return true;
}

} // namespace TG
