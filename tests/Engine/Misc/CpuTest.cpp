/*
 * Checks how a processor description is built from four sources: a thread count, a core count,
 * system flags and cpuid. One test compares the real CPU global with the compiler's builtins, two
 * others pass fake source functions to CPUClass::create so that the machine plays no part, and the
 * last one checks the floating-point mode.
 */
#include <gtest/gtest.h>

#include "Misc/Cpu.h"

#include <cstring>

using namespace TG;

namespace {

// A processor that says little: no processors or cores reported, no brand leaves.
Int  None() { return 0; }
UInt NoFlags() { return 0; }
// The highest extended leaf offered is 0x80000001, just below the brand leaves 0x80000002 to
// 0x80000004, so the name has to come out empty.
void ShortCpuid(UInt leaf, UInt, UInt regs[4])
{
   regs[0] = regs[1] = regs[2] = regs[3] = 0;
   if(leaf == 0x80000000) regs[0] = 0x80000001;
}

// A processor with a brand that starts with white space, SSE4.2 from cpuid only and MMX from
// the system only.
Int  Eight() { return 8; }
Int  Four() { return 4; }
UInt MmxOnly() { return CPU_MMX; }
void BrandCpuid(UInt leaf, UInt, UInt regs[4])
{
   // Three leaves of 16 bytes take 48 of these 49 bytes. The text fills the first 32, so the last
   // leaf delivers only zeros.
   static const char brand[49] = " \t  Fake Processor 9000 @ 1GHz  ";
   regs[0] = regs[1] = regs[2] = regs[3] = 0;
   if(leaf == 1) regs[2] = 1u << 20;
   if(leaf == 0x80000000) regs[0] = 0x80000004;
   if(leaf >= 0x80000002 && leaf <= 0x80000004) std::memcpy(regs, brand + (leaf - 0x80000002) * 16, 16);
}

} // namespace

TEST(Cpu, systemDescriptionAgreesWithTheCompiler)
{
   EXPECT_GE(CPU.threads, 1);
   EXPECT_GE(CPU.cores, 1);
   EXPECT_LE(CPU.cores, CPU.threads);
   const struct { UInt flag; Bool has; } flags[] = {
      {CPU_MMX, Bool(__builtin_cpu_supports("mmx"))},       {CPU_SSE, Bool(__builtin_cpu_supports("sse"))},
      {CPU_SSE2, Bool(__builtin_cpu_supports("sse2"))},     {CPU_SSE3, Bool(__builtin_cpu_supports("sse3"))},
      {CPU_SSE4_1, Bool(__builtin_cpu_supports("sse4.1"))}, {CPU_SSE4_2, Bool(__builtin_cpu_supports("sse4.2"))},
      {CPU_AVX, Bool(__builtin_cpu_supports("avx"))},       {CPU_AVX2, Bool(__builtin_cpu_supports("avx2"))},
      {CPU_AES, Bool(__builtin_cpu_supports("aes"))},
   };
   for(const auto &f : flags) EXPECT_EQ(Bool(CPU.flags & f.flag), f.has) << "flag " << f.flag;
   EXPECT_NE(CPU.name[0], ' ');
}

TEST(Cpu, silentSystemGivesOneThreadOneCoreAndNoName)
{
   const CPUClass cpu = CPUClass::create({None, None, NoFlags, ShortCpuid});
   EXPECT_EQ(cpu.threads, 1);
   EXPECT_EQ(cpu.cores, 1);
   EXPECT_EQ(cpu.flags, 0u);
   EXPECT_EQ(cpu.name.length(), 0);
}

TEST(Cpu, sourcesCombineAndLeadingWhiteSpaceGoes)
{
   const CPUClass cpu = CPUClass::create({Eight, Four, MmxOnly, BrandCpuid});
   EXPECT_EQ(cpu.threads, 8);
   EXPECT_EQ(cpu.cores, 4);
   EXPECT_EQ(cpu.flags, UInt(CPU_MMX | CPU_SSE4_2));
   EXPECT_STREQ(cpu.name.data(), "Fake Processor 9000 @ 1GHz  ");

   // Without a core count the thread count, here 8, is used instead.
   const CPUClass noCores = CPUClass::create({Eight, None, NoFlags, ShortCpuid});
   EXPECT_EQ(noCores.cores, 8);
}

TEST(Cpu, startUpTurnsDenormalsToZero)
{
   // 1e-40 lies below the smallest normal float, about 1.2e-38. Volatile keeps the multiplication
   // at run time, where the processor's mode applies, instead of letting the compiler fold it.
   volatile Flt denormal = 1e-40f;
   volatile Flt one = 1;
   EXPECT_EQ(denormal * one, 0.0f);
}
