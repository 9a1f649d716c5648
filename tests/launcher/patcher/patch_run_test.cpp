// The patch run over a signed build in a folder: the install lock, the space rule, the incomplete
// folder, cancel, and the state, options and version files it leaves.
#include "launcher/shell/log_capture.h"
#include "launcher/small_disk.h"
#include "origin_fixture.h"
#include "patcher/manifest_fetch.h"
#include "patcher/pak_tiers.h"
#include "patcher/patch_run.h"
#include "patcher/patch_state.h"

#include "Platform/FileLock.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using PatcherTest::BuildOrigin;
using PatcherTest::InstallFolder;
namespace fs = std::filesystem;

constexpr std::int64_t Gib = 1073741824;

// Keeps what a run reports, for the test to compare afterwards. The lock covers callbacks arriving
// on different threads; tests read the fields without it, so they must read only once the run has
// returned or its thread is joined.
struct Recorder {
   std::mutex               mutex;
   std::vector<std::string> phases;
   PatchStatus              last;
   PatchProgress progress()
   {
      // The callback holds a bare pointer to this recorder, so the recorder must outlive the run
      // and must not move meanwhile.
      return [this](const PatchStatus &status) {
         const std::lock_guard lock(mutex);
         // A phase is added only when it differs from the one before, so a hundred "downloading"
         // reports still give one entry and tests can compare the exact order of phases without
         // knowing how often progress is reported.
         if(phases.empty() || phases.back() != status.phase) phases.push_back(status.phase);
         last = status;
      };
   }
};

// Each test gets a new fixture, hence its own published origin, install folder and recorder. The
// one thing shared across tests is the process environment, which is why the free space override
// is cleared both before and after each test.
struct PatchRun : testing::Test {
   BuildOrigin   build;
   InstallFolder install;
   Recorder      seen;
   void SetUp() override
   {
      PatcherTest::addDemoFiles(build);
      build.publish();
      unsetenv("VNH_PATCH_FREE_BYTES");
   }
   void TearDown() override { unsetenv("VNH_PATCH_FREE_BYTES"); }
   // Every call reports into the same recorder, and phases from a second run are appended to those
   // of the first. A test that compares phases after a rerun has to clear the list itself.
   bool run(bool repair = false, const DownloadChoice *choice = nullptr, const std::atomic<bool> *cancel = nullptr)
   {
      return PatcherRun(build.origin(), install.dir(), PatcherTest::TestKey::get().publicPem(), repair, seen.progress(), cancel, choice);
   }
   std::vector<std::string> leftovers()const // temporaries anywhere in the install
   {
      std::vector<std::string> found;
      // The iterator throws when the install folder does not exist, so call this only after
      // something has created it.
      for(const auto &entry : fs::recursive_directory_iterator(install.path))
         if(entry.path().extension() == ".part") found.push_back(entry.path().string());
      return found;
   }
};

// Two texture tiers for the tier and space cases.
void addTieredFiles(BuildOrigin &build)
{
   // The sizes differ so that the sums tell the tiers apart: a move from high to low writes 700
   // bytes and gives back 5000.
   build.files = {
      {"Bin/Data/readme.txt", "readme", "", true, false},
      {"Bin/tex/high/t.pak", std::string(5000, 'h'), "tex-high", false, false},
      {"Bin/tex/low/t.pak", std::string(700, 'l'), "tex-low", false, false},
   };
   build.publish();
}

// Names created directly in a folder while the watch lives.
struct CreatedNames {
   // The watch covers the folder itself and not its subfolders, and the folder must already exist.
   // Without the non-blocking flag the last read in take() would wait forever once the queue is
   // empty.
   explicit CreatedNames(const std::string &folder) : fd(inotify_init1(IN_NONBLOCK)) { inotify_add_watch(fd, folder.c_str(), IN_CREATE); }
  ~CreatedNames() { close(fd); }
   std::vector<std::string> take()const
   {
      std::vector<std::string> names;
      // Events are read in place through a cast, so the buffer needs the alignment of the event
      // struct.
      alignas(inotify_event) char buffer[8192];
      // One read can return several events of different length. Each is a header followed by len
      // bytes of name, padded with zeros, so the step is the header size plus len. Reading also
      // empties the queue: a second call gives only names created since.
      for(ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
         for(char *at = buffer; at < buffer + n; at += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(at)->len)
            names.emplace_back(reinterpret_cast<inotify_event *>(at)->name);
      return names;
   }
   int fd;
};

TEST_F(PatchRun, installsAnEmptyFolderAndTheRerunFetchesNothingAndMakesNoIncompleteFolder)
{
   LauncherTest::LogCapture log;
   ASSERT_TRUE(run()) << log.all();
   EXPECT_EQ(seen.phases, (std::vector<std::string>{"checking", "downloading", "done"}));
   EXPECT_EQ(seen.last.filesDone, 4);
   EXPECT_EQ(seen.last.currentFile, "");
   for(const auto &file : build.files) EXPECT_EQ(install.read(file.path), file.content) << file.path;
   EXPECT_FALSE(install.has(IncompleteFolderName));
   EXPECT_TRUE(leftovers().empty());
   EXPECT_EQ(install.read(".vnh-patch-version"), formatVersionFile("1.2.0", "b2"));
   // No choice was passed, so the options file records an empty tier and the one language "en".
   EXPECT_EQ(install.read(".vnh-install-options"), formatInstallOptions({"", {"en"}}));
   EXPECT_EQ(readPatchState(install.dir()).size(), build.files.size());
   // The lock stays, empty, for the next run.
   EXPECT_TRUE(install.has(InstallLockName));
   EXPECT_EQ(fs::file_size(install.path / InstallLockName), 0u);

   const std::string state = install.read(".vnh-patch-state");
   // The watch starts after the first run, so it holds only names the rerun creates. Looking at
   // the folder afterwards would not do, because an incomplete folder made and removed within the
   // run would leave no trace.
   CreatedNames created(install.dir());
   seen.phases.clear();
   ASSERT_TRUE(run());
   // The phases are the same even with nothing to fetch; the zero count of files is what tells the
   // two runs apart.
   EXPECT_EQ(seen.phases, (std::vector<std::string>{"checking", "downloading", "done"}));
   EXPECT_EQ(seen.last.filesDone, 0);
   for(const std::string &name : created.take()) EXPECT_NE(name, IncompleteFolderName);
   // Compared as whole text, so a changed time or a different order of lines would also show.
   EXPECT_EQ(install.read(".vnh-patch-state"), state);
}

TEST_F(PatchRun, aLockHeldByAnotherRunFailsAtOnceAndChangesNothing)
{
   // The lock file lives inside the install folder, so the folder has to exist before the lock can
   // be taken.
   fs::create_directories(install.path);
   // The holder is this same process, so the test also needs the lock to refuse a second open of
   // the file within one process.
   const int held = TG::Platform::FileLockTry((install.dir() + "/" + InstallLockName).c_str());
   ASSERT_GE(held, 0);
   LauncherTest::LogCapture log;
   EXPECT_FALSE(run());
   // "checking" never appears: the lock is taken before the first phase is reported.
   EXPECT_EQ(seen.phases, std::vector<std::string>{"error"});
   EXPECT_EQ(seen.last.errorKey, "launcher.patch.write_failed");
   EXPECT_TRUE(log.mentions("[patcher] launcher.patch.write_failed"));
   EXPECT_EQ(std::distance(fs::directory_iterator(install.path), fs::directory_iterator()), 1); // the lock alone
   TG::Platform::FileLockRelease(held);
   EXPECT_TRUE(run()); // released: the next run goes ahead
}

TEST_F(PatchRun, anEmptyInstallDirectoryIsRefusedBeforeAnythingIsWritten)
{
   // Called directly because run() passes the fixture's own folder.
   EXPECT_FALSE(PatcherRun(build.origin(), "", PatcherTest::TestKey::get().publicPem(), false, seen.progress(), nullptr, nullptr));
   EXPECT_EQ(seen.phases, std::vector<std::string>{"error"});
   EXPECT_EQ(seen.last.errorKey, "launcher.patch.write_failed");
   // An empty folder joined with "/" and the lock name would give a path in the root of the file
   // system, so that is where a stray lock would turn up.
   EXPECT_FALSE(fs::exists(std::string("/") + InstallLockName));
}

TEST_F(PatchRun, spaceRuleKeepsOneGibibyteFreeCountingOldFilesRemovedFirst)
{
   addTieredFiles(build);
   // belowLimit is how many bytes the free space falls short of the smallest amount that is still
   // accepted. With unknown set, the row reports -1 instead of an amount.
   const struct { const char *name; bool removeOldFirst; std::int64_t belowLimit; bool ok; bool unknown = false; } rows[] = {
      {"exactly 2^30 left", false, 0, true},
      {"one byte short", false, 1, false},
      {"exactly 2^30 left with the old tier removed first", true, 0, true},
      {"one byte short with the old tier removed first", true, 1, false},
      {"free space unknown", false, 0, true, true},
   };
   for(const auto &row : rows)
   {
      SCOPED_TRACE(row.name);
      // A new folder for each row, because a row that succeeds changes the install.
      InstallFolder fresh;
      // All but the low tier is already in place with the right content, so the plan has just the
      // 700 bytes of the low pak to write.
      for(const auto &file : build.files) if(file.component != "tex-low") fresh.write(file.path, file.content);
      fresh.write(".vnh-install-options", formatInstallOptions({"high", {}}));
      DownloadChoice choice;
      choice.tier = "low";
      choice.removeOldFirst = row.removeOldFirst;
      // The plan's writes W and what removing first gives back R, as the run sees them.
      PatchStatus plan;
      vnhinstall::Manifest manifest;
      std::vector<vnhinstall::ManifestEntry> list;
      installsel::Selection selection;
      int notAccepted = 1;
      // Makes the same plan as the run below, from the same origin, folder and choice, but
      // installs nothing. The limit can then be worked out from the plan's own numbers.
      ASSERT_TRUE(checkManifest(build.origin(), fresh.dir(), PatcherTest::TestKey::get().publicPem(), false, plan, manifest, list, {},
                                nullptr, notAccepted, nullptr, &choice, selection));
      const std::int64_t writes = plan.writeBytes;
      // A negative freedPakBytes means there is no such figure, and freedBytes is used instead.
      // Nothing counts as freed unless the old files go first.
      const std::int64_t freed = row.removeOldFirst ? (selection.freedPakBytes < 0 ? selection.freedBytes : selection.freedPakBytes) : 0;
      ASSERT_EQ(writes, 700);
      ASSERT_EQ(freed, row.removeOldFirst ? 5000 : 0);
      // Worked through: without removing first, 1073741824 + 700 = 1073742524 bytes free are just
      // enough and 1073742523 are refused. With the old tier removed first the limit drops by
      // 5000, to 1073737524.
      const std::int64_t free = row.unknown ? -1 : Gib + writes - freed - row.belowLimit;
      setenv("VNH_PATCH_FREE_BYTES", std::to_string(free).c_str(), 1);

      Recorder recorder;
      LauncherTest::LogCapture log;
      const bool ok = PatcherRun(build.origin(), fresh.dir(), PatcherTest::TestKey::get().publicPem(), false, recorder.progress(), nullptr, &choice);
      EXPECT_EQ(ok, row.ok) << log.all();
      if(row.ok) continue;
      EXPECT_EQ(recorder.last.errorKey, "launcher.patch.no_space");
      const std::string line = "[patcher] not enough space: this run writes 700 B, " + std::to_string(free) + " B free";
      // The line break is part of the match. Without it the shorter message would also be found
      // inside the longer one, and a wrong ending would go unnoticed.
      EXPECT_TRUE(log.mentions(row.removeOldFirst ? line + " even with the old files removed first\n" : line + "\n")) << log.all();
      // The old tier must survive a refusal even when it was to be removed first, so the space
      // check has to come before any removal.
      EXPECT_TRUE(fresh.has("Bin/tex/high/t.pak"));
      EXPECT_FALSE(fresh.has("Bin/tex/low/t.pak"));
      EXPECT_FALSE(fresh.has(IncompleteFolderName));
   }
}

// The space check believed there was room (another program filled the disk meanwhile): the failure says
// the disk is full, with what is free now and what the run still had to write.
TEST_F(PatchRun, aDiskThatFillsDuringTheInstallSaysHowMuchIsFreeAndStillNeeded)
{
   // A real file system of 64 KiB inside the install folder. As a local it is destroyed before the
   // fixture's folder that contains it.
   const LauncherTest::SmallDisk disk(install.path / "small", 65536);
   if(!disk.mounted) GTEST_SKIP() << "no right to mount a small file system here";
   std::string big(200000, '\0');
   // Varied bytes instead of one repeated value, so the content would not shrink to almost nothing
   // if it were compressed. For i = 1 the product shifted by 13 is 324027, whose low byte is 187.
   for(std::size_t i = 0; i < big.size(); i++) big[i] = char((i * 2654435761u) >> 13);
   build.files = {{"Bin/big.pak", big, "", true, false}};
   build.publish();
   // Claims far more room than the disk has, so the space check passes and the failure comes from
   // a write.
   setenv("VNH_PATCH_FREE_BYTES", "100000000000", 1);
   LauncherTest::LogCapture log;
   EXPECT_FALSE(PatcherRun(build.origin(), disk.path.string(), PatcherTest::TestKey::get().publicPem(), false, seen.progress(), nullptr, nullptr));
   EXPECT_EQ(seen.last.errorKey, "launcher.patch.disk_full");
   // The whole file still counts as unwritten: bytes that reached its temporary are not deducted.
   EXPECT_EQ(seen.last.stillNeededBytes, 200000);
   EXPECT_GT(seen.last.freeBytes, 0);
   // The bound shows that the figure is measured on the small disk and is not the amount claimed
   // in the environment.
   EXPECT_LE(seen.last.freeBytes, 65536);
   EXPECT_TRUE(log.mentions("[patcher] the disk is full: 200000 B still to write, " + std::to_string(seen.last.freeBytes) + " B free\n")) << log.all();
   EXPECT_FALSE(std::filesystem::exists(disk.path / "Bin/big.pak.part"));
   EXPECT_FALSE(std::filesystem::exists(disk.path / "Bin/big.pak"));
}

TEST_F(PatchRun, aTierToChooseIsAskedForBeforeAnySpaceCheck)
{
   addTieredFiles(build);
   // With no room at all, any space check would fail. The error key therefore shows which of the
   // two checks ran first.
   setenv("VNH_PATCH_FREE_BYTES", "0", 1);
   LauncherTest::LogCapture log;
   EXPECT_FALSE(run());
   EXPECT_EQ(seen.last.errorKey, "launcher.patch.choose_download");
   EXPECT_FALSE(log.mentions("not enough space"));
   EXPECT_FALSE(install.has("Bin/Data/readme.txt"));

   DownloadChoice empty; // a choice that names no tier is no choice
   EXPECT_FALSE(run(false, &empty));
   EXPECT_EQ(seen.last.errorKey, "launcher.patch.choose_download");

   DownloadChoice low;
   // A named tier settles the choice, and only now does the lack of space come up.
   low.tier = "low";
   EXPECT_FALSE(run(false, &low));
   EXPECT_EQ(seen.last.errorKey, "launcher.patch.no_space");
}

TEST_F(PatchRun, aFailedObjectLeavesTheIncompleteFolderAndTheOldState)
{
   // An existing but empty state makes "left alone" distinct from "never written".
   install.write(".vnh-patch-state", "");
   // Bytes that do not match the manifest's hash, under the object's name.
   const std::string sha = PatcherTest::sha256Of(build.files[1].content);
   build.write("files/" + sha, "tampered");
   LauncherTest::LogCapture log;
   EXPECT_FALSE(run());
   EXPECT_EQ(seen.last.errorKey, "launcher.patch.corrupt");
   EXPECT_EQ(install.read(".vnh-patch-state"), "");
   EXPECT_FALSE(install.has(".vnh-patch-version"));
   // The folder stays behind as the sign that the install is not complete.
   EXPECT_TRUE(fs::is_directory(install.path / IncompleteFolderName));
   EXPECT_TRUE(log.mentions("[patcher] launcher.patch.corrupt"));

   PatcherTest::addDemoFiles(build); // the origin repaired: the next run completes and clears the folder
   build.publish();
   ASSERT_TRUE(run()) << log.all();
   EXPECT_FALSE(install.has(IncompleteFolderName));
}

TEST_F(PatchRun, anIncompleteFolderThatCannotBeMadeFailsTheRunAsAWriteFailure)
{
   install.write(IncompleteFolderName, "a file in the folder's place");
   EXPECT_FALSE(run());
   EXPECT_EQ(seen.last.errorKey, "launcher.patch.write_failed");
   for(const auto &file : build.files) EXPECT_FALSE(install.has(file.path)) << file.path;
}

TEST_F(PatchRun, anIncompleteMarkerThatIsNoFolderAndCannotBeRemovedFailsTheRunThatHasNothingToFetch)
{
   // A complete install first, so that the second run has no file to fetch and the marker alone
   // can make it fail.
   ASSERT_TRUE(run());
   // A dangling link in the folder's place: the launch guard still sees a marker, so the run may not
   // report the install as complete.
   fs::create_symlink(install.path / "gone", install.path / IncompleteFolderName);
   LauncherTest::LogCapture log;
   EXPECT_FALSE(run());
   EXPECT_EQ(seen.last.filesDone, 0);
   EXPECT_EQ(seen.last.errorKey, "launcher.patch.write_failed");
   EXPECT_TRUE(log.mentions("[patcher] launcher.patch.write_failed"));
   // is_symlink looks at the link itself. A plain exists() follows it to the missing target and
   // would say false although the marker is still there.
   EXPECT_TRUE(fs::is_symlink(install.path / IncompleteFolderName));
}

TEST_F(PatchRun, aCancelDuringTheDownloadIsReportedAsCancelledAndTheNextRunCompletes)
{
   // In this style the child is a new process that runs the test again from the start, so its
   // thread does not begin in a forked copy of a process that may already have threads.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // The stall variable names this file. It is removed only after cancel is set; in the other
   // order the download could finish before it sees the cancel.
   install.write("stall", "");
   // Expectations failing in the child would not reach the parent, so the verdict travels as the
   // exit code. The incomplete folder appearing is the sign that the run is under way; if it does
   // not come within 20 seconds the wait ends and the exit code is 1. The results are read after
   // the join, so they need no lock. The second run still has the stall variable set, but its file
   // is gone.
   EXPECT_EXIT({
      setenv("VNH_PATCH_TEST_STALL", (install.dir() + "/stall").c_str(), 1);
      std::atomic<bool> cancel{false};
      bool ok = true;
      std::thread patching([&] { ok = run(false, nullptr, &cancel); });
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while(!install.has(IncompleteFolderName) && std::chrono::steady_clock::now() < deadline)
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
      cancel = true;
      fs::remove(install.path / "stall");
      patching.join();
      const bool cancelled = !ok && seen.last.errorKey == "launcher.patch.cancelled" && install.has(IncompleteFolderName) &&
                             !install.has(".vnh-patch-version");
      const bool completed = run() && !install.has(IncompleteFolderName) && install.has(".vnh-patch-version");
      std::exit(cancelled && completed ? 0 : 1);
   }, testing::ExitedWithCode(0), "");
}

} // namespace
