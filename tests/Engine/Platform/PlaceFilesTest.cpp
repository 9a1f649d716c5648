/*
 * Exercises the file placing calls on real files in a temporary folder made afresh for each test.
 * The first test covers creating and moving, where a name already taken makes the call fail and
 * leaves both files as they were. The second covers overwriting a file, giving it execute
 * permission and resolving a path through links. Contents are read back after the failed calls
 * too, since a refusal must also change nothing.
 */
#include <gtest/gtest.h>

#include "../TempFolder.h"
#include "Platform/PlaceFiles.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace TG;

namespace {

void put(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

std::string get(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream text;
   text << in.rdbuf();
   return text.str();
}

} // namespace

TEST(PlaceFiles, newFilesAndMovesNeverReplaceWhatIsThere)
{
   Fixture::TempFolder dir;
   put(dir / "old", "old");
   // The link's target does not exist, so an open that followed the link would create it.
   ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "planted").c_str()), 0);

   EXPECT_LT(Platform::FileCreateNew((dir / "old").c_str()), 0);
   EXPECT_LT(Platform::FileCreateNew((dir / "planted").c_str()), 0); // a link is not followed
   EXPECT_FALSE(std::filesystem::exists(dir.path / "elsewhere"));
   const int fd = Platform::FileCreateNew((dir / "new").c_str());
   ASSERT_GE(fd, 0);
   EXPECT_EQ(::write(fd, "new", 3), 3);
   EXPECT_TRUE(Platform::SyncDescriptorData(fd));
   ::close(fd);

   EXPECT_FALSE(Platform::MoveNoReplace((dir / "new").c_str(), (dir / "old").c_str()));
   EXPECT_EQ(get(dir / "old"), "old");
   EXPECT_EQ(get(dir / "new"), "new");
   EXPECT_TRUE(Platform::MoveNoReplace((dir / "new").c_str(), (dir / "moved").c_str()));
   EXPECT_EQ(get(dir / "moved"), "new");
   EXPECT_FALSE(std::filesystem::exists(dir.path / "new"));
}

TEST(PlaceFiles, copyOverReplacesTheWholeContentAndExecuteFollowsRead)
{
   Fixture::TempFolder dir;
   put(dir / "from", "short");
   put(dir / "to", "a much longer old content");
   EXPECT_TRUE(Platform::CopyOver((dir / "from").c_str(), (dir / "to").c_str()));
   // The new text is shorter than the old, so a copy that did not cut the file would leave a tail.
   EXPECT_EQ(get(dir / "to"), "short");
   EXPECT_FALSE(Platform::CopyOver((dir / "missing").c_str(), (dir / "to").c_str()));
   EXPECT_EQ(get(dir / "to"), "short");

   ASSERT_EQ(::chmod((dir / "to").c_str(), 0640), 0);
   EXPECT_TRUE(Platform::SetExecutable((dir / "to").c_str()));
   struct stat info;
   ASSERT_EQ(::stat((dir / "to").c_str(), &info), 0);
   // Execute is given just where read is: 0640 has read for owner and group, which adds 0110 and
   // gives 0750; others get nothing.
   EXPECT_EQ(info.st_mode & 07777, 0750u);

   std::string resolved, real;
   ASSERT_EQ(::symlink(dir.path.c_str(), (dir / "link").c_str()), 0);
   // The temporary folder may itself lie behind a link, so the expected path is built on its
   // resolved form.
   ASSERT_TRUE(Platform::ResolvedPath(dir.path.c_str(), real));
   EXPECT_TRUE(Platform::ResolvedPath((dir / "link/./from").c_str(), resolved));
   EXPECT_EQ(resolved, real + "/from");
   EXPECT_FALSE(Platform::ResolvedPath((dir / "missing").c_str(), resolved));
}
