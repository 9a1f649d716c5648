// Mesh files of every record version from the fixture maker, loaded headless with CPU copies: the
// geometry section's conversions and index widths, part, level and body records, groups with their
// variation flattening and the writer's round trip, truncation, and loading by name.
#include "MeshSectionTestUtil.h"

#include "File/Caches.h"
#include "Mesh/Mesh.h"
#include "Platform/Platform.h"

#include "MeshFileFixtures.h"

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace meshtest;

namespace {

using MeshFile = MeshSection;

template<typename T> Bool LoadFrom(T &target, const mf::Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return target.load(f);
}

Bool LoadFrom(MeshPart &part, const mf::Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return part.load(f, nullptr, 0);
}

Bool LoadBody(Mesh &m, const mf::Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return m.load(f, nullptr);
}

template<typename T> mf::Bytes Saved(const T &source)
{
   File f;
   f.writeMemBlocks(4096);
   EXPECT_TRUE(source.save(f));
   mf::Bytes out(size_t(f.size()));
   f.setPos(0);
   if(!out.empty()) f.get(out.data(), Int(out.size()));
   return out;
}

Bool Empty(const Mesh &m) { return !m.parts.elms() && !m.lods.elms() && !m.boneMap.elms() && !m.variationTable.elms(); }

mf::Bytes Floats(std::initializer_list<float> v) { mf::Writer w; for(const float x : v) w.f32(x); return w.b; }

mf::Body OneTriangleBody(std::uint32_t version, std::uint32_t partVersion = 9)
{
   mf::Body b;
   b.version = version;
   b.levels.push_back({0, 0, {mf::TrianglePart(partVersion)}});
   return b;
}

TEST_F(MeshFile, geometryConversionsOfOldVersions)
{
   // Legacy word bits: 0 position, 7 weights; colour is bit 29 (27 + 2).
   const UInt position = 0x1, weights = 1u << 7, colour = 1u << 29;
   mf::Geometry v0;
   v0.version = 0;
   v0.mask = position | colour;
   v0.vtxs = 1;
   v0.arrays = Floats({1, 2, 3});
   v0.arrays.insert(v0.arrays.end(), {10, 20, 30, 40});
   MeshGeometry g;
   ASSERT_TRUE(LoadFrom(g, mf::GeometrySection(v0)));
   ASSERT_NE(g.color(), nullptr);
   EXPECT_EQ(g.color()[0].r, 30);
   EXPECT_EQ(g.color()[0].g, 20);
   EXPECT_EQ(g.color()[0].b, 10);
   EXPECT_EQ(g.color()[0].a, 40);
   mf::Geometry v1 = v0;
   v1.version = 1;
   ASSERT_TRUE(LoadFrom(g, mf::GeometrySection(v1)));
   EXPECT_EQ(g.color()[0].r, 10);

   mf::Geometry w1;
   w1.version = 1;
   w1.mask = position | weights;
   w1.vtxs = 1;
   w1.arrays = Floats({0, 0, 0, 0.5f});
   ASSERT_TRUE(LoadFrom(g, mf::GeometrySection(w1)));
   ASSERT_NE(g.weights(), nullptr);
   EXPECT_EQ(std::vector<int>(g.weights()[0].c, g.weights()[0].c + 4), (std::vector<int>{128, 127, 0, 0}));

   mf::Geometry b4;
   b4.version = 4;
   b4.mask = VERTEX_POSITION | VERTEX_BONES;
   b4.vtxs = 2;
   b4.arrays = Floats({0, 0, 0, 1, 1, 1});
   b4.arrays.insert(b4.arrays.end(), {1, 2, 0, 0, 3, 0, 0, 0});
   ASSERT_TRUE(LoadFrom(g, mf::GeometrySection(b4)));
   EXPECT_EQ(std::vector<int>(g.bones()[0].c, g.bones()[0].c + 4), (std::vector<int>{1, 2, 0, 0}));
   EXPECT_EQ(g.bones()[1].c[0], 3);
   mf::Geometry b5 = b4;
   b5.version = 5;
   b5.arrays = Floats({0, 0, 0, 1, 1, 1});
   mf::Writer bones;
   bones.u16(1).u16(300).u16(0).u16(0).u16(7).u16(0).u16(0).u16(0);
   b5.arrays.insert(b5.arrays.end(), bones.b.begin(), bones.b.end());
   ASSERT_TRUE(LoadFrom(g, mf::GeometrySection(b5)));
   EXPECT_EQ(g.bones()[0].c[1], 300);
   EXPECT_EQ(g.bones()[1].c[0], 7);

   // The legacy representative bit (word bit 9) carries no data and is dropped.
   mf::Geometry rep = v1;
   rep.mask = position | 1u << 9;
   rep.arrays = Floats({1, 2, 3});
   ASSERT_TRUE(LoadFrom(g, mf::GeometrySection(rep)));
   EXPECT_EQ(g.components() & VERTEX_REPRESENTATIVE, 0u);
}

TEST_F(MeshFile, indexWidthsFollowTheVertexCount)
{
   struct Case { Int vtxs; Byte width; };
   for(const Case c : {Case{200, 8}, Case{256, 8}, Case{257, 16}, Case{70000, 24}}) {
      SCOPED_TRACE(c.vtxs);
      MeshGeometry g;
      g.create(c.vtxs, 0, 1, 0, TRI_FACES);
      for(Int i = 0; i < c.vtxs; i++) g.pos()[i] = Vec{Flt(i), 0, 0};
      g.triVtx()[0] = VecI3{{0, 1, c.vtxs - 1}};
      g.triFace()[0] = VecI3{{-1, -1, -1}};
      const mf::Bytes bytes = Saved(g);
      // The byte 5, the 8-byte mask, four counts, the positions, then the triangle indices' width.
      const size_t header = 1 + 8 + (c.vtxs < 128 ? 1 : c.vtxs < 16384 ? 2 : 3) + 3;
      const size_t widthAt = header + size_t(c.vtxs) * 12;
      ASSERT_GT(bytes.size(), widthAt);
      EXPECT_EQ(bytes[widthAt], c.width);
      EXPECT_EQ(bytes[widthAt + 1 + 3 * c.width / 8], 32) << "adjacency always 32 bits";
      MeshGeometry back;
      ASSERT_TRUE(LoadFrom(back, bytes));
      EXPECT_EQ(back.triVtx()[0].c[2], c.vtxs - 1);
      EXPECT_EQ(back.triFace()[0].c[0], -1);
      EXPECT_EQ(Saved(back), bytes);
   }
}

TEST_F(MeshFile, damagedGeometrySectionsFail)
{
   mf::Geometry twelve = mf::Triangle();
   twelve.arrays = Floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
   twelve.arrays.push_back(12);
   twelve.arrays.insert(twelve.arrays.end(), {0, 0, 1, 0, 2, 0});
   mf::Geometry huge = mf::Triangle();
   huge.vtxs = 100000000;
   huge.arrays.resize(1024);
   mf::Geometry outside = mf::Triangle();
   outside.arrays = Floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
   const mf::Bytes at3 = mf::Indexes(8, {0, 1, 3});
   outside.arrays.insert(outside.arrays.end(), at3.begin(), at3.end());
   mf::Geometry noData = mf::Triangle();
   noData.mask = 0;                                  // triangles but no array of them
   noData.tris = 100000000;
   mf::Geometry v6 = mf::Triangle();
   v6.version = 6;
   struct Case { const char *what; mf::Geometry g; };
   for(const Case &c : {Case{"a width of 12", twelve}, Case{"10^8 vertices in 1 KiB", huge}, Case{"an index at the vertex count", outside},
                        Case{"10^8 triangles without arrays", noData}, Case{"version 6", v6}}) {
      SCOPED_TRACE(c.what);
      MeshGeometry g;
      EXPECT_FALSE(LoadFrom(g, mf::GeometrySection(c.g)));
      EXPECT_EQ(g.components(), 0u);
      EXPECT_EQ(g.vtxs(), 0);
   }
}

TEST_F(MeshFile, partRecordsOfEveryVersion)
{
   for(std::uint32_t v = 0; v <= 9; v++) {
      SCOPED_TRACE(v);
      mf::Part p = mf::TrianglePart(v);
      p.name = "hull plate";
      p.flags = 0x5;                                 // stored bits 0 and 2 in versions 0 to 3
      p.m = 1;
      p.drawMask = 6;
      p.drawGroupId = 9;
      MeshPart part;
      ASSERT_TRUE(LoadFrom(part, mf::PartRecord(p)));
      EXPECT_STREQ(part.name, "hull plate");
      const Byte expected = v <= 3 ? Byte(MESH_PART_NO_JOIN | MESH_PART_NO_BOUNDS | (v >= 2 ? MESH_PART_MODE1 : 0))
                                   : Byte(0x5 | (v <= 7 ? MESH_PART_MODE1 : 0));
      EXPECT_EQ(part.flags, expected);
      EXPECT_EQ(part.drawMask, v <= 3 ? 1u : 6u);
      EXPECT_EQ(part.drawGroupId, v <= 3 ? 0u : 9u);
      EXPECT_EQ(part.geometry.tris(), 1);
   }
   // Version 4 keeps its flag byte as stored; a zero float leaves mode 1 off.
   mf::Part v4 = mf::TrianglePart(4);
   v4.flags = 0x82;
   MeshPart part;
   ASSERT_TRUE(LoadFrom(part, mf::PartRecord(v4)));
   EXPECT_EQ(part.flags, 0x82);
   mf::Part v10 = mf::TrianglePart(9);
   v10.version = 10;
   EXPECT_FALSE(LoadFrom(part, mf::PartRecord(v10)));
   EXPECT_EQ(part.geometry.vtxs(), 0);
}

TEST_F(MeshFile, bodiesOfEveryVersion)
{
   for(std::uint32_t v = 0; v <= 9; v++) {
      SCOPED_TRACE(v);
      mf::Body b = OneTriangleBody(v, v >= 2 ? 9 : 0);
      b.ext[0] = 2;
      b.center[0] = 5;
      b.refCenter[1] = 7;
      if(v >= 1) b.levels.push_back({0, 16, {mf::TrianglePart(9), mf::TrianglePart(9)}});
      if(v >= 4) b.bones = {{0, 0, 0, 0xFFFF, "root"}, {0, 0, 0, 0, "arm"}};
      if(v >= 6) b.variations = {{{11, 0}, {12, 4}}, {'r', 'e', 'd', 0, 'b', 'l', 'u', 'e', 0}};
      Mesh m;
      ASSERT_TRUE(LoadBody(m, mf::BodyBytes(b)));
      EXPECT_EQ(m.lodCount(), v >= 1 ? 2 : 1);
      EXPECT_EQ(m.parts.elms(), 1);
      if(v >= 1) EXPECT_EQ(m.lod(1).parts.elms(), 2);
      if(v >= 2) EXPECT_EQ(m.lod(1).dist2, 16);
      EXPECT_NEAR(m.ext.x, 2, 1e-6);
      EXPECT_NEAR(m.center.x, 5, 1e-6);
      EXPECT_EQ(m.refCenter.y, v >= 3 ? 7 : 0);
      EXPECT_EQ(m.boneMap.elms(), v >= 4 ? 2 : 0);
      if(v >= 4) EXPECT_STREQ(m.boneMap.name(1), "arm");
      EXPECT_EQ(m.variationTable.elms(), v >= 6 ? 2 : 0);
      if(v >= 6) EXPECT_STREQ(m.variationTable.name(1), "blue");
      EXPECT_EQ(m.skeleton, nullptr);
      EXPECT_EQ(m.drawGroupEnum, nullptr);
   }
   // Body version 0 maps stored bit 2 to "no bounds" and drops bits other than 0 and 2.
   mf::Body v0 = OneTriangleBody(0, 0);
   v0.levels[0].parts[0].flags = 0xFE;
   Mesh m;
   ASSERT_TRUE(LoadBody(m, mf::BodyBytes(v0)));
   EXPECT_EQ(m.parts[0].flags, MESH_PART_NO_BOUNDS);
}

TEST_F(MeshFile, failingBodiesLeaveTheMeshEmpty)
{
   mf::Body badLevel = OneTriangleBody(9);
   badLevel.levels[0].version = 1;
   mf::Bytes v10 = mf::BodyBytes(OneTriangleBody(9));
   v10[0] = 10;
   mf::Writer manyParts;
   manyParts.var(9).bytes(Floats({1, 1, 1, 0, 0, 0, 0, 0, 0})).var(0).var(0).var(0).var(0).i32(0x7FFFFFFF).f32(0);
   mf::Body namePast = OneTriangleBody(9);
   namePast.bones = {{0, 0, 0, 0xFFFF, "root"}};
   mf::Bytes boneBytes = mf::BodyBytes(namePast);
   boneBytes[1 + 36 + 1 + 1 + 6] = 40;               // the entry's name offset, past its 5-byte block
   mf::Body varPast = OneTriangleBody(9);
   varPast.variations = {{{11, 9}}, {'r', 'e', 'd', 0}};
   struct Case { const char *what; mf::Bytes bytes; };
   for(const Case &c : {Case{"a level record of version 1", mf::BodyBytes(badLevel)}, Case{"body version 10", v10},
                        Case{"a part count of 2^31 - 1", manyParts.b}, Case{"a bone-map name offset past its block", boneBytes},
                        Case{"a variation name offset past its block", mf::BodyBytes(varPast)}}) {
      SCOPED_TRACE(c.what);
      Mesh m;
      EXPECT_FALSE(LoadBody(m, c.bytes));
      EXPECT_TRUE(Empty(m));
   }
}

// Every fixture cut anywhere short of its end fails and leaves the mesh empty.
TEST_F(MeshFile, truncatedFilesFail)
{
   for(std::uint32_t v = 0; v <= 9; v++) {
      mf::Body b = OneTriangleBody(v, v >= 2 ? v : 0);
      if(v >= 4) b.bones = {{0, 0, 0, 0xFFFF, "root"}};
      if(v >= 6) b.variations = {{{11, 0}}, {'r', 0}};
      const mf::Bytes whole = mf::BodyBytes(b);
      for(size_t n = 0; n < whole.size(); n++) {
         const mf::Bytes cut(whole.begin(), whole.begin() + Long(n));
         Mesh m;
         ASSERT_FALSE(LoadBody(m, cut)) << "body " << v << " cut at " << n;
         ASSERT_TRUE(Empty(m));
      }
   }
}

TEST_F(MeshFile, groupVersionOneFlattensTheSelectedVariation)
{
   if(!LazyVariations()) GTEST_SKIP() << "needs remembered material ids";
   // Remembered ids show which variation became the part's own without any material file.
   const mf::Id own{{1}}, a{{2}}, b{{3}}, c{{4}};
   mf::Body body = OneTriangleBody(9);
   body.variations = {{{11, 0}, {12, 2}, {13, 4}}, {'a', 0, 'b', 0, 'c', 0}};
   body.levels[0].parts[0].materialId = own;
   body.levels[0].parts[0].variations = {a, b, c};
   const float ext[3] = {1, 1, 1}, center[3] = {0, 0, 0};
   struct Case { std::uint32_t selected; Byte first; };
   for(const Case k : {Case{0, 1}, Case{13, 4}, Case{99, 1}}) {
      SCOPED_TRACE(k.selected);
      const mf::Bytes bytes = mf::GroupFile(1, {{body, k.selected}}, ext, center);
      File f(bytes.data(), Long(bytes.size()));
      MeshGroup g;
      ASSERT_TRUE(g.load(f));
      ASSERT_EQ(g.meshes.elms(), 1);
      const MeshPart &part = g.meshes[0].parts[0];
      EXPECT_EQ(g.meshes[0].variationTable.elms(), 0);
      EXPECT_EQ(part.variations.elms(), 0);
      EXPECT_EQ(part.variation.lazyId.b[0], k.first);
   }
}

} // namespace
