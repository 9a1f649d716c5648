/*
 * Decodes FLAC from an engine File into interleaved little-endian PCM. libFLAC pulls its input
 * through the static callbacks, which get the stream object back from the client pointer, and
 * hands decoded frames through Write to writeFrame. That method fills the caller's room first and
 * buffers the rest for the next read. The open must come first; out and room tell the callbacks
 * whether metadata or samples are due.
 */
#include "Sound/SoundFlac.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace TG {

namespace {
FlacStream &Self(void *client) { return *static_cast<FlacStream *>(client); }
Int ClampInt(Long v) { return Int(std::clamp<Long>(v, INT_MIN, INT_MAX)); }
}

FlacStream::~FlacStream()
{
   if(decoder) FLAC__stream_decoder_delete(decoder);
}

// libFLAC is given this object's address as its client data, so the object must stay where it is
// while the decoder lives. The address of f is kept as well.
Bool FlacStream::open(File &f, SoundStreamFormat &format)
{
   file = &f;
   pendingSeek = -1;
   // The value -1 marks the metadata phase, in which out points to the format; writeFrame checks
   // it so that no samples are written over that format.
   room = -1;
   out = &format;
   decoder = FLAC__stream_decoder_new();
   if(!decoder) return false;
   FLAC__stream_decoder_set_md5_checking(decoder, false);
   // A depth under 8 bits fails here too, since bits / 8 gives a blockAlign of 0.
   const Bool ok = f.setPos(0)
      && FLAC__stream_decoder_init_stream(decoder, Read, Seek, Tell, Length, Eof, Write, Metadata, Error, this) == FLAC__STREAM_DECODER_INIT_STATUS_OK
      && FLAC__stream_decoder_process_until_end_of_metadata(decoder)
      && format.blockAlign;  // STREAMINFO was there
   out = nullptr;
   room = 0;
   if(ok) return true;
   FLAC__stream_decoder_delete(decoder);
   decoder = nullptr;
   return false;
}

// Buffered bytes go out first, then at most one seek and one decoding step follow, so a result
// shorter than size doesn't mean the stream has ended.
Int FlacStream::read(Ptr data, Int size)
{
   Byte *const dest = static_cast<Byte *>(data);
   Int delivered = 0;
   if(bufferRead < buffer.elms())
   {
      delivered = std::min(size, buffer.elms() - bufferRead);
      std::memcpy(dest, &buffer[bufferRead], size_t(delivered));
      bufferRead += delivered;
      if(bufferRead >= buffer.elms()) { buffer.clear(); bufferRead = 0; }
   }
   if(delivered >= size) return delivered;

   // The target must be set before the seek below, because libFLAC delivers the frame with the
   // wanted sample from inside the seek call.
   out = dest + delivered;
   room = size - delivered;
   written = 0;
   Bool sought = false;
   if(pendingSeek >= 0)
   {
      const Long sample = pendingSeek;
      pendingSeek = -1;
      sought = FLAC__stream_decoder_seek_absolute(decoder, FLAC__uint64(sample));
      // After a seek error libFLAC decodes nothing more until it is flushed.
      if(!sought && FLAC__stream_decoder_get_state(decoder) == FLAC__STREAM_DECODER_SEEK_ERROR) FLAC__stream_decoder_flush(decoder);
   }
   if(!sought || !written) FLAC__stream_decoder_process_single(decoder);
   delivered += written;
   room = 0;
   out = nullptr;
   return delivered;
}

// Leftovers of the old position are dropped at once; of several seeks before a read, the last
// wins.
void FlacStream::seek(Long sample)
{
   buffer.clear();
   bufferRead = 0;
   pendingSeek = sample;
}

// Interleaved little-endian samples: whole sample frames into the caller's room, the rest buffered.
void FlacStream::writeFrame(const FLAC__Frame *frame, const FLAC__int32 *const channels[])
{
   const Int bits = Int(frame->header.bits_per_sample), count = Int(frame->header.channels);
   if((bits != 8 && bits != 16 && bits != 24) || room < 0) { room = 0; return; }
   const Int bytes = bits / 8, align = bytes * count, samples = Int(frame->header.blocksize);
   // With a room of 10000 bytes and 4096 stereo 16-bit samples, align is 4, so 2500 samples go to
   // the caller and the other 1596 (6384 bytes) to the buffer.
   const Int direct = std::min(samples, room / align);
   // One loop per depth: the byte layout is decided once per frame, not per sample.
   const auto put = [&](Byte *to, Int from, Int to_sample)
   {
      switch(bytes)
      {
         case 1:
            // FLAC samples are signed while 8-bit PCM is unsigned: -128 becomes 0, 0 becomes 128
            // and 127 becomes 255.
            for(Int i = from; i < to_sample; i++) for(Int c = 0; c < count; c++) *to++ = Byte(Byte(channels[c][i]) - 128);
            break;
         case 2:
            if(count == 2)
            {
               const FLAC__int32 *const l = channels[0], *const r = channels[1];
               for(Int i = from; i < to_sample; i++, to += 4)
               {
                  to[0] = Byte(l[i]); to[1] = Byte(l[i] >> 8);
                  to[2] = Byte(r[i]); to[3] = Byte(r[i] >> 8);
               }
               break;
            }
            for(Int i = from; i < to_sample; i++) for(Int c = 0; c < count; c++, to += 2) { to[0] = Byte(channels[c][i]); to[1] = Byte(channels[c][i] >> 8); }
            break;
         default:
            for(Int i = from; i < to_sample; i++) for(Int c = 0; c < count; c++, to += 3)
            {
               const FLAC__int32 v = channels[c][i];
               to[0] = Byte(v); to[1] = Byte(v >> 8); to[2] = Byte(v >> 16);
            }
            break;
      }
   };
   put(static_cast<Byte *>(out) + written, 0, direct);
   written += direct * align;
   room -= direct * align;
   if(direct == samples) return;
   // Appending matters when the room is smaller than one sample frame: a seek then leaves written
   // at 0, read decodes again, and both frames land here in order.
   const Int at = buffer.elms();
   buffer.setNum(at + (samples - direct) * align);
   put(&buffer[at], direct, samples);
}

FLAC__StreamDecoderReadStatus FlacStream::Read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes, void *client)
{
   if(!*bytes) return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
   const Int got = Self(client).file->readBytes(buffer, ClampInt(Long(std::min<size_t>(*bytes, INT_MAX))));
   *bytes = got > 0 ? size_t(got) : 0;
   return *bytes ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus FlacStream::Seek(const FLAC__StreamDecoder *, FLAC__uint64 offset, void *client)
{
   File &f = *Self(client).file;
   // The offset is compared unsigned before the cast, so a huge value can't turn into a negative
   // position.
   if(offset > FLAC__uint64(f.size()) || !f.setPos(Long(offset))) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
   return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus FlacStream::Tell(const FLAC__StreamDecoder *, FLAC__uint64 *offset, void *client)
{
   *offset = FLAC__uint64(Self(client).file->pos());
   return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FlacStream::Length(const FLAC__StreamDecoder *, FLAC__uint64 *length, void *client)
{
   *length = FLAC__uint64(Self(client).file->size());
   return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FlacStream::Eof(const FLAC__StreamDecoder *, void *client)
{
   const File &f = *Self(client).file;
   return f.pos() >= f.size();
}

FLAC__StreamDecoderWriteStatus FlacStream::Write(const FLAC__StreamDecoder *, const FLAC__Frame *frame, const FLAC__int32 *const buffer[], void *client)
{
   Self(client).writeFrame(frame, buffer);
   return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// Only the STREAMINFO block, and only during the open, sets the format.
void FlacStream::Metadata(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *metadata, void *client)
{
   FlacStream &self = Self(client);
   if(self.room != -1 || !self.out || metadata->type != FLAC__METADATA_TYPE_STREAMINFO) return;
   const FLAC__StreamMetadata_StreamInfo &info = metadata->data.stream_info;
   SoundStreamFormat &format = *static_cast<SoundStreamFormat *>(self.out);
   format.bytesPerSample = Byte(info.bits_per_sample / 8);
   format.channels = Byte(info.channels);
   format.blockAlign = Byte(format.bytesPerSample * format.channels);
   format.rate = Int(info.sample_rate);
   // STREAMINFO gives 0 samples when the length is unknown, which makes the total 0 and takes the
   // zero branch below.
   format.total = Long(format.blockAlign) * Long(info.total_samples);
   // An average over the whole file, metadata included: 1000000 bytes holding 441000 samples at
   // 44100 Hz give 800000 bits per second.
   format.bitRate = info.total_samples ? ClampInt(Long(info.sample_rate) * self.file->size() * 8 / Long(info.total_samples)) : 0;
}

} // namespace TG
