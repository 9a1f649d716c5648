// The compiled "Temporal" of the engine pak the build packs: every technique the temporal upscale
// loads builds its pipeline objects on lavapipe with the validation layer watching, and the file
// declares every parameter and image the display links.
#include "File/PakSet.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace TG {
namespace {

class TemporalShaderFile : public Fixture::EngineDevice {
protected:
   ShaderFile file;

   void SetUp() override
   {
      EngineDevice::SetUp();
      if(HasFatalFailure()) return;
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      ASSERT_TRUE(file.load("Temporal"));
   }
   void TearDown() override
   {
      file.del();
      ShutShaderParams();                  // the buffers' rings go before the device
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      VkDestroyDescriptorObjects();
      Paks.del();
      EngineDevice::TearDown();
   }
};

TEST_F(TemporalShaderFile, everyTechniqueBuildsItsPipelineObjects)
{
   std::vector<std::string> names;
   for(Int a = 0; a < 3; a++)
      for(Int b = 0; b < 2; b++)
         for(Int c = 0; c < 2; c++) names.push_back("Temporal" + std::to_string(a) + std::to_string(b) + std::to_string(c));
   names.push_back("TemporalOldWeight0");
   names.push_back("TemporalOldWeight1");
   for(const char *family : {"TemporalScalable", "TemporalScalableDebug", "TemporalClassify", "TemporalClassifyDepth"})
      for(Int bits = 0; bits < 8; bits++)
         names.push_back(family + std::to_string(bits >> 2 & 1) + std::to_string(bits >> 1 & 1) + std::to_string(bits & 1));
   ASSERT_EQ(names.size(), 46u);
   for(const std::string &name : names)
   {
      Shader *const s = file.find(Str8(name.c_str()));
      ASSERT_TRUE(s) << name;
      EXPECT_TRUE(s->pipelineLayout && s->modules[ST_VS] && s->modules[ST_PS]) << name;
   }
   EXPECT_FALSE(file.find("Temporal300"));
   EXPECT_FALSE(file.find("TemporalScalable200"));
}

TEST_F(TemporalShaderFile, declaresEveryNameTheDisplayLinks)
{
   for(const char *name : {"TemporalOffset", "TemporalOffsetGatherIndex", "TemporalOffsetStart", "TemporalCurPixel", "TemporalDepthUV", "TemporalDebugMode"})
   {
      const ShaderParam *const p = FindShaderParam(name);
      ASSERT_TRUE(p) << name;
      EXPECT_GT(p->cpuSize, 0u) << name;
   }
   EXPECT_TRUE(FindShaderImage("TemporalDepthCur"));
   EXPECT_TRUE(FindShaderImage("TemporalDepthHist"));
}

} // namespace
} // namespace TG
