#pragma once
// The tools the geometry operations share to find related elements: element lists per group, a uniform
// cell grid for nearby points, face references and the planar angle key.
#include "Memory/MemPtr.h"
#include "Misc/Shape.h"

namespace TG {

// A triangle index, or a quad index with bit 31 set (negative); -1 is no face.
using FaceRef = Int;
constexpr FaceRef FACE_QUAD = FaceRef(0x80000000u);
constexpr FaceRef QuadRef  (Int quad) { return quad | FACE_QUAD; }
constexpr Bool    IsQuad   (FaceRef f) { return f < 0 && f != -1; }
constexpr Int     FaceIndex(FaceRef f) { return f & 0x7FFFFFFF; }

struct IndexGroup {
   Int  count;
   Int *list;                                      // into the owner's storage
};

struct IndexGroups {                               // every group's list in one flat storage
   Int         groups;
   Int         total;                              // entries listed by build
   Int         largest;                            // largest group count seen by build since create
   Int         elements;                           // elements with an elementGroup entry; 0 when lists are filled by hand
   Int        *elementGroup;
   Int        *storage;
   IndexGroup *group;

   IndexGroups();
  ~IndexGroups();
   IndexGroups(const IndexGroups &) = delete;
   IndexGroups &operator=(const IndexGroups &) = delete;

   void create(Int groups, Int elements);          // zeroed groups; elements > 0 gets elementGroup and storage of that size
   void build ();                                  // counts become list slots; elements are then listed in increasing order
   void del   ();
};

struct BoxGrid {                                   // about n cells over a box, each axis at least one
   Int count[3];
   Vec cellSize;
   Box box;

   void create(const Box &box, Int n);
   void cellOf(const Vec &p, Int (&xyz)[3])const;  // clamped to the grid
   Int  cellIndex(const Vec &p)const;              // x fastest, then y, then z
};

struct PointRep {
   Vec pos;
   Int representative;
};

// Inline: a grid walk finds the cell of every point.
inline void BoxGrid::cellOf(const Vec &p, Int (&xyz)[3])const
{
   const Flt offset[3] = {p.x - box.min.x, p.y - box.min.y, p.z - box.min.z};
   const Flt size[3] = {cellSize.x, cellSize.y, cellSize.z};
   for(Int a = 0; a < 3; a++) {
      // A flat axis has cells of size 0: a point past it goes to the last cell. NaN fails every test.
      const Flt v = size[a] > 0 ? offset[a] / size[a] : offset[a] > 0 ? Flt(count[a]) : 0;
      xyz[a] = !(v > 0) ? 0 : v >= Flt(count[a] - 1) ? count[a] - 1 : Int(v);
   }
}

inline Int BoxGrid::cellIndex(const Vec &p)const
{
   Int xyz[3];
   cellOf(p, xyz);
   return xyz[0] + count[0] * (xyz[1] + count[1] * xyz[2]);
}

Flt  PseudoAngle     (Flt dx, Flt dy);             // -pi to pi, growing with the angle of (dx, dy); 0 for a zero vector
Bool TexCoordsEqual  (const Vec2 &a, const Vec2 &b, Bool wrap); // within 2^-15 per axis, with wrap up to whole numbers
Int  GroupEqualPoints(MemPtr<PointRep> points, const Box &box, Flt tolerance); // the number that represent themselves

} // namespace TG
