#pragma once
// The engine's "SND" files: raw 16-bit PCM (kind 1) or Opus packets of 960 samples each behind a
// table of their sizes (kind 8). OpusPacketDecoder is shared with the WebM Opus track.
#include "Memory/Memc.h"
#include "Memory/MemPtr.h"
#include "Memory/Mems.h"
#include "Sound/SoundStream.h"

struct OpusDecoder;

namespace TG {

struct OpusPacketDecoder {
   OpusPacketDecoder() = default;
  ~OpusPacketDecoder() { del(); }
   OpusPacketDecoder(const OpusPacketDecoder &) = delete;
   OpusPacketDecoder &operator=(const OpusPacketDecoder &) = delete;

   Bool create(Int rate, Int channels);                    // rate: one Opus decode rate (8000 to 48000)
   void del   ();
   void reset ();                                          // the decoder's state, as before the first packet
   Bool decode(CPtr packet, Int length, MemPtr<Byte> out); // one packet into 16-bit samples; an empty packet gives none
   Int  decodeInto(CPtr packet, Int length, Ptr out, Int frameSize); // straight into out; samples per channel, 0 or less on failure

   OpusDecoder *decoder  = nullptr;
   Int          channels = 0;
};

struct OpusPacketStream : SoundDecoder {
   Int  read(Ptr data, Int size);
   Bool seek(Long pos);

   OpusPacketDecoder decoder;
   Mems<UShort>      sizes;                 // bytes of each packet
   Memc<Byte>        decoded;               // PCM not yet delivered
   Byte              preRoll      = 32;     // packets decoded and dropped before a seek target
   Int               preSkipBytes = 0;      // pre-skip × block align
   Int               next         = 0;      // the next packet to read
   Int               skip         = 0;      // decoded bytes still to drop
   Int               packetBytes  = 0;      // 960 × block align
   Long              dataStart    = 0;      // file position of the first packet

private:
   Long packetPos(Int packet)const;
};

Bool OpenSndStream(SoundStream &stream);    // after the magic; kind 1 or 8, false on any failure

} // namespace TG
