/*
 * Runs one streaming pass over the world's areas and keeps each object listed in the area it
 * stands in. Under worldLock, update() counts the areas still to be loaded, lets objectPass() move
 * objects across borders, drives areas to their wanted states, then serves procedural generation,
 * its cache and the prefetch list. Area rectangles, the path graph and the dropping of distant
 * images follow after the unlock. updateArea() returns false for an object that can't stay live,
 * and the object pass then destroys it.
 */
#include "Game/World.h"

#include "File/Caches.h"
#include "File/File.h"
#include "Game/Obj.h"
#include "Graphics/Gpu/Environment.h"
#include "Graphics/Gpu/MaterialCache.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Shader/WaterMtrl.h"

#include <cmath>

namespace TG::Game {
namespace {

// Held across mode 0's state pass, so a resource one area drops and another takes again stays.
Cache *const HeldCaches[] = {&EnvironmentCache, &ObjectCache, &MeshCache, &PhysBodyCache,
                             &WaterMaterialCache, &Materials, &ImageAtlasCache, &ImageCache};

Recti Around(const Vec2i &c, const Int r) { return {{c.x - r, c.y - r}, {c.x + r, c.y + r}}; }

Bool Inside(const Recti &r, const Vec2i &p) { return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y; }

Bool Listed(const Memc<Area *> &list, const Area *a) { for(Int i = 0; i < list.elms(); i++) if(list[i] == a) return true; return false; }

// Rounds towards minus infinity so that negative area keys find their own image: with 4 areas per
// image, key -1 gives floor(-0.25) = -1, where integer division would give 0 and mix both sides of
// the origin.
Int FloorDiv(const Int v, const Int d) { return Int(std::floor(Flt(v) / Flt(d))); }

} // namespace

Obj::~Obj()
{
   // The object takes itself out of its area's list, which would otherwise keep a pointer to freed
   // memory.
   if(area)
   {
      for(Int i = area->objs.elms(); i-- > 0; ) if(area->objs[i] == this) { area->objs.remove(i, false); break; }
      area->advanceChanges();
      area = nullptr;
   }
}

void Obj::setArea(Area *const to)
{
   // Staying in the same area returns early, so neither list is touched and no change is reported.
   if(to == area) return;
   if(Area *const from = area)
   {
      from->advanceChanges();
      for(Int i = from->objs.elms(); i-- > 0; ) if(from->objs[i] == this) { from->objs.remove(i, false); break; }
   }
   area = to;
   if(to)
   {
      to->objs.add(this);
      to->advanceChanges();
   }
}

// The key is computed in double precision: far from the origin a float quotient lands in the
// neighbouring area.
Bool Obj::updateArea()
{
   WorldManager &w = area && area->world ? *area->world : World;
   const Vec p = pos();
   const Dbl size = w.procGen.areaSize;
   // Positions are relative to the origin, which is added back first: with areas of 64, x = 10 and
   // origin.x = 6400 give 6410 / 64 = 100.16, so key 100. floor() puts x = -10 at origin 0 into
   // area -1, not 0.
   const Vec2i key{Int(std::floor((Dbl(p.x) + w.origin.x) / size)), Int(std::floor((Dbl(p.z) + w.origin.z) / size))};
   if(area && area->key == key) return true;
   _Cell *const cell = w.cells.get(key.x, key.y);
   Area *const to = cell ? static_cast<Area *>(cell->data) : nullptr;
   if(!to) return false;
   // The target holds no live objects in states 0 and 1. Outside mode 1 the object is stashed
   // there and false has the caller destroy it; in mode 1 the target is brought to its wanted
   // state at once and the object crosses alive, unless it can't be saved.
   if(to->state <= 1)
   {
      if(w.mode != 1)
      {
         w.stashObject(*to, *this);
         return false;
      }
      if(!canBeSaved()) return false;
      File scratch;
      w.setAreaState(*to, w.areaWantedState(to->key), scratch);
      w.setAreaRange();
   }
   // Read before setArea() replaces the area. An object that had none gets -1, which equals no
   // state, so it is always activated or deactivated; a move between two areas in state 3 calls
   // neither.
   const Int before = area ? area->state : -1;
   setArea(to);
   if(before != to->state) { if(to->state == 3) activate(); else deactivate(); }
   return true;
}

// Every live object re-checks its area; one that must leave is dropped from its class map, which
// destroys it.
void WorldManager::objectPass()
{
   for(Int c = objClasses.elms(); c-- > 0; )
   {
      MapCore *const map = objClasses[c].objects;
      if(!map) continue;
      // Counting down lets destroyObj() take entry i out without an unvisited entry being skipped.
      for(Int i = map->elms(); i-- > 0; )
      {
         if(i >= map->elms()) continue;     // a re-check may have loaded or dropped others
         Obj &obj = *static_cast<Obj *>(map->elm(i));
         if(!obj.updateArea()) destroyObj(obj, map);
      }
   }
}

void WorldManager::visitRange(const Recti &rect, File &scratch, const Bool setStates)
{
   // The callback captures nothing, so everything it needs travels through the context pointer.
   // The Visit lives on this stack frame and is valid only during createRect().
   struct Visit { WorldManager *w; File *scratch; Bool set; } visit{this, &scratch, setStates};
   cells.createRect(rect, [](_Cell &cell, const Ptr context) {
      Visit &v = *static_cast<Visit *>(context);
      Area *const area = static_cast<Area *>(cell.data);
      if(!area) return;
      const Int wanted = v.w->areaWantedState(area->key);
      if(v.set) v.w->setAreaState(*area, wanted, *v.scratch);
      else if(wanted >= 2 && area->state <= 1) v.w->pendingAreas++;
   }, &visit);
}

void WorldManager::update()
{
   if(mode == 2) return;
   const Int r1 = radius + 1, r2 = radius + 2;
   worldLock.lock();

   if(procGen.procGenOn)
   {
      gen.takePerUpdate = 8;
      gen.resultsLock.lock();
      // Finished results whose area is no longer wanted are freed here, since no area will take
      // over their data. Results that aren't ready stay in the list for a later pass.
      for(Int i = gen.results.elms(); i-- > 0; )
      {
         ProcGenResult &result = gen.results[i];
         if(!result.ready || areaWantedState(gen.results.key(i)) != 0) continue;
         delete static_cast<Area::Data *>(result.data);
         result.data = nullptr;
         gen.results.removeAt(i);
      }
      gen.resultsLock.unlock();
   }

   File scratch;
   // Counted before any state changes: an area counts when it wants state 2 or 3 but is still at 0
   // or 1.
   pendingAreas = 0;
   if(mode == 1)
      cells.forEach([](_Cell &cell, const Ptr world) {
         WorldManager &w = *static_cast<WorldManager *>(world);
         if(const Area *const area = static_cast<const Area *>(cell.data))
            if(w.areaWantedState(area->key) >= 2 && area->state <= 1) w.pendingAreas++;
      }, this);
   else
   {
      visitRange(Around(centre, r1), scratch, false);
      for(Int i = 0; i < extraCentres.elms(); i++) visitRange(Around(extraCentres[i], r1), scratch, false);
   }

   // Comes before the state pass, so an object that crossed a border is already listed in its new
   // area when the old one is unloaded.
   objectPass();

   if(mode == 1)
   {
      // every existing area, collected first: a state change may touch the grid
      Memc<Area *> all;
      cells.forEach([](_Cell &cell, const Ptr list) {
         if(Area *const area = static_cast<Area *>(cell.data)) static_cast<Memc<Area *> *>(list)->add(area);
      }, &all);
      for(Int i = 0; i < all.elms(); i++) setAreaState(*all[i], areaWantedState(all[i]->key), scratch);
   }
   else
   {
      // Kept in a constant so that the pause taken below and its release stay paired even if
      // pendingAreas changes while areas load.
      const Bool hold = pendingAreas > 0;
      if(hold) for(Cache *cache : HeldCaches) cache->removalPause.fetch_add(1);
      // Reaches areas the rectangles below miss: when the centre jumps from 0 to 10 with radius 2,
      // those cover 7 to 13, and area 0 can only be lowered through these lists. The index is
      // tested again because a state change may shrink the list.
      for(Memc<Area *> *list : {&activeAreas, &inactiveAreas, &cachedAreas})
         for(Int i = list->elms(); i-- > 0; )
            if(i < list->elms())
            {
               Area &area = *(*list)[i];
               setAreaState(area, areaWantedState(area.key), scratch);
            }
      visitRange(Around(centre, r1), scratch, true);
      for(Int i = 0; i < extraCentres.elms(); i++) visitRange(Around(extraCentres[i], r1), scratch, true);
      // fetch_sub() returns the count before the subtraction, so 1 means the last pause has ended;
      // only then does the cache update.
      if(hold) for(Cache *cache : HeldCaches) if(cache->removalPause.fetch_sub(1) == 1) cache->update();
   }

   ProcGen::dispatch(*this);
   ProcGen::updateNavmeshBuilds(*this);

   // An entry waits while its navmesh is pending, if paths are generated. Otherwise it leaves the
   // list after one try, written or not: an area that has lost its data, or one the application
   // edits, is skipped.
   if(gen.cache.enabled)
      for(Int i = gen.toWrite.elms(); i-- > 0; )
      {
         const Vec2i key = gen.toWrite[i];
         if(gen.flags & PROCGEN_PATH)
         {
            gen.resultsLock.lock();
            const Bool pending = ProcGen::navmeshPending(*this, key);
            gen.resultsLock.unlock();
            if(pending) continue;
         }
         const _Cell *const cell = cells.find(key.x, key.y);
         const Area *const area = cell ? static_cast<const Area *>(cell->data) : nullptr;
         if(area && area->data && !ProcGen::appEditsArea(key, procGen.areaSize, procGen.heightmapRes))
            ProcGen::writeCache(*this, key, area->data, gen.flags);
         gen.toWrite.remove(i, true);
      }

   prefetchAreas.clear();
   if(areaLoader.created() && mode == 0)
   {
      // Looks one ring beyond the state pass for unloaded areas that want state 1. Rings of nearby
      // centres can overlap, so Listed() keeps an area from being queued twice.
      const auto ring = [&](const Vec2i &c) {
         const Recti r = Around(c, r2);
         for(Int y = r.min.y; y <= r.max.y; y++)
            for(Int x = r.min.x; x <= r.max.x; x++)
               if(const _Cell *const cell = cells.find(x, y))
                  if(Area *const area = static_cast<Area *>(cell->data))
                     if(area->state == 0 && areaWantedState(area->key) == 1 && !Listed(prefetchAreas, area)) prefetchAreas.add(area);
      };
      ring(centre);
      for(Int i = 0; i < extraCentres.elms(); i++) ring(extraCentres[i]);
      if(prefetchAreas.elms()) areaLoaderWake.signal();
   }
   worldLock.unlock();

   // Both depend on the states the pass has just set, so they come after it.
   setAreaRange();
   rebuildPathGraph();

   if(mode == 0)
   {
      // Area keys become image keys here: centre 0 with r2 = 3 and 4 areas per image spans -3 to
      // 3, which keeps images -1 and 0.
      const Recti r = Around(centre, r2);
      const Recti range{{FloorDiv(r.min.x, areasPerImage), FloorDiv(r.min.y, areasPerImage)},
                        {FloorDiv(r.max.x, areasPerImage), FloorDiv(r.max.y, areasPerImage)}};
      for(Int i = images.elms(); i-- > 0; ) if(!Inside(range, images.key(i))) images.removeAt(i);
   }
}

} // namespace TG::Game
