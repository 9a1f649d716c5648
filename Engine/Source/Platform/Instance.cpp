#include "Platform/Instance.h"

#include <dirent.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace TG::Platform {

bool ProcessElevated() { return geteuid() == 0; }

// Thread priorities are nice values of the calling thread; raising one needs the right to.
bool SetCurrentThreadPriority(int priority)
{
   static constexpr int Nice[7] = {19, 10, 5, 0, -5, -10, -20};
   const int level = std::clamp(priority, -3, 3);
   return setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), Nice[level + 3]) == 0;
}

void ForEachProcessId(void (*visit)(void *user, std::uint32_t id), void *user)
{
   DIR *const proc = opendir("/proc");
   if(!proc) return;
   std::vector<std::uint32_t> ids;
   while(const dirent *entry = readdir(proc))
   {
      char *end = nullptr;
      const unsigned long id = std::strtoul(entry->d_name, &end, 10);
      if(end != entry->d_name && !*end && id > 0 && id <= 0xFFFFFFFFul) ids.push_back(std::uint32_t(id));
   }
   closedir(proc);
   std::sort(ids.begin(), ids.end());
   for(const std::uint32_t id : ids) visit(user, id);
}

bool ProcessExecutable(std::uint32_t id, std::string &path)
{
   const std::string link = "/proc/" + std::to_string(id) + "/exe";
   char *const resolved = realpath(link.c_str(), nullptr);
   if(!resolved) return false;
   path = resolved;
   std::free(resolved);
   return true;
}

// A process descriptor becomes readable when the process ends, also when it is not our child.
bool WaitProcessEnd(std::uint32_t id)
{
   const int fd = int(syscall(SYS_pidfd_open, pid_t(id), 0));
   if(fd < 0) return false;
   pollfd watch{fd, POLLIN, 0};
   while(poll(&watch, 1, -1) < 0 && errno == EINTR) {}
   close(fd);
   return true;
}

} // namespace TG::Platform
