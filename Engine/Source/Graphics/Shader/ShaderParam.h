#pragma once
// Shader parameters: the named constants of the shader buffers, looked up by name.
// Until the shader subsystem keeps them there is no parameter to find.
#include "Misc/Base.h"

namespace TG {

struct ShaderParam;                        // a named constant inside a shader buffer

inline ShaderParam *FindShaderParam(CChar8 *) { return nullptr; } // null when no shader declares the name

} // namespace TG
