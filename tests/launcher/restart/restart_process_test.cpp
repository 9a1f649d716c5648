// The restart for real: a child process restarts itself for "fr" and its new image reports what
// it was given.
#define SHELL_TEST_APP RESTART_CHILD
#include "Engine/Application/ShellRun.h"
#include "launcher/restart/restart_fixture.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace TG::Fixture;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> NulSeparated(const std::string &bytes)
{
   std::vector<std::string> out;
   std::size_t start = 0;
   for(std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1) out.push_back(bytes.substr(start, end - start));
   return out;
}

} // namespace

TEST(RestartProcess, newImageReadsTheSameArgumentsAndTheNewLanguage)
{
   TempFolder dir;
   fs::create_directory(dir.path / "log dir");
   const std::string logFile = (dir.path / "log dir" / "launcher log.txt").string();
   const std::vector<std::string> args{"--logfile", logFile, "say \"hi\" to C:\\Games\\", "", "two  blanks"};
   const std::string ini = dir / "Bin/Data/tweaks.ini";
   fs::create_directories(dir.path / "Bin" / "Data");
   RestartTest::WriteFile(ini, "a=1\r\ntweaks.language=de\r\n");

   ShellChild child(RESTART_CHILD, {{"RESTART_CHILD_DIR", dir.path.string()}, {"VNH_INSTALL_DIR", dir.path.string()},
                                    {"VNH_CLIENT_EXE", "<unset>"}, {"RESTART_CHILD_REPLACED", "<unset>"},
                                    {"VNH_LAUNCHER_SYNC_LOG", "<unset>"}, {"XDG_DATA_HOME", dir / "data"}},
                    args, dir.path.string());
   ASSERT_EQ(child.wait(), 0) << child.out() << child.err();

   const auto first = NulSeparated(ReadAll(dir / "image-1"));
   const auto second = NulSeparated(ReadAll(dir / "image-2"));
   ASSERT_EQ(first.size(), args.size() + 1);
   EXPECT_EQ(std::vector<std::string>(first.begin() + 1, first.end()), args);
   ASSERT_EQ(second.size(), first.size());
   EXPECT_EQ(second.front(), fs::canonical(RESTART_CHILD).string());
   EXPECT_EQ(std::vector<std::string>(second.begin() + 1, second.end()), args);

   EXPECT_EQ(ReadAll(ini), "a=1\r\ntweaks.language=fr\n");

   // The lines before the restart reached the log file before the image was replaced.
   const std::string log = ReadAll(logFile);
   const std::size_t restarting = log.find("[launcher] language -> fr (" + ini + "); restarting");
   EXPECT_NE(restarting, std::string::npos) << log;
   EXPECT_NE(log.find("[child] image 2", restarting == std::string::npos ? 0 : restarting), std::string::npos) << log;

   // The install lock went with the first image, so the new one's own patch run can take it.
   EXPECT_EQ(ReadAll(dir / "lock-2"), "taken");
   // The restarting thread's blocked signals stayed behind.
   EXPECT_EQ(ReadAll(dir / "signals-2"), "SigBlk:\t0000000000000000\n");

   // Nothing the first image had open in the folder, the log included, reached the second.
   const std::string descriptors = ReadAll(dir / "descriptors-2");
   ASSERT_FALSE(descriptors.empty());
   for(const std::string &line : Lines(descriptors))
   {
      const std::string number = line.substr(0, line.find(' '));
      if(number == "0" || number == "1" || number == "2") continue;
      EXPECT_EQ(line.find(dir.path.string()), std::string::npos) << line;
   }
}
