#pragma once
// One entry of a compiled shader file's link sets, shared by the file's reader and its writer.
#include "Misc/Base.h"

namespace TG {

struct ConstantIndex {                     // 3 bytes in the file: bind slot, index into a name table
   Byte   bindSlot = 0;
   UShort index    = 0;

   void set(Int slot, Int index);          // fatal when the slot does not fit 8 bits or the index 16
};

} // namespace TG
