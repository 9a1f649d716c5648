#pragma once
// Whether a name exists in the file system, telling "nothing there" apart from a lookup that failed.

namespace TG::Platform {

enum EntryLookupResult : int { ENTRY_MISSING = 0, ENTRY_EXISTS = 1, ENTRY_LOOKUP_FAILED = -1 };

// The entry itself (a link is not followed). Missing: no such name, or a folder of the path is
// missing or is not a folder.
int LookupEntry(const char *path);

} // namespace TG::Platform
