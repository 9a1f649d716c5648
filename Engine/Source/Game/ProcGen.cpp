#include "Game/ProcGen.h"

#include "File/Cache.h"
#include "Game/AreaData.h"
#include "Game/ProcGenScatter.h"
#include "Game/ProcGenWater.h"

namespace TG::Game {

void CacheRef::clear()
{
   if(cache && elm) cache->decRef(elm);
   elm = nullptr;
}

void ProcGenSettings::reset()
{
   environment.clear();
   for(Str &t : biomeText) t.del();
   for(auto &row : biomeMaterials) for(MaterialPtr &m : row) m.clear();
   for(auto &row : scatter) for(ProcGenScatter &s : row) { s.object.clear(); s.i0 = 0; s.f1 = 1.0f; s.f2 = 0.2f; }
   for(ProcGenBiomePair &p : pairs) p = ProcGenBiomePair();
   for(Flt &w : weights) w = 1.0f;
   for(MaterialPtr &m : tableMaterials) m.clear();
   tableInt     = 0;
   tableFloat   = 1.0f;
   areaSize     = 32.0f;
   heightmapRes = 65;
   pathCells    = 32;
   procGenOn    = 0;
   spare        = 0;
   for(MaterialPtr &m : materials) m.clear();
   seed         = 0;
}

Int CompareAreaKeys(const Vec2i &a, const Vec2i &b)
{
   if(a.y != b.y) return a.y < b.y ? -1 : 1;
   if(a.x != b.x) return a.x < b.x ? -1 : 1;
   return 0;
}

ProcGenState::~ProcGenState() { stop(); }

// Under resultsLock the flag keeps workers from handing in more; the pool is waited for outside
// it, since a finishing job takes the lock to hand its result in. Running jobs end at their next
// check; the entries they would have filled go only after the wait.
void ProcGenState::stop()
{
   resultsLock.lock();
   stopping.store(1, std::memory_order_release);
   resultsLock.unlock();
   for(Int i = 0; i < areaJobs.elms(); i++) delete areaJobs[i];
   areaJobs.del();
   for(Int i = 0; i < navmeshJobs.elms(); i++) delete navmeshJobs[i];
   navmeshJobs.del();
   pool.wait();
   resultsLock.lock();
   stopping.store(0, std::memory_order_release);
   for(Int i = 0; i < results.elms(); i++) delete static_cast<Area::Data *>(results[i].data);
   results.del();
   for(Int i = 0; i < navPending.elms(); i++) NavMeshCell::del(&navPending[i].cell);
   navPending.del();
   resultsLock.unlock();
   navWaiting.del();
   navDelayed.del();
   cache.lock.lock();
   fromCacheCount = builtCount = 0;
   cache.lock.unlock();
   cache.reset();
   toWrite.clear();
}

} // namespace TG::Game

namespace TG {
namespace ProcGen {

// The world's sea level and an area's water are the generator's own (Scatter.cpp, AreaWater.cpp):
// the world passes no water material, which the water renderer takes as its default one.
Flt seaLevel(Game::WorldManager &) { return seaLevel(); }

void buildAreaWater(Game::WorldManager &, const Vec2i &key, const Ptr data, const Flt seaLevel, const Flt areaSize)
{
   if(!data) return;
   buildAreaWater(static_cast<Game::Area::Data *>(data)->water, key, areaSize, seaLevel, WaterMaterialPtr());
}

} // namespace ProcGen
} // namespace TG
