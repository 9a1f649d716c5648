// Whole downloads from the local test peers' nginx (tools/peers). The peers' checks run these
// with VNH_PEERS_ENV naming the run's environment file; without it they are skipped.
#include <gtest/gtest.h>
#include "PeersEnv.h"

#include "Misc/Hash.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Net/Download.h"
#include "Net/Tls.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace TG;

namespace {


// Returns the digest as 64 lower case hexadecimal digits, high half of each byte first. The size
// is narrowed to Int, so the block has to be short enough for that type.
std::string Sha256(const void *data, size_t size)
{
   SHA256 digest;
   digest.update(data, Int(size));
   const Byte *d = digest.finish();
   std::string hex;
   for(int i = 0; i < 32; i++) { static constexpr char H[] = "0123456789abcdef"; hex += H[d[i] >> 4]; hex += H[d[i] & 15]; }
   return hex;
}

// The largest file the origin serves, as its path below the origin and its bytes.
std::pair<std::string, std::string> LargestServedFile(const std::string &origin)
{
   std::filesystem::path best;
   std::uintmax_t size = 0;
   for(const auto &e : std::filesystem::recursive_directory_iterator(origin))
   {
      const std::string rel = std::filesystem::relative(e.path(), origin).string();
      // Passes over names that begin with a dot and everything below such directories. The
      // comparison is strict, so an empty file is not chosen, and of two equally large files the
      // first one visited stays.
      if(e.is_regular_file() && rel.find("/.") == std::string::npos && rel[0] != '.' && e.file_size() > size) { size = e.file_size(); best = e.path(); }
   }
   std::ifstream in(best, std::ios::binary);
   std::stringstream bytes;
   bytes << in.rdbuf();
   return {std::filesystem::relative(best, origin).string(), bytes.str()};
}

struct DownloadPeers : testing::Test {
   std::map<std::string, std::string> env = ReadPeersEnv();
   void SetUp() override
   {
      // Skipping in SetUp keeps the test body from running; TearDown still runs afterwards.
      if(env.empty()) GTEST_SKIP() << "VNH_PEERS_ENV names no peers run";
      SetLogName(Str());
   }
   // Drops the TLS state together with the variable, so that later tests in the process do not go
   // on with the peers' authority.
   void TearDown() override { ShutTls(); unsetenv("TG_TLS_TEST_CA"); }
};

} // namespace

TEST_F(DownloadPeers, requiredOptionalAndUnknownAuthoritiesHoldThroughWholeDownloads)
{
   const auto [path, bytes] = LargestServedFile(env["VNH_PEERS_ORIGIN_DIR"]);
   ASSERT_FALSE(bytes.empty());
   // Each row pairs a server with a trust setting. Optional verification lets the download finish
   // but still reports the certificate as not verified; required verification ends it in an error.
   const struct {
      const char *name;
      std::string origin;
      bool        testAuthority, insecure;
      Byte        state;
      bool        notVerified;
   } cases[] = {
      {"test authority, required", env["VNH_PATCH_ORIGIN"], true, false, DWNL_DONE, false},
      {"untrusted authority, required", env["VNH_PEERS_UNTRUSTED_ORIGIN"], true, false, DWNL_ERROR, true},
      {"untrusted authority, optional", env["VNH_PEERS_UNTRUSTED_ORIGIN"], true, true, DWNL_DONE, true},
      {"unknown authority, required", env["VNH_PATCH_ORIGIN"], false, false, DWNL_ERROR, true},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      // The TLS state is shared between downloads and keeps the roots it has loaded, so it is shut
      // before the variable changes; otherwise a row would run with the previous row's authority.
      ShutTls();
      if(c.testAuthority) setenv("TG_TLS_TEST_CA", env["TG_TLS_TEST_CA"].c_str(), 1);
      else unsetenv("TG_TLS_TEST_CA");
      Download d;
      d.create(Str(c.origin.c_str()) + path.c_str(), {nullptr, 0}, {nullptr, 0}, 0, -1, false, c.insecure);
      ASSERT_TRUE(d.wait(30000));
      EXPECT_EQ(d.state, c.state);
      EXPECT_EQ(d.certificateNotVerified(), c.notVerified);
      // A refused certificate ends the request before any response is read, hence status 0, and
      // there is no body to compare.
      if(c.state != DWNL_DONE) { EXPECT_EQ(d.status, 0); continue; }
      EXPECT_EQ(d.status, 200);
      ASSERT_EQ(d.size, Long(bytes.size()));
      EXPECT_EQ(Sha256(d.body, size_t(d.size)), Sha256(bytes.data(), bytes.size()));
      EXPECT_STREQ(d.tls_version, "TLSv1.2");
      EXPECT_NE(d.tls_cipher, nullptr);
      // The wire count also includes the response header and the TLS records, so it must exceed
      // the body size.
      EXPECT_GT(d.wire_received, d.size);
   }
}
