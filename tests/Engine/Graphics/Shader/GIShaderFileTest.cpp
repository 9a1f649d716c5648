// The compiled "GI" and "Env Capture" of the engine pak the build packs: every compute technique
// builds its pipeline on lavapipe with the validation layer watching, and the bespoke pipeline
// preparation finds everything it looks up in them.
#include "File/PakSet.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Lighting/Bespoke.h"
#include "Graphics/Lighting/EnvState.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/Lighting/Sky.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Text.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Shader/ShaderFileFixture.h"
#include "Engine/Graphics/Shader/ShaderState.h"
#include "Engine/TempFolder.h"
#include "Engine/Graphics/Display/FatalText.h"

#include <gtest/gtest.h>

#include <string>

namespace TG {
namespace {

// Prepares the compute pipelines for GI, fog and environment capture on a device and judges the
// result mostly by the log. A test switches a feature on in the global settings, calls
// PrepareBespokePipelines with true for the first pass and, in several tests, with false as a
// later frame does, then reads the summary line. The first fixture uses the engine pak, the second
// small files in a temporary folder, and the third adds forced ray tracing and a replaced proof
// function. The preparation keeps its state between calls, so the fixtures reset it before and
// after a test.
class GIShaderFiles : public Fixture::EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      if(HasFatalFailure()) return;
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      VkResetPipelineStats();
   }
   void TearDown() override
   {
      // The order matters down to the last line: the feature sets let go first, then the shader
      // cache, the parameters, the frame slots and the descriptor objects, and the device they
      // were made on goes last.
      ReleaseGpuFeatureBundle();
      VolFog.del();
      VolFog.settings.enabled = 0;
      VkResetPipelineStats();
      GI.enabledSetting = GI.captureSetting = GI.adaptiveSetting = GI.screenSpaceGI = 0;
      EnvState.dynamicCapture = 0;
      ShaderFileCache.del();
      ShutShaderParams();                  // the buffers' rings go before the device
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      VkDestroyDescriptorObjects();
      Paks.del();
      EngineDevice::TearDown();
   }
};

// Asks for each technique by name through computeFind and expects a pipeline, with the reason for
// a failure in message. The exact count makes an added or dropped technique show up here, so
// expected changes along with the shader file.
void EveryComputeTechniqueBuilds(CChar *fileName, Int expected)
{
   ShaderFile *const file = static_cast<ShaderFile *>(ShaderFileCache.get(fileName, nullptr, false));
   // A failed load can leave a dummy in the cache, so a non-null pointer alone does not prove that
   // the file was loaded.
   ASSERT_TRUE(file && !ShaderFileCache.dummy(file));
   EXPECT_EQ(file->computeShaders.elms(), expected);
   for(Int i = 0; i < file->computeShaders.elms(); i++)
   {
      const Str8 name = file->computeShaders[i].name;
      Str message;
      ComputeShader *const c = file->computeFind(name, &message);
      EXPECT_TRUE(c && c->pipeline) << name.data() << ": " << ToUTF8(message).data();
   }
}

TEST_F(GIShaderFiles, everyTechniqueBuildsAndTheirParametersExist)
{
   const Fixture::LogLines log;
   EveryComputeTechniqueBuilds(u"GI", 26);
   EveryComputeTechniqueBuilds(u"Env Capture", 3);
   for(CChar8 *name : {"SSGIParams0", "GIHalfParams1", "GIAdaptiveParams4", "EnvCapParams0", "EnvCapParams1", "EnvCapParams2"})
      EXPECT_TRUE(FindShaderParam(name)) << name;
   // rfind with position 0 matches only at the start of the line. Anything logged besides the
   // creation of a compute pipeline, a validation message included, fails the test.
   for(const std::string &line : log.all())
      if(line.rfind("Vulkan bespoke pipeline creation: phase=initialization, name=\"ComputeShader/", 0) != 0) ADD_FAILURE() << line;
}

// GI with capture, adaptive tracing and screen-space GI looks up the most names; the dynamic
// capture publishes its set. Both groups are prepared in the first pass.
TEST_F(GIShaderFiles, thePreparationFindsTheGIAndCaptureSets)
{
   GI.enabledSetting = GI.captureSetting = GI.adaptiveSetting = GI.screenSpaceGI = 1;
   EnvState.dynamicCapture = 1;
   const Fixture::LogLines log;
   PrepareBespokePipelines(true);
   EXPECT_NE(log.starting("Vulkan bespoke pre-render preparation: ").find("gi=1, fog=0, vsm=0, env=1, complete=1, retry-mask=0, retry-only=0"), std::string::npos)
      << log.starting("Vulkan bespoke pre-render preparation: ");
   // Failure and deferral lines both begin with this text, so zero rules out either.
   EXPECT_EQ(log.count("Vulkan bespoke pipeline preparation "), 0u);
   EXPECT_TRUE(BespokePrepared);
   ASSERT_TRUE(EnvCaptureShaders.file);
   EXPECT_TRUE(EnvCaptureShaders.downsample && EnvCaptureShaders.prefilter && EnvCaptureShaders.ambient);
   EXPECT_TRUE(EnvCaptureShaders.ambient->pipeline);
   EXPECT_EQ(EnvCaptureShaders.params[2], FindShaderParam("EnvCapParams2"));
   const size_t lines = log.all().size();
   EXPECT_EQ(PrepareBespokePipelines(false), 0.0);
   EXPECT_EQ(log.all().size(), lines);
   ReleaseGpuFeatureBundle();              // the renderer's release forgets the set
   EXPECT_FALSE(EnvCaptureShaders.file);
   // Clearing attempted matters as much as clearing the file: while it stays set with no file, the
   // preparation reports failure without a new lookup.
   EXPECT_FALSE(EnvCaptureShaders.attempted);
}

TEST_F(GIShaderFiles, thePreparationLoadsTheFog)
{
   VolFog.settings.enabled = 1;
   const Fixture::LogLines log;
   PrepareBespokePipelines(true);
   EXPECT_TRUE(VolFog.file);
   EXPECT_NE(log.starting("Vulkan bespoke pre-render preparation: ").find("gi=0, fog=1, vsm=0, env=0, complete=1, retry-mask=0"), std::string::npos);
}

// ---- fixture files that lack a technique ----

// An empty compute program ("main", one invocation): it validates with any layout.
const std::vector<std::uint8_t> &EmptyCompute()
{
   // The lambda runs once, on the first call, and the static vector lives to the end of the
   // program, so the returned reference stays valid.
   static const std::vector<std::uint8_t> bytes = [] {
      static const UInt words[] = {
         0x07230203, 0x00010500, 0x0008000b, 0x0000000a, 0x00000000, 0x00020011, 0x00000001, 0x0006000b, 0x00000001, 0x4c534c47,
         0x6474732e, 0x3035342e, 0x00000000, 0x0003000e, 0x00000000, 0x00000001, 0x0005000f, 0x00000005, 0x00000004, 0x6e69616d,
         0x00000000, 0x00060010, 0x00000004, 0x00000011, 0x00000001, 0x00000001, 0x00000001, 0x00040047, 0x00000009, 0x0000000b,
         0x00000019, 0x00020013, 0x00000002, 0x00030021, 0x00000003, 0x00000002, 0x00040015, 0x00000006, 0x00000020, 0x00000000,
         0x00040017, 0x00000007, 0x00000006, 0x00000003, 0x0004002b, 0x00000006, 0x00000008, 0x00000001, 0x0006002c, 0x00000007,
         0x00000009, 0x00000008, 0x00000008, 0x00000008, 0x00050036, 0x00000002, 0x00000004, 0x00000000, 0x00000003, 0x000200f8,
         0x00000005, 0x000100fd, 0x00010038};
      const std::uint8_t *const b = reinterpret_cast<const std::uint8_t *>(words);
      return std::vector<std::uint8_t>(b, b + sizeof(words));
   }();
   return bytes;
}

// Writes a shader file whose techniques all share the one empty program, so a test controls only
// which names can be found. An empty result from write means that the file was not written.
void WriteComputeFile(const Fixture::TempFolder &folder, const char *name, std::initializer_list<const char *> techniques)
{
   Fixture::ShaderFileSpec spec;
   spec.code[ST_CS] = {EmptyCompute()};
   for(const char *t : techniques) spec.computes.push_back({t, 0, 0, 0, 0, {}, {}});
   ASSERT_FALSE(spec.write((folder.path / "Shader" / "Vulkan" / name).string()).empty());
}

class IncompleteShaderFiles : public Fixture::EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      if(HasFatalFailure()) return;
      // Made here and not as a plain member because it has to come after the device is set up;
      // TearDown resets it before the device goes.
      state = std::make_unique<Fixture::ShaderState>(folder);
      VkResetPipelineStats();
      savedSize = D.renderSize;
   }
   void TearDown() override
   {
      ReleaseGpuFeatureBundle();
      EnvCaptureShaders.warned = false;
      VkResetPipelineStats();
      GI.enabledSetting = 0;
      EnvState.dynamicCapture = 0;
      D.renderSize = savedSize;
      ShaderFileCache.del();
      state.reset();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      VkDestroyDescriptorObjects();
      EngineDevice::TearDown();
   }
   Fixture::TempFolder folder;
   std::unique_ptr<Fixture::ShaderState> state;
   Vec2i savedSize;
};

TEST_F(IncompleteShaderFiles, aGIFileWithoutTheBorderPassFailsOnceAndStaysQuiet)
{
   // The defaults look up the three probe passes and the half-resolution lighting.
   WriteComputeFile(folder, "GI", {"GILightHalf", "GIProbeFill", "GIProbeMomentsClear"});
   GI.enabledSetting = 1;
   const Fixture::LogLines log;
   PrepareBespokePipelines(true);
   EXPECT_EQ(log.count("Vulkan bespoke pipeline preparation failure: name=\"GI compute bundle\""), 1u);
   // The file loaded but lacks a technique, which trying again cannot change: the group counts as
   // failed, with no deferral and an empty retry mask.
   EXPECT_EQ(log.count("Vulkan bespoke pipeline preparation deferred: "), 0u);
   EXPECT_NE(log.starting("Vulkan bespoke pre-render preparation: ").find("complete=0, retry-mask=0, retry-only=0"), std::string::npos);
   const size_t lines = log.all().size();
   for(int frame = 0; frame < 3; frame++) EXPECT_EQ(PrepareBespokePipelines(false), 0.0);
   EXPECT_EQ(log.all().size(), lines);
}

TEST_F(IncompleteShaderFiles, aMissingGIFileDefersUntilTheNextDeviceFindsIt)
{
   GI.enabledSetting = 1;
   const Fixture::LogLines log;
   PrepareBespokePipelines(true);
   EXPECT_EQ(log.count("Vulkan bespoke pipeline preparation deferred: name=\"GI compute bundle\", shader-group=\"GI\""), 1u);
   // The file arrives, but the failed load left a dummy in the cache for this device's life.
   WriteComputeFile(folder, "GI", {"GILightHalf", "GIProbeBorder", "GIProbeFill", "GIProbeMomentsClear"});
   // The later pass tries the group again and meets the dummy, so a second deferral is logged and
   // the group's bit stays in the retry mask.
   PrepareBespokePipelines(false);
   EXPECT_EQ(log.count("Vulkan bespoke pipeline preparation deferred: "), 2u);
   EXPECT_NE(log.starting("Vulkan bespoke pre-render preparation: ").find("retry-mask=1, retry-only=0"), std::string::npos);

   // The display's teardown empties the cache; the next device's profile load resets the preparation.
   ShaderFileCache.del();
   // Both resets are needed: emptying the cache drops the dummy, and this call makes the
   // preparation start afresh.
   VkResetPipelineStats();
   const size_t before = log.all().size();
   PrepareBespokePipelines(true);
   // Earlier passes left summary lines with the same beginning, so the newest line is read; the
   // size check makes sure that it belongs to this pass.
   const std::vector<std::string> lines = log.all();
   ASSERT_GT(lines.size(), before);
   EXPECT_NE(lines.back().find("gi=1, fog=0, vsm=0, env=0, complete=1, retry-mask=0, retry-only=0"), std::string::npos) << lines.back();
   EXPECT_TRUE(BespokePrepared);
   const size_t after = log.all().size();
   EXPECT_EQ(PrepareBespokePipelines(false), 0.0);
   EXPECT_EQ(log.all().size(), after);
}

TEST_F(IncompleteShaderFiles, aCaptureFileWithoutTheAmbientPassWarnsOnceAndFailsAgainWithoutALookUp)
{
   WriteComputeFile(folder, "Env Capture", {"EnvDownsample", "EnvPrefilter"});
   EnvState.dynamicCapture = 1;
   const Fixture::LogLines log;
   PrepareBespokePipelines(true);
   const std::string warning = "[EnvCapture] WARN: \"Env Capture\" shaders/params not all found (stale Engine.pak? run TGRegen) - dynamic env capture disabled";
   EXPECT_EQ(log.count(warning), 1u);
   EXPECT_EQ(log.count("Vulkan bespoke pipeline preparation failure: name=\"environment capture compute bundle\""), 1u);
   EXPECT_TRUE(EnvCaptureShaders.attempted);
   EXPECT_FALSE(EnvCaptureShaders.file);

   // A complete file now: a second lookup would publish the set, so none may run.
   ShaderFileCache.del();
   std::filesystem::remove(folder.path / "Shader" / "Vulkan" / "Env Capture");
   WriteComputeFile(folder, "Env Capture", {"EnvDownsample", "EnvPrefilter", "EnvAmbient"});
   D.renderSize = {D.renderSize.x + 1, D.renderSize.y}; // a full pass
   // The changed render size makes this pass go through the groups again instead of returning at
   // once. The failure count rises to 2 while the warning stays at 1, so the group failed on its
   // attempted mark alone.
   PrepareBespokePipelines(false);
   EXPECT_EQ(log.count(warning), 1u);
   EXPECT_EQ(log.count("Vulkan bespoke pipeline preparation failure: name=\"environment capture compute bundle\""), 2u);
   EXPECT_FALSE(EnvCaptureShaders.file);   // not looked up again
}

// ---- the GIRT start-up check, with ray queries forced and the proof build a double ----

Int ProofBuilds = 0;
// Leaves the record as a successful proof would, for the start-up check to clear again. The
// counter shows how often the check asked for a proof.
Bool ProofDouble()                         // the proof builds and owns the record
{
   ProofBuilds++;
   GIRT.scene.built = GIRT.scene.proofOwned = 1;
   return true;
}
Bool NoProofDouble() { ProofBuilds++; return false; } // the record was already built

class GirtStartupCheck : public IncompleteShaderFiles {
protected:
   void SetUp() override
   {
      IncompleteShaderFiles::SetUp();
      if(HasFatalFailure()) return;
      savedCaps = VkDeviceCaps;
      savedFeatures = BespokeFeatures;
      VkDeviceCaps.rayTracing = true;
      GI.enabledSetting = GI.captureSetting = GI.raytraceSetting = 1;
      ProofBuilds = 0;
      // With capture and ray tracing on, the preparation needs more names than with the defaults,
      // so this file holds eight techniques where the complete default one holds four.
      WriteComputeFile(folder, "GI", {"GILightHalf", "GIProbeBorder", "GIProbeFill", "GIProbeIntegrate", "GIProbeMoments", "GIProbeMomentsClear",
                                      "GIProbeReseed", "GIProbeTraceRT"});
   }
   void TearDown() override
   {
      GIRT.scene.built = GIRT.scene.proofOwned = GIRT.scene.shadowBuildComplete = 0;
      GIRT.sceneDirty = 0;
      GI.captureSetting = GI.raytraceSetting = 0;
      BespokeFeatures = savedFeatures;
      VkDeviceCaps = savedCaps;
      IncompleteShaderFiles::TearDown();
   }
   VkDeviceCapsBytes savedCaps;
   BespokeFeatureTable savedFeatures;
};

TEST_F(GirtStartupCheck, aCleanApplicationSceneIsReusedAndTheGroupGoesOn)
{
   GIRT.scene.built = 1;                   // the application's scene, clean
   BespokeFeatures.girtStartupProof = NoProofDouble;
   const Fixture::LogLines log;
   PrepareBespokePipelines(true);
   // The proof function is asked even though a scene exists; its false return tells the check that
   // nothing was built on its behalf.
   EXPECT_EQ(ProofBuilds, 1);
   EXPECT_TRUE(log.has("[GIRT] startup prime reused the existing application scene without taking ownership"));
   EXPECT_NE(log.starting("Vulkan bespoke pre-render preparation: ").find("gi=1, fog=0, vsm=0, env=0, complete=1"), std::string::npos);
   EXPECT_EQ(GIRT.scene.built, 1);
}

TEST_F(GirtStartupCheck, aProofIsDiscardedAndTheCompletenessBytesStay)
{
   // Set before the proof so that the test can tell a partial discard from one that wipes the
   // whole record: built and proofOwned must drop to 0 while this byte keeps its 1.
   GIRT.scene.shadowBuildComplete = 1;
   BespokeFeatures.girtStartupProof = ProofDouble;
   const Fixture::LogLines log;
   PrepareBespokePipelines(true);
   EXPECT_TRUE(log.has("[GIRT] startup proof discarded; application scene and shadow-completeness state preserved"));
   EXPECT_EQ(GIRT.scene.built, 0);
   EXPECT_EQ(GIRT.scene.proofOwned, 0);
   EXPECT_EQ(GIRT.scene.shadowBuildComplete, 1);
   // The proof was built: ray queries work, so the group is prepared.
   EXPECT_NE(log.starting("Vulkan bespoke pre-render preparation: ").find("gi=1, fog=0, vsm=0, env=0, complete=1"), std::string::npos);
   // A frame begin does not run the check.
   D.renderSize = {D.renderSize.x + 1, D.renderSize.y};
   PrepareBespokePipelines(false);
   EXPECT_EQ(ProofBuilds, 1);
}

void ProofKeptChild()
{
   // EXPECT_EXIT matches its pattern against the child's standard error, so the fatal text has to
   // go there.
   Fixture::FatalTextToStderr();
   BespokeFeatures.girtStartupProof = ProofDouble;
   VkDevicePoisoned = true;                // a device fault was reported: the proof cannot be cleared
   PrepareBespokePipelines(true);
   // Reached only if the preparation returns. Code 0 differs from the expected 255, so the test
   // then fails.
   std::_Exit(0);
}

TEST_F(GirtStartupCheck, aProofThatCannotBeClearedEndsTheProgram)
{
   // The function runs in a child process, so the globals it changes need no restoring here. In
   // the pattern, four backslashes in the source become two in the regular expression, which match
   // one in the text.
   EXPECT_EXIT(ProofKeptChild(), ::testing::ExitedWithCode(255),
               "GI startup RT prime changed application scene ownership\nFile: \"Engine\\\\Source\\\\Graphics\\\\GI\"\nLine: 500");
}

} // namespace
} // namespace TG
