#pragma once
// Geometric primitives and the tagged Shape that holds any one of them. Directions named up, dir, perp
// and normal are unit vectors; every length is a float.
#include "Misc/Matrix.h"

namespace TG {

struct File;

struct Extent {                                    // a box as half size and centre
   Vec ext, pos;
};

struct Box {                                       // axis-aligned box
   Vec min, max;

   Bool   from             (const Vec *points, Int count); // bounds of the points; all zeros and false for none
   Extent transformedExtent(const Matrix &m)const;  // around the 8 corners transformed by m
   void edgesX(Vec (&edges)[8])const;              // the four edges along x as point pairs, (y, z) = (min, min), (max, min), (min, max), (max, max)
};

struct Ball {                                      // sphere
   Vec pos;
   Flt r;

   Bool from(const Vec *points, Int count);        // a small bounding ball; all zeros and false for none
};

struct Color;

struct Rect {                                      // 2-D rectangle
   Vec2 min, max;

   void draw(const Vec4 &linear)const;             // filled with a linear colour, at once (the renderer's 2D drawing)
   void draw(const Color &color, Bool fill = true)const; // filled, or its outline through the pixel centres
};

struct Recti {                                     // integer rectangle: grid cells
   Vec2i min, max;

   Int width ()const;                              // max.x - min.x, unchecked
   Int height()const;
};

struct Segment {
   Vec a, b;
};

struct OBox {                                      // box in local space placed by a matrix of unit axes
   Box    box;
   Matrix matrix;

   void corners(Vec (&points)[8])const;            // corner i takes max.x for bit 0, max.y for bit 1, max.z for bit 2
};

struct Circle {                                    // 2-D circle
   Flt  r;
   Vec2 pos;
};

struct Capsule {                                   // centred at pos along up; h is the length from tip to tip
   Flt r, h;
   Vec pos, up;

   Box     &box      (Box &out)const;
   Capsule &scale    (const Vec &s);
   Capsule &transform(const Matrix &m);
};

struct Cylinder {                                  // centred at pos; end discs at pos ± up·h/2
   Flt r, h;
   Vec pos, up;
};

struct Torus {                                     // tube radius r around a circle of radius R about up
   Flt R, r;
   Vec up, pos;
};

struct Cone {                                      // disc rLow at pos, disc rHigh at pos + up·h
   Flt rLow, rHigh, h;
   Vec pos, up;
};

struct Pyramid : AxisPairPos {                     // apex at pos, square base centred at pos + dir·h, half-size scale·h
   Flt scale, h;

   void points(Vec (&out)[5])const;                // apex, then the four base corners
};

struct Plane {
   Vec pos, normal;
};

enum ShapeType : Byte {
   SHAPE_NONE,
   SHAPE_POINT,
   SHAPE_SEGMENT,
   SHAPE_RECT,
   SHAPE_BOX,
   SHAPE_OBOX,
   SHAPE_CIRCLE,
   SHAPE_BALL,
   SHAPE_CAPSULE,
   SHAPE_CYLINDER,
   SHAPE_TORUS,
   SHAPE_CONE,
   SHAPE_PYRAMID,
   SHAPE_PLANE,
};

struct Shape {                                     // a type byte, then the primitive it names
   ShapeType type;
   union {
      Vec      point;
      Segment  segment;
      Rect     rect;
      Box      aabox;                              // SHAPE_BOX
      OBox     obox;
      Circle   circle;
      Ball     ball;
      Capsule  capsule;
      Cylinder cylinder;
      Torus    torus;
      Cone     cone;
      Pyramid  pyramid;
      Plane    plane;
   };

   Box   &box      (Box &out)const;                // axis-aligned bounds; all zeros for a plane or no shape
   Shape &transform(const Matrix &m);
   Shape &scale    (const Vec &s);                 // per-axis factors
   Bool   load     (File &f);                      // stored form; SHAPE_NONE and false when it is not one
};

} // namespace TG
