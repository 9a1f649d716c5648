/*
 * Turns paths into status records, folder enumerations, moves and descriptors by way of POSIX
 * calls, and keeps no state of its own between calls. A move tries a plain rename first and falls
 * back to a synced copy when the two paths lie on different file systems. An enumeration runs from
 * FolderOpen through FolderNext until that gives false, and ends with FolderClose. The descriptors
 * of FileOpenAppend and FileOpenLocked belong to the caller, whose close also gives up the lock.
 */
#include "Platform/FileSystem.h"

#include "Platform/FileIO.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TG::Platform {
namespace {

constexpr int CopyPiece = 65536;

// The caller passes link because info may come from a call that followed the link and then shows
// only the target. The values stand in the order of PathStatus's fields, so both change together.
PathStatus StatusFrom(const struct stat &info, bool link)
{
   return {S_ISDIR(info.st_mode), link, (info.st_mode & S_IWUSR) != 0, S_ISDIR(info.st_mode) ? 0 : std::int64_t(info.st_size),
           std::int64_t(info.st_mtim.tv_sec)};
}

// A signal that interrupts the open only repeats it. O_CLOEXEC keeps the descriptor out of
// programs this process starts; mode counts only with O_CREAT.
int OpenRetrying(const char *path, int flags, mode_t mode = 0)
{
   int fd;
   do fd = ::open(path, flags | O_CLOEXEC, mode); while(fd < 0 && errno == EINTR);
   return fd;
}

bool SyncDescriptor(int fd)
{
   int result;
   do result = ::fsync(fd); while(result != 0 && errno == EINTR);
   return result == 0;
}

// The folder holding path: what a rename into it changed.
std::string FolderOf(const char *path)
{
   const char *slash = std::strrchr(path, '/');
   // "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/", which cutting at the slash
   // would leave empty.
   if(!slash) return ".";
   if(slash == path) return "/";
   return std::string(path, size_t(slash - path));
}

bool SyncFolderOf(const char *path)
{
   // fsync needs a descriptor, and a folder can be opened for reading only.
   const int fd = OpenRetrying(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
   if(fd < 0) return false;
   const bool synced = SyncDescriptor(fd);
   ::close(fd);
   return synced;
}

bool CopyBytes(int from, int to)
{
   char piece[CopyPiece];
   for(;;)
   {
      const std::int64_t got = FileRead(from, piece, CopyPiece);
      if(got < 0) return false;
      if(FileWrite(to, piece, got) != got) return false;
      // 100000 bytes take one full piece and one of 34464, which ends the loop.
      if(got < CopyPiece) return true; // FileRead is short only at the end or on an error
   }
}

// A regular file to another file system: copied beside the target, synced, then renamed over it,
// so the target is never seen half-written.
bool CopyAcross(const char *from, const char *to)
{
   struct stat info;
   // Folders, pipes and devices are refused before the open, which could block on a pipe.
   if(::stat(from, &info) != 0 || !S_ISREG(info.st_mode)) return false;
   const int source = OpenRetrying(from, O_RDONLY);
   if(source < 0) return false;
   // The name lies in the target's folder because rename cannot cross file systems; mkostemp fills
   // in the six X's.
   std::string temporary = std::string(to) + ".XXXXXX";
   const int copy = ::mkostemp(temporary.data(), O_CLOEXEC);
   if(copy < 0)
   {
      ::close(source);
      return false;
   }
   // mkostemp creates the file for its owner only, so the source's bits are set here. Syncing
   // before the rename keeps the target's name from reaching the disk ahead of its content.
   const bool copied = CopyBytes(source, copy) && ::fchmod(copy, info.st_mode & 07777) == 0 && SyncDescriptor(copy);
   ::close(source);
   // Closed whether or not the copy worked, and checked because close can report a late write
   // error.
   const bool closed = ::close(copy) == 0;
   if(!copied || !closed || ::rename(temporary.c_str(), to) != 0)
   {
      ::unlink(temporary.c_str());
      return false;
   }
   return ::unlink(from) == 0; // both copies stay when the source cannot go: nothing is lost
}

// The entry itself: "a/" would name a link's target, so trailing separators are left out.
std::string EntryName(const char *path)
{
   // "a/b//" becomes "a/b", while "/" keeps its only character.
   std::string entry(path);
   while(entry.size() > 1 && entry.back() == '/') entry.pop_back();
   return entry;
}

bool IsLink(const char *path)
{
   struct stat info;
   return ::lstat(EntryName(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace

bool StatusOf(const char *path, PathStatus &out)
{
   out = {};
   struct stat info;
   if(!path || !*path || ::stat(path, &info) != 0) return false;
   // stat has followed a link by now, so a second look with lstat decides the flag.
   out = StatusFrom(info, IsLink(path));
   return true;
}

void *FolderOpen(const char *path)
{
   if(!path || !*path) return nullptr;
   return ::opendir(path);
}

bool FolderNext(void *folder, std::string &name, PathStatus &out)
{
   out = {};
   if(!folder) return false;
   DIR *const dir = static_cast<DIR *>(folder);
   const dirent *const entry = ::readdir(dir);
   if(!entry) return false;
   // Copied at once: the entry belongs to the folder stream and the next readdir may overwrite it.
   name = entry->d_name;
   struct stat info;
   if(::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return true; // gone meanwhile: a plain entry
   if(!S_ISLNK(info.st_mode))
   {
      out = StatusFrom(info, false);
      return true;
   }
   struct stat target;
   const bool reaches = ::fstatat(::dirfd(dir), entry->d_name, &target, 0) == 0;
   out = StatusFrom(reaches ? target : info, true); // a dangling link stands for itself
   return true;
}

void FolderClose(void *folder)
{
   if(folder) ::closedir(static_cast<DIR *>(folder));
}

bool MakeFolder(const char *path) { return path && *path && ::mkdir(path, 0777) == 0; }

bool MakePrivateFolder(const char *path) { return path && *path && ::mkdir(path, 0700) == 0; }

bool RemoveFolder(const char *path) { return path && *path && ::rmdir(path) == 0; }

bool RemoveEntry(const char *path) { return path && *path && ::unlink(EntryName(path).c_str()) == 0; }

bool MovePath(const char *from, const char *to)
{
   if(!from || !*from || !to || !*to) return false;
   // Only EXDEV leads to the copy; any other error fails at once. errno is tested before another
   // call can change it.
   if(::rename(from, to) != 0 && (errno != EXDEV || !CopyAcross(from, to))) return false;
   SyncFolderOf(to); // write-through: the new name is on the disk when this returns
   return true;
}

bool SyncFile(const char *path)
{
   const int fd = path && *path ? OpenRetrying(path, O_RDONLY) : -1;
   if(fd < 0) return false;
   const bool synced = SyncDescriptor(fd);
   ::close(fd);
   return synced;
}

bool CopyPermissions(const char *from, const char *to)
{
   struct stat info;
   if(!from || !to || ::stat(from, &info) != 0) return false;
   return ::chmod(to, info.st_mode & 07777) == 0;
}

bool SetModifySeconds(const char *path, std::int64_t seconds)
{
   if(!path || !*path) return false;
   // The first element is the access time, left as it is by UTIME_OMIT; the second is the write
   // time in whole seconds.
   const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
   return ::utimensat(AT_FDCWD, path, times, 0) == 0;
}

int FileOpenAppend(const char *path)
{
   if(!path || !*path) return -1;
   const int fd = OpenRetrying(path, O_RDWR | O_CREAT | O_APPEND, 0666);
   if(fd < 0) return -1;
   int locked;
   // Without LOCK_NB this blocks until the present holder closes its descriptor.
   do locked = ::flock(fd, LOCK_EX); while(locked != 0 && errno == EINTR);
   return fd; // a file system without locks still gets whole lines: each is one appending write
}

std::int64_t FileReadAt(int fd, std::int64_t pos, void *dest, std::int64_t size)
{
   if(pos < 0 || size <= 0) return 0;
   ssize_t got;
   do got = ::pread(fd, dest, size_t(size), off_t(pos)); while(got < 0 && errno == EINTR);
   // A read error gives 0, the same as a position at or past the end.
   return got < 0 ? 0 : got;
}

int FileOpenLocked(const char *path)
{
   if(!path || !*path) return -1;
   const int fd = OpenRetrying(path, O_RDWR);
   if(fd < 0) return -1;
   int locked;
   do locked = ::flock(fd, LOCK_EX); while(locked != 0 && errno == EINTR);
   if(locked == 0) return fd;
   ::close(fd);
   return -1;
}

bool FileWriteAtSynced(int fd, std::int64_t pos, const void *src, std::int64_t size)
{
   if(pos < 0 || size < 0) return false;
   const char *at = static_cast<const char *>(src);
   while(size > 0)
   {
      const ssize_t put = ::pwrite(fd, at, size_t(size), off_t(pos));
      // Tested before the failure check, so an interrupted write is repeated with at, pos and size
      // unchanged. After 4 of 10 bytes at 100, the next round writes 6 at 104.
      if(put < 0 && errno == EINTR) continue;
      if(put <= 0) return false;
      at += put;
      pos += put;
      size -= put;
   }
   return ::fdatasync(fd) == 0;
}

} // namespace TG::Platform
