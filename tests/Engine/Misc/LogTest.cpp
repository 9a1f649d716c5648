/*
 * Tests the log: the bytes it writes to its file, the prefixes of a line, and the copies that go
 * to the hook, the console and standard error. The log's name, options and hook belong to the
 * whole process, so the LogInFolder fixture saves or resets them and runs each of its tests in a
 * temporary folder. There RecordLine is the hook and collects finished lines in HookLines for the
 * tests to compare. File contents are compared byte by byte, because encoding marks and line ends
 * are part of what is tested.
 */
#include <gtest/gtest.h>

#include "Application/Application.h"
#include "Engine/TempFolder.h"
#include "Misc/DateTime.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Platform/Platform.h"
#include "TextTestUtil.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

using namespace TG;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<Byte>;

// Binary mode keeps line ends and marks as they are on disk. A file that cannot be opened gives an
// empty vector, so the caller's comparison reports it.
Bytes ReadFile(const fs::path &p)
{
   std::ifstream in(p, std::ios::binary);
   return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream is a temporary that closes at the end of the statement,
// so the bytes are on disk before the log opens the same file.
void WriteFile(const fs::path &p, const Bytes &b)
{
   std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

Bytes Of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Keeps just the low byte of each unit, so U+014F arrives as 0x4F, the letter O. Expected hook
// texts have to allow for that.
std::string Narrow(const std::u16string &u)
{
   std::string s;
   for(char16_t c : u) s += char(c);
   return s;
}

// What the hook saw: every finished line and the thread it came on.
std::mutex               Seen;
// RecordLine adds to this under the mutex. Tests read it without the lock, which holds only while
// no other thread is logging.
std::vector<std::string> HookLines;
void RecordLine(const Str &line)
{
   std::lock_guard<std::mutex> hold(Seen);
   HookLines.push_back(Narrow(U(line)));
}

// Tests in this fixture may use relative file names, as the working directory is the temporary
// folder. Whatever else a test changes, such as the console or the environment, it has to put back
// itself.
struct LogInFolder : ::testing::Test {
   void SetUp() override
   {
      saved = fs::current_path();
      fs::current_path(folder.path);
      savedName = GetLogName();
      // The exchange installs the recorder and returns the former hook in one step, so no line can
      // fall between reading and replacing it.
      savedHook = LogHook.exchange(RecordLine);
      HookLines.clear();
      SetLogOptions(false, false, false, false);
   }
   void TearDown() override
   {
      SetLogOptions(false, false, false, false);
      LogHook = savedHook;
      SetLogName(savedName);
      App.mainThreadId = 0;
      // The folder member is destroyed after TearDown, so the process has left the directory by
      // then.
      fs::current_path(saved);
   }

   Fixture::TempFolder folder;
   fs::path            saved;
   Str                 savedName;
   LogHookFunc         savedHook = nullptr;
};

} // namespace

TEST_F(LogInFolder, newFileStartsWithTheUtf8MarkAndLinesFollowWithoutOne)
{
   EXPECT_EQ(U(GetLogName()), u"log.txt");
   SetLogName(GetLogName()); // decided afresh for this folder's file
   LogLine(Str("hello"));
   EXPECT_EQ(ReadFile("log.txt"), (Bytes{0xEF, 0xBB, 0xBF, 'h', 'e', 'l', 'l', 'o', '\n'}));
   // An empty line still writes its line end, and the mark is not repeated on later writes.
   LogLine(Str());
   LogLine(Str(u"\u00E9"));
   EXPECT_EQ(ReadFile("log.txt"), (Bytes{0xEF, 0xBB, 0xBF, 'h', 'e', 'l', 'l', 'o', '\n', '\n', 0xC3, 0xA9, '\n'}));
}

TEST_F(LogInFolder, existingFileKeepsTheEncodingItsFirstBytesShow)
{
   struct Case { const char *name; Bytes before; Bytes after; };
   // The two characters, U+00E9 and U+0141, show which encoding was chosen. UTF-16 gives E9 00 41
   // 01, UTF-8 gives C3 A9 C5 81, and a file without a mark gets one low byte each, E9 41. Two
   // bytes of the three-byte mark do not count as a mark, while an empty file is treated as new
   // and gets a whole one.
   const Case cases[] = {
      {"utf16.txt", {0xFF, 0xFE, 'a', 0},     {0xFF, 0xFE, 'a', 0, 0xE9, 0, 0x41, 0x01, '\n', 0}},
      {"utf8.txt",  {0xEF, 0xBB, 0xBF, 'a'},  {0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9, 0xC5, 0x81, '\n'}},
      {"plain.txt", Of("old\n"),              {'o', 'l', 'd', '\n', 0xE9, 0x41, '\n'}},
      {"one.txt",   {'x'},                    {'x', 0xE9, 0x41, '\n'}},
      {"nearly.txt",{0xEF, 0xBB},             {0xEF, 0xBB, 0xE9, 0x41, '\n'}},
      {"empty.txt", {},                       {0xEF, 0xBB, 0xBF, 0xC3, 0xA9, 0xC5, 0x81, '\n'}},
   };
   for(const Case &c : cases)
   {
      WriteFile(c.name, c.before);
      SetLogName(Str(c.name));
      LogLine(Str(u"\u00E9\u0141"));
      EXPECT_EQ(ReadFile(c.name), c.after) << c.name;
   }
}

TEST_F(LogInFolder, threadPrefixNamesTheMainThreadAndTheKernelId)
{
   // The prefix tells the main thread from others by this id, so it must be set before the first
   // line.
   App.mainThreadId = Platform::CurrentThreadId();
   SetLogOptions(true, false, false, false);
   LogLine(Str("main"));
   // Joining at once fixes the order of the two lines and makes it safe to read HookLines without
   // the lock.
   std::thread([] { LogLine(Str("worker")); }).join();
   ASSERT_EQ(HookLines.size(), 2u);

   // Both thread names fill ten characters, so the ids line up: "Main" is followed by six spaces
   // and "Secondary" by one.
   const std::regex form(R"(ThreadID: (Main      |Secondary )\(0x([0-9A-F]{16})\), (\w+)\n)");
   std::smatch m;
   ASSERT_TRUE(std::regex_match(HookLines[0], m, form)) << HookLines[0];
   EXPECT_EQ(m[1], "Main      ");
   EXPECT_EQ(std::stoull(m[2], nullptr, 16), Platform::CurrentThreadId());
   EXPECT_EQ(m[3], "main");
   ASSERT_TRUE(std::regex_match(HookLines[1], m, form)) << HookLines[1];
   EXPECT_EQ(m[1], "Secondary ");
   EXPECT_NE(std::stoull(m[2], nullptr, 16), Platform::CurrentThreadId());
}

TEST_F(LogInFolder, prefixesComeInTheirOrder)
{
   App.mainThreadId = Platform::CurrentThreadId();
   struct Case { Bool thread, date, time, appTime; const char *form; };
   // Date and time together merge into a single DateTime field instead of standing side by side.
   const Case cases[] = {
      {true,  true,  true,  true,  R"(ThreadID: Main      \(0x[0-9A-F]{16}\), DateTime \(-?\d+-\d\d-\d\d \d\d:\d\d:\d\d\), CurTime \(-?\d+\.\d{9}\), x\n)"},
      {false, true,  false, false, R"(Date \(\d+-\d\d-\d\d\), x\n)"},
      {false, false, true,  false, R"(Time \(\d\d:\d\d:\d\d\), x\n)"},
      {false, false, false, true,  R"(CurTime \(-?\d+\.\d{9}\), x\n)"},
      {false, false, false, false, R"(x\n)"},
   };
   for(const Case &c : cases)
   {
      HookLines.clear();
      SetLogOptions(c.thread, c.date, c.time, c.appTime);
      LogLine(Str("x"));
      ASSERT_EQ(HookLines.size(), 1u);
      EXPECT_TRUE(std::regex_match(HookLines[0], std::regex(c.form))) << HookLines[0];
   }
}

TEST(Log, clockPrefixHasTwoDigitFields)
{
   DateTime t;
   t.year = 2026; t.month = 3; t.day = 4; t.hour = 9; t.minute = 5; t.second = 7;
   struct Case { Bool date, time; std::u16string prefix; };
   const Case cases[] = {
      {false, true,  u"Time (09:05:07), "},
      {true,  false, u"Date (2026-03-04), "},
      {true,  true,  u"DateTime (2026-03-04 09:05:07), "},
      {false, false, u""},
   };
   for(const Case &c : cases) EXPECT_EQ(U(LogClockPrefix(t, c.date, c.time)), c.prefix);
}

TEST_F(LogInFolder, emptyNameWritesNoFileWhileEveryOutputStillSeesTheLine)
{
   // The log writer's way: save the hook and the name, take both over, put them back.
   const Str previousName = GetLogName();
   SetLogName(Str());
   EXPECT_FALSE(GetLogName().is());
   // An inactive application keeps ShowConsole from running the window step.
   App.active = false;
   ShowConsole(true);
   ::testing::internal::CaptureStdout();
   ::testing::internal::CaptureStderr();
   LogLine(Str("one"));
   // U+014F tells the outputs apart: the console narrows it to 0x4F, standard error gets the UTF-8
   // bytes C5 8F.
   LogLine(Str(u"tw\u014F"));
   const std::string console = ::testing::internal::GetCapturedStdout();
   const std::string debugger = ::testing::internal::GetCapturedStderr();
   ShowConsole(false);
   SetLogName(previousName);

   EXPECT_EQ(HookLines, (std::vector<std::string>{"one\n", "twO\n"}));
   EXPECT_EQ(console, "one\ntw\x4F\n");             // narrowed to the low byte
   EXPECT_EQ(debugger, "one\ntw\xC5\x8F\n");        // UTF-8
   EXPECT_TRUE(fs::is_empty(folder.path));
}

// Standard error stands in for a debugger's output: without one attached it gets the line only
// when TG_LOG_STDERR=1 asks; the hook and the file get every line.
TEST_F(LogInFolder, standardErrorGetsTheLineOnlyWhenAskedOrDebugged)
{
   if(Platform::DebuggerPresent()) GTEST_SKIP() << "a debugger is attached";
   const char *const before = std::getenv("TG_LOG_STDERR");
   // Copied, because setting the variable below may overwrite the text the pointer refers to.
   const std::string previous = before ? before : "";
   // Just the exact text "1" turns the output on. As it comes after the refused values in the same
   // process, the setting has to be looked up afresh and not remembered from the first line.
   const struct { const char *value; const char *expected; } cases[] = {
      {nullptr, ""}, {"0", ""}, {"yes", ""}, {"1", "seen\n"},
   };
   SetLogName(Str("quiet.txt"));
   int lines = 0;
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.value ? c.value : "unset");
      if(c.value) ::setenv("TG_LOG_STDERR", c.value, 1);
      else ::unsetenv("TG_LOG_STDERR");
      ::testing::internal::CaptureStderr();
      LogLine(Str("seen"));
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected);
      ++lines;
   }
   if(before) ::setenv("TG_LOG_STDERR", previous.c_str(), 1);
   else ::unsetenv("TG_LOG_STDERR");
   EXPECT_EQ(HookLines.size(), std::size_t(lines));
   Bytes expected{0xEF, 0xBB, 0xBF};
   for(int i = 0; i < lines; i++) expected.insert(expected.end(), {'s', 'e', 'e', 'n', '\n'});
   EXPECT_EQ(ReadFile("quiet.txt"), expected);
}

TEST_F(LogInFolder, nameIsCutTo1023Units)
{
   std::u16string longName(2000, u'n');
   // Changes every seventh letter, so a name cut at the wrong end or with a part missing would not
   // compare equal.
   for(size_t i = 0; i < longName.size(); i += 7) longName[i] = u'a' + char16_t(i % 26);
   Str name;
   for(char16_t c : longName) name += Char(c);
   SetLogName(name);
   EXPECT_EQ(U(GetLogName()), longName.substr(0, 1023));
   LogLine(Str("too long for the file system")); // the open fails: skipped without a trace
   EXPECT_EQ(HookLines.size(), 1u);
}

TEST_F(LogInFolder, unopenableFileIsSkippedAndTriedAgainNextLine)
{
   // The folder does not exist yet, so the first line cannot reach a file. It is not held back for
   // later: after the folder appears, the file holds the mark and the second line alone.
   SetLogName(Str("later/log.txt"));
   LogLine(Str("lost"));
   fs::create_directory("later");
   LogLine(Str("kept"));
   EXPECT_EQ(ReadFile("later/log.txt"), (Bytes{0xEF, 0xBB, 0xBF, 'k', 'e', 'p', 't', '\n'}));
   EXPECT_EQ(HookLines.size(), 2u);
}

TEST_F(LogInFolder, linesOfManyThreadsNeverMixInTheFile)
{
   // With no hook, RecordLine's mutex plays no part in keeping the threads apart.
   LogHook = nullptr;
   SetLogName(Str("threads.txt"));
   constexpr int Threads = 8, Lines = 150;
   ::testing::internal::CaptureStderr(); // the debugger output of 1200 lines
   std::vector<std::thread> workers;
   for(int t = 0; t < Threads; t++)
      workers.emplace_back([t] {
         // Thread and line number make each line unique, and 300 equal letters make it long enough
         // for a mix-up to show.
         for(int i = 0; i < Lines; i++) LogLine(Str((std::to_string(t) + ":" + std::to_string(i) + ":" + std::string(300, char('a' + t))).c_str()));
      });
   for(std::thread &w : workers) w.join();
   ::testing::internal::GetCapturedStderr();

   const Bytes bytes = ReadFile("threads.txt");
   ASSERT_GE(bytes.size(), 3u);
   EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), (Bytes{0xEF, 0xBB, 0xBF}));
   std::istringstream text(std::string(bytes.begin() + 3, bytes.end()));
   std::set<std::string> lines;
   // One letter and 299 repeats of the same one make 300, so a foreign letter inside a line breaks
   // the match.
   const std::regex form(R"((\d):(\d+):([a-h])\3{299})");
   for(std::string line; std::getline(text, line);)
   {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, form)) << line.substr(0, 40);
      EXPECT_EQ(m[3].str()[0], char('a' + std::stoi(m[1])));
      lines.insert(line);
   }
   // A set drops repeats, so reaching 8 * 150 = 1200 means that no line was lost.
   EXPECT_EQ(lines.size(), size_t(Threads * Lines));
}

TEST_F(LogInFolder, consoleOpensOnceIgnoresCtrlCAndRaisesAnActiveWindow)
{
   // Static, so the lambda below can count without a capture; it is reset because a repeated run
   // in the same process would keep the old count.
   static int raised = 0;
   raised = 0;
   ConsoleWindowStep = [] { raised++; };
   App.active = true;
   ShowConsole(true);
   // The console is already open, so this call must not raise the window again.
   ShowConsole(true);
   EXPECT_EQ(raised, 1);
   struct sigaction now{};
   // A null new action only reads the current handler.
   sigaction(SIGINT, nullptr, &now);
   EXPECT_EQ(now.sa_handler, SIG_IGN);

   ShowConsole(false);
   sigaction(SIGINT, nullptr, &now);
   EXPECT_EQ(now.sa_handler, SIG_DFL);
   ::testing::internal::CaptureStdout();
   SetLogName(Str());
   LogLine(Str("not on the console"));
   EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

   // Opening again while the application is inactive must leave the count at 1.
   App.active = false;
   ShowConsole(true);
   EXPECT_EQ(raised, 1);
   ShowConsole(false);
   ConsoleWindowStep = nullptr;
}
