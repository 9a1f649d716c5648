// The virtual shadow map's atlas size: what the rest of the renderer asks of it before its
// resources exist.
#include "Graphics/Lighting/Vsm.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Lighting/EnvState.h"
#include "Misc/Number.h"
#include "Platform/Platform.h"

#include <algorithm>

namespace TG {

VSMClass VSM;

// TG_VSM_ATLAS_TILES is read once, else 48 with the world cache and 36 without. The device limit
// is recomputed on every call: the wanted count only lowers it, never below 16, and has no effect
// when the device allows 15 tiles or fewer.
Int VSMClass::atlasTiles()
{
   struct Asked { Bool set; Int tiles; };
   static const Asked asked = [] {
      CChar8 *const text = Platform::GetEnv("TG_VSM_ATLAS_TILES");
      return Asked{text != nullptr, text ? TextToInt(text) : 0};
   }();
   const Int wanted = asked.set ? asked.tiles : VsmWorldCacheEnabled() ? 48 : 36;
   const Int base = std::clamp(D.maxTexSize / 128, 1, 64);
   return base > 15 && wanted < base ? std::max(wanted, 16) : base;
}

} // namespace TG
