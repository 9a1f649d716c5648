// What the renderer's release leaves of the environment module and the GI object on lavapipe:
// buffers zeroed through their mapping, meshes and images released, shader slots and constants
// detached by name.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Gpu/VertexFormat.h"
#include "Graphics/Lighting/Clouds.h"
#include "Graphics/Lighting/EnvState.h"
#include "Graphics/Lighting/Sky.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/Lighting/Vsm.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Mesh/MeshGeometry.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/Graphics/Shader/ShaderState.h"
#include "Engine/TempFolder.h"
#include "MainShaderFixture.h"

#include <cstring>
#include <vector>

namespace TG {
namespace {

// Fills the environment module, the procedural clouds and the GI object with real GPU resources,
// calls their release functions, and compares handles, mapped bytes, reference counts and state
// words with what should remain. The state under test is global, so it passes from one test to the
// next unless it is put back. TearDown therefore runs the releases again and then requires the
// resource tracker to hold no image or buffer, which makes each test a leak check too. GIUnlink
// adds a shader file with the GI names, so that constants and image slots can be looked up by
// name.
class LightingRelease : public Fixture::EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      // A failed ASSERT in the base SetUp returns from that function alone, so this check is
      // needed before the physical device is used.
      if(HasFatalFailure()) return;
      ImageTypeUsageFill(gpu.physicalDevice);
   }
   void TearDown() override
   {
      // The releases are repeated here so that a test stopped early by an ASSERT still leaves
      // nothing behind. EnvDel must come before the page demand buffers are destroyed, because it
      // zeroes them through their mapping.
      GI.unlinkShaderParams();
      EnvDel();
      for(VsmFeedbackSlot &slot : VsmFeedbackSlots) VkDestroyBuffer(slot.pageDemand);
      ShutMeshVtxFormats();
      for(Int slot = 0; slot < VkFrameSlots; slot++) VkRetireFrameSlot(slot);
      vkDeviceWaitIdle(VkLogicalDevice);
      VkReleaseStagingBuffers();
      // The tracker is read after the frame slots are retired, the device is idle and the staging
      // buffers are gone, but before the base TearDown takes the device away.
      EXPECT_EQ(VkResourceTracker.images.elms(), 0) << "an image outlived the release";
      EXPECT_EQ(VkResourceTracker.buffers.elms(), 0) << "a buffer outlived the release";
      EngineDevice::TearDown();
   }
   // An ASSERT in this helper leaves the helper and not the calling test: the failure is recorded,
   // yet the caller goes on with an image that has no handle.
   void gpuImage(TG::Image &image)
   {
      ASSERT_TRUE(image.createEx(4, 4, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 1, nullptr, 0));
      ASSERT_NE(image.vkImage, nullptr);
   }
};

TEST_F(LightingRelease, environmentReleaseZeroesPageDemandAndReleasesMeshesAndImages)
{
   for(VsmFeedbackSlot &slot : VsmFeedbackSlots)
   {
      slot.pageDemand = VkCreateBuffer(VsmPageDemandBytes, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true, nullptr, "page demand");
      ASSERT_NE(slot.pageDemand, nullptr);
      ASSERT_NE(slot.pageDemand->mapped, nullptr);
      // A non-zero pattern goes in first, so the zeros found after EnvDel must have been written
      // by it and can't be fresh memory.
      std::memset(slot.pageDemand->mapped, 0xA5, VsmPageDemandBytes);
   }
   for(MeshRender &mesh : EnvMeshes)
   {
      MeshGeometry ball;
      ball.createIcoBall(Ball{Vec(0, 0, 0), 1}, 1);
      ASSERT_TRUE(mesh.create(ball, 0));
      ASSERT_NE(mesh.vb.gpu(), nullptr);
   }
   gpuImage(EnvModuleImage);
   for(ImageRT &image : EnvImages) gpuImage(image);

   EnvDel();
   const std::vector<Byte> zeros(VsmPageDemandBytes, 0);
   for(const VsmFeedbackSlot &slot : VsmFeedbackSlots)
   {
      ASSERT_NE(slot.pageDemand, nullptr) << "the buffers belong to the feedback slots: only their contents go";
      EXPECT_EQ(std::memcmp(slot.pageDemand->mapped, zeros.data(), zeros.size()), 0);
   }
   for(const MeshRender &mesh : EnvMeshes)
   {
      EXPECT_EQ(mesh.vb.gpu(), nullptr);
      EXPECT_EQ(mesh.triCount, 0);
   }
   EXPECT_EQ(EnvModuleImage.vkImage, nullptr);
   for(const ImageRT &image : EnvImages) EXPECT_EQ(image.vkImage, nullptr);
}

// The procedural clouds' reset with uploaded textures in use: the sky targets released first, the
// per-view records' render targets and the five textures gone.
TEST_F(LightingRelease, cloudResetReleasesSkyTargetsViewsAndTextures)
{
   {
      // The target is a local of this block, while SkyTargets holds a counted pointer to it. The
      // reset has to bring refs from 1 back to 0 before the block ends and the target is
      // destroyed.
      ImageRT skyTarget;
      ASSERT_TRUE(skyTarget.ensureRT(4, 4, IMAGE_R8G8B8A8, IMAGE_RT));
      SkyTargets[0] = &skyTarget;
      ASSERT_EQ(skyTarget.refs, 1);
      for(TG::Image &texture : CloudV2.textures) gpuImage(texture);
      for(Int v = 0; v < 2; v++)
      {
         CloudV2View &view = CloudV2Views.New();
         // A new record starts with frame at -1 and the first byte at 255, not at zero.
         EXPECT_EQ(view.frame, -1);
         EXPECT_EQ(view.bytes[0], 255);
         ASSERT_TRUE(view.single.ensureRT(4, 4, IMAGE_R8G8B8A8, IMAGE_RT));
         for(auto &pair : view.pairs) for(ImageRT &target : pair) ASSERT_TRUE(target.ensureRT(8, 8, IMAGE_R8G8B8A8, IMAGE_RT));
      }
      CloudV2.active = 1;
      CloudV2.stateWord = CloudV2.stateAfter = 5;
      CloudV2.flags2[1] = 1;

      CloudV2.reset();
      EXPECT_EQ(SkyTargets[0].get(), nullptr);
      EXPECT_EQ(skyTarget.refs, 0);
      EXPECT_EQ(CloudV2Views.elms(), 0);
      for(const TG::Image &texture : CloudV2.textures) EXPECT_EQ(texture.vkImage, nullptr);
      EXPECT_EQ(CloudV2.active, 0);
      EXPECT_EQ(CloudV2.stateWord, 0);
      EXPECT_EQ(CloudV2.stateAfter, 0);
      EXPECT_EQ(CloudV2.flags2[1], 0);
      EXPECT_EQ(CloudV2.flags2[0], 1) << "the first of the pair stays";
   }
   // CloudV2 is global, so these two flags are set by hand for whatever test runs next in the
   // process.
   CloudV2.flags[0] = 0;
   CloudV2.flags2[0] = 1;
}

// The same list declares the slots in the shader file, binds them and counts them, so a name added
// here is covered by all three steps.
CChar8 *const ImageNames[] = {"GIAtlas", "GIMoments", "GISSGI", "GIHalf", "GIGBufAlb", "GIGBufNrm", "GIProbeDemand",
                              "GIProbeWork", "GIProbeState", "GIProbeTraceState", "GIScreenProbeRaw",
                              "GIScreenProbeHistory", "GIScreenProbeTemporal",
                              "GICube0", "GICube1", "GICube2", "GICube3", "GICube4", "GICube5",
                              "GINrm0", "GINrm1", "GINrm2", "GINrm3", "GINrm4", "GINrm5",
                              "GIDepth0", "GIDepth1", "GIDepth2", "GIDepth3", "GIDepth4", "GIDepth5"};
CChar8 *const ParamNames[] = {"SSGIParams0", "GIHalfParams1", "GIAdaptiveParams4"};

// A synthetic "Main" that also declares the GI constants (32 bytes each) and image slots; the GI
// images bound to every slot, the constants filled.
class GIUnlink : public LightingRelease {
protected:
   void SetUp() override
   {
      LightingRelease::SetUp();
      if(HasFatalFailure()) return;
      Fixture::ShaderFileSpec spec = Fixture::MainShaderFile{}.spec();
      // The constants start at bytes 0, 64 and 128 and take 32 bytes each, so the last one ends at
      // 160 of the 192 bytes.
      Fixture::ShaderFileSpec::Buffer params{"GIFixture", 3 * 64, 255, {}};
      for(Int i = 0; i < 3; i++) params.constants.push_back({ParamNames[i], 32, 32, 0, {{0, i * 64, 32}}, 0, 0, {}});
      spec.buffers.push_back(params);
      for(CChar8 *name : ImageNames) spec.images.push_back(name);
      // The file has to be on disk before the cache is asked for it, and the lookups by name
      // further down work only once it is loaded.
      spec.write((folder.path / "Shader" / "Vulkan" / "Main").string());
      file = static_cast<ShaderFile *>(ShaderFileCache.require(u"Main", nullptr, false));
      ASSERT_NE(file, nullptr);
      gpuImage(GI.atlas);
      gpuImage(GI.probeDemand);
      gpuImage(GI.probeImages[1]);
      // This target never gets a GPU image; the tests watch its reference count alone.
      GI.halfTargets[0] = &target;
      GI.created = GI.filled = true;
      GI._next_probe[0] = 9;
      for(Int i = 0; i < Int(std::size(ImageNames)); i++)
      {
         ShaderImage *const slot = FindShaderImage(ImageNames[i]);
         ASSERT_NE(slot, nullptr) << ImageNames[i];
         // Even indexes get probeDemand and odd ones the atlas, so a release that looked for one
         // particular image would leave about half of the slots bound.
         slot->set(i % 2 ? &GI.atlas : &GI.probeDemand);
      }
      for(CChar8 *name : ParamNames)
      {
         ShaderParam *const param = FindShaderParam(name);
         ASSERT_NE(param, nullptr) << name;
         std::memset(param->data, 0xAB, 32);
         *param->changed = false;
      }
   }
   // The constants and slots are unlinked while the shader state still exists, then that state is
   // reset, and only then does the base class take the device down.
   void TearDown() override
   {
      GI.unlinkShaderParams();
      Fixture::ShaderState::reset();       // the constant buffers' rings go with the device
      LightingRelease::TearDown();
   }
   // Counts bound entries, not slots, since a slot holds an array of images. Lookups aren't
   // checked for null here: SetUp has already asserted that each name exists.
   static Int boundSlots()
   {
      Int n = 0;
      for(CChar8 *name : ImageNames) for(const TG::Image *image : FindShaderImage(name)->image) n += image != nullptr;
      return n;
   }

   // The folder must stay declared before the state: members are built in this order and destroyed
   // in reverse, and the state is built from the folder.
   Fixture::TempFolder  folder;
   Fixture::ShaderState state{folder};
   ShaderFile *file = nullptr;
   ImageRT     target;
};

TEST_F(GIUnlink, detachesConstantsAndSlotsByNameThenReleasesTheImages)
{
   // This assignment is what makes the main set exist for the unlink. The other test leaves
   // Sh.shader null and expects constants and slots to stay untouched.
   Sh.shader = file;
   ASSERT_GT(boundSlots(), 0);
   GI.unlinkShaderParams();
   for(CChar8 *name : ParamNames)
   {
      const ShaderParam &param = *FindShaderParam(name);
      const Byte *const data = param.data;
      for(Int i = 0; i < 16; i++) ASSERT_EQ(data[i], 0) << name << " byte " << i;
      for(Int i = 16; i < 32; i++) ASSERT_EQ(data[i], 0xAB) << name << " keeps what lies past its first 16 bytes";
      // SetUp cleared this flag, so finding it true shows that the unlink marked the constant as
      // changed as well as zeroing it.
      EXPECT_TRUE(*param.changed) << name;
   }
   EXPECT_EQ(boundSlots(), 0);
   EXPECT_EQ(GI.atlas.vkImage, nullptr);
   EXPECT_EQ(GI.probeDemand.vkImage, nullptr);
   EXPECT_EQ(GI.probeImages[1].vkImage, nullptr);
   EXPECT_FALSE(GI.halfTargets[0]);
   EXPECT_EQ(target.refs, 0);
   EXPECT_EQ(GI.halfIndexes[0], -1);
   EXPECT_FALSE(GI.created);
   EXPECT_FALSE(GI.filled);
   EXPECT_EQ(GI._next_probe[0], 0);
}

TEST_F(GIUnlink, beforeTheMainSetExistsOnlyTheImagesGo)
{
   ASSERT_EQ(Sh.shader, nullptr);
   const Int bound = boundSlots();
   // The second run starts from images that are already released and must give the same result.
   for(Int run = 0; run < 2; run++)
   {
      GI.unlinkShaderParams();
      for(CChar8 *name : ParamNames)
      {
         const ShaderParam &param = *FindShaderParam(name);
         EXPECT_EQ(param.data[0], 0xAB) << name << " run " << run;
         EXPECT_FALSE(*param.changed) << name << " run " << run;
      }
      // The slots still point at the GI image objects, which live on as members without a GPU
      // image behind them, so the count is the same as before.
      EXPECT_EQ(boundSlots(), bound) << "run " << run;
      EXPECT_EQ(GI.atlas.vkImage, nullptr);
      EXPECT_FALSE(GI.halfTargets[0]);
      EXPECT_FALSE(GI.created);
   }
}

} // namespace
} // namespace TG
