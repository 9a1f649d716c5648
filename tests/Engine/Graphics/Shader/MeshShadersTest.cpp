// Mesh parts' default shaders on lavapipe: "Deferred" and "Position" files holding the techniques
// the default-shader key asks for fill those slots of a part, and the display's refresh walks every
// mesh of the "Mesh" cache, each part at its own level.
#include "File/Caches.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/Staging.h"
#include "Mesh/Mesh.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Display/Techniques.h"
#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/Graphics/Shader/ShaderFileFixture.h"
#include "Engine/Graphics/Shader/ShaderState.h"
#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace TG {
namespace {

// Positions, normals and one texture set: the layout whose keys the files are written for. Selection
// reads only the render's component mask, so the part needs no buffers.
void BallPart(MeshPart &part)
{
   part.render.components = VERTEX_POSITION | VERTEX_NORMAL | VERTEX_UV0;
}

Bool LoadTestMesh(Ptr elm, const Str &)
{
   Mesh &mesh = *static_cast<Mesh *>(elm);
   mesh.create(1);
   mesh.lods.setNum(1);
   mesh.lods[0].parts.setNum(1);
   for(MeshPart *part : {&mesh.parts[0], &mesh.lods[0].parts[0]}) {
      BallPart(*part);
      part->variations.setNum(1);
      part->variations[0].lazyId.setWord(1, 77);   // remembered: the refresh records the level in it
      part->variations[0].lod = 9;
   }
   return true;
}

class MeshShaders : public Fixture::EngineDevice {
protected:
   Fixture::TempFolder folder;
   Fixture::ShaderState state{folder};
   Byte fallback = 0;
   CacheLoadFunc meshLoad = nullptr;

   void SetUp() override
   {
      EngineDevice::SetUp();
      if(HasFatalFailure()) return;
      fallback = D.defaultMaterialFallback;
      D.defaultMaterialFallback = 1;               // parts without a material select the default material's shaders
      meshLoad = MeshCache.load;
   }
   void TearDown() override
   {
      MeshCache.del();
      MeshCache.lockMain();
      MeshCache.load = meshLoad;
      MeshCache.mode = CACHE_FAIL_NULL;
      MeshCache.unlockMain();
      D.defaultMaterialFallback = fallback;
      Fixture::ShaderState::reset();               // the techniques' Vulkan objects go while the device lives
      VkDestroyDescriptorObjects();
      ShutMeshVtxFormats();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      vkDeviceWaitIdle(VkLogicalDevice);
      VkReleaseStagingBuffers();
      EngineDevice::TearDown();
   }

   void write(const char *name, const std::set<std::string> &techniques)
   {
      Fixture::ShaderFileSpec spec;
      if(!techniques.empty()) {
         const Fixture::Words vs = Fixture::Stage(true, {}, {}), ps = Fixture::Stage(false, {}, {});
         const auto bytes = [](const Fixture::Words &w) {
            const Byte *const b = reinterpret_cast<const Byte *>(w.data());
            return std::vector<std::uint8_t>(b, b + w.size() * 4);
         };
         spec.code[ST_VS] = {bytes(vs)};
         spec.code[ST_PS] = {bytes(ps)};
         for(const std::string &t : techniques) {       // a set: sorted, as the lookup expects
            Fixture::ShaderFileSpec::Technique technique{t, {}, {}, {}};
            technique.stages[ST_VS].code = 0;
            technique.stages[ST_PS].code = 0;
            spec.techniques.push_back(technique);
         }
      }
      spec.write((folder.path / "Shader" / "Vulkan" / name).string());
   }

   // The technique names a selection asked the file for, from its warnings.
   static std::set<std::string> Asked(const Fixture::LogLines &log, const std::string &file)
   {
      std::set<std::string> names;
      const std::string head = "Warning: Shader \"", tail = "\" not found in \"" + file + "\", skipping (Technique not found in shader.)";
      for(const std::string &l : log.all())
         if(l.rfind(head, 0) == 0 && l.size() > head.size() + tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0)
            names.insert(l.substr(head.size(), l.size() - head.size() - tail.size()));
      return names;
   }
};

TEST_F(MeshShaders, theFilesTechniquesFillTheDeferredAndPositionSlots)
{
   write("Deferred", {});
   write("Position", {});
   std::set<std::string> deferred, position;
   {
      Fixture::LogLines log;
      MeshPart probe;
      BallPart(probe);
      probe.setShader(0);
      for(Shader *s : probe.variation.shaders) EXPECT_EQ(s, nullptr);
      deferred = Asked(log, "Deferred");
      position = Asked(log, "Position");
   }
   ASSERT_FALSE(deferred.empty());
   ASSERT_FALSE(position.empty());
   Fixture::ShaderState::reset();                  // the files read again
   write("Deferred", deferred);
   write("Position", position);

   MeshPart part;
   BallPart(part);
   part.variations.setNum(1);                      // a loaded entry without material: the same key
   part.setShader(0);
   for(const MeshPart::Variation *v : {&part.variation, &part.variations[0]}) {
      ASSERT_NE(v->shaders[0], nullptr) << "deferred";
      EXPECT_NE(v->shaders[9], nullptr) << "position";
      EXPECT_EQ(v->shaders[3], nullptr) << "no \"Overlay\" file";
      EXPECT_EQ(v->drawMaterial, &MaterialDefault);
   }
   EXPECT_EQ(part.variation.shaders[0], part.variations[0].shaders[0]);
}

TEST_F(MeshShaders, theDisplayRefreshesEveryPartOfACachedMeshAtItsLevel)
{
   write("Deferred", {});
   write("Position", {});
   std::set<std::string> deferred, position;
   {
      Fixture::LogLines log;
      MeshPart probe;
      BallPart(probe);
      probe.setShader(0);
      probe.setShader(1);
      deferred = Asked(log, "Deferred");
      position = Asked(log, "Position");
   }
   Fixture::ShaderState::reset();
   write("Deferred", deferred);
   write("Position", position);

   MeshCache.setType<Mesh>(LoadTestMesh);
   Mesh *const mesh = static_cast<Mesh *>(MeshCache.require(u"Refreshed"));
   ASSERT_NE(mesh, nullptr);
   ASSERT_EQ(mesh->lodCount(), 2);
   D.resetMeshShaders();
   for(Int l = 0; l < 2; l++) {
      SCOPED_TRACE(testing::Message() << "level " << l);
      const MeshPart &part = mesh->lod(l).parts[0];
      EXPECT_NE(part.variation.shaders[0], nullptr);
      EXPECT_NE(part.variation.shaders[9], nullptr);
      EXPECT_EQ(part.variations[0].lod, l);
      EXPECT_TRUE(part.variations[0].lazyId.is());
   }
   MeshCache.decRef(mesh);
}

} // namespace
} // namespace TG
