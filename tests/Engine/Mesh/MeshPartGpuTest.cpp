// Mesh parts over GPU buffers on lavapipe: read-back of device-local buffers in every stored form,
// part copies through buffer locks (with the meshlet payload's draw data), the rebuild when a lock
// fails, and component removal from a part that kept only its render.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Gpu/Staging.h"
#include "Mesh/Mesh.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "ReadBackCases.h"

#include <cstring>
#include <vector>

namespace TG {
namespace {

// Uploads small meshes and compares what the GPU buffers hold after a part is copied, rebuilt or
// stripped of a component. A shared helper locks a buffer for reading and returns its bytes, so
// two buffers, or a buffer and vertices packed on the CPU, can be compared as plain vectors.
// Teardown is ordered: layouts, frame slots and staging buffers are released before the tracked
// buffers are counted, and the base class shuts down last.
class MeshPartGpu : public Fixture::EngineDevice {
protected:
   void TearDown() override
   {
      ShutMeshVtxFormats();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      vkDeviceWaitIdle(VkLogicalDevice);
      VkReleaseStagingBuffers();
      // The parts are locals of the test bodies and are already destroyed here, so a buffer still
      // tracked was leaked.
      EXPECT_EQ(VkResourceTracker.buffers.elms(), 0) << "buffers left behind";
      EngineDevice::TearDown();
   }
};

// Copies the bytes out before unlocking, because the locked pointer must not be used afterwards. A
// refused lock is reported as a failure and gives an empty vector, so the test goes on without
// reading through null.
template<typename Buffer> std::vector<Byte> ReadBack(Buffer &b)
{
   const Byte *const data = b.lock(BUF_LOCK_READ);
   EXPECT_NE(data, nullptr);
   std::vector<Byte> out;
   if(data) out.assign(data, data + b.bytes());
   b.unlock();
   return out;
}

void BallPart(MeshGeometry &g)
{
   g.createIcoBall(Ball{Vec(0, 0, 0), 0.8f}, 1);
   // The normal and UV arrays have to exist before the loop writes to them.
   g.include(VERTEX_NORMAL | VERTEX_UV0);
   for(Int v = 0; v < g.vtxs(); v++) {
      // The ball has radius 0.8 and is centred on the origin, so position times 1.25 has length 1
      // and no normalising is needed. The UVs map -0.8..0.8 to 0.1..0.9, inside the unit square.
      g.normal()[v] = g.pos()[v] * 1.25f;
      g.uv(0)[v] = Vec2(g.pos()[v].x * 0.5f + 0.5f, g.pos()[v].y * 0.5f + 0.5f);
   }
}

TEST_F(MeshPartGpu, readBackDownloadsEveryStoredForm)
{
   MeshGeometry g;
   meshtest::EveryComponent(g);
   meshtest::ExpectReadBackInEveryForm(g);
}

TEST_F(MeshPartGpu, copyDuplicatesBuffersAndThePayloadsDrawData)
{
   MeshPart source;
   BallPart(source.geometry);
   ASSERT_TRUE(source.render.create(source.geometry, 0x21 | COMPRESS_NORMAL | 0x18));
   source.setName("ball");
   MeshRender &s = source.render;
   s.meshlets.setNum(2);
   // Records are zeroed whole so that fields the test does not set have known values. The marker
   // values that follow sit in the last element of each array, where a copy that stopped short
   // would miss them.
   std::memset(static_cast<void *>(s.meshlets.data()), 0, size_t(s.meshlets.elms()) * sizeof(Meshlet));
   s.meshlets[1].vertexCount = 42;
   s.meshletVertices.setNum(3); s.meshletVertices[2] = 7;
   s.meshletTriangles.setNum(5); s.meshletTriangles[4] = 9;
   s.meshletBones.setNum(1); s.meshletBones[0] = 3;
   s.lodGroups.setNum(1); std::memset(static_cast<void *>(s.lodGroups.data()), 0, sizeof(MeshletGroup)); s.lodGroups[0].memberCount = 2;
   s.groupMembers.setNum(2); s.groupMembers[1] = 1;
   // From here on, fields the copy must not take over get non-default values too; otherwise
   // finding them empty or zero in the copy would prove nothing.
   s.qVerts.setNum(4);
   s.sourceName = "source.mesh";
   s.lodLevels = 2; s.skinned = 1;
   s.validatedGeneration = s.generation; s.meshletsValid = 1; s.boneCount = 4;

   MeshPart copy;
   copy.copy(source);
   const MeshRender &c = copy.render;
   ASSERT_NE(c.vb.gpu(), nullptr);
   ASSERT_NE(c.ib.gpu(), nullptr);
   // Separate GPU buffers with equal bytes: the copy shares nothing with its source.
   EXPECT_NE(c.vb.gpu(), s.vb.gpu());
   EXPECT_EQ(ReadBack(copy.render.vb), ReadBack(source.render.vb));
   EXPECT_EQ(ReadBack(copy.render.ib), ReadBack(source.render.ib));
   EXPECT_EQ(c.ib.bit16(), s.ib.bit16());
   EXPECT_EQ(c.compression, s.compression);
   EXPECT_EQ(c.triCount, s.triCount);
   EXPECT_EQ(c.components, s.components);
   EXPECT_EQ(c.vtxFormat, s.vtxFormat);
   EXPECT_STREQ(copy.name, "ball");

   ASSERT_EQ(c.meshlets.elms(), 2);
   EXPECT_EQ(c.meshlets[1].vertexCount, 42);
   EXPECT_EQ(c.meshletVertices[2], 7u);
   EXPECT_EQ(c.meshletTriangles[4], 9);
   EXPECT_EQ(c.meshletBones[0], 3);
   EXPECT_EQ(c.lodGroups[0].memberCount, 2);
   EXPECT_EQ(c.groupMembers[1], 1u);
   EXPECT_EQ(c.lodLevels, 2);
   EXPECT_EQ(c.skinned, 1);
   EXPECT_EQ(c.qVerts.elms(), 0) << "the loader's quantised words stay behind";
   EXPECT_EQ(c.sourceName.length(), 0);
   // Validation does not carry over: the copy starts as unchecked, and its buffer ids below name
   // its own buffers, not the source's.
   EXPECT_EQ(c.validatedGeneration, 0u);
   EXPECT_EQ(c.meshletsValid, 0);
   EXPECT_EQ(c.boneCount, 0u);
   EXPECT_EQ(c.vbId, c.vb.gpu()->id);
   EXPECT_EQ(c.ibId, c.ib.gpu()->id);

   // The same copy without a payload: one raise less.
   MeshPart plain, plainCopy;
   plain.geometry.copy(source.geometry, COMPONENTS_ALL);
   ASSERT_TRUE(plain.render.create(plain.geometry, 0));
   MeshPart payloadCopy;
   // Both targets start at the same generation, so only the difference counts: if the plain copy
   // ends at n, the one with a payload ends at n + 1, however many raises a copy makes.
   const ULong before = payloadCopy.render.generation;
   ASSERT_EQ(plainCopy.render.generation, before);
   payloadCopy.copy(source);
   plainCopy.copy(plain);
   EXPECT_EQ(payloadCopy.render.generation, plainCopy.render.generation + 1);
   EXPECT_EQ(plainCopy.render.vbId, 0u) << "no snapshot without meshlets";
}

TEST_F(MeshPartGpu, aFailedLockRebuildsTheCopyFromItsGeometry)
{
   MeshPart source;
   BallPart(source.geometry);
   ASSERT_TRUE(source.render.create(source.geometry, COMPRESS_POS_SNORM16 | COMPRESS_NORMAL));
   // Both position bits in the source's byte: the rebuild drops both rather than choose.
   source.render.compression = 0x21 | COMPRESS_NORMAL;
   ASSERT_NE(source.render.vb.lock(BUF_LOCK_WRITE), nullptr); // a read lock inside a write lock is refused
   MeshPart copy;
   copy.copy(source);
   // The write lock is held through the whole copy, so the source's vertex buffer cannot be read
   // and the vertices have to come from the geometry.
   source.render.vb.unlock();

   EXPECT_EQ(copy.render.compression, COMPRESS_NORMAL);
   ASSERT_EQ(copy.render.vb.vtxs(), source.geometry.vtxs());
   // The expected bytes are packed on the CPU from the same geometry with only the normal flag, so
   // the comparison also proves that positions were stored uncompressed.
   std::vector<Byte> packed(size_t(VtxSize(copy.render.components, COMPRESS_NORMAL)) * size_t(source.geometry.vtxs()));
   PackVertices(source.geometry, source.geometry.components() & 0x3FFF, COMPRESS_NORMAL, packed.data());
   EXPECT_EQ(ReadBack(copy.render.vb), packed);
   EXPECT_EQ(copy.render.triCount, source.geometry.tris());
   EXPECT_EQ(copy.geometry.vtxs(), source.geometry.vtxs());
}

TEST_F(MeshPartGpu, excludeOnARenderOnlyPartRebuildsItWithoutTheComponent)
{
   MeshPart part;
   BallPart(part.geometry);
   ASSERT_TRUE(part.render.create(part.geometry, COMPRESS_NORMAL));
   // Counts and positions are saved now, since deleting the geometry frees the arrays they come
   // from.
   const Int vertices = part.geometry.vtxs(), triangles = part.render.triCount;
   std::vector<Vec> positions(part.geometry.pos(), part.geometry.pos() + vertices);
   part.geometry.del();

   part.exclude(VERTEX_NORMAL);
   // The rebuild had only the render to work from, and it must leave the part's geometry as empty
   // as it was.
   EXPECT_EQ(part.geometry.vtxs(), 0);
   EXPECT_EQ(part.geometry.components(), 0u);
   EXPECT_EQ(part.render.components, VERTEX_POSITION | VERTEX_UV0);
   // The flags do not mirror the components: the normal flag stays although the normals are gone,
   // and COMPRESS_TAN_BIN is present although create was given only COMPRESS_NORMAL.
   EXPECT_EQ(part.render.compression, COMPRESS_NORMAL | COMPRESS_TAN_BIN);
   EXPECT_EQ(part.render.triCount, triangles);
   const MeshGeometry back(part.render);
   ASSERT_EQ(back.vtxs(), vertices);
   // Position compression was never asked for, so positions must survive the round trip exactly.
   for(Int v = 0; v < vertices; v++) meshtest::ExpectNear(back.pos()[v], positions[size_t(v)], 0);

   part.exclude(VERTEX_COLOR);                     // nothing of it anywhere: unchanged
   EXPECT_EQ(part.render.components, VERTEX_POSITION | VERTEX_UV0);
}

TEST_F(MeshPartGpu, setShaderClampsTheLevelOfRememberedVariations)
{
   // Levels are clamped to 0..255 before being stored in a byte. A plain cast would turn 300 into
   // 44 and -4 into 252.
   const struct { Int level; Byte lod; } cases[] = {{300, 255}, {-4, 0}, {17, 17}};
   for(const auto &c : cases) {
      SCOPED_TRACE(testing::Message() << "level " << c.level);
      MeshPart part;
      part.variation.lod = 5;
      part.variations.setNum(3);
      // A non-zero id marks entries 0 and 2 as remembered but not loaded, and only such entries
      // take the level.
      for(const Int i : {0, 2}) part.variations[i].lazyId.setWord(2, UInt(i + 1));
      part.variations[1].lod = 6;                  // loaded (no material): selected, its level untouched
      part.setShader(c.level);
      EXPECT_EQ(part.variations[0].lod, c.lod);
      EXPECT_EQ(part.variations[2].lod, c.lod);
      EXPECT_TRUE(part.variations[0].lazyId.is()) << "the material stays unloaded";
      EXPECT_EQ(part.variations[1].lod, 6);
      EXPECT_EQ(part.variation.lod, 5);
      EXPECT_EQ(part.variations[1].drawMaterial, &MaterialDefault);
   }
}

} // namespace
} // namespace TG
