/*
 * Checks file information, listing, creating, removing, renaming and replacing against a real
 * folder on the disk. FileSystemTree makes a temporary folder the current one, so tests can use
 * short relative names; std::filesystem and the small helpers prepare the files and inspect the
 * result independently of the functions under test. Walk records what a recursive search visits
 * and decides how it goes on. The current folder and the data path are shared by the whole
 * process, so the fixture puts both back after each test.
 */
#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "File/DataPath.h"
#include "File/File.h"
#include "File/FileSystem.h"
#include "Memory/Memc.h"
#include "Misc/Str.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace TG;
namespace fs = std::filesystem;

namespace {

Str Name(const char *s) { return Str(s); }
Str Name(const std::string &s) { return Str(s.c_str()); }
Str Name(const fs::path &p) { return Name(p.string()); }

// Keeps one byte of each unit, which is enough for the plain ASCII names used here.
std::string Narrow(const Str &s)
{
   std::string out;
   for(Int i = 0; i < s.length(); i++) out += char(s[i]);
   return out;
}

// The temporary stream closes at the end of the statement, so the text is in the file when the
// function returns. An existing file is replaced.
void WriteFile(const fs::path &p, const std::string &text) { std::ofstream(p, std::ios::binary) << text; }

std::string ReadFile(const fs::path &p)
{
   std::ifstream in(p, std::ios::binary);
   return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The order in which a folder lists its entries is unspecified, so the names are sorted before
// tests compare them. Links and hidden files are listed too.
std::vector<std::string> Listing(const fs::path &folder)
{
   std::vector<std::string> names;
   for(const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
   std::sort(names.begin(), names.end());
   return names;
}

DateTime Utc(Int year, Int month, Int day, Int hour, Int minute, Int second)
{
   DateTime t;
   t.year = Short(year); t.month = Byte(month); t.day = Byte(day);
   t.hour = Byte(hour);  t.minute = Byte(minute); t.second = Byte(second);
   return t;
}

struct FileSystemTree : ::testing::Test {
   void SetUp() override { saved = fs::current_path(); fs::current_path(folder.path); }
   // Leaves the temporary folder before the member that owns it is destroyed, and clears the data
   // path so that a test that sets it cannot affect the next.
   void TearDown() override { fs::current_path(saved); SetDataPath(Str()); }

   Fixture::TempFolder folder;
   fs::path            saved;
};

// What a walk saw, and the answers it gives: one per visited folder or file.
struct Walk {
   std::vector<std::string> seen;    // names relative to the root
   Int dirAnswer  = FIND_ENTER;
   Int stopAfter  = -1;              // FIND_STOP from this call on
   size_t rootLength = 0;

   // FindFilesRecursive passes the Walk back through user. The name is recorded before the
   // decision to stop, so the entry that stops the walk is counted: with stopAfter 0 the first
   // entry is seen and the answer is FIND_STOP.
   static Int Visit(FileFind &entry, Ptr user)
   {
      Walk &w = *static_cast<Walk *>(user);
      // Cuts off the root, whose length must include the slash behind it, and marks folders with a
      // slash, so a folder and a file of one name stay distinct.
      w.seen.push_back(Narrow(entry.fullName()).substr(w.rootLength) + (entry.type == ENTRY_DIR ? "/" : ""));
      if(w.stopAfter >= 0 && Int(w.seen.size()) > w.stopAfter) return FIND_STOP;
      return entry.type == ENTRY_DIR ? w.dirAnswer : FIND_ENTER;
   }
   std::vector<std::string> sorted()const { auto s = seen; std::sort(s.begin(), s.end()); return s; }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// information and enumeration

TEST_F(FileSystemTree, fileInfoReportsDrivesFoldersFilesAndTheirAttributes)
{
   WriteFile("f.txt", "12345");
   WriteFile(".hidden", "");
   WriteFile("locked", "x");
   // Without a write permission the file counts as read-only, whoever runs the test.
   fs::permissions("locked", fs::perms::owner_read | fs::perms::group_read);
   fs::create_directory("d");
   fs::create_directory_symlink(folder.path / "d", "toDir");
   fs::create_symlink(folder.path / "f.txt", "toFile");

   struct Case { const char *path; Byte type; Byte attributes; Long size; };
   // Links report the type and size of what they point to, a backslash counts as a slash, and
   // folders have size 0. The root is a drive, the one kind here without a valid modify time.
   const Case cases[] = {
      {"/",        ENTRY_DRIVE, 0,              0},
      {"\\",       ENTRY_DRIVE, 0,              0},
      {"d",        ENTRY_DIR,   0,              0},
      {"d/",       ENTRY_DIR,   0,              0},
      {"f.txt",    ENTRY_FILE,  0,              5},
      {".hidden",  ENTRY_FILE,  ATTR_HIDDEN,    0},
      {"locked",   ENTRY_FILE,  ATTR_READ_ONLY, 1},
      {"toDir",    ENTRY_DIR,   0,              0},
      {"toFile",   ENTRY_FILE,  0,              5},
      {".",        ENTRY_DIR,   0,              0},
   };
   for(const Case &c : cases)
   {
      FileInfo info;
      ASSERT_TRUE(info.get(Name(c.path))) << c.path;
      EXPECT_EQ(info.type, c.type) << c.path;
      EXPECT_EQ(info.attributes, c.attributes) << c.path;
      EXPECT_EQ(info.size, c.size) << c.path;
      EXPECT_EQ(info.modifyTime.valid(), c.type != ENTRY_DRIVE) << c.path;
   }
}

TEST_F(FileSystemTree, fileInfoOfMissingPathsAndForeignDrivesIsFalseAndZero)
{
   WriteFile("f", "abc");
   for(const char *path : {"", "missing", "C:", "c:/", "/Volumes/x", "f/inside"})
   {
      FileInfo info;
      // Fills info from a real file first, so the checks below prove that a failed get() clears
      // the old values and does not just leave a new object empty.
      info.get(Name("f"));
      EXPECT_FALSE(info.get(Name(path))) << path;
      EXPECT_EQ(info.type, ENTRY_NONE) << path;
      EXPECT_EQ(info.size, 0) << path;
      EXPECT_EQ(info.attributes, 0) << path;
      EXPECT_FALSE(info.modifyTime.valid()) << path;
   }
}

TEST_F(FileSystemTree, fileInfoTimeIsTheModifyTimeInUtc)
{
   WriteFile("f", "");
   fs::create_directory("d");
   // A time close to midnight, so that a shift to a local time zone would change the hour and
   // often the day.
   const DateTime when = Utc(2021, 7, 14, 23, 59, 30);
   for(const char *path : {"f", "d"})
   {
      ASSERT_TRUE(SetFileModifyTime(Name(path), when)) << path;
      FileInfo info;
      ASSERT_TRUE(info.get(Name(path)));
      EXPECT_EQ(info.modifyTime, when) << path;
   }
   EXPECT_FALSE(SetFileModifyTime(Str(), when));
   EXPECT_FALSE(SetFileModifyTime(Name("missing"), when));
}

TEST_F(FileSystemTree, fileFindListsEntriesWithoutDotFolders)
{
   {
      fs::create_directory("empty");
      FileFind find(Name("empty"));
      EXPECT_FALSE(find.next());
      // Asks again after the end: the search must stay finished.
      EXPECT_FALSE(find.next());
   }
   fs::create_directory("top");
   WriteFile("top/a.txt", "1234");
   fs::create_directory("top/sub");
   fs::create_directory_symlink(folder.path / "empty", "top/link");
   fs::create_symlink(folder.path / "nowhere", "top/dangling");
   struct Seen { Byte type; Long size; Bool link; };
   std::map<std::string, Seen> seen;
   // Three spellings of one folder must list the same four entries. The map is cleared for each,
   // so a count cannot come from the spelling before.
   for(const char *path : {"top", "top/", "top\\"})
   {
      seen.clear();
      FileFind find(Name(path));
      while(find.next()) seen[Narrow(find.name)] = {find.type, find.size, find.link};
      ASSERT_EQ(seen.size(), 4u) << path;
      EXPECT_EQ(seen["a.txt"].type, ENTRY_FILE);
      EXPECT_EQ(seen["a.txt"].size, 4);
      EXPECT_EQ(seen["sub"].type, ENTRY_DIR);
      EXPECT_TRUE(seen["link"].link);
      // For a link, type is that of its target, while link tells that it is one. The dangling link
      // has no target and is listed as a file.
      EXPECT_EQ(seen["link"].type, ENTRY_DIR);
      EXPECT_TRUE(seen["dangling"].link);
      EXPECT_EQ(seen["dangling"].type, ENTRY_FILE);
   }
   // A path that cannot be opened as a folder behaves like an empty one: the first next() is
   // already false.
   for(const char *path : {"", "missing", "top/a.txt"})
   {
      FileFind find(Name(path));
      EXPECT_FALSE(find.next()) << path;
   }
}

TEST_F(FileSystemTree, findFilesRecursiveEntersSkipsAndStops)
{
   fs::create_directories("root/d1/d2");
   WriteFile("root/f1", "");
   WriteFile("root/d1/f2", "");
   WriteFile("root/d1/d2/f3", "");
   fs::create_directory_symlink(folder.path / "root", "root/loop"); // entering it would never end

   Walk all;
   all.rootLength = Narrow(Name((folder.path / "root/").string())).size();
   EXPECT_TRUE(FindFilesRecursive(Name(folder.path / "root"), Walk::Visit, &all));
   // "loop/" is visited, but nothing below it is, although Visit answers FIND_ENTER for it: the
   // walk does not follow links to folders.
   EXPECT_EQ(all.sorted(), (std::vector<std::string>{"d1/", "d1/d2/", "d1/d2/f3", "d1/f2", "f1", "loop/"}));

   // The copy takes over rootLength; only the recorded names must be cleared. With FIND_SKIP the
   // walk stays on the first level and still counts as complete.
   Walk top = all;
   top.seen.clear();
   top.dirAnswer = FIND_SKIP;
   EXPECT_TRUE(FindFilesRecursive(Name(folder.path / "root"), Walk::Visit, &top));
   EXPECT_EQ(top.sorted(), (std::vector<std::string>{"d1/", "f1", "loop/"}));

   // Stops at each entry in turn, in subfolders too. The result must be false, and no entry may be
   // visited after the stop, so exactly stop + 1 names are recorded.
   for(Int stop = 0; stop < Int(all.seen.size()); stop++)
   {
      Walk stopping = all;
      stopping.seen.clear();
      stopping.stopAfter = stop;
      EXPECT_FALSE(FindFilesRecursive(Name(folder.path / "root"), Walk::Visit, &stopping)) << stop;
      EXPECT_EQ(Int(stopping.seen.size()), stop + 1);
   }
}

// ---------------------------------------------------------------------------------------------
// creating, removing, renaming

TEST_F(FileSystemTree, createDirectoriesMakesWhatIsMissing)
{
   fs::create_directory("a");
   WriteFile("file", "");
   struct Case { const char *path; Bool result; const char *makes; };
   // A folder that exists already is a success, and so is an empty path, which makes nothing. A
   // plain file fails both as the last part and as a part on the way.
   const Case cases[] = {
      {"a/b/c",            true,  "a/b/c"},
      {"a",                true,  "a"},
      {"x\\y\\",           true,  "x/y"},
      {"",                 true,  nullptr},
      {"file",             false, nullptr},
      {"file/sub",         false, nullptr},
   };
   for(const Case &c : cases)
   {
      EXPECT_EQ(CreateDirectories(Name(c.path)), c.result) << c.path;
      if(c.makes) { EXPECT_TRUE(fs::is_directory(c.makes)) << c.path; }
   }
   EXPECT_TRUE(CreateDirectories(Name(folder.path / "abs/olute")));
   EXPECT_TRUE(fs::is_directory("abs/olute"));
}

TEST_F(FileSystemTree, removeDirectoryTreeRemovesLinksButNotWhatTheyReach)
{
   fs::create_directories("outside/inner");
   WriteFile("outside/keep.txt", "kept");
   WriteFile("outside/inner/deep.txt", "kept");
   fs::create_directories("tree/a/b");
   WriteFile("tree/a/b/f", "x");
   WriteFile("tree/.hidden", "x");
   fs::create_directory_symlink(folder.path / "outside", "tree/a/out");
   fs::create_symlink(folder.path / "outside/keep.txt", "tree/fileLink");
   fs::create_symlink(folder.path / "none", "tree/dangling");

   EXPECT_TRUE(RemoveDirectoryTree(Name("tree")));
   // symlink_status looks at the entry itself; a plain exists() would follow a link and call a
   // dangling one missing.
   EXPECT_FALSE(fs::exists(fs::symlink_status("tree")));
   EXPECT_EQ(ReadFile("outside/keep.txt"), "kept");
   EXPECT_EQ(ReadFile("outside/inner/deep.txt"), "kept");

   fs::create_directory_symlink(folder.path / "outside", "topLink");
   // With a slash at the end the system would normally resolve the link to its folder. Here too
   // the link alone must go, and outside keeps its contents.
   EXPECT_TRUE(RemoveDirectoryTree(Name("topLink/")));
   EXPECT_FALSE(fs::exists(fs::symlink_status("topLink")));
   EXPECT_EQ(Listing("outside"), (std::vector<std::string>{"inner", "keep.txt"}));

   EXPECT_FALSE(RemoveDirectoryTree(Str()));
   EXPECT_FALSE(RemoveDirectoryTree(Name("missing")));
}

TEST_F(FileSystemTree, onlyAPlainFileIsDeletedAndAPrivateFolderIsTheOwnersAlone)
{
   WriteFile("plain", "x");
   WriteFile("target", "kept");
   fs::create_directory("folder");
   fs::create_symlink(folder.path / "target", "link");
   fs::create_symlink(folder.path / "none", "dangling");
   struct Case { const char *path; bool plain; };
   // A link is not a plain file, even if its target is one, so DeletePlainFile refuses it and
   // "target" keeps its text. In each case deleting succeeds exactly where IsPlainFile was true
   // just before.
   const Case cases[] = {{"plain", true}, {"folder", false}, {"link", false}, {"dangling", false}, {"missing", false}, {"", false}};
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.path);
      EXPECT_EQ(IsPlainFile(Name(c.path)), c.plain);
      EXPECT_EQ(DeletePlainFile(Name(c.path)), c.plain);
   }
   EXPECT_FALSE(fs::exists(fs::symlink_status("plain")));
   EXPECT_TRUE(fs::is_directory("folder"));
   EXPECT_TRUE(fs::is_symlink("link"));
   EXPECT_EQ(ReadFile("target"), "kept");
   EXPECT_TRUE(IsFolderItself(Name("folder")));
   fs::create_directory_symlink(folder.path / "folder", "folderLink");
   // The folder reached through a link does not count; the entry itself has to be the folder.
   EXPECT_FALSE(IsFolderItself(Name("folderLink")));

   ASSERT_TRUE(CreatePrivateDirectory(Name("mine")));
   // The mode must be exactly 0700: read, write and enter for the owner, nothing for anyone else.
   EXPECT_EQ(fs::status("mine").permissions() & fs::perms::all, fs::perms::owner_all);
   EXPECT_FALSE(CreatePrivateDirectory(Name("mine"))) << "something stands there";
   EXPECT_FALSE(CreatePrivateDirectory(Name("target")));
   WriteFile("mine/f", "x");
   // A folder with something in it is refused and stays, so the same call succeeds once the file
   // is gone.
   EXPECT_FALSE(RemoveEmptyDirectory(Name("mine")));
   fs::remove("mine/f");
   EXPECT_TRUE(RemoveEmptyDirectory(Name("mine")));
   EXPECT_FALSE(fs::exists("mine"));
}

TEST_F(FileSystemTree, removeDirectoryTreeReportsWhatItCouldNotRemove)
{
   if(geteuid() == 0) GTEST_SKIP() << "the superuser removes entries of a read-only folder";
   fs::create_directories("tree/locked");
   WriteFile("tree/locked/f", "x");
   WriteFile("tree/g", "x");
   // Removing an entry needs write permission on its folder, not on the file. Read and enter
   // remain, so the walk can list f but not delete it.
   fs::permissions("tree/locked", fs::perms::owner_read | fs::perms::owner_exec);
   EXPECT_FALSE(RemoveDirectoryTree(Name("tree")));
   EXPECT_FALSE(fs::exists("tree/g")); // removal went on after the failure
   EXPECT_TRUE(fs::exists("tree/locked/f"));
   // Gives the permission back, so that the temporary folder can be emptied after the test.
   fs::permissions("tree/locked", fs::perms::owner_all);
}

TEST_F(FileSystemTree, renameFileMovesReplacesAndChangesCase)
{
   WriteFile("readme.txt", "r");
   EXPECT_TRUE(RenameFile(Name("readme.txt"), Name("README.txt")));
   EXPECT_EQ(Listing("."), (std::vector<std::string>{"README.txt"}));

   // The same file with a slash behind its name is still the same name, so this succeeds without
   // moving anything.
   EXPECT_TRUE(RenameFile(Name("README.txt"), Name("README.txt/")));
   EXPECT_TRUE(RenameFile(Name("x"), Name("x"))); // the same name: nothing to do, nothing asked
   EXPECT_FALSE(RenameFile(Name("missing"), Name("y")));

   WriteFile("old", "new content");
   WriteFile("target", "old content");
   // One name is relative and the other absolute, and the target exists: its contents are
   // replaced.
   EXPECT_TRUE(RenameFile(Name("old"), Name(folder.path / "target")));
   EXPECT_EQ(ReadFile("target"), "new content");
   EXPECT_FALSE(fs::exists("old"));

   // Folders differing only in case are different folders here.
   fs::create_directory("A");
   fs::create_directory("a");
   WriteFile("A/x", "moved");
   EXPECT_TRUE(RenameFile(Name("A/x"), Name("a\\x")));
   EXPECT_EQ(ReadFile("a/x"), "moved");
   EXPECT_FALSE(fs::exists("A/x"));
}

TEST_F(FileSystemTree, renameFileAcrossFileSystemsCopiesAndRemovesTheSource)
{
   struct stat here{}, shm{};
   // A rename cannot cross from one file system to another, so the copying path runs only if the
   // two folders lie on different devices. Otherwise the test is skipped.
   if(stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) GTEST_SKIP() << "no second file system";
   // Taking the temporary folder's name into this one keeps it apart from other runs, since
   // /dev/shm is shared by the whole machine.
   const fs::path source = fs::path("/dev/shm") / ("tg-rename-" + folder.path.filename().string());
   WriteFile(source, "across");
   fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
   WriteFile("target", "before");
   EXPECT_TRUE(RenameFile(Name(source), Name("target")));
   EXPECT_FALSE(fs::exists(source));
   EXPECT_EQ(ReadFile("target"), "across");
   // Mode 0640 came from the source, so the copy must carry over the permissions as well as the
   // contents.
   EXPECT_EQ(fs::status("target").permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
   EXPECT_EQ(Listing("."), (std::vector<std::string>{"target"})); // no copy left beside it
}

TEST_F(FileSystemTree, makeUniqueFileNameTakesTheFirstFreeNumber)
{
   WriteFile("shot0.png", "");
   WriteFile("shot1.png", "");
   EXPECT_EQ(Narrow(MakeUniqueFileName(Name("shot"), Name("png"))), "shot2.png");
   // Without an extension no dot is added, and "shot0" is free because only "shot0.png" exists.
   EXPECT_EQ(Narrow(MakeUniqueFileName(Name("shot"), Str())), "shot0");
   // A folder occupies a name as a file does, so the next number is taken.
   fs::create_directory("dir0");
   EXPECT_EQ(Narrow(MakeUniqueFileName(Name("dir"), Str())), "dir1");
}

TEST_F(FileSystemTree, makeUniqueFileNameGivesUpAfterTenThousandNames)
{
   // Occupies n0 to n9999. The answer is then an empty name, so a caller must check is() before
   // using it.
   for(int i = 0; i < 10000; i++) WriteFile(fs::path("n").concat(std::to_string(i)), "");
   EXPECT_FALSE(MakeUniqueFileName(Name("n"), Str()).is());
   // Freeing the highest number shows that 9999 is still tried, and that the search gives up only
   // after it.
   fs::remove("n9999");
   EXPECT_EQ(Narrow(MakeUniqueFileName(Name("n"), Str())), "n9999");
}

TEST(FileSystem, getDrivesReportsTheOneRootDrive)
{
   Memc<DriveInfo> drives;
   // Two entries are there beforehand; the single one left proves that GetDrives replaces the list
   // instead of adding to it.
   drives.New().name = "stale";
   drives.New();
   EXPECT_EQ(GetDrives(drives), 1u);
   ASSERT_EQ(drives.elms(), 1);
   EXPECT_EQ(drives[0].type, 1);
   EXPECT_EQ(Narrow(drives[0].name), "/");
   EXPECT_FALSE(drives[0].label.is());
}

TEST(FileSystemDeath, getDrivesIntoAPlainBufferCannotGrow)
{
   DriveInfo none[1];
   // A MemPtr over a plain array has no container that could grow, so adding a drive ends the
   // program with code 255. EXPECT_EXIT runs the call in a child process, and the test program
   // lives on.
   EXPECT_EXIT(GetDrives(MemPtr<DriveInfo>(none, 0)), ::testing::ExitedWithCode(255), "'MemPtr.New' does not support PTR mode");
}

// ---------------------------------------------------------------------------------------------
// existence

TEST_F(FileSystemTree, existenceOnTheDiskAndUnderTheDataPath)
{
   fs::create_directories("data/sub");
   WriteFile("data/sub/only-here", "");
   WriteFile("local", "");
   struct Case { const char *name; Bool exists; Bool orPak; };
   // FileExists looks from the current folder only; FileOrPakExists also looks under the data
   // path. A name that begins with a slash is absolute and is not joined to that path, and an
   // empty name exists nowhere.
   const Case cases[] = {
      {"local",          true,  true},
      {"data",           true,  true},
      {"sub/only-here",  false, true},
      {"sub",            false, true},
      {"/sub/only-here", false, false},
      {"missing",        false, false},
      {"",               false, false},
   };
   SetDataPath(Name("data"));
   for(const Case &c : cases)
   {
      EXPECT_EQ(FileExists(Name(c.name)), c.exists) << c.name;
      EXPECT_EQ(FileOrPakExists(Name(c.name)), c.orPak) << c.name;
   }
   SetDataPath(Str());
   EXPECT_FALSE(FileOrPakExists(Name("sub/only-here")));
}

// ---------------------------------------------------------------------------------------------
// replacing

TEST_F(FileSystemTree, safeOverwriteReplacesThroughTheTemporary)
{
   const char text[] = "0123456789";
   // The result must not depend on the suffix given for the temporary: a fixed one, the one of
   // this process, or an empty one.
   for(const Str &suffix : {Str("@new"), ProcessOverwriteSuffix(), Str()})
   {
      WriteFile("target", "old");
      File source(text, 10);
      // Copying begins at the source's current position, so the target gets "3456789" and not all
      // ten characters.
      source.setPos(3);
      const DateTime when = Utc(2020, 2, 29, 12, 0, 1);
      EXPECT_TRUE(SafeOverwrite(source, Name("target"), &when, nullptr, suffix)) << Narrow(suffix);
      EXPECT_EQ(ReadFile("target"), "3456789");
      EXPECT_EQ(Listing("."), (std::vector<std::string>{"target"}));
      FileInfo info;
      info.get(Name("target"));
      EXPECT_EQ(info.modifyTime, when);
   }
   // The process number is part of the suffix, so two processes that replace the same file use
   // different temporaries.
   EXPECT_EQ(Narrow(ProcessOverwriteSuffix()), "@new-" + std::to_string(getpid()));
   File source(text, 10);
   EXPECT_FALSE(SafeOverwrite(source, Str()));
}

TEST_F(FileSystemTree, safeOverwriteKeepsAReadOnlyTargetReadOnly)
{
   WriteFile("target", "old");
   const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
   // Nobody may write to the old file, yet it can be replaced, because a rename needs write
   // permission on the folder only. The replacement has to take over mode 0444.
   fs::permissions("target", readOnly);
   File source("new", 3);
   EXPECT_TRUE(SafeOverwrite(source, Name("target")));
   EXPECT_EQ(ReadFile("target"), "new");
   EXPECT_EQ(fs::status("target").permissions(), readOnly);
   EXPECT_EQ(Listing("."), (std::vector<std::string>{"target"}));
   FileInfo info;
   info.get(Name("target"));
   EXPECT_EQ(info.attributes, ATTR_READ_ONLY);
}

TEST_F(FileSystemTree, safeOverwriteFailuresLeaveTheTargetAndNoTemporary)
{
   // The source loses its bytes after it was opened: the copy comes up short.
   const std::string big(300000, 'b');
   WriteFile("source", big);
   WriteFile("target", "old");
   File source;
   ASSERT_TRUE(source.readStd(Name("source")));
   // Empties the file behind the open File, which still expects 300000 bytes. The short copy must
   // be noticed before the rename, or "old" would be lost.
   fs::resize_file("source", 0);
   EXPECT_FALSE(SafeOverwrite(source, Name("target")));
   EXPECT_EQ(ReadFile("target"), "old");
   EXPECT_EQ(Listing("."), (std::vector<std::string>{"source", "target"}));

   // The rename cannot replace a folder that holds something.
   fs::create_directories("busy/inside");
   File small("abc", 3);
   EXPECT_FALSE(SafeOverwrite(small, Name("busy")));
   EXPECT_TRUE(fs::is_directory("busy/inside"));
   // Here the temporary was written in full and only the rename failed, so it has to be removed
   // again.
   EXPECT_FALSE(fs::exists("busy@new"));

   // The temporary cannot be created: nothing is removed, whatever stands under its name.
   File again("abc", 3);
   EXPECT_FALSE(SafeOverwrite(again, Name("missing-folder/target")));
   // The link stands under the temporary's name and leads into a folder that does not exist, so
   // opening it for writing fails. As this call did not create it, it must stay.
   fs::create_symlink(folder.path / "missing-folder/x", "linked@new");
   EXPECT_FALSE(SafeOverwrite(again, Name("linked")));
   EXPECT_TRUE(fs::is_symlink("linked@new"));
}
