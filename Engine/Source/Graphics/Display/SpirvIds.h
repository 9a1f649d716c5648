#pragma once
// What the binding code needs to know about a SPIR-V module's ids, gathered in one walk: names,
// image, sampled-image and pointer types, variables, BufferBlock structs, acceleration-structure
// types. Ids below the module's word count sit in a flat table; the rare larger ones in a map.
#include "Misc/Base.h"
#include "Misc/Str.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace TG {

namespace Spv {
constexpr UInt Magic = 0x07230203;
constexpr UInt HeaderWords = 5;
enum Op : UInt {
   OpName = 5, OpTypeImage = 25, OpTypeSampledImage = 27, OpTypePointer = 32, OpVariable = 59, OpImageTexelPointer = 60,
   OpLoad = 61, OpStore = 62, OpCopyMemory = 63, OpAccessChain = 65, OpInBoundsAccessChain = 66, OpDecorate = 71,
   OpMemberDecorate = 72, OpTypeAccelerationStructureKHR = 5341,
};
enum Decoration : UInt { RelaxedPrecision = 0, BufferBlock = 3, Location = 30, Binding = 33, DescriptorSet = 34 };
enum StorageClass : Int { UniformConstant = 0, Input = 1, Uniform = 2, StorageBuffer = 12 };
constexpr Int DimCube = 3;
} // namespace Spv

struct SpirvId {
   UInt nameAt = 0, nameEnd = 0;           // the OpName literal's words, [nameAt, nameEnd); 0: none
   Int  dim = -1, sampled = -1;            // OpTypeImage operands
   UInt image = 0;                         // OpTypeSampledImage: its image type
   UInt pointee = 0;                       // OpTypePointer
   Int  storageClass = -1;                 // OpVariable
   UInt type = 0;                          // OpVariable: its pointer type
   Bool bufferBlock = false, accel = false, used = false, otherSet = false;
   Bool hasBinding = false;                // the variable has a Binding decoration
   UInt binding = 0;
};

struct SpirvIds {
   // false for a module shorter than the header or without the magic; the walk stops at a word
   // count of 0 or at an instruction that would run past the end
   Bool collect(const UInt *words, UInt wordCount, Bool withUses);

   const SpirvId *find(UInt id)const;      // null when nothing is known about it
   SpirvId       &at  (UInt id);
   Str8           name(UInt id)const;      // empty when it has none
   Bool           named(UInt id)const;
   Bool           isCube(UInt variable)const; // through a sampled-image type too

   const UInt *words = nullptr;
   UInt        count = 0;

private:
   std::vector<SpirvId>               flat;
   std::unordered_map<UInt, SpirvId>  far;
};

// Calls f(at, wordCount, opcode) for each instruction from word 5 on, as collect walks them.
template<typename F> void SpirvWalk(const UInt *words, UInt count, F &&f)
{
   for(UInt at = Spv::HeaderWords; at < count;)
   {
      const UInt n = words[at] >> 16;
      if(!n || n > count - at) return;
      f(at, n, words[at] & 0xFFFF);
      at += n;
   }
}

} // namespace TG
