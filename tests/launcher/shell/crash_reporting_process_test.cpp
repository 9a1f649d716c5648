// Crash reporting in processes of its own: the reporter alone in a small child (its start lines,
// the crash-test frame and the shut-down stall), and the headless launcher crashing, hanging and
// exiting fatally, with its reports held or sent to the local peers' crash-report receiver.
#define SHELL_TEST_APP LAUNCHER_CRASH_CHILD
#include "Engine/Application/ShellRun.h"
#include "launcher/shell/window_close.h"
#include "PeersEnv.h"

#include "Platform/Process.h"

#include <X11/Xlib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace TG::Fixture;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// AddressSanitizer would otherwise take these signals itself and end the process its own way, so
// neither the reporter nor the exit status would show the real signal. Leak detection is off
// because a leak found at exit changes the exit code that the tests compare.
constexpr const char *SanitizerSignalsOff =
   "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=0";
constexpr const char *Release = "launcher@0.12.7";

void WriteFile(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Asks every 20 ms until done or out of time. The condition is tested before the clock, so one
// that already holds succeeds whatever ms is. The steady clock keeps the wait right when the
// system time is changed.
bool Eventually(const std::function<bool()> &done, int ms)
{
   const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
   while(!done())
   {
      if(std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
   }
   return true;
}

int Count(const std::string &text, const std::string &part)
{
   int n = 0;
   for(std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
   return n;
}

struct Item {
   json        header;
   std::string payload;
};

// The envelope's items; an item that does not parse ends the list.
std::vector<Item> EnvelopeItems(const std::string &bytes, json *header = nullptr)
{
   std::vector<Item> items;
   // The envelope begins with one line of JSON for the whole, followed by the items. Without a
   // line feed there is no complete header and so no item.
   std::size_t at = bytes.find('\n');
   if(at == std::string::npos) return items;
   // With exceptions off, broken JSON gives a discarded value instead of a throw; the item headers
   // below are parsed the same way.
   if(header) *header = json::parse(bytes.substr(0, at), nullptr, false);
   at++;
   while(at < bytes.size())
   {
      const std::size_t end = bytes.find('\n', at);
      if(end == std::string::npos) break;
      Item item{json::parse(bytes.substr(at, end - at), nullptr, false), ""};
      if(!item.header.is_object() || !item.header.contains("length")) break;
      // The payload is taken by its stated length and not up to a line feed, because an attached
      // log contains line feeds of its own.
      const std::size_t length = item.header["length"].get<std::size_t>();
      item.payload = bytes.substr(end + 1, length);
      // Steps over the header's line feed, the payload and the line feed behind it: with end at 40
      // and a length of 5, the payload is bytes 41 to 45 and the next header starts at 47.
      at = end + 1 + length + 1;
      items.push_back(std::move(item));
   }
   return items;
}

// The first event item, parsed, or a null value when there is none. Indexing a null value that is
// not const gives null again, so a chained lookup on the result then fails its comparison; a const
// copy has to hold the key.
json EventOf(const std::string &envelope)
{
   for(const Item &item : EnvelopeItems(envelope))
      if(item.header.value("type", "") == "event") return json::parse(item.payload, nullptr, false);
   return json();
}

// Only the first attachment is returned, and an empty string stands both for none and for an empty
// one.
std::string AttachmentOf(const std::string &envelope)
{
   for(const Item &item : EnvelopeItems(envelope))
      if(item.header.value("type", "") == "attachment") return item.payload;
   return "";
}

// The per-user folder of one test's runs, and what the reporter keeps in it.
struct UserData {
   // The order of these members matters: data is built from folder and crash from data, and
   // members are initialised in the order they are declared.
   TempFolder  folder;
   std::string data = folder / "data";
   std::string crash = data + "/vnh/crashes/launcher";

   // Reads the reports waiting on disk, in no fixed order. A pending folder that does not exist
   // sets the error code and gives an empty list, so this can be asked before a first run.
   std::vector<std::string> held()const
   {
      std::vector<std::string> reports;
      std::error_code e;
      for(fs::directory_iterator it(crash + "/sentry/pending", e), end; !e && it != end; it.increment(e))
         if(it->path().extension() == ".envelope") reports.push_back(ReadAll(it->path().string()));
      return reports;
   }
   // Replaces the whole file. The folder is made first because consent may be given before any run
   // has created it.
   void consent(const std::string &text)const
   {
      fs::create_directories(data + "/vnh");
      WriteFile(data + "/vnh/crash-reports.txt", text);
   }
   bool tailOf(pid_t pid)const { return fs::exists(crash + "/tails/" + std::to_string(pid)); }
};

// ---- the reporter alone -----------------------------------------------------------------------

struct ChildRun {
   int         code;
   std::string log;
};

// Runs the small child to its end and returns its exit code with its log. emplace leaves a
// variable that the test has already set as it is. The log has to be read before the return, while
// the work folder still exists.
ChildRun RunReporter(const UserData &user, Vars vars, const std::vector<std::string> &args = {})
{
   vars.emplace("XDG_DATA_HOME", user.data);
   vars.emplace("ASAN_OPTIONS", SanitizerSignalsOff);
   const TempFolder work;
   ShellChild child(LAUNCHER_CRASH_CHILD, vars, args, work.path.string());
   const int code = child.wait();
   return {code, ReadAll(work / "log.txt")};
}

} // namespace

TEST(CrashReporterStart, activeLineNamesWhatTheReportsCarry)
{
   // The address is this machine's loopback, so nothing can leave it even in the cases with upload
   // on.
   const std::string dsn = "https://0123456789abcdef0123456789abcdef@127.0.0.1:9/42";
   // A null consentFile means the user was never asked; a null userConsent means that file must
   // not appear. "00" is not "0", so the reporter stays on. In the second case a comment and a
   // trailing space are accepted and the first setting wins: off before send gives off. "SEND" in
   // capitals does not count, so consent is still open. The installed argument gives production
   // only in the case without VNH_SENTRY_DSN.
   const struct { const char *name; Vars vars; std::vector<std::string> args; const char *consentFile, *line, *userConsent; } cases[] = {
      {"defaults, 00 does not disable", {{"VNH_CRASH_REPORTER", "00"}}, {}, nullptr,
       "env=development upload=none (no DSN, dumps stay local) consent=not asked yet", nullptr},
      {"installed without a DSN", {}, {"installed"}, "# set by the game\ncrash_reports=off \ncrash_reports=send\n",
       "env=production upload=none (no DSN, dumps stay local) consent=off", "0\n"},
      {"installed with a DSN", {{"VNH_SENTRY_DSN", dsn}}, {"installed"}, "crash_reports=send\n",
       "env=development upload=sentry consent=send", "1\n"},
      {"environment given", {{"VNH_SENTRY_DSN", dsn}, {"VNH_SENTRY_ENVIRONMENT", "staging"}}, {}, "crash_reports=SEND\n",
       "env=staging upload=sentry consent=not asked yet", nullptr},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const UserData user;
      if(c.consentFile) user.consent(c.consentFile);
      const ChildRun run = RunReporter(user, c.vars, c.args);
      ASSERT_EQ(run.code, 0) << run.log;
      // The search begins at the bracket that closes the time stamp, so the time may vary while
      // the rest must match up to the line feed.
      EXPECT_NE(run.log.find(std::string(") [crash] reporter active: app=launcher release=") + Release + " " + c.line + " hang=1s db=" + user.crash + "\n"),
                std::string::npos) << run.log;
      const std::string id = ReadAll(user.crash + "/install-id");
      // 36 characters of id and one line feed.
      EXPECT_EQ(id.size(), 37u);
      EXPECT_EQ(id.back(), '\n');
      const std::string consentFile = user.crash + "/sentry/user-consent";
      if(c.userConsent) { EXPECT_EQ(ReadAll(consentFile), c.userConsent); }
      else { EXPECT_FALSE(fs::exists(consentFile)); }
      EXPECT_FALSE(fs::exists(user.crash + "/tails/" + std::to_string(0))) << "no stray tail";
      // is_empty throws on a path that does not exist, so this also requires that the tails folder
      // was made.
      EXPECT_TRUE(fs::is_empty(user.crash + "/tails")) << "the close removed its own tail";
   }
}

TEST(CrashReporterStart, switchedOffOrWithoutItsFolderItLogsOneLineAndStaysOff)
{
   const UserData off;
   const ChildRun disabled = RunReporter(off, {{"VNH_CRASH_REPORTER", "0"}});
   ASSERT_EQ(disabled.code, 0);
   EXPECT_EQ(Count(disabled.log, "[crash]"), 1) << disabled.log;
   EXPECT_NE(disabled.log.find(") [crash] reporter disabled by VNH_CRASH_REPORTER=0\n"), std::string::npos);
   EXPECT_FALSE(fs::exists(off.data)) << "no folder made";

   const UserData blocked;
   fs::create_directories(blocked.data);
   // A file in the place of the vnh folder makes every folder below it impossible to create.
   WriteFile(blocked.data + "/vnh", "a file where the folder would go");
   const ChildRun cannot = RunReporter(blocked, {});
   ASSERT_EQ(cannot.code, 0);
   EXPECT_EQ(Count(cannot.log, "[crash]"), 1) << cannot.log;
   const std::size_t at = cannot.log.find(") [crash] cannot create " + blocked.crash + ": ");
   ASSERT_NE(at, std::string::npos) << cannot.log;
   // The system's own error text stands between the two parts and differs between systems, so only
   // the beginning and the end are compared.
   EXPECT_NE(cannot.log.find(" -- reporter off\n", at), std::string::npos);
}

TEST(CrashReporterStart, crashTestFiresOnItsFrame)
{
   // Without a setting the test fires on frame 120, and 0 is treated like 1. The child runs 121
   // frames, so even the default is followed by one more frame in which a second firing would
   // show.
   const struct { const char *frame; int fired; } cases[] = {{nullptr, 120}, {"0", 1}, {"1", 1}, {"3", 3}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.frame ? c.frame : "(default)");
      const UserData user;
      // An unknown kind of crash still goes through the whole firing step but only logs, so the
      // child lives on to print its frames and exits with 0.
      Vars vars{{"VNH_CRASH_TEST", "nothing"}};
      if(c.frame) vars["VNH_CRASH_TEST_FRAME"] = c.frame;
      const ChildRun run = RunReporter(user, vars, {"frames=121"});
      ASSERT_EQ(run.code, 0);
      const std::size_t fired = run.log.find("[crash] VNH_CRASH_TEST=nothing firing now\n");
      ASSERT_NE(fired, std::string::npos) << run.log;
      EXPECT_EQ(Count(run.log, "firing now"), 1) << "at most once";
      EXPECT_NE(run.log.find("[crash] unknown VNH_CRASH_TEST 'nothing' (segv|abort|exit|hang)\n", fired), std::string::npos);
      const std::string done = "[child] frame " + std::to_string(c.fired) + " done\n";
      EXPECT_GT(run.log.find(done), fired);
      // Together with the check above this pins the firing between two frames: for 3, after "frame
      // 2 done" and before "frame 3 done". Frame 1 has no earlier line to compare with.
      if(c.fired > 1) { EXPECT_LT(run.log.find("[child] frame " + std::to_string(c.fired - 1) + " done\n"), fired); }
   }
}

// The child stalls for 2500 ms, well over the hang limit of 1 s named in its start line. The
// second run is the control: without it, an empty result in the first could also mean that the
// stall was too short to be noticed.
TEST(CrashReporterStart, slowShutAfterSuspendingHangDetectionReportsNothing)
{
   const UserData suspended;
   ASSERT_EQ(RunReporter(suspended, {}, {"suspend", "stall-ms=2500"}).code, 0);
   EXPECT_TRUE(suspended.held().empty());

   const UserData watched;
   ASSERT_EQ(RunReporter(watched, {}, {"stall-ms=2500"}).code, 0);
   const std::vector<std::string> held = watched.held();
   ASSERT_EQ(held.size(), 1u) << "the same stall, watched, is one hang";
   EXPECT_EQ(EventOf(held[0])["exception"]["values"][0]["type"], "ApplicationNotResponding");
}

// ---- the headless launcher ---------------------------------------------------------------------

namespace {

// A copy of the launcher in a folder of its own, run headless against one user folder.
struct LauncherCrash : testing::Test {
   // Each test gets its own copy of the program and its Engine.pak, so the logs of different tests
   // cannot mix. Creating Bin/Data also creates app, which must exist before the program is copied
   // into it.
   void SetUp() override
   {
      if(!TestDisplay()) GTEST_SKIP() << "no test display (TG_TEST_DISPLAY)";
      setenv("DISPLAY", TestDisplay(), 1); // the window search opens the default display
      fs::create_directories(app / "Bin" / "Data");
      fs::copy_file(LAUNCHER_EXE, exe);
      fs::copy_file(fs::path(LAUNCHER_EXE).parent_path() / "Bin" / "Engine.pak", app / "Bin" / "Engine.pak");
   }

   // Starts one run without waiting for it. The old log is removed first, so that logged() cannot
   // find a line from the run before. The first value given for a name stays: what the test passes
   // goes before the defaults here, and those before launcherVars.
   std::unique_ptr<ShellChild> start(Vars vars)
   {
      fs::remove(app / "log_launcher.txt");
      vars.emplace("XDG_DATA_HOME", user.data);
      vars.emplace("ASAN_OPTIONS", SanitizerSignalsOff);
      vars.emplace("VNH_LAUNCHER_SYNC_LOG", "<unset>");
      for(const auto &[name, value] : launcherVars) vars.emplace(name, value);
      return std::make_unique<ShellChild>(exe, vars, std::vector<std::string>{"--headless"}, folder.path.string());
   }
   std::string log()const { return ReadAll((app / "log_launcher.txt").string()); }
   // Reads the whole log again on each poll, since the launcher is still writing it.
   bool logged(const std::string &text, int ms = 20000)const { return Eventually([&] { return log().find(text) != std::string::npos; }, ms); }
   // Closes the window once the launcher is up; the exit code.
   int quit(ShellChild &child)const
   {
      // The negative results tell a launcher that never came up (-2) from a window that could not
      // be closed (-3). The close is tried repeatedly because the window may appear later than
      // this log line.
      if(!logged("[crash] reporter active: ")) return -2;
      if(!Eventually([&] { return SendClose(child.pid); }, 10000)) return -3;
      return child.wait();
   }

   // Declared in the order they depend on each other: app needs folder, and exe needs app.
   TempFolder  folder;
   fs::path    app = folder.path / "app";
   std::string exe = (app / "VarnhollowLauncher").string();
   UserData    user;
   Vars        launcherVars;
};

// The same against the local peers' crash-report receiver, named by VNH_PEERS_ENV.
struct LauncherCrashUpload : LauncherCrash {
   void SetUp() override
   {
      const char *const file = std::getenv("VNH_PEERS_ENV");
      if(!file || !fs::exists(file)) GTEST_SKIP() << "needs the local test peers: run through the LauncherCrashUploads test";
      LauncherCrash::SetUp();
      // A skip inside the base SetUp returns only from that function, so it has to be asked for
      // here, or the rest would run without a display.
      if(IsSkipped()) return;
      peers = ReadPeersEnv();
      // start() adds these to every run, so each launcher of the test reports to the local
      // receiver and is given the test's certificate authority.
      launcherVars = {{"VNH_SENTRY_DSN", peers.at("VNH_SENTRY_DSN")}, {"TG_TLS_TEST_CA", peers.at("TG_TLS_TEST_CA")}};
      const std::string reset = "curl -s -o /dev/null -X POST --data-binary '{}' " + peers.at("VNH_PEERS_CONTROL") + "/reset";
      // curl ends with a non-zero status when it cannot reach the receiver, which stops the test
      // here and not later in a wait for uploads.
      ASSERT_EQ(std::system(reset.c_str()), 0);
      mark();
   }

   // The receiver keeps every upload of its run: only those after the mark count.
   std::vector<std::string> records()const
   {
      std::vector<std::string> files;
      for(const auto &entry : fs::directory_iterator(peers.at("VNH_PEERS_CRASH_DIR")))
         if(entry.path().extension() == ".json") files.push_back(entry.path().string());
      // A directory is listed in no particular order. The mark is only a count, so it separates
      // old from new as long as the sorted names follow the order of arrival.
      std::sort(files.begin(), files.end());
      return files;
   }
   void mark() { before = records().size(); }

   // The receiver's envelopes since the mark, oldest first.
   std::vector<std::string> received()const
   {
      const std::vector<std::string> files = records();
      std::vector<std::string> bodies;
      for(std::size_t i = before; i < files.size(); i++)
      {
         const std::string &f = files[i];
         const json record = json::parse(ReadAll(f), nullptr, false);
         // The .json file describes an upload, and its body entry names the file with the bytes. A
         // record that does not parse, such as one still being written, is passed over and can be
         // picked up by the next poll.
         if(record.is_object() && record.value("kind", "") == "envelope")
            bodies.push_back(ReadAll((fs::path(peers.at("VNH_PEERS_CRASH_DIR")) / record.value("body", "")).string()));
      }
      return bodies;
   }

   std::map<std::string, std::string> peers;
   std::size_t                        before = 0;
};

} // namespace

TEST_F(LauncherCrashUpload, crashIsHeldWithoutConsentThenSentOnceByTheNextStartWithIt)
{
   const struct { const char *test; int signal; } cases[] = {{"segv", SIGSEGV}, {"abort", SIGABRT}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.test);
      // Clears the consent and the reports of the case before, so the abort case again starts with
      // a user who was not asked.
      fs::remove_all(user.data);
      const std::string firing = std::string("[crash] VNH_CRASH_TEST=") + c.test + " firing now";
      auto crashed = start({{"VNH_CRASH_TEST", c.test}, {"VNH_CRASH_TEST_FRAME", "1"}});
      const pid_t crashedPid = crashed->pid;
      // A death by signal is reported as 128 plus its number: 139 for SIGSEGV (11) and 134 for
      // SIGABRT (6).
      ASSERT_EQ(crashed->wait(), 128 + c.signal) << crashed->err();
      EXPECT_NE(log().find(firing), std::string::npos);
      std::vector<std::string> held = user.held();
      ASSERT_EQ(held.size(), 1u);
      EXPECT_TRUE(received().empty()) << "no consent: nothing goes out";
      EXPECT_TRUE(user.tailOf(crashedPid)) << "a crashed run leaves its tail";

      const json event = EventOf(held[0]);
      EXPECT_EQ(event["tags"]["app"], "launcher");
      EXPECT_EQ(event["tags"]["wire"], "70");
      EXPECT_FALSE(event["tags"].contains("gpu")) << "no device, no gpu tags";
      std::string id = ReadAll(user.crash + "/install-id");
      // Drops the line feed that ends the file; the event carries the bare id.
      id.pop_back();
      EXPECT_EQ(event["user"]["id"], id);
      EXPECT_EQ(event["release"], Release);
      EXPECT_EQ(event["environment"], "development");
      // The tail is filled from the log at its start and from the hook afterwards, so a line taken
      // from both sources would show up twice here.
      EXPECT_EQ(Count(AttachmentOf(held[0]), firing), 1) << "the tail holds the firing line once";
      EXPECT_EQ(Count(log(), firing), 1) << "and so does the log";

      // Consent comes only after the crash, so the held report has to be found and sent by a run
      // that did not produce it.
      user.consent("crash_reports=send\n");
      auto next = start({});
      EXPECT_TRUE(logged("[crash] the previous launcher run crashed; its report is being sent"));
      EXPECT_TRUE(Eventually([&] { return received().size() == 1; }, 15000));
      EXPECT_EQ(quit(*next), 0) << next->err();
      // Read again after the launcher has ended, so that a second upload made while closing would
      // be counted too.
      const std::vector<std::string> got = received();
      ASSERT_EQ(got.size(), 1u) << "exactly the held report";
      json sentHeader, heldHeader;
      EnvelopeItems(got[0], &sentHeader);
      EnvelopeItems(held[0], &heldHeader);
      // Equal ids show that this is the crash held before and not a new report by the second run.
      EXPECT_EQ(sentHeader["event_id"], heldHeader["event_id"]);
      EXPECT_TRUE(user.held().empty());
      EXPECT_FALSE(user.tailOf(crashedPid)) << "the dead tail was pruned";
      EXPECT_TRUE(fs::is_empty(user.crash + "/tails"));
      // Moves the mark past this upload; otherwise the next case would find it and fail its check
      // that nothing goes out.
      mark();
   }
}

TEST_F(LauncherCrashUpload, hangIsHeldThenSentWhenConsentArrivesDuringTheRun)
{
   auto run = start({{"VNH_CRASH_TEST", "hang"}, {"VNH_CRASH_TEST_FRAME", "1"}});
   // The launcher logs this once the main thread is running again, so by then the hang is over and
   // its report must already be on disk.
   ASSERT_TRUE(logged("[crash] VNH_CRASH_TEST=hang: main thread resumed", 25000)) << log();
   const std::vector<std::string> held = user.held();
   ASSERT_EQ(held.size(), 1u) << "one hang report";
   EXPECT_EQ(EventOf(held[0])["exception"]["values"][0]["type"], "ApplicationNotResponding");
   EXPECT_NE(AttachmentOf(held[0]).find("[crash] VNH_CRASH_TEST=hang firing now"), std::string::npos);
   EXPECT_TRUE(received().empty());
   const std::string text = log();
   EXPECT_LT(text.find("firing now"), text.find("main thread resumed"));

   // The file changes under a running launcher, which has to notice it without a restart and send
   // what it holds.
   user.consent("crash_reports=send\n");
   EXPECT_TRUE(logged("[crash] crash reports changed elsewhere: now send", 4500));
   EXPECT_TRUE(Eventually([&] { return received().size() == 1; }, 15000));
   EXPECT_EQ(quit(*run), 0) << run->err();
   // Closing must not send the same hang a second time.
   EXPECT_EQ(received().size(), 1u);
   EXPECT_TRUE(user.held().empty());
}

TEST_F(LauncherCrashUpload, fatalExitIsSentBeforeTheProcessEnds)
{
   user.consent("crash_reports=send\n");
   auto run = start({{"VNH_CRASH_TEST", "exit"}, {"VNH_CRASH_TEST_FRAME", "1"}});
   ASSERT_EQ(run->wait(), 255) << run->err();
   // There is no polling here: the process has ended, so whatever it managed to send must already
   // be with the receiver.
   const std::vector<std::string> got = received();
   ASSERT_EQ(got.size(), 1u) << "sent within the flush, before the exit";
   EXPECT_TRUE(user.held().empty());
   const json exception = EventOf(got[0])["exception"]["values"][0];
   EXPECT_EQ(exception["type"], "EngineExit");
   EXPECT_EQ(exception["value"], "VNH_CRASH_TEST: engine Exit() path");
   EXPECT_EQ(exception["mechanism"]["type"], "engine_exit");
   EXPECT_EQ(exception["mechanism"]["handled"], false);
   EXPECT_TRUE(exception["stacktrace"]["frames"].is_array());
   const json event = EventOf(got[0]);
   EXPECT_EQ(event["level"], "fatal");
   // rfind from position 0 tests for a beginning only, so more text may follow the message.
   EXPECT_EQ(event["extra"]["exit_message"].get<std::string>().rfind("VNH_CRASH_TEST: engine Exit() path", 0), 0u);
}

TEST_F(LauncherCrashUpload, withConsentOffNothingLeavesAcrossRuns)
{
   user.consent("crash_reports=off\n");
   for(int run = 1; run <= 2; run++)
   {
      SCOPED_TRACE(run);
      auto child = start({{"VNH_CRASH_TEST", "exit"}, {"VNH_CRASH_TEST_FRAME", "1"}});
      ASSERT_EQ(child->wait(), 255) << child->err();
      // The count has to grow with each run, 1 and then 2: the second start may neither send nor
      // discard the report left by the first.
      EXPECT_EQ(user.held().size(), std::size_t(run));
   }
   EXPECT_TRUE(received().empty());
}

TEST_F(LauncherCrash, closeEndsInTimeWhileTheReceiverDoesNotAnswer)
{
   // The system completes a connection from the listen queue without an accept, so the launcher
   // connects and then waits for a TLS answer that does not come. Non-blocking matters for the
   // accept at the end, which would otherwise wait for ever if no connection had been made.
   const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0); // takes connections, never answers
   sockaddr_in address{};
   address.sin_family = AF_INET;
   address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   // The port was left at 0, so the system picks a free one, and getsockname below reads which.
   ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
   ASSERT_EQ(listen(listener, 8), 0);
   socklen_t length = sizeof address;
   getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
   launcherVars["VNH_SENTRY_DSN"] = "https://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/42";

   // This run has no consent, so it leaves one report on disk for the next run to try to send.
   auto exited = start({{"VNH_CRASH_TEST", "exit"}, {"VNH_CRASH_TEST_FRAME", "1"}});
   ASSERT_EQ(exited->wait(), 255);
   ASSERT_EQ(user.held().size(), 1u);

   user.consent("crash_reports=send\n");
   auto run = start({});
   ASSERT_TRUE(logged("[crash] reporter active: ")) << log();
   std::this_thread::sleep_for(std::chrono::milliseconds(500)); // its send of the held report now waits on the receiver
   // The active line is already in the log, so quit() passes its first wait at once and the time
   // measured is that of the close itself.
   const auto closing = std::chrono::steady_clock::now();
   EXPECT_EQ(quit(*run), 0) << run->err();
   EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::milliseconds(4000));
   EXPECT_EQ(log().find("the crash reporter is still closing"), std::string::npos);
   EXPECT_EQ(user.held().size(), 1u) << "kept for a later start";
   // The connection waits in the queue even if the launcher has ended by now, so taking it proves
   // that a send had begun and the quick close was not just an idle one.
   const int sending = accept(listener, nullptr, nullptr);
   EXPECT_GE(sending, 0) << "the report was on its way when the close came";
   if(sending >= 0) close(sending);
   close(listener);
}
