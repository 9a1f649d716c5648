/*
 * Runs checkManifest over small builds published by a test origin, and fetchPatchFile and
 * sha256FileHex over plain temporary folders. The check helper gathers everything checkManifest
 * writes into one value, so that a test can compare the status, the fetch list and the
 * not-accepted number of a single call. The failure rows damage a build after it is published and
 * expect an error key and a log line. A log capture has to exist before the call whose lines it is
 * asked about.
 */
#include <gtest/gtest.h>

#include "launcher/shell/log_capture.h"
#include "origin_fixture.h"
#include "patcher/manifest_fetch.h"

#include <cstdlib>

namespace {

using PatcherTest::BuildOrigin;
using PatcherTest::InstallFolder;

// Holds the out parameters of one checkManifest call, so that they outlive the call and can be
// compared together.
struct CheckResult {
   bool                  ok = false;
   PatchStatus           status;
   vnhinstall::Manifest  manifest;
   std::vector<vnhinstall::ManifestEntry> fetchList;
   installsel::Selection selection;
   // Starts at a number that no test expects. A call that left it alone would fail both the checks
   // for 0 and the checks for 1.
   int                   notAccepted = -7;
};

// Makes a new result for each call, so nothing carries over when a test checks the same folder
// twice. The repair flag is off unless a test asks for it.
CheckResult check(const std::string &origin, const std::string &installDir, const std::string &key, bool repair = false)
{
   CheckResult r;
   r.ok = checkManifest(origin, installDir, key, repair, r.status, r.manifest, r.fetchList, {}, nullptr, r.notAccepted, nullptr,
                        nullptr, r.selection);
   return r;
}

// GoogleTest constructs this anew for each test, so each one starts with its own build and its own
// install folder. SetUp adds the files but does not publish; a test that needs a manifest calls
// publish itself.
struct ManifestCheck : ::testing::Test {
   void SetUp() override
   {
      PatcherTest::addDemoFiles(build);
      // The variable belongs to the whole process. A value left in the environment would replace
      // the real free space, which the first test expects to be above 0.
      unsetenv("VNH_PATCH_FREE_BYTES");
   }
   BuildOrigin   build;
   InstallFolder install;
   const std::string &key()const { return PatcherTest::TestKey::get().publicPem(); }
};

TEST_F(ManifestCheck, acceptsASignedBuildAndPlansEveryFileOfAnEmptyInstall)
{
   build.publish();
   LauncherTest::LogCapture log;
   const CheckResult r = check(build.origin(), install.dir(), key());
   ASSERT_TRUE(r.ok) << log.all();
   EXPECT_EQ(r.notAccepted, 0);
   EXPECT_EQ(r.status.phase, "checking");
   EXPECT_EQ(r.status.clientVersion, "1.2.0");
   // The install folder is empty, so the files in the manifest and the files to fetch are the same
   // four.
   EXPECT_EQ(r.status.filesTotal, 4);
   EXPECT_EQ(r.fetchList.size(), 4u);
   EXPECT_EQ(r.fetchList[0].path, "Bin/Data/readme.txt"); // manifest order
   EXPECT_GT(r.status.freeBytes, 0);
   EXPECT_TRUE(log.mentions("[patcher] v2/latest-windows.json client=1.2.0 minLauncher=0.1 files=4"));
   EXPECT_TRUE(log.mentions("[patcher] selection: tier (none: no tiers), voice languages "));
}

// Each failure row: what is changed, the key, a line it logs; nothing before the rollback test accepts.
TEST_F(ManifestCheck, failureRowsGiveTheirKeys)
{
   // The spoil function gets the published build, the origin and the key by reference, so a row
   // can damage any of the three. The two strings after it are the expected error key and a piece
   // of the expected log.
   struct Row {
      const char *name;
      std::function<void(BuildOrigin &, std::string &origin, std::string &key)> spoil;
      const char *key, *line;
   };
   const std::vector<Row> rows = {
      {"changed manifest byte", [](BuildOrigin &b, std::string &, std::string &) {
          // Flipping one bit in the middle keeps the length, so only the signature can show the
          // change. The .sig file still belongs to the old text.
          std::string text = b.read(b.manifestPath());
          text[text.size() / 2] ^= 1;
          b.write(b.manifestPath(), text);
       }, "launcher.patch.bad_signature", "[patcher] launcher.patch.bad_signature"},
      {"key not PEM", [](BuildOrigin &, std::string &, std::string &k) { k = "not a key"; },
       "launcher.patch.bad_signature", "[patcher] launcher.patch.bad_signature"},
      {"missing signature", [](BuildOrigin &b, std::string &, std::string &) {
          // An absent signature counts as a file that could not be fetched, not as a bad
          // signature.
          std::filesystem::remove(b.path / (b.manifestPath() + ".sig"));
       }, "launcher.patch.unreachable", "[patcher] launcher.patch.unreachable"},
      {"scheme in capitals", [](BuildOrigin &, std::string &o, std::string &) { o = "HTTPS://127.0.0.1:1/"; },
       "launcher.patch.unreachable", "[patcher] launcher.patch.unreachable"},
      {"empty platform", [](BuildOrigin &b, std::string &, std::string &) { b.platform = ""; b.publish(); },
       "launcher.patch.malformed", "v2/latest-windows.json is for platform linux, this launcher is windows"},
      {"not JSON", [](BuildOrigin &b, std::string &, std::string &) {
          // The broken text is signed again with the test key. Without that the row would stop at
          // the signature and never reach the JSON parser.
          b.write(b.manifestPath(), "{nope");
          b.write(b.manifestPath() + ".sig", PatcherTest::TestKey::get().sign("{nope"));
       }, "launcher.patch.malformed", "[patcher] v2/latest-windows.json refused: "},
      {"unsafe path", [](BuildOrigin &b, std::string &, std::string &) { b.files[0].path = "../outside"; b.publish(); },
       "launcher.patch.unsafe_path", "[patcher] v2/latest-windows.json refused: "},
      {"manifest over 4194304 bytes", [](BuildOrigin &b, std::string &, std::string &) {
          // One byte over the limit of 4194304, the smallest size that must be given up. The
          // signature row does the same with 65537 against 65536.
          b.write(b.manifestPath(), std::string(4194305, ' '));
       }, "launcher.patch.malformed", "-> larger than its manifest size 4194304, abandoned"},
      {"signature over 65536 bytes", [](BuildOrigin &b, std::string &, std::string &) {
          b.write(b.manifestPath() + ".sig", std::string(65537, 's'));
       }, "launcher.patch.malformed", "-> larger than its manifest size 65536, abandoned"},
   };
   for(const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      // Every row damages its own build, while the install folder is shared by all of them. The
      // single emptiness check after the loop therefore covers every row.
      BuildOrigin fresh;
      PatcherTest::addDemoFiles(fresh);
      fresh.publish();
      std::string origin = fresh.origin(), pem = key();
      row.spoil(fresh, origin, pem);
      LauncherTest::LogCapture log;
      const CheckResult r = check(origin, install.dir(), pem);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.status.phase, "error");
      EXPECT_EQ(r.status.errorKey, row.key);
      EXPECT_EQ(r.notAccepted, 1);
      EXPECT_TRUE(log.mentions(row.line)) << log.all();
   }
   EXPECT_TRUE(std::filesystem::is_empty(install.path)); // nothing on disk changed
}

TEST_F(ManifestCheck, rollbackIsRefusedOutsideRepairAndLoggedUnderIt)
{
   build.publish();
   // Stands for an earlier install of 1.3.0 build b3, while the origin offers 1.2.0 build b2.
   install.write(".vnh-patch-version", "version=1.3.0\nbuild=b3\n");
   {
      LauncherTest::LogCapture log;
      const CheckResult r = check(build.origin(), install.dir(), key());
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.status.errorKey, "launcher.patch.rollback");
      EXPECT_EQ(r.notAccepted, 1);
      // The installed version is reported even though the manifest is refused.
      EXPECT_EQ(r.status.installedVersion, "1.3.0");
      EXPECT_TRUE(log.mentions("[patcher] ROLLBACK REFUSED: v2/latest-windows.json offers client 1.2.0 (build b2), older than "
                               "the installed 1.3.0 (build b3) - nothing changed on disk; Repair installs it anyway"));
   }
   LauncherTest::LogCapture log;
   // Same origin, folder and key as before; only the repair flag differs, so it alone turns the
   // refusal into acceptance.
   const CheckResult r = check(build.origin(), install.dir(), key(), true);
   EXPECT_TRUE(r.ok);
   EXPECT_EQ(r.notAccepted, 0);
   EXPECT_TRUE(log.mentions("[patcher] repair: going back from 1.3.0 (build b3) to 1.2.0 (build b2)"));
}

TEST_F(ManifestCheck, freeBytesTestSwitch)
{
   build.publish();
   // The value is read as far as it is a number: "12kb" gives 12, "lots" gives 0, and -1 is passed
   // on as it stands.
   const std::vector<std::pair<const char *, std::int64_t>> cases = {{"5000000", 5000000}, {"-1", -1}, {"lots", 0}, {"12kb", 12}};
   for(const auto &[value, expected] : cases)
   {
      SCOPED_TRACE(value);
      // The last argument lets each round overwrite the value of the round before.
      setenv("VNH_PATCH_FREE_BYTES", value, 1);
      LauncherTest::LogCapture log;
      const CheckResult r = check(build.origin(), install.dir(), key());
      EXPECT_EQ(r.status.freeBytes, expected);
      EXPECT_TRUE(log.mentions("[patcher] TEST: free space reported as " + std::to_string(expected) + " B (VNH_PATCH_FREE_BYTES)"));
      EXPECT_TRUE(log.mentions("; free " + std::to_string(expected) + " B"));
   }
   unsetenv("VNH_PATCH_FREE_BYTES");
}

TEST(PatchFileTransport, folderReadsAndCancelAndSizeLimit)
{
   InstallFolder origin;
   origin.write("files/a", std::string(200000, 'q'));
   std::string out;
   // A limit of -1 means no limit: all 200000 bytes arrive.
   EXPECT_TRUE(fetchPatchFile(origin.dir() + "/", "files/a", out, 1, nullptr, nullptr, -1));
   EXPECT_EQ(out, std::string(200000, 'q'));
   EXPECT_FALSE(fetchPatchFile(origin.dir() + "/", "files/missing", out, 1, nullptr, nullptr, -1));
   // The flag is set before the call, so the fetch must fail although the file exists.
   const std::atomic<bool> cancel{true};
   EXPECT_FALSE(fetchPatchFile(origin.dir() + "/", "files/a", out, 1, &cancel, nullptr, -1));
   bool tooLarge = false;
   LauncherTest::LogCapture log;
   // The limit is one byte short of the 200000 in the file. The tooLarge flag lets a caller tell
   // this failure from a missing file or a cancel.
   EXPECT_FALSE(fetchPatchFile(origin.dir() + "/", "files/a", out, 1, nullptr, nullptr, 199999, &tooLarge));
   EXPECT_TRUE(tooLarge);
   EXPECT_TRUE(log.mentions("-> larger than its manifest size 199999, abandoned"));
}

TEST(PatchDigests, fileHashMatchesAKnownDigestAndAnUnreadableFileHasNone)
{
   InstallFolder folder;
   folder.write("abc", "abc");
   // The published SHA-256 example for the three bytes "abc".
   EXPECT_EQ(sha256FileHex(folder.dir() + "/abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
   EXPECT_EQ(sha256FileHex(folder.dir() + "/none"), "");
   // A folder is no readable file either, so it gives the same empty text as a missing one.
   EXPECT_EQ(sha256FileHex(folder.dir()), "");
}

} // namespace
