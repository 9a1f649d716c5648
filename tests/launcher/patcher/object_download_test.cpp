/*
 * Tests the way from a published object to a file in the install folder: decoding zstd frames,
 * hashing, and the download phase with its workers, retries and memory budget. Phase wires a
 * DownloadPhase to a folder build, and a test then changes the budget, the ring, the piece size or
 * the pause before calling run. Afterwards it reads the shared state and the files on disk.
 * Objects travel in three ways, held whole, fetched in ranges, or streamed through a ring, and the
 * same content and the same error texts are expected of each.
 */
#include <gtest/gtest.h>

#include "Engine/AddressSpace.h"
#include "launcher/shell/log_capture.h"
#include "origin_fixture.h"
#include "patcher/content_hash.h"
#include "patcher/object_download.h"
#include "patcher/placing.h"
#include "shell/platform_helpers.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace {

using PatcherTest::BuildOrigin;
using PatcherTest::InstallFolder;

// Makes a frame whose header does not tell the length of its content. The decoder then cannot
// refuse a wrong length at the start and has to notice it while it decodes.
std::string frameWithoutSize(const std::string &bytes, int windowLog = 0)
{
   ZSTD_CCtx *const context = ZSTD_createCCtx();
   // zstd writes the content size by default when it knows it, so this has to be switched off.
   ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
   // A zero leaves the window to the library's own choice.
   if(windowLog) ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
   // ZSTD_compressBound gives the worst-case length, so the output always has room. The string is
   // cut down to the bytes really written afterwards.
   std::string out(ZSTD_compressBound(bytes.size()), '\0');
   out.resize(ZSTD_compress2(context, out.data(), out.size(), bytes.data(), bytes.size()));
   ZSTD_freeCCtx(context);
   return out;
}

TEST(ObjectDecoding, eachFaultGivesItsText)
{
   const std::string eleven = "hello world";
   const std::string frame  = PatcherTest::zstdOf(eleven);
   // 17 MiB is longer than both windows asked for below, 2^23 and 2^24 bytes, so the content does
   // not fit into either of them.
   std::string big(17 << 20, '\0');
   // Computed from the index alone, so the bytes are the same on every run.
   for(std::size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 13);
   struct Row { const char *name; std::string input; std::int64_t expected; const char *error; };
   // The first row is refused for the size in its header, 10 against 11. The undeclared rows can
   // be refused only by counting the decoded bytes, with one row a single byte over after 17 MiB.
   // The frame with a window of 2^24 holds the right content but asks for too much memory; the
   // same bytes with a window of 2^23 are accepted further down.
   const std::vector<Row> rows = {
      {"declared 10 for 11", PatcherTest::zstdOf("0123456789"), 11, "zstd frame holds 10 bytes, the manifest says 11"},
      {"trailing byte", frame + "x", 11, "trailing bytes after the zstd frame"},
      {"truncated", frame.substr(0, frame.size() - 3), 11, "zstd frame is truncated"},
      {"undeclared, too long", frameWithoutSize(eleven + "!"), 11, "zstd frame holds more bytes than the manifest says"},
      {"undeclared, too short", frameWithoutSize("hello"), 11, "zstd frame holds fewer bytes than the manifest says"},
      {"not a frame", "plain text, not zstd", 11, "not a zstd frame"},
      {"negative size", frame, -1, "bad size"},
      {"undeclared, one byte over many windows", frameWithoutSize(big + "!", 23), std::int64_t(big.size()),
       "zstd frame holds more bytes than the manifest says"},
      {"window of 2^24", frameWithoutSize(big, 24), std::int64_t(big.size()), "zstd: Frame requires too much memory for decoding"},
   };
   for(const Row &row : rows)
   {
      SCOPED_TRACE(row.name);
      // Starting with old text proves that a failure empties the output and does not merely leave
      // it alone.
      std::string out = "stale", error;
      EXPECT_FALSE(decodeZstdObject(row.input, row.expected, out, &error));
      EXPECT_EQ(error, row.error);
      EXPECT_TRUE(out.empty());
      // Fed in pieces as they arrive (the smallest that holds a frame header, and larger), alike.
      for(const std::size_t piece : {std::size_t(18), std::size_t(4096), std::size_t(1) << 20})
      {
         std::string pieces = "stale", text;
         EXPECT_FALSE(decodeZstdInPieces(row.input, row.expected, piece, pieces, text)) << piece;
         EXPECT_EQ(text, row.error) << piece;
         EXPECT_TRUE(pieces.empty());
      }
   }
   for(const std::size_t piece : {std::size_t(18), std::size_t(4096)})
   {
      std::string pieces, text;
      // The content goes through whole even in pieces of 18 bytes, far smaller than the window of
      // 2^23.
      EXPECT_TRUE(decodeZstdInPieces(frameWithoutSize(big, 23), std::int64_t(big.size()), piece, pieces, text)) << text;
      EXPECT_EQ(pieces, big);
   }
   std::string out, error;
   EXPECT_TRUE(decodeZstdObject(frame, 11, out, &error));
   EXPECT_EQ(out, eleven);
   // The error text is optional: a null pointer is accepted.
   EXPECT_TRUE(decodeZstdObject(frameWithoutSize(eleven), 11, out, nullptr));
   EXPECT_EQ(out, eleven);
   EXPECT_TRUE(decodeZstdObject(frameWithoutSize(big, 23), std::int64_t(big.size()), out, nullptr));
   EXPECT_EQ(out, big);
}

TEST(ObjectDecoding, digestTakenOnTheWayCoversEveryByteOnce)
{
   // The odd 12345 bytes leave a last stretch shorter than the others, which a digest taken block
   // by block could easily miss.
   std::string big((5 << 20) + 12345, '\0');
   for(std::size_t i = 0; i < big.size(); ++i) big[i] = char((i * 2654435761u) >> 11);
   // One frame declares its content size and the other does not, so the digest is checked for both
   // kinds.
   for(const std::string &frame : {PatcherTest::zstdOf(big), frameWithoutSize(big, 23)})
   {
      // decodeFrameInto writes into memory of the caller, so the string needs its full length
      // beforehand.
      std::string out(big.size(), '\0'), error;
      ContentHash digest;
      ASSERT_TRUE(decodeFrameInto(frame, out.data(), out.size(), &digest, error)) << error;
      EXPECT_EQ(out, big);
      // Hashing the finished buffer in one go gives the reference. A byte left out or counted
      // twice on the way would change the digest.
      EXPECT_EQ(digest.hex(), sha256Hex(big.data(), big.size()));
   }
}

TEST(ObjectDigest, bufferHashAndHexForm)
{
   // These two are the well-known SHA-256 values of "abc" and of empty input.
   EXPECT_EQ(sha256Hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
   EXPECT_EQ(sha256Hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
   unsigned char digest[32];
   // The steps of nine give small values, which show that each byte takes two digits ("00", "09"),
   // and large ones up to "fc". The last is 31 * 9 = 279, which wraps to 23 and prints as "17".
   for(int i = 0; i < 32; ++i) digest[i] = static_cast<unsigned char>(i * 9);
   EXPECT_EQ(digestToHex(digest), "0009121b242d363f48515a636c757e879099a2abb4bdc6cfd8e1eaf3fc050e17");
}

vnhinstall::ManifestEntry entryFor(const PatcherTest::BuildFile &file)
{
   vnhinstall::ManifestEntry entry = PatcherTest::entryOf(file.path, file.content);
   // A zsize of 0 marks an object stored uncompressed. For the others the content is compressed
   // again just to learn its length, which must equal that of the published object.
   entry.zsize  = file.compress ? PatcherTest::zstdOf(file.content).size() : 0;
   entry.exec   = file.exec;
   return entry;
}

// A download phase over a folder build, run to its end.
struct Phase {
   Phase(const BuildOrigin &build, const InstallFolder &install, const std::vector<vnhinstall::ManifestEntry> &list)
      : shared(list, status)
   {
      shared.origin     = build.origin();
      shared.installDir = install.dir();
      resolveFinalPath(install.dir(), shared.resolvedInstallDir);
      shared.cancel     = &cancel;
      // Counts the calls and really makes the folder, so a test can check either. The lambda
      // refers to the install folder and to this object, and both must stay in place while the
      // phase runs.
      shared.makeIncomplete = [this, &install] { ++incompleteCalls; return makeDir(install.dir() + "/.vnh-patch-incomplete"); };
      shared.progress   = [this](const PatchStatus &s) { progressCalls += s.phase == "downloading"; };
      status.phase      = "downloading";
   }
   bool run() { return runDownloadPhase(shared); }
   // Declared before shared, which is given it in the constructor: members are constructed in the
   // order of their declaration.
   PatchStatus       status;
   std::atomic<bool> cancel{false};
   std::atomic<int>  incompleteCalls{0}; // the workers call the once-only action at the same time
   int               progressCalls = 0;
   DownloadPhase     shared;
};

struct DownloadTest : ::testing::Test {
   void SetUp() override
   {
      PatcherTest::addDemoFiles(build);
      build.publish();
      // The list keeps the order of build.files, so the same index means the same file in both.
      // Later tests rely on it when they use list[1] for Bin/Data/raw.bin.
      for(const auto &file : build.files) list.push_back(entryFor(file));
   }
   BuildOrigin build;
   InstallFolder install;
   std::vector<vnhinstall::ManifestEntry> list;
};

TEST_F(DownloadTest, placesEveryObjectCompressedOrNotWithTheExecutableMarked)
{
   Phase phase(build, install, list);
   ASSERT_TRUE(phase.run());
   EXPECT_FALSE(phase.shared.failed.load()) << phase.shared.firstError;
   for(const auto &file : build.files) EXPECT_EQ(install.read(file.path), file.content) << file.path;
   EXPECT_EQ(phase.status.filesDone, 4);
   // The byte count follows what is transferred, not the size of the placed files, so the expected
   // sum is taken over wireSize.
   std::int64_t wire = 0;
   for(const auto &entry : list) wire += wireSize(entry);
   EXPECT_EQ(phase.status.bytesDone, wire);
   // Every buffer taken during the run has been given back.
   EXPECT_EQ(phase.shared.liveBytes.load(), 0);
   EXPECT_TRUE(install.has(".vnh-patch-incomplete"));
   struct stat info;
   ASSERT_EQ(stat((install.dir() + "/client").c_str(), &info), 0);
   EXPECT_TRUE(info.st_mode & S_IXUSR);
   ASSERT_EQ(stat((install.dir() + "/Bin/Data/raw.bin").c_str(), &info), 0);
   EXPECT_FALSE(info.st_mode & S_IXUSR);
   EXPECT_EQ(objectPath(list[1]), "files/" + list[1].sha256); // stored uncompressed: no ".zst"
}

// In a process whose address space has room for about one more thread stack: some workers start,
// the rest cannot, and the phase fails after joining the ones that did.
[[noreturn]] void phaseWithWorkersShort(Phase &phase)
{
   // A separate exit code, so a limit that could not be set is not mistaken for the expected end.
   if(!TG::Fixture::LimitAddressSpace(12u << 20)) std::_Exit(4); // one 8 MiB stack, not two
   const bool started = phase.run();
   std::fprintf(stderr, "started %d failed %d key %s\n", started, phase.shared.failed.load(), phase.shared.firstError.c_str());
   // Leaves at once, without running destructors or exit handlers in a process that is short of
   // address space.
   std::_Exit(0);
}

TEST_F(DownloadTest, aWorkerThatCannotStartFailsThePhase)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
   GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
   // With an empty list no download can fail, so the error can come only from the threads that did
   // not start.
   Phase phase(build, install, {});
   // The statement runs in a child process, which keeps the address space limit away from the
   // other tests. The text is matched against what the child printed to stderr.
   EXPECT_EXIT(phaseWithWorkersShort(phase), ::testing::ExitedWithCode(0), "started 0 failed 1 key launcher.patch.download_failed");
}

TEST_F(DownloadTest, aFlippedBitIsRejectedAndNothingIsWritten)
{
   // This object is stored uncompressed, so the flipped bit reaches the SHA-256 comparison. In a
   // compressed one the decoder might complain first.
   std::string raw = build.read("files/" + list[1].sha256);
   raw[0] ^= 1;
   build.write("files/" + list[1].sha256, raw);
   const std::vector<vnhinstall::ManifestEntry> one = {list[1]};
   Phase phase(build, install, one);
   LauncherTest::LogCapture log;
   phase.run();
   EXPECT_EQ(phase.shared.firstError, "launcher.patch.corrupt");
   EXPECT_TRUE(log.mentions("[patcher] files/" + list[1].sha256 +
                            " (Bin/Data/raw.bin): SHA-256 does not match the manifest - rejected, nothing written"));
   EXPECT_FALSE(install.has("Bin/Data/raw.bin"));
   EXPECT_FALSE(install.has("Bin/Data/raw.bin.part"));
   // The marker folder is not asked for either: the object is refused before anything would be
   // written.
   EXPECT_EQ(phase.incompleteCalls.load(), 0);
}

TEST_F(DownloadTest, retriesPauseOneTwoFourSecondsThenPlace)
{
   const std::string object = "files/" + list[1].sha256;
   const std::string content = build.read(object);
   std::filesystem::remove(build.path / object);
   // With a single object only one download can be pausing, so a plain int is enough for the slice
   // count.
   const std::vector<vnhinstall::ManifestEntry> one = {list[1]};
   Phase phase(build, install, one);
   // A pause is cut into ten slices per second: 10, 20 and 40 for the pauses of one, two and four
   // seconds. The test replaces the slice with its own function, so no real time passes.
   int slices = 0;
   // The object appears during the third pause, so the fourth attempt finds it.
   phase.shared.pauseSlice = [&] { if(++slices == 10 + 20 + 40) build.write(object, content); };
   LauncherTest::LogCapture log;
   phase.run();
   // Exactly 70, so no pause follows the fourth attempt once it has found the object.
   EXPECT_EQ(slices, 70);
   EXPECT_EQ(phase.shared.firstError, "");
   for(int n = 1; n <= 3; ++n) EXPECT_EQ(log.count("[patcher] retry " + std::to_string(n) + " for " + object), 1);
   EXPECT_EQ(install.read("Bin/Data/raw.bin"), build.files[1].content);
}

TEST_F(DownloadTest, fourFailedAttemptsFailTheRunAndACancelInAPauseDoesNot)
{
   for(const auto &entry : list) std::filesystem::remove(build.path / objectPath(entry));
   {
      Phase phase(build, install, list);
      // Does nothing, so the pauses between the attempts take no time.
      phase.shared.pauseSlice = [] {};
      phase.run();
      EXPECT_EQ(phase.shared.firstError, "launcher.patch.download_failed");
   }
   Phase phase(build, install, list);
   // The cancel arrives while a worker waits between two attempts, the moment at which a lost
   // object could be taken for a failure.
   phase.shared.pauseSlice = [&] { phase.cancel = true; };
   phase.run();
   // A cancelled run is not a failed one: no error key is set, although every object was missing.
   EXPECT_FALSE(phase.shared.failed.load());
   EXPECT_EQ(phase.shared.firstError, "");
}

TEST_F(DownloadTest, inFlightStaysWithinTheBudgetAndALargerObjectRunsAlone)
{
   std::vector<vnhinstall::ManifestEntry> many;
   for(int i = 0; i < 40; ++i)
   {
      // The lengths run from 5000 to 5039, so no two contents are alike and each file has an
      // object of its own. Every second one is compressed.
      PatcherTest::BuildFile file{"many/f" + std::to_string(i), std::string(5000 + i, char('a' + i % 26)), "", i % 2 == 0, false};
      build.files.push_back(file);
      many.push_back(entryFor(file));
   }
   // Published a second time, because SetUp did so before these files were added.
   build.publish();
   std::int64_t largest = 0;
   for(const auto &entry : many) largest = std::max(largest, reservation(entry));
   {
      Phase phase(build, install, many);
      // Room for three of the largest objects at once, so the workers must wait for each other and
      // the peak can be held against the limit.
      phase.shared.budget = 3 * largest;
      phase.run();
      EXPECT_EQ(phase.status.filesDone, 40);
      EXPECT_LE(phase.shared.peakInFlight, 3 * largest);
   }
   Phase phase(build, install, many);
   phase.shared.budget = 1000; // every object is over it: each goes alone, in one range
   phase.run();
   EXPECT_EQ(phase.status.filesDone, 40);
   // The budget itself cannot be the bound here, because one object already exceeds it. The peak
   // may reach one object and the decoder's memory, but not two objects.
   EXPECT_LE(phase.shared.peakInFlight, largest + pieceDecoderBytes());
   // Skips the demo files at the front; the 40 new ones were appended after them.
   for(std::size_t i = build.files.size() - 40; i < build.files.size(); ++i)
      EXPECT_EQ(install.read(build.files[i].path), build.files[i].content) << build.files[i].path;
}

// Partly compressible: runs of one byte between stretches of noise.
std::string mixedContent(std::size_t size, unsigned seed)
{
   std::string text(size, '\0');
   // The seed fixes the whole sequence, so the same size and seed always give the same bytes.
   std::uint32_t x = seed * 2654435761u + 1;
   for(std::size_t i = 0; i < size; ++i)
   {
      // Unsigned arithmetic wraps at 32 bits by definition, so the sequence does not depend on the
      // platform. It advances in the letter stretches too, where its value is not used.
      x = x * 1664525u + 1013904223u;
      // Stretches of 4096 bytes alternate. The first is noise from the top byte of x, bytes 4096
      // to 8191 are all 'a', then comes noise again, and bytes 12288 to 16383 are all 'b'.
      text[i] = (i / 4096) % 2 ? char('a' + (i / 8192) % 26) : char(x >> 24);
   }
   return text;
}

constexpr std::int64_t TestPiece = 262144;

// A few small objects around one over the budget, which goes alone in ranges of TestPiece.
struct OverBudgetTest : ::testing::Test {
   // Can be called more than once in a test: it empties the files and the list first, then
   // publishes the new set.
   void build(bool compressed, std::size_t size)
   {
      origin.files.clear();
      for(int i = 0; i < 6; ++i)
         origin.files.push_back({"small/s" + std::to_string(i), std::string(3000 + i, char('k' + i)), "", i % 2 == 0, false});
      // Put in the middle, at index 3, with three small files before it and three after. The big
      // accessor and origin.files[3] depend on this place.
      origin.files.insert(origin.files.begin() + 3, {"Bin/big.pak", mixedContent(size, 7), "", compressed, false});
      origin.publish();
      list.clear();
      for(const auto &file : origin.files) list.push_back(entryFor(file));
   }
   const vnhinstall::ManifestEntry &big()const { return list[3]; }
   // Returned through a pointer because a Phase cannot be moved: its lambdas hold its address and
   // it has atomic members.
   std::unique_ptr<Phase> phase()
   {
      auto made = std::make_unique<Phase>(origin, install, list);
      made->shared.budget     = 65536;
      made->shared.pieceBytes = TestPiece;
      return made;
   }
   BuildOrigin origin;
   InstallFolder install;
   std::vector<vnhinstall::ManifestEntry> list;
};

TEST_F(OverBudgetTest, aLargerObjectRunsAloneInPiecesHoldingOnePiecePlusTheDecoder)
{
   // Uncompressed, the piece is all it holds, and nothing else is in flight beside it.
   for(const bool compressed : {false, true})
   {
      SCOPED_TRACE(compressed ? "compressed" : "stored");
      build(compressed, 12u << 20);
      // Makes sure the object is far larger than one piece, more than eight times 262144 bytes.
      // Otherwise a peak of one piece would prove little.
      ASSERT_GT(reservation(big()), 8 * TestPiece);
      auto run = phase();
      LauncherTest::LogCapture log;
      ASSERT_TRUE(run->run());
      ASSERT_EQ(run->shared.firstError, "") << log.all();
      for(const auto &file : origin.files) EXPECT_EQ(install.read(file.path), file.content) << file.path;
      EXPECT_FALSE(install.has("Bin/big.pak.part"));
      // Compressed, the decoder's memory comes on top and only an upper bound is checked. Stored,
      // the peak must equal one piece, so any small object in flight at the same time would show.
      if(compressed) EXPECT_LE(run->shared.peakInFlight, TestPiece + pieceDecoderBytes());
      else EXPECT_EQ(run->shared.peakInFlight, TestPiece);
      EXPECT_LT(run->shared.peakInFlight, reservation(big()));
      EXPECT_EQ(run->shared.inFlight, 0);
      EXPECT_EQ(run->shared.liveBytes.load(), 0);
      // The big object and the six small ones.
      EXPECT_EQ(run->status.filesDone, 7);
      std::int64_t wire = 0;
      for(const auto &entry : list) wire += wireSize(entry);
      EXPECT_EQ(run->status.bytesDone, wire);
   }
}

TEST_F(OverBudgetTest, aCorruptByteInARangedObjectLeavesNoPartAndNoTarget)
{
   for(const bool compressed : {false, true})
   {
      SCOPED_TRACE(compressed ? "compressed" : "stored");
      build(compressed, 2u << 20);
      std::string raw = origin.read(objectPath(big()));
      // The length stays the same, so the transfer itself looks complete and only the content is
      // wrong.
      raw[raw.size() / 2] ^= 0x20;
      origin.write(objectPath(big()), raw);
      auto run = phase();
      LauncherTest::LogCapture log;
      run->run();
      EXPECT_EQ(run->shared.firstError, "launcher.patch.corrupt");
      // A stored object has only its digest to give it away. In the compressed one the decoder
      // stumbles over the damage first, and since its exact words depend on the place, only the
      // start of the line is compared.
      if(!compressed)
         EXPECT_TRUE(log.mentions("[patcher] " + objectPath(big()) +
                                  " (Bin/big.pak): SHA-256 does not match the manifest - rejected, nothing written"));
      else EXPECT_TRUE(log.mentions("[patcher] " + objectPath(big()) + " (Bin/big.pak): zstd: ")) << log.all();
      EXPECT_FALSE(install.has("Bin/big.pak"));
      EXPECT_FALSE(install.has("Bin/big.pak.part"));
      // The reservation must be given back after a failure too, or objects waiting for room in the
      // budget would never get it.
      EXPECT_EQ(run->shared.inFlight, 0);
   }
}

// Objects above their share of the budget stream through a ring of 64 KiB beside the small ones held
// whole: each streamed object counts the ring (and the decoder when compressed), not its size.
TEST_F(OverBudgetTest, anObjectAboveItsShareStreamsThroughTheRingAndHoldsOnlyTheRingAndTheDecoder)
{
   for(const bool compressed : {false, true})
   {
      SCOPED_TRACE(compressed ? "compressed" : "stored");
      build(compressed, 3u << 20);
      const std::int64_t share = 65536 + (compressed ? pieceDecoderBytes() : 0);
      // Alone, the big object's share can be checked exactly. With the small ones beside it the
      // peak depends on how the workers overlap, so there is only an upper bound.
      for(const bool alone : {true, false})
      {
         const std::vector<vnhinstall::ManifestEntry> one = {big()};
         // Built directly and not through phase(), which would lower the budget to 65536 and send
         // the object through ranges instead of the ring.
         Phase run(origin, install, alone ? one : list);
         // The small objects, of about 3000 bytes, lie below this mark and are still held whole.
         run.shared.streamFrom = 65536;
         run.shared.ringBytes  = 65536;
         LauncherTest::LogCapture log;
         ASSERT_TRUE(run.run());
         ASSERT_EQ(run.shared.firstError, "") << log.all();
         for(const auto &file : origin.files)
         {
            // In the run with the single entry the small files are not part of the list, so they
            // are not looked at.
            if(!alone || file.path == "Bin/big.pak") { EXPECT_EQ(install.read(file.path), file.content) << file.path; }
         }
         EXPECT_FALSE(install.has("Bin/big.pak.part"));
         if(alone) EXPECT_EQ(run.shared.peakInFlight, share);
         else
         {
            // Beside it, at most the two sets of blocks each worker keeps for the small ones.
            std::int64_t small = 0;
            // The largest reservation among the small objects, which stands for each of their
            // blocks in the bound below.
            for(const auto &entry : list) if(entry.path != "Bin/big.pak") small = std::max(small, reservation(entry));
            EXPECT_LE(run.shared.peakInFlight, share + 2 * DownloadWorkers * small);
         }
         EXPECT_EQ(run.shared.inFlight, 0);
         EXPECT_EQ(run.shared.liveBytes.load(), 0);
         EXPECT_EQ(run.status.filesDone, alone ? 1 : 7);
         std::int64_t wire = 0;
         for(const auto &entry : alone ? one : list) wire += wireSize(entry);
         EXPECT_EQ(run.status.bytesDone, wire);
      }
   }
}

TEST_F(OverBudgetTest, framesFedPieceByPieceGiveTheDecodersTexts)
{
   build(true, 300000);
   const std::string content = origin.files[3].content;
   const std::string frame   = PatcherTest::zstdOf(content);
   struct Row { const char *name; std::string object; std::uint64_t size; const char *error; };
   // Each object differs from what its entry says in one way. In the first row the frame is sound
   // and holds 300000 bytes, while the entry claims 300001.
   const std::vector<Row> rows = {
      {"declared for one byte less", frame, content.size() + 1,
       "zstd frame holds 300000 bytes, the manifest says 300001"},
      {"trailing byte", frame + "x", content.size(), "trailing bytes after the zstd frame"},
      {"truncated", frame.substr(0, frame.size() - 3), content.size(), "zstd frame is truncated"},
      {"undeclared, too long", frameWithoutSize(content + "!"), content.size(), "zstd frame holds more bytes than the manifest says"},
      {"undeclared, too short", frameWithoutSize(content.substr(1)), content.size(), "zstd frame holds fewer bytes than the manifest says"},
      {"not a frame", std::string(5000, 'n'), content.size(), "not a zstd frame"},
   };
   // In ranges of an object over the budget, and streamed through a ring within it.
   for(const bool streamed : {false, true})
   for(const Row &row : rows)
   {
      SCOPED_TRACE(std::string(row.name) + (streamed ? ", streamed" : ", in ranges"));
      // A copy of the big entry keeps its path and digest, so the row's object replaces the
      // published one under the same name.
      vnhinstall::ManifestEntry entry = big();
      // Set to the real length of the row's object, so the transfer finds nothing wrong and the
      // fault is left for the decoder.
      entry.zsize = row.object.size();
      entry.size  = row.size;
      origin.write(objectPath(entry), row.object);
      const std::vector<vnhinstall::ManifestEntry> one = {entry};
      Phase run(origin, install, one);
      if(streamed)
      {
         // A mark of 0 sends the object through the ring whatever its size.
         run.shared.streamFrom = 0;
         run.shared.ringBytes  = 65536;
      }
      else
      {
         // Every object here is larger than 1000 bytes and so goes in ranges. Even the shortest,
         // the 5000 bytes that are no frame, needs two: 4096 and 904.
         run.shared.budget     = 1000;
         run.shared.pieceBytes = 4096;
      }
      LauncherTest::LogCapture log;
      run.run();
      EXPECT_EQ(run.shared.firstError, "launcher.patch.corrupt");
      // The texts are the ones decodeZstdObject gives for a whole frame, so a fault reads the same
      // whichever way the object came.
      EXPECT_TRUE(log.mentions("[patcher] " + objectPath(entry) + " (Bin/big.pak): " + row.error)) << log.all();
      EXPECT_FALSE(install.has("Bin/big.pak.part"));
      EXPECT_FALSE(install.has("Bin/big.pak"));
   }
}

} // namespace
