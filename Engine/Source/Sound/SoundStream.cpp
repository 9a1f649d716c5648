/*
 * Opens a sound by name, over a user object or from bytes already in the File, and hands it out as
 * PCM addressed by byte. A named open asks the sound bank first and then the file system, and the
 * first four bytes choose the opener, which fills the format and, except for plain PCM, creates a
 * decoder. Openers may return false half-built, because openFile then closes the whole stream.
 * Reads and seeks branch on the kind set at opening, and the shared position moves only when they
 * succeed.
 */
#include "Sound/SoundStream.h"

#include "Misc/Str.h"
#include "Sound/SoundFlac.h"
#include "Sound/SoundMp3.h"
#include "Sound/SoundOgg.h"
#include "Sound/SoundSnd.h"
#include "Sound/SoundWebm.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace TG {

namespace {

// The first character lands in the lowest byte, as in a little-endian read of the file: "RIFF"
// becomes 0x46464952. The array of five counts the literal's terminator.
constexpr UInt Tag(CChar8 (&t)[5]) { return UInt(Byte(t[0])) | UInt(Byte(t[1])) << 8 | UInt(Byte(t[2])) << 16 | UInt(Byte(t[3])) << 24; }

constexpr UShort WaveFormatPcm = 1, WaveFormatMp3 = 0x55, WaveFormatExtensible = 0xFFFE;
constexpr Byte   PcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Saturates instead of wrapping, so an unsigned rate of 4000000000 becomes 2147483647 and not a
// negative number.
Int ClampInt(Long v) { return Int(std::clamp<Long>(v, INT_MIN, INT_MAX)); }

} // namespace

SoundStream &SoundStream::operator=(SoundStream &&s) noexcept
{
   if(this != &s)
   {
      // take() overwrites the owning pointers without freeing them, so the old contents must go
      // first. The self check above keeps this from destroying the stream being moved.
      del();
      take(s);
   }
   return *this;
}

// The File moves by exchanging contents, so every decoder's reference is pointed at this one.
void SoundStream::take(SoundStream &s)
{
   file.swap(s.file);
   kind = s.kind;
   dataOffset = s.dataOffset;
   decoder = s.decoder;
   position = s.position;
   format = s.format;
   user = s.user;
   bankEntry = s.bankEntry;
   if(decoder) decoder->file = &file;
   // The source gives up its pointers, so its own del() cannot free the decoder, user object or
   // bank entry a second time.
   s.kind = SOUND_STREAM_NONE;
   s.decoder = nullptr;
   s.user = nullptr;
   s.bankEntry = nullptr;
   s.format = {};
   s.dataOffset = s.position = 0;
   s.file.del();
}

void SoundStream::del()
{
   // The decoder goes before the File it points to. Null pointers are harmless here, so closing a
   // closed stream is fine.
   delete decoder;
   decoder = nullptr;
   delete user;
   user = nullptr;
   {
      File released;
      file.swap(released); // its destructor closes the file and frees the buffer a closed File keeps
   }
   if(bankEntry) SoundBankRelease(bankEntry); // after the file: the entry's bytes may go once released
   bankEntry = nullptr;
   kind = SOUND_STREAM_NONE;
   format = {};
   dataOffset = position = 0;
}

Bool SoundStream::fail()
{
   del();
   return false;
}

Bool SoundStream::open(const Str &name)
{
   del();
   // A thread decoding for the bank goes straight to the file, so the bank is not asked again from
   // within its own decoding. A bank miss falls through to the file as well.
   if(!SoundBankDecoding && name.is() && SoundBankOpen(*this, name)) return true;
   if(!name.is() || !file.read(name)) return fail();
   return openFile();
}

Bool SoundStream::open(SoundUserStream *stream)
{
   del();
   if(!stream) return false;
   // Ownership is taken before info() is asked, so a refused format deletes the object through
   // fail().
   user = stream;
   Int bits = 0, channels = 0, rate = 0, bitRate = -1;
   Long total = -1;
   // Samples must be whole bytes, and a block must fit the Byte in blockAlign: 63 channels of 32
   // bits make 252 and pass, 64 make 256 and are refused.
   if(!user->info(bits, channels, rate, total, bitRate) || bits < 8 || bits > 32 || bits % 8 || channels < 1 || channels * bits / 8 > 255)
      return fail();
   kind = SOUND_STREAM_USER;
   format.bytesPerSample = Byte(bits / 8);
   format.channels = Byte(channels);
   format.blockAlign = Byte(format.bytesPerSample * channels);
   format.rate = rate;
   format.total = total;
   format.bitRate = bitRate;
   return true;
}

Bool SoundStream::openFile()
{
   kind = SOUND_STREAM_NONE;
   Byte magic[4];
   if(!file.setPos(0) || file.readBytes(magic, 4) != 4) return fail();
   UInt tag;
   std::memcpy(&tag, magic, 4);
   Bool ok;
   // Openers are entered with the file at byte 4. The Ogg and MP3 paths rewind to 0 and the RIFF
   // path jumps to 8.
   if     (tag == Tag("SND\0")) ok = OpenSndStream(*this);
   else if(tag == Tag("fLaC")) ok = openFlac();
   else if(tag == Tag("RIFF")) ok = openRiff();
   else if(tag == Tag("OggS")) ok = openOgg();
   else if(tag == 0xA3DF451A ) ok = OpenWebmStream(*this);
   else if(!std::memcmp(magic, "ID3", 3) || (magic[0] == 0xFF && (magic[1] & 0xE0) == 0xE0))
   {
      // An ID3 tag or eleven set sync bits lead here: FF FB passes because FB & E0 is E0, while FF
      // D8 gives C0 and is refused.
      Mp3Stream *const mp3 = file.setPos(0) ? OpenMp3Stream(file, format) : nullptr;
      decoder = mp3;
      kind = SOUND_STREAM_MP3;
      ok = mp3 != nullptr;
   }else ok = false;
   if(!ok) return fail();
   position = 0;
   return true;
}

Bool SoundStream::openRiff()
{
   if(!file.setPos(8) || file.getUInt() != Tag("WAVE")) return false;
   UShort formatTag = 0;
   // Walks the chunks until "data" is found, bounded by the real file size; the size field in the
   // RIFF header is not consulted.
   while(file.ok() && file.pos() < file.size())
   {
      const UInt id = file.getUInt(), size = file.getUInt();
      if(!file.ok()) return false;
      // With the body at 20 and a size of 17, the next chunk starts at 38. The sum is made in
      // Long, so a huge size does not wrap.
      const Long body = file.pos(), next = body + size + (size & 1); // odd chunks carry a pad byte
      if(id == Tag("fmt "))
      {
         if(size < 16) return false;
         formatTag = file.getUShort();
         if(formatTag != WaveFormatPcm && formatTag != WaveFormatExtensible && formatTag != WaveFormatMp3) return false;
         const UShort channels = file.getUShort();
         if(channels < 1 || channels > 2) return false;
         format.rate = ClampInt(file.getUInt());
         file.readBytes(nullptr, 6); // byte rate and block align
         const UShort bits = file.getUShort();
         if(formatTag != WaveFormatMp3 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
         if(formatTag == WaveFormatExtensible)
         {
            Byte sub[16];
            // The 16 basic bytes, 2 for the extension's length and the extension's 22 (2 valid
            // bits, 4 mask, 16 sub-format) make 40. Valid bits must equal the container's, so 24
            // bits stored in 32 are refused.
            if(size < 40) return false;
            const UShort extension = file.getUShort(), valid = file.getUShort();
            file.getUInt(); // the channel mask
            if(!file.get(sub, 16) || extension < 22 || valid != bits || std::memcmp(sub, PcmSubFormat, 16)) return false;
         }
         format.channels = Byte(channels);
         format.bytesPerSample = Byte(bits / 8);
         // A format chunk reaching past the end is clamped to it, after which the loop ends
         // without sound data.
         if(!file.ok() || !file.setPos(std::min(next, file.size()))) return false;
         continue;
      }
      if(id == Tag("data"))
      {
         if(!format.channels) return false; // no "fmt " before it
         if(formatTag == WaveFormatMp3)
         {
            Mp3Stream *const mp3 = OpenMp3Stream(file, format);
            decoder = mp3;
            kind = SOUND_STREAM_MP3;
            return mp3 != nullptr;
         }
         format.blockAlign = Byte(format.channels * format.bytesPerSample);
         // A truncated file shortens the sound: 1000000 bytes declared with 600000 left gives
         // 600000. The file already stands at the first PCM byte, so reading can begin without a
         // seek.
         format.total = std::min<Long>(size, file.left());
         format.bitRate = ClampInt(Long(format.channels) * format.rate * format.bytesPerSample * 8);
         kind = SOUND_STREAM_PCM;
         dataOffset = body;
         return true;
      }
      if(next > file.size() || !file.setPos(next)) return false;
   }
   return false;
}

Bool SoundStream::openOgg()
{
   const VorbisFileCalls *const vorbisFile = VorbisFile();
   OggVorbisDecoder *const vorbis = vorbisFile ? new OggVorbisDecoder : nullptr;
   // The decoder object is the callbacks' data source, so its file must be set before the
   // library's first read.
   if(vorbis) vorbis->file = &file;
   if(vorbis && file.setPos(0) && !vorbisFile->ov_open_callbacks(vorbis, &vorbis->vf, nullptr, 0, VorbisCallbacks))
   {
      // From here the stream owns the decoder, and the false returns below leave its deletion to
      // fail().
      decoder = vorbis;
      if(const vorbis_info *const info = vorbisFile->ov_info(&vorbis->vf, -1))
      {
         // Output is 16-bit, so 127 channels make a block of 254 bytes, the largest that fits a
         // Byte.
         if(info->channels < 1 || info->channels > 127) return false;
         format.rate = Int(info->rate);
         format.channels = Byte(info->channels);
         // Without a nominal rate the rounded mean of the bounds is used: 64000 and 96001 give
         // 80001. Zero means neither was available.
         format.bitRate = info->bitrate_nominal > 0 ? Int(info->bitrate_nominal)
                        : info->bitrate_lower > 0 && info->bitrate_upper > 0 ? Int((Long(info->bitrate_lower) + info->bitrate_upper + 1) / 2) : 0;
         format.bytesPerSample = 2;
         format.blockAlign = Byte(format.channels * 2);
         const ogg_int64_t samples = vorbisFile->ov_pcm_total(&vorbis->vf, -1);
         // The library counts samples per channel: 44100 of them in stereo, at 4 bytes a block,
         // make 176400 bytes.
         format.total = samples >= 0 ? samples * format.blockAlign : -1;
         kind = SOUND_STREAM_OGG_VORBIS;
         return true;
      }
      return false; // the decoder's destructor clears it
   }
   delete vorbis; // ov_open_callbacks cleans up after itself on failure

   const OpusFileCalls *const opusFile = OpusFile();
   if(!opusFile) return false;
   OggOpusDecoder *const opus = new OggOpusDecoder;
   opus->file = &file;
   decoder = opus;
   // The Vorbis attempt may have moved the file, so Opus detection starts again from the first
   // byte.
   if(!file.setPos(0)) return false;
   opus->of = opusFile->op_open_callbacks(opus, &OpusCallbacks, nullptr, 0, nullptr);
   if(!opus->of) return false;
   format.rate = 48000;
   format.bytesPerSample = 2;
   // More than two channels are delivered as stereo, matching the op_read_stereo call in readKind.
   format.channels = Byte(std::min(opusFile->op_channel_count(opus->of, 0), 2));
   format.blockAlign = Byte(format.channels * 2);
   const ogg_int64_t samples = opusFile->op_pcm_total(opus->of, -1);
   format.total = samples >= 0 ? samples * format.blockAlign : -1;
   // The average over the whole file: 160000 bytes for 480000 samples, ten seconds, gives 128000.
   // The test also avoids dividing by zero.
   format.bitRate = samples > 0 ? ClampInt(48000 * file.size() * 8 / samples) : 0;
   kind = SOUND_STREAM_OGG_OPUS;
   return true;
}

Bool SoundStream::openFlac()
{
   FlacStream *const flac = new FlacStream;
   decoder = flac;
   if(!flac->open(file, format)) return false;
   kind = SOUND_STREAM_FLAC;
   return true;
}

Int SoundStream::read(Ptr data, Int size)
{
   if(size <= 0) return 0;
   const Int got = readKind(data, size);
   // Short reads advance by what arrived, and an end or error leaves the position alone.
   if(got > 0) position += got;
   return got;
}

Int SoundStream::readKind(Ptr data, Int size)
{
   switch(kind)
   {
      case SOUND_STREAM_PCM:
         // The data chunk's end, not the file's: chunks after it are not sound.
         if(format.total >= 0) size = Int(std::clamp<Long>(format.total - position, 0, size));
         // With a total of 1000 and a position of 900, a request for 256 becomes 100; a position
         // beyond the end gives 0.
         return size ? file.readBytes(data, size) : 0;
      case SOUND_STREAM_FLAC: return static_cast<FlacStream *>(decoder)->read(data, size);
      case SOUND_STREAM_OGG_VORBIS:
      {
         int link = 0;
         // The arguments ask for little-endian, 2-byte, signed samples. Library errors are
         // returned as 0, which callers see as the end.
         const long got = VorbisFile()->ov_read(&static_cast<OggVorbisDecoder *>(decoder)->vf, static_cast<char *>(data), size, 0, 2, 1, &link);
         return got > 0 ? Int(got) : 0;
      }
      case SOUND_STREAM_OGG_OPUS:
      {
         OggOpusFile *const of = static_cast<OggOpusDecoder *>(decoder)->of;
         if(format.channels == 1)
         {
            int link = 0;
            const int samples = OpusFile()->op_read(of, static_cast<opus_int16 *>(data), size / 2, &link);
            // op_read delivers the current link's own channel count, so a chained link that is not
            // mono ends the sound rather than being read as mono.
            return samples > 0 && OpusFile()->op_channel_count(of, link) == 1 ? samples * format.blockAlign : 0;
         }
         // The capacity is in 16-bit values and the result in samples per channel: 4096 bytes are
         // 2048 values, at most 1024 stereo samples, again 4096 bytes.
         const int samples = OpusFile()->op_read_stereo(of, static_cast<opus_int16 *>(data), size / 2);
         return samples > 0 ? samples * format.blockAlign : 0;
      }
      case SOUND_STREAM_WEBM_VORBIS:
         if(format.total >= 0) size = Int(std::clamp<Long>(format.total - position, 0, size));
         return size ? static_cast<WebmFile *>(decoder)->read(data, size) : 0;
      case SOUND_STREAM_WEBM_OPUS: return static_cast<WebmFile *>(decoder)->read(data, size);
      case SOUND_STREAM_SND_OPUS:
         // The total must be known for this kind, since a negative one would clamp the request to
         // 0.
         size = Int(std::clamp<Long>(format.total - position, 0, size));
         return size ? static_cast<OpusPacketStream *>(decoder)->read(data, size) : 0;
      case SOUND_STREAM_MP3: return static_cast<Mp3Stream *>(decoder)->read(data, size);
      case SOUND_STREAM_USER: return user->read(data, size);
      default: return 0;
   }
}

Bool SoundStream::seek(Long pos)
{
   // A refused seek keeps the old position.
   if(!seekKind(pos)) return false;
   position = pos;
   return true;
}

Bool SoundStream::seekKind(Long pos)
{
   if(pos < 0) return false;
   switch(kind)
   {
      case SOUND_STREAM_PCM: return file.setPos(dataOffset + pos);
      // Decoders seek by sample: byte 1000 at a blockAlign of 4 is sample 250. The division drops
      // a remainder, so pos should be a multiple of blockAlign.
      case SOUND_STREAM_FLAC: static_cast<FlacStream *>(decoder)->seek(pos / format.blockAlign); return true;
      case SOUND_STREAM_OGG_VORBIS: return VorbisFile()->ov_pcm_seek(&static_cast<OggVorbisDecoder *>(decoder)->vf, pos / format.blockAlign) == 0;
      case SOUND_STREAM_OGG_OPUS: return OpusFile()->op_pcm_seek(static_cast<OggOpusDecoder *>(decoder)->of, pos / format.blockAlign) == 0;
      case SOUND_STREAM_WEBM_VORBIS:
      case SOUND_STREAM_WEBM_OPUS: return static_cast<WebmFile *>(decoder)->seek(pos);
      case SOUND_STREAM_SND_OPUS: return static_cast<OpusPacketStream *>(decoder)->seek(pos);
      case SOUND_STREAM_MP3: return static_cast<Mp3Stream *>(decoder)->seek(pos);
      case SOUND_STREAM_USER: return user->seek(pos);
      default: return false;
   }
}

} // namespace TG
