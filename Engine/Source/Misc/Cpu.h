#pragma once
// The processor the program runs on, described once at start-up and read without a lock.
#include "Misc/Base.h"
#include "Misc/Str.h"

namespace TG {

enum CPU_FLAG : UInt {                     // instruction-set extensions
   CPU_MMX    = 0x1,
   CPU_SSE    = 0x2,
   CPU_SSE2   = 0x4,
   CPU_SSE3   = 0x8,
   CPU_SSE4_1 = 0x10,
   CPU_SSE4_2 = 0x20,
   CPU_AVX    = 0x40,
   CPU_AVX2   = 0x80,
   CPU_AES    = 0x100,
};

struct CpuQuery {                          // where create asks; tests hand in fakes
   Int  (*processors )();                  // logical processors, 0 when unknown
   Int  (*cores      )();                  // physical cores, 0 when unknown
   UInt (*systemFlags)();                  // the extensions the system itself reports, as CPU_FLAG bits
   void (*cpuid      )(UInt leaf, UInt subLeaf, UInt regs[4]); // eax, ebx, ecx, edx
};

const CpuQuery &SystemCpuQuery();          // the running system and processor

struct CPUClass {
   Int  threads = 1;                       // logical processors, at least 1
   Int  cores   = 1;                       // physical cores; threads when the system does not say
   UInt flags   = 0;                       // CPU_FLAG bits, from the system and from cpuid together
   Str8 name;                              // brand string without leading white space, empty when none

   static CPUClass create(const CpuQuery &query = SystemCpuQuery()); // also turns on denormals-are-zero for the calling thread
};

extern CPUClass CPU;                       // filled by a static initialiser, before main

} // namespace TG
