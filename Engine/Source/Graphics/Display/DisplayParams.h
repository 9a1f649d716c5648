#pragma once
// How the display's settings write shader constants: padded to the constant's declared size, so a
// constant declared wider than the value reads zeros past it.
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Base.h"

namespace TG {

inline Bool SetParamPadded(ShaderParam *param, const void *value, UInt bytes)
{
   if(!param || !param->data) return false;
   param->setFirst(value, bytes);
   return true;
}

} // namespace TG
