// Cell tile records, the stored compact heightfield and its compressed form, the "PathMesh" body, and
// the navigation mesh's tile install.
#include "Game/NavMesh.h"

#include "Application/Error.h"
#include "File/Compress.h"
#include "File/File.h"
#include "Misc/Numeric.h"
#include "Misc/Str.h"

#include <DetourNavMesh.h>

#include <algorithm>
#include <cstring>

namespace TG {

// Turns navigation cells between a stored "PathMesh" body and what Detour and Recast use in
// memory. Loading reads the tile bytes, narrows their header and checks every index range, while
// the heightfield may stay compressed until ensureHeightfield unpacks and validates it. Saving
// runs the other way, reusing compressed bytes when the record still has them. A record with an
// owner is part of a navigation mesh, so clear detaches it there before freeing its buffers.
// Refused input makes the readers return false, while failed allocation or compression ends the
// program.
static_assert(sizeof(dtMeshHeader) == NavHeaderBytes, "the installed Detour's tile header");
// Tiles are copied to and from these structs byte for byte, and section offsets come from their
// sizes, so a different layout would misread every stored tile.
static_assert(sizeof(dtPoly) == 32 && sizeof(dtLink) == 12 && sizeof(dtBVNode) == 16, "the stored tile layout");
static_assert(offsetof(NavMeshCell, x) == 0 && offsetof(NavMeshCell, y) == 4, "a record serves as its coordinates");

// ---------------------------------------------------------------------------------------------
// compact heightfield

Bool ChfEmpty(const rcCompactHeightfield &c) { return c.width == 0 && c.height == 0 && c.spanCount == 0; }

// Leaves every pointer null and every size zero, so ChfEmpty then holds and a second call does
// nothing harmful.
void ChfFree(rcCompactHeightfield &c)
{
   rcFree(c.cells); rcFree(c.spans); rcFree(c.dist); rcFree(c.areas);
   c.cells = nullptr; c.spans = nullptr; c.dist = nullptr; c.areas = nullptr;
   c.width = c.height = c.spanCount = c.walkableHeight = c.walkableClimb = c.borderSize = 0;
   c.maxDistance = c.maxRegions = 0;
   for(Int i = 0; i < 3; i++) c.bmin[i] = c.bmax[i] = 0;
   c.cs = c.ch = 0;
}

// Uses Recast's allocator because ChfFree releases these arrays with rcFree. A count of zero or
// less gives null.
template<typename T> static T *RcArray(Long count)
{
   if(count <= 0) return nullptr;
   T *p = static_cast<T *>(rcAlloc(size_t(count) * sizeof(T), RC_ALLOC_PERM));
   if(!p) FatalExit("Out of memory");
   return p;
}

// The destination is freed first, so it must not be the source itself. Arrays that are null in the
// source stay null in the copy.
void ChfCopy(rcCompactHeightfield &d, const rcCompactHeightfield &s)
{
   ChfFree(d);
   rcCompactCell *cells = d.cells; (void)cells;
   const Long nc = Long(s.width) * s.height;
   d.width = s.width; d.height = s.height; d.spanCount = s.spanCount;
   d.walkableHeight = s.walkableHeight; d.walkableClimb = s.walkableClimb; d.borderSize = s.borderSize;
   d.maxDistance = s.maxDistance; d.maxRegions = s.maxRegions;
   rcVcopy(d.bmin, s.bmin); rcVcopy(d.bmax, s.bmax); d.cs = s.cs; d.ch = s.ch;
   if(s.cells) { d.cells = RcArray<rcCompactCell>(nc);          std::memcpy(d.cells, s.cells, size_t(nc) * sizeof(rcCompactCell)); }
   if(s.spans) { d.spans = RcArray<rcCompactSpan>(s.spanCount); std::memcpy(d.spans, s.spans, size_t(s.spanCount) * sizeof(rcCompactSpan)); }
   if(s.areas) { d.areas = RcArray<Byte>(s.spanCount);          std::memcpy(d.areas, s.areas, size_t(s.spanCount)); }
   if(s.dist ) { d.dist  = RcArray<UShort>(s.spanCount);        std::memcpy(d.dist , s.dist , size_t(s.spanCount) * sizeof(UShort)); }
}

NavMeshChfItem::~NavMeshChfItem() { data.del(); ChfFree(chf); }

static void PutFloat(File &f, Flt v) { f.put(&v, 4); }
static Flt  GetFloat(File &f) { Flt v = 0; f.get(&v, 4); return v; }

// Layout: a zero version byte, eight variable-length sizes, eight floats, the cells, the spans,
// the areas, then a flag and the optional distances. readCompactHeightfield must follow any change
// here.
Bool writeCompactHeightfield(const rcCompactHeightfield &c, File &f)
{
   f.putByte(0);
   f.putVarUInt(UInt(c.width)).putVarUInt(UInt(c.height)).putVarUInt(UInt(c.spanCount))
    .putVarUInt(UInt(c.walkableHeight)).putVarUInt(UInt(c.walkableClimb)).putVarUInt(UInt(c.borderSize))
    .putVarUInt(c.maxDistance).putVarUInt(c.maxRegions);
   for(Int i = 0; i < 3; i++) PutFloat(f, c.bmin[i]);
   for(Int i = 0; i < 3; i++) PutFloat(f, c.bmax[i]);
   PutFloat(f, c.cs); PutFloat(f, c.ch);
   const Long nc = Long(c.width) * c.height;
   // The index takes the low 24 bits and the count the high 8, so index 5 with count 2 becomes
   // 0x02000005.
   for(Long i = 0; i < nc; i++) f.putUInt(c.cells ? (c.cells[i].index & 0xFFFFFF) | (c.cells[i].count << 24) : 0);
   for(Int i = 0; i < c.spanCount; i++) {
      const rcCompactSpan &s = c.spans[i];
      // Each span takes 8 bytes: two 16-bit values, then 24 bits of connections with the height in
      // the top 8.
      f.putU16(s.y).putU16(s.reg).putUInt((s.con & 0xFFFFFF) | (UInt(s.h) << 24));
   }
   if(c.spanCount > 0) f.put(c.areas, c.spanCount);
   f.putByte(c.dist ? 1 : 0);
   if(c.dist) for(Int i = 0; i < c.spanCount; i++) f.putU16(c.dist[i]);
   return f.ok();
}

// Any earlier contents are freed at the start, and every failure leaves the field empty, so a
// caller never sees a half-read one.
Bool readCompactHeightfield(rcCompactHeightfield &c, File &f)
{
   ChfFree(c);
   auto fail = [&] { ChfFree(c); return false; };
   if(f.getVarUInt() != 0 || !f.ok()) return fail();
   UInt v[8]; for(UInt &x : v) x = f.getVarUInt();
   if(!f.ok()) return fail();
   // sizes are checked against the bytes left before anything is allocated
   if(v[0] > 0xFFFF || v[1] > 0xFFFF || v[2] > 0x7FFFFFFF || v[3] > 0xFFFF || v[4] > 0xFFFF || v[5] > 0xFFFF || v[6] > 0xFFFF || v[7] > 0xFFFF) return fail();
   const Long nc = Long(v[0]) * v[1], ns = v[2];
   // 32 bytes for the eight floats, 4 per cell, 9 per span (8 packed and 1 of area) and 1 for the
   // distance flag. A 2 by 2 grid with 3 spans needs 32 + 16 + 27 + 1 = 76.
   if(32 + nc * 4 + ns * 9 + 1 > f.left()) return fail();
   c.width = Int(v[0]); c.height = Int(v[1]); c.spanCount = Int(v[2]);
   c.walkableHeight = Int(v[3]); c.walkableClimb = Int(v[4]); c.borderSize = Int(v[5]);
   c.maxDistance = UShort(v[6]); c.maxRegions = UShort(v[7]);
   for(Int i = 0; i < 3; i++) c.bmin[i] = GetFloat(f);
   for(Int i = 0; i < 3; i++) c.bmax[i] = GetFloat(f);
   c.cs = GetFloat(f); c.ch = GetFloat(f);
   c.cells = RcArray<rcCompactCell>(nc);
   for(Long i = 0; i < nc; i++) { const UInt u = f.getUInt(); c.cells[i].index = u & 0xFFFFFF; c.cells[i].count = u >> 24; }
   c.spans = RcArray<rcCompactSpan>(ns);
   for(Long i = 0; i < ns; i++) {
      rcCompactSpan &s = c.spans[i];
      s.y = f.getU16(); s.reg = f.getU16();
      const UInt u = f.getUInt(); s.con = u & 0xFFFFFF; s.h = u >> 24;
   }
   c.areas = RcArray<Byte>(ns);
   if(ns) f.getZeroFill(c.areas, ns);
   const Byte hasDist = f.getByte();
   if(hasDist == 1) {
      // The earlier size check could not include the distances, since their flag had not been read
      // yet.
      if(ns * 2 > f.left()) return fail();
      c.dist = RcArray<UShort>(ns);
      for(Long i = 0; i < ns; i++) c.dist[i] = f.getU16();
   }
   if(!f.ok()) return fail();

   // Recast indexes spans through the cells and neighbours through the connections without checks.
   // Its fields lay the cells' spans out one after another in cell order; a field that does not
   // (ranges overlapping or left out) would have the span removal write past its arrays.
   Long next = 0;
   // Cells with counts 2, 0, 3 must have indices 0, anything, 2. The empty cell's index is
   // ignored, and the running total ends at 5, which must equal the span count.
   for(Long i = 0; i < nc; i++) if(c.cells[i].count) {
      if(c.cells[i].index != next) return fail();
      next += c.cells[i].count;
   }
   if(next != ns) return fail();
   for(Int y = 0; y < c.height; y++)
   for(Int x = 0; x < c.width ; x++) {
      const rcCompactCell &cell = c.cells[x + y * c.width];
      for(UInt i = cell.index; i < UInt(cell.index) + cell.count; i++)
      for(Int dir = 0; dir < 4; dir++) {
         const Int con = rcGetCon(c.spans[i], dir);
         if(con == RC_NOT_CONNECTED) continue;
         const Int nx = x + rcGetDirOffsetX(dir), ny = y + rcGetDirOffsetY(dir);
         // A connection is an offset within the neighbour cell's own spans, so it must be below
         // that cell's count, and the neighbour must lie inside the grid.
         if(nx < 0 || ny < 0 || nx >= c.width || ny >= c.height || UInt(con) >= c.cells[nx + ny * c.width].count) return fail();
      }
   }
   return true;
}

static void CopyOut(File &f, Mems<Byte> &out)
{
   out.setNumDiscard(Int(f.size()));
   f.setPos(0);
   if(out.elms()) f.get(out.data(), out.elms());
}

// Output is a type byte and the plain size, then for LZMA the compressed size, then the data.
// ensureHeightfield reads the same form.
void SetChfCompressed(const rcCompactHeightfield &chf, Mems<Byte> &out)
{
   File plain;
   if(!plain.writeMemBlocks(65536) || !writeCompactHeightfield(chf, plain)) FatalExit("SetChfCompressed");
   const ULong size = ULong(plain.size());
   File packed; if(!packed.writeMemBlocks(65536)) FatalExit("SetChfCompressed");
   Bool stored = size < 4;
   if(!stored) {
      // The compressed size gets as many bytes as the plain size needs. The reader already knows
      // the plain size by then, so the width need not be stored.
      const Int sizeBytes = BytesNeeded(size);
      packed.putByte(COMPRESSION_LZMA).putVarULong(size);
      const Long at = packed.pos();
      // Holds the place of the compressed size, which is known only after Compress has run.
      const ULong zero = 0; packed.put(&zero, sizeBytes);
      plain.setPos(0);
      if(!Compress(plain, packed, COMPRESSION_LZMA) || !packed.ok()) FatalExit("SetChfCompressed");
      const ULong compressed = ULong(packed.pos() - at - sizeBytes);
      // A compressed size too wide for its reserved field cannot be written, so the data is stored
      // plain instead.
      if(BytesNeeded(compressed) > sizeBytes) stored = true;
      else { packed.setPos(at); packed.put(&compressed, sizeBytes); }  // little-endian host
   }
   if(stored) {
      // Starts again with an empty file, as a failed LZMA attempt has already left its header and
      // data there.
      packed.del(); if(!packed.writeMemBlocks(65536)) FatalExit("SetChfCompressed");
      packed.putByte(COMPRESSION_NONE).putVarULong(size);
      plain.setPos(0);
      if(!plain.copyTo(packed) || !packed.ok()) FatalExit("SetChfCompressed");
   }
   CopyOut(packed, out);
}

// ---------------------------------------------------------------------------------------------
// tile data

static Int Align4(Long n) { return Int((n + 3) & ~3LL); }

// Works on a copy and swaps it in only after every check passes, so a refused tile keeps its
// stored form.
Bool NavTileFromStored(Mems<Byte> &tile)
{
   if(tile.elms() < NavStoredHeaderBytes) return false;
   Mems<Byte> t; t.setNumDiscard(tile.elms() - 4);
   // The first 20 bytes match in both forms. The 8-byte user id at 20 becomes 4 zero bytes, so
   // what followed at 28 moves to 24.
   std::memcpy(t.data(), tile.data(), 20);
   std::memset(t.data() + 20, 0, 4);
   std::memcpy(t.data() + 24, tile.data() + 28, size_t(tile.elms() - 28));

   dtMeshHeader h; std::memcpy(&h, t.data(), sizeof(h));
   if(h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION) return false;
   const Int counts[] = {h.polyCount, h.vertCount, h.maxLinkCount, h.detailMeshCount, h.detailVertCount, h.detailTriCount, h.bvNodeCount, h.offMeshConCount};
   // The cap also keeps each section's byte size within Int when Align4 narrows it.
   for(Int n : counts) if(n < 0 || n > (1 << 24)) return false;
   if(h.offMeshBase < 0 || h.offMeshBase > h.polyCount) return false;
   // Sections follow one another in Detour's order. With 3 vertices and 1 polygon, polygons start
   // at 100 + 36 = 136 and links at 136 + 32 = 168.
   const Long vertsAt   = NavHeaderBytes;
   const Long polysAt   = vertsAt   + Align4(12LL * h.vertCount);
   const Long linksAt   = polysAt   + Align4(Long(sizeof(dtPoly)) * h.polyCount);
   const Long dmeshAt   = linksAt   + Align4(Long(sizeof(dtLink)) * h.maxLinkCount);
   const Long dvertAt   = dmeshAt   + Align4(Long(sizeof(dtPolyDetail)) * h.detailMeshCount);
   const Long dtriAt    = dvertAt   + Align4(12LL * h.detailVertCount);
   const Long bvAt      = dtriAt    + Align4(4LL * h.detailTriCount);
   const Long offAt     = bvAt      + Align4(Long(sizeof(dtBVNode)) * h.bvNodeCount);
   const Long total     = offAt     + Align4(Long(sizeof(dtOffMeshConnection)) * h.offMeshConCount);
   // The size must match exactly, which keeps all the section reads below inside the buffer.
   if(total != t.elms()) return false;

   const Byte *b = t.data();
   for(Int i = 0; i < h.polyCount; i++) {
      dtPoly p; std::memcpy(&p, b + polysAt + Long(i) * sizeof(dtPoly), sizeof(p));
      if(p.vertCount > DT_VERTS_PER_POLYGON) return false;
      for(Int k = 0; k < p.vertCount; k++) if(p.verts[k] >= h.vertCount) return false;
      // Internal neighbours are stored as index plus one, with 0 for none. With 5 polygons, 5
      // means polygon 4 and passes, while 6 is refused. Values with DT_EXT_LINK mark tile borders
      // and name no polygon.
      for(Int k = 0; k < p.vertCount; k++) if(p.neis[k] && !(p.neis[k] & DT_EXT_LINK) && p.neis[k] - 1 >= h.polyCount) return false;
      if(i < h.detailMeshCount) {
         dtPolyDetail d; std::memcpy(&d, b + dmeshAt + Long(i) * sizeof(dtPolyDetail), sizeof(d));
         if(Long(d.vertBase) + d.vertCount > h.detailVertCount || Long(d.triBase) + d.triCount > h.detailTriCount) return false;
         // Each detail triangle is 4 bytes, of which the first three are vertex indices. They
         // count the polygon's own vertices first, then its detail vertices, so 4 and 2 of them
         // allow 0 to 5.
         for(Int k = 0; k < d.triCount; k++)
         for(Int j = 0; j < 3; j++) if(b[dtriAt + (Long(d.triBase) + k) * 4 + j] >= p.vertCount + d.vertCount) return false;
      }
   }
   if(h.polyCount > 0 && h.detailMeshCount != h.polyCount) return false;  // queries read a detail record per polygon
   for(Int i = 0; i < h.bvNodeCount; i++) {
      dtBVNode n; std::memcpy(&n, b + bvAt + Long(i) * sizeof(dtBVNode), sizeof(n));
      // A non-negative value is a leaf's polygon. A negative one is the distance to skip when the
      // box is missed: node 2 with -3 goes to 5, which just ends a tree of 5 nodes.
      if(n.i >= 0 ? n.i >= h.polyCount : Long(i) - n.i > h.bvNodeCount) return false;
   }
   for(Int i = 0; i < h.offMeshConCount; i++) {
      dtOffMeshConnection o; std::memcpy(&o, b + offAt + Long(i) * sizeof(o), sizeof(o));
      if(o.poly >= h.polyCount) return false;
   }
   tile.swap(t);
   return true;
}

// The in-memory user id is dropped and 8 zero bytes written in its place. The tile must hold at
// least its full header.
void NavTileToStored(const Mems<Byte> &tile, Mems<Byte> &out)
{
   out.setNumDiscard(tile.elms() + 4);
   std::memcpy(out.data(), tile.data(), 20);
   std::memset(out.data() + 20, 0, 8);
   std::memcpy(out.data() + 28, tile.data() + 24, size_t(tile.elms() - 24));
}

// ---------------------------------------------------------------------------------------------
// cell record

void NavMeshCell::clear()
{
   // Detaching comes first because it needs the coordinates, which are zeroed next. The owner is
   // reset before the call, so the record already reads as detached while the mesh works.
   if(owner) { Game::NavMesh *o = owner; owner = nullptr; o->setCellTile(nullptr, Vec2i{x, y}, false); }
   x = y = 0;
   tileData.del(); obstacleTileData.del(); chfCompressed.del();
   ChfFree(chf);
}

void NavMeshCell::del(NavMeshCell **cell) { if(cell && *cell) { delete *cell; *cell = nullptr; } }
// Overwrites the pointer without deleting what it held, so a caller must release an earlier cell
// with del first.
NavMeshCell *NavMeshCell::alloc(NavMeshCell **cell) { *cell = new NavMeshCell; return *cell; }

// Unpacks at most once. Afterwards the heightfield stays in memory and later calls return at once.
Bool NavMeshCell::ensureHeightfield()
{
   if(!ChfEmpty(chf)) return true;
   if(!chfCompressed.elms()) return false;
   File src(chfCompressed.data(), chfCompressed.elms());
   const UInt  type = src.getVarUInt();
   const ULong size = src.getVarULong();
   ULong packed = size;
   // Type 0 has no separate packed size, since the data is as long as the plain size.
   if(type != 0) { packed = 0; src.get(&packed, BytesNeeded(size)); }
   File plain;
   const Bool ok = src.ok() && type <= 255 && size <= ULong(0x7FFFFFFF) && packed <= ULong(src.left())
                && Decompress(src, plain, Byte(type), Long(packed), Long(size));
   // The source file reads from these bytes, so they can go only after Decompress. They are
   // dropped on failure too, and later calls then return false.
   chfCompressed.del();
   if(!ok) return false;
   plain.setPos(0);
   return readCompactHeightfield(chf, plain);
}

// Not const, because without a tile it may unpack the heightfield and leave the record holding
// that instead of the compressed bytes.
Box NavMeshCell::bounds()
{
   Box b{};
   if(tileData.elms() >= NavHeaderBytes) {
      dtMeshHeader h; std::memcpy(&h, tileData.data(), sizeof(h));
      b.min = Vec(h.bmin[0], h.bmin[1], h.bmin[2]); b.max = Vec(h.bmax[0], h.bmax[1], h.bmax[2]);
   } else if(ensureHeightfield()) {
      b.min = Vec(chf.bmin[0], chf.bmin[1], chf.bmin[2]); b.max = Vec(chf.bmax[0], chf.bmax[1], chf.bmax[2]);
   }
   return b;
}

// The length is checked against the bytes left before allocating, so a false length cannot ask for
// a huge buffer. A zero length succeeds with an empty result.
static Bool GetCounted(File &f, Mems<Byte> &out, Bool var)
{
   const ULong n = var ? f.getVarUInt() : f.getUInt();
   if(!f.ok() || n > ULong(f.left())) return false;
   out.setNumDiscard(Int(n));
   return !n || f.get(out.data(), Int(n));
}

// Version 1 keeps the heightfield compressed, so faults in it show only when ensureHeightfield
// runs. Version 0 uses fixed 32-bit lengths and unpacks and checks it here. In both, an empty tile
// ends the body and leaves the coordinates 0.
Bool NavMeshCell::load(File &f)
{
   clear();
   Bool ok = false;
   switch(f.getVarUInt()) {
      case 1:
         ok = f.ok() && GetCounted(f, tileData, true) && (!tileData.elms() || GetCounted(f, chfCompressed, true));
         break;
      case 0:
         if(f.ok() && GetCounted(f, tileData, false)) {
            ok = true;
            if(tileData.elms()) {
               Mems<Byte> packed; File plain;
               ok = GetCounted(f, packed, false);
               if(ok) { File src(packed.data(), packed.elms()); ok = DecompressWithHeader(src, plain); }
               if(ok) { plain.setPos(0); ok = readCompactHeightfield(chf, plain); }
            }
         }
         break;
      default: break;
   }
   if(ok && tileData.elms()) {
      ok = NavTileFromStored(tileData);
      // The body has no coordinates of its own, so they are taken from the tile header.
      if(ok) { dtMeshHeader h; std::memcpy(&h, tileData.data(), sizeof(h)); x = h.x; y = h.y; }
   }
   if(!ok || !f.ok()) { clear(); return false; }
   return true;
}

// Without a tile only the version and a zero length are written, and a heightfield in the record
// is not saved.
Bool NavMeshCell::save(File &f)const
{
   f.putVarUInt(1);
   Mems<Byte> stored;
   if(tileData.elms()) NavTileToStored(tileData, stored);
   f.putVarUInt(UInt(stored.elms()));
   if(stored.elms()) {
      f.put(stored.data(), stored.elms());
      Mems<Byte> packed;
      const Mems<Byte> *chfBytes = &chfCompressed;
      // Packs into a local buffer, so saving leaves the record unchanged. Bytes still compressed
      // from loading are written as they are.
      if(!chfCompressed.elms()) { SetChfCompressed(chf, packed); chfBytes = &packed; }
      f.putVarUInt(UInt(chfBytes->elms()));
      if(chfBytes->elms()) f.put(chfBytes->data(), chfBytes->elms());
   }
   return f.ok();
}

} // namespace TG
