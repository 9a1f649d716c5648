#pragma once
// Checked Vulkan calls. Every call whose failure leaves the device unusable leaves a breadcrumb
// first and skips the call when the breadcrumb is refused; its result goes to VulkanDeviceFault,
// which poisons the device, writes the one device-fault report and, when fatal, ends the process.
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"

#include <atomic>
#include <volk.h>

namespace TG {

struct VkBreadcrumb {
   ULong sequence = 0;                     // 0: empty record
   ULong thread   = 0;
   Int   slot     = -1;
   Int   image    = -1;
   Str8  context;
};

struct VkBreadcrumbRing {
   VkBreadcrumb *records  = nullptr;
   Int           capacity = 0;
   Int           write    = 0;             // the next record to overwrite
   Int           count    = 0;             // at most capacity
   ULong         total    = 0;             // every record ever appended

   void append(VkBreadcrumb &&record);
   void clear ();
};

constexpr Int VkMainBreadcrumbs = 16, VkUtilityBreadcrumbs = 8;
extern VkBreadcrumbRing   VkMainBreadcrumbRing, VkUtilityBreadcrumbRing; // under VkBreadcrumbLock
extern SyncLock           VkBreadcrumbLock;
extern std::atomic<ULong> VkBreadcrumbSequence; // shared by both rings; the first breadcrumb gets 1

extern std::atomic<Bool>  VkDevicePoisoned;     // set by a fault, cleared only by VkResetDeviceState
extern std::atomic<Byte>  VkDeviceFaultReportState; // 0 none, 1 being written, 2 finished
extern SyncEvent          DeviceFaultReportDone;    // manual reset; set when the report is finished
constexpr Int             VkFaultReportWaitMs = 2000;

struct VkDeviceFaultCapture {
   Bool  queried = false, truncated = false;
   Int   countResult = VK_ERROR_EXTENSION_NOT_PRESENT, infoResult = VK_ERROR_EXTENSION_NOT_PRESENT;
   ULong reportedAddresses = 0, reportedVendorInfos = 0, reportedVendorBinary = 0, capturedVendorBytes = 0;
   Str8  description;
   Str8  vendorPrefix;                     // hex, last captured byte first
   Memc<VkDeviceFaultAddressInfoEXT> addresses;
   Memc<VkDeviceFaultVendorInfoEXT>  vendorInfos;
};

struct VkDeviceIdentity {
   Bool available = false;
   Str8 name;
   UInt vendorId = 0, deviceId = 0, driverVersion = 0, apiVersion = 0, deviceType = 0;
};

VkDeviceIdentity VkCurrentDeviceIdentity(); // the physical device's, unavailable without one
Bool   IsUtilityContext        (CChar8 *context); // one-shot transfers and the like: the utility ring
Str8   VkSanitizeContext       (CChar8 *text);    // at most 192 bytes, every byte outside 32..126 a space
Bool   VkLeaveBreadcrumb       (CChar8 *context, Int slot = -1, Int image = -1); // false: the device is poisoned, skip the call
CChar8*VkResultName            (VkResult result);
Bool   VkPresentNeedsRecreate  (VkResult result);
void   VkCaptureDeviceFaultInfo(VkDeviceFaultCapture &capture);
Bool   VulkanDeviceFault       (VkResult result, CChar8 *context, Bool fatal = true, Int slot = -1, Int image = -1); // true only for VK_SUCCESS

Bool VkCheckedQueueSubmit    (const VkSubmitInfo &submit, VkFence fence, CChar8 *context, Int slot, Int image);
Bool VkCheckedQueueWaitIdle  (CChar8 *context, Int slot, Int image);
Bool VkCheckedDeviceWaitIdle (CChar8 *context);
Bool VkCheckedWaitForFences  (UInt count, const VkFence *fences, CChar8 *context, Int slot, Int image);
Bool VkCheckedResetFrameFence(VkFence *fence);

void VkResetFaultState();                  // report state, breadcrumbs, flight recorder and the poisoned flag back to a new device's

} // namespace TG
