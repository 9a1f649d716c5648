#pragma once
// The process-wide data path that relative names fall back to, and making paths absolute.
// The data path is empty or a full path ending in a separator; it is set once at start-up and
// only read afterwards, so it has no lock.
#include "Misc/Base.h"

namespace TG {

struct Str;

enum FULL_PATH_BASE : Int { BASE_CURRENT_DIR, BASE_DATA_PATH };   // MakeFullPath bases; 2 and above leave the path as it is

const Str &GetDataPath ();
void       SetDataPath (const Str &path);                    // made full, ".." resolved, a "/" appended; empty empties it
Str        MakeFullPath(const Str &path, Int base = BASE_CURRENT_DIR); // unchanged when empty or already absolute
Str        InDataPath  (const Str &name);                    // the data path joined with a relative name; empty when there is nothing to retry

} // namespace TG
