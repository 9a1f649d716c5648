// The MP3 frame layer: header sizes by hand, the scanner's confirmation rule, and the
// bit-reservoir verdict against hand-counted main_data_begin values.
#include <minimp3.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A layer III frame of the header's size: side info all zero but main_data_begin, main data zero.
Bytes Layer3Frame(uint8_t b1, uint8_t b2, uint8_t b3, int mainDataBegin)
{
   mp3dec_header_t h{};
   const uint8_t head[4] = {0xFF, b1, b2, b3};
   EXPECT_TRUE(mp3dec_parse_header(head, &h));
   Bytes f(size_t(h.frame_bytes), 0);
   std::memcpy(f.data(), head, 4);
   if(h.version == 1)
   {
      f[4] = uint8_t(mainDataBegin >> 1);
      f[5] = uint8_t((mainDataBegin & 1) << 7);
   }else f[4] = uint8_t(mainDataBegin);
   return f;
}

TEST(Minimp3Header, frameSizesWithAndWithoutPadding)
{
   struct Case { uint8_t b1, b2, b3; int version, layer, kbps, hz, channels, samples, bytes; };
   const Case cases[] = {
      {0xFB, 0x90, 0x00, 1, 3, 128, 44100, 2, 1152, 417},   // 144 × 128000 / 44100 = 417.9
      {0xFB, 0x92, 0x00, 1, 3, 128, 44100, 2, 1152, 418},   // padded
      {0xFB, 0x94, 0xC0, 1, 3, 128, 48000, 1, 1152, 384},
      {0xFD, 0x84, 0x00, 1, 2, 128, 48000, 2, 1152, 384},   // layer II
      {0xFF, 0x10, 0x00, 1, 1,  32, 44100, 2,  384,  32},   // layer I: (12 × 32000 / 44100) × 4
      {0xFF, 0x12, 0x00, 1, 1,  32, 44100, 2,  384,  36},
      {0xF3, 0x80, 0x00, 2, 3,  64, 22050, 2,  576, 208},   // 72 × 64000 / 22050 = 208.98
      {0xF3, 0x82, 0x00, 2, 3,  64, 22050, 2,  576, 209},
      {0xE3, 0x40, 0xC0, 25, 3, 32, 11025, 1,  576, 208},   // MPEG 2.5
      {0xE3, 0x18, 0x00, 25, 3,  8,  8000, 2,  576,  72},
      {0xE3, 0x1A, 0x00, 25, 3,  8,  8000, 2,  576,  73},
   };
   for(const Case &c : cases)
   {
      const uint8_t head[4] = {0xFF, c.b1, c.b2, c.b3};
      mp3dec_header_t h{};
      ASSERT_TRUE(mp3dec_parse_header(head, &h)) << int(c.b1) << ' ' << int(c.b2);
      EXPECT_EQ(h.version, c.version);
      EXPECT_EQ(h.layer, c.layer);
      EXPECT_EQ(h.bitrate_kbps, c.kbps);
      EXPECT_EQ(h.hz, c.hz);
      EXPECT_EQ(h.channels, c.channels);
      EXPECT_EQ(h.samples, c.samples);
      EXPECT_EQ(h.frame_bytes, c.bytes) << int(c.b1) << ' ' << int(c.b2);
   }
   // Free format, bit-rate index 15, rate index 3, the reserved version and layer, no sync.
   const uint8_t bad[][4] = {{0xFF, 0xFB, 0x00, 0}, {0xFF, 0xFB, 0xF0, 0}, {0xFF, 0xFB, 0x9C, 0},
                             {0xFF, 0xEB, 0x90, 0}, {0xFF, 0xF9, 0x90, 0}, {0xFE, 0xFB, 0x90, 0}};
   for(const auto &b : bad)
   {
      mp3dec_header_t h{};
      EXPECT_FALSE(mp3dec_parse_header(b, &h)) << int(b[1]) << ' ' << int(b[2]);
   }
}

TEST(Minimp3Scan, aFrameCountsOnlyWhenTheNextHeaderMatches)
{
   const Bytes frame = Layer3Frame(0xFB, 0x90, 0x00, 0);
   Bytes data = {1, 2, 3, 0xFF, 0xFB, 0x90, 0x00, 9, 9};      // a false sync: garbage follows its "frame"
   data.resize(600, 7);
   const size_t real = data.size();
   data.insert(data.end(), frame.begin(), frame.end());
   data.insert(data.end(), frame.begin(), frame.begin() + 4); // the next header confirms it
   data.resize(data.size() + 500, 0);

   mp3dec_t dec;
   mp3dec_frame_info_t info;
   EXPECT_EQ(mp3dec_decode_frame(&dec, data.data(), int(data.size()), nullptr, &info), 1152);
   EXPECT_EQ(info.frame_offset, int(real));
   EXPECT_EQ(info.frame_bytes, 417);
   EXPECT_EQ(info.channels, 2);
   EXPECT_EQ(info.hz, 44100);
   EXPECT_EQ(info.bitrate_kbps, 128);

   // The last frame of the data needs no confirmation; a cut one is not a frame.
   EXPECT_EQ(mp3dec_decode_frame(&dec, frame.data(), int(frame.size()), nullptr, &info), 1152);
   EXPECT_EQ(info.frame_offset + info.frame_bytes, 417);
   EXPECT_EQ(mp3dec_decode_frame(&dec, frame.data(), 300, nullptr, &info), 0);
   EXPECT_EQ(info.frame_bytes, 0);
   EXPECT_EQ(info.frame_offset, 0);

   // Garbage alone: skipped but for the last three bytes, where a header could still begin.
   const Bytes garbage(1000, 0x11);
   EXPECT_EQ(mp3dec_decode_frame(&dec, garbage.data(), int(garbage.size()), nullptr, &info), 0);
   EXPECT_EQ(info.frame_offset, 997);
   EXPECT_EQ(info.frame_bytes, 0);
}

TEST(Minimp3Decode, starvedFramesAgainstHandCountedMainDataBegin)
{
   // MPEG 1 stereo, 417 bytes: 4 header + 32 side info leaves 381 main-data bytes a frame.
   mp3dec_t dec;
   mp3dec_init(&dec);
   mp3d_sample_t pcm[1152 * 2];
   mp3dec_frame_info_t info;
   struct Step { int mainDataBegin; int result; bool reset; };
   const Step steps[] = {
      {0, 1152, false},     // nothing needed
      {382, -1, false},     // 381 fed so far
      {511, 1152, false},   // 762 fed
      {1, -1, true},        // after a reset nothing is fed
      {381, 1152, false},   // the starved frame was still fed: its 381 bytes count
   };
   for(const Step &s : steps)
   {
      if(s.reset) mp3dec_init(&dec);
      const Bytes frame = Layer3Frame(0xFB, 0x90, 0x00, s.mainDataBegin);
      EXPECT_EQ(mp3dec_main_data_begin(frame.data(), int(frame.size())), s.mainDataBegin);
      EXPECT_EQ(mp3dec_decode_frame(&dec, frame.data(), int(frame.size()), pcm, &info), s.result) << s.mainDataBegin;
   }
   EXPECT_EQ(dec.decoded, 5);
   EXPECT_EQ(dec.starved, 2);

   // MPEG 2 mono: an 8-bit field, 9 bytes of side info.
   const Bytes mono = Layer3Frame(0xF3, 0x80, 0xC0, 200);
   EXPECT_EQ(mp3dec_main_data_begin(mono.data(), int(mono.size())), 200);
   EXPECT_EQ(mp3dec_main_data_bytes(mono.data(), int(mono.size())), 208 - 4 - 9);
}

TEST(Minimp3Decode, otherLayersDecodeToNothing)
{
   Bytes layer2(384, 0);
   const uint8_t head[4] = {0xFF, 0xFD, 0x84, 0x00};
   std::memcpy(layer2.data(), head, 4);
   mp3dec_t dec;
   mp3dec_init(&dec);
   mp3d_sample_t pcm[1152 * 2];
   mp3dec_frame_info_t info;
   EXPECT_EQ(mp3dec_decode_frame(&dec, layer2.data(), int(layer2.size()), pcm, &info), 0);
   EXPECT_EQ(info.layer, 2);
   EXPECT_EQ(info.frame_bytes, 384);
}

} // namespace
