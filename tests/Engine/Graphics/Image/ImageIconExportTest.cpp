// ICO and ICNS export: the sizes each image gives, read back by icotool and icns2png, and the ICNS
// run-length packing.
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageImport.h"
#include "ImportFiles.h"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TG;
using namespace TG::Test;

namespace {

std::string Shell(const std::string &command)
{
   std::string out;
   if(FILE *p = popen(command.c_str(), "r")) {
      char buffer[512];
      while(fgets(buffer, sizeof buffer, p)) out += buffer;
      pclose(p);
   }
   return out;
}

void Fill(Image &image, const Int w, const Int h)
{
   ASSERT_TRUE(image.createMemory(w, h, IMAGE_R8G8B8A8_SRGB));
   for(Int y = 0; y < h; y++) for(Int x = 0; x < w; x++) {
      Byte *p = image.lockData + size_t(y) * image.pitch + size_t(x) * 4;
      p[0] = 200; p[1] = 100; p[2] = 50; p[3] = 255;
   }
}

UInt BE32(const Bytes &b, const size_t at) { return UInt(b[at]) << 24 | UInt(b[at + 1]) << 16 | UInt(b[at + 2]) << 8 | b[at + 3]; }

struct IcoSlot { Int w; Bool png; };

} // namespace

TEST(ImageIconExport, icoSlotsFollowTheSize)
{
   struct Case { Int side; std::vector<IcoSlot> slots; };
   const std::vector<Case> cases = {
      {256, {{256, true}, {128, true}, {64, true}, {48, false}, {32, true}}},
      {100, {{100, true}, {50, true}, {48, false}, {25, true}}},
      {48,  {{48, false}, {24, true}}},
      {32,  {{32, false}, {16, true}}},
   };
   ImportFolder folder;
   for(const Case &c : cases) {
      SCOPED_TRACE(c.side);
      Image image;
      Fill(image, c.side, c.side);
      ASSERT_TRUE(image.exportFile(folder.str("x.ico")));
      const Bytes file = folder.read("x.ico");
      ASSERT_GE(file.size(), 6u);
      ASSERT_EQ(file[4], c.slots.size());
      std::string expected;
      for(size_t i = 0; i < c.slots.size(); i++) {
         const Byte *e = file.data() + 6 + 16 * i;
         EXPECT_EQ(e[0], Byte(c.slots[i].w & 255)) << "width byte, 0 for 256";
         const UInt offset = UInt(e[12]) | UInt(e[13]) << 8 | UInt(e[14]) << 16 | UInt(e[15]) << 24;
         ASSERT_LT(offset + 4, file.size());
         EXPECT_EQ(file[offset + 1] == 'P' && file[offset + 2] == 'N', c.slots[i].png);
         expected += "--icon --index=" + std::to_string(i + 1) + " --width=" + std::to_string(c.slots[i].w) + " --height=" + std::to_string(c.slots[i].w) +
                     " --bit-depth=32 --palette-size=0\n";
      }
      // (icotool also warns that a bitmap's pixels per metre are not zero: the writer keeps 2834.)
      EXPECT_EQ(Shell("icotool --list '" + folder.name("x.ico") + "' 2>/dev/null"), expected);
      Image back;
      ASSERT_TRUE(back.import(folder.str("x.ico"), IMAGE_MEMORY));
      EXPECT_EQ(back.w, c.side);
   }
}

TEST(ImageIconExport, icnsChunksAndTheirPixels)
{
   ImportFolder folder;
   struct Case { Int w, h; std::vector<std::string> chunks; };
   const std::vector<Case> cases = {
      {1024, 768, {"ic09", "ic08", "ic07"}},
      {64, 64, {"ic07", "ih32", "h8mk", "il32", "l8mk"}},
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.w);
      Image image;
      Fill(image, c.w, c.h);
      ASSERT_TRUE(image.exportFile(folder.str("x.icns")));
      const Bytes file = folder.read("x.icns");
      ASSERT_GE(file.size(), 8u);
      EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "icns");
      EXPECT_EQ(BE32(file, 4), file.size());
      std::vector<std::string> chunks;
      for(size_t at = 8; at + 8 <= file.size(); at += BE32(file, at + 4)) {
         chunks.emplace_back(file.begin() + long(at), file.begin() + long(at) + 4);
         if(BE32(file, at + 4) < 8) break;
      }
      EXPECT_EQ(chunks, c.chunks);
      const std::string out = folder.name("out");
      Shell("mkdir -p '" + out + "' && icns2png -x -o '" + out + "' '" + folder.name("x.icns") + "' 2>&1");
      if(c.w == 64) {
         const std::string png = out + "/x_48x48x32.png";
         Image back;
         ASSERT_TRUE(back.import(Str(png.c_str()), IMAGE_MEMORY)) << Shell("ls '" + out + "'");
         EXPECT_EQ(back.w, 48);
         const Bytes pixels = Pixels(back);
         EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 4), (Bytes{200, 100, 50, 255}));
      }
      Shell("rm -rf '" + out + "'");
   }
}

TEST(ImageIconExport, icnsPackingRunsAndLiterals)
{
   // Red carries the case; green and blue are all 7 and pack as runs.
   const auto Packed = [](const Bytes &red) {
      Bytes pixels;
      for(const Byte b : red) pixels.insert(pixels.end(), {b, 7, 7, 0});
      File f;
      f.writeMemBlocks(4096);
      EXPECT_TRUE(WriteIcnsRLE(f, pixels.data(), Int(pixels.size())));
      return Written(f);
   };
   EXPECT_EQ(Packed({1, 1, 1, 1, 2, 3}), (Bytes{129, 1, 1, 2, 3, 131, 7, 131, 7}));
   EXPECT_EQ(Packed(Bytes(131, 9)), (Bytes{255, 9, 0, 9, 255, 7, 0, 7, 255, 7, 0, 7})) << "a run of 130, then a literal";
   EXPECT_EQ(Packed({4, 5, 5, 5}), (Bytes{0, 4, 128, 5, 129, 7, 129, 7}));
   EXPECT_EQ(Packed({4, 4, 5}), (Bytes{2, 4, 4, 5, 128, 7, 128, 7})) << "two equal bytes stay literal";
}

TEST(ImageIconExport, emptyImagesFailAndLeaveTheOldFile)
{
   ImportFolder folder;
   const Bytes previous = {'o', 'l', 'd'};
   folder.write("a.ico", previous);
   folder.write("a.icns", previous);
   Image empty;
   EXPECT_FALSE(empty.exportFile(folder.str("a.ico")));
   EXPECT_FALSE(empty.exportFile(folder.str("a.icns")));
   EXPECT_EQ(folder.read("a.ico"), previous);
   EXPECT_EQ(folder.read("a.icns"), previous);
   EXPECT_EQ(folder.entries(), 2);
}

// A write that stops part-way (the file-size limit of the process, as a full disk would) fails the
// export and leaves what stood under the name byte for byte, with no temporary beside it. The
// export runs in a child process so the limit never reaches the test runner.
// Noise: every form of it is well past the 1 KB limit.
Bool NoiseImage(Image &image)
{
   if(!image.createMemory(64, 64, IMAGE_R8G8B8A8_SRGB)) return false;
   for(Int i = 0; i < 64 * 64 * 4; i++) image.lockData[i] = Byte(i * 2654435761u >> 13);
   return true;
}

// The export under the 1 KB file size limit runs in a fresh process started from this program: a
// bare fork would inherit the image worker pool's state without its threads and wait for them for
// ever once an earlier case had started the pool.
TEST(ImageIconExport, aShortWriteLeavesTheOldFileWhole)
{
   ImportFolder folder;
   const Bytes previous(300, 'o');
   for(const char *name : {"a.tga", "a.ico", "a.icns"}) {
      SCOPED_TRACE(name);
      folder.write(name, previous);
      // Everything the child needs is made before the fork: between it and exec only async-signal-safe calls.
      std::vector<std::string> env;
      for(char **e = environ; *e; e++) env.emplace_back(*e);
      env.push_back("TG_TEST_SHORT_EXPORT=" + folder.name(name));
      std::vector<char *> envp;
      for(std::string &e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      char self[] = "/proc/self/exe", filter[] = "--gtest_filter=ImageIconExport.shortWriteInItsOwnProcess";
      char *argv[] = {self, filter, nullptr};
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if(child == 0) {
         std::signal(SIGXFSZ, SIG_IGN);    // ignored signals stay ignored across exec
         const rlimit limit{1024, 1024};
         ::setrlimit(RLIMIT_FSIZE, &limit);
         ::execve(self, argv, envp.data());
         ::_exit(3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 42) << "the export reported success (1) or the child did not run it";
      EXPECT_EQ(folder.read(name), previous);
      std::filesystem::remove(folder.path / name);
      EXPECT_EQ(folder.entries(), 0) << "no temporary stays";
   }
}

// The child of the case above: exit status 42 when the export failed, 1 when it reported success.
TEST(ImageIconExport, shortWriteInItsOwnProcess)
{
   const char *const target = std::getenv("TG_TEST_SHORT_EXPORT");
   if(!target) GTEST_SKIP() << "started by aShortWriteLeavesTheOldFileWhole only";
   Image image;
   if(!NoiseImage(image)) std::_Exit(2);
   std::_Exit(image.exportFile(Str(target)) ? 1 : 42);
}
