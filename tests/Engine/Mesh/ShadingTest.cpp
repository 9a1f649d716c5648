#include "MeshTestUtil.h"

using namespace meshtest;

using Shading = MeshTest;

namespace {

// Triangles in the z = 0 plane with normals (0, 0, 1) and the given first texture coordinates.
void FlatWithUVs(MeshGeometry &g, const std::vector<Vec> &points, const std::vector<Vec2> &uvs, const std::vector<VecI3> &tris)
{
   Build(g, points, tris);
   g.include(VERTEX_UV0 | VERTEX_NORMAL);
   for(size_t v = 0; v < points.size(); v++) { g.uv(0)[v] = uvs[v]; g.normal()[v] = Vec(0, 0, 1); }
}

} // namespace

TEST_F(Shading, faceNormalsFollowTheWinding)
{
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}, {1, 0, 0}}, {{{0, 1, 2}}, {{0, 4, 1}}}, {{{0, 2, 3, 1}}});
   g.setFaceNormals();
   EXPECT_EQ(g.triNormal()[0], Vec(0, 0, 1));
   EXPECT_EQ(g.triNormal()[1], Vec(0, 0, 0));      // collinear corners: no direction
   EXPECT_EQ(g.quadNormal()[0], Vec(0, 0, -1));

   MeshGeometry noPositions;
   noPositions.create(3, 0, 1, 0, 0).exclude(VERTEX_POSITION);
   noPositions.setFaceNormals();
   EXPECT_EQ(noPositions.triNormal(), nullptr);
}

TEST_F(Shading, vertexNormalsWeighCornerAngles)
{
   // Vertex 0 has a right angle in the z = 0 triangle and 45 degrees in the y = 0 one; vertex 5 only
   // belongs to a degenerate triangle, which adds nothing.
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 1}, {2, 0, 0}, {3, 0, 0}}, {{{0, 1, 2}}, {{0, 3, 1}}, {{1, 4, 5}}});
   g.setNormals();
   const Flt right = 1.5707964f, half = 0.78539819f;
   Vec expected = Vec(0, 0, 1) * right + Vec(0, 1, 0) * half;
   expected.normalize();
   ExpectNear(g.normal()[0], expected);
   ExpectNear(g.normal()[2], Vec(0, 0, 1));
   EXPECT_EQ(g.normal()[5], Vec(0, 0, 0));

   MeshGeometry quad;
   Build(quad, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {}, {{{0, 1, 2, 3}}});
   quad.setNormals();
   for(Int v = 0; v < 4; v++) ExpectNear(quad.normal()[v], Vec(0, 0, 1));
}

TEST_F(Shading, representativesJoinNormalsAcrossASeam)
{
   // Two triangles folded along the y axis, each with its own copy of the shared edge.
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{{0, 1, 2}}, {{3, 4, 5}}});
   g.setNormals();
   ExpectNear(g.normal()[0], Vec(0, 0, 1));
   ExpectNear(g.normal()[3], Vec(-1, 0, 0));

   g.setRepresentatives(VERTEX_POSITION, 0, 0, false);
   g.setNormals();
   EXPECT_NE(g.representative(), nullptr);         // kept
   const Vec joined = g.normal()[0];
   EXPECT_EQ(g.normal()[3], joined);
   EXPECT_EQ(g.normal()[1], g.normal()[5]);
   EXPECT_GT(joined.z, 0.1f);
   EXPECT_LT(joined.x, -0.1f);
}

TEST_F(Shading, tangentsShareAWrappedSeamButNotARealOne)
{
   // Triangle A maps u along x; triangle B, sharing positions 1 and 2 through copies 3 and 5, maps u
   // along y. Shifted by a whole 1.0 the copies are the same vertex; shifted by 0.5 they are a seam.
   for(const Flt shift : {1.0f, 0.5f}) {
      SCOPED_TRACE(shift);
      MeshGeometry g;
      FlatWithUVs(g, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                  {{0, 0}, {1, 0}, {0, 1}, {shift, -1}, {1 + shift, -1}, {1 + shift, 0}}, {{{0, 1, 2}}, {{3, 4, 5}}});
      g.setTanBin();
      EXPECT_EQ(g.representative(), nullptr);
      ExpectNear(g.tangent()[0], Vec(1, 0, 0));
      ExpectNear(g.tangent()[4], Vec(0, 1, 0));
      if(shift == 1.0f) {
         const Vec diagonal(0.70710677f, 0.70710677f, 0);
         ExpectNear(g.tangent()[1], diagonal);
         EXPECT_EQ(g.tangent()[3], g.tangent()[1]);
         EXPECT_EQ(g.binormal()[5], g.binormal()[2]);
      } else {
         ExpectNear(g.tangent()[1], Vec(1, 0, 0));
         ExpectNear(g.tangent()[3], Vec(0, 1, 0));
      }
   }
}

TEST_F(Shading, tangentFallbacksAndMirroredIslands)
{
   // Collinear texture coordinates: no tangent from the triangle, so one perpendicular to the normal.
   MeshGeometry collinear;
   FlatWithUVs(collinear, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {1, 1}, {2, 2}}, {{{0, 1, 2}}});
   collinear.setTanBin();
   const Vec n(0, 0, 1), t = PerpN(n);
   for(Int v = 0; v < 3; v++) {
      EXPECT_EQ(collinear.tangent()[v], t);
      EXPECT_EQ(collinear.binormal()[v], CrossN(n, t));
   }

   // u runs against x: the binormal stays +y although cross(N, T) points to -y.
   MeshGeometry mirrored;
   FlatWithUVs(mirrored, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0}, {-1, 0}, {0, 1}}, {{{0, 1, 2}}});
   mirrored.setTanBin();
   for(Int v = 0; v < 3; v++) {
      ExpectNear(mirrored.tangent()[v], Vec(-1, 0, 0));
      ExpectNear(mirrored.binormal()[v], Vec(0, 1, 0));
   }

   // Without normals: a plain normalised tangent, (1, 0, 0) when there is none.
   MeshGeometry bare;
   Build(bare, {{0, 0, 0}, {0, 2, 0}, {0, 0, 2}, {5, 5, 5}}, {{{0, 1, 2}}});
   bare.include(VERTEX_UV0);
   const Vec2 uvs[] = {{0, 0}, {1, 0}, {0, 1}, {0, 0}};
   for(Int v = 0; v < 4; v++) bare.uv(0)[v] = uvs[v];
   bare.setTanBin();
   ExpectNear(bare.tangent()[0], Vec(0, 1, 0));
   EXPECT_EQ(bare.tangent()[3], Vec(1, 0, 0));
   EXPECT_EQ(bare.binormal()[3], PerpN(Vec(1, 0, 0)));

   MeshGeometry noUVs;
   Build(noUVs, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
   noUVs.setTanBin();
   EXPECT_EQ(noUVs.components() & (VERTEX_TANGENT | VERTEX_BINORMAL), 0u);
}

TEST_F(Shading, quadTangentsUseCornersZeroOneThree)
{
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}, {}, {{{0, 1, 2, 3}}});
   g.include(VERTEX_UV0);
   const Vec2 uvs[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
   for(Int v = 0; v < 4; v++) g.uv(0)[v] = uvs[v];
   g.setTanBin();
   for(Int v = 0; v < 4; v++) { ExpectNear(g.tangent()[v], Vec(1, 0, 0)); ExpectNear(g.binormal()[v], Vec(0, 1, 0)); }
}
