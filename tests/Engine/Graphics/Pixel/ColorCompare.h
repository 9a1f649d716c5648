#pragma once
// Colours compared and printed by value in the pixel tests.
#include "Misc/Color.h"

#include <ostream>

namespace TG {

inline bool operator==(const Color &a, const Color &b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
inline std::ostream &operator<<(std::ostream &o, const Color &c)
{
   return o << '(' << Int(c.r) << ", " << Int(c.g) << ", " << Int(c.b) << ", " << Int(c.a) << ')';
}

} // namespace TG
