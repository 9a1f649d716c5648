/*
 * Computes four images in memory and turns each into the bytes of an image file. MakeAll runs a
 * table of makers in order; each maker creates its image, locks it and fills it, and
 * ImageFileBytes then saves it to a memory file and replaces the stored mode. The DFG table is a
 * numerical integral over a fixed point set, while blue noise and fur draw from a generator with a
 * constant seed. The order and number of those draws are part of the result: one draw more or less
 * changes the output bytes.
 */
#include "EngineImages.h"

#include "File/File.h"
#include "Misc/Scalar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace TG::EngineImages {

namespace {

// SplitMix64: the same sequence on every compiler and library, unlike the standard distributions.
struct Random {
   // The state only steps by an odd constant, so it visits all 2^64 values before repeating,
   // whatever the seed; the shifts and multiplications in next() do the mixing.
   std::uint64_t state;
   explicit Random(std::uint64_t seed) : state(seed) {}
   std::uint64_t next()
   {
      std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      return z ^ (z >> 31);
   }
   // n must not be zero. The remainder is unbiased when n is a power of two, as with the 128 x 128
   // = 16384 pixels of the blue noise.
   UInt below(UInt n) { return UInt(next() % n); }
};

constexpr std::uint64_t BlueNoiseSeed = 0x426C75654E6F6973ull;
constexpr std::uint64_t FurSeed       = 0x4675725374726E64ull;

// Mirrors the 32 bits of the index about the binary point: 1 becomes 0.5, 2 becomes 0.25 and 3
// becomes 0.75. The swaps go from halves to single bits, pairs, nibbles and bytes, and the last
// factor is 2^-32.
Flt RadicalInverse(UInt bits)
{
   bits = (bits << 16) | (bits >> 16);
   bits = ((bits & 0x55555555u) << 1) | ((bits & 0xAAAAAAAAu) >> 1);
   bits = ((bits & 0x33333333u) << 2) | ((bits & 0xCCCCCCCCu) >> 2);
   bits = ((bits & 0x0F0F0F0Fu) << 4) | ((bits & 0xF0F0F0F0u) >> 4);
   bits = ((bits & 0x00FF00FFu) << 8) | ((bits & 0xFF00FF00u) >> 8);
   return Flt(double(bits) * 2.3283064365386963e-10);
}

void PutHalf(Byte *dest, const Flt value)
{
   UShort half;
   FloatToHalf(half, value);
   std::memcpy(dest, &half, 2);
}

// Gaussian energy of the void-and-cluster method on a torus: each set pixel adds the kernel around itself.
struct Energy {
   static constexpr Int    Radius = 9;     // the kernel is below 1e-7 of its peak beyond 6 sigma
   static constexpr double Sigma  = 1.5;
   Int n;
   std::vector<double> field, kernel;

   explicit Energy(const Int size) : n(size), field(size_t(size) * size), kernel(size_t(2 * Radius + 1) * (2 * Radius + 1))
   {
      for(Int dy = -Radius; dy <= Radius; dy++)
         for(Int dx = -Radius; dx <= Radius; dx++)
            kernel[size_t(dy + Radius) * (2 * Radius + 1) + size_t(dx + Radius)] = std::exp(-(dx * dx + dy * dy) / (2 * Sigma * Sigma));
   }
   // Call it with 1 when a pixel is set and -1 when it is cleared, or the field no longer matches
   // the set. Adding n before the remainder keeps coordinates from going negative, which needs n
   // of at least Radius: on a side of 128, x = 0 with dx = -9 lands on column 119.
   void add(const Int at, const double sign)
   {
      const Int x = at % n, y = at / n;
      for(Int dy = -Radius; dy <= Radius; dy++) {
         const Int row = ((y + dy + n) % n) * n;
         for(Int dx = -Radius; dx <= Radius; dx++)
            field[size_t(row + (x + dx + n) % n)] += sign * kernel[size_t(dy + Radius) * (2 * Radius + 1) + size_t(dx + Radius)];
      }
   }
   // The set pixel with the most energy (the tightest cluster) or the clear one with the least (the largest void).
   Int tightestCluster(const std::vector<Byte> &set)const
   {
      // The strict comparison gives ties to the lowest index, which keeps the ranking repeatable.
      // The result is -1 if no pixel is set.
      Int best = -1;
      for(Int i = 0; i < n * n; i++) if(set[size_t(i)] && (best < 0 || field[size_t(i)] > field[size_t(best)])) best = i;
      return best;
   }
   Int largestVoid(const std::vector<Byte> &set)const
   {
      Int best = -1;
      for(Int i = 0; i < n * n; i++) if(!set[size_t(i)] && (best < 0 || field[size_t(i)] < field[size_t(best)])) best = i;
      return best;
   }
};

// Ranks 0 .. n^2 - 1 of every pixel, the order in which a threshold lets them in.
std::vector<Int> VoidAndClusterRanks(const Int n, Random &random)
{
   const Int total = n * n, initial = total / 10;
   std::vector<Byte> prototype(size_t(total), 0);
   Energy energy(n);
   // A pixel drawn twice is drawn again without being counted, so exactly a tenth of the pixels
   // end up set: 1638 of 16384.
   for(Int placed = 0; placed < initial;) {
      const Int at = Int(random.below(UInt(total)));
      if(prototype[size_t(at)]) continue;
      prototype[size_t(at)] = 1;
      energy.add(at, 1);
      placed++;
   }
   for(Int moves = 0; moves < total; moves++) { // spread the random pattern until moving a cluster changes nothing
      const Int cluster = energy.tightestCluster(prototype);
      prototype[size_t(cluster)] = 0;
      energy.add(cluster, -1);
      // The pixel just cleared is a candidate too. If it is itself the largest void, the pattern
      // has settled and the loop ends; the bound on moves ends it otherwise.
      const Int hole = energy.largestVoid(prototype);
      prototype[size_t(hole)] = 1;
      energy.add(hole, 1);
      if(hole == cluster) break;
   }
   std::vector<Int> rank(size_t(total), 0);
   // Ranking the prototype's own pixels empties both the set and its energy, so copies are kept to
   // start the filling phase from the same pattern.
   const Energy spread = energy;
   std::vector<Byte> set = prototype;
   for(Int r = initial - 1; r >= 0; r--) { // the prototype's pixels, tightest first, take the low ranks from the top down
      const Int cluster = energy.tightestCluster(set);
      set[size_t(cluster)] = 0;
      energy.add(cluster, -1);
      rank[size_t(cluster)] = r;
   }
   energy = spread;
   set = prototype;
   for(Int r = initial; r < total; r++) { // then the voids fill, largest first
      const Int hole = energy.largestVoid(set);
      set[size_t(hole)] = 1;
      energy.add(hole, 1);
      rank[size_t(hole)] = r;
   }
   return rank;
}

} // namespace

Flt SmithGGX(const Flt nDotV, const Flt nDotL, const Flt alpha)
{
   const Flt k = alpha / 2;                // the image-based-lighting remapping of the Schlick form
   return nDotV / (nDotV * (1 - k) + k) * (nDotL / (nDotL * (1 - k) + k));
}

// Schlick's Fresnel F0 + (1 - F0) * f is split into F0 * (1 - f) + f, so the two sums hold for any
// F0. nDotV must be above zero because the visibility divides by it.
DFGTerms IntegrateDFG(const Flt nDotV, const Flt roughness, const Int samples)
{
   const Flt alpha = roughness * roughness;
   const Flt vx = std::sqrt(std::max(0.0f, 1 - nDotV * nDotV)), vz = nDotV; // the view in the x-z plane, normal along z
   double scale = 0, bias = 0;
   for(Int i = 0; i < samples; i++) {
      const Flt u = (Flt(i) + 0.5f) / Flt(samples), v = RadicalInverse(UInt(i));
      const Flt phi = 2 * std::numbers::pi_v<Flt> * u;
      // Turns v into a half vector distributed as GGX. v = 0 gives the normal itself, and larger
      // values tilt away from it, faster for a larger alpha.
      const Flt cosH = std::sqrt((1 - v) / (1 + (alpha * alpha - 1) * v)), sinH = std::sqrt(1 - cosH * cosH);
      const Flt hx = sinH * std::cos(phi), hz = cosH;
      const Flt vDotH = vx * hx + vz * hz;
      const Flt lz = 2 * vDotH * hz - vz;  // the light is the view mirrored about the half vector
      // A light below the horizon adds nothing but still counts in the division by samples;
      // leaving it out of the count would make the average too bright.
      if(lz <= 0 || vDotH <= 0) continue;
      // Dividing by the sampling density cancels the GGX distribution, which is why only the
      // geometry term and these cosines remain.
      const Flt visibility = SmithGGX(nDotV, lz, alpha) * vDotH / (hz * nDotV);
      const Flt fresnel = std::pow(1 - vDotH, 5.0f);
      scale += (1 - fresnel) * visibility;
      bias  += fresnel * visibility;
   }
   return {Flt(scale / samples), Flt(bias / samples)};
}

void MakeDFG(Image &out)
{
   out.mustCreateMemory(DFGSize, DFGSize, IMAGE_F16_2);
   out.lock(LOCK_WRITE);
   for(Int y = 0; y < DFGSize; y++)
      for(Int x = 0; x < DFGSize; x++) {
         // The half-texel offset keeps both inputs off zero: the first column has N.V 0.5 / 128,
         // about 0.004.
         const DFGTerms t = IntegrateDFG((Flt(x) + 0.5f) / DFGSize, (Flt(y) + 0.5f) / DFGSize);
         Byte *const texel = out.lockData + size_t(y) * out.pitch + size_t(x) * 4;
         PutHalf(texel, t.scale);
         PutHalf(texel + 2, t.bias);
      }
   out.unlock();
}

void MakeBlueNoise(Image &out)
{
   Random random(BlueNoiseSeed);
   const std::vector<Int> rank = VoidAndClusterRanks(BlueNoiseSize, random);
   out.mustCreateMemory(BlueNoiseSize, BlueNoiseSize, IMAGE_R8);
   out.lock(LOCK_WRITE);
   // Ranks 0 to 16383 times 256 / 16384 put 64 consecutive ranks on each grey level, so all 256
   // levels cover equal areas and the last rank gives 255.
   const Int total = BlueNoiseSize * BlueNoiseSize;
   for(Int y = 0; y < BlueNoiseSize; y++)
      for(Int x = 0; x < BlueNoiseSize; x++)
         out.lockData[size_t(y) * out.pitch + size_t(x)] = Byte(Long(rank[size_t(y * BlueNoiseSize + x)]) * 256 / total);
   out.unlock();
}

void MakeEnvironment(Image &out)
{
   const Int mips = FullMipCount(EnvironmentFace, EnvironmentFace, 1);
   if(!out.createEx(EnvironmentFace, EnvironmentFace, 1, IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY_CUBE, mips, 1, nullptr, 0)) return;
   for(Int mip = 0; mip < mips; mip++)
      for(Int face = 0; face < 6; face++) {
         out.lock(LOCK_WRITE, mip, face);
         // Every pixel is the same, so the bytes are walked straight through up to pitch2 without
         // regard to rows.
         for(UInt i = 0; i < out.pitch2; i += 4) {
            std::memset(out.lockData + i, 0xBC, 3); // sRGB 188 is linear 0.5
            out.lockData[i + 3] = 0xFF;
         }
         out.unlock();
      }
}

void MakeFur(Image &out)
{
   Random random(FurSeed);
   out.mustCreateMemory(FurSize, FurSize, IMAGE_R8);
   out.lock(LOCK_WRITE);
   // Takes the top eight bits of one draw per texel, row by row; another loop order would give a
   // different image.
   for(Int y = 0; y < FurSize; y++)
      for(Int x = 0; x < FurSize; x++) out.lockData[size_t(y) * out.pitch + size_t(x)] = Byte(random.next() >> 56);
   out.unlock();
}

Bool ImageFileBytes(const Image &image, const IMAGE_MODE deviceMode, std::vector<std::uint8_t> &out)
{
   TG::File f;
   if(!f.writeMemBlocks(1 << 16) || !image.save(f)) return false;
   out.resize(size_t(f.size()));
   f.setPos(0);
   if(!f.get(out.data(), Int(out.size()))) return false;
   // "IMG\0", the version (one byte for 2), width, height, depth, type, then the mode the reader creates in.
   constexpr size_t ModeOffset = 4 + 1 + 12 + 1;
   // The size is checked before any byte is indexed. The mode sits at byte 18 only in this
   // version's header, so any other version is refused rather than patched in the wrong place.
   if(out.size() <= ModeOffset || out[4] != 2) return false;
   out[ModeOffset] = deviceMode;
   return true;
}

// Clears the list first and stops at the first image that fails, so after false it may hold the
// images before it.
Bool MakeAll(std::vector<Output> &out)
{
   struct Maker { const char *name; void (*make)(Image &); IMAGE_MODE mode; };
   static constexpr Maker Makers[] = {
      {"Img/Environment DFG.img", MakeDFG,         IMAGE_2D},
      {"Img/Blue Noise 128.img",  MakeBlueNoise,   IMAGE_2D},
      {"Img/Environment.img",     MakeEnvironment, IMAGE_CUBE},
      {"Img/Fur.img",             MakeFur,         IMAGE_2D},
   };
   out.clear();
   for(const Maker &m : Makers) {
      Image image;
      m.make(image);
      Output file{m.name, {}};
      if(!ImageFileBytes(image, m.mode, file.bytes)) return false;
      out.push_back(std::move(file));
   }
   return true;
}

} // namespace TG::EngineImages
