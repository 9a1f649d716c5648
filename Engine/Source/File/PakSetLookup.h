#pragma once
// Where opening by name meets the pak set: the lookup that File::read, File::readFromPaks and the
// existence tests make before the disk, and the open of what it finds. No pak can be mounted
// yet, so every name is not found and opening by name goes straight to the disk.
#include "Misc/Base.h"

namespace TG {

struct Cipher;
struct File;
struct Pak;
struct PakEntry;
struct Str;

struct PakSetHit {                 // what the lookup found
   const PakEntry *entry = nullptr;
   Pak            *pak   = nullptr;
};

Bool FindInPakSet (const Str &name, PakSetHit *hit = nullptr);  // the pak set's lock is held around the lookup only
Bool OpenPakSetHit(File &f, const PakSetHit &hit, Cipher *cipher, Bool *processed, Bool allowStream); // opens the entry found

} // namespace TG
