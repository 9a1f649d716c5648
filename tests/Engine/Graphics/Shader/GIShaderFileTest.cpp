// The compiled "GI" and "Env Capture" of the engine pak the build packs: every compute technique
// builds its pipeline on lavapipe with the validation layer watching, and the bespoke pipeline
// preparation finds everything it looks up in them.
#include "File/PakSet.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Lighting/Bespoke.h"
#include "Graphics/Lighting/EnvState.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Text.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/Graphics/Display/LogLines.h"

#include <gtest/gtest.h>

#include <string>

namespace TG {
namespace {

class GIShaderFiles : public Fixture::EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      if(HasFatalFailure()) return;
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      VkResetPipelineStats();
   }
   void TearDown() override
   {
      ReleaseGpuFeatureBundle();
      VkResetPipelineStats();
      GI.enabledSetting = GI.captureSetting = GI.adaptiveSetting = GI.screenSpaceGI = 0;
      EnvState.dynamicCapture = 0;
      ShaderFileCache.del();
      ShutShaderParams();                  // the buffers' rings go before the device
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      VkDestroyDescriptorObjects();
      Paks.del();
      EngineDevice::TearDown();
   }
};

void EveryComputeTechniqueBuilds(CChar *fileName, Int expected)
{
   ShaderFile *const file = static_cast<ShaderFile *>(ShaderFileCache.get(fileName, nullptr, false));
   ASSERT_TRUE(file && !ShaderFileCache.dummy(file));
   EXPECT_EQ(file->computeShaders.elms(), expected);
   for(Int i = 0; i < file->computeShaders.elms(); i++)
   {
      const Str8 name = file->computeShaders[i].name;
      Str message;
      ComputeShader *const c = file->computeFind(name, &message);
      EXPECT_TRUE(c && c->pipeline) << name.data() << ": " << ToUTF8(message).data();
   }
}

TEST_F(GIShaderFiles, everyTechniqueBuildsAndTheirParametersExist)
{
   const Fixture::LogLines log;
   EveryComputeTechniqueBuilds(u"GI", 26);
   EveryComputeTechniqueBuilds(u"Env Capture", 3);
   for(CChar8 *name : {"SSGIParams0", "GIHalfParams1", "GIAdaptiveParams4", "EnvCapParams0", "EnvCapParams1", "EnvCapParams2"})
      EXPECT_TRUE(FindShaderParam(name)) << name;
   for(const std::string &line : log.all())
      if(line.rfind("Vulkan bespoke pipeline creation: phase=initialization, name=\"ComputeShader/", 0) != 0) ADD_FAILURE() << line;
}

// GI with capture, adaptive tracing and screen-space GI looks up the most names; the dynamic
// capture publishes its set. Both groups are prepared in the first pass.
TEST_F(GIShaderFiles, thePreparationFindsTheGIAndCaptureSets)
{
   GI.enabledSetting = GI.captureSetting = GI.adaptiveSetting = GI.screenSpaceGI = 1;
   EnvState.dynamicCapture = 1;
   const Fixture::LogLines log;
   PrepareBespokePipelines(true);
   EXPECT_NE(log.starting("Vulkan bespoke pre-render preparation: ").find("gi=1, fog=0, vsm=0, env=1, complete=1, retry-mask=0, retry-only=0"), std::string::npos)
      << log.starting("Vulkan bespoke pre-render preparation: ");
   EXPECT_EQ(log.count("Vulkan bespoke pipeline preparation "), 0u);
   EXPECT_TRUE(BespokePrepared);
   ASSERT_TRUE(EnvCaptureShaders.file);
   EXPECT_TRUE(EnvCaptureShaders.downsample && EnvCaptureShaders.prefilter && EnvCaptureShaders.ambient);
   EXPECT_TRUE(EnvCaptureShaders.ambient->pipeline);
   EXPECT_EQ(EnvCaptureShaders.params[2], FindShaderParam("EnvCapParams2"));
   const size_t lines = log.all().size();
   EXPECT_EQ(PrepareBespokePipelines(false), 0.0);
   EXPECT_EQ(log.all().size(), lines);
   ReleaseGpuFeatureBundle();              // the renderer's release forgets the set
   EXPECT_FALSE(EnvCaptureShaders.file);
   EXPECT_FALSE(EnvCaptureShaders.attempted);
}

} // namespace
} // namespace TG
