// The pipeline profiles at run time without a device: use tracking, the pre-warm candidates seen
// through a recorder of the worker's requests, the frame begin's step, the readiness wait and
// its line, the bespoke-pipeline reports and the counter resets.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Gpu/PipelineWorker.h"
#include "Graphics/Gpu/VertexFormats.h"
#include "Graphics/Shader/ShaderFile.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Display/Techniques.h"
#include "Engine/Graphics/Shader/ShaderFileFixture.h"
#include "Engine/Graphics/Shader/ShaderState.h"
#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace TG {
namespace {

// The key is held by value, so an entry stays readable after the key passed to the hook has gone.
struct Request { VkPsoKey key; VK_PSO_PREWARM kind; };

struct Recorder {                          // the worker's pre-warm requests, recorded instead of queued
   // Static because the hook is a plain function pointer and carries no object. The list therefore
   // outlives each recorder, and the constructor has to empty it.
   static inline std::vector<Request> seen;
   Recorder() { seen.clear(); VkPsoPrewarmRequest = &Record; }
  // Puts back VkPsoPrewarm itself and not whatever was installed before, so only one recorder may
  // exist at a time.
  ~Recorder() { VkPsoPrewarmRequest = VkPsoPrewarm; }
   static void Record(const VkPsoKey &key, VK_PSO_PREWARM kind) { seen.push_back({key, kind}); }
};

// Given both to the states of State() and to the entries of use(), so the two match unless a test
// changes one of them.
constexpr VkPsoHash128 Identity{0x1234, 0x5678};

// Agrees with Key(shader, 1) in topology, colour count and format. Tests vary the format or the
// blend to get states that differ in just one field.
VkPsoState State(UInt format = 44, Byte blend = 0)
{
   VkPsoState s;
   s.identity = Identity;
   s.topology = 3;
   s.colorCount = 1;
   s.colorFormats[0] = format;
   s.blend = blend;
   return s;
}

VkPsoRecord Record(CChar8 *file, CChar8 *technique, const VkPsoState &s, Byte critical)
{
   VkPsoRecord r;
   r.file = file;
   r.technique = technique;
   r.state = s;
   r.critical = critical;
   return r;
}

// Runs the profile code on process-wide state: SetUp saves what it overrides and starts from empty
// profiles, and TearDown puts it back. The recorder is a member, so the hook is in place for the
// whole test.
class PsoUse : public testing::Test {
protected:
   Recorder                 recorder;
   Shader                   shader;
   ShaderFile               file;
   Fixture::TempFolder      folder;
   VkPsoProfileSwitchValues switches;
   VkSurfaceFormatKHR       swapchain{};
   Int                      frame = 0;

   void SetUp() override
   {
      switches = VkPsoProfileSwitches();
      swapchain = VkSwapchainFormat;
      frame = VkFrameNumber;
      // This is what the placeholder VkPsoSwapchainFormat turns into when a record is matched, and
      // it equals the default format of State() and Key().
      VkSwapchainFormat.format = VK_FORMAT_B8G8R8A8_UNORM; // 44
      VkPsoSwitches.warm = true;
      VkPsoSwitches.manifestOn = true;
      VkPsoSwitches.manifestExplicit = false;
      VkPsoSwitches.warmSelfTest = VkPsoSwitches.manifestSelfTest = false;
      VkPsoSwitches.exportPath = Str((folder / "export.manifest").c_str());
      VkPsoSwitches.criticalFrames = 120;
      VkPsoClearProfiles();
      // Zeroed after the clear, because VkPsoClearProfiles can itself count records that were left
      // unresolved.
      VkPsoStats = {};
      shader.name = "Draw2D";
   }
   void TearDown() override
   {
      VkPsoClearProfiles();
      VkPsoStats = {};
      VkPsoSwitches = switches;
      VkSwapchainFormat = swapchain;
      VkFrameNumber = frame;
      // The time-out test sets this to 0; left so, a later test in the same process would wait
      // with a zero limit.
      VkPsoWaitLimitSwitch = -1;
      // Keys hold the address of the fixture's own shader, so no request may outlive the fixture.
      VkPsoQueue.clear();
   }
   // Adds the entry directly instead of going through VkPsoRecordUse, which gives a known identity
   // and lets a test choose the file name that manifest records are compared with.
   void use(CChar8 *fileName = "Main")     // the shader as its file's load enters it
   {
      VkPsoProfilesActive = VkPsoProfilesLoaded = true;
      VkPsoUse &u = VkPsoUses.New();
      u.shader = &shader;
      u.file = &file;
      u.identity = Identity;
      u.fileName = fileName;
   }
   // Fills only the first colours formats and leaves the others at their defaults. The address of
   // s goes into the key, so s has to outlive whatever keeps that key.
   static VkPsoKey Key(Shader &s, UInt colours, UInt format = 44)
   {
      VkPsoKey k;
      k.shader = &s;
      k.topology = 3;
      k.samples = 1;
      k.colorCount = Byte(colours);
      for(UInt i = 0; i < colours; i++) k.colorFormats[i] = format;
      return k;
   }
};

TEST_F(PsoUse, aWarmStateEqualToACriticalRecordIsOneCriticalRequest)
{
   use();
   // Format 44 here and the placeholder in the next record become the same state once the
   // swapchain format is put in, so they merge into one request, which takes the critical kind.
   VkPsoWarmStates.add(State());
   VkPsoManifestRecords.add(Record("main", "DRAW2D", State(VkPsoSwapchainFormat), 1)); // names without regard to case
   VkPsoManifestRecords.add(Record("Main", "Draw2D", State(44, 3), 0));
   VkPsoManifestRecords.add(Record("Other", "Draw2D", State(44, 5), 1));              // another file: not this technique's
   VkPsoPrewarmShader(shader);
   ASSERT_EQ(Recorder::seen.size(), 2u);
   EXPECT_EQ(Recorder::seen[0].kind, VK_PSO_PREWARM_CRITICAL);
   EXPECT_EQ(Recorder::seen[0].key.colorFormats[0], 44u); // the placeholder took the swapchain's format
   EXPECT_EQ(Recorder::seen[0].key.shader, &shader);
   EXPECT_EQ(Recorder::seen[1].kind, VK_PSO_PREWARM_MANIFEST);
   EXPECT_EQ(Recorder::seen[1].key.blend, 3);
   // The counters count matches and not requests: one warm state plus two manifest records make
   // three matches, but only two requests were sent.
   EXPECT_EQ(VkPsoStats.warmMatched, 1u);
   EXPECT_EQ(VkPsoStats.manifestMatched, 2u);
   EXPECT_EQ(VkPsoManifestRecords[2].resolved, 0);

   VkPsoPrewarmShader(shader);              // once per load
   EXPECT_EQ(Recorder::seen.size(), 2u);
}

TEST_F(PsoUse, anUnusableSwapchainFormatSkipsThePlaceholderRecord)
{
   use();
   // A depth format cannot be a colour target, so the placeholder has nothing to become. The
   // record must stay unresolved rather than be requested with a wrong format.
   VkSwapchainFormat.format = VK_FORMAT_D32_SFLOAT;
   VkPsoManifestRecords.add(Record("Main", "Draw2D", State(VkPsoSwapchainFormat), 1));
   VkPsoPrewarmShader(shader);
   EXPECT_TRUE(Recorder::seen.empty());
   EXPECT_EQ(VkPsoManifestRecords[0].resolved, 0);
}

TEST_F(PsoUse, drawUsesFeedTheExportWithThePlaceholderAndTheWarmProfileWithTheFormat)
{
   use();
   // Bit i of the mask says that colour target i is the swapchain's image. With 0b01 the export
   // gets the placeholder for target 0 and plain 44 for target 1, while the warm state keeps the
   // real 44 for target 0.
   VkPsoNoteDrawUse(Key(shader, 2), 0b01);
   ASSERT_EQ(VkPsoExportRecords.elms(), 1);
   EXPECT_EQ(VkPsoExportRecords[0].state.colorFormats[0], VkPsoSwapchainFormat);
   EXPECT_EQ(VkPsoExportRecords[0].state.colorFormats[1], 44u);
   EXPECT_EQ(VkPsoExportRecords[0].critical, 1);
   EXPECT_EQ(Str(VkPsoExportRecords[0].technique), "Draw2D");
   ASSERT_EQ(VkPsoWarmStates.elms(), 1);
   EXPECT_EQ(VkPsoWarmStates[0].colorFormats[0], 44u);

   // Format 37 makes this a state not seen before, so the unchanged counts come from the mask
   // being refused and not from a duplicate being dropped.
   VkPsoNoteDrawUse(Key(shader, 2, 37), 0b1001); // bit 3 past the colour count
   VkPsoNoteDrawUse(Key(shader, 0), 0b1);        // any bit without colours
   EXPECT_EQ(VkPsoExportRecords.elms(), 1);
   EXPECT_EQ(VkPsoWarmStates.elms(), 1);

   // It has no entry in VkPsoUses and so no identity to store a state under. The mask of 0 is
   // valid, which leaves the missing entry as the only reason for the refusal.
   Shader unknown;                               // never read from a file
   VkPsoNoteDrawUse(Key(unknown, 1), 0);
   EXPECT_EQ(VkPsoWarmStates.elms(), 1);
}

TEST_F(PsoUse, manifestHitsAndMissesAreCounted)
{
   use();
   VkPsoManifestLoaded = true;
   VkPsoManifestRecords.add(Record("Main", "Draw2D", State(VkPsoSwapchainFormat), 1));
   // Bit 0 turns 44 into the placeholder, which equals the record: covered.
   VkPsoNoteDrawUse(Key(shader, 1), 0b1);
   // Without the bit, 44 stays a plain format and differs from the placeholder in the record, so
   // the same key now counts as unexpected.
   VkPsoNoteDrawUse(Key(shader, 1), 0);
   EXPECT_EQ(VkPsoStats.manifestCovered, 1u);
   EXPECT_EQ(VkPsoStats.manifestUnexpectedNew, 1u);
}

TEST_F(PsoUse, withEveryProfileOffNothingIsRecordedOrPrewarmed)
{
   VkPsoSwitches.warm = false;
   VkPsoSwitches.manifestOn = false;
   VkPsoSwitches.exportPath = Str();
   // The load decides whether profiles are active at all. SetUp left all three on, so they have to
   // be switched off before this call.
   VkPsoLoadProfiles();
   EXPECT_FALSE(VkPsoProfilesActive);
   VkPsoRecordUse(shader, file);
   EXPECT_EQ(VkPsoUses.elms(), 0);
   VkPsoPrewarmShader(shader);
   VkPsoNoteDrawUse(Key(shader, 1), 0);
   EXPECT_TRUE(Recorder::seen.empty());
   EXPECT_EQ(VkPsoWarmStates.elms() + VkPsoExportRecords.elms(), 0);
}

TEST_F(PsoUse, aFileReadAgainResetsTheUseAndMatchesItAgain)
{
   VkPsoProfilesActive = VkPsoProfilesLoaded = true;
   VkPsoRecordUse(shader, file);
   ASSERT_EQ(VkPsoUses.elms(), 1);
   const VkPsoHash128 identity = VkPsoUses[0].identity;
   // The identity comes from what VkPsoRecordUse computed for this shader; the constant used
   // elsewhere would not match it.
   VkPsoWarmStates.add([&] { VkPsoState s = State(); s.identity = identity; return s; }());
   // Imitates a use whose pre-warming is over, so that the checks after the second VkPsoRecordUse
   // can tell a real reset from fields that were never set.
   VkPsoUses[0].started = VkPsoUses[0].prewarmed = 1;
   VkPsoUses[0].queued = 0;
   VkPsoRecordUse(shader, file);
   // The same shader and file update their entry in place; a second entry would have the shader
   // handled twice.
   ASSERT_EQ(VkPsoUses.elms(), 1);
   EXPECT_EQ(VkPsoUses[0].started, 0);
   EXPECT_EQ(VkPsoUses[0].prewarmed, 0);
   EXPECT_EQ(VkPsoUses[0].queued, 1);
   ASSERT_EQ(VkPsoShaderQueue.elms(), 1);
   EXPECT_EQ(VkPsoShaderQueue[0], &shader);
   VkPsoUses[0].fileName = "Main";
   VkPsoPrewarmShader(shader);
   ASSERT_EQ(Recorder::seen.size(), 1u);
   EXPECT_EQ(Recorder::seen[0].kind, VK_PSO_PREWARM_WARM);
}

TEST_F(PsoUse, releasingAShaderDropsItsUsesRequestsAndCachedPipelines)
{
   use();
   VkPsoShaderQueue.add(&shader);
   VkPsoRequest &r = VkPsoQueue.New();
   r.key = Key(shader, 1);
   r.prewarm = r.manifest = r.critical = 1;
   // The request was put into the queue by hand, so the counters that normally go with its
   // manifest and critical flags are set by hand too. Dropping it must move both from pending to
   // cancelled.
   VkPsoStats.manifestPending = VkPsoStats.criticalPending = 1;
   const VkPsoKey key = Key(shader, 1);
   {
      // Held for this block only, so that VkPsoForgetShader below starts with VkPsoLock free.
      const ScopedSyncLock guard(VkPsoLock);
      VkPsoCache.add(key, VkPsoRequestHash(key), reinterpret_cast<VkPipeline>(uintptr_t(0x77)), VK_PSO_READY, 1);
   }
   VkPsoForgetShader(shader);                // no device here: the fake pipeline is forgotten, not destroyed
   EXPECT_EQ(VkPsoUses.elms(), 0);
   EXPECT_EQ(VkPsoShaderQueue.elms(), 0);
   EXPECT_EQ(VkPsoQueue.elms(), 0);
   EXPECT_EQ(VkPsoStats.manifestCancelled, 1u);
   EXPECT_EQ(VkPsoStats.criticalCancelled, 1u);
   EXPECT_EQ(VkPsoStats.criticalPending, 0u);
   const ScopedSyncLock guard(VkPsoLock);
   EXPECT_LT(VkPsoCache.find(key, VkPsoRequestHash(key)), 0); // a technique made later at this address starts afresh
   // TearDown does not clear the pipeline cache itself, so it is emptied here, while the lock is
   // still held.
   VkPsoCache.clear();
}

TEST_F(PsoUse, recordsOfAMissingFileGoBackToTheFrontOfThePendingList)
{
   VkPsoProfilesActive = VkPsoProfilesLoaded = VkPsoReadyDone = true;
   VkPsoManifestRecords.add(Record("NoSuchPsoTestFile", "Draw2D", State(), 0));
   VkPsoManifestRecords.add(Record("NoSuchPsoTestFile", "Fill", State(44, 1), 0));
   VkPsoManifestRecords[1].resolved = 1;
   VkPsoPendingManifest.add(0);
   VkPsoPendingManifest.add(1);
   VkPsoPrewarmStep();                       // 1 is resolved and skipped; 0 cannot be loaded yet
   ASSERT_EQ(VkPsoPendingManifest.elms(), 1);
   EXPECT_EQ(VkPsoPendingManifest[0], 0u);
   // The mark has to be taken off again when the load fails, or the record would look busy and not
   // be tried on a later frame.
   EXPECT_EQ(VkPsoManifestRecords[0].inProgress, 0);
   // Clearing counts what never got resolved: record 0 is still at 0 and record 1 was set to 1
   // above, so the counter ends at 1.
   VkPsoClearProfiles();
   EXPECT_EQ(VkPsoStats.manifestUnresolved, 1u);
}

// A record whose shader file is missing at first resolves once the file is there: the retry of
// the next frame loads its placeholder again.
TEST_F(PsoUse, aShaderFileThatAppearsLaterResolvesOnTheNextTry)
{
   Fixture::ShaderState state{folder};
   ShaderFileCache.lockMain();
   ShaderFileCache.mode = CACHE_FAIL_DUMMY;  // as after start-up's first require of a missing file
   ShaderFileCache.unlockMain();
   // -1 means the file could not be read and may be asked for again; 0, further down, means the
   // file was read but the technique is not usable.
   EXPECT_EQ(VkPsoShaderAvailable("LatePsoTestFile", "Draw2D"), -1);
   EXPECT_EQ(VkPsoShaderAvailable("LatePsoTestFile", "Draw2D"), -1) << "still missing";

   Fixture::ShaderFileSpec spec;
   const Fixture::Words vs = Fixture::Stage(true, {}, {}), ps = Fixture::Stage(false, {}, {});
   const auto bytes = [](const Fixture::Words &w) {
      const Byte *const b = reinterpret_cast<const Byte *>(w.data());
      // A word is four bytes, hence the factor for the end of the range.
      return std::vector<std::uint8_t>(b, b + w.size() * 4);
   };
   spec.code[ST_VS] = {bytes(vs)};
   spec.code[ST_PS] = {bytes(ps)};
   Fixture::ShaderFileSpec::Technique technique{"Draw2D", {}, {}, {}};
   // An index into spec.code of the same stage, where the entry added above is number 0.
   technique.stages[ST_VS].code = 0;
   technique.stages[ST_PS].code = 0;
   spec.techniques.push_back(technique);
   ASSERT_FALSE(spec.write((folder.path / "Shader" / "Vulkan" / "LatePsoTestFile").string()).empty());

   // Read now (without a device its technique does not validate, so it counts as not there, 0).
   EXPECT_EQ(VkPsoShaderAvailable("LatePsoTestFile", "Draw2D"), 0);
   ShaderFile *const file = static_cast<ShaderFile *>(ShaderFileCache.require(u"LatePsoTestFile", nullptr, false));
   ASSERT_NE(file, nullptr);
   // A real file has taken the place of the dummy that the failed tries left in the cache.
   EXPECT_FALSE(ShaderFileCache.dummy(file));
   // Shows that the technique was read from the file, although the call above answered 0 for it.
   EXPECT_EQ(file->shaders.elms(), 1);
}

TEST_F(PsoUse, theFrameBeginPreparesOneQueuedShaderPerFrame)
{
   use();
   Shader second;
   second.name = "Second";
   VkPsoUse &u = VkPsoUses.New();
   u.shader = &second;
   u.file = &file;
   u.identity = Identity;
   u.fileName = "Main";
   VkPsoUses[0].queued = VkPsoUses[1].queued = 1;
   VkPsoShaderQueue.add(&shader);
   VkPsoShaderQueue.add(&second);
   shader.pipelineLayout = second.pipelineLayout = reinterpret_cast<VkPipelineLayout>(uintptr_t(1)); // built already
   // Both uses carry the same identity, so this one state fits either shader, and the recorded key
   // tells which of them was prepared.
   VkPsoWarmStates.add(State());
   VkPsoPrewarmStep();
   EXPECT_EQ(VkPsoShaderQueue.elms(), 1);
   // The step takes from the end of the queue: second, added last, is started, and shader waits
   // for another frame.
   EXPECT_EQ(VkPsoUses[1].started, 1);
   EXPECT_EQ(VkPsoUses[0].started, 0);
   EXPECT_EQ(VkPsoStats.warmShaderPrep, 1u);
   ASSERT_EQ(Recorder::seen.size(), 1u);
   EXPECT_EQ(Recorder::seen[0].key.shader, &second);
   // The made-up handle is taken out before either shader is destroyed, so it cannot reach a
   // Vulkan call.
   shader.pipelineLayout = second.pipelineLayout = VK_NULL_HANDLE;
}

// ---------------------------------------------------------------------------------------------
// Readiness and statistics

TEST_F(PsoUse, withoutAManifestTheWaitCompletesAndLogsOnce)
{
   const Fixture::LogLines log;
   VkPsoWaitManifestReady();
   const std::string line = log.starting("Vulkan PSO manifest ready: ");
   // Searching backwards from position 0 finds the text only at the very start, so 0 means the
   // line begins with it. The two times vary from run to run and are only checked for being there.
   EXPECT_EQ(line.rfind("Vulkan PSO manifest ready: complete=1, critical=0, resident=0, built=0, failed=0, cancelled=0, unresolved=0, "
                        "temporary=0, pending=0, timeout=0, bespoke-failed=0, bespoke-retry=0, resolve-ms=", 0), 0u) << line;
   EXPECT_NE(line.find(", total-us="), std::string::npos) << line;
   EXPECT_TRUE(VkPsoReadyDone);
   VkPsoWaitManifestReady();
   EXPECT_EQ(log.count("Vulkan PSO manifest ready: "), 1u);
}

TEST_F(PsoUse, aLimitOfZeroWithACriticalRequestPendingTimesOut)
{
   VkPsoWaitLimitSwitch = 0;
   VkPsoManifestRecords.add(Record("NoSuchPsoTestFile", "Draw2D", State(), 1));
   // Nothing in this test will ever lower this count, so only the limit can end the wait; at 0 it
   // does so at once, and the line reports pending=1 and timeout=1.
   VkPsoStats.criticalPending = 1;
   VkPsoHoldNonCritical = true;
   const Fixture::LogLines log;
   VkPsoWaitManifestReady();
   const std::string line = log.starting("Vulkan PSO manifest ready: ");
   EXPECT_NE(line.find("complete=0, critical=1,"), std::string::npos) << line;
   EXPECT_NE(line.find("unresolved=1, temporary=1, pending=1, timeout=1,"), std::string::npos) << line;
   // The hold must end on a time-out as well, or the non-critical requests would stay held back
   // after the wait.
   EXPECT_FALSE(VkPsoHoldNonCritical);
   EXPECT_EQ(VkPsoManifestRecords[0].inProgress, 0); // the frame begin tries it again
}

TEST_F(PsoUse, bespokeReportsByPhase)
{
   const Fixture::LogLines log;
   // Times come in as seconds and are logged in microseconds: 0.0005 becomes 500. Until
   // VkPsoReadyDone is set, the phase is initialization and does not count as a draw-time
   // creation.
   VkReportBespokePipeline("Bespoke/Test", 0.0005, 0);
   EXPECT_EQ(log.starting("Vulkan bespoke pipeline creation: "), "Vulkan bespoke pipeline creation: phase=initialization, name=\"Bespoke/Test\", result=0, time-us=500");
   EXPECT_EQ(VkPsoStats.drawCreations, 0u);

   VkPsoReadyDone = true;
   VkReportBespokePipeline("Bespoke/Test", 0.001, 0);
   EXPECT_TRUE(log.has("Vulkan bespoke pipeline creation: phase=draw, name=\"Bespoke/Test\", result=0, time-us=1000"));
   EXPECT_EQ(VkPsoStats.drawCreations, 1u);
   EXPECT_EQ(log.count("Vulkan draw-time pipeline creation: "), 0u);
   // A failed creation still counts as a creation, so this is number 2, and the negative result
   // also raises drawFailures. 0.003 seconds appear as 3.000 ms.
   VkReportBespokePipeline("Bespoke/Test", 0.003, -1);
   EXPECT_TRUE(log.has("Vulkan draw-time pipeline creation: 3.000 ms (shader \"Bespoke/Test\", 2 created so far)"));
   EXPECT_EQ(VkPsoStats.drawFailures, 1u);
   VkReportBespokePipeline("Bespoke/Test", 0.0025, 0); // not above the slowest logged
   EXPECT_EQ(log.count("Vulkan draw-time pipeline creation: "), 1u);

   // VkPsoReadyDone is still true here, so the pre-render flag takes precedence over the draw
   // phase. The negative time is logged as 0, and drawCreations stays at the three draw-phase
   // reports.
   InBespokePreRender = true;
   VkReportBespokePipeline("Bespoke/Test", -1, -3);
   InBespokePreRender = false;
   EXPECT_TRUE(log.has("Vulkan bespoke pipeline creation: phase=pre-render, name=\"Bespoke/Test\", result=-3, time-us=0"));
   EXPECT_EQ(VkPsoStats.preRenderCreations, 1u);
   EXPECT_EQ(VkBespokePreRenderFailures(), 1u);
   EXPECT_EQ(VkPsoStats.drawCreations, 3u);
}

TEST_F(PsoUse, resetsTouchOnlyTheirOwnGroups)
{
   VkPsoStats.drawCreations = VkPsoStats.preRenderCreations = VkPsoStats.workerCreations = VkPsoStats.drawPending = 3;
   VkPsoStats.warmLoaded = VkPsoStats.manifestLoaded = VkPsoStats.criticalBuilt = 4;
   InBespokePreRender = true;
   VkBespokeRetry = true;
   VkResetPipelineStats();
   EXPECT_EQ(VkPsoStats.drawCreations + VkPsoStats.preRenderCreations + VkPsoStats.workerCreations + VkPsoStats.drawPending, 0u);
   // Three load counters of 4 each make 12, so the reset left this group alone.
   EXPECT_EQ(VkPsoStats.warmLoaded + VkPsoStats.manifestLoaded + VkPsoStats.criticalBuilt, 12u);
   EXPECT_FALSE(InBespokePreRender);
   EXPECT_FALSE(VkBespokeRetry);

   VkPsoLoadProfiles();                      // no files beside the test program
   // Loading starts its own group from zero even when there is nothing to read, so the fours from
   // above are gone.
   EXPECT_EQ(VkPsoStats.warmLoaded + VkPsoStats.manifestLoaded + VkPsoStats.criticalBuilt, 0u);
   EXPECT_TRUE(VkPsoProfilesLoaded);
}

// The wait limit as the environment sets it: one process per case (tests/CMakeLists.txt).
TEST(PsoWaitApart, limitAsTheEnvironmentSays)
{
   const char *const expected = std::getenv("PSO_EXPECT_LIMIT");
   // Skipping keeps an ordinary run of the whole test program from failing where no expected limit
   // is given.
   if(!expected) GTEST_SKIP() << "runs with PSO_EXPECT_LIMIT";
   EXPECT_EQ(VkPsoWaitLimitMs(), std::atoi(expected));
}

} // namespace
} // namespace TG
