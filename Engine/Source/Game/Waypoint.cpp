/*
 * Loads WPNT files: magic, version, points, a mode byte and, for version 1, a name. Loading starts
 * by clearing the object and clears it again on failure, so no half-read data is left behind. The
 * cache reaches the same path through loadCache.
 */
#include "Game/Waypoint.h"
#include "File/Caches.h"
#include "File/File.h"

#include <cstring>

namespace TG {

Cache WaypointCache("Waypoint");

namespace {
// Registers the loader during static initialisation. Setup must stay below WaypointCache, because
// globals in one source file are built in order of definition.
struct WaypointCacheSetup {
   WaypointCacheSetup() { WaypointCache.setType<Waypoint>(Waypoint::loadCache); }
} const Setup;

// The count is checked against the bytes left before the list is sized: a negative or oversized
// count fails the file instead of allocating for it.
Bool ReadPoints(Mems<WaypointPoint> &points, File &f)
{
   const Int n = Int(f.getUInt());
   if(!f.ok() || n < 0 || Long(n) * Long(sizeof(WaypointPoint)) > f.left())
   {
      points.del();
      return false;
   }
   points.setNumDiscard(n);
   if(n && !f.getZeroFill(points.data(), Long(n) * Long(sizeof(WaypointPoint))))
   {
      points.del();
      return false;
   }
   return true;
}
} // namespace

void Waypoint::del()
{
   points.del();
   name.del();
   mode = 0;
}

Bool Waypoint::loadPoints(Mems<WaypointPoint> &points, File &f) { return ReadPoints(points, f); }

Bool Waypoint::load(const Str &fileName)
{
   File f;
   if(!f.read(fileName)) return del(), false;
   return load(f);
}

Bool Waypoint::load(File &f)
{
   del();
   Char8 magic[4] = {};
   if(!f.get(magic, 4) || std::memcmp(magic, "WPNT", 4)) return del(), false;
   switch(f.getVarUInt())
   {
      case 1:
         if(!loadPoints(points, f)) return del(), false;
         mode = f.getByte();
         f.getStr(name);
         break;
      case 0:
         if(!ReadPoints(points, f)) return del(), false;
         mode = f.getByte();
         name.clear();
         break;
      default: return del(), false;
   }
   // The mode and name reads aren't checked one by one; this test catches a file that ends in
   // them.
   if(!f.ok()) return del(), false;
   return true;
}

Bool Waypoint::loadCache(Ptr elm, const Str &name) { return static_cast<Waypoint *>(elm)->load(name); }

} // namespace TG
