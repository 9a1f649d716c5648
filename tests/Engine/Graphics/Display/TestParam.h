#pragma once
// A shader constant of floats at the start of a buffer of the test's own, as a shader file would link it.
#include "Graphics/Shader/ShaderParam.h"

#include <cstring>
#include <string>

namespace TG {

struct TestParam {
   std::string name;
   ShaderBuffer buffer;
   ShaderParam *param;

   TestParam(const char *n, Int floats) : name(n), param(ShaderParams.lockedGet(n))
   {
      buffer.create(64);
      param->data = buffer.data;
      param->changed = &buffer.changed;
      param->cpuSize = param->gpuSize = UInt(floats * 4);
      param->translation.setNum(1);
      param->translation[0] = ShaderParam::Translation{0, 0, floats * 4};
      ShaderParam::optimizeTranslation(param->translation, param->optimizedTranslation);
   }
  ~TestParam()
   {
      param->data = nullptr;
      param->changed = nullptr;
      param->cpuSize = param->gpuSize = 0;
      buffer.del();
   }
   Flt at(Int i)const { Flt v; std::memcpy(&v, buffer.data + 4 * i, 4); return v; }
};

} // namespace TG
