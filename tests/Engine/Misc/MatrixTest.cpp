/*
 * Tests the matrix types and the functions that apply them to points, normals and axis pairs.
 * Vectors are multiplied from the left, so a product applies its left matrix first, and the tests
 * on products and inverses build on that order. Results with simple numbers are compared exactly,
 * the others through ExpectNear with a tolerance. Several tests also pass the same object as
 * source and destination, which callers may do. Random cases use fixed seeds, so a failure can be
 * repeated.
 */
#include <gtest/gtest.h>

#include "Misc/Matrix.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

using namespace TG;

namespace {

// Compares one component at a time, so a failure shows which one is off. The matrix overload below
// goes through this one for each axis.
void ExpectNear(const Vec &a, const Vec &b, Flt tolerance = 1e-5f)
{
   EXPECT_NEAR(a.x, b.x, tolerance);
   EXPECT_NEAR(a.y, b.y, tolerance);
   EXPECT_NEAR(a.z, b.z, tolerance);
}

void ExpectNear(const Matrix3 &a, const Matrix3 &b, Flt tolerance = 1e-5f)
{
   ExpectNear(a.x, b.x, tolerance);
   ExpectNear(a.y, b.y, tolerance);
   ExpectNear(a.z, b.z, tolerance);
}

Matrix3 Identity3() { Matrix3 m; return m.identity(); }

Matrix Translation(const Vec &t)
{
   Matrix m;
   m.identity().pos = t;
   return m;
}

// Draws points in a cube and keeps those inside the unit ball, as the cube's corners would
// otherwise favour diagonal directions. Very short vectors are rejected too, since normalizing
// them would magnify their rounding.
Vec RandomUnit(std::mt19937 &rng)
{
   std::uniform_real_distribution<Flt> u(-1, 1);
   for(;;) {
      Vec v(u(rng), u(rng), u(rng));
      if(v.length2() > 0.01f && v.length2() <= 1) { v.normalize(); return v; }
   }
}

} // namespace

TEST(Matrix, framesFromOneDirection)
{
   Matrix3 m;
   EXPECT_EQ(m.setFromZ(Vec(0, 0, 1)).x, Vec(1, 0, 0));
   EXPECT_EQ(m.y, Vec(0, 1, 0));
   EXPECT_EQ(m.z, Vec(0, 0, 1));

   m.setFromX(Vec(1, 0, 0));
   EXPECT_EQ(m.x, Vec(1, 0, 0));
   EXPECT_EQ(m.y, Vec(0, 1, 0));
   EXPECT_EQ(m.z, Vec(0, 0, 1));

   // The frame is not the identity here, yet it is right-handed: (0, 0, 1) cross (0, 1, 0) is (-1,
   // 0, 0).
   m.setFromY(Vec(0, 1, 0));
   EXPECT_EQ(m.x, Vec(0, 0, 1));
   EXPECT_EQ(m.y, Vec(0, 1, 0));
   EXPECT_EQ(m.z, Vec(-1, 0, 0));

   // any unit direction gives a right-handed orthonormal frame that keeps the direction
   std::mt19937 rng(7);
   for(Int i = 0; i < 200; i++) {
      const Vec dir = RandomUnit(rng);
      Matrix3 frames[3];
      frames[0].setFromX(dir);
      frames[1].setFromY(dir);
      frames[2].setFromZ(dir);
      // The given direction must come through unchanged to the last bit, while the two derived
      // axes are allowed rounding.
      EXPECT_EQ(frames[0].x, dir);
      EXPECT_EQ(frames[1].y, dir);
      EXPECT_EQ(frames[2].z, dir);
      for(const Matrix3 &f : frames) {
         EXPECT_NEAR(f.x.length(), 1, 1e-5f);
         EXPECT_NEAR(f.y.length(), 1, 1e-5f);
         EXPECT_NEAR(Dot(f.x, f.y), 0, 1e-5f);
         // With two unit axes at right angles, this one check settles the length, direction and
         // handedness of the third.
         ExpectNear(Cross(f.x, f.y), f.z);
      }
   }

   Matrix placed;
   placed.setPosFromX(Vec(1, 2, 3), Vec(1, 0, 0));
   EXPECT_EQ(placed.pos, Vec(1, 2, 3));
   EXPECT_EQ(placed.z, Vec(0, 0, 1));
}

TEST(Matrix, normalizeResetsOnADegenerateAxis)
{
   const Flt nan = std::nanf("");
   // One bad axis, of zero length or holding a NaN, resets the whole matrix to the identity and
   // not just that axis.
   const Matrix3 degenerate[] = {
      {{3, 0, 0}, {0, 0, 0}, {0, 0, 5}},
      {{0, 0, 0}, {0, 2, 0}, {0, 0, 5}},
      {{3, 0, 0}, {0, 2, 0}, {nan, 0, 0}},
   };
   for(Matrix3 m : degenerate) {
      m.normalize();
      EXPECT_EQ(m.x, Vec(1, 0, 0));
      EXPECT_EQ(m.y, Vec(0, 1, 0));
      EXPECT_EQ(m.z, Vec(0, 0, 1));
   }
   // The first axis has length 5, so (0, 3, 4) becomes (0, 0.6, 0.8). A negative axis keeps its
   // sign: normalizing does not turn a mirrored matrix round.
   Matrix3 scaled = {{0, 3, 4}, {2, 0, 0}, {0, 0, -7}};
   scaled.normalize();
   EXPECT_EQ(scaled.x, Vec(0, 0.6f, 0.8f));
   EXPECT_EQ(scaled.y, Vec(1, 0, 0));
   EXPECT_EQ(scaled.z, Vec(0, 0, -1));
}

TEST(Matrix, productOrderAndSelfSquare)
{
   // a·b is first a, then b
   const Matrix3 a = {{1, 2, 0}, {0, 1, 3}, {4, 0, 1}};
   const Matrix3 b = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 2}};
   const Vec v(1, -2, 0.5f);
   Matrix3 ab;
   a.mulTo(b, ab);
   ExpectNear(v * ab, (v * a) * b);

   Matrix3 square;
   a.mulTo(a, square);
   Matrix3 inPlace = a;
   // Source and destination are the same object, so an element overwritten too early would spoil
   // the rest of the product.
   inPlace.mul(inPlace);
   EXPECT_EQ(inPlace.x, square.x);
   EXPECT_EQ(inPlace.y, square.y);
   EXPECT_EQ(inPlace.z, square.z);
   // The first row by hand: 1 * (1, 2, 0) + 2 * (0, 1, 3) + 0 * (4, 0, 1) = (1, 4, 6).
   ExpectNear(square.x, Vec(1, 4, 6));

   Matrix3 into = b; // dest aliasing the right-hand side
   a.mulTo(into, into);
   EXPECT_EQ(into.x, ab.x);
   EXPECT_EQ(into.z, ab.z);
}

TEST(Matrix, affineProductMovesThePositionThrough)
{
   Matrix rotate;
   rotate.identity();
   // A quarter turn that takes the first axis to the second and the second to the negated first.
   rotate.x = Vec(0, 1, 0);
   rotate.y = Vec(-1, 0, 0);
   const Matrix translate = Translation(Vec(1, 2, 3));

   Matrix m = translate;
   // The position goes through the rotation as a point does: (1, 2, 3) becomes (-2, 1, 3). In the
   // other order it would have stayed (1, 2, 3).
   m *= rotate; // translate, then rotate about the origin
   EXPECT_EQ(m.pos, Vec(-2, 1, 3));
   EXPECT_EQ(Vec(1, 0, 0) * m, Vec(-2, 2, 3));

   Vec p(1, 0, 0);
   p *= m;
   EXPECT_EQ(p, Vec(-2, 2, 3));

   Matrix aliasRight = rotate;
   translate.mulTo(aliasRight, aliasRight);
   EXPECT_EQ(aliasRight.pos, m.pos);
   EXPECT_EQ(aliasRight.x, m.x);
}

TEST(Matrix, inverse)
{
   Matrix inv;
   Translation(Vec(1, 2, 3)).inverse(inv);
   EXPECT_EQ(inv.pos, Vec(-1, -2, -3));
   EXPECT_EQ(static_cast<Matrix3 &>(inv).x, Vec(1, 0, 0));

   Matrix scale;
   scale.identity();
   scale.x = Vec(2, 0, 0); scale.y = Vec(0, 2, 0); scale.z = Vec(0, 0, 2);
   scale.inverse(inv);
   EXPECT_EQ(inv.x, Vec(0.5f, 0, 0));
   EXPECT_EQ(inv.y, Vec(0, 0.5f, 0));
   EXPECT_EQ(inv.z, Vec(0, 0, 0.5f));
   EXPECT_EQ(inv.pos, Vec(0, 0, 0));

   Matrix rotation;
   rotation.identity().setRotate(Vec(0, 0, 1), 0.7f);
   rotation.inverse(inv);
   // The inverse of a pure rotation is its transpose, so rows are compared with columns.
   ExpectNear(inv.x, Vec(rotation.x.x, rotation.y.x, rotation.z.x));
   ExpectNear(inv.y, Vec(rotation.x.y, rotation.y.y, rotation.z.y));
   Matrix quarter = Translation(Vec(0, 0, 0));
   quarter.x = Vec(0, 1, 0); quarter.y = Vec(-1, 0, 0);
   quarter.inverse(inv);
   EXPECT_EQ(inv.x, Vec(0, -1, 0));
   EXPECT_EQ(inv.y, Vec(1, 0, 0));

   Matrix zeroAxis = Translation(Vec(0, 0, 0));
   zeroAxis.y = Vec(0, 0, 0);
   zeroAxis.inverse(inv); // the zero column stays zero instead of dividing by 0
   EXPECT_EQ(inv.x, Vec(1, 0, 0));
   EXPECT_EQ(inv.y, Vec(0, 0, 0));

   // random rotations times uniform scales: inverse·m is the identity
   std::mt19937 rng(11);
   std::uniform_real_distribution<Flt> angle(-3.1f, 3.1f), s(0.1f, 10), t(-100, 100);
   for(Int i = 0; i < 200; i++) {
      Matrix m;
      m.setRotate(RandomUnit(rng), angle(rng));
      const Flt k = s(rng);
      // The same factor on all axes keeps them at right angles to each other.
      m.x *= k; m.y *= k; m.z *= k;
      m.pos = Vec(t(rng), t(rng), t(rng));
      Matrix back, product;
      m.inverse(back);
      back.mulTo(m, product);
      ExpectNear(product, Identity3(), 1e-4f);
      // The tolerance is ten times wider than for the axes, because positions reach 100 and carry
      // larger rounding errors.
      ExpectNear(product.pos, Vec(0, 0, 0), 1e-3f);

      Matrix self = m; // dest may be the matrix itself
      self.inverse(self);
      EXPECT_EQ(self.pos, back.pos);
      EXPECT_EQ(self.z, back.z);
   }
}

TEST(Matrix, scalesAndRotations)
{
   EXPECT_EQ(Identity3().avgScale(), 1);
   const Matrix3 two = {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}};
   EXPECT_EQ(two.avgScale(), 2);

   Matrix3 normals = {{2, 0, 0}, {0, 4, 0}, {0, 0, 0}};
   // Each axis is divided by its squared length: (2, 0, 0) / 4 gives 0.5 and (0, 4, 0) / 16 gives
   // 0.25. The zero axis must stay zero and not turn into NaN.
   normals.divideAxesByLength2();
   EXPECT_EQ(normals.x, Vec(0.5f, 0, 0));
   EXPECT_EQ(normals.y, Vec(0, 0.25f, 0));
   EXPECT_EQ(normals.z, Vec(0, 0, 0));

   Matrix3 turned = Identity3();
   turned.rotateAboutOwnY(1.5707964f);
   ExpectNear(turned.x, Vec(0, 0, -1));
   ExpectNear(turned.z, Vec(1, 0, 0));
   EXPECT_EQ(turned.y, Vec(0, 1, 0));

   // The middle axis is zero, so there is nothing to turn about and the matrix must stay as it is.
   Matrix3 flat = {{1, 0, 0}, {0, 0, 0}, {0, 0, 1}};
   flat.rotateAboutOwnY(1);
   EXPECT_EQ(flat.x, Vec(1, 0, 0));
   EXPECT_EQ(flat.z, Vec(0, 0, 1));

   // the engine's one rotation: pi/8, with the float constants it relies on
   Matrix3 r;
   r.setRotate(Vec(0, 0, 1), 0.39269908f);
   // Compares bit patterns, since a tolerance would hide a change in the last digit of the sine or
   // cosine.
   EXPECT_EQ(std::bit_cast<UInt>(r.x.x), 0x3F6C835Eu);
   EXPECT_EQ(std::bit_cast<UInt>(r.x.y), 0x3EC3EF16u);
   EXPECT_EQ(std::bit_cast<UInt>(1 - r.x.x), 0x3D9BE510u);
   ExpectNear(Vec(1, 0, 0) * r, Vec(0.9238795f, 0.38268346f, 0));
   Matrix3 general;
   general.setRotate(CrossN(Vec(1, 2, 3), Vec(0, 1, 0)), 0.39269908f);
   const Vec a = CrossN(Vec(1, 2, 3), Vec(0, 1, 0));
   ExpectNear(a * general, a); // the axis stays put
}

TEST(Matrix, axisPairFix)
{
   // The direction is normalized first, then the part along it is taken out of the second vector:
   // (1, 0, 1) less (0, 0, 1) leaves (1, 0, 0).
   AxisPair p = {{0, 0, 2}, {1, 0, 1}};
   ASSERT_TRUE(p.fix());
   EXPECT_EQ(p.dir, Vec(0, 0, 1));
   EXPECT_EQ(p.perp, Vec(1, 0, 0));

   // Taking out the parallel part leaves nothing, so a perpendicular has to be made up from the
   // direction alone.
   AxisPair parallel = {{0, 3, 0}, {0, 1, 0}};
   ASSERT_TRUE(parallel.fix());
   EXPECT_EQ(parallel.dir, Vec(0, 1, 0));
   EXPECT_EQ(parallel.perp, Vec(-1, 0, 0));

   // A zero direction cannot be repaired: the call reports failure and leaves the second vector
   // untouched.
   AxisPair zero = {{0, 0, 0}, {5, 6, 7}};
   EXPECT_FALSE(zero.fix());
   EXPECT_EQ(zero.perp, Vec(5, 6, 7));

   Matrix m = Translation(Vec(10, 0, 0));
   m.x = Vec(2, 0, 0);
   AxisPairPos placed = {{{1, 0, 0}, {0, 1, 0}}, {1, 1, 1}};
   // The position is scaled and moved, 1 * 2 + 10 = 12, while the two directions ignore the
   // translation.
   placed *= m;
   EXPECT_EQ(placed.dir, Vec(2, 0, 0)); // not normalised
   EXPECT_EQ(placed.perp, Vec(0, 1, 0));
   EXPECT_EQ(placed.pos, Vec(12, 1, 1));
}

TEST(Matrix, arrayTransformsAndCamera)
{
   MatrixPosD md;
   md.identity();
   md.x = Vec(0, 1, 0); md.y = Vec(-1, 0, 0);
   // Near 1e9 neighbouring floats are 64 apart, so the small offsets checked below survive only in
   // double precision.
   md.pos = VecD(1e9, 0.5, 0);
   VecD points[2] = {{1, 2, 3}, {0.25, 0, 0}};
   Transform(points, md, 2);
   EXPECT_EQ(points[0], VecD(1e9 - 2, 1.5, 3));
   EXPECT_EQ(points[1], VecD(1e9, 0.75, 0));
   // A null array or a count of zero must do nothing; the point checked afterwards still has its
   // earlier value.
   Transform(nullptr, md, 2);
   Transform(points, md, 0);
   EXPECT_EQ(points[1], VecD(1e9, 0.75, 0));

   Matrix3 normalMatrix = {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}};
   // Turns a scale of 2 into 0.5, so the normal (1, 1, 0) becomes (0.5, 1, 0) before it is
   // normalized. Using the scale itself would tilt it the wrong way.
   normalMatrix.divideAxesByLength2();
   Vec normals[3] = {{1, 1, 0}, {0, 0, 0}, {0, 0, 3}};
   TransformNormals(normals, normalMatrix, 3);
   ExpectNear(normals[0], Vec(0.4472136f, 0.8944272f, 0));
   EXPECT_EQ(normals[1], Vec(0, 0, 0));
   EXPECT_EQ(normals[2], Vec(0, 0, 1));

   EXPECT_EQ(CamMatrix.x, Vec(1, 0, 0));
   EXPECT_EQ(CamMatrix.z, Vec(0, 0, 1));
   EXPECT_EQ(CamMatrix.pos, VecD(0, 0, 0));
   const MatrixPosD saved = CamMatrix;
   // The camera is a global, so the old value is put back below. The point lies (3, 0, 2) from it,
   // and measured along the turned axes this is (0, -3, 2).
   CamMatrix = md;
   // subtracted in double first: a far-away camera keeps the small offsets
   EXPECT_EQ(WorldToCamera(VecD(1e9 + 3, 0.5, 2)), Vec(0, -3, 2));
   CamMatrix = saved;
}

TEST(Matrix, storedFormReadsBackBitForBit)
{
   Matrix m;
   // The patterns include negative zero, a NaN with a payload, the smallest denormal and minus
   // infinity, which arithmetic or a float comparison could alter or hide. All checks therefore
   // work on integers or raw memory.
   const UInt bits[12] = {0x3F800000, 0x80000000, 0x7FC01234, 0x00000001, 0xFF800000, 0x3EAAAAAB,
                          0x12345678, 0xC0490FDB, 0x7F7FFFFF, 0x00800000, 0xBF000000, 0x41200000};
   std::memcpy(&m, bits, sizeof(bits));
   Byte stored[48];
   std::memcpy(stored, &m, sizeof(stored));
   for(Int i = 0; i < 12; i++) {
      // Puts each word together from its lowest byte up, so the stored form is pinned to
      // little-endian order with no gaps between the twelve floats.
      const UInt le = UInt(stored[i * 4]) | UInt(stored[i * 4 + 1]) << 8 | UInt(stored[i * 4 + 2]) << 16 | UInt(stored[i * 4 + 3]) << 24;
      EXPECT_EQ(le, bits[i]) << i;
   }
   Matrix back;
   std::memcpy(&back, stored, sizeof(stored));
   EXPECT_EQ(std::memcmp(&back, bits, sizeof(bits)), 0);
   // The last of the twelve words belongs to the position and the first to the first axis, which
   // fixes the order of the members in memory.
   EXPECT_EQ(std::bit_cast<UInt>(back.pos.z), 0x41200000u);
   EXPECT_EQ(std::bit_cast<UInt>(back.x.x), 0x3F800000u);
}
