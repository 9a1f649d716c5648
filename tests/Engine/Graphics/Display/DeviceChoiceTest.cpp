// The bring-up's choices over injected GPUs: the device queries answer from a table of fakes and
// device creation records what it was asked for.
#include "Application/Application.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"

#include "FatalText.h"
#include "LogLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace TG {
namespace {

// A family's position in FakeGpu::families is the index by which the queries, the device request
// and the test expectations name it.
struct FakeFamily { VkQueueFlags flags; bool present; };

// The defaults describe a GPU that the bring-up accepts, so a test changes just the trait it is
// about. Member order matters: the case table fills these by position, so {"integrated",
// VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU} sets name and type and keeps the other defaults.
struct FakeGpu {
   std::string              name = "fake";
   VkPhysicalDeviceType     type = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
   UInt                     api = VK_API_VERSION_1_3;
   std::vector<FakeFamily>  families = {{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT, true}};
   std::vector<std::string> extensions = {"VK_KHR_swapchain"};
   bool                     dynamicRendering = true;
   // One switch answers six descriptor-indexing features together, so a fake has either the whole
   // set or none of it.
   bool                     bindlessFeatures = false;
   UInt                     updateAfterBindImages = 0;
};

// The state is static because the fake calls are lambdas without captures and have nowhere else to
// keep it. It therefore outlives each test, and the fixture has to clear it.
struct Fakes {
   static inline std::vector<FakeGpu>         gpus;
   // When set, createDevice fails any request that names more than one extension.
   static inline bool                         refuseOptional = false;
   static inline std::vector<std::string>     askedExtensions;
   static inline std::vector<UInt>            askedFamilies;

   // A handle is the table index plus one, so that the first GPU does not become VK_NULL_HANDLE:
   // handle 2 reads gpus[1]. The handle must have come from enumerate over the table as it stands
   // now.
   static const FakeGpu &of(VkPhysicalDevice d) { return gpus[reinterpret_cast<size_t>(d) - 1]; }

   // Relies on Vulkan's rule that chainable structures begin with sType and pNext. Null means the
   // caller did not chain that structure, and the fakes then leave it out of their answer.
   template<typename T> static T *find(void *chain, VkStructureType type)
   {
      for(auto *s = static_cast<VkBaseOutStructure *>(chain); s; s = s->pNext)
         if(s->sType == type) return reinterpret_cast<T *>(s);
      return nullptr;
   }

   static VkDeviceQueryCalls calls()
   {
      VkDeviceQueryCalls c{};
      c.enumerate = [](VkInstance, uint32_t *count, VkPhysicalDevice *out) {
         // Follows Vulkan's two-call pattern: a null array asks for the count alone, a second call
         // fills at most *count entries. Two GPUs give the handles 1 and 2.
         if(out) for(uint32_t i = 0; i < *count && i < gpus.size(); i++) out[i] = reinterpret_cast<VkPhysicalDevice>(size_t(i) + 1);
         *count = uint32_t(gpus.size());
         return VK_SUCCESS;
      };
      c.properties = [](VkPhysicalDevice d, VkPhysicalDeviceProperties2 *p) {
         const FakeGpu &g = of(d);
         std::strncpy(p->properties.deviceName, g.name.c_str(), sizeof(p->properties.deviceName) - 1);
         p->properties.deviceType = g.type;
         p->properties.apiVersion = g.api;
         // Shows up in the TG_CAPS log line as vendor=0x10005. The driver version is not written
         // here, so the driver=0.0.0 in that line comes from what the caller put in the structure.
         p->properties.vendorID = 0x10005;
         // The per-set and the per-stage limit get the same number, so a test steers the bindless
         // table size with one value.
         if(auto *p12 = find<VkPhysicalDeviceVulkan12Properties>(p->pNext, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES))
            p12->maxDescriptorSetUpdateAfterBindSampledImages = p12->maxPerStageDescriptorUpdateAfterBindSampledImages = g.updateAfterBindImages;
      };
      c.features = [](VkPhysicalDevice d, VkPhysicalDeviceFeatures2 *f) {
         const FakeGpu &g = of(d);
         // VkPhysicalDeviceFeatures consists of VkBool32 members from robustBufferAccess to
         // inheritedQueries, so it can be walked like an array. Granting them all keeps the core
         // 1.0 features from deciding a test.
         for(VkBool32 *b = &f->features.robustBufferAccess; b <= &f->features.inheritedQueries; b++) *b = VK_TRUE;
         if(auto *f12 = find<VkPhysicalDeviceVulkan12Features>(f->pNext, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES))
         {
            // Granted on all fakes; of the 1.2 features set here, just the descriptor-indexing
            // group below varies.
            f12->timelineSemaphore = f12->bufferDeviceAddress = VK_TRUE;
            f12->runtimeDescriptorArray = f12->shaderSampledImageArrayNonUniformIndexing = f12->descriptorBindingSampledImageUpdateAfterBind =
               f12->descriptorBindingPartiallyBound = f12->descriptorBindingUpdateUnusedWhilePending =
               f12->descriptorBindingVariableDescriptorCount = g.bindlessFeatures;
         }
         if(auto *f13 = find<VkPhysicalDeviceVulkan13Features>(f->pNext, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES))
         {
            // The one 1.3 feature a fake can lack, which is what the death test uses.
            f13->dynamicRendering = g.dynamicRendering;
            f13->synchronization2 = f13->maintenance4 = VK_TRUE;
         }
      };
      c.queueFamilies = [](VkPhysicalDevice d, uint32_t *count, VkQueueFamilyProperties *out) {
         const FakeGpu &g = of(d);
         // Each family offers one queue, no valid timestamp bits and a 1x1x1 transfer granularity.
         if(out) for(uint32_t i = 0; i < *count && i < g.families.size(); i++) out[i] = {g.families[i].flags, 1, 0, {1, 1, 1}};
         *count = uint32_t(g.families.size());
      };
      c.surfaceSupport = [](VkPhysicalDevice d, uint32_t family, VkSurfaceKHR, VkBool32 *present) {
         *present = of(d).families[family].present;
         return VK_SUCCESS;
      };
      c.extensions = [](VkPhysicalDevice d, const char *, uint32_t *count, VkExtensionProperties *out) {
         const FakeGpu &g = of(d);
         if(out) for(uint32_t i = 0; i < *count && i < g.extensions.size(); i++) std::strncpy(out[i].extensionName, g.extensions[i].c_str(), VK_MAX_EXTENSION_NAME_SIZE - 1);
         *count = uint32_t(g.extensions.size());
         return VK_SUCCESS;
      };
      c.formatProperties = [](VkPhysicalDevice, VkFormat, VkFormatProperties *p) { *p = {}; };
      // Refuses all image formats, and formatProperties above reports no format features, so
      // nothing here depends on format support.
      c.imageFormatProperties = [](VkPhysicalDevice, VkFormat, VkImageType, VkImageTiling, VkImageUsageFlags, VkImageCreateFlags, VkImageFormatProperties *) {
         return VK_ERROR_FORMAT_NOT_SUPPORTED;
      };
      c.memoryProperties = [](VkPhysicalDevice, VkPhysicalDeviceMemoryProperties *m) {
         *m = {};
         // The smaller heap without the device-local flag comes first. The expected D.deviceMemory
         // of 4 GiB thus shows that the flag decides, not the position and not the 5 GiB sum.
         m->memoryHeapCount = 2;
         m->memoryHeaps[0] = {1ull << 30, 0};
         m->memoryHeaps[1] = {4ull << 30, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
      };
      c.createDevice = [](VkPhysicalDevice, const VkDeviceCreateInfo *info, const VkAllocationCallbacks *, VkDevice *device) {
         // Copies the names, because the pointers in info belong to the caller and need not
         // outlive the call. assign replaces the earlier list, so after a retry the last request
         // is what remains.
         askedExtensions.assign(info->ppEnabledExtensionNames, info->ppEnabledExtensionNames + info->enabledExtensionCount);
         askedFamilies.clear();
         for(uint32_t i = 0; i < info->queueCreateInfoCount; i++) askedFamilies.push_back(info->pQueueCreateInfos[i].queueFamilyIndex);
         // Comes after the recording, so a refused request is noted too. A request for the
         // swapchain alone has a count of 1 and passes.
         if(refuseOptional && info->enabledExtensionCount > 1) return VK_ERROR_EXTENSION_NOT_PRESENT;
         *device = reinterpret_cast<VkDevice>(size_t(0x1000));
         return VK_SUCCESS;
      };
      return c;
   }
};

// Swaps the process-wide query table for the fakes before each test and puts it back afterwards,
// together with the globals that the bring-up fills.
class InjectedDevices : public ::testing::Test {
protected:
   void SetUp() override
   {
      Fakes::gpus.clear();
      Fakes::refuseOptional = false;
      Fakes::askedExtensions.clear();
      // Has to be read before the next line overwrites the table, or TearDown would restore the
      // fakes.
      _saved = VkDeviceQueries;
      VkDeviceQueries = Fakes::calls();
      // A made-up handle; the fake enumerate ignores its instance argument.
      VkInstanceHandle = reinterpret_cast<VkInstance>(size_t(0x10));
      // Death tests match their pattern against the child's stderr, so the fatal text has to
      // arrive there.
      Fixture::FatalTextToStderr();
   }
   void TearDown() override
   {
      VkDeviceQueries = _saved;
      // The instance, GPU and device handles are invented numbers, so they are just forgotten;
      // passing them to a real Vulkan call would be invalid.
      VkInstanceHandle = VK_NULL_HANDLE;
      VkPhysicalDeviceHandle = VK_NULL_HANDLE;
      VkLogicalDevice = VK_NULL_HANDLE;
      VkDeviceCaps = {};
      VkBindlessEnabled = false;
      VkBindlessTableSize = 0;
      // Clears this one bit and leaves the other application flags as they were.
      App.flags &= ~APP_ALLOW_NO_GPU;
   }
   // Valid after a successful choice and while Fakes::gpus still holds the table that choice was
   // made from, since the handle is an index into it.
   static std::string Chosen() { return Fakes::of(VkPhysicalDeviceHandle).name; }

   VkDeviceQueryCalls _saved{};
};

TEST_F(InjectedDevices, aDiscreteGpuThatPresentsIsChosen)
{
   const struct {
      const char              *name;
      std::vector<FakeGpu>     gpus;
      std::string              chosen;
   } cases[] = {
      {"discrete after integrated", {{"integrated", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU}, {"discrete"}}, "discrete"},
      {"only integrated: the first", {{"first", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU}, {"second", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU}}, "first"},
      {"a discrete GPU that cannot present loses",
       {{"headless discrete", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, VK_API_VERSION_1_3, {{VK_QUEUE_GRAPHICS_BIT, false}}},
        {"integrated", VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU}}, "integrated"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // Nothing else is reset between cases, so each call has to replace the choice made by the
      // one before.
      Fakes::gpus = c.gpus;
      Fixture::LogLines log;
      ASSERT_TRUE(VkChooseAndCreateDevice());
      EXPECT_EQ(Chosen(), c.chosen);
      EXPECT_EQ(log.starting("TG_CAPS gpu="), "TG_CAPS gpu=" + c.chosen + " vendor=0x10005 driver=0.0.0 api=1.3");
      EXPECT_EQ(D.deviceMemory, 4ll << 30);
   }
}

TEST_F(InjectedDevices, familiesThatSplitGiveOneQueueEach)
{
   FakeGpu gpu;
   // Family 0 has graphics, family 1 compute, and family 2 is the one that presents although it
   // has neither, so three roles need three families.
   gpu.families = {{VK_QUEUE_GRAPHICS_BIT, false}, {VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT, false}, {VK_QUEUE_TRANSFER_BIT, true}};
   Fakes::gpus = {gpu};
   Fixture::LogLines log;
   ASSERT_TRUE(VkChooseAndCreateDevice());
   EXPECT_EQ(VkGraphicsFamily, 0);
   EXPECT_EQ(VkPresentFamily, 2);
   EXPECT_EQ(VkComputeFamily, 1);
   // The order is graphics, present, compute, not ascending by index.
   EXPECT_EQ(Fakes::askedFamilies, (std::vector<UInt>{0, 2, 1}));
   EXPECT_TRUE(log.has("Vulkan dedicated compute queue family: 1"));

   // Now one family fills all roles. Vulkan wants a family named once among plain queue requests,
   // so the list must shrink to {0}, and compute becomes -1 because no family stands apart from
   // graphics.
   Fakes::gpus[0].families = {{VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT, true}};
   ASSERT_TRUE(VkChooseAndCreateDevice());
   EXPECT_EQ(Fakes::askedFamilies, (std::vector<UInt>{0}));
   EXPECT_EQ(VkComputeFamily, -1);
   EXPECT_TRUE(log.has("Vulkan: no dedicated compute family — async compute users will share the graphics family"));
}

TEST_F(InjectedDevices, bindlessNeedsItsFeaturesAndATableOfAtLeast1024)
{
   // 512 is below the minimum, so bindless stays off with size 0; 1024 just reaches it; 1u << 20
   // is 1048576 and is capped to 65536. The last row has room enough but lacks the features.
   const struct { bool features; UInt images; bool on; UInt size; } cases[] = {
      {true, 512, false, 0}, {true, 1024, true, 1024}, {true, 1u << 20, true, 65536}, {false, 1u << 20, false, 0},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.images);
      FakeGpu gpu;
      gpu.bindlessFeatures = c.features;
      gpu.updateAfterBindImages = c.images;
      Fakes::gpus = {gpu};
      ASSERT_TRUE(VkChooseAndCreateDevice());
      EXPECT_EQ(VkBindlessEnabled, c.on);
      EXPECT_EQ(VkBindlessTableSize, c.size);
   }
}

TEST_F(InjectedDevices, aRefusedOptionalSetIsRetriedWithTheSwapchainAlone)
{
   FakeGpu gpu;
   gpu.extensions = {"VK_KHR_swapchain", "VK_EXT_memory_budget", "VK_EXT_mesh_shader", "VK_EXT_calibrated_timestamps"};
   Fakes::gpus = {gpu};
   Fakes::refuseOptional = true;
   Fixture::LogLines log;
   ASSERT_TRUE(VkChooseAndCreateDevice());
   EXPECT_EQ(log.count("Vulkan: device creation with optional extensions failed — retrying with the required baseline only"), 1u);
   // The fake keeps the last request, so this is the retry and not the refused first attempt.
   EXPECT_EQ(Fakes::askedExtensions, std::vector<std::string>{"VK_KHR_swapchain"});
   // The GPU still lists these extensions, yet the caps must be off: they follow what the created
   // device enabled, not what was on offer.
   EXPECT_FALSE(VkDeviceCaps.memoryBudget);
   EXPECT_FALSE(VkDeviceCaps.meshShader);
   EXPECT_FALSE(VkDeviceCaps.calibratedTimestampsExt);
   EXPECT_TRUE(log.has("Vulkan: driver memory-budget reporting unavailable; using physical heap limits"));

   Fakes::refuseOptional = false;
   ASSERT_TRUE(VkChooseAndCreateDevice());
   // mesh_shader precedes memory_budget here but follows it in gpu.extensions, so the request
   // keeps the bring-up's own order.
   EXPECT_EQ(Fakes::askedExtensions, (std::vector<std::string>{"VK_KHR_swapchain", "VK_EXT_mesh_shader", "VK_EXT_memory_budget", "VK_EXT_calibrated_timestamps"}));
   EXPECT_TRUE(VkDeviceCaps.memoryBudget);
}

using InjectedDevicesDeath = InjectedDevices;

// EXPECT_DEATH runs its statement in a child process, which sees the fakes set up here, while the
// parent's globals stay untouched and the next case can go on.
TEST_F(InjectedDevicesDeath, requiredVersionAndFeaturesEndTheProcessWithTheirText)
{
   FakeGpu old;
   old.name = "Old GPU";
   // The message names major and minor alone: 1.2.198 is reported as 1.2.
   old.api = VK_MAKE_API_VERSION(0, 1, 2, 198);
   Fakes::gpus = {old};
   EXPECT_DEATH(VkChooseAndCreateDevice(), "Vulkan 1.3 is required, but device \"Old GPU\" reports 1.2\\.");

   FakeGpu noDynamic;
   noDynamic.dynamicRendering = false;
   Fakes::gpus = {noDynamic};
   EXPECT_DEATH(VkChooseAndCreateDevice(), "Vulkan: device lacks 'dynamicRendering' \\(VK1.3 core\\) - required by this renderer\\.");

   FakeGpu cannotPresent;
   // Graphics without present support on the sole family leaves no family to present from.
   cannotPresent.families = {{VK_QUEUE_GRAPHICS_BIT, false}};
   Fakes::gpus = {cannotPresent};
   EXPECT_DEATH(VkChooseAndCreateDevice(), "No suitable Vulkan queue families found\\.");
}

TEST_F(InjectedDevices, withoutAGpuTheNoGpuModeGoesOnWithoutADevice)
{
   // SetUp left the GPU table empty, so enumeration reports zero. With this flag the bring-up
   // returns false where the test can go on.
   App.flags |= APP_ALLOW_NO_GPU;
   EXPECT_FALSE(VkChooseAndCreateDevice());
   EXPECT_EQ(VkLogicalDevice, VK_NULL_HANDLE);
}

} // namespace
} // namespace TG
