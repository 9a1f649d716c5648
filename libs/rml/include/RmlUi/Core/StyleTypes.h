#pragma once
// Style values that cross the library's interfaces (the font engine takes these).
#include <cstdint>

namespace Rml {
namespace Style {

enum class FontStyle : uint8_t { Normal, Italic };
enum class FontWeight : uint16_t { Auto = 0, Normal = 400, Bold = 700 };   // or any of 100, 200 ... 900

} // namespace Style
} // namespace Rml
