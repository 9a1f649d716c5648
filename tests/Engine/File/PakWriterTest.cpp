/*
 * Checks the pak writer from three sides: item lists it must refuse, the order of names it stores,
 * and what a failed write leaves on disk. A refusal is a false result plus an error text, and the
 * cases match just a piece of that text. The order is read back by loading the built bytes through
 * the Pak reader, so writer and reader have to agree on the layout.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/File/PakFixture.h"
#include "Engine/TempFolder.h"
#include "File/Pak.h"
#include "Misc/Text.h"

#include <filesystem>

using namespace TG;
using namespace TG::Fixture;

TEST(PakWriter, refusesWhatNoPakCanHold)
{
   const struct {
      const char *name;
      Items items;
      std::uint32_t version;
      const char *message;
   } cases[] = {
      {"same name but for case", {FileItem("data/a", "1"), FileItem("DATA/A", "2")}, 6, "collides"},
      {"a file where a folder is", {FileItem("data", "1"), FileItem("data/a", "2")}, 6, "collides"},
      {"a folder where a file is", {FileItem("data/a", "1"), FileItem("data", "2")}, 6, "collides"},
      {"an empty component", {FileItem("data//a", "1")}, 6, "empty name"},
      {"a removal entry in version 0", {RemovalItem("a")}, 0, "no removal"},
      {"a compressed entry in version 1", {FileItem("a", Text(100), 5)}, 1, "no compressed"},
      {"a type that is not built", {FileItem("a", Text(100), 6)}, 6, "can't compress"},
      {"version 7", {FileItem("a", "1")}, 7, "no pak version"},
   };
   for(const auto &c : cases)
   {
      // Names the row in each failure message, as all rows share the two checks below.
      SCOPED_TRACE(c.name);
      PakWriter::Options options;
      options.version = c.version;
      Bytes out;
      std::string error;
      EXPECT_FALSE(PakWriter::Build(c.items, options, out, error));
      EXPECT_THAT(error, testing::HasSubstr(c.message));
   }
}

TEST(PakWriter, namesFollowTheEngineCollationInEachFolder)
{
   // "_" sorts before digits, digits before letters, letters without regard to case, accented ones behind their base letter.
   const Bytes b = BuildPak({FileItem("b", "1"), FileItem("\xC3\xA1", "2"), FileItem("A", "3"), FileItem("1", "4"), FileItem("_", "5"), FileItem("Z/y", "6"), FileItem("z0", "7")});
   Pak pak;
   ASSERT_EQ(pak.loadMem(b.data(), Long(b.size())), PAK_OK);
   std::vector<std::string> order;
   // Walks the root entries alone: "Z/y" shows up as its folder "Z", and "y" isn't listed.
   for(Int i = 0; i < pak.rootCount; i++) order.push_back(ToUTF8(Str(pak.entries[i].name)).data());
   EXPECT_EQ(order, (std::vector<std::string>{"_", "1", "A", "\xC3\xA1", "b", "Z", "z0"}));
}

TEST(PakWriter, failedWriteLeavesNoFile)
{
   TempFolder folder;
   std::string error;
   const std::string target = folder / "missing/dir/out.pak";
   EXPECT_FALSE(PakWriter::Write(target, {FileItem("a", "1")}, {}, error));
   EXPECT_THAT(error, testing::HasSubstr("can't write"));
   EXPECT_FALSE(PakWriter::Write(folder / "bad.pak", {RemovalItem("a")}, PakWriter::Options{0}, error));
   // Covers both failures: no half-written pak remains, and the missing folders of the first
   // target weren't created either.
   EXPECT_TRUE(std::filesystem::is_empty(folder.path));
}
