// The display teardown's release of the bespoke features on the display's own device, validation
// on, with GPU skinning and GPU culling switched on: the order of the releases, and a second device
// in the same process making every feature again.
#include "Application/Loop.h"
#include "Application/Seams.h"
#include "Graphics/Lighting/Bespoke.h"
#include "Graphics/Lighting/Vsm.h"

#include "LogLines.h"
#include "RealDisplay.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace TG {
namespace {

using Fixture::RealDisplay;

std::mutex               EventsLock;
std::vector<std::string> Events;           // the teardown's steps as they happen

void Record(const std::string &event)
{
   const std::lock_guard<std::mutex> guard(EventsLock);
   Events.push_back(event);
}
void RecordSeam(CChar8 *service, CChar8 *)
{
   const std::string name = service;
   if(name == "GIRT.fullClear" || name == "GpuCull.shut" || name == "ShutBespokeFeatures" || name == "GpuMeshlet.shut") Record(name);
}

// The driver cache's save is its data read back: the first read of a teardown stands for the save.
PFN_vkGetPipelineCacheData RealGetCacheData = nullptr;
VKAPI_ATTR VkResult VKAPI_CALL RecordingGetCacheData(VkDevice device, VkPipelineCache cache, size_t *size, void *data)
{
   if(!data) Record("driver cache save");
   return RealGetCacheData(device, cache, size, data);
}

// TG_VK_GPU_SKIN=1 and TG_VK_GPU_CULL=1 for a case, read afresh; what was there before comes back.
class BespokeTeardown : public RealDisplay {
protected:
   void SetUp() override
   {
      RealDisplay::SetUp();
      if(IsSkipped() || HasFatalFailure()) return;
      for(Saved &s : saved)
      {
         const char *const v = std::getenv(s.name);
         s.had = v != nullptr;
         s.value = v ? v : "";
         setenv(s.name, "1", 1);
      }
      switches = BespokeSwitches;
      BespokeSwitches.gpuSkin = BespokeSwitches.gpuCull = INT_MIN;
      Events.clear();
      SeamObserver = RecordSeam;
      previous = StateActive;
      StateActive = &drawing;
   }
   void TearDown() override
   {
      SeamObserver = nullptr;
      if(VkLogicalDevice || VkInstanceHandle) D.del();
      StateActive = previous;
      if(RealGetCacheData) vkGetPipelineCacheData = RealGetCacheData;
      RealGetCacheData = nullptr;
      for(const Saved &s : saved)
         if(s.had) setenv(s.name, s.value.c_str(), 1);
         else unsetenv(s.name);
      BespokeSwitches = switches;
      RealDisplay::TearDown();
   }
   // A device made and prepared: the first frame's preparation pass creates what the switches ask for.
   void createAndDraw()
   {
      ASSERT_TRUE(D.create());
      for(int frame = 0; frame < 3; frame++) ASSERT_TRUE(DrawFrame()) << "frame " << frame;
   }
   struct Saved { const char *name; bool had = false; std::string value; };
   Saved saved[2] = {{"TG_VK_GPU_SKIN", false, {}}, {"TG_VK_GPU_CULL", false, {}}};
   BespokeSwitchCaches switches{};
   State drawing{[] {}, nullptr, nullptr, nullptr};
   State *previous = nullptr;
};

TEST_F(BespokeTeardown, theDisplayReleasesTheFeaturesInOrderBeforeTheDriverCacheIsSaved)
{
   createAndDraw();
   ASSERT_TRUE(SkinDeform.created);
   ASSERT_TRUE(GpuCull.created);

   RealGetCacheData = vkGetPipelineCacheData;
   vkGetPipelineCacheData = RecordingGetCacheData;
   Events.clear();
   D.del();
   vkGetPipelineCacheData = RealGetCacheData;
   RealGetCacheData = nullptr;

   // the device pre-shutdown clears the ray-traced scene once, the teardown after its idle wait again
   EXPECT_EQ(Events, (std::vector<std::string>{"GIRT.fullClear", "GIRT.fullClear", "GpuCull.shut", "ShutBespokeFeatures", "GpuMeshlet.shut",
                                               "driver cache save"}));
   EXPECT_TRUE(std::filesystem::exists(cacheFile()));
   EXPECT_FALSE(SkinDeform.created || GpuCull.created || GpuCull.attempted);
   EXPECT_EQ(SkinDeform.attempts + SkinDeform.retryFrame, 0);
}

TEST_F(BespokeTeardown, aSecondDeviceInTheSameProcessCreatesEveryFeatureAgain)
{
   const Fixture::LogLines log;
   for(int device = 1; device <= 2; device++)
   {
      createAndDraw();
      if(HasFatalFailure()) break;
      EXPECT_TRUE(SkinDeform.created) << "device " << device;
      EXPECT_TRUE(GpuCull.created) << "device " << device;
      EXPECT_TRUE(CloudShadowCombine.createResources()) << "device " << device;
      EXPECT_TRUE(VSM.createResources()) << "device " << device;
      D.del();
      EXPECT_FALSE(SkinDeform.created || GpuCull.attempted || CloudShadowCombine.attempted || VSM.attempted) << "device " << device;
      EXPECT_EQ(SkinDeform.attempts, 0) << "device " << device;
   }
   EXPECT_EQ(log.count("SkinDeform: Vulkan GPU-skinning compute resources created"), 2u);
   EXPECT_EQ(log.count("GpuCull: Vulkan cull+indirect resources created"), 2u);
   EXPECT_EQ(log.count("Cloud shadows: Vulkan RT/VSM visibility combine created"), 2u);
   EXPECT_EQ(log.count("VSM: feedback/mask resources created"), 2u);
}

} // namespace
} // namespace TG
