// MeshRender without a device: the compression choice, the packed bytes, the index buffer and the
// readers over the CPU copy that TG_HEADLESS_BUFFER_DATA=1 keeps.
#include "MeshTestUtil.h"

#include "Mesh/MeshRender.h"
#include "Misc/Scalar.h"

#include <cmath>
#include <cstring>

using namespace meshtest;

namespace {

// Headless buffers keep their data, so that the readers have something to read.
struct MeshRenderHeadless : MeshTest {
   Int saved = 0;
   void SetUp() override
   {
      // The switch is set before the base SetUp and put back after the base TearDown, so it covers
      // the whole life of the fixture and other tests see the value they had.
      saved = HeadlessBufferDataSwitch.exchange(1);
      MeshTest::SetUp();
   }
   void TearDown() override
   {
      MeshTest::TearDown();
      HeadlessBufferDataSwitch = saved;
   }
};

using MeshPacking = MeshTest;

// Makes vertices without faces. The fields named in extra are not filled here, so a test writes
// their values itself before packing.
void Positions(MeshGeometry &g, const std::vector<Vec> &points, ULong extra = 0)
{
   g.create(Int(points.size()), 0, 0, 0, extra);
   for(size_t i = 0; i < points.size(); i++) g.pos()[i] = points[i];
}

std::vector<Byte> Packed(const MeshGeometry &g, Byte compression)
{
   // The mask 0x3FFF keeps the low 14 component bits, which leaves out fields such as the flags
   // that create does not store either. The size and the packing must use the same mask, or the
   // buffer would not match what is written.
   std::vector<Byte> out(size_t(VtxSize(g.components() & 0x3FFF, compression)) * size_t(g.vtxs()));
   PackVertices(g, g.components() & 0x3FFF, compression, out.data());
   return out;
}

// Takes Int so that a test can write -127 for a signed byte; a braced list of Byte would refuse it
// as narrowing. The cast stores it as 129.
std::vector<Byte> Bytes(std::initializer_list<Int> list)
{
   std::vector<Byte> out;
   for(const Int b : list) out.push_back(Byte(b));
   return out;
}

} // namespace

TEST_F(MeshPacking, compressionIsChosenFromTheData)
{
   // With 0x21 both position forms are allowed and the data decides: 16-bit normalised while
   // nothing exceeds 1, halves below 256, and floats from 256 on. With a single form asked for,
   // the range is not consulted, so 300 stays in halves.
   const struct { const char *name; Vec a, b; Byte wanted, chosen; } positions[] = {
      {"largest 0.9", {0.9f, -0.5f, 0}, {0, 0, -0.9f}, 0x21, COMPRESS_POS_SNORM16},
      {"just past 1", {1.0009766f, 0, 0}, {0, 0, 0}, 0x21, COMPRESS_POS_HALF},
      {"below 256", {0, -255.9f, 0}, {0, 0, 0}, 0x21, COMPRESS_POS_HALF},
      {"256 anywhere", {0, 0, 0.5f}, {0, 256, 0}, 0x21, 0},
      {"one bit is kept as asked", {0, 300, 0}, {0, 0, 0}, COMPRESS_POS_HALF | COMPRESS_NORMAL, COMPRESS_POS_HALF | COMPRESS_NORMAL},
   };
   for(const auto &c : positions) {
      SCOPED_TRACE(c.name);
      MeshGeometry g;
      Positions(g, {c.a, c.b});
      EXPECT_EQ(ResolveCompression(g, c.wanted), c.chosen);
   }
   // The same choice for 0x18: 16-bit normalised within 0 to 1, halves for values slightly
   // outside, and floats for 300.
   const struct { const char *name; Vec2 uv0, uv1; Byte chosen; } uvs[] = {
      {"within 0 to 1", {0, 1}, {0.5f, 0.25f}, COMPRESS_UV_UNORM16},
      {"-0.001", {-0.001f, 0.5f}, {0, 0}, COMPRESS_UV_HALF},
      {"1.5", {0.5f, 1.5f}, {0, 0}, COMPRESS_UV_HALF},
      {"300", {300, 0}, {0, 0}, 0},
   };
   for(const auto &c : uvs) {
      SCOPED_TRACE(c.name);
      MeshGeometry g;
      Positions(g, {{0, 0, 0}, {0, 0, 0}}, VERTEX_UV0 | VERTEX_UV1);
      g.uv(0)[0] = c.uv0; g.uv(0)[1] = c.uv1;
      g.uv(1)[0] = g.uv(1)[1] = Vec2(500, -500);   // sets past 0 are not looked at
      EXPECT_EQ(ResolveCompression(g, 0x18), c.chosen);
   }
   MeshGeometry noPositions;
   noPositions.create(2, 0, 0, 0, VERTEX_NORMAL).exclude(VERTEX_POSITION);
   ASSERT_EQ(noPositions.vtxs(), 2);
   // With no positions or UVs to look at, nothing rules out the narrowest form, so both 16-bit
   // normalised ones are chosen.
   EXPECT_EQ(ResolveCompression(noPositions, 0x21 | 0x18), COMPRESS_POS_SNORM16 | COMPRESS_UV_UNORM16);
   EXPECT_EQ(VtxSize(VERTEX_NORMAL, COMPRESS_POS_SNORM16), 12); // a missing position takes no room

   const ULong typical = VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TANGENT | VERTEX_UV0;
   // Packed, the vertex takes 8 + 4 + 4 + 4 bytes for position, normal, tangent and UV; in floats
   // it takes 12 + 12 + 12 + 8.
   EXPECT_EQ(VtxSize(typical, COMPRESS_POS_HALF | COMPRESS_NORMAL | COMPRESS_TAN_BIN | COMPRESS_UV_HALF), 20);
   EXPECT_EQ(VtxSize(typical, 0), 44);
}

TEST_F(MeshPacking, fieldsAreStoredInTheirForms)
{
   MeshGeometry g;
   g.create(5, 0, 0, 0, VERTEX_NORMAL | VERTEX_TANGENT | VERTEX_BINORMAL);
   // Normal × tangent is (0, 0, 1) × (1, 0, 0) = (0, 1, 0), which is right, so vertex 3 with left
   // is the mirrored one.
   const Vec n(0, 0, 1), t(1, 0, 0), right(0, 1, 0), left(0, -1, 0);
   const Vec normals[5] = {{1, 0, 0}, {-1, 0, 0}, n, n, n};
   for(Int i = 0; i < 5; i++) { g.pos()[i] = Vec(0, 0, 0); g.normal()[i] = normals[i]; g.tangent()[i] = t; g.binormal()[i] = right; }
   g.binormal()[3] = left;
   const std::vector<Byte> bytes = Packed(g, COMPRESS_POS_SNORM16 | COMPRESS_NORMAL | COMPRESS_TAN_BIN);
   // 8 bytes of position, 4 of normal and 4 of tangent. The binormal has no field of its own; its
   // side goes into the tangent's fourth byte, as 127 or as 128, which is -128 when signed.
   ASSERT_EQ(bytes.size(), size_t(5 * 16));
   const auto field = [&](Int v, Int offset) { return std::vector<Byte>(bytes.begin() + v * 16 + offset, bytes.begin() + v * 16 + offset + 4); };
   EXPECT_EQ(field(0, 8), Bytes({127, 0, 0, 0}));
   EXPECT_EQ(field(1, 8), Bytes({-127, 0, 0, 0}));
   EXPECT_EQ(field(2, 12), Bytes({127, 0, 0, 127})); // right-handed binormal
   EXPECT_EQ(field(3, 12), Bytes({127, 0, 0, 128})); // left-handed

   // Without a tangent, binormal × normal stands in; without the binormal or the normal too, nothing.
   const struct { const char *name; ULong mask; std::vector<Byte> expected; } missing[] = {
      {"binormal and normal", VERTEX_BINORMAL | VERTEX_NORMAL, Bytes({127, 0, 0, 127})},
      {"binormal alone", VERTEX_BINORMAL, Bytes({0, 0, 0, 0})},
   };
   for(const auto &c : missing) {
      SCOPED_TRACE(c.name);
      MeshGeometry m;
      m.copy(g, c.mask);
      const std::vector<Byte> b = Packed(m, COMPRESS_NORMAL | COMPRESS_TAN_BIN);
      const Int stride = m.normal() ? 20 : 16;
      // With a normal this is 2 * 20 + 16 = 56, without one 2 * 16 + 12 = 44. For the first case
      // (0, 1, 0) × (0, 0, 1) gives the tangent (1, 0, 0).
      const Int offset = 2 * stride + stride - 4;   // vertex 2, whose normal is (0, 0, 1): the last field
      EXPECT_EQ(std::vector<Byte>(b.begin() + offset, b.begin() + offset + 4), c.expected);
   }
}

TEST_F(MeshPacking, scalarFormsRoundAsStored)
{
   MeshGeometry g;
   // The second point lies outside -1 to 1 on purpose: its 2 and -2 must clamp to the ends of the
   // range instead of wrapping.
   Positions(g, {{1, -1, 0.5f}, {-2, 2, -0.5f}}, VERTEX_UV0 | VERTEX_BONES | VERTEX_WEIGHTS);
   g.uv(0)[0] = Vec2(0.5f, 1.5f);
   g.uv(0)[1] = Vec2(-1, 0);
   g.bones()[0] = {{255, 300, 1, 0}};
   g.bones()[1] = {{256, 2, 0, 0}};
   g.weights()[0] = {{100, 100, 55, 0}};
   g.weights()[1] = {{200, 55, 0, 0}};
   const std::vector<Byte> b = Packed(g, COMPRESS_POS_SNORM16 | COMPRESS_UV_UNORM16);
   ASSERT_EQ(b.size(), size_t(2 * 20));
   Short pos[2][4];
   UShort uv[2][2];
   for(Int v = 0; v < 2; v++) { std::memcpy(pos[v], &b[size_t(v) * 20], 8); std::memcpy(uv[v], &b[size_t(v) * 20 + 8], 4); }
   EXPECT_EQ(pos[0][0], 32767);
   EXPECT_EQ(pos[0][1], -32767);
   // 0.5 * 32767 is 16383.5 and rounds away from zero, as -0.5 does to -16384.
   EXPECT_EQ(pos[0][2], 16384);
   EXPECT_EQ(pos[0][3], 0);
   EXPECT_EQ(pos[1][0], -32767);
   EXPECT_EQ(pos[1][1], 32767);
   EXPECT_EQ(pos[1][2], -16384);
   // 0.5 * 65535 is 32767.5 and rounds up, while 1.5 and -1 clamp to 65535 and 0.
   EXPECT_EQ(uv[0][0], 32768);
   EXPECT_EQ(uv[0][1], 65535);
   EXPECT_EQ(uv[1][0], 0);
   // Bones are stored in one byte, so 255 is the highest that fits. 300 becomes 0, not its low
   // byte 44, and its weight of 100 stays in place.
   EXPECT_EQ(std::vector<Byte>(b.begin() + 12, b.begin() + 20), Bytes({255, 0, 1, 0, 100, 100, 55, 0})); // 300 is no bone
   EXPECT_EQ(std::vector<Byte>(b.begin() + 32, b.begin() + 40), Bytes({0, 2, 0, 0, 200, 55, 0, 0}));
   EXPECT_EQ(Snorm16ToFloat(-32767), -1.0f);
   EXPECT_FLOAT_EQ(Snorm16ToFloat(16384), 16384 * 3.0518509e-05f);
}

TEST_F(MeshPacking, quadsSplitAlongTheirFirstDiagonal)
{
   MeshGeometry g;
   Build(g, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}}, {{{1, 4, 2}}}, {{{0, 1, 2, 3}}});
   UShort indices[9];
   PackIndices(g, true, reinterpret_cast<Byte *>(indices));
   // The triangle comes first, then the quad 0, 1, 2, 3 as 0, 1, 3 and 3, 1, 2. Both halves share
   // the edge from 1 to 3 and keep the quad's winding.
   const UShort expected[9] = {1, 4, 2, 0, 1, 3, 3, 1, 2};
   for(Int i = 0; i < 9; i++) EXPECT_EQ(indices[i], expected[i]) << i;
   UInt wide[9];
   PackIndices(g, false, reinterpret_cast<Byte *>(wide));
   for(Int i = 0; i < 9; i++) EXPECT_EQ(wide[i], expected[i]) << i;
}

TEST_F(MeshRenderHeadless, createKeepsTheCpuCopyAndNoLayout)
{
   MeshGeometry g;
   g.createIcoBall(Ball{Vec(0, 0, 0), 0.5f}, 1);
   g.include(VERTEX_NORMAL | VERTEX_FLAGS);
   for(Int v = 0; v < g.vtxs(); v++) g.normal()[v] = g.pos()[v] * 2;
   MeshRender r;
   ASSERT_TRUE(r.create(g, 0x21 | COMPRESS_NORMAL));
   EXPECT_EQ(r.components, VERTEX_POSITION | VERTEX_NORMAL); // flags never reach a vertex
   EXPECT_EQ(r.compression, COMPRESS_POS_SNORM16 | COMPRESS_NORMAL);
   EXPECT_EQ(r.triCount, g.tris());
   EXPECT_EQ(r.vtxFormat, nullptr);
   // Without a device there is no layout to make, and that counts as success, so create does not
   // fail headless.
   EXPECT_TRUE(r.setVtxFormat());
   // The packed position takes 8 bytes, so the normal follows at 8. A field the mesh lacks is
   // reported as -1, which must be checked before it is added to a pointer.
   EXPECT_EQ(r.vtxOffset(VERTEX_NORMAL), 8);
   EXPECT_EQ(r.vtxOffset(VERTEX_UV0), -1);
   ASSERT_NE(r.vb.cpuData(), nullptr);
   EXPECT_EQ(std::vector<Byte>(r.vb.cpuData(), r.vb.cpuData() + r.vb.bytes()), Packed(g, r.compression));
   Box box;
   ASSERT_TRUE(r.getBox(box));
   Box exact;
   exact.from(g.pos(), g.vtxs());
   ExpectNear(box.min, exact.min, 1.0f / 32767);
   ExpectNear(box.max, exact.max, 1.0f / 32767);

   const ULong generation = r.generation;
   r.del();
   // Each release raises the generation by one, so a holder of the old number can tell that the
   // contents are gone.
   EXPECT_EQ(r.generation, generation + 1);
   EXPECT_EQ(r.components, 0u);
   EXPECT_EQ(r.vb.vtxs(), 0);
   EXPECT_EQ(r.ib.inds(), 0);
}

TEST_F(MeshRenderHeadless, indexWidthFollowsTheVertexCount)
{
   // The highest index is one below the vertex count: 65535 still fits 16 bits, 65536 does not.
   // The triangle uses the last vertex so that this index is really stored.
   for(const Int n : {65536, 65537}) {
      SCOPED_TRACE(n);
      MeshGeometry g;
      g.create(n, 0, 1, 0, 0);
      std::memset(static_cast<Ptr>(g.pos()), 0, size_t(n) * sizeof(Vec));
      g.triVtx()[0] = {{0, n - 2, n - 1}};
      MeshRender r;
      ASSERT_TRUE(r.create(g, 0));
      EXPECT_EQ(r.ib.bit16(), n <= 65536);
      EXPECT_EQ(r.ib.inds(), 3);
   }
}

TEST_F(MeshRenderHeadless, readersNeedPositionsAndDecodeEveryForm)
{
   MeshGeometry none;
   none.create(3, 0, 0, 0, VERTEX_NORMAL).exclude(VERTEX_POSITION);
   MeshRender empty;
   ASSERT_TRUE(empty.create(none, 0));
   // The box starts with other values to show that a failing getBox resets it to zero and does not
   // leave it as it was.
   Box box{{1, 1, 1}, {2, 2, 2}};
   EXPECT_FALSE(empty.getBox(box));
   ExpectNear(box.min, Vec(0, 0, 0));
   ExpectNear(box.max, Vec(0, 0, 0));
   Memt<Vec> out;
   EXPECT_FALSE(empty.getPositions(out));

   // Floats must come back exactly. Halves between 0.5 and 1 are 1/2048 apart, and the signed
   // 16-bit form has steps of 1/32767.
   const struct { const char *name; Byte compression; Flt step; } forms[] = {
      {"floats", 0, 0}, {"halves", COMPRESS_POS_HALF, 1.0f / 2048}, {"signed 16-bit", COMPRESS_POS_SNORM16, 1.0f / 32767},
   };
   const std::vector<Vec> points = {{0.25f, -0.75f, 0.1f}, {-0.999f, 0.5f, 0.3333f}, {0.001f, 0.9f, -0.6f}};
   for(const auto &c : forms) {
      SCOPED_TRACE(c.name);
      MeshGeometry g;
      Positions(g, points);
      MeshRender r;
      ASSERT_TRUE(r.create(g, c.compression));
      ASSERT_TRUE(r.getPositions(out));
      ASSERT_EQ(out.elms(), 3);
      for(Int i = 0; i < 3; i++) ExpectNear(out[i], points[size_t(i)], c.step);
   }
}

TEST_F(MeshRenderHeadless, scaleMoveRepacksPositionsTheirFormCannotHold)
{
   // Doubling 0.9 gives 1.8, too large for the normalised form, so halves take over, while 0.45
   // still fits. Doubling 40000 passes 65504, the largest finite half, and ends in floats; 40000
   // is itself an exact half, so no tolerance is needed there.
   const struct { const char *name; Flt at, scale; Byte before, after; Flt step; } cases[] = {
      {"signed 16-bit doubled", 0.9f, 2, COMPRESS_POS_SNORM16, COMPRESS_POS_HALF, 1.0f / 1024},
      {"signed 16-bit halved", 0.9f, 0.5f, COMPRESS_POS_SNORM16, COMPRESS_POS_SNORM16, 1.0f / 32767},
      {"halves past 65504", 40000, 2, COMPRESS_POS_HALF, 0, 0},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.name);
      MeshGeometry g;
      Positions(g, {{c.at, -c.at, 0}, {-c.at, 0, c.at}}, VERTEX_NORMAL | VERTEX_AUX_POSITION | VERTEX_COLOR);
      for(Int v = 0; v < 2; v++) { g.normal()[v] = Vec(0, 1, 0); g.auxPos()[v] = g.pos()[v]; g.color()[v] = {1, 2, 3, Byte(v)}; }
      MeshRender r;
      ASSERT_TRUE(r.create(g, c.before | COMPRESS_NORMAL));
      r.scaleMove(Vec(c.scale, c.scale, c.scale), Vec(0, 0, 0));
      EXPECT_EQ(r.compression, c.after | COMPRESS_NORMAL);
      EXPECT_EQ(r.vb.vtxSize(), VtxSize(r.components, r.compression));
      Memt<Vec> out;
      ASSERT_TRUE(r.getPositions(out));
      // The offsets are asked for after scaleMove, since a change of position form moves the
      // fields behind it.
      const Int aux = r.vtxOffset(VERTEX_AUX_POSITION), normal = r.vtxOffset(VERTEX_NORMAL), color = r.vtxOffset(VERTEX_COLOR);
      const VTX_FORM form = c.after == COMPRESS_POS_HALF ? VTX_HALF4 : c.after ? VTX_SNORM16X4 : VTX_FLOAT3;
      for(Int v = 0; v < 2; v++) {
         const Vec want = g.pos()[v] * c.scale;
         // The tolerance grows with the coordinate because halves are spaced further apart at
         // larger values.
         ExpectNear(out[v], want, c.step * (1 + std::fabs(want.x) + std::fabs(want.z)));
         const Byte *const vertex = r.vb.cpuData() + v * r.vb.vtxSize();
         // The auxiliary position is stored in the same form as the main one and must be scaled
         // with it. The normal and the colour are carried over unchanged when the vertex is
         // rebuilt.
         ExpectNear(DecodePosition(vertex + aux, form), want, c.step * (1 + std::fabs(want.x) + std::fabs(want.z)));
         EXPECT_EQ(std::vector<Byte>(vertex + normal, vertex + normal + 4), Bytes({0, 127, 0, 0}));
         EXPECT_EQ(std::vector<Byte>(vertex + color, vertex + color + 4), Bytes({1, 2, 3, v}));
      }
   }
}

TEST_F(MeshRenderHeadless, remapBonesRewritesTheByteBonesInPlace)
{
   MeshGeometry g;
   Positions(g, {{0, 0, 0}, {1, 0, 0}}, VERTEX_BONES | VERTEX_WEIGHTS);
   g.bones()[0] = {{3, 3, 5, 0}};
   g.weights()[0] = {{100, 50, 105, 0}};
   g.bones()[1] = {{1, 2, 4, 0}};
   g.weights()[1] = {{200, 30, 25, 0}};
   MeshRender r;
   ASSERT_TRUE(r.create(g, 0));
   const UShort remap[5] = {0, 0xFFFF, 6, 300, 4};  // stored 3 becomes 7; 2 has no bone; 4 would be 301: none
   r.remapBones(CMemPtr<UShort>(remap, 5));
   const Byte *const v0 = r.vb.cpuData() + r.vtxOffset(VERTEX_BONES), *const v1 = v0 + r.vb.vtxSize();
   // Slots that end on the same bone are merged: the two 3s become one 7 with 100 + 50 = 150, and
   // 5 moves up into the second slot.
   EXPECT_EQ(std::vector<Byte>(v0, v0 + 8), Bytes({7, 5, 0, 0, 150, 105, 0, 0}));
   // Bones 2 and 4 both end as none, and their 30 + 25 = 55 is merged under bone 0, so the weights
   // still add up to 255.
   EXPECT_EQ(std::vector<Byte>(v1, v1 + 8), Bytes({1, 0, 0, 0, 200, 55, 0, 0}));
}
