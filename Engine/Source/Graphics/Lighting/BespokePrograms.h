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

// GPU meshlets: set 0 is the meshlet set (modes 4 and 6 and the tile compaction: the GPU Scene set).
extern const BespokeProgram MeshletTaskProgram;
extern const BespokeProgram MeshletMeshProgram;
extern const BespokeProgram MeshletGBufferProgram;              // three colour outputs
extern const BespokeProgram MeshletMotionGBufferProgram;        // four: the motion target last
extern const BespokeProgram MeshletBatchTaskProgram;            // 32 bytes of push constants
extern const BespokeProgram MeshletBatchMeshProgram;            // writes clip distances
extern const BespokeProgram MeshletBatchAlphaProgram;
extern const BespokeProgram MeshletVsmCompactProgram;           // 32 bytes of push constants
extern const BespokeProgram MeshletAlphaShadowProgram;
extern const BespokeProgram MeshletVisibilityProgram;           // one R32_UINT output
extern const BespokeProgram MeshletFullscreenProgram;           // vertex stage, no inputs
extern const BespokeProgram MeshletGroupedResolveProgram;
extern const BespokeProgram MeshletMotionGroupedResolveProgram;
extern const BespokeProgram MeshletPrecullProgram;
extern const BespokeProgram MeshletSoftwareRasterProgram;       // 64-bit buffer atomics
extern const BespokeProgram MeshletSoftwareMergeProgram;
extern const BespokeProgram MeshletUnifiedResolveProgram;
extern const BespokeProgram MeshletMotionUnifiedResolveProgram;
extern const BespokeProgram MeshletTileCompactProgram;          // 32 bytes of push constants
extern const BespokeProgram MeshletUnifiedVertexProgram;

// The virtual shadow map's feedback passes.
extern const BespokeProgram VsmRequestProgram;
extern const BespokeProgram VsmMaskProgram;

// RT or VSM sun visibility times the cloud shadow, into a storage image.
extern const BespokeProgram CloudShadowCombineProgram;

} // namespace TG
