// The sound bank over the fixture tool's files and over data stored directly: keys, skipped and
// remembered names, hits that read as raw PCM, and the eviction of the least recently used.
#include "Engine/TempFolder.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Sound/SoundBank.h"
#include "Sound/SoundStream.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace TG;

namespace {

using Bytes = std::vector<Byte>;

std::string Fixture(const std::string &name) { return std::string(SOUND_FIXTURES) + "/" + name; }

// A file that cannot be opened gives an empty vector, as the iterator is at its end at once.
Bytes FileBytes(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Reads in parts of 4096 bytes until a read returns 0 or less, so it also ends on a failed read.
Bytes ReadAll(SoundStream &s)
{
   Bytes all, part(4096);
   for(Int n; (n = s.read(part.data(), Int(part.size()))) > 0;) all.insert(all.end(), part.begin(), part.begin() + n);
   return all;
}

// Filled by Collect, which is a plain function and can keep its lines only in a global. SetUp
// clears it before each test.
std::vector<std::string> Logged;
void Collect(const Str &line)
{
   std::string s = ToUTF8(line).data();
   // Drops one line end, so that the tests can compare whole lines.
   if(!s.empty() && s.back() == '\n') s.pop_back();
   Logged.push_back(s);
}

int CountStarting(const std::string &head)
{
   int n = 0;
   // Searching backwards from position 0 can match only at the start, which makes this a prefix
   // test without scanning the line.
   for(const std::string &l : Logged) n += l.rfind(head, 0) == 0;
   return n;
}

// Debug lines on and captured, the store switch on; everything put back and the bank emptied.
struct SoundBankTest : testing::Test {
   void SetUp() override
   {
      SoundStreamCallbacksFill();
      // Copied into a string before setenv, because the pointer from getenv may no longer be valid
      // after the variable changes.
      if(const char *v = std::getenv("TG_SND_DEBUG")) previousDebug = v;
      setenv("TG_SND_DEBUG", "1", 1);
      // Has to follow the change of the variable, here and in TearDown, so that the bank looks at
      // the new value.
      SoundBankDebugForget();
      previousHook = LogHook.load();
      logName = GetLogName();
      Logged.clear();
      LogHook = Collect;
      SetLogName(Str());
      SoundBank.setStore(true);
   }
   void TearDown() override
   {
      // The switch goes off before the bank is emptied, and the log hook stays in place until both
      // are done.
      SoundBank.setStore(false);
      SoundBank.del();
      LogHook = previousHook;
      SetLogName(logName);
      if(previousDebug.empty()) unsetenv("TG_SND_DEBUG");
      else setenv("TG_SND_DEBUG", previousDebug.c_str(), 1);
      SoundBankDebugForget();
   }

   // Stores size bytes of PCM under the name as a decode would hand them over.
   static SoundBankEntry *Store(const std::string &name, Int size)
   {
      // Only the number of bytes matters to these tests, so the contents are not filled in.
      Mems<Byte> data;
      data.setNum(size);
      // One 16-bit channel at 8000 Hz makes 128000 bits a second, and the total is the size in
      // bytes.
      SoundStreamFormat format{2, 1, 2, 8000, 128000, size};
      return SoundBank.store(Str(name.c_str()), data, format);
   }

   std::string previousDebug;
   LogHookFunc previousHook = nullptr;
   Str         logName;
};

TEST_F(SoundBankTest, keysFoldLetterCaseButKeepSeparators)
{
   // "Ab/" and "aB/" share one key, while a backslash in place of the slash gives another. This
   // differs from the sound-name table, which treats both separators alike.
   EXPECT_EQ(SoundBankKey(Str("Ab/")), 0xCFAD661551D57941ull);
   EXPECT_EQ(SoundBankKey(Str("aB/")), 0xCFAD661551D57941ull);
   EXPECT_NE(SoundBankKey(Str("ab\\")), 0xCFAD661551D57941ull);

   Fixture::TempFolder folder;
   std::filesystem::create_directory(folder.path / "Sfx");
   std::filesystem::copy_file(Fixture("pcm16_stereo.wav"), folder / "Sfx/Click.wav");
   std::string name = folder / "Sfx/Click.wav", upper = name, back = name;
   // Raises the whole path, folders included. The open below can then succeed only through the
   // bank's key.
   for(char &c : upper) c = char(std::toupper(c));
   for(char &c : back) if(c == '/') c = '\\';

   SoundStream first, shouted, slashed;
   ASSERT_TRUE(first.open(Str(name.c_str())));
   ASSERT_TRUE(shouted.open(Str(upper.c_str()))); // no such file on disk: only the bank has it
   EXPECT_EQ(shouted.bankEntry, first.bankEntry);
   EXPECT_EQ(SoundBank.entries(), 1);
   // The line shows the name as it was asked for, not the one the entry was stored under.
   EXPECT_EQ(Logged.back(), "[Snd] bank hit \"" + upper + "\"");
   // The result is not checked, since it depends on how the platform treats backslashes. What
   // counts is that no entry is shared and the number of hits stays at 1.
   slashed.open(Str(back.c_str()));
   EXPECT_NE(slashed.bankEntry, first.bankEntry);
   EXPECT_EQ(CountStarting("[Snd] bank hit "), 1);
}

TEST_F(SoundBankTest, skippedNamesAreRememberedAndStillOpenNormally)
{
   // The first file decodes to 3 MiB and is too large to keep, the second cannot be opened at all.
   // Both are remembered as skipped, but only the first still opens, straight from its file.
   const struct { std::string file, reason; bool opens; } cases[] = {
      {"bank_3mib.wav", "(3145728 bytes)", true},
      {"no_such_file.wav", "(open failed)", false},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.file);
      // Needed so that Logged[0] below is the first line of this case.
      Logged.clear();
      const std::string path = Fixture(c.file);
      for(int i = 0; i < 3; i++)
      {
         SoundStream s;
         EXPECT_EQ(s.open(Str(path.c_str())), c.opens);
         EXPECT_EQ(s.bankEntry, nullptr);
         if(c.opens) { EXPECT_EQ(s.kind, SOUND_STREAM_PCM); }
      }
      ASSERT_EQ(CountStarting("[Snd] bank skip "), 1); // decoded once, then remembered
      EXPECT_EQ(Logged[0], "[Snd] bank skip \"" + path + "\" " + c.reason);
      EXPECT_TRUE(SoundBank.rejected(Str(path.c_str())));
   }
   // Remembered names are neither entries nor counted in the usage.
   EXPECT_EQ(SoundBank.entries(), 0);
   EXPECT_EQ(SoundBank.usage(), 0);
}

TEST_F(SoundBankTest, aHitReadsTheDecodedPcmAndHoldsTheEntryUntilClosed)
{
   // 4410 stereo 16-bit frames: 17640 bytes, 17 KB; the FLAC file holds 20000 such frames.
   const struct { std::string file, pcm, storeLine; Byte channels; Int rate; } cases[] = {
      {"pcm16_stereo.wav", "pcm16_stereo.pcm", " (17 KB, usage 17 KB)", 2, 44100},
      {"flac16.flac",      "flac16.pcm",       " (78 KB, usage 95 KB)", 2, 44100},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.file);
      const std::string path = Fixture(c.file);
      const Bytes pcm = FileBytes(Fixture(c.pcm));
      {
         // Lives in its own block so that it is closed before the hit, leaving the hit as the one
         // reference counted below.
         SoundStream stored;
         ASSERT_TRUE(stored.open(Str(path.c_str())));
         EXPECT_EQ(Logged.back(), "[Snd] bank store \"" + path + "\"" + c.storeLine);
      }
      SoundStream hit;
      ASSERT_TRUE(hit.open(Str(path.c_str())));
      EXPECT_EQ(Logged.back(), "[Snd] bank hit \"" + path + "\"");
      auto *const entry = static_cast<SoundBankEntry *>(hit.bankEntry);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->references, 1);
      EXPECT_EQ(hit.kind, SOUND_STREAM_PCM);
      EXPECT_EQ(hit.format.total, Long(pcm.size()));
      EXPECT_EQ(hit.format.channels, c.channels);
      EXPECT_EQ(hit.format.rate, c.rate);
      // Two channels of two bytes each.
      EXPECT_EQ(hit.format.blockAlign, 4);
      EXPECT_EQ(ReadAll(hit), pcm);
      // Positions are in bytes: 8 is the start of the third 4-byte frame.
      ASSERT_TRUE(hit.seek(8));
      Byte four[4];
      ASSERT_EQ(hit.read(four, 4), 4);
      EXPECT_EQ(Bytes(four, four + 4), Bytes(pcm.begin() + 8, pcm.begin() + 12));
      hit.del();
      // The entry may still be read here, because closing the stream gives up its reference while
      // the bank keeps the entry.
      EXPECT_EQ(entry->references, 0);
   }
}

TEST_F(SoundBankTest, aSecondStoreOfOneNameKeepsTheFirstEntry)
{
   SoundBankEntry *const first = Store("twice", 1000);
   // The names differ only in case, so they have one key. The 3000 bytes are dropped, the caller
   // gets the existing entry, and the usage stays at 1000.
   SoundBankEntry *const second = Store("TWICE", 3000);
   EXPECT_EQ(second, first);
   EXPECT_EQ(first->data.elms(), 1000);
   EXPECT_EQ(SoundBank.usage(), 1000);
}

TEST_F(SoundBankTest, storingPastTheLimitEvictsTheLeastRecentlyUsedUnreferencedEntries)
{
   // 128 entries of 512 KiB fill the 64 MiB exactly; e0, the oldest, is being read.
   Store("e0", 512 << 10);
   // Holds a reference to e0 until the end of the test, which makes the oldest entry one that
   // cannot be evicted.
   SoundStream reading;
   ASSERT_TRUE(reading.open(Str("e0")));
   for(int i = 1; i < 128; i++) Store("e" + std::to_string(i), 512 << 10);
   EXPECT_EQ(SoundBank.usage(), Long(64) << 20);
   // Usage equal to the limit is allowed; only going past it evicts.
   EXPECT_EQ(CountStarting("[Snd] bank evict "), 0);

   Logged.clear();
   // The entry goes in first and room is made afterwards: 65536 + 1024 = 66560 KB, less e1 is
   // 66048, less e2 is 65536. That is the limit, so e3 stays.
   SoundBankEntry *const big = Store("big", 1 << 20);
   ASSERT_EQ(Logged.size(), 3u);
   EXPECT_EQ(Logged[0], "[Snd] bank store \"big\" (1024 KB, usage 66560 KB)");
   EXPECT_EQ(Logged[1], "[Snd] bank evict \"e1\" (512 KB, usage 66048 KB)");
   EXPECT_EQ(Logged[2], "[Snd] bank evict \"e2\" (512 KB, usage 65536 KB)");
   EXPECT_EQ(SoundBank.usage(), Long(64) << 20);
   // The lookups are made under the bank's lock. The guard is declared after the reading stream
   // and so is destroyed first, which frees the lock before that stream closes.
   const ScopedSyncLock guard(SoundBank.lock);
   EXPECT_EQ(SoundBank.find(Str("big")), big);
   EXPECT_NE(SoundBank.find(Str("e0")), nullptr);
   EXPECT_EQ(SoundBank.find(Str("e1")), nullptr);
   EXPECT_NE(SoundBank.find(Str("e3")), nullptr);
}

TEST_F(SoundBankTest, withEveryEntryReferencedUsageStaysAboveTheLimitUntilALaterStore)
{
   // A deque grows without moving its elements, so the open streams stay where they are.
   std::deque<SoundStream> readers;
   for(int i = 0; i < 64; i++)
   {
      Store("r" + std::to_string(i), 1 << 20);
      ASSERT_TRUE(readers.emplace_back().open(Str(("r" + std::to_string(i)).c_str())));
   }
   Store("late", 1 << 20); // only the new entry is unreferenced, and it never evicts itself
   EXPECT_EQ(SoundBank.usage(), Long(65) << 20);
   EXPECT_EQ(CountStarting("[Snd] bank evict "), 0);

   // Closing the streams evicts nothing by itself. The usage stays at 65 MiB until the next store
   // looks for room.
   readers.clear();
   Logged.clear();
   // Brings the usage to 66 MiB, or 67584 KB, so two entries of 1024 KB must go. The oldest, r0
   // and r1, are now free to leave.
   Store("later", 1 << 20);
   ASSERT_EQ(Logged.size(), 3u);
   EXPECT_EQ(Logged[1], "[Snd] bank evict \"r0\" (1024 KB, usage 66560 KB)");
   EXPECT_EQ(Logged[2], "[Snd] bank evict \"r1\" (1024 KB, usage 65536 KB)");
   EXPECT_EQ(SoundBank.usage(), Long(64) << 20);
}

// The file still opens and plays from disk, but the bank neither stores it, nor remembers it as
// skipped, nor logs a line.
TEST_F(SoundBankTest, withTheStoreSwitchOffEveryLookupMisses)
{
   SoundBank.setStore(false);
   const std::string path = Fixture("pcm16_stereo.wav");
   SoundStream s;
   ASSERT_TRUE(s.open(Str(path.c_str())));
   EXPECT_EQ(s.bankEntry, nullptr);
   EXPECT_EQ(SoundBank.entries(), 0);
   EXPECT_FALSE(SoundBank.rejected(Str(path.c_str())));
   EXPECT_TRUE(Logged.empty());
}

} // namespace
