#pragma once
// Procedural generation as the world manager holds it: the settings an application sets, and the
// state the generator shares with the world (its pool, results, queues and disk cache), and the
// generator's entry points: the driver (Game/ProcGenDriver.cpp), the cache and the area build.
#include "Game/Area.h"
#include "Game/NavMeshTile.h"
#include "Mesh/MeshGeometry.h"
#include "Graphics/Gpu/MaterialCache.h"
#include "Memory/Map.h"
#include "Memory/Memc.h"
#include "Memory/Mems.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/ThreadPool.h"
#include "Misc/Vec.h"

#include <atomic>

namespace TG {
struct Cache;
struct MeshPart;
struct PhysBody;
namespace ProcGen {

struct AreaJob;
struct NavmeshJob;

// The on-disk cache of generated areas: one "PCAC" file per area in sector folders of 32 x 32
// areas. A file is taken only with this signature and at least the flags a job asks for.
struct AreaCache {
   Byte     enabled      = 0;
   Byte     readOnly     = 0;              // files are read, never written
   ULong    bytesWritten = 0;              // since the last reset
   Int      filesWritten = 0;
   Byte     signature[16] = {};            // identifies the generation settings
   Str      folder;                        // ends with a path separator
   SyncLock lock;                          // the name building and the two counters

   void reset();                           // disabled, counters and folder cleared
};

extern ULong stampSignature;               // appended to the names of areas a height stamp touches, when not 0
extern Flt   stampAreaSize;                // world units per area side for that test

} // namespace ProcGen
namespace Game {

// Flag bits of what generation builds; TG_PROCGEN_COLLISION_ONLY starts from 6 instead of 15.
enum PROCGEN_FLAG : Int {
   PROCGEN_MESH  = 1,
   PROCGEN_PHYS  = 2,
   PROCGEN_PATH  = 4,
   PROCGEN_WATER = 8,
};

struct CacheRef {                          // one counted reference into a cache without its own holder
   Cache *cache = nullptr;
   Ptr    elm   = nullptr;

   CacheRef() = default;
  ~CacheRef() { clear(); }
   CacheRef(const CacheRef &) = delete;
   CacheRef &operator=(const CacheRef &) = delete;
   void clear();                           // Cache::decRef; nothing when empty
};

struct ProcGenScatter {
   CacheRef object;
   Int      i0    = 0;
   Flt      f1    = 1.0f;
   Flt      f2    = 0.2f;
};

struct ProcGenBiomePair {
   Byte bytes[8] = {};
   Flt  value    = 0.5f;
};

struct ProcGenSettings {
   static constexpr Int Biomes = 13, BiomeMaterials = 6, BiomeScatter = 16;

   CacheRef         environment;           // into "Environment"
   // the biome table
   Str              biomeText[2];
   MaterialPtr      biomeMaterials[Biomes][BiomeMaterials];
   ProcGenScatter   scatter[Biomes][BiomeScatter];
   ProcGenBiomePair pairs[Biomes];
   Flt              weights[4] = {1.0f, 1.0f, 1.0f, 1.0f};
   MaterialPtr      tableMaterials[4];
   Int              tableInt   = 0;
   Flt              tableFloat = 1.0f;
   // the world's settings
   Flt              areaSize         = 32.0f; // world units per area side
   Int              heightmapRes     = 65;
   Int              pathCells        = 32;    // path-graph cells per area side
   Byte             procGenOn        = 0;     // areas without a file are generated only when set
   Int              spare            = 0;
   MaterialPtr      materials[4];
   Int              seed             = 0;     // of every generated value; the application sets it with the world

   void reset();                           // the values above back, every reference released
};

struct ProcGenResult {
   Ptr  data      = nullptr;               // Game::Area::Data, deleted when the result goes
   Byte ready     = 0;
   Byte fromCache = 0;
};

Int CompareAreaKeys(const Vec2i &a, const Vec2i &b); // y first, then x

struct ProcGenNavPending {                 // a navigation tile build queued or running for an area
   NavMeshCell *cell           = nullptr;  // the built cell once ready; null there when the build failed
   Byte         ready          = 0;
   Byte         hasAppGeometry = 0;        // the build used the application's geometry: never cached
   Byte         again          = 0;        // asked for once more while it ran
};

struct ProcGenNavWait {                    // a build waiting for the application's geometry
   Dbl  time  = 0;                         // engine clock at the first attempt, seconds
   Byte force = 0;
};

struct ProcGenNavDelay { Dbl time = 0; };  // a rebuild asked for at that engine time

struct ProcGenState {
   ThreadPool                                     pool;          // "ProcGen"; workers only once an application drives generation
   SyncLock                                       resultsLock;
   Map<Vec2i, ProcGenResult, CompareAreaKeys>     results;
   Int                                            takePerUpdate = 0;
   ProcGen::AreaCache                             cache;         // the on-disk cache; its lock is taken alone
   Int                                            fromCacheCount = 0, builtCount = 0;
   Int                                            flags   = 15;  // PROCGEN_FLAG
   Memc<Vec2i>                                    toWrite;       // keys whose data is still to go to the disk cache
   std::atomic<Byte>                              stopping{0};   // set by the reset; workers read it between build stages
   Byte                                           waterOverride = 0; // set: generated areas get no built water
   // touched by the world-update thread only
   Memc<ProcGen::AreaJob *>                       areaJobs;      // waiting for a worker
   Memc<ProcGen::NavmeshJob *>                    navmeshJobs;
   Map<Vec2i, ProcGenNavWait,  CompareAreaKeys>   navWaiting;
   Map<Vec2i, ProcGenNavDelay, CompareAreaKeys>   navDelayed;
   // under resultsLock
   Map<Vec2i, ProcGenNavPending, CompareAreaKeys> navPending;

   ProcGenState() = default;
  ~ProcGenState();                         // stop: no job outlives the state it reports to
   ProcGenState(const ProcGenState &) = delete;
   ProcGenState &operator=(const ProcGenState &) = delete;

   void stop();                            // queued jobs, results and pending tiles freed, the pool waited for, the cache reset, toWrite emptied
};

struct WorldManager;

} // namespace Game

// The generator's entry points the world calls, all on the world-update thread.
namespace ProcGen {

void queueArea          (Game::WorldManager &world, Game::Area &area); // generation asked for an area without data
void dispatch           (Game::WorldManager &world);                   // queued work handed to the pool, nearest first
void queueNavmesh       (Game::WorldManager &world, const Vec2i &key, Bool force = false); // a navigation tile build for generated data
void updateNavmeshBuilds(Game::WorldManager &world);                   // delayed and waiting builds asked again, finished tiles installed
Bool navmeshPending     (Game::WorldManager &world, const Vec2i &key); // resultsLock held
Flt  seaLevel           (Game::WorldManager &world);
void buildAreaWater     (Game::WorldManager &world, const Vec2i &key, Ptr data, Flt seaLevel, Flt areaSize); // into the data's water list
Bool appEditsArea       (const Vec2i &key, Flt areaSize, Int heightmapRes); // the height callback changes some height of the area
Bool writeCache         (Game::WorldManager &world, const Vec2i &key, Ptr data, Int flags); // into the world's cache

Str  cacheFileName(const AreaCache &cache, const Vec2i &key); // the cache lock held
// The area from its cache file into fresh data; false on any failed check, and the area is to be
// built (what was read stays in the data). With a height image and areaSize > 0 the scatter is
// rebuilt from it.
Bool readCache (AreaCache &cache, const Vec2i &key, Int jobFlags, Game::Area::Data &data, Int seed, Flt areaSize);
Bool writeCache(AreaCache &cache, const Vec2i &key, Int flags, Game::Area::Data &data); // the water list is never stored
Bool readCacheFile(File &f, const Byte signature[16], Int jobFlags, Game::Area::Data &data); // the header checks, then the area data

struct AreaJob {                           // one queued area
   Vec2i             key{0, 0};
   Game::Area::Data *data       = nullptr; // owned by the area's entry in the results
   Int               seed       = 0;
   Flt               areaSize   = 0;       // world units per area side
   Int               resolution = 0;       // heightmap vertices per area side
   Int               flags      = 0;       // PROCGEN_FLAG at queue time
   MaterialPtr       materials[4];         // the world's default terrain materials, null entries allowed
};

constexpr Int AreaBuildScratchBytes = 1065024;

struct ScatterSolid {                      // a scattered object's body as the navigation mesh sees it
   Vec       pos{0, 0, 0};                 // area-local x and z, absolute height
   Flt       scale    = 1;
   Flt       rotation = 0;                 // radians about the vertical axis
   PhysBody *body     = nullptr;           // not owned
};

struct NavmeshJob {                        // one queued navigation tile build
   Vec2i              key{0, 0};
   Int                seed       = 0;
   Flt                areaSize   = 0;
   Int                resolution = 0;
   MeshGeometry       extra;               // the application's geometry, may be empty
   Memc<ScatterSolid> solids;
   NavMeshBuildParams params{};
};

NavMeshBuildParams defaultNavmeshParams(); // before the application's callback sees them
Int  workerCount();
Bool scatterPhysicsOn();                   // TG_PROCGEN_SCATTER_PHYS, read once: absent on, off when it reads as 0                        // TG_PROCGEN_THREADS, else the logical threads - 2; at least 1
void areaJob   (AreaJob    *job, Game::WorldManager *world, Int threadIndex);
void navmeshJob(NavmeshJob *job, Game::WorldManager *world, Int threadIndex);
// The area's tile over a terrain grid reaching four cells beyond it on every side, the extra
// geometry and the solids; null when the tile build failed. solidFaces: the faces the solids added.
NavMeshCell *buildTerrainMesh(Int seed, const NavmeshJob &job, Flt areaSize, Int resolution, MeshGeometry *extra,
                              Memc<ScatterSolid> *solids, const NavMeshBuildParams &params, Int *solidFaces);
extern void (*terrainGridHook)(const MeshGeometry &grid); // tests: the terrain grid before it is simplified

// The area's content into data: heights, the collision part, the height image, the materials and
// the scatter. False when stopping was seen at a check between stages; the data may then be
// partly filled and is only deleted.
Bool buildArea(Game::Area::Data &data, Int seed, AreaJob &job, Flt areaSize, Int resolution, const MaterialPtr (&materials)[4],
               Int flags, Mems<Byte> &scratch, const std::atomic<Byte> *stopping);
// Steps of the render mesh, in world order: a part's five materials sorted by name with its blend
// weights permuted alike, and each level's parts ordered so that neighbours share materials.
void canonicalPartMaterials(MeshPart &part);
void groupPartsByMaterials (Mems<MeshPart> &parts);
extern void (*buildStageHook)(Int check); // tests: called just before each stopping check, numbered from 0 in build order

} // namespace ProcGen
} // namespace TG
