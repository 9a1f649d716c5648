#pragma once
// The SPIR-V programs the bespoke feature pipelines are made from, compiled from the GLSL in
// Programs/ at build time (Vulkan 1.3, checked by spirv-val) and carried as word arrays. Every one
// has the entry point "main".
#include "Misc/Base.h"

namespace TG {

struct BespokeProgram {
   const UInt *words;                      // the module, 4-byte aligned
   UInt        bytes;                      // a multiple of 4
   CChar8     *name;                       // the record's own name, for messages and tests
};

extern const BespokeProgram GrassTaskProgram;           // task stage
extern const BespokeProgram GrassMeshProgram;           // mesh stage
extern const BespokeProgram GrassFragmentProgram;       // three colour outputs
extern const BespokeProgram GrassMotionFragmentProgram; // four: the motion target last
extern const BespokeProgram RtReflectProgram;           // hits opaque, set 0 only
extern const BespokeProgram RtReflectBindlessProgram;   // alpha-tested hits through the bindless table in set 1
extern const BespokeProgram RtShadowProgram;
extern const BespokeProgram RtShadowBindlessProgram;
extern const BespokeProgram RtShadowFilterProgram;
extern const BespokeProgram SkinDeformProgram;          // the palette by device address
extern const BespokeProgram GpuCullProgram;
extern const BespokeProgram HiZBuildProgram;            // 20 bytes of push constants

} // namespace TG
