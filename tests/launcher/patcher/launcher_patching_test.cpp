#include <gtest/gtest.h>

#include "Engine/AddressSpace.h"
#include "PeersEnv.h"

#include "launcher/patcher/install_fixture.h"
#include "launcher/shell/log_capture.h"
#include "patching_texts.h"
#include "ui_record_patching.h"

#include "feed/feed.h"
#include "patcher/check_only.h"
#include "patcher/downloads_panel.h"
#include "patcher/launcher_patching.h"
#include "patcher/pak_tiers.h"
#include "shell/client_launch.h"
#include "shell/launcher.h"
#include "shell/phase_machine.h"

#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

namespace {

using PatcherTest::InstallFolder;
using Clock = std::chrono::steady_clock;

bool waitUntil(const std::function<bool()> &done, std::chrono::seconds limit = std::chrono::seconds(60))
{
   const Clock::time_point end = Clock::now() + limit;
   while(!done())
   {
      if(Clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
   }
   return true;
}

// The calls the interface received since the given count.
std::vector<std::string> callsSince(std::size_t from)
{
   return {PatchingUi::calls.begin() + std::ptrdiff_t(std::min(from, PatchingUi::calls.size())), PatchingUi::calls.end()};
}

struct LauncherPatching : ::testing::Test {
   InstallFolder install;
   void SetUp() override
   {
      PatcherTest::installShowingTexts();
      PatchingUi::reset();
      LauncherPhase = 0;
      clientVersion = "0.9.0";
      preCheckPending = preCheckFinished = downloadChoicePending = openDownloadsAfterCheck = false;
      downloadsStatus = PatchStatus();
      choicePending = false;
      ::unsetenv("VNH_NO_PATCH");
      ::unsetenv("VNH_LAUNCHER_UI_DEMO");
      ::setenv("VNH_INSTALL_DIR", install.dir().c_str(), 1);
      // No origin there: a run or check fails quickly without the network.
      ::setenv("VNH_PATCH_ORIGIN", (install.dir() + "/no-origin").c_str(), 1);
   }
   void TearDown() override
   {
      waitUntil([] { return !patchBusy.load() && !preCheckBusy.load(); });
      if(patchWorker.joinable()) patchWorker.join();
      if(preCheckWorker.joinable()) preCheckWorker.join();
      preCheckPending = false;
      ::unsetenv("VNH_INSTALL_DIR");
      ::unsetenv("VNH_PATCH_ORIGIN");
      LauncherPhase = 0;
   }
   // Polls as the phase machine does until the pre-check's outcome was handled.
   static bool finishPreCheck()
   {
      return waitUntil([] {
         preCheckPoll();
         return !preCheckPending;
      });
   }
};

// ---- settings ----------------------------------------------------------------------------------

// Once-per-process behaviour, checked in a child process of its own; the exit status tells.
[[noreturn]] void originAnnouncedOnce()
{
   ::setenv("VNH_PATCH_ORIGIN", "https://localhost:1/base", 1);
   LauncherTest::LogCapture log;
   const std::string first = patchOrigin(), second = patchOrigin();
   const int lines = log.count("[patcher] VNH_PATCH_ORIGIN is set: patching from https://localhost:1/base/ instead of the built-in origin");
   std::fprintf(stderr, "%s|%s|%d\n", first.c_str(), second.c_str(), lines);
   std::_Exit(first == "https://localhost:1/base/" && second == first && lines == 1 ? 0 : 1);
}

[[noreturn]] void keyReadOnce(const std::string &dir, const std::string &testKey)
{
   ::setenv("VNH_PATCH_PUBKEY_FILE", (dir + "/test.pem").c_str(), 1);
   LauncherTest::LogCapture log;
   const std::string first = releaseKeyPem();
   ::setenv("VNH_PATCH_PUBKEY_FILE", (dir + "/missing.pem").c_str(), 1);
   const std::string second = releaseKeyPem();
   std::_Exit(first == testKey && second == testKey && log.count("TRUSTING") == 1 && !log.mentions("cannot read") ? 0 : 1);
}

TEST(PatchOrigin, theVariableGetsATrailingSlashAndIsAnnouncedOncePerProcess)
{
   EXPECT_EXIT(originAnnouncedOnce(), ::testing::ExitedWithCode(0), "");
   for(const char *value : {"", static_cast<const char *>(nullptr)})
   {
      if(value) ::setenv("VNH_PATCH_ORIGIN", value, 1);
      else ::unsetenv("VNH_PATCH_ORIGIN");
      LauncherTest::LogCapture log;
      const std::string origin = patchOrigin();
      EXPECT_EQ(origin.rfind("https://", 0), 0u) << origin;
      ASSERT_GT(origin.size(), 9u);
      EXPECT_EQ(origin.find('/', 8), origin.size() - 1) << "the path of the built-in origin is \"/\"";
      EXPECT_FALSE(log.mentions("VNH_PATCH_ORIGIN"));
   }
}

TEST(ReleaseKey, theBuiltInKeyIsA3072BitRsaPublicKeyIn625CharactersOn11Lines)
{
   ::unsetenv("VNH_PATCH_PUBKEY_FILE");
   const std::string pem = loadReleaseKeyPem();
   EXPECT_EQ(pem.size(), 625u);
   EXPECT_EQ(std::count(pem.begin(), pem.end(), '\n'), 11);
   EXPECT_EQ(pem.rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);
   mbedtls_pk_context key;
   mbedtls_pk_init(&key);
   ASSERT_EQ(mbedtls_pk_parse_public_key(&key, reinterpret_cast<const unsigned char *>(pem.c_str()), pem.size() + 1), 0);
   EXPECT_EQ(mbedtls_pk_get_type(&key), MBEDTLS_PK_RSA);
   EXPECT_EQ(mbedtls_pk_get_bitlen(&key), 3072u);
   mbedtls_pk_free(&key);
}

TEST(ReleaseKey, aTestKeyFileIsTrustedOnlyWhenItReadsAndHoldsAPublicKey)
{
   InstallFolder folder;
   ::unsetenv("VNH_PATCH_PUBKEY_FILE");
   const std::string builtIn = loadReleaseKeyPem();
   const std::string testKey = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
   folder.write("test.pem", testKey);
   folder.write("private.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
   folder.write("dir/x", "");
   struct Row { const char *file; bool trusted; };
   for(const Row &row : {Row{"test.pem", true}, Row{"missing.pem", false}, Row{"private.pem", false}, Row{"dir", false}})
   {
      SCOPED_TRACE(row.file);
      const std::string path = folder.dir() + "/" + row.file;
      ::setenv("VNH_PATCH_PUBKEY_FILE", path.c_str(), 1);
      LauncherTest::LogCapture log;
      EXPECT_EQ(loadReleaseKeyPem(), row.trusted ? testKey : builtIn);
      EXPECT_EQ(log.count("[patcher] TRUSTING THE TEST KEY in " + path + " (VNH_PATCH_PUBKEY_FILE) instead of the release key"), row.trusted);
      EXPECT_EQ(log.count("[patcher] cannot read VNH_PATCH_PUBKEY_FILE " + path + ": using the release key"), !row.trusted);
   }
   ::unsetenv("VNH_PATCH_PUBKEY_FILE");
   // Read once per process: a later change of the variable is not seen.
   EXPECT_EXIT(keyReadOnce(folder.dir(), testKey), ::testing::ExitedWithCode(0), "");
}

// ---- the launch guard --------------------------------------------------------------------------

TEST_F(LauncherPatching, anIncompleteMarkerOfAnyKindRefusesTheLaunchAndOnlyAMissingNameAllowsIt)
{
   struct Row { const char *name; std::function<std::string()> dir; bool complete; };
   const std::vector<Row> rows = {
      {"nothing there", [&] { return install.dir(); }, true},
      {"a folder", [&] { install.write("folder/.vnh-patch-incomplete/x", ""); return install.dir() + "/folder"; }, false},
      {"a file", [&] { install.write("file/.vnh-patch-incomplete", ""); return install.dir() + "/file"; }, false},
      {"a dangling link", [&] {
          std::filesystem::create_directories(install.path / "link");
          std::filesystem::create_symlink(install.path / "gone", install.path / "link/.vnh-patch-incomplete");
          return install.dir() + "/link"; }, false},
      {"no install folder", [&] { return install.dir() + "/none"; }, true},
      {"the install folder is a file", [&] { install.write("plain", ""); return install.dir() + "/plain"; }, true},
      {"a lookup error (name too long)", [&] { return install.dir() + "/" + std::string(300, 'n'); }, false},
   };
   for(const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(isInstallComplete(row.dir()), row.complete);
   }
}

TEST_F(LauncherPatching, requireCompleteInstallShowsTheIncompleteErrorWhileTheMarkerIsThere)
{
   EXPECT_TRUE(requireCompleteInstall());
   EXPECT_TRUE(PatchingUi::calls.empty());
   std::filesystem::create_directory(install.path / ".vnh-patch-incomplete");
   EXPECT_FALSE(requireCompleteInstall());
   EXPECT_EQ(PatchingUi::calls,
             (std::vector<std::string>{"status launcher.patch.incomplete (error)", "play 3 launcher.play.retry | "}));
   EXPECT_EQ(LauncherPhase.load(), 3);
   EXPECT_FALSE(requireCompleteInstall());
   std::filesystem::remove(install.path / ".vnh-patch-incomplete");
   EXPECT_TRUE(requireCompleteInstall());
}

TEST_F(LauncherPatching, bothGameStartsAreRefusedWhileAnInstallIsIncomplete)
{
   std::filesystem::create_directory(install.path / ".vnh-patch-incomplete");
   const struct { const char *name; void (*start)(); } starts[] = {{"signed in", startLaunchClient}, {"offline", startLaunchOffline}};
   for(const auto &s : starts)
   {
      SCOPED_TRACE(s.name);
      PatchingUi::reset();
      LauncherPhase = 0;
      s.start();
      EXPECT_EQ(PatchingUi::calls,
                (std::vector<std::string>{"status launcher.patch.incomplete (error)", "play 3 launcher.play.retry | "}));
      EXPECT_EQ(LauncherPhase.load(), 3);
      EXPECT_FALSE(launchJob.held());
   }
}

// ---- the patch worker --------------------------------------------------------------------------

TEST_F(LauncherPatching, startPatchWhileARunIsUnderWayChangesNothing)
{
   patchBusy = true;
   {
      const std::lock_guard lock(patchStatusMutex);
      sharedPatchStatus = PatchStatus();
      sharedPatchStatus.phase = "downloading";
      sharedPatchStatus.filesDone = 7;
   }
   patchCancel = true;
   preCheckCancel = false;
   repairRun = false;
   choicePending = true;
   LauncherPhase = 0;
   startPatch(true);
   EXPECT_TRUE(PatchingUi::calls.empty());
   EXPECT_EQ(sharedPatchStatus.phase, "downloading");
   EXPECT_EQ(sharedPatchStatus.filesDone, 7);
   EXPECT_TRUE(patchCancel.load());
   EXPECT_FALSE(preCheckCancel.load());
   EXPECT_FALSE(repairRun);
   EXPECT_TRUE(choicePending.load());
   EXPECT_EQ(LauncherPhase.load(), 0);
   EXPECT_FALSE(patchWorker.joinable());
   patchBusy = false;
   choicePending = false;
   patchCancel = false;
}

TEST_F(LauncherPatching, startPatchShowsTheRunStartsItAndAFinishedUnjoinedRunMakesWayForTheNext)
{
   for(const bool repair : {true, false})
   {
      SCOPED_TRACE(repair ? "repair" : "update");
      PatchingUi::reset();
      preCheckCancel = false;
      startPatch(repair);
      EXPECT_EQ(LauncherPhase.load(), 5);
      EXPECT_TRUE(preCheckCancel.load());
      EXPECT_EQ(repairRun, repair);
      EXPECT_TRUE(patchWorker.joinable());
      EXPECT_EQ(PatchingUi::calls,
                (std::vector<std::string>{"motd  ", repair ? "play 2 launcher.play.repairing | " : "play 2 launcher.play.checking | ",
                                          repair ? "progress -1.000 launcher.status.verifying_all"
                                                 : "progress -1.000 launcher.status.checking_updates"}));
      // The run fails (no origin); its thread is left unjoined for the next start to take.
      ASSERT_TRUE(waitUntil([] { return !patchBusy.load(); }));
      EXPECT_FALSE(patchResult.load());
      const std::lock_guard lock(patchStatusMutex);
      EXPECT_EQ(sharedPatchStatus.phase, "error");
   }
}

// The feed's notice stays through a run's start; with none, the banner is hidden.
TEST_F(LauncherPatching, startPatchKeepsTheFeedsNotice)
{
   feedState.document.noticeLevel   = "maintenance";
   feedState.document.noticeMessage = "The realms restart at 06:00 UTC.";
   PatchingUi::reset();
   startPatch(false);
   ASSERT_FALSE(PatchingUi::calls.empty());
   EXPECT_EQ(PatchingUi::calls[0], "motd maintenance The realms restart at 06:00 UTC.");
   ASSERT_TRUE(waitUntil([] { return !patchBusy.load(); }));
   feedState.document = FeedDocument{};
}

// Both workers in a process whose address space has no room for another thread's stack.
[[noreturn]] void workersThatCannotStart()
{
   // 2 MiB more than in use: room for the starts' small allocations, none for a thread's stack.
   if(!TG::Fixture::LimitAddressSpace(2u << 20)) std::_Exit(4);
   LauncherTest::LogCapture log;
   startPatch(false);
   const bool patchFailed = !patchBusy.load() && !patchResult.load() && !patchWorker.joinable() && LauncherPhase.load() == 5 &&
                            sharedPatchStatus.phase == "error" && sharedPatchStatus.errorKey == "launcher.patch.download_failed";
   startPreCheck();
   const bool checkStopped = !preCheckBusy.load() && preCheckPending && !preCheckWorker.joinable();
   LauncherPhase = 0;
   preCheckPoll();
   const bool reported = log.mentions("[launcher] update pre-check failed (launcher.patch.download_failed) - Play runs the full check") &&
                         log.mentions("[launcher] the patch worker could not start: ") &&
                         log.mentions("[launcher] the update pre-check could not start: ");
   std::fprintf(stderr, "patch %d check %d reported %d\n", patchFailed, checkStopped, reported);
   std::_Exit(patchFailed && checkStopped && reported ? 0 : 1);
}

TEST_F(LauncherPatching, aWorkerThatCannotStartClearsItsBusyFlagAndReportsAFailedRun)
{
#if defined(__SANITIZE_ADDRESS__)
   GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
   EXPECT_EXIT(workersThatCannotStart(), ::testing::ExitedWithCode(0), "patch 1 check 1 reported 1");
}

// ---- the update pre-check ----------------------------------------------------------------------

// Without a pre-check it counts as finished, so that the automation waiting for one acts.
TEST_F(LauncherPatching, noPreCheckStartsWithoutPatchingOrInTheDemonstration)
{
   for(const char *variable : {"VNH_NO_PATCH", "VNH_LAUNCHER_UI_DEMO"})
   {
      SCOPED_TRACE(variable);
      ::setenv(variable, "", 1);
      LauncherTest::LogCapture log;
      preCheckFinished = false;
      startPreCheck();
      ::unsetenv(variable);
      EXPECT_TRUE(preCheckFinished);
      EXPECT_FALSE(preCheckBusy.load());
      EXPECT_FALSE(preCheckPending);
      EXPECT_FALSE(preCheckWorker.joinable());
      EXPECT_TRUE(PatchingUi::calls.empty());
      EXPECT_FALSE(log.mentions("update pre-check"));
   }
}

TEST_F(LauncherPatching, aFailedPreCheckLeavesPlayReadyAndAStartRightAfterItsEndRunsNormally)
{
   LauncherTest::LogCapture log;
   startPreCheck();
   EXPECT_TRUE(preCheckPending);
   EXPECT_EQ(PatchingUi::calls, (std::vector<std::string>{"showSub launcher.sub.checking(version=0.9.0)"}));
   EXPECT_TRUE(log.mentions("[launcher] update pre-check: " + install.dir() + "/no-origin/ vs " + install.dir()));
   // Ended but not yet handled: the next start takes over the slot and runs a full check.
   ASSERT_TRUE(waitUntil([] { return !preCheckBusy.load(); }));
   startPreCheck();
   EXPECT_TRUE(preCheckBusy.load() || preCheckWorker.joinable());
   EXPECT_EQ(log.count("[launcher] update pre-check: " + install.dir()), 2);
   PatchingUi::reset();
   ASSERT_TRUE(finishPreCheck());
   EXPECT_TRUE(preCheckFinished);
   EXPECT_FALSE(preCheckResult.load());
   EXPECT_FALSE(preCheckWorker.joinable());
   EXPECT_EQ(log.count(") - Play runs the full check"), 1);
   EXPECT_TRUE(log.mentions("[launcher] update pre-check failed (launcher.patch.")) << log.all();
   EXPECT_EQ(PatchingUi::calls, (std::vector<std::string>{"defaultSub launcher.sub.check_failed(version=0.9.0)", "play 0 launcher.play.play | "}));
   EXPECT_FALSE(downloadChoicePending);
   // Handled once: later polls do nothing.
   preCheckPoll();
   EXPECT_EQ(PatchingUi::calls.size(), 2u);
}

TEST_F(LauncherPatching, thePreCheckShowsItsPercentageAfterOneSecondOnlyWhileIdleAndWhenItChanges)
{
   preCheckPending = true;
   preCheckBusy = true;
   preCheckShownPercent = -1;
   const auto show = [](std::int64_t checked, std::int64_t total, const char *phase = "checking") {
      {
         const std::lock_guard lock(preCheckStatusMutex);
         sharedPreCheckStatus = PatchStatus();
         sharedPreCheckStatus.phase = phase;
         sharedPreCheckStatus.checkedBytes = checked;
         sharedPreCheckStatus.totalBytes = total;
      }
      PatchingUi::reset();
      preCheckPoll();
      return PatchingUi::calls;
   };
   using Calls = std::vector<std::string>;
   preCheckStartedAt = Clock::now();
   EXPECT_EQ(show(50, 200), Calls{});
   preCheckStartedAt = Clock::now() - std::chrono::seconds(2);
   EXPECT_EQ(show(50, 200), Calls{"showSub launcher.sub.checking_files(version=0.9.0, percent=25)"});
   EXPECT_EQ(show(51, 200), Calls{});
   EXPECT_EQ(show(0, 0), Calls{});
   EXPECT_EQ(show(300, 200), Calls{"showSub launcher.sub.checking_files(version=0.9.0, percent=100)"});
   EXPECT_EQ(show(10, 200, "downloading"), Calls{});
   LauncherPhase = 5;
   EXPECT_EQ(show(150, 200), Calls{});
   LauncherPhase = 0;
   EXPECT_EQ(show(150, 200), Calls{"showSub launcher.sub.checking_files(version=0.9.0, percent=75)"});
   EXPECT_TRUE(preCheckPending);
   preCheckBusy = false;
   preCheckPending = false;
}

// ---- against the local test peers' patch origin ------------------------------------------------

struct PatchingPeers : LauncherPatching {
   std::map<std::string, std::string> env = ReadPeersEnv();
   void SetUp() override
   {
      if(env.empty()) GTEST_SKIP() << "VNH_PEERS_ENV names no peers run";
      LauncherPatching::SetUp();
      ::setenv("TG_TLS_TEST_CA", env["TG_TLS_TEST_CA"].c_str(), 1);
      ::setenv("VNH_PATCH_PUBKEY_FILE", env["VNH_PATCH_PUBKEY_FILE"].c_str(), 1);
      ::setenv("VNH_PATCH_ORIGIN", env["VNH_PATCH_ORIGIN"].c_str(), 1);
   }
   // A signed build of the files in a folder origin of its own, made by the peers' build maker.
   std::string makeBuild(const std::map<std::string, std::string> &files, const std::string &clientVersion)
   {
      for(const auto &[path, content] : files) install.write("source/" + path, content);
      const std::string out = install.dir() + "/origin";
      const std::string tool = std::filesystem::path(PEERS_TOOLS) / "make-build";
      const std::string line = "'" + tool + "' '" + install.dir() + "/source' '" + out + "' --key '" + env["VNH_PEERS_TEST_KEY"] +
                               "' --jobs 2 --client-version '" + clientVersion + "' >/dev/null";
      EXPECT_EQ(std::system(line.c_str()), 0) << line;
      ::setenv("VNH_PATCH_ORIGIN", out.c_str(), 1);
      return out + "/";
   }
   void useInstall(const std::string &dir) { ::setenv("VNH_INSTALL_DIR", dir.c_str(), 1); }
};

TEST_F(PatchingPeers, aFirstInstallOpensTheDownloadsPanelAndAChosenTierShowsTheUpdate)
{
   useInstall(install.dir() + "/game");
   LauncherTest::LogCapture log;
   startPreCheck();
   ASSERT_TRUE(finishPreCheck());
   ASSERT_TRUE(preCheckResult.load()) << log.all();
   EXPECT_TRUE(downloadsStatus.tierUnchosen);
   EXPECT_TRUE(downloadChoicePending);
   EXPECT_TRUE(log.mentions("[launcher] update pre-check: no download chosen yet - opening the Downloads panel"));
   EXPECT_EQ(callsSince(1), (std::vector<std::string>{"defaultSub launcher.sub.choose_download",
                                                      "play 1 launcher.play.download | launcher.sub.choose_download",
                                                      "showDownloadsPanel"}));
   EXPECT_TRUE(PatchingUi::panel.firstChoice);
   EXPECT_FALSE(PatchingUi::panel.tierRows.empty());

   // With a tier chosen the missing files are an update; the menu asked for the panel meanwhile.
   InstallOptions options;
   options.tier = "low";
   const std::string optionsFile = installOptionsPath(install.dir() + "/game");
   std::filesystem::create_directories(std::filesystem::path(optionsFile).parent_path());
   std::ofstream(optionsFile) << formatInstallOptions(options);
   PatchingUi::reset();
   startPreCheck();
   openDownloadsAfterCheck = true;
   ASSERT_TRUE(finishPreCheck());
   ASSERT_TRUE(preCheckResult.load()) << log.all();
   const PatchStatus &s = downloadsStatus;
   ASSERT_FALSE(s.tierUnchosen);
   ASSERT_GT(s.filesTotal, 0);
   ASSERT_FALSE(s.clientVersion.empty());
   const std::string size = formatBytes(double(s.downloadBytes));
   EXPECT_FALSE(openDownloadsAfterCheck);
   EXPECT_EQ(callsSince(1), (std::vector<std::string>{
                               // Nothing installed yet: no "from" version, and never the launcher's own.
                               "showDownloadsPanel", "defaultSub launcher.sub.pending(version=" + s.clientVersion + ")",
                               "play 1 launcher.play.update(size=" + size + ") | launcher.sub.update_to(to=" + s.clientVersion +
                                  ", size=" + size + ")"}));
   EXPECT_TRUE(log.mentions("[launcher] update pre-check: " + std::to_string(s.filesTotal) + " files, " + size + " to fetch (v? -> v" +
                            s.clientVersion + ")"));
   EXPECT_EQ(clientVersion, "0.9.0");
}

TEST_F(PatchingPeers, anEmptyClientVersionShowsAsAQuestionMarkAndAnInstalledBuildIsUpToDate)
{
   const std::map<std::string, std::string> files = {{"Bin/Data/a.txt", "alpha"}, {"client", "#!/bin/sh\n"}};
   makeBuild(files, "");
   useInstall(install.dir() + "/game");
   LauncherTest::LogCapture log;
   startPreCheck();
   ASSERT_TRUE(finishPreCheck());
   ASSERT_TRUE(preCheckResult.load()) << log.all();
   const std::string size = formatBytes(double(downloadsStatus.downloadBytes));
   EXPECT_EQ(PatchingUi::last("play "), "play 1 launcher.play.update(size=" + size + ") | launcher.sub.update_to(to=?, size=" + size + ")");
   EXPECT_TRUE(log.mentions("[launcher] update pre-check: 2 files, " + size + " to fetch (v? -> v)"));

   std::filesystem::remove_all(install.path / "origin");
   makeBuild(files, "2.5.0");
   for(const auto &[path, content] : files) install.write("game/" + path, content);
   PatchingUi::reset();
   openDownloadsAfterCheck = true;
   startPreCheck();
   ASSERT_TRUE(finishPreCheck());
   ASSERT_TRUE(preCheckResult.load()) << log.all();
   EXPECT_EQ(clientVersion, "2.5.0");
   EXPECT_EQ(callsSince(1), (std::vector<std::string>{"showDownloadsPanel", "defaultSub launcher.sub.up_to_date(version=2.5.0)",
                                                      "play 0 launcher.play.play | "}));
   EXPECT_TRUE(PatchingUi::panel.tierRows.empty());
   EXPECT_TRUE(log.mentions("[launcher] update pre-check: up to date (v2.5.0)"));
}

// The "from" of the Update line is the installed build's release, read from its version file.
TEST_F(PatchingPeers, theUpdateLineStartsFromTheInstalledReleaseAndWithoutAVersionFileShowsOnlyTheTarget)
{
   const std::map<std::string, std::string> files = {{"Bin/Data/a.txt", "alpha"}, {"client", "#!/bin/sh\n"}};
   makeBuild(files, "2.5.0");
   useInstall(install.dir() + "/game");
   install.write("game/Bin/Data/a.txt", "alpha");
   install.write("game/client", "#!/bin/sh\nold\n");
   install.write("game/.vnh-patch-version", "version=2.4.1\nbuild=b1\n");
   LauncherTest::LogCapture log;
   const struct { const char *versionFile; std::string sub; } rows[] = {
      {"version=2.4.1\nbuild=b1\n", "launcher.sub.update(from=2.4.1, to=2.5.0, size="},
      {nullptr, "launcher.sub.update_to(to=2.5.0, size="},          // removed
      {"\x01garbage\n", "launcher.sub.update_to(to=2.5.0, size="},   // damaged
   };
   for(const auto &row : rows)
   {
      SCOPED_TRACE(row.versionFile ? row.versionFile : "(removed)");
      std::filesystem::remove(install.path / "game" / ".vnh-patch-version");
      if(row.versionFile) install.write("game/.vnh-patch-version", row.versionFile);
      PatchingUi::reset();
      startPreCheck();
      ASSERT_TRUE(finishPreCheck());
      ASSERT_TRUE(preCheckResult.load()) << log.all();
      const std::string play = PatchingUi::last("play "), pending = PatchingUi::last("defaultSub ");
      EXPECT_NE(play.find(" | " + row.sub), std::string::npos) << play;
      EXPECT_EQ(pending, std::string("defaultSub launcher.sub.pending(version=") + (row.versionFile == rows[0].versionFile ? "2.4.1" : "2.5.0") + ")");
      EXPECT_EQ(play.find("0.9.0"), std::string::npos) << play;   // the launcher's own release
   }
}

TEST_F(PatchingPeers, aPreCheckStartedAfterOneEndedButBeforeItsJoinRunsNormally)
{
   useInstall(install.dir() + "/game");
   LauncherTest::LogCapture log;
   startPreCheck();
   ASSERT_TRUE(waitUntil([] { return !preCheckBusy.load(); }));
   ASSERT_TRUE(preCheckResult.load()) << log.all();
   startPreCheck();
   ASSERT_TRUE(finishPreCheck());
   EXPECT_TRUE(preCheckResult.load()) << log.all();
   EXPECT_FALSE(preCheckWorker.joinable());
   EXPECT_EQ(log.count("[launcher] update pre-check: https://"), 2);
   EXPECT_EQ(log.count("[launcher] update pre-check: no download chosen yet - opening the Downloads panel"), 1);
   EXPECT_EQ(PatchingUi::last("play "), "play 1 launcher.play.download | launcher.sub.choose_download");
}

TEST_F(PatchingPeers, playDuringThePreCheckCancelsItAndItsLateOutcomeIsIgnored)
{
   useInstall(install.dir() + "/game");
   LauncherTest::LogCapture log;
   startPreCheck();
   startPatch(false);
   EXPECT_TRUE(preCheckCancel.load());
   const std::size_t shown = PatchingUi::calls.size();
   ASSERT_TRUE(finishPreCheck());
   EXPECT_TRUE(log.mentions("[launcher] update pre-check finished after Play was pressed - ignored"));
   EXPECT_EQ(callsSince(shown), std::vector<std::string>{});
   EXPECT_FALSE(downloadChoicePending);
   EXPECT_TRUE(preCheckFinished);
}

TEST_F(PatchingPeers, theReleaseKeyRefusesTheTestBuild)
{
   ::setenv("VNH_PATCH_PUBKEY_FILE", (install.dir() + "/none.pem").c_str(), 1);
   LauncherTest::LogCapture log;
   const std::string key = loadReleaseKeyPem();
   EXPECT_TRUE(log.mentions("[patcher] cannot read VNH_PATCH_PUBKEY_FILE " + install.dir() + "/none.pem: using the release key"));
   PatchStatus status;
   EXPECT_FALSE(PatcherCheck(env["VNH_PATCH_ORIGIN"], install.dir(), key, status, nullptr, {}));
   EXPECT_EQ(status.errorKey, "launcher.patch.bad_signature");
   ::setenv("VNH_PATCH_PUBKEY_FILE", env["VNH_PATCH_PUBKEY_FILE"].c_str(), 1);
   status = PatchStatus();
   EXPECT_TRUE(PatcherCheck(env["VNH_PATCH_ORIGIN"], install.dir(), loadReleaseKeyPem(), status, nullptr, {})) << log.all();
}

} // namespace
