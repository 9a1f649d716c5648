#pragma once
// The small RGBA images the block encoders are measured on, made here rather than stored: a smooth
// gradient, a photo-like mix of soft shapes, edges and grain, uniform noise and one flat colour
// (one every format holds exactly: 5:6:5 steps 11, 43, 5 as the decoders widen them).
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace TG {

struct BlockFixture {
   std::string               name;
   int                       w, h;
   std::vector<std::uint8_t> rgba;         // rows packed, 4 bytes a pixel
};

inline std::uint8_t FixtureByte(const double v) { return std::uint8_t(v <= 0 ? 0 : v >= 255 ? 255 : std::lround(v)); }

inline std::vector<BlockFixture> BlockFixtures(const int w = 64, const int h = 64)
{
   std::vector<BlockFixture> out;
   std::mt19937 random(1234);
   std::uniform_int_distribution<int> byte(0, 255);
   std::normal_distribution<double> grain(0, 4);
   for(const char *name : {"gradient", "photo", "noise", "flat"}) {
      BlockFixture f{name, w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
      for(int y = 0; y < h; y++)
         for(int x = 0; x < w; x++) {
            std::uint8_t *p = &f.rgba[(std::size_t(y) * w + x) * 4];
            const double u = double(x) / (w - 1), v = double(y) / (h - 1);
            if(f.name == "gradient") {
               p[0] = FixtureByte(255 * u); p[1] = FixtureByte(255 * v); p[2] = FixtureByte(255 * (1 - u) * v); p[3] = FixtureByte(255 * (u + v) / 2);
            } else if(f.name == "photo") {
               const double sky = 120 + 90 * std::sin(3 * u + 1.3) * std::cos(2 * v);
               const bool inside = (u - 0.6) * (u - 0.6) + (v - 0.45) * (v - 0.45) < 0.06;
               p[0] = FixtureByte((inside ? 210 : sky) + grain(random));
               p[1] = FixtureByte((inside ? 140 : sky * 0.8 + 30 * v) + grain(random));
               p[2] = FixtureByte((inside ? 60 : 200 - 80 * v) + grain(random));
               p[3] = FixtureByte(inside ? 255 : 160 + 90 * u);
            } else if(f.name == "noise") {
               for(int c = 0; c < 4; c++) p[c] = std::uint8_t(byte(random));
            } else {
               p[0] = 90; p[1] = 174; p[2] = 41; p[3] = 200;
            }
         }
      out.push_back(std::move(f));
   }
   return out;
}

} // namespace TG
