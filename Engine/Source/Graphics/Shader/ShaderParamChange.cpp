/*
 * Keeps one list of constant changes per highlight color, each setting Renderer.highlight to that
 * color in linear form, along with the renderer's draw lists. Clearing frees the draw lists, then
 * drops the renderer's link to a change list, then empties the color map.
 */
#include "Graphics/Shader/ShaderParamChange.h"

#include "Application/Error.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/SRGBTables.h"
#include "Misc/Str.h"

namespace TG {

Int CompareHighlightKey(const Color &a, const Color &b)
{
   // Alpha decides first and red last, so a color with alpha 0 and red 255 sorts before one with
   // alpha 1 and red 0.
   const Byte ka[] = {a.a, a.b, a.g, a.r}, kb[] = {b.a, b.b, b.g, b.r};
   for(Int i = 0; i < 4; i++) if(ka[i] != kb[i]) return ka[i] < kb[i] ? -1 : 1;
   return 0;
}

Bool CreateHighlightChange(ShaderParamChanges &changes, const Color &key, Ptr)
{
   ShaderParamChange &change = changes.New();
   change.param = Renderer.highlight;
   change.value = Vec4(SRGBToLinearTable[key.r], SRGBToLinearTable[key.g], SRGBToLinearTable[key.b], key.a * (1.0f / 255));
   return true;
}

Map<Color, ShaderParamChanges, CompareHighlightKey> HighlightChanges(CreateHighlightChange);
const ShaderParamChanges *LinkedShaderParamChanges = nullptr;

Memc<RendererDrawRecord> RendererDrawLists[RendererDrawListCount];

void ReserveRendererDrawLists()
{
   for(Int i = 0; i < 15; i++) RendererDrawLists[i].reserve(16);
   RendererDrawLists[15].reserve(4);
}

void ClearRendererDrawLists()
{
   for(Int i = 0; i < RendererDrawListsCleared; i++) RendererDrawLists[i].del(); // elements destroyed from the top, buffer freed
   // Unlinked before the map is emptied, so the renderer keeps no pointer to a list that goes with
   // it.
   if(LinkedShaderParamChanges)
   {
      if(Renderer.shaderParamChanges != LinkedShaderParamChanges) FatalExit(Str("Trying to 'UnlinkShaderParamChanges' that weren't linked."));
      Renderer.shaderParamChanges = nullptr;
      LinkedShaderParamChanges    = nullptr;
   }
   HighlightChanges.del();
}

} // namespace TG
