// The compiled "Volumetric Fog" of the engine pak the build packs: the fog's shader set finds every
// name in it, its application techniques build their pipeline objects and its compute programs
// their pipelines on lavapipe with the validation layer watching.
#include "File/PakSet.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Lighting/Sky.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Text.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/LogLines.h"

#include <gtest/gtest.h>

#include <string>

namespace TG {
namespace {

// Holds a device with the engine pak added to the global Paks. The fog set, the shader file cache,
// the parameters and the paks are process-wide, so TearDown empties them by hand for the next
// test.
class VolFogShaderFile : public Fixture::EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      // A fatal assertion in the base SetUp returns from that function alone, so without this
      // check the pak would be added with no working device.
      if(HasFatalFailure()) return;
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
   }
   void TearDown() override
   {
      VolFog.del();
      ShaderFileCache.del();
      ShutShaderParams();                  // the buffers' rings go before the device
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      VkDestroyDescriptorObjects();
      Paks.del();
      EngineDevice::TearDown();
   }
};

TEST_F(VolFogShaderFile, theSetLoadsWholeAndEveryTechniqueBuilds)
{
   // Declared ahead of the load, so what loading and building log is in the final check too.
   const LogLines log;
   ASSERT_TRUE(VolFog.load());
   ShaderFile &file = *VolFog.file;
   for(Int v = 0; v < VolFogInjectVariants; v++)
      for(Int t = 0; t < 2; t++)
      {
         EXPECT_TRUE(VolFog.inject[v][t]) << v << t;
         EXPECT_TRUE(VolFog.injectClustered[v][t]) << v << t;
      }
   for(Int mode = 0; mode < 3; mode++) EXPECT_TRUE(VolFog.apply[mode]) << mode;
   EXPECT_TRUE(VolFog.temporalDepthCur && VolFog.temporalDepthHist);
   ASSERT_TRUE(VolFog.params);
   EXPECT_EQ(VolFog.params->cpuSize, UInt(VolFogParamMinBytes));
   {
      // The lock covers the image lookup alone and is released before the techniques build.
      const ScopedSyncLock hold(ShaderImages.lock);
      EXPECT_TRUE(ShaderImages.find("AtmoDistantLut"));
   }
   for(CChar8 *name : {"FogApply0", "FogApply1", "FogApply2"})
   {
      Shader *const s = file.find(name);
      ASSERT_TRUE(s) << name;
      EXPECT_TRUE(s->pipelineLayout && s->modules[ST_VS] && s->modules[ST_PS]) << name;
   }
   // One program stands apart from the variants, and each variant has four: inject and
   // injectClustered, two of each. Two variants would make 1 + 4 * 2 = 9.
   EXPECT_EQ(file.computeShaders.elms(), 1 + 4 * VolFogInjectVariants);
   for(Int i = 0; i < file.computeShaders.elms(); i++)
   {
      // The code index is asserted first because the next line indexes the shader data with it.
      const ComputeShader &c = file.computeShaders[i];
      ASSERT_TRUE(c.code >= 0 && c.code < file.data[ST_CS].elms()) << c.name.data();
      EXPECT_TRUE(file.data[ST_CS][c.code].prepare(true)) << c.name.data();
   }
   for(Int i = 0; i < file.computeShaders.elms(); i++)
   {
      const Str8 name = file.computeShaders[i].name;
      Str message;
      ComputeShader *const c = file.computeFind(name, &message);
      EXPECT_TRUE(c && c->pipeline) << name.data() << ": " << ToUTF8(message).data();
   }
   // rfind from position 0 matches at the start of the line only. Any line without this prefix, a
   // validation message included, fails the test.
   for(const std::string &line : log.all())
      if(line.rfind("Vulkan bespoke pipeline creation: phase=initialization, name=\"ComputeShader/Fog", 0) != 0) ADD_FAILURE() << line;
}

} // namespace
} // namespace TG
