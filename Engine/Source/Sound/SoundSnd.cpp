/*
 * Opens SND files and decodes their Opus packets. OpenSndStream checks the header and either
 * leaves raw PCM to be read from the file or builds an OpusPacketStream with its table of packet
 * sizes. That stream reads packets back to back, so the file position and next must stay in step;
 * seek sets both. Bytes to drop, from the pre-skip or a seek, are counted in skip.
 */
#include "Sound/SoundSnd.h"

#include <opus/opus.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace TG {

namespace {

constexpr Int PacketSamples = 960;     // per channel, every packet of an SND file
constexpr Int MaxPacketSamples = 2880; // per channel, the most one Opus packet decodes to at 48 kHz
constexpr Byte CodecRaw = 0, CodecOpus = 2;

// Opus decodes only at these five rates, so others go to a near one: 44100 becomes 48000 and 22050
// becomes 24000.
Int DecodeRate(UInt rate)
{
   if(rate >= 36000) return 48000;
   if(rate >= 20000) return 24000;
   if(rate >= 14000) return 16000;
   if(rate >= 10000) return 12000;
   return 8000;
}

Int ClampInt(Long v) { return Int(std::clamp<Long>(v, INT_MIN, INT_MAX)); }

} // namespace

// ---- OpusPacketDecoder ---------------------------------------------------------------------

Bool OpusPacketDecoder::create(Int rate, Int channel_count)
{
   // An earlier decoder is freed first, so create may be called again on the same object.
   del();
   int error = 0;
   decoder = opus_decoder_create(rate, channel_count, &error);
   if(!decoder || error != OPUS_OK) { del(); return false; }
   channels = channel_count;
   return true;
}

void OpusPacketDecoder::del()
{
   if(decoder) opus_decoder_destroy(decoder);
   decoder = nullptr;
   channels = 0;
}

void OpusPacketDecoder::reset()
{
   if(decoder) opus_decoder_ctl(decoder, OPUS_RESET_STATE);
}

// Returns samples per channel, or a negative libopus error. The guard also keeps a null packet
// from libopus, which would take it as a lost one and make up sound.
Int OpusPacketDecoder::decodeInto(CPtr packet, Int length, Ptr out, Int frameSize)
{
   if(!decoder || !packet || length <= 0) return 0;
   return opus_decode(decoder, static_cast<const unsigned char *>(packet), length, static_cast<opus_int16 *>(out), frameSize, 0);
}

Bool OpusPacketDecoder::decode(CPtr packet, Int length, MemPtr<Byte> out)
{
   out.clear();
   if(!length) return true;
   if(!decoder || !packet) return false;
   if(out.contiguous())
   {
      // The output is sized for the longest packet, 11520 bytes in stereo, and cut to the real
      // length after decoding.
      out.setNum(channels * MaxPacketSamples * 2);
      const Int samples = decodeInto(packet, length, out.data(), MaxPacketSamples);
      if(samples <= 0) { out.clear(); return false; }
      out.setNum(channels * samples * 2);
      return true;
   }
   // The local array has room for two channels at most.
   if(channels < 1 || channels > 2) return false;
   opus_int16 local[MaxPacketSamples * 2];
   const Int samples = decodeInto(packet, length, local, MaxPacketSamples);
   if(samples <= 0) return false;
   const Int bytes = channels * samples * 2;
   out.setNum(bytes);
   const Byte *const from = reinterpret_cast<const Byte *>(local);
   for(Int i = 0; i < bytes; i++) *out[i] = from[i];
   return true;
}

// ---- OpusPacketStream ----------------------------------------------------------------------

Long OpusPacketStream::packetPos(Int packet)const
{
   Long pos = dataStart;
   for(Int i = 0; i < packet; i++) pos += sizes[i];
   return pos;
}

Int OpusPacketStream::read(Ptr data, Int size)
{
   Byte *const dest = static_cast<Byte *>(data);
   Int delivered = 0;
   Byte packet[65536];
   while(delivered < size)
   {
      if(decoded.elms() > skip)
      {
         const Int n = std::min(size - delivered, decoded.elms() - skip);
         std::memcpy(dest + delivered, &decoded[skip], size_t(n));
         delivered += n;
         skip += n;
         if(skip >= decoded.elms()) { skip = 0; decoded.clear(); }
         continue;
      }
      if(next >= sizes.elms()) break;
      const Int length = sizes[next];
      if(!file->get(packet, length)) break;
      next++;
      const Int room = size - delivered;
      // With nothing to drop and room for a standard packet, the copy through decoded is saved.
      // The room is passed on in samples per channel, which keeps libopus within the caller's
      // buffer.
      if(!skip && room >= packetBytes)
      {
         const Int samples = decoder.decodeInto(packet, length, dest + delivered, room / (decoder.channels * 2));
         if(samples <= 0) break;
         delivered += decoder.channels * samples * 2;
         continue;
      }
      if(!decoder.decode(packet, length, decoded)) break;
      // Packets wholly inside the skipped range are thrown away; otherwise skip stays as the
      // offset of the first byte to deliver.
      if(skip >= decoded.elms()) { skip -= decoded.elms(); decoded.clear(); }
   }
   return delivered;
}

Bool OpusPacketStream::seek(Long pos)
{
   if(pos < 0) return false;
   decoder.reset();
   const Long from = pos + preSkipBytes;
   // Starting preRoll packets early lets the reset decoder settle. With 3840-byte stereo packets
   // and a pre-skip of 1248, byte 400000 gives from = 401248, packet 104 - 32 = 72 and skip =
   // 124768.
   const Long packet = std::max<Long>(from / packetBytes - preRoll, 0);
   skip = Int(from - Long(packetBytes) * packet);
   decoded.clear();
   // A position past the end stops at the packet count, and the next read then returns 0.
   next = Int(std::min<Long>(packet, sizes.elms()));
   return file->setPos(packetPos(next));
}

// ---- the SND file --------------------------------------------------------------------------

// The header's counts are checked against the file before anything is sized by them.
Bool OpenSndStream(SoundStream &s)
{
   File &f = s.file;
   if(!f.setPos(4) || f.getVarUInt() != 0) return false;
   const Byte codec = f.getByte(), channels = f.getByte();
   const UInt rate = f.getUInt();
   const ULong samples = f.getVarULong();
   // At most 127 channels keep blockAlign within a Byte (254), and the sample limit keeps the
   // total within a Long.
   if(!f.ok() || channels < 1 || channels > 127 || samples > ULong(LLONG_MAX) / (ULong(channels) * 2)) return false;
   SoundStreamFormat &format = s.format;
   format.bytesPerSample = 2;
   format.channels = channels;
   format.blockAlign = Byte(channels * 2);
   format.rate = ClampInt(rate);
   format.total = Long(format.blockAlign) * Long(samples);
   format.bitRate = samples ? ClampInt(Long(std::min<ULong>(ULong(format.rate) * ULong(f.size()) * 8 / samples, INT_MAX))) : 0;
   if(codec == CodecRaw)
   {
      s.kind = SOUND_STREAM_PCM;
      s.dataOffset = f.pos();
      return true;
   }
   if(codec != CodecOpus || channels > 2) return false;

   const UShort preSkip = UShort(f.getVarUInt());
   if(!f.ok()) return false;
   const ULong coded = samples + preSkip;
   if(coded < samples) return false;
   // Rounds up: 48000 samples with a pre-skip of 312 need 51 packets. The zero test keeps coded -
   // 1 from wrapping.
   const ULong count = coded ? (coded - 1) / PacketSamples + 1 : 0;
   // The size table takes two bytes per packet, so a count the file can't hold is refused before
   // memory is allocated.
   if(count > ULong(INT_MAX) || Long(count) * 2 > f.left()) return false;

   OpusPacketStream *const stream = new OpusPacketStream;
   stream->file = &f;
   stream->sizes.setNum(Int(count));
   if(!stream->decoder.create(DecodeRate(rate), channels) || !stream->sizes.loadRaw(f))
   {
      delete stream;
      return false;
   }
   stream->dataStart = f.pos();
   stream->preRoll = 32;
   stream->preSkipBytes = preSkip * format.blockAlign;
   stream->skip = stream->preSkipBytes;
   stream->packetBytes = PacketSamples * format.blockAlign;
   stream->next = 0;
   // From here the sound stream holds the decoder; the failure above had to delete it itself.
   s.decoder = stream;
   s.kind = SOUND_STREAM_SND_OPUS;
   return true;
}

} // namespace TG
