#pragma once
// Caps this process's address space at what it uses now plus spare bytes, so that a test in a child
// process can make thread creation fail (a thread's stack does not fit) while small allocations still do.
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>

namespace TG::Fixture {

inline bool LimitAddressSpace(const std::size_t spareBytes)
{
   long pages = 0;
   FILE *const statm = std::fopen("/proc/self/statm", "r");
   if(!statm) return false;
   const bool read = std::fscanf(statm, "%ld", &pages) == 1;
   std::fclose(statm);
   if(!read) return false;
   const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(spareBytes);
   const rlimit cap{limit, limit};
   return ::setrlimit(RLIMIT_AS, &cap) == 0;
}

} // namespace TG::Fixture
