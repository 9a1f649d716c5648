/*
 * Tests the crash library through the reports it leaves in its database. Fatal signals run in a
 * child process, since the process that raises them must die; hangs, captured events and consent
 * run here, on a library started by a small helper struct. Both ways end in the same step: list
 * the pending reports, parse an envelope and compare its event and attachments. The last tests
 * open the Crashpad database directly and check the settings record byte by byte. The library is
 * global to the process, so each test that starts it must close it before the next one runs.
 */
#include "CrashFixture.h"

#include "Engine/TempFolder.h"
#include "crashpad/client/crash_report_database.h"
#include "sentry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace crash_test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// The action is the word passed to the child and also the test's name suffix; the name is the
// exception type expected in the report.
struct SignalCase {
   const char *action;
   int signal;
   const char *name;
};

void PrintTo(const SignalCase &c, std::ostream *os) { *os << c.name; }

// The signal test compares the event against these same values written out as literals, so both
// places must change together.
const std::vector<std::string> Scope = {"tag=app:launcher", "tag=wire:70", "user=0b6c5e0e-1f0d-4b8e-9a55-2f0d8c1e7a11",
                                        "release=launcher@0.12.7", "env=development"};

// The child takes the database path first, then the action, then any name=value extras.
std::vector<std::string> childArgs(const std::string &db, const std::string &action, std::vector<std::string> extra = {})
{
   std::vector<std::string> args{db, action};
   args.insert(args.end(), extra.begin(), extra.end());
   return args;
}

// Returns the first event item. Throwing when there is none makes the test fail here, not later on
// an empty value.
json eventPayload(const Envelope &e)
{
   for(const Item &item : e.items)
      if(item.header.at("type") == "event") return json::parse(item.payload);
   throw std::runtime_error("no event item");
}

// The pointers refer to items inside the envelope, so the envelope must outlive the result.
std::vector<const Item *> attachmentsOf(const Envelope &e)
{
   std::vector<const Item *> out;
   for(const Item &item : e.items)
      if(item.header.at("type") == "attachment") out.push_back(&item);
   return out;
}

// A library started in this process on a fresh database; closed at the end.
struct InProcess {
   // The folder is declared first because the two paths are built from it. The destructor body
   // closes the library before any member is destroyed, so the library is never left running on a
   // folder that is gone.
   TG::Fixture::TempFolder folder;
   std::string db = folder / "db", tail = folder / "log-tail.txt";

   // Returns the result of sentry_init, 0 on success. A timeout of 0 leaves hang detection off.
   // Consent is required but not given, so reports stay in the database where the tests can count
   // them.
   int start(uint64_t hangTimeoutMs = 0, bool cacheKeep = true)
   {
      writeFile(tail, "seeded line\n");
      sentry_options_t *const opts = sentry_options_new();
      sentry_options_set_database_path(opts, db.c_str());
      sentry_options_add_attachment(opts, tail.c_str());
      sentry_options_set_release(opts, "launcher@0.12.7");
      sentry_options_set_environment(opts, "development");
      sentry_options_set_require_user_consent(opts, 1);
      sentry_options_set_cache_keep(opts, cacheKeep);
      sentry_options_set_send_retry(opts, 1);
      if(hangTimeoutMs)
      {
         sentry_options_set_hang_detection(opts, 1);
         sentry_options_set_hang_timeout(opts, hangTimeoutMs);
      }
      // sentry_init takes ownership of the options, so they are not freed here.
      return sentry_init(opts);
   }
   ~InProcess() { sentry_close(); }
};

} // namespace

class CrashBySignal : public testing::TestWithParam<SignalCase> {};

// The child dies of its signal, leaving one complete report; a later start sees the crash once.
TEST_P(CrashBySignal, diesOfItLeavingOneReportWithScopeStackAndAttachmentAsItStood)
{
   const SignalCase c = GetParam();
   const TG::Fixture::TempFolder folder;
   const std::string db = folder / "db", tail = folder / "log-tail.txt";
   writeFile(tail, "seeded line\n");
   std::vector<std::string> extra = Scope;
   extra.push_back("attach=" + tail);
   extra.push_back("dsn=https://0123456789abcdef0123456789abcdef@localhost:9/42");

   const ChildRun crashed = runChild(childArgs(db, c.action, extra));
   // WTERMSIG only means something for a process ended by a signal, so this has to be an
   // assertion.
   ASSERT_TRUE(WIFSIGNALED(crashed.status)) << "status " << crashed.status;
   EXPECT_EQ(WTERMSIG(crashed.status), c.signal);

   const std::vector<std::string> reports = reportsIn(db);
   ASSERT_EQ(reports.size(), 1u);
   const Envelope e = parseEnvelope(readFile(reports[0]));
   const json event = eventPayload(e);
   EXPECT_EQ(e.header.at("event_id"), event.at("event_id"));
   EXPECT_EQ(e.header.at("dsn"), "https://0123456789abcdef0123456789abcdef@localhost:9/42");
   EXPECT_EQ(event.at("level"), "fatal");
   EXPECT_EQ(event.at("release"), "launcher@0.12.7");
   EXPECT_EQ(event.at("environment"), "development");
   EXPECT_EQ(event.at("tags"), json({{"app", "launcher"}, {"wire", "70"}}));
   EXPECT_EQ(event.at("user"), json({{"id", "0b6c5e0e-1f0d-4b8e-9a55-2f0d8c1e7a11"}}));
   const json &exception = event.at("exception").at("values").at(0);
   EXPECT_EQ(exception.at("type"), c.name);
   EXPECT_EQ(exception.at("mechanism").at("handled"), false);
   EXPECT_EQ(exception.at("mechanism").at("meta").at("signal").at("number"), c.signal);
   EXPECT_FALSE(exception.at("stacktrace").at("frames").empty());
   const auto attachments = attachmentsOf(e);
   ASSERT_EQ(attachments.size(), 1u);
   EXPECT_EQ(attachments[0]->header.at("filename"), "log-tail.txt");
   // The test wrote only the first line before the child started. The second shows that the
   // attachment is read at the crash and not copied at start.
   EXPECT_EQ(attachments[0]->payload, "seeded line\nlast line before the crash\n");

   // The first start after the crash reports it and uses up the mark, so the second start must
   // print 0.
   EXPECT_EQ(runChild(childArgs(db, "start")).out, "crashed_last_run=1\n");
   EXPECT_EQ(runChild(childArgs(db, "start")).out, "crashed_last_run=0\n");
   // Neither of the two later starts may add a report or remove the existing one.
   EXPECT_EQ(reportsIn(db).size(), 1u) << "consent was never asked: the report stays";
}

INSTANTIATE_TEST_SUITE_P(Signals, CrashBySignal,
                         testing::Values(SignalCase{"segv", SIGSEGV, "SIGSEGV"}, SignalCase{"abort", SIGABRT, "SIGABRT"},
                                         SignalCase{"bus", SIGBUS, "SIGBUS"}, SignalCase{"fpe", SIGFPE, "SIGFPE"},
                                         SignalCase{"ill", SIGILL, "SIGILL"}),
                         [](const auto &info) { return std::string(info.param.action); });

// A normal exit with 7, rather than death by SIGABRT, shows that the handler installed earlier got
// the signal. The report count shows that the library had written its report as well.
TEST(CrashHandler, handsTheSignalOnToThePreviousHandlerAfterTheReport)
{
   const TG::Fixture::TempFolder folder;
   const std::string db = folder / "db";
   const ChildRun run = runChild(childArgs(db, "abort", {"previous=1"}));
   ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
   EXPECT_EQ(WEXITSTATUS(run.status), 7);
   EXPECT_EQ(reportsIn(db).size(), 1u);
}

TEST(CrashHandler, closedLibraryLeavesTheSignalsAsTheyWere)
{
   InProcess lib;
   struct sigaction before{}, after{};
   // sigaction with a null new action only reads the current handler. The library is closed by
   // hand to compare afterwards, so the destructor's sentry_close comes as a second call.
   sigaction(SIGSEGV, nullptr, &before);
   ASSERT_EQ(lib.start(), 0);
   sentry_close();
   sigaction(SIGSEGV, nullptr, &after);
   // The two handler fields may share storage, and SA_SIGINFO tells which one is in use, so only
   // that one is read on each side.
   EXPECT_EQ(before.sa_flags & SA_SIGINFO ? reinterpret_cast<void *>(before.sa_sigaction) : reinterpret_cast<void *>(before.sa_handler),
             after.sa_flags & SA_SIGINFO ? reinterpret_cast<void *>(after.sa_sigaction) : reinterpret_cast<void *>(after.sa_handler));
}

// One report per hang, none while suspended; the process goes on throughout.
TEST(HangDetection, oneReportPerHangAndNoneWhileSuspended)
{
   using namespace std::chrono_literals;
   InProcess lib;
   // The timeout is 1000 ms. Every wait below is longer, so a hang that is being watched has time
   // to be reported.
   ASSERT_EQ(lib.start(1000), 0);
   sentry_set_tag("app", "launcher");
   std::this_thread::sleep_for(1500ms);
   EXPECT_EQ(reportsIn(lib.db).size(), 0u) << "no heartbeat yet: nothing is watched";

   sentry_hang_heartbeat();
   // The wait spans two full timeouts, so a detector that reported again after each one would
   // leave two reports.
   std::this_thread::sleep_for(2500ms);
   ASSERT_EQ(reportsIn(lib.db).size(), 1u) << "one hang, one report however long it lasts";

   // This beat ends the first hang, so the next silence counts as a new one. The other thread then
   // beats 30 times at 50 ms, about 1500 ms in all, which covers the whole wait while this thread
   // stays silent.
   sentry_hang_heartbeat();
   std::thread other([] { for(int i = 0; i < 30; i++) { sentry_hang_heartbeat(); std::this_thread::sleep_for(50ms); } });
   std::this_thread::sleep_for(1500ms);
   other.join();
   EXPECT_EQ(reportsIn(lib.db).size(), 2u) << "another thread's beats do not feed the watched one";

   // The beat ends the second hang before watching is suspended, so a third report could only come
   // from the silence that follows.
   sentry_hang_heartbeat();
   sentry_hang_suspend();
   std::this_thread::sleep_for(1500ms);
   EXPECT_EQ(reportsIn(lib.db).size(), 2u) << "suspended";

   const Envelope e = parseEnvelope(readFile(reportsIn(lib.db)[0]));
   const json event = eventPayload(e);
   EXPECT_EQ(event.at("exception").at("values").at(0).at("mechanism").at("type"), "AppHang");
   EXPECT_EQ(event.at("tags").at("app"), "launcher");
   EXPECT_EQ(attachmentsOf(e).size(), 1u);
}

TEST(CapturedEvent, isWrittenWithItsExceptionStackScopeAndAttachment)
{
   InProcess lib;
   ASSERT_EQ(lib.start(), 0);
   sentry_set_tag("app", "launcher");
   // Setting a tag again replaces its value; the event must carry only "client".
   sentry_set_tag("app", "client");
   const sentry_value_t user = sentry_value_new_object();
   // Setting a key hands the value over to the object, and the scope, the event and the capture
   // take theirs in the same way, so nothing is released by hand in this test.
   sentry_value_set_by_key(user, "id", sentry_value_new_string("install-1"));
   sentry_set_user(user);

   const sentry_value_t event = sentry_value_new_event();
   sentry_value_set_by_key(event, "level", sentry_value_new_string("fatal"));
   const sentry_value_t exception = sentry_value_new_exception("EngineExit", "first \"line\"");
   const sentry_value_t mechanism = sentry_value_new_object();
   sentry_value_set_by_key(mechanism, "type", sentry_value_new_string("engine_exit"));
   sentry_value_set_by_key(mechanism, "handled", sentry_value_new_bool(0));
   sentry_value_set_by_key(exception, "mechanism", mechanism);
   // With no addresses given the library walks the current stack itself, which the check for
   // non-empty frames relies on.
   sentry_value_set_stacktrace(exception, nullptr, 0);
   sentry_event_add_exception(event, exception);
   const sentry_value_t extra = sentry_value_new_object();
   // The quotes, line feed and tab have to be escaped in the JSON and must come back unchanged.
   sentry_value_set_by_key(extra, "exit_message", sentry_value_new_string("first \"line\"\nsecond\tline"));
   sentry_value_set_by_key(event, "extra", extra);
   // The file changes after the library has started, so the attachment must hold the bytes as they
   // are at capture.
   writeFile(lib.tail, "seeded line\nat capture\n");
   const sentry_uuid_t id = sentry_capture_event(event);

   // There is no flush here: the report must already be on disk when sentry_capture_event returns.
   const std::vector<std::string> reports = reportsIn(lib.db);
   ASSERT_EQ(reports.size(), 1u);
   const Envelope e = parseEnvelope(readFile(reports[0]));
   const json payload = eventPayload(e);
   // Sixteen bytes make 32 hex digits and a terminator. Each call writes two digits and a
   // terminator that the next call overwrites. The cast keeps a byte such as 0xf0 from being
   // sign-extended to fffffff0, of which only "ff" would fit.
   char hex[33];
   for(int i = 0; i < 16; i++) std::snprintf(hex + 2 * i, 3, "%02x", static_cast<unsigned char>(id.bytes[i]));
   EXPECT_EQ(payload.at("event_id"), hex);
   EXPECT_EQ(e.header.at("event_id"), hex);
   EXPECT_EQ(payload.at("level"), "fatal");
   EXPECT_EQ(payload.at("release"), "launcher@0.12.7");
   EXPECT_EQ(payload.at("tags"), json({{"app", "client"}}));
   EXPECT_EQ(payload.at("user").at("id"), "install-1");
   EXPECT_EQ(payload.at("extra").at("exit_message"), "first \"line\"\nsecond\tline");
   const json &ex = payload.at("exception").at("values").at(0);
   EXPECT_EQ(ex.at("type"), "EngineExit");
   EXPECT_EQ(ex.at("value"), "first \"line\"");
   EXPECT_EQ(ex.at("mechanism"), json({{"type", "engine_exit"}, {"handled", false}}));
   EXPECT_FALSE(ex.at("stacktrace").at("frames").empty());
   ASSERT_EQ(attachmentsOf(e).size(), 1u);
   EXPECT_EQ(attachmentsOf(e)[0]->payload, "seeded line\nat capture\n");
}

TEST(CapturedEvent, withoutCacheKeepingAReportThatCannotGoIsDropped)
{
   for(const bool keep : {true, false})
   {
      // Declared inside the loop, so the first pass closes its library before the second starts
      // one with the other setting.
      InProcess lib;
      ASSERT_EQ(lib.start(0, keep), 0);
      sentry_capture_event(sentry_value_new_event());
      // Flushing waits up to 5000 ms for pending work, so a report that is to be dropped is gone
      // before the count.
      EXPECT_EQ(sentry_flush(5000), 0);
      EXPECT_EQ(reportsIn(lib.db).size(), keep ? 1u : 0u) << "no DSN: the report cannot go";
   }
}

// With no library running, a capture returns the nil id of 16 zero bytes and the crash query gives
// -1 instead of 0 or 1. This relies on earlier tests in the process having closed theirs.
TEST(CapturedEvent, withoutTheLibraryNothingIsWritten)
{
   const sentry_uuid_t id = sentry_capture_event(sentry_value_new_event());
   EXPECT_EQ(std::string(id.bytes, sizeof id.bytes), std::string(16, '\0'));
   EXPECT_EQ(sentry_get_crashed_last_run(), -1);
}

TEST(Consent, isKeptInTheDatabaseAndInCrashpadsUploadsBit)
{
   InProcess lib;
   // Creates the database with its settings record first, so that the uploads bit can be read
   // directly below.
   ASSERT_TRUE(crashpad::CrashReportDatabase::Initialize(lib.db));
   ASSERT_EQ(lib.start(), 0);
   crashpad::Settings settings((fs::path(lib.db) / "settings.dat").string());
   const std::string file = (fs::path(lib.db) / "user-consent").string();
   struct Step {
      void (*change)();
      const char *content;                          // null: no file
      bool uploads;
   };
   // Consent is given a second time so that the reset starts from a set bit. Straight after the
   // revoke the bit would be clear already, and the reset would prove nothing about it.
   for(const Step step : {Step{sentry_user_consent_give, "1\n", true}, Step{sentry_user_consent_revoke, "0\n", false},
                          Step{sentry_user_consent_give, "1\n", true}, Step{sentry_user_consent_reset, nullptr, false}})
   {
      step.change();
      if(step.content) EXPECT_EQ(readFile(file), step.content);
      else EXPECT_FALSE(fs::exists(file));
      // Starts as the opposite of the expected value, so a getter that succeeds without writing
      // its result fails the check.
      bool uploads = !step.uploads;
      ASSERT_TRUE(settings.GetUploadsEnabled(&uploads));
      EXPECT_EQ(uploads, step.uploads);
   }
}

// The refusal is on disk before the start, and neither starting nor closing may rewrite or remove
// it.
TEST(Consent, storedConsentIsReadAtStart)
{
   InProcess lib;
   fs::create_directories(lib.db);
   writeFile((fs::path(lib.db) / "user-consent").string(), "0\n");
   ASSERT_EQ(lib.start(), 0);
   sentry_close();
   EXPECT_EQ(readFile((fs::path(lib.db) / "user-consent").string()), "0\n");
}

TEST(Init, refusesADatabaseItCannotCreate)
{
   const TG::Fixture::TempFolder folder;
   // A regular file stands where the parent folder should be, so the database folder cannot be
   // created. The failed start must also leave the library reporting -1, as if it had never been
   // started.
   writeFile(folder / "file", "x");
   sentry_options_t *const opts = sentry_options_new();
   sentry_options_set_database_path(opts, (folder / "file/db").c_str());
   EXPECT_NE(sentry_init(opts), 0);
   EXPECT_EQ(sentry_get_crashed_last_run(), -1);
}

namespace {

// The options are the 4 bytes at offset 8 of a 40-byte record, read in the machine's byte order. A
// record of another size gives 0, the same as no bits set, so the test checks the file size
// separately.
uint32_t optionsWord(const std::string &settings)
{
   const std::string record = readFile(settings);
   uint32_t word = 0;
   if(record.size() == 40) std::memcpy(&word, record.data() + 8, 4);
   return word;
}

// What the glue does for its "paused" bit: the third word, in place.
void setBit1(const std::string &settings)
{
   const int fd = open(settings.c_str(), O_RDWR);
   uint32_t word = 0;
   ASSERT_EQ(pread(fd, &word, 4, 8), 4);
   // Only bit 1 is added to the word just read, so the uploads bit beside it survives.
   word |= 2;
   ASSERT_EQ(pwrite(fd, &word, 4, 8), 4);
   close(fd);
}

} // namespace

TEST(CrashpadDatabase, createsItsLayoutAndKeepsTheOptionBitsAsSet)
{
   const TG::Fixture::TempFolder folder;
   const std::string db = folder / "sentry", settings = folder / "sentry/settings.dat";
   auto database = crashpad::CrashReportDatabase::Initialize(db);
   ASSERT_TRUE(database);
   for(const char *sub : {"new", "pending", "completed", "attachments"}) EXPECT_TRUE(fs::is_directory(fs::path(db) / sub)) << sub;
   EXPECT_EQ(fs::file_size(settings), 40u);
   EXPECT_EQ(optionsWord(settings), 0u);

   ASSERT_TRUE(database->GetSettings()->SetUploadsEnabled(true));
   setBit1(settings);
   // Uploads on is bit 0, so with bit 1 the word is 1 | 2 = 3. Turning uploads off must clear bit
   // 0 alone and leave 2.
   EXPECT_EQ(optionsWord(settings), 3u);
   ASSERT_TRUE(database->GetSettings()->SetUploadsEnabled(false));
   EXPECT_EQ(optionsWord(settings), 2u) << "bit 1 outlives a change of bit 0";

   // The whole record is compared, so opening the database again may not change any byte of it.
   const std::string before = readFile(settings);
   ASSERT_TRUE(crashpad::CrashReportDatabase::Initialize(db)) << "an existing database opens as it is";
   EXPECT_EQ(readFile(settings), before);
}

TEST(CrashpadDatabase, aDamagedSettingsRecordIsNotWritten)
{
   const TG::Fixture::TempFolder folder;
   const std::string db = folder / "sentry";
   auto database = crashpad::CrashReportDatabase::Initialize(db);
   ASSERT_TRUE(database);
   // Five bytes replace the full record while the database is open. The setter must then report
   // failure and leave the file as it is, rather than write a new record over it.
   writeFile(folder / "sentry/settings.dat", "short");
   EXPECT_FALSE(database->GetSettings()->SetUploadsEnabled(true));
   EXPECT_EQ(readFile(folder / "sentry/settings.dat"), "short");
}
