#pragma once
// File services of the patcher's placement: resolved paths, free space, exclusive creation, moves
// that never replace, execute bits and the last system error. Names are UTF-8 with "/" separators.
#include <cstdint>
#include <string>

namespace TG::Platform {

bool          ResolvedPath   (const char *path, std::string &out); // every link and "." or ".." resolved; false when missing
std::int64_t  FreeBytesAt    (const char *path);                   // available to this user; -1 when unknown
int           FileCreateNew  (const char *path);                   // write-only; fails when anything, a link too, is there. -1 on failure
bool          MoveNoReplace  (const char *from, const char *to);   // fails when to exists
bool          CopyOver       (const char *from, const char *to);   // to's content replaced by from's, synced
bool          SetExecutable  (const char *path);                   // adds execute where read is allowed
bool          SyncDescriptorData(int fd);                          // the file's data and size on the disk
void          StartWriteback    (int fd, std::int64_t offset, std::int64_t length); // the disk starts on these bytes; waits for nothing
std::uint32_t LastErrorCode  ();                                   // errno of this thread
bool          LastErrorIsDiskFull();                               // the last failure of this thread was a full disk or a used-up quota

} // namespace TG::Platform
