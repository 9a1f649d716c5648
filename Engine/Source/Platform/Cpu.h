#pragma once
// What the system and the processor itself report about the processor. Plain C types only.
#include <cstdint>

namespace TG::Platform {

std::int32_t  CpuProcessorsAvailable();   // logical processors this process may run on, 0 when unknown
std::int32_t  CpuPhysicalCores      ();   // distinct physical cores among them, 0 when unknown
std::uint32_t CpuHardwareCaps       ();   // the kernel's hardware capabilities word: on x86 the EDX of cpuid leaf 1
void          Cpuid(std::uint32_t leaf, std::uint32_t subLeaf, std::uint32_t regs[4]); // eax, ebx, ecx, edx; zeros past the highest leaf
void          SetDenormalsAreZero   ();   // the calling thread's SSE control register, bit 0x40
void          SpinPause             ();   // a hint inside a busy-wait loop: lets the other hardware thread of the core run

} // namespace TG::Platform
