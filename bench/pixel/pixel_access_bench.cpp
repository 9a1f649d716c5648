// Per-pixel reads and writes through the Color and Vec4 families over a 2048 x 2048 image, each
// beside a loop doing the same arithmetic inline on the pixel bytes, and memcpy of the same bytes
// for bandwidth. BC7 reads one texel at a time (a block decode per pixel) both ways. Sampler
// throughput per filter follows, over a 512 x 512 image sampled once per pixel at an offset.
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/BC.h"
#include "Graphics/Pixel/Filter.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Graphics/SRGBTables.h"
#include "Misc/Scalar.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

using namespace TG;

namespace {

constexpr Int Side = 2048;

struct Source {
   Image image;
   explicit Source(const IMAGE_TYPE type, const Int side = Side)
   {
      FillSRGBTables();
      image.create(side, side, 1, type, IMAGE_MEMORY, 1, false);
      image.lock(LOCK_READ_WRITE);
      std::mt19937 random(1);
      Byte *p = image.memory;
      const ULong bytes = image.memSize();
      for(ULong i = 0; i < bytes; i++) p[i] = Byte(random());
      if(type == IMAGE_BC7)                // every block a valid mode, spread over the eight
         for(UInt k = 0; k < bytes / 16; k++) { Byte &first = p[size_t(k) * 16]; const Int m = k % 8; first = Byte((first & ~((2 << m) - 1)) | (1 << m)); }
      if(type == IMAGE_F16_4)              // finite halves
         for(ULong i = 1; i < bytes; i += 2) p[i] &= 0x3B;
   }
};

// The sum of what was read, kept from the optimiser once the loop is done: the accumulator itself
// stays in a register.
template<typename T> void Keep(const T sum) { T kept = sum; benchmark::DoNotOptimize(kept); }

// What a Vec4 read leaves behind: its components' sum folded into an integer, which stays in a
// register across calls where a float accumulator would be spilled around each one.
UInt Sink(const Vec4  &c) { const Flt f = c.x + c.y + c.z + c.w; UInt u; std::memcpy(&u, &f, 4); return u; }
UInt Sink(const Color &c) { return UInt(c.r) + c.g + c.b + c.a; }

// Pixel addresses as a row worker walks them; block types locate their block themselves.
struct Rows {
   Byte *data; size_t pitch, step;
   explicit Rows(const Image &image)
   : data(image.lockData), pitch(ImageTypeInfos[image.hwType].compressed ? 0 : image.pitch), step(ImageTypeInfos[image.hwType].compressed ? 0 : image.bytePP) {}
   Byte *row(const Int y)const { return data + size_t(y) * pitch; }
};

void Report(benchmark::State &state, const Int side = Side)
{
   state.counters["MPix/s"] = benchmark::Counter(Dbl(side) * side / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// ---------------------------------------------------------------------------------------------
// Through the families

// Every pixel read through read(address, x, y), what it read folded into one integer.
template<typename Read> void ReadAll(benchmark::State &state, const IMAGE_TYPE type, const Read &read)
{
   Source s(type);
   const Image &image = s.image;
   const Rows rows(image);
   for(auto _ : state) {
      UInt sum = 0;
      for(Int y = 0; y < Side; y++) {
         const Byte *row = rows.row(y);
         for(Int x = 0; x < Side; x++, row += rows.step) sum += Sink(read(image, row, x, y));
      }
      Keep(sum);
   }
   Report(state);
}

template<typename T, void Get(T &, const Byte *, const Image &, Bool, Int, Int, Int)> void FamilyRead(benchmark::State &state, const IMAGE_TYPE type)
{
   ReadAll(state, type, [](const Image &image, const Byte *p, const Int x, const Int y) {
      T c;
      Get(c, p, image, true, x, y, 0);
      return c;
   });
}

// Every pixel written through write(address, x, y).
template<typename Write> void FamilyWrite(benchmark::State &state, const IMAGE_TYPE type, const Write &write)
{
   Source s(type);
   Image &image = s.image;
   const Rows rows(image);
   for(auto _ : state) {
      for(Int y = 0; y < Side; y++) {
         Byte *row = rows.row(y);
         for(Int x = 0; x < Side; x++, row += rows.step) write(row, x, y);
      }
      benchmark::DoNotOptimize(image.memory);
   }
   Report(state);
}

Color WrittenColor(const Int x, const Int y) { return {Byte(x), Byte(y), Byte(x + y), 255}; }
Vec4  WrittenVec4 (const Int x, const Int y) { return Vec4(x * (1.0f / Side), y * (1.0f / Side), 0.5f, 1); }

void ColorRead(benchmark::State &state, const IMAGE_TYPE type) { FamilyRead<Color, GetPixelColor>(state, type); }
void Vec4Read (benchmark::State &state, const IMAGE_TYPE type) { FamilyRead<Vec4 , GetPixelVec4 >(state, type); }
void ColorWrite(benchmark::State &state, const IMAGE_TYPE type)
{
   FamilyWrite(state, type, [type](Byte *p, const Int x, const Int y) { SetPixelColor(p, type, WrittenColor(x, y)); });
}
void Vec4Write(benchmark::State &state, const IMAGE_TYPE type)
{
   FamilyWrite(state, type, [type](Byte *p, const Int x, const Int y) { SetPixelVec4(p, type, type, WrittenVec4(x, y)); });
}

// ---------------------------------------------------------------------------------------------
// The same arithmetic inline, one format each

Color InlineColor(const Byte *p, const IMAGE_TYPE type, const Image &image, const Int x, const Int y)
{
   switch(type) {
      case IMAGE_R8G8B8A8: return {p[0], p[1], p[2], p[3]};
      case IMAGE_B8G8R8A8: return {p[2], p[1], p[0], p[3]};
      case IMAGE_F16_4: {
         UShort h[4];
         std::memcpy(h, p, 8);
         return {FltToByte(HalfToFloat(h[0])), FltToByte(HalfToFloat(h[1])), FltToByte(HalfToFloat(h[2])), FltToByte(HalfToFloat(h[3]))};
      }
      default: {                           // BC7: the texel's block decoded for it
         Color c;
         DecodeTexelBC7(c, image.lockData + size_t(y >> 2) * image.pitch + size_t(x >> 2) * 16, x & 3, y & 3);
         return c;
      }
   }
}

template<IMAGE_TYPE Type> void InlineColorRead(benchmark::State &state)
{
   ReadAll(state, Type, [](const Image &image, const Byte *p, const Int x, const Int y) { return InlineColor(p, Type, image, x, y); });
}

template<IMAGE_TYPE Type> void InlineVec4Read(benchmark::State &state)
{
   ReadAll(state, Type, [](const Image &image, const Byte *p, const Int x, const Int y) {
      if constexpr(Type == IMAGE_F16_4) {
         UShort h[4];
         std::memcpy(h, p, 8);
         return Vec4(HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2]), HalfToFloat(h[3]));
      } else {
         const Color b = InlineColor(p, Type, image, x, y);
         return Vec4(ByteToFloatTable[b.r], ByteToFloatTable[b.g], ByteToFloatTable[b.b], ByteToFloatTable[b.a]);
      }
   });
}

// Four floats as halves, in memory order.
void StoreHalves(Byte *p, const Flt r, const Flt g, const Flt b, const Flt a)
{
   UShort h[4];
   FloatToHalf(h[0], r); FloatToHalf(h[1], g); FloatToHalf(h[2], b); FloatToHalf(h[3], a);
   std::memcpy(p, h, 8);
}

template<IMAGE_TYPE Type> void InlineColorWrite(benchmark::State &state)
{
   FamilyWrite(state, Type, [](Byte *p, const Int x, const Int y) {
      const Color c = WrittenColor(x, y);
      if constexpr(Type == IMAGE_R8G8B8A8) { p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a; }
      else if constexpr(Type == IMAGE_B8G8R8A8) { p[0] = c.b; p[1] = c.g; p[2] = c.r; p[3] = c.a; }
      else StoreHalves(p, ByteToFloatTable[c.r], ByteToFloatTable[c.g], ByteToFloatTable[c.b], ByteToFloatTable[c.a]);
   });
}

template<IMAGE_TYPE Type> void InlineVec4Write(benchmark::State &state)
{
   FamilyWrite(state, Type, [](Byte *p, const Int x, const Int y) {
      const Vec4 c = WrittenVec4(x, y);
      if constexpr(Type == IMAGE_R8G8B8A8) { p[0] = FltToByte(c.x); p[1] = FltToByte(c.y); p[2] = FltToByte(c.z); p[3] = FltToByte(c.w); }
      else if constexpr(Type == IMAGE_B8G8R8A8) { p[0] = FltToByte(c.z); p[1] = FltToByte(c.y); p[2] = FltToByte(c.x); p[3] = FltToByte(c.w); }
      else StoreHalves(p, c.x, c.y, c.z, c.w);
   });
}

void Memcpy(benchmark::State &state, const IMAGE_TYPE type)
{
   Source s(type);
   std::vector<Byte> copy(s.image.memSize());
   for(auto _ : state) {
      std::memcpy(copy.data(), s.image.memory, copy.size());
      benchmark::DoNotOptimize(copy.data());
   }
   Report(state);
   state.SetBytesProcessed(Long(state.iterations()) * Long(copy.size()));
}

// ---------------------------------------------------------------------------------------------
// Samplers, one sample per pixel of a 512 x 512 image at a fractional offset

constexpr Int SampleSide = 512;

void ColorSampler(benchmark::State &state, const FILTER_TYPE filter, const Bool alphaWeight)
{
   Source s(IMAGE_R8G8B8A8, SampleSide);
   const ColorFilter sample = ColorFilterFunc(filter);
   for(auto _ : state) {
      Flt sum = 0;
      for(Int y = 0; y < SampleSide; y++)
         for(Int x = 0; x < SampleSide; x++) sum += (s.image.*sample)(x + 0.37f, y + 0.61f, true, alphaWeight).x;
      Keep(sum);
   }
   Report(state, SampleSide);
}

void ValueSampler(benchmark::State &state, const FILTER_TYPE filter)
{
   Source s(IMAGE_R8, SampleSide);
   const PixelFilter sample = PixelFilterFunc(filter);
   for(auto _ : state) {
      Flt sum = 0;
      for(Int y = 0; y < SampleSide; y++)
         for(Int x = 0; x < SampleSide; x++) sum += (s.image.*sample)(x + 0.37f, y + 0.61f, false);
      Keep(sum);
   }
   Report(state, SampleSide);
}

#define ACCESS_BENCHES(name, type)                                                        \
   BENCHMARK_CAPTURE(ColorRead , name, type)->Unit(benchmark::kMillisecond);             \
   BENCHMARK_TEMPLATE(InlineColorRead, type)->Unit(benchmark::kMillisecond);             \
   BENCHMARK_CAPTURE(Vec4Read  , name, type)->Unit(benchmark::kMillisecond);             \
   BENCHMARK_TEMPLATE(InlineVec4Read, type)->Unit(benchmark::kMillisecond);              \
   BENCHMARK_CAPTURE(Memcpy    , name, type)->Unit(benchmark::kMillisecond);

#define WRITE_BENCHES(name, type)                                                         \
   BENCHMARK_CAPTURE(ColorWrite, name, type)->Unit(benchmark::kMillisecond);             \
   BENCHMARK_TEMPLATE(InlineColorWrite, type)->Unit(benchmark::kMillisecond);            \
   BENCHMARK_CAPTURE(Vec4Write , name, type)->Unit(benchmark::kMillisecond);             \
   BENCHMARK_TEMPLATE(InlineVec4Write, type)->Unit(benchmark::kMillisecond);

ACCESS_BENCHES(R8G8B8A8, IMAGE_R8G8B8A8)
WRITE_BENCHES (R8G8B8A8, IMAGE_R8G8B8A8)
ACCESS_BENCHES(B8G8R8A8, IMAGE_B8G8R8A8)
WRITE_BENCHES (B8G8R8A8, IMAGE_B8G8R8A8)
ACCESS_BENCHES(F16_4, IMAGE_F16_4)
WRITE_BENCHES (F16_4, IMAGE_F16_4)
ACCESS_BENCHES(BC7, IMAGE_BC7)

#define SAMPLER_BENCHES(name, filter)                                                      \
   BENCHMARK_CAPTURE(ColorSampler, name, filter, false)->Unit(benchmark::kMillisecond);   \
   BENCHMARK_CAPTURE(ColorSampler, name##_alpha, filter, true)->Unit(benchmark::kMillisecond); \
   BENCHMARK_CAPTURE(ValueSampler, name, filter)->Unit(benchmark::kMillisecond);

SAMPLER_BENCHES(Point, FILTER_POINT)
SAMPLER_BENCHES(Linear, FILTER_LINEAR)
SAMPLER_BENCHES(Mitchell, FILTER_CUBIC_MITCHELL)
SAMPLER_BENCHES(BSpline, FILTER_CUBIC_BSPLINE)
SAMPLER_BENCHES(CubicSoft, FILTER_CUBIC_SOFT)
SAMPLER_BENCHES(CatmullRom, FILTER_CUBIC_CATMULL_ROM)
SAMPLER_BENCHES(CubicWide, FILTER_CUBIC_WIDE)
SAMPLER_BENCHES(CubicWideSharp, FILTER_CUBIC_WIDE_SHARP)

} // namespace

BENCHMARK_MAIN();
