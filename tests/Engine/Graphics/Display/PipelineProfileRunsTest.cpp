// Two runs of the shell's test application from one folder on lavapipe, validation on: the first
// writes the warm profile beside the executable and the manifest export; the second loads both,
// waits for the critical pipelines before its first frame and draws with what was pre-warmed.
#include "Graphics/Gpu/PipelineProfile.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include "Engine/Application/PrivateServer.h"
#include "Engine/Application/ShellRun.h"
#include "Engine/TempFolder.h"
#include "GpuTestDevice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace TG {
namespace {

namespace fs = std::filesystem;
using namespace Fixture;

std::string LineStarting(const std::string &text, const std::string &start)
{
   for(const std::string &l : Lines(text)) if(l.rfind(start, 0) == 0) return l;
   return "";
}

class PipelineProfileRuns : public ::testing::Test {
protected:
   void SetUp() override
   {
      if(!TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      GpuTestEnv::use();
      server = std::make_unique<PrivateServer>();
      ASSERT_NE(server->x, nullptr) << "Xvfb did not start";
      // The executable's folder is where the warm profile lives: a link of the program in the folder.
      fs::create_hard_link(SHELL_TEST_APP, exe);
   }
   std::string run(const Vars &extra)
   {
      Vars vars{{"DISPLAY", server->name}, {"SHELL_FLAGS", "90"}, {"SHELL_FRAMES", "131"}, {"SHELL_PSO_DRAWS", "1"}};
      for(const auto &[name, value] : extra) vars[name] = value;
      ShellChild child(exe, vars, {}, folder.path.string());
      EXPECT_EQ(child.wait(120000), 0) << child.err();
      return child.out() + child.err();
   }
   Fixture::TempFolder            folder;
   std::string                    exe = folder / "shell_test_app";
   std::unique_ptr<PrivateServer> server;
};

TEST_F(PipelineProfileRuns, theSecondRunPrewarmsWhatTheFirstDrew)
{
   const std::string exported = folder / "export.manifest";
   const std::string first = run({{"TG_VK_PSO_MANIFEST_EXPORT", exported}});
   ASSERT_TRUE(fs::exists(folder / "vulkan_pipeline.warm")) << first;
   Memc<VkPsoRecord> records;
   ASSERT_TRUE(VkPsoReadManifest(Str(exported.c_str()), records)) << first;
   ASSERT_EQ(records.elms(), 4) << first;
   Int swapchain = 0;
   for(Int i = 0; i < records.elms(); i++)
   {
      EXPECT_EQ(records[i].critical, 1);   // drawn from frame 0 on
      EXPECT_TRUE(Equal(records[i].file, "Main"));
      swapchain += records[i].state.colorFormats[0] == VkPsoSwapchainFormat;
   }
   EXPECT_EQ(swapchain, 3);                // the off-screen draw keeps its real format
   Memc<VkPsoState> warm;
   ASSERT_EQ(VkPsoWarmReadFile(Str((folder / "vulkan_pipeline.warm").c_str()), VkPsoDeviceIdentity(), warm), VK_PSO_WARM_HEADER); // not this process's device

   const std::string second = run({{"TG_VK_PSO_MANIFEST", exported}});
   EXPECT_NE(LineStarting(second, "Vulkan PSO warm profile: loaded 4 graphics keys"), "") << second;
   EXPECT_NE(LineStarting(second, "Vulkan PSO manifest: loaded 4 hardware-neutral graphics keys (4 critical)"), "") << second;
   const std::string ready = LineStarting(second, "Vulkan PSO manifest ready: ");
   EXPECT_EQ(ready.rfind("Vulkan PSO manifest ready: complete=1, critical=4, ", 0), 0u) << second;
   for(const char *part : {" failed=0,", " cancelled=0,", " unresolved=0,", " temporary=0,", " pending=0,", " timeout=0,"})
      EXPECT_NE(ready.find(part), std::string::npos) << part << "\n" << ready;
   // Every pipeline came from the worker: none was made at draw time.
   const std::string creations = LineStarting(second, "Vulkan pipeline creations: ");
   EXPECT_EQ(creations.rfind("Vulkan pipeline creations: 4 (", 0), 0u) << second;
   EXPECT_NE(creations.find(", 4 async)"), std::string::npos) << creations;
   const std::string stats = LineStarting(second, "Vulkan PSO manifest: loaded=");
   EXPECT_NE(stats.find(", covered=4, unexpected-new=0,"), std::string::npos) << second;

   // Records the frame begin cannot match: a technique the file no longer has, a file that is gone.
   // Neither is critical, so start-up does not wait for them; both stay unresolved to the end.
   Memc<VkPsoRecord> extended;
   extended = records;
   for(CChar8 *const names : {"Main/NoSuchTechnique", "NoSuchShaderFile/Draw2D"})
   {
      VkPsoRecord r = records[0];
      const std::string pair = names;
      r.file = pair.substr(0, pair.find('/')).c_str();
      r.technique = pair.substr(pair.find('/') + 1).c_str();
      r.critical = 0;
      extended.add(r);
   }
   const std::string stale = folder / "stale.manifest";
   ASSERT_TRUE(VkPsoWriteManifest(Str(stale.c_str()), extended));
   const std::string third = run({{"TG_VK_PSO_MANIFEST", stale}});
   EXPECT_NE(LineStarting(third, "Vulkan PSO manifest: loaded 6 hardware-neutral graphics keys (4 critical)"), "") << third;
   EXPECT_EQ(LineStarting(third, "Vulkan PSO manifest ready: ").rfind("Vulkan PSO manifest ready: complete=1, critical=4, ", 0), 0u) << third;
   const std::string end = LineStarting(third, "Vulkan PSO manifest: loaded=");
   EXPECT_NE(end.find(", unresolved=2,"), std::string::npos) << end;
}

} // namespace
} // namespace TG
