// The frame scanner is ours; decoding goes through libmpg123 fed one frame at a time. libmpg123
// pads a frame whose bit-reservoir bytes never arrived with zeros and calls it a success, so the
// reservoir is counted here to tell such a frame apart.
#include "minimp3.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

constexpr int MaxSamples = 1152 * 2; // one frame, both channels

// kbit/s by [MPEG 1 or not][layer - 1][index]; index 0 (free format) and 15 are refused.
constexpr short BitRates[2][3][15] = {
   {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
   {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
constexpr int Rates[3] = {44100, 48000, 32000}; // MPEG 1; halved for MPEG 2, quartered for 2.5

bool SameStream(const uint8_t *a, const uint8_t *b)
{
   mp3dec_header_t x, y;
   if(!mp3dec_parse_header(a, &x) || !mp3dec_parse_header(b, &y)) return false;
   return x.version == y.version && x.layer == y.layer && x.hz == y.hz && x.channels == y.channels;
}

// The first frame in the bytes whose successor confirms it: a matching header, an ID3v1 "TAG",
// or the end of the bytes (fewer than a header's four left after it: the last frame of the data). *size 0: none whole; *skipped then says how far the bytes are
// certainly not the start of one (a frame cut off by the end may be confirmed by more bytes).
void FindFrame(const uint8_t *mp3, int n, int *skipped, int *size, mp3dec_header_t *found)
{
   *size = 0;
   int cut = -1;
   for(int i = 0; i + 4 <= n; i++)
   {
      mp3dec_header_t h;
      if(!mp3dec_parse_header(mp3 + i, &h)) continue;
      const int end = i + h.frame_bytes;
      const bool tag = end + 3 <= n && !std::memcmp(mp3 + end, "TAG", 3);
      if((end <= n && end + 4 > n) || tag || (end + 4 <= n && SameStream(mp3 + i, mp3 + end)))
      {
         *skipped = i;
         *size = h.frame_bytes;
         *found = h;
         return;
      }
      if(end > n && cut < 0) cut = i;
   }
   *skipped = cut >= 0 ? cut : n > 3 ? n - 3 : 0; // a header may still start in the last three bytes
}

void OpenHandle(mp3dec_t *dec)
{
   static std::once_flag once;
   std::call_once(once, [] { mpg123_init(); });
   int error = 0;
   mpg123_handle *const h = mpg123_new(nullptr, &error);
   if(!h) return;
   mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_IGNORE_INFOFRAME | MPG123_NO_READAHEAD, 0);
   mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
   mpg123_format_none(h);
   const long *rates = nullptr;
   size_t count = 0;
   mpg123_rates(&rates, &count);
   for(size_t i = 0; i < count; i++) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
   if(mpg123_open_feed(h) != MPG123_OK) { mpg123_delete(h); return; }
   dec->handle = reinterpret_cast<mpg123_handle_struct *>(h);
}

mpg123_handle *Handle(const mp3dec_t *dec) { return reinterpret_cast<mpg123_handle *>(dec->handle); }

// One fed frame out of libmpg123: its 16-bit samples copied to pcm; the sample count per channel.
int DecodeFed(mp3dec_t *dec, const uint8_t *frame, int bytes, mp3d_sample_t *pcm, int channels)
{
   mpg123_handle *const h = Handle(dec);
   if(mpg123_feed(h, frame, size_t(bytes)) != MPG123_OK) return 0;
   for(int attempt = 0; attempt < 3; attempt++)
   {
      off_t number = 0;
      unsigned char *audio = nullptr;
      size_t got = 0;
      const int result = mpg123_decode_frame(h, &number, &audio, &got);
      if(result == MPG123_NEW_FORMAT) continue;
      if(result != MPG123_OK || !audio) return 0;
      got = std::min(got, size_t(MaxSamples) * sizeof(mp3d_sample_t));
      std::memcpy(pcm, audio, got);
      return int(got / sizeof(mp3d_sample_t) / size_t(channels));
   }
   return 0;
}

} // namespace

mp3dec_t::~mp3dec_t()
{
   if(handle) mpg123_delete(Handle(this));
}

bool mp3dec_parse_header(const uint8_t *h, mp3dec_header_t *out)
{
   if(h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
   const int version_bits = (h[1] >> 3) & 3, layer_bits = (h[1] >> 1) & 3;
   const int rate_index = (h[2] >> 2) & 3, bit_index = h[2] >> 4;
   if(version_bits == 1 || layer_bits == 0 || rate_index == 3 || bit_index == 0 || bit_index == 15) return false;
   const bool mpeg1 = version_bits == 3;
   mp3dec_header_t r;
   r.version = mpeg1 ? 1 : version_bits == 2 ? 2 : 25;
   r.layer = 4 - layer_bits;
   r.bitrate_kbps = BitRates[mpeg1 ? 0 : 1][r.layer - 1][bit_index];
   r.hz = Rates[rate_index] >> (mpeg1 ? 0 : version_bits == 2 ? 1 : 2);
   r.channels = (h[3] >> 6) == 3 ? 1 : 2;
   r.crc = !(h[1] & 1);
   const int padding = (h[2] >> 1) & 1;
   const int bps = r.bitrate_kbps * 1000;
   if(r.layer == 1)
   {
      r.samples = 384;
      r.frame_bytes = (12 * bps / r.hz + padding) * 4;
   }else
   {
      r.samples = r.layer == 3 && !mpeg1 ? 576 : 1152;
      r.frame_bytes = (r.samples / 8) * bps / r.hz + padding;
   }
   *out = r;
   return true;
}

namespace {
int SideInfoBytes(const mp3dec_header_t &h) { return h.version == 1 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17); }
}

int mp3dec_main_data_begin(const uint8_t *frame, int frame_bytes)
{
   mp3dec_header_t h;
   if(frame_bytes < 4 || !mp3dec_parse_header(frame, &h) || h.layer != 3) return -1;
   const int at = 4 + (h.crc ? 2 : 0);
   if(at + SideInfoBytes(h) > frame_bytes) return -1;
   const uint8_t *const s = frame + at;
   return h.version == 1 ? (s[0] << 1) | (s[1] >> 7) : s[0];
}

int mp3dec_main_data_bytes(const uint8_t *frame, int frame_bytes)
{
   mp3dec_header_t h;
   if(frame_bytes < 4 || !mp3dec_parse_header(frame, &h) || h.layer != 3) return 0;
   const int bytes = std::min(frame_bytes, h.frame_bytes) - 4 - (h.crc ? 2 : 0) - SideInfoBytes(h);
   return bytes > 0 ? bytes : 0;
}

void mp3dec_init(mp3dec_t *dec)
{
   dec->reservoir = 0;
   if(!dec->handle) { OpenHandle(dec); return; }
   mpg123_handle *const h = Handle(dec);
   mpg123_close(h);
   if(mpg123_open_feed(h) != MPG123_OK) { mpg123_delete(h); dec->handle = nullptr; }
}

int mp3dec_decode_frame(mp3dec_t *dec, const uint8_t *mp3, int mp3_bytes, mp3d_sample_t *pcm, mp3dec_frame_info_t *info)
{
   std::memset(info, 0, sizeof(*info));
   if(!mp3 || mp3_bytes <= 0) return 0;
   int skipped = 0, size = 0;
   mp3dec_header_t h{};
   FindFrame(mp3, mp3_bytes, &skipped, &size, &h);
   info->frame_offset = skipped;
   if(!size) return 0;
   info->frame_bytes = size;
   info->channels = h.channels;
   info->hz = h.hz;
   info->layer = h.layer;
   info->bitrate_kbps = h.bitrate_kbps;
   if(!pcm) return h.samples;
   if(h.layer != 3 || !dec->handle) return 0;

   const uint8_t *const frame = mp3 + skipped;
   const bool starved = mp3dec_main_data_begin(frame, size) > dec->reservoir;
   dec->reservoir = std::min(dec->reservoir + mp3dec_main_data_bytes(frame, size), 1 << 16); // far above the 511 a frame can reach back
   dec->decoded++;
   const int samples = DecodeFed(dec, frame, size, pcm, h.channels);
   if(starved) { dec->starved++; return -1; }
   return samples;
}
