#pragma once
// How the display's settings write shader constants: padded to the constant's declared size, so a
// constant declared wider than the value reads zeros past it.
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Base.h"

#include <cstring>

namespace TG {

inline Bool SetParamPadded(ShaderParam *param, const void *value, UInt bytes)
{
   alignas(16) Byte padded[64] = {};
   if(!param || !param->data || param->cpuSize > sizeof(padded) || bytes > sizeof(padded)) return false;
   std::memcpy(padded, value, bytes);
   param->set(padded);
   return true;
}

} // namespace TG
