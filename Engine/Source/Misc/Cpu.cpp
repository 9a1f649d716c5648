/*
 * Describes the processor once: extension bits from the system and from cpuid are merged, counts
 * are read and repaired, and the brand string is assembled. The facts are all asked through a
 * CpuQuery, so a substitute takes the same path as the real machine.
 */
#include "Misc/Cpu.h"

#include "Platform/Cpu.h"

namespace TG {
namespace {

struct FlagBit { Byte bit; UInt flag; };

// The kernel's capability word carries the EDX of cpuid leaf 1, which covers only these.
constexpr FlagBit SystemBits[] = {{23, CPU_MMX}, {25, CPU_SSE}, {26, CPU_SSE2}};

constexpr FlagBit Leaf1Edx[] = {{23, CPU_MMX}, {25, CPU_SSE}, {26, CPU_SSE2}};
constexpr FlagBit Leaf1Ecx[] = {{0, CPU_SSE3}, {19, CPU_SSE4_1}, {20, CPU_SSE4_2}, {28, CPU_AVX}, {25, CPU_AES}};
constexpr FlagBit Leaf7Ebx[] = {{5, CPU_AVX2}};

// Register bits without a table row are dropped: 0x00080001 read with Leaf1Ecx gives CPU_SSE3 |
// CPU_SSE4_1, 0x18.
template<Int N> UInt Flags(UInt reg, const FlagBit (&bits)[N])
{
   UInt flags = 0;
   for(const FlagBit &b : bits)
      if(reg & (1u << b.bit)) flags |= b.flag;
   return flags;
}

UInt SystemFlags() { return Flags(Platform::CpuHardwareCaps(), SystemBits); }

constexpr CpuQuery System = {Platform::CpuProcessorsAvailable, Platform::CpuPhysicalCores, SystemFlags, Platform::Cpuid};

UInt CpuidFlags(const CpuQuery &query)
{
   UInt r[4] = {};
   query.cpuid(1, 0, r);
   UInt flags = Flags(r[3], Leaf1Edx) | Flags(r[2], Leaf1Ecx);
   query.cpuid(7, 0, r);
   return flags | Flags(r[1], Leaf7Ebx);
}

// The brand string of leaves 0x80000002..4, 16 bytes each, as far as the processor has them.
void BrandName(const CpuQuery &query, Str8 &name)
{
   UInt brand[17] = {};                    // 64 bytes and a terminating zero word
   UInt r[4] = {};
   query.cpuid(0x80000000, 0, r);
   const UInt highest = r[0];
   // A leaf above the highest is not asked for; its words stay zero and the text ends earlier.
   for(UInt i = 0; i < 3; i++)
      if(0x80000002 + i <= highest) query.cpuid(0x80000002 + i, 0, brand + i * 4);
   CChar8 *text = reinterpret_cast<CChar8 *>(brand);
   while(*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') text++;
   name = text;
}

} // namespace

const CpuQuery &SystemCpuQuery() { return System; }

CPUClass CPUClass::create(const CpuQuery &query)
{
   CPUClass cpu;
   cpu.flags   = query.systemFlags() | CpuidFlags(query);
   cpu.threads = query.processors();
   cpu.cores   = query.cores();
   BrandName(query, cpu.name);
   // Threads come first because cores falls back on them: 0 and 0 become 1 and 1, 8 and 0 become 8
   // and 8.
   if(cpu.threads < 1) cpu.threads = 1;
   if(cpu.cores < 1) cpu.cores = cpu.threads;
   Platform::SetDenormalsAreZero();
   return cpu;
}

CPUClass CPU = CPUClass::create();

} // namespace TG
