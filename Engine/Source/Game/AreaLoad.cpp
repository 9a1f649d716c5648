#include "Game/World.h"

#include "File/File.h"
#include "File/FileSystem.h"
#include "Game/Chunks.h"
#include "Game/Enum.h"
#include "Game/Obj.h"
#include "Graphics/Lighting/EnvState.h"
#include "Graphics/Lighting/GI.h"
#include "Game/ProcGenWorld.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Platform/Platform.h"
#include "Misc/Time.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <typeinfo>

namespace TG::Game {
namespace {

constexpr Int  AreaSaveBlockBytes = 64 * 1024;
constexpr Char8 StashMagic[4]     = {'C', 'H', 'N', 'K'};

// Searched from the end, the last element filling the hole: the lists keep no order.
template<typename T> void RemoveFrom(Memc<T *> &list, const T *elm)
{
   for(Int i = list.elms(); i-- > 0; )
      if(list[i] == elm)
      {
         list.remove(i, false);
         return;
      }
}

// A version-1 stash chunk is named by the class's 16-byte id laid into 8 UTF-16 units.
Str IdName(const UID &id)
{
   Str name;
   name.reserve(8);
   for(Int i = 0; i < 8; i++) name += Char(id.b[2 * i] | (id.b[2 * i + 1] << 8));
   return name;
}

UID NameId(const Str &name)
{
   UID id;
   for(Int i = 0; i < 8; i++)
   {
      const Char c = name[i];
      id.b[2 * i]     = Byte(c & 0xFF);
      id.b[2 * i + 1] = Byte(c >> 8);
   }
   return id;
}

} // namespace

Str WorldManager::areaFileName(const Vec2i &key)const
{
   Str name = folder;
   name += "Area/";
   name += key;
   return name;
}

UID WorldManager::ClassTypeId(const Int classIndex)
{
   return classIndex >= 0 && classIndex < ObjType.elms.elms() ? ObjType.elms[classIndex].id : UID();
}

Int WorldManager::classIndexOf(Obj &obj)const
{
   const auto is = [&](const Int i) { return objClasses[i].type && *objClasses[i].type == typeid(obj); };
   if(obj.classIndex >= 0 && obj.classIndex < objClasses.elms() && is(obj.classIndex)) return obj.classIndex;
   obj.classIndex = -1;
   for(Int i = objClasses.elms(); i-- > 0; ) if(is(i)) { obj.classIndex = i; break; }
   return obj.classIndex;
}

void WorldManager::advanceProgress()
{
   if(pendingAreas > 0) loadProgress = std::clamp(loadProgress + 1.0f / Flt(pendingAreas), 0.0f, 1.0f);
}

void WorldManager::areaChanged(const Vec2i &key)
{
   const Flt a = procGen.areaSize;
   if(a <= 0) return;
   AddEnvDirtyArea(this, {Flt(key.x * Dbl(a) - origin.x + a / 2), 0, Flt(key.y * Dbl(a) - origin.z + a / 2), a});
}

void WorldManager::deleteData(Area &area)
{
   delete area.data;
   area.data = nullptr;
}

// The area file alone (target 4, and the first step of a load from state 0). A damaged file keeps
// what its reader produced; the log line says which file it was.
void WorldManager::readAreaFile(Area &area, File &scratch)
{
   const Str name = areaFileName(area.key);
   if(scratch.read(name, cipher))
   {
      area.data = dataFactory(&area);
      if(!area.data->load(scratch)) LogLine(Str("Area data read failed: ") + name);
      if(procGen.procGenOn && area.data->empty()) deleteData(area);
   }
   scratch.del();
}

void WorldManager::destroyObj(Obj &obj, MapCore *map)
{
   RemoveFrom(newObjs, &obj);
   if(Area *const a = obj.area)
   {
      RemoveFrom(a->objs, &obj);
      a->advanceChanges();
      obj.area = nullptr;
   }
   if(map) { map->removeElm(&obj); return; }
   const Int ci = obj.classIndex;
   if(ci >= 0 && ci < objClasses.elms() && objClasses[ci].objects) objClasses[ci].objects->removeElm(&obj);
}

// Demotion and unload: every object leaves the live world (its class map destroys it); one whose
// class cannot be found is only dropped from the list.
void WorldManager::dropObjects(Area &area)
{
   for(Int i = area.objs.elms(); i-- > 0; )
   {
      Obj &obj = *area.objs[i];
      obj.area = nullptr;
      RemoveFrom(newObjs, &obj);
      const Int ci = obj.classIndex;
      if(ci >= 0 && ci < objClasses.elms() && objClasses[ci].objects) objClasses[ci].objects->removeElm(&obj);
   }
   area.advanceChanges();
   area.objs.del();
}

// One chunk at the stash's end. A failed save cuts its partial chunk off again, so the objects
// before and after it stay readable.
Bool WorldManager::stashObject(Area &area, Obj &obj)
{
   if(obj.noStash || !obj.canBeSaved()) return true;
   const UID id = ClassTypeId(classIndexOf(obj));
   if(!id.is()) return true;
   File &stash = area.stash;
   stash.setPos(stash.size());
   if(!stash.pos()) stash.put(StashMagic, 4);
   const Long start = stash.pos();
   Bool saved;
   {
      ChunkWriter writer(stash);
      File *const body = writer.begin(IdName(id), 1);
      saved = body && obj.save(*body);
      writer.end();
   }
   if(!saved)
   {
      stash.setSize(start);
      stash.setPos(start);
   }
   return saved && stash.ok();
}

Bool WorldManager::stashObjects(Area &area)
{
   area.stash.reset();
   Bool ok = true;
   for(Int i = 0; i < area.objs.elms(); i++) if(!stashObject(area, *area.objs[i])) ok = false;
   return ok && area.stash.ok();
}

Bool WorldManager::createObj(Area &area, const Bool activate, const Int classIndex, File &saved)
{
   if(classIndex < 0 || classIndex >= objClasses.elms()) return false;
   MapCore *const map = objClasses[classIndex].objects;
   if(!map) return false;
   const UID zero;
   Ptr const elm = map->getElm(&zero);
   if(!elm) return false;
   Obj &obj = *static_cast<Obj *>(elm);
   obj.noStash    = 0;
   obj.classIndex = classIndex;
   if(!obj.load(saved))
   {
      map->removeElm(elm);
      return false;
   }
   map->replaceKey(&zero, &obj.guid);
   obj.onCreated();
   obj.setArea(&area);
   if(activate) obj.activate(); else obj.deactivate();
   newObjs.add(&obj);
   return true;
}

void WorldManager::releasePhysics(Area::Data &data)
{
   data.physActor.del();
   for(Int i = 0; i < data.embedded.elms(); i++) data.embedded[i].actor.del();
   for(Int i = 0; i < data.instanced.elms(); i++)
      for(Int j = 0; j < data.instanced[i].instances.elms(); j++) data.instanced[i].instances[j].actor.del();
   data.scatterActors.del();
}

// Static actors in collision group 31, moved to the area's corner when the data is tile-relative;
// an embedded or instanced body is scaled by the lengths of its matrix's axes.
void WorldManager::createPhysics(Area &area, Area::Data &data)
{
   constexpr Int AreaGroup = 31;
   const Dbl a = procGen.areaSize;
   const Vec offset = data.tileRel ? Vec(Flt(area.key.x * a - origin.x), 0, Flt(area.key.y * a - origin.z)) : Vec(0, 0, 0);
   const auto place = [&](Actor &actor, const PhysBody &body, Matrix m) {
      m.pos.x += offset.x; m.pos.y += offset.y; m.pos.z += offset.z;
      actor.create(body, Vec(m.x.length(), m.y.length(), m.z.length()));
      actor.matrix(m);
      actor.group(AreaGroup);
   };
   Matrix identity;
   identity.identity();
   if(data.phys.parts.elms()) place(data.physActor, data.phys, identity);
   for(Int i = 0; i < data.embedded.elms(); i++)
      if(const PhysBody *const body = data.embedded[i].phys) place(data.embedded[i].actor, *body, data.embedded[i].matrix);
   for(Int i = 0; i < data.instanced.elms(); i++)
      if(const PhysBody *const body = data.instanced[i].phys)
         for(Int j = 0; j < data.instanced[i].instances.elms(); j++) place(data.instanced[i].instances[j].actor, *body, data.instanced[i].instances[j].matrix);

   // scattered items: their bodies by type from the generator's table, else the world's two
   if(!ProcGen::scatterPhysicsOn() || !data.scatter.elms()) return;
   data.scatterActors.setNum(data.scatter.elms());
   for(Int i = 0; i < data.scatter.elms(); i++)
   {
      const Area::Data::ScatterItem &item = data.scatter[i];
      const PhysBody *body = nullptr;
      if(ProcGen::scatterTypes.elms()) { if(item.type < ProcGen::scatterBodies.elms()) body = ProcGen::scatterBodies[item.type]; }
      else if(item.type < 2) body = scatterBody[item.type];
      if(!body) continue;
      const Flt c = std::cos(item.rotation) * item.scale, s = std::sin(item.rotation) * item.scale;
      Matrix m;
      m.x   = Vec(c, 0, -s);
      m.y   = Vec(0, item.scale, 0);
      m.z   = Vec(s, 0, c);
      m.pos = item.pos;
      place(data.scatterActors[i], *body, m);
   }
}

// Generation's result for an area still without data; false when it must wait (queued again).
Bool WorldManager::takeGenerated(Area &area)
{
   if(gen.takePerUpdate < 1) { ProcGen::queueArea(*this, area); return false; }
   gen.resultsLock.lock();
   ProcGenResult *const result = gen.results.find(area.key);
   if(!result || !result->ready)
   {
      gen.resultsLock.unlock();
      ProcGen::queueArea(*this, area);
      return false;
   }
   Area::Data *const data = static_cast<Area::Data *>(result->data);
   const Bool fromCache = result->fromCache;
   result->data = nullptr;
   gen.results.remove(area.key);
   gen.takePerUpdate--;
   gen.resultsLock.unlock();
   if(!data) { ProcGen::queueArea(*this, area); return false; }

   if(data->mesh.meshes.elms())
   {
      data->mesh.createRenderAll();
      data->mesh.setShaderAll();
   }
   if((gen.flags & PROCGEN_WATER) && !gen.waterOverride)
      ProcGen::buildAreaWater(*this, area.key, data, ProcGen::seaLevel(*this), procGen.areaSize);
   data->area = &area;
   area.data  = data;
   if(gen.flags & PROCGEN_PATH) ProcGen::queueNavmesh(*this, area.key);
   if(gen.cache.enabled)
   {
      if(fromCache) gen.fromCacheCount++;
      else
      {
         gen.builtCount++;
         if(gen.flags & PROCGEN_PATH) gen.toWrite.add(area.key);
      }
   }
   return true;
}

void WorldManager::loadArea(Area &area, const Bool activate, File &scratch)
{
   if(area.state != 0 && area.state != 1) return;
   areaChanged(area.key);
   if(area.state == 0) readAreaFile(area, scratch);
   if(!area.data && procGen.procGenOn && mode != 1 && !takeGenerated(area)) return;

   // authored objects: all on the first load, afterwards only the OF_CONST ones, which are never stashed
   if(Area::Data *const data = area.data)
      for(Int i = data->objects.elms(); i-- > 0; )
      {
         const Area::Data::ObjectRecord &record = data->objects[i];
         if(record.obj.embed != EMBED_NONE) continue;
         const Bool constant = (record.obj.flags & OF_CONST) != 0;
         if(area.loadedOnce && !constant) continue;
         const Int ci = ObjType.find(record.obj.type);
         if(ci < 0 || ci >= objClasses.elms() || !objClasses[ci].objects) continue;
         MapCore &map = *objClasses[ci].objects;
         Int at;
         const Bool existed = map.binarySearch(&record.guid, at) != nullptr;
         Ptr const elm = map.getElm(&record.guid);
         if(!elm || existed) continue;
         Obj &obj = *static_cast<Obj *>(elm);
         obj.noStash    = constant;
         obj.classIndex = ci;
         obj.guid       = record.guid;
         obj.create(record.obj);
         obj.onCreated();
         obj.setArea(&area);
         if(activate) obj.activate(); else obj.deactivate();
         newObjs.add(&obj);
      }

   // stashed objects
   {
      File &stash = area.stash;
      stash.setPos(0);
      Char8 magic[4];
      if(stash.size() >= 4 && stash.get(magic, 4) && !std::memcmp(magic, StashMagic, 4))
      {
         ChunkReader reader(&stash);
         while(File *const body = reader.next())
         {
            Int ci;
            if(reader.version() == 1 && reader.name().length() == 8) ci = ObjType.find(NameId(reader.name()));
            else if(reader.version() == 0) ci = ObjType.find(reader.name().data() ? reader.name().data() : u"");
            else continue;
            createObj(area, activate, ci, *body);
         }
      }
      stash.reset();
      stash.restoreOk();
   }

   if(area.state == 1) RemoveFrom(cachedAreas, &area);
   if(activate) { activeAreas.add(&area);   area.state = 3; }
   else         { inactiveAreas.add(&area); area.state = 2; }

   if(area.data && HasScene()) createPhysics(area, *area.data);
   navMesh.setCellTile(area.data ? area.data->pathMesh : nullptr, area.key, true);
   if(Area::Data *const data = area.data)
   {
      data->loaded();
      if(activate) data->activate(); else data->deactivate();
   }
   area.loadedOnce = 1;
   advanceProgress();
   Time.skip = std::max<Byte>(Time.skip, 1);
}

// The data goes to a memory file first: the old file is replaced only by a complete one.
void WorldManager::saveAreaData(Area &area)
{
   const Str name = areaFileName(area.key);
   File file;
   file.writeMemBlocks(AreaSaveBlockBytes);
   Str dir = folder;
   dir += "Area/";
   Bool ok = area.data->save(file) && file.ok();
   if(ok)
   {
      CreateDirectories(dir);
      file.setPos(0);
      ok = SafeOverwrite(file, name, nullptr, cipher);
   }
   if(!ok) LogLine(Str("Area data save failed: ") + name);
}

void WorldManager::unloadArea(Area &area)
{
   if(area.state < 1 || area.state > 3) return;
   areaChanged(area.key);
   if(area.state > 1) stashObjects(area);
   navMesh.setCellTile(nullptr, area.key, true);
   if(area.data)
   {
      if(!noSave && area.data->needsSave()) saveAreaData(area);
      deleteData(area);
   }
   dropObjects(area);
   switch(area.state)
   {
      case 1: RemoveFrom(cachedAreas,   &area); break;
      case 2: RemoveFrom(inactiveAreas, &area); break;
      case 3: RemoveFrom(activeAreas,   &area); break;
   }
   area.state = 0;
}

void WorldManager::setAreaState(Area &area, const Int target, File &scratch)
{
   if(frozen) return;
   const Int state = area.state;
   switch(target)
   {
      case 0: if(state >= 1 && state <= 3) unloadArea(area); break;
      case 1:
         if(state != 2 && state != 3) break;
         GIRT.removeAreaInstance(area.data, state);
         if(Area::Data *const data = area.data)
         {
            data->physicsReleasing();
            releasePhysics(*data);
         }
         stashObjects(area);
         navMesh.setCellTile(nullptr, area.key, true);
         dropObjects(area);
         RemoveFrom(state == 3 ? activeAreas : inactiveAreas, &area);
         cachedAreas.add(&area);
         area.state = 1;
         break;
      case 2:
      case 3:
         if(state <= 1) loadArea(area, target == 3, scratch);
         else if(state != target)
         {
            for(Int i = area.objs.elms(); i-- > 0; ) if(target == 3) area.objs[i]->activate(); else area.objs[i]->deactivate();
            RemoveFrom(target == 3 ? inactiveAreas : activeAreas, &area);
            (target == 3 ? activeAreas : inactiveAreas).add(&area);
            area.state = target;
            if(Area::Data *const data = area.data) { if(target == 3) data->activate(); else data->deactivate(); }
         }
         break;
      case 4:
         if(state != 0) break;
         readAreaFile(area, scratch);
         cachedAreas.add(&area);
         area.state = 1;
         advanceProgress();
         break;
   }
}

} // namespace TG::Game
