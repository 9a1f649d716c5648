#pragma once
// One stage of one shader variant compiled from HLSL to SPIR-V: the front-end passes, the reshaping
// of the final module into the form the engine's binding scheme and reflection read, and the
// reflection pass's view of a module in the Direct3D layout.
#include "Graphics/Shader/ShaderCompiler.h"

namespace TG {

// Defaults of constants whose initializer SPIR-V does not carry (DxcDefaultTables.inc).
struct TG_DxcCbufDefaults {
   struct Entry {
      CChar8     *buffer, *constant;
      const UInt *words;                   // the value in the CPU layout
      Int         count;                   // of words
   };
   static const Entry  table[];
   static const Int    entries;
   static const Entry *active;             // the table the reflection reads: this one, or a test's
   static Int          activeEntries;
};

struct ShaderPassResult {
   Mems<Byte> code;                        // SPIR-V, empty when the front end produced none
   Str        messages;                    // its errors and warnings
};

// The stage's source through the HLSL front end at the pass model code. The reflection pass reads
// constants packed as the Direct3D compilers pack them and leaves the bindings as written; the
// final pass gives every resource a binding and targets the Vulkan version of the model.
void CompileStagePass(const ShaderCompiler::SubShader &stage, Byte model, Bool reflectionPass, ShaderPassResult &out);

// The final module in the shape the binding scheme and the SPIR-V reflection expect: a buffer
// variable without a name takes its block's, stage inputs and outputs are named "in_var_" and
// "out_var_" + their semantic, and the semantic decorations go, with the extensions that carried them.
void NameStageInterface(Mems<Byte> &code);

// The reflection pass: buffers, constants with their defaults, and the signature of a module
// compiled for reflection, as the Direct3D 11 (model below 11) or 12 reflection would give them.
// False with the reason in the stage's messages.
Bool ReflectStagePass(const Mems<Byte> &code, ShaderCompiler::SubShader &stage, Byte model);

} // namespace TG
