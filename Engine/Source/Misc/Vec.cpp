#include "Misc/Vec.h"

#include "Misc/Str.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <type_traits>

namespace TG {

static_assert(sizeof(Vec2) == 8 && sizeof(Vec) == 12 && sizeof(Vec4) == 16, "stored forms are the bare floats");
static_assert(sizeof(Vec2i) == 8 && sizeof(Vec3i) == 12 && sizeof(VecD) == 24);
static_assert(std::is_trivially_copyable_v<Vec> && std::is_trivially_default_constructible_v<Vec>);
static_assert(std::endian::native == std::endian::little, "in-memory floats double as the stored little-endian form");

namespace {

constexpr Flt PiF           = 3.1415927f;
constexpr Flt TwoPiF        = 6.2831855f;
constexpr Flt TwoOverPi     = 0.63661975f;
constexpr Flt WrapTolerance = 0.000030517578f;      // 2^-15
constexpr Flt WrapUpper     = 0.9999695f;           // 1 - 2^-15
static_assert(std::bit_cast<UInt>(PiF) == 0x40490FDB && std::bit_cast<UInt>(TwoPiF) == 0x40C90FDB);
static_assert(std::bit_cast<UInt>(TwoOverPi) == 0x3F22F983 && std::bit_cast<UInt>(FLT_MAX) == 0x7F7FFFFF);
static_assert(std::bit_cast<UInt>(WrapTolerance) == 0x38000000 && std::bit_cast<UInt>(WrapUpper) == 0x3F7FFE00);

Bool Divisible(Flt length) { return length != 0 && !std::isnan(length); }

// d - floor(d) with the floor taken through a 32-bit integer; 0 outside its range
Flt WrapFraction(Flt d)
{
   if(!(d >= -2147483648.0f && d < 2147483648.0f)) return 0;
   Int whole = Int(d);
   if(d < 0 && Flt(whole) != d) whole--;
   return d - Flt(whole);
}

Bool WrapMatches(Flt a, Flt b)
{
   const Flt f = WrapFraction(a - b);
   return f <= WrapTolerance || f >= WrapUpper;
}

} // namespace

Bool operator==(const Vec &a, const Vec &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
Vec2 operator-(const Vec2 &a, const Vec2 &b) { return Vec2(a.x - b.x, a.y - b.y); }
Bool operator==(const Vec2 &a, const Vec2 &b) { return a.x == b.x && a.y == b.y; }
Bool operator==(const Vec4 &a, const Vec4 &b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
Bool operator==(const Vec2i &a, const Vec2i &b) { return a.x == b.x && a.y == b.y; }
Bool operator==(const Vec3i &a, const Vec3i &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
VecD operator-(const VecD &a, const VecD &b) { return VecD(a.x - b.x, a.y - b.y, a.z - b.z); }
Bool operator==(const VecD &a, const VecD &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

Vec CrossN(const Vec &a, const Vec &b)
{
   Vec c = Cross(a, b);
   c.normalize();
   return c;
}

Vec PerpN(const Vec &v)
{
   Vec p = std::fabs(v.x) >= std::fabs(v.z) ? Vec(-v.y, v.x, 0) : Vec(0, v.z, -v.y);
   p.normalize();
   return p;
}

void NormalizeVecs(Vec *v, Int count)
{
   if(!v) return;
   for(Int i = 0; i < count; i++) v[i].normalize();
}

Flt AngleBetween(const Vec &a, const Vec &b) { return std::atan2(Cross(a, b).length(), Dot(a, b)); }

Flt SignedCosSqr(const Vec &a, const Vec &b)
{
   const Flt d = Dot(a, b);
   const Flt g = a.length2() * b.length2();
   if(!Divisible(g)) return 0;
   return d * std::fabs(d) / g;
}

Flt DistPointLine(const Vec &point, const Vec &linePoint, const Vec &lineDir)
{
   const Vec d = point - linePoint;
   return (d - lineDir * Dot(d, lineDir)).length();
}

Vec CatmullRom(const Vec &p0, const Vec &p1, const Vec &p2, const Vec &p3, Flt t)
{
   const Flt t2 = t * t, t3 = t2 * t;
   const Flt w0 = t2 - (t3 + t) * 0.5f;
   const Flt w1 = 1.5f * t3 - 2.5f * t2 + 1;
   const Flt w3 = (t3 - t2) * 0.5f;
   const Flt w2 = 1 - w0 - w1 - w3; // the remainder keeps the weights summing to exactly 1
   return p0 * w0 + p1 * w1 + p2 * w2 + p3 * w3;
}

Flt NavigationScore(Flt d2, Flt along)
{
   if(!(d2 > 0)) return 0;
   const Flt c = std::sqrt(d2);
   const Flt cos = along / c;
   if(cos >= 1) return c;
   if(!(cos > -1)) return FLT_MAX;
   const Flt e = std::acos(cos) * TwoOverPi; // 1 at 90 degrees off the direction
   if(e >= 1) return FLT_MAX;
   return c / (1 - e);
}

Flt AngleDelta(const Vec2 &from, const Vec2 &to)
{
   Flt d = std::atan2(to.y, to.x) - std::atan2(from.y, from.x);
   if(std::fabs(d) > PiF) d -= std::copysign(TwoPiF, d);
   return d;
}

Bool EqualWrap(const Vec2 &a, const Vec2 &b) { return WrapMatches(a.x, b.x) && WrapMatches(a.y, b.y); }

Bool TriBounds2(const Vec2 *tri, Vec2 &min, Vec2 &max)
{
   if(!tri) return false;
   min = max = tri[0];
   for(Int i = 1; i < 3; i++) {
      if(tri[i].x < min.x) min.x = tri[i].x; else if(tri[i].x > max.x) max.x = tri[i].x;
      if(tri[i].y < min.y) min.y = tri[i].y; else if(tri[i].y > max.y) max.y = tri[i].y;
   }
   return true;
}

Int Compare(const Vec2i &a, const Vec2i &b)
{
   if(a.y != b.y) return a.y < b.y ? -1 : 1;
   if(a.x != b.x) return a.x < b.x ? -1 : 1;
   return 0;
}

Str &operator+=(Str &s, const Vec &v)
{
   s += v.x;
   s += ", ";
   s += v.y;
   s += ", ";
   return s += v.z;
}

Str &operator+=(Str &s, const Vec2i &v)
{
   s += v.x;
   s += ", ";
   return s += v.y;
}

Str operator+(const Str &s, const Vec2i &v)
{
   Str r(s, 24);
   r += v;
   return r;
}

} // namespace TG
