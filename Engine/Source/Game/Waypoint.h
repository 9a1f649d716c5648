#pragma once
// Waypoint: a named list of path points from a "WPNT" file, kept for the application that drives
// the world; nothing in the engine reads the points. Each point is a 16-byte record kept exactly
// as stored.
#include "Memory/Mems.h"
#include "Misc/Str.h"

namespace TG {

struct File;

struct WaypointPoint {
   Byte raw[16];
};
static_assert(sizeof(WaypointPoint) == 16);

struct Waypoint {
   Byte                mode = 0;           // a byte of the file, kept
   Str                 name;               // empty for version 0 files
   Mems<WaypointPoint> points;             // in file order

   void del();
   Bool load(const Str &name);             // a "WPNT" file of version 0 or 1; false leaves it empty
   Bool load(File &f);                     // the same from the magic on

   static Bool loadPoints(Mems<WaypointPoint> &points, File &f); // an int32 count and the records; false leaves none
   static Bool loadCache (Ptr elm, const Str &name);
};

} // namespace TG
