// Uploads to the local test peers' crash-report receiver. The CrashUploads test of the build
// starts the peers and names their environment file in VNH_PEERS_ENV; without it these skip.
#include "CrashFixture.h"
#include "PeersEnv.h"

#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace crash_test;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string portOf(const std::string &url)
{
   const size_t colon = url.rfind(':');
   return url.substr(colon + 1, url.find('/', colon) - colon - 1);
}

// Gives each test its own database folder and a count of the records the receiver already held, so
// that a test looks only at its own uploads.
class CrashUpload : public testing::Test {
protected:
   void SetUp() override
   {
      const char *const file = std::getenv("VNH_PEERS_ENV");
      // The skip returns from SetUp at once, so peers stays empty; the code below may rely on it
      // being filled.
      if(!file || !fs::exists(file)) GTEST_SKIP() << "needs the local test peers: run through the CrashUploads test, which starts them";
      peers = ReadPeersEnv();
      dsn = peers.at("VNH_SENTRY_DSN");
      childEnv = {{"TG_TLS_TEST_CA", peers.at("TG_TLS_TEST_CA")}};
      control("/reset", "{}");
      writeFile(tail, "tail of the log\n");
      // Counted after the reset and before a child runs: records stored up to here belong to
      // earlier work and received() leaves them out.
      before = stored().size();
   }

   void control(const std::string &path, const std::string &body) const
   {
      // The body stands between single quotes in a shell command, so it must not contain one
      // itself.
      const std::string command = "curl -s -o /dev/null -X POST --data-binary '" + body + "' " + peers.at("VNH_PEERS_CONTROL") + path;
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
   }

   // The receiver's records, oldest first, each with its stored body under "data".
   std::vector<json> stored() const
   {
      std::vector<std::string> files;
      for(const auto &entry : fs::directory_iterator(peers.at("VNH_PEERS_CRASH_DIR")))
         if(entry.path().extension() == ".json") files.push_back(entry.path().string());
      // A directory is listed in no particular order; "oldest first" comes from this sort and
      // needs file names that sort by age.
      std::sort(files.begin(), files.end());
      std::vector<json> records;
      for(const std::string &f : files)
      {
         json record = json::parse(readFile(f));
         record["data"] = readFile((fs::path(peers.at("VNH_PEERS_CRASH_DIR")) / record.at("body").get<std::string>()).string());
         records.push_back(record);
      }
      return records;
   }
   // With 3 records at SetUp and 5 now, the last 2 are returned. The min keeps the start within
   // the vector should the store have shrunk.
   std::vector<json> received() const
   {
      std::vector<json> all = stored();
      return std::vector<json>(all.begin() + long(std::min(before, all.size())), all.end());
   }

   // The child reads the database and the action by position, so they come first; extra options
   // follow the common ones.
   ChildRun child(const std::string &action, const std::string &childDsn, std::vector<std::string> extra = {}) const
   {
      std::vector<std::string> args{db, action, "dsn=" + childDsn, "attach=" + tail, "tag=app:launcher", "user=install-1"};
      args.insert(args.end(), extra.begin(), extra.end());
      return runChild(args, childEnv);
   }

   TG::Fixture::TempFolder folder;
   // These paths are built from folder, so folder has to be declared before them.
   std::string db = folder / "db", tail = folder / "log-tail.txt", dsn;
   std::map<std::string, std::string> peers, childEnv;
   size_t before = 0;
};

} // namespace

// Four child runs share one database, which carries the report from the crash to the start that
// may send it.
TEST_F(CrashUpload, crashHeldUntilConsentThenSentOnceAsAnEnvelope)
{
   const ChildRun crashed = child("segv", dsn);
   // The signal must still end the process after the library has handled it; a child that survived
   // would exit with code 3.
   ASSERT_TRUE(WIFSIGNALED(crashed.status));
   EXPECT_EQ(child("start", dsn).out, "crashed_last_run=1\n");
   EXPECT_TRUE(received().empty()) << "consent not asked: nothing goes out";
   ASSERT_EQ(reportsIn(db).size(), 1u);
   // Read now, because the file is gone once the report is sent and its event id is needed for the
   // comparison.
   const Envelope kept = parseEnvelope(readFile(reportsIn(db)[0]));

   EXPECT_EQ(child("start", dsn, {"consent=give"}).status, 0);
   const std::vector<json> got = received();
   ASSERT_EQ(got.size(), 1u);
   EXPECT_EQ(got[0].at("kind"), "envelope");
   EXPECT_EQ(got[0].at("path"), "/api/42/envelope/");
   EXPECT_EQ(got[0].at("status"), 200);
   EXPECT_TRUE(reportsIn(db).empty());

   const Envelope sent = parseEnvelope(got[0].at("data").get<std::string>());
   EXPECT_EQ(sent.header.at("event_id"), kept.header.at("event_id"));
   EXPECT_EQ(sent.header.at("dsn"), dsn);
   ASSERT_EQ(sent.items.size(), 2u);
   EXPECT_EQ(sent.items[0].header.at("type"), "event");
   EXPECT_EQ(json::parse(sent.items[0].payload).at("exception").at("values").at(0).at("type"), "SIGSEGV");
   EXPECT_EQ(sent.items[1].header.at("type"), "attachment");
   // SetUp wrote the first line and the child added the second just before crashing, so having
   // both shows the file was read at the crash and not at the start.
   EXPECT_EQ(sent.items[1].payload, "tail of the log\nlast line before the crash\n");

   EXPECT_EQ(child("start", dsn, {"consent=give"}).status, 0);
   EXPECT_EQ(received().size(), 1u) << "sent once";
}

TEST_F(CrashUpload, nothingLeavesWithoutSendableConsentDsnOrTrustedCertificate)
{
   // Dropping the 5 characters of "https" leaves "://" and the rest, so only the scheme changes.
   const std::string plainDsn = "http" + dsn.substr(5);
   const std::string untrusted = "https://" + dsn.substr(8, dsn.find('@') - 8) + "@localhost:" + portOf(peers.at("VNH_PEERS_UNTRUSTED_ORIGIN")) + "/42";
   struct Case {
      const char *name;
      std::string dsn;
      const char *consent;
   };
   for(const Case &c : {Case{"revoked", dsn, "consent=revoke"}, Case{"never asked", dsn, "consent=reset"},
                        Case{"http", plainDsn, "consent=give"}, Case{"untrusted certificate", untrusted, "consent=give"}})
   {
      SCOPED_TRACE(c.name);
      // An empty database for each case makes the one report counted below its own.
      fs::remove_all(db);
      // Status 0 also means that the flush finished: holding a report back must not leave the
      // child waiting.
      EXPECT_EQ(child("capture", c.dsn, {c.consent}).status, 0);
      EXPECT_EQ(reportsIn(db).size(), 1u) << "kept for later";
   }
   EXPECT_TRUE(received().empty());
}

TEST_F(CrashUpload, refusedReportStaysAndIsSentAtTheNextStart)
{
   // The 500 is expected to answer a single upload, since the later start gets 200 without another
   // control call.
   control("/crash/upload", R"({"status":500})");
   EXPECT_EQ(child("capture", dsn, {"consent=give"}).status, 0);
   ASSERT_EQ(received().size(), 1u);
   EXPECT_EQ(received()[0].at("status"), 500);
   ASSERT_EQ(reportsIn(db).size(), 1u);

   EXPECT_EQ(child("start", dsn, {"consent=give"}).status, 0);
   const std::vector<json> got = received();
   ASSERT_EQ(got.size(), 2u);
   EXPECT_EQ(got[1].at("status"), 200);
   EXPECT_EQ(got[1].at("data"), got[0].at("data")) << "the same report again";
   EXPECT_TRUE(reportsIn(db).empty());
}

// A receiver that takes the connection and never answers: the close gives up within its time.
TEST(CrashClose, returnsWithinTheShutdownTimeoutWhenTheReceiverDoesNotAnswer)
{
   // The port stays 0, so the system picks a free one and getsockname tells which.
   const int listener = socket(AF_INET, SOCK_STREAM, 0);
   sockaddr_in address{};
   address.sin_family = AF_INET;
   address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
   // Nothing calls accept: the system completes the connection from the queue, and the client then
   // waits for a TLS answer that does not come.
   ASSERT_EQ(listen(listener, 4), 0);
   socklen_t length = sizeof address;
   getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
   const std::string silentDsn = "https://0123456789abcdef0123456789abcdef@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/42";

   const TG::Fixture::TempFolder folder;
   const ChildRun run = runChild({folder / "db", "capture-close", "dsn=" + silentDsn, "consent=give"});
   // Closed only after the child has ended; closing earlier would refuse the connection instead of
   // leaving it silent.
   close(listener);
   ASSERT_TRUE(WIFEXITED(run.status)) << run.status;
   ASSERT_EQ(run.out.rfind("flush=1 close_ms=", 0), 0u) << "the send was still waiting at the close: " << run.out;
   // The prefix checked above is 17 characters long, so "flush=1 close_ms=2004" yields 2004. The
   // limit is the child's shutdown timeout of 2000 ms plus 500 ms of slack.
   EXPECT_LT(std::stoi(run.out.substr(17)), 2000 + 500);
   EXPECT_EQ(reportsIn(folder / "db").size(), 1u);
}
