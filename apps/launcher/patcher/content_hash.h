#pragma once
// The SHA-256 the patcher names objects and installed files by, fed in pieces of any size. It runs on
// the engine's digest, which uses the processor's SHA instructions where it has them: every byte of an
// update is hashed when it arrives and again when it is read back from disk.
#include "Misc/Hash.h"

#include <cstddef>
#include <string>

class ContentHash {
public:
   void        update(const void *bytes, std::size_t length);
   std::string hex   ();                 // 64 lower-case hex digits; the hash takes nothing more afterwards

private:
   TG::SHA256 digest_;
};
