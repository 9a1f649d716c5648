#pragma once
// Screenshot readback: the frame end copies the image it presents into a host-visible buffer inside
// the frame's own command buffer, and after the present turns the bytes into a file named by
// RequestScreenshot, in the format of the name's extension.
#include "Misc/Base.h"
#include "Misc/Str.h"

#include <volk.h>

namespace TG {

struct VkGpuBuffer;

// One at a time; only the thread that ends the frame touches it.
struct VkScreenshotReadback {
   VkGpuBuffer *buffer        = nullptr; // null: none in flight
   Int          width         = 0;
   Int          height        = 0;
   Int          bytesPerPixel = 0;
   UInt         format        = 0;       // the swapchain's VkFormat when copied
   Str          name;                    // moved out of the pending request
   Bool         alpha         = false;   // the file keeps the alpha channel
};
extern VkScreenshotReadback VkScreenshotInFlight;

constexpr Long VkScreenshotMaxBytes = 2147483646;

// Records the copy of the acquired swapchain image when a name is pending; true when it did. The
// image is left in transfer-source layout and the tracked layout says so.
Bool VkScreenshotRecordCopy(VkCommandBuffer commands);
// After the frame's submission: waits for the slot's fence, converts and writes the file, frees the
// buffer. Nothing without a readback in flight; a failed wait keeps it for the next call.
void VkScreenshotFinish();

} // namespace TG
