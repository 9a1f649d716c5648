// MeshRender sections of every version from the fixture maker, loaded headless with CPU copies:
// round trips of the newest version, the conversions of the old ones, and the refusals.
#include "MeshSectionTestUtil.h"

#include <cstring>
#include <functional>

using namespace meshtest;

namespace {

using MeshRenderFile = MeshSection;

// Compared as a whole line in rejectionLinesStopAfterTheEighth, so a change to the loader's
// wording has to be made here as well.
const char *const Rejected = "MeshRender: rejected malformed meshlet payload; using classic indexed rendering";

// One triangle of three vertices of the given size; position x = vertex number, the rest from fill.
mf::Render Triangle(std::int32_t vtxSize, std::uint64_t components, std::uint8_t compression,
                    const std::function<void(std::uint8_t *vertex, int v)> &fill)
{
   mf::Render r;
   r.vtxSize = vtxSize;
   r.components = components;
   r.compression = compression;
   r.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
   r.indices = {0, 1, 2};
   r.vertices.assign(size_t(vtxSize) * 3, 0);
   for(int v = 0; v < 3; v++) {
      // The position fills the first 12 bytes and fill runs after it, so a fill that adds fields
      // writes from byte 12 on. vtxSize must be at least 12, or the copy for the last vertex would
      // run past the buffer.
      std::memcpy(&r.vertices[size_t(v * vtxSize)], &r.positions[size_t(v) * 3], 12);
      fill(&r.vertices[size_t(v * vtxSize)], v);
   }
   return r;
}

// Copies n bytes that start at offset within vertex v: Field(v, 24, 2, 16) takes bytes 64 to 67.
// Nothing is checked against the size of the vector, so the tests assert that size before they
// call this.
std::vector<Byte> Field(const std::vector<Byte> &vertices, Int vtxSize, Int v, Int offset, Int n = 4)
{
   return {vertices.begin() + v * vtxSize + offset, vertices.begin() + v * vtxSize + offset + n};
}

// The file is loaded, saved, loaded from the saved bytes and saved again, and both saves must
// equal the fixture maker's bytes. The field checks after the first load catch a mistake that Load
// and Save make alike and that would cancel out in the saved bytes.
TEST_F(MeshRenderFile, newestVersionRoundTripsByteForByte)
{
   mf::Render render = mf::Grid(10);
   mf::Skin(render);
   mf::Payload p = mf::Build(render, 2, true);
   mf::Quantise(p, render);
   const mf::Bytes file = mf::Section(13, render, &p);
   // The name has to be set before the load, which takes sourceName from it.
   ThreadMeshFileName() = "Obj/skinned grid.mesh";
   MeshRender r;
   // The result is kept and asserted after the name is cleared, because a failing ASSERT returns
   // at once and would leave the name set for the tests that follow.
   const Bool loaded = Load(r, file);
   ThreadMeshFileName().del();
   ASSERT_TRUE(loaded);
   ASSERT_TRUE(r.hasMeshlets());
   EXPECT_EQ(r.compression, 0);
   // Position 0x1, bones 0x800 and weights 0x1000.
   EXPECT_EQ(r.components, 0x1801u);
   EXPECT_EQ(r.triCount, 200);
   EXPECT_EQ(r.qVerts.elms(), Int(p.qVerts.size()));
   EXPECT_EQ(r.skinVerts.elms(), Int(p.skinVerts.size()));
   EXPECT_TRUE(r.sourceName == "Obj/skinned grid.mesh");
   // The skin words are the file's last bytes after their count; the quantised words just before.
   const Long skinBytes = Long(p.skinVerts.size()) * 4, qBytes = Long(p.qVerts.size()) * 4;
   // The count is stored with seven bits to a byte, so it takes one byte up to 127, two up to
   // 16383 and then three.
   const Long countBytes = p.skinVerts.size() < 128 ? 1 : p.skinVerts.size() < 16384 ? 2 : 3;
   // The stored position is that of the count, not of the first skin word: with 300 words it lies
   // 1200 + 2 bytes before the end. qVertsFilePos, in contrast, points straight at the first
   // quantised word.
   EXPECT_EQ(r.skinVertsFilePos, Long(file.size()) - skinBytes - countBytes);
   EXPECT_EQ(r.qVertsFilePos, r.skinVertsFilePos - qBytes);

   const mf::Bytes saved = Save(r);
   EXPECT_EQ(saved, file);
   MeshRender again;
   ASSERT_TRUE(Load(again, saved));
   EXPECT_EQ(VertexBytes(again), std::vector<Byte>(render.vertices.begin(), render.vertices.end()));
   EXPECT_EQ(Save(again), file);
   r.sourceName.del();
   again.sourceName.del();
}

TEST_F(MeshRenderFile, emptyAndMeshletFreeSectionsEndEarly)
{
   const mf::Bytes empty = mf::Section(13, mf::Render{});
   EXPECT_EQ(empty.size(), 16u) << "the version, a 9-byte vertex block and a 6-byte index block";
   MeshRender r;
   // A section with no vertices and no indices is valid: it loads as an empty mesh without a
   // layout, and saving it gives 16 bytes again.
   ASSERT_TRUE(Load(r, empty));
   EXPECT_EQ(r.vtxFormat, nullptr);
   EXPECT_EQ(r.triCount, 0);
   EXPECT_EQ(Save(r).size(), 16u);

   // 4 vertices, 6 indices: 1 + (1 + 4 + 4 + 48) + (1 + 1 + 4 + 12) + compression + mask + the count 0.
   const mf::Bytes plain = mf::Section(13, mf::Grid(1));
   // The sum is 1 + 57 + 18 + 1 + 8 + 1 = 86, where the mask takes 8 bytes and the compression and
   // the meshlet count one each.
   EXPECT_EQ(plain.size(), 86u);
   // The same object is loaded a second time, so this also checks that a load replaces what an
   // earlier one left.
   ASSERT_TRUE(Load(r, plain));
   EXPECT_FALSE(r.hasMeshlets());
   EXPECT_EQ(r.triCount, 2);
   EXPECT_EQ(Save(r), plain);
}

TEST_F(MeshRenderFile, everyVersionLoads)
{
   const mf::Render grid = mf::Grid(8);
   const mf::Payload grouped = mf::Build(grid, 2, true), groupless = mf::Build(grid, 2, false);
   mf::Legacy plain;
   plain.mask = 0x1;
   mf::Legacy old = plain;
   // Versions 9 and 10 may carry a meshlet block in an older form. The loader must step over it to
   // finish the section, and the mesh comes out without meshlets.
   old.oldMeshlets = 3;
   mf::Legacy compactV7;
   compactV7.d = 1;
   compactV7.mask = 0x1;
   struct Case { const char *what; mf::Bytes file; Bool meshlets; Bool groups; Byte compression; };
   const Case cases[] = {
      {"12 without quantised vertices", mf::Section(12, grid, &grouped), true, true, 0},
      {"11 without groups", mf::Section(11, grid, &groupless), true, false, 0},
      {"10 with an old meshlet block", mf::LegacySection(10, grid, old), false, false, 0},
      {"9 with an old meshlet block", mf::LegacySection(9, grid, old), false, false, 0},
      {"8", mf::LegacySection(8, grid, plain), false, false, 0},
      // The compact flag of version 7 stands for compact normals and tangents, which a position alone lacks.
      {"7 compact", mf::LegacySection(7, grid, compactV7), false, false, 0x06},
   };
   // One grid goes through each version, so the triangle count of 8 * 8 * 2 = 128 and the vertex
   // bytes must come out the same. What differs by version is whether meshlets and groups survive
   // and which compression is reported.
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      MeshRender r;
      ASSERT_TRUE(Load(r, c.file));
      EXPECT_EQ(r.hasMeshlets(), c.meshlets);
      EXPECT_EQ(r.lodGroups.elms() > 0, c.groups);
      EXPECT_EQ(r.qVerts.elms(), 0);
      EXPECT_EQ(r.compression, c.compression);
      EXPECT_EQ(r.triCount, 128);
      EXPECT_EQ(VertexBytes(r), std::vector<Byte>(grid.vertices.begin(), grid.vertices.end()));
   }
   // Dropping an old meshlet block is a normal conversion and must not log the rejection line that
   // a malformed payload gets.
   EXPECT_TRUE(Logged().empty());
}

TEST_F(MeshRenderFile, oldestVersionsAndTheirEmptyRules)
{
   const mf::Render tri = Triangle(12, 0x1, 0, [](std::uint8_t *, int) {});
   mf::Legacy word;
   word.word = 1;
   mf::Render noVertices = tri;
   noVertices.positions.clear();
   noVertices.vertices.clear();
   noVertices.indices.assign(15, 0);                  // 5 triangles
   // Six bytes a triangle is right for three 16-bit indices but half of what 32-bit ones need.
   // Paired with wide below, it makes the two statements contradict each other.
   mf::Legacy shortTris = word;
   shortTris.triBytes = 6;
   mf::Render wide = tri;
   wide.bit16 = false;

   // Both versions are rebuilt in the compact form through CPU geometry: compression 0x06, and indices
   // packed again to 16 bits for three vertices whatever width the file stored.
   MeshRender r;
   ASSERT_TRUE(Load(r, mf::LegacySection(0, tri, word)));
   EXPECT_EQ(r.components, 0x1u);
   EXPECT_EQ(r.compression, 0x06);
   EXPECT_EQ(r.triCount, 1);
   EXPECT_EQ(VertexBytes(r), std::vector<Byte>(tri.vertices.begin(), tri.vertices.end()));
   ASSERT_TRUE(Load(r, mf::LegacySection(1, wide, word)));
   EXPECT_EQ(r.compression, 0x06);
   EXPECT_TRUE(r.ib.bit16());
   EXPECT_EQ(r.ib.inds(), 3);

   // A float normal shrinks to the compact 4-byte form: 24 bytes a vertex become 16.
   mf::Legacy withNormal;
   // Bits 0 and 1 of the old component word are position and normal, stored as 12 + 12 bytes of
   // floats.
   withNormal.word = 0x3;
   const mf::Render lit = Triangle(24, 0x3, 0, [](std::uint8_t *v, int) { const float n[3] = {0, 1, 0}; std::memcpy(v + 12, n, 12); });
   ASSERT_TRUE(Load(r, mf::LegacySection(1, lit, withNormal)));
   EXPECT_EQ(r.compression, 0x06);
   EXPECT_EQ(r.vb.vtxSize(), 16);
   // Building a geometry from the render unpacks the compact normal. A signed byte has steps of
   // 1/127, about 0.008, which the tolerance of 0.01 covers.
   const MeshGeometry readBack(r);
   ASSERT_NE(readBack.normal(), nullptr);
   EXPECT_NEAR(readBack.normal()[2].y, 1, 0.01);

   // Without vertices the 15 stored indices are dropped and the load still succeeds, although
   // index 0 is already past the end of an empty vertex list. The index check must therefore not
   // refuse this case.
   ASSERT_TRUE(Load(r, mf::LegacySection(0, noVertices, word)));
   EXPECT_EQ(r.vb.vtxs(), 0);
   EXPECT_EQ(r.triCount, 0);

   mf::Writer negative;
   negative.var(0).u8(0).i32(-1).i32(1);
   struct Case { const char *what; mf::Bytes file; };
   // Each file breaks one rule. Version 14 is one past the newest, 16 bytes a vertex contradict a
   // word that asks for a position of 12, and index 3 is the first invalid one for three vertices.
   const Case failures[] = {
      {"version 14", [] { mf::Bytes b = mf::Section(13, mf::Grid(1)); b[0] = 14; return b; }()},
      {"a negative vertex count", negative.b},
      {"32-bit indices with 6 bytes a triangle", mf::LegacySection(0, wide, shortTris)},
      {"a vertex size other than the full float layout", mf::LegacySection(0, Triangle(16, 0x1, 0, [](std::uint8_t *, int) {}), word)},
      {"an index at the vertex count", [&] { mf::Render bad = tri; bad.indices[2] = 3; return mf::LegacySection(1, bad, word); }()},
   };
   // A refused load must leave the object empty, not half filled, so the vertex count and the
   // component mask are checked as well as the result.
   for(const Case &c : failures) {
      SCOPED_TRACE(c.what);
      EXPECT_FALSE(Load(r, c.file));
      EXPECT_EQ(r.vb.vtxs(), 0);
      EXPECT_EQ(r.components, 0u);
   }
}

// Layout under compression 0x06 of position, normal, bones and weights: 12 + 4 + 4 + 4 bytes.
TEST_F(MeshRenderFile, legacyNormalsAndBonesAreFixedByState)
{
   const mf::Render render = Triangle(24, 0, 0, [](std::uint8_t *v, int) {
      // The normal is stored with a bias of 128. Taking it off gives signed bytes: 128 becomes 0,
      // 255 becomes 127, and 0 becomes -128, which reads as 128 in a Byte.
      const std::uint8_t normal[4] = {128, 255, 0, 128}, bones[4] = {1, 2, 0, 0};
      const float weight = 1;
      std::memcpy(v + 12, normal, 4);
      std::memcpy(v + 16, bones, 4);
      std::memcpy(v + 20, &weight, 4);
   });
   mf::Range range;
   // The table maps bone b to b + 10 and wraps at 256, so 246 maps to 0. The unused zero slots are
   // mapped too, which is why {1, 2, 0, 0} turns into {11, 12, 10, 10}.
   for(int b = 0; b < 256; b++) range.table[size_t(b)] = std::uint8_t(b + 10);
   range.vtxs = 2;                                    // vertex 2 lies past the only range
   const std::vector<Byte> biased = {128, 255, 0, 128}, signedN = {0, 127, 128, 0};
   const std::vector<Byte> kept = {1, 2, 0, 0}, mapped = {11, 12, 10, 10}, weight = {255, 0, 0, 0};
   struct Case { const char *what; UInt version; std::uint8_t f; std::vector<Byte> normal, bones0; };
   // The state decides in version 3 which of the two repairs are still due. Applying one that is
   // not due would corrupt good data, so the untouched bytes are checked as closely as the changed
   // ones.
   const Case cases[] = {
      {"version 3, state 1: neither", 3, 1, biased, kept},
      {"version 3, state 2: the sign only", 3, 2, signedN, kept},
      {"version 3, state 0: both", 3, 0, signedN, mapped},
      {"version 2: both", 2, 0, signedN, mapped},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      mf::Legacy l;
      l.c = 1;
      l.f = c.f;
      l.word = 0x1 | 0x2 | 0x40 | 0x80;
      l.ranges = {range};
      MeshRender r;
      ASSERT_TRUE(Load(r, mf::LegacySection(c.version, render, l)));
      EXPECT_EQ(r.compression, 0x06);
      // Position 0x1, normal 0x2, bones 0x800 and weights 0x1000: the old word's bits 6 and 7 have
      // moved.
      EXPECT_EQ(r.components, 0x1803u);
      const std::vector<Byte> v = VertexBytes(r);
      ASSERT_EQ(v.size(), 72u);
      for(Int i = 0; i < 3; i++) {
         SCOPED_TRACE(i);
         EXPECT_EQ(Field(v, 24, i, 12), c.normal);
         // Vertices 0 and 1 are covered by the range and get mapped bones. Vertex 2 keeps its own,
         // while its normal is still converted, since the sign repair does not depend on the
         // ranges.
         EXPECT_EQ(Field(v, 24, i, 16), i < 2 ? c.bones0 : kept);
         EXPECT_EQ(Field(v, 24, i, 20), weight) << "float weights become bytes";
      }
   }
}

// Position, weights, colour: 12 + 4 + 4 bytes, compression 0.
TEST_F(MeshRenderFile, legacyColoursAndWeights)
{
   const float half = 0.5f;
   const mf::Render render = Triangle(20, 0, 0, [&](std::uint8_t *v, int) {
      const std::uint8_t bgra[4] = {10, 20, 30, 40};
      std::memcpy(v + 12, &half, 4);
      std::memcpy(v + 16, bgra, 4);
   });
   std::vector<Byte> floatBytes(4);
   std::memcpy(floatBytes.data(), &half, 4);
   struct Case { UInt version; std::vector<Byte> weights, colour; };
   // The single float 0.5 becomes 128, from 127.5 rounded up, and the second byte takes the
   // remaining 127 so that the sum is 255. Version 5 keeps the float. Version 2 has its first and
   // third colour bytes swapped, while 4 and 5 do not.
   const Case cases[] = {
      {2, {128, 127, 0, 0}, {30, 20, 10, 40}},
      {4, {128, 127, 0, 0}, {10, 20, 30, 40}},
      {5, floatBytes, {10, 20, 30, 40}},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.version);
      mf::Legacy l;
      l.word = 0x1 | 0x80 | 0x20000000;
      MeshRender r;
      ASSERT_TRUE(Load(r, mf::LegacySection(c.version, render, l)));
      // Position 0x1, colour 0x200 and weights 0x1000. The weights still come before the colour in
      // the vertex, so the field order is not the order of the mask bits.
      EXPECT_EQ(r.components, 0x1201u);
      const std::vector<Byte> v = VertexBytes(r);
      ASSERT_EQ(v.size(), 60u);
      EXPECT_EQ(Field(v, 20, 2, 12), c.weights);
      EXPECT_EQ(Field(v, 20, 2, 16), c.colour);
   }
}

TEST_F(MeshRenderFile, legacyComponentWords)
{
   // Bits 0 to 8 of the old word keep their order but skip places in the new mask, where bits 28
   // and 31 land as 0x10 and 0x80. Bit 26 moves to bit 32, so the result needs 64 bits.
   const struct { UInt word; ULong mask; } cases[] = {
      {0x1FF, 0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x40 | 0x800 | 0x1000 | 0x2000},
      {1u << 9 | 1u << 10, 0x8000 | 0x10000},
      {1u << 11, 0x20000},
      {1u << 26, 0x100000000ull},
      {1u << 27, 0x400},
      {1u << 28, 0x10},
      {1u << 29, 0x200},
      {1u << 30, 0x4000},
      {1u << 31, 0x80},
   };
   for(const auto &c : cases) EXPECT_EQ(LegacyComponents(c.word), c.mask) << std::hex << c.word;

   // Version 6 with bit 31: the third texture set, 8 float bytes after the position.
   const mf::Render render = Triangle(20, 0, 0, [](std::uint8_t *, int) {});
   mf::Legacy l;
   l.word = 0x80000001u;
   MeshRender r;
   ASSERT_TRUE(Load(r, mf::LegacySection(6, render, l)));
   EXPECT_EQ(r.components, 0x81u);
}

TEST_F(MeshRenderFile, unsafeSectionsFailWithoutLargeAllocations)
{
   const mf::Render grid = mf::Grid(4);
   // Four bytes follow a count of a million ranges. The count has to be held against the bytes
   // left in the file before room is made for it.
   mf::Writer manyRanges;
   manyRanges.var(2).bytes(mf::VertexBlock(grid.vtxSize, grid.vtxs(), grid.vertices))
      .bytes(mf::IndexBlock(true, std::int32_t(grid.indices.size()), grid.indexBytes())).u8(0).u32(1).i32(1000000).u32(0);
   mf::Writer manyMeshlets;
   manyMeshlets.var(13).bytes(mf::VertexBlock(grid.vtxSize, grid.vtxs(), grid.vertices))
      .bytes(mf::IndexBlock(true, std::int32_t(grid.indices.size()), grid.indexBytes())).u8(0).u64(1).var(16777217).u8(1).u8(0);
   // The vertex block promises 2^20 * 2^10 bytes, which is 1 GiB, in a file of ten bytes.
   mf::Writer hugeVertices;
   hugeVertices.var(8).var(0).i32(1 << 20).i32(1 << 10);
   struct Case { const char *what; mf::Bytes file; };
   const Case cases[] = {
      {"a vertex size other than the layout's", [&] {
          mf::Render r = grid;
          r.vtxSize = 16;
          // The vertex bytes grow with the stated size, so the block itself is complete and the
          // disagreement with the component mask is what must be refused.
          r.vertices.assign(size_t(r.vtxs()) * 16, 0);
          return mf::Section(13, r);
       }()},
      {"an index at the vertex count", [&] { mf::Render r = grid; r.indices[4] = std::uint32_t(r.vtxs()); return mf::Section(13, r); }()},
      {"a million bone ranges in a short file", manyRanges.b},
      {"16777217 meshlets", manyMeshlets.b},
      {"a gigabyte of vertices promised", hugeVertices.b},
      {"a payload cut short", [&] { const mf::Payload p = mf::Build(grid, 1, false); mf::Bytes b = mf::Section(13, grid, &p); b.pop_back(); return b; }()},
      {"a vertex block of data version 1", [&] { mf::Bytes b = mf::Section(13, grid); b[1] = 1; return b; }()},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.what);
      MeshRender r;
      EXPECT_FALSE(Load(r, c.file));
      // Both buffers must be empty after a failure, including in cases where the vertex and index
      // blocks were sound and the fault came later in the file.
      EXPECT_EQ(r.vb.vtxs(), 0);
      EXPECT_EQ(r.ib.inds(), 0);
      EXPECT_FALSE(r.hasMeshlets());
   }
}

TEST_F(MeshRenderFile, rejectionLinesStopAfterTheEighth)
{
   const mf::Render grid = mf::Grid(6);
   mf::Payload p = mf::Build(grid, 1, false);
   // One bad field in the first meshlet condemns the whole payload but not the section: the load
   // returns true and the mesh keeps its 6 * 6 * 2 = 72 triangles.
   p.meshlets[0].extraBone = 1;
   const mf::Bytes file = mf::Section(13, grid, &p);
   // The counter outlives the single loads, so starting at 6 makes these the seventh, eighth and
   // ninth rejection. The seventh logs the plain line, the eighth adds the note, and the ninth is
   // silent.
   MeshletRejectReports = 6;
   for(Int i = 0; i < 3; i++) {
      MeshRender r;
      EXPECT_TRUE(Load(r, file));
      EXPECT_FALSE(r.hasMeshlets());
      EXPECT_EQ(r.triCount, 72);
   }
   ASSERT_EQ(Logged().size(), 2u);
   EXPECT_EQ(Logged()[0], Rejected);
   EXPECT_EQ(Logged()[1], std::string(Rejected) + " (further reports suppressed)");
}

TEST_F(MeshRenderFile, standaloneRecord)
{
   const mf::Render grid = mf::Grid(2);
   const mf::Bytes section = mf::Section(13, grid);
   // A standalone record is the four letters followed by the same section that the other tests
   // load.
   mf::Bytes record = {'M', 'S', 'H', 'R'};
   record.insert(record.end(), section.begin(), section.end());
   MeshRender r;
   {
      File f(record.data(), Long(record.size()));
      ASSERT_TRUE(LoadMeshRenderRecord(r, f));
   }
   EXPECT_EQ(r.triCount, 8);
   File out;
   out.writeMemBlocks(256);
   ASSERT_TRUE(SaveMeshRenderRecord(r, out));
   mf::Bytes written(size_t(out.size()));
   // Writing has left the position at the end, so it must go back to the start before the bytes
   // are read.
   out.setPos(0);
   out.get(written.data(), Int(written.size()));
   EXPECT_EQ(written, record);

   // The object still holds the 8 triangles loaded above. A wrong tag must fail and also clear
   // them.
   record[3] = 'B';
   File f(record.data(), Long(record.size()));
   EXPECT_FALSE(LoadMeshRenderRecord(r, f));
   EXPECT_EQ(r.vb.vtxs(), 0);
}

} // namespace
