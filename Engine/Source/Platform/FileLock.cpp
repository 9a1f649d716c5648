#include "Platform/FileLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace TG::Platform {

int FileLockTry(const char *path)
{
   if(!path || !*path) return -1;
   int fd;
   do fd = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666); while(fd < 0 && errno == EINTR);
   if(fd < 0) return -1;
   // The lock belongs to this open file description: a second open, in this process or another, is refused.
   int locked;
   do locked = ::flock(fd, LOCK_EX | LOCK_NB); while(locked != 0 && errno == EINTR);
   if(locked == 0) return fd;
   ::close(fd);
   return -1;
}

void FileLockRelease(int fd)
{
   if(fd >= 0) ::close(fd);
}

} // namespace TG::Platform
