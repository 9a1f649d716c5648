/*
 * Checks the log writer from its queue up to its place in the engine. The queue tests give
 * LineQueue a HeldDisk, whose writer blocks on demand and whose clock moves only by a set hold, so
 * stalls and full queues need no real delay. The file tests run FileBatchWriter on a temporary
 * folder and compare bytes. The last tests call Start() and Stop() against the engine's own log
 * name and hook, which are global, so each leaves the log name empty or ends in a child process.
 */
#include "launcher/shell/log_capture.h"

#include "shell/launcher_log.h"
#include "shell/log_writer.h"

#include "Application/Error.h"
#include "Misc/Log.h"
#include "Platform/Platform.h"

#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace vnh::log_writer;
using namespace std::chrono;

namespace {

std::string ReadFile(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line runs.
void WriteFile(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A batch writer that holds each batch until released, and a clock it moves on by the hold.
struct HeldDisk {
   std::mutex              mutex;
   std::condition_variable changed;
   bool                    held = false;
   int                     batchesStarted = 0;
   std::vector<Batch>      batches;
   steady_clock::duration  hold{};
   steady_clock::time_point now{};

   // The returned function keeps a pointer to this object, so the HeldDisk is declared before the
   // queue that uses it. The start is counted before the wait, which lets waitStarted() return
   // while the batch is still held.
   BatchWriter writer()
   {
      return [this](const Batch &b) {
         std::unique_lock lock(mutex);
         batchesStarted++;
         changed.notify_all();
         changed.wait(lock, [&] { return !held; });
         now += hold;
         batches.push_back(b);
      };
   }
   // Time stands still except for the hold added to each batch, so the write time a queue measures
   // is the hold itself.
   SteadyClock clock() { return [this] { const std::lock_guard lock(mutex); return now; }; }
   void release() { const std::lock_guard lock(mutex); held = false; changed.notify_all(); }
   void waitStarted(int n) { std::unique_lock lock(mutex); changed.wait(lock, [&] { return batchesStarted >= n; }); }
};

// A deadline on the real clock, not on HeldDisk's: it only keeps a broken queue from hanging the
// test.
steady_clock::time_point Soon() { return steady_clock::now() + seconds(5); }

} // namespace

TEST(LogWriter, stallsAreReportedFromTwoSeconds)
{
   // The limit is inclusive: 2.0 s is reported, 1.9 s is not.
   const struct { double hold; bool reported; } cases[] = {{3.0, true}, {1.9, false}, {2.0, true}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.hold);
      HeldDisk disk;
      disk.hold = duration_cast<steady_clock::duration>(duration<double>(c.hold));
      disk.held = true;
      std::vector<std::pair<std::size_t, double>> stalls;
      LineQueue queue(ByteBudget, disk.writer(), disk.clock());
      queue.setStallReport([&](std::size_t lines, double s) { stalls.push_back({lines, s}); });
      // All 40 lines are queued before the thread starts, so they leave as one batch and the
      // report can name 40 lines.
      for(int i = 0; i < 40; i++) queue.push("line " + std::to_string(i) + "\n");
      queue.startThread();
      // It makes no difference whether the writer has reached its wait yet: the hold is added to
      // the fake clock either way.
      disk.release();
      ASSERT_TRUE(queue.flushUntil(Soon()));
      ASSERT_TRUE(queue.stopUntil(Soon()));
      ASSERT_EQ(disk.batches.size(), 1u);
      EXPECT_EQ(disk.batches[0].size(), 40u);
      ASSERT_EQ(stalls.size(), c.reported ? 1u : 0u);
      if(c.reported) { EXPECT_EQ(stallText(stalls[0].first, stalls[0].second), "[log] writing 40 line(s) took " + std::string(c.hold == 3.0 ? "3.0" : "2.0") + " s: the disk stalled (nothing waited for it)"); }
   }
}

TEST(LogWriter, aFullQueueDropsNewLinesAndReportsThemOnce)
{
   HeldDisk disk;
   disk.held = true;
   std::vector<std::uint64_t> reports;
   LineQueue queue(ByteBudget, disk.writer(), disk.clock());
   queue.setDropReport([&](std::uint64_t n) { reports.push_back(n); });
   queue.startThread();
   ASSERT_TRUE(queue.push("first\n"));
   disk.waitStarted(1); // the writer holds the first batch; the rest waits in the queue
   // The first batch has left the queue, so four lines of 1,048,576 bytes are taken, 4,194,304 in
   // all; after that even the five bytes of "late\n" are refused.
   const std::string mebibyte(1 << 20, 'x');
   for(int i = 0; i < 4; i++) EXPECT_TRUE(queue.push(mebibyte));
   for(int i = 0; i < 3; i++) EXPECT_FALSE(queue.push("late\n"));
   EXPECT_EQ(queue.droppedTotal(), 3u);
   disk.release();
   ASSERT_TRUE(queue.flushUntil(Soon()));
   ASSERT_TRUE(queue.push("after\n"));
   ASSERT_TRUE(queue.flushUntil(Soon()));
   ASSERT_TRUE(queue.stopUntil(Soon()));
   // Three refusals make one report with the number 3, and the later push of "after\n" does not
   // bring a second one.
   EXPECT_EQ(reports, std::vector<std::uint64_t>{3});
   EXPECT_EQ(dropText(3), "[log] 3 line(s) dropped while the disk held the log writer up");
   ASSERT_EQ(disk.batches.size(), 3u);
   EXPECT_EQ(disk.batches[1].size(), 4u);
}

TEST(LogWriter, anOversizedLineStillEntersAnEmptyQueue)
{
   Batch written;
   // With a budget of 8 bytes, the 29-byte line is taken because nothing is waiting, or it could
   // never be logged. The 2-byte line after it finds the budget used up.
   LineQueue queue(8, [&](const Batch &b) { written.insert(written.end(), b.begin(), b.end()); });
   EXPECT_TRUE(queue.push("much longer than eight bytes\n"));
   EXPECT_FALSE(queue.push("x\n"));
   EXPECT_FALSE(queue.flushUntil(Soon())); // never started: lines are waiting
   queue.startThread();
   EXPECT_TRUE(queue.flushUntil(Soon()));
   EXPECT_EQ(written, Batch{"much longer than eight bytes\n"});
   EXPECT_TRUE(queue.stopUntil(Soon()));
   EXPECT_FALSE(queue.push("after the stop\n"));
}

TEST(LogWriter, fileEncodingFollowsTheFile)
{
   TG::Fixture::TempFolder folder;
   const std::string fresh = folder / "fresh.txt", empty = folder / "empty.txt", wide = folder / "wide.txt", plain = folder / "plain.txt";
   WriteFile(empty, "");
   // The length of 6 keeps the zero bytes, at which a plain C string would end. The literal is
   // split because "\xFE" followed directly by "a" would be read as one longer hex escape.
   WriteFile(wide, std::string("\xFF\xFE" "a\0\n\0", 6));
   WriteFile(plain, "old\n");
   for(const auto &path : {fresh, empty, wide, plain})
   {
      FileBatchWriter writer(path, nullptr);
      writer({"\xC3\xA9\n"});
      // A second batch shows that the byte order mark is written once per file, not once per
      // batch.
      writer({"z\n"});
   }
   // A new or empty file becomes UTF-8 with a mark. One that begins with FF FE goes on in UTF-16,
   // where C3 A9 turns into E9 00, and one with other content gets UTF-8 and no mark.
   EXPECT_EQ(ReadFile(fresh), "\xEF\xBB\xBF\xC3\xA9\nz\n");
   EXPECT_EQ(ReadFile(empty), "\xEF\xBB\xBF\xC3\xA9\nz\n");
   EXPECT_EQ(ReadFile(wide), std::string("\xFF\xFE" "a\0\n\0" "\xE9\0\n\0" "z\0\n\0", 14));
   EXPECT_EQ(ReadFile(plain), "old\n\xC3\xA9\nz\n");
}

TEST(LogWriter, linesLostToAnUnopenableFileAreReportedWithTheNextBatch)
{
   TG::Fixture::TempFolder folder;
   const std::string path = folder / "later/log.txt";
   // Static, so that the hook can reach it without a capture; it is cleared because it outlives a
   // single run of the test.
   static std::vector<std::string> seen;
   seen.clear();
   FileBatchWriter writer(path, [](const TG::Str &line) { seen.push_back(TG::ToUTF8(line).data()); });
   writer({"a\n", "b\n"});
   // Only now can the file be created: the first batch had no folder to go to, so its two lines
   // are counted as lost and named ahead of "c".
   std::filesystem::create_directory(folder / "later");
   writer({"c\n"});
   const std::string text = ReadFile(path);
   EXPECT_EQ(text.substr(0, 3), "\xEF\xBB\xBF");
   EXPECT_NE(text.find(") [log] 2 line(s) lost: the log file could not be opened\nc\n"), std::string::npos) << text;
   EXPECT_EQ(seen, (std::vector<std::string>{"a\n", "b\n", "c\n"})); // the previous hook sees every line
}

TEST(LogWriter, stampIsLocalTimeWithMilliseconds)
{
   std::tm local{};
   local.tm_year = 126;
   local.tm_mon = 5;
   local.tm_mday = 1;
   local.tm_hour = 9;
   local.tm_min = 5;
   local.tm_sec = 7;
   // Leaves it to mktime whether daylight saving applies, so the expected hour holds in any time
   // zone.
   local.tm_isdst = -1;
   const auto when = system_clock::from_time_t(std::mktime(&local)) + milliseconds(42);
   EXPECT_EQ(launcherStamp(when), "(09:05:07.042) ");
}

TEST(LogWriter, startTakesTheEngineFileOverAndStopGivesItBack)
{
   TG::Fixture::TempFolder folder;
   const std::string path = folder / "log_launcher.txt";
   TG::SetLogName(TG::FromUTF8(path.c_str()));
   EXPECT_TRUE(logWriterFlush(0)); // no writer yet
   Start({"VNH_TEST_SYNC_LOG"});
   ASSERT_TRUE(Running());
   // While the writer runs, the engine has no log name and so does not write the file itself;
   // Stop() sets the name again.
   EXPECT_FALSE(TG::GetLogName().is());
   launcherLog(std::string("[launcher] hello"));
   EXPECT_TRUE(logWriterFlush(2000));
   Stop();
   EXPECT_FALSE(Running());
   EXPECT_EQ(TG::ToUTF8(TG::GetLogName()).data(), path);
   const std::string text = ReadFile(path);
   EXPECT_NE(text.find("[log] written by its own thread (" + path + ")\n"), std::string::npos) << text;
   EXPECT_NE(text.find(") [launcher] hello\n"), std::string::npos) << text;
   TG::SetLogName(TG::Str());
}

TEST(LogWriter, syncVariableBeginningWithOneKeepsTheEngineWriting)
{
   TG::SetLogName(TG::Str()); // no file: the writer hands its lines to the previous hook only
   const struct { const char *value; bool writer; } cases[] = {{"1", false}, {"1yes", false}, {"0", true}, {"", true}, {nullptr, true}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.value ? c.value : "unset");
      if(c.value) TG::Platform::SetEnv("VNH_TEST_SYNC_LOG", c.value);
      else TG::Platform::UnsetEnv("VNH_TEST_SYNC_LOG");
      // Must exist before Start(), which takes the hook it finds as the previous one. Stop() comes
      // before the capture ends for the same reason.
      LauncherTest::LogCapture log;
      Start({"VNH_TEST_SYNC_LOG"});
      EXPECT_EQ(Running(), c.writer);
      EXPECT_TRUE(logWriterFlush(2000)); // the writer hands lines to the previous hook on its thread
      EXPECT_EQ(log.mentions("[log] VNH_TEST_SYNC_LOG=1: lines are written on the thread that logs them"), !c.writer);
      if(c.writer) { EXPECT_TRUE(log.mentions("[log] written by its own thread (no log file)")); }
      Stop();
   }
   TG::Platform::UnsetEnv("VNH_TEST_SYNC_LOG");
}

// The child of a death test runs the test again from its start, so both name the file after the parent.
TEST(LogWriterDeathTest, aFatalErrorWritesTheQueuedLinesFirst)
{
   const auto pathFor = [](pid_t parent) { return (std::filesystem::temp_directory_path() / ("vnh-fatal-log-" + std::to_string(parent) + ".txt")).string(); };
   const std::string path = pathFor(getpid());
   EXPECT_EXIT(
      {
         const std::string path = pathFor(getppid());
         TG::Platform::SetEnv("TG_NO_MSG_BOX", "1");
         TG::SetLogName(TG::FromUTF8(path.c_str()));
         Start({});
         for(int i = 0; i < 2000; i++) launcherLog("[launcher] line " + std::to_string(i));
         TG::FatalExit("broken on purpose");
      },
      testing::ExitedWithCode(255), "broken on purpose");
   // The last of the 2000 lines is the one that shows the queue was written to its end before the
   // exit.
   EXPECT_NE(ReadFile(path).find("[launcher] line 1999\n"), std::string::npos);
   std::filesystem::remove(path);
}
