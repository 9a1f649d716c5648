#pragma once
// Where opening by name meets the pak set: the lookup that File::read, File::readFromPaks and the
// existence tests make before the disk. The lock is held around the lookup only: the pak and the
// entry found stay valid without it, the tree node does not.
#include "Misc/Base.h"

namespace TG {

struct Pak;
struct PakEntry;
struct Str;

struct PakSetHit {                 // what the lookup found
   const PakEntry *entry = nullptr;
   const Pak      *pak   = nullptr;
};

Bool FindInPakSet(const Str &name, PakSetHit *hit = nullptr);

} // namespace TG
