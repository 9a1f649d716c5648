/*
 * Drives placeObject, which puts one object's bytes into an install folder, and pins what is left
 * on disk and in the log when that works, fails, is cancelled or is refused. The bytes go to a
 * .part file beside the target, which is then moved over it; a null result means success and a
 * message key names the failure. A target that cannot be replaced is renamed with an .old- suffix
 * and listed in .vnh-patch-aside, which cleanUpReplacedFiles reads on a later run. Cases that
 * depend on environment variables run in child processes and hand back their verdict as an exit
 * code.
 */
#include <gtest/gtest.h>

#include "feed/feed_files.h"
#include "launcher/shell/log_capture.h"
#include "launcher/small_disk.h"
#include "origin_fixture.h"
#include "patcher/placing.h"

#include <cstdlib>
#include <thread>

namespace {

using PatcherTest::InstallFolder;

using PatcherTest::entryOf;

// Gives the folder's path with links resolved, the form placeObject takes as its second argument.
// A failed lookup is recorded as a test failure, but the function still returns whatever is in
// out, so the caller carries on.
std::string resolved(const InstallFolder &folder)
{
   std::string out;
   EXPECT_TRUE(resolveFinalPath(folder.dir(), out));
   return out;
}

TEST(PathWithin, exactComparisonOfSegments)
{
   // Whole segments count, not shared text: "C:/a/bc/x" starts with "C:/a/b" but lies outside it.
   // Slashes at the end of the base change nothing, a folder is within itself, and an empty base
   // or an empty path is within nothing.
   struct Row { const char *base, *path; bool ignoreCase, within; };
   const Row rows[] = {
      {"C:/a/b", "C:/a/bc/x", false, false}, {"C:/a/b/", "C:/a/b/x", false, true}, {"C:/a/b", "C:/a/b", false, true},
      {"/i/d", "/i/d/x/y", false, true},     {"/i/d//", "/i/d", false, true},      {"/", "/any", false, true},
      {"/i/d", "/i/D", false, false},        {"/i/d", "/I/D/x", true, true},       {"", "/x", false, false},
      {"/x", "", false, false},              {"/i/d", "/i", false, false},
   };
   for(const Row &row : rows) EXPECT_EQ(pathIsWithin(row.base, row.path, row.ignoreCase), row.within) << row.base << " " << row.path;
}

struct Placing : ::testing::Test {
   // The hook belongs to the process, not to the fixture, so one left set would make placements in
   // later tests fail too.
   void TearDown() override { setReplaceFileForTests({}); }
   InstallFolder install;
};

TEST_F(Placing, replacesATargetAndLeavesNoTemporary)
{
   install.write("Bin/a.pak", "old");
   const auto entry = entryOf("Bin/a.pak", "new content");
   // The null last argument means there is no cancel flag to watch.
   EXPECT_EQ(placeObject(install.dir(), resolved(install), entry, "new content", nullptr), nullptr);
   EXPECT_EQ(install.read("Bin/a.pak"), "new content");
   EXPECT_FALSE(install.has("Bin/a.pak.part"));
   // The list of set-aside files appears only when a plain replacement fails, so an ordinary
   // update must not create it.
   EXPECT_FALSE(install.has(".vnh-patch-aside"));
   // Bytes that are not the entry's never reach the target.
   EXPECT_STREQ(placeObject(install.dir(), resolved(install), entry, "other bytes", nullptr), "launcher.patch.write_failed");
   EXPECT_EQ(install.read("Bin/a.pak"), "new content");
   EXPECT_FALSE(install.has("Bin/a.pak.part"));
   // The flag is already set when the call starts, so the placement has to stop with the cancel
   // key and leave no .part file behind.
   const std::atomic<bool> cancel{true};
   EXPECT_STREQ(placeObject(install.dir(), "", entryOf("b", "b"), "b", &cancel), "launcher.patch.cancelled");
   EXPECT_FALSE(install.has("b.part"));
}

// A disk that fills is told apart from other write failures, whole or piece by piece; nothing partial stays.
TEST_F(Placing, aFullDiskIsReportedAsSuchAndLeavesNoTemporary)
{
   const LauncherTest::SmallDisk disk(install.path / "small", 65536);
   if(!disk.mounted) GTEST_SKIP() << "no right to mount a small file system here";
   const std::string dir = disk.path.string();
   // Four times the size of the disk, so the write has to run out of space whatever the file
   // system keeps for itself.
   const std::string big(262144, 'b');
   const auto entry = entryOf("Bin/big.pak", big);
   EXPECT_STREQ(placeObject(dir, "", entry, big, nullptr), "launcher.patch.disk_full");
   EXPECT_FALSE(std::filesystem::exists(disk.path / "Bin/big.pak.part"));
   EXPECT_FALSE(std::filesystem::exists(disk.path / "Bin/big.pak"));

   // The same object again, now through PartFile in pieces, the way a caller feeds it that does
   // not hold all the bytes at once.
   PartFile part(dir, "", entry, nullptr);
   ASSERT_EQ(part.open(), nullptr);
   const char *failed = nullptr;
   // Four pieces of 65536 bytes make up the 262144. The loop stops at the first key returned, so a
   // later write cannot replace the reason being checked.
   for(int i = 0; i < 4 && !failed; i++) failed = part.write(big.data() + i * 65536, 65536);
   EXPECT_STREQ(failed, "launcher.patch.disk_full");
   // After a failed write the owner of the part calls abandon, and the temporary must be gone
   // afterwards.
   part.abandon();
   EXPECT_FALSE(std::filesystem::exists(disk.path / "Bin/big.pak.part"));

   // What fits is still placed: the failure was the space, not the folder.
   EXPECT_EQ(placeObject(dir, "", entryOf("Bin/small.txt", "fits"), "fits", nullptr), nullptr);
}

TEST_F(Placing, aTargetThatCannotBeReplacedIsSetAsideListedAndRemovedNextRun)
{
   install.write("Bin/a.pak", "old");
   int calls = 0;
   // The first call fails without touching the disk, because && skips replaceFile while calls is
   // 1. From the second call on the real move runs, so the first try meets a target "in use" and a
   // later one succeeds.
   setReplaceFileForTests([&](const std::string &from, const std::string &to) { return ++calls > 1 && replaceFile(from, to); });
   LauncherTest::LogCapture log;
   EXPECT_EQ(placeObject(install.dir(), resolved(install), entryOf("Bin/a.pak", "new"), "new", nullptr), nullptr);
   EXPECT_EQ(install.read("Bin/a.pak"), "new");
   EXPECT_EQ(install.read("Bin/a.pak.old-0"), "old");
   // The list holds one full path per line, each ended by a newline; the clean-up relies on this
   // form.
   EXPECT_EQ(install.read(".vnh-patch-aside"), install.dir() + "/Bin/a.pak.old-0\n");
   EXPECT_TRUE(log.mentions("[patcher] Bin/a.pak was in use; the old copy is set aside until the next start"));
   setReplaceFileForTests({});

   // Plays the part of the next start: it reads the list, deletes the old copy and then removes
   // the list itself.
   cleanUpReplacedFiles(install.dir());
   EXPECT_FALSE(install.has("Bin/a.pak.old-0"));
   EXPECT_FALSE(install.has(".vnh-patch-aside"));
   EXPECT_TRUE(log.mentions("[patcher] replaced files cleaned up: 1 removed, 0 still in use"));
}

TEST_F(Placing, aMoveThatNeverSucceedsFailsWithTheSystemCode)
{
   setReplaceFileForTests([](const std::string &, const std::string &) { return false; });
   LauncherTest::LogCapture log;
   EXPECT_STREQ(placeObject(install.dir(), resolved(install), entryOf("new.txt", "n"), "n", nullptr), "launcher.patch.write_failed");
   // The text is matched only up to the error number, since the hook returns false without a
   // system call of its own that would set a known one.
   EXPECT_TRUE(log.mentions("[patcher] new.txt: could not move " + install.dir() + "/new.txt.part into place (error "));
   EXPECT_FALSE(install.has("new.txt.part"));
   EXPECT_FALSE(install.has("new.txt"));

   // An existing target goes aside for the tries and comes back: the old file stays, nothing is listed.
   install.write("Bin/a.pak", "old");
   EXPECT_STREQ(placeObject(install.dir(), resolved(install), entryOf("Bin/a.pak", "new"), "new", nullptr),
                "launcher.patch.write_failed");
   EXPECT_TRUE(log.mentions("[patcher] Bin/a.pak: could not move " + install.dir() + "/Bin/a.pak.part into place (error "));
   EXPECT_EQ(install.read("Bin/a.pak"), "old");
   EXPECT_FALSE(install.has("Bin/a.pak.old-0"));
   EXPECT_FALSE(install.has("Bin/a.pak.part"));
   EXPECT_FALSE(install.has(".vnh-patch-aside"));
}

TEST_F(Placing, asideLinesOutsideTheInstallOrWithoutASetAsideNameDeleteNothing)
{
   // A second folder beside the install holds a file with a proper set-aside name, so only its
   // place can protect it.
   InstallFolder outside;
   outside.write("victim.old-0", "keep");
   install.write("Bin/plain.txt", "keep");
   install.write("Bin/x.old-100", "keep");
   install.write("Bin/y.old-7", "remove");
   // Six lines: a file outside, an inside file without the suffix, one with a three-digit suffix,
   // a path that leaves through "..", the one valid entry, and an outside path with no file.
   // Bin/../.. climbs from the install to its parent, so the fourth line reaches the victim only
   // because both folders share that parent; its text still begins with the install's path.
   install.write(".vnh-patch-aside", outside.dir() + "/victim.old-0\n" + install.dir() + "/Bin/plain.txt\n" + install.dir() +
                                        "/Bin/x.old-100\n" + install.dir() + "/Bin/../../" +
                                        outside.path.filename().string() + "/victim.old-0\n" + install.dir() + "/Bin/y.old-7\n" +
                                        outside.dir() + "/gone.old-1\n");
   LauncherTest::LogCapture log;
   cleanUpReplacedFiles(install.dir());
   EXPECT_TRUE(outside.has("victim.old-0"));
   EXPECT_TRUE(install.has("Bin/plain.txt"));
   EXPECT_TRUE(install.has("Bin/x.old-100"));
   EXPECT_FALSE(install.has("Bin/y.old-7"));
   EXPECT_FALSE(install.has(".vnh-patch-aside"));
   EXPECT_EQ(log.count("[patcher] aside entry outside the install ignored: "), 4); // one names nothing at all
   EXPECT_TRUE(log.mentions("[patcher] replaced files cleaned up: 1 removed, 0 still in use"));
}

// A fuzzer's find: a line that starts with a NUL byte. A NUL names no file, and the C string of a
// line with one inside would be a shorter path than the one the checks saw: such lines delete nothing.
TEST_F(Placing, asideLinesWithANulByteAreDroppedAndTheRestStillRead)
{
   install.write("Bin/plain.txt", "keep");
   install.write("Bin/y.old-7", "remove");
   // The lengths are given because a plain literal would end at its first NUL: 14 characters of
   // "/Bin/plain.txt", the NUL, 8 of "/z.old-1" and the newline make 24. Seen whole, the second
   // line ends in a set-aside name; as a C string it would name plain.txt.
   install.write(".vnh-patch-aside", std::string("\0\n", 2) + install.dir() + std::string("/Bin/plain.txt\0/z.old-1\n", 24) +
                                        install.dir() + "/Bin/y.old-7\n");
   cleanUpReplacedFiles(install.dir());
   EXPECT_TRUE(install.has("Bin/plain.txt"));
   EXPECT_FALSE(install.has("Bin/y.old-7"));
   EXPECT_FALSE(install.has(".vnh-patch-aside"));
}

// The switches are read once per process: each case runs in a fresh one.
struct LinkedFolder : ::testing::Test {
   void SetUp() override
   {
      // The threadsafe style starts the test program anew for the child, which runs SetUp again
      // and has not read the switch yet. A plain fork would inherit a value the parent had already
      // read.
      GTEST_FLAG_SET(death_test_style, "threadsafe");
      std::filesystem::create_directory_symlink(elsewhere.path, install.path / "Bin");
   }
   InstallFolder install, elsewhere;
};

TEST_F(LinkedFolder, isRefused)
{
   // Expectations that fail in the child do not reach the parent, so all conditions are folded
   // into one exit code. The variable is removed first because the child inherits the environment
   // of the test run.
   EXPECT_EXIT({
      unsetenv("VNH_PATCH_ALLOW_LINKED_DIRS");
      LauncherTest::LogCapture log;
      const char *key = placeObject(install.dir(), resolved(install), entryOf("Bin/a", "a"), "a", nullptr);
      const bool refused = key && std::string(key) == "launcher.patch.linked_dir" && !elsewhere.has("a") &&
                           log.mentions("[patcher] Bin/a resolves to " + resolved(elsewhere) + ", outside the install " +
                                        resolved(install) + " - refused (a linked folder; VNH_PATCH_ALLOW_LINKED_DIRS=1 writes through it)");
      std::exit(refused ? 0 : 1);
   }, ::testing::ExitedWithCode(0), "");
}

TEST_F(LinkedFolder, isWrittenThroughWhenAllowed)
{
   // Bin is the link itself, so "Bin/a" has to arrive as "a" in the folder it points to.
   EXPECT_EXIT({
      setenv("VNH_PATCH_ALLOW_LINKED_DIRS", "1", 1);
      LauncherTest::LogCapture log;
      const char *key = placeObject(install.dir(), resolved(install), entryOf("Bin/a", "a"), "a", nullptr);
      const bool written = !key && elsewhere.read("a") == "a" &&
                           log.mentions("[patcher] Bin/a resolves to " + resolved(elsewhere) +
                                        ", outside the install - written (VNH_PATCH_ALLOW_LINKED_DIRS=1)");
      std::exit(written ? 0 : 1);
   }, ::testing::ExitedWithCode(0), "");
}

TEST(PlacingStall, holdsPlacementsWhileTheFileExists)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   InstallFolder install;
   // The file is empty: its existence alone holds the placement.
   install.write("stall", "");
   // The key starts as non-null text, so a placement that never finished cannot pass for a
   // success. The file has to be removed before the join, or the placing thread would go on
   // waiting; reading key after the join needs no lock.
   EXPECT_EXIT({
      setenv("VNH_PATCH_TEST_STALL", (install.dir() + "/stall").c_str(), 1);
      const char *key = "unset";
      std::thread placing([&] { key = placeObject(install.dir(), "", entryOf("a", "a"), "a", nullptr); });
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const bool held = !install.has("a");
      std::filesystem::remove(install.path / "stall");
      placing.join();
      std::exit(held && !key && install.read("a") == "a" ? 0 : 1);
   }, ::testing::ExitedWithCode(0), "");
}

} // namespace
