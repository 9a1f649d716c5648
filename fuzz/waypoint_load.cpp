// Waypoint::load from memory: a waypoint either loads with as many points as the bytes held, or
// fails empty.
#include "File/File.h"
#include "Game/Waypoint.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   File f(data, Long(size));
   Waypoint w;
   if(!w.load(f))
   {
      if(w.points.elms() || w.name.length() || w.mode) std::abort();
      return 0;
   }
   if(Long(w.points.elms()) * 16 > Long(size)) std::abort();
   return 0;
}
