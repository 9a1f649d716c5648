#pragma once
// One square of the streamed world, found by its key; it lives from the grid's first visit of its
// position until the world is cleared, whatever its state.
#include "File/File.h"
#include "Memory/Memc.h"
#include "Misc/Vec.h"

namespace TG {
struct _Cell;
namespace Game {

struct Obj;
struct WorldManager;

struct Area {
   struct Data;                            // what an area holds in memory (Game/AreaData.h); an application may derive its own

   Byte          loadedOnce = 0;           // set at the end of every load to state 2 or 3
   Vec2i         key{0, 0};                // area coordinates
   Int           state      = 0;           // 0 unloaded, 1 cached, 2 loaded and inactive, 3 active
   Memc<Obj *>   objs;                     // the objects currently in it
   ULong         changes    = 1;           // advanced (skipping 0) when an object enters or leaves and at every unload
   File          stash;                    // saved objects as named chunks, 1 KB blocks
   ULong         user0      = 0, user1 = 0;
   Data         *data       = nullptr;     // null when absent
   WorldManager *world      = nullptr;

   Area(const Vec2i &key, WorldManager *world);
   virtual ~Area();                        // the data through its own destructor, the stash and the object list freed
   Area(const Area &) = delete;
   Area &operator=(const Area &) = delete;

   void advanceChanges() { if(!++changes) changes = 1; }

   static void CellCreate(_Cell &cell, const Vec2i &xy, Ptr world); // the grid's callbacks
   static void CellDelete(_Cell &cell);
};

} // namespace Game
} // namespace TG
