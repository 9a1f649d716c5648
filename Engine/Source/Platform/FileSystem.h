#pragma once
// Folders, entries and names of the file system, and the log file's descriptor. Names are UTF-8
// with "/" separators; every function reports failure through its result and changes nothing else.
#include <cstdint>
#include <string>

namespace TG::Platform {

struct PathStatus {
   bool         directory;               // of the target when the entry is a link
   bool         link;                    // the entry itself is a symbolic link
   bool         ownerWritable;
   std::int64_t size;                    // bytes
   std::int64_t modifySeconds;           // last write, seconds since 1970 UTC
};

bool  StatusOf        (const char *path, PathStatus &out);      // a link reports its target; false and zeroed when missing

void *FolderOpen      (const char *path);                       // an enumeration, null when it cannot be read
bool  FolderNext      (void *folder, std::string &name, PathStatus &out); // the next entry, "." and ".." included; false at the end
void  FolderClose     (void *folder);

bool  MakeFolder      (const char *path);                       // one level, 0777 under the umask
bool  MakePrivateFolder(const char *path);                      // one level, for the owner only (0700); false when it exists
bool  RemoveFolder    (const char *path);                       // an empty folder
bool  RemoveEntry     (const char *path);                       // a file or a link itself, never a folder
bool  MovePath        (const char *from, const char *to);       // replaces the target; across file systems a synced copy; the folder synced after
bool  SyncFile        (const char *path);                       // the file's data and size on the disk
bool  CopyPermissions (const char *from, const char *to);       // to takes from's permission bits; false when from is missing
bool  SetModifySeconds(const char *path, std::int64_t seconds); // the last-write time, folders too; access time kept

int   FileOpenAppend  (const char *path);                       // read-write, created when missing, every write at the end;
                                                                 // a writer of another process waits until it is closed. -1 on failure
std::int64_t FileReadAt(int fd, std::int64_t pos, void *dest, std::int64_t size); // without moving the descriptor
int   FileOpenLocked  (const char *path);                       // an existing file read-write under an exclusive lock until closed; -1 on failure
bool  FileWriteAtSynced(int fd, std::int64_t pos, const void *src, std::int64_t size); // all bytes at pos, then the data on the disk

} // namespace TG::Platform
