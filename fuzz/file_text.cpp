// FileText::readMem, then getChar to the end.
#include "File/FileText.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   FileText text;
   if(!text.readMem(data, Long(size))) return 0;
   for(std::size_t i = 0; i <= size; i++) // at most one character per byte, and the end
      if(!text.getChar() && text.file().left() <= 0) break;
   return 0;
}
