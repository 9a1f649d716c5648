// Mesh files of every record version from the fixture maker, loaded headless with CPU copies: the
// geometry section's conversions and index widths, part, level and body records, groups with their
// variation flattening and the writer's round trip, truncation, and loading by name.
#include "MeshSectionTestUtil.h"

#include "File/Caches.h"
#include "File/DataPath.h"
#include "Mesh/Mesh.h"
#include "Platform/Platform.h"

#include "MeshFileFixtures.h"
#include "SkelFixtures.h"
#include "Engine/TempFolder.h"

#include <cstring>
#include <filesystem>
#include <fstream>

using namespace meshtest;

namespace {

using MeshFile = MeshSection;

// Serves types whose load takes nothing but the file, such as MeshGeometry. For a MeshPart the
// plain overload below wins, because a function that is no template is preferred on an equal
// match.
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

// Reads a bare body record: its first byte is the version, with no magic in front.
Bool LoadBody(Mesh &m, const mf::Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return m.load(f, nullptr);
}

// Writes into a memory file that grows by blocks of 4096, then rewinds it and copies it out, so
// that two saves can be compared byte for byte.
template<typename T> mf::Bytes Saved(const T &source)
{
   File f;
   f.writeMemBlocks(4096);
   EXPECT_TRUE(source.save(f));
   mf::Bytes out(size_t(f.size()));
   f.setPos(0);
   // An empty vector may have a null data pointer, so nothing is read for an empty file.
   if(!out.empty()) f.get(out.data(), Int(out.size()));
   return out;
}

// Failed loads are judged by these four containers; the box is not looked at.
Bool Empty(const Mesh &m) { return !m.parts.elms() && !m.lods.elms() && !m.boneMap.elms() && !m.variationTable.elms(); }

mf::Bytes Floats(std::initializer_list<float> v) { mf::Writer w; for(const float x : v) w.f32(x); return w.b; }

// Body and part versions are separate numbers. Callers that build body versions 0 and 1 pass part
// version 0 to go with them.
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
   // One geometry takes load after load, so each of them has to replace what the one before left.
   MeshGeometry g;
   ASSERT_TRUE(LoadFrom(g, mf::GeometrySection(v0)));
   ASSERT_NE(g.color(), nullptr);
   // Version 0 stores blue first: the bytes 10, 20, 30, 40 become b 10, g 20, r 30 and a 40.
   EXPECT_EQ(g.color()[0].r, 30);
   EXPECT_EQ(g.color()[0].g, 20);
   EXPECT_EQ(g.color()[0].b, 10);
   EXPECT_EQ(g.color()[0].a, 40);
   // The same bytes under version 1 are read with red first, so r is now 10.
   mf::Geometry v1 = v0;
   v1.version = 1;
   ASSERT_TRUE(LoadFrom(g, mf::GeometrySection(v1)));
   EXPECT_EQ(g.color()[0].r, 10);

   mf::Geometry w1;
   w1.version = 1;
   w1.mask = position | weights;
   w1.vtxs = 1;
   // Three floats of position, then a single weight for the vertex, which the loader has to widen
   // to four bytes.
   w1.arrays = Floats({0, 0, 0, 0.5f});
   ASSERT_TRUE(LoadFrom(g, mf::GeometrySection(w1)));
   ASSERT_NE(g.weights(), nullptr);
   // 0.5 * 255 is 127.5 and rounds to 128; the second weight takes the remaining 127, so the sum
   // stays 255.
   EXPECT_EQ(std::vector<int>(g.weights()[0].c, g.weights()[0].c + 4), (std::vector<int>{128, 127, 0, 0}));

   mf::Geometry b4;
   b4.version = 4;
   b4.mask = VERTEX_POSITION | VERTEX_BONES;
   b4.vtxs = 2;
   b4.arrays = Floats({0, 0, 0, 1, 1, 1});
   // Version 4 has one byte per bone index, four to a vertex, so these eight bytes serve two
   // vertices.
   b4.arrays.insert(b4.arrays.end(), {1, 2, 0, 0, 3, 0, 0, 0});
   ASSERT_TRUE(LoadFrom(g, mf::GeometrySection(b4)));
   EXPECT_EQ(std::vector<int>(g.bones()[0].c, g.bones()[0].c + 4), (std::vector<int>{1, 2, 0, 0}));
   EXPECT_EQ(g.bones()[1].c[0], 3);
   mf::Geometry b5 = b4;
   b5.version = 5;
   // The copy still carries version 4's byte indices, so the arrays start again from the positions
   // before the 16-bit ones are added.
   b5.arrays = Floats({0, 0, 0, 1, 1, 1});
   mf::Writer bones;
   bones.u16(1).u16(300).u16(0).u16(0).u16(7).u16(0).u16(0).u16(0);
   b5.arrays.insert(b5.arrays.end(), bones.b.begin(), bones.b.end());
   ASSERT_TRUE(LoadFrom(g, mf::GeometrySection(b5)));
   // 300 does not fit a byte, so it shows that version 5 is read with 16 bits an index.
   EXPECT_EQ(g.bones()[0].c[1], 300);
   EXPECT_EQ(g.bones()[1].c[0], 7);

   // The legacy representative bit (word bit 9) carries no data and is dropped.
   mf::Geometry rep = v1;
   rep.mask = position | 1u << 9;
   // The arrays end after the position, so a reader that expected data for bit 9 would run out of
   // input and fail.
   rep.arrays = Floats({1, 2, 3});
   ASSERT_TRUE(LoadFrom(g, mf::GeometrySection(rep)));
   EXPECT_EQ(g.components() & VERTEX_REPRESENTATIVE, 0u);
}

TEST_F(MeshFile, indexWidthsFollowTheVertexCount)
{
   struct Case { Int vtxs; Byte width; };
   // The largest index is one less than the count: 256 vertices need no more than 255, which fits
   // 8 bits, while 257 need 16. With 70000 the last index, 69999, is above 65535 and takes 24.
   for(const Case c : {Case{200, 8}, Case{256, 8}, Case{257, 16}, Case{70000, 24}}) {
      SCOPED_TRACE(c.vtxs);
      MeshGeometry g;
      g.create(c.vtxs, 0, 1, 0, TRI_FACES);
      for(Int i = 0; i < c.vtxs; i++) g.pos()[i] = Vec{Flt(i), 0, 0};
      // The triangle uses the last vertex, so a width too small for the count would damage this
      // index.
      g.triVtx()[0] = VecI3{{0, 1, c.vtxs - 1}};
      g.triFace()[0] = VecI3{{-1, -1, -1}};
      const mf::Bytes bytes = Saved(g);
      // The byte 5, the 8-byte mask, four counts, the positions, then the triangle indices' width.
      const size_t header = 1 + 8 + (c.vtxs < 128 ? 1 : c.vtxs < 16384 ? 2 : 3) + 3;
      // For 200 vertices the count takes two bytes, so the header is 1 + 8 + 2 + 3 = 14 bytes, and
      // with 2400 bytes of positions the width byte sits at 2414.
      const size_t widthAt = header + size_t(c.vtxs) * 12;
      ASSERT_GT(bytes.size(), widthAt);
      EXPECT_EQ(bytes[widthAt], c.width);
      // Three indices follow the first width byte, so at 16 bits the next width byte comes 1 + 6
      // bytes later. Adjacency may hold -1, whatever the vertex count is.
      EXPECT_EQ(bytes[widthAt + 1 + 3 * c.width / 8], 32) << "adjacency always 32 bits";
      MeshGeometry back;
      ASSERT_TRUE(LoadFrom(back, bytes));
      EXPECT_EQ(back.triVtx()[0].c[2], c.vtxs - 1);
      EXPECT_EQ(back.triFace()[0].c[0], -1);
      // Saving what was loaded must give the same bytes, so the width is picked from the count
      // again and not changed by loading.
      EXPECT_EQ(Saved(back), bytes);
   }
}

TEST_F(MeshFile, damagedGeometrySectionsFail)
{
   mf::Geometry twelve = mf::Triangle();
   twelve.arrays = Floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
   // Twelve bits are no whole number of bytes. Six bytes follow, enough for three indices of two
   // bytes, so it is the width that has to be refused and not a short input.
   twelve.arrays.push_back(12);
   twelve.arrays.insert(twelve.arrays.end(), {0, 0, 1, 0, 2, 0});
   mf::Geometry huge = mf::Triangle();
   // At 12 bytes a position this count stands for 1.2 GB, against the 1024 bytes that follow.
   huge.vtxs = 100000000;
   huge.arrays.resize(1024);
   mf::Geometry outside = mf::Triangle();
   outside.arrays = Floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
   // Three vertices allow the indices 0 to 2, so 3 is the first one outside.
   const mf::Bytes at3 = mf::Indexes(8, {0, 1, 3});
   outside.arrays.insert(outside.arrays.end(), at3.begin(), at3.end());
   mf::Geometry noData = mf::Triangle();
   noData.mask = 0;                                  // triangles but no array of them
   // With an empty mask no array follows, so comparing array sizes with the input left can't catch
   // this count.
   noData.tris = 100000000;
   mf::Geometry v6 = mf::Triangle();
   v6.version = 6;
   // Adjacency: triangle edges may be -1 but not past the one edge.
   const auto edges = [](std::uint32_t third) {
      mf::Geometry g;
      g.mask = VERTEX_POSITION | EDGE_VERTICES | TRI_VERTICES | TRI_EDGES;
      g.vtxs = 3; g.edges = 1; g.tris = 1;
      g.arrays = Floats({0, 0, 0, 1, 0, 0, 0, 1, 0});
      // One edge (0, 1), one triangle (0, 1, 2) and then its three edges at 32 bits: 0, the bits
      // of -1, and the value under test.
      for(const mf::Bytes &b : {mf::Indexes(8, {0, 1}), mf::Indexes(8, {0, 1, 2}), mf::Indexes(32, {0, 0xFFFFFFFFu, third})})
         g.arrays.insert(g.arrays.end(), b.begin(), b.end());
      return g;
   };
   {
      MeshGeometry g;
      // With 0 as the third edge the section loads, so the failure with 1 further down comes from
      // that index alone.
      ASSERT_TRUE(LoadFrom(g, mf::GeometrySection(edges(0))));
      EXPECT_EQ(g.triEdge()[0].c[1], -1);
   }
   const mf::Geometry pastEdges = edges(1);
   struct Case { const char *what; mf::Geometry g; };
   for(const Case &c : {Case{"a width of 12", twelve}, Case{"10^8 vertices in 1 KiB", huge}, Case{"an index at the vertex count", outside},
                        Case{"10^8 triangles without arrays", noData}, Case{"version 6", v6}, Case{"a triangle edge past the edges", pastEdges}}) {
      SCOPED_TRACE(c.what);
      MeshGeometry g;
      EXPECT_FALSE(LoadFrom(g, mf::GeometrySection(c.g)));
      // Some of these sections break after their positions, and what was read up to then must not
      // stay behind.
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
      // Versions 2 to 7 turn this value, when it is not zero, into MESH_PART_MODE1; the others
      // leave that flag alone.
      p.m = 1;
      p.drawMask = 6;
      p.drawGroupId = 9;
      MeshPart part;
      ASSERT_TRUE(LoadFrom(part, mf::PartRecord(p)));
      EXPECT_STREQ(part.name, "hull plate");
      // Up to version 3 the stored bits are translated: 0 becomes NO_JOIN and 2 becomes NO_BOUNDS.
      // From version 4 the byte is kept, so 0x5 stays 0x5, with mode 1 added up to version 7.
      const Byte expected = v <= 3 ? Byte(MESH_PART_NO_JOIN | MESH_PART_NO_BOUNDS | (v >= 2 ? MESH_PART_MODE1 : 0))
                                   : Byte(0x5 | (v <= 7 ? MESH_PART_MODE1 : 0));
      EXPECT_EQ(part.flags, expected);
      // Parts of version 3 and below come out with draw mask 1 and group 0, whatever the fixture
      // asked for.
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
   // The part still holds the geometry of the load before, so the check below shows that a refused
   // version clears it.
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
      // Version 0 has a single level, so the second one is added from version 1 on.
      if(v >= 1) b.levels.push_back({0, 16, {mf::TrianglePart(9), mf::TrianglePart(9)}});
      if(v >= 4) b.bones = {{0, 0, 0, 0xFFFF, "root"}, {0, 0, 0, 0, "arm"}};
      // The numbers are offsets into the name block: "red" and its zero take four bytes, so "blue"
      // starts at 4.
      if(v >= 6) b.variations = {{{11, 0}, {12, 4}}, {'r', 'e', 'd', 0, 'b', 'l', 'u', 'e', 0}};
      Mesh m;
      ASSERT_TRUE(LoadBody(m, mf::BodyBytes(b)));
      // The mesh itself is level 0 and lods holds the further ones, so two levels mean one entry
      // in lods.
      EXPECT_EQ(m.lodCount(), v >= 1 ? 2 : 1);
      EXPECT_EQ(m.parts.elms(), 1);
      if(v >= 1) { EXPECT_EQ(m.lod(1).parts.elms(), 2); }
      // The distance is checked from version 2 and the reference centre from version 3; before
      // that the centre reads as zero.
      if(v >= 2) { EXPECT_EQ(m.lod(1).dist2, 16); }
      EXPECT_NEAR(m.ext.x, 2, 1e-6);
      EXPECT_NEAR(m.center.x, 5, 1e-6);
      EXPECT_EQ(m.refCenter.y, v >= 3 ? 7 : 0);
      EXPECT_EQ(m.boneMap.elms(), v >= 4 ? 2 : 0);
      if(v >= 4) { EXPECT_STREQ(m.boneMap.name(1), "arm"); }
      EXPECT_EQ(m.variationTable.elms(), v >= 6 ? 2 : 0);
      if(v >= 6) { EXPECT_STREQ(m.variationTable.name(1), "blue"); }
      EXPECT_EQ(m.skeleton, nullptr);
      EXPECT_EQ(m.drawGroupEnum, nullptr);
   }
   // Body version 0 maps stored bit 2 to "no bounds" and drops bits other than 0 and 2.
   mf::Body v0 = OneTriangleBody(0, 0);
   // 0xFE sets every bit but 0. Bit 2 alone has a meaning among them, so a single flag must come
   // out.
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
   // The version is the first byte of a body, so this changes nothing else.
   v10[0] = 10;
   mf::Writer manyParts;
   // Version 9, the nine floats of the box, four zeros, and then a part count that the few bytes
   // left can't hold.
   manyParts.var(9).bytes(Floats({1, 1, 1, 0, 0, 0, 0, 0, 0})).var(0).var(0).var(0).var(0).i32(0x7FFFFFFF).f32(0);
   mf::Body namePast = OneTriangleBody(9);
   namePast.bones = {{0, 0, 0, 0xFFFF, "root"}};
   mf::Bytes boneBytes = mf::BodyBytes(namePast);
   // One version byte, 36 bytes of box, two single bytes and six more into the entry: offset 44 is
   // patched.
   boneBytes[1 + 36 + 1 + 1 + 6] = 40;               // the entry's name offset, past its 5-byte block
   mf::Body varPast = OneTriangleBody(9);
   // The name block is four bytes long, so offset 9 points past it.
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
      // From version 2 the part version follows the body's, so the cuts go through old part
      // records as well.
      mf::Body b = OneTriangleBody(v, v >= 2 ? v : 0);
      if(v >= 4) b.bones = {{0, 0, 0, 0xFFFF, "root"}};
      if(v >= 6) b.variations = {{{11, 0}}, {'r', 0}};
      const mf::Bytes whole = mf::BodyBytes(b);
      // The cuts start with an empty input and stop one byte short of the whole, so even the last
      // byte has to be needed by the loader.
      for(size_t n = 0; n < whole.size(); n++) {
         const mf::Bytes cut(whole.begin(), whole.begin() + Long(n));
         Mesh m;
         // ASSERT ends the case at the first cut that loads, instead of reporting the same fault
         // for many lengths.
         ASSERT_FALSE(LoadBody(m, cut)) << "body " << v << " cut at " << n;
         ASSERT_TRUE(Empty(m));
      }
   }
}

TEST_F(MeshFile, groupsOfEveryVersion)
{
   const float ext[3] = {1, 2, 3}, center[3] = {4, 5, 6};
   for(std::uint32_t v = 0; v <= 4; v++) {
      SCOPED_TRACE(v);
      // Each body in a group has its own version, so 7 and 9 can stand side by side.
      const mf::Bytes bytes = mf::GroupFile(v, {{OneTriangleBody(7)}, {OneTriangleBody(9)}}, ext, center);
      MeshGroup g;
      File f(bytes.data(), Long(bytes.size()));
      // Version 4 is past the newest known one and must be refused without leaving a mesh behind.
      if(v == 4) { EXPECT_FALSE(g.load(f)); EXPECT_EQ(g.meshes.elms(), 0); continue; }
      ASSERT_TRUE(g.load(f));
      ASSERT_EQ(g.meshes.elms(), 2);
      EXPECT_NEAR(g.ext.y, 2, 1e-6);
      EXPECT_NEAR(g.center.z, 6, 1e-6);
      EXPECT_EQ(g.meshes[1].parts[0].geometry.tris(), 1);
   }
   const mf::Bytes bytes = mf::GroupFile(3, {{OneTriangleBody(9)}}, ext, center);
   // The cuts start behind the four bytes of magic and run through everything after it.
   for(size_t n = 4; n < bytes.size(); n++) {
      MeshGroup g;
      File f(bytes.data(), Long(n));
      ASSERT_FALSE(g.load(f)) << "cut at " << n;
      ASSERT_EQ(g.meshes.elms(), 0);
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
   // Nothing selected keeps the part's own id 1. 13 is the third entry of the table, so the part
   // takes c, whose first byte is 4. 99 is not in the table and falls back to 1.
   for(const Case k : {Case{0, 1}, Case{13, 4}, Case{99, 1}}) {
      SCOPED_TRACE(k.selected);
      const mf::Bytes bytes = mf::GroupFile(1, {{body, k.selected}}, ext, center);
      File f(bytes.data(), Long(bytes.size()));
      MeshGroup g;
      ASSERT_TRUE(g.load(f));
      ASSERT_EQ(g.meshes.elms(), 1);
      const MeshPart &part = g.meshes[0].parts[0];
      // Once a variation is chosen, the mesh's table and the part's list are both gone.
      EXPECT_EQ(g.meshes[0].variationTable.elms(), 0);
      EXPECT_EQ(part.variations.elms(), 0);
      EXPECT_EQ(part.variation.lazyId.b[0], k.first);
   }
}

} // namespace

namespace {

// The stream is closed on return, so the caller can load the file straight away.
void WriteBytes(const std::string &path, const mf::Bytes &bytes)
{
   std::ofstream out(path, std::ios::binary);
   out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

Str Wide(const std::string &s) { return Str(s.c_str()); }

// An "ENUM" file of version 0: a 64-byte name field each, then a word an element the reader skips.
mf::Bytes EnumFile(const std::vector<std::string> &names)
{
   mf::Writer w;
   w.raw("ENUM", 4).var(0).u8(9).bytes(mf::NameField("Groups", 64)).u32(std::uint32_t(names.size()));
   for(const std::string &n : names) w.bytes(mf::NameField(n, 64));
   for(size_t i = 0; i < names.size(); i++) w.u32(0);
   return w.b;
}

// Gives the file name under which an id is looked up. The buffer has room for 24 characters and
// the closing zero.
std::string ShortText(const UID &id)
{
   Char text[25];
   id.asShortText(text);
   std::string s;
   for(Int i = 0; text[i]; i++) s += char(text[i]);
   return s;
}

mf::Id IdBytes(const UID &id) { mf::Id b{}; std::memcpy(b.data(), id.b, 16); return b; }

// Files by id resolve under the data path: it is the temporary folder for the length of a case.
struct MeshFileCaches : MeshFile {
   Fixture::TempFolder folder;
   Str dataPath;
   Byte skeletonMode = 0, enumMode = 0;
   void SetUp() override
   {
      dataPath = GetDataPath();
      // The path changes before any cache is used, so that the warm files below are found in the
      // temporary folder.
      SetDataPath(Wide(folder.path.string()));
      skeletonMode = SkeletonCache.mode;
      enumMode = EnumCache.mode;
      MeshFile::SetUp();
      // The caches keep their index and element store once grown: grow them before counting.
      WriteBytes(folder / "warm.skel", SkelFx::Write(9, SkelFx::Sample()));
      WriteBytes(folder / "warm.enum", EnumFile({"A"}));
      // get and decRef pair up, so the del calls can drop the elements and leave just the grown
      // stores.
      SkeletonCache.decRef(SkeletonCache.get(u"warm.skel"));
      EnumCache.decRef(EnumCache.get(u"warm.enum"));
      SkeletonCache.del();
      EnumCache.del();
      // The count of live allocations is taken again after the warm-up, so the stores the caches
      // keep are not held against the case.
      start = LiveAllocationsNow();
   }
   void TearDown() override
   {
      SkeletonCache.mode = skeletonMode;
      EnumCache.mode = enumMode;
      // Meshes go first, because they hold references to skeletons, draw group enums and
      // materials; the caches of those follow.
      MeshCache.del();
      SkeletonCache.del();
      EnumCache.del();
      Materials.del();
      MeshFile::TearDown();
      SetDataPath(dataPath);
      dataPath.del();
   }
};

TEST_F(MeshFileCaches, groupWriterRoundTripsByteForByte)
{
   if(!LazyVariations()) GTEST_SKIP() << "material ids are remembered, not loaded, for this case";
   UID skeletonId, enumId;
   // The two ids share no byte, so a swap of skeleton and enum could not pass unnoticed.
   for(Int i = 0; i < 16; i++) { skeletonId.b[i] = Byte(0x10 + i); enumId.b[i] = Byte(0x40 + i); }
   WriteBytes(folder / ShortText(skeletonId), SkelFx::Write(9, SkelFx::Sample()));
   WriteBytes(folder / ShortText(enumId), EnumFile({"Near", "Far"}));

   mf::Render grid = mf::Grid(8);
   const mf::Payload payload = mf::Build(grid, 2, true);
   mf::Body first;
   first.version = 9;
   first.skeletonId = IdBytes(skeletonId);
   first.enumId = IdBytes(enumId);
   // This stored map has one bone, and the skeleton file has three, which is how the check below
   // can tell the two apart.
   first.bones = {{0, 0, 0, 0xFFFF, "Spine"}};
   first.variations = {{{11, 0}, {12, 4}}, {'r', 'e', 'd', 0, 'b', 'l', 'u', 'e', 0}};
   mf::Part meshlets = mf::TrianglePart(9);
   meshlets.render = mf::Section(13, grid, &payload);
   meshlets.materialId = mf::Id{{7, 7}};
   meshlets.variations = {mf::Id{{8}}, mf::Id{{9}}};
   first.levels = {{0, 0, {meshlets, mf::TrianglePart(9)}}, {0, 25, {mf::TrianglePart(9)}}};
   mf::Body second = OneTriangleBody(9);
   const float ext[3] = {2, 2, 2}, center[3] = {1, 0, 0};
   const mf::Bytes input = mf::GroupFile(3, {{first}, {second}}, ext, center);

   const Str dir = Wide(folder.path.string());
   MeshGroup g;
   // loadData starts at the version, so the four bytes of magic are skipped here and again for the
   // saved file.
   File in(input.data() + 4, Long(input.size()) - 4);
   ASSERT_TRUE(g.loadData(in, dir.data()));
   ASSERT_EQ(g.meshes.elms(), 2);
   const Mesh &m = g.meshes[0];
   ASSERT_NE(m.skeleton, nullptr);
   ASSERT_NE(m.drawGroupEnum, nullptr);
   EXPECT_EQ(m.boneMap.elms(), 3) << "the skeleton's bones replace the stored map";
   EXPECT_TRUE(m.parts[0].render.hasMeshlets());
   EXPECT_EQ(m.lod(1).dist2, 25);
   EXPECT_EQ(m.parts[0].variation.lazyId.b[1], 7);
   EXPECT_EQ(m.parts[0].variations.elms(), 2);

   const mf::Bytes saved = Saved(g);
   EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "MSHG");
   EXPECT_EQ(saved[4], 3);
   MeshGroup back;
   File again(saved.data() + 4, Long(saved.size()) - 4);
   ASSERT_TRUE(back.loadData(again, dir.data()));
   ASSERT_EQ(back.meshes.elms(), 2);
   const Mesh &b = back.meshes[0];
   // Both groups get the same pointer, since the cache hands out one skeleton for one id.
   EXPECT_EQ(b.skeleton, m.skeleton);
   EXPECT_EQ(b.drawGroupEnum, m.drawGroupEnum);
   EXPECT_EQ(b.boneMap.elms(), 3);
   EXPECT_STREQ(b.variationTable.name(1), "blue");
   EXPECT_EQ(b.parts[1].geometry.tris(), 1);
   EXPECT_EQ(b.parts[0].variations[1].lazyId.b[0], 9);
   EXPECT_EQ(b.lodCount(), 2);
   EXPECT_EQ(back.ext.x, 2);
   // The second save is compared with the first and not with the input, whose bone map was
   // replaced while loading.
   EXPECT_EQ(Saved(back), saved);

   // The second mesh has neither skeleton nor draw groups: each is the single byte 0, the last two bytes.
   EXPECT_EQ(saved[saved.size() - 1], 0);
   EXPECT_EQ(saved[saved.size() - 2], 0);
   EXPECT_EQ(back.meshes[1].skeleton, nullptr);
   EXPECT_EQ(back.meshes[1].drawGroupEnum, nullptr);
}

// The hook is a plain function without an object, so what it records has to be static, and
// TearDown resets it for the next case.
struct LoadByName : MeshFileCaches {
   static inline Int hookCalls = 0;
   static inline std::string hookName;
   static void Hook(Mesh &, const Str &name)
   {
      hookCalls++;
      hookName.clear();
      for(Int i = 0; i < name.length(); i++) hookName += char(name[i]);
   }
   void TearDown() override
   {
      MeshLoaded = nullptr;
      hookCalls = 0;
      hookName.clear();
      // clear alone may keep the buffer, and a static string outlives the case, so its memory is
      // given back before the base teardown.
      hookName.shrink_to_fit();
      MeshFileCaches::TearDown();
   }
   Bool load(Mesh &m, const std::string &file, const mf::Bytes &bytes)
   {
      WriteBytes(folder / file, bytes);
      return m.load(Wide(folder / file));
   }
};

TEST_F(LoadByName, recordsByTheirMagic)
{
   mf::Render grid = mf::Grid(2, 4);                 // x and y over [-2, 2]
   Mesh m;
   // A render section alone gives a part without geometry: 2 by 2 squares make 8 triangles, and
   // the box comes from the grid.
   ASSERT_TRUE(load(m, "a.mshr", mf::Record("MSHR", mf::Section(13, grid))));
   ASSERT_EQ(m.parts.elms(), 1);
   EXPECT_EQ(m.parts[0].geometry.vtxs(), 0);
   EXPECT_EQ(m.parts[0].render.triCount, 8);
   EXPECT_NEAR(m.ext.x, 2, 1e-6);

   // The reverse case: geometry alone, and no render vertices. The triangle spans 0 to 1 on x, so
   // the centre is at 0.5. The same mesh is loaded again, so its former part must go.
   ASSERT_TRUE(load(m, "b.mshb", mf::Record("MSHB", mf::GeometrySection(mf::Triangle()))));
   ASSERT_EQ(m.parts.elms(), 1);
   EXPECT_EQ(m.parts[0].geometry.tris(), 1);
   EXPECT_EQ(m.parts[0].render.vb.vtxs(), 0);
   EXPECT_NEAR(m.center.x, 0.5, 1e-6);

   mf::Level level{0, 9, {mf::TrianglePart(), mf::TrianglePart()}};
   // A level record becomes level 0 of the mesh and brings its own distance along.
   ASSERT_TRUE(load(m, "c.mshl", mf::Record("MSHL", mf::LevelRecord(level))));
   EXPECT_EQ(m.lodCount(), 1);
   EXPECT_EQ(m.parts.elms(), 2);
   EXPECT_EQ(m.dist2, 9);

   // The level data is the same as before, so the unknown magic is what fails. The mesh held two
   // parts until now and must end up empty.
   EXPECT_FALSE(load(m, "d.mesh", mf::Record("MSHX", mf::LevelRecord(level))));
   EXPECT_TRUE(Empty(m));
   EXPECT_FALSE(m.load(Wide(folder / "absent.mesh")));
}

TEST_F(LoadByName, theFileNameIsCurrentDuringTheLoadOnly)
{
   mf::Render grid = mf::Grid(8);
   mf::Payload p = mf::Build(grid, 1, false);
   // The payload is quantised first; the checks below rely on such a part remembering the file it
   // came from.
   mf::Quantise(p, grid);
   mf::Body body = OneTriangleBody(9);
   body.levels[0].parts[0].render = mf::Section(13, grid, &p);
   Mesh m;
   const std::string file = "quantised.mesh";
   ASSERT_TRUE(load(m, file, mf::MeshFile(body)));
   const Str expected = Wide(folder / file);
   EXPECT_TRUE(Equal(m.parts[0].render.sourceName, expected));
   // The current name is kept per thread and must be empty again after the load, or a later load
   // without a name would see it.
   EXPECT_EQ(ThreadMeshFileName().length(), 0);
   m.del();
}

TEST_F(LoadByName, groupsJoinIntoOneMesh)
{
   const auto parts = [](Int n, Flt dist2) { mf::Level l; l.dist2 = dist2; for(Int i = 0; i < n; i++) l.parts.push_back(mf::TrianglePart()); return l; };
   mf::Body a = OneTriangleBody(9), b = OneTriangleBody(9);
   a.levels = {parts(2, 1)};
   a.levels[0].parts[0].name = "first";
   b.levels = {parts(3, 2), parts(1, 30), parts(1, 40)};
   a.ext[0] = 1; a.center[0] = 0; a.refCenter[0] = 5;
   b.ext[0] = 1; b.center[0] = 4; b.refCenter[0] = 6;
   const float ext[3] = {1, 1, 1}, center[3] = {0, 0, 0};
   Mesh m;
   ASSERT_TRUE(load(m, "g.mesh", mf::GroupFile(3, {{a}, {b}}, ext, center)));
   // Level 0 joins the parts of both meshes, 2 + 3, with those of the first mesh in front and its
   // distance kept.
   EXPECT_EQ(m.parts.elms(), 5);
   EXPECT_STREQ(m.parts[0].name, "first");
   EXPECT_EQ(m.dist2, 1);
   ASSERT_EQ(m.lodCount(), 3);
   // The first mesh has no further levels, so levels 1 and 2 come from the second alone.
   EXPECT_EQ(m.lod(1).parts.elms(), 1);
   EXPECT_EQ(m.lod(2).dist2, 40);
   // Boxes [-1, 1] and [3, 5] on x: the union [-1, 5], whose centre replaces both reference points.
   EXPECT_NEAR(m.center.x, 2, 1e-6);
   EXPECT_NEAR(m.ext.x, 3, 1e-6);
   EXPECT_NEAR(m.refCenter.x, 2, 1e-6);

   // One contributor keeps its own reference point; none keeps the first mesh's box.
   mf::Body empty = a;
   // The level is there but has no parts, so this mesh adds nothing to the join.
   empty.levels = {{0, 0, {}}};
   ASSERT_TRUE(load(m, "one.mesh", mf::GroupFile(3, {{empty}, {b}}, ext, center)));
   EXPECT_NEAR(m.refCenter.x, 6, 1e-6);
   EXPECT_NEAR(m.center.x, 4, 1e-6);
   mf::Body emptyB = b;
   emptyB.levels = {{0, 0, {}}};
   ASSERT_TRUE(load(m, "none.mesh", mf::GroupFile(3, {{empty}, {emptyB}}, ext, center)));
   EXPECT_NEAR(m.center.x, 0, 1e-6);
   EXPECT_NEAR(m.refCenter.x, 5, 1e-6);
}

TEST_F(LoadByName, theHookRunsOncePerLoadAndNotInsideItself)
{
   const mf::Bytes file = mf::MeshFile(OneTriangleBody(9));
   WriteBytes(folder / "hooked.mesh", file);
   // The lambda below has to fit a plain function pointer and can't capture, so the path is
   // static.
   static std::string nested;
   nested = folder / "hooked.mesh";
   // The hook loads the same file again from inside. If that load called the hook too, the calls
   // would never end.
   MeshLoaded = [](Mesh &mesh, const Str &name) {
      Hook(mesh, name);
      Mesh inner;
      EXPECT_TRUE(inner.load(Wide(nested)));         // no second call from in here
   };
   Mesh m;
   ASSERT_TRUE(m.load(Wide(nested)));
   EXPECT_EQ(hookCalls, 1);
   EXPECT_EQ(hookName, nested);
   EXPECT_FALSE(m.load(Wide(folder / "absent.mesh")));
   // A load that fails does not reach the hook, so the count stays at 1.
   EXPECT_EQ(hookCalls, 1);
   nested.clear();
   nested.shrink_to_fit();
}

TEST_F(LoadByName, groupAppendWidensTheBoxAndFailuresChangeNothing)
{
   mf::Body body = OneTriangleBody(9);
   body.ext[0] = 1; body.center[0] = 4;
   const mf::Bytes one = mf::MeshFile(OneTriangleBody(9)), two = mf::MeshFile(body);
   MeshGroup g;
   File f(one.data(), Long(one.size()));
   ASSERT_TRUE(g.load(f));
   ASSERT_EQ(g.meshes.elms(), 1);
   File more(two.data(), Long(two.size()));
   // Loading into a group that already has meshes adds to it, and the box grows to the union, [-1,
   // 5] on x.
   ASSERT_TRUE(g.load(more));
   ASSERT_EQ(g.meshes.elms(), 2);
   EXPECT_NEAR(g.center.x, 2, 1e-6);                 // [-1, 1] and [3, 5]
   EXPECT_NEAR(g.ext.x, 3, 1e-6);
   mf::Bytes broken = two;
   // One byte short, the file breaks at its very end, when nearly everything has been read; the
   // group must still keep its two meshes and its box.
   broken.resize(broken.size() - 1);
   File bad(broken.data(), Long(broken.size()));
   EXPECT_FALSE(g.load(bad));
   EXPECT_EQ(g.meshes.elms(), 2);
   EXPECT_NEAR(g.ext.x, 3, 1e-6);
}

} // namespace
