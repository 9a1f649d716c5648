#pragma once
// The swapchain of the main window, beside the device record, and the choices made at each creation.
#include "Memory/Mems.h"
#include "Misc/Base.h"

#include <volk.h>

#include <atomic>

namespace TG {

struct SurfaceFormatChoice {
   VkSurfaceFormatKHR format{};
   Bool               hdrUnavailable = false; // high precision was asked for but the surface has no scRGB pair
};

struct BackBufferInfo {                    // the back buffer as the renderer sees it: a render target of the swapchain's size
   Int width = 0, height = 0;
   Int type  = 0;                          // IMAGE_TYPE
};
extern BackBufferInfo BackBuffer;
void DescribeBackBuffer();                 // BackBuffer from the current swapchain

extern VkSwapchainKHR     VkSwapchainHandle;      // null when none exists, also while the window has no area
extern VkExtent2D         VkSwapchainExtent;
extern UInt               VkSwapchainImageCount;  // asked for at creation
extern VkSurfaceFormatKHR VkSwapchainFormat;
extern Mems<VkImage>      VkSwapchainImages;
extern Mems<VkImageView>  VkSwapchainViews;       // one colour view per image
extern Mems<VkSemaphore>  VkPresentSemaphores;    // one per image: the frame's submission signals, presentation waits
extern std::atomic<UInt>  VkSwapchainGeneration;  // counts destructions; the submit worker compares it

// The list's pair, or the wanted format on a surface that lists one UNDEFINED entry of that colour space.
Bool VkFindSurfaceFormat(const VkSurfaceFormatKHR *formats, Int count, VkFormat format, VkColorSpaceKHR colorSpace, VkSurfaceFormatKHR &found);
SurfaceFormatChoice ChooseSurfaceFormat(const VkSurfaceFormatKHR *formats, Int count, Bool highPrecision, Bool colorSpaceExtension); // count > 0
VkPresentModeKHR ChoosePresentMode (const VkPresentModeKHR *modes, Int count, Bool vSync); // FIFO unless no sync and MAILBOX offered
UInt             ChooseImageCount  (const VkSurfaceCapabilitiesKHR &caps);
VkExtent2D       ChooseExtent      (const VkSurfaceCapabilitiesKHR &caps, UInt width, UInt height);
Int              BackBufferType    (VkFormat format); // the IMAGE_TYPE the renderer sees the back buffer as

} // namespace TG
