#pragma once
// The stage codes shared by compiled shader files and the compiler that writes them.
#include "Misc/Base.h"

namespace TG {

enum SHADER_STAGE : Byte {                 // the index of a stage in a shader's stage array; there is no geometry stage
   ST_VS,                                  // vertex
   ST_HS,                                  // hull
   ST_DS,                                  // domain
   ST_PS,                                  // pixel
   ST_CS,                                  // compute
   ST_NUM,
};

} // namespace TG
