#pragma once
// The procedural terrain over the world description: the height at any world point, the river and
// road queries it is made of, the scatter candidates of an area and the river and lake water
// geometry of a rectangle. Every function is safe on any number of threads at once; none allocates
// per sample.
#include "Game/ProcGenWorld.h"

#include <cfloat>

namespace TG {

struct PerlinNoise;
struct Heightmap;

struct RiverSample {                       // what rivers and their banks do at one point
   Bool hit         = false;               // some river or bank influences the point
   Bool inside      = false;               // within a river's water width
   Flt  bed         = FLT_MAX;
   Flt  bankFloor   = -FLT_MAX;
   Flt  bankCeiling = FLT_MAX;
   Flt  flow        = 0;
   Flt  profile     = 0;
};

struct ScatterCandidate {
   Flt   x, height, z;                     // x and z relative to the area's corner, height in world units
   Flt   scale;
   Flt   rotation;                         // radians, 0 to 2 pi
   Mesh *object;                           // from the chosen scatter entry
};

namespace ProcGen {

Bool biomesOn           ();               // TG_PROCGEN_BIOMES, read once per process: absent on, else on when non-zero
Flt  terrainHeight       (const PerlinNoise &noise, Dbl x, Dbl z);
Flt  terrainHeightNoRoads(const PerlinNoise &noise, Dbl x, Dbl z); // everything but road flattening
void classWeights        (const PerlinNoise &noise, Dbl x, Dbl z, Flt w[4]); // the four landscape classes without a world map
Flt  biomeDetail         (Int biome, const PerlinNoise &noise, Dbl x, Dbl z);
Flt  blendedBiomeDetail  (const PerlinNoise &noise, Dbl x, Dbl z); // over the world map's biome image
void riverAt             (Dbl x, Dbl z, RiverSample &out);
Flt  roadAt              (Dbl x, Dbl z, Dbl &pointX, Dbl &pointZ, Flt &surface); // weight 0..1; the point and surface only above 0

// Materials and weights of every vertex of an area's heightmap; base and at least one of rock, high and
// dry must be set. Vertex (i, j) lies at (originX + i * size / (res - 1), originZ + j * size / (res - 1)).
void paintHeightmap(Heightmap &heightmap, Int seed, Dbl originX, Dbl originZ, Flt size,
                    const MaterialPtr &base, const MaterialPtr &rock, const MaterialPtr &high, const MaterialPtr &dry);

void scatterCandidates(Memc<ScatterCandidate> &out, Int seed, Int cx, Int cz, Flt size, const Heightmap &heightmap, Flt minHeight);

Int gatherRiverWater(Dbl minX, Dbl minZ, Dbl maxX, Dbl maxZ, Flt minLevel, Memc<RiverWaterVertex> &vertices, Memc<Vec2i> &edges); // the edge count
Int gatherLakeWater (Dbl minX, Dbl minZ, Dbl maxX, Dbl maxZ, Flt minLevel, Memc<Vec> &vertices, Memc<Int> &polygonSizes); // the quad count

} // namespace ProcGen
} // namespace TG
