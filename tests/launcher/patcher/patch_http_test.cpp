/*
 * Runs the patcher's downloads against real sockets, first a local server that plays scripted
 * answers, then the signed build of the test peers over HTTPS. Small helpers turn HTTP answers
 * into the server's JSON script, in which the connections are answered in order. The tests then
 * call a single fetch, one worker or a whole download phase, and judge it by the log lines, the
 * requests received, the files placed and the byte counters. The HTTPS tests share the PatchPeers
 * fixture, which skips them when no peers are configured. The allocation hook is global, so a test
 * that sets it also clears it.
 */
#include <gtest/gtest.h>
#include "PeersEnv.h"

#include "Engine/Net/NetPeers.h"
#include "launcher/shell/log_capture.h"
#include "origin_fixture.h"
#include "patcher/check_only.h"
#include "patcher/manifest_fetch.h"
#include "patcher/placing.h"
#include "patcher/object_download.h"

#include "Net/Download.h"

#include <fstream>
#include <map>
#include <thread>

namespace {

using PatcherTest::InstallFolder;

// The doubled backslashes leave the JSON escapes \r\n in the text, which the script's reader turns
// into real line ends. The body goes in unescaped, so it must hold no quotes, backslashes or
// control characters. Anything in extra has to bring its own line end.
std::string reply(const std::string &status, const std::string &body, const std::string &extra = "")
{
   return "HTTP/1.1 " + status + "\\r\\nContent-Length: " + std::to_string(body.size()) + "\\r\\n" + extra +
          "Connection: close\\r\\n\\r\\n" + body;
}

// Joins connection objects made by answer() into one script; the first object is for the first
// connection, and so on. A retry opens a further connection, so it needs an entry of its own.
std::string script(const std::vector<std::string> &connections)
{
   std::string text;
   for(const std::string &c : connections) text += (text.empty() ? "" : ", ") + c;
   return "{\"connections\": [" + text + "]}";
}

// then tells the server what to do after the reply. With "close" a body shorter than announced
// becomes a cut-off transfer.
std::string answer(const std::string &pieces, const std::string &then = "close")
{
   return "{\"reply\": [\"" + pieces + "\"], \"then\": \"" + then + "\"}";
}

// The trailing slash matters, because object paths such as "files/x" are appended directly.
std::string originOf(const NetPeers::ScriptServer &server) { return "http://127.0.0.1:" + std::to_string(server.port) + "/"; }

// A download phase of one object from a scripted server into an install folder.
struct OneObjectPhase {
   // Members are initialised in the order they are declared, so list and status exist before phase
   // is built from them. Settings such as budget or streamFrom are left for the test to change
   // before it runs the phase.
   OneObjectPhase(const NetPeers::ScriptServer &server, const InstallFolder &install, const vnhinstall::ManifestEntry &entry)
      : list{entry}, phase(list, status)
   {
      phase.origin     = originOf(server);
      phase.installDir = install.dir();
   }
   std::vector<vnhinstall::ManifestEntry> list;
   PatchStatus                            status;
   DownloadPhase                          phase;
};

std::atomic<int> bodyAllocations{0};
// Installed as TG::DownloadBodyAllocHook to count the body blocks a download allocates for itself.
bool countAllocation(TG::Long) { ++bodyAllocations; return true; }

TEST(PatchHttp, failedAnswersLogStateAndStatusAndOversizedBodiesAreAbandoned)
{
   // A maxBytes of -1 sets no limit. The line column is the end of the expected log line, after
   // the address.
   struct Row { const char *name; std::string connection; std::int64_t maxBytes; const char *line; bool tooLarge; bool allocates; };
   const std::vector<Row> rows = {
      {"404", answer(reply("404 Not Found", "no")), -1, " -> state=6 http=404", false, true},
      {"truncated", answer("HTTP/1.1 200 OK\\r\\nContent-Length: 100\\r\\n\\r\\nshort"), -1, " -> state=6 http=", false, true},
      // The wire size is the largest body: a longer announced one is refused before anything is allocated.
      {"announced longer", answer(reply("200 OK", std::string(11, 'b'))), 10, " -> larger than its manifest size 10, abandoned", true, false},
      {"unannounced longer", answer("HTTP/1.1 200 OK\\r\\nConnection: close\\r\\n\\r\\n" + std::string(300, 'c')), 10,
       " -> larger than its manifest size 10, abandoned", true, false},
   };
   TG::DownloadBodyAllocHook = countAllocation;
   for(const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      bodyAllocations = 0;
      NetPeers::ScriptServer server(script({row.connection}));
      ASSERT_GT(server.port, 0);
      std::atomic<std::int64_t> live{0};
      std::string out;
      // Starts as the opposite of the expected value, so the check below fails if fetchPatchFile()
      // leaves the flag untouched.
      bool tooLarge = !row.tooLarge;
      LauncherTest::LogCapture log;
      EXPECT_FALSE(fetchPatchFile(originOf(server), "files/x", out, 5000, nullptr, &live, row.maxBytes, &tooLarge));
      EXPECT_EQ(tooLarge, row.tooLarge);
      // Bytes counted as live during the attempt must be taken back when it fails, or progress
      // would drift upwards with retries.
      EXPECT_EQ(live.load(), 0);
      EXPECT_TRUE(log.mentions("[patcher] GET " + originOf(server) + "files/x" + row.line)) << log.all();
      EXPECT_EQ(bodyAllocations.load() > 0, row.allocates);
   }
   TG::DownloadBodyAllocHook = nullptr;
}

std::string rangeReply(const std::string &content, std::size_t from, std::size_t length)
{
   // For from 1000 and length 1000 of 3000 bytes the header reads "bytes 1000-1999/3000", as the
   // end is inclusive. The range must lie inside content, since substr() would shorten the body
   // but not the header.
   return answer(reply("206 Partial Content", content.substr(from, length),
                       "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(from + length - 1) + "/" +
                          std::to_string(content.size()) + "\\r\\n"));
}

std::string lettersOf(std::size_t size)
{
   std::string text(size, 'a');
   // The step of 7 visits all 26 letters before repeating, and i / 26 shifts each next run by one,
   // so the pattern repeats only after 676 characters. Offsets 0, 1000 and 2000 give 'a', 's' and
   // 'k', so a piece written at the wrong place shows. Letters also need no escaping in the
   // script.
   for(std::size_t i = 0; i < size; ++i) text[i] = char('a' + (i * 7 + i / 26) % 26);
   return text;
}

TEST(PatchHttp, aRangeIsTakenOnlyAsTheBytesAskedFor)
{
   const std::string content = lettersOf(3000);
   // A null line marks the one row that must succeed; the others give the reason expected in the
   // log.
   struct Row { const char *name; std::string connection; const char *line; };
   const std::vector<Row> rows = {
      {"the range", rangeReply(content, 1000, 1000), nullptr},
      {"another range", rangeReply(content, 0, 1000), " -> http=206 gave bytes from 0, 1000 of them - not the range asked for"},
      {"the whole file", answer(reply("200 OK", content)), " -> larger than its manifest size 1000, abandoned"},
      {"fewer bytes", rangeReply(content, 1000, 999), " -> http=206 gave bytes from 1000, 999 of them - not the range asked for"},
   };
   for(const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      NetPeers::ScriptServer server(script({row.connection}));
      ASSERT_GT(server.port, 0);
      std::atomic<std::int64_t> live{0};
      FetchedBytes out;
      LauncherTest::LogCapture log;
      EXPECT_EQ(fetchPatchRange(originOf(server), "files/x", 1000, 1000, out, 5000, nullptr, &live), row.line == nullptr);
      EXPECT_EQ(live.load(), 0);
      // The server records the request as received, so the search uses real line ends. The leading
      // one makes sure Range begins a header line.
      EXPECT_NE(server.request(0).find("\r\nRange: bytes=1000-1999\r\n"), std::string::npos);
      if(!row.line) EXPECT_EQ(out.view(), content.substr(1000, 1000));
      else EXPECT_TRUE(log.mentions("[patcher] GET " + originOf(server) + "files/x bytes 1000-1999" + row.line)) << log.all();
   }
}

TEST(PatchHttp, aFailedRangeIsRetriedLikeAWholeObject)
{
   const std::string content = lettersOf(3000);
   const std::string fail = answer(reply("503 Busy", ""));
   // The second connection fails. The third therefore serves bytes 1000-1999 again, and the fourth
   // goes on from there.
   NetPeers::ScriptServer server(script({rangeReply(content, 0, 1000), fail, rangeReply(content, 1000, 1000), rangeReply(content, 2000, 1000)}));
   ASSERT_GT(server.port, 0);
   InstallFolder install;
   const vnhinstall::ManifestEntry entry = PatcherTest::entryOf("Bin/big.pak", content);
   OneObjectPhase one(server, install, entry);
   DownloadPhase &phase = one.phase;
   // The 3000-byte object is larger than the budget of 100, so it is fetched in pieces of 1000
   // rather than whole.
   phase.budget     = 100;
   phase.pieceBytes = 1000;
   int slices = 0;
   // Replaces the real waiting: a pause calls this once per 100 ms slice, so the test counts
   // slices without spending the time.
   phase.pauseSlice = [&] { ++slices; };
   LauncherTest::LogCapture log;
   runDownloadPhase(phase);
   EXPECT_EQ(phase.firstError, "") << log.all();
   // One pause of 1 s makes ten slices. More would mean that a second range was retried too.
   EXPECT_EQ(slices, 10);
   EXPECT_EQ(log.count("[patcher] retry 1 for files/" + entry.sha256), 1);
   EXPECT_EQ(log.count("[patcher] retry 2 for "), 0);
   EXPECT_EQ(install.read("Bin/big.pak"), content);
   // The failed range is asked for twice and the first is not fetched again: a retry repeats the
   // piece, not the object.
   const char *const ranges[] = {"0-999", "1000-1999", "1000-1999", "2000-2999"};
   for(int i = 0; i < 4; ++i)
      EXPECT_NE(server.request(i).find(std::string("\r\nRange: bytes=") + ranges[i] + "\r\n"), std::string::npos) << i;
   // One piece at a time is held, even though a piece of 1000 is itself above the budget of 100.
   EXPECT_EQ(phase.peakInFlight, 1000);
}

TEST(PatchHttp, aCancelDuringTheManifestGetEndsItPromptly)
{
   // The connection is accepted but gets no answer and stays open, so the request cannot end
   // through a reply or a close from the server.
   NetPeers::ScriptServer server(script({"{\"reply\": [], \"then\": \"hold\"}"}));
   ASSERT_GT(server.port, 0);
   InstallFolder install;
   std::atomic<bool> cancel{false};
   PatchStatus status;
   vnhinstall::Manifest manifest;
   std::vector<vnhinstall::ManifestEntry> list;
   installsel::Selection selection;
   int notAccepted = 0;
   std::chrono::steady_clock::time_point cancelledAt;
   std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // The time is stored before the atomic flag is set, so a check that returns because it saw
      // the flag can read it.
      cancelledAt = std::chrono::steady_clock::now();
      cancel = true;
   });
   LauncherTest::LogCapture log;
   EXPECT_FALSE(checkManifest(originOf(server), install.dir(), "", false, status, manifest, list, {}, &cancel, notAccepted, nullptr,
                              nullptr, selection));
   // Taken before the join, so that waiting for the thread is not measured as part of the cancel.
   const auto late = std::chrono::steady_clock::now() - cancelledAt;
   canceller.join();
   EXPECT_LT(late, std::chrono::milliseconds(250));
   // A cancelled manifest check does set an error key, unlike a cancelled download worker further
   // down.
   EXPECT_EQ(status.errorKey, "launcher.patch.cancelled");
   EXPECT_TRUE(log.mentions("[patcher] GET " + originOf(server) + "manifests/v2/latest-windows.json -> cancelled"));
}

TEST(PatchHttp, threeFailedAttemptsThenSuccessPlaceTheObject)
{
   const std::string content = "object over http";
   const std::string fail = answer(reply("503 Busy", ""));
   // Three failures and then success use up four connections, one for the first attempt and one
   // for each of the three retries.
   NetPeers::ScriptServer server(script({fail, fail, fail, answer(reply("200 OK", content))}));
   ASSERT_GT(server.port, 0);
   InstallFolder install;
   const vnhinstall::ManifestEntry entry = PatcherTest::entryOf("Bin/o.bin", content);
   OneObjectPhase one(server, install, entry);
   DownloadPhase &phase = one.phase;
   LauncherTest::LogCapture log;
   std::vector<int> pauses; // slices of 100 ms in the pause before each retry
   phase.pauseSlice = [&] {
      // The number of retry lines logged so far picks the pause being counted. The line for a
      // retry is written after its pause, so slices of the first pause see 0 and land in
      // pauses[0].
      const std::size_t before = std::size_t(log.count("[patcher] retry "));
      if(pauses.size() <= before) pauses.resize(before + 1);
      ++pauses[before];
   };
   runDownloadPhase(phase);
   EXPECT_EQ(phase.firstError, "");
   // The pause doubles: 1 s, 2 s and 4 s in slices of 100 ms.
   EXPECT_EQ(pauses, (std::vector<int>{10, 20, 40}));
   for(int n = 1; n <= 3; ++n) EXPECT_TRUE(log.mentions("[patcher] retry " + std::to_string(n) + " for files/" + entry.sha256));
   EXPECT_EQ(install.read("Bin/o.bin"), content);
}

// One worker's objects go into the two sets of blocks it keeps and uses in turn (one is placed while
// the other fetches): each sized to the largest it has held, so no body is allocated by the download,
// and the share it counts is those blocks: 7000 for the third object beside 3000 kept from the second.
TEST(PatchHttp, aWorkerReceivesEveryObjectIntoTheBlockItKeepsAndCountsItInFlight)
{
   // The sizes shrink and then grow. The first object makes one set 5000, the second makes the
   // other 3000, and the third returns to the first set, which has to grow to 7000.
   const std::vector<std::string> contents = {std::string(5000, 'p'), std::string(3000, 'q'), lettersOf(7000)};
   std::vector<std::string> connections;
   for(const std::string &content : contents) connections.push_back(answer(reply("200 OK", content)));
   NetPeers::ScriptServer server(script(connections));
   ASSERT_GT(server.port, 0);
   InstallFolder install;
   std::vector<vnhinstall::ManifestEntry> list;
   for(std::size_t i = 0; i < contents.size(); ++i) list.push_back(PatcherTest::entryOf("Bin/o" + std::to_string(i), contents[i]));
   PatchStatus status;
   DownloadPhase phase(list, status);
   phase.origin     = originOf(server);
   phase.installDir = install.dir();
   bodyAllocations = 0;
   TG::DownloadBodyAllocHook = countAllocation;
   LauncherTest::LogCapture log;
   // The worker is called directly rather than through runDownloadPhase(), so one thread takes the
   // list in order and the scripted answers match their objects.
   downloadWorker(phase);
   // Cleared before the checks, since the hook would otherwise go on counting in later tests.
   TG::DownloadBodyAllocHook = nullptr;
   EXPECT_EQ(phase.firstError, "") << log.all();
   for(std::size_t i = 0; i < contents.size(); ++i) EXPECT_EQ(install.read("Bin/o" + std::to_string(i)), contents[i]);
   EXPECT_EQ(bodyAllocations.load(), 0);
   EXPECT_EQ(phase.peakInFlight, 7000 + 3000);
   EXPECT_EQ(phase.inFlight, 0);                   // freed when the worker ends
}

// A streamed object goes through the worker's ring, never a body block of the download's own. An
// error answer's body is not taken for the object, and an attempt cut off part way starts again
// from an empty ".part": the object placed is exactly the one served.
TEST(PatchHttp, aStreamedObjectCutOffPartWayStartsAgainAndOnlyA200BodyFeedsIt)
{
   const std::string content = lettersOf(300000);
   // The header announces the full 300000 bytes but 150001 follow, so the transfer breaks off just
   // past the half, after the ring of 65536 has been filled more than once.
   const std::string cut = "HTTP/1.1 200 OK\\r\\nContent-Length: " + std::to_string(content.size()) +
                           "\\r\\nConnection: close\\r\\n\\r\\n" + content.substr(0, 150001);
   NetPeers::ScriptServer server(script({answer(reply("503 Busy", lettersOf(60000))), answer(cut), answer(reply("200 OK", content))}));
   ASSERT_GT(server.port, 0);
   InstallFolder install;
   const vnhinstall::ManifestEntry entry = PatcherTest::entryOf("Bin/big.pak", content);
   OneObjectPhase one(server, install, entry);
   DownloadPhase &phase = one.phase;
   // A threshold of 0 makes an object of any size stream.
   phase.streamFrom = 0;
   phase.ringBytes  = 65536;
   // An empty slice function skips the waiting, and the two retries follow at once.
   phase.pauseSlice = [] {};
   bodyAllocations = 0;
   TG::DownloadBodyAllocHook = countAllocation;
   LauncherTest::LogCapture log;
   runDownloadPhase(phase);
   TG::DownloadBodyAllocHook = nullptr;
   EXPECT_EQ(phase.firstError, "") << log.all();
   EXPECT_EQ(log.count("[patcher] retry 1 for files/" + entry.sha256), 1);
   EXPECT_EQ(log.count("[patcher] retry 2 for files/" + entry.sha256), 1);
   EXPECT_EQ(install.read("Bin/big.pak"), content);
   // The partial file must be gone once the object stands under its final name.
   EXPECT_FALSE(install.has("Bin/big.pak.part"));
   EXPECT_EQ(bodyAllocations.load(), 1);           // the 503's body only
   // The ring is the whole share counted, although the object is more than four times as large.
   EXPECT_EQ(phase.peakInFlight, 65536);
   EXPECT_EQ(phase.inFlight, 0);
   EXPECT_EQ(phase.liveBytes.load(), 0);
}

TEST(PatchHttp, aCancelDuringARetryPauseEndsTheWorkerPromptlyWithoutAKey)
{
   // The second failure is there for a worker that would wrongly go on to retry; the test expects
   // it to go unused.
   const std::string fail = answer(reply("503 Busy", ""));
   NetPeers::ScriptServer server(script({fail, fail}));
   ASSERT_GT(server.port, 0);
   InstallFolder install;
   const vnhinstall::ManifestEntry entry = PatcherTest::entryOf("Bin/o.bin", "never sent");
   OneObjectPhase one(server, install, entry);
   DownloadPhase &phase = one.phase;
   std::atomic<bool> cancel{false};
   phase.cancel = &cancel;
   std::chrono::steady_clock::time_point cancelledAt;
   std::thread canceller([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(450)); // inside the first pause of 1 s
      cancelledAt = std::chrono::steady_clock::now();
      cancel = true;
   });
   LauncherTest::LogCapture log;
   downloadWorker(phase); // the real pause, in slices of 100 ms
   // Taken before the join for the same reason as in the manifest test. The limit of 200 ms leaves
   // room for one slice of 100 ms in which the flag is not yet seen.
   const auto returnedAt = std::chrono::steady_clock::now();
   canceller.join();
   EXPECT_LT(returnedAt - cancelledAt, std::chrono::milliseconds(200));
   // A cancel is not a failure: neither the flag nor an error text is set, so the phase cannot
   // report a download error to the user.
   EXPECT_FALSE(phase.failed.load());
   EXPECT_EQ(phase.firstError, "");
   // The retry line comes after the pause, so a worker stopped inside the first pause logs none.
   EXPECT_EQ(log.count("[patcher] retry "), 0);
   EXPECT_EQ(phase.inFlight, 0);
   EXPECT_FALSE(install.has("Bin/o.bin.part"));
}

// The local test peers' signed build over HTTPS; run by the peers' checks, skipped without them.

struct PatchPeers : ::testing::Test {
   // Read anew for each test, as the framework builds a fresh fixture object every time.
   std::map<std::string, std::string> env = ReadPeersEnv();
   std::string key;
   void SetUp() override
   {
      // The macro returns from SetUp(), so the lines below do not run with an empty environment,
      // and the framework then leaves out the test body.
      if(env.empty()) GTEST_SKIP() << "VNH_PEERS_ENV names no peers run";
      ::setenv("TG_TLS_TEST_CA", env["TG_TLS_TEST_CA"].c_str(), 1);
      // The whole PEM file is read as it stands, line ends included, and passed on as the key for
      // checking the manifest's signature.
      std::ifstream in(env["VNH_PATCH_PUBKEY_FILE"]);
      key.assign(std::istreambuf_iterator<char>(in), {});
   }
   bool check(const std::string &origin, const std::string &installDir, PatchStatus &status)
   {
      return PatcherCheck(origin, installDir, key, status, nullptr, {});
   }
};

TEST_F(PatchPeers, theBuildChecksAlikeOverHttpsAndAsAFolderAndInstallsThroughTheWorkers)
{
   InstallFolder install;
   PatchStatus overHttps, fromFolder;
   LauncherTest::LogCapture log;
   ASSERT_TRUE(check(env["VNH_PATCH_ORIGIN"], install.dir(), overHttps)) << log.all();
   // The same build read straight from its folder. The slash is added because the origin is a
   // prefix for relative paths.
   ASSERT_TRUE(check(env["VNH_PEERS_ORIGIN_DIR"] + "/", install.dir(), fromFolder));
   EXPECT_GT(overHttps.filesTotal, 0);
   EXPECT_EQ(overHttps.filesTotal, fromFolder.filesTotal);
   // Both origins hold one build and the install folder is still empty, so the two ways of reading
   // must give equal figures.
   EXPECT_EQ(overHttps.downloadBytes, fromFolder.downloadBytes);

   PatchStatus status;
   vnhinstall::Manifest manifest;
   std::vector<vnhinstall::ManifestEntry> list;
   installsel::Selection selection;
   int notAccepted = 1;
   // The phase needs the list of entries to fetch, which check() does not hand back, so
   // checkManifest() is called directly.
   ASSERT_TRUE(checkManifest(env["VNH_PATCH_ORIGIN"], install.dir(), key, false, status, manifest, list, {}, nullptr, notAccepted,
                             nullptr, nullptr, selection));
   DownloadPhase phase(list, status);
   phase.origin     = env["VNH_PATCH_ORIGIN"];
   phase.installDir = install.dir();
   resolveFinalPath(install.dir(), phase.resolvedInstallDir);
   status.phase = "downloading";
   runDownloadPhase(phase);
   ASSERT_EQ(phase.firstError, "") << log.all();
   PatchStatus after;
   // A second check of the same folder after the install; the log line below shows that nothing is
   // left to fetch.
   ASSERT_TRUE(check(env["VNH_PATCH_ORIGIN"], install.dir(), after));
   EXPECT_TRUE(log.mentions("[patcher] check-only: ok files=0 bytes=0"));
}

// Every object of the build over HTTPS in ranges over a lowered budget, and streamed through a ring
// of 64 KiB: both hold a piece (and the decoder), never an object.
TEST_F(PatchPeers, everyObjectArrivesInRangesOverALoweredBudgetOrStreamedThroughASmallRing)
{
   for(const bool streamed : {false, true})
   {
      SCOPED_TRACE(streamed ? "streamed" : "in ranges");
      // A new folder for each round, so the second one has to fetch the whole list again and
      // cannot find the files of the first.
      InstallFolder install;
      PatchStatus status;
      vnhinstall::Manifest manifest;
      std::vector<vnhinstall::ManifestEntry> list;
      installsel::Selection selection;
      int notAccepted = 1;
      LauncherTest::LogCapture log;
      ASSERT_TRUE(checkManifest(env["VNH_PATCH_ORIGIN"], install.dir(), key, false, status, manifest, list, {}, nullptr, notAccepted,
                                nullptr, nullptr, selection)) << log.all();
      // With an empty list the loops and limits below would pass without testing anything.
      ASSERT_FALSE(list.empty());
      DownloadPhase phase(list, status);
      phase.origin     = env["VNH_PATCH_ORIGIN"];
      phase.installDir = install.dir();
      if(streamed)
      {
         phase.streamFrom = 0;
         phase.ringBytes  = 65536;
      }
      else
      {
         // With a budget of one byte, larger objects go in ranges, and the pieces of different
         // workers wait for each other.
         phase.budget     = 1;
         phase.pieceBytes = 65536;
      }
      resolveFinalPath(install.dir(), phase.resolvedInstallDir);
      status.phase = "downloading";
      runDownloadPhase(phase);
      ASSERT_EQ(phase.firstError, "") << log.all();
      EXPECT_EQ(phase.placedFiles.load(), std::int32_t(list.size()));
      // The manifest's hash is that of the unpacked content, so it can be compared with the
      // installed file directly, whether the object was sent packed or not.
      for(const auto &entry : list) EXPECT_EQ(PatcherTest::sha256Of(install.read(entry.path)), entry.sha256) << entry.path;
      // Streaming gives each worker a ring of its own, so the limit is multiplied by
      // DownloadWorkers. In ranges the workers share the budget, and one piece with its decoder is
      // the most that may be held at a time.
      EXPECT_LE(phase.peakInFlight, (streamed ? DownloadWorkers : 1) * (65536 + pieceDecoderBytes()));
      EXPECT_EQ(phase.inFlight, 0);
   }
}

TEST_F(PatchPeers, anUntrustedOriginIsUnreachableUnlessCertificatesAreNotChecked)
{
   InstallFolder install;
   PatchStatus status;
   const std::string untrusted = env["VNH_PEERS_UNTRUSTED_ORIGIN"];
   LauncherTest::LogCapture log;
   ::unsetenv("VNH_PATCH_INSECURE_TLS");
   // The variable was cleared just before, so a value left in the caller's environment cannot make
   // this first check pass.
   EXPECT_FALSE(check(untrusted, install.dir(), status));
   EXPECT_EQ(status.errorKey, "launcher.patch.unreachable");
   ::setenv("VNH_PATCH_INSECURE_TLS", "1", 1);
   // An EXPECT and not an ASSERT: on failure the test goes on and still reaches the unsetenv
   // below, so the setting does not leak into later tests.
   EXPECT_TRUE(check(untrusted, install.dir(), status)) << log.all();
   EXPECT_TRUE(check(untrusted, install.dir(), status));
   ::unsetenv("VNH_PATCH_INSECURE_TLS");
   // Two checks ran with the setting on, but the warning is logged once.
   EXPECT_EQ(log.count("[patcher] VNH_PATCH_INSECURE_TLS is set: patch downloads do NOT verify"), 1);
   EXPECT_TRUE(log.mentions(" CERTIFICATE NOT VERIFIED"));
   std::string out;
   // Certificate checking is on again here. The properly certified origin answers a missing object
   // with a plain 404, logged in the same form as over HTTP.
   EXPECT_FALSE(fetchPatchFile(env["VNH_PATCH_ORIGIN"], "files/none", out, 20000, nullptr, nullptr, -1));
   EXPECT_TRUE(log.mentions("files/none -> state=6 http=404"));
}

} // namespace
