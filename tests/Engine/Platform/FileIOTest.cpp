// Mapping a file's bytes: what was written reads back through the mapping, the mapping outlives
// its descriptor, and what cannot be mapped gives nothing.
#include <gtest/gtest.h>

#include "Platform/FileIO.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace TG::Platform;

TEST(FileMap, theBytesOfAFileReadBackAfterItsDescriptorClosedAndNothingMapsWhereNothingCan)
{
   char folder[] = "/tmp/tg-filemap-XXXXXX";
   ASSERT_NE(mkdtemp(folder), nullptr);
   const std::string path = std::string(folder) + "/bytes";
   std::vector<unsigned char> bytes(3 * 4096 + 17);
   for(std::size_t i = 0; i < bytes.size(); i++) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
   int fd = FileOpenWrite(path.c_str());
   ASSERT_GE(fd, 0);
   ASSERT_EQ(FileWrite(fd, bytes.data(), std::int64_t(bytes.size())), std::int64_t(bytes.size()));
   FileClose(fd);

   fd = FileOpenRead(path.c_str());
   ASSERT_GE(fd, 0);
   const void *const mapped = FileMapRead(fd, FileLength(fd));
   FileClose(fd);
   ASSERT_NE(mapped, nullptr);
   EXPECT_EQ(std::memcmp(mapped, bytes.data(), bytes.size()), 0);
   FileUnmap(mapped, std::int64_t(bytes.size()));

   fd = FileOpenRead(path.c_str());
   EXPECT_EQ(FileMapRead(fd, 0), nullptr) << "an empty length";
   EXPECT_EQ(FileMapRead(fd, -5), nullptr);
   FileClose(fd);
   EXPECT_EQ(FileMapRead(-1, 4096), nullptr) << "no descriptor";
   FileUnmap(nullptr, 4096);                 // nothing to undo

   unlink(path.c_str());
   rmdir(folder);
}

} // namespace
