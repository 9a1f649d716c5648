#pragma once
// Style values that cross the library's interfaces (the font engine takes these).
#include <cstdint>

namespace Rml {
namespace Style {

enum class FontStyle : uint8_t { Normal, Italic };
enum class FontWeight : uint16_t { Auto = 0, Normal = 400, Bold = 700 };   // or any of 100, 200 ... 900
enum class FontKerning : uint8_t { Auto, Normal, None };
enum class Direction : uint8_t { Auto, Ltr, Rtl };

} // namespace Style
} // namespace Rml
