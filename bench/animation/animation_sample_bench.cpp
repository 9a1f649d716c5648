// AnimationKeys::sampleMatrix over 64 bones of 30 keys per track at random times, linear and
// Catmull-Rom, looping and not, beside a plain reference: std::upper_bound over the key times and a
// linear blend of the two neighbouring orientation, position and scale keys into the same matrix,
// without wrap, outer neighbours or repair. items_per_second counts bone samples.
#include <benchmark/benchmark.h>

#include "Animation/Animation.h"

#include <algorithm>
#include <random>
#include <vector>

using namespace TG;

namespace {

constexpr Int Bones = 64, KeysPerTrack = 30, Times = 4096;
constexpr Flt Length = 10;

// A draw counts only if normalize returns more than 0.1; otherwise three new numbers are drawn.
// This keeps vectors too close to zero to give a usable direction out of the rig.
Vec RandomUnit(std::mt19937 &rng)
{
   std::uniform_real_distribution<Flt> u(-1, 1);
   for(;;)
   {
      Vec v(u(rng), u(rng), u(rng));
      if(v.normalize() > 0.1f) return v;
   }
}

// Both benches read this one rig, so they sample identical keys at identical times. The bones
// vector already has its 64 elements when the constructor body starts to fill it.
struct Rig {
   std::vector<AnimationKeys> bones = std::vector<AnimationKeys>(Bones);
   std::vector<Flt>           times;

   Rig()
   {
      std::mt19937 rng(20261228);
      std::uniform_real_distribution<Flt> offset(-0.3f, 0.3f);
      for(AnimationKeys &k : bones)
      {
         k.orientations.setNum(KeysPerTrack);
         k.positions.setNum(KeysPerTrack);
         k.scales.setNum(KeysPerTrack);
         for(Int i = 0; i < KeysPerTrack; i++)
         {
            // Keys lie a third apart, from 0 to about 9.67, with none at Length itself. Times
            // drawn beyond the last key therefore exercise the end of the track, where looping
            // matters.
            const Flt t = Length * Flt(i) / KeysPerTrack;
            AxisPair orn{RandomUnit(rng), RandomUnit(rng)};
            // The two random directions are independent and so in general not perpendicular, hence
            // the fix before the pair is stored.
            orn.fix();
            k.orientations[i] = OrientationKey{t, orn};
            k.positions[i]    = PositionKey{t, RandomUnit(rng)};
            k.scales[i]       = ScaleKey{t, Vec(offset(rng), offset(rng), offset(rng))};
         }
      }
      // The times come from the same generator after all the keys, so changing the number of bones
      // or keys changes the times too.
      std::uniform_real_distribution<Flt> when(0, Length);
      for(Int i = 0; i < Times; i++) times.push_back(when(rng));
   }
};

const Rig &TheRig()
{
   static const Rig rig;
   return rig;
}

// One iteration samples all 64 bones at a single time. The index starts at 0 here as in Reference,
// so both go through the same sequence of times.
void Engine(benchmark::State &state, Bool linear, Bool loop)
{
   const Rig &rig = TheRig();
   AnimationParams p;
   p.linear = linear;
   p.loop   = loop;
   p.length = Length;
   Matrix m;
   size_t next = 0;
   for(auto _ : state)
   {
      p.time = rig.times[next++ % rig.times.size()];
      for(const AnimationKeys &k : rig.bones)
      {
         k.sampleMatrix(p, m);
         benchmark::DoNotOptimize(m);
      }
   }
   state.SetItemsProcessed(Long(state.iterations()) * Bones);
}

// The track needs at least two keys in rising time order, or the neighbours would lie outside it
// or the division would be by zero.
template<typename K> void Neighbours(const Mems<K> &track, Flt t, const K *&a, const K *&b, Flt &f)
{
   const K *const begin = track.data(), *const end = begin + track.elms();
   // Finds the first key later than t. For t = 4.5 that is key 14 at 4.67, so a is key 13 at 4.33
   // and f is 0.5.
   const K *hi = std::upper_bound(begin, end, t, [](Flt time, const K &k) { return time < k.time; });
   if(hi == begin) hi++;
   // Past the last key the final two are used, so f exceeds 1 and the blend runs on along their
   // line: t = 9.9 gives about 1.7.
   if(hi == end) hi--;
   a = hi - 1;
   b = hi;
   f = (t - a->time) / (b->time - a->time);
}

// Opposite offsets give reciprocal factors: 0.3 gives 1.3 and -0.3 gives 1 / 1.3, about 0.77. The
// two halves meet at 1 for zero, and the result stays positive.
Flt Factor(Flt s) { return s >= 0 ? 1 + s : 1 / (1 - s); }

void Reference(benchmark::State &state)
{
   const Rig &rig = TheRig();
   Matrix m;
   size_t next = 0;
   for(auto _ : state)
   {
      const Flt t = rig.times[next++ % rig.times.size()];
      for(const AnimationKeys &k : rig.bones)
      {
         const OrientationKey *oa, *ob;
         const PositionKey    *pa, *pb;
         const ScaleKey       *sa, *sb;
         Flt fo, fp, fs;
         Neighbours(k.orientations, t, oa, ob, fo);
         Neighbours(k.positions,    t, pa, pb, fp);
         Neighbours(k.scales,       t, sa, sb, fs);
         const Vec dir   = oa->orn.dir  + (ob->orn.dir  - oa->orn.dir)  * fo;
         const Vec perp  = oa->orn.perp + (ob->orn.perp - oa->orn.perp) * fo;
         const Vec scale = sa->scale + (sb->scale - sa->scale) * fs;
         // The keys store only two axes, so the third is derived from them by the cross product.
         m.x   = Cross(perp, dir) * Factor(scale.x);
         m.y   = perp * Factor(scale.y);
         m.z   = dir * Factor(scale.z);
         m.pos = pa->pos + (pb->pos - pa->pos) * fp;
         benchmark::DoNotOptimize(m);
      }
   }
   state.SetItemsProcessed(Long(state.iterations()) * Bones);
}

BENCHMARK(Reference);
// The two flags are linear and then loop, in the order of Engine's parameters.
BENCHMARK_CAPTURE(Engine, linear,           true,  false);
BENCHMARK_CAPTURE(Engine, linear_loop,      true,  true);
BENCHMARK_CAPTURE(Engine, catmull_rom,      false, false);
BENCHMARK_CAPTURE(Engine, catmull_rom_loop, false, true);

} // namespace

BENCHMARK_MAIN();
