#pragma once
#include <unordered_map>

#include "Variant.h"

namespace Rml {

using Dictionary = std::unordered_map<String, Variant>;
using ElementAttributes = Dictionary;

} // namespace Rml
