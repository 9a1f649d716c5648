#pragma once
// The engine's scalar vocabulary. Every engine header starts from here.
#include <cstddef>
#include <cstdint>

namespace TG {

using Bool   = bool;
using Byte   = std::uint8_t;
using SByte  = std::int8_t;
using Short  = std::int16_t;
using UShort = std::uint16_t;
using Int    = std::int32_t;
using UInt   = std::uint32_t;
using Long   = std::int64_t;
using ULong  = std::uint64_t;
using Flt    = float;
using Dbl    = double;
using IntPtr  = std::intptr_t;
using UIntPtr = std::uintptr_t;

using Char   = char16_t;    // one UTF-16 unit: the engine's text is UTF-16
using Char8  = char;        // one 8-bit unit (Latin-1 or UTF-8, as the caller says)
using CChar  = const char16_t;
using CChar8 = const char;

using Ptr  = void *;
using CPtr = const void *;

constexpr Int INT_MAX_ = 2147483647;

} // namespace TG
