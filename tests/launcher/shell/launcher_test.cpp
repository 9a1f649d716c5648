/*
 * Drives the launcher's own start, frame, draw and shutdown functions in the test process, with
 * recording fakes for the parts around them. A test sets the knobs, calls the functions in the
 * engine's order and then reads the recorded calls, the captured log and the shared state. Since
 * that state belongs to the whole process, the fixture resets it before and after each test. The
 * last tests need no fixture and check the file helpers on real files.
 */
#include "launcher/shell/fakes.h"
#include "launcher/shell/log_capture.h"

#include "shell/language_restart.h"
#include "shell/launcher.h"
#include "shell/phase_machine.h"

#include "i18n/languages.h"

#include "Application/Application.h"
#include "Application/Main.h"
#include "Graphics/Display/Display.h"
#include "Graphics/SRGBTables.h"
#include "Platform/Platform.h"

#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Besides the fakes, the close hook and the demo variable have to be cleared, because Init
// installs the hook and one test sets the variable.
struct Launcher : testing::Test {
   void SetUp() override { Fake::reset(); }
   void TearDown() override
   {
      Fake::reset();
      TG::App.closeHook = nullptr;
      TG::Platform::UnsetEnv("VNH_LAUNCHER_UI_DEMO");
   }
};

} // namespace

TEST_F(Launcher, initInPatchModeStartsNothingAndTheFirstFrameEnds)
{
   Fake::knobs.patchCommand = true;
   // Cleared first so that the check after Init proves the languages were not loaded; a normal
   // start sets it to true.
   I18nState::instance().ready = false;
   EXPECT_TRUE(Init());
   EXPECT_FALSE(I18nState::instance().ready);
   // The message is built only on failure, so front() is not called on an empty list.
   EXPECT_TRUE(Fake::calls.empty()) << Fake::calls.front();
   EXPECT_FALSE(Update());
   EXPECT_TRUE(Fake::called("runPatchCli"));
}

TEST_F(Launcher, initStartsInOrderAndTheDemoReplacesTheFeed)
{
   TG::Platform::SetEnv("VNH_LAUNCHER_UI_DEMO", "posts");
   // A user interface that fails to start is logged but does not stop Init: it still returns true
   // and the later steps run.
   Fake::knobs.uiStarts = false;
   LauncherTest::LogCapture log;
   EXPECT_TRUE(Init());
   EXPECT_TRUE(log.mentions("[launcher] UI init failed — check Bin/Data/RmlUi assets"));
   EXPECT_TRUE(log.mentions("[feed] disabled: VNH_LAUNCHER_UI_DEMO without VNH_LAUNCHER_FEED (hardcoded demo content)"));
   EXPECT_FALSE(Fake::called("startFeed"));
   EXPECT_EQ(TG::App.closeHook, onCloseRequest);
   // The texts come from the catalogs the start installed; the order is what counts here.
   std::vector<std::string> steps;
   // Cuts each call down to its name; a call without arguments is kept whole.
   for(const auto &call : Fake::calls) steps.push_back(call.substr(0, call.find(' ')));
   const std::vector<std::string> expected{"initUi", "launcherWindowInit", "defaultSub", "play", "pip", "account", "applyUiDemo", "startPreCheck"};
   EXPECT_EQ(steps, expected);
   EXPECT_EQ(Fake::calls[3].substr(0, 7), "play 0 ");
   EXPECT_EQ(Fake::calls[6], "applyUiDemo posts");
   EXPECT_EQ(launcherExePath, exePath());
   EXPECT_TRUE(I18nState::instance().ready);
}

TEST_F(Launcher, closeRequestQuitsOnTheNextFrame)
{
   LauncherTest::LogCapture log;
   onCloseRequest();
   EXPECT_TRUE(log.mentions("[launcher] quit: OS close request (WM_DELETE_WINDOW / Alt+F4)"));
   // The hook itself only records the request; the next Update returns false.
   EXPECT_FALSE(Update());
   EXPECT_TRUE(log.mentions("[launcher] quit: requested"));
}

TEST_F(Launcher, drawClearsToTheLauncherColourMadeLinear)
{
   // Static, so that the lambda can reach it without a capture. The -1 values show whether a clear
   // took place.
   static TG::Vec4 cleared{-1, -1, -1, -1};
   TG::FillSRGBTables();
   TG::DisplaySeam.clear = [](const TG::Vec4 &c) { cleared = c; };
   Draw();
   TG::DisplaySeam.clear = nullptr;
   // The sRGB curve turns 11 of 255 into ((0.0431 + 0.055) / 1.055)^2.4 = 0.003347; 13 and 18 give
   // the next two values. Alpha is not converted.
   EXPECT_NEAR(cleared.x, 0.003347, 1e-5);
   EXPECT_NEAR(cleared.y, 0.004025, 1e-5);
   EXPECT_NEAR(cleared.z, 0.006049, 1e-5);
   EXPECT_FLOAT_EQ(cleared.w, 1.0f);
   EXPECT_EQ(Fake::calls, std::vector<std::string>{"drawUi"});
}

TEST_F(Launcher, shutAfterACommittedRestartLeavesItCommitted)
{
   LauncherTest::LogCapture log;
   restartState = RestartCommitted;
   Shut();
   EXPECT_EQ(restartState.load(), RestartCommitted);
   EXPECT_TRUE(log.mentions("[launcher] quit: a restart was already committed"));
   // A restart that is only pending can still be called off, so Shut moves it on to quitting.
   restartState = RestartPending;
   Shut();
   EXPECT_EQ(restartState.load(), RestartQuitting);
   EXPECT_TRUE(Fake::called("shutdownFeed"));
   EXPECT_TRUE(Fake::called("shutdownUi"));
}

TEST_F(Launcher, shutEndsTheProcessWhenCrashReportingDoesNotClose)
{
   // The statement runs in a child process, so neither the knob nor the exit reaches the other
   // tests. Code 0 has to come from Shut ending the process itself; if Shut returned, exit(1)
   // would fail the test.
   EXPECT_EXIT(
      {
         Fake::knobs.crashCloseHangs = true;
         Shut();
         std::exit(1);
      },
      testing::ExitedWithCode(0),
      "\\[launcher\\] quit: the crash reporter is still closing \\(held up by the disk\\).*"
      "\\[launcher\\] quit: something is still busy - ending the process now");
}

TEST(LauncherFiles, fileExistsRefusesFolders)
{
   TG::Fixture::TempFolder folder;
   std::FILE *f = std::fopen((folder / "state").c_str(), "wb");
   std::fclose(f);
   EXPECT_TRUE(fileExists(folder / "state"));
   EXPECT_FALSE(fileExists(folder.path.string()));
   EXPECT_FALSE(fileExists(folder / "missing"));
}

// Run with VNH_TEST_EXE set, this program checks that it finds itself there.
TEST(LauncherFiles, exePathFindsAProgramBelowAFolderLongerThan260)
{
   // The copy started below enters here, compares its own path and returns, so it does not make
   // another copy.
   if(const char *expected = std::getenv("VNH_TEST_EXE"))
   {
      EXPECT_EQ(exePath(), expected);
      return;
   }
   TG::Fixture::TempFolder folder;
   std::filesystem::path deep = folder.path;
   // Four names of 80 characters plus separators add 324, past the 260 while each name stays
   // within the usual limit of 255.
   for(int i = 0; i < 4; i++) deep /= std::string(80, char('a' + i));
   std::filesystem::create_directories(deep);
   ASSERT_GT(deep.string().size(), 260u);
   const std::string copy = (deep / "launcher_shell_tests").string();
   std::filesystem::copy_file(exePath(), copy);
   const std::string command = "VNH_TEST_EXE='" + copy + "' '" + copy + "' --gtest_filter=LauncherFiles.exePathFindsAProgramBelowAFolderLongerThan260 >/dev/null 2>&1";
   // The copy runs this one test alone, and its exit code is 0 only if the path matched.
   EXPECT_EQ(std::system(command.c_str()), 0);
}
