// Cloth meshes on lavapipe: the 32-bit cloth index buffer of a 70000-vertex geometry, read back from
// the device, and the shader selection that runs with a device.
#include "Physics/ClothMesh.h"

#include "File/File.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/VertexBuffer.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Mesh/MeshGeometry.h"
#include "Mesh/MeshRender.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace TG {
namespace {

// Shader lookups without shader files turn the shader cache to placeholders: put it back.
class ClothMeshGpu : public Fixture::EngineDevice {
protected:
   Byte shaderMode = 0;
   void SetUp() override
   {
      EngineDevice::SetUp();
      shaderMode = ShaderFileCache.mode;
   }
   void TearDown() override
   {
      ShaderFileCache.del();
      ShaderFileCache.mode = shaderMode;
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      EngineDevice::TearDown();
   }
};

std::vector<Byte> Version0(const MeshGeometry &g)
{
   File f;
   f.writeMemBlocks(1 << 16);
   f.put("CLMS", 4);
   f.putVarUInt(0);
   f.putStrFixedCount(Str());
   EXPECT_TRUE(g.save(f));
   MeshRender r;
   EXPECT_TRUE(r.create(g, 0));
   EXPECT_TRUE(r.save(f));
   std::vector<Byte> out(size_t(f.size()));
   f.setPos(0);
   f.get(out.data(), Int(out.size()));
   return out;
}

TEST_F(ClothMeshGpu, aGeometryOf70000VerticesGetsA32BitClothIndexBufferOnTheDevice)
{
   MeshGeometry g;
   g.create(70000, 0, 2, 0, VERTEX_POSITION);
   for(Int v = 0; v < g.vtxs(); v++) g.pos()[v] = Vec(Flt(v % 100), Flt(v / 100), 0);
   const Int corners[6] = {0, 1, 2, 2, 1, 69999};
   for(Int i = 0; i < 6; i++) g.triVtx()[i / 3].c[i % 3] = corners[i];
   const std::vector<Byte> bytes = Version0(g);

   ClothMesh c;
   File f(bytes.data(), Long(bytes.size()));
   ASSERT_TRUE(c.load(f, nullptr));
   ASSERT_NE(c.clothIndexes.gpu(), nullptr);
   EXPECT_FALSE(c.clothIndexes.bit16());
   ASSERT_EQ(c.clothIndexes.inds(), 6);
   const Byte *const read = c.clothIndexes.lock(BUF_LOCK_READ);
   ASSERT_NE(read, nullptr);
   std::array<UInt, 6> inds{};
   std::memcpy(inds.data(), read, sizeof(inds));
   c.clothIndexes.unlock();
   EXPECT_EQ(inds, (std::array<UInt, 6>{0, 1, 2, 2, 1, 69999}));
   EXPECT_TRUE(c.clothShaders.key.valid);
   c.reset();
   EXPECT_EQ(c.clothIndexes.gpu(), nullptr);
}

} // namespace
} // namespace TG
