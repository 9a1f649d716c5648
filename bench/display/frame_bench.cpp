// The engine's empty frame against a minimal raw-Vulkan frame loop, on lavapipe (no validation)
// under an X server the benchmark starts for itself, in the same 640 x 360 window with the same
// FIFO presentation. The engine's frame: DrawFrame with one scope that clears the swapchain image,
// then its frame end and present. The reference: acquire, a clearing dynamic-rendering scope
// between two barriers, submit and present, two frames in flight. The figure is frames per second;
// the target is at least 0.9 x the reference's.
//
// SubmitWorkerFrames: two child processes of this program, one with TG_VK_SUBMIT_WORKER=1 and one
// without, each drawing the same frame with vertical sync off while its update spends 2 ms of CPU
// per frame. With the worker the update overlaps the frame end on the pool thread; the target is
// the worker's frame rate at least 1.0 x the direct path's. Both figures are reported.
#include "Application/Application.h"
#include "Application/Loop.h"
#include "File/PakSet.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Renderer/Renderer.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"
#include "Platform/Window.h"

#include "Engine/Application/PrivateServer.h"
#include "GpuTestDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <string>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Width = 640, Height = 360;

// Being noreturn, it lets callers go on without a return of their own. In a child process the exit
// code 1 reaches the parent through pclose, which then fails as well.
[[noreturn]] void Fail(const char *what)
{
   std::fprintf(stderr, "frame_bench: %s\n", what);
   std::exit(1);
}

// Vulkan errors are negative, so positive codes such as VK_SUBOPTIMAL_KHR pass. An out-of-date
// swapchain is an error and ends the program, as the loop has no path that makes a new one.
void Check(VkResult r, const char *what) { if(r < VK_SUCCESS) Fail(what); }

// Everything the reference loop needs, made on the benchmark's window.
struct RawLoop {
   VkInstance       instance = VK_NULL_HANDLE;
   VkSurfaceKHR     surface = VK_NULL_HANDLE;
   VkPhysicalDevice physical = VK_NULL_HANDLE;
   VkDevice         device = VK_NULL_HANDLE;
   VkQueue          queue = VK_NULL_HANDLE;
   VkSwapchainKHR   swapchain = VK_NULL_HANDLE;
   VkCommandPool    pool = VK_NULL_HANDLE;
   // The commands, fences and acquired semaphores exist once per frame in flight and are indexed
   // by slot.
   VkCommandBuffer  commands[2] = {};
   VkFence          fences[2] = {};
   VkSemaphore      acquired[2] = {};
   std::vector<VkImage>     images;
   std::vector<VkImageView> views;
   // Indexed by swapchain image, not by slot: presentation waits on this semaphore and no fence
   // tells when that wait is over. Once the same image is acquired again, its semaphore is free
   // for reuse.
   std::vector<VkSemaphore> rendered;
   VkExtent2D extent{};
   int slot = 0;

   explicit RawLoop(void *window)
   {
      // volk has to get its entry point before the first Vulkan call, since every vk function here
      // is a pointer that volk fills in.
      volkInitializeCustom(reinterpret_cast<PFN_vkGetInstanceProcAddr>(TG::Platform::VulkanGetInstanceProcAddr()));
      unsigned count = 0;
      // The first call only gets the count, and the second fills the names into an array of that
      // size.
      TG::Platform::VulkanInstanceExtensions(window, count, nullptr);
      std::vector<const char *> extensions(count);
      TG::Platform::VulkanInstanceExtensions(window, count, extensions.data());
      VkApplicationInfo app = vkInfo<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
      // Version 1.3 has dynamic rendering and synchronization2 in core, so they need only the
      // feature bits below and no extensions.
      app.apiVersion = VK_API_VERSION_1_3;
      VkInstanceCreateInfo instanceInfo = vkInfo<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
      instanceInfo.pApplicationInfo = &app;
      instanceInfo.enabledExtensionCount = count;
      instanceInfo.ppEnabledExtensionNames = extensions.data();
      Check(vkCreateInstance(&instanceInfo, nullptr, &instance), "instance");
      // Loads only the instance-level functions; the device-level ones follow from volkLoadDevice
      // once there is a device.
      volkLoadInstanceOnly(instance);
      std::uint64_t made = 0;
      if(!TG::Platform::VulkanCreateSurface(window, instance, made)) Fail("surface");
      surface = reinterpret_cast<VkSurfaceKHR>(made);
      // With a count of one, the call returns just the first device listed.
      uint32_t devices = 1;
      vkEnumeratePhysicalDevices(instance, &devices, &physical);
      const float priority = 1;
      // The family index stays zero from the initialisation and matches the vkGetDeviceQueue call
      // below. Family 0 must therefore support both graphics and presentation on this surface.
      VkDeviceQueueCreateInfo queueInfo = vkInfo<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
      queueInfo.queueCount = 1;
      queueInfo.pQueuePriorities = &priority;
      VkPhysicalDeviceVulkan13Features features13 = vkInfo<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
      features13.dynamicRendering = features13.synchronization2 = VK_TRUE;
      const char *const swapchainExtension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
      VkDeviceCreateInfo deviceInfo = vkInfo<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
      deviceInfo.pNext = &features13;
      deviceInfo.queueCreateInfoCount = 1;
      deviceInfo.pQueueCreateInfos = &queueInfo;
      deviceInfo.enabledExtensionCount = 1;
      deviceInfo.ppEnabledExtensionNames = &swapchainExtension;
      Check(vkCreateDevice(physical, &deviceInfo, nullptr, &device), "device");
      // The global function pointers now belong to this device and bypass the loader's dispatch,
      // so they must not be used with another device until that one has loaded its own.
      volkLoadDevice(device);
      vkGetDeviceQueue(device, 0, 0, &queue);
      makeSwapchain();
      VkCommandPoolCreateInfo poolInfo = vkInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
      // Without this flag frame() could not reset one command buffer on its own while the other
      // may still be running.
      poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
      Check(vkCreateCommandPool(device, &poolInfo, nullptr, &pool), "pool");
      VkCommandBufferAllocateInfo alloc = vkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
      alloc.commandPool = pool;
      alloc.commandBufferCount = 2;
      Check(vkAllocateCommandBuffers(device, &alloc, commands), "command buffers");
      VkFenceCreateInfo fenceInfo = vkInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
      // The fences start signaled because frame() waits before it submits; otherwise the first
      // wait on each slot would never return.
      fenceInfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
      const VkSemaphoreCreateInfo semaphoreInfo = vkInfo<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
      for(int i = 0; i < 2; i++)
      {
         Check(vkCreateFence(device, &fenceInfo, nullptr, &fences[i]), "fence");
         Check(vkCreateSemaphore(device, &semaphoreInfo, nullptr, &acquired[i]), "semaphore");
      }
   }

   void makeSwapchain()
   {
      VkSurfaceCapabilitiesKHR caps{};
      vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &caps);
      extent = caps.currentExtent;
      VkSwapchainCreateInfoKHR info = vkInfo<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
      info.surface = surface;
      // Asks for one image more than the minimum, held to the maximum, where a maximum of 0 means
      // no limit. A range of 2 to 0 gives 3, and a range of 3 to 3 gives 3.
      info.minImageCount = caps.maxImageCount && caps.maxImageCount < caps.minImageCount + 1 ? caps.maxImageCount : caps.minImageCount + 1;
      // Format and colour space are not queried first, so the surface must support this pair. The
      // views below have to use the same format.
      info.imageFormat = VK_FORMAT_B8G8R8A8_SRGB;
      info.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
      info.imageExtent = extent;
      info.imageArrayLayers = 1;
      info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
      info.preTransform = caps.currentTransform;
      info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
      info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
      info.clipped = VK_TRUE;
      Check(vkCreateSwapchainKHR(device, &info, nullptr, &swapchain), "swapchain");
      uint32_t count = 0;
      // The driver may create more images than were asked for, so the count is read back before
      // the arrays are sized.
      vkGetSwapchainImagesKHR(device, swapchain, &count, nullptr);
      images.resize(count);
      vkGetSwapchainImagesKHR(device, swapchain, &count, images.data());
      for(VkImage image : images)
      {
         VkImageViewCreateInfo view = vkInfo<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
         view.image = image;
         view.viewType = VK_IMAGE_VIEW_TYPE_2D;
         view.format = VK_FORMAT_B8G8R8A8_SRGB;
         view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
         // emplace_back adds a null handle and the call writes straight into it. The address is
         // used up before the vector can grow again, so it never dangles.
         Check(vkCreateImageView(device, &view, nullptr, &views.emplace_back()), "view");
         const VkSemaphoreCreateInfo semaphoreInfo = vkInfo<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
         Check(vkCreateSemaphore(device, &semaphoreInfo, nullptr, &rendered.emplace_back()), "semaphore");
      }
   }

  // Nothing may be destroyed while the GPU still uses it, hence the wait first. Then children go
  // before parents: the views before the swapchain, the swapchain before the surface, and the
  // instance last. The command buffers go with their pool, and the images belong to the swapchain.
  ~RawLoop()
   {
      vkDeviceWaitIdle(device);
      for(int i = 0; i < 2; i++) { vkDestroyFence(device, fences[i], nullptr); vkDestroySemaphore(device, acquired[i], nullptr); }
      for(size_t i = 0; i < views.size(); i++) { vkDestroyImageView(device, views[i], nullptr); vkDestroySemaphore(device, rendered[i], nullptr); }
      vkDestroyCommandPool(device, pool, nullptr);
      vkDestroySwapchainKHR(device, swapchain, nullptr);
      vkDestroyDevice(device, nullptr);
      vkDestroySurfaceKHR(instance, surface, nullptr);
      vkDestroyInstance(instance, nullptr);
   }

   static void barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to, VkPipelineStageFlags2 src, VkAccessFlags2 srcAccess,
                       VkPipelineStageFlags2 dst, VkAccessFlags2 dstAccess)
   {
      VkImageMemoryBarrier2 b = vkInfo<VkImageMemoryBarrier2>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2);
      b.srcStageMask = src; b.srcAccessMask = srcAccess; b.dstStageMask = dst; b.dstAccessMask = dstAccess;
      b.oldLayout = from; b.newLayout = to;
      // Both families are ignored because one queue does everything and no ownership changes
      // hands.
      b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
      b.image = image;
      b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      VkDependencyInfo dependency = vkInfo<VkDependencyInfo>(VK_STRUCTURE_TYPE_DEPENDENCY_INFO);
      dependency.imageMemoryBarrierCount = 1;
      dependency.pImageMemoryBarriers = &b;
      vkCmdPipelineBarrier2(cb, &dependency);
   }

   void frame()
   {
      // Once the fence signals, the GPU has finished this slot's previous submission, so its
      // command buffer and acquired semaphore can be used again.
      Check(vkWaitForFences(device, 1, &fences[slot], VK_TRUE, UINT64_MAX), "wait");
      uint32_t index = 0;
      // The image index is chosen by the presentation engine and need not follow slot, so the
      // per-image arrays use index and the per-frame arrays use slot.
      Check(vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, acquired[slot], VK_NULL_HANDLE, &index), "acquire");
      // A fence must be unsignaled when it is submitted, and it may be reset only after the wait
      // above has shown that it is no longer pending.
      Check(vkResetFences(device, 1, &fences[slot]), "reset");
      const VkCommandBuffer cb = commands[slot];
      Check(vkResetCommandBuffer(cb, 0), "reset command buffer");
      const VkCommandBufferBeginInfo begin = vkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
      Check(vkBeginCommandBuffer(cb, &begin), "begin");
      barrier(cb, images[index], VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_TOP_OF_PIPE_BIT, 0,
              VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
      VkRenderingAttachmentInfo color = vkInfo<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
      color.imageView = views[index];
      color.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
      color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
      color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
      color.clearValue.color = {{0.39f, 0.58f, 0.93f, 1.0f}};
      VkRenderingInfo rendering = vkInfo<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
      rendering.renderArea.extent = extent;
      rendering.layerCount = 1;
      rendering.colorAttachmentCount = 1;
      rendering.pColorAttachments = &color;
      // There are no draws: the clear on load and the store at the end are the whole work of the
      // scope.
      vkCmdBeginRendering(cb, &rendering);
      vkCmdEndRendering(cb);
      barrier(cb, images[index], VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
              VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_PIPELINE_STAGE_2_BOTTOM_OF_PIPE_BIT, 0);
      Check(vkEndCommandBuffer(cb), "end");
      const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
      VkSubmitInfo submit = vkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
      submit.waitSemaphoreCount = 1;
      submit.pWaitSemaphores = &acquired[slot];
      submit.pWaitDstStageMask = &waitStage;
      submit.commandBufferCount = 1;
      submit.pCommandBuffers = &cb;
      submit.signalSemaphoreCount = 1;
      // This is the semaphore of the image, and the present below waits for it, so the image is
      // not shown before the clear is complete.
      submit.pSignalSemaphores = &rendered[index];
      // The fence signals when this submission completes, which is what the wait at the top of
      // frame() relies on two calls later.
      Check(vkQueueSubmit(queue, 1, &submit, fences[slot]), "submit");
      VkPresentInfoKHR present = vkInfo<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
      present.waitSemaphoreCount = 1;
      present.pWaitSemaphores = &rendered[index];
      present.swapchainCount = 1;
      present.pSwapchains = &swapchain;
      present.pImageIndices = &index;
      Check(vkQueuePresentKHR(queue, &present), "present");
      // Alternates between 0 and 1, so a new frame waits only for the one before the last.
      slot ^= 1;
   }
};

// Set by main before any measurement. The raw loop and the engine take turns on it, and each tears
// down its Vulkan objects before the other starts.
void *BenchWindow = nullptr;
double RawFps = 0;                         // the reference's rate of this run, for the engine's ratio

double Seconds(std::chrono::steady_clock::time_point since)
{
   return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The first 20 frames run untimed, so start-up work stays out of the figure. The loop is a local,
// so its surface and swapchain are gone before EngineFrame uses the window.
void RawVulkanFrame(benchmark::State &state)
{
   RawLoop loop(BenchWindow);
   for(int i = 0; i < 20; i++) loop.frame();
   const auto start = std::chrono::steady_clock::now();
   for(auto _ : state) loop.frame();
   // Measured with its own clock because EngineFrame needs the rate as a plain number. The library
   // may call this function several times with growing iteration counts, and the last call's value
   // stays.
   RawFps = double(state.iterations()) / Seconds(start);
   // kIsRate divides by the elapsed time, which is wall time here because of UseRealTime.
   state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The only callback set in the state that EngineFrame and ChildFrames both draw, so a frame
// contains this one scope and nothing else.
void ClearingScope() { TG::Renderer.setTargets(&TG::Renderer.swapchainColor, nullptr, nullptr, nullptr, nullptr, true); }

void EngineFrame(benchmark::State &state)
{
   // The window and size are set before create, so that the engine draws to the same window as the
   // raw loop.
   TG::App.window.handle = BenchWindow;
   TG::D.width = Width;
   TG::D.height = Height;
   if(!TG::D.create()) Fail("display");
   TG::State drawing{ClearingScope, nullptr, nullptr, nullptr};
   // The global points at a local, so it has to be cleared before this function returns.
   TG::StateActive = &drawing;
   for(int i = 0; i < 20; i++) TG::DrawFrame();
   const auto start = std::chrono::steady_clock::now();
   for(auto _ : state) TG::DrawFrame();
   const double fps = double(state.iterations()) / Seconds(start);
   state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
   // If RawVulkanFrame was filtered out or has not run, RawFps is still 0 and the ratio is left
   // out rather than divided by zero.
   if(RawFps > 0) state.counters["x_raw"] = fps / RawFps; // target: at least 0.9
   TG::StateActive = nullptr;
   TG::D.del();
}

// Only the presence of this environment variable is tested, not its value. ChildFps sets it and
// main looks for it.
constexpr const char *ChildSwitch = "FRAME_BENCH_CHILD";

// The update's 2 ms of CPU, spent spinning so that it cannot overlap by sleeping.
void SpendCpu(double ms)
{
   // The time is cut to whole microseconds, so 2 ms becomes 2000.
   const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(long(ms * 1000));
   // Being volatile, the counter has to be written each time round, which keeps the loop doing
   // work of its own.
   volatile unsigned long spin = 0;
   while(std::chrono::steady_clock::now() < until) spin = spin + 1;
}

// In a child: frames per second over three seconds, printed on standard output.
int ChildFrames()
{
   TG::App.window.handle = BenchWindow;
   TG::D.width = Width;
   TG::D.height = Height;
   // With vertical sync on, the display would cap both children at the same rate and hide the
   // difference between them.
   TG::D.vSync = false;
   if(!TG::D.create()) Fail("display");
   TG::State drawing{ClearingScope, nullptr, nullptr, nullptr};
   TG::StateActive = &drawing;
   // The warm-up frames carry the same CPU load as the measured ones, so the loop below starts in
   // a steady rhythm.
   for(int i = 0; i < 20; i++) { SpendCpu(2); TG::DrawFrame(); }
   const auto start = std::chrono::steady_clock::now();
   long frames = 0;
   double seconds = 0;
   // Time is read after each frame, so the last frame counts in full and the division uses the
   // real duration, slightly over 3. With 2 ms spent per update, the rate stays below 500.
   while(seconds < 3)
   {
      SpendCpu(2);
      TG::DrawFrame();
      frames++;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
   }
   // ChildFps scans for exactly this "fps" prefix, so the two formats must change together.
   std::printf("fps %.3f\n", frames / seconds);
   std::fflush(stdout);
   TG::StateActive = nullptr;
   TG::D.del();
   return 0;
}

// The variables are set in front of the command, so they apply to the child alone and leave this
// process unchanged. The quotes keep a path with spaces in one piece.
double ChildFps(const char *self, bool worker)
{
   const std::string command = std::string(ChildSwitch) + "=1 TG_VSYNC=0 TG_VK_SUBMIT_WORKER=" + (worker ? "1" : "0") + " '" + self + "'";
   FILE *const child = popen(command.c_str(), "r");
   if(!child) Fail("child");
   char line[256];
   // Lines of any other form leave fps as it was, so additional output from the child does no
   // harm.
   double fps = 0;
   while(std::fgets(line, sizeof line, child)) std::sscanf(line, "fps %lf", &fps);
   // A child that ended with an error, or printed no rate, stops the whole run instead of
   // reporting a meaningless ratio.
   if(pclose(child) != 0 || fps <= 0) Fail("child frames");
   return fps;
}

// Points at a static buffer in main and is set before the benchmarks run.
const char *Self = nullptr;

void SubmitWorkerFrames(benchmark::State &state)
{
   double worker = 0, direct = 0;
   for(auto _ : state)
   {
      // The children run one after the other, so they do not compete for the processor while they
      // measure.
      direct = ChildFps(Self, false);
      worker = ChildFps(Self, true);
   }
   state.counters["direct_fps"] = direct;
   state.counters["worker_fps"] = worker;
   state.counters["worker_x"] = worker / direct;
}

} // namespace

// Each child already measures for three seconds, so a single iteration is enough, and its own time
// is of no interest beside the counters.
BENCHMARK(SubmitWorkerFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// Benchmarks run in the order of registration, so this one must stay ahead of EngineFrame, which
// divides by the rate it leaves behind.
BENCHMARK(RawVulkanFrame)->Unit(benchmark::kMicrosecond)->MinTime(3)->UseRealTime();
BENCHMARK(EngineFrame)->Unit(benchmark::kMicrosecond)->MinTime(3)->UseRealTime();

int main(int argc, char **argv)
{
   const bool child = std::getenv(ChildSwitch) != nullptr; // on the parent's X server
   // Nobody looks at the benchmark's own server: a fatal error's box there would wait for a click
   // for ever. The text still goes to standard error; the children inherit the switch.
   TG::Fixture::RunUnattended();
   // Declared here so that the server outlives everything that draws on it, up to the return from
   // main. In a child it stays empty, and the DISPLAY inherited from the parent is used.
   std::unique_ptr<TG::Fixture::PrivateServer> server;
   if(!child)
   {
      server = std::make_unique<TG::Fixture::PrivateServer>();
      if(!server->x) Fail("Xvfb did not start");
      // Must come before VideoStart, which needs the display, and it also passes the name on to
      // the children started later.
      setenv("DISPLAY", server->name.c_str(), 1);
   }
   // Runs in parent and child alike, ahead of any Vulkan call, so every figure comes from the same
   // driver.
   GpuTestEnv::useLavapipe();
   if(!TG::Platform::VideoStart()) Fail("no video");
   BenchWindow = TG::Platform::WindowCreate("frame_bench", 0, 0, Width, Height, TG::Platform::WindowStyle{true, false, false, false, false, false}, false, false);
   if(!BenchWindow) Fail("no window");
   TG::App.exe = TG::FromUTF8("/tmp/frame_bench"); // the pipeline caches go beside it, out of the build
   // The build's engine data (its Bin/Engine.pak): display creation links its "Main".
   if(!TG::Paks.add(ENGINE_PAK)) Fail("no engine data at " ENGINE_PAK " (build the EnginePak target)");
   // A child leaves before the benchmark library is started. Otherwise it would run
   // SubmitWorkerFrames itself and start children of its own without end.
   if(child)
   {
      const int result = ChildFrames();
      TG::Platform::WindowDestroy(BenchWindow);
      TG::Platform::VideoStop();
      return result;
   }
   // readlink adds no terminating zero; the zeroed buffer and the length of one less than its size
   // make sure there is one.
   static char self[4096] = {};
   // The link names the running program whatever the current directory is, which argv[0] does not
   // promise.
   if(readlink("/proc/self/exe", self, sizeof self - 1) <= 0) Fail("own path");
   Self = self;
   // Only the parent reads the library's command-line options; the children are started without
   // any.
   benchmark::Initialize(&argc, argv);
   benchmark::RunSpecifiedBenchmarks();
   benchmark::Shutdown();
   // By now each benchmark has destroyed its own surface, so the window can go, and then the video
   // system beneath it.
   TG::Platform::WindowDestroy(BenchWindow);
   TG::Platform::VideoStop();
   return 0;
}
