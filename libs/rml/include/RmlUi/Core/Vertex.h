#pragma once
// One vertex of the geometry handed to the render interface.
#include "Types.h"

namespace Rml {

struct Vertex {
   Vector2f             position;    // pixels
   ColourbPremultiplied colour;
   Vector2f             tex_coord;
   bool operator==(const Vertex &) const = default;
};

} // namespace Rml
