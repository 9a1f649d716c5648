// The viewport's angles, projection and "Viewport" constants, the view matrix, and the frustum.
#include "Graphics/Renderer/Viewport.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/ShaderParam.h"

#include "StateRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace TG {
namespace {

// Depth of a camera-space distance z through the projection (row vectors: clip = (x, y, z, 1) P).
Flt Depth(const Matrix4 &p, Flt z) { return (z * p.z.z + p.pos.z) / (z * p.z.w + p.pos.w); }

// Pins the render size to 400 x 200, the size setRect clamps against and shaderConstants divides
// by, so the expected fractions can be worked out by hand.
class ViewportMath : public ::testing::Test {
protected:
   void SetUp() override { saved = D.renderSize; D.renderSize = {400, 200}; }
   // The size, the jitter switches and the two shader tables are shared state, so they are put
   // back for later tests. The parameters go before the buffers, because the jitter test points a
   // parameter's data into a buffer.
   void TearDown() override
   {
      D.renderSize = saved;
      Renderer.temporalJitter = false;
      Renderer.temporalMode = 0;
      ShaderParams.del();
      ShaderBuffers.del();
   }
   // The rectangle goes in before the angle: the mode names one axis, and the other is completed
   // from the rectangle's proportions.
   static Viewport view(const Recti &r, FOV_MODE mode, Flt fov)
   {
      Viewport v;
      v.setRect(r);
      v.setFov(fov, mode);
      return v;
   }
   Vec2i saved;
};

TEST_F(ViewportMath, anglesAreClampedAndCompletedForTheirMode)
{
   const Recti wide{{0, 0}, {400, 200}}, square{{0, 0}, {200, 200}};
   // An angle of zero is raised to 1/32768 so that its tangent stays above zero. The rectangle is
   // 2:1, so tan(fovX / 2) is twice tan(fovY / 2).
   Viewport v = view(wide, FOV_Y, 0);
   EXPECT_EQ(v.fovY, 1.0f / 32768);
   EXPECT_FLOAT_EQ(v.fovX, 2 * std::atan(std::tan(v.fovY / 2) * 2));
   // 4 radians is more than pi and is lowered to just under it, where the tangent of the half
   // angle is still finite and positive.
   v = view(wide, FOV_X, 4);
   EXPECT_EQ(v.fovX, 3.1415622f);
   EXPECT_FLOAT_EQ(v.fovY, 2 * std::atan(std::tan(v.fovX / 2) / 2));
   EXPECT_FLOAT_EQ(v.tanX, std::tan(v.fovX / 2));
   // In the orthographic modes the value is a half extent rather than an angle, and tanX and tanY
   // hold that extent with no tangent taken.
   v = view(square, FOV_ORTHO_Y, 3);
   EXPECT_EQ(v.fovX, 3); EXPECT_EQ(v.fovY, 3);
   EXPECT_EQ(v.tanX, 3); EXPECT_EQ(v.tanY, 3);
   // 8 across a 2:1 rectangle leaves 8 / 2 = 4 for the height.
   v = view(wide, FOV_ORTHO_X, 8);
   EXPECT_EQ(v.fovY, 4);
}

TEST_F(ViewportMath, rectanglesAreClampedToTheRenderSize)
{
   Viewport v;
   // x goes from -10..500 to 0..400. In y the maximum of 20 is raised to the minimum of 50, which
   // leaves a height of zero instead of a negative one.
   v.setRect(Recti{{-10, 50}, {500, 20}});  // max y below min y after clamping
   EXPECT_EQ(v.rect.min.x, 0); EXPECT_EQ(v.rect.max.x, 400);
   EXPECT_EQ(v.rect.min.y, 50); EXPECT_EQ(v.rect.max.y, 50);
   EXPECT_FALSE(v.full);
   // Has to live across both apply calls, since its destructor puts the real commands back. The
   // empty list after the first call also means that the one viewport counted later came from the
   // second.
   const Fixture::StateRecorder recorder;
   v.apply();                               // zero height: not sent
   EXPECT_TRUE(recorder.viewports.empty());
   v.setRect(Recti{{0, 0}, {400, 200}});
   EXPECT_TRUE(v.full);
   v.apply();
   ASSERT_EQ(recorder.viewports.size(), 1u);
   // The origin sent is the bottom edge, 200, not the top at 0, as for a Vulkan viewport turned
   // upside down by a negative height.
   EXPECT_EQ(recorder.viewports[0].y, 200);
}

// Depth is 1 at the near end and 0 at the far end, so a nearer surface has the greater value.
TEST_F(ViewportMath, depthIsReversedInBothProjections)
{
   Viewport v = view(Recti{{0, 0}, {400, 200}}, FOV_Y, 1.2f);
   v.from = 0.5f; v.range = 300;
   const Matrix4 p = v.projMatrix();
   EXPECT_FLOAT_EQ(Depth(p, 0.5f), 1);
   EXPECT_NEAR(Depth(p, 300), 0, 1e-6);
   EXPECT_FLOAT_EQ(p.x.x, 1 / v.tanX);
   // from is still 0.5 here, yet depth 1 is expected at z = 0: the orthographic projection starts
   // at the camera's plane and leaves from out.
   v.setFov(10, FOV_ORTHO_Y);
   const Matrix4 o = v.projMatrix();
   EXPECT_FLOAT_EQ(Depth(o, 0), 1);
   EXPECT_NEAR(Depth(o, 300), 0, 1e-6);
   EXPECT_FLOAT_EQ(o.y.y, 1.0f / 10);
}

// Takes the constants before and after one input changes and compares the whole arrays, so a
// constant that moves by mistake fails the test too. The sets number constants from 1, the arrays
// from 0: number 11 is base[10].
TEST_F(ViewportMath, jitterAndEyeOffsetsMoveOnlyTheirConstants)
{
   ShaderBuffer &b = *ShaderBuffers.lockedGet("ViewportTest");
   // The parameter is pointed at the first 8 bytes of this buffer, so the two floats written
   // through b.data below are the offset that shaderConstants reads.
   b.create(16);
   ShaderParam &offset = *ShaderParams.lockedGet("TemporalOffset");
   offset.data = b.data;
   offset.cpuSize = offset.gpuSize = 8;
   const Viewport v = view(Recti{{40, 20}, {240, 180}}, FOV_Y, 1);
   Flt base[ViewportConstants], moved[ViewportConstants];
   auto changed = [&] {
      std::set<Int> out;
      for(Int i = 0; i < ViewportConstants; i++) if(base[i] != moved[i]) out.insert(i + 1); // numbered from 1
      return out;
   };
   Renderer.temporalJitter = true;
   v.shaderConstants(base);
   reinterpret_cast<Flt *>(b.data)[0] = 0.25f;
   reinterpret_cast<Flt *>(b.data)[1] = -0.5f;
   v.shaderConstants(moved);
   EXPECT_EQ(changed(), (std::set<Int>{11, 12, 15, 16}));
   // Each axis subtracts its scale times its offset: x loses m * 0.25, and y, with an offset of
   // -0.5, gains n * 0.5.
   const Flt m = base[12], n = base[13];
   EXPECT_FLOAT_EQ(moved[10], base[10] - m * 0.25f);
   EXPECT_FLOAT_EQ(moved[11], base[11] + n * 0.5f);

   // The switch stays on and the offset stays written. Matching base, which was taken before the
   // offset was set, shows that the mode alone suppresses the jitter.
   Renderer.temporalMode = 9;              // this stage draws without jitter
   v.shaderConstants(moved);
   EXPECT_TRUE(changed().empty());
   Renderer.temporalJitter = false;
   Renderer.temporalMode = 0;
   v.shaderConstants(base);
   // An eye offset is sideways, so the y constants 12 and 16 must stay put. Number 15 drops by m *
   // 0.1 / 4, that is 0.025 m.
   const Flt eye = 0.1f;
   v.shaderConstants(moved, &eye);
   EXPECT_EQ(changed(), (std::set<Int>{11, 15}));
   EXPECT_FLOAT_EQ(moved[14], base[14] - m * eye / 4);
   // The plain values for this rectangle in a 400 x 200 target.
   EXPECT_EQ(base[2], 140.0f / 400); EXPECT_EQ(base[3], 100.0f / 200);
   // The rectangle is 200 x 160, giving 200 / 400 and 160 / 200. The pair above is its centre,
   // (140, 100), over the same size.
   EXPECT_EQ(base[4], 0.5f); EXPECT_EQ(base[5], 0.8f);
   // Half the size fraction plus the corner's fraction: 0.5 / 2 + 40 / 400 across and 0.8 / 2 + 20
   // / 200 down.
   EXPECT_FLOAT_EQ(base[18], 0.25f + 0.1f); EXPECT_FLOAT_EQ(base[19], 0.4f + 0.1f);
}

TEST(ViewMatrix, isTheCameraInverseWithItsTranslationInDouble)
{
   MatrixPosD camera{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {1e9 + 3, 2, -5}};
   const ViewMatrix3x4 v = ViewOf(camera);
   EXPECT_EQ(v.row[0][3], -5.0f);           // -(x . pos) with x = (0, 0, -1)
   EXPECT_EQ(v.row[1][3], -2.0f);
   // -(z . pos) with z = (1, 0, 0). Floats near 1e9 lie 64 apart, so the expected value is the
   // double result rounded once, at the end.
   EXPECT_EQ(v.row[2][3], Flt(-(1e9 + 3)));
   camera.pos = VecD(1e9 + 3, 0, 0);
   camera.x = Vec(1, 0, 0);
   EXPECT_EQ(ViewOf(camera).row[0][3], Flt(-(1e9 + 3)));
}

// A camera at (1, 2, 3) looking along +x, up +y: its z axis is world x.
const MatrixPosD Camera{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}, {1, 2, 3}};

// Takes a camera-space point to the world: the position plus each coordinate times its axis, in
// double. With Camera, (0, 0, 10) becomes (11, 2, 3).
VecD At(const MatrixPosD &c, Dbl x, Dbl y, Dbl z)
{
   return VecD(c.pos.x + x * c.x.x + y * c.y.x + z * c.z.x, c.pos.y + x * c.x.y + y * c.y.y + z * c.z.y, c.pos.z + x * c.x.z + y * c.y.z + z * c.z.z);
}

// Every pair straddles one plane by eps and keeps well inside the other five, so a failure points
// at the plane it names.
TEST(FrustumTest, pointsJustInsideAndOutsideEachPlane)
{
   const Dbl eps = 1e-3;
   {
      Viewport v;
      v.rect = Recti{{0, 0}, {200, 100}};
      v.from = 1; v.range = 50;
      v.setFov(1.2f, FOV_Y);
      Frustum f;
      f.build(v, Camera);
      ASSERT_FALSE(f.ortho);
      // The side planes are tested at depth 10, where the half width is 10 * tanX and the half
      // height 10 * tanY.
      const Dbl z = 10, tx = v.tanX, ty = v.tanY;
      const struct { CChar8 *plane; VecD in, out; } cases[] = {
         {"near",   At(Camera, 0, 0, 1 + eps),  At(Camera, 0, 0, 1 - eps)},
         {"far",    At(Camera, 0, 0, 50 - eps), At(Camera, 0, 0, 50 + eps)},
         {"left",   At(Camera, -tx * z + eps, 0, z), At(Camera, -tx * z - eps, 0, z)},
         {"right",  At(Camera,  tx * z - eps, 0, z), At(Camera,  tx * z + eps, 0, z)},
         {"bottom", At(Camera, 0, -ty * z + eps, z), At(Camera, 0, -ty * z - eps, z)},
         {"top",    At(Camera, 0,  ty * z - eps, z), At(Camera, 0,  ty * z + eps, z)},
      };
      for(const auto &c : cases)
      {
         EXPECT_FALSE(f.outside(c.in)) << "perspective " << c.plane;
         EXPECT_TRUE(f.outside(c.out)) << "perspective " << c.plane;
      }
   }
   {
      Viewport v;
      v.rect = Recti{{0, 0}, {200, 100}};
      // from is left as constructed: the box's near plane is expected at the camera itself, z = 0.
      v.range = 40;
      v.setFov(6, FOV_ORTHO_Y);             // half extents 12 x 6
      Frustum f;
      f.build(v, Camera);
      ASSERT_TRUE(f.ortho);
      const struct { CChar8 *plane; VecD in, out; } cases[] = {
         {"near",   At(Camera, 0, 0, eps),       At(Camera, 0, 0, -eps)},
         {"far",    At(Camera, 0, 0, 40 - eps),  At(Camera, 0, 0, 40 + eps)},
         {"left",   At(Camera, -12 + eps, 0, 5), At(Camera, -12 - eps, 0, 5)},
         {"right",  At(Camera,  12 - eps, 0, 5), At(Camera,  12 + eps, 0, 5)},
         {"bottom", At(Camera, 0, -6 + eps, 5),  At(Camera, 0, -6 - eps, 5)},
         {"top",    At(Camera, 0,  6 - eps, 5),  At(Camera, 0,  6 + eps, 5)},
      };
      for(const auto &c : cases)
      {
         EXPECT_FALSE(f.outside(c.in)) << "box " << c.plane;
         EXPECT_TRUE(f.outside(c.out)) << "box " << c.plane;
      }
   }
}

void ExpectNear(const VecD &a, const VecD &b, CChar8 *what, Int i)
{
   EXPECT_NEAR(a.x, b.x, 1e-4) << what << i;
   EXPECT_NEAR(a.y, b.y, 1e-4) << what << i;
   EXPECT_NEAR(a.z, b.z, 1e-4) << what << i;
}

TEST(FrustumTest, cornersAndEdgesInTheirOrder)
{
   Viewport v;
   v.rect = Recti{{0, 0}, {200, 100}};
   v.from = 1; v.range = 20;
   v.setFov(1, FOV_Y);
   Frustum f;
   f.build(v, Camera);
   const Dbl r = 20, tx = v.tanX, ty = v.tanY;
   // The perspective shape is a pyramid whose apex is the camera position, even though from is 1.
   // The far corners follow from top left through top right and bottom right to bottom left.
   const VecD perspective[5] = {Camera.pos, At(Camera, -r * tx, r * ty, r), At(Camera, r * tx, r * ty, r), At(Camera, r * tx, -r * ty, r), At(Camera, -r * tx, -r * ty, r)};
   ASSERT_EQ(f.pointCount, 5);
   for(Int i = 0; i < 5; i++) ExpectNear(f.points[i], perspective[i], "perspective point ", i);
   // Four edges run from the apex to the far corners, then four go round the far face, the last
   // closing it from 4 to 1.
   const Byte edges[8][2] = {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 2}, {2, 3}, {3, 4}, {4, 1}};
   ASSERT_EQ(f.edgeCount, 8);
   for(Int i = 0; i < 8; i++) { EXPECT_EQ(f.edges[i][0], edges[i][0]) << i; EXPECT_EQ(f.edges[i][1], edges[i][1]) << i; }

   // Reuses the same Frustum, so build must replace the earlier points, edges and counts, not add
   // to them.
   v.setFov(2, FOV_ORTHO_Y);                // half extents 4 x 2
   f.build(v, Camera);
   ASSERT_EQ(f.pointCount, 8);
   const Dbl s[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
   // i & 3 picks the corner and i < 4 the near face. Point 6 is corner 2 of the far face: (4, -2,
   // 20) in camera space.
   for(Int i = 0; i < 8; i++) ExpectNear(f.points[i], At(Camera, s[i & 3][0] * 4, s[i & 3][1] * 2, i < 4 ? 0 : 20), "box point ", i);
   // Four edges join the near face to the far one, then come the near ring and the far ring.
   const Byte box[12][2] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}};
   ASSERT_EQ(f.edgeCount, 12);
   for(Int i = 0; i < 12; i++) { EXPECT_EQ(f.edges[i][0], box[i][0]) << i; EXPECT_EQ(f.edges[i][1], box[i][1]) << i; }
}

TEST(FrustumTest, aStereoFrustumHoldsBothEyesViews)
{
   Viewport v;
   v.rect = Recti{{0, 0}, {100, 100}};
   v.from = 0.1f; v.range = 30;
   v.setFov(1.4f, FOV_Y);
   const Flt eye = 0.05f, offset = 0.2f;    // each eye's view is shifted sideways and its projection off centre
   Frustum pair;
   pair.build(v, Camera, eye, offset);
   EXPECT_EQ(pair.eyeDistance, eye);
   EXPECT_FLOAT_EQ(pair.tanX, (1 + offset) * v.tanX);
   // All three depths lie between from and range, so only the side planes can reject a point. The
   // factor 0.999 keeps it just inside the edge, clear of rounding.
   for(const Dbl side : {-1.0, 1.0})
      for(const Dbl z : {0.5, 5.0, 29.0})
      {
         // The outermost rays of each eye: from the eye's position, along its off-centre edge.
         const Dbl x = side * (eye + z * v.tanX * (1 + offset)) * 0.999;
         EXPECT_FALSE(pair.outside(At(Camera, x, 0, z))) << side << " at " << z;
      }
   Frustum mono;
   mono.build(v, Camera);
   // At depth 5 the point is about 5.10 to the side, while a single centred view ends at 5 * tanX,
   // about 4.21.
   EXPECT_TRUE(mono.outside(At(Camera, (eye + 5 * v.tanX * (1 + offset)) * 0.999, 0, 5))); // outside a single eye's view
}

} // namespace
} // namespace TG
