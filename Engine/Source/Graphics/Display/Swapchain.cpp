/*
 * Chooses, creates and destroys the main window's swapchain with its image views and present
 * semaphores, all held in the globals below. Display::recreateSwapchain is the full path: drain
 * the submit worker, idle the device, destroy, create, then describe the new back buffer to the
 * renderer. The Choose functions decide format, present mode, image count and extent purely from
 * their arguments, while the Pick helpers feed them with what the surface reports. Old objects may
 * be destroyed only after the drain and the idle wait, since a packet in flight or the GPU may
 * still use them.
 */
#include "Graphics/Display/Swapchain.h"

#include "Application/Error.h"
#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/SubmitWorker.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Renderer/Renderer.h"
#include "Misc/Log.h"
#include "Misc/Str.h"

#include <algorithm>

namespace TG {

VkSwapchainKHR     VkSwapchainHandle = VK_NULL_HANDLE;
VkExtent2D         VkSwapchainExtent{};
UInt               VkSwapchainImageCount = 0;
VkSurfaceFormatKHR VkSwapchainFormat{};
Mems<VkImage>      VkSwapchainImages;
Mems<VkImageView>  VkSwapchainViews;
Mems<VkSemaphore>  VkPresentSemaphores;
std::atomic<UInt>  VkSwapchainGeneration{0};
// Destroying the chain leaves this as it was; it holds the old size and type until
// DescribeBackBuffer runs again.
BackBufferInfo     BackBuffer;

// Call it after createSwapchain, which sets the extent and format read here. For a window without
// area the back buffer becomes 0 x 0.
void DescribeBackBuffer()
{
   BackBuffer = {Int(VkSwapchainExtent.width), Int(VkSwapchainExtent.height), BackBufferType(VkSwapchainFormat.format)};
   Renderer.describeSwapchain();
}

Bool VkFindSurfaceFormat(const VkSurfaceFormatKHR *formats, Int count, VkFormat format, VkColorSpaceKHR colorSpace, VkSurfaceFormatKHR &found)
{
   // A lone UNDEFINED entry means the surface has no preference, so the wanted format itself is
   // returned; passing the UNDEFINED entry on would be no use for creating images.
   if(count == 1 && formats[0].format == VK_FORMAT_UNDEFINED && formats[0].colorSpace == colorSpace)
   {
      found = {format, colorSpace};
      return true;
   }
   for(Int i = 0; i < count; i++)
      if(formats[i].format == format && formats[i].colorSpace == colorSpace) { found = formats[i]; return true; }
   return false;
}

// Preference order: scRGB half float if asked for and the colour space extension is there, then
// BGRA sRGB, then RGBA sRGB, then whatever the surface lists first.
SurfaceFormatChoice ChooseSurfaceFormat(const VkSurfaceFormatKHR *formats, Int count, Bool highPrecision, Bool colorSpaceExtension)
{
   SurfaceFormatChoice choice;
   if(highPrecision && colorSpaceExtension && VkFindSurfaceFormat(formats, count, VK_FORMAT_R16G16B16A16_SFLOAT, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT, choice.format))
      return choice;
   // Reached only without an scRGB pair, so a high precision request has failed at this point and
   // the caller can log it.
   choice.hdrUnavailable = highPrecision;
   if(VkFindSurfaceFormat(formats, count, VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, choice.format)) return choice;
   if(VkFindSurfaceFormat(formats, count, VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR, choice.format)) return choice;
   // Needs at least one entry; PickFormat ends the program before calling with an empty list.
   choice.format = formats[0];
   return choice;
}

// FIFO is the fallback in both cases because Vulkan requires every surface to support it, so it
// needs no look at the list.
VkPresentModeKHR ChoosePresentMode(const VkPresentModeKHR *modes, Int count, Bool vSync)
{
   if(vSync) return VK_PRESENT_MODE_FIFO_KHR;
   return std::find(modes, modes + count, VK_PRESENT_MODE_MAILBOX_KHR) != modes + count ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_FIFO_KHR;
}

// One image more than the minimum, so that acquiring waits less often on the presentation engine.
// A maximum of 0 means no limit: minimum 2 and maximum 0 give 3, minimum 2 and maximum 2 give 2.
UInt ChooseImageCount(const VkSurfaceCapabilitiesKHR &caps)
{
   const UInt count = caps.minImageCount + 1;
   return caps.maxImageCount && caps.maxImageCount < count ? caps.maxImageCount : count;
}

VkExtent2D ChooseExtent(const VkSurfaceCapabilitiesKHR &caps, UInt width, UInt height)
{
   // All bits set means that the swapchain decides the window's size; any other value has to be
   // used as it is. Only in the first case do the requested sizes count, held to the surface's
   // limits: 5000 wide with a maximum of 4096 gives 4096.
   if(caps.currentExtent.width != 0xFFFFFFFFu) return caps.currentExtent;
   return {std::max(caps.minImageExtent.width, std::min(caps.maxImageExtent.width, width)),
           std::max(caps.minImageExtent.height, std::min(caps.maxImageExtent.height, height))};
}

// Formats not listed, B8G8R8A8_SRGB among them, are reported as IMAGE_B8G8R8A8_SRGB. An unusual
// first entry taken by ChooseSurfaceFormat therefore ends up there too.
Int BackBufferType(VkFormat format)
{
   switch(format)
   {
      case VK_FORMAT_R8G8B8A8_UNORM:           return IMAGE_R8G8B8A8;
      case VK_FORMAT_R8G8B8A8_SRGB:            return IMAGE_R8G8B8A8_SRGB;
      case VK_FORMAT_B8G8R8A8_UNORM:           return IMAGE_B8G8R8A8;
      case VK_FORMAT_A2B10G10R10_UNORM_PACK32: return IMAGE_R10G10B10A2;
      case VK_FORMAT_R16G16B16A16_SFLOAT:      return IMAGE_F16_4;
      default:                                 return IMAGE_B8G8R8A8_SRGB;
   }
}

namespace {

// The texts starting with "V" open a bracket before the result code, which is closed here; the
// others end with the number.
[[noreturn]] void SwapchainFatal(CChar8 *text, VkResult r) { FatalExit(Str(text) + Int(r) + (text[0] == 'V' ? ")." : "")); }

VkCompositeAlphaFlagBitsKHR CompositeAlpha(VkCompositeAlphaFlagsKHR supported)
{
   if(supported & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
   if(supported & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) return VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
   // x & (~x + 1) keeps the lowest set bit, because exactly one mode may be passed on: 0b0110
   // gives 0b0010.
   return supported ? VkCompositeAlphaFlagBitsKHR(supported & (~supported + 1)) : VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
}

// The images belong to the swapchain and go with it, so their list is only emptied; the views are
// ours and must be destroyed before the chain. Null views, as left by an unfinished list, are
// skipped.
void FreeViews()
{
   for(Int i = 0; i < VkSwapchainViews.elms(); i++)
      if(VkSwapchainViews[i]) vkDestroyImageView(VkLogicalDevice, VkSwapchainViews[i], nullptr);
   VkSwapchainViews.del();
   VkSwapchainImages.del();
}

void FreePresentSemaphores()
{
   for(Int i = 0; i < VkPresentSemaphores.elms(); i++)
      if(VkPresentSemaphores[i]) vkDestroySemaphore(VkLogicalDevice, VkPresentSemaphores[i], nullptr);
   VkPresentSemaphores.del();
}

VkSurfaceFormatKHR PickFormat()
{
   Mems<VkSurfaceFormatKHR> formats;
   VkEnumerate(formats, [](UInt *count, VkSurfaceFormatKHR *out) { return vkGetPhysicalDeviceSurfaceFormatsKHR(VkPhysicalDeviceHandle, VkSurfaceHandle, count, out); });
   if(!formats.elms()) FatalExit("Vulkan: presentation surface exposes no image formats.");
   const SurfaceFormatChoice choice = ChooseSurfaceFormat(formats.data(), formats.elms(), D.highPrecision, VkDeviceCaps.swapchainColorSpace);
   if(choice.hdrUnavailable) LogLine("Vulkan: high-precision output requested, but linear scRGB presentation is unavailable; using SDR sRGB.");
   return choice.format;
}

VkPresentModeKHR PickPresentMode()
{
   Mems<VkPresentModeKHR> modes;
   VkEnumerate(modes, [](UInt *count, VkPresentModeKHR *out) { return vkGetPhysicalDeviceSurfacePresentModesKHR(VkPhysicalDeviceHandle, VkSurfaceHandle, count, out); });
   // An active VR session forces FIFO, whatever the vSync setting says.
   return ChoosePresentMode(modes.data(), modes.elms(), D.vSync || VirtualRealityActive());
}

void MakeViews()
{
   VkEnumerate(VkSwapchainImages, [](UInt *count, VkImage *out) { return vkGetSwapchainImagesKHR(VkLogicalDevice, VkSwapchainHandle, count, out); });
   // The driver may make more images than were asked for, so views and semaphores follow the count
   // it returns and not VkSwapchainImageCount.
   const UInt count = UInt(VkSwapchainImages.elms());
   VkSwapchainViews.setNum(Int(count));
   for(UInt i = 0; i < count; i++)
   {
      VkImageViewCreateInfo view = VkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
      view.image = VkSwapchainImages[Int(i)];
      view.viewType = VK_IMAGE_VIEW_TYPE_2D;
      view.format = VkSwapchainFormat.format;
      view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      const VkResult r = vkCreateImageView(VkLogicalDevice, &view, nullptr, &VkSwapchainViews[Int(i)]);
      if(r != VK_SUCCESS) SwapchainFatal("Failed to create Vulkan swapchain. Result: ", r);
   }
   // The semaphores are indexed by image, so a new image list needs a new set. The old ones must
   // no longer be waited on by a present.
   FreePresentSemaphores();
   VkPresentSemaphores.setNum(Int(count));
   for(UInt i = 0; i < count; i++)
   {
      const VkSemaphoreCreateInfo info = VkInfo<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
      const VkResult r = vkCreateSemaphore(VkLogicalDevice, &info, nullptr, &VkPresentSemaphores[Int(i)]);
      if(r != VK_SUCCESS) SwapchainFatal("Vulkan: failed to create present semaphore (result ", r);
   }
}

// Idle device and both slots retired; false when the device is lost.
Bool QuiesceForSwapchain(CChar8 *label)
{
   // The idle wait has let both slots' fences signal, which is what retireSlot needs before it
   // releases a finished packet.
   if(!VkCheckedDeviceWaitIdle(label)) return false;
   VkSubmitWorker.retireSlot(1);
   VkSubmitWorker.retireSlot(0);
   return true;
}

} // namespace

void Display::createSwapchain(Int width, Int height)
{
   redrawNeeded = true;                     // a display made again shows nothing until a whole frame is drawn
   VkSurfaceCapabilitiesKHR caps{};
   vkGetPhysicalDeviceSurfaceCapabilitiesKHR(VkPhysicalDeviceHandle, VkSurfaceHandle, &caps);
   VkSwapchainFormat = PickFormat();
   LogLine(Str("Vulkan: swapchain format=") + Int(VkSwapchainFormat.format) + ", color-space=" + Int(VkSwapchainFormat.colorSpace) +
           (VkSwapchainFormat.colorSpace == VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT ? " (linear scRGB HDR)" : ""));
   const VkPresentModeKHR presentMode = PickPresentMode();
   // Negative sizes become 0 before the conversion; -1 would otherwise turn into 4294967295 and be
   // clamped to the largest extent.
   VkSwapchainExtent = ChooseExtent(caps, UInt(std::max(width, 0)), UInt(std::max(height, 0)));
   // A minimised window can report no area, and Vulkan allows no swapchain of size 0. The null
   // handle tells the others that there is nothing to present to.
   if(!VkSwapchainExtent.width || !VkSwapchainExtent.height)
   {
      VkSwapchainHandle = VK_NULL_HANDLE;
      FreeViews();
      return;
   }
   VkSwapchainImageCount = ChooseImageCount(caps);
   const UInt families[2] = {UInt(VkGraphicsFamily), UInt(VkPresentFamily)};
   VkSwapchainCreateInfoKHR info = VkInfo<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
   info.surface = VkSurfaceHandle;
   info.minImageCount = VkSwapchainImageCount;
   info.imageFormat = VkSwapchainFormat.format;
   info.imageColorSpace = VkSwapchainFormat.colorSpace;
   info.imageExtent = VkSwapchainExtent;
   info.imageArrayLayers = 1;
   info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
   // With two queue families the images are shared, so no ownership transfer is needed between
   // drawing and presenting. The families array must live until the create call below.
   if(VkGraphicsFamily != VkPresentFamily)
   {
      info.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
      info.queueFamilyIndexCount = 2;
      info.pQueueFamilyIndices = families;
   }
   // Identity is preferred so that the picture needs no rotation of its own; otherwise the
   // surface's current transform is kept.
   info.preTransform = caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR : caps.currentTransform;
   info.compositeAlpha = CompositeAlpha(caps.supportedCompositeAlpha);
   info.presentMode = presentMode;
   info.clipped = VK_TRUE;
   // Null after destroySwapchain. A chain passed here is retired by the call but still has to be
   // destroyed, its views first.
   info.oldSwapchain = VkSwapchainHandle;
   VkSwapchainKHR made = VK_NULL_HANDLE;
   const VkResult r = vkCreateSwapchainKHR(VkLogicalDevice, &info, nullptr, &made);
   if(r != VK_SUCCESS) SwapchainFatal("Failed to create Vulkan swapchain. Result: ", r);
   if(VkSwapchainHandle) // a retired chain's images are gone with it
   {
      FreeViews();
      vkDestroySwapchainKHR(VkLogicalDevice, VkSwapchainHandle, nullptr);
   }
   VkSwapchainHandle = made;
   MakeViews();
}

void Display::destroySwapchain()
{
   // With no device there is nothing to free, and after a failed drain everything is left alone.
   if(!VkLogicalDevice || !VkSubmitWorker.drain("swapchain destruction")) return;
   // Counted up after the drain, when no packet is in flight, and before the handle goes, so that
   // a packet made for this chain can be told from one made for the next.
   VkSwapchainGeneration.fetch_add(1);
   if(!QuiesceForSwapchain("swapchain-destroy/vkDeviceWaitIdle")) return;
   FreeViews();
   FreePresentSemaphores();
   if(VkSwapchainHandle) vkDestroySwapchainKHR(VkLogicalDevice, VkSwapchainHandle, nullptr);
   VkSwapchainHandle = VK_NULL_HANDLE;
}

void Display::recreateSwapchain(Int w, Int h)
{
   if(!VkLogicalDevice || !VkSubmitWorker.drain("swapchain recreation")) return;
   if(!QuiesceForSwapchain("swapchain-recreate/vkDeviceWaitIdle")) return;
   // This drains and idles once more, which finds nothing left to wait for. It also leaves the
   // handle null, so the new chain is made without an old one.
   destroySwapchain();
   createSwapchain(w, h);
   // Must follow the creation, as it copies the new extent and format.
   DescribeBackBuffer();
   setupHdr();
   redrawNeeded = true;                     // the new images hold nothing yet
   if(created()) Renderer.rtRecreate = true; // remade by the next frame begin, before it records: the open frame may still use the old depth
}

} // namespace TG
