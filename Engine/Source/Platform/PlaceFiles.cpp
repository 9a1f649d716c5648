/*
 * Gives the patcher its file operations, each a thin layer over one or a few system calls.
 * Failures come back as false or -1 and leave the reason in errno, which LastErrorCode and
 * LastErrorIsDiskFull read, so those are asked right after the failure.
 */
#include "Platform/PlaceFiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace TG::Platform {
namespace {

int OpenRetrying(const char *path, int flags, mode_t mode = 0)
{
   int fd;
   do fd = ::open(path, flags | O_CLOEXEC, mode); while(fd < 0 && errno == EINTR);
   return fd;
}

// write may take only part of the data, so the loop goes on with the rest.
bool WriteAll(int fd, const char *data, ssize_t size)
{
   while(size > 0)
   {
      const ssize_t n = ::write(fd, data, size_t(size));
      if(n < 0 && errno == EINTR) continue;
      if(n <= 0) return false;
      data += n;
      size -= n;
   }
   return true;
}

} // namespace

bool ResolvedPath(const char *path, std::string &out)
{
   if(!path || !*path) return false;
   char *const resolved = ::realpath(path, nullptr);
   if(!resolved) return false;
   out = resolved;
   std::free(resolved);
   return true;
}

std::int64_t FreeBytesAt(const char *path)
{
   struct statvfs info;
   if(!path || ::statvfs(path, &info) != 0) return -1;
   // f_bavail leaves out the blocks kept for root and counts in units of f_frsize: 1000 blocks of
   // 4096 give 4096000 bytes.
   return std::int64_t(info.f_bavail) * std::int64_t(info.f_frsize);
}

int FileCreateNew(const char *path)
{
   if(!path || !*path) return -1;
   // O_EXCL makes the check and the creation one step, so two callers cannot both create the file.
   return OpenRetrying(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
}

bool MoveNoReplace(const char *from, const char *to)
{
   if(!from || !*from || !to || !*to) return false;
   // The kernel tests and renames in one step, leaving no gap in which to could appear.
   return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
}

bool CopyOver(const char *from, const char *to)
{
   const int in = from ? OpenRetrying(from, O_RDONLY) : -1;
   if(in < 0) return false;
   // An existing file is emptied and keeps its permission bits; 0666 under the umask applies to a
   // new one.
   const int out = to ? OpenRetrying(to, O_WRONLY | O_CREAT | O_TRUNC, 0666) : -1;
   if(out < 0)
   {
      ::close(in);
      return false;
   }
   char piece[65536];
   bool ok = true;
   for(;;)
   {
      const ssize_t n = ::read(in, piece, sizeof piece);
      if(n < 0 && errno == EINTR) continue;
      if(n < 0) ok = false;
      // A zero read is the end and leaves ok true.
      if(n <= 0 || !(ok = WriteAll(out, piece, n))) break;
   }
   ok = ok && SyncDescriptorData(out);
   ::close(in);
   return ::close(out) == 0 && ok;
}

bool SetExecutable(const char *path)
{
   struct stat info;
   if(!path || ::stat(path, &info) != 0) return false;
   const mode_t read = info.st_mode & (S_IRUSR | S_IRGRP | S_IROTH);
   // Each read bit lies two places above its execute bit: 0640 has read bits 0440, shifted to
   // 0110, giving 0750.
   return ::chmod(path, (info.st_mode & 07777) | (read >> 2)) == 0;
}

void StartWriteback(int fd, std::int64_t offset, std::int64_t length)
{
   // Only a head start for the sync that follows: a failure here is found by that sync.
   if(length > 0) ::sync_file_range(fd, off_t(offset), off_t(length), SYNC_FILE_RANGE_WRITE);
}

bool SyncDescriptorData(int fd)
{
   int result;
   do result = ::fsync(fd); while(result != 0 && errno == EINTR);
   return result == 0;
}

std::uint32_t LastErrorCode() { return std::uint32_t(errno); }

bool LastErrorIsDiskFull() { return errno == ENOSPC || errno == EDQUOT; }

} // namespace TG::Platform
