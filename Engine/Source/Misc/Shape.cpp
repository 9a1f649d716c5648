#include "Misc/Shape.h"

#include "File/File.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace TG {

static_assert(sizeof(OBox) == 72 && sizeof(Pyramid) == 44 && sizeof(Cone) == 36 && sizeof(Capsule) == 32);
static_assert(std::is_trivially_copyable_v<Shape> && std::is_trivially_default_constructible_v<Shape>);

namespace {

constexpr Flt OneThird       = 0.33333334f;
constexpr Flt DegenerateArea = 0.000030517578f;    // 2^-15: below it the circumscribed circle or sphere is unstable
static_assert(std::bit_cast<UInt>(OneThird) == 0x3EAAAAAB && std::bit_cast<UInt>(DegenerateArea) == 0x38000000);

Flt  &At     (Vec &v, Int i)       { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
Flt   At     (const Vec &v, Int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
Vec  &Axis   (Matrix3 &m, Int i)       { return i == 0 ? m.x : i == 1 ? m.y : m.z; }
const Vec &Axis(const Matrix3 &m, Int i) { return i == 0 ? m.x : i == 1 ? m.y : m.z; }

Flt RimFactor(Flt upComponent) // sin of the angle between up and a world axis
{
   const Flt u2 = upComponent * upComponent;
   return u2 >= 1 ? 0 : std::sqrt(1 - u2);
}

Box &Zero(Box &b)
{
   b.min = b.max = Vec(0, 0, 0);
   return b;
}

Box &SegmentBounds(const Vec &a, const Vec &b, Box &out)
{
   out.min = Vec(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z));
   out.max = Vec(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z));
   return out;
}

Box &OBoxBounds(const OBox &o, Box &out)
{
   out.min = out.max = o.box.min * o.matrix;
   for(Int axis = 0; axis < 3; axis++) {
      const Flt extent = At(o.box.max, axis) - At(o.box.min, axis);
      const Vec &a = Axis(o.matrix, axis);
      for(Int i = 0; i < 3; i++) {
         if(At(a, i) > 0) At(out.max, i) += extent * At(a, i);
         else             At(out.min, i) += extent * At(a, i);
      }
   }
   return out;
}

Box &CylinderBounds(const Cylinder &c, Box &out)
{
   const Flt half = c.h * 0.5f;
   for(Int i = 0; i < 3; i++) {
      const Flt e0 = At(c.pos, i) + At(c.up, i) * half, e1 = At(c.pos, i) - At(c.up, i) * half;
      const Flt k = c.r * RimFactor(At(c.up, i));
      At(out.min, i) = std::fmin(e0, e1) - k;
      At(out.max, i) = std::fmax(e0, e1) + k;
   }
   return out;
}

Box &TorusBounds(const Torus &t, Box &out)
{
   for(Int i = 0; i < 3; i++) {
      const Flt half = t.R * RimFactor(At(t.up, i)) + t.r;
      At(out.min, i) = At(t.pos, i) - half;
      At(out.max, i) = At(t.pos, i) + half;
   }
   return out;
}

Box &ConeBounds(const Cone &c, Box &out)
{
   const Vec top = c.pos + c.up * c.h;
   for(Int i = 0; i < 3; i++) {
      const Flt k = RimFactor(At(c.up, i));
      At(out.min, i) = std::fmin(At(c.pos, i) - c.rLow * k, At(top, i) - c.rHigh * k);
      At(out.max, i) = std::fmax(At(c.pos, i) + c.rLow * k, At(top, i) + c.rHigh * k);
   }
   return out;
}

void TransformBox(Box &b, const Matrix &m)
{
   Vec corners[8];
   for(Int i = 0; i < 8; i++)
      corners[i] = Vec(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y, i & 4 ? b.max.z : b.min.z) * m;
   b.from(corners, 8);
}

void TransformOBox(OBox &o, const Matrix &m)
{
   o.matrix *= m;
   for(Int i = 0; i < 3; i++) {
      const Flt l = Axis(o.matrix, i).normalize(); // the box extents carry the scale; a zero axis flattens it
      At(o.box.min, i) *= l;
      At(o.box.max, i) *= l;
   }
}

// up moved as a direction and made unit again; returns the length it had, 0 when it vanished
Flt TransformUp(Vec &up, const Matrix &m)
{
   up *= static_cast<const Matrix3 &>(m);
   return up.normalize();
}

void TransformCylinder(Cylinder &c, const Matrix &m)
{
   const Flt a = m.avgScale();
   c.pos *= m;
   c.h *= TransformUp(c.up, m);
   c.r *= a;
}

void TransformCone(Cone &c, const Matrix &m)
{
   const Flt a = m.avgScale();
   c.pos *= m;
   c.h *= TransformUp(c.up, m);
   c.rLow  *= a;
   c.rHigh *= a;
}

void TransformTorus(Torus &t, const Matrix &m)
{
   const Flt a = m.avgScale();
   t.pos *= m;
   TransformUp(t.up, m);
   t.R *= a;
   t.r *= a;
}

void TransformPyramid(Pyramid &p, const Matrix &m)
{
   const Flt a = m.avgScale();
   p *= m;
   p.fix();
   p.h *= a;
}

void ScaleOBox(OBox &o, const Vec &s)
{
   for(Int i = 0; i < 3; i++) {
      const Flt l = (Axis(o.matrix, i) * s).length();
      At(o.box.min, i) *= l;
      At(o.box.max, i) *= l;
   }
   o.matrix.pos *= s;
}

void ScaleCylinder(Cylinder &c, const Vec &s)
{
   Matrix3 frame;
   frame.setFromY(c.up);
   frame.x *= s; frame.y *= s; frame.z *= s;
   c.up = frame.y;
   c.h *= c.up.normalize();
   c.r *= (frame.x.length() + frame.z.length()) * 0.5f;
   c.pos *= s;
}

// ---- smallest enclosing ball of a few points, by move-to-front on squared radii ----

struct Sphere { Vec c; Flt r2; };

Bool Outside(const Sphere &s, const Vec &p) { return (p - s.c).length2() > s.r2; }

// moves the centre towards p just enough to take it in, keeping the old ball inside the new one
void Grow(Sphere &s, const Vec &p)
{
   const Flt r = std::sqrt(s.r2), d = (p - s.c).length();
   if(!(d > r)) return;
   const Flt grown = (r + d) * 0.5f;
   s.c += (p - s.c) * ((grown - r) / d);
   s.r2 = grown * grown;
}

Sphere OnDiameter(const Vec &a, const Vec &b) { return {(a + b) * 0.5f, (b - a).length2() / 4}; }

Sphere ThroughThree(const Vec &a, const Vec &b, const Vec &c)
{
   const Flt ab2 = (b - a).length2(), ac2 = (c - a).length2(), bc2 = (c - b).length2();
   Sphere s;
   if(ab2 >= ac2 && ab2 >= bc2) { s = OnDiameter(a, b); Grow(s, c); }
   else if(ac2 >= bc2)          { s = OnDiameter(a, c); Grow(s, b); }
   else                         { s = OnDiameter(b, c); Grow(s, a); }

   const Vec u = b - a, v = c - a, n = Cross(u, v);
   const Flt n2 = n.length2();
   if(!(n2 > DegenerateArea)) return s;
   const Vec o = Cross(v * ab2 - u * ac2, n) / (2 * n2); // circumcentre relative to a
   if(o.length2() < s.r2) s = {a + o, o.length2()};
   return s;
}

Sphere ThroughFour(const Vec &a, const Vec &b, const Vec &c, const Vec &d)
{
   Sphere candidates[4] = {ThroughThree(b, c, d), ThroughThree(a, c, d), ThroughThree(a, b, d), ThroughThree(a, b, c)};
   Grow(candidates[0], a);
   Grow(candidates[1], b);
   Grow(candidates[2], c);
   Grow(candidates[3], d);
   Sphere best = candidates[0];
   for(Int i = 1; i < 4; i++) if(candidates[i].r2 < best.r2) best = candidates[i];

   const Vec b1 = b - a, c1 = c - a, d1 = d - a;
   const Flt t = Dot(b1, Cross(c1, d1));
   if(!(std::fabs(t) > DegenerateArea)) return best;
   const Vec o = (Cross(c1, d1) * b1.length2() + Cross(d1, b1) * c1.length2() + Cross(b1, c1) * d1.length2()) / (2 * t);
   if(o.length2() < best.r2) best = {a + o, o.length2()};
   return best;
}

Sphere OfSupport(const Vec *s, Int n) // s newest first
{
   switch(n) {
      case 1:  return {s[0], 0};
      case 2:  return OnDiameter(s[0], s[1]);
      case 3:  return ThroughThree(s[0], s[1], s[2]);
      default: return ThroughFour(s[0], s[1], s[2], s[3]);
   }
}

void MoveToFront(Vec *list, Int i)
{
   const Vec p = list[i];
   std::memmove(list + 1, list, sizeof(Vec) * size_t(i));
   list[0] = p;
}

void BallOverRun(Vec *run, Int k, const Vec *support, Int n, Sphere &s)
{
   s = OfSupport(support, n);
   if(n == 4) return;
   for(Int i = 0; i < k; i++) {
      if(!Outside(s, run[i])) continue;
      MoveToFront(run, i);
      Vec next[4];
      next[0] = run[0];
      for(Int j = 0; j < n; j++) next[j + 1] = support[j];
      BallOverRun(run + 1, i, next, n + 1, s);
   }
}

constexpr Int Directions = 7;                      // x, y, z, x+y+z, x+y-z, x-y+z, x-y-z

Flt Along(const Vec &p, Int direction)
{
   switch(direction) {
      case 0:  return p.x;
      case 1:  return p.y;
      case 2:  return p.z;
      case 3:  return p.x + p.y + p.z;
      case 4:  return p.x + p.y - p.z;
      case 5:  return p.x - p.y + p.z;
      default: return p.x - p.y - p.z;
   }
}

// min and max along each direction, in the order min x, max x, min y, ...; ties keep the highest index
void ExtremePoints(const Vec *points, Int count, Vec (&list)[Directions * 2])
{
   for(Int d = 0; d < Directions; d++) {
      Int lo = count - 1, hi = count - 1;
      Flt loValue = Along(points[lo], d), hiValue = loValue;
      for(Int i = count - 2; i >= 0; i--) {
         const Flt v = Along(points[i], d);
         if(v < loValue) { loValue = v; lo = i; }
         if(v > hiValue) { hiValue = v; hi = i; }
      }
      list[d * 2]     = points[lo];
      list[d * 2 + 1] = points[hi];
   }
}

} // namespace

Extent Box::transformedExtent(const Matrix &m)const
{
   const auto lower  = [](Flt a, Flt b) { return a < b ? a : b; };
   const auto higher = [](Flt a, Flt b) { return a > b ? a : b; };
   Vec lo, hi;
   for(Int i = 0; i < 8; i++)
   {
      const Vec corner{(i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z};
      const Vec p = corner * m;
      if(!i) lo = hi = p;
      else
      {
         lo = {lower(lo.x, p.x), lower(lo.y, p.y), lower(lo.z, p.z)};
         hi = {higher(hi.x, p.x), higher(hi.y, p.y), higher(hi.z, p.z)};
      }
   }
   Extent e;
   e.ext = (hi - lo) * 0.5f;
   e.pos = lo + e.ext;
   return e;
}

Bool Box::from(const Vec *points, Int count)
{
   if(!points || count <= 0) { Zero(*this); return false; }
   min = max = points[0];
   for(Int i = 1; i < count; i++)
      for(Int c = 0; c < 3; c++) {
         const Flt v = At(points[i], c);
         if(v < At(min, c)) At(min, c) = v;
         else if(v > At(max, c)) At(max, c) = v;
      }
   return true;
}

void Box::edgesX(Vec (&edges)[8])const
{
   const Flt ys[4] = {min.y, max.y, min.y, max.y}, zs[4] = {min.z, min.z, max.z, max.z};
   for(Int i = 0; i < 4; i++) {
      edges[i * 2]     = Vec(min.x, ys[i], zs[i]);
      edges[i * 2 + 1] = Vec(max.x, ys[i], zs[i]);
   }
}

Bool Ball::from(const Vec *points, Int count)
{
   if(!points || count < 1) { pos = Vec(0, 0, 0); r = 0; return false; }
   Vec list[Directions * 2];
   ExtremePoints(points, count, list);

   Sphere s = {list[0], 0};
   for(Int j = 0; j < Directions * 2; j++) {
      if(!Outside(s, list[j])) continue;
      MoveToFront(list, j);
      BallOverRun(list + 1, j, list, 1, s);
   }
   for(Int i = count - 1; i >= 0; i--) Grow(s, points[i]); // the extremes' ball may miss inner points
   pos = s.c;
   r = std::sqrt(s.r2);
   return true;
}

Int Recti::width ()const { return max.x - min.x; }
Int Recti::height()const { return max.y - min.y; }

void OBox::corners(Vec (&points)[8])const
{
   const Vec step[3] = {matrix.x * (box.max.x - box.min.x), matrix.y * (box.max.y - box.min.y), matrix.z * (box.max.z - box.min.z)};
   points[0] = box.min * matrix;
   for(Int i = 1; i < 8; i++) {
      const Int top = i >= 4 ? 2 : i >= 2 ? 1 : 0; // reach corner i from the corner without its highest bit
      points[i] = points[i & ~(1 << top)] + step[top];
   }
}

void Pyramid::points(Vec (&out)[5])const
{
   const Vec base = pos + dir * h, c = Cross(perp, dir);
   const Flt f = h * scale;
   out[0] = pos;
   out[1] = base + (perp - c) * f;
   out[2] = base + (perp + c) * f;
   out[3] = base + (c - perp) * f;
   out[4] = base - (c + perp) * f;
}

Box &Capsule::box(Box &out)const
{
   const Flt reach = h * 0.5f - r; // how far the end centres stand out beyond the radius
   for(Int i = 0; i < 3; i++) {
      const Flt half = h > 2 * r ? r + std::fabs(At(up, i)) * reach : r;
      At(out.min, i) = At(pos, i) - half;
      At(out.max, i) = At(pos, i) + half;
   }
   return out;
}

Capsule &Capsule::scale(const Vec &s)
{
   pos *= s;
   up  *= s;
   h   *= up.normalize();
   r   *= (std::fabs(s.x) + std::fabs(s.y) + std::fabs(s.z)) * OneThird;
   return *this;
}

Capsule &Capsule::transform(const Matrix &m)
{
   const Flt a = m.avgScale();
   pos *= m;
   h *= TransformUp(up, m);
   r *= a;
   return *this;
}

Box &Shape::box(Box &out)const
{
   switch(type) {
      case SHAPE_POINT:    out.min = out.max = point; return out;
      case SHAPE_SEGMENT:  return SegmentBounds(segment.a, segment.b, out);
      case SHAPE_RECT:     out.min = Vec(rect.min.x, rect.min.y, 0); out.max = Vec(rect.max.x, rect.max.y, 0); return out;
      case SHAPE_BOX:      return out = aabox;
      case SHAPE_OBOX:     return OBoxBounds(obox, out);
      case SHAPE_CIRCLE:
         out.min = Vec(circle.pos.x - circle.r, circle.pos.y - circle.r, 0);
         out.max = Vec(circle.pos.x + circle.r, circle.pos.y + circle.r, 0);
         return out;
      case SHAPE_BALL:
         out.min = ball.pos - Vec(ball.r, ball.r, ball.r);
         out.max = ball.pos + Vec(ball.r, ball.r, ball.r);
         return out;
      case SHAPE_CAPSULE:  return capsule.box(out);
      case SHAPE_CYLINDER: return CylinderBounds(cylinder, out);
      case SHAPE_TORUS:    return TorusBounds(torus, out);
      case SHAPE_CONE:     return ConeBounds(cone, out);
      case SHAPE_PYRAMID: {
         Vec p[5];
         pyramid.points(p);
         out.from(p, 5);
         return out;
      }
      default:             return Zero(out);
   }
}

Shape &Shape::transform(const Matrix &m)
{
   switch(type) {
      case SHAPE_POINT:    point *= m; break;
      case SHAPE_SEGMENT:  segment.a *= m; segment.b *= m; break;
      case SHAPE_BOX:      TransformBox(aabox, m); break;
      case SHAPE_OBOX:     TransformOBox(obox, m); break;
      case SHAPE_BALL:     ball.pos *= m; ball.r *= m.avgScale(); break;
      case SHAPE_CAPSULE:  capsule.transform(m); break;
      case SHAPE_CYLINDER: TransformCylinder(cylinder, m); break;
      case SHAPE_TORUS:    TransformTorus(torus, m); break;
      case SHAPE_CONE:     TransformCone(cone, m); break;
      case SHAPE_PYRAMID:  TransformPyramid(pyramid, m); break;
      default:             break; // rect, circle and plane are left as they are
   }
   return *this;
}

Shape &Shape::scale(const Vec &s)
{
   const Flt mean = (s.x + s.y + s.z) * OneThird; // signed: a mirrored axis shrinks the uniform factor
   switch(type) {
      case SHAPE_POINT:    point *= s; break;
      case SHAPE_SEGMENT:  segment.a *= s; segment.b *= s; break;
      case SHAPE_RECT:     rect.min.x *= s.x; rect.max.x *= s.x; rect.min.y *= s.y; rect.max.y *= s.y; break;
      case SHAPE_BOX:      aabox.min *= s; aabox.max *= s; break;
      case SHAPE_OBOX:     ScaleOBox(obox, s); break;
      case SHAPE_CIRCLE:   circle.r *= mean; circle.pos.x *= mean; circle.pos.y *= mean; break;
      case SHAPE_BALL:     ball.r *= mean; ball.pos *= mean; break;
      case SHAPE_CAPSULE:  capsule.scale(s); break;
      case SHAPE_CYLINDER: ScaleCylinder(cylinder, s); break;
      case SHAPE_TORUS:    torus.R *= mean; torus.r *= mean; torus.pos *= mean; break;
      case SHAPE_CONE:     cone.rLow *= mean; cone.rHigh *= mean; cone.h *= mean; cone.pos *= mean; break;
      case SHAPE_PYRAMID:  pyramid.pos *= mean; pyramid.h *= mean; break;
      default:             break;
   }
   return *this;
}

/******************************************************************************/
// stored form: version 0, the type byte, the primitive's floats (a ball stores r before pos)
/******************************************************************************/
namespace {
constexpr Int StoredPayload[] = {0, 12, 24, 16, 24, 72, 12, 16, 32, 32, 32, 36, 44, 24};
} // namespace

Bool Shape::load(File &f)
{
   type = SHAPE_NONE;
   if(f.getVarUInt() != 0) return false;
   const Byte stored = f.getByte();
   if(stored >= Byte(sizeof(StoredPayload) / sizeof(StoredPayload[0]))) return false;

   Byte payload[72] = {};
   f.get(payload, StoredPayload[stored]); // a short read leaves zeros and clears 'ok'
   if(!f.ok()) return false;

   type = ShapeType(stored);
   if(type == SHAPE_BALL)
   {
      std::memcpy(&ball.r, payload, 4);
      std::memcpy(&ball.pos, payload + 4, 12);
   }
   else std::memcpy(&obox, payload, StoredPayload[stored]); // the union's largest member covers every payload
   return true;
}

} // namespace TG
