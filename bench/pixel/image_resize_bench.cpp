// The copy paths over a 2048 x 2048 8-bit image (linear and sRGB): enlarging by 1.5 with the radial
// Mitchell and Catmull-Rom row workers, reducing by 3 with the tent area, the mip chain by box
// halving, each on the image worker pool (argument 0) and on the calling thread alone (argument 1),
// beside stb_image_resize's single-threaded separable passes as a speed yardstick. The kernels
// differ from stb's, so accuracy is measured against a double-precision evaluation of our own
// kernels ("maxError" in 1/255 steps, over the first rows). Equal-size swizzles beside memcpy.
#include "Graphics/Image/ImageThreads.h"
#include "Graphics/Pixel/ImageCopy.h"
#include "Graphics/SRGBTables.h"
#include "Misc/Cpu.h"

#include <benchmark/benchmark.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace TG;

namespace {

// Measures image scaling and conversion speed, and checks the scaled results against slow
// reference formulas. Each benchmark takes a shared source picture, creates its destination, picks
// pooled or caller-only execution, and times ImageCopyConvert alone. Enlarge, Reduce and MipChain
// then hand their output and a reference function to MaxError, after the loop. The stb variants
// resize the same pictures for speed only. The sRGB tables must be filled before any of this,
// which main does.
constexpr Int Side = 2048;
constexpr Int CheckedRows = 24;            // rows of the destination compared with the reference

struct Source {                            // one smooth-noise picture, the same for every run
   Image image;
   explicit Source(const IMAGE_TYPE type)
   {
      image.create(Side, Side, 1, type, IMAGE_MEMORY, 1, false);
      std::mt19937 random(3);
      for(Int y = 0; y < Side; y++)
         for(Int x = 0; x < Side; x++) {
            // The noise is drawn pixel by pixel from a fixed seed, so the linear and the sRGB
            // source hold identical bytes and differ only in how they are interpreted.
            Byte *p = image.lockData + size_t(y) * image.pitch + size_t(x) * 4;
            const Int n = Int(random() & 63);
            // The colour ramps wrap at 256, which puts hard edges into the picture: x = 250 with n
            // = 10 stores 4. Alpha cannot wrap, as 192 + 63 is 255.
            p[0] = Byte((x + n) & 255); p[1] = Byte((y * 3 + n) & 255); p[2] = Byte(((x ^ y) + n) & 255); p[3] = Byte(192 + (n & 63));
         }
   }
};

const Image &SourceOf(const Bool srgb)
{
   // Both pictures are built on the first call, whichever is asked for, and live until exit.
   static Source linear(IMAGE_R8G8B8A8), encoded(IMAGE_R8G8B8A8_SRGB);
   return (srgb ? encoded : linear).image;
}

// Argument 1: a pool without workers, so that every row runs on the caller.
struct PoolChoice {
   // Acts for the lifetime of the object: the workers are removed here and brought back by the
   // destructor, so the next benchmark finds a filled pool. It must be created before the timed
   // loop.
   explicit PoolChoice(const Bool oneThread) { if(oneThread) ImageThreads().delThreads(); }
  // Looks at the pool and not at the argument, so a pool that still has workers is left alone.
  ~PoolChoice() { if(!ImageThreads().threads()) ImageThreads().create(CPU.threads - 1, 0, "TG.Image #"); }
};

void Rate(benchmark::State &state, const Dbl pixels)
{
   // Takes the pixels of a single iteration; this counter kind multiplies by the iteration count
   // itself.
   state.counters["MPix/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Our kernels in double precision.
Dbl Cubic(const Dbl b, const Dbl c, const Dbl s)
{
   // The argument is the squared distance, so r is the distance and r * s its cube.
   const Dbl r = std::sqrt(s);
   // The two pieces meet at distance 1: with b = c = 1/3 both give 1/18 there, while the centre
   // gives 8/9.
   if(s <= 1) return ((12 - 9 * b - 6 * c) * r * s + (-18 + 12 * b + 6 * c) * s + (6 - 2 * b)) / 6;
   return ((-b - 6 * c) * r * s + (6 * b + 30 * c) * s + (-12 * b - 48 * c) * r + (8 * b + 24 * c)) / 6;
}

// Repeats the edge pixel for positions outside the image: -1 becomes 0 and n becomes n - 1.
Int Clamped(const Int t, const Int n) { return std::clamp(t, 0, n - 1); }

// The radial 4-tap enlarging value of one channel at a source position, clamped edges.
Dbl EnlargeReference(const Image &src, const Dbl b, const Dbl c, const Dbl fx, const Dbl fy, const Int channel)
{
   const Int ix = Int(std::floor(fx)), iy = Int(std::floor(fy));
   Dbl sum = 0, weights = 0;
   for(Int j = iy - 1; j <= iy + 2; j++)
      for(Int i = ix - 1; i <= ix + 2; i++) {
         const Dbl s = (fx - i) * (fx - i) + (fy - j) * (fy - j);
         // The outer piece is valid up to distance 2 only. Corners of the 4 x 4 square can lie
         // beyond it: offsets of 1.5 and 1.5 give s = 4.5.
         if(s >= 4) continue;
         const Dbl w = Cubic(b, c, s);
         sum += w * src.lockData[size_t(Clamped(j, src.lockH)) * src.pitch + size_t(Clamped(i, src.lockW)) * 4 + channel];
         weights += w;
      }
   // Weights taken from a radial distance do not add up to 1 in general, so the sum is normalised.
   // The bytes are blended as stored, for an sRGB source too.
   return sum / weights;
}

// The tent area value of one channel, in linear light for an sRGB source, encoded back.
Dbl AreaReference(const Image &src, const Bool srgb, const Dbl cx, const Dbl cy, const Dbl size, const Int channel)
{
   // The tent reaches 0.75 of the reduction ratio to each side, about 2.25 source pixels when
   // reducing by 3, and never less than 1.
   const Dbl r = std::max(0.75 * size, 1.0);
   // Alpha is linear even in an sRGB image, so only the first three channels pass through the
   // curve.
   const auto decode = [&](const Dbl v) { return srgb && channel < 3 ? (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)) : v; };
   Dbl sum = 0, weights = 0;
   // The bounds take in just the pixels with a weight above zero: a centre of 10 and a radius of
   // 2.25 give 8 to 12.
   for(Int j = Int(std::floor(cy - r + 1)); j <= Int(std::ceil(cy + r - 1)); j++)
      for(Int i = Int(std::floor(cx - r + 1)); i <= Int(std::ceil(cx + r - 1)); i++) {
         const Dbl w = std::max(0.0, 1 - std::abs(i - cx) / r) * std::max(0.0, 1 - std::abs(j - cy) / r);
         if(w <= 0) continue;
         sum += w * decode(src.lockData[size_t(Clamped(j, src.lockH)) * src.pitch + size_t(Clamped(i, src.lockW)) * 4 + channel] / 255.0);
         weights += w;
      }
   const Dbl v = sum / weights;
   return 255 * (srgb && channel < 3 ? (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055) : v);
}

// Scans the top rows in full width, so the clamped top, left and right edges are covered but the
// bottom is not. The reference is not rounded, so even a perfectly rounded byte can show an error
// of up to 0.5. The destination needs four bytes per pixel and at least CheckedRows rows.
template<typename Reference> Dbl MaxError(const Image &dst, Reference reference)
{
   Dbl worst = 0;
   for(Int y = 0; y < CheckedRows; y++)
      for(Int x = 0; x < dst.lockW; x++)
         for(Int ch = 0; ch < 4; ch++)
            worst = std::max(worst, std::abs(dst.lockData[size_t(y) * dst.pitch + size_t(x) * 4 + ch] - reference(x, y, ch)));
   return worst;
}

void Enlarge(benchmark::State &state, const FILTER_TYPE filter, const Bool srgb)
{
   const Image &src = SourceOf(srgb);
   const Int side = Side * 3 / 2;
   Image dst;
   dst.create(side, side, 1, src.type, IMAGE_MEMORY, 1, false);
   // Declared after the images and alive to the end of the function, so the loop below runs with
   // the chosen pool.
   PoolChoice pool(state.range(0) != 0);
   for(auto _ : state) ImageCopyConvert(src, dst, filter, 0, 1);
   Rate(state, Dbl(side) * side);
   // Every filter other than Mitchell is checked against Catmull-Rom's b = 0, c = 0.5; a new
   // filter needs its own pair here.
   const Dbl b = filter == FILTER_CUBIC_MITCHELL ? 1.0 / 3 : 0, c = filter == FILTER_CUBIC_MITCHELL ? 1.0 / 3 : 0.5;
   // Divided in single precision and then widened, so the reference positions carry the rounding
   // of a Flt ratio.
   const Dbl scale = Dbl(Flt(Side) / side);
   state.counters["maxError"] = MaxError(dst, [&](Int x, Int y, Int ch) {
      // Maps pixel centres to pixel centres: at a scale of 2/3, x = 0 falls on -0.167 in the
      // source. The clamp is needed because the negative lobes of a cubic can overshoot the byte
      // range.
      return std::clamp(EnlargeReference(src, b, c, x * scale + scale / 2 - 0.5, y * scale + scale / 2 - 0.5, ch), 0.0, 255.0);
   });
}

void Reduce(benchmark::State &state, const Bool srgb)
{
   const Image &src = SourceOf(srgb);
   // Integer division gives 682, so the true ratio is about 3.003 and not 3.
   const Int side = Side / 3;
   Image dst;
   dst.create(side, side, 1, src.type, IMAGE_MEMORY, 1, false);
   PoolChoice pool(state.range(0) != 0);
   for(auto _ : state) ImageCopyConvert(src, dst, FILTER_LINEAR, 0, 1);
   Rate(state, Dbl(side) * side);
   const Dbl scale = Dbl(Flt(Side) / side);
   state.counters["maxError"] = MaxError(dst, [&](Int x, Int y, Int ch) {
      // No clamp here, unlike in Enlarge: tent weights are not negative, so the average stays
      // within the range of its inputs.
      return AreaReference(src, srgb, x * scale + scale / 2 - 0.5, y * scale + scale / 2 - 0.5, scale, ch);
   });
}

void MipChain(benchmark::State &state, const Bool srgb)
{
   const Image &src = SourceOf(srgb);
   // Eleven halvings take 2048 down to 1: levels[0] is 1024 wide and levels[10] is a single pixel.
   std::vector<Image> levels(11);
   Dbl pixels = 0;
   for(Int m = 1; m < 12; m++) {
      levels[m - 1].create(Side >> m, Side >> m, 1, src.type, IMAGE_MEMORY, 1, false);
      pixels += Dbl(Side >> m) * (Side >> m);
   }
   PoolChoice pool(state.range(0) != 0);
   for(auto _ : state) {
      const Image *from = &src;
      // Each level is made from the one before it, so the order is fixed and only the work inside
      // a level can be shared out.
      for(Image &level : levels) { ImageCopyConvert(*from, level, FILTER_LINEAR, 0, 1); from = &level; }
   }
   Rate(state, pixels);
   // Only the first level is checked, because it comes straight from the source; later levels also
   // carry the rounding of those above them.
   const Image &half = levels[0];
   state.counters["maxError"] = MaxError(half, [&](Int x, Int y, Int ch) { // the box in double precision
      Dbl sum = 0;
      for(Int j = 0; j < 2; j++)
         for(Int i = 0; i < 2; i++) {
            // Destination pixel (x, y) covers source columns 2x and 2x + 1 and rows 2y and 2y + 1.
            const Dbl v = src.lockData[size_t(y * 2 + j) * src.pitch + size_t(x * 2 + i) * 4 + ch] / 255.0;
            sum += srgb && ch < 3 ? (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4)) : v;
         }
      const Dbl v = sum / 4;
      return 255 * (srgb && ch < 3 ? (v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055) : v);
   });
}

void Stb(benchmark::State &state, const Int side, const stbir_filter filter, const Bool srgb)
{
   const Image &src = SourceOf(srgb);
   std::vector<Byte> out(size_t(side) * side * 4);
   for(auto _ : state)
      stbir_resize_uint8_generic(src.lockData, Side, Side, Int(src.pitch), out.data(), side, side, side * 4, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED,
                                 STBIR_EDGE_CLAMP, filter, srgb ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR, nullptr);
   Rate(state, Dbl(side) * side);
}

void StbMipChain(benchmark::State &state, const Bool srgb)
{
   const Image &src = SourceOf(srgb);
   std::vector<std::vector<Byte>> levels;
   Dbl pixels = 0;
   for(Int m = 1; m < 12; m++) { levels.emplace_back(size_t(Side >> m) * (Side >> m) * 4); pixels += Dbl(Side >> m) * (Side >> m); }
   for(auto _ : state) {
      const Byte *from = src.lockData;
      for(Int m = 1; m < 12; m++) {
         // The width of the level being read, 2048 for m = 1 and 2 for m = 11. The stride w * 4
         // also serves for the source picture, which therefore must have unpadded rows.
         const Int w = Side >> (m - 1);
         stbir_resize_uint8_generic(from, w, w, w * 4, levels[m - 1].data(), w / 2, w / 2, w / 2 * 4, 4, 3, STBIR_FLAG_ALPHA_PREMULTIPLIED,
                                    STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, srgb ? STBIR_COLORSPACE_SRGB : STBIR_COLORSPACE_LINEAR, nullptr);
         from = levels[m - 1].data();
      }
   }
   Rate(state, pixels);
}

void Swizzle(benchmark::State &state)
{
   const Image &src = SourceOf(false);
   Image dst;
   // Same size with red and blue exchanged, so the work is pure channel reordering.
   dst.create(Side, Side, 1, IMAGE_B8G8R8A8, IMAGE_MEMORY, 1, false);
   for(auto _ : state) ImageCopyConvert(src, dst, FILTER_NO_SCALE, 0, 1);
   state.SetBytesProcessed(Long(state.iterations()) * Side * Side * 4);
}

void Memcpy(benchmark::State &state)
{
   const Image &src = SourceOf(false);
   std::vector<Byte> out(size_t(Side) * Side * 4);
   // Copies the picture as one run of 16 MiB, which counts on rows without padding. The result is
   // marked as used so that the copy is not optimised away.
   for(auto _ : state) { std::memcpy(out.data(), src.lockData, out.size()); benchmark::DoNotOptimize(out.data()); }
   state.SetBytesProcessed(Long(state.iterations()) * Side * Side * 4);
}

} // namespace

// Argument 0 keeps the workers and 1 runs on the caller alone; both are timed by the wall clock so
// that their figures compare.
BENCHMARK_CAPTURE(Enlarge, Mitchell, FILTER_CUBIC_MITCHELL, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Enlarge, CatmullRom, FILTER_CUBIC_CATMULL_ROM, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Enlarge, MitchellSRGB, FILTER_CUBIC_MITCHELL, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Enlarge, CatmullRomSRGB, FILTER_CUBIC_CATMULL_ROM, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// The sizes repeat the expressions used in Enlarge and Reduce, and must change with them for the
// comparison to hold.
BENCHMARK_CAPTURE(Stb, EnlargeMitchell, Side * 3 / 2, STBIR_FILTER_MITCHELL, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stb, EnlargeCatmullRom, Side * 3 / 2, STBIR_FILTER_CATMULLROM, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stb, EnlargeMitchellSRGB, Side * 3 / 2, STBIR_FILTER_MITCHELL, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stb, EnlargeCatmullRomSRGB, Side * 3 / 2, STBIR_FILTER_CATMULLROM, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reduce, Tent, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Reduce, TentSRGB, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Stb, ReduceTriangle, Side / 3, STBIR_FILTER_TRIANGLE, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stb, ReduceBox, Side / 3, STBIR_FILTER_BOX, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stb, ReduceTriangleSRGB, Side / 3, STBIR_FILTER_TRIANGLE, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Stb, ReduceBoxSRGB, Side / 3, STBIR_FILTER_BOX, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MipChain, Box, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(MipChain, BoxSRGB, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(StbMipChain, Box, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StbMipChain, BoxSRGB, true)->Unit(benchmark::kMillisecond);
BENCHMARK(Swizzle)->Unit(benchmark::kMillisecond);
BENCHMARK(Memcpy)->Unit(benchmark::kMillisecond);

// Written out instead of using BENCHMARK_MAIN, as the tables have to be ready before the first
// benchmark runs and the sources here do not fill them.
int main(int argc, char **argv)
{
   FillSRGBTables();                       // what start-up does before any copy
   benchmark::Initialize(&argc, argv);
   benchmark::RunSpecifiedBenchmarks();
   benchmark::Shutdown();
   return 0;
}
