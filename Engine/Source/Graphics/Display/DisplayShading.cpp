/*
 * Turns display settings into shader constants, effect shaders and images, and flags that say
 * whether the previous frame is needed. The setters store a clamped or derived value first, so a
 * setting can be made before there is a device; applyDeviceSettings then replays the stored values
 * once the device exists. Setters that ignore an unchanged value are replayed by clearing the
 * stored one first. The reflection mode, ambient occlusion and motion settings meet in
 * HistoryUsers, which feeds both updateHistoryNeed and needsDeferredExtras. releaseEffects drops
 * what the setters loaded, so a later replay loads it again.
 */
#include "Graphics/Display/Display.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/DisplayParams.h"
#include "Graphics/Display/Temporal.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Log.h"
#include "Misc/Scalar.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace TG {

namespace {

ShaderParam *Param(CChar8 *name) { return FindShaderParam(name); }

// Padded as the main shader set writes: a constant declared wider reads zeros past the value.
void WriteVec(CChar8 *name, const Vec &v)
{
   if(ShaderParam *const param = Param(name)) param->setFirst(&v, sizeof(v));
}

// A switch from the environment overrides the display's setting when it is set.
Int  EnvInt (CChar8 *name, Int fallback) { const char *const t = Platform::GetEnv(name); return t ? Int(std::atoi(t)) : fallback; }
// Text that does not begin with a number reads as 0, not as the fallback; the fallback serves only
// when the variable is absent.
Flt  EnvFlt (CChar8 *name, Flt fallback) { const char *const t = Platform::GetEnv(name); return t ? Flt(std::atof(t)) : fallback; }

constexpr Flt  MotionFloor = 1.0f / 512;   // a motion strength at or below it does nothing
const     Vec2 ShdJitterDefault{0.5f, 0.5f}, ShdRangeMulAddDefault{0, 1}; // as the shaders declare them

// Written only when the bytes differ, so the buffer is not sent again for nothing.
void SetParamIfChanged(ShaderParam *param, const void *value, UInt bytes)
{
   // A constant smaller than the value is left alone, since the comparison below would read past
   // its storage. Only the value's own bytes are compared, not the padding after them.
   if(!param || !param->data || param->cpuSize < bytes) return;
   if(std::memcmp(param->data, value, bytes)) SetParamPadded(param, value, bytes);
}

// Clears each pointer as its reference is given back, so a second call on the same pair does
// nothing.
void DropImages(Ptr &a, Ptr &b)
{
   for(Ptr *image : {&a, &b})
      if(*image) { ImageCache.decRef(*image); *image = nullptr; }
}

} // namespace

// A null image still reaches the shader slot, but the mip constant keeps its last value.
void Display::setEnvMap(const Image *image)
{
   envMap = image;
   if(ShaderImage *const slot = ShaderImages.lockedGet(Str8("Env"))) slot->set(image);
   if(!image) return;
   ShaderParam *const mips = Param("EnvMipMaps");
   if(!mips || !mips->data || mips->cpuSize < sizeof(Flt)) return;
   alignas(16) Flt value[16] = {Flt(image->mips - 1)};
   // The setter below takes no length, so the constant must fit the 16 floats of the local array,
   // 64 bytes. The floats after the first are zero and serve as padding.
   if(mips->cpuSize > sizeof(value)) return;
   Flt stored;
   std::memcpy(&stored, mips->data, sizeof(stored));
   if(stored != value[0]) mips->set(value);
}

// The night shade fades out as the ambient light gets brighter. With ambient (0.4, 0.2, 0.1) the
// brightest channel is 0.4, so k is 0.6, and a night shade of (0.1, 0.1, 0.2) gives (0.46, 0.26,
// 0.22). At a brightest channel of 1 or more k is 0 and the ambient color passes unchanged.
void Display::setAmbientParams()
{
   WriteVec("AmbientColor", ambientColor);
   WriteVec("NightShadeColor", nightShadeColor);
   const Flt brightest = std::max({ambientColor.x, ambientColor.y, ambientColor.z});
   const Flt k = brightest > 0 ? std::max(0.0f, 1 - brightest) : 1.0f;
   WriteVec("AmbientNSColor", Vec(ambientColor.x + nightShadeColor.x * k, ambientColor.y + nightShadeColor.y * k,
                                  ambientColor.z + nightShadeColor.z * k));
}

namespace {

// What reads the previous frame, temporal upscale aside: the history need and the deferred pass's extras share it.
Bool HistoryUsers(const Display &d)
{
   // The resolution test passes from aoResolution 127 up: (127 + 1) / 256 is exactly 0.5. Below
   // that, ambient occlusion does not ask for history.
   if(d.aoEnabled() && d.aoHistoryWeight() > 0 && (d.aoResolution + 1) / 256.0f >= 0.5f) return true;
   if(d.motionMode == 2 && d.motionStrength > MotionFloor && d.shaderLevel > 3) return true;
   if(d.ssrMode == 1 || d.ssrMode == 2) return true;
   return ReflectionReconEnabled() && ReflectionHistoryWeight() > 0 && GIRayTraceReflectEnabled();
}

} // namespace

// Velocity or motion output counts only from shader level 4, while extraOutput forces the extras
// at any level.
Bool Display::needsDeferredExtras()const
{
   if(extraOutput) return true;
   if((velocityOutput || motionOutput) && shaderLevel >= 4) return true;
   return HistoryUsers(*this);
}

Bool Display::aoEnabled      ()const { return EnvInt("TG_VK_GTAO", aoMode) != 0; }
Flt  Display::aoHistoryWeight()const
{
   // Only the environment's value is clamped, to at most 0.98; the stored setting is returned as
   // it is.
   return Platform::GetEnv("TG_VK_GTAO_HISTORY") ? std::clamp(EnvFlt("TG_VK_GTAO_HISTORY", aoHistory), 0.0f, 0.98f) : aoHistory;
}
// Mode 1 works at any shader level, the other nonzero modes only above level 3.
Bool Display::motionEffect()const { return motionMode && motionStrength > MotionFloor && (shaderLevel > 3 || motionMode == 1); }

// Mesh shaders are reset only when the answer flips, so this can be called after any setting that
// HistoryUsers reads.
void Display::updateHistoryNeed()
{
   const Byte needed = temporalReady() || HistoryUsers(*this);
   if(needed == historyNeeded) return;
   historyNeeded = needed;
   resetMeshShaders();
}

void Display::setEdgeSmoothing(Byte mode)
{
   mode = std::min<Byte>(mode, 2);
   if(mode == edgeSmoothing) return;
   edgeSmoothing = mode;
   // Without a device the mode is only remembered; applyDeviceSettings comes back for the loading.
   if(!VkLogicalDevice) return;
   if(mode == 1 && !effects.fxaa[0])
   {
      if(!effects.fxaaFile) effects.fxaaFile = static_cast<ShaderFile *>(ShaderFileCache.get(u"FXAA", nullptr, false));
      // The second technique is looked up only when the first was found. As fxaa[0] marks the set
      // as loaded, a failed lookup is tried again the next time mode 1 is switched on.
      if(effects.fxaaFile && (effects.fxaa[0] = effects.fxaaFile->get(Str8("FXAA0")))) effects.fxaa[1] = effects.fxaaFile->get(Str8("FXAA1"));
   }
   if(mode == 2 && !effects.smaaArea)
   {
      SetParamPadded(&GetShaderParam("SMAAThreshold"), &smaaThreshold, sizeof(smaaThreshold));
      CChar8 *const names[4] = {"SMAAEdge0", "SMAAEdge1", "SMAABlend", "SMAA"};
      Bool ok = Sh.shader != nullptr;
      // Stops at the first missing technique. The lookup images are fetched only when all four
      // exist, so a non-null smaaArea marks the whole set as loaded.
      for(Int i = 0; ok && i < 4; i++) ok = (effects.smaa[i] = Sh.get(Str8(names[i]))) != nullptr;
      if(ok)
      {
         effects.smaaArea = ImageCache.get(u"Img/SMAA Area.img");
         effects.smaaSearch = ImageCache.get(u"Img/SMAA Search.img");
      }
      if(!ok || !effects.smaaArea || !effects.smaaSearch) DropImages(effects.smaaArea, effects.smaaSearch); // the mode stays 2
   }
}

// Returns whether the request differed from the stored mode, which is also true when loading fails
// and the mode falls back to 0.
Bool Display::setScreenReflections(Byte mode)
{
   mode = std::min<Byte>(mode, 2);
   if(mode == ssrMode) return false;
   ssrMode = mode;
   if(mode && VkLogicalDevice && !effects.ssrLoaded)
   {
      effects.ssrLoaded = true;
      if(!effects.ssrFile) effects.ssrFile = static_cast<ShaderFile *>(ShaderFileCache.get(u"SSR", nullptr, false));
      ShaderFile *const f = effects.ssrFile;
      const auto get = [&](const Str8 &name) { return f ? f->find(name) : nullptr; };
      Bool complete = true;
      // The non-short-circuit &= looks up all six variants even after a miss. They alone decide
      // completeness; the blur and meta techniques may stay null.
      for(Int a = 0; a < 3; a++)
         for(Int b = 0; b < 2; b++) complete &= (effects.ssr[a][b] = get(TechniqueName("SSR", a, 0, b))) != nullptr;
      for(Int b = 0; b < 2; b++)
      {
         effects.blur[b] = get(TechniqueName("Blur", 0, b));
         effects.blurX[b] = get(TechniqueName("BlurX", 0, b));
         effects.blurY[b] = get(TechniqueName("BlurY", 0, b));
      }
      for(Int c = 0; c < 3; c++) effects.ssrMeta[c] = get(TechniqueName("SSRMeta", c));
      if(!complete) effects.ssrLoaded = false; // the next attempt looks again, and warns again
   }
   if(mode && VkLogicalDevice && !effects.ssrLoaded)
   {
      ssrMode = 0;
      LogLine(Str("Warning: SSR disabled ") + FromUTF8("—") + " missing shader variants in Vulkan .pak");
   }
   // Comes after the fallback above, because the history need reads the final ssrMode.
   updateHistoryNeed();
   return true;
}

void Display::setShadowJitter()
{
   const Bool on = shadowJitter && (!temporalScalable() || temporalNativeFull());
   Vec2 jitter = ShdJitterDefault;
   Flt factor = 2;
   if(on)
   {
      // The jitter is one texel of the shadow image. Before that image has a size, one of 2 by 3
      // maps is assumed: a map size of 1024 gives 2048 by 3072, so a jitter of (1/2048, 1/3072)
      // and a softness of 4/1024 instead of 2/1024. The lower bound of 1 prevents division by
      // zero.
      const Int w = std::max(1, Renderer.shadowDepth.w ? Renderer.shadowDepth.w : 2 * shadowMapSize);
      const Int h = std::max(1, Renderer.shadowDepth.h ? Renderer.shadowDepth.h : 3 * shadowMapSize);
      jitter = Vec2(1.0f / w, 1.0f / h);
      factor = 4;
   }
   SetParamPadded(FindShaderParam("ShdJitter"), &jitter, sizeof(jitter));
   shadowSoftness = factor / std::max(1, shadowMapSize);
}

void Display::setShadowRange()
{
   const Flt viewRange = viewportActive.range;
   const Flt range = viewRange * shadowRangeFraction;
   SetParamIfChanged(FindShaderParam("ShdRange"), &range, sizeof(range));
   // The pair is a multiply and add over squared distance, giving 0 at d and 1 at b. With d = 80
   // and b = 100 it is (1/3600, -6400/3600): 6400 maps to 0 and 10000 to 1. When d reaches the
   // view range, the default (0, 1) gives 1 at every distance.
   const Flt d = range * shadowFadeFraction;
   Vec2 mulAdd = ShdRangeMulAddDefault;
   if(d < viewRange - 1.0f / 128)
   {
      // Keeps b above d, so the divisors below cannot be zero when the fade fraction is 1.
      const Flt b = std::max(range, d + 0.01f);
      mulAdd = Vec2(1 / (b * b - d * d), d * d / (d * d - b * b));
   }
   SetParamIfChanged(FindShaderParam("ShdRangeMulAdd"), &mulAdd, sizeof(mulAdd));
}

void Display::setViewDistances(Flt a, Flt b)
{
   a = std::max(a, 0.0f);
   b = std::max(b, 0.0f);
   viewDistance[0] = a;
   viewDistance[1] = b;
   // The terms use the active viewport's field of view at the time of the call. For a = 100, b = 2
   // and a 60 degree perspective, t is 1/3 and the first four terms are 10000, 40000, 3333 and
   // 13333.
   const Flt fov = viewportActive.fov();
   const Flt t = viewportActive.orthographic() ? fov * fov : std::pow(std::tan(fov / 2), 2.0f);
   const Flt aa = a * a, abab = (a * b) * (a * b);
   static constexpr Flt PerMode[6] = {1, 1, 1, 0, 0, 0}; // perspective modes scale by distance, orthographic ones do not
   const Flt terms[6] = {aa, abab, aa * t, abab * t, t, PerMode[std::min<Int>(viewportActive.fovMode, 5)]};
   std::copy(terms, terms + 6, viewDistanceTerms);
}

void Display::setColorPalette(const Image *image)
{
   colorPalette = image;
   // A null image or a failed copy leaves the memory copy empty rather than holding the previous
   // palette.
   if(!image || !image->copy(colorPaletteMemory, -1, -1, -1, IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY, 1)) colorPaletteMemory.del();
}

void Display::setGrassRange(Flt start, Flt end)
{
   start = std::max(start, 0.0f);
   end = std::max(end, start);
   grassRange[0] = start;
   grassRange[1] = end;
   Vec2 mulAdd{0, 0};
   // Here the pair falls from 1 at the start to 0 at the end, again over squared distance: 30 to
   // 50 gives (-1/1600, 2500/1600), so 900 maps to 1 and 2500 to 0. An end of 1/128 or less leaves
   // (0, 0), which is 0 at every distance.
   if(end > 1.0f / 128)
   {
      const Flt e = std::max(start + 0.125f, end), e2 = e * e, s2 = start * start; // the fade never narrower than 1/8
      mulAdd = Vec2(1 / (s2 - e2), e2 / (e2 - s2));
   }
   SetParamPadded(FindShaderParam("GrassRangeMulAdd"), &mulAdd, sizeof(mulAdd));
}

void Display::setSharpness(Flt s)
{
   sharpness = std::clamp(s, 0.0f, 1.0f);
   // Maps sharpness 0 to 0.5 and 1 to 1. At 1 the half is 0x3C00, so the second word becomes
   // 0x3C003C00.
   const Flt value = std::exp2(sharpness - 1);
   UShort half;
   FloatToHalf(half, value);
   UInt words[4] = {0, UInt(half) | UInt(half) << 16, 0, 0}; // the float, the same as two halves, then zero
   std::memcpy(&words[0], &value, sizeof(value));
   SetParamPadded(FindShaderParam("Rcas"), words, sizeof(words));
}

// Creation's last settings, each from its current value through its own setter; the order matters:
// the temporal paths change the render size that the later settings read.
void Display::applyDeviceSettings()
{
   CreateDefaultSampler();                 // after the filtering level and the mip filter
   // Cleared before the call because the setter returns early on an equal mode and would load
   // nothing.
   const Byte smoothing = edgeSmoothing;
   edgeSmoothing = 0;
   setEdgeSmoothing(smoothing);
   if(temporalLegacy())
   {
      loadTemporalShaders(false);
      setShadowJitter();
   }
   if(temporalScalable()) { _temporalScalable = false; setTemporalScalable(true); } // the setters act on a change only
   if(dynamicResolution()) { _dynamicResolution = false; setDynamicResolution(true); }
   ApplyTemporalEnvironment(*this);
   const Byte reflections = ssrMode;
   ssrMode = 0;
   // With the stored mode cleared, this is true for any nonzero mode, so the cleanup is skipped
   // when reflections are off.
   if(setScreenReflections(reflections)) Renderer.rtClean();
   setGrassRange(grassRange[0], grassRange[1]);
   setSharpness(sharpness);
   updateToneMap();
   setViewDistances(viewDistance[0], viewDistance[1]);
   // Needed after the temporal settings, since the jitter depends on whether temporal scaling is
   // on.
   setShadowJitter();
   setShadowRange();
}

void Display::releaseEffects()
{
   // The references must be given back before the assignment below overwrites the pointers to
   // them.
   DropImages(effects.smaaArea, effects.smaaSearch);
   effects = EffectShaders{};              // the files belong to the "Shader" cache, emptied with the shader set
   temporalShaders = TemporalShaders{};
   temporalSupported = false;
}

} // namespace TG
