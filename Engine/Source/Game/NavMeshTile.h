#pragma once
// Navigation-mesh tiles: one Detour tile per area cell, built from the cell's triangles through Recast,
// and the cell record that keeps the tile, its obstacle rebuild and the compact heightfield it came from.
//
// Tile data in memory uses the installed Detour's header (a 32-bit user id after the layer: 100 bytes).
// The stored form carries a 64-bit user id there (104 bytes); NavMeshCell::load and the "PathMesh" writer
// convert at the edges. Which record owns a tile in a navigation mesh is kept by the NavMesh itself.
#include "Memory/Mems.h"
#include "Misc/Shape.h"

#include <Recast.h>
#include <RecastAlloc.h>

namespace TG {

struct File;
struct MeshGeometry;

namespace Game { struct NavMesh; }

struct NavMeshBuildParams {
   Flt tileSize;                                   // side of an area cell and of its tile, world units
   Flt agentRadius, agentHeight, agentMaxClimb;
   Flt maxSlope;                                   // radians
   Flt cellSize;                                   // horizontal voxel size aimed at
   Flt cellHeight;                                 // vertical voxel size
};

enum : Byte {
   NAV_AREA_NULL     = 0,
   NAV_AREA_OBSTACLE = 63,
};

constexpr Int NavStoredHeaderBytes = 104;          // the header with the 64-bit user id, as files hold it
constexpr Int NavHeaderBytes       = 100;          // the installed Detour's header

rcConfig makeRecastConfig(Flt cs, Flt ch, Flt agentRadius, Flt agentHeight, Flt agentMaxClimb);

// Recast's messages: only errors reach the log, as "[Recast] " lines; no timers.
struct RecastErrorLog : rcContext {
   RecastErrorLog() : rcContext(true) {}
protected:
   void doResetLog() override {}
   void doLog(const rcLogCategory category, const char *msg, const int len) override;
   void doResetTimers() override {}
   void doStartTimer(const rcTimerLabel) override {}
   void doStopTimer (const rcTimerLabel) override {}
   int  doGetAccumulatedTime(const rcTimerLabel)const override { return -1; }
};

struct NavMeshCell {
   Int               x = 0, y = 0;                 // first: a record's address serves as its coordinates
   Game::NavMesh    *owner = nullptr;              // the mesh holding a tile added from this record
   Mems<Byte>        tileData;                     // empty: the cell has no tile
   Mems<Byte>        obstacleTileData;             // the tile rebuilt around overlapping obstacles
   Mems<Byte>        chfCompressed;                // empty while the heightfield is held in memory
   rcCompactHeightfield chf;                       // arrays from Recast's allocator, owned here

   NavMeshCell() = default;
  ~NavMeshCell() { clear(); }
   NavMeshCell(const NavMeshCell &) = delete;
   NavMeshCell &operator=(const NavMeshCell &) = delete;

   Box  bounds           ();                       // tile header, else the heightfield (decompressing it), else zeros
   Bool ensureHeightfield();                       // true when chf is (now) present
   Bool load             (File &f);                // a "PathMesh" body, versions 1 and 0
   Bool save             (File &f)const;           // the "PathMesh" body, version 1
   void clear            ();                       // detached, everything freed, coordinates 0

   static void         del  (NavMeshCell **cell);
   static NavMeshCell *alloc(NavMeshCell **cell);
};

// A heightfield with its compressed bytes, as the world manager's lists hold them: zero-filled, and
// everything freed at its end.
struct NavMeshChfItem {
   rcCompactHeightfield chf;
   Mems<Byte>           data;
   NavMeshChfItem() = default;
  ~NavMeshChfItem();
   NavMeshChfItem(const NavMeshChfItem &) = delete;
   NavMeshChfItem &operator=(const NavMeshChfItem &) = delete;
};

// Compact heightfield helpers: arrays freed and the field emptied; a deep copy.
Bool ChfEmpty     (const rcCompactHeightfield &chf);
void ChfFree      (rcCompactHeightfield &chf);
void ChfCopy      (rcCompactHeightfield &dest, const rcCompactHeightfield &src);

Bool writeCompactHeightfield(const rcCompactHeightfield &chf, File &f);
Bool readCompactHeightfield (rcCompactHeightfield &chf, File &f);
void SetChfCompressed       (const rcCompactHeightfield &chf, Mems<Byte> &out);

// The stored tile (104-byte header) to the in-memory one, checked for what Detour trusts; false refuses it.
Bool NavTileFromStored(Mems<Byte> &tile);
void NavTileToStored  (const Mems<Byte> &tile, Mems<Byte> &out); // user id 0

// Removes the spans of area 0 and renumbers every kept span's connections.
void compactRemoveNullAreas(rcCompactHeightfield &chf);

struct RecastTile {
   static Bool buildFromGeometry(NavMeshCell &cell, const MeshGeometry &geometry, const Vec2i &xy, const NavMeshBuildParams &params);
   static Bool build(rcCompactHeightfield &chf, const Shape *shapes, Int count, Flt agentRadius, Flt agentHeight, Flt agentMaxClimb,
                     const Vec2i &xy, NavMeshCell *cell, Mems<Byte> &out);
   static void tagConvexArea(const Vec *points, Int count, Flt margin, Flt agentHeight, rcCompactHeightfield &chf);
};

} // namespace TG
