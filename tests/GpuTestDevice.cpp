/*
 * Points the process at a software Vulkan driver and a validation layer that writes to a log file,
 * and gives tests a device to work on. Environment variables and a settings file carry the
 * configuration, so they must be in place before the Vulkan instance is made. A Google Test
 * listener remembers the log's size when a test starts and searches what was added when it ends.
 * The device half loads volk's function pointers in stages, instance first and then device, and
 * each later call relies on the stage before it.
 */
#include "GpuTestDevice.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

constexpr const char *LavapipeIcd = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

// The process id keeps test programs that run at the same time out of each other's logs. The path
// is worked out once, so every caller sees the same folder.
std::filesystem::path logFolder()
{
   static const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tg-gpu-test-" + std::to_string(getpid()));
   return folder;
}

// The lines of a validation log that fail a test: the layer's errors and warnings of any kind
// ("VUID-...(ERROR / SPEC): msgNum: ... - Validation Error: [ ... ] ...", likewise "Validation
// Warning:" and "Validation Performance Warning:").
std::string reportedProblems(const std::string &text)
{
   // "Validation Error:" and "Validation Performance Warning:" match, while "Validation
   // Information:" does not.
   static const std::regex problem("Validation (Performance )?(Error|Warning):");
   std::istringstream      in(text);
   std::string             found;
   for(std::string line; std::getline(in, line);)
      if(std::regex_search(line, problem)) found += line + '\n';
   return found;
}

// Fails each test whose run added a problem to the validation log. Failures raised in OnTestEnd
// count against the test that just ended.
class ValidationLogCheck : public testing::EmptyTestEventListener {
public:
   // The listener can be appended while a test is already running, after that test's OnTestStart
   // has passed; this initial value serves that first test.
   std::uintmax_t start = GpuTestEnv::logSize();

   void OnTestStart(const testing::TestInfo &) override { start = GpuTestEnv::logSize(); }
   void OnTestEnd  (const testing::TestInfo &) override
   {
      const std::string problems = reportedProblems(GpuTestEnv::logSince(start));
      EXPECT_TRUE(problems.empty()) << "the Vulkan validation layer reported (" << GpuTestEnv::validationLog() << "):\n" << problems;
      start = GpuTestEnv::logSize();
   }
};

// The folder comes first because an ofstream creates no directories. The message limit is off so
// that a message repeated in a later test is logged again and fails that test too.
void writeLayerSettings()
{
   std::filesystem::create_directories(logFolder());
   std::ofstream settings(logFolder() / "vk_layer_settings.txt", std::ios::trunc);
   settings << "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
            << "khronos_validation.log_filename = " << GpuTestEnv::validationLog() << "\n"
            << "khronos_validation.report_flags = error,warn,perf\n"
            << "khronos_validation.enable_message_limit = false\n";
   std::ofstream(GpuTestEnv::validationLog(), std::ios::trunc); // exists from the start: sizes are offsets
}

// The result is printed as its number: VK_ERROR_INITIALIZATION_FAILED from vkCreateInstance reads
// "vkCreateInstance returned -3".
testing::AssertionResult failed(const char *step, const VkResult result)
{
   return testing::AssertionFailure() << step << " returned " << static_cast<int>(result);
}

} // namespace

// Both names are set because older Vulkan loaders know only VK_ICD_FILENAMES. The final 1 replaces
// a value inherited from the shell.
void GpuTestEnv::useLavapipe()
{
   setenv("VK_DRIVER_FILES", LavapipeIcd, 1);
   setenv("VK_ICD_FILENAMES", LavapipeIcd, 1);
}

void GpuTestEnv::use()
{
   static std::once_flag once;
   std::call_once(once, [] {
      // The driver and the layers stay loaded to the end, so that the leak check at exit can
      // name them (one-time allocations of theirs are suppressed by name in TestMain.cpp).
      for(const char *library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so", "libVkLayer_MESA_device_select.so"})
         dlopen(library, RTLD_LAZY | RTLD_NODELETE);
      // Runs before the listener is made, which reads the log's size, and before the loader is
      // told where the settings are.
      writeLayerSettings();
      useLavapipe();
      setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
      setenv("VK_LAYER_SETTINGS_PATH", (logFolder() / "vk_layer_settings.txt").c_str(), 1);
      // Google Test takes ownership of the listener. End events go to listeners in reverse order,
      // so this one, appended late, adds its failure before the earlier result printer reports the
      // test.
      testing::UnitTest::GetInstance()->listeners().Append(new ValidationLogCheck);
      // Registered after logFolder() has built its static path, so the handler runs before that
      // path is destroyed. The error_code overload reports a failed removal without throwing
      // during exit.
      std::atexit([] { std::error_code ignored; std::filesystem::remove_all(logFolder(), ignored); });
   });
}

std::string GpuTestEnv::validationLog() { return (logFolder() / "validation.log").string(); }

// A log that does not exist counts as empty.
std::uintmax_t GpuTestEnv::logSize()
{
   std::error_code      error;
   const std::uintmax_t size = std::filesystem::file_size(validationLog(), error);
   return error ? 0 : size;
}

// Binary mode keeps offsets equal to the byte counts from logSize(). An offset at the end, or a
// log that cannot be opened, gives an empty string.
std::string GpuTestEnv::logSince(const std::uintmax_t offset)
{
   std::ifstream in(validationLog(), std::ios::binary);
   in.seekg(static_cast<std::streamoff>(offset));
   std::ostringstream text;
   text << in.rdbuf();
   return text.str();
}

// Stops at the first failing step and leaves the handles made so far in the members, where
// destroy() finds them. A second create() overwrites those handles, so destroy() must come
// between.
testing::AssertionResult GpuTestDevice::create(const bool validated)
{
   if(validated) GpuTestEnv::use();
   else GpuTestEnv::useLavapipe();
   if(const VkResult r = volkInitialize()) return failed("volkInitialize", r);

   VkApplicationInfo app = vkInfo<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
   app.pApplicationName = "tests";
   app.apiVersion       = VK_API_VERSION_1_3;
   VkInstanceCreateInfo instanceInfo = vkInfo<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
   instanceInfo.pApplicationInfo = &app;
   if(const VkResult r = vkCreateInstance(&instanceInfo, nullptr, &instance)) return failed("vkCreateInstance", r);
   // Leaves the device-level functions unloaded; volkLoadDevice fills them in below.
   volkLoadInstanceOnly(instance);

   // Room for one device only. With two present the call returns VK_INCOMPLETE, which is positive,
   // and the first is used; hence the test for negative results instead of for anything but
   // VK_SUCCESS.
   uint32_t count = 1;
   const VkResult enumerated = vkEnumeratePhysicalDevices(instance, &count, &physicalDevice);
   if(enumerated < 0 || count == 0) return failed("vkEnumeratePhysicalDevices", enumerated);
   vkGetPhysicalDeviceProperties(physicalDevice, &properties);
   vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);

   vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
   std::vector<VkQueueFamilyProperties> families(count);
   vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, families.data());
   // The count stands for "not found", as valid indices end below it. With 3 families of which the
   // second fits, queueFamily goes from 3 to 1 and the loop ends; with no match it stays 3.
   queueFamily = count;
   for(uint32_t i = 0; i < count && queueFamily == count; ++i)
      if((families[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) == (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) queueFamily = i;
   if(queueFamily == count) return testing::AssertionFailure() << "no graphics-and-compute queue family";

   const float             priority = 1;
   VkDeviceQueueCreateInfo queueInfo = vkInfo<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
   queueInfo.queueFamilyIndex = queueFamily;
   queueInfo.queueCount       = 1;
   queueInfo.pQueuePriorities = &priority;
   VkPhysicalDeviceVulkan13Features features13 = vkInfo<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
   features13.synchronization2 = VK_TRUE;
   features13.dynamicRendering = VK_TRUE;
   VkPhysicalDeviceVulkan12Features features12 = vkInfo<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
   // The chain runs from deviceInfo through features12 to features13; without this link the 1.3
   // features would not be requested.
   features12.pNext               = &features13;
   features12.bufferDeviceAddress = VK_TRUE;
   features12.timelineSemaphore   = VK_TRUE;
   VkDeviceCreateInfo deviceInfo = vkInfo<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
   deviceInfo.pNext                = &features12;
   deviceInfo.queueCreateInfoCount = 1;
   deviceInfo.pQueueCreateInfos    = &queueInfo;
   if(const VkResult r = vkCreateDevice(physicalDevice, &deviceInfo, nullptr, &device)) return failed("vkCreateDevice", r);
   // Must precede vkGetDeviceQueue, whose pointer is not loaded before this. volk's global
   // pointers now belong to this device.
   volkLoadDevice(device);
   vkGetDeviceQueue(device, queueFamily, 0, &queue);

   VkCommandPoolCreateInfo poolInfo = vkInfo<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
   poolInfo.flags            = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
   poolInfo.queueFamilyIndex = queueFamily;
   if(const VkResult r = vkCreateCommandPool(device, &poolInfo, nullptr, &commandPool)) return failed("vkCreateCommandPool", r);

   getInstanceProcAddr = vkGetInstanceProcAddr;
   getDeviceProcAddr   = vkGetDeviceProcAddr;
   return testing::AssertionSuccess();
}

// After the allocation, each step runs only while result is VK_SUCCESS, so a failure skips to the
// shared clean-up and is reported at the end. The callback is finished before this returns and may
// capture locals by reference.
testing::AssertionResult GpuTestDevice::submitOnce(const std::function<void(VkCommandBuffer)> &record)
{
   VkCommandBufferAllocateInfo allocateInfo = vkInfo<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
   allocateInfo.commandPool        = commandPool;
   allocateInfo.level              = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
   allocateInfo.commandBufferCount = 1;
   VkCommandBuffer commands = VK_NULL_HANDLE;
   if(const VkResult r = vkAllocateCommandBuffers(device, &allocateInfo, &commands)) return failed("vkAllocateCommandBuffers", r);

   VkCommandBufferBeginInfo begin = vkInfo<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
   begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
   VkResult result = vkBeginCommandBuffer(commands, &begin);
   if(result == VK_SUCCESS)
   {
      record(commands);
      result = vkEndCommandBuffer(commands);
   }
   VkFence fence = VK_NULL_HANDLE;
   if(result == VK_SUCCESS)
   {
      const VkFenceCreateInfo fenceInfo = vkInfo<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
      result = vkCreateFence(device, &fenceInfo, nullptr, &fence);
   }
   if(result == VK_SUCCESS)
   {
      VkSubmitInfo submit = vkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
      submit.commandBufferCount = 1;
      submit.pCommandBuffers    = &commands;
      result = vkQueueSubmit(queue, 1, &submit, fence);
      // The buffer and the fence may not be released while the GPU still uses them, so the wait
      // has no practical time limit.
      if(result == VK_SUCCESS) result = vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
   }
   if(fence) vkDestroyFence(device, fence, nullptr);
   vkFreeCommandBuffers(device, commandPool, 1, &commands);
   return result == VK_SUCCESS ? testing::AssertionSuccess() : failed("one-time submit", result);
}

// Copes with a create() that stopped part-way by testing each handle, and releases in reverse
// order of creation: pool, device, instance.
void GpuTestDevice::destroy()
{
   if(device)
   {
      vkDeviceWaitIdle(device);
      if(commandPool) vkDestroyCommandPool(device, commandPool, nullptr);
      vkDestroyDevice(device, nullptr);
   }
   if(instance) vkDestroyInstance(instance, nullptr);
   // Cleared handles turn a repeated call into a no-op, which GpuTest needs: TearDown calls this
   // and the destructor calls it again.
   commandPool = VK_NULL_HANDLE;
   device      = VK_NULL_HANDLE;
   instance    = VK_NULL_HANDLE;
}
