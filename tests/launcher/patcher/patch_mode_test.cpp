// The command-line patch mode: its argument rules and progress lines in this process, and the real
// launcher started as "patch <origin> <dir>" against a signed folder build and, when they run,
// the local test peers' HTTPS origin.
#define SHELL_TEST_APP LAUNCHER_EXE
#include "Engine/Application/ShellRun.h"
#include "PeersEnv.h"
#include "launcher/shell/log_capture.h"
#include "origin_fixture.h"
#include "patcher/manifest.h"
#include "patcher/pak_tiers.h"
#include "patcher/patch_mode.h"
#include "patcher/patch_run.h"
#include "patcher/patch_state.h"

#include "Platform/FileLock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using PatcherTest::BuildOrigin;
using PatcherTest::InstallFolder;
using TG::Fixture::ReadAll;
using TG::Fixture::ShellChild;
using testing::ElementsAre;
namespace fs = std::filesystem;

// The tests match this text as a whole line, so a change to the mode's usage wording must be made
// here too.
const char Usage[] = "usage: launcher patch <originBase> <installDir> [--repair]";

// The log lines without their "(hh:mm:ss.mmm) " stamps, carriage returns dropped.
std::vector<std::string> Unstamped(const std::string &text)
{
   std::vector<std::string> lines;
   for(auto line : TG::Fixture::Lines(text))
   {
      // Log files may end their lines in CR LF; the CR is dropped so that whole-line comparisons
      // hold.
      if(!line.empty() && line.back() == '\r') line.pop_back();
      // A byte order mark at the head of the log would push the stamp's '(' off index 0, so it is
      // taken off before the stamp is looked for.
      if(line.rfind("\xEF\xBB\xBF", 0) == 0) line = line.substr(3);
      // The stamp is 15 characters: '(' at 0, twelve of time, ')' at 13 and a space at 14. A line
      // holding nothing after its stamp is left as it is.
      if(line.size() > 15 && line[0] == '(' && line[13] == ')') line = line.substr(15);
      lines.push_back(line);
   }
   return lines;
}

// The lines the mode itself prints, in order; "checking..." comes once per report of the check, and
// a run of them is kept as one.
std::vector<std::string> ModeLines(const std::vector<std::string> &lines)
{
   std::vector<std::string> kept;
   for(const std::string &line : lines)
   {
      // The comparison is with the last kept line, so other log lines between two reports do not
      // break a run, while a "checking..." after a different kept line is kept again.
      if(line == "[patcher] checking..." && !kept.empty() && kept.back() == line) continue;
      // Prefixes are used where a count, path or error key follows. Other "[patcher]" lines, such
      // as the rollback refusal, are dropped here and must be looked for in the unfiltered lines.
      if(line == "[patcher] checking..." || line.rfind("  [", 0) == 0 || line.rfind("[patcher] up to date (", 0) == 0 ||
         line.rfind("[patcher] ERROR: ", 0) == 0 || line == "PATCH OK" || line == "PATCH FAILED" || line == Usage)
         kept.push_back(line);
   }
   return kept;
}

// The "  [k/total] path" lines: path -> k. Workers place files at once, so the numbers need not come
// in order; each lies in 1..total and each path comes once.
std::map<std::string, int> FileLines(const std::vector<std::string> &mode, int total)
{
   std::map<std::string, int> files;
   for(const std::string &line : mode)
   {
      int k = 0, n = 0, used = 0;
      // %n is not counted in sscanf's result and is reached only if the closing bracket matched,
      // hence the second test. For "  [2/4] client" this gives k = 2, n = 4 and used = 8, and the
      // path is what starts at index 8.
      if(std::sscanf(line.c_str(), "  [%d/%d] %n", &k, &n, &used) != 2 || used == 0) continue;
      EXPECT_EQ(n, total) << line;
      EXPECT_TRUE(k >= 1 && k <= total) << line;
      // emplace reports false for a path already in the map, which is how a file printed twice is
      // found. These are EXPECT checks because the fatal ASSERT forms cannot be used in a function
      // that returns a value.
      EXPECT_TRUE(files.emplace(line.substr(std::size_t(used)), k).second) << "printed twice: " << line;
   }
   return files;
}

long Count(const std::vector<std::string> &lines, const std::string &line) { return std::count(lines.begin(), lines.end(), line); }

TEST(PatchArguments, patchWordPositionalsRepairAndTheLogFileValue)
{
   using Args = std::vector<std::string>;
   // Each row gives the arguments, then the expected mode, repair flag and positionals. A separate
   // --logfile takes the next word whatever it is: in {"--logfile", "patch"} the word is a file
   // name and no mode is chosen, and in {"--LogFile", "--repair", "patch"} it swallows --repair,
   // so repair stays false. The form with '=' takes nothing further. Option names may vary in
   // case, but "Patch" is not the mode word.
   const struct { Args args; bool mode, repair; Args positional; } rows[] = {
      {{"patch", "o", "d"}, true, false, {"patch", "o", "d"}},
      {{"--repair", "patch", "o", "d"}, true, true, {"patch", "o", "d"}},
      {{"patch", "o", "--repair", "d"}, true, true, {"patch", "o", "d"}},
      {{"patch", "o", "d", "--repair", "extra"}, true, true, {"patch", "o", "d", "extra"}},
      {{"--headless", "patch", "--x=1", "o", "d"}, true, false, {"patch", "o", "d"}},
      {{"--logfile", "patch"}, false, false, {}},
      {{"--logfile", "run.txt", "patch", "o", "d"}, true, false, {"patch", "o", "d"}},
      {{"--LogFile", "--repair", "patch"}, true, false, {"patch"}},
      {{"--logfile=run.txt", "patch", "o", "d"}, true, false, {"patch", "o", "d"}},
      {{"Patch", "o", "d"}, false, false, {"Patch", "o", "d"}},
      {{"--logfile"}, false, false, {}},
   };
   for(const auto &row : rows)
   {
      SCOPED_TRACE(testing::PrintToString(row.args));
      const PatchArguments a = readPatchArguments(row.args);
      EXPECT_EQ(a.patchMode, row.mode);
      EXPECT_EQ(a.repair, row.repair);
      EXPECT_EQ(a.positional, row.positional);
   }
}

TEST(PatchProgressPrinter, oneLinePerReportAndEachFileOnceUntilAnotherComesBetween)
{
   LauncherTest::LogCapture log;
   // Builds a status with a fixed total of 3 and hands it straight to the printer; the key matters
   // only for the "error" phase.
   const auto report = [](const char *phase, const char *file, int done, const char *key = "") {
      PatchStatus s;
      s.phase = phase;
      s.currentFile = file;
      s.filesDone = done;
      s.filesTotal = 3;
      s.errorKey = key;
      printPatchProgress(s);
   };
   report("checking", "", 0);
   // Equal "checking" reports are each printed, unlike repeated files, which is why ModeLines has
   // to fold them.
   report("checking", "", 0);
   // A download report that names no file yet prints nothing.
   report("downloading", "", 0);
   report("downloading", "Bin/a", 1);
   report("downloading", "Bin/a", 1); // the ticker repeats the last file
   report("downloading", "Bin/b", 2);
   // Only the file printed last is remembered, so Bin/a is printed again once Bin/b has come
   // between.
   report("downloading", "Bin/a", 3);
   report("checked", "", 3);
   report("done", "", 3);
   report("error", "", 0, "launcher.patch.no_space");
   // Ten reports give seven lines: the download without a file, the repeated Bin/a and "checked"
   // add none. ElementsAre also fails on any extra line.
   EXPECT_THAT(Unstamped(log.all()), ElementsAre("[patcher] checking...", "[patcher] checking...", "  [1/3] Bin/a", "  [2/3] Bin/b",
                                                 "  [3/3] Bin/a", "[patcher] up to date (3 files fetched).",
                                                 "[patcher] ERROR: launcher.patch.no_space"));
}

// A copy of the launcher in a folder of its own, run to its end.
struct LauncherRun {
   // Declared first because the members below are initialised from its path, in declaration order;
   // it is also destroyed after them.
   TG::Fixture::TempFolder folder;
   fs::path    app = folder.path / "app";
   std::string exe = (app / "VarnhollowLauncher").string();
   // Environment changes for the child. The data home lies in the temporary folder, so a run does
   // not touch the user's own, and the value "<unset>" marks a variable the child must not have.
   std::map<std::string, std::string> vars{{"XDG_DATA_HOME", (folder.path / "data").string()}, {"DISPLAY", "<unset>"},
                                           {"VNH_LAUNCHER_SYNC_LOG", "1"}};
   // Starts at -1 so that a launcher that has not been run cannot be mistaken for one that
   // succeeded.
   int         status = -1;
   std::string err;

   LauncherRun()
   {
      // copy_file does not create parent folders, so app and app/Bin must exist before the copies
      // below. The log is read from beside the copied executable, which keeps each test's log
      // apart.
      fs::create_directories(app / "Bin" / "Data");
      fs::copy_file(LAUNCHER_EXE, exe);
      fs::copy_file(fs::path(LAUNCHER_EXE).parent_path() / "Bin" / "Engine.pak", app / "Bin" / "Engine.pak");
   }
   // Returns with the child still running; the caller must wait for it or kill it. run() is the
   // version that waits.
   std::unique_ptr<ShellChild> start(const std::vector<std::string> &args)const
   {
      return std::make_unique<ShellChild>(exe, vars, args, folder.path.string());
   }
   // Sets status and err as well as returning the lines of the default log. With --logfile the
   // lines go to another file, so the caller must read them with log(name) instead.
   std::vector<std::string> run(const std::vector<std::string> &args)
   {
      fs::remove(app / "log_launcher.txt"); // this run's lines only
      const auto child = start(args);
      status = child->wait(120000);
      err = child->err();
      return Unstamped(log());
   }
   std::string log(const std::string &name = "log_launcher.txt")const { return ReadAll((app / name).string()); }
};

// The mode against a signed build in a folder, verified with the test key through VNH_PATCH_PUBKEY_FILE.
struct PatchModeProcess : testing::Test {
   LauncherRun   launcher;
   BuildOrigin   build;
   InstallFolder install;
   // The "game" folder is not created here, so a test can tell whether the launcher made it, and
   // tests that need it beforehand create it themselves.
   std::string   target = (install.path / "game").string();
   void SetUp() override
   {
      PatcherTest::addDemoFiles(build);
      // publish() works from the files listed when it is called, so the demo files come first; a
      // test that adds more has to publish again.
      build.publish();
      build.write("key.pem", PatcherTest::TestKey::get().publicPem());
      launcher.vars["VNH_PATCH_PUBKEY_FILE"] = build.dir() + "/key.pem";
   }
};

TEST_F(PatchModeProcess, twoPositionalsPrintOnlyTheUsageLineWithStatusTwo)
{
   // "patch" counts as a positional itself, so the origin makes two and the install folder is
   // missing. Status 2 sets wrong usage apart from a failed patch, which gives 1.
   const auto lines = launcher.run({"patch", build.origin()});
   EXPECT_EQ(launcher.status, 2) << launcher.err;
   EXPECT_THAT(ModeLines(lines), ElementsAre(Usage));
   EXPECT_FALSE(fs::exists(target));
}

TEST_F(PatchModeProcess, installsWithoutADisplayPrintingEachLineToTheLogAndStandardErrorOnce)
{
   std::string origin = build.origin();
   origin.pop_back(); // the mode adds the slash
   launcher.run({"--logfile", "run.txt", "patch", origin, target});
   // The lines returned by run() are ignored here because --logfile moved the log to run.txt.
   const auto logged = Unstamped(launcher.log("run.txt"));
   ASSERT_EQ(launcher.status, 0) << launcher.err;
   const auto mode = ModeLines(logged);
   // Seven lines are one "checking...", four files, the summary and the result, which puts the
   // last two at indexes 5 and 6.
   ASSERT_EQ(mode.size(), 7u) << launcher.log("run.txt");
   EXPECT_EQ(mode.front(), "[patcher] checking...");
   EXPECT_EQ(mode[5], "[patcher] up to date (4 files fetched).");
   EXPECT_EQ(mode[6], "PATCH OK");
   std::set<std::string> files;
   // Only the paths are compared, as a set, since the workers may finish the files in any order.
   for(const auto &[path, number] : FileLines(mode, 4)) files.insert(path);
   EXPECT_EQ(files, (std::set<std::string>{"Bin/Data/readme.txt", "Bin/Data/raw.bin", "client", "i18n/en/launcher.json"}));
   // Standard error is no terminal here: every line as logged, once.
   const auto errLines = Unstamped(launcher.err);
   // Counts are compared rather than expecting one of each, because the check may report
   // "checking..." several times and ModeLines has folded those.
   for(const std::string &line : mode) EXPECT_EQ(Count(errLines, line), Count(logged, line)) << line;
   EXPECT_EQ(Count(errLines, "PATCH OK"), 1);
   EXPECT_EQ(Count(logged, "[app] running without a window: no desktop (DISPLAY and WAYLAND_DISPLAY are unset)"), 1)
      << "the missing window is told once, with its reason";
   EXPECT_FALSE(fs::exists(launcher.app / "log_launcher.txt"));
   for(const auto &file : build.files) EXPECT_EQ(install.read("game/" + file.path), file.content);
}

TEST_F(PatchModeProcess, aLockHeldByAnotherProcessFailsAtOnceAndChangesNothing)
{
   fs::create_directories(target);
   // The lock file lies inside the target, so the folder has to exist first. A negative result
   // means the lock was not taken, and the test would then prove nothing.
   const int held = TG::Platform::FileLockTry((target + "/" + InstallLockName).c_str());
   ASSERT_GE(held, 0);
   const auto lines = launcher.run({"patch", build.origin(), target});
   TG::Platform::FileLockRelease(held);
   EXPECT_EQ(launcher.status, 1) << launcher.err;
   // There is no "checking..." line: the run gives up on the lock before the check reports
   // anything.
   EXPECT_THAT(ModeLines(lines), ElementsAre("[patcher] ERROR: launcher.patch.write_failed", "PATCH FAILED"));
   EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1); // the lock alone
}

TEST_F(PatchModeProcess, theTierIsTheVariablesElseTheInstallsOwnElseHigh)
{
   // Each texture file holds its tier's name as content, so reading the installed file back shows
   // which tier was fetched.
   build.files.push_back({"Bin/tex/high/t.pak", "high", "tex-high", false, false});
   build.files.push_back({"Bin/tex/medium/t.pak", "medium", "tex-medium", false, false});
   build.files.push_back({"Bin/tex/low/t.pak", "low", "tex-low", false, false});
   build.publish();
   // A null variable leaves VNH_PATCH_TIER unset, while "" sets it to an empty value; a null
   // installed tier means no options file. In the third row the variable "medium" wins over the
   // stored "low", and the options file must then say "medium".
   const struct { const char *name, *variable, *installed, *tier; } rows[] = {
      {"nothing given", nullptr, nullptr, "high"},
      {"the install's own", nullptr, "low", "low"},
      {"the variable before the install's own", "medium", "low", "medium"},
      {"an empty variable counts as none", "", "low", "low"},
   };
   for(const auto &row : rows)
   {
      SCOPED_TRACE(row.name);
      // A new folder for each row, because a run writes its tier to the options file and the next
      // row would otherwise inherit it.
      InstallFolder fresh;
      if(row.installed) fresh.write(".vnh-install-options", formatInstallOptions({row.installed, {}}));
      // Assigned in every row, null included, so that the value of the row before does not stay in
      // the map.
      launcher.vars["VNH_PATCH_TIER"] = row.variable ? row.variable : "<unset>";
      launcher.run({"patch", build.origin(), fresh.dir()});
      ASSERT_EQ(launcher.status, 0) << launcher.err;
      EXPECT_EQ(readInstallOptions(fresh.dir()).tier, row.tier);
      EXPECT_EQ(fresh.read(std::string("Bin/tex/") + row.tier + "/t.pak"), row.tier);
   }
}

// Standard error on a terminal: the file lines rewrite one line in place; the next line starts anew.
TEST_F(PatchModeProcess, fileLinesShareOneTerminalLine)
{
   // A pseudo-terminal: the child gets the other end as its standard error, and whatever it writes
   // there is read from this one. O_NOCTTY keeps it from becoming this process's controlling
   // terminal.
   const int master = posix_openpt(O_RDWR | O_NOCTTY);
   ASSERT_GE(master, 0);
   ASSERT_EQ(grantpt(master), 0);
   ASSERT_EQ(unlockpt(master), 0);
   const std::string terminal = ptsname(master);
   // This test spawns the launcher itself to choose its standard error, so the environment is
   // built in full here; the child gets these entries and nothing else.
   std::vector<std::string> env{"ALSOFT_DRIVERS=null", "TG_NO_MSG_BOX=1"};
   for(const auto &[name, value] : launcher.vars) if(value != "<unset>") env.push_back(name + "=" + value);
   if(const char *path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
   const std::vector<std::string> args{launcher.exe, "patch", build.origin(), target};
   // These arrays point into the strings of args and env, which must stay alive and unchanged
   // until the spawn. Each array has to end in a null pointer.
   std::vector<char *> argv, envp;
   for(const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
   for(const auto &e : env) envp.push_back(const_cast<char *>(e.c_str()));
   argv.push_back(nullptr);
   envp.push_back(nullptr);
   posix_spawn_file_actions_t actions;
   posix_spawn_file_actions_init(&actions);
   posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
   posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
   // The terminal is opened in the child only. If this process held that end open too, the read
   // loop below would not see the end of the output.
   posix_spawn_file_actions_addopen(&actions, 2, terminal.c_str(), O_RDWR | O_NOCTTY, 0);
   pid_t pid = -1;
   ASSERT_EQ(posix_spawn(&pid, launcher.exe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
   posix_spawn_file_actions_destroy(&actions);
   std::string shown;
   char buffer[4096];
   // Reading comes before waitpid, since a child that fills the terminal's buffer would block and
   // not exit. Once the last holder of the other end has closed it, read returns an error or 0 and
   // the loop stops.
   for(ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, std::size_t(n)); // ends when the child has gone
   int status = 0;
   waitpid(pid, &status, 0);
   close(master);
   ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;

   // A rewrite is a carriage return, the escape sequence that erases to the end of the line, and
   // then the new line's stamp, which begins with '('.
   const std::size_t first = shown.find("\r\x1b[K(");
   ASSERT_NE(first, std::string::npos) << shown;
   const std::size_t done = shown.find("[patcher] up to date (4 files fetched).");
   ASSERT_NE(done, std::string::npos);
   // Runs from the first rewrite up to the summary's text, so it ends with the line feed and the
   // summary's own 15-character stamp.
   const std::string fileLines = shown.substr(first, done - first);
   std::size_t lines = 0;
   // The rewrite's 4 characters and the stamp's 15 put the line's text 19 past the match.
   for(std::size_t at = fileLines.find("\r\x1b[K("); at != std::string::npos; at = fileLines.find("\r\x1b[K(", at + 1))
      lines += fileLines.compare(at + 19, 3, "  [") == 0; // after the rewrite and the stamp
   EXPECT_EQ(lines, 4u) << fileLines;
   // One line feed only, the one that ends the rewritten line before the next line's stamp.
   EXPECT_EQ(std::count(fileLines.begin(), fileLines.end(), '\n'), 1) << fileLines;
   // With 15 characters of stamp after it, the line feed must be 16 from the end.
   EXPECT_EQ(fileLines.find('\n'), fileLines.size() - 16) << fileLines;
   // One escape for each of the four files: a repeated report of the same file must not rewrite
   // the line, nor may the summary be drawn as a rewrite.
   EXPECT_EQ(std::count(fileLines.begin(), fileLines.end(), '\x1b'), 4);
}

// ---- against the local test peers' HTTPS origin ----------------------------------------------

std::string Shell(const std::string &command)
{
   // Returns the command's output followed by "exit=" and the raw wait status from pclose, so an
   // exit code of 1 reads "exit=256". A result of exactly "exit=0" therefore means success with no
   // output. If the pipe cannot be opened the result is empty.
   std::string out;
   if(FILE *pipe = popen(command.c_str(), "r"))
   {
      char buffer[4096];
      for(std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
      out += "exit=" + std::to_string(pclose(pipe));
   }
   return out;
}

struct PatchModePeers : testing::Test {
   // Mutable because the const helpers look names up with operator[], which is not const and adds
   // an empty entry for a missing name.
   mutable std::map<std::string, std::string> env = ReadPeersEnv();
   LauncherRun   launcher;
   InstallFolder install;
   std::string   target = (install.path / "game").string();
   std::string   origin;

   void SetUp() override
   {
      // A skip in SetUp also keeps the test body from running, so the tests can count on a filled
      // environment.
      if(env.empty()) GTEST_SKIP() << "VNH_PEERS_ENV names no peers run";
      origin = env["VNH_PATCH_ORIGIN"];
      launcher.vars["TG_TLS_TEST_CA"] = env["TG_TLS_TEST_CA"];
      launcher.vars["VNH_PATCH_PUBKEY_FILE"] = env["VNH_PATCH_PUBKEY_FILE"];
   }
   // Read from the origin's folder at each call, so while an older build is served this returns
   // that build's manifest.
   vnhinstall::Manifest served()const
   {
      vnhinstall::Manifest manifest;
      parseManifest(ReadAll(env["VNH_PEERS_ORIGIN_DIR"] + "/manifests/v2/latest-windows.json"), manifest, nullptr);
      return manifest;
   }
   // The manifest's entries this install keeps (its tier and voices), as its patch state lists them.
   static std::vector<vnhinstall::ManifestEntry> kept(const vnhinstall::Manifest &manifest, const std::string &dir)
   {
      const patchcache::State state = readPatchState(dir);
      std::vector<vnhinstall::ManifestEntry> entries;
      for(const auto &entry : manifest.tree) if(state.count(entry.path)) entries.push_back(entry);
      return entries;
   }
   // sha256sum's own check, with the manifest's hashes, of every file the install keeps.
   static std::string checksums(const vnhinstall::Manifest &manifest, const std::string &dir)
   {
      const auto entries = kept(manifest, dir);
      // A text that cannot equal "exit=0", so an install that kept nothing does not pass the
      // check.
      if(entries.empty()) return "no files kept";
      // The list is written beside the install folder, not in it, so that it does not show up in
      // snapshots of the tree.
      std::ofstream list(dir + ".sums");
      for(const auto &entry : entries) list << entry.sha256 << "  " << entry.path << "\n";
      // Closing flushes the list before sha256sum, another process, reads it.
      list.close();
      // --quiet prints nothing for files that match, so a good tree gives exactly "exit=0"; a
      // mismatch adds its message and another status.
      return Shell("cd '" + dir + "' && sha256sum --quiet -c '" + dir + ".sums' 2>&1");
   }
   std::string checksums(const vnhinstall::Manifest &manifest)const { return checksums(manifest, target); }
   long objectRequests()const
   {
      long n = 0;
      // Only requests for objects are counted; fetching the manifest again does not change the
      // number.
      for(const std::string &line : TG::Fixture::Lines(ReadAll(env["VNH_PEERS_RUN"] + "/logs/nginx-access.log")))
         n += line.find("\"GET /files/") != std::string::npos;
      return n;
   }
   // nginx logs a request when it finalises it, which may come after the client has its reply:
   // the count is read once it stays the same for a quarter of a second (five seconds at most).
   long settledObjectRequests()const
   {
      long last = objectRequests();
      for(int i = 0; i < 20; i++)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(250));
         const long now = objectRequests();
         if(now == last) return now;
         last = now;
      }
      return last;
   }
   std::vector<std::string> leftovers()const
   {
      std::vector<std::string> found;
      for(const auto &e : fs::recursive_directory_iterator(target))
         if(e.path().extension() == ".part" || e.path().filename() == IncompleteFolderName) found.push_back(e.path().string());
      return found;
   }
   // Maps each regular file's relative path to its bytes. Times and empty folders are not part of
   // it, so a rewrite with the same content compares equal.
   std::map<std::string, std::string> snapshot()const
   {
      std::map<std::string, std::string> files;
      for(const auto &e : fs::recursive_directory_iterator(target))
         if(e.is_regular_file()) files[fs::relative(e.path(), target).string()] = ReadAll(e.path().string());
      return files;
   }
};

TEST_F(PatchModePeers, installsAnEmptyFolderAndTheRerunRequestsNoObject)
{
   const vnhinstall::Manifest manifest = served();
   auto lines = ModeLines(launcher.run({"patch", origin, target}));
   ASSERT_EQ(launcher.status, 0) << launcher.err;
   const std::size_t count = kept(manifest, target).size();
   ASSERT_GT(count, 0u);
   const std::string files = std::to_string(count);
   // One line for each file plus "checking...", the summary and the result: 5 files would give 8
   // lines.
   ASSERT_EQ(lines.size(), count + 3) << launcher.log();
   EXPECT_EQ(lines.front(), "[patcher] checking...");
   EXPECT_EQ(FileLines(lines, int(count)).size(), count);
   EXPECT_EQ(lines[lines.size() - 2], "[patcher] up to date (" + files + " files fetched).");
   EXPECT_EQ(lines.back(), "PATCH OK");
   EXPECT_EQ(checksums(manifest), "exit=0");
   EXPECT_TRUE(leftovers().empty());
   // The three files the install keeps, in their formats.
   EXPECT_EQ(install.read("game/.vnh-patch-version"), formatVersionFile(manifest.clientVersion, manifest.buildId));
   // The expected tier depends on the build served: "high" if it has any texture component,
   // otherwise an empty tier.
   const bool tiered = std::any_of(manifest.tree.begin(), manifest.tree.end(), [](const auto &e) { return e.component.rfind("tex-", 0) == 0; });
   EXPECT_EQ(readInstallOptions(target).tier, tiered ? "high" : "");
   // Parsing the file and formatting it again must give the same bytes, which checks the format
   // without spelling it out here.
   EXPECT_EQ(install.read("game/.vnh-install-options"), formatInstallOptions(readInstallOptions(target)));
   const patchcache::State state = readPatchState(target);
   EXPECT_EQ(install.read("game/.vnh-patch-state"), formatPatchState(state));
   EXPECT_EQ(state.size(), count);
   for(const auto &entry : kept(manifest, target))
   {
      const auto known = state.find(entry.path);
      ASSERT_NE(known, state.end()) << entry.path;
      EXPECT_EQ(known->second.sha256, entry.sha256);
      EXPECT_EQ(known->second.size, std::int64_t(entry.size));
      // The recorded time must be the one on disk, because a later run relies on size and time to
      // leave a file alone.
      EXPECT_EQ(known->second.mtime, onDisk(target, entry.path).mtime);
   }

   // Taken after the log settles; otherwise late entries from the first run would be counted
   // against the second.
   const long requests = settledObjectRequests();
   lines = ModeLines(launcher.run({"patch", origin, target}));
   EXPECT_EQ(launcher.status, 0);
   EXPECT_THAT(lines, ElementsAre("[patcher] checking...", "[patcher] up to date (0 files fetched).", "PATCH OK"));
   EXPECT_EQ(settledObjectRequests(), requests);
}

TEST_F(PatchModePeers, aFileCorruptedWithItsSizeAndTimeKeptIsTrustedUntilRepair)
{
   // The comma operator runs the launcher first and then yields the status it set. The inner
   // parentheses keep the macro from taking the comma as an argument separator.
   ASSERT_EQ((launcher.run({"patch", origin, target}), launcher.status), 0) << launcher.err;
   const vnhinstall::Manifest manifest = served();
   // The test needs the manifest's first entry to be one this install keeps.
   const std::string path = target + "/" + manifest.tree.front().path;
   const auto time = fs::last_write_time(path);
   std::string bytes = ReadAll(path);
   ASSERT_FALSE(bytes.empty());
   // XOR with a value other than zero is certain to change the byte, and the size stays the same.
   bytes[0] = char(bytes[0] ^ 0x55);
   // The temporary stream is closed at the end of this statement, so the write is finished before
   // the old time is put back; a later flush would change the time again.
   std::ofstream(path, std::ios::binary) << bytes;
   fs::last_write_time(path, time);

   EXPECT_EQ((launcher.run({"patch", origin, target}), launcher.status), 0);
   // An ordinary run sees the same size and time and keeps the damaged bytes; the checksum below
   // shows that the damage is real.
   EXPECT_EQ(ReadAll(path), bytes);
   EXPECT_NE(checksums(manifest), "exit=0");
   const auto lines = ModeLines(launcher.run({"patch", origin, "--repair", target}));
   EXPECT_EQ(launcher.status, 0);
   // "[1/1]" shows that repair fetched the damaged file alone and not the whole build.
   EXPECT_THAT(lines, testing::Contains("  [1/1] " + manifest.tree.front().path));
   EXPECT_EQ(checksums(manifest), "exit=0");
}

// An older build on the origin for the length of a test; the served one comes back afterwards.
struct OlderBuildServed {
   explicit OlderBuildServed(std::map<std::string, std::string> &env)
      : manifests(env["VNH_PEERS_ORIGIN_DIR"] + "/manifests"), objects(env["VNH_PEERS_ORIGIN_DIR"] + "/files"), saved(source.path / "saved")
   {
      // The manifests are saved and the object names noted before make-build writes to the origin,
      // since the destructor restores from both.
      fs::copy(manifests, saved, fs::copy_options::recursive);
      for(const auto &e : fs::directory_iterator(objects)) served.insert(e.path().filename().string());
      fs::create_directories(source.path / "tree" / "Bin");
      std::ofstream(source.path / "tree" / "Bin" / "old.txt") << "an older build\n";
      // A constructor cannot use the fatal ASSERT checks, so the tool's output and status are kept
      // for the test to examine.
      made = Shell("'" + std::string(PROJECT_SOURCE_DIR) + "/tools/peers/make-build' '" + (source.path / "tree").string() + "' '" +
                 env["VNH_PEERS_ORIGIN_DIR"] + "' --key '" + env["VNH_PEERS_TEST_KEY"] +
                 "' --client-version 0.0.1 --build-id 19990101000000 2>&1");
   }
  ~OlderBuildServed()
   {
      // The folder is emptied before the copy so that manifests added by the older build go too.
      // As a destructor this also runs when a test stops early at a failed ASSERT.
      fs::remove_all(manifests);
      fs::copy(saved, manifests, fs::copy_options::recursive);
      for(const auto &e : fs::directory_iterator(objects))
         if(!served.count(e.path().filename().string())) fs::remove(e.path());
   }
   // Declared before saved, which is initialised from its path.
   TG::Fixture::TempFolder source;
   fs::path    manifests, objects, saved;
   std::set<std::string> served;                // the objects the origin had before
   std::string made;
};

TEST_F(PatchModePeers, anOlderBuildIsRefusedLeavingEverythingUntilRepairInstallsIt)
{
   ASSERT_EQ((launcher.run({"patch", origin, target}), launcher.status), 0) << launcher.err;
   const auto before = snapshot();
   // Stays in scope to the end of the test, so the repair run and the last served() call both see
   // the older build.
   const OlderBuildServed older(env);
   ASSERT_NE(older.made.find("exit=0"), std::string::npos) << older.made;

   const auto lines = launcher.run({"patch", origin, target});
   EXPECT_EQ(launcher.status, 1);
   // Looked for in the unfiltered lines, as ModeLines leaves this one out.
   EXPECT_THAT(lines, testing::Contains(testing::StartsWith("[patcher] ROLLBACK REFUSED: ")));
   EXPECT_THAT(ModeLines(lines), ElementsAre("[patcher] checking...", "[patcher] ERROR: launcher.patch.rollback", "PATCH FAILED"));
   EXPECT_EQ(snapshot(), before); // the tree and the state, options and version files byte for byte

   EXPECT_EQ((launcher.run({"--repair", "patch", origin, target}), launcher.status), 0) << launcher.log();
   EXPECT_EQ(install.read("game/Bin/old.txt"), "an older build\n");
   EXPECT_EQ(install.read("game/.vnh-patch-version"), formatVersionFile("0.0.1", "19990101000000"));
   EXPECT_EQ(checksums(served()), "exit=0");
}

// The highest "  [k/N]" the output shows, and N; both 0 before the first.
std::pair<int, int> Placed(const std::string &output)
{
   std::pair<int, int> seen{0, 0};
   for(const std::string &line : Unstamped(output))
   {
      int k = 0, n = 0;
      // The highest number is kept, not the latest, because workers may print out of order: after
      // [2/4] and then [1/4] the result is still {2, 4}.
      if(std::sscanf(line.c_str(), "  [%d/%d]", &k, &n) == 2 && k > seen.first) seen = {k, n};
   }
   return seen;
}

TEST_F(PatchModePeers, aRunKilledPartWayIsCompletedByTheNextRun)
{
   const vnhinstall::Manifest manifest = served();
   // Killed while placements are held, after the first placed file, after the last one (the state writes follow).
   const struct { const char *name; int afterPlaced; } moments[] = {{"held", 0}, {"first placed", 1}, {"last placed", -1}};
   for(const auto &moment : moments)
   {
      SCOPED_TRACE(moment.name);
      InstallFolder fresh;
      const std::string dir = fresh.dir();
      const std::string stall = (launcher.folder.path / "stall").string();
      // Creates the empty stall file. It must exist before the launcher starts, as placements are
      // held while it is there.
      std::ofstream{stall};
      launcher.vars["VNH_PATCH_TEST_STALL"] = stall;
      {
         const auto child = launcher.start({"patch", origin, dir});
         // One deadline serves both waits below. When it passes the test goes on to the kill
         // instead of hanging.
         const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         while(!fs::exists(dir + "/" + IncompleteFolderName) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
         if(moment.afterPlaced != 0)
         {
            // Removing the file lets the held placements go ahead.
            fs::remove(stall);
            const auto reached = [&] {
               const auto [k, n] = Placed(child->err());
               // Before the first file line both numbers are 0, so k == n alone would already
               // hold; k > 0 rules that out.
               return moment.afterPlaced > 0 ? k >= moment.afterPlaced : k > 0 && k == n;
            };
            while(!reached() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
         }
         // SIGKILL cannot be caught, so the launcher gets no chance to tidy up. The wait after it
         // makes sure the process is gone before the next run uses the same folder.
         kill(child->pid, SIGKILL);
         child->wait();
      }
      // Not checked for the last moment, since the run may have removed the folder by the time the
      // kill arrives.
      if(moment.afterPlaced >= 0) { EXPECT_TRUE(fs::is_directory(dir + "/" + IncompleteFolderName)); } // killed part-way
      // In the "held" case the stall file is still there. It and the variable must go, or the
      // completing run would be held as well.
      fs::remove(stall);
      launcher.vars.erase("VNH_PATCH_TEST_STALL");
      const auto lines = ModeLines(launcher.run({"patch", origin, dir}));
      EXPECT_EQ(launcher.status, 0) << launcher.log();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), "PATCH OK");
      std::vector<std::string> parts;
      for(const auto &e : fs::recursive_directory_iterator(dir)) if(e.path().extension() == ".part") parts.push_back(e.path().string());
      // The message is evaluated only when the check fails, so front() is not called on an empty
      // list.
      EXPECT_TRUE(parts.empty()) << parts.front();
      EXPECT_EQ(checksums(manifest, dir), "exit=0");
   }
}

} // namespace
