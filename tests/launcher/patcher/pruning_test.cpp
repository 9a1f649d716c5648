/*
 * Covers how an install gets rid of files that a manifest no longer lists. The choice of files is
 * tested apart from their deletion: droppableFiles and the candidate lists are compared with
 * expected paths, while pruneDropped and removeFiles are judged by their result, the files left
 * and the summary in the log. Both deleting functions return false when a file stays on disk.
 * Tests build real folders, and the one about permissions does its deleting in a forked child.
 */
#include <gtest/gtest.h>

#include "launcher/patcher/install_fixture.h"
#include "launcher/shell/log_capture.h"
#include "patcher/pruning.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using PatcherTest::InstallFolder;
using Paths = std::vector<std::string>;

const std::string Sha = std::string(64, 'e');

// Takes a copy and sorts it, so that comparisons do not depend on the order in which a folder is
// read.
Paths sorted(Paths paths)
{
   std::sort(paths.begin(), paths.end());
   return paths;
}

// Entries differ only in their path; the other fields are the same for all, since pruning here
// goes by path.
vnhinstall::Manifest manifestOf(const Paths &paths)
{
   vnhinstall::Manifest manifest{"b", "1.2", "", "windows", {}};
   for(const std::string &path : paths) manifest.tree.push_back({path, Sha, "", 1, 0, false});
   return manifest;
}

TEST(Pruning, droppableFilesFollowsTheLayoutAndTheBundle)
{
   struct Case { const char *name; Paths disk, manifest, dropped; };
   // In the first case assets_3.pak goes because it is a numbered pak the manifest does not list,
   // readme.txt stays because it is no pak, and assets_2.pak is listed but not on disk, so it
   // plays no part. Paks go only if the manifest lists a pak of the layout: core.pak alone does
   // not count. Loose catalogs go only if it lists a catalog.bundle. Both searches reach one
   // folder level down, so the files under deep stay. Paths that differ only in letter case count
   // as the same file.
   const std::vector<Case> cases = {
      {"old numbered pak", {"Bin/assets_1.pak", "Bin/assets_3.pak", "Bin/readme.txt"},
       {"Bin/assets_1.pak", "Bin/assets_2.pak"}, {"Bin/assets_3.pak"}},
      {"only one level below world", {"Bin/world/old/w.pak", "Bin/world/old/deep/x.pak", "Bin/tex/low/t.pak", "Bin/packs/p.pak"},
       {"Bin/assets_1.pak"}, {"Bin/tex/low/t.pak", "Bin/world/old/w.pak"}},
      {"no layout pak listed", {"Bin/assets_3.pak", "Bin/world/a/b.pak", "Bin/tex/a/b.pak"}, {"Bin/core.pak"}, {}},
      {"bundle drops every other catalog",
       {"i18n/catalog.bundle", "i18n/languages.json", "i18n/de/ui.json", "i18n/de/deep/z.json", "Bin/assets_1.pak"},
       {"i18n/catalog.bundle"}, {"i18n/de/ui.json", "i18n/languages.json"}},
      {"bundle in a subfolder", {"i18n/all/catalog.bundle", "i18n/en.json"}, {"i18n/all/catalog.bundle"}, {"i18n/en.json"}},
      {"no bundle", {"i18n/languages.json", "i18n/de/ui.json"}, {"i18n/languages.json"}, {}},
      {"letter case differs", {"Bin/world/Old/w.pak", "Bin/Assets_1.pak", "i18n/DE/ui.json"},
       {"Bin/world/old/w.pak", "Bin/assets_1.pak", "i18n/de/ui.json", "i18n/catalog.bundle"}, {}},
   };
   for(const Case &c : cases)
   {
      // A new folder for each case, so files of an earlier row cannot show up among the results.
      InstallFolder install;
      for(const std::string &path : c.disk) install.put(path, 1);
      const std::set<std::string> listed(c.manifest.begin(), c.manifest.end());
      EXPECT_EQ(sorted(droppableFiles(install.dir(), listed)), sorted(c.dropped)) << c.name;
   }
}

TEST(Pruning, candidatesAndSubfolders)
{
   InstallFolder install;
   for(const char *path : {"Bin/a.pak", "Bin/packs/p.pak", "Bin/world/w1/a.pak", "Bin/tex/t1/b.pak", "Bin/tex/t1/deep/c.pak",
                           "i18n/l.json", "i18n/de/x.json", "other/z.pak"})
      install.put(path, 1);
   // A folder without files still counts as a subfolder, but it adds nothing to the pak
   // candidates.
   fs::create_directories(install.path / "Bin/tex/empty");
   // Bin itself and one level below Bin/tex and Bin/world are searched; Bin/packs, deeper folders
   // and paks outside Bin are not.
   EXPECT_EQ(sorted(listPakCandidates(install.dir())), (Paths{"Bin/a.pak", "Bin/tex/t1/b.pak", "Bin/world/w1/a.pak"}));
   EXPECT_EQ(sorted(listCatalogCandidates(install.dir())), (Paths{"i18n/de/x.json", "i18n/l.json"}));

   // The list starts with an entry to show that listSubfolders adds to it and does not clear it
   // first.
   Paths folders = {"kept"};
   ASSERT_TRUE(listSubfolders(install / "Bin/tex", folders));
   EXPECT_EQ(sorted(folders), (Paths{"empty", "kept", "t1"}));
   Paths none;
   // A folder that cannot be read gives false and leaves the list alone, while listPakCandidates
   // just returns an empty list.
   EXPECT_FALSE(listSubfolders(install / "missing", none));
   EXPECT_TRUE(none.empty());
   EXPECT_TRUE(listPakCandidates(install / "missing").empty());

   // Works on path lists without a disk. The bare folder "i18n/", the bundle itself and a path
   // outside i18n are passed over.
   EXPECT_EQ(looseCatalogsToDrop({"i18n/a.json", "i18n/", "i18n/catalog.bundle", "Bin/x"}, {"i18n/catalog.bundle"}),
             Paths{"i18n/a.json"});
}

TEST(Pruning, pruneDroppedDeletesOnlyForAnAcceptedManifest)
{
   InstallFolder install;
   install.put("Bin/assets_1.pak", 1);
   install.put("Bin/assets_3.pak", 1);
   const vnhinstall::Manifest manifest = manifestOf({"Bin/assets_1.pak"});
   {
      LauncherTest::LogCapture log;
      // The last argument is the outcome of accepting the manifest, with 0 for accepted. Any
      // deletion before that check would act on a list that may not hold.
      EXPECT_FALSE(pruneDropped(install.dir(), manifest, 1));
      EXPECT_TRUE(log.mentions("[patcher] prune skipped: manifest 1.2 was not accepted"));
      EXPECT_TRUE(install.has("Bin/assets_3.pak"));
   }
   LauncherTest::LogCapture log;
   EXPECT_TRUE(pruneDropped(install.dir(), manifest, 0));
   EXPECT_FALSE(install.has("Bin/assets_3.pak"));
   EXPECT_TRUE(install.has("Bin/assets_1.pak"));
   EXPECT_TRUE(log.mentions("[patcher] dropped files (old paks, old loose catalogs): 1 removed, 0 still on disk"));

   // Starts after the first prune, so it holds only what the second one writes. With nothing left
   // to drop, the call succeeds and logs no summary.
   LauncherTest::LogCapture quiet;
   EXPECT_TRUE(pruneDropped(install.dir(), manifest, 0));
   EXPECT_EQ(quiet.all(), "");
}

TEST(Pruning, removeFilesCountsAndSkipsMissingPaths)
{
   InstallFolder install;
   install.put("Bin/tex/low/t.pak", 1);
   install.put("Data/vlang_en_1.pak", 1);
   {
      LauncherTest::LogCapture log;
      // Paths that are already gone count neither as removed nor as still on disk, and if nothing
      // else is listed there is no summary line.
      EXPECT_TRUE(removeFiles(install.dir(), {"gone/a", "gone/b"}, "files this install no longer keeps"));
      EXPECT_EQ(log.all(), "");
   }
   LauncherTest::LogCapture log;
   // Three names but a count of 2: the absent one in the middle does not stop the files after it.
   EXPECT_TRUE(removeFiles(install.dir(), {"Bin/tex/low/t.pak", "missing", "Data/vlang_en_1.pak"}, "files this install no longer keeps"));
   EXPECT_FALSE(install.has("Bin/tex/low/t.pak"));
   EXPECT_FALSE(install.has("Data/vlang_en_1.pak"));
   EXPECT_TRUE(log.mentions("[patcher] files this install no longer keeps: 2 removed, 0 still on disk"));
}

// A folder the deleting process may not write: its files cannot go. Root runs the deletion as nobody.
TEST(Pruning, anUndeletableFileIsLoggedAndCountedAsStillOnDisk)
{
   InstallFolder install;
   install.put("Bin/assets_1.pak", 1);
   install.put("Bin/assets_3.pak", 1);
   install.put("Data/old.pak", 1);
   // Deleting a file needs write permission on its folder, not on the file. Read and execute stay
   // on for everyone, so the child can still list the folder after it changes its user.
   fs::permissions(install.path / "Bin", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
   fs::permissions(install.path / "Data", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
   LauncherTest::LogCapture log;
   const pid_t child = ::fork();
   ASSERT_GE(child, 0);
   if(child == 0)
   {
      // Permission bits do not hold root back, so a root child gives up its rights first. Only the
      // child changes its user; the parent keeps the right to restore the folders. Exit code 2
      // tells a failed change of user from a failed check, which gives 1.
      if(::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(2);
      const bool pruned = pruneDropped(install.dir(), manifestOf({"Bin/assets_1.pak"}), 0);
      const bool removed = removeFiles(install.dir(), {"Data/old.pak"}, "old files removed before the download");
      // The child checks the log itself, because lines it captured in its own memory after the
      // fork are not seen by the parent. It leaves by _exit, which skips destructors and exit
      // handlers that belong to the parent's test run.
      const bool logged = log.mentions("[patcher] could not remove dropped file Bin/assets_3.pak") &&
                          log.mentions("[patcher] dropped files (old paks, old loose catalogs): 0 removed, 1 still on disk") &&
                          log.mentions("[patcher] could not remove Data/old.pak") &&
                          log.mentions("[patcher] old files removed before the download: 0 removed, 1 still on disk");
      ::_exit(!pruned && !removed && logged ? 0 : 1);
   }
   int status = 0;
   ASSERT_EQ(::waitpid(child, &status, 0), child);
   EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
   EXPECT_TRUE(install.has("Bin/assets_3.pak"));
   EXPECT_TRUE(install.has("Data/old.pak"));
   // Write permission comes back last, since until then nothing inside these folders can be
   // deleted, by a clean-up either.
   fs::permissions(install.path / "Bin", fs::perms::owner_all);
   fs::permissions(install.path / "Data", fs::perms::owner_all);
}

} // namespace
