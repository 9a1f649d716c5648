/*
 * Exercises a geometry container whose vertex, edge, triangle and quad data sit in optional arrays
 * selected by a component mask, and the free functions that prepare indices and bone weights for
 * it. The Storage tests create, copy and join geometries, then read the mask, the counts and the
 * arrays back to see that they agree. The BoneWeights tests feed weight lists to the packing
 * functions and compare the resulting bytes. Both suite names are aliases of one fixture, and each
 * test builds its own data, so the tests do not depend on their order.
 */
#include "MeshTestUtil.h"

#include <cstring>

using namespace meshtest;

using Storage = MeshTest;
using BoneWeights = MeshTest;

// The mask reported by components() has to match what is really allocated. A component is gained
// only while its element count is above zero, and a count falls to zero once the last array of its
// kind is dropped.
TEST_F(Storage, includeAndExcludeFollowTheCounts)
{
   MeshGeometry g;
   g.include(VERTEX_COLOR | TRI_NORMAL);            // every count is 0: nothing is allocated
   EXPECT_EQ(g.components(), 0u);

   // The counts are vertices, edges, triangles, quads. Positions and triangle indices appear
   // without being named in the mask, while the zero counts leave edges and quads out.
   g.create(4, 0, 2, 0, VERTEX_NORMAL);
   EXPECT_EQ(g.components(), VERTEX_POSITION | VERTEX_NORMAL | TRI_VERTICES);
   g.include(EDGE_FLAGS | QUAD_TAG);               // no edges or quads
   EXPECT_EQ(g.components(), VERTEX_POSITION | VERTEX_NORMAL | TRI_VERTICES);

   g.exclude(VERTEX_NORMAL);
   EXPECT_EQ(g.vtxs(), 4);
   EXPECT_EQ(g.normal(), nullptr);
   // Positions were the last vertex array, so dropping them resets the vertex count to 0. The
   // later include of VERTEX_POSITION then has no size to allocate by and leaves pos() null.
   g.exclude(VERTEX_ALL);
   EXPECT_EQ(g.vtxs(), 0);
   EXPECT_EQ(g.tris(), 2);                         // the triangles still have their indices
   g.include(VERTEX_POSITION);
   EXPECT_EQ(g.pos(), nullptr);

   // The constructor takes no edge count: 3 vertices, 1 triangle, 0 quads. Passing create()'s four
   // counts here would shift their meaning.
   MeshGeometry constructed(3, 1, 0, VERTEX_UV1);
   EXPECT_EQ(constructed.components(), VERTEX_POSITION | VERTEX_UV1 | TRI_VERTICES);
   EXPECT_EQ(constructed.edges(), 0);
}

TEST_F(Storage, copyKeepsTheMaskAndAlwaysTheBase)
{
   MeshGeometry source;
   source.create(3, 1, 1, 1, VERTEX_NORMAL | EDGE_FLAGS | TRI_TAG | QUAD_FLAGS);
   for(Int v = 0; v < 3; v++) source.normal()[v] = Vec(0, 0, Flt(v));
   source.exclude(BASE_COMPONENTS);                // the counts live on through the other components

   MeshGeometry bare;
   bare.copy(source, 0);
   EXPECT_EQ(bare.components(), BASE_COMPONENTS);
   EXPECT_EQ(bare.vtxs(), 3); EXPECT_EQ(bare.edges(), 1); EXPECT_EQ(bare.tris(), 1); EXPECT_EQ(bare.quads(), 1);
   // The source had lost its base arrays, so the copy has nothing to read for them and must supply
   // zeros rather than uninitialised memory.
   for(Int v = 0; v < 3; v++) EXPECT_EQ(bare.pos()[v], Vec(0, 0, 0));
   EXPECT_EQ(bare.edgeVtx()[0].c[1], 0);
   EXPECT_EQ(bare.triVtx()[0].c[2], 0);
   EXPECT_EQ(bare.quadVtx()[0].c[3], 0);

   MeshGeometry normals;
   normals.copy(source, VERTEX_NORMAL | VERTEX_COLOR);   // the source has no colours: none here either
   EXPECT_EQ(normals.components(), BASE_COMPONENTS | VERTEX_NORMAL);
   EXPECT_EQ(normals.normal()[2], Vec(0, 0, 2));

   MeshGeometry self;
   Build(self, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {{{0, 1, 2}}});
   self.include(VERTEX_NORMAL | TRI_FLAGS);
   // Source and target are the same object, so the call narrows the mask in place: the normals go,
   // and positions and indices must survive the rebuild.
   self.copy(self, VERTEX_POSITION | TRI_VERTICES | TRI_FLAGS);
   EXPECT_EQ(self.components(), VERTEX_POSITION | TRI_VERTICES | TRI_FLAGS);
   EXPECT_EQ(self.pos()[2], Vec(7, 8, 9));
   EXPECT_EQ(self.triVtx()[0].c[1], 1);
}

// Joins a geometry lacking colours, weights and blends with one that has them. Vertices 0 to 2 of
// the result must get defaults and vertices 3 to 5 the real values.
TEST_F(Storage, joinFillsNeutralValuesAndOffsetsIndices)
{
   MeshGeometry plain, coloured;
   Build(plain, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
   plain.include(TRI_FACES | VERTEX_REPRESENTATIVE);
   coloured.create(3, 1, 1, 1, VERTEX_COLOR | VERTEX_WEIGHTS | VERTEX_MATERIAL_BLEND | TRI_FACES | EDGE_FACES);
   for(Int v = 0; v < 3; v++) {
      coloured.pos()[v] = Vec(Flt(v), 5, 0);
      coloured.color()[v] = {1, 2, 3, 4};
      coloured.weights()[v] = {{100, 155, 0, 0}};
      coloured.blend()[v] = {{10, 20, 30, 40}};
   }
   coloured.edgeVtx()[0] = {{0, 2}};
   coloured.triVtx()[0] = {{2, 1, 0}};
   coloured.quadVtx()[0] = {{0, 1, 2, 0}};

   for(const Bool intoSource : {false, true}) {
      SCOPED_TRACE(intoSource ? "joined into the first source" : "joined into a third geometry");
      MeshGeometry copyOfPlain, other;
      // Rebuilt on each pass, because the second pass joins into this object while it is also the
      // first source. Its data must be read before it is replaced.
      copyOfPlain.copy(plain, COMPONENTS_ALL);
      MeshGeometry &out = intoSource ? copyOfPlain : other;
      // The null entry in the middle must be skipped without disturbing the vertex offset of the
      // geometry after it.
      const MeshGeometry *list[] = {&copyOfPlain, nullptr, &coloured};
      out.join(list, 3, COMPONENTS_ALL);

      EXPECT_EQ(out.vtxs(), 6); EXPECT_EQ(out.edges(), 1); EXPECT_EQ(out.tris(), 2); EXPECT_EQ(out.quads(), 1);
      // Both sources carry TRI_FACES and the mask asks for everything, yet adjacency is left out
      // of the result.
      EXPECT_EQ(out.components() & ADJACENCY_ALL, 0u);
      for(Int v = 0; v < 3; v++) {
         const Color c = out.color()[v];
         EXPECT_TRUE(c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255);
         // Default weights and blends put the full 255 in the first slot, so a filled-in vertex
         // still sums to 255.
         EXPECT_EQ(std::memcmp(out.weights()[v].c, "\xFF\0\0\0", 4), 0);
         EXPECT_EQ(std::memcmp(out.blend()[v].c, "\xFF\0\0\0", 4), 0);
         EXPECT_EQ(out.color()[v + 3].r, 1);
         EXPECT_EQ(out.weights()[v + 3].c[1], 155);
      }
      EXPECT_EQ(out.pos()[4], Vec(1, 5, 0));
      EXPECT_EQ(out.triVtx()[0].c[2], 2);
      EXPECT_EQ(out.triVtx()[1].c[0], 5);             // offset by the first source's three vertices
      EXPECT_EQ(out.edgeVtx()[0].c[1], 5);
      // Corner 2 of the quad was index 2 and becomes 2 + 3 = 5.
      EXPECT_EQ(out.quadVtx()[0].c[2], 5);
   }

   MeshGeometry empty;
   // A null list is accepted even with a count of 4 and leaves the geometry empty.
   empty.join(static_cast<const MeshGeometry *const *>(nullptr), 4, COMPONENTS_ALL);
   EXPECT_EQ(empty.components(), 0u);
}

TEST_F(Storage, setVertexWritesOnlyPresentComponentsInRange)
{
   MeshGeometry g;
   g.create(2, 0, 0, 0, VERTEX_NORMAL | VERTEX_COLOR | VERTEX_MATERIAL_BLEND | VERTEX_REPRESENTATIVE | VERTEX_UV2);
   // Position is present but is not among the components setVertex writes, so this marker must
   // still be there after the call.
   g.pos()[1] = Vec(9, 9, 9);
   GeomVertex v = {};
   // The squared length is 0.03, too short to give a direction, so (0, 1, 0) is stored instead.
   v.normal = Vec(0.1f, 0.1f, 0.1f);               // squared length below 0.25
   // Channels are clamped and scaled to bytes: 0.5 * 255 = 127.5 rounds to 128, 1.2 becomes 255
   // and -1 becomes 0.
   v.color = Vec4(0.5f, 1.2f, -1, 1);
   v.blend[2] = 1;
   v.uv[2] = Vec2(0.25f, 0.75f);
   g.setVertex(v, 1);
   EXPECT_EQ(g.normal()[1], Vec(0, 1, 0));
   EXPECT_EQ(g.pos()[1], Vec(9, 9, 9));
   const Color c = g.color()[1];
   EXPECT_EQ(c.r, 128); EXPECT_EQ(c.g, 255); EXPECT_EQ(c.b, 0); EXPECT_EQ(c.a, 255);
   EXPECT_EQ(std::memcmp(g.blend()[1].c, "\0\0\xFF\0", 4), 0);
   // The representative of vertex 1 comes out as 1, its own index.
   EXPECT_EQ(g.representative()[1], 1);
   EXPECT_EQ(g.uv(2)[1], Vec2(0.25f, 0.75f));

   v.normal = Vec(0, 0, 2);
   g.setVertex(v, 0);
   EXPECT_EQ(g.normal()[0], Vec(0, 0, 2));          // long enough: written as given

   g.normal()[1] = Vec(5, 5, 5);
   // With two vertices, 2 is one past the end and -1 is below the start. Both calls must return
   // without writing.
   for(const Int index : {2, -1}) g.setVertex(v, index);
   EXPECT_EQ(g.normal()[1], Vec(5, 5, 5));
}

TEST_F(Storage, remapIndicesSendsOutsideIndicesToMinusOne)
{
   const Int table[] = {2, 0, 1};
   // Index i becomes table[i], so 0, 1, 2 turn into 2, 0, 1. In the second triangle 3 lies past
   // the table and -1 before it.
   VecI3 tris[] = {{{0, 1, 2}}, {{3, -1, 1}}};
   RemapIndices(tris, 2, CMemPtr<Int>(table, 3));
   EXPECT_EQ(tris[0].c[0], 2); EXPECT_EQ(tris[0].c[1], 0); EXPECT_EQ(tris[0].c[2], 1);
   EXPECT_EQ(tris[1].c[0], -1); EXPECT_EQ(tris[1].c[1], -1); EXPECT_EQ(tris[1].c[2], 0);
   Memc<Int> list;
   list.add(7);
   VecI2 edge[] = {{{0, 1}}};
   RemapIndices(edge, 1, list);
   EXPECT_EQ(edge[0].c[0], 7); EXPECT_EQ(edge[0].c[1], -1);
}

TEST_F(BoneWeights, setBoneWeightsCases)
{
   struct Case {
      const char *name;
      std::vector<BoneWeight> pairs;
      VecUS4 bones;
      VecB4 weights;
   };
   // Weights are normalised to a byte sum of 255, largest first, with the larger bone leading on a
   // tie. For 1, 2, 1 the shares are 63.75, 127.5 and 63.75, stored as 128, 64, 63 so that the sum
   // holds. With no positive weight left, bone 0 takes 255.
   const Case cases[] = {
      {"repeated bone merges", {{5, 1}, {5, 1}}, {{5, 0, 0, 0}}, {{255, 0, 0, 0}}},
      {"equal halves, larger bone first", {{2, 0.5f}, {7, 0.5f}}, {{7, 2, 0, 0}}, {{128, 127, 0, 0}}},
      {"zero and negative dropped", {{3, 0}, {4, -1}, {9, 2}}, {{9, 0, 0, 0}}, {{255, 0, 0, 0}}},
      {"nothing left", {{3, 0}}, {{0, 0, 0, 0}}, {{255, 0, 0, 0}}},
      {"empty list", {}, {{0, 0, 0, 0}}, {{255, 0, 0, 0}}},
      {"three by weight", {{1, 1}, {2, 2}, {3, 1}}, {{2, 3, 1, 0}}, {{128, 64, 63, 0}}},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // Filled with 9 so that a slot the call fails to write shows up in the comparison.
      VecUS4 bones = {{9, 9, 9, 9}};
      VecB4 weights = {{9, 9, 9, 9}};
      SetBoneWeights(CMemPtr<BoneWeight>(c.pairs.data(), Int(c.pairs.size())), bones, weights);
      EXPECT_EQ(std::memcmp(&bones, &c.bones, sizeof bones), 0) << bones.c[0] << " " << bones.c[1] << " " << bones.c[2] << " " << bones.c[3];
      EXPECT_EQ(std::memcmp(&weights, &c.weights, sizeof weights), 0)
         << Int(weights.c[0]) << " " << Int(weights.c[1]) << " " << Int(weights.c[2]) << " " << Int(weights.c[3]);
   }
}

TEST_F(BoneWeights, sixInfluencesKeepTheFourLargestSummingTo255)
{
   // Bones 3 and 6 tie at 0.1 for the last slot and 6 wins. The kept weights add up to 0.85 and
   // must be rescaled to reach 255.
   const BoneWeight pairs[] = {{1, 0.05f}, {2, 0.3f}, {3, 0.1f}, {4, 0.25f}, {5, 0.2f}, {6, 0.1f}};
   VecUS4 bones;
   VecB4 weights;
   SetBoneWeights(CMemPtr<BoneWeight>(pairs, 6), bones, weights);
   EXPECT_EQ(bones.c[0], 2); EXPECT_EQ(bones.c[1], 4); EXPECT_EQ(bones.c[2], 5);
   EXPECT_EQ(bones.c[3], 6);                        // equal weights: the larger bone first
   EXPECT_EQ(weights.c[0] + weights.c[1] + weights.c[2] + weights.c[3], 255);
   EXPECT_GE(weights.c[0], weights.c[1]); EXPECT_GE(weights.c[1], weights.c[2]); EXPECT_GE(weights.c[2], weights.c[3]);
}

TEST_F(BoneWeights, sortMergesRepeatedSlots)
{
   // Bone 4 sits in slots 0 and 2. Merged it weighs 50 + 105 = 155, which puts it ahead of bone 9
   // with 100.
   VecUS4 bones = {{4, 9, 4, 0}};
   VecB4 weights = {{50, 100, 105, 0}};
   SortBoneWeights(bones, weights);
   EXPECT_EQ(bones.c[0], 4); EXPECT_EQ(weights.c[0], 155);
   EXPECT_EQ(bones.c[1], 9); EXPECT_EQ(weights.c[1], 100);
   EXPECT_EQ(weights.c[2] + weights.c[3], 0);
}

TEST_F(BoneWeights, quantizeBlendWeights)
{
   struct Case {
      Flt in[5];
      Byte out[4];
   };
   // Five weights go in and four bytes come out; the fifth is what the bytes leave short of 255.
   // In the last case the total is 4, so a weight of 1 gives 63.75, stored as 64. A total that is
   // zero or negative falls back to 255 in the first byte.
   const Case cases[] = {
      {{1, 0, 0, 0, 0}, {255, 0, 0, 0}},
      {{0, 0, 0, 0, 1}, {0, 0, 0, 0}},
      {{0, 0, 0, 0, 0}, {255, 0, 0, 0}},
      {{-1, 0, 0, 0, 0}, {255, 0, 0, 0}},
      {{1, 1, 0, 0, 0}, {128, 127, 0, 0}},
      {{1, 1, 1, 0, 0}, {85, 85, 85, 0}},
      {{0, 1, 0, 1, 2}, {0, 64, 0, 64}},          // the implicit fifth takes the rest, 127
   };
   for(const Case &c : cases) {
      const VecB4 q = QuantizeBlendWeights(c.in);
      EXPECT_EQ(std::memcmp(q.c, c.out, 4), 0) << c.in[0] << c.in[1] << c.in[2] << c.in[3] << c.in[4] << " -> "
         << Int(q.c[0]) << " " << Int(q.c[1]) << " " << Int(q.c[2]) << " " << Int(q.c[3]);
      // The inputs are whole numbers, so converting them to integers loses nothing and the integer
      // call must give the same bytes.
      const Int ints[5] = {Int(c.in[0]), Int(c.in[1]), Int(c.in[2]), Int(c.in[3]), Int(c.in[4])};
      EXPECT_EQ(std::memcmp(QuantizeBlendWeights(ints).c, c.out, 4), 0);
   }
}
