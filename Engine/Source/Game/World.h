#pragma once
// The world manager: the one owner of every area (through the cell grid), of the rectangle of
// areas kept in memory around the centres, and of what the areas share. Built at start-up and
// destroyed at exit; it works only once an application opens a world (fills the public fields
// below: name, folder, mode, centres, started, procGenOn, object classes, data factory, cipher)
// and drives it.
#include "Game/Area.h"
#include "Game/AreaData.h"
#include "Game/Cells.h"
#include "Game/Decals.h"
#include "Game/NavMesh.h"
#include "Game/Obj.h"
#include "Game/PathGraph.h"
#include "Game/ProcGen.h"
#include "Graphics/Image/Image.h"
#include "Memory/Map.h"
#include "Memory/Memc.h"
#include "Misc/Shape.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Thread.h"

#include <typeinfo>

namespace TG {
struct Cipher;
namespace Game {

struct ObjClass {                          // one per ObjType element, at its index
   const std::type_info *type    = nullptr;
   MapCore              *objects = nullptr; // live objects of the class by GUID; not owned
};

using AreaDataFactory = Area::Data *(*)(Area *area); // makes the data object of a loading area

struct WorldManager {
   // area images
   Int                                 areasPerImage = 1;   // areas covered by one image side
   Flt                                 imageScale    = 1.0f;
   Str                                 imageFolder;
   Map<Vec2i, Image, CompareAreaKeys>  images;               // "x, y" under the folder, loaded on get
   Cipher                             *cipher        = nullptr; // for every area-file open and save
   Str                                 name;                // a world is open while this is not empty
   Str                                 folder;              // holds "Area/"
   Int                                 mode    = 0;         // 0 around the centres, 1 every area active, 2 manual
   Byte                                noSave  = 0;         // unloading writes no area file
   Byte                                started = 0;         // radius changes run an update
   Byte                                frozen  = 0;         // every state change ignored
   Byte                                spare   = 0;
   Flt                                 loadProgress = 0;    // 0..1
   Int                                 pendingAreas = 0;
   Int                                 radius = 0;          // in areas
   Int                                 nearDist2 = 0, middleDist2 = 0, farDist2 = 0; // squared-distance limits of states 3, 2, 1
   Flt                                 viewRange = 0;       // what radius and limits were computed from
   Vec2i                               centre{0, 0};
   Memc<Vec2i>                         extraCentres;
   VecD                                origin{0, 0, 0};     // subtracted from area positions for rendering
   Memc<ObjClass>                      objClasses;
   Memc<Obj *>                         newObjs;
   Recti                               activeRect{{0, 0}, {-1, -1}}, keepRect{{0, 0}, {-1, -1}}; // inclusive
   Memc<Area *>                        activeAreas, inactiveAreas, cachedAreas; // states 3, 2, 1
   Memc<Area *>                        prefetchAreas;       // unloaded areas the loader thread reads ahead
   AreaDataFactory                     dataFactory = PlainAreaData;
   Cells                               cells;               // one Area per cell
   NavMesh                             navMesh;
   ProcGenSettings                     procGen;
   PathGrid                            pathGrid;
   Memc<PathNode>                      pathNodes;
   Memc<PathLink>                      pathLinks;
   SyncLock                            worldLock;           // the update, state changes, the shader hook, clear
   Thread                              areaLoader;          // never started in this system; stopped all the same
   SyncEvent                           areaLoaderWake{true};
   ProcGenState                        gen;
   WorldDecals                         decals;
   PhysBody                           *scatterBody[2] = {}; // the built-in scatter mode's bodies of types 0 and 1; not owned, null unless an application sets them

   WorldManager();
  ~WorldManager();                         // the loader thread stopped, del, then every member
   WorldManager(const WorldManager &) = delete;
   WorldManager &operator=(const WorldManager &) = delete;

   void        updateRadius   ();          // radius and limits for the view range; an update when they changed in a started mode-0 world
   Int         areaWantedState(const Vec2i &key)const; // 0..3
   void        update         ();          // one streaming pass
   void        setAreaRange   ();          // active and kept rectangles, the memory limit, the grid's table
   Area::Data *activeAreaData (const Vec2i &key); // null outside the active rectangle and below state 3
   void        onShadersReset ();          // the display re-selected the shaders of the "Mesh" cache
   void        objectPass     ();          // every live object re-checks its area
   void        setAreaState   (Area &area, Int target, File &scratch); // 0..3 a state, 4 the file only; nothing while frozen
   void        loadArea       (Area &area, Bool activate, File &scratch); // 0 or 1 to 3 (activate) or 2
   void        unloadArea     (Area &area); // to state 0: objects stashed, data saved when asked and deleted
   void        areaChanged    (const Vec2i &key); // the environment told the area's square changed
   Bool        stashObjects   (Area &area); // false when an object's save or the stash failed; the others are stashed all the same
   void        deleteData     (Area &area);
   Bool        createObj      (Area &area, Bool activate, Int classIndex, File &saved); // from saved state; false leaves nothing behind
   void        rebuildPathGraph();         // node and link lists over the loaded areas
   Str         areaFileName   (const Vec2i &key)const; // folder + "Area/" + "x, y"

   // the steps the operations above share
   Bool        stashObject    (Area &area, Obj &obj); // one chunk appended; false only for a failed save or stash
   Int         classIndexOf   (Obj &obj)const; // checked against the registry, searched again when stale; -1 when absent
   void        destroyObj     (Obj &obj, MapCore *map = nullptr); // out of newObjs, its area and its class map (map, else the one of its class index)
   static UID  ClassTypeId    (Int classIndex); // ObjType's id of the class, zero outside the enum
   void        del            ();          // the open world closed; nothing when none is open

   static Int  ProcGenFlagsFromEnvironment(); // read once per process

private:
   void advanceProgress();
   void readAreaFile   (Area &area, File &scratch);
   void saveAreaData   (Area &area);
   void dropObjects    (Area &area);
   void releasePhysics (Area::Data &data);
   void createPhysics  (Area &area, Area::Data &data);
   Bool takeGenerated  (Area &area);
   void visitRange     (const Recti &rect, File &scratch, Bool setStates);
};

extern WorldManager World;

} // namespace Game
} // namespace TG
