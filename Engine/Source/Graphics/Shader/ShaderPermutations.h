#pragma once
// The permutation catalogue: for each compile group, the dimensions its variants are made of and
// how many values each takes, with the report that multiplies them out.
#include "Memory/Memc.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"

namespace TG {

struct ShaderPermDimension {
   Str8 group;                             // the compile group's name
   Str8 name;                              // the dimension, usually a define
   Int  values = 0;                        // how many values it takes; 0 counts as 1
};

struct ShaderPermCatalog {
   Memc<ShaderPermDimension> dimensions;   // in the order they were recorded
   Bool                      newEntries = false; // set by whoever records; the report clears it
   SyncLock                  lock;         // guards both, held by the report for its whole output
};

extern ShaderPermCatalog ShaderPerms;

// With TG_PERM_LOG set and not starting with '0', logs each batch of new entries once: per group its
// dimensions and the variant count they multiply to.
void LogShaderPermutations();

} // namespace TG
