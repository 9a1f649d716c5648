/*
 * Checks the text files that carry an install's state and version from one run to the next, and
 * the atomic write used for them. Reader and formatter are tested on literal text, buildState on a
 * made-up disk, and saveState on real files, whose result is read back through readPatchState. The
 * last tests interrupt a write by a size limit or a kill and expect the target to be whole, old or
 * new. There a forked child works in the parent's folder, so the parent must wait for the child
 * before it looks.
 */
#include <gtest/gtest.h>

#include "launcher/patcher/install_fixture.h"
#include "launcher/shell/log_capture.h"
#include "patcher/pak_tiers.h"
#include "patcher/patch_state.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using PatcherTest::InstallFolder;

// As long as a SHA-256 digest in hex. The state takes the manifest's digest as given, so the small
// test files need not hash to it.
const std::string Sha = std::string(64, 'c');

TEST(PatchState, readerTakesGoodLinesAndSkipsBrokenOnes)
{
   InstallFolder install;
   // A line is digest, size, time and then the path, which runs to the end of the line and may
   // contain spaces. Blanks before the digest and before the path are dropped, as is a carriage
   // return at the end, and the last line counts without a line break.
   install.write(".vnh-patch-state",
                 "abc 12 34 Bin/My File.pak\n"
                 "def 5\n"                      // two fields
                 "ghi x 7 Bin/b.pak\n"          // not a number
                 "jkl 1 2 \n"                   // empty path
                 "old 1 1 Bin/dup.pak\n"
                 "new 2 2 Bin/dup.pak\n"        // the later line wins
                 "crl 3 4 Bin/crlf.pak\r\n"
                 + std::string(9000, 'z') + " 1 1 long\n" // longer than a line may be: skipped whole
                 "  lead 6 7   spaced path\n"
                 "end 8 9 last");
   const patchcache::State state = readPatchState(install.dir());
   const patchcache::State expected = {
      {"Bin/My File.pak", {"abc", 12, 34}}, {"Bin/dup.pak", {"new", 2, 2}}, {"Bin/crlf.pak", {"crl", 3, 4}},
      {"spaced path", {"lead", 6, 7}},      {"last", {"end", 8, 9}},
   };
   // The loop below only looks for the expected paths; the count is what shows that no broken line
   // got in.
   ASSERT_EQ(state.size(), expected.size());
   for(const auto &[path, entry] : expected)
   {
      ASSERT_TRUE(state.count(path)) << path;
      EXPECT_EQ(state.at(path).sha256, entry.sha256) << path;
      EXPECT_EQ(state.at(path).size, entry.size) << path;
      EXPECT_EQ(state.at(path).mtime, entry.mtime) << path;
   }
   // A folder that does not exist gives an empty state, the same as an install with nothing
   // recorded.
   EXPECT_TRUE(readPatchState(install / "missing").empty());
}

TEST(PatchState, writtenStateReadsBack)
{
   InstallFolder install;
   // 4294967296 is 2^32, one more than 32 bits can hold, and -1 is a time before 1970; both must
   // survive the round trip. The entries are given out of order because the text is expected
   // sorted by path.
   const patchcache::State state = {{"Bin/b c.pak", {Sha, 4294967296, 1700000000}}, {"A", {Sha, 0, -1}}};
   const std::string text = formatPatchState(state);
   EXPECT_EQ(text, Sha + " 0 -1 A\n" + Sha + " 4294967296 1700000000 Bin/b c.pak\n");
   ASSERT_TRUE(writeFileAtomic(statePath(install.dir()), text));
   const patchcache::State back = readPatchState(install.dir());
   ASSERT_EQ(back.size(), 2u);
   EXPECT_EQ(back.at("Bin/b c.pak").size, 4294967296);
   EXPECT_EQ(back.at("A").mtime, -1);
}

TEST(PatchState, versionFile)
{
   const std::string text = formatVersionFile("1.4.2", "b200");
   EXPECT_EQ(text, "# what the launcher last installed (audit OPS-12: an older manifest is refused outside Repair)\n"
                   "version=1.4.2\nbuild=b200\n");
   // read is the expected return value, which is true only when a version was found. version is
   // what the output must hold either way.
   struct Case { std::string text; bool read; vnhinstall::InstalledVersion version; };
   // A line is split at its first "=", so "version=4=5" gives "4=5", and a later line replaces an
   // earlier one. Lines with "#", without "=" or with another key are passed over. A build without
   // a version returns false but still fills in the build.
   const std::vector<Case> cases = {
      {text, true, {"1.4.2", "b200"}},
      {"version=1\r\nbuild=2\r\n", true, {"1", "2"}},
      {"build=9\n", false, {"", "9"}},
      {"version=\nbuild=9\n", false, {"", "9"}},
      {"#version=1\nversion 2\nversion=3\nversion=4=5\nother=x\n", true, {"4=5", ""}},
      {"", false, {"", ""}},
   };
   for(const Case &c : cases)
   {
      // Starts with old values to show that the parser clears both fields, even when it returns
      // false.
      vnhinstall::InstalledVersion version{"stale", "stale"};
      EXPECT_EQ(parseVersionFile(c.text, version), c.read) << c.text;
      EXPECT_EQ(version, c.version) << c.text;
   }

   InstallFolder install;
   EXPECT_EQ(readInstalledVersion(install.dir()), vnhinstall::InstalledVersion());
   // parseVersionFile would leave "9" in the build here; readInstalledVersion drops it and returns
   // an empty version.
   install.write(".vnh-patch-version", "build=9\n");
   EXPECT_EQ(readInstalledVersion(install.dir()), vnhinstall::InstalledVersion()); // no version: nothing installed
   ASSERT_TRUE(writeFileAtomic(versionFilePath(install.dir()), text));
   EXPECT_EQ(readInstalledVersion(install.dir()), vnhinstall::InstalledVersion("1.4.2", "b200"));
}

TEST(PatchState, buildStateKeepsCarriesAndDrops)
{
   const std::vector<vnhinstall::ManifestEntry> tree = {
      {"kept", "k", "", 10, 0, false},      {"keptChanged", "kc", "", 10, 0, false}, {"notKeptOld", "n", "", 5, 0, false},
      {"notKeptNew", "m", "", 5, 0, false}, {"missing", "x", "", 1, 0, false},
   };
   const patchcache::State old = {
      {"kept", {"older", 1, 1}}, {"notKeptOld", {"was", 5, 50}}, {"missing", {"gone", 1, 1}}, {"unlisted", {"u", 1, 1}},
   };
   // rfind from position 0 can match only at the start, so this keeps the paths that begin with
   // "kept" and not "notKeptOld".
   const auto keep = [](const std::string &path) { return path.rfind("kept", 0) == 0; };
   const auto disk = [](const std::string &path) -> patchcache::OnDisk {
      if(path == "missing") return {};
      if(path == "keptChanged") return {true, 11, 70};
      return {true, path == "kept" ? 10 : 5, 60};
   };
   // "kept" has the manifest's size 10 on disk and gets a new entry. "keptChanged" has 11 instead
   // of 10 and is left out. "notKeptOld" carries its old entry over, while "notKeptNew" has none
   // to carry. "missing" is not on disk and "unlisted" is not in the manifest, so their old
   // entries go.
   const patchcache::State state = buildState(tree, old, keep, disk);
   ASSERT_EQ(state.size(), 2u);
   EXPECT_EQ(state.at("kept").sha256, "k"); // the manifest's digest with what is on disk now
   EXPECT_EQ(state.at("kept").size, 10);
   EXPECT_EQ(state.at("kept").mtime, 60);
   EXPECT_EQ(state.at("notKeptOld").sha256, "was"); // carried unchanged
   // The old time, not the 60 the disk reports: a carried entry is not refreshed.
   EXPECT_EQ(state.at("notKeptOld").mtime, 50);
}

TEST(PatchState, saveStateWritesWhatTheSelectionKeeps)
{
   InstallFolder install;
   install.put("Bin/core.pak", 3);
   install.put("Bin/tex/low/t.pak", 4);
   install.put("Bin/packs/vlang_fr_1.pak", 2);
   install.put("Bin/packs/vlang_de_1.pak", 7); // kept, but not the manifest's size
   install.put("extra.txt", 1);
   const vnhinstall::Manifest manifest{"b", "1", "", "windows", {
      {"Bin/core.pak", Sha, "", 3, 0, false},
      {"Bin/tex/low/t.pak", Sha, "tex-low", 4, 0, false},
      {"Bin/packs/vlang_fr_1.pak", Sha, "voice", 2, 0, false},
      {"Bin/packs/vlang_de_1.pak", Sha, "voice", 5, 0, false},
      {"Bin/missing.pak", Sha, "", 1, 0, false},
   }};
   installsel::Selection selection;
   // High textures and German voices are selected, so the low tier and the French pack are files
   // the selection does not keep.
   selection.tier = "high";
   selection.applied = true;
   selection.voiceLanguages = {"de"};
   const patchcache::State old = {{"Bin/tex/low/t.pak", {"lowsha", 4, 9}}, {"extra.txt", {"e", 1, 1}}};
   // Two entries remain. The core pak is kept and has the right size, and the low pak keeps its
   // old record. The French pack has no old record, the German one has 7 bytes instead of 5, one
   // pak is missing, and extra.txt is not in the manifest.
   ASSERT_TRUE(saveState(install.dir(), manifest, old, selection));
   const patchcache::State state = readPatchState(install.dir());
   ASSERT_EQ(state.size(), 2u);
   EXPECT_EQ(state.at("Bin/core.pak").sha256, Sha);
   EXPECT_EQ(state.at("Bin/core.pak").size, 3);
   EXPECT_EQ(state.at("Bin/core.pak").mtime, onDisk(install.dir(), "Bin/core.pak").mtime);
   EXPECT_EQ(state.at("Bin/tex/low/t.pak").sha256, "lowsha");
   EXPECT_FALSE(install.has(".vnh-patch-state.part"));
}

TEST(PatchState, onDiskGivesSizeAndWholeSeconds)
{
   InstallFolder install;
   install.put("a b/c.pak", 1234);
   // Set an hour back, so that a result taken from the current time would be noticed.
   fs::last_write_time(install.path / "a b/c.pak", fs::file_time_type::clock::now() - std::chrono::hours(1));
   const patchcache::OnDisk disk = onDisk(install.dir(), "a b/c.pak");
   EXPECT_TRUE(disk.exists);
   EXPECT_EQ(disk.size, 1234);
   // The file clock may count from another epoch than the system clock. onDisk has to give Unix
   // seconds, and a raw file clock value could be off by far more than the 5 seconds allowed
   // below.
   const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
   EXPECT_NEAR(double(disk.mtime), double(now - 3600), 5.0);
   const patchcache::OnDisk none = onDisk(install.dir(), "nope");
   EXPECT_FALSE(none.exists);
   EXPECT_EQ(none.size, 0);
   EXPECT_EQ(none.mtime, 0);
}

TEST(WriteFileAtomic, replacesTheTargetAndLeavesNoTemporary)
{
   InstallFolder install;
   install.write("t.txt", "old");
   // A temporary from an earlier crash must be overwritten; it must neither block the write nor
   // mix into the new content.
   install.write("t.txt.part", "left by a crash");
   ASSERT_TRUE(writeFileAtomic(install / "t.txt", "new\n"));
   EXPECT_EQ(install.read("t.txt"), "new\n");
   EXPECT_FALSE(install.has("t.txt.part"));
   ASSERT_TRUE(writeFileAtomic(install / "empty.txt", ""));
   EXPECT_TRUE(install.has("empty.txt"));

   // A missing parent folder makes the write fail and is not created on the way.
   EXPECT_FALSE(writeFileAtomic(install / "no-folder/t.txt", "x"));
   EXPECT_FALSE(install.has("no-folder"));
   fs::create_directory(install.path / "folder");
   EXPECT_FALSE(writeFileAtomic(install / "folder", "x")); // the move over a folder fails
   // A failed move must also clear away the temporary that was already written.
   EXPECT_FALSE(install.has("folder.part"));
   EXPECT_TRUE(fs::is_directory(install.path / "folder"));
}

// A child process whose files cannot grow past a few bytes: the state write fails half-way.
TEST(WriteFileAtomic, aWriteThatFailsPartWayLeavesTheOldStateWhole)
{
   InstallFolder install;
   const std::string oldState = Sha + " 1 1 old\n";
   install.write(".vnh-patch-state", oldState);
   vnhinstall::Manifest manifest{"b", "1", "", "windows", {}};
   // 200 lines with a 64 character digest each come to more than 12800 bytes, well past the limit
   // of 4096 set below, so the write stops part way.
   for(int i = 0; i < 200; ++i)
   {
      const std::string path = "Bin/file-" + std::to_string(i) + ".pak";
      install.put(path, 1);
      manifest.tree.push_back({path, Sha, "", 1, 0, false});
   }
   installsel::Selection selection;
   selection.applied = true;
   LauncherTest::LogCapture log;
   const pid_t child = ::fork();
   ASSERT_GE(child, 0);
   // The limit is set in the child alone, so the parent can go on writing files. The child leaves
   // through _exit, which keeps it from running the rest of the tests or the parent's exit
   // handlers.
   if(child == 0)
   {
      // By default this signal ends the process when a file grows past the limit. Ignored, it lets
      // the write return an error that saveState can handle.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{4096, 4096};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const bool saved = saveState(install.dir(), manifest, {}, selection);
      // The message lands in the child's copy of the log, which the parent cannot see, so it is
      // checked here and passed on in the exit code.
      const bool logged = log.mentions("[patcher] could not save the patch state (the next check hashes the files again)");
      ::_exit(!saved && logged ? 0 : 1);
   }
   int status = 0;
   ASSERT_EQ(::waitpid(child, &status, 0), child);
   ASSERT_TRUE(WIFEXITED(status));
   EXPECT_EQ(WEXITSTATUS(status), 0);
   EXPECT_EQ(install.read(".vnh-patch-state"), oldState);
   EXPECT_FALSE(install.has(".vnh-patch-state.part"));
}

TEST(WriteFileAtomic, aWriterKilledMidWayLeavesTheOldOrTheNewFileWhole)
{
   InstallFolder install;
   // Large, so that a kill has a good chance of landing inside a write, and different in both
   // length and letter, so that a mix or a cut is recognised.
   const std::string oldText(8 << 20, 'o'), newText((8 << 20) + 1, 'n');
   const std::string target = install / ".vnh-patch-state";
   // Different delays aim the kill at different moments, from before the first replacement to
   // after several.
   for(const int delayMs : {1, 5, 20, 60})
   {
      // Puts the old text back for each round, and has to succeed even when the last kill left a
      // temporary behind.
      ASSERT_TRUE(writeFileAtomic(target, oldText));
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if(child == 0)
      {
         // Runs until the kill. SIGKILL cannot be caught, so no clean-up code gets a chance to
         // run.
         for(;;) writeFileAtomic(target, newText);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      ::kill(child, SIGKILL);
      int status = 0;
      // Waiting makes sure the child is gone before the file is read; otherwise it could still be
      // replacing it.
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      const std::string now = install.read(".vnh-patch-state");
      // Either text is right, depending on when the kill came. A leftover temporary is not
      // checked, since a killed writer cannot remove it.
      EXPECT_TRUE(now == oldText || now == newText) << "size " << now.size() << " after " << delayMs << " ms";
   }
}

} // namespace
