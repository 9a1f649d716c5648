#include "Platform/Window.h"

#include <dlfcn.h>
#include <vulkan/vulkan.h>

#include <cstring>
#include <mutex>
#include <thread>

namespace TG::Platform {
namespace {

// What the display's instance enables beyond the window's own extensions, each when the loader
// offers it: the window systems' surfaces (the window's come from SDL, which the drivers' thread
// cannot ask: it runs before and beside SDL's start; an extension the window does not use is
// harmless) and the wider swapchain colour spaces.
constexpr const char *WindowSystemExtensions[] = {"VK_KHR_surface", "VK_KHR_xlib_surface", "VK_KHR_xcb_surface", "VK_KHR_wayland_surface"};
constexpr const char *ColorSpaceExtension = VK_EXT_SWAPCHAIN_COLOR_SPACE_EXTENSION_NAME;

bool Named(const std::vector<const char *> &names, const char *name)
{
   for(const char *n : names) if(std::strcmp(n, name) == 0) return true;
   return false;
}

bool Offered(const std::vector<VkExtensionProperties> &offered, const char *name)
{
   for(const VkExtensionProperties &e : offered) if(std::strcmp(e.extensionName, name) == 0) return true;
   return false;
}

// The Vulkan loader's first use reads its driver manifests and maps every driver they name, with
// their compilers: tens of milliseconds, most of them in the dynamic linker. A thread of its own
// does it from the start of the process, beside the desktop's start, and makes the display's
// instance there, with its physical devices listed once. The display takes that instance when it
// fits the window; else its own instance takes the drivers over before this one ends. Without a
// display it stays to the end: the last instance's end unloads the drivers, and what they keep for
// the process would be lost with them.
struct DriverWarmth {
   ~DriverWarmth() { if(worker.joinable()) worker.join(); }   // a process that ends while they open
   std::mutex   lock;
   std::thread  worker;
   void        *library = nullptr;                    // the loader, kept for the process
   bool         windowSystems = true;                 // false: the next instance enables no surface extension
   VulkanInstanceMade made;
   PFN_vkDestroyInstance destroy = nullptr;
};

DriverWarmth &Warmth()
{
   static DriverWarmth warmth;
   return warmth;
}

void WarmDrivers(DriverWarmth &w, bool windowSystems)
{
   // The loader stays loaded once opened, as SDL keeps it: unloading it would only lose what it
   // keeps for the process.
   if(!w.library) w.library = ::dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
   if(!w.library) return;
   const auto getProc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(::dlsym(w.library, "vkGetInstanceProcAddr"));
   if(!getProc) return;
   VulkanInstanceMade made;
   if(!VulkanCreateDisplayInstance(reinterpret_cast<void *>(getProc), nullptr, 0, windowSystems, made)) return;
   const auto instance = static_cast<VkInstance>(made.instance);
   w.made = made;
   w.destroy = reinterpret_cast<PFN_vkDestroyInstance>(getProc(instance, "vkDestroyInstance"));
   if(const auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(getProc(instance, "vkEnumeratePhysicalDevices")))
   {
      uint32_t count = 0;
      enumerate(instance, &count, nullptr);   // the drivers set their devices up on the first listing
   }
}

} // namespace

bool VulkanCreateDisplayInstance(void *getInstanceProcAddr, const char *const *required, unsigned requiredCount, bool windowSystems, VulkanInstanceMade &made)
{
   made = {};
   made.result = VK_ERROR_INITIALIZATION_FAILED;
   const auto getProc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(getInstanceProcAddr);
   const auto create = getProc ? reinterpret_cast<PFN_vkCreateInstance>(getProc(VK_NULL_HANDLE, "vkCreateInstance")) : nullptr;
   const auto list = getProc ? reinterpret_cast<PFN_vkEnumerateInstanceExtensionProperties>(getProc(VK_NULL_HANDLE, "vkEnumerateInstanceExtensionProperties")) : nullptr;
   if(!create || !list) return false;
   std::vector<VkExtensionProperties> offered;
   for(VkResult r = VK_INCOMPLETE; r == VK_INCOMPLETE;)   // the count may grow between the two calls
   {
      uint32_t count = 0;
      if(list(nullptr, &count, nullptr) != VK_SUCCESS) count = 0;
      offered.resize(count);
      r = count ? list(nullptr, &count, offered.data()) : VK_SUCCESS;
      offered.resize(r == VK_SUCCESS ? count : 0);
   }
   // The window's own extensions go in whether offered or not: without them the instance is of
   // no use to it, and the loader's refusal says why.
   std::vector<const char *> enabled;
   for(unsigned i = 0; i < requiredCount; i++) if(!Named(enabled, required[i])) enabled.push_back(required[i]);
   if(windowSystems)
      for(const char *name : WindowSystemExtensions) if(Offered(offered, name) && !Named(enabled, name)) enabled.push_back(name);
   if(Offered(offered, ColorSpaceExtension) && !Named(enabled, ColorSpaceExtension)) enabled.push_back(ColorSpaceExtension);
   VkApplicationInfo app{};
   app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
   app.pApplicationName = "Tallgrim";
   app.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
   app.pEngineName = "Merok";
   app.engineVersion = VK_MAKE_VERSION(1, 0, 0);
   app.apiVersion = VK_API_VERSION_1_3;
   VkInstanceCreateInfo info{};
   info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
   info.pApplicationInfo = &app;
   info.enabledExtensionCount = uint32_t(enabled.size());
   info.ppEnabledExtensionNames = enabled.data();
   VkInstance instance = VK_NULL_HANDLE;
   made.result = create(&info, nullptr, &instance);
   if(made.result != VK_SUCCESS) return false;
   made.instance = instance;
   made.getInstanceProcAddr = getInstanceProcAddr;
   made.extensions = std::move(enabled);
   return true;
}

bool VulkanInstanceEnabled(const VulkanInstanceMade &made, const char *extension)
{
   return Named(made.extensions, extension);
}

void VulkanDriversWarm()
{
   DriverWarmth &w = Warmth();
   const std::lock_guard<std::mutex> guard(w.lock);
   if(w.worker.joinable() || w.made.instance) return;
   w.worker = std::thread([&w, windowSystems = w.windowSystems] { WarmDrivers(w, windowSystems); });
}

void VulkanDriversWarmJoin()
{
   DriverWarmth &w = Warmth();
   const std::lock_guard<std::mutex> guard(w.lock);
   if(w.worker.joinable()) w.worker.join();
}

bool VulkanDriversTakeInstance(void *getInstanceProcAddr, const char *const *required, unsigned requiredCount, VulkanInstanceMade &made)
{
   DriverWarmth &w = Warmth();
   const std::lock_guard<std::mutex> guard(w.lock);
   if(w.worker.joinable()) w.worker.join();
   // Functions of another loader would not know its handles.
   if(!w.made.instance || w.made.getInstanceProcAddr != getInstanceProcAddr) return false;
   for(unsigned i = 0; i < requiredCount; i++) if(!VulkanInstanceEnabled(w.made, required[i])) return false;
   made = std::move(w.made);
   w.made = {};
   w.destroy = nullptr;
   return true;
}

void VulkanDriversWarmEnd()
{
   DriverWarmth &w = Warmth();
   const std::lock_guard<std::mutex> guard(w.lock);
   if(w.worker.joinable()) w.worker.join();
   if(w.made.instance && w.destroy) w.destroy(static_cast<VkInstance>(w.made.instance), nullptr);
   w.made = {};
   w.destroy = nullptr;
}

bool VulkanDriversWarming()
{
   DriverWarmth &w = Warmth();
   const std::lock_guard<std::mutex> guard(w.lock);
   return w.worker.joinable() || w.made.instance != nullptr;
}

void *VulkanDriversWarmInstance()
{
   DriverWarmth &w = Warmth();
   const std::lock_guard<std::mutex> guard(w.lock);
   if(w.worker.joinable()) w.worker.join();
   return w.made.instance;
}

void VulkanDriversWarmWindowSystems(bool on)
{
   DriverWarmth &w = Warmth();
   const std::lock_guard<std::mutex> guard(w.lock);
   w.windowSystems = on;
}

} // namespace TG::Platform
