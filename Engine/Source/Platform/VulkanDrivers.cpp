#include "Platform/Window.h"

#include <dlfcn.h>
#include <vulkan/vulkan.h>

#include <mutex>
#include <thread>

namespace TG::Platform {
namespace {

// The Vulkan loader's first use reads its driver manifests and maps every driver they name, with
// their compilers: tens of milliseconds, most of them in the dynamic linker. A thread of its own
// does it from the start of the process, beside the desktop's start; a throwaway instance, with
// its physical devices listed once, keeps the drivers mapped and set up until the display's own
// instance holds them. Without a display it stays to the end: the last instance's end unloads the
// drivers, and what they keep for the process would be lost with them.
struct DriverWarmth {
   ~DriverWarmth() { if(worker.joinable()) worker.join(); }   // a process that ends while they open
   std::mutex   lock;
   std::thread  worker;
   void        *library = nullptr;                    // the loader, kept for the process
   VkInstance   instance = VK_NULL_HANDLE;
   PFN_vkDestroyInstance destroy = nullptr;
};

DriverWarmth &Warmth()
{
   static DriverWarmth warmth;
   return warmth;
}

void WarmDrivers(DriverWarmth &w)
{
   // The loader stays loaded once opened, as SDL keeps it: unloading it would only lose what it
   // keeps for the process.
   if(!w.library) w.library = ::dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
   if(!w.library) return;
   const auto getProc = reinterpret_cast<PFN_vkGetInstanceProcAddr>(::dlsym(w.library, "vkGetInstanceProcAddr"));
   const auto create = getProc ? reinterpret_cast<PFN_vkCreateInstance>(getProc(VK_NULL_HANDLE, "vkCreateInstance")) : nullptr;
   if(!create) return;
   VkApplicationInfo app{};
   app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
   app.apiVersion = VK_API_VERSION_1_3;
   VkInstanceCreateInfo info{};
   info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
   info.pApplicationInfo = &app;
   VkInstance instance = VK_NULL_HANDLE;
   if(create(&info, nullptr, &instance) != VK_SUCCESS) return;
   w.instance = instance;
   w.destroy = reinterpret_cast<PFN_vkDestroyInstance>(getProc(instance, "vkDestroyInstance"));
   if(const auto enumerate = reinterpret_cast<PFN_vkEnumeratePhysicalDevices>(getProc(instance, "vkEnumeratePhysicalDevices")))
   {
      uint32_t count = 0;
      enumerate(instance, &count, nullptr);   // the drivers set their devices up on the first listing
   }
}

} // namespace

void VulkanDriversWarm()
{
   DriverWarmth &w = Warmth();
   const std::lock_guard<std::mutex> guard(w.lock);
   if(w.worker.joinable() || w.instance) return;
   w.worker = std::thread([&w] { WarmDrivers(w); });
}

void VulkanDriversWarmJoin()
{
   DriverWarmth &w = Warmth();
   const std::lock_guard<std::mutex> guard(w.lock);
   if(w.worker.joinable()) w.worker.join();
}

void VulkanDriversWarmEnd()
{
   DriverWarmth &w = Warmth();
   const std::lock_guard<std::mutex> guard(w.lock);
   if(w.worker.joinable()) w.worker.join();
   if(w.instance && w.destroy) w.destroy(w.instance, nullptr);
   w.instance = VK_NULL_HANDLE;
   w.destroy = nullptr;
}

bool VulkanDriversWarming()
{
   DriverWarmth &w = Warmth();
   const std::lock_guard<std::mutex> guard(w.lock);
   return w.worker.joinable() || w.instance != VK_NULL_HANDLE;
}

} // namespace TG::Platform
