#pragma once
// 4x4 float matrix stored column by column, the layout the render interface hands to shaders.

namespace Rml {

class Matrix4f {
public:
   static Matrix4f Identity   ();
   static Matrix4f Translate  (float x, float y, float z);
   static Matrix4f ProjectOrtho(float left, float right, float bottom, float top, float z_near, float z_far);

   const float *data()const { return &columns[0][0]; }   // 16 floats, column after column
   float       *data()      { return &columns[0][0]; }
   float  operator()(int row, int column)const { return columns[column][row]; }
   float &operator()(int row, int column)      { return columns[column][row]; }

   Matrix4f operator*(const Matrix4f &o)const;
   bool     operator==(const Matrix4f &o)const;

private:
   float columns[4][4] = {};
};

} // namespace Rml
