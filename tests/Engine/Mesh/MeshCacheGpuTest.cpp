// A mesh file loaded through the "Mesh" cache on lavapipe: its parts come out draw-ready (GPU
// buffers with their vertex formats), and releasing the last reference leaves no buffer behind.
#include "File/Caches.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Gpu/VertexFormat.h"
#include "Mesh/Mesh.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/TempFolder.h"
#include "MeshFileFixtures.h"

#include <fstream>

namespace TG {
namespace {

namespace mf = MeshFixtures;

// Teardown order matters: cached meshes go first, then the vertex formats, then both frame slots
// are retired and the device is idle before the staging buffers go. The buffer count is read after
// that, and the base class ends last.
class MeshCacheGpu : public Fixture::EngineDevice {
protected:
   Fixture::TempFolder folder;
   void TearDown() override
   {
      MeshCache.del();
      ShutMeshVtxFormats();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      vkDeviceWaitIdle(VkLogicalDevice);
      VkReleaseStagingBuffers();
      EXPECT_EQ(VkResourceTracker.buffers.elms(), 0) << "buffers left behind";
      EngineDevice::TearDown();
   }
};

TEST_F(MeshCacheGpu, aCachedMeshIsDrawReadyAndReleasedWhole)
{
   mf::Body body;
   mf::Part part = mf::TrianglePart();
   part.render = mf::Section(13, mf::Grid(4));
   body.levels.push_back({0, 0, {part, part}});
   body.levels.push_back({0, 100, {part}});
   const mf::Bytes bytes = mf::MeshFile(body);
   const std::string path = folder / "plate.mesh";
   // The stream is a temporary, so the file is closed at the end of this statement, before the
   // cache opens it.
   std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));

   Mesh *const m = static_cast<Mesh *>(MeshCache.get(Str(path.c_str()).data()));
   ASSERT_NE(m, nullptr);
   ASSERT_EQ(m->lodCount(), 2);
   for(Int l = 0; l < m->lodCount(); l++)
      for(Int p = 0; p < m->lod(l).parts.elms(); p++) {
         const MeshPart &mp = m->lod(l).parts[p];
         EXPECT_NE(mp.render.vtxFormat, nullptr);
         // Grid(4) is 4 by 4 squares of two triangles each, which makes 32.
         EXPECT_EQ(mp.render.triCount, 32);
         EXPECT_NE(mp.variation.drawMaterial, nullptr) << "a default material stands in for the missing one";
      }
   EXPECT_GT(VkResourceTracker.buffers.elms(), 0);
   // This gives back the reference that get took, before the cache is emptied.
   MeshCache.decRef(m);
   MeshCache.del();
   // The steps of TearDown are repeated here while the vertex formats still exist, so the count
   // shows that the mesh itself left nothing.
   VkRetireFrameSlot(0);
   VkRetireFrameSlot(1);
   vkDeviceWaitIdle(VkLogicalDevice);
   VkReleaseStagingBuffers();
   EXPECT_EQ(VkResourceTracker.buffers.elms(), 0);
}

} // namespace
} // namespace TG
