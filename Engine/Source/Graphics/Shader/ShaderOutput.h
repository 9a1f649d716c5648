#pragma once
// What a compile group becomes once its sources are loaded: every stage compiled on the pool,
// the stages' reports merged into the group's tables, the distinct codes reflected, the defaults
// carried into the SPIR-V layout, and the compiled shader file written.
#include "Graphics/Shader/ShaderCompiler.h"

namespace TG {

struct BufferLinkEntry {                   // one non-explicit buffer of a stage, as its link set keeps it
   Str8 name;
   Int  slot = 0;
};
using BufferLinkSet = Mems<BufferLinkEntry>;
using ImageLinkSet  = Mems<ShaderCompiler::Image>;

UShort ToUShort         (Int value);       // fatal from 65536 on, and below 0
void   CheckElementRange(Int offset, Int size, Int total); // fatal unless the range lies inside 0..total
Bool   ParamsDiffer     (const Mems<ShaderCompiler::Param> &a, const Mems<ShaderCompiler::Param> &b);

// A reflection-pass buffer into the group's map by name: a variant of a known one is logged once
// per name (warned holds the names logged) and replaces it when it has more params.
void MergeStageBuffer(ShaderCompiler &group, Memc<Str8> &warned, const ShaderCompiler::Buffer &buffer);

Bool SaveBufferLists(File &f, const Memc<BufferLinkSet> &sets, const ShaderCompiler &group); // the file's ok flag
Bool SaveImageLists (File &f, const Memc<ImageLinkSet> &sets, const Memc<Str8> &names);

// The stages, tables and file of a group whose sources compile has loaded: ShaderCompiler's seam.
Bool CompileGroupStages(ShaderCompiler &group, ThreadPool &pool);

} // namespace TG
