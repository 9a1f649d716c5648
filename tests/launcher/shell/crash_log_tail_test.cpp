// The crash report log tail: its bound, its seed, the hook chain and the pruning of dead tails.
#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "shell/crash_log_tail.h"

#include "Misc/Log.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// posix_spawnp takes the child's environment as an argument, and this is the one the pruning test
// hands over.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using TG::Fixture::TempFolder;

std::string ReadFile(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line runs. Earlier content is replaced.
void WriteFile(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Each line is padded or cut to exactly width characters, and the line feed comes on top: at width
// 100 a line takes 101 bytes, so 2586 lines make 261186.
std::string Numbered(int from, int to, std::size_t width)
{
   std::string text;
   for(int i = from; i < to; i++)
   {
      std::string line = "line " + std::to_string(i) + " ";
      line.resize(width, '.');
      text += line + "\n";
   }
   return text;
}

// The log file the seed comes from, named for one test and then given back.
struct LogNameScope {
   explicit LogNameScope(const std::string &path) : saved(TG::GetLogName()) { TG::SetLogName(TG::Str(path.c_str())); }
  ~LogNameScope() { TG::SetLogName(saved); }
   TG::Str saved;
};

// The hook is a plain function and can carry no state, so what it saw is kept here, under a lock
// because lines may be logged on other threads.
std::vector<std::string> Seen;
std::mutex SeenLock;
void Record(const TG::Str &line)
{
   const TG::Str8 utf8 = TG::ToUTF8(line);
   const std::lock_guard hold(SeenLock);
   // A null data pointer is turned into an empty text, since building a std::string from null is
   // undefined.
   Seen.emplace_back(utf8.data() ? utf8.data() : "");
}

// The path setupLogTail should return in this process: tails/<pid>/log-tail.txt for the launcher,
// with a diagnostics-v2 folder in between for the client.
std::string OwnTail(const TempFolder &folder, const char *component = "launcher")
{
   const std::string own = std::to_string(TG::Platform::CurrentProcessId());
   return folder / ("tails/" + own + (std::string(component) == "client" ? "/diagnostics-v2" : "") + "/log-tail.txt");
}

} // namespace

TEST(CrashLogTail, appendKeepsTheFileEqualToItsBoundedBuffer)
{
   const TempFolder folder;
   const std::string path = folder / "log-tail.txt";
   TailWriter tail;
   ASSERT_TRUE(tail.open(path));
   tail.append("first\n");
   tail.append("second");
   EXPECT_EQ(ReadFile(path), "first\nsecond\n") << "one line feed each, none doubled";

   // The line is 300000 bytes before its line feed. Its last 131071 bytes are 131070 times 'a' and
   // the 'z'; with the line feed that makes 131072, and the two short lines before it stay.
   tail.append(std::string(299999, 'a') + "z");
   const std::string afterLong = tail.content();
   EXPECT_TRUE(afterLong == "first\nsecond\n" + std::string(131070, 'a') + "z\n") << "a 300000-byte line keeps its last 131071 bytes";
   EXPECT_TRUE(ReadFile(path) == afterLong);

   // Opening again starts from an empty buffer, which the comparison with filled alone depends on.
   ASSERT_TRUE(tail.open(path));
   const std::string filled = Numbered(0, 2586, 100);  // 261186 bytes: less than 1000 below the limit
   std::istringstream lines(filled);
   for(std::string line; std::getline(lines, line);) tail.append(line);
   ASSERT_TRUE(tail.content() == filled);
   // With its line feed this line is 1000 bytes, which takes the 261186 already there past the
   // limit and forces a trim to 131072 or less.
   const std::string last(999, 'n');
   tail.append(last);
   const std::string trimmed = tail.content();
   EXPECT_LE(trimmed.size(), 131072u);
   EXPECT_GT(trimmed.size(), 131072u - 101u - 1000u) << "only what had to go went";
   EXPECT_EQ(trimmed.rfind("line ", 0), 0u) << "starts at a line boundary";
   // All that precedes the new line must be one unbroken piece of the old text, so a trim may drop
   // lines from the front but none from the middle.
   EXPECT_TRUE(filled.find(trimmed.substr(0, trimmed.size() - 1000)) != std::string::npos);
   EXPECT_TRUE(trimmed.substr(trimmed.size() - 1000) == last + "\n");
   EXPECT_TRUE(ReadFile(path) == trimmed) << "rewritten whole";
   EXPECT_FALSE(fs::exists(path + ".tmp"));

   tail.append("after the trim");
   EXPECT_TRUE(ReadFile(path) == trimmed + "after the trim\n") << "appending again";
   tail.close();
   tail.append("closed");
   EXPECT_TRUE(ReadFile(path) == trimmed + "after the trim\n");
}

TEST(CrashLogTail, seedsFromTheEndOfTheLogFromItsFirstWholeLine)
{
   const TempFolder folder;
   const std::string log = folder / "log.txt";
   const std::string big = Numbered(0, 400, 100);  // 40000 bytes
   // A line takes 101 bytes, so the last 32768 hold 324 whole lines (32724 bytes) and 44 bytes of
   // the line before. Cutting behind the first line feed drops those 44.
   const std::string seedStart = big.substr(big.size() - 32768);
   const std::string wantBig = seedStart.substr(seedStart.find('\n') + 1);
   const struct { const char *name; std::string log, want; } cases[] = {
      {"10 bytes, no line feed", "0123456789", "0123456789\n"},
      {"40000 bytes", big, wantBig},
      {"no log file", "", ""},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // The cases share one folder, so the log of the case before has to go, or "no log file"
      // would find one.
      fs::remove(log);
      if(!c.log.empty()) WriteFile(log, c.log);
      const LogNameScope name(log);
      WriteFile(folder / "log-tail.txt", "old layout");
      const std::string path = setupLogTail(folder.path.string(), "launcher");
      ASSERT_EQ(path, OwnTail(folder));
      EXPECT_EQ(ReadFile(path), c.want);
      EXPECT_FALSE(fs::exists(folder / "log-tail.txt")) << "the older layout's file goes";
      closeLogTail();
      EXPECT_FALSE(fs::exists(fs::path(path).parent_path())) << "the close removes this process's folder";
   }
}

TEST(CrashLogTail, clientSeedIsItsDiagnosticsSummary)
{
   // Text around an entry is dropped and numbers are written anew, so n=007 becomes n=7. Op 300
   // and result 256 give nothing while result 255 does; 4294967296, one past 32 bits, and 5x give
   // nothing either. The second op=12 line adds no entry though its ok differs. Order follows the
   // input.
   EXPECT_EQ(clientDiagnosticsSummary("(00:00:01.000) [mail] inbox n=007 \n"
                                      "[mail] result op=300 ok=1\n"
                                      "[mail] result op=12 ok=1\r\n"
                                      "[mail] result op=12 ok=2\n"
                                      "x [mail] malformed CMDX_MAIL_LIST y\n"
                                      "[feedback] result 255\n"
                                      "[feedback] result 256\n"
                                      "[mail] inbox n=4294967296\n"
                                      "[mail] inbox n=5x\n"
                                      "plain line\n"),
             "[mail] inbox n=7\n[mail] result op=12 ok=1\n[mail] malformed CMDX_MAIL_LIST\n[feedback] result 255\n");

   const TempFolder folder;
   WriteFile(folder / "log.txt", "[mail] inbox n=007 \n[mail] result op=300 ok=1\nother\n");
   const LogNameScope name(folder / "log.txt");
   const std::string path = setupLogTail(folder.path.string(), "client");
   ASSERT_EQ(path, OwnTail(folder, "client"));
   EXPECT_EQ(ReadFile(path), "[mail] inbox n=7\n");
   closeLogTail();
}

TEST(CrashLogTail, hookSeesEveryLineOnceAndPassesItOn)
{
   const TempFolder folder;
   const LogNameScope name(folder / "none.txt");
   Seen.clear();
   // Record goes in before the setup, so that the tail finds it as the previous hook and has
   // something to pass lines on to.
   const TG::LogHookFunc before = TG::LogHook.exchange(Record);
   const std::string path = setupLogTail(folder.path.string(), "launcher");
   ASSERT_FALSE(path.empty());
   TG::LogLine(TG::Str("one line for both"));
   EXPECT_EQ(ReadFile(path), "one line for both\n");
   {
      const std::lock_guard hold(SeenLock);
      EXPECT_EQ(Seen, std::vector<std::string>{"one line for both\n"});
   }
   closeLogTail();
   EXPECT_EQ(TG::LogHook.load(), Record) << "the previous hook is back";
   TG::LogHook = before;
}

TEST(CrashLogTail, tailThatCannotBeOpenedInstallsNothing)
{
   const TempFolder folder;
   // A plain file named tails keeps the folder from being made, so the setup has to fail.
   WriteFile(folder / "tails", "a file where the folder would go");
   const TG::LogHookFunc before = TG::LogHook.load();
   EXPECT_EQ(setupLogTail(folder.path.string(), "launcher"), "");
   EXPECT_EQ(TG::LogHook.load(), before);
   // Closing must also work when no tail was opened.
   closeLogTail();
}

TEST(CrashLogTail, pruningRemovesOnlyFoldersOfEndedProcesses)
{
   const TempFolder folder;
   pid_t ended = 0;
   char *const argv[] = {const_cast<char *>("true"), nullptr};
   ASSERT_EQ(posix_spawnp(&ended, "true", nullptr, nullptr, argv, environ), 0);
   // The child has to be reaped: until then it is a zombie whose id still exists, and its folder
   // would count as that of a live process.
   ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
   const std::string own = std::to_string(TG::Platform::CurrentProcessId());
   const std::string parent = std::to_string(getppid());
   // Own and parent are running, so their folders stay. "0" and "12a" stay as well, while "-7"
   // goes together with the ended child.
   for(const std::string &name : {std::string("0"), std::string("12a"), own, parent, std::to_string(ended), std::string("-7")})
   {
      fs::create_directories(folder / ("tails/" + name + "/diagnostics-v2"));
      WriteFile(folder / ("tails/" + name + "/log-tail.txt"), "x");
   }
   pruneDeadTails(folder / "tails", TG::Platform::CurrentProcessId());
   for(const std::string &kept : {std::string("0"), std::string("12a"), own, parent})
      EXPECT_TRUE(fs::exists(folder / ("tails/" + kept))) << kept;
   EXPECT_FALSE(fs::exists(folder / ("tails/" + std::to_string(ended)))) << "an ended child";
   EXPECT_FALSE(fs::exists(folder / "tails/-7"));
   // A missing folder must simply be passed over; an exception here would fail the test.
   pruneDeadTails(folder / "no-such-folder", 1);
}
