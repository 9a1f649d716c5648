/*
 * Opens, reads, writes and maps files by descriptor, turning system failures into -1, false, null
 * or a short count. FileRead and FileWrite share one loop shape: pieces of at most MaxTransfer
 * move at the descriptor's current position until the size is reached or a call moves nothing.
 * FileSeek sets that position, whereas a mapping starts at byte 0 regardless of it.
 */
#include "Platform/FileIO.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TG::Platform {
namespace {

constexpr std::int64_t MaxTransfer = 0x40000000; // one call moves at most 1 GiB, far below what read() accepts

} // namespace

int FileOpenRead(const char *utf8Path)
{
   if(!utf8Path || !*utf8Path) return -1;
   int fd;
   do fd = ::open(utf8Path, O_RDONLY | O_CLOEXEC); while(fd < 0 && errno == EINTR);
   if(fd < 0) return -1;
   struct stat info;
   // Linux lets a directory be opened read-only, so it is caught here rather than at the first
   // read.
   if(::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode))
   {
      ::close(fd);
      // Set after the close, which could overwrite errno.
      errno = EISDIR;
      return -1;
   }
   return fd;
}

int FileOpenWrite(const char *utf8Path)
{
   if(!utf8Path || !*utf8Path) return -1;
   int fd;
   do fd = ::open(utf8Path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666); while(fd < 0 && errno == EINTR);
   if(fd >= 0) errno = 0; // what creating over an existing file left must not show in a later report
   return fd;
}

std::int64_t FileLength(int fd)
{
   struct stat info;
   if(::fstat(fd, &info) != 0) return -1;
   return info.st_size;
}

std::int64_t FileSeek(int fd, std::int64_t pos)
{
   if(pos < 0) return -1;
   return ::lseek(fd, off_t(pos), SEEK_SET);
}

std::int64_t FileRead(int fd, void *dest, std::int64_t size)
{
   auto *to = static_cast<char *>(dest);
   std::int64_t done = 0;
   while(done < size)
   {
      // A size of 0x50000000 goes as one piece of 0x40000000 and one of 0x10000000, unless a call
      // moves less.
      const std::int64_t piece = size - done < MaxTransfer ? size - done : MaxTransfer;
      const ssize_t got = ::read(fd, to + done, size_t(piece));
      if(got < 0 && errno == EINTR) continue;
      // Zero is the end of the file; an error ends the loop too, and the bytes already read still
      // count.
      if(got <= 0) break;
      done += got;
   }
   return done;
}

std::int64_t FileWrite(int fd, const void *src, std::int64_t size)
{
   const auto *from = static_cast<const char *>(src);
   std::int64_t done = 0;
   while(done < size)
   {
      const std::int64_t piece = size - done < MaxTransfer ? size - done : MaxTransfer;
      const ssize_t put = ::write(fd, from + done, size_t(piece));
      if(put < 0 && errno == EINTR) continue;
      if(put <= 0) break;
      done += put;
   }
   return done;
}

bool FileSetLength(int fd, std::int64_t size)
{
   if(size < 0) return false;
   int result;
   do result = ::ftruncate(fd, off_t(size)); while(result != 0 && errno == EINTR);
   return result == 0;
}

const void *FileMapRead(int fd, std::int64_t size)
{
   if(fd < 0 || size <= 0 || std::uint64_t(size) > SIZE_MAX) return nullptr;
   void *const data = mmap(nullptr, std::size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
   // mmap reports failure with MAP_FAILED, which is not null.
   return data == MAP_FAILED ? nullptr : data;
}

void FileUnmap(const void *data, std::int64_t size)
{
   if(data && size > 0) munmap(const_cast<void *>(data), std::size_t(size));
}

void FileClose(int fd)
{
   if(fd >= 0) ::close(fd); // not retried: the descriptor is gone even when close reports EINTR
}

bool PathExists(const char *utf8Path)
{
   struct stat info;
   // stat follows links, so a link whose target is gone counts as absent, unlike in LookupEntry.
   return utf8Path && *utf8Path && ::stat(utf8Path, &info) == 0;
}

std::string CurrentDirectory()
{
   char path[PATH_MAX];
   return ::getcwd(path, sizeof(path)) ? std::string(path) : std::string();
}

} // namespace TG::Platform
