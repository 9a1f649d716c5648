#pragma once
// The procedural world description: what the application supplies to shape generated terrain
// (world map, rivers, roads, lakes, stamps, per-biome tables, callbacks and switches), and the small
// lookups that the terrain height, painting, scatter and water share. The engine only reads it; it
// starts empty and the application fills it before areas are generated and leaves it alone while
// area jobs run. World coordinates are the horizontal plane (x, z); heights are world units.
#include "Graphics/Gpu/MaterialCache.h"
#include "Graphics/Image/Image.h"
#include "Memory/Memc.h"
#include "Misc/Vec.h"

namespace TG {

struct Mesh;
struct PhysBody;
struct MeshGeometry;
struct NavMeshBuildParams;

constexpr Int BIOMES = 13;                 // biome indices 0..12; other bytes mean none

// Both images are single-level memory images (their pixels are read without locking, by any thread).
struct WorldMap {
   Image heights;                          // absolute base heights, first channel; column 0 at x = -size/2, row 0 at z = +size/2
   Image biomes;                           // 8-bit biome index per cell, same coverage
   Dbl   size            = 0;              // side length; the world spans [-size/2, size/2] on both axes
   Flt   seaLevel        = 0;
   Flt   detailAmplitude = 0;              // of the default detail noise
   Bool  hasBiomes       = false;          // the biome image is valid
};

struct RiverWaterVertex {                  // x and z relative to the gathered rectangle's lower corner
   Flt x, level, z, halfWidth;
};

struct RiverSegment {
   Flt x0, z0, x1, z1;                     // centre line
   Flt width0, width1;                     // half-width of the water at each end
   Flt level0, level1;                     // reference level: the bed is carved below it, the water sits 0.55 of the depth below it

   Flt  waterLevelAt  (Flt t)const;        // the lowest float where the river is too narrow or shallow to show
   Int  addWaterVertex(Flt t, Flt minLevel, Dbl originX, Dbl originZ, Memc<RiverWaterVertex> &vertices)const; // -1 when below minLevel or drowned in a lake
   Bool clipToRect    (Dbl minX, Dbl minZ, Dbl maxX, Dbl maxZ, Flt &t0, Flt &t1)const; // the centre line's parameter range inside, borders included
};

// Segment indices per grid cell (column x, row z; cell c = column + row * w), either one list per
// cell or, when compact, one index array with w * h + 1 start offsets.
struct RiverNetwork {
   Memc<RiverSegment> segments;
   Memc<Flt>          bankWidths;          // per segment, the bank zone beyond the water
   Memc<Vec2>         boundsMin, boundsMax; // per segment, (x, z) corners of the area it influences
   Dbl                cellSize = 1;
   Int                ox = 0, oz = 0;      // the grid's first cell
   Int                w = 0, h = 0;
   Bool               compact = false;
   Memc<Memc<Int>>    cellLists;           // w * h lists, unless compact
   Memc<Int>          indices;             // compact form
   Memc<Int>          offsets;             // compact form, w * h + 1
   Flt                maxDepth = 18;       // the deepest carving

   void cellSegments(Int c, const Int *&begin, const Int *&end)const; // cell c inside the grid
};

struct RoadSegment {
   Flt x0, z0, x1, z1, width0, width1;
};

struct RoadBlock {                         // 16 x 16 cells of the sparse form
   Int    base = 0;                        // into the shared index array
   UShort offsets[257] = {};               // 256 cells and the end; slot (row mod 16) * 16 + column mod 16
};

// Segment indices per cell (row i along z, column j along x) in one shared array, through dense
// offsets (cell i * w + j, w * h + 1 of them) or, when sparse, through 16 x 16-cell blocks.
struct RoadNetwork {
   Memc<RoadSegment> segments;
   Dbl               cellSize = 1;
   Int               ox = 0, oz = 0;
   Int               w = 0, h = 0;
   Memc<Int>         indices;
   Memc<Int>         offsets;              // dense form
   Bool              sparse       = false;
   Int               blocksPerRow = 0;
   Memc<Int>         blockIds;             // per block, -1 for an empty one
   Memc<RoadBlock>   blocks;

   void cellSegments(Int i, Int j, const Int *&begin, const Int *&end)const; // cell inside the grid
};

struct LakePolygon {
   Memc<Vec2> points;                      // (x, z) outline, implicitly closed
   Flt        reserved0 = 0, reserved1 = 0;
   Vec2       boundsMin{0, 0}, boundsMax{0, 0}; // (x, z) of the outline
   Flt        shoreWidth = 0, depth = 0;
   Flt        level = 0;                   // water surface height

   Bool contains      (Dbl x, Dbl z)const; // even-odd rule
   Bool boundsContain (Dbl x, Dbl z)const; // borders included
   Flt  shoreFactor   (Dbl x, Dbl z)const; // 0 on the outline, 1 a shore width inside
};

struct HeightStamp {                       // a rectangle of heights that override the terrain by mask
   Dbl        minX = 0, minZ = 0, maxX = 0, maxZ = 0;
   Flt        scale = 1;                   // samples per world unit
   Int        width = 0, height = 0;       // samples
   Memc<Flt>  heights;                     // width * height, row-major
   Memc<Byte> mask;                        // same layout, 255 overrides fully

   Bool sample(Dbl x, Dbl z, Flt &weight, Flt &value)const; // strictly inside only; value is premultiplied by weight
};

struct BiomeDetail {
   Int kind      = 0;                      // 0 the world map's default detail, 4 ridged, 5 banded, others plain
   Flt amplitude = 0;
   Flt scale     = 0;
};

struct BiomeMaterials {                    // null keeps the area's own
   MaterialPtr ground[3], rock, high, dry;
};

struct ScatterEntry {
   Mesh *object   = nullptr;               // copied into candidates unchanged
   ULong reserved = 0;
   Flt   weight   = 0, scaleMin = 1, scaleMax = 1;
};

namespace ProcGen {

extern WorldMap     *worldMap;
extern RiverNetwork *rivers;
extern RoadNetwork  *roads;
extern Flt           roadWidthScale;       // roads count only above 0
extern Memc<LakePolygon>  lakes;
extern Memc<HeightStamp>  stamps;
extern BiomeDetail        biomeDetails  [BIOMES];
extern BiomeMaterials     biomeMaterials[BIOMES];
extern Memc<ScatterEntry> biomeScatter  [BIOMES];
extern MaterialPtr        riverMaterial;   // painted where the river sample's flow is positive
extern MaterialPtr        roadMaterials[3];
extern Flt  (*slopeCallback)(Dbl x, Dbl z, Flt slope);
extern Flt  (*paintCallback)(Flt x, Flt z, MaterialPtr &material, MaterialPtr &second, Flt &secondWeight);
extern Bool useBiomeDetail, useBiomeMaterials, useBiomeScatter;

extern Flt  (*heightCallback)(Flt x, Flt z, Flt height); // the height to use at a world point
extern Bool (*scatterFilter)(Flt x, Flt z);             // true rejects a placement there
extern Bool (*navmeshGeometryCallback)(const Vec2i &key, Flt areaSize, Flt age, MeshGeometry &extra, NavMeshBuildParams &params);
extern Memc<Mesh *>     scatterTypes;      // registered scatter objects
extern Memc<PhysBody *> scatterBodies;     // index-parallel to scatterTypes

Flt  baseHeight (Dbl x, Dbl z);            // 0 without a world map
Int  biomeAt    (Dbl x, Dbl z);            // -1 without a world map or biomes
Bool lakeAt     (Dbl x, Dbl z, Flt &level, Flt *edge = nullptr); // the last lake containing the point
Flt  lakeBasins (Dbl x, Dbl z, Flt height); // the lowest basin of the lakes containing the point
Flt  applyStamps(Dbl x, Dbl z, Flt height);

} // namespace ProcGen

Flt SmoothStep       (Flt t);              // t * t * (3 - 2t)
Flt SmoothStepBetween(Flt a, Flt b, Flt v);

} // namespace TG
