// PCM bytes per second through SoundStream::read against the same decoder library driven
// directly, on 20-second stereo files held in memory (for WebM: the track's packets, taken out once). Each row times the stream and the direct
// loop in the same iteration; the counters give both speeds and their ratio.
#include <benchmark/benchmark.h>

#include "File/File.h"
#include "Sound/SoundStream.h"

#include <FLAC/stream_decoder.h>
#include <mkvparser/mkvparser.h>
#include <mpg123.h>
#include <opus/opus.h>
#include <opus/opusfile.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace TG;

namespace {

using Bytes = std::vector<Byte>;
using Clock = std::chrono::steady_clock;
// The most output asked for in one call, in bytes for most loops: 65536 bytes are 16384 frames of
// 16-bit stereo. Buffers of 16-bit values divide it by two, except in WebmVorbisDirect, where it
// counts samples.
constexpr Int Chunk = 65536;

// Keeps each file under its name after the first read, so disk access stays out of the timed
// loops.
const Bytes &FileBytes(const std::string &name)
{
   static std::vector<std::pair<std::string, Bytes>> loaded;
   for(const auto &l : loaded) if(l.first == name) return l.second;
   std::ifstream in(std::string(SOUND_BENCH_FILES) + "/" + name, std::ios::binary);
   loaded.emplace_back(name, Bytes(std::istreambuf_iterator<char>(in), {}));
   return loaded.back().second;
}

// Opens a new stream on each call, so the cost of opening counts here just as creating a decoder
// counts in the direct loops. A stream that does not open yields 0 bytes.
Long StreamDecode(const Bytes &file)
{
   SoundStream s;
   File memory(file.data(), Long(file.size()));
   s.file.swap(memory);
   if(!s.openFile()) return 0;
   static Byte buffer[Chunk];
   Long total = 0;
   for(Int n; (n = s.read(buffer, Chunk)) > 0;) total += n;
   return total;
}

// A read position over bytes it does not own. The readers cut each request to what is left, so the
// position stops at the size.
struct Memory { const Bytes *b; size_t at = 0; };

// ---- the direct loops ----------------------------------------------------------------------

Long FlacDirect(const Bytes &file)
{
   // Handed to both callbacks as client data: the read side moves the position, the write side
   // fills the buffer and adds to the total. The buffer lives across frames, so its memory is
   // reused.
   struct Ctx { Memory m; std::vector<Byte> out; Long total = 0; } ctx{{&file}, {}, 0};
   FLAC__StreamDecoder *d = FLAC__stream_decoder_new();
   // Hashing the output would add work to this side that is not decoding.
   FLAC__stream_decoder_set_md5_checking(d, false);
   const auto read = [](const FLAC__StreamDecoder *, FLAC__byte buf[], size_t *bytes, void *c) {
      Memory &m = static_cast<Ctx *>(c)->m;
      const size_t n = std::min(*bytes, m.b->size() - m.at);
      std::memcpy(buf, m.b->data() + m.at, n);
      m.at += n;
      *bytes = n;
      // Zero bytes left has to be reported as the end of the stream, which is what stops the loop
      // below.
      return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
   };
   const auto write = [](const FLAC__StreamDecoder *, const FLAC__Frame *f, const FLAC__int32 *const ch[], void *c) {
      Ctx &x = *static_cast<Ctx *>(c);
      const unsigned n = f->header.blocksize, channels = f->header.channels;
      // Two bytes a sample: a block of 4096 stereo samples gives 16384 bytes.
      x.out.resize(size_t(n) * channels * 2);
      Byte *o = x.out.data();
      // FLAC delivers one array per channel; this interleaves them as little-endian 16-bit values,
      // 0x1234 becoming 0x34, 0x12. Higher bits are dropped, so the source has to be 16 bits deep.
      for(unsigned i = 0; i < n; i++)
         for(unsigned k = 0; k < channels; k++) { *o++ = Byte(ch[k][i]); *o++ = Byte(ch[k][i] >> 8); }
      x.total += Long(x.out.size());
      return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
   };
   const auto error = [](const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *) {};
   // The null entries are the optional seek, tell, length, end-of-file and metadata callbacks;
   // decoding straight through needs none of them.
   FLAC__stream_decoder_init_stream(d, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error, &ctx);
   // Each call handles one metadata block or one frame. The state is tested as well because the
   // call still reports success once the stream has ended.
   while(FLAC__stream_decoder_get_state(d) != FLAC__STREAM_DECODER_END_OF_STREAM && FLAC__stream_decoder_process_single(d)) {}
   FLAC__stream_decoder_delete(d);
   return ctx.total;
}

// Has the shape of fread but returns bytes, which equals the item count because vorbisfile asks
// for items of size 1.
size_t MemRead(void *ptr, size_t size, size_t count, void *src)
{
   Memory &m = *static_cast<Memory *>(src);
   const size_t n = std::min(size * count, m.b->size() - m.at);
   std::memcpy(ptr, m.b->data() + m.at, n);
   m.at += n;
   return n;
}

Long VorbisDirect(const Bytes &file)
{
   Memory m{&file};
   OggVorbis_File vf;
   // Without a seek callback the file is decoded as a plain forward stream; without a close
   // callback ov_clear leaves the memory alone.
   ov_open_callbacks(&m, &vf, nullptr, 0, ov_callbacks{MemRead, nullptr, nullptr, nullptr});
   static char buffer[Chunk];
   Long total = 0;
   int link = 0;
   // The arguments ask for little-endian, 2-byte, signed samples. The result is already in bytes;
   // zero is the end and a negative value an error, and both stop the loop.
   for(long n; (n = ov_read(&vf, buffer, Chunk, 0, 2, 1, &link)) > 0;) total += n;
   ov_clear(&vf);
   return total;
}

Long OpusDirect(const Bytes &file)
{
   OggOpusFile *of = op_open_memory(file.data(), file.size(), nullptr);
   static opus_int16 buffer[Chunk / 2];
   Long total = 0;
   // The capacity is given in 16-bit values but the result is samples per channel, so stereo makes
   // 4 bytes of each: 960 become 3840.
   for(int n; (n = op_read(of, buffer, Chunk / 2, nullptr)) > 0;) total += Long(n) * 4;
   op_free(of);
   return total;
}

// The SND file's table read here, then every packet through opus_decode.
Long SndOpusDirect(const Bytes &file)
{
   size_t at = 4;
   // Reads a number stored seven bits a byte, lowest first, where a set high bit means another
   // byte follows: 0xAC 0x02 gives 44 + (2 << 7) = 300. It stops after nine bytes at most and
   // leaves the position behind the number.
   const auto var = [&] { unsigned long long v = 0; for(int s = 0; s < 63; s += 7) { const Byte b = file[at++]; v |= (unsigned long long)(b & 0x7F) << s; if(!(b & 0x80)) break; } return v; };
   // The value is not needed, but its length varies, so it has to be read to get past it.
   var();
   at += 2 + 4;
   const unsigned long long samples = var(), preSkip = var();
   // Packets of 960 samples, rounded up: 960000 samples with a pre-skip of 312 need 1001 packets,
   // and exactly 960000 need 1000.
   const size_t count = size_t((samples + preSkip - 1) / 960 + 1);
   std::vector<unsigned> sizes(count);
   // The table of 16-bit little-endian sizes stands before all the packets, so the position ends
   // on the first packet.
   for(size_t i = 0; i < count; i++, at += 2) sizes[i] = file[at] | file[at + 1] << 8;
   int error = 0;
   OpusDecoder *d = opus_decoder_create(48000, 2, &error);
   static opus_int16 pcm[2880 * 2];
   Long total = 0;
   for(size_t i = 0; i < count; i++)
   {
      const int n = opus_decode(d, file.data() + at, opus_int32(sizes[i]), pcm, 2880, 0);
      at += sizes[i];
      // A packet that fails adds nothing, yet the position has moved past it. Whole packets are
      // counted, pre-skip included.
      if(n > 0) total += Long(n) * 4;
   }
   opus_decoder_destroy(d);
   return total;
}

Long Mp3Direct(const Bytes &file)
{
   mpg123_handle *h = mpg123_new(nullptr, nullptr);
   mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
   mpg123_open_feed(h);
   // The whole file is fed at once, so a later request for more input means the end.
   mpg123_feed(h, file.data(), file.size());
   static unsigned char buffer[Chunk];
   Long total = 0;
   for(;;)
   {
      size_t done = 0;
      const int r = mpg123_read(h, buffer, Chunk, &done);
      // Added before the result is tested, since the call that ends the loop can still deliver
      // bytes.
      total += Long(done);
      // A new format is reported when the stream's format becomes known, before decoding goes on,
      // so it must not end the loop.
      if(r != MPG123_OK && r != MPG123_NEW_FORMAT) break;
   }
   mpg123_delete(h);
   return total;
}

// The WebM track's packets, taken from the file once, outside the timed loops.
struct WebmPackets {
   std::vector<Bytes> packets;
   // The codec's set-up data from the track; WebmVorbisDirect takes its three headers from it.
   Bytes              codecPrivate;
};

// Results are kept by the address of the file's bytes, not their content, so a caller gets the
// stored packets by passing the same object again.
const WebmPackets &Packets(const Bytes &file)
{
   static std::vector<std::pair<const Bytes *, WebmPackets>> made;
   for(const auto &m : made) if(m.first == &file) return m.second;
   struct Reader : mkvparser::IMkvReader {
      const Bytes *b = nullptr;
      int Read(long long pos, long len, unsigned char *buf) override
      {
         // A read is served whole or refused; the parser takes a non-zero result as failure.
         if(pos < 0 || pos + len > (long long)b->size()) return -1;
         std::memcpy(buf, b->data() + pos, size_t(len));
         return 0;
      }
      int Length(long long *total, long long *available) override { *total = *available = (long long)b->size(); return 0; }
   } reader;
   reader.b = &file;
   WebmPackets p;
   long long pos = 0;
   mkvparser::Segment *segment = nullptr;
   // Parse moves the position past the EBML header, and the segment is looked for from there.
   mkvparser::EBMLHeader().Parse(&reader, pos);
   mkvparser::Segment::CreateInstance(&reader, pos, segment);
   segment->Load();
   const mkvparser::Track *const track = segment->GetTracks()->GetTrackByIndex(0);
   size_t size = 0;
   const unsigned char *const priv = track->GetCodecPrivate(size);
   p.codecPrivate.assign(priv, priv + size);
   // The walk ends on a cluster that reports EOS rather than on null, so both are tested. Blocks
   // are taken without looking at their track number, so the file must hold a single track.
   for(const mkvparser::Cluster *c = segment->GetFirst(); c && !c->EOS(); c = segment->GetNext(c))
   {
      const mkvparser::BlockEntry *e = nullptr;
      for(c->GetFirst(e); e; c->GetNext(e, e))
         for(int i = 0; i < e->GetBlock()->GetFrameCount(); i++)
         {
            const mkvparser::Frame &f = e->GetBlock()->GetFrame(i);
            // One block can carry several frames, each a packet of its own; the frame's position
            // is an offset from the start of the file.
            p.packets.emplace_back(file.begin() + f.pos, file.begin() + f.pos + f.len);
         }
   }
   delete segment;
   made.emplace_back(&file, std::move(p));
   return made.back().second;
}

Long WebmOpusDirect(const Bytes &file)
{
   const WebmPackets &p = Packets(file);
   int error = 0;
   OpusDecoder *d = opus_decoder_create(48000, 2, &error);
   static opus_int16 pcm[Chunk / 2];
   Long total = 0;
   for(const Bytes &packet : p.packets)
   {
      // The capacity counts samples per channel: Chunk / 4 stereo frames fill the Chunk / 2 values
      // of the buffer.
      const int n = opus_decode(d, packet.data(), opus_int32(packet.size()), pcm, Chunk / 4, 0);
      if(n > 0) total += Long(n) * 4;
   }
   opus_decoder_destroy(d);
   return total;
}

// Raw libvorbis synthesis with the same float to 16-bit conversion as the stream's.
Long WebmVorbisDirect(const Bytes &file)
{
   const WebmPackets &p = Packets(file);
   vorbis_info info;
   vorbis_comment comment;
   vorbis_info_init(&info);
   vorbis_comment_init(&comment);
   // The first byte holds the number of headers less one; three are expected, so it is skipped.
   const Byte *at = p.codecPrivate.data() + 1;
   long sizes[3] = {0, 0, 0};
   for(int k = 0; k < 2; k++)
   {
      Byte b;
      // A size is the sum of its bytes up to and including the first below 255: 255, 45 is 300,
      // and 255, 0 is 255.
      do sizes[k] += (b = *at++);
      while(b == 255);
   }
   // The third size is not stored; it is what remains. With 4000 bytes, 3 of them read so far and
   // sizes 30 and 60, it is 3907.
   sizes[2] = long(p.codecPrivate.data() + p.codecPrivate.size() - at) - sizes[0] - sizes[1];
   // The identification, comment and set-up headers must go in this order, with the first marked
   // as the beginning of the stream.
   for(int k = 0; k < 3; k++)
   {
      ogg_packet op{};
      op.packet = const_cast<Byte *>(at);
      op.bytes = sizes[k];
      op.b_o_s = k == 0;
      vorbis_synthesis_headerin(&info, &comment, &op);
      at += sizes[k];
   }
   vorbis_dsp_state dsp;
   vorbis_block vb;
   vorbis_synthesis_init(&dsp, &info);
   vorbis_block_init(&dsp, &vb);
   static Short out[Chunk];
   Long total = 0;
   for(const Bytes &packet : p.packets)
   {
      ogg_packet op{};
      op.packet = const_cast<Byte *>(packet.data());
      op.bytes = long(packet.size());
      // -1 marks the position as unknown.
      op.granulepos = op.packetno = -1;
      if(vorbis_synthesis(&vb, &op) || vorbis_synthesis_blockin(&dsp, &vb)) break;
      float **pcm = nullptr;
      // One packet can leave several portions ready or none; the first gives none, as output comes
      // from the overlap of two blocks.
      for(int n; (n = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0;)
      {
         // Keeps a portion within the output buffer, 32768 frames for stereo. What is left over
         // comes back on the next turn, because vorbis_synthesis_read consumes just n.
         n = std::min(n, Chunk / info.channels);
         Short *o = out;
         for(int i = 0; i < n; i++)
            for(int c = 0; c < info.channels; c++)
            {
               // Scales and clamps: 0.5 becomes 16384 and 1.0 becomes 32767. The negated
               // comparison also catches NaN, which becomes -32768.
               const float x = pcm[c][i] * 32768.f;
               *o++ = !(x > -32768.f) ? Short(-32768) : x >= 32767.f ? Short(32767) : Short(x);
            }
         total += Long(n) * info.channels * 2;
         vorbis_synthesis_read(&dsp, n);
      }
   }
   // Cleared in the reverse order of set-up, since the decoder state points to the info.
   vorbis_block_clear(&vb);
   vorbis_dsp_clear(&dsp);
   vorbis_comment_clear(&comment);
   vorbis_info_clear(&info);
   return total;
}

void Compare(benchmark::State &state, const char *file, Long (*direct)(const Bytes &))
{
   SoundStreamCallbacksFill();
   mpg123_init();
   const Bytes &bytes = FileBytes(file);
   // Fills the packet store beforehand; otherwise the first direct turn would include parsing the
   // container.
   if(direct == WebmOpusDirect || direct == WebmVorbisDirect) Packets(bytes);
   Dbl streamSeconds = 0, directSeconds = 0;
   Long streamBytes = 0, directBytes = 0;
   Int turn = 0;
   // Adds one run's bytes and seconds to that side's totals, so the speeds are taken over all
   // iterations. The benchmark's own time covers both sides together.
   const auto timed = [](auto &&run, Long &bytesOut, Dbl &seconds)
   {
      const auto t0 = Clock::now();
      bytesOut += run();
      seconds += std::chrono::duration<Dbl>(Clock::now() - t0).count();
   };
   for(auto _ : state)
   {
      // Each goes first every other time, so neither always finds the other's warm caches.
      const auto stream = [&] { timed([&] { return StreamDecode(bytes); }, streamBytes, streamSeconds); };
      const auto library = [&] { timed([&] { return direct(bytes); }, directBytes, directSeconds); };
      // Even turns start with the stream, odd turns with the library.
      if(turn++ & 1) { library(); stream(); }
      else           { stream(); library(); }
   }
   // Each side is divided by its own time and uses its own byte count, so a difference in trimmed
   // samples does not distort the speeds. A ratio above 1 means the stream is faster.
   const Dbl streamRate = streamBytes / streamSeconds / 1e6, directRate = directBytes / directSeconds / 1e6;
   state.counters["stream_MBps"] = streamRate;
   state.counters["direct_MBps"] = directRate;
   state.counters["ratio"] = streamRate / directRate;
}

} // namespace

// The fixed, even number of iterations gives each side the first place five times.
BENCHMARK_CAPTURE(Compare, flac, "long.flac", FlacDirect)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Compare, vorbis, "long.ogg", VorbisDirect)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Compare, opus, "long.opus", OpusDirect)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Compare, snd_opus, "long.snd", SndOpusDirect)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Compare, mp3, "long.mp3", Mp3Direct)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Compare, webm_opus, "long_opus.webm", WebmOpusDirect)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(Compare, webm_vorbis, "long_vorbis.webm", WebmVorbisDirect)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
