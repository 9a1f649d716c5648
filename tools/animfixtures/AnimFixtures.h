#pragma once
// "ANIM" files of versions 0 to 11 written field by field from the format's version table, one
// writer per key layout. What a version cannot store (scales before version 3, types before 7,
// positions in version 0, root keys before 3, matrices before 10) is left out of its file.
#include "Misc/Matrix.h"

#include <string>
#include <vector>

namespace AnimFx {

using Bytes = std::vector<TG::Byte>;

struct OrnKey   { float time; TG::Vec dir, perp; };
struct PosKey   { float time; TG::Vec pos; };
struct ScaleKey { float time; TG::Vec scale; };   // version 4 stores scale.x alone

struct Keys {
   std::vector<OrnKey>   orns;
   std::vector<PosKey>   poss;
   std::vector<ScaleKey> scales;
};

struct Bone {
   std::string name;
   TG::Byte    type = 0, typeIndex = 0, typeSub = 0;
   Keys        keys;
};

struct Event {
   std::string name;                     // raw fields take the bytes as given, cut to the field
   float       time = 0;
};

struct Anim {
   TG::Byte           flags  = 0;
   float              length = 0;
   TG::Matrix         rootStart{}, rootEnd{}; // versions 10 and 11
   Keys               root;
   std::vector<Bone>  bones;
   std::vector<Event> events;
   TG::UInt           skipped = 1;          // 36-byte blocks written where the older layouts have them
};

Bytes Write(TG::UInt version, const Anim &a);

// Two bones (a spine with every track, an upper arm with one key each), root keys, events out of
// time order, loop and linear set: what every version can show.
Anim Sample();

} // namespace AnimFx
