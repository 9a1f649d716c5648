// The bespoke pipeline preparation: which feature pipelines are on, their creation before the first
// frame that could draw with them, and what failed. Runs on the rendering thread under the display
// lock, at the end of the readiness wait (startup) and at every frame begin.
#include "Graphics/Lighting/Bespoke.h"

#include "Application/Error.h"
#include "Application/Seams.h"
#include "File/Cache.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/SubmitWorker.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Lighting/BespokeObjects.h"
#include "Graphics/Lighting/BespokePrograms.h"
#include "Graphics/Lighting/EnvState.h"
#include "Graphics/Lighting/FeatureRecords.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/Lighting/Meshlet.h"
#include "Graphics/Lighting/Sky.h"
#include "Graphics/Lighting/Vsm.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VirtualReality.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <climits>

namespace TG {

// On when non-zero, but Decide also asks for mesh shader support; while the outcome is off, the
// TG_GPU_GRASS environment variable can still turn grass on.
Byte  GpuGrassSetting  = 0;
// The signature, the prepared flag and the retry mask are read together at the start of each pass.
// A matching signature with the flag set means nothing to do; a matching signature with a non-zero
// mask means only the deferred shader groups run; a changed signature means a full pass.
ULong BespokeSignature = 0;
Bool  BespokePrepared  = false;
Int   BespokeRetryMask = 0;
BespokeSwitchCaches BespokeSwitches{INT_MIN, INT_MIN, INT_MIN, INT_MIN};
EnvCaptureShaderSet EnvCaptureShaders;
CloudShadowCombineClass CloudShadowCombine;

namespace {

Bool GrassCreate() { return GpuGrass.createResources(); }
VkPipeline GrassPipeline(UInt n, const UInt *f, UInt d, UInt s) { return GpuGrass.getPipeline(n, f, d, s); }
VkPipeline MeshletPipeline(UInt n, const UInt *f, UInt d, UInt s, Bool shadow, Int mode, Bool cull) { return GpuMeshlet.getPipeline(n, f, d, s, shadow, mode, cull); }

} // namespace

// The entries are positional and most share the type Bool (*)(), so two swapped lines would still
// compile and call the wrong feature. Keep the order of BespokeFeatureTable. The lambdas capture
// nothing, which is what lets them convert to plain function pointers.
const BespokeFeatureTable BespokeFeatureDefaults{
   [] { return VSM.createResources(); },
   [] { return CloudShadowCombine.createResources(); },
   [] { return GpuCull.createResources(); },
   [] { return RtReflect.createResources(); },
   [] { return RtShadow.createResources(); },
   [] { return SkinDeform.createResources(); },
   GrassCreate,
   GrassPipeline,
   [] { return GpuMeshlet.createResources(); },
   MeshletPipeline,
   [] { return GpuMeshlet.unifiedResolveEnabled(); },
   [] { return GpuMeshlet.createSceneResolve(); },
   [] { return GpuMeshlet.softwareRasterPipeline != VK_NULL_HANDLE; },
   [] { return GpuMeshlet.modules[MeshletAlphaShadow] != VK_NULL_HANDLE; },
   [] { return GIRT.buildStartupProof(); },
};
// The writable copy that the preparation calls through. It is defined after the defaults because
// it is initialised from them, and definitions in one source file are initialised in order.
BespokeFeatureTable BespokeFeatures = BespokeFeatureDefaults;

namespace {

constexpr UInt FormatR32Uint = 98;         // VK_FORMAT_R32_UINT: the visibility raster's one target

CChar8 *B(Bool v) { return v ? "1" : "0"; }

// Set and non-zero, read on the first call that reaches it: "-1" counts as on like any non-zero number.
Bool SetNonZero(Int &cache, CChar8 *name)
{
   // INT_MIN marks "not read yet". Once a 0 or 1 is stored, later changes to the environment
   // variable have no effect on this cache.
   if(cache == INT_MIN)
   {
      CChar8 *const text = Platform::GetEnv(name);
      cache = text && TextToInt(text) != 0 ? 1 : 0;
   }
   return cache != 0;
}

Int ReadSwitch(CChar8 *name) { CChar8 *const text = Platform::GetEnv(name); return text ? TextToInt(text) : -1; } // -1: unset

// The order of the folds matters, and folding 0 still changes the seed: from seed 0, folding 0
// gives 0x9e3779b97f4a7c15. Switched-off settings therefore still take their place in the
// signature.
void Fold(ULong &seed, ULong v) { seed ^= v + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2); }

// A new flag has to be added in three places: here, in any(), which decides whether a pass has
// work at all, and in the bits array of Signature, which makes a toggle start a new pass.
struct Features {
   Bool meshlets, gi, fog, vsm, env, grass, gpuCull, rtReflect, rtShadow, gpuSkin;
   Bool any()const { return meshlets || gi || fog || vsm || env || grass || gpuCull || rtReflect || rtShadow || gpuSkin; }
};

// Evaluated afresh on every call, so a setting changed at run time shows up at the next frame
// begin as a different signature. The flags are ordered by dependency: vsm and gpuCull read
// f.meshlets, which must be set before them.
Features Decide()
{
   Features f{};
   f.meshlets = RenderFeatureState.meshlets && VkDeviceCaps.meshShader;
   f.gi       = GI.enabled();
   f.fog      = VolFog.enabled();
   // A non-negative override wins over the environment switch. The short-circuits also mean that
   // TG_VSM is not read, and its cache stays INT_MIN, until a call arrives with meshlets on and no
   // override.
   f.vsm      = f.meshlets && (VsmOverride >= 0 ? VsmOverride != 0 : SetNonZero(BespokeSwitches.vsm, "TG_VSM"));
   f.env      = EnvDynamicEnabled();
   f.grass    = GpuGrassSetting && VkDeviceCaps.meshShader;
   if(!f.grass)
   {
      CChar8 *const text = Platform::GetEnv("TG_GPU_GRASS"); // looked up on every call: an application may set it late
      // Only the first character is tested, so "1" and "10" turn grass on while "2" does not,
      // unlike the switches that go through SetNonZero.
      f.grass = text && VkDeviceCaps.meshShader && text[0] == '1';
   }
   // Either source is enough: the switch alone turns this on without meshlets, and meshlet culling
   // turns it on without the switch.
   f.gpuCull   = SetNonZero(BespokeSwitches.gpuCull, "TG_VK_GPU_CULL") || (f.meshlets && RenderFeatureState.meshletCull);
   f.rtReflect = VkDeviceCaps.rayTracing && GIRayTraceReflectEnabled();
   f.rtShadow  = VkDeviceCaps.rayTracing && (RtShadowOverride >= 0 ? RtShadowOverride != 0 : SetNonZero(BespokeSwitches.rtShadow, "TG_GI_RAYTRACE_SHADOW"));
   f.gpuSkin   = SetNonZero(BespokeSwitches.gpuSkin, "TG_VK_GPU_SKIN") && VkLogicalDevice;
   return f;
}

// Treats a shadow map without a type as absent. Signature and TargetStep both ask here, so they
// agree on whether there is a shadow map to build pipelines for.
const Image *ShadowMapImage() { const Image *const s = Renderer.shadowMap; return s && s->type ? s : nullptr; }

// Condenses what the preparation depends on into one number that can be compared at each frame
// begin. A setting that affects which pipelines are made, or their formats, must be folded in
// here; otherwise changing it would not start a new pass.
ULong Signature(const Features &f)
{
   ULong seed = 0;
   Fold(seed, 0);
   const Bool bits[] = {f.meshlets, f.gi, f.fog, f.vsm, f.env, f.grass, f.gpuCull, f.rtReflect, f.rtShadow, f.gpuSkin};
   for(Bool b : bits) Fold(seed, b);
   Fold(seed, 0);
   // Suspension and VR make a pass end early and still count as prepared. Folding them in changes
   // the signature when they end, and that starts the real preparation.
   Fold(seed, Renderer.bespokeSuspend != nullptr);
   Fold(seed, VirtualReality.active());
   // The cast goes through UInt so that a negative size would not be sign-extended into the upper
   // half of the 64-bit value.
   Fold(seed, UInt(D.renderSize.x));
   Fold(seed, UInt(D.renderSize.y));
   Fold(seed, D.samples);
   Fold(seed, D.colourAlpha);
   Fold(seed, D.highPrecisionColour);
   Fold(seed, D.normalOption);
   Fold(seed, D.targetOptions[0]);
   Fold(seed, D.targetOptions[1]);
   Fold(seed, RenderFeatureState.visibilityRaster);
   Fold(seed, RenderFeatureState.softwareRaster);
   Fold(seed, RenderFeatureState.meshletShadows);
   Fold(seed, RenderFeatureState.furtherOption);
   Fold(seed, GI.relightSetting);
   Fold(seed, GI.raytraceSetting);
   Fold(seed, GI.raytraceRadianceSetting);
   Fold(seed, GI.screenSpaceGI);
   Fold(seed, GI.halfResolution);
   // Without a shadow map these two folds are skipped, so a map that appears later, or returns
   // with another format or sample count, changes the signature and the shadow pipelines are asked
   // for again.
   if(const Image *const s = ShadowMapImage())
   {
      Fold(seed, ImageTypeInfos[s->hwType].format);
      Fold(seed, s->samples);
   }
   return seed;
}

void LogDeferred(CChar8 *bundle, CChar8 *group)
{
   LogLine(Str("Vulkan bespoke pipeline preparation deferred: name=\"") + bundle + "\", shader-group=\"" + group + "\"");
}

// A shader file of the "Shader" cache that is there and real: a missing file or a dummy left by a
// failed load means "not loaded yet".
ShaderFile *RequireShaderFile(CChar *name)
{
   ShaderFile *const file = static_cast<ShaderFile *>(ShaderFileCache.require(name, nullptr, false));
   return file && ShaderFileCache.contains(file) && !ShaderFileCache.dummy(file) ? file : nullptr;
}

CChar *GIFileName = u"GI";

// The GIRT start-up check: the proof shows that ray queries work; the application scene's
// ownership and completeness must come out of it as they went in.
struct GirtFacts { Bool usable, shadowBuildComplete, shadowComplete; };
// Usable means ray tracing is supported, a scene is built and it is not marked dirty.
// GirtStartupCheck takes these facts before and after the proof and compares them.
GirtFacts ReadGirtFacts()
{
   const GirtScene &s = GIRT.scene;
   return {VkDeviceCaps.rayTracing && s.built && !GIRT.sceneDirty, s.shadowBuildComplete != 0, GIRT.shadowComplete()};
}

// Destroys at once, with no deferral, so the caller must already have made sure that the GPU no
// longer uses the structure. The handle is nulled so that it cannot be destroyed twice.
void DestroyProofNow(VkAccelerationStructureKHR &as)
{
   if(as && VkLogicalDevice) vkDestroyAccelerationStructureKHR(VkLogicalDevice, as, nullptr);
   as = VK_NULL_HANDLE;
}
// The buffer goes before the memory bound to it. As with the acceleration structures, the GPU must
// be done with both.
void DestroyBufferPair(VkBuffer &buffer, VkDeviceMemory &memory)
{
   if(buffer && VkLogicalDevice) vkDestroyBuffer(VkLogicalDevice, buffer, nullptr);
   if(memory && VkLogicalDevice) vkFreeMemory(VkLogicalDevice, memory, nullptr);
   buffer = VK_NULL_HANDLE;
   memory = VK_NULL_HANDLE;
}

// Runs the ray-tracing proof, notes whether it left a usable scene, and then removes whatever the
// proof itself owns. An application scene that was already built is left alone. Clearing allFound
// makes the GI group count as not prepared.
void GirtStartupCheck(Bool &allFound)
{
   const GirtFacts before = ReadGirtFacts();
   const Bool proof = BespokeFeatures.girtStartupProof();
   GirtScene &s = GIRT.scene;
   // Must come before the clean-up below, which sets s.built to 0; tested afterwards, a successful
   // proof would look like a failure.
   if(!VkDeviceCaps.rayTracing || !s.built || GIRT.sceneDirty) allFound = false;
   if(proof && s.proofOwned)
   {
      UntrackImage(s.sceneImage);
      s.sceneImage.del();
      s.sceneImageWord = 0;
      // The ownership flag is tested again under the GPU lock before anything is destroyed. If the
      // submit worker does not drain or the idle wait fails, the Vulkan objects are kept, since
      // they might still be in use.
      const ScopedSyncLock guard(D.GpuLock);
      if(s.proofOwned && VkSubmitWorker.drain("ray-tracing proof clear") && VkCheckedDeviceWaitIdle("ray-tracing-proof-clear/vkDeviceWaitIdle"))
      {
         // The top-level structure refers to the bottom-level one, and both live in the buffers
         // released after them, so destruction runs from user to used.
         DestroyProofNow(s.tlas);
         DestroyProofNow(s.blas);
         DestroyBufferPair(s.tlasBuffer, s.memories[GIRT_MEM_TLAS]);
         DestroyBufferPair(s.blasBuffer, s.memories[GIRT_MEM_BLAS]);
         DestroyBufferPair(s.instanceBuffer, s.memories[GIRT_MEM_INSTANCES]);
         DestroyBufferPair(s.furtherBuffers[0], s.memories[GIRT_MEM_FURTHER]);
         DestroyBufferPair(s.furtherBuffers[1], s.memories[GIRT_MEM_FURTHER + 1]);
         // The completeness bytes are the application scene's: they stay as they were.
         s.built = s.proofOwned = 0;
         s.instanceCount = 0;
         LogLine("[GIRT] startup proof discarded; application scene and shadow-completeness state preserved");
      }
   }
   else if(!proof && before.usable) LogLine("[GIRT] startup prime reused the existing application scene without taking ownership");

   const GirtFacts after = ReadGirtFacts();
   // A proof that started without a scene must leave none behind, and one that found a usable
   // scene must leave it usable. Any difference in the three facts ends the program.
   if(after.usable != before.usable || after.shadowBuildComplete != before.shadowBuildComplete || after.shadowComplete != before.shadowComplete)
      FatalExit("GI startup RT prime changed application scene ownership\nFile: \"Engine\\Source\\Graphics\\GI\"\nLine: 500");
}

// Every technique the GI passes look up, in the order they are looked up.
Bool LookUpGI(ShaderFile &file, Bool startup)
{
   Bool allFound = true;
   // A miss only clears the flag and does not stop the run, so the remaining names are still
   // looked up in the same pass.
   auto need = [&](CChar8 *name) { if(!file.computeFindSilent(name)) allFound = false; };
   need("GIProbeFill");
   need("GIProbeBorder");
   need("GIProbeMomentsClear");
   const Bool adaptive = GI.adaptiveEnabled();
   if(GI.captureEnabled())
   {
      need("GIProbeReseed");
      if(GI.relightEnabled())
      {
         need("GIBakeAlbedo");
         need("GIBakeNormal");
         need("GIProbeMoments");
         need("GIProbeRelight");
      }
      else
      {
         need("GIProbeIntegrate");
         if(GI.chebyshevEnabled()) need("GIProbeMoments");
         if(VkDeviceCaps.rayTracing && (GI.raytraceRadianceEnabled() || GI.raytraceEnabled()))
         {
            const Bool bindless = VkBindlessSet && VkBindlessLayout;
            // One of four variants, chosen by two independent conditions. With adaptive probes but
            // no bindless set, for example, the name is GIProbeTraceRTAdaptive; the bindless forms
            // need both the set and its layout.
            need(adaptive && bindless ? "GIProbeTraceRTAdaptiveBindless" : bindless ? "GIProbeTraceRTBindless" : adaptive ? "GIProbeTraceRTAdaptive" : "GIProbeTraceRT");
            // Reached only from the startup pass, and only with probe capture on, relighting off
            // and ray-traced GI asked for. Passes at a frame begin look up the shaders but never
            // run the proof.
            if(startup) GirtStartupCheck(allFound);
         }
      }
   }
   // Read once per process, on the first lookup. A value of 0 or more overrides the engine
   // setting; unset, or a negative number, leaves the decision to GI.screenSpaceGI.
   static const Int ssgiSwitch = ReadSwitch("TG_GI_SSGI");
   if(ssgiSwitch >= 0 ? ssgiSwitch != 0 : GI.screenSpaceGI != 0)
   {
      need("GISSGI");
      if(adaptive)
      {
         need("GIScreenProbeTrace");
         need("GIScreenProbeTemporal");
         need("GIScreenProbeSpatial");
      }
   }
   if(adaptive)
      for(CChar8 *name : {"GIProbeDemandClear", "GIProbeDemand", "GIProbeCompactClear", "GIProbeCompactCount", "GIProbeCompactPrefix",
                          "GIProbeCompactScatter", "GIProbeStateClear", "GIProbeStateReset", "GIProbeClassify", "GIProbeClassifyWork",
                          "GIProbeClassifyRecovery"})
         need(name);
   static const Int halfSwitch = ReadSwitch("TG_GI_HALFRES");
   if(halfSwitch >= 0 ? halfSwitch != 0 : GI.halfResolution != 0) need(adaptive ? "GILightHalfAdaptive" : "GILightHalf");
   return allFound;
}

// Outcome of a shader group: prepared, failed (recorded) or deferred (retry bit set).
void GIGroup(Bool startup, Bool &complete, Int &retryMask)
{
   // The failure count is taken before the lookups, so that RecordBespokeStep can tell whether
   // they already counted a failure of their own.
   const UInt before = VkBespokePreRenderFailures();
   if(ShaderFile *const file = RequireShaderFile(GIFileName))
      if(LookUpGI(*file, startup)) return;
   // The file is asked for again to tell two cases apart. If it is loaded, a technique is missing
   // and waiting would not help, so a failure is recorded without a retry bit. If it is not
   // loaded, the group is deferred and a later frame tries again.
   if(RequireShaderFile(GIFileName)) RecordBespokeStep(complete, false, "GI compute bundle", before);
   else
   {
      retryMask |= BespokeRetryGI;
      complete = false;
      LogDeferred("GI compute bundle", "GI");
   }
}

void FogGroup(const Features &f, Bool &complete, Int &retryMask)
{
   const UInt before = VkBespokePreRenderFailures();
   // Unlike the GI group, whose flag the caller tests, this group tests its own, so it may be
   // called with fog off.
   if(!f.fog || VolFog.load()) return;
   if(RequireShaderFile(u"Volumetric Fog")) RecordBespokeStep(complete, false, "Volumetric Fog compute bundle", before);
   else
   {
      retryMask |= BespokeRetryFog;
      complete = false;
      LogDeferred("Volumetric Fog compute bundle", "Volumetric Fog");
   }
}

void EnvGroup(const Features &f, Bool &complete, Int &retryMask)
{
   const UInt before = VkBespokePreRenderFailures();
   EnvCaptureShaderSet &set = EnvCaptureShaders;
   // A published set is kept across passes, so a signature change does not look the shaders up
   // again.
   if(!f.env || set.file) return;
   if(!set.attempted)
      if(ShaderFile *const file = RequireShaderFile(u"Env Capture"))
      {
         ComputeShader *const downsample = file->computeFindSilent("EnvDownsample");
         ComputeShader *const prefilter  = file->computeFindSilent("EnvPrefilter");
         ComputeShader *const ambient    = file->computeFindSilent("EnvAmbient");
         ShaderParam *const p0 = FindShaderParam("EnvCapParams0"), *const p1 = FindShaderParam("EnvCapParams1"), *const p2 = FindShaderParam("EnvCapParams2");
         // Set only once the file was really there. A deferred pass therefore does not use up the
         // single lookup, while a lookup that found something missing does.
         set.attempted = true;
         // The results stay in locals until all six are known, so readers of the shared set see
         // either a complete set or no file.
         if(downsample && prefilter && ambient && p0 && p1 && p2)
         {
            set.file = file;
            set.downsample = downsample;
            set.prefilter = prefilter;
            set.ambient = ambient;
            set.params[0] = p0;
            set.params[1] = p1;
            set.params[2] = p2;
            return;
         }
         if(!set.warned)
         {
            set.warned = true;
            LogLine("[EnvCapture] WARN: \"Env Capture\" shaders/params not all found (stale Engine.pak? run TGRegen) - dynamic env capture disabled");
         }
      }
   if(RequireShaderFile(u"Env Capture")) RecordBespokeStep(complete, false, "environment capture compute bundle", before);
   else
   {
      retryMask |= BespokeRetryEnv;
      complete = false;
      LogDeferred("environment capture compute bundle", "Env Capture");
   }
}

// What the configuration line reports of the target-dependent step; 0 where it was not reached.
struct TargetReport { Int mainSamples = 0, shadowSamples = 0, resolveMode = 0; Bool motionMrt = false, vis = false, sw = false, shadow = false; };

void Step(Bool &complete, CChar8 *name, Bool (*create)())
{
   // Read in a statement of its own: C++ leaves the evaluation order of arguments open, so reading
   // it inside the call could happen after create() had already raised the count.
   const UInt before = VkBespokePreRenderFailures();
   RecordBespokeStep(complete, create(), name, before);
}

// Asks the render target pool for the targets a frame would use, reads their actual formats, and
// builds the grass and meshlet pipelines against those. The holders keep the targets only until
// the function returns.
void TargetStep(const Features &f, Bool &complete, TargetReport &report)
{
   const Int w = D.renderSize.x, h = D.renderSize.y;
   // No retry bit is set for an empty extent. The render size is part of the signature, so the
   // next size change starts a full pass anyway.
   if(w <= 0 || h <= 0)
   {
      complete = false;
      RecordBespokeFailure("deferred target extent");
      return;
   }
   static constexpr Byte ColourClasses[8] = {1, 0, 2, 3, 4, 3, 6, 5};
   // A sample byte of 0 means 1 sample: the pool refuses 0, so the targets are asked for with 1; the
   // byte itself still decides the visibility path, which wants exactly 1.
   const Byte sampleByte = D.samples;
   const UInt samples = sampleByte ? sampleByte : 1;
   auto desc = [&](Byte rtClass) { ImageRTDesc d; d.w = w; d.h = h; d.mips = 1; d.samples = Byte(samples); d.rtClass = ImageRTClass(rtClass); return d; };
   ImageRTPtr colour, normal, extra, depth, motion;
   // Alpha adds 1 to the index and high precision adds 4. With neither, index 0 gives class 1;
   // with alpha alone, index 1 gives class 0; with both, index 5 gives class 3.
   ImageRTDesc dc = desc(ColourClasses[(D.colourAlpha ? 1 : 0) + (D.highPrecisionColour ? 4 : 0)]);
   ImageRTDesc dn = desc(D.normalOption ? 10 : 8), de = desc(19), dm = desc(21);
   colour.find(dc);
   normal.find(dn);
   extra.find(de);
   depth.getDepth(w, h, Int(samples));
   report.mainSamples = Int(samples);
   if(!colour || !normal || !extra || !depth)
   {
      complete = false;
      RecordBespokeFailure("deferred target formats");
      return;                              // the references go with the holders
   }
   // The order colour, normal, extra, motion is the attachment order the pipelines are built for.
   // The fourth entry stays 0 until a motion target is found.
   UInt formats[4] = {colour->currentFormat, normal->currentFormat, extra->currentFormat, 0};
   const UInt depthFormat = depth->currentFormat;
   UInt colourCount = 3;
   // The motion target is optional. Without it the pass goes on with three colour targets and
   // records no failure, unlike the four targets checked above.
   if(motion.find(dm))
   {
      formats[3] = motion->currentFormat;
      colourCount = 4;
   }
   report.motionMrt = f.meshlets && colourCount == 4;
   auto record = [&](CChar8 *name, Bool ok, UInt before) { RecordBespokeStep(complete, ok, name, before); };

   if(f.grass)
   {
      UInt before = VkBespokePreRenderFailures();
      // The pipelines need the shared resources, so a failure here skips them; one missing
      // resource is then reported once rather than again for each pipeline.
      if(RecordBespokeStep(complete, BespokeFeatures.grass(), "GPU grass resources", before))
      {
         before = VkBespokePreRenderFailures();
         record("GPU grass G-buffer", BespokeFeatures.grassPipeline(colourCount, formats, depthFormat, samples) != VK_NULL_HANDLE, before);
         // With a motion target both layouts are prepared. The three-target variant passes the
         // same array and a count of 3, so the motion format is simply not read.
         if(colourCount == 4)
         {
            before = VkBespokePreRenderFailures();
            record("GPU grass G-buffer (3 MRT)", BespokeFeatures.grassPipeline(3, formats, depthFormat, samples) != VK_NULL_HANDLE, before);
         }
      }
   }
   if(f.meshlets)
   {
      UInt before = VkBespokePreRenderFailures();
      if(RecordBespokeStep(complete, BespokeFeatures.meshlet(), "meshlet resources", before))
      {
         // Takes the failure count immediately before each creation, so a failure counted by one
         // pipeline is not mistaken for one of the next.
         auto pipe = [&](CChar8 *name, UInt n, const UInt *fmt, UInt s, Bool shadow, Int mode, Bool cull, UInt depthFmt) {
            const UInt b = VkBespokePreRenderFailures();
            record(name, BespokeFeatures.meshletPipeline(n, fmt, depthFmt, s, shadow, mode, cull) != VK_NULL_HANDLE, b);
         };
         const UInt r32[1] = {FormatR32Uint};
         if(RenderFeatureState.visibilityRaster && sampleByte == 1)
         {
            report.sw = RenderFeatureState.softwareRaster && VkDeviceCaps.shaderInt64Atomics;
            pipe("meshlet visibility raster", 1, r32, 1, false, 1, false, depthFormat);
            // The scene resolve is created only when the unified resolve is enabled. If that
            // creation fails, the grouped resolve, mode 2 instead of 4, is prepared in its place
            // and no failure is recorded at this point.
            const Bool unified = BespokeFeatures.meshletUnifiedResolve() && BespokeFeatures.meshletSceneResolve();
            report.resolveMode = unified ? 4 : 2;
            CChar8 *const resolve = unified ? "meshlet unified resolve" : "meshlet grouped resolve";
            pipe(resolve, colourCount, formats, 1, false, report.resolveMode, false, depthFormat);
            if(colourCount == 4)
               pipe(unified ? "meshlet unified resolve (3 MRT)" : "meshlet grouped resolve (3 MRT)", 3, formats, 1, false, report.resolveMode, false, depthFormat);
            if(RenderFeatureState.softwareRaster && BespokeFeatures.meshletSoftwareRaster())
               pipe("meshlet software-raster merge", 1, r32, 1, false, 3, false, depthFormat);
            // Prepared in addition to the visibility raster, with mode 0 and three targets, or
            // four when there is a motion target.
            pipe("meshlet secondary G-buffer", 3, formats, samples, false, 0, false, depthFormat);
            if(colourCount == 4) pipe("meshlet motion G-buffer", 4, formats, samples, false, 0, false, depthFormat);
            report.vis = true;
         }
         else
         {
            pipe("meshlet G-buffer", colourCount, formats, samples, false, 0, false, depthFormat);
            if(colourCount == 4) pipe("meshlet G-buffer (3 MRT)", 3, formats, samples, false, 0, false, depthFormat);
         }
         const Image *const shadowMap = ShadowMapImage();
         if(RenderFeatureState.meshletShadows && shadowMap)
         {
            const UInt shadowFormat = ImageTypeInfos[shadowMap->hwType].format;
            // As with the main targets, a sample count of 0 is passed on as 1.
            const UInt shadowSamples = shadowMap->samples ? shadowMap->samples : 1;
            report.shadowSamples = Int(shadowSamples);
            // Depth only: no colour targets, hence the null format list, and the shadow map's own
            // format as the depth format. Each shadow kind is made twice, because culling is fixed
            // when a pipeline is created.
            pipe("meshlet opaque shadow (two-sided)", 0, nullptr, shadowSamples, true, 0, false, shadowFormat);
            pipe("meshlet opaque shadow (backface cull)", 0, nullptr, shadowSamples, true, 0, true, shadowFormat);
            // A missing alpha shadow module skips this pair silently; the opaque pair above has
            // already been asked for.
            if(BespokeFeatures.meshletAlphaShadow())
            {
               pipe("meshlet alpha shadow (two-sided)", 0, nullptr, shadowSamples, true, 5, false, shadowFormat);
               pipe("meshlet alpha shadow (backface cull)", 0, nullptr, shadowSamples, true, 5, true, shadowFormat);
            }
            report.shadow = true;
         }
      }
   }
   // the five references are released by the holders
}

} // namespace

// Keeps a failure from being counted twice. If the count was 7 before the step and is 8 now, the
// step counted itself and nothing is added or logged here. If it is still 7, it becomes 8 and a
// line is written. In both cases complete turns false, and nothing here turns it back to true.
Bool RecordBespokeStep(Bool &complete, Bool ok, CChar8 *name, UInt failuresBefore)
{
   if(ok) return true;
   complete = false;
   Bool own = false;
   {
      const ScopedSyncLock guard(VkPsoStatsLock);
      // The comparison and the increment share one lock, so no other holder of this lock can
      // change the count between them. The log line is written after the lock is released.
      if(VkPsoStats.preRenderFailures == failuresBefore)
      {
         VkPsoStats.preRenderFailures++;
         own = true;
      }
   }
   if(own) LogLine(Str("Vulkan bespoke pipeline preparation failure: name=\"") + name + "\"");
   return false;
}

// For failures found by the preparation itself, where no creation function ran that could have
// counted them already. It does not touch complete, so the caller must clear that.
void RecordBespokeFailure(CChar8 *name)
{
   {
      const ScopedSyncLock guard(VkPsoStatsLock);
      VkPsoStats.preRenderFailures++;
   }
   LogLine(Str("Vulkan bespoke pipeline preparation failure: name=\"") + name + "\"");
}

// Cheap when nothing has changed: it decides the features, folds the signature and returns.
// Otherwise it runs the shader groups, which can be deferred, then the device objects and
// target-dependent pipelines, and stores the outcome for the next call.
Dbl PrepareBespokePipelines(Bool startup)
{
   const Features f = Decide();
   const ULong signature = Signature(f);
   if(BespokePrepared && signature == BespokeSignature) return 0.0;
   // The mask counts only while the signature is unchanged. A mask of 5, for instance, means GI
   // and environment capture were deferred: those two run again and fog is skipped, since 5 & 2 is
   // 0. After a signature change this is 0 and everything runs.
   const Int retryOnly = signature == BespokeSignature ? BespokeRetryMask : 0;
   if(!f.any() || !VkLogicalDevice || Renderer.bespokeSuspend || VirtualReality.active())
   {
      // Having nothing to prepare counts as prepared, so later frames with the same signature
      // leave at the first test, and a retry still pending from an earlier pass is dropped.
      BespokePrepared = true;
      BespokeSignature = signature;
      VkBespokeRetry = false;
      BespokeRetryMask = 0;
      return 0.0;
   }
   const Dbl start = Time.curTime();
   // Marks the time in which pipelines are created ahead of drawing. Nothing between here and the
   // reset below returns from this function; an early return added there would leave the flag set.
   InBespokePreRender = true;
   Bool complete = true;
   Int retryMask = 0;
   if(f.gi && (!retryOnly || (retryOnly & BespokeRetryGI))) GIGroup(startup, complete, retryMask);
   if(!retryOnly || (retryOnly & BespokeRetryFog)) FogGroup(f, complete, retryMask);
   if(!retryOnly || (retryOnly & BespokeRetryEnv)) EnvGroup(f, complete, retryMask);
   TargetReport report;
   // A retry pass leaves out these steps. They have no retry bit, so one that failed is asked for
   // again only by a full pass.
   if(!retryOnly)
   {
      if(f.vsm) Step(complete, "VSM compute bundle", BespokeFeatures.vsm);
      // Both sources of screen shadows use the same combine, so either one asks for it, and with
      // both on it is still created once.
      if(f.vsm || f.rtShadow) Step(complete, "screen-shadow cloud combine", BespokeFeatures.cloudShadow);
      if(f.gpuCull) Step(complete, "GPU-cull/Hi-Z compute bundle", BespokeFeatures.gpuCull);
      if(f.rtReflect) Step(complete, "ray-traced reflection compute bundle", BespokeFeatures.rtReflect);
      if(f.rtShadow) Step(complete, "ray-traced shadow compute bundle", BespokeFeatures.rtShadow);
      if(f.gpuSkin) Step(complete, "GPU skin-deform compute bundle", BespokeFeatures.gpuSkin);
      if(f.meshlets || f.grass) TargetStep(f, complete, report);
   }
   InBespokePreRender = false;
   BespokeSignature = signature;
   BespokeRetryMask = retryMask;
   VkBespokeRetry = retryMask != 0;
   // Failures do not hold this back; only deferrals do. A pass with complete false and an empty
   // mask is finished, which keeps a permanently missing shader from being tried again on every
   // frame.
   BespokePrepared = retryMask == 0;
   const Dbl ms = (Time.curTime() - start) * 1000;
   // A retry pass never reaches TargetStep, so its report would hold only zeros; the configuration
   // lines are therefore left to full passes.
   if(!retryOnly)
   {
      LogLine(Str("Vulkan bespoke pre-render configuration: meshlets=") + B(f.meshlets) + ", gi=" + B(f.gi) + ", fog=" + B(f.fog) + ", vsm=" + B(f.vsm) +
              ", env=" + B(f.env) + ", main-samples=" + report.mainSamples + ", shadow-samples=" + report.shadowSamples + ", motion-mrt=" +
              B(report.motionMrt) + ", meshlet-vis=" + B(report.vis) + ", meshlet-sw=" + B(report.sw) + ", meshlet-shadow=" + B(report.shadow) +
              ", meshlet-resolve-mode=" + report.resolveMode);
      LogLine(Str("Vulkan direct-pipeline pre-render configuration: grass=") + B(f.grass) + ", gpu-cull-or-hiz=" + B(f.gpuCull) + ", rt-reflections=" +
              B(f.rtReflect) + ", rt-shadows=" + B(f.rtShadow) + ", gpu-skin=" + B(f.gpuSkin));
   }
   LogLine(Str("Vulkan bespoke pre-render preparation: meshlets=") + B(f.meshlets) + ", gi=" + B(f.gi) + ", fog=" + B(f.fog) + ", vsm=" + B(f.vsm) +
           ", env=" + B(f.env) + ", complete=" + B(complete) + ", retry-mask=" + retryMask + ", retry-only=" + retryOnly + ", total-ms=" + DoubleToStr(ms, 3));
   return ms;
}

// ---- the cloud-shadow combine ----

Bool CloudShadowCombineClass::createResources()
{
   if(attempted) return created;
   // Set before the first step that can fail, so a failed creation is not repeated on every pass.
   // Objects made before the failure stay in the members until release() destroys them.
   attempted = true;
   if(!VkLogicalDevice) return false;
   // The array index is the binding number: two sampled images at 0 and 1, the uniform buffer at 2
   // and the storage image at 3. The buffer write below relies on binding 2.
   const VkDescriptorType types[4] = {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE};
   if(!BespokeSetLayout(setLayout, types, 4, VK_SHADER_STAGE_COMPUTE_BIT)) return false;
   if(!BespokePipelineLayout(pipelineLayout, &setLayout, 1)) return false;
   // Sized for both records: each set uses two sampled images, one uniform buffer and one storage
   // image, so two sets need 4, 2 and 2. Raising CloudShadowRecords means raising these numbers as
   // well.
   const VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 4}, {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2}, {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 2}};
   if(!BespokePool(pool, CloudShadowRecords, sizes, 3)) return false;
   for(CloudShadowRecord &r : records)
   {
      r.params = VkCreateBuffer(Int(CloudShadowParamsBytes), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true, nullptr, "CloudShadowParams");
      if(!r.params) return false;
      if(!BespokeAllocSet(r.set, pool, setLayout)) return false;
      // The uniform buffer is the only binding written at creation; the three image bindings are
      // not filled here.
      BespokeWriteBuffer(r.set, 2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, r.params->buffer, 0, CloudShadowParamsBytes);
   }
   module = BespokeModule(CloudShadowCombineProgram);
   if(!module) return false;
   if(!BespokeComputePipeline(pipeline, module, pipelineLayout, "Bespoke/CloudShadowCombine")) return false;
   // Reached only when every step has succeeded, so a true value means the pipeline and both
   // records exist.
   created = true;
   LogLine("Cloud shadows: Vulkan RT/VSM visibility combine created");
   return true;
}

// The caller must make sure the GPU is idle, since nothing here waits. The pipeline goes first and
// the layouts it was built from follow.
void CloudShadowCombineClass::release()
{
   BespokeDestroy(pipeline);
   BespokeDestroy(module);
   BespokeDestroy(pool);
   BespokeDestroy(pipelineLayout);
   BespokeDestroy(setLayout);
   for(Int i = CloudShadowRecords; --i >= 0;) // the second record's buffer first
   {
      VkDestroyBuffer(records[i].params);
      records[i].set = VK_NULL_HANDLE;     // it went with the pool
   }
   // Clearing attempted as well is what lets createResources() run again for the next device.
   created = attempted = false;
}

// The device is idle and GpuCull has shut; the meshlet shut-down and the pipeline cache's save follow.
// Every feature ends never attempted, so that the next device's first preparation pass makes it again.
void ShutBespokeFeatures()
{
   SeamCalled("ShutBespokeFeatures");
   if(!VkLogicalDevice) return;
   GpuGrass.shut();                        // with its summary line, draw counters and frame bytes
   SkinDeform.release();
   SkinDeform.clearAttempts();             // a new device gets two attempts again
   RtReflect.release();
   RtShadow.release();
   CloudShadowCombine.release();
   VSM.release();                          // last: the virtual shadow map's feedback objects
}

void ReleaseGpuFeatureBundle()
{
   SeamCalled("ReleaseGpuFeatureBundle");
   const Bool warned = EnvCaptureShaders.warned;
   // Assigning a fresh set clears the pointers and the attempted flag together, so the next
   // EnvGroup call looks everything up again. The warned flag is carried over, so another
   // incomplete lookup does not repeat the warning line.
   EnvCaptureShaders = EnvCaptureShaderSet();
   EnvCaptureShaders.warned = warned;
}

} // namespace TG
