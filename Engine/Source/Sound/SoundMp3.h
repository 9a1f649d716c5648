#pragma once
// MP3 (kind 9): a table of frame offsets built by scanning the whole file at the open, then one
// decoded frame at a time. The decoder delay of 529 samples is dropped at the start and on seeks.
#include "Memory/Memc.h"
#include "Sound/SoundStream.h"

#include <minimp3.h>

namespace TG {

constexpr Int Mp3DecoderDelay = 529; // samples per channel
constexpr Int Mp3FrameBytesMax = 2304;

struct Mp3Stream : SoundDecoder {
   Int  read(Ptr data, Int size);
   Bool seek(Long pos);

   mp3dec_t   dec;
   Int        skip            = 0;   // bytes to drop; while PCM is left, the read offset into it
   Int        left            = 0;   // PCM bytes left in the buffer
   Int        blockAlign      = 0;
   Int        next            = 0;   // the next frame to decode
   Int        samplesPerFrame = 0;
   Byte       pcm[4608];             // one frame: 1152 samples × 2 channels × 2 bytes
   Memc<UInt> frames;                // file offset of every frame, in order
};

Mp3Stream *OpenMp3Stream(File &f, SoundStreamFormat &format); // f at the MP3 data; null on failure

} // namespace TG
