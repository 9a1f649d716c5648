/*
 * Manages the world's grid of areas: the state each area should have, the rectangle of cells that
 * is kept, and setup and teardown. Distance to the nearest centre gives the wanted state, and the
 * radius behind it follows from the area size. The area lists are walked and cleared under
 * worldLock, and the destructor ends the loader thread before it frees the areas.
 */
#include "Game/World.h"

#include "Application/Error.h"
#include "Graphics/Display/Display.h"
#include "Misc/Number.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <climits>

namespace TG::Game {
namespace {

constexpr Flt ViewRange    = 100.0f;      // world units the areas around a centre must cover
constexpr Int MaxKeepSpan  = 0x4000;      // areas per axis the kept rectangle must stay below

Bool LoadAreaImage(Image &image, const Vec2i &key, const Ptr world)
{
   const WorldManager &w = *static_cast<const WorldManager *>(world);
   if(!w.imageFolder.is()) return true;
   Str file = w.imageFolder;
   file += "/";
   file += key.x;
   file += ", ";
   file += key.y;
   image.load(file);                       // a missing image stays empty
   return true;
}

void ShadersResetHook() { World.onShadersReset(); }

Int Clamped(const Long v) { return Int(std::clamp<Long>(v, INT_MIN, INT_MAX)); }

// first is needed because the rectangles start inverted, from (0, 0) to (-1, -1); a plain minimum
// and maximum would stretch them towards the origin.
void Extend(Recti &r, Bool &first, const Vec2i &p)
{
   if(first) { r = {p, p}; first = false; return; }
   r.min.x = std::min(r.min.x, p.x); r.min.y = std::min(r.min.y, p.y);
   r.max.x = std::max(r.max.x, p.x); r.max.y = std::max(r.max.y, p.y);
}

Str CornerText(const Vec2i &p)
{
   Str t;
   t += p.x;
   t += ", ";
   t += p.y;
   return t;
}

} // namespace


// Built before anything of the world may run, after the display it hooks into (its definition
// comes first in this module).
WorldManager World;

Int WorldManager::ProcGenFlagsFromEnvironment()
{
   static const Int flags = [] {
      Int f = PROCGEN_MESH | PROCGEN_PHYS | PROCGEN_PATH | PROCGEN_WATER;
      // Collision-only replaces the whole set, so it comes before the two tests that take bits
      // away: with it on and TG_PROCGEN_PATH=0, only PROCGEN_PHYS is left.
      if(CChar8 *const v = Platform::GetEnv("TG_PROCGEN_COLLISION_ONLY"); v && TextToInt(v) != 0) f = PROCGEN_PHYS | PROCGEN_PATH;
      if(CChar8 *const v = Platform::GetEnv("TG_PROCGEN_PATH"); v && TextToInt(v) == 0) f &= ~PROCGEN_PATH;
      if(CChar8 *const v = Platform::GetEnv("TG_PROCGEN_WATER"); v && TextToInt(v) == 0) f &= ~PROCGEN_WATER;
      return f;
   }();
   return flags;
}

WorldManager::WorldManager() : images(LoadAreaImage, this)
{
   cells.user       = this;
   cells.create     = Area::CellCreate;
   cells.deleteData = Area::CellDelete;
   if(this == &World) D.shaderHook = ShadersResetHook; // the one manager of the process
   gen.flags        = ProcGenFlagsFromEnvironment();
   procGen.reset();
   pathGrid.create();
   updateRadius();
}

WorldManager::~WorldManager()
{
   areaLoader.stop();
   // A paused loader can't act on the stop request, so it is resumed. The lock taken below is
   // released before the wait, since a loader that needs it to finish would otherwise block for
   // good.
   if(areaLoader.paused()) areaLoader.resume();
   worldLock.lock();
   prefetchAreas.clear();
   worldLock.unlock();
   areaLoaderWake.signal();
   areaLoader.wait();
   areaLoader.del();
   del();
   if(this == &World && D.shaderHook == ShadersResetHook) D.shaderHook = nullptr; // the display may outlive the world
}

void WorldManager::updateRadius()
{
   if(viewRange == ViewRange) return;
   viewRange = ViewRange;
   const Int old = radius;
   // An areaSize of 32 gives 3.125 + 2.2, so radius 5, and squared limits of 30, 48 and 63. The
   // middle margin is 0.5 plus the square root of 2, a diagonal step, so all eight neighbours of a
   // near area are within the middle limit.
   radius = Int(ViewRange / procGen.areaSize + 2.2f);
   const Flt r = Flt(radius);
   nearDist2   = Int((r + 0.5f)       * (r + 0.5f)       + 0.5f);
   middleDist2 = Int((r + 1.9142135f) * (r + 1.9142135f) + 0.5f);
   farDist2    = Int((r + 2.9142137f) * (r + 2.9142137f) + 0.5f);
   if(mode == 0 && started && radius != old) update();
}

Int WorldManager::areaWantedState(const Vec2i &key)const
{
   if(mode == 1) return 3;
   if(mode == 2) return 0;
   const auto dist2 = [&](const Vec2i &c) {
      const Long dx = Long(key.x) - c.x, dy = Long(key.y) - c.y;
      return dx * dx + dy * dy;
   };
   // The nearest centre decides. With radius 5, offset (5, 2) has d = 29 and state 3, (5, 3) has
   // 34 and state 2, (7, 0) has 49 and state 1, and (8, 0) has 64 and state 0.
   Long d = dist2(centre);
   for(Int i = 0; i < extraCentres.elms(); i++) d = std::min(d, dist2(extraCentres[i]));
   if(d <= nearDist2)   return 3;
   if(d <= middleDist2) return 2;
   if(d <= farDist2)    return 1;
   return 0;
}

void WorldManager::setAreaRange()
{
   switch(mode)
   {
      case 0:
         activeRect = {{Clamped(Long(centre.x) - radius), Clamped(Long(centre.y) - radius)}, {Clamped(Long(centre.x) + radius), Clamped(Long(centre.y) + radius)}};
         // A margin of 2 is enough for the outer rings around centre, because farDist2 ends short
         // of radius + 3.
         keepRect   = {{Clamped(Long(activeRect.min.x) - 2), Clamped(Long(activeRect.min.y) - 2)}, {Clamped(Long(activeRect.max.x) + 2), Clamped(Long(activeRect.max.y) + 2)}};
         break;
      case 1:
         keepRect = {{0, 0}, {0, 0}};
         cells.bounds(keepRect);
         activeRect = keepRect;
         break;
      default:
      {
         // In this mode the rectangles follow what is loaded: areas in state 3 set the active one,
         // and areas in a nonzero state the kept one.
         struct Walk { Recti active{{0, 0}, {-1, -1}}, keep{{0, 0}, {-1, -1}}; Bool firstActive = true, firstKeep = true; } walk;
         cells.forEach([](_Cell &cell, const Ptr context) {
            Walk &w = *static_cast<Walk *>(context);
            const Area *const area = static_cast<const Area *>(cell.data);
            if(!area || !area->state) return;
            if(area->state == 3) Extend(w.active, w.firstActive, area->key);
            Extend(w.keep, w.firstKeep, area->key);
         }, &walk);
         activeRect = walk.active;
         keepRect   = walk.keep;
         break;
      }
   }
   const Long width = Long(keepRect.max.x) - keepRect.min.x, height = Long(keepRect.max.y) - keepRect.min.y;
   // Tested before cells.resizeTable gets the rectangle, so an oversized one ends the program
   // instead.
   if(width >= MaxKeepSpan || height >= MaxKeepSpan)
   {
      Str text = "Loaded 'Game.Area' coverage exceeds allowed memory limits!\nLoaded Area coordinates:\n";
      text += "Min: ";          text += CornerText(keepRect.min);
      text += ", Max: ";        text += CornerText(keepRect.max);
      text += "\nWidth: ";      text += width;
      text += ", Height: ";     text += height;
      text += "\nTotal Areas: "; text += width * height;
      FatalExit(text);
   }
   cells.resizeTable(keepRect);
}

// Returns null for an area that is outside the active rectangle, not present or not in state 3, so
// callers must test the result.
Area::Data *WorldManager::activeAreaData(const Vec2i &key)
{
   if(key.x < activeRect.min.x || key.x > activeRect.max.x || key.y < activeRect.min.y || key.y > activeRect.max.y) return nullptr;
   const _Cell *const cell = cells.find(key.x, key.y);
   const Area *const area = cell ? static_cast<const Area *>(cell->data) : nullptr;
   return area && area->state == 3 ? area->data : nullptr;
}

void WorldManager::onShadersReset()
{
   worldLock.lock();
   for(Memc<Area *> *list : {&activeAreas, &inactiveAreas, &cachedAreas})
      for(Int i = 0; i < list->elms(); i++)
         if(Area::Data *const data = (*list)[i]->data)
         {
            data->mesh.setShaderAll();
            data->shadersReset();
         }
   worldLock.unlock();
}

void WorldManager::del()
{
   // An unnamed world counts as already deleted; name is cleared near the end, so a second call
   // returns here.
   if(!name.is()) return;
   gen.stop();
   worldLock.lock();
   objectPass();
   // Areas are unloaded while the cells still lead to them; the lists, which hold bare pointers,
   // are cleared afterwards.
   cells.forEach([](_Cell &cell, const Ptr world) {
      if(Area *const area = static_cast<Area *>(cell.data)) static_cast<WorldManager *>(world)->unloadArea(*area);
   }, this);
   for(Int i = 0; i < objClasses.elms(); i++) if(MapCore *const objects = objClasses[i].objects) objects->del();
   activeRect = keepRect = {{0, 0}, {-1, -1}};
   activeAreas.clear();
   inactiveAreas.clear();
   cachedAreas.clear();
   prefetchAreas.clear();
   navMesh.stopWorker();
   navMesh.del();
   cells.resizeTable(activeRect);
   cells.table.del();
   cells.del();
   pathNodes.clear();
   pathLinks.clear();
   decals.clear();
   images.del();
   imageFolder.del();
   areasPerImage = 1;
   imageScale    = 1.0f;
   procGen.reset();
   name.del();
   folder.del();
   centre  = {0, 0};
   started = 0;
   Time.skip = std::max<Byte>(Time.skip, 1);
   worldLock.unlock();
}

} // namespace TG::Game
