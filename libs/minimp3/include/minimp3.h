#pragma once
// MP3 frame reading and decoding: the calls the sound streams make.
//
// mp3dec_decode_frame with a null pcm only parses: it finds the next frame in the bytes given and
// reports where it starts and how long it is. A candidate header counts only when the header
// right after its frame matches it (same version, layer, rate and channel count), or when the
// frame is the last of the bytes (fewer than four follow it) or an ID3v1 "TAG" follows it, so
// garbage and the tag itself are skipped.
//
// With a pcm buffer (room for 1152 stereo samples) it decodes one frame: the bytes given should
// hold exactly that frame. Layer III only; the result is the frame's samples per channel, -1 when
// the frame needs bit-reservoir bytes that were not fed since the last reset (the pcm then holds
// whatever the decoder made of it; the frame was still fed, so the next frame decodes normally),
// and 0 when nothing decodes (no frame, another layer, a decoder error).
#include <cstdint>

typedef int16_t mp3d_sample_t;

struct mp3dec_frame_info_t {
   int frame_bytes;     // the frame's size, header included; 0 when no whole frame was found
   int frame_offset;    // bytes skipped before the frame (or before the point the scan stopped)
   int channels;
   int hz;
   int layer;
   int bitrate_kbps;
};

struct mpg123_handle_struct;

struct mp3dec_t {
   mp3dec_t() = default;
  ~mp3dec_t();
   mp3dec_t(const mp3dec_t &) = delete;
   mp3dec_t &operator=(const mp3dec_t &) = delete;

   mpg123_handle_struct *handle = nullptr; // created by the first mp3dec_init
   int  reservoir = 0;                     // main-data bytes fed since the last reset
   long decoded   = 0;                     // frames passed to the decoder since creation
   long starved   = 0;                     // of those, frames that lacked reservoir bytes
};

void mp3dec_init        (mp3dec_t *dec);  // a fresh decoder state: the first call creates it, later ones reset it
int  mp3dec_decode_frame(mp3dec_t *dec, const uint8_t *mp3, int mp3_bytes, mp3d_sample_t *pcm, mp3dec_frame_info_t *info);

// The header alone, for scanners and tests: false when the four bytes are no valid frame header.
struct mp3dec_header_t {
   int version;         // 1 MPEG 1, 2 MPEG 2, 25 MPEG 2.5
   int layer;
   int bitrate_kbps;
   int hz;
   int channels;
   int samples;         // per channel: 384, 576 or 1152
   int frame_bytes;
   bool crc;
};
bool mp3dec_parse_header(const uint8_t *h, mp3dec_header_t *out);
int  mp3dec_main_data_begin(const uint8_t *frame, int frame_bytes); // layer III: the side info's field; -1 when it is not there
int  mp3dec_main_data_bytes(const uint8_t *frame, int frame_bytes); // layer III: bytes after the header, CRC and side info
