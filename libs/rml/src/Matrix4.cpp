/*
 * Builds 4x4 float matrices addressed as (row, column), with translation in column 3, so a product
 * applies its right operand to a column vector first.
 */
#include "RmlUi/Core/Matrix4.h"

namespace Rml {

Matrix4f Matrix4f::Identity()
{
   Matrix4f m;
   for(int i = 0; i < 4; ++i) m(i, i) = 1.f;
   return m;
}

Matrix4f Matrix4f::Translate(float x, float y, float z)
{
   Matrix4f m = Identity();
   m(0, 3) = x;
   m(1, 3) = y;
   m(2, 3) = z;
   return m;
}

// Maps the box [left, right] x [bottom, top] x [-z_near, -z_far] to the cube [-1, 1]^3.
Matrix4f Matrix4f::ProjectOrtho(float left, float right, float bottom, float top, float z_near, float z_far)
{
   // With left 0 and right 800, m(0, 0) is 0.0025 and m(0, 3) is -1, so x = 0 gives -1 and x = 800
   // gives 1.
   Matrix4f m;
   m(0, 0) = 2.f / (right - left);
   m(1, 1) = 2.f / (top - bottom);
   m(2, 2) = -2.f / (z_far - z_near);
   m(0, 3) = -(right + left) / (right - left);
   m(1, 3) = -(top + bottom) / (top - bottom);
   m(2, 3) = -(z_far + z_near) / (z_far - z_near);
   m(3, 3) = 1.f;
   return m;
}

Matrix4f Matrix4f::operator*(const Matrix4f &o)const
{
   Matrix4f r;
   for(int row = 0; row < 4; ++row)
      for(int column = 0; column < 4; ++column)
      {
         float sum = 0.f;
         for(int k = 0; k < 4; ++k) sum += (*this)(row, k) * o(k, column);
         r(row, column) = sum;
      }
   return r;
}

bool Matrix4f::operator==(const Matrix4f &o)const
{
   // Exact comparison without a tolerance; a NaN element makes a matrix unequal even to itself.
   for(int i = 0; i < 16; ++i) if(data()[i] != o.data()[i]) return false;
   return true;
}

} // namespace Rml
