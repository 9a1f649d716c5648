#pragma once
// Ogg Vorbis and Ogg Opus over the engine File: the callback tables the start-up fills and the
// decoder objects of kinds 3 and 4. The callbacks' data source is the decoder itself, so a moved
// stream re-points one File reference and both libraries read on.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include "Sound/SoundStream.h"

#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

namespace TG {

extern ov_callbacks      VorbisCallbacks;   // {OggRead, OggSeek, none, OggTell}
extern OpusFileCallbacks OpusCallbacks;     // {OpusRead, OggSeek, OpusTell, none}

size_t     OggRead (Ptr dest, size_t size, size_t count, Ptr source);
int        OggSeek (Ptr source, ogg_int64_t offset, int whence);  // 0 on success, -1 on failure
long       OggTell (Ptr source);
int        OpusRead(Ptr source, unsigned char *dest, int size);
opus_int64 OpusTell(Ptr source);

struct OggVorbisDecoder : SoundDecoder {
  ~OggVorbisDecoder() override { ov_clear(&vf); }
   OggVorbis_File vf{};
};

struct OggOpusDecoder : SoundDecoder {
  ~OggOpusDecoder() override { if(of) op_free(of); }
   OggOpusFile *of = nullptr;
};

} // namespace TG
