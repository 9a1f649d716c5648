/*
 * Holds the live sky, atmosphere and fog state and carries it into shader constants and image
 * slots. Atmosphere values sit in one block that is compared with its last uploaded copy and
 * translated into a bound constant buffer; classic sky values are written one constant at a time
 * by their setters. Temporary changes are undone by the Restore functions, which put the saved
 * values back and write the constants again, so they must run before the images and bindings they
 * use are released. The fog part finds its shader set by name and accepts it only when every
 * required piece is there.
 */
#include "Graphics/Lighting/Sky.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Lighting/Clouds.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Lighting/EnvState.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Color.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace TG {

AtmosphereClass       Atmosphere;
AtmosphereShaderLinks AtmosphereLinks;
Bool (*AtmosphereFallbackCreate)(ImageRT &image) = nullptr;
VolFogClass        VolFog;
ParamBlockBinding *ParamBlockTarget = nullptr;
Bool               ParamBlockUploadedOnce = false;

namespace {

void Release(ImageRT &image)
{
   UntrackImage(image);
   image.del();
}

Bool Created(const Image &image) { return image.type != IMAGE_NONE; }

Bool CreateFallback(ImageRT &image)
{
   if(AtmosphereFallbackCreate) return AtmosphereFallbackCreate(image);
   return image.ensureRT(1, 1, IMAGE_F16_4, IMAGE_RT, 1, 1);
}

void ClearFallback(ImageRT &image, const Vec4 &linear)
{
   Renderer.setTargets(&image, nullptr, nullptr, nullptr, nullptr);
   D.clearCol(linear);
}

} // namespace

AtmosphereClass::~AtmosphereClass()
{
   // Walked from the end, so the last further image goes first and the first table last.
   ImageRT *const images[AtmosphereImageCount] = {&luts[0], &luts[1], &luts[2], &luts[3], &luts[4], &fallbackA, &fallbackB,
                                                   &further[0], &further[1], &further[2], &further[3]};
   for(Int i = AtmosphereImageCount; --i >= 0;) Release(*images[i]);
}

// The clears make each fallback the current target; the targets the caller had are put back
// after them, so that the frame's next draw does not land in a 1x1 image.
Bool AtmosphereClass::bindLuts()
{
   AtmosphereShaderLinks &links = AtmosphereLinks;
   // Slot 0 stands for the whole linkage: without it nothing is bound or created, while the other
   // slots may be null.
   if(!links.lutSlots[0]) return false;
   if(!links.distantLut) links.distantLut = FindShaderImage("AtmoDistantLut");
   if(!Created(fallbackA) || !Created(fallbackB) || !links.fallbacksReady)
   {
      Bool ok = true;
      // CreateFallback stands left of the &&, so the second image is still tried after the first
      // has failed. One that already exists is kept.
      for(ImageRT *image : {&fallbackA, &fallbackB}) if(!Created(*image)) ok = CreateFallback(*image) && ok;
      if(!ok)
      {
         // Both go even if only one failed, so the next call starts again from nothing.
         Release(fallbackA);
         Release(fallbackB);
         links.fallbacksReady = false;
         return false;
      }
      ImageRT *const kept[RendererColorTargets] = {Renderer.cur[0], Renderer.cur[1], Renderer.cur[2], Renderer.cur[3]};
      ImageRT *const keptDepth = Renderer.curDepth;
      ClearFallback(fallbackA, Vec4(1, 1, 1, 1));
      ClearFallback(fallbackB, Vec4(0, 0, 0, 1));
      Renderer.setTargets(kept[0], kept[1], kept[2], kept[3], keptDepth);
      links.fallbacksReady = true;
   }
   // Chosen anew on each call, so a table created since the last one replaces its fallback, and a
   // deleted one gives way to it.
   links.lutSlots[0]->set(Created(luts[0]) ? &luts[0] : &fallbackA);
   for(Int i = 1; i < AtmosphereLutSlots; i++)
      if(ShaderImage *const slot = links.lutSlots[i]) slot->set(Created(luts[i]) ? &luts[i] : &fallbackB);
   if(links.distantLut) links.distantLut->set(Created(luts[4]) ? &luts[4] : &fallbackB);
   return true;
}

void AtmosphereClass::release()
{
   flags[3] = 0;
   // Must come before the slots are emptied and the images deleted: with a saved block it uploads
   // through ParamBlockTarget and calls bindLuts, which fills the slots again and may create the
   // fallbacks.
   RestoreAtmosphereSettings();
   // A slot left pointing at a deleted image would be drawn from at the next bind.
   for(ShaderImage *slot : AtmosphereLinks.lutSlots) if(slot) slot->set(nullptr);
   if(AtmosphereLinks.distantLut) AtmosphereLinks.distantLut->set(nullptr);
   for(ImageRT *image : {&luts[0], &luts[1], &luts[4], &luts[2], &luts[3], &fallbackA, &fallbackB, &further[0], &further[1], &further[2], &further[3]})
      Release(*image);
   flags[1] = 1;
   flags[2] = 0;
   // Also clears fallbacksReady, so fallbacks made later are cleared to their colours before use.
   AtmosphereLinks = AtmosphereShaderLinks{};
   ParamBlockTarget = nullptr;
   ParamBlockUploadedOnce = false;
   saved = false;
}

// Applied from the last translation to the first, so where two write the same bytes the first
// listed wins. A translation reaching outside the block is skipped rather than read past it.
void UploadParamBlock()
{
   const ParamBlockBinding *const target = ParamBlockTarget;
   if(!target) return;
   const Byte *const block = reinterpret_cast<const Byte *>(Atmosphere.ParamBlock);
   // The flag is needed beside the comparison: uploadedBlock starts as zeros, so a first block of
   // zeros would otherwise count as already uploaded.
   if(ParamBlockUploadedOnce && !std::memcmp(block, Atmosphere.uploadedBlock, ParamBlockBytes)) return;
   for(Int i = target->translationCount; --i >= 0;)
   {
      const ParamBlockTranslation &t = target->translations[i];
      // The end is tested by subtraction, so a huge offset cannot overflow a sum. With 240 bytes,
      // offset 224 and size 16 just fits; offset 232 with size 16 gives 232 > 224 and is skipped.
      if(t.cpuOffset < 0 || t.gpuOffset < 0 || t.size <= 0 || t.cpuOffset > ParamBlockBytes - t.size) continue;
      std::memcpy(target->data + t.gpuOffset, block + t.cpuOffset, t.size);
   }
   ParamBlockUploadedOnce = true;
   *target->changed = true;
   std::memcpy(Atmosphere.uploadedBlock, block, ParamBlockBytes);
}

// Harmless to repeat: without a saved block only flag 3 is cleared. The flag saved drops before
// the upload and the binding, which then work on the restored block.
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
   // Float 51 is 12 * 4 + 3. The early return keeps repeated 2D calls cheap. With no target bound
   // the zero still stays in the block and goes out with the first upload after binding.
   Flt &factor = Atmosphere.ParamBlock[SceneFactorFloat];
   if(factor == 0.0f) return;
   factor = 0.0f;
   UploadParamBlock();
}

ImageRTPtr EnvironmentTargets[EnvironmentTargetCount];
ImageRTPtr SkyTargets[SkyTargetCount];

// Settings come back first, since that step may still bind images and exchanges the sky's image
// references; only then are the holders dropped. The atmosphere's own tables are left to its
// release().
void ReleaseSkyTargets()
{
   RestoreCloudSettings();
   RestoreSkySettings();
   RestoreAtmosphereSettings();
   ReleaseSkyImages();
   for(ImageRTPtr &target : EnvironmentTargets) target.clear();
   for(ImageRTPtr &target : SkyTargets) target.clear();
}

// --- the classic sky ---------------------------------------------------------------------------

namespace {

constexpr Flt SkyMinPositive = 1.1920929e-7f; // 2^-23: what the shaders divide or raise by

// A write sets the value's bytes and the buffer's changed flag; a constant declared larger than
// the value gets zeros after it, one never linked is skipped.
void Write(ShaderParam *const param, CPtr value, const UInt bytes)
{
   if(param) param->setFirst(value, bytes);
}

// Dusk turns a colour towards red in sRGB space: green fades slower than blue.
Vec4 DuskTinted(const Vec4 &linear, const Flt dusk)
{
   if(dusk == 0.0f) return linear;
   Vec4 c = LinearToSRGB(linear);
   const Flt x = dusk;
   const Flt root = x >= 1.0f ? 0.0f : x * std::sqrt(1.0f - x);
   c.y *= root + (1.0f - x) * (1.0f - x * x);
   c.z *= 1.0f - x;
   return SRGBToLinear(c);
}

} // namespace

SkyClass         Sky;
SkySaved         SkySavedCopy;
SkyBody          SkySun, SkySecondBody;
Memc<SkyBody>          SkyBodies[2];
Memc<Image>            SkyImages;
Memc<Byte>             SkyBytes;
Memc<Vec4>             SkyQuads;
Memc<SkyListElement36> SkyRecords36;

namespace {
// Runs during static initialisation. It must stay below the definitions of both bodies: variables
// of one file are initialised in order, so placed earlier its values could be overwritten by their
// defaults.
const Bool SkySingleBodies = [] {
   for(SkyBody *body : {&SkySun, &SkySecondBody}) {
      body->flag1 = 128;
      body->color2 = Vec(0.8897265f, 0.8897265f, 0.8897265f);
   }
   return true;
}();
} // namespace

SkyListElement36::SkyListElement36() { std::memset(bytes, 0, 33); }

void SkyClass::setHorizonColor() { const Vec4 c = DuskTinted(horizonColor, dusk); Write(Sh.SkyHorCol, &c, sizeof(c)); }
void SkyClass::setSkyColor    () { const Vec4 c = DuskTinted(skyColor,     dusk); Write(Sh.SkySkyCol, &c, sizeof(c)); }

// The pair maps a density d of the shader to (1 - d) / (1 - density).
void SkyClass::writeDensity()const
{
   const Flt exp = std::max(density, SkyMinPositive);
   Write(Sh.SkyDnsExp, &exp, sizeof(exp));
   Flt mulAdd[2] = {0, 0};
   if(density != 1.0f) { mulAdd[0] = -1.0f / (1.0f - density); mulAdd[1] = 1.0f / (1.0f - density); }
   Write(Sh.SkyDnsMulAdd, mulAdd, sizeof(mulAdd));
}

SkyClass &SkyClass::setDensity(Flt value)
{
   value = value >= 1.0f ? 1.0f : value >= 0.0f ? value : 0.0f; // NaN gives 0
   // An unchanged value writes no constant. Code that has altered density directly must therefore
   // call writeDensity itself, as RestoreSkySettings does.
   if(value == density) return *this;
   density = value;
   writeDensity();
   return *this;
}

// The minimum applies to the constant alone; a stored exponent of 0 stays 0.
void SkyClass::writeHorizonExp()const { const Flt e = std::max(horizonExp, SkyMinPositive); Write(Sh.SkyHorExp, &e, sizeof(e)); }
void SkyClass::writeBoxBlend  ()const { Write(Sh.SkyBoxBlend, &boxBlend, sizeof(boxBlend)); }
void SkyClass::writeOrientation()const { if(Sh.SkyOrn) Sh.SkyOrn->set(orientation); }

// Renderer start-up: every constant once, in the order the sky has always been applied.
void SetupSky()
{
   Sky.setHorizonColor();
   Sky.setSkyColor();
   Sky.writeBoxBlend();
   Sky.writeOrientation();
   // Negative exponents are corrected in the record itself, unlike the minimum inside
   // writeHorizonExp.
   Sky.horizonExp = std::max(Sky.horizonExp, 0.0f);
   Sky.writeHorizonExp();
   const Flt density = Sky.density;
   Sky.density = -1.0f;                    // no stored value equals it: the old density is written again
   Sky.setDensity(density);
}

// Values are exchanged, never copied, so that the saved copy holds what was live.
void RestoreSkySettings()
{
   SkySaved &s = SkySavedCopy;
   if(s.saved)
   {
      for(Int i = 0; i < 3; i++) std::swap(Sky.flags[i], s.flags[i]);
      std::swap(Sky.tuning, s.tuning);
      std::swap(Sky.dusk, s.dusk);
      std::swap(Sky.density, s.density);
      std::swap(Sky.horizonExp, s.horizonExp);
      std::swap(Sky.boxBlend, s.boxBlend);
      std::swap(Sky.horizonColor, s.horizonColor);
      std::swap(Sky.skyColor, s.skyColor);
      std::swap(Sky.orientation, s.orientation);
      for(Int i = 0; i < 2; i++) std::swap(Sky.box[i], s.box[i]);
      std::swap(Sky.image, s.image);
      std::swap(Sky.imageValue, s.imageValue);
      // The constants follow only after all exchanges, because both colours depend on dusk as well
      // as on their own value.
      Sky.setHorizonColor();
      Sky.setSkyColor();
      Sky.writeHorizonExp();
      Sky.writeDensity();
      Sky.writeBoxBlend();
      Sky.writeOrientation();
      s.saved = false;
   }
   s.restoreByte = 0;
   // After an exchange these hold the temporary sky's images, and clearing them drops those
   // references. It also happens when nothing was saved.
   s.image.clear();
   s.box[0].clear();
   s.box[1].clear();
   s.restoreWord = 0;
   s.restoreFlag = 0;
}

void ReleaseSkyImages()
{
   SkySun.image.clear();
   SkyBodies[0].clear();
   SkyBytes.clear();
}

// --- the volumetric fog's shader set -----------------------------------------------------------

Bool VolFogClass::enabled()const
{
   static Int value = -2;                  // -2: not read, -1: unset, else the number
   if(value == -2)
   {
      CChar8 *const text = Platform::GetEnv("TG_VOL_FOG");
      value = text ? TextToInt(text) : -1;
   }
   return value < 0 ? settings.enabled != 0 : value != 0;
}

namespace {

// Variant 3 with suffix 1 gives "FogInject31". Each number becomes one character, so both must
// stay within 0..9; seven variants fit.
Str8 FogName(CChar8 *base, const Int v, const Int suffix)
{
   Str8 name(base);
   name += Char8('0' + v);
   name += Char8('0' + suffix);
   return name;
}

} // namespace

// Everything is looked up into locals first and stored only when complete, so a failed load leaves
// the members as they were and file null.
Bool VolFogClass::load()
{
   if(file) return true;
   if(attempted) return false;
   ShaderFile *const found = static_cast<ShaderFile *>(ShaderFileCache.get(u"Volumetric Fog", nullptr, false));
   if(!found || ShaderFileCache.dummy(found)) return false; // looked for again on the next call
   // Set only once a real shader file was found. A missing file is thus looked for on each call,
   // while an incomplete set is not searched again until del() clears the flag.
   attempted = true;

   ComputeShader *const integrateFound = found->computeNamed("FogIntegrate");
   ComputeShader *injectFound[VolFogInjectVariants][2] = {}, *clusteredFound[VolFogInjectVariants][2] = {};
   for(Int v = VolFogInjectVariants; --v >= 0;)
      for(Int s = 0; s < 2; s++) {
         injectFound   [v][s] = found->computeNamed(FogName("FogInject", v, s));
         clusteredFound[v][s] = found->computeNamed(FogName("FogInjectClustered", v, s));
      }
   Shader      *const apply0 = found->named("FogApply0");
   ShaderParam *const fogV   = FindShaderParam("FogV");
   ShaderImage *const hist = FindShaderImage("FogScatHist"), *const cur = FindShaderImage("FogScatCur"),
               *const integ = FindShaderImage("FogIntegrated"), *const depthCur = FindShaderImage("TemporalDepthCur"),
               *const depthHist = FindShaderImage("TemporalDepthHist");

   // Required are the plain inject shaders with suffix 0, one per variant. Those with suffix 1,
   // all clustered ones and the two temporal depth images may be null, so their users must test
   // them.
   Bool complete = integrateFound && apply0 && fogV && fogV->cpuSize >= UInt(VolFogParamMinBytes) && hist && cur && integ;
   for(Int v = 0; v < VolFogInjectVariants; v++) complete = complete && injectFound[v][0];
   if(!complete)
   {
      if(!warned)
      {
         // del() leaves this flag alone, so a later failed load does not repeat the warning.
         warned = true;
         LogLine(Str("[VolFog] WARN: \"Volumetric Fog\" shaders/params not all found (stale Engine.pak? run TGRegen) - froxel fog disabled, classic fallback"));
      }
      return false;
   }
   integrate = integrateFound;
   std::memcpy(inject, injectFound, sizeof(inject));
   std::memcpy(injectClustered, clusteredFound, sizeof(injectClustered));
   apply[0] = apply0;
   params = fogV;
   scatHist = hist; scatCur = cur; integrated = integ;
   temporalDepthCur = depthCur; temporalDepthHist = depthHist;
   apply[1] = found->named("FogApply1");
   apply[2] = found->named("FogApply2");
   Atmosphere.bindLuts();                  // also true without the distant table; nothing here depends on it
   // Stored last: a non-null file means that all required members are set, and it is what the
   // first test of load() relies on.
   file = found;
   return true;
}

void VolFogClass::del()
{
   for(ImageRT &image : VolFogImages) Release(image);
   Release(VolFogImage);
   VolFogFrame.index[0] = VolFogFrame.index[1] = -1;
   std::memset(VolFogFrame.perFrame, 0, sizeof(VolFogFrame.perFrame));
   // Only the run-time fields are reset; settings.enabled is the user's choice and survives.
   std::memset(settings.runtimeBytes, 0, sizeof(settings.runtimeBytes));
   std::memset(settings.runtime, 0, sizeof(settings.runtime));
   for(Memc<Vec4> &list : VolFogLists) list.clear();
   for(auto &group : VolFogBuffers) for(VkGpuBuffer *&buffer : group) if(buffer) VkDestroyBuffer(buffer);
   for(VolFogResourceRecord &record : VolFogResources) record = VolFogResourceRecord{};
   // The shader pointers are only forgotten, not deleted: load() got them by lookup. With file
   // null and attempted false, the next load() searches afresh.
   file = nullptr;
   integrate = nullptr;
   std::memset(inject, 0, sizeof(inject));
   std::memset(injectClustered, 0, sizeof(injectClustered));
   std::memset(apply, 0, sizeof(apply));
   params = nullptr;
   scatHist = scatCur = integrated = temporalDepthCur = temporalDepthHist = nullptr;
   attempted = false;
}

} // namespace TG
