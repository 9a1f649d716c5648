#include "Graphics/Display/Display.h"

#include "Graphics/Image/Image.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace TG {

namespace {

ShaderParam *Param(CChar8 *name) { return FindShaderParam(name); }

// Padded as the main shader set writes: a constant declared wider reads zeros past the value.
void WriteVec(CChar8 *name, const Vec &v)
{
   ShaderParam *const param = Param(name);
   alignas(16) Byte padded[64] = {};
   if(!param || param->cpuSize > sizeof(padded)) return;
   std::memcpy(padded, &v, sizeof(v));
   param->set(padded);
}

// A switch from the environment overrides the display's setting when it is set.
Int  EnvInt (CChar8 *name, Int fallback) { const char *const t = Platform::GetEnv(name); return t ? Int(std::atoi(t)) : fallback; }
Flt  EnvFlt (CChar8 *name, Flt fallback) { const char *const t = Platform::GetEnv(name); return t ? Flt(std::atof(t)) : fallback; }

} // namespace

void Display::setEnvMap(const Image *image)
{
   envMap = image;
   if(ShaderImage *const slot = ShaderImages.lockedGet(Str8("Env"))) slot->set(image);
   if(!image) return;
   ShaderParam *const mips = Param("EnvMipMaps");
   if(!mips || !mips->data || mips->cpuSize < sizeof(Flt)) return;
   alignas(16) Flt value[16] = {Flt(image->mips - 1)};
   if(mips->cpuSize > sizeof(value)) return;
   Flt stored;
   std::memcpy(&stored, mips->data, sizeof(stored));
   if(stored != value[0]) mips->set(value);
}

void Display::setAmbientParams()
{
   WriteVec("AmbientColor", ambientColor);
   WriteVec("NightShadeColor", nightShadeColor);
   const Flt brightest = std::max({ambientColor.x, ambientColor.y, ambientColor.z});
   const Flt k = brightest > 0 ? std::max(0.0f, 1 - brightest) : 1.0f;
   WriteVec("AmbientNSColor", Vec(ambientColor.x + nightShadeColor.x * k, ambientColor.y + nightShadeColor.y * k,
                                  ambientColor.z + nightShadeColor.z * k));
}

Bool Display::needsDeferredExtras()const
{
   if(extraOutput) return true;
   if((velocityOutput || motionOutput) && shaderLevel >= 4) return true;
   const Bool ao = EnvInt("TG_VK_GTAO", aoMode) != 0;
   const Flt  aoWeight = std::clamp(EnvFlt("TG_VK_GTAO_HISTORY", aoHistory), 0.0f, 0.98f);
   if(ao && aoWeight > 0 && aoResolution >= 127) return true;
   if(motionMode == 2 && motionStrength > 1.0f / 512 && shaderLevel > 3) return true;
   if(ssrMode == 1 || ssrMode == 2) return true;
   return EnvInt("TG_VK_REFLECTION_RECON", 0) && EnvFlt("TG_VK_REFLECTION_HISTORY", 0) > 0 && EnvInt("TG_GI_RAYTRACE_REFLECT", 0);
}

} // namespace TG
