/*
 * Evaluates key tracks at a time and builds matrices from them. The samplers let FindSpan pick the
 * four keys around the time, or one key to hold, then blend the values linearly or with
 * Catmull-Rom; sampleMatrix joins the three results. Animation passes its flags and length in
 * through params, so both must be set before setRootMatrices samples the root track. The search
 * relies on keys ascending in time.
 */
#include "Animation/Animation.h"

#include <cmath>
#include <type_traits>

namespace TG {

static_assert(sizeof(OrientationKey) == 28 && sizeof(PositionKey) == 16 && sizeof(ScaleKey) == 16, "key records are stored raw");
static_assert(sizeof(AnimationEvent) == 36, "events are stored raw");
static_assert(std::is_trivially_copyable_v<OrientationKey> && std::is_trivially_copyable_v<PositionKey> &&
              std::is_trivially_copyable_v<ScaleKey> && std::is_trivially_copyable_v<AnimationEvent>);

namespace {

constexpr Flt TimeEps = 1.0f / 32768;      // 2^-15: a key lying one length after another is the same pose

Vec  ValueOf(const OrientationKey &k, Bool perp) { return perp ? k.orn.perp : k.orn.dir; }
Vec  ValueOf(const PositionKey    &k, Bool)      { return k.pos; }
Vec  ValueOf(const ScaleKey       &k, Bool)      { return k.scale; }

// The keys around a time: the value runs from prev (f = 0) to next (f = 1); before and after are
// the outer neighbours Catmull-Rom takes.
struct Span {
   Int before, prev, next, after;
   Flt f;
};

// First key whose time is greater than t; n when none is.
template<typename K> Int UpperBound(const K *keys, Int n, Flt t)
{
   // Keys below lo have time <= t, keys from hi on have time > t. Times 0, 4, 4, 8 with t = 4 give
   // 3, past both equal keys.
   Int lo = 0, hi = n;
   while(lo < hi)
   {
      const Int mid = lo + (hi - lo) / 2;
      if(keys[mid].time > t) hi = mid; else lo = mid + 1;
   }
   return lo;
}

// False when the result is one key's value (held in span.prev). Needs n >= 2.
template<typename K> Bool FindSpan(const K *keys, Int n, const AnimationParams &p, Span &span)
{
   const Flt t = p.time;
   const Int i = UpperBound(keys, n, t);
   const K  &first = keys[0], &last = keys[n - 1];
   if(i == 0 || i == n)
   {
      // Outside the keys a loop blends from the last key to the first, and d is the time between
      // them. With length 10 and keys at 1, 4 and 8, d is 3: t = 9.5 gives f = 1.5 / 3 = 0.5, t =
      // 0.5 gives 2.5 / 3. A zero d cannot be divided by, so an end key is held, as without
      // looping.
      const Flt d = p.length - last.time + first.time;
      if(!p.loop || d == 0) { span.prev = i ? n - 1 : 0; return false; }
      span.prev   = n - 1;
      span.next   = 0;
      span.before = n - 2;
      span.after  = 1;
      span.f      = i ? (t - last.time) / d : (t - last.time + p.length) / d;
      return true;
   }
   span.prev = i - 1;
   span.next = i;
   // Since keys[i - 1].time <= t < keys[i].time, the divisor is above zero even when other keys
   // share a time.
   span.f    = (t - keys[i - 1].time) / (keys[i].time - keys[i - 1].time);
   if(!p.loop)
   {
      span.before = i >= 2 ? i - 2 : 0;
      span.after  = i + 1 < n ? i + 1 : n - 1;
      return true;
   }
   span.before = (i - 2 + n) % n;
   span.after  = (i + 1) % n;
   // A track whose last key repeats the first one length later: wrapping must skip the repeat.
   if(i == 1 && std::fabs(keys[span.before].time - (p.length + keys[span.prev].time)) <= TimeEps) span.before = n - 2;
   // With length 10 and keys at 0, 4 and 10, i = 2 would take key 0 as after, the same pose as key
   // 2; key 1 is the next different one.
   if(i + 1 == n && std::fabs(keys[span.next].time - (p.length + first.time)) <= TimeEps) span.after = 1;
   return true;
}

// a + (b - a)·f per component, inline: sampling runs per bone and frame.
inline Vec Lerp(const Vec &a, const Vec &b, Flt f) { return Vec(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f); }

template<typename K> Vec Blend(const K *keys, const Span &s, Bool linear, Bool perp)
{
   const Vec a = ValueOf(keys[s.prev], perp), b = ValueOf(keys[s.next], perp);
   if(linear) return Lerp(a, b, s.f);
   return CatmullRom(ValueOf(keys[s.before], perp), a, b, ValueOf(keys[s.after], perp), s.f);
}

// One track's value at params.time; false without keys, the value left to the caller.
template<typename K> Bool SampleVec(const Mems<K> &track, const AnimationParams &p, Vec &out)
{
   const Int n = track.elms();
   if(!n) return false;
   const K *const keys = track.data();
   Span span;
   if(n == 1 || !FindSpan(keys, n, p, span)) { out = ValueOf(keys[n == 1 ? 0 : span.prev], false); return true; }
   out = Blend(keys, span, p.linear, false);
   return true;
}

} // namespace

// Offsets 1 and -1 give 2 and 0.5, so opposite offsets cancel out and a negative one shrinks the
// axis without mirroring it.
Flt ScaleFactor(Flt s) { return s >= 0 ? 1 + s : 1 / (1 - s); }

Bool AnimationKeys::sampleOrientation(const AnimationParams &p, AxisPair &orn)const
{
   const Int n = orientations.elms();
   if(!n)
   {
      orn.dir  = Vec(0, 0, 1);
      orn.perp = Vec(0, 1, 0);
      return false;
   }
   const OrientationKey *const keys = orientations.data();
   Span span;
   if(n == 1 || !FindSpan(keys, n, p, span)) orn = keys[n == 1 ? 0 : span.prev].orn;
   else
   {
      orn.dir  = Blend(keys, span, p.linear, false);
      orn.perp = Blend(keys, span, p.linear, true);
   }
   // Blending dir and perp separately generally leaves them neither of unit length nor at right
   // angles, while sampleMatrix takes their cross product as the third axis.
   orn.fix();
   return true;
}

Bool AnimationKeys::samplePosition(const AnimationParams &p, Vec &pos)const
{
   if(SampleVec(positions, p, pos)) return true;
   pos = Vec(0, 0, 0);
   return false;
}

Bool AnimationKeys::sampleScale(const AnimationParams &p, Vec &scale)const
{
   if(SampleVec(scales, p, scale)) return true;
   scale = Vec(0, 0, 0);
   return false;
}

void AnimationKeys::sampleMatrix(const AnimationParams &p, Matrix &m)const
{
   AxisPair orn;
   if(sampleOrientation(p, orn))
   {
      const Vec &a = orn.perp, &b = orn.dir;
      m.x = Vec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x); // cross(perp, dir)
      m.y = orn.perp;
      m.z = orn.dir;
   }
   else static_cast<Matrix3 &>(m).identity();
   // The result can be ignored because a track without keys still writes zero.
   samplePosition(p, m.pos);
   Vec s;
   if(sampleScale(p, s))
   {
      m.x *= ScaleFactor(s.x);
      m.y *= ScaleFactor(s.y);
      m.z *= ScaleFactor(s.z);
   }
}

void AnimationKeys::del()
{
   orientations.del();
   positions.del();
   scales.del();
}

// ---------------------------------------------------------------------------------------------

Animation::Animation()
{
   rootStart.identity();
   rootEnd.identity();
   rootStartInv.identity();
   rootTransform.identity();
}

void Animation::del()
{
   bones.del();
   events.del();
   rootKeys.del();
   flags  = 0;
   length = 0;
   rootStart.identity();
   rootEnd.identity();
   rootStartInv.identity();
   rootTransform.identity();
}

AnimationParams Animation::params(Flt time)const
{
   AnimationParams p;
   p.loop   = (flags & ANIM_LOOP) != 0;
   p.linear = (flags & ANIM_LINEAR) != 0;
   p.length = length;
   p.time   = time;
   return p;
}

void Animation::setRootMatrices()
{
   // In a loop whose last key comes before length, the end sample wraps: keys at 0 and 8 with
   // length 10 give f = 2 / 2 = 1, the first key's pose.
   rootKeys.sampleMatrix(params(0), rootStart);
   rootKeys.sampleMatrix(params(length), rootEnd);
   deriveRootMatrices();
}

void Animation::deriveRootMatrices()
{
   // The inverse must be ready before the product, which is the motion from the start pose to the
   // end pose.
   rootStart.inverse(rootStartInv);
   rootEnd.mulTo(rootStartInv, rootTransform);
}

} // namespace TG
