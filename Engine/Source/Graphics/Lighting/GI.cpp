/*
 * Decides which GI features run and tears down what GI holds. Each feature test combines an
 * environment switch with the stored setting, and the tests build on one another: capture needs GI
 * itself, relighting needs capture, and ray-traced visibility needs both capture and Chebyshev.
 * Teardown runs through unlinkShaderParams, which detaches the shaders' constants and image slots
 * before releaseImages deletes the images behind them. The destructor returns the probe queues and
 * then calls releaseImages itself.
 */
#include "Graphics/Lighting/GI.h"

#include "Application/Seams.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Number.h"
#include "Misc/ThreadPool.h"
#include "Platform/Platform.h"

#include <cstring>

namespace TG {

GIClass    GI;
ThreadPool GIThreads;

namespace {

// unset: the given value; any text goes through TextToInt
Int ReadSwitch(CChar8 *name, const Int unset)
{
   CChar8 *const text = Platform::GetEnv(name);
   return text ? TextToInt(text) : unset;
}

// A switch below 0 leaves the decision to the setting.
Bool SwitchOr(const Int value, const Byte setting) { return value < 0 ? setting != 0 : value != 0; }

// The function-local static is initialised once even if several threads arrive together, so
// changing the variable later in the run has no effect. The -1 for an unset variable makes
// SwitchOr fall back to the setting.
Int GISwitch        () { static const Int v = ReadSwitch("TG_GI", -1); return v; }
Int CaptureSwitch   () { static const Int v = ReadSwitch("TG_GI_CAPTURE", -1); return v; }
Int RelightSwitch   () { static const Int v = ReadSwitch("TG_GI_RELIGHT", -1); return v; }
Int AdaptiveSwitch  () { static const Int v = ReadSwitch("TG_GI_ADAPTIVE", -1); return v; }
// Unset gives 0 here, not -1, because this switch is a veto: a nonzero value turns Chebyshev off,
// and none can turn it on against the setting.
Int NoChebyshev     () { static const Int v = ReadSwitch("TG_GI_NOCHEBYSHEV", 0); return v; }
Int RadianceSwitch  () { static const Int v = ReadSwitch("TG_GI_RAYTRACE_RADIANCE", -1); return v; }
Int RaytraceSwitch  () { static const Int v = ReadSwitch("TG_GI_RAYTRACE", -1); return v; }

CChar8 *const GIParamNames[] = {"SSGIParams0", "GIHalfParams1", "GIAdaptiveParams4"};
CChar8 *const GIImageNames[] = {"GIAtlas", "GIMoments", "GISSGI", "GIHalf", "GIGBufAlb", "GIGBufNrm", "GIProbeDemand",
                                "GIProbeWork", "GIProbeState", "GIProbeTraceState", "GIScreenProbeRaw",
                                "GIScreenProbeHistory", "GIScreenProbeTemporal"};
CChar8 *const GIFaceNames[] = {"GICube0", "GICube1", "GICube2", "GICube3", "GICube4", "GICube5",
                               "GINrm0", "GINrm1", "GINrm2", "GINrm3", "GINrm4", "GINrm5",
                               "GIDepth0", "GIDepth1", "GIDepth2", "GIDepth3", "GIDepth4", "GIDepth5"};

void Release(ImageRT &image)
{
   UntrackImage(image);
   image.del();
}

void ZeroParam(ShaderParam *const param)
{
   if(!param || !param->data) return;
   // Only the first 16 bytes are cleared, the size of one four-float vector.
   std::memset(param->data, 0, 16);
   if(param->changed) *param->changed = true;
}

// FindShaderImage takes the map's lock for the lookup.
void UnbindImage(CChar8 *const name)
{
   // The slot itself stays registered and only its pointers go null; a name without a slot is
   // skipped.
   if(ShaderImage *const slot = FindShaderImage(name))
      for(const Image *&image : slot->image) image = nullptr;
}

} // namespace

Bool GIClass::enabled        ()const { return SwitchOr(GISwitch(), enabledSetting); }
Bool GIClass::captureEnabled ()const { return enabled() && SwitchOr(CaptureSwitch(), captureSetting); }
Bool GIClass::relightEnabled ()const { return captureEnabled() && SwitchOr(RelightSwitch(), relightSetting); }
Bool GIClass::adaptiveEnabled()const { return enabled() && SwitchOr(AdaptiveSwitch(), adaptiveSetting); }

Bool GIClass::chebyshevEnabled()const
{
   // Relighting rules this out, and raytraceEnabled depends on it. With GI, capture and relighting
   // all on, Chebyshev, ray-traced radiance and ray-traced visibility are all false, whatever
   // their own switches say.
   return chebyshevSetting && enabled() && !relightEnabled() && NoChebyshev() == 0;
}

Bool GIClass::raytraceRadianceEnabled()const
{
   return captureEnabled() && !relightEnabled() && SwitchOr(RadianceSwitch(), raytraceRadianceSetting);
}

Bool GIClass::raytraceEnabled()const
{
   return captureEnabled() && chebyshevEnabled() && SwitchOr(RaytraceSwitch(), raytraceSetting);
}

GIClass::~GIClass()
{
   probeFlags.del();
   probeAges.del();
   probeMarks.del();
   probeQueue.del();
   traceQueue.del();
   releaseImages();
}

// Images first, then the references: a reference may hold the last count of a pooled target.
void GIClass::releaseImages()
{
   Release(atlas);
   for(ImageRT &image : probeImages) Release(image);
   // The validity bytes and words are reset beside the images they belong to, so nothing still
   // counts as valid once its image is gone.
   probeImagesValid = 0;
   for(ImageRT &image : gbufferImages) Release(image);
   gbufferWords[0] = gbufferWords[1] = 0;
   Release(probeDemand);
   Release(probeUpdateList);
   for(ImageRT &image : probeWork) Release(image);
   workWord = 0;
   workIndexes[0] = workIndexes[1] = -1;
   Release(traceState);
   traceWord = 0;
   for(ImageRT &image : screenProbeImages) Release(image);
   for(Int i = 0; i < 3; i++) { halfTargets[i].clear(); halfIndexes[i] = -1; }
   for(Int set = 0; set < GICaptureSets; set++)
      for(Int face = 0; face < GICaptureFaces; face++)
      {
         captureColor [set][face].clear();
         captureNormal[set][face].clear();
         captureDepth [set][face].clear();
      }
   for(ImageRTPtr &target : screenTargets) target.clear();
   screenTargetsValid = 0;
}

// Runs at the device's pre-shutdown and again at the renderer's release; the second run finds
// every image already gone. The main set's cached GI constant is linked by no group, so only the
// constants found by name are zeroed.
void GIClass::unlinkShaderParams()
{
   filled = false;
   progressDone = 0;
   if(Sh.shader)
   {
      for(CChar8 *const name : GIParamNames) ZeroParam(FindShaderParam(name));
      for(Int i = Int(std::size(GIImageNames)); --i >= 0;) UnbindImage(GIImageNames[i]);
      for(Int i = Int(std::size(GIFaceNames)); --i >= 0;) UnbindImage(GIFaceNames[i]);
   }
   // This has to follow the unbinding above: the slots hold plain pointers, which would otherwise
   // point at deleted images.
   releaseImages();
   std::memset(progress, 0, sizeof progress);
   // With the cursors at 0, round-robin capture starts over from the first probe.
   std::memset(_next_probe, 0, sizeof _next_probe);
   created = filled = false;
}

} // namespace TG
