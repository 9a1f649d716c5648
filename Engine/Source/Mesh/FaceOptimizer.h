#pragma once
// Triangle order for the vertex cache: strips grown through neighbouring faces, steered by a simulated
// 64-entry cache. Outcomes are status codes with the values of the Windows HRESULTs of the same names.
#include "Misc/Base.h"

#include <cstddef>

namespace TG {

using HRESULT = Int;

constexpr UInt    ERROR_ARITHMETIC_OVERFLOW = 534;
constexpr HRESULT HRESULT_FROM_WIN32(UInt code) { return HRESULT(0x80070000u | (code & 0xFFFFu)); }

constexpr HRESULT S_OK                = 0;
constexpr HRESULT E_INVALIDARG        = HRESULT(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY       = HRESULT(0x8007000Eu);
constexpr HRESULT E_UNEXPECTED        = HRESULT(0x8000FFFFu);
constexpr HRESULT E_ARITHMETIC_OVERFLOW = HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);

// indices and adjacency hold three entries per face (-1 for an unused corner or no neighbour; adjacency
// entry k is the face across the side from corner k to corner k + 1). faceRemap receives faceCount
// entries: the old index of the face placed at each position, -1 where none was; it is written only
// on S_OK. E_INVALIDARG for a null array or no faces, E_ARITHMETIC_OVERFLOW for 2^32 - 1 faces or more,
// E_UNEXPECTED for an adjacency entry of a skipped face outside the faces.
HRESULT OptimizeFaces(const UInt *indices, size_t faceCount, const UInt *adjacency, UInt *faceRemap);

} // namespace TG
