#pragma once
// Matrices with row vectors: the axes are the rows, a point p maps to p.x·x + p.y·y + p.z·z + pos,
// and a·b means first a, then b. Stored forms are the bare floats: Matrix3 36 bytes, Matrix 48,
// Matrix4 64.
#include "Misc/Vec.h"

namespace TG {

struct Matrix3 {                                   // the three axes of a linear transform
   Vec x, y, z;

   Matrix3 &identity();
   Matrix3 &mul   (const Matrix3 &m);              // this = this·m; m may be this matrix
   void     mulTo (const Matrix3 &m, Matrix3 &dest)const; // dest = this·m; dest may be this or m
   Matrix3 &divideAxesByLength2();                 // each axis over its squared length: the normal matrix of perpendicular axes
   Matrix3 &normalize();                           // unit axes; the identity when any axis has zero or NaN length
   Flt      avgScale()const;                       // mean of the axis lengths
   Matrix3 &rotateAboutOwnY(Flt angle);            // turns x and z about the normalised y; zero or NaN y changes nothing
   Matrix3 &setRotate(const Vec &axis, Flt angle); // right-handed rotation about a unit axis
   Matrix3 &setFromX (const Vec &dir);             // x = dir, the others perpendicular; dir must be unit
   Matrix3 &setFromY (const Vec &dir);
   Matrix3 &setFromZ (const Vec &dir);
};

struct Matrix : Matrix3 {                          // affine transform: axes, then translation
   Vec pos;

   Matrix &identity();
   Matrix &operator*=(const Matrix &m);            // this = this·m
   void    mulTo  (const Matrix &m, Matrix &dest)const; // dest = this·m; any of the three may be the same object
   void    inverse(Matrix &dest)const;             // exact for rotations with a uniform scale; dest may be this
   Matrix &setPosFromX(const Vec &pos, const Vec &dir);
};

struct Matrix4 {                                   // a full 4x4 transform (projections): four axes of four components
   Vec4 x, y, z, pos;
};

struct MatrixPosD : Matrix3 {                      // camera and world placement: double-precision translation
   VecD pos;
};

struct AxisPair {                                  // orientation given by two perpendicular unit directions
   Vec dir, perp;

   Bool fix();                                     // unit dir, unit perp perpendicular to it; false and unchanged for a zero or NaN dir
};

struct AxisPairPos : AxisPair {
   Vec pos;

   AxisPairPos &operator*=(const Matrix &m);       // dir and perp as directions, pos as a point; nothing normalised
};

Vec operator*(const Vec &v, const Matrix3 &m);    // as a direction
Vec operator*(const Vec &v, const Matrix  &m);    // as a point

void Transform       (VecD *v, const MatrixPosD &m, Int count); // points, in double; null or count <= 0 does nothing
void TransformNormals(Vec  *v, const Matrix3    &m, Int count); // v·m normalised; pass the normal matrix
Vec  WorldToCamera   (const VecD &p);              // camera-space position relative to CamMatrix

extern MatrixPosD CamMatrix;                       // the current camera; identity until the camera code sets it

} // namespace TG
