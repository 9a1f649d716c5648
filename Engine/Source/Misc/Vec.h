#pragma once
// Small value vectors. Plain records: no constructor work, components in declaration order, so a Vec
// is exactly its three little-endian floats (12 bytes) wherever it is stored.
// Zero-length rule: whatever divides by a length leaves the value unchanged when the length is 0 or NaN.
#include "Misc/Base.h"

namespace TG {

struct Str;
struct Matrix3;
struct Matrix;

struct Vec2 {                                      // 2-D point or direction
   Flt x, y;

   Vec2() = default;
   constexpr Vec2(Flt x, Flt y) : x(x), y(y) {}
};

struct Vec {                                       // 3-D point or direction
   Flt x, y, z;

   Vec() = default;
   constexpr Vec(Flt x, Flt y, Flt z) : x(x), y(y), z(z) {}

   Flt length   ()const;
   Flt length2  ()const;                           // squared length
   Flt normalize();                                // returns the old length; 0 and unchanged for a zero or NaN vector
   Flt setLength(Flt length);                      // returns the old length; 0 and unchanged for a zero or NaN vector

   Vec &operator+=(const Vec &v);
   Vec &operator-=(const Vec &v);
   Vec &operator*=(const Vec &v);                  // per component
   Vec &operator*=(Flt f);
   Vec &operator/=(Flt f);
   Vec &operator*=(const Matrix3 &m);              // as a direction: x·m.x + y·m.y + z·m.z
   Vec &operator*=(const Matrix  &m);              // as a point: the direction transform plus m.pos
};

struct Vec4 {                                      // colours, planes, packed parameters
   Flt x, y, z, w;

   Vec4() = default;
   constexpr Vec4(Flt x, Flt y, Flt z, Flt w) : x(x), y(y), z(z), w(w) {}
};

struct Vec2i {                                     // integer grid coordinate
   Int x, y;

   Vec2i() = default;
   constexpr Vec2i(Int x, Int y) : x(x), y(y) {}
};

struct Vec3i {                                     // integer triple (noise tiling periods)
   Int x, y, z;

   Vec3i() = default;
   constexpr Vec3i(Int x, Int y, Int z) : x(x), y(y), z(z) {}
};

struct VecD {                                      // world position in double precision
   Dbl x, y, z;

   VecD() = default;
   constexpr VecD(Dbl x, Dbl y, Dbl z) : x(x), y(y), z(z) {}
   constexpr explicit VecD(const Vec &v) : x(v.x), y(v.y), z(v.z) {}
};

Vec  operator+(const Vec &a, const Vec &b);
Vec  operator-(const Vec &a, const Vec &b);
Vec  operator-(const Vec &v);
Vec  operator*(const Vec &a, const Vec &b);        // per component
Vec  operator*(const Vec &v, Flt f);
Vec  operator*(Flt f, const Vec &v);
Vec  operator/(const Vec &v, Flt f);
Bool operator==(const Vec &a, const Vec &b);
Vec2 operator-(const Vec2 &a, const Vec2 &b);
Bool operator==(const Vec2 &a, const Vec2 &b);
Bool operator==(const Vec4 &a, const Vec4 &b);
Bool operator==(const Vec2i &a, const Vec2i &b);
Bool operator==(const Vec3i &a, const Vec3i &b);
VecD operator-(const VecD &a, const VecD &b);
Bool operator==(const VecD &a, const VecD &b);

Flt  Dot          (const Vec &a, const Vec &b);
Vec  Cross        (const Vec &a, const Vec &b);
Vec  CrossN       (const Vec &a, const Vec &b);   // normalised; zero for parallel or zero inputs
Vec  PerpN        (const Vec &v);                 // a unit direction perpendicular to v (zero-length rule)
void NormalizeVecs(Vec *v, Int count);            // null or count <= 0 does nothing
Flt  AngleBetween (const Vec &a, const Vec &b);   // unsigned, 0 to pi
Flt  SignedCosSqr (const Vec &a, const Vec &b);   // squared cosine with the cosine's sign; 0 for a zero vector
Flt  DistPointLine(const Vec &point, const Vec &linePoint, const Vec &lineDir); // lineDir must be unit
Vec  CatmullRom   (const Vec &p0, const Vec &p1, const Vec &p2, const Vec &p3, Flt t); // p1 at t = 0, p2 at t = 1

Flt  NavigationScore(Flt d2, Flt along);          // directional navigation rank, lower is better
Flt  AngleDelta     (const Vec2 &from, const Vec2 &to); // signed turn in [-pi, pi]
Bool EqualWrap      (const Vec2 &a, const Vec2 &b);     // differ by whole numbers, within 2^-15
Bool TriBounds2     (const Vec2 *tri, Vec2 &min, Vec2 &max); // tri holds 3 points; false and untouched for null

Int  Compare   (const Vec2i &a, const Vec2i &b);  // y first, then x
Str &operator+=(Str &s, const Vec   &v);          // "x, y, z", three decimals each
Str &operator+=(Str &s, const Vec2i &v);          // "x, y"
Str  operator+ (const Str &s, const Vec2i &v);

// --- inline: the small operations of the mesh and geometry loops; each the same operations in the
// same order as written, so their results do not depend on where they are compiled.

inline Flt Vec::length2()const { return x * x + y * y + z * z; }
inline Flt Vec::length ()const { return __builtin_sqrtf(length2()); }

inline Flt Vec::normalize()
{
   const Flt l = length();
   if(l == 0 || __builtin_isnan(l)) return 0;
   x /= l; y /= l; z /= l;
   return l;
}

inline Flt Vec::setLength(const Flt newLength)
{
   const Flt l = length();
   if(l == 0 || __builtin_isnan(l)) return 0;
   *this *= newLength / l;
   return l;
}

inline Vec &Vec::operator+=(const Vec &v) { x += v.x; y += v.y; z += v.z; return *this; }
inline Vec &Vec::operator-=(const Vec &v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
inline Vec &Vec::operator*=(const Vec &v) { x *= v.x; y *= v.y; z *= v.z; return *this; }
inline Vec &Vec::operator*=(const Flt f)  { x *= f; y *= f; z *= f; return *this; }
inline Vec &Vec::operator/=(const Flt f)  { x /= f; y /= f; z /= f; return *this; }

inline Vec operator+(const Vec &a, const Vec &b) { return Vec(a.x + b.x, a.y + b.y, a.z + b.z); }
inline Vec operator-(const Vec &a, const Vec &b) { return Vec(a.x - b.x, a.y - b.y, a.z - b.z); }
inline Vec operator-(const Vec &v)               { return Vec(-v.x, -v.y, -v.z); }
inline Vec operator*(const Vec &a, const Vec &b) { return Vec(a.x * b.x, a.y * b.y, a.z * b.z); }
inline Vec operator*(const Vec &v, const Flt f)  { return Vec(v.x * f, v.y * f, v.z * f); }
inline Vec operator*(const Flt f, const Vec &v)  { return v * f; }
inline Vec operator/(const Vec &v, const Flt f)  { return Vec(v.x / f, v.y / f, v.z / f); }

inline Flt Dot(const Vec &a, const Vec &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

inline Vec Cross(const Vec &a, const Vec &b)
{
   return Vec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

} // namespace TG
