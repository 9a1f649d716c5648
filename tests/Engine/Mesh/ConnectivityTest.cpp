#include "MeshTestUtil.h"

#include "Mesh/IndexGroups.h"

using namespace meshtest;

using Connectivity = MeshTest;

TEST_F(Connectivity, twoTrianglesShareOneSideInBothOperations)
{
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{{0, 1, 2}}, {{2, 1, 3}}});
   g.buildEdges();
   ASSERT_EQ(g.edges(), 5);
   ASSERT_TRUE(g.edgeVtx() && g.edgeFace() && g.edgeNormal());
   Int shared = -1;
   for(Int e = 0; e < g.edges(); e++) {
      EXPECT_LT(g.edgeVtx()[e].c[0], g.edgeVtx()[e].c[1]);
      ExpectNear(g.edgeNormal()[e], Vec(0, 0, 1));
      if(g.edgeVtx()[e].c[0] == 1 && g.edgeVtx()[e].c[1] == 2) shared = e;
      else EXPECT_TRUE(g.edgeFace()[e].c[0] == -1 || g.edgeFace()[e].c[1] == -1) << "edge " << e;
   }
   ASSERT_GE(shared, 0);
   EXPECT_EQ(g.edgeFace()[shared].c[0], 0);        // rising 1 to 2 in triangle 0
   EXPECT_EQ(g.edgeFace()[shared].c[1], 1);
   ExpectLinks3(g.triFace()[0], {{-1, 1, -1}});
   ExpectLinks3(g.triFace()[1], {{0, -1, -1}});

   g.exclude(TRI_FACES).setFaceAdjacency();
   ExpectLinks3(g.triFace()[0], {{-1, 1, -1}});
   ExpectLinks3(g.triFace()[1], {{0, -1, -1}});
}

TEST_F(Connectivity, closedTetrahedronHasSixTwoSidedEdgesInOrder)
{
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{{0, 2, 1}}, {{0, 1, 3}}, {{0, 3, 2}}, {{1, 2, 3}}});
   g.buildEdges();
   ASSERT_EQ(g.edges(), 6);
   const Int order[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 3}, {2, 3}}; // no concave edge moves ahead
   for(Int e = 0; e < 6; e++) {
      EXPECT_EQ(g.edgeVtx()[e].c[0], order[e][0]);
      EXPECT_EQ(g.edgeVtx()[e].c[1], order[e][1]);
      EXPECT_GE(g.edgeFace()[e].c[0], 0);
      EXPECT_GE(g.edgeFace()[e].c[1], 0);
   }
   for(Int t = 0; t < 4; t++)
      for(Int k = 0; k < 3; k++) {
         const Int across = g.triFace()[t].c[k];
         ASSERT_GE(across, 0);
         EXPECT_NE(across, t);
         Int back = 0;
         for(Int j = 0; j < 3; j++) back += g.triFace()[across].c[j] == t;
         EXPECT_EQ(back, 1) << "triangle " << t << " side " << k;
      }
}

TEST_F(Connectivity, concaveSharedEdgeSortsFirst)
{
   // Triangle 1 is added first; triangle 0's far corner (vertex 0) lies in front of its plane or behind it.
   const struct { const char *name; Flt farZ; Int sharedAt; } cases[] = {{"in front", 0.5f, 0}, {"behind", -0.5f, 4}};
   for(const auto &c : cases) {
      SCOPED_TRACE(c.name);
      MeshGeometry g;
      Build(g, {{0.5f, 1, c.farZ}, {0.5f, -1, 0}, {0, 0, 0}, {1, 0, 0}}, {{{2, 3, 0}}, {{3, 2, 1}}});
      g.buildEdges();
      ASSERT_EQ(g.edges(), 5);
      EXPECT_EQ(g.edgeVtx()[c.sharedAt].c[0], 2);
      EXPECT_EQ(g.edgeVtx()[c.sharedAt].c[1], 3);
   }
}

TEST_F(Connectivity, finLinksTheFaceMetFirstTurningAroundTheSide)
{
   // Triangle 2 runs 0 to 1 with its next corner at angle 0 around the side; triangles 0 and 1 run 1 to 0
   // with their next corners at a quarter and a half turn, in either order. Without positions the first
   // candidate met (the last listed at vertex 0: triangle 1) wins.
   const struct { const char *name; Vec far0, far1; Bool positions; Int linked; } cases[] = {
      {"triangle 0 nearer", {0, 1, 0.5f}, {-1, 0, 0.5f}, true, 0},
      {"triangle 1 nearer", {-1, 0, 0.5f}, {0, 1, 0.5f}, true, 1},
      {"no positions", {0, 1, 0.5f}, {-1, 0, 0.5f}, false, 1},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.name);
      MeshGeometry g;
      Build(g, {{0, 0, 0}, {0, 0, 1}, c.far0, c.far1, {1, 0, 0.5f}}, {{{1, 0, 2}}, {{1, 0, 3}}, {{0, 1, 4}}});
      if(!c.positions) g.include(VERTEX_NORMAL).exclude(VERTEX_POSITION); // the vertices stay, without positions
      g.setFaceAdjacency();
      const Int other = 1 - c.linked;
      EXPECT_EQ(g.triFace()[2].c[0], c.linked);
      EXPECT_EQ(g.triFace()[c.linked].c[0], 2);
      ExpectLinks3(g.triFace()[other], {{-1, -1, -1}});
   }
}

TEST_F(Connectivity, quadAndTriangleLinkWithANegativeQuadReference)
{
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5f, -1, 0}}, {{{1, 0, 4}}}, {{{0, 1, 2, 3}}});
   g.setFaceAdjacency();
   EXPECT_EQ(g.triFace()[0].c[0], QuadRef(0));
   EXPECT_LT(g.triFace()[0].c[0], -1);
   EXPECT_EQ(g.quadFace()[0].c[0], 0);
   for(Int k = 1; k < 4; k++) EXPECT_EQ(g.quadFace()[0].c[k], -1);

   g.exclude(TRI_FACES | QUAD_FACES).buildEdges();
   EXPECT_EQ(g.triFace()[0].c[0], QuadRef(0));
   EXPECT_EQ(g.quadFace()[0].c[0], 0);
}

TEST_F(Connectivity, sidesPairedThroughRepresentativesBesideAFinWithTwoFacesOneWay)
{
   // Triangle 1's vertices 4 and 3 stand in for 1 and 0, so its first side is triangle 0's run backwards.
   // Triangles 0 and 2 both run 1 to 2 and triangle 3 runs 2 to 1: triangle 3 is linked first and, without
   // positions, takes the first candidate met at vertex 2 (triangle 2), though triangle 0 comes first in
   // the lists; triangle 0's side stays open.
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, -1, 0}, {1, 1, 1}, {1, 1, -1}},
         {{{0, 1, 2}}, {{4, 3, 5}}, {{1, 2, 6}}, {{2, 1, 7}}});
   g.include(VERTEX_REPRESENTATIVE | VERTEX_NORMAL).exclude(VERTEX_POSITION);
   for(Int v = 0; v < g.vtxs(); v++) g.representative()[v] = v;
   g.representative()[3] = 0;
   g.representative()[4] = 1;
   g.setFaceAdjacency();
   ExpectLinks3(g.triFace()[0], {{1, -1, -1}});
   ExpectLinks3(g.triFace()[1], {{0, -1, -1}});
   ExpectLinks3(g.triFace()[2], {{3, -1, -1}});
   ExpectLinks3(g.triFace()[3], {{2, -1, -1}});
}
