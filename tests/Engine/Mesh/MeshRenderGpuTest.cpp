// MeshRender's buffers on lavapipe: what create uploads reads back exactly, one key shares one layout,
// bones are rewritten in the GPU buffer, and release leaves nothing behind.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Gpu/VertexFormat.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/Lighting/Meshlet.h"
#include "Mesh/MeshGeometry.h"
#include "Mesh/MeshRender.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"

#include <cstring>
#include <vector>

namespace TG {
namespace {

class MeshRenderGpu : public Fixture::EngineDevice {
protected:
   // Releases the layouts, then the buffers waiting in the two frame slots, then the staging
   // buffers, and only after that counts what is left. The base TearDown runs last because the
   // calls before it still need the device.
   void TearDown() override
   {
      ShutMeshVtxFormats();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      vkDeviceWaitIdle(VkLogicalDevice);
      VkReleaseStagingBuffers();
      EXPECT_EQ(VkResourceTracker.buffers.elms(), 0) << "buffers left behind";
      EngineDevice::TearDown();
   }
};

// The data is picked to suit the narrow forms: positions stay within 0.8, UVs run from 0.1 to 0.9,
// and the factor 1.25 turns a radius of 0.8 into unit normals. Bones cycle through 1, 2 and 3,
// each with the full weight of 255.
void SkinnedBall(MeshGeometry &g)
{
   g.createIcoBall(Ball{Vec(0, 0, 0), 0.8f}, 2);
   g.include(VERTEX_NORMAL | VERTEX_UV0 | VERTEX_BONES | VERTEX_WEIGHTS);
   for(Int v = 0; v < g.vtxs(); v++) {
      g.normal()[v] = g.pos()[v] * 1.25f;
      g.uv(0)[v] = Vec2(g.pos()[v].x * 0.5f + 0.5f, g.pos()[v].y * 0.5f + 0.5f);
      g.bones()[v] = {{UShort(1 + v % 3), 0, 0, 0}};
      g.weights()[v] = {{255, 0, 0, 0}};
   }
}

// Copies the bytes while the lock is held. A failed lock marks the test as failed and gives an
// empty vector, so the caller's comparison fails too instead of reading through null.
std::vector<Byte> ReadBack(VtxBuf &vb)
{
   const Byte *const data = vb.lock(BUF_LOCK_READ);
   EXPECT_NE(data, nullptr);
   std::vector<Byte> out;
   if(data) out.assign(data, data + vb.bytes());
   vb.unlock();
   return out;
}

TEST_F(MeshRenderGpu, buffersHoldExactlyThePackedVerticesAndIndices)
{
   MeshGeometry g;
   SkinnedBall(g);
   MeshRender r;
   ASSERT_TRUE(r.create(g, 0x21 | COMPRESS_NORMAL | 0x18));
   ASSERT_NE(r.vb.gpu(), nullptr);
   ASSERT_NE(r.ib.gpu(), nullptr);
   // 0x21 and 0x18 each offer two forms, and the ball's data fits the 16-bit normalised one in
   // both cases.
   EXPECT_EQ(r.compression, COMPRESS_POS_SNORM16 | COMPRESS_NORMAL | COMPRESS_UV_UNORM16);

   std::vector<Byte> packed(size_t(VtxSize(r.components, r.compression)) * size_t(g.vtxs()));
   // The same geometry is packed again on the CPU with the mask and compression that create
   // settled on, so a difference can come only from the upload or the reading back.
   PackVertices(g, r.components, r.compression, packed.data());
   EXPECT_EQ(ReadBack(r.vb), packed);

   std::vector<UShort> indices(size_t(g.tris()) * 3);
   PackIndices(g, true, reinterpret_cast<Byte *>(indices.data()));
   // The comparison below reads two bytes an index, so the width is asserted first.
   ASSERT_TRUE(r.ib.bit16());
   const Byte *const read = r.ib.lock(BUF_LOCK_READ);
   ASSERT_NE(read, nullptr);
   EXPECT_EQ(std::memcmp(read, indices.data(), indices.size() * 2), 0);
   r.ib.unlock();

   r.snapshotBuffers();
   EXPECT_EQ(r.vbId, r.vb.gpu()->id);
   EXPECT_EQ(r.ibId, r.ib.gpu()->id);
   EXPECT_NE(r.vbId, r.ibId);
   Box box, exact;
   ASSERT_TRUE(r.getBox(box));
   exact.from(g.pos(), g.vtxs());
   for(Int a = 0; a < 3; a++) {
      // One step of the signed 16-bit form is 1/32767, so a box read from packed positions may
      // differ from the exact one by that much.
      EXPECT_NEAR((&box.min.x)[a], (&exact.min.x)[a], 1.0f / 32767);
      EXPECT_NEAR((&box.max.x)[a], (&exact.max.x)[a], 1.0f / 32767);
   }
}

TEST_F(MeshRenderGpu, oneKeySharesOneLayout)
{
   MeshGeometry g;
   SkinnedBall(g);
   MeshRender a, b, other;
   // The key is the component mask with the compression. The first two renders agree in both,
   // while the third has the same components with a different compression and must get its own
   // layout.
   ASSERT_TRUE(a.create(g, COMPRESS_POS_HALF));
   ASSERT_TRUE(b.create(g, COMPRESS_POS_HALF));
   ASSERT_TRUE(other.create(g, 0));
   ASSERT_NE(a.vtxFormat, nullptr);
   EXPECT_EQ(a.vtxFormat, b.vtxFormat);
   EXPECT_NE(a.vtxFormat, other.vtxFormat);
   EXPECT_EQ(a.vtxFormat->stride, UInt(VtxSize(a.components, a.compression)));
   EXPECT_EQ(a.vtxFormat->attributes.elms(), 5);   // position, normal, UV 0, bones, weights
}

TEST_F(MeshRenderGpu, remapBonesRewritesTheGpuBuffer)
{
   MeshGeometry g;
   SkinnedBall(g);
   MeshRender r;
   ASSERT_TRUE(r.create(g, COMPRESS_NORMAL));
   const UShort remap[3] = {4, 0xFFFF, 0};         // stored 1 becomes 5, 2 none, 3 becomes 1
   r.remapBones(CMemPtr<UShort>(remap, 3));
   const std::vector<Byte> bytes = ReadBack(r.vb);
   const Int bones = r.vtxOffset(VERTEX_BONES), stride = r.vb.vtxSize();
   const Byte expected[3] = {5, 0, 1};
   // Vertex v holds bone 1 + v % 3, which is looked up at remap[bone - 1] and stored as the result
   // plus one. The weight, four bytes further on, stays 255 even where the bone becomes 0.
   for(Int v = 0; v < g.vtxs(); v++) {
      ASSERT_EQ(bytes[size_t(v * stride + bones)], expected[v % 3]) << "vertex " << v;
      ASSERT_EQ(bytes[size_t(v * stride + bones + 4)], 255);
   }
}

TEST_F(MeshRenderGpu, releaseHandsBothBuffersToTheFrameSlot)
{
   MeshGeometry g;
   SkinnedBall(g);
   MeshRender r;
   ASSERT_TRUE(r.create(g, 0x21));
   // The handles are taken before del, which drops the GPU objects they would otherwise be read
   // from.
   const ULong handles[2] = {Fixture::HandleOf(r.vb.gpu()->buffer), Fixture::HandleOf(r.ib.gpu()->buffer)};
   const ULong generation = r.generation;
   r.del();
   EXPECT_EQ(r.vb.gpu(), nullptr);
   EXPECT_EQ(r.ib.gpu(), nullptr);
   EXPECT_EQ(r.vtxFormat, nullptr);
   EXPECT_EQ(r.generation, generation + 1);
   const auto destroyed = [](ULong h) { for(const uint64_t d : Fixture::DestroyLog::handles) if(d == h) return true; return false; };
   EXPECT_FALSE(destroyed(handles[0]) || destroyed(handles[1])); // they wait for the frames that may read them
   // Both slots are retired, so the test does not depend on which one received the buffers.
   VkRetireFrameSlot(0);
   VkRetireFrameSlot(1);
   EXPECT_TRUE(destroyed(handles[0]) && destroyed(handles[1]));
}

TEST_F(MeshRenderGpu, releaseRetiresTheRenderFromTheSceneAndTheMeshletRegistry)
{
   MeshRender r, first, middle, last;
   GIRT.sceneActive = 1;
   GIRT.texturedInstances.New().render = &r;
   // The released render is put second of four, so that closing the gap must move an entry and
   // cannot pass by merely shortening the list.
   for(const MeshRender *owner : {&first, &r, &middle, &last}) GpuMeshlet.entries.New().render = owner;
   r.del();
   EXPECT_TRUE(GIRT.sceneDirty);
   ASSERT_EQ(GIRT.releasedMeshes.elms(), 1);
   EXPECT_EQ(GIRT.releasedMeshes[0], &r);
   ASSERT_EQ(GpuMeshlet.entries.elms(), 3);
   EXPECT_EQ(GpuMeshlet.entries[0].render, &first);
   EXPECT_EQ(GpuMeshlet.entries[1].render, &last);  // the last entry took the freed place
   EXPECT_EQ(GpuMeshlet.entries[2].render, &middle);
   // These lists are global and hold addresses of this function's locals, so they are emptied
   // before those go out of scope and before another test sees them.
   GpuMeshlet.entries.clear();
   GIRT.texturedInstances.clear();
   GIRT.releasedMeshes.clear();
   GIRT.sceneDirty = 0;
   GIRT.sceneActive = 0;
}

} // namespace
} // namespace TG
