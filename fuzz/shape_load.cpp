// Shape::load over stored shapes one after another, and each one's bounds.
#include "File/File.h"
#include "Misc/Shape.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   File f(data, Long(size));
   Shape shape;
   Box bounds;
   while(f.left() > 0 && shape.load(f)) shape.box(bounds);
   return 0;
}
