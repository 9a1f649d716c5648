#include "MeshTestUtil.h"

#include <cstring>

using namespace meshtest;

using Rewrite = MeshTest;

namespace {

constexpr Flt Tolerance = 0.000030517578f;         // 2^-15

} // namespace

TEST_F(Rewrite, weldJoinsALooseBoxIntoEightCorners)
{
   MeshGeometry box;
   box.createBox(Box{{0, 0, 0}, {1, 2, 3}}, -1);
   // Every quad gets its own four vertices, moved by less than the tolerance.
   MeshGeometry loose;
   loose.create(24, 0, 0, 6, 0);
   std::vector<std::vector<Vec>> faces;
   for(Int q = 0; q < 6; q++) {
      faces.push_back(Corners(box, box.quadVtx()[q].c, 4));
      for(Int k = 0; k < 4; k++) {
         loose.pos()[q * 4 + k] = box.pos()[box.quadVtx()[q].c[k]] + Vec(Flt(k) * Tolerance / 8, 0, 0);
         loose.quadVtx()[q].c[k] = q * 4 + k;
      }
   }
   loose.weldVertices(VERTEX_ALL, Tolerance, -1);
   EXPECT_EQ(loose.vtxs(), 8);
   ASSERT_EQ(loose.quads(), 6);
   EXPECT_EQ(loose.tris(), 0);
   for(Int q = 0; q < 6; q++) {
      const std::vector<Vec> corners = Corners(loose, loose.quadVtx()[q].c, 4);
      for(Int k = 0; k < 4; k++) ExpectNear(corners[k], faces[q][k], Tolerance);
   }
}

TEST_F(Rewrite, weldTurnsFacesWithMergedCornersIntoTriangles)
{
   // Each quad has one pair of corners at one place; the triangle (6, 7, 8) has two.
   struct Case {
      const char *name;
      Vec corners[4];
      Int left[3];                                 // the quad corners the triangle keeps
   };
   const Case cases[] = {
      {"A and B", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {1, 2, 3}},
      {"D and A", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, {0, 1, 2}},
      {"D and B", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 0, 0}}, {0, 1, 2}},
      {"C and B", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 3}},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      MeshGeometry g;
      Build(g, {c.corners[0], c.corners[1], c.corners[2], c.corners[3], {5, 5, 5}, {6, 5, 5}, {7, 7, 7}, {8, 7, 7}, {7, 7, 7}},
            {{{6, 7, 8}}, {{4, 5, 6}}}, {{{0, 1, 2, 3}}});
      g.include(QUAD_NORMAL | QUAD_FLAGS | QUAD_TAG | TRI_FACES);
      g.quadNormal()[0] = Vec(0, 0, 1);
      g.quadFlags()[0] = 0x5A;
      g.quadTag()[0] = 77;
      g.weldVertices(VERTEX_ALL, Tolerance, -1);
      EXPECT_EQ(g.quads(), 0);
      ASSERT_EQ(g.tris(), 2);                      // (4, 5, 6), then the one left of the quad
      EXPECT_EQ(g.components() & TRI_FACES, 0u);
      EXPECT_EQ(g.triNormal()[1], Vec(0, 0, 1));
      EXPECT_EQ(g.triFlags()[1], 0x5A);
      EXPECT_EQ(g.triTag()[1], 77);
      EXPECT_EQ(g.triNormal()[0], Vec(0, 0, 0));   // triangles had no normal, flags or tag
      EXPECT_EQ(g.triFlags()[0], 0);
      EXPECT_EQ(g.triTag()[0], 0);
      const std::vector<Vec> expected = {c.corners[c.left[0]], c.corners[c.left[1]], c.corners[c.left[2]]};
      EXPECT_EQ(Corners(g, g.triVtx()[1].c, 3), expected);
      EXPECT_EQ(Corners(g, g.triVtx()[0].c, 3), std::vector<Vec>({{5, 5, 5}, {6, 5, 5}, {7, 7, 7}}));
   }
}

TEST_F(Rewrite, weldThatMergesNothingKeepsDegenerateFaces)
{
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}, {{0, 1, 3}}});
   g.include(TRI_FACES | TRI_EDGES | VERTEX_REPRESENTATIVE);
   g.weldVertices(VERTEX_ALL, Tolerance, 0);
   EXPECT_EQ(g.vtxs(), 4);
   EXPECT_EQ(g.tris(), 2);
   EXPECT_EQ(g.components(), VERTEX_POSITION | TRI_VERTICES);

   g.include(TRI_FACES);
   g.weldVertices(VERTEX_ALL, -1, 0);              // a negative tolerance does nothing at all
   EXPECT_NE(g.triFace(), nullptr);
}

TEST_F(Rewrite, weldKeepsVerticesThatDifferInAskedComponents)
{
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, {1, 1, 0}}, {{{0, 1, 2}}, {{1, 4, 3}}});
   g.include(VERTEX_UV0);
   const Vec2 uvs[] = {{0, 0}, {1, 0}, {0, 1}, {0.5f, 1}, {1, 1}};
   for(Int v = 0; v < 5; v++) g.uv(0)[v] = uvs[v];
   MeshGeometry byPosition;
   byPosition.copy(g, COMPONENTS_ALL);
   byPosition.weldVertices(VERTEX_POSITION, Tolerance, -1);
   EXPECT_EQ(byPosition.vtxs(), 4);
   EXPECT_EQ(byPosition.triVtx()[1].c[2], 2);
   EXPECT_EQ(byPosition.uv(0)[2], Vec2(0, 1));     // the kept vertex keeps its own values
   g.weldVertices(VERTEX_ALL, Tolerance, -1);
   EXPECT_EQ(g.vtxs(), 5);
}

TEST_F(Rewrite, removeDegenerateFacesReplacesThinQuadsInOrder)
{
   // Quads 0 to 3, each on its own four vertices, fail the diagonal test in different ways; quad 4 is
   // sound. Triangles: 0 is thin, 1 repeats a corner, 2 is sound.
   const std::vector<Vec> quadCorners[] = {
      {{0, 0, 0}, {1, 0, 0}, {0.5f, 0.5f, 0}, {0, 1, 0}},   // C on B-D: (A, B, D) only
      {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}},         // B on A-C: (A, B, D) and (B, C, D)
      {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}},        // D, A, B in a line: (A, B, C) and (C, D, A)
      {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},         // A and B at one place: (B, C, D)
      {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
   };
   std::vector<Vec> points;
   std::vector<VecI4> quads;
   for(const auto &q : quadCorners) {
      const Int first = Int(points.size());
      points.insert(points.end(), q.begin(), q.end());
      quads.push_back({{first, first + 1, first + 2, first + 3}});
   }
   points.insert(points.end(), {{0, 0, 5}, {1, 0, 5}, {2, 0.00001f, 5}, {0, 1, 5}});
   struct Made {
      Int corners[3];
      Int quad;
   };
   const Made expected[] = {                       // the kept triangle, then the quads' from the last quad back
      {{20, 21, 23}, -1},
      {{13, 14, 15}, 3},
      {{8, 9, 10}, 2}, {{10, 11, 8}, 2},
      {{4, 5, 7}, 1}, {{5, 6, 7}, 1},
      {{0, 1, 3}, 0},
   };
   for(const Bool quadNormals : {false, true}) {
      SCOPED_TRACE(quadNormals ? "quads with normals" : "quads without normals");
      MeshGeometry g;
      Build(g, points, {{{20, 21, 22}}, {{20, 20, 21}}, {{20, 21, 23}}}, quads);
      g.include(QUAD_FLAGS | QUAD_TAG | TRI_FACES | (quadNormals ? QUAD_NORMAL : ULong(0)));
      for(Int q = 0; q < 5; q++) {
         g.quadFlags()[q] = Byte(q + 1);
         g.quadTag()[q] = 10 + q;
         if(quadNormals) g.quadNormal()[q] = Vec(0, Flt(q), 1);
      }

      g.removeDegenerateFaces(0.0001f);
      ASSERT_EQ(g.quads(), 1);
      EXPECT_EQ(g.quadVtx()[0].c[0], 16);
      EXPECT_EQ(g.quadTag()[0], 14);
      EXPECT_EQ(g.components() & TRI_FACES, 0u);
      EXPECT_EQ(g.vtxs(), 24);
      ASSERT_EQ(g.tris(), 7);
      EXPECT_EQ(g.triNormal() != nullptr, quadNormals);
      for(Int t = 0; t < 7; t++) {
         SCOPED_TRACE(t);
         for(Int k = 0; k < 3; k++) EXPECT_EQ(g.triVtx()[t].c[k], expected[t].corners[k]);
         const Int q = expected[t].quad;
         EXPECT_EQ(g.triFlags()[t], q < 0 ? 0 : q + 1);
         EXPECT_EQ(g.triTag()[t], q < 0 ? 0 : 10 + q);
         // The kept triangle had no normal: computed from its corners.
         if(quadNormals) ExpectNear(g.triNormal()[t], q < 0 ? Vec(0, 0, 1) : Vec(0, Flt(q), 1));
      }

      g.include(TRI_FACES);
      g.removeDegenerateFaces(0.0001f);            // nothing left to remove: nothing changes
      EXPECT_NE(g.triFace(), nullptr);
   }
}

TEST_F(Rewrite, quadToTriSplitsByTheFoldBetweenHalves)
{
   // Quad 0 is flat; quad 1 is folded along its diagonal B-D, its halves' normals at cos 0.577.
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 1, 1}}, {{{0, 1, 3}}}, {{{0, 1, 2, 3}}, {{0, 1, 4, 3}}});
   g.include(QUAD_NORMAL | QUAD_FLAGS | QUAD_TAG | QUAD_FACES);
   for(Int q = 0; q < 2; q++) { g.quadNormal()[q] = Vec(0, 0, 9); g.quadFlags()[q] = Byte(q + 3); g.quadTag()[q] = q + 30; }

   struct Case {
      Flt cosLimit;
      Int split[2];                                // which quads split
   };
   for(const Case c : {Case{2, {1, 1}}, Case{-1, {0, 0}}, Case{0.9f, {0, 1}}, Case{1, {0, 1}}}) {
      SCOPED_TRACE(c.cosLimit);
      MeshGeometry s;
      s.copy(g, COMPONENTS_ALL);
      s.quadToTri(c.cosLimit);
      const Int splits = c.split[0] + c.split[1];
      ASSERT_EQ(s.tris(), 1 + 2 * splits);
      ASSERT_EQ(s.quads(), 2 - splits);
      if(splits) { EXPECT_EQ(s.components() & QUAD_FACES, 0u); }
      // The triangles had no normals while the quads had: both recomputed from the corners first.
      ExpectNear(s.triNormal()[0], Vec(0, 0, 1));
      EXPECT_EQ(s.triFlags()[0], 0);
      for(Int q = 0, t = 1; q < 2; q++) {
         if(!c.split[q]) continue;
         const Int *const v = g.quadVtx()[q].c;
         const Int first[3] = {v[0], v[1], v[3]}, second[3] = {v[3], v[1], v[2]};
         for(Int k = 0; k < 3; k++) { EXPECT_EQ(s.triVtx()[t].c[k], first[k]); EXPECT_EQ(s.triVtx()[t + 1].c[k], second[k]); }
         for(Int h = 0; h < 2; h++, t++) {
            ExpectNear(s.triNormal()[t], Vec(0, 0, 1));
            EXPECT_EQ(s.triFlags()[t], q + 3);
            EXPECT_EQ(s.triTag()[t], q + 30);
         }
      }
      if(s.quads()) ExpectNear(s.quadNormal()[0], Vec(0, 0, 1));
      if(s.quads() == 1) { EXPECT_EQ(s.quadTag()[0], 30); }
   }
}

TEST_F(Rewrite, reverseTwiceRestoresTheGeometry)
{
   MeshGeometry g;
   g.create(4, 1, 1, 1, VERTEX_NORMAL | EDGE_NORMAL | TRI_NORMAL | QUAD_NORMAL);
   const Vec points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
   for(Int v = 0; v < 4; v++) { g.pos()[v] = points[v]; g.normal()[v] = Vec(0, 0, 1); }
   g.edgeVtx()[0] = {{0, 2}};
   g.edgeNormal()[0] = Vec(0, 1, 0);
   g.triVtx()[0] = {{0, 1, 2}};
   g.quadVtx()[0] = {{0, 1, 2, 3}};
   g.setFaceNormals();

   MeshGeometry original;
   original.copy(g, COMPONENTS_ALL);
   g.reverse();
   EXPECT_EQ(g.normal()[1], Vec(0, 0, -1));
   EXPECT_EQ(g.edgeNormal()[0], Vec(0, -1, 0));
   EXPECT_EQ(g.edgeVtx()[0].c[0], 2);
   EXPECT_EQ(g.triVtx()[0].c[0], 2); EXPECT_EQ(g.triVtx()[0].c[2], 0);
   EXPECT_EQ(g.quadVtx()[0].c[0], 2); EXPECT_EQ(g.quadVtx()[0].c[3], 3);
   EXPECT_EQ(TriCross(g, 0).z, -1);                // the new winding agrees with the negated normal
   g.reverse();
   EXPECT_EQ(std::memcmp(g.normal(), original.normal(), 4 * sizeof(Vec)), 0);
   EXPECT_EQ(std::memcmp(g.edgeVtx(), original.edgeVtx(), sizeof(VecI2)), 0);
   EXPECT_EQ(g.edgeNormal()[0], original.edgeNormal()[0]);
   EXPECT_EQ(std::memcmp(g.triVtx(), original.triVtx(), sizeof(VecI3)), 0);
   EXPECT_EQ(std::memcmp(g.quadVtx(), original.quadVtx(), sizeof(VecI4)), 0);
   EXPECT_EQ(g.triNormal()[0], original.triNormal()[0]);
   EXPECT_EQ(g.quadNormal()[0], original.quadNormal()[0]);

   g.include(EDGE_FLAGS);                          // an edge with flags keeps its normal
   g.reverse();
   EXPECT_EQ(g.edgeNormal()[0], Vec(0, 1, 0));
}

TEST_F(Rewrite, keepVerticesDropsFacesWithADroppedCorner)
{
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{{0, 1, 3}}, {{1, 2, 4}}, {{1, 4, 3}}}, {{{0, 1, 4, 3}}});
   g.include(TRI_TAG | TRI_FACES);
   for(Int t = 0; t < 3; t++) g.triTag()[t] = 40 + t;
   const Byte keep[] = {0, 1, 1, 1};               // vertex 4 lies past the list: dropped too
   g.keepVertices(CMemPtr<Byte>(keep, 4));
   EXPECT_EQ(g.vtxs(), 3);
   EXPECT_EQ(g.pos()[0], Vec(1, 0, 0));
   EXPECT_EQ(g.quads(), 0);
   EXPECT_EQ(g.tris(), 0);
   EXPECT_EQ(g.components() & TRI_FACES, 0u);

   MeshGeometry h;
   Build(h, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}, {{{0, 1, 3}}, {{1, 2, 3}}});
   h.include(TRI_TAG);
   h.triTag()[0] = 1; h.triTag()[1] = 2;
   const Byte keepLast[] = {0, 1, 1, 1};
   h.keepVertices(CMemPtr<Byte>(keepLast, 4));
   ASSERT_EQ(h.tris(), 1);
   EXPECT_EQ(h.triTag()[0], 2);
   EXPECT_EQ(h.triVtx()[0].c[0], 0); EXPECT_EQ(h.triVtx()[0].c[1], 1); EXPECT_EQ(h.triVtx()[0].c[2], 2);
}

TEST_F(Rewrite, copyVertexFillsNeutralValues)
{
   MeshGeometry from, to;
   from.create(2, 0, 0, 0, VERTEX_NORMAL);
   from.pos()[1] = Vec(1, 2, 3);
   from.normal()[1] = Vec(0, 0, 1);
   to.create(3, 0, 0, 0, VERTEX_NORMAL | VERTEX_COLOR | VERTEX_WEIGHTS | VERTEX_REPRESENTATIVE | VERTEX_UV0);
   to.pos()[2] = Vec(9, 9, 9);
   from.copyVertex(1, to, 2);
   EXPECT_EQ(to.pos()[2], Vec(1, 2, 3));
   EXPECT_EQ(to.normal()[2], Vec(0, 0, 1));
   const Color c = to.color()[2];
   EXPECT_TRUE(c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255);
   EXPECT_EQ(std::memcmp(to.weights()[2].c, "\xFF\0\0\0", 4), 0);
   EXPECT_EQ(to.representative()[2], 2);
   EXPECT_EQ(to.uv(0)[2], Vec2(0, 0));
   for(const auto &[f, t] : {std::pair{2, 0}, std::pair{-1, 0}, std::pair{0, 3}, std::pair{0, -1}}) from.copyVertex(f, to, t);
   EXPECT_EQ(to.pos()[2], Vec(1, 2, 3));
}

TEST_F(Rewrite, boneRemapping)
{
   const UShort identity[] = {0, 1, 2, 3, 4, 5};
   Byte bones[4] = {3, 3, 5, 0};
   Byte weights[4] = {100, 50, 105, 0};
   RemapBoneBytes(bones, CMemPtr<UShort>(identity, 6), weights);
   EXPECT_EQ(std::vector<Byte>(bones, bones + 4), std::vector<Byte>({3, 5, 0, 0}));
   EXPECT_EQ(std::vector<Byte>(weights, weights + 4), std::vector<Byte>({150, 105, 0, 0}));

   // Stored 1 is skeleton bone 0: it goes to 255 (too big for a byte); stored 2 to 0xFFFF (missing);
   // stored 3 to bone 7; stored 9 lies past the table.
   const UShort remap[] = {255, 0xFFFF, 7};
   Byte b[4] = {1, 2, 3, 9};
   RemapBoneBytes(b, CMemPtr<UShort>(remap, 3), nullptr);
   EXPECT_EQ(std::vector<Byte>(b, b + 4), std::vector<Byte>({0, 0, 8, 0}));

   MeshGeometry g;
   g.create(2, 0, 0, 0, VERTEX_BONES | VERTEX_WEIGHTS);
   g.bones()[0] = {{1, 2, 3, 0}};
   g.weights()[0] = {{100, 55, 100, 0}};
   g.bones()[1] = {{3, 3, 0, 0}};
   g.weights()[1] = {{200, 55, 0, 0}};
   g.remapBones(CMemPtr<UShort>(remap, 3));
   const VecUS4 b0 = g.bones()[0], b1 = g.bones()[1];
   const VecB4 w0 = g.weights()[0], w1 = g.weights()[1];
   EXPECT_EQ(b0.c[0], 256); EXPECT_EQ(w0.c[0], 100);   // 255 + 1: the 16-bit form has room
   EXPECT_EQ(b0.c[1], 8);   EXPECT_EQ(w0.c[1], 100);
   EXPECT_EQ(b0.c[2], 0);   EXPECT_EQ(w0.c[2], 55);    // 0xFFFF: no bone
   EXPECT_EQ(b1.c[0], 8);   EXPECT_EQ(w1.c[0], 255);   // repeated bones merged
   EXPECT_EQ(b1.c[1], 0);   EXPECT_EQ(w1.c[1], 0);

   MeshGeometry noBones;
   noBones.create(1, 0, 0, 0, VERTEX_WEIGHTS);
   noBones.remapBones(CMemPtr<UShort>(remap, 3));
   EXPECT_EQ(noBones.bones(), nullptr);
}

TEST_F(Rewrite, facesWithoutCornerIndicesSurviveEveryRewrite)
{
   // Triangles and quads counted by their flags alone: nothing reads corners that are not there.
   MeshGeometry g;
   g.create(4, 0, 2, 2, TRI_FLAGS | QUAD_FLAGS);
   for(Int v = 0; v < 4; v++) g.pos()[v] = Vec(Flt(v / 2), 0, 0);
   g.exclude(TRI_VERTICES | QUAD_VERTICES);
   g.triFlags()[0] = g.triFlags()[1] = 1;
   g.quadFlags()[0] = g.quadFlags()[1] = 2;
   g.setFaceNormals();
   EXPECT_EQ(g.triNormal()[1], Vec(0, 0, 0));
   g.removeDegenerateFaces(0);
   EXPECT_EQ(g.tris(), 2);
   EXPECT_EQ(g.quads(), 2);
   g.setNormals();
   g.quadToTri(2);                                 // every quad splits; its triangles take its flags
   EXPECT_EQ(g.quads(), 0);
   ASSERT_EQ(g.tris(), 6);
   EXPECT_EQ(g.triFlags()[5], 2);
   EXPECT_EQ(g.triVtx()[5].c[0], 0);               // the rebuilt triangles have corners: zeroed
   g.weldVertices(VERTEX_POSITION, Tolerance, -1); // the normals are zero: asked for, nothing would match
   EXPECT_EQ(g.vtxs(), 2);
   EXPECT_EQ(g.tris(), 0);                         // every corner is vertex 0: nothing is left of them
}
