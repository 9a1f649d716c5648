#pragma once
// Fixed-size scalars of the physics interface.
#include <cstddef>
#include <cstdint>

namespace physx {

using PxI8  = std::int8_t;
using PxU8  = std::uint8_t;
using PxI16 = std::int16_t;
using PxU16 = std::uint16_t;
using PxI32 = std::int32_t;
using PxU32 = std::uint32_t;
using PxI64 = std::int64_t;
using PxU64 = std::uint64_t;
using PxReal = float;

} // namespace physx
