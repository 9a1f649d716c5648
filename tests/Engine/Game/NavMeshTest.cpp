/*
 * Builds navigation tiles from small hand-made quads and checks them from the Recast settings up
 * to the tiles inside a Detour mesh. FlatQuad gives the geometry, RecastTile turns it into a
 * NavMeshCell that holds tile bytes and a compact heightfield, and setCellTile puts the cell into
 * a NavMesh. Detour points straight into the cell's buffers, so the tests declare their cells
 * before the DetourMesh that uses them. Other tests save and load these records, feed damaged
 * streams to the readers and capture log lines through LogHook.
 */
#include <gtest/gtest.h>
#include "File/Compress.h"
#include "File/File.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Game/NavMesh.h"
#include "Mesh/MeshGeometry.h"

#include <DetourNavMesh.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace TG;

namespace {

const NavMeshBuildParams Procedural{32, 0.33f, 2.0f, 0.7f, 3.14159265f / 4, 0.75f, 0.25f};

// One quad over the cell (x, y) of side 32 and its border, at height h, tilted by rise over its x extent.
void FlatQuad(MeshGeometry &g, Int x, Int y, Flt h = 0, Flt rise = 0, Byte area = 1)
{
   g.create(4, 0, 0, 1, QUAD_FLAGS);
   // The quad reaches 4 units past the cell on each side. The tile border is 4 voxels of about
   // 0.744, or 2.98 units, so there is floor under all of it. Cell (1, 2) gets x 28 to 68 and z 60
   // to 100.
   const Flt x0 = x * 32.0f - 4, x1 = x * 32.0f + 36, z0 = y * 32.0f - 4, z1 = y * 32.0f + 36;
   g.pos()[0] = Vec(x0, h, z0); g.pos()[1] = Vec(x0, h, z1); g.pos()[2] = Vec(x1, h + rise, z1); g.pos()[3] = Vec(x1, h + rise, z0);
   g.quadVtx()[0] = VecI4{{0, 1, 2, 3}};
   g.quadFlags()[0] = area;
}

dtMeshHeader Header(const Mems<Byte> &tile) { dtMeshHeader h; std::memcpy(&h, tile.data(), sizeof(h)); return h; }

// A NavMesh with a Detour object of 32-unit tiles at origin 0; the system itself never creates one.
struct DetourMesh {
   Game::NavMesh mesh;
   DetourMesh() {
      mesh.detour = dtAllocNavMesh();
      // Detour splits a polygon reference into salt, tile and polygon bits: 64 tiles take 6 and
      // 16384 polygons take 14, which leaves 12 of 32 for the salt. init fails when fewer than 10
      // remain, so these limits cannot grow freely.
      dtNavMeshParams p{}; p.tileWidth = 32; p.tileHeight = 32; p.maxTiles = 64; p.maxPolys = 1 << 14;
      EXPECT_TRUE(dtStatusSucceed(mesh.detour->init(&p)));
   }
  // del comes first, while the Detour object still exists for tiles to be taken out of. The
  // pointer is then cleared because the NavMesh member's own destructor runs after this body.
  ~DetourMesh() { mesh.del(); dtFreeNavMesh(mesh.detour); mesh.detour = nullptr; }
};

} // namespace

TEST(NavMeshBuild, configurationInFloat)
{
   struct Row { Flt cellSize, cellHeight; Int cells, width, walkableHeight, walkableClimb, maxEdgeLen, radius; };
   // Row two by hand: 32 / (1/3) gives 96 cells, and a border of 1 + 3 voxels on both sides makes
   // 104. 0.7f / 0.1f rounds to exactly 7 as a float but is 6.9999998 in double, where rounding
   // down would give 6.
   const Row rows[] = {{0.75f, 0.25f, 43, 51, 8, 2, 16, 1}, {1.0f / 3, 0.1f, 96, 104, 20, 7, 36, 1}};
   for(const Row &r : rows) {
      // Rounds to a whole number of voxels so that they fill the side exactly: 32 / 0.75 + 0.5 is
      // 43.17, so 43, and the voxel becomes 32 / 43 instead of 0.75.
      const Int cells = std::max(1, Int(32.0f / r.cellSize + 0.5f));
      const rcConfig c = makeRecastConfig(32.0f / cells, r.cellHeight, 0.33f, 2.0f, 0.7f);
      EXPECT_EQ(cells, r.cells);
      EXPECT_EQ(c.walkableRadius, r.radius);
      EXPECT_EQ(c.borderSize, r.radius + 3);
      EXPECT_EQ(cells + 2 * c.borderSize, r.width);
      EXPECT_EQ(c.walkableHeight, r.walkableHeight);
      EXPECT_EQ(c.walkableClimb, r.walkableClimb);
      EXPECT_EQ(c.maxEdgeLen, r.maxEdgeLen);
      EXPECT_EQ(c.maxVertsPerPoly, 6);
   }
   EXPECT_FLOAT_EQ(makeRecastConfig(32.0f / 43, 0.25f, 0.33f, 2, 0.7f).cs, 0.744186f);
}

TEST(NavMeshBuild, flatQuadCellGivesWalkableTileInDetour)
{
   MeshGeometry g; FlatQuad(g, 1, 2, 5, 0, 2);
   NavMeshCell cell;
   ASSERT_TRUE(RecastTile::buildFromGeometry(cell, g, Vec2i(1, 2), Procedural));
   ASSERT_GT(cell.tileData.elms(), 0);
   EXPECT_EQ(cell.x, 1); EXPECT_EQ(cell.y, 2);
   EXPECT_GT(cell.chf.spanCount, 0);
   for(Int i = 0; i < cell.chf.spanCount; i++) EXPECT_NE(cell.chf.areas[i], 0);  // null spans removed after erosion

   DetourMesh d;
   d.mesh.setCellTile(&cell, Vec2i(1, 2), true);
   EXPECT_EQ(cell.owner, &d.mesh);
   const dtMeshTile *t = d.mesh.detour->getTileAt(1, 2, 0);
   ASSERT_NE(t, nullptr);
   ASSERT_GT(t->header->polyCount, 0);
   for(Int i = 0; i < t->header->polyCount; i++) {   // the quad's area 2 on both halves
      EXPECT_EQ(t->polys[i].getArea(), 2);
      EXPECT_EQ(t->polys[i].flags, 2);
   }
   EXPECT_FLOAT_EQ(d.mesh.walkableRadius, 0.33f);
   EXPECT_FLOAT_EQ(d.mesh.walkableHeight, 2.0f);
   EXPECT_NEAR(t->header->bmin[1], 5, 0.5f);
}

TEST(NavMeshBuild, steepCellHasNoTileAndUnknownShapeChangesNothing)
{
   MeshGeometry steep; FlatQuad(steep, 0, 0, 0, 60);  // 60 up over 40: 56 degrees
   NavMeshCell cell;
   // Nothing walkable still counts as success: the result is true with empty tile data, so the
   // size has to be looked at too.
   EXPECT_TRUE(RecastTile::buildFromGeometry(cell, steep, Vec2i(0, 0), Procedural));
   EXPECT_EQ(cell.tileData.elms(), 0);

   MeshGeometry flat; FlatQuad(flat, 0, 0);
   ASSERT_TRUE(RecastTile::buildFromGeometry(cell, flat, Vec2i(0, 0), Procedural));
   rcCompactHeightfield copy; ChfCopy(copy, cell.chf);
   // The torus lies in the middle of the cell at floor height, so any marking at all would show in
   // the tile.
   Shape torus{}; torus.type = SHAPE_TORUS; torus.torus = Torus{10, 5, Vec(0, 1, 0), Vec(16, 0, 16)};
   Mems<Byte> out;
   ASSERT_TRUE(RecastTile::build(copy, &torus, 1, 0.33f, 2, 0.7f, Vec2i(0, 0), &cell, out));
   ASSERT_EQ(out.elms(), cell.tileData.elms());
   EXPECT_EQ(std::memcmp(out.data(), cell.tileData.data(), size_t(out.elms())), 0);
   ChfFree(copy);
}

TEST(NavMeshBuild, obstacleBoxOverTheCellTurnsEveryPolygonToArea63)
{
   MeshGeometry g; FlatQuad(g, 0, 0);
   NavMeshCell cell;
   ASSERT_TRUE(RecastTile::buildFromGeometry(cell, g, Vec2i(0, 0), Procedural));
   DetourMesh d;
   Shape &box = d.mesh.obstacles.New();
   box.type = SHAPE_BOX; box.aabox = Box{Vec(-10, -1, -10), Vec(42, 3, 42)};
   // validObstacles holds indices into obstacles; 0 makes the box count.
   d.mesh.validObstacles.New() = 0;
   d.mesh.walkableRadius = 0.33f; d.mesh.walkableHeight = 2; d.mesh.walkableClimb = 0.7f;
   const Int spans = cell.chf.spanCount;
   d.mesh.setCellTile(&cell, Vec2i(0, 0), true);
   ASSERT_GT(cell.obstacleTileData.elms(), 0);
   EXPECT_EQ(cell.chf.spanCount, spans);            // the rebuild ran on a copy
   // Area 63 belongs in the obstacle tile only. Were it written to the kept field, a later rebuild
   // without the box would still be blocked.
   for(Int i = 0; i < spans; i++) EXPECT_NE(cell.chf.areas[i], 63);
   const dtMeshTile *t = d.mesh.detour->getTileAt(0, 0, 0);
   ASSERT_NE(t, nullptr);
   // The addresses match because Detour uses the buffer in place, so it must not be freed or
   // resized while the tile is in the mesh.
   EXPECT_EQ(reinterpret_cast<const Byte *>(t->header), cell.obstacleTileData.data());
   // dtQueryFilter passes a polygon only when one of its flags is among the included ones, so
   // flags 0 keep paths out while the polygon stays in the mesh.
   for(Int i = 0; i < t->header->polyCount; i++) { EXPECT_EQ(t->polys[i].getArea(), 63); EXPECT_EQ(t->polys[i].flags, 0); }

   // no obstacle any more: the plain tile goes in and the obstacle tile is freed
   d.mesh.validObstacles.del();
   // Taken out first, because setting the same cell again at the same place changes nothing and
   // would leave the old tile in.
   d.mesh.setCellTile(nullptr, Vec2i(0, 0), false);
   EXPECT_EQ(cell.owner, nullptr);
   d.mesh.setCellTile(&cell, Vec2i(0, 0), true);
   EXPECT_EQ(cell.obstacleTileData.elms(), 0);
   EXPECT_EQ(reinterpret_cast<const Byte *>(d.mesh.detour->getTileAt(0, 0, 0)->header), cell.tileData.data());
}

TEST(NavMeshBuild, compactRemoveNullAreasRenumbersConnections)
{
   // two columns side by side: column 0 holds spans at floors 0, 20, 40 (the middle one null), column 1
   // one span at floor 40. Removing the middle span moves the top one from index 2 to 1.
   rcCompactHeightfield c;
   c.width = 2; c.height = 1; c.spanCount = 4; c.walkableHeight = 8; c.walkableClimb = 2;
   c.cells = static_cast<rcCompactCell *>(rcAlloc(sizeof(rcCompactCell) * 2, RC_ALLOC_PERM));
   c.spans = static_cast<rcCompactSpan *>(rcAlloc(sizeof(rcCompactSpan) * 4, RC_ALLOC_PERM));
   c.areas = static_cast<Byte *>(rcAlloc(4, RC_ALLOC_PERM));
   c.cells[0].index = 0; c.cells[0].count = 3; c.cells[1].index = 3; c.cells[1].count = 1;
   const UShort floors[] = {0, 20, 40, 40};
   const Byte   areas [] = {1, 0, 1, 1};
   for(Int i = 0; i < 4; i++) {
      c.spans[i].y = floors[i]; c.spans[i].reg = 0; c.spans[i].h = 10; c.spans[i].con = 0;
      // con 0 would mean a link to span 0 of the neighbour in all four directions, so having no
      // link must be written out.
      for(Int dir = 0; dir < 4; dir++) rcSetCon(c.spans[i], dir, RC_NOT_CONNECTED);
      c.areas[i] = areas[i];
   }
   // A link counts from the first span of the neighbouring cell and not from the start of the
   // array. Directions 0 and 2 are opposite, so these two lines make one link seen from both ends.
   rcSetCon(c.spans[3], 0, 2);                      // x -1: to the top span of column 0, index 2 in its cell
   rcSetCon(c.spans[2], 2, 0);                      // x +1

   rcCompactHeightfield same; ChfCopy(same, c);
   same.areas[1] = 2;
   compactRemoveNullAreas(same);                    // nothing null: unchanged
   EXPECT_EQ(same.spanCount, 4);
   EXPECT_EQ(rcGetCon(same.spans[3], 0), 2);
   ChfFree(same);

   compactRemoveNullAreas(c);
   // Old spans 0, 2 and 3 become 0, 1 and 2. Cell 0 shrinks from 3 spans to 2, which pulls the
   // start of cell 1 from 3 down to 2.
   ASSERT_EQ(c.spanCount, 3);
   EXPECT_EQ(c.cells[0].index, 0u); EXPECT_EQ(c.cells[0].count, 2u);
   EXPECT_EQ(c.cells[1].index, 2u); EXPECT_EQ(c.cells[1].count, 1u);
   EXPECT_EQ(c.spans[1].y, 40);
   EXPECT_EQ(rcGetCon(c.spans[2], 0), 1);           // renumbered
   EXPECT_EQ(rcGetCon(c.spans[1], 2), 0);
   EXPECT_EQ(rcGetCon(c.spans[0], 2), RC_NOT_CONNECTED);
   ChfFree(c);
}

TEST(NavMeshStreams, emptyHeightfieldIs42BytesAndRefusedFieldsFail)
{
   rcCompactHeightfield c;
   File f; ASSERT_TRUE(f.writeMemBlocks(256));
   ASSERT_TRUE(writeCompactHeightfield(c, f));
   // By the layout spelled out below: 1 leading byte, 8 VarUInts of one byte each, 32 bytes of
   // floats and 1 byte more that is there even without spans.
   EXPECT_EQ(f.size(), 42);
   f.setPos(0);
   rcCompactHeightfield back;
   ASSERT_TRUE(readCompactHeightfield(back, f));
   EXPECT_TRUE(ChfEmpty(back));

   // a 2 x 1 field of two spans, one per cell, with the given cell words and the first span's x +1
   // connection; only the sound layout reads (the others come from the fuzzer: overlapping ranges
   // made the null-span removal write past its arrays)
   struct Case { UInt cell0, cell1, con; Bool reads; };
   // A cell word has its first span in the low 24 bits and its count in the high 8. con packs four
   // 6-bit links, 63 for none, so 0xFFFFFF has none; 0xFC0FFF clears bits 12 to 17, the x +1 link,
   // which the last part then sets to 0 or 1.
   const Case cases[] = {
      {1u << 24,       1u | (1u << 24), 0xFC0FFF | (0u << 12), true },  // sound, connected to the neighbour's span 0
      {2u << 24,       1u | (1u << 24), 0xFFFFFF,             false},  // first span plus count past the count
      {1u << 24,       0u | (1u << 24), 0xFFFFFF,             false},  // both cells name span 0
      {1u << 24,       0,               0xFFFFFF,             false},  // span 1 in no cell
      {1u << 24,       1u | (1u << 24), 0xFC0FFF | (1u << 12), false},  // connection past the neighbour's count
   };
   for(const Case &t : cases) {
      File bad; ASSERT_TRUE(bad.writeMemBlocks(256));
      bad.putByte(0);
      for(UInt v : {2u, 1u, 2u, 8u, 2u, 4u, 0u, 0u}) bad.putVarUInt(v);
      const Flt zero[8] = {};
      bad.put(zero, 32);
      bad.putUInt(t.cell0).putUInt(t.cell1);
      bad.putU16(0).putU16(0).putUInt(t.con | (10u << 24));
      bad.putU16(0).putU16(0).putUInt(0xFFFFFF | (10u << 24));
      bad.putByte(0).putByte(1).putByte(0);
      bad.setPos(0);
      EXPECT_EQ(readCompactHeightfield(back, bad), t.reads) << t.cell0 << " " << t.cell1 << " " << t.con;
      // back still holds the span of the sound case when the first bad one is read, so a refused
      // read has to clear old content too.
      if(!t.reads) { EXPECT_TRUE(ChfEmpty(back)); EXPECT_EQ(back.spans, nullptr); }
      else { compactRemoveNullAreas(back); EXPECT_EQ(back.spanCount, 1); }
   }
   ChfFree(back);
}

TEST(NavMeshStreams, pathMeshRoundTripsAndBadBodiesClearTheRecord)
{
   MeshGeometry g; FlatQuad(g, 3, -1);
   NavMeshCell cell;
   ASSERT_TRUE(RecastTile::buildFromGeometry(cell, g, Vec2i(3, -1), Procedural));
   File f; ASSERT_TRUE(f.writeMemBlocks(4096));
   ASSERT_TRUE(cell.save(f));

   // the stored header: 104 bytes with a zero 64-bit user id after the layer
   f.setPos(0);
   EXPECT_EQ(f.getVarUInt(), 1u);
   const UInt stored = f.getVarUInt();
   EXPECT_EQ(Int(stored), cell.tileData.elms() + 4);
   // Magic, version, x, y and layer take 20 bytes, so the id lies at 20 and the polygon count
   // follows at 28. In memory the id has 32 bits, hence the 4 extra bytes in the stored size.
   Byte head[28]; f.get(head, 28);
   ULong id; std::memcpy(&id, head + 20, 8);
   EXPECT_EQ(id, 0u);

   f.setPos(0);
   NavMeshCell back;
   // load leaves the heightfield packed; ensureHeightfield unpacks it on demand and drops the
   // packed bytes.
   ASSERT_TRUE(back.load(f));
   EXPECT_EQ(back.x, 3); EXPECT_EQ(back.y, -1);
   ASSERT_EQ(back.tileData.elms(), cell.tileData.elms());
   EXPECT_EQ(std::memcmp(back.tileData.data(), cell.tileData.data(), size_t(cell.tileData.elms())), 0);
   ASSERT_GT(back.chfCompressed.elms(), 0);
   EXPECT_EQ(back.chfCompressed[0], COMPRESSION_LZMA);
   ASSERT_TRUE(back.ensureHeightfield());
   EXPECT_EQ(back.chfCompressed.elms(), 0);
   ASSERT_EQ(back.chf.spanCount, cell.chf.spanCount);
   EXPECT_EQ(back.chf.width, cell.chf.width);
   EXPECT_EQ(back.chf.maxRegions, cell.chf.maxRegions);
   EXPECT_EQ(std::memcmp(back.chf.spans, cell.chf.spans, sizeof(rcCompactSpan) * size_t(cell.chf.spanCount)), 0);
   EXPECT_EQ(std::memcmp(back.chf.cells, cell.chf.cells, sizeof(rcCompactCell) * size_t(cell.chf.width * cell.chf.height)), 0);
   EXPECT_EQ(std::memcmp(back.chf.areas, cell.chf.areas, size_t(cell.chf.spanCount)), 0);
   EXPECT_EQ(std::memcmp(back.chf.dist, cell.chf.dist, 2 * size_t(cell.chf.spanCount)), 0);
   EXPECT_FLOAT_EQ(back.chf.cs, cell.chf.cs);

   // version 2, and a tile whose polygon count overruns its bytes
   Byte v2[] = {2, 0};
   File f2(v2, 2);
   EXPECT_FALSE(back.load(f2));
   EXPECT_EQ(back.tileData.elms(), 0); EXPECT_TRUE(ChfEmpty(back.chf));

   Mems<Byte> body; body.setNumDiscard(Int(f.size()));
   f.setPos(0); f.get(body.data(), body.elms());
   // The two leading VarUInts vary in length, so they are read once just to learn where the tile
   // header starts.
   Int hdr = 0; { File p(body.data(), body.elms()); p.getVarUInt(); p.getVarUInt(); hdr = Int(p.pos()); }
   Int polyCount; std::memcpy(&polyCount, body.data() + hdr + 28, 4);
   polyCount += 1000; std::memcpy(body.data() + hdr + 28, &polyCount, 4);
   File f3(body.data(), body.elms());
   EXPECT_FALSE(back.load(f3));
   EXPECT_EQ(back.tileData.elms(), 0);
}

TEST(NavMeshTiles, setCellTileMovesAndRemoves)
{
   MeshGeometry g; FlatQuad(g, 0, 0);
   NavMeshCell cell;
   ASSERT_TRUE(RecastTile::buildFromGeometry(cell, g, Vec2i(0, 0), Procedural));
   DetourMesh a, b;
   a.mesh.setCellTile(&cell, Vec2i(0, 0), true);
   // A tile reference includes a salt that Detour changes when the tile is removed, so an equal
   // reference proves the tile was not taken out and put back.
   const dtTileRef ref = a.mesh.detour->getTileRefAt(0, 0, 0);
   ASSERT_NE(ref, 0u);
   a.mesh.setCellTile(&cell, Vec2i(0, 0), true);    // twice: nothing changes
   EXPECT_EQ(a.mesh.detour->getTileRefAt(0, 0, 0), ref);
   EXPECT_EQ(a.mesh.cells.elms(), 1);

   { ScopedSyncLock l(a.mesh.lock); a.mesh.pending.New().cell = &cell; a.mesh.pending.New().cell = nullptr; }
   b.mesh.setCellTile(&cell, Vec2i(0, 0), true);    // moved: gone from the first before the second has it
   EXPECT_EQ(a.mesh.detour->getTileAt(0, 0, 0), nullptr);
   EXPECT_EQ(a.mesh.cells.elms(), 0);
   EXPECT_NE(b.mesh.detour->getTileAt(0, 0, 0), nullptr);
   EXPECT_EQ(cell.owner, &b.mesh);

   // other coordinates: the record leaves where it was, and nothing is added at (1, 0)
   b.mesh.setCellTile(&cell, Vec2i(1, 0), true);
   EXPECT_EQ(b.mesh.detour->getTileAt(0, 0, 0), nullptr);
   EXPECT_EQ(b.mesh.detour->getTileAt(1, 0, 0), nullptr);
   EXPECT_EQ(cell.owner, nullptr);
   b.mesh.setCellTile(&cell, Vec2i(0, 0), true);
   ASSERT_EQ(cell.owner, &b.mesh);

   // removing the owner at (0, 0) drops its pending entries
   { ScopedSyncLock l(b.mesh.lock); b.mesh.pending.New().cell = &cell; b.mesh.pending.New().cell = nullptr; }
   b.mesh.setCellTile(nullptr, Vec2i(0, 0), false);
   EXPECT_EQ(cell.owner, nullptr);
   ASSERT_EQ(b.mesh.pending.elms(), 1);
   EXPECT_EQ(b.mesh.pending[0].cell, nullptr);

   cell.clear();
   EXPECT_EQ(cell.tileData.elms(), 0);
}

namespace {
struct RecastLines {                               // every log line while it lives; the log file off meanwhile
   // Static because the hook is a plain function and cannot reach an instance; two captures at
   // once would share this list.
   static std::vector<std::string> &lines() { static std::vector<std::string> l; return l; }
   static void keep(const Str &line) { const Str8 u = ToUTF8(line); lines().emplace_back(u.data() ? u.data() : ""); }
   RecastLines() : previous(LogHook.exchange(keep)), name(GetLogName()) { SetLogName(Str()); lines().clear(); }
  ~RecastLines() { LogHook = previous; SetLogName(name); lines().clear(); }
   LogHookFunc previous;
   Str         name;
};
} // namespace

TEST(NavMeshBuild, onlyRecastErrorsReachTheLog)
{
   RecastLines capture;
   RecastErrorLog ctx;
   ctx.log(RC_LOG_PROGRESS, "progress %d", 1);
   ctx.log(RC_LOG_WARNING, "warning %d", 2);
   EXPECT_TRUE(RecastLines::lines().empty());

   // a contour set too large for 16-bit vertex indices: Recast's polygon stage refuses it with an error
   rcContourSet cset{};
   cset.nconts = 1;
   // Zeroed vertex pointers are enough, as the vertex count alone is refused before a vertex is
   // read. The array comes from rcAlloc because Recast frees it with rcFree.
   cset.conts = static_cast<rcContour *>(rcAlloc(sizeof(rcContour), RC_ALLOC_PERM));
   std::memset(cset.conts, 0, sizeof(rcContour));
   cset.conts[0].nverts = 70000;
   rcPolyMesh mesh;
   EXPECT_FALSE(rcBuildPolyMesh(&ctx, cset, 6, mesh));
   ASSERT_EQ(RecastLines::lines().size(), 1u);
   EXPECT_EQ(RecastLines::lines()[0].rfind("[Recast] rcBuildPolyMesh", 0), 0u) << RecastLines::lines()[0];
   EXPECT_EQ(ctx.getAccumulatedTime(RC_TIMER_TOTAL), -1);
}

TEST(NavMeshStreams, versionZeroBodyLoadsIntoTheHeightfield)
{
   MeshGeometry g; FlatQuad(g, 0, 0);
   NavMeshCell cell;
   ASSERT_TRUE(RecastTile::buildFromGeometry(cell, g, Vec2i(0, 0), Procedural));
   Mems<Byte> stored; NavTileToStored(cell.tileData, stored);
   File chf; ASSERT_TRUE(chf.writeMemBlocks(4096)); ASSERT_TRUE(writeCompactHeightfield(cell.chf, chf));
   File packed; ASSERT_TRUE(packed.writeMemBlocks(4096));
   chf.setPos(0); ASSERT_TRUE(CompressWithHeader(chf, packed, COMPRESSION_LZMA));
   Mems<Byte> p; p.setNumDiscard(Int(packed.size())); packed.setPos(0); packed.get(p.data(), p.elms());
   File v0; ASSERT_TRUE(v0.writeMemBlocks(4096));
   // A version 0 body is put together by hand: the tile in its stored form, then the packed
   // heightfield, each after a plain 32-bit length, where version 1 has a VarUInt before the tile.
   // It is unpacked while loading, without ensureHeightfield.
   v0.putVarUInt(0).putUInt(UInt(stored.elms())).put(stored.data(), stored.elms());
   v0.putUInt(UInt(p.elms())).put(p.data(), p.elms());
   v0.setPos(0);

   NavMeshCell back;
   ASSERT_TRUE(back.load(v0));
   EXPECT_EQ(back.chfCompressed.elms(), 0);
   ASSERT_EQ(back.chf.spanCount, cell.chf.spanCount);
   EXPECT_EQ(std::memcmp(back.chf.spans, cell.chf.spans, sizeof(rcCompactSpan) * size_t(cell.chf.spanCount)), 0);
   const Box b = back.bounds();
   EXPECT_FLOAT_EQ(b.min.x, Header(cell.tileData).bmin[0]);
}

TEST(NavMeshTiles, obstacleRebuildDecompressesALoadedHeightfieldOnce)
{
   MeshGeometry g; FlatQuad(g, 0, 0);
   NavMeshCell built;
   ASSERT_TRUE(RecastTile::buildFromGeometry(built, g, Vec2i(0, 0), Procedural));
   File f; ASSERT_TRUE(f.writeMemBlocks(4096)); ASSERT_TRUE(built.save(f));
   f.setPos(0);
   NavMeshCell cell; ASSERT_TRUE(cell.load(f));
   // A loaded cell has only the packed field, and marking an obstacle needs the spans, so
   // setCellTile must unpack it first.
   ASSERT_TRUE(ChfEmpty(cell.chf));

   DetourMesh d;
   Shape &ball = d.mesh.obstacles.New();
   ball.type = SHAPE_BALL; ball.ball = Ball{Vec(16, 0, 16), 3};
   d.mesh.validObstacles.New() = 0;
   d.mesh.setCellTile(&cell, Vec2i(0, 0), true);
   EXPECT_EQ(cell.chfCompressed.elms(), 0);
   ASSERT_EQ(cell.chf.spanCount, built.chf.spanCount);
   ASSERT_GT(cell.obstacleTileData.elms(), 0);
   const dtMeshTile *t = d.mesh.detour->getTileAt(0, 0, 0);
   ASSERT_NE(t, nullptr);
   Int blocked = 0, open = 0;
   for(Int i = 0; i < t->header->polyCount; i++) (t->polys[i].getArea() == 63 ? blocked : open)++;
   EXPECT_GT(blocked, 0); EXPECT_GT(open, 0);
   for(Int i = 0; i < cell.chf.spanCount; i++) ASSERT_NE(cell.chf.areas[i], 63);  // the kept field is untouched

   const rcCompactSpan *spans = cell.chf.spans;    // a second rebuild reuses the field in memory
   d.mesh.setCellTile(nullptr, Vec2i(0, 0), false);
   d.mesh.setCellTile(&cell, Vec2i(0, 0), true);
   // The same address shows that the field was neither unpacked again nor replaced by the marked
   // copy.
   EXPECT_EQ(cell.chf.spans, spans);
   EXPECT_GT(cell.obstacleTileData.elms(), 0);
}
