// The reflection passes' switches, each read once from the environment.
#include "Graphics/Renderer/Renderer.h"

#include "Platform/Platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace TG {

namespace {

// Unset gives 0. The names are matched exactly, and a number is only zero or not: "1" gives 2, the
// same as "temporal", while "off" parses as 0 and gives 0.
Byte ReadReconMode()
{
   CChar8 *const text = Platform::GetEnv("TG_VK_REFLECTION_RECON");
   if(!text) return 0;
   if(!std::strcmp(text, "temporal")) return 2;
   if(!std::strcmp(text, "spatial")) return 1;
   if(!std::strcmp(text, "legacy")) return 0;
   return std::strtol(text, nullptr, 10) ? 2 : 0; // any other text counts as a number
}

// Unset gives 0.92. Text that is no number parses as 0, and "1" is cut to 0.98, so the weight
// never reaches 1.
Flt ReadHistoryWeight()
{
   CChar8 *const text = Platform::GetEnv("TG_VK_REFLECTION_HISTORY");
   const Flt weight = text ? std::strtof(text, nullptr) : 0.92f;
   return std::clamp(weight == weight ? weight : 0.0f, 0.0f, 0.98f); // NaN counts as 0
}

} // namespace

Bool GIRayTraceReflectEnabled()
{
   static const Bool on = [] { CChar8 *const text = Platform::GetEnv("TG_GI_RAYTRACE_REFLECT"); return text && std::strtol(text, nullptr, 10) != 0; }();
   return on;
}

Byte ReflectionReconMode()
{
   static const Byte mode = ReadReconMode();
   return mode;
}

Bool ReflectionReconEnabled() { return ReflectionReconMode() != 0; }

Flt ReflectionHistoryWeight()
{
   static const Flt weight = ReadHistoryWeight();
   // Mode 1 is the spatial one, so it reports no history weight whatever the environment asks for.
   return ReflectionReconMode() == 1 ? 0.0f : weight;
}

} // namespace TG
