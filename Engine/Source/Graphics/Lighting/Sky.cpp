#include "Graphics/Lighting/Sky.h"

#include "Graphics/Renderer/ImageRT.h"

#include <cstring>

namespace TG {

AtmosphereClass    Atmosphere;
VolFogClass        VolFog;
ParamBlockBinding *ParamBlockTarget = nullptr;
Bool               ParamBlockUploadedOnce = false;

// No sky shader links a look-up table slot yet.
Bool AtmosphereClass::bindLuts() { return false; }

void AtmosphereClass::cancelLutJobs() {}

void AtmosphereClass::release()
{
   RestoreAtmosphereSettings();
   flags[1] = 1;
   flags[2] = 0;
   ParamBlockTarget = nullptr;
   ParamBlockUploadedOnce = false;
}

// Applied from the last translation to the first, so where two write the same bytes the first
// listed wins. A translation reaching outside the block is skipped rather than read past it.
void UploadParamBlock()
{
   const ParamBlockBinding *const target = ParamBlockTarget;
   if(!target) return;
   const Byte *const block = reinterpret_cast<const Byte *>(Atmosphere.ParamBlock);
   if(ParamBlockUploadedOnce && !std::memcmp(block, Atmosphere.uploadedBlock, ParamBlockBytes)) return;
   for(Int i = target->translationCount; --i >= 0;)
   {
      const ParamBlockTranslation &t = target->translations[i];
      if(t.cpuOffset < 0 || t.gpuOffset < 0 || t.size <= 0 || t.cpuOffset > ParamBlockBytes - t.size) continue;
      std::memcpy(target->data + t.gpuOffset, block + t.cpuOffset, t.size);
   }
   ParamBlockUploadedOnce = true;
   *target->changed = true;
   std::memcpy(Atmosphere.uploadedBlock, block, ParamBlockBytes);
}

void RestoreAtmosphereSettings()
{
   if(Atmosphere.saved)
   {
      std::memcpy(Atmosphere.ParamBlock, Atmosphere.savedBlock, ParamBlockBytes);
      Atmosphere.saved = false;
      UploadParamBlock();
      Atmosphere.bindLuts();
   }
   Atmosphere.flags[3] = 0;
}

// -0.0 compares equal to 0.0 and needs no upload.
void ClearSceneFactor()
{
   Flt &factor = Atmosphere.ParamBlock[SceneFactorFloat];
   if(factor == 0.0f) return;
   factor = 0.0f;
   UploadParamBlock();
}

ImageRTPtr EnvironmentTargets[EnvironmentTargetCount];
ImageRTPtr SkyTargets[SkyTargetCount];

void ReleaseSkyTargets()
{
   RestoreCloudSettings();
   RestoreSkySettings();
   ReleaseSkyImages();
   for(ImageRTPtr &target : EnvironmentTargets) target.clear();
   for(ImageRTPtr &target : SkyTargets) target.clear();
}

void SetupSky() {}                         // the sky's parameters come with the sky itself; its ball is the renderer's

void RestoreSkySettings  () {}
void RestoreCloudSettings() {}
void ReleaseSkyImages    () {}
void VolFogClass::del    () {}

} // namespace TG
