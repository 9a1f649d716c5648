// The renderer's generated start-up images: the same bytes every time, the DFG table against a
// direct integration over the hemisphere, the blue noise's spectrum, and the files read back.
#include <gtest/gtest.h>

#include "EngineImages.h"
#include "File/File.h"
#include "Graphics/Image/ImageHeader.h"
#include "Misc/Scalar.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <numbers>
#include <vector>

using namespace TG;
using namespace TG::EngineImages;

namespace {

// The split-sum terms by the midpoint rule over the light's hemisphere, no importance sampling.
DFGTerms DirectDFG(const double nDotV, const double roughness)
{
   // The grid has 1024 * 2048 = 2097152 cells, each sampled at its centre. The view vector lies in
   // the xz plane with the normal along z, so its y is 0 and drops out of the sums below.
   constexpr Int Theta = 1024, Phi = 2048;
   const double alpha = roughness * roughness, a2 = alpha * alpha, vx = std::sqrt(1 - nDotV * nDotV), vz = nDotV;
   const double dTheta = std::numbers::pi / 2 / Theta, dPhi = 2 * std::numbers::pi / Phi;
   double scale = 0, bias = 0;
   for(Int i = 0; i < Theta; i++) {
      const double theta = (i + 0.5) * dTheta, lz = std::cos(theta), sinT = std::sin(theta);
      for(Int j = 0; j < Phi; j++) {
         const double phi = (j + 0.5) * dPhi, lx = sinT * std::cos(phi), ly = sinT * std::sin(phi);
         double hx = lx + vx, hy = ly, hz = lz + vz;
         const double len = std::sqrt(hx * hx + hy * hy + hz * hz);
         hx /= len; hy /= len; hz /= len;
         const double vDotH = vx * hx + vz * hz, d = hz * hz * (a2 - 1) + 1;
         const double ggx = a2 / (std::numbers::pi * d * d);
         // The N.L in the specular denominator cancels against the cosine weight of the light,
         // which leaves 4 * N.V to divide by, so nDotV must be above 0. sinT * dTheta * dPhi is
         // the solid angle of the cell.
         const double common = ggx * SmithGGX(Flt(nDotV), Flt(lz), Flt(alpha)) / (4 * nDotV) * sinT * dTheta * dPhi;
         // Schlick's Fresnel is F0 * (1 - f) + f with this weight f. The part multiplied by F0
         // goes to scale and the rest to bias, so the two add up to the integral for full
         // reflection.
         const double fresnel = std::pow(1 - vDotH, 5);
         scale += (1 - fresnel) * common;
         bias  += fresnel * common;
      }
   }
   return {Flt(scale), Flt(bias)};
}

// Copied bytewise, because a pointer into a row of bytes need not be aligned for a UShort.
Flt HalfAt(const Byte *p) { UShort h; std::memcpy(&h, p, 2); return HalfToFloat(h); }

} // namespace

// Builds all four images twice and compares the bytes, so any dependence on time or on an unseeded
// random source shows up. Each file is then loaded from memory and checked for type, mode and
// size; the expected list has to follow the order of MakeAll.
TEST(EngineImages, everyRunWritesTheSameBytesAndTheFilesReadBack)
{
   std::vector<Output> first, second;
   ASSERT_TRUE(MakeAll(first));
   ASSERT_TRUE(MakeAll(second));
   ASSERT_EQ(first.size(), 4u);
   struct Expected { const char *name; IMAGE_TYPE type; IMAGE_MODE mode; Int size; };
   const Expected expected[] = {
      {"Img/Environment DFG.img", IMAGE_F16_2,         IMAGE_MEMORY,      DFGSize},
      {"Img/Blue Noise 128.img",  IMAGE_R8,            IMAGE_MEMORY,      BlueNoiseSize},
      {"Img/Environment.img",     IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY_CUBE, EnvironmentFace},
      {"Img/Fur.img",             IMAGE_R8,            IMAGE_MEMORY,      FurSize},
   };
   // A global setting, so it must be in place before the first load and is put back after the
   // loop.
   LoadContext().memoryOnly = true;        // the device modes of the files read as their memory twins
   for(size_t i = 0; i < first.size(); i++) {
      SCOPED_TRACE(first[i].name);
      EXPECT_EQ(first[i].name, expected[i].name);
      EXPECT_EQ(first[i].bytes, second[i].bytes);
      File f(first[i].bytes.data(), Long(first[i].bytes.size()));
      Image loaded;
      ASSERT_TRUE(loaded.load(f));
      EXPECT_EQ(loaded.hwType, expected[i].type);
      EXPECT_EQ(loaded.mode, expected[i].mode);
      EXPECT_EQ(loaded.w, expected[i].size);
      EXPECT_EQ(loaded.h, expected[i].size);
   }
   LoadContext().memoryOnly = false;
}

// Compares a few texels from different parts of the table with the brute-force integral, since the
// full grid would be slow to integrate.
TEST(EngineImages, dfgTableMatchesDirectIntegration)
{
   Image dfg;
   MakeDFG(dfg);
   ASSERT_TRUE(dfg.lock(LOCK_READ));
   const struct { Int x, y; } texels[] = {{6, 40}, {64, 64}, {115, 32}, {38, 102}, {90, 127}}; // N.V and roughness by texel centre
   for(const auto &t : texels) {
      // The half moves from the texel's corner to its centre, the point the table is compared at,
      // and also keeps both values above 0.
      const double nDotV = (t.x + 0.5) / DFGSize, roughness = (t.y + 0.5) / DFGSize;
      SCOPED_TRACE(testing::Message() << "N.V " << nDotV << ", roughness " << roughness);
      const DFGTerms direct = DirectDFG(nDotV, roughness);
      // A texel is two half floats in 4 bytes, scale first and bias 2 bytes on. Rows are stepped
      // by pitch, which may exceed the width in bytes.
      const Byte *const texel = dfg.lockData + size_t(t.y) * dfg.pitch + size_t(t.x) * 4;
      EXPECT_NEAR(HalfAt(texel), direct.scale, 1.0 / 256);
      EXPECT_NEAR(HalfAt(texel + 2), direct.bias, 1.0 / 256);
   }
   dfg.unlock();
}

TEST(EngineImages, blueNoiseHasLittlePowerAtLowFrequencies)
{
   Image noise;
   MakeBlueNoise(noise);
   ASSERT_TRUE(noise.lock(LOCK_READ));
   constexpr Int N = BlueNoiseSize;
   std::vector<double> values(size_t(N) * N);
   double mean = 0;
   for(Int y = 0; y < N; y++)
      for(Int x = 0; x < N; x++) mean += values[size_t(y * N + x)] = noise.lockData[size_t(y) * noise.pitch + size_t(x)];
   noise.unlock();
   // Taking the mean away empties the zero-frequency bin and leaves values whose mean square is
   // the variance.
   mean /= N * N;
   double variance = 0;
   for(double &v : values) { v -= mean; variance += v * v; }
   variance /= N * N;
   ASSERT_GT(variance, 0);

   // A separable DFT: rows, then columns.
   using Complex = std::complex<double>;
   // The factors repeat every N steps, so u * x % N finds the right one in a table of N entries.
   // Rows first and columns after cost about 2 * N^3 steps instead of N^4.
   std::vector<Complex> twiddle(N), rows(size_t(N) * N), spectrum(size_t(N) * N);
   for(Int k = 0; k < N; k++) twiddle[size_t(k)] = std::polar(1.0, -2 * std::numbers::pi * k / N);
   for(Int y = 0; y < N; y++)
      for(Int u = 0; u < N; u++) {
         Complex sum = 0;
         for(Int x = 0; x < N; x++) sum += values[size_t(y * N + x)] * twiddle[size_t(u * x % N)];
         rows[size_t(y * N + u)] = sum;
      }
   for(Int u = 0; u < N; u++)
      for(Int v = 0; v < N; v++) {
         Complex sum = 0;
         for(Int y = 0; y < N; y++) sum += rows[size_t(y * N + u)] * twiddle[size_t(v * y % N)];
         spectrum[size_t(v * N + u)] = sum;
      }
   // White noise of the same variance has an expected power of N^2 x variance in every bin.
   const double radius = N / 2 / 4.0;     // a quarter of the Nyquist radius
   // The bound rests on Parseval's theorem: the squared magnitudes of all N * N bins sum to N^4 *
   // variance, so their average is N^2 * variance.
   double power = 0;
   Int bins = 0;
   for(Int v = 0; v < N; v++)
      for(Int u = 0; u < N; u++) {
         // Bins above N / 2 stand for negative frequencies: with N = 128, bin 127 is -1 and lies
         // next to the origin, not at the far edge.
         const Int fu = u <= N / 2 ? u : u - N, fv = v <= N / 2 ? v : v - N;
         // The bin at zero was emptied with the mean and would only lower the average. The rest
         // are kept if they lie strictly inside the radius, which is 16 for N = 128.
         if((fu == 0 && fv == 0) || fu * fu + fv * fv >= radius * radius) continue;
         power += std::norm(spectrum[size_t(v * N + u)]);
         bins++;
      }
   // The low bins may hold on average less than a tenth of what white noise would have there.
   EXPECT_LT(power / bins, 0.1 * N * N * variance);
}
