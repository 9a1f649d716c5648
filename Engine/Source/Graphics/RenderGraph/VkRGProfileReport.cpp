// The render-graph profile report: written once per run, after one aggregation pass over the
// captured frames, as one line of JSON built wholly in memory and then saved with one safe
// overwrite, so a reader never sees half a report and a failed save leaves an earlier one as it was.
#include "Graphics/RenderGraph/VkRGProfileReport.h"
#include "Graphics/RenderGraph/VkRGProfileSummary.h"

#include "File/FileSystem.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/KickPolicy.h"
#include "Graphics/RenderGraph/VkRGProfile.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Path.h"
#include "Misc/Text.h"

#include <cmath>
#include <cstring>

namespace TG {
namespace {

// Valid UTF-8 comes back byte for byte from its decoding; FromUTF8 cuts invalid text short.
Bool DecodesExactly(CChar8 *text, Int length, Str &wide)
{
   // FromUTF8 fills the caller's wide text even when the check below fails, so a caller may use it
   // only after a true result.
   wide = FromUTF8(text);
   const Str8 back = ToUTF8(wide);
   // Lengths are compared first, so memcmp never reads past the shorter text, and an empty text
   // skips memcmp and passes. A lone byte 0xE9 at the end of "caf" is not UTF-8, so the four bytes
   // do not come back and the answer is false.
   return back.length() == length && (!length || !std::memcmp(back.data(), text, size_t(length)));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// the text

ProfileReportText::ProfileReportText() { _text.writeMem(TEXT_UTF8); }

// Moves the staged bytes into the memory file and empties the stage. It has to run before anything
// writes to or reads from _text directly, or the bytes still staged would land after text that
// belongs behind them.
void ProfileReportText::flush()
{
   if(_used) _text.file().put(_stage, _used);
   _used = 0;
}

// Hands out the live memory file, not a copy. Anything put after this call may sit in the stage
// again, so call finish once more before saving or reading.
FileText &ProfileReportText::finish()
{
   flush();
   return _text;
}

Str8 ProfileReportText::contents()
{
   // Going through finish brings in the staged bytes, so the copy holds everything put so far.
   File &file = finish().file();
   // The position is remembered and put back after reading, because reading moves it and the next
   // flush writes at the current position.
   const Long at = file.pos();
   Str8 out;
   out.reserveDiscard(Int(file.size()));
   file.setPos(0);
   Char8 chunk[4096];
   // Reads until a call returns 0 or less, so the last chunk may be short: 5000 bytes arrive as at
   // most 4096 at a time, and only the bytes actually read are appended.
   for(Int got; (got = file.readBytes(chunk, Int(sizeof(chunk)))) > 0;)
      for(Int i = 0; i < got; i++) out += chunk[i];
   file.setPos(at);
   return out;
}

// Plain printable ASCII needs no escape and is the same bytes in every reading, so it is copied as
// it is; everything else goes through FileText's JSON-string writer, which owns the escapes.
ProfileReportText &ProfileReportText::putJsonText(CChar8 *text, Int length)
{
   // An empty text never enters the loop and stays plain, so it is written as two quotes.
   Bool plain = true;
   for(Int i = 0; i < length && plain; i++)
   {
      // The cast makes the byte unsigned, so one above 127 compares as 128 to 255 and not as a
      // negative number, whatever the sign of Char8.
      const Byte b = Byte(text[i]);
      plain = b >= 32 && b < 127 && b != '"' && b != '\\';
   }
   if(plain)
   {
      raw("\"", 1);
      if(length) raw(text, length);
      raw("\"", 1);
      return *this;
   }
   // The escaping writer below puts its bytes straight into _text, so the staged bytes must go
   // first to keep the document in order.
   flush();
   // Text that is not UTF-8 is Latin-1 bytes, one unit each, so a stray byte is never cut off and
   // UTF-8 is never encoded twice.
   Str wide;
   const Bool utf8 = DecodesExactly(text, length, wide);
   _text.putJsonString(utf8 ? wide : Str(text));
   // The string bypassed raw, so its closing quote is recorded here by hand as the last character
   // written.
   _last = '"';
   return *this;
}

// Writes the bare JSON words; the lengths 4 and 5 leave out the terminating zero.
ProfileReportText &ProfileReportText::putBool(Bool value)
{
   if(value) raw("true", 4);
   else      raw("false", 5);
   return *this;
}

// Clamps to the signed 32-bit range instead of wrapping, so 3000000000 is written as 2147483647. A
// value that may be larger and must stay exact belongs in putU64.
ProfileReportText &ProfileReportText::putInt(Long value)
{
   if(value > 2147483647) value = 2147483647;
   // The lower bound is spelled as a subtraction because 2147483648 does not fit a 32-bit signed
   // literal that could then be negated.
   if(value < -2147483647 - 1) value = -2147483647 - 1;
   NumberText buffer;
   CChar8 *const t = IntToText(value, buffer);
   raw(t, Int(std::strlen(t)));
   return *this;
}

// Every UInt fits in Long, so no sign is lost on the way, but putInt's clamp still applies:
// 4294967295 comes out as 2147483647.
ProfileReportText &ProfileReportText::putCount(UInt value) { return putInt(Long(value)); }

// Writes the full 64-bit range in decimal with no clamp. Byte totals, serials, ids and frame
// numbers go through here for that reason.
ProfileReportText &ProfileReportText::putU64(ULong value)
{
   NumberText buffer;
   CChar8 *const t = UIntToText(value, buffer);
   raw(t, Int(std::strlen(t)));
   return *this;
}

// Strict JSON has no Inf or NaN and the report never writes null: a value that was not measured
// is 0 beside its own valid flag.
ProfileReportText &ProfileReportText::putReal(Dbl value)
{
   if(!std::isfinite(value)) value = 0;
   NumberText buffer;
   CChar8 *const t = DoubleToText(value, buffer, 9);
   raw(t, Int(std::strlen(t)));
   return *this;
}

// A frame is valid only when its GPU times were resolved and all six error counters are zero; one
// missing query is enough to fail it. CPU validity and clock alignment are not part of the test
// and are reported under their own flags. An invalid frame is still written in full, with valid
// set to false.
Bool ProfileFrameValid(const ProfileFrame &frame)
{
   return frame.gpuResolved && !frame.queryOverflows && !frame.missingQueries && !frame.incompleteEvents
       && !frame.stats.validation_errors && !frame.stats.lifetime_errors && !frame.stats.abandoned_command_buffers;
}

namespace {

// ---------------------------------------------------------------------------------------------
// the aggregation pass

struct DeviceFacts {                       // the device's answers, asked once per report
   // Value-initialised, so a query that never ran reports zeros and an empty device name instead
   // of stray memory.
   VkPhysicalDeviceProperties properties{};
   VkPhysicalDevicePCIBusInfoPropertiesEXT pci{};
   // Tells a real PCI address from the zeros left when it was not read, since 0 is also a legal
   // bus or device number.
   Bool pciBusInfo = false;
};

// This is a bit mask and not an index: a group value of 3 includes it, a value of 1 does not.
constexpr UInt FogPassGroup = 2;           // ParseAsyncPasses' volumetric-fog bit

// ---------------------------------------------------------------------------------------------
// the device

DeviceFacts QueryDevice()
{
   DeviceFacts d;
   // Without a device or the query's entry point the report is still written, with zeros in the
   // device section.
   if(!VkPhysicalDeviceHandle || !VkDeviceQueries.properties) return d;
   VkPhysicalDeviceProperties2 properties = VkInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
   VkDeviceQueries.properties(VkPhysicalDeviceHandle, &properties);
   d.properties = properties.properties;
   d.properties.deviceName[VK_MAX_PHYSICAL_DEVICE_NAME_SIZE - 1] = 0; // a driver's name is written as a C text

   // From here on only the optional PCI address is at stake. Each early return keeps the
   // properties already stored and leaves pciBusInfo false.
   if(!VkDeviceQueries.extensions) return d;
   Mems<VkExtensionProperties> extensions;
   const VkPhysicalDevice gpu = VkPhysicalDeviceHandle;
   if(!VkEnumerate(extensions, [gpu](UInt *count, VkExtensionProperties *out) { return VkDeviceQueries.extensions(gpu, nullptr, count, out); })) return d;
   // The PCI structure may be chained only when the device offers the extension, so this test must
   // come before the second properties query.
   if(!VkHasDeviceExtension(extensions.data(), extensions.elms(), VK_EXT_PCI_BUS_INFO_EXTENSION_NAME)) return d;

   VkPhysicalDevicePCIBusInfoPropertiesEXT pci = VkInfo<VkPhysicalDevicePCIBusInfoPropertiesEXT>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PCI_BUS_INFO_PROPERTIES_EXT);
   // The driver fills pci through the chain pointer, so pci has to stay alive and in place until
   // the call returns; it is copied into the result afterwards.
   VkPhysicalDeviceProperties2 chained = VkInfo<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2, &pci);
   VkDeviceQueries.properties(VkPhysicalDeviceHandle, &chained);
   d.pci = pci;
   d.pciBusInfo = true;
   return d;
}

// ---------------------------------------------------------------------------------------------
// the head sections

void PutGpuTiming(ProfileReportText &w)
{
   // A fixed legend with no measured values, telling a reader which durations may be added up.
   // Top-to-bottom envelopes of passes can overlap, so their sum may count time twice. Completion
   // times run from one pass bottom to the next: bottoms at 2, 5 and 9 ms give 3 and 4 ms, which
   // add up to the 7 ms between the first and the last.
   w.key("gpu_timing").open('{');
   w.key("version").putInt(2);
   w.key("duration_ms").putJsonText("top_of_pipe_to_bottom_of_pipe_latency_envelope");
   w.key("queue_completion_ms").putJsonText("previous_pass_bottom_to_current_pass_bottom");
   w.key("queue_completion_additivity").putJsonText("ordered_non_nested_passes_per_queue");
   w.key("unattributed_ms").putJsonText("top_to_bottom_latency_envelope_non_additive");
   w.key("skipped_pass_ms").putJsonText("previous_pass_bottom_to_skipped_pass_bottom_or_top_to_bottom_fallback_non_additive");
   w.key("readback").putJsonText("after_owning_fence_retirement");
   w.close('}');
}

// Mixes the settings and frame array of the profile with the totals of the aggregation pass, so
// the totals must be complete before this runs.
void PutCapture(ProfileReportText &w, const VkRGProfileClass &p, const ProfileAggregate &t)
{
   w.key("capture").open('{');
   w.key("suite").putJsonText(p.suite);
   w.key("workload").putJsonText(p.workload);
   w.key("mode").putJsonText(p.mode);
   w.key("run").putJsonText(p.run);
   w.key("warmup_frames").putInt(p.warmupFrames);
   w.key("requested_frames").putInt(p.captureFrames);
   w.key("captured_frames").putInt(p.frames.elms());
   w.key("valid_frames").putInt(t.validFrames);
   w.key("invalid_frames").putInt(t.invalidFrames);
   w.key("query_overflow").putU64(t.queryOverflow);
   w.key("query_missing").putU64(t.queryMissing);
   w.key("incomplete_events").putU64(t.incompleteEvents);
   w.key("validation_errors").putU64(t.validationErrors);
   w.key("lifetime_errors").putU64(t.lifetimeErrors);
   w.key("abandoned_command_buffers").putU64(t.abandoned);
   w.key("async_requested").putBool(t.asyncRequested);
   w.key("async_routed").putInt(t.asyncRouted);
   w.key("async_fallbacks").putInt(t.asyncFallbacks);
   // These two keys carry the same totals as async_routed and async_fallbacks above, so the pairs
   // always match; change them together.
   w.key("async_fog_routed").putInt(t.asyncRouted);
   w.key("async_fog_fallbacks").putInt(t.asyncFallbacks);
   w.key("async_fog_policy_inline").putInt(t.fogPolicyInline);
   w.key("async_fog_resource_fallbacks").putInt(t.fogResourceFallbacks);
   w.key("async_fog_forced").putInt(t.fogForced);
   // Read from the environment while the report is being written, not from state kept by the
   // profile.
   w.key("auto_exit").putBool(EnvFlag("TG_VK_RG_PROFILE_AUTO_EXIT"));
   w.close('}');
}

void PutGpu(ProfileReportText &w, const VkRGProfileClass &p, const DeviceFacts &d)
{
   // A missing family becomes 4294967295. The two are written with putU64 below because putCount
   // would clamp that marker to 2147483647.
   const UInt graphics = UInt(VkGraphicsFamily), compute = UInt(VkComputeFamily); // -1 is all ones
   // The KHR form wins when both are present.
   CChar8 *const calibrated = VkDeviceCaps.calibratedTimestampsKhr ? "KHR" : VkDeviceCaps.calibratedTimestampsExt ? "EXT" : "none";
   w.key("gpu").open('{');
   w.key("name").putJsonText(d.properties.deviceName);
   w.key("vendor_id").putU64(d.properties.vendorID);
   w.key("device_id").putU64(d.properties.deviceID);
   w.key("driver_version").putU64(d.properties.driverVersion);
   w.key("api_version").putU64(d.properties.apiVersion);
   w.key("pci_bus_info").putBool(d.pciBusInfo);
   // These four are 0 when pci_bus_info is false, so a reader has to look at that flag first.
   w.key("pci_domain").putU64(d.pci.pciDomain);
   w.key("pci_bus").putU64(d.pci.pciBus);
   w.key("pci_device").putU64(d.pci.pciDevice);
   w.key("pci_function").putU64(d.pci.pciFunction);
   w.key("timestamp_period_ns").putReal(p.timestampPeriod);
   w.key("graphics_timestamp_bits").putCount(p.graphicsTimestampBits);
   w.key("compute_timestamp_bits").putCount(p.computeTimestampBits);
   w.key("graphics_family").putU64(graphics);
   w.key("compute_family").putU64(compute);
   // True only when a compute family exists and differs from the graphics one: graphics 0 with
   // compute 2 is dedicated, while a missing compute family is not, although its number differs
   // too.
   w.key("dedicated_compute").putBool(compute != ~0u && compute != graphics);
   w.key("calibrated_timestamps").putJsonText(calibrated);
   // The first key is the largest deviation observed, the second the limit allowed. The member
   // named maxCalibrationDeviationNs is the limit, so the two are easily swapped.
   w.key("max_calibration_deviation_ns").putReal(p.maxObservedDeviationNs);
   w.key("max_calibration_deviation_limit_ns").putReal(p.maxCalibrationDeviationNs);
   w.key("host_time_domain").putJsonText(HostTimeDomainName(p.hostTimeDomain));
   w.close('}');
}

// ---------------------------------------------------------------------------------------------
// the frames

CChar8 *Or(const Str8 &text, CChar8 *empty) { return text.is() ? text.data() : empty; }
// Without a fallback the answer is "none", even if a reason text is still stored. With one it is
// the stored reason, or the given placeholder when that is empty. The pointer may lead into the
// reason itself, so that text must outlive its use.
CChar8 *Reason(Bool fallback, const Str8 &reason, CChar8 *empty) { return fallback ? Or(reason, empty) : "none"; }

// The features hand over their small integers as floats; they are written rounded.
Long Whole(Flt value) { return std::isfinite(value) ? Long(std::llround(Dbl(value))) : 0; }

// Names the three special scopes; a pass and any unlisted kind both come out as "pass", so a new
// kind needs its own case here.
CChar8 *Category(Byte kind)
{
   switch(kind)
   {
      case VK_RG_SCOPE_FRAME: return "frame";
      case VK_RG_SCOPE_STAGE: return "stage";
      case VK_RG_SCOPE_CHUNK: return "chunk";
   }
   return "pass";
}

// Opens no object of its own: the keys land directly in the frame object PutFrame has open, so a
// new name here must not repeat one of the frame's other keys.
void PutFeatures(ProfileReportText &w, const ProfileFeatureState &s)
{
   w.key("temporal_reactive").putBool(s.temporalReactive);
   w.key("temporal_depth_classified").putBool(s.temporalDepthClassified);
   w.key("gtao_requested").putBool(s.gtaoRequested);
   w.key("gtao_active").putBool(s.gtaoActive);
   w.key("gtao_packed_final").putBool(s.gtaoPackedFinal);
   w.key("gtao_guided_active").putBool(s.gtaoGuidedActive);
   w.key("gtao_spatial_compute_active").putBool(s.gtaoSpatialComputeActive);
   w.key("gtao_fallback").putBool(s.gtaoFallback);
   w.key("gtao_fallback_reason").putJsonText(Reason(s.gtaoFallback, s.gtaoFallbackReason, "unsupported_or_unavailable"));
   w.key("gtao_temporal_requested").putBool(s.gtaoTemporalRequested);
   w.key("gtao_temporal_active").putBool(s.gtaoTemporalActive);
   w.key("gtao_temporal_fallback").putBool(s.gtaoTemporalFallback);
   w.key("gtao_temporal_fallback_reason").putJsonText(Reason(s.gtaoTemporalFallback, s.gtaoTemporalFallbackReason, "temporal_unavailable"));
   w.key("gtao_history_valid").putBool(s.gtaoHistoryValid);
   w.key("reflection_reported").putBool(s.reflectionReported);
   // An empty mode is written as "unreported", so the key always holds a text and a reader need
   // not handle a blank one.
   w.key("reflection_requested_mode").putJsonText(Or(s.reflectionRequestedMode, "unreported"));
   w.key("reflection_active_mode").putJsonText(Or(s.reflectionActiveMode, "unreported"));
   w.key("reflection_temporal_requested").putBool(s.reflectionTemporalRequested);
   w.key("reflection_temporal_active").putBool(s.reflectionTemporalActive);
   w.key("reflection_rt_requested").putBool(s.reflectionRtRequested);
   w.key("reflection_rt_active").putBool(s.reflectionRtActive);
   w.key("reflection_fallback").putBool(s.reflectionFallback);
   w.key("reflection_fallback_reason").putJsonText(Reason(s.reflectionFallback, s.reflectionFallbackReason, "unsupported_or_unavailable"));
   w.key("reflection_history_weight").putReal(s.reflectionHistoryWeight);
   w.key("reflection_trace_scale").putReal(s.reflectionTraceScale);
   // Rounding matters because a float can sit just under its integer: 3.9999 is written as 4,
   // where a plain cast would give 3. A value that is not finite becomes 0.
   w.key("reflection_rays_per_pixel").putInt(Whole(s.reflectionRaysPerPixel));
   w.key("reflection_rough_max").putReal(s.reflectionRoughMax);
   w.key("reflection_history_valid").putBool(s.reflectionHistoryValid);
   w.key("reflection_debug").putInt(Whole(s.reflectionDebug));
}

void PutQueue(ProfileReportText &w, const ProfileFrame &f)
{
   // Slot 0 holds the graphics queue and slot 1 the compute queue; the keys below depend on that
   // order.
   const ProfileQueueCompletion &g = f.completion[0], &c = f.completion[1];
   w.key("queue").open('{');
   w.key("graphics_ms").putReal(f.graphicsBusyMs);
   w.key("compute_ms").putReal(f.computeBusyMs);
   // One flag for both queues: a single unattributed pass or skipped interval on either one makes
   // it false, and the per-queue counts below show where it came from.
   w.key("pass_attribution_complete").putBool(!g.unattributedPasses && !c.unattributedPasses && !g.skippedIntervals && !c.skippedIntervals);
   w.key("graphics_attributed_pass_completion_ms").putReal(g.attributedMs);
   w.key("compute_attributed_pass_completion_ms").putReal(c.attributedMs);
   w.key("graphics_unattributed_passes").putCount(g.unattributedPasses);
   w.key("compute_unattributed_passes").putCount(c.unattributedPasses);
   w.key("graphics_sum_of_non_additive_envelopes_ms").putReal(g.unattributedEnvelopeMs);
   w.key("compute_sum_of_non_additive_envelopes_ms").putReal(c.unattributedEnvelopeMs);
   w.key("graphics_unattributed_skipped_intervals").putCount(g.skippedIntervals);
   w.key("compute_unattributed_skipped_intervals").putCount(c.skippedIntervals);
   w.key("graphics_sum_of_non_additive_skipped_intervals_ms").putReal(g.skippedIntervalMs);
   w.key("compute_sum_of_non_additive_skipped_intervals_ms").putReal(c.skippedIntervalMs);
   w.key("overlap_ms").putReal(f.overlapMs);
   w.key("critical_span_ms").putReal(f.criticalSpanMs);
   w.key("unattributed_gap_ms").putReal(f.unattributedGapMs);
   // The same value as unattributed_gap_ms, under a second key.
   w.key("idle_ms").putReal(f.unattributedGapMs);
   w.key("compute_covered_pct").putReal(f.computeCoveredPercent);
   w.key("graphics_covered_pct").putReal(f.graphicsCoveredPercent);
   w.key("alignment_valid").putBool(f.gpuAligned);
   w.close('}');
}

void PutAsyncFog(ProfileReportText &w, const ProfileAsyncFog &a)
{
   w.key("async_fog").open('{');
   w.key("reported").putBool(a.reported);
   w.key("requested").putBool(a.requested);
   w.key("forced").putBool(a.forced);
   w.key("policy_allowed").putBool(a.policyAllowed);
   w.key("routed").putBool(a.routed);
   w.key("policy_inline").putBool(a.policyInline);
   w.key("resource_fallback").putBool(a.resourceFallback);
   // An empty reason becomes this placeholder, so the key always holds a text.
   w.key("reason").putJsonText(Or(a.reason, "not-requested"));
   w.key("inline_work_upper_bound_ms").putReal(a.inlineWorkUpperBoundMs);
   w.key("graphics_submit_cost_ms").putReal(a.graphicsSubmitCostMs);
   w.key("compute_submit_cost_ms").putReal(a.computeSubmitCostMs);
   w.key("extra_submit_cost_ms").putReal(a.extraSubmitCostMs);
   w.key("inline_samples").putCount(a.inlineSamples);
   w.key("graphics_submit_samples").putCount(a.graphicsSubmitSamples);
   w.key("compute_submit_samples").putCount(a.computeSubmitSamples);
   w.key("positive_streak").putCount(a.positiveStreak);
   w.key("negative_streak").putCount(a.negativeStreak);
   w.close('}');
}

// Keeps a measurement next to its flag. The value is written even when the flag is false, so a
// reader must test the flag before using the number. Taking the keys as array references keeps
// their lengths in the type and accepts string literals but no plain pointers.
template<Int V, Int M> void PutPair(ProfileReportText &w, const Char8 (&valid)[V], const Char8 (&ms)[M], Bool isValid, Dbl value)
{
   w.key(valid).putBool(isValid);
   w.key(ms).putReal(value);
}

void PutCpu(ProfileReportText &w, const ProfileFrame &f)
{
   w.key("cpu").open('{');
   w.key("valid").putBool(f.cpuValid);
   w.key("alignment_valid").putBool(f.hostAligned);
   w.key("frame_submit_ms").putReal(f.frameSubmitMs);
   w.key("frame_record_ms").putReal(f.frameRecordMs);
   w.key("open_command_buffer_envelope_ms").putReal(f.commandBufferEnvelopeMs);
   // Repeats open_command_buffer_envelope_ms under a second key, so both always hold the same
   // number.
   w.key("active_command_record_ms").putReal(f.commandBufferEnvelopeMs);
   w.key("submission_gap_ms").putReal(f.submissionGapMs);
   // Equals the length of the submissions array that PutFrame writes later for the same frame.
   w.key("submission_count").putInt(f.submissions.elms());
   PutPair(w, "frame_cadence_valid", "frame_cadence_ms", f.cadenceValid, f.cadenceMs);
   PutPair(w, "fence_wait_valid", "fence_wait_ms", f.fenceWait.valid, f.fenceWait.durationMs);
   PutPair(w, "acquire_valid", "acquire_ms", f.acquire.valid, f.acquire.durationMs);
   PutPair(w, "present_valid", "present_ms", f.present.valid, f.present.durationMs);
   // Nested inside the cpu object. The chained closes at the end shut this one first and cpu
   // second.
   w.key("submission_worker").open('{');
   w.key("enabled").putBool(f.workerEnabled);
   w.key("enqueued").putBool(f.enqueued);
   w.key("submitted").putBool(f.submitted);
   w.key("completed").putBool(f.completed);
   w.key("presented").putBool(f.presented);
   w.key("out_of_date").putBool(f.outOfDate);
   w.key("error").putBool(f.error);
   w.key("queue_depth_before").putCount(f.depthBefore);
   w.key("queue_depth_after").putCount(f.depthAfter);
   w.key("queue_depth_high_water").putCount(f.highWater);
   PutPair(w, "enqueue_wait_valid", "enqueue_wait_ms", f.enqueueWait.valid, f.enqueueWait.durationMs);
   PutPair(w, "worker_queue_submit_valid", "worker_queue_submit_ms", f.workerSubmit.valid, f.workerSubmit.durationMs);
   PutPair(w, "worker_present_valid", "worker_present_ms", f.workerPresent.valid, f.workerPresent.durationMs);
   PutPair(w, "enqueue_to_submit_valid", "enqueue_to_submit_ms", f.enqueueToSubmitValid, f.enqueueToSubmitMs);
   PutPair(w, "enqueue_to_present_return_valid", "enqueue_to_present_return_ms", f.enqueueToPresentReturnValid, f.enqueueToPresentReturnMs);
   PutPair(w, "retirement_latency_valid", "retirement_latency_ms", f.retirementLatencyValid, f.retirementLatencyMs);
   w.close('}').close('}');
}

// Writes three sibling objects into the open frame object: coverage, queries and render_graph.
void PutCounters(ProfileReportText &w, const ProfileFrame &f)
{
   w.key("coverage").open('{');
   w.key("valid").putBool(f.coverageValid);
   w.key("named_graphics_ms").putReal(f.namedGraphicsMs);
   w.key("unattributed_graphics_ms").putReal(f.unattributedGraphicsMs);
   w.key("named_graphics_covered_pct").putReal(f.namedCoveredPercent);
   w.close('}');
   w.key("queries").open('{');
   // Any of these three counts above zero makes the whole frame invalid in ProfileFrameValid, as
   // do the three error counts that end render_graph.
   w.key("overflow").putCount(f.queryOverflows);
   w.key("missing").putCount(f.missingQueries);
   w.key("incomplete").putCount(f.incompleteEvents);
   w.close('}');
   const VkRGStats &s = f.stats;
   w.key("render_graph").open('{');
   w.key("passes").putU64(s.passes);
   w.key("images").putU64(s.images);
   w.key("buffers").putU64(s.buffers);
   w.key("image_barriers").putU64(s.image_barriers);
   w.key("buffer_barriers").putU64(s.buffer_barriers);
   w.key("barrier_calls").putU64(s.barrier_calls);
   w.key("barrier_merges").putU64(s.barrier_merges);
   w.key("barriers_elided").putU64(s.barriers_elided);
   w.key("region_repairs").putU64(s.region_repairs);
   w.key("region_repair_rects").putU64(s.region_repair_rects);
   w.key("region_repair_pixels").putU64(s.region_repair_pixels);
   // Byte sizes need putU64: 3 GiB is 3221225472, which putInt and putCount would cut to
   // 2147483647.
   w.key("transient_logical_bytes").putU64(s.transient_logical_bytes);
   w.key("transient_physical_new_bytes").putU64(s.transient_physical_new_bytes);
   w.key("transient_reuse_saved_bytes").putU64(s.transient_reuse_saved_bytes);
   w.key("transient_peak_live_bytes").putU64(s.transient_peak_live_bytes);
   w.key("transient_peak_physical_bytes").putU64(s.transient_peak_physical_bytes);
   w.key("validation_errors").putU64(s.validation_errors);
   w.key("lifetime_errors").putU64(s.lifetime_errors);
   w.key("abandoned_command_buffers").putU64(s.abandoned_command_buffers);
   w.close('}');
}

// Writes one timed scope as an array element. The CPU times and barrier counts are present for
// every kind of scope, the completion block only for passes.
void PutEvent(ProfileReportText &w, const ProfileEvent &e)
{
   w.element().open('{');
   w.key("name").putJsonText(e.name);
   w.key("graph").putJsonText(e.graph);
   w.key("pass").putJsonText(e.pass);
   w.key("queue").putJsonText(QueueName(e.queue));
   w.key("category").putJsonText(Category(e.kind));
   w.key("status").putJsonText(e.status.data());
   w.key("timeline_valid").putBool(e.timelineValid);
   w.key("start_ms").putReal(e.startMs);
   w.key("duration_ms").putReal(e.durationMs);
   // For frame, stage and chunk scopes the queue_completion key is absent rather than zeroed, so a
   // reader must check that it exists. The test is exact, unlike Category, which also calls an
   // unlisted kind "pass".
   if(e.kind == VK_RG_SCOPE_PASS)
   {
      w.key("queue_completion").open('{');
      w.key("status").putJsonText(e.completionStatus.data());
      w.key("valid").putBool(e.completionValid);
      w.key("timeline_valid").putBool(e.completionTimelineValid);
      w.key("start_ms").putReal(e.completionStartMs);
      w.key("duration_ms").putReal(e.completionDurationMs);
      w.key("unattributed_latency_envelope_ms").putReal(e.unattributedEnvelopeMs);
      w.key("non_additive_skipped_interval_valid").putBool(e.skippedIntervalValid);
      w.key("non_additive_skipped_interval_ms").putReal(e.skippedIntervalMs);
      w.key("non_additive_skipped_interval_basis").putJsonText(e.skippedBasis.data());
      w.close('}');
   }
   w.key("cpu_record").open('{');
   w.key("valid").putBool(e.cpuRecordValid);
   w.key("start_ms").putReal(e.cpuStartMs);
   w.key("duration_ms").putReal(e.cpuDurationMs);
   w.close('}');
   w.key("serial").putU64(e.serial);
   w.key("images").putCount(e.images);
   w.key("buffers").putCount(e.buffers);
   w.key("image_barriers").putU64(e.imageBarriers);
   w.key("buffer_barriers").putU64(e.bufferBarriers);
   w.key("barrier_calls").putU64(e.barrierCalls);
   w.key("barrier_merges").putU64(e.barrierMerges);
   w.key("barriers_elided").putU64(e.barriersElided);
   w.close('}');
}

void PutSubmission(ProfileReportText &w, const ProfileSubmissionRecord &s)
{
   w.element().open('{');
   w.key("queue").putJsonText(QueueName(s.queue));
   w.key("ordinal").putU64(s.ordinal);
   // Without recorded details the keys in this block are left out altogether, while the queue,
   // ordinal and timeline keys are always there.
   if(s.detailsRecorded)
   {
      w.key("reason").putJsonText(s.reason);
      w.key("mid_frame").putBool(s.midFrame);
      w.key("queue_submit_operation").putJsonText(s.workerEnqueue ? "worker_enqueue" : "vk_queue_submit");
      // The phase index is fixed: 0 ends the command buffer, 1 is the upload buffer, 2 the queue
      // submit and 3 the next command buffer. Each has its own flag.
      PutPair(w, "end_command_buffer_valid", "end_command_buffer_ms", s.phaseValid[0], s.phaseMs[0]);
      PutPair(w, "upload_command_buffer_valid", "upload_command_buffer_ms", s.phaseValid[1], s.phaseMs[1]);
      PutPair(w, "queue_submit_valid", "queue_submit_ms", s.phaseValid[2], s.phaseMs[2]);
      PutPair(w, "next_command_buffer_valid", "next_command_buffer_ms", s.phaseValid[3], s.phaseMs[3]);
      // The sum counts only when all four phases were measured. Phases of 0.1, 0.2, 0.5 and 0.1 ms
      // give 0.9; if the last is not valid the result is 0 with a false flag, not a partial 0.8
      // that would pass for the full cost.
      const Bool additive = s.phaseValid[0] && s.phaseValid[1] && s.phaseValid[2] && s.phaseValid[3];
      PutPair(w, "additive_cpu_cost_valid", "additive_cpu_cost_ms", additive,
              additive ? s.phaseMs[0] + s.phaseMs[1] + s.phaseMs[2] + s.phaseMs[3] : 0.0);
   }
   w.key("cpu_start_ms").putReal(s.cpuStartMs);
   w.key("timeline_valid").putBool(s.timelineValid);
   w.key("submit_begin_timeline_ms").putReal(s.cpuStartTimelineMs);
   w.key("timeline_ms").putReal(s.submitTimelineMs);
   w.key("latency_valid").putBool(s.latencyValid);
   w.key("submit_return_to_gpu_start_ms").putReal(s.submitToGpuStartMs);
   w.close('}');
}

// Puts one decision beside its outcome. The predicted, feedback and actual groups each have a flag
// of their own, inputs_valid, feedback_valid and actual_valid, so one group can be usable while
// another is not.
void PutKick(ProfileReportText &w, const ProfileKickRecord &k)
{
   const ProfileKickDecision &d = k.decision;
   w.element().open('{');
   w.key("boundary").putJsonText(d.boundary);
   w.key("boundary_ordinal").putCount(d.boundaryOrdinal);
   w.key("policy").putJsonText(d.policy);
   w.key("kick").putBool(d.kick);
   w.key("forced").putBool(d.forced);
   w.key("inputs_valid").putBool(d.inputsValid);
   w.key("submission_ordinal_valid").putBool(d.submissionOrdinalValid);
   w.key("submission_ordinal").putCount(d.submissionOrdinal);
   w.key("positive_streak").putCount(d.positiveStreak);
   w.key("negative_streak").putCount(d.negativeStreak);
   w.key("cpu_start_ms").putReal(k.cpuStartMs);
   w.key("timeline_valid").putBool(k.timelineValid);
   w.key("expected_cpu_ms").putReal(d.expectedCpuMs);
   w.key("gpu_tail_ms").putReal(d.gpuTailMs);
   w.key("submit_cost_ms").putReal(d.submitCostMs);
   w.key("enter_margin_ms").putReal(d.enterMarginMs);
   w.key("exit_margin_ms").putReal(d.exitMarginMs);
   w.key("predicted_saving_ms").putReal(d.predictedSavingMs);
   w.key("feedback_recorded").putBool(d.feedbackRecorded);
   w.key("feedback_valid").putBool(d.feedbackValid);
   w.key("feedback_cpu_remaining_ms").putReal(d.feedbackCpuRemainingMs);
   w.key("feedback_gpu_tail_ms").putReal(d.feedbackGpuTailMs);
   w.key("feedback_submit_cost_ms").putReal(d.feedbackSubmitCostMs);
   w.key("feedback_saving_ms").putReal(d.feedbackSavingMs);
   w.key("actual_valid").putBool(k.actualValid);
   w.key("actual_overlap_ms").putReal(k.actualOverlapMs);
   w.key("actual_submit_cost_ms").putReal(k.actualSubmitCostMs);
   w.key("actual_saving_ms").putReal(k.actualSavingMs);
   w.key("prediction_error_ms").putReal(k.predictionErrorMs);
   w.close('}');
}

// Writes one frame object; the helpers called here add their keys to it while it is open. Frames
// are not filtered, so the array length equals captured_frames.
void PutFrame(ProfileReportText &w, const ProfileFrame &f)
{
   w.element().open('{');
   w.key("profile_frame").putU64(f.profileFrame);
   w.key("app_frame").putU64(f.appFrame);
   w.key("valid").putBool(ProfileFrameValid(f));
   PutFeatures(w, f.features);
   w.key("gpu_ms").putReal(f.gpuMs);
   w.key("calibration_deviation_ns").putReal(f.calibrationDeviationNs);
   // The same flag as alignment_valid in the cpu object, repeated here beside the deviation it
   // qualifies.
   w.key("calibration_quality_valid").putBool(f.hostAligned);
   PutQueue(w, f);
   PutAsyncFog(w, f.asyncFog);
   PutCpu(w, f);
   PutCounters(w, f);
   // An empty list is still written as [], so the three array keys exist in every frame.
   w.key("events").open('[');
   for(Int i = 0; i < f.events.elms(); i++) PutEvent(w, f.events[i]);
   w.close(']');
   w.key("submissions").open('[');
   for(Int i = 0; i < f.submissions.elms(); i++) PutSubmission(w, f.submissions[i]);
   w.close(']');
   w.key("kick_decisions").open('[');
   for(Int i = 0; i < f.kickDecisions.elms(); i++) PutKick(w, f.kickDecisions[i]);
   w.close(']');
   w.close('}');
}

// Orders by comparison rather than subtraction, since a large difference narrowed to Int could
// change sign or become 0.
Int ByProfileFrame(const ProfileFrame &a, const ProfileFrame &b)
{
   return a.profileFrame < b.profileFrame ? -1 : a.profileFrame > b.profileFrame ? 1 : 0;
}

// The output path is the operator's UTF-8 text. One that does not decode exactly would name
// another file, so it is refused: an empty result.
Str OutputPath(const Str8 &path)
{
   Str wide;
   // The emptiness test comes first, and wide is returned only after the exact round trip, so a
   // partly decoded path never leaves this function.
   return path.is() && DecodesExactly(path.data(), path.length(), wide) ? wide : Str();
}

// Checks everything it can before the target is touched. An empty path, which is also how
// OutputPath reports a refusal, or a memory file that is not ok ends it with false.
Bool Save(FileText &text, const Str &path)
{
   if(!path.is() || !text.file().ok()) return false;
   const Str folder = PathDirectory(path);
   // A bare file name has no folder part and skips this. Otherwise the folders must exist before
   // the save, and they stay behind if the save then fails.
   if(folder.is() && !CreateDirectories(folder)) return false;
   return text.save(path, SafeOverwriteSuffix);
}

} // namespace

// Builds the whole document in w and touches no file on disk. The order matters: sort, aggregate,
// gather the facts, then write, because the head sections already need the totals.
void VkRGProfileClass::writeReportDocument(ProfileReportText &w, Bool complete)
{
   // Sorts the member array itself, so the aggregation, the frames array and the trace section all
   // work from ascending frame numbers.
   frames.sort(ByProfileFrame);
   ProfileAggregate totals;                // one pass feeds capture, summary and config
   const UInt groups = ParseAsyncPasses(EnvText("TG_VK_ASYNC_PASSES", "").data());
   // Asynchronous work counts as requested only with the switch on and at least one pass group
   // named; either alone gives false.
   totals.asyncRequested = EnvFlag("TG_VK_ASYNC_COMPUTE") && groups;
   // The last argument asks about fog alone. With the switch on, groups 1 gives requested but no
   // fog, while 2 or 3 gives both.
   AggregateProfileFrames(totals, frames, totals.asyncRequested && (groups & FogPassGroup));
   const DeviceFacts device = QueryDevice();
   ProfileSummaryFacts facts;
   {
      // The lock covers only the copying of these submit fields, which gives one consistent set.
      // The block ends before any text is built, so nobody waits on the lock while the report is
      // written.
      const ScopedSyncLock guard(lock);
      facts.workerEnabled    = submit.workerRunning;
      facts.queueCapacity    = submit.queueCapacity;
      facts.enqueueFailures  = submit.enqueueFailures;
      facts.lifecycleErrors  = submit.lifecycleErrors;
      facts.drainTimeouts    = submit.drainTimeouts;
      facts.staleGenerations = submit.staleGenerations;
   }
   // The kick scheduler's run-long counters: a candidate is every kick point it decided on.
   facts.kickCandidates = VkKickCounters.decisions;
   facts.kicks          = VkKickCounters.kicked;
   facts.kicksCoalesced = VkKickCounters.skipped;
   facts.hostTimeDomain = HostTimeDomainName(hostTimeDomain);
   // The names cross over here: the fact without Limit takes the observed maximum, and the fact
   // with Limit takes the member called maxCalibrationDeviationNs.
   facts.maxCalibrationDeviationNs      = maxObservedDeviationNs;
   facts.maxCalibrationDeviationLimitNs = maxCalibrationDeviationNs;

   w.open('{');
   w.key("schema").putJsonText("tallgrim.vulkan.render_graph.profile/2");
   w.key("complete").putBool(complete);
   PutGpuTiming(w);
   PutCapture(w, *this, totals);
   PutGpu(w, *this, device);
   PutConfig(w, *this, totals);
   PutSummary(w, totals, facts);
   w.key("frames").open('[');
   for(Int i = 0; i < frames.elms(); i++) PutFrame(w, frames[i]);
   w.close(']');
   PutTraceEvents(w, *this);
   w.close('}');
}

// Can be called repeatedly, but only the first successful save counts. Every call is tallied and
// its complete flag kept, even when nothing is written. If an incomplete report is saved and a
// complete one is asked for later, lastReportComplete is true while reportComplete stays false,
// and the saved file is not replaced.
void VkRGProfileClass::writeReport(Bool complete)
{
   reportRequests++;
   lastReportComplete = complete;
   // An empty capture writes nothing and leaves reportWritten false, so a later call with frames
   // can still produce the report.
   if(reportWritten || !frames.elms()) return;

   ProfileReportText w;
   writeReportDocument(w, complete);
   const Str path = OutputPath(outputPath);
   // A refused path arrives here empty and fails inside Save, so bad paths and failed writes share
   // one error branch. That branch leaves reportWritten false, and the next call builds the
   // document afresh and tries again.
   if(!Save(w.finish(), path))
   {
      reportComplete = false;
      // When the path was refused there is no decoded form to show, so the configured text is
      // logged instead.
      LogLine(Str("[VkRG/Profile] ERROR: failed to write ") + (path.is() ? path : Str(outputPath)));
      return;
   }
   // Set only after the save succeeded, which is what closes the door on further reports.
   reportWritten  = true;
   reportComplete = complete;
   LogLine(Str("[VkRG/Profile] wrote ") + frames.elms() + " frames to " + path);
}

} // namespace TG
