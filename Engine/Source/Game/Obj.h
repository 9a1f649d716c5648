#pragma once
// A live world object: an application's class derived from Obj, held by its class's map of live
// objects (keyed by its id) and listed in the area its position lies in. An Obj-derived class used
// as a map element must have Obj as its first base, so the element's address is the object's.
#include "Misc/UID.h"
#include "Misc/Vec.h"

namespace TG {

struct File;
struct Object;

namespace Game {

struct Area;
struct WorldManager;

struct Obj {
   Byte  noStash    = 0;                   // never written to a stash (authored OF_CONST objects, made again at every load)
   Int   classIndex = -1;                  // where its class stood in the world's registry last time it was looked up
   UID   guid;                             // its key in the class map
   Area *area       = nullptr;             // the area it is listed in

   Obj() = default;
   virtual ~Obj();                         // leaves its area's list
   Obj(const Obj &) = delete;
   Obj &operator=(const Obj &) = delete;

   virtual void create    (const Object &) {} // from a designer's record
   virtual Bool canBeSaved() { return true; } // whether it is kept with its area
   virtual Vec  pos       () { return {0, 0, 0}; } // render space
   virtual void onCreated () {}            // once, after creation from a record or saved state
   virtual void deactivate() {}
   virtual void activate  () {}
   virtual Bool save      (File &) { return true; }
   virtual Bool load      (File &) { return true; }

   Bool updateArea();                      // false: the object must leave the live world (its class map drops it)
   void setArea   (Area *to);              // between the two areas' lists; both count a change
};

} // namespace Game
} // namespace TG
