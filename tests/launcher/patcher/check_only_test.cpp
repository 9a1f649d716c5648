/*
 * Runs the patcher's check-only pass against a small published build and an install folder, and
 * looks at the status, the log and the cache file .vnh-patch-state. The cache keeps a hash with
 * the size and time of each file it has read, so a later check need not read an unchanged file
 * again. The last test calls that decision directly, without an origin.
 */
#include <gtest/gtest.h>

#include "launcher/shell/log_capture.h"
#include "origin_fixture.h"
#include "patcher/check_only.h"

#include "Platform/FileSystem.h"

namespace {

using PatcherTest::BuildOrigin;
using PatcherTest::InstallFolder;

struct CheckOnly : ::testing::Test {
   void SetUp() override
   {
      PatcherTest::addDemoFiles(build);
      build.publish();
   }
   bool run(PatchStatus &status)
   {
      return PatcherCheck(build.origin(), install.dir(), PatcherTest::TestKey::get().publicPem(), status, nullptr, {});
   }
   // The bytes a full download transfers: a file marked for compression counts with its zstd size,
   // another with its plain size.
   std::int64_t wireBytes()const
   {
      std::int64_t total = 0;
      for(const auto &file : build.files)
         total += std::int64_t(file.compress ? PatcherTest::zstdOf(file.content).size() : file.content.size());
      return total;
   }
   void setTime(const std::string &path, std::int64_t seconds)
   {
      ASSERT_TRUE(TG::Platform::SetModifySeconds((install.dir() + "/" + path).c_str(), seconds));
   }
   BuildOrigin   build;
   InstallFolder install;
};

// With no file on disk there is nothing to hash, so the check must not leave a cache file behind
// either.
TEST_F(CheckOnly, anEmptyInstallNeedsTheWholeBuild)
{
   PatchStatus status;
   LauncherTest::LogCapture log;
   ASSERT_TRUE(run(status)) << log.all();
   EXPECT_EQ(status.phase, "checked");
   EXPECT_EQ(status.filesTotal, 4);
   EXPECT_EQ(status.downloadBytes, wireBytes());
   EXPECT_TRUE(log.mentions("[patcher] check-only: ok files=4 bytes=" + std::to_string(wireBytes())));
   EXPECT_FALSE(log.mentions("recorded"));
   EXPECT_FALSE(install.has(".vnh-patch-state"));
}

TEST_F(CheckOnly, hashesATouchedFileOnceAndTrustsItsRecordAfterwards)
{
   build.installInto(install);
   PatchStatus status;
   {
      LauncherTest::LogCapture log;
      ASSERT_TRUE(run(status));
      EXPECT_TRUE(log.mentions("[patcher] check-only: recorded 4 hashed file(s) in the cache"));
      EXPECT_TRUE(log.mentions("[patcher] check-only: ok files=0 bytes=0"));
   }
   setTime("client", 1600000000); // same content, new time
   {
      LauncherTest::LogCapture log;
      ASSERT_TRUE(run(status));
      EXPECT_TRUE(log.mentions("[patcher] check-only: recorded 1 hashed file(s) in the cache"));
      EXPECT_EQ(status.filesTotal, 0);
   }
   const std::string state = install.read(".vnh-patch-state");
   EXPECT_NE(state.find(" 1600000000 client\n"), std::string::npos);
   // An old time on the cache file itself works as a marker: had the third check written the file
   // again, its time would have moved on from 1000000000.
   setTime(".vnh-patch-state", 1000000000);
   LauncherTest::LogCapture log;
   ASSERT_TRUE(run(status));
   EXPECT_FALSE(log.mentions("recorded"));
   TG::Platform::PathStatus info;
   ASSERT_TRUE(TG::Platform::StatusOf((install.dir() + "/.vnh-patch-state").c_str(), info));
   EXPECT_EQ(info.modifySeconds, 1000000000); // left alone
}

TEST_F(CheckOnly, aChangedFileIsFetchedAndAFailedCheckSaysWhy)
{
   build.installInto(install);
   install.write("client", "#!/bin/sh\necho CLIENT\n"); // same size, other content
   PatchStatus status;
   ASSERT_TRUE(run(status));
   EXPECT_EQ(status.filesTotal, 1);
   // Without its signature the manifest cannot be accepted, so the check fails before it has
   // counted a file and the log shows zero files and bytes.
   std::filesystem::remove(build.path / (build.manifestPath() + ".sig"));
   LauncherTest::LogCapture log;
   EXPECT_FALSE(run(status));
   EXPECT_EQ(status.phase, "error");
   EXPECT_TRUE(log.mentions("[patcher] check-only: failed files=0 bytes=0 error=launcher.patch.unreachable"));
}

TEST(FileNeedsFetch, trustsTheRecordOnlyWhileSizeAndTimeHold)
{
   InstallFolder install;
   install.write("a", "right");
   const patchcache::OnDisk disk = onDisk(install.dir(), "a");
   vnhinstall::ManifestEntry entry = PatcherTest::entryOf("a", "right");
   // Both records hold a hash that does not match the five bytes of "right". The first has the
   // file's size and time, so it is believed and the good file is reported as needing a fetch; the
   // second is a second off, so the file is hashed and found correct.
   const patchcache::State wrongRecord = {{"a", {std::string(64, '0'), 5, disk.mtime}}};
   const patchcache::State staleRecord = {{"a", {std::string(64, '0'), 5, disk.mtime - 1}}};
   patchcache::State hashes;
   EXPECT_TRUE(fileNeedsFetch(install.dir(), entry, wrongRecord, false, &hashes)); // the record is trusted: not read
   EXPECT_TRUE(hashes.empty());
   EXPECT_FALSE(fileNeedsFetch(install.dir(), entry, wrongRecord, true, &hashes)); // Repair reads it
   EXPECT_FALSE(fileNeedsFetch(install.dir(), entry, staleRecord, false, &hashes));
   EXPECT_EQ(hashes.at("a").sha256, entry.sha256);
   // A missing file needs a fetch but yields no hash, so the one entry for "a" stays alone.
   entry.path = "missing";
   EXPECT_TRUE(fileNeedsFetch(install.dir(), entry, {}, true, &hashes));
   EXPECT_EQ(hashes.size(), 1u);
   // New hashes replace the old record of the same path, and records of paths not hashed this time
   // are kept.
   const patchcache::State merged = mergeCheckHashes({{"other", {"x", 1, 2}}, {"a", {"y", 1, 2}}}, hashes);
   EXPECT_EQ(merged.at("other").sha256, "x");
   EXPECT_EQ(merged.at("a").sha256, entry.sha256);
}

} // namespace
