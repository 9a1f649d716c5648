/*
 * Plays MP3 data by way of a table of frame offsets. The open walks the file, records where frames
 * start and requires them to agree in channels, rate and length, so that positions can be computed
 * by plain arithmetic. Reading then decodes frame after frame, straight into the caller's memory
 * when there is room and otherwise through pcm. The field skip links the open, the seek and the
 * read: it holds the decoded bytes still to be dropped.
 */
#include "Sound/SoundMp3.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace TG {

namespace {

constexpr Int ScanBuffer = 64 * 1024;
constexpr Int ScanRefill = 18432;   // below this many buffered bytes the buffer is topped up

// Reads min(want, bytes left); false when fewer than that arrive.
Bool Fill(File &f, Byte *to, Int want, Int &got)
{
   // Asking for no more than the file has left makes a short count mean a failed read, not the end
   // of the file.
   want = Int(std::min<Long>(want, f.left()));
   got = want > 0 ? f.readBytes(to, want) : 0;
   return got == want;
}

struct Mp3Scan {
   Int  channels = 0, rate = 0, samples = 0;
   Long kbps = 0;
};

} // namespace

Mp3Stream *OpenMp3Stream(File &f, SoundStreamFormat &format)
{
   format = {};
   Memc<Byte> storage;
   storage.setNum(ScanBuffer);
   Byte *const buf = storage.data();
   Int begin = 0, end = 0;
   const Long start = f.pos();
   if(!Fill(f, buf, ScanBuffer, end)) return nullptr;
   if(end >= 10 && !std::memcmp(buf, "ID3", 3))
   {
      // The ID3 size has 7 bits in each of four bytes and leaves out the 10-byte header: 0, 0, 2,
      // 1 means 257, so 267 bytes are skipped.
      const Long tag = ((Long(buf[6] & 0x7F) << 21) | (Long(buf[7] & 0x7F) << 14) | (Long(buf[8] & 0x7F) << 7) | Long(buf[9] & 0x7F)) + 10;
      if(tag <= end) begin = Int(tag);
      else
      {
         if(start + tag > f.size() || !f.setPos(start + tag)) return nullptr;
         begin = end = 0;
      }
   }

   Mp3Stream *const stream = new Mp3Stream;
   stream->file = &f;
   Mp3Scan scan;
   mp3dec_t parser;
   for(;;)
   {
      // The unparsed rest moves to the front before the refill, so a frame cut by the buffer's end
      // becomes whole.
      if(end - begin < ScanRefill && f.left() > 0)
      {
         std::memmove(buf, buf + begin, size_t(end - begin));
         end -= begin;
         begin = 0;
         Int got = 0;
         if(!Fill(f, buf + end, ScanBuffer - end, got)) { delete stream; return nullptr; }
         end += got;
      }
      mp3dec_frame_info_t info;
      // Without an output buffer minimp3 only parses the header and returns the samples per
      // channel.
      const Int samples = mp3dec_decode_frame(&parser, buf + begin, end - begin, nullptr, &info);
      if(info.frame_offset + info.frame_bytes == 0) break;
      if(samples)
      {
         // The first frame sets the format. A later frame that differs fails the open, because
         // read and seek count on one frame size.
         if(!scan.samples)
         {
            if(info.channels < 1 || info.channels > 2 || (samples != 1152 && samples != 576)) { delete stream; return nullptr; }
            scan.channels = info.channels;
            scan.samples = samples;
            scan.rate = info.hz;
         }else if(info.channels != scan.channels || info.hz != scan.rate || samples != scan.samples) { delete stream; return nullptr; }
         // The file position belongs to the end of the buffer; taking off the unparsed bytes gives
         // the position of begin.
         const Long offset = f.pos() - (end - begin) + info.frame_offset;
         if(offset > Long(UINT_MAX)) break; // the table holds 32-bit offsets
         stream->frames.add(UInt(offset));
         scan.kbps += info.bitrate_kbps;
      }
      begin += info.frame_offset + info.frame_bytes;
   }

   const Int count = stream->frames.elms();
   if(!count || !f.setPos(stream->frames[0])) { delete stream; return nullptr; }
   format.bytesPerSample = 2;
   format.channels = Byte(scan.channels);
   format.blockAlign = Byte(scan.channels * 2);
   format.rate = scan.rate;
   // For 100 stereo frames of 1152 samples this is (115200 - 529) * 4 = 458684 bytes.
   format.total = (Long(count) * scan.samples - Mp3DecoderDelay) * format.blockAlign;
   format.bitRate = Int(std::min<Long>(scan.kbps * 1000 / count, INT_MAX));
   stream->blockAlign = format.blockAlign;
   stream->samplesPerFrame = scan.samples;
   stream->skip = Mp3DecoderDelay * format.blockAlign;
   stream->next = 0;
   mp3dec_init(&stream->dec);
   return stream;
}

Int Mp3Stream::read(Ptr data, Int size)
{
   Byte *const dest = static_cast<Byte *>(data);
   const Int frameBytes = samplesPerFrame * blockAlign;
   Byte frame[Mp3FrameBytesMax];
   Int delivered = 0;
   while(delivered < size)
   {
      if(left > 0)
      {
         const Int n = std::min(left, size - delivered);
         std::memcpy(dest + delivered, pcm + skip, size_t(n));
         delivered += n;
         skip += n;
         left -= n;
         if(!left) skip = 0;
         continue;
      }
      if(next >= frames.elms()) break;
      const Long from = frames[next];
      // A frame runs up to the next table entry, the last one up to the end of the file; the clamp
      // keeps either within the local array.
      const Long to = next + 1 < frames.elms() ? Long(frames[next + 1]) : file->size();
      const Int length = Int(std::clamp<Long>(to - from, 0, Mp3FrameBytesMax));
      if(!length || (file->pos() != from && !file->setPos(from)) || !file->get(frame, length)) break;
      // Direct decoding needs room for a whole pcm buffer and nothing to drop, since the decoder
      // writes a full frame at once.
      const Bool buffered = skip > 0 || size - delivered < Int(sizeof(pcm));
      Byte *const into = buffered ? pcm : dest + delivered;
      mp3dec_frame_info_t info;
      const Int result = mp3dec_decode_frame(&dec, frame, length, reinterpret_cast<mp3d_sample_t *>(into), &info);
      if(result == -1) // the frame reached back into bytes never fed: silence, and the stream goes on
      {
         if(buffered) { if(skip < frameBytes) std::memset(pcm + skip, 0, size_t(frameBytes - skip)); }
         else std::memset(into, 0, size_t(frameBytes));
      }else if(result != samplesPerFrame) break;
      next++;
      if(!buffered) { delivered += frameBytes; continue; }
      // Frames that lie wholly before the wanted position are dropped here. After the open a
      // stereo frame of 4608 bytes with skip 2116 leaves 2492 to deliver.
      if(skip >= frameBytes) skip -= frameBytes;
      else left = frameBytes - skip;
   }
   return delivered;
}

Bool Mp3Stream::seek(Long pos)
{
   if(pos < 0) return false;
   const Long sample = pos / blockAlign;
   const Long target = (sample + Mp3DecoderDelay) / samplesPerFrame;
   if(target >= frames.elms()) return false;
   left = 0;
   mp3dec_init(&dec);
   // Decoding starts two frames early because a frame may draw on data in earlier ones. For stereo
   // byte 40000, sample 10000 lies in frame 9, so next is 7 and skip is (10529 - 8064) * 4 = 9860.
   next = Int(std::max<Long>(target - 2, 0));
   skip = Int((sample + Mp3DecoderDelay - Long(samplesPerFrame) * next) * blockAlign);
   return file->setPos(frames[next]);
}

} // namespace TG
