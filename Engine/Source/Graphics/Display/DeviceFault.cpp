/*
 * Guards Vulkan calls on both sides. The checked wrappers share one path: VkLeaveBreadcrumb notes
 * who is calling, the driver call runs, and VulkanDeviceFault judges the result. A result other
 * than VK_SUCCESS sets the poisoned flag, after which breadcrumbs are refused and the wrappers
 * return false without reaching the driver. The first fault claims the report through an atomic
 * state, and Report gathers driver fault data, device identity and memory figures for the JSON
 * writer. VkResetFaultState puts this shared state back to its start.
 */
#include "Graphics/Display/DeviceFault.h"

#include "Application/Error.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFaultReport.h"
#include "Graphics/Display/FlightRecorder.h"
#include "Graphics/Display/FrameSlots.h"
#include "Misc/Log.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace TG {

namespace {

VkBreadcrumb MainBreadcrumbs[VkMainBreadcrumbs], UtilityBreadcrumbs[VkUtilityBreadcrumbs];

constexpr Int   TextBytes = 192;
// The limits object in VkWriteDeviceFaultReport repeats these caps and TextBytes as literal
// numbers, so a change here has to be made there too.
constexpr UInt  AddressCap = 32, VendorInfoCap = 32;
constexpr ULong VendorBinaryCap = 262144, VendorPrefixBytes = 64;

} // namespace

VkBreadcrumbRing   VkMainBreadcrumbRing{MainBreadcrumbs, VkMainBreadcrumbs}, VkUtilityBreadcrumbRing{UtilityBreadcrumbs, VkUtilityBreadcrumbs};
SyncLock           VkBreadcrumbLock;
std::atomic<ULong> VkBreadcrumbSequence{0};
std::atomic<Bool>  VkDevicePoisoned{false};
std::atomic<Byte>  VkDeviceFaultReportState{0};
SyncEvent          DeviceFaultReportDone(false);

// Overwrites the oldest record once the ring is full. With capacity 16, the 17th append lands in
// record 0 and leaves write at 1, count at 16 and total at 17, so total minus count is the number
// of records lost. The ring takes no lock itself; VkLeaveBreadcrumb holds VkBreadcrumbLock around
// the call.
void VkBreadcrumbRing::append(VkBreadcrumb &&record)
{
   records[write] = static_cast<VkBreadcrumb &&>(record);
   write = (write + 1) % capacity;
   count = std::min(count + 1, capacity);
   total++;
}

void VkBreadcrumbRing::clear()
{
   for(Int i = 0; i < capacity; i++) records[i] = VkBreadcrumb{};
   write = count = 0;
   total = 0;
}

// Matches by prefix, so one-shot-transfer/upload belongs to the utility ring while a null or
// unlisted context counts as main. The second ring keeps a burst of one-shot work from pushing
// frame breadcrumbs out.
Bool IsUtilityContext(CChar8 *context)
{
   if(!context) return false;
   for(CChar8 *prefix : {"one-shot-transfer/", "image-initial-layout/", "ray-tracing-one-shot/"})
      if(!std::strncmp(context, prefix, std::strlen(prefix))) return true;
   return false;
}

Str8 VkSanitizeContext(CChar8 *text)
{
   Str8 out;
   if(!text) return out;
   for(Int i = 0; i < TextBytes && text[i]; i++)
   {
      // The unsigned copy matters: as a signed char, a byte above 127 would be negative. A
      // two-byte UTF-8 letter becomes two spaces.
      const Byte c = Byte(text[i]);
      out += Char8(c < 32 || c > 126 ? ' ' : c);
   }
   return out;
}

Bool VkLeaveBreadcrumb(CChar8 *context, Int slot, Int image)
{
   if(VkDevicePoisoned) return false;
   const ScopedSyncLock guard(VkBreadcrumbLock);
   // Checked again because another thread may have poisoned the device while this one waited for
   // the lock.
   if(VkDevicePoisoned) return false;
   VkBreadcrumbRing &ring = IsUtilityContext(context) ? VkUtilityBreadcrumbRing : VkMainBreadcrumbRing;
   // The number is taken under the lock, so sequences rise within a ring. Both rings draw from one
   // counter, so a gap in one ring points to entries of the other.
   ring.append(VkBreadcrumb{++VkBreadcrumbSequence, Platform::CurrentThreadId(), slot, image, VkSanitizeContext(context)});
   return true;
}

CChar8 *VkResultName(VkResult result)
{
   switch(result)
   {
#define TG_NAME(r) case r: return #r;
      TG_NAME(VK_SUCCESS) TG_NAME(VK_NOT_READY) TG_NAME(VK_TIMEOUT) TG_NAME(VK_EVENT_SET) TG_NAME(VK_EVENT_RESET)
      TG_NAME(VK_INCOMPLETE) TG_NAME(VK_SUBOPTIMAL_KHR) TG_NAME(VK_PIPELINE_COMPILE_REQUIRED)
      TG_NAME(VK_ERROR_OUT_OF_HOST_MEMORY) TG_NAME(VK_ERROR_OUT_OF_DEVICE_MEMORY) TG_NAME(VK_ERROR_INITIALIZATION_FAILED)
      TG_NAME(VK_ERROR_DEVICE_LOST) TG_NAME(VK_ERROR_MEMORY_MAP_FAILED) TG_NAME(VK_ERROR_LAYER_NOT_PRESENT)
      TG_NAME(VK_ERROR_EXTENSION_NOT_PRESENT) TG_NAME(VK_ERROR_FEATURE_NOT_PRESENT) TG_NAME(VK_ERROR_INCOMPATIBLE_DRIVER)
      TG_NAME(VK_ERROR_TOO_MANY_OBJECTS) TG_NAME(VK_ERROR_FORMAT_NOT_SUPPORTED) TG_NAME(VK_ERROR_FRAGMENTED_POOL)
      TG_NAME(VK_ERROR_UNKNOWN) TG_NAME(VK_ERROR_OUT_OF_POOL_MEMORY) TG_NAME(VK_ERROR_INVALID_EXTERNAL_HANDLE)
      TG_NAME(VK_ERROR_FRAGMENTATION) TG_NAME(VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS) TG_NAME(VK_ERROR_NOT_PERMITTED_KHR)
      TG_NAME(VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT) TG_NAME(VK_ERROR_SURFACE_LOST_KHR)
      TG_NAME(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR) TG_NAME(VK_ERROR_OUT_OF_DATE_KHR) TG_NAME(VK_ERROR_VALIDATION_FAILED_EXT)
#undef TG_NAME
      default: return "VK_RESULT_UNKNOWN";
   }
}

// Neither result means a broken device, yet VulkanDeviceFault would poison it for both, since it
// accepts nothing but VK_SUCCESS.
Bool VkPresentNeedsRecreate(VkResult result) { return result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR; }

// Asks the driver twice: first for the counts, then for the data, in buffers of capped size. An
// early return leaves the remaining fields at their defaults, so queried, countResult and
// infoResult show how far it got.
void VkCaptureDeviceFaultInfo(VkDeviceFaultCapture &capture)
{
   if(!VkDeviceCaps.deviceFault || !VkLogicalDevice || !vkGetDeviceFaultInfoEXT) return;
   capture.queried = true;
   VkDeviceFaultCountsEXT counts = VkInfo<VkDeviceFaultCountsEXT>(VK_STRUCTURE_TYPE_DEVICE_FAULT_COUNTS_EXT);
   const VkResult countResult = vkGetDeviceFaultInfoEXT(VkLogicalDevice, &counts, nullptr);
   capture.countResult = countResult;
   if(countResult != VK_SUCCESS && countResult != VK_INCOMPLETE) return;
   capture.reportedAddresses = counts.addressInfoCount;
   capture.reportedVendorInfos = counts.vendorInfoCount;
   capture.reportedVendorBinary = counts.vendorBinarySize;
   const ULong binaryCap = VkDeviceCaps.deviceFaultVendorBinary ? VendorBinaryCap : 0;
   counts.addressInfoCount = std::min(counts.addressInfoCount, AddressCap);
   counts.vendorInfoCount = std::min(counts.vendorInfoCount, VendorInfoCap);
   counts.vendorBinarySize = std::min<VkDeviceSize>(counts.vendorBinarySize, binaryCap);
   // Compares the driver's own counts, saved before the clamping. 40 reported addresses give 32
   // stored and truncated true; without the vendor binary feature the cap is 0, so a reported
   // binary of one byte sets it.
   capture.truncated = capture.reportedAddresses > AddressCap || capture.reportedVendorInfos > VendorInfoCap || capture.reportedVendorBinary > binaryCap;

   capture.addresses.setNum(Int(counts.addressInfoCount));
   capture.vendorInfos.setNum(Int(counts.vendorInfoCount));
   Memc<Byte> binary;
   binary.setNum(Int(counts.vendorBinarySize));
   VkDeviceFaultInfoEXT info = VkInfo<VkDeviceFaultInfoEXT>(VK_STRUCTURE_TYPE_DEVICE_FAULT_INFO_EXT);
   // Element 0 exists only in a non-empty array, hence the null otherwise. The containers must not
   // be resized until the second query has written through these pointers.
   info.pAddressInfos = counts.addressInfoCount ? &capture.addresses[0] : nullptr;
   info.pVendorInfos = counts.vendorInfoCount ? &capture.vendorInfos[0] : nullptr;
   info.pVendorBinaryData = counts.vendorBinarySize ? binary.data() : nullptr;
   const VkResult infoResult = vkGetDeviceFaultInfoEXT(VkLogicalDevice, &counts, &info);
   capture.infoResult = infoResult;
   if(infoResult != VK_SUCCESS && infoResult != VK_INCOMPLETE)
   {
      capture.addresses.del();
      capture.vendorInfos.del();
      return;
   }
   // The second query writes back how many entries it filled, which can be fewer than asked for,
   // so the arrays are cut to that length.
   capture.addresses.setNum(Int(std::min(counts.addressInfoCount, AddressCap)));
   capture.vendorInfos.setNum(Int(std::min(counts.vendorInfoCount, VendorInfoCap)));
   capture.capturedVendorBytes = std::min<ULong>(counts.vendorBinarySize, binaryCap);
   capture.description = VkSanitizeContext(info.description);
   static constexpr char Hex[] = "0123456789abcdef";
   const Int prefix = Int(std::min(capture.capturedVendorBytes, VendorPrefixBytes));
   // Runs backwards over at most the first 64 bytes, high digit first: bytes 01 02 03 become
   // 030201. The full 128 digits stay under the 192-byte limit the JSON writer puts on texts.
   for(Int i = prefix - 1; i >= 0; i--)
   {
      const Byte b = binary[i];
      capture.vendorPrefix += Char8(Hex[b >> 4]);
      capture.vendorPrefix += Char8(Hex[b & 15]);
   }
}

namespace {

[[noreturn]] void FaultExit(const Str8 &context, VkResult result)
{
   const std::string text = std::string("Vulkan critical operation failed: ") + (context.data() ? context.data() : "") + " returned "
                          + VkResultName(result) + " (" + std::to_string(Int(result)) + ").\n"
                          + "The logical device is poisoned; no further GPU submissions will be made.";
   FatalExit(FromUTF8(text.c_str()));
}

} // namespace

VkDeviceIdentity VkCurrentDeviceIdentity()
{
   VkDeviceIdentity identity;
   // Needs the physical device alone, so the identity can still be read once the logical device is
   // lost.
   if(!VkPhysicalDeviceHandle) return identity;
   VkPhysicalDeviceProperties properties{};
   vkGetPhysicalDeviceProperties(VkPhysicalDeviceHandle, &properties);
   identity.available = true;
   identity.name = VkSanitizeContext(properties.deviceName);
   identity.vendorId = properties.vendorID;
   identity.deviceId = properties.deviceID;
   identity.driverVersion = properties.driverVersion;
   identity.apiVersion = properties.apiVersion;
   identity.deviceType = UInt(properties.deviceType);
   return identity;
}

namespace {

void Report(VkResult result, const Str8 &context, Int slot, Int image)
{
   VkDeviceFaultCapture capture;
   // The driver's fault query is meant for a lost device; for other results the capture keeps its
   // defaults and the report shows it as not attempted.
   if(result == VK_ERROR_DEVICE_LOST) VkCaptureDeviceFaultInfo(capture);
   const VkDeviceIdentity identity = VkCurrentDeviceIdentity();
   VkMemorySnapshot memory;
   memory.capture();
   const Str path = VkWriteDeviceFaultReport(VkDeviceFaultPath(), result, context, slot, image, capture, identity, memory, false);

   std::string line = std::string("[VulkanDeviceFault] fatal result=") + VkResultName(result) + " (" + std::to_string(Int(result))
                    + ") context=" + (context.data() ? context.data() : "") + " frame_slot=" + std::to_string(slot)
                    + " image_index=" + std::to_string(image) + " extension=" + (VkDeviceCaps.deviceFault ? "1" : "0")
                    + " addresses=" + std::to_string(capture.addresses.elms()) + " vendor_infos=" + std::to_string(capture.vendorInfos.elms());
   if(memory.available)
   {
      // Shifting by 20 turns bytes into whole MiB: 1610612736 prints as 1536.
      line += " device_local=" + std::to_string(memory.usage >> 20) + "/" + std::to_string(memory.budget >> 20) + " MiB";
      if(!memory.budgetExtension) line += " (heap-size fallback)";
   }
   else line += " device_local=unavailable";
   if(path.is()) { const Str8 utf8 = ToUTF8(path); line += std::string(" artifact=") + utf8.data(); }
   else line += " artifact-write=failed";
   LogLine(FromUTF8(line.c_str()));
}

} // namespace

// Returns false after a non-fatal fault and does not return after a fatal one. The thread that
// moves the state from 0 to 1 writes the report; later faults go without one until
// VkResetFaultState.
Bool VulkanDeviceFault(VkResult result, CChar8 *context, Bool fatal, Int slot, Int image)
{
   if(result == VK_SUCCESS) return true;
   // Set before the report is written, so threads that reach VkLeaveBreadcrumb meanwhile are
   // already refused.
   VkDevicePoisoned = true;
   const Str8 text = VkSanitizeContext(context);
   Byte none = 0;
   if(!VkDeviceFaultReportState.compare_exchange_strong(none, 1))
   {
      if(!fatal) return false;
      // Exiting now would cut off the thread still writing the report, so a fatal caller gives it
      // up to 2000 ms.
      if(VkDeviceFaultReportState == 1) DeviceFaultReportDone.wait(VkFaultReportWaitMs);
      if(VkDeviceFaultReportState != 2)
         LogLine(Str("[VulkanDeviceFault] report completion timed out after ") + VkFaultReportWaitMs + " ms; forcing process termination");
      FaultExit(text, result);
   }
   Report(result, text, slot, image);
   // The state must be 2 before the signal, or a woken waiter could still read 1 and log a
   // timeout.
   VkDeviceFaultReportState = 2;
   DeviceFaultReportDone.signal();
   if(!fatal) return false;
   FaultExit(text, result);
}

Bool VkCheckedQueueSubmit(const VkSubmitInfo &submit, VkFence fence, CChar8 *context, Int slot, Int image)
{
   if(!VkLeaveBreadcrumb(context, slot, image)) return false;
   const Bool utility = IsUtilityContext(context);
   // Recorded before the submit, so a submission that loses the device is already in the recorder
   // when the report copies it.
   const ULong event = VkFlightRecordSubmission(VkGraphicsQueue, &submit, slot, image, context, utility, -1);
   const VkResult result = vkQueueSubmit(VkGraphicsQueue, 1, &submit, fence);
   // Stored before VulkanDeviceFault runs, because a fatal fault does not return and its report
   // includes this result.
   if(event) VkFlightSetSubmissionResult(event, utility, result);
   return VulkanDeviceFault(result, context, true, slot, image);
}

Bool VkCheckedQueueWaitIdle(CChar8 *context, Int slot, Int image)
{
   if(!VkLeaveBreadcrumb(context, slot, image)) return false;
   return VulkanDeviceFault(vkQueueWaitIdle(VkGraphicsQueue), context, true, slot, image);
}

Bool VkCheckedDeviceWaitIdle(CChar8 *context)
{
   if(!VkLeaveBreadcrumb(context, -1, -1)) return false;
   return VulkanDeviceFault(vkDeviceWaitIdle(VkLogicalDevice), context, true, -1, -1);
}

Bool VkCheckedWaitForFences(UInt count, const VkFence *fences, CChar8 *context, Int slot, Int image)
{
   if(!VkLeaveBreadcrumb(context, slot, image)) return false;
   return VulkanDeviceFault(vkWaitForFences(VkLogicalDevice, count, fences, VK_TRUE, ~ULong(0)), context, true, slot, image);
}

Bool VkCheckedResetFrameFence(VkFence *fence)
{
   CChar8 *const context = "frame/vkResetFences";
   if(!VkLeaveBreadcrumb(context, VkFrameSlot, VkImageIndex)) return false;
   return VulkanDeviceFault(vkResetFences(VkLogicalDevice, 1, fence), context, true, VkFrameSlot, VkImageIndex);
}

void VkResetFaultState()
{
   VkDeviceFaultReportState = 0;
   // The event stays set until reset; left set, it would let a waiter on the next report through
   // at once.
   DeviceFaultReportDone.reset();
   VkBreadcrumbSequence = 0;
   {
      const ScopedSyncLock guard(VkBreadcrumbLock);
      VkMainBreadcrumbRing.clear();
      VkUtilityBreadcrumbRing.clear();
   }
   {
      const ScopedSyncLock guard(VkFlightRecorderLock);
      VkFlightRecorder.reset();
      VkFlightSequence = 0;
      VkSubmissionOrdinal = 0;
   }
   // Cleared last: on a poisoned device VkLeaveBreadcrumb refuses new entries up to this point, so
   // none slip into rings that are being emptied.
   VkDevicePoisoned = false;
}

} // namespace TG
