#pragma once
// Constant overrides the renderer can link (one list at a time), the highlight colours' ready-made
// lists, and the renderer's process-wide draw lists, which its creation reserves and its shut-down
// releases.
#include "Memory/Map.h"
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Color.h"
#include "Misc/Vec.h"

namespace TG {

struct ShaderParam;

struct ShaderParamChange {
   ShaderParam *param = nullptr;
   Vec4         value{0, 0, 0, 0};
   Bool         flag  = true;
};

using ShaderParamChanges = Memc<ShaderParamChange>;

// By a, then b, g, r as unsigned bytes: the colour read as a little-endian 32-bit number.
Int  CompareHighlightKey  (const Color &a, const Color &b);
Bool CreateHighlightChange(ShaderParamChanges &changes, const Color &key, Ptr user); // "Highlight" set to the colour, linear

extern Map<Color, ShaderParamChanges, CompareHighlightKey> HighlightChanges;
extern const ShaderParamChanges *LinkedShaderParamChanges; // the list that was linked, null when none

struct RendererDrawRecord { Ptr item = nullptr; }; // what a draw list holds: nothing fills them yet

constexpr Int RendererDrawListCount   = 39;
constexpr Int RendererDrawListsCleared = 37; // the last two live from construction to exit untouched
extern Memc<RendererDrawRecord> RendererDrawLists[RendererDrawListCount];

void ReserveRendererDrawLists(); // renderer creation: room for 16 elements in 15 lists, 4 in one more
void ClearRendererDrawLists  (); // renderer shut-down: the lists freed, the unlink check, the highlight map emptied

} // namespace TG
