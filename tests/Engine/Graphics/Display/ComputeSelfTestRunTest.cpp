// The compute self-test in a whole run of the shell's test application on lavapipe, validation on:
// TG_VK_CS_TEST=1 makes the frame begin wait its 240 calls, dispatch "Main"'s "ComputeTest" three
// times and read the texel back, and the display's shut-down releases the target without a word
// from the validation layers.
#include "Engine/Application/PrivateServer.h"
#include "Engine/Application/ShellRun.h"
#include "GpuTestDevice.h"

#include <gtest/gtest.h>

#include <string>

namespace TG {
namespace {

using namespace Fixture;

TEST(ComputeSelfTestRun, aWholeRunDispatchesReadsBackAndPasses)
{
   if(!TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
   GpuTestEnv::use();
   PrivateServer server;
   ASSERT_NE(server.x, nullptr) << "Xvfb did not start";
   const Vars vars{{"DISPLAY", server.name}, {"SHELL_FLAGS", "90"}, {"SHELL_FRAMES", "300"}, {"TG_VK_CS_TEST", "1"}};
   ShellChild child(SHELL_TEST_APP, vars);
   ASSERT_EQ(child.wait(180000), 0) << child.err();
   const std::string all = child.out() + child.err();
   std::string real, result;
   for(const std::string &l : Lines(all))
   {
      if(l.find("[CS_TEST] 'Main' real, computeShaders()=") != std::string::npos) real = l;
      if(l.find("[CS_TEST] readback=") != std::string::npos || l.find("[CS_TEST] FAIL") != std::string::npos) result = l;
   }
   EXPECT_NE(real, "") << all;
   EXPECT_NE(result.find("expected=(0.25, 0.5, 0.75, 1)"), std::string::npos) << all;
   EXPECT_NE(result.find("=> PASS"), std::string::npos) << all;
   EXPECT_EQ(all.find("Validation Error"), std::string::npos) << all;
   EXPECT_EQ(all.find("VUID-"), std::string::npos) << all;
}

} // namespace
} // namespace TG
