// Geometry read back without a device: the CPU copies that TG_HEADLESS_BUFFER_DATA=1 keeps decoded
// from every stored form, hand-made buffers for the edges of the forms, failures, and whole meshes.
#include "ReadBackCases.h"

#include "Graphics/Gpu/VertexBuffer.h"
#include "Mesh/Mesh.h"

#include <cmath>
#include <cstring>

namespace meshtest {
namespace {

// Runs each test with the buffer data switch at 1, so that buffers created in a test body keep
// bytes that can be read back. The earlier value is put back only after the base teardown, so the
// switch holds for the whole life of the base fixture and later tests find it as it was.
struct ReadBack : MeshTest {
   Int saved = 0;
   void SetUp() override
   {
      saved = HeadlessBufferDataSwitch.exchange(1);
      MeshTest::SetUp();
   }
   void TearDown() override
   {
      MeshTest::TearDown();
      HeadlessBufferDataSwitch = saved;
   }
};

TEST_F(ReadBack, everyStoredFormFromTheCpuCopies)
{
   MeshGeometry g;
   EveryComponent(g);
   ExpectReadBackInEveryForm(g);
}

TEST_F(ReadBack, signed16BitEndsReadAsExactUnits)
{
   // Each row is one 8-byte vertex. The fourth short fills the stride and is not checked.
   const Short stored[2][4] = {{-32768, 32767, -32767, 0}, {0, 16384, -1, 0}};
   VtxBuf vb;
   ASSERT_TRUE(vb.create(8, 2, false, stored));
   MeshGeometry g;
   ASSERT_TRUE(g.readVertexBuffer(vb, VERTEX_POSITION, COMPRESS_POS_SNORM16, COMPONENTS_ALL));
   ASSERT_EQ(g.vtxs(), 2);
   // -32768 / 32767 is about -1.00003, so an exact -1 needs a clamp after scaling. -32768 and
   // -32767 therefore both read as -1.
   EXPECT_EQ(g.pos()[0].x, -1.0f);
   EXPECT_EQ(g.pos()[0].y, 1.0f);
   EXPECT_EQ(g.pos()[0].z, -1.0f);
   // The scale is 1 / 32767, so 16384 reads as about 0.500015 and not as 0.5.
   EXPECT_EQ(g.pos()[1].y, 16384 * 3.0518509e-05f);
   EXPECT_EQ(g.pos()[1].z, -3.0518509e-05f);
}

TEST_F(ReadBack, packedTangentWithoutNormalsGivesAPerpendicularBinormal)
{
   MeshGeometry g;
   g.create(1, 0, 0, 0, VERTEX_NORMAL | VERTEX_TANGENT | VERTEX_BINORMAL);
   g.pos()[0] = {0, 0, 0};
   g.normal()[0] = {0, 1, 0};
   g.tangent()[0] = {1, 0, 0};
   g.binormal()[0] = {0, 0, 1};                   // -cross(normal, tangent): left-handed
   MeshRender r;
   ASSERT_TRUE(r.create(g, COMPRESS_NORMAL | COMPRESS_TAN_BIN));

   MeshGeometry with, without;
   ASSERT_TRUE(with.readVertexBuffer(r.vb, r.components, r.compression, COMPONENTS_ALL));
   ExpectNear(with.binormal()[0], {0, 0, 1}, 1e-5f); // the sign of the fourth byte
   // The mask leaves the normals out, so the caller gets none although the buffer stores them. The
   // binormal can then be any unit vector perpendicular to the tangent.
   ASSERT_TRUE(without.readVertexBuffer(r.vb, r.components, r.compression, VERTEX_TANGENT | VERTEX_BINORMAL));
   ASSERT_EQ(without.normal(), nullptr);
   const Vec t = without.tangent()[0], b = without.binormal()[0];
   EXPECT_NEAR(Dot(t, b), 0, 1e-5f);
   EXPECT_NEAR(b.length(), 1, 1e-5f);
   // The stored frame has its binormal at z = 1. A small z shows that the result was built from
   // the tangent alone.
   EXPECT_LT(std::fabs(b.z), 0.5f) << "not the cross product with the dropped normal";
}

TEST_F(ReadBack, indicesWidenAndPartialTrianglesAreIgnored)
{
   MeshGeometry src;
   Build(src, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
   MeshRender r;
   ASSERT_TRUE(r.create(src, 0));
   const UShort two[2] = {0, 1};
   // Two indices make 2 / 3 = 0 whole triangles, so the geometry gets vertices but no triangle
   // array.
   ASSERT_TRUE(r.ib.create(2, true, false, two));
   MeshGeometry g(r);
   EXPECT_EQ(g.vtxs(), 3);
   EXPECT_EQ(g.tris(), 0);
   EXPECT_EQ(g.triVtx(), nullptr);

   // Seven indices give two triangles and the last index is dropped. 70000 does not fit in 16
   // bits, so it survives only if the buffer is read at its full width.
   const UInt seven[7] = {2, 1, 0, 70000, 0, 1, 2};
   IndBuf wide;
   ASSERT_TRUE(wide.create(7, false, false, seven));
   ASSERT_TRUE(g.readIndexBuffer(wide));
   ASSERT_EQ(g.tris(), 2);
   ExpectLinks3(g.triVtx()[0], {{2, 1, 0}});
   // The index comes through unchanged although the geometry has three vertices: reading does not
   // check indices against the vertex count.
   ExpectLinks3(g.triVtx()[1], {{70000, 0, 1}});
   EXPECT_EQ(g.vtxs(), 3) << "the vertices stay";
}

TEST_F(ReadBack, unreadableBuffersReportFalseAndLeaveNoVertices)
{
   MeshGeometry src;
   Build(src, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
   HeadlessBufferDataSwitch = 0;                   // sizes without bytes: nothing to lock
   MeshRender r;
   ASSERT_TRUE(r.create(src, 0));
   // The switch counts when a buffer is created. Turning it on again does not give the buffers of
   // r any bytes, so the reads below still fail.
   HeadlessBufferDataSwitch = 1;
   MeshGeometry g;
   // Starting with one vertex shows that a failed read also clears what the geometry held before.
   Build(g, {{5, 5, 5}}, {});
   EXPECT_FALSE(g.readVertexBuffer(r.vb, r.components, r.compression, COMPONENTS_ALL));
   EXPECT_EQ(g.vtxs(), 0);
   // This call returns nothing to test, so a failure shows only as empty geometry.
   g.createFromRender(r, COMPONENTS_ALL);
   EXPECT_EQ(g.vtxs(), 0);
   EXPECT_EQ(g.tris(), 0);

   // A vertex size that is not the layout's would read past the buffer: refused.
   const Flt floats[6] = {1, 2, 3, 4, 5, 6};
   VtxBuf vb;
   // Three vertices of 8 bytes fill the 24 bytes given, while a plain position takes 12. Reading
   // three of those would need 36 bytes.
   ASSERT_TRUE(vb.create(8, 3, false, floats));
   EXPECT_FALSE(g.readVertexBuffer(vb, VERTEX_POSITION, 0, COMPONENTS_ALL));
   EXPECT_EQ(g.vtxs(), 0);
}

// Three parts of level 0: CPU geometry only, render only, and both (the render of another shape).
void ThreeParts(Mesh &m)
{
   m.create(3);
   Build(m.parts[0].geometry, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
   MeshGeometry only;
   Build(only, {{10, 0, 0}, {11, 0, 0}, {10, 1, 0}, {11, 1, 0}}, {}, {{{0, 1, 3, 2}}});
   ASSERT_TRUE(m.parts[1].render.create(only, 0));
   Build(m.parts[2].geometry, {{20, 0, 0}, {21, 0, 0}, {20, 1, 0}}, {{{2, 1, 0}}});
   MeshGeometry other;
   // The negative coordinates occur in no other part, so they would stand out in the joined x
   // values if this render were read.
   Build(other, {{-5, -5, -5}, {-6, -5, -5}, {-5, -6, -5}}, {{{0, 1, 2}}});
   ASSERT_TRUE(m.parts[2].render.create(other, 0));
}

std::vector<Flt> Xs(const MeshGeometry &g)
{
   std::vector<Flt> out;
   for(Int v = 0; v < g.vtxs(); v++) out.push_back(g.pos()[v].x);
   return out;
}

std::vector<Int> Corners(const MeshGeometry &g)
{
   std::vector<Int> out;
   for(Int t = 0; t < g.tris(); t++) for(const Int c : g.triVtx()[t].c) out.push_back(c);
   return out;
}

TEST_F(ReadBack, wholeMeshesJoinPartsInOrderOrLastFirstAroundExcludedOnes)
{
   Mesh m;
   ThreeParts(m);
   MeshGeometry all, joined;
   all.createFromAllParts(m, COMPONENTS_ALL);
   joined.createFromMesh(m, COMPONENTS_ALL);
   const std::vector<Flt> inOrder = {0, 1, 0, 10, 11, 10, 11, 20, 21, 20};
   EXPECT_EQ(Xs(all), inOrder) << "part 2 gives its CPU geometry, never the read-back";
   EXPECT_EQ(Xs(joined), inOrder);
   // Each part's indices move up by the vertices before it: 3 for part 1, 7 for part 2. The quad
   // (0, 1, 3, 2) becomes (3, 4, 6, 5) and splits into (3, 4, 5) and (5, 4, 6).
   const std::vector<Int> faces = {0, 1, 2, 3, 4, 5, 5, 4, 6, 9, 8, 7}; // the render's quad as two triangles
   EXPECT_EQ(Corners(all), faces);
   EXPECT_EQ(Corners(joined), faces);

   m.parts[0].flags = MESH_PART_NO_JOIN | MESH_PART_NO_BOUNDS;
   // With a part excluded the walk runs from the last part back. Part 2 comes first with offset 0,
   // then part 1 with offset 3, so both vertices and faces change order.
   joined.createFromMesh(m, COMPONENTS_ALL);
   EXPECT_EQ(Xs(joined), (std::vector<Flt>{20, 21, 20, 10, 11, 10, 11}));
   EXPECT_EQ(Corners(joined), (std::vector<Int>{2, 1, 0, 3, 4, 5, 5, 4, 6}));

   Mesh empty;
   joined.createFromMesh(empty, COMPONENTS_ALL);
   EXPECT_EQ(joined.vtxs(), 0);
}

TEST_F(ReadBack, wholeMeshMaskReachesEveryPart)
{
   Mesh m;
   m.create(2);
   MeshGeometry src;
   Build(src, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}});
   src.include(VERTEX_NORMAL | VERTEX_COLOR);
   for(Int v = 0; v < 3; v++) { src.normal()[v] = {0, 0, 1}; src.color()[v] = {1, 2, 3, 4}; }
   m.parts[0].geometry.copy(src, COMPONENTS_ALL);
   ASSERT_TRUE(m.parts[1].render.create(src, COMPRESS_NORMAL));
   // Part 1 must still be joined, so exclusion has to test its own bit and not merely whether the
   // flags are nonzero.
   m.parts[1].flags = 0x40;                        // a kept bit without effect
   for(const Bool flagged : {false, true}) {
      SCOPED_TRACE(flagged ? "through createFromMesh's own walk" : "through createFromAllParts");
      m.parts[0].flags = flagged ? MESH_PART_NO_JOIN : 0;
      MeshGeometry g;
      g.createFromMesh(m, BASE_COMPONENTS | VERTEX_COLOR);
      EXPECT_EQ(g.vtxs(), flagged ? 3 : 6);
      EXPECT_EQ(g.normal(), nullptr);
      ASSERT_NE(g.color(), nullptr);
      // The last vertex comes from part 1 in both passes, so this checks that the colour was read
      // back from the render and not just copied from CPU geometry.
      EXPECT_EQ(g.color()[g.vtxs() - 1].a, 4);
   }
}

} // namespace
} // namespace meshtest
