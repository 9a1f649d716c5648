// The area water's render meshes on lavapipe with validation on: made from the records' geometry,
// and released with the records before the device goes.
#include "WorldFixture.h"

#include "Game/ProcGenWater.h"

#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Gpu/VertexFormat.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/WaterShader.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/Graphics/Shader/ShaderFileFixture.h"
#include "Engine/Graphics/Shader/ShaderState.h"
#include "Engine/TempFolder.h"

#include <cstdint>

namespace TG {
namespace {

// A "Water" file with the required constants only: linking it resolves every required parameter.
void WriteWaterFile(const Fixture::TempFolder &folder)
{
   Fixture::ShaderFileSpec spec;
   Fixture::ShaderFileSpec::Buffer buffer{"WaterFixture", 0, 255, {}};
   for(const char *name : {"WaterMaterial", "WaterUnderStep", "WaterOfsCol", "WaterOfsNrm", "WaterOfsBump", "WaterYMulAdd",
                           "WaterPlanePos", "WaterPlaneNrm", "WaterBallPosRadius", "WaterBallX", "WaterBallY", "WaterFlow",
                           "WaterReflectMulAdd", "WaterClamp", "WaterRipplePos", "WaterRippleRad", "WaterRippleDir",
                           "WaterRippleLen", "WaterRippleNrm", "WaterRippleAlpha", "WaterRippleScaleOfs"})
   {
      buffer.constants.push_back({name, 16, 16, 0, {{0, std::int32_t(buffer.size), 16}}, 0, 0, {}});
      buffer.size += 16;
   }
   spec.buffers.push_back(buffer);
   spec.write((folder.path / "Shader" / "Vulkan" / "Water").string());
}

struct Networks : WorldFixture::World { void TestBody() override {} }; // the world fixture as a member

class AreaWaterGpu : public Fixture::EngineDevice {
protected:
   Networks world;                          // the river and lake set-up and its tear-down
   void TearDown() override
   {
      world.TearDown();
      Water.unlinkShader();                 // the next device links again
      ShaderFileCache.del();                // the file's buffers go while the device exists
      Fixture::ShaderState::reset();
      ShutMeshVtxFormats();
      VkRetireFrameSlot(0);                 // buffers released by the records go with their frames
      VkRetireFrameSlot(1);
      vkDeviceWaitIdle(VkLogicalDevice);
      VkReleaseStagingBuffers();
      EXPECT_EQ(VkResourceTracker.buffers.elms(), 0) << "buffers left behind";
      EngineDevice::TearDown();
   }
   Fixture::TempFolder  folder;
   Fixture::ShaderState state{folder};
};

TEST_F(AreaWaterGpu, RenderMeshesAreCreated)
{
   world.riverGrid({RiverSegment{-10, 32, 80, 32, 6, 6, 20, 20}}, 4);
   WorldFixture::AddLake({{10, 40}, {50, 40}, {50, 60}, {10, 60}}, 30);
   WriteWaterFile(folder);
   {
      Memc<WaterMesh> water;
      ProcGen::buildAreaWater(water, Vec2i(0, 0), 64, 0, WaterMaterialPtr());
      ASSERT_EQ(water.elms(), 2);
      for(Int i = 0; i < 2; i++) {
         EXPECT_EQ(water[i].render.triCount, water[i].base.tris()) << i;
         EXPECT_GT(water[i].render.triCount, 0) << i;
      }
      EXPECT_NE(Water.shader, nullptr);     // linked through the records, once for this device
      EXPECT_NE(Water.WaterRippleScaleOfs, nullptr);
   }
}

} // namespace
} // namespace TG
