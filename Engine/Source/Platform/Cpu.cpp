/*
 * Answers from three kinds of source: the kernel's affinity mask and capabilities word, the sysfs
 * topology files, and the processor's own instructions. The core count combines mask and topology,
 * since it looks only at processors in the mask.
 */
#include "Platform/Cpu.h"

#include <cpuid.h>
#include <cstdio>
#include <cstring>
#include <sched.h>
#include <set>
#include <string>
#include <sys/auxv.h>
#include <xmmintrin.h>

namespace TG::Platform {
namespace {

bool AffinityMask(cpu_set_t &set)
{
   CPU_ZERO(&set);
   return sched_getaffinity(0, sizeof(set), &set) == 0;
}

// The processors sharing a core list the same siblings, so each distinct list is one core.
bool CoreSiblings(int cpu, std::string &out)
{
   char path[96];
   std::snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu%d/topology/thread_siblings_list", cpu);
   FILE *const f = std::fopen(path, "r");
   if(!f) return false;
   char line[256];
   const bool read = std::fgets(line, sizeof(line), f) != nullptr;
   std::fclose(f);
   if(read) out.assign(line, std::strcspn(line, "\n"));
   return read;
}

} // namespace

std::int32_t CpuProcessorsAvailable()
{
   cpu_set_t set;
   return AffinityMask(set) ? CPU_COUNT(&set) : 0;
}

std::int32_t CpuPhysicalCores()
{
   cpu_set_t set;
   if(!AffinityMask(set)) return 0;
   // Processors 0 and 4 that both read "0,4" add one entry, so two threads make one core. A
   // processor whose list cannot be read adds nothing.
   std::set<std::string> cores;
   std::string siblings;
   for(int cpu = 0; cpu < CPU_SETSIZE; cpu++)
      if(CPU_ISSET(cpu, &set) && CoreSiblings(cpu, siblings)) cores.insert(siblings);
   return std::int32_t(cores.size());
}

std::uint32_t CpuHardwareCaps() { return std::uint32_t(getauxval(AT_HWCAP)); }

void Cpuid(std::uint32_t leaf, std::uint32_t subLeaf, std::uint32_t regs[4])
{
   // Cleared on failure, so the caller does not read leftover values.
   if(!__get_cpuid_count(leaf, subLeaf, &regs[0], &regs[1], &regs[2], &regs[3])) regs[0] = regs[1] = regs[2] = regs[3] = 0;
}

// Only this bit is added; the rounding mode and exception masks stay as they were.
void SetDenormalsAreZero() { _mm_setcsr(_mm_getcsr() | 0x40); }

void SpinPause() { _mm_pause(); }

} // namespace TG::Platform
