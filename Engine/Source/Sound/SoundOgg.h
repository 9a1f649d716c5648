#pragma once
// Ogg Vorbis and Ogg Opus over the engine File: the callback tables the start-up fills and the
// decoder objects of kinds 3 and 4. The callbacks' data source is the decoder itself, so a moved
// stream re-points one File reference and both libraries read on. Both libraries are opened on the
// first Ogg stream, not at the program's load.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include "Platform/LoadedObject.h"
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

#define TG_VORBISFILE_CALLS(X) X(ov_open_callbacks) X(ov_info) X(ov_pcm_total) X(ov_read) X(ov_pcm_seek) X(ov_clear)
#define TG_OPUSFILE_CALLS(X)   X(op_open_callbacks) X(op_channel_count) X(op_pcm_total) X(op_read) X(op_read_stereo) X(op_pcm_seek) X(op_free)
TG_LIBRARY_CALLS(VorbisFileCalls, TG_VORBISFILE_CALLS);
TG_LIBRARY_CALLS(OpusFileCalls,   TG_OPUSFILE_CALLS);

const VorbisFileCalls *VorbisFile(); // null when libvorbisfile or one of its calls is missing (logged once)
const OpusFileCalls   *OpusFile  (); // null when libopusfile or one of its calls is missing (logged once)

// Made only once their library gave its calls.
struct OggVorbisDecoder : SoundDecoder {
  ~OggVorbisDecoder() override { VorbisFile()->ov_clear(&vf); }
   OggVorbis_File vf{};
};

struct OggOpusDecoder : SoundDecoder {
  ~OggOpusDecoder() override { if(of) OpusFile()->op_free(of); }
   OggOpusFile *of = nullptr;
};

} // namespace TG
