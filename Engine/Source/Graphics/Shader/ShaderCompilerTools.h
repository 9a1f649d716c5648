#pragma once
// What the shader compiler needs from outside the engine: the folders of the engine's own source
// tree, the identity of the HLSL front end, and the SPIR-V optimiser run as a child process.
#include "Memory/Mems.h"
#include "Misc/Str.h"

namespace TG {

// Both come from the absolute path this file had when the program was built; on a machine without
// the source tree they name folders that do not exist.
Str EngineSourceRoot  ();                  // the project folder holding Engine/
Str ShaderSourceFolder();                  // Engine/Source + "/Shaders": the HLSL sources and their headers

Str FindDxcompiler();                      // the file the HLSL front end was loaded from; empty when it cannot be told

struct SpirvOptResult {
   Bool ok         = false;                // the code was replaced by the optimised module
   Str  error;                             // why not, when not ok
   Int  inputSize  = 0;                    // bytes handed to the optimiser
   Int  outputSize = 0;                    // bytes of optimised SPIR-V, 0 unless ok
};

// Runs $VULKAN_SDK/bin/spirv-opt over code, which it replaces on success. Never fatal: every failure
// is one error text, and the code stays as it was. The whole module is written before the output
// is read; an optimiser that hangs blocks the caller.
SpirvOptResult RunSpirvOpt(Mems<Byte> &code);

} // namespace TG
