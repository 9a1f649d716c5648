// The cloud volume: 8-octave byte noise, then light swept slice by slice along x. Each row of a
// slice writes only its own output texels and its own entries of the write plane, and reads only
// the other plane and the density volume, so rows run on any worker in any order with the same bytes.
#include "Graphics/Lighting/Clouds.h"

#include "Memory/Mem.h"
#include "Memory/Memc.h"
#include "Misc/ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TG {

void (*CloudVolumeSliceHook)(CloudVolumeClass &volume, Int x) = nullptr;

namespace {

constexpr Flt    OutsideLightMin = 0.001953125f; // 2^-9: below it no light enters, and none is carried
constexpr Flt    RangeMin        = 1.0f / 32768; // 2^-15
constexpr Dbl    Pi              = 3.14159265358979323846;

CloudVolumeSettings ZeroSettings()
{
   CloudVolumeSettings s;
   s.detailOctaves = 0;
   s.strength = s.lowThreshold = s.highThreshold = s.value = s.ambient = s.outsideLight = 0;
   s.lightDirection = Vec(0, 0, 0);
   return s;
}

Int SignOf(const Flt v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

Byte ClampByte(const Flt v)                 // trunc of v, clamped to 0..255; NaN gives 0
{
   return v >= 255.0f ? 255 : v >= 0.0f ? Byte(v) : 0;
}

constexpr Int NoiseOctaves = 8;

struct Slice {
   CloudVolumeClass *volume;
   Int x;
   Flt u;
   const SimplexNoise::TiledAxis *columns = nullptr; // tiling mode: per y, its octaves' first axis, wrapped once per job
};

void NoiseRow(const Int z, const Ptr user, Int)
{
   const Slice &s = *static_cast<const Slice *>(user);
   CloudVolumeClass &v = *s.volume;
   const Int w = v.image.w, h = v.image.h;
   const Dbl scale = v.noiseScale;
   SimplexNoise::TiledAxis rowAxes[NoiseOctaves][2]; // tiling mode: the second and third axes, fixed along the row
   if(!v.singleCloud)
   {
      Dbl frequency = 1;
      for(Int k = 0; k < NoiseOctaves; k++, frequency *= 2)
      {
         rowAxes[k][0] = SimplexNoise::tiledAxis(s.x * scale * frequency, v.periods[1] << k);
         rowAxes[k][1] = SimplexNoise::tiledAxis(z * scale * frequency, v.periods[2] << k);
      }
   }
   // Each octave's samples along a run of the row at once, then summed per texel in octave order:
   // the batches give the bits of single samples, so the bytes are those of one texel at a time.
   constexpr Int Run = 64;
   Dbl px[Run], py[Run], pz[Run];
   Flt n[NoiseOctaves][Run];
   for(Int y0 = 0; y0 < h; y0 += Run)
   {
      const Int count = std::min(Run, h - y0);
      Dbl frequency = 1;
      for(Int k = 0; k < NoiseOctaves; k++, frequency *= 2)
      {
         if(!v.singleCloud) { v.noise.tiledNoise3D(s.columns + Long(y0) * NoiseOctaves + k, NoiseOctaves, rowAxes[k][0], rowAxes[k][1], n[k], count); continue; }
         for(Int i = 0; i < count; i++)
         {
            px[i] = (y0 + i) * scale * frequency;
            py[i] = s.x * scale * frequency;
            pz[i] = z * scale * frequency;
         }
         v.noise.noise3D(px, py, pz, n[k], count);
      }
      for(Int i = 0; i < count; i++)
      {
         Dbl sum = 0, amplitude = 1;
         for(Int k = 0; k < NoiseOctaves; k++)
         {
            sum += n[k][i] * amplitude;
            amplitude *= v.persistence;
         }
         v.volume[s.x + (y0 + i) * w + z * v.planeStride] = ClampByte(Flt(sum * 127.5 + 128));
      }
   }
}

// One row z of slice x: the plane written is the first for even x, the second for odd x.
void LightRow(const Int z, const Ptr user, Int)
{
   const Slice &s = *static_cast<const Slice *>(user);
   CloudVolumeClass &v = *s.volume;
   if(!v.lightActive.load(std::memory_order_acquire)) return;
   const CloudVolumeSettings &set = v.working;
   const Int w = v.image.w, h = v.image.h, d = v.image.d, bpp = v.image.bytePP, x = s.x;
   Flt *const write = v.planes + (x & 1 ? h * d : 0);
   const Flt *const read = v.planes + (x & 1 ? 0 : h * d);

   Flt czSquared = 0;
   if(v.singleCloud)
   {
      const Flt cz = Flt(z + 1) * 2 / Flt(d + 1) - 1;
      czSquared = cz * cz + v.axisTerm;    // the axis term counts once: it is the x part of the distance
   }
   const Int octaves = std::min<Int>(set.detailOctaves, 30);
   Int detailX[30], detailZ[30];          // the detail octaves' x and z, once per row
   for(Int j = 1; j <= octaves; j++) {
      const Long f = Long(1) << std::min(j, 30);
      detailX[j - 1] = Int((f * x) % w);
      detailZ[j - 1] = Int((f * z) % d);
   }

   for(Int y = 0; y < h; y++)
   {
      const Byte voxel = v.volume[x + y * w + z * v.planeStride];
      Flt c;
      if(v.singleCloud)
      {
         const Flt cy = Flt(y + 1) * 2 / Flt(h + 1) - 1;
         c = voxel / 255.0f - std::sqrt(cy * cy + czSquared);
      }
      else c = std::min(voxel * v.densityScale + v.densityBias, 1.0f);

      Flt b = 0;
      if(x == 0) b = set.outsideLight;
      else for(Int t = 0; t < v.tapCount; t++)
      {
         const CloudVolumeTap &tap = v.taps[t];
         Int col = y + tap.column, row = z + tap.row;
         Flt l;
         if(v.singleCloud)
            l = col < 0 || col >= h || row < 0 || row >= d ? set.outsideLight : read[col + row * h];
         else
            l = read[col % h + row % d * h]; // offsets were made non-negative when the taps were built
         b += tap.weight * l;
      }

      Flt e;
      Byte density;
      if(c > 0)
      {
         Flt i = c;
         for(Int j = 1; j <= octaves; j++) {
            const Long f = Long(1) << std::min(j, 30);
            const Byte sample = v.volume[detailX[j - 1] + Int((f * y) % h) * w + detailZ[j - 1] * v.planeStride];
            c += (2.0f * sample / 255.0f - 1.0f) * i;
            i *= 0.5f;
         }
         c = std::clamp(c, 0.0f, 1.0f);
         c *= v.strengthSquared;
         write[y + z * h] = b * (1 - c * 0.5f);
         density = ClampByte(c * 255 + 0.5f);
         e = (1 - 0.31f * std::sqrt(c)) * set.ambient;
      }
      else
      {
         write[y + z * h] = b;
         density = 0;
         e = set.ambient;
      }
      Byte *const out = v.output + (Long(x) + Long(y) * w + Long(z) * v.planeStride) * bpp;
      out[0] = ClampByte((b + e) * 255 + 0.5f);
      out[1] = density;
   }
}

void ForRows(CloudVolumeClass &v, const ThreadPool::LoopFunc row, Slice &slice)
{
   if(v.pool) v.pool->process(v.image.d, row, &slice);
   else for(Int z = v.image.d; --z >= 0;) row(z, &slice, 0);
}

} // namespace

CloudVolumeClass::CloudVolumeClass()
{
   cancelJobs();                           // the defaults live in the saved copy; the generator starts idle
}

CloudVolumeClass::~CloudVolumeClass()
{
   cancelJobs();
   image.del();
}

void CloudVolumeClass::noiseJob(const Ptr data, Ptr, Int)
{
   CloudVolumeClass &v = *static_cast<CloudVolumeClass *>(data);
   Slice slice{&v, 0, 0};
   // Every row of every slice wraps the same first coordinates: once here, in the same operations.
   Memc<SimplexNoise::TiledAxis> columns;
   if(!v.singleCloud)
   {
      const Int h = v.image.h;
      const Dbl scale = v.noiseScale;
      columns.setNum(h * NoiseOctaves);
      for(Int y = 0; y < h; y++)
      {
         Dbl frequency = 1;
         for(Int k = 0; k < NoiseOctaves; k++, frequency *= 2)
            columns[y * NoiseOctaves + k] = SimplexNoise::tiledAxis(y * scale * frequency, v.periods[0] << k);
      }
      slice.columns = columns.data();
   }
   for(Int x = v.image.w; --x >= 0;)
   {
      v.currentIndex = x;
      slice.x = x;
      ForRows(v, NoiseRow, slice);
   }
   v.noiseBusy.store(0, std::memory_order_release);
}

void CloudVolumeClass::buildTaps()
{
   tapCount = 0;
   const CloudVolumeSettings &s = working;
   if(!(s.outsideLight > OutsideLightMin)) return;
   const auto add = [&](const Int column, const Int row, const Flt weight) { taps[tapCount++] = CloudVolumeTap{column, row, weight}; };
   const Vec &dir = s.lightDirection;
   const Dbl theta = dir.y >= 1 ? 0.0 : dir.y <= -1 ? Pi : std::acos(Dbl(dir.y));
   const Dbl l = (theta - Pi / 4) * (-4 / Pi);  // 1 straight along x, 0 at 45 degrees
   if(l > 0) add(0, 0, Flt(l));
   if(l < 1)
   {
      const Dbl rest = std::min(1 - l, 1.0);
      const Int sx = SignOf(dir.x), sz = SignOf(dir.z);
      if(!sx || !sz) add(sx, sz, Flt(rest));
      else
      {
         const Dbl length = std::sqrt(Dbl(dir.x) * dir.x + Dbl(dir.z) * dir.z);
         const Dbl nx = std::abs(dir.x / length), nz = std::abs(dir.z / length);
         const Dbl a = std::max(nx, nz);
         const Dbl m = a >= 1 ? 1.0 : (std::acos(a) - Pi / 4) * (-4 / Pi);
         if(m > 0) { if(nx > nz) add(sx, 0, Flt(m * rest)); else add(0, sz, Flt(m * rest)); }
         if(m < 1) add(sx, sz, Flt((1 - m) * rest));
      }
   }
   if(!singleCloud)
      for(Int t = 0; t < tapCount; t++) {
         if(taps[t].column < 0) taps[t].column += image.h;
         if(taps[t].row    < 0) taps[t].row    += image.d;
      }
}

void CloudVolumeClass::lightJob(const Ptr data, Ptr, Int)
{
   CloudVolumeClass &v = *static_cast<CloudVolumeClass *>(data);
   if(v.noiseBusy.load(std::memory_order_acquire))
   {
      // Without a pool nothing else can be filling the volume: the noise is made here.
      if(!v.pool || v.pool->cancel(&v, noiseJob) > 0) noiseJob(&v, nullptr, 0);
      else v.pool->waitFor(&v, noiseJob);
   }
   const CloudVolumeSettings &s = v.working;
   const Flt range = std::max(s.highThreshold - s.lowThreshold, RangeMin);
   v.densityScale = (2.0f / 255) / range;
   const Flt baseBias = -s.lowThreshold / range - 1 / range;
   v.buildTaps();
   v.strengthSquared = s.strength * s.strength;
   v.currentIndex = 0;

   const Int w = v.image.w;
   Slice slice{&v, 0, 0};
   for(Int x = 0; x < w; x++)
   {
      if(CloudVolumeSliceHook) CloudVolumeSliceHook(v, x);
      if(!v.lightActive.load(std::memory_order_acquire)) return;
      v.currentIndex = x;
      const Flt u = Flt(x + 1) * 2 / Flt(w + 1) - 1;
      v.axisTerm = u * u;
      const Flt edge = std::clamp((std::abs(u) - 0.75f) * 4, 0.0f, 1.0f);
      v.densityBias = baseBias - edge * edge / range;
      slice.x = x;
      slice.u = u;
      ForRows(v, LightRow, slice);
   }
   v.done.store(1, std::memory_order_release);
}

void CloudVolumeClass::cancelJobs()
{
   if(lightActive.load(std::memory_order_acquire))
   {
      lightActive.store(0, std::memory_order_release);
      if(pool) { pool->cancel(this, lightJob); pool->waitFor(this, lightJob); }
      done.store(0, std::memory_order_release);
   }
   if(noiseBusy.load(std::memory_order_acquire) && pool) { pool->cancel(this, noiseJob); pool->waitFor(this, noiseJob); }
   MemFree(volume);                        // whoever starts a generation puts the planes and the output in this allocation
   image.del();

   wanted = working = ZeroSettings();
   done.store(0); noiseBusy.store(0); lightActive.store(0);
   singleCloud = 0;
   tapCount = 0;
   planeStride = currentIndex = 0;
   noiseScale = persistence = 0;
   densityScale = densityBias = strengthSquared = axisTerm = 0;
   std::memset(periods, 0, sizeof(periods));
   std::memset(taps, 0, sizeof(taps));
   volume = nullptr;
   planes = nullptr;
   output = nullptr;
   pool = nullptr;
}

} // namespace TG
