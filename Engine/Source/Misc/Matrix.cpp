/*
 * Carries out the transform arithmetic on bare float rows, which stay float even where the
 * translation is double. Products reduce to one direction formula, DirectionTimes, applied to each
 * row, with the translation added only for points. Results that could overlap their inputs are
 * built in locals and stored afterwards. CamMatrix is the one piece of shared state, read by
 * WorldToCamera.
 */
#include "Misc/Matrix.h"

#include <bit>
#include <cmath>
#include <type_traits>

namespace TG {

static_assert(sizeof(Matrix3) == 36 && sizeof(Matrix) == 48, "stored forms are the bare floats");
static_assert(std::is_trivially_copyable_v<Matrix> && std::is_trivially_default_constructible_v<Matrix>);

MatrixPosD CamMatrix = {{Vec(1, 0, 0), Vec(0, 1, 0), Vec(0, 0, 1)}, VecD(0, 0, 0)};

namespace {

constexpr Flt OneThird    = 0.33333334f;
constexpr Flt PerpMinLen2 = 9.313226e-10f;         // 2^-30: below it the remainder's direction is noise
// Pins the exact bit patterns, so a retyped decimal that rounds to another float fails to compile.
static_assert(std::bit_cast<UInt>(OneThird) == 0x3EAAAAAB && std::bit_cast<UInt>(PerpMinLen2) == 0x30800000);

Vec DirectionTimes(const Vec &v, const Matrix3 &m) { return m.x * v.x + m.y * v.y + m.z * v.z; }

void Transpose(Matrix3 &m)
{
   Flt t;
   t = m.x.y; m.x.y = m.y.x; m.y.x = t;
   t = m.x.z; m.x.z = m.z.x; m.z.x = t;
   t = m.y.z; m.y.z = m.z.y; m.z.y = t;
}

// Turns length L into 1/L: (0, 2, 0) becomes (0, 0.5, 0). A zero or NaN vector stays as it is.
void DivideByLength2(Vec &v)
{
   const Flt l2 = v.length2();
   if(l2 != 0 && !std::isnan(l2)) v /= l2;
}

} // namespace

Vec operator*(const Vec &v, const Matrix3 &m) { return DirectionTimes(v, m); }
Vec operator*(const Vec &v, const Matrix  &m) { return DirectionTimes(v, m) + m.pos; }

Vec &Vec::operator*=(const Matrix3 &m) { return *this = *this * m; }
Vec &Vec::operator*=(const Matrix  &m) { return *this = *this * m; }

Matrix3 &Matrix3::identity()
{
   x = Vec(1, 0, 0);
   y = Vec(0, 1, 0);
   z = Vec(0, 0, 1);
   return *this;
}

void Matrix3::mulTo(const Matrix3 &m, Matrix3 &dest)const
{
   const Matrix3 r = {x * m, y * m, z * m}; // computed whole before dest, which may alias either side
   dest = r;
}

Matrix3 &Matrix3::mul(const Matrix3 &m)
{
   mulTo(m, *this);
   return *this;
}

Matrix3 &Matrix3::divideAxesByLength2()
{
   DivideByLength2(x);
   DivideByLength2(y);
   DivideByLength2(z);
   return *this;
}

Matrix3 &Matrix3::normalize()
{
   // stops at the first degenerate axis: the identity overwrites whatever is left
   if(x.normalize() == 0 || y.normalize() == 0 || z.normalize() == 0) identity();
   return *this;
}

Flt Matrix3::avgScale()const { return (x.length() + y.length() + z.length()) * OneThird; }

// The Rodrigues term along the axis is left out, so x and z must be perpendicular to y for a true
// rotation. From the identity, a quarter turn takes x to (0, 0, -1) and z to (1, 0, 0).
Matrix3 &Matrix3::rotateAboutOwnY(Flt angle)
{
   Vec axis = y;
   if(axis.normalize() == 0) return *this;
   const Flt c = std::cos(angle), s = std::sin(angle);
   x = x * c + Cross(axis, x) * s;
   z = z * c + Cross(axis, z) * s;
   return *this;
}

// The argument must not be one of this matrix's own axes, since x is stored before the later rows
// read it. A quarter turn about (0, 0, 1) gives x = (0, 1, 0) and y = (-1, 0, 0).
Matrix3 &Matrix3::setRotate(const Vec &a, Flt angle)
{
   const Flt c = std::cos(angle), s = std::sin(angle), t = 1 - c;
   x = Vec(c + t * a.x * a.x,       t * a.x * a.y + s * a.z, t * a.x * a.z - s * a.y);
   y = Vec(t * a.y * a.x - s * a.z, c + t * a.y * a.y,       t * a.y * a.z + s * a.x);
   z = Vec(t * a.z * a.x + s * a.y, t * a.z * a.y - s * a.x, c + t * a.z * a.z);
   return *this;
}

Matrix3 &Matrix3::setFromX(const Vec &dir)
{
   x = dir;
   y = PerpN(dir);
   z = Cross(x, y);
   return *this;
}

Matrix3 &Matrix3::setFromY(const Vec &dir)
{
   y = dir;
   z = PerpN(dir);
   x = Cross(y, z);
   return *this;
}

// x comes from y × z, in that order, to keep the axes right-handed.
Matrix3 &Matrix3::setFromZ(const Vec &dir)
{
   z = dir;
   y = PerpN(dir);
   x = Cross(y, z);
   return *this;
}

Matrix &Matrix::identity()
{
   Matrix3::identity();
   pos = Vec(0, 0, 0);
   return *this;
}

void Matrix::mulTo(const Matrix &m, Matrix &dest)const
{
   const Vec p = pos * m; // before dest is written: dest may be m
   Matrix3::mulTo(m, dest);
   dest.pos = p;
}

Matrix &Matrix::operator*=(const Matrix &m)
{
   mulTo(m, *this);
   return *this;
}

// Transposing undoes the rotation and leaves rows of length s, which the division turns into 1/s.
// With scale 2 and pos (6, 0, 0), the result has scale 0.5 and pos (-3, 0, 0).
void Matrix::inverse(Matrix &dest)const
{
   const Vec p = pos; // dest may be this matrix
   Matrix3 axes = *this;
   Transpose(axes);
   axes.divideAxesByLength2();
   static_cast<Matrix3 &>(dest) = axes;
   dest.pos = -(axes.x * p.x + axes.y * p.y + axes.z * p.z);
}

Matrix &Matrix::setPosFromX(const Vec &position, const Vec &dir)
{
   setFromX(dir);
   pos = position;
   return *this;
}

Bool AxisPair::fix()
{
   if(dir.normalize() == 0) return false;
   perp -= dir * Dot(perp, dir);
   // A NaN remainder fails this comparison too and gets the replacement direction.
   if(perp.length2() > PerpMinLen2) perp.normalize();
   else perp = PerpN(dir);
   return true;
}

AxisPairPos &AxisPairPos::operator*=(const Matrix &m)
{
   // The cast selects the direction overload; the Matrix one would add the translation.
   dir  *= static_cast<const Matrix3 &>(m);
   perp *= static_cast<const Matrix3 &>(m);
   pos  *= m;
   return *this;
}

void Transform(VecD *v, const MatrixPosD &m, Int count)
{
   if(!v) return;
   for(Int i = 0; i < count; i++) {
      // Copied because each output component reads all three inputs.
      const VecD p = v[i];
      v[i] = VecD(p.x * m.x.x + p.y * m.y.x + p.z * m.z.x + m.pos.x,
                  p.x * m.x.y + p.y * m.y.y + p.z * m.z.y + m.pos.y,
                  p.x * m.x.z + p.y * m.y.z + p.z * m.z.z + m.pos.z);
   }
}

void TransformNormals(Vec *v, const Matrix3 &m, Int count)
{
   if(!v) return;
   for(Int i = 0; i < count; i++) {
      v[i] *= m;
      v[i].normalize();
   }
}

Vec WorldToCamera(const VecD &p)
{
   // Subtracting in double before narrowing keeps detail far from the origin: 10000000.25 against
   // a camera at 10000000 gives 0.25, which float coordinates would lose.
   const VecD dd = p - CamMatrix.pos;
   const Vec d(Flt(dd.x), Flt(dd.y), Flt(dd.z));
   // Dot products with the axes undo the camera's rotation only while those axes are unit and
   // perpendicular.
   return Vec(Dot(d, CamMatrix.x), Dot(d, CamMatrix.y), Dot(d, CamMatrix.z));
}

} // namespace TG
