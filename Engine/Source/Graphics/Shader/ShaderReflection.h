#pragma once
// What a compiled stage tells the engine about itself: its uniform buffers with every named
// constant's copy rules from the packed CPU layout into the GPU layout, and the images it samples
// or writes. This file reflects the final SPIR-V through SPIRV-Cross's C interface; the layout it
// gives is the one the output file keeps.
#include "Graphics/Shader/ShaderCompiler.h"

typedef struct spvc_compiler_s *spvc_compiler;
typedef const struct spvc_type_s *spvc_type;

namespace TG {

// Copy rules of one structure member (a whole constant at the top): appended to param, whose CPU
// size is the running CPU cursor. Broken layouts are fatal.
void AddTranslationSPIRV(ShaderCompiler::Param &param, spvc_compiler compiler, UInt parentTypeId, spvc_type parent, UInt member,
                         UInt memberTypeId, spvc_type memberType, Int gpuOffset, const Str8 &prefix);

// The stage's buffers replaced by those of code, merged into the group's buffer map; the group's
// image and RW-image names completed. A layout that breaks the engine's rules is fatal.
void ReflectSPIRV(const Mems<Byte> &code, ShaderCompiler::SubShader &stage);

void SortTranslations(Memc<ShaderCompiler::Translation> &translations); // by CPU offset, equal ones in their order
void SortBuffers(Mems<ShaderCompiler::Buffer> &buffers); // by bind slot, then name byte by byte
void SortImages (Mems<ShaderCompiler::Image>  &images);
void InsertName (Memc<Str8> &names, const Str8 &name);    // kept sorted by unsigned bytes, each name once

} // namespace TG
