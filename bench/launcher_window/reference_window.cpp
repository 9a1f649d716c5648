// The floor the launcher window is measured against: an SDL2 window of the same size with a Vulkan
// swapchain on the same device, each frame cleared to the launcher's background colour and
// presented with the same present mode. No engine code: only SDL2 and the Vulkan loader.
//
//   reference_window [--size WxH] [--pos X,Y] [--fps F] [--no-vsync] [--seconds S]
//
// --fps paces the presents to F a second (the rate the launcher was measured at). It prints "frames <n> seconds <s>" on exit, so the harness can compare frame rates.
#include <SDL2/SDL.h>
#include <SDL2/SDL_vulkan.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Set by the signal handler and by SDL_QUIT. The frame loop tests it once per pass, so a frame
// already begun is finished before teardown and the closing count.
volatile std::sig_atomic_t Stop = 0;
void OnSignal(int) { Stop = 1; }

// Ends the process with status 2 without going through DestroyGpu. Failures that carry no Vulkan
// result print 0, the value of VK_SUCCESS.
[[noreturn]] void Die(const char *what, VkResult r = VK_SUCCESS)
{
   std::fprintf(stderr, "reference_window: %s (%d)\n", what, int(r));
   std::exit(2);
}

// Treats everything except VK_SUCCESS as fatal, including non-error codes such as
// VK_SUBOPTIMAL_KHR. That is why the acquire and present results in main are examined by hand
// instead.
void Check(VkResult r, const char *what)
{
   if(r != VK_SUCCESS) Die(what, r);
}

// Plain handles with no destructor: CreateGpu fills them and DestroyGpu must be called to release
// them. The swapchain, its images, the format and the rendered semaphores are replaced on a
// rebuild; the rest lives as long as the device.
struct Gpu {
   VkInstance       instance = VK_NULL_HANDLE;
   VkSurfaceKHR     surface = VK_NULL_HANDLE;
   VkPhysicalDevice physical = VK_NULL_HANDLE;
   VkDevice         device = VK_NULL_HANDLE;
   VkQueue          queue = VK_NULL_HANDLE;
   uint32_t         family = 0;
   VkCommandPool    pool = VK_NULL_HANDLE;
   VkSwapchainKHR   swapchain = VK_NULL_HANDLE;
   VkFormat         format = VK_FORMAT_UNDEFINED;
   std::vector<VkImage> images;
   // One set per frame in flight, and one present semaphore per swapchain image.
   static constexpr int InFlight = 2;
   // These three arrays are indexed by frame slot. A slot's fence guards its command buffer and
   // its acquire semaphore: neither may be reused until that fence has signalled.
   VkCommandBuffer commands[InFlight]{};
   VkFence         fences[InFlight]{};
   VkSemaphore     acquired[InFlight]{};
   // Indexed by swapchain image, not by slot. The slot's fence says the clear is done but not that
   // the present has consumed its semaphore; getting the same image back from an acquire does.
   std::vector<VkSemaphore> rendered;
};

// Serves both the first build and every rebuild. On a rebuild the caller must have waited for the
// device to go idle, because the old swapchain and its semaphores are destroyed here.
void CreateSwapchain(Gpu &g, int width, int height, bool vsync)
{
   VkSurfaceCapabilitiesKHR caps;
   Check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(g.physical, g.surface, &caps), "surface capabilities");
   uint32_t count = 0;
   vkGetPhysicalDeviceSurfaceFormatsKHR(g.physical, g.surface, &count, nullptr);
   std::vector<VkSurfaceFormatKHR> formats(count);
   vkGetPhysicalDeviceSurfaceFormatsKHR(g.physical, g.surface, &count, formats.data());
   // Falls back to the first format the surface lists when the sRGB one is absent; main adapts the
   // clear value to whichever was taken. With an empty list, at() throws instead of reading past
   // the end.
   VkSurfaceFormatKHR chosen = formats.at(0);
   for(const VkSurfaceFormatKHR &f : formats)
      if(f.format == VK_FORMAT_B8G8R8A8_SRGB && f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) chosen = f;
   g.format = chosen.format;
   vkGetPhysicalDeviceSurfacePresentModesKHR(g.physical, g.surface, &count, nullptr);
   std::vector<VkPresentModeKHR> modes(count);
   vkGetPhysicalDeviceSurfacePresentModesKHR(g.physical, g.surface, &count, modes.data());
   // FIFO is the one mode Vulkan requires of every surface, so it needs no lookup. Without vsync,
   // mailbox is used if listed; otherwise FIFO stays, with no message.
   VkPresentModeKHR mode = VK_PRESENT_MODE_FIFO_KHR;
   if(!vsync && std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end()) mode = VK_PRESENT_MODE_MAILBOX_KHR;
   // One image above the minimum makes it less likely that an acquire waits for the presentation
   // engine. A maxImageCount of 0 means no upper limit: minimum 2 with maximum 0 gives 3, minimum
   // 2 with maximum 2 gives 2.
   uint32_t images = caps.minImageCount + 1;
   if(caps.maxImageCount && images > caps.maxImageCount) images = caps.maxImageCount;
   // The surface normally dictates the extent. The all-ones width is Vulkan's sign that the
   // swapchain decides it, and only then does the requested size count.
   VkExtent2D extent = caps.currentExtent;
   if(extent.width == 0xFFFFFFFFu) extent = {uint32_t(width), uint32_t(height)};
   // Vulkan guarantees only colour attachment usage for swapchain images, and vkCmdClearColorImage
   // needs transfer destination usage, so this has to be asked.
   if(!(caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT)) Die("swapchain images cannot be cleared by transfer");

   VkSwapchainCreateInfoKHR info{};

   info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
   info.surface = g.surface;
   info.minImageCount = images;
   info.imageFormat = chosen.format;
   info.imageColorSpace = chosen.colorSpace;
   info.imageExtent = extent;
   info.imageArrayLayers = 1;
   info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
   info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
   info.preTransform = caps.currentTransform;
   info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
   info.presentMode = mode;
   info.clipped = VK_TRUE;
   // Null on the first build. On a rebuild this retires the old swapchain, which is destroyed only
   // after the new one exists.
   info.oldSwapchain = g.swapchain;
   VkSwapchainKHR created;
   Check(vkCreateSwapchainKHR(g.device, &info, nullptr, &created), "create swapchain");
   if(g.swapchain) vkDestroySwapchainKHR(g.device, g.swapchain, nullptr);
   g.swapchain = created;
   // The driver may create more images than minImageCount asked for, so the real count is read
   // back and sizes both the image list and the semaphores.
   vkGetSwapchainImagesKHR(g.device, g.swapchain, &count, nullptr);
   g.images.resize(count);
   vkGetSwapchainImagesKHR(g.device, g.swapchain, &count, g.images.data());
   for(VkSemaphore s : g.rendered) vkDestroySemaphore(g.device, s, nullptr);
   g.rendered.assign(count, VK_NULL_HANDLE);
   VkSemaphoreCreateInfo semaphore{};
   semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
   for(VkSemaphore &s : g.rendered) Check(vkCreateSemaphore(g.device, &semaphore, nullptr, &s), "semaphore");
}

// The order matters: the surface has to exist before a device is chosen, since the choice depends
// on which queue family can present to it, and the swapchain comes last because it needs both.
void CreateGpu(Gpu &g, SDL_Window *window, int width, int height, bool vsync)
{
   unsigned count = 0;
   SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr);
   std::vector<const char *> extensions(count);
   SDL_Vulkan_GetInstanceExtensions(window, &count, extensions.data());
   VkApplicationInfo app{};
   app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
   app.pApplicationName = "reference_window";
   app.apiVersion = VK_API_VERSION_1_3;
   VkInstanceCreateInfo instance{};
   instance.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
   instance.pApplicationInfo = &app;
   instance.enabledExtensionCount = count;
   instance.ppEnabledExtensionNames = extensions.data();
   Check(vkCreateInstance(&instance, nullptr, &g.instance), "create instance");
   if(!SDL_Vulkan_CreateSurface(window, g.instance, &g.surface)) Die("create surface");

   uint32_t devices = 0;
   vkEnumeratePhysicalDevices(g.instance, &devices, nullptr);
   std::vector<VkPhysicalDevice> physical(devices);
   vkEnumeratePhysicalDevices(g.instance, &devices, physical.data());
   for(VkPhysicalDevice p : physical)
   {
      uint32_t families = 0;
      vkGetPhysicalDeviceQueueFamilyProperties(p, &families, nullptr);
      std::vector<VkQueueFamilyProperties> props(families);
      vkGetPhysicalDeviceQueueFamilyProperties(p, &families, props.data());
      // Takes the first family that has graphics and can present. Once a device is set, the
      // condition also skips the families of all later devices. One family for both jobs lets a
      // single queue submit and present, with exclusive image sharing.
      for(uint32_t f = 0; f < families && !g.physical; f++)
      {
         VkBool32 present = VK_FALSE;
         vkGetPhysicalDeviceSurfaceSupportKHR(p, f, g.surface, &present);
         if(present && (props[f].queueFlags & VK_QUEUE_GRAPHICS_BIT)) { g.physical = p; g.family = f; }
      }
   }
   if(!g.physical) Die("no device presents to the window");

   const float priority = 1.0f;
   VkDeviceQueueCreateInfo queue{};
   queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
   queue.queueFamilyIndex = g.family;
   queue.queueCount = 1;
   queue.pQueuePriorities = &priority;
   const char *swapchain = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
   VkDeviceCreateInfo device{};
   device.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
   device.queueCreateInfoCount = 1;
   device.pQueueCreateInfos = &queue;
   device.enabledExtensionCount = 1;
   device.ppEnabledExtensionNames = &swapchain;
   Check(vkCreateDevice(g.physical, &device, nullptr, &g.device), "create device");
   vkGetDeviceQueue(g.device, g.family, 0, &g.queue);

   VkCommandPoolCreateInfo pool{};

   pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
   // Without this flag the frame loop could not reset one slot's command buffer on its own.
   pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
   pool.queueFamilyIndex = g.family;
   Check(vkCreateCommandPool(g.device, &pool, nullptr, &g.pool), "command pool");
   VkCommandBufferAllocateInfo alloc{};
   alloc.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
   alloc.commandPool = g.pool;
   alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
   alloc.commandBufferCount = Gpu::InFlight;
   Check(vkAllocateCommandBuffers(g.device, &alloc, g.commands), "command buffers");
   VkFenceCreateInfo fence{};
   fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
   // Created signalled because the loop waits on a slot's fence before its first submit; an
   // unsignalled one would block that endless wait for good.
   fence.flags = VK_FENCE_CREATE_SIGNALED_BIT;
   VkSemaphoreCreateInfo semaphore{};
   semaphore.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
   for(int i = 0; i < Gpu::InFlight; i++)
   {
      Check(vkCreateFence(g.device, &fence, nullptr, &g.fences[i]), "fence");
      Check(vkCreateSemaphore(g.device, &semaphore, nullptr, &g.acquired[i]), "semaphore");
   }
   CreateSwapchain(g, width, height, vsync);
}

// Waits until the queue is idle, then releases children before parents: device objects, device,
// surface, instance. The command buffers go with their pool.
void DestroyGpu(Gpu &g)
{
   if(!g.device) return;
   vkDeviceWaitIdle(g.device);
   for(int i = 0; i < Gpu::InFlight; i++)
   {
      vkDestroyFence(g.device, g.fences[i], nullptr);
      vkDestroySemaphore(g.device, g.acquired[i], nullptr);
   }
   for(VkSemaphore s : g.rendered) vkDestroySemaphore(g.device, s, nullptr);
   vkDestroySwapchainKHR(g.device, g.swapchain, nullptr);
   vkDestroyCommandPool(g.device, g.pool, nullptr);
   vkDestroyDevice(g.device, nullptr);
   vkDestroySurfaceKHR(g.instance, g.surface, nullptr);
   vkDestroyInstance(g.instance, nullptr);
}

// Records a layout change for a colour image with one mip level and one layer. Queue family
// ownership is left alone, as one family does all the work.
void Barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to, VkAccessFlags src, VkAccessFlags dst,
             VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage)
{
   VkImageMemoryBarrier b{};
   b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
   b.srcAccessMask = src;
   b.dstAccessMask = dst;
   b.oldLayout = from;
   b.newLayout = to;
   b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
   b.image = image;
   b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
   vkCmdPipelineBarrier(cb, srcStage, dstStage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// The launcher's background, 0x0B0D12, as the linear value an sRGB swapchain stores it from.
float Linear(int byte)
{
   // Inverts the sRGB curve. 0x0B is 11 / 255 = 0.0431, just above the threshold, so the power
   // branch gives about 0.00335; 0x0A would be 0.0392 and take the straight segment.
   const float c = byte / 255.0f;
   return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

} // namespace

int main(int argc, char **argv)
{
   int width = 1280, height = 760, x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
   bool vsync = true;
   // Zero seconds means run until a signal or a quit event; zero fps means only the present mode
   // limits the rate.
   double seconds = 0, fps = 0;
   for(int i = 1; i < argc; i++)
   {
      const std::string arg = argv[i];
      // An option with its value missing fails the i + 1 test and ends up in the unknown argument
      // branch, which returns 2.
      if(arg == "--size" && i + 1 < argc) std::sscanf(argv[++i], "%dx%d", &width, &height);
      else if(arg == "--pos" && i + 1 < argc) std::sscanf(argv[++i], "%d,%d", &x, &y);
      else if(arg == "--fps" && i + 1 < argc) fps = std::atof(argv[++i]);
      else if(arg == "--no-vsync") vsync = false;
      else if(arg == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
      else { std::fprintf(stderr, "reference_window: unknown argument %s\n", arg.c_str()); return 2; }
   }
   std::signal(SIGTERM, OnSignal);
   std::signal(SIGINT, OnSignal);
   if(SDL_Init(SDL_INIT_VIDEO) != 0) Die(SDL_GetError());
   SDL_Window *window = SDL_CreateWindow("reference", x, y, width, height, SDL_WINDOW_VULKAN | SDL_WINDOW_BORDERLESS);
   if(!window) Die(SDL_GetError());
   Gpu g;
   CreateGpu(g, window, width, height, vsync);
   // Clearing an sRGB image encodes the given value, so it must be linear to be stored as the
   // intended byte. Other formats take byte / 255 directly.
   const bool srgb = g.format == VK_FORMAT_B8G8R8A8_SRGB || g.format == VK_FORMAT_R8G8B8A8_SRGB;
   const VkClearColorValue clear{{srgb ? Linear(0x0B) : 0x0B / 255.0f, srgb ? Linear(0x0D) : 0x0D / 255.0f,
                                  srgb ? Linear(0x12) : 0x12 / 255.0f, 1.0f}};

   // Taken after the window and device are set up, so neither --seconds nor the printed time
   // includes start-up.
   const auto start = std::chrono::steady_clock::now();
   long frames = 0;
   auto next = start;
   bool hidden = false;
   // The slot advances on skipped passes too. That is harmless, as a skipped pass leaves its fence
   // signalled.
   for(int slot = 0; !Stop; slot = (slot + 1) % Gpu::InFlight)
   {
      SDL_Event event;
      while(SDL_PollEvent(&event))
      {
         if(event.type == SDL_QUIT) Stop = 1;
         if(event.type == SDL_WINDOWEVENT)
         {
            if(event.window.event == SDL_WINDOWEVENT_MINIMIZED || event.window.event == SDL_WINDOWEVENT_HIDDEN) hidden = true;
            if(event.window.event == SDL_WINDOWEVENT_RESTORED || event.window.event == SDL_WINDOWEVENT_SHOWN) hidden = false;
         }
      }
      // Tested before the hidden case, so the time limit also ends a run whose window is hidden.
      if(seconds > 0 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds) break;
      // A window nobody sees draws nothing and waits for the next event.
      if(hidden) { SDL_WaitEventTimeout(nullptr, 100); continue; }

      Check(vkWaitForFences(g.device, 1, &g.fences[slot], VK_TRUE, UINT64_MAX), "wait fence");
      uint32_t index = 0;
      VkResult r = vkAcquireNextImageKHR(g.device, g.swapchain, UINT64_MAX, g.acquired[slot], VK_NULL_HANDLE, &index);
      // No image was acquired, so the semaphore is untouched and the pass can be dropped. A
      // suboptimal result does deliver an image; that frame is drawn, and the present result
      // decides on a rebuild.
      if(r == VK_ERROR_OUT_OF_DATE_KHR) { vkDeviceWaitIdle(g.device); CreateSwapchain(g, width, height, vsync); continue; }
      if(r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) Die("acquire", r);
      // Reset only once a submit is certain to follow. Done before the acquire, the out of date
      // path would leave the fence unsignalled and the next wait on this slot would never return.
      vkResetFences(g.device, 1, &g.fences[slot]);

      VkCommandBuffer cb = g.commands[slot];
      vkResetCommandBuffer(cb, 0);
      VkCommandBufferBeginInfo begin{};
      begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
      begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
      vkBeginCommandBuffer(cb, &begin);
      // Starting from UNDEFINED discards the old pixels, which is fine because the whole image is
      // cleared. The source stage matches the submit's wait stage, so the layout change cannot run
      // before the acquire semaphore signals.
      Barrier(cb, g.images[index], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0, VK_ACCESS_TRANSFER_WRITE_BIT,
              VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
      const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      vkCmdClearColorImage(cb, g.images[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &clear, 1, &range);
      Barrier(cb, g.images[index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_TRANSFER_WRITE_BIT, 0,
              VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
      vkEndCommandBuffer(cb);

      const VkPipelineStageFlags wait = VK_PIPELINE_STAGE_TRANSFER_BIT;
      VkSubmitInfo submit{};
      submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
      submit.waitSemaphoreCount = 1;
      submit.pWaitSemaphores = &g.acquired[slot];
      submit.pWaitDstStageMask = &wait;
      submit.commandBufferCount = 1;
      submit.pCommandBuffers = &cb;
      submit.signalSemaphoreCount = 1;
      submit.pSignalSemaphores = &g.rendered[index];
      Check(vkQueueSubmit(g.queue, 1, &submit, g.fences[slot]), "submit");
      VkPresentInfoKHR present{};
      present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
      present.waitSemaphoreCount = 1;
      present.pWaitSemaphores = &g.rendered[index];
      present.swapchainCount = 1;
      present.pSwapchains = &g.swapchain;
      present.pImageIndices = &index;
      r = vkQueuePresentKHR(g.queue, &present);
      // The old semaphores and swapchain may still be in use by this frame, hence the wait before
      // rebuilding. The frame is counted either way.
      if(r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) { vkDeviceWaitIdle(g.device); CreateSwapchain(g, width, height, vsync); }
      else if(r != VK_SUCCESS) Die("present", r);
      frames++;
      if(fps > 0)
      {
         // Deadlines advance by a fixed step, so small sleep errors do not add up. A late frame
         // moves the deadline to now instead of catching up in a burst: at 50 fps, a deadline of
         // 120 ms reached at 150 ms becomes 150, and the next is 170.
         next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / fps));
         const auto now = std::chrono::steady_clock::now();
         if(next < now) next = now;
         else std::this_thread::sleep_until(next);
      }
   }
   const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
   // The surface was made from the window, so it has to go before the window does.
   DestroyGpu(g);
   SDL_DestroyWindow(window);
   SDL_Quit();
   std::printf("frames %ld seconds %.3f\n", frames, elapsed);
   return 0;
}
