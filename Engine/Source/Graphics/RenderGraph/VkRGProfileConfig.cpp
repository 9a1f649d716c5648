// The profile report's `config`: what shaped the measured workload, so that two reports can be
// compared knowing what differed. Settings are their owners' values, read through the owners'
// accessors; only the switches the report names are read here from the environment.
#include "Graphics/RenderGraph/VkRGProfileSummary.h"

#include "Graphics/Display/AsyncCompute.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/KickPolicy.h"
#include "Graphics/Display/RestingLayout.h"
#include "Graphics/Lighting/EnvState.h"
#include "Graphics/Lighting/Vsm.h"
#include "Graphics/RenderGraph/VkRGProfile.h"
#include "Misc/Number.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <algorithm>

namespace TG {
namespace {

// Returns a pointer into the caller's string or the substitute itself. Nothing is copied, so the
// text has to outlive the use of the result.
CChar8 *Or(const Str8 &text, CChar8 *empty) { return text.is() ? text.data() : empty; }
// The count decides, not the text: with zero fallbacks the answer is "none" even if merged text is
// present. With fallbacks but no text, the caller's wording stands in, so a counted fallback still
// carries a reason.
CChar8 *Reason(Int fallbacks, const Str8 &merged, CChar8 *none) { return fallbacks ? Or(merged, none) : "none"; }

// Every tally is a number of frames, and the verdicts come from comparing those numbers with each
// other or with the captured frame count. The raw counts follow the verdicts, so a reader can see
// how far a "mixed" or false result was from a full one.
void PutAmbientOcclusion(ProfileReportText &w, const ProfileFeatureTallies &t, Int frames)
{
   // The frames > 0 test keeps an empty capture from passing as 0 == 0. A single fallback frame
   // also clears the flag, even when every frame counted as active.
   const Bool all = frames > 0 && t.gtaoRequested == frames && t.gtaoActive == frames && !t.gtaoFallback;
   const Bool temporalAll = frames > 0 && t.gtaoTemporalRequested == frames && t.gtaoTemporalActive == frames && !t.gtaoTemporalFallback;
   w.key("ambient_occlusion").open('{');
   // Zero is tested before equality, so an empty capture reads "legacy". With 100 captured frames,
   // 0 requests give "legacy", 100 give "gtao" and 40 give "mixed".
   w.key("requested_mode").putJsonText(!t.gtaoRequested ? "legacy" : t.gtaoRequested == frames ? "gtao" : "mixed");
   // Stricter than the requested mode, because it goes through the flag above: 100 active frames
   // out of 100 with one fallback still read "mixed".
   w.key("active_mode").putJsonText(!t.gtaoActive ? "legacy" : all ? "gtao" : "mixed");
   w.key("packed_final").putBool(t.gtaoPackedFinal > 0);
   // Measured against the active frames, not the captured ones: 80 guided of 80 active is true
   // even in a capture of 100 frames. The leading test stops 0 == 0 from counting as active.
   w.key("guided_active").putBool(t.gtaoGuidedActive && t.gtaoGuidedActive == t.gtaoActive);
   w.key("spatial_compute_active").putBool(t.gtaoSpatialComputeActive && t.gtaoSpatialComputeActive == t.gtaoActive);
   w.key("temporal_requested").putBool(t.gtaoTemporalRequested > 0);
   // One requesting frame is enough for temporal_requested, but this key needs every captured
   // frame to have requested and run the temporal path without a fallback.
   w.key("temporal_active").putBool(temporalAll);
   w.key("fallback").putBool(t.gtaoFallback > 0);
   w.key("fallback_reason").putJsonText(Reason(t.gtaoFallback, t.gtaoFallbackReason, "unsupported_or_unavailable"));
   w.key("temporal_fallback").putBool(t.gtaoTemporalFallback > 0);
   w.key("temporal_fallback_reason").putJsonText(Reason(t.gtaoTemporalFallback, t.gtaoTemporalFallbackReason, "temporal_unavailable"));
   w.key("history_valid").putBool(t.gtaoHistoryValid > 0);
   w.key("captured_frames").putU64(ULong(frames));
   w.key("requested_frames").putU64(ULong(t.gtaoRequested));
   w.key("active_frames").putU64(ULong(t.gtaoActive));
   w.key("packed_final_frames").putU64(ULong(t.gtaoPackedFinal));
   w.key("guided_active_frames").putU64(ULong(t.gtaoGuidedActive));
   w.key("spatial_compute_active_frames").putU64(ULong(t.gtaoSpatialComputeActive));
   w.key("fallback_frames").putU64(ULong(t.gtaoFallback));
   w.key("temporal_requested_frames").putU64(ULong(t.gtaoTemporalRequested));
   w.key("temporal_active_frames").putU64(ULong(t.gtaoTemporalActive));
   w.key("temporal_fallback_frames").putU64(ULong(t.gtaoTemporalFallback));
   w.key("history_valid_frames").putU64(ULong(t.gtaoHistoryValid));
   w.close('}');
}

// The base here is the number of frames that reported reflections, not the number captured. When
// none did, the modes read "unreported" and the settings are written as 0 instead of whatever the
// tallies hold, so the keys are present in either case.
void PutReflections(ProfileReportText &w, const ProfileFeatureTallies &t)
{
   const Int r = t.reflectionFrames;
   const Bool any = r > 0;                 // without a reported frame every range stays 0
   w.key("reflections").open('{');
   w.key("reported").putBool(any);
   w.key("requested_mode").putJsonText(any ? Or(t.reflectionRequestedMode, "unreported") : "unreported");
   w.key("active_mode").putJsonText(any ? Or(t.reflectionActiveMode, "unreported") : "unreported");
   w.key("temporal_requested").putBool(t.reflectionTemporalRequested > 0);
   // Compared with the requests, not with the reported frames: 30 requested and 30 active is true
   // even if 100 frames reported, while 30 and 29 is false. rt_active follows the same rule.
   w.key("temporal_active").putBool(t.reflectionTemporalRequested && t.reflectionTemporalRequested == t.reflectionTemporalActive);
   w.key("rt_requested").putBool(t.reflectionRtRequested > 0);
   w.key("rt_active").putBool(t.reflectionRtRequested && t.reflectionRtRequested == t.reflectionRtActive);
   w.key("fallback").putBool(t.reflectionFallback > 0);
   w.key("fallback_reason").putJsonText(Reason(t.reflectionFallback, t.reflectionFallbackReason, "unsupported_or_unavailable"));
   // The single-value settings repeat the maximum, and the _min and _max keys further down show
   // whether it held throughout. Rays per pixel that ranged from 1 to 4 give rays_per_pixel 4,
   // minimum 1, maximum 4.
   w.key("history_weight").putReal(any ? t.historyWeightMax : 0);
   w.key("trace_scale").putReal(any ? t.traceScaleMax : 0);
   w.key("rays_per_pixel").putInt(any ? t.raysPerPixelMax : 0);
   w.key("rough_max").putReal(any ? t.roughMaxMax : 0);
   w.key("history_valid").putBool(t.reflectionHistoryValid > 0);
   // -1 stands for "no single value": either no frame reported or the value changed during the
   // capture.
   w.key("debug").putInt(any && !t.reflectionDebugVaries ? t.reflectionDebug : -1);
   w.key("reported_frames").putU64(ULong(r));
   w.key("fallback_frames").putU64(ULong(t.reflectionFallback));
   w.key("temporal_requested_frames").putU64(ULong(t.reflectionTemporalRequested));
   w.key("temporal_active_frames").putU64(ULong(t.reflectionTemporalActive));
   w.key("rt_requested_frames").putU64(ULong(t.reflectionRtRequested));
   w.key("rt_active_frames").putU64(ULong(t.reflectionRtActive));
   w.key("history_valid_frames").putU64(ULong(t.reflectionHistoryValid));
   w.key("history_weight_min").putReal(any ? t.historyWeightMin : 0);
   w.key("history_weight_max").putReal(any ? t.historyWeightMax : 0);
   w.key("trace_scale_min").putReal(any ? t.traceScaleMin : 0);
   w.key("trace_scale_max").putReal(any ? t.traceScaleMax : 0);
   w.key("rays_per_pixel_min").putInt(any ? t.raysPerPixelMin : 0);
   w.key("rays_per_pixel_max").putInt(any ? t.raysPerPixelMax : 0);
   w.key("rough_max_min").putReal(any ? t.roughMaxMin : 0);
   w.key("rough_max_max").putReal(any ? t.roughMaxMax : 0);
   // The last three values are fixed texts that tell a reader of the report where the matching
   // pass timings and barrier data are found.
   w.key("pass_prefix").putJsonText("Reflections/");
   w.key("pass_statistics").putJsonText("summary.passes");
   w.key("barrier_and_transient_source").putJsonText("render_graph");
   w.close('}');
}

// The display's native full-scale anti-aliasing: both temporal paths on at a tier, without the
// controller or a debug view, at full scale.
Bool TemporalAntiAlias(const Display &d)
{
   // The threshold leaves room for float rounding: 0.9995 counts as full scale, 0.99 does not. The
   // same limit separates "native" from "fixed" in the temporal upscaler's modes.
   return d.temporalScalable() && d.temporalLegacy() && d.temporalTier() && !d.dynamicResolution() && !d.temporalDebug()
       && d.temporalScale() >= 0.999f;
}

// Keeps what was asked for apart from what runs. The requested values prefer the environment and
// fall back to the display's state, while the active values come from the display alone, so the
// two can differ in one report.
void PutTemporalUpscaler(ProfileReportText &w, const Display &d, const ProfileFeatureTallies &t)
{
   CChar8 *const modeText = Platform::GetEnv("TG_VK_TEMPORAL_MODE");
   CChar8 *const scaleText = Platform::GetEnv("TG_VK_TEMPORAL_SCALE");
   CChar8 *const dynamicText = Platform::GetEnv("TG_VK_TEMPORAL_DYNAMIC");
   const Bool enabled = d.temporalLegacy() || d.temporalScalable();
   // The scalable path wins when both are on; legacy means that only the legacy path is enabled.
   const Bool legacy  = enabled && !d.temporalScalable();
   const Bool ready   = enabled && d.temporalReady();
   const Flt  scale   = d.temporalScale();
   // The first source present decides: the dynamic switch, then the mode text, then the display.
   // With the switch set to 0 and the mode set to "dynamic", this is false although requested_mode
   // still reads "dynamic".
   const Bool dynamicRequested = dynamicText ? TextToInt(dynamicText) != 0
                               : modeText ? Equal(modeText, "dynamic") : d.dynamicResolution();
   // A mode given in the environment is reported word for word. The names below are derived only
   // when the variable is absent.
   CChar8 *requestedMode = modeText;
   if(!requestedMode)
      requestedMode = !enabled ? "off" : dynamicRequested ? "dynamic" : legacy ? "legacy" : scale >= 0.999f ? "native" : "fixed";
   // Never "dynamic": a running controller shows up in dynamic_enabled, while this names the path
   // and scale in effect when the report is written.
   CChar8 *const activeMode = !ready ? "off" : legacy ? "legacy" : scale >= 0.999f ? "native" : "fixed";
   Dbl requestedScale = scale;
   // An explicit scale beats the scale implied by the mode and is held to 0.5 through 1.0, so 0.3
   // is reported as 0.5 and 1.2 as 1. Modes other than "native" and "legacy" leave the display's
   // own scale in place.
   if(scaleText)                                   requestedScale = std::clamp(Dbl(TextToFloat(scaleText)), 0.5, 1.0);
   else if(modeText && Equal(modeText, "native"))  requestedScale = 1;
   else if(modeText && Equal(modeText, "legacy"))  requestedScale = 0.5;
   // Until the upscaler is ready the output size is reported as the input size. That agrees with
   // the active scale of 1 and the active mode "off" written below.
   const Vec2i input = d.temporalRenderSize, output = ready ? d.renderSize : input;

   w.key("temporal_upscaler").open('{');
   w.key("requested_mode").putJsonText(requestedMode);
   w.key("active_mode").putJsonText(activeMode);
   w.key("temporal_anti_alias").putBool(TemporalAntiAlias(d));
   w.key("requested_scale").putReal(requestedScale);
   w.key("active_scale").putReal(ready ? scale : 1.0f);
   w.key("dynamic_requested").putBool(dynamicRequested);
   w.key("dynamic_enabled").putBool(ready && d.dynamicResolution() && !legacy);
   w.key("input_width").putInt(input.x);
   w.key("input_height").putInt(input.y);
   w.key("output_width").putInt(output.x);
   w.key("output_height").putInt(output.y);
   w.key("target_ms").putReal(d.temporalTargetMs());
   w.key("min_scale").putReal(d.temporalMinScale());
   w.key("max_scale").putReal(d.temporalMaxScale());
   w.key("hysteresis_ms").putReal(d.temporalHysteresisMs());
   w.key("rise_per_second").putReal(d.temporalRisePerSecond());
   w.key("fall_per_second").putReal(d.temporalFallPerSecond());
   w.key("gpu_ms").putReal(d._temporalSmoothedMs);
   w.key("gpu_scale").putReal(d._temporalMeasuredScale);
   w.key("debug").putInt(d.temporalDebug());
   w.key("reactive_mask_active").putBool(t.temporalReactive > 0);
   w.key("reactive_mask_frames").putInt(t.temporalReactive);
   w.key("depth_classifier_active").putBool(t.temporalDepthClassified > 0);
   w.key("depth_classifier_frames").putInt(t.temporalDepthClassified);
   w.close('}');
}

} // namespace

// Mixes two kinds of data: the feature tallies in the aggregate cover the captured frames, while
// the display, environment and kick values are read as the report is written. Each helper opens
// and closes its own nested object, so it may only be called while the config object is open.
void PutConfig(ProfileReportText &w, const VkRGProfileClass &p, const ProfileAggregate &a)
{
   const VkRGProfileConfig &c = p.config;
   CChar8 *const graph = Platform::GetEnv("TG_VK_RENDER_GRAPH");
   const Bool residualPacket = EnvFlag("TG_VK_SHADOW_RESIDUAL_PACKET");
   // The request is the environment flag and the enabled state is the owner's answer, so a request
   // that did not take effect stays visible.
   const Bool vsmRequested = EnvFlag("TG_VSM_WORLD_CACHE"), vsmEnabled = VsmWorldCacheEnabled();
   // Held in a local, like the two flags above, so the flat keys and the nested vsm_world_cache
   // object carry the same values.
   const Int  vsmTiles = VSM.atlasTiles();

   w.key("config").open('{');
   w.key("suite").putJsonText(p.suite);
   w.key("workload").putJsonText(p.workload);
   w.key("mode").putJsonText(p.mode);
   w.key("run").putJsonText(p.run);
   // An unset variable means on; only a value that converts to 0 reports the graph as off.
   w.key("render_graph").putBool(!graph || TextToInt(graph) != 0);
   w.key("validation_layer").putBool(c.validationLayer);
   w.key("synchronization_validation").putBool(c.syncValidation);
   w.key("debug_messenger").putBool(c.debugMessenger);
   w.key("abort_on_validation_error").putBool(c.abortOnValidation);
   w.key("render_graph_validation").putBool(c.graphValidation);
   w.key("render_graph_strict").putBool(c.graphStrict);
   w.key("rt_layouts").putBool(VkRtLayoutsEnabled());
   w.key("depth_layouts").putBool(VkDepthLayoutsEnabled());
   // The number of recorded frames is the base that the ambient occlusion counts must reach to
   // read as fully active.
   PutAmbientOcclusion(w, a.features, p.frames.elms());
   PutReflections(w, a.features);
   PutTemporalUpscaler(w, D, a.features);
   w.key("temporal_motion_dilate").putJsonText("legacy"); // the renderer has no other motion-dilate mode
   w.key("screen_shadow_world_cascades").putInt(ScreenShadowWorldCascades());
   w.key("shadow_map_cascades").putInt(D.shadowMapCascades);
   w.key("async_compute_requested").putBool(c.asyncComputeRequested);
   w.key("async_compute_enabled").putBool(c.asyncComputeActive);
   w.key("async_passes").putJsonText(EnvText("TG_VK_ASYNC_PASSES", ""));
   w.key("async_fog_force_requested").putBool(VkAsyncFogForce());
   w.key("async_fog_force_qualified").putBool(VkAsyncFogForceQualified());
   w.key("shadow_residual_packet").open('{');
   w.key("requested").putBool(residualPacket);
   w.key("enabled").putBool(residualPacket);
   w.close('}');
   w.key("vsm_world_cache_requested").putBool(vsmRequested);
   w.key("vsm_world_cache_enabled").putBool(vsmEnabled);
   w.key("vsm_atlas_tiles").putInt(vsmTiles);
   w.key("vsm_world_cache").open('{');
   w.key("requested").putBool(vsmRequested);
   w.key("enabled").putBool(vsmEnabled);
   w.key("atlas_tiles").putInt(vsmTiles);
   w.close('}');
   w.key("submission_worker").open('{');
   w.key("requested").putBool(p.submit.workerAskedFor);
   w.key("enabled").putBool(p.submit.workerRunning);
   w.key("queue_capacity").putCount(p.submit.queueCapacity);
   w.close('}');
   w.key("kick_policy").putJsonText(VkKickPolicyName());
   w.key("kick_adaptive").putBool(VkKickAdaptive());
   w.key("kick_adaptive_min_ms").putReal(VkKickAdaptiveMinMs());
   w.key("kick_hysteresis_enter_ms").putReal(VkKickHysteresisMs());
   w.key("kick_hysteresis_exit_ms").putReal(VkKickHysteresisExitMs());
   w.key("kick_hysteresis_frames").putInt(VkKickHysteresisFrames());
   w.key("kick_expected_cpu_override_ms").putReal(VkKickExpectedCpuMs());
   w.key("kick_gpu_tail_override_ms").putReal(VkKickGpuTailMs());
   w.key("kick_submit_cost_override_ms").putReal(VkKickSubmitCostMs());
   w.key("width").putInt(D.clientWidth);
   w.key("height").putInt(D.clientHeight);
   w.key("vsync").putBool(D.sync());
   w.key("query_capacity_per_queue_slot").putCount(p.queriesPerPool);
   // Matches beginScope, which reserves a begin and an end timestamp for each scope: a capacity of
   // 512 queries has room for 256 scopes.
   w.key("queries_per_gpu_event").putInt(2);
   w.key("host_cpu").putJsonText(EnvText("TG_VK_RG_PROFILE_HOST_CPU", "unspecified"));
   w.key("build").putJsonText("Release");
   w.close('}');
}

} // namespace TG
