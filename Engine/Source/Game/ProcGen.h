#pragma once
// Procedural generation as the world manager holds it: the settings an application sets, and the
// state the generator shares with the world (its pool, results, queues and disk cache). The
// generator's own steps are added with the generator.
#include "Graphics/Gpu/MaterialCache.h"
#include "Memory/Map.h"
#include "Memory/Memc.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/ThreadPool.h"
#include "Misc/Vec.h"

namespace TG {
struct Cache;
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

   void reset();                           // the values above back, every reference released
};

struct ProcGenResult {
   Ptr  data      = nullptr;               // Game::Area::Data, deleted when the result goes
   Byte ready     = 0;
   Byte fromCache = 0;
};

Int CompareAreaKeys(const Vec2i &a, const Vec2i &b); // y first, then x

struct ProcGenState {
   ThreadPool                                     pool;          // "ProcGen"; workers only once an application drives generation
   SyncLock                                       resultsLock;
   Map<Vec2i, ProcGenResult, CompareAreaKeys>     results;
   Int                                            takePerUpdate = 0;
   SyncLock                                       cacheLock;     // the on-disk cache's, taken alone
   Int                                            fromCacheCount = 0, builtCount = 0;
   Int                                            flags   = 15;  // PROCGEN_FLAG
   Memc<Vec2i>                                    toWrite;       // keys whose data is still to go to the disk cache
   Bool                                           stopping = false;
   Byte                                           cacheOpen     = 0; // the on-disk cache is enabled (set by the cache's owner)
   Byte                                           waterOverride = 0; // set: generated areas get no built water

   void stop();                            // queued jobs and results freed, the pool waited for, the cache reset, toWrite emptied
};

struct WorldManager;

} // namespace Game

// The generator's entry points the world calls. Until the generator lands they do nothing, or
// answer "no", so a world streams only its files and what is placed in results.
namespace ProcGen {

void queueArea          (Game::WorldManager &world, const Vec2i &key); // generation asked for an area without data
void dispatch           (Game::WorldManager &world);                   // queued work handed to the pool
void queueNavmesh       (Game::WorldManager &world, const Vec2i &key); // a navigation tile build for generated data
void updateNavmeshBuilds(Game::WorldManager &world);                   // builds asked for too long ago queued again
Bool navmeshPending     (Game::WorldManager &world, const Vec2i &key); // resultsLock held
Flt  seaLevel           (Game::WorldManager &world);
void buildAreaWater     (Game::WorldManager &world, const Vec2i &key, Ptr data, Flt seaLevel, Flt areaSize); // into the data's water list
Bool appEditsArea       (const Vec2i &key, Flt areaSize, Int heightmapRes); // the application changed the generated area
Bool writeCache         (Game::WorldManager &world, const Vec2i &key, Ptr data, Int flags); // into the on-disk cache

} // namespace ProcGen
} // namespace TG
