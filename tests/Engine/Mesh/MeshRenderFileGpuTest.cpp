// MeshRender sections loaded on lavapipe: the GPU buffers hold exactly the file's bytes, the meshlet
// payload is checked through buffer read-backs as it is headless, and release leaves nothing behind.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Gpu/VertexFormat.h"
#include "File/File.h"
#include "Mesh/MeshRender.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "MeshFixtures.h"

#include <cstring>
#include <vector>

namespace TG {
namespace {

namespace mf = MeshFixtures;

// Builds mesh sections in memory, loads them and compares the resulting GPU buffers with the bytes
// that went in. A damaged meshlet payload costs the render its meshlets but not its buffers, and
// the load still succeeds. The report counters are global, so setup saves and raises them and
// teardown puts them back, then releases layouts, frame slots and staging buffers before counting
// what is left.
class MeshRenderFileGpu : public Fixture::EngineDevice {
protected:
   Int savedReject = 0, savedMismatch = 0;
   void SetUp() override
   {
      EngineDevice::SetUp();
      // The exchange stores the new count and returns the old one in a single step, ready for
      // teardown to restore.
      savedReject = MeshletRejectReports.exchange(9);  // quiet: the lines are the headless tests' business
      savedMismatch = MeshletMismatchReports.exchange(9);
   }
   void TearDown() override
   {
      MeshletRejectReports = savedReject;
      MeshletMismatchReports = savedMismatch;
      ShutMeshVtxFormats();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      vkDeviceWaitIdle(VkLogicalDevice);
      VkReleaseStagingBuffers();
      EXPECT_EQ(VkResourceTracker.buffers.elms(), 0) << "buffers left behind";
      EngineDevice::TearDown();
   }
};

template<typename B> std::vector<std::uint8_t> ReadBack(B &buffer)
{
   const Byte *const data = buffer.lock(BUF_LOCK_READ);
   EXPECT_NE(data, nullptr);
   std::vector<std::uint8_t> out;
   // The copy is made while the lock is held; a null pointer leaves the vector empty.
   if(data) out.assign(data, data + buffer.bytes());
   buffer.unlock();
   return out;
}

Bool Load(MeshRender &r, const mf::Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return r.load(f);
}

TEST_F(MeshRenderFileGpu, loadedBuffersHoldTheFileBytesAndThePayloadIsChecked)
{
   mf::Render ball = mf::Ball(10);
   // Skinning comes before Build because the payload is derived from the finished ball, and
   // quantising needs both.
   mf::Skin(ball);
   mf::Payload p = mf::Build(ball, 2, true);
   mf::Quantise(p, ball);
   MeshRender r;
   ASSERT_TRUE(Load(r, mf::Section(13, ball, &p)));
   ASSERT_NE(r.vb.gpu(), nullptr);
   ASSERT_NE(r.ib.gpu(), nullptr);
   ASSERT_NE(r.vtxFormat, nullptr);
   EXPECT_TRUE(r.hasMeshlets());
   EXPECT_EQ(r.boneCount, 5u);
   EXPECT_EQ(r.vbId, r.vb.gpu()->id);
   EXPECT_EQ(ReadBack(r.vb), ball.vertices);
   EXPECT_EQ(ReadBack(r.ib), ball.indexBytes());

   // Moving one meshlet's centre by 0.001 is enough for the check against the vertices to drop the
   // whole payload. The section is otherwise the same.
   p.meshlets[2].center[1] += 1e-3f;
   MeshRender rejected;
   ASSERT_TRUE(Load(rejected, mf::Section(13, ball, &p)));
   EXPECT_FALSE(rejected.hasMeshlets());
   EXPECT_NE(rejected.vb.gpu(), nullptr) << "the classic buffers stay";

   // Both renders are deleted explicitly, and the null buffer shows that del lets go of it without
   // waiting for the destructor.
   r.del();
   rejected.del();
   EXPECT_EQ(r.vb.gpu(), nullptr);
}

TEST_F(MeshRenderFileGpu, anEmptySectionMakesNoBuffersAndNoLayout)
{
   MeshRender r;
   ASSERT_TRUE(Load(r, mf::Section(13, mf::Render{})));
   EXPECT_EQ(r.vb.gpu(), nullptr);
   EXPECT_EQ(r.ib.gpu(), nullptr);
   EXPECT_EQ(r.vtxFormat, nullptr);
   // The same render is loaded again, so an empty load must not stop a later one from getting its
   // layout.
   ASSERT_TRUE(Load(r, mf::Section(13, mf::Grid(2))));
   EXPECT_NE(r.vtxFormat, nullptr) << "a section with vertices gets its layout";
}

} // namespace
} // namespace TG
