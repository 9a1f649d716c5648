// The compiled "Effects 3D" and "Mesh Overlay" of the engine pak the build packs: a decal whose
// material has a colour map gets every one of its shaders from "Effects 3D", shared with the next
// decal of the same kind, their pipeline objects built on lavapipe with the validation layer
// watching; an overlay gets its "Mesh Overlay" technique.
#include "File/File.h"
#include "File/PakSet.h"
#include "Game/Decals.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Mesh/Mesh.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/LogLines.h"

#include <gtest/gtest.h>

#include <string>

namespace TG {
namespace {

class DecalShaderFile : public Fixture::EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      if(HasFatalFailure()) return;
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      Materials.mode = ImageCache.mode = CACHE_FAIL_DUMMY;   // a material and its maps by name, without files
      id.b[0] = 0x61;
      material.setById(id);
      ASSERT_TRUE(material);
   }
   void TearDown() override
   {
      for(Shader *&s : DecalShaders) s = nullptr;
      DecalParams = DecalAnim = DecalAngle = nullptr;
      material.clear();
      Materials.del();
      ImageCache.del();
      Materials.mode = modes[0];
      ImageCache.mode = modes[1];
      ShaderFileCache.del();
      ShutShaderParams();                  // the buffers' rings go before the device
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      VkDestroyDescriptorObjects();
      Paks.del();
      EngineDevice::TearDown();
   }
   Byte modes[2] = {Materials.mode, ImageCache.mode};
   UID id{};
   MaterialPtr material;
};

TEST_F(DecalShaderFile, decalsOfOneKindShareShadersThatBuild)
{
   material->texture[0].requireName(u"colour.img");
   material->texture[1].requireName(u"normal.img");
   const LogLines log;
   const auto record = [&] {
      std::string b(1 + 1 + 16 + 48, '\0');
      b += char(1);
      b += char(id.b[0]);
      return b;
   }();
   Decal a, b;
   File fa(record.data(), Long(record.size())), fb(record.data(), Long(record.size()));
   ASSERT_TRUE(a.load(fa));
   ASSERT_TRUE(b.load(fb));
   for(Int pass = 0; pass < 3; pass++)
      for(Int n = 0; n < 2; n++)
         for(Int j = 0; j < 2; j++)
         {
            Shader *const s = a.shaders[pass][n][j];
            ASSERT_TRUE(s) << pass << n << j;
            EXPECT_EQ(s, b.shaders[pass][n][j]);
            EXPECT_TRUE(s->pipelineLayout && s->modules[ST_VS] && s->modules[ST_PS]) << s->name.data();
         }
   EXPECT_STREQ(a.shaders[0][1][0]->name.data(), "Decal01110");   // pass 0 with the normal map
   EXPECT_STREQ(a.shaders[1][0][1]->name.data(), "Decal10101");
   EXPECT_TRUE(DecalParams && DecalAnim && DecalAngle);
   for(const std::string &line : log.all()) ADD_FAILURE() << line;
}

TEST_F(DecalShaderFile, anOverlayGetsItsTechnique)
{
   material->texture[0].requireName(u"colour.img");
   material->texture[2].requireName(u"third.img");
   MeshOverlay src;
   src.parts.setNum(1);
   src.material = material;
   File f;
   f.writeMemBlocks(256);
   ASSERT_TRUE(src.save(f));
   f.setPos(0);
   MeshOverlay o;
   ASSERT_TRUE(o.load(f));
   ASSERT_TRUE(o.shader);
   EXPECT_STREQ(o.shader->name.data(), "002");
   EXPECT_TRUE(o.shader->pipelineLayout);
}

// The world's mesh group operations on a device: every part of every level gets its buffers, and
// the box covers the meshes that hold geometry.
TEST_F(DecalShaderFile, aMeshGroupBuildsEveryPartAndBoxesItsGeometry)
{
   const auto triangle = [](MeshPart &p, Flt x) {
      p.geometry.create(3, 0, 1, 0, 0x1 | 0x200000);
      p.geometry.pos()[0] = {x, 0, 0}; p.geometry.pos()[1] = {x + 1, 0, 0}; p.geometry.pos()[2] = {x, 2, 1};
      p.geometry.triVtx()[0] = {0, 1, 2};
   };
   MeshGroup g;
   g.meshes.setNum(3);
   g.meshes[0].create(2);
   triangle(g.meshes[0].parts[0], 0);
   triangle(g.meshes[0].parts[1], 4);
   g.meshes[0].lods.setNum(1);
   g.meshes[0].lods[0].parts.setNum(1);
   triangle(g.meshes[0].lods[0].parts[0], 0);
   g.meshes[1].create(1);                                     // no geometry: left out of the box
   g.meshes[2].create(1);
   triangle(g.meshes[2].parts[0], -3);
   g.createRenderAll();
   for(MeshPart *p : {&g.meshes[0].parts[0], &g.meshes[0].parts[1], &g.meshes[0].lods[0].parts[0], &g.meshes[2].parts[0]})
   {
      EXPECT_EQ(p->render.vb.vtxs(), 3);
      EXPECT_EQ(p->render.ib.inds(), 3);
      EXPECT_TRUE(p->render.vb.gpu());
   }
   EXPECT_TRUE(g.setBox());
   // x -3..5, y 0..2, z 0..1
   EXPECT_FLOAT_EQ(g.ext.x, 4);    EXPECT_FLOAT_EQ(g.center.x, 1);
   EXPECT_FLOAT_EQ(g.ext.y, 1);    EXPECT_FLOAT_EQ(g.center.y, 1);
   EXPECT_FLOAT_EQ(g.ext.z, 0.5f); EXPECT_FLOAT_EQ(g.center.z, 0.5f);
}

} // namespace
} // namespace TG
