/*
 * Checks how several mounted paks behave as one tree of names: later paks override earlier ones,
 * removal entries hide names, and reads by name try the paks before the disk. The tests write
 * small archives into a temporary folder, mount them into the process-wide Paks set and read the
 * names back through File. Mounting normally rebuilds the merged tree at once, and an environment
 * variable makes the rebuild compare its result with a second way of building it. Further tests
 * compare the tree with a random model and read names from eight threads while paks are being
 * mounted.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Application/Application.h"
#include "Engine/File/PakFixture.h"
#include "Engine/TempFolder.h"
#include "File/DataPath.h"
#include "File/File.h"
#include "File/PakSet.h"
#include "File/PakSetLookup.h"
#include "Misc/Text.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>

using namespace TG;
using namespace TG::Fixture;

namespace {

// Every test starts and ends with an empty set: the set is the process's one.
struct PakSetTest : testing::Test {
   void SetUp   () override { Paks.del(); }
   // The data path and the environment variables outlive a test just as the set does, so they are
   // reset here to keep one test's settings out of the next.
   void TearDown() override { Paks.del(); SetDataPath(Str()); unsetenv("TG_PAK_REBUILD_VERIFY"); unsetenv("TG_LOG_INIT"); }

   // Writes the archive into the test's folder and returns its full path; nothing is mounted until
   // that path is passed to mount.
   std::string pak(const std::string &name, const Items &items, std::uint32_t version = 6)
   {
      const std::string path = folder / name;
      WriteBytes(path, BuildPak(items, version));
      return path;
   }
   static Bool mount(const std::string &path, Bool rebuild = true) { return Paks.add(Str(path.c_str()), nullptr, rebuild); }

   TempFolder folder;
};

// What opening by name gives: the bytes as text, or "-" when nothing opens.
std::string Read(const std::string &name)
{
   File f;
   if(!f.read(FromUTF8(name.c_str()))) return "-";
   // The string starts as zero bytes and the count returned by readBytes is not looked at, so a
   // short read shows up as a text that differs from the expected one.
   std::string s(size_t(f.size()), '\0');
   f.readBytes(s.data(), Int(s.size()));
   return s;
}

const PakSetNode *Node(CChar *path) { return Paks.find(path); } // single-threaded tests: no lock needed

// The index counts the paks in the order they were mounted, from 0.
const Pak *Mounted(Int i) { return Paks.paks[i]; }

} // namespace

TEST_F(PakSetTest, laterMountedPakOverridesName)
{
   const std::string a = pak("a.pak", {FileItem("data/x", "from A")}), b = pak("b.pak", {FileItem("data/x", "from B")});
   const struct { std::string first, second, expected; } cases[] = {{a, b, "from B"}, {b, a, "from A"}};
   // Both orders are tried, so the winner has to come from the order of mounting and not from the
   // file names or the contents.
   for(const auto &c : cases)
   {
      Paks.del();
      ASSERT_TRUE(mount(c.first));
      ASSERT_TRUE(mount(c.second));
      EXPECT_EQ(Read("data/x"), c.expected);
      // A lookup takes a backslash as a separator and ignores case, so this spelling must reach
      // the same entry.
      EXPECT_EQ(Read("DATA\\X"), c.expected);
   }
}

TEST_F(PakSetTest, removalHidesNameUntilALaterPakHasItAgain)
{
   ASSERT_TRUE(mount(pak("a.pak", {FileItem("data/x", "A"), FileItem("data/keep", "kept"), FileItem("old/y", "A")})));
   // The first removal names a single file, so its neighbour data/keep stays; the second names a
   // folder and hides old/y with it.
   ASSERT_TRUE(mount(pak("b.pak", {RemovalItem("data/x"), RemovalItem("old")})));
   EXPECT_FALSE(FindInPakSet(Str("data/x")));
   EXPECT_FALSE(FindInPakSet(Str("old")));
   EXPECT_FALSE(FindInPakSet(Str("old/y")));
   EXPECT_EQ(Read("data/keep"), "kept");
   ASSERT_TRUE(mount(pak("c.pak", {FileItem("data/x", "C"), FileItem("old/z", "C")})));
   EXPECT_EQ(Read("data/x"), "C");
   EXPECT_EQ(Read("old/z"), "C");
   EXPECT_EQ(Read("old/y"), "-"); // the folder came back with only what was mounted after its removal
}

TEST_F(PakSetTest, folderHoldsTheUnionOfItsChildren)
{
   ASSERT_TRUE(mount(pak("a.pak", {FileItem("data/a", "A")})));
   ASSERT_TRUE(mount(pak("b.pak", {FileItem("data/b", "B")})));
   const PakSetNode *data = Node(u"data");
   ASSERT_NE(data, nullptr);
   // Both paks have the folder, and its merged node belongs to the later one, while the children
   // below keep the pak they came from.
   EXPECT_EQ(data->pak, Mounted(1));
   ASSERT_EQ(data->childCount, 2);
   // Children lie side by side in Paks.nodes from firstChild on, sorted by name. The second index
   // is valid because the assertion above has made sure of two children.
   const PakSetNode &a = Paks.nodes[data->firstChild], &b = Paks.nodes[data->firstChild + 1];
   EXPECT_STREQ(Str8(a.entry->name).data(), "a");
   EXPECT_EQ(a.pak, Mounted(0));
   EXPECT_STREQ(Str8(b.entry->name).data(), "b");
   EXPECT_EQ(b.pak, Mounted(1));
   EXPECT_EQ(Read("data/a") + Read("data/b"), "AB");
}

TEST_F(PakSetTest, pakAddedWithoutRebuildStaysInvisibleUntilRebuild)
{
   ASSERT_TRUE(mount(pak("a.pak", {FileItem("x", "A")}), false));
   EXPECT_EQ(Paks.paks.elms(), 1);
   // The pak is already in the list, but lookups go through the merged tree, which has not been
   // built from it yet.
   EXPECT_EQ(Read("x"), "-");
   Paks.rebuild();
   EXPECT_EQ(Read("x"), "A");
}

TEST_F(PakSetTest, onlyFullyLoadedPaksAreMounted)
{
   // Version 4 keeps the data at the end, so dropping the last byte leaves the tables readable and
   // cuts only the data of x. Such a pak loads as truncated, which is not enough to be mounted.
   Bytes truncated = BuildPak({FileItem("x", "abc")}, 4);
   truncated.pop_back();
   WriteBytes(folder / "cut.pak", truncated);
   EXPECT_FALSE(mount(folder / "cut.pak"));
   EXPECT_FALSE(mount(folder / "missing.pak"));
   EXPECT_EQ(Paks.paks.elms(), 0);
   EXPECT_EQ(Read("x"), "-");

   setenv("TG_NO_MSG_BOX", "1", 1);
   App.flags = 0;
   // The death test's child makes a temporary folder of its own: only the file name is known here.
   EXPECT_EXIT(Paks.addOrFatal(Str((folder / "cut.pak").c_str())), testing::ExitedWithCode(255), testing::ContainsRegex("^Can't load Pak \"/[^\"]*/cut\\.pak\"\n"));
}

TEST_F(PakSetTest, logLinesOfMountingAndOfTheVerifiedRebuild)
{
   const std::string a = pak("a.pak", {FileItem("data/x", "1"), FileItem("readme", "2")}), b = pak("b.pak", {FileItem("data/y", "3")});
   setenv("TG_LOG_INIT", "", 1);
   setenv("TG_PAK_REBUILD_VERIFY", "1", 1);
   testing::internal::CaptureStderr();
   mount(a);
   mount(b);
   mount(folder / "missing.pak");
   // The counts include folders: a.pak has data, data/x and readme, which makes 3, and b.pak has
   // data and data/y, which makes 2. Merged, the folder data is shared, so 4 entries remain with
   // data and readme at the top. The missing pak causes no rebuild, hence no verify line after it.
   EXPECT_EQ(testing::internal::GetCapturedStderr(),
             Cat("PakSet.add(\"", a, "\") result=5 files=3\n"
                 "[pak] rebuild verify: SAME (3 files, 2 root; original 3, 2)\n"
                 "PakSet.add(\"", b, "\") result=5 files=2\n"
                 "[pak] rebuild verify: SAME (4 files, 2 root; original 4, 2)\n"
                 "PakSet.add(\"", folder / "missing.pak", "\") result=0 files=0\n"));

   unsetenv("TG_LOG_INIT");
   // Values other than 1 must leave the check off, so this rebuild prints nothing.
   for(const char *value : {"0", "", "yes"})
   {
      setenv("TG_PAK_REBUILD_VERIFY", value, 1);
      testing::internal::CaptureStderr();
      Paks.rebuild();
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << value;
   }
}

TEST_F(PakSetTest, verifiedRebuildReportsTreesThatDiffer)
{
   // Two top-level entries under one name: the single sort keeps the later, re-sorting after each pak keeps both.
   Bytes b = BuildPak({FileItem("a", "1"), FileItem("b", "2")});
   // A version 6 record takes 45 bytes and the records end the file, so this is where the last
   // one, entry 1, starts. Its 4-byte name index lies 2 bytes in.
   const size_t second = b.size() - 45;
   std::memcpy(b.data() + second + 2, b.data() + second - 45 + 2, 4); // entry 1 takes entry 0's name
   WriteBytes(folder / "twice.pak", b);
   setenv("TG_PAK_REBUILD_VERIFY", "1", 1);
   testing::internal::CaptureStderr();
   // The check only reports: the pak is mounted even though the two trees differ.
   ASSERT_TRUE(mount(folder / "twice.pak"));
   EXPECT_EQ(testing::internal::GetCapturedStderr(), "[pak] rebuild verify: DIFFERENT (1 files, 1 root; original 2, 2)\n");
}

// Random paks against a model: a path is visible from the last pak that has it after the last
// removal of the path or of any folder above it.
TEST_F(PakSetTest, mergedTreeMatchesTheModelOfOverridesAndRemovals)
{
   std::vector<std::string> files, folders = {"f0", "f1", "f1/s"};
   // Three folders with four names each, and "top" below, give 13 paths. The names mix upper case,
   // a dot and letters outside ASCII, so that sorting and conversion of names are tested too.
   for(const char *dir : {"f0/", "f1/", "f1/s/"})
      for(const char *leaf : {"a", "B", "c.txt", "\xC3\xA9t\xC3\xA9"}) files.push_back(Cat(dir, leaf));
   files.push_back("top");
   // True for q itself and for what lies below it. The added slash makes the match end at a whole
   // component: "f1/s/a" is under "f1", but "f10/a" would not be.
   const auto under = [](const std::string &path, const std::string &q) { return path == q || path.rfind(q + "/", 0) == 0; };

   setenv("TG_PAK_REBUILD_VERIFY", "1", 1);
   for(unsigned seed = 1; seed <= 12; seed++)
   {
      SCOPED_TRACE(seed);
      Paks.del();
      // The standard fixes the numbers mt19937 gives for a seed, so a failure comes back with the
      // seed shown in the trace.
      std::mt19937 random(seed);
      std::map<std::string, int> owner;              // visible path -> pak index
      std::map<std::string, int> cut;                // path -> index of its last removal
      std::vector<std::map<std::string, bool>> paks; // per pak: path -> is a file
      for(int p = 0; p < 5; p++)
      {
         Items items;
         std::set<std::string> used;
         // The content is the pak's index followed by the path, so the text read later tells which
         // pak won: "3f0/a" comes from pak 3.
         for(const std::string &f : files) if(random() % 2) { items.push_back(FileItem(f, Cat(p, f))); used.insert(f); }
         std::vector<std::string> candidates = folders;
         candidates.insert(candidates.end(), files.begin(), files.end());
         for(const std::string &q : candidates)
         {
            if(random() % 6) continue;
            // One pak must not both hold a path and remove it or a folder above it. With "f1/s/a"
            // in use, removing "f1/s" or "f1" is skipped, and with "f1" removed, so is "f1/a". The
            // model then never has to rank a file against a removal of the same pak.
            const bool clash = std::any_of(used.begin(), used.end(), [&](const std::string &u) { return under(u, q) || under(q, u); });
            if(clash) continue;
            items.push_back(RemovalItem(q));
            used.insert(q);
            cut[q] = p;
         }
         testing::internal::CaptureStderr();
         ASSERT_TRUE(mount(pak(Cat("r", seed, "_", p, ".pak"), items)));
         // Just the start of the line is compared, since the counts after it change with the
         // random items.
         EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::StartsWith("[pak] rebuild verify: SAME ("));
         for(const auto &item : items) if(item.kind == PakWriter::ItemKind::File) owner[item.path] = p;
         // A path goes away when the last removal covering it is not older than its owner: owned
         // by pak 1 with "f1" removed by pak 3, "f1/a" is erased. If pak 4 has it again, it stays,
         // although the removal is still remembered. Using the iterator that erase returns keeps
         // the loop valid.
         for(auto it = owner.begin(); it != owner.end();)
         {
            int last = -1;
            for(const auto &[q, at] : cut) if(under(it->first, q)) last = std::max(last, at);
            it = last >= it->second ? owner.erase(it) : std::next(it);
         }
      }
      for(const std::string &f : files)
      {
         const auto found = owner.find(f);
         EXPECT_EQ(Read(f), found == owner.end() ? "-" : Cat(found->second, f)) << f;
      }
      cut.clear();
   }
}

TEST_F(PakSetTest, fileReadPrefersThePakAndFallsBackToTheDisk)
{
   std::filesystem::create_directories(folder.path / "disk" / "data");
   for(const char *name : {"x", "y", "z", "w"}) WriteBytes(folder / Cat("disk/data/", name), Ascii(Cat("disk ", name)));
   SetDataPath(Str((folder / "disk").c_str()));

   Bytes broken = BuildPak({FileItem("data/w", "pak w")});
   // The changed byte is the compression type of the single record, which ends the file. The pak
   // still loads and mounts; the failure comes when the entry is opened, and the read then turns
   // to the disk.
   broken[broken.size() - 45 + 1] = 6; // an entry of a type that is not built fails to open
   WriteBytes(folder / "broken.pak", broken);
   ASSERT_TRUE(mount(pak("a.pak", {FileItem("data/x", "pak x"), FileItem("data/y", "pak y")})));
   ASSERT_TRUE(mount(pak("b.pak", {RemovalItem("data/y")})));
   ASSERT_TRUE(mount(folder / "broken.pak"));

   // A removal entry hides the name in the paks but not the file on disk, so data/y gives the
   // disk's text.
   const struct { const char *name, *expected; } cases[] = {
      {"data/x", "pak x"}, {"data/y", "disk y"}, {"data/z", "disk z"}, {"data/w", "disk w"}, {"data/none", "-"},
   };
   for(const auto &c : cases) EXPECT_EQ(Read(c.name), c.expected) << c.name;
   File f;
   // Starts as true to show that the call clears it even when it finds nothing.
   Bool processed = true;
   EXPECT_FALSE(f.readFromPaks(Str("data/y"), nullptr, &processed, false));
   EXPECT_FALSE(processed);
   EXPECT_TRUE(f.readFromPaks(Str("data/x"), nullptr, &processed, false));
}

TEST_F(PakSetTest, pakInsideAMountedPakOpensStoredAndCompressed)
{
   const Bytes inner = BuildPak({FileItem("deep/file", Text(5000)), FileItem("deep/small", "small")});
   const std::string outer = pak("outer.pak", {FileItem("lead", "lead bytes"), FileItem("inner.pak", inner), FileItem("packed.pak", inner, 5), FileItem("zpacked.pak", inner, 7)});
   ASSERT_TRUE(mount(outer));
   // A pak stored as it is gets read straight from the outer file, so its path is that of
   // outer.pak. A compressed one is first unpacked into memory that the nested Pak owns.
   const struct { const char *name; Byte kind; } cases[] = {{"inner.pak", FILE_STD_READ}, {"packed.pak", FILE_MEM}, {"zpacked.pak", FILE_MEM}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Pak nested;
      ASSERT_EQ(nested.load(Str(c.name)), PAK_OK);
      EXPECT_EQ(nested.sourceKind, c.kind);
      if(c.kind == FILE_STD_READ) { EXPECT_STREQ(Str8(nested.path).data(), outer.c_str()); }
      else                        { EXPECT_NE(nested.ownedData, nullptr); }
      File f;
      ASSERT_TRUE(f.readPakFile(*nested.find(u"deep/file"), nested, nullptr, nullptr, false));
      Bytes got(5000);
      EXPECT_EQ(f.readBytes(got.data(), 5000), 5000);
      EXPECT_EQ(got, Text(5000));
   }
   // The name is looked up in the set itself, so this works because outer.pak is already mounted
   // and in the merged tree.
   ASSERT_TRUE(mount("inner.pak"));
   EXPECT_EQ(Read("deep/small"), "small");
}

// Lookups and opens by name on 8 threads while another thread mounts paks and rebuilds.
struct PakSetConcurrency : PakSetTest {};

TEST_F(PakSetConcurrency, lookupsOnEightThreadsWhileAnotherMounts)
{
   ASSERT_TRUE(mount(pak("base.pak", {FileItem("base/file", "base bytes")})));
   constexpr int Extra = 24;
   std::vector<std::string> extras;
   // The archives are all written before a thread starts, so during the run the threads compete
   // over mounting and lookup alone.
   for(int k = 0; k < Extra; k++) extras.push_back(pak(Cat("extra", k, ".pak"), {FileItem(Cat("extra/", k), Cat("extra ", k))}));

   std::atomic<bool> done{false};
   std::atomic<int>  wrong{0};
   std::vector<std::thread> readers;
   for(int t = 0; t < 8; t++)
      readers.emplace_back([&, t] {
         // Reading goes on until mounting has ended, but for at least 50 rounds, so a fast mounter
         // cannot leave a reader without work.
         for(int i = 0; !done.load() || i < 50; i++)
         {
            if(Read("base/file") != "base bytes") wrong++;
            // Adding t makes the threads start at different names, and the remainder keeps the
            // number within the 24 extra paks.
            const std::string k = std::to_string((i + t) % Extra), got = Read(Cat("extra/", k));
            // A pak that is not mounted yet may give "-", but a name that opens must give its
            // complete text. The base file above has no such excuse, as it was mounted before the
            // threads started.
            if(got != "-" && got != Cat("extra ", k)) wrong++;
         }
      });
   std::thread mounter([&] {
      for(const std::string &e : extras) if(!mount(e)) wrong++;
      done = true;
   });
   // The mounter comes first because it sets done, without which the readers do not end. It sets
   // it after a failed mount too, so the joins cannot hang on that.
   mounter.join();
   for(std::thread &r : readers) r.join();
   EXPECT_EQ(wrong.load(), 0);
   for(int k = 0; k < Extra; k++) EXPECT_EQ(Read(Cat("extra/", k)), Cat("extra ", k));
}
