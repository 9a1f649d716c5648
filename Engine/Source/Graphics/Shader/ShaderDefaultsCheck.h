#pragma once
// Which constants the engine's shader sources declare with an initializer inside a constant
// buffer, read once per process from the source tree, so that a reflection that lost such a
// default can fail its stage instead of leaving the constant zero.
#include "Memory/Memc.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"

#include <atomic>

namespace TG {

struct File;

struct ShaderDefaultsCheck {
   static void setup       ();             // reads TG_SHADER_DEFAULTS_CHECK and scans the sources, once per process
   static void parseSource (const Str &path); // records the file's initializers; an unreadable file records nothing
   static void parseFile   (File &f);      // the same for an open file, read whole from its start
   static Bool declaresInit(const Str8 &buffer, const Str8 &constant); // sets up on first use; false while disabled

   static std::atomic<Bool> initialized;   // set last by setup: after it the state below is only read
   static Bool              enabled;
   static SyncLock          lock;          // held for the whole set-up
   static Memc<Str8>        declared;      // "buffer/constant", each once
   static Int               count;         // entries added: the report's parsed_inits
};

} // namespace TG
