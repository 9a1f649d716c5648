/*
 * Checks the shapes: their bounding boxes, transforms by a matrix, scaling by a vector, the
 * enclosing ball of a point set and loading from stored bytes. Make zeroes a Shape and sets its
 * type; a test then fills the member that belongs to that type and calls the common method, which
 * picks its work by the type. Expected values are mostly worked out by hand, with factors chosen
 * so that many results are exact. Seeded random sets cover oriented boxes and enclosing balls.
 */
#include <gtest/gtest.h>

#include "File/File.h"
#include "Misc/Shape.h"

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace TG;

namespace {

void ExpectNear(const Vec &a, const Vec &b, Flt tolerance = 1e-5f)
{
   EXPECT_NEAR(a.x, b.x, tolerance);
   EXPECT_NEAR(a.y, b.y, tolerance);
   EXPECT_NEAR(a.z, b.z, tolerance);
}

// Most bounds involve roots or rotations, so they are compared within a tolerance; the random
// tests pass a wider one.
void ExpectBox(const Box &b, const Vec &min, const Vec &max, Flt tolerance = 1e-5f)
{
   ExpectNear(b.min, min, tolerance);
   ExpectNear(b.max, max, tolerance);
}

Shape Make(ShapeType type)
{
   Shape s;
   // Zeroing the whole object gives fields that a test leaves unset a known value.
   std::memset(&s, 0, sizeof(s));
   s.type = type;
   return s;
}

// The matrix rows are the images of the axes, and a point becomes x * m.x + y * m.y + z * m.z +
// pos. With scale 2 and pos (0, 0, 10), the point (1, 0, 0) goes to (0, 2, 10).
Matrix QuarterTurnAboutZ(Flt scale, const Vec &pos) // x -> y, y -> -x
{
   Matrix m;
   m.x = Vec(0, scale, 0);
   m.y = Vec(-scale, 0, 0);
   m.z = Vec(0, 0, scale);
   m.pos = pos;
   return m;
}

Matrix Scale(Flt k)
{
   Matrix m;
   m.identity();
   m.x *= k; m.y *= k; m.z *= k;
   return m;
}

} // namespace

TEST(Shape, boundsPerType)
{
   Box b;
   Shape ball = Make(SHAPE_BALL);
   ball.ball = {{1, 2, 3}, 2};
   ExpectBox(ball.box(b), Vec(-1, 0, 1), Vec(3, 4, 5));

   // a capsule no longer than its diameter is a ball whatever its direction
   const Vec ups[] = {{0, 1, 0}, {1, 0, 0}, {0.6f, 0, 0.8f}};
   for(const Vec &up : ups) {
      // The height h counts the round ends, so with r = 1 and h = 1 no straight part is left and
      // the bounds are 5 - 1 to 5 + 1 on each axis.
      Shape c = Make(SHAPE_CAPSULE);
      c.capsule = {1, 1, {5, 5, 5}, up};
      ExpectBox(c.box(b), Vec(4, 4, 4), Vec(6, 6, 6));
   }
   Shape capsule = Make(SHAPE_CAPSULE);
   // Half the height reaches 2 from the centre along up, giving y from 3 to 7, while the sides
   // stay at the radius.
   capsule.capsule = {1, 4, {5, 5, 5}, {0, 1, 0}};
   ExpectBox(capsule.box(b), Vec(4, 3, 4), Vec(6, 7, 6));

   Shape cylinder = Make(SHAPE_CYLINDER);
   cylinder.cylinder = {1, 2, {0, 0, 0}, {1, 0, 0}};
   ExpectBox(cylinder.box(b), Vec(-1, -1, -1), Vec(1, 1, 1));
   // On each axis a cylinder reaches |up| * h / 2 plus r * sqrt(1 - up * up). Here x gives 0.6 +
   // 0.8 = 1.4, y gives 0.8 + 0.6 = 1.4 and z gives 0 + 1 = 1.
   cylinder.cylinder = {1, 2, {0, 0, 0}, {0.6f, 0.8f, 0}};
   ExpectBox(cylinder.box(b), Vec(-1.4f, -1.4f, -1), Vec(1.4f, 1.4f, 1));

   Shape torus = Make(SHAPE_TORUS);
   // A torus holds up before pos, the other way round from the capsule, cylinder and cone. This
   // one is centred at (1, 0, 0) and reaches R + r = 2.5 across and r = 0.5 along up.
   torus.torus = {2, 0.5f, {0, 1, 0}, {1, 0, 0}};
   ExpectBox(torus.box(b), Vec(-1.5f, -0.5f, -2.5f), Vec(3.5f, 0.5f, 2.5f));

   Shape cone = Make(SHAPE_CONE);
   // The position of a cone is the centre of its low end, not its middle, so y runs from 0 to h.
   // The low radius comes first, then the high one.
   cone.cone = {2, 1, 3, {0, 0, 0}, {0, 1, 0}};
   ExpectBox(cone.box(b), Vec(-2, 0, -2), Vec(2, 3, 2));
   cone.cone = {1, 3, 3, {0, 0, 0}, {0, -1, 0}};
   ExpectBox(cone.box(b), Vec(-3, -3, -3), Vec(3, 0, 3));

   Shape segment = Make(SHAPE_SEGMENT);
   // The ends may come in any order on each axis, so the box has to sort them one coordinate at a
   // time.
   segment.segment = {{1, -2, 3}, {-1, 2, 0}};
   ExpectBox(segment.box(b), Vec(-1, -2, 0), Vec(1, 2, 3));

   Shape rect = Make(SHAPE_RECT);
   // Flat shapes lie in the plane z = 0, and their boxes have no depth.
   rect.rect = {{1, 2}, {3, 4}};
   ExpectBox(rect.box(b), Vec(1, 2, 0), Vec(3, 4, 0));

   Shape circle = Make(SHAPE_CIRCLE);
   circle.circle = {2, {1, 1}};
   ExpectBox(circle.box(b), Vec(-1, -1, 0), Vec(3, 3, 0));

   Shape point = Make(SHAPE_POINT);
   point.point = Vec(7, 8, 9);
   ExpectBox(point.box(b), Vec(7, 8, 9), Vec(7, 8, 9));

   Shape plane = Make(SHAPE_PLANE);
   plane.plane = {{1, 2, 3}, {0, 1, 0}};
   // The box is filled with 9 first, to show that a shape without finite bounds, or of an unknown
   // type, writes a zero box instead of leaving the old one.
   b = {{9, 9, 9}, {9, 9, 9}};
   ExpectBox(plane.box(b), Vec(0, 0, 0), Vec(0, 0, 0));
   Shape unknown = Make(ShapeType(14));
   b = {{9, 9, 9}, {9, 9, 9}};
   ExpectBox(unknown.box(b), Vec(0, 0, 0), Vec(0, 0, 0));
}

TEST(Shape, orientedBoxBoundsAreTheCornersBounds)
{
   Shape o = Make(SHAPE_OBOX);
   // The turn sends x to y and y to -x: the y extent of 0 to 2 becomes x from 10 - 2 = 8 to 10,
   // and the x extent of 0 to 1 becomes y from 0 to 1.
   o.obox = {{{0, 0, 0}, {1, 2, 3}}, QuarterTurnAboutZ(1, Vec(10, 0, 0))};
   Box b;
   ExpectBox(o.box(b), Vec(8, 0, 0), Vec(10, 1, 3));

   std::mt19937 rng(3);
   std::uniform_real_distribution<Flt> u(-5, 5), angle(-3, 3);
   for(Int i = 0; i < 100; i++) {
      Vec axis(u(rng), u(rng), u(rng));
      // The axis is brought to unit length before it goes to setRotate, so the matrix is a pure
      // rotation.
      axis.normalize();
      o.obox.matrix.setRotate(axis, angle(rng));
      o.obox.matrix.pos = Vec(u(rng), u(rng), u(rng));
      o.obox.box.min = Vec(u(rng), u(rng), u(rng));
      o.obox.box.max = o.obox.box.min + Vec(1, 2, 0.5f);
      Vec corners[8];
      o.obox.corners(corners);
      Box expected;
      expected.from(corners, 8);
      o.box(b);
      ExpectBox(b, expected.min, expected.max, 1e-4f);
      // The bits of a corner's index choose min or max: 1 for x, 2 for y, 4 for z. Index 7 is the
      // maximum on all axes; index 5 takes the maximum of x and z and the minimum of y.
      ExpectNear(corners[7], o.obox.box.max * o.obox.matrix, 1e-4f);
      ExpectNear(corners[5], Vec(o.obox.box.max.x, o.obox.box.min.y, o.obox.box.max.z) * o.obox.matrix, 1e-4f);
   }
}

TEST(Shape, pyramidPointsAndBounds)
{
   Shape p = Make(SHAPE_PYRAMID);
   p.pyramid.dir = Vec(0, 0, 1);
   p.pyramid.perp = Vec(1, 0, 0);
   p.pyramid.pos = Vec(0, 0, 0);
   p.pyramid.scale = 0.5f;
   p.pyramid.h = 2;
   Vec points[5];
   // Point 0 is the tip, at pos; the other four go round the base at distance h along dir. The
   // base reaches h * scale = 2 * 0.5 = 1 to each side.
   p.pyramid.points(points);
   EXPECT_EQ(points[0], Vec(0, 0, 0));
   EXPECT_EQ(points[1], Vec(1, 1, 2));
   EXPECT_EQ(points[2], Vec(1, -1, 2));
   EXPECT_EQ(points[3], Vec(-1, -1, 2));
   EXPECT_EQ(points[4], Vec(-1, 1, 2));
   Box b;
   ExpectBox(p.box(b), Vec(-1, -1, 0), Vec(1, 1, 2));
}

TEST(Shape, boxFromAndEdges)
{
   Box b;
   const Vec one = {3, -1, 2};
   ASSERT_TRUE(b.from(&one, 1));
   ExpectBox(b, one, one);
   const Vec several[] = {{0, 5, 1}, {-2, 6, 0}, {4, -3, 2}};
   ASSERT_TRUE(b.from(several, 3));
   ExpectBox(b, Vec(-2, -3, 0), Vec(4, 6, 2));
   // An empty set or a null pointer gives false and a zero box, so the caller does not keep stale
   // bounds.
   EXPECT_FALSE(b.from(several, 0));
   ExpectBox(b, Vec(0, 0, 0), Vec(0, 0, 0));
   b = {{1, 1, 1}, {2, 2, 2}};
   EXPECT_FALSE(b.from(nullptr, 3));
   ExpectBox(b, Vec(0, 0, 0), Vec(0, 0, 0));

   const Box box = {{0, 1, 2}, {3, 4, 5}};
   Vec e[8];
   box.edgesX(e);
   // Each pair of neighbours, 0-1, 2-3 and so on, is one edge along x, so the array can be read as
   // four line segments.
   const Vec expected[8] = {{0, 1, 2}, {3, 1, 2}, {0, 4, 2}, {3, 4, 2}, {0, 1, 5}, {3, 1, 5}, {0, 4, 5}, {3, 4, 5}};
   for(Int i = 0; i < 8; i++) EXPECT_EQ(e[i], expected[i]) << i;

   const Recti r = {{-2, 3}, {5, 1}};
   EXPECT_EQ(r.width(), 7);
   EXPECT_EQ(r.height(), -2); // unchecked
}

TEST(Shape, transform)
{
   const Matrix two = Scale(2);
   Shape ball = Make(SHAPE_BALL);
   ball.ball = {{1, 0, 0}, 1.5f};
   ball.transform(two);
   EXPECT_EQ(ball.ball.pos, Vec(2, 0, 0));
   EXPECT_EQ(ball.ball.r, 3);

   // 2-D and infinite shapes stay as they are
   for(const ShapeType t : {SHAPE_RECT, SHAPE_CIRCLE, SHAPE_PLANE, SHAPE_NONE}) {
      Shape s = Make(t);
      // Distinct non-zero values make a change visible, and the matrix turns, scales and moves, so
      // a transform applied by mistake would show in the bytes.
      const Flt values[6] = {1, 2, 3, 4, 5, 6};
      std::memcpy(&s.plane, values, sizeof(values));
      const Shape before = s;
      s.transform(QuarterTurnAboutZ(3, Vec(1, 1, 1)));
      EXPECT_EQ(s.type, before.type);
      EXPECT_EQ(std::memcmp(&s.obox, &before.obox, sizeof(s.obox)), 0) << Int(t);
   }

   const Matrix turn = QuarterTurnAboutZ(2, Vec(0, 0, 10));
   Shape capsule = Make(SHAPE_CAPSULE);
   // The up vector comes out of the matrix with length 2. That length multiplies h, 3 to 6, and up
   // is brought back to unit length; the radius grows by the general scale, 0.5 to 1.
   capsule.capsule = {0.5f, 3, {1, 0, 0}, {1, 0, 0}};
   capsule.transform(turn);
   EXPECT_EQ(capsule.capsule.pos, Vec(0, 2, 10));
   EXPECT_EQ(capsule.capsule.up, Vec(0, 1, 0));
   EXPECT_EQ(capsule.capsule.h, 6);
   EXPECT_EQ(capsule.capsule.r, 1);

   Shape cylinder = Make(SHAPE_CYLINDER);
   cylinder.cylinder = {1, 2, {0, 0, 0}, {0, 1, 0}};
   cylinder.transform(turn);
   EXPECT_EQ(cylinder.cylinder.up, Vec(-1, 0, 0));
   EXPECT_EQ(cylinder.cylinder.h, 4);
   EXPECT_EQ(cylinder.cylinder.r, 2);
   EXPECT_EQ(cylinder.cylinder.pos, Vec(0, 0, 10));

   Matrix flatten = Scale(1); // collapses x: an up along x vanishes and takes h with it
   flatten.x = Vec(0, 0, 0);
   Shape cone = Make(SHAPE_CONE);
   cone.cone = {2, 1, 3, {1, 1, 1}, {1, 0, 0}};
   cone.transform(flatten);
   EXPECT_EQ(cone.cone.up, Vec(0, 0, 0));
   EXPECT_EQ(cone.cone.h, 0);
   EXPECT_EQ(cone.cone.pos, Vec(0, 1, 1));
   // A radius grows by the mean length of the three matrix axes, here (0 + 1 + 1) / 3 = 2/3, so it
   // survives although one axis has collapsed.
   EXPECT_FLOAT_EQ(cone.cone.rLow, 2 * 2.0f / 3);

   Shape torus = Make(SHAPE_TORUS);
   torus.torus = {2, 0.5f, {1, 0, 0}, {0, 0, 0}};
   torus.transform(turn);
   EXPECT_EQ(torus.torus.up, Vec(0, 1, 0));
   EXPECT_EQ(torus.torus.R, 4);
   EXPECT_EQ(torus.torus.r, 1);

   Shape box = Make(SHAPE_BOX);
   box.aabox = {{0, 0, 0}, {1, 2, 3}};
   box.transform(turn);
   // The box stays aligned to the axes and takes the bounds of the turned one: y of 0 to 2 becomes
   // x from -4 to 0, and z of 0 to 3 becomes 10 to 16.
   ExpectBox(box.aabox, Vec(-4, 0, 10), Vec(0, 2, 16));

   Shape obox = Make(SHAPE_OBOX);
   obox.obox = {{{-1, -1, -1}, {1, 2, 3}}, Scale(1)};
   obox.obox.matrix.pos = Vec(1, 0, 0);
   obox.transform(turn);
   EXPECT_EQ(obox.obox.matrix.x, Vec(0, 1, 0)); // unit axes: the scale moved into the extents
   EXPECT_EQ(obox.obox.matrix.y, Vec(-1, 0, 0));
   EXPECT_EQ(obox.obox.box.min, Vec(-2, -2, -2));
   EXPECT_EQ(obox.obox.box.max, Vec(2, 4, 6));
   EXPECT_EQ(obox.obox.matrix.pos, Vec(0, 2, 10));

   Shape pyramid = Make(SHAPE_PYRAMID);
   pyramid.pyramid.dir = Vec(1, 0, 0);
   pyramid.pyramid.perp = Vec(0, 1, 0);
   pyramid.pyramid.pos = Vec(1, 0, 0);
   pyramid.pyramid.scale = 0.25f;
   pyramid.pyramid.h = 1.5f;
   pyramid.transform(turn);
   EXPECT_EQ(pyramid.pyramid.dir, Vec(0, 1, 0));
   EXPECT_EQ(pyramid.pyramid.perp, Vec(-1, 0, 0));
   EXPECT_EQ(pyramid.pyramid.pos, Vec(0, 2, 10));
   EXPECT_EQ(pyramid.pyramid.h, 3);
   // The pyramid's scale is the ratio of base half-width to height, so an even scaling changes h
   // alone.
   EXPECT_EQ(pyramid.pyramid.scale, 0.25f);

   Shape seg = Make(SHAPE_SEGMENT);
   seg.segment = {{1, 0, 0}, {0, 1, 0}};
   seg.transform(turn);
   EXPECT_EQ(seg.segment.a, Vec(0, 2, 10));
   EXPECT_EQ(seg.segment.b, Vec(-2, 0, 10));
}

TEST(Shape, scale)
{
   const Vec s(2, 2, 5);
   Shape ball = Make(SHAPE_BALL);
   ball.ball = {{1, 0, 0}, 1};
   ball.scale(s);
   // A ball uses the mean factor, (2 + 2 + 5) / 3 = 3, for its position as well as its radius. A
   // point, below, is scaled axis by axis and lands at x = 2.
   EXPECT_EQ(ball.ball.pos, Vec(3, 0, 0));
   EXPECT_EQ(ball.ball.r, 3);

   Shape point = Make(SHAPE_POINT);
   point.point = Vec(1, 0, 0);
   point.scale(s);
   EXPECT_EQ(point.point, Vec(2, 0, 0));

   Shape rect = Make(SHAPE_RECT);
   rect.rect = {{1, 1}, {2, 3}};
   rect.scale(Vec(2, 3, 4));
   EXPECT_EQ(rect.rect.min, Vec2(2, 3));
   EXPECT_EQ(rect.rect.max, Vec2(4, 9));

   Shape capsule = Make(SHAPE_CAPSULE);
   capsule.capsule = {1, 4, {1, 1, 1}, {0, 1, 0}};
   // A negative factor turns up round, but sizes use absolute values: h is 4 * 2 = 8 and the
   // radius factor is (1 + 2 + 1) / 3.
   capsule.scale(Vec(1, -2, 1));
   EXPECT_EQ(capsule.capsule.up, Vec(0, -1, 0));
   EXPECT_EQ(capsule.capsule.h, 8);
   EXPECT_FLOAT_EQ(capsule.capsule.r, 4.0f / 3);
   EXPECT_EQ(capsule.capsule.pos, Vec(1, -2, 1));

   Shape flat = Make(SHAPE_CAPSULE);
   flat.capsule = {1, 4, {0, 0, 0}, {0, 1, 0}};
   // With up scaled to nothing the height becomes 0, the same outcome as a collapsed axis in
   // transform.
   flat.scale(Vec(1, 0, 1));
   EXPECT_EQ(flat.capsule.h, 0);

   Shape cylinder = Make(SHAPE_CYLINDER);
   cylinder.cylinder = {1, 2, {1, 1, 1}, {0, 1, 0}};
   cylinder.scale(Vec(2, 3, 1)); // the frame of y = (0, 1, 0) has z along -x and x along z
   EXPECT_EQ(cylinder.cylinder.up, Vec(0, 1, 0));
   EXPECT_EQ(cylinder.cylinder.h, 6);
   // The radius takes the mean of the two factors across the axis, (2 + 1) / 2 = 1.5, and leaves
   // out the 3 along it, which goes into h.
   EXPECT_EQ(cylinder.cylinder.r, 1.5f);
   EXPECT_EQ(cylinder.cylinder.pos, Vec(2, 3, 1));

   Shape obox = Make(SHAPE_OBOX);
   obox.obox = {{{-1, -1, -1}, {1, 1, 1}}, QuarterTurnAboutZ(1, Vec(1, 1, 1))};
   obox.scale(Vec(2, 3, 4)); // local x lies along world y
   // Each extent takes the factor of the world axis it lies along: local x gets the 3 of world y,
   // local y gets the 2 of world x.
   EXPECT_EQ(obox.obox.box.max, Vec(3, 2, 4));
   EXPECT_EQ(obox.obox.box.min, Vec(-3, -2, -4));
   EXPECT_EQ(obox.obox.matrix.x, Vec(0, 1, 0));
   EXPECT_EQ(obox.obox.matrix.pos, Vec(2, 3, 4));

   Shape torus = Make(SHAPE_TORUS);
   torus.torus = {2, 1, {0, 1, 0}, {1, 1, 1}};
   // The torus, cone and pyramid use the mean factor, (1 + 2 + 6) / 3 = 3, for sizes and position
   // alike and keep their directions. The cone's height becomes 9, though the factor along its up
   // is 2.
   torus.scale(Vec(1, 2, 6));
   EXPECT_EQ(torus.torus.R, 6);
   EXPECT_EQ(torus.torus.r, 3);
   EXPECT_EQ(torus.torus.up, Vec(0, 1, 0));
   EXPECT_EQ(torus.torus.pos, Vec(3, 3, 3));

   Shape cone = Make(SHAPE_CONE);
   cone.cone = {2, 1, 3, {1, 0, 0}, {0, 1, 0}};
   cone.scale(Vec(1, 2, 6));
   EXPECT_EQ(cone.cone.h, 9);
   EXPECT_EQ(cone.cone.rLow, 6);
   EXPECT_EQ(cone.cone.pos, Vec(3, 0, 0));

   Shape pyramid = Make(SHAPE_PYRAMID);
   pyramid.pyramid.dir = Vec(1, 0, 0);
   pyramid.pyramid.perp = Vec(0, 1, 0);
   pyramid.pyramid.pos = Vec(1, 0, 0);
   pyramid.pyramid.scale = 0.5f;
   pyramid.pyramid.h = 2;
   pyramid.scale(Vec(1, 2, 6));
   EXPECT_EQ(pyramid.pyramid.h, 6);
   EXPECT_EQ(pyramid.pyramid.pos, Vec(3, 0, 0));
   EXPECT_EQ(pyramid.pyramid.scale, 0.5f);
   EXPECT_EQ(pyramid.pyramid.dir, Vec(1, 0, 0));
}

TEST(Shape, ballFromKnownSets)
{
   Ball b;
   const Vec one = {1, 2, 3};
   ASSERT_TRUE(b.from(&one, 1));
   EXPECT_EQ(b.pos, one);
   EXPECT_EQ(b.r, 0);

   const Vec two[] = {{0, 0, 0}, {2, 4, 4}};
   ASSERT_TRUE(b.from(two, 2));
   ExpectNear(b.pos, Vec(1, 2, 2));
   EXPECT_FLOAT_EQ(b.r, 3);

   Vec cube[8];
   // The three low bits of i give x, y and z, so the loop yields the eight corners of a unit cube.
   for(Int i = 0; i < 8; i++) cube[i] = Vec(Flt(i & 1), Flt((i >> 1) & 1), Flt((i >> 2) & 1));
   ASSERT_TRUE(b.from(cube, 8));
   ExpectNear(b.pos, Vec(0.5f, 0.5f, 0.5f));
   EXPECT_NEAR(b.r, std::sqrt(3.0f) / 2, 1e-5f);

   // The points lie on one line and out of order. The ends, -2 and 4, set the centre at 1 and the
   // radius at 3 * sqrt(3) = sqrt(27); the others are inside.
   const Vec line[] = {{1, 1, 1}, {4, 4, 4}, {-2, -2, -2}, {0, 0, 0}, {3, 3, 3}};
   ASSERT_TRUE(b.from(line, 5));
   ExpectNear(b.pos, Vec(1, 1, 1));
   EXPECT_NEAR(b.r, std::sqrt(27.0f), 1e-4f);

   // a regular tetrahedron needs all four points on the sphere
   const Vec tetra[] = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};
   ASSERT_TRUE(b.from(tetra, 4));
   ExpectNear(b.pos, Vec(0, 0, 0));
   EXPECT_NEAR(b.r, std::sqrt(3.0f), 1e-5f);

   // an equilateral triangle: its circumcircle, smaller than the ball on its longest edge grown
   const Vec tri[] = {{1, 0, 0}, {-0.5f, 0.8660254f, 0}, {-0.5f, -0.8660254f, 0}};
   ASSERT_TRUE(b.from(tri, 3));
   ExpectNear(b.pos, Vec(0, 0, 0));
   EXPECT_NEAR(b.r, 1, 1e-5f);

   // The ball is filled again before each refused call, so the zeros checked afterwards come from
   // that call.
   b = {{1, 1, 1}, 5};
   EXPECT_FALSE(b.from(cube, 0));
   EXPECT_EQ(b.pos, Vec(0, 0, 0));
   EXPECT_EQ(b.r, 0);
   b = {{1, 1, 1}, 5};
   EXPECT_FALSE(b.from(nullptr, 4));
   EXPECT_EQ(b.r, 0);
}

TEST(Shape, ballFromContainsEveryPoint)
{
   std::mt19937 rng(5);
   std::uniform_real_distribution<Flt> u(-100, 100);
   std::uniform_int_distribution<Int> n(1, 300);
   for(Int set = 0; set < 200; set++) {
      std::vector<Vec> points(size_t(n(rng)));
      const Flt squash = set % 3 == 0 ? 0.01f : 1; // some nearly flat sets
      for(Vec &p : points) p = Vec(u(rng), u(rng) * squash, u(rng));
      Ball b;
      ASSERT_TRUE(b.from(points.data(), Int(points.size())));
      Flt farthest = 0;
      for(const Vec &p : points) farthest = std::fmax(farthest, (p - b.pos).length());
      // The slack has a relative part, as rounding grows with the radius, and a fixed part for
      // sets as small as one point, where the radius is 0.
      EXPECT_LE(farthest, b.r * (1 + 1e-5f) + 1e-4f) << set;

      Box box;
      box.from(points.data(), Int(points.size()));
      // Without this upper limit an oversized ball would pass the check above. Half the box's
      // diagonal is a radius that encloses any set.
      EXPECT_LE(b.r, (box.max - box.min).length() * 0.5f * (1 + 1e-5f)) << set; // no larger than the box's ball
   }
}

namespace {
// version 0 as a varUInt, the type byte, then the payload floats
std::vector<Byte> StoredShape(Byte version, Byte type, std::initializer_list<Flt> floats)
{
   std::vector<Byte> bytes{version, type};
   for(const Flt f : floats)
   {
      Byte b[4];
      // The float is copied as it lies in memory, so the stored form has the machine's byte order.
      std::memcpy(b, &f, 4);
      bytes.insert(bytes.end(), b, b + 4);
   }
   return bytes;
}
} // namespace

TEST(Shape, loadReadsStoredForms)
{
   const auto ballBytes = StoredShape(0, SHAPE_BALL, {2, 1, 2, 3}); // a ball stores r before pos
   File ballFile(ballBytes.data(), Long(ballBytes.size()));
   Shape ball;
   ASSERT_TRUE(ball.load(ballFile));
   EXPECT_EQ(ball.type, SHAPE_BALL);
   EXPECT_EQ(ball.ball.r, 2);
   EXPECT_EQ(ball.ball.pos.x, 1);
   EXPECT_EQ(ball.ball.pos.z, 3);
   Box box;
   ball.box(box);
   EXPECT_EQ(box.min.x, -1);
   EXPECT_EQ(box.min.y, 0);
   EXPECT_EQ(box.min.z, 1);
   EXPECT_EQ(box.max.x, 3);
   EXPECT_EQ(box.max.y, 4);
   EXPECT_EQ(box.max.z, 5);

   const auto pointBytes = StoredShape(0, SHAPE_POINT, {4, 5, 6});
   File pointFile(pointBytes.data(), Long(pointBytes.size()));
   Shape point;
   ASSERT_TRUE(point.load(pointFile));
   EXPECT_EQ(point.type, SHAPE_POINT);
   EXPECT_EQ(point.point.y, 5);

   const auto noneBytes = StoredShape(0, SHAPE_NONE, {});
   File noneFile(noneBytes.data(), Long(noneBytes.size()));
   Shape none;
   // The type is set to something else first, to show that load writes it. SHAPE_NONE is a valid
   // stored form with no payload, so the return value, not the type, tells success from failure.
   none.type = SHAPE_BOX;
   EXPECT_TRUE(none.load(noneFile));
   EXPECT_EQ(none.type, SHAPE_NONE);
}

TEST(Shape, loadRefusesWhatIsNotAStoredShape)
{
   const std::vector<Byte> cases[] = {
      StoredShape(1, SHAPE_POINT, {1, 2, 3}),   // version 1
      StoredShape(0, 14, {1, 2, 3}),            // unknown type
      StoredShape(0, SHAPE_BOX, {1, 2, 3, 4}),  // payload cut short
      {},                                       // nothing at all
   };
   for(const auto &bytes : cases)
   {
      File f(bytes.data(), Long(bytes.size()));
      Shape s;
      // Starting from SHAPE_BALL shows that a refused load resets the type, so the shape is not
      // taken for a half-read one.
      s.type = SHAPE_BALL;
      EXPECT_FALSE(s.load(f));
      EXPECT_EQ(s.type, SHAPE_NONE);
   }
}
